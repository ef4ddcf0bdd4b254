/*
 * Keeps each connection's OAuth tokens as one keychain item under the vault's service, its account
 * a fixed prefix plus the connection id. Tokens cross into the KeychainStore as JSON and are
 * parsed on the way back. Listing strips the prefix again, so an id it returns can be passed
 * straight to the other methods.
 */
#include "TovraAuth/Keychain/TokenVault.h"

#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraPlatform/Log.h"

namespace tovra {

namespace {
const QString prefix = QStringLiteral("tokens.");
} // namespace

void TokenVault::removeAllTokens()
{
    // The ids are a finished list of their own, so removing items doesn't disturb the loop.
    for (const QString &id : connectionIDs())
        remove(id);
}

KeychainVault::KeychainVault(QString service, KeychainStore *store)
    : m_service(std::move(service)), m_store(store ? store : &KeychainStore::shared())
{
}

std::optional<OAuthTokens> KeychainVault::tokens(const QString &connectionID)
{
    const auto data = m_store->load(prefix + connectionID, m_service);
    // An item whose JSON can't be read counts as no tokens.
    return data ? OAuthTokens::fromJSON(*data) : std::nullopt;
}

void KeychainVault::store(const OAuthTokens &tokens, const QString &connectionID)
{
    try {
        m_store->save(tokens.toJSON(), prefix + connectionID, m_service);
    } catch (const std::exception &) {
        qCCritical(logAuth, "Saving calendar credentials to the Keychain failed");
    }
}

bool KeychainVault::replace(const OAuthTokens &tokens, const QString &connectionID)
{
    return m_store->update(tokens.toJSON(), prefix + connectionID, m_service);
}

void KeychainVault::remove(const QString &connectionID)
{
    m_store->remove(prefix + connectionID, m_service);
}

QStringList KeychainVault::connectionIDs()
{
    QStringList ids;
    for (const QString &account : m_store->accounts(m_service)) {
        if (account.startsWith(prefix))
            ids.append(account.mid(prefix.size()));
    }
    return ids;
}

} // namespace tovra
