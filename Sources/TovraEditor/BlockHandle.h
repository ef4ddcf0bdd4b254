// The grip beside the block under the pointer and beside the list item holding the caret.
// A press that moves 4 points drags the block's move unit: a picture of its first line
// follows the pointer, a drop line shows where and how deep it lands and a soft band marks
// the item it would nest under. A click, a right click or an accessibility press opens the
// "Move" menu. One handle per canvas, made on first use, which also keeps the canvas's
// paragraph table for moves until the text changes. Main thread only.
#pragma once

#include "TovraEditor/BlockMoving.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace tovra {

class BlockHandle;
class DropIndicatorView;
class EditorCanvas;
class TovraTextView;

class BlockHandleView : public QWidget {
public:
    static constexpr double side = 24;

    BlockHandleView(BlockHandle &owner, QWidget *parent);
    std::optional<MoveUnit> unit;
    bool isHovered() const { return m_hovered; }
    // Draws nothing while a drag carries its unit.
    void setSuppressed(bool suppressed);
    bool isSuppressed() const { return m_suppressed; }
    // Opens the menu, as a click does; false without a unit.
    bool press();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointF viewPoint(QPointF local) const;

    BlockHandle &m_owner;
    bool m_hovered = false;
    bool m_suppressed = false;
};

// The band over the first line of the item a dropped unit would become the first child of.
class NestHighlightView : public QWidget {
public:
    explicit NestHighlightView(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The picture of the dragged unit's first line riding beside the pointer.
class DragPreviewView : public QWidget {
public:
    explicit DragPreviewView(QWidget *parent);
    void show(const QPixmap &image);
    const QPixmap &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
};

// One drag of a unit, from the press that passed the threshold to the release or Escape.
class BlockDragSession {
public:
    // `start` is the press point in view coordinates.
    BlockDragSession(BlockHandle &handle, MoveUnit unit, QPointF start);
    // Removes the drop line, the band and the picture.
    ~BlockDragSession();
    BlockDragSession(const BlockDragSession &) = delete;
    BlockDragSession &operator=(const BlockDragSession &) = delete;

    // Follows the pointer (view coordinates): the depth comes from the horizontal travel.
    void update(QPointF point);
    // Removes the views and moves the unit to the shown target (after the checkmark question
    // when it would lose one); true when the text changed now.
    bool finish();
    // Places the views again after a scroll.
    void replace();

    const MoveUnit &unit() const { return m_unit; }
    const std::optional<MoveTarget> &target() const { return m_target; }
    DropIndicatorView &indicator() const;
    NestHighlightView &highlight() const { return *m_highlight; }
    DragPreviewView &preview() const { return *m_preview; }

private:
    void show(std::optional<MoveTarget> target);
    void removeViews();

    BlockHandle &m_handle;
    MoveUnit m_unit;
    double m_startX = 0;
    BlockMoving::Table m_paragraphs;
    std::optional<ListKind> m_kind;
    std::optional<MoveTarget> m_target;
    QPointF m_point;
    QPointer<DropIndicatorView> m_indicator;
    QPointer<NestHighlightView> m_highlight;
    QPointer<DragPreviewView> m_preview;
    std::optional<QRectF> m_indicatorFrame;
    std::optional<QRectF> m_highlightFrame;
};

class BlockHandle : public QObject {
public:
    static constexpr double dragThreshold = 4;
    static constexpr double offTextSlack = 40;

    explicit BlockHandle(EditorCanvas &canvas);
    ~BlockHandle() override;

    // Grips show only on canvases of note editors, not in table cells or text boxes.
    static void enable(EditorCanvas &canvas);
    static BlockHandle *of(EditorCanvas &canvas, bool create);
    static BlockHandle *of(const TovraTextView &view, bool create);
    // The view's paragraph table as of its current text; null without a canvas or mid-batch.
    static const BlockMoving::Table *cachedParagraphs(const TovraTextView &view);
    // The unit of the open handle menu, if one is open.
    static std::optional<MoveUnit> menuUnit(const TovraTextView &view);

    // ---- What the text view asks ----
    // The pointer moved to a point in view coordinates.
    static void pointerMoved(TovraTextView &view, QPointF point);
    // The caret settled: a list item holding it shows its grip.
    static void showForCaret(TovraTextView &view);
    static void hide(TovraTextView &view);
    // Moves of the menu's unit (else the one at the selection): past every sibling that way,
    // or to a position of the menu ("Move to Position").
    static bool moveToPosition(TovraTextView &view, qsizetype boundary);

    EditorCanvas &canvas() const { return m_canvas; }
    TovraTextView &textView() const;
    BlockHandleView *handleView() const { return m_handle; }
    // Whether the grip can be seen now.
    bool isShowing() const;
    BlockDragSession *session() const { return m_session.get(); }
    QMenu *menu() const { return m_menu; }

    void showBlockHandle(const MoveUnit &unit);
    void hideHandle();
    // The grip's frame for a unit, in view coordinates; none without layout.
    std::optional<QRectF> handleFrame(const MoveUnit &unit) const;
    // Where the middle of the capitals of the first line at `location` sits (view y).
    std::optional<double> capitalsMidY(qsizetype location) const;
    // The checkbox and chevrons on the line at `location`, in view coordinates.
    std::vector<QRectF> lineControls(qsizetype location) const;
    // The unit again as the text stands now; none when its paragraph moved away.
    std::optional<MoveUnit> currentUnit(const MoveUnit &unit) const;
    void showHandleMenu(const MoveUnit &unit);
    struct Position {
        QString title;
        qsizetype boundary = 0;
        friend bool operator==(const Position &, const Position &) = default;
    };
    std::vector<Position> movePositions(const MoveUnit &unit, const BlockMoving::Table &table) const;
    // The unit's first line as shown, one indent to the left of its text included.
    std::optional<QPixmap> previewImage(const MoveUnit &unit);
    // The y of a paragraph boundary in view coordinates.
    std::optional<double> boundaryY(qsizetype location) const;
    // The left edge of the text and the width of the text container.
    double textLeft() const;

    // ---- The press on the grip (view coordinates) ----
    void pressed(QPointF point);
    void dragged(QPointF point);
    void released();
    void cancelDrag();

    // View and viewport coordinates.
    QRectF toViewport(const QRectF &rect) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void autoscrollStep();
    void endPress();
    // Places the grip shown again after the canvas laid its text out.
    void followLayout();

    EditorCanvas &m_canvas;
    bool m_enabled = false;
    BlockHandleView *m_handle = nullptr;
    std::optional<QRectF> m_frame; // view coordinates
    std::optional<MoveUnit> m_menuUnit;
    QPointer<QMenu> m_menu;
    // The press on the grip
    std::optional<MoveUnit> m_pressUnit;
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    std::unique_ptr<BlockDragSession> m_session;
    QTimer m_autoscroll;
    bool m_cursorPushed = false;
    // The paragraph table and the text it was made from
    std::optional<quint64> m_tableRevision;
    qsizetype m_tableLength = -1;
    BlockMoving::Table m_table;
};

} // namespace tovra
