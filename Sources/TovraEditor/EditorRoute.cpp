#include "TovraEditor/EditorRoute.h"

#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TovraTextView.h"

namespace tovra::EditorRoute {

CommandState validate(const TovraTextView &note, EditorCommand command, const CommandSender &sender)
{
    if (const FormulaBarField *field = note.editingFormulaField())
        return field->validate(command, sender);
    if (const TableCellView *cell = note.editingTableCell())
        return cell->validate(command, sender);
    return EditorCommands::validate(note, command, sender);
}

void send(TovraTextView &note, EditorCommand command, const CommandSender &sender)
{
    if (FormulaBarField *field = note.editingFormulaField()) {
        field->takeCommand(command, sender);
        return;
    }
    // The cell answers with its own check; what it passes on (an insertion, after leaving the
    // cell, or a command of the note's) the note answers.
    if (TableCellView *cell = note.editingTableCell(); cell && cell->takeCommand(command, sender))
        return;
    if (!EditorCommands::validate(note, command, sender).enabled) {
        EditorCommands::beep(note);
        return;
    }
    EditorCommands::run(note, command, sender);
}

} // namespace tovra::EditorRoute
