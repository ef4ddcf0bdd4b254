#include "TovraStore/Timestamp.h"

#include "TovraCore/ISODate.h"

#include <QtCore/QDateTime>

namespace tovra {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

QString Timestamp::string(std::int64_t ms)
{
    const std::int64_t days = floorDiv(ms, 86400000);
    const std::int64_t rest = ms - days * 86400000;
    const CivilDate civil = ISODate::civil(days);
    const std::int64_t year = std::clamp<std::int64_t>(civil.year, 0, 9999);
    const int hour = int(rest / 3600000);
    const int minute = int((rest / 60000) % 60);
    const int second = int((rest / 1000) % 60);
    const int milli = int(rest % 1000);
    char buf[25];
    auto put = [&](int at, std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    buf[4] = '-';
    put(5, civil.month, 2);
    buf[7] = '-';
    put(8, civil.day, 2);
    buf[10] = 'T';
    put(11, hour, 2);
    buf[13] = ':';
    put(14, minute, 2);
    buf[16] = ':';
    put(17, second, 2);
    buf[19] = '.';
    put(20, milli, 3);
    buf[23] = 'Z';
    return QString::fromLatin1(buf, 24);
}

std::optional<std::int64_t> Timestamp::parseCanonical(QStringView text)
{
    if (text.size() != 24)
        return std::nullopt;
    auto sep = [&](int i, char c) { return text[i] == QLatin1Char(c); };
    if (!sep(4, '-') || !sep(7, '-') || !sep(10, 'T') || !sep(13, ':') || !sep(16, ':') || !sep(19, '.')
        || !sep(23, 'Z'))
        return std::nullopt;
    auto num = [&](int at, int width, std::int64_t &out) {
        out = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    std::int64_t year, month, day, hour, minute, second, milli;
    if (!num(0, 4, year) || !num(5, 2, month) || !num(8, 2, day) || !num(11, 2, hour) || !num(14, 2, minute)
        || !num(17, 2, second) || !num(20, 3, milli))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // days() is linear in the day, so a day past the month's end carries into the next month.
    const std::int64_t days = ISODate::days(year, int(month), 1) + (day - 1);
    return days * 86400000 + ((hour * 60 + minute) * 60 + second) * 1000 + milli;
}

std::optional<Instant> Timestamp::date(QStringView text)
{
    if (const auto ms = parseCanonical(text))
        return Instant(double(*ms) / 1000.0);
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime dt = QDateTime::fromString(text.toString(), Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    // The general reader wants a date, a time and a zone designator.
    const QString t = text.toString();
    if (!t.contains(QLatin1Char('T')) || !(t.endsWith(QLatin1Char('Z')) || t.contains(QLatin1Char('+'))
                                          || t.lastIndexOf(QLatin1Char('-')) > t.indexOf(QLatin1Char('T'))))
        return std::nullopt;
    return Instant::fromDateTime(dt);
}

} // namespace tovra
