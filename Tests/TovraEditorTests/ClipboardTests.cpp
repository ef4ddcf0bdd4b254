/*
 * Checks copy, cut and paste through a fake clipboard, then how task records travel inside a
 * copied fragment, and last when a change of frame size starts float layout. The task tests need
 * no editor: they call encode, decode and resolvingTasks directly, and damaged records are made by
 * editing the encoded bytes. The clipboard policy is state shared between cases, so the cut test
 * puts it back after each one.
 */
#include "EditorFixture.h"

#include "../TovraTextTests/FakeClipboard.h"

namespace tovra::testing {
namespace {

struct ClipboardFixture : ::testing::Test, ScopedFakeClipboard {};

TEST_F(ClipboardFixture, CopyAndPasteKeepBlocksAndMarks)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    EditorFixture source;
    // "bold text" takes 0 to 8 and its boundary 9, "item" 10 to 13 and its boundary 14. The
    // selection {0, 15} therefore ends just before "rest" and takes in both boundaries, which
    // gives the plain text its final newline.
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

    // Text from another program comes as bare lines. The caret is at the end of "item", so "one"
    // joins that item and "two" opens a further one in the same list.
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
    // With the keptInApp policy the cut still deletes the text and can be undone, but the system
    // clipboard keeps what it held. An empty selection must leave the note, the clipboard and the
    // undo stack alone.
    const Case cases[] = {
        {"a selection", AppPasteboard::Policy::general, {1, 2}, "p: ad", "bc", true},
        {"an empty selection", AppPasteboard::Policy::general, {1, 0}, "p: abcd", "theirs", false},
        {"kept in the application", AppPasteboard::Policy::keptInApp, {1, 2}, "p: ad", "theirs", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Known foreign text goes in first, so that a cut which should not write to the clipboard
        // can be seen to have left it.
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
        // The policy is set through a static call and outlives this fixture, so a case that leaves
        // it changed would affect whatever runs next. The checks above do not return early, so
        // this line is reached.
        AppPasteboard::set(AppPasteboard::Policy::general);
    }
}

struct CountingFloats : FloatLayout {
    // Counts the float passes actually run; edits and selection changes are ignored so they cannot
    // blur the number.
    int passes = 0;
    void noteEdit(TextRange, const TextStorage &) override {}
    void layout() override { ++passes; }
    void selectionChanged() override {}
};

QByteArray clipFragmentWithTasks(const QByteArray &tasks)
{
    const auto encoded = FragmentCodec::encode({para("x")}, true);
    QByteArray data = *encoded;
    // This relies on the encoder writing an empty task map with exactly these characters. If that
    // spelling changes, nothing is replaced and the rows that expect a record fail.
    data.replace("\"tasks\":{}", "\"tasks\":" + tasks);
    return data;
}

TEST(ClipboardTasks, RecordsAreReadMemberByMember)
{
    const QString id = fixedID(1);
    const QByteArray key = "\"" + id.toUtf8() + "\"";
    // A bad ID or title drops the record, while a bad status, flag or due date only falls back to
    // open, false or none. The flag must be a real JSON true, so 1 does not count. "2024-2-3" is
    // not accepted as a day, so the due time is read from "at". -62135596801 is one second before
    // the start of year 1 in UTC.
    const struct {
        const char *name;
        QByteArray tasks;
        bool kept;
        TaskStatus status;
        bool flagged;
        std::optional<When> due;
    } cases[] = {
        {"plain", "{" + key + ":{\"title\":\" Buy  milk\\n\"}}", true, TaskStatus::open, false, std::nullopt},
        {"tasks not an object", "[1,2]", false, {}, false, std::nullopt},
        {"upper-case id", "{\"" + id.toUpper().toUtf8() + "\":{\"title\":\"t\"}}", false, {}, false, std::nullopt},
        {"numeric title", "{" + key + ":{\"title\":5}}", false, {}, false, std::nullopt},
        {"unknown status, flag 1", "{" + key + ":{\"title\":\"t\",\"status\":\"done\",\"flagged\":1}}", true,
         TaskStatus::open, false, std::nullopt},
        {"waiting, flagged", "{" + key + ":{\"title\":\"t\",\"status\":\"waiting\",\"flagged\":true}}", true,
         TaskStatus::waiting, true, std::nullopt},
        {"empty zone", "{" + key + ":{\"title\":\"t\",\"due\":{\"date\":\"2024-02-03\",\"timeZone\":\"\"}}}", true,
         TaskStatus::open, false, std::nullopt},
        {"short date falls to at", "{" + key + ":{\"title\":\"t\",\"due\":{\"date\":\"2024-2-3\",\"at\":0,\"timeZone\":\"UTC\"}}}",
         true, TaskStatus::open, false, When::instant(Instant(0), QStringLiteral("UTC"))},
        {"a day", "{" + key + ":{\"title\":\"t\",\"due\":{\"date\":\"2024-02-03\",\"timeZone\":\"Europe/Berlin\"}}}", true,
         TaskStatus::open, false, When::date(*LocalDate::make(2024, 2, 3), QStringLiteral("Europe/Berlin"))},
        {"before year 1", "{" + key + ":{\"title\":\"t\",\"due\":{\"at\":-62135596801,\"timeZone\":\"UTC\"}}}", true,
         TaskStatus::open, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fragment = Clipboard::decode(clipFragmentWithTasks(c.tasks));
        ASSERT_TRUE(fragment) << "bad records never refuse the fragment";
        ASSERT_EQ(fragment->tasks.size(), c.kept ? 1u : 0u);
        // Rows that expect no record have none to look at, and the remaining values in them are
        // placeholders.
        if (!c.kept)
            continue;
        const TaskRecord &r = fragment->tasks.begin()->second;
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.flagged, c.flagged);
        EXPECT_EQ(r.due, c.due);
        // The JSON carries no revision; a record read from the clipboard starts at 1.
        EXPECT_EQ(r.revision, 1);
    }
    // This uses the first row by index, so "plain" has to stay first. Space at both ends of the
    // title is trimmed, the newline included, while the double space inside it is kept.
    const auto cleaned = Clipboard::decode(clipFragmentWithTasks(cases[0].tasks));
    EXPECT_EQ(cleaned->tasks.begin()->second.title, QStringLiteral("Buy  milk"));
}

TEST(ClipboardTasks, EncodingKeepsTitleStatusFlagAndDueOnly)
{
    TaskRecord record;
    record.id = fixedID(2);
    record.title = QStringLiteral("Pay rent");
    record.status = TaskStatus::canceled;
    record.flagged = true;
    // The half second shows that the fraction of an instant survives the round trip.
    record.due = When::instant(Instant(1700000000.5), QStringLiteral("Europe/Berlin"));
    // Set only so that the last check can show it is left out of the encoded record.
    record.assignee = QStringLiteral("me");
    const Clipboard::Fragment sent({atom(BlockKind::taskRef(TaskBlock{record.id, fixedID(3)}))}, true,
                                   {{record.id, record}});
    const auto encoded = Clipboard::encode(sent);
    ASSERT_TRUE(encoded);
    const auto back = Clipboard::decode(*encoded);
    ASSERT_TRUE(back);
    const TaskRecord &got = back->tasks.at(record.id);
    EXPECT_EQ(got.title, record.title);
    EXPECT_EQ(got.status, record.status);
    EXPECT_TRUE(got.flagged);
    EXPECT_EQ(got.due, record.due);
    EXPECT_FALSE(got.assignee);
}

TEST(ClipboardTasks, ResolvingTurnsReferencesIntoParagraphs)
{
    TaskRecord done;
    done.id = fixedID(4);
    done.title = QStringLiteral("Water plants");
    done.status = TaskStatus::completed;
    const Block missing = atom(BlockKind::taskRef(TaskBlock{fixedID(9), fixedID(10)}));
    const Block present = atom(BlockKind::taskRef(TaskBlock{done.id, fixedID(11)}));
    // The first reference has no record in the map and the second has one, so a single call covers
    // both the generic "Task" text and the text built from the record.
    const auto resolved = Clipboard::resolvingTasks(Clipboard::Fragment({missing, present}, true, {{done.id, done}}));
    ASSERT_EQ(resolved.blocks.size(), 2u);
    EXPECT_EQ(resolved.blocks[0].plainText(), QStringLiteral("☐ Task"));
    EXPECT_EQ(resolved.blocks[1].plainText(), QStringLiteral("☑ ") + done.exportText());
    EXPECT_TRUE(resolved.blocks[1].kind.isParagraph());
    EXPECT_TRUE(resolved.tasks.empty()) << "resolving empties the task map";

    const Clipboard::Fragment plain({para("no tasks")}, false, {{done.id, done}});
    // Without a task reference the fragment comes back with its map as it was, even though no
    // block uses the record.
    EXPECT_EQ(Clipboard::resolvingTasks(plain).tasks.size(), 1u) << "nothing to resolve keeps the map";
}

TEST(FrameSize, AWidthChangeSchedulesOneFloatPass)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc")});
    CountingFloats floats;
    v.layoutHelpers().floatLayout = &floats;
    v.setFrameSize(QSizeF(600, 400));
    v.setFrameSize(QSizeF(500, 400));
    // Three size changes come before the editor settles, two of them to a new width, and they must
    // share one pass.
    v.setFrameSize(QSizeF(500, 300));
    f.settle();
    EXPECT_EQ(floats.passes, 1);
    v.setFrameSize(QSizeF(500, 200));
    f.settle();
    EXPECT_EQ(floats.passes, 1) << "a height change schedules nothing";
}

} // namespace
} // namespace tovra::testing
