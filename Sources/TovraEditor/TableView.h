// The hosted view of a table: paints the grid and every visible cell's text (keeping text
// layouts only for the cells it drew last), and moves one live `TableCellView` onto the cell
// being edited. Every change of a cell or of the table's structure goes to the note as one
// block-attribute change (`TableEditing::commitTable`); the attachment shows the new table
// only once the note took it. A grid wider than its bounds scrolls sideways. Main thread only.
#pragma once

// The live editor is held by a QPointer, whose inline use needs the whole class.
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableGrid.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraText/AttributedText.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;

namespace tovra {

struct FormulaCellInput;

class DisplayAttributes;
class ParagraphLayout;
class TableAttachment;
namespace TableCellText {
class PlainStrings;
}
class TableCellView;
class TableFormulaEditor;

class TableView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString typingName = QStringLiteral("Typing");

    TableView(std::shared_ptr<TableAttachment> attachment, QWidget *parent = nullptr);
    ~TableView() override;

    const TableAttachment &attachment() const { return *m_attachment; }
    const TableData &table() const;
    const TableMetrics &metrics() const;

    // ---- Cells ----
    // The live cell editor, while a cell is edited.
    TableCellView *editor() const { return m_editor.data(); }
    // Puts the live editor on a cell with the keyboard focus and the selection given (all of
    // its text when absent); false when the table has no such cell.
    bool focusCell(int row, int index, std::optional<TextRange> selection = std::nullopt);
    // The editor's cell changed: typed text makes one "Typing" step per editing period; a
    // change of formatting or lines alone is a step of its own, named as the cell named it.
    void cellTextChanged(TableCellView &cell, bool typed = true);
    // The editor lost the keyboard focus for good.
    void cellEndedEditing(TableCellView &cell);
    // Rebuilds from the attachment's table (after undo, redo or a structural edit), keeping
    // the edited cell when it still exists.
    void reload();
    // The rectangle of a stored cell in this view's coordinates (scrolled), or none.
    std::optional<QRectF> cellRect(int row, int index) const;
    // The stored cell under a point of this view, as (row, index).
    std::optional<std::pair<int, int>> cellAt(QPointF point) const;

    // ---- Keys ----
    // Tab, Shift-Tab and Escape in the live editor; true when taken.
    bool cellKey(TableCellView &cell, int key, Qt::KeyboardModifiers modifiers);
    // Moves the focus `offset` cells on in reading order; Tab past the last cell adds a row.
    void move(TableCellView &cell, int offset);
    // Gives the keyboard focus back to the note, the caret right after the table (or the
    // table's character selected, so that an insertion lands after the table).
    void leave(bool selectTable = false);

    // ---- The "Table" menu and structure edits ----
    std::unique_ptr<QMenu> cellMenu(int row, int index);
    void insertRow(int at);
    void addColumn(int column);
    void deleteRow(int row);
    void deleteColumn(int column);
    void toggleHeaderRow();
    void deleteTable();
    // Pastes the cells of a copied table with its first cell at (row, index), formulas
    // shifted, as one "Paste" step; false, changing nothing, when the table has merged cells
    // or the result would pass the limits.
    bool pasteCells(const TableData &copied, int row, int index);
    // Moves a row or a grid column one place (`by` -1 or 1), and sorts the rows below a header
    // row by a grid column: one undoable step each; refused (a beep) where the table cannot.
    void moveRow(int row, int by);
    void moveColumn(int column, int by);
    void sortRows(int column, bool ascending);

    // ---- Formulas ----
    // The formula session, its chrome and its commands (created on first use).
    TableFormulaEditor &formulas();
    const TableFormulaEditor *formulasIfAny() const { return m_formulas.get(); }
    // What a screen reader says for a cell: "Formula in B3" while its formula is edited, else
    // the spoken formula; none for a cell without a formula.
    std::optional<QString> accessibilityLabel(int row, int index) const;
    // Lays the table's line in the note out again (the table's height changed).
    void relayoutNote();

    // Fixed conventions for tests; the system's otherwise.
    void setConventionsOverride(std::optional<FormulaConventions> conventions) { m_conventions = conventions; }
    FormulaConventions conventions() const;
    // Commits a new table to the note; false when the note refused it (nothing changed then).
    bool commit(TableData table, const QString &actionName, bool coalescing);

    // Cells whose text layouts are kept (those drawn last), for tests.
    std::size_t cachedCellCount() const { return m_paint.size(); }
    double scrollX() const { return m_scrollX; }
    // Refusals answered with a beep so far.
    int beeps() const { return m_beeps; }

protected:
    // A hover over a cell showing a formula error explains the error, over the live editor too.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Text dropped on a cell goes into that cell, read as a paste there; what no cell reads
    // goes on to the note.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The formula chrome floats over the note beside the table: it moves as the note scrolls.
    void moveEvent(QMoveEvent *event) override;

private:
    // Closes `editor` on the next turn unless the window's focus is back in it, the formula bar's
    // field or a popup.
    void closeEditorIfLeft(QPointer<TableCellView> editor);
    friend class TableFormulaEditor;
    // A cell's text laid out, good while the cell, the width and the appearance stay. A plain
    // cell is known by its text and display value alone; any other by the whole cell.
    struct CellPaint {
        QString plainText;
        const DisplayAttributes *plainDisplay = nullptr;
        std::optional<TableCell> cell;
        AttributedText text;
        std::vector<std::unique_ptr<ParagraphLayout>> layouts;
        double width = 0;
        bool dark = false;
        double height = 0;
        // No line reaches past the width.
        bool withinWidth = true;
    };
    const CellPaint &cellPaint(int row, int index, double width, bool dark);
    void placeEditor();
    // Whether a drop of `data` can go into a cell of this table now.
    bool cellsRead(const QMimeData *data) const;
    void measureVisibleCells(const QRectF &area);
    void scrollToCell(int row, int index);
    void setScrollX(double x);
    void commitFormulaFirst();
    void structureEdit(TableData table, const QString &actionName, std::optional<std::pair<int, int>> focus);
    bool darkAppearance() const;
    void beep();
    // Whether the table still shows what this view last computed for it, so that an edit of
    // one cell needs only the formulas it reaches computed again.
    bool formulasCurrent(const TableData &table, const FormulaConventions &conventions) const;
    void noteFormulasComputed(const TableData &table, const FormulaConventions &conventions);

    std::shared_ptr<TableAttachment> m_attachment;
    QPointer<TableCellView> m_editor;
    std::map<std::pair<int, int>, CellPaint> m_paint;
    std::unique_ptr<TableCellText::PlainStrings> m_strings;
    std::optional<FormulaConventions> m_conventions;
    std::optional<TableData> m_computed;
    FormulaConventions m_computedConventions;
    // The formula input of m_computed, kept so that one cell's edit doesn't read every cell.
    std::vector<std::vector<FormulaCellInput>> m_computedInput;
    // True after the first commit of the current editing period.
    bool m_sessionStarted = false;
    double m_scrollX = 0;
    int m_beeps = 0;
    // The cell under the last right press, for the menu that press opens.
    std::optional<std::pair<int, int>> m_menuCell;
    std::unique_ptr<TableFormulaEditor> m_formulas;
};

} // namespace tovra
