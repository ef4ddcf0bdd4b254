// What the storage service models share: one lock, a bearer token, refusals and faults on
// demand, and the log of every request. Subclasses answer under the lock in serve().
#pragma once

#include "LoopbackHttpServer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class JSONValue;

class ServiceModel {
public:
    using Request = LoopbackHttpServer::Request;
    using Reply = LoopbackHttpServer::Reply;

    virtual ~ServiceModel() = default;
    Reply handle(const Request &request);
    LoopbackHttpServer::Handler handler()
    {
        return [this](const Request &r) { return handle(r); };
    }

    void setToken(const QString &token);
    // The next `count` requests that carry a token answer 401.
    void refuseTokens(int count);
    // Answers this instead of the model's own reply while set.
    void setFault(std::function<std::optional<Reply>(const Request &)> fault);
    std::vector<Request> log() const;
    void clearLog();
    // Off for long runs (benchmarks): requests are then not kept.
    std::atomic<bool> keepLog{true};

protected:
    // The request's body as JSON when it is declared and reads as such.
    static std::optional<JSONValue> jsonBody(const Request &request);
    // Whether a request needs the bearer token (pre-signed addresses don't).
    virtual bool needsToken(const Request &) const { return true; }
    virtual Reply serve(const Request &request) = 0;

    mutable std::mutex m_mutex;
    QString m_token = QStringLiteral("service-token");

private:
    int m_refusals = 0;
    std::function<std::optional<Reply>(const Request &)> m_fault;
    std::vector<Request> m_requests;
};

} // namespace tovra
