// What the canvas draws above its pages while a gesture runs and for the selection: the wet
// ink, the eraser's circle and path, the lasso, the shape preview, the selection's outline and
// its handles. Each is a path in the page points of one page with the pen and fill it is drawn
// with; the canvas maps it onto the screen at the zoom. Plain values built from the editor's
// state; main thread (it reads the editor).
#pragma once

#include "TovraPaperEditor/PaperEditorGestures.h"
#include "TovraPaperModel/PaperModel.h"

#include <QtGui/QBrush>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>

#include <optional>
#include <vector>

class QPainter;

namespace tovra {

class PaperEditor;

struct PaperOverlay {
    enum class Layer { wet, path, preview, selection, handles };
    Layer layer = Layer::wet;
    QString page;
    QPainterPath path;          // page points
    QPen pen = QPen(Qt::NoPen); // widths and dashes in page points
    QBrush brush;               // Qt::NoBrush: not filled
    double opacity = 1;
    bool multiply = false; // a highlighter's wet ink darkens the page under it
};

struct PaperOverlays {
    // The sizes of the selection's outline and handles keep to screen points down to this zoom.
    static constexpr double zoomFloor = 0.25;

    // The overlays of a gesture: the wet ink (none while `preview` shows a recognised shape,
    // which is drawn instead), the eraser's circle of `eraserSize` at its newest point with a
    // polyline through its path, the closed lasso, or `dragShape` (the shape a shape drag would
    // make). A transform draws nothing here (its ghost is the canvas's).
    static std::vector<PaperOverlay> gesture(const PaperGesture &gesture, const std::optional<PaperShape> &preview,
                                             const std::optional<PaperShape> &dragShape, double eraserSize,
                                             const QColor &accent);
    // The selection's outline around `bounds` (page points of `page`), 2 screen points outside
    // and 1 wide at `zoom`, and with `handles` the eight squares and the rotation knob on its
    // stem, at the points PaperEditor::handles gives and PaperEditor::transformHandle hits.
    static std::vector<PaperOverlay> selection(const QRectF &bounds, const QString &page, double zoom, bool handles,
                                               const QColor &accent);
    // Handles show in an editable editor while the lasso is the tool or no gesture runs.
    static bool showsHandles(bool editable, PaperTool tool, bool gestureInProgress);
    // Everything the editor's state asks for at its zoom: the gesture's overlays, then the
    // selection's (following a transform's bounding box while one runs).
    static std::vector<PaperOverlay> of(const PaperEditor &editor, const QColor &accent);

    // Draws one overlay with the painter's transform mapping its page's points to the device.
    static void paint(QPainter &painter, const PaperOverlay &overlay);
};

} // namespace tovra
