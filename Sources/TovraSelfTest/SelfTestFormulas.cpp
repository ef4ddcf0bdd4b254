/*
 * Seeds a note holding a budget table with formulas, then types further formulas into it through
 * the editor and checks the computed results. With a snapshot folder it first tours the formula
 * editor, the completions and an error cell in both looks. The checks cover a committed formula,
 * the table staying on screen after an error, and a formula still being typed when another note is
 * opened. That last one is read back from the store after a flush. One set of number conventions,
 * taken from the system locale, serves the seeding and the checks alike.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/Marks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

namespace {

// Without a formula the cell is plain bold text. With one, the text is only a placeholder until
// the table is recomputed.
TableCell boldCell(const QString &text, std::optional<QString> formula = std::nullopt)
{
    return TableCell(false, 1, 1, std::nullopt, {{Inline::run(text, MarkSet::bold)}}, {}, std::move(formula));
}

// A month's costs by kind, with a sum and a conditional sum.
TableData budgetTable(const FormulaConventions &conventions)
{
    const auto row = [&conventions](const char *item, int cost, const char *kind) {
        return std::vector<TableCell>{TableCell::withText(QString::fromUtf8(item)),
                                      TableCell::withText(amountText(cost, conventions)),
                                      TableCell::withText(QString::fromUtf8(kind))};
    };
    // Indexes in code start at 0 and formula rows at 1, with the header as row 1. The five costs
    // at indexes 1 to 5 are therefore B2:B6, the Total row is index 6 and the Home row index 7.
    std::vector<std::vector<TableCell>> rows = {
        {TableCell::withText(QStringLiteral("Item"), true), TableCell::withText(QStringLiteral("Cost"), true),
         TableCell::withText(QStringLiteral("Kind"), true)},
        row("Rent", 8500, "home"),
        row("Groceries", 3200, "home"),
        row("Bus card", 800, "travel"),
        row("Phone", 350, "home"),
        row("Train tickets", 1240, "travel"),
        {boldCell(QStringLiteral("Total")), boldCell(QStringLiteral("0"), QStringLiteral("=SUM(B2:B6)")),
         TableCell::withText(QString())},
        {TableCell::withText(QStringLiteral("Home")),
         TableCell(false, 1, 1, std::nullopt, {std::vector<Inline>{}}, {}, QStringLiteral("=SUMIF(C2:C6,\"home\",B2:B6)")),
         TableCell::withText(QString())},
    };
    // Replaces the placeholders "0" and empty text with results: 8500 + 3200 + 800 + 350 + 1240 =
    // 14090 for the sum, and 8500 + 3200 + 350 = 12050 for the "home" rows.
    return TableFormulas::recomputingFormulas(TableData(std::move(rows)), conventions);
}

std::vector<Block> budgetBlocks(const FormulaConventions &conventions)
{
    Block heading;
    heading.kind = BlockKind::heading(2);
    heading.inlines = {Inline::run(QStringLiteral("Household"))};
    Block intro;
    intro.inlines = {Inline::run(QStringLiteral("What the month cost, by kind."))};
    Block table;
    table.kind = BlockKind::table(budgetTable(conventions));
    return {heading, intro, table, Block()};
}

// The result points into the given blocks, so callers keep the vector in a named variable for as
// long as they use the table.
const TableData *firstTable(const std::vector<Block> &blocks)
{
    for (const Block &block : blocks)
        if (block.kind.isTable())
            return block.kind.tableData();
    return nullptr;
}

// Rows are checked one by one, as they may differ in length. Outside the table the answer is null,
// never a neighbouring cell.
const TableCell *cellAt(const TableData &table, std::size_t row, std::size_t column)
{
    if (row >= table.rows.size() || column >= table.rows[row].size())
        return nullptr;
    return &table.rows[row][column];
}

// Escape and Backspace as the keyboard sends them to the window's focused widget, whose key
// handling makes them "cancelOperation:" and "deleteBackward:" (or ends a formula being typed,
// which the commands alone don't reach).
void key(QWidget *window, int which)
{
    QWidget *target = window ? window->focusWidget() : nullptr;
    if (!target)
        return;
    // Any key but Escape is given Backspace's text, so only these two may be passed.
    const QString text = which == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\b");
    QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, which, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// The editor and names are held by value to outlast the caller's expressions. If the editor is
// gone, no picture is taken and the run goes on. Layout is brought up to date first so the picture
// doesn't show an older arrangement.
Task<> shot(QPointer<NoteEditorView> editor, QString folder, QString name)
{
    if (!editor)
        co_return;
    editor->scrollView().layoutNow();
    capture(editor->window(), folder, name);
}

} // namespace

// Conventions with a decimal comma give kronor and the others dollars, both with grouped digits.
// The table's costs and the expected results both pass through here, so the checks compare texts
// formed the same way.
QString amountText(int amount, const FormulaConventions &conventions)
{
    FormulaNumberStyle style;
    style.grouped = true;
    style.currency = conventions.usesDecimalComma() ? FormulaNumberStyle::Currency{QStringLiteral("kr"), false, true}
                                                    : FormulaNumberStyle::Currency{QStringLiteral("$"), true, false};
    return FormulaNumbers::format(double(amount), style, conventions);
}

// Keeps pictures of the two conventions apart: "light" becomes "light-sv" with a decimal comma and
// stays "light" otherwise.
QString pictureTag(const QString &appearance, const FormulaConventions &conventions)
{
    return conventions.usesDecimalComma() ? appearance + QStringLiteral("-sv") : appearance;
}

// Used in failure messages. A row with cells a and b reads ["a", "b"], and a row the table doesn't
// have reads [].
QString rowTexts(const TableData &table, std::size_t row)
{
    QStringList texts;
    if (row < table.rows.size())
        for (const TableCell &cell : table.rows[row])
            texts << u'"' + cell.plainText() + u'"';
    return u'[' + texts.join(QStringLiteral(", ")) + u']';
}

// Looks at C7, B7 and B8, which are (6, 2), (6, 1) and (7, 1) here. The typed maximum must be
// 8500, and the seeded results 14090 and 12050 must have survived the edit. A missing cell fails
// like a wrong one, and the message shows both rows.
std::optional<QString> shownFormulasProblem(const TableData &table, const FormulaConventions &conventions)
{
    const TableCell *max = cellAt(table, 6, 2);
    const TableCell *sum = cellAt(table, 6, 1);
    const TableCell *home = cellAt(table, 7, 1);
    if (max && sum && home && max->formula == QLatin1String("=MAX(B2:B6)")
        && max->plainText() == amountText(8500, conventions) && sum->plainText() == amountText(14090, conventions)
        && home->plainText() == amountText(12050, conventions))
        return std::nullopt;
    return QStringLiteral("formulas: ") + rowTexts(table, 6) + u' ' + rowTexts(table, 7);
}

// C8 must hold both the formula and its result, 350, the smallest of the five costs. Formula text
// stored without its value, or the reverse, isn't enough.
std::optional<QString> storedFormulaProblem(const TableData &table, const FormulaConventions &conventions)
{
    const TableCell *cell = cellAt(table, 7, 2);
    const QString prefix = QStringLiteral("formula typed when the note was closed: ");
    if (!cell)
        return prefix + QStringLiteral("no cell, row ") + rowTexts(table, 7);
    if (cell->formula == QLatin1String("=MIN(B2:B6)") && cell->plainText() == amountText(350, conventions))
        return std::nullopt;
    return prefix + cell->formula.value_or(QStringLiteral("none")) + u' ' + cell->plainText();
}

Task<> formulas()
{
    const bool tour = qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR");
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    const FormulaConventions conventions = FormulaConventions::fromLocale(QLocale::system());
    NoteSummary budget;
    try {
        budget = co_await whenFinished(
            model->store().notes().createNote(std::nullopt, QStringLiteral("October budget"), Blocks::build(budgetBlocks(conventions))));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    // Held by guarded pointers from here on, because the session, editor and window may go away
    // during a wait.
    QPointer<EditorSession> session = co_await openNote(model, budget.id, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the budget note"));
    QPointer<NoteEditorView> editor = session ? session->editorView() : nullptr;
    if (!editor || !editor->window())
        fail(QStringLiteral("no editor window"));
    QPointer<QWidget> window = editor->window();
    // Looks the editor up afresh at each use and fails if it has gone. Call it again after a wait
    // instead of keeping the reference.
    const auto view = [&editor]() -> TovraTextView & {
        if (!editor)
            fail(QStringLiteral("no editor window"));
        return editor->textView();
    };

    if (tour) {
        // Each look goes through the same steps on the same table, so whatever is typed has to be
        // undone before the next round.
        for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
            appearanceController().apply(look);
            const QString tag = pictureTag(look == AppAppearance::light ? QStringLiteral("light") : QStringLiteral("dark"), conventions);
            if (!view().focusTableCell(6, 1))
                fail(QStringLiteral("no table in the note"));
            co_await settled(QStringLiteral("the focused cell"));
            co_await shot(editor, folder, QStringLiteral("50-budget-") + tag);
            if (!view().editTableFormula(7, 1))
                fail(QStringLiteral("no formula to edit"));
            co_await settled(QStringLiteral("the formula editor"));
            co_await shot(editor, folder, QStringLiteral("51-editing-") + tag);
            // Ends the edit of B8 before another cell is typed in, leaving its seeded formula as
            // it was.
            key(window, Qt::Key_Escape);
            // The last argument is false, so the text stays uncommitted and the completions can be
            // pictured.
            view().typeInTableCell(QStringLiteral("=AV"), 6, 2, false);
            co_await settled(QStringLiteral("the completions"));
            co_await shot(editor, folder, QStringLiteral("52-autocomplete-") + tag);
            // Escape is sent twice here, against once for the formula editor above, because the
            // completions are showing as well.
            key(window, Qt::Key_Escape);
            key(window, Qt::Key_Escape);
            view().typeInTableCell(QStringLiteral("=B2/0"), 7, 2, true);
            view().focusTableCell(7, 2);
            co_await settled(QStringLiteral("the error cell"));
            co_await shot(editor, folder, QStringLiteral("53-error-") + tag);
            // Empties C8 again, so the error doesn't appear in the next look's first picture.
            view().typeInTableCell(QString(), 7, 2, false);
            key(window, Qt::Key_Backspace);
            co_await settled(QStringLiteral("the cleared cell"));
        }
    }

    appearanceController().apply(AppAppearance::light);
    view().typeInTableCell(QStringLiteral("=MAX(B2:B6)"), 6, 2, true);
    co_await settled(QStringLiteral("the committed formula"));
    {
        // The editor's blocks are kept in this variable because the table found next points into
        // them.
        const std::vector<Block> blocks = editor ? editor->blocks() : std::vector<Block>();
        const TableData *table = firstTable(blocks);
        if (!table)
            fail(QStringLiteral("no table"));
        if (const auto problem = shownFormulasProblem(*table, conventions))
            fail(*problem);
    }

    // Dividing the rent in B2 by zero puts an error in C8. Focusing that cell and settling comes
    // before the test that the table is still shown.
    view().typeInTableCell(QStringLiteral("=B2/0"), 7, 2, true);
    view().focusTableCell(7, 2);
    co_await settled(QStringLiteral("the focused error cell"));
    // The state is tested before each pause, so a table already on screen costs no wait. A limit
    // of 30 would allow about 3 seconds.
    for (int look = 0, limit = scaledAttempts(30); !view().firstTableIsShown(); ++look) {
        if (look >= limit)
            fail(QStringLiteral("the table left the screen after a formula was committed"));
        co_await sleep(0.1);
    }

    NoteSummary other;
    // Despite the name, this holds one default block, so the second note has a single blank block.
    const std::vector<Block> empty(1);
    try {
        other = co_await whenFinished(model->store().notes().createNote(std::nullopt, QStringLiteral("Other"), Blocks::build(empty)));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    // Left uncommitted on purpose for the next step: opening the other note is what must commit
    // it. It also replaces the error typed into C8.
    view().typeInTableCell(QStringLiteral("=MIN(B2:B6)"), 7, 2, false);
    co_await openNote(model, other.id, QStringLiteral("the other note"));
    co_await settled(QStringLiteral("the other note"));
    // The budget note is no longer the open one, so it is named by its id. Without the flush, the
    // read below could still find the table from before the last edit.
    co_await whenFinished(model->saving().flush(budget.id));
    std::optional<TableData> stored;
    try {
        const std::pair<Note, DocNode> read = co_await whenFinished(model->store().notes().note(budget.id));
        const std::vector<Block> blocks = Blocks::flatten(read.second);
        // Copied out, since the blocks the pointer leads into end with this scope. A read that
        // throws leaves nothing stored and is reported as a missing table.
        if (const TableData *table = firstTable(blocks))
            stored = *table;
    } catch (...) {
    }
    if (!stored)
        fail(QStringLiteral("no table stored"));
    if (const auto problem = storedFormulaProblem(*stored, conventions))
        fail(*problem);
    say(QStringLiteral("formulas: typed, committed and computed") + (tour ? QStringLiteral("; screenshots in ") + folder : QString()));
    finish(0);
}

} // namespace tovra::SelfTest
