// Process-wide globals of the windowed application. Main thread only.
#pragma once

#include <QtCore/QPointer>

namespace tovra {

class AppModel;

namespace AppEnvironment {
// The library model built last; never cleared. Not owned.
AppModel *model();
void setModel(AppModel *model);
} // namespace AppEnvironment

namespace EncryptedLibrary {
// True once an encrypted library was unlocked in this process; never reset.
bool active();
void setActive();
} // namespace EncryptedLibrary

} // namespace tovra
