// A bearer-token source for provider tests: a fixed token, counted invalidations. Thread-safe.
#pragma once

#include "TovraTransport/AccessTokenSource.h"

#include <atomic>
#include <mutex>

namespace tovra {

class TestTokens final : public AccessTokenSource {
public:
    explicit TestTokens(QString token) : m_token(std::move(token)) {}
    QString accessToken() override
    {
        ++m_asked;
        std::lock_guard lock(m_mutex);
        return m_token;
    }
    void invalidate() override { ++m_invalidated; }
    void setToken(QString token)
    {
        std::lock_guard lock(m_mutex);
        m_token = std::move(token);
    }
    int invalidated() const { return m_invalidated; }
    int asked() const { return m_asked; }

private:
    std::mutex m_mutex;
    QString m_token;
    std::atomic<int> m_invalidated{0};
    std::atomic<int> m_asked{0};
};

} // namespace tovra
