// One paragraph of editor text laid out with Qt's text engine: the paragraph style's
// indents, line height and spacing that adds up, alignment and tabs; display runs become
// character formats. Coordinates are the paragraph's own: x from the line fragment's start
// (after the container padding), y from the top of its spacing before. Main thread only.
#pragma once

#include "TovraText/AttributedText.h"
#include "TovraText/EditorStyle.h"

#include <QtGui/QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tovra {

class ParagraphLayout {
public:
    struct Line {
        TextRange range;  // paragraph-relative units
        QRectF frame;     // the line's typographic bounds with its share of line height
        double baseline = 0;
        double ascent = 0;
        double descent = 0;
    };
    // A paragraph-relative highlight drawn behind or over the text.
    struct Highlight {
        TextRange range;
        QTextCharFormat format;
    };

    // Lays out `content` (the paragraph without its terminator) of `text` in `width`.
    // `atomHeight` makes the paragraph one line of that height (a hosted object); a hidden
    // paragraph has no lines and no height.
    ParagraphLayout(const AttributedText &text, TextRange content, double width, bool darkAppearance,
                    std::optional<double> atomHeight = std::nullopt, bool hidden = false);

    // One paragraph of text without breaks drawn in one display value, the font handed to the
    // engine and the foreground to the painter: no character formats for the engine to resolve
    // item by item. Only the font (with its paragraph style) and the foreground are drawn.
    ParagraphLayout(const QString &text, const DisplayAttributes &display, double width, bool darkAppearance);

    double height() const { return m_height; }
    bool isHidden() const { return m_hidden; }
    qsizetype length() const { return m_length; }
    const std::vector<Line> &lines() const { return m_lines; }
    const ParagraphStyle &paragraphStyle() const { return m_style; }
    const QFont &font() const { return m_font; }
    // The line holding a paragraph-relative offset (the last line at or past the end).
    int lineForOffset(qsizetype offset) const;
    // The x of the caret before `offset`.
    double cursorX(qsizetype offset) const;
    // The paragraph-relative offset nearest to a point in paragraph coordinates.
    qsizetype offsetAt(QPointF point) const;
    // Cursor positions the engine allows (grapheme boundaries).
    qsizetype nextCursorPosition(qsizetype offset) const;
    qsizetype previousCursorPosition(qsizetype offset) const;

    // Composition text shown at a paragraph-relative offset; empty removes it.
    void setPreedit(qsizetype offset, const QString &text);
    void draw(QPainter &painter, QPointF origin, const std::vector<Highlight> &highlights) const;

    // Whether a display value's look is its font and foreground alone (no background, lines,
    // shift, slant or tool tip), so the font and a pen can draw it without a format.
    static bool drawsByFontAndPen(const DisplayAttributes &display);
    // The character format of a display value (cached per value and appearance).
    static QTextCharFormat charFormat(const std::shared_ptr<const DisplayAttributes> &display, bool dark);

private:
    void makeLayout(const QString &string);
    void layoutLines(double width);

    std::unique_ptr<QTextLayout> m_layout;
    std::vector<Line> m_lines;
    ParagraphStyle m_style;
    QFont m_font;
    // The text's colour when no format carries it.
    std::optional<QColor> m_pen;
    qsizetype m_length = 0;
    double m_height = 0;
    double m_width = 0;
    bool m_hidden = false;
    std::optional<double> m_atomHeight;
};

} // namespace tovra
