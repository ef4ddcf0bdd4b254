// An editor popover as the keyboard and assistive technologies meet it. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace tovra::testing {

// Types `key` where the popover's focus is, as the user's key arrives.
inline void typeInPopover(QWidget *popover, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_TRUE(popover);
    QWidget *focus = popover->focusWidget();
    ASSERT_TRUE(focus) << "the open popover holds the focus";
    QTest::keyClick(focus, key, modifiers);
}

// The popover is a dialog named `name` for assistive technologies.
inline void expectAccessibleDialog(QWidget *popover, const QString &name)
{
    ASSERT_TRUE(popover);
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(popover);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), name);
}

} // namespace tovra::testing
