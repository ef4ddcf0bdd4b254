#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraEditor/ResourceProvider.h"
#include "TovraPaperEditor/PaperCanvasAccessible.h"
#include "TovraPaperEditor/PaperOverlays.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <map>
#include <numbers>

namespace tovra {

namespace {

// A page's shadow, in page points: black at 18 %, blurred by a radius of 6, 2 below the page.
constexpr double shadowOpacity = 0.18;
constexpr double shadowRadius = 6;
constexpr double shadowOffset = 2;

// The blur's standard deviation, half its radius; it reaches out three of them.
double shadowSigma(double zoom) { return shadowRadius / 2 * zoom; }
double shadowReach(double zoom) { return 3 * shadowSigma(zoom) + shadowOffset * zoom; }

// A square of the shadow for a blur of `sigma` device pixels, cut into nine: corners of
// 2e + 1 pixels around a middle row and column of one, e being how far the blur reaches.
// Made once for each size of blur.
const QImage &shadowPatch(double sigma, int &reach)
{
    static std::map<int, QImage> made;
    const int key = std::max(1, int(std::lround(sigma * 2)));
    sigma = key / 2.0;
    reach = int(std::ceil(3 * sigma));
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    const int e = reach;
    const int side = 4 * e + 3;
    std::vector<float> alpha(std::size_t(side) * std::size_t(side), 0.0f);
    for (int y = e; y < side - e; ++y)
        for (int x = e; x < side - e; ++x)
            alpha[std::size_t(y) * std::size_t(side) + std::size_t(x)] = float(shadowOpacity);
    std::vector<float> kernel(std::size_t(2 * e + 1));
    float sum = 0;
    for (int i = -e; i <= e; ++i)
        sum += kernel[std::size_t(i + e)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float &k : kernel)
        k /= sum;
    // Across, then down.
    std::vector<float> pass(alpha.size(), 0.0f);
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                float v = 0;
                for (int i = -e; i <= e; ++i) {
                    const int at = (round == 0 ? x : y) + i;
                    if (at < 0 || at >= side)
                        continue;
                    const std::size_t index = round == 0 ? std::size_t(y) * std::size_t(side) + std::size_t(at)
                                                         : std::size_t(at) * std::size_t(side) + std::size_t(x);
                    v += kernel[std::size_t(i + e)] * alpha[index];
                }
                pass[std::size_t(y) * std::size_t(side) + std::size_t(x)] = v;
            }
        alpha.swap(pass);
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const float a = alpha[std::size_t(y) * std::size_t(side) + std::size_t(x)];
            row[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(a * 255)), 0, 255));
        }
    }
    return made.emplace(key, std::move(image)).first->second;
}

// The soft shadow under a page drawn at `page` (widget pixels) at this zoom.
void paintPageShadow(QPainter &painter, const QRectF &page, double zoom, double pixelRatio)
{
    int e = 0;
    const QImage &patch = shadowPatch(shadowSigma(zoom) * pixelRatio, e);
    const double reach = e / pixelRatio;
    const double corner = (2 * e + 1) / pixelRatio;
    const QRectF out = page.translated(0, shadowOffset * zoom).adjusted(-reach, -reach, reach, reach);
    if (out.width() < 2 * corner || out.height() < 2 * corner) {
        painter.drawImage(out, patch);
        return;
    }
    const int c = 2 * e + 1; // a corner's side in the patch; the middle row and column follow it
    const int far = c + 1;
    const double w = out.width() - 2 * corner, h = out.height() - 2 * corner;
    const double l = out.left(), t = out.top(), r = out.right() - corner, b = out.bottom() - corner;
    painter.drawImage(QRectF(l, t, corner, corner), patch, QRectF(0, 0, c, c));
    painter.drawImage(QRectF(r, t, corner, corner), patch, QRectF(far, 0, c, c));
    painter.drawImage(QRectF(l, b, corner, corner), patch, QRectF(0, far, c, c));
    painter.drawImage(QRectF(r, b, corner, corner), patch, QRectF(far, far, c, c));
    painter.drawImage(QRectF(l + corner, t, w, corner), patch, QRectF(c, 0, 1, c));
    painter.drawImage(QRectF(l + corner, b, w, corner), patch, QRectF(c, far, 1, c));
    painter.drawImage(QRectF(l, t + corner, corner, h), patch, QRectF(0, c, c, 1));
    painter.drawImage(QRectF(r, t + corner, corner, h), patch, QRectF(far, c, c, 1));
    // The middle lies under the page.
}

} // namespace

PaperCanvasView::PaperCanvasView(PaperEditor &editor, QWidget *parent) : QAbstractScrollArea(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("paperCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_TabletTracking, false);
    viewport()->setAcceptDrops(true);
    // Before anything can ask for the canvas's interface: the first one asked for is kept.
    PaperCanvasAccessible::install();
    setAccessibleName(QStringLiteral("Paper pages"));
    m_accent = palette().color(QPalette::Highlight);
    m_alive = &editor;
    m_editor.setViewport(this);
    m_dwell = new QTimer(this);
    m_dwell->setInterval(dwellPollMilliseconds);
    m_dwell->setTimerType(Qt::PreciseTimer);
    connect(m_dwell, &QTimer::timeout, this, [this] {
        // The time now in the events' clock: the newest sample's plus what passed since.
        if (m_gesturePage)
            m_editor.checkDwell(m_lastSampleSeconds + double(m_sinceSample.nsecsElapsed()) / 1e9);
    });
    QPointer<PaperCanvasView> self(this);
    m_editor.onDamage = [self](const PaperDamage &damage) {
        if (self)
            self->damaged(damage);
    };
    m_editor.onGestureChanged = [self] {
        if (self)
            self->repaintGesture();
    };
    // Qt has no announcement event: the canvas's description changes instead.
    m_editor.announce = [self](const QString &text) {
        if (!self)
            return;
        self->setAccessibleDescription(text);
        QAccessibleEvent event(self.data(), QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    };
    connect(&m_editor, &PaperEditor::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_editor, &PaperEditor::previewChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_editor, &PaperEditor::revisionChanged, this, &PaperCanvasView::relayout);
    connect(&m_editor, &PaperEditor::zoomChanged, this, &PaperCanvasView::relayout);
    connect(&m_editor, &PaperEditor::editingTextChanged, this, &PaperCanvasView::syncTextBox);
    connect(&m_editor.tools(), &PaperToolState::changed, this, &PaperCanvasView::updateCursor);
    connect(&m_editor.controller().undoManager(), &PaperUndoManager::changed, this, &PaperCanvasView::historyChanged);
    relayout();
    updateCursor();
}

PaperCanvasView::~PaperCanvasView()
{
    if (!m_alive)
        return;
    disconnect(&m_editor, nullptr, this, nullptr);
    disconnect(&m_editor.tools(), nullptr, this, nullptr);
    disconnect(&m_editor.controller().undoManager(), nullptr, this, nullptr);
    m_editor.onDamage = nullptr;
    m_editor.onGestureChanged = nullptr;
    m_editor.announce = nullptr;
    // A canvas that goes alone still puts what its box holds into the note: the editor itself
    // may close later (after a rename still on its way).
    if (PaperTextBoxView *box = textBox()) {
        box->onEnd = nullptr;
        box->onResize = nullptr;
        m_editor.endTextEditing();
    }
    m_editor.setViewport(nullptr);
}

PaperCanvasView::Tilt PaperCanvasView::tilt(double xTiltDegrees, double yTiltDegrees)
{
    const double x = std::clamp(xTiltDegrees / 60.0, -1.0, 1.0);
    const double y = std::clamp(yTiltDegrees / 60.0, -1.0, 1.0);
    const double t = std::min(std::hypot(x, y), 1.0);
    Tilt result;
    result.azimuth = t > 0.01 ? std::atan2(-y, x) : 0.0;
    result.altitude = (1 - t) * std::numbers::pi / 2;
    return result;
}

void PaperCanvasView::choose(PaperTool tool)
{
    // The picture tool is a chooser, never the tool in hand.
    if (tool == PaperTool::image) {
        choosePictures(std::nullopt, m_editor.currentPageID());
        return;
    }
    if (m_editor.gesture())
        m_editor.cancelGesture();
    // While the eraser end is near, the tool saved before it is still the one it gives back.
    m_editor.tools().setTool(tool);
    if (m_editor.announce)
        m_editor.announce(PaperTools::title(tool));
    viewport()->update();
}

void PaperCanvasView::eraserProximity(bool near)
{
    if (near) {
        if (!m_toolBeforeEraser) {
            m_toolBeforeEraser = m_editor.tools().tool();
            m_editor.tools().setTool(PaperTool::eraser);
        }
    } else if (m_toolBeforeEraser) {
        m_editor.tools().setTool(*std::exchange(m_toolBeforeEraser, std::nullopt));
    }
}

// --- Geometry ---

void PaperCanvasView::relayout()
{
    const double zoom = m_editor.zoom();
    // However the zoom changed (keys, menus, the editor), the page point under the anchor stays
    // under it: taken at the zoom the scroll position was laid out for.
    std::optional<std::pair<QPointF, QPointF>> anchored; // page-column point, view point
    if (m_laidOutZoom && *m_laidOutZoom != zoom) {
        const QPointF anchor = m_zoomAnchor.value_or(QPointF(viewport()->width(), viewport()->height()) / 2);
        const double inset = std::max(0.0, (viewport()->width() - m_size.width() * *m_laidOutZoom) / 2);
        const QPointF content(horizontalScrollBar()->value() - inset + anchor.x(), verticalScrollBar()->value() + anchor.y());
        anchored = std::pair(content / *m_laidOutZoom, anchor);
    }
    m_laidOutZoom = zoom;
    const PaperLayout layout(m_editor.pages());
    m_frames = layout.frames;
    m_pageIDs = layout.pageIDs;
    m_size = layout.size;
    m_layout = layout;
    // Layers follow the pages: gone ones dropped, the rest told the page's state. A page gets
    // its layer (a copy of its objects) once it comes into the working set, not before.
    std::map<QString, std::unique_ptr<PaperPageLayer>> kept;
    for (const PaperPage &page : m_editor.pages()) {
        auto found = m_layers.find(page.id);
        if (found == m_layers.end())
            continue;
        if (!(found->second->page() == page)) {
            PaperDamage whole;
            whole.addWhole(page.id);
            found->second->update(page, whole);
        }
        kept.emplace(page.id, std::move(found->second));
    }
    m_layers = std::move(kept);
    const QSize content = (m_size * zoom).toSize();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    if (anchored) {
        // A column narrower than the view stays centred; the bars then have no range to take.
        const double inset = std::max(0.0, (viewport()->width() - m_size.width() * zoom) / 2);
        const QPointF target = anchored->first * zoom - anchored->second;
        verticalScrollBar()->setValue(int(std::lround(target.y())));
        horizontalScrollBar()->setValue(int(std::lround(target.x() + inset)));
    }
    visibleChanged();
    placeTextBox();
    viewport()->update();
}

QPointF PaperCanvasView::origin() const
{
    const double contentWidth = m_size.width() * m_editor.zoom();
    const double inset = std::max(0.0, (viewport()->width() - contentWidth) / 2);
    return QPointF(horizontalScrollBar()->value() - inset, verticalScrollBar()->value());
}

QRectF PaperCanvasView::frame(int index) const
{
    const QRectF &f = m_frames[std::size_t(index)];
    const double z = m_editor.zoom();
    return QRectF(f.x() * z, f.y() * z, f.width() * z, f.height() * z);
}

int PaperCanvasView::indexOf(const QString &page) const
{
    const auto found = std::find(m_pageIDs.begin(), m_pageIDs.end(), page);
    return found == m_pageIDs.end() ? -1 : int(found - m_pageIDs.begin());
}

QPointF PaperCanvasView::widgetPoint(const QString &page, QPointF point) const
{
    const int index = indexOf(page);
    if (index < 0)
        return {};
    return frame(index).topLeft() + point * m_editor.zoom() - origin();
}

std::optional<std::pair<QString, QPointF>> PaperCanvasView::pagePoint(QPointF widget, bool nearest) const
{
    const QPointF content = widget + origin();
    const double z = m_editor.zoom();
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < int(m_frames.size()); ++i) {
        const QRectF f = frame(i);
        if (f.contains(content)) {
            best = i;
            break;
        }
        if (!nearest)
            continue;
        const double dy = content.y() < f.top() ? f.top() - content.y() : std::max(0.0, content.y() - f.bottom());
        if (best < 0 || dy < bestDistance) {
            best = i;
            bestDistance = dy;
        }
    }
    if (best < 0)
        return std::nullopt;
    const QRectF f = frame(best);
    QPointF local = (content - f.topLeft()) / z;
    if (nearest) {
        local.setX(std::clamp(local.x(), 0.0, m_frames[std::size_t(best)].width()));
        local.setY(std::clamp(local.y(), 0.0, m_frames[std::size_t(best)].height()));
    }
    return std::pair(m_pageIDs[std::size_t(best)], local);
}

const PaperPageLayer *PaperCanvasView::pageLayer(const QString &page) const
{
    const auto found = m_layers.find(page);
    return found == m_layers.end() ? nullptr : found->second.get();
}

bool PaperCanvasView::tilesSettled() const
{
    // A page whose ink is being read has its tiles still to come.
    if (!m_preparing.isEmpty())
        return false;
    for (const QString &id : m_editor.session().workingSet())
        if (m_editor.controller().isPending(id))
            return false;
    for (const auto &[id, layer] : m_layers)
        if (layer->pendingCount() > 0)
            return false;
    return true;
}

void PaperCanvasView::visibleChanged()
{
    const double z = m_editor.zoom();
    const QRectF visible(origin() / z, QSizeF(viewport()->size()) / z);
    const PaperLayout::Range shown = m_layout.visible(visible);
    const PaperLayout::Range working = m_layout.workingSet(visible);
    QSet<QString> ids;
    for (int i = working.first; i < working.last; ++i)
        ids.insert(m_pageIDs[std::size_t(i)]);
    PaperSession &session = m_editor.session();
    if (ids != session.workingSet())
        session.setWorkingSet(ids);
    // The pages on screen read their chunks before the ones beside them.
    std::vector<int> order;
    for (int i = shown.first; i < shown.last; ++i)
        order.push_back(i);
    for (int i = working.first; i < working.last; ++i)
        if (i < shown.first || i >= shown.last)
            order.push_back(i);
    for (const int i : order) {
        const QString &id = m_pageIDs[std::size_t(i)];
        const PaperPage *page = m_editor.page(id);
        if (!page || m_preparing.contains(id))
            continue;
        const QSet<QString> unloaded = session.ink()->unloadedChunks(*page);
        if ((unloaded - session.ink()->knownMissing(unloaded)).isEmpty())
            continue;
        m_preparing.insert(id);
        QPointer<PaperCanvasView> self(this);
        whenFinished(this, session.prepare(id, false), [self, id](QFuture<QSet<QString>>) {
            if (!self)
                return;
            // Queued, never from inside the read's own finishing; the page counts as waiting
            // until its tiles are asked for, together with the pages scrolled to meanwhile.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id] {
                    if (!self)
                        return;
                    self->m_preparing.remove(id);
                    self->visibleChanged();
                },
                Qt::QueuedConnection);
        });
    }
    showTiles();
    // A current page that has left the screen without a scroll (a resize, a zoom) gives way too.
    if (!shown.isEmpty() && !m_editor.gesture() && !m_revealing) {
        const int current = indexOf(m_editor.currentPageID());
        if (current < shown.first || current >= shown.last)
            m_editor.setCurrentPageID(m_pageIDs[std::size_t(shown.first)]);
    }
    m_editor.loadImages();
}

void PaperCanvasView::followCurrentPage()
{
    // An edit's damage leaves the page worked on current; a scroll makes the first page on
    // screen current.
    if (m_revealing || m_editor.gesture())
        return;
    const double z = m_editor.zoom();
    const PaperLayout::Range shown = m_layout.visible(QRectF(origin() / z, QSizeF(viewport()->size()) / z));
    if (!shown.isEmpty())
        m_editor.setCurrentPageID(m_pageIDs[std::size_t(shown.first)]);
}

void PaperCanvasView::showTiles()
{
    const double z = m_editor.zoom();
    const QRectF visible(origin(), QSizeF(viewport()->size()));
    const QSet<QString> &working = m_editor.session().workingSet();
    for (int i = 0; i < int(m_frames.size()); ++i) {
        const QRectF f = frame(i);
        const QString &id = m_pageIDs[std::size_t(i)];
        auto found = m_layers.find(id);
        if (!working.contains(id)) {
            if (found != m_layers.end())
                found->second->clear();
            continue;
        }
        if (found == m_layers.end()) {
            const PaperPage *page = m_editor.page(id);
            if (!page)
                continue;
            auto layer = std::make_unique<PaperPageLayer>(*page, m_editor.session().tiles());
            connect(layer.get(), &PaperPageLayer::changed, viewport(), qOverload<>(&QWidget::update));
            found = m_layers.emplace(id, std::move(layer)).first;
        }
        // Drawn while its ink or its objects are still being read, a tile would only be drawn
        // again; the objects' arrival damages the page.
        if (m_preparing.contains(found->first) || m_editor.controller().isPending(found->first))
            continue;
        // A quarter page more on each side, so a scroll finds tiles waiting.
        const QRectF wide = visible.adjusted(0, -f.height() / 4, 0, f.height() / 4);
        if (!wide.intersects(f)) {
            found->second->clear();
            continue;
        }
        const QRectF inPage = wide.intersected(f).translated(-f.topLeft());
        found->second->show(QRectF(inPage.topLeft() / z, inPage.size() / z), z);
    }
}

void PaperCanvasView::applyZoom(double zoom)
{
    // Keeps the centre of the view where it was on the page.
    zoomAbout(zoom, QPointF(viewport()->width(), viewport()->height()) / 2);
}

void PaperCanvasView::zoomAbout(double zoom, QPointF anchor)
{
    // The layout that the new zoom brings keeps the anchor's page point (`relayout`).
    m_zoomAnchor = anchor;
    m_editor.setZoomValue(zoom);
    m_zoomAnchor.reset();
    visibleChanged();
}

void PaperCanvasView::fitWidth()
{
    const PaperLayout layout(m_editor.pages());
    applyZoom(layout.fitWidthZoom(viewport()->width()));
}

void PaperCanvasView::reveal(const QString &page)
{
    const int index = indexOf(page);
    if (index < 0)
        return;
    // The page's top edge half a gap below the top of the view.
    m_revealing = true;
    verticalScrollBar()->setValue(int(frame(index).top() - PaperLayout::gap / 2 * m_editor.zoom()));
    m_revealing = false;
    visibleChanged();
}

void PaperCanvasView::undo() { m_editor.undo(); }

void PaperCanvasView::copy() { m_editor.copySelection(); }

void PaperCanvasView::cut() { m_editor.cutSelection(); }

void PaperCanvasView::paste() { m_editor.paste(); }

void PaperCanvasView::selectAll() { m_editor.selectAll(); }

bool PaperCanvasView::canPerform(const QString &action) const
{
    const bool selected = !m_editor.selection().empty();
    if (action == QLatin1String("copy"))
        return selected;
    if (action == QLatin1String("cut"))
        return selected && m_editor.isEditable();
    if (action == QLatin1String("paste"))
        return m_editor.isEditable();
    if (action == QLatin1String("undo"))
        return m_editor.controller().undoManager().canUndo();
    if (action == QLatin1String("redo"))
        return m_editor.controller().undoManager().canRedo();
    return true;
}

bool PaperCanvasView::takeCommand(EditorCommand command, const CommandSender &)
{
    switch (command) {
    case EditorCommand::tovraBiggerFont: m_editor.zoomIn(); return true;
    case EditorCommand::tovraSmallerFont: m_editor.zoomOut(); return true;
    default: return false;
    }
}

bool PaperCanvasView::canTakeCommand(EditorCommand command, const CommandSender &) const
{
    return command == EditorCommand::tovraBiggerFont || command == EditorCommand::tovraSmallerFont;
}

QString PaperCanvasView::undoText() const { return m_editor.controller().undoManager().undoActionName(); }

QString PaperCanvasView::redoText() const { return m_editor.controller().undoManager().redoActionName(); }

void PaperCanvasView::paperInsertPicture() { choosePictures(std::nullopt, m_editor.currentPageID()); }

void PaperCanvasView::choosePictures(const std::optional<QPointF> &at, const QString &page)
{
    if (!m_editor.isEditable())
        return;
    QStringList paths;
    if (askPictures) {
        paths = askPictures();
        if (!paths.isEmpty())
            FileDialogFolder::remember(paths.front());
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose pictures for the page."), QString(),
                           QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.heic *.heif *.tif *.tiff *.bmp *.webp)"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        FileDialogFolder::follow(dialog);
        if (dialog.exec() == QDialog::Accepted)
            paths = dialog.selectedFiles();
    }
    if (paths.isEmpty())
        return;
    std::vector<IncomingResource> items;
    for (const QString &path : paths)
        items.push_back(IncomingResource::file(path));
    m_editor.insertImages(items, page, at);
}

void PaperCanvasView::redo() { m_editor.redo(); }

void PaperCanvasView::damaged(const PaperDamage &damage)
{
    if (damage.layout) {
        relayout();
        return;
    }
    for (const PaperPage &page : m_editor.pages())
        if (auto found = m_layers.find(page.id); found != m_layers.end() && damage.rects.count(page.id))
            found->second->update(page, damage);
    visibleChanged();
    viewport()->update();
}

void PaperCanvasView::repaintGesture()
{
    const std::optional<PaperGesture> &gesture = m_editor.gesture();
    // The ghost is made once when a drag of the selection begins and goes with the drag.
    const bool transforming = gesture && gesture->kind == PaperGesture::Kind::transform;
    if (transforming && !m_ghostBounds)
        makeGhost();
    else if (!transforming && m_ghostBounds) {
        m_ghost = QImage();
        m_ghostBounds.reset();
    }
    QRectF rect;
    if (gesture && gesture->kind == PaperGesture::Kind::ink && gesture->stroke) {
        // Only the newest piece of wet ink is new: its last samples, widened by the brush.
        const std::vector<InkCodec::DevicePoint> points = gesture->stroke->displayed();
        const double pad = (m_editor.tools().width(m_editor.tools().brush()) * 2 + 4) * m_editor.zoom();
        const std::size_t from = points.size() > 2 ? points.size() - 2 : 0;
        for (std::size_t i = from; i < points.size(); ++i) {
            const QPointF at = widgetPoint(gesture->page, QPointF(points[i].x, points[i].y));
            rect = rect.united(QRectF(at.x() - pad, at.y() - pad, 2 * pad, 2 * pad));
        }
        viewport()->update(rect.toAlignedRect());
        m_lastGestureRect = rect;
        emit inkPainted();
        return;
    }
    viewport()->update();
}

// --- Painting ---

void PaperCanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    painter.fillRect(event->rect(), palette().color(QPalette::Mid).lighter(130));
    const QPointF at = origin();
    const QRectF exposed = QRectF(event->rect()).translated(at);
    for (int i = 0; i < int(m_frames.size()); ++i) {
        const QRectF f = frame(i);
        const double reach = shadowReach(m_editor.zoom());
        if (!exposed.intersects(f.adjusted(-reach, -reach, reach, reach)))
            continue;
        const QRectF target = f.translated(-at);
        auto found = m_layers.find(m_pageIDs[std::size_t(i)]);
        paintPageShadow(painter, target, m_editor.zoom(), devicePixelRatioF());
        const PaperPage *page = found == m_layers.end() ? m_editor.page(m_pageIDs[std::size_t(i)]) : nullptr;
        painter.fillRect(target, found != m_layers.end() ? found->second->background()
                                 : page                  ? PaperPalette::tint(page->tint)
                                                         : QColor(Qt::white));
        if (found == m_layers.end())
            continue;
        const double z = m_editor.zoom();
        for (const PaperPageLayer::Tile *tile : found->second->tiles()) {
            if (!tile->image)
                continue;
            const QRectF dest(target.left() + tile->frame.x() * z, target.top() + tile->frame.y() * z,
                              tile->frame.width() * z, tile->frame.height() * z);
            if (!dest.intersects(QRectF(event->rect())))
                continue;
            const QImage &image = *tile->image;
            const QRectF &c = tile->contentsRect;
            // Contents are in unit coordinates with y up.
            const QRectF source(c.x() * image.width(), (1 - c.y() - c.height()) * image.height(),
                                c.width() * image.width(), c.height() * image.height());
            painter.drawImage(dest, image, source);
        }
    }
    paintOverlays(painter);
}

void PaperCanvasView::paintOverlays(QPainter &painter)
{
    // The box being typed in, outlined.
    if (const PaperTextBoxView *box = textBox(); box && box->isVisible()) {
        painter.setPen(QPen(m_accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(box->geometry()).adjusted(-2.5, -2.5, 1.5, 1.5));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const double z = m_editor.zoom();
    const auto pageTransform = [this, z](const QString &page) {
        const QPointF at = widgetPoint(page, QPointF());
        return QTransform(z, 0, 0, z, at.x(), at.y());
    };
    for (const PaperOverlay &overlay : PaperOverlays::of(m_editor, m_accent)) {
        if (indexOf(overlay.page) < 0)
            continue; // a page not laid out shows nothing
        painter.setTransform(pageTransform(overlay.page));
        PaperOverlays::paint(painter, overlay);
    }
    // The moving image of the selection goes above its outline.
    const std::optional<PaperGesture> &gesture = m_editor.gesture();
    if (gesture && gesture->kind == PaperGesture::Kind::transform && m_ghostBounds && !m_ghost.isNull() &&
        indexOf(gesture->page) >= 0) {
        painter.save();
        painter.setTransform(gesture->current * pageTransform(gesture->page));
        painter.setOpacity(0.85);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(*m_ghostBounds, m_ghost);
        painter.restore();
    }
    painter.resetTransform();
}

void PaperCanvasView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PaperCanvasView::scrollContentsBy(int, int)
{
    visibleChanged();
    followCurrentPage();
    placeTextBox();
    viewport()->update();
}

void PaperCanvasView::makeGhost()
{
    const std::optional<QString> &page = m_editor.selectionPage();
    const std::vector<PaperObject> objects = m_editor.selectedObjects();
    if (!page || objects.empty())
        return;
    const std::optional<PaperRect> bounds = PaperHit::bounds(objects, m_editor.session().ink()->geometryContext());
    if (!bounds)
        return;
    const QRectF r = QRectF(bounds->x, bounds->y, bounds->w, bounds->h).adjusted(-4, -4, 4, 4);
    m_ghostBounds = r;
    const double scale = devicePixelRatioF() * std::max(m_editor.zoom(), 1.0);
    const qint64 w = std::llround(r.width() * scale), h = std::llround(r.height() * scale);
    // A selection too large for one image still moves, only without its picture.
    if (w < 1 || h < 1 || w * h > 39999999)
        return;
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.translate(-r.topLeft());
    const PaperRenderer &renderer = m_editor.session().tiles()->renderer();
    for (const PaperObject &object : objects)
        renderer.draw(object, *page, painter);
    painter.end();
    m_ghost = std::move(image);
}

void PaperCanvasView::updateCursor()
{
    Qt::CursorShape shape = Qt::CrossCursor;
    if (m_spaceDown || m_panStart) {
        shape = m_panStart ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
    } else {
        switch (m_editor.tools().tool()) {
        case PaperTool::text:
        case PaperTool::sticky: shape = Qt::IBeamCursor; break;
        case PaperTool::image: shape = Qt::PointingHandCursor; break;
        case PaperTool::lasso: shape = Qt::ArrowCursor; break;
        default: break;
        }
    }
    viewport()->setCursor(shape);
}

// --- Input ---

LiveStroke::Sample PaperCanvasView::sampleOn(const PointerSample &pointer, const QString &page) const
{
    LiveStroke::Sample sample;
    const int index = indexOf(page);
    const QPointF content = pointer.widget + origin();
    sample.location = index < 0 ? content / m_editor.zoom() : (content - frame(index).topLeft()) / m_editor.zoom();
    sample.timestamp = pointer.seconds;
    if (pointer.tilt) {
        sample.pressure = pointer.pressure.value_or(0);
        sample.altitude = pointer.tilt->altitude;
        sample.azimuth = pointer.tilt->azimuth;
    }
    return sample;
}

void PaperCanvasView::press(const PointerSample &pointer, bool shift, bool tablet)
{
    // A press beside the open text box ends its editing first, with what was typed.
    if (m_editor.editingText())
        m_editor.endTextEditing();
    setFocus(Qt::MouseFocusReason);
    const bool snap = m_editor.tools().tool() != PaperTool::lasso || m_editor.selection().empty();
    const auto target = pagePoint(pointer.widget, snap);
    if (!target) {
        m_editor.setSelection({}, std::nullopt);
        return;
    }
    m_gesturePage = target->first;
    m_dwell->stop();
    const bool taken = m_editor.pointerDown(sampleOn(pointer, target->first), target->first,
                                            tablet ? InkChannels::every() : InkChannels::time(), shift);
    noteSample(pointer.seconds);
    // An ink stroke is asked at a steady pace whether it has rested: every sample moves the
    // clock it is measured on, none restarts the asking, so a hand's tremor within the rest's
    // radius doesn't put the shape off.
    if (taken && m_editor.gesture() && m_editor.gesture()->kind == PaperGesture::Kind::ink)
        m_dwell->start();
}

void PaperCanvasView::noteSample(double sampleSeconds)
{
    m_lastSampleSeconds = sampleSeconds;
    m_sinceSample.start();
}

void PaperCanvasView::move(const PointerSample &pointer, bool shift)
{
    if (!m_gesturePage)
        return;
    m_editor.pointerMoved({sampleOn(pointer, *m_gesturePage)}, shift);
    noteSample(pointer.seconds);
    autoscroll(pointer.widget);
}

void PaperCanvasView::autoscroll(QPointF at)
{
    // A drag past an edge of the view scrolls the pages by as much as it went past.
    const QSizeF shown = viewport()->size();
    const auto beyond = [](double v, double end) { return v < 0 ? v : v > end ? v - end : 0.0; };
    const long dx = std::lround(beyond(at.x(), shown.width()));
    const long dy = std::lround(beyond(at.y(), shown.height()));
    if (dx != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(dx));
    if (dy != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(dy));
}

void PaperCanvasView::release()
{
    if (!m_gesturePage)
        return;
    m_gesturePage.reset();
    m_dwell->stop();
    m_editor.pointerUp();
    viewport()->update();
}

bool PaperCanvasView::pointerPressed(const PointerSample &pointer, QPointF global, Qt::MouseButton button,
                                     bool twice, bool shift, bool tablet)
{
    if (button != Qt::LeftButton)
        return false;
    if (m_spaceDown) {
        m_panStart = std::pair(global, QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
        updateCursor();
        return true;
    }
    // A double click on a text box opens it for typing; anything else is a second click.
    if (twice && openTextBoxAt(pointer.widget))
        return true;
    press(pointer, shift, tablet);
    return true;
}

bool PaperCanvasView::openTextBoxAt(QPointF widgetPoint)
{
    const auto target = pagePoint(widgetPoint, false);
    const PaperPage *page = target ? m_editor.page(target->first) : nullptr;
    if (!page)
        return false;
    const std::optional<PaperObject> hit = PaperHit::hitTest(*page, target->second.x(), target->second.y(), 2,
                                                             m_editor.session().ink()->geometryContext());
    if (!hit || !hit->text())
        return false;
    if (m_gesturePage)
        m_editor.cancelGesture();
    m_gesturePage.reset();
    m_editor.beginTextEditing(*hit->text(), page->id);
    return true;
}

void PaperCanvasView::pointerMoved(const PointerSample &pointer, QPointF global, bool shift)
{
    if (m_panStart) {
        // The page follows the hand.
        const QPointF moved = global - m_panStart->first;
        horizontalScrollBar()->setValue(m_panStart->second.x() - int(std::lround(moved.x())));
        verticalScrollBar()->setValue(m_panStart->second.y() - int(std::lround(moved.y())));
        return;
    }
    move(pointer, shift);
}

void PaperCanvasView::pointerReleased()
{
    if (m_panStart) {
        m_panStart.reset();
        updateCursor();
        return;
    }
    release();
}

void PaperCanvasView::mousePressEvent(QMouseEvent *event)
{
    const bool twice = event->type() == QEvent::MouseButtonDblClick;
    if (!pointerPressed({event->position(), double(event->timestamp()) / 1000, std::nullopt, std::nullopt},
                        event->globalPosition(), event->button(), twice,
                        event->modifiers().testFlag(Qt::ShiftModifier), false))
        event->ignore();
}

void PaperCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panStart || event->buttons().testFlag(Qt::LeftButton))
        pointerMoved({event->position(), double(event->timestamp()) / 1000, std::nullopt, std::nullopt},
                     event->globalPosition(), event->modifiers().testFlag(Qt::ShiftModifier));
}

void PaperCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pointerReleased();
}

void PaperCanvasView::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void PaperCanvasView::tabletEvent(QTabletEvent *event)
{
    const PointerSample pointer{event->position(), double(event->timestamp()) / 1000, event->pressure(),
                                tilt(event->xTilt(), event->yTilt())};
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->type()) {
    case QEvent::TabletPress: {
        // The pen makes no double clicks of its own: a second tap of the tip, soon and near
        // enough, is one. A third is a first again.
        const QStyleHints *hints = QGuiApplication::styleHints();
        const bool twice = event->button() == Qt::LeftButton && m_lastTap
                           && event->timestamp() - m_lastTap->first < quint64(hints->mouseDoubleClickInterval())
                           && (event->globalPosition() - m_lastTap->second).manhattanLength()
                                  <= hints->mouseDoubleClickDistance();
        if (event->button() == Qt::LeftButton)
            m_lastTap = twice ? std::nullopt : std::optional(std::pair(event->timestamp(), event->globalPosition()));
        if (!pointerPressed(pointer, event->globalPosition(), event->button(), twice, shift, true)) {
            // A side button: the mouse press made of it goes the mouse's way (the context menu).
            event->ignore();
            return;
        }
        m_tabletDown = true;
        break;
    }
    case QEvent::TabletMove:
        if (m_tabletDown)
            pointerMoved(pointer, event->globalPosition(), shift);
        break;
    case QEvent::TabletRelease:
        if (!m_tabletDown) {
            event->ignore();
            return;
        }
        m_tabletDown = false;
        pointerReleased();
        break;
    default:
        break;
    }
    // Accepted, so no mouse event is made from it.
    event->accept();
}

bool PaperCanvasView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        tabletEvent(static_cast<QTabletEvent *>(event));
        return true;
    case QEvent::NativeGesture: {
        // A pinch where the platform sends one.
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            break;
        applyZoom(m_editor.zoom() * (1 + gesture->value()));
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (m_editor.isEditable() && pagePoint(drag->position(), true))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop:
        dropped(*static_cast<QDropEvent *>(event));
        return true;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool PaperCanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // Proximity goes to the application, never to a widget.
    if (event->type() == QEvent::TabletEnterProximity || event->type() == QEvent::TabletLeaveProximity) {
        const auto *tablet = static_cast<QTabletEvent *>(event);
        if (tablet->pointerType() == QPointingDevice::PointerType::Eraser)
            eraserProximity(event->type() == QEvent::TabletEnterProximity);
        else if (event->type() == QEvent::TabletEnterProximity)
            eraserProximity(false);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PaperCanvasView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    QCoreApplication::instance()->installEventFilter(this);
}

void PaperCanvasView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The desktop's accent may change while the note is open.
    if (event->type() == QEvent::PaletteChange) {
        m_accent = palette().color(QPalette::Highlight);
        viewport()->update();
    }
}

void PaperCanvasView::hideEvent(QHideEvent *event)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QAbstractScrollArea::hideEvent(event);
}

void PaperCanvasView::dropped(QDropEvent &event)
{
    // Beside the pages or between two, it lands on the nearest page, at its nearest point.
    const auto target = pagePoint(event.position(), true);
    if (!target || !m_editor.isEditable()) {
        event.ignore();
        return;
    }
    // The drop goes to paste as it came: web addresses are passed over there, and a browser's
    // picture or text beside them still lands. Taken only when something was pasted.
    if (m_editor.paste(event.mimeData(), target->second, target->first))
        event.acceptProposedAction();
    else
        event.ignore();
}

void PaperCanvasView::wheelEvent(QWheelEvent *event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Pixel deltas from touchpads; wheel lines (120 per notch) count eight times as much.
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 8 : event->pixelDelta().y();
    zoomAbout(m_editor.zoom() * std::pow(1.01, dy), event->position());
    event->accept();
}

bool PaperCanvasView::keyEquivalent(const QKeyEvent &event, bool perform)
{
    // Keys the open text box passes on stay its own: Ctrl+C there never copies the objects.
    if (const PaperTextBoxView *box = textBox(); box && box->isAncestorOf(QApplication::focusWidget()))
        return false;
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    std::function<void()> act;
    using Z = PaperOps::ZOrderChange;
    PaperEditor &e = m_editor;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        const bool shift = mods.testFlag(Qt::ShiftModifier);
        if (key == Qt::Key_Equal || key == Qt::Key_Plus)
            act = [&e] { e.zoomIn(); };
        else if (shift && key == Qt::Key_G)
            act = [&e] { e.ungroup(); };
        else if (!shift) {
            switch (key) {
            case Qt::Key_Minus: act = [&e] { e.zoomOut(); }; break;
            case Qt::Key_0: act = [&e] { e.setZoom(1); }; break;
            case Qt::Key_Down: act = [&e] { e.goToPage(1); }; break;
            case Qt::Key_Up: act = [&e] { e.goToPage(-1); }; break;
            case Qt::Key_D: act = [&e] { e.duplicateSelection(); }; break;
            case Qt::Key_C: act = [this] { copy(); }; break;
            case Qt::Key_X: act = [this] { cut(); }; break;
            case Qt::Key_V: act = [this] { paste(); }; break;
            case Qt::Key_A: act = [this] { selectAll(); }; break;
            case Qt::Key_G: act = [&e] { e.group(); }; break;
            case Qt::Key_BracketRight: act = [&e] { e.arrange(Z::forward); }; break;
            case Qt::Key_BracketLeft: act = [&e] { e.arrange(Z::backward); }; break;
            default: break;
            }
        }
    } else if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        switch (key) {
        case Qt::Key_0: act = [&e] { e.fitWidth(); }; break;
        case Qt::Key_BracketRight: act = [&e] { e.arrange(Z::front); }; break;
        case Qt::Key_BracketLeft: act = [&e] { e.arrange(Z::back); }; break;
        default: break;
        }
    }
    if (!act)
        return false;
    if (perform)
        act();
    return true;
}

bool PaperCanvasView::event(QEvent *event)
{
    // The canvas's own key equivalents win over the window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride && keyEquivalent(*static_cast<QKeyEvent *>(event), false)) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// Tab belongs to the selection, not to focus moves.
bool PaperCanvasView::focusNextPrevChild(bool) { return false; }

void PaperCanvasView::keyPressEvent(QKeyEvent *event)
{
    if (keyEquivalent(*event, true))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) {
        // Left for the window (the scroll area would scroll on Ctrl+arrows).
        event->ignore();
        return;
    }
    // With Caps Lock on, letters, arrows and the space bar do nothing: it is the lock bit of the
    // X11 and xkb modifier state, or an upper-case letter typed without Shift.
    const QString text = event->text();
    constexpr quint32 lockMask = 0x2;
    const bool capsLock = (event->nativeModifiers() & lockMask) != 0
                       || (mods == Qt::NoModifier && text.size() == 1 && text.front().isUpper());
    const bool editable = m_editor.isEditable();
    switch (event->key()) {
    case Qt::Key_Space:
        if (mods == Qt::NoModifier && !capsLock) {
            // Held, it pans; its repeats change nothing more.
            m_spaceDown = true;
            updateCursor();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (m_editor.selection().empty() || !editable || capsLock) {
            event->ignore();
            return;
        }
        const double step = mods == Qt::ShiftModifier ? 10 : 1;
        const double dx = event->key() == Qt::Key_Left ? -step : event->key() == Qt::Key_Right ? step : 0;
        const double dy = event->key() == Qt::Key_Up ? -step : event->key() == Qt::Key_Down ? step : 0;
        m_editor.nudge(dx, dy);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_editor.editSelectedText();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        cycleSelection(event->key() == Qt::Key_Backtab || mods == Qt::ShiftModifier);
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!m_editor.selection().empty() && editable) {
            m_editor.deleteSelection();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_editor.gesture())
            m_editor.cancelGesture();
        else
            m_editor.clearSelection();
        viewport()->update();
        return;
    default:
        break;
    }
    if (editable && !capsLock && mods == Qt::NoModifier && text.size() == 1 && text.front().isLetter()) {
        if (const std::optional<PaperTool> tool = PaperTools::forKey(text.front())) {
            choose(*tool);
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PaperCanvasView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        // A pan under way goes on until the button is let go.
        m_spaceDown = false;
        updateCursor();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void PaperCanvasView::focusOutEvent(QFocusEvent *event)
{
    // The space bar's release goes elsewhere now: the hand would stay for good.
    if (m_spaceDown) {
        m_spaceDown = false;
        updateCursor();
    }
    QAbstractScrollArea::focusOutEvent(event);
}

void PaperCanvasView::cycleSelection(bool backward)
{
    const PaperPage *page = m_editor.selectionPage() ? m_editor.page(*m_editor.selectionPage()) : nullptr;
    if (!page)
        page = m_editor.currentPage();
    if (!page || page->objects.empty())
        return;
    std::vector<QString> ids;
    for (const PaperObject &object : page->objects)
        ids.push_back(object.id());
    const int n = int(ids.size());
    int next = backward ? n - 1 : 0;
    if (!m_editor.selection().empty()) {
        const auto found = std::find(ids.begin(), ids.end(), m_editor.selection().back());
        if (found != ids.end()) {
            const int i = int(found - ids.begin());
            next = backward ? (i - 1 + n) % n : (i + 1) % n;
        }
    }
    m_editor.setSelection(PaperHit::expandToGroups(*page, {ids[std::size_t(next)]}), page->id);
}

std::optional<PaperMenus::Entries> PaperCanvasView::contextEntries(QPointF widget)
{
    const auto target = pagePoint(widget, false);
    if (!target)
        return std::nullopt;
    const auto &[page, point] = *target;
    if (m_editor.selection().empty() || m_editor.selectionPage() != page)
        m_editor.select(point, page, false);
    return PaperMenus::contextEntries(m_editor, page, point);
}

void PaperCanvasView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::optional<PaperMenus::Entries> entries = contextEntries(event->pos());
    if (!entries)
        return;
    std::unique_ptr<QMenu> menu(PaperMenus::menu(*entries, this));
    menu->exec(event->globalPos());
}

// --- The text box editor ---

PaperTextBoxView *PaperCanvasView::textBox() const { return static_cast<PaperTextBoxView *>(m_textBox.data()); }

void PaperCanvasView::endTextEditing()
{
    if (m_alive && m_textBox)
        m_editor.endTextEditing();
}

void PaperCanvasView::syncTextBox()
{
    const std::optional<PaperEditor::EditingText> &editing = m_editor.editingText();
    // Another box than the one shown: the shown one goes without being read.
    if (m_textBox && (!editing || editing->box.id != m_textBoxID)) {
        PaperTextBoxView *box = textBox();
        m_textBox = nullptr;
        box->onEnd = nullptr;
        box->onResize = nullptr;
        const bool hadFocus = box->isAncestorOf(QApplication::focusWidget());
        box->hide();
        // It may be ending from inside its own event handling.
        box->deleteLater();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
        viewport()->update();
    }
    if (!editing || m_textBox)
        return;
    m_textBoxID = editing->box.id;
    const PaperPage *page = m_editor.page(editing->pageID);
    auto *box = new PaperTextBoxView(editing->box.paragraphs, editing->box.width, editing->box.sticky,
                                     PaperPalette::tint(page ? page->tint : std::nullopt), viewport());
    m_textBox = box;
    QPointer<PaperTextBoxView> held(box);
    m_editor.textProvider = [held, original = editing->box.paragraphs] {
        return held ? held->paragraphs() : original;
    };
    QPointer<PaperCanvasView> self(this);
    box->onEnd = [self] {
        if (self)
            self->m_editor.endTextEditing();
    };
    box->onResize = [self] {
        if (self)
            self->placeTextBox();
    };
    placeTextBox();
    box->show();
    box->setFocus(Qt::OtherFocusReason);
    // An existing box opens with its text selected; a new one with the caret at its start.
    if (!editing->isNew)
        box->selectAll();
}

void PaperCanvasView::placeTextBox()
{
    const std::optional<PaperEditor::EditingText> &editing = m_editor.editingText();
    PaperTextBoxView *view = textBox();
    if (!view || !editing)
        return;
    const PaperTextBox &box = editing->box;
    const QPointF at = widgetPoint(editing->pageID, QPointF(box.x, box.y));
    // Magnified with the pages; never shorter than the box as drawn, nor than 28 points.
    const double zoom = m_editor.zoom();
    view->setZoom(zoom);
    const double minimum = std::max({PaperHit::textHeight(box, PaperGeometryContext()), box.height.value_or(0.0), 28.0});
    view->setFixedHeight(int(std::ceil(std::max(view->contentHeight(), minimum * zoom))));
    // Raised so that its text stands where the page draws the committed box's.
    view->move(QPointF(at.x(), at.y() - view->textTopOffset()).toPoint());
    viewport()->update();
}

} // namespace tovra
