#include "../Support/EventWait.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "TovraPlatformTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void spinUntil(const std::function<bool()> &done, std::source_location where = std::source_location::current())
{
    tovra::test::awaitUntil(done, 60000, where);
}

// What whenFinished works around: Qt keeps one continuation per future, shared by its copies,
// and the one replaced ends cancelled without a result.
TEST(QtFutureContinuations, ASecondThenOnACopyReplacesTheFirst)
{
    QPromise<int> promise;
    promise.start();
    QFuture<int> future = promise.future();
    QFuture<int> copy = future;
    bool firstRan = false;
    bool secondRan = false;
    QFuture<int> first = future.then(QtFuture::Launch::Sync, [&](int v) {
        firstRan = true;
        return v;
    });
    QFuture<int> second = copy.then(QtFuture::Launch::Sync, [&](int v) {
        secondRan = true;
        return v;
    });
    promise.addResult(7);
    promise.finish();
    EXPECT_FALSE(firstRan);
    EXPECT_TRUE(first.isFinished() && first.isCanceled());
    EXPECT_EQ(first.resultCount(), 0);
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(resultOf(second), 7);
}

struct SharedCase {
    const char *name;
    bool onCopy;    // the second consumer continues a copy of the future
    bool elsewhere; // the future finishes on another thread
    int before;     // how many of the three consumers come before it finishes
    friend void PrintTo(const SharedCase &c, std::ostream *os) { *os << c.name; }
};

class WhenFinishedShared : public ::testing::TestWithParam<SharedCase> {};

TEST_P(WhenFinishedShared, EveryConsumerRunsInTheOrderTheyCame)
{
    ensureApplication();
    const SharedCase c = GetParam();
    QObject owner;
    QPromise<int> promise;
    promise.start();
    QFuture<int> future = promise.future();
    std::vector<int> ran;
    const auto finish = [&] {
        if (c.elsewhere) {
            std::thread([&] {
                promise.addResult(3);
                promise.finish();
            }).join();
        } else {
            promise.addResult(3);
            promise.finish();
        }
    };
    if (c.before == 0)
        finish();
    whenFinished(&owner, future, [&](int v) { ran.push_back(v); });
    whenFinished(&owner, c.onCopy ? QFuture<int>(future) : future, [&](QFuture<int> f) { ran.push_back(resultOf(f) * 10); });
    if (c.before == 2)
        finish(); // elsewhere, the two wait for the hop to the main thread, which the third comes before
    QFuture<void> done = whenDone(&owner, future, [&](int v) { ran.push_back(v * 100); }, [&] { ran.push_back(-1); });
    if (c.before == 3)
        finish();
    // A step for any thread doesn't wait for the others' hop to the main thread.
    bool anywhereRan = false;
    afterFinished(future, [&](QFuture<int>) { anywhereRan = true; });
    EXPECT_TRUE(anywhereRan);
    if (c.elsewhere)
        spinUntil([&] { return done.isFinished(); });
    // On the main thread each runs at once.
    EXPECT_EQ(ran, std::vector<int>({3, 30, 300}));
    EXPECT_FALSE(done.isCanceled());
}

INSTANTIATE_TEST_SUITE_P(Cases, WhenFinishedShared,
                         ::testing::Values(SharedCase{"OneFuture", false, false, 3},
                                           SharedCase{"ACopy", true, false, 3},
                                           SharedCase{"ACopyFinishedElsewhere", true, true, 3},
                                           SharedCase{"AlreadyFinished", true, false, 0},
                                           SharedCase{"AlreadyFinishedElsewhere", true, true, 0},
                                           SharedCase{"OneAfterTheFinish", true, false, 2},
                                           SharedCase{"OneBetweenTheFinishElsewhereAndTheHop", true, true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A future finished without its value: every reader of it sees a failure rather than reading
// past its results.
TEST(WhenFinished, AFutureFinishedWithoutItsValueIsAFailure)
{
    ensureApplication();
    QObject owner;
    QPromise<int> promise;
    promise.start();
    const QFuture<int> valueless = promise.future();
    bool threw = false;
    bool valueRan = false;
    bool failed = false;
    whenFinished(&owner, valueless, [&](QFuture<int> finished) {
        try {
            (void)resultOf(finished);
        } catch (const DroppedWork &) {
            threw = true;
        }
    });
    whenFinished(&owner, valueless, [&](int) { valueRan = true; });
    const QFuture<void> done = whenDone(&owner, valueless, [&](int) {}, [&] { failed = true; });
    promise.finish();
    EXPECT_TRUE(threw);
    EXPECT_FALSE(valueRan);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(done.isFinished() && !done.isCanceled());
    EXPECT_THROW(resultOf(valueless), DroppedWork);
    EXPECT_THROW(resultOf(ownFuture(valueless)), DroppedWork);
}

// A promise dropped unfinished cancels its future: as with `then`, no consumer runs, and a future
// made from it ends cancelled; read, it is a failure.
TEST(WhenFinished, ADroppedPromiseRunsNoConsumer)
{
    ensureApplication();
    QObject owner;
    bool ran = false;
    QFuture<void> done;
    QFuture<int> own;
    QFuture<int> dropped;
    {
        QPromise<int> promise;
        promise.start();
        dropped = promise.future();
        whenFinished(&owner, dropped, [&](QFuture<int>) { ran = true; });
        done = whenDone(&owner, dropped, [&](int) { ran = true; }, [&] { ran = true; });
        own = ownFuture(dropped);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(done.isFinished() && done.isCanceled());
    EXPECT_THROW(resultOf(own), DroppedWork);
    EXPECT_THROW(resultOf(dropped), DroppedWork);
}

struct ThrowCase {
    const char *name;
    bool elsewhere; // the future finishes on another thread, and its consumers hop to the main one
    friend void PrintTo(const ThrowCase &c, std::ostream *os) { *os << c.name; }
};

class WhenFinishedThrowing : public ::testing::TestWithParam<ThrowCase> {};

// What a consumer lets out is logged and ends only that consumer, wherever its future finished.
TEST_P(WhenFinishedThrowing, AConsumerThatThrowsStopsOnlyItself)
{
    ensureApplication();
    QObject owner;
    QPromise<void> promise;
    promise.start();
    bool secondRan = false;
    bool thirdRan = false;
    whenFinished(&owner, promise.future(), [] { throw std::runtime_error("a fault in the first"); });
    whenFinished(&owner, promise.future(), [&] {
        secondRan = true;
        throw 7; // not even an exception type
    });
    whenFinished(&owner, promise.future(), [&] { thirdRan = true; });
    if (GetParam().elsewhere)
        std::thread([&] { promise.finish(); }).join();
    else
        promise.finish();
    spinUntil([&] { return thirdRan; });
    EXPECT_TRUE(secondRan);
}

INSTANTIATE_TEST_SUITE_P(Cases, WhenFinishedThrowing,
                         ::testing::Values(ThrowCase{"FinishedHere", false}, ThrowCase{"FinishedElsewhere", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WhenFinished, AGoneOwnerSkipsOnlyItsOwnConsumer)
{
    ensureApplication();
    QPromise<void> promise;
    promise.start();
    auto gone = std::make_unique<QObject>();
    QObject staying;
    bool goneRan = false;
    bool stayingRan = false;
    whenFinished(gone.get(), promise.future(), [&] { goneRan = true; });
    whenFinished(&staying, promise.future(), [&] { stayingRan = true; });
    gone.reset();
    promise.finish();
    EXPECT_FALSE(goneRan);
    EXPECT_TRUE(stayingRan);
}

// A future whose state goes unfinished never runs its consumers, and doesn't keep what they hold.
TEST(WhenFinished, AnAbandonedFutureReleasesItsConsumers)
{
    ensureApplication();
    QObject owner;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        QFutureInterface<int> abandoned;
        abandoned.reportStarted();
        whenFinished(&owner, abandoned.future(), [&ran, held](QFuture<int>) { ran = true; });
        whenFinished(&owner, abandoned.future(), [&ran, held](QFuture<int>) { ran = true; });
        held.reset();
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

// A future stopped where another thread finishing it may be seen: its state says finished, and
// that thread has yet to run the continuation it will find stored.
class HalfFinished : public QFutureInterface<int> {
public:
    HalfFinished()
    {
        reportStarted();
        reportResult(41);
        QFutureInterfaceBase::reportFinished(); // the state only
    }
    void runStoredContinuation() const { runContinuation(); }
};

struct OnceCase {
    const char *name;
    std::function<void(QObject *, QFuture<int>, int &runs)> follow;
    friend void PrintTo(const OnceCase &c, std::ostream *os) { *os << c.name; }
};

class FollowingAFinishingFuture : public ::testing::TestWithParam<OnceCase> {};

TEST_P(FollowingAFinishingFuture, RunsOnceWhenTheFinishingThreadComesLate)
{
    ensureApplication();
    QObject owner;
    HalfFinished finishing;
    int runs = 0;
    GetParam().follow(&owner, finishing.future(), runs);
    EXPECT_EQ(runs, 1);
    finishing.runStoredContinuation();
    EXPECT_EQ(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Continuations, FollowingAFinishingFuture,
    ::testing::Values(
        OnceCase{"whenFinished",
                 [](QObject *owner, QFuture<int> f, int &runs) {
                     whenFinished(owner, f, [&runs](int v) { runs += v == 41; });
                 }},
        OnceCase{"afterFinished", [](QObject *, QFuture<int> f, int &runs) {
                     afterFinished(f, [&runs](QFuture<int> done) { runs += resultOf(done) == 41; });
                 }},
        OnceCase{"thenWithTheValue",
                 [](QObject *, QFuture<int> f, int &runs) {
                     QFuture<int> next = then(f, [&runs](int v) {
                         ++runs;
                         return v + 1;
                     });
                     EXPECT_EQ(resultOf(next), 42);
                 }},
        OnceCase{"thenWithTheFuture",
                 [](QObject *, QFuture<int> f, int &runs) {
                     QFuture<void> next = then(f, [&runs](QFuture<int> done) { runs += resultOf(done) == 41; });
                     EXPECT_TRUE(next.isFinished() && !next.isCanceled());
                 }}),
    [](const ::testing::TestParamInfo<OnceCase> &info) { return std::string(info.param.name); });

// then hands a failure on past a step that takes the value, gives it to one that takes the
// future, and ends cancelled after a future cancelled without one.
TEST(Then, FailuresAndCancellationsReachTheNextFuture)
{
    auto failed = [] {
        QPromise<int> p;
        p.start();
        p.setException(std::make_exception_ptr(std::runtime_error("no")));
        p.finish();
        return p.future();
    };
    bool ran = false;
    QFuture<int> skipped = then(failed(), [&ran](int v) {
        ran = true;
        return v;
    });
    EXPECT_FALSE(ran);
    EXPECT_THROW(skipped.waitForFinished(), std::runtime_error);

    QFuture<bool> caught = then(failed(), [](QFuture<int> f) {
        try {
            f.waitForFinished();
        } catch (const std::runtime_error &) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(resultOf(caught));

    QFuture<void> thrown = then(QtFuture::makeReadyFuture(), [] { throw std::runtime_error("step"); });
    EXPECT_THROW(thrown.waitForFinished(), std::runtime_error);

    QFuture<int> afterCancel;
    {
        QPromise<int> dropped;
        dropped.start();
        afterCancel = then(dropped.future(), [&ran](QFuture<int>) {
            ran = true;
            return 1;
        });
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(afterCancel.isFinished() && afterCancel.isCanceled());
    EXPECT_EQ(afterCancel.resultCount(), 0);
}

// On another thread: the step runs there, once, with the value.
TEST(Then, RunsOnTheThreadThatFinishes)
{
    QPromise<int> promise;
    promise.start();
    std::thread::id ranOn;
    QFuture<int> next = then(promise.future(), [&ranOn](int v) {
        ranOn = std::this_thread::get_id();
        return v * 2;
    });
    std::thread::id finisher;
    std::thread worker([&] {
        finisher = std::this_thread::get_id();
        promise.addResult(21);
        promise.finish();
    });
    worker.join();
    EXPECT_EQ(resultOf(next), 42);
    EXPECT_EQ(ranOn, finisher);
}

// At exit, futures that never finished still have their waiters. What those hold (here a promise
// whose own future has a waiter, as a chain of steps has) must not come back into the waiters'
// registry while it is torn down: the process ends with status 0.
TEST(WhenFinishedDeathTest, WaitersStillPendingAtExitEndNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Reachable to the end, so that a leak check sees nothing lost.
            static auto *never = new std::vector<std::unique_ptr<QPromise<int>>>;
            for (int i = 0; i < 16; ++i) {
                never->push_back(std::make_unique<QPromise<int>>());
                never->back()->start();
                auto inner = std::make_shared<QPromise<int>>();
                inner->start();
                afterFinished(inner->future(), [](QFuture<int>) {});
                afterFinished(never->back()->future(), [inner](QFuture<int>) {});
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tovra
