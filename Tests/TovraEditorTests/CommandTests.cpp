/*
 * Checks editor commands by running them on small documents and comparing a text dump of the
 * result, the undo name and the number of beeps. Table-driven tests hand rows to runCommandCases,
 * which builds a new fixture for each row. The other tests keep one view and move its selection
 * between steps, so their later expectations depend on the earlier edits. Selections are pairs of
 * location and length, counted over the whole text, where a paragraph break and a picture, divider
 * or table each take one character.
 */
#include "EditorFixture.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraText/PrivateTyping.h"

namespace tovra::testing {
namespace {

using Action = std::function<void(TovraTextView &)>;

// Wraps a command as an action that a case can store and run later. The command and sender are
// captured by value because the action outlives this call. The default sender is not a menu item,
// which matters to commands that read a tag or string from it.
Action command(EditorCommand c, CommandSender sender = {})
{
    return [c, sender](TovraTextView &v) { EditorCommands::run(v, c, sender); };
}

// One row of a command table: the starting document, the actions run on it in order, and what must
// be left after the last one.
struct CommandCase {
    const char *name;
    std::vector<Block> blocks;
    // Location and length, so {1, 2} covers characters 1 and 2, and a length of 0 is a caret.
    TextRange selection;
    std::vector<Action> actions;
    // The expected dump. Paragraphs are separated by " | ", with the kind and list levels before
    // the colon. A number in braces gives the marks of the run after it, such as {1} for bold and
    // {33} for bold plus superscript. A plain run gets no number, so in "a{2}xb" only the typed x
    // is italic.
    QString after;
    QString undoName; // empty: no undo step
};

// Runs each row in its own fixture, so text, typing marks and undo steps cannot leak from one row
// to the next. Failures use EXPECT, so a failing row does not stop the rows after it.
void runCommandCases(const std::vector<CommandCase> &cases)
{
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        // Taken before the first action, as the state that one undo must bring back.
        const QString before = f.dump();
        for (const Action &a : c.actions) {
            a(v);
            // Runs after the last action too, so the dump and undo name below are read from a
            // settled view.
            f.settle();
        }
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.undoName(), c.undoName);
        // Checked for every row, even those that expect no change, since a command may produce the
        // right dump and still leave the text's block attributes incomplete.
        expectBlocksOnEveryCharacter(v.textStorage().text());
        // A round trip undoes one step and expects the starting text. With two actions a single
        // undo could stop between them, so only rows with one action and an expected undo step are
        // checked this way.
        if (!c.undoName.isEmpty() && c.actions.size() == 1)
            f.expectUndoRoundTrip(before, c.after);
    }
}

// A table with one row and one cell, shared by the tests below. In the document it is a single
// character, dumped as \O, so its cell text has to be checked through tableData().
const Block table = atom(BlockKind::table(TableData({{TableCell::withText(QStringLiteral("cell"))}})));

// A toggle adds the mark unless the whole selection already has it, so a partly bold selection
// becomes bold and only a fully bold one loses it. Code excludes the other marks, and the two
// scripts exclude each other. At a caret the toggle changes no text and only sets the marks for
// the next typed characters, which is why those rows end with the undo name "Typing".
TEST(Marks, ToggleOverSelectionsCaretsAndCode)
{
    const TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    runCommandCases({
        {"all bold loses bold", {textBlock(BlockKind::paragraph(), {run("ab", MarkSet::bold), run("c")})}, {0, 2},
         {command(EditorCommand::tovraToggleBold)}, "p: abc", "Bold"},
        {"partly bold becomes bold", {textBlock(BlockKind::paragraph(), {run("ab", MarkSet::bold), run("c")})}, {1, 2},
         {command(EditorCommand::toggleBoldface)}, "p: {1}abc", "Bold"},
        {"code drops other marks, link and colours; bold then does nothing",
         {textBlock(BlockKind::paragraph(), {run("ab", MarkSet::bold, QStringLiteral("https://a.org"), red)})},
         {0, 2},
         {command(EditorCommand::tovraToggleCode), command(EditorCommand::tovraToggleBold)},
         "p: {16}ab",
         "Bold"},
        {"removing code leaves no marks",
         {textBlock(BlockKind::paragraph(), {run("ab", MarkSet::code)})},
         {0, 2},
         {command(EditorCommand::tovraToggleCode)},
         "p: ab",
         "Code"},
        {"superscript replaces subscript", {textBlock(BlockKind::paragraph(), {run("ab", MarkSet::subscript)})},
         {0, 2}, {command(EditorCommand::superscript)}, "p: {32}ab", "Superscript"},
        {"a caret in code does nothing", {textBlock(BlockKind::codeBlock(), {run("x = 1")})}, {2, 0},
         {command(EditorCommand::tovraToggleBold), [](TovraTextView &v) { v.insertText("y"); }}, "code: x y= 1",
         "Typing"},
        {"a caret toggles only what is typed next", {para("ab")}, {1, 0},
         {command(EditorCommand::tovraToggleItalic), [](TovraTextView &v) { v.insertText("x"); }}, "p: a{2}xb",
         "Typing"},
        {"unscript removes both scripts in one step",
         {textBlock(BlockKind::paragraph(), {run("a", MarkSet::subscript), run("b", MarkSet::superscript | MarkSet::bold)})},
         {0, 2},
         {command(EditorCommand::unscript)},
         "p: a{1}b",
         "Use Default Baseline"},
    });
}

// The caret case of unscript: there is no text to change, so the command has to clear the script
// from the typing marks.
TEST(Marks, UnscriptAtACaretTurnsScriptTypingOff)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab")}, {2, 0});
    EditorCommands::run(v, EditorCommand::tovraToggleSuperscript);
    EXPECT_TRUE(v.selection().typingMarks().contains(MarkSet::superscript));
    EditorCommands::run(v, EditorCommand::unscript);
    EXPECT_FALSE(v.selection().typingMarks().contains(MarkSet::superscript));
    // Changing typing marks leaves the text alone, so neither command may add an undo step.
    EXPECT_FALSE(v.undoManager().canUndo());
}

// Covers selected characters that are not ordinary text: a paragraph break, and the single
// character that stands for a table.
TEST(Marks, SelectionsReadAndTablesFollow)
{
    EditorFixture f;
    // Character 1 is the break after "a", so the selection holds no letters at all.
    TovraTextView &v = f.make({para("a"), para("")}, {1, 1});
    EXPECT_FALSE(EditorCommands::selectionHas(v, MarkSet::bold)) << "only a paragraph break";
    // The break does not count as bold, so this toggle turns bold on rather than off.
    EditorCommands::toggleMark(v, MarkSet::bold, QStringLiteral("Bold"));
    EXPECT_TRUE(TextAttributes::marks(v.textStorage().text().attribute(AttributeKey::Marks, 1)).contains(MarkSet::bold))
        << "the break run takes the mark";

    // The characters are a, b, break, table, break, c, d. Five characters from 1 run from b to c,
    // so a and d stay plain; the dump shows {1}cd because nothing marks the return to plain text.
    TovraTextView &t = f.make({para("ab"), table, para("cd")}, {1, 5});
    EditorCommands::toggleMark(t, MarkSet::bold, QStringLiteral("Bold"));
    EXPECT_EQ(f.dump(), "p: a{1}b | table: \\O | p: {1}cd");
    // The table sits at character 3. The dump shows it only as \O, so the cell's first run is read
    // from the table data.
    const TableData *data = t.structure().block(3)->kind().tableData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->rows[0][0].paragraphs[0][0].marks, MarkSet::bold) << "every cell takes the mark";
    EXPECT_TRUE(TextAttributes::marks(t.textStorage().text().attribute(AttributeKey::Marks, 3)).isEmpty())
        << "the atom character stays";
}

// The sender's tag picks the kind: 0 is body text, other values are heading levels, and values out
// of range go to the nearest one, so 7 gives h4 and -2 gives h1. Changing the kind takes an item
// out of its own list but keeps an enclosing quote. A continuation paragraph, dumped with a plus
// sign, keeps its list level.
TEST(BlockTypes, TagsPickTheKindAndListsAreLeft)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    const ListLevel quote = level(ListKind::quote(), "Q1");
    const auto tag = [](int t) { return command(EditorCommand::tovraSetBlockType, CommandSender::menuItem(t)); };
    runCommandCases({
        {"tag 7 is heading 4", {para("a")}, {0, 0}, {tag(7)}, "h4: a", "Heading"},
        {"tag -2 is heading 1", {para("a")}, {0, 0}, {tag(-2)}, "h1: a", "Heading"},
        {"a control's tag counts", {para("a")}, {0, 0},
         {command(EditorCommand::tovraSetBlockType, CommandSender::control(3))}, "h3: a", "Heading"},
        {"tag 0 is body text", {heading(2, "a", fixedID(1))}, {0, 0}, {tag(0)}, "p: a", "Body Text"},
        {"an item leaves its list", {para("a", at({bullets}))}, {0, 0}, {tag(1)}, "h1: a", "Heading"},
        {"an item in a quote stays in the quote", {para("a", at({quote, bullets}))}, {0, 0}, {tag(1)}, "h1 q1: a",
         "Heading"},
        {"a continuation keeps its context", {para("a", at({bullets})), para("b", continuing({bullets}))}, {2, 0},
         {tag(2)}, "p b1: a | h2 b1+: b", "Heading"},
        {"every paragraph of the selection", {para("a"), para("b")}, {0, 3}, {tag(2)}, "h2: a | h2: b", "Heading"},
        {"a picture stays", {atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")}))}, {0, 0}, {tag(0)},
         "img: \\O", ""},
    });
}

// A heading's anchor survives a change of level, while its folded state survives only when the
// level stays the same. The order matters: setting level 2 again must come first, because the
// change to level 3 unfolds the heading.
TEST(BlockTypes, HeadingsKeepAnchorsAndFoldOnlyAtTheSameLevel)
{
    EditorFixture f;
    Block h = heading(2, "title", fixedID(7));
    h.collapsed = true;
    TovraTextView &v = f.make({h, para("body")}, {0, 0});
    EditorCommands::setBlock(v, BlockKind::heading(2), v.selection().selectedRange());
    EXPECT_EQ(v.structure().block(0)->anchorID(), fixedID(7));
    EXPECT_TRUE(v.structure().block(0)->collapsed());
    EditorCommands::setBlock(v, BlockKind::heading(3), v.selection().selectedRange());
    EXPECT_EQ(v.structure().block(0)->anchorID(), fixedID(7));
    EXPECT_FALSE(v.structure().block(0)->collapsed());
    // "title" takes characters 0 to 4 and its break is 5, so 6 is the start of "body", which had
    // no anchor before.
    EditorCommands::setBlock(v, BlockKind::heading(1), TextRange(6, 0));
    // ASSERT rather than EXPECT, because the next check dereferences the anchor.
    ASSERT_TRUE(v.structure().block(6)->anchorID());
    EXPECT_NE(*v.structure().block(6)->anchorID(), fixedID(7)) << "a new heading gets a new anchor";
}

// The explicit size stored on one character, or nullopt when the text there uses the default size.
std::optional<std::int64_t> sizeAt(const TovraTextView &v, qsizetype at)
{
    return TextAttributes::colors(v.textStorage().text().attributes(at)).fontSize();
}

// Covers single steps first, then a selection with several sizes, then the removal of explicit
// sizes.
TEST(Typography, BiggerAndSmallerWalkTheLadder)
{
    struct Case {
        std::optional<std::int64_t> from;
        bool bigger;
        std::int64_t to;
    };
    // Text without a size steps from the default of 12, so it goes up to 14 or down to 11. A size
    // between two steps moves to the next one in the chosen direction, so 13 goes down to 12. The
    // ends, 8 and 72, stay put.
    const Case cases[] = {{std::nullopt, true, 14}, {14, true, 16}, {std::nullopt, false, 11}, {9, false, 8},
                          {8, false, 8},            {64, true, 72}, {72, true, 72},           {13, false, 12}};
    for (const Case &c : cases) {
        // Text without an explicit size is shown as 0 in the failure message.
        SCOPED_TRACE(::testing::Message() << c.from.value_or(0) << (c.bigger ? " bigger" : " smaller"));
        EditorFixture f;
        TextColors colors;
        colors.setFontSize(c.from);
        TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("ab", {}, std::nullopt, colors)})}, {0, 2});
        EditorCommands::run(v, c.bigger ? EditorCommand::tovraBiggerFont : EditorCommand::tovraSmallerFont);
        EXPECT_EQ(sizeAt(v, 0), c.to);
        // At an end of the ladder nothing changes, so no undo step is expected. An empty from
        // never equals to, so the default-size rows do expect "Font Size".
        EXPECT_EQ(f.undoName(), c.from == c.to ? "" : "Font Size");
    }

    EditorFixture f;
    TextColors fourteen, eighteen;
    fourteen.setFontSize(14);
    eighteen.setFontSize(18);
    // The selection covers a at 14 and b at 18; c has no explicit size and is left for the checks
    // further down.
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("a", {}, std::nullopt, fourteen),
                                                                  run("b", {}, std::nullopt, eighteen), run("c")})},
                              {0, 2});
    EXPECT_TRUE(TypographyEditing::fontSizeState(v).isMixed());
    EXPECT_TRUE(TypographyEditing::fontSizeMarkState(v).isMixed());
    EditorCommands::run(v, EditorCommand::tovraBiggerFont);
    EXPECT_EQ(sizeAt(v, 0), 16) << "each run steps from its own size";
    EXPECT_EQ(sizeAt(v, 1), 20);

    // Only c is selected. The size state reports the effective size, 12, while the mark state
    // reports what is stored, which is nothing.
    v.selection().setSelectedRange({2, 1});
    EXPECT_EQ(TypographyEditing::fontSizeState(v), SelectionValue<std::int64_t>::uniform(12));
    EXPECT_EQ(TypographyEditing::fontSizeMarkState(v), SelectionValue<std::int64_t>::uniform(std::nullopt));
    // All three characters, now at 16, 20 and no explicit size.
    v.selection().setSelectedRange({0, 3});
    EditorCommands::run(v, EditorCommand::tovraSetFontSize, CommandSender::menuItem(100));
    EXPECT_EQ(sizeAt(v, 0), std::nullopt) << "a size outside 8...72 removes the explicit size";
    EXPECT_EQ(sizeAt(v, 1), std::nullopt);
}

// The family comes from the sender's string and the size from its tag. Text in a code block takes
// neither.
TEST(Typography, FamiliesAndCodeOnlySelections)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab"), textBlock(BlockKind::codeBlock(), {run("x")})}, {0, 2});
    EditorCommands::run(v, EditorCommand::tovraSetFontFamily, CommandSender::menuItem(0, QStringLiteral("slabSerif")));
    EXPECT_EQ(TypographyEditing::fontFamilyState(v), SelectionValue<FontFamily>::uniform(FontFamily::slabSerif));
    EXPECT_EQ(f.undoName(), "Font");
    // "ab" and its break fill 0 to 2, so this selects the x in the code block. Its family state is
    // uniform but empty.
    v.selection().setSelectedRange({3, 1});
    EXPECT_EQ(TypographyEditing::fontFamilyState(v), SelectionValue<FontFamily>::uniform(std::nullopt));
    EXPECT_FALSE(TypographyEditing::selectionTakesTypography(v));
    // A caret after the x, still inside the code block.
    v.selection().setSelectedRange({4, 0});
    EditorCommands::run(v, EditorCommand::tovraSetFontSize, CommandSender::menuItem(20));
    EXPECT_EQ(f.host.beeps, 1) << "a caret in code takes no size";
}

// Paragraphs and headings store an alignment, a picture is passed over, and a table passes it on
// to its cells only when the table itself is selected.
TEST(Typography, AlignmentSkipsWhatCannotAlign)
{
    const auto image = atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")}));
    EditorFixture f;
    // The characters are a, break, picture, break, h, break, table. Five characters from 0 end at
    // the heading, so the table at 6 is not selected.
    TovraTextView &v = f.make({para("a"), image, heading(1, "h", fixedID(1)), table}, {0, 5});
    EditorCommands::run(v, EditorCommand::alignCenter);
    EXPECT_EQ(v.structure().block(0)->textAlign(), TextAlignment::center);
    EXPECT_EQ(v.structure().block(4)->textAlign(), TextAlignment::center);
    EXPECT_EQ(f.undoName(), "Alignment");
    // The picture has no alignment of its own and must not make the state mixed.
    EXPECT_EQ(TypographyEditing::alignmentState(v), SelectionValue<TextAlignment>::uniform(TextAlignment::center));

    // Settled before counting, so the comparison below sees only what the second alignCenter adds.
    f.settle();
    const qsizetype steps = v.undoManager().count();
    EditorCommands::run(v, EditorCommand::alignCenter);
    EXPECT_EQ(v.undoManager().count(), steps) << "already centred: no change";
    EXPECT_EQ(f.host.beeps, 0);

    v.selection().setSelectedRange({6, 0});
    EditorCommands::run(v, EditorCommand::alignRight);
    EXPECT_EQ(f.host.beeps, 1) << "a caret on a table cannot align";
    // With length 1 the table itself is selected, so the command reaches its cells, unlike the
    // caret just before.
    v.selection().setSelectedRange({6, 1});
    EditorCommands::run(v, EditorCommand::alignRight);
    EXPECT_EQ(v.structure().block(6)->kind().tableData()->rows[0][0].alignment(0), TextAlignment::right);

    // The name is matched without regard to case. An unknown name clears the alignment, so "RIGHT"
    // goes first to give "middle" something to clear.
    v.selection().setSelectedRange({0, 0});
    EditorCommands::run(v, EditorCommand::tovraSetAlignment, CommandSender::menuItem(0, QStringLiteral("RIGHT")));
    EXPECT_EQ(v.structure().block(0)->textAlign(), TextAlignment::right);
    EditorCommands::run(v, EditorCommand::tovraSetAlignment, CommandSender::menuItem(0, QStringLiteral("middle")));
    EXPECT_EQ(v.structure().block(0)->textAlign(), std::nullopt);
}

// Moves one view through a document with every kind of place that changes a menu item's state. The
// steps after setEditable(false) all run on a read-only view.
TEST(MenuValidation, EnabledCheckedAndTitled)
{
    const auto menu = [](int tag = 0, std::optional<QString> s = std::nullopt) { return CommandSender::menuItem(tag, s); };
    const auto state = [](const TovraTextView &v, EditorCommand c, CommandSender s) {
        return EditorCommands::validate(v, c, s);
    };
    using enum EditorCommand;
    EditorFixture f;
    const Block linked = textBlock(BlockKind::paragraph(), {run("bold", MarkSet::bold), run(" plain"),
                                                            run("site", {}, QStringLiteral("https://a.org"))});
    // "bold" is 0 to 3, " plain" 4 to 9, "site" 10 to 13, and its break 14. The heading is at 15,
    // the code at 17, the picture at 19 and the empty paragraph at 21. The selections below use
    // these positions.
    TovraTextView &v = f.make({linked, heading(2, "h", fixedID(1)), textBlock(BlockKind::codeBlock(), {run("x")}),
                               atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")})), para("")},
                              {1, 0});
    EXPECT_EQ(state(v, tovraToggleBold, menu()), (CommandState{true, true, std::nullopt})) << "caret in a bold word";
    // Covers "bold" and the first two characters of " plain", so the selection is only partly
    // bold.
    v.selection().setSelectedRange({0, 6});
    EXPECT_EQ(state(v, tovraToggleBold, menu()).checked, false) << "one word is not bold";
    EXPECT_EQ(state(v, tovraToggleBold, {}).checked, std::nullopt) << "only menu items get a state";
    // An empty paragraph has no letters to read, so the check mark has to come from the typing
    // marks.
    v.selection().setSelectedRange({21, 0});
    EditorCommands::run(v, tovraToggleBold);
    EXPECT_EQ(state(v, tovraToggleBold, menu()).checked, true) << "bold typing in an empty paragraph";

    v.selection().setSelectedRange({1, 0});
    EXPECT_EQ(state(v, tovraSetFontSize, menu(0)).checked, true) << "the default size item";
    EXPECT_EQ(state(v, tovraSetFontSize, menu(15)).checked, false);
    v.selection().setSelectedRange({15, 0});
    EXPECT_EQ(state(v, tovraSetBlockType, menu(2)).checked, true);
    EXPECT_EQ(state(v, tovraSetBlockType, menu(0)).checked, false);
    EXPECT_EQ(state(v, tovraAddLink, menu()).title, "Add Link…");
    v.selection().setSelectedRange({17, 0});
    EXPECT_EQ(state(v, tovraSetBlockType, menu(0)).checked, true) << "code counts as body text";
    EXPECT_FALSE(state(v, tovraAddLink, menu()).enabled) << "in code";
    v.selection().setSelectedRange({19, 1});
    EXPECT_FALSE(state(v, tovraAddLink, menu()).enabled) << "on a picture";
    // The caret is just after the last letter of "site", which still counts as being in the link,
    // so the title changes to the edit form.
    v.selection().setSelectedRange({14, 0});
    EXPECT_EQ(state(v, tovraAddLink, menu()), (CommandState{true, std::nullopt, QStringLiteral("Edit Link…")}));
    EXPECT_TRUE(state(v, tovraRemoveLink, menu()).enabled);

    // The caret stays at the end of the link, so the open command still has a link to act on. The
    // second check passes its own address in the sender.
    v.setEditable(false);
    for (EditorCommand c : {tovraToggleBold, tovraSetBlockType, tovraAddLink, tovraSetFontSize, alignCenter, cut,
                            paste, tovraMoveItemUp})
        EXPECT_FALSE(state(v, c, menu()).enabled) << selectorName(c).toStdString();
    EXPECT_TRUE(state(v, tovraOpenLink, menu()).enabled) << "links still open";
    EXPECT_TRUE(state(v, tovraOpenLink, menu(0, QStringLiteral("https://b.org"))).enabled);

    EXPECT_TRUE(state(v, performFindPanelAction, menu(7)).enabled);
    // Private typing is switched on for the whole process, not for this view. The checks up to
    // stop() use EXPECT so that a failure cannot skip it and leave the mode on for later tests.
    PrivateTyping::start();
    EXPECT_FALSE(state(v, performFindPanelAction, menu(7)).enabled) << "use selection for find";
    EXPECT_TRUE(state(v, performFindPanelAction, menu(1)).enabled);
    PrivateTyping::stop();
}

} // namespace
} // namespace tovra::testing
