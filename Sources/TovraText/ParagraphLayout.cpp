#include "TovraText/ParagraphLayout.h"

#include "TovraText/Projection.h"
#include "TovraText/SyntaxTheme.h"
#include "TovraText/WeakKeyedCache.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

namespace tovra {

namespace {

std::shared_ptr<const DisplayAttributes> displayAt(const AttributedText &text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return nullptr;
    const AttributeValue *v = text.attribute(AttributeKey::Display, index);
    return v ? v->objectPointer<DisplayAttributes>() : nullptr;
}

Qt::Alignment alignmentOf(ParagraphStyle::Alignment a)
{
    switch (a) {
    case ParagraphStyle::Alignment::center: return Qt::AlignHCenter;
    case ParagraphStyle::Alignment::right: return Qt::AlignRight;
    case ParagraphStyle::Alignment::justified: return Qt::AlignJustify;
    case ParagraphStyle::Alignment::natural: break;
    }
    return Qt::AlignLeading;
}

} // namespace

QTextCharFormat ParagraphLayout::charFormat(const std::shared_ptr<const DisplayAttributes> &display, bool dark)
{
    static WeakKeyedCache<QTextCharFormat> cache[2];
    if (!display)
        return QTextCharFormat();
    auto &table = cache[dark ? 1 : 0];
    if (const QTextCharFormat *made = table.find(display.get()))
        return *made;
    QTextCharFormat f;
    if (display->font) {
        QFont font = *display->font;
        if (display->obliqueness != 0)
            font.setItalic(true);
        f.setFont(font, QTextCharFormat::FontPropertiesAll);
    }
    if (display->foreground)
        f.setForeground(display->foreground->resolved(dark));
    if (display->background)
        f.setBackground(display->background->resolved(dark));
    if (display->underline == DisplayAttributes::DottedUnderline) {
        f.setUnderlineStyle(QTextCharFormat::DotLine);
    } else if (display->underline != DisplayAttributes::NoUnderline) {
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    }
    if (display->strikethrough)
        f.setFontStrikeOut(true);
    if (display->baselineOffset != 0 && display->font) {
        // Qt takes the shift as a percentage of the font's height.
        const double height = QFontMetricsF(*display->font).height();
        if (height > 0)
            f.setBaselineOffset(display->baselineOffset / height * 100.0);
    }
    if (!display->toolTip.isEmpty())
        f.setToolTip(display->toolTip);
    table.insert(display.get(), display, f);
    return f;
}

ParagraphLayout::ParagraphLayout(const AttributedText &text, TextRange content, double width, bool darkAppearance,
                                 std::optional<double> atomHeight, bool hidden)
    : m_length(content.length), m_width(width), m_hidden(hidden), m_atomHeight(atomHeight)
{
    if (m_hidden)
        return;
    const qsizetype first = content.location;
    const auto display = displayAt(text, first);
    if (display && display->paragraphStyle)
        m_style = *display->paragraphStyle;
    m_font = display && display->font ? *display->font : QFont();

    QString string = text.substring(content);
    // An attachment character stands for its object and never shows a glyph.
    string.replace(QChar(Projection::attachmentCharacter), QChar(u' '));
    makeLayout(string);
    // Runs in the paragraph's own look need no format: the layout's font draws them and the
    // painter's pen (its foreground) colours them, so the engine resolves no font per item.
    // That holds while every other run brings its own colour, or the look has none.
    const bool plain = display && drawsByFontAndPen(*display);
    bool bareRunsKeepColour = plain && !display->foreground;
    bool othersColoured = true;
    QList<QTextLayout::FormatRange> formats;
    std::vector<bool> base;
    text.enumerateRuns(content, [&](TextRange r, const AttributeSet &a) {
        const AttributeValue *v = a.value(AttributeKey::Display);
        const auto d = v ? v->objectPointer<DisplayAttributes>() : nullptr;
        if (!d) {
            othersColoured = false;
            return;
        }
        const AttributeValue *syntax = a.value(AttributeKey::SyntaxColor);
        const bool colouredBySyntax = syntax && syntax->asString();
        QTextLayout::FormatRange range;
        range.start = int(r.location - content.location);
        range.length = int(r.length);
        if (plain && d == display) {
            // The layout's font already; only a colour of its own, if any, goes in the format.
            if (colouredBySyntax)
                range.format.setForeground(SyntaxTheme::color(*syntax->asString(), darkAppearance)
                                               .value_or(QColor(*syntax->asString())));
            else if (display->foreground)
                range.format.setForeground(display->foreground->resolved(darkAppearance));
            base.push_back(!colouredBySyntax);
        } else {
            range.format = charFormat(d, darkAppearance);
            if (colouredBySyntax)
                range.format.setForeground(SyntaxTheme::color(*syntax->asString(), darkAppearance)
                                               .value_or(QColor(*syntax->asString())));
            othersColoured = othersColoured && range.format.hasProperty(QTextFormat::ForegroundBrush);
            base.push_back(false);
        }
        formats.append(range);
    });
    bareRunsKeepColour = bareRunsKeepColour || (plain && othersColoured);
    if (bareRunsKeepColour) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < formats.size(); ++i)
            if (!base[std::size_t(i)])
                formats[kept++] = formats[i];
        formats.resize(kept);
        if (display->foreground)
            m_pen = display->foreground->resolved(darkAppearance);
    }
    if (!formats.isEmpty())
        m_layout->setFormats(formats);
    layoutLines(width);
}

bool ParagraphLayout::drawsByFontAndPen(const DisplayAttributes &display)
{
    return !display.background && display.underline == DisplayAttributes::NoUnderline && display.strikethrough == 0
           && display.baselineOffset == 0 && display.obliqueness == 0 && display.toolTip.isEmpty();
}

ParagraphLayout::ParagraphLayout(const QString &text, const DisplayAttributes &display, double width,
                                 bool darkAppearance)
    : m_length(text.size()), m_width(width)
{
    if (display.paragraphStyle)
        m_style = *display.paragraphStyle;
    m_font = display.font ? *display.font : QFont();
    if (display.foreground)
        m_pen = display.foreground->resolved(darkAppearance);
    makeLayout(text);
    layoutLines(width);
}

void ParagraphLayout::makeLayout(const QString &string)
{
    m_layout = std::make_unique<QTextLayout>(string, m_font);
    m_layout->setCacheEnabled(true);
    QTextOption option(alignmentOf(m_style.alignment));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (m_style.defaultTabInterval > 0)
        option.setTabStopDistance(m_style.defaultTabInterval);
    m_layout->setTextOption(option);
}

void ParagraphLayout::layoutLines(double width)
{
    m_lines.clear();
    m_layout->beginLayout();
    double y = m_style.spacingBefore;
    bool first = true;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        const double head = first ? m_style.firstLineHeadIndent : m_style.headIndent;
        const double tail = m_style.tailIndent <= 0 ? width + m_style.tailIndent : m_style.tailIndent;
        line.setLineWidth(std::max(1.0, tail - head));
        const double natural = line.ascent() + line.descent();
        double h = natural * (m_style.lineHeightMultiple > 0 ? m_style.lineHeightMultiple : 1.0);
        if (m_style.minimumLineHeight > 0)
            h = std::max(h, m_style.minimumLineHeight);
        if (m_style.maximumLineHeight > 0)
            h = std::min(h, m_style.maximumLineHeight);
        if (m_atomHeight)
            h = *m_atomHeight;
        // The extra height of a line sits above its text.
        const double extra = m_atomHeight ? 0 : std::max(0.0, h - natural);
        line.setPosition(QPointF(head, y + extra));
        const QRectF natural_ = line.naturalTextRect();
        Line l;
        l.range = TextRange(line.textStart(), line.textLength());
        l.frame = QRectF(natural_.x(), y, natural_.width(), h);
        l.ascent = line.ascent();
        l.descent = line.descent();
        l.baseline = y + extra + line.ascent();
        m_lines.push_back(l);
        y += h;
        first = false;
    }
    m_layout->endLayout();
    m_height = y + m_style.spacingAfter;
}

int ParagraphLayout::lineForOffset(qsizetype offset) const
{
    for (int i = 0; i < int(m_lines.size()); ++i)
        if (offset < m_lines[i].range.end())
            return i;
    return int(m_lines.size()) - 1;
}

double ParagraphLayout::cursorX(qsizetype offset) const
{
    if (!m_layout || m_lines.empty())
        return 0;
    const int i = lineForOffset(offset);
    return m_layout->lineAt(i).cursorToX(int(offset));
}

qsizetype ParagraphLayout::offsetAt(QPointF point) const
{
    if (!m_layout || m_lines.empty())
        return 0;
    int i = 0;
    while (i + 1 < int(m_lines.size()) && point.y() >= m_lines[i].frame.bottom())
        ++i;
    return m_layout->lineAt(i).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

qsizetype ParagraphLayout::nextCursorPosition(qsizetype offset) const
{
    return m_layout ? m_layout->nextCursorPosition(int(offset)) : offset;
}

qsizetype ParagraphLayout::previousCursorPosition(qsizetype offset) const
{
    return m_layout ? m_layout->previousCursorPosition(int(offset)) : offset;
}

void ParagraphLayout::setPreedit(qsizetype offset, const QString &text)
{
    if (!m_layout)
        return;
    if (m_layout->preeditAreaText() == text && (text.isEmpty() || m_layout->preeditAreaPosition() == offset))
        return;
    m_layout->setPreeditArea(text.isEmpty() ? -1 : int(offset), text);
    layoutLines(m_width);
}

void ParagraphLayout::draw(QPainter &painter, QPointF origin, const std::vector<Highlight> &highlights) const
{
    if (!m_layout || m_hidden)
        return;
    QList<QTextLayout::FormatRange> selections;
    selections.reserve(qsizetype(highlights.size()));
    for (const Highlight &h : highlights)
        selections.append(QTextLayout::FormatRange{int(h.range.location), int(h.range.length), h.format});
    if (!m_pen) {
        m_layout->draw(&painter, origin, selections);
        return;
    }
    // What a format's foreground does: a cosmetic pen of that colour.
    const QPen before = painter.pen();
    painter.setPen(QPen(QBrush(*m_pen), 0));
    m_layout->draw(&painter, origin, selections);
    painter.setPen(before);
}

} // namespace tovra
