// The bearer tokens of one cloud connection, as the storage providers ask for them.
// Implementations are thread-safe and may block (a refresh goes over the network): call them
// from executor threads only.
#pragma once

#include <QtCore/QString>

namespace tovra {

class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // A currently valid access token, refreshed when needed. Throws the source's own errors.
    virtual QString accessToken() = 0;
    // The server refused the current token: the next accessToken() fetches a fresh one.
    virtual void invalidate() = 0;

    // accessToken() with its failures as storage errors: a StorageError passes unchanged,
    // CalendarSyncError rateLimited keeps its wait, notConnected and unauthorized become
    // authenticationRequired, a URLError goes through StorageError::mapped, Cancelled passes,
    // anything else is unavailable("token refresh").
    QString storageToken();
};

} // namespace tovra
