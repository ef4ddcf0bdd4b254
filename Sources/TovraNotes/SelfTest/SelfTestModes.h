// The modes of the table, a file each. Main thread.
#pragma once

#include "TovraNotes/SelfTest/SelfTestTask.h"

#include <QtCore/QStringList>

class QMenu;

namespace tovra {
class AppModel;
}

namespace tovra::SelfTest {

Task<> write();
Task<> verify();
Task<> meaning();
Task<> assistant();
Task<> menus();
Task<> appearance();
Task<> vimKeys();

// Shared steps.
// The library model once it exists and has loaded ("never got model").
Task<AppModel *> loadedModel();
// Every item title of the menu, depth first, separators' empty ones included.
QStringList titles(const QMenu &menu);

} // namespace tovra::SelfTest
