/*
 * Fetches calendar lists and event pages from Google Calendar and Microsoft Graph, and builds the
 * OAuth settings for both sign-ins. Each adapter forms a URL on its base address, sends it through
 * authorizedGET(), which adds the bearer token and has the answer checked, and passes the body to
 * the matching format class for decoding. calendars() follows all pages itself, while events()
 * returns one page and leaves the loop to its caller. Google's page and sync tokens are plain
 * query values; Graph's are complete links, which are compared with the base address before use.
 */
#include "TovraCalendarSync/CalendarAdapters.h"

#include "TovraAuth/OAuth/HTTPChecks.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarModel/CalendarFormats.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QDateTime>

#include <cmath>

namespace tovra {

namespace {

constexpr double requestTimeout = 30;

QUrl joined(const QUrl &base, const QByteArray &rest)
{
    // Appends to the encoded text instead of resolving a relative URL, which would replace the
    // base's own path such as /calendar/v3. `rest` must already be percent-encoded, as strict mode
    // makes the URL invalid otherwise.
    return QUrl::fromEncoded(base.toEncoded() + rest, QUrl::StrictMode);
}

// Escapes everything but letters, digits and "-._~", so the colons of a time become %3A and a "+"
// or "&" inside a token can't be read as part of the query's syntax.
QByteArray queryValue(const QString &value) { return QUrl::toPercentEncoding(value); }

QUrl withRoot(const QUrl &root, const QUrl &published)
{
    QUrl url = published;
    url.setScheme(root.scheme());
    url.setHost(root.host());
    // A root without a port gives -1 here, which QUrl takes as no explicit port. Path and query
    // stay those of the published address.
    url.setPort(root.port());
    return url;
}

} // namespace

// ---- hosts

const CalendarHosts &CalendarHosts::published()
{
    static const CalendarHosts hosts{
        QUrl(QStringLiteral("https://www.googleapis.com/calendar/v3")),
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke")),
        QUrl(QStringLiteral("https://graph.microsoft.com/v1.0")),
        QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")),
        QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")),
    };
    return hosts;
}

CalendarHosts CalendarHosts::at(const QUrl &root)
{
    const CalendarHosts &p = published();
    return {withRoot(root, p.googleAPI),  withRoot(root, p.googleAuthorize),    withRoot(root, p.googleToken),
            withRoot(root, p.googleRevoke), withRoot(root, p.graphAPI),       withRoot(root, p.microsoftAuthorize),
            withRoot(root, p.microsoftToken)};
}

// ---- requests

QByteArray authorizedGET(const QUrl &url, const ExtraHeaders &headers, AccessTokenSource &tokens,
                         HTTPTransport &transport, const AnswerCheck &check)
{
    // Makes at most two passes. The token is asked for inside the loop, so the second pass carries
    // what the source gives after invalidate(). Failures of the token source or of the transport
    // arise outside the try block and are never retried here.
    for (int attempt = 0;; ++attempt) {
        HTTPRequest request("GET", url);
        request.timeout = requestTimeout;
        request.headers.append({"Authorization", "Bearer " + tokens.accessToken().toUtf8()});
        request.headers.append(headers);
        HTTPAnswer answer = transport.send(request);
        try {
            // A check rejects an answer by throwing; a plain return accepts it, and the body is
            // then moved out.
            check(answer);
            return std::move(answer.body);
        } catch (const CalendarSyncError &e) {
            if (e.kind() != CalendarSyncError::Kind::unauthorized || attempt > 0)
                throw;
        }
        tokens.invalidate();
    }
}

// An id like a#b/c becomes a%23b%2Fc. Left raw, the slash would split it into two path segments
// and the "#" would cut off the rest of the URL as a fragment.
QByteArray CalendarRequests::pathSegment(const QString &id)
{
    // The characters a path allows, less "/".
    return QUrl::toPercentEncoding(id, "!$&'()*+,;=:@");
}

QString CalendarRequests::instantText(Instant instant)
{
    // Rounds down rather than towards zero, so times before 1970 don't move forward: -0.5 becomes
    // -1, the last second of 1969.
    const auto seconds = static_cast<qint64>(std::floor(instant.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// ---- Google

const QStringList &GoogleCalendarAdapter::scopes()
{
    static const QStringList list = {QStringLiteral("https://www.googleapis.com/auth/calendar.calendarlist.readonly"),
                                     QStringLiteral("https://www.googleapis.com/auth/calendar.events.readonly")};
    return list;
}

const QStringList &GoogleCalendarAdapter::coveringScopes()
{
    static const QStringList list = {QStringLiteral("https://www.googleapis.com/auth/calendar.readonly"),
                                     QStringLiteral("https://www.googleapis.com/auth/calendar")};
    return list;
}

GoogleCalendarAdapter::GoogleCalendarAdapter(QString connectionID, std::shared_ptr<AccessTokenSource> tokens,
                                             HTTPTransport &transport, Clock clock, QUrl base)
    : m_connectionID(std::move(connectionID)), m_tokens(std::move(tokens)), m_transport(transport),
      m_clock(std::move(clock)), m_base(std::move(base))
{
}

std::vector<CalendarInfo> GoogleCalendarAdapter::calendars()
{
    std::vector<CalendarInfo> result;
    std::optional<QString> token;
    // The first request has no page token. Each later one repeats the same query and adds the
    // token of the page before, until a page comes without one.
    do {
        QByteArray rest = "/users/me/calendarList?maxResults=250";
        if (token)
            rest += "&pageToken=" + queryValue(*token);
        const QByteArray body = authorizedGET(joined(m_base, rest), {}, *m_tokens, m_transport, &checkHTTP);
        CalendarListPage page = GoogleCalendarFormat::calendars(body, m_connectionID);
        result.insert(result.end(), page.calendars.begin(), page.calendars.end());
        token = std::move(page.nextPage);
    } while (token);
    return result;
}

EventPage GoogleCalendarAdapter::events(const QString &calendarID, const DateInterval &window,
                                        const std::optional<QString> &cursor, const std::optional<QString> &page)
{
    // singleEvents has the service expand recurring events into single occurrences, and
    // showDeleted keeps cancelled ones in the answer, so a removal can be noticed.
    QByteArray rest = "/calendars/" + CalendarRequests::pathSegment(calendarID)
        + "/events?singleEvents=true&showDeleted=true&maxResults=250";
    // Google doesn't accept time bounds together with a sync token, so the window is sent only
    // when there is no cursor.
    if (cursor)
        rest += "&syncToken=" + queryValue(*cursor);
    else
        rest += "&timeMin=" + queryValue(CalendarRequests::instantText(window.start))
            + "&timeMax=" + queryValue(CalendarRequests::instantText(window.end));
    // Comes on top of the cursor or window above, so a caller must pass the same ones for each
    // page of an answer.
    if (page)
        rest += "&pageToken=" + queryValue(*page);
    const QByteArray body = authorizedGET(joined(m_base, rest), {}, *m_tokens, m_transport, &checkHTTP);
    return GoogleCalendarFormat::page(body, m_connectionID, calendarID, m_clock());
}

// ---- Microsoft Graph

const ExtraHeaders &GraphCalendarAdapter::headers()
{
    static const ExtraHeaders list = {{"Prefer", "outlook.timezone=\"UTC\", odata.maxpagesize=100"}};
    return list;
}

void GraphCalendarAdapter::check(const HTTPAnswer &answer)
{
    const int status = answer.response.status;
    // Tested before checkHTTP(), whose unauthorized error would make authorizedGET() drop the
    // token and ask again. A new token can't replace an administrator's approval.
    if ((status == 401 || status == 403) && MicrosoftConsent::required(answer.body))
        throw OAuthError(OAuthError::Kind::adminConsentRequired);
    checkHTTP(answer);
}

std::optional<QUrl> GraphCalendarAdapter::graphURL(const QString &link, const QUrl &base)
{
    const QUrl url(link, QUrl::StrictMode);
    // A link without a port counts as 443, so it matches a base that spells the port out, and the
    // other way round. Hosts are compared in their encoded form, so an international name has one
    // spelling.
    if (!url.isValid() || url.scheme() != base.scheme()
        || url.host(QUrl::FullyEncoded) != base.host(QUrl::FullyEncoded) || url.port(443) != base.port(443))
        return std::nullopt;
    if (!url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> GraphCalendarAdapter::accountName(const QString &accessToken, HTTPTransport &transport,
                                                         const QUrl &base)
{
    // Takes a bare access token and makes a single attempt, because it runs during sign-in, before
    // the connection has an id under which tokens could be kept.
    HTTPRequest request("GET", joined(base, "/me?$select=mail,userPrincipalName"));
    request.timeout = requestTimeout;
    request.headers.append({"Authorization", "Bearer " + accessToken.toUtf8()});
    try {
        const HTTPAnswer answer = transport.send(request);
        if (answer.response.status < 200 || answer.response.status > 299)
            return std::nullopt;
        const JSONValue json = JSONValue::decode(answer.body, CalendarFormats::maxDepth);
        // The mail address is preferred. The principal name is used when mail is absent, isn't a
        // string or is blank after trimming.
        for (const char *key : {"mail", "userPrincipalName"}) {
            const JSONValue *member = json.find(QLatin1String(key));
            const QString name = member ? member->stringValue().value_or(QString()).trimmed() : QString();
            if (!name.isEmpty())
                return name;
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

GraphCalendarAdapter::GraphCalendarAdapter(QString connectionID, std::shared_ptr<AccessTokenSource> tokens,
                                           HTTPTransport &transport, Clock clock, QUrl base)
    : m_connectionID(std::move(connectionID)), m_tokens(std::move(tokens)), m_transport(transport),
      m_clock(std::move(clock)), m_base(std::move(base))
{
}

QByteArray GraphCalendarAdapter::get(const QUrl &url)
{
    return authorizedGET(url, headers(), *m_tokens, m_transport, &GraphCalendarAdapter::check);
}

std::vector<CalendarInfo> GraphCalendarAdapter::calendars()
{
    std::vector<CalendarInfo> result;
    std::optional<QUrl> url = joined(m_base, "/me/calendars?$top=100");
    // A next link is a complete address with its own query, so nothing is added to it.
    while (url) {
        CalendarListPage page = GraphCalendarFormat::calendars(get(*url), m_connectionID);
        result.insert(result.end(), page.calendars.begin(), page.calendars.end());
        // A next link off the Graph host ends the list quietly.
        url = page.nextPage ? graphURL(*page.nextPage, m_base) : std::nullopt;
    }
    return result;
}

EventPage GraphCalendarAdapter::events(const QString &calendarID, const DateInterval &window,
                                       const std::optional<QString> &cursor, const std::optional<QString> &page)
{
    std::optional<QUrl> url;
    // A page link goes before a cursor, as it continues an answer already begun. With neither, or
    // with a link that graphURL() refuses, the query starts anew on the window.
    if (page)
        url = graphURL(*page, m_base);
    else if (cursor)
        url = graphURL(*cursor, m_base);
    // The window is used only in this request. The links Graph hands back carry the state of the
    // query themselves.
    if (!url)
        url = joined(m_base, "/me/calendars/" + CalendarRequests::pathSegment(calendarID)
                                 + "/calendarView/delta?startDateTime="
                                 + queryValue(CalendarRequests::instantText(window.start))
                                 + "&endDateTime=" + queryValue(CalendarRequests::instantText(window.end)));
    const QByteArray body = get(*url);
    return GraphCalendarFormat::page(body, m_connectionID, calendarID, m_clock());
}

// ---- sign-in presets

OAuthConfig OAuthPresets::google(const QString &clientID, const std::optional<QString> &clientSecret,
                                 const CalendarHosts &hosts)
{
    OAuthConfig config;
    config.authorizeURL = hosts.googleAuthorize;
    config.tokenURL = hosts.googleToken;
    config.revokeURL = hosts.googleRevoke;
    config.clientID = clientID;
    config.clientSecret = clientSecret;
    config.scopes = (QStringList{QStringLiteral("openid"), QStringLiteral("email")} + GoogleCalendarAdapter::scopes())
                        .join(QLatin1Char(' '));
    // Offline access asks Google for a refresh token, and the consent prompt makes it issue one on
    // a repeated sign-in too.
    config.extra = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                    {QStringLiteral("prompt"), QStringLiteral("consent")}};
    config.usesPKCE = true;
    config.scopesOnRefresh = false;
    // Only the calendar scopes are required; openid and email are requested above but not insisted
    // on.
    config.requiredScopes = GoogleCalendarAdapter::scopes();
    config.coveringScopes = GoogleCalendarAdapter::coveringScopes();
    return config;
}

OAuthConfig OAuthPresets::microsoft(const QString &clientID, const CalendarHosts &hosts)
{
    OAuthConfig config;
    config.authorizeURL = hosts.microsoftAuthorize;
    config.tokenURL = hosts.microsoftToken;
    config.clientID = clientID;
    // offline_access is the scope that makes Microsoft issue a refresh token.
    config.scopes = QStringLiteral("openid email profile offline_access https://graph.microsoft.com/Calendars.Read "
                                   "https://graph.microsoft.com/User.Read");
    // Shows the account chooser even when the browser already has a session, so another account
    // can be picked.
    config.extra = {{QStringLiteral("response_mode"), QStringLiteral("query")},
                    {QStringLiteral("prompt"), QStringLiteral("select_account")}};
    config.usesPKCE = true;
    config.scopesOnRefresh = true;
    return config;
}

} // namespace tovra
