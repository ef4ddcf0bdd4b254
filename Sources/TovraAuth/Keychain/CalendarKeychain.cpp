/*
 * Forwards every operation to the process-wide KeychainStore, so these secrets share its lock,
 * cache and remembered refusals. The caller passes the service name each time, and service()
 * supplies the usual one.
 */
#include "TovraAuth/Keychain/CalendarKeychain.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraCore/AppIdentity.h"

namespace tovra::CalendarKeychain {

const QString &service()
{
    // Built once, on first use, so a later change of the environment has no effect. The part after
    // the last dot is replaced: "a.b.c" gives "a.b.calendar".
    static const QString name = [] {
        QString prefix = QString::fromLatin1(AppIdentity::bundleIdentifier);
        prefix.truncate(prefix.lastIndexOf(QLatin1Char('.')));
        return KeychainNames::service(prefix + QStringLiteral(".calendar"));
    }();
    return name;
}

void save(const QByteArray &data, const QString &account, const QString &service)
{
    KeychainStore::shared().save(data, account, service);
}

bool update(const QByteArray &data, const QString &account, const QString &service)
{
    return KeychainStore::shared().update(data, account, service);
}

std::optional<QByteArray> load(const QString &account, const QString &service)
{
    return KeychainStore::shared().load(account, service);
}

void remove(const QString &account, const QString &service)
{
    KeychainStore::shared().remove(account, service);
}

} // namespace tovra::CalendarKeychain
