// The folder of sealed notes waiting to be sent: a temporary folder named after the process
// followed by " Sealed". Locking empties it. Any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::SealedOutbox {

QString folder();
// Deletes the folder with everything in it; errors are ignored.
void removeAll(const QString &folder);

} // namespace tovra::SealedOutbox
