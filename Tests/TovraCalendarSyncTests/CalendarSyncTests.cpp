// The calendar sync service with a scripted adapter, a clock and timers the tests move.
#include "../Support/EventWait.h"
#include "CalendarSyncFixture.h"

#include "SyncTestSupport/LoopbackHttpServer.h"

#include "TovraPlatform/SignalHub.h"

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <future>
#include <thread>

using namespace tovra;
using namespace tovra::test;

namespace {

// The day on which the fake clock starts, so events on it fall inside the window a refresh
// fetches.
const LocalDate may1 = *LocalDate::parse(u"2024-05-01");

std::exception_ptr transientError() { return std::make_exception_ptr(CalendarSyncError::transient("server 500")); }

} // namespace

TEST_F(CalendarSyncFixture, LoadingStartsOnlyWhatItIsAskedFor)
{
    QSignalSpy versions(sync.get(), &CalendarSync::versionChanged);
    // load(false) reads the lists and counts as a new version, but leaves the timer alone.
    settle(sync->load(false));
    EXPECT_EQ(sync->version(), 1);
    EXPECT_EQ(versions.count(), 1);
    EXPECT_EQ(time.active(), 0);

    // No connections: the timer runs, nothing is refreshed.
    settle(sync->load(true));
    EXPECT_EQ(time.active(), 1);
    EXPECT_FALSE(sync->refreshing());

    // The same lists again notify nobody.
    QSignalSpy connections(sync.get(), &CalendarSync::connectionsChanged);
    settle(sync->reload());
    EXPECT_EQ(connections.count(), 0);

    // Stopping is final: neither refreshSoon() nor a later load(true) may start a refresh or arm
    // the timer again, though the load itself still finishes.
    sync->stop();
    EXPECT_EQ(time.active(), 0);
    sync->refreshSoon();
    EXPECT_FALSE(sync->refreshing());
    EXPECT_TRUE(sync->isStopped());
    settle(sync->load(true));
    EXPECT_EQ(time.active(), 0);

    // A local event has no connection behind it, so its calendar must be found even with empty
    // lists.
    CalendarEvent local = CalendarEvent::local("0190a6e6-6d5d-7000-8000-000000000001",
                                               LocalEventDraft{"x", EventTime::allDay(may1, may1.addingDays(1)), {}, {}},
                                               1, Instant(0), std::nullopt);
    EXPECT_EQ(sync->calendar(local), LocalCalendar::info());
}

TEST_F(CalendarSyncFixture, TheTimerRefreshesEveryFifteenMinutesForHours)
{
    addConnection();
    // Atomic because the hook counts on the service's queue while the test reads on the main
    // thread.
    std::atomic<int> refreshes = 0;
    adapter->beforeCalendars = [&] { ++refreshes; };
    // Each refresh runs on the service's queue: waits until the count is reached and it ended.
    const auto reach = [&](int count) {
        // Waiting for the end of the refresh as well as the count keeps the next clock step from
        // landing in the middle of one.
        tovra::test::awaitUntil([&] { return refreshes >= count && !sync->refreshing(); }, 10000);
    };
    // load(true) refreshes at once as well as arming the timer, hence the first count of 1 before
    // the clock has moved.
    settle(sync->load(true));
    reach(1);
    for (int quarter = 1; quarter <= 12; ++quarter) {
        // The interval is in seconds: 12 steps of 900 s make 10800 s, or 3 hours.
        time.advance(double(CalendarSync::refreshInterval.count()));
        reach(1 + quarter);
    }
    // The one at load, then one every 900 s for 3 hours; the next is armed.
    EXPECT_EQ(refreshes, 13);
    EXPECT_EQ(time.active(), 1);
}

// The user's own client registration comes from the keyring, which may be slow or locked: it is
// read on the service's queue, and the main thread never waits for it.
TEST_F(CalendarSyncFixture, TheClientRegistrationIsReadOffTheMainThread)
{
    const CalendarConnection c = addConnection();
    std::promise<void> release;
    // Shared, because the refresh and the connect each wait for the same release.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads = 0, onMain = 0;
    QThread *main = QThread::currentThread();
    // With the override gone, the refresh has to look up the client registration to get an
    // adapter, which is the read under test.
    sync->seams().adapterOverride = nullptr;
    sync->seams().oauthConfig = [&, released](CalendarProviderKind) -> std::optional<OAuthConfig> {
        ++reads;
        // A read on the main thread is only counted. Waiting there would hang the test, since this
        // same thread gives the release.
        if (QThread::currentThread() == main)
            ++onMain;
        else
            released.wait(); // a keyring that answers when the test lets it
        return std::nullopt;
    };
    QFuture<void> refreshing = sync->refreshAll(true);
    QFuture<void> connecting = sync->connect(CalendarProviderKind::google);
    // Gives queued main-thread work a chance to run; both operations must still be pending
    // afterwards, as the reads are held.
    QCoreApplication::processEvents();
    EXPECT_FALSE(refreshing.isFinished());
    EXPECT_FALSE(connecting.isFinished());
    release.set_value();
    settle(refreshing);
    settle(connecting);
    EXPECT_EQ(onMain, 0);
    // One read for the refresh and one for the connect.
    EXPECT_EQ(reads, 2);
    // Without a registration the refresh marks the connection for reconnecting and ends normally,
    // while the connect reports its failure through the future.
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::needsReconnect);
    EXPECT_THROW(connecting.waitForFinished(), CalendarSyncError);
}

TEST_F(CalendarSyncFixture, RefreshStoresShownCalendarsAndRecordsSuccess)
{
    const CalendarConnection c = addConnection();
    // The last argument says whether the calendar is shown. Both are stored, but events are
    // fetched for "work" alone.
    adapter->list = {CalendarInfo(c.id, "work", "Work", std::nullopt, true),
                     CalendarInfo(c.id, "hidden", "Hidden", std::nullopt, false)};
    adapter->answer = [&](const ScriptedAdapter::Call &call) {
        EventPage page;
        page.events.push_back(allDayEvent(c.id, call.calendarID, "e1", may1));
        page.nextCursor = QStringLiteral("v1");
        return page;
    };
    QSignalSpy changes(&SignalHub::shared(), &SignalHub::eventsDidChange);
    settle(sync->refreshAll(false));
    EXPECT_FALSE(sync->refreshing());
    ASSERT_EQ(adapter->calls().size(), 1u);
    EXPECT_EQ(adapter->calls()[0].calendarID, QStringLiteral("work"));
    const CalendarConnection after = stored(c.id);
    EXPECT_EQ(after.status, ConnectionStatus::connected);
    EXPECT_EQ(after.lastError, std::nullopt);
    // An exact comparison works because the fake clock stands still during the refresh.
    EXPECT_EQ(after.lastSuccess, time.now);
    EXPECT_EQ(sync->lastRefresh(), time.now);
    EXPECT_EQ(sync->calendars().size(), 2u);
    EXPECT_GE(changes.count(), 1);
    const auto day = result(sync->events(may1, QTimeZone::utc()));
    ASSERT_EQ(day.size(), 1u);
    // The key joins connection, calendar and event id with slashes, so equal event ids in two
    // calendars don't clash.
    EXPECT_EQ(day[0].key, c.id + QStringLiteral("/work/e1"));
}

TEST_F(CalendarSyncFixture, FailuresBackOffAndRateLimitsLeaveTheCount)
{
    const CalendarConnection c = addConnection();
    adapter->list = {CalendarInfo(c.id, "a", "A", std::nullopt, true)};
    adapter->answer = [](const ScriptedAdapter::Call &) -> EventPage { std::rethrow_exception(transientError()); };
    // The wait doubles from 60 s with each failure and stops at an hour: the seventh would be 60 ×
    // 64 = 3840 s and is cut to 3600.
    const std::vector<double> waits = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (double wait : waits) {
        // Forced, because the clock doesn't move here and the back-off from the round before would
        // otherwise hold this one back.
        settle(sync->refreshAll(true));
        EXPECT_EQ(sync->backoff(c.id), time.now.adding(wait));
        EXPECT_EQ(stored(c.id).status, ConnectionStatus::failing);
        EXPECT_EQ(stored(c.id).lastError, QStringLiteral("Couldn't refresh; showing saved events."));
    }
    EXPECT_EQ(sync->failures(c.id), 8);

    // Without force the back-off holds; once it is due the connection is refreshed again.
    adapter->clearCalls();
    settle(sync->refreshAll(false));
    EXPECT_TRUE(adapter->calls().empty());
    // Set to the exact due moment, which already counts as due.
    time.now = *sync->backoff(c.id);
    adapter->answer = [](const ScriptedAdapter::Call &) -> EventPage {
        throw CalendarSyncError::rateLimited(120);
    };
    settle(sync->refreshAll(false));
    EXPECT_EQ(adapter->calls().size(), 1u);
    // A rate limit isn't a failure: the count stays at 8, and the wait is the 120 s the service
    // asked for instead of the next step of 3600 s.
    EXPECT_EQ(sync->failures(c.id), 8);
    EXPECT_EQ(sync->backoff(c.id), time.now.adding(120));
    EXPECT_EQ(stored(c.id).lastError, QStringLiteral("The calendar service asked to slow down; retrying later."));

    // Refused while listing calendars, before any events are asked for: only a new sign-in helps,
    // so the status is needsReconnect rather than failing.
    adapter->calendarsError = std::make_exception_ptr(CalendarSyncError::of(CalendarSyncError::Kind::unauthorized));
    settle(sync->refreshAll(true));
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::needsReconnect);
    EXPECT_EQ(stored(c.id).lastError, QStringLiteral("Sign in again to keep this calendar up to date."));

    adapter->calendarsError = nullptr;
    adapter->answer = [](const ScriptedAdapter::Call &) { return EventPage(); };
    // One full success clears the count and the back-off, so the next failure would start at 60 s
    // again.
    settle(sync->refreshAll(true));
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::connected);
    EXPECT_EQ(sync->failures(c.id), 0);
    EXPECT_EQ(sync->backoff(c.id), std::nullopt);
}

TEST_F(CalendarSyncFixture, SomeCalendarsFailingKeepsTheOthers)
{
    const CalendarConnection c = addConnection();
    for (const char *id : {"a", "b", "c"})
        adapter->list.push_back(CalendarInfo(c.id, id, id, std::nullopt, true));
    adapter->answer = [&](const ScriptedAdapter::Call &call) {
        // "a" and "b" fail while "c" answers, which gives the "2 of 3" in the message.
        if (call.calendarID != QLatin1String("c"))
            std::rethrow_exception(transientError());
        EventPage page;
        page.events.push_back(allDayEvent(c.id, "c", "kept", may1));
        return page;
    };
    settle(sync->refresh(c));
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::failing);
    EXPECT_EQ(stored(c.id).lastError, QStringLiteral("Couldn't refresh 2 of 3 calendars; showing saved events for those."));
    // A partial failure sets no back-off, so the calendar that still works isn't held up by the
    // others.
    EXPECT_EQ(sync->backoff(c.id), std::nullopt);
    EXPECT_EQ(result(sync->events(may1, QTimeZone::utc())).size(), 1u);

    // No adapter: the user must set the provider up; nothing is reloaded.
    adapterMissing = true;
    const int version = sync->version();
    settle(sync->refresh(c));
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::needsReconnect);
    EXPECT_EQ(stored(c.id).lastError, QStringLiteral("Set up Google Calendar in Settings → Calendar."));
    // Only the status is written. An unchanged version shows that the lists weren't loaded again.
    EXPECT_EQ(sync->version(), version);
}

TEST_F(CalendarSyncFixture, CursorsServeAWeekAndAnExpiredOneFetchesEverything)
{
    const CalendarConnection c = addConnection();
    adapter->list = {CalendarInfo(c.id, "a", "A", std::nullopt, true)};
    int issued = 0;
    bool expired = false;
    adapter->answer = [&](const ScriptedAdapter::Call &call) {
        // Only calls that carry a cursor fail, so the retry without one succeeds. The throw comes
        // before the counter moves, so the failed call uses up no number.
        if (call.cursor && expired)
            throw CalendarSyncError::of(CalendarSyncError::Kind::resyncRequired);
        EventPage page;
        page.nextCursor = QStringLiteral("v%1").arg(++issued);
        return page;
    };
    // Clearing first means the returned calls belong to this one refresh.
    auto fetch = [&] {
        adapter->clearCalls();
        settle(sync->refresh(c));
        return adapter->calls();
    };
    EXPECT_EQ(fetch()[0].cursor, std::nullopt);
    // Day 6 after the complete fetch: still within a week, so the stored v1 is used and v2
    // replaces it.
    time.now = time.now.adding(6 * 86400.0);
    EXPECT_EQ(fetch()[0].cursor, QStringLiteral("v1"));
    // Day 8. The week runs from the last complete fetch and not from the last use of a cursor two
    // days ago, so v2 is dropped and a complete fetch gives v3.
    time.now = time.now.adding(2 * 86400.0);
    const auto complete = fetch();
    EXPECT_EQ(complete[0].cursor, std::nullopt);
    EXPECT_EQ(complete[0].window, CalendarWindow::around(time.now, QTimeZone::utc()));

    expired = true;
    const auto again = fetch();
    // The first call sends v3 and is told to start over; the second sends no cursor, within the
    // same refresh, and gets v4.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].cursor, QStringLiteral("v3"));
    EXPECT_EQ(again[1].cursor, std::nullopt);
    // An expired cursor is part of normal service, so it must not leave the connection failing.
    EXPECT_EQ(stored(c.id).status, ConnectionStatus::connected);
    EXPECT_EQ(result(store->calendar().calendarCursor(c.id, "a")), QStringLiteral("v4"));
}

TEST_F(CalendarSyncFixture, PagesAreLimitedTo200)
{
    const CalendarConnection c = addConnection();
    adapter->list = {CalendarInfo(c.id, "a", "A", std::nullopt, true)};
    for (int pages : {200, 201}) {
        adapter->answer = [pages](const ScriptedAdapter::Call &call) {
            EventPage page;
            // A missing page token means page 1. Each page but the last names the next, so the
            // service makes exactly as many calls as there are pages.
            const int n = call.page ? call.page->toInt() : 1;
            if (n < pages)
                page.nextPage = QString::number(n + 1);
            return page;
        };
        settle(sync->refresh(c));
        // With 200 pages the last one names no successor and the refresh succeeds. With 201, page
        // 200 still points further and the refresh fails instead of going on.
        EXPECT_EQ(stored(c.id).status, pages == 200 ? ConnectionStatus::connected : ConnectionStatus::failing) << pages;
    }
}

TEST_F(CalendarSyncFixture, AnOvertakenRefreshStoresNothing)
{
    const CalendarConnection c = addConnection();
    adapter->list = {CalendarInfo(c.id, "a", "A", std::nullopt, true)};
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    adapter->beforeCalendars = [&] {
        // Holds the refresh on the service's queue inside calendars(), after it has started and
        // before it has anything to store.
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    adapter->answer = [&](const ScriptedAdapter::Call &) {
        EventPage page;
        page.events.push_back(allDayEvent(c.id, "a", "e", may1));
        return page;
    };
    QFuture<void> first = sync->refresh(c);
    {
        std::unique_lock lock(m);
        // Blocking the main thread is fine here, since the hook that answers runs on another one.
        cv.wait(lock, [&] { return entered; });
    }
    // Asked for while the refresh is held, so the refresh comes back to a connection that is
    // already being removed.
    QFuture<void> gone = sync->disconnect(c, true);
    {
        // Set under the lock, so the waiting hook can't check the flag and then miss the wake-up.
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    settle(first);
    settle(gone);
    // The refresh gives up as soon as the calendar list returns: it asks for no events, and the
    // list it did receive isn't stored either.
    EXPECT_TRUE(adapter->calls().empty());
    EXPECT_TRUE(result(store->calendar().calendars(c.id)).empty());
    EXPECT_TRUE(result(store->calendar().calendarConnections()).empty());
    EXPECT_TRUE(sync->connections().empty());
}

TEST_F(CalendarSyncFixture, EnsureRangeFetchesTheWeekOnceAnHour)
{
    const CalendarConnection c = addConnection();
    adapter->list = {CalendarInfo(c.id, "a", "A", std::nullopt, true)};
    // Stored by hand, because ensureRange() is called without a refresh before it that would have
    // listed the calendars.
    settle(store->calendar().replaceCalendars(adapter->list, c.id));
    // 200 % 7 is 4, so this is 196 + 4 = 200 days on. 196 days are whole weeks and give a
    // Wednesday again, and 4 more give Sunday, 2024-11-17.
    const LocalDate sunday = may1.addingDays(200 - 200 % 7 + 4); // a Sunday well past the window
    ASSERT_EQ(sunday.weekday(), Weekday::sunday);
    settle(sync->ensureRange(sunday, QTimeZone::utc()));
    ASSERT_EQ(adapter->calls().size(), 1u);
    // The whole week from Monday to Monday: a Sunday belongs to the week that began six days
    // before, so this runs from November 11 to November 18, end excluded.
    EXPECT_EQ(adapter->calls()[0].window, (DateInterval{sunday.addingDays(-6).instant(0, 0, QTimeZone::utc()),
                                                         sunday.addingDays(1).instant(0, 0, QTimeZone::utc())}));
    // Thursday of the same week, so the fetch just made covers it.
    settle(sync->ensureRange(sunday.addingDays(-3), QTimeZone::utc()));
    EXPECT_EQ(adapter->calls().size(), 1u);
    // Exactly an hour later already counts as old enough to fetch again.
    time.now = time.now.adding(3600);
    settle(sync->ensureRange(sunday, QTimeZone::utc()));
    EXPECT_EQ(adapter->calls().size(), 2u);

    // Inside the window, up to its very end, nothing is fetched; nor for a failing connection.
    const DateInterval window = CalendarWindow::around(time.now, QTimeZone::utc());
    settle(sync->ensureRange(LocalDate::in(window.end, QTimeZone::utc()), QTimeZone::utc()));
    settle(store->calendar().updateCalendarConnectionStatus(
        CalendarConnection{c.id, c.provider, c.account, ConnectionStatus::failing, std::nullopt, QStringLiteral("x")}));
    // The status went straight to the store; without the reload the service would still take the
    // connection for a working one.
    settle(sync->reload());
    // Two hours on, the week would be due again, so only the failing status can explain why
    // nothing is fetched.
    time.now = time.now.adding(7200);
    settle(sync->ensureRange(sunday, QTimeZone::utc()));
    EXPECT_EQ(adapter->calls().size(), 2u);
}

TEST_F(CalendarSyncFixture, DesktopChangesAreDebounced)
{
    std::function<void()> changed;
    // Keeps the callback the service hands over, so that calling it plays the part of a change on
    // the desktop.
    sync->seams().watchDesktop = [&](std::function<void()> f) { changed = std::move(f); };
    const CalendarConnection c = addConnection(QStringLiteral("This Computer"), CalendarProviderKind::eventKit);
    adapter->kind = CalendarProviderKind::eventKit;
    adapter->cursors = false;
    settle(sync->load(true));
    // The first refresh load() started is over before counting.
    tovra::test::awaitUntil([&] { return !sync->refreshing(); }, 5000);
    ASSERT_TRUE(changed);
    int refreshes = 0;
    // Set only now, so the refresh started by load() isn't counted.
    adapter->beforeCalendars = [&] { ++refreshes; };
    // The wait is 3 s from the last change. This one would be due at 3 s, but the change at 1 s
    // moves it to 4 s, so nothing has run at 3.9 s and one refresh runs at 4.0 s.
    changed();
    time.advance(1);
    changed();
    time.advance(2.9);
    EXPECT_EQ(refreshes, 0);
    time.advance(0.1);
    tovra::test::awaitUntil([&] { return refreshes != 0; }, 5000);
    settle(sync->reload());
    EXPECT_EQ(refreshes, 1);
}

TEST(CalendarSyncIDs, ConnectionIDs)
{
    // A fixed value pins the derivation. Tokens and stored rows are filed under this ID, so a
    // changed result would cut existing connections off from both.
    EXPECT_EQ(CalendarSync::connectionID(CalendarProviderKind::eventKit, "This Mac"),
              QStringLiteral("e07357e7-145e-53e2-b38a-eb325bc04fea"));
    // Case doesn't matter in the account name, so signing in with another spelling finds the same
    // connection.
    EXPECT_EQ(CalendarSync::connectionID(CalendarProviderKind::google, "abc"),
              CalendarSync::connectionID(CalendarProviderKind::google, "ABC"));
    const QString microsoft = CalendarSync::connectionID(CalendarProviderKind::microsoft, "abc");
    EXPECT_NE(microsoft, CalendarSync::connectionID(CalendarProviderKind::google, "abc"));
    // The text form of a UUID with hyphens. Position 14 is the version digit, 5 for one made from
    // a hashed name, and position 19 holds the variant, which leaves only 8, 9, a or b.
    EXPECT_EQ(microsoft.size(), 36);
    EXPECT_EQ(microsoft[14], QLatin1Char('5'));
    EXPECT_TRUE(QStringLiteral("89ab").contains(microsoft[19]));
}

TEST(CalendarSyncIDs, RevisionNumbers)
{
    EXPECT_EQ(CalendarSync::revisionNumber(QStringLiteral("7")), 7);
    EXPECT_EQ(CalendarSync::revisionNumber(QStringLiteral("-3")), -3);
    // The whole text must be a number: a lone sign and a leading space are refused, and twenty
    // nines don't fit in 64 bits, so they give nothing rather than a wrapped value.
    for (const char *bad : {"abc", "", "+", " 7", "99999999999999999999"})
        EXPECT_EQ(CalendarSync::revisionNumber(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(CalendarSync::revisionNumber(std::nullopt), std::nullopt);
}

TEST(CalendarSyncTexts, Messages)
{
    // Taken as auto so that the exception keeps its own type; through a base class it would be
    // sliced and the message could not tell the kinds apart.
    auto text = [](auto error, CalendarProviderKind p) { return CalendarSync::message(std::make_exception_ptr(error), p); };
    using K = CalendarProviderKind;
    EXPECT_EQ(text(OAuthError(OAuthError::Kind::timedOut), K::microsoft),
              QStringLiteral("Couldn't connect to Microsoft Outlook. Check your connection and try again."));
    // The same error kind reads differently by provider: for the computer's own calendars it means
    // the data server can't be reached, for Google that access was refused.
    EXPECT_EQ(text(CalendarSyncError::of(CalendarSyncError::Kind::unauthorized), K::eventKit),
              QStringLiteral("TovraNotes can't reach this computer's calendars. They're read from Evolution Data "
                             "Server, which isn't running."));
    EXPECT_EQ(text(CalendarSyncError::of(CalendarSyncError::Kind::unauthorized), K::google),
              QStringLiteral("Google Calendar refused access."));
    // The account carried by the error ends up in the text.
    EXPECT_EQ(text(OAuthError(OAuthError::Kind::wrongAccount, "beta"), K::google),
              QStringLiteral("You signed in as beta. To add that account, use Connect; to reconnect this one, sign in "
                             "with it."));
    EXPECT_EQ(text(OAuthError::denied("access_denied"), K::microsoft),
              QStringLiteral("Microsoft Outlook didn't allow access. For a work or school account, your organization "
                             "may have to approve TovraNotes first."));
    EXPECT_EQ(text(CalendarSyncError::of(CalendarSyncError::Kind::notConnected), K::google),
              QStringLiteral("Enter a client ID for Google Calendar first."));
    // An exception of an unknown type gets the same general text as a timeout, and its own "x"
    // isn't shown.
    EXPECT_EQ(text(std::runtime_error("x"), K::google),
              QStringLiteral("Couldn't connect to Google Calendar. Check your connection and try again."));
}

// ---- connecting

namespace {

// A null account or refresh token is left out of the result, as when a provider doesn't send one.
OAuthTokens tokens(const char *account, const char *refresh = "refresh-1")
{
    // 1e10 seconds after 1970 lies in the year 2286, so these tokens don't expire during a test.
    OAuthTokens t{QStringLiteral("access-1"), refresh ? std::optional<QString>(refresh) : std::nullopt,
                  Instant(1e10), account ? std::optional<QString>(account) : std::nullopt};
    return t;
}

} // namespace

class CalendarConnecting : public CalendarSyncFixture {
protected:
    void SetUp() override
    {
        // The base class must run first, because it creates the service whose seams are changed
        // here.
        CalendarSyncFixture::SetUp();
        // Sends the service's requests to the server below, so the tests stay off the network.
        sync->seams().hosts = CalendarHosts::at(server.url(""));
        sync->seams().oauthConfig = [this](CalendarProviderKind kind) -> std::optional<OAuthConfig> {
            return kind == CalendarProviderKind::google ? OAuthPresets::google("id", std::nullopt, sync->seams().hosts)
                                                        : OAuthPresets::microsoft("id", sync->seams().hosts);
        };
        // Signs in at once with whatever nextSignIn holds at that moment, so a test can change the
        // account between two calls.
        sync->seams().signIn = [this](const OAuthConfig &) { return QtFuture::makeReadyFuture(nextSignIn); };
    }
    OAuthTokens nextSignIn = tokens("alpha");
    LoopbackHttpServer server{[](const LoopbackHttpServer::Request &r) {
        // No mail and a blank name: Graph answers, but gives nothing usable as an account name.
        if (r.path() == "/v1.0/me")
            return LoopbackHttpServer::Reply::json(200, R"({"mail":null,"userPrincipalName":" "})");
        // Google refuses to revoke a token that is no longer valid, and a busy server says so too.
        if (r.path() == "/revoke" && r.body == "token=stale")
            return LoopbackHttpServer::Reply::json(400, R"({"error":"invalid_token"})");
        if (r.path() == "/revoke" && r.body == "token=busy")
            return LoopbackHttpServer::Reply::json(503, "{}");
        // Other requests succeed with an empty object, including a revocation of a token that is
        // still good.
        return LoopbackHttpServer::Reply::json(200, "{}");
    }};
};

TEST_F(CalendarConnecting, ConnectingTwiceKeepsOneConnection)
{
    settle(sync->connect(CalendarProviderKind::google));
    const QString id = CalendarSync::connectionID(CalendarProviderKind::google, "alpha");
    ASSERT_EQ(sync->connections().size(), 1u);
    // Gives the second sign-in an existing row that is failing, rather than a fresh one.
    settle(store->calendar().updateCalendarConnectionStatus(
        CalendarConnection{id, CalendarProviderKind::google, "alpha", ConnectionStatus::failing, std::nullopt, QStringLiteral("x")}));
    // Differs only in case, so it leads to the same connection ID: the row is reused and keeps the
    // first spelling, "alpha".
    nextSignIn = tokens("ALPHA");
    adapterMissing = true; // the refresh after connecting has nothing to fetch with
    settle(sync->connect(CalendarProviderKind::google));
    const auto rows = result(store->calendar().calendarConnections());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].account, QStringLiteral("alpha"));
    EXPECT_EQ(vault.connectionIDs(), QStringList{id});

    // A Microsoft sign-in without an account name asks Graph, then falls back to the title.
    nextSignIn = tokens(nullptr);
    settle(sync->connect(CalendarProviderKind::microsoft));
    EXPECT_EQ(sync->connections().size(), 2u);
    EXPECT_TRUE(std::any_of(sync->connections().begin(), sync->connections().end(),
                            [](const CalendarConnection &c) { return c.account == QLatin1String("Microsoft Outlook"); }));

    // Tokens that can't be read back leave no connection.
    vault.refuseWrites = true;
    nextSignIn = tokens("gamma");
    // The future is kept, because settle() only waits; the next line brings the error out.
    auto refused = settle(sync->connect(CalendarProviderKind::google));
    EXPECT_THROW(refused.waitForFinished(), CalendarSyncError);
    // Still the Google and the Microsoft connection; "gamma" left no row behind.
    EXPECT_EQ(result(store->calendar().calendarConnections()).size(), 2u);

    // This computer's calendars without access.
    EXPECT_THROW(settle(sync->connect(CalendarProviderKind::eventKit)).waitForFinished(), CalendarSyncError);
}

TEST_F(CalendarConnecting, ReconnectChecksTheAccount)
{
    adapterMissing = true;
    settle(sync->connect(CalendarProviderKind::google));
    const CalendarConnection c = sync->connections().at(0);
    nextSignIn = tokens("ALPHA", "refresh-2");
    // waitForFinished() rethrows, so a refused reconnect fails the test here instead of going
    // unnoticed.
    settle(sync->reconnect(c)).waitForFinished();
    EXPECT_EQ(vault.tokens(c.id)->refreshToken, QStringLiteral("refresh-2"));
    // Another account must not take over this connection: the error names it, and the vault keeps
    // refresh-2.
    nextSignIn = tokens("beta", "refresh-3");
    try {
        settle(sync->reconnect(c)).waitForFinished();
        ADD_FAILURE() << "no error";
    } catch (const OAuthError &e) {
        EXPECT_EQ(e, OAuthError(OAuthError::Kind::wrongAccount, "beta"));
    }
    EXPECT_EQ(vault.tokens(c.id)->refreshToken, QStringLiteral("refresh-2"));
    // With no account name there is nothing to compare, so the sign-in is accepted and its tokens
    // are stored.
    nextSignIn = tokens(nullptr, "refresh-4");
    settle(sync->reconnect(c)).waitForFinished();
    EXPECT_EQ(vault.tokens(c.id)->refreshToken, QStringLiteral("refresh-4"));
}

TEST_F(CalendarConnecting, DisconnectRevokesGoogleTokensOnly)
{
    adapterMissing = true;
    // An empty "sent" means that no request is expected.
    struct Row {
        CalendarProviderKind provider;
        const char *refresh;
        std::optional<QByteArray> sent;
    };
    // The refresh token is sent when there is one, otherwise the access token. The "stale" and
    // "busy" rows get 400 and 503 and must still end disconnected. Microsoft gets no revoke
    // request.
    const std::vector<Row> rows = {
        {CalendarProviderKind::google, "refresh-1", QByteArray("token=refresh-1")},
        {CalendarProviderKind::google, nullptr, QByteArray("token=access-1")},
        {CalendarProviderKind::google, "stale", QByteArray("token=stale")},
        {CalendarProviderKind::google, "busy", QByteArray("token=busy")},
        {CalendarProviderKind::microsoft, "refresh-1", std::nullopt},
    };
    for (const Row &row : rows) {
        nextSignIn = tokens("alpha", row.refresh);
        settle(sync->connect(row.provider));
        // The server keeps the requests of earlier rows, so each row is judged by the increase.
        const int before = server.requestCount();
        // Each row leaves nothing behind, so the connection at 0 is the one just made.
        settle(sync->disconnect(sync->connections().at(0), false));
        EXPECT_TRUE(sync->connections().empty()) << (row.refresh ? row.refresh : "no refresh token");
        EXPECT_TRUE(vault.connectionIDs().isEmpty()) << (row.refresh ? row.refresh : "no refresh token");
        EXPECT_TRUE(result(store->calendar().calendarConnections()).empty())
            << (row.refresh ? row.refresh : "no refresh token");
        const auto requests = server.requests();
        if (row.sent) {
            ASSERT_EQ(server.requestCount(), before + 1);
            EXPECT_EQ(requests.back().path(), QByteArray("/revoke"));
            EXPECT_EQ(requests.back().body, *row.sent);
        } else {
            EXPECT_EQ(server.requestCount(), before);
        }
    }
}

TEST_F(CalendarSyncFixture, OverlappingMeetingNotesGiveOneNote)
{
    const CalendarEvent e = allDayEvent("conn", "cal", "e1", may1);
    // The writer is held so that the two requests overlap.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the store's writing queue until the release, so the first note can't be finished
    // before the second request arrives.
    store->writerForTesting().queue().post([released] { released.wait(); });
    auto a = sync->createNote(e, std::nullopt);
    auto b = sync->createNote(e, std::nullopt);
    // One and not two: the second request joined the creation already under way for the same
    // event.
    EXPECT_EQ(sync->pendingCreations(), 1);
    // Must come before the results are awaited, as neither note can be written while the queue is
    // held.
    release.set_value();
    const NoteSummary first = result(a), second = result(b);
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(sync->pendingCreations(), 0);
    // Only overlapping requests share a note. Once the first is done, asking again makes a new
    // one.
    const NoteSummary third = result(sync->createNote(e, std::nullopt));
    EXPECT_NE(third.id, first.id);
}

TEST_F(CalendarSyncFixture, EventCardsLoadOnceAndTellWhatIsStale)
{
    const CalendarConnection c = addConnection();
    const std::vector<CalendarInfo> calendars = {CalendarInfo(c.id, "shown", "Shown", QStringLiteral("#112233"), true),
                                                 CalendarInfo(c.id, "hidden", "Hidden", std::nullopt, false)};
    settle(store->calendar().replaceCalendars(calendars, c.id));
    std::map<QString, QString> linkOf; // calendar id -> link id
    for (const CalendarInfo &info : calendars) {
        CalendarEvent e = allDayEvent(c.id, info.calendarID, "e-" + info.calendarID, may1);
        // Cancelled, so that the exported text below has to end with " (canceled)".
        if (info.calendarID == QLatin1String("shown"))
            e.status = EventStatus::cancelled;
        CalendarReconcile::Result r;
        r.upserts.push_back(e);
        // Puts the event in the store as a refresh would, without going through the adapter.
        settle(store->calendar().applyCalendarRefresh(r, c.id, info.calendarID, std::nullopt, true, std::nullopt));
        // Creating the note also links it to the event. Cards are asked for by that link's id, not
        // by the event's.
        const NoteSummary note = result(sync->createNote(e, std::nullopt));
        linkOf[info.calendarID] = result(store->calendar().calendarLinks(note.id)).at(0).id;
    }
    settle(sync->reload());

    // Created after the setup, so that only the signals from here on are counted.
    QSignalSpy changes(&SignalHub::shared(), &SignalHub::eventsDidChange);
    const QString shown = linkOf["shown"], missing = QStringLiteral("0190a6e6-6d5d-7000-8000-00000000dead");
    // The first ask can't answer from memory: it starts the read and returns at once with a
    // placeholder.
    EXPECT_EQ(sync->eventCard(shown).kind, EventCardContent::Kind::loading);
    // Asks while the read may still run start none of their own: the loads are counted below. (On
    // one core the read can land before the next ask, so what these show is not checked.)
    sync->eventCard(shown);
    sync->exportText(shown);
    // Every finished load says so once; a later load on the same queue finishes after any earlier one.
    settle(sync->load(std::vector<QString>{QStringLiteral("0190a6e6-6d5d-7000-8000-00000000beef")}));
    EXPECT_EQ(changes.count(), 2) << "one load for the card, one for the later ask";

    const EventCardContent card = sync->eventCard(shown);
    ASSERT_EQ(card.kind, EventCardContent::Kind::event);
    EXPECT_EQ(card.calendar, QStringLiteral("Shown"));
    EXPECT_EQ(card.color, QStringLiteral("#112233"));
    EXPECT_FALSE(card.stale);
    EXPECT_TRUE(sync->exportText(shown)->startsWith(QStringLiteral("Event: e-shown, ")));
    EXPECT_TRUE(sync->exportText(shown)->endsWith(QStringLiteral(" (canceled)")));

    // One link to an event in a hidden calendar and one id that doesn't exist. The first card is
    // stale, since hidden calendars aren't refreshed; the second is unavailable rather than
    // loading forever.
    settle(sync->load(std::vector<QString>{linkOf["hidden"], missing}));
    EXPECT_TRUE(sync->eventCard(linkOf["hidden"]).stale);
    EXPECT_EQ(sync->eventCard(missing).kind, EventCardContent::Kind::unavailable);

    // Forgetting a link makes its card unavailable; remembering brings it back.
    const CalendarEvent event = *sync->event(shown);
    const CalendarLink link = sync->links().at(shown);
    sync->forget(shown);
    EXPECT_EQ(sync->eventCard(shown).kind, EventCardContent::Kind::unavailable);
    sync->remember(link, event);
    EXPECT_EQ(sync->eventCard(shown).kind, EventCardContent::Kind::event);

    // A disconnected account's events stay in the store, marked removed: the reread card is stale.
    settle(sync->disconnect(c, false));
    // The card still shows its event, now with a removal time, so a note keeps its meeting after
    // the account is gone.
    ASSERT_EQ(sync->eventCard(shown).kind, EventCardContent::Kind::event);
    EXPECT_TRUE(sync->eventCard(shown).stale);
    EXPECT_TRUE(sync->eventCard(shown).event.removedAt.has_value());
}
