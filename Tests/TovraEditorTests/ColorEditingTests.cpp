/*
 * Checks how text colours are read from a selection, set and removed by editor commands, and
 * remembered as recent colours. A command goes through EditorCommands to the view, the tests read
 * the result back from the text's attributes, and the recent colours go through a store that the
 * view's delegate supplies. Several tests pin down where a command must leave the text alone: in
 * code, and during text composition.
 */
#include "EditorFixture.h"

#include "TovraEditor/ColorEditing.h"

namespace tovra::testing {
namespace {

// Holds raw variants, so a test can put in values that RecentColors itself would not write and see
// how they are read.
struct MemoryColorStore : RecentColorStore {
    QVariantMap values;
    QVariant value(const QString &key) const override { return values.value(key); }
    void setValue(const QString &key, const QStringList &colors) override { values.insert(key, colors); }
};

struct ColorDelegate : DelegateHooks {
    MemoryColorStore store;
    RecentColorStore *recentColorStore() override { return &store; }
};

const TextColors red{QStringLiteral("#DC2626"), std::nullopt};

// Gives nullopt both where there is no colour attribute and where its value is not a string.
std::optional<QString> textColorAt(const TovraTextView &v, qsizetype at)
{
    const AttributeValue *value = v.textStorage().text().attribute(AttributeKey::TextColor, at);
    return value && value->asString() ? std::optional<QString>(*value->asString()) : std::nullopt;
}

} // namespace

TEST(ColorEditing, TheSelectionsColour)
{
    struct Row {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        ColorState state;
    };
    // Ranges are start and length. "red plain" is nine characters, so the first row covers both
    // runs, and {3, 1} covers just the terminator after "red". Code gives no colour rather than a
    // mixed one, and a caret takes the colour of the text before it.
    const std::vector<Row> rows = {
        {"red and plain", {textBlock(BlockKind::paragraph(), {run("red", {}, {}, red), run(" plain")})}, {0, 9},
         ColorState::mixed()},
        {"both red", {textBlock(BlockKind::paragraph(), {run("red", {}, {}, red), run(" two", {}, {}, red)})}, {0, 7},
         ColorState::of("#DC2626")},
        {"only the paragraph break", {textBlock(BlockKind::paragraph(), {run("red", {}, {}, red)}), para("x")}, {3, 1},
         ColorState::none()},
        {"a code block", {textBlock(BlockKind::codeBlock(), {run("code")})}, {0, 4}, ColorState::none()},
        {"code-marked text", {textBlock(BlockKind::paragraph(), {run("code", MarkSet::code)})}, {0, 4}, ColorState::none()},
        {"a caret after red text", {textBlock(BlockKind::paragraph(), {run("red", {}, {}, red)})}, {3, 0},
         ColorState::of("#DC2626")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EditorFixture f;
        TovraTextView &v = f.make(row.blocks, row.selection);
        EXPECT_EQ(ColorEditing::colorState(v, ColorKind::text), row.state);
    }
}

TEST(ColorEditing, AMenuColourIsAppliedStoredUpperCaseAndRecorded)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("one two")}, TextRange(0, 3));
    ColorDelegate delegate;
    v.setDelegate(&delegate);
    // The colour travels as the menu item's text, here in lower case. It is stored in upper case,
    // which lets the later validation find it equal to "#3A7BD5" and check the item.
    EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, "#3a7bd5")));
    EXPECT_EQ(textColorAt(v, 0), QStringLiteral("#3A7BD5"));
    EXPECT_EQ(textColorAt(v, 4), std::nullopt);
    EXPECT_EQ(f.selection(), TextRange(0, 3));
    EXPECT_EQ(f.undoName(), "Text Color");
    RecentColors recent(delegate.store);
    EXPECT_EQ(recent.colors(ColorKind::text), QStringList{"#3A7BD5"});
    EXPECT_EQ(EditorCommands::validate(v, EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, "#3A7BD5")).checked, true);

    f.settle();
    EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, QString())));
    EXPECT_EQ(textColorAt(v, 0), std::nullopt) << "the empty text removes the colour";
    EXPECT_EQ(recent.colors(ColorKind::text), QStringList{"#3A7BD5"}) << "and records nothing";
    // The text reads the same before and after undo, so the dump alone would not show a colour
    // coming back. The next line checks the colour itself.
    f.expectUndoRoundTrip("p: one two", "p: one two");
    EXPECT_EQ(textColorAt(v, 0), std::nullopt);
    // The local delegate is destroyed before the fixture, so the view gets the fixture's own
    // delegate back first.
    v.setDelegate(&f.delegate);
}

TEST(ColorEditing, RecentColorsKeepEightDistinctValidColours)
{
    MemoryColorStore store;
    RecentColors recent(store);
    // Records nine colours, from #000001 to #000009. The list has the newest first and holds
    // eight, so it runs from 9 down to 2.
    for (int i = 1; i <= 9; ++i)
        recent.record(QStringLiteral("#00000%1").arg(i), ColorKind::highlight);
    const QStringList nine = recent.colors(ColorKind::highlight);
    ASSERT_EQ(nine.size(), 8);
    EXPECT_EQ(nine.first(), "#000009");
    EXPECT_EQ(nine.last(), "#000002") << "the oldest fell off";
    // A colour already in the list moves to the front and is not added twice: 9, 8, 7, 6, 5
    // becomes 5, 9, 8, 7, 6.
    recent.record("#000005", ColorKind::highlight);
    EXPECT_EQ(recent.colors(ColorKind::highlight).mid(0, 3), (QStringList{"#000005", "#000009", "#000008"}));
    EXPECT_EQ(recent.colors(ColorKind::highlight).count("#000005"), 1);
    recent.record("red", ColorKind::highlight);
    EXPECT_EQ(recent.colors(ColorKind::highlight).first(), "#000005") << "invalid colours are not recorded";
    EXPECT_TRUE(recent.colors(ColorKind::text).isEmpty());

    // Stored values are checked again when read. The name, the bad digit, the three-digit form and
    // the one with a leading space are dropped, and the one left is given in upper case.
    store.values.insert("recentTextColors", QStringList{"red", "#12345G", "#abc", "#aabbcc", " #112233"});
    EXPECT_EQ(recent.colors(ColorKind::text), QStringList{"#AABBCC"});
    store.values.insert("recentTextColors", QStringLiteral("#aabbcc"));
    EXPECT_EQ(recent.colors(ColorKind::text), QStringList{"#AABBCC"}) << "a one-item list as the settings file reads it";
    store.values.insert("recentTextColors", QStringLiteral("red"));
    EXPECT_TRUE(recent.colors(ColorKind::text).isEmpty());
    store.values.insert("recentTextColors", 7);
    EXPECT_TRUE(recent.colors(ColorKind::text).isEmpty()) << "not a list";
}

TEST(ColorEditing, ACaretInCodeBeepsButClearFormattingResetsQuietly)
{
    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::codeBlock(), {run("code")})}, TextRange(2, 0));
    // A colour set at a caret would go into the typing attributes, so those are compared as well
    // as the beep count.
    const AttributeSet before = v.selection().typingAttributes();
    EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, "#DC2626")));
    EXPECT_EQ(f.host.beeps, 1);
    EXPECT_EQ(v.selection().typingAttributes(), before);
    // There is nothing to clear here, yet the command counts as handled and adds no beep to the
    // one above. Neither command leaves an undo step.
    EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraClearFormatting));
    EXPECT_EQ(f.host.beeps, 1);
    EXPECT_EQ(v.undoManager().count(), 0);
}

TEST(ColorEditing, NoColourIsAppliedWhileTextIsBeingComposed)
{
    struct Row {
        const char *name;
        TextRange inComposition; // the selection, relative to the composed text
    };
    for (const Row &row : {Row{"a caret", TextRange(2, 0)}, Row{"the composed text selected", TextRange(0, 2)}}) {
        SCOPED_TRACE(row.name);
        EditorFixture f;
        TovraTextView &v = f.make({para("abc")}, TextRange(3, 0));
        // The composed "xy" goes in at offset 3, so it takes offsets 3 and 4, which are the two
        // checked below. The caret row puts the caret after it, and the other row selects both
        // characters.
        v.selection().setMarkedText(QStringLiteral("xy"), row.inComposition, std::nullopt);
        ASSERT_TRUE(v.selection().hasMarkedText());
        const AttributeSet before = v.selection().typingAttributes();
        // The command reports that it was handled although it changes nothing, and unlike in a
        // code block it does not beep. The composition must also still be open afterwards.
        EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraSetTextColor, CommandSender::menuItem(0, "#DC2626")));
        EXPECT_EQ(textColorAt(v, 3), std::nullopt);
        EXPECT_EQ(textColorAt(v, 4), std::nullopt);
        EXPECT_EQ(v.selection().typingAttributes(), before);
        EXPECT_EQ(f.host.beeps, 0);
        EXPECT_TRUE(v.selection().hasMarkedText());
    }
}

TEST(ColorEditing, ClearFormattingKeepsLinksAndCodeBlocks)
{
    EditorFixture f;
    // "bold", " link" and " code" take 14 characters and the terminator one, so "keep" starts at
    // 15 and the selection of 19 reaches its end.
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("bold", MarkSet::bold, {}, red),
                                                                  run(" link", {}, QStringLiteral("https://example.com"), red),
                                                                  run(" code", MarkSet::code)}),
                               textBlock(BlockKind::codeBlock(), {run("keep")})},
                              TextRange(0, 19));
    EXPECT_TRUE(EditorCommands::perform(v, EditorCommand::tovraClearFormatting));
    // Bold, colour and the code mark are gone from the paragraph. The link stays because it is
    // content, and the second block is still a code block.
    EXPECT_EQ(f.dump(), "p: bold<https://example.com> link code | code: keep");
    EXPECT_EQ(textColorAt(v, 0), std::nullopt);
    EXPECT_EQ(textColorAt(v, 5), std::nullopt);
    EXPECT_EQ(f.undoName(), "Clear Formatting");
    EXPECT_EQ(f.selection(), TextRange(0, 19));
}

} // namespace tovra::testing
