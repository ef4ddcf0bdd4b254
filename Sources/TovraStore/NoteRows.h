// Decoders from result rows to notes' summaries and the organisation's records, by column
// position, with fixed fallbacks instead of failures; the shared note-summary column list. Pure; any thread.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/Rows.h"

#include <QtCore/QString>

namespace tovra {

namespace Rows {

// The summary columns, each name after `prefix` ("n." or empty); a statement's own columns
// after them start at `summaryColumnCount`.
QString summaryColumns(const QString &prefix);
inline constexpr int summaryColumnCount = 13;
// Columns of summaryColumns(), in order.
NoteSummary summary(const Row &row);
// "id, name, is_default, created_at, updated_at, stack_id"
Notebook notebook(const Row &row);
// "id, name, parent_id, created_at, updated_at, color"
Tag tag(const Row &row);
// "id, name, created_at, updated_at"
Stack stack(const Row &row);
// "id, name, query, created_at, updated_at"
SavedSearch savedSearch(const Row &row);

} // namespace Rows

} // namespace tovra
