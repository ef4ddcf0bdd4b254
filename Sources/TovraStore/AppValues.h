// The small values the application keeps inside a library (app_meta), taken out of or put into
// a copy of the library's bytes. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <map>

namespace tovra::AppValues {

// The library's bytes without the values under `keys`; the rest as it was. Worked on in memory
// only: the bytes may be a decrypted library. Throws StoreError.
QByteArray without(const QByteArray &database, const QStringList &keys);
// The library's bytes with each value set under its key.
QByteArray with(const QByteArray &database, const std::map<QString, QString> &values);

} // namespace tovra::AppValues
