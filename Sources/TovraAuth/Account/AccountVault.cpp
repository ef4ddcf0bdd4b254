/*
 * Keeps the one set of account credentials behind a common interface, either as JSON in a keychain
 * item or as a plain value in memory. The two vaults mirror each other: saving overwrites or
 * creates, while replacing needs something to be there already, so it can't bring credentials back
 * after a removal.
 */
#include "TovraAuth/Account/AccountVault.h"

#include "TovraAuth/Keychain/KeychainStore.h"

namespace tovra {

KeychainAccountVault::KeychainAccountVault(KeychainStore &store, QString service)
    : m_store(store), m_service(std::move(service))
{
}

std::optional<AccountCredentials> KeychainAccountVault::load()
{
    const auto data = m_store.load(item, m_service);
    return data ? AccountCredentials::fromJSON(*data) : std::nullopt;
}

void KeychainAccountVault::save(const AccountCredentials &credentials)
{
    m_store.save(credentials.toJSON(), item, m_service);
}

bool KeychainAccountVault::replace(const AccountCredentials &credentials)
{
    return m_store.update(credentials.toJSON(), item, m_service);
}

void KeychainAccountVault::remove()
{
    m_store.remove(item, m_service);
}

std::optional<AccountCredentials> MemoryAccountVault::load()
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

void MemoryAccountVault::save(const AccountCredentials &credentials)
{
    std::lock_guard lock(m_mutex);
    m_value = credentials;
}

bool MemoryAccountVault::replace(const AccountCredentials &credentials)
{
    std::lock_guard lock(m_mutex);
    // The check and the write share one lock, so a remove() on another thread can't slip in
    // between them.
    if (!m_value)
        return false;
    m_value = credentials;
    return true;
}

void MemoryAccountVault::remove()
{
    std::lock_guard lock(m_mutex);
    m_value.reset();
}

} // namespace tovra
