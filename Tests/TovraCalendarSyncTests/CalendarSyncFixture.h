// A calendar sync service over a fresh library, with a clock and timers the test moves, a
// scripted adapter and tokens in memory.
#pragma once

#include "../Support/EventWait.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/StoreWriter.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tovra::test {

// Spins the event loop until the future is done (10 s at most).
template <typename T>
QFuture<T> settle(QFuture<T> future, std::source_location where = std::source_location::current())
{
    // A failure stays inside the returned future. A test that cares about it must call
    // waitForFinished() on the result, which rethrows.
    tovra::test::awaitFinished(future, 10000, where);
    return future;
}

template <typename T>
T result(QFuture<T> future, std::source_location where = std::source_location::current())
{
    settle(future, where);
    return resultOf(future);
}

// Each method takes the lock, so calls from the service's queue and from the test's thread may
// overlap.
class MemoryVault final : public TokenVault {
public:
    std::optional<OAuthTokens> tokens(const QString &id) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(id);
        return it == m_items.end() ? std::nullopt : std::optional<OAuthTokens>(it->second);
    }
    void store(const OAuthTokens &tokens, const QString &id) override
    {
        std::lock_guard lock(m_mutex);
        // A refused write is silent, so a caller notices only by reading the tokens back.
        // replace() ignores this flag.
        if (!refuseWrites)
            m_items[id] = tokens;
    }
    // Updates tokens only where some are already held, so a late renewal can't bring back a
    // removed connection.
    bool replace(const OAuthTokens &tokens, const QString &id) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_items.count(id))
            return false;
        m_items[id] = tokens;
        return true;
    }
    void remove(const QString &id) override
    {
        std::lock_guard lock(m_mutex);
        m_items.erase(id);
    }
    QStringList connectionIDs() override
    {
        std::lock_guard lock(m_mutex);
        QStringList ids;
        for (const auto &[id, t] : m_items)
            ids << id;
        return ids;
    }
    bool refuseWrites = false;

private:
    std::mutex m_mutex;
    std::map<QString, OAuthTokens> m_items;
};

// Timers that fire when the test moves the clock past them.
struct FakeTime {
    struct Timer;
    Instant now{1714564800}; // 2024-05-01T12:00:00Z, a Wednesday
    // Not owned. Each timer adds itself when built and erases itself when destroyed, so this
    // object must outlive its timers.
    std::vector<Timer *> timers;

    struct Timer final : CalendarTimer {
        FakeTime *time;
        std::optional<Instant> due;
        std::function<void()> fire;
        explicit Timer(FakeTime *t) : time(t) { time->timers.push_back(this); }
        ~Timer() override { std::erase(time->timers, this); }
        void start(std::chrono::milliseconds delay, std::function<void()> f) override
        {
            // Starting again overwrites the due time and the callback, which is what a debounce
            // relies on. A delay of 3000 ms comes due 3.0 s after the fake now.
            due = time->now.adding(double(delay.count()) / 1000.0);
            fire = std::move(f);
        }
        // The callback stays, but without a due time advance() passes the timer over.
        void cancel() override { due.reset(); }
        bool isActive() const override { return due.has_value(); }
    };

    CalendarTimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(this); };
    }
    // Moves the clock, firing every timer that comes due on the way, in order.
    void advance(double seconds)
    {
        const Instant end = now.adding(seconds);
        // The list is searched afresh each round because a callback may start, cancel, create or
        // destroy timers. With equal due times the timer registered first wins, as the comparison
        // is strict.
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : timers)
                if (t->due && *t->due <= end && (!next || *t->due < *next->due))
                    next = t;
            if (!next)
                break;
            // The callback sees the moment it was due, not the end of the jump, so a timer that
            // rearms itself for 900 s fires three times in advance(2700).
            now = *next->due;
            // Cleared before the call: done afterwards, it would wipe out the due time of a
            // callback that rearms its own timer.
            next->due.reset();
            // A copy, since the callback may call start() on this timer and replace the function
            // while it runs.
            auto fire = next->fire;
            fire();
        }
        now = end;
    }
    int active() const
    {
        int n = 0;
        for (Timer *t : timers)
            n += t->isActive();
        return n;
    }
};

// Answers from a script; records every call. Called on the service's queue.
class ScriptedAdapter final : public CalendarAdapter {
public:
    struct Call {
        QString calendarID;
        DateInterval window;
        std::optional<QString> cursor;
        std::optional<QString> page;
    };
    using Events = std::function<EventPage(const Call &)>;

    // The script fields have no lock, unlike the recorded calls, so change them only while no
    // refresh is running.
    CalendarProviderKind kind = CalendarProviderKind::google;
    bool cursors = true;
    std::vector<CalendarInfo> list;
    std::function<void()> beforeCalendars;
    std::exception_ptr calendarsError;
    // By default a calendar has one empty page, with neither a following page nor a cursor.
    Events answer = [](const Call &) { return EventPage(); };

    CalendarProviderKind provider() const override { return kind; }
    bool supportsCursors() const override { return cursors; }
    std::vector<CalendarInfo> calendars() override
    {
        // The hook runs before the scripted error is thrown, so it also counts or holds refreshes
        // that are about to fail.
        if (beforeCalendars)
            beforeCalendars();
        if (calendarsError)
            std::rethrow_exception(calendarsError);
        return list;
    }
    EventPage events(const QString &calendarID, const DateInterval &window, const std::optional<QString> &cursor,
                     const std::optional<QString> &page) override
    {
        Call call{calendarID, window, cursor, page};
        {
            // Recorded before answering, so a call whose answer throws still counts. The lock is
            // gone by then, so an answer may block without blocking calls().
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        return answer(call);
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Tests change the clock, the adapter and the flags directly. The seams read them through this
// object at the time of use, so a change takes effect without rebuilding the service.
class CalendarSyncFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")), [this] { return time.now; });
        CalendarSync::Seams seams;
        seams.clock = [this] { return time.now; };
        seams.zone = [] { return QTimeZone::utc(); };
        seams.timers = time.factory();
        // A null adapter stands for a provider that isn't set up.
        seams.adapterOverride = [this](const CalendarConnection &) -> std::shared_ptr<CalendarAdapter> {
            return adapterMissing ? nullptr : adapter;
        };
        sync = std::make_unique<CalendarSync>(*store, transport, vault, std::move(seams));
    }

    CalendarConnection addConnection(const QString &account = QStringLiteral("alpha"),
                                     CalendarProviderKind provider = CalendarProviderKind::google)
    {
        CalendarConnection c{CalendarSync::connectionID(provider, account), provider, account,
                             ConnectionStatus::connected, std::nullopt, std::nullopt};
        // Written straight to the store, without a sign-in or tokens. load(false) then brings the
        // row into the service's lists without arming the refresh timer.
        settle(store->calendar().saveCalendarConnection(c));
        settle(sync->load(false));
        return c;
    }
    CalendarConnection stored(const QString &id)
    {
        // Looks in the service's own list, so a row changed only in the store shows up after a
        // reload.
        for (const CalendarConnection &c : sync->connections())
            if (c.id == id)
                return c;
        ADD_FAILURE() << "no connection " << id.toStdString();
        return {};
    }
    // The id doubles as the title. The end day is exclusive, so an event on May 1 runs to May 2.
    static CalendarEvent allDayEvent(const QString &connectionID, const QString &calendarID, const QString &id,
                                     LocalDate day)
    {
        return CalendarEvent(connectionID, calendarID, id, std::nullopt, std::nullopt, id,
                             EventTime::allDay(day, day.addingDays(1)), EventStatus::confirmed, std::nullopt,
                             std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, Instant(0), std::nullopt);
    }

    // The order matters: members are destroyed from the last to the first, so the service goes
    // before the store, transport, vault and clock it uses.
    QTemporaryDir dir;
    FakeTime time;
    MemoryVault vault;
    CurlTransport transport;
    std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
    bool adapterMissing = false;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<CalendarSync> sync;
};

} // namespace tovra::test
