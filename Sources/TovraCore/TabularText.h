// Tables as clipboard text: tab-separated values with optional double-quoted fields,
// the spreadsheet-origin check for pasted content, and pasting a grid of texts into
// an existing table. Every refusal is an absent result. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {
struct TableCell;
struct TableData;
}

namespace tovra::TabularText {

// Rows of field texts; rows may differ in length.
using Grid = std::vector<QStringList>;

inline constexpr qsizetype maxTextLength = 4 * 1024 * 1024; // UTF-16 code units
inline constexpr qsizetype maxRows = 1000;
inline constexpr qsizetype maxColumns = 100;
inline constexpr qsizetype htmlPrefix = 262'144;   // characters searched for spreadsheet markers
inline constexpr qsizetype rtfPrefix = 4'194'304;  // bytes searched for table rows

// The field splitter: tabs end fields, line feeds end rows, a quote at a field's start
// opens a quoted section in which "" is one quote. An empty text gives no rows.
Grid parse(const QString &text);
// The text as a grid: line ends unified, trailing empty rows dropped; absent when the
// text is too long, has no rows, or has more than 1000.
std::optional<Grid> fields(const QString &text);

// A new table: rows of equal length, at most 100 columns, at least 2 x 2 (from a
// spreadsheet: at least 2 fields, and no tab needed), some first field not empty.
std::optional<TableData> table(const QString &text, bool fromSpreadsheet);
// Cell texts for pasting into a table: at least two fields in all.
std::optional<Grid> range(const QString &text, bool fromSpreadsheet);
// Whether pasted content came from a spreadsheet and looks tabular.
bool fromSpreadsheet(const QStringList &types, const std::optional<QString> &html,
                     const std::optional<QByteArray> &rtf);
// The table as tab-separated text ending in a line feed; spanned columns keep their
// places as empty fields. REQUIRES: every colspan >= 1 (a smaller one adds nothing).
QString text(const TableData &table);
// A plain cell holding the text, its line feeds as hard breaks.
TableCell cell(const QString &text, bool header);

// The table with the grid written in from (row, column), grown as needed up to 1000
// rows and 100 columns (what falls outside is dropped). Absent for a negative position
// or a table with merged cells.
std::optional<TableData> pasting(const TableData &table, const Grid &grid, qsizetype row, qsizetype column);

} // namespace tovra::TabularText
