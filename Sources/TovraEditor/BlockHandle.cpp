/*
 * Turns pointer, caret and mouse events of a text canvas into moves of whole blocks.
 * pointerMoved() and showForCaret() look up the unit in the cached paragraph table and stand the
 * grip beside it. The grip passes its mouse events on: pressed() records the unit, dragged()
 * starts a BlockDragSession past the threshold, and released() finishes that session or, without
 * one, opens the menu. The change to the text itself is left to BlockMoving and the editor
 * commands. Frames are kept in view coordinates, which scroll with the text, and pass through
 * toViewport() just before a widget is placed.
 */
#include "TovraEditor/BlockHandle.h"

#include "TovraFoundation/UserText.h"
#include "TovraPlatform/Unicode.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/ImageControls.h"
#include "TovraEditor/LineNumberGutter.h"
#include "TovraEditor/ResourceDrops.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// Shared by the widget's accessible name, the accessibility interface and the menu's title, so a
// new wording shows in all three.
const QString handleName = QStringLiteral("Move");
const QString handleHelp = QStringLiteral("Drag to move this item and everything in it. Click for more moves.");

// Starts from the palette's text colour, so the grip follows a light or dark theme. alpha runs
// from 0 to 1.
QColor labelTone(const QWidget &w, double alpha)
{
    QColor c = w.palette().color(QPalette::Text);
    c.setAlphaF(float(alpha));
    return c;
}

// The grip is a button to assistive technologies; pressing it opens the menu.
class HandleAccessible : public QAccessibleWidget {
public:
    explicit HandleAccessible(BlockHandleView *handle) : QAccessibleWidget(handle, QAccessible::Button, handleName) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return handleName;
        if (t == QAccessible::Help || t == QAccessible::Description)
            return handleHelp;
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // The cast holds because handleFactory() makes this interface for a BlockHandleView and
        // for nothing else. Another action name has no effect.
        if (action == pressAction())
            static_cast<BlockHandleView *>(widget())->press();
    }
};

// Qt offers objects of other classes here too; null leaves those to its remaining factories.
QAccessibleInterface *handleFactory(const QString &, QObject *object)
{
    if (auto *handle = dynamic_cast<BlockHandleView *>(object))
        return new HandleAccessible(handle);
    return nullptr;
}

// Names the paragraph at `start` for a menu entry. A start at or past the end is pulled back to
// the last character, or to 0 in an empty text. Attachment characters go before the trim, so a
// paragraph of nothing but attachments and spaces reads "Untitled". A title of 40 characters stays
// whole; one of 41 becomes 39 and an ellipsis, so it never exceeds 40.
QString positionLabel(const TovraTextView &view, qsizetype start)
{
    const qsizetype at = std::min(start, std::max<qsizetype>(view.length() - 1, 0));
    const auto p = view.structure().paragraph(at);
    QString label = view.string().mid(p.content.location, p.content.length);
    label.remove(QChar(Projection::attachmentCharacter));
    label = label.trimmed();
    if (label.isEmpty())
        return QStringLiteral("Untitled");
    // Counted and cut in characters: an emoji or an accented letter is never split.
    if (label.size() > 40 && Unicode::graphemePrefix(label, 40).size() < label.size())
        label = Unicode::graphemePrefix(label, 39) + QChar(0x2026);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------
// The grip

BlockHandleView::BlockHandleView(BlockHandle &owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    // A function-local static runs its initializer once, so the factory is registered with the
    // first grip and not again for the grips of other canvases.
    static const bool installed = [] {
        QAccessible::installFactory(handleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("blockHandle"));
    setAccessibleName(handleName);
    setAccessibleDescription(handleHelp);
    setToolTip(QStringLiteral("Drag to move \u00B7 Click for options"));
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // A press must not take the keyboard focus from the canvas: eventFilter() watches the canvas
    // for Escape during a drag.
    setFocusPolicy(Qt::NoFocus);
    resize(int(side), int(side));
    hide();
}

// Unlike hiding, this leaves the widget shown and just stops its painting, so the moves and the
// release of a running drag still arrive here.
void BlockHandleView::setSuppressed(bool suppressed)
{
    m_suppressed = suppressed;
    update();
}

bool BlockHandleView::press()
{
    if (!unit)
        return false;
    m_owner.showHandleMenu(*unit);
    return true;
}

void BlockHandleView::paintEvent(QPaintEvent *)
{
    if (m_suppressed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds = rect();
    if (m_hovered) {
        painter.setBrush(labelTone(*this, 0.1));
        painter.drawRoundedRect(bounds.adjusted(3, 5, -3, -5), 4, 4);
    }
    painter.setBrush(labelTone(*this, m_hovered ? 0.55 : 0.3));
    // The middle of the 24-point square is (12, 12), so the four dots sit at 9.7 and 14.3 on both
    // axes, each 3.6 across.
    const QPointF mid = bounds.center();
    for (double dx : {-2.3, 2.3})
        for (double dy : {-2.3, 2.3})
            painter.drawEllipse(mid + QPointF(dx, dy), 1.8, 1.8);
}

void BlockHandleView::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void BlockHandleView::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

// The parent is the viewport, so mapping to it and adding the scroll offset gives view
// coordinates. A local (5, 5) on a grip at (10, 100), with the text scrolled down by 300, becomes
// (15, 405).
QPointF BlockHandleView::viewPoint(QPointF local) const
{
    return mapTo(parentWidget(), local) + m_owner.canvas().scrollOffset();
}

void BlockHandleView::mousePressEvent(QMouseEvent *event)
{
    // Accepted whatever the button, so a press on the grip does not travel on to the viewport
    // below and act on the text.
    event->accept();
    if (event->button() == Qt::LeftButton && unit)
        m_owner.pressed(viewPoint(event->position()));
}

void BlockHandleView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // A move event has no button of its own, so the held ones are read from buttons(). A release
    // is the reverse: button() names the one let go, which buttons() no longer holds.
    if (event->buttons() & Qt::LeftButton)
        m_owner.dragged(viewPoint(event->position()));
}

void BlockHandleView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_owner.released();
}

// Goes straight to the menu without pressed(), so no press is pending while the menu is up.
void BlockHandleView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    press();
}

// ---------------------------------------------------------------------------
// Drag views

NestHighlightView::NestHighlightView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nestHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void NestHighlightView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.12f);
    painter.setBrush(accent);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

DragPreviewView::DragPreviewView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dragPreview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 46));
    setGraphicsEffect(shadow);
    hide();
}

// Stores the picture and fits the widget around it with a 6-point margin on each side, the margin
// paintEvent() draws at: 100.5 by 18 gives 113 by 30. This overload hides QWidget::show() and does
// not reveal the widget; callers use setVisible(true) for that.
void DragPreviewView::show(const QPixmap &image)
{
    m_image = image;
    const QSizeF size = image.deviceIndependentSize();
    resize(int(std::ceil(size.width())) + 12, int(std::ceil(size.height())) + 12);
    update();
}

void DragPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.95);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    // A pen 1 wide is centred on its path, so the half-point inset keeps the whole border inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.drawPixmap(QPointF(6, 6), m_image);
}

// ---------------------------------------------------------------------------
// The drag

BlockDragSession::BlockDragSession(BlockHandle &handle, MoveUnit unit, QPointF start)
    : m_handle(handle), m_unit(unit), m_startX(start.x()), m_point(start)
{
    QWidget *viewport = handle.canvas().viewport();
    TovraTextView &view = handle.textView();
    m_highlight = new NestHighlightView(viewport);
    m_indicator = new DropIndicatorView(viewport);
    m_preview = new DragPreviewView(viewport);
    // Read once and kept for the whole drag, since update() runs again and again as the pointer
    // moves or the canvas scrolls.
    m_paragraphs = BlockMoving::paragraphs(view);
    // Remembers the kind of the innermost list level at the unit's start, if it has one, for
    // BlockMoving::closest() to weigh when it picks a target.
    if (const auto &list = Projection::blockAttribute(view.textStorage().text(), unit.range.location)->list();
        list && !list->levels.empty())
        m_kind = list->levels.back().kind;
    // The grab happens while the preview is still hidden, so the picture cannot contain itself.
    // Without a picture the drag goes on with the drop line alone.
    if (const auto image = handle.previewImage(unit)) {
        m_preview->show(*image);
        m_preview->setVisible(true);
        m_preview->raise();
    }
    // The first update has no horizontal travel, so the drag starts out asking for the unit's own
    // depth.
    update(start);
}

// Valid until finish() has removed the views; after that the pointer is null and must not be
// dereferenced. The same holds for highlight() and preview().
DropIndicatorView &BlockDragSession::indicator() const
{
    return *m_indicator;
}

BlockDragSession::~BlockDragSession()
{
    removeViews();
}

// Can run twice, from finish() and again from the destructor. The QPointers turn null when their
// widget dies, also when the viewport deletes it first, and deleting null does nothing.
void BlockDragSession::removeViews()
{
    delete m_indicator.data();
    delete m_highlight.data();
    delete m_preview.data();
}

void BlockDragSession::update(QPointF point)
{
    m_point = point;
    EditorCanvas &canvas = m_handle.canvas();
    TovraTextView &view = m_handle.textView();
    // The picture hangs 12 points right of the pointer and 10 below it, so it does not cover the
    // place being aimed at.
    if (m_preview)
        m_preview->move(m_handle.toViewport(QRectF(point + QPointF(12, 10), QSizeF(1, 1))).topLeft().toPoint());
    // A drop counts up to 40 points left or right of the viewport but not above or below it. Out
    // there the target is cleared, so letting go changes nothing.
    const QRectF visible = QRectF(canvas.scrollOffset(), QSizeF(canvas.viewport()->size()))
                               .adjusted(-BlockHandle::offTextSlack, 0, BlockHandle::offTextSlack, 0);
    const auto boundary = visible.contains(point) ? ResourceDrops::blockDropTarget(view, point) : std::nullopt;
    if (!boundary) {
        show(std::nullopt);
        return;
    }
    // Each full indent of sideways travel asks for one level. With an indent of 20, going 50
    // points right gives 2.5, rounded to 3, so a unit of depth 1 asks for depth 4; closest() then
    // chooses among the targets that exist at this boundary.
    const double steps = std::round((point.x() - m_startX) / view.style().indentPerLevel());
    // Clamped before the conversion to an unsigned type below: depth 1 dragged three levels left
    // is -2 and must become 0, not a huge number.
    const double wanted = std::max(0.0, double(m_unit.depth) + steps);
    show(BlockMoving::closest(BlockMoving::moveTargets(view, m_unit, boundary->boundary, m_paragraphs),
                              std::size_t(wanted), m_kind));
}

void BlockDragSession::show(std::optional<MoveTarget> target)
{
    m_target = std::move(target);
    // Both frames are cleared first, so a missing target or a boundary without a position hides
    // the line and the band instead of leaving them at the last place.
    m_indicatorFrame.reset();
    m_highlightFrame.reset();
    const auto y = m_target ? m_handle.boundaryY(m_target->boundary) : std::nullopt;
    if (y) {
        const TovraTextView &view = m_handle.textView();
        const double p = BlockDecoration::linePadding;
        const double left = m_handle.textLeft();
        const double indent = view.style().indentPerLevel();
        // Depths 0 and 1 both start at the text's edge, and each deeper level adds an indent: at
        // 24 points per level, depth 3 starts 48 further right.
        const double x = p + left + indent * double(std::max<std::size_t>(m_target->depth, 1) - 1);
        // The line ends at the right padding of the text container. Very deep targets could leave
        // no room, so the frame below is never narrower than 20 points.
        const double w = left + m_handle.canvas().textContainerWidth() - p - x;
        m_indicatorFrame = QRectF(x, *y - 1.5, std::max(w, 20.0), 3);
        // The band starts one indent left of the drop line, at the parent's level, and reaches 2
        // points past the caret rectangle above and below: a caret from 100 to 120 gives a band
        // from 98 to 122.
        if (m_target->parent) {
            const QRectF c = m_handle.canvas().caretRect(*m_target->parent);
            if (!c.isNull())
                m_highlightFrame = QRectF(x - indent, c.top() - 2, w + indent, c.height() + 4);
        }
    }
    replace();
}

// Uses the stored frames without working out the target again, so it is cheap enough for every
// scroll step. The picture is raised but not moved, because it belongs to the pointer, which a
// scroll leaves where it is. The raise order puts the line over the band and the picture on top.
void BlockDragSession::replace()
{
    if (m_indicator) {
        m_indicator->setVisible(bool(m_indicatorFrame));
        if (m_indicatorFrame)
            m_indicator->setGeometry(m_handle.toViewport(*m_indicatorFrame).toAlignedRect());
    }
    if (m_highlight) {
        m_highlight->setVisible(bool(m_highlightFrame));
        if (m_highlightFrame)
            m_highlight->setGeometry(m_handle.toViewport(*m_highlightFrame).toAlignedRect());
    }
    if (m_indicator)
        m_indicator->raise();
    if (m_preview)
        m_preview->raise();
}

bool BlockDragSession::finish()
{
    // The views go first, so they are not left over the text while it changes or while the
    // checkmark question is open.
    removeViews();
    if (!m_target)
        return false;
    TovraTextView &view = m_handle.textView();
    if (!BlockMoving::moveLosesCheckmark(view, m_unit, *m_target))
        return BlockMoving::performMove(view, m_unit, *m_target);
    // The answer may come much later. The revision tells whether the text is still the one the
    // unit and target were measured in; with any edit in between, their positions could point at
    // other paragraphs.
    const quint64 edits = view.textStorage().revision();
    const auto p = view.structure().paragraph(m_unit.range.location);
    const QString title = view.string().mid(p.content.location, p.content.length).trimmed();
    QPointer<EditorCanvas> canvas(&m_handle.canvas());
    TovraTextView *moved = &view;
    // released() destroys the session as soon as this function returns, so the callback holds
    // copies of the unit and the target and must not capture `this`.
    view.delegate().confirmCheckmarkLoss(title, [canvas, moved, edits, unit = m_unit, target = *m_target] {
        // The canvas lives no longer than its text view.
        if (!canvas)
            return;
        if (moved->textStorage().revision() != edits) {
            canvas->beep();
            return;
        }
        BlockMoving::performMove(*moved, unit, target);
    });
    // Nothing is reported as moved here, since the move now depends on the answer.
    return false;
}

// ---------------------------------------------------------------------------
// The handle

BlockHandle::BlockHandle(EditorCanvas &canvas) : QObject(canvas.viewport()), m_canvas(canvas)
{
    // This name is the key by which of() finds the handle among the viewport's children. If the
    // two strings differ, lookups fail and every creating call makes another handle.
    setObjectName(QStringLiteral("blockHandleController"));
    m_autoscroll.setInterval(50);
    connect(&m_autoscroll, &QTimer::timeout, this, &BlockHandle::autoscrollStep);
    // A scroll changes no view coordinates, just where they fall in the viewport, so the grip and
    // the drag views are placed again from their stored frames.
    connect(canvas.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_handle && m_frame)
            m_handle->setGeometry(toViewport(*m_frame).toRect());
        if (m_session)
            m_session->replace();
    });
    // The column moves and rewraps without an edit (a wider pane, line numbers): the grip
    // shown goes on standing beside its block.
    connect(&canvas, &EditorCanvas::laidOut, this, &BlockHandle::followLayout);
}

void BlockHandle::followLayout()
{
    // A press or drag keeps the grip where it was taken. isHidden() tells whether the grip itself
    // was hidden, so one in a window that is not on screen is still kept up to date.
    if (!m_handle || m_handle->isHidden() || !m_handle->unit || m_pressUnit || m_session)
        return;
    // The layout may follow an edit, so the unit is looked up again before its frame is. If its
    // paragraph no longer starts there, the grip goes.
    const std::optional<MoveUnit> unit = currentUnit(*m_handle->unit);
    const auto frame = unit ? handleFrame(*unit) : std::nullopt;
    if (!frame) {
        hideHandle();
        return;
    }
    m_handle->unit = unit;
    m_frame = frame;
    m_handle->setGeometry(toViewport(*frame).toRect());
}

// The override cursor belongs to the whole application. If the canvas closes in the middle of a
// drag, it has to be taken back here or the closed hand would stay.
BlockHandle::~BlockHandle()
{
    if (m_cursorPushed)
        QApplication::restoreOverrideCursor();
}

// The flag is separate from the handle's existence because cachedParagraphs() also makes handles,
// on canvases that must not show grips.
void BlockHandle::enable(EditorCanvas &canvas)
{
    of(canvas, true)->m_enabled = true;
}

BlockHandle *BlockHandle::of(EditorCanvas &canvas, bool create)
{
    auto *handle = canvas.viewport()->findChild<BlockHandle *>(QStringLiteral("blockHandleController"),
                                                              Qt::FindDirectChildrenOnly);
    if (!handle && create)
        handle = new BlockHandle(canvas);
    return handle;
}

BlockHandle *BlockHandle::of(const TovraTextView &view, bool create)
{
    auto *canvas = dynamic_cast<EditorCanvas *>(view.host());
    return canvas ? of(*canvas, create) : nullptr;
}

TovraTextView &BlockHandle::textView() const
{
    return m_canvas.textView();
}

// Returns a pointer into the handle's own table. Use it at once and do not store it: the next call
// after an edit fills the same table anew.
const BlockMoving::Table *BlockHandle::cachedParagraphs(const TovraTextView &view)
{
    if (view.textStorage().isEditing())
        return nullptr;
    BlockHandle *handle = of(view, true);
    if (!handle)
        return nullptr;
    const quint64 revision = view.textStorage().revision();
    // The stored revision starts out empty, so the first call always scans. Later calls scan again
    // just when the revision or the length differs.
    if (handle->m_tableRevision != revision || handle->m_tableLength != view.length()) {
        handle->m_table = BlockMoving::scanParagraphs(view);
        handle->m_tableRevision = revision;
        handle->m_tableLength = view.length();
    }
    return &handle->m_table;
}

std::optional<MoveUnit> BlockHandle::menuUnit(const TovraTextView &view)
{
    const BlockHandle *handle = of(view, false);
    return handle ? handle->m_menuUnit : std::nullopt;
}

bool BlockHandle::isShowing() const
{
    return m_handle && m_handle->isVisible() && !m_handle->isSuppressed();
}

// The inverse of the offset added in BlockHandleView::viewPoint(): with the text scrolled down by
// 300, a view y of 405 lands at 105.
QRectF BlockHandle::toViewport(const QRectF &rect) const
{
    return rect.translated(-m_canvas.scrollOffset());
}

double BlockHandle::textLeft() const
{
    return textView().leadingContainerInset().value_or(m_canvas.textContainerX());
}

// ---- Showing ----

void BlockHandle::pointerMoved(TovraTextView &view, QPointF point)
{
    // Looks up without creating, so moving the pointer over a canvas that never enabled grips
    // costs next to nothing.
    BlockHandle *handle = of(view, false);
    if (!handle || !handle->m_enabled)
        return;
    auto *canvas = dynamic_cast<EditorCanvas *>(view.host());
    const bool active = canvas && (canvas->isActiveWindow() || QGuiApplication::applicationState() == Qt::ApplicationActive);
    if (!canvas || !view.isEditable() || view.selection().hasMarkedText() || !active) {
        if (handle)
            handle->hideHandle();
        return;
    }
    const auto frame = canvas->paragraphFrameAt(point.y());
    // Without a paragraph under the pointer, start becomes the text's length. The test below hides
    // the grip for that, for a point under the paragraph's bottom, for an empty last paragraph at
    // the end of the text and for a folded one.
    const qsizetype start = frame ? frame->range.location : view.length();
    if (!frame || point.y() >= frame->bottom || start >= view.length() || view.structure().isFolded(start)) {
        if (handle)
            handle->hideHandle();
        return;
    }
    // The canvas keeps the table, so a move of the pointer copies nothing.
    const BlockMoving::Table *table = cachedParagraphs(view);
    // A null table means the text is in the middle of an edit; the grip is hidden then, not placed
    // from old positions.
    const auto unit = table ? BlockMoving::unitAt(start, *table) : std::nullopt;
    if (!unit) {
        if (handle)
            handle->hideHandle();
        return;
    }
    handle->showBlockHandle(*unit);
}

void BlockHandle::showForCaret(TovraTextView &view)
{
    auto *canvas = dynamic_cast<EditorCanvas *>(view.host());
    BlockHandle *handle = canvas ? of(*canvas, false) : nullptr;
    // Where a condition fails, this leaves the grip as it is, while pointerMoved() hides it. A
    // caret change thus does not remove the grip the pointer has brought up.
    if (!handle || !handle->m_enabled || view.pipeline().editedThisTurn() || !view.isEditable()
        || view.selection().hasMarkedText() || !canvas->isVisible() || !canvas->hasFocus())
        return;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty() || view.structure().isFolded(sel.location))
        return;
    const BlockMoving::Table *table = cachedParagraphs(view);
    const auto unit = table ? BlockMoving::unitAt(sel.location, *table) : std::nullopt;
    // The caret brings up a grip for list items only, which have a depth above 0. Plain paragraphs
    // and headings get theirs from the pointer.
    if (unit && unit->depth > 0)
        handle->showBlockHandle(*unit);
}

void BlockHandle::hide(TovraTextView &view)
{
    if (BlockHandle *handle = of(view, false))
        handle->hideHandle();
}

void BlockHandle::hideHandle()
{
    // A press in progress keeps its grip: the press ends with it.
    if (m_handle && !m_pressUnit)
        m_handle->hide();
}

void BlockHandle::showBlockHandle(const MoveUnit &unit)
{
    const auto frame = handleFrame(unit);
    if (!frame) {
        hideHandle();
        return;
    }
    // The grip widget is made the first time it is needed and then reused for every unit of this
    // canvas.
    if (!m_handle)
        m_handle = new BlockHandleView(*this, m_canvas.viewport());
    m_handle->unit = unit;
    m_frame = frame;
    m_handle->setGeometry(toViewport(*frame).toRect());
    // The last drag left the grip suppressed, so it has to be turned back on or it would be shown
    // without its dots.
    m_handle->setSuppressed(false);
    m_handle->show();
    m_handle->raise();
}

std::optional<QRectF> BlockHandle::handleFrame(const MoveUnit &unit) const
{
    const TovraTextView &view = textView();
    // The caret rectangle at the unit's start anchors the grip; a null one means there is nothing
    // to stand beside.
    const QRectF r = m_canvas.caretRect(unit.range.location);
    if (r.isNull())
        return std::nullopt;
    const double left = textLeft();
    const double p = BlockDecoration::linePadding;
    const auto root = Projection::blockAttribute(view.textStorage().text(), unit.range.location);
    double x;
    // x is the middle of the grip, not its left edge. A list item's grip goes one indent and 2
    // points left of its text, while a depth-0 unit in a list takes the text's edge instead of the
    // caret.
    if (unit.depth > 0)
        x = r.left() - (view.style().indentPerLevel() + 2);
    else if (root->list())
        x = left + p - 14;
    else if (root->isHeading())
        x = r.left() - 30;
    else
        x = r.left() - 14;
    // Without a laid-out line the grip centres on the first 24 points at most: a caret rectangle
    // 60 high puts it 12 below the top, one 18 high puts it 9 below.
    const double y = capitalsMidY(unit.range.location).value_or(r.top() + std::min(r.height(), 24.0) / 2);
    const double side = BlockHandleView::side;
    QRectF frame(x - side / 2, y - side / 2, side, side);
    auto controls = lineControls(unit.range.location);
    // Sorted from right to left because each step aside goes left and may run into the next
    // control. A frame at 100 to 124 meeting a control that starts at 110 moves to 82 to 106; one
    // at 90 to 98 then pushes it on to 62.
    std::sort(controls.begin(), controls.end(), [](const QRectF &a, const QRectF &b) { return a.left() > b.left(); });
    for (const QRectF &control : controls)
        if (control.adjusted(-4, -4, 4, 4).intersects(frame))
            frame.moveLeft(control.left() - 4 - side);
    if (frame.left() < 0)
        frame.moveLeft(0);
    // The grip stays clear of the line numbers.
    if (const auto *gutter = m_canvas.viewport()->findChild<LineNumberGutterView *>(QString(), Qt::FindDirectChildrenOnly);
        gutter && !gutter->isHidden() && gutter->width() > 0) {
        // The gutter's position is in viewport coordinates and the frame is in view coordinates,
        // hence the horizontal scroll offset. This comes last, so it wins over the steps to the
        // left above.
        const double edge = gutter->x() + gutter->width() + m_canvas.scrollOffset().x();
        if (frame.left() < edge)
            frame.moveLeft(edge);
    }
    return frame;
}

// Capitals reach from the baseline up by the cap height, so half of it above the baseline is their
// middle: baseline 16 and cap height 10 give 11 below the paragraph's top. Empty without
// paragraphs, without lines or for a location outside the text.
std::optional<double> BlockHandle::capitalsMidY(qsizetype location) const
{
    TextLayoutEngine &engine = m_canvas.layoutEngine();
    if (engine.paragraphCount() == 0 || location < 0 || location >= textView().length())
        return std::nullopt;
    const int i = engine.paragraphIndex(location);
    ParagraphLayout &layout = engine.layout(i);
    if (layout.lines().empty())
        return std::nullopt;
    const double capHeight = QFontMetricsF(layout.font()).capHeight();
    return m_canvas.geometry().origin.y() + engine.top(i) + layout.lines().front().baseline - capHeight / 2;
}

std::vector<QRectF> BlockHandle::lineControls(qsizetype location) const
{
    TextLayoutEngine &engine = m_canvas.layoutEngine();
    if (engine.paragraphCount() == 0 || location < 0 || location >= textView().length())
        return {};
    const int i = engine.paragraphIndex(location);
    const TextRange range = engine.paragraphRange(i);
    const BlockDecoration decoration(textView().textStorage().text(), range, &engine.layout(i),
                                     m_canvas.textContainerWidth(), m_canvas.indentUnit(), &textView().textStorage());
    // The decoration's rectangles are relative to their paragraph; this origin shifts them into
    // view coordinates.
    const QPointF origin(m_canvas.textContainerX(), EditorCanvas::topInset + engine.top(i));
    std::vector<QRectF> controls;
    if (const auto box = decoration.checkboxRect())
        controls.push_back(box->translated(origin));
    if (const auto chevron = decoration.showsHeadingChevron() ? decoration.headingChevronRect() : std::nullopt)
        controls.push_back(chevron->translated(origin));
    for (const BlockDecoration::Chevron &c : decoration.toggleChevrons())
        controls.push_back(c.rect.translated(origin));
    return controls;
}

// Positions go stale when text is edited. If 5 characters are inserted above a unit at 120, its
// paragraph starts at 125 and, unless another one now begins at 120, the result is empty. If the
// paragraph still starts there, the old unit is kept when it can be built again unchanged, with or
// without its container form; otherwise the unit now found at that place is returned.
std::optional<MoveUnit> BlockHandle::currentUnit(const MoveUnit &unit) const
{
    const auto table = BlockMoving::paragraphs(textView());
    const auto index = BlockMoving::paragraphIndex(unit.range.location, table);
    if (!index || table[*index].full.location != unit.range.location)
        return std::nullopt;
    for (bool container : {false, true})
        if (BlockMoving::moveUnit(*index, table, container) == unit)
            return unit;
    return BlockMoving::unitAt(unit.range.location, table);
}

// ---- The press ----

void BlockHandle::pressed(QPointF point)
{
    TovraTextView &view = textView();
    if (m_pressUnit || !m_handle || !m_handle->unit || !view.isEditable() || view.selection().hasMarkedText())
        return;
    // Taken as the text stands now, because the grip may have been placed before an edit.
    // m_pressUnit also marks the press as running for the other methods.
    m_pressUnit = currentUnit(*m_handle->unit);
    if (!m_pressUnit)
        return;
    m_pressPoint = m_lastPoint = point;
    // Installed for the length of the press; endPress() takes it off again.
    m_canvas.installEventFilter(this);
}

void BlockHandle::dragged(QPointF point)
{
    if (!m_pressUnit)
        return;
    m_lastPoint = point;
    if (!m_session) {
        // Straight-line distance: 3 right and 2 down is 3.6 and still a click, 3 and 3 is 4.2 and
        // starts the drag. Once a session exists this is not tested again, so returning to the
        // start does not turn the drag back into a click.
        if (QLineF(point, m_pressPoint).length() < dragThreshold)
            return;
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        m_cursorPushed = true;
        m_handle->setSuppressed(true);
        // Starts from the press point, not the current one, so the travel that crossed the
        // threshold counts towards the depth.
        m_session = std::make_unique<BlockDragSession>(*this, *m_pressUnit, m_pressPoint);
        m_autoscroll.start();
    }
    m_session->update(point);
}

void BlockHandle::autoscrollStep()
{
    if (!m_session) {
        m_autoscroll.stop();
        return;
    }
    // The pointer's height within the viewport: below 0 is above it, more than its height is under
    // it, and anything between needs no scrolling.
    const double y = m_lastPoint.y() - m_canvas.scrollOffset().y();
    const double height = m_canvas.viewport()->height();
    if (y >= 0 && y <= height)
        return;
    QScrollBar *bar = m_canvas.verticalScrollBar();
    const int before = bar->value();
    // The farther outside, the faster: 25 points above scrolls up by 25 a step, 200 below is held
    // to 60. With a step every 50 ms that is at most 1200 a second.
    bar->setValue(before + int(std::clamp(y < 0 ? y : y - height, -60.0, 60.0)));
    if (bar->value() != before) {
        // The pointer stands still on screen while the text moves under it, so its view position
        // shifts by what the bar really moved. At either end of the bar that is 0 and nothing is
        // updated.
        m_lastPoint.ry() += bar->value() - before;
        m_session->update(m_lastPoint);
    }
}

// Undoes what pressed() and dragged() set up, except for the session, which the callers take or
// drop first. The flag keeps the cursor restore matched to its one override.
void BlockHandle::endPress()
{
    m_autoscroll.stop();
    m_canvas.removeEventFilter(this);
    if (m_cursorPushed) {
        QApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    m_pressUnit.reset();
}

void BlockHandle::released()
{
    if (!m_pressUnit)
        return;
    const MoveUnit unit = *m_pressUnit;
    // The session is taken out and the press ended before anything else runs. While the text moves
    // or the menu opens, followLayout(), autoscrollStep() and the key filter then find no drag in
    // progress.
    auto session = std::move(m_session);
    endPress();
    if (!session) {
        showHandleMenu(unit);
        return;
    }
    if (m_handle)
        m_handle->hide();
    session->finish();
}

// Drops the session without finish(), so the text stays as it was. The mouse button may still be
// down; later moves and the release find no press unit and do nothing.
void BlockHandle::cancelDrag()
{
    if (!m_pressUnit)
        return;
    const bool dragging = bool(m_session);
    m_session.reset();
    endPress();
    if (dragging && m_handle)
        m_handle->hide();
}

bool BlockHandle::eventFilter(QObject *watched, QEvent *event)
{
    // Keys are held back for the whole press, so typing cannot change the text under a drag.
    // Accepting ShortcutOverride keeps Qt from running a shortcut for the key; it is sent as a
    // plain key press, which ends here too.
    if (watched == &m_canvas && m_pressUnit
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // Acts on the key press alone, so one stroke does not cancel twice. Before the threshold
        // is passed Escape is swallowed and the press goes on.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_session)
            cancelDrag();
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- The menu ----

std::vector<BlockHandle::Position> BlockHandle::movePositions(const MoveUnit &unit, const BlockMoving::Table &table) const
{
    const TovraTextView &view = textView();
    MoveUnit first = unit;
    int before = 0;
    // Walks back to the first sibling so the group can be collected in order from there. More than
    // 40 steps already means a list too long for a menu.
    while (const auto previous = BlockMoving::siblingUnit(first, -1, table, view.length())) {
        if (++before > 40)
            return {};
        first = *previous;
    }
    std::vector<MoveUnit> group{first};
    // Collecting stops at 42, which is enough to tell that the group is over the limit of 40
    // tested below.
    while (group.size() < 42)
        if (const auto next = BlockMoving::siblingUnit(group.back(), 1, table, view.length()))
            group.push_back(*next);
        else
            break;
    const auto own = std::find(group.begin(), group.end(), unit);
    if (group.size() < 2 || group.size() > 40 || own == group.end())
        return {};
    std::vector<Position> positions;
    // The unit's own start and the start of its next sibling would both leave it where it is, so
    // they are left out. For B among A, B, C and D the menu offers before A, before D and the end.
    for (auto it = group.begin(); it != group.end(); ++it)
        if (it != own && it != own + 1)
            positions.push_back(Position{QStringLiteral("Before \u201C") + positionLabel(view, it->range.location)
                                             + QStringLiteral("\u201D"),
                                         it->range.location});
    // Offered unless the unit is already the last of its group.
    if (own + 1 != group.end())
        positions.push_back(Position{QStringLiteral("At the End"), group.back().range.end()});
    return positions;
}

void BlockHandle::showHandleMenu(const MoveUnit &unit)
{
    TovraTextView &view = textView();
    const auto u = view.isEditable() ? currentUnit(unit) : std::nullopt;
    if (!u)
        return;
    m_canvas.setFocus(Qt::OtherFocusReason);
    // Puts an empty selection at the unit's start, so commands that work from the caret act on
    // this block. The clamp keeps it within the text, at 0 when that is empty.
    view.selection().setSelectedRange(
        TextRange(std::clamp<qsizetype>(u->range.location, 0, std::max<qsizetype>(view.length() - 1, 0)), 0));
    // Set before the entries are added, so code that asks menuUnit() while they are validated or
    // run gets this unit, not the one at the caret.
    m_menuUnit = u;
    const auto table = BlockMoving::paragraphs(view);
    const bool hasPrevious = bool(BlockMoving::siblingUnit(*u, -1, table, view.length()));
    const bool hasNext = bool(BlockMoving::siblingUnit(*u, 1, table, view.length()));

    auto menu = std::make_unique<QMenu>(handleName);
    menu->setObjectName(QStringLiteral("blockHandleMenu"));
    QPointer<EditorCanvas> canvas(&m_canvas);
    // Each entry checks the canvas when it is chosen, since the canvas may be gone by then and the
    // view with it.
    const auto command = [&view, canvas](EditorCommand c) {
        return [&view, canvas, c] {
            if (canvas)
                EditorRoute::send(view, c, CommandSender::menuItem());
        };
    };
    const auto add = [&](const QString &title, EditorCommand c, bool enabled, const QKeySequence &keys) {
        QAction *action = menu->addAction(title, menu.get(), command(c));
        action->setShortcut(keys);
        // Limits the keys to the menu's own widget. They are shown beside the entry without
        // competing with the canvas's handling of the same keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Both must agree: there is a sibling on that side, and the command is valid for the view
        // at this moment.
        action->setEnabled(enabled && EditorRoute::validate(view, c, CommandSender::menuItem()).enabled);
    };
    add(QStringLiteral("Move Up"), EditorCommand::tovraMoveItemUp, hasPrevious,
        QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Up));
    add(QStringLiteral("Move Down"), EditorCommand::tovraMoveItemDown, hasNext,
        QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Down));
    add(QStringLiteral("Move to Top"), EditorCommand::tovraMoveItemToTop, hasPrevious, {});
    add(QStringLiteral("Move to Bottom"), EditorCommand::tovraMoveItemToBottom, hasNext, {});
    if (const auto positions = movePositions(*u, table); !positions.empty()) {
        QMenu *submenu = menu->addMenu(QStringLiteral("Move to Position"));
        submenu->setObjectName(QStringLiteral("moveToPositionMenu"));
        for (const Position &p : positions) {
            QAction *action = submenu->addAction(asMenuText(p.title), submenu, [&view, canvas, boundary = p.boundary] {
                if (canvas)
                    moveToPosition(view, boundary);
            });
            action->setData(QVariant::fromValue<qlonglong>(p.boundary));
        }
    }
    if (u->depth > 0) {
        menu->addSeparator();
        add(QStringLiteral("Indent"), EditorCommand::indentListItems, true, QKeySequence(Qt::Key_Tab));
        add(QStringLiteral("Outdent"), EditorCommand::outdentListItems, true, QKeySequence(Qt::SHIFT | Qt::Key_Tab));
    }
    // Commands run before the menu is gone, so they still see its unit.
    connect(menu.get(), &QObject::destroyed, this, [this] { m_menuUnit.reset(); });
    m_menu = menu.get();
    // Without a stored frame the menu opens at the unit's caret: the empty rectangle there has its
    // top right corner at the same point. The menu is handed over in the next line; m_menu only
    // watches it and turns null when it is deleted.
    const QRectF frame = m_frame.value_or(QRectF(m_canvas.caretRect(u->range.location).topLeft(), QSizeF()));
    m_canvas.popUpMenu(std::move(menu), frame.topRight());
}

// The boundary is an offset into the text as it stood when the menu was built. The menu's unit
// comes first, then the one at the selection; false when there is neither.
bool BlockHandle::moveToPosition(TovraTextView &view, qsizetype boundary)
{
    const auto table = BlockMoving::paragraphs(view);
    auto unit = menuUnit(view);
    if (!unit)
        unit = BlockMoving::unitAt(view.selection().selectedRange().location, table);
    if (!unit)
        return false;
    return BlockMoving::performMove(view, *unit, BlockMoving::sameLevelTarget(view, *unit, boundary),
                                    QStringLiteral("Move to Position"));
}

// ---- Drag pictures and lines ----

std::optional<QPixmap> BlockHandle::previewImage(const MoveUnit &unit)
{
    const QRectF r = m_canvas.caretRect(unit.range.location);
    if (r.isNull())
        return std::nullopt;
    const double x = std::max(textLeft(), r.left() - textView().style().indentPerLevel());
    // As wide as the viewport but practically endless downwards, because view coordinates grow
    // with the length of the text. The picture is at most 320 wide and at least 18 high before it
    // is cut to the visible part.
    const QRectF bounds(QPointF(0, 0), QSizeF(m_canvas.viewport()->width(), 1e9));
    const QRectF wanted =
        QRectF(x, r.top(), std::min(bounds.right() - x, 320.0), std::max(r.height(), 18.0)).intersected(bounds);
    const QRect shot = toViewport(wanted).toAlignedRect().intersected(m_canvas.viewport()->rect());
    // A first line that is scrolled out of sight leaves nothing to picture.
    if (shot.width() <= 1 || shot.height() <= 1)
        return std::nullopt;
    const bool wasSuppressed = m_handle && m_handle->isSuppressed();
    // The grip is a child of the viewport and would be in the grab, so it paints nothing
    // meanwhile. Its former state is put back, as a drag has already suppressed it.
    if (m_handle)
        m_handle->setSuppressed(true);
    QPixmap image = m_canvas.viewport()->grab(shot);
    if (m_handle)
        m_handle->setSuppressed(wasSuppressed);
    return image;
}

// A boundary inside the text is the top of the paragraph there. One at the very end has no
// paragraph of its own, so it takes the bottom of the last one less 1 point: a last paragraph from
// 200 to 220 gives 219.
std::optional<double> BlockHandle::boundaryY(qsizetype location) const
{
    TextLayoutEngine &engine = m_canvas.layoutEngine();
    if (engine.paragraphCount() == 0)
        return std::nullopt;
    const double origin = m_canvas.geometry().origin.y();
    if (location < textView().length()) {
        const int i = engine.paragraphIndex(location);
        // The result is not used. The layout is asked for before top() is read, and below before
        // top() and height(); keep that order.
        engine.layout(i);
        return origin + engine.top(i);
    }
    const int last = engine.paragraphCount() - 1;
    engine.layout(last);
    return origin + engine.top(last) + engine.height(last) - 1;
}

} // namespace tovra
