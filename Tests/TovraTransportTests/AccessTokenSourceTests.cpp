#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/StorageError.h"
#include "TovraTransport/URLError.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace tovra {
namespace {

// Like a sign-in error: a type of its own, straight from std::exception.
struct OwnError : std::exception {
    const char *what() const noexcept override { return "OwnError"; }
};

class ThrowingSource final : public AccessTokenSource {
public:
    explicit ThrowingSource(std::function<void()> fail) : m_fail(std::move(fail)) {}
    QString accessToken() override
    {
        m_fail();
        return QStringLiteral("token");
    }
    void invalidate() override {}

private:
    std::function<void()> m_fail;
};

TEST(StorageToken, FailuresBecomeStorageErrors)
{
    using K = CalendarSyncError::Kind;
    const struct {
        const char *name;
        std::function<void()> fail;
        StorageError expected;
    } rows[] = {
        {"storage error passes", [] { throw StorageError::quotaExceeded(); }, StorageError::quotaExceeded()},
        {"rate limit keeps its wait", [] { throw CalendarSyncError::rateLimited(30); }, StorageError::rateLimited(30)},
        {"not connected", [] { throw CalendarSyncError::of(K::notConnected); }, StorageError::authenticationRequired()},
        {"unauthorized", [] { throw CalendarSyncError::of(K::unauthorized); }, StorageError::authenticationRequired()},
        {"transient", [] { throw CalendarSyncError::transient("x"); }, StorageError::unavailable("token refresh")},
        {"resync", [] { throw CalendarSyncError::of(K::resyncRequired); }, StorageError::unavailable("token refresh")},
        {"no network", [] { throw URLError(URLError::notConnectedToInternet); }, StorageError::offline()},
        {"bad answer", [] { throw URLError(URLError::badServerResponse); }, StorageError::unavailable("-1011")},
        {"anything else", [] { throw std::runtime_error("x"); }, StorageError::unavailable("token refresh")},
        {"an error of its own type", [] { throw OwnError(); }, StorageError::unavailable("token refresh")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ThrowingSource source(row.fail);
        try {
            source.storageToken();
            ADD_FAILURE() << "no error";
        } catch (const StorageError &e) {
            EXPECT_EQ(e, row.expected);
        }
    }
    ThrowingSource cancelled([] { throw Cancelled(); });
    EXPECT_THROW(cancelled.storageToken(), Cancelled);
    // Running out of memory or a fault in the code is no refresh failure.
    EXPECT_THROW(ThrowingSource([] { throw std::bad_alloc(); }).storageToken(), std::bad_alloc);
    EXPECT_THROW(ThrowingSource([] { throw std::logic_error("bug"); }).storageToken(), std::logic_error);
    EXPECT_EQ(ThrowingSource([] {}).storageToken(), QStringLiteral("token"));
}

} // namespace
} // namespace tovra
