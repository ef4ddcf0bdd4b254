/*
 * Compares repeat rules, checks their limits, seeds a frequency from a date and words a rule in
 * English. A rule has room for the values of every kind of frequency and end, and the kind decides
 * which of them count, so comparing, checking and wording all branch on it. The constructor
 * corrects only an interval below 1; other values out of range stay in the rule until isValid is
 * asked. The mode names defined here are also the ones the JSON form writes and reads.
 */
#include "TovraTasks/Recurrence.h"

#include <QtCore/QStringList>

namespace tovra {

// Values the kind doesn't use are left out: two monthly frequencies with day 5 are equal even if
// their month fields differ.
bool operator==(const RecurrenceRule::Frequency &a, const RecurrenceRule::Frequency &b)
{
    using K = RecurrenceRule::Frequency::Kind;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case K::daily:
    case K::weekdays:
        return true;
    case K::weekly:
        return a.days == b.days;
    case K::monthly:
        return a.day == b.day;
    case K::yearly:
        return a.month == b.month && a.day == b.day;
    }
    return true;
}

bool operator==(const RecurrenceRule::End &a, const RecurrenceRule::End &b)
{
    using K = RecurrenceRule::End::Kind;
    if (a.kind != b.kind)
        return false;
    if (a.kind == K::until)
        return a.untilDate == b.untilDate;
    if (a.kind == K::count)
        return a.count == b.count;
    return true;
}

bool operator==(const RecurrenceRule &a, const RecurrenceRule &b)
{
    return a.frequency == b.frequency && a.interval == b.interval && a.mode == b.mode && a.end == b.end;
}

// Inside the initializers the names mean the parameters. An interval of 0 or -3 becomes 1, while
// 1000 is stored as given and then fails isValid.
RecurrenceRule::RecurrenceRule(Frequency frequency, std::int64_t interval, Mode mode, End end)
    : frequency(std::move(frequency)), interval(interval < 1 ? 1 : interval), mode(mode),
      end(std::move(end))
{
}

bool RecurrenceRule::isValid() const
{
    using K = Frequency::Kind;
    // The fields are public, so an interval can fall below 1 after construction; the lower bound
    // is therefore tested again.
    if (interval < 1 || interval > 999)
        return false;
    switch (frequency.kind) {
    case K::daily:
    case K::weekdays:
        break;
    case K::weekly:
        if (frequency.days.empty())
            return false;
        break;
    case K::monthly:
        if (frequency.day < 1 || frequency.day > 31)
            return false;
        break;
    case K::yearly:
        // The month is checked before its length is looked up, so daysIn is asked only about real
        // months. 31 April fails against 30; 29 February passes through its own case, since 2001
        // is not a leap year.
        if (frequency.month < 1 || frequency.month > 12 || frequency.day < 1)
            return false;
        // The longest the month ever is: 29 for February.
        if (frequency.day > (frequency.month == 2 ? 29 : LocalDate::daysIn(frequency.month, 2001)))
            return false;
        break;
    }
    if (end.kind == End::Kind::count && end.count < 1)
        return false;
    return true;
}

// Choices are matched exactly, case included. From 31 January, "monthly" gives day 31 and "yearly"
// gives month 1, day 31.
RecurrenceRule::Frequency RecurrenceRule::defaultFrequency(const QString &choice, LocalDate date)
{
    if (choice == QLatin1String("weekdays"))
        return Frequency::weekdays();
    if (choice == QLatin1String("weekly"))
        return Frequency::weekly({date.weekday()});
    if (choice == QLatin1String("monthly"))
        return Frequency::monthly(date.day);
    if (choice == QLatin1String("yearly"))
        return Frequency::yearly(date.month, date.day);
    return Frequency::daily();
}

// Builds the text in a fixed order: frequency, end, mode. Interval 2, monthly on day 31, five
// times, after completion reads "Every 2 months on day 31 (or the month's last day), 5 times,
// counted from completion".
QString RecurrenceRule::summary(const QLocale &locale) const
{
    using K = Frequency::Kind;
    const QString n = QString::number(interval);
    auto every = [&](const char *single, const char *plural) {
        return interval == 1 ? QString::fromLatin1(single)
                             : QStringLiteral("Every ") + n + QLatin1Char(' ') + QLatin1String(plural);
    };
    QString text;
    switch (frequency.kind) {
    case K::daily:
        text = every("Daily", "days");
        break;
    case K::weekdays:
        text = QStringLiteral("Every weekday");
        break;
    case K::weekly: {
        text = every("Weekly", "weeks");
        QStringList names;
        for (Weekday d : frequency.days)
            names << Weekdays::shortName(d);
        text += QStringLiteral(" on ") + names.join(QStringLiteral(", "));
        break;
    }
    case K::monthly:
        text = every("Monthly", "months") + QStringLiteral(" on day ") + QString::number(frequency.day);
        // February can end on day 28, so from 29 up some months lack the day and the text says
        // what stands in.
        if (frequency.day > 28)
            text += QStringLiteral(" (or the month's last day)");
        break;
    case K::yearly: {
        // No month name exists outside 1 ... 12; the number stands in.
        const QString month = (frequency.month >= 1 && frequency.month <= 12)
            ? locale.monthName(int(frequency.month), QLocale::LongFormat)
            : QString::number(frequency.month);
        text = every("Yearly", "years") + QStringLiteral(" on ") + month + QLatin1Char(' ')
            + QString::number(frequency.day);
        if (frequency.month == 2 && frequency.day == 29)
            text += QStringLiteral(" (February 28 in other years)");
        break;
    }
    }
    if (end.kind == End::Kind::until)
        text += QStringLiteral(", until ") + end.untilDate.description();
    else if (end.kind == End::Kind::count)
        text += QStringLiteral(", ") + QString::number(end.count)
            + (end.count == 1 ? QStringLiteral(" time") : QStringLiteral(" times"));
    if (mode == Mode::afterCompletion)
        text += QStringLiteral(", counted from completion");
    return text;
}

QString RecurrenceModes::rawValue(RecurrenceRule::Mode mode)
{
    return mode == RecurrenceRule::Mode::schedule ? QStringLiteral("schedule")
                                                  : QStringLiteral("afterCompletion");
}

// The exact inverse of rawValue, so a name changed in one must change in both or saved rules stop
// loading.
std::optional<RecurrenceRule::Mode> RecurrenceModes::fromRaw(const QString &raw)
{
    if (raw == QLatin1String("schedule"))
        return RecurrenceRule::Mode::schedule;
    if (raw == QLatin1String("afterCompletion"))
        return RecurrenceRule::Mode::afterCompletion;
    return std::nullopt;
}

// The C locale keeps the month names the same on every machine. The interval is added because the
// weekdays text doesn't show it.
void PrintTo(const RecurrenceRule &rule, std::ostream *os)
{
    *os << rule.summary(QLocale::c()).toStdString() << " [interval " << rule.interval << "]";
}

} // namespace tovra
