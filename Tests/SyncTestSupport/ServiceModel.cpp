/*
 * Answers each request to a storage model in a fixed order: the log, an installed fault, the token
 * checks, then the subclass's serve(). All of it runs under the mutex that the setters also take,
 * so a test can change token, refusals or fault between two requests but not in the middle of one.
 */
#include "ServiceModel.h"

#include "TovraFoundation/JSONValue.h"

namespace tovra {

LoopbackHttpServer::Reply ServiceModel::handle(const Request &request)
{
    std::lock_guard lock(m_mutex);
    if (keepLog)
        m_requests.push_back(request);
    // Runs with the lock held, so a fault must not call setToken(), log() or the like; an absent
    // answer lets the request go on.
    if (m_fault) {
        if (auto reply = m_fault(request))
            return *reply;
    }
    if (!needsToken(request)) {
        if (request.header("Authorization"))
            return Reply::text(400, "a pre-signed address takes no token");
        return serve(request);
    }
    // Counted before the token is compared: after refuseTokens(2), even two correct tokens are
    // refused.
    if (m_refusals > 0) {
        --m_refusals;
        return Reply::text(401, "expired token");
    }
    if (request.header("Authorization") != "Bearer " + m_token.toUtf8())
        return Reply::text(401, "invalid token");
    return serve(request);
}

std::optional<JSONValue> ServiceModel::jsonBody(const Request &request)
{
    if (request.header("Content-Type") != "application/json")
        return std::nullopt;
    try {
        return JSONValue::decode(request.body);
    } catch (const JSONError &) {
        return std::nullopt;
    }
}

void ServiceModel::setToken(const QString &token)
{
    std::lock_guard lock(m_mutex);
    m_token = token;
}

void ServiceModel::refuseTokens(int count)
{
    std::lock_guard lock(m_mutex);
    m_refusals = count;
}

void ServiceModel::setFault(std::function<std::optional<Reply>(const Request &)> fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = std::move(fault);
}

std::vector<LoopbackHttpServer::Request> ServiceModel::log() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ServiceModel::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace tovra
