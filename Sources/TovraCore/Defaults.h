// Initial values of record fields that are neither absent, empty, zero nor false, for
// records whose own headers belong to later modules (archives, the Notability format,
// the teleprompter, task queries). Their member-wise constructors take these as field
// defaults. Constants only; any thread.
#pragma once

#include <cstdint>

namespace tovra::Defaults {

namespace ZipArchiveLimits {
inline constexpr std::int64_t maxEntries = 5000;
inline constexpr std::int64_t maxTotalBytes = 4'294'967'296;  // 4 GiB
inline constexpr std::int64_t maxEntryBytes = 1'073'741'824;  // 1 GiB
} // namespace ZipArchiveLimits

namespace NotabilityPackageLimits {
inline constexpr std::int64_t maxEntries = 10'000;
inline constexpr std::int64_t maxSessionBytes = 268'435'456; // 256 MiB
inline constexpr std::int64_t maxPlistBytes = 16'777'216;    // 16 MiB
inline constexpr std::int64_t maxFileBytes = 262'144'000;    // 250 x 1 MiB, deliberately not 256 MiB
} // namespace NotabilityPackageLimits

namespace NotabilityFormatLimits {
inline constexpr std::int64_t maxCurves = 100'000;
inline constexpr std::int64_t maxPoints = 8'000'000;
inline constexpr std::int64_t maxImages = 2'000;
inline constexpr std::int64_t maxTextLength = 1'000'000;
} // namespace NotabilityFormatLimits

namespace NotabilityFormatSession {
inline constexpr bool highlighterBehindText = true;
} // namespace NotabilityFormatSession

namespace KeyedArchiveWriter {
// A fresh writer already holds this one object and no classes.
inline constexpr char firstObject[] = "$null";
} // namespace KeyedArchiveWriter

} // namespace tovra::Defaults
