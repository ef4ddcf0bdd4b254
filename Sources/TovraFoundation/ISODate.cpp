/*
 * Converts between instants and UTC text with millisecond precision, using its own calendar
 * arithmetic on day counts from 1970-01-01. Parsing sends text in the usual Z form to a
 * fixed-position reader and leaves the rest to Qt; both paths end in writable, which refuses
 * moments outside years 0 to 9999. Writing splits the milliseconds into a day and a time of day
 * and fills a fixed 24-character layout.
 */
#include "TovraFoundation/ISODate.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;
constexpr std::int64_t kFirstMillis = -62'167'219'200'000;
constexpr std::int64_t kLastMillis = 253'402'300'799'999;

// Rounds down where C++ division rounds toward zero, which keeps the time of day non-negative
// before 1970. For -1 ms the day is -1 and the rest 86399999, giving 1969-12-31T23:59:59.999Z.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Callers must have checked that these positions hold digits.
int digitsAt(QStringView s, qsizetype pos, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i)
        v = v * 10 + (s[pos + i].unicode() - u'0');
    return v;
}

} // namespace

std::optional<Instant> ISODate::writable(std::int64_t millis)
{
    if (millis < kFirstMillis || millis > kLastMillis)
        return std::nullopt;
    return Instant::fromMillis(millis);
}

// Counts the year from March, so a leap day falls at its end and month lengths follow one formula.
// 1970-01-01 becomes month 10 of year 1969: era 4, year 369 of the era, day 306, hence 584388 +
// 135080 - 719468 = 0. The day is not checked against the month; an excess runs into the next one.
std::int64_t ISODate::days(std::int64_t year, int month, int day)
{
    if (month <= 2)
        year -= 1;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate ISODate::civil(std::int64_t days)
{
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The divisions take out the leap days gathered so far, so that dividing by 365 gives the year
    // of the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

QString ISODate::string(Instant instant)
{
    // Rounds instead of truncating, because a decimal fraction held in a double can land just
    // below its whole millisecond.
    const std::int64_t ms = std::int64_t(std::round(instant.secondsSince1970 * 1000.0));
    const std::int64_t day = floorDiv(ms, kMillisPerDay);
    const std::int64_t ofDay = ms - day * kMillisPerDay;
    const CivilDate c = civil(day);
    // Written in place, one allocation: every list page and every stored time makes one.
    // Four digits of year always, so stored times keep sorting as text; each field fits its width.
    char16_t text[24] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0', u'T', u'0',
                         u'0', u':', u'0', u'0', u':', u'0', u'0', u'.', u'0', u'0', u'0', u'Z'};
    const auto put = [&text](std::int64_t value, int at, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char16_t(u'0' + value % 10);
    };
    put(std::clamp<std::int64_t>(c.year, 0, 9999), 0, 4);
    put(c.month, 5, 2);
    put(c.day, 8, 2);
    put(ofDay / 3'600'000, 11, 2);
    put((ofDay / 60'000) % 60, 14, 2);
    put((ofDay / 1000) % 60, 17, 2);
    put(ofDay % 1000, 20, 3);
    return QString(reinterpret_cast<const QChar *>(text), 24);
}

// Tests only length, separators and the final Z; the digits are left to fast, which in turn does
// not check these separators itself.
bool ISODate::isCanonical(QStringView s)
{
    return s.size() >= 20 && s.back() == u'Z' && s[4] == u'-' && s[7] == u'-' && s[10] == u'T'
        && s[13] == u':' && s[16] == u':';
}

std::optional<Instant> ISODate::fast(QStringView s)
{
    // Non-ASCII text can never pass the digit checks, so UTF-16 positions equal byte positions here.
    if (s.size() < 20)
        return std::nullopt;
    for (int p : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!isDigit(s[p].unicode()))
            return std::nullopt;
    std::int64_t millis = 0;
    if (s.size() != 20) {
        // The length bounds allow one to nine fraction digits between the point and the Z.
        if (s[19] != u'.' || s.size() < 22 || s.size() > 30)
            return std::nullopt;
        const qsizetype digits = s.size() - 21;
        std::int64_t frac = 0;
        for (qsizetype i = 20; i < 20 + digits; ++i) {
            if (!isDigit(s[i].unicode()))
                return std::nullopt;
            frac = frac * 10 + (s[i].unicode() - u'0');
        }
        if (digits == 1)
            millis = frac * 100;
        else if (digits == 2)
            millis = frac * 10;
        else if (digits == 3)
            millis = frac;
        else {
            std::int64_t div = 1;
            for (qsizetype i = 3; i < digits; ++i)
                div *= 10;
            // Rounds to the nearest millisecond, halves up. For .9996 this is (9996 + 5) / 10 =
            // 1000, and the sum at the end carries it into the next second.
            millis = (frac + div / 2) / div;
        }
    }
    const int year = digitsAt(s, 0, 4);
    const int month = digitsAt(s, 5, 2);
    const int day = digitsAt(s, 8, 2);
    const int hour = digitsAt(s, 11, 2);
    const int minute = digitsAt(s, 14, 2);
    const int second = digitsAt(s, 17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t d = days(year, month, day);
    // The round trip catches days the month lacks: 2023-02-30 comes back as 2023-03-02 and is
    // refused.
    if (civil(d) != CivilDate{year, month, day})
        return std::nullopt;
    return writable((((d * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millis);
}

std::optional<Instant> ISODate::parse(QStringView text)
{
    // Text of this shape gets its final answer from fast; a refusal there does not fall through to
    // Qt.
    if (isCanonical(text))
        return fast(text);
    // The general reader: extended ISO 8601 with a zone designator, with or without a fraction.
    const QString s = text.toString();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    // Without a zone designator the reader's zone is UTC.
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeZone(QTimeZone::utc());
    // The range is tested after conversion to UTC, since an offset can move a time over the edge:
    // 0000-01-01T00:00:00+01:00 falls before year 0.
    return writable(dt.toMSecsSinceEpoch());
}

} // namespace tovra
