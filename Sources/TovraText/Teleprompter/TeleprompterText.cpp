#include "TovraText/Teleprompter/TeleprompterText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace tovra {

struct TeleprompterText::Paragraph {
    std::unique_ptr<QTextLayout> layout;
    std::unique_ptr<QTextLayout> marker; // hangs left of the first line
    bool isEnd = false;
    double before = 0;
    double after = 0;
    double fontSize = 0;
    double top = 0; // of the first line, in text coordinates
    std::vector<std::pair<double, double>> lines; // top and bottom, paragraph-relative
    double bottom() const { return top + (lines.empty() ? 0 : lines.back().second); }
};

namespace {

QTextCharFormat format(const QFont &font, const QColor &color)
{
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    f.setForeground(color);
    return f;
}

// Lays out the lines from y 0; the extra line height sits above each line's text.
void layoutLines(QTextLayout &layout, double width, double first, double head,
                 std::vector<std::pair<double, double>> &spans)
{
    layout.beginLayout();
    double y = 0;
    for (bool isFirst = true;; isFirst = false) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const double x = isFirst ? first : head;
        line.setPosition(QPointF(x, y));
        line.setLineWidth(std::max(1.0, width - x));
        const double natural = line.ascent() + line.descent();
        const double h = natural * 1.12;
        line.setPosition(QPointF(x, y + (h - natural)));
        spans.emplace_back(y, y + h);
        y += h;
    }
    layout.endLayout();
}

} // namespace

QFont TeleprompterText::font(double size, bool bold, bool italic)
{
    QFont f = QGuiApplication::font();
    // Sizes are the screen's own units (whole numbers here), not typographic points.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(bold ? QFont::ExtraBold : QFont::Medium);
    f.setItalic(italic);
    f.setKerning(true);
    return f;
}

double TeleprompterText::lineHeight(double size)
{
    const QFontMetricsF metrics(font(size, false, false));
    return (metrics.ascent() + metrics.descent() + metrics.leading()) * 1.12;
}

TeleprompterText::TeleprompterText(const TeleprompterScript &script, double size, double width)
    : m_size(size), m_width(width)
{
    const double s = size;
    const double step = s * 1.15;
    m_paragraphs.reserve(script.lines.size() + 1);
    for (std::size_t i = 0; i < script.lines.size(); ++i) {
        const TeleprompterLine &line = script.lines[i];
        const bool heading = line.kind == TeleprompterLine::Kind::heading;
        Paragraph p;
        p.after = s * 0.5;
        double f = s;
        if (heading) {
            f = std::round(s * (line.level == 1 ? 1.2 : line.level == 2 ? 1.13 : 1.06));
            p.before = i == 0 ? 0 : s * 0.45;
        }
        p.fontSize = f;
        const QColor color = line.quoted ? quotedColor() : textColor();
        const double indent = step * line.indent;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const TeleprompterRun &run : line.runs) {
            QString runText = run.text;
            runText.replace(u'\n', QChar::LineSeparator); // a hard break stays inside the paragraph
            formats.append({int(text.size()), int(runText.size()), format(font(f, heading || run.bold, run.italic), color)});
            text += runText;
        }
        p.layout = std::make_unique<QTextLayout>(text, font(f, false, false));
        p.layout->setTextOption(option);
        p.layout->setFormats(formats);
        p.layout->setCacheEnabled(true);
        double first = indent;
        if (line.marker) {
            // The marker hangs one step left of the text, which stands at the indent on every
            // line; a marker wider than the step pushes the first line on by a space.
            const QFont markerFont = font(f, false, false);
            p.marker = std::make_unique<QTextLayout>(*line.marker, markerFont);
            p.marker->setFormats({{0, int(line.marker->size()), format(markerFont, markerColor())}});
            p.marker->beginLayout();
            QTextLine markerLine = p.marker->createLine();
            markerLine.setLineWidth(1e6);
            p.marker->endLayout();
            const double markerX = std::max(indent - step, 0.0);
            const double markerEnd = markerX + markerLine.naturalTextWidth();
            if (markerEnd > indent)
                first = markerEnd + QFontMetricsF(markerFont).horizontalAdvance(u' ');
            markerLine.setPosition(QPointF(markerX, 0));
        }
        layoutLines(*p.layout, width, first, indent, p.lines);
        if (p.marker && p.layout->lineCount() > 0) {
            // On the first line's baseline.
            QTextLine markerLine = p.marker->lineAt(0);
            const QTextLine textLine = p.layout->lineAt(0);
            markerLine.setPosition(QPointF(markerLine.x(), textLine.y() + textLine.ascent() - markerLine.ascent()));
        }
        add(std::move(p));
    }

    Paragraph end;
    end.isEnd = true;
    end.before = script.lines.empty() ? 0 : s * 0.9;
    QFont endFont = font(std::round(s * 0.55), false, false);
    endFont.setWeight(QFont::DemiBold);
    end.fontSize = endFont.pixelSize();
    end.layout = std::make_unique<QTextLayout>(endMarker, endFont);
    QTextOption centred(Qt::AlignHCenter);
    end.layout->setTextOption(centred);
    end.layout->setFormats({{0, int(endMarker.size()), format(endFont, endColor())}});
    end.layout->setCacheEnabled(true);
    layoutLines(*end.layout, width, 0, 0, end.lines);
    add(std::move(end));
}

TeleprompterText::~TeleprompterText() = default;

void TeleprompterText::add(Paragraph paragraph)
{
    // Spacing after the one before and before this one add up.
    paragraph.top = m_paragraphs.empty() ? 0 : m_height + m_pendingAfter + paragraph.before;
    m_height = paragraph.bottom();
    m_pendingAfter = paragraph.after;
    m_paragraphs.push_back(std::make_unique<Paragraph>(std::move(paragraph)));
}

double TeleprompterText::travel() const
{
    if (m_paragraphs.empty())
        return 0;
    return std::max(0.0, m_paragraphs.back()->top - m_paragraphs.front()->top);
}

std::vector<TeleprompterText::Line> TeleprompterText::lines() const
{
    std::vector<Line> out;
    for (const auto &p : m_paragraphs) {
        const QString &text = p->layout->text();
        for (int i = 0; i < p->layout->lineCount(); ++i) {
            const QTextLine line = p->layout->lineAt(i);
            const std::int64_t words =
                p->isEnd ? 0 : Teleprompter::wordCount(QStringView(text).mid(line.textStart(), line.textLength()));
            out.push_back(Line{p->top + p->lines[std::size_t(i)].first, p->top + p->lines[std::size_t(i)].second, words});
        }
    }
    return out;
}

double TeleprompterText::textX(std::size_t index) const
{
    return m_paragraphs.at(index)->layout->lineAt(0).x();
}

double TeleprompterText::lineX(std::size_t index, int line) const
{
    const Paragraph &p = *m_paragraphs.at(index);
    if (line == 0 && p.marker)
        return p.marker->lineAt(0).x();
    return p.layout->lineAt(line).x();
}

int TeleprompterText::lineCount(std::size_t index) const
{
    return m_paragraphs.at(index)->layout->lineCount();
}

double TeleprompterText::fontSize(std::size_t index) const
{
    return m_paragraphs.at(index)->fontSize;
}

void TeleprompterText::draw(QPainter &painter, QPointF origin, const QRectF &visible) const
{
    auto first = std::partition_point(m_paragraphs.begin(), m_paragraphs.end(),
                                      [&](const auto &p) { return p->bottom() < visible.top(); });
    for (auto it = first; it != m_paragraphs.end() && (*it)->top <= visible.bottom(); ++it) {
        const QPointF at = origin + QPointF(0, (*it)->top);
        if ((*it)->marker)
            (*it)->marker->draw(&painter, at);
        (*it)->layout->draw(&painter, at);
    }
}

} // namespace tovra
