// The Vim cursor on the note canvas: outside insert mode a block over the character under the
// cursor and, where a block does not work, an overlay behind the text (a block on an empty
// line, a ring around an attachment, a halo behind a narrow glyph); after a long jump a short
// pulse around the cursor. Everything here is display only: nothing is written to the text or
// the undo history. Main thread only.
#pragma once

#include "TovraText/AttributedText.h"
#include "TovraText/ParagraphLayout.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace tovra {

class EditorCanvas;

struct VimCursorOverlay {
    enum class Style { block, ring, halo };
    QRectF rect; // view coordinates
    Style style = Style::block;
    bool active = true;
    friend bool operator==(const VimCursorOverlay &, const VimCursorOverlay &) = default;
};

// A ring that shrinks onto the cursor while it fades; clicks pass through it.
class VimPulseView final : public QWidget {
    Q_OBJECT
public:
    // `ring` in the parent's coordinates; the view is made large enough for the scaled ring.
    VimPulseView(QRectF ring, bool reduceMotion, QWidget *parent);
    // Fades for 0.45 s while shrinking from 2.2 times its size; 0.6 s without scaling with
    // reduced motion. Deletes itself when done.
    void run();
    bool reducesMotion() const { return m_reduceMotion; }
    int duration() const;
    double opacity() const { return m_opacity; }
    double scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF m_ring; // own coordinates
    bool m_reduceMotion;
    double m_opacity = 0;
    double m_scale = 1;
    QVariantAnimation *m_animation = nullptr;
};

class VimCursorDrawing {
public:
    explicit VimCursorDrawing(EditorCanvas &canvas) : m_canvas(canvas) {}
    VimCursorDrawing(const VimCursorDrawing &) = delete;
    VimCursorDrawing &operator=(const VimCursorDrawing &) = delete;

    // Where the block stands; none in insert mode.
    std::optional<qsizetype> cursorLocation;
    // The visual selection; none outside the visual modes.
    std::optional<TextRange> selectionRange;
    // Insert mode: the caret shows in the accent colour. Otherwise it is hidden.
    bool insertMode = false;
    // Whether the desktop asks for less motion; none reads as no.
    static void setReduceMotionSource(std::function<bool()> source);

    // Recomputes the block and the overlay and repaints only what moved.
    void update();
    const std::optional<TextRange> &blockRange() const { return m_block; }
    const std::optional<VimCursorOverlay> &overlay() const { return m_overlay; }
    // In a focused window, or not shown in any window.
    bool isActive() const;
    // Flashes a ring around the cursor, replacing a pulse still running.
    void pulse();
    VimPulseView *pulseView() const { return m_pulse; }
    // The pulse moves with the text when the view scrolls by `delta`.
    void scrolled(QPoint delta);

    // ---- Used by the canvas while it paints ----
    // The block's highlight inside a paragraph (`paragraph` in the whole text).
    void addHighlights(TextRange paragraph, std::vector<ParagraphLayout::Highlight> &highlights) const;
    // The overlay, behind the text of the paragraph holding the cursor; `offset` is the scroll.
    void paintOverlay(QPainter &painter, QPointF offset) const;
    QColor cursorColor(bool active) const;
    QColor caretColor() const;

private:
    std::optional<QRectF> glyphRect(TextRange range) const;
    std::optional<VimCursorOverlay> computeOverlay() const;
    qsizetype cursorCharacter() const;
    void repaint(const std::optional<QRectF> &rect, double grow);

    EditorCanvas &m_canvas;
    std::optional<TextRange> m_block;
    std::optional<QRectF> m_blockRect;
    std::optional<VimCursorOverlay> m_overlay;
    bool m_paintedActive = true;
    QPointer<VimPulseView> m_pulse;
};

} // namespace tovra
