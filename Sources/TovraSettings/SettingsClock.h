// Stamps for shared settings: milliseconds since 1970 that never go backwards per key.
// Pure; any thread.
#pragma once

#include <QtCore/QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovra {

// Where "now" comes from; callable from any thread.
using SettingsClockSource = std::function<QDateTime()>;

namespace SettingsClock {

// Rounded down to the millisecond.
std::int64_t milliseconds(const QDateTime &date);
// The later of now and one past the key's previous stamp, so stamps always rise even when
// the clock went back; never below 0.
std::int64_t stamp(const QDateTime &now, std::optional<std::int64_t> after);
// The system clock.
QDateTime systemNow();

} // namespace SettingsClock

} // namespace tovra
