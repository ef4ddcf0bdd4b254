// The decoder from result rows to attachment records and its column list. Pure; any thread.
#pragma once

#include "TovraStore/ResourceRecord.h"
#include "TovraStore/Rows.h"

#include <QtCore/QString>

namespace tovra {

namespace Rows {

// The columns of kResourceColumns, in order.
ResourceRecord resource(const Row &row);
inline constexpr const char *kResourceColumns =
    "id, sha256, filename, mime_type, type_identifier, byte_size, kind, pixel_width, pixel_height, page_count, "
    "created_at, role";

} // namespace Rows

} // namespace tovra
