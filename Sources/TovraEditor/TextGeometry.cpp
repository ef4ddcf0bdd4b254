/*
 * Answers each query by finding the paragraph through the layout engine, asking that paragraph's
 * layout, and adding `origin` and the paragraph's top. No result is kept between calls; the goal x
 * of a vertical move lives with the caller. `displayLineMove` builds on the others: `displayLines`
 * gives the lines to step through, `caretRect` the first goal x, and `characterIndex` the landing
 * place.
 */
#include "TovraEditor/TextGeometry.h"

#include <cmath>

namespace tovra {

bool TextGeometry::isHidden(qsizetype location) const
{
    return m_storage.isHidden(location);
}

TextRange TextGeometry::hiddenRun(qsizetype location) const
{
    // Without a run the answer is one character, so the fold-skipping loops in `displayLineMove`
    // still advance instead of standing still.
    return m_storage.hiddenRun(location).value_or(TextRange(location, 1));
}

std::optional<QRectF> TextGeometry::caretRect(qsizetype location) const
{
    const qsizetype length = m_storage.length();
    if (location < 0 || location > length || length == 0 || m_engine.paragraphCount() == 0)
        return std::nullopt;
    // The place after the last character belongs to the last paragraph: with length 10, location
    // 10 looks up character 9.
    const int p = m_engine.paragraphIndex(std::min(location, length - 1));
    const TextRange range = m_engine.paragraphRange(p);
    ParagraphLayout &layout = m_engine.layout(p);
    const double top = origin.y() + m_engine.top(p);
    if (layout.lines().empty())
        return QRectF(origin.x(), top, 1, 0);
    const qsizetype offset = std::min(location - range.location, layout.length());
    const ParagraphLayout::Line &line = layout.lines()[std::size_t(layout.lineForOffset(offset))];
    // An empty line still has its font's ascent and descent, so its caret is never flat.
    return QRectF(origin.x() + layout.cursorX(offset), top + line.baseline - line.ascent, 1,
                  line.ascent + line.descent);
}

std::optional<TextGeometry::Lines> TextGeometry::displayLines(qsizetype location) const
{
    const qsizetype length = m_storage.length();
    if (length == 0 || m_engine.paragraphCount() == 0)
        return std::nullopt;
    // Unlike `caretRect`, a location outside the text is accepted and answered with the nearest
    // character's line.
    location = std::clamp<qsizetype>(location, 0, std::max<qsizetype>(length - 1, 0));
    const int p = m_engine.paragraphIndex(location);
    const TextRange paragraph = m_engine.paragraphRange(p);
    ParagraphLayout &layout = m_engine.layout(p);
    if (layout.lines().empty())
        return std::nullopt;
    Lines out;
    out.paragraph = paragraph;
    const double top = origin.y() + m_engine.top(p);
    for (const ParagraphLayout::Line &l : layout.lines()) {
        DisplayLine d;
        // Layout lines count from their paragraph: in one starting at 20, a line at 8 of length 5
        // becomes 28 to 33.
        d.range = TextRange(paragraph.location + l.range.location, l.range.length);
        d.frame = l.frame.translated(origin.x(), top);
        out.lines.push_back(d);
    }
    // The last line owns the terminator, as the text's own line ranges do.
    DisplayLine &last = out.lines.back();
    last.range.length = paragraph.end() - last.range.location;
    // The last line is the answer when no range holds the location, so `index` is valid for every
    // caller.
    out.index = int(out.lines.size()) - 1;
    for (int i = 0; i < int(out.lines.size()); ++i)
        if (out.lines[std::size_t(i)].range.contains(location)) {
            out.index = i;
            break;
        }
    return out;
}

TextRange TextGeometry::displayLineRange(qsizetype location) const
{
    if (const auto lines = displayLines(location))
        return lines->lines[std::size_t(lines->index)].range;
    const qsizetype length = m_storage.length();
    if (length == 0)
        return TextRange();
    const TextRange p = m_engine.paragraphRange(m_engine.paragraphIndex(std::clamp<qsizetype>(location, 0, length - 1)));
    // Without laid-out lines the whole paragraph stands in, less its last character.
    return TextRange(p.location, std::max<qsizetype>(0, p.length - 1));
}

// Walks one line at a time, since a move may cross paragraphs and folds. When the text runs out
// partway, the steps already made count: five lines down with two left moves two. None is returned
// when not even one step was possible.
std::optional<qsizetype> TextGeometry::displayLineMove(qsizetype from, int by, std::optional<double> &goalX) const
{
    if (by == 0)
        return std::nullopt;
    auto current = displayLines(from);
    if (!current)
        return std::nullopt;
    // Filled only when empty, so a series of moves through short lines comes back to the column it
    // started from.
    if (!goalX)
        if (const auto caret = caretRect(from))
            goalX = caret->left();
    const qsizetype length = m_storage.length();
    int index = current->index;
    int steps = 0;
    for (int k = 0; k < std::abs(by); ++k) {
        if (by > 0) {
            if (index + 1 < int(current->lines.size())) {
                ++index;
                ++steps;
                continue;
            }
            // The paragraph's end is where the next one starts. Hidden runs can follow one
            // another, so the loop goes on until it meets visible text or the end.
            qsizetype at = current->paragraph.end();
            while (at < length && isHidden(at))
                at = hiddenRun(at).end();
            if (at >= length)
                break;
            auto next = displayLines(at);
            if (!next)
                break;
            current = std::move(next);
            index = 0;
        } else {
            if (index > 0) {
                --index;
                ++steps;
                continue;
            }
            qsizetype at = current->paragraph.location;
            // Going up, the character before `at` decides whether the text above is hidden;
            // jumping to its run's start brings the next one into view.
            while (at > 0 && isHidden(at - 1))
                at = hiddenRun(at - 1).location;
            if (at <= 0)
                break;
            auto previous = displayLines(at - 1);
            if (!previous)
                break;
            current = std::move(previous);
            // Coming from below, the nearest line of the paragraph above is its last one, wrapped
            // lines included.
            index = int(current->lines.size()) - 1;
        }
        ++steps;
    }
    if (steps == 0)
        return std::nullopt;
    const DisplayLine &line = current->lines[std::size_t(index)];
    const qsizetype s = line.range.location;
    // The range's end already belongs to the next line, so the last place is one before it: 32 for
    // a line from 28 to 33. An empty line keeps its start.
    const qsizetype last = std::max(s, line.range.end() - 1);
    if (!goalX || !std::isfinite(*goalX))
        return last;
    // The line's vertical centre aims the hit test at this line, and the clamp holds a hit past
    // its edge inside it.
    const auto hit = characterIndex(QPointF(*goalX, line.frame.center().y()));
    return std::clamp(hit.value_or(s), s, last);
}

std::optional<qsizetype> TextGeometry::characterIndex(QPointF point) const
{
    const qsizetype length = m_storage.length();
    if (length == 0 || m_engine.paragraphCount() == 0)
        return std::nullopt;
    const double y = point.y() - origin.y();
    // A point below the text gives the last character, whatever its x; one above the text is
    // treated below as lying at y 0.
    if (y >= m_engine.documentHeight())
        return std::max<qsizetype>(0, length - 1);
    const int p = m_engine.paragraphAt(std::max(0.0, y));
    const TextRange range = m_engine.paragraphRange(p);
    ParagraphLayout &layout = m_engine.layout(p);
    if (layout.lines().empty())
        return range.location;
    const double top = m_engine.top(p);
    const qsizetype offset = layout.offsetAt(QPointF(point.x() - origin.x(), std::max(0.0, y - top)));
    return range.location + std::clamp<qsizetype>(offset, 0, layout.length());
}

std::vector<QRectF> TextGeometry::rangeRects(TextRange range) const
{
    std::vector<QRectF> out;
    const qsizetype length = m_storage.length();
    if (length == 0)
        return out;
    range = range.clamped(length);
    for (int p = m_engine.paragraphIndex(range.location); p < m_engine.paragraphCount(); ++p) {
        const TextRange paragraph = m_engine.paragraphRange(p);
        // A paragraph starting exactly where the range ends is not covered: 0 to 10 stops before
        // one at 10. An empty range has to look into it, as its place may be there.
        if (paragraph.location > range.end() || (paragraph.location == range.end() && !range.isEmpty()))
            break;
        ParagraphLayout &layout = m_engine.layout(p);
        const double top = origin.y() + m_engine.top(p);
        for (const ParagraphLayout::Line &l : layout.lines()) {
            // Cuts the range to this line, in paragraph offsets: for 25 to 40 in a paragraph at
            // 20, a line from 8 to 13 keeps 8 to 13.
            const qsizetype s = std::max(range.location - paragraph.location, l.range.location);
            const qsizetype e = std::min(range.end() - paragraph.location, l.range.end());
            if (s > e || (s == e && !range.isEmpty()))
                continue;
            const double x1 = layout.cursorX(s);
            const double x2 = layout.cursorX(e);
            // In right-to-left text the end can lie left of the start, so the rectangle is built
            // from the smaller x and the distance.
            out.push_back(QRectF(origin.x() + std::min(x1, x2), top + l.frame.top(), std::abs(x2 - x1), l.frame.height()));
        }
    }
    return out;
}

} // namespace tovra
