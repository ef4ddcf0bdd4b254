/*
 * Keeps calendar connections, calendars and linked events in step with the web services, the
 * desktop calendars and the note store. Cached lists and maps are changed on the main thread,
 * while blocking work runs on one serial queue and then() brings its result back. A refresh takes
 * a ticket, fetches and writes on the queue, then records its status and reloads the lists; a
 * newer ticket makes the older work skip its writes. Connecting, reconnecting and disconnecting
 * are chains of the same kind. Cards are answered from the maps at once, with missing links looked
 * up in the background.
 */
#include "TovraCalendarSync/CalendarSync.h"

#include "TovraAuth/Keychain/RefreshingTokenSource.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/StoreError.h"
#include "TovraTransport/HTTPTransport.h"
#include "TovraTransport/URLError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QException>
#include <QtCore/QLocale>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tovra {

// The per-connection generation numbers a refresh checks before every write. Shared with the
// queue's jobs, which ask from their own thread.
struct CalendarSync::Tickets {
    // Guards both fields below: the main thread raises numbers while jobs on the queue compare
    // them.
    std::mutex mutex;
    std::map<QString, int> values;
    // Set by the destructor and not cleared again. From then on neither holds() nor holdsValue()
    // accepts a ticket.
    bool closed = false;

    int raise(const QString &id)
    {
        std::lock_guard lock(mutex);
        // A connection seen for the first time starts from 0, so its first ticket is 1. Raising
        // the number is what makes the tickets given out before it fail.
        return ++values[id];
    }
    int value(const QString &id)
    {
        std::lock_guard lock(mutex);
        auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    bool holds(const QString &id, int ticket)
    {
        std::lock_guard lock(mutex);
        auto it = values.find(id);
        return !closed && it != values.end() && it->second == ticket;
    }
    // Differs from holds() for a connection without an entry: it reads as 0 here, while holds()
    // refuses it. ensureRange() relies on this, as it takes value() without raising and may run
    // before the connection's first refresh.
    bool holdsValue(const QString &id, int ticket) { return !isClosed() && value(id) == ticket; }
    bool isClosed()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
    void raiseAll()
    {
        // Reaches every refresh that has begun, since each of them made its entry through raise().
        std::lock_guard lock(mutex);
        for (auto &[id, value] : values)
            ++value;
    }
};

// What the queue job reports to finishRefresh(). `failed` above 0 without `error` means that only
// some calendars failed. `error` can also come with `failed` at 0, when the job ended early, for
// instance on a rate limit.
struct CalendarSync::RefreshOutcome {
    bool stale = false;
    bool unset = false; // no adapter: the provider isn't set up
    int shown = 0;
    int failed = 0;
    std::exception_ptr error; // the connection's error, when it has one
};

namespace {

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

template <typename T>
QFuture<T> ready(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

template <typename T>
QFuture<T> failedWith(std::exception_ptr error)
{
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

// A store call's value on a worker thread; its failure is thrown.
template <typename T>
T value(QFuture<T> future)
{
    // Rethrows an exception stored in the future. A future that gets past this line without a
    // result was cancelled, and reading its result would be undefined, so that becomes an
    // exception as well.
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw QUnhandledException();
    return resultOf(future);
}

void wait(QFuture<void> future)
{
    future.waitForFinished();
    // There is no result to count for void, so cancellation is asked for directly.
    if (future.isCanceled())
        throw QUnhandledException();
}

template <typename U>
void forward(QFuture<U> inner, std::shared_ptr<QPromise<U>> promise)
{
    // The inner future may be one that others continue too.
    afterFinished(std::move(inner), [promise](QFuture<U> finished) {
        try {
            if constexpr (std::is_void_v<U>)
                wait(finished);
            else
                promise->addResult(value(finished));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached on success and on failure, after the value or the exception has been set, so
        // whoever waits for the outer future finds one of them in place.
        promise->finish();
    });
}

// Runs `next` with the finished future on the main thread while `context` lives; the future
// `next` returns is handed on.
template <typename U, typename T, typename F>
QFuture<U> then(QObject *context, QFuture<T> future, F next)
{
    // `next` gets the finished future, not its value. It has to call value() or wait() to notice a
    // failure; a lambda that ignores its argument carries on after a failed step, and several
    // callers use that to reload in any case. What `next` throws becomes the failure of the
    // returned future.
    auto promise = std::make_shared<QPromise<U>>();
    promise->start();
    QFuture<U> out = promise->future();
    whenFinished(context, std::move(future), [promise, next = std::move(next)](QFuture<T> finished) mutable {
        QFuture<U> inner;
        try {
            inner = next(std::move(finished));
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        forward(std::move(inner), promise);
    });
    return out;
}

template <typename T>
std::exception_ptr failureOf(QFuture<T> future)
{
    try {
        value(future);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The future's value into `out`, or its failure.
template <typename T>
std::exception_ptr failureOf(QFuture<T> future, T &out)
{
    // On a failure `out` keeps what it held before, as the assignment isn't reached.
    try {
        out = value(future);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The timer used when the seams supply no factory. It lives on the event loop of the thread that
// creates it.
class EventLoopTimer final : public CalendarTimer {
public:
    EventLoopTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // The same timer is started again and again, so the earlier callback is dropped first.
        // Otherwise each timeout would run all callbacks ever set.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(delay);
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

std::vector<EventPage> fetchPages(CalendarAdapter &adapter, const QString &calendarID, const DateInterval &window,
                                  const std::optional<QString> &cursor)
{
    // Holds at least one page on return, because the loop asks before it tests. Callers rely on
    // that when they read pages.back().
    std::vector<EventPage> pages;
    std::optional<QString> token;
    do {
        pages.push_back(adapter.events(calendarID, window, cursor, token));
        // Tested after the page is added: exactly pageLimit pages are accepted and one more fails
        // the whole fetch. A service that keeps announcing a next page therefore can't hold the
        // queue forever.
        if (pages.size() > std::size_t(CalendarSync::pageLimit))
            throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
        token = pages.back().nextPage;
    } while (token);
    return pages;
}

// One calendar: incremental with a cursor that still covers the window, else complete. Returns
// the store's write without waiting for it, so the next calendar is fetched while it runs;
// nothing is written when the refresh has been overtaken.
QFuture<void> refreshCalendar(NoteStoreCalendar &store, CalendarAdapter &adapter, const QString &connectionID,
                              const QString &calendarID, const NoteStoreCalendar::StoredCursor &stored,
                              const std::function<bool()> &current, Instant now, const QTimeZone &zone)
{
    const DateInterval window = CalendarWindow::around(now, zone);
    std::optional<QString> cursor;
    // The cursor is used while the window it was made for ends no earlier than a week (604800 s)
    // before the current window's end. If the current window ends on 7 July, a stored end of 30
    // June still passes and one of 29 June leads to a complete fetch, which moves the window on.
    if (adapter.supportsCursors() && stored.cursor && stored.windowEnd
        && !(*stored.windowEnd < window.end.adding(-604800)))
        cursor = stored.cursor;
    if (cursor) {
        try {
            auto pages = fetchPages(adapter, calendarID, window, cursor);
            // When the last page brings no new cursor, the one just used is kept.
            const QString next = pages.back().nextCursor.value_or(*cursor);
            auto result = CalendarReconcile::incremental(std::move(pages), connectionID, calendarID);
            // Asked after the fetch and right before the write. The network can take long, and in
            // that time a newer refresh, disconnect() or stop() may have come in.
            if (!current())
                return done();
            return store.applyCalendarRefresh(std::move(result), connectionID, calendarID, next, false, std::nullopt);
        } catch (const CalendarSyncError &e) {
            // The service no longer accepts the cursor, so control falls through to the complete
            // fetch below. Other errors count as this calendar's failure.
            if (e.kind() != CalendarSyncError::Kind::resyncRequired)
                throw;
        }
    }
    auto pages = fetchPages(adapter, calendarID, window, std::nullopt);
    const std::optional<QString> next = adapter.supportsCursors() ? pages.back().nextCursor : std::nullopt;
    // Read before the reconcile step, which gets the cached events together with the new pages and
    // the window. Blocking here is fine, as this runs on the queue.
    const auto cached = value(store.cachedEvents(connectionID, calendarID));
    auto result = CalendarReconcile::complete(std::move(pages), window, cached, connectionID, calendarID, zone);
    if (!current())
        return done();
    // Hands over window.end with the new cursor, so a later refresh can tell which window the
    // cursor belongs to. The incremental path passes none, because its cursor still goes back to
    // an earlier complete fetch.
    return store.applyCalendarRefresh(std::move(result), connectionID, calendarID, next, false, window.end);
}

// Connections and calendars as stored (absent when a read fails), and the events of card links.
struct Lists {
    std::optional<std::vector<CalendarConnection>> connections;
    std::optional<std::vector<CalendarInfo>> calendars;
    std::map<QString, std::optional<CalendarEvent>> cards;
};

Lists readLists(NoteStoreCalendar &store, const std::set<QString> &cardKeys)
{
    Lists lists;
    // Each read has its own try block, so a StoreError in one leaves only that part absent. Other
    // exceptions end the job and surface through its future.
    try {
        lists.connections = value(store.calendarConnections());
    } catch (const StoreError &) {
    }
    try {
        lists.calendars = value(store.calendars());
    } catch (const StoreError &) {
    }
    for (const QString &key : cardKeys) {
        try {
            lists.cards[key] = value(store.event(key));
        } catch (const StoreError &) {
            // Entered as absent rather than left out, so that reload() removes the event from its
            // cache.
            lists.cards[key] = std::nullopt;
        }
    }
    return lists;
}

bool isKind(const std::exception_ptr &error, CalendarSyncError::Kind kind)
{
    // `error` must not be null, since rethrowing a null pointer is undefined. finishRefresh()
    // calls this only on the branch where an error is set.
    try {
        std::rethrow_exception(error);
    } catch (const CalendarSyncError &e) {
        return e.kind() == kind;
    } catch (...) {
        return false;
    }
}

QString hexDigits(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

} // namespace

// ---- texts

const QString &CalendarSync::adminConsentStatus()
{
    static const QString text = QStringLiteral(
        "Your organization has to approve TovraNotes before it can read this Outlook calendar. Ask your IT "
        "administrator to allow TovraNotes for your account.");
    return text;
}

const QString &CalendarSync::adminConsentMessage()
{
    // The status text's last character, its full stop, is taken off so the sentence can go on with
    // a comma. A change to that text has to keep a single closing mark.
    static const QString text = adminConsentStatus().chopped(1)
        + QStringLiteral(", or add the account to this computer in Settings › Online Accounts and use Calendars on "
                         "this computer.");
    return text;
}

const QString &CalendarSync::scopesNotGrantedMessage()
{
    static const QString text = QStringLiteral(
        "TovraNotes needs both Google Calendar permissions to show your calendars. Sign in again and leave both "
        "ticked.");
    return text;
}

QString CalendarSync::message(const std::exception_ptr &error, CalendarProviderKind provider)
{
    const QString name = CalendarProviderKinds::title(provider);
    const QString fallback = QStringLiteral("Couldn't connect to ") + name
        + QStringLiteral(". Check your connection and try again.");
    // Throws the stored error again to sort it by type, so `error` must not be null. Whatever no
    // branch answers, such as a rate limit or an unknown exception, ends in the fallback text.
    try {
        std::rethrow_exception(error);
    } catch (const OAuthError &e) {
        switch (e.kind()) {
        case OAuthError::Kind::denied:
            if (provider == CalendarProviderKind::microsoft)
                return name + QStringLiteral(" didn't allow access. For a work or school account, your organization "
                                             "may have to approve TovraNotes first.");
            return name + QStringLiteral(" didn't allow access.");
        case OAuthError::Kind::wrongAccount:
            return QStringLiteral("You signed in as ") + e.text()
                + QStringLiteral(". To add that account, use Connect; to reconnect this one, sign in with it.");
        case OAuthError::Kind::cancelled:
            return QStringLiteral("Sign-in was cancelled.");
        case OAuthError::Kind::stateMismatch:
        case OAuthError::Kind::badResponse:
            return name + QStringLiteral(" sign-in didn't complete. Check the client ID and try again.");
        case OAuthError::Kind::listenerFailed:
            return QStringLiteral("Couldn't receive the sign-in response. Try again.");
        case OAuthError::Kind::adminConsentRequired:
            return adminConsentMessage();
        case OAuthError::Kind::scopesNotGranted:
            return scopesNotGrantedMessage();
        // Leaves the switch without a text of its own and so reaches the fallback.
        case OAuthError::Kind::timedOut:
            break;
        }
    } catch (const CalendarSyncError &e) {
        if (e.kind() == CalendarSyncError::Kind::notConnected)
            return QStringLiteral("Enter a client ID for ") + name + QStringLiteral(" first.");
        if (e.kind() == CalendarSyncError::Kind::unauthorized) {
            // connect() and reconnect() raise this kind for desktop calendars when access isn't
            // granted, which has nothing to do with a sign-in; hence the separate text.
            if (provider == CalendarProviderKind::eventKit)
                return QStringLiteral("TovraNotes can't reach this computer's calendars. They're read from Evolution "
                                      "Data Server, which isn't running.");
            return name + QStringLiteral(" refused access.");
        }
    } catch (...) {
    }
    return fallback;
}

// ---- state and lifecycle

CalendarSync::CalendarSync(NoteStore &store, HTTPTransport &transport, TokenVault &vault, Seams seams,
                           QObject *parent)
    : QObject(parent), m_store(store), m_transport(transport), m_vault(&vault), m_seams(std::move(seams)),
      m_tickets(std::make_shared<Tickets>()), m_queue(std::make_unique<SerialQueue>(QStringLiteral("calendar sync")))
{
}

CalendarSync::~CalendarSync()
{
    {
        // Tickets are closed before the queue is released. A refresh job still running then finds
        // current() false and leaves its remaining results unwritten.
        std::lock_guard lock(m_tickets->mutex);
        m_tickets->closed = true;
    }
    m_queue.reset();
}

std::optional<Instant> CalendarSync::backoff(const QString &connectionID) const
{
    auto it = m_backoff.find(connectionID);
    return it == m_backoff.end() ? std::nullopt : std::optional<Instant>(it->second);
}

int CalendarSync::failures(const QString &connectionID) const
{
    auto it = m_failures.find(connectionID);
    return it == m_failures.end() ? 0 : it->second;
}

void CalendarSync::setConnections(std::vector<CalendarConnection> connections)
{
    // Equal lists are dropped silently, so repeated reloads don't disturb listeners. A changed
    // list replaces the vector and ends the validity of references to its rows, which is why
    // asynchronous steps hold copies of a connection.
    if (connections == m_connections)
        return;
    m_connections = std::move(connections);
    emit connectionsChanged();
}

void CalendarSync::setCalendars(std::vector<CalendarInfo> calendars)
{
    if (calendars == m_calendars)
        return;
    m_calendars = std::move(calendars);
    emit calendarsChanged();
}

void CalendarSync::setRefreshing(bool refreshing)
{
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    emit refreshingChanged();
}

void CalendarSync::bumpVersion()
{
    // Wraps to 0 at the largest int, as signed overflow is undefined. The number tells that
    // something changed, not how often.
    m_version = m_version == std::numeric_limits<int>::max() ? 0 : m_version + 1;
    emit versionChanged();
}

void CalendarSync::postEventsChanged() { emit SignalHub::shared().eventsDidChange(); }

std::unique_ptr<CalendarTimer> CalendarSync::makeTimer() const
{
    return m_seams.timers ? m_seams.timers() : std::make_unique<EventLoopTimer>();
}

QFuture<void> CalendarSync::load(bool refreshing)
{
    NoteStoreCalendar &store = m_store.calendar();
    auto read = m_queue->async([&store] { return readLists(store, {}); });
    return then<void>(this, read, [this, refreshing](QFuture<Lists> f) {
        // Unlike reload, a failed read leaves the list empty.
        Lists lists = value(f);
        setConnections(std::move(lists.connections).value_or(std::vector<CalendarConnection>()));
        setCalendars(std::move(lists.calendars).value_or(std::vector<CalendarInfo>()));
        bumpVersion();
        // A stop() that arrived while the lists were being read wins: neither the timer nor a
        // refresh is started.
        if (refreshing && !m_stopped) {
            // load() can be called more than once. The old timer is cancelled so that only one
            // chain of firings goes on.
            if (m_timer)
                m_timer->cancel();
            m_timer = makeTimer();
            armRefreshTimer();
            if (!m_connections.empty())
                refreshSoon();
            observeDesktop();
        }
        return done();
    });
}

void CalendarSync::armRefreshTimer()
{
    // One-shot: each firing arms the next, so the timer runs until stop() or the next load.
    m_timer->start(refreshInterval, [this] {
        // Covers a firing that is delivered after stop() has cancelled and released the timer.
        if (m_stopped || !m_timer)
            return;
        // The next round is set up before the refresh starts, so it comes even when refreshSoon()
        // returns at once because another round is still running.
        armRefreshTimer();
        refreshSoon();
    });
}

void CalendarSync::observeDesktop()
{
    // Sets the watch up once, and only when some connection uses the desktop calendars. Since the
    // first such connection may be added later, afterConnect() calls this again.
    if (m_watchingDesktop || !m_seams.watchDesktop)
        return;
    const bool any = std::any_of(m_connections.begin(), m_connections.end(), [](const CalendarConnection &c) {
        return c.provider == CalendarProviderKind::eventKit;
    });
    if (!any)
        return;
    m_watchingDesktop = true;
    // The watcher keeps its callback for as long as it likes, perhaps longer than this object
    // lives. The guarded pointer turns null in that case.
    QPointer<CalendarSync> self(this);
    m_seams.watchDesktop([self] {
        if (self)
            self->desktopCalendarsChanged();
    });
}

void CalendarSync::desktopCalendarsChanged()
{
    if (m_stopped)
        return;
    if (!m_desktopRefresh)
        m_desktopRefresh = makeTimer();
    // Each notice starts the delay again, so a burst of changes leads to one refresh,
    // desktopDebounce after the last notice. The connections are picked when the timer fires, not
    // when the notice arrives.
    m_desktopRefresh->start(desktopDebounce, [this] {
        std::vector<CalendarConnection> desktop;
        for (const CalendarConnection &c : m_connections)
            if (c.provider == CalendarProviderKind::eventKit)
                desktop.push_back(c);
        refreshConnections(std::move(desktop), 0);
    });
}

QFuture<void> CalendarSync::refreshConnections(std::vector<CalendarConnection> list, std::size_t next)
{
    if (next >= list.size() || m_stopped)
        return done();
    // Refreshes strictly one after the other. The finished future is ignored, so a failed
    // connection doesn't hold up the rest. Unlike refreshAll(), this neither sets the refreshing
    // flag nor looks at a backoff.
    return then<void>(this, refresh(list[next]), [this, list, next](QFuture<void>) mutable {
        return refreshConnections(std::move(list), next + 1);
    });
}

std::optional<CalendarInfo> CalendarSync::calendar(const CalendarEvent &event) const
{
    if (event.isLocal())
        return LocalCalendar::info();
    for (const CalendarInfo &c : m_calendars)
        if (c.connectionID == event.connectionID && c.calendarID == event.calendarID)
            return c;
    return std::nullopt;
}

std::shared_ptr<CalendarAdapter> CalendarSync::adapter(const CalendarConnection &connection)
{
    return adapterMaker(connection)();
}

CalendarSync::AdapterMaker CalendarSync::adapterMaker(const CalendarConnection &connection) const
{
    // Captures copies of the seams and the connection but not `this`, so the function can run on
    // the queue while the main thread goes on. The vault and the transport are plain pointers and
    // must outlive it.
    return [seams = m_seams, vault = m_vault, transport = &m_transport, connection]() -> std::shared_ptr<CalendarAdapter> {
        if (seams.adapterOverride)
            return seams.adapterOverride(connection);
        if (connection.provider == CalendarProviderKind::eventKit)
            return seams.desktopAdapter ? seams.desktopAdapter(connection) : nullptr;
        const auto config = seams.oauthConfig ? seams.oauthConfig(connection.provider) : std::nullopt;
        // A null adapter tells that the provider has no client registration. refresh() reports it
        // as "Set up …", and ensureRange() passes the connection over.
        if (!config)
            return nullptr;
        auto tokens = std::make_shared<RefreshingTokenSource>(connection.id, *config, *vault, *transport);
        if (connection.provider == CalendarProviderKind::google)
            return std::make_shared<GoogleCalendarAdapter>(connection.id, tokens, *transport, &Instant::now,
                                                           seams.hosts.googleAPI);
        return std::make_shared<GraphCalendarAdapter>(connection.id, tokens, *transport, &Instant::now,
                                                      seams.hosts.graphAPI);
    };
}

QFuture<std::optional<OAuthConfig>> CalendarSync::configLater(CalendarProviderKind provider)
{
    return m_queue->async([config = m_seams.oauthConfig, provider]() -> std::optional<OAuthConfig> {
        return config ? config(provider) : std::nullopt;
    });
}

QFuture<void> CalendarSync::reload()
{
    NoteStoreCalendar &store = m_store.calendar();
    // Only events behind known card links are read again. Events cached from day lists or the
    // picker keep their present copy.
    std::set<QString> keys;
    for (const auto &[id, link] : m_links)
        keys.insert(link.eventKey);
    auto read = m_queue->async([&store, keys] { return readLists(store, keys); });
    return then<void>(this, read, [this](QFuture<Lists> f) {
        Lists r = value(f);
        // An absent list means a failed read, and what is shown then stays. load() differs here,
        // as it has nothing earlier to keep.
        if (r.connections)
            setConnections(std::move(*r.connections));
        if (r.calendars)
            setCalendars(std::move(*r.calendars));
        // An event the store no longer yields leaves the cache, after which eventCard() answers
        // "unavailable" for its link.
        for (auto &[key, event] : r.cards) {
            if (event)
                m_events[key] = std::move(*event);
            else
                m_events.erase(key);
        }
        // Both signals go out after lists and maps are up to date, because a listener may read
        // them straight away.
        bumpVersion();
        postEventsChanged();
        return done();
    });
}

void CalendarSync::refreshSoon()
{
    if (m_stopped)
        return;
    refreshAll(false);
}

void CalendarSync::stop()
{
    // Running jobs aren't interrupted. Raising the tickets below makes their current() false, so
    // what they still fetch isn't written, and the flag keeps their follow-up steps from reloading
    // or starting more work.
    m_stopped = true;
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    if (m_desktopRefresh)
        m_desktopRefresh->cancel();
    m_tickets->raiseAll();
}

// ---- refresh

QFuture<void> CalendarSync::refreshAll(bool force)
{
    // One round runs at a time. A call in between returns a finished future and isn't queued, and
    // `force` doesn't change that; it only overrides the backoff.
    if (m_refreshing || m_stopped)
        return done();
    setRefreshing(true);
    // Ids rather than rows or iterators are carried along, as each refresh reloads and may replace
    // m_connections.
    std::vector<QString> ids;
    for (const CalendarConnection &c : m_connections)
        ids.push_back(c.id);
    // The continuation ignores how the round ended, so the flag is taken back after a failure too.
    // Left set, it would block each later round.
    return then<void>(this, refreshEach(std::move(ids), 0, force), [this](QFuture<void>) {
        setRefreshing(false);
        return done();
    });
}

QFuture<void> CalendarSync::refreshEach(std::vector<QString> ids, std::size_t next, bool force)
{
    for (; next < ids.size() && !m_stopped; ++next) {
        // Looked up again at each step: the connection may have been removed or changed since the
        // round began.
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [&](const CalendarConnection &c) { return c.id == ids[next]; });
        if (it == m_connections.end())
            continue;
        if (!force) {
            const auto until = backoff(ids[next]);
            // Skips while the wait lies in the future; a connection whose time is exactly now is
            // due again.
            if (until && *until > now())
                continue;
        }
        // The loop itself only skips. The first connection that is due returns from here, and the
        // rest of the list is handled by the call that follows its refresh.
        return then<void>(this, refresh(*it), [this, ids, next, force](QFuture<void>) mutable {
            return refreshEach(std::move(ids), next + 1, force);
        });
    }
    return done();
}

QFuture<void> CalendarSync::refresh(const CalendarConnection &connection)
{
    if (m_stopped)
        return done();
    const QString id = connection.id;
    // Overtakes a refresh of the same connection that is still under way, so the newest one wins
    // and the older one stops before its next write.
    const int ticket = m_tickets->raise(id);
    const std::function<bool()> current = [tickets = m_tickets, id, ticket] { return tickets->holds(id, ticket); };
    // Made on the queue: its client registration may be read from the keyring.
    AdapterMaker make = adapterMaker(connection);
    NoteStoreCalendar &store = m_store.calendar();
    // One starting time for all calendars of the connection, so they share the same window even if
    // the fetch runs past midnight.
    const Instant started = now();
    const QTimeZone zone = m_seams.zone();
    auto work = m_queue->async([&store, make, id, current, started, zone] {
        RefreshOutcome outcome;
        try {
            const std::shared_ptr<CalendarAdapter> adapter = make();
            if (!adapter) {
                outcome.unset = true;
                return outcome;
            }
            const auto list = adapter->calendars();
            // The list request may have taken a while. Going on after a disconnect() would write
            // calendars back for a removed connection.
            if (!current()) {
                outcome.stale = true;
                return outcome;
            }
            // The service's list is written first and then read back, because the user's choice of
            // shown calendars is kept in the store. Calendars that aren't selected aren't fetched.
            wait(store.replaceCalendars(list, id));
            std::vector<CalendarInfo> shown;
            for (CalendarInfo &c : value(store.calendars(id)))
                if (c.selected)
                    shown.push_back(std::move(c));
            outcome.shown = int(shown.size());
            // A failed read of the cursors fails each calendar, as its own read would.
            std::map<QString, NoteStoreCalendar::StoredCursor> cursors;
            std::exception_ptr cursorsFailed;
            if (adapter->supportsCursors())
                cursorsFailed = failureOf(store.calendarCursors(id), cursors);
            // Each calendar's failure, in the list's order; the writes still running are
            // waited for before the outcome goes back.
            std::vector<std::exception_ptr> errors(shown.size());
            std::vector<QFuture<void>> writes(shown.size());
            // Waits for the writes still running and files each failure under its calendar's
            // index. Slots without a write, and those already waited for, hold an invalid future
            // and are passed over, so no write is counted twice.
            const auto settle = [&] {
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    if (!writes[i].isValid())
                        continue;
                    try {
                        wait(writes[i]);
                    } catch (...) {
                        errors[i] = std::current_exception();
                    }
                    writes[i] = QFuture<void>();
                }
            };
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (cursorsFailed) {
                    errors[i] = cursorsFailed;
                    continue;
                }
                try {
                    // A calendar without a stored cursor gets an empty entry from the map, which
                    // refreshCalendar() answers with a complete fetch. The returned write isn't
                    // waited for here; settle() does that.
                    writes[i] = refreshCalendar(store, *adapter, id, shown[i].calendarID, cursors[shown[i].calendarID],
                                                current, started, zone);
                } catch (const CalendarSyncError &e) {
                    // Ends the loop, as further requests would meet the same limit. Writes already
                    // started are still waited for, and the error goes back with its waiting time
                    // for finishRefresh().
                    if (e.kind() == CalendarSyncError::Kind::rateLimited) {
                        settle();
                        outcome.error = std::current_exception();
                        return outcome;
                    }
                    errors[i] = std::current_exception();
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            }
            settle();
            std::exception_ptr first;
            for (const std::exception_ptr &error : errors) {
                if (!error)
                    continue;
                ++outcome.failed;
                if (!first)
                    first = error;
            }
            // Only when all shown calendars failed is the connection itself blamed, with the first
            // error in list order. With 1 of 3 failed, `error` stays empty and the status names
            // the numbers. With no calendar shown, `failed` is 0 and the refresh counts as a
            // success.
            if (outcome.failed > 0 && outcome.failed == outcome.shown)
                outcome.error = first;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.stale = !current();
        return outcome;
    });
    return then<void>(this, work, [this, connection, current](QFuture<RefreshOutcome> f) {
        return finishRefresh(connection, current, value(f));
    });
}

QFuture<void> CalendarSync::finishRefresh(const CalendarConnection &connection, const std::function<bool()> &current,
                                          const RefreshOutcome &outcome)
{
    // Asked once more on the main thread, as the ticket may have been raised between the end of
    // the job and this call. An overtaken refresh must not set a status over the newer one's.
    if (outcome.stale || !current())
        return done();
    if (outcome.unset)
        return mark(connection, ConnectionStatus::needsReconnect,
                    QStringLiteral("Set up ") + CalendarProviderKinds::title(connection.provider)
                        + QStringLiteral(" in Settings → Calendar."));
    const QString id = connection.id;
    QFuture<void> recorded;
    // Full success is the one outcome that clears both the failure count and the waiting time.
    if (!outcome.error && outcome.failed == 0) {
        m_failures[id] = 0;
        m_backoff.erase(id);
        recorded = markRefreshed(connection);
    } else if (!outcome.error) {
        // A partial failure changes neither the count nor the backoff, so the next regular round
        // tries again.
        recorded = mark(connection, ConnectionStatus::failing,
                        QStringLiteral("Couldn't refresh %1 of %2 calendars; showing saved events for those.")
                            .arg(outcome.failed)
                            .arg(outcome.shown));
    } else {
        const std::exception_ptr error = outcome.error;
        // No backoff is set when a new sign-in is needed: waiting wouldn't help, and a reconnect
        // shouldn't have to outlast one.
        if (isKind(error, CalendarSyncError::Kind::notConnected) || isKind(error, CalendarSyncError::Kind::unauthorized)) {
            recorded = mark(connection, ConnectionStatus::needsReconnect,
                            QStringLiteral("Sign in again to keep this calendar up to date."));
        } else if (isKind(error, CalendarSyncError::Kind::rateLimited)) {
            double wait = 60;
            try {
                std::rethrow_exception(error);
            } catch (const CalendarSyncError &e) {
                wait = e.retryAfter();
            }
            // The service's own waiting time is used as it stands, and the failure count isn't
            // raised.
            m_backoff[id] = now().adding(wait);
            recorded = mark(connection, ConnectionStatus::failing,
                            QStringLiteral("The calendar service asked to slow down; retrying later."));
        } else {
            bool consent = false;
            try {
                std::rethrow_exception(error);
            } catch (const OAuthError &e) {
                consent = e.kind() == OAuthError::Kind::adminConsentRequired;
            } catch (...) {
            }
            if (consent) {
                recorded = mark(connection, ConnectionStatus::needsReconnect, adminConsentStatus());
            } else {
                const int n = failures(id) + 1;
                m_failures[id] = n;
                // Doubles with each failure in a row: the first gives 60 s, the second 120 s, the
                // sixth 1920 s. The seventh would give 3840 s and is held at 3600 s. Capping the
                // exponent at 7 keeps the power small however long the outage lasts.
                m_backoff[id] = now().adding(std::min(30.0 * std::pow(2.0, std::min(n, 7)), 3600.0));
                recorded = mark(connection, ConnectionStatus::failing,
                                QStringLiteral("Couldn't refresh; showing saved events."));
                qCCritical(logCalendar) << "Calendar refresh failed";
            }
        }
    }
    // Runs after the status has been recorded, so the reload reads the new status along with the
    // new events.
    return then<void>(this, recorded, [this](QFuture<void>) { return m_stopped ? done() : reload(); });
}

QFuture<void> CalendarSync::markRefreshed(const CalendarConnection &connection)
{
    const Instant at = now();
    return record(connection, [at](CalendarConnection &c) {
        c.status = ConnectionStatus::connected;
        c.lastError.reset();
        c.lastSuccess = at;
    });
}

QFuture<void> CalendarSync::mark(const CalendarConnection &connection, ConnectionStatus status, const QString &message)
{
    CalendarConnection fallback = connection;
    // `connection` is the copy from the start of the refresh; the row shown now may be newer and
    // is the better fallback.
    for (const CalendarConnection &c : m_connections)
        if (c.id == connection.id)
            fallback = c;
    return record(fallback, [status, message](CalendarConnection &c) {
        c.status = status;
        c.lastError = message;
    });
}

// The stored row (else `fallback`) with `change`, written (a failed write ignored) and shown.
QFuture<void> CalendarSync::record(CalendarConnection fallback, std::function<void(CalendarConnection &)> change)
{
    NoteStoreCalendar &store = m_store.calendar();
    auto write = m_queue->async([&store, fallback, change] {
        CalendarConnection updated = fallback;
        try {
            // The change is made on the row as stored at this moment, so that writing it back
            // doesn't undo fields altered since the caller took its copy.
            for (const CalendarConnection &c : value(store.calendarConnections()))
                if (c.id == fallback.id)
                    updated = c;
        } catch (const StoreError &) {
        }
        change(updated);
        try {
            wait(store.updateCalendarConnectionStatus(updated));
        } catch (const StoreError &) {
        }
        return updated;
    });
    return then<void>(this, write, [this](QFuture<CalendarConnection> f) {
        const CalendarConnection updated = value(f);
        // Edits a copy and passes it to setConnections(), which compares it with the present list
        // and signals a difference. A connection removed in the meantime matches no row and so
        // doesn't return.
        std::vector<CalendarConnection> list = m_connections;
        for (CalendarConnection &c : list)
            if (c.id == updated.id)
                c = updated;
        setConnections(std::move(list));
        return done();
    });
}

std::optional<Instant> CalendarSync::lastRefresh() const
{
    std::optional<Instant> latest;
    for (const CalendarConnection &c : m_connections)
        if (c.lastSuccess && (!latest || *c.lastSuccess > *latest))
            latest = c.lastSuccess;
    return latest;
}

QFuture<void> CalendarSync::ensureRange(LocalDate day, const QTimeZone &zone)
{
    const Instant at = now();
    const DateInterval window = CalendarWindow::around(at, zone);
    const Instant dayStart = day.instant(0, 0, zone);
    // Days inside the regular window are covered by refresh(), so only days beyond it cost a
    // request.
    if (dayStart >= window.start && dayStart <= window.end)
        return done();
    // Goes back to the Monday of the week, three days from a Thursday, so all days of a week share
    // one range and one key. This needs Weekday values that run on from Monday.
    const LocalDate weekStart = day.addingDays(-std::int64_t(int(day.weekday()) - int(Weekday::monday)));
    // Bounded by local midnights instead of 7 × 24 hours, so a week in which the clocks change is
    // still covered exactly.
    const DateInterval range{weekStart.instant(0, 0, zone), weekStart.addingDays(7).instant(0, 0, zone)};
    struct Job {
        CalendarConnection connection;
        AdapterMaker make;
        QString key;
        int ticket;
    };
    std::vector<Job> jobs;
    for (const CalendarConnection &c : m_connections) {
        if (c.status != ConnectionStatus::connected)
            continue;
        const QString key = c.id + QLatin1Char('/') + weekStart.description();
        // One entry per connection and week. A week fetched less than 3600 s ago isn't asked for
        // again.
        auto fetched = m_fetchedRanges.find(key);
        if (fetched != m_fetchedRanges.end() && now().secondsSince1970 < fetched->second.secondsSince1970 + 3600)
            continue;
        // Takes the present number without raising it: looking at a distant week must not overtake
        // a running refresh, while a refresh or disconnect() that starts later does overtake this
        // fetch.
        jobs.push_back({c, adapterMaker(c), key, m_tickets->value(c.id)});
    }
    if (jobs.empty())
        return done();
    NoteStoreCalendar &store = m_store.calendar();
    auto work = m_queue->async([&store, jobs, range, zone, tickets = m_tickets] {
        std::vector<QString> complete; // keys fetched without a failure
        for (const Job &job : jobs) {
            const QString id = job.connection.id;
            const std::shared_ptr<CalendarAdapter> adapter = job.make();
            if (!adapter)
                continue;
            std::vector<CalendarInfo> shown;
            try {
                for (CalendarInfo &c : value(store.calendars(id)))
                    if (c.selected)
                        shown.push_back(std::move(c));
            } catch (const StoreError &) {
            }
            bool failed = false;
            for (const CalendarInfo &c : shown) {
                try {
                    // Fetched without a cursor, since a stored cursor stands for the regular
                    // window and not for this week.
                    auto pages = fetchPages(*adapter, c.calendarID, range, std::nullopt);
                    const auto cached = value(store.cachedEvents(id, c.calendarID));
                    auto result = CalendarReconcile::complete(std::move(pages), range, cached, id, c.calendarID, zone);
                    // Gives up the whole job, yet returns the keys finished so far. This
                    // connection's key isn't among them, so its week can be asked for again.
                    if (!tickets->holdsValue(id, job.ticket))
                        return complete;
                    // Neither a cursor nor a window end goes with this write, as those describe
                    // the regular window.
                    wait(store.applyCalendarRefresh(std::move(result), id, c.calendarID, std::nullopt, true, std::nullopt));
                } catch (...) {
                    qCCritical(logCalendar) << "Calendar range fetch failed";
                    // The other calendars are still fetched, but the key is held back, so the next
                    // visit to this week tries again without waiting an hour.
                    failed = true;
                }
            }
            if (!failed)
                complete.push_back(job.key);
        }
        return complete;
    });
    return then<void>(this, work, [this](QFuture<std::vector<QString>> f) {
        for (const QString &key : value(f))
            m_fetchedRanges[key] = now();
        return done();
    });
}

// ---- connections

QString CalendarSync::connectionID(CalendarProviderKind provider, const QString &account)
{
    // The same provider and account give the same id whatever the letter case, so connecting twice
    // finds the existing row. The newline keeps the two parts apart. Tokens and rows are filed
    // under this id, so another recipe would no longer find them.
    const QByteArray text = (CalendarProviderKinds::rawValue(provider) + QLatin1Char('\n') + account.toLower()).toUtf8();
    QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(16);
    // Sets the version digit and, in the next line, the variant bits of a UUID. A byte 0xA7
    // becomes 0x57, and 0xFF at position 8 becomes 0xBF. The 16 bytes give 32 hex digits, 36
    // characters with the hyphens.
    digest[6] = char((quint8(digest[6]) & 0x0F) | 0x50);
    digest[8] = char((quint8(digest[8]) & 0x3F) | 0x80);
    const QString hex = hexDigits(digest);
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
        + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

QFuture<bool> CalendarSync::desktopAccessGranted()
{
    auto access = m_seams.desktopAccess;
    if (!access)
        return ready(false);
    return m_queue->async([access] { return access(); });
}

QFuture<OAuthTokens> CalendarSync::named(const OAuthTokens &tokens, CalendarProviderKind provider)
{
    // Only Microsoft tokens that came without an account cost the extra request. If that yields no
    // name, the account stays absent and connect() falls back on the provider's title.
    if (provider != CalendarProviderKind::microsoft || tokens.account)
        return ready(tokens);
    HTTPTransport &transport = m_transport;
    const QUrl base = m_seams.hosts.graphAPI;
    return m_queue->async([tokens, &transport, base] {
        OAuthTokens named = tokens;
        named.account = GraphCalendarAdapter::accountName(tokens.accessToken, transport, base);
        return named;
    });
}

QFuture<OAuthTokens> CalendarSync::signIn(CalendarProviderKind provider)
{
    return then<OAuthTokens>(this, configLater(provider), [this](QFuture<std::optional<OAuthConfig>> f) {
        const std::optional<OAuthConfig> config = value(f);
        // Thrown inside the continuation, so it reaches the caller as a failed future. message()
        // turns this kind into the request to enter a client ID.
        if (!config)
            throw CalendarSyncError::of(CalendarSyncError::Kind::notConnected);
        // Without a sign-in function the attempt ends as if the user had cancelled it.
        return m_seams.signIn ? m_seams.signIn(*config)
                              : failedWith<OAuthTokens>(std::make_exception_ptr(OAuthError(OAuthError::Kind::cancelled)));
    });
}

QFuture<void> CalendarSync::connect(CalendarProviderKind provider)
{
    // The account and, for web accounts, the tokens of the sign-in.
    QFuture<std::pair<QString, std::optional<OAuthTokens>>> signedIn;
    if (provider == CalendarProviderKind::eventKit) {
        const QString account = m_seams.deviceAccountName;
        signedIn = then<std::pair<QString, std::optional<OAuthTokens>>>(this, desktopAccessGranted(), [account](QFuture<bool> f) {
            if (!value(f))
                throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
            return ready(std::pair<QString, std::optional<OAuthTokens>>(account, std::nullopt));
        });
    } else {
        auto namedTokens = then<OAuthTokens>(this, signIn(provider), [this, provider](QFuture<OAuthTokens> f) {
            return named(value(f), provider);
        });
        signedIn = then<std::pair<QString, std::optional<OAuthTokens>>>(this, namedTokens, [provider](QFuture<OAuthTokens> f) {
            OAuthTokens t = value(f);
            const QString account = t.account.value_or(CalendarProviderKinds::title(provider));
            return ready(std::pair<QString, std::optional<OAuthTokens>>(account, std::move(t)));
        });
    }
    auto saved = then<CalendarConnection>(this, signedIn, [this, provider](QFuture<std::pair<QString, std::optional<OAuthTokens>>> f) {
        auto [account, tokens] = value(f);
        const QString id = connectionID(provider, account);
        CalendarConnection connection{id, provider, account, ConnectionStatus::connected, std::nullopt, std::nullopt};
        bool known = false;
        for (const CalendarConnection &c : m_connections)
            if (c.id == id) {
                // A known connection keeps its stored fields, such as the last success; only
                // status and error are reset below.
                connection = c;
                known = true;
            }
        connection.status = ConnectionStatus::connected;
        connection.lastError.reset();
        TokenVault &vault = *m_vault;
        NoteStoreCalendar &store = m_store.calendar();
        return m_queue->async([&vault, &store, connection, tokens, known] {
            if (tokens) {
                // Tokens are kept before the row is saved, and read back to make sure they are
                // there. If they aren't, the attempt fails and no row appears for a connection
                // that couldn't fetch anything.
                vault.store(*tokens, connection.id);
                if (!vault.tokens(connection.id))
                    throw CalendarSyncError::transient(QStringLiteral("keychain"));
            }
            try {
                wait(store.saveCalendarConnection(connection));
            } catch (...) {
                // No credential stays behind for a connection that doesn't exist.
                if (tokens && !known)
                    vault.remove(connection.id);
                throw;
            }
            return connection;
        });
    });
    return then<void>(this, saved, [this](QFuture<CalendarConnection> f) {
        const CalendarConnection connection = value(f);
        // A wait left over from earlier failures would make the regular rounds skip the
        // connection.
        m_backoff.erase(connection.id);
        return afterConnect(connection);
    });
}

QFuture<void> CalendarSync::afterConnect(const CalendarConnection &connection)
{
    // The reload comes first: it puts the new row into m_connections, where observeDesktop() looks
    // for desktop connections and the refresh's status finds the row to update.
    return then<void>(this, reload(), [this, connection](QFuture<void>) {
        observeDesktop();
        return refresh(connection);
    });
}

QFuture<void> CalendarSync::reconnect(const CalendarConnection &connection)
{
    QFuture<void> signedIn;
    if (connection.provider == CalendarProviderKind::eventKit) {
        signedIn = then<void>(this, desktopAccessGranted(), [](QFuture<bool> f) {
            if (!value(f))
                throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
            return done();
        });
    } else {
        auto namedTokens = then<OAuthTokens>(this, signIn(connection.provider), [this, connection](QFuture<OAuthTokens> f) {
            return named(value(f), connection.provider);
        });
        signedIn = then<void>(this, namedTokens, [this, connection](QFuture<OAuthTokens> f) {
            const OAuthTokens t = value(f);
            // Compared without regard to case, as in connectionID(). A different account is
            // refused before anything is stored, so the connection keeps its former tokens.
            if (t.account && t.account->toLower() != connection.account.toLower())
                throw OAuthError(OAuthError::Kind::wrongAccount, *t.account);
            TokenVault &vault = *m_vault;
            return m_queue->async([&vault, t, id = connection.id] { vault.store(t, id); });
        });
    }
    CalendarConnection updated = connection;
    updated.status = ConnectionStatus::connected;
    updated.lastError.reset();
    auto stored = then<void>(this, signedIn, [this, updated](QFuture<void> f) {
        // Rethrows a failed sign-in. Without this line the step would run on and mark the
        // connection as connected.
        wait(f);
        return m_store.calendar().updateCalendarConnectionStatus(updated);
    });
    return then<void>(this, stored, [this, updated](QFuture<void> f) {
        // A failed status write also ends the chain here, before the waiting time is cleared and a
        // refresh is started.
        wait(f);
        m_backoff.erase(updated.id);
        return then<void>(this, reload(), [this, updated](QFuture<void>) { return refresh(updated); });
    });
}

QFuture<void> CalendarSync::disconnect(const CalendarConnection &connection, bool removeCachedEvents)
{
    // `connection` may be one of the rows replaced below: read what is needed first.
    const QString id = connection.id;
    // Only Google's preset carries a revoke address; for Microsoft the tokens are just removed
    // here.
    const bool revoke = connection.provider == CalendarProviderKind::google;
    // Raised before anything else, so a refresh in progress can't write calendars or events back
    // after the removal.
    m_tickets->raise(id);
    std::vector<CalendarConnection> rest;
    for (const CalendarConnection &c : m_connections)
        if (c.id != id)
            rest.push_back(c);
    // The row disappears from the list at once, while revoking and deleting go on in the
    // background.
    setConnections(std::move(rest));
    TokenVault &vault = *m_vault;
    HTTPTransport &transport = m_transport;
    NoteStoreCalendar &store = m_store.calendar();
    const auto revokeURL = OAuthPresets::google(QString(), std::nullopt, m_seams.hosts).revokeURL;
    auto work = m_queue->async([&vault, &transport, &store, id, revoke, revokeURL, removeCachedEvents] {
        if (revoke && revokeURL) {
            // The tokens have to be read and revoked before vault.remove() below deletes them.
            if (const auto tokens = vault.tokens(id)) {
                try {
                    // The refresh token is preferred because it is the longer-lived of the two;
                    // the access token serves when there is none.
                    OAuth::post(transport, *revokeURL,
                                {{QStringLiteral("token"), tokens->refreshToken.value_or(tokens->accessToken)}});
                } catch (const std::exception &) {
                    // A revoke that fails or is refused (a token already invalid) leaves the token to
                    // expire; the connection goes anyway.
                }
            }
        }
        vault.remove(id);
        try {
            wait(store.removeCalendarConnection(id, removeCachedEvents));
        } catch (const StoreError &) {
        }
    });
    return then<void>(this, work, [this, id](QFuture<void>) {
        // reload() only looks at the keys of card links, so other cached events of this connection
        // would stay. Linked events that the store kept come back with that reload.
        for (auto it = m_events.begin(); it != m_events.end();)
            it = it->second.connectionID == id ? m_events.erase(it) : std::next(it);
        return reload();
    });
}

QFuture<void> CalendarSync::setVisible(const CalendarInfo &shown, bool visible)
{
    // A copy: `shown` may be one of m_calendars, which a reload finishing at once replaces.
    const CalendarInfo calendar = shown;
    auto stored = m_store.calendar().setCalendarSelected(calendar.connectionID, calendar.calendarID, visible);
    // Reloads even if the write failed, so m_calendars shows what the store really holds. The
    // comparison below then notices a flag that didn't change.
    auto reloaded = then<void>(this, stored, [this](QFuture<void>) { return reload(); });
    return then<void>(this, reloaded, [this, calendar, visible](QFuture<void>) {
        const auto loaded = std::find_if(m_calendars.begin(), m_calendars.end(), [&](const CalendarInfo &c) {
            return c.connectionID == calendar.connectionID && c.calendarID == calendar.calendarID;
        });
        if (loaded != m_calendars.end() && loaded->selected != visible) {
            // The store kept the old flag, so the reload changed nothing; a switch that shows
            // the asked state still has to hear of the stored one.
            emit calendarsChanged();
            return done();
        }
        // Hiding needs no fetch. A calendar shown again does, since refreshes pass over unselected
        // ones and its events may be old.
        if (!visible)
            return done();
        for (const CalendarConnection &c : m_connections)
            if (c.id == calendar.connectionID)
                return refresh(c);
        return done();
    });
}

// ---- cards, pickers and day lists

QFuture<std::optional<std::vector<CalendarEvent>>> CalendarSync::loadEvents(LocalDate day, const QTimeZone &zone)
{
    const Instant from = day.instant(0, 0, zone), to = day.addingDays(1).instant(0, 0, zone);
    using Result = std::optional<std::vector<CalendarEvent>>;
    return then<Result>(this, m_store.calendar().events(from, to, true, zone), [this, zone](QFuture<std::vector<CalendarEvent>> f) {
        std::vector<CalendarEvent> list;
        try {
            list = value(f);
        } catch (const StoreError &) {
            // Absent marks a failed read, an empty list a day without events. events() gives up
            // this difference for callers that don't need it.
            return ready<Result>(std::nullopt);
        }
        // Fills the shared cache, so a card linked to one of these events can be drawn without
        // another read.
        for (const CalendarEvent &e : list)
            m_events[e.key] = e;
        // All-day events come first, then earlier starts, then titles. Events equal in all three
        // keep the store's order.
        std::stable_sort(list.begin(), list.end(), [&zone](const CalendarEvent &a, const CalendarEvent &b) {
            if (a.time.isAllDay() != b.time.isAllDay())
                return a.time.isAllDay();
            const Instant sa = a.time.sortStart(zone), sb = b.time.sortStart(zone);
            if (sa != sb)
                return sa < sb;
            return a.title < b.title;
        });
        return ready<Result>(std::move(list));
    });
}

QFuture<std::vector<CalendarEvent>> CalendarSync::events(LocalDate day, const QTimeZone &zone)
{
    return then<std::vector<CalendarEvent>>(this, loadEvents(day, zone), [](QFuture<std::optional<std::vector<CalendarEvent>>> f) {
        return ready(value(f).value_or(std::vector<CalendarEvent>()));
    });
}

QFuture<std::vector<CalendarEvent>> CalendarSync::pickerEvents(const QString &query)
{
    const QString text = query.trimmed();
    QFuture<std::vector<CalendarEvent>> read;
    const bool browsing = text.isEmpty();
    if (!browsing) {
        read = m_store.calendar().searchEvents(text, 50);
    } else {
        // Browsing covers yesterday up to and including 14 days ahead: on the 10th it reads from
        // midnight on the 9th to the midnight that begins the 25th.
        const QTimeZone zone = m_seams.zone();
        const LocalDate today = LocalDate::in(now(), zone);
        read = m_store.calendar().events(today.addingDays(-1).instant(0, 0, zone), today.addingDays(15).instant(0, 0, zone),
                                         true, zone);
    }
    return then<std::vector<CalendarEvent>>(this, read, [this, browsing](QFuture<std::vector<CalendarEvent>> f) {
        std::vector<CalendarEvent> list;
        try {
            list = value(f);
        } catch (const StoreError &) {
            return ready(std::vector<CalendarEvent>());
        }
        // Only browsing leaves removed events out; a search by text still finds them.
        if (browsing)
            list.erase(std::remove_if(list.begin(), list.end(), [](const CalendarEvent &e) { return e.removedAt.has_value(); }),
                       list.end());
        for (const CalendarEvent &e : list)
            m_events[e.key] = e;
        return ready(std::move(list));
    });
}

QFuture<std::map<QString, int>> CalendarSync::linkedNoteCounts(const std::vector<QString> &eventKeys)
{
    return then<std::map<QString, int>>(this, m_store.calendar().linkedNoteCounts(eventKeys), [](QFuture<std::map<QString, int>> f) {
        try {
            return ready(value(f));
        } catch (...) {
            // A failure of whatever kind reads as no counts at all, so callers need no error path.
            return ready(std::map<QString, int>());
        }
    });
}

QFuture<std::vector<NoteSummary>> CalendarSync::linkedNotes(const QString &eventKey)
{
    NoteStore &store = m_store;
    // The job waits for two store reads in turn, the ids first and then their notes, which is why
    // it runs on the queue.
    return m_queue->async([&store, eventKey] {
        std::vector<QString> ids;
        std::vector<NoteSummary> notes;
        try {
            ids = value(store.calendar().linkedNoteIDs(eventKey));
            notes = value(store.notes().summaries(ids));
        } catch (const StoreError &) {
            return std::vector<NoteSummary>();
        }
        notes.erase(std::remove_if(notes.begin(), notes.end(), [](const NoteSummary &n) { return n.deletedAt.has_value(); }),
                    notes.end());
        // Restores the order of the linked ids instead of relying on the order in which the
        // summaries arrive. For an id that occurs twice the first position counts.
        std::map<QString, std::size_t> position;
        for (std::size_t i = 0; i < ids.size(); ++i)
            position.emplace(ids[i], i);
        std::stable_sort(notes.begin(), notes.end(), [&](const NoteSummary &a, const NoteSummary &b) {
            return position[a.id] < position[b.id];
        });
        return notes;
    });
}

QFuture<void> CalendarSync::load(const std::vector<QString> &linkIDs)
{
    // Only ids without a known link are wanted, each once. Ids whose lookup is already running
    // aren't held back here; eventCard() makes that test before it calls.
    QSet<QString> wanted;
    for (const QString &id : linkIDs)
        if (!m_links.count(id))
            wanted.insert(id);
    if (wanted.isEmpty())
        return done();
    m_lookingUp.unite(wanted);
    // A copy of the cached keys for the job, which must not touch m_events from its own thread.
    std::set<QString> cached;
    for (const auto &[key, event] : m_events)
        cached.insert(key);
    NoteStoreCalendar &store = m_store.calendar();
    const std::vector<QString> ids(wanted.begin(), wanted.end());
    using Found = std::pair<std::vector<CalendarLink>, std::vector<CalendarEvent>>;
    auto read = m_queue->async([&store, ids, cached] {
        Found found;
        found.first = value(store.calendarLinks(ids));
        std::set<QString> asked;
        for (const CalendarLink &link : found.first) {
            // Several links can point to one event. The set lets each key through once, and events
            // cached already aren't read again.
            if (cached.count(link.eventKey) || !asked.insert(link.eventKey).second)
                continue;
            try {
                if (auto event = value(store.event(link.eventKey)))
                    found.second.push_back(std::move(*event));
            } catch (const StoreError &) {
            }
        }
        return found;
    });
    return then<void>(this, read, [this, wanted](QFuture<Found> f) {
        Found found;
        try {
            found = value(f);
        } catch (...) {
            // A failed read is no proof that a link is gone, so the ids aren't marked as missing.
            // Once taken out of m_lookingUp, they are looked up again by the next eventCard().
            m_lookingUp.subtract(wanted);
            return done();
        }
        for (CalendarEvent &e : found.second)
            m_events[e.key] = std::move(e);
        QSet<QString> seen;
        for (const CalendarLink &link : found.first) {
            m_links[link.id] = link;
            seen.insert(link.id);
        }
        // The store answered but didn't know these ids. Marking them lets the card show
        // "unavailable" instead of loading without end.
        for (const QString &id : wanted)
            if (!seen.contains(id))
                m_missingLinks.insert(id);
        // Sent when the maps are complete, because a listener may call eventCard() from within the
        // signal.
        postEventsChanged();
        m_lookingUp.subtract(wanted);
        return done();
    });
}

EventCardContent CalendarSync::eventCard(const QString &linkID)
{
    auto link = m_links.find(linkID);
    if (link == m_links.end()) {
        if (m_missingLinks.contains(linkID))
            return EventCardContent::unavailable();
        // load() puts the id into m_lookingUp before it returns, so repeated calls don't queue the
        // same read again. The caller gets "loading" at once and should ask anew on the events
        // signal.
        if (!m_lookingUp.contains(linkID))
            load(std::vector<QString>{linkID});
        return EventCardContent::loading();
    }
    auto found = m_events.find(link->second.eventKey);
    // The link is known, but its event isn't in the cache: the store had none or its read failed.
    if (found == m_events.end())
        return EventCardContent::unavailable();
    const CalendarEvent &event = found->second;
    // A local event depends on no connection, so only its own removal makes it stale.
    if (event.isLocal())
        return EventCardContent::shows(event, LocalCalendar::name(), LocalCalendar::eventColor(), event.removedAt.has_value());
    const auto info = calendar(event);
    const bool connected = std::any_of(m_connections.begin(), m_connections.end(),
                                       [&](const CalendarConnection &c) { return c.id == event.connectionID; });
    // Stale if the connection is gone, if the calendar is unknown or not selected, or if the event
    // was removed. The saved copy is shown all the same.
    const bool stale = !(connected && info && info->selected) || event.removedAt.has_value();
    return EventCardContent::shows(event, info ? std::optional<QString>(info->name) : std::nullopt,
                                   info ? info->color : std::nullopt, stale);
}

std::optional<QString> CalendarSync::exportText(const QString &linkID)
{
    const EventCardContent content = eventCard(linkID);
    // A link not loaded yet gives nothing, although the call above has started its lookup; a later
    // call can succeed.
    if (content.kind != EventCardContent::Kind::event)
        return std::nullopt;
    const CalendarEvent &e = content.event;
    QString text = QStringLiteral("Event: ") + (e.title.isEmpty() ? QStringLiteral("Untitled event") : e.title)
        + QStringLiteral(", ") + EventDateText::describe(e.time, m_seams.zone(), QLocale());
    if (e.status == EventStatus::cancelled)
        text += QStringLiteral(" (canceled)");
    return text;
}

void CalendarSync::remember(const CalendarLink &link, const CalendarEvent &event)
{
    m_links[link.id] = link;
    m_events[event.key] = event;
    // Takes back an earlier miss or forget(), so the mark doesn't outlive the link's return.
    m_missingLinks.remove(link.id);
}

void CalendarSync::forget(const QString &linkID)
{
    m_links.erase(linkID);
    // Marked as missing and not just erased. Otherwise the next eventCard() would start a lookup
    // and could bring the link back from the store.
    m_missingLinks.insert(linkID);
    postEventsChanged();
}

std::optional<CalendarEvent> CalendarSync::event(const QString &linkID) const
{
    auto link = m_links.find(linkID);
    if (link == m_links.end())
        return std::nullopt;
    auto found = m_events.find(link->second.eventKey);
    return found == m_events.end() ? std::nullopt : std::optional<CalendarEvent>(found->second);
}

// ---- meeting notes and local events

QFuture<NoteSummary> CalendarSync::createNote(const CalendarEvent &event, const std::optional<QString> &notebookID)
{
    // Calls for the same event that overlap share one key, made by the first of them. Two quick
    // clicks thus reach the store with the same key rather than as two separate requests.
    Pending &pending = m_pendingCreations[event.key];
    if (pending.count == 0)
        pending.key = ID::make();
    ++pending.count;
    auto created = m_store.calendar().createMeetingNote(event, notebookID, pending.key, m_seams.zone());
    return then<NoteSummary>(this, created, [this, key = event.key](QFuture<NoteSummary> f) {
        // Looked up anew, as the reference taken above may not last until now. The last call to
        // finish removes the entry, so a later creation gets a fresh key.
        auto it = m_pendingCreations.find(key);
        if (it != m_pendingCreations.end()) {
            if (it->second.count < 2)
                m_pendingCreations.erase(it);
            else
                --it->second.count;
        }
        // Read after the counting, so a failed creation is counted off as well. An entry left
        // behind would pass its old key on to the next attempt.
        NoteSummary summary = value(f);
        bumpVersion();
        return ready(std::move(summary));
    });
}

QFuture<CalendarEvent> CalendarSync::createLocalEvent(const LocalEventDraft &draft, const QString &id,
                                                      const QString &operationID)
{
    return then<CalendarEvent>(this, m_store.calendar().createLocalEvent(draft, id, operationID), [this](QFuture<CalendarEvent> f) {
        CalendarEvent created = value(f);
        // The caller gets the event only after the lists have been reloaded, and gets it even if
        // that reload failed.
        return then<CalendarEvent>(this, reload(), [created](QFuture<void>) { return ready(created); });
    });
}

std::optional<std::int64_t> CalendarSync::revisionNumber(const std::optional<QString> &revision)
{
    if (!revision || revision->isEmpty())
        return std::nullopt;
    const QString &text = *revision;
    // One leading sign is allowed: "+12" gives 12, while "-" alone gives nothing.
    qsizetype at = text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-') ? 1 : 0;
    if (at == text.size())
        return std::nullopt;
    // Checked by hand because toLongLong() ignores surrounding spaces; " 12" is refused here.
    for (qsizetype i = at; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // Digits alone don't guarantee a fit: 9223372036854775808 is one too large for 64 bits and
    // gives nothing.
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

QFuture<CalendarEvent> CalendarSync::updateLocalEvent(const CalendarEvent &event, const LocalEventDraft &draft,
                                                      const QString &operationID)
{
    // Sends the revision of the event as the caller saw it. applyLocalEventChange() passes none
    // for its update.
    auto updated = m_store.calendar().updateLocalEvent(event.providerEventID, draft, revisionNumber(event.revision),
                                                       operationID);
    return then<CalendarEvent>(this, updated, [this](QFuture<CalendarEvent> f) {
        CalendarEvent result = value(f);
        return then<CalendarEvent>(this, reload(), [result](QFuture<void>) { return ready(result); });
    });
}

QFuture<void> CalendarSync::applyLocalEventChange(const LocalEventChange &change)
{
    // Each call counts as an operation of its own and gets a new id, unlike createLocalEvent() and
    // updateLocalEvent(), where the caller supplies it.
    const QString operationID = ID::make();
    NoteStoreCalendar &store = m_store.calendar();
    QFuture<CalendarEvent> applied;
    switch (change.kind) {
    case LocalEventChange::Kind::remove:
        applied = store.deleteLocalEvent(change.id, operationID);
        break;
    case LocalEventChange::Kind::restore:
        applied = store.restoreLocalEvent(change.id, operationID);
        break;
    case LocalEventChange::Kind::update:
        applied = store.updateLocalEvent(change.id, change.draft, std::nullopt, operationID);
        break;
    }
    return then<void>(this, applied, [this](QFuture<CalendarEvent> f) {
        // The failure is kept aside while the lists are reloaded and is thrown afterwards. The
        // display then matches the store after a refused change too, and the caller still learns
        // of the error.
        const std::exception_ptr error = failureOf(f);
        return then<void>(this, reload(), [error](QFuture<void>) {
            if (error)
                std::rethrow_exception(error);
            return done();
        });
    });
}

} // namespace tovra
