/*
 * Works out and paints what surrounds one paragraph's text. The constructor reads the attributes
 * at the first character, finds the nearest unfolded neighbours and records which quote, callout
 * and toggle levels begin or end here. The rectangle methods turn that record and the layout's
 * lines into fragment coordinates, and draw() shifts the same rectangles to the painter's
 * position, so hit areas and pictures agree. Each paragraph paints just its own slice of a
 * container; slices look continuous because inner ones stay square and stretch over the paragraph
 * spacing. The text and layout are held by reference and pointer, so both must outlive the object.
 */
#include "TovraEditor/BlockDecoration.h"

#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace tovra {

namespace {

// The shared empty list lets callers take a reference even for a missing block or one outside a
// list; otherwise the reference leads into the block's own data.
const std::vector<ListLevel> &levelsOf(const BlockAttribute::Pointer &block)
{
    static const std::vector<ListLevel> none;
    return block && block->list() ? block->list()->levels : none;
}

// A neighbour continues a container when it has the same list ID at the same depth. A shallower
// neighbour fails the bounds test and so counts as not sharing.
bool sharesLevel(const std::vector<ListLevel> &levels, std::size_t index, const QString &listID)
{
    return index < levels.size() && levels[index].listID == listID;
}

} // namespace

BlockDecoration::BlockDecoration(const AttributedText &text, TextRange paragraph, const ParagraphLayout *layout,
                                 double containerWidth, double indentUnit, const TextStorage *folds)
    : indentUnit(indentUnit), m_text(text), m_paragraph(paragraph), m_layout(layout), m_containerWidth(containerWidth)
{
    const qsizetype first = paragraph.location;
    // An empty paragraph, such as the one after the last terminator, has no character to read. The
    // block stays null, and draw() then paints nothing.
    if (paragraph.length == 0 || first >= text.length())
        return;
    m_block = Projection::blockAttribute(text, first);
    m_folded = folds && folds->isHidden(first);
    if (const AttributeValue *v = text.attribute(AttributeKey::ListMarker, first); v && v->asString())
        m_marker = *v->asString();
    if (const AttributeValue *v = text.attribute(AttributeKey::Display, first))
        if (const auto *d = v->as<DisplayAttributes>(); d && d->font)
            m_font = *d->font;
    if (const AttributeValue *v = text.attribute(AttributeKey::FloatInset, first))
        if (const auto *inset = v->as<FloatInset>())
            m_clear = inset->clear();
    // The height leaves out the spacing after the paragraph, so that containerRect() can decide
    // whether a band covers it. Without a layout both stay zero.
    if (layout) {
        m_spacingAfter = layout->paragraphStyle().spacingAfter;
        m_height = layout->height() - m_spacingAfter;
    }

    // The nearest visible neighbours: folded paragraphs are skipped both ways.
    const qsizetype length = text.length();
    qsizetype start = paragraph.location;
    qsizetype end = paragraph.end();
    // If the character just before this paragraph is folded, jump to the start of its hidden run;
    // the paragraph ending there is the visible neighbour. A run reaching back to 0 leaves no
    // neighbour, so the containers here count as first.
    if (const auto run = folds && start > 0 ? folds->hiddenRun(start - 1) : std::nullopt)
        start = run->location;
    if (const auto run = folds && end < length ? folds->hiddenRun(end) : std::nullopt)
        end = run->end();
    const auto previous = start > 0
        ? Projection::blockAttribute(text, Projection::paragraphStart(text, start - 1))
        : BlockAttribute::Pointer();
    const auto next = end < length ? Projection::blockAttribute(text, end) : BlockAttribute::Pointer();
    const auto &levels = levelsOf(m_block);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const ListLevel &level = levels[i];
        if (!level.kind.isContainer())
            continue;
        // The index is the position among all levels, with bullets and numbers counted too, since
        // it sets the indentation and is used again to look up the level.
        Container c;
        c.index = i;
        c.kind = level.kind;
        c.isFirst = !sharesLevel(levelsOf(previous), i, level.listID);
        c.isLast = !sharesLevel(levelsOf(next), i, level.listID);
        m_containers.push_back(c);
    }
}

// Adds the line padding to x, while y stays as the layout gives it. Callers must handle an empty
// result, which means there is no layout or it has no lines.
std::optional<BlockDecoration::LineBox> BlockDecoration::line(bool last) const
{
    if (!m_layout || m_layout->lines().empty())
        return std::nullopt;
    const ParagraphLayout::Line &l = last ? m_layout->lines().back() : m_layout->lines().front();
    LineBox box;
    box.minX = linePadding + l.frame.left();
    box.minY = l.frame.top();
    box.maxY = l.frame.bottom();
    box.midY = l.frame.center().y();
    box.baseline = l.baseline;
    return box;
}

bool BlockDecoration::showsHeadingChevron() const
{
    if (!isHeading())
        return false;
    // A collapsed heading keeps its chevron visible as the sign of hidden text; an expanded one
    // shows it while the hover attribute is present.
    return m_block->collapsed() || m_text.attribute(AttributeKey::FoldHover, m_paragraph.location) != nullptr;
}

QFont BlockDecoration::markerFont() const
{
    QFont f;
    // Follows the paragraph's font size but not its weight, so markers beside bold text stay
    // regular. Qt reports -1 for a font sized in pixels, and 15 is used then, as it is without a
    // font.
    f.setPointSizeF(m_font && m_font->pointSizeF() > 0 ? m_font->pointSizeF() : 15);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

std::optional<QRectF> BlockDecoration::checkboxRect() const
{
    if (!m_marker || (*m_marker != EditorStyle::uncheckedMarker && *m_marker != EditorStyle::checkedMarker))
        return std::nullopt;
    const auto first = line(false);
    if (!first)
        return std::nullopt;
    const QFont font = markerFont();
    // At 15 points the side is round(15.75) = 16. The box ends 6 to the left of the text and is
    // centred half an x-height above the baseline, level with the lowercase letters.
    const double side = std::round(font.pointSizeF() * 1.05);
    const double xHeight = QFontMetricsF(font).xHeight();
    return QRectF(first->minX - side - 6, first->baseline - xHeight * 0.5 - side * 0.5, side, side);
}

std::optional<QRectF> BlockDecoration::headingChevronRect() const
{
    // A toggle chevron on this paragraph takes precedence, so that two chevrons don't compete on
    // one line. The rectangle doesn't depend on showsHeadingChevron(), so it exists for an
    // expanded heading without hover too.
    if (!isHeading() || !toggleChevrons().empty())
        return std::nullopt;
    const auto first = line(false);
    if (!first)
        return std::nullopt;
    // Centres on the capitals. With a baseline of 20 and no font, the centre is 15 and the box
    // runs from 9.5 to 20.5.
    const double half = m_font ? QFontMetricsF(*m_font).capHeight() * 0.5 : 5;
    const double centre = first->baseline - half;
    return QRectF(first->minX - 18, centre - 5.5, 11, 11);
}

std::vector<BlockDecoration::Chevron> BlockDecoration::toggleChevrons() const
{
    std::vector<Chevron> out;
    const auto first = line(false);
    if (!first)
        return out;
    const auto &levels = levelsOf(m_block);
    for (const Container &c : m_containers) {
        // A toggle spanning several paragraphs gets its chevron on the first one alone.
        if (!c.kind.isToggle() || !c.isFirst)
            continue;
        Chevron chevron;
        // Centred in the indent column of its level: with a unit of 26 the left edge is 5 + 7.5 =
        // 12.5 at index 0 and 38.5 at index 1.
        chevron.rect = QRectF(linePadding + indentUnit * double(c.index) + (indentUnit - 11) * 0.5, first->midY - 5.5,
                              11, 11);
        chevron.id = levels[c.index].listID;
        chevron.open = c.kind.isOpen();
        out.push_back(chevron);
    }
    return out;
}

// Matching is exact and case-sensitive; an identifier not in the table is shown as it is.
QString BlockDecoration::displayName(const QString &language)
{
    static const std::pair<const char *, const char *> names[] = {
        {"cpp", "C++"},         {"c", "C"},
        {"csharp", "C#"},       {"objectivec", "Objective-C"},
        {"javascript", "JavaScript"}, {"typescript", "TypeScript"},
        {"python", "Python"},   {"fortran", "Fortran"},
        {"perl", "Perl"},       {"java", "Java"},
        {"rust", "Rust"},       {"go", "Go"},
        {"swift", "Swift"},     {"bash", "Bash"},
        {"shell", "Shell"},     {"sql", "SQL"},
        {"json", "JSON"},       {"kotlin", "Kotlin"},
        {"ruby", "Ruby"},       {"php", "PHP"},
        {"yaml", "YAML"},       {"markdown", "Markdown"},
        {"plaintext", "Plain Text"}, {"haskell", "Haskell"},
        {"scala", "Scala"},     {"matlab", "MATLAB"},
        {"r", "R"},             {"lua", "Lua"},
        {"makefile", "Makefile"}, {"dockerfile", "Dockerfile"},
        {"diff", "Diff"},       {"css", "CSS"},
        {"xml", "HTML/XML"},
    };
    for (const auto &[id, name] : names)
        if (language == QLatin1String(id))
            return QString::fromUtf8(name);
    return language;
}

// No label attribute means no label and, through codePanel(), no panel. A label present but empty
// means the language wasn't chosen: "cpp" gives "C++", while an empty one with "python" detected
// gives the automatic prefix and "Python".
std::optional<QString> BlockDecoration::codeLabel() const
{
    // The constructor accepts a paragraph at the end of the text, so the position is checked again
    // before reading.
    if (m_paragraph.location >= m_text.length())
        return std::nullopt;
    const AttributeValue *v = m_text.attribute(AttributeKey::CodeLabel, m_paragraph.location);
    if (!v || !v->asString())
        return std::nullopt;
    if (!v->asString()->isEmpty())
        return displayName(*v->asString());
    const AttributeValue *detected = m_text.attribute(AttributeKey::DetectedLanguage, m_paragraph.location);
    if (detected && detected->asString() && !detected->asString()->isEmpty())
        return QStringLiteral("auto \u00B7 ") + displayName(*detected->asString());
    return QStringLiteral("auto");
}

std::optional<QRectF> BlockDecoration::codePanel() const
{
    if (!codeLabel())
        return std::nullopt;
    const auto first = line(false);
    const auto last = line(true);
    if (!first || !last)
        return std::nullopt;
    // Pads the lines by 12 at the left and 6 above and below, and runs to the right padding. In a
    // container 400 wide with text at 17, x is 5 and the width 390; a very narrow container gives
    // 0, not a negative width.
    const double x = first->minX - 12;
    const double y = first->minY - 6;
    return QRectF(x, y, std::max(0.0, m_containerWidth - linePadding - x), last->maxY + 6 - y);
}

double BlockDecoration::extraBelow(const Container &c) const
{
    // Inside a container the band covers the spacing up to the next paragraph, which would
    // otherwise show as a gap. On the last paragraph the band stops at the text, apart from a
    // small margin under a callout.
    if (c.isLast)
        return c.kind.tag() == ListKind::Tag::callout ? 4 : 0;
    return m_spacingAfter;
}

QRectF BlockDecoration::containerRect(const Container &c) const
{
    const double x = linePadding + indentUnit * double(c.index);
    // The top moves down by the clear inset, and subtracting the same amount from the height keeps
    // the bottom in place. At index 1 in a width of 400, x is 31 and the width 364.
    return QRectF(x, m_clear, std::max(m_containerWidth - linePadding - x, 0.0), m_height + extraBelow(c) - m_clear);
}

// Has to cover whatever draw() paints, so a decoration moved or enlarged there needs its change
// here too.
QRectF BlockDecoration::renderingBounds() const
{
    QRectF bounds(0, 0, m_containerWidth, m_height);
    if (m_folded)
        return bounds;
    // Markers, checkboxes and heading chevrons hang to the left of the text, possibly at negative
    // x. Uniting with a thin strip at -60 stretches the bounds that far.
    if (m_marker || isHeading())
        bounds |= QRectF(-60, bounds.top(), 1, bounds.height());
    if (const auto panel = codePanel())
        bounds |= panel->adjusted(-1, -1, 1, 1);
    for (const Container &c : m_containers) {
        const QRectF r = containerRect(c);
        bounds |= QRectF(r.x() - 1, r.y(), std::max(r.width() + 2, 1.0), r.height());
    }
    return bounds;
}

QColor BlockDecoration::toneColor(CalloutTone tone)
{
    switch (tone) {
    case CalloutTone::info: return QColor(0, 122, 255);
    case CalloutTone::note: return QColor(175, 82, 222);
    case CalloutTone::success: return QColor(52, 199, 89);
    case CalloutTone::warning: return QColor(255, 149, 0);
    case CalloutTone::danger: return QColor(255, 59, 48);
    }
    // Reached just for a value outside the enumeration; it falls back to the info colour.
    return QColor(0, 122, 255);
}

QColor BlockDecoration::quoteBarColor(bool dark)
{
    const int white = dark ? qRound(0.38 * 255) : qRound(0.8 * 255);
    return QColor(white, white, white);
}

QColor BlockDecoration::tertiaryLabel(bool dark)
{
    return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66);
}

QPainterPath BlockDecoration::roundedRect(const QRectF &rect, double radius, bool top, bool bottom)
{
    // The limit keeps opposite corners from overlapping: a radius of 8 on a band 10 high becomes
    // 5.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    const double t = top ? r : 0;
    const double b = bottom ? r : 0;
    QPainterPath path;
    path.moveTo(rect.left() + t, rect.top());
    path.lineTo(rect.right() - t, rect.top());
    // Both control points sit on the corner, which gives a curve slightly tighter than a circular
    // arc. With a radius of 0 the curve shrinks to a point and the corner stays square.
    path.cubicTo(rect.topRight(), rect.topRight(), QPointF(rect.right(), rect.top() + t));
    path.lineTo(rect.right(), rect.bottom() - b);
    path.cubicTo(rect.bottomRight(), rect.bottomRight(), QPointF(rect.right() - b, rect.bottom()));
    path.lineTo(rect.left() + b, rect.bottom());
    path.cubicTo(rect.bottomLeft(), rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - b));
    path.lineTo(rect.left(), rect.top() + t);
    path.cubicTo(rect.topLeft(), rect.topLeft(), QPointF(rect.left() + t, rect.top()));
    path.closeSubpath();
    return path;
}

void BlockDecoration::drawChevron(QPainter &painter, bool open, const QRectF &rect, bool emphasized, bool dark)
{
    const QColor color = emphasized ? DisplayColor::secondaryLabel().resolved(dark) : tertiaryLabel(dark);
    const QPointF c = rect.center();
    // The arrow is scaled from the box: a side of 11 gives 3.3, so an open chevron is 6.6 wide and
    // 3.3 high, pointing down. A closed one has these swapped and points right.
    const double h = std::min(rect.width(), rect.height()) * 0.3;
    QPainterPath path;
    if (open) {
        path.moveTo(c.x() - h, c.y() - h * 0.5);
        path.lineTo(c.x(), c.y() + h * 0.5);
        path.lineTo(c.x() + h, c.y() - h * 0.5);
    } else {
        path.moveTo(c.x() - h * 0.5, c.y() - h);
        path.lineTo(c.x() + h * 0.5, c.y());
        path.lineTo(c.x() - h * 0.5, c.y() + h);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void BlockDecoration::drawToneIcon(QPainter &painter, CalloutTone tone, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = toneColor(tone);
    const QPointF c = rect.center();
    const double w = rect.width();
    // Shapes are filled without an outline first; the white pen is set afterwards for the mark on
    // top. Lengths are fractions of the width, so the rectangle is expected to be square.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    QPen mark(Qt::white, w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (tone) {
    case CalloutTone::info:
        painter.drawEllipse(rect);
        painter.setPen(mark);
        painter.drawLine(QPointF(c.x(), c.y() - w * 0.02), QPointF(c.x(), c.y() + w * 0.25));
        // With a round cap, a single point comes out as a dot as wide as the pen.
        painter.drawPoint(QPointF(c.x(), c.y() - w * 0.22));
        break;
    case CalloutTone::note: {
        // The pin's head ends at 0.6 of the width and the needle begins at 0.5, so the two overlap
        // and read as one shape.
        painter.drawEllipse(QRectF(c.x() - w * 0.3, rect.top(), w * 0.6, w * 0.6));
        QPainterPath needle;
        needle.moveTo(c.x() - w * 0.12, rect.top() + w * 0.5);
        needle.lineTo(c.x() + w * 0.12, rect.top() + w * 0.5);
        needle.lineTo(c.x(), rect.bottom());
        needle.closeSubpath();
        painter.drawPath(needle);
        break;
    }
    case CalloutTone::success:
        painter.drawEllipse(rect);
        painter.setPen(mark);
        painter.drawPolyline(QPolygonF({QPointF(c.x() - w * 0.22, c.y()), QPointF(c.x() - w * 0.05, c.y() + w * 0.17),
                                        QPointF(c.x() + w * 0.24, c.y() - w * 0.16)}));
        break;
    case CalloutTone::warning: {
        QPainterPath triangle;
        triangle.moveTo(c.x(), rect.top());
        triangle.lineTo(rect.right(), rect.bottom());
        triangle.lineTo(rect.left(), rect.bottom());
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.setPen(mark);
        painter.drawLine(QPointF(c.x(), c.y() - w * 0.12), QPointF(c.x(), c.y() + w * 0.15));
        painter.drawPoint(QPointF(c.x(), c.y() + w * 0.33));
        break;
    }
    case CalloutTone::danger: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting an eighth of pi off the axis puts flat sides, not corners, at the top,
            // bottom, left and right.
            const double a = M_PI / 8 + i * M_PI / 4;
            octagon << QPointF(c.x() + std::cos(a) * w / 2, c.y() + std::sin(a) * w / 2);
        }
        painter.drawPolygon(octagon);
        painter.setPen(mark);
        painter.drawLine(QPointF(c.x() - w * 0.17, c.y() - w * 0.17), QPointF(c.x() + w * 0.17, c.y() + w * 0.17));
        painter.drawLine(QPointF(c.x() + w * 0.17, c.y() - w * 0.17), QPointF(c.x() - w * 0.17, c.y() + w * 0.17));
        break;
    }
    }
    painter.restore();
}

void BlockDecoration::drawCheckbox(QPainter &painter, bool checked, const QRectF &rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = rect.width() * 0.22;
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneColor(CalloutTone::info));
        painter.drawRoundedRect(rect, r, r);
        painter.setPen(QPen(Qt::white, rect.width() * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = rect.center();
        const double w = rect.width();
        painter.drawPolyline(QPolygonF({QPointF(c.x() - w * 0.25, c.y()), QPointF(c.x() - w * 0.06, c.y() + w * 0.2),
                                        QPointF(c.x() + w * 0.26, c.y() - w * 0.2)}));
    } else {
        painter.setPen(QPen(DisplayColor::secondaryLabel().resolved(dark), 1.3));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.3 pen width, so the outline's outer edge meets the rectangle and
        // both states look the same size.
        painter.drawRoundedRect(rect.adjusted(0.65, 0.65, -0.65, -0.65), r, r);
    }
    painter.restore();
}

void BlockDecoration::draw(QPainter &painter, QPointF point, bool dark) const
{
    if (m_folded || !m_block)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto first = line(false);
    // Outer containers first, so inner bands and bars lie on top.
    for (const Container &c : m_containers) {
        const QRectF r = containerRect(c).translated(point);
        if (c.kind.tag() == ListKind::Tag::callout) {
            QColor fill = toneColor(c.kind.tone());
            fill.setAlphaF(0.1);
            // Rounds the top on the container's first paragraph and the bottom on its last; those
            // between stay square and join up.
            painter.fillPath(roundedRect(r, 8, c.isFirst, c.isLast), fill);
            // The icon needs a first line to align with, while the band is painted even without
            // one. With a unit of 26 it sits 5.5 into the band.
            if (c.isFirst && first)
                drawToneIcon(painter, c.kind.tone(),
                             QRectF(r.x() + (indentUnit - 15) * 0.5, point.y() + first->midY - 7.5, 15, 15));
        } else if (c.kind.tag() == ListKind::Tag::quote) {
            const QRectF bar(r.x() + indentUnit * 0.3, r.y(), 3, r.height());
            painter.fillPath(roundedRect(bar, 1.5, c.isFirst, c.isLast), quoteBarColor(dark));
        }
    }
    for (const Chevron &chevron : toggleChevrons())
        drawChevron(painter, chevron.open, chevron.rect.translated(point), true, dark);
    // A collapsed heading gets the stronger colour because its chevron stays on view; the one
    // shown on hover is fainter.
    if (showsHeadingChevron())
        if (const auto rect = headingChevronRect())
            drawChevron(painter, !m_block->collapsed(), rect->translated(point), m_block->collapsed(), dark);
    const auto label = codeLabel();
    if (const auto panel = codePanel(); panel && label) {
        const QRectF p = panel->translated(point);
        painter.fillPath(roundedRect(p, 6, true, true), EditorStyle::codeBlockBackground().resolved(dark));
        QFont font;
        font.setPointSizeF(9.5);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        // Upper-cased before measuring, because the width of the capitals places the label's right
        // end 10 from the panel's edge.
        const QString text = label->toUpper();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(tertiaryLabel(dark));
        painter.drawText(QPointF(p.right() - metrics.horizontalAdvance(text) - 10, p.top() + 5 + metrics.ascent()), text);
    }
    // A checkbox marker is drawn as a shape in place of its character; other markers are drawn as
    // text.
    if (const auto box = checkboxRect()) {
        drawCheckbox(painter, *m_marker == EditorStyle::checkedMarker, box->translated(point), dark);
    } else if (m_marker && first) {
        const QFont font = markerFont();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(DisplayColor::secondaryLabel().resolved(dark));
        // Right-aligned to end 7 before the text and set on its baseline, so "9." and "10." line
        // up at their right edges.
        painter.drawText(QPointF(point.x() + first->minX - metrics.horizontalAdvance(*m_marker) - 7,
                                 point.y() + first->baseline),
                         *m_marker);
    }
    painter.restore();
}

} // namespace tovra
