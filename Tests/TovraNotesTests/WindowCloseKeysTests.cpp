// Escape and Ctrl+W close a secondary window once nothing in it took the key.
#include "TestSupport.h"

#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/WindowCloseKeys.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace tovra {
namespace {

// Presses the key where the keyboard is: the focused control, or the window.
void press(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &window ? focus : &window, key, modifiers);
}

void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(WindowCloseKeys, EscapeAndCtrlWCloseASecondaryWindowButNotWhileTypingOrTheMainWindow)
{
    QObject owner;
    WindowCloseKeys::install(&owner);

    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Key &k : {Key{"Escape", Qt::Key_Escape, Qt::NoModifier}, Key{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        SCOPED_TRACE(k.name);
        SettingsWindow settings(false, false);
        showActive(settings);
        press(settings, k.key, k.modifiers);
        EXPECT_FALSE(settings.isVisible()) << "the Settings window closes";

        QWidget form;
        auto *column = new QVBoxLayout(&form);
        auto *field = new QLineEdit(QStringLiteral("half typed"), &form);
        auto *button = new QPushButton(QStringLiteral("OK"), &form);
        column->addWidget(field);
        column->addWidget(button);
        showActive(form);
        field->setFocus();
        press(form, k.key, k.modifiers);
        EXPECT_TRUE(form.isVisible()) << "typing keeps the window";
        button->setFocus();
        press(form, k.key, k.modifiers);
        EXPECT_FALSE(form.isVisible()) << "from a button it closes";

        QWidget modal;
        modal.setWindowModality(Qt::ApplicationModal);
        showActive(modal);
        press(modal, k.key, k.modifiers);
        EXPECT_TRUE(modal.isVisible()) << "a modal window answers its own way";
        modal.hide();

        MainWindow main(Launch::failed(QStringLiteral("The library is damaged.")), std::function<bool()>());
        showActive(main);
        press(main, k.key, k.modifiers);
        EXPECT_TRUE(main.isVisible()) << "the main window stays";
    }
}

} // namespace
} // namespace tovra
