// Translates between character indexes and the laid-out text: the caret rectangle at an
// index, the character under a point, the wrapped display lines of a paragraph and moves by
// display lines that keep a goal x and skip folded text. View coordinates: paragraph
// coordinates moved by `origin` (the text container's corner plus its line padding, and
// the top inset) and by each paragraph's top. Main thread only.
#pragma once

#include "TovraText/TextLayoutEngine.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <optional>
#include <vector>

namespace tovra {

class TextGeometry {
public:
    struct DisplayLine {
        TextRange range; // in the whole text
        QRectF frame;    // view coordinates
        friend bool operator==(const DisplayLine &, const DisplayLine &) = default;
    };
    struct Lines {
        std::vector<DisplayLine> lines;
        int index = 0;
        TextRange paragraph; // with its terminator
    };

    TextGeometry(TextLayoutEngine &engine, const TextStorage &storage) : m_engine(engine), m_storage(storage) {}

    QPointF origin;

    // None past the end of the text.
    std::optional<QRectF> caretRect(qsizetype location) const;
    std::optional<Lines> displayLines(qsizetype location) const;
    TextRange displayLineRange(qsizetype location) const;
    // `goalX` belongs to the caller: none takes it from the caret, infinity means the line's end.
    std::optional<qsizetype> displayLineMove(qsizetype from, int by, std::optional<double> &goalX) const;
    // The insertion point nearest to a point; none without text.
    std::optional<qsizetype> characterIndex(QPointF point) const;
    // The rectangles covering a range, one per display line it meets.
    std::vector<QRectF> rangeRects(TextRange range) const;

private:
    bool isHidden(qsizetype location) const;
    TextRange hiddenRun(qsizetype location) const;

    TextLayoutEngine &m_engine;
    const TextStorage &m_storage;
};

} // namespace tovra
