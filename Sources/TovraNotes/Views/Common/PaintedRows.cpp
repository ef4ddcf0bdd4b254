#include "TovraNotes/Views/Common/PaintedRows.h"

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAccessibleWidget>
#include <algorithm>
#include <QtWidgets/QTreeView>

namespace tovra {

namespace {

// The source and the interfaces made for it: each row, control and header keeps one interface
// while it lives, so that events and queries agree.
class PaintedRowsHolder : public QObject {
public:
    PaintedRowsHolder(QAbstractItemView *view, PaintedRowsSource source) : QObject(view), source(std::move(source))
    {
        setObjectName(QStringLiteral("paintedRows"));
    }
    ~PaintedRowsHolder() override { forget(); }

    std::vector<QModelIndex> rows(const QAbstractItemView &view) const
    {
        if (source.rows)
            return source.rows();
        std::vector<QModelIndex> all;
        if (const QAbstractItemModel *model = view.model())
            for (int row = 0; row < model->rowCount(view.rootIndex()); ++row)
                all.push_back(model->index(row, 0, view.rootIndex()));
        return all;
    }
    std::vector<PaintedControl> headers() const { return source.headers ? source.headers() : std::vector<PaintedControl>(); }
    std::vector<PaintedControl> controls(const QModelIndex &row) const
    {
        return source.controls && row.isValid() ? source.controls(row) : std::vector<PaintedControl>();
    }

    QAccessibleInterface *kept(QAccessible::Id &id, const std::function<QAccessibleInterface *()> &make)
    {
        if (id)
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(id))
                return known;
        QAccessibleInterface *made = make();
        id = QAccessible::registerAccessibleInterface(made);
        return made;
    }

    void forget()
    {
        const auto drop = [](QAccessible::Id id) {
            if (id && QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        };
        for (const QAccessible::Id id : std::as_const(rowIDs))
            drop(id);
        for (const std::vector<QAccessible::Id> &ids : std::as_const(controlIDs))
            for (const QAccessible::Id id : ids)
                drop(id);
        for (const QAccessible::Id id : headerIDs)
            drop(id);
        rowIDs.clear();
        controlIDs.clear();
        headerIDs.clear();
    }

    PaintedRowsSource source;
    QHash<QPersistentModelIndex, QAccessible::Id> rowIDs;
    QHash<QPersistentModelIndex, std::vector<QAccessible::Id>> controlIDs;
    std::vector<QAccessible::Id> headerIDs;
};

PaintedRowsHolder *holderOf(const QObject *view)
{
    return view ? view->findChild<PaintedRowsHolder *>(QStringLiteral("paintedRows"), Qt::FindDirectChildrenOnly) : nullptr;
}

QRect globalRect(const QAbstractItemView &view, const QRect &local)
{
    return QRect(view.viewport()->mapToGlobal(local.topLeft()), local.size());
}

QRect rowRect(const QAbstractItemView &view, const QModelIndex &row)
{
    QRect rect = view.visualRect(row);
    if (const QAbstractItemModel *model = row.model())
        for (int column = 1; column < model->columnCount(row.parent()); ++column)
            rect |= view.visualRect(row.siblingAtColumn(column));
    return rect;
}

QAccessibleInterface *rowInterface(QAbstractItemView *view, const QModelIndex &row);
QAccessibleInterface *controlInterface(QAbstractItemView *view, const QModelIndex &row, int ordinal);
QAccessibleInterface *headerInterface(QAbstractItemView *view, int ordinal);

// A control a row paints, or a column header (no row).
class ControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ControlAccessible(QAbstractItemView *view, const QModelIndex &row, int ordinal, bool header)
        : m_view(view), m_row(row), m_ordinal(ordinal), m_header(header)
    {
    }

    std::optional<PaintedControl> control() const
    {
        PaintedRowsHolder *holder = holderOf(m_view);
        if (!holder || (!m_header && !m_row.isValid()))
            return std::nullopt;
        std::vector<PaintedControl> all = m_header ? holder->headers() : holder->controls(m_row);
        if (m_ordinal < 0 || std::size_t(m_ordinal) >= all.size())
            return std::nullopt;
        return std::move(all[std::size_t(m_ordinal)]);
    }

    bool isValid() const override { return m_view && control().has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        if (!m_view)
            return nullptr;
        return m_header ? QAccessible::queryAccessibleInterface(m_view.data()) : rowInterface(m_view, m_row);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override
    {
        const auto c = control();
        return c ? (c->checked ? QAccessible::CheckBox : c->role) : QAccessible::NoRole;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QString text(QAccessible::Text t) const override
    {
        const auto c = control();
        return c && t == QAccessible::Name ? c->name : QString();
    }
    QRect rect() const override
    {
        const auto c = control();
        if (!c || !m_view)
            return {};
        if (!c->rect.isEmpty())
            return globalRect(*m_view, c->rect);
        return m_header ? QRect() : globalRect(*m_view, rowRect(*m_view, m_row));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto c = control();
        if (!c)
            return state;
        state.disabled = !c->enabled;
        if (c->checked) {
            state.checkable = true;
            state.checked = *c->checked;
        }
        // A view under a page not shown (the library under the first start's choice) shows none of it.
        if (m_view && !m_view->isVisible()) {
            state.invisible = true;
        } else if (!m_header && m_view && !m_view->viewport()->rect().intersects(rowRect(*m_view, m_row))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const auto c = control();
        if (!c || !c->press || !c->enabled)
            return {};
        return {c->checked ? toggleAction() : pressAction()};
    }
    void doAction(const QString &name) override
    {
        const auto c = control();
        if (c && c->press && c->enabled && (name == pressAction() || name == toggleAction()))
            c->press();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    bool belongsTo(const QModelIndex &row) const { return !m_header && m_row == row; }
    bool header() const { return m_header; }
    int ordinal() const { return m_ordinal; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_row;
    int m_ordinal;
    bool m_header;
};

class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(QAbstractItemView *view, const QModelIndex &row) : m_view(view), m_row(row) {}

    bool isValid() const override { return m_view && m_row.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    int childCount() const override
    {
        PaintedRowsHolder *holder = holderOf(m_view);
        return holder && isValid() ? int(holder->controls(m_row).size()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return controlInterface(m_view, m_row, index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *control = dynamic_cast<const ControlAccessible *>(child);
        return control && control->belongsTo(m_row) && control->isValid() ? control->ordinal() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface *c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessible::Role role() const override
    {
        return qobject_cast<QTreeView *>(m_view.data()) ? QAccessible::TreeItem : QAccessible::ListItem;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString spoken = m_row.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_row.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description: return m_row.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    QRect rect() const override { return isValid() ? globalRect(*m_view, rowRect(*m_view, m_row)) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.focusable = true;
        if (m_row.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.multiSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection
                || m_view->selectionMode() == QAbstractItemView::MultiSelection;
            state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_row);
        }
        state.focused = m_view->isVisible() && m_view->hasFocus() && m_view->currentIndex().siblingAtColumn(0) == m_row;
        if (auto *tree = qobject_cast<QTreeView *>(m_view.data()); tree && m_row.model()->hasChildren(m_row)) {
            state.expandable = true;
            state.expanded = tree->isExpanded(m_row);
            state.collapsed = !state.expanded;
        }
        if (!m_view->isVisible()) {
            state.invisible = true;
        } else if (!m_view->viewport()->rect().intersects(rowRect(*m_view, m_row))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    QModelIndex row() const { return m_row; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_row;
};

class ViewAccessible : public QAccessibleWidget {
public:
    explicit ViewAccessible(QAbstractItemView *view)
        : QAccessibleWidget(view, qobject_cast<QTreeView *>(view) ? QAccessible::Tree : QAccessible::List)
    {
    }

    int childCount() const override
    {
        PaintedRowsHolder *holder = holderOf(view());
        return holder ? int(holder->headers().size() + holder->rows(*view()).size()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        PaintedRowsHolder *holder = holderOf(view());
        if (!holder || index < 0)
            return nullptr;
        const int headers = int(holder->headers().size());
        if (index < headers)
            return headerInterface(view(), index);
        const std::vector<QModelIndex> rows = holder->rows(*view());
        return std::size_t(index - headers) < rows.size() ? rowInterface(view(), rows[std::size_t(index - headers)])
                                                          : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        PaintedRowsHolder *holder = holderOf(view());
        if (!holder)
            return -1;
        if (const auto *header = dynamic_cast<const ControlAccessible *>(child); header && header->header())
            return header->isValid() ? header->ordinal() : -1;
        const auto *row = dynamic_cast<const RowAccessible *>(child);
        if (!row || !row->isValid())
            return -1;
        const std::vector<QModelIndex> rows = holder->rows(*view());
        const auto found = std::find(rows.begin(), rows.end(), row->row());
        return found == rows.end() ? -1 : int(holder->headers().size()) + int(found - rows.begin());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface *c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->isVisible() && view()->hasFocus() && current.isValid() ? rowInterface(view(), current.siblingAtColumn(0)) : nullptr;
    }

private:
    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }
};

QAccessibleInterface *rowInterface(QAbstractItemView *view, const QModelIndex &row)
{
    PaintedRowsHolder *holder = holderOf(view);
    if (!holder || !row.isValid())
        return nullptr;
    return holder->kept(holder->rowIDs[QPersistentModelIndex(row)], [&] { return new RowAccessible(view, row); });
}

QAccessibleInterface *controlInterface(QAbstractItemView *view, const QModelIndex &row, int ordinal)
{
    PaintedRowsHolder *holder = holderOf(view);
    if (!holder || !row.isValid() || ordinal < 0)
        return nullptr;
    std::vector<QAccessible::Id> &ids = holder->controlIDs[QPersistentModelIndex(row)];
    if (ids.size() <= std::size_t(ordinal))
        ids.resize(std::size_t(ordinal) + 1, 0);
    return holder->kept(ids[std::size_t(ordinal)], [&] { return new ControlAccessible(view, row, ordinal, false); });
}

QAccessibleInterface *headerInterface(QAbstractItemView *view, int ordinal)
{
    PaintedRowsHolder *holder = holderOf(view);
    if (!holder || ordinal < 0)
        return nullptr;
    if (holder->headerIDs.size() <= std::size_t(ordinal))
        holder->headerIDs.resize(std::size_t(ordinal) + 1, 0);
    return holder->kept(holder->headerIDs[std::size_t(ordinal)],
                        [&] { return new ControlAccessible(view, QModelIndex(), ordinal, true); });
}

QAccessibleInterface *paintedRowsFactory(const QString &, QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    return view && holderOf(view) ? new ViewAccessible(view) : nullptr;
}

} // namespace

void PaintedRows::attach(QAbstractItemView *view, PaintedRowsSource source)
{
    static const bool installed = [] {
        QAccessible::installFactory(paintedRowsFactory);
        return true;
    }();
    Q_UNUSED(installed);
    auto *holder = new PaintedRowsHolder(view, std::move(source));
    if (QAbstractItemModel *model = view->model()) {
        QObject::connect(model, &QAbstractItemModel::modelReset, holder, [holder] { holder->forget(); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, holder, [holder] { holder->forget(); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, holder, [holder] { holder->forget(); });
    }
    if (QItemSelectionModel *selection = view->selectionModel()) {
        // The view announces its current cell in a table's numbering; this tells the row.
        QObject::connect(selection, &QItemSelectionModel::currentChanged, holder, [view](const QModelIndex &current) {
            if (!QAccessible::isActive() || !current.isValid() || !view->hasFocus())
                return;
            if (QAccessibleInterface *row = rowInterface(view, current.siblingAtColumn(0))) {
                QAccessibleEvent event(row, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        });
    }
}

void PaintedRows::rowsChanged(QAbstractItemView *view)
{
    PaintedRowsHolder *holder = holderOf(view);
    if (!holder)
        return;
    holder->forget();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(view, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace tovra
