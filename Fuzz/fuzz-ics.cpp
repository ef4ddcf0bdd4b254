// Desktop calendar objects: any bytes read and expanded over a fixed week either give events
// inside the window, no more than the limit, or refuse the read with invalidResponse.
#include "FuzzSupport.h"

#include "TovraCalendarModel/IcsEvents.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    // A NUL ends an object: several objects in one input, like a store's object list.
    std::vector<QByteArray> objects;
    for (const QByteArray &part : bytes.split('\0'))
        objects.push_back(part);
    const DateInterval window{Instant(1714521600), Instant(1715126400)}; // 2024-05-01 ... 05-08
    const QTimeZone zone("Europe/Berlin");
    try {
        const auto events = IcsEvents::read(objects, window, QStringLiteral("c"), QStringLiteral("cal"), zone, Instant(0));
        FUZZ_CHECK(events.size() <= std::size_t(IcsEvents::maxOccurrences));
        for (const CalendarEvent &e : events) {
            FUZZ_CHECK(e.time.overlaps(window.start, window.end, zone));
            // The scheme as the calendar wrote it, in any case.
            FUZZ_CHECK(!e.conferenceURL || e.conferenceURL->startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
        }
    } catch (const CalendarSyncError &e) {
        FUZZ_CHECK(e.kind() == CalendarSyncError::Kind::invalidResponse);
    }
    return 0;
}
