/*
 * Drives a text view through its edit gate, shouldChangeText, and through typing, pastes and
 * commands, then compares text, selection, checkpoints and undo steps. A caller that gets true
 * makes the change and reports it with didChangeText; on false it leaves the text alone, though
 * the gate may already have made a substitute edit. Large pastes and deletions reach the delegate
 * as checkpoints before the text changes, and structural edits leave a range for the pipeline to
 * make canonical. The last two tests put a view that can't be edited through programmatic edits
 * and editor commands and expect its text unchanged.
 */
#include "EditorFixture.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

namespace tovra::testing {
namespace {

// closedEnd says whether the last paragraph brings its own end. Left false, the single paragraph
// merges into the one at the caret.
FragmentCodec::Fragment plainFragment(const QString &text, bool closedEnd = false)
{
    return FragmentCodec::Fragment{{para(text)}, closedEnd};
}

TEST(EditGate, TheFinalTerminatorSurvivesEveryEdit)
{
    // Positions 0 to 2 are abc, 3 its terminator, 4 to 6 def, so {0, 8} takes in the whole text
    // and 8 lies after the last character. A row with allowed false can still end with changed
    // text: for {0, 8} and x the gate turns the edit down and leaves "p: x" itself, with the caret
    // at 1.
    struct Case {
        const char *name;
        TextRange range;
        QString replacement;
        bool allowed;
        QString after;
        TextRange selection;
    };
    // "abc\ndef\n": the final "\n" is at 7.
    const Case cases[] = {
        {"select all and delete", {0, 8}, QString(), false, "p: ", {0, 0}},
        {"select all and type", {0, 8}, "x", false, "p: x", {1, 0}},
        {"delete the last paragraph with its end", {4, 4}, QString(), false, "p: abc | p: ", {4, 0}},
        {"type after the final terminator", {8, 0}, "x", false, "p: abc | p: def", {0, 0}},
        {"paste a closed line after it", {8, 0}, "y\n", true, "p: abc | p: def | p: y", {0, 0}},
        {"only the terminator, nothing to insert", {7, 1}, QString(), false, "p: abc | p: def", {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({para("abc"), para("def")});
        const bool allowed = v.shouldChangeText(c.range, c.replacement);
        EXPECT_EQ(allowed, c.allowed);
        // The test edits the text just for allowed rows. In a refused row, whatever change the
        // dump shows was made inside shouldChangeText, and making the edit here as well would
        // apply it a second time.
        if (allowed) {
            v.replaceCharacters(c.range, AttributedText(c.replacement, v.selection().typingAttributes()));
            v.didChangeText();
        }
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.selection);
        // This and the block check hold for each row, whatever its own result: no route through
        // the gate may leave the text without its last terminator.
        EXPECT_TRUE(v.string().endsWith(QLatin1Char('\n')));
        expectBlocksOnEveryCharacter(v.textStorage().text());
    }
}

TEST(EditGate, RefusedEditsChangeNeitherTextNorSelection)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc"), para("def")}, {1, 2});
    // The second range runs from 5 to 8 and would take the final terminator at 7. With several
    // ranges the edit is refused as a whole, so the first range, harmless alone, isn't applied
    // either.
    EXPECT_FALSE(v.shouldChangeText({TextRange(0, 1), TextRange(5, 3)}, std::vector<QString>{QString(), QString()}));
    v.setEditable(false);
    EXPECT_FALSE(v.shouldChangeText(TextRange(0, 1), QStringLiteral("x")));
    EXPECT_EQ(f.dump(), "p: abc | p: def");
    EXPECT_EQ(f.selection(), TextRange(1, 2));
}

TEST(EditGate, AnEmptyTextStartsAsOneEmptyParagraph)
{
    // Built without the fixture, so no blocks are loaded and the single terminator is the view's
    // own starting text.
    TovraTextView v(editorStyle());
    EXPECT_EQ(v.string(), "\n");
    v.insertText(QStringLiteral("x"));
    EXPECT_EQ(dumpText(v.textStorage().text()), "p: x");
}

TEST(EditGate, SelectAllAndTypeIsOneUndoableStep)
{
    EditorFixture f;
    TovraTextView &v = f.make({heading(1, "Title", fixedID(1)), para("body")});
    v.selection().selectAll();
    // "Title" and "body" with their ends are 6 and 5 units, 11 in all. Select all stops at 10 and
    // leaves the final terminator out.
    EXPECT_EQ(f.selection(), TextRange(0, 10));
    v.insertText(QStringLiteral("x"));
    // The two paragraphs become one, and it keeps the kind of the first: x is a heading, not body
    // text.
    EXPECT_EQ(f.dump(), "h1: x");
    f.expectUndoRoundTrip("h1: Title | p: body", "h1: x");
}

// A view whose gate measures can be asked directly.
struct GateView : TovraTextView {
    using TovraTextView::TovraTextView;
    using TovraTextView::removedSize;
};

// Adds a clock that tests move by hand and a log of the checkpoints the delegate receives, each
// with the text of its snapshot. The lambdas set in build hold this, so a fixture must stay where
// it is once built.
struct CheckpointFixture : EditorFixture {
    // In seconds. It stands still until a test adds to it, which makes the intervals between edits
    // exact without any waiting.
    double now = 100;
    std::vector<std::pair<EditCheckpoint, QString>> taken;

    GateView &build(const std::vector<Block> &blocks, TextRange selection = {})
    {
        GateView &v = make<GateView>(blocks, selection);
        delegate.clock = [this] { return now; };
        // Set after make, so nothing that happens while the note is built lands in taken.
        delegate.onCheckpoint = [this](const EditorSnapshot &s, EditCheckpoint reason) {
            taken.emplace_back(reason, s.storage.string());
        };
        return v;
    }
};

TEST(EditGate, LargeEditsAskForACheckpointFirst)
{
    // The limits are tried at their edge: 5000 units in one paste ask for a checkpoint and 4999 do
    // not, while a deletion asks at 2000 already.
    const QString big5000(5000, QLatin1Char('a'));
    const QString big4999(4999, QLatin1Char('a'));
    const QString text2000(2000, QLatin1Char('t'));
    struct Case {
        const char *name;
        std::function<void(TovraTextView &, CheckpointFixture &)> act;
        std::vector<EditCheckpoint> expected;
    };
    // A second checkpoint for the same reason is dropped after 0.5 seconds and taken after exactly
    // 1; a different reason is not held back even after 0.2. In the last row 5 seconds have passed
    // and still one checkpoint is expected: undo has brought back the text that the first one
    // holds.
    const Case cases[] = {
        {"paste of 5000 units", [&](TovraTextView &v, auto &) { v.insertFragment(plainFragment(big5000), "Paste"); },
         {EditCheckpoint::largePaste}},
        {"paste of 4999 units", [&](TovraTextView &v, auto &) { v.insertFragment(plainFragment(big4999), "Paste"); },
         {}},
        {"deleting 2000 units",
         [&](TovraTextView &v, auto &) {
             // 2000 units are too few for a paste checkpoint, so the deletion's is alone in the
             // log. They land in front of "start", where the caret is, and 0 to 2000 then selects
             // just them.
             v.insertFragment(plainFragment(text2000), "Paste");
             v.selection().setSelectedRange(TextRange(0, 2000));
             v.keys().doCommand(EditorCommand::deleteBackward);
         },
         {EditCheckpoint::largeDeletion}},
        {"two pastes within a second",
         [&](TovraTextView &v, CheckpointFixture &f) {
             v.insertFragment(plainFragment(big5000), "Paste");
             f.now += 0.5;
             v.insertFragment(plainFragment(big5000), "Paste");
         },
         {EditCheckpoint::largePaste}},
        {"two pastes a second apart",
         [&](TovraTextView &v, CheckpointFixture &f) {
             v.insertFragment(plainFragment(big5000), "Paste");
             f.now += 1;
             v.insertFragment(plainFragment(big5000), "Paste");
         },
         {EditCheckpoint::largePaste, EditCheckpoint::largePaste}},
        {"a paste then a deletion within a second",
         [&](TovraTextView &v, CheckpointFixture &f) {
             v.insertFragment(plainFragment(big5000), "Paste");
             f.now += 0.2;
             // 2500 units are over the deletion limit and lie within the 5000 pasted ones.
             v.selection().setSelectedRange(TextRange(0, 2500));
             v.keys().doCommand(EditorCommand::deleteForward);
         },
         {EditCheckpoint::largePaste, EditCheckpoint::largeDeletion}},
        {"undo the paste and paste again",
         [&](TovraTextView &v, CheckpointFixture &f) {
             v.insertFragment(plainFragment(big5000), "Paste");
             f.settle();
             v.undo();
             f.now += 5;
             v.insertFragment(plainFragment(big5000), "Paste");
         },
         {EditCheckpoint::largePaste}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointFixture f;
        TovraTextView &v = f.build({para("start")});
        c.act(v, f);
        std::vector<EditCheckpoint> reasons;
        for (const auto &t : f.taken)
            reasons.push_back(t.first);
        EXPECT_EQ(reasons, c.expected);
        // The deletion row is left out: its checkpoint comes after the small paste, so its text is
        // not "start" alone.
        if (!f.taken.empty() && f.taken.front().first == EditCheckpoint::largePaste) {
            EXPECT_EQ(f.taken.front().second, "start\n") << "the checkpoint holds the text before the edit";
        }
    }
}

TEST(EditGate, DeletingATableCountsItsPlainText)
{
    CheckpointFixture f;
    // 1000 and 999 letters give 2000 units of plain text, so one unit stands between the two
    // cells.
    TableData table({{TableCell::withText(QString(1000, QLatin1Char('a'))),
                      TableCell::withText(QString(999, QLatin1Char('b')))}});
    GateView &v = f.build({para("before"), atom(BlockKind::table(table)), para("after")});
    // The table's one character plus its 2000 characters of plain text.
    EXPECT_EQ(table.plainText().size(), 2000);
    // "before" and its terminator fill 0 to 6, which puts the table's character at 7.
    EXPECT_EQ(v.removedSize({TextRange(7, 1)}), 1 + 2000);
    // Selects the table and its terminator, two characters. Only with the table's plain text added
    // does the deletion pass the limit of 2000.
    v.selection().setSelectedRange(TextRange(7, 2));
    v.keys().doCommand(EditorCommand::deleteBackward);
    // An assertion, since the next line reads the first entry.
    ASSERT_EQ(f.taken.size(), 1u);
    EXPECT_EQ(f.taken[0].first, EditCheckpoint::largeDeletion);
}

TEST(EditGate, RecordsACanonicalRangeOnlyForStructuralEdits)
{
    struct Case {
        const char *name;
        TextRange selection;
        std::function<void(TovraTextView &)> act;
        bool structural;
    };
    // In "abc" and "def", {2, 3} covers c, the terminator at 3 and d, so two paragraphs join. The
    // last row passes no replacement, which stands for a change of attributes, and makes no change
    // afterwards: the gate itself has to record the range.
    const Case cases[] = {
        {"typing letters", {2, 0}, [](TovraTextView &v) { v.insertText(QStringLiteral("xy")); }, false},
        {"Return", {2, 0}, [](TovraTextView &v) { v.keys().doCommand(EditorCommand::insertNewline); }, true},
        {"pasting a line break", {2, 0},
         [](TovraTextView &v) { v.insertFragment(FragmentCodec::Fragment{{para("a"), para("b")}, false}, "Paste"); },
         true},
        {"deleting across paragraphs", {2, 3}, [](TovraTextView &v) { v.keys().doCommand(EditorCommand::deleteBackward); },
         true},
        {"attribute change", {0, 0}, [](TovraTextView &v) { v.shouldChangeText(TextRange(0, 2), std::nullopt); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({para("abc"), para("def")}, c.selection);
        // The returned object has to live until the expectation below. Declared after the fixture,
        // it is also destroyed before the view it came from.
        const auto busy = v.pipeline().canonicalizing(); // keeps the recorded range pending for inspection
        c.act(v);
        EXPECT_EQ(v.pipeline().canonicalRange().has_value(), c.structural);
    }
}

TEST(Canonicalisation, CoversWholeListsAroundTheEdit)
{
    EditorFixture f;
    const ListLevel bullets = level(ListKind::bullet(), "L1");
    // Checked bullet items are not canonical; the edit is in the middle item only.
    TovraTextView &v = f.make({para("head"), para("a", at({bullets}, true)), para("b", at({bullets})),
                               para("c", at({bullets}, true)), para("tail")},
                              {8, 0});
    // "head" fills 0 to 4, a starts at 5 and b at 7, so 8 is the caret after b and Return opens
    // the new item at 9. The checks on a and c have to go as well, though neither item is touched:
    // the rewrite covers the list as a whole.
    v.keys().doCommand(EditorCommand::insertNewline);
    // Compared before settle: the canonical text is already in place when the command returns.
    EXPECT_EQ(f.dump(), "p: head | p b1: a | p b1: b | p b1:  | p b1: c | p: tail");
    EXPECT_EQ(f.selection(), TextRange(9, 0));
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 1) << "the canonical rewrite joins the user's step";
    f.expectUndoRoundTrip("p: head | p b1x: a | p b1: b | p b1x: c | p: tail",
                          "p: head | p b1: a | p b1: b | p b1:  | p b1: c | p: tail");
}

TEST(Canonicalisation, AHeadingKeepsNoAnchorUsedOutsideTheWindow)
{
    EditorFixture f;
    // "One" takes 0 to 3 and "x" 4 and 5, so caret 8 lies in the second heading, after Tw. The
    // heading at 0 is not part of the edit, yet its anchor counts as taken. It keeps anchor-a, and
    // the edited heading at 6 must get a new anchor, not end up with none.
    TovraTextView &v = f.make({heading(1, "One", "anchor-a"), para("x"), heading(2, "Two", "anchor-a")}, {8, 0});
    v.keys().doCommand(EditorCommand::insertNewline);
    EXPECT_EQ(v.structure().block(0)->anchorID(), QStringLiteral("anchor-a"));
    EXPECT_NE(v.structure().block(6)->anchorID(), QStringLiteral("anchor-a"));
    EXPECT_TRUE(v.structure().block(6)->anchorID().has_value());
}

TEST(Canonicalisation, AnEditAlreadyCanonicalMakesNoSecondStep)
{
    EditorFixture f;
    const ListLevel bullets = level(ListKind::bullet(), fixedID(1).toLatin1().constData());
    TovraTextView &v = f.make({para("one", at({bullets})), para("two", at({bullets}))}, {3, 0});
    // Read after the note is built, so that the difference below counts just the revisions that
    // Return makes.
    const auto edits = v.textStorage().revision();
    v.keys().doCommand(EditorCommand::insertNewline);
    EXPECT_EQ(f.dump(), "p b1: one | p b1:  | p b1: two");
    // The split and its restyle; no canonicalising rewrite.
    EXPECT_LE(v.textStorage().revision() - edits, 2u);
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 1);
    EXPECT_EQ(f.undoName(), "Typing");
}

// A read-only note (in the Trash, a version preview, a locked note) takes no edit from any
// path: the gate refuses them all, before anything is recorded for the pipeline.
TEST(EditGate, AReadOnlyNoteRefusesEveryProgrammaticEdit)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("r1");
    const std::vector<Block> blocks{heading(1, "Title", fixedID(1)), para("alpha beta"),
                                    para("item", at({level(ListKind::bullet(), "B1")})),
                                    atom(BlockKind::image(image)), para("end")};
    // Passed below under r1, the resource ID of the picture in the note, so that the replacement
    // has a target.
    PastedImage remote;
    remote.src = QStringLiteral("https://example.com/a.png");

    struct Case {
        const char *name;
        std::function<void(TovraTextView &)> edit;
    };
    const std::vector<Case> cases{
        {"insertText", [](TovraTextView &v) { v.insertText(QStringLiteral("x")); }},
        {"insertText over a range", [](TovraTextView &v) { v.insertText(QStringLiteral("x"), TextRange(0, 3)); }},
        {"insertFragment", [](TovraTextView &v) { v.insertFragment(plainFragment(QStringLiteral("pasted")), QStringLiteral("Paste")); }},
        {"insertFragment of whole blocks",
         [](TovraTextView &v) { v.insertFragment(plainFragment(QStringLiteral("b"), true), QStringLiteral("Paste"), true); }},
        {"replaceStructure",
         [](TovraTextView &v) {
             v.replaceStructure(TextRange(0, 6), AttributedText(QStringLiteral("x\n"), v.selection().typingAttributes()),
                                QStringLiteral("Edit"), TextRange(0, 0));
         }},
        {"rewriteBlocks",
         [](TovraTextView &v) {
             v.rewriteBlocks(TextRange(6, 11), [](TextStorage &) {}, QStringLiteral("Edit"));
         }},
        {"replaceRemoteImages", [&](TovraTextView &v) { v.replaceRemoteImages({{QStringLiteral("r1"), remote}}, true); }},
        {"setMarkedText and unmarkText",
         [](TovraTextView &v) {
             v.selection().setMarkedText(QStringLiteral("ka"), TextRange(2, 0), std::nullopt);
             v.selection().unmarkText();
         }},
        {"undo", [](TovraTextView &v) { v.undo(); }},
        {"redo after undo", [](TovraTextView &v) { v.redo(); }},
        {"transpose", [](TovraTextView &v) { v.keys().transpose(); }},
        {"uppercaseWord", [](TovraTextView &v) { v.keys().uppercaseWord(); }},
        {"cutThroughAppPasteboard", [](TovraTextView &v) { v.clipboard().cutThroughAppPasteboard(); }},
        {"pasteThroughAppPasteboard", [](TovraTextView &v) { v.clipboard().pasteThroughAppPasteboard(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        // {8, 4} is "pha " in the paragraph that starts at 6. Typing Z over it while the view can
        // still be edited gives the undo row a step to undo, and the copy further down gives the
        // paste row something to paste.
        TovraTextView &v = f.make(blocks, TextRange(8, 4));
        v.insertText(QStringLiteral("Z"));
        f.settle();
        v.selection().setSelectedRange(TextRange(8, 3));
        v.clipboard().copyThroughAppPasteboard();
        // Comes after the typing and the copy, which prepare the note, and before the state is
        // recorded for comparison.
        v.setEditable(false);
        const AttributedText before = v.textStorage().text();
        const TextRange selection = f.selection();
        c.edit(v);
        f.settle();
        // The attributed text is what is compared; the dump is the message shown on failure.
        EXPECT_EQ(v.textStorage().text(), before) << f.dump().toStdString();
        EXPECT_EQ(f.selection(), selection);
    }
}

// Every command, whatever the part of the editor that answers it, leaves a read-only text as it is.
TEST(EditGate, NoCommandChangesAReadOnlyText)
{
    // The list macro is expanded with an item macro that turns each entry into an EditorCommand. A
    // command added to TOVRA_EDITOR_COMMANDS is therefore tested without a change here.
    const std::vector<EditorCommand> commands{
#define TOVRA_COMMAND_ITEM(name, selector) EditorCommand::name,
        TOVRA_EDITOR_COMMANDS(TOVRA_COMMAND_ITEM)
#undef TOVRA_COMMAND_ITEM
    };
    for (const EditorCommand command : commands) {
        // Folding still works in a read-only note: it changes the view, with no undo step.
        if (command == EditorCommand::tovraToggleFold || command == EditorCommand::tovraCollapseAllSections
            || command == EditorCommand::tovraExpandAll)
            continue;
        SCOPED_TRACE(selectorName(command).toStdString());
        EditorFixture f;
        TovraTextView &v = f.make({heading(1, "Title", fixedID(1)), para("alpha beta"),
                                   para("item", at({level(ListKind::bullet(), "B1")})), para("end")},
                                  TextRange(8, 4));
        v.insertText(QStringLiteral("Z"));
        f.settle();
        // Z now stands at 8, so this selects Z and the first two letters of beta. Commands that
        // work on a selection have one to work on.
        v.selection().setSelectedRange(TextRange(8, 3));
        v.setEditable(false);
        const AttributedText before = v.textStorage().text();
        v.keys().doCommand(command);
        f.settle();
        EXPECT_EQ(v.textStorage().text(), before) << f.dump().toStdString();
        // A sheet the command opened (Add Link's) closes with its command, not with the process.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *sheet = qobject_cast<QDialog *>(w); sheet && sheet->isVisible())
                sheet->close();
        // Closing a sheet may merely post its deletion, and the event loop that would carry it out
        // is not running here. Delivering the deferred deletions now keeps a closed sheet from
        // living on into the next command's round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace tovra::testing
