#include "TovraCalendarModel/CalendarFormats.h"

#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Unicode.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <exception>

namespace tovra {

namespace {

[[noreturn]] void invalid()
{
    throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
}

// JSONValue::find for a member name of ours, without building a text for each look-up (most
// look for members an event lacks). Names match under canonical equivalence as there: a
// Latin-1 name is composed, so only a key with a character from U+0300 on can equal it otherwise.
const JSONValue *find(const JSONValue &object, QLatin1StringView key)
{
    const JSONValue::Object *members = object.objectValue();
    if (!members)
        return nullptr;
    const auto it = std::lower_bound(members->begin(), members->end(), key,
                                     [](const auto &entry, QLatin1StringView k) { return entry.first < k; });
    if (it != members->end() && it->first == key)
        return &it->second;
    for (const auto &[name, value] : *members) {
        const bool plain = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x0300; });
        if (!plain && Unicode::canonicallyEqual(name, QString(key)))
            return &value;
    }
    return nullptr;
}

// The answer's list member, after the depth check and the parse.
struct Answer {
    JSONValue top;
    const JSONValue::Array *list = nullptr;
};

Answer read(const QByteArray &body, const char *listKey)
{
    // Decoding measures the depth before it parses (TooDeeplyNested, refused here too).
    Answer answer;
    try {
        answer.top = JSONValue::decode(body, CalendarFormats::maxDepth);
    } catch (const std::exception &) {
        invalid();
    }
    const JSONValue *list = find(answer.top, QLatin1String(listKey));
    if (!list || !list->isArray())
        invalid();
    answer.list = list->arrayValue();
    return answer;
}

// Typed member reading: a member of another type is absent.
std::optional<QString> text(const JSONValue *object, const char *key)
{
    if (!object)
        return std::nullopt;
    const JSONValue *member = find(*object, QLatin1String(key));
    return member ? member->stringValue() : std::nullopt;
}

std::optional<QString> text(const JSONValue &object, const char *key) { return text(&object, key); }

const JSONValue *member(const JSONValue *object, const char *key)
{
    return object ? find(*object, QLatin1String(key)) : nullptr;
}

bool isTrue(const JSONValue &object, const char *key)
{
    const JSONValue *m = find(object, QLatin1String(key));
    return m && m->boolValue().value_or(false);
}

bool has(const JSONValue &object, const char *key) { return find(object, QLatin1String(key)) != nullptr; }

// Each element that is an object with a string "id", in order.
template <typename F>
void eachElement(const Answer &answer, F f)
{
    for (const JSONValue &e : *answer.list) {
        if (!e.isObject())
            continue;
        if (const auto id = text(e, "id"))
            f(e, *id);
    }
}

template <typename F>
CalendarListPage calendarList(const QByteArray &body, const char *listKey, const char *nextKey, F calendar)
{
    const Answer answer = read(body, listKey);
    CalendarListPage page;
    eachElement(answer, [&](const JSONValue &element, const QString &id) { page.calendars.push_back(calendar(element, id)); });
    page.nextPage = text(answer.top, nextKey);
    return page;
}

LocalDate dayAfter(LocalDate day) { return day.addingDays(1); }

EventTime allDay(LocalDate start, std::optional<LocalDate> end)
{
    const LocalDate next = dayAfter(start);
    return EventTime::allDay(start, std::max(end.value_or(next), next));
}

std::optional<QString> validZone(const std::optional<QString> &zone)
{
    if (zone && When::isValidTimeZone(*zone))
        return zone;
    return std::nullopt;
}

EventTime timed(Instant start, std::optional<Instant> end, std::optional<QString> zone)
{
    Instant finish = end.value_or(start);
    if (finish < start)
        finish = start;
    return EventTime::timed(start, finish, std::move(zone));
}

// Fixed-width ASCII digits at `at`, or -1.
int digits(QStringView s, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[at + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss[.f{1,3}](Z|±hh:mm)", nothing more or less.
std::optional<Instant> strictInstant(QStringView s)
{
    if (s.size() < 20)
        return std::nullopt;
    if (s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-') || s[10] != QLatin1Char('T') || s[13] != QLatin1Char(':')
        || s[16] != QLatin1Char(':'))
        return std::nullopt;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (!LocalDate::make(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (s[at] == QLatin1Char('.')) {
        ++at;
        int count = 0;
        while (at < s.size() && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) {
            if (++count > 3)
                return std::nullopt;
            millis = millis * 10 + (s[at].unicode() - '0');
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        for (int i = count; i < 3; ++i)
            millis *= 10;
    }
    std::int64_t offset = 0;
    const QStringView zone = s.mid(at);
    if (zone == u"Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-'))
               && zone[3] == QLatin1Char(':')) {
        const int oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offset = (std::int64_t(oh) * 60 + om) * 60 * (zone[0] == QLatin1Char('-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t seconds = ISODate::days(year, month, day) * 86400 + std::int64_t(hour) * 3600
        + std::int64_t(minute) * 60 + second - offset;
    return Instant::fromMillis(seconds * 1000 + millis);
}

} // namespace

// ---- instants and markup

std::optional<Instant> parseInstant(const std::optional<QString> &given, bool assumeUTC)
{
    if (!given)
        return std::nullopt;
    QString text = *given;
    if (assumeUTC && !text.endsWith(QLatin1Char('Z')) && !text.contains(QLatin1Char('+'))
        && !text.mid(10).contains(QLatin1Char('-')))
        text += QLatin1Char('Z');
    if (auto instant = strictInstant(text))
        return instant;
    // Longer fractions (Graph writes seven digits) are cut to milliseconds.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    qsizetype zoneAt = -1;
    for (qsizetype i = dot; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('Z') || c == QLatin1Char('+') || c == QLatin1Char('-')) {
            zoneAt = i;
            break;
        }
    }
    if (zoneAt < 0)
        return std::nullopt;
    const QString rebuilt = text.left(dot) + QLatin1Char('.') + text.mid(dot + 1, zoneAt - dot - 1).left(3)
        + text.mid(zoneAt);
    return strictInstant(rebuilt);
}

QString plainText(const QString &markup)
{
    QString out;
    QString tag;
    bool inTag = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, markup);
    qsizetype start = 0;
    std::vector<QStringView> clusters;
    while (graphemes.toNextBoundary() >= 0) {
        const qsizetype end = graphemes.position();
        clusters.push_back(QStringView(markup).mid(start, end - start));
        start = end;
    }
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const QStringView c = clusters[i];
        if (!inTag) {
            if (c == u"<" && i + 1 < clusters.size()) {
                const QStringView next = clusters[i + 1];
                const char32_t first = next.toUcs4().value(0);
                if (QChar::isLetter(first) || next.startsWith(QLatin1Char('/')) || next.startsWith(QLatin1Char('!'))) {
                    inTag = true;
                    tag.clear();
                    continue;
                }
            }
            out += c;
            continue;
        }
        if (c == u">") {
            QString name = tag.toLower();
            qsizetype from = 0, to = name.size();
            auto trimmed = [](QChar ch) { return ch == QLatin1Char('/') || ch.isSpace(); };
            while (from < to && trimmed(name[from]))
                ++from;
            while (to > from && trimmed(name[to - 1]))
                --to;
            name = name.mid(from, to - from);
            if (name.startsWith(QLatin1String("br")) || name.startsWith(QLatin1String("p"))
                || name.startsWith(QLatin1String("div")) || name.startsWith(QLatin1String("li")))
                out += QLatin1Char('\n');
            inTag = false;
            tag.clear();
            continue;
        }
        tag += c;
    }
    if (inTag)
        out += QLatin1Char('<') + tag;
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// ---- Google Calendar

CalendarListPage GoogleCalendarFormat::calendars(const QByteArray &body, const QString &connectionID)
{
    return calendarList(body, "items", "nextPageToken", [&](const JSONValue &e, const QString &id) {
        const QString name = text(e, "summaryOverride").value_or(text(e, "summary").value_or(id));
        return CalendarInfo(connectionID, id, name, text(e, "backgroundColor"),
                            isTrue(e, "selected") || isTrue(e, "primary"));
    });
}

std::optional<EventTime> GoogleCalendarFormat::time(const JSONValue *start, const JSONValue *end)
{
    if (const auto date = text(start, "date")) {
        if (const auto day = LocalDate::parse(*date)) {
            const auto endText = text(end, "date");
            return allDay(*day, endText ? LocalDate::parse(*endText) : std::nullopt);
        }
    }
    const auto from = parseInstant(text(start, "dateTime"), false);
    if (!from)
        return std::nullopt;
    return timed(*from, parseInstant(text(end, "dateTime"), false), validZone(text(start, "timeZone")));
}

EventPage GoogleCalendarFormat::page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                                     Instant fetchedAt)
{
    const Answer answer = read(body, "items");
    EventPage page;
    eachElement(answer, [&](const JSONValue &e, const QString &eventID) {
        const QString *id = &eventID;
        const QString statusText = text(e, "status").value_or(QStringLiteral("confirmed"));
        const auto time = GoogleCalendarFormat::time(find(e, QLatin1String("start")), find(e, QLatin1String("end")));
        if (!time) {
            if (statusText == QLatin1String("cancelled"))
                (has(e, "recurringEventId") || has(e, "originalStartTime") ? page.cancelled : page.removed) << *id;
            else
                page.skipped << *id;
            return;
        }
        const EventStatus status = EventStatuses::fromRaw(statusText).value_or(EventStatus::confirmed);
        const JSONValue *original = find(e, QLatin1String("originalStartTime"));
        std::optional<QString> originalStart = text(original, "dateTime");
        if (!originalStart)
            originalStart = text(original, "date");
        std::optional<QString> conference = text(e, "hangoutLink");
        if (const JSONValue *points = member(member(&e, "conferenceData"), "entryPoints"); points && points->isArray()) {
            for (const JSONValue &point : *points->arrayValue()) {
                if (text(point, "entryPointType") == QLatin1String("video")) {
                    if (auto uri = text(point, "uri"))
                        conference = uri;
                    break;
                }
            }
        }
        const JSONValue *organizer = find(e, QLatin1String("organizer"));
        std::optional<QString> organizerName = text(organizer, "displayName");
        if (!organizerName)
            organizerName = text(organizer, "email");
        QStringList attendees;
        if (const JSONValue *list = find(e, QLatin1String("attendees")); list && list->isArray()) {
            for (const JSONValue &a : *list->arrayValue()) {
                if (!a.isObject())
                    continue;
                if (auto name = text(a, "displayName"))
                    attendees << *name;
                else if (auto mail = text(a, "email"))
                    attendees << *mail;
            }
        }
        std::optional<QString> details;
        if (auto description = text(e, "description"))
            details = plainText(*description);
        page.events.emplace_back(connectionID, calendarID, *id, text(e, "recurringEventId"), originalStart,
                                 text(e, "summary").value_or(QString()), *time, status, text(e, "location"),
                                 conference, organizerName, attendees, details, text(e, "etag"), fetchedAt,
                                 std::nullopt);
    });
    page.nextPage = text(answer.top, "nextPageToken");
    page.nextCursor = text(answer.top, "nextSyncToken");
    return page;
}

// ---- Microsoft Graph

CalendarListPage GraphCalendarFormat::calendars(const QByteArray &body, const QString &connectionID)
{
    return calendarList(body, "value", "@odata.nextLink", [&](const JSONValue &e, const QString &id) {
        std::optional<QString> color = text(e, "hexColor");
        if (color && color->isEmpty())
            color.reset();
        return CalendarInfo(connectionID, id, text(e, "name").value_or(id), color, isTrue(e, "isDefaultCalendar"));
    });
}

std::optional<EventTime> GraphCalendarFormat::time(const JSONValue &event)
{
    const auto startText = text(member(&event, "start"), "dateTime");
    const auto endText = text(member(&event, "end"), "dateTime");
    if (isTrue(event, "isAllDay")) {
        const auto day = startText ? LocalDate::parse(QStringView(*startText).left(10)) : std::nullopt;
        if (!day)
            return std::nullopt;
        return allDay(*day, endText ? LocalDate::parse(QStringView(*endText).left(10)) : std::nullopt);
    }
    const auto from = parseInstant(startText, true);
    if (!from)
        return std::nullopt;
    return timed(*from, parseInstant(endText, true), validZone(text(event, "originalStartTimeZone")));
}

EventPage GraphCalendarFormat::page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                                    Instant fetchedAt)
{
    const Answer answer = read(body, "value");
    EventPage page;
    eachElement(answer, [&](const JSONValue &e, const QString &eventID) {
        const QString *id = &eventID;
        if (has(e, "@removed")) {
            page.removed << *id;
            return;
        }
        const auto time = GraphCalendarFormat::time(e);
        if (!time) {
            page.skipped << *id;
            return;
        }
        EventStatus status = EventStatus::confirmed;
        if (isTrue(e, "isCancelled"))
            status = EventStatus::cancelled;
        else if (text(e, "showAs") == QLatin1String("tentative"))
            status = EventStatus::tentative;
        std::optional<QString> conference = text(member(&e, "onlineMeeting"), "joinUrl");
        if (!conference)
            conference = text(e, "onlineMeetingUrl");
        const JSONValue *address = member(member(&e, "organizer"), "emailAddress");
        std::optional<QString> organizer = text(address, "name");
        if (!organizer)
            organizer = text(address, "address");
        QStringList attendees;
        if (const JSONValue *list = find(e, QLatin1String("attendees")); list && list->isArray()) {
            for (const JSONValue &a : *list->arrayValue()) {
                if (!a.isObject())
                    continue;
                const JSONValue *mail = find(a, QLatin1String("emailAddress"));
                if (auto name = text(mail, "name"))
                    attendees << *name;
                else if (auto addr = text(mail, "address"))
                    attendees << *addr;
            }
        }
        page.events.emplace_back(connectionID, calendarID, *id, text(e, "seriesMasterId"), text(e, "originalStart"),
                                 text(e, "subject").value_or(QString()), *time, status,
                                 text(member(&e, "location"), "displayName"), conference, organizer, attendees,
                                 text(e, "bodyPreview"), text(e, "changeKey"), fetchedAt, std::nullopt);
    });
    page.nextPage = text(answer.top, "@odata.nextLink");
    page.nextCursor = text(answer.top, "@odata.deltaLink");
    return page;
}

} // namespace tovra
