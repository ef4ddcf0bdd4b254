// The live editor of one table cell: its own text view (the note's editing rules, its own
// undo history) and an `EditorCanvas` in cell mode, laid over the cell it edits. Tab,
// Shift-Tab and Escape go to the table; every finished edit tells the table, which commits it
// into the note. Main thread only.
#pragma once

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/TableCellText.h"
#include "TovraText/TextRange.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace tovra {

class EditorActions;
class EditorCanvas;
class TableView;
class TovraTextView;

class TableCellView final : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    // Edits the stored cell at (row, index) of the table.
    TableCellView(TableView &table, int row, int index, QWidget *parent);
    ~TableCellView() override;

    int row() const { return m_row; }
    int index() const { return m_index; }
    // The cell as last read from the table or committed.
    const TableCell &shown() const { return m_shown; }
    void setShown(TableCell cell);

    TovraTextView &textView() { return *m_text; }
    const TovraTextView &textView() const { return *m_text; }
    TableView &table() const { return m_table; }
    EditorCanvas &canvas() { return *m_canvas; }
    TextRange selection() const;
    void setSelection(TextRange range);
    // Reads the cell again from the table (a refused commit, undo from outside).
    void reloadText(const TableCell &cell);
    // Formatting and line commands act on the cell; block commands the note answers refuse
    // with a beep, and block insertions leave the cell first so the block lands after the table.
    // The note's own commands (`TableEditing::actsOnNote`) are passed on (false).
    bool takeCommand(EditorCommand command, const CommandSender &sender) override;
    // Whether a command can act in the cell now, with its check mark and title: formatting and
    // clipboard answer from the cell's own text; undo and redo from the note's history (the
    // cell's own while a formula is typed in it); block commands are off; line commands show
    // the cell's line; insertions and the note's own commands answer as the note does.
    CommandState validate(EditorCommand command, const CommandSender &sender = {}) const;
    // The cell's own actions for the menus, run and validated as above.
    EditorActions &actions();
    // Lays the canvas over the cell's rectangle (this widget's own coordinates).
    void placeCanvas();
    // Writes new lines into the cell as one step named `actionName`, which the table commits
    // as one step of the note. The caret keeps its offset in its line, or in line
    // `keepingLine` when given. False when the gate refused.
    bool setLines(const std::vector<Block> &lines, const QString &actionName,
                  std::optional<std::size_t> keepingLine = std::nullopt);

    // Whether a drop of `data` reads as a paste here: plain text, or a copied fragment (a drag
    // from this process under the kept-in-app policy by its kept contents).
    static bool readsDrop(const QMimeData &data);
    // A drop from elsewhere at `index` of the cell's text, read as a paste is; false when it
    // put nothing in.
    bool dropIntoCell(const QMimeData &data, qsizetype index);

private:
    class Hooks;
    // The table's paste chain (formulas, copied cells, tabular text, plain text); false when
    // the clipboard offers nothing readable.
    bool pasteTable();
    // A formula is being typed in this cell itself (not in the formula bar).
    bool typingFormula() const;
    TableView &m_table;
    // While `setLines` writes: the edit is no typing.
    bool m_writingLines = false;
    int m_row;
    int m_index;
    TableCell m_shown;
    std::unique_ptr<Hooks> m_hooks;
    std::unique_ptr<TovraTextView> m_text;
    std::unique_ptr<EditorActions> m_actions;
    EditorCanvas *m_canvas = nullptr; // child
    // The error corner of a formula cell showing an error value, kept over the canvas: the
    // table draws it too, but the edited cell's canvas would cover it.
    QWidget *m_errorCorner = nullptr; // child
    void placeErrorCorner();
};

} // namespace tovra
