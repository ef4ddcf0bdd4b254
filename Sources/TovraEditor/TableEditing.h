// The note's side of tables: writing a table into its paragraph, inserting a new table,
// and the questions and moves while a cell of the note is being edited. Free functions over
// the note's text view. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraText/TextRange.h"

#include <QtCore/QPointF>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tovra {

class BlockAttribute;
class FormulaBarField;
class TableAttachment;
class TableCellView;
class TovraTextView;

namespace TableEditing {

inline constexpr int newTableRows = 3;
inline constexpr int newTableColumns = 3;

// Writes `table` into the block attribute of the attachment's paragraph as one undo step
// named `actionName` (consecutive "Typing" steps of one editing period merge). False, and
// nothing changed, when the attachment is gone, its paragraph is no table or the gate
// refused. `accepted` gets the new block attribute after the gate took the change and
// before the text changes.
bool commitTable(TovraTextView &view, const TableAttachment &attachment, TableData table, const QString &actionName,
                 const std::function<void(const std::shared_ptr<const BlockAttribute> &)> &accepted = {});

// Inserts a 3 x 3 table with a header row after the caret's paragraph as one "Insert Table"
// step; the caret goes into its first cell when the table is hosted. False when refused.
bool insertTable(TovraTextView &view);

// The cell editor that has the keyboard focus inside the widget (a note's canvas), if any.
TableCellView *editingTableCell(QWidget *canvas);
// The formula bar field that has the keyboard focus inside the widget (a note's canvas), if any.
FormulaBarField *editingFormulaField(QWidget *canvas);
// Ends editing a cell so that an insertion goes after its table: the caret stands right after
// the table's character. False when no cell of this note is being edited.
bool leaveTableCellForInsertion(TovraTextView &view, QWidget *canvas);

// The block commands a cell can't hold: refused while a cell is edited.
bool neverInCells(EditorCommand command);
// The commands that insert a block: from a cell they leave it first and land after its table.
bool isInsertion(EditorCommand command);
// The note's own commands, which a cell has no part in (folds, moves, the assistant, attachments
// and captions, heading links, checklist conversion): from a cell they go on to the note.
bool actsOnNote(EditorCommand command);
// The list, checklist, code line and indent commands, which a cell runs on its own lines.
bool isCellLineCommand(EditorCommand command);
// Whether a formula is being edited in the cell's table.
bool formulaEdited(const TableCellView &cell);
// A line command on the cell's current lines; false, changing nothing, where it can't act.
bool runLineCommand(TableCellView &cell, EditorCommand command, const CommandSender &sender = {});
// Return in a cell's list or code line by the cell's own rules: a break inside a code line,
// the end of an empty item ("Outdent"), else a new line in the list position the line
// gives. False when Return isn't for it (a plain line, a formula being edited).
bool returnInRichLine(TableCellView &cell);
// A click at `point` (the cell view's text coordinates) on a checklist item's checkbox checks
// or unchecks it as one "Checklist" step; false when it was on no checkbox of an item.
bool clickCheckbox(TableCellView &cell, QPointF point);
// A line command's menu state for the cell's current line: enabled when the note is
// editable and no formula is being edited in the table, whatever the line holds.
CommandState lineCommandState(const TableCellView &cell, EditorCommand command, const CommandSender &sender,
                              bool noteEditable);

} // namespace TableEditing

} // namespace tovra
