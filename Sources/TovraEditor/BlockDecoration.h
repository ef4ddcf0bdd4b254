// What the block model draws around one paragraph besides its text: the list marker or the
// checkbox, callout bands with their tone icon, quote bars, toggle and heading chevrons, and
// the code panel with its language label; plus the rectangles the mouse handling asks for.
// Everything derives from the attributes at the paragraph's first character and from the
// list levels of the nearest visible neighbours. Coordinates are the fragment's: x from the
// text container's edge, y from the paragraph's top. Icons are drawn paths. Main thread only.
#pragma once

#include "TovraText/BlockAttribute.h"
#include "TovraText/ParagraphLayout.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPainterPath>

#include <optional>
#include <vector>

class QPainter;

namespace tovra {

class TextStorage;

class BlockDecoration {
public:
    struct Container {
        std::size_t index = 0;
        ListKind kind = ListKind::quote();
        bool isFirst = false;
        bool isLast = false;
    };
    struct Chevron {
        QRectF rect;
        QString id;
        bool open = false;
    };

    static constexpr double defaultIndentUnit = 26;
    static constexpr double linePadding = 5;

    // `paragraph` is the full range with its terminator; `layout` may be null (no lines).
    // `folds` tells which paragraphs are hidden (none without it).
    BlockDecoration(const AttributedText &text, TextRange paragraph, const ParagraphLayout *layout,
                    double containerWidth, double indentUnit = defaultIndentUnit, const TextStorage *folds = nullptr);

    double indentUnit;
    const BlockAttribute::Pointer &block() const { return m_block; }
    bool isHeading() const { return m_block && m_block->isHeading(); }
    bool isFolded() const { return m_folded; }
    const std::vector<Container> &containers() const { return m_containers; }
    bool showsHeadingChevron() const;
    const std::optional<QString> &marker() const { return m_marker; }
    QFont markerFont() const;
    std::optional<QRectF> checkboxRect() const;
    std::optional<QRectF> headingChevronRect() const;
    std::vector<Chevron> toggleChevrons() const;
    std::optional<QString> codeLabel() const;
    std::optional<QRectF> codePanel() const;
    // Everything the fragment may draw on, its text included.
    QRectF renderingBounds() const;
    // The band of one container: x, top, width and height in fragment coordinates.
    QRectF containerRect(const Container &container) const;
    // Draws the decorations (not the text) with the fragment's origin at `point`.
    void draw(QPainter &painter, QPointF point, bool dark) const;

    static QString displayName(const QString &language);
    static QColor toneColor(CalloutTone tone);
    static QColor quoteBarColor(bool dark);
    static QColor tertiaryLabel(bool dark);
    // Only the corners on the chosen sides are rounded; radius at most half the sides.
    static QPainterPath roundedRect(const QRectF &rect, double radius, bool top, bool bottom);
    static void drawChevron(QPainter &painter, bool open, const QRectF &rect, bool emphasized, bool dark);
    static void drawToneIcon(QPainter &painter, CalloutTone tone, const QRectF &rect);
    static void drawCheckbox(QPainter &painter, bool checked, const QRectF &rect, bool dark);

private:
    struct LineBox {
        double minX = 0, minY = 0, maxY = 0, midY = 0, baseline = 0;
    };
    std::optional<LineBox> line(bool last) const;
    double extraBelow(const Container &container) const;

    const AttributedText &m_text;
    TextRange m_paragraph;
    const ParagraphLayout *m_layout;
    double m_containerWidth;
    double m_height = 0;
    double m_spacingAfter = 0;
    BlockAttribute::Pointer m_block;
    bool m_folded = false;
    std::optional<QString> m_marker;
    std::optional<QFont> m_font;
    double m_clear = 0;
    std::vector<Container> m_containers;
};

} // namespace tovra
