/*
 * Drives the attempt limiter with a fake clock and an in-memory store, and checks the waits it
 * returns and the record it leaves. A try is counted as a failure when it begins, and finishing
 * with success clears it afterwards under the failures-since-success schedule. beginAttempt
 * returns nothing when the try may go ahead, or the seconds left when it is refused. Waits follow
 * the monotonic clock and the boot identity, while wall times are only recorded.
 */
#include "SecurityModeTestSupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;
using Schedule = AttemptLimiter::Schedule;

class LimiterTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

    // The count lives in the store, not in the limiter, so two limiters made here see each other's
    // tries.
    AttemptLimiter make(Schedule schedule) { return AttemptLimiter(store, clock, AttemptLimiter::account(), schedule); }
    QJsonObject record() const
    {
        // No record gives an empty object, so contains() is false and toInt() is 0 instead of the
        // test failing here.
        return QJsonDocument::fromJson(store->read(AttemptLimiter::account()).value_or(QByteArray())).object();
    }
};

TEST_F(LimiterTest, NoRecordIsTheZeroState)
{
    auto limiter = make(Schedule::failuresSinceSuccess());
    EXPECT_EQ(limiter.retryAfter(), std::nullopt);
    EXPECT_EQ(limiter.failures(), 0);
    EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
    EXPECT_EQ(record().value("failures").toInt(), 1);
    limiter.forget();
    limiter.forget();
    EXPECT_EQ(limiter.failures(), 0);
}

TEST_F(LimiterTest, FailuresSinceSuccessWaitsGrowByTheTable)
{
    auto limiter = make(Schedule::failuresSinceSuccess());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
        clock->advance(1);
    }
    // The fifth try was a second ago.
    EXPECT_EQ(limiter.beginAttempt(), 59);
    EXPECT_EQ(limiter.failures(), 5);
    clock->advance(59);
    // Each allowed try raises the level and the next wait follows the table.
    const double next[] = {300, 900, 3600, 3600, 3600};
    double wait = 60;
    for (double following : next) {
        EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
        EXPECT_EQ(limiter.retryAfter(), following);
        clock->advance(following - 1);
        // Refused one second early. That neither counts nor moves the anchor, since one more
        // second is enough for the next round's try.
        EXPECT_EQ(limiter.beginAttempt(), 1);
        clock->advance(1);
        wait = following;
    }
    EXPECT_EQ(wait, 3600);
    EXPECT_EQ(limiter.failures(), 10);
}

TEST_F(LimiterTest, SuccessClearsTheCountAndTheAnchor)
{
    auto limiter = make(Schedule::failuresSinceSuccess());
    for (int i = 0; i < 4; ++i)
        limiter.beginAttempt();
    limiter.finishAttempt(true);
    EXPECT_EQ(limiter.failures(), 0);
    EXPECT_FALSE(record().contains("lastFailure"));
    EXPECT_FALSE(record().contains("lastFailureMonotonic"));
    // Success rewrites the record without its anchor and doesn't delete it.
    EXPECT_TRUE(record().contains("boot"));
}

TEST_F(LimiterTest, HighRiskAllowsThirtyThenOnePerInterval)
{
    auto limiter = make(Schedule::highRisk());
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(limiter.beginAttempt(), std::nullopt) << i;
        clock->advance(2);
    }
    // The tries fell at seconds 0 to 58 and it is now 60. The interval of 600 runs from the first
    // try, not the last, so 540 are left.
    EXPECT_EQ(limiter.beginAttempt(), 600 - 60);
    limiter.finishAttempt(true); // a success lowers nothing here
    EXPECT_EQ(limiter.failures(), 30);
    clock->advance(540);
    EXPECT_EQ(limiter.failures(), 29);
    EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
    EXPECT_EQ(limiter.failures(), 30);
    // The anchor stayed on its grid: the next leak is a full interval after the last one.
    EXPECT_EQ(limiter.retryAfter(), 600);
    // 5 × 3600 is 18000 seconds, or 30 intervals of 600, just enough to drain all 30 failures.
    clock->advance(5 * 3600);
    EXPECT_EQ(limiter.failures(), 0);
}

TEST_F(LimiterTest, ARestartReanchorsTheWait)
{
    // Eight failures carry a wait of 3600, so 600 are left after 3000 seconds in the same boot.
    AttemptLimiter::State eight;
    eight.failures = 8;
    eight.lastFailure = clock->wall;
    eight.latestSeen = clock->wall;
    eight.boot = clock->boot;
    eight.lastFailureMonotonic = clock->mono;
    store->write(eight.encoded(), AttemptLimiter::account());
    auto limiter = make(Schedule::failuresSinceSuccess());
    clock->advance(3000);
    EXPECT_EQ(limiter.retryAfter(), 600);
    clock->boot = QStringLiteral("boot-2");
    clock->mono = 5; // the new boot's clock starts again
    EXPECT_EQ(limiter.retryAfter(), 3600);
    // The new boot's clock can't be compared with the old anchor, so the wait starts over in full
    // and the time already served is lost. This refused try still writes the new boot and its
    // reading of 5 as the anchor; from there 3600 seconds are enough.
    EXPECT_EQ(limiter.beginAttempt(), 3600);
    EXPECT_EQ(record().value("boot").toString(), QStringLiteral("boot-2"));
    EXPECT_EQ(record().value("lastFailureMonotonic").toInt(), 5);
    clock->advance(3600);
    EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
}

TEST_F(LimiterTest, WithoutBootIdentityAClockThatWentBackIsARestart)
{
    clock->boot.reset();
    auto limiter = make(Schedule::failuresSinceSuccess());
    for (int i = 0; i < 5; ++i)
        limiter.beginAttempt();
    clock->advance(30);
    EXPECT_EQ(limiter.retryAfter(), 30);
    // With no boot identity, the only sign of a restart is a monotonic reading below the stored
    // anchor. The 30 seconds served are dropped and the full 60 apply again.
    clock->mono = 1;
    EXPECT_EQ(limiter.retryAfter(), 60);
}

TEST_F(LimiterTest, TheWallClockMovedEitherWayChangesNoWait)
{
    auto limiter = make(Schedule::failuresSinceSuccess());
    for (int i = 0; i < 5; ++i)
        limiter.beginAttempt();
    const double seen = record().value("latestSeen").toDouble();
    for (double shift : {-86400.0, 2 * 86400.0}) {
        clock->wall += shift;
        EXPECT_EQ(limiter.retryAfter(), 60);
    }
    clock->wall -= 2 * 86400.0 + 86400.0; // a day before the tries
    // Only the monotonic clock moves on here, and that alone ends the wait.
    clock->mono += 60;
    EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
    // The wall clock now reads earlier than at the tries, yet neither stored time falls below the
    // latest one seen before.
    EXPECT_GE(record().value("latestSeen").toDouble(), seen);
    EXPECT_GE(record().value("lastFailure").toDouble(), seen);
}

TEST_F(LimiterTest, AGarbageRecordCountsAsFullySpent)
{
    for (const auto &[schedule, wait] : {std::pair{Schedule::highRisk(), 600.0},
                                         std::pair{Schedule::failuresSinceSuccess(), 3600.0}}) {
        // Covers text that isn't JSON, JSON that isn't an object, a negative count and fields of
        // the wrong type. Each gives the schedule's full wait, where a missing record would allow
        // a try.
        for (const char *garbage : {"not json", "[]", "{\"failures\":-5}", "{\"failures\":\"3\"}", "{\"failures\":1,\"boot\":7}", ""}) {
            store->write(QByteArray(garbage), AttemptLimiter::account());
            auto limiter = make(schedule);
            EXPECT_EQ(limiter.retryAfter(), wait) << garbage;
            EXPECT_EQ(limiter.beginAttempt(), wait) << garbage;
        }
    }
}

TEST_F(LimiterTest, ARecordWithOnlyFailuresHasNoAnchor)
{
    // An unknown field doesn't make a record garbage. With seven failures but no time to measure
    // from, the try is allowed; it becomes the eighth and sets the anchor, hence 3600.
    store->write(QByteArray("{\"failures\":7,\"extra\":true}"), AttemptLimiter::account());
    auto limiter = make(Schedule::failuresSinceSuccess());
    EXPECT_EQ(limiter.retryAfter(), std::nullopt);
    EXPECT_EQ(limiter.beginAttempt(), std::nullopt);
    EXPECT_EQ(limiter.retryAfter(), 3600);
}

TEST_F(LimiterTest, TimesAreWrittenInWholeSeconds)
{
    clock->wall = 1000.25;
    clock->mono = 77.75;
    auto limiter = make(Schedule::failuresSinceSuccess());
    limiter.beginAttempt();
    // The two failure times are rounded down, 1000.25 to 1000 and 77.75 to 77, but latestSeen is
    // rounded up to 1001, so it never lies before the moment that was seen.
    EXPECT_EQ(store->read(AttemptLimiter::account()),
              QByteArray("{\"boot\":\"boot-1\",\"failures\":1,\"lastFailure\":1000,\"lastFailureMonotonic\":77,"
                         "\"latestSeen\":1001}"));
}

TEST_F(LimiterTest, AFailingStoreRefusesTheTry)
{
    AttemptLimiter limiter(std::make_shared<BrokenSecretStore>(), clock, AttemptLimiter::account(),
                           Schedule::highRisk());
    // The error has to leave beginAttempt, because an empty result would mean that the try is
    // allowed.
    EXPECT_EQ(thrown<SecurityModeError>([&] { limiter.beginAttempt(); }),
              SecurityModeError::keychain(SecurityModeError::noSecretService));
}

// A try whose device key couldn't be used is taken back, once, and only while nothing else
// changed the record since.
TEST_F(LimiterTest, ARefundTakesBackItsOwnTryOnceAndOnlyWhileTheRecordIsUntouched)
{
    auto limiter = make(Schedule::failuresSinceSuccess());
    limiter.refundAttempt(); // nothing counted yet
    EXPECT_EQ(limiter.failures(), 0);
    for (int i = 0; i < AttemptLimiter::freeAttempts; ++i)
        ASSERT_EQ(limiter.beginAttempt(), std::nullopt);
    // 61 seconds outlast the 60 second wait, so one more try is allowed and brings a longer wait
    // with it.
    clock->advance(61);
    ASSERT_EQ(limiter.beginAttempt(), std::nullopt);
    EXPECT_NE(limiter.retryAfter(), std::nullopt);

    // The refund restores the old anchor along with the count. That anchor is 61 seconds old, so
    // no wait is left.
    limiter.refundAttempt();
    EXPECT_EQ(limiter.failures(), AttemptLimiter::freeAttempts);
    EXPECT_EQ(limiter.retryAfter(), std::nullopt); // the wait is measured from where it was
    limiter.refundAttempt();
    EXPECT_EQ(limiter.failures(), AttemptLimiter::freeAttempts);

    ASSERT_EQ(limiter.beginAttempt(), std::nullopt);
    // 301 seconds outlast the 300 of this level, so the second limiter's try is allowed and
    // changes the shared record. The first limiter's refund then does nothing and both tries stay
    // counted.
    clock->advance(301);
    auto other = make(Schedule::failuresSinceSuccess());
    ASSERT_EQ(other.beginAttempt(), std::nullopt);
    limiter.refundAttempt();
    EXPECT_EQ(limiter.failures(), AttemptLimiter::freeAttempts + 2);
}
