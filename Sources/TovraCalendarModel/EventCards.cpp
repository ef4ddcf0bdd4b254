/*
 * Writes the title and starting blocks of a meeting note, and the date and time texts of an event
 * for a given zone and locale. All-day events are described by their calendar days, timed ones by
 * instants turned into days of the display zone. Ends are exclusive, so the last day an event
 * touches is found by stepping back from its end, while the clock text shows the end itself. The
 * one-line and stacked ranges share one helper and differ only in their separators.
 */
#include "TovraCalendarModel/EventCards.h"

#include "TovraFoundation/ShortTimes.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QDateTime>

namespace tovra {

namespace {

QDateTime inZone(Instant t, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(t.millis(), zone);
}

QDate toQDate(LocalDate d)
{
    return QDate(int(d.year), int(d.month), int(d.day));
}

QString dayText(LocalDate d, const QLocale &locale)
{
    return locale.toString(toQDate(d), DateStyles::abbreviatedWithWeekdayFormat(locale));
}

QString clock(Instant t, const QTimeZone &zone, const QLocale &locale)
{
    return shortTime(locale, inZone(t, zone).time());
}

QString weekdayName(Instant t, const QTimeZone &zone, const QLocale &locale)
{
    return locale.dayName(inZone(t, zone).date().dayOfWeek(), QLocale::ShortFormat);
}

// Takes the day of the last second before the end, so an event from 22:00 to 00:00 stays on its
// first day. Without the check, a zero-length event at midnight would end on the day before it
// starts.
LocalDate lastDay(const EventTime &time, const QTimeZone &zone)
{
    return LocalDate::in(time.end() > time.start() ? time.end().adding(-1) : time.start(), zone);
}

QString timeRange(const EventTime &time, const QTimeZone &zone, const QLocale &locale,
                  const QString &spanning, const QString &sameDay)
{
    if (time.isAllDay())
        return QStringLiteral("All day");
    const LocalDate first = LocalDate::in(time.start(), zone);
    // The weekday is that of the end itself, not of the last day touched: Thursday 22:00 to
    // Saturday 00:00 last touches Friday, but its range ends with Saturday.
    if (first < lastDay(time, zone))
        return weekdayName(time.start(), zone, locale) + QLatin1Char(' ') + clock(time.start(), zone, locale)
            + spanning + weekdayName(time.end(), zone, locale) + QLatin1Char(' ')
            + clock(time.end(), zone, locale);
    return clock(time.start(), zone, locale) + sameDay + clock(time.end(), zone, locale);
}

} // namespace

QStringList MeetingNote::headings()
{
    return {QStringLiteral("Agenda"), QStringLiteral("Notes"), QStringLiteral("Decisions"),
            QStringLiteral("Action items")};
}

QString MeetingNote::title(const CalendarEvent &event, const QTimeZone &zone, const QLocale &locale)
{
    // Noon keeps clear of midnight, which some zones skip when their clocks change, so turning the
    // instant back into a date gives the same day.
    const Instant when = event.time.isAllDay() ? event.time.startDay().instant(12, 0, zone) : event.time.start();
    const QString name = event.title.isEmpty() ? QStringLiteral("Meeting") : event.title;
    return name + QStringLiteral(" \u2014 ")
        + locale.toString(inZone(when, zone).date(), DateStyles::mediumFormat(locale));
}

std::vector<Block> MeetingNote::blocks(const QString &linkID, const std::function<QString()> &makeID)
{
    std::vector<Block> out;
    // One card, then a heading and a paragraph for each of the four headings.
    out.reserve(9);
    Block card;
    card.kind = BlockKind::eventRef(EventBlock{linkID, false});
    out.push_back(std::move(card));
    for (const QString &heading : headings()) {
        Block h;
        h.kind = BlockKind::heading(2);
        // Called once per heading, in order; an empty function would throw here.
        h.anchorID = makeID();
        h.inlines = {Inline::run(heading)};
        out.push_back(std::move(h));
        out.push_back(Block{});
    }
    return out;
}

QString EventDateText::describe(const EventTime &time, const QTimeZone &zone, const QLocale &locale)
{
    if (time.isAllDay()) {
        const LocalDate start = time.startDay();
        // An event from March 7 with the exclusive end March 8 has March 7 as its last day. The
        // maximum covers an end on or before the start, which then reads as one day.
        const LocalDate last = std::max(start, time.endDayExclusive().addingDays(-1));
        QString text = dayText(start, locale);
        if (last != start)
            text += QStringLiteral(" \u2013 ") + dayText(last, locale);
        return text + QStringLiteral(", all day");
    }
    const LocalDate first = LocalDate::in(time.start(), zone);
    // For a zero-length event at midnight this is the day before the first, so the test below
    // fails and the text names one day.
    const LocalDate last = LocalDate::in(time.end().adding(-1), zone);
    if (first < last)
        return dayText(first, locale) + QStringLiteral(", ") + clock(time.start(), zone, locale)
            + QStringLiteral(" \u2013 ") + dayText(last, locale) + QStringLiteral(", ")
            + clock(time.end(), zone, locale);
    return dayText(first, locale) + QStringLiteral(", ") + clock(time.start(), zone, locale)
        + QStringLiteral("\u2013") + clock(time.end(), zone, locale);
}

QString EventDateText::times(const EventTime &time, const QTimeZone &zone, const QLocale &locale)
{
    return timeRange(time, zone, locale, QStringLiteral(" \u2013 "), QStringLiteral("\u2013"));
}

QString EventDateText::stackedTimes(const EventTime &time, const QTimeZone &zone, const QLocale &locale)
{
    return timeRange(time, zone, locale, QStringLiteral("\n"), QStringLiteral("\n"));
}

bool EventDateText::spansDays(const EventTime &time, const QTimeZone &zone)
{
    // All-day events give false even when they cover several days.
    if (time.isAllDay())
        return false;
    return LocalDate::in(time.start(), zone) < lastDay(time, zone);
}

std::optional<QString> EventDateText::originalZone(const EventTime &time, const QTimeZone &zone)
{
    if (time.isAllDay() || !time.timeZone() || !TimeZones::isKnown(*time.timeZone()))
        return std::nullopt;
    const QTimeZone own = TimeZones::named(*time.timeZone());
    // Offsets are compared at the event's start, since two zones may agree in winter and differ in
    // summer.
    const double t = time.start().secondsSince1970;
    if (TimeZones::offsetAt(own, t) != TimeZones::offsetAt(zone, t))
        return *time.timeZone();
    // Equal offsets aren't enough to leave the zone out: an event of Europe/Paris seen in
    // Europe/Berlin still returns its own zone's name.
    if (own.id() != zone.id())
        return *time.timeZone();
    return std::nullopt;
}

} // namespace tovra
