// Calendar sign-ins kept inside a library of the high-risk mode instead of the keyring: read
// from memory, every change written through to the library's app value
// "hrsm.calendarTokens". Thread-safe; a change blocks its caller until the store's writer has
// stored it, so it must not be used from that writer.
#pragma once

#include "TovraAuth/Keychain/TokenVault.h"

#include <QtCore/QFuture>

#include <map>
#include <mutex>
#include <optional>

namespace tovra {

class NoteStore;

class SealedTokenVault final : public TokenVault {
public:
    using Tokens = std::map<QString, OAuthTokens>;
    static inline const QString appValueKey = QStringLiteral("hrsm.calendarTokens");

    SealedTokenVault(NoteStore &store, Tokens stored);

    std::optional<OAuthTokens> tokens(const QString &connectionID) override;
    void store(const OAuthTokens &tokens, const QString &connectionID) override;
    bool replace(const OAuthTokens &tokens, const QString &connectionID) override;
    void remove(const QString &connectionID) override;

    // The tokens the store keeps; empty when there are none or they don't read.
    static QFuture<Tokens> tokens(NoteStore &store);
    static Tokens decode(const std::optional<QString> &value);
    // None for an empty map.
    static std::optional<QString> encoded(const Tokens &tokens);

private:
    void save(Tokens copy);

    std::mutex m_lock;
    Tokens m_stored;
    NoteStore &m_store;
};

} // namespace tovra
