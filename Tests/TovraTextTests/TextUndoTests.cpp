/*
 * Exercises the undo history on top of a TextStorage. The history does not record edits on its
 * own: a caller changes the storage and then registers what was there before and after.
 * Registrations gather into an open step until the event loop turns or an explicit group ends, and
 * neighbouring unnamed typing then merges across turns. Undo and redo write the recorded pieces
 * back into the storage, with a flag set on it so that handlers can tell a replay from a new edit.
 */
#include "TovraText/TextUndo.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Replaces like the text view does: change applied first, then registered.
void replace(TextStorage &storage, TextUndo &undo, TextRange range, const QString &text)
{
    // Has to be copied before the change, as the old text and its attributes are gone afterwards.
    const AttributedText before = storage.text().attributedSubstring(range);
    storage.replaceCharacters(range, AttributedText(text));
    // The new piece starts at the same location but has the new text's length. Replacing 1+1 of
    // "abc" by "B" registers "b" as before and "B", read from 1+1, as after.
    undo.registerReplacement(range, before, storage.text().attributedSubstring(TextRange(range.location, text.size())));
}

// Lets the pending events run, which is when the open step closes. Without it the next edit would
// still join the same step, and the counts below would be too low.
void endOfTurn()
{
    QCoreApplication::processEvents();
}

TEST(TextUndo, AStepIsEverythingOfOneTurn)
{
    TextStorage storage(AttributedText(QStringLiteral("abc\n")));
    TextUndo undo(storage);
    // The second range is meant for the text as the first edit left it: "abc" becomes "Xbc", then
    // "XbcY". The name is set after both and covers the whole step, and the step can be undone
    // before the turn has ended.
    replace(storage, undo, TextRange(0, 1), QStringLiteral("X"));
    replace(storage, undo, TextRange(3, 0), QStringLiteral("Y"));
    undo.setActionName(QStringLiteral("Paste"));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Paste");
    endOfTurn();
    EXPECT_EQ(undo.count(), 1);
    replace(storage, undo, TextRange(0, 0), QStringLiteral("Z"));
    endOfTurn();
    EXPECT_EQ(undo.count(), 2);
    EXPECT_EQ(undo.undoActionName(), "Typing") << "unnamed steps are typing";

    undo.undo();
    EXPECT_EQ(storage.string(), "XbcY\n");
    undo.undo();
    EXPECT_EQ(storage.string(), "abc\n");
    // The name belongs to the step that redo would replay next, which is the one undone last.
    EXPECT_EQ(undo.redoActionName(), "Paste");
    undo.redo();
    EXPECT_EQ(storage.string(), "XbcY\n");
}

TEST(TextUndo, ReplaysSkipRegistrationAndSetTheStorageFlag)
{
    TextStorage storage(AttributedText(QStringLiteral("abc\n")));
    TextUndo undo(storage);
    std::vector<bool> flags;
    // Runs on each edit of the storage, replays included. During a replay it tries to register
    // something, as an editor reacting to edits might, and that must be ignored: a new
    // registration would otherwise add a step and drop the redo.
    storage.setProcessEditingHandler([&](const TextStorage::EditReport &) {
        flags.push_back(storage.undoOrRedoInProgress);
        if (storage.undoOrRedoInProgress)
            undo.registerReplacement(TextRange(0, 0), AttributedText(), AttributedText(QStringLiteral("ignored")));
    });
    replace(storage, undo, TextRange(1, 1), QStringLiteral("B"));
    endOfTurn();
    TextRange restored;
    undo.didReplay = [&](TextRange r) { restored = r; };
    undo.undo();
    // One entry for the edit itself and one for its undo.
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
    EXPECT_EQ(restored, TextRange(1, 1));
    EXPECT_FALSE(storage.undoOrRedoInProgress);
    // The count includes undone steps, so it stays at 1 while that step waits for redo.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_TRUE(undo.canRedo());
}

TEST(TextUndo, TypingMergesWhileAdjacent)
{
    // Edits are a turn apart, so a single step means they were merged. Typing merges when it
    // starts where the last insertion ended (0, 1, 2), and deleting merges while it moves
    // backwards from the end of "ab". In the jump case "a" ends at 1 but the next letter goes in
    // at 3, which starts a new step.
    struct Case {
        const char *name;
        std::vector<std::pair<TextRange, QString>> edits;
        bool breakBetween;
        int steps;
    };
    const Case cases[] = {
        {"letters in a row", {{{0, 0}, "a"}, {{1, 0}, "b"}, {{2, 0}, "c"}}, false, 1},
        {"backspacing", {{{0, 0}, "ab"}, {{1, 1}, ""}, {{0, 1}, ""}}, false, 1},
        {"a jump elsewhere", {{{0, 0}, "a"}, {{3, 0}, "b"}}, false, 2},
        {"a broken run", {{{0, 0}, "a"}, {{1, 0}, "b"}}, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextStorage storage(AttributedText(QStringLiteral("xyz\n")));
        TextUndo undo(storage);
        for (const auto &[range, text] : c.edits) {
            replace(storage, undo, range, text);
            endOfTurn();
            // Ends the run even though the next letter is adjacent, so the same edits that would
            // give one step give two.
            if (c.breakBetween)
                undo.breakCoalescing();
        }
        EXPECT_EQ(undo.count(), c.steps);
        // However the edits were grouped, undoing all steps must lead back to the starting text.
        while (undo.canUndo())
            undo.undo();
        EXPECT_EQ(storage.string(), "xyz\n");
    }
}

TEST(TextUndo, NamedStepsNeverMergeAndCustomPairsReplay)
{
    TextStorage storage(AttributedText(QStringLiteral("ab\n")));
    TextUndo undo(storage);
    int value = 0;
    // The change is made before it is registered, in the same order as for text edits. The pair of
    // functions then replays it for undo and redo.
    value = 1;
    undo.registerCustom(QStringLiteral("Complete Task"), [&] { value = 0; }, [&] { value = 1; });
    endOfTurn();
    replace(storage, undo, TextRange(0, 0), QStringLiteral("x"));
    undo.setActionName(QStringLiteral("Paste"));
    endOfTurn();
    // Adjacent to the "x" and carrying the same name, yet a step of its own, because naming a step
    // rules out merging.
    replace(storage, undo, TextRange(1, 0), QStringLiteral("y"));
    undo.setActionName(QStringLiteral("Paste"));
    endOfTurn();
    EXPECT_EQ(undo.count(), 3);
    int hooks = 0;
    undo.willUndoOrRedo = [&] { ++hooks; };
    undo.didUndoOrRedo = [&] { ++hooks; };
    undo.undo();
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "Complete Task");
    undo.undo();
    EXPECT_EQ(value, 0);
    undo.redo();
    EXPECT_EQ(value, 1);
    // Three undos and one redo, each calling both hooks.
    EXPECT_EQ(hooks, 8);
    // At this point one step can be undone and two redone, so the checks below cover both
    // directions.
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

// An attribute change keeps only the run pieces of its ranges, cut at their ends: undo and
// redo write them back exactly, and typing next to it never merges into it.
TEST(TextUndo, AttributeChangesKeepTheirRangesRuns)
{
    const auto marks = [](int m) { return AttributeSet({{AttributeKey::Marks, AttributeValue(m)}}); };
    // "aabbbccdd\n": a 0-1, b 2-4 (marks 1), c 5-6, d 7-8 (marks 2), the rest plain.
    AttributedText text(QStringLiteral("aabbbccdd\n"));
    text.setAttributes(TextRange(2, 3), marks(1));
    text.setAttributes(TextRange(7, 2), marks(2));
    // 1+2 covers one a and one b, 4+4 the last b, both c and one d. The empty range contributes no
    // piece, and the b at 3 lies in none of them, so it must be left alone.
    const std::vector<TextRange> ranges{TextRange(1, 2), TextRange(4, 0), TextRange(4, 4)};
    using Write = AttributedText::AttributeWrite;
    const std::vector<Write> pieces = text.runsIn(ranges);
    const std::vector<std::pair<TextRange, AttributeSet>> expected{{TextRange(1, 1), AttributeSet()},
                                                                   {TextRange(2, 1), marks(1)},
                                                                   {TextRange(4, 1), marks(1)},
                                                                   {TextRange(5, 2), AttributeSet()},
                                                                   {TextRange(7, 1), marks(2)}};
    // The loop below indexes both lists, so their sizes have to match first.
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].range, expected[i].first) << i;
        EXPECT_EQ(pieces[i].attributes, expected[i].second) << i;
    }

    TextStorage storage(text);
    TextUndo undo(storage);
    // Takes the pieces before and after over the same ranges. An attribute change moves no text,
    // so the ranges stay valid for both.
    const auto change = [&](int m) {
        std::vector<Write> before = storage.text().runsIn(ranges);
        storage.addAttribute(AttributeKey::Marks, AttributeValue(m), ranges);
        undo.registerAttributeChange(std::move(before), storage.text().runsIn(ranges));
    };
    change(3);
    endOfTurn();
    const AttributedText changed = storage.text();
    ASSERT_NE(changed, text);
    // The marks are already 3 everywhere in the ranges, so the pieces before and after are equal.
    change(3);
    endOfTurn();
    EXPECT_EQ(undo.count(), 1) << "a change to the same attributes registers nothing";
    replace(storage, undo, TextRange(1, 0), QStringLiteral("x"));
    endOfTurn();
    EXPECT_EQ(undo.count(), 2) << "typing where the change starts is a step of its own";
    const AttributedText typed = storage.text();

    TextRange restored;
    undo.didReplay = [&](TextRange r) { restored = r; };
    undo.undo();
    EXPECT_EQ(storage.text(), changed);
    undo.undo();
    EXPECT_EQ(storage.text(), text);
    // The reported range spans from the first changed unit to the last, 1 up to 8, and so includes
    // the untouched b at 3.
    EXPECT_EQ(restored, TextRange(1, 7));
    undo.redo();
    EXPECT_EQ(storage.text(), changed);
    undo.redo();
    EXPECT_EQ(storage.text(), typed);
}

TEST(TextUndo, ExplicitGroupsWithoutEventGrouping)
{
    TextStorage storage(AttributedText(QStringLiteral("ab\n")));
    TextUndo undo(storage);
    // Turns no longer close steps, so the groups alone decide what belongs together and no
    // endOfTurn is needed.
    undo.groupsByEvent = false;
    undo.beginGroup();
    replace(storage, undo, TextRange(0, 0), QStringLiteral("1"));
    undo.beginGroup();
    replace(storage, undo, TextRange(1, 0), QStringLiteral("2"));
    undo.endGroup();
    // Closing the inner group leaves the outer one open. The step is complete when the outermost
    // group ends, and one undo then takes back both insertions.
    EXPECT_TRUE(undo.hasOpenGroup());
    undo.endGroup();
    EXPECT_FALSE(undo.hasOpenGroup());
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(storage.string(), "ab\n");
}

} // namespace
} // namespace tovra
