// Keychain service names. Pure; any thread.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

namespace tovra::KeychainNames {

// The base name, or, when TOVRANOTES_DATA_DIR is set and not empty, the base name followed by
// ".test-" and 12 lower-case hex digits of that value's SHA-256: runs on another data folder
// never touch the user's real items.
QString service(const QString &base, const QHash<QString, QString> &environment);
// The same with the process environment.
QString service(const QString &base);
// The account credentials' service: "app.tovranotes.account" through service() with the
// process environment.
QString account();

} // namespace tovra::KeychainNames
