// The note list's mark of a paper note: a sheet with a folded corner, a faint grid and a line
// of handwriting, as three paths fitted into a rectangle (not keeping its proportions), with
// the widths and the grid's opacity to stroke them with. Draws nothing itself. Any thread.
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

namespace tovra::PaperNoteGlyph {

// In units of the 24-unit design square; scaled by the rectangle's width / 24.
inline constexpr double sheetWidth = 1.5;
inline constexpr double gridWidth = 0.8;
inline constexpr double gridOpacity = 0.45;
inline constexpr double scribbleWidth = 1.7;

struct Paths {
    QPainterPath sheet;
    QPainterPath grid;
    QPainterPath scribble;
};

Paths paths(const QRectF &rect);

} // namespace tovra::PaperNoteGlyph
