#include "TovraStore/Timestamp.h"

#include "TovraFoundation/ISODate.h"

#include <cstdint>

namespace tovra::Timestamp {

namespace {

// `count` ASCII digits at `at` as a number, or -1.
int digits(QStringView s, qsizetype at, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

std::optional<std::int64_t> canonicalMillis(QStringView s)
{
    // Non-ASCII text fails the digit checks, so 24 UTF-16 units are 24 bytes here.
    if (s.size() != 24 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':'
        || s[19] != u'.' || s[23] != u'Z')
        return std::nullopt;
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    const int millis = digits(s, 20, 3);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 60 || millis < 0)
        return std::nullopt;
    // A day past the month's end or second 60 carries into what follows.
    const std::int64_t days = ISODate::days(year, month, day);
    return ((days * 24 + hour) * 60 + minute) * std::int64_t(60'000) + second * 1000 + millis;
}

} // namespace

std::optional<Instant> date(QStringView text)
{
    if (const auto millis = canonicalMillis(text))
        return Instant::fromMillis(*millis);
    return ISODate::parse(text);
}

} // namespace tovra::Timestamp
