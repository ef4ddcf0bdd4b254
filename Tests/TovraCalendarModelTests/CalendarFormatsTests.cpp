// The services' JSON answers as calendars and event pages.
#include "TovraCalendarModel/CalendarFormats.h"

#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace formats_tests {

const Instant fetched = *ISODate::parse(u"2024-05-01T12:00:00.000Z");

Instant instantOf(const char *text) { return *ISODate::parse(QString::fromLatin1(text)); }

// Returns only the kind, which is all these tests compare. After a missing throw it returns
// transient, a kind no caller here expects, so the comparison fails along with the recorded
// failure.
CalendarSyncError::Kind failure(const std::function<void()> &read)
{
    try {
        read();
    } catch (const CalendarSyncError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return CalendarSyncError::Kind::transient;
}

// Wraps comma-separated elements in a Google answer. The tail goes in after the list, so it has to
// begin with a comma. Connection "c" and calendar "cal" are fixed, which is why event keys begin
// with "c/cal/".
EventPage google(const QByteArray &items, const QByteArray &tail = {})
{
    return GoogleCalendarFormat::page("{\"items\":[" + items + "]" + tail + "}", "c", "cal", fetched);
}

// The same wrapper for Graph, whose list is named "value" and not "items".
EventPage graph(const QByteArray &value, const QByteArray &tail = {})
{
    return GraphCalendarFormat::page("{\"value\":[" + value + "]" + tail + "}", "c", "cal", fetched);
}

// Builds an answer exactly depth levels deep: one for the object and depth - 1 for the arrays, the
// outermost of which is the list itself. The depth must be at least 2, since 1 leaves "items"
// without a value.
QByteArray nested(int depth)
{
    // The top object and the list are two levels.
    return "{\"items\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

} // namespace formats_tests

using namespace formats_tests;

TEST(CalendarFormats, WholeAnswersFailOnlyForDepthParseOrList)
{
    // 192 levels is the deepest answer accepted. The list's single element is an array and not an
    // event, and that alone doesn't fail the page.
    EXPECT_NO_THROW(GoogleCalendarFormat::page(nested(192), "c", "cal", fetched));
    EXPECT_EQ(JSONValue::nestingDepth(nested(193)), 193);
    // In order: one level too deep, cut off in the middle, an array at the top, no "items",
    // "items" of the wrong type, and a bare number.
    const std::vector<QByteArray> bad = {nested(193), "{\"items\":[", "[]", "{\"value\":[]}", "{\"items\":{}}", "7"};
    for (const QByteArray &body : bad)
        EXPECT_EQ(failure([&] { GoogleCalendarFormat::page(body, "c", "cal", fetched); }),
                  CalendarSyncError::Kind::invalidResponse)
            << body.left(40).constData();
    EXPECT_EQ(failure([] { GraphCalendarFormat::calendars("{\"items\":[]}", "c"); }),
              CalendarSyncError::Kind::invalidResponse);

    // An empty list is a valid answer, and its page token and sync token are both still read.
    const EventPage empty = google("", ",\"nextPageToken\":\"p2\",\"nextSyncToken\":\"s1\"");
    EXPECT_TRUE(empty.events.empty());
    EXPECT_EQ(empty.nextPage, QStringLiteral("p2"));
    EXPECT_EQ(empty.nextCursor, QStringLiteral("s1"));
}

TEST(CalendarFormats, CalendarListsReadTypedMembers)
{
    const CalendarListPage g = GoogleCalendarFormat::calendars(
        R"({"items":[{"id":"a","summaryOverride":"  ","summary":"Work"},
                     {"id":"b","summary":"Home","selected":false,"primary":true,"backgroundColor":"#9fe1e7"},
                     {"id":"c","selected":1,"backgroundColor":"#9fe1e"},
                     {"summary":"no id"},{"id":5},"text"],
            "nextPageToken":"next"})",
        "conn");
    ASSERT_EQ(g.calendars.size(), 3u);
    // The blank summaryOverride is chosen before "Work" and only then found to be empty, so the
    // name falls back to "Calendar" and not to the summary.
    EXPECT_EQ(g.calendars[0].name, QStringLiteral("Calendar"));
    EXPECT_FALSE(g.calendars[0].selected);
    // The final true comes from "primary", as "selected" is false here. The colour is stored in
    // upper case.
    EXPECT_EQ(g.calendars[1], CalendarInfo("conn", "b", "Home", QStringLiteral("#9FE1E7"), true));
    // Three faults that cost only their own member: a missing summary gives the ID as the name, a
    // five-digit colour gives none, and the number 1 is not read as true. The elements after this
    // one have no text ID and are dropped, which leaves three of six.
    EXPECT_EQ(g.calendars[2], CalendarInfo("conn", "c", "c", std::nullopt, false));
    EXPECT_EQ(g.nextPage, QStringLiteral("next"));

    const CalendarListPage m = GraphCalendarFormat::calendars(
        R"({"value":[{"id":"x","name":"Cal","hexColor":"","isDefaultCalendar":true},{"id":"y","hexColor":"#00ff00"}],
            "@odata.nextLink":"https://graph/next"})",
        "conn");
    ASSERT_EQ(m.calendars.size(), 2u);
    EXPECT_EQ(m.calendars[0], CalendarInfo("conn", "x", "Cal", std::nullopt, true));
    EXPECT_EQ(m.calendars[1], CalendarInfo("conn", "y", "y", QStringLiteral("#00FF00"), false));
    // Graph's next page is a whole link, kept as it was sent, where Google's is a token.
    EXPECT_EQ(m.nextPage, QStringLiteral("https://graph/next"));
}

TEST(CalendarFormats, GoogleElementsGoToTheRightList)
{
    const QByteArray times = R"("start":{"dateTime":"2024-05-01T10:00:00Z"},"end":{"dateTime":"2024-05-01T11:00:00Z"})";
    // A readable time decides first: e1 has one and stays an event although it is cancelled.
    // Without one, a cancelled element goes to cancelled if it belongs to a series (e2, or e3,
    // where the mere presence of originalStartTime is enough, even as null) and otherwise to
    // removed (e4). Elements that aren't cancelled are skipped (e5). A dateTime without an offset
    // counts as unreadable, so e7 is skipped and e8 is removed.
    const EventPage page = google(
        R"({"id":"e1","status":"cancelled",)" + times + R"(},
           {"id":"e2","status":"cancelled","recurringEventId":"s"},
           {"id":"e3","status":"cancelled","originalStartTime":null},
           {"id":"e4","status":"cancelled"},
           {"id":"e5","status":"confirmed"},
           {"id":"e6","status":"CONFIRMED",)" + times + R"(},
           {"id":"e7","start":{"dateTime":"2024-05-01T10:00:00"}},
           {"id":"e8","status":"cancelled","start":{"dateTime":"2024-05-01T10:00:00"}})");
    ASSERT_EQ(page.events.size(), 2u);
    EXPECT_EQ(page.events[0].status, EventStatus::cancelled);
    EXPECT_EQ(page.events[1].status, EventStatus::confirmed);
    EXPECT_EQ(page.events[1].key, QStringLiteral("c/cal/e6"));
    EXPECT_EQ(page.cancelled, QStringList({"e2", "e3"}));
    EXPECT_EQ(page.removed, QStringList({"e4", "e8"}));
    EXPECT_EQ(page.skipped, QStringList({"e5", "e7"}));
}

TEST(CalendarFormats, GoogleTimes)
{
    struct Row {
        const char *start;
        const char *end;
        EventTime expected;
    };
    const LocalDate may1 = *LocalDate::parse(u"2024-05-01");
    // All-day ends are exclusive: 1 to 3 May is two days, and an end that is missing or equal to
    // the start still gives one day. Among timed rows, 10:00 at -07:00 is 17:00 UTC and the
    // start's zone wins over the end's. An unknown zone is dropped, an end that is earlier or
    // unreadable becomes the start, and a malformed date gives way to the dateTime beside it.
    const std::vector<Row> rows = {
        {R"({"date":"2024-05-01"})", R"({"date":"2024-05-01"})", EventTime::allDay(may1, may1.addingDays(1))},
        {R"({"date":"2024-05-01"})", R"({"date":"2024-05-03"})", EventTime::allDay(may1, may1.addingDays(2))},
        {R"({"date":"2024-05-01"})", "null", EventTime::allDay(may1, may1.addingDays(1))},
        {R"({"dateTime":"2024-05-01T10:00:00-07:00","timeZone":"America/Los_Angeles"})",
         R"({"dateTime":"2024-05-01T11:00:00-07:00","timeZone":"Europe/Paris"})",
         EventTime::timed(instantOf("2024-05-01T17:00:00Z"), instantOf("2024-05-01T18:00:00Z"), QStringLiteral("America/Los_Angeles"))},
        {R"({"dateTime":"2024-05-01T10:00:00Z","timeZone":"Mars/Olympus"})", R"({"dateTime":"2024-05-01T09:00:00Z"})",
         EventTime::timed(instantOf("2024-05-01T10:00:00Z"), instantOf("2024-05-01T10:00:00Z"))},
        {R"({"date":"2024-5-1","dateTime":"2024-05-01T10:00:00Z"})", R"({"dateTime":"soon"})",
         EventTime::timed(instantOf("2024-05-01T10:00:00Z"), instantOf("2024-05-01T10:00:00Z"))},
    };
    for (const Row &row : rows) {
        // The text "null" decodes to a JSON null, so the function gets a valid pointer to a null
        // value here; the case after the loop passes a null pointer instead.
        const JSONValue start = JSONValue::decode(row.start), end = JSONValue::decode(row.end);
        EXPECT_EQ(GoogleCalendarFormat::time(&start, &end), row.expected) << row.start << " " << row.end;
    }
    const JSONValue noZone = JSONValue::decode(R"({"dateTime":"2024-05-01T10:00:00"})");
    EXPECT_EQ(GoogleCalendarFormat::time(&noZone, nullptr), std::nullopt);
}

TEST(CalendarFormats, GoogleMembersAndLinks)
{
    QByteArray attendees = "[{\"displayName\":\"\"},{},7";
    // With the blank name counted, the first 200 entries are that one and p0 to p198; p199 to p249
    // are cut.
    for (int i = 0; i < 250; ++i)
        attendees += ",{\"email\":\"p" + QByteArray::number(i) + "@x\"}";
    attendees += "]";
    const QByteArray times = R"("start":{"dateTime":"2024-05-01T10:00:00Z"})";
    const EventPage page = google(
        R"({"id":"a",)" + times + R"(,"hangoutLink":"https://meet/x","conferenceData":{"entryPoints":[
              {"entryPointType":"phone","uri":"tel:1"},{"entryPointType":"video","uri":"https://video/y"}]},
            "organizer":{"displayName":"","email":"o@x"},"attendees":)" + attendees + R"(,
            "description":"<p>Hello&nbsp;<b>world</b></p>","etag":"\"7\"","recurringEventId":"s",
            "originalStartTime":{"date":"2024-05-01"},"summary":" Standup\n","location":"  "},
           {"id":"b",)" + times + R"(,"hangoutLink":"https://meet/x","conferenceData":{"entryPoints":[{"entryPointType":"video"}]}},
           {"id":"c",)" + times + R"(,"hangoutLink":"http://meet/x"})");
    ASSERT_EQ(page.events.size(), 3u);
    const CalendarEvent &a = page.events[0];
    // The video entry point wins over hangoutLink, and the phone entry before it is passed over.
    EXPECT_EQ(a.conferenceURL, QStringLiteral("https://video/y"));
    // A blank displayName doesn't fall back to the email address, so there is no organizer.
    EXPECT_EQ(a.organizer, std::nullopt);
    // The blank name is one of the first 200 and is dropped after the cut; {} and 7 don't count.
    ASSERT_EQ(a.attendees.size(), 199);
    EXPECT_EQ(a.attendees.first(), QStringLiteral("p0@x"));
    // Tags become line breaks or nothing, and the breaks left at both ends by the paragraph are
    // trimmed off.
    EXPECT_EQ(a.details, QStringLiteral("Hello world"));
    EXPECT_EQ(a.revision, QStringLiteral("\"7\""));
    EXPECT_EQ(a.seriesID, QStringLiteral("s"));
    EXPECT_EQ(a.originalStart, QStringLiteral("2024-05-01"));
    EXPECT_EQ(a.title, QStringLiteral("Standup"));
    EXPECT_EQ(a.location, std::nullopt);
    EXPECT_EQ(a.fetchedAt, fetched);
    // This video entry has no uri, so hangoutLink is used after all. The next event's link is
    // plain http and is refused.
    EXPECT_EQ(page.events[1].conferenceURL, QStringLiteral("https://meet/x"));
    EXPECT_EQ(page.events[2].conferenceURL, std::nullopt);
}

TEST(CalendarFormats, GraphEvents)
{
    // Graph sends times without an offset, and they are read as UTC rather than skipped as
    // Google's are. The elements cover an all-day event, a cancelled one with every member filled,
    // one with only a start, one marked @removed, and two whose start is missing or unreadable.
    const EventPage page = graph(
        R"({"id":"day","isAllDay":true,"start":{"dateTime":"2024-05-01T00:00:00.0000000"},
            "end":{"dateTime":"2024-05-02T00:00:00.0000000"}},
           {"id":"t","start":{"dateTime":"2024-05-01T10:00:00.1239999"},"end":{"dateTime":"2024-05-01T10:00:00.0000000"},
            "originalStartTimeZone":"Europe/Berlin","isCancelled":true,"showAs":"tentative","subject":"Plan",
            "onlineMeeting":null,"onlineMeetingUrl":"https://teams/x","organizer":{"emailAddress":{"address":"o@x"}},
            "attendees":[{"emailAddress":{"name":"Ann"}},{"emailAddress":{}},{"emailAddress":{"address":"b@x"}}],
            "bodyPreview":"<b>kept</b>","changeKey":"ck","seriesMasterId":"m","originalStart":"2024-05-01T10:00:00Z",
            "location":{"displayName":"Room"}},
           {"id":"tent","showAs":"tentative","start":{"dateTime":"2024-05-01T10:00:00"}},
           {"id":"gone","@removed":{"reason":"deleted"},"subject":"x","start":{"dateTime":"2024-05-01T10:00:00"}},
           {"id":"noStart","isAllDay":true},
           {"id":"bad","start":{"dateTime":"garbage"}})",
        R"(,"@odata.deltaLink":"https://graph/delta")");
    ASSERT_EQ(page.events.size(), 3u);
    const LocalDate may1 = *LocalDate::parse(u"2024-05-01");
    EXPECT_EQ(page.events[0].time, EventTime::allDay(may1, may1.addingDays(1)));
    const CalendarEvent &t = page.events[1];
    // The seven-digit fraction is cut to .123; the end before the start becomes the start.
    EXPECT_EQ(t.time, EventTime::timed(Instant::fromMillis(instantOf("2024-05-01T10:00:00Z").millis() + 123),
                                       Instant::fromMillis(instantOf("2024-05-01T10:00:00Z").millis() + 123),
                                       QStringLiteral("Europe/Berlin")));
    // isCancelled takes precedence over showAs, which says tentative.
    EXPECT_EQ(t.status, EventStatus::cancelled);
    EXPECT_EQ(t.conferenceURL, QStringLiteral("https://teams/x"));
    EXPECT_EQ(t.organizer, QStringLiteral("o@x"));
    // Each attendee gives the name, or else the address; the one with neither is dropped.
    EXPECT_EQ(t.attendees, QStringList({"Ann", "b@x"}));
    // Unlike Google's description, bodyPreview is kept as it comes, tags included.
    EXPECT_EQ(t.details, QStringLiteral("<b>kept</b>"));
    EXPECT_EQ(t.location, QStringLiteral("Room"));
    EXPECT_EQ(t.revision, QStringLiteral("ck"));
    EXPECT_EQ(page.events[2].status, EventStatus::tentative);
    EXPECT_EQ(page.events[2].time, EventTime::timed(instantOf("2024-05-01T10:00:00Z"), instantOf("2024-05-01T10:00:00Z")));
    // The @removed mark wins even though this element has a readable start.
    EXPECT_EQ(page.removed, QStringList({"gone"}));
    EXPECT_EQ(page.skipped, QStringList({"noStart", "bad"}));
    // The cancelled event above has its own data, so it stays in events and isn't listed here.
    EXPECT_TRUE(page.cancelled.isEmpty());
    EXPECT_EQ(page.nextCursor, QStringLiteral("https://graph/delta"));
    EXPECT_EQ(page.nextPage, std::nullopt);
}

TEST(CalendarFormats, OneDamagedEventDegradesAlone)
{
    const EventPage page = google(
        R"({"id":"ok1","start":{"dateTime":"2024-05-01T10:00:00Z"}},
           {"id":"bad","start":{"dateTime":17},"summary":["x"],"attendees":"all","organizer":5,"conferenceData":[]},
           {"id":"ok2","start":{"date":"2024-05-02"}})");
    ASSERT_EQ(page.events.size(), 2u);
    EXPECT_EQ(page.events[0].providerEventID, QStringLiteral("ok1"));
    EXPECT_EQ(page.events[1].providerEventID, QStringLiteral("ok2"));
    // Only the start of the wrong type skips this element's event; its neighbours on both sides
    // are still read.
    EXPECT_EQ(page.skipped, QStringList({"bad"}));
}

// Pages are read from the bytes without a decoded tree: names still match as decoded texts
// (escapes read, the last of equal names wins) and values are decoded.
TEST(CalendarFormats, MemberNamesMatchAsDecoded)
{
    const EventPage page = google(
        R"({"id":"a","\u0073ummary":"first","summary":"caf\u00e9","start":{"dateTime":"2024-05-01T10:00:00Z"},
            "locat\u00efon":"not ours","st\u0061tus":"tentative"},
           {"\u0069d":"b","start":{"date":"2024-05-02"},"summary":"x","summ\u0061ry":"y"},
           {"id":"c","id":"d","start":{"date":"2024-05-02"},"start":5})",
        R"(,"nextPageToken":"p1","next\u0050ageToken":"p2")");
    ASSERT_EQ(page.events.size(), 2u);
    EXPECT_EQ(page.events[0].title, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(page.events[0].location, std::nullopt);
    EXPECT_EQ(page.events[0].status, EventStatus::tentative);
    EXPECT_EQ(page.events[1].providerEventID, QStringLiteral("b"));
    EXPECT_EQ(page.events[1].title, QStringLiteral("y"));
    // "d" has a start of the wrong type, the last one.
    EXPECT_EQ(page.skipped, QStringList({"d"}));
    EXPECT_EQ(page.nextPage, QStringLiteral("p2"));
}

TEST(CalendarFormats, Instants)
{
    struct Row {
        std::optional<QString> text;
        // Matters only for a text without an offset; one that has an offset is converted by it
        // under either value.
        bool assumeUTC;
        std::optional<Instant> expected;
    };
    // An offset is subtracted, so 10:00 at +02:00 is 08:00 UTC. Fractions are cut to milliseconds
    // and never rounded: .9999999 gives .999 and not the next second. A date alone is refused even
    // when UTC is assumed. The last five rows are refused for 30 February, hour 24, an offset
    // without its colon, a point without digits, and a space in place of the T.
    const std::vector<Row> rows = {
        {std::nullopt, true, std::nullopt},
        {"2024-05-01T10:00:00+02:00", true, instantOf("2024-05-01T08:00:00Z")},
        {"2024-05-01T10:00:00-07:00", false, instantOf("2024-05-01T17:00:00Z")},
        {"2024-05-01", true, std::nullopt},
        {"2024-05-01T10:00:00", false, std::nullopt},
        {"2024-05-01T10:00:00", true, instantOf("2024-05-01T10:00:00Z")},
        {"2024-05-01T10:00:00.5Z", false, instantOf("2024-05-01T10:00:00.500Z")},
        {"2024-05-01T10:00:00.1239999", true, instantOf("2024-05-01T10:00:00.123Z")},
        {"2024-05-01T10:00:00.9999999-01:00", false, instantOf("2024-05-01T11:00:00.999Z")},
        {"2024-02-30T10:00:00Z", false, std::nullopt},
        {"2024-05-01T24:00:00Z", false, std::nullopt},
        {"2024-05-01T10:00:00+0200", false, std::nullopt},
        {"2024-05-01T10:00:00.Z", false, std::nullopt},
        {"2024-05-01 10:00:00Z", false, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parseInstant(row.text, row.assumeUTC), row.expected) << row.text.value_or("none").toStdString();
}

TEST(CalendarFormats, PlainTextFromMarkup)
{
    // Block tags give a line break both where they open and where they close, in either letter
    // case, while inline tags vanish. A "<" that starts no complete tag stays as text. Entities
    // are decoded in one pass, so "&amp;lt;" ends as "&lt;" and not as "<", and one that isn't
    // known, such as "&#8212;", is left alone.
    const std::vector<std::pair<QString, QString>> rows = {
        {"<p>Hello&nbsp;<b>world</b></p>", "\nHello world\n"},
        {"x<br/>y", "x\ny"},
        {"<DIV class=\"a\">t", "\nt"},
        {"<pre>c</pre>", "\nc\n"},
        {"<span>s</span>", "s"},
        {"a < b", "a < b"},
        {"end<", "end<"},
        {"tail <b", "tail <b"},
        {"<!-- note -->x", "x"},
        {"&amp;lt; &lt;&gt;&quot;&#39;&#8212;", "&lt; <>\"'&#8212;"},
        {"<\u00e9t\u00e9>x", "x"},
    };
    for (const auto &[markup, expected] : rows)
        EXPECT_EQ(plainText(markup), expected) << markup.toStdString();
}
