// Stores of OAuth tokens per connection id. Implementations are thread-safe; the keychain one
// blocks on the keyring (worker threads only). None of the operations throws.
#pragma once

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

class KeychainStore;

class TokenVault {
public:
    virtual ~TokenVault() = default;
    virtual std::optional<OAuthTokens> tokens(const QString &connectionID) = 0;
    // Writes or overwrites; a failure is logged, not raised.
    virtual void store(const OAuthTokens &tokens, const QString &connectionID) = 0;
    // Overwrites an existing entry only; false when there is none or the write failed.
    virtual bool replace(const OAuthTokens &tokens, const QString &connectionID) = 0;
    // Nothing happens when there are none.
    virtual void remove(const QString &connectionID) = 0;
    virtual QStringList connectionIDs() { return {}; }
    void removeAllTokens();
};

// Tokens as keychain items: account "tokens." + connection id, data the tokens' JSON.
class KeychainVault final : public TokenVault {
public:
    // `store` is borrowed and must outlive the vault (the shared store by default).
    explicit KeychainVault(QString service, KeychainStore *store = nullptr);
    const QString &service() const { return m_service; }

    std::optional<OAuthTokens> tokens(const QString &connectionID) override;
    void store(const OAuthTokens &tokens, const QString &connectionID) override;
    bool replace(const OAuthTokens &tokens, const QString &connectionID) override;
    void remove(const QString &connectionID) override;
    // Read from the keyring, not the cache: ids of items named "tokens.<id>", in its order.
    QStringList connectionIDs() override;

private:
    QString m_service;
    KeychainStore *m_store; // Not owned.
};

} // namespace tovra
