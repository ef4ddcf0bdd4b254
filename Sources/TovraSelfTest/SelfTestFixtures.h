// Stand-ins the self-test plugs in for the user's services: an in-memory token store and the
// Vim settings of a run. Thread-safe where said.
#pragma once

#include "TovraAuth/Keychain/TokenVault.h"

#include <map>
#include <memory>
#include <mutex>

namespace tovra {
class Settings;
}

namespace tovra::SelfTest {

// Tokens in memory only, never the keyring; every operation holds the lock throughout, so it
// may be called from any thread.
class EphemeralVault final : public TokenVault {
public:
    std::optional<OAuthTokens> tokens(const QString &connectionID) override;
    void store(const OAuthTokens &tokens, const QString &connectionID) override;
    bool replace(const OAuthTokens &tokens, const QString &connectionID) override;
    void remove(const QString &connectionID) override;

private:
    std::mutex m_lock;
    std::map<QString, OAuthTokens> m_stored;
};

// The settings Vim options are kept in during a run: the file "TovraNotesSelfTest-vim-<pid>"
// in the temporary folder, emptied when made, so every run starts without Vim settings.
std::shared_ptr<Settings> selfTestVimDefaults();

} // namespace tovra::SelfTest
