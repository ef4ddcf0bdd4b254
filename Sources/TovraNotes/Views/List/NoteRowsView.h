// The rows of the note list: one column of rows stacked top to bottom, painted by the item
// delegate. While every row has one height a row's place is its number times that height, so
// a page appended at the end costs the same at row 20,000 as at row 100: nothing already
// loaded is laid out again. Rows of differing heights (search results) are measured once each
// and again only from the first row that changed. Main thread only.
#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractItemView>

#include <functional>
#include <vector>

namespace tovra {

class NoteRowsView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit NoteRowsView(QWidget *parent = nullptr);
    ~NoteRowsView() override;

    // On, every row is as tall as the first; off, each row is measured. Either way the rows
    // are measured again, as after a change of the delegate's style.
    void setUniformRowHeights(bool on);
    bool uniformRowHeights() const { return m_uniform; }
    // Space around every row.
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

    // The title a drag of a row shows beside the note symbol; the row's text when unset.
    std::function<QString(const QModelIndex &)> dragTitle;
    // The small label a drag shows: the note symbol and the title, 6 points of space around.
    QPixmap dragPreview(const QString &title) const;

    // The row a Shift key or Shift+click extends the selection from (invalid: the current row
    // at the next one), and setting it again with the current row after a reset of the model,
    // which loses both; the selection and the scroll position are left as they are.
    QModelIndex selectionAnchor() const { return m_anchor; }
    void restoreCursor(const QModelIndex &anchor, const QModelIndex &current);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Carries the targets of the row the press was on (the model's data for that one index).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    int rowCount() const;
    // Rows from `row` on are measured again when next asked for.
    void remeasureFrom(int row);
    void measure() const;
    // In content coordinates (0 is the top of the first row's space).
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    // The row whose space holds content height `y`, clamped to the rows; -1 without rows.
    int rowAtContent(int y) const;

    bool m_uniform = true;
    int m_spacing = 0;
    mutable int m_rowHeight = -1; // uniform height; -1 until measured
    // Per-row mode: the top of each measured row, then the end of the last one.
    mutable std::vector<int> m_tops;
    mutable int m_measured = 0; // rows whose tops are known
    QPersistentModelIndex m_pressed; // the row under the last press, where a drag starts
    bool m_rightPress = false;        // the button held is the right one, which selects nothing
    // The base view's own anchor is out of reach: this one follows it, as the base view sets it.
    QPersistentModelIndex m_anchor;
    bool m_restoring = false; // setting the anchor selects nothing
};

} // namespace tovra
