#include "TovraCore/Timestamp.h"

#include "TovraCore/ISODate.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

namespace tovra::Timestamp {

namespace {

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

int number(QStringView s, qsizetype from, qsizetype count)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i)
        v = v * 10 + (s[i].unicode() - u'0');
    return v;
}

std::optional<Instant> canonical(QStringView s)
{
    static constexpr int digitPositions[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    if (s.size() != 24 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':'
        || s[16] != u':' || s[19] != u'.' || s[23] != u'Z')
        return std::nullopt;
    for (int p : digitPositions)
        if (!isDigit(s[p]))
            return std::nullopt;
    const int month = number(s, 5, 2), day = number(s, 8, 2);
    const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const std::int64_t days = ISODate::days(number(s, 0, 4), month, day);
    const std::int64_t millis =
        (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + number(s, 20, 3);
    return Instant::fromMillis(millis);
}

} // namespace

QString string(std::int64_t millis)
{
    return ISODate::string(Instant::fromMillis(millis));
}

std::optional<Instant> date(QStringView text)
{
    if (auto exact = canonical(text))
        return exact;
    static const QRegularExpression wholeSeconds(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    const QString s = text.toString();
    if (!wholeSeconds.match(s).hasMatch())
        return std::nullopt;
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return Instant::fromDateTime(dt);
}

} // namespace tovra::Timestamp
