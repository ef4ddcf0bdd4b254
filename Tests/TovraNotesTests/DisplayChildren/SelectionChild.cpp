// selection-child [private]: a field on a real display selects its text from the keyboard, as a
// person would, with private typing on or off; prints whether this process then holds the X
// primary selection, what it holds, and the field's input hints.
#include "TovraText/PrivateTyping.h"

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
    // Keys as a person's: once the field's window is active (private typing hints the focused field).
    if (!QTest::qWaitForWindowActive(&field, 20000)) {
        std::fprintf(stderr, "the field's window never became active\n");
        return 1;
    }
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClick(&field, Qt::Key_End, Qt::ShiftModifier);
    // Selecting claims the primary selection, which private typing takes back.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!QTest::qWaitFor([&] { return clipboard->ownsSelection() != privately; }, 20000))
        std::fprintf(stderr, "the primary selection's owner never settled\n");
    const bool hinted = (field.inputMethodHints() & (Qt::ImhNoPredictiveText | Qt::ImhSensitiveData))
                     == (Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    std::printf("supports=%d owns=%d selection=[%s] hinted=%d selected=[%s]\n", int(clipboard->supportsSelection()),
                int(clipboard->ownsSelection()), qPrintable(clipboard->text(QClipboard::Selection)), int(hinted),
                qPrintable(field.selectedText()));
    std::fflush(stdout);
    return 0;
}
