// Scripted runs drive the first table of a note through the same keys and focus a user has.
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QKeyEvent>

namespace tovra {

namespace {

// Walks the attachment characters in text order and stops at the first one whose attribute is a
// table, passing over other attachments. Null means either that the note has no table or that its
// first table has no view at the moment.
TableView *firstTableView(const TovraTextView &view)
{
    const AttributedText &text = view.textStorage().text();
    const QString &string = text.string();
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1)) {
        const AttributeValue *v = text.attribute(AttributeKey::Attachment, i);
        if (const auto *table = v ? v->as<TableAttachment>() : nullptr)
            return table->tableView();
    }
    return nullptr;
}

// Hosted table views are made and placed when the canvas lays out its viewport.
void layOutViewport(const TovraTextView &view)
{
    if (auto *canvas = dynamic_cast<EditorCanvas *>(view.host()))
        canvas->layoutNow();
}

// The first layout gives the table a view to find, the second settles it after the focus has
// moved. The table is then looked up again instead of trusting the earlier pointer, and the cell
// is returned only when the live editor stands on the row and index asked for.
TableCellView *focusedCell(TovraTextView &view, int row, int index)
{
    layOutViewport(view);
    TableView *table = firstTableView(view);
    if (!table || !table->focusCell(row, index))
        return nullptr;
    layOutViewport(view);
    table = firstTableView(view);
    TableCellView *cell = table ? table->editor() : nullptr;
    return cell && cell->row() == row && cell->index() == index ? cell : nullptr;
}

// Where typing goes now: the formula being edited, else the cell.
QWidget *typingTarget(TableView &table, TableCellView &cell)
{
    if (const TableFormulaEditor *formulas = table.formulasIfAny(); formulas && formulas->session()) {
        if (formulas->session()->inBar)
            return table.formulas().barField();
        // The table's present editor takes the key, which need not be `cell`. Without an editor
        // the target is null and sendKey drops the key.
        return table.editor() ? static_cast<QWidget *>(&table.editor()->canvas()) : nullptr;
    }
    return &cell.canvas();
}

void sendKey(QWidget *target, int key, const QString &text)
{
    if (!target)
        return;
    // sendEvent delivers at once, so the press has been handled in full before the release goes
    // out and before the caller looks at the table again.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// Qt names keys of Latin-1 characters by their upper-case code.
int keyOf(const QString &grapheme)
{
    if (grapheme.size() != 1)
        return Qt::Key_unknown;
    // "a" gives 0x41, which is Qt::Key_A. "ÿ" upper-cases to U+0178, past 0xff, so it goes as
    // Key_unknown and its text alone says what was typed.
    const QChar c = grapheme.front().toUpper();
    return c.unicode() >= 0x20 && c.unicode() <= 0xff ? int(c.unicode()) : int(Qt::Key_unknown);
}

} // namespace

bool TovraTextView::firstTableIsShown() const
{
    const TableView *table = firstTableView(*this);
    return table && table->window() && table->isVisible();
}

bool TovraTextView::focusTableCell(int row, int index)
{
    return focusedCell(*this, row, index) != nullptr;
}

bool TovraTextView::typeInTableCell(const QString &text, int row, int index, bool commit)
{
    TableCellView *cell = focusedCell(*this, row, index);
    TableView *table = cell ? firstTableView(*this) : nullptr;
    if (!table)
        return false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // A letter with a combining accent is one grapheme and so one key press. Empty text sends
    // nothing, and toNextBoundary's -1 at the end stops the loop.
    for (qsizetype start = 0, end = graphemes.toNextBoundary(); end > 0 && start < text.size();
         start = end, end = graphemes.toNextBoundary()) {
        // The cell's editor may be replaced while typing (a formula that starts or ends).
        TableCellView *current = table->editor();
        // Keys already sent stay typed; false doesn't mean that the cell is unchanged.
        if (!current)
            return false;
        const QString grapheme = text.mid(start, end - start);
        sendKey(typingTarget(*table, *current), keyOf(grapheme), grapheme);
    }
    if (commit) {
        if (TableCellView *current = table->editor())
            sendKey(typingTarget(*table, *current), Qt::Key_Return, QStringLiteral("\r"));
    }
    return true;
}

bool TovraTextView::editTableFormula(int row, int index)
{
    TableCellView *cell = focusedCell(*this, row, index);
    TableView *table = cell ? firstTableView(*this) : nullptr;
    // A cell without a formula returns false but keeps the focus it was just given.
    if (!table || !cell->shown().formula)
        return false;
    table->formulas().beginFormula(row, index, std::nullopt, std::nullopt, false);
    return true;
}

} // namespace tovra
