// The fixed colour palettes and the colour picker's rules that need no window: swatch names,
// the grid's layout and vertical moves, custom entry and the contrast check. The picker's
// widgets build on these. Main thread only.
#pragma once

#include "TovraEditor/ColorEditing.h"

#include <QtCore/QRectF>

#include <optional>
#include <vector>

namespace tovra {

struct ColorSwatch {
    QString name;
    // None for the no-colour swatch.
    std::optional<QString> color;
    friend bool operator==(const ColorSwatch &, const ColorSwatch &) = default;
};

namespace ColorPalette {

// Ten text colours, nine highlights.
const std::vector<ColorSwatch> &swatches(ColorKind kind);
// "Auto" (text) or "None" (highlight).
QString noneName(ColorKind kind);
// The palette's name of a colour, else the colour itself.
QString name(const QString &color, ColorKind kind);
// "Mixed", the none-name or the colour's name.
QString describe(const ColorState &state, ColorKind kind);

} // namespace ColorPalette

namespace ColorPicker {

// One swatch of the grid, possibly asking to start a new row.
struct GridItem {
    ColorSwatch swatch;
    bool breaksRow = false;
    friend bool operator==(const GridItem &, const GridItem &) = default;
};

constexpr double swatchSize = 22;
constexpr double swatchPitch = 30;
constexpr int columns = 6;
constexpr double gridWidth = 172;

// The no-colour swatch, the palette (a row of its own) and the recent colours (another).
std::vector<GridItem> items(ColorKind kind, const QStringList &recent);
// 22 × 22 frames, 30 points apart, at most six to a row (origin top left).
std::vector<QRectF> frames(const std::vector<GridItem> &items);
// 172 wide, as high as the lowest frame.
QSizeF gridSize(const std::vector<QRectF> &frames);
// The focus after moving up (-1) or down (+1): the nearest row that way, the closest swatch by
// centre (the first on a tie); the same index when there is none.
int verticalMove(const std::vector<QRectF> &frames, int focus, int direction);

// Trimmed, "#" added when missing, six hex digits in either case; none otherwise.
std::optional<QString> customColor(const QString &text);
// The contrast of a colour as shown on the editor's background (a highlight with black text, or
// in the dark appearance blended at 0.35 with white text); none without a colour.
std::optional<double> contrast(const std::optional<QString> &color, ColorKind kind, bool dark);
// The warning for a ratio below 4.5; empty when none is needed.
QString contrastWarning(std::optional<double> ratio);
// "Use six hex digits, like #3A7BD5."
QString customColorMessage();

} // namespace ColorPicker

} // namespace tovra
