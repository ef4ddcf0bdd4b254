#include "TovraEditor/TableEditing.h"

#include "TovraEditor/CellEditing.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/TextUndo.h"
#include "TovraEditor/TextViewHost.h"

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

FormulaBarField *editingFormulaField(QWidget *canvas)
{
    auto *field = qobject_cast<FormulaBarField *>(QApplication::focusWidget());
    return field && canvas && canvas->isAncestorOf(field) ? field : nullptr;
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

bool isInsertion(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraInsertTable:
    case tovraInsertDivider:
    case tovraInsertEvent:
    case tovraInsertProcessDiagram:
    case tovraAttachFile:
    case tovraInsertSignature:
    case tovraInsertTableOfContents:
    case tovraInsertTask: return true;
    default: return false;
    }
}

bool actsOnNote(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraToggleFold:
    case tovraCollapseAllSections:
    case tovraExpandAll:
    case tovraMoveItemUp:
    case tovraMoveItemDown:
    case tovraMoveItemToTop:
    case tovraMoveItemToBottom:
    case tovraAssistant:
    case tovraConvertChecklistToTasks:
    case tovraCopyLinkToHeading:
    case tovraSetCodeLanguage:
    case tovraQuickLook:
    case tovraSaveResourceAs:
    case tovraSetImageWidth:
    case tovraSetImageAlignment:
    case tovraImagePositionLeft:
    case tovraImagePositionCenter:
    case tovraImagePositionRight:
    case tovraImageWrapLeft:
    case tovraImageWrapRight:
    case tovraToggleResourceDisplay:
    case tovraDeleteResource:
    case tovraRetryResource:
    case tovraCopyResourceText:
    case tovraToggleCaption:
    case tovraAddCaption:
    case tovraRemoveCaption:
    case tovraSignPDF: return true;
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

namespace {

// The line index of a position in a cell's text: the "\n"s before it.
std::size_t lineOf(const QString &text, qsizetype position)
{
    return std::size_t(QStringView(text).left(std::clamp<qsizetype>(position, 0, text.size())).count(u'\n'));
}

CellEditing::LineRange selectedLines(const TableCellView &cell)
{
    const QString &text = cell.textView().string();
    const TextRange sel = cell.selection();
    const std::size_t first = lineOf(text, sel.location);
    return {first, std::max(first, lineOf(text, sel.end())) + 1};
}

// The stored lines of the edited cell; none when the cell is no longer in the table.
std::optional<std::vector<Block>> storedLines(const TableCellView &cell)
{
    const TableData &table = cell.table().table();
    if (cell.row() < 0 || cell.row() >= int(table.rows.size()) || cell.index() < 0
        || cell.index() >= int(table.rows[std::size_t(cell.row())].size()))
        return std::nullopt;
    return table.rows[std::size_t(cell.row())][std::size_t(cell.index())].blocks();
}

std::optional<CellEditing::ListStyle> listStyle(EditorCommand command)
{
    switch (command) {
    case EditorCommand::tovraToggleBulletList: return CellEditing::ListStyle::bullet;
    case EditorCommand::tovraToggleNumberedList: return CellEditing::ListStyle::ordered;
    case EditorCommand::tovraToggleChecklist: return CellEditing::ListStyle::checklist;
    default: return std::nullopt;
    }
}

} // namespace

bool runLineCommand(TableCellView &cell, EditorCommand command, const CommandSender &)
{
    using enum EditorCommand;
    TovraTextView &text = cell.textView();
    if (!isCellLineCommand(command) || formulaEdited(cell) || !text.isEditable())
        return false;
    const std::optional<std::vector<Block>> lines = storedLines(cell);
    if (!lines)
        return false;
    const CellEditing::LineRange range = selectedLines(cell);
    std::vector<Block> changed;
    QString name;
    if (const auto style = listStyle(command)) {
        changed = CellEditing::toggleList(*lines, range, *style);
        name = command == tovraToggleBulletList     ? QStringLiteral("Bulleted List")
               : command == tovraToggleNumberedList ? QStringLiteral("Numbered List")
                                                    : QStringLiteral("Checklist");
    } else if (command == tovraToggleCodeBlock) {
        changed = CellEditing::toggleCode(*lines, range);
        name = QStringLiteral("Code Block");
    } else if (command == indentListItems) {
        changed = CellEditing::indent(*lines, range);
        name = QStringLiteral("Indent");
    } else {
        changed = CellEditing::outdent(*lines, range);
        name = QStringLiteral("Outdent");
    }
    // A line that can't move, or a range already so, is no change and no fault.
    if (changed != *lines)
        cell.setLines(changed, name, range.from);
    return true;
}

bool returnInRichLine(TableCellView &cell)
{
    using namespace StructureEditing;
    if (formulaEdited(cell) || !cell.textView().isEditable())
        return false;
    const std::optional<std::vector<Block>> lines = storedLines(cell);
    TovraTextView &view = cell.textView();
    const TextRange sel = cell.selection();
    const std::size_t line = lineOf(view.string(), sel.location);
    if (!lines || line >= lines->size())
        return false;
    const Block &block = (*lines)[line];
    if (block.kind.isCodeBlock()) {
        // A break inside the code line, never a new line of the cell.
        view.insertText(QString(QChar(0x2028)), sel);
        return true;
    }
    if (!block.list)
        return false;
    const std::optional<std::optional<ListContext>> after = CellEditing::lineAfter(block);
    if (!after) { // an empty item: Return ends it
        cell.setLines(CellEditing::outdent(*lines, {line, line + 1}), QStringLiteral("Outdent"), line);
        return true;
    }
    // The line splits at the selection; what follows it becomes the new line, in the list
    // position the cell's rules give it.
    const Projection::Paragraph first = view.structure().paragraph(sel.location);
    const Projection::Paragraph last = view.structure().paragraph(sel.end());
    const BlockAttribute::Pointer kept = blockOf(view, first);
    const BlockAttribute::Pointer made = plainBlock(*after);
    AttributedText built = blockText(view, newline, kept);
    built.append(retagged(view, TextRange(sel.end(), last.full().end() - sel.end()), made));
    view.replaceStructure(TextRange(sel.location, last.full().end() - sel.location), built, TextUndo::typingName,
                          TextRange(sel.location + 1, 0));
    return true;
}

bool clickCheckbox(TableCellView &cell, QPointF point)
{
    TovraTextView &view = cell.textView();
    if (formulaEdited(cell) || !view.host())
        return false;
    const std::optional<qsizetype> at = view.host()->checkboxAt(point, 4);
    const std::optional<std::vector<Block>> lines = storedLines(cell);
    if (!at || !lines)
        return false;
    const std::optional<std::vector<Block>> changed = CellEditing::togglingChecked(*lines, lineOf(view.string(), *at));
    if (!changed)
        return false;
    cell.setLines(*changed, QStringLiteral("Checklist"));
    return true;
}

CommandState lineCommandState(const TableCellView &cell, EditorCommand command, const CommandSender &sender,
                              bool noteEditable)
{
    // Enabled whatever the line holds: a command that changes nothing there changes nothing.
    CommandState state{noteEditable && cell.textView().isEditable() && !formulaEdited(cell), std::nullopt, std::nullopt};
    const std::optional<std::vector<Block>> lines = storedLines(cell);
    if (!sender.isMenuItem() || !lines)
        return state;
    if (const auto style = listStyle(command))
        state.checked = CellEditing::isList(*lines, selectedLines(cell), *style);
    else if (command == EditorCommand::tovraToggleCodeBlock)
        state.checked = CellEditing::isCode(*lines, selectedLines(cell));
    return state;
}

} // namespace tovra::TableEditing
