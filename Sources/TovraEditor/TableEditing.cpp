#include "TovraEditor/TableEditing.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"

#include <QtWidgets/QApplication>

namespace tovra::TableEditing {

bool commitTable(TovraTextView &view, const TableAttachment &attachment, TableData table, const QString &actionName,
                 const std::function<void(const std::shared_ptr<const BlockAttribute> &)> &accepted)
{
    const auto range = TableAttachment::range(view, &attachment);
    if (!range)
        return false;
    const Projection::Paragraph paragraph = view.structure().paragraph(range->location);
    const BlockAttribute::Pointer block = view.structure().block(paragraph.content.location);
    if (!block || !block->kind().isTable())
        return false;
    const BlockAttribute::Pointer next = std::make_shared<const BlockAttribute>(
        BlockKind::table(std::move(table)), block->anchorID(), block->collapsed(), block->list(), block->textAlign());
    const TextRange target = paragraph.full();
    // Only the table's own block attribute changes: no structure around it is rebuilt.
    const std::vector<TextRange> kept = view.selection().selectedRanges();
    if (!view.shouldChangeText(target, std::nullopt))
        return false;
    // The paragraph stays one table atom: nothing around it needs canonical structure again.
    view.pipeline().takeStructural();
    view.pipeline().takeCanonical();
    view.pipeline().takeResource();
    if (accepted)
        accepted(next);
    view.rewriteAttributes(target, [&](TextStorage &storage) {
        storage.addAttribute(AttributeKey::Block, AttributeValue(next), target);
    });
    view.didChangeText();
    view.undoManager().setActionName(actionName);
    view.selection().setSelectedRanges(kept);
    return true;
}

bool insertTable(TovraTextView &view)
{
    const qsizetype before = view.length();
    ResourceEditing::insertResources(view, {BlockKind::table(TableData::empty(newTableRows, newTableColumns))},
                                     QStringLiteral("Insert Table"));
    if (view.length() == before)
        return false;
    // The new table's character: the last table character before the caret.
    const TextRange caret = view.selection().selectedRange();
    const auto tables = view.structure().tableCharacters(TextRange(0, std::min(caret.location + 1, view.length())));
    if (tables.empty())
        return true;
    const qsizetype location = tables.back().location;
    if (auto *canvas = dynamic_cast<EditorCanvas *>(view.host())) {
        canvas->layoutNow();
        const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Attachment, location);
        if (const TableAttachment *attachment = v ? v->as<TableAttachment>() : nullptr)
            if (TableView *table = attachment->tableView())
                table->focusCell(0, 0);
    }
    return true;
}

TableCellView *editingTableCell(QWidget *canvas)
{
    QWidget *focus = QApplication::focusWidget();
    if (!canvas || !focus || !canvas->isAncestorOf(focus))
        return nullptr;
    for (QWidget *w = focus; w && w != canvas; w = w->parentWidget())
        if (auto *cell = qobject_cast<TableCellView *>(w))
            return cell;
    return nullptr;
}

bool leaveTableCellForInsertion(TovraTextView &view, QWidget *canvas)
{
    TableCellView *cell = editingTableCell(canvas);
    if (!cell)
        return false;
    for (QWidget *w = cell->parentWidget(); w; w = w->parentWidget())
        if (auto *table = qobject_cast<TableView *>(w)) {
            table->leave(true);
            return TableAttachment::range(view, &table->attachment()).has_value();
        }
    return false;
}

bool neverInCells(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraSetBlockType:
    case tovraToggleQuote:
    case tovraToggleCallout:
    case tovraToggleToggleBlock:
    case tovraAddLink:
    case tovraInsertNoteLink: return true;
    default: return false;
    }
}

bool isCellLineCommand(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraToggleBulletList:
    case tovraToggleNumberedList:
    case tovraToggleChecklist:
    case tovraToggleCodeBlock:
    case indentListItems:
    case outdentListItems: return true;
    default: return false;
    }
}

bool formulaEdited(const TableCellView &cell)
{
    const TableFormulaEditor *formulas = cell.table().formulasIfAny();
    return formulas && formulas->session();
}

bool runLineCommand(TableCellView &cell, EditorCommand command, const CommandSender &sender)
{
    TovraTextView &text = cell.textView();
    if (!isCellLineCommand(command) || formulaEdited(cell) || !EditorCommands::validate(text, command, sender).enabled)
        return false;
    const QString before = text.string();
    const auto blocks = text.structure().block(text.selection().selectedRange().location);
    EditorCommands::run(text, command, sender);
    // Indent and outdent where the line can't move change nothing.
    return text.string() != before || text.structure().block(text.selection().selectedRange().location) != blocks;
}

CommandState lineCommandState(const TableCellView &cell, EditorCommand command, const CommandSender &sender,
                              bool noteEditable)
{
    // Enabled whatever the line holds: a command that can't act on it beeps when run.
    CommandState state = EditorCommands::validate(cell.textView(), command, sender);
    state.enabled = noteEditable && cell.textView().isEditable() && !formulaEdited(cell);
    return state;
}

} // namespace tovra::TableEditing
