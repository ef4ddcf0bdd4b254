// What assistive technologies see of a hosted table: a table whose children are its cells in
// reading order, each a cell element named by its text; the cell being edited is the live
// editor's own text. While a formula is typed in one cell, pressing another picks it into the
// formula. Installed by an accessibility factory. Main thread only.
#pragma once

#include <QtWidgets/QAccessibleWidget>

#include <map>

namespace tovra {

class TableView;

class TableAccessibility final : public QAccessibleWidget {
public:
    explicit TableAccessibility(TableView *table);
    ~TableAccessibility() override;
    // Installs the factory once per process.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    TableView *table() const;

private:
    // The cell elements made so far, by placement index; unregistered with the table.
    mutable std::map<int, QAccessible::Id> m_cells;
};

} // namespace tovra
