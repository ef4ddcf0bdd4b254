/*
 * Presents a hosted table to assistive technologies as a table element with one child per
 * placement of the table's grid. Qt asks the factory for an interface when it needs one for a
 * widget; the table element then makes its cell elements on first request, registers them with Qt
 * and keeps their ids by placement index. A cell element stores no content, only a pointer to the
 * table element and an index, and looks its placement up in the view's current metrics on each
 * query. The table element therefore has to outlive its cells, and its destructor deletes them.
 */
#include "TovraEditor/TableAccessibility.h"

#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"

namespace tovra {

namespace {

// One cell of a table as an accessible element: role Cell, its text as value and, but for a
// formula cell's spoken label, as name. While a formula is typed in another cell, its press
// action picks this cell into the formula, as a click on it does.
class TableCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TableCellAccessible(TableAccessibility *table, int placement) : m_table(table), m_placement(placement) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast moves the pointer to the action base before it turns into `void *`; with two
        // base classes, a plain `this` would be the wrong address for the caller.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleInterface::interface_cast(type);
    }
    QStringList actionNames() const override
    {
        // The answer holds only for the moment: it depends on a formula editor existing and on
        // that editor accepting this very cell.
        const auto p = placement();
        const TableView *view = m_table->table();
        const TableFormulaEditor *formulas = view ? view->formulasIfAny() : nullptr;
        if (p && formulas && formulas->picksOnPress(p->row, p->index))
            return {pressAction()};
        return {};
    }
    void doAction(const QString &name) override
    {
        TableView *view = m_table->table();
        if (const auto p = placement(); p && view && view->formulasIfAny() && name == pressAction())
            view->formulas().press(p->row, p->index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    bool isValid() const override { return m_table && m_table->table(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_table->window(); }
    QAccessibleInterface *parent() const override { return m_table; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name && t != QAccessible::Value)
            return {};
        const TableView *view = m_table->table();
        const auto &placements = view->metrics().grid.placements;
        if (m_placement >= int(placements.size()))
            return {};
        // `index` counts the stored cells of a row, not grid columns: after a first cell with
        // colspan 2, the next cell has index 1 but starts at column 2.
        const auto &p = placements[std::size_t(m_placement)];
        if (t == QAccessible::Name)
            if (auto label = view->accessibilityLabel(p.row, p.index))
                return *label;
        return view->table().rows[std::size_t(p.row)][std::size_t(p.index)].plainText();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        TableView *view = m_table->table();
        const auto &placements = view->metrics().grid.placements;
        if (m_placement >= int(placements.size()))
            return {};
        const auto &p = placements[std::size_t(m_placement)];
        // The cell's rectangle is in view coordinates and fractional; position and size are
        // rounded separately, so a left edge of 10.4 and a width of 20.6 give 10 and 21.
        const auto r = view->cellRect(p.row, p.index);
        return r ? QRect(view->mapToGlobal(r->topLeft().toPoint()), r->size().toSize()) : QRect();
    }

private:
    // Looked up anew each time because the table can change under a living element; an index past
    // the last placement gives nothing.
    std::optional<TableGrid::Placement> placement() const
    {
        const TableView *view = m_table->table();
        if (!view)
            return std::nullopt;
        const auto &placements = view->metrics().grid.placements;
        if (m_placement >= int(placements.size()))
            return std::nullopt;
        return placements[std::size_t(m_placement)];
    }

    TableAccessibility *m_table;
    int m_placement;
};

QAccessibleInterface *tableAccessibilityFactory(const QString &, QObject *object)
{
    // Null for other objects lets Qt go on to its other factories.
    if (auto *table = qobject_cast<TableView *>(object))
        return new TableAccessibility(table);
    return nullptr;
}

} // namespace

TableAccessibility::TableAccessibility(TableView *table) : QAccessibleWidget(table, QAccessible::Table) {}

TableAccessibility::~TableAccessibility()
{
    // Qt owns the registered elements and deletes them here by id; left registered, they would
    // point at a table element that is gone.
    for (const auto &[index, id] : m_cells)
        QAccessible::deleteAccessibleInterface(id);
}

void TableAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(tableAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TableView *TableAccessibility::table() const
{
    return qobject_cast<TableView *>(widget());
}

int TableAccessibility::childCount() const
{
    const TableView *view = table();
    return view ? int(view->metrics().grid.placements.size()) : 0;
}

QAccessibleInterface *TableAccessibility::child(int index) const
{
    // Tested against the current grid, not against `m_cells`: when a table goes from 6 placements
    // to 4, index 5 gives null although its element may still be in the map.
    if (index < 0 || index >= childCount())
        return nullptr;
    auto it = m_cells.find(index);
    // An element is made once per index and then reused, so repeated calls give the same interface
    // and `indexOfChild` can compare pointers.
    if (it == m_cells.end()) {
        auto *cell = new TableCellAccessible(const_cast<TableAccessibility *>(this), index);
        it = m_cells.emplace(index, QAccessible::registerAccessibleInterface(cell)).first;
    }
    return QAccessible::accessibleInterface(it->second);
}

int TableAccessibility::indexOfChild(const QAccessibleInterface *child) const
{
    for (const auto &[index, id] : m_cells)
        if (QAccessible::accessibleInterface(id) == child)
            return index;
    return -1;
}

QAccessibleInterface *TableAccessibility::childAt(int x, int y) const
{
    TableView *view = table();
    if (!view)
        return nullptr;
    const auto cell = view->cellAt(view->mapFromGlobal(QPoint(x, y)));
    if (!cell)
        return nullptr;
    const auto &placements = view->metrics().grid.placements;
    // `cellAt` answers with row and stored index while children are numbered by placement, so the
    // position in this list is the child index.
    for (std::size_t i = 0; i < placements.size(); ++i)
        if (placements[i].row == cell->first && placements[i].index == cell->second)
            return child(int(i));
    return nullptr;
}

} // namespace tovra
