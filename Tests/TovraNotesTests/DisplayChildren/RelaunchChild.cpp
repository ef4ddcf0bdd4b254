// relaunch-child NEW-COPY: shows a main window and a sheet whose window won't close, then, from
// inside the sheet's own event loop, relaunches NEW-COPY the way the application does. Prints
// "ended" when its event loop is left.
#include "TovraNotes/Support/Relaunch.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <cstdio>

namespace {

class BusySheet final : public QDialog {
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); } // like a sheet at work
    void reject() override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: relaunch-child NEW-COPY\n");
        return 2;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    const QString next = QString::fromLocal8Bit(argv[1]);
    QLabel main(QStringLiteral("TovraNotes"));
    main.resize(300, 200);
    main.show();
    QTimer::singleShot(0, &main, [&] {
        BusySheet sheet;
        sheet.resize(200, 100);
        tovra::Relaunch::setTarget(next, 0);
        // The new copy looks for this one by it.
        qputenv("RELAUNCH_OLD_PID", QByteArray::number(QCoreApplication::applicationPid()));
        tovra::Relaunch::setTerminate([&] { return tovra::Relaunch::endThisCopy(&main); });
        // Its first turn is inside the sheet's loop below.
        QTimer::singleShot(0, &sheet, [] { tovra::Relaunch::now(); });
        sheet.exec();
    });
    const int result = app.exec();
    std::printf("ended\n");
    std::fflush(stdout);
    return result;
}
