/*
 * Lays out, paints and drives one column of rows over an item model, and describes the rows to
 * assistive technology. Geometry rests on a lazy cache: model and style changes only lower
 * m_measured or clear m_rowHeight, and measure() fills the gap when a place is next asked for.
 * rowTop, rowHeight and rowAtContent work in content coordinates, while visualRect and indexAt
 * convert with the scroll bar's value. Painting, selection, scrolling and key movement all build
 * on these. The mouse and key handlers keep m_anchor in step with the base view's own anchor.
 */
#include "TovraNotes/Views/List/NoteRowsView.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtGui/QAccessible>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace tovra {

namespace {

// What a screen reader sees of the rows: a list whose items are the rows, named by their title
// and described by the model's accessible description.
class RowsAccessible;

// Assistive technology may hold this interface after the row or the view has gone, so both are
// kept in handles that notice it. isValid() then turns false, and text, rect and state check it
// before they touch the view.
class NoteRowAccessible : public QAccessibleInterface {
public:
    NoteRowAccessible(NoteRowsView *view, const QModelIndex &index) : m_view(view), m_index(index) {}

    bool isValid() const override { return m_view && m_index.isValid(); }
    // A row has no QObject, so its interface cannot be looked up through one;
    // RowsAccessible::child registers it by id instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return m_index.data(Qt::DisplayRole).toString();
        case QAccessible::Description: return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, so the mapping goes through the viewport and
        // not the view, whose frame would shift it.
        const QRect local = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.multiSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        state.focused = m_view->isVisible() && m_view->hasFocus() && m_view->currentIndex() == m_index;
        // A hidden view makes its rows invisible wherever they are; in a visible view a row
        // scrolled out of sight is marked offscreen as well.
        if (!m_view->isVisible()) {
            state.invisible = true;
        } else if (!m_view->viewport()->rect().intersects(m_view->visualRect(m_index))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    QModelIndex index() const { return m_index; }

private:
    QPointer<NoteRowsView> m_view;
    QPersistentModelIndex m_index;
};

// Children are the model's rows and child numbers are row numbers, which notifyAccessible relies
// on. Row interfaces are made on demand in child() and live until forget() deletes them by id.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(NoteRowsView *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowsAccessible() override { forget(); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }

    QAccessibleInterface *child(int row) const override
    {
        QAbstractItemModel *model = view()->model();
        if (!model || row < 0 || row >= model->rowCount())
            return nullptr;
        // The key is a persistent index, so an interface stays with its row when rows are inserted
        // or moved above it.
        const QPersistentModelIndex index(model->index(row, 0));
        // Each row keeps one interface while it lives, so that events and queries agree.
        if (const auto known = m_rows.constFind(index); known != m_rows.cend()) {
            if (QAccessibleInterface *row = QAccessible::accessibleInterface(*known))
                return row;
        }
        // Reached for a new row, and also when the stored id no longer leads to an interface; the
        // insert then replaces the old id. Registering hands the object to Qt's accessibility
        // cache, which is why forget() deletes through the id and not the pointer.
        auto *made = new NoteRowAccessible(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The cast gives null for an interface of another kind, and a removed row is no longer
        // valid; both answer -1. Otherwise the number is the row's present one, not the one it was
        // made with.
        const auto *row = dynamic_cast<const NoteRowAccessible *>(child);
        return row && row->isValid() ? row->index().row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates. A point in the spacing between rows has no index,
        // and so no child.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    // Rows gone with a reset are dropped with their interfaces.
    void forget()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    // The cast holds because the constructor takes nothing but a NoteRowsView.
    NoteRowsView *view() const { return static_cast<NoteRowsView *>(widget()); }

    mutable QHash<QPersistentModelIndex, QAccessible::Id> m_rows;
};

// Qt asks this factory about objects of every kind. Null for the others leaves them to the
// remaining factories.
QAccessibleInterface *rowsAccessible(const QString &, QObject *object)
{
    auto *view = qobject_cast<NoteRowsView *>(object);
    return view ? new RowsAccessible(view) : nullptr;
}

// The event carries the view and a child number, which is resolved through RowsAccessible::child,
// so `row` must be the number the row has now. Nothing is built while no assistive technology
// listens.
void notifyAccessible(NoteRowsView *view, QAccessible::Event type, int row)
{
    if (!QAccessible::isActive() || row < 0)
        return;
    QAccessibleEvent event(view, type);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

} // namespace

NoteRowsView::NoteRowsView(QWidget *parent) : QAbstractItemView(parent)
{
    // A static local, so the factory is installed once per process, with the first view made.
    static const bool installed = [] {
        QAccessible::installFactory(rowsAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // verticalOffset() takes the scroll bar's value as pixels, which needs per-pixel scrolling.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(SelectRows);
}

// The list's model outlives its rows view while the list goes, and still follows the library.
NoteRowsView::~NoteRowsView()
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
}

void NoteRowsView::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    remeasureFrom(0);
    if (!model)
        return;
    // Rows moving or going change the places of all after them.
    const auto all = [this] {
        remeasureFrom(0);
        scheduleDelayedItemsLayout();
    };
    connect(model, &QAbstractItemModel::layoutChanged, this, all);
    connect(model, &QAbstractItemModel::rowsMoved, this, all);
    // Measured between the removal's announcement and its end, rows after it would keep old places.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int start) {
        if (parent == rootIndex())
            m_measured = std::min(m_measured, start);
    });
    // A reset invalidates the persistent indexes that key the cached interfaces, so none could be
    // matched to a new row again.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(this))
            static_cast<RowsAccessible *>(iface)->forget();
    });
}

void NoteRowsView::setUniformRowHeights(bool on)
{
    m_uniform = on;
    remeasureFrom(0);
    scheduleDelayedItemsLayout();
}

void NoteRowsView::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    // In per-row mode the spacing is summed into each entry of m_tops, so a new value makes all of
    // them stale.
    remeasureFrom(0);
    scheduleDelayedItemsLayout();
}

int NoteRowsView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Only ever lowers the number of measured rows: with 5 measured, a call for row 8 leaves 5 and a
// call for row 2 leaves 2. The uniform height is dropped whatever the row.
void NoteRowsView::remeasureFrom(int row)
{
    m_rowHeight = -1;
    m_measured = std::clamp(row, 0, m_measured);
}

// Brings the cache up to date for the current mode; the geometry getters call it first, so it must
// be cheap when nothing changed. Per-row mode keeps m_tops[0] to m_tops[m_measured] valid, the
// last being the end of the measured rows. Heights 20 and 30 with spacing 2 give 2, 24, 56.
void NoteRowsView::measure() const
{
    const int count = rowCount();
    if (m_uniform) {
        // Without rows the height stays -1, so the first row to arrive is measured. A hint below 1
        // counts as 1.
        if (m_rowHeight < 0 && count > 0)
            m_rowHeight = std::max(1, sizeHintForRow(0));
        return;
    }
    if (m_measured > count)
        m_measured = count;
    // The size is checked too because a fresh view has 0 measured of 0 rows but an empty vector;
    // going on gives it its one entry.
    if (m_measured == count && int(m_tops.size()) == count + 1)
        return;
    m_tops.resize(std::size_t(count) + 1);
    if (m_measured == 0)
        m_tops[0] = m_spacing;
    // Resumes at the first unmeasured row, whose top is already known as the end of the row
    // before. With 100 rows measured and 50 appended, only rows 100 to 149 are asked for a size
    // hint.
    for (int row = m_measured; row < count; ++row)
        m_tops[std::size_t(row) + 1] = m_tops[std::size_t(row)] + std::max(1, sizeHintForRow(row)) + m_spacing;
    m_measured = count;
}

// In per-row mode the vector is read unchecked, so `row` must be below rowCount(). In uniform
// mode, height 20 and spacing 2 put row 3 at 2 + 3 * 22 = 68.
int NoteRowsView::rowTop(int row) const
{
    measure();
    return m_uniform ? m_spacing + row * (std::max(m_rowHeight, 0) + m_spacing) : m_tops[std::size_t(row)];
}

int NoteRowsView::rowHeight(int row) const
{
    measure();
    // The difference between two tops includes the spacing below the row, which is taken off
    // again.
    return m_uniform ? std::max(m_rowHeight, 0) : m_tops[std::size_t(row) + 1] - m_tops[std::size_t(row)] - m_spacing;
}

int NoteRowsView::contentHeight() const
{
    const int count = rowCount();
    if (count == 0)
        return 0;
    measure();
    return m_uniform ? m_spacing + count * (std::max(m_rowHeight, 0) + m_spacing) : m_tops.back();
}

// A row owns the spacing below it, and the space above the first row counts as row 0. With height
// 20 and spacing 2, y = 23 still gives row 0 and y = 24 gives row 1. The answer is the nearest
// row, not a hit, so callers that need a hit test visualRect as well.
int NoteRowsView::rowAtContent(int y) const
{
    const int count = rowCount();
    if (count == 0)
        return -1;
    measure();
    int row;
    if (m_uniform) {
        const int step = std::max(m_rowHeight, 0) + m_spacing;
        row = step > 0 ? (y - m_spacing) / step : 0;
        if (y < m_spacing)
            row = 0;
    } else {
        // The final entry is the end of the content and not a row's top, so the search leaves it
        // out. With tops 2, 24 and the end at 56, y = 24 finds position 2 and so row 1; y = 1
        // gives -1, which the clamp below turns into row 0.
        row = int(std::upper_bound(m_tops.begin(), m_tops.end() - 1, y) - m_tops.begin()) - 1;
    }
    return std::clamp(row, 0, count - 1);
}

QRect NoteRowsView::visualRect(const QModelIndex &index) const
{
    // An index of another model, another parent or a row past the end gets an empty rectangle,
    // which callers such as scrollTo take as nothing to do.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.row() >= rowCount())
        return {};
    return QRect(m_spacing, rowTop(index.row()) - verticalOffset(), std::max(0, viewport()->width() - 2 * m_spacing),
                 rowHeight(index.row()));
}

QModelIndex NoteRowsView::indexAt(const QPoint &point) const
{
    const int row = rowAtContent(point.y() + verticalOffset());
    if (row < 0)
        return {};
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // rowAtContent clamps to a row even for a point in the spacing or below the last row, so the
    // rectangle has the final say.
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void NoteRowsView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const int height = viewport()->height();
    // visualRect has the scroll offset taken off; adding it back gives the content position the
    // scroll bar works in.
    const int top = rect.top() + verticalOffset();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop: value = top - m_spacing; break;
    case PositionAtBottom: value = top + rect.height() + m_spacing - height; break;
    case PositionAtCenter: value = top + rect.height() / 2 - height / 2; break;
    // A row already in full view leaves the value alone. For one below the view, the smaller value
    // wins: with top 500, height 20, spacing 2 and a viewport of 100 that is min(498, 422) = 422,
    // which lines up its bottom. A row taller than the viewport gets its top lined up instead, so
    // its start is not pushed out of view.
    case EnsureVisible:
        if (rect.top() < 0)
            value = top - m_spacing;
        else if (rect.bottom() >= height)
            value = std::min(top - m_spacing, top + rect.height() + m_spacing - height);
        break;
    }
    verticalScrollBar()->setValue(value);
}

void NoteRowsView::doItemsLayout()
{
    // Measured first because updateGeometries reads m_rowHeight for the single step before
    // contentHeight would fill it in.
    measure();
    QAbstractItemView::doItemsLayout();
}

void NoteRowsView::reset()
{
    // Cleared before the base class resets, so that any place asked for meanwhile comes from the
    // model's new rows.
    remeasureFrom(0);
    QAbstractItemView::reset();
    scheduleDelayedItemsLayout();
}

QModelIndex NoteRowsView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current row, any cursor key starts at the first row.
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    const int page = viewport()->height();
    // Paging keeps the current row at the far edge of the page. With height 20, no spacing and a
    // viewport of 100, row 10 goes up to the row at 200 - 100 + 20 = 120, row 6, and down to the
    // row at 299, row 14. The min and max against row - 1 and row + 1 still move one row when a
    // row is taller than the page. Actions not listed keep the row, and the clamp below stops at
    // the ends without wrapping.
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: row = row - 1; break;
    case MoveDown:
    case MoveNext: row = row + 1; break;
    case MovePageUp: row = std::min(row - 1, rowAtContent(rowTop(row) - page + rowHeight(row))); break;
    case MovePageDown: row = std::max(row + 1, rowAtContent(rowTop(row) + page - 1)); break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    default: break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

int NoteRowsView::horizontalOffset() const
{
    return 0;
}

int NoteRowsView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void NoteRowsView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    // A rectangle dragged upwards or to the left has negative sizes; normalizing puts its top
    // above its bottom.
    const QRect area = rect.normalized();
    QItemSelection selection;
    const int first = rowAtContent(area.top() + verticalOffset());
    const int last = rowAtContent(area.bottom() + verticalOffset());
    if (first >= 0) {
        // Only rows the rectangle meets, not the spacing beside them.
        int from = first, to = last;
        // rowAtContent may name a row the rectangle misses. For a rectangle lying wholly in the
        // spacing, first and last are the same row, `from` steps past `to`, and nothing is
        // selected.
        while (from <= to && !visualRect(model()->index(from, 0, rootIndex())).intersects(area))
            ++from;
        while (to >= from && !visualRect(model()->index(to, 0, rootIndex())).intersects(area))
            --to;
        if (from <= to)
            selection.select(model()->index(from, 0, rootIndex()), model()->index(to, 0, rootIndex()));
    }
    // Applied even when empty, so that a command that clears the old selection still does so over
    // blank space.
    selectionModel()->select(selection, command);
}

QRegion NoteRowsView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // A range is one unbroken run of rows, so the rectangle from its first to its last row
        // covers it, spacing included, without visiting the rows between.
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void NoteRowsView::updateGeometries()
{
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(height);
    // A third of the uniform height, kept within 1 to 40: height 60 steps by 20, height 150 by 40.
    // Rows of differing or unmeasured height step by 20.
    bar->setSingleStep(std::clamp(m_uniform && m_rowHeight > 0 ? m_rowHeight / 3 : 20, 1, 40));
    bar->setRange(0, std::max(0, contentHeight() - height));
    // Fetches more when the last row shows.
    QAbstractItemView::updateGeometries();
}

void NoteRowsView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx);
    // Moves the pixels already drawn, so only the strip uncovered by the scroll needs painting.
    viewport()->scroll(0, dy);
}

QSize NoteRowsView::viewportSizeHint() const
{
    return QSize(200, std::min(contentHeight(), 400));
}

void NoteRowsView::paintEvent(QPaintEvent *event)
{
    const int count = rowCount();
    if (count == 0 || !itemDelegate())
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int first = rowAtContent(dirty.top() + verticalOffset());
    const int last = rowAtContent(dirty.bottom() + verticalOffset());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Each row starts from this copy, so the selected, focused or disabled state of one row does
    // not carry over to the next.
    const QStyleOptionViewItem base = option;
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    for (int row = first; row <= last && row >= 0; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option = base;
        option.rect = visualRect(index);
        // The first row found may touch the dirty area with nothing but the spacing below it.
        if (!option.rect.intersects(dirty))
            continue;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focused && index == current)
            option.state |= QStyle::State_HasFocus;
        if (!(model()->flags(index) & Qt::ItemIsEnabled))
            option.state &= ~QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void NoteRowsView::mousePressEvent(QMouseEvent *event)
{
    // A right press only opens the row's menu, which acts on that row alone when it is outside
    // the selection: the selection, and the note it shows, stay as they are.
    m_rightPress = event->button() == Qt::RightButton;
    if (m_rightPress) {
        event->accept();
        return;
    }
    // Noted before the base view handles the press, since that can change the current row, which
    // serves as the anchor when a range is extended without one. A command without the Current
    // flag starts afresh at the pressed row; a press on blank space then leaves the anchor
    // invalid.
    m_pressed = indexAt(event->position().toPoint());
    if (!(selectionCommand(m_pressed, event) & QItemSelectionModel::Current))
        m_anchor = m_pressed;
    else if (!m_anchor.isValid())
        m_anchor = currentIndex();
    QAbstractItemView::mousePressEvent(event);
}

void NoteRowsView::keyPressEvent(QKeyEvent *event)
{
    // Compared after the base view has handled the key, so a key that does not move the current
    // row leaves the anchor alone.
    const QPersistentModelIndex before = currentIndex();
    QAbstractItemView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    if (now == before || !now.isValid())
        return;
    // A Shift key extends from the anchor (the row it left when there was none); a plain or
    // Ctrl key moves it with the current row.
    if (selectionCommand(now, event) & QItemSelectionModel::Current) {
        if (!m_anchor.isValid())
            m_anchor = before;
    } else {
        m_anchor = now;
    }
}

QItemSelectionModel::SelectionFlags NoteRowsView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // The base view's setCurrentIndex asks here for its command, so while restoreCursor runs it
    // the selection is left untouched.
    if (m_restoring)
        return QItemSelectionModel::NoUpdate;
    return QAbstractItemView::selectionCommand(index, event);
}

void NoteRowsView::restoreCursor(const QModelIndex &anchor, const QModelIndex &current)
{
    if (!selectionModel())
        return;
    // The base view scrolls to a new current row while auto scroll is on, which would lose the
    // scroll position; the old setting comes back at the end.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    // The base view takes a current row set with no selection command as its anchor.
    m_restoring = true;
    if (anchor.isValid())
        setCurrentIndex(anchor);
    m_restoring = false;
    m_anchor = anchor;
    // Goes to the selection model directly and not through the view, so the anchor just set stays
    // when the current row is a different one. Without a valid `current` the anchor becomes the
    // current row.
    selectionModel()->setCurrentIndex(current.isValid() ? current : anchor, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void NoteRowsView::mouseMoveEvent(QMouseEvent *event)
{
    // Nor does moving with it held select rows or drag them.
    if (m_rightPress && event->buttons() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void NoteRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base view never saw this press, so its release is kept from it too.
    if (event->button() == Qt::RightButton && m_rightPress) {
        m_rightPress = false;
        event->accept();
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
}

QPixmap NoteRowsView::dragPreview(const QString &title) const
{
    constexpr int padding = 6;
    constexpr int symbol = 16;
    constexpr int gap = 4;
    const QFontMetrics metrics(font());
    const QSize size(padding + symbol + gap + metrics.horizontalAdvance(title) + padding,
                     padding + std::max(symbol, metrics.height()) + padding);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // logical units. A label of 100 by 28 at ratio 2 is backed by 200 by 56 pixels.
    QPixmap preview(size * ratio);
    preview.setDevicePixelRatio(ratio);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QColor ink = palette().color(QPalette::Text);
    const int middle = size.height() / 2;
    drawListSymbol(&painter, QStringLiteral("doc.text"), QRectF(padding, middle - symbol / 2.0, symbol, symbol), ink);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRect(padding + symbol + gap, 0, size.width() - padding - symbol - gap, size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    return preview;
}

void NoteRowsView::startDrag(Qt::DropActions supportedActions)
{
    // The row under the press counts, which need not be the current one. Being persistent, it
    // follows its row if others are inserted before the drag starts, and turns invalid if the row
    // is removed.
    const QModelIndex index = m_pressed.isValid() ? QModelIndex(m_pressed) : currentIndex();
    if (!index.isValid() || !model())
        return;
    QMimeData *data = model()->mimeData({index});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    const QPixmap preview = dragPreview(dragTitle ? dragTitle(index) : index.data().toString());
    drag->setPixmap(preview);
    // The hot spot is in logical units, so the pixmap's height is divided by its ratio: 56 pixels
    // at ratio 2 give 14, the middle of a label 28 high.
    drag->setHotSpot(QPoint(12, int(preview.height() / preview.devicePixelRatio() / 2)));
    drag->exec(supportedActions, Qt::IgnoreAction);
}

void NoteRowsView::changeEvent(QEvent *event)
{
    // Both changes can alter the delegate's size hints. The heights go before the base view
    // reacts, so any layout it starts measures anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        remeasureFrom(0);
    QAbstractItemView::changeEvent(event);
}

// With 100 rows measured, an insertion at 100 keeps them all and one at 40 keeps the first 40. In
// uniform mode only an insertion at 0 matters, because it replaces the row whose height stands for
// all.
void NoteRowsView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // Rows at the end leave every row before them where it is.
    if (parent == rootIndex() && !m_uniform)
        m_measured = std::min(m_measured, start);
    else if (parent == rootIndex() && start == 0)
        m_rowHeight = -1;
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
}

void NoteRowsView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        m_measured = std::min(m_measured, start);
        if (start == 0)
            m_rowHeight = -1;
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Delayed, so the layout runs from the event loop, when the model has finished removing the
    // rows.
    scheduleDelayedItemsLayout();
}

void NoteRowsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A changed row may change its height, and so the places of all after it; one height
    // for all stays.
    if (!m_uniform && topLeft.isValid() && topLeft.parent() == rootIndex()) {
        m_measured = std::min(m_measured, topLeft.row());
        scheduleDelayedItemsLayout();
    }
    // A page of rows changed in place: the base view unites the rect of every row in it to
    // find what to draw again. With one height for all, the shown rows among them are known
    // at once, and only those are passed on (all of them while assistive technology listens,
    // which is told of the whole range). No row of this view has an editor.
    if (m_uniform && topLeft.isValid() && topLeft.parent() == rootIndex() && bottomRight.parent() == rootIndex()
        && bottomRight.row() > topLeft.row() && !QAccessible::isActive()) {
        // Cuts the range to the rows in view. For a change of rows 0 to 199, each 20 high without
        // spacing, at offset 1000 with a viewport of 100, rows 50 to 55 are passed on. If none of
        // the changed rows is in view, first exceeds last and nothing is.
        const int first = std::max(topLeft.row(), rowAtContent(verticalOffset()));
        const int last = std::min(bottomRight.row(), rowAtContent(verticalOffset() + viewport()->height()));
        if (first <= last)
            QAbstractItemView::dataChanged(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()),
                                           roles);
        return;
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void NoteRowsView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Reported only while the view has focus, since a current row can also change while the user
    // is working elsewhere.
    if (current.isValid() && hasFocus())
        notifyAccessible(this, QAccessible::Focus, current.row());
}

void NoteRowsView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    // indexes() expands each range into single indexes, a cost that grows with the selection and
    // that the check above spares when nobody listens.
    for (const QModelIndex &index : selected.indexes())
        notifyAccessible(this, QAccessible::SelectionAdd, index.row());
    for (const QModelIndex &index : deselected.indexes())
        notifyAccessible(this, QAccessible::SelectionRemove, index.row());
}

} // namespace tovra
