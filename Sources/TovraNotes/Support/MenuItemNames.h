// Menu items that assistive tools name differently from their title ("Initials, signature"
// for the item titled "Initials"). A QAction has no accessible name of its own, so the
// menu's item answers with the action's `spokenName` property when it has one. Main thread.
#pragma once

#include <QtCore/QString>

class QAction;

namespace tovra::MenuItemNames {

// Gives `action` the name assistive tools read for it in a menu.
void setSpokenName(QAction *action, const QString &name);

} // namespace tovra::MenuItemNames
