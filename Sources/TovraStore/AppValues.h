// The small values the application keeps inside a library (app_meta), taken out of a copy of
// the library's bytes. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace tovra::AppValues {

// The library's bytes without the values under `keys`; the rest as it was. Worked on in memory
// only: the bytes may be a decrypted library. Throws StoreError.
QByteArray without(const QByteArray &database, const QStringList &keys);

} // namespace tovra::AppValues
