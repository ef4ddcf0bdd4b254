// selection-child [private]: a field on a real display selects its text from the keyboard, as a
// person would, with private typing on or off; prints whether this process then holds the X
// primary selection, what it holds, and the field's input hints.
#include "TovraText/PrivateTyping.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool privately = argc > 1 && QByteArray(argv[1]) == "private";
    if (privately)
        tovra::PrivateTyping::start();
    QLineEdit field;
    field.setText(QStringLiteral("typed in private"));
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer::singleShot(300, &field, [&] {
        QTest::keyClick(&field, Qt::Key_Home);
        QTest::keyClick(&field, Qt::Key_End, Qt::ShiftModifier);
        QTimer::singleShot(300, &field, [&] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            const bool hinted = (field.inputMethodHints() & (Qt::ImhNoPredictiveText | Qt::ImhSensitiveData))
                             == (Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
            std::printf("supports=%d owns=%d selection=[%s] hinted=%d selected=[%s]\n", int(clipboard->supportsSelection()),
                        int(clipboard->ownsSelection()), qPrintable(clipboard->text(QClipboard::Selection)), int(hinted),
                        qPrintable(field.selectedText()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}
