// Running work after a future finishes. `whenFinished` runs main-thread work, safely against
// the owner's destruction: it takes the place of `QFuture::then(context, ...)`, whose context
// must still exist when the future finishes (on any thread). Unlike `then`, which keeps one
// continuation per future, every call on one future (or its copies) runs.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QException>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovra {

// A future that ended without its value and without a failure of its own: its promise was
// dropped unfinished (a queue that went away, a replaced continuation), or finished without
// one. A failure like any other wherever the value is read.
class DroppedWork : public AppError {
public:
    DroppedWork() : AppError("the work ended without a result") {}
};

namespace continuation_internal {

// A finished future as its readers should see it: one without its value or a failure of its
// own fails with DroppedWork, so that `result()` throws instead of reading past its results.
template <typename T>
QFuture<T> withFailureIfDropped(QFuture<T> finished)
{
    if constexpr (std::is_void_v<T>) {
        return finished;
    } else {
        if (finished.resultCount() > 0)
            return finished;
        try {
            finished.waitForFinished();
        } catch (...) {
            return finished; // it holds its own failure
        }
        QFutureInterface<T> failed;
        failed.reportStarted();
        failed.reportException(std::make_exception_ptr(DroppedWork()));
        failed.reportFinished();
        return failed.future();
    }
}

template <typename T, typename F>
void run(F &next, QFuture<T> finished)
{
    if constexpr (std::is_invocable_v<F &, QFuture<T>>) {
        next(withFailureIfDropped(std::move(finished)));
    } else if constexpr (std::is_invocable_v<F &>) {
        if (!finished.isCanceled())
            next();
    } else {
        // A failed or cancelled future has no value to hand on.
        if (!finished.isCanceled() && finished.resultCount() > 0)
            next(finished.result());
    }
}

} // namespace continuation_internal

// The value of a finished (or, waiting, of a running) future, for code that reads it outside a
// whenFinished: rethrows its failure, and throws DroppedWork when it ended without a value.
template <typename T>
T resultOf(QFuture<T> future)
{
    future.waitForFinished(); // rethrows
    if (future.resultCount() == 0)
        throw DroppedWork();
    return future.result();
}

// The value of a finished future, moved out rather than copied, for a future whose value nobody
// else reads (a large document handed along a chain). Rethrows the future's failure; a future
// cancelled without one throws DroppedWork. Not `takeResult`: that resets the future's
// state, which re-runs the continuations of a chain it is part of.
template <typename T>
T takeFinished(QFuture<T> &future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw DroppedWork();
    // The stored value is not const itself; only this caller reads it.
    return std::move(const_cast<T &>(*future.constBegin()));
}

namespace continuation_internal {

// One whenFinished waiting on a future.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Whether it runs on the main thread only, rather than on the thread that finishes the future.
    virtual bool onMainThread() const = 0;
    virtual void run(const QFutureInterfaceBase &finished) = 0;
};

// The whenFinished calls waiting on each future until they run. Qt keeps one continuation per
// future, shared by all its copies: a second `then` replaces the first, whose own future then
// ends cancelled. So the first waiter of a future installs the one continuation, which runs
// every waiter of that future in the order they came. As with `then`, a future cancelled
// without a failure runs none of them. Thread-safe.
class Waiters {
public:
    // `state` names the future's shared state. Takes the waiter and returns the number of a new
    // list when the caller must install its continuation, 0 when the future has one already.
    // A waiter for any thread that comes once the future finished stays with the caller, to run now.
    static std::uint64_t add(const void *state, std::unique_ptr<Waiter> &waiter);
    // The future finished: runs the list's waiters that run on this thread, in order, each
    // failure logged. Off the main thread, those for the main thread stay for one hop, which
    // those added meanwhile join; the application to hop through is returned, null for no hop.
    static QCoreApplication *runFinished(const void *state, std::uint64_t list, const QFutureInterfaceBase &finished);
    // The hop: runs what is left of the list, on the main thread.
    static void runHop(const void *state, std::uint64_t list, const QFutureInterfaceBase &finished);
    // Runs one waiter, logging what it lets out.
    static void runOne(Waiter &waiter, const QFutureInterfaceBase &finished);
    // The continuation holding the list went without running its waiters (the future was
    // cancelled, its state is gone, a direct `then` replaced it, or the hop never ran): they go too.
    static void drop(const void *state, std::uint64_t list);
};

// Owned by the installed continuation, and by its hop, so that its list goes with the last of them.
struct WaiterList {
    WaiterList(const void *s, std::uint64_t l) : state(s), list(l) {}
    WaiterList(const WaiterList &) = delete;
    WaiterList &operator=(const WaiterList &) = delete;
    ~WaiterList() { Waiters::drop(state, list); }

    const void *const state;
    const std::uint64_t list;
};

template <typename T, typename F>
class NextOnMainThread : public Waiter {
public:
    NextOnMainThread(QObject *context, F next) : m_guard(context), m_next(std::move(next)) {}

    bool onMainThread() const override { return true; }
    // On the main thread only, so the owner is looked at there.
    void run(const QFutureInterfaceBase &state) override
    {
        if (m_guard)
            continuation_internal::run(m_next, QFutureInterface<T>(state).future());
    }

private:
    QPointer<QObject> m_guard;
    F m_next;
};

template <typename T, typename F>
class NextHere : public Waiter {
public:
    explicit NextHere(F next) : m_next(std::move(next)) {}
    bool onMainThread() const override { return false; }
    void run(const QFutureInterfaceBase &state) override
    {
        m_next(withFailureIfDropped(QFutureInterface<T>(state).future()));
    }

private:
    F m_next;
};

// Qt's continuation slot of a future's state, reached as a derived class may reach it.
class ContinuationSlot : public QFutureInterfaceBase {
public:
    explicit ContinuationSlot(const QFutureInterfaceBase &state) : QFutureInterfaceBase(state) {}
    void set(std::function<void(const QFutureInterfaceBase &)> run) { setContinuation(std::move(run)); }
};

// Sets `run` as the future's one continuation, run once on the thread that finishes the future
// (at once when it is finished already). Qt runs a continuation set while another thread is
// finishing the future twice: at once, as it is set, and again from the finishing thread, which
// finds it stored. `QFuture::then` moves its promise out in the first run and crashes in the second.
template <typename T>
void setOnce(const QFuture<T> &future, std::function<void(const QFutureInterfaceBase &)> run)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    ContinuationSlot(QFutureInterfaceBase::get(future)).set([ran, run = std::move(run)](const QFutureInterfaceBase &state) {
        if (!ran->exchange(true))
            run(state);
    });
}

// As `then`, a future cancelled without a failure of its own runs nothing after it.
inline bool cancelledWithoutFailure(const QFutureInterfaceBase &state)
{
    return state.isChainCanceled() && !state.hasException();
}

// Adds `waiter` to the future's waiters, installing the one continuation that runs them.
template <typename T>
void wait(QFuture<T> future, std::unique_ptr<Waiter> waiter)
{
    // Every copy of the future shares its state, and so the address of the state's result store.
    const void *state = &QFutureInterfaceBase::get(future).resultStoreBase();
    const std::uint64_t list = Waiters::add(state, waiter);
    if (waiter) {
        Waiters::runOne(*waiter, QFutureInterfaceBase::get(future));
        return;
    }
    if (list == 0)
        return;
    setOnce(future, [held = std::make_shared<WaiterList>(state, list)](const QFutureInterfaceBase &finishedState) {
        if (cancelledWithoutFailure(finishedState))
            return;
        QCoreApplication *app = Waiters::runFinished(held->state, held->list, finishedState);
        if (!app)
            return;
        // Another thread finished it: one queued call takes the rest to the main thread. The
        // application object outlives every owner, so the hop is safe; the typed copy of the
        // future keeps its value for the waiters.
        QMetaObject::invokeMethod(
            app,
            [held, finished = QFutureInterface<T>(finishedState).future()] {
                Waiters::runHop(held->state, held->list, QFutureInterfaceBase::get(finished));
            },
            Qt::QueuedConnection);
    });
}

// A step that takes either (a generic lambda) takes the value, so that a failure is handed on.
template <typename T, typename F>
constexpr bool takesValue = [] {
    if constexpr (std::is_void_v<T>)
        return std::is_invocable_v<F &>;
    else
        return std::is_invocable_v<F &, T>;
}();
template <typename T, typename F>
constexpr bool takesFuture = std::is_invocable_v<F &, QFuture<T>> && !takesValue<T, F>;

template <typename T, typename F>
struct NextResult {
    using type = std::invoke_result_t<F &, T>;
};
template <typename F>
struct NextResult<void, F> {
    using type = std::invoke_result_t<F &>;
};

template <typename T, typename F>
using ThenResult =
    typename std::conditional_t<takesFuture<T, F>, std::invoke_result<F &, QFuture<T>>, NextResult<T, F>>::type;

} // namespace continuation_internal

// Runs `next` on the main thread once `future` is done, unless `context` is gone by then.
// `next` takes the finished future, its value, or nothing; the last two are skipped when the
// future failed. A future cancelled without a failure (a promise dropped unfinished) runs no
// `next` at all, as with `then`; a future handed to `next` without its value fails with
// DroppedWork. A future finished on the main
// thread runs `next` at once, as `then` with a context does. Every call on one future, or on
// any copy of it, runs, in the order they were made: one made while earlier ones wait for their
// hop from the thread that finished the future runs in that hop, after them. One made from inside
// a running `next` on the same finished future runs at once, inside it: before the calls made
// after that `next` that haven't run yet. What `next` lets out is logged and ends only that call.
template <typename T, typename F>
void whenFinished(QObject *context, QFuture<T> future, F next)
{
    using namespace continuation_internal;
    wait(std::move(future), std::make_unique<NextOnMainThread<T, F>>(context, std::move(next)));
}

// Calls `next` with the finished future on the thread that finishes it (at once when it is
// finished already), for steps that run anywhere; like whenFinished, every call is kept. A
// future without its value reaches `next` failed with DroppedWork; a cancelled one runs nothing.
template <typename T, typename F>
void afterFinished(QFuture<T> future, F next)
{
    using namespace continuation_internal;
    wait(std::move(future), std::make_unique<NextHere<T, F>>(std::move(next)));
}

// `future.then(QtFuture::Launch::Sync, next)`, run once whatever the timing (see setOnce):
// `next` runs on the thread that finishes the future, at once when it is finished already, and
// takes the finished future, its value, or nothing. The returned future ends with what `next`
// returns or throws. A failed future skips a `next` that takes its value and hands the failure
// on; one cancelled without a failure ends the returned one cancelled, running nothing.
template <typename T, typename F>
QFuture<continuation_internal::ThenResult<T, F>> then(QFuture<T> future, F next)
{
    using namespace continuation_internal;
    using R = ThenResult<T, F>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    auto step = std::make_shared<F>(std::move(next));
    setOnce(future, [promise, step](const QFutureInterfaceBase &state) {
        if (cancelledWithoutFailure(state)) {
            promise->future().cancel();
            promise->finish();
            return;
        }
        QFuture<T> finished = QFutureInterface<T>(state).future();
        try {
            auto call = [&]() -> R {
                if constexpr (takesFuture<T, F>) {
                    return std::invoke(*step, finished);
                } else if constexpr (std::is_void_v<T>) {
                    finished.waitForFinished(); // rethrows
                    return std::invoke(*step);
                } else {
                    return std::invoke(*step, resultOf(finished));
                }
            };
            if constexpr (std::is_void_v<R>)
                call();
            else
                promise->addResult(call());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

// A future of the caller's own that ends as `shared` does, with its value or its failure, or
// cancelled: for a future that several callers may each continue.
template <typename T>
QFuture<T> ownFuture(QFuture<T> shared)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> own = promise->future();
    afterFinished(std::move(shared), [promise](QFuture<T> finished) {
        try {
            if constexpr (std::is_void_v<T>)
                finished.waitForFinished();
            else
                promise->addResult(finished.result());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return own;
}

// `whenFinished` with a future of its own, for callers that wait: `onValue` gets the value, or
// `onFailure` runs when the future failed or came without its value; the returned future
// finishes after either, and is cancelled when the owner went first or the future was
// cancelled without a failure.
template <typename T, typename V, typename E>
QFuture<void> whenDone(QObject *context, QFuture<T> future, V onValue, E onFailure)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    whenFinished(context, std::move(future),
                 [promise, onValue = std::move(onValue), onFailure = std::move(onFailure)](QFuture<T> finished) mutable {
                     // A failed future is a cancelled one that holds its exception.
                     if (finished.isCanceled()) {
                         onFailure();
                     } else if constexpr (std::is_void_v<T>) {
                         onValue();
                     } else {
                         onValue(finished.result());
                     }
                     promise->finish();
                 });
    return done;
}

} // namespace tovra
