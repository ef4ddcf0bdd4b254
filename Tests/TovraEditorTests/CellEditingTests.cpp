// The pure line edits of rich table cells: lists, code lines, indenting, checking, the line
// after Return and the plain text with list markers.
#include "TovraEditor/CellEditing.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <gtest/gtest.h>

namespace tovra::testing {
namespace {

using CellEditing::LineRange;
using CellEditing::ListStyle;

// A code line is a single block whose text may hold several lines parted by newlines. The optional
// context puts that whole block into a list.
Block codeLine(const QString &text, std::optional<ListContext> list = std::nullopt)
{
    return textBlock(BlockKind::codeBlock(), text.isEmpty() ? std::vector<Inline>{} : std::vector<Inline>{run(text)},
                     std::move(list));
}

// A readable summary of lines: kind, depth and innermost list kind, flags and text.
QStringList summary(const std::vector<Block> &lines)
{
    QStringList out;
    for (const Block &b : lines) {
        QString s = b.kind.isCodeBlock() ? QStringLiteral("code") : QStringLiteral("para");
        if (b.list) {
            // The first number is the count of levels, the second the tag of the innermost kind,
            // so a task inside a bullet reads "d2 2". A context without levels reads "d0" and has
            // no innermost kind, which is why back() is guarded.
            s += QStringLiteral(" d%1").arg(b.list->levels.size());
            if (!b.list->levels.empty())
                s += QStringLiteral(" ") + QString::number(int(b.list->levels.back().kind.tag()));
            if (b.list->continuation)
                s += QStringLiteral(" cont");
            if (b.list->checked)
                s += QStringLiteral(" checked");
        }
        // Newlines become bars so that a code line with several text lines stays one readable
        // string: "a\nb" reads "a|b".
        out << s + QStringLiteral(" ") + b.plainText().replace(QLatin1Char('\n'), QLatin1Char('|'));
    }
    return out;
}

// The IDs tell lists of one kind apart, which the checks on joining and continuing rely on.
// orderedN starts at 3, so a start taken over by mistake would show up against a new list's 1.
const ListLevel bulletA = level(ListKind::bullet(), "a");
const ListLevel bulletB = level(ListKind::bullet(), "b");
const ListLevel orderedN = level(ListKind::ordered(), "n", 3);
const ListLevel taskT = level(ListKind::task(), "t");
const ListLevel quoteQ = level(ListKind::quote(), "q");

TEST(CellEditing, StateQuestions)
{
    const std::vector<Block> lines = {para("a", at({bulletA})), para("b", at({bulletA, orderedN})),
                                      codeLine("c"), para("d", at({quoteQ}))};
    struct Row {
        const char *name;
        LineRange range;
        ListStyle style;
        bool list;
        bool code;
    };
    const Row rows[] = {
        {"one bullet item", {0, 1}, ListStyle::bullet, true, false},
        {"the innermost level decides", {1, 2}, ListStyle::ordered, true, false},
        {"a nested ordered line is no bullet", {0, 2}, ListStyle::bullet, false, false},
        {"a code line", {2, 3}, ListStyle::bullet, false, true},
        {"a container never matches", {3, 4}, ListStyle::bullet, false, false},
        {"an empty range", {1, 1}, ListStyle::ordered, false, false},
        {"clamped past the end", {2, 40}, ListStyle::bullet, false, false},
        {"reversed is empty", {3, 1}, ListStyle::bullet, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CellEditing::isList(lines, row.range, row.style), row.list);
        EXPECT_EQ(CellEditing::isCode(lines, row.range), row.code);
    }
}

TEST(CellEditing, ToggleListAndCode)
{
    struct Row {
        const char *name;
        std::vector<Block> lines;
        LineRange range;
        std::optional<ListStyle> style; // none: toggle code
        QStringList expected;
    };
    // Applying a list style leaves one level whatever the depth was, and applying it to lines that
    // all have it removes the list. Joining lines into code keeps the first line's levels but
    // turns it into a continuation and drops its check mark, as "code d1 2 cont a|b" shows.
    // Splitting gives one paragraph for each text line.
    const Row rows[] = {
        {"bullet on three plain lines", {para("a"), para("b"), para("c")}, {0, 3}, ListStyle::bullet,
         {"para d1 0 a", "para d1 0 b", "para d1 0 c"}},
        {"bullet again takes them out",
         {para("a", at({bulletA})), para("b", at({bulletA})), para("c", at({bulletA}))}, {0, 3}, ListStyle::bullet,
         {"para a", "para b", "para c"}},
        {"numbered flattens a nested bullet", {para("x", at({bulletA, bulletB}))}, {0, 1}, ListStyle::ordered,
         {"para d1 1 x"}},
        {"a list on a two-line code line", {codeLine("one\ntwo")}, {0, 1}, ListStyle::checklist, {"para d1 2 one|two"}},
        {"code on two plain lines", {para("a"), para("b"), para("after")}, {0, 2}, std::nullopt, {"code a|b", "para after"}},
        {"code again splits it", {codeLine("a\nb")}, {0, 1}, std::nullopt, {"para a", "para b"}},
        {"a listed code line splits into continuations", {codeLine("a\nb", at({bulletA}))}, {0, 1}, std::nullopt,
         {"para d1 0 cont a", "para d1 0 cont b"}},
        {"code keeps the first line's list", {para("a", at({taskT}, true)), para("b")}, {0, 2}, std::nullopt,
         {"code d1 2 cont a|b"}},
        {"an empty range changes nothing", {para("a")}, {1, 1}, ListStyle::bullet, {"para a"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A row without a style exercises the code toggle. Both functions return the whole new set
        // of lines, including those outside the range, so the summary also proves that neighbours
        // stay put.
        const auto out = row.style ? CellEditing::toggleList(row.lines, row.range, *row.style)
                                   : CellEditing::toggleCode(row.lines, row.range);
        EXPECT_EQ(summary(out), row.expected);
    }

    // The list above is continued when its outermost level has the style, else a new one starts.
    const std::vector<Block> underBullet = {para("a", at({bulletA})), para("b")};
    // Range {1, 2} holds only "b", so the ID "a" can only have come from the line above the range.
    EXPECT_EQ(CellEditing::toggleList(underBullet, {1, 2}, ListStyle::bullet)[1].list->levels[0].listID, "a");
    const std::vector<Block> underNumber = {para("a", at({orderedN})), para("b")};
    // The level is copied out, because the vector it comes from is a temporary that ends with this
    // statement.
    const auto started = CellEditing::toggleList(underNumber, {1, 2}, ListStyle::bullet)[1].list->levels[0];
    EXPECT_NE(started.listID, "n");
    EXPECT_EQ(started.start, 1);

    // A code line made into an item: its two text lines with a hard break between them.
    const auto item = CellEditing::toggleList({codeLine("one\ntwo")}, {0, 1}, ListStyle::bullet)[0];
    // The inlines are "one", the break and "two". The count has to be asserted first, since the
    // next check reads index 1.
    ASSERT_EQ(item.inlines.size(), 3u);
    EXPECT_TRUE(item.inlines[1].isHardBreak());
}

TEST(CellEditing, IndentAndOutdent)
{
    // Both lines get the same 32 levels, so they are siblings in one list and only the depth limit
    // can stop the second from nesting.
    std::vector<ListLevel> deep;
    for (int k = 0; k < 32; ++k)
        deep.push_back(level(ListKind::bullet(), "d"));
    struct Row {
        const char *name;
        std::vector<Block> lines;
        LineRange range;
        bool indenting;
        QStringList expected;
    };
    // Indenting needs an item of the same list above the range: the first item has none, and an
    // ordered line below a bullet belongs to another list, so both stay. Outdenting removes the
    // innermost level, and with the last level the whole list context goes. A check mark goes with
    // the task level that carried it.
    const Row rows[] = {
        {"the first item stays", {para("a", at({bulletA})), para("b", at({bulletA}))}, {0, 1}, true,
         {"para d1 0 a", "para d1 0 b"}},
        {"under another list nothing nests", {para("a", at({bulletA})), para("b", at({orderedN}, true))}, {1, 2},
         true, {"para d1 0 a", "para d1 1 checked b"}},
        {"the second item of one list becomes a child", {para("a", at({bulletA})), para("b", at({bulletA}))}, {1, 2},
         true, {"para d1 0 a", "para d2 0 b"}},
        {"depth 32 cannot go deeper", {para("a", at(deep)), para("b", at(deep))}, {1, 2}, true,
         {"para d32 0 a", "para d32 0 b"}},
        {"a one-level item leaves its list", {para("a", at({bulletA}))}, {0, 1}, false, {"para a"}},
        {"a code line in a one-level list stays code", {codeLine("c", at({bulletA}))}, {0, 1}, false, {"code c"}},
        {"a checked two-level item comes out unchecked", {para("a", at({bulletA, taskT}, true))}, {0, 1}, false,
         {"para d1 0 a"}},
        {"no levels at all leaves the list", {para("a", at({}))}, {0, 1}, false, {"para a"}},
        {"lines outside lists stay", {para("a")}, {0, 1}, false, {"para a"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The lines above the range are passed in too, because indenting depends on the item
        // before it.
        const auto out = row.indenting ? CellEditing::indent(row.lines, row.range)
                                       : CellEditing::outdent(row.lines, row.range);
        EXPECT_EQ(summary(out), row.expected);
    }

    // A new sub-list gets a fresh identity; an existing one above is joined.
    const auto fresh = CellEditing::indent({para("a", at({bulletA})), para("b", at({bulletA}))}, {1, 2});
    EXPECT_NE(fresh[1].list->levels[1].listID, "a");
    const auto joined = CellEditing::indent(
        {para("a", at({bulletA})), para("x", at({bulletA, bulletB})), para("b", at({bulletA}))}, {2, 3});
    EXPECT_EQ(joined[2].list->levels[1].listID, "b") << "joins the sub-list of the item above";
}

TEST(CellEditing, CheckingAndTheLineAfterReturn)
{
    const std::vector<Block> lines = {para("todo", at({taskT})), para("note", continuing({taskT})),
                                      para("b", at({bulletA}))};
    // An empty result means there is nothing to check at that index. The assertion guards the
    // dereference in the next check.
    ASSERT_TRUE(CellEditing::togglingChecked(lines, 0));
    EXPECT_TRUE((*CellEditing::togglingChecked(lines, 0))[0].list->checked);
    EXPECT_FALSE(CellEditing::togglingChecked(lines, 1)) << "a continuation";
    EXPECT_FALSE(CellEditing::togglingChecked(lines, 2)) << "a bullet";
    EXPECT_FALSE(CellEditing::togglingChecked(lines, 9)) << "past the lines";

    struct Row {
        const char *name;
        Block line;
        // Two layers of optional keep two answers apart. An empty outer value means that Return
        // ends the item instead of adding a line; a present outer value with nothing inside means
        // that a new line follows outside any list.
        std::optional<std::optional<ListContext>> expected;
    };
    // Whether the line is empty counts only for items: an empty bullet ends, an empty quote line
    // does not. After a continuation the innermost kind decides, so a bullet starts a new item
    // while a quote goes on with another continuation.
    const Row rows[] = {
        {"outside lists", para("x"), std::optional<ListContext>()},
        {"an empty item ends", para("", at({bulletA})), std::nullopt},
        {"an empty container line stays in it", para("", at({quoteQ})), ListContext{{quoteQ}, false, false}},
        {"an empty continuation is no item to end", para("", continuing({quoteQ})), ListContext{{quoteQ}, true, false}},
        {"a checked item gives an unchecked one", para("x", at({taskT}, true)), ListContext{{taskT}, false, false}},
        {"a continuation under an item starts a new item", para("x", continuing({bulletA})),
         ListContext{{bulletA}, false, false}},
        {"a continuation in a container stays one", para("x", continuing({quoteQ})),
         ListContext{{quoteQ}, true, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CellEditing::lineAfter(row.line), row.expected);
    }
}

TEST(CellEditing, DisplayLines)
{
    // Numbering begins at the level's own start of 3. The continuation "more" takes no number, so
    // the item after it is 5 and not 6.
    const std::vector<Block> lines = {
        para("three", at({orderedN})),      para("four", at({orderedN})), para("more", continuing({orderedN})),
        para("five", at({orderedN})),       para("done", at({taskT}, true)), para("open", at({taskT})),
        para("inner", at({bulletA, bulletB})), codeLine("x\ny"),         para("plain"),
    };
    // Nine blocks give ten strings, because the code line is split at its newline. A nested item
    // is indented by two spaces, and so is a continuation, which has no marker.
    EXPECT_EQ(CellEditing::displayLines(lines),
              (std::vector<QString>{"3. three", "4. four", "  more", "5. five", QStringLiteral("\u2611 done"),
                                    QStringLiteral("\u2610 open"), QStringLiteral("  \u2022 inner"), "x", "y", "plain"}));
}

} // namespace
} // namespace tovra::testing
