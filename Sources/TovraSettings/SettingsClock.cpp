#include "TovraSettings/SettingsClock.h"

#include <algorithm>
#include <limits>

namespace tovra {

std::int64_t SettingsClock::milliseconds(const QDateTime &date)
{
    return date.toMSecsSinceEpoch();
}

std::int64_t SettingsClock::stamp(const QDateTime &now, std::optional<std::int64_t> after)
{
    const std::int64_t previous = after.value_or(-1);
    const std::int64_t next = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    return std::max(milliseconds(now), next);
}

QDateTime SettingsClock::systemNow()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace tovra
