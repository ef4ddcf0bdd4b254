// Formulas in note tables: the session (begin, mirror, pick, F4, keys, commit, cancel), the
// formula bar, the reference strips, the completion popup and the table commands around them.
#include "TableFixture.h"

#include "../Support/EventWait.h"

#include "TovraEditor/EditorAccessibility.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraFormulas/CellPaste.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>

#include <QtGui/QAccessible>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>
#include <QtWidgets/QToolButton>

namespace tovra::testing {
namespace {

// Adds to the table fixture what a formula test needs: the session, the formula as stored, and
// three ways to use the mouse. The mouse and drag helpers send events straight to the table, while
// the window helpers go through the window, so a bar or an editor lying over the table gets the
// press.
struct FormulaFixture : TableFixture {
    explicit FormulaFixture(const TableData &table, QSize size = QSize(640, 420),
                            FormulaConventions conventions = FormulaConventions::english(), int around = 0,
                            bool dark = false, bool textBefore = true)
        : TableFixture(table, size, dark, around, textBefore)
    {
        // The conventions are fixed here so that separators don't depend on the system's language.
        // In a long note the table may not have a view yet, and then there is nothing to set them
        // on.
        if (this->table())
            this->table()->setConventionsOverride(conventions);
    }
    TableFormulaEditor &formulas() { return table()->formulas(); }
    const FormulaSession *session() { return table()->formulas().session(); }
    // An empty text stands for no session. A session that has just begun reads "=", so the two
    // can't be confused.
    QString text() { return session() ? session()->text : QString(); }
    FormulaChrome &chrome() { return formulas().chrome(); }
    // The formula as written to the note. It is empty for a plain cell and also while a first
    // formula is still being typed, which is how tests check that nothing was written early.
    QString formula(int row, int index)
    {
        const auto &f = stored().rows[std::size_t(row)][std::size_t(index)].formula;
        return f.value_or(QString());
    }
    void mouse(QEvent::Type type, int row, int index, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const auto rect = table()->cellRect(row, index);
        ASSERT_TRUE(rect);
        const QPointF at = rect->center();
        QMouseEvent event(type, at, table()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(table(), &event);
        settle();
    }
    void drag(std::pair<int, int> from, std::vector<std::pair<int, int>> over)
    {
        mouse(QEvent::MouseButtonPress, from.first, from.second);
        for (auto [r, i] : over)
            mouse(QEvent::MouseMove, r, i);
        // With no cells to drag over, the release falls on the cell pressed, which makes the drag
        // a click. Otherwise it falls on the last cell passed.
        mouse(QEvent::MouseButtonRelease, over.empty() ? from.first : over.back().first,
              over.empty() ? from.second : over.back().second, Qt::NoButton);
    }
    // Presses as the window system delivers them: each reaches the widget under the pointer in
    // the window, and a second press soon after at the same place comes as a double click.
    void windowMouse(QPoint inWindow, QEvent::Type type, int timestamp)
    {
        // The event enters at the window's handle, and Qt then looks for the widget under the
        // point and compares timestamps to tell a double click. An event sent to a widget directly
        // would skip both steps.
        QWidget *window = view->window();
        qt_handleMouseEvent(window->windowHandle(), QPointF(inWindow), window->mapToGlobal(QPointF(inWindow)),
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type,
                            Qt::NoModifier, timestamp);
    }
    QPoint inWindow(int row, int index)
    {
        const auto rect = table()->cellRect(row, index);
        return rect ? table()->mapTo(view->window(), rect->center().toPoint()) : QPoint();
    }
    void clickInWindow(int row, int index)
    {
        const QPoint at = inWindow(row, index);
        // The clock is moved on by 1000 before the press and by the double-click interval after
        // the release, so this click joins neither the one before it nor the one after it.
        const int t = QTest::lastMouseTimestamp += 1000;
        windowMouse(at, QEvent::MouseButtonPress, t);
        windowMouse(at, QEvent::MouseButtonRelease, t + 20);
        QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        settle();
    }
    // A user's double click on a cell: the first click does all it does (an editor and the bar
    // may come) before the second press, at the same place on the screen, lands on
    // whatever is there now. Returns the widget the second press met.
    QWidget *doubleClickInWindow(int row, int index)
    {
        // The point is worked out once, before the first press. If the first click moved the row
        // or laid something over it, the second press would still go to the old place, as a user's
        // would.
        const QPoint at = inWindow(row, index);
        const int t = QTest::lastMouseTimestamp += 1000;
        windowMouse(at, QEvent::MouseButtonPress, t);
        windowMouse(at, QEvent::MouseButtonRelease, t + 20);
        settle();
        // Looked up after the first click has settled and before the second press, so it names
        // what that press is about to meet, which may be an editor that wasn't there for the
        // first.
        QWidget *under = view->window()->childAt(at);
        // The second press comes 120 after the first, soon enough for Qt to count the pair as a
        // double click.
        windowMouse(at, QEvent::MouseButtonPress, t + 120);
        windowMouse(at, QEvent::MouseButtonRelease, t + 140);
        QTest::lastMouseTimestamp += 140 + QTest::mouseDoubleClickInterval;
        settle();
        return under;
    }
    void startFormula(int row, int index)
    {
        // The selection is an empty range at 0. In an empty cell that is enough for the equals
        // sign to begin a formula, but in a cell with text the range given would have to cover the
        // whole text.
        table()->focusCell(row, index, TextRange(0, 0));
        type(QStringLiteral("="));
    }
};

// Another window of the application comes in front of the note's, and what the focus change
// queued in the note's window has had its turn.
void activateAnotherWindow(QWidget &other)
{
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    tovra::test::awaitUntil([&] { return other.isActiveWindow(); });
    // A zero timer runs after the events already posted, so once it has run, whatever the focus
    // change queued has been handled. Without this wait a test could find the formula still open
    // merely because its end was pending.
    bool ran = false;
    QTimer::singleShot(0, &other, [&ran] { ran = true; });
    tovra::test::awaitUntil([&] { return ran; });
}

TableData numbers()
{
    // A1 is 1, B1 is 2, A2 is 3 and B2 is 4, and the rest of the four by four grid is empty. The
    // sums expected below come from these values. There is no header row, so row 1 takes part in
    // ranges.
    return textTable({{"1", "2", "", ""}, {"3", "4", "", ""}, {"", "", "", ""}, {"", "", "", ""}});
}

// ---------------------------------------------------------------------------
// The session

TEST(FormulaSession, EqualsBeginsReturnCommitsAndMovesDown)
{
    // The path of a whole session: the sign opens it, typing changes the session's text and the
    // bar but not the note, and Return writes the formula with its value as one step and moves the
    // focus down.
    FormulaFixture f(numbers());
    ASSERT_TRUE(f.table());
    // Taken before the session and compared afterwards. D3 is in the same row as the formula but
    // in another column, so it would show a shift down as well as one to the side.
    const QRectF before = *f.table()->cellRect(2, 3);
    f.startFormula(2, 0);
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("="));
    EXPECT_EQ(f.cell()->selection(), TextRange(1, 0)) << "the caret after the equals sign";
    EXPECT_EQ(f.table()->cellRect(2, 3)->topLeft(), before.topLeft())
        << "the bar and the strips take no room of the table's";
    EXPECT_TRUE(f.chrome().bar().isVisible());
    EXPECT_TRUE(f.chrome().columnHeaders().isVisible());
    EXPECT_TRUE(f.chrome().rowHeaders().isVisible());
    EXPECT_EQ(f.chrome().bar().field().text(), QStringLiteral("="));

    f.type(QStringLiteral("a1+b2"));
    EXPECT_EQ(f.text(), QStringLiteral("=a1+b2"));
    EXPECT_EQ(f.chrome().bar().field().text(), f.text()) << "the bar mirrors the cell";
    // One mark for a1 and one for b2. They are found while the letters are still small, and the
    // capitals come when the formula is written.
    EXPECT_EQ(f.session()->marks.size(), 2u);
    EXPECT_EQ(f.cellText(2, 0), QString()) << "nothing written while typing";
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.formula(2, 0), QStringLiteral("=A1+B2"));
    // A1 is 1 and B2 is 4.
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("5"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Formula"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(3, 0)) << "the focus went down";

    // An equals sign after text types itself.
    f.table()->focusCell(0, 0, TextRange(1, 0));
    // The caret stands after the 1 with nothing selected, so the sign is neither first nor typed
    // over the whole text. Plain typing goes straight to the note, unlike a formula.
    f.type(QStringLiteral("="));
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.cellText(0, 0), QStringLiteral("1="));
}

// Down and Up end the formula being typed and move to the cell below or above, as Return
// does; in the first row Up commits and stays.
TEST(FormulaSession, DownAndUpCommitAndMove)
{
    FormulaFixture f(numbers());
    ASSERT_TRUE(f.table()->focusCell(0, 3));
    f.settle();
    const auto press = [&](Qt::Key key) {
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), key);
        f.settle();
    };
    // The cell was focused without a range, which selects its whole text, so the equals sign
    // begins a formula here even though no caret was placed.
    f.type(QStringLiteral("=A1+B1"));
    press(Qt::Key_Down);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.formula(0, 3), QStringLiteral("=A1+B1"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(1, 3)) << "down a row";
    f.type(QStringLiteral("=A2+B2"));
    press(Qt::Key_Down);
    // Checks that the move closed the first session fully. Were it still open, the second formula
    // would have been added to the text of the first.
    EXPECT_EQ(f.formula(1, 3), QStringLiteral("=A2+B2")) << "its own cell, not after the first";
    EXPECT_EQ(f.cellText(1, 3), QStringLiteral("7"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(2, 3));
    f.type(QStringLiteral("=D2*2"));
    press(Qt::Key_Up);
    EXPECT_EQ(f.formula(2, 3), QStringLiteral("=D2*2"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(1, 3)) << "up a row";
    ASSERT_TRUE(f.table()->focusCell(0, 0));
    f.settle();
    // A1 holds 1, which the focus selected whole, so the sign replaces it and begins a formula.
    // With no row above, the formula is written and the editor stays in row 0.
    f.type(QStringLiteral("=5"));
    press(Qt::Key_Up);
    EXPECT_EQ(f.formula(0, 0), QStringLiteral("=5"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(0, 0)) << "the first row stays";
}

// Tab out of the last cell adds a row; the row and what was typed before it are two steps,
// for a formula as for plain text.
TEST(FormulaSession, TabOutOfTheLastCellIsAStepOfItsOwn)
{
    // Tab in the last cell does two things, writing what was typed and adding a row. Were they one
    // step, a single undo would take the user's text along with the row.
    struct Case {
        const char *name;
        QString typed;
        QString formula;
        QString shown;
    };
    const Case cases[] = {
        {"a formula", QStringLiteral("=1+2"), QStringLiteral("=1+2"), QStringLiteral("3")},
        {"plain text", QStringLiteral("x"), QString(), QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormulaFixture f(numbers());
        ASSERT_TRUE(f.table()->focusCell(3, 3));
        f.settle();
        f.type(c.typed);
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            f.settle();
        };
        press(Qt::Key_Tab);
        ASSERT_EQ(f.stored().rows.size(), 5u) << "a row added";
        ASSERT_EQ(f.formula(3, 3), c.formula);
        ASSERT_EQ(f.cellText(3, 3), c.shown);
        // The first undo must bring the table back to four rows and leave D4 as typed. The second
        // must empty D4, which shows that the two steps lie in that order.
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.stored().rows.size(), 4u) << "the row taken back";
        EXPECT_EQ(f.formula(3, 3), c.formula) << "and only the row";
        EXPECT_EQ(f.cellText(3, 3), c.shown);
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.formula(3, 3), QString());
        EXPECT_EQ(f.cellText(3, 3), QString()) << "then what was typed";
    }
}

TEST(FormulaSession, UnchangedReturnWritesNothingAndTheLastRowStays)
{
    TableData t = numbers();
    t.rows[3][1].formula = QStringLiteral("=SUM(B1:B2)");
    // The value 6 is put in by hand and matches B1 plus B2, 2 and 4. The formula is set on the
    // cell first, since the cell with its formula is then passed in to be shown with that value.
    t.rows[3][1] = TableFormulas::showing(t.rows[3][1], QStringLiteral("6"));
    FormulaFixture f(t, QSize(640, 420), FormulaConventions::swedish());
    f.table()->focusCell(3, 1);
    const int steps = f.note().undoManager().count();
    // Return on a formula cell that isn't being edited opens its formula, and the next Return
    // commits it. The text is unchanged between the two, so the undo count must stay as it was.
    f.key(Qt::Key_Return);
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(B1:B2)"));
    EXPECT_EQ(f.chrome().bar().field().accessibleName(), QStringLiteral("Formula for B4"));
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.note().undoManager().count(), steps) << "no undo step";
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(3, 1)) << "the last row keeps the focus";

    // Swedish conventions show semicolons between arguments.
    TableData round = numbers();
    // The note keeps the formula with a comma whatever the conventions are. The semicolon appears
    // in the bar and in the session, so what is stored doesn't depend on the reader's language.
    round.rows[2][0].formula = QStringLiteral("=ROUND(A1,2)");
    FormulaFixture sv(round, QSize(640, 420), FormulaConventions::swedish());
    sv.table()->focusCell(2, 0);
    EXPECT_EQ(sv.chrome().bar().field().text(), QStringLiteral("=ROUND(A1;2)")) << "the bar outside a session";
    sv.key(Qt::Key_Return);
    EXPECT_EQ(sv.text(), QStringLiteral("=ROUND(A1;2)"));
}

TEST(FormulaSession, TooLongKeepsTheSessionWithTheMessage)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    QString longFormula = QStringLiteral("=1");
    // The text begins with 2 characters and grows by 2, so it stops at 2002, the first even length
    // past 2001 and over the limit of 2000. The content is otherwise a valid formula, so length is
    // the one reason to refuse it.
    while (longFormula.size() < 2001)
        longFormula += QStringLiteral("+1");
    f.formulas().setFormulaText(longFormula, FormulaTextRange{int(longFormula.size()), 0});
    const int beeps = f.table()->beeps();
    f.key(Qt::Key_Return);
    ASSERT_TRUE(f.session()) << "the session stays";
    EXPECT_EQ(f.table()->beeps(), beeps + 1);
    EXPECT_EQ(f.session()->message, QStringLiteral("A formula can be at most 2000 characters long."));
    EXPECT_FALSE(f.chrome().bar().messageLabel().isHidden());
    const int line = int(std::ceil(QFontMetricsF(f.chrome().bar().messageLabel().font()).height()));
    // The bar is 26 high without a message. A message adds one line of its label's font, rounded
    // up, and 6 more, so the expected height follows the font in use.
    EXPECT_EQ(f.chrome().bar().height(), 26 + line + 6);
    EXPECT_EQ(f.formula(2, 0), QString()) << "nothing written";
    // Shortening the text in the same session must be enough to recover. The next Return then
    // commits as usual.
    f.formulas().setFormulaText(QStringLiteral("=1+1"), std::nullopt);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.formula(2, 0), QStringLiteral("=1+1"));
}

TEST(FormulaSession, PickingByPressAndDrag)
{
    TableData t = numbers();
    t.rows[0][1] = spanning("tall", 1, 2); // B1:B2 merged
    // B1 now covers B2, so the stored cell of B2 is taken out of its row. From here on index 1 in
    // that row means C2.
    t.rows[1].erase(t.rows[1].begin() + 1);
    FormulaFixture f(t);
    f.startFormula(3, 3);
    // Index pairs count from 0, so row 2, index 1 is B3 and row 3, index 2 is C4. The reference
    // follows the pointer and is written anew at each cell reached, not added to.
    f.drag({2, 1}, {{3, 2}});
    EXPECT_EQ(f.text(), QStringLiteral("=B3:C4"));
    f.drag({2, 1}, {{3, 2}, {2, 1}});
    EXPECT_EQ(f.text(), QStringLiteral("=B3")) << "back on the start cell, one pick replacing the last";
    f.drag({0, 0}, {});
    EXPECT_EQ(f.text(), QStringLiteral("=A1")) << "a later click replaces the reference";
    // A typed character ends the run of picks. A pick made after it goes in at the caret, where
    // before it would have replaced the last reference.
    f.type(QStringLiteral("+"));
    f.drag({0, 1}, {});
    EXPECT_EQ(f.text(), QStringLiteral("=A1+B1")) << "after typing, a pick inserts; a merged cell is its top-left";
    // From B1 to A1 the plain rectangle would be A1:B1. B1 is two rows high, so the range grows to
    // take in the whole merged cell and becomes A1:B2. It replaces the B1 picked just before,
    // since nothing was typed in between.
    f.drag({0, 1}, {{0, 0}});
    EXPECT_EQ(f.text(), QStringLiteral("=A1+A1:B2")) << "a drag covers the merged span";
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("A1:B2 inserted"));
    EXPECT_EQ(f.formulas().accessibilityLabel(3, 3), QStringLiteral("Formula in D4"));
}

// Cells clicked and dragged over, as the user does, while the formula is typed in the bar: the
// reference goes where the bar's caret was, the caret stays after it and the drag replaces it.
TEST(FormulaSession, PickingWhileTypingInTheBarKeepsTheCaretAfterThePick)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 3);
    FormulaBarField &field = f.chrome().bar().field();
    // The press is near the right edge, past the text, so the caret goes to the end, after the
    // equals sign. The field must get the focus from a real click here, because the test is about
    // what later clicks on the table do to it.
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
    f.settle();
    ASSERT_TRUE(field.hasFocus());
    f.type(QStringLiteral("SUM()"));
    // "=SUM()" has six characters. One step to the left puts the caret at 5, between the brackets,
    // where the reference has to go.
    f.key(Qt::Key_Left);
    ASSERT_EQ(field.selection().location, 5);
    const auto at = [&](int row, int index) { return f.table()->cellRect(row, index)->center().toPoint(); };
    // The click in the field was a moment ago. Moving the clock on keeps the press on the table
    // from being joined with it into a double click.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    QTest::mousePress(f.table(), Qt::LeftButton, Qt::NoModifier, at(1, 1));
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(B2)"));
    EXPECT_TRUE(field.hasFocus()) << "the formula keeps the keys";
    // Five characters stand before the reference and B2 has two, so the caret is at 7, still
    // inside the bracket. Typing "+1" after the drag therefore lands before the closing bracket.
    EXPECT_EQ(field.selection().location, 7) << "the caret after the reference";
    EXPECT_EQ(field.selection().length, 0);
    QTest::mouseMove(f.table(), at(2, 1));
    f.settle();
    QTest::mouseMove(f.table(), at(3, 1));
    f.settle();
    QTest::mouseRelease(f.table(), Qt::LeftButton, Qt::NoModifier, at(3, 1));
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(B2:B4)")) << "the drag replaced the pick";
    EXPECT_TRUE(field.hasFocus());
    f.type(QStringLiteral("+1"));
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(B2:B4+1)")) << "typing goes on after the reference";
    // The session is cancelled so that the unfinished test formula isn't written as the fixture is
    // taken down.
    f.formulas().cancelFormula();
}

// A screen reader reads a formula cell by its spoken label, from the table's cells and from
// the live editor, and "Formula in ..." while the cell's formula is edited.
TEST(FormulaSession, ScreenReadersGetTheSpokenLabels)
{
    TableData t = textTable({{"Item", "Total", "Rate"}, {"1", "", ""}, {"2", "", ""}, {"3", "", "x"}}, true);
    t.rows[1][1].formula = QStringLiteral("=SUM(A2:A4)");
    t.rows[2][2].formula = QStringLiteral("=1/0");
    // The values are worked out before the view exists. B2 becomes 1 + 2 + 3 = 6, and C3 becomes
    // an error value, which the label explains in words.
    t = TableFormulas::recomputingFormulas(t, FormulaConventions::english());
    FormulaFixture f(t);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(f.table());
    ASSERT_TRUE(table);
    // Four rows of three cells, numbered row by row, so a child's number is three times the row
    // plus the column: 4 is B2, 8 is C3, 3 is A2 and 1 is the header cell B1.
    ASSERT_EQ(table->childCount(), 12);
    const auto name = [&](int child) { return table->child(child)->text(QAccessible::Name); };
    EXPECT_EQ(name(4), QStringLiteral("Total, 6, formula: sum of A2 to A4"));
    EXPECT_EQ(table->child(4)->text(QAccessible::Value), QStringLiteral("6"));
    EXPECT_EQ(name(8), QStringLiteral("Rate, error: The formula divides by zero (or by an empty cell)."));
    EXPECT_EQ(name(3), QStringLiteral("1")) << "a plain cell is named by its text";
    EXPECT_EQ(name(1), QStringLiteral("Total"));

    f.table()->focusCell(1, 1);
    ASSERT_TRUE(f.cell());
    // The live editor is a separate element from the table's cell, reached through the canvas.
    // Both must give the same label, or a reader would hear something else when moving into the
    // cell.
    QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(&f.cell()->canvas());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("Total, 6, formula: sum of A2 to A4"));
    f.key(Qt::Key_Return);
    ASSERT_TRUE(f.session());
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("Formula in B2"));
    EXPECT_EQ(name(4), QStringLiteral("Formula in B2"));
    f.key(Qt::Key_Escape);
    ASSERT_FALSE(f.session());
    EXPECT_EQ(name(4), QStringLiteral("Total, 6, formula: sum of A2 to A4"));
}

// A screen reader picks references as a click does: while a formula is typed in one cell,
// pressing another cell's element inserts its address; without a session, and on the formula's
// own cell, there is nothing to press.
TEST(FormulaSession, PressingACellsElementPicksItsReference)
{
    TableData t = numbers();
    t.rows[0][2] = spanning(QString(), 1, 2);
    // C1 reaches down over C2, so the stored C2 is removed. D2 then has index 2 in its row.
    t.rows[1].erase(t.rows[1].begin() + 2);
    FormulaFixture f(t);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(f.table());
    ASSERT_TRUE(table);
    // Finds the element by looking up the cell's place among the grid's placements, because the
    // table's children come in that order. Computing row times width plus index would be wrong
    // here, where the merged cell leaves one row shorter.
    const auto element = [&](int row, int index) -> QAccessibleActionInterface * {
        const auto &placements = f.table()->metrics().grid.placements;
        for (std::size_t i = 0; i < placements.size(); ++i)
            if (placements[i].row == row && placements[i].index == index) {
                QAccessibleInterface *cell = table->child(int(i));
                EXPECT_TRUE(cell);
                return cell ? cell->actionInterface() : nullptr;
            }
        ADD_FAILURE() << "no cell " << row << "," << index;
        return nullptr;
    };
    QAccessibleActionInterface *b1 = element(0, 1);
    ASSERT_TRUE(b1) << "a cell element has actions";
    EXPECT_EQ(b1->actionNames(), QStringList()) << "nothing to press without a formula";

    f.startFormula(3, 0);
    ASSERT_TRUE(f.session());
    // The formula's own cell offers no press, since its address would make the formula refer to
    // itself.
    EXPECT_EQ(element(3, 0)->actionNames(), QStringList()) << "the formula's own cell";
    ASSERT_EQ(element(0, 1)->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    element(0, 1)->doAction(QAccessibleActionInterface::pressAction());
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=B1"));
    element(1, 1)->doAction(QAccessibleActionInterface::pressAction());
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=B2")) << "a second press replaces the picked reference";
    f.type(QStringLiteral("+"));
    element(0, 2)->doAction(QAccessibleActionInterface::pressAction());
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=B2+C1")) << "a merged cell by its top-left address";
    // Pressing an element must leave the focus in the formula's cell, or the Return below would go
    // elsewhere and not commit.
    EXPECT_TRUE(f.cell()->isAncestorOf(QApplication::focusWidget())) << "the formula keeps the keys";
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.formula(3, 0), QStringLiteral("=B2+C1"));
    EXPECT_EQ(element(0, 1)->actionNames(), QStringList()) << "the session ended";
}

// While a formula is typed in a cell, undo takes back its typing in the cell alone; the note's
// history is untouched until the formula is committed.
TEST(FormulaSession, UndoWhileTypingAFormulaStaysInTheFormula)
{
    FormulaFixture f(numbers());
    f.table()->focusCell(2, 0, TextRange(0, 0));
    // Leaves one finished step in the note's history, typed into A3. The formula is then typed
    // next to it, so an undo that reached past the formula would show at once as a lost 7.
    f.type(QStringLiteral("7"));
    f.key(Qt::Key_Tab);
    ASSERT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Typing"));
    const int steps = f.note().undoManager().count();
    f.table()->focusCell(2, 1, TextRange(0, 0));
    f.type(QStringLiteral("="));
    f.type(QStringLiteral("a1"));
    ASSERT_EQ(f.text(), QStringLiteral("=a1"));
    // The actions are refreshed so that their state and titles are read for the moment, not for
    // some earlier selection.
    f.cell()->actions().refresh();
    QAction *undo = f.cell()->actions().action(EditorCommand::undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Typing"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    f.settle();
    ASSERT_TRUE(f.session());
    // Undo takes back "a1" but not the equals sign that opened the session, so the formula stays
    // open with its text reduced to "=".
    EXPECT_EQ(f.text(), QStringLiteral("=")) << "the formula's typing went";
    EXPECT_EQ(f.note().undoManager().count(), steps);
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("7")) << "the note's step stays";
    f.key(Qt::Key_Escape);
    ASSERT_FALSE(f.session());
    // The same key, once the session has been cancelled, goes to the note's history and takes back
    // the 7 typed into A3.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.cellText(2, 0), QString()) << "outside the formula the note's history answers";
}

// Another window in front only borrows the keys: a formula typed in the cell or in the bar's
// field, or an "=" typed over a cell's whole text, is still being typed when the window comes
// back, the caret where it was; a click in the note's text then commits it.
TEST(FormulaSession, AnotherWindowInFrontKeepsTheFormulaBeingTyped)
{
    enum class Where { cell, field, overTheWholeText };
    struct Case {
        const char *name;
        Where where;
        int row, index;
        const char *typed;    // after the "="
        const char *afterBack; // typed once the window is back, one place left of the end
        const char *committed;
    };
    // One step left of the end, "b" turns "=a1+1" into "=a1+b1", and "a1*" turns "=b1*2" into
    // "=b1*a1*2". A caret that came back at the end, or at the start, would give a different
    // formula, so the committed text checks the caret too.
    const Case cases[] = {
        {"typed in the cell", Where::cell, 2, 0, "a1+1", "b", "=A1+B1"},
        {"typed in the bar's field", Where::field, 2, 1, "b1*2", "a1*", "=B1*A1*2"},
        {"an equals sign over all of a cell's text", Where::overTheWholeText, 0, 0, "", "b2", "=B2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormulaFixture f(numbers());
        const QString stored = f.cellText(c.row, c.index);
        // In the third case the range covers the 1 stored in A1, so the sign typed over it begins
        // a formula. In the other two the cells are empty and an empty range does.
        if (c.where == Where::overTheWholeText)
            ASSERT_TRUE(f.table()->focusCell(c.row, c.index, TextRange(0, stored.size())));
        else
            ASSERT_TRUE(f.table()->focusCell(c.row, c.index, TextRange(0, 0)));
        f.type(QStringLiteral("="));
        ASSERT_TRUE(f.session());
        FormulaBarField &field = f.chrome().bar().field();
        if (c.where == Where::field) {
            QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
            f.settle();
            ASSERT_TRUE(field.hasFocus());
        }
        f.type(QString::fromUtf8(c.typed));
        const QString typed = QStringLiteral("=") + QString::fromUtf8(c.typed);
        ASSERT_EQ(f.text(), typed);
        // With nothing typed after the sign, a step to the left would put the caret in front of
        // it, and the text typed later would end up before the equals sign.
        if (!QString::fromUtf8(c.typed).isEmpty())
            f.key(Qt::Key_Left);
        QWidget *keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);

        {
            // The other window lives only in this block, so it is gone before the note's window is
            // made active again.
            QWidget other;
            activateAnotherWindow(other);
            // Two different kinds of focus are checked here. The application's focus goes to the
            // other window, while the note's window still remembers the formula's widget as its
            // own and gives it the keys when it comes back.
            ASSERT_NE(QApplication::focusWidget(), keys);
            ASSERT_TRUE(f.session()) << "the formula is still being typed";
            EXPECT_EQ(f.text(), typed);
            EXPECT_EQ(f.cellText(c.row, c.index), stored) << "nothing written";
            EXPECT_TRUE(f.cell()) << "the cell's editor stays";
            EXPECT_EQ(f.view->window()->focusWidget(), keys) << "its window's focus is still the formula's";
        }
        f.view->activateWindow();
        tovra::test::awaitUntil([&] { return QApplication::focusWidget() == keys; });
        ASSERT_TRUE(f.session());
        f.type(QString::fromUtf8(c.afterBack));
        EXPECT_EQ(field.text(), f.text());

        // A click in the note's text leaves the formula: it is written.
        QWidget *noteText = f.view->scrollView().viewport();
        // The click lies near the bottom of the viewport, below the table and its bar, so it
        // reaches the note's text. The commit may follow on a later turn, which is why the test
        // waits for the session to end.
        QTest::mouseClick(noteText, Qt::LeftButton, Qt::NoModifier, QPoint(30, noteText->height() - 10));
        tovra::test::awaitUntil([&] { return !f.session(); });
        EXPECT_EQ(f.formula(c.row, c.index), QString::fromUtf8(c.committed));
    }
}

// A plain cell typed in, then another window in front: the cell's editor and its caret are
// there when the window comes back, and the next keys go on into the cell.
TEST(TableCellFocus, AnotherWindowInFrontKeepsTheCellBeingTyped)
{
    // The caret is put between the two letters before the switch. Reading "acb" at the end shows
    // that both the editor and the caret's place were kept, where "abc" would mean that the caret
    // had been set anew.
    FormulaFixture f(numbers());
    ASSERT_TRUE(f.table()->focusCell(2, 0, TextRange(0, 0)));
    f.type(QStringLiteral("ab"));
    f.key(Qt::Key_Left);
    QWidget *keys = QApplication::focusWidget();
    ASSERT_TRUE(f.cell() && f.cell()->isAncestorOf(keys));
    {
        QWidget other;
        activateAnotherWindow(other);
        ASSERT_TRUE(f.cell()) << "the cell's editor stays";
        EXPECT_EQ(f.view->window()->focusWidget(), keys);
    }
    f.view->activateWindow();
    tovra::test::awaitUntil([&] { return QApplication::focusWidget() == keys; });
    f.type(QStringLiteral("c"));
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("acb"));
}

// While another window is in front, the focus moves to the note's text in the table's window
// (a link followed from that window): coming back, the formula is written and the cell's editor
// goes, as after a click in the text. A plain cell's editor goes too.
TEST(FormulaSession, AFocusMovedWhileAnotherWindowIsInFrontEndsTheFormula)
{
    for (const bool formula : {true, false}) {
        SCOPED_TRACE(formula ? "a formula" : "a plain cell");
        FormulaFixture f(numbers());
        ASSERT_TRUE(f.table()->focusCell(2, 0, TextRange(0, 0)));
        f.type(formula ? QStringLiteral("=a1+1") : QStringLiteral("ab"));
        ASSERT_EQ(f.session() != nullptr, formula);
        QWidget *noteCanvas = &f.view->scrollView();
        {
            QWidget other;
            activateAnotherWindow(other);
            // In a window that isn't active, setting the focus only changes which widget that
            // window remembers. The canvas gets the keys once the window is active again, so the
            // cell has no ordinary loss of focus to react to while the other window is in front.
            noteCanvas->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(f.view->window()->focusWidget(), noteCanvas);
        }
        f.view->activateWindow();
        tovra::test::awaitUntil([&] { return QApplication::focusWidget() == noteCanvas; });
        // Both the session and the editor have to go. For the plain cell there is no session from
        // the start, so there the wait is for the editor alone.
        tovra::test::awaitUntil([&] { return !f.session() && !f.cell(); });
        if (formula)
            EXPECT_EQ(f.formula(2, 0), QStringLiteral("=A1+1"));
        else
            EXPECT_EQ(f.cellText(2, 0), QStringLiteral("ab"));
    }
}

// An "=" that an input method commits starts a formula as the typed key does, committed at once
// or after a composition, into an empty cell or over its whole text; after text it is text, and
// a read-only note's cell takes neither.
TEST(FormulaSession, AnInputMethodsEqualsSignBeginsAFormulaAsTheKeyDoes)
{
    enum class Route { key, commit, composed };
    // Each case says whether a session begins and what the note holds afterwards. Over the whole
    // text the stored value stays 1, because the session writes nothing until it is committed.
    // After text the sign is stored at once.
    const struct Case {
        const char *name;
        Route route;
        int row;
        std::optional<TextRange> selection; // absent: the whole text
        bool readOnly;
        bool begins;
        QString stored; // the cell's text afterwards
    } cases[] = {
        {"an empty cell", Route::commit, 2, TextRange(0, 0), false, true, QString()},
        {"an empty cell, composed", Route::composed, 2, TextRange(0, 0), false, true, QString()},
        {"over the whole text", Route::commit, 0, std::nullopt, false, true, QStringLiteral("1")},
        {"after text", Route::commit, 0, TextRange(1, 0), false, false, QStringLiteral("1=")},
        {"after text, composed", Route::composed, 0, TextRange(1, 0), false, false, QStringLiteral("1=")},
        {"a read-only note, committed", Route::commit, 2, TextRange(0, 0), true, false, QString()},
        {"a read-only note, typed", Route::key, 2, TextRange(0, 0), true, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormulaFixture f(numbers());
        if (c.readOnly)
            f.note().setEditable(false);
        ASSERT_TRUE(f.table()->focusCell(c.row, 0, c.selection));
        f.settle();
        QWidget *canvas = QApplication::focusWidget();
        ASSERT_TRUE(canvas && f.cell()->isAncestorOf(canvas));
        if (c.route == Route::key) {
            f.type(QStringLiteral("="));
        } else {
            // A composing event first shows the sign as unfinished text, then the commit below
            // delivers it. The sign must count once, at the commit, so both routes share the same
            // checks.
            if (c.route == Route::composed) {
                QInputMethodEvent composing(QStringLiteral("="), {});
                QCoreApplication::sendEvent(canvas, &composing);
            }
            QInputMethodEvent committed;
            committed.setCommitString(QStringLiteral("="));
            QCoreApplication::sendEvent(canvas, &committed);
            f.settle();
        }
        EXPECT_EQ(f.session() != nullptr, c.begins);
        EXPECT_EQ(f.cellText(c.row, 0), c.stored);
        if (!c.begins)
            continue;
        EXPECT_EQ(f.text(), QStringLiteral("="));
        // The input method inserts its own text and the session supplies an equals sign too. A
        // doubled sign would mean that both had been written.
        EXPECT_FALSE(f.cell()->textView().textStorage().string().contains(QStringLiteral("==")));
        EXPECT_EQ(f.cell()->selection(), TextRange(1, 0)) << "the caret after the equals sign";
        EXPECT_TRUE(f.chrome().bar().isVisible());
        EXPECT_TRUE(f.chrome().columnHeaders().isVisible());
        EXPECT_TRUE(f.chrome().rowHeaders().isVisible());
    }
}

TEST(FormulaSession, F4CyclesAndBeepsWithNothingAtTheCaret)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("B3"));
    QStringList seen;
    // Four presses go through the four forms of the reference and end at the plain one again, so
    // the list shows both the order and that it closes.
    for (int i = 0; i < 4; ++i) {
        f.key(Qt::Key_F4);
        seen << f.text();
    }
    EXPECT_EQ(seen, (QStringList{"=$B$3", "=B$3", "=$B3", "=B3"}));
    // After the plus sign the caret touches no reference, so F4 has nothing to change. It beeps
    // and leaves the text alone.
    f.type(QStringLiteral("+"));
    const int beeps = f.table()->beeps();
    f.key(Qt::Key_F4);
    EXPECT_EQ(f.table()->beeps(), beeps + 1);
    EXPECT_EQ(f.text(), QStringLiteral("=B3+"));
}

TEST(FormulaSession, EscapeClosesCompletionThenCancels)
{
    TableData t = numbers();
    t.rows[2][2] = TableCell::withText(QStringLiteral("kept"));
    FormulaFixture f(t);
    // No range is given, so the whole word is selected, which is what lets the equals sign begin a
    // formula in a filled cell.
    f.table()->focusCell(2, 2);
    f.type(QStringLiteral("="));
    ASSERT_TRUE(f.session()) << "a wholly selected cell starts a formula";
    f.type(QStringLiteral("su"));
    ASSERT_TRUE(f.session()->completion);
    EXPECT_EQ(f.session()->completion->names, (QStringList{"SUM", "SUMIF"}));
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("2 functions: SUM, SUMIF"));
    // The first Escape has the list to close and stops there. Only with no list open does the next
    // one cancel the session, so a user who dismisses the names doesn't lose the formula.
    f.key(Qt::Key_Escape);
    ASSERT_TRUE(f.session());
    EXPECT_FALSE(f.session()->completion);
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.cellText(2, 2), QStringLiteral("kept"));
    ASSERT_TRUE(f.cell());
    // The stored text and the editor's text are checked separately, because the editor showed the
    // formula during the session and must be filled again from the cell. Just the first four
    // characters are compared.
    EXPECT_EQ(f.cell()->textView().textStorage().string().left(4), QStringLiteral("kept"))
        << "the stored content is back";
}

TEST(FormulaSession, DoubleClickAndAutoSumAndCommitBeforeSaving)
{
    TableData t = numbers();
    t.rows[0][2].formula = QStringLiteral("=A1+B1");
    t.rows[0][2] = TableFormulas::showing(t.rows[0][2], QStringLiteral("3"));
    FormulaFixture f(t);
    f.doubleClickInWindow(0, 2);
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=A1+B1"));
    EXPECT_FALSE(f.session()->inBar) << "typed in the cell";
    f.formulas().cancelFormula();

    // For A3 the numbers above are A1 and A2, so the range offered is A1:A2. The session is left
    // open with the range selected, so a user can type or pick another one over it.
    f.formulas().autoSum(QStringLiteral("SUM"), 2, 0);
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(A1:A2)"));
    // "=SUM(" takes five characters and "A1:A2" another five, so the selection starts at 5 and is
    // 5 long.
    EXPECT_EQ(f.cell()->selection(), TextRange(5, 5)) << "the range selected";
    EXPECT_EQ(f.formula(2, 0), QString()) << "not committed";
    // Writes a formula that is still open without any key or change of focus, so that saving can't
    // leave it out. The result is 1 + 3 = 4.
    f.note().commitTableFormulas();
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.formula(2, 0), QStringLiteral("=SUM(A1:A2)"));
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("4"));
}

// The first click of a double click focuses the formula cell and selects its value, and the bar
// comes over the text above the table: the second press meets the cell's new editor, or the
// editor it already had, and the double-clicked cell's formula opens in the cell.
TEST(FormulaSession, ADoubleClickOpensTheFormulaWhereverTheSecondPressLands)
{
    // Each case gives the row, an optional step that puts the user somewhere first, and a check of
    // the widget met by the second press.
    struct Case {
        const char *name;
        int row;
        std::function<void(FormulaFixture &)> before;  // where the user is first
        std::function<bool(FormulaFixture &, QWidget *)> lands;
    };
    // Accepts the editor or any widget inside it, since the press lands on an inner part. Without
    // an editor the answer is no, and the widget isn't looked at.
    const auto ownEditor = [](FormulaFixture &f, QWidget *w) { return f.cell() && f.cell()->isAncestorOf(w); };
    const Case cases[] = {
        {"the first row", 0, nullptr, ownEditor},
        {"a lower row", 3, nullptr, ownEditor},
        {"the bar already shows", 3, [](FormulaFixture &f) { f.clickInWindow(3, 0); }, ownEditor},
        {"the cell already edited: both presses on its editor", 1,
         [](FormulaFixture &f) { f.clickInWindow(1, 2); }, ownEditor},
    };
    // A failed assertion returns from the function it is in. Keeping the body in a function of its
    // own ends just that case, and the loop goes on with the rest.
    const auto run = [](const Case &c) {
        TableData t = numbers();
        t.rows[std::size_t(c.row)][2].formula = QStringLiteral("=A1+B1");
        t.rows[std::size_t(c.row)][2] = TableFormulas::showing(t.rows[std::size_t(c.row)][2], QStringLiteral("3"));
        FormulaFixture f(t);
        if (c.before)
            c.before(f);
        QWidget *under = f.doubleClickInWindow(c.row, 2);
        EXPECT_TRUE(c.lands(f, under)) << "the second press met " << (under ? under->objectName().toStdString() : "");
        ASSERT_TRUE(f.session());
        EXPECT_EQ(std::pair(f.session()->row, f.session()->index), std::pair(c.row, 2));
        EXPECT_EQ(f.text(), QStringLiteral("=A1+B1"));
        EXPECT_FALSE(f.session()->inBar);
        ASSERT_TRUE(f.cell());
        EXPECT_TRUE(f.cell()->isAncestorOf(QApplication::focusWidget())) << "typed in the cell";
        EXPECT_EQ(f.cell()->textView().string().left(6), QStringLiteral("=A1+B1"));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// ---------------------------------------------------------------------------
// Completion popup

TEST(FormulaPopup, ListTipSizesAndAccepting)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("su"));
    FormulaPopupView &popup = f.chrome().popup();
    EXPECT_TRUE(popup.isVisible());
    // The list has 8 of margin in total and 22 for each name, so two names make 52. The width is
    // the same with names or with a tip.
    EXPECT_EQ(popup.size(), QSize(380, 8 + 22 * 2)) << "two names, no tip";
    f.key(Qt::Key_Up);
    EXPECT_EQ(f.session()->completionIndex, 1) << "up from the first wraps to the last";
    f.key(Qt::Key_Down);
    // Up from 0 went to 1, the last name. Down now wraps back to 0, and the Down after it goes to
    // 1 again, which is SUMIF.
    EXPECT_EQ(f.session()->completionIndex, 0);
    f.key(Qt::Key_Down);
    EXPECT_TRUE(EditorAccessibility::lastAnnouncement().startsWith(QStringLiteral("SUMIF, ")));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&popup);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Functions"));
    EXPECT_EQ(list->text(QAccessible::Value), QStringLiteral("SUMIF")) << "the highlighted name";
    // "sum" still matches SUM and SUMIF. As the names are the same, the highlight stays on the
    // second one, and the Return that follows takes SUMIF.
    f.type(QStringLiteral("m"));
    EXPECT_EQ(f.session()->completionIndex, 1) << "the same names keep the highlight";
    f.key(Qt::Key_Return);
    // Accepting replaces the letters typed and adds an opening bracket. That puts the caret inside
    // a call, so the list gives way to the tip.
    EXPECT_EQ(f.text(), QStringLiteral("=SUMIF("));
    ASSERT_TRUE(f.session()->tip);
    EXPECT_FALSE(f.session()->completion);
    EXPECT_EQ(popup.size(), QSize(380, 32)) << "a tip alone";

    // The caret is at 8, after the last letter. Down moves to the second name, and typing "i" then
    // leaves a single name, for which index 1 would lie outside the list, so it has to go back to
    // 0.
    f.formulas().setFormulaText(QStringLiteral("=AVERAGE"), FormulaTextRange{8, 0});
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.session()->completionIndex, 1);
    f.type(QStringLiteral("i"));
    EXPECT_EQ(f.session()->completion->names, QStringList{"AVERAGEIF"});
    EXPECT_EQ(f.session()->completionIndex, 0) << "the names changed: the highlight resets";
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(),
              QStringLiteral("AVERAGEIF, The average of the cells that meet a condition."));

    // Accepting before an existing "(" adds no second one.
    f.formulas().setFormulaText(QStringLiteral("=SU(A1)"), FormulaTextRange{3, 0});
    // The caret at 3 stands between "SU" and the bracket already there. Completing the name must
    // leave "=SUM(A1)" and not "=SUM((A1)".
    ASSERT_TRUE(f.session()->completion);
    f.formulas().acceptCompletion(0);
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(A1)"));

    // Rows: floor((y - 4) / 22), nothing above 4 or below the names.
    popup.update({"A", "B", "C"}, 0, std::nullopt);
    EXPECT_EQ(popup.preferredSize(), QSize(380, 74));
    EXPECT_EQ(popup.positionAt(3), std::nullopt);
    EXPECT_EQ(popup.positionAt(4), 0);
    EXPECT_EQ(popup.positionAt(26), 1);
    EXPECT_EQ(popup.positionAt(70), std::nullopt);

    // A selection hides list and tip.
    f.formulas().setFormulaText(QStringLiteral("=SU"), FormulaTextRange{1, 2});
    EXPECT_FALSE(f.session()->completion);
    EXPECT_FALSE(f.session()->tip);
}

// The list and the tip follow the cell's caret however it moves: keys, Shift+keys, a click in
// its text. A stale list would take Return, Up and Down.
// The bar's field given the keys by a screen reader puts its caret at the end of the formula:
// the tip goes with the caret out of the call.
// A name in the list is taken by the primary button only: a right or middle press leaves the
// formula as typed and opens no menu over it.
TEST(FormulaPopup, OnlyThePrimaryButtonAccepts)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("su"));
    FormulaPopupView &popup = f.chrome().popup();
    ASSERT_TRUE(popup.isVisible());
    int menus = 0;
    struct MenuCounter : QObject {
        int *shown;
        explicit MenuCounter(int *count) : shown(count) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The menu is closed through a queued call, because it is still being shown when the
            // event passes here. The queued call also ends a menu that runs its own event loop,
            // which would otherwise hold up the test.
            if (auto *menu = qobject_cast<QMenu *>(watched); menu && event->type() == QEvent::Show) {
                ++*shown;
                QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
            }
            return false;
        }
    } counter(&menus);
    qApp->installEventFilter(&counter);
    QWidget *window = f.view->window();
    // The names begin at 4 and are 22 high, so 4 + 11 is the middle of the first one, SUM.
    const QPoint at = popup.mapTo(window, QPoint(40, 4 + 11));
    const auto pressWith = [&](Qt::MouseButton button) {
        const int time = QTest::lastMouseTimestamp += 1000;
        qt_handleMouseEvent(window->windowHandle(), QPointF(at), window->mapToGlobal(QPointF(at)), button, button,
                            QEvent::MouseButtonPress, Qt::NoModifier, time);
        qt_handleMouseEvent(window->windowHandle(), QPointF(at), window->mapToGlobal(QPointF(at)), Qt::NoButton,
                            button, QEvent::MouseButtonRelease, Qt::NoModifier, time + 20);
        QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        f.settle();
    };
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        pressWith(button);
        ASSERT_TRUE(f.session());
        EXPECT_EQ(f.text(), QStringLiteral("=su")) << "nothing taken by button " << int(button);
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(menus, 0) << "no menu over the formula";
    // The same point with the left button takes the name. This shows that the two presses before
    // it were aimed at a name and were ignored because of their button.
    pressWith(Qt::LeftButton);
    EXPECT_EQ(f.text(), QStringLiteral("=SUM("));
    f.formulas().cancelFormula();
}

TEST(FormulaPopup, TheFieldsCaretPlacedOnFocusUpdatesTheTip)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("SUM(1)+2"));
    // "=SUM(1)+2" has nine characters. Four steps back from 9 lead to 5, just after the opening
    // bracket and so inside the call, where the tip shows.
    for (int i = 0; i < 4; ++i)
        f.key(Qt::Key_Left);
    ASSERT_TRUE(f.session() && f.session()->tip) << "the caret in the call";
    ASSERT_TRUE(f.chrome().popup().isVisible());
    FormulaBarField &field = f.chrome().bar().field();
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&field);
    ASSERT_TRUE(element && element->actionInterface());
    // The focus comes through the accessibility action, with no click that would place the caret.
    // The field puts it at 9 itself, and the tip must be worked out again for that place.
    element->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    f.settle();
    ASSERT_TRUE(field.hasFocus());
    ASSERT_EQ(field.selection().location, 9) << "the caret at the end";
    EXPECT_FALSE(f.session()->tip);
    EXPECT_FALSE(f.chrome().popup().isVisible());
    f.formulas().cancelFormula();
}

TEST(FormulaPopup, TheCaretMovedInTheCellUpdatesListAndTip)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("su"));
    ASSERT_TRUE(f.session() && f.session()->completion);
    // Selecting the u leaves a range and no caret, so the list goes. Return would otherwise have
    // been taken by the list and would have written SUM where the user typed "su".
    f.key(Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(f.cell()->selection(), TextRange(2, 1)) << "the u is selected";
    EXPECT_FALSE(f.session()->completion) << "a selection lists nothing";
    EXPECT_FALSE(f.chrome().popup().isVisible());
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.session()) << "Return commits";
    EXPECT_EQ(f.formula(2, 0).toLower(), QStringLiteral("=su")) << "what was typed, not a completion";

    f.startFormula(3, 0);
    // The text has eleven characters. The caret starts at 11 and arguments count from 0, so after
    // the comma the tip is on argument 1.
    f.type(QStringLiteral("ROUND(A1,2"));
    ASSERT_TRUE(f.session() && f.session()->tip);
    EXPECT_EQ(f.session()->tip->argument, 1);
    // A marker is announced so that silence can be checked: if it is still the last announcement
    // after a key, nothing was said in between.
    EditorAccessibility::announce(nullptr, QStringLiteral("marker"));
    f.key(Qt::Key_Left);
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("marker")) << "the same argument: nothing said";
    // From 10 the next two steps go to 9 and 8. At 9 the caret is before the comma and so in the
    // first argument, and at 8 it is between the A and the 1.
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    ASSERT_EQ(f.cell()->selection(), TextRange(8, 0));
    ASSERT_TRUE(f.session()->tip);
    EXPECT_EQ(f.session()->tip->argument, 0) << "the caret went back into A1";
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), f.session()->tip->text) << "another argument: the tip said";
    EditorAccessibility::announce(nullptr, QStringLiteral("marker"));
    f.key(Qt::Key_Left);
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("marker")) << "said once";
    // One step right and then End takes the caret to the end of the text again, so the tip has to
    // move back to the second argument.
    f.key(Qt::Key_Right);
    f.key(Qt::Key_End);
    ASSERT_TRUE(f.session()->tip);
    EXPECT_EQ(f.session()->tip->argument, 1);
    f.formulas().cancelFormula();

    struct Case {
        const char *name;
        std::function<void(FormulaFixture &)> move; // takes the caret off the name being typed
    };
    const Case cases[] = {
        {"Home", [](FormulaFixture &g) { g.key(Qt::Key_Home); }},
        {"Left twice",
         [](FormulaFixture &g) {
             g.key(Qt::Key_Left);
             g.key(Qt::Key_Left);
         }},
        {"a click before the name",
         [](FormulaFixture &g) {
             // Position 1 lies between the equals sign and the s. The caret's rectangle is in the
             // canvas's own coordinates, so the scroll offset is taken off to get a point in the
             // viewport.
             EditorCanvas &canvas = g.cell()->canvas();
             const QPointF at = canvas.caretRect(1).center() - canvas.scrollOffset();
             QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
             g.settle();
         }},
    };
    // Each case types in a column of its own, B4 to D4, so no case meets a formula left by the one
    // before.
    int column = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.startFormula(3, column);
        f.type(QStringLiteral("su"));
        ASSERT_TRUE(f.session() && f.session()->completion);
        c.move(f);
        const TextRange moved = f.cell()->selection();
        // At 0 or 1 the caret has no letters of a name before it. Home gives 0, and the other two
        // moves give 1.
        ASSERT_LE(moved.location, 1);
        EXPECT_FALSE(f.session()->completion) << "no name before the caret";
        EXPECT_FALSE(f.chrome().popup().isVisible());
        // What was last said is kept before pressing Down. A list that was hidden but still active
        // would take the key and announce a name, and the comparison below would show it.
        const QString heard = EditorAccessibility::lastAnnouncement();
        f.key(Qt::Key_Down);
        EXPECT_FALSE(f.session()) << "Down on no list ends the entry, as Return does";
        EXPECT_EQ(EditorAccessibility::lastAnnouncement(), heard) << "no name picked from a list";
        EXPECT_EQ(f.formula(3, column).toLower(), QStringLiteral("=su"));
        ++column;
    }

    // Typed in the bar, then a click in the cell's text: the cell's caret is the one read.
    f.startFormula(0, 3);
    FormulaBarField &field = f.chrome().bar().field();
    field.setFocus(Qt::OtherFocusReason);
    f.settle();
    ASSERT_TRUE(f.session() && f.session()->inBar);
    f.type(QStringLiteral("su"));
    ASSERT_TRUE(f.session()->completion);
    EditorCanvas &canvas = f.cell()->canvas();
    const QPointF at = canvas.caretRect(1).center() - canvas.scrollOffset();
    // The session began in the bar, whose own caret is still after "su". The click gives the cell
    // the keys, so the list must be judged by the cell's caret at 1, or the Return would complete
    // a name.
    QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    f.settle();
    ASSERT_EQ(f.cell()->selection(), TextRange(1, 0));
    EXPECT_FALSE(f.session()->completion) << "no name before the cell's caret";
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.formula(0, 3).toLower(), QStringLiteral("=su"));
}

// ---------------------------------------------------------------------------
// Bar and strips

TEST(FormulaBar, ShowsOnlyWhereFormulasAreWorkedWith)
{
    // A table without formulas gets no bar when a plain cell is focused, so notes with ordinary
    // tables look as they would without this feature.
    FormulaFixture plain(numbers());
    plain.table()->focusCell(0, 0);
    EXPECT_FALSE(plain.chrome().bar().isVisible()) << "no formulas: no bar";

    TableData t = numbers();
    t.rows[2][0].formula = QStringLiteral("=1/0");
    t.rows[2][0] = TableFormulas::showing(t.rows[2][0], QStringLiteral("#DIV/0!"));
    FormulaFixture f(t);
    // C2 has no formula itself. The bar shows because A3 has one, and it gives the address and the
    // hint to type an equals sign.
    f.table()->focusCell(1, 2);
    FormulaBarView &bar = f.chrome().bar();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(f.chrome().columnHeaders().isVisible()) << "strips only during a session";
    EXPECT_EQ(bar.addressLabel().text(), QStringLiteral("C2"));
    EXPECT_EQ(bar.field().placeholder(), QStringLiteral("Type = to start a formula"));
    EXPECT_GE(bar.width(), 320);
    EXPECT_TRUE(bar.messageLabel().isHidden());

    f.table()->focusCell(2, 0);
    EXPECT_FALSE(bar.messageLabel().isHidden()) << "an error value explained";
    // The explanation exists for the cell that shows an error and is absent for A2, a plain
    // number.
    EXPECT_TRUE(f.formulas().errorExplanation(2, 0).has_value());
    EXPECT_FALSE(f.formulas().errorExplanation(1, 0).has_value());

    // Leaving the table hides the bar on the next turn.
    f.table()->leave();
    f.settle();
    EXPECT_FALSE(bar.isVisible());

    // Breaks at the ends are dropped, and those inside become one space: the tab after the
    // semicolon and the break before the plus sign each leave a single space.
    EXPECT_EQ(CellPaste::oneLine(QStringLiteral("\nSUM(A1;\tB2)\r\n+ 1\n")),
              QStringLiteral("SUM(A1; B2) + 1"));

    // An "fx" item starts "=NAME(" in the active cell.
    f.table()->focusCell(3, 3);
    auto menu = bar.functionsMenu();
    const auto actions = menu->actions();
    // The title is matched with a space after the name, since AVERAGEIF begins with the same
    // letters.
    const auto average = std::find_if(actions.begin(), actions.end(), [](QAction *a) {
        return a->text().startsWith(QStringLiteral("AVERAGE "));
    });
    ASSERT_NE(average, actions.end());
    (*average)->trigger();
    f.settle();
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=AVERAGE("));
    EXPECT_EQ(std::pair(f.session()->row, f.session()->index), std::pair(3, 3));
}

// The address, "fx" and the placeholder stand out from the bar's panel in either scheme, also
// when the scheme changes while the bar shows.
TEST(FormulaBar, ItsLabelsReadInEitherScheme)
{
    TableData t = numbers();
    t.rows[2][0].formula = QStringLiteral("=1+1");
    t.rows[2][0] = TableFormulas::showing(t.rows[2][0], QStringLiteral("2"));
    FormulaFixture f(t);
    f.table()->focusCell(1, 2);
    FormulaBarView &bar = f.chrome().bar();
    ASSERT_TRUE(bar.isVisible());
    auto *fx = bar.findChild<QToolButton *>(QStringLiteral("formulaFunctions"));
    ASSERT_TRUE(fx);
    // The most any pixel of a part differs in lightness from the panel under it.
    const auto contrast = [&](const QWidget &part) {
        // Only the part's own rectangle is grabbed, but from the bar, so the panel behind it is in
        // the picture. A label that is drawn in the panel's colour gives a contrast near 0.
        const QImage shot = bar.grab(part.geometry()).toImage();
        const int panel = bar.palette().color(QPalette::Base).lightness();
        // Differences are taken without their sign, so the same measure serves dark text on a
        // light panel and light text on a dark one.
        int most = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                most = std::max(most, std::abs(QColor(shot.pixel(x, y)).lightness() - panel));
        return most;
    };
    const auto readable = [&](const char *scheme) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(bar.field().placeholder(), QStringLiteral("Type = to start a formula"));
        EXPECT_GT(contrast(bar.addressLabel()), 90) << "the address";
        EXPECT_GT(contrast(*fx), 90) << "fx";
        EXPECT_GT(contrast(bar.field()), 90) << "the placeholder";
    };
    readable("light");
    QPalette dark = f.view->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // The palette is set on the view while the bar is showing. The bar has to take it over, and
    // the assertion below stops the test if it hasn't, since the dark measurements would then mean
    // nothing.
    f.view->setPalette(dark);
    f.settle();
    ASSERT_LT(bar.palette().color(QPalette::Base).lightness(), 128) << "the bar follows the view";
    readable("dark");
}

// "fx" is dim as the address is; each functions menu item shows its name in the monospaced
// semibold face, two spaces, then the summary dimmed, also on a narrow bar.
TEST(FormulaBar, FxAndTheFunctionsMenuInTheirFaces)
{
    TableData t = numbers();
    t.rows[2][0].formula = QStringLiteral("=1+1");
    t.rows[2][0] = TableFormulas::showing(t.rows[2][0], QStringLiteral("2"));
    FormulaFixture f(t);
    f.table()->focusCell(1, 2);
    FormulaBarView &bar = f.chrome().bar();
    ASSERT_TRUE(bar.isVisible());
    // The darkest lightness drawn in a rectangle of an image.
    const auto darkest = [](const QImage &image, const QRect &rect) {
        int most = 255;
        for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
            for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x)
                most = std::min(most, QColor(image.pixel(x, y)).lightness());
        return most;
    };
    auto *fx = bar.findChild<QToolButton *>(QStringLiteral("formulaFunctions"));
    ASSERT_TRUE(fx);
    const QImage fxShot = bar.grab(fx->geometry()).toImage();
    const QImage addressShot = bar.grab(bar.addressLabel().geometry()).toImage();
    // Both parts are grabbed in the same way and compared by their darkest pixel. The allowance of
    // 24 leaves room for different letter shapes, whose strokes don't reach the full colour
    // equally.
    EXPECT_NEAR(darkest(fxShot, fxShot.rect()), darkest(addressShot, addressShot.rect()), 24)
        << "fx in the address's secondary colour";
    EXPECT_GT(darkest(fxShot, fxShot.rect()), 90) << "not the text colour";

    std::unique_ptr<QMenu> menu = bar.functionsMenu();
    const auto actions = menu->actions();
    const auto average = std::find_if(actions.begin(), actions.end(), [](QAction *a) {
        return a->text().startsWith(QStringLiteral("AVERAGE  "));
    });
    ASSERT_NE(average, actions.end()) << "the item's text: name, two spaces, summary";
    menu->ensurePolished();
    // The menu is never opened here, so it is polished and given its preferred size by hand before
    // the rows are measured and drawn.
    menu->resize(menu->sizeHint());
    const QImage shot = menu->grab().toImage();
    const QRect row = menu->actionGeometry(*average);
    // The name's width is measured with the same face the item is expected to use. If the menu
    // drew it in another one, the two rectangles below would cut through the wrong letters.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    mono.setWeight(QFont::DemiBold);
    const int nameWidth = QFontMetrics(mono).horizontalAdvance(QStringLiteral("AVERAGE"));
    const int spaces = QFontMetrics(mono).horizontalAdvance(QStringLiteral("  "));
    // The name's run and the summary's, by the monospaced measure, inside the row.
    int nameLeft = row.right();
    // Goes from the left to the first column that has a pixel darker than 128. The right edge
    // means that nothing was found yet, and it ends the search as soon as it is replaced.
    for (int x = row.left(); x < row.right() && nameLeft == row.right(); ++x)
        if (darkest(shot, QRect(x, row.top(), 1, row.height())) < 128)
            nameLeft = x;
    const QRect name(nameLeft, row.top(), nameWidth, row.height());
    const QRect summary(nameLeft + nameWidth + spaces, row.top(), 120, row.height());
    EXPECT_LT(darkest(shot, name), 80) << "the name in the text colour";
    // The name must be clearly darker than the summary, not only dark itself, because a summary
    // drawn in the text colour would pass a plain check for readable text.
    EXPECT_GT(darkest(shot, summary), darkest(shot, name) + 50) << "the summary dimmed";
    EXPECT_GE(menu->sizeHint().width(), row.left() + nameWidth + spaces) << "the whole row fits";
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("formula-functions-menu.png"), {menu.get()}));

    // In the dark scheme the name is light and the summary dimmer, on the menu's dark panel.
    QPalette dark = menu->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        dark.setColor(role, QColor(30, 30, 30));
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(230, 230, 230));
    menu->setPalette(dark);
    // The rectangles measured in the light scheme are used again. The menu keeps its size and
    // fonts, so the name and the summary are at the same places.
    const QImage darkShot = menu->grab().toImage();
    const auto lightest = [](const QImage &image, const QRect &rect) {
        int most = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                most = std::max(most, QColor(image.pixel(x, y)).lightness());
        return most;
    };
    EXPECT_GT(lightest(darkShot, name), 180) << "the name reads on the dark panel";
    EXPECT_GT(lightest(darkShot, summary), 110) << "the summary reads too";
    EXPECT_LT(lightest(darkShot, summary), lightest(darkShot, name) - 30) << "and is dimmer";
    EXPECT_TRUE(saveScreen(darkShot, QStringLiteral("formula-functions-menu-dark.png"), {menu.get()}));
}

// The bar, the strips and the completion list float over the note beside their table: scrolled
// with the wheel, the note takes them along, until the bar stops 2 points below the top of what
// shows.
TEST(FormulaBar, TheChromeFollowsTheNotesScroll)
{
    FormulaFixture f(numbers(), QSize(640, 420), FormulaConventions::english(), 30);
    EditorCanvas &note = f.view->scrollView();
    ASSERT_GT(note.verticalScrollBar()->maximum(), 0) << "the note scrolls";
    // The table near the top of what shows, with room for the list below its cell.
    for (int i = 0; i < 100 && !(f.table() && f.table()->isVisible() && f.table()->y() < 160); ++i) {
        note.verticalScrollBar()->setValue(note.verticalScrollBar()->value() + 20);
        f.settle();
    }
    ASSERT_TRUE(f.table());
    ASSERT_GT(f.table()->y(), 120);
    f.startFormula(2, 2);
    f.type(QStringLiteral("SU"));
    ASSERT_TRUE(f.session());
    FormulaChrome &c = f.chrome();
    std::vector<QWidget *> views{&c.bar(), &c.columnHeaders(), &c.rowHeaders(), &c.popup()};
    for (QWidget *view : views)
        ASSERT_TRUE(view->isVisible()) << view->objectName().toStdString();
    // Positions are taken relative to the table, not to the window. They stay equal as long as the
    // parts move with it, however far the note scrolls.
    const auto offsets = [&] {
        std::vector<std::pair<int, int>> out;
        for (QWidget *view : views)
            out.emplace_back(view->x() - f.table()->x(), view->y() - f.table()->y());
        return out;
    };
    const auto before = offsets();
    ASSERT_GT(c.bar().y(), 2) << "the bar is not held at the top yet";
    const auto wheel = [&](int notches) {
        QWidget *viewport = note.viewport();
        // The pointer is in the top left corner of the viewport, away from the table, so the note
        // gets the wheel and not the grid. A notch is 120, and a negative value scrolls down.
        const QPoint at(10, 10);
        QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
        f.settle();
    };
    const int tableBefore = f.table()->y();
    wheel(1);
    ASSERT_LT(f.table()->y(), tableBefore) << "the note scrolled";
    ASSERT_GT(c.bar().y(), 2);
    EXPECT_EQ(offsets(), before) << "each view moved with the table";
    EXPECT_TRUE(f.session()) << "scrolling leaves the formula open";

    // Once the table's top is above the viewport, the bar no longer keeps its distance from it and
    // stops at 2. The column letters aren't held in this way, so their offset is still the first
    // one measured.
    for (int i = 0; i < 20 && f.table()->y() >= 0; ++i)
        wheel(1);
    ASSERT_LT(f.table()->y(), 0) << "the grid's top went out of sight";
    EXPECT_EQ(c.bar().y(), 2) << "the bar stays at the top of what shows";
    EXPECT_EQ(offsets()[1], before[1]) << "the strips go with the grid";
    f.formulas().cancelFormula();
}

// The scroll bar's thumb dragged with the mouse by `pixels` of the track.
void dragThumb(QScrollBar &bar, int pixels)
{
    // The style needs the bar's range, value and steps to say where the thumb is, so they are
    // copied into the option by hand. A press beside the thumb would page the bar and not drag it.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QPoint from = thumb.center();
    const QPoint to = from + QPoint(0, pixels);
    // The same button is named in all three events, while the set of buttons held is empty for the
    // release, as it is when the window system reports one.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), bar.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    FormulaFixture::settle();
}

// A jump of the scroll bar's thumb, however far, takes the focused table and its chrome along
// as a small scroll does: below what shows they wait where the table is, above it the bar
// keeps to the table and shows over no other text.
TEST(FormulaBar, TheChromeFollowsAJumpOfTheScrollBar)
{
    FormulaFixture f(numbers(), QSize(640, 420), FormulaConventions::english(), 200);
    EditorCanvas &note = f.view->scrollView();
    QScrollBar &scroll = *note.verticalScrollBar();
    for (int i = 0; i < 400 && !(f.table() && f.table()->isVisible() && f.table()->y() < 100); ++i) {
        scroll.setValue(scroll.value() + 20);
        f.settle();
    }
    ASSERT_TRUE(f.table());
    ASSERT_GT(f.table()->y(), 60);
    f.startFormula(2, 2);
    f.type(QStringLiteral("SU"));
    ASSERT_TRUE(f.session());
    // A guarded pointer, so that it turns null if the view is destroyed during the jump. A plain
    // lookup afterwards could find a new view and hide the loss.
    QPointer<TableView> table = f.table();
    FormulaChrome &c = f.chrome();
    std::vector<QWidget *> views{&c.bar(), &c.columnHeaders(), &c.rowHeaders(), &c.popup()};
    const auto offsets = [&] {
        std::vector<std::pair<int, int>> out;
        for (QWidget *view : views)
            out.emplace_back(view->x() - table->x(), view->y() - table->y());
        return out;
    };
    const auto before = offsets();
    const qsizetype location = f.note().structure().tableCharacters(TextRange(0, f.note().length())).front().location;
    // Where the note lays the table out now, in the viewport.
    const auto laidOut = [&] {
        const auto frame = note.attachmentFrame(location);
        return frame ? frame->translated(-note.scrollOffset()).toAlignedRect().topLeft() : QPoint();
    };
    const int screen = note.viewport()->height();
    const QRect shown = note.viewport()->rect();

    struct Jump {
        const char *name;
        int pixels; // of the track
    };
    // Half a screen of track stands for many screens of text in a note with 400 extra paragraphs,
    // so the jump goes well past the part around the table that is laid out on screen.
    for (const Jump &jump : {Jump{"up, the table below what shows", -screen / 2},
                             Jump{"down, the table above what shows", screen / 2}}) {
        SCOPED_TRACE(jump.name);
        const int value = scroll.value();
        dragThumb(scroll, jump.pixels);
        ASSERT_GT(std::abs(scroll.value() - value), 4 * screen) << "several screens at once";
        ASSERT_TRUE(table) << "the focused table keeps its view";
        ASSERT_TRUE(f.session()) << "the formula stays open";
        EXPECT_EQ(table->pos(), laidOut()) << "the table went with its paragraph";
        EXPECT_FALSE(table->geometry().intersects(shown));
        const auto now = offsets();
        EXPECT_EQ(now[1], before[1]) << "the column letters went with the table";
        EXPECT_EQ(now[2], before[2]) << "the row numbers went with the table";
        // Below or above its cell, as it fits in what shows.
        const QRect cell(f.cell()->mapTo(note.viewport(), QPoint()), f.cell()->size());
        const QRect list = c.popup().geometry();
        // The list lies 2 below its cell or 2 above it. The extra 1 is there because the bottom of
        // a QRect is its last row of pixels, not the edge after it.
        EXPECT_TRUE(list.top() == cell.bottom() + 1 + 2 || list.bottom() + 1 == cell.top() - 2)
            << "the list went with its cell";
        // The bar's distance is compared only when the table ends up below what shows. With the
        // table above, the bar may be held back as it is in small scrolls, so there the test asks
        // just that nothing shows over the text.
        if (jump.pixels < 0) {
            EXPECT_EQ(now[0], before[0]) << "the bar went with the table";
        }
        for (QWidget *view : views)
            EXPECT_FALSE(view->isVisible() && view->geometry().intersects(shown))
                << view->objectName().toStdString() << " shows over other text";
        // The old value is set again directly, so the next jump starts from the same place and the
        // offsets can be compared with the first ones exactly.
        scroll.setValue(value);
        f.settle();
        EXPECT_EQ(table->pos(), laidOut());
        EXPECT_EQ(offsets(), before) << "back where they were";
    }
    f.formulas().cancelFormula();
}

// A formula typed in the bar keeps its table as the focus in a cell does: a jump of the scroll
// bar far past the table and back leaves the table, the formula and its caret as they were.
TEST(FormulaBar, AFormulaTypedInTheBarOutlivesAJumpOfTheScrollBar)
{
    FormulaFixture f(numbers(), QSize(640, 420), FormulaConventions::english(), 200);
    EditorCanvas &note = f.view->scrollView();
    QScrollBar &scroll = *note.verticalScrollBar();
    for (int i = 0; i < 400 && !(f.table() && f.table()->isVisible() && f.table()->y() < 100); ++i) {
        scroll.setValue(scroll.value() + 20);
        f.settle();
    }
    ASSERT_TRUE(f.table());
    f.startFormula(2, 2);
    FormulaBarField &field = f.chrome().bar().field();
    // The bar has the focus in this test and not the cell. The table's view holds no focused
    // widget of its own then, and it must still be kept for the sake of its open formula.
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
    f.settle();
    ASSERT_TRUE(field.hasFocus());
    f.type(QStringLiteral("SUM(A1"));
    ASSERT_EQ(f.text(), QStringLiteral("=SUM(A1"));
    QPointer<TableView> table = f.table();
    QPointer<FormulaBarField> kept = &field;
    const int screen = note.viewport()->height();
    for (const int pixels : {screen / 2, -screen / 2}) {
        SCOPED_TRACE(pixels);
        const int value = scroll.value();
        dragThumb(scroll, pixels);
        ASSERT_GT(std::abs(scroll.value() - value), 4 * screen) << "several screens at once";
        ASSERT_TRUE(table) << "the table keeps its view";
        ASSERT_TRUE(kept) << "and its bar";
        ASSERT_TRUE(f.session()) << "the formula stays open";
        EXPECT_TRUE(kept->hasFocus());
        EXPECT_EQ(f.text(), QStringLiteral("=SUM(A1"));
        EXPECT_EQ(kept->text(), QStringLiteral("=SUM(A1"));
        // "=SUM(A1" has seven characters, so 7 is the caret at the end. The bracket typed after
        // the jumps must land there.
        EXPECT_EQ(kept->selection().location, 7);
        EXPECT_EQ(kept->selection().length, 0);
    }
    ASSERT_TRUE(table && kept);
    f.type(QStringLiteral(")"));
    EXPECT_EQ(f.text(), QStringLiteral("=SUM(A1)")) << "typing goes on where it was";
    f.formulas().cancelFormula();
}

// A table's view that goes away with a formula open (its host dropped it) commits the formula
// as a focus moving away would, and leaves no formula text on the table behind it.
TEST(FormulaBar, ATableViewGoingAwayCommitsItsOpenFormula)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    f.type(QStringLiteral("1+2"));
    ASSERT_TRUE(f.session());
    // The pointer is taken before the view is deleted. The attachment belongs to the note and
    // lives on, so it can be asked afterwards whether formula text was left on it.
    const TableAttachment *attachment = &f.table()->attachment(); // the note keeps it
    ASSERT_TRUE(attachment->formulaText());
    delete f.table();
    f.settle();
    // The stored table is read through the note's structure, which needs no table view.
    EXPECT_EQ(f.formula(2, 0), QStringLiteral("=1+2"));
    EXPECT_FALSE(attachment->formulaText());
}

// The formula bar floats over the note's text above the table: a click that shows it, and a
// right-click that takes the focus to a menu, leave every row where the pointer found it, and
// the menu acts on the row right-clicked, the way the user saw it before the first click.
TEST(FormulaBar, TheBarNeverMovesTheRowsUnderThePointer)
{
    TableData t = textTable({{"Item", "Cost"}, {"Pens", "2"}, {"Ink", "3"}, {"Total", ""}, {"", ""}}, true);
    t.rows[3][1].formula = QStringLiteral("=SUM(B2:B3)");
    t = TableFormulas::recomputingFormulas(t, FormulaConventions::english());
    FormulaFixture f(t);
    QWidget *viewport = f.view->scrollView().viewport();
    const auto rects = [&] {
        std::vector<QRect> all;
        for (int r = 0; r < 5; ++r)
            for (int i = 0; i < 2; ++i)
                all.push_back(f.table()->cellRect(r, i)->toAlignedRect().translated(f.table()->mapTo(viewport, QPoint())));
        return all;
    };
    const std::vector<QRect> before = rects();
    // The point of the last row is taken before the first click shows the bar. The right-click
    // uses it later, so a table pushed down by the bar would have another row under the pointer.
    const QPoint lastRow = f.inWindow(4, 0);
    f.clickInWindow(1, 1);
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(1, 1));
    ASSERT_TRUE(f.chrome().bar().isVisible());
    EXPECT_EQ(rects(), before) << "the bar took no room of the table's";
    EXPECT_LE(f.chrome().bar().geometry().bottom(), before.front().top()) << "it lies above the grid";

    // The right-click goes where the empty last row was seen; the menu's Delete Row is chosen.
    struct Chooser : QObject {
        bool chosen = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *menu = qobject_cast<QMenu *>(watched);
            // Acts on the table's own menu and only once. Other menus, and a later showing of this
            // one, pass through untouched.
            if (!menu || event->type() != QEvent::Show || menu->objectName() != QLatin1String("tableMenu") || chosen)
                return false;
            chosen = true;
            // The choice waits for the next turn because the menu is still opening when its show
            // event passes here. The timer is tied to the menu, so it doesn't fire if the menu is
            // gone, and closing the menu lets the right-click finish.
            QTimer::singleShot(0, menu, [menu] {
                for (QAction *action : menu->actions())
                    if (action->text() == QLatin1String("Delete Row"))
                        action->trigger();
                menu->close();
            });
            return false;
        }
    } chooser;
    qApp->installEventFilter(&chooser);
    QWidget *window = f.view->window();
    const int time = QTest::lastMouseTimestamp += 1000;
    qt_handleMouseEvent(window->windowHandle(), QPointF(lastRow), window->mapToGlobal(QPointF(lastRow)),
                        Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress, Qt::NoModifier, time);
    qt_handleMouseEvent(window->windowHandle(), QPointF(lastRow), window->mapToGlobal(QPointF(lastRow)),
                        Qt::NoButton, Qt::RightButton, QEvent::MouseButtonRelease, Qt::NoModifier, time + 20);
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    f.settle();
    qApp->removeEventFilter(&chooser);
    ASSERT_TRUE(chooser.chosen) << "the right-click opened the table's menu";
    // Five rows less one. Row 3 still being the total, with 2 + 3 = 5, shows that the empty row 4
    // was the one deleted.
    ASSERT_EQ(f.stored().rows.size(), 4u) << "a row went";
    EXPECT_EQ(f.cellText(3, 0), QStringLiteral("Total")) << "the empty last row, not the total";
    EXPECT_EQ(f.cellText(3, 1), QStringLiteral("5"));
}

// A long error explanation is shortened at its tail to the width its label has where the bar
// was placed, the first time the bar shows and again when the window's width changes.
TEST(FormulaBar, ALongMessageIsShortenedToTheBarAsPlaced)
{
    TableData t = numbers();
    // The cell refers to itself, which gives an error whose explanation is longer than a bar in a
    // window 360 wide can show. The assertion below makes sure of that, so the shortening is
    // really tested.
    t.rows[2][0].formula = QStringLiteral("=A3");
    t = TableFormulas::recomputingFormulas(t, FormulaConventions::english());
    FormulaFixture f(t, QSize(360, 420));
    f.clickInWindow(2, 0);
    FormulaBarView &bar = f.chrome().bar();
    ASSERT_TRUE(bar.isVisible());
    QLabel &label = bar.messageLabel();
    ASSERT_FALSE(label.isHidden());
    const QString full = f.formulas().errorExplanation(2, 0).value_or(QString());
    const QFontMetrics metrics(label.font());
    // Works out the expected text from the label's present font and width each time it is called,
    // so the same check holds after the window has been resized.
    const auto shortened = [&] { return metrics.elidedText(full, Qt::ElideRight, label.contentsRect().width()); };
    ASSERT_GT(metrics.horizontalAdvance(full), label.contentsRect().width()) << "too long for the bar";
    EXPECT_EQ(label.text(), shortened());
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(label.text()), label.contentsRect().width());

    // First a wide window, where the whole explanation may fit, then one narrower than at the
    // start. The text has to be shortened from the full message each time, or the narrow result
    // would lose words for good.
    for (const QSize size : {QSize(900, 420), QSize(330, 420)}) {
        const int before = bar.width();
        f.view->resize(size);
        // The bar is placed again some time after the window changes size, so the test waits for
        // its width to change before it reads the label.
        QTRY_VERIFY(bar.width() != before);
        EXPECT_EQ(label.text(), shortened()) << size.width();
        EXPECT_TRUE(label.text() == full || label.text().endsWith(QChar(0x2026)));
        EXPECT_LE(metrics.horizontalAdvance(label.text()), label.contentsRect().width());
    }
}

// A table that is the note's first block has no room above it: the bar goes where there is
// room, over the text below, and leaves the column letters free to click and every row where
// it was.
TEST(FormulaBar, WithNoRoomAboveTheTableTheBarLeavesTheLettersAndRowsFree)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FormulaFixture f(numbers(), QSize(640, 420), FormulaConventions::english(), 0, dark, false);
        QWidget *window = f.view->window();
        const auto rects = [&] {
            std::vector<QRect> all;
            for (int r = 0; r < 4; ++r)
                for (int i = 0; i < 4; ++i)
                    all.push_back(f.table()->cellRect(r, i)->toAlignedRect().translated(f.table()->mapTo(window, QPoint())));
            return all;
        };
        // The rows keep their places as the bar shows (the edited row grows only with its text).
        const QRect top = rects().front();
        f.clickInWindow(2, 0);
        ASSERT_TRUE(f.cell());
        f.type(QStringLiteral("="));
        ASSERT_TRUE(f.session());
        FormulaChrome &c = f.chrome();
        ASSERT_TRUE(c.bar().isVisible());
        ASSERT_TRUE(c.columnHeaders().isVisible());
        // Measured again once the formula is open, because the edited row may grow with its text.
        // The first cell is compared with its place before the click, and this list serves for the
        // checks during the session.
        const std::vector<QRect> before = rects();
        EXPECT_EQ(before.front(), top) << "the bar took no room above the grid";
        const QRect bar(c.bar().mapTo(window, QPoint()), c.bar().size());
        const QRect letters(c.columnHeaders().mapTo(window, QPoint()), c.columnHeaders().size());
        EXPECT_FALSE(bar.intersects(letters)) << "the bar leaves the letters free";
        for (const QRect &cell : before)
            EXPECT_FALSE(bar.intersects(cell)) << "the bar covers no row";
        const QRect shown(f.view->scrollView().viewport()->mapTo(window, QPoint()),
                          f.view->scrollView().viewport()->size());
        EXPECT_TRUE(shown.contains(bar)) << "the bar is on screen";
        f.view->repaint();
        f.settle();
        EXPECT_TRUE(saveScreen(*f.view,
                               dark ? QStringLiteral("formula-bar-first-block-dark.png")
                                    : QStringLiteral("formula-bar-first-block.png"),
                               Widths::asShown));

        FormulaHeaderStrip &strip = c.columnHeaders();
        // The second item is the letter B. The point is looked up in the window first, so a bar
        // lying over the letters is reported as such and not as a wrong reference.
        const QPoint at = strip.mapTo(window, strip.itemFrames()[1].center().toPoint());
        EXPECT_EQ(window->childAt(at), &strip) << "nothing lies over the letter B";
        const int time = QTest::lastMouseTimestamp += 1000;
        f.windowMouse(at, QEvent::MouseButtonPress, time);
        f.windowMouse(at, QEvent::MouseButtonRelease, time + 20);
        QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        f.settle();
        // The formula is in column A, so a click on B gives the whole column.
        EXPECT_EQ(f.text(), QStringLiteral("=B:B"));
        EXPECT_EQ(rects(), before) << "no row moved";
        f.formulas().cancelFormula();
    }
}

TEST(FormulaBar, TypingInTheFieldMirrorsIntoTheCell)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 1);
    FormulaBarField &field = f.chrome().bar().field();
    field.setFocus(Qt::OtherFocusReason);
    f.settle();
    // Moving the focus from the cell to the bar is a loss of focus for the cell, which elsewhere
    // commits the formula. Here the session must go on, with the bar marked as the place of
    // typing.
    ASSERT_TRUE(f.session()) << "the bar takes the session over";
    EXPECT_TRUE(f.session()->inBar);
    f.type(QStringLiteral("b1*2"));
    EXPECT_EQ(f.text(), QStringLiteral("=b1*2"));
    EXPECT_TRUE(f.cell()->textView().textStorage().string().startsWith(QStringLiteral("=b1*2")));
    // The breaks at the ends of the pasted text are dropped and the tab becomes a space, so the
    // formula stays on one line. One undo then takes back the whole paste and leaves the typing
    // before it.
    field.paste(QStringLiteral("\n+1\t+1\n"));
    EXPECT_EQ(f.text(), QStringLiteral("=b1*2+1 +1"));
    field.undo();
    EXPECT_EQ(f.text(), QStringLiteral("=b1*2"));
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.session());
    EXPECT_EQ(f.formula(2, 1), QStringLiteral("=B1*2"));
}

// Text dropped on the bar's field goes into the formula as one line, where it lands; the note
// beside the table takes nothing. Outside a session the drop starts one in the bar.
TEST(FormulaBar, TextDroppedOnTheFieldGoesIntoTheFormula)
{
    TableData t = numbers();
    t.rows[0][2].formula = QStringLiteral("=A1+1");
    t = TableFormulas::recomputingFormulas(std::move(t), FormulaConventions::english());
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "while a formula is typed in the cell" : "on a formula cell's bar");
        FormulaFixture f(t);
        if (session) {
            f.startFormula(2, 1);
            f.type(QStringLiteral("a1"));
        } else {
            f.table()->focusCell(0, 2);
        }
        FormulaBarField &field = f.chrome().bar().field();
        ASSERT_TRUE(field.isVisible());
        // The text in the bar before the drop differs by route: what was typed so far in the
        // session, or the stored formula of C1. The dropped text is added after it in both.
        const QString before = session ? QStringLiteral("=a1") : QStringLiteral("=A1+1");
        ASSERT_EQ(field.text(), before);
        const QString noteBefore = f.note().string();
        QMimeData dragged;
        dragged.setText(QStringLiteral("\n+b1\t*2\n"));
        QWidget *window = f.view->window();
        // Past the end of the formula's text.
        const WindowDrop drop
            = dropInWindow(window, field.mapTo(window, QPoint(field.width() - 4, field.height() / 2)), dragged);
        f.settle();
        EXPECT_TRUE(drop.accepted);
        // The receiver is checked as well as the result. The note beneath the bar also takes text,
        // and a drop that went there would be accepted too.
        EXPECT_EQ(drop.receiver.data(), &field);
        ASSERT_TRUE(f.session());
        EXPECT_EQ(f.text(), before + QStringLiteral("+b1 *2"));
        EXPECT_EQ(field.text(), f.text());
        EXPECT_EQ(f.note().string(), noteBefore) << "nothing lands in the note";
        f.key(Qt::Key_Return);
        EXPECT_FALSE(f.session());
        // References are put in capitals when the formula is written, while the space that stood
        // for the tab is kept.
        EXPECT_EQ(f.formula(session ? 2 : 0, session ? 1 : 2),
                  session ? QStringLiteral("=A1+B1 *2") : QStringLiteral("=A1+1+B1 *2"));
    }
}

// Undo and Redo of a formula, typed as Ctrl+Z and Ctrl+Shift+Z in its cell, bring the bar up
// to date: its formula and its error, and, once no formula is left in the table, the bar goes.
TEST(FormulaBar, UndoAndRedoOfAFormulaUpdateTheBar)
{
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the table's only formula" : "beside another formula");
        TableData t = numbers();
        if (!alone) {
            t.rows[0][3].formula = QStringLiteral("=A1+1");
            t = TableFormulas::recomputingFormulas(std::move(t), FormulaConventions::english());
        }
        FormulaFixture f(t);
        f.startFormula(2, 0);
        f.type(QStringLiteral("1/0"));
        f.key(Qt::Key_Return);
        ASSERT_EQ(f.formula(2, 0), QStringLiteral("=1/0"));
        // Return moved the focus down to A4, so A3 is focused again to have the bar show its
        // formula.
        ASSERT_TRUE(f.table()->focusCell(2, 0));
        f.settle();
        FormulaBarView &bar = f.chrome().bar();
        ASSERT_TRUE(bar.isVisible());
        ASSERT_EQ(bar.field().text(), QStringLiteral("=1/0"));
        ASSERT_FALSE(bar.messageLabel().isHidden());
        const auto press = [&](Qt::KeyboardModifiers modifiers) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, modifiers);
            f.settle();
        };

        // The undo empties A3. If it held the table's only formula the bar has no reason to show,
        // otherwise it stays with the address and an empty field.
        press(Qt::ControlModifier);
        ASSERT_EQ(f.formula(2, 0), QString()) << "the Formula step undone";
        if (alone) {
            EXPECT_FALSE(bar.isVisible()) << "no formula left";
        } else {
            EXPECT_TRUE(bar.isVisible());
            EXPECT_EQ(bar.field().text(), QString());
            EXPECT_TRUE(bar.messageLabel().isHidden()) << "no error to explain";
            EXPECT_EQ(bar.addressLabel().text(), QStringLiteral("A3"));
        }

        // After the redo the bar has to come back by itself, with the formula and the explanation,
        // though the focus never left the cell.
        press(Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(f.formula(2, 0), QStringLiteral("=1/0")) << "and redone";
        EXPECT_TRUE(bar.isVisible());
        EXPECT_EQ(bar.field().text(), QStringLiteral("=1/0"));
        EXPECT_FALSE(bar.messageLabel().isHidden()) << "its error explained again";
    }
}

// Typing over the value of a formula cell takes its formula out, and the bar follows: it shows
// no formula and no error, and goes once no formula is left in the table.
TEST(FormulaBar, TypingOverAFormulasValueUpdatesTheBar)
{
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the table's only formula" : "beside another formula");
        TableData t = numbers();
        t.rows[2][0].formula = QStringLiteral("=1/0");
        if (!alone)
            t.rows[0][3].formula = QStringLiteral("=A1+1");
        t = TableFormulas::recomputingFormulas(std::move(t), FormulaConventions::english());
        FormulaFixture f(t);
        // Focusing without a range selects the shown error value, so the 7 replaces it whole.
        ASSERT_TRUE(f.table()->focusCell(2, 0));
        f.settle();
        FormulaBarView &bar = f.chrome().bar();
        ASSERT_TRUE(bar.isVisible());
        ASSERT_EQ(bar.field().text(), QStringLiteral("=1/0"));
        ASSERT_FALSE(bar.messageLabel().isHidden());
        f.type(QStringLiteral("7"));
        // The formula goes with the first key, not when the cell is left. Otherwise the table
        // would hold a 7 that the next calculation turned back into an error.
        ASSERT_EQ(f.formula(2, 0), QString());
        ASSERT_EQ(f.cellText(2, 0), QStringLiteral("7"));
        if (alone) {
            EXPECT_FALSE(bar.isVisible());
        } else {
            EXPECT_TRUE(bar.isVisible());
            EXPECT_EQ(bar.field().text(), QString());
            EXPECT_TRUE(bar.messageLabel().isHidden());
        }
    }
}

// While the bar's field has the keys, the note's commands act on the field or not at all: the
// editor's own actions, as the menus hold them, undo the field's typing and copy its text, the
// note's formatting is off, and keys the field has no use for go nowhere else.
TEST(FormulaBar, TheNotesCommandsAndKeysStayWithTheField)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 1);
    FormulaBarField &field = f.chrome().bar().field();
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
    f.settle();
    ASSERT_TRUE(field.hasFocus());
    f.type(QStringLiteral("b1"));
    ASSERT_EQ(f.text(), QStringLiteral("=b1"));
    // Something of the note's own selected, for its commands to act on.
    f.note().selection().setSelectedRange(TextRange(0, 6));
    const QString noteText = f.note().string();
    const int noteSteps = f.note().undoManager().count();

    EditorActions &actions = f.view->actions();
    actions.refresh();
    QAction *undo = actions.action(EditorCommand::undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Typing"));
    // In the field one undo takes back one typed character, so "=b1" becomes "=b".
    undo->trigger();
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=b"));
    actions.refresh();
    EXPECT_EQ(actions.action(EditorCommand::redo)->text(), QStringLiteral("Redo Typing"));
    QAction *selectAll = actions.action(EditorCommand::selectAll);
    ASSERT_TRUE(selectAll->isEnabled());
    selectAll->trigger();
    actions.refresh();
    QAction *copy = actions.action(EditorCommand::copy);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    ASSERT_TRUE(AppPasteboard::forPaste());
    // What was copied is the field's text. The note's own selection would have given "Before".
    EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("=b"));
    EXPECT_FALSE(actions.action(EditorCommand::tovraToggleBold)->isEnabled());
    // Select All left the whole formula selected, and the 2 typed below would have replaced it.
    // The caret is put back at the end first.
    field.setSelection({2, 0});

    // In the note these keys would work on the selected word. The field has no use for them and
    // must not let them travel on to its parents.
    f.key(Qt::Key_B, Qt::ControlModifier);
    f.key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(f.note().string(), noteText) << "the note's text is untouched";
    EXPECT_EQ(f.note().undoManager().count(), noteSteps);
    EXPECT_FALSE(EditorCommands::selectionHas(f.note(), MarkSet::bold));
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=b"));
    f.type(QStringLiteral("2"));
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.formula(2, 1), QStringLiteral("=B2"));
}

QStringList menuTitles(QMenu &menu)
{
    QStringList titles;
    // Separators are left out and a disabled item gets "(off)" after its title, so a menu's items,
    // order and state can be compared as one list.
    for (QAction *a : menu.actions())
        if (!a->isSeparator())
            titles << a->text() + (a->isEnabled() ? "" : " (off)");
    return titles;
}

QAction *menuItem(QMenu &menu, const QString &title)
{
    // Matches the whole title and gives null when no item has it.
    for (QAction *a : menu.actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// A click while composing ends the composition where it was, then places the caret.
TEST(FormulaBar, AClickWhileComposingCommitsTheComposedTextWhereItWas)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 1);
    FormulaBarField &field = f.chrome().bar().field();
    field.setFocus(Qt::OtherFocusReason);
    f.settle();
    f.type(QStringLiteral("LEN(\""));
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QCoreApplication::sendEvent(&field, &composing);
    ASSERT_EQ(field.preedit(), QStringLiteral("にほ"));
    // The point is at the left edge. The composed text must be committed at the end, where it was
    // being written, before the caret moves to 0, or it would turn up in front of the equals sign.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(1, field.height() / 2));
    EXPECT_EQ(field.preedit(), QString());
    EXPECT_EQ(f.text(), QStringLiteral("=LEN(\"にほ"));
    EXPECT_EQ(field.inputMethodQuery(Qt::ImCursorPosition).toInt(), 0) << "the caret goes to the click";
}

// Text composed through an input method goes into the formula; the field's context menu
// offers the standard text commands.
TEST(FormulaBar, InputMethodsAndTheTextMenu)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 1);
    FormulaBarField &field = f.chrome().bar().field();
    field.setFocus(Qt::OtherFocusReason);
    f.settle();
    ASSERT_TRUE(f.session());
    EXPECT_TRUE(field.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(field.inputMethodQuery(Qt::ImEnabled).toBool());
    f.type(QStringLiteral("LEN("));
    ASSERT_EQ(f.text(), QStringLiteral("=LEN("));
    f.type(QStringLiteral("\""));
    {
        QInputMethodEvent composing(QStringLiteral("にほん"), {});
        QCoreApplication::sendEvent(&field, &composing);
    }
    EXPECT_EQ(field.preedit(), QStringLiteral("にほん"));
    EXPECT_EQ(f.text(), QStringLiteral("=LEN(\"")) << "composing text isn't in the formula yet";
    // The surrounding text given to the input method leaves out the part being composed, which the
    // method knows already and would otherwise count twice.
    EXPECT_EQ(field.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("=LEN(\""));
    {
        QInputMethodEvent committed;
        // The committed text differs from the composed one, as when kana are turned into kanji.
        // This shows that the commit replaces the composed text and isn't added to it.
        committed.setCommitString(QStringLiteral("日本"));
        QCoreApplication::sendEvent(&field, &committed);
    }
    EXPECT_EQ(field.preedit(), QString());
    EXPECT_EQ(f.text(), QStringLiteral("=LEN(\"日本"));
    // "=LEN(" and the quotation mark make six characters, and the two committed ones bring the
    // caret to 8.
    EXPECT_EQ(field.inputMethodQuery(Qt::ImCursorPosition).toInt(), 8);
    // The input method hears where the caret went after the commit, and after an arrow.
    InputMethodEar ear;
    // The caret's rectangle is moved from the field's coordinates into the window's, so that it
    // can be compared with what the input method was told.
    const auto caret = [&] {
        return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(field.mapTo(field.window(), QPoint()));
    };
    QTest::keyClick(&field, Qt::Key_Left);
    EXPECT_EQ(field.inputMethodQuery(Qt::ImCursorPosition).toInt(), 7);
    EXPECT_EQ(ear.waitFor(caret()), caret()) << "after Left";
    EXPECT_EQ(field.inputMethodQuery(Qt::ImAbsolutePosition).toInt(), 7);
    EXPECT_EQ(field.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QStringLiteral("=LEN(\"日"));
    EXPECT_EQ(field.inputMethodQuery(Qt::ImTextAfterCursor).toString(), QStringLiteral("本"));
    // Kept to show that with Shift the anchor remains at 7 while the cursor's rectangle moves one
    // character to the left.
    const QRect at7 = field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(field.inputMethodQuery(Qt::ImAnchorRectangle).toRect(), at7);
    QTest::keyClick(&field, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(field.inputMethodQuery(Qt::ImAnchorRectangle).toRect(), at7) << "the anchor stays";
    EXPECT_LT(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), at7.left());
    QTest::keyClick(&field, Qt::Key_End);
    EXPECT_EQ(ear.waitFor(caret()), caret()) << "after End";
    // Composing, the caret the method reads is drawn after the composed text.
    const QRect beforeComposing = caret();
    {
        QInputMethodEvent composing(QStringLiteral("かな"), {});
        QCoreApplication::sendEvent(&field, &composing);
    }
    (void)test::runEventsUntil([&] { return ear.heard.left() > beforeComposing.left(); }, 5000);
    EXPECT_GT(ear.heard.left(), beforeComposing.left() + 5);
    {
        // An event with neither composed nor committed text ends the composition, and nothing is
        // added to the formula. The caret must then be reported at its place from before.
        QInputMethodEvent cancelled;
        QCoreApplication::sendEvent(&field, &cancelled);
    }
    EXPECT_EQ(ear.waitFor(beforeComposing), beforeComposing) << "back where it was";
    f.type(QStringLiteral("\")"));

    // Puts some text on the pasteboard so that Paste is enabled. Undo is on because of the typing,
    // Redo is off as nothing was undone, and Cut, Copy and Delete are off because nothing is
    // selected.
    AppPasteboard::copy([](QMimeData &data) {
        data.setText(QStringLiteral("x"));
        return true;
    });
    std::unique_ptr<QMenu> menu = field.contextMenu();
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Undo", "Redo (off)", "Cut (off)", "Copy (off)", "Paste", "Delete (off)",
                                              "Select All"}));
    menuItem(*menu, QStringLiteral("Select All"))->trigger();
    // The six characters up to the quotation mark, the two committed ones, and the closing
    // quotation mark and bracket make ten.
    EXPECT_EQ(field.selection(), (FormulaTextRange{0, 10}));
    // A new menu is asked for before each command, since the enabled state of the items is that of
    // the moment the menu was made.
    menu = field.contextMenu();
    menuItem(*menu, QStringLiteral("Copy"))->trigger();
    ASSERT_TRUE(AppPasteboard::forPaste());
    EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("=LEN(\"日本\")"));
    // The four characters from 5 are the quoted text with its marks, so cutting them leaves
    // "=LEN()" with the caret between the brackets, where Paste puts them back.
    field.setSelection({5, 4});
    menu = field.contextMenu();
    menuItem(*menu, QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(f.text(), QStringLiteral("=LEN()"));
    menu = field.contextMenu();
    menuItem(*menu, QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(f.text(), QStringLiteral("=LEN(\"日本\")"));
    menu = field.contextMenu();
    menuItem(*menu, QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(f.text(), QStringLiteral("=LEN()"));
    ASSERT_TRUE(f.session()) << "the menu's commands keep the formula open";
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.formula(2, 1), QStringLiteral("=LEN()"));
}

// Notes the titles of the first menu shown and closes it, so that a menu the mouse opens
// can be read where it runs its own loop.
struct MenuCatcher : QObject {
    std::optional<QStringList> titles;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Just the first menu is read, as the titles are set from then on. The close is queued so
        // that a menu running its own loop ends it and lets the test go on.
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && event->type() == QEvent::Show && !titles) {
            titles = menuTitles(*menu);
            QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
        }
        return false;
    }
};

// A right-click in the field opens the text menu over the selection it keeps.
TEST(FormulaBar, ARightClickKeepsTheSelectionForTheMenu)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 1);
    FormulaBarField &field = f.chrome().bar().field();
    field.setFocus(Qt::OtherFocusReason);
    f.settle();
    f.type(QStringLiteral("A1+B2"));
    field.setSelection({1, 2});
    MenuCatcher catcher;
    qApp->installEventFilter(&catcher);
    // The press, then the menu event the window system sends for it.
    const QPoint at(field.width() - 4, field.height() / 2);
    // The press is far right of the selected A1. A left press there would move the caret and lose
    // the selection, and then Cut, Copy and Delete would be off in the menu.
    QTest::mousePress(&field, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, field.mapToGlobal(at));
    QCoreApplication::sendEvent(&field, &menuEvent);
    QTest::mouseRelease(&field, Qt::RightButton, Qt::NoModifier, at);
    f.settle();
    qApp->removeEventFilter(&catcher);
    ASSERT_TRUE(catcher.titles) << "the mouse opened the menu";
    for (const char *offered : {"Cut", "Copy", "Delete"})
        EXPECT_TRUE(catcher.titles->contains(QLatin1String(offered))) << offered << " is on";
    EXPECT_EQ(field.selection(), (FormulaTextRange{1, 2}));
}

TEST(FormulaStrips, PressesGiveTheirRegions)
{
    struct Case {
        const char *name;
        bool headerRow;
        int columns;
        std::pair<int, int> formulaCell; // grid row, column
        FormulaHeaderStrip::Axis axis;
        std::vector<int> presses; // start, then the items dragged over
        QString expected;
    };
    using Axis = FormulaHeaderStrip::Axis;
    // The region depends on where the formula stands. In B10 the letter B gives the cells above
    // it, B2:B9 under the header row, while in D10 it gives the whole column. For rows, the
    // formula in D3 gets the cells to its left, A3:C3, and the one in A3, with none to its left,
    // the whole width.
    const Case cases[] = {
        {"column above, under a header row", true, 4, {9, 1}, Axis::columns, {1}, "B2:B9"},
        {"another column is whole", true, 4, {9, 3}, Axis::columns, {1}, "B:B"},
        {"second row without header row", false, 4, {1, 1}, Axis::columns, {1}, "B1"},
        {"row left of the formula", false, 4, {2, 3}, Axis::rows, {2}, "A3:C3"},
        {"row from the first column", false, 4, {2, 0}, Axis::rows, {2}, "A3:D3"},
        {"drag B to D back to C", false, 4, {9, 0}, Axis::columns, {1, 3, 2}, "B:C"},
        {"rows 2 to 5 of six columns", false, 6, {9, 0}, Axis::rows, {1, 4}, "A2:F5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableData t = TableData::empty(10, c.columns);
        for (TableCell &cell : t.rows.front())
            cell.header = c.headerRow;
        FormulaFixture f(t, QSize(640, 700));
        f.startFormula(c.formulaCell.first, c.formulaCell.second);
        ASSERT_TRUE(f.session());
        FormulaHeaderStrip &strip = c.axis == Axis::columns ? f.chrome().columnHeaders() : f.chrome().rowHeaders();
        // The first item is always passed as the start, so the first turn is a plain press and the
        // later ones stand for dragging. For 1, 3, 2 the range grows to B:D and shrinks to B:C,
        // each time replacing the one before.
        for (int item : c.presses)
            strip.press(c.presses.front(), item);
        EXPECT_EQ(f.text(), QLatin1Char('=') + c.expected);
        f.formulas().cancelFormula();
    }

    TableData plain = TableData::empty(4, 3);
    for (TableCell &cell : plain.rows.front())
        cell.header = false;
    FormulaFixture f(plain);
    f.startFormula(3, 2);
    // The table has four rows and three columns. B9 lies below it, so it lights the letter B but
    // no row number, and row 2 is lit by A2 alone.
    f.type(QStringLiteral("a2+b9"));
    EXPECT_EQ(f.chrome().columnHeaders().highlighted(), (std::set<int>{0, 1}));
    EXPECT_EQ(f.chrome().rowHeaders().highlighted(), (std::set<int>{1})) << "references past the table light nothing";
    EXPECT_EQ(f.chrome().columnHeaders().itemFrames().size(), 3u);
    // Titles count from 0: 25 is Z, 26 is AA and 27 is AB. The strip can name a column that this
    // table doesn't have.
    EXPECT_EQ(f.chrome().columnHeaders().title(27), QStringLiteral("AB"));
}

// A grid wider than the note's column scrolls sideways inside the table; the column letters
// scroll with it, so the header drawn over a column is that column's and a click on it picks it.
TEST(FormulaStrips, TheColumnLettersFollowTheGridsSidewaysScroll)
{
    TableData t = TableData::empty(3, 13);
    for (TableCell &cell : t.rows.front())
        cell.header = false;
    FormulaFixture f(t, QSize(640, 420));
    ASSERT_GT(f.table()->metrics().gridWidth(), f.table()->width()) << "the grid is wider than the column";
    f.table()->focusCell(0, 0, TextRange(0, 0));
    // Twelve Tabs lead from the first of thirteen columns to the last. The scrolling is left to
    // the focus, as it happens for a user, and not set by the test.
    for (int i = 0; i < 12; ++i)
        f.key(Qt::Key_Tab);
    ASSERT_TRUE(f.cell());
    ASSERT_EQ(f.cell()->index(), 12);
    const double scrolled = f.table()->scrollX();
    ASSERT_GT(scrolled, 0) << "Tab to the last column scrolled the grid";
    f.type(QStringLiteral("="));
    ASSERT_TRUE(f.session());
    FormulaHeaderStrip &strip = f.chrome().columnHeaders();
    ASSERT_TRUE(strip.isVisible());

    const double columnWidth = f.table()->metrics().columnWidth;
    QWidget *window = f.view->window();
    // The middle of a column's header: over the middle of the column's cells in the window.
    const auto overColumn = [&](int column) {
        const auto cell = f.table()->cellRect(1, column);
        EXPECT_TRUE(cell);
        const QPoint below = f.table()->mapTo(window, cell ? cell->center().toPoint() : QPoint());
        return QPoint(below.x(), strip.mapTo(window, QPoint(0, strip.height() / 2)).y());
    };
    for (int column : {12, 11, 10}) {
        SCOPED_TRACE(column);
        const QPoint at = overColumn(column);
        const auto item = strip.itemAt(strip.mapFrom(window, at));
        ASSERT_TRUE(item);
        EXPECT_EQ(*item, column) << "the header drawn over the column is its own";
        // Without scrolling a header begins at its number times the column width. The distance
        // scrolled is taken off, so the last headers lie inside the strip and the first ones to
        // the left of it.
        EXPECT_NEAR(strip.itemFrames()[std::size_t(column)].left(), columnWidth * column - scrolled, 0.5);
    }
    const QPoint atK = overColumn(10);
    // Makes sure that the press below will reach the strip. Column 10 counted from 0 is K.
    ASSERT_EQ(window->childAt(atK), &strip) << "the strip lies over the grid";
    const int t0 = QTest::lastMouseTimestamp += 1000;
    f.windowMouse(atK, QEvent::MouseButtonPress, t0);
    f.windowMouse(atK, QEvent::MouseButtonRelease, t0 + 20);
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    f.settle();
    EXPECT_EQ(f.text(), QStringLiteral("=K:K"));
    EXPECT_TRUE(f.cell()->isAncestorOf(QApplication::focusWidget())) << "the formula keeps the keyboard";

    // Scrolled back with the wheel sideways, the letters follow again.
    QWidget *grid = f.table();
    const QPoint inGrid = f.table()->cellRect(1, 11)->center().toPoint();
    // A positive sideways value scrolls back towards the first column, so the offset must fall.
    // The letters are then checked again at column 11, which has moved to the right.
    QWheelEvent wheel(QPointF(inGrid), QPointF(grid->mapToGlobal(inGrid)), QPoint(), QPoint(240, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid, &wheel);
    f.settle();
    ASSERT_LT(f.table()->scrollX(), scrolled);
    const auto item = strip.itemAt(strip.mapFrom(window, overColumn(11)));
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, 11);
    f.formulas().cancelFormula();
}

// The headers stand on the text background; only those the formula names are filled, with the
// accent at 0.15.
// Only the primary button picks a header: a right or middle press on column B or row 2 leaves
// the formula as it was and opens no menu over it; a left press inserts the reference. The
// letters and numbers are set in the fixed-pitch face.
TEST(FormulaStrips, OnlyThePrimaryButtonPicks)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 0);
    ASSERT_TRUE(f.session());
    // The note's text is compared after the presses as well, since a press with the middle button
    // that fell through to the note could paste something there.
    const QString note = f.note().string();
    struct MenuCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (auto *menu = qobject_cast<QMenu *>(watched); menu && event->type() == QEvent::Show) {
                ++shown;
                QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
            }
            return false;
        }
    } menus;
    qApp->installEventFilter(&menus);
    QWidget *window = f.view->window();
    const auto pressAt = [&](FormulaHeaderStrip &strip, int item, Qt::MouseButton button) {
        const QPoint at = strip.mapTo(window, strip.itemFrames()[std::size_t(item)].center().toPoint());
        const int time = QTest::lastMouseTimestamp += 1000;
        qt_handleMouseEvent(window->windowHandle(), QPointF(at), window->mapToGlobal(QPointF(at)), button, button,
                            QEvent::MouseButtonPress, Qt::NoModifier, time);
        qt_handleMouseEvent(window->windowHandle(), QPointF(at), window->mapToGlobal(QPointF(at)), Qt::NoButton,
                            button, QEvent::MouseButtonRelease, Qt::NoModifier, time + 20);
        QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        f.settle();
    };
    // Both strips are tried with item 1, which is column B in one and row 2 in the other. The text
    // must still be the bare equals sign after each press, and a left press afterwards shows that
    // the spot does pick.
    for (FormulaHeaderStrip *strip : {&f.chrome().columnHeaders(), &f.chrome().rowHeaders()}) {
        SCOPED_TRACE(strip->objectName().toStdString());
        ASSERT_TRUE(strip->isVisible());
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            pressAt(*strip, 1, button);
            ASSERT_TRUE(f.session());
            EXPECT_EQ(f.text(), QStringLiteral("=")) << "nothing picked by button " << int(button);
        }
    }
    qApp->removeEventFilter(&menus);
    EXPECT_EQ(menus.shown, 0) << "no menu over the formula";
    EXPECT_EQ(f.note().string(), note);
    pressAt(f.chrome().columnHeaders(), 1, Qt::LeftButton);
    EXPECT_EQ(f.text(), QStringLiteral("=B:B"));

    const QFont font = FormulaHeaderStrip::titleFont();
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::Medium);
    f.formulas().cancelFormula();
}

TEST(FormulaStrips, OnlyNamedHeadersAreFilled)
{
    FormulaFixture f(numbers());
    f.startFormula(2, 2);
    f.type(QStringLiteral("A1+"));
    ASSERT_TRUE(f.session());
    const QColor base = f.table()->palette().color(QPalette::Base);
    const QColor accent = f.table()->palette().color(QPalette::Highlight);
    // Works out the colour that the accent gives when laid over the background with the strength
    // a, part by part. The expected fill thus follows whatever palette the test runs with.
    const auto mix = [&](double a) {
        return QColor::fromRgbF(base.redF() * (1 - a) + accent.redF() * a, base.greenF() * (1 - a) + accent.greenF() * a,
                                base.blueF() * (1 - a) + accent.blueF() * a);
    };
    // Allows 3 per colour part, because blending and rounding to whole values can differ slightly
    // between this sum and the painting.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
               && std::abs(a.blue() - b.blue()) <= 3;
    };
    for (FormulaHeaderStrip *strip : {&f.chrome().columnHeaders(), &f.chrome().rowHeaders()}) {
        SCOPED_TRACE(strip->objectName().toStdString());
        ASSERT_TRUE(strip->isVisible());
        const QImage shot = strip->grab().toImage();
        // A point of a header clear of its title and its separator.
        const auto inside = [&](int i) {
            // Three pixels in from the corner, which is away from the title in the middle and from
            // the line at the edge, so the pixel shows the fill alone.
            const QRectF r = strip->itemFrames()[std::size_t(i)];
            return QColor(shot.pixel(int(r.left()) + 3, int(r.top()) + 3));
        };
        EXPECT_TRUE(near(inside(0), mix(0.15))) << "A1 names the first: " << inside(0).name().toStdString()
                                               << " for " << mix(0.15).name().toStdString();
        EXPECT_TRUE(near(inside(1), base)) << "the second is not named: " << inside(1).name().toStdString();
    }
    f.formulas().cancelFormula();
}

TEST(FormulaStrips, ScreenReadersPressTheHeaders)
{
    TableData t = TableData::empty(4, 3);
    for (TableCell &cell : t.rows.front())
        cell.header = false;
    FormulaFixture f(t);
    f.startFormula(3, 2);
    ASSERT_TRUE(f.session());

    QAccessibleInterface *columns = QAccessible::queryAccessibleInterface(&f.chrome().columnHeaders());
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->text(QAccessible::Name), QStringLiteral("Column letters"));
    ASSERT_EQ(columns->childCount(), 3);
    QAccessibleInterface *b = columns->child(1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->role(), QAccessible::Button);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("Column B"));
    EXPECT_EQ(b->text(QAccessible::Help), QStringLiteral("Inserts a reference into the formula"));
    // The element's place is asked for in reverse as well, because a screen reader goes from a
    // header back to its number and both directions must agree.
    EXPECT_EQ(columns->indexOfChild(b), 1);
    ASSERT_TRUE(b->actionInterface());
    // The press is made through the accessibility action, with no mouse event involved, and has to
    // end in the same reference as a click. The formula is in column C, so column B is given
    // whole.
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.text(), QStringLiteral("=B:B")) << "the same reference as a click";

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(&f.chrome().rowHeaders());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->text(QAccessible::Name), QStringLiteral("Row numbers"));
    ASSERT_EQ(rows->childCount(), 4);
    EXPECT_EQ(rows->child(2)->text(QAccessible::Name), QStringLiteral("Row 3"));
    f.formulas().cancelFormula();
}

// ---------------------------------------------------------------------------
// Table commands

TEST(FormulaTableCommands, MoveAndSortAreStepsOrRefusals)
{
    TableData t = textTable({{"Name", "Qty"}, {"b", "2"}, {"a", "1"}, {"c", "3"}}, true);
    FormulaFixture f(t);
    const int beeps = f.table()->beeps();
    // Refused moves beep and leave the table as it was. Row 0 is the header, so row 1 can't go up
    // and row 0 can't go down.
    f.table()->moveRow(1, -1);
    EXPECT_EQ(f.table()->beeps(), beeps + 1) << "into the header row";
    f.table()->moveRow(0, 1);
    EXPECT_EQ(f.table()->beeps(), beeps + 2) << "out of the header row";
    EXPECT_EQ(f.stored(), t);

    f.table()->moveRow(1, 1);
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("b"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Move Row"));
    // The columns change places, header included, so names are now in column 1. The sort below
    // uses that number and, in descending order, puts "c" first under the header, which itself
    // stays on top.
    f.table()->moveColumn(0, 1);
    EXPECT_EQ(f.cellText(0, 1), QStringLiteral("Name"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Move Column"));
    f.table()->sortRows(1, false);
    EXPECT_EQ(f.cellText(1, 1), QStringLiteral("c"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Sort"));
    const int steps = f.note().undoManager().count();
    // The rows are already in this order, so the result equals the table stored, and no step is
    // recorded that would undo nothing.
    f.table()->sortRows(1, false);
    EXPECT_EQ(f.note().undoManager().count(), steps) << "a sort that changes nothing records no step";

    // A structure command writes the formula being typed first.
    f.table()->focusCell(3, 0);
    f.type(QStringLiteral("=1+1"));
    ASSERT_TRUE(f.session());
    // The session must be ended first, because sorting moves its cell to another row. Had the rows
    // moved under an open session, the formula would have been written to the wrong cell.
    f.table()->sortRows(0, true);
    EXPECT_FALSE(f.session());
    bool written = false;
    // The sort may have put the row anywhere, so all rows are searched for the formula in column
    // 0.
    for (const auto &row : f.stored().rows)
        written = written || row[0].formula == QStringLiteral("=1+1");
    EXPECT_TRUE(written);
}

TEST(FormulaTableCommands, ScriptedRunsDriveTheFirstTableAsTyping)
{
    FormulaFixture f(numbers());
    EXPECT_TRUE(f.note().firstTableIsShown());
    // The last argument says whether Return follows the text. With it the formula is committed to
    // 1 + 4 = 5 and the focus moves down, as when a user types it.
    EXPECT_TRUE(f.note().typeInTableCell(QStringLiteral("=A1+B2"), 2, 0, true));
    EXPECT_FALSE(f.session()) << "Return committed the formula";
    EXPECT_EQ(f.formula(2, 0), QStringLiteral("=A1+B2"));
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("5"));
    ASSERT_TRUE(f.cell());
    EXPECT_EQ(std::pair(f.cell()->row(), f.cell()->index()), std::pair(3, 0)) << "and moved down";

    EXPECT_TRUE(f.note().typeInTableCell(QStringLiteral("7"), 0, 0, false));
    EXPECT_EQ(f.cellText(0, 0), QStringLiteral("7")) << "the whole text was selected and typed over";
    // The formula in A3 is worked out again as soon as A1 changes: 7 + 4 = 11.
    EXPECT_EQ(f.cellText(2, 0), QStringLiteral("11")) << "and the formula follows";
    // The letter e and the accent that combines with it make one grapheme. Sent as two keys they
    // could be split or taken as separate input, so the stored text is compared with both in
    // place.
    EXPECT_TRUE(f.note().typeInTableCell(QStringLiteral("e\u0301x"), 3, 1, false));
    EXPECT_EQ(f.cellText(3, 1), QStringLiteral("e\u0301x")) << "a grapheme of two characters is one key";

    EXPECT_TRUE(f.note().editTableFormula(2, 0));
    ASSERT_TRUE(f.session());
    EXPECT_EQ(f.text(), QStringLiteral("=A1+B2"));
    f.formulas().cancelFormula();
    EXPECT_FALSE(f.note().editTableFormula(0, 1)) << "a cell without a formula";

    // Row 9 and index 9 are outside the four by four table. The calls must say no before they
    // change the focus or the text, and the whole table is compared to show it.
    const TableData before = f.stored();
    EXPECT_FALSE(f.note().focusTableCell(9, 0));
    EXPECT_FALSE(f.note().typeInTableCell(QStringLiteral("x"), 0, 9, true));
    EXPECT_FALSE(f.note().editTableFormula(9, 9));
    EXPECT_EQ(f.stored(), before) << "cells that aren't there change nothing";

    // A text view with no table at all answers no to the same calls, so a script can ask without
    // knowing what the note holds.
    TovraTextView plain(editorStyle());
    EXPECT_FALSE(plain.firstTableIsShown());
    EXPECT_FALSE(plain.focusTableCell(0, 0));
    EXPECT_FALSE(plain.typeInTableCell(QStringLiteral("1"), 0, 0, false));
}

// ---------------------------------------------------------------------------
// Pasting into a cell

TEST(CellPaste, DecidesInOrder)
{
    // The decision is tested without a view: it takes what the clipboard offers, the state of the
    // cell and the table, and gives back what should be done. The table passed in isn't changed,
    // and a result carries its own.
    TableData t = numbers();
    t.rows[0][2].formula = QStringLiteral("=A1+1");
    t = TableFormulas::recomputingFormulas(std::move(t), FormulaConventions::english());
    const auto decide = [&](CellPasteOffer offer, CellPasteState state) {
        return CellPaste::decide(offer, state, t, FormulaConventions::english());
    };
    CellPasteState whole;
    // The row and the index in the row equal the grid's row and column here, since the table has
    // no merged cells.
    whole.row = whole.gridRow = 2;
    whole.index = whole.gridColumn = 2;
    whole.wholeSelected = true;
    CellPasteOffer formula;
    formula.text = QStringLiteral(" =A1+1\n");

    // An open formula comes first in the order: what is pasted becomes one line of text for it,
    // even when the text has tabs and breaks that would otherwise make cells.
    CellPasteState session = whole;
    session.formulaSession = true;
    CellPasteOffer lines;
    lines.text = QStringLiteral("\nB1\t+\nC1\n");
    EXPECT_EQ(decide(lines, session).text, QStringLiteral("B1 + C1")) << "one line for the formula";

    const auto begun = decide(formula, whole);
    EXPECT_EQ(begun.kind, CellPasteResult::Kind::beginFormula);
    // The space in front and the break at the end are removed, so the text counts as a formula
    // because it begins with the equals sign.
    EXPECT_EQ(begun.text, QStringLiteral("=A1+1"));
    CellPasteState middle = whole;
    middle.wholeSelected = false;
    EXPECT_EQ(decide(formula, middle).kind, CellPasteResult::Kind::insertText) << "mid-text it is text";

    // The remembered copy of C1 pasted two rows lower shifts by two.
    CellPasteState remembered = whole;
    // The record says that the cell was copied from row 0, column 2. Pasted at row 2 of the same
    // column, the reference moves two rows down, from A1 to A3. The record is used ahead of the
    // plain text, which would have begun a formula with A1.
    remembered.remembered = CopiedTableCells{{{t.rows[0][2]}}, 0, 2};
    const auto shifted = decide(formula, remembered);
    ASSERT_EQ(shifted.kind, CellPasteResult::Kind::pasteTable);
    EXPECT_EQ(shifted.table->rows[2][2].formula, QStringLiteral("=A3+1"));

    // Tabular text lands as cells, cut at the limits with a beep; broken formulas stay text.
    CellPasteOffer grid;
    // Tabs part the columns and breaks the rows. The first value goes to C3, so 10, the second in
    // the second row, lands in D4. The break at the end makes no third row.
    grid.text = QStringLiteral("7\t8\n9\t10\n");
    const auto pasted = decide(grid, whole);
    ASSERT_EQ(pasted.kind, CellPasteResult::Kind::pasteTable);
    EXPECT_EQ(pasted.table->rows[3][3].plainText(), QStringLiteral("10"));
    EXPECT_FALSE(pasted.cut);
    CellPasteOffer wide;
    QStringList fields;
    // 120 fields beginning at column 2 would need 122 columns. The table stops at its limit and
    // the result says that something was cut, so that the caller can beep.
    for (int i = 0; i < 120; ++i)
        fields << QString::number(i);
    wide.text = fields.join(QLatin1Char('\t'));
    const auto cut = decide(wide, whole);
    ASSERT_EQ(cut.kind, CellPasteResult::Kind::pasteTable);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.table->columnCount(), TableData::maxColumns);

    CellPasteState broken = whole;
    // A copy of C1 is given a formula that can't be read. It has no references that could be
    // shifted, so what arrives is the shown text without a formula.
    TableCell odd = t.rows[0][2];
    odd.formula = QStringLiteral("=SUM((");
    broken.remembered = CopiedTableCells{{{odd}}, 0, 2};
    const auto kept = decide(formula, broken);
    ASSERT_EQ(kept.kind, CellPasteResult::Kind::pasteTable);
    EXPECT_FALSE(kept.table->rows[2][2].formula) << "an unparsable formula stays text";
    EXPECT_EQ(decide(CellPasteOffer{}, whole).kind, CellPasteResult::Kind::nothing);
}

// Ctrl+C or Ctrl+X as typed over the whole text of a formula cell remembers the cell: Ctrl+V
// over the whole text of another cell pastes its formula shifted, until anything else is copied.
TEST(CellPaste, CopiedFormulaCellPastesShiftedUntilTheNextCopy)
{
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
        SCOPED_TRACE(key == Qt::Key_C ? "Ctrl+C" : "Ctrl+X");
        TableData t = numbers();
        t.rows[0][2].formula = QStringLiteral("=A1+1");
        t = TableFormulas::recomputingFormulas(std::move(t), FormulaConventions::english());
        FormulaFixture f(t);
        const auto press = [&](Qt::Key k) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), k, Qt::ControlModifier);
            f.settle();
        };
        // Focusing without a range selects the whole value, which is what makes copying remember
        // the cell and not just its text.
        f.table()->focusCell(0, 2);
        press(key);
        ASSERT_TRUE(TableClipboard::cells());
        ASSERT_TRUE(AppPasteboard::forPaste());
        // Other programs get the value, A1 + 1 = 2, while the cell with its formula is remembered
        // beside it for pasting into a table.
        EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("2")) << "the value shown";
        if (key == Qt::Key_X) {
            EXPECT_EQ(f.formula(0, 2), QString()) << "cut out of its cell";
        }
        f.table()->focusCell(2, 2);
        press(Qt::Key_V);
        // C1 pasted into C3 shifts A1 by two rows to A3. This also holds after a cut, so a cell
        // that is cut and pasted is shifted like a copy and not moved with its references
        // unchanged.
        EXPECT_EQ(f.formula(2, 2), QStringLiteral("=A3+1"));
        EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Paste"));

        // Any later copy through the pasteboard makes the remembered cell out of date. Without
        // this check the next paste would bring back the old formula in place of the text just
        // copied.
        AppPasteboard::copy([](QMimeData &data) {
            data.setText(QStringLiteral("=B1*3"));
            return true;
        });
        EXPECT_FALSE(TableClipboard::cells()) << "a later copy makes the record stale";
        f.table()->focusCell(3, 2);
        press(Qt::Key_V);
        ASSERT_TRUE(f.session()) << "a pasted formula opens a session";
        // With the record gone, the text is treated as typed: it opens a session with B1
        // unshifted, and the cell stays empty in the note until it is committed.
        EXPECT_EQ(f.text(), QStringLiteral("=B1*3"));
        EXPECT_EQ(f.formula(3, 2), QString()) << "uncommitted";
    }
}

// ---------------------------------------------------------------------------
// Screens

void grabFormulaScreen(FormulaFixture &f, const QString &name)
{
    // The view is painted and its events are handled first, so the saved picture shows the state
    // the test has just reached.
    f.view->repaint();
    f.settle();
    EXPECT_TRUE(saveScreen(*f.view, name, Widths::asShown));
}

TEST(FormulaScreens, WritesTheScreens)
{
    TableData t = textTable({{"Item", "Jan", "Feb"},
                             {"Tea", "12", "14"},
                             {"Coffee", "30", "28"},
                             {"Milk", "8", "9"},
                             {"Sugar", "3", "4"},
                             {"Total", "", ""}},
                            true);
    {
        FormulaFixture f(t, QSize(680, 520));
        f.startFormula(5, 1);
        f.type(QStringLiteral("SUM("));
        // The drag picks B2 to B5 inside the open bracket. The bracket typed next ends the pick,
        // so the later click on C2 adds a reference after the plus sign and leaves the range
        // alone.
        f.drag({1, 1}, {{4, 1}});
        f.type(QStringLiteral(")+"));
        f.drag({1, 2}, {});
        grabFormulaScreen(f, QStringLiteral("formula-bar.png"));

        // The field's text menu, over the bar.
        FormulaBarField &field = f.chrome().bar().field();
        field.setFocus(Qt::OtherFocusReason);
        f.settle();
        field.setSelection({1, 3});
        std::unique_ptr<QMenu> menu = field.contextMenu();
        menu->popup(field.mapToGlobal(QPoint(40, field.height())));
        f.settle();
        // The menu is a window of its own and isn't part of a grab of the view. Its picture is
        // painted onto the screenshot at the place where it popped up.
        QImage shot = f.view->grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(f.view->mapFromGlobal(menu->pos()), menu->grab().toImage());
        painter.end();
        EXPECT_TRUE(saveScreen(shot, QStringLiteral("formula-bar-menu.png"), {f.view.get(), menu.get()}));
        menu->hide();
    }
    {
        FormulaFixture f(t, QSize(680, 520));
        f.startFormula(5, 1);
        f.type(QStringLiteral("MAX(B2, ROUND"));
        // The caret is after a name being typed and also inside the call of MAX, so the list and
        // the tip show together.
        ASSERT_TRUE(f.session()->completion);
        EXPECT_EQ(f.session()->completion->names.size(), 3);
        EXPECT_TRUE(f.session()->tip);
        grabFormulaScreen(f, QStringLiteral("formula-completion.png"));
    }
    {
        TableData e = t;
        e.rows[5][1].formula = QStringLiteral("=B2/0");
        // The error text is put in directly, with no calculation, so the screen shows the cell and
        // its explanation in a fixed state.
        e.rows[5][1] = TableFormulas::showing(e.rows[5][1], QStringLiteral("#DIV/0!"));
        FormulaFixture f(e, QSize(680, 520));
        f.table()->focusCell(5, 1);
        grabFormulaScreen(f, QStringLiteral("formula-error.png"));
    }
}

} // namespace
} // namespace tovra::testing
