// What a screen reader sees of an item view whose rows paint their own controls: the view's
// column headers (when it has them), then one element per shown row, named by the model, whose
// children are the controls the row paints (a check, a link, a badge), each with its own name,
// state and press action. Attach it to the view before anything asks for the view's
// accessibility. Main thread only.
#pragma once

#include <QtCore/QModelIndex>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QAccessible>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;

namespace tovra {

struct PaintedControl {
    QAccessible::Role role = QAccessible::Button;
    QString name;
    // A check box when set: whether it is checked.
    std::optional<bool> checked;
    bool enabled = true;
    // Where it is painted, in the view's viewport; empty: the row's rectangle.
    QRect rect;
    // None for text that only informs.
    std::function<void()> press;
};

struct PaintedRowsSource {
    // The rows shown, top to bottom (a tree's folded children left out); by default every row of
    // the model's root.
    std::function<std::vector<QModelIndex>()> rows;
    // The controls a row paints, in reading order.
    std::function<std::vector<PaintedControl>(const QModelIndex &row)> controls;
    // The column headers shown; none for a list.
    std::function<std::vector<PaintedControl>()> headers;
};

namespace PaintedRows {

// REQUIRES: `view` has no accessibility interface yet. The source lives as long as the view.
void attach(QAbstractItemView *view, PaintedRowsSource source);
// Tells assistive technology that the rows changed (a reset, new rows or new states).
void rowsChanged(QAbstractItemView *view);

} // namespace PaintedRows

} // namespace tovra
