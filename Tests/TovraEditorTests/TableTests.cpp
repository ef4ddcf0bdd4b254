// Tables in the note: cell text, grid and metrics, the hosted table view with its live cell
// editor, the commit path into the note, navigation, the "Table" menu and structure edits.
#include "TableFixture.h"

#include "../Support/EventWait.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/ColorEditing.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/FindBar.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TextFinder.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellText.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableGrid.h"
#include "TovraEditor/TableView.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <random>
#include <set>
#include <QtGui/QAccessible>

#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

namespace tovra::testing {
namespace {

// ---------------------------------------------------------------------------
// Grid and metrics

// In a table cell the input method hears where the caret is drawn: after an arrow, and after
// the note scrolls the table (and the cell's editor with it) up the window.
TEST(TableView, TheInputMethodHearsWhereTheCellsCaretIs)
{
    TableFixture f(textTable({{"alpha", "beta"}, {"gamma", "delta"}}), QSize(640, 300), false, 12);
    EditorCanvas &note = f.view->scrollView();
    // Starting in the middle of the scroll range leaves room for the wheel step further down. At
    // the end of the range the note could not move, and the check that the caret's place changed
    // would fail.
    note.verticalScrollBar()->setValue(note.verticalScrollBar()->maximum() / 2);
    f.settle();
    note.layoutNow();
    ASSERT_TRUE(f.table() && f.table()->isVisible());
    f.clickCell(0, 0);
    ASSERT_TRUE(f.cell());
    EditorCanvas &cell = f.cell()->canvas();
    ASSERT_TRUE(cell.hasFocus());
    InputMethodEar ear;
    QTest::keyClick(&cell, Qt::Key_Right);
    EXPECT_EQ(ear.waitFor(caretInWindow(cell)), caretInWindow(cell)) << "after Right";
    const QRect before = caretInWindow(cell);
    // An angle of -120 is one notch of a usual wheel, turned down. The event goes to the note's
    // viewport and not to the cell's, so the note scrolls and carries the table and the open
    // editor with it.
    QWheelEvent wheel(QPointF(20, 20), note.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(note.viewport(), &wheel);
    f.settle();
    ASSERT_TRUE(f.cell() && f.cell()->canvas().hasFocus());
    ASSERT_NE(caretInWindow(cell), before) << "the scroll carried the cell";
    EXPECT_EQ(ear.waitFor(caretInWindow(cell)), caretInWindow(cell)) << "after the scroll";
}

// A placement holds row, index within the row, grid column, column span and row span. Index and
// column part ways as soon as a cell from above reaches into a row.
TEST(TableGrid, PlacesCellsAroundSpans)
{
    TableData table;
    // spanning() takes the text, then columns, then rows. "a" asks for three rows in a table of
    // two and is cut to two. That takes column 0 of the second row, so "c" has index 0 there but
    // grid column 1.
    table.rows = {{spanning("a", 1, 3), TableCell::withText("b")}, {TableCell::withText("c")}};
    const TableGrid grid(table);
    ASSERT_EQ(grid.placements.size(), 3u);
    EXPECT_EQ(grid.placements[0], (TableGrid::Placement{0, 0, 0, 1, 2})) << "row span cut at the last row";
    EXPECT_EQ(grid.placements[2], (TableGrid::Placement{1, 0, 1, 1, 1})) << "skips the column taken from above";
    EXPECT_EQ(grid.columns, 2);

    TableData ragged = textTable({{"a", "b", "c"}, {"d"}});
    EXPECT_EQ(TableGrid(ragged).columns, 3) << "the longest row decides";
    // A table without rows still reports one column, so code that works with the column count does
    // not meet zero.
    EXPECT_EQ(TableGrid(TableData()).columns, 1);
}

// Random spans (zero and past the edges included) against the plain rule: a cell takes the
// first grid column of its row that no placed cell covers.
TEST(TableGrid, PlacementsFollowTheCoveringRule)
{
    // The fixed seed makes a build draw the same tables on every run, and the round number in a
    // failure message then leads back to the table that failed.
    std::mt19937 random(46);
    for (int round = 0; round < 200; ++round) {
        TableData table;
        const int rows = 1 + int(random() % 6);
        for (int r = 0; r < rows; ++r) {
            std::vector<TableCell> row;
            // A row may come out empty, and spans start at zero. The model below reads the spans
            // back from the finished cell, so whatever spanning() stores for a zero holds for both
            // sides of the comparison.
            for (int i = int(random() % 5); i > 0; --i)
                row.push_back(spanning(QString(), int(random() % 4), int(random() % 5)));
            table.rows.push_back(std::move(row));
        }
        // Holds the (row, column) pairs that placed cells have taken. A cell at (0,0) that is two
        // rows high puts (1,0) in the set, so the first cell of row 1 starts at column 1.
        std::set<std::pair<int, int>> covered;
        std::vector<TableGrid::Placement> expected;
        int widest = 1;
        for (int r = 0; r < rows; ++r) {
            int c = 0;
            for (int i = 0; i < int(table.rows[std::size_t(r)].size()); ++i) {
                const TableCell &cell = table.rows[std::size_t(r)][std::size_t(i)];
                // The rule looks at a cell's starting column and no further. A wide cell may
                // therefore run over a column that a cell from above already holds, and the grid
                // has to give the same overlap.
                while (covered.count({r, c}))
                    ++c;
                const int rowspan = std::min(int(cell.rowspan), rows - r);
                expected.push_back({r, i, c, int(cell.colspan), rowspan});
                for (int k = r; k < r + rowspan; ++k)
                    for (int x = c; x < c + int(cell.colspan); ++x)
                        covered.insert({k, x});
                c += int(cell.colspan);
                widest = std::max(widest, c);
            }
        }
        const TableGrid grid(table);
        ASSERT_EQ(grid.placements, expected) << "round " << round;
        ASSERT_EQ(grid.columns, widest) << "round " << round;
    }
}

// A column's width is the room less one point for the closing line, divided by the column count
// and rounded down. At 401 with two columns that is 400 / 2 = 200, and the table is 2 * 200 + 1 =
// 401 wide.
TEST(TableMetrics, ColumnWidthsAndBounds)
{
    struct Case {
        const char *name;
        TableData table;
        double available;
        double columnWidth;
        double width;
    };
    // Ten columns in 301 would get 30 points each, so the least width of 48 applies and the grid
    // grows past the 301 the table is shown in. For 100 the room is first raised to 120: 119 / 2
    // rounds down to 59, which makes 2 * 59 + 1 = 119.
    TableData formula = textTable({{"1", "2"}, {"3", ""}});
    formula.rows[1][1].formula = QStringLiteral("=SUM(A1:B1)");
    const Case cases[] = {
        {"2x2 at 401", textTable({{"a", "b"}, {"c", "d"}}), 401, 200, 401},
        {"ten columns at 301", textTable({std::vector<QString>(10, "x")}), 301, 48, 301},
        {"a formula keeps no band over the grid", formula, 401, 200, 401},
        {"never under 120", textTable({{"a", "b"}}), 100, 59, 119},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableAttachment attachment(c.table, editorStyle(), nullptr);
        // Asked before the metrics are read, as the checks below expect them for this available
        // width.
        const QSizeF size = attachment.size(c.available);
        EXPECT_EQ(attachment.metrics().columnWidth, c.columnWidth);
        EXPECT_EQ(size.width(), c.width);
        // The first cell begins at 0 even in the table with a formula, which shows that no strip
        // is kept free above the grid.
        EXPECT_EQ(attachment.metrics().cellRect(attachment.metrics().grid.placements[0]).top(), 0);
        EXPECT_EQ(size.height(), attachment.metrics().height());
    }
}

TEST(TableMetrics, SpanningCellGrowsItsLastRow)
{
    // One line is 16 points, so a plain row is 30.
    const double base = 16;
    TableData table;
    table.rows = {{spanning("tall", 1, 2), TableCell::withText("a")}, {TableCell::withText("b")}};
    // The callback stands in for measuring text: 86 points for "tall" and nothing for the others.
    // With 14 points of padding "tall" needs 100. The first row keeps its least height of 16 + 14
    // = 30, and the remaining 70 go to the last row the cell covers.
    const auto m = TableMetrics::measure(table, 400, base, [](int row, int index, double) {
        return row == 0 && index == 0 ? 86.0 : 0.0;
    });
    EXPECT_EQ(m.rowHeights, (std::vector<double>{30, 70}));
    EXPECT_EQ(m.cellRect(m.grid.placements[0]), QRectF(0, 0, 199, 100));
    // The columns are 199 wide, as 399 / 2 is rounded down, so x = 250 is in the second column. y
    // = 50 is below the first row's 30, which leaves "b", the third placement.
    EXPECT_EQ(m.placementAt(QPointF(250, 50)), 2);
}

// string() turns a stored cell into the editor's text and content() reads it back. What comes back
// must equal what was stored, or opening a cell without typing would count as a change.
TEST(TableCellText, RoundTripsAndLooks)
{
    const TableCell plain = TableCell::withText(QStringLiteral("Plain words"));
    const auto content = TableCellText::content(TableCellText::string(plain, editorStyle()));
    EXPECT_EQ(content.paragraphs, plain.paragraphs);
    // A plain cell gives empty lists and not lists of defaults, which keeps it equal to a cell
    // that had none to begin with.
    EXPECT_TRUE(content.alignments.empty());
    EXPECT_TRUE(content.lines.empty());

    // The second paragraph has no runs at all, so its alignment has no text of its own to hang on.
    // It is the case most easily lost on the way through the editor's text.
    TableCell twoLines = TableCell::withText(QStringLiteral("top"));
    twoLines.paragraphs.push_back({});
    twoLines.alignments = {std::nullopt, TextAlignment::center};
    const auto back = TableCellText::content(TableCellText::string(twoLines, editorStyle()));
    EXPECT_EQ(back.paragraphs.size(), 2u) << "an empty last line stays a line";
    EXPECT_EQ(back.alignments, twoLines.alignments) << "and keeps its alignment";

    TableCell error = TableCell::withText(QStringLiteral("#DIV/0!"));
    EXPECT_FALSE(TableCellText::look(error).error) << "only formula cells show errors";
    error.formula = QStringLiteral("=1/0");
    EXPECT_TRUE(TableCellText::look(error).error);

    // The colours for references repeat after eight, so index 8 takes the colour of index 0, while
    // neighbours such as 0 and 1 differ.
    EXPECT_EQ(TableCellText::referenceColor(8, false), TableCellText::referenceColor(0, false));
    EXPECT_NE(TableCellText::referenceColor(1, false), TableCellText::referenceColor(0, false));
}

// A header cell's bold font is made from its style's font and kept for the next such cell; a
// note's style that goes takes both fonts with it.
TEST(TableCellText, AHeaderCellKeepsNoFontOfAStyleThatWent)
{
    // Reads the font from the display value of the first run. Text without runs, or without that
    // value, gives null, which the weak pointers below would report as expired.
    const auto fontOf = [](const AttributedText &text) {
        const AttributeValue *v = text.runCount() ? text.runAttributes(0).value(AttributeKey::Display) : nullptr;
        const auto display = v ? v->objectPointer<DisplayAttributes>() : nullptr;
        return display ? display->font : nullptr;
    };
    // Weak pointers watch the fonts without keeping them alive. The style and both strings end
    // with the inner block, so a font still there afterwards is held by a cache that outlives its
    // style.
    std::weak_ptr<const QFont> base, bold;
    {
        const EditorStyle style(15, false);
        const AttributedText plain = TableCellText::string(TableCell::withText(QStringLiteral("Plain")), style);
        const AttributedText header = TableCellText::string(TableCell::withText(QStringLiteral("Head"), true), style);
        base = fontOf(plain);
        bold = fontOf(header);
        ASSERT_FALSE(base.expired());
        ASSERT_FALSE(bold.expired());
        ASSERT_NE(base.lock(), bold.lock());
        EXPECT_TRUE(bold.lock()->bold());
        EXPECT_EQ(fontOf(TableCellText::string(TableCell::withText(QStringLiteral("Again"), true), style)), bold.lock())
            << "equal header runs share the one bold font";
    }
    EXPECT_TRUE(base.expired());
    EXPECT_TRUE(bold.expired());
}

// Plain cells of every look and cells that only look plain.
std::vector<TableCell> shortcutCells()
{
    TableCell header = TableCell::withText(QStringLiteral("Header words"), true);
    TableCell error = TableCell::withText(QStringLiteral("#DIV/0!"));
    error.formula = QStringLiteral("=1/0");
    TableCell result = TableCell::withText(QStringLiteral("42"));
    result.formula = QStringLiteral("=40+2");
    TableCell bold = TableCell::withText(QStringLiteral("bold"));
    bold.paragraphs = {{Inline::run(QStringLiteral("bold"), MarkSet::bold)}};
    TableCell twoRuns = TableCell::withText(QStringLiteral("one"));
    twoRuns.paragraphs[0].push_back(Inline::run(QStringLiteral(" two"), {}, QStringLiteral("https://example.com")));
    TableCell twoLines = TableCell::withText(QStringLiteral("top"));
    twoLines.paragraphs.push_back({Inline::run(QStringLiteral("bottom"))});
    TableCell centred = TableCell::withText(QStringLiteral("middle"));
    centred.alignments = {TextAlignment::center};
    // PlainLayoutsDrawAsTheFullString names these cells by position, so a new cell belongs at the
    // end or the set of indices there has to change with it. The last plain cell follows the
    // special ones on purpose: it shows whether something kept for them leaks into a later plain
    // cell.
    const std::vector<TableCell> cells{TableCell::withText(QStringLiteral("Plain words")),
                                       TableCell::withText(QStringLiteral("Другие слова")),
                                       TableCell::withText(QStringLiteral("كلمات")),
                                       TableCell::withText(QString()),
                                       TableCell::withText(QStringLiteral("tab\there")),
                                       TableCell::withText(QStringLiteral("emoji \U0001F600")),
                                       header, error, result, bold, twoRuns, twoLines, centred,
                                       TableCell::withText(QStringLiteral("Plain again"))};
    return cells;
}

// The drawn cells' strings come from a shortcut for plain cells: each must equal the long way.
TEST(TableCellText, PlainStringsEqualTheFullString)
{
    const std::vector<TableCell> cells = shortcutCells();
    // One object serves the whole list in turn, so values it keeps from a header or an error cell
    // are put to the test by the cells that come after.
    TableCellText::PlainStrings strings(editorStyle());
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(strings.string(cells[i]), TableCellText::string(cells[i], editorStyle())) << "cell " << i;
}

// Plain cells are laid out from their text and one display value, without character formats:
// the lines and the pixels must be those of the full string's layout, wrapped or not.
TEST(TableCellText, PlainLayoutsDrawAsTheFullString)
{
    const std::vector<TableCell> cells = shortcutCells();
    TableCellText::PlainStrings strings(editorStyle());
    // The green pen is a colour the cells do not ask for. If one of the two layouts took its
    // colour from the painter, its text would turn green and the images would differ.
    const auto drawn = [](const ParagraphLayout &layout, bool dark) {
        QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(dark ? Qt::black : Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::green);
        layout.draw(painter, QPointF(3, 2), {});
        return image;
    };
    // Plain words in three scripts, the header, the error value, the result and the last.
    const std::set<std::size_t> plain{0, 1, 2, 6, 7, 8, 13};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Null means that the cell has to take the long way. That is expected for the empty text,
        // the tab, the emoji, the bold run, the two runs, the two lines and the centred line.
        const DisplayAttributes *display = strings.plainDisplay(cells[i]);
        EXPECT_EQ(display != nullptr, plain.contains(i)) << "cell " << i;
        if (!display)
            continue;
        const AttributedText text = TableCellText::string(cells[i], editorStyle());
        const Projection::Paragraph paragraph = Projection::paragraphs(text.string(), TextRange(0, text.length())).front();
        for (const bool dark : {false, true})
            for (const double width : {200.0, 30.0}) {
                // Each cell is laid out at 200 points and again at 30, where the longer texts have
                // to wrap. The ranges and frames of the lines are compared before the pixels, so a
                // failure tells whether the breaks or the drawing went apart.
                const ParagraphLayout full(text, paragraph.content, width, dark);
                const ParagraphLayout quick(cells[i].plainText(), *display, width, dark);
                ASSERT_EQ(quick.lines().size(), full.lines().size()) << "cell " << i;
                for (std::size_t k = 0; k < full.lines().size(); ++k) {
                    EXPECT_EQ(quick.lines()[k].range, full.lines()[k].range) << "cell " << i;
                    EXPECT_EQ(quick.lines()[k].frame, full.lines()[k].frame) << "cell " << i;
                }
                EXPECT_EQ(quick.height(), full.height()) << "cell " << i;
                EXPECT_EQ(drawn(quick, dark), drawn(full, dark)) << "cell " << i << (dark ? " dark" : " light") << " at " << width;
            }
    }
}

// A formula belongs to its cell as long as the editor still shows the value it gave. Text that
// differs drops it, a change of marks alone does not, and a list line drops it even though the
// text is still "42".
TEST(TableCellText, EditsKeepOrDropTheFormula)
{
    TableCell cell = TableCell::withText(QStringLiteral("42"));
    cell.formula = QStringLiteral("=40+2");
    // Builds the editor's text from blocks and hands it over with the stored cell. The cell keeps
    // its formula between calls, so each case starts from "=40+2".
    const auto edit = [&](const std::vector<Block> &blocks) {
        return TableCellText::edited(cell, Projection::attributedString(blocks, editorStyle()));
    };
    EXPECT_FALSE(edit({para("43")}).formula) << "a new value drops the formula";
    Block bold = para("42");
    bold.inlines = {Inline::run(QStringLiteral("42"), MarkSet::bold)};
    EXPECT_TRUE(edit({bold}).formula) << "formatting keeps it";
    EXPECT_FALSE(edit({para("42", at({level(ListKind::bullet(), "b")}))}).formula) << "a rich line drops it";
}

// ---------------------------------------------------------------------------
// The table in the note

TEST(TableView, TypingInACellIsOneStepPerEditingPeriod)
{
    TableFixture f(textTable({{"Name", "Qty"}, {"", ""}}, true));
    ASSERT_TRUE(f.table());
    f.table()->focusCell(1, 0, TextRange(0, 0));
    f.type(QStringLiteral("abc"));
    EXPECT_EQ(f.cellText(1, 0), QStringLiteral("abc"));
    // Compared while the cell is still open: what is typed reaches the note at once and does not
    // wait for the cell to be left.
    EXPECT_EQ(f.table()->attachment().table(), f.stored()) << "shown and stored agree";
    f.key(Qt::Key_Escape);
    // "Before the table" takes 0 to 15 and its paragraph end 16, the table's character is at 17,
    // so 18 is right behind it. "After" then begins at 19, a number other tests here use.
    EXPECT_EQ(f.note().selection().selectedRange(), TextRange(18, 0)) << "the caret stands after the table";
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Typing"));

    // Escape closed the first editing period, so this typing becomes a step of its own. The first
    // undo below therefore takes just the "7" and the second one "abc".
    f.table()->focusCell(1, 1, TextRange(0, 0));
    f.type(QStringLiteral("7"));
    f.key(Qt::Key_Escape);
    f.note().undo();
    f.settle();
    EXPECT_EQ(f.cellText(1, 1), QString()) << "the second cell's step";
    EXPECT_EQ(f.cellText(1, 0), QStringLiteral("abc"));
    f.note().undo();
    f.settle();
    EXPECT_EQ(f.cellText(1, 0), QString()) << "three keystrokes went at once";
    f.note().redo();
    f.settle();
    EXPECT_EQ(f.cellText(1, 0), QStringLiteral("abc"));
    EXPECT_EQ(f.table()->attachment().table(), f.stored()) << "the view follows undo and redo";
}

// Outside a formula, undo and redo in a cell take the note's steps, the table's own among
// them: Tab in the last cell adds a row that Ctrl+Z as typed, and Edit > Undo (the cell's
// action the menu holds), take back, the focus going to the nearest cell that remains.
TEST(TableView, UndoInACellTakesTheNotesSteps)
{
    // The two ways of sending share one script of Tab, undo and redo, and differ just in how the
    // command reaches the cell.
    struct Case {
        const char *name;
        std::function<void(TableFixture &, EditorCommand)> send;
    };
    const Case cases[] = {
        {"keys as typed",
         [](TableFixture &f, EditorCommand command) {
             ASSERT_TRUE(QApplication::focusWidget());
             if (command == EditorCommand::undo)
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
             else
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
             f.settle();
         }},
        {"Edit menu",
         [](TableFixture &f, EditorCommand command) {
             ASSERT_TRUE(f.cell());
             EditorActions &actions = f.cell()->actions();
             // The action's text and enabled state are brought up to date by refresh(). It has to
             // come first, because trigger() on a disabled action does nothing.
             actions.refresh();
             QAction *item = actions.action(command);
             ASSERT_TRUE(item);
             EXPECT_TRUE(item->isEnabled());
             EXPECT_EQ(item->text(), command == EditorCommand::undo ? QStringLiteral("Undo Add Row")
                                                                    : QStringLiteral("Redo Add Row"));
             item->trigger();
             f.settle();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"a", "b"}, {"c", "d"}}));
        // Cell (1,1) is the last one, so Tab adds a third row and moves to (2,0). Undo removes the
        // row under the open editor, and the nearest cell left is (1,0), in the same column of the
        // row that is now last.
        ASSERT_TRUE(f.table()->focusCell(1, 1));
        f.key(Qt::Key_Tab);
        ASSERT_EQ(f.stored().rows.size(), 3u);
        ASSERT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(2, 0));

        c.send(f, EditorCommand::undo);
        EXPECT_EQ(f.stored().rows.size(), 2u) << "the row is taken back";
        EXPECT_EQ(f.table()->table(), f.stored());
        ASSERT_TRUE(f.cell()) << "the focus stays in the table";
        EXPECT_TRUE(f.cell()->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(1, 0)) << "in the nearest cell left";

        c.send(f, EditorCommand::redo);
        EXPECT_EQ(f.stored().rows.size(), 3u) << "and given again";
        ASSERT_TRUE(f.cell());
    }

    // Typing is a step of the note too; undone from the cell, the cell shows the note's text.
    TableFixture f(textTable({{"a", "b"}}));
    ASSERT_TRUE(f.table()->focusCell(0, 1, TextRange(1, 0)));
    f.type(QStringLiteral("xy"));
    ASSERT_EQ(f.cellText(0, 1), QStringLiteral("bxy"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("b"));
    ASSERT_TRUE(f.cell());
    // The cell's text view ends its paragraph with a newline, which the stored text read by
    // cellText() does not show.
    EXPECT_EQ(f.cell()->textView().string(), QStringLiteral("b\n"));
    // Typing right after an undo must open a new step. If it joined an older one, the last undo
    // would take away more than the "z".
    f.type(QStringLiteral("z"));
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("bz")) << "typing goes on after the undo";
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Typing"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("b")) << "a step of its own";
}

// A table that leaves the text while one of its cells is edited goes from the screen, and the
// focus goes back to the note's text, where the next keys land.
TEST(TableView, ATableTakenAwayFromItsEditedCellGivesTheKeysBackToTheNote)
{
    // Finds the table's character in the text. A range of one from here is the table alone, and a
    // range of two takes its paragraph end as well.
    const auto tableAt = [](TableFixture &f) {
        return f.note().structure().tableCharacters(TextRange(0, f.note().length())).front().location;
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        TableFixture::settle();
    };
    struct Case {
        const char *name;
        // Ends with a cell edited and its table gone from the text.
        std::function<void(TableFixture &)> takeAway;
        // The fixture's own table stays in some.
        std::size_t tablesLeft;
    };
    const Case cases[] = {
        {"Insert Table, then Ctrl+Z",
         [&](TableFixture &f) {
             f.view->scrollView().setFocus();
             f.note().selection().setSelectedRange(TextRange(16, 0)); // the end of "Before the table"
             ASSERT_TRUE(sendCommand(EditorCommand::tovraInsertTable, CommandSender::menuItem(),
                                     QApplication::focusWidget()));
             f.settle();
             ASSERT_EQ(f.note().structure().tableCharacters(TextRange(0, f.note().length())).size(), 2u);
             // The insertion puts the caret into a cell of the new table. Undo is then pressed
             // from inside the very table it removes.
             ASSERT_NE(QApplication::focusWidget(), &f.view->scrollView()) << "a cell of the new table is edited";
             press(Qt::Key_Z, Qt::ControlModifier);
         },
         1},
        {"Redo of a delete",
         [&](TableFixture &f) {
             f.view->scrollView().setFocus();
             f.note().selection().setSelectedRange(TextRange(tableAt(f), 1));
             press(Qt::Key_Delete, Qt::NoModifier);
             ASSERT_TRUE(f.note().structure().tableCharacters(TextRange(0, f.note().length())).empty());
             // Undo brings the table back so that one of its cells can be opened. Opening a cell
             // writes nothing, so the delete is still there for the redo that follows.
             press(Qt::Key_Z, Qt::ControlModifier);
             ASSERT_TRUE(f.table() && f.table()->focusCell(0, 0));
             f.settle();
             press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         },
         0},
        {"undo of a paste holding a table",
         [&](TableFixture &f) {
             // Kept so that the pasted table's view can be told from this one: after the paste two
             // views hold equal tables.
             TableView *original = f.table();
             f.view->scrollView().setFocus();
             f.note().selection().setSelectedRange(TextRange(tableAt(f), 2));
             press(Qt::Key_C, Qt::ControlModifier);
             f.note().selection().setSelectedRange(TextRange(0, 0));
             press(Qt::Key_V, Qt::ControlModifier);
             ASSERT_EQ(f.note().structure().tableCharacters(TextRange(0, f.note().length())).size(), 2u);
             // A view for the pasted table is made as the note is laid out, so the layout has to
             // run before the search below.
             f.view->scrollView().layoutNow();
             f.settle();
             TableView *pasted = nullptr;
             for (TableView *t : f.view->scrollView().viewport()->findChildren<TableView *>())
                 if (t != original && t->isVisible())
                     pasted = t;
             ASSERT_TRUE(pasted && pasted->focusCell(0, 0));
             f.settle();
             press(Qt::Key_Z, Qt::ControlModifier);
         },
         1},
        {"the text replaced from outside (a merge)",
         [&](TableFixture &f) {
             ASSERT_TRUE(f.table()->focusCell(0, 0));
             f.settle();
             // The change goes straight to the text and not through a command of the cell, so the
             // open editor gets no notice from its own side.
             f.note().replaceCharacters(TextRange(tableAt(f), 2), AttributedText());
             f.settle();
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"a", "b"}}));
        c.takeAway(f);
        // A failed ASSERT inside the lambda leaves the lambda and nothing more. Without this check
        // the loop would go on with a table that was not taken away.
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(f.note().structure().tableCharacters(TextRange(0, f.note().length())).size(), c.tablesLeft);
        f.view->scrollView().layoutNow();
        f.settle();
        const auto tables = f.view->scrollView().viewport()->findChildren<TableView *>();
        // Counts the visible views and not the children, as a view that is hidden but not yet
        // deleted may still be found among them.
        EXPECT_EQ(std::size_t(std::count_if(tables.begin(), tables.end(), [](TableView *t) { return t->isVisible(); })),
                  c.tablesLeft)
            << "the table taken away is no longer shown";
        EXPECT_EQ(QApplication::focusWidget(), &f.view->scrollView()) << "the note's text has the focus";
        // Read before the keys are sent. The typed text must start here, which shows that the
        // focus and the caret went back to the note together.
        const TextRange caret = f.note().selection().selectedRange();
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed after"));
        f.settle();
        EXPECT_EQ(f.note().string().mid(caret.location, 11), QStringLiteral("typed after")) << "at the caret";
    }
}

TEST(TableView, AnInsertionFromACellEndsTheCellAndLandsAfterTheTable)
{
    TableFixture f(textTable({{"a", "b"}}));
    f.table()->focusCell(0, 1, TextRange(1, 0));
    f.type(QStringLiteral("x"));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // The command is sent to the focused widget inside the cell and has to find its way up to the
    // note. The typed "x" must be stored before the cell closes, or the insertion would lose it.
    EXPECT_TRUE(sendCommand(EditorCommand::tovraInsertDivider, CommandSender::menuItem(), focus));
    f.settle();
    EXPECT_EQ(f.cell(), nullptr) << "the cell is no longer edited";
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("bx")) << "its typing was kept";
    const auto tables = f.note().structure().tableCharacters(TextRange(0, f.note().length()));
    ASSERT_EQ(tables.size(), 1u);
    // The table's character and its paragraph end take two offsets, so the next block starts at
    // location + 2.
    const auto after = f.note().structure().block(tables.front().location + 2);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->kind().is(BlockKind::Tag::divider)) << "the divider follows the table";
}

// A keystroke in a cell should not cost a new layout of the whole note. "ax" still fits on its
// line, so the document's height and the table's frame stay; a second line makes the row taller
// and has to move what follows.
TEST(TableView, RelaysOutTheNoteOnlyWhenTheHeightChanges)
{
    TableFixture f(textTable({{"a", "b"}, {"c", "d"}}));
    auto &canvas = f.view->scrollView();
    const double height = canvas.layoutEngine().documentHeight();
    const QRect frame = f.table()->geometry();
    f.table()->focusCell(0, 0, TextRange(1, 0));
    f.type(QStringLiteral("x"));
    canvas.layoutNow();
    EXPECT_EQ(canvas.layoutEngine().documentHeight(), height);
    EXPECT_EQ(f.table()->geometry(), frame);
    // The key event carries "\r" as its text, the way a keyboard's Return does, so the cell gets
    // it as a new paragraph.
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    f.type(QStringLiteral("y"));
    canvas.layoutNow();
    f.settle();
    EXPECT_GT(canvas.layoutEngine().documentHeight(), height) << "a taller row moves what follows";
    EXPECT_GT(f.table()->height(), frame.height());
    EXPECT_EQ(f.stored().rows[0][0].paragraphs.size(), 2u);
}

// Tab goes through the cells in reading order and selects the text it lands on, so typing replaces
// it. Past the last cell it adds a row, as a step of its own, until the table has its greatest
// number of rows.
TEST(TableView, TabMovesAndAddsRowsUpToTheLimit)
{
    TableFixture f(textTable({{"a", "b"}, {"c", "d"}}));
    f.table()->focusCell(0, 1);
    f.key(Qt::Key_Tab);
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(1, 0)) << "on to the next row";
    EXPECT_EQ(f.cell()->selection(), TextRange(0, 1)) << "its text selected";
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.cell()->index(), 1);
    f.table()->focusCell(0, 0);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(0, 0)) << "Shift-Tab stays in the first cell";

    f.table()->focusCell(1, 1);
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.stored().rows.size(), 3u);
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Add Row"));
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(2, 0));

    // With the table already at its limit, Tab has nowhere to go. It beeps once, writes nothing
    // and leaves the focus where it is.
    TableFixture full(TableData::empty(TableData::maxRows, 1), QSize(400, 300));
    ASSERT_TRUE(full.table());
    full.table()->focusCell(TableData::maxRows - 1, 0);
    full.key(Qt::Key_Tab);
    EXPECT_EQ(full.stored().rows.size(), std::size_t(TableData::maxRows));
    EXPECT_EQ(full.table()->beeps(), 1);
    EXPECT_EQ(full.cell()->row(), TableData::maxRows - 1) << "the focus stays";
}

TEST(TableView, MenuAndStructureEdits)
{
    TableFixture f(textTable({{"h1", "h2"}, {"a", "b"}}, true));
    auto menu = f.table()->cellMenu(1, 0);
    QStringList titles;
    // Separators are left out of the list of titles, but the indices used further down do count
    // them.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Add Row Above", "Add Row Below", "Add Column Left", "Add Column Right",
                                   "Delete Row", "Delete Column", "Move Row Up", "Move Row Down",
                                   "Move Column Left", "Move Column Right", "Sort Ascending", "Sort Descending",
                                   "AutoSum", "Header Row", "Delete Table"}));
    // "Header Row" is the fourteenth title, at index 13, and four separators stand before it,
    // hence 17. "AutoSum" below is at 12 with three separators, hence 15. An item or separator
    // added further up shifts both.
    QAction *header = menu->actions()[17];
    ASSERT_EQ(header->text(), QStringLiteral("Header Row"));
    EXPECT_TRUE(header->isChecked()) << "Header Row is on";
    QStringList sums;
    for (QAction *a : menu->actions()[15]->menu()->actions())
        sums << a->text();
    EXPECT_EQ(sums, (QStringList{"Sum", "Average", "Count", "Minimum", "Maximum"}));

    // The new column goes in at grid column 0. Its first cell has to take over the header flag of
    // its row, or the header row would end up half header and half body.
    f.table()->addColumn(0);
    f.settle();
    EXPECT_EQ(f.stored().columnCount(), 3);
    EXPECT_TRUE(f.stored().rows[0][0].header) << "a new first-row cell of a header row is a header";
    EXPECT_FALSE(f.stored().rows[1][0].header);
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Add Column"));

    // Turned off and on again: the second toggle must mark the whole row, the cell added just
    // before included.
    f.table()->toggleHeaderRow();
    f.settle();
    EXPECT_FALSE(f.stored().rows[0][1].header);
    f.table()->toggleHeaderRow();
    f.settle();
    EXPECT_TRUE(std::all_of(f.stored().rows[0].begin(), f.stored().rows[0].end(),
                            [](const TableCell &c) { return c.header; }));

    // Takes back the second toggle alone, so the first row is plain again, in the view as well as
    // in the note.
    f.note().undo();
    f.settle();
    EXPECT_FALSE(f.table()->table().rows[0][1].header) << "undo reloads the view";
}

// Whether each move and sort item of the cell menu is on; absent items are "-".
QString moveStates(TableView &table, int row, int index)
{
    // Gives one character for each title in the order of the list: 1 for an item that is on, 0 for
    // one that is off and a dash for one that is missing. "Sort Ascending" answers for both sort
    // items.
    auto menu = table.cellMenu(row, index);
    QString states;
    for (const char *title : {"Move Row Up", "Move Row Down", "Move Column Left", "Move Column Right",
                              "Sort Ascending", "Edit Formula"}) {
        QAction *found = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QLatin1String(title))
                found = a;
        states += !found ? QLatin1Char('-') : found->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return states;
}

TEST(TableView, CellMenuOffersOnlyWhatCanHappen)
{
    // A header row stays at the top, so the first body row can't move up and the header can't move
    // at all. Merged cells switch off each move and the sort, since a cell may reach over the rows
    // or columns concerned.
    TableData withHeader = textTable({{"h1", "h2", "h3"}, {"a", "b", "c"}, {"d", "e", "f"}}, true);
    withHeader.rows[2][1].formula = QStringLiteral("=1+1");
    TableData merged = textTable({{"x", "y"}, {"z", "w"}});
    merged.rows[0] = {spanning("wide", 2, 1)};
    const struct {
        const char *name;
        TableData table;
        int row, index;
        // Row up, row down, column left, column right, sort, edit formula.
        QString states;
    } cases[] = {
        {"a header cell", withHeader, 0, 0, "00011-"},
        {"the first row under the header", withHeader, 1, 1, "01111-"},
        {"the last row, last column", withHeader, 2, 2, "10101-"},
        {"a formula cell", withHeader, 2, 1, "101111"},
        {"the first row without a header", textTable({{"a", "b"}, {"c", "d"}}), 0, 1, "01101-"},
        {"a table of one cell", textTable({{"a"}}), 0, 0, "00001-"},
        {"a table with merged cells", merged, 1, 0, "00000-"},
    };
    // Take "01111-" for the first row under the header, middle column: it can't go up past the
    // header, can go down, left and right, the table can be sorted, and with no formula in the
    // cell there is none to edit.
    for (const auto &c : cases) {
        TableFixture f(c.table);
        ASSERT_TRUE(f.table()) << c.name;
        EXPECT_EQ(moveStates(*f.table(), c.row, c.index), c.states) << c.name;
    }

    // "Edit Formula" is left out while a formula is open, in its cell or another.
    TableFixture f(withHeader);
    // The formula is opened in (1,0), while the menu is asked for at (2,1), a cell with a stored
    // formula. That cell would offer "Edit Formula" otherwise.
    f.table()->formulas().beginFormula(1, 0, QStringLiteral("="), std::nullopt, false);
    f.settle();
    ASSERT_TRUE(f.table()->formulas().session());
    EXPECT_EQ(moveStates(*f.table(), 2, 1).back(), QLatin1Char('-'));

    // "Delete Table" takes the table with the open formula, which an undo doesn't bring back.
    f.type(QStringLiteral("1"));
    auto menu = f.table()->cellMenu(1, 0);
    // "Delete Table" is the last item of the menu, as the list in MenuAndStructureEdits shows.
    menu->actions().back()->trigger();
    f.settle();
    EXPECT_TRUE(f.note().structure().tableCharacters(TextRange(0, f.note().length())).empty());
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Delete Table"));
    f.note().undo();
    f.settle();
    ASSERT_TRUE(f.table());
    EXPECT_FALSE(f.stored().rows[1][0].formula) << "the open formula wasn't committed";
}

TEST(TableView, DeletingColumnsRowsAndTheTable)
{
    // The first row is a cell over columns 0 and 1 followed by "c", the second is "d", "e", "f".
    // Deleting column 1 takes "e" and narrows the wide cell by one, so both rows still cover two
    // columns.
    TableData merged;
    merged.rows = {{spanning("wide", 2, 1), TableCell::withText("c")}, {TableCell::withText("d")}};
    merged.rows[1].push_back(TableCell::withText("e"));
    merged.rows[1].push_back(TableCell::withText("f"));
    TableFixture f(merged);
    f.table()->deleteColumn(1);
    EXPECT_EQ(f.stored().rows[0][0].colspan, 1) << "a column under a two-column cell narrows it";
    EXPECT_EQ(f.stored().rows[1].size(), 2u);

    TableFixture single(textTable({{"only", "row"}}));
    // A table can't be left without rows, so deleting the last one removes the table from the note
    // and names the step accordingly.
    single.table()->deleteRow(0);
    EXPECT_TRUE(single.note().structure().tableCharacters(TextRange(0, single.note().length())).empty());
    EXPECT_EQ(single.note().undoManager().undoActionName(), QStringLiteral("Delete Table"));
}

TEST(TableView, InsertTableAndCommandsInACell)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    NoteEditorView view({para("Text")}, editorStyle());
    view.resize(600, 400);
    view.show();
    view.activateWindow();
    TableFixture::settle();
    view.scrollView().setFocus();
    view.textView().selection().setSelectedRange(TextRange(4, 0));
    ASSERT_TRUE(sendCommand(EditorCommand::tovraInsertTable, CommandSender::menuItem(), &view.scrollView()));
    TableFixture::settle();
    const auto tables = view.textView().structure().tableCharacters(TextRange(0, view.textView().length()));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(*tables.front().table, TableData::empty(3, 3));
    EXPECT_EQ(view.textView().undoManager().undoActionName(), QStringLiteral("Insert Table"));
    auto *table = view.scrollView().viewport()->findChild<TableView *>();
    ASSERT_TRUE(table && table->editor());
    EXPECT_EQ(std::pair(table->editor()->row(), table->editor()->index()), std::pair(0, 0));
    // Asked through the note's canvas, the edited cell is found too. Commands that start at the
    // note can therefore tell that a cell is open.
    EXPECT_EQ(TableEditing::editingTableCell(&view.scrollView()), table->editor());

    const QString before = view.textView().string();
    // The result is true although nothing changes: the cell counts the command as dealt with, so
    // it does not go on to the note and quote a paragraph there.
    EXPECT_TRUE(sendCommand(EditorCommand::tovraToggleQuote, CommandSender::menuItem(), QApplication::focusWidget()));
    EXPECT_EQ(view.textView().string(), before) << "refused in a cell";

    // Another table from inside a cell lands after this one; equal tables stay apart.
    ASSERT_TRUE(sendCommand(EditorCommand::tovraInsertTable, CommandSender::menuItem(), QApplication::focusWidget()));
    TableFixture::settle();
    const auto two = view.textView().structure().tableCharacters(TextRange(0, view.textView().length()));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].location, two[0].location + 2);
    // Both tables are empty with three rows and three columns and so compare equal. range() has to
    // find each by its hosted object, as a search by value would give the first table for both.
    const auto *first = view.textView().textStorage().text().attribute(AttributeKey::Attachment, two[0].location);
    const auto *second = view.textView().textStorage().text().attribute(AttributeKey::Attachment, two[1].location);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(TableAttachment::range(view.textView(), second->as<HostedObject>()), TextRange(two[1].location, 1));
    EXPECT_EQ(TableAttachment::range(view.textView(), first->as<HostedObject>()), TextRange(two[0].location, 1));
}

// Where a command lands from each place the focus can be and each way it is sent: the
// menus (from the focus up), the formatting bar (to the note editor) and the keys.
TEST(TableView, CommandsGoWhereTheFocusIs)
{
    using enum EditorCommand;
    enum class Route { menu, bar, key };
    // "none" stands for a command that changes neither the note's first and last blocks nor the
    // cell, though the cell stays open.
    enum class Target { note, cell, none };
    struct Case {
        const char *name;
        EditorCommand command;
        int tag;
        Route route;
        bool inCell;
        Target target;
    };
    const Case cases[] = {
        {"bold from the menu in a cell", tovraToggleBold, 0, Route::menu, true, Target::cell},
        {"Ctrl+B in a cell", tovraToggleBold, 0, Route::key, true, Target::cell},
        {"Ctrl+B in the note", tovraToggleBold, 0, Route::key, false, Target::note},
        {"strikethrough from the menu in a cell", tovraToggleStrikethrough, 0, Route::menu, true, Target::cell},
        {"bullet list from the bar in a cell", tovraToggleBulletList, 0, Route::bar, true, Target::cell},
        {"bullet list from the menu in a cell", tovraToggleBulletList, 0, Route::menu, true, Target::cell},
        {"checklist from the bar in a cell", tovraToggleChecklist, 0, Route::bar, true, Target::cell},
        {"code line from the bar in a cell", tovraToggleCodeBlock, 0, Route::bar, true, Target::cell},
        {"bullet list from the bar in the note", tovraToggleBulletList, 0, Route::bar, false, Target::note},
        {"indent of a plain line in a cell", indentListItems, 0, Route::bar, true, Target::none},
        {"quote from the bar in a cell", tovraToggleQuote, 0, Route::bar, true, Target::none},
        {"heading from the menu in a cell", tovraSetBlockType, 1, Route::menu, true, Target::none},
        {"heading from the bar in a cell", tovraSetBlockType, 1, Route::bar, true, Target::none},
        {"heading from the bar in the note", tovraSetBlockType, 1, Route::bar, false, Target::note},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"word", "b"}}));
        // The menu and key routes start at QApplication::focusWidget(), which has a widget to give
        // once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
        if (c.inCell) {
            ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(0, 4)));
        } else {
            f.view->scrollView().setFocus();
            f.note().selection().setSelectedRange(TextRange(19, 5)); // "After"
        }
        f.settle();
        const std::vector<Block> before = f.view->blocks();
        const TableCell cellBefore = f.stored().rows[0][0];
        switch (c.route) {
        case Route::menu:
            ASSERT_TRUE(sendCommand(c.command, CommandSender::menuItem(c.tag), QApplication::focusWidget()));
            break;
        // The bar hands the command to the note editor itself and not to the focused widget. The
        // editor then has to pass it on to the open cell, which is why this route has its own
        // cases.
        case Route::bar: f.view->takeCommand(c.command, CommandSender::menuItem(c.tag)); break;
        // Sends Ctrl+B whatever the case's command is, so a case with this route has to be about
        // bold.
        case Route::key: QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier); break;
        }
        f.settle();
        const std::vector<Block> after = f.view->blocks();
        // The table stands between the first and the last block. It is a block of the note as
        // well, so comparing all the blocks would report an edit of the cell as one of the note.
        const bool noteChanged = after.front() != before.front() || after.back() != before.back();
        const bool cellChanged = !(f.stored().rows[0][0] == cellBefore);
        EXPECT_EQ(noteChanged, c.target == Target::note);
        EXPECT_EQ(cellChanged, c.target == Target::cell);
        if (c.inCell) {
            EXPECT_TRUE(f.cell()) << "the cell is still edited";
        }
    }
}

// The find keys open and drive the note's find bar wherever the caret is, a cell included; what
// is typed next goes into the bar, not the cell. Ctrl+E searches what is selected in the cell.
TEST(TableView, TheFindKeysInACellReachTheNotesFind)
{
    struct Case {
        const char *name;
        QKeyCombination key;
        const char *searched; // the find field's text as the bar opens
    };
    const Case cases[] = {
        {"Ctrl+F", QKeyCombination(Qt::ControlModifier, Qt::Key_F), ""},
        {"Ctrl+E", QKeyCombination(Qt::ControlModifier, Qt::Key_E), "word"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"word", "b"}}));
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
        // "word" is selected in both cases. Ctrl+F must still open with an empty field, while
        // Ctrl+E carries the selection over.
        ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(0, 4)));
        f.settle();
        QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
        f.settle();
        // Looked up as a child instead of asked for with findBar(), so that the lookup can fail if
        // the key opened no bar.
        FindBar *bar = f.view->findChild<FindBar *>();
        ASSERT_TRUE(bar) << "the bar opened";
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(bar->field().hasFocus()) << "the keys go to the bar";
        EXPECT_EQ(bar->field().text(), QString::fromUtf8(c.searched));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("After"));
        f.settle();
        EXPECT_EQ(f.cellText(0, 0), QStringLiteral("word")) << "the cell took no key";
        EXPECT_EQ(bar->field().text(), QStringLiteral("After"));
        // The search runs as the text is typed: "After" starts at 19, behind the table, and
        // becomes the note's selection while the keys still go to the bar.
        EXPECT_EQ(f.note().selection().selectedRange(), TextRange(19, 5)) << "found in the note";
    }

    // In the formula bar's field, while a formula is typed there, Ctrl+F finds in the note too.
    {
        TableData t = textTable({{"1", ""}});
        t.rows[0][1].formula = QStringLiteral("=A1");
        TableFixture f(t);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
        ASSERT_TRUE(f.table()->focusCell(0, 1, TextRange(0, 0)));
        f.settle();
        FormulaBarField &field = f.table()->formulas().chrome().bar().field();
        ASSERT_TRUE(field.isVisible());
        // A click close to the right edge gives the field the focus with the pointer past the
        // short formula.
        QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
        f.settle();
        ASSERT_TRUE(field.hasFocus());
        QTest::keyClick(&field, Qt::Key_F, Qt::ControlModifier);
        f.settle();
        FindBar *bar = f.view->findChild<FindBar *>();
        ASSERT_TRUE(bar) << "the bar opened";
        EXPECT_TRUE(bar->field().hasFocus());
        // Ctrl+E there searches what is selected in the field.
        bar->close();
        QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
        f.settle();
        ASSERT_TRUE(field.hasFocus());
        // Starts at 1 and takes two characters of "=A1", so the equals sign stays out of what is
        // searched.
        field.setSelection({1, 2});
        QTest::keyClick(&field, Qt::Key_E, Qt::ControlModifier);
        f.settle();
        EXPECT_EQ(bar->field().text(), QStringLiteral("A1"));
    }

    // F3 in a cell goes on with the note's find.
    TableFixture f(textTable({{"word", "b"}}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    f.view->findBar().open(false);
    f.view->findBar().field().setText(QStringLiteral("e"));
    f.settle();
    // With a single match the next one would be the same place, and the comparison at the end
    // could not show that F3 did anything.
    ASSERT_GT(f.view->findBar().finder().matchCount(), 1u);
    ASSERT_TRUE(f.table()->focusCell(0, 1, TextRange(0, 0)));
    f.settle();
    const TextRange first = f.note().selection().selectedRange();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    f.settle();
    EXPECT_NE(f.note().selection().selectedRange(), first) << "the next match";
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("b"));
}

// While a cell is edited the Edit and Format items answer from the cell: its selection, its
// marks, the note's history and its current line; block commands are off.
TEST(TableView, ValidationFollowsTheEditedCell)
{
    TableData table = textTable({{"", "b"}});
    table.rows[0][0].setBlocks({textBlock(BlockKind::paragraph(), {run("word", MarkSet::strike)})});
    TableFixture f(table);
    f.view->scrollView().setFocus();
    // Makes the first paragraph a heading before the cell is opened, so that the note's history
    // holds a step the cell had no part in. The cell's undo item must show that step.
    f.note().selection().setSelectedRange(TextRange(0, 6));
    f.view->takeCommand(EditorCommand::tovraSetBlockType, CommandSender::menuItem(1));
    ASSERT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Heading"));
    ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(0, 4)));
    TableCellView &cell = *f.cell();
    ASSERT_EQ(f.note().editingTableCell(), &cell);

    struct Case {
        const char *name;
        EditorCommand command;
        int tag;
        CommandState cellState;
    };
    // A state holds whether the command is enabled, its check mark and a title to show in place of
    // the usual one. An empty state, as the heading case has, means off without either.
    const auto on = [](bool checked) { return CommandState{true, checked, std::nullopt}; };
    const Case cases[] = {
        {"copy", EditorCommand::copy, 0, {true, std::nullopt, std::nullopt}},
        {"cut", EditorCommand::cut, 0, {true, std::nullopt, std::nullopt}},
        {"undo has the note's history", EditorCommand::undo, 0, {true, std::nullopt, QStringLiteral("Undo Heading")}},
        {"strikethrough", EditorCommand::tovraToggleStrikethrough, 0, on(true)},
        {"bold", EditorCommand::tovraToggleBold, 0, on(false)},
        {"bullet list", EditorCommand::tovraToggleBulletList, 0, on(false)},
        {"indent, on even where it can't move the line", EditorCommand::indentListItems, 0, {true, std::nullopt, std::nullopt}},
        {"heading", EditorCommand::tovraSetBlockType, 1, {}},
        {"add link", EditorCommand::tovraAddLink, 0, {}},
        {"quote", EditorCommand::tovraToggleQuote, 0, {}},
        {"divider goes after the table", EditorCommand::tovraInsertDivider, 0, {true, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell.validate(c.command, CommandSender::menuItem(c.tag)), c.cellState);
    }
    EXPECT_EQ(cell.actions().action(EditorCommand::undo)->text(), QStringLiteral("Undo Heading"));
    // The note validates on behalf of the open cell: the heading command is off even when the note
    // is asked directly and its own selection could take it.
    EXPECT_FALSE(EditorCommands::validate(f.note(), EditorCommand::tovraSetBlockType, CommandSender::menuItem(1)).enabled)
        << "the note's own validation knows the cell";

    // Leaves a bare caret. Bold and copy need selected text in a cell, but the bullet command
    // works on the caret's line and so still runs.
    cell.setSelection(TextRange(2, 0));
    EXPECT_FALSE(cell.validate(EditorCommand::tovraToggleBold).enabled) << "marks need selected text in a cell";
    EXPECT_FALSE(cell.validate(EditorCommand::copy).enabled);
    ASSERT_TRUE(sendCommand(EditorCommand::tovraToggleBulletList, CommandSender::menuItem(), QApplication::focusWidget()));
    f.settle();
    EXPECT_EQ(EditorCommands::validate(f.note(), EditorCommand::tovraToggleBulletList, CommandSender::menuItem()),
              on(true))
        << "the note's bullet item shows the cell's line";
    // An open formula takes the cell away from the line commands, though it is typed in another
    // cell than the one with the bullet.
    f.table()->formulas().beginFormula(0, 1, QStringLiteral("="), FormulaTextRange{1, 0}, false);
    f.settle();
    EXPECT_FALSE(EditorCommands::validate(f.note(), EditorCommand::tovraToggleBulletList, CommandSender::menuItem()).enabled)
        << "not while a formula is typed";
}

// A cell of a note that can't be edited shows and copies its text but takes no typing, no
// paste of text or cells and no formatting.
TEST(TableView, ACellOfAReadOnlyNoteTakesNoEdits)
{
    // A copied table in the editor's own fragment format, which a cell reads as cells to fill and
    // not as text.
    const auto encoded = FragmentCodec::encode({atom(BlockKind::table(textTable({{"1", "2"}})))}, true);
    ASSERT_TRUE(encoded);
    struct Case {
        const char *name;
        std::function<void(TableFixture &)> edit;
    };
    const Case cases[] = {
        {"typing", [](TableFixture &f) { f.type(QStringLiteral("x")); }},
        {"pasting copied cells",
         [&](TableFixture &) {
             // A failed ASSERT here ends the lambda and not the test. The comparison with the
             // stored table still follows.
             ASSERT_TRUE(AppPasteboard::copy([&](QMimeData &data) {
                 data.setData(Clipboard::fragmentType(), *encoded);
                 return true;
             }));
             sendCommand(EditorCommand::paste, CommandSender::menuItem(), QApplication::focusWidget());
         }},
        {"pasting text",
         [](TableFixture &) {
             ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
                 data.setText(QStringLiteral("pasted"));
                 return true;
             }));
             sendCommand(EditorCommand::paste, CommandSender::menuItem(), QApplication::focusWidget());
         }},
        {"bold", [](TableFixture &f) { f.cell()->takeCommand(EditorCommand::tovraToggleBold, CommandSender::menuItem()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"a1", "b1"}, {"a2", "b2"}}));
        // Set before the cell is opened: a note that can't be edited still lets a cell take the
        // focus and its text be selected and copied.
        f.note().setEditable(false);
        ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(0, 2)));
        const TableData before = f.stored();
        EXPECT_TRUE(f.cell()->validate(EditorCommand::copy).enabled);
        EXPECT_FALSE(f.cell()->validate(EditorCommand::paste).enabled);
        // The edits are sent even though validate() has just said no, so they have to be refused
        // where they are carried out and not just in the menu. Their results are not looked at, as
        // either answer will do.
        c.edit(f);
        f.settle();
        EXPECT_EQ(f.stored(), before);
        ASSERT_TRUE(f.cell());
        EXPECT_EQ(f.cell()->textView().string(), QStringLiteral("a1\n"));
    }
}

TEST(TableView, BoldInACellKeepsTheFormula)
{
    TableData table = textTable({{"1", "2", "3"}});
    table.rows[0][2].formula = QStringLiteral("=A1+B1");
    // Gives the third cell its value, 3, by the same conventions the view is set to below.
    // Otherwise the view could read or print the formula in another way than the stored table.
    table = TableFormulas::recomputingFormulas(table, FormulaConventions());
    TableFixture f(table);
    f.table()->setConventionsOverride(FormulaConventions());
    // Without a range the cell's whole text is selected. Bold needs that, as marks are off for a
    // bare caret in a cell.
    f.table()->focusCell(0, 2);
    ASSERT_TRUE(sendCommand(EditorCommand::toggleBoldface, CommandSender::menuItem(), QApplication::focusWidget()));
    f.settle();
    EXPECT_TRUE(f.stored().rows[0][2].formula);
    EXPECT_EQ(f.stored().rows[0][2].paragraphs[0][0].marks, MarkSet::bold);
    f.key(Qt::Key_Escape);
    // The value is a single digit, so the selection after the click is (0,1). Typing then replaces
    // the value, which drops the formula, where a caret beside it would have added to a computed
    // number.
    f.clickCell(0, 2);
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(f.cell()->selection(), TextRange(0, 1)) << "the first click selects a formula's value";
    f.type(QStringLiteral("9"));
    EXPECT_FALSE(f.stored().rows[0][2].formula) << "a typed value replaces the formula";
    EXPECT_EQ(f.cellText(0, 2), QStringLiteral("9"));
}

// The edited cell shows the table under it: its editor draws text, never a background.
TEST(TableView, TheCellEditorDrawsNoBackground)
{
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "a header cell" : "a body cell");
        TableFixture f(textTable({{"a", "b"}, {"c", "d"}}, header));
        ASSERT_TRUE(f.table()->focusCell(0, 1, TextRange(1, 0)));
        f.settle();
        TableCellView &cell = *f.cell();
        QImage drawn(cell.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // With DrawChildren alone the widget's own background is left out of the render. A pixel
        // that isn't transparent was then painted by the editor inside the cell.
        cell.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // The bottom right corner holds no text.
        EXPECT_EQ(drawn.pixelColor(cell.width() - 3, cell.height() - 3).alpha(), 0);
    }
}

// The live editor lies over the painted cell, so the red corner could vanish as soon as the cell
// is opened. It has to stay as long as the formula does and go with it.
TEST(TableView, AnErrorCellKeepsItsCornerWhileEdited)
{
    TableData table = textTable({{"1", "0", ""}, {"", "", ""}});
    table.rows[0][2].formula = QStringLiteral("=A1/B1");
    table = TableFormulas::recomputingFormulas(table, FormulaConventions());
    TableFixture f(table);
    f.table()->setConventionsOverride(FormulaConventions());
    ASSERT_EQ(f.cellText(0, 2), QStringLiteral("#DIV/0!"));
    const auto cornerColour = [&](int row, int index) {
        const auto rect = f.table()->cellRect(row, index);
        EXPECT_TRUE(rect);
        // grab() paints the table together with its child widgets, so the picture shows the corner
        // as the user sees it, with the live editor on top.
        const QImage shot = f.table()->grab().toImage();
        return shot.pixelColor(QPoint(int(rect->right()) - 3, int(rect->top()) + 2));
    };
    const QColor red = TableCellText::errorColor(false);
    struct Case {
        const char *name;
        int row;
        int index;
        bool lit;
    };
    const Case cases[] = {
        {"the edited error cell", 0, 2, true},
        {"an edited plain cell", 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.table()->focusCell(c.row, c.index);
        f.settle();
        ASSERT_TRUE(f.cell());
        const QColor at = cornerColour(c.row, c.index);
        // Sums the differences in red and green and allows up to 40, which leaves room for edge
        // blending. Blue is not looked at.
        EXPECT_EQ(std::abs(at.red() - red.red()) + std::abs(at.green() - red.green()) < 40, c.lit)
            << at.name().toStdString();
    }
    f.table()->focusCell(0, 2);
    f.type(QStringLiteral("5"));
    EXPECT_FALSE(f.stored().rows[0][2].formula);
    EXPECT_NE(cornerColour(0, 2).green(), red.green()) << "a typed value takes the corner away";
}

// The error corner is a 7-point mark that stops a point inside the cell's edges, painted or
// edited alike.
TEST(TableView, TheErrorCornerIsASevenPointMarkInsideTheCell)
{
    TableData table = textTable({{"1", "0", ""}, {"", "", ""}});
    table.rows[0][2].formula = QStringLiteral("=A1/B1");
    table = TableFormulas::recomputingFormulas(table, FormulaConventions());
    TableFixture f(table);
    f.table()->setConventionsOverride(FormulaConventions());
    ASSERT_EQ(f.cellText(0, 2), QStringLiteral("#DIV/0!"));
    const QColor red = TableCellText::errorColor(false);
    struct Probe {
        const char *name;
        int fromRight; // pixel column: the cell's right edge less this
        int fromTop;   // pixel row: the cell's top edge plus this
        bool lit;
    };
    // The pixel at 1 from the right is the gap of one point, and a mark of seven points fills
    // columns 2 to 8 from there. So 7 is lit and 9 is not, and the row on the cell's top edge
    // stays free.
    const Probe probes[] = {
        {"inside the mark", 2, 2, true},
        {"the mark's left end", 7, 1, true},
        {"left of the mark", 9, 1, false},
        {"the column next to the edge", 1, 3, false},
        {"the row on the edge", 2, 0, false},
        {"below the mark", 2, 9, false},
    };
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "the edited cell" : "the painted cell");
        // Focusing the error cell puts the live editor over it. Focusing (1,0) moves the editor
        // elsewhere, so the table paints the error cell itself.
        if (edited)
            ASSERT_TRUE(f.table()->focusCell(0, 2));
        else
            f.table()->focusCell(1, 0);
        f.settle();
        const auto rect = f.table()->cellRect(0, 2);
        ASSERT_TRUE(rect);
        const QImage shot = f.table()->grab().toImage();
        for (const Probe &probe : probes) {
            SCOPED_TRACE(probe.name);
            // The cell's edges are rounded to whole pixels before the offset is applied, so that a
            // fraction in the rectangle does not shift the probes by one.
            const QColor at = shot.pixelColor(QPoint(int(std::lround(rect->right())) - probe.fromRight,
                                                     int(std::lround(rect->top())) + probe.fromTop));
            EXPECT_EQ(std::abs(at.red() - red.red()) + std::abs(at.green() - red.green()) < 40, probe.lit)
                << at.name().toStdString();
        }
    }
}

// Hovering a formula cell that shows an error value explains the error in a tool tip, over
// the painted cell and over the live editor alike; the same text typed as a value, or a cell
// whose formula gave way to a typed value, explains nothing.
TEST(TableView, HoveringAnErrorCellExplainsIt)
{
    // The fourth cell holds "#DIV/0!" as typed text. It looks like the third but has no formula,
    // so its tool tip must stay away.
    TableData table = textTable({{"1", "0", "", "#DIV/0!"}, {"", "", "", ""}});
    table.rows[0][2].formula = QStringLiteral("=A1/B1");
    table = TableFormulas::recomputingFormulas(table, FormulaConventions());
    TableFixture f(table);
    f.table()->setConventionsOverride(FormulaConventions());
    ASSERT_EQ(f.cellText(0, 2), QStringLiteral("#DIV/0!"));
    const QString explanation = QStringLiteral("The formula divides by zero (or by an empty cell).");
    // What Qt sends the widget under a resting pointer; the tip shown, or none.
    const auto hover = [&](QWidget *target, QPoint at) -> std::optional<QString> {
        QToolTip::hideText();
        // hideText() takes a tip away after a short delay. Without the wait, a tip from the last
        // probe could pass for an answer to this one.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        // Sends the help event directly, so the test need not rest the pointer and wait for Qt's
        // own timer.
        QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &help);
        if (!QToolTip::isVisible())
            return std::nullopt;
        return QToolTip::text();
    };
    const auto overCell = [&](int row, int index) {
        const auto rect = f.table()->cellRect(row, index);
        EXPECT_TRUE(rect);
        return hover(f.table(), rect ? rect->center().toPoint() : QPoint());
    };
    EXPECT_EQ(overCell(0, 2), std::optional(explanation));
    EXPECT_EQ(overCell(0, 3), std::nullopt) << "the same text as a value";
    EXPECT_EQ(overCell(0, 0), std::nullopt);

    ASSERT_TRUE(f.table()->focusCell(0, 2));
    // The editor covers the cell, so the pointer is over the canvas's viewport and not over the
    // table. The live cell has to answer for the error by itself.
    QWidget *viewport = f.cell()->canvas().viewport();
    EXPECT_EQ(hover(viewport, viewport->rect().center()), std::optional(explanation)) << "over the live editor";
    f.type(QStringLiteral("5"));
    ASSERT_FALSE(f.stored().rows[0][2].formula);
    EXPECT_EQ(hover(viewport, viewport->rect().center()), std::nullopt) << "a typed value explains nothing";
    QToolTip::hideText();
}

// A keystroke writes one row: the others stay shared with the table before, and only the
// edited row is measured again, to the same heights a full measure gives.
TEST(TableView, AKeystrokeWritesAndMeasuresOneRow)
{
    TableFixture f(textTable(std::vector<std::vector<QString>>(20, {"w", "w", "w"})));
    // A copy from before the typing. It goes on sharing its rows with the note's table until one
    // of them is written, which is what the checks on shared rows rely on.
    const TableData before = f.stored();
    f.table()->focusCell(3, 1, TextRange(1, 0));
    f.type(QStringLiteral(" many more words to wrap the line over and over again"));
    f.settle();
    const TableData &after = f.stored();
    EXPECT_FALSE(after.rows.sharesRow(3, before.rows, 3));
    // Looks at the first and last rows and at both neighbours of row 3, where an edit that reached
    // too far would show first.
    for (std::size_t r : {0u, 2u, 4u, 19u})
        EXPECT_TRUE(after.rows.sharesRow(r, before.rows, r)) << r;
    const TableMetrics &shown = f.table()->metrics();
    const TableMetrics full = TableMetrics::measure(after, f.table()->attachment().available(), editorStyle());
    // Rows below the window count as one line until drawn; the drawn ones match.
    const auto drawn = [](const std::vector<double> &v) { return std::vector<double>(v.begin(), v.begin() + 6); };
    EXPECT_EQ(drawn(shown.rowHeights), drawn(full.rowHeights));
    EXPECT_EQ(drawn(shown.rowTops), drawn(full.rowTops));
    EXPECT_GT(shown.rowHeights[3], shown.rowHeights[2]) << "the edited row grew";
}

// An empty row is one line of a cell's text high: the first letter typed into it (in a body row
// and in the header row) moves nothing below.
TEST(TableView, TheFirstLetterInAnEmptyRowKeepsItsHeight)
{
    TableData table = textTable({{"", ""}, {"", ""}, {"w", "w"}});
    // The first row is a header, whose text is bold, so its empty line is measured with another
    // font than the body's. Both must come out as high as a row with one letter.
    table.rows[0][0].header = table.rows[0][1].header = true;
    TableFixture f(table);
    const double oneLetter = f.table()->metrics().rowHeights[2];
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(f.table()->metrics().rowHeights[std::size_t(row)], oneLetter) << "empty, as tall as one letter";
        // The place of the third row is taken before the click. It must be the same after the
        // first letter, so neither opening the cell nor typing may push it down.
        const auto below = f.table()->cellRect(2, 0);
        ASSERT_TRUE(below);
        f.clickCell(row, 0);
        ASSERT_TRUE(f.cell());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
        f.settle();
        ASSERT_EQ(f.cellText(row, 0), QStringLiteral("a"));
        EXPECT_EQ(f.table()->metrics().rowHeights[std::size_t(row)], oneLetter);
        EXPECT_EQ(f.table()->cellRect(2, 0), below) << "the rows below stay";
    }
}

// Cells are measured when drawn: a tall cell off to the side leaves its row one line high
// until the table scrolls to it, and then the row fits it as a full measure does.
TEST(TableView, CellsOffToTheSideAreMeasuredWhenScrolledTo)
{
    // Thirty columns of at least 48 points make a grid of 1441 points or more. The last cell, the
    // one that wraps, is far to the right of what is drawn first.
    std::vector<QString> first(30, QStringLiteral("w"));
    first.back() = QStringLiteral("many words that wrap over several lines");
    TableFixture f(textTable({first, std::vector<QString>(30, QStringLiteral("w"))}));
    const double oneLine = f.table()->metrics().rowHeights[1];
    EXPECT_EQ(f.table()->metrics().rowHeights[0], oneLine);
    // Focusing the cell scrolls the table sideways. The repaint then draws and measures it, and
    // settling lets the taller row reach the note's layout.
    f.table()->focusCell(0, 29, TextRange(0, 0));
    ASSERT_GT(f.table()->scrollX(), 0);
    f.table()->repaint();
    f.settle();
    const TableMetrics full = TableMetrics::measure(f.stored(), f.table()->attachment().available(), editorStyle());
    EXPECT_GT(f.table()->metrics().rowHeights[0], oneLine);
    EXPECT_EQ(f.table()->metrics().rowHeights, full.rowHeights);
}

TEST(TableView, FontSizesAndColoursInACell)
{
    // Each row: a size set first (none: left as stored), then a command; the size the cell's run ends with.
    struct Row {
        const char *name;
        std::optional<int> setTo;
        std::optional<EditorCommand> then;
        std::optional<std::int64_t> size;
    };
    // Sizes from 8 to 72 are taken. A size outside is ignored, not moved to the nearest limit, and
    // the run keeps none. Bigger and smaller stop at the ends, and from a run without a size one
    // step up stores 14.
    const Row rows[] = {
        {"7 is no size", 7, std::nullopt, std::nullopt},
        {"73 is no size", 73, std::nullopt, std::nullopt},
        {"20 is kept", 20, std::nullopt, 20},
        {"bigger at 72 stays", 72, EditorCommand::tovraBiggerFont, 72},
        {"smaller at 8 stays", 8, EditorCommand::tovraSmallerFont, 8},
        {"bigger without a size", std::nullopt, EditorCommand::tovraBiggerFont, 14},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TableFixture f(textTable({{"Name", "Qty"}, {"big words", "2"}}, true));
        // No range is given, so the text "big words" is selected as a whole and the size goes to
        // its one run.
        f.table()->focusCell(1, 0);
        ASSERT_TRUE(f.cell());
        if (row.setTo)
            sendCommand(EditorCommand::tovraSetFontSize, CommandSender::control(*row.setTo), QApplication::focusWidget());
        if (row.then)
            sendCommand(*row.then, CommandSender::menuItem(), QApplication::focusWidget());
        f.settle();
        EXPECT_EQ(f.stored().rows[1][0].paragraphs[0].front().colors.fontSize(), row.size);
        EXPECT_EQ(f.table()->attachment().table(), f.stored());
    }

    // The colour read-outs over the cell's own selection.
    TableFixture f(textTable({{"Name", "Qty"}, {"red plain", "2"}}, true));
    f.table()->focusCell(1, 0, TextRange(0, 3));
    sendCommand(EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, QStringLiteral("#dc2626")),
                QApplication::focusWidget());
    f.settle();
    // The colour was sent in small letters and is stored in capitals, so equal colours compare
    // equal whatever way they were written.
    EXPECT_EQ(f.stored().rows[1][0].paragraphs[0].front().colors.text, QStringLiteral("#DC2626"));
    TovraTextView &cellText = f.cell()->textView();
    struct Read {
        const char *name;
        TextRange selection;
        ColorKind kind;
        ColorState state;
    };
    // "red plain" has nine characters: 0 to 2 are red, and "plain" is the five from 4. A selection
    // over both reads as mixed, while one without colour reads as none.
    const Read reads[] = {
        {"red only", {0, 3}, ColorKind::text, ColorState::of(QStringLiteral("#DC2626"))},
        {"red and plain", {0, 9}, ColorKind::text, ColorState::mixed()},
        {"plain only", {4, 5}, ColorKind::text, ColorState::none()},
        {"no highlight", {0, 9}, ColorKind::highlight, ColorState::none()},
    };
    for (const Read &read : reads) {
        SCOPED_TRACE(read.name);
        f.cell()->setSelection(read.selection);
        EXPECT_EQ(ColorEditing::colorState(cellText, read.kind), read.state);
    }
    EXPECT_EQ(f.cellText(0, 0), QStringLiteral("Name")) << "the note around the table is untouched";
}

// A selection in the note that holds a table stands for the text of each of its cells. The whole
// table has to change as one step, so a single undo brings it back.
TEST(TableView, AColourOverATableColoursEveryCell)
{
    TableData table = textTable({{"Name", "Qty"}, {"apple", ""}}, true);
    table.rows[1][1].paragraphs = {{Inline::run(QStringLiteral("x()"), MarkSet::code)}};
    table.rows[1][0].paragraphs[0][0].marks = MarkSet::bold;
    TableFixture f(table);
    f.note().selection().setSelectedRange(TextRange(0, f.note().length()));
    // Colouring passes over the run marked as code, though clearing the formatting below does take
    // its mark away.
    ColorEditing::applyColor(f.note(), QStringLiteral("#3a7bd5"), ColorKind::text);
    f.settle();
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Text Color"));
    EXPECT_EQ(f.stored().rows[0][0].paragraphs[0][0].colors.text, QStringLiteral("#3A7BD5"));
    EXPECT_EQ(f.stored().rows[1][0].paragraphs[0][0].colors.text, QStringLiteral("#3A7BD5"));
    EXPECT_EQ(f.stored().rows[1][1].paragraphs[0][0].colors.text, std::nullopt) << "code keeps its colour";
    EXPECT_EQ(f.table()->attachment().table(), f.stored()) << "the view shows the coloured table";

    ColorEditing::clearFormatting(f.note());
    f.settle();
    EXPECT_EQ(f.stored().rows[1][0].paragraphs[0][0].colors, TextColors::none());
    EXPECT_EQ(f.stored().rows[1][0].paragraphs[0][0].marks, MarkSet());
    EXPECT_EQ(f.stored().rows[1][1].paragraphs[0][0].marks, MarkSet()) << "clearing takes code off too";

    f.note().undo();
    // Two steps were made, the colour and the clearing, so two undos must give back exactly the
    // table the test began with, its bold and code marks included.
    f.note().undo();
    f.settle();
    EXPECT_EQ(f.stored(), table) << "each was one step";
    EXPECT_EQ(f.table()->attachment().table(), table);
}

// The line commands from the menus act on the cell's own lines: a nested line becomes a flat
// item of the chosen list, choosing its list again takes it out whole, and an indent or
// outdent that can't move the line is no change and no fault.
TEST(TableView, LineCommandsFromTheMenuActOnTheCellsLines)
{
    using enum EditorCommand;
    const ListLevel outer = level(ListKind::bullet(), "o");
    const ListLevel inner = level(ListKind::bullet(), "i");
    const std::vector<Block> nested = {para("a", at({outer})), para("b", at({outer, inner})), para("c", at({outer}))};
    const std::vector<Block> plain = {para("a"), para("b")};
    using Kinds = std::vector<ListKind::Tag>;
    // Reduces a line's levels to their kinds, outermost first. The comparison then does not depend
    // on the identifiers that a command gives to new levels.
    const auto kinds = [](const Block &line) {
        Kinds out;
        for (const ListLevel &l : line.levels())
            out.push_back(l.kind.tag());
        return out;
    };
    struct Case {
        const char *name;
        EditorCommand command;
        std::vector<Block> lines;
        Kinds second; // the levels of line "b" after the command
        QString step; // empty: nothing written
    };
    // "b" sits two levels deep. Choosing another list gives it one level of that kind and not a
    // change of its inner level alone, and choosing its own list again leaves it with none.
    // Outdent is the command that goes one level at a time.
    const Case cases[] = {
        {"numbered list flattens the nested line", tovraToggleNumberedList, nested, {ListKind::Tag::ordered},
         QStringLiteral("Numbered List")},
        {"checklist flattens the nested line", tovraToggleChecklist, nested, {ListKind::Tag::task},
         QStringLiteral("Checklist")},
        {"its own list again takes it out whole", tovraToggleBulletList, nested, {}, QStringLiteral("Bulleted List")},
        {"outdent drops one level", outdentListItems, nested, {ListKind::Tag::bullet}, QStringLiteral("Outdent")},
        {"indent of a plain line changes nothing", indentListItems, plain, {}, QString()},
        {"outdent of a plain line changes nothing", outdentListItems, plain, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableData table = textTable({{"", "x"}});
        table.rows[0][0].setBlocks(c.lines);
        TableFixture f(table);
        ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(2, 0))); // the start of "b"
        // Remembered for the cases that change nothing. The name of the last step must then be the
        // one from before, which shows that no empty step was added.
        const QString stepBefore = f.note().undoManager().undoActionName();
        ASSERT_TRUE(sendCommand(c.command, CommandSender::menuItem(), QApplication::focusWidget()));
        f.settle();
        const std::vector<Block> after = f.stored().rows[0][0].blocks();
        ASSERT_EQ(after.size(), c.lines.size());
        EXPECT_EQ(kinds(after[1]), c.second);
        EXPECT_EQ(kinds(after[0]), kinds(c.lines[0])) << "the lines around stay";
        EXPECT_EQ(after.back().levels().size(), c.lines.back().levels().size());
        EXPECT_EQ(f.note().undoManager().undoActionName(), c.step.isEmpty() ? stepBefore : c.step);
        ASSERT_TRUE(f.cell());
        // "a" and its paragraph end take 0 and 1, so the caret at 2 is the start of "b" before and
        // after. The markers of a list are no part of the text and do not move it.
        EXPECT_EQ(f.cell()->selection(), TextRange(2, 0)) << "the caret keeps its line";
        // The command the menu sent was the cell's to run: nothing for the note to beep at.
        EXPECT_TRUE(TableEditing::runLineCommand(*f.cell(), c.command, CommandSender::menuItem()));
    }
}

TEST(TableView, ChecklistLinesInACell)
{
    TableData table = textTable({{"", "b"}});
    table.rows[0][0].setBlocks({para("todo", at({level(ListKind::task(), "t")}))});
    TableFixture f(table);
    f.table()->focusCell(0, 0, TextRange(4, 0));
    ASSERT_TRUE(f.cell());
    EditorCanvas &canvas = f.cell()->canvas();
    canvas.layoutNow();
    const TextRange first = canvas.layoutEngine().paragraphRange(0);
    // Built from the same text, layout, width and indent as the canvas uses, so the place of the
    // box comes from the drawing code and not from numbers written here.
    BlockDecoration decoration(f.cell()->textView().textStorage().text(), first, &canvas.layoutEngine().layout(0),
                               canvas.textContainerWidth(), canvas.indentUnit());
    const auto box = decoration.checkboxRect();
    ASSERT_TRUE(box);
    // Within 4 points of the box still ticks it.
    const QPointF origin(canvas.textContainerX(), EditorCanvas::topInset + canvas.layoutEngine().top(0));
    // The box is placed relative to its paragraph. Adding the container's left edge, the top inset
    // and the paragraph's top makes a document point, and taking off the scroll offset makes one
    // in the viewport. Three points to the left of the box is still within its margin.
    const QPoint at = (origin + QPointF(box->left() - 3, box->center().y()) - canvas.scrollOffset()).toPoint();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), canvas.viewport()->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Press and release are sent one after the other to the viewport, the widget that gets real
    // mouse events. On release no button is held any longer, so its set of buttons is empty.
    QCoreApplication::sendEvent(canvas.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), canvas.viewport()->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.viewport(), &release);
    f.settle();
    ASSERT_EQ(f.stored().rows[0][0].lines.size(), 1u);
    EXPECT_TRUE(f.stored().rows[0][0].lines[0].list->checked);
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Checklist"));
    // Leaves the cell before the undo, so it is the note's history that takes the tick back and
    // not the open editor.
    f.key(Qt::Key_Escape);
    f.note().undo();
    f.settle();
    EXPECT_FALSE(f.stored().rows[0][0].lines[0].list->checked) << "undo restores it";
    f.table()->focusCell(0, 0, TextRange(4, 0));

    // Return in a checklist line makes the next item inside the cell.
    f.cell()->textView().selection().setSelectedRange(TextRange(4, 0));
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    f.type(QStringLiteral("next"));
    ASSERT_EQ(f.stored().rows[0][0].paragraphs.size(), 2u);
    // The new line has a list of its own, so Return carried the checklist on and did not just add
    // a plain paragraph.
    EXPECT_TRUE(f.stored().rows[0][0].lines[1].list);
    EXPECT_FALSE(f.stored().rows[0][0].formula);
}

// Return typed in a cell's list and code lines follows the cell's rules, not the note's: a code
// line takes a break inside it (no indent copied, no way out of it), an empty item ends, and a
// checked item is followed by an unchecked one.
TEST(TableView, ReturnInACellsRichLines)
{
    const ListLevel task = level(ListKind::task(), "t");
    const ListLevel bullet = level(ListKind::bullet(), "b");
    using Kinds = std::vector<ListKind::Tag>;
    struct Line {
        QString text;
        Kinds kinds;
        bool checked = false;
    };
    struct Case {
        const char *name;
        std::vector<Block> lines;
        qsizetype caret;
        std::vector<Line> after;
        QString step; // empty: not checked
    };
    // After Return at the end of "  x" the line is "  x\n": one code block with a break and no
    // copied spaces. The checked item gives a second, unchecked one. The empty item at offset 2
    // loses its list and stays as a plain line, so there are two lines before and after.
    const Case cases[] = {
        {"an indented code line", {textBlock(BlockKind::codeBlock(), {run(QStringLiteral("  x"))})}, 3,
         {{QStringLiteral("  x\n"), {}}}, QString()},
        {"an empty last code line", {textBlock(BlockKind::codeBlock(), {run(QStringLiteral("x")), Inline::hardBreak()})}, 2,
         {{QStringLiteral("x\n\n"), {}}}, QString()},
        {"a checked item", {para("done", at({task}, true))}, 4,
         {{QStringLiteral("done"), {ListKind::Tag::task}, true}, {QString(), {ListKind::Tag::task}, false}}, QString()},
        {"an empty item", {para("a", at({bullet})), para("", at({bullet}))}, 2,
         {{QStringLiteral("a"), {ListKind::Tag::bullet}}, {QString(), {}}}, QStringLiteral("Outdent")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableData table = textTable({{"", "x"}});
        table.rows[0][0].setBlocks(c.lines);
        TableFixture f(table);
        ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(c.caret, 0)));
        f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        f.settle();
        const std::vector<Block> lines = f.stored().rows[0][0].blocks();
        ASSERT_EQ(lines.size(), c.after.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Kinds kinds;
            for (const ListLevel &l : lines[i].levels())
                kinds.push_back(l.kind.tag());
            // A break inside a code line reads as "\n" here, so the text shows it while the number
            // of lines stays the same.
            EXPECT_EQ(plainText(lines[i].inlines), c.after[i].text) << i;
            EXPECT_EQ(kinds, c.after[i].kinds) << i;
            EXPECT_EQ(lines[i].list && lines[i].list->checked, c.after[i].checked) << i;
        }
        if (!c.step.isEmpty()) {
            EXPECT_EQ(f.note().undoManager().undoActionName(), c.step);
        }
    }
}

// What is typed in a cell stays there: the note's conversions on Return (slash commands,
// dividers, fences) and its Markdown shortcuts don't run in a cell, whose Return adds a line and
// whose lists come from the line commands; a word before Return is still linked.
TEST(TableView, TextTypedInACellNeverVanishes)
{
    struct Case {
        const char *name;
        QString typed; // "\r" is Return
        std::vector<QString> lines;
        bool linked = false; // the first line holds a link
    };
    const Case cases[] = {
        {"/task", QStringLiteral("/task\r"), {"/task", ""}},
        {"/todo", QStringLiteral("/todo\r"), {"/todo", ""}},
        {"/event", QStringLiteral("/event\r"), {"/event", ""}},
        {"/signature", QStringLiteral("/signature\r"), {"/signature", ""}},
        {"/process", QStringLiteral("/process\r"), {"/process", ""}},
        {"---", QStringLiteral("---\r"), {"---", ""}},
        {"***", QStringLiteral("***\r"), {"***", ""}},
        {"___", QStringLiteral("___\r"), {"___", ""}},
        {"a fence", QStringLiteral("```\r"), {"```", ""}},
        {"a fence and a space", QStringLiteral("``` x"), {"``` x"}},
        {"a heading", QStringLiteral("# x"), {"# x"}},
        {"a quote", QStringLiteral("> x"), {"> x"}},
        {"a bullet", QStringLiteral("- x"), {"- x"}},
        {"a number", QStringLiteral("1. x"), {"1. x"}},
        {"a checkbox", QStringLiteral("[] x"), {"[] x"}},
        {"a link after Return", QStringLiteral("see https://example.com\rnext"), {"see https://example.com", "next"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"", "x"}}));
        ASSERT_TRUE(f.table()->focusCell(0, 0));
        f.settle();
        // One key at a time with the events settled in between, as a conversion could run after
        // any of them. The focus is asked for anew each time, so a popup that took it would show
        // up as missing text.
        for (QChar ch : c.typed) {
            ASSERT_TRUE(QApplication::focusWidget());
            if (ch == u'\r')
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else
                QTest::keyClicks(QApplication::focusWidget(), QString(ch));
            f.settle();
        }
        const std::vector<Block> stored = f.stored().rows[0][0].blocks();
        std::vector<QString> lines;
        for (const Block &b : stored)
            lines.push_back(plainText(b.inlines));
        EXPECT_EQ(lines, c.lines);
        ASSERT_FALSE(stored.empty());
        // A link is expected in the first line of one case alone: the address is recognised when
        // Return ends the word. The other cases must not gain one.
        EXPECT_EQ(std::any_of(stored[0].inlines.begin(), stored[0].inlines.end(),
                              [](const Inline &i) { return i.link.has_value(); }),
                  c.linked);
        for (const Block &b : stored)
            EXPECT_FALSE(b.list) << "no list made";
        EXPECT_FALSE(QApplication::activePopupWidget()) << "nothing opened over the cell";
        ASSERT_TRUE(f.cell()) << "the cell is still edited";
        EXPECT_EQ(f.note().structure().tableCharacters(TextRange(0, f.note().length())).size(), 1u);
    }
}

TEST(TableView, PastesACopiedTableIntoItsCells)
{
    // As a copy from the note writes it: the fragment and its plain text.
    const auto copyTable = [](const TableData &table) {
        const std::vector<Block> blocks{atom(BlockKind::table(table))};
        const auto encoded = FragmentCodec::encode(blocks, true);
        ASSERT_TRUE(encoded);
        // Both forms are offered, as the second half of the test needs the plain text when the
        // cells are refused.
        ASSERT_TRUE(AppPasteboard::copy([&](QMimeData &data) {
            data.setData(Clipboard::fragmentType(), *encoded);
            data.setText(Clipboard::plainText(blocks, true));
            return true;
        }));
    };
    TableFixture f(textTable({{"a", "b", "c"}, {"d", "e", "f"}}));
    copyTable(textTable({{"1", "2"}}));
    // The copied row has two cells and goes in at the second column, so it ends exactly at the
    // table's right edge.
    f.table()->focusCell(1, 1);
    ASSERT_TRUE(sendCommand(EditorCommand::paste, CommandSender::menuItem(), QApplication::focusWidget()));
    f.settle();
    EXPECT_EQ(f.cellText(1, 1), QStringLiteral("1"));
    EXPECT_EQ(f.cellText(1, 2), QStringLiteral("2"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Paste"));

    TableData merged;
    merged.rows = {{spanning("wide", 2, 1)}, {TableCell::withText("g"), TableCell::withText("h")}};
    // No new copy is made for this table: the clipboard still holds the two cells from the first
    // half.
    TableFixture refused(merged);
    refused.table()->focusCell(1, 0, TextRange(1, 0));
    ASSERT_TRUE(sendCommand(EditorCommand::paste, CommandSender::menuItem(), QApplication::focusWidget()));
    refused.settle();
    EXPECT_EQ(refused.stored().rows.size(), 2u);
    EXPECT_EQ(refused.cellText(1, 1), QStringLiteral("h")) << "no cells pasted into merged cells";
    EXPECT_TRUE(refused.cellText(1, 0).contains(QStringLiteral("1"))) << "the plain text instead";
}

// Drags `dragged` from outside onto the start of the edited cell's text and drops it there.
void dropOnEditedCell(TableFixture &f, const QMimeData &dragged)
{
    ASSERT_TRUE(f.cell());
    EditorCanvas &canvas = f.cell()->canvas();
    // The caret's rectangle at offset 0 is the start of the text. It lies in the document, so the
    // scroll offset comes off before it can serve as a point in the viewport.
    const auto caret = canvas.geometry().caretRect(0);
    ASSERT_TRUE(caret);
    const QPoint at = (caret->center() - canvas.scrollOffset()).toPoint();
    // A drop is delivered after an accepted enter event, and both carry the same data. A failed
    // ASSERT ends this helper and not the test that called it, whose own checks then show the
    // missing drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    f.settle();
}

// Text dragged from another program onto a cell that isn't being edited goes into that cell, read
// as Ctrl+V reads it there: "- milk" stays text, tab-separated text fills cells. What no cell
// reads (a picture, a file) goes on to the note; over the edited cell too. A read-only note
// takes nothing into its cells.
TEST(TableView, TextDroppedOnAnyCellGoesIntoThatCell)
{
    // The picture is encoded here in memory, so the test needs no file. It is offered as
    // image/png, which a cell does not read.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // "- milk" dropped at the start of "e" gives "- milke", as plain text goes in at the drop
    // point. "1\t2" puts 1 and 2 into the two cells in place of "e" and "f", as cells are replaced
    // and not added to.
    const struct Case {
        const char *name;
        std::function<void(QMimeData &)> fill;
        bool editFirst; // the cell dropped on is the edited one
        bool readOnly;
        bool intoCell;
        QString row; // row 1 afterwards, cells by "|"
    } cases[] = {
        {"a browser's list item", [](QMimeData &d) { d.setText(QStringLiteral("- milk")); }, false, false, true,
         QStringLiteral("|- milke|f")},
        {"with HTML beside it", [](QMimeData &d) {
             d.setText(QStringLiteral("- milk"));
             d.setHtml(QStringLiteral("<ul><li>milk</li></ul>"));
         }, false, false, true, QStringLiteral("|- milke|f")},
        {"tab-separated text", [](QMimeData &d) { d.setText(QStringLiteral("1\t2")); }, false, false, true,
         QStringLiteral("|1|2")},
        {"a picture", [&png](QMimeData &d) { d.setData(QStringLiteral("image/png"), png); }, false, false, false,
         QStringLiteral("|e|f")},
        {"a file", [](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))}); }, false,
         false, false, QStringLiteral("|e|f")},
        {"a picture over the edited cell", [&png](QMimeData &d) { d.setData(QStringLiteral("image/png"), png); },
         true, false, false, QStringLiteral("|e|f")},
        {"text over the edited cell", [](QMimeData &d) { d.setText(QStringLiteral("- milk")); }, true, false, true,
         QStringLiteral("|- milke|f")},
        {"a read-only note", [](QMimeData &d) { d.setText(QStringLiteral("- milk")); }, false, true, false,
         QStringLiteral("|e|f")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(textTable({{"a", "b", "c"}, {"", "e", "f"}}));
        // Compared again after a drop into a cell and expected to be the same. It shows whether
        // something landed beside the table, while the cells' text is checked on its own.
        const QString noteBefore = dumpText(f.note().textStorage().text());
        if (c.readOnly)
            f.note().setEditable(false);
        if (c.editFirst) {
            ASSERT_TRUE(f.table()->focusCell(1, 1, TextRange(0, 0)));
            f.settle();
        } else {
            ASSERT_FALSE(f.cell());
        }
        const auto rect = f.table()->cellRect(1, 1);
        ASSERT_TRUE(rect);
        // Over the start of the cell's text.
        const QPoint inCell(int(rect->left()) + TableMetrics::cellInset + 1, int(rect->top()) + TableMetrics::cellInset + 6);
        QWidget *window = f.view->window();
        QMimeData dragged;
        c.fill(dragged);
        // The drop is given to the window as a whole with a point in its coordinates. Which widget
        // takes it is part of what is tested.
        const WindowDrop drop = dropInWindow(window, f.table()->mapTo(window, inCell), dragged);
        f.settle();
        QStringList row;
        for (int i = 0; i < 3; ++i)
            row << f.cellText(1, i);
        EXPECT_EQ(row.join(QLatin1Char('|')), c.row);
        QWidget *receiver = qobject_cast<QWidget *>(drop.receiver.data());
        // The table has the drop if it took it itself or if a widget inside it did, such as the
        // editor of the open cell.
        const bool byTable = receiver && f.table() && (receiver == f.table() || f.table()->isAncestorOf(receiver));
        EXPECT_EQ(byTable, c.intoCell) << "the drop reached " << (receiver ? receiver->objectName().toStdString() : "nothing");
        if (c.intoCell) {
            EXPECT_TRUE(drop.accepted);
            EXPECT_EQ(f.stored().rows[1][1].paragraphs.size(), 1u);
            EXPECT_EQ(dumpText(f.note().textStorage().text()), noteBefore) << "nothing lands beside the table";
            ASSERT_TRUE(f.cell()) << "the cell dropped on is the edited one now";
            EXPECT_EQ(f.cell()->index(), 1);
        }
    }
}

// A drop onto the edited cell is one more paste: tab-separated text fills cells, a formula cell
// keeps its formula, just as Ctrl+V with the same text does.
TEST(TableView, ADropOnTheEditedCellReadsAsCtrlVDoes)
{
    const QString tabbed = QStringLiteral("1\t2");
    const QString bullet = QStringLiteral("- milk");
    for (const QString &text : {tabbed, bullet, QStringLiteral("=1+2")}) {
        SCOPED_TRACE(text.toStdString());
        const auto fresh = [] {
            auto f = std::make_unique<TableFixture>(textTable({{"a", "b", "c"}, {"d", "e", "f"}}));
            return f;
        };
        auto pasted = fresh();
        ASSERT_TRUE(AppPasteboard::copy([&](QMimeData &data) {
            data.setText(text);
            return true;
        }));
        ASSERT_TRUE(pasted->table()->focusCell(1, 0, TextRange(0, 0)));
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        pasted->settle();
        const TableData byPaste = pasted->stored();
        // The first window is closed before the second opens, so that the focus and the keys can't
        // go to the wrong one.
        pasted.reset();

        auto dropped = fresh();
        // The clipboard now holds other text than the drag. A drop that looked there would store
        // "the clipboard" and differ from the paste.
        ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
            data.setText(QStringLiteral("the clipboard"));
            return true;
        }));
        // The caret is put behind "d" on purpose, while the drop aims at the start. The result
        // equals a paste at 0 just when the drop follows its point and not the caret.
        ASSERT_TRUE(dropped->table()->focusCell(1, 0, TextRange(1, 0)));
        QMimeData dragged;
        dragged.setText(text);
        dropOnEditedCell(*dropped, dragged);
        EXPECT_EQ(dropped->stored(), byPaste);
        if (text == tabbed) {
            // The copied "1" and "2" replace "d" and "e" as whole cells. Compared as cells, they
            // must carry no list or marks along.
            EXPECT_EQ(byPaste.rows[1][0], TableCell::withText(QStringLiteral("1")));
            EXPECT_EQ(byPaste.rows[1][1], TableCell::withText(QStringLiteral("2")));
        }
    }
}

// A drop carries its own data: under the kept-in-app policy a drag from this process is a token
// read back from the kept contents, and cells remembered for the clipboard's copy don't answer
// for a drag.
TEST(TableView, ADropOnTheEditedCellReadsItsOwnData)
{
    // The policy is shared by the whole process. The guard sets it back even when an ASSERT
    // returns early, so the tests that follow start from the general one.
    const auto general = qScopeGuard([] { AppPasteboard::set(AppPasteboard::Policy::general); });
    {
        SCOPED_TRACE("a token of this process");
        TableFixture f(textTable({{"a", "b"}, {"", "d"}}));
        AppPasteboard::set(AppPasteboard::Policy::keptInApp);
        // Under this policy the drag holds a token and no text. The drop has to fetch "hello" from
        // what the application kept, or the cell would get nothing.
        std::unique_ptr<QMimeData> token = AppPasteboard::forDrag([](QMimeData &data) {
            data.setText(QStringLiteral("hello"));
            return true;
        });
        ASSERT_TRUE(token);
        ASSERT_EQ(token->formats(), QStringList{AppPasteboard::dragTokenType});
        ASSERT_TRUE(f.table()->focusCell(1, 0, TextRange(0, 0)));
        dropOnEditedCell(f, *token);
        EXPECT_EQ(f.stored().rows[1][0], TableCell::withText(QStringLiteral("hello")));
    }
    AppPasteboard::set(AppPasteboard::Policy::general);
    {
        SCOPED_TRACE("cells remembered for the clipboard");
        TableFixture f(textTable({{"a", "b"}, {"", "d"}}));
        ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
            data.setText(QStringLiteral("copied"));
            return true;
        }));
        // Remembers cells that match what is on the clipboard, as a copy of cells would. A drop
        // that asked for them without looking at its own data would write "copied".
        TableClipboard::remember(CopiedTableCells{{{TableCell::withText(QStringLiteral("copied"))}}, 0, 0});
        ASSERT_TRUE(f.table()->focusCell(1, 0, TextRange(0, 0)));
        QMimeData dragged;
        dragged.setText(QStringLiteral("hello"));
        dropOnEditedCell(f, dragged);
        EXPECT_EQ(f.stored().rows[1][0], TableCell::withText(QStringLiteral("hello")));
    }
}

// A paste into a cell reads the clipboard's text alone and puts it in as it stands, by Ctrl+V
// as typed and by Edit > Paste (the cell's action the menu holds): what the note would read as
// a list or as marks stays text, and rich forms beside the text (HTML, even past a reader's
// limit) are not read at all.
TEST(TableView, APasteIntoACellTakesTheTextAsItStands)
{
    QString huge;
    // Counts up to and including the limit, which makes one paragraph more than the HTML reader
    // takes.
    for (std::size_t i = 0; i <= HTMLImport::maxBlocks; ++i)
        huge += QStringLiteral("<p>x</p>");
    struct Offer {
        const char *name;
        QString text;
        QString html;
    };
    const Offer offers[] = {
        {"a bullet's markup", QStringLiteral("- milk"), {}},
        {"bold markup", QStringLiteral("**total**"), {}},
        {"a numbered item's markup", QStringLiteral("1. eggs"), {}},
        {"HTML beside the text", QStringLiteral("plain"), QStringLiteral("<ul><li><b>rich</b></li></ul>")},
        {"HTML past a reader's limit", QStringLiteral("all of it"), huge},
    };
    const struct {
        const char *name;
        std::function<void(TableFixture &)> paste;
    } routes[] = {
        {"Ctrl+V",
         [](TableFixture &) {
             ASSERT_TRUE(QApplication::focusWidget());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"Edit > Paste",
         [](TableFixture &f) {
             QAction *paste = f.cell()->actions().action(EditorCommand::paste);
             ASSERT_TRUE(paste);
             // Refreshed before the state is read, as the action may still show what was possible
             // before the clipboard was filled.
             f.cell()->actions().refresh();
             ASSERT_TRUE(paste->isEnabled());
             paste->trigger();
         }},
        {"a drop on the edited cell",
         [](TableFixture &f) {
             // The dragged text, while the clipboard holds something else.
             const QMimeData *copied = AppPasteboard::forPaste();
             ASSERT_TRUE(copied);
             // Copied format by format into an object of its own, since the next copy to the
             // clipboard replaces the contents that the pointer refers to.
             QMimeData dragged;
             for (const QString &format : copied->formats())
                 dragged.setData(format, copied->data(format));
             ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
                 data.setText(QStringLiteral("the clipboard"));
                 return true;
             }));
             dropOnEditedCell(f, dragged);
         }},
    };
    for (const auto &route : routes)
        for (const Offer &offer : offers) {
            SCOPED_TRACE(std::string(route.name) + ", " + offer.name);
            // Filled anew for each pair of route and offer, because the drop route leaves other
            // text on the clipboard.
            ASSERT_TRUE(AppPasteboard::copy([&](QMimeData &data) {
                data.setText(offer.text);
                if (!offer.html.isEmpty())
                    data.setHtml(offer.html);
                return true;
            }));
            DelegateHooks hooks; // outlives the view that calls it
            TableFixture f(textTable({{"", "b"}}));
            f.view->setTextDelegate(&hooks);
            ASSERT_TRUE(f.table()->focusCell(0, 0, TextRange(0, 0)));
            route.paste(f);
            f.settle();
            EXPECT_EQ(f.stored().rows[0][0], TableCell::withText(offer.text)) << "one plain run, no list";
            EXPECT_EQ(f.cellText(0, 1), QStringLiteral("b"));
            // The oversized HTML would be refused if it were read. No refusal here shows that the
            // cell took the plain text without looking at it.
            EXPECT_TRUE(hooks.pastesRefused.empty());
            ASSERT_TRUE(f.cell());
            EXPECT_EQ(f.cell()->textView().string(), offer.text + QStringLiteral("\n"));
        }
}

// Every way Ctrl+V fills a cell reads the clipboard's text cleaned: a spreadsheet's range (told
// by its RTF's table rows), tab-separated text, a formula to begin and text typed into a formula.
TEST(TableView, EveryPasteIntoACellCleansTheText)
{
    const QString suiteType = QStringLiteral("application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"");
    const struct Case {
        const char *name;
        QString plain;
        bool spreadsheet;
        bool inFormula; // pasted while "=" is typed in the cell
        QString cells;  // row 1 afterwards, cells by "|"
        QString formula; // the formula being typed afterwards, if any
    } cases[] = {
        {"a spreadsheet's range", QStringLiteral("x\u0001\ty\uFEFF\n"), true, false, QStringLiteral("x|y|f"), {}},
        {"a spreadsheet's column", QStringLiteral("x\u0002\nz\n"), true, false, QStringLiteral("x|e|f"), {}},
        {"tab-separated text", QStringLiteral("p\u0007\tq\n"), false, false, QStringLiteral("p|q|f"), {}},
        {"a formula to begin", QStringLiteral("=1+\u00012"), false, false, QStringLiteral("d|e|f"),
         QStringLiteral("=1+2")},
        {"text typed into a formula", QStringLiteral("A1\u0001+B1\r\n"), false, true, QStringLiteral("d|e|f"),
         QStringLiteral("=A1+B1")},
        {"plain text", QStringLiteral("one\u0001 two"), false, false, QStringLiteral("one two|e|f"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *data = new QMimeData;
        if (c.spreadsheet) {
            data->setData(suiteType, QByteArray("<office:document/>"));
            // The rows in the RTF tell a spreadsheet's range from other text. With them even a
            // single column of lines is read as cells, without any tab in the plain text.
            data->setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\trowd\\cellx1000 x\\cell\\row}"));
        }
        data->setText(c.plain);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);

        TableFixture f(textTable({{"a", "b", "c"}, {"d", "e", "f"}}));
        f.table()->setConventionsOverride(FormulaConventions::english());
        ASSERT_TRUE(f.table()->focusCell(1, 0, c.inFormula ? TextRange(1, 0) : TextRange(0, 1)));
        if (c.inFormula) {
            // Selects the "d" so that "=" replaces it. An equals sign added behind the letter
            // would be plain text and open no formula.
            f.cell()->setSelection(TextRange(0, 1));
            f.type(QStringLiteral("="));
            ASSERT_TRUE(f.table()->formulas().session());
        }
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        f.settle();
        // Asked in the form that may answer null, as a table that has not used a formula may have
        // nothing to show. An open formula is not stored yet, which is why the cells still read d,
        // e, f in those cases.
        const FormulaSession *session = f.table()->formulasIfAny() ? f.table()->formulasIfAny()->session() : nullptr;
        EXPECT_EQ(session ? session->text : QString(), c.formula);
        QStringList row;
        for (int i = 0; i < 3; ++i)
            row << f.cellText(1, i);
        EXPECT_EQ(row.join(QLatin1Char('|')), c.cells);
    }
    QGuiApplication::clipboard()->clear();
}

// The note may drop a table's view and make another for the same table. The edited cell and its
// selection have to come through that, or the user would lose the place while typing.
TEST(TableView, FocusComesBackAfterRehosting)
{
    TableFixture f(textTable({{"alpha", "beta"}}));
    f.table()->focusCell(0, 1, TextRange(2, 1));
    QPointer<TableView> old = f.table();
    // Deletes the view while its cell is being edited. The layouts that follow have to host a new
    // one and open the second cell again with the "t" of "beta" selected.
    delete old.data();
    f.view->scrollView().layoutNow();
    f.view->scrollView().layoutNow();
    f.settle();
    ASSERT_TRUE(f.table());
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(f.cell()->index(), 1);
    EXPECT_EQ(f.cell()->selection(), TextRange(2, 1));
    EXPECT_TRUE(f.cell()->isAncestorOf(QApplication::focusWidget()));
}

// A screen reader gets the table as one object with a flat list of cells, row by row from the
// left. Here two rows of two give four children, named by their text.
TEST(TableView, CellsAreAccessibleInReadingOrder)
{
    TableFixture f(textTable({{"Name", "Qty"}, {"Tea", "2"}}, true));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(f.table());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_EQ(table->childCount(), 4);
    QStringList names;
    for (int i = 0; i < table->childCount(); ++i) {
        EXPECT_EQ(table->child(i)->role(), QAccessible::Cell);
        names << table->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"Name", "Qty", "Tea", "2"}));
    EXPECT_EQ(table->indexOfChild(table->child(2)), 2);
    // Accessible rectangles and childAt() both use screen coordinates, so the centre can be passed
    // on as it is. The comparison is between pointers, so child() has to give the same object each
    // time it is asked.
    const QRect cell = table->child(3)->rect();
    EXPECT_EQ(table->childAt(cell.center().x(), cell.center().y()), table->child(3));
}

// The table has 800 cells, of which a window 300 points high shows a few rows. The upper limit of
// 200 fails if the view starts to keep layouts for cells that it has not drawn.
TEST(TableView, KeepsLayoutsOnlyForDrawnCells)
{
    TableFixture f(TableData::empty(200, 4), QSize(600, 300));
    f.view->repaint();
    f.settle();
    EXPECT_GT(f.table()->cachedCellCount(), 0u);
    EXPECT_LT(f.table()->cachedCellCount(), 200u);
}

// The view keeps cell layouts across commits: each drawn cell must still match what a fresh
// view of the stored table draws, after a formula's input changed, rows moved up and the
// columns narrowed.
TEST(TableView, KeptLayoutsFollowTheirCells)
{
    TableData t = textTable({{"1", "", "x"}, {"y", "z", "w"}});
    t.rows[0][1].formula = QStringLiteral("=A1*2");
    t = TableFormulas::recomputingFormulas(t, FormulaConventions());
    TableFixture f(t);
    f.table()->setConventionsOverride(FormulaConventions());
    // Repaints first, so that the picture comes from the layouts the view keeps, and then cuts out
    // one cell. A cell that does not exist gives an empty image.
    const auto drawn = [](TableFixture &fixture, int row, int index) {
        fixture.table()->repaint();
        const auto rect = fixture.table()->cellRect(row, index);
        return rect ? fixture.table()->grab(rect->toAlignedRect()).toImage() : QImage();
    };
    const auto matchesFresh = [&](const char *step, std::vector<std::pair<int, int>> cells) {
        // A new fixture with the stored table has no kept layouts, so it draws from scratch. A
        // difference then means that a layout was kept for too long.
        TableFixture fresh(f.stored());
        for (auto [row, index] : cells)
            EXPECT_EQ(drawn(f, row, index), drawn(fresh, row, index)) << step << ": cell " << row << "," << index;
    };
    // Draws the formula's old value once, so that its layout is kept before the input changes.
    drawn(f, 0, 1);
    // The caret stands behind the "1", so typing 5 makes 15 and the formula's value goes from 2 to
    // 30.
    f.table()->focusCell(0, 0, TextRange(1, 0));
    f.type(QStringLiteral("5"));
    ASSERT_EQ(f.cellText(0, 1), QStringLiteral("30"));
    // The table draws every cell compared from here on; an edited cell's editor draws its own.
    f.table()->leave();
    // The editor is not gone as soon as leave() returns. Until it is, it draws its own cell over
    // the table and would spoil the comparison.
    tovra::test::awaitUntil([&] { return !f.cell(); });
    matchesFresh("input of a formula typed", {{0, 1}, {1, 1}});
    // The second row's cells are now at row 0, so a layout kept by position alone would show the
    // deleted row's text. Adding a column below shifts the indices by one in the same way and
    // narrows the columns too, so the wrapping may change.
    f.table()->deleteRow(0);
    f.settle();
    matchesFresh("the first row deleted", {{0, 0}, {0, 1}, {0, 2}});
    f.table()->addColumn(0);
    f.settle();
    matchesFresh("a column added", {{0, 1}, {0, 2}, {0, 3}});
}

// ---------------------------------------------------------------------------
// Screens

TableData sampleTable()
{
    // One table with every look the screens should show: a header row, checklist lines with and
    // without a tick, a code line, a computed value, an error and a cell over three columns.
    TableData t = textTable({{"Item", "Price", "Notes"}, {"Paper", "3", ""}, {"Ink", "4", ""}, {"", "", ""}},
                            true);
    t.rows[1][2].setBlocks({para("Buy soon", at({level(ListKind::task(), "t")})),
                            para("Check stock", at({level(ListKind::task(), "t")}, true))});
    t.rows[2][2].setBlocks({textBlock(BlockKind::codeBlock(), {run(QStringLiteral("printf(\"ok\");"))})});
    // The results 7 and #DIV/0! are written by hand, as nothing is computed here. 7 is the sum of
    // 3 and 4 in B2:B3, so the picture shows values that fit their formulas.
    t.rows[3] = {spanning("Total", 1, 1), TableCell::withText("7"), TableCell::withText("#DIV/0!")};
    t.rows[3][1].formula = QStringLiteral("=SUM(B2:B3)");
    t.rows[3][2].formula = QStringLiteral("=1/0");
    t.rows.push_back({spanning("A merged cell across all three columns", 3, 1)});
    return t;
}

void writeScreens(bool dark)
{
    TableFixture f(sampleTable(), QSize(680, 520), dark);
    ASSERT_TRUE(f.table());
    f.table()->setConventionsOverride(FormulaConventions());
    // The caret goes behind "Paper" and an "s" is typed, so the picture shows a cell in the middle
    // of being edited and not just a painted table.
    f.table()->focusCell(1, 0, TextRange(5, 0));
    f.type(QStringLiteral("s"));
    f.view->repaint();
    f.settle();
    EXPECT_TRUE(saveScreen(*f.view, dark ? QStringLiteral("table-dark.png") : QStringLiteral("table.png"), Widths::asShown));
    if (dark)
        return;
    auto menu = f.table()->cellMenu(1, 0);
    // popup() returns at once, where exec() would hold the test until the menu is closed.
    menu->popup(f.table()->mapToGlobal(QPoint(60, 80)));
    f.settle();
    // The menu is a window of its own and so not part of what the view's grab() gives. It is
    // painted onto the picture at its place on the screen, turned into the view's coordinates.
    QImage shot = f.view->grab().toImage();
    QPainter painter(&shot);
    painter.drawImage(f.view->mapFromGlobal(menu->pos()), menu->grab().toImage());
    painter.end();
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("table-menu.png"), {f.view.get(), menu.get()}));
    // Closed before the menu object goes out of scope, so that no open popup is left to catch the
    // keys of a later test.
    menu->hide();
}

// Light comes first and also saves the menu's picture. The dark pass returns before that part, so
// there is one menu picture and not two.
TEST(TableScreens, WritesTheScreens)
{
    writeScreens(false);
    writeScreens(true);
}

} // namespace
} // namespace tovra::testing
