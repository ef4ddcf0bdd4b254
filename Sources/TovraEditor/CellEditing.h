// The line edits of a rich table cell, as pure functions over the cell's lines (one `Block`
// per line, `TableCell::blocks()`) and a half-open range of line indexes, clamped to the
// lines first. They know nothing of views; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <array>
#include <optional>
#include <vector>

namespace tovra::CellEditing {

enum class ListStyle { bullet, ordered, checklist };
inline constexpr std::array<ListStyle, 3> allListStyles{ListStyle::bullet, ListStyle::ordered, ListStyle::checklist};

// The deepest nesting a line may reach.
inline constexpr std::size_t maxDepth = 32;

// A half-open range of line indexes.
struct LineRange {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Every line of the range is in a list whose innermost level has the style's kind; false for
// an empty range.
bool isList(const std::vector<Block> &lines, LineRange range, ListStyle style);
// Every line of the range is a code line; false for an empty range.
bool isCode(const std::vector<Block> &lines, LineRange range);
// The range taken out of the style's list when it is all in one, else made one flat list of
// the style (continuing the list just above when its outermost level has the style).
std::vector<Block> toggleList(const std::vector<Block> &lines, LineRange range, ListStyle style);
// Code lines of the range split into plain lines, or the range merged into one code line.
std::vector<Block> toggleCode(const std::vector<Block> &lines, LineRange range);
// The range's list items one level deeper, where the line above allows it.
std::vector<Block> indent(const std::vector<Block> &lines, LineRange range);
// The range's list lines one level shallower; a line left without levels leaves its list.
std::vector<Block> outdent(const std::vector<Block> &lines, LineRange range);
// One checklist item checked or unchecked; none when that line is no checklist item.
std::optional<std::vector<Block>> togglingChecked(const std::vector<Block> &lines, std::size_t line);
// The list position of the line Return makes after this one: a position (none for a line
// outside lists) or, as the outer none, Return ends the item instead.
std::optional<std::optional<ListContext>> lineAfter(const Block &line);
// The cell's lines as plain text with their list markers.
std::vector<QString> displayLines(const std::vector<Block> &lines);

} // namespace tovra::CellEditing
