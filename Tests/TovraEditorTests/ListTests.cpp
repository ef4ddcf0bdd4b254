/*
 * Checks list editing by running commands and key presses on small notes and comparing a one-line
 * dump of the blocks, and in places the selection or the undo state, with what is expected. Plain
 * edits go through a shared table runner. Edits that may ask about a checked item run with a
 * delegate that records the question and controls when the edit goes on. The last test leaves the
 * note out and drives the real question box through its button and the Escape key. Positions are
 * character offsets, with one extra position for the break between two blocks.
 */
#include "CanvasFixture.h"

#include "TovraEditor/ListEditing.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace tovra::testing {
namespace {

// An item nested `depth` levels deep in one chain of bullet lists, after a sibling at that depth.
std::vector<Block> nestedItems(std::size_t depth)
{
    // The ids differ from level to level, so prefixes cut from this vector share their outer lists
    // and differ only in depth.
    std::vector<ListLevel> levels;
    for (std::size_t i = 0; i < depth; ++i)
        levels.push_back(level(ListKind::bullet(), QStringLiteral("L%1").arg(i).toLatin1().constData()));
    std::vector<Block> blocks;
    for (std::size_t i = 1; i <= depth; ++i)
        blocks.push_back(para("x", at(std::vector<ListLevel>(levels.begin(), levels.begin() + qsizetype(i)))));
    // With depth 3 the blocks are x at 1, 2 and 3 levels, then y at 3. An x and its break take two
    // positions, so y starts at 2 * depth: 30 for depth 15 and 32 for depth 16, the carets used
    // below.
    blocks.push_back(para("y", at(levels)));
    return blocks;
}

// In the dumps p is a paragraph, the next letter is the kind of list, and the number tells lists
// apart in order of first appearance across kinds: bullets inside a quote read q1b2. An x marks a
// checked task, and a + marks a block that continues an item instead of starting one. Numbers
// belong to the dump, not to the ids passed in, so a list interrupted by a plain paragraph reads
// b1 and then b2.
TEST(Lists, ToggleIndentAndOutdent)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    // Starts at 4 so that the conversion to bullets can show that the start number stays in the
    // level when its kind changes.
    const ListLevel o1 = level(ListKind::ordered(), "O1", 4);
    const ListLevel t1 = level(ListKind::task(), "T1");
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const ListLevel g1 = level(ListKind::toggle(true), "G1");
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r");
    const auto bullets = key(EditorCommand::tovraToggleBulletList);
    const auto numbers = key(EditorCommand::tovraToggleNumberedList);
    const auto checklist = key(EditorCommand::tovraToggleChecklist);
    const auto indent = key(EditorCommand::indentListItems);
    const auto outdent = key(EditorCommand::outdentListItems);
    // A row holds the name, the blocks, the selection before, the action, the dump and selection
    // after, the undo name and an optional extra check. The range {0, 5} over a, h and c covers
    // three characters and two breaks. The empty undo name goes with the row where nothing
    // changes: a first item has no sibling above it to become its parent.
    runEditCases({
        {"three paragraphs become one bulleted list", {para("a"), heading(1, "h", "a1"), para("c")}, {0, 5}, bullets,
         "p b1: a | p b1: h | p b1: c", TextRange(0, 5), "Bulleted List"},
        {"Bulleted List on a bulleted list removes it", {para("a", at({b1})), para("b", at({b1}))}, {0, 3}, bullets,
         "p: a | p: b", TextRange(0, 3), "Remove List"},
        {"Checklist on plain paragraphs", {para("a"), para("b")}, {0, 3}, checklist, "p t1: a | p t1: b",
         TextRange(0, 3), "Checklist"},
        // The canonical form keeps checkmarks on task items only.
        {"a checklist turned bulleted", {para("a", at({t1}, true)), para("b", at({t1}))}, {0, 3}, bullets,
         "p b1: a | p b1: b", TextRange(0, 3), "Bulleted List"},
        {"a paragraph after a numbered list joins it", {para("a", at({o1})), para("b")}, {2, 0}, numbers,
         "p o1: a | p o1: b", TextRange(2, 0), "Numbered List"},
        {"one numbered item converts the whole list",
         {para("a", at({o1})), para("b", at({o1})), para("x"), para("d", at({o1}))}, {0, 0}, bullets,
         "p b1: a | p b1: b | p: x | p b2: d", TextRange(0, 0), "Bulleted List",
         [](TovraTextView &v) { EXPECT_EQ(v.structure().block(0)->list()->levels.front().start, 4); }},
        {"mixed bullets and plain paragraphs join one list", {para("a", at({b1})), para("b"), para("c", at({b2}))},
         {0, 5}, bullets, "p b1: a | p b1: b | p b1: c", TextRange(0, 5), "Bulleted List"},
        {"paragraphs in a quote nest a list", {para("a", at({q1})), para("b", at({q1}))}, {0, 3}, bullets,
         "p q1b2: a | p q1b2: b", TextRange(0, 3), "Bulleted List"},
        {"a toggle's title stays, its body becomes items", {para("t", at({g1})), para("b", at({g1}))}, {0, 3},
         bullets, "p g1: t | p g1b2: b", TextRange(0, 3), "Bulleted List"},
        {"a selected picture continues the item above", {para("a", at({b1})), atom(BlockKind::image(picture))},
         {0, 3}, bullets, "p b1: a | img b1+: \\O", TextRange(0, 3), "Bulleted List"},
        {"the first item cannot be indented", {para("a", at({b1})), para("b", at({b1}))}, {0, 0}, indent,
         "p b1: a | p b1: b", TextRange(0, 0), ""},
        {"the second item becomes a child of the first", {para("a", at({b1})), para("b", at({b1}))}, {2, 0}, indent,
         "p b1: a | p b1b2: b", TextRange(2, 0), "Indent"},
        {"indenting next to children joins their list",
         {para("a", at({b1})), para("a1", at({b1, b2})), para("b", at({b1}))}, {5, 0}, indent,
         "p b1: a | p b1b2: a1 | p b1b2: b", TextRange(5, 0), "Indent"},
        {"children move with their item",
         {para("a", at({b1})), para("b", at({b1})), para("c", at({b1, b2})), para("d", continuing({b1}))}, {2, 0},
         indent, "p b1: a | p b1b2: b | p b1b2b3: c | p b1b2+: d", TextRange(2, 0), "Indent"},
        {"outdenting a top-level item frees its children", {para("a", at({b1})), para("a1", at({b1, b2}))}, {0, 0},
         outdent, "p: a | p b1: a1", TextRange(0, 0), "Outdent"},
        {"depth 15 can still go to 16", nestedItems(15), {30, 0}, indent,
         "p b1: x | p b1b2: x | p b1b2b3: x | p b1b2b3b4: x | p b1b2b3b4b5: x | p b1b2b3b4b5b6: x | "
         "p b1b2b3b4b5b6b7: x | p b1b2b3b4b5b6b7b8: x | p b1b2b3b4b5b6b7b8b9: x | p b1b2b3b4b5b6b7b8b9b10: x | "
         "p b1b2b3b4b5b6b7b8b9b10b11: x | p b1b2b3b4b5b6b7b8b9b10b11b12: x | "
         "p b1b2b3b4b5b6b7b8b9b10b11b12b13: x | p b1b2b3b4b5b6b7b8b9b10b11b12b13b14: x | "
         "p b1b2b3b4b5b6b7b8b9b10b11b12b13b14b15: x | p b1b2b3b4b5b6b7b8b9b10b11b12b13b14b15b16: y",
         TextRange(30, 0), "Indent"},
    });
}

// Sixteen levels is the limit: the 15-deep row above still moves, this item must not. The refusal
// also has to leave no undo step, or the next undo would seem to do nothing.
TEST(Lists, AnItemSixteenDeepIsNotIndented)
{
    EditorFixture f;
    TovraTextView &v = f.make(nestedItems(16), {32, 0});
    const QString before = f.dump();
    v.keys().doCommand(EditorCommand::indentListItems);
    EXPECT_EQ(f.dump(), before);
    // 32 is a text position, the start of y, and not a block index: this note has only 17 blocks.
    EXPECT_EQ(v.structure().block(32)->depth(), 16u);
    EXPECT_EQ(v.undoManager().count(), 0);
}

// The command returns with the note untouched, and the item moves only when the continuation is
// called. Text edited in between makes that continuation give up.
TEST(Lists, OutdentingACheckedItemAsksFirst)
{
    const ListLevel t1 = level(ListKind::task(), "T1");
    struct Case {
        const char *name;
        bool answer;
        bool editMeanwhile;
        QString after;
        // One beep reports a confirmed move that was given up; a cancelled one stays silent.
        int beeps;
    };
    const Case cases[] = {
        {"Move", true, false, "p: done | p t1: open", 0},
        {"Cancel", false, false, "p t1x: done | p t1: open", 0},
        {"Move after the text changed", true, true, "p t1x: done | p t1: openz", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({para("done", at({t1}, true)), para("open", at({t1}))}, {0, 0});
        QString asked;
        std::function<void()> proceed;
        // Stores the continuation instead of calling it, so the note can be inspected or edited
        // between the question and the answer.
        f.delegate.confirmCheckmark = [&](const QString &text, std::function<void()> go) {
            asked = text;
            proceed = std::move(go);
        };
        v.keys().doCommand(EditorCommand::outdentListItems);
        EXPECT_EQ(asked, "done");
        EXPECT_EQ(f.dump(), "p t1x: done | p t1: open") << "nothing before the answer";
        if (c.editMeanwhile) {
            // Position 9 is the end of "open": 5 for "done" and its break, plus 4. The caret then
            // returns to 0, so the selection is the same as when the question came up and the text
            // is what differs.
            v.selection().setSelectedRange(TextRange(9, 0));
            v.insertText(QStringLiteral("z"));
            v.selection().setSelectedRange(TextRange(0, 0));
        }
        if (c.answer)
            proceed();
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.host.beeps, c.beeps);
    }
}

// Backspace at the start of an item takes it out of its list and keeps the two paragraphs apart.
// The caret at 5 is the start of "open".
TEST(Lists, BackspaceAtACheckedItemAsksAndAnUncheckedOneDoesNot)
{
    const ListLevel t1 = level(ListKind::task(), "T1");
    EditorFixture f;
    TovraTextView &v = f.make({para("done", at({t1}, true)), para("open", at({t1}))}, {5, 0});
    int asked = 0;
    // Answers at once, so the edit is finished when doCommand returns and the dump can be compared
    // directly.
    f.delegate.confirmCheckmark = [&](const QString &, std::function<void()> go) {
        ++asked;
        go();
    };
    v.keys().doCommand(EditorCommand::deleteBackward);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.dump(), "p t1x: done | p: open");
    f.settle();
    v.selection().setSelectedRange(TextRange(0, 0));
    v.keys().doCommand(EditorCommand::deleteBackward);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.dump(), "p: done | p: open");
}

TEST(Lists, TabAndShiftTabKeysMoveTheItem)
{
    CanvasFixture f;
    // Two separately built levels with the same id and kind count as one list, which is why both
    // items read b1.
    f.make({para("a", at({level(ListKind::bullet(), "B1")})), para("b", at({level(ListKind::bullet(), "B1")}))});
    f.view->selection().setSelectedRange(TextRange(3, 0));
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.dump(), "p b1: a | p b1b2: b");
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, not as Key_Tab.
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.dump(), "p b1: a | p b1: b");
    f.key(Qt::Key_Return);
    f.type(QStringLiteral("c"));
    EXPECT_EQ(f.dump(), "p b1: a | p b1: b | p b1: c");
}

TEST(Lists, TheCheckmarkQuestionMovesOnlyOnMove)
{
    struct Case {
        const char *name;
        bool escape;
        bool moved;
        const char *item;
    };
    // The second item's text looks like markup and is shown as typed.
    const Case cases[] = {{"Move", false, true, "Buy milk"}, {"Escape", true, false, "Buy <b>milk</b>"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(480, 240);
        window.show();
        bool moved = false;
        const QString item = QString::fromUtf8(c.item);
        // The call returns while the box is still open, so the test can find it among the window's
        // children and answer it; the result arrives through the callback.
        ListEditing::checkmarkConfirmation(&window)(item, [&] { moved = true; });
        auto *box = window.findChild<QMessageBox *>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Move \u201C") + item + QStringLiteral("\u201D out of the checklist?"));
        int showing = 0;
        // QLabel::text() gives back the source string whatever the format, so finding the item
        // doesn't show how it is drawn. The format check does: read as rich text, the tags in "Buy
        // <b>milk</b>" would vanish and the word would turn bold.
        for (QLabel *label : box->findChildren<QLabel *>())
            if (label->text().contains(item)) {
                ++showing;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        EXPECT_EQ(showing, 1);
        if (!c.escape) {
            EXPECT_TRUE(saveScreen(*box, QStringLiteral("checkmark-question.png")));
        }
        if (c.escape) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &escape);
        } else {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QLatin1String("Move"))
                    b->click();
        }
        // Runs whatever closing the box has queued before the flag is read, so a late callback
        // after Escape would be noticed too.
        QCoreApplication::processEvents();
        EXPECT_EQ(moved, c.moved);
    }
}

} // namespace
} // namespace tovra::testing
