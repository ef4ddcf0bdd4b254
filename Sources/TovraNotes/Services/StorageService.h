// The application's sync service: the library's one SyncService, with the keyring for its
// tokens, the HTTP transport, and the platform's signals (the application coming to the front
// or going to the back, the network turning online) passed on once the launch starts it.
// Main thread only.
#pragma once

#include "TovraStorage/SyncService.h"

namespace tovra {

class StorageService : public SyncService {
    Q_OBJECT
public:
    explicit StorageService(std::optional<StorageConfigurationStore> configurationStore,
                            std::unique_ptr<SyncTimers> timers = SyncTimers::eventLoop(), QObject *parent = nullptr);

    // Follows the application's activation and the network's reachability from now on.
    void followPlatform();

private:
    bool m_following = false;
};

} // namespace tovra
