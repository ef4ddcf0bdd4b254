// One interface per calendar source (which calendars, one page of events of one calendar), the
// two web adapters over the Google Calendar API and Microsoft Graph, the authorised GET they
// share (one retry after a refused token), and the OAuth presets of both providers. Adapters
// only read, keep no state and block on the network: run them on a worker queue, never on the
// GUI thread. They log nothing.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraFoundation/Clock.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AccessTokenSource;
class HTTPTransport;
struct HTTPAnswer;
struct OAuthConfig;

// The services' published addresses, in one place; tests point them at 127.0.0.1.
struct CalendarHosts {
    QUrl googleAPI;        // Google Calendar API v3 root
    QUrl googleAuthorize;  // OAuth 2.0 authorisation endpoint
    QUrl googleToken;
    QUrl googleRevoke;
    QUrl graphAPI;         // Microsoft Graph v1.0 root
    QUrl microsoftAuthorize;
    QUrl microsoftToken;

    static const CalendarHosts &published();
    // Every address on `root` (scheme, host and port), with the same paths.
    static CalendarHosts at(const QUrl &root);
};

class CalendarAdapter {
public:
    virtual ~CalendarAdapter() = default;
    virtual CalendarProviderKind provider() const = 0;
    // Whether events() answers with a sync cursor in nextCursor and takes it back.
    virtual bool supportsCursors() const = 0;
    // Every calendar of the connection (all pages). Blocking.
    virtual std::vector<CalendarInfo> calendars() = 0;
    // One page: changes since `cursor`, or every event in `window`; `page` continues a paged answer.
    virtual EventPage events(const QString &calendarID, const DateInterval &window,
                             const std::optional<QString> &cursor, const std::optional<QString> &page) = 0;
};

using AnswerCheck = std::function<void(const HTTPAnswer &)>;
using ExtraHeaders = QList<QPair<QByteArray, QByteArray>>;

// GET with "Authorization: Bearer <token>" then `headers`, 30 s; the body of an answer `check`
// accepts. A first CalendarSyncError unauthorized invalidates the token source and sends once more.
QByteArray authorizedGET(const QUrl &url, const ExtraHeaders &headers, AccessTokenSource &tokens,
                         HTTPTransport &transport, const AnswerCheck &check);

namespace CalendarRequests {
// A calendar id as one path segment: "/" and "#" escaped, ":" and "@" kept.
QByteArray pathSegment(const QString &id);
// UTC, whole seconds, "Z".
QString instantText(Instant instant);
} // namespace CalendarRequests

class GoogleCalendarAdapter final : public CalendarAdapter {
public:
    static const QStringList &scopes();         // calendar list and events, read only
    static const QStringList &coveringScopes(); // broader grants that satisfy scopes()

    // `transport` is borrowed and must outlive the adapter.
    GoogleCalendarAdapter(QString connectionID, std::shared_ptr<AccessTokenSource> tokens, HTTPTransport &transport,
                          Clock clock = &Instant::now, QUrl base = CalendarHosts::published().googleAPI);

    CalendarProviderKind provider() const override { return CalendarProviderKind::google; }
    bool supportsCursors() const override { return true; }
    std::vector<CalendarInfo> calendars() override;
    EventPage events(const QString &calendarID, const DateInterval &window, const std::optional<QString> &cursor,
                     const std::optional<QString> &page) override;

private:
    QString m_connectionID;
    std::shared_ptr<AccessTokenSource> m_tokens;
    HTTPTransport &m_transport;
    Clock m_clock;
    QUrl m_base;
};

class GraphCalendarAdapter final : public CalendarAdapter {
public:
    // Times in UTC and delta pages of 100.
    static const ExtraHeaders &headers();
    // A 401 or 403 naming an administrator-consent code is OAuthError adminConsentRequired
    // (no token refresh); everything else goes through checkHTTP.
    static void check(const HTTPAnswer &answer);
    // The link only when it is on `base`'s scheme, host and port: a bearer token goes nowhere else.
    static std::optional<QUrl> graphURL(const QString &link, const QUrl &base = CalendarHosts::published().graphAPI);
    // The account's mail or user principal name, trimmed; none on any failure.
    static std::optional<QString> accountName(const QString &accessToken, HTTPTransport &transport,
                                              const QUrl &base = CalendarHosts::published().graphAPI);

    GraphCalendarAdapter(QString connectionID, std::shared_ptr<AccessTokenSource> tokens, HTTPTransport &transport,
                         Clock clock = &Instant::now, QUrl base = CalendarHosts::published().graphAPI);

    CalendarProviderKind provider() const override { return CalendarProviderKind::microsoft; }
    bool supportsCursors() const override { return true; }
    std::vector<CalendarInfo> calendars() override;
    EventPage events(const QString &calendarID, const DateInterval &window, const std::optional<QString> &cursor,
                     const std::optional<QString> &page) override;

private:
    QByteArray get(const QUrl &url);

    QString m_connectionID;
    std::shared_ptr<AccessTokenSource> m_tokens;
    HTTPTransport &m_transport;
    Clock m_clock;
    QUrl m_base;
};

namespace OAuthPresets {
OAuthConfig google(const QString &clientID, const std::optional<QString> &clientSecret,
                   const CalendarHosts &hosts = CalendarHosts::published());
OAuthConfig microsoft(const QString &clientID, const CalendarHosts &hosts = CalendarHosts::published());
} // namespace OAuthPresets

} // namespace tovra
