// A token vault in memory for tests of what keeps tokens; thread-safe.
#pragma once

#include "TovraAuth/Keychain/TokenVault.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tovra {

// Tokens in memory; `keeps` false drops every write, as a keyring that isn't running.
class MemoryTokenVault final : public TokenVault {
public:
    std::optional<OAuthTokens> tokens(const QString &id) override
    {
        std::lock_guard guard(m_mutex);
        const auto found = m_tokens.find(id);
        return found == m_tokens.end() ? std::nullopt : std::optional<OAuthTokens>(found->second);
    }
    void store(const OAuthTokens &tokens, const QString &id) override
    {
        std::lock_guard guard(m_mutex);
        if (keeps)
            m_tokens[id] = tokens;
    }
    bool replace(const OAuthTokens &tokens, const QString &id) override
    {
        std::lock_guard guard(m_mutex);
        if (!m_tokens.count(id))
            return false;
        m_tokens[id] = tokens;
        return true;
    }
    void remove(const QString &id) override
    {
        std::lock_guard guard(m_mutex);
        m_tokens.erase(id);
    }
    QStringList connectionIDs() override
    {
        std::lock_guard guard(m_mutex);
        QStringList ids;
        for (const auto &entry : m_tokens)
            ids << entry.first;
        return ids;
    }
    std::atomic<bool> keeps{true};

private:
    std::mutex m_mutex;
    std::map<QString, OAuthTokens> m_tokens;
};

} // namespace tovra
