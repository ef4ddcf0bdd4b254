/*
 * Derives the service names that keychain items are filed under, keeping runs on a separate data
 * folder apart. The other functions end in the two-argument overload, which takes the environment
 * as a plain map.
 */
#include "TovraAuth/Keychain/KeychainNames.h"

#include "TovraCore/AppIdentity.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QProcessEnvironment>

namespace tovra::KeychainNames {

QString service(const QString &base, const QHash<QString, QString> &environment)
{
    const QString folder = environment.value(QStringLiteral("TOVRANOTES_DATA_DIR"));
    if (folder.isEmpty())
        return base;
    // The value is hashed as written, so two spellings of one folder give different names.
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256);
    return base + QStringLiteral(".test-") + QString::fromLatin1(digest.left(6).toHex());
}

QString service(const QString &base)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> map;
    // An unset variable arrives here as an empty string, which the overload treats like no folder.
    map.insert(QStringLiteral("TOVRANOTES_DATA_DIR"), env.value(QStringLiteral("TOVRANOTES_DATA_DIR")));
    return service(base, map);
}

QString account()
{
    QString prefix = QString::fromLatin1(AppIdentity::bundleIdentifier);
    prefix.truncate(prefix.lastIndexOf(QLatin1Char('.')));
    return service(prefix + QStringLiteral(".account"));
}

} // namespace tovra::KeychainNames
