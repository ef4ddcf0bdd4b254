/*
 * Turns what a calendar service delivers into cleaned values and answers questions about when
 * events happen in a given time zone. The event constructor joins the three IDs into the key, runs
 * the title, location, organizer, attendees and details through one cleaner and passes the
 * conference link through a stricter filter; the other IDs and the revision are kept as received.
 * A second, narrower check later decides whether a stored link may be opened. Event times hold
 * either instants or whole days, and the day, sort and overlap methods branch on that. Nothing
 * here keeps mutable shared state.
 */
#include "TovraCalendarModel/Calendar.h"

#include "TovraFoundation/ISODate.h"
#include "TovraCore/Marks.h"
#include "TovraTasks/TextLimits.h"

#include <QtCore/QUrl>

#include <algorithm>

namespace tovra {

namespace {

// True for control characters, the zero-width space, word joiner and byte order mark, and the
// marks that override or isolate text direction. U+200C and U+200D aren't listed, so joined emoji
// and scripts that need joiners survive.
bool isDropped(char32_t c)
{
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
        return true; // the controls that survive mapping were handled before
    return c == 0x200B || (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069)
        || c == 0xFEFF;
}

} // namespace

// ---- enumerations

QString CalendarProviderKinds::rawValue(CalendarProviderKind k)
{
    // Indexed by the enum's numeric value, so the order must match the declaration; the same holds
    // for the other name tables below.
    static const char *const names[] = {"google", "microsoft", "eventKit"};
    return QString::fromLatin1(names[int(k)]);
}

// Searches through rawValue, so both directions share one table. The match is exact and
// case-sensitive: "Google" gives none.
std::optional<CalendarProviderKind> CalendarProviderKinds::fromRaw(const QString &raw)
{
    for (CalendarProviderKind k : allCases)
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

QString CalendarProviderKinds::title(CalendarProviderKind k)
{
    static const char *const titles[] = {"Google Calendar", "Microsoft Outlook", "Calendars on this computer"};
    return QString::fromLatin1(titles[int(k)]);
}

QString EventStatuses::rawValue(EventStatus s)
{
    static const char *const names[] = {"confirmed", "tentative", "cancelled"};
    return QString::fromLatin1(names[int(s)]);
}

std::optional<EventStatus> EventStatuses::fromRaw(const QString &raw)
{
    // This list is written by hand: a new status left out of it would have a raw value that can't
    // be read back.
    for (EventStatus s : {EventStatus::confirmed, EventStatus::tentative, EventStatus::cancelled})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString ConnectionStatuses::rawValue(ConnectionStatus s)
{
    static const char *const names[] = {"connected", "needsReconnect", "failing"};
    return QString::fromLatin1(names[int(s)]);
}

std::optional<ConnectionStatus> ConnectionStatuses::fromRaw(const QString &raw)
{
    for (ConnectionStatus s : {ConnectionStatus::connected, ConnectionStatus::needsReconnect, ConnectionStatus::failing})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

// ---- EventTime

EventTime EventTime::timed(Instant start, Instant end, std::optional<QString> timeZone)
{
    // Start and end aren't checked for order here; days() and overlaps() cope with an end at or
    // before the start.
    EventTime t;
    t.m_allDay = false;
    t.m_start = start;
    t.m_end = end;
    t.m_zone = std::move(timeZone);
    return t;
}

EventTime EventTime::allDay(LocalDate start, LocalDate endExclusive)
{
    EventTime t;
    t.m_allDay = true;
    t.m_startDay = start;
    t.m_endDay = endExclusive;
    return t;
}

bool operator==(const EventTime &a, const EventTime &b)
{
    // Only the fields of the form in use count. For timed events the zone text counts too, so the
    // same instants written in two zones are unequal.
    if (a.m_allDay != b.m_allDay)
        return false;
    if (a.m_allDay)
        return a.m_startDay == b.m_startDay && a.m_endDay == b.m_endDay;
    return a.m_start == b.m_start && a.m_end == b.m_end && a.m_zone == b.m_zone;
}

DayRange EventTime::days(const QTimeZone &zone) const
{
    if (m_allDay) {
        // 3 May to 5 May exclusive gives 3 to 4 May. An empty or reversed range still covers its
        // start day.
        if (m_startDay < m_endDay)
            return {m_startDay, m_endDay.addingDays(-1)};
        return {m_startDay, m_startDay};
    }
    const LocalDate first = LocalDate::in(m_start, zone);
    // The end is exclusive, so one second is taken off first: 22:00 to 00:00 ends at 23:59:59 and
    // stays on one day. The max below keeps the range from running backwards.
    const LocalDate last = LocalDate::in(m_end > m_start ? m_end.adding(-1) : m_start, zone);
    return {first, std::max(first, last)};
}

Instant EventTime::sortStart(const QTimeZone &zone) const
{
    // Midnight in the viewer's zone gives whole-day events an instant that can be ordered among
    // timed ones.
    return m_allDay ? m_startDay.instant(0, 0, zone) : m_start;
}

bool EventTime::overlaps(Instant from, Instant to, const QTimeZone &zone) const
{
    if (!m_allDay)
        return m_start < to && std::max(m_end, m_start.adding(1)) > from;
    const Instant s = m_startDay.instant(0, 0, zone);
    // With equal start and end days the event would be empty and could never overlap; 3 May to 3
    // May is treated as ending at 00:00 on 4 May.
    const LocalDate endDay = std::max(m_endDay, m_startDay.addingDays(1));
    return s < to && endDay.instant(0, 0, zone) > from;
}

// ---- CalendarEvent

CalendarEvent::CalendarEvent(QString connectionID, QString calendarID, QString providerEventID,
                             std::optional<QString> seriesID, std::optional<QString> originalStart,
                             const QString &title, EventTime time, EventStatus status,
                             const std::optional<QString> &location,
                             const std::optional<QString> &conferenceURL,
                             const std::optional<QString> &organizer, const QStringList &attendees,
                             const std::optional<QString> &details, std::optional<QString> revision,
                             Instant fetchedAt, std::optional<Instant> removedAt)
    : key(makeKey(connectionID, calendarID, providerEventID)), connectionID(std::move(connectionID)),
      calendarID(std::move(calendarID)), providerEventID(std::move(providerEventID)),
      seriesID(std::move(seriesID)), originalStart(std::move(originalStart)),
      title(clean(title, maxTitle, false).value_or(QString())), time(std::move(time)), status(status),
      location(clean(location, 500, false)), conferenceURL(safeURL(conferenceURL)),
      organizer(clean(organizer, 300, false)), details(clean(details, maxDetails, true)),
      revision(std::move(revision)), fetchedAt(fetchedAt), removedAt(removedAt)
{
    // The limit applies before cleaning: blank entries among the first 200 are dropped and later
    // ones don't take their place.
    const qsizetype n = std::min<qsizetype>(attendees.size(), 200);
    for (qsizetype i = 0; i < n; ++i)
        if (auto a = clean(attendees[i], 300, false))
            this->attendees << *a;
}

// The constructor calls this on its parameters before moving them. That works because key is
// declared before the ID members, and members are initialised in declaration order; moving key
// further down would build it from moved-from strings.
QString CalendarEvent::makeKey(const QString &connectionID, const QString &calendarID, const QString &eventID)
{
    return connectionID + QLatin1Char('/') + calendarID + QLatin1Char('/') + eventID;
}

// Maps and drops characters, then trims, then cuts. With keepLines false, a tab, "A", CR, LF, "B"
// becomes "A  B": the leading space is trimmed, but the two inner ones aren't merged.
std::optional<QString> CalendarEvent::clean(const std::optional<QString> &text, qsizetype max, bool keepLines)
{
    if (!text)
        return std::nullopt;
    const QString &s = *text;
    // Most texts have nothing to map or drop: then the text itself is kept, not rebuilt.
    const bool plain = std::none_of(s.begin(), s.end(), [](QChar ch) {
        // isDropped also matches tab, CR and LF, so text containing them is rebuilt even when
        // keepLines is set.
        const char32_t c = ch.unicode();
        return c == 0x85 || c == 0x2028 || c == 0x2029 || isDropped(c);
    });
    QString out;
    if (plain)
        out = s;
    else
        out.reserve(s.size());
    for (qsizetype i = 0; !plain && i < s.size(); ++i) {
        const QChar ch = s[i];
        char32_t c = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.append(ch);
            out.append(s[++i]);
            continue; // nothing outside the BMP is mapped or dropped
        }
        // These cases must come before isDropped, which also matches LF, tab, CR and U+0085:
        // dropping them would join the words on either side.
        if (c == 0x0A) {
            out.append(keepLines ? QChar(u'\n') : QChar(u' '));
        } else if (c == 0x09 || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.append(QLatin1Char(' '));
        } else if (!isDropped(c)) {
            out.append(ch);
        }
    }
    // Trimming follows the mapping so that spaces made from outer line breaks go too, and precedes
    // the cut so that leading blanks don't use up max.
    qsizetype b = 0;
    qsizetype e = out.size();
    while (b < e && TextLimits::isWhiteSpace(out[b].unicode()))
        ++b;
    while (e > b && TextLimits::isWhiteSpace(out[e - 1].unicode()))
        --e;
    if (b == e)
        return std::nullopt;
    return TextLimits::firstCharacters(out.mid(b, e - b), max);
}

std::optional<QString> CalendarEvent::safeURL(const std::optional<QString> &text)
{
    if (!text || TextLimits::characterCount(*text, 2048) > 2048)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    // In a URL, text before an "@" is the user name and the real host follows it, so such a link
    // can appear to lead somewhere else.
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    // The URL's own text folds the scheme's case; the views compare it as the calendar wrote it.
    const QString encoded = url.toString(QUrl::FullyEncoded);
    const QString written = text->left(url.scheme().size());
    if (written.compare(url.scheme(), Qt::CaseInsensitive) != 0)
        return encoded;
    return written + encoded.mid(url.scheme().size());
}

std::optional<QUrl> CalendarEvent::meetingLink(const std::optional<QString> &conferenceURL)
{
    // Must test the raw text, since the parsed scheme is already lower case. A link that safeURL
    // kept with an upper-case scheme therefore yields nothing here.
    if (!conferenceURL || !conferenceURL->startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(*conferenceURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

void PrintTo(const CalendarEvent &event, std::ostream *os)
{
    *os << "CalendarEvent(" << event.key.toStdString() << ", \"" << event.title.toStdString() << "\")";
}

// ---- CalendarInfo

CalendarInfo::CalendarInfo(QString connectionID, QString calendarID, const QString &name,
                           const std::optional<QString> &color, bool selected)
    : connectionID(std::move(connectionID)), calendarID(std::move(calendarID)),
      name(CalendarEvent::clean(name, 200, false).value_or(QStringLiteral("Calendar"))),
      color(TextColors::normalize(color)), selected(selected)
{
}

// ---- CalendarWindow

DateInterval CalendarWindow::around(Instant date, const QTimeZone &zone)
{
    // Days are counted on the calendar before being turned into instants, so a clock change inside
    // the window doesn't shift its edges off midnight. For 10 June the window runs from 11 May
    // 00:00 to 9 September 00:00, making 8 September the last full day; the + 1 is what includes
    // it.
    const LocalDate d = LocalDate::in(date, zone);
    return {d.addingDays(-pastDays).instant(0, 0, zone), d.addingDays(futureDays + 1).instant(0, 0, zone)};
}

} // namespace tovra
