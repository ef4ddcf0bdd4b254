// The note text view's widget: a scroll area that lays the text out lazily, paints
// decorations, text, selection, search matches, the caret and an input method's preedit,
// and turns key, mouse and input-method events into the headless view's operations. It
// answers the view's layout questions (`TextViewHost`) and hosts the widgets of hosted
// objects in its viewport. Main thread only; the text view must outlive the canvas.
#pragma once

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/HostedViews.h"
#include "TovraEditor/InputMethodUpdates.h"
#include "TovraEditor/TextGeometry.h"
#include "TovraEditor/TextViewHost.h"
#include "TovraEditor/TextViewObserver.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>

#include <optional>

class QMenu;
class QMimeData;

namespace tovra {

class TovraTextView;
class VimController;

class EditorCanvas : public QAbstractScrollArea, public TextViewHost, private TextViewObserver {
    Q_OBJECT
public:
    static constexpr double topInset = 10;
    static constexpr int maxPaintedMatches = 2000;

    explicit EditorCanvas(TovraTextView &view, QWidget *parent = nullptr);
    ~EditorCanvas() override;

    TovraTextView &textView() { return m_view; }
    TextLayoutEngine &layoutEngine() { return m_engine; }
    const TextGeometry &geometry() const { return m_geometry; }
    HostedViews &hostedViews() { return m_hosted; }

    // The text column: where the text container starts in the viewport and its width.
    void setTextColumn(double x, double width);
    double indentUnit() const;
    // Idle layout of paragraphs still estimated, in chunks of at most 5 ms (on by default).
    void setIdleLayout(bool on);
    // Off: the canvas paints no background of its own and what lies under it shows (a table
    // cell's editor over its cell). On by default.
    void setDrawsBackground(bool on);
    bool darkAppearance() const;
    // The scroll offset: view coordinates of the viewport's corner.
    QPointF scrollOffset() const;
    // Vim mode over this canvas: its cursor drawing and the Ctrl chords it claims; none while off.
    void setVim(VimController *vim);
    VimController *vim() const { return m_vim; }
    // Tells the platform's input method when whether it may take keys, or its hints, changed.
    void updateInputMethodState();
    // Tells it, on the next turn, that the caret, the selection, the text around them or where
    // they are drawn may have changed.
    void scheduleInputMethodUpdate() { m_inputMethod.schedule(); }
    // Lays out the visible paragraphs and places the hosted widgets now.
    void layoutNow();
    // The hosted views in reading order (top to bottom, then left to right), hidden ones left out.
    std::vector<QWidget *> hostedAccessibilityViews() const;
    // The range the find indicator marks while it shows; gone after a moment, an edit or a click.
    std::optional<TextRange> findIndicator() const { return m_findIndicator; }
    // Where assistive technologies were last told the caret is (none yet, or none listening).
    std::optional<qsizetype> toldCaret() const { return m_toldCaret; }
    // How many times the canvas beeped: a refused command or key.
    int beeps() const { return m_beeps; }
    static constexpr int findIndicatorMilliseconds = 1200;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // What dragging the selection carries (only a token under `keptInApp`), remembered as
    // this canvas's own drag; the caller owns it. Null for an empty selection.
    QMimeData *selectionDragData();
    // The context menu at a viewport point: an attachment's menu on one, else link items, then
    // the clipboard items.
    QMenu *contextMenu(QPoint viewportPoint);

    // ---- TextViewHost ----
    QRectF caretRect(qsizetype location) const override;
    std::optional<qsizetype> characterIndex(QPointF point) const override;
    std::optional<QRectF> attachmentFrame(qsizetype location) const override;
    std::optional<TextRange> displayLine(qsizetype location) const override;
    std::optional<qsizetype> verticalMove(qsizetype location, int lines, double goalX) const override;
    std::optional<qsizetype> pageMove(qsizetype location, int direction) override;
    double textContainerX() const override { return m_columnX; }
    double textContainerWidth() const override { return m_columnWidth; }
    std::optional<qsizetype> checkboxAt(QPointF point, double slop) const override;
    std::optional<qsizetype> codeLabelAt(QPointF point) const override;
    std::optional<FoldChevron> foldChevronAt(QPointF point, double slop) const override;
    std::optional<ParagraphFrame> paragraphFrameAt(double y) const override;
    void popUpMenu(std::unique_ptr<QMenu> menu, QPointF point) override;
    void scrollRangeToVisible(TextRange range) override;
    void scrollLocationToTop(qsizetype location, double margin) override;
    void showFindIndicator(TextRange range) override;
    void invalidateLayout(TextRange range) override;
    void needsDisplay() override;
    void beep() override;
    bool isInWindow() const override;

signals:
    void laidOut();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void commitComposition();
    bool focusNextPrevChild(bool next) override;
    bool passesToWindow(const QKeyEvent &key);
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void storageReported(const TextStorage::EditReport &report) override { storageEdited(report); }
    void storageEdited(const TextStorage::EditReport &report);
    // The paragraph under a point in view coordinates: its decoration, the point in the
    // decoration's coordinates and the paragraph's start.
    struct DecorationHit {
        BlockDecoration decoration;
        QPointF point;
        qsizetype paragraph = 0;
    };
    std::optional<DecorationHit> decorationAt(QPointF point) const;
    void updateScrollRange();
    void scheduleIdleLayout();
    void idleLayoutStep();
    // `nearRows`: how many task rows off the viewport (but near it) may be made in this pass;
    // those left are made by later passes, a few per turn of the event loop.
    void placeHostedViews(int nearRows = 0);
    void schedulePlacement();
    void scheduleNearRows();
    void press(QMouseEvent *event);
    void selectFromPress(QPointF point, int clicks, bool extend);
    void dragTo(QPointF point);
    void autoscroll();
    void publishPrimarySelection();
    void tellAccessibilityOfCaret();
    std::optional<QRectF> composingCaretRect() const;
    // Ends a press the text view let through: its observers hear the button go up, and a
    // plain click on a link opens it.
    void endTracking(QPointF viewportPoint, QPointF window, Qt::KeyboardModifiers modifiers);
    bool insideSelection(QPointF viewPoint) const;
    void startSelectionDrag();
    TextRange granularRange(qsizetype index) const;
    QPointF viewPoint(QPointF viewportPoint) const { return viewportPoint + scrollOffset(); }

    TovraTextView &m_view;
    VimController *m_vim = nullptr;
    bool m_inputMethodEnabled = true; // as the input method last heard
    int m_inputMethodHints = Qt::ImhMultiLine;
    InputMethodUpdates m_inputMethod{*this};
    // What assistive technologies were last told of the caret and the selection.
    std::optional<qsizetype> m_toldCaret;
    std::optional<TextRange> m_toldSelection;
    TextLayoutEngine m_engine;
    TextGeometry m_geometry;
    HostedViews m_hosted;
    double m_columnX = 44;
    double m_columnWidth = 600;
    bool m_idleLayout = true;
    bool m_drawsBackground = true;
    double m_scrollCarry = 0;
    QTimer m_idleTimer;
    bool m_placementPending = false;
    bool m_nearRowsPending = false;
    bool m_caretOn = true;
    QTimer m_blink;
    // The goal x of consecutive vertical moves, and where the last one landed.
    mutable std::optional<double> m_goalX;
    mutable std::optional<qsizetype> m_goalLocation;
    // Mouse selection
    int m_clicks = 0;
    QElapsedTimer m_lastPress;
    QPointF m_lastPressPoint;
    bool m_dragging = false;
    // A press the text view let through, ended by the release.
    bool m_tracking = false;
    TextRange m_dragAnchor;
    QPointF m_dragPoint;
    QTimer m_autoscroll;
    // A press inside the selection that may become a drag of it.
    std::optional<QPointF> m_selectionDragStart;
    QPointer<QMimeData> m_outgoingDrag;
    std::optional<TextRange> m_findIndicator;
    QTimer m_findIndicatorTimer;
    int m_beeps = 0;
};

} // namespace tovra
