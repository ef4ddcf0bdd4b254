// Reading the times the library database stores. They are written as canonical UTC text
// (ISODate::string, 24 characters); reading is more forgiving than ISODate::parse, because a
// row can come from another device's item, an archive or a hand-edited database: a day past
// the month's end and second 60 carry over instead of being refused. Pure; thread-safe.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QStringView>

#include <optional>

namespace tovra::Timestamp {

// The canonical text read in place (fields checked against their widest bounds), else the
// general ISO 8601 reader; absent when neither reads it.
std::optional<Instant> date(QStringView text);

} // namespace tovra::Timestamp
