// A popover as the keyboard and assistive technologies meet it. Main thread only.
#pragma once

#include "AccessibilityProbe.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace tovra::test {

// Types `key` where the popover's focus is, as the user's key arrives.
inline void typeInPopover(QWidget *popover, Qt::Key key)
{
    QWidget *focus = popover->focusWidget();
    ASSERT_TRUE(focus) << "the open popover holds the focus";
    QTest::keyClick(focus, key);
}

// The popover is a dialog named `name`, whose opening assistive technologies heard.
inline void expectAccessibleDialog(QWidget *popover, const QString &name, const AccessibilityProbe &probe)
{
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(popover);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), name);
    EXPECT_FALSE(probe.about(popover, QAccessible::DialogStart).empty()) << "its opening is told";
}

} // namespace tovra::test
