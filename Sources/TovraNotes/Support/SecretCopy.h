// A secret put on the clipboard briefly: marked for clipboard managers not to keep, and
// cleared after 120 s or at the next clear() (locking) while it is still there. Main thread.
#pragma once

#include <QtCore/QString>

namespace tovra::SecretCopy {

void copy(const QString &text);
// Clears the clipboard if it still holds the last secret copied here.
void clear();

} // namespace tovra::SecretCopy
