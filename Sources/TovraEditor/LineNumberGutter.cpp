/*
 * Draws numbers for the text's lines down the canvas's viewport: absolute, relative to the caret's
 * line, or both. refreshCache() turns the text into line starts and counts of hidden lines for one
 * storage revision, and the lookups for caret line, width and label call it first. labels() walks
 * the laid-out paragraphs in the band being painted and gives the visible ones a text and an
 * origin, which paintEvent() draws digit by digit.
 */
#include "TovraEditor/LineNumberGutter.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextLayoutEngine.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>

#include <cmath>

namespace tovra {

LineNumberGutterView::LineNumberGutterView(TovraTextView &view, EditorCanvas &canvas)
    : QWidget(canvas.viewport()), m_view(view), m_canvas(canvas)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    m_view.layoutHelpers().lineNumberGutter = this;
}

LineNumberGutterView::~LineNumberGutterView()
{
    // Clears the pointer only while it is still this gutter, so one registered later stays.
    if (m_view.layoutHelpers().lineNumberGutter == this)
        m_view.layoutHelpers().lineNumberGutter = nullptr;
}

void LineNumberGutterView::setOptions(bool number, bool relative)
{
    if (number == m_number && relative == m_relative)
        return;
    m_number = number;
    m_relative = relative;
    update();
}

void LineNumberGutterView::setCursorLocation(qsizetype location)
{
    m_cursorLocation = location;
    const qsizetype line = lineIndex(location);
    if (line != std::exchange(m_cursorLine, line))
        update();
}

qsizetype LineNumberGutterView::cursorLine()
{
    refreshCache();
    return m_cursorLine;
}

void LineNumberGutterView::refreshCache()
{
    const quint64 edits = m_view.textStorage().revision();
    if (m_cachedEdits == edits)
        return;
    m_cachedEdits = edits;
    m_lineStarts.assign(1, 0);
    m_hiddenBefore.assign(1, 0);
    const AttributedText &text = m_view.textStorage().text();
    const QString &string = text.string();
    qsizetype hidden = 0;
    qsizetype position = 0;
    while (position < string.size()) {
        const qsizetype terminator = string.indexOf(QChar(Projection::terminator), position);
        if (terminator < 0)
            break;
        // Judged by the line's first character; the count pushed below is of hidden lines before
        // the next line, not including that one.
        if (m_view.textStorage().isHidden(position))
            ++hidden;
        position = terminator + 1;
        // A terminator at the very end opens no further line: two lines that each end in one give
        // two starts, not three.
        if (position < string.size()) {
            m_lineStarts.push_back(position);
            m_hiddenBefore.push_back(hidden);
        }
    }
    // An edit can move the caret's line without the caret's location changing, so it is found
    // again. With starts 0, 5, 9 and location 6, the first start above is index 2, so the line is
    // 1.
    const auto upper = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), m_cursorLocation);
    m_cursorLine = std::max<qsizetype>(0, qsizetype(upper - m_lineStarts.begin()) - 1);
}

qsizetype LineNumberGutterView::lineIndex(qsizetype location)
{
    refreshCache();
    qsizetype low = 0;
    qsizetype high = qsizetype(m_lineStarts.size()) - 1;
    while (low < high) {
        // Rounds up, since low = mid would loop forever on two neighbours: low 1 and high 2 would
        // give mid 1 again.
        const qsizetype mid = (low + high + 1) / 2;
        if (location < m_lineStarts[std::size_t(mid)])
            high = mid - 1;
        else
            low = mid;
    }
    return low;
}

QFont LineNumberGutterView::labelFont(bool current) const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(std::max(m_view.style().baseSize() - 2, 10.0));
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

double LineNumberGutterView::digitCell(const QFont &font) const
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}

double LineNumberGutterView::textWidth(const QString &text, const QFont &font) const
{
    return digitCell(font) * double(text.size());
}

double LineNumberGutterView::requiredWidth()
{
    refreshCache();
    const qsizetype digits = qsizetype(QString::number(m_lineStarts.size()).size());
    // Room for at least three digits keeps the width steady up to 999 lines. The 10 points are
    // margins, 4 of them right of the digits: 99 lines with a 7.2 point cell need 22 + 10 = 32.
    return std::ceil(digitCell(labelFont(false)) * double(std::max<qsizetype>(digits, 3))) + 10;
}

std::optional<QString> LineNumberGutterView::label(qsizetype line)
{
    refreshCache();
    if (line < 0 || line >= qsizetype(m_lineStarts.size()))
        return std::nullopt;
    const auto visibleIndex = [this](qsizetype l) { return l - m_hiddenBefore[std::size_t(l)]; };
    const qsizetype distance = std::abs(visibleIndex(line) - visibleIndex(m_cursorLine));
    if (m_number && !m_relative)
        return QString::number(line + 1);
    // With both options on, the caret's line shows its own number, counted from 1, and the others
    // their distance.
    if (m_number && m_relative)
        return QString::number(line == m_cursorLine ? line + 1 : distance);
    if (m_relative)
        return line == m_cursorLine ? QStringLiteral("0") : QString::number(distance);
    return std::nullopt;
}

std::vector<LineNumberGutterView::Label> LineNumberGutterView::labels(QRectF rect)
{
    std::vector<Label> out;
    if (!m_number && !m_relative)
        return out;
    refreshCache();
    TextLayoutEngine &engine = m_canvas.layoutEngine();
    if (engine.paragraphCount() == 0)
        return out;
    // Gutter y to text y: the gutter covers the viewport from its top.
    const double scroll = m_canvas.scrollOffset().y();
    // From here positions are in text coordinates; the part of the rect above the text is clamped
    // to 0.
    const double top = std::max(rect.top() + scroll - EditorCanvas::topInset, 0.0);
    const double bottom = rect.bottom() + scroll - EditorCanvas::topInset;
    engine.ensureLayout(top, bottom);
    const double required = requiredWidth();
    const AttributedText &text = m_view.textStorage().text();
    for (int i = engine.paragraphAt(top); i < engine.paragraphCount(); ++i) {
        const double paragraphTop = engine.top(i);
        if (paragraphTop > bottom)
            break;
        ParagraphLayout &layout = engine.layout(i);
        if (top > paragraphTop + layout.height() || layout.lines().empty() || layout.isHidden())
            continue;
        const qsizetype location = engine.paragraphRange(i).location;
        // An empty paragraph after a final terminator starts at the text's end. The cache has no
        // line for it, and reading its first character below would run past the string.
        if (location >= text.length() || m_view.structure().isFolded(location))
            continue;
        const qsizetype line = lineIndex(location);
        const auto number = label(line);
        if (!number)
            continue;
        const bool current = line == m_cursorLine;
        const QFont font = labelFont(current);
        const ParagraphLayout::Line &first = layout.lines().front();
        double baseline = EditorCanvas::topInset + paragraphTop - scroll;
        // A line starting with an attachment gets its number near its top, with the font's ascent
        // 2 points below the frame's top, not on the line's baseline.
        if (text.string().at(location) == QChar(Projection::attachmentCharacter))
            baseline += first.frame.top() + QFontMetricsF(font).ascent() + 2;
        else
            baseline += first.baseline;
        // With both options on, the caret's number starts at the left of the number column and the
        // distances stay right-aligned. At a width and required width of 40, it starts at 36 - 40
        // + 10 = 6, and the others end at 36.
        const double x = current && m_number && m_relative ? (width() - 4) - required + 10
                                                            : (width() - 4) - textWidth(*number, font);
        out.push_back(Label{*number, line, QPointF(x, baseline), current});
    }
    return out;
}

void LineNumberGutterView::redisplay() { update(); }

void LineNumberGutterView::checkWidth()
{
    const quint64 edits = m_view.textStorage().revision();
    if (m_checkedEdits == edits)
        return;
    // Stored before the callback, so a checkWidth() call made from within it for the same revision
    // returns at once.
    m_checkedEdits = edits;
    // The half point of tolerance keeps rounding differences from asking for a new width.
    if (std::abs(requiredWidth() - width()) > 0.5 && onWidthChange)
        onWidthChange();
}

void LineNumberGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const bool dark = m_canvas.darkAppearance();
    const QColor secondary = dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    const QColor primary = dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    for (const Label &l : labels(event->rect())) {
        const QFont font = labelFont(l.current);
        painter.setFont(font);
        painter.setPen(l.current ? primary : secondary);
        // Each digit in a cell as wide as the widest digit, so numbers line up.
        const double cell = digitCell(font);
        const QFontMetricsF metrics(font);
        for (qsizetype k = 0; k < l.text.size(); ++k) {
            const QString digit(l.text.at(k));
            // Centres the digit in its cell: one 5 points wide in a cell of 8 moves right by 1.5.
            const double x = l.origin.x() + cell * double(k) + (cell - metrics.horizontalAdvance(digit)) / 2;
            painter.drawText(QPointF(x, l.origin.y()), digit);
        }
    }
}

} // namespace tovra
