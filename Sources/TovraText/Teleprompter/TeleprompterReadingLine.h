// What the teleprompter screen paints over its text: the reading line (the shade above it and
// an amber arrow on each side) and the overlay (the countdown number in the middle, the sideways
// hint at the top). Painters of plain values; they take no input. Main thread only.
#pragma once

#include <QtGui/QColor>
#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QPainterPath;

namespace tovra {

struct TeleprompterReadingLine {
    double y = 0;          // top of the reading line
    double lineHeight = 0; // one line at the current text scale
    double margin = 0;     // the text's side margin

    static QColor arrowColor() { return QColor::fromRgbF(1.0f, 0.78f, 0.2f, 0.85f); }

    // 0.32 × line height within 10 and 22.
    double arrowSize() const;
    double centreY() const { return y + lineHeight / 2; }
    // From each side to an arrow's centre: the larger of the arrow size and 0.45 × margin.
    double inset() const;
    // The shade's gradient stops (location, alpha) over a band from 0 down to `y`; none when `y` ≤ 0.
    std::vector<std::pair<double, double>> shadeStops() const;
    // A triangle pointing right in `rect`; mirrored, pointing left.
    static QPainterPath arrow(const QRectF &rect, bool pointingLeft);

    void paint(QPainter &painter, double width) const;
};

struct TeleprompterOverlay {
    std::optional<int> countdownNumber;
    bool showsSidewaysHint = false;
    // How far the current number has appeared, 0 to 1: it grows from 90 % and fades in.
    double appearance = 1;

    static constexpr double countdownSide = 220;
    void paint(QPainter &painter, const QRectF &bounds) const;
    // Where the countdown disc sits in `bounds`.
    static QRectF countdownRect(const QRectF &bounds);
};

} // namespace tovra
