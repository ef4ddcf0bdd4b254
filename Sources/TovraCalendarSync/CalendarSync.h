// The calendar sync service: keeps the store's read-only mirror of the user's calendars current
// (connections, calendar lists, cached events), refreshes on a 900 s timer and on demand with
// back-off, connects and disconnects accounts, and answers event cards, pickers and day lists.
// A main-thread QObject; adapters and store work run on its own serial queue and their results
// come back to the main thread. `connections`, `calendars`, `version` and `refreshing` notify
// only on a real change. Failures of a refresh never remove saved events: they end as the
// connection's status and one sentence.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCalendarModel/EventCards.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraCalendarSync/CalendarAdapters.h"
#include "TovraCore/Entities.h"
#include "TovraFoundation/Clock.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class HTTPTransport;
class NoteStore;
class SerialQueue;
class TokenVault;
struct OAuthConfig;
struct OAuthTokens;

// A one-shot timer behind a seam, so tests drive the refresh timer and the debounce by hand.
class CalendarTimer {
public:
    virtual ~CalendarTimer() = default;
    // Replaces any running countdown.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
using CalendarTimerFactory = std::function<std::unique_ptr<CalendarTimer>()>;

class CalendarSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds refreshInterval{900};
    static constexpr std::chrono::seconds desktopDebounce{3};
    static constexpr int pageLimit = 200;

    // The seams the application and tests set before load().
    struct Seams {
        Clock clock = &Instant::now;
        std::function<QTimeZone()> zone = [] { return QTimeZone::systemTimeZone(); };
        CalendarTimerFactory timers;
        // Replaces the adapter choice for every connection when set.
        std::function<std::shared_ptr<CalendarAdapter>(const CalendarConnection &)> adapterOverride;
        // This computer's calendars: an adapter, and whether they can be read (blocking; run on
        // the service's queue). Both absent: this computer's calendars can't be connected.
        std::function<std::shared_ptr<CalendarAdapter>(const CalendarConnection &)> desktopAdapter;
        std::function<bool()> desktopAccess;
        // Registers the one "this computer's calendars changed" callback.
        std::function<void(std::function<void()>)> watchDesktop;
        // The client registration of a provider; none means it can't be used. May block on the
        // keyring (the user's own client secret): called on the service's queue.
        std::function<std::optional<OAuthConfig>(CalendarProviderKind)> oauthConfig;
        // The interactive sign-in; by default it is cancelled.
        std::function<QFuture<OAuthTokens>(const OAuthConfig &)> signIn;
        CalendarHosts hosts = CalendarHosts::published();
        QString deviceAccountName = QStringLiteral("This Computer");
    };

    // A change to a local event for undo and redo.
    struct LocalEventChange {
        enum class Kind : std::uint8_t { remove, restore, update };
        Kind kind;
        QString id;
        LocalEventDraft draft; // update only
    };

    static const QString &adminConsentStatus();
    static const QString &adminConsentMessage();
    static const QString &scopesNotGrantedMessage();

    // `store`, `transport` and `vault` are borrowed and must outlive the service.
    CalendarSync(NoteStore &store, HTTPTransport &transport, TokenVault &vault, Seams seams,
                 QObject *parent = nullptr);
    ~CalendarSync() override;

    Seams &seams() { return m_seams; }
    NoteStore &store() { return m_store; }
    // Where sign-ins are kept from now on (borrowed); connections made before keep theirs.
    TokenVault &tokenVault() const { return *m_vault; }
    void setTokenVault(TokenVault &vault) { m_vault = &vault; }

    const std::vector<CalendarConnection> &connections() const { return m_connections; }
    const std::vector<CalendarInfo> &calendars() const { return m_calendars; }
    int version() const { return m_version; }
    bool refreshing() const { return m_refreshing; }
    const std::map<QString, CalendarEvent> &events() const { return m_events; }
    const std::map<QString, CalendarLink> &links() const { return m_links; }
    bool isStopped() const { return m_stopped; }
    bool isConnected() const { return !m_connections.empty(); }
    // Back-off and failure counts per connection id, for status lines and tests.
    std::optional<Instant> backoff(const QString &connectionID) const;
    int failures(const QString &connectionID) const;

    // ---- state and lifecycle
    QFuture<void> load(bool refreshing);
    std::optional<CalendarInfo> calendar(const CalendarEvent &event) const;
    // The connection's adapter; none when its provider isn't set up. May read the keyring (the
    // user's own client secret): blocks, so the service itself calls it on its queue.
    std::shared_ptr<CalendarAdapter> adapter(const CalendarConnection &connection);
    QFuture<void> reload();
    void refreshSoon();
    void stop();
    // This computer's calendars changed: one refresh of their connections 3 s after the last call.
    void desktopCalendarsChanged();

    // ---- refresh
    QFuture<void> refreshAll(bool force);
    QFuture<void> refresh(const CalendarConnection &connection);
    // The week (Monday to Monday in `zone`) around a day outside the standard window.
    QFuture<void> ensureRange(LocalDate day, const QTimeZone &zone);
    static QString message(const std::exception_ptr &error, CalendarProviderKind provider);
    std::optional<Instant> lastRefresh() const;

    // ---- connections
    static QString connectionID(CalendarProviderKind provider, const QString &account);
    QFuture<void> connect(CalendarProviderKind provider);
    QFuture<void> reconnect(const CalendarConnection &connection);
    QFuture<void> disconnect(const CalendarConnection &connection, bool removeCachedEvents);
    QFuture<void> setVisible(const CalendarInfo &calendar, bool visible);

    // ---- cards, pickers and day lists (store failures give empty or absent results)
    QFuture<std::vector<CalendarEvent>> events(LocalDate day, const QTimeZone &zone);
    QFuture<std::optional<std::vector<CalendarEvent>>> loadEvents(LocalDate day, const QTimeZone &zone);
    QFuture<std::vector<CalendarEvent>> pickerEvents(const QString &query);
    QFuture<std::map<QString, int>> linkedNoteCounts(const std::vector<QString> &eventKeys);
    QFuture<std::vector<NoteSummary>> linkedNotes(const QString &eventKey);
    QFuture<void> load(const std::vector<QString> &linkIDs);
    EventCardContent eventCard(const QString &linkID);
    std::optional<QString> exportText(const QString &linkID);
    void remember(const CalendarLink &link, const CalendarEvent &event);
    void forget(const QString &linkID);
    std::optional<CalendarEvent> event(const QString &linkID) const;

    // ---- meeting notes and local events (the store's errors pass on unchanged)
    QFuture<NoteSummary> createNote(const CalendarEvent &event, const std::optional<QString> &notebookID);
    QFuture<CalendarEvent> createLocalEvent(const LocalEventDraft &draft, const QString &id, const QString &operationID);
    QFuture<CalendarEvent> updateLocalEvent(const CalendarEvent &event, const LocalEventDraft &draft,
                                            const QString &operationID);
    QFuture<void> applyLocalEventChange(const LocalEventChange &change);
    // "7" is 7; absent, empty or anything but an optionally signed 64-bit decimal is none.
    static std::optional<std::int64_t> revisionNumber(const std::optional<QString> &revision);
    int pendingCreations() const { return int(m_pendingCreations.size()); }

signals:
    void connectionsChanged();
    void calendarsChanged();
    void versionChanged();
    void refreshingChanged();

protected:
    // Views and cards reload on every rise.
    void bumpVersion();

private:
    struct Tickets;
    struct RefreshOutcome;

    void setConnections(std::vector<CalendarConnection> connections);
    void setCalendars(std::vector<CalendarInfo> calendars);
    void setRefreshing(bool refreshing);
    void postEventsChanged();
    void armRefreshTimer();
    using AdapterMaker = std::function<std::shared_ptr<CalendarAdapter>()>;
    // `adapter` to be made later, off the main thread, from the seams of now.
    AdapterMaker adapterMaker(const CalendarConnection &connection) const;
    // The provider's client registration, read on the queue.
    QFuture<std::optional<OAuthConfig>> configLater(CalendarProviderKind provider);
    // The interactive sign-in with that registration; notConnected without one.
    QFuture<OAuthTokens> signIn(CalendarProviderKind provider);
    void observeDesktop();
    std::unique_ptr<CalendarTimer> makeTimer() const;
    Instant now() const { return m_seams.clock(); }

    QFuture<void> refreshEach(std::vector<QString> ids, std::size_t next, bool force);
    QFuture<void> refreshConnections(std::vector<CalendarConnection> list, std::size_t next);
    QFuture<void> finishRefresh(const CalendarConnection &connection, const std::function<bool()> &current,
                                const RefreshOutcome &outcome);
    QFuture<void> markRefreshed(const CalendarConnection &connection);
    QFuture<void> mark(const CalendarConnection &connection, ConnectionStatus status, const QString &message);
    QFuture<void> record(CalendarConnection fallback, std::function<void(CalendarConnection &)> change);
    QFuture<void> afterConnect(const CalendarConnection &connection);
    QFuture<OAuthTokens> named(const OAuthTokens &tokens, CalendarProviderKind provider);
    QFuture<bool> desktopAccessGranted();

    NoteStore &m_store;
    HTTPTransport &m_transport;
    TokenVault *m_vault; // Not owned.
    Seams m_seams;

    std::vector<CalendarConnection> m_connections;
    std::vector<CalendarInfo> m_calendars;
    int m_version = 0;
    bool m_refreshing = false;
    std::map<QString, CalendarEvent> m_events;
    std::map<QString, CalendarLink> m_links;
    QSet<QString> m_missingLinks;
    QSet<QString> m_lookingUp;
    struct Pending {
        QString key;
        int count = 0;
    };
    std::map<QString, Pending> m_pendingCreations;
    std::shared_ptr<Tickets> m_tickets;
    std::map<QString, Instant> m_backoff;
    std::map<QString, int> m_failures;
    std::map<QString, Instant> m_fetchedRanges;
    std::unique_ptr<CalendarTimer> m_timer;
    std::unique_ptr<CalendarTimer> m_desktopRefresh;
    bool m_watchingDesktop = false;
    bool m_stopped = false;
    // Last: joined first on destruction, while everything its jobs borrow still exists.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tovra
