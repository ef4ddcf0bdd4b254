/*
 * Exercises moving list items and blocks of a note, by keyboard commands and to drop places. Where
 * units are looked at directly, a test reads the view's paragraph table and asks for the unit at a
 * text location; that unit then serves to find siblings, to list the targets at a boundary or to
 * perform the move. Results are compared as short strings: the dump of the note, the text of a
 * unit or the levels of a target. A table describes the text it was read from, so a test that has
 * changed the note reads a new one first.
 */
#include "EditorFixture.h"

#include "TovraEditor/BlockMoving.h"
#include "TovraEditor/EditorAccessibility.h"
#include "TovraEditor/Folding.h"

namespace tovra::testing {
namespace {

// The ids tell lists apart: items whose levels carry the same id belong to one list, and a longer
// chain of levels nests an item deeper.
const ListLevel b1 = level(ListKind::bullet(), "B1");
const ListLevel b2 = level(ListKind::bullet(), "B2");
const ListLevel b3 = level(ListKind::bullet(), "B3");
const ListLevel t1 = level(ListKind::task(), "T1");
const ListLevel q1 = level(ListKind::quote(), "Q1");

// The text of each paragraph of a unit, joined by "|".
QString unitText(const TovraTextView &v, const std::optional<MoveUnit> &unit)
{
    if (!unit)
        return QStringLiteral("none");
    // The unit's range ends with the line end of its last paragraph. chopped(1) drops that one, so
    // just the line ends between paragraphs become bars: "A\ncont\nA1\n" turns into "A|cont|A1".
    return QString(v.string().mid(unit->range.location, unit->range.length)).chopped(1).replace(QLatin1Char('\n'), QLatin1Char('|'))
        + QStringLiteral(" @%1").arg(unit->depth);
}

TEST(BlockMoving, UnitsOfParagraphs)
{
    // The section of this heading runs up to the next heading of its level, K, so it holds the one
    // paragraph "hidden".
    Block collapsed = heading(2, "H", "h");
    collapsed.collapsed = true;
    const std::vector<Block> blocks = {
        para("A", at({b1})), para("cont", continuing({b1})), para("A1", at({b1, b2})), para("B", at({b1})),
        para("plain"), para("q", at({q1})), para("q2", at({q1})), collapsed, para("hidden"), heading(2, "K", "k"),
        para("under K")};
    EditorFixture f;
    TovraTextView &v = f.make(blocks);
    const Folding folds(v);
    const auto table = BlockMoving::paragraphs(v);
    // Takes the first place where the text occurs: "K" finds the heading at 32, not the last
    // letter of "under K" at 40.
    const auto unitOf = [&](const char *text) {
        return unitText(v, BlockMoving::unitAt(v.string().indexOf(QString::fromUtf8(text)), table));
    };
    EXPECT_EQ(unitOf("A\n"), "A|cont|A1 @1") << "an item takes its continuation and subtree";
    EXPECT_EQ(unitOf("cont"), "A|cont|A1 @1") << "a continuation belongs to its item";
    // The 1 is the row of "cont" in the table, counted from 0. unitAt answers a continuation with
    // its item's unit, while moveUnit asked for that row itself gives nothing.
    EXPECT_EQ(unitText(v, BlockMoving::moveUnit(1, table, false)), "none") << "and has no unit of its own";
    EXPECT_EQ(unitOf("A1"), "A1 @2");
    EXPECT_EQ(unitOf("q2"), "q|q2 @0") << "a container without items moves whole";
    EXPECT_EQ(unitOf("H\n"), "H|hidden @0") << "a collapsed heading moves with its section";
    EXPECT_EQ(unitOf("K"), "K @0") << "an expanded one alone";
    EXPECT_EQ(unitText(v, BlockMoving::unitAt(0, {})), "none") << "an empty table";

    // A opens its list, so it has a sibling on one side. B is the next one, as the two paragraphs
    // between them belong to A's unit.
    const auto a = BlockMoving::unitAt(0, table);
    EXPECT_EQ(unitText(v, BlockMoving::siblingUnit(*a, 1, table, v.length())), "B @1");
    EXPECT_EQ(unitText(v, BlockMoving::siblingUnit(*a, -1, table, v.length())), "none");
    const auto k = BlockMoving::unitAt(v.string().indexOf(QStringLiteral("K")), table);
    EXPECT_EQ(unitText(v, BlockMoving::siblingUnit(*k, -1, table, v.length())), "H|hidden @0")
        << "a block steps over a folded section whole";
}

TEST(BlockMoving, MoveUpAndDown)
{
    const auto up = key(EditorCommand::tovraMoveItemUp);
    const auto down = key(EditorCommand::tovraMoveItemDown);
    // A row gives the blocks, the selection and the key, then the expected dump, selection and
    // undo name, which is empty where nothing moved. In the first row A and a1 go behind z: eight
    // characters now come before A, so the caret at offset 1 lands at 9. The dump numbers lists in
    // the order they appear, which is why x, in list B3, prints as b2 and a1, still in B2, prints
    // as b3.
    runEditCases({
        {"an item passes a sibling's whole subtree, its own children with it",
         {para("A", at({b1})), para("a1", at({b1, b2})), para("B", at({b1})), para("x", at({b1, b3})),
          para("y", at({b1, b3})), para("z", at({b1, b3})), para("C", at({b1}))},
         {1, 0}, down, "p b1: B | p b1b2: x | p b1b2: y | p b1b2: z | p b1: A | p b1b3: a1 | p b1: C", TextRange(9, 0),
         "Move Down"},
        {"the caret keeps its offset in the moved item", {para("one", at({b1})), para("two", at({b1}))}, {6, 0}, up,
         "p b1: two | p b1: one", TextRange(2, 0), "Move Up"},
        {"a selection keeps its length", {para("one", at({b1})), para("two", at({b1}))}, {4, 3}, up,
         "p b1: two | p b1: one", TextRange(0, 3), "Move Up"},
        {"a block steps over a whole list", {para("x", at({b1})), para("y", at({b1})), para("p")}, {4, 0}, up,
         "p: p | p b1: x | p b1: y", TextRange(0, 0), "Move Up"},
        {"a nested item moves among its own list", {para("A", at({b1})), para("a", at({b1, b2})), para("b", at({b1, b2}))},
         {2, 0}, down, "p b1: A | p b1b2: b | p b1b2: a", TextRange(4, 0), "Move Down"},
        {"the first item up does nothing", {para("one", at({b1})), para("two", at({b1}))}, {0, 0}, up,
         "p b1: one | p b1: two", TextRange(0, 0), ""},
        {"the last item down does nothing", {para("one", at({b1})), para("two", at({b1}))}, {5, 0}, down,
         "p b1: one | p b1: two", TextRange(5, 0), ""},
        {"Move to Bottom passes every sibling", {para("a", at({b1})), para("b", at({b1})), para("c", at({b1}))},
         {0, 0}, key(EditorCommand::tovraMoveItemToBottom), "p b1: b | p b1: c | p b1: a", TextRange(4, 0),
         "Move to Bottom"},
    });
}

TEST(BlockMoving, BeepsValidationAnnouncementsAndSelectionUndo)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("one", at({b1})), para("two", at({b1})), para("three", at({b1})),
                               para("deep", at({b1, b2})), para("deeper", at({b1, b2})), para("block")},
                              TextRange(0, 0));
    // Asking whether a move is possible makes no sound; the single beep counted below comes from
    // the refused move.
    EXPECT_FALSE(BlockMoving::canMoveCurrentUnit(v, -1));
    EXPECT_TRUE(BlockMoving::canMoveCurrentUnit(v, 1));
    EXPECT_FALSE(BlockMoving::moveCurrentUnit(v, -1));
    EXPECT_EQ(f.host.beeps, 1);

    // Location 5 is the "w" of "two", one character into an item that starts at 4. At the top of
    // the list the item starts at 0, so the selected letter is at 1.
    v.selection().setSelectedRange(TextRange(5, 1));
    EXPECT_TRUE(BlockMoving::moveCurrentUnit(v, -1));
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("Moved to item 1 of 3"));
    EXPECT_EQ(f.selection(), TextRange(1, 1));
    f.settle();
    v.undo();
    f.settle();
    EXPECT_EQ(f.dump(), "p b1: one | p b1: two | p b1: three | p b1b2: deep | p b1b2: deeper | p: block");
    EXPECT_EQ(f.selection(), TextRange(5, 1)) << "undo brings back the selection from before";
    v.redo();
    f.settle();
    EXPECT_EQ(f.selection(), TextRange(1, 1)) << "redo the one after";

    // Position and count are taken within the nested list, which has two items. The level is
    // spoken here but was left out for the item at level 1 above.
    v.selection().setSelectedRange(TextRange(v.string().indexOf(QStringLiteral("deeper")), 0));
    EXPECT_TRUE(BlockMoving::moveCurrentUnit(v, -1));
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("Moved to item 1 of 2, level 2"));
    // A plain paragraph has no place in a list to count, so its announcement gives no position.
    v.selection().setSelectedRange(TextRange(v.string().indexOf(QStringLiteral("block")), 0));
    EXPECT_TRUE(BlockMoving::moveCurrentUnit(v, -1));
    EXPECT_EQ(EditorAccessibility::lastAnnouncement(), QStringLiteral("Moved"));

    // A move to its own place with its own levels registers nothing.
    f.settle();
    const int steps = v.undoManager().count();
    const auto table = BlockMoving::paragraphs(v);
    const auto unit = BlockMoving::unitAt(0, table);
    ASSERT_TRUE(unit);
    EXPECT_FALSE(BlockMoving::performMove(v, *unit, MoveTarget{0, 1, {b1}, std::nullopt}));
    EXPECT_FALSE(BlockMoving::performMove(v, *unit, MoveTarget{unit->range.location + 1, 1, {b1}, std::nullopt}))
        << "a boundary inside the unit";
    f.settle();
    EXPECT_EQ(v.undoManager().count(), steps);
}

TEST(BlockMoving, CheckmarksOnRelevelling)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("done", at({t1}, true)), para("sub", at({t1, level(ListKind::task(), "T2")}, true)),
                               para("note", continuing({t1})), para("x", at({b1}))});
    const auto table = BlockMoving::paragraphs(v);
    const auto unit = BlockMoving::unitAt(0, table);
    ASSERT_TRUE(unit);
    // v.length() is the boundary behind the last paragraph. This target and the next have the same
    // depth and differ in the kind of their level, which decides whether the checkmark can stay.
    const MoveTarget intoBullets{v.length(), 1, {b1}, std::nullopt};
    const MoveTarget intoChecklist{v.length(), 1, {level(ListKind::task(), "T9")}, std::nullopt};
    EXPECT_TRUE(BlockMoving::moveLosesCheckmark(v, *unit, intoBullets));
    EXPECT_FALSE(BlockMoving::moveLosesCheckmark(v, *unit, intoChecklist));
    // Depth 0 takes the item out of its list altogether, and this is not reported as a lost
    // checkmark.
    EXPECT_FALSE(BlockMoving::moveLosesCheckmark(v, *unit, MoveTarget{v.length(), 0, {}, std::nullopt}));
    ASSERT_TRUE(BlockMoving::performMove(v, *unit, intoBullets));
    // The new prefix replaces the unit's outer level and leaves deeper ones alone: done goes from
    // T1 to B1, sub keeps its inner T2 and its check, shown as "t2x", and note is still a
    // continuation, shown as "b1+".
    EXPECT_EQ(f.dump(), "p b1: x | p b1: done | p b1t2x: sub | p b1+: note")
        << "the moved item loses its checkmark, a nested one keeps it";
    EXPECT_EQ(f.undoName(), "Move Item");
}

} // namespace
} // namespace tovra::testing

namespace tovra::testing {
namespace {

// A target as "d<depth> <list ids of its prefix>[^<text of its parent>]", with "#n" after an
// id whose start is not 1 and "new" for an id the move made.
QString targetText(const TovraTextView &v, const MoveTarget &t)
{
    QStringList ids;
    for (const ListLevel &l : t.prefix) {
        QString id = l.listID.startsWith(QStringLiteral("0190")) ? QStringLiteral("new") : l.listID;
        // A list starting at 5 reads "O3#5", one starting at 1 just its id.
        if (l.start != 1)
            id += QStringLiteral("#%1").arg(l.start);
        ids << id;
    }
    QString text = QStringLiteral("d%1 %2").arg(t.depth).arg(ids.join(QLatin1Char('/')));
    // The parent is given as the location where its paragraph starts. The text from there to the
    // line end names it, so a parent at 2 reads "^a1" in the note below.
    if (t.parent)
        text += QStringLiteral(" ^") + v.string().mid(*t.parent, v.string().indexOf(QLatin1Char('\n'), *t.parent) - *t.parent);
    // A target without levels would end in a space, "d0 ", which trimming takes off.
    return text.trimmed();
}

TEST(BlockMoving, DropTargetsAtBoundaries)
{
    // The one list here that does not start at 1, so a target shows whether an item brought its
    // own start along.
    const ListLevel o3 = level(ListKind::ordered(), "O3", 5);
    EditorFixture f;
    TovraTextView &v = f.make({para("A", at({b1})), para("a1", at({b1, b2})), para("B", at({b1})), para("X", at({o3})),
                               para("plain")});
    const auto table = BlockMoving::paragraphs(v);
    // The paragraphs of this note start at 0, 2, 5, 7 and 9, and its length is 15.
    const auto start = [&](const char *text) { return qsizetype(v.string().indexOf(QString::fromUtf8(text) + "\n")); };
    const auto targets = [&](const char *unitText, qsizetype at) {
        const auto unit = BlockMoving::unitAt(start(unitText), table);
        QStringList out;
        // The boundary is added where it differs from the position asked for. In the last row 6
        // lies inside B's paragraph and the place offered is 7, which gives "d0 @7".
        for (const MoveTarget &t : BlockMoving::moveTargets(v, *unit, at, table))
            out << targetText(v, t) + (t.boundary == at || at > v.length() ? "" : QStringLiteral(" @%1").arg(t.boundary));
        return out.join(QStringLiteral(" | "));
    };
    struct Row {
        const char *name;
        const char *unit;
        qsizetype at;
        QString expected;
    };
    // Dropped at 5, X can become a child of a1 with its own list, a sibling of a1 in B2, or an
    // item between A and B in B1. At the end of the note X keeps O3, being alone in it, while A
    // leaves B behind in B1 and so needs a new list.
    const std::vector<Row> rows = {
        {"a block inside an item gets nothing", "plain", start("a1"), ""},
        {"a block between two items of one list gets nothing", "plain", start("B"), ""},
        {"a block between two lists gets exactly one place", "plain", start("X"), "d0"},
        {"an item under a sibling: its first child, the chain's levels, before the item below", "X", start("B"),
         "d3 B1/B2/O3#5 ^a1 | d2 B1/B2 | d1 B1"},
        {"an item alone keeps its list and start", "X", v.length(), "d1 O3#5"},
        {"an item with siblings gets a new list starting at 1", "A", v.length(), "d1 new"},
        {"on its own place an item keeps its own levels", "X", start("X"), "d2 B1/O3#5 ^B | d1 O3#5"},
        {"a position inside a paragraph means the next boundary", "plain", start("X") - 1, "d0 @7"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(targets(row.unit, row.at), row.expected) << row.name;
}

TEST(BlockMoving, DropTargetsStopAtTheDepthLimits)
{
    // Below an item 16 levels deep, before a plain paragraph: the unit X carries a child
    // `extra` levels deeper than itself.
    const auto deepest = [](int extra) {
        std::vector<ListLevel> deep;
        for (int i = 0; i < 16; ++i)
            deep.push_back(ListLevel(ListKind::bullet(), QStringLiteral("L%1").arg(i)));
        // Y's levels begin with X's list B3, which makes Y part of X's unit, carried along and
        // counted when the depth is limited.
        std::vector<ListLevel> child{b3};
        for (int i = 0; i < extra; ++i)
            child.push_back(ListLevel(ListKind::bullet(), QStringLiteral("C%1").arg(i)));
        EditorFixture f;
        TovraTextView &v = f.make({para("deep", at(deep)), para("plain"), para("X", at({b3})), para("Y", at(child))});
        const auto table = BlockMoving::paragraphs(v);
        const auto x = BlockMoving::unitAt(v.string().indexOf(QStringLiteral("X")), table);
        std::size_t most = 0;
        for (const MoveTarget &t : BlockMoving::moveTargets(v, *x, v.string().indexOf(QStringLiteral("plain")), table))
            most = std::max(most, t.depth);
        return most;
    };
    // One extra level is no obstacle, as 16 + 1 stays well under 32, so the limit on the item's
    // own depth decides.
    EXPECT_EQ(deepest(1), 16u) << "no seventeenth item level";
    // Y sits 17 levels below X: with X at 15 it reaches 32, with X at 16 it would reach 33.
    EXPECT_EQ(deepest(17), 15u) << "the child may not pass 32 levels";
}

TEST(BlockMoving, ClosestTargetTies)
{
    const ListLevel t9 = level(ListKind::task(), "T9");
    const MoveTarget d3{0, 3, {b1, b2, b3}, std::nullopt};
    // This target and the next both begin with B1, so the kind that is matched is that of the
    // innermost level.
    const MoveTarget d2task{0, 2, {b1, t9}, std::nullopt};
    const MoveTarget d2bullet{0, 2, {b1, b2}, std::nullopt};
    const MoveTarget d0{0, 0, {}, std::nullopt};
    struct Row {
        const char *name;
        std::vector<MoveTarget> targets;
        std::size_t wanted;
        std::optional<ListKind> kind;
        std::optional<MoveTarget> expected;
    };
    // The smaller distance to the wanted depth comes first, then a matching kind, then the greater
    // depth, and at equal depth the earlier target. With a wanted depth of 1, depths 0 and 2 are
    // equally far, so the last three rows are settled by kind or, where none matches, by depth.
    const std::vector<Row> rows = {
        {"nothing offered", {}, 1, std::nullopt, std::nullopt},
        {"the nearest depth", {d3, d2task, d0}, 5, ListKind::bullet(), d3},
        {"a tie goes to the dragged kind", {d3, d2task, d2bullet}, 2, ListKind::bullet(), d2bullet},
        {"the other kind likewise", {d3, d2bullet, d2task}, 2, ListKind::task(), d2task},
        {"without a kind neither matches: the earlier stays", {d2task, d2bullet}, 2, std::nullopt, d2task},
        {"without a kind a block place matches", {d2bullet, d0}, 1, std::nullopt, d0},
        {"with a kind the list place matches", {d0, d2bullet}, 1, ListKind::bullet(), d2bullet},
        {"no match either way: the deeper wins", {d0, d2bullet}, 1, ListKind::task(), d2bullet},
    };
    for (const Row &row : rows)
        EXPECT_EQ(BlockMoving::closest(row.targets, row.wanted, row.kind), row.expected) << row.name;
}

} // namespace
} // namespace tovra::testing
