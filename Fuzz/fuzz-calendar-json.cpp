// The calendar services' answers: the first byte picks a reader (Google or Graph, list or
// events, an instant, a description); whatever the bytes, a reader either refuses the whole
// answer with invalidResponse or gives values that keep their promises.
#include "FuzzSupport.h"

#include "TovraCalendarModel/CalendarFormats.h"
#include "TovraTasks/TextLimits.h"

using namespace tovra;

namespace {

// Names and titles are cut by the characters a reader sees, not by UTF-16 units.
bool atMost(const QString &text, qsizetype characters)
{
    return TextLimits::characterCount(text, characters + 1) <= characters;
}

void checkEvents(const EventPage &page)
{
    for (const CalendarEvent &e : page.events) {
        FUZZ_CHECK(e.key == CalendarEvent::makeKey(QStringLiteral("c"), QStringLiteral("cal"), e.providerEventID));
        FUZZ_CHECK(atMost(e.title, CalendarEvent::maxTitle));
        FUZZ_CHECK(e.attendees.size() <= 200);
        // The scheme keeps the case the calendar wrote it in; only a secure one is kept.
        FUZZ_CHECK(!e.conferenceURL || e.conferenceURL->startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
        if (e.time.isAllDay())
            FUZZ_CHECK(e.time.startDay() < e.time.endDayExclusive());
        else
            FUZZ_CHECK(e.time.start() <= e.time.end());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 6) {
        case 0:
            for (const CalendarInfo &c : GoogleCalendarFormat::calendars(body, QStringLiteral("c")).calendars)
                FUZZ_CHECK(!c.name.isEmpty() && atMost(c.name, 200));
            break;
        case 1:
            for (const CalendarInfo &c : GraphCalendarFormat::calendars(body, QStringLiteral("c")).calendars)
                FUZZ_CHECK(!c.color || c.color->size() == 7);
            break;
        case 2:
            checkEvents(GoogleCalendarFormat::page(body, QStringLiteral("c"), QStringLiteral("cal"), Instant(0)));
            break;
        case 3:
            checkEvents(GraphCalendarFormat::page(body, QStringLiteral("c"), QStringLiteral("cal"), Instant(0)));
            break;
        case 4: {
            const QString text = QString::fromUtf8(body);
            const auto strict = parseInstant(text, false);
            // A text that carries its own zone reads the same with or without assuming UTC.
            if (strict && (text.endsWith(QLatin1Char('Z')) || text.contains(QLatin1Char('+'))))
                FUZZ_CHECK(parseInstant(text, true) == strict);
            break;
        }
        default: {
            const QString plain = plainText(QString::fromUtf8(body));
            FUZZ_CHECK(plain.size() <= QString::fromUtf8(body).size() + QString::fromUtf8(body).count(QLatin1Char('>')));
            break;
        }
        }
    } catch (const CalendarSyncError &e) {
        FUZZ_CHECK(e.kind() == CalendarSyncError::Kind::invalidResponse);
    }
    return 0;
}
