#include "EditorFixture.h"

#include "../TovraTextTests/FakeClipboard.h"

namespace tovra::testing {
namespace {

struct ClipboardFixture : ::testing::Test, ScopedFakeClipboard {};

TEST_F(ClipboardFixture, CopyAndPasteKeepBlocksAndMarks)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    EditorFixture source;
    TovraTextView &from = source.make({textBlock(BlockKind::paragraph(), {run("bold", MarkSet::bold), run(" text")}),
                                       para("item", at({bullets})), para("rest")},
                                      {0, 15});
    from.keys().doCommand(EditorCommand::copy);
    EXPECT_EQ(board.text(), "bold text\n• item\n");

    EditorFixture target;
    TovraTextView &to = target.make({para("")}, {0, 0});
    to.keys().doCommand(EditorCommand::paste);
    EXPECT_EQ(target.dump(), "p: {1}bold text | p b1: item") << "a closed fragment takes the empty paragraph's place";
    EXPECT_EQ(target.undoName(), "Paste");

    board.otherProgramCopies(QStringLiteral("one\ntwo"));
    to.keys().doCommand(EditorCommand::paste);
    EXPECT_EQ(target.dump(), "p: {1}bold text | p b1: itemone | p b1: two");
}

TEST_F(ClipboardFixture, CutDeletesOnlyACopiedSelection)
{
    struct Case {
        const char *name;
        AppPasteboard::Policy policy;
        TextRange selection;
        QString after;
        QString board;
        bool undoable;
    };
    const Case cases[] = {
        {"a selection", AppPasteboard::Policy::general, {1, 2}, "p: ad", "bc", true},
        {"an empty selection", AppPasteboard::Policy::general, {1, 0}, "p: abcd", "theirs", false},
        {"kept in the application", AppPasteboard::Policy::keptInApp, {1, 2}, "p: ad", "theirs", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.otherProgramCopies(QStringLiteral("theirs"));
        AppPasteboard::set(c.policy);
        EditorFixture f;
        TovraTextView &v = f.make({para("abcd")}, c.selection);
        v.keys().doCommand(EditorCommand::cut);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(board.text(), c.board);
        EXPECT_EQ(v.undoManager().canUndo(), c.undoable);
        if (c.undoable) {
            EXPECT_EQ(f.undoName(), "Cut");
        }
        AppPasteboard::set(AppPasteboard::Policy::general);
    }
}

struct CountingFloats : FloatLayout {
    int passes = 0;
    void noteEdit(TextRange, const TextStorage &) override {}
    void layout() override { ++passes; }
    void selectionChanged() override {}
};

TEST(FrameSize, AWidthChangeSchedulesOneFloatPass)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc")});
    CountingFloats floats;
    v.layoutHelpers().floatLayout = &floats;
    v.setFrameSize(QSizeF(600, 400));
    v.setFrameSize(QSizeF(500, 400));
    v.setFrameSize(QSizeF(500, 300));
    f.settle();
    EXPECT_EQ(floats.passes, 1);
    v.setFrameSize(QSizeF(500, 200));
    f.settle();
    EXPECT_EQ(floats.passes, 1) << "a height change schedules nothing";
}

} // namespace
} // namespace tovra::testing
