// The fixed ASCII labels of the sealing texts, used without terminator or length prefix.
// Every exchanged device list, confirmation and compared safety number depends on these bytes:
// never change them. Constants; any thread.
#pragma once

#include <QtCore/QByteArray>

#include <string_view>

namespace tovra::SealingLabels {

// Signing input prefix of a device list version.
inline constexpr std::string_view deviceList = "TovraNotes device list v1";
// Signing input prefix of a device's confirmation of a list version.
inline constexpr std::string_view confirmation = "TovraNotes device list confirmation v1";
// First input of a safety number half.
inline constexpr std::string_view safetyNumber = "TovraNotes safety number v1";

inline QByteArray bytes(std::string_view label) { return QByteArray(label.data(), qsizetype(label.size())); }

static_assert(deviceList.size() == 25);
static_assert(confirmation.size() == 38);
static_assert(safetyNumber.size() == 27);

} // namespace tovra::SealingLabels
