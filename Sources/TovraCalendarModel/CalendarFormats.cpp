/*
 * Turns a service's response body into calendar lists and event pages, and reads the instants and
 * markup found in them. A page call parses the body into one flat tape, finds the list member,
 * then walks its elements through TapeView and builds texts for the members it asks for. The time
 * rules are templates over a view, so the public time() calls on a decoded JSONValue and the page
 * readers share them. Views borrow the tape held by Answer, which must outlive them. A body
 * without a usable list throws, while an element without a readable time is filed by its id and
 * the rest go on.
 */
#include "TovraCalendarModel/CalendarFormats.h"

#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONTape.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Unicode.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <exception>

namespace tovra {

namespace {

// Marked noreturn so that read can leave through it from any branch without making up a return
// value.
[[noreturn]] void invalid()
{
    throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
}

// No character from U+0300 on: a key that can't be canonically equal to another text than itself
// when that text is composed Latin-1 too.
bool isComposedLatin(const QString &name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x0300; });
}

// JSONValue::find for a member name of ours, without building a text for each look-up (most
// look for members an event lacks). Names match under canonical equivalence as there: a
// Latin-1 name is composed, so only a key with a character from U+0300 on can equal it otherwise.
const JSONValue *find(const JSONValue &object, QLatin1StringView key)
{
    // Null for a value that is not an object, so a look-up in a text or an array ends as "not
    // found" instead of failing.
    const JSONValue::Object *members = object.objectValue();
    if (!members)
        return nullptr;
    // The binary search relies on the members being sorted by key, in the same order that `<`
    // gives between a QString and a Latin-1 name.
    const auto it = std::lower_bound(members->begin(), members->end(), key,
                                     [](const auto &entry, QLatin1StringView k) { return entry.first < k; });
    if (it != members->end() && it->first == key)
        return &it->second;
    // Reached when no key is equal character for character. Some single characters are still
    // canonically equal to an ASCII one: U+212A, the Kelvin sign, equals K. The first such key in
    // member order wins, and TapeView::member has to pick the same one.
    for (const auto &[name, value] : *members) {
        if (isComposedLatin(name))
            continue;
        if (Unicode::canonicallyEqual(name, QString(key)))
            return &value;
    }
    return nullptr;
}

// The readers below walk one of two views with the same members: a decoded JSONValue, or the
// checked bytes of an answer laid out flat (no tree is built for a page: only the members an
// event is made of become texts). A view may be absent; every member of an absent view is too.
struct ValueView {
    // Borrowed from the caller; null means the member is absent. Each reader tests it, so look-ups
    // chain through missing levels without checks in between.
    const JSONValue *value = nullptr;

    bool present() const { return value != nullptr; }
    bool isObject() const { return value && value->isObject(); }
    ValueView member(const char *key) const { return {value ? find(*value, QLatin1String(key)) : nullptr}; }
    std::optional<QString> string() const { return value ? value->stringValue() : std::nullopt; }
    // A real JSON boolean is needed: the text "true" and the number 1 both count as false.
    bool isTrue() const { return value && value->boolValue().value_or(false); }
    template <typename F>
    void forEachElement(F &&f) const
    {
        if (const JSONValue::Array *array = value ? value->arrayValue() : nullptr)
            for (const JSONValue &element : *array)
                f(ValueView{&element});
    }
};

using json_internal::JSONTape;

// A position on the tape rather than a node. The default value, with a null tape, is the absent
// view, which is what makes chains like member("organizer").member("emailAddress") work when the
// outer member is missing.
struct TapeView {
    const JSONTape *tape = nullptr;
    std::uint32_t at = 0;

    bool present() const { return tape != nullptr; }
    // Reads the tape without a null test, so the view must be present; the other readers here test
    // `tape` first.
    JSONValue::Kind kind() const { return (*tape)[at].kind; }
    bool isObject() const { return tape && kind() == JSONValue::Kind::Object; }
    std::optional<QString> string() const
    {
        if (!tape || kind() != JSONValue::Kind::String)
            return std::nullopt;
        return tape->string(at);
    }
    // On a Bool entry `flag` is the value itself; on a key entry it has another role, see member.
    bool isTrue() const { return tape && kind() == JSONValue::Kind::Bool && (*tape)[at].flag; }
    template <typename F>
    void forEachElement(F &&f) const
    {
        if (!tape || kind() != JSONValue::Kind::Array)
            return;
        const std::uint32_t count = (*tape)[at].count;
        // The first element sits right after the array's own entry. `next` leads to the following
        // sibling, past whatever is nested in the element, so an element's inner entries are never
        // taken for elements of this array.
        for (std::uint32_t k = 0, element = at + 1; k < count; ++k, element = (*tape)[element].next)
            f(TapeView{tape, element});
    }
    // As `find` on the decoded object: the last of equal keys, else the first canonically
    // equal one in key order.
    TapeView member(const char *key) const
    {
        if (!isObject())
            return {};
        // The names asked for are plain ASCII, which lets the raw bytes of a key be compared with
        // them directly.
        const std::string_view name(key);
        std::optional<std::uint32_t> exact;
        bool unusual = false;
        // First pass, building no texts. It does not stop at a match, because a later equal key
        // must replace an earlier one: for {"id":"a","id":"b"} `exact` ends on "b". The value's
        // entry directly follows its key, hence keyAt + 1.
        forEachMember([&](std::uint32_t keyAt) {
            // With the flag clear the raw bytes are compared as they stand. A mismatch made of
            // ASCII bytes alone cannot be canonically equal to the name, so just keys with a byte
            // of 0x80 or above call for the second pass.
            if (!(*tape)[keyAt].flag) {
                const std::string_view raw = tape->raw(keyAt);
                if (raw == name)
                    exact = keyAt + 1;
                else if (std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; }))
                    unusual = true;
            } else if (tape->equals(keyAt, name)) {
                exact = keyAt + 1;
            } else {
                // A key with the flag set that does not equal the name may still hold a character
                // from U+0300 on, which can't be seen from its raw bytes, so it is left to the
                // second pass.
                unusual = true;
            }
        });
        if (exact)
            return {tape, *exact};
        // The usual way out for a member the event lacks: no key could match in any other form, so
        // no text is built.
        if (!unusual)
            return {};
        const QString wanted = QString::fromLatin1(key);
        std::optional<QString> best;
        std::uint32_t bestAt = 0;
        forEachMember([&](std::uint32_t keyAt) {
            const QString text = tape->string(keyAt);
            if (isComposedLatin(text) || !Unicode::canonicallyEqual(text, wanted))
                return;
            // Members come in document order here, while the decoded object is searched in key
            // order, so the smallest matching text is kept. An equal text replaces the earlier
            // one, which keeps the rule that the last of equal keys counts.
            if (!best || !(*best < text)) {
                best = text;
                bestAt = keyAt + 1;
            }
        });
        return best ? TapeView{tape, bestAt} : TapeView{};
    }

private:
    template <typename F>
    void forEachMember(F &&f) const
    {
        const std::uint32_t count = (*tape)[at].count;
        // Keys and values alternate: for {"a":1} at entry n, the key is n + 1 and its value n + 2.
        // The value's `next` is the following key. `count` counts members, not entries, and the
        // view must be on an object.
        for (std::uint32_t k = 0, keyAt = at + 1; k < count; ++k, keyAt = (*tape)[keyAt + 1].next)
            f(keyAt);
    }
};

// The answer's list member, after the depth check and the parse.
struct Answer {
    // Owns the data; top() and list() hand out views that point at this very object, so they end
    // with it and must be taken again after a move or copy.
    JSONTape tape;
    // Kept as an index, not as a TapeView: a view made inside read would point at the tape of its
    // local variable, whereas an index stays right wherever the Answer ends up.
    std::uint32_t listAt = 0;
    TapeView top() const { return {&tape, 0}; }
    TapeView list() const { return {&tape, listAt}; }
};

// Gives back an Answer whose list is certain to be an array, so the callers walk it without
// further checks.
Answer read(const QByteArray &body, const char *listKey)
{
    // Parsing measures the depth first (TooDeeplyNested, refused here too).
    Answer answer;
    // Whatever standard exception the parser throws leaves here as the single error kind that
    // callers of this module have to handle.
    try {
        answer.tape = JSONTape::parse(body, CalendarFormats::maxDepth);
    } catch (const std::exception &) {
        invalid();
    }
    const TapeView list = answer.top().member(listKey);
    // An empty array passes and yields an empty page; a missing member, null or an object under
    // the list's name is refused. The presence test must come first, as kind() needs a tape.
    if (!list.present() || list.kind() != JSONValue::Kind::Array)
        invalid();
    answer.listAt = list.at;
    return answer;
}

// Typed member reading: a member of another type is absent.
template <typename View>
std::optional<QString> text(const View &object, const char *key)
{
    return object.member(key).string();
}

template <typename View>
bool isTrue(const View &object, const char *key)
{
    return object.member(key).isTrue();
}

// True for a member of any type, null included, unlike text and isTrue, which also look at the
// type.
template <typename View>
bool has(const View &object, const char *key)
{
    return object.member(key).present();
}

// Each element that is an object with a string "id", in order.
template <typename F>
void eachElement(const Answer &answer, F f)
{
    // Elements that are not objects or lack a text id are passed over in silence. They can't be
    // listed as skipped either, since that list is made of ids.
    answer.list().forEachElement([&](const TapeView &e) {
        if (!e.isObject())
            return;
        if (const auto id = text(e, "id"))
            f(e, *id);
    });
}

// The frame shared by both services: `calendar` makes one CalendarInfo from an element and its id,
// and the marker for the next page is read beside the list, not inside it.
template <typename F>
CalendarListPage calendarList(const QByteArray &body, const char *listKey, const char *nextKey, F calendar)
{
    const Answer answer = read(body, listKey);
    CalendarListPage page;
    eachElement(answer, [&](const TapeView &element, const QString &id) { page.calendars.push_back(calendar(element, id)); });
    page.nextPage = text(answer.top(), nextKey);
    return page;
}

LocalDate dayAfter(LocalDate day) { return day.addingDays(1); }

// The end is exclusive and the event lasts at least one day. From 5 March with no end, or with an
// end of 5 March or earlier, it ends on 6 March; an end of 8 March is kept and covers three days.
EventTime allDay(LocalDate start, std::optional<LocalDate> end)
{
    const LocalDate next = dayAfter(start);
    return EventTime::allDay(start, std::max(end.value_or(next), next));
}

// A zone name that is not recognised is dropped rather than failing the event; the instants are
// worked out without it.
std::optional<QString> validZone(const std::optional<QString> &zone)
{
    if (zone && When::isValidTimeZone(*zone))
        return zone;
    return std::nullopt;
}

// Keeps finish >= start: a missing end, or one before the start, gives an event of zero length at
// the start.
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
    // 19 characters of date and time plus at least one for the zone. This also makes every fixed
    // index below, up to s[19], valid.
    if (s.size() < 20)
        return std::nullopt;
    if (s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-') || s[10] != QLatin1Char('T') || s[13] != QLatin1Char(':')
        || s[16] != QLatin1Char(':'))
        return std::nullopt;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    // Catches the -1 of each digits call before the values are used; for the year it refuses 0000
    // as well.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // LocalDate::make turns down days the calendar lacks, such as 30 February. A leap second
    // written as :60 is refused.
    if (!LocalDate::make(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (s[at] == QLatin1Char('.')) {
        ++at;
        int count = 0;
        while (at < s.size() && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) {
            // A fourth digit fails here on purpose: parseInstant sees the refusal and tries again
            // with a shortened fraction.
            if (++count > 3)
                return std::nullopt;
            millis = millis * 10 + (s[at].unicode() - '0');
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        // Scales a short fraction to thousandths: ".5" is read as 5 and becomes 500, ".05" becomes
        // 50.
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
        // Seconds east of UTC, subtracted below: 12:00:00+02:00 has an offset of 7200 and comes
        // out as 10:00:00 UTC. The sign covers the minutes too, so -03:30 is -12600.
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
    // The first ten characters are left out of the search for "-", since the date's own hyphens
    // would otherwise pass for a zone offset.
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
    // The search starts at the dot, past the date's hyphens, so the first Z, + or - found is the
    // start of the zone.
    for (qsizetype i = dot; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('Z') || c == QLatin1Char('+') || c == QLatin1Char('-')) {
            zoneAt = i;
            break;
        }
    }
    if (zoneAt < 0)
        return std::nullopt;
    // "2024-03-05T09:00:00.1239999Z" becomes "2024-03-05T09:00:00.123Z". Going through
    // strictInstant again keeps its checks on the date, time and zone in force.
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
    // Views into `markup`, not copies. The text is walked by grapheme cluster, so a "<" that
    // carries a combining mark is not taken for the start of a tag.
    std::vector<QStringView> clusters;
    while (graphemes.toNextBoundary() >= 0) {
        const qsizetype end = graphemes.position();
        clusters.push_back(QStringView(markup).mid(start, end - start));
        start = end;
    }
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const QStringView c = clusters[i];
        if (!inTag) {
            // A "<" opens a tag just when a letter, "/" or "!" follows. In "1 < 2" the next
            // cluster is a space, so the sign is kept as text; so is a "<" at the very end.
            if (c == u"<" && i + 1 < clusters.size()) {
                const QStringView next = clusters[i + 1];
                // The whole first code point is taken, so a letter outside the basic plane, stored
                // as two QChars, is still judged as one letter.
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
            // `tag` holds what stood between the brackets. Lower case and trimmed slashes bring
            // "BR /", "br" and "/div" to a bare name, so closing tags break the line as well:
            // "<p>a</p>" gives a line break, "a" and another line break. Attributes may follow the
            // name, hence the tests on the beginning alone.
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
    // The text ended inside a tag that was never closed; what was collected is put back, so "a <b"
    // comes out unchanged.
    if (inTag)
        out += QLatin1Char('<') + tag;
    // Entities are decoded after the tags are gone, so "&lt;b&gt;" ends as the literal text "<b>"
    // and is not stripped.
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Must stay last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand earlier
    // would turn it into "<".
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// ---- Google Calendar

namespace {

template <typename View>
std::optional<EventTime> googleTime(const View &start, const View &end)
{
    // A readable "date" makes an all-day event and wins over "dateTime"; one that does not parse
    // falls through to the timed form. An unreadable end never loses the event, as allDay and
    // timed fill it in.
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

template <typename View>
std::optional<EventTime> graphTime(const View &event)
{
    const auto startText = text(event.member("start"), "dateTime");
    const auto endText = text(event.member("end"), "dateTime");
    // All-day times come as date-times too; the first ten characters, "2024-03-05" of
    // "2024-03-05T00:00:00.0000000", are the date. There is no fall-back to a timed event when
    // that date can't be read.
    if (isTrue(event, "isAllDay")) {
        const auto day = startText ? LocalDate::parse(QStringView(*startText).left(10)) : std::nullopt;
        if (!day)
            return std::nullopt;
        return allDay(*day, endText ? LocalDate::parse(QStringView(*endText).left(10)) : std::nullopt);
    }
    // A time without a zone marker counts as UTC, so the answer must have been asked for in UTC.
    // The event's zone name is carried along and does not shift the instants.
    const auto from = parseInstant(startText, true);
    if (!from)
        return std::nullopt;
    return timed(*from, parseInstant(endText, true), validZone(text(event, "originalStartTimeZone")));
}

} // namespace

CalendarListPage GoogleCalendarFormat::calendars(const QByteArray &body, const QString &connectionID)
{
    return calendarList(body, "items", "nextPageToken", [&](const TapeView &e, const QString &id) {
        // The user's own name for the calendar comes first, then its title, then the id, so the
        // name is never missing.
        const QString name = text(e, "summaryOverride").value_or(text(e, "summary").value_or(id));
        return CalendarInfo(connectionID, id, name, text(e, "backgroundColor"),
                            isTrue(e, "selected") || isTrue(e, "primary"));
    });
}

std::optional<EventTime> GoogleCalendarFormat::time(const JSONValue *start, const JSONValue *end)
{
    return googleTime(ValueView{start}, ValueView{end});
}

EventPage GoogleCalendarFormat::page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                                     Instant fetchedAt)
{
    const Answer answer = read(body, "items");
    EventPage page;
    eachElement(answer, [&](const TapeView &e, const QString &eventID) {
        const QString *id = &eventID;
        const QString statusText = text(e, "status").value_or(QStringLiteral("confirmed"));
        const auto time = googleTime(e.member("start"), e.member("end"));
        // Without a time there is no event to build. A cancelled entry tied to a series, by either
        // member, goes to `cancelled`; another cancelled one goes to `removed`. Anything else is
        // `skipped`, which lets CalendarReconcile::complete tell an unreadable event from one that
        // is gone. A cancelled entry that does have times continues below as an event.
        if (!time) {
            if (statusText == QLatin1String("cancelled"))
                (has(e, "recurringEventId") || has(e, "originalStartTime") ? page.cancelled : page.removed) << *id;
            else
                page.skipped << *id;
            return;
        }
        // A status that fromRaw does not know counts as confirmed, so a new value doesn't cost the
        // event.
        const EventStatus status = EventStatuses::fromRaw(statusText).value_or(EventStatus::confirmed);
        const TapeView original = e.member("originalStartTime");
        std::optional<QString> originalStart = text(original, "dateTime");
        if (!originalStart)
            originalStart = text(original, "date");
        std::optional<QString> conference = text(e, "hangoutLink");
        bool video = false;
        e.member("conferenceData").member("entryPoints").forEachElement([&](const TapeView &point) {
            // The first entry point of type "video" decides and later ones are ignored. Its uri
            // replaces the hangout link; if it has none, the link stays.
            if (video || text(point, "entryPointType") != QLatin1String("video"))
                return;
            video = true;
            if (auto uri = text(point, "uri"))
                conference = uri;
        });
        const TapeView organizer = e.member("organizer");
        std::optional<QString> organizerName = text(organizer, "displayName");
        if (!organizerName)
            organizerName = text(organizer, "email");
        QStringList attendees;
        // One text for each attendee, the name before the address; an attendee with neither is
        // left out.
        e.member("attendees").forEachElement([&](const TapeView &a) {
            if (!a.isObject())
                return;
            if (auto name = text(a, "displayName"))
                attendees << *name;
            else if (auto mail = text(a, "email"))
                attendees << *mail;
        });
        std::optional<QString> details;
        if (auto description = text(e, "description"))
            details = plainText(*description);
        page.events.emplace_back(connectionID, calendarID, *id, text(e, "recurringEventId"), originalStart,
                                 text(e, "summary").value_or(QString()), *time, status, text(e, "location"),
                                 conference, organizerName, attendees, details, text(e, "etag"), fetchedAt,
                                 std::nullopt);
    });
    page.nextPage = text(answer.top(), "nextPageToken");
    page.nextCursor = text(answer.top(), "nextSyncToken");
    return page;
}

// ---- Microsoft Graph

CalendarListPage GraphCalendarFormat::calendars(const QByteArray &body, const QString &connectionID)
{
    return calendarList(body, "value", "@odata.nextLink", [&](const TapeView &e, const QString &id) {
        std::optional<QString> color = text(e, "hexColor");
        // An empty colour is treated like a missing one, so callers have a single "no colour"
        // case.
        if (color && color->isEmpty())
            color.reset();
        return CalendarInfo(connectionID, id, text(e, "name").value_or(id), color, isTrue(e, "isDefaultCalendar"));
    });
}

std::optional<EventTime> GraphCalendarFormat::time(const JSONValue &event) { return graphTime(ValueView{&event}); }

EventPage GraphCalendarFormat::page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                                    Instant fetchedAt)
{
    const Answer answer = read(body, "value");
    EventPage page;
    eachElement(answer, [&](const TapeView &e, const QString &eventID) {
        const QString *id = &eventID;
        // Tested before the time: a removal need not carry start and end, and would otherwise be
        // filed as skipped. The member's presence is enough, whatever its value.
        if (has(e, "@removed")) {
            page.removed << *id;
            return;
        }
        const auto time = graphTime(e);
        if (!time) {
            page.skipped << *id;
            return;
        }
        EventStatus status = EventStatus::confirmed;
        // Cancellation is tested first, so a cancelled event that is also shown as tentative stays
        // cancelled.
        if (isTrue(e, "isCancelled"))
            status = EventStatus::cancelled;
        else if (text(e, "showAs") == QLatin1String("tentative"))
            status = EventStatus::tentative;
        std::optional<QString> conference = text(e.member("onlineMeeting"), "joinUrl");
        if (!conference)
            conference = text(e, "onlineMeetingUrl");
        const TapeView address = e.member("organizer").member("emailAddress");
        std::optional<QString> organizer = text(address, "name");
        if (!organizer)
            organizer = text(address, "address");
        QStringList attendees;
        e.member("attendees").forEachElement([&](const TapeView &a) {
            if (!a.isObject())
                return;
            const TapeView mail = a.member("emailAddress");
            if (auto name = text(mail, "name"))
                attendees << *name;
            else if (auto addr = text(mail, "address"))
                attendees << *addr;
        });
        page.events.emplace_back(connectionID, calendarID, *id, text(e, "seriesMasterId"), text(e, "originalStart"),
                                 text(e, "subject").value_or(QString()), *time, status,
                                 text(e.member("location"), "displayName"), conference, organizer, attendees,
                                 text(e, "bodyPreview"), text(e, "changeKey"), fetchedAt, std::nullopt);
    });
    // Both markers are read independently and kept as the text the service sent; either may be
    // absent.
    page.nextPage = text(answer.top(), "@odata.nextLink");
    page.nextCursor = text(answer.top(), "@odata.deltaLink");
    return page;
}

} // namespace tovra
