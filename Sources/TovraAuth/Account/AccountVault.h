// Where the one set of account credentials lives: the keychain in the application, memory in
// a self-test run and in tests. Thread-safe; the keychain vault blocks on the keyring.
#pragma once

#include "TovraAuth/Account/AccountTypes.h"

#include <mutex>
#include <optional>

namespace tovra {

class KeychainStore;

class AccountVault {
public:
    virtual ~AccountVault() = default;
    // None when missing or unreadable; never fails.
    virtual std::optional<AccountCredentials> load() = 0;
    // Stores, replacing what was there. Throws when the store refuses.
    virtual void save(const AccountCredentials &credentials) = 0;
    // Stores only over existing credentials; false when there are none or the store refused.
    virtual bool replace(const AccountCredentials &credentials) = 0;
    // Never fails.
    virtual void remove() = 0;
};

// The keychain item "session" of the service, holding AccountCredentials::toJSON().
class KeychainAccountVault final : public AccountVault {
public:
    static inline const QString item = QStringLiteral("session");
    // `store` is borrowed and must outlive the vault.
    KeychainAccountVault(KeychainStore &store, QString service);

    std::optional<AccountCredentials> load() override;
    void save(const AccountCredentials &credentials) override; // throws CalendarSyncError
    bool replace(const AccountCredentials &credentials) override;
    void remove() override;

private:
    KeychainStore &m_store; // Not owned.
    const QString m_service;
};

class MemoryAccountVault final : public AccountVault {
public:
    explicit MemoryAccountVault(std::optional<AccountCredentials> initial = std::nullopt)
        : m_value(std::move(initial))
    {
    }

    std::optional<AccountCredentials> load() override;
    void save(const AccountCredentials &credentials) override;
    bool replace(const AccountCredentials &credentials) override;
    void remove() override;

private:
    std::mutex m_mutex;
    std::optional<AccountCredentials> m_value;
};

} // namespace tovra
