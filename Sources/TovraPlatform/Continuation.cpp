#include "TovraPlatform/Continuation.h"

#include <QtCore/QThread>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>

namespace tovra::continuation_internal {

namespace {

struct List {
    std::uint64_t number = 0;
    bool finished = false; // the future finished; its waiters for the main thread wait for their hop
    std::vector<std::unique_ptr<Waiter>> waiters;
};

struct Registry {
    std::mutex mutex;
    std::map<const void *, List> lists; // by the future's state, until its waiters have run
    std::uint64_t numbers = 0;
};

// Made once and never destroyed. At exit it may still hold the waiters of futures that never
// finished; destroying them runs what they hold (a promise dropped unfinished cancels its future,
// whose continuation comes back here to drop its own list), into a map half torn down, after the
// application object and much else have gone. Emptying it first would still run that code at
// exit. Left alone, those waiters end with the process, having run nothing.
Registry &registry()
{
    static Registry *const one = new Registry;
    return *one;
}

bool onMainThread(QCoreApplication *app)
{
    return app && QThread::currentThread() == app->thread();
}

void runAll(const std::vector<std::unique_ptr<Waiter>> &waiters, const QFutureInterfaceBase &finished)
{
    for (const auto &w : waiters)
        Waiters::runOne(*w, finished);
}

} // namespace

std::uint64_t Waiters::add(const void *state, std::unique_ptr<Waiter> &waiter)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto [it, fresh] = r.lists.try_emplace(state);
    if (!fresh) {
        // A list whose future finished holds only waiters for the main thread, waiting for their hop.
        if (!it->second.finished || waiter->onMainThread())
            it->second.waiters.push_back(std::move(waiter));
        return 0;
    }
    it->second.waiters.push_back(std::move(waiter));
    it->second.number = ++r.numbers;
    return it->second.number;
}

QCoreApplication *Waiters::runFinished(const void *state, std::uint64_t list, const QFutureInterfaceBase &finished)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool main = onMainThread(app);
    std::vector<std::unique_ptr<Waiter>> here;
    std::vector<std::unique_ptr<Waiter>> dropped; // for a main thread there is no longer
    bool hop = false;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.lists.find(state);
        if (it == r.lists.end() || it->second.number != list)
            return nullptr;
        std::vector<std::unique_ptr<Waiter>> &waiters = it->second.waiters;
        if (main) {
            here = std::move(waiters);
        } else {
            std::vector<std::unique_ptr<Waiter>> later;
            for (auto &w : waiters) {
                if (!w->onMainThread())
                    here.push_back(std::move(w));
                else if (app)
                    later.push_back(std::move(w));
                else
                    dropped.push_back(std::move(w));
            }
            waiters = std::move(later); // in their order, for the hop
            hop = !waiters.empty();
        }
        if (hop)
            it->second.finished = true;
        else
            r.lists.erase(it);
    }
    // Run and released outside the lock: a waiter may make whenFinished calls of its own.
    runAll(here, finished);
    return hop ? app : nullptr;
}

void Waiters::runHop(const void *state, std::uint64_t list, const QFutureInterfaceBase &finished)
{
    std::vector<std::unique_ptr<Waiter>> waiters;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.lists.find(state);
        if (it == r.lists.end() || it->second.number != list)
            return;
        waiters = std::move(it->second.waiters);
        r.lists.erase(it);
    }
    runAll(waiters, finished);
}

void Waiters::runOne(Waiter &waiter, const QFutureInterfaceBase &finished)
{
    // As a `then` of its own would, one waiter's failure stops only itself: let out, it would
    // end the application from the event loop.
    try {
        waiter.run(finished);
    } catch (...) {
        qWarning("a continuation failed");
    }
}

void Waiters::drop(const void *state, std::uint64_t list)
{
    std::vector<std::unique_ptr<Waiter>> waiters;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.lists.find(state);
        if (it == r.lists.end() || it->second.number != list)
            return;
        waiters = std::move(it->second.waiters);
        r.lists.erase(it);
    }
    // Released here, outside the lock: a waiter's captures may make whenFinished calls of their own.
}

} // namespace tovra::continuation_internal
