/*
 * Answers calendar HTTP requests from calendars held in memory, in two dialects on one base. A
 * request enters through handle, which takes the lock, lets a fault answer first, checks method
 * and bearer token, and passes on to the dialect's serve. That checks path and query, turns a
 * cursor into a starting version and an offset, has slice pick the events and wraps them in JSON.
 * One version counter, raised by each stored event, serves as the cursor that the last page hands
 * out. Edits take the same lock, so the stored calendars don't change while a reply is built.
 */
#include "CalendarServiceModels.h"

#include <QtCore/QUrl>

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;

// `why` is spliced into the JSON unescaped, so it must hold no quotes or backslashes.
Reply badRequest(const QByteArray &why)
{
    return Reply::json(400, R"({"error":{"code":400,"message":")" + why + R"("}})");
}

// The items are JSON already and go in as they are; an empty list gives "[]".
QByteArray joinedList(const std::vector<QByteArray> &items)
{
    QByteArray out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

// The number after `prefix`, or -1.
int numberAfter(const QByteArray &text, const char *prefix)
{
    // With prefix "v", "v12" gives 12, while "12", "v" and "v-3" all give -1. Zero is a valid
    // result, so callers test for < 0.
    if (!text.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = text.mid(int(qstrlen(prefix))).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

} // namespace

// Pairs keep their order because the serve methods check items by position. Splitting comes before
// decoding, so an encoded separator stays inside its value: "a=b%26c" gives one pair, "a" and
// "b&c".
std::vector<std::pair<QByteArray, QByteArray>> queryItems(const QByteArray &query)
{
    std::vector<std::pair<QByteArray, QByteArray>> items;
    // Splitting an empty query would give one empty part, and so one pair too many.
    if (query.isEmpty())
        return items;
    for (const QByteArray &part : query.split('&')) {
        const int eq = part.indexOf('=');
        items.emplace_back(QByteArray::fromPercentEncoding(part.left(eq)),
                           eq < 0 ? QByteArray() : QByteArray::fromPercentEncoding(part.mid(eq + 1)));
    }
    return items;
}

LoopbackHttpServer::Reply CalendarServiceModel::handle(const Request &request)
{
    // Held through the fault and serve. The mutex isn't recursive, so neither may call the locking
    // edits such as addEvent; slice, version and calendars take no lock for that reason.
    std::lock_guard lock(m_mutex);
    // Comes before the method and token checks, so a fault can answer any request. One that
    // returns nullopt lets the request go on as usual.
    if (m_fault)
        if (auto reply = m_fault(request))
            return *reply;
    if (request.method != "GET")
        return badRequest("method");
    if (request.header("Authorization") != "Bearer " + m_token.toUtf8())
        return Reply::json(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
    return serve(request);
}

void CalendarServiceModel::addCalendar(const QString &id, const QByteArray &json)
{
    std::lock_guard lock(m_mutex);
    m_calendars.push_back({id, json, {}});
}

// The counter is shared by all calendars and starts at 0, so the first event gets version 1. A
// changed event is added as a further entry, with nothing replaced. An unknown calendar stores
// nothing and leaves the counter alone.
void CalendarServiceModel::addEvent(const QString &calendarID, const QByteArray &json)
{
    std::lock_guard lock(m_mutex);
    for (ModelCalendar &c : m_calendars)
        if (c.id == calendarID)
            c.events.push_back({json, ++m_version});
}

void CalendarServiceModel::expireCursors()
{
    std::lock_guard lock(m_mutex);
    // With the counter at 3, the cursors v0 to v3 are now refused. A full read still hands out v3
    // until another event raises the counter, so add one before expecting a new cursor to be
    // taken.
    m_expiredBelow = m_version;
}

void CalendarServiceModel::setToken(const QString &token)
{
    std::lock_guard lock(m_mutex);
    m_token = token;
}

void CalendarServiceModel::setFault(std::function<std::optional<Reply>(const Request &)> fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = std::move(fault);
}

// The offset counts within the events newer than `after`, not within the whole calendar. With
// versions 1 to 5, after 2 and size 2, offset 0 gives 3 and 4 with more set, and offset 2 gives 5
// with more cleared. New events go to the end, so offsets handed out earlier stay right.
std::vector<QByteArray> CalendarServiceModel::slice(const QString &calendarID, int after, int offset, int size,
                                                    bool *more) const
{
    std::vector<QByteArray> all;
    for (const ModelCalendar &c : m_calendars)
        if (c.id == calendarID)
            for (const ModelCalendar::Event &e : c.events)
                if (e.version > after)
                    all.push_back(e.json);
    std::vector<QByteArray> page;
    for (int i = offset; i < int(all.size()) && i < offset + size; ++i)
        page.push_back(all[std::size_t(i)]);
    *more = offset + size < int(all.size());
    return page;
}

// ---- Google

LoopbackHttpServer::Reply GoogleCalendarModel::serve(const Request &request)
{
    const QByteArray path = request.path();
    const auto items = queryItems(request.query());
    // True when item i exists and has this key; the bounds check lets it be asked past the end.
    auto at = [&](std::size_t i, const char *key) { return i < items.size() && items[i].first == key; };
    if (path == "/calendar/v3/users/me/calendarList") {
        if (!at(0, "maxResults") || items[0].second != "250" || items.size() > 2 || (items.size() == 2 && !at(1, "pageToken")))
            return badRequest("calendarList query");
        const int offset = items.size() == 2 ? numberAfter(items[1].second, "p") : 0;
        if (offset < 0)
            return badRequest("pageToken");
        std::vector<QByteArray> page;
        // The query must ask for 250, but the page is cut at listPageSize, so a small value there
        // forces paging without a change in the client's request.
        for (int i = offset; i < int(calendars().size()) && i < offset + listPageSize; ++i)
            page.push_back(calendars()[std::size_t(i)].json);
        QByteArray body = "{\"kind\":\"calendar#calendarList\",\"items\":" + joinedList(page);
        if (offset + listPageSize < int(calendars().size()))
            body += ",\"nextPageToken\":\"p" + QByteArray::number(offset + listPageSize) + "\"";
        return Reply::json(200, body + "}");
    }
    const QByteArray prefix = "/calendar/v3/calendars/";
    if (!path.startsWith(prefix) || !path.endsWith("/events"))
        return Reply::json(404, R"({"error":{"code":404,"message":"Not Found"}})");
    // The 7 is the length of "/events". The id is decoded after it is cut out: "a%40b" finds the
    // calendar "a@b".
    const QString calendarID = QString::fromUtf8(
        QByteArray::fromPercentEncoding(path.mid(prefix.size(), path.size() - prefix.size() - 7)));
    if (!at(0, "singleEvents") || items[0].second != "true" || !at(1, "showDeleted") || items[1].second != "true"
        || !at(2, "maxResults") || items[2].second != "250")
        return badRequest("events query");
    // Index of the first item not yet accepted; each accepted part moves it on.
    std::size_t next = 3;
    // Event versions start at 1, so 0 selects them all for a read without a cursor.
    int after = 0;
    if (at(next, "syncToken")) {
        after = numberAfter(items[next].second, "v");
        if (after < 0)
            return badRequest("syncToken");
        if (expired(after))
            return Reply::json(410, R"({"error":{"code":410,"message":"Sync token is no longer valid"}})");
        ++next;
    } else if (at(next, "timeMin") && at(next + 1, "timeMax")) {
        // The window is checked for its UTC form and doesn't filter the events.
        if (!items[next].second.endsWith('Z') || !items[next + 1].second.endsWith('Z'))
            return badRequest("window");
        next += 2;
    } else {
        return badRequest("no cursor and no window");
    }
    // A page token holds just the offset, so the client has to repeat the sync token or window
    // with it.
    int offset = 0;
    if (at(next, "pageToken")) {
        offset = numberAfter(items[next].second, "p");
        if (offset < 0)
            return badRequest("pageToken");
        ++next;
    }
    // Anything left over is refused, including a window sent along with a sync token.
    if (next != items.size())
        return badRequest("extra query items");
    bool known = false;
    for (const ModelCalendar &c : calendars())
        known = known || c.id == calendarID;
    if (!known)
        return Reply::json(404, R"({"error":{"code":404,"message":"Not Found"}})");
    bool more = false;
    const auto page = slice(calendarID, after, offset, eventPageSize, &more);
    QByteArray body = "{\"kind\":\"calendar#events\",\"items\":" + joinedList(page);
    // A reply carries one token or the other. Five events with a page size of 2 give p2, then p4,
    // then v5 on the last page.
    if (more)
        body += ",\"nextPageToken\":\"p" + QByteArray::number(offset + eventPageSize) + "\"";
    else
        body += ",\"nextSyncToken\":\"v" + QByteArray::number(version()) + "\"";
    return Reply::json(200, body + "}");
}

// ---- Graph

LoopbackHttpServer::Reply GraphCalendarModel::serve(const Request &request)
{
    const QByteArray path = request.path();
    const auto items = queryItems(request.query());
    if (path == "/v1.0/me") {
        // Compared undecoded, so an encoded comma is refused. This path is answered before the
        // Prefer check and needs no such header.
        if (request.query() != "$select=mail,userPrincipalName")
            return badRequest("me query");
        // Both values are spliced in as raw JSON: a string must bring its own quotes, and null
        // goes without.
        return Reply::json(200, "{\"mail\":" + mail + ",\"userPrincipalName\":" + userPrincipalName + "}");
    }
    if (request.header("Prefer") != "outlook.timezone=\"UTC\", odata.maxpagesize=100")
        return badRequest("Prefer");
    if (path == "/v1.0/me/calendars") {
        int offset = 0;
        if (items.size() == 2 && items[1].first == "$skip")
            offset = items[1].second.toInt();
        else if (request.query() != "$top=100")
            return badRequest("calendars query");
        std::vector<QByteArray> page;
        for (int i = offset; i < int(calendars().size()) && i < offset + listPageSize; ++i)
            page.push_back(calendars()[std::size_t(i)].json);
        QByteArray body = "{\"value\":" + joinedList(page);
        // The client follows this link as it stands, so `root` must be set before paging starts.
        if (offset + listPageSize < int(calendars().size()))
            body += ",\"@odata.nextLink\":\"" + root + "/v1.0/me/calendars?$top=100&$skip="
                + QByteArray::number(offset + listPageSize) + "\"";
        return Reply::json(200, body + "}");
    }
    const QByteArray prefix = "/v1.0/me/calendars/";
    const QByteArray suffix = "/calendarView/delta";
    if (!path.startsWith(prefix) || !path.endsWith(suffix))
        return Reply::json(404, R"({"error":{"code":"ErrorItemNotFound"}})");
    // Kept encoded as well, so the links below repeat the path just as the client wrote it.
    const QByteArray encodedID = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    const QString calendarID = QString::fromUtf8(QByteArray::fromPercentEncoding(encodedID));
    // Three query forms are taken: a window starts a full read, $deltatoken reads what came after
    // a version, and $skiptoken continues either of them.
    int after = 0, offset = 0;
    if (items.size() == 2 && items[0].first == "startDateTime" && items[1].first == "endDateTime") {
        if (!items[0].second.endsWith('Z') || !items[1].second.endsWith('Z'))
            return badRequest("window");
    } else if (items.size() == 1 && items[0].first == "$deltatoken") {
        after = numberAfter(items[0].second, "v");
        if (after < 0)
            return badRequest("deltatoken");
        if (expired(after))
            return Reply::json(410, R"({"error":{"code":"SyncStateNotFound"}})");
    } else if (items.size() == 2 && items[0].first == "$skiptoken" && items[1].first == "after") {
        // The link made below carries both numbers, as in "$skiptoken=2&after=3"; without `after`,
        // the second page of a delta read would count through the whole calendar.
        offset = items[0].second.toInt();
        after = items[1].second.toInt();
    } else {
        return badRequest("delta query");
    }
    bool more = false;
    const auto page = slice(calendarID, after, offset, eventPageSize, &more);
    const QByteArray link = root + prefix + encodedID + suffix;
    QByteArray body = "{\"value\":" + joinedList(page);
    if (more)
        body += ",\"@odata.nextLink\":\"" + link + "?$skiptoken=" + QByteArray::number(offset + eventPageSize)
            + "&after=" + QByteArray::number(after) + "\"";
    else
        body += ",\"@odata.deltaLink\":\"" + link + "?$deltatoken=v" + QByteArray::number(version()) + "\"";
    return Reply::json(200, body + "}");
}

} // namespace tovra
