/*
 * Checks both directions of the editor's assistant support: commands going from a menu sender
 * through EditorCommands to the text view's delegate, and finished blocks being put into the note.
 * A recording delegate shows which commands arrive, and the host's beeps tell a refused command
 * from an ignored one. Placement is covered by a table of edit cases, and a separate test follows
 * heading anchors through a replacement.
 */
#include "EditorFixture.h"

#include "TovraEditor/AssistantEditing.h"

namespace tovra::testing {
namespace {

struct AssistantDelegate : DelegateHooks {
    // Read at every call, so a test can withdraw the assistant while the delegate stays set.
    bool offers = true;
    std::vector<AssistantCommand> ran;
    bool offersAssistant() const override { return offers; }
    void runAssistant(AssistantCommand command) override { ran.push_back(command); }
};

} // namespace

TEST(AssistantEditing, CommandsRunThroughTheDelegate)
{
    // The order must match the enum, because the index is cast to a command and checked in both
    // directions.
    const QStringList raw = {"summarize", "actionItems", "translate", "title", "writingTools"};
    for (int i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(AssistantEditing::rawValue(AssistantCommand(i)), raw[i]);
        EXPECT_EQ(AssistantEditing::command(raw[i]), AssistantCommand(i));
    }
    EXPECT_EQ(AssistantEditing::command("Summarize"), std::nullopt) << "titles are not raw values";
    EXPECT_EQ(AssistantEditing::title(AssistantCommand::translate), QString::fromUtf8("Translate\u2026"));

    EditorFixture f;
    TovraTextView &v = f.make({para("text")});
    AssistantDelegate delegate;
    v.setDelegate(&delegate);
    const auto summarize = CommandSender::menuItem(0, "summarize");
    EXPECT_TRUE(EditorCommands::validate(v, EditorCommand::tovraAssistant, summarize).enabled);
    EditorCommands::perform(v, EditorCommand::tovraAssistant, summarize);
    EditorCommands::perform(v, EditorCommand::tovraAssistant, CommandSender::menuItem(0, "nonsense"));
    EditorCommands::perform(v, EditorCommand::tovraAssistant, CommandSender::menuItem(0));
    EXPECT_EQ(delegate.ran, std::vector<AssistantCommand>{AssistantCommand::summarize});
    EXPECT_EQ(f.host.beeps, 0) << "senders naming no command do nothing";

    // This command has a raw value like the others but stays disabled even while the delegate
    // offers the assistant.
    EXPECT_FALSE(EditorCommands::validate(v, EditorCommand::tovraAssistant, CommandSender::menuItem(0, "writingTools")).enabled);
    delegate.offers = false;
    EXPECT_FALSE(EditorCommands::validate(v, EditorCommand::tovraAssistant, summarize).enabled);
    // perform() checks availability itself: the command beeps once and never reaches the delegate,
    // whose record stays at one entry.
    EditorCommands::perform(v, EditorCommand::tovraAssistant, summarize);
    EXPECT_EQ(f.host.beeps, 1);
    EXPECT_EQ(delegate.ran.size(), 1u);
    // The local delegate is destroyed before the fixture, so the view gets the fixture's own
    // delegate back first.
    v.setDelegate(&f.delegate);
}

TEST(AssistantEditing, PlacingBlocks)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const std::vector<Block> result = {para("new")};
    Block collapsed = heading(1, "H", "h1");
    collapsed.collapsed = true;
    // Blocks and placement are captured by value, because the returned function runs after this
    // call has ended.
    const auto place = [](std::vector<Block> blocks, AssistantPlacement placement) {
        return [blocks, placement](TovraTextView &v) {
            AssistantEditing::placeAssistantBlocks(v, blocks, placement, QStringLiteral("Summarize"));
        };
    };
    // Selections are written as start and length, and the caret ends behind the last placed text.
    // In the nested case "one" and "deep" with their newlines take 9 characters, so the caret
    // stands at 9 + 3 = 12. The item after the new paragraph shows b3 instead of b1, as the plain
    // paragraph splits the list in two.
    runEditCases({
        {"replace the caret's paragraph", {para("a"), para("b"), para("c")}, {3, 0},
         place(result, AssistantPlacement::replaceSelection), "p: a | p: new | p: c", TextRange(5, 0), "Summarize"},
        {"below a nested item: after the whole top-level item",
         {para("one", at({b1})), para("deep", at({b1, b2})), para("two", at({b1}))}, {5, 0},
         place(result, AssistantPlacement::belowSelection), "p b1: one | p b1b2: deep | p: new | p b3: two",
         TextRange(12, 0), "Summarize"},
        {"below a quote: after the whole quote", {para("q", at({q1})), para("r", at({q1})), para("z")}, {0, 0},
         place(result, AssistantPlacement::belowSelection), "p q1: q | p q1: r | p: new | p: z", TextRange(7, 0),
         "Summarize"},
        {"below a plain paragraph", {para("a"), para("b")}, {0, 1}, place(result, AssistantPlacement::belowSelection),
         "p: a | p: new | p: b", TextRange(5, 0), "Summarize"},
        {"below a collapsed heading: after the section it hides", {collapsed, para("hidden"), para("after")}, {0, 0},
         [&](TovraTextView &v) {
             // "H" and its newline take 2 characters, and "hidden" with its newline the next 7.
             // The flag is up only while they are hidden and is down again before the placement,
             // the edit under test.
             v.textSystem().applyingDisplayAttributes = true;
             v.textStorage().setHidden(TextRange(2, 7), true);
             v.textSystem().applyingDisplayAttributes = false;
             place(result, AssistantPlacement::belowSelection)(v);
         },
         "h1: H | p: hidden | p: new | p: after", TextRange(12, 0), "Summarize"},
        {"at the top", {para("a")}, {1, 0}, place(result, AssistantPlacement::top), "p: new | p: a", TextRange(3, 0),
         "Summarize"},
        {"at the bottom", {para("a"), para("b")}, {0, 0}, place({para("x"), para("yz")}, AssistantPlacement::bottom),
         "p: a | p: b | p: x | p: yz", TextRange(8, 0), "Summarize"},
        {"the whole note", {para("a"), para("b")}, {0, 0}, place(result, AssistantPlacement::replaceNote), "p: new",
         TextRange(3, 0), "Summarize"},
        {"insertions leave tasks out", {para("a")}, {0, 0},
         place({atom(BlockKind::taskRef(TaskBlock{})), para("x")}, AssistantPlacement::top), "p: x | p: a",
         TextRange(1, 0), "Summarize"},
        {"only tasks: nothing", {para("a")}, {0, 0}, place({atom(BlockKind::taskRef(TaskBlock{}))}, AssistantPlacement::top),
         "p: a", std::nullopt, ""},
    });
}

TEST(AssistantEditing, ReplacedHeadingsKeepTheirAnchors)
{
    EditorFixture f;
    // The selection covers "One", its newline and a single letter of "Two", yet both headings are
    // replaced whole: three new blocks and "end" make four.
    TovraTextView &v = f.make({heading(1, "One", "A1"), heading(2, "Two", "A2"), para("end")}, TextRange(0, 5));
    AssistantEditing::placeAssistantBlocks(
        v, {heading(1, "New", "x"), heading(2, "Newer", "y"), heading(2, "Newest", "z")},
        AssistantPlacement::replaceSelection, QStringLiteral("AI"));
    const auto blocks = Projection::blocks(v.textStorage().text());
    ASSERT_EQ(blocks.size(), 4u);
    // Old anchors are handed out in order, so the first two new headings lose their own "x" and
    // "y". The third has no old heading to follow and does not keep "z" either.
    EXPECT_EQ(blocks[0].anchorID, QStringLiteral("A1"));
    EXPECT_EQ(blocks[1].anchorID, QStringLiteral("A2"));
    EXPECT_TRUE(blocks[2].anchorID && *blocks[2].anchorID != "z" && *blocks[2].anchorID != "A1") << "a new anchor";
    EXPECT_EQ(f.host.beeps, 0);
}

} // namespace tovra::testing
