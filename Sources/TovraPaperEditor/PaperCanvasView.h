// The scrolling canvas of an open paper editor: pages in one column (PaperLayout), each
// painted as its tint and shadow, then the tiles its page layer holds (finer levels over
// coarser), then the overlays PaperOverlays builds (wet ink, eraser, lasso, shape preview, the
// selection with its handles) and the ghost of a dragged selection. Pointer, tablet, wheel and
// key input become editor calls; every edit is the editor's. Main thread only.
#pragma once

#include "TovraEditor/CommandTarget.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperMenus.h"
#include "TovraPaperEditor/PaperTools.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>

#include <map>
#include <memory>
#include <optional>

class QDropEvent;
class QTimer;

namespace tovra {

class PaperPageLayer;
class PaperTextBoxView;
class PaperTiles;

class PaperCanvasView : public QAbstractScrollArea, public PaperViewport, public CommandTarget {
    Q_OBJECT
public:
    explicit PaperCanvasView(PaperEditor &editor, QWidget *parent = nullptr);
    ~PaperCanvasView() override;

    PaperEditor &editor() const { return m_editor; }

    // A pen's tilt (degrees, ±60 taken as ±1) as altitude and azimuth in radians: azimuth 0
    // for a tilt of at most 0.01, altitude π/2 for an upright pen.
    struct Tilt {
        double altitude = 0;
        double azimuth = 0;
    };
    static Tilt tilt(double xTiltDegrees, double yTiltDegrees);

    // Chooses a tool from the keyboard or the tool row; the eraser end of a pen restores the
    // tool it replaced.
    void choose(PaperTool tool);
    // The eraser end of a tablet pen came near (true) or left (false).
    void eraserProximity(bool near);

    // Widget coordinates of a page point, and back; none off every page.
    QPointF widgetPoint(const QString &page, QPointF point) const;
    std::optional<std::pair<QString, QPointF>> pagePoint(QPointF widget, bool nearest) const;
    // The viewport rectangle the newest wet ink sample asked to repaint.
    QRect inkDirtyRect() const { return m_lastGestureRect.toAlignedRect(); }
    // The pages in column order, as laid out.
    const std::vector<QString> &layoutPageIDs() const { return m_pageIDs; }
    // Every page layer's tile renders have arrived, none waiting for ink being read.
    bool tilesSettled() const;
    // The layer showing the page's tiles; null for a page not laid out.
    const PaperPageLayer *pageLayer(const QString &page) const;
    // Follows what is on screen: the session's working set (the visible pages and one on each
    // side), their tiles, ink chunks and pictures, and the current page.
    void visibleChanged();
    // The context menu's entries for a secondary click at a viewport point, after selecting
    // under it when the selection is elsewhere; none off every page.
    std::optional<PaperMenus::Entries> contextEntries(QPointF widget);
    // Tab and Shift+Tab: the next or previous object of the selection's page, whole groups.
    void cycleSelection(bool backward);
    // The editor over the text box being edited; null while none is.
    PaperTextBoxView *textBox() const;
    // Ends the box being edited into the note, as leaving it does; for an owner about to go,
    // while it still answers the note's changes. Nothing once the editor is gone.
    void endTextEditing();
    // The image of the selection that follows a move, resize or rotation, and the page
    // rectangle it covers; none outside such a drag.
    const QImage &ghost() const { return m_ghost; }
    const std::optional<QRectF> &ghostBounds() const { return m_ghostBounds; }
    // The space bar is held: the pointer pans instead of drawing.
    bool panning() const { return m_spaceDown; }

    // Asks for picture files and puts them on the page, centred at the point when given.
    void choosePictures(const std::optional<QPointF> &at, const QString &page);
    // The file chooser; replaced in tests. Paths chosen, none when cancelled.
    std::function<QStringList()> askPictures;

    // PaperViewport
    void applyZoom(double zoom) override;
    void fitWidth() override;
    void reveal(const QString &page) override;

    // The names of the steps Undo and Redo would take back or make again; empty for none.
    Q_INVOKABLE QString undoText() const;
    Q_INVOKABLE QString redoText() const;
    // Whether the Edit menu's item of that slot ("copy", "cut", "paste", "selectAll", "undo",
    // "redo") does anything now: Copy needs a selection, Cut one in an editable note, Paste an
    // editable note, Undo and Redo a step of the paper's history to take.
    Q_INVOKABLE bool canPerform(const QString &action) const;

    // The Format menu's Bigger and Smaller zoom the pages; nothing else is taken.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override;
    bool canTakeCommand(EditorCommand command, const CommandSender &sender) const override;

public slots:
    void undo();
    void redo();
    // The Edit menu's items, on the selected objects.
    void copy();
    void cut();
    void paste();
    void selectAll();
    // The Paper menu's "Insert Picture…" on the current page.
    void paperInsertPicture();

signals:
    // A pen sample reached the editor and its dirty rectangle was asked to repaint.
    void inkPainted();
    // What Undo and Redo would take back or do again changed.
    void historyChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct PointerSample {
        QPointF widget;
        double seconds = 0;
        std::optional<double> pressure;
        std::optional<Tilt> tilt;
    };
    // A mouse button or the pen going down, moving and coming up, by the same rules: Space held
    // pans, a second click or tap on a text box opens it, and only the primary button (the pen's
    // tip) starts a gesture. False from `pointerPressed`: another button, left to others.
    bool pointerPressed(const PointerSample &sample, QPointF global, Qt::MouseButton button, bool twice, bool shift,
                        bool tablet);
    void pointerMoved(const PointerSample &sample, QPointF global, bool shift);
    void pointerReleased();
    // Opens the text box at the point for typing; false when there is none.
    bool openTextBoxAt(QPointF widgetPoint);
    void press(const PointerSample &sample, bool shift, bool tablet);
    void move(const PointerSample &sample, bool shift);
    void release();
    LiveStroke::Sample sampleOn(const PointerSample &sample, const QString &page) const;
    void relayout();
    void showTiles();
    void damaged(const PaperDamage &damage);
    void repaintGesture();
    QRectF frame(int index) const; // content pixels
    QPointF origin() const;        // content pixel at the viewport's top-left
    int indexOf(const QString &page) const;
    void paintOverlays(QPainter &painter);
    // Zooms keeping the page point under the viewport point where it is.
    void zoomAbout(double zoom, QPointF anchor);
    // The first page on screen becomes current, never during a gesture or a reveal.
    void followCurrentPage();
    void dropped(QDropEvent &event);
    // The key equivalents the canvas answers itself (zoom, pages, duplicate, group, arrange).
    bool keyEquivalent(const QKeyEvent &event, bool perform);
    void syncTextBox();
    void placeTextBox();
    void makeGhost();
    void updateCursor();

    PaperEditor &m_editor;
    QColor m_accent; // the palette's highlight, followed as the palette changes
    QPointer<PaperEditor> m_alive; // the editor may go first; then nothing is undone on it
    std::vector<QRectF> m_frames; // page points, zoom 1
    std::vector<QString> m_pageIDs;
    QSizeF m_size;
    PaperLayout m_layout{std::vector<PaperPage>()};
    QSet<QString> m_preparing; // pages whose chunks are being read
    std::map<QString, std::unique_ptr<PaperPageLayer>> m_layers;
    std::optional<QString> m_gesturePage;
    std::optional<PaperTool> m_toolBeforeEraser;
    QRectF m_lastGestureRect;
    bool m_tabletDown = false;
    // The last tap of the pen's tip (the event's milliseconds and global position), for a double tap.
    std::optional<std::pair<quint64, QPointF>> m_lastTap;
    QPointer<QWidget> m_textBox; // a PaperTextBoxView
    QString m_textBoxID;
    // Asks the editor every 50 ms of an ink stroke whether the pointer has rested for the
    // tools' dwell, so that a held stroke becomes its shape before the release.
    QTimer *m_dwell = nullptr;
    static constexpr int dwellPollMilliseconds = 50;
    QImage m_ghost;
    std::optional<QRectF> m_ghostBounds;
    bool m_spaceDown = false;
    bool m_revealing = false; // the page asked for stays current while it is scrolled to
    // The zoom the scroll position was laid out for (none before the first layout), and the
    // point of the view that a change of zoom keeps on its page point (the middle unless given).
    std::optional<double> m_laidOutZoom;
    std::optional<QPointF> m_zoomAnchor;
    // Where a space-bar pan began: the pointer's global position and the scroll values then.
    std::optional<std::pair<QPointF, QPoint>> m_panStart;
    double m_lastSampleSeconds = 0; // the newest sample's time, in the events' clock
    QElapsedTimer m_sinceSample;
    // The newest sample's time, which the dwell is measured from.
    void noteSample(double sampleSeconds);
    void autoscroll(QPointF widgetPoint);
};

} // namespace tovra
