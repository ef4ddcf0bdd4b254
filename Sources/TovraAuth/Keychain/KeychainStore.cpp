/*
 * Puts a per-process cache in front of a keyring backend, with one mutex held across both so that
 * they change together. A load fills the cache on first use, and save, update and remove then
 * rewrite the entry from their outcome. Missing and refused results are cached too, which is what
 * stops repeated prompts.
 */
#include "TovraAuth/Keychain/KeychainStore.h"

#include "TovraAuth/Keychain/SecretServiceKeychain.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraPlatform/Log.h"

namespace tovra {

bool KeychainStatus::isRefusal(int status)
{
    return status == userCanceled || status == authFailed || status == interactionNotAllowed
           || status == noAccessForItem;
}

KeychainStore::KeychainStore(std::unique_ptr<KeychainBackend> backend) : m_backend(std::move(backend)) {}

KeychainStore &KeychainStore::shared()
{
    return *sharedOwner();
}

std::shared_ptr<KeychainStore> KeychainStore::sharedOwner()
{
    // Shared ownership lets a detached thread keep the store, and its mutex, alive after this
    // static is destroyed.
    static const std::shared_ptr<KeychainStore> store =
        std::make_shared<KeychainStore>(std::make_unique<SecretServiceKeychain>());
    return store;
}

// Called with m_mutex held, so other callers wait while the user answers a prompt.
KeychainRead KeychainStore::firstRead(const QString &service, const QString &account)
{
    KeychainRead r = m_backend->read(service, account, false);
    // Only a refusal leads to the interactive read; a missing item is reported without asking the
    // user.
    if (r.kind != KeychainRead::Kind::refused)
        return r;
    // Items here belong to no particular build, so a confirmed read needs no re-save.
    KeychainRead again = m_backend->read(service, account, true);
    if (again.kind != KeychainRead::Kind::found)
        qCInfo(logAuth, "Keychain access to an item was refused; not asking again");
    return again;
}

std::optional<QByteArray> KeychainStore::load(const QString &account, const QString &service)
{
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(service, account);
    auto it = m_cache.find(key);
    // Whatever firstRead returns is kept, so a second load of the same pair never reaches the
    // backend while the entry stands.
    if (it == m_cache.end())
        it = m_cache.emplace(key, firstRead(service, account)).first;
    if (it->second.kind == KeychainRead::Kind::found)
        return it->second.data;
    return std::nullopt;
}

void KeychainStore::save(const QByteArray &data, const QString &account, const QString &service)
{
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(service, account);
    const int status = m_backend->save(data, service, account);
    if (status != KeychainStatus::ok) {
        // The old entry may no longer match the keyring, so the next load must read it again.
        m_cache.erase(key);
        throw CalendarSyncError::transient(QStringLiteral("keychain ") + QString::number(status));
    }
    m_cache[key] = KeychainRead::found(data);
}

bool KeychainStore::update(const QByteArray &data, const QString &account, const QString &service)
{
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(service, account);
    // A known missing or refused item fails here without a backend call. With no entry the backend
    // decides, so update works without a load before it.
    if (auto it = m_cache.find(key); it != m_cache.end() && it->second.kind != KeychainRead::Kind::found)
        return false;
    const int status = m_backend->update(data, service, account);
    if (status == KeychainStatus::ok) {
        m_cache[key] = KeychainRead::found(data);
        return true;
    }
    // Lasting answers are remembered, while any other failure drops the entry so that a later call
    // tries again.
    if (status == KeychainStatus::itemNotFound)
        m_cache[key] = KeychainRead::missing();
    else if (KeychainStatus::isRefusal(status))
        m_cache[key] = KeychainRead::refused();
    else
        m_cache.erase(key);
    return false;
}

void KeychainStore::remove(const QString &account, const QString &service)
{
    std::lock_guard lock(m_mutex);
    m_backend->remove(service, account);
    // Later loads return none and updates return false from the cache, until a save replaces this
    // entry.
    m_cache[std::make_pair(service, account)] = KeychainRead::missing();
}

QStringList KeychainStore::accounts(const QString &service)
{
    std::lock_guard lock(m_mutex);
    return m_backend->accounts(service).value_or(QStringList());
}

} // namespace tovra
