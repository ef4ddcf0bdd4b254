/*
 * Translates between the KeychainBackend interface and the blocking SecretService calls. Statuses
 * pass through noted(), which returns them unchanged and logs an unreachable keyring the first
 * time. It keeps no items itself; caching is left to KeychainStore.
 */
#include "TovraAuth/Keychain/SecretServiceKeychain.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/SecretService.h"

#include <atomic>

namespace tovra {

namespace {
int noted(int status)
{
    static std::atomic<bool> logged{false};
    // The exchange lets a single thread log even when several fail at once, and other statuses
    // leave the flag alone.
    if (status == KeychainStatus::notAvailable && !logged.exchange(true))
        qCWarning(logAuth, "Couldn't reach the keyring (Secret Service)");
    return status;
}
} // namespace

KeychainRead SecretServiceKeychain::read(const QString &service, const QString &account, bool interactive)
{
    const SecretService::Lookup r = SecretService::read(service, account, interactive);
    noted(r.status);
    if (r.status == KeychainStatus::ok)
        return KeychainRead::found(r.secret);
    // Refusals are kept apart from other failures because KeychainStore answers them with an
    // interactive read.
    if (KeychainStatus::isRefusal(r.status))
        return KeychainRead::refused();
    return KeychainRead::missing();
}

int SecretServiceKeychain::save(const QByteArray &data, const QString &service, const QString &account)
{
    return noted(SecretService::store(service + QStringLiteral(" (") + account + QLatin1Char(')'), service, account, data));
}

int SecretServiceKeychain::update(const QByteArray &data, const QString &service, const QString &account)
{
    // Storing would create an absent item, so its existence is checked first. The read is silent:
    // a locked item returns its status instead of prompting.
    const SecretService::Lookup r = SecretService::read(service, account, false);
    if (r.status != KeychainStatus::ok)
        return noted(r.status);
    return save(data, service, account);
}

int SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    return noted(SecretService::remove(service, account));
}

std::optional<QStringList> SecretServiceKeychain::accounts(const QString &service)
{
    SecretService::Accounts a = SecretService::accounts(service);
    if (noted(a.status) != KeychainStatus::ok)
        return std::nullopt;
    return a.accounts;
}

} // namespace tovra
