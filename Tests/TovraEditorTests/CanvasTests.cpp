/*
 * Drives an editor canvas as a user would and checks the note behind it. Key, mouse, wheel and
 * input-method events go to the canvas or its viewport and change the view's selection, text and
 * undo steps; the tests read those, or the scroll bar, the painted pixels and what accessibility
 * and the input method were told. Mouse points come from the canvas's own caret rectangles less
 * the scroll offset, so they hold for the layout at that moment. Work put off until the event loop
 * turns is waited for before it is checked. Presses close together count towards double and triple
 * clicks, which fixes the order of several steps.
 */
#include "../Support/EventWait.h"
#include "CanvasFixture.h"

#include <QtTest/QTest>

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/Folding.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

using namespace tovra;
using namespace tovra::testing;

TEST(EditorCanvas, KeyEventsEditTheModel)
{
    CanvasFixture f;
    f.make({para(QString())});
    f.type(QStringLiteral("hello"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello"));
    // Return carries "\r" as its text, as a real key press does; what the note gets is a new
    // paragraph, not that character.
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    f.type(QStringLiteral("x"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello | p: x"));
    // The first Backspace takes the x, the second joins the now empty paragraph to the one before.
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello"));
    // Shift+Return stays within the paragraph: it puts in a line break, which the dump writes as
    // "\L".
    f.key(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello\\L"));
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello\\t")) << "Tab stays in the text";
    EXPECT_TRUE(f.canvas->hasFocus());
    // Takes the tab out again, as the ranges below count on the five letters alone.
    f.key(Qt::Key_Backspace);

    f.key(Qt::Key_Home);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 0));
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 2));
    // End without Shift also drops the selection: the caret goes to 5, before the final line end.
    f.key(Qt::Key_End);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(5, 0));
    f.shortcut(QKeySequence::SelectAll);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 5)) << "Select All leaves the final terminator out";
    // Typing over the selection deletes and inserts as one step, so a single Undo brings back all
    // of "hello".
    f.type(QStringLiteral("z"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: z"));
    f.shortcut(QKeySequence::Undo);
    EXPECT_EQ(f.dump(), QStringLiteral("p: hello"));
    f.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl+Y opens attachments
    EXPECT_EQ(f.dump(), QStringLiteral("p: z"));
}

TEST(EditorCanvas, VerticalKeysMoveByDisplayLinesKeepingTheColumn)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("the first line is long enough")), para(QStringLiteral("ab")),
            para(QStringLiteral("another line that is long"))});
    // The lines start at 0, 30 and 33. From 12 the caret goes down to 32, the end of "ab", and
    // then out again to about 45, since the position it aims for is still that of the first line.
    f.view->selection().setSelectedRange(TextRange(12, 0));
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(32, 0)) << "a short line takes its end";
    f.key(Qt::Key_Down);
    const qsizetype third = 33;
    // The goal is a distance across the screen and letters differ in width, so the character
    // reached may be one or two off.
    EXPECT_NEAR(double(f.view->selection().selectedRange().location - third), 12, 2) << "the goal column comes back";
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Up);
    EXPECT_NEAR(double(f.view->selection().selectedRange().location), 12, 1);
    f.key(Qt::Key_Up);
    EXPECT_NEAR(double(f.view->selection().selectedRange().location), 12, 1) << "no line above: the caret stays";
}

TEST(EditorCanvas, PageKeysScrollAPageAndTakeTheCaretAlong)
{
    CanvasFixture f;
    // Two hundred lines are many times the height of the viewport, so Page Down has a full page to
    // scroll.
    f.make(numberedParagraphs(200, [](int i) { return QStringLiteral("line %1").arg(i); }), QSize(800, 300));
    f.key(Qt::Key_PageDown);
    QScrollBar *bar = f.canvas->verticalScrollBar();
    EXPECT_EQ(bar->value(), f.canvas->viewport()->height());
    // Caret rectangles are in document coordinates. Less the scroll value they give the place on
    // screen, which is compared with that of the first line before any scrolling.
    const QRectF caret = f.canvas->caretRect(f.view->selection().selectedRange().location);
    EXPECT_NEAR(caret.top() - bar->value(), f.canvas->caretRect(0).top(), 30) << "same place on screen";
    f.key(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 0));
    f.key(Qt::Key_PageUp);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 0)) << "at the top the caret goes to the start";
    f.key(Qt::Key_End, Qt::ControlModifier);
    // The last place a caret can take is before the final line end, hence length - 1.
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(f.view->length() - 1, 0));
    EXPECT_GE(bar->value(), bar->maximum() - 20) << "Ctrl+End shows the end";
}

// Shift with the page keys moves the caret exactly as the plain keys would from the
// selection's moving end, and keeps the anchor: each row runs beside a twin canvas that
// starts with a caret at that end and gets the same keys without Shift.
TEST(EditorCanvas, ShiftPageKeysExtendTheSelectionFromItsAnchor)
{
    const auto text = [](int i) { return QStringLiteral("line %1").arg(i); };
    // A paragraph takes its text and one line end, so start(3) is 3 * 7 = 21.
    const auto start = [&](int paragraph) {
        qsizetype at = 0;
        for (int i = 0; i < paragraph; ++i)
            at += text(i).size() + 1;
        return at;
    };
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key down{Qt::Key_PageDown, Qt::ShiftModifier}, up{Qt::Key_PageUp, Qt::ShiftModifier};
    struct Row {
        const char *name;
        TextRange selection; // set as a click or a drag would, its end moving
        std::vector<Key> keys;
        qsizetype anchor;
    };
    const Row rows[] = {
        {"down from a caret", TextRange(start(3), 0), {down}, start(3)},
        {"down twice", TextRange(start(3), 0), {down, down}, start(3)},
        {"down then up comes back to the anchor", TextRange(start(3), 0), {down, up}, start(3)},
        {"up from the middle selects backwards", TextRange(start(100), 0), {up}, start(100)},
        {"up past the anchor turns the selection round", TextRange(start(100), 0), {down, up, up}, start(100)},
        {"up at the top reaches the start", TextRange(start(3) + 2, 0), {up}, start(3) + 2},
        {"down at the bottom reaches the end", TextRange(start(197), 0), {down, down}, start(197)},
        {"a clicked selection grows from its end", TextRange(start(3), 4), {down}, start(3)},
        {"after Shift+Up the page goes on upwards", TextRange(start(100), 0),
         {{Qt::Key_Up, Qt::ShiftModifier}, up}, start(100)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CanvasFixture f, twin;
        for (CanvasFixture *c : {&f, &twin}) {
            c->make(numberedParagraphs(200, text), QSize(800, 300));
            // Both canvases are scrolled alike, so that the keys start from the same place in each
            // and the scroll values can be compared at the end.
            c->canvas->scrollRangeToVisible(TextRange(row.selection.location, 0));
            // The twin gets a caret where the row's selection ends, since that is the end Shift
            // moves. For the selection (21, 4) this is 25, while the anchor stays at 21.
            c->view->selection().setSelectedRange(c == &f ? row.selection : TextRange(row.selection.end(), 0));
        }
        for (const Key &k : row.keys) {
            f.key(k.key, k.modifiers);
            twin.key(k.key, k.modifiers & ~Qt::ShiftModifier);
        }
        const qsizetype caret = twin.view->selection().selectedRange().location;
        // A range has no direction: with the anchor at 23 and the caret taken to 0 it is (0, 23),
        // just as if it had been made forwards. The active end is therefore checked beside it.
        EXPECT_EQ(f.view->selection().selectedRange(), TextRange(std::min(row.anchor, caret), std::abs(caret - row.anchor)));
        EXPECT_EQ(f.view->selection().activeEnd(), caret);
        QScrollBar *bar = f.canvas->verticalScrollBar();
        EXPECT_EQ(bar->value(), twin.canvas->verticalScrollBar()->value());
        // Taking off the scroll value gives the caret's place in the viewport, which has to lie
        // between 0 and its height.
        const QRectF shown = f.canvas->caretRect(caret).translated(0, -bar->value());
        EXPECT_GE(shown.top(), 0) << "the moving end stays on screen";
        EXPECT_LE(shown.bottom(), f.canvas->viewport()->height());
    }
}

// The input method hears where the caret is after every way it moves: arrows, a click, a
// scroll that carries it, a paste, a Shift selection (its active end) and a composition.
TEST(EditorCanvas, TheInputMethodHearsWhereTheCaretIsDrawn)
{
    CanvasFixture f;
    EditorCanvas &canvas = f.make(numberedParagraphs(60, [](int i) { return QStringLiteral("line %1 of the note").arg(i); }),
                                  QSize(640, 300));
    // Connected once the canvas is up, so it counts what the input method is told from here on.
    InputMethodEar ear;
    const auto check = [&](const char *after) {
        SCOPED_TRACE(after);
        // The expected rectangle is worked out at once, then the event loop runs until the input
        // method has heard the same one. The telling is put off to the loop, so comparing directly
        // would come too early.
        const QRect caret = caretInWindow(canvas);
        ASSERT_TRUE(caret.isValid());
        EXPECT_EQ(ear.waitFor(caret), caret);
    };
    QTest::keyClick(&canvas, Qt::Key_Right);
    check("Right");
    QTest::keyClick(&canvas, Qt::Key_Down);
    QTest::keyClick(&canvas, Qt::Key_Down);
    check("Down");
    f.click(f.pointAt(f.view->string().indexOf(QStringLiteral("line 5")) + 3));
    check("a click");
    // One notch of the wheel downwards. The caret keeps its place in the text but its rectangle in
    // the window moves, and the input method has to hear of that too.
    QWheelEvent wheel(QPointF(100, 100), canvas.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas.viewport(), &wheel);
    ASSERT_GT(canvas.scrollOffset().y(), 0);
    check("a scroll");
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted words "));
    QTest::keyClick(&canvas, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(f.view->string().contains(QStringLiteral("pasted words")));
    check("a paste");
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    check("Shift+Left");
    // Shift+Left took the active end two back while the anchor stayed, so the anchor is the
    // greater of the two.
    EXPECT_EQ(canvas.inputMethodQuery(Qt::ImAnchorPosition).toInt() - canvas.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    const QString around = canvas.inputMethodQuery(Qt::ImSurroundingText).toString();
    EXPECT_TRUE(around.contains(QStringLiteral("pasted words")));
    EXPECT_EQ(canvas.inputMethodQuery(Qt::ImTextBeforeCursor).toString() + canvas.inputMethodQuery(Qt::ImTextAfterCursor).toString(),
              around);
    // The cursor position counts within the surrounding text and not within the whole note, so it
    // has to equal the length of the part before the cursor.
    EXPECT_EQ(canvas.inputMethodQuery(Qt::ImTextBeforeCursor).toString().size(),
              canvas.inputMethodQuery(Qt::ImCursorPosition).toInt());
    // Keys of one turn of the event loop are told once, when it ends.
    const int told = ear.told;
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&canvas, Qt::Key_Right);
    check("five Rights");
    // Compared after check, because the event loop turns in there and the put-off telling happens
    // then.
    EXPECT_EQ(ear.told, told + 1);
    // Composing, the caret is drawn after the composed text: the input method hears it there.
    const QRect before = caretInWindow(canvas);
    // The event has no cursor attribute; the caret is then expected behind the composed letters.
    QInputMethodEvent composing(QStringLiteral("\u306B\u307B"), {});
    QCoreApplication::sendEvent(&canvas, &composing);
    ASSERT_TRUE(f.view->selection().hasMarkedText());
    (void)test::runEventsUntil([&] { return ear.heard.left() > before.left(); }, 5000);
    // More than 5 pixels to the right rules out a caret still reported at the start of the
    // composition.
    EXPECT_GT(ear.heard.left(), before.left() + 5) << "after the composed text";
    EXPECT_TRUE(ear.heard.top() < before.bottom() && ear.heard.bottom() > before.top()) << "on the caret's line";
    // The clipboard is shared by the whole application, so the pasted words would otherwise still
    // be there for a later test.
    QGuiApplication::clipboard()->clear();
}

// What a screen reader hears of the caret: the selection's active end as Shift+arrows grow it
// backwards, both told and asked for.
TEST(EditorCanvas, AssistiveTechnologiesHearTheCaretWhereItMoves)
{
    CanvasFixture f;
    EditorCanvas &canvas = f.make({heading(2, "Plans", "p"), para(QStringLiteral("alpha beta"))});
    // Turned on before the interface is asked for. The guard turns it off again on every way out
    // of the test, a failed ASSERT included.
    QAccessible::setActive(true);
    const auto restore = qScopeGuard([] { QAccessible::setActive(false); });
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_TRUE(text && text->textInterface());
    // "Plans" and its line end take 6 characters, so "alpha" starts at 6 and "beta" at 12.
    const qsizetype beta = f.view->string().indexOf(QStringLiteral("beta"));
    f.click(f.pointAt(beta));
    EXPECT_EQ(canvas.toldCaret(), beta);
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(f.view->selection().selectedRange(), TextRange(beta - 2, 2));
    EXPECT_EQ(canvas.toldCaret(), beta - 2) << "the active end";
    // toldCaret is what the canvas reported of its own accord, cursorPosition what it answers when
    // asked; a screen reader uses both, so they must agree.
    EXPECT_EQ(text->textInterface()->cursorPosition(), int(beta - 2));
    // The left end is the moving one, so going right shrinks the selection to (11, 1) while the
    // anchor stays at 12.
    QTest::keyClick(&canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(canvas.toldCaret(), beta - 1);
    EXPECT_EQ(text->textInterface()->cursorPosition(), int(beta - 1));

    // Mouse selections: the caret is where the mouse ended, for the screen reader and the
    // input method alike.
    const qsizetype alpha = f.view->string().indexOf(QStringLiteral("alpha"));
    const auto caretAt = [&](qsizetype at, TextRange selected) {
        ASSERT_EQ(f.view->selection().selectedRange(), selected);
        EXPECT_EQ(canvas.toldCaret(), at);
        EXPECT_EQ(text->textInterface()->cursorPosition(), int(at));
        EXPECT_EQ(canvas.inputMethodQuery(Qt::ImAbsolutePosition).toInt(), int(at));
        // The anchor is the end where the caret is not. caretRect is in document coordinates: the
        // scroll is taken off and the viewport's place inside the canvas added, as the query
        // answers in the canvas's own coordinates.
        EXPECT_EQ(canvas.inputMethodQuery(Qt::ImAnchorRectangle).toRectF(),
                  canvas.caretRect(at == selected.location ? selected.end() : selected.location)
                      .translated(-canvas.scrollOffset())
                      .translated(canvas.viewport()->geometry().topLeft()));
    };
    {
        SCOPED_TRACE("Shift+click before the caret");
        f.click(f.pointAt(beta + 3));
        // The click left the anchor at 15. The press at 7 with Shift extends back from it, and 15
        // - 7 = 8 is the length written as beta + 2 - alpha.
        f.mouse(QEvent::MouseButtonPress, f.pointAt(alpha + 1), Qt::LeftButton, Qt::ShiftModifier);
        f.mouse(QEvent::MouseButtonRelease, f.pointAt(alpha + 1), Qt::NoButton, Qt::ShiftModifier);
        caretAt(alpha + 1, TextRange(alpha + 1, beta + 2 - alpha));
    }
    {
        SCOPED_TRACE("a drag from the end of the word back to its start");
        f.mouse(QEvent::MouseButtonPress, f.pointAt(beta + 4));
        // Starting at 16, behind "beta", the drag passes 14 on its way to 12, so the selection
        // grows backwards in two steps to (12, 4).
        f.mouse(QEvent::MouseMove, f.pointAt(beta + 2), Qt::LeftButton);
        f.mouse(QEvent::MouseMove, f.pointAt(beta), Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, f.pointAt(beta), Qt::NoButton);
        caretAt(beta, TextRange(beta, 4));
    }
    {
        SCOPED_TRACE("a drag forwards");
        f.mouse(QEvent::MouseButtonPress, f.pointAt(alpha));
        f.mouse(QEvent::MouseMove, f.pointAt(alpha + 3), Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, f.pointAt(alpha + 3), Qt::NoButton);
        caretAt(alpha + 3, TextRange(alpha, 3));
    }
    {
        SCOPED_TRACE("a double click's drag back over the word before, told while it moves");
        f.mouse(QEvent::MouseButtonPress, f.pointAt(beta + 1));
        f.mouse(QEvent::MouseButtonRelease, f.pointAt(beta + 1), Qt::NoButton);
        f.mouse(QEvent::MouseButtonDblClick, f.pointAt(beta + 1));
        // After a double click the drag goes by words: the end of "beta" serves as the anchor, and
        // reaching into "alpha" takes that word whole, so the range is 6 to 16.
        f.mouse(QEvent::MouseMove, f.pointAt(alpha + 1), Qt::LeftButton);
        ASSERT_EQ(f.view->selection().selectedRange(), TextRange(alpha, beta + 4 - alpha));
        EXPECT_EQ(canvas.toldCaret(), alpha) << "before the release";
        f.mouse(QEvent::MouseButtonRelease, f.pointAt(alpha + 1), Qt::NoButton);
        caretAt(alpha, TextRange(alpha, beta + 4 - alpha));
    }
}

TEST(EditorCanvas, PreeditStaysOutOfTheTextAndACommitIsOneEdit)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("ab"))});
    f.view->selection().setSelectedRange(TextRange(2, 0));
    const QString before = f.dump();
    // The attribute puts the caret behind both composed letters; its length of 1 makes the caret
    // visible.
    QInputMethodEvent preedit(QStringLiteral("\u306B\u307B"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QCoreApplication::sendEvent(f.canvas.get(), &preedit);
    // Composed text is kept as the selection's marked text and does not enter the note until it is
    // committed, so the dump has to stay the same.
    EXPECT_EQ(f.dump(), before);
    EXPECT_EQ(f.view->selection().markedText(), QStringLiteral("\u306B\u307B"));
    EXPECT_FALSE(f.canvas->grab().isNull()) << "the preedit paints";

    // An event with an empty preedit and a commit string does two things: it ends the composition
    // and puts in the result.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u65E5\u672C"));
    QCoreApplication::sendEvent(f.canvas.get(), &commit);
    f.settle();
    EXPECT_FALSE(f.view->selection().hasMarkedText());
    EXPECT_EQ(f.dump(), QStringLiteral("p: ab\u65E5\u672C"));
    f.view->undo();
    f.settle();
    EXPECT_EQ(f.dump(), before) << "one undo step";

    // A commit replacing the character before the caret.
    f.view->selection().setSelectedRange(TextRange(2, 0));
    QInputMethodEvent replace;
    // The numbers mean one character, starting one before the caret. With the caret at 2 in "ab"
    // that is the b.
    replace.setCommitString(QStringLiteral("X"), -1, 1);
    QCoreApplication::sendEvent(f.canvas.get(), &replace);
    EXPECT_EQ(f.dump(), QStringLiteral("p: aX"));

    // The surrounding text leaves out the paragraph's line end.
    EXPECT_EQ(f.canvas->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("aX"));
    EXPECT_EQ(f.canvas->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_FALSE(f.canvas->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhSensitiveData);
    // The hints are read between start and stop and checked afterwards, so private typing is off
    // again whatever the checks find.
    PrivateTyping::start();
    const int hints = f.canvas->inputMethodQuery(Qt::ImHints).toInt();
    PrivateTyping::stop();
    EXPECT_TRUE(hints & Qt::ImhSensitiveData);
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
}

// A click while composing ends the composition where it was composed, then moves the caret.
TEST(EditorCanvas, AClickWhileComposingCommitsTheComposedTextWhereItWas)
{
    CanvasFixture f;
    f.make({para("first"), para("second"), para("third")});
    f.view->selection().setSelectedRange(TextRange(5, 0));
    QInputMethodEvent preedit(QStringLiteral("\u306B\u307B"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QCoreApplication::sendEvent(f.canvas.get(), &preedit);
    ASSERT_TRUE(f.view->selection().hasMarkedText());
    const qsizetype third = f.view->string().indexOf(QStringLiteral("third"));
    // The point is worked out while the composition is still shown. Committing puts two characters
    // into the text before it, so the character under the mouse goes from 15 to 17, and the caret
    // has to follow it there.
    f.click(f.pointAt(third + 2));
    f.settle();
    EXPECT_FALSE(f.view->selection().hasMarkedText());
    EXPECT_EQ(f.dump(), QStringLiteral("p: first\u306B\u307B | p: second | p: third"));
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(third + 2 + 2, 0)) << "the caret goes to the click";
    // Placing the caret is no undo step, so one Undo takes back the composed text.
    f.view->undo();
    f.settle();
    EXPECT_EQ(f.dump(), QStringLiteral("p: first | p: second | p: third"));
}

// Records the typing triggers an input method's events set off.
struct ImeTriggerView : TovraTextView {
    using TovraTextView::TovraTextView;
    // The overrides note the call and do nothing else, so the text holds just what the events put
    // in and no link or list is made from it.
    QStringList seen;
    void autolinkWord(qsizetype at) override { seen << QStringLiteral("link %1").arg(at); }
    void applyMarkdownShortcut() override { seen << QStringLiteral("shortcut"); }
    void noteLinkTriggerTyped() override { seen << QStringLiteral("note link"); }
};

TEST(EditorCanvas, ACommitEndingACompositionSetsOffNoTypingTrigger)
{
    struct Case {
        const char *name;
        QString shownBefore; // the preedit shown before the commit
        QString commit;
        QString preeditAfter; // a new composition the commit event starts
        QStringList seen;
        QString text;
    };
    // The triggers run when no composition came before the commit and none starts with it. In the
    // fourth row the space follows "abc", so the word ending at 3 is offered for linking first and
    // the Markdown shortcut comes after; a bracket sets off the link trigger instead.
    const Case cases[] = {
        {"a space ending a composition", "x", " ", "", {}, "p: abc "},
        {"a bracket ending a composition", "x", "[", "", {}, "p: abc["},
        {"a bracket while a new composition starts", "", "[", "y", {}, "p: abc["},
        {"a space sent as a plain commit", "", " ", "", {"link 3", "shortcut"}, "p: abc "},
        {"a bracket sent as a plain commit", "", "[", "", {"note link"}, "p: abc["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.make<ImeTriggerView>({para(QStringLiteral("abc"))});
        // make was given this very type, so the cast down from the fixture's base pointer holds.
        auto *view = static_cast<ImeTriggerView *>(f.view.get());
        view->selection().setSelectedRange(TextRange(3, 0));
        if (!c.shownBefore.isEmpty()) {
            QInputMethodEvent preedit(c.shownBefore, {});
            QCoreApplication::sendEvent(f.canvas.get(), &preedit);
            ASSERT_TRUE(view->selection().hasMarkedText());
        }
        // One event can carry both a commit and a new preedit. The marked text left at the end is
        // that new preedit, which is empty in all rows but the third.
        QInputMethodEvent commit(c.preeditAfter, {});
        commit.setCommitString(c.commit);
        QCoreApplication::sendEvent(f.canvas.get(), &commit);
        f.settle();
        EXPECT_EQ(view->seen, c.seen);
        EXPECT_EQ(f.dump(), c.text);
        EXPECT_EQ(view->selection().markedText(), c.preeditAfter);
    }
}

TEST(EditorCanvas, MouseSelectsByCharacterWordAndParagraphAndDragsStopBeforeTheEnd)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("alpha beta gamma")), para(QStringLiteral("second"))});
    f.click(f.pointAt(7));
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(7, 0));
    // A press somewhere else ends the run of clicks; otherwise the next press at 7 could still
    // count as a second one after the first click there.
    f.click(f.pointAt(20), 1);
    f.canvas->setFocus();
    // A second and third press soon after, at one place.
    const QPoint beta = f.pointAt(7);
    f.mouse(QEvent::MouseButtonPress, beta);
    f.mouse(QEvent::MouseButtonRelease, beta, Qt::NoButton);
    f.mouse(QEvent::MouseButtonDblClick, beta);
    f.mouse(QEvent::MouseButtonRelease, beta, Qt::NoButton);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(6, 4)) << "double click: the word";
    f.mouse(QEvent::MouseButtonPress, beta);
    f.mouse(QEvent::MouseButtonRelease, beta, Qt::NoButton);
    // The range is the 16 letters of the paragraph and its line end.
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 17)) << "triple click: the paragraph";

    // A drag from the start far below the text selects all but the final terminator.
    f.view->selection().setSelectedRange(TextRange(0, 0));
    // pointAt lies 2 pixels right of the caret's middle, so 3 less is just before the first
    // letter. The selection was emptied above because a press on selected text would begin
    // dragging that text.
    const QPoint start = f.pointAt(0) - QPoint(3, 0);
    f.mouse(QEvent::MouseButtonPress, start + QPoint(0, 0));
    f.mouse(QEvent::MouseMove, QPoint(200, 3000), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, QPoint(200, 3000), Qt::NoButton);
    f.settle();
    // The two paragraphs make 24 characters, so the selection stops at 23 although the mouse is
    // far below the last line.
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, f.view->length() - 1));
}

TEST(EditorCanvas, IdleLayoutKeepsWhatIsOnScreenInPlace)
{
    CanvasFixture f;
    // The texts are repeated one to nine times and wrap to different heights, so the height
    // estimated for a paragraph can differ from its real one.
    f.make(numberedParagraphs(3000, [](int i) { return QStringLiteral("paragraph %1 ").arg(i).repeated(1 + i % 9); }),
           QSize(800, 400));
    TextLayoutEngine &e = f.canvas->layoutEngine();
    QScrollBar *bar = f.canvas->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    f.canvas->layoutNow();
    // The scroll value counts from the top of the canvas, the engine from the first paragraph; the
    // inset lies between the two.
    const int shown = e.paragraphAt(bar->value() - EditorCanvas::topInset);
    // The inset is left out here and in the check at the end alike, so it cancels in the
    // comparison.
    const double onScreen = e.top(shown) - bar->value();
    ASSERT_LT(e.laidOutCount(), e.paragraphCount()) << "the paragraphs above are estimates";
    // The fixture keeps idle layout off, which leaves the estimates in place up to here. Once it
    // runs, real heights replace them above the viewport, and the scroll value has to change by
    // the same amount for the text to stand still.
    f.canvas->setIdleLayout(true);
    tovra::test::awaitUntil([&] { return e.laidOutCount() >= e.paragraphCount(); }, 30000);
    ASSERT_EQ(e.laidOutCount(), e.paragraphCount());
    EXPECT_NEAR(e.top(shown) - bar->value(), onScreen, 1.0);
    // All 3000 paragraphs have been measured by now, so this bounds how many of their layouts are
    // still held in memory.
    EXPECT_LE(e.keptLayouts(), 200) << "idle layout keeps no layouts";
}

// A triple-clicked paragraph typed over becomes the typed text in the same block: a list item
// stays the list item, a heading the heading, and the next paragraph stays a paragraph of its
// own. Deleting the selection takes the paragraph's line end with it, as the selection shows.
TEST(EditorCanvas, TypingOverATripleClickedParagraphKeepsItsBlockAndTheNextLine)
{
    const ListLevel bullet = level(ListKind::bullet(), "B");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        QString after;
    };
    const std::vector<Case> cases = {
        {"a list item", {para("first item", at({bullet})), para("second item", at({bullet})), para("after")},
         "p b1: X | p b1: second item | p: after"},
        {"the last list item before a paragraph", {para("only item", at({bullet})), para("after")}, "p b1: X | p: after"},
        {"a heading", {heading(2, "Title", "t"), para("body")}, "h2: X | p: body"},
        {"a paragraph before an empty last one", {para("Title"), para("")}, "p: X | p: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.make(c.blocks);
        const QPoint on = f.pointAt(2);
        // Three clicks at one point select the first paragraph together with its line end.
        // Replacing exactly that range would join the next paragraph to the typed letter, which
        // the expected dumps rule out.
        f.click(on, 3);
        ASSERT_EQ(f.view->selection().selectedRange(), f.view->structure().paragraph(0).full());
        QTest::keyClick(f.canvas.get(), 'X');
        f.settle();
        EXPECT_EQ(f.dump(), c.after);
        // The caret stands behind the letter and before the line end that was kept.
        EXPECT_EQ(f.view->selection().selectedRange(), TextRange(1, 0));
        EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Typing"));
    }
    // Backspace takes the paragraph with its line end, as the selection shows.
    CanvasFixture f;
    f.make({para("first item", at({bullet})), para("second item", at({bullet})), para("after")});
    const QPoint on = f.pointAt(2);
    f.click(on, 3);
    QTest::keyClick(f.canvas.get(), Qt::Key_Backspace);
    EXPECT_EQ(f.dump(), "p b1: second item | p: after");
}

// Select All then a letter leaves the letter and the final line end, whatever the note ends in.
TEST(EditorCanvas, TypingOverSelectAllLeavesOnlyTheLetter)
{
    // One note ends in text, one in an empty paragraph and one in two of them, since the end of
    // the note is where a stray line end could stay behind.
    const std::vector<std::vector<Block>> notes = {
        {para("Title"), para("")},
        {para("Title"), para("body")},
        {heading(2, "Title", "t"), para(""), para("")},
    };
    for (const std::vector<Block> &blocks : notes) {
        CanvasFixture f;
        f.make(blocks);
        SCOPED_TRACE(f.dump().toStdString());
        QTest::keyClick(f.canvas.get(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(f.view->selection().selectedRange(), TextRange(0, f.view->length() - 1));
        QTest::keyClick(f.canvas.get(), 'x');
        f.settle();
        // The plain string is compared and not the dump, so the kind of block the letter ends up
        // in is left open here.
        EXPECT_EQ(f.view->string(), QStringLiteral("x\n"));
    }
}

TEST(EditorCanvas, DraggingBelowTheViewportScrollsAndExtendsTheSelection)
{
    CanvasFixture f;
    f.make(numberedParagraphs(100, [](int i) { return QStringLiteral("row %1").arg(i); }), QSize(600, 200));
    const QPoint start = f.pointAt(0) - QPoint(3, 0);
    f.mouse(QEvent::MouseButtonPress, start);
    // One move leaves the mouse 40 pixels below the viewport. No further mouse event follows, so
    // any scrolling during the wait is the canvas's own doing.
    f.mouse(QEvent::MouseMove, QPoint(100, f.canvas->viewport()->height() + 40), Qt::LeftButton);
    tovra::test::runEventsFor(400);
    const int scrolled = f.canvas->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0) << "autoscroll";
    const TextRange during = f.view->selection().selectedRange();
    EXPECT_EQ(during.location, 0);
    // The rectangle is in document coordinates: an end below the first viewport height was out of
    // sight when the drag began.
    EXPECT_GT(f.canvas->caretRect(during.end()).top(), double(f.canvas->viewport()->height()))
        << "the selection follows the scrolled text";
    f.mouse(QEvent::MouseButtonRelease, QPoint(100, f.canvas->viewport()->height() + 40), Qt::NoButton);
    QCoreApplication::processEvents();
    // Read after the event loop has turned once, so that a scroll step already under way is not
    // mistaken for scrolling that goes on.
    const int stopped = f.canvas->verticalScrollBar()->value();
    tovra::test::runEventsFor(100);
    EXPECT_EQ(f.canvas->verticalScrollBar()->value(), stopped) << "the release stops it";
}

TEST(EditorCanvas, AnAttachmentCharacterNeverDrawsAGlyph)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("\uFFFC\uFFFC\uFFFC\uFFFC")), para(QStringLiteral("x"))}, QSize(400, 120));
    // Puts the caret behind the x in the second paragraph. With the focus taken away as well, no
    // caret is painted among the pixels counted below.
    f.view->selection().setSelectedRange(TextRange(6, 0));
    f.canvas->clearFocus();
    const QImage image = f.canvas->grab().toImage();
    const QRectF first = f.canvas->caretRect(0);
    const QRectF last = f.canvas->caretRect(4);
    int dark = 0;
    // Looks at each pixel between the first and the last caret position over the height of the
    // line; one with a lightness under 200 of 255 counts as part of a glyph.
    for (int x = int(first.left()) + 2; x < int(last.left()); ++x)
        for (int y = int(first.top()); y < int(first.bottom()); ++y)
            dark += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    EXPECT_EQ(dark, 0);
}

TEST(EditorCanvas, ALinkOpensWhenThePressEndsAsAPlainClick)
{
    const QString url = QStringLiteral("https://example.com/");
    CanvasFixture f;
    f.make({textBlock(BlockKind::paragraph(), {run("go "), run("somewhere far", {}, url), run(" now")})});
    QStringList opened;
    f.delegate.urlOpener = [&](const QUrl &link) {
        opened << link.toString();
        return true;
    };
    // "go " comes first, so the link covers 3 to 16 and 5 lies inside it.
    const QPoint onLink = f.pointAt(5);

    f.mouse(QEvent::MouseButtonPress, onLink);
    EXPECT_TRUE(opened.isEmpty()) << "the press alone opens nothing";
    f.mouse(QEvent::MouseButtonRelease, onLink, Qt::NoButton);
    f.settle();
    EXPECT_EQ(opened, QStringList{url}) << "a click opens the link";

    // A drag across the link selects it and opens nothing.
    opened.clear();
    f.canvas->setFocus();
    // Pressed far from the click above, so that it is a first click again.
    f.mouse(QEvent::MouseButtonPress, f.pointAt(14));
    // The drag runs from 14 back to 4, both inside the link, so even a press and a release on the
    // same link must not open it when the mouse moved between them.
    f.mouse(QEvent::MouseMove, f.pointAt(4), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, f.pointAt(4), Qt::NoButton);
    f.settle();
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(4, 10));
    EXPECT_TRUE(opened.isEmpty()) << "a drag selects";
}

// A plain click opens the link exactly where the pointing hand shows: a point belongs to the
// character it lies in, on either side of the link, not to the nearest boundary.
TEST(EditorCanvas, APlainClickOpensTheLinkWhereThePointingHandShows)
{
    const QString url = QStringLiteral("https://example.com/");
    struct Case {
        const char *where;
        qsizetype character;
        bool rightHalf;
        bool onLink;
        // The link begins the note's first line (1), or goes on into its second, wrapped (2),
        // where `character` is unused: the point is left of that line.
        int linkBeginsLine = 0;
        // Pixels left of the character, in place of a half of it.
        double left = 0;
    };
    // "go somewhere far now", "somewhere far" linked (3 to 16); or "somewhere far now" with the
    // link first; or "go " and a link that wraps: a point left of a line's first character lies
    // outside the text.
    const Case cases[] = {
        {"the right half of the space before", 2, true, false},
        {"the left half of the first letter", 3, false, true},
        {"the right half of the last letter", 15, true, true},
        {"the left half of the space after", 16, false, false},
        {"the left half of a first letter that begins the line", 0, false, true, 1},
        {"2 px left of a link that begins the line", 0, false, false, 1, 2},
        {"the margin left of a link that begins the line", 0, false, false, 1, 30},
        {"2 px left of a link's wrapped line", 0, false, false, 2, 2},
        {"the margin left of a link's wrapped line", 0, false, false, 2, 30},
    };
    for (const Case &c : cases) {
        CanvasFixture f;
        // The three texts put the link at the start of the first line, over a wrap, or in the
        // middle. The wrapping link is 167 characters long, too much for a column of 600 pixels.
        if (c.linkBeginsLine == 1)
            f.make({textBlock(BlockKind::paragraph(), {run("somewhere far", {}, url), run(" now")})});
        else if (c.linkBeginsLine == 2)
            f.make({textBlock(BlockKind::paragraph(),
                              {run("go "), run(QStringLiteral("somewhere far ").repeated(12).trimmed(), {}, url)})});
        else
            f.make({textBlock(BlockKind::paragraph(), {run("go "), run("somewhere far", {}, url), run(" now")})});
        QStringList opened;
        f.delegate.urlOpener = [&](const QUrl &link) {
            opened << link.toString();
            return true;
        };
        QRectF start = f.canvas->caretRect(c.character);
        // For a wrapped link the start is the frame of the second display line. The lines are
        // those of the paragraph around location 3, where the link begins.
        if (c.linkBeginsLine == 2) {
            const auto lines = f.canvas->geometry().displayLines(3);
            ASSERT_TRUE(lines && lines->lines.size() >= 2) << c.where << ": the link wraps";
            start = lines->lines[1].frame;
        }
        const double end = f.canvas->caretRect(c.character + 1).left();
        const double middle = (start.left() + end) / 2;
        // With edges at 44 and 49 the middle is 46.5: the right half takes ceil(46.51) = 47, the
        // left floor(46.49) = 46. If the middle is a whole 47, the 0.01 leads to 48 and 46, so the
        // point is not on the middle itself.
        double x = c.rightHalf ? std::ceil(middle + 0.01) : std::floor(middle - 0.01);
        // The wrapped rows both set left, so the half worked out above from character 0 is not
        // used for them.
        if (c.left > 0)
            x = std::floor(start.left() - c.left);
        else
            ASSERT_TRUE(x >= start.left() && x < end) << c.where << ": a whole pixel inside that half";
        // The text column is set at 44, so a point 30 pixels left of it is still in the viewport.
        // A negative x would lie outside and test nothing.
        ASSERT_GE(x - f.canvas->scrollOffset().x(), 0) << c.where << ": a point inside the viewport";
        const QPoint point = (QPointF(x, start.center().y()) - f.canvas->scrollOffset()).toPoint();
        // A move without a button comes first: the cursor's shape shows what the canvas takes the
        // point for, and the click at the same point has to agree with it.
        f.mouse(QEvent::MouseMove, point, Qt::NoButton);
        EXPECT_EQ(f.canvas->viewport()->cursor().shape(), c.onLink ? Qt::PointingHandCursor : Qt::IBeamCursor)
            << c.where;
        f.mouse(QEvent::MouseButtonPress, point);
        f.mouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
        f.settle();
        EXPECT_EQ(opened, c.onLink ? QStringList{url} : QStringList()) << c.where;
    }
}

namespace {

// Counts what the view tells its observers of the mouse (the Vim binding listens to these).
struct MouseCounter : TextViewObserver {
    int downs = 0;
    int ups = 0;
    void mouseWentDown() override { ++downs; }
    void mouseWentUp() override { ++ups; }
};

// Drags the canvas started (the offscreen platform ends each at once, refused).
QList<QDrag *> dragsOf(EditorCanvas &canvas) { return canvas.findChildren<QDrag *>(Qt::FindDirectChildrenOnly); }

} // namespace

// With everything selected (Ctrl+A as typed), a press on a checkbox, a chevron or a link still
// reaches them before the selection is dragged or collapsed.
TEST(EditorCanvas, APressInsideTheSelectionGoesToTheEditorPartsFirst)
{
    const QString url = QStringLiteral("https://example.com/");
    const ListLevel task = level(ListKind::task(), "T1");
    const ListLevel closedToggle = level(ListKind::toggle(false), "G1");
    const std::vector<Block> withLink = {
        textBlock(BlockKind::paragraph(), {run("go "), run("somewhere far", {}, url), run(" now")}),
        para("more text")};
    const auto checkboxPoint = [](CanvasFixture &f) -> std::optional<QPoint> {
        TextLayoutEngine &e = f.canvas->layoutEngine();
        // Builds the decoration of the first paragraph again, with the width the fixture gave the
        // column, to learn where its checkbox is.
        const BlockDecoration decoration(f.view->textStorage().text(), e.paragraphRange(0), &e.layout(0), 600,
                                         f.canvas->indentUnit());
        const auto box = decoration.checkboxRect();
        if (!box)
            return std::nullopt;
        // The box is relative to its paragraph. 44 is the left edge of the column, the inset and
        // the paragraph's top bring the box down to its line, and the scroll offset turns it into
        // a viewport point.
        return (box->translated(44, EditorCanvas::topInset + e.top(0)).center() - f.canvas->scrollOffset()).toPoint();
    };
    const auto chevronPoint = [](CanvasFixture &f) -> std::optional<QPoint> {
        const double y = f.canvas->caretRect(0).center().y();
        // Tries the first line pixel by pixel from the left until the canvas reports a chevron,
        // then goes 2 pixels further so that the press is not on its very edge. Finding none gives
        // no point, which fails the case.
        for (double x = 0; x < f.canvas->textContainerX() + 60; x += 1)
            if (f.canvas->foldChevronAt(QPointF(x, y), 0))
                return (QPointF(x + 2, y) - f.canvas->scrollOffset()).toPoint();
        return std::nullopt;
    };
    const auto onLink = [](CanvasFixture &f) -> std::optional<QPoint> { return f.pointAt(6); };
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        std::function<std::optional<QPoint>(CanvasFixture &)> where;
        Qt::KeyboardModifiers modifiers;
        QString undoName;  // the step the press made, if any
        bool opensLink;
        bool keepsSelection;
    };
    const Case cases[] = {
        {"a task's checkbox toggles it", {para("task", at({task})), para("body")}, checkboxPoint, Qt::NoModifier,
         QStringLiteral("Check"), false, true},
        {"a closed toggle's chevron opens it",
         {para("Toggle title", at({closedToggle})), para("inside", at({closedToggle})), para("after")}, chevronPoint,
         Qt::NoModifier, QStringLiteral("Open Toggle"), false, true},
        {"Ctrl and a click open a link", withLink, onLink, Qt::ControlModifier, QString(), true, true},
        {"a plain click on a link places the caret and opens it", withLink, onLink, Qt::NoModifier, QString(), true,
         false},
    };
    // As a lambda it lets a failed ASSERT leave one case while the loop goes on with the next. Its
    // name hides the run helper from here on, so withLink has to be built above it.
    const auto run = [&](const Case &c) {
        // Declared before the fixture and so destroyed after it: if an ASSERT leaves early, before
        // removeObserver, the view is gone before the counter it was told of.
        MouseCounter mouse;
        CanvasFixture f;
        f.make(c.blocks);
        // Made after the fixture, so it is destroyed before the view it was built on.
        Folding folds(*f.view);
        QStringList opened;
        f.delegate.urlOpener = [&](const QUrl &link) {
            opened << link.toString();
            return true;
        };
        f.view->addObserver(&mouse);
        f.shortcut(QKeySequence::SelectAll);
        const TextRange all(0, f.view->length() - 1);
        ASSERT_EQ(f.view->selection().selectedRange(), all);
        // Counted once everything is selected, so that the difference is the press's own.
        const int steps = f.view->undoManager().count();
        const auto point = c.where(f);
        ASSERT_TRUE(point);
        f.mouse(QEvent::MouseButtonPress, *point, Qt::LeftButton, c.modifiers);
        f.mouse(QEvent::MouseButtonRelease, *point, Qt::NoButton, c.modifiers);
        f.settle();
        if (c.undoName.isEmpty()) {
            EXPECT_EQ(f.view->undoManager().count(), steps);
        } else {
            EXPECT_EQ(f.view->undoManager().count(), steps + 1);
            EXPECT_EQ(f.view->undoManager().undoActionName(), c.undoName);
        }
        EXPECT_EQ(opened, c.opensLink ? QStringList{url} : QStringList());
        // The checkbox, the chevron and Ctrl with a click leave everything selected. A plain click
        // on a link goes on to the text and collapses the selection to a caret.
        if (c.keepsSelection)
            EXPECT_EQ(f.view->selection().selectedRange(), all) << "the part took the press";
        else
            EXPECT_TRUE(f.view->selection().selectedRange().isEmpty());
        EXPECT_TRUE(dragsOf(*f.canvas).isEmpty()) << "no drag without a move";
        // A press a part took is the part's; one the text went on with is the observers' too.
        EXPECT_EQ(mouse.downs, c.keepsSelection ? 0 : 1);
        // Observers hear a release exactly when they heard its press, so none is left with half of
        // a pair.
        EXPECT_EQ(mouse.ups, mouse.downs);
        f.view->removeObserver(&mouse);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// A press on selected text that no part takes drags the text once the mouse moves; released
// where it was pressed it places the caret. Either way the view's mouse observers hear it.
TEST(EditorCanvas, APressOnTheSelectionDragsItOrPlacesTheCaret)
{
    MouseCounter mouse;
    CanvasFixture f;
    f.make({para(QStringLiteral("alpha beta gamma")), para(QStringLiteral("second"))});
    f.view->addObserver(&mouse);
    const auto selectBeta = [&] {
        const QPoint b = f.pointAt(6);
        f.mouse(QEvent::MouseButtonPress, b);
        f.mouse(QEvent::MouseButtonRelease, b, Qt::NoButton);
        f.mouse(QEvent::MouseButtonDblClick, b);
        f.mouse(QEvent::MouseButtonRelease, b, Qt::NoButton);
        f.settle();
        ASSERT_EQ(f.view->selection().selectedRange(), TextRange(6, 4)) << "a double click selects the word";
    };
    selectBeta();
    // The counter heard the double click too; starting again from zero leaves the press below to
    // be counted alone.
    mouse = MouseCounter();

    // Pressed further into the word, so that it is a first click again.
    const QPoint inside = f.pointAt(9);
    // At the press it is still open whether a click or a drag follows, so the selection stays
    // until a release or a move decides.
    f.mouse(QEvent::MouseButtonPress, inside);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(6, 4)) << "the press alone keeps the selection";
    EXPECT_EQ(mouse.downs, 1);
    f.mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    f.settle();
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(9, 0)) << "a click places the caret";
    EXPECT_EQ(mouse.ups, 1);
    EXPECT_TRUE(dragsOf(*f.canvas).isEmpty());

    selectBeta();
    mouse = MouseCounter();
    f.mouse(QEvent::MouseButtonPress, inside);
    // 40 pixels is well past Qt's usual distance for starting a drag, so one move is enough.
    f.mouse(QEvent::MouseMove, inside + QPoint(40, 0), Qt::LeftButton);
    const QList<QDrag *> drags = dragsOf(*f.canvas);
    ASSERT_EQ(drags.size(), 1) << "the move dragged the selection";
    ASSERT_TRUE(drags.front()->mimeData());
    EXPECT_EQ(drags.front()->mimeData()->text(), QStringLiteral("beta"));
    EXPECT_EQ(mouse.downs, 1);
    EXPECT_EQ(mouse.ups, 1) << "the drag ended the press";
    // The drag has already ended the press, so this late release must neither move the caret nor
    // be told to the observers a second time.
    f.mouse(QEvent::MouseButtonRelease, inside + QPoint(40, 0), Qt::NoButton);
    f.settle();
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(6, 4)) << "a refused drag leaves the text as it was";
    EXPECT_EQ(f.dump(), "p: alpha beta gamma | p: second");
    EXPECT_EQ(mouse.ups, 1);

    // The margin beside selected lines is no part of the selection: a drag from there selects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The finished drag goes by a deferred delete, which the line above carries out. With none
    // left over, a drag found further down could come only from the next press.
    ASSERT_TRUE(dragsOf(*f.canvas).isEmpty());
    f.shortcut(QKeySequence::SelectAll);
    // 10 lies left of the column at 44, level with the first line. Although everything is
    // selected, a press there starts a new selection at 0, and the move to 5 makes it (0, 5).
    const QPoint margin(10, f.pointAt(0).y());
    f.mouse(QEvent::MouseButtonPress, margin);
    f.mouse(QEvent::MouseMove, f.pointAt(5), Qt::LeftButton);
    EXPECT_TRUE(dragsOf(*f.canvas).isEmpty()) << "no drag of the text";
    f.mouse(QEvent::MouseButtonRelease, f.pointAt(5), Qt::NoButton);
    f.settle();
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 5));
    f.view->removeObserver(&mouse);
}

// The case changes and transpose are reached from the context menu's Transformations and,
// for transpose, Ctrl+T as typed; a read-only note offers them off.
TEST(EditorCanvas, TransformationsFromTheContextMenuAndCtrlT)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("hello world"))});
    const auto transformation = [&](const QString &title) -> QAction * {
        // Each call builds the menu anew, so an action is on or off according to the note as it is
        // now. The menu is deleted when the call returns.
        std::unique_ptr<QMenu> menu(f.canvas->contextMenu(f.pointAt(1)));
        for (QAction *a : menu->actions())
            if (a->menu() && a->text() == QLatin1String("Transformations"))
                for (QAction *item : a->menu()->actions())
                    if (item->text() == title) {
                        // Kept past its menu, which goes at the end of this call.
                        item->setParent(f.canvas.get());
                        return item;
                    }
        return nullptr;
    };
    // With nothing selected the change takes the word around the caret, here "hello", and leaves
    // it selected.
    f.view->selection().setSelectedRange(TextRange(2, 0));
    QAction *upper = transformation(QStringLiteral("Make Upper Case"));
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->isEnabled());
    upper->trigger();
    EXPECT_EQ(f.view->string(), QStringLiteral("HELLO world\n")) << "the word around the caret";
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 5));
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Make Upper Case"));
    // Works on the (0, 5) that the change before left selected, so "HELLO" becomes "Hello".
    transformation(QStringLiteral("Capitalize"))->trigger();
    EXPECT_EQ(f.view->string(), QStringLiteral("Hello world\n"));
    f.view->selection().setSelectedRange(TextRange(6, 5));
    transformation(QStringLiteral("Make Lower Case"))->trigger();
    EXPECT_EQ(f.view->string(), QStringLiteral("Hello world\n")) << "already lower case";
    f.view->selection().setSelectedRange(TextRange(0, 5));
    transformation(QStringLiteral("Make Lower Case"))->trigger();
    EXPECT_EQ(f.view->string(), QStringLiteral("hello world\n"));

    // In "hello world" 7 lies between the w and the o, and these two change places.
    f.view->selection().setSelectedRange(TextRange(7, 0));
    f.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(f.view->string(), QStringLiteral("hello owrld\n")) << "Ctrl+T swaps the letters around the caret";
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Transpose"));
    // The letters around 2 are the e and the first l, so "hello" becomes "hlelo".
    f.view->selection().setSelectedRange(TextRange(2, 0));
    transformation(QStringLiteral("Transpose"))->trigger();
    EXPECT_EQ(f.view->string(), QStringLiteral("hlelo owrld\n"));

    // The items have to stay in the menu and be switched off: one that was missing would fail the
    // ASSERT in the loop.
    f.view->setEditable(false);
    for (const char *title : {"Make Upper Case", "Make Lower Case", "Capitalize", "Transpose"}) {
        SCOPED_TRACE(title);
        QAction *item = transformation(QLatin1String(title));
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->isEnabled()) << "a read-only note";
    }
}
