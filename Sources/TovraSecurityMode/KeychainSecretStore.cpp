/*
 * Turns each store call into one SecretService call under the service name given at construction,
 * and its status into a result or an exception. For read, remove and inventory a missing item is a
 * normal answer, so they test for itemNotFound before check, which throws for every status but ok.
 */
#include "TovraSecurityMode/KeychainSecretStore.h"

#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraPlatform/SecretService.h"

#include <algorithm>

namespace tovra {

namespace {

void check(int status)
{
    if (status != SecretService::ok)
        throw SecurityModeError::keychain(status);
}

std::optional<QDateTime> dateOf(qint64 seconds)
{
    // Zero or less means no date, so 0 gives nothing rather than 1 January 1970.
    if (seconds <= 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

std::optional<QByteArray> KeychainSecretStore::read(const QString &account)
{
    SecretService::Lookup found = SecretService::read(m_service, account, true);
    if (found.status == SecretService::itemNotFound)
        return std::nullopt;
    check(found.status);
    return std::move(found.secret);
}

void KeychainSecretStore::write(const QByteArray &data, const QString &account)
{
    const QString label = m_service + QStringLiteral(" (") + account + QLatin1Char(')');
    check(SecretService::store(label, m_service, account, data));
}

void KeychainSecretStore::remove(const QString &account)
{
    // Removing an absent account succeeds, so a removal can be repeated.
    const int status = SecretService::remove(m_service, account);
    if (status != SecretService::itemNotFound)
        check(status);
}

QList<SecretItemInfo> KeychainSecretStore::inventory()
{
    SecretService::Items found = SecretService::items(m_service);
    if (found.status == SecretService::itemNotFound)
        return {};
    check(found.status);
    QList<SecretItemInfo> out;
    out.reserve(found.items.size());
    for (const SecretService::ItemInfo &item : found.items)
        out.append({item.account, item.size, dateOf(item.created), dateOf(item.modified)});
    // Keeps the order the interface promises. The comparison is case-sensitive, so "B" comes
    // before "a".
    std::sort(out.begin(), out.end(), [](const SecretItemInfo &a, const SecretItemInfo &b) { return a.account < b.account; });
    return out;
}

void KeychainSecretStore::removeAll()
{
    check(SecretService::removeAll(m_service));
}

} // namespace tovra
