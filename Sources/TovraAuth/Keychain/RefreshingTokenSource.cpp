/*
 * Hands out the stored access token while it is valid and otherwise refreshes it, joining
 * concurrent refreshes of one connection. accessToken() reads the vault, then passes refreshWork
 * to TokenRefreshes, which runs it on the first caller's thread and gives the outcome to those
 * waiting. The new tokens are written to the vault before anyone receives them.
 */
#include "TovraAuth/Keychain/RefreshingTokenSource.h"

#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraCalendarModel/Calendar.h"

namespace tovra {

// The state of one refresh. Its own mutex guards the fields, and each caller holds a shared
// pointer, so it outlives its removal from the map.
struct TokenRefreshes::Running {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<OAuthTokens> tokens;
    std::exception_ptr error;
};

TokenRefreshes &TokenRefreshes::shared()
{
    static TokenRefreshes refreshes;
    return refreshes;
}

OAuthTokens TokenRefreshes::refresh(const QString &connectionID, const std::function<OAuthTokens()> &work)
{
    std::shared_ptr<Running> running;
    bool mine = false;
    {
        std::lock_guard lock(m_mutex);
        // An empty slot makes this caller the one that does the work; later callers find it filled
        // and wait.
        auto &slot = m_running[connectionID];
        if (!slot) {
            slot = std::make_shared<Running>();
            mine = true;
        }
        running = slot;
    }
    if (mine) {
        std::optional<OAuthTokens> tokens;
        std::exception_ptr error;
        try {
            tokens = work();
        } catch (...) {
            // Caught rather than passed straight on: otherwise the entry would stay in the map and
            // the waiting callers would never wake.
            error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            // Removed before the outcome is published, so a caller arriving from now on starts a
            // new refresh instead of getting an old result.
            m_running.erase(connectionID);
        }
        {
            std::lock_guard lock(running->mutex);
            running->tokens = tokens;
            running->error = error;
            running->finished = true;
        }
        running->done.notify_all();
    }
    // The caller that did the work passes through here too, and finds finished already true.
    std::unique_lock lock(running->mutex);
    running->done.wait(lock, [&] { return running->finished; });
    if (running->error)
        std::rethrow_exception(running->error);
    return *running->tokens;
}

RefreshingTokenSource::RefreshingTokenSource(QString connectionID, OAuthConfig config, TokenVault &vault,
                                             HTTPTransport &transport, Clock clock)
    : m_connectionID(std::move(connectionID)), m_config(std::move(config)), m_vault(vault), m_transport(transport),
      m_clock(std::move(clock))
{
}

QString RefreshingTokenSource::accessToken()
{
    const auto t = m_vault.tokens(m_connectionID);
    if (!t)
        throw CalendarSyncError::of(CalendarSyncError::Kind::notConnected);
    if (!m_forceRefresh && t->expiresAt > m_clock())
        return t->accessToken;
    const OAuthTokens fresh = TokenRefreshes::shared().refresh(m_connectionID, [&] { return refreshWork(*t); });
    // Reached only on success: after an exception a forced refresh stays pending for the next
    // call.
    m_forceRefresh = false;
    return fresh.accessToken;
}

OAuthTokens RefreshingTokenSource::refreshWork(const OAuthTokens &seen)
{
    // Read again because another refresh may have ended between the caller's read and this one. If
    // the caller saw token A and the vault now holds an unexpired B, B is returned without a
    // request, even after invalidate().
    const auto cur = m_vault.tokens(m_connectionID);
    if (!cur)
        throw CalendarSyncError::of(CalendarSyncError::Kind::notConnected);
    // Another source of this connection stored a fresh token meanwhile.
    if (cur->accessToken != seen.accessToken && cur->expiresAt > m_clock())
        return *cur;
    if (!cur->refreshToken)
        throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
    std::map<QString, QString> form = {
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), *cur->refreshToken},
        {QStringLiteral("client_id"), m_config.clientID},
    };
    if (m_config.scopesOnRefresh)
        form[QStringLiteral("scope")] = m_config.scopes;
    QByteArray answer;
    try {
        answer = OAuth::requestTokens(std::move(form), m_config, m_transport);
    } catch (const OAuthError &e) {
        // Only this kind is translated; other OAuth errors reach the caller unchanged.
        if (e.kind() == OAuthError::Kind::adminConsentRequired)
            throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
        throw;
    }
    const OAuthTokens fresh = OAuth::tokens(answer, m_clock(), cur);
    // A refused replace means the connection went away during the request, so the fresh tokens are
    // not handed out.
    if (!m_vault.replace(fresh, m_connectionID))
        throw CalendarSyncError::of(CalendarSyncError::Kind::notConnected);
    return fresh;
}

} // namespace tovra
