// The application's sync service: the library's one SyncService, with the keyring for its
// tokens, the HTTP transport, and the platform's signals (the application coming to the front
// or going to the back, the network turning online) passed on once the launch starts it.
// Main thread only.
#pragma once

#include "TovraStorage/SyncService.h"

#include <map>

namespace tovra {

class StorageProvider;

class StorageService : public SyncService {
    Q_OBJECT
public:
    explicit StorageService(std::optional<StorageConfigurationStore> configurationStore,
                            std::unique_ptr<SyncTimers> timers = SyncTimers::eventLoop(), QObject *parent = nullptr);

    // Follows the application's activation and the network's reachability from now on.
    void followPlatform();

    // How a sign-in page reaches the browser (the desktop's by default), and how long the
    // browser sign-in waits for the user, in seconds.
    std::function<void(const QUrl &)> openURL;
    double signInTimeout = 600;
    // Opens the waiting sign-in page again; nothing when none waits.
    void reopenSignIn();
    // Ends the browser sign-in numbered `number` (SyncService::lastSignIn), whether it waits now
    // or is still to begin: its connect fails with Cancelled and its redirect's port is free
    // again; once the browser has answered, its attempt stops at its next step and keeps nothing
    // (SyncService::abandonSignIn). Every other sign-in goes on.
    void cancelSignIn(std::uint64_t number);
    // Ends every browser sign-in that waits (the application quits).
    void cancelSignIns();
    // Revokes the connection as far as its place allows, then deletes its tokens. Never fails;
    // nothing happens without a credential id. `provider` may be null.
    QFuture<void> revokeAndForget(const ProviderConfiguration &configuration,
                                  std::shared_ptr<StorageProvider> provider);

private:
    bool m_following = false;
    // Each browser sign-in by its number, from its start (or an earlier cancel) to its end.
    struct WaitingSignIn;
    std::map<std::uint64_t, std::shared_ptr<WaitingSignIn>> m_waiting;
};

} // namespace tovra
