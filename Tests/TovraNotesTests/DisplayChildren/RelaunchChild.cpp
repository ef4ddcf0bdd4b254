// relaunch-child NEW-COPY: shows a main window and a sheet whose window won't close, then, from
// inside the sheet's own event loop, relaunches NEW-COPY the way the application does. The main
// window's close hands on work, as a paper note's close does, which finishes a few turns later
// and prints "handed-on work done". Prints "ended" when its event loop is left.
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Support/Relaunch.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <QtCore/QPromise>

#include <cstdio>
#include <memory>

namespace {

class BusySheet final : public QDialog {
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); } // like a sheet at work
    void reject() override {}
};

// Closing, it hands on work that ends after some turns of the loop.
class HandingOnWindow final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        auto work = std::make_shared<QPromise<void>>();
        work->start();
        tovra::QuitWork::hold(QStringLiteral("a paper note's close"), work->future());
        step(work, 20);
        QLabel::closeEvent(event);
    }

private:
    static void step(std::shared_ptr<QPromise<void>> work, int left)
    {
        QTimer::singleShot(0, qApp, [work, left] {
            if (left > 0)
                return step(work, left - 1);
            std::printf("handed-on work done\n");
            std::fflush(stdout);
            work->finish();
        });
    }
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
    HandingOnWindow main(QStringLiteral("TovraNotes"));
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
