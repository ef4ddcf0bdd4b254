// Bearer tokens of one OAuth connection: the stored access token while it is valid, else one
// refresh through the token endpoint, shared by every caller of that connection in the process
// (TokenRefreshes). Thread-safe; blocks on the keyring and the network, so call it from
// executor threads only.
#pragma once

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraTransport/AccessTokenSource.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tovra {

class HTTPTransport;
class TokenVault;

// At most one refresh per connection id runs in the process; callers that arrive while it runs
// wait for it and get its outcome (tokens or the same exception).
class TokenRefreshes {
public:
    static TokenRefreshes &shared();
    OAuthTokens refresh(const QString &connectionID, const std::function<OAuthTokens()> &work);

private:
    struct Running;
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<Running>> m_running;
};

class RefreshingTokenSource final : public AccessTokenSource {
public:
    using Clock = std::function<Instant()>;
    // `vault` and `transport` are borrowed and must outlive the source.
    RefreshingTokenSource(QString connectionID, OAuthConfig config, TokenVault &vault, HTTPTransport &transport,
                          Clock clock = &Instant::now);

    // Throws CalendarSyncError notConnected (no tokens, or removed during the refresh),
    // unauthorized (no refresh token, or the endpoint refused it), OAuthError badResponse, and
    // the transport's and relay's errors unchanged. Stored tokens are untouched by a failure.
    QString accessToken() override;
    void invalidate() override { m_forceRefresh = true; }

private:
    OAuthTokens refreshWork(const OAuthTokens &seen);

    const QString m_connectionID;
    const OAuthConfig m_config;
    TokenVault &m_vault;         // Not owned.
    HTTPTransport &m_transport;  // Not owned.
    const Clock m_clock;
    std::atomic<bool> m_forceRefresh{false};
};

} // namespace tovra
