// Reading a reverse-geocoding answer ("jsonv2" form) into one place name: the city (city,
// town, village or municipality) with ", " and the state, or the country when there is no
// state; else the city alone; else the state. Outside bytes; pure, any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tovra::PlaceNameReply {

inline constexpr qsizetype maxBytes = qsizetype(1) << 20;
inline constexpr int maxDepth = 192;

// None for a body over maxBytes, nested deeper than maxDepth, not JSON, without an "address"
// object, or naming neither a city nor a state. Members that are not texts, or only white
// space, count as missing.
std::optional<QString> read(const QByteArray &body);

} // namespace tovra::PlaceNameReply
