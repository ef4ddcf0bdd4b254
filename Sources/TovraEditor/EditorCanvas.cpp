/*
 * Shows a `TovraTextView` in a scrolling Qt widget and turns paint, key, input-method and mouse
 * events into calls on that view. Edits arrive through `storageEdited` and go to `m_engine`, which
 * lays out paragraphs piece by piece and estimates the height of the rest, while `m_geometry` maps
 * between characters and points. Layout runs for the visible part before a paint, and the
 * remainder follows in short idle steps that hold the screen still. Embedded widgets are placed
 * separately, by a queued `placeHostedViews` or at once while scrolling. Three vertical scales
 * meet here: viewport points, view points that add the scroll offset, and engine heights that
 * start `topInset` below the view's top.
 */
#include "TovraEditor/EditorCanvas.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/EditorAccessibility.h"
#include "TovraEditor/ImageControls.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/SearchHighlights.h"
#include "TovraEditor/SignatureInk.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimController.h"
#include "TovraEditor/VimCursorDrawing.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"
#include "TovraText/Projection.h"

#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QLineF>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

namespace tovra {

namespace {

// The plain pointer shares no ownership, so callers use it at once, before the text can change. It
// is null outside the text, where there is no attachment, and where the attachment is of another
// type.
const HostedObject *hostedObjectAt(const AttributedText &text, qsizetype location)
{
    // A caret may stand at `length()`, behind the last character, so that location is a normal
    // input here and simply has no object.
    if (location < 0 || location >= text.length())
        return nullptr;
    const AttributeValue *v = text.attribute(AttributeKey::Attachment, location);
    return v ? v->as<HostedObject>() : nullptr;
}

// How far a drawn object sits in from the line's start: centred and right-aligned pictures.
double alignedObjectOffset(const AttributedText &text, qsizetype location, double lineWidth, double objectWidth)
{
    const ImageAttributes *image = Projection::blockAttribute(text, location)->kind().imageAttributes();
    // A wrapped picture is positioned by the float layout instead, and one as wide as the line has
    // no spare room. Returning 0 there also keeps the offset from going negative for an object
    // wider than the line.
    if (!image || image->wrap || !image->alignment || lineWidth <= objectWidth)
        return 0;
    if (*image->alignment == ImageAttributes::Alignment::center)
        return std::round((lineWidth - objectWidth) / 2);
    return *image->alignment == ImageAttributes::Alignment::right ? lineWidth - objectWidth : 0;
}

// The sharing form of `hostedObjectAt`: a placement handed to `m_hosted` carries its object along,
// so it needs a share of the ownership rather than a borrowed pointer.
std::shared_ptr<const HostedObject> hostedPointerAt(const AttributedText &text, qsizetype location)
{
    if (location < 0 || location >= text.length())
        return nullptr;
    const AttributeValue *v = text.attribute(AttributeKey::Attachment, location);
    return v ? v->objectPointer<HostedObject>() : nullptr;
}

} // namespace

// The base class has already made the viewport when the members are built, so `m_hosted` can take
// it here. The canvas keeps a reference to the view and calls it again in its destructor, so the
// view must outlive the canvas.
EditorCanvas::EditorCanvas(TovraTextView &view, QWidget *parent)
    : QAbstractScrollArea(parent),
      m_view(view),
      m_engine(view.textStorage()),
      m_geometry(m_engine, view.textStorage()),
      m_hosted(viewport())
{
    setObjectName(QStringLiteral("editorCanvas"));
    EditorAccessibility::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // The paint event fills the whole viewport itself: without this Qt fills it once more first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(20);
    // Gives the engine the row height of an embedded object. It is the same `size(width)` that
    // painting and placement use later, so the object fits the space left for it; for other
    // characters the empty answer leaves the height to the engine.
    m_engine.atomHeight = [this](qsizetype location, double width) -> std::optional<double> {
        if (const HostedObject *object = hostedObjectAt(m_view.textStorage().text(), location))
            return object->size(width).height();
        return std::nullopt;
    };
    m_engine.setDarkAppearance(darkAppearance());
    // Both registrations are undone in the destructor.
    m_view.setHost(this);
    m_view.addObserver(this);
    // With an interval of 0 the step runs when the event loop has handled what is waiting. Being
    // single-shot, it goes on only if a step asks for another, so a finished document costs no
    // wakeups.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(0);
    connect(&m_idleTimer, &QTimer::timeout, this, &EditorCanvas::idleLayoutStep);
    // The flash time covers a full cycle of shown and hidden, so each phase gets half: 1000 ms
    // toggles the caret every 500 ms. A flash time of 0 means no blinking, which `focusInEvent`
    // checks before it starts this timer.
    m_blink.setInterval(QGuiApplication::styleHints()->cursorFlashTime() / 2);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update();
    });
    m_autoscroll.setInterval(30);
    connect(&m_autoscroll, &QTimer::timeout, this, &EditorCanvas::autoscroll);
    m_findIndicatorTimer.setSingleShot(true);
    m_findIndicatorTimer.setInterval(findIndicatorMilliseconds);
    connect(&m_findIndicatorTimer, &QTimer::timeout, this, [this] {
        m_findIndicator.reset();
        viewport()->update();
    });
    // Runs the column's starting values through the normal path, so the geometry's origin, the
    // engine's width, the view's frame and the scroll range agree before the first paint.
    setTextColumn(m_columnX, m_columnWidth);
}

EditorCanvas::~EditorCanvas()
{
    // The view may have been given another host in the meantime; that one must stay.
    if (m_view.host() == this)
        m_view.setHost(nullptr);
    m_view.removeObserver(this);
}

void EditorCanvas::setVim(VimController *vim)
{
    m_vim = vim;
    // The answers to `ImEnabled` and `ImHints` both depend on `m_vim`, so attaching or detaching
    // Vim has to be reported to the input method.
    updateInputMethodState();
    viewport()->update();
}

void EditorCanvas::updateInputMethodState()
{
    // Asks the canvas's own query function and compares with the answers remembered last time, so
    // the input method is told just of what differs. The new answers are stored even without
    // focus, which keeps the next comparison right.
    const bool enabled = inputMethodQuery(Qt::ImEnabled).toBool();
    const int hints = inputMethodQuery(Qt::ImHints).toInt();
    Qt::InputMethodQueries changed;
    if (enabled != m_inputMethodEnabled)
        changed |= Qt::ImEnabled;
    if (hints != m_inputMethodHints)
        changed |= Qt::ImHints;
    m_inputMethodEnabled = enabled;
    m_inputMethodHints = hints;
    // Unfocused, the input method asks afresh when the focus comes.
    if (changed && hasFocus()) {
        QGuiApplication::inputMethod()->update(changed);
        scheduleInputMethodUpdate();
    }
}

bool EditorCanvas::darkAppearance() const
{
    return SignatureInk::isDark(palette());
}

// Text colours and signature ink (inline and floating pictures) follow the palette.
void EditorCanvas::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_engine.setDarkAppearance(darkAppearance());
        viewport()->update();
    }
}

double EditorCanvas::indentUnit() const
{
    return m_view.style().indentPerLevel();
}

QPointF EditorCanvas::scrollOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void EditorCanvas::setTextColumn(double x, double width)
{
    m_columnX = x;
    m_columnWidth = std::max(1.0, width);
    // Text is inset by `linePadding` on both sides of the column: the origin moves right by one
    // padding and the engine's lines are narrower by two. Block decorations use the full
    // `m_columnWidth`, so the two widths must not be mixed up.
    m_geometry.origin = QPointF(x + BlockDecoration::linePadding, topInset);
    m_engine.setWidth(m_columnWidth - 2 * BlockDecoration::linePadding);
    // The document height depends on the line width, so the frame size and the scroll range are
    // worked out after `setWidth`.
    m_view.setFrameSize(QSizeF(viewport()->width(), m_engine.documentHeight() + 2 * topInset));
    updateScrollRange();
    schedulePlacement();
    scheduleInputMethodUpdate();
    viewport()->update();
}

void EditorCanvas::setIdleLayout(bool on)
{
    m_idleLayout = on;
    if (on)
        scheduleIdleLayout();
    else
        m_idleTimer.stop();
}

void EditorCanvas::storageEdited(const TextStorage::EditReport &report)
{
    // The engine has to hear of the edit before anything below reads a layout or a paragraph
    // range, since those would still describe the old text.
    m_engine.noteEdit(report);
    // The indicator's range counts characters of the text before the edit and could now cover
    // other words.
    m_findIndicator.reset();
    // Attribute changes alone are not announced as text. The storage already holds the new
    // characters, so they are read back from the edited range, and the work of copying them is
    // skipped when no assistive technology is active.
    if (QAccessible::isActive() && (report.mask & TextStorage::EditedCharacters)) {
        const QString inserted = m_view.textStorage().text().substring(report.editedRange);
        QAccessibleTextUpdateEvent event(this, int(report.editedRange.location), QString(), inserted);
        QAccessible::updateAccessibility(&event);
    }
    schedulePlacement();
    scheduleIdleLayout();
    scheduleInputMethodUpdate();
    viewport()->update();
}

void EditorCanvas::updateScrollRange()
{
    double height = m_engine.documentHeight();
    // A wrapped picture may reach below the last line of text, so the range covers whichever ends
    // lower.
    if (const FloatLayout *floats = m_view.layoutHelpers().floatLayout)
        height = std::max(height, floats->bottom());
    const int total = int(std::ceil(height + 2 * topInset));
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // A total of 1000 with a page of 400 scrolls from 0 to 600; a total of 300 gives 0 to 0.
    // Narrowing the range can pull the bar's value back, which then runs `scrollContentsBy` from
    // inside this call.
    verticalScrollBar()->setRange(0, std::max(0, total - page));
}

void EditorCanvas::scheduleIdleLayout()
{
    // A step is queued when idle layout is on, some paragraph still has an estimated height, and
    // no step is waiting already.
    if (m_idleLayout && m_engine.laidOutCount() < m_engine.paragraphCount() && !m_idleTimer.isActive())
        m_idleTimer.start();
}

void EditorCanvas::idleLayoutStep()
{
    if (!m_idleLayout)
        return;
    // Paragraphs above the viewport turning from estimates into real heights must not move
    // what is on screen: the scroll point follows the first visible paragraph.
    QScrollBar *bar = verticalScrollBar();
    // Subtracting `topInset` turns the scroll value into the engine's scale; scrolled to the very
    // top that would be negative, so it is held at 0, the first paragraph.
    const int anchor = m_engine.paragraphAt(std::max(0.0, bar->value() - topInset));
    const double anchorTop = m_engine.top(anchor);
    // Five milliseconds at a time leaves the event loop free for typing and painting between
    // steps.
    const bool more = m_engine.layoutChunk(std::chrono::milliseconds(5));
    // The range must grow before the bar moves, or `setValue` would be cut off at the old maximum.
    updateScrollRange();
    // Whole pixels move the scroll bar; the fraction is carried so that no drift adds up.
    const double moved = m_engine.top(anchor) - anchorTop + m_scrollCarry;
    // A move of 2.4 scrolls 2 and carries 0.4; a following 2.3 then makes 2.7, which scrolls 3 and
    // carries -0.3.
    const long step = std::lround(moved);
    m_scrollCarry = 0;
    // At the top of the document nothing lies above the viewport to make up for, so the bar stays
    // at 0 and the carry is dropped.
    if (bar->value() > 0 && step != 0) {
        const int before = bar->value();
        bar->setValue(before + int(step));
        // Measured from what the bar really did, so a move cut off at the end of its range is
        // carried as well.
        m_scrollCarry = moved - double(bar->value() - before);
    } else if (bar->value() > 0) {
        m_scrollCarry = moved;
    }
    // Real heights above the caret may have moved it on the screen.
    scheduleInputMethodUpdate();
    if (more)
        m_idleTimer.start();
}

void EditorCanvas::schedulePlacement()
{
    // Many edits in one turn of the event loop lead to a single placement. The flag is cleared
    // before the placement runs, so a request made during it queues a new one; with `this` as the
    // timer's context, nothing fires after the canvas is gone.
    if (m_placementPending)
        return;
    m_placementPending = true;
    QTimer::singleShot(0, this, [this] {
        m_placementPending = false;
        placeHostedViews();
    });
}

void EditorCanvas::scheduleNearRows()
{
    // Works like `schedulePlacement` with a flag of its own: `placeHostedViews` asks for another
    // turn while `m_hosted` reports work left, and each such turn has a budget of
    // `nearRowsPerTurn`.
    if (m_nearRowsPending)
        return;
    m_nearRowsPending = true;
    QTimer::singleShot(0, this, [this] {
        m_nearRowsPending = false;
        placeHostedViews(HostedViews::nearRowsPerTurn);
    });
}

// Does at once what a paint and the queued placement would do later, for a caller that needs final
// positions now. Layout comes first, because the scroll range and the placements are both computed
// from the heights it settles.
void EditorCanvas::layoutNow()
{
    const QPointF offset = scrollOffset();
    m_engine.ensureLayout(offset.y() - topInset, offset.y() - topInset + viewport()->height());
    updateScrollRange();
    placeHostedViews();
}

void EditorCanvas::placeHostedViews(int nearRows)
{
    std::vector<HostedViews::Placement> placements;
    const AttributedText &text = m_view.textStorage().text();
    const QPointF offset = scrollOffset();
    // The span runs from one screen above the viewport to one below it. With a height of 500,
    // scrolled to 2000, that is 1500 to 3000, less `topInset`. The minimum of 1 keeps the span
    // from being empty while the viewport has no height.
    const double screen = std::max(1, viewport()->height());
    const double from = offset.y() - topInset - screen;
    const double to = offset.y() - topInset + 2 * screen;
    // What the viewport shows, by the canvas's own height: a resize not yet delivered (a
    // canvas not shown yet) leaves the viewport's the old one.
    const QRectF shown(0, 0, std::max(viewport()->width(), width()), std::max(viewport()->height(), height()));
    // Builds a placement in viewport coordinates, so each scroll makes the frames out of date and
    // has to place again. The object starts at the top of the paragraph's first line, which may
    // lie below the paragraph's own top.
    const auto placementOf = [&](int i, std::shared_ptr<const HostedObject> object) {
        const TextRange range = m_engine.paragraphRange(i);
        const QSizeF size = object->size(m_engine.width());
        const ParagraphLayout &layout = m_engine.layout(i);
        const double lineTop = layout.lines().empty() ? 0 : layout.lines().front().frame.top();
        HostedViews::Placement p;
        p.object = std::move(object);
        p.frame = QRectF(m_geometry.origin.x() - offset.x(), topInset + m_engine.top(i) + lineTop - offset.y(),
                         size.width(), size.height());
        p.folded = m_view.textStorage().isHidden(range.location);
        p.onScreen = p.frame.intersects(shown);
        return p;
    };
    if (m_engine.paragraphCount() > 0) {
        // Heights in the span are made real first; otherwise the tops compared in the loop could
        // still be estimates and the wrong rows would be picked. An object is found here when it
        // is the first character of its paragraph.
        m_engine.ensureLayout(from, to);
        for (int i = m_engine.paragraphAt(std::max(0.0, from)); i < m_engine.paragraphCount() && m_engine.top(i) < to;
             ++i)
            if (auto object = hostedPointerAt(text, m_engine.paragraphRange(i).location))
                placements.push_back(placementOf(i, std::move(object)));
    }
    // A widget kept far away for its focus: its character found by a walk over the runs.
    const auto locate = [&](const HostedObject &object) -> std::optional<HostedViews::Placement> {
        // The object is matched by identity, not by equal content, since two attachments may look
        // the same. The empty answer tells `m_hosted` that the object is no longer in the text.
        for (std::size_t r = 0; r < text.runCount() && m_engine.paragraphCount() > 0; ++r) {
            const AttributeValue *v = text.runAttributes(r).value(AttributeKey::Attachment);
            if (v && v->object() == &object)
                if (auto pointer = v->objectPointer<HostedObject>())
                    return placementOf(m_engine.paragraphIndex(text.runStart(r)), std::move(pointer));
        }
        return std::nullopt;
    };
    // A result above 0 means rows remain, so the next batch is queued rather than done in this
    // turn.
    if (m_hosted.place(placements, nearRows, locate) > 0)
        scheduleNearRows();
    emit laidOut();
}

std::vector<QWidget *> EditorCanvas::hostedAccessibilityViews() const
{
    std::vector<QWidget *> views;
    // `isVisibleTo` asks whether a widget would show if the canvas did, so the list is also right
    // while the canvas itself is not on screen.
    for (QWidget *w : m_hosted.widgets())
        if (w->isVisibleTo(const_cast<EditorCanvas *>(this)) && !w->isHidden())
            views.push_back(w);
    // Reading order, top to bottom and then left to right: (10, 40) comes before (200, 40), and
    // both before (0, 60). Widgets at the same point keep their order.
    std::stable_sort(views.begin(), views.end(), [](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(a->window(), QPoint());
        const QPoint pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return views;
}

// ---------------------------------------------------------------------------
// TextViewHost

QRectF EditorCanvas::caretRect(qsizetype location) const
{
    // A location without a caret gives an empty rectangle at 0, 0. Methods here that must tell the
    // two apart, such as the scrolling ones, ask `m_geometry` directly.
    return m_geometry.caretRect(location).value_or(QRectF());
}

// Takes a view point. Each attachment character in the text is tried against the float layout,
// whose frames are relative to the column and the text's top and are shifted to match. Selecting
// with the mouse asks `m_geometry` directly and so passes over the wrapped pictures.
std::optional<qsizetype> EditorCanvas::characterIndex(QPointF point) const
{
    // A wrapped picture takes the clicks on it.
    if (const FloatLayout *floats = m_view.layoutHelpers().floatLayout)
        for (qsizetype at = m_view.textStorage().text().indexOf(QChar(Projection::attachmentCharacter)); at >= 0;
             at = m_view.textStorage().text().indexOf(QChar(Projection::attachmentCharacter), at + 1))
            if (const auto frame = floats->frame(at); frame && frame->translated(m_columnX, topInset).contains(point))
                return at;
    return m_geometry.characterIndex(point);
}

std::optional<QRectF> EditorCanvas::attachmentFrame(qsizetype location) const
{
    // A wrapped picture is drawn away from its own paragraph, so the float layout is asked before
    // the paragraph's position is used.
    if (const FloatLayout *floats = m_view.layoutHelpers().floatLayout)
        if (const auto frame = floats->frame(location))
            return frame->translated(m_columnX, topInset);
    const HostedObject *object = hostedObjectAt(m_view.textStorage().text(), location);
    if (!object || m_engine.paragraphCount() == 0)
        return std::nullopt;
    auto &engine = const_cast<TextLayoutEngine &>(m_engine);
    const int index = engine.paragraphIndex(location);
    ParagraphLayout &layout = engine.layout(index);
    // A paragraph inside a fold has no place on screen, so it has no frame either.
    if (layout.isHidden())
        return std::nullopt;
    const double lineTop = layout.lines().empty() ? 0 : layout.lines().front().frame.top();
    const QSizeF size = object->size(engine.width());
    const double x = alignedObjectOffset(m_view.textStorage().text(), location, engine.width(), size.width());
    // The same alignment offset and first-line top as in the paint, so the frame lies exactly over
    // the drawn picture; the result is in view coordinates, without the scroll offset taken off.
    return QRectF(QPointF(m_geometry.origin.x() + x, m_geometry.origin.y() + engine.top(index) + lineTop), size);
}

std::optional<TextViewHost::ParagraphFrame> EditorCanvas::paragraphFrameAt(double y) const
{
    auto &engine = const_cast<TextLayoutEngine &>(m_engine);
    if (engine.paragraphCount() == 0 || y < m_geometry.origin.y())
        return std::nullopt;
    const int index = engine.paragraphAt(y - m_geometry.origin.y());
    if (index < 0 || index >= engine.paragraphCount())
        return std::nullopt;
    // Called for its effect: it turns an estimate into a real height, so the top and bottom read
    // below belong to the finished layout.
    engine.layout(index);
    const double top = m_geometry.origin.y() + engine.top(index);
    return ParagraphFrame{engine.paragraphRange(index), top, top + engine.height(index)};
}

std::optional<EditorCanvas::DecorationHit> EditorCanvas::decorationAt(QPointF point) const
{
    // Laying out the paragraph under the pointer is a cache fill, not a change.
    auto &engine = const_cast<TextLayoutEngine &>(m_engine);
    if (engine.paragraphCount() == 0)
        return std::nullopt;
    const double y = point.y() - topInset;
    // A point above the text counts for the first paragraph, but the hit keeps its negative
    // height. Such a point can therefore match a part just when the caller's slop reaches that
    // far.
    const int i = engine.paragraphAt(std::max(0.0, y));
    if (i < 0 || i >= engine.paragraphCount())
        return std::nullopt;
    const TextRange range = engine.paragraphRange(i);
    // The hit's point is relative to the column's left edge and the paragraph's top, which is how
    // the decoration gives its rectangles. The decoration holds a pointer to a cached layout that
    // a later paint may drop, so a hit is for use at once and not for keeping.
    return DecorationHit{BlockDecoration(m_view.textStorage().text(), range, &engine.layout(i), m_columnWidth,
                                         indentUnit(), &m_view.textStorage()),
                         QPointF(point.x() - m_columnX, y - engine.top(i)), range.location};
}

std::optional<qsizetype> EditorCanvas::checkboxAt(QPointF point, double slop) const
{
    const auto hit = decorationAt(point);
    const auto box = hit ? hit->decoration.checkboxRect() : std::nullopt;
    // The slop widens the target on each side: a box 16 wide with a slop of 4 takes clicks over
    // 24. The answer is the location where the paragraph starts.
    if (!box || !box->adjusted(-slop, -slop, slop, slop).contains(hit->point))
        return std::nullopt;
    return hit->paragraph;
}

std::optional<TextViewHost::FoldChevron> EditorCanvas::foldChevronAt(QPointF point, double slop) const
{
    const auto hit = decorationAt(point);
    if (!hit)
        return std::nullopt;
    // A toggle's own chevrons are tried before the heading's. They carry an id and their open
    // state; the heading's answer has no id and a fixed `false`, so its state must be looked up
    // elsewhere.
    for (const BlockDecoration::Chevron &c : hit->decoration.toggleChevrons())
        if (c.rect.adjusted(-slop, -slop, slop, slop).contains(hit->point))
            return FoldChevron{hit->paragraph, c.id, c.open};
    // Every heading's chevron takes the click, drawn or not: the pointer that just folded one
    // and hasn't moved sees none, and its next click folds back.
    const auto heading = hit->decoration.headingChevronRect();
    if (heading && heading->adjusted(-slop, -slop, slop, slop).contains(hit->point))
        return FoldChevron{hit->paragraph, std::nullopt, false};
    return std::nullopt;
}

std::optional<qsizetype> EditorCanvas::codeLabelAt(QPointF point) const
{
    const auto hit = decorationAt(point);
    const auto panel = hit ? hit->decoration.codePanel() : std::nullopt;
    // The label's target is the strip 150 wide and 22 high in the panel's top right corner: for a
    // panel ending at 600 it runs from 450 to 600.
    if (!panel || !QRectF(panel->right() - 150, panel->top(), 150, 22).contains(hit->point))
        return std::nullopt;
    return hit->paragraph;
}

void EditorCanvas::popUpMenu(std::unique_ptr<QMenu> menu, QPointF point)
{
    // `popup` returns while the menu is still open, so the smart pointer cannot hold it. Ownership
    // passes to the viewport as parent, and `WA_DeleteOnClose` frees the menu as soon as it
    // closes.
    QMenu *shown = menu.release();
    // The window flag has to be given again here: `setParent` without flags would turn the menu
    // into an ordinary child embedded in the viewport.
    shown->setParent(viewport(), Qt::Popup);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(viewport()->mapToGlobal((point - scrollOffset()).toPoint()));
}

std::optional<TextRange> EditorCanvas::displayLine(qsizetype location) const
{
    const TextRange line = m_geometry.displayLineRange(location);
    // Line moves stop before the terminator the last line owns.
    if (line.length > 0 && m_view.textStorage().text().characterAt(line.end() - 1) == QChar(Projection::terminator))
        return TextRange(line.location, line.length - 1);
    return line;
}

std::optional<qsizetype> EditorCanvas::verticalMove(qsizetype location, int lines, double goalX) const
{
    // A run of line moves keeps its first column. Starting at x 120 and passing a short line that
    // ends at 40, the next move still aims for 120, because it starts where the last one ended. A
    // move from anywhere else takes the new `goalX`, and so does the one after a move that found
    // no target.
    if (!m_goalLocation || *m_goalLocation != location)
        m_goalX = goalX;
    const auto to = m_geometry.displayLineMove(location, lines, m_goalX);
    m_goalLocation = to;
    return to;
}

void EditorCanvas::scrollRangeToVisible(TextRange range)
{
    const auto first = m_geometry.caretRect(range.location);
    if (!first)
        return;
    QRectF target = *first;
    // The end of the range is included when start and end fit into the viewport together; for a
    // longer range showing the start wins.
    if (!range.isEmpty())
        if (const auto last = m_geometry.caretRect(range.end()); last && last->bottom() - first->top() < viewport()->height())
            target |= *last;
    // The bar's range may lag behind the layout, and a stale maximum would stop the scroll short
    // of the target.
    updateScrollRange();
    const double top = scrollOffset().y();
    const double height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    // Scrolls as little as needed and not at all when the target is in view. With a height of 400
    // scrolled to 300, a target ending at 900 lies below 700, so the bar goes to 500 plus
    // `topInset`.
    if (target.top() < top)
        bar->setValue(int(std::floor(target.top() - topInset)));
    else if (target.bottom() > top + height)
        bar->setValue(int(std::ceil(target.bottom() - height + topInset)));
}

void EditorCanvas::scrollLocationToTop(qsizetype location, double margin)
{
    // Everything from the top through the location is laid out first, so the position is final.
    auto rect = m_geometry.caretRect(location);
    if (!rect)
        return;
    m_engine.ensureLayout(-topInset, rect->bottom() + viewport()->height());
    // The first rectangle rested on estimated heights above the location, so it is read again now
    // that they are real.
    rect = m_geometry.caretRect(location);
    if (!rect)
        return;
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    // Near the end of the document the location can't reach the top, and the bar stops at its
    // maximum.
    bar->setValue(std::clamp(int(std::lround(rect->top() - margin)), bar->minimum(), bar->maximum()));
}

void EditorCanvas::invalidateLayout(TextRange range)
{
    // Reported as an attribute edit with a length change of 0: the engine lays the range out again
    // while character positions stay as they are.
    m_engine.noteEdit(TextStorage::EditReport{TextStorage::EditedAttributes, range, 0});
    viewport()->update();
    // A hosted view that grew or shrank moves the text after it: the caret may have moved too.
    scheduleInputMethodUpdate();
}

void EditorCanvas::needsDisplay()
{
    viewport()->update();
    scheduleInputMethodUpdate();
    if (EditorAccessibility::listening())
        tellAccessibilityOfCaret();
}

// Screen readers hear the caret at the selection's active end, and a changed selection, once
// each time they change; a redraw that moved neither (a hover, a fold's chevron) tells nothing.
void EditorCanvas::tellAccessibilityOfCaret()
{
    const TextRange selection = m_view.selection().selectedRange();
    const qsizetype caret = m_view.selection().activeEnd();
    const bool selectionMoved = m_toldSelection != selection;
    if (!selectionMoved && m_toldCaret == caret)
        return;
    // A bare caret moving from 5 to 6 sends a cursor event alone. A selection event goes out when
    // text is selected or was until now, so clearing a selection is heard as well.
    if (selectionMoved && (!selection.isEmpty() || (m_toldSelection && !m_toldSelection->isEmpty()))) {
        QAccessibleTextSelectionEvent event(this, int(selection.location), int(selection.end()));
        event.setCursorPosition(int(caret));
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent event(this, int(caret));
    QAccessible::updateAccessibility(&event);
    m_toldCaret = caret;
    m_toldSelection = selection;
}

void EditorCanvas::beep()
{
    ++m_beeps;
    QApplication::beep();
}

void EditorCanvas::showFindIndicator(TextRange range)
{
    if (range.isEmpty()) {
        m_findIndicator.reset();
        m_findIndicatorTimer.stop();
    } else {
        m_findIndicator = range;
        // Starting a running timer begins its time again, so each new match is shown for the full
        // duration.
        m_findIndicatorTimer.start();
    }
    viewport()->update();
}

void EditorCanvas::setDrawsBackground(bool on)
{
    m_drawsBackground = on;
    // The opaque attribute promises Qt that the paint covers every pixel. With the background off
    // that no longer holds, so it is withdrawn and Qt clears what lies beneath; `paintEvent` skips
    // its own fill by the same flag.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, on);
    viewport()->setAutoFillBackground(on);
    setAutoFillBackground(false);
    viewport()->update();
}

bool EditorCanvas::isInWindow() const
{
    return isVisible() && window() != nullptr;
}

// ---------------------------------------------------------------------------
// Painting

void EditorCanvas::paintEvent(QPaintEvent *)
{
    // Work the view has put off is settled before anything below reads the engine or the
    // selection.
    m_view.flushDeferredLayout();
    QPainter painter(viewport());
    const bool dark = darkAppearance();
    m_engine.setDarkAppearance(dark);
    if (m_drawsBackground)
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (m_engine.paragraphCount() == 0)
        return;
    const QPointF offset = scrollOffset();
    const double top = offset.y() - topInset;
    const double bottom = top + viewport()->height();
    // Counted before and after, since a rise means estimates became real heights and embedded
    // widgets further down may now sit at the wrong place.
    const int laidOutBefore = m_engine.laidOutCount();
    m_engine.ensureLayout(top, bottom);
    updateScrollRange();
    // Paragraphs that were estimates may have moved what lies below them.
    if (m_engine.laidOutCount() != laidOutBefore)
        schedulePlacement();

    const AttributedText &text = m_view.textStorage().text();
    const TextRange selection = m_view.selection().selectedRange();
    QTextCharFormat selected;
    selected.setBackground(palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight)
                               .lighter(dark ? 100 : 160));
    QTextCharFormat match;
    match.setBackground(SearchHighlights::markColor(dark));
    // The find indicator: dark text on yellow in either appearance.
    QTextCharFormat indicator;
    indicator.setBackground(QColor(255, 221, 0));
    indicator.setForeground(QColor(28, 28, 30));
    const auto &matches = m_view.searchHighlights();
    // Caps the cost of a paint when a search finds very many matches, as the list is gone through
    // again for each visible paragraph.
    const std::size_t painted = std::min<std::size_t>(matches.size(), maxPaintedMatches);
    const qsizetype caret = selection.location;
    const bool composing = m_view.selection().hasMarkedText();
    // The Vim cursor is worked out again before every draw, so a relayout (a new width, column
    // or text size) moves its block and overlay with the text.
    if (m_vim)
        m_vim->drawing().update();
    const VimCursorDrawing *vimCursor = m_vim ? &m_vim->drawing() : nullptr;

    const int first = m_engine.paragraphAt(std::max(0.0, top));
    int last = first;
    for (int i = first; i < m_engine.paragraphCount() && m_engine.top(i) < bottom; ++i) {
        last = i;
        const TextRange range = m_engine.paragraphRange(i);
        ParagraphLayout &layout = m_engine.layout(i);
        // A folded paragraph draws nothing but has already been counted in `last`, so the range of
        // layouts kept at the end covers it.
        if (layout.isHidden())
            continue;
        const QPointF origin(m_columnX - offset.x(), topInset + m_engine.top(i) - offset.y());
        BlockDecoration decoration(text, range, &layout, m_columnWidth, indentUnit(), &m_view.textStorage());
        // Drawn before the text, so panels and other block marks lie behind it.
        decoration.draw(painter, origin, dark);
        // The Vim cursor's overlay lies behind the text.
        if (vimCursor && vimCursor->cursorLocation && range.contains(*vimCursor->cursorLocation))
            vimCursor->paintOverlay(painter, offset);
        const QPointF textOrigin = origin + QPointF(BlockDecoration::linePadding, 0);
        // Covers a paragraph of two characters that starts with an object, which is drawn in place
        // of any text. An object with a widget is left out, since the widget placed by
        // `placeHostedViews` shows itself.
        if (const HostedObject *object = hostedObjectAt(text, range.location);
            object && range.length == 2 && !object->hasWidget()) {
            const QSizeF size = object->size(m_engine.width());
            const double lineTop = layout.lines().empty() ? 0 : layout.lines().front().frame.top();
            const double x = alignedObjectOffset(text, range.location, m_engine.width(), size.width());
            const QRectF frame(textOrigin + QPointF(x, lineTop), size);
            object->paint(painter, frame, dark);
            // A picture or file card has no text to mark: the find indicator lies over it.
            if (m_findIndicator && m_findIndicator->contains(range.location)) {
                QColor wash = indicator.background().color();
                wash.setAlphaF(0.45f);
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(indicator.background().color(), 3));
                painter.setBrush(wash);
                painter.drawRoundedRect(frame.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
                painter.restore();
            }
            continue;
        }
        std::vector<ParagraphLayout::Highlight> highlights;
        // Clips a range of the document to this paragraph and makes it relative to the paragraph's
        // start. For a paragraph from 100 to 150, a selection from 140 to 170 becomes offset 40
        // with length 10; ranges elsewhere add nothing.
        const auto add = [&](TextRange r, const QTextCharFormat &format) {
            const TextRange inside = r.intersection(range);
            if (!inside.isEmpty())
                highlights.push_back({TextRange(inside.location - range.location, inside.length), format});
        };
        for (std::size_t m = 0; m < painted; ++m)
            add(matches[m], match);
        add(selection, selected);
        if (m_findIndicator)
            add(*m_findIndicator, indicator);
        if (vimCursor)
            vimCursor->addHighlights(range, highlights);
        // A selected paragraph break shows as the rest of its last line.
        if (!selection.isEmpty() && range.length > 0 && selection.contains(range.end() - 1) && !layout.lines().empty()) {
            const ParagraphLayout::Line &line = layout.lines().back();
            const double from = textOrigin.x() + layout.cursorX(layout.length());
            const double to = origin.x() + m_columnWidth - BlockDecoration::linePadding;
            if (to > from)
                painter.fillRect(QRectF(from, textOrigin.y() + line.baseline - line.ascent, to - from,
                                        line.ascent + line.descent),
                                 selected.background());
        }
        const bool preedit = composing && range.contains(caret);
        // The composed text is not in the storage, so it is put into this cached layout for the
        // drawing and taken out again below. Left in, it would shift every later caret position
        // and hit test in the paragraph.
        if (preedit)
            layout.setPreedit(caret - range.location, m_view.selection().markedText());
        layout.draw(painter, textOrigin, highlights);
        if (preedit) {
            // The composition is underlined like the platform's marked text.
            const double x0 = layout.cursorX(caret - range.location);
            const double x1 = layout.cursorX(caret - range.location + m_view.selection().markedText().size());
            const auto &line = layout.lines()[std::size_t(layout.lineForOffset(caret - range.location))];
            painter.setPen(QPen(palette().color(QPalette::Text), 1));
            const double y = textOrigin.y() + line.baseline + 2;
            painter.drawLine(QPointF(textOrigin.x() + x0, y), QPointF(textOrigin.x() + std::max(x0, x1), y));
            if (hasFocus() && m_caretOn) {
                const double cx = layout.cursorX(caret - range.location + m_view.selection().markedSelectedRange().location);
                painter.fillRect(QRectF(textOrigin.x() + cx, textOrigin.y() + line.baseline - line.ascent, 2,
                                        line.ascent + line.descent),
                                 palette().color(QPalette::Text));
            }
            layout.setPreedit(0, QString());
        }
    }
    // Wrapped pictures sit beside the text, over no paragraph of their own.
    if (const FloatLayout *floats = m_view.layoutHelpers().floatLayout)
        floats->paint(painter, QPointF(m_columnX, topInset) - offset, dark);
    ImageControls::paintOverlays(painter, *this, offset);
    // In Vim mode the caret shows in insert mode only, in the accent colour.
    const bool caretShown = !vimCursor || vimCursor->insertMode;
    // During a composition this caret is left out, because the one inside the composed text was
    // drawn with its paragraph.
    if (caretShown && hasFocus() && m_caretOn && selection.isEmpty() && !composing && m_view.isEditable())
        if (const auto rect = m_geometry.caretRect(caret))
            painter.fillRect(QRectF(rect->x() - offset.x(), rect->y() - offset.y(), 2, rect->height()),
                             vimCursor ? vimCursor->caretColor() : palette().color(QPalette::Text));
    // Layouts are kept for the screens around the viewport only.
    const int span = last - first + 1;
    // Keeps one more screenful of paragraphs on each side: with 10 to 19 visible, 0 to 29 stay.
    // This bounds the memory of a long document while short scrolls still find their layouts
    // ready.
    m_engine.keepOnly(first - span, last + span);
    scheduleIdleLayout();
}

void EditorCanvas::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Resizing does not rewrap the text; the line width changes through `setTextColumn` alone.
    // Here the view's frame, the scroll range and the widgets' places follow the new viewport.
    m_view.setFrameSize(QSizeF(viewport()->width(), m_engine.documentHeight() + 2 * topInset));
    updateScrollRange();
    schedulePlacement();
    scheduleInputMethodUpdate();
}

void EditorCanvas::scrollContentsBy(int dx, int dy)
{
    if (m_vim)
        m_vim->drawing().scrolled(QPoint(dx, dy));
    // Done at once and not through the queue, so embedded widgets move together with the text that
    // is about to be repainted around them.
    placeHostedViews();
    scheduleInputMethodUpdate();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// Keys and input methods

bool EditorCanvas::event(QEvent *event)
{
    // Qt sends this event before it looks for a matching shortcut. Accepting it makes the key
    // arrive as an ordinary key press; left alone, a shortcut of the window may take it.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the editor acts on stay with the editor rather than a window shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (passesToWindow(*key))
            return QAbstractScrollArea::event(event);
        if (m_vim && m_vim->claimsShortcut(*key)) {
            event->accept();
            return true;
        }
        static const QKeySequence::StandardKey owned[] = {
            QKeySequence::Undo,          QKeySequence::Redo,          QKeySequence::SelectAll,
            QKeySequence::Copy,          QKeySequence::Cut,           QKeySequence::Paste,
            QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextWord, QKeySequence::SelectPreviousWord,
            QKeySequence::SelectNextWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        };
        // Shift does not count as a modifier here, so capital letters are still typing. Keys that
        // give text, and Escape, are claimed without Ctrl, Alt or Meta; combinations with those
        // must be in the list above.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        bool take = plain && (!key->text().isEmpty() || key->key() == Qt::Key_Escape);
        for (auto k : owned)
            take = take || key->matches(k);
        // Ctrl+Y is Open Attachment's key, also where it is one of the Redo keys.
        if (key->key() == Qt::Key_Y && !(key->modifiers() & Qt::ShiftModifier) && !key->matches(QKeySequence::Undo))
            take = take && !key->matches(QKeySequence::Redo);
        if (take) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool EditorCanvas::passesToWindow(const QKeyEvent &key)
{
    // A text that can't be edited has no use for Return, nor for Escape with nothing to cancel:
    // they go on to the window (a dialog's default button and its Cancel).
    if (m_view.isEditable() || m_vim || (key.modifiers() & ~Qt::KeypadModifier))
        return false;
    // Escape stays here while there is an offer for pasted to-dos that it can dismiss. `event` and
    // `keyPressEvent` both ask this method, so a key released to the window's shortcuts is not
    // handled by the editor afterwards.
    if (key.key() == Qt::Key_Escape)
        return !m_view.pastedTodos().hasOffer();
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// Returning false makes Qt pass the Tab on to `keyPressEvent`; a true result would end its
// handling with the focus change.
bool EditorCanvas::focusNextPrevChild(bool next)
{
    // Tab and Backtab indent and outdent in the text.
    if (m_view.isEditable())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

std::optional<qsizetype> EditorCanvas::pageMove(qsizetype location, int direction)
{
    // A page scrolls the view by its height and keeps the caret at the same place on screen.
    const auto caret = m_geometry.caretRect(location);
    if (!caret)
        return std::nullopt;
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + direction * viewport()->height());
    // The distance really scrolled, which is less than a page near either end. With 150 left to
    // scroll in a viewport of 600, the caret also moves by 150 and keeps its place on screen.
    const double moved = bar->value() - before;
    // Already at the end of the scroll range, the caret goes to the document's last or first
    // position instead, and an empty text gives 0.
    if (moved == 0)
        return direction > 0 ? std::max<qsizetype>(m_view.length() - 1, 0) : 0;
    return m_geometry.characterIndex(caret->center() + QPointF(0, moved));
}

void EditorCanvas::keyPressEvent(QKeyEvent *event)
{
    if (passesToWindow(*event)) {
        event->ignore();
        return;
    }
    m_findIndicator.reset();
    // Vim scrolls to its own cursor after its keys, which in visual mode may be the selection's
    // start; the editor's own moves (Ctrl+End in normal mode) scroll here.
    const bool editorsKey = !m_vim || m_vim->passesToEditor(*event);
    // Whose key it is was settled before this call, because handling the key can change Vim's
    // mode.
    m_view.keys().keyDown(*event);
    event->accept();
    m_caretOn = true;
    // Restarting the timer keeps the caret visible for a whole phase after each key, so it doesn't
    // blink out while typing.
    if (m_blink.isActive())
        m_blink.start();
    // Without Vim `editorsKey` is true, so `m_vim` is not touched when it is null.
    if (editorsKey || m_vim->engine().mode() == VimMode::Insert)
        scrollRangeToVisible(TextRange(m_view.selection().activeEnd(), 0));
    viewport()->update();
}

void EditorCanvas::inputMethodEvent(QInputMethodEvent *event)
{
    bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // Outside Vim's insert mode, text committed with no composition under way is typed to Vim.
    if (commits && m_vim && m_vim->typeCommittedText(event->commitString()))
        commits = false;
    if (commits) {
        std::optional<TextRange> replacement;
        // The input method counts from the caret: at caret 10, a start of -3 and a length of 3
        // replace characters 7 to 10. With neither given, the empty value leaves the place to the
        // view.
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const qsizetype caret = m_view.selection().selectedRange().location;
            replacement = TextRange(std::max<qsizetype>(0, caret + event->replacementStart()),
                                    event->replacementLength());
        }
        // The preedit leaves the text before the commit goes in: it was never in the storage, and
        // the edit pipeline holds its repairs while a composition is shown.
        const bool composed = m_view.selection().hasMarkedText() || !event->preeditString().isEmpty();
        // Whether this was a composition had to be read before this line, which clears the mark.
        // The answer picks the insertion call below.
        m_view.selection().unmarkText();
        if (composed)
            m_view.insertComposedText(event->commitString(), replacement);
        else
            m_view.insertText(event->commitString(), replacement);
    }
    if (!event->preeditString().isEmpty()) {
        // The method's cursor stands at the end of the composed text unless an attribute places it
        // elsewhere.
        qsizetype cursor = event->preeditString().size();
        for (const QInputMethodEvent::Attribute &a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor)
                cursor = a.start;
        m_view.selection().setMarkedText(event->preeditString(), TextRange(cursor, 0), std::nullopt);
    } else if (m_view.selection().hasMarkedText()) {
        m_view.selection().unmarkText();
    }
    event->accept();
    // Committed text may have gone to Vim as commands and changed its mode, and with it whether
    // input methods are accepted.
    updateInputMethodState();
    scheduleInputMethodUpdate();
    viewport()->update();
}

// While a composition shows, the caret drawn inside it (the input method's own cursor in its
// text), laid out as the paint lays it out.
std::optional<QRectF> EditorCanvas::composingCaretRect() const
{
    if (!m_view.selection().hasMarkedText() || m_engine.paragraphCount() == 0)
        return std::nullopt;
    // Laying out the paragraph fills a cache and is no visible change, which is why a const method
    // may cast here. The composed text is put in for the measurement and removed before returning,
    // so the cached layout is left as it was found.
    auto &engine = const_cast<TextLayoutEngine &>(m_engine);
    const qsizetype caret = m_view.selection().selectedRange().location;
    const int index = engine.paragraphIndex(caret);
    ParagraphLayout &layout = engine.layout(index);
    if (layout.isHidden())
        return std::nullopt;
    const qsizetype offset = caret - engine.paragraphRange(index).location;
    layout.setPreedit(offset, m_view.selection().markedText());
    // The cursor counts within the composed text: a composition at offset 12 with its cursor at 2
    // is measured at 14.
    const qsizetype inside = offset + m_view.selection().markedSelectedRange().location;
    const double x = layout.cursorX(inside);
    const int lineIndex = layout.lineForOffset(inside);
    std::optional<QRectF> rect;
    if (lineIndex >= 0 && std::size_t(lineIndex) < layout.lines().size()) {
        const ParagraphLayout::Line &line = layout.lines()[std::size_t(lineIndex)];
        rect = QRectF(m_geometry.origin.x() + x, m_geometry.origin.y() + engine.top(index) + line.baseline - line.ascent,
                      1, line.ascent + line.descent);
    }
    layout.setPreedit(0, QString());
    return rect;
}

QVariant EditorCanvas::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The caret is the selection's active end, and the text around it that end's paragraph; the
    // anchor is the other end, kept within that paragraph.
    const TextRange selection = m_view.selection().selectedRange();
    const qsizetype active = m_view.selection().activeEnd();
    const qsizetype anchor = active == selection.location ? selection.end() : selection.location;
    const Projection::Paragraph paragraph = m_view.structure().paragraph(active);
    // Input methods expect widget coordinates: the scroll offset comes off and the viewport's
    // position inside the canvas is added.
    const auto shown = [this](const QRectF &rect) {
        return QVariant(rect.translated(-scrollOffset()).translated(viewport()->geometry().topLeft()));
    };
    switch (query) {
    case Qt::ImEnabled: return m_view.isEditable() && (!m_vim || m_vim->takesInputMethod());
    case Qt::ImCursorRectangle: return shown(composingCaretRect().value_or(caretRect(active)));
    case Qt::ImAnchorRectangle: return shown(caretRect(anchor));
    case Qt::ImFont: {
        const AttributeValue *v = m_view.selection().typingAttributes().value(AttributeKey::Display);
        const auto *d = v ? v->as<DisplayAttributes>() : nullptr;
        return d && d->font ? QVariant(*d->font) : QVariant(font());
    }
    // Positions count from the start of the caret's paragraph, matching the surrounding text given
    // below. For a paragraph from 100 to 140 with the caret at 112 and the anchor at 90, the
    // cursor is 12 and the anchor is held at 0.
    case Qt::ImCursorPosition: return int(active - paragraph.content.location);
    case Qt::ImAnchorPosition:
        return int(std::clamp<qsizetype>(anchor - paragraph.content.location, 0, paragraph.content.length));
    case Qt::ImSurroundingText: return m_view.textStorage().text().substring(paragraph.content);
    case Qt::ImAbsolutePosition: return int(active);
    case Qt::ImTextBeforeCursor:
        return m_view.textStorage().text().substring(TextRange(paragraph.content.location, active - paragraph.content.location));
    case Qt::ImTextAfterCursor:
        return m_view.textStorage().text().substring(TextRange(active, std::max<qsizetype>(0, paragraph.content.end() - active)));
    case Qt::ImCurrentSelection: return m_view.textStorage().text().substring(selection);
    case Qt::ImHints: {
        Qt::InputMethodHints hints = Qt::ImhMultiLine;
        // Vim's keys are commands, not words to complete.
        if (m_vim)
            hints |= Qt::ImhNoPredictiveText;
        if (PrivateTyping::isOn())
            hints |= Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
        return int(hints);
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditorCanvas::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_view.becomeFirstResponder();
    m_caretOn = true;
    // Without the timer the caret stays on steadily, for users who turned blinking off and for the
    // offscreen platform, where pictures of the canvas then don't depend on the moment.
    if (QGuiApplication::styleHints()->cursorFlashTime() > 0 && QGuiApplication::platformName() != u"offscreen")
        m_blink.start();
    viewport()->update();
}

void EditorCanvas::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_view.resignFirstResponder();
    // A menu opened from the picture's toolbar, or another window, leaves the picture's controls
    // as they are; focus moved elsewhere in the window takes them away.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        if (ImageControls *controls = ImageControls::of(*this, false); controls && !controls->handle().isResizing())
            controls->hide();
    m_blink.stop();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// Mouse

void EditorCanvas::mousePressEvent(QMouseEvent *event)
{
    m_findIndicator.reset();
    press(event);
}

void EditorCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press, so it has to run the same steps, or the press
    // would be lost.
    press(event);
}

void EditorCanvas::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The composition goes into the text before the point is matched to a character, since the
    // commit moves the characters after it.
    commitComposition();
    const QPointF point = event->position();
    // Qt reports no triple click, so presses are counted here by time and by a distance under 5. A
    // fourth quick click stays at 3.
    const bool again = m_lastPress.isValid() && m_lastPress.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && QLineF(point, m_lastPressPoint).length() < 5;
    m_clicks = again ? std::min(m_clicks + 1, 3) : 1;
    // The window system's double click counts as one even when its first press went to
    // another widget (a cell's editor made by that press).
    if (event->type() == QEvent::MouseButtonDblClick)
        m_clicks = std::max(m_clicks, 2);
    m_lastPress.start();
    m_lastPressPoint = point;
    TovraTextView::MouseEvent down;
    down.point = viewPoint(point);
    down.window = event->scenePosition();
    down.clickCount = m_clicks;
    down.modifiers = event->modifiers();
    down.leftButton = true;
    // Leftovers of a press whose release went elsewhere are cleared, so that this press starts
    // from a known state.
    m_dragging = false;
    m_tracking = false;
    m_selectionDragStart.reset();
    // The editor's parts take the press first, inside the selection too (a checkbox, a chevron,
    // a link, a picture whose drag this press may start).
    if (!m_view.mouse().mouseDown(down)) {
        event->accept();
        viewport()->update();
        return;
    }
    // Set when no part of the editor took the press; a press that was taken returned above, so
    // `endTracking` then does nothing at its release.
    m_tracking = true;
    // A press on the selected text may start dragging it; without a move the release places
    // the caret.
    if (m_clicks == 1 && !(event->modifiers() & Qt::ShiftModifier) && insideSelection(down.point)) {
        m_selectionDragStart = point;
        event->accept();
        return;
    }
    // The platform's step: click, double and triple click select; a drag goes on from here
    // until the release ends the press.
    selectFromPress(down.point, down.clickCount, down.modifiers & Qt::ShiftModifier);
    m_dragging = true;
    event->accept();
    viewport()->update();
}

// A press ends a composition where it stands: the input method commits it, or, when it doesn't
// answer at once, the shown preedit goes in as it is and the method is told to drop its own.
void EditorCanvas::commitComposition()
{
    if (!m_view.selection().hasMarkedText())
        return;
    // The commit may deliver its event during this call, and `inputMethodEvent` then inserts the
    // text and clears the mark. The second check keeps the text from going in twice.
    QGuiApplication::inputMethod()->commit();
    if (!m_view.selection().hasMarkedText())
        return;
    // Copied first, because `unmarkText` gives the marked text up.
    const QString text = m_view.selection().markedText();
    m_view.selection().unmarkText();
    m_view.insertComposedText(text, std::nullopt);
    QGuiApplication::inputMethod()->reset();
    updateInputMethodState();
    scheduleInputMethodUpdate();
}

void EditorCanvas::endTracking(QPointF viewportPoint, QPointF window, Qt::KeyboardModifiers modifiers)
{
    // The flag is cleared as it is read, so a press ends once, whether at the start of a drag or
    // at the release.
    if (!std::exchange(m_tracking, false))
        return;
    TovraTextView::MouseEvent up;
    up.point = viewPoint(viewportPoint);
    up.window = window;
    up.clickCount = m_clicks;
    up.modifiers = modifiers;
    m_view.mouse().mouseTrackingEnded(up);
}

TextRange EditorCanvas::granularRange(qsizetype index) const
{
    if (m_clicks >= 3)
        return m_view.structure().paragraph(index).full();
    if (m_clicks == 2) {
        // In "foo bar", a double click at 1 gives 0 to 3, and one at 4 gives 4 to 7: the start of
        // a word counts as its own boundary, while the end of one looks back to the word before.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_view.string());
        finder.setPosition(index);
        qsizetype start = finder.isAtBoundary() && !(finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            ? index
            : finder.toPreviousBoundary();
        // Looking backwards may have moved the finder, so it is set to the index again. It answers
        // -1 when no boundary is left, and the range then stops at the index.
        finder.setPosition(index);
        qsizetype end = finder.toNextBoundary();
        if (start < 0)
            start = index;
        if (end < 0)
            end = index;
        return TextRange(start, end - start);
    }
    return TextRange(index, 0);
}

void EditorCanvas::selectFromPress(QPointF point, int clicks, bool extend)
{
    const auto index = m_geometry.characterIndex(point);
    if (!index)
        return;
    // Stored because `granularRange` reads it, also during the drag that follows: after a double
    // click the selection grows by words, after a triple click by paragraphs.
    m_clicks = clicks;
    if (extend) {
        // Shift+click grows the selection from its anchor, the end its active end isn't.
        const TextRange current = m_view.selection().selectedRange();
        const qsizetype active = m_view.selection().activeEnd();
        // With 10 to 20 selected and the active end at 20, the anchor is 10, and a Shift+click at
        // 5 selects 5 to 10.
        m_dragAnchor = TextRange(active == current.location ? current.end() : current.location, 0);
        dragTo(point);
        return;
    }
    m_dragAnchor = granularRange(*index);
    // The anchor first: setting the ranges tells assistive technology the active end at once.
    m_view.selection().setAnchor(m_dragAnchor.location);
    m_view.selection().setSelectedRanges({m_dragAnchor}, TovraTextView::Affinity::downstream, true);
    if (m_clicks >= 3)
        m_view.selection().markParagraphSelection();
}

void EditorCanvas::dragTo(QPointF point)
{
    const auto index = m_geometry.characterIndex(point);
    if (!index)
        return;
    const TextRange here = granularRange(*index);
    // The range of the first press stays selected whichever way the mouse goes. With the word 4 to
    // 7 pressed and the pointer on the word 0 to 3, the selection is 0 to 7 and its anchor is 7.
    const qsizetype start = std::min(here.location, m_dragAnchor.location);
    const qsizetype end = std::max(here.end(), m_dragAnchor.end());
    // Dragged back before where it began, the selection's active end is its start. The anchor
    // goes first: setting the ranges tells assistive technology the active end at once.
    m_view.selection().setAnchor(here.location < m_dragAnchor.location ? m_dragAnchor.end() : m_dragAnchor.location);
    m_view.selection().setSelectedRanges({TextRange(start, end - start)}, TovraTextView::Affinity::downstream, true);
    if (m_clicks >= 3)
        m_view.selection().markParagraphSelection();
}

void EditorCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (m_selectionDragStart && (event->buttons() & Qt::LeftButton)) {
        // Short of the platform's drag distance the press may still be a plain click, so nothing
        // is selected and nothing else sees the move.
        if (QLineF(point, *m_selectionDragStart).length() >= QApplication::startDragDistance()) {
            startSelectionDrag();
            // The drag ran the press to its end: its release went to the drag.
            endTracking(point, event->scenePosition(), event->modifiers());
        }
        return;
    }
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        // Remembered for `autoscroll`: a mouse held still outside the viewport sends no more
        // moves, yet the selection has to keep growing.
        m_dragPoint = point;
        dragTo(viewPoint(point));
        const bool outside = point.y() < 0 || point.y() > viewport()->height();
        if (outside && !m_autoscroll.isActive())
            m_autoscroll.start();
        else if (!outside)
            m_autoscroll.stop();
        viewport()->update();
        return;
    }
    // A pressed attachment starts its own drag once the mouse has moved far enough.
    if ((event->buttons() & Qt::LeftButton) && !m_view.mouse().mouseDragged(event->scenePosition()))
        return;
    m_view.mouse().mouseMoved(viewPoint(point));
}

void EditorCanvas::autoscroll()
{
    if (!m_dragging) {
        m_autoscroll.stop();
        return;
    }
    const double y = m_dragPoint.y();
    const double overshoot = y < 0 ? y : y - viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    // The further out the mouse, the faster the scroll, up to 60 a tick: 30 below the viewport
    // moves 30, and 100 above it moves -60.
    bar->setValue(bar->value() + int(std::clamp(overshoot, -60.0, 60.0)));
    // The viewport point is converted anew after the scroll, so the same mouse position now
    // reaches further into the text.
    dragTo(viewPoint(m_dragPoint));
}

void EditorCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_autoscroll.stop();
    // The press on the selected text never became a drag, so it was a click: the selection
    // collapses to a caret where the button came up.
    if (m_selectionDragStart) {
        m_selectionDragStart.reset();
        if (const auto index = m_geometry.characterIndex(viewPoint(event->position()))) {
            m_view.selection().setSelectedRange(TextRange(*index, 0));
            m_view.selection().setAnchor(*index);
        }
    }
    if (m_dragging) {
        m_dragging = false;
        m_view.selection().setSelectedRanges(m_view.selection().selectedRanges());
        // Published at the release, so the clipboard is written once and not at each step of the
        // drag.
        publishPrimarySelection();
    }
    endTracking(event->position(), event->scenePosition(), event->modifiers());
    m_view.mouse().mouseUp();
    viewport()->update();
}

bool EditorCanvas::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = LinkEditing::toolTipAt(m_view, viewPoint(help->pos()));
        // An empty tip hides one still showing from a link the pointer has left. The event counts
        // as handled either way, so the base class adds no tip of its own.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void EditorCanvas::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    m_view.mouse().mouseExited();
}

void EditorCanvas::publishPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A separate selection clipboard exists on some platforms only, such as X11, and the
    // application's own rule can withhold the text as well.
    if (!clipboard->supportsSelection() || !AppPasteboard::mayPublishSelection())
        return;
    auto data = std::make_unique<QMimeData>();
    // The clipboard takes ownership of the data. When the view writes nothing, the object is freed
    // here and the clipboard keeps what it had.
    if (m_view.clipboard().writeSelection(*data))
        clipboard->setMimeData(data.release(), QClipboard::Selection);
}

} // namespace tovra
