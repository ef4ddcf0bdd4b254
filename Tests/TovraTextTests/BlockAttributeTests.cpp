/*
 * Checks that block and text attributes drop values that do not fit, however they are built.
 * Blocks go raw into the BlockAttribute constructor and changes go through with(), and on both
 * routes the kind decides whether collapse and alignment survive. Equality and hashing are tested
 * together, because attribute sets are interned by hash and separately built equal values must
 * count as one. The remaining tests cover the reading of stored marks, colours and font settings,
 * and the rounding of float insets.
 */
#include "TovraText/BlockAttribute.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Sets the fields as given, including pairs the kind does not allow such as a collapsed paragraph,
// so any correction a test sees was made by BlockAttribute.
Block makeBlock(BlockKind kind, bool collapsed = false, std::optional<TextAlignment> align = std::nullopt,
                std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.kind = std::move(kind);
    b.collapsed = collapsed;
    b.textAlign = align;
    b.list = std::move(list);
    return b;
}

TEST(BlockAttribute, Invariants)
{
    struct Case {
        const char *name;
        BlockKind kind;
        bool collapsedIn;
        bool collapsedOut;
        bool keepsAlign;
    } cases[] = {
        {"paragraph", BlockKind::paragraph(), true, false, true},
        {"heading", BlockKind::heading(2), true, true, true},
        {"code", BlockKind::codeBlock(), true, false, false},
        {"caption", BlockKind::caption(), false, false, false},
        {"picture", BlockKind::image(ImageAttributes{}), false, false, false},
        {"divider", BlockKind::divider(), true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row goes in centred, so an alignment missing afterwards was dropped by the
        // constructor.
        BlockAttribute a(makeBlock(c.kind, c.collapsedIn, TextAlignment::center));
        EXPECT_EQ(a.collapsed(), c.collapsedOut);
        EXPECT_EQ(a.textAlign().has_value(), c.keepsAlign);
    }
    // A list item paragraph keeps its alignment.
    ListContext list{{ListLevel(ListKind::bullet(), QStringLiteral("l1"))}, false, false};
    EXPECT_TRUE(BlockAttribute(makeBlock(BlockKind::paragraph(), false, TextAlignment::right, list)).textAlign());
}

TEST(BlockAttribute, WithReappliesInvariants)
{
    // The order matters: collapse is set once the kind is already a heading. Given to the
    // paragraph first, it would be dropped.
    auto heading = BlockAttribute::paragraph()->with({.kind = BlockKind::heading(2)})->with({.collapsed = true});
    EXPECT_TRUE(heading->collapsed());
    auto back = heading->with({.kind = BlockKind::paragraph()});
    EXPECT_FALSE(back->collapsed());
    // The explicit optional separates setting a value from leaving the member out; members left
    // out of a change keep their old value where the kind allows it.
    auto aligned = BlockAttribute::paragraph()->with({.textAlign = std::optional<TextAlignment>(TextAlignment::center)});
    EXPECT_TRUE(aligned->textAlign());
    EXPECT_FALSE(aligned->with({.kind = BlockKind::codeBlock()})->textAlign());
    ListContext list{{ListLevel(ListKind::bullet(), QStringLiteral("l1"))}, false, false};
    auto item = BlockAttribute::paragraph()->with({.list = std::optional<ListContext>(list)});
    EXPECT_EQ(item->depth(), 1u);
    // An empty optional given explicitly removes the list, so the depth goes from 1 to 0.
    EXPECT_EQ(item->with({.list = std::optional<ListContext>()})->depth(), 0u);
}

TEST(BlockAttribute, EqualityAndHash)
{
    ListContext l1{{ListLevel(ListKind::bullet(), QStringLiteral("l1"))}, false, false};
    // Differs from l1 only in the list's id string, so two bullet items that look alike still
    // belong to different lists.
    ListContext l2{{ListLevel(ListKind::bullet(), QStringLiteral("l2"))}, false, false};
    BlockAttribute a(makeBlock(BlockKind::paragraph(), false, std::nullopt, l1));
    BlockAttribute b(makeBlock(BlockKind::paragraph(), false, std::nullopt, l1));
    BlockAttribute c(makeBlock(BlockKind::paragraph(), false, std::nullopt, l2));
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.equals(c));
    // Equal attributes in equal sets intern to one set.
    auto sa = AttributeSet({{AttributeKey::Block, AttributeValue(std::make_shared<const BlockAttribute>(a))}});
    // The two sets hold different shared pointers, so they can only be equal if the attributes are
    // compared by content.
    auto sb = AttributeSet({{AttributeKey::Block, AttributeValue(std::make_shared<const BlockAttribute>(b))}});
    EXPECT_EQ(sa, sb);
}

TEST(TextAttributes, MarksAndColours)
{
    EXPECT_EQ(TextAttributes::marks(nullptr), MarkSet());
    // A string is not read as a number, even when its text would be a valid mark value.
    AttributeValue str(QStringLiteral("17"));
    EXPECT_EQ(TextAttributes::marks(&str), MarkSet());
    const AttributeValue boldCode = TextAttributes::marksValue(MarkSet{MarkSet::bold, MarkSet::code});
    ASSERT_TRUE(boldCode.asInt());
    // Both marks share one stored integer: 17 is 16 + 1, binary 10001.
    EXPECT_EQ(*boldCode.asInt(), 17);

    struct Case {
        AttributeKey key;
        AttributeValue value;
        bool survives;
    } cases[] = {
        {AttributeKey::TextColor, QStringLiteral("#ff0000"), true},
        {AttributeKey::TextColor, QStringLiteral("red"), false},
        {AttributeKey::TextColor, QStringLiteral("#f00"), false},
        {AttributeKey::Highlight, 5, false},
        {AttributeKey::FontSize, 7, false},
        {AttributeKey::FontSize, 8, true},
        {AttributeKey::FontSize, 72, true},
        {AttributeKey::FontSize, 73, false},
        {AttributeKey::FontFamily, QStringLiteral("serif"), true},
        {AttributeKey::FontFamily, QStringLiteral("comic"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(attributeKeyName(c.key).toStdString() + " " + c.value.debugText().toStdString());
        // The set holds a single attribute, so an empty result means that this one value was
        // refused. Colours need a hash sign and six hex digits, sizes run from 8 to 72 inclusive,
        // and a value of the wrong type is ignored.
        const TextColors colors = TextAttributes::colors(AttributeSet({{c.key, c.value}}));
        EXPECT_EQ(!colors.isEmpty(), c.survives);
    }
    // Hex digits come back in upper case, so two spellings of one colour compare equal.
    EXPECT_EQ(TextAttributes::colors(AttributeSet({{AttributeKey::TextColor, QStringLiteral("#ff00aa")}})).text,
              QStringLiteral("#FF00AA"));

    const AttributeSet withHighlight({{AttributeKey::Highlight, QStringLiteral("#FFFF00")}, {AttributeKey::Marks, 1}});
    // The given colours replace the old ones as a whole: the highlight left unset here removes the
    // existing one, while marks are not touched.
    const AttributeSet applied = TextAttributes::applying(TextColors(QStringLiteral("#112233"), std::nullopt), withHighlight);
    EXPECT_FALSE(applied.contains(AttributeKey::Highlight));
    EXPECT_TRUE(applied.contains(AttributeKey::Marks));
    EXPECT_EQ(*applied.value(AttributeKey::TextColor)->asString(), QStringLiteral("#112233"));
}

TEST(FloatInset, Rounding)
{
    FloatInset inset(10.5, 0.4, 3.01);
    // Left and right go to the nearest whole number, with 10.5 going up to 11, but clear is
    // rounded up, so 3.01 becomes 4.
    EXPECT_EQ(inset.left(), 11);
    EXPECT_EQ(inset.right(), 0);
    EXPECT_EQ(inset.clear(), 4);
    EXPECT_TRUE(FloatInset().isEmpty());
    EXPECT_TRUE(FloatInset(-0.2, 0, 0).equals(FloatInset()));
    // Rounding -0.2 as a double gives negative zero, which equals zero but has different bits, so
    // the hash is checked as well as equality.
    EXPECT_EQ(FloatInset(-0.2, 0, 0).hash(), FloatInset().hash());
}

// Sets are interned by hash and compared in full only on equal hashes: tables that differ in
// one cell must hash apart, or every version an undo history keeps is compared in full.
TEST(BlockAttribute, TablesDifferingInOneCellHashApart)
{
    TableData table = TableData::empty(3, 3);
    const BlockAttribute original(makeBlock(BlockKind::table(table)));
    // The same table is edited between constructions, so the comparisons below also need each
    // attribute to keep the table as it was when the attribute was built.
    table.rows[2][1].paragraphs = {{Inline::run(QStringLiteral("x"))}};
    const BlockAttribute typed(makeBlock(BlockKind::table(table)));
    table.rows[2][1].formula = QStringLiteral("=A1");
    const BlockAttribute formula(makeBlock(BlockKind::table(table)));
    EXPECT_NE(original.hash(), typed.hash());
    EXPECT_NE(typed.hash(), formula.hash());
    // Rebuilding from the attribute's own table gives the same hash, so the hash follows the cell
    // contents and not the object they sit in.
    EXPECT_EQ(typed.hash(), BlockAttribute(makeBlock(BlockKind::table(*typed.kind().tableData()))).hash());
    EXPECT_FALSE(original.equals(typed));
}

} // namespace
} // namespace tovra
