/*
 * Checks the PaperOps builders, which turn an edit such as a restack, a transform or an erase into
 * a list of operations. Small papers and pages are parsed from JSON text and handed to a builder,
 * and the operations that come back are mostly compared as exact JSON, so key order and number
 * rounding count as much as content. Some lists also go through PaperOps::apply, because an index
 * in one operation must be right at its turn, after the operations before it have run.
 */
#include "TovraPaperGeometry/PaperOps.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Both helpers dereference the parsed value unchecked, so the text passed in must be a valid node
// here and a JSON object in patch.
DocNode node(const std::string &json) { return *PaperOps::nodeFromJSON(JSONValue::decode(QByteArray::fromStdString(json))); }
Attrs patch(const char *json) { return *JSONValue::decode(QByteArray(json)).objectValue(); }

// Every op of the list as compact JSON, one per line.
std::string ops(const std::vector<PaperOp> &list)
{
    // An empty list gives an empty string, which is how the cases below say that a builder
    // produces no operation.
    std::string out;
    for (const PaperOp &op : list)
        out += op.json().encoded().toStdString() + "\n";
    return out;
}

// The text goes between the brackets as it is, so a caller with several pages writes the commas
// itself.
DocNode paperOf(const std::string &pages) { return node(R"({"type":"paper","attrs":{"id":"P"},"content":[)" + pages + "]}"); }
std::string image(const char *id) { return std::string(R"({"type":"paperImage","attrs":{"id":")") + id + R"("}})"; }

TEST(PaperOpsBuilders, InsertDeleteAndRestack)
{
    const DocNode page = node(R"({"type":"paperPage","attrs":{"id":"g"},"content":[)" + image("a") + "," + image("b")
                              + "," + image("c") + "," + image("d") + "]}");
    const DocNode empty = node(R"({"type":"paperPage","attrs":{"id":"e"}})");
    EXPECT_EQ(ops({PaperOps::insertObjects({node(image("x"))}, empty)}),
              R"({"items":[{"index":0,"object":{"attrs":{"id":"x"},"type":"paperImage"}}],"op":"insert","page":"e"})" "\n");
    // Indexes continue from the objects already on the page: a to d hold 0 to 3, so x gets 4 and y
    // gets 5, which counts x as already placed.
    EXPECT_EQ(ops({PaperOps::insertObjects({node(image("x")), node(image("y"))}, page)}),
              R"({"items":[{"index":4,"object":{"attrs":{"id":"x"},"type":"paperImage"}},{"index":5,"object":{"attrs":{"id":"y"},"type":"paperImage"}}],"op":"insert","page":"g"})" "\n");

    const DocNode paper = paperOf(R"({"type":"paperPage","attrs":{"id":"g"},"content":[)" + image("a") + "," + image("b")
                                  + "," + image("c") + "," + image("d") + R"(]},{"type":"paperPage","attrs":{"id":"h"},"content":[)"
                                  + image("e") + "," + image("f") + "]}");
    // The ids arrive mixed up and across pages, yet the result is one delete per page with ids in
    // page order. The unknown id zz is dropped without an error.
    EXPECT_EQ(ops(PaperOps::deleteObjects(paper, {"f", "c", "a", "e", "zz"})),
              R"({"ids":["a","c"],"op":"delete","page":"g"})" "\n" R"({"ids":["e","f"],"op":"delete","page":"h"})" "\n");

    struct Case {
        const char *name;
        std::vector<QString> ids;
        PaperOps::ZOrderChange change;
        const char *moves;
    };
    // Restacking is expressed as moves whose target index is counted after the object is taken
    // out. Sending b and c forward in a b c d moves the unselected d to 1, giving a d b c.
    // Bringing a to the front lowers b, c and d in turn: b a c d, then b c a d, then b c d a. A
    // selection already at the top yields no moves.
    const Case cases[] = {
        {"forward", {"b", "c"}, PaperOps::ZOrderChange::forward, R"({"id":"d","op":"move","page":"g","to":1})" "\n"},
        {"back", {"d"}, PaperOps::ZOrderChange::back, R"({"id":"d","op":"move","page":"g","to":0})" "\n"},
        {"front", {"a"}, PaperOps::ZOrderChange::front,
         R"({"id":"b","op":"move","page":"g","to":0})" "\n" R"({"id":"c","op":"move","page":"g","to":1})" "\n"
         R"({"id":"d","op":"move","page":"g","to":2})" "\n"},
        {"top stays", {"d"}, PaperOps::ZOrderChange::forward, ""},
        {"backward", {"c", "f"}, PaperOps::ZOrderChange::backward,
         R"({"id":"c","op":"move","page":"g","to":1})" "\n" R"({"id":"f","op":"move","page":"h","to":0})" "\n"},
        {"nothing selected", {"zz"}, PaperOps::ZOrderChange::front, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto moves = PaperOps::zOrder(paper, c.ids, c.change);
        EXPECT_EQ(ops(moves), c.moves);
        // Strict application throws on a bad index or page, so this proves that the moves are
        // valid one after another.
        EXPECT_NO_THROW(PaperOps::apply(moves, paper));
    }
    // Names are matched with case, so a capital letter gives no value.
    EXPECT_EQ(PaperOps::zOrderChange(u"forward"), PaperOps::ZOrderChange::forward);
    EXPECT_FALSE(PaperOps::zOrderChange(u"Forward"));
}

TEST(PaperOpsBuilders, TransformsGroupsAndStyles)
{
    // The odd objects are deliberate inputs: s5 has a matrix of five numbers, sh has a point with
    // one coordinate, nopts has no points, and i has both a position and a translation in m.
    const DocNode paper = paperOf(R"({"type":"paperPage","attrs":{"id":"g"},"content":[
        {"type":"inkStroke","attrs":{"id":"s"}},
        {"type":"inkStroke","attrs":{"id":"s5","m":[1,0,0,1,5]}},
        {"type":"paperText","attrs":{"id":"t","x":10,"y":20,"group":"G"}},
        {"type":"paperShape","attrs":{"id":"sh","pts":[[1,2],[3]],"color":"#000000"}},
        {"type":"paperShape","attrs":{"id":"nopts"}},
        {"type":"paperImage","attrs":{"id":"i","x":1,"y":1,"m":[1,0,0,1,4,4]}}]})");
    struct Case {
        const char *name;
        std::vector<QString> ids;
        PaperTransform transform;
        const char *result;
    };
    // Strokes collect the transform in m, boxes fold the offset into x and y, and shapes rewrite
    // their points. The picture at 1,1 with offset 4,4 moved by 1,0 lands at 6,5 and its m becomes
    // null. For the shape, 1 + 0.125 is rounded to 1.13, the short point stays as it was, and
    // nopts and missing yield nothing.
    const Case cases[] = {
        {"stroke", {"s"}, PaperTransform::translation(10, 0), R"({"after":{"m":[1,0,0,1,10,0]},"id":"s","op":"update"})" "\n"},
        {"bad m replaced", {"s5"}, PaperTransform::translation(10, 0), R"({"after":{"m":[1,0,0,1,10,0]},"id":"s5","op":"update"})" "\n"},
        {"box scaled", {"t"}, PaperTransform::scaling(2, 2, 0, 0),
         R"({"after":{"m":[2,0,0,2,0,0],"x":20,"y":40},"id":"t","op":"update"})" "\n"},
        {"box identity", {"t"}, PaperTransform::identity(), R"({"after":{"m":null,"x":10,"y":20},"id":"t","op":"update"})" "\n"},
        {"picture keeps its offset", {"i"}, PaperTransform::translation(1, 0),
         R"({"after":{"m":null,"x":6,"y":5},"id":"i","op":"update"})" "\n"},
        {"shape", {"sh", "nopts", "missing"}, PaperTransform::translation(0.125, 0),
         R"({"after":{"pts":[[1.13,2],[3]]},"id":"sh","op":"update"})" "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ops(PaperOps::transformObjects(paper, c.ids, c.transform)), c.result);
    }
    // Moving by 10 and then by -10 composes to the identity, which is written as a null m, not as
    // an identity matrix.
    const auto moved = PaperOps::apply(PaperOps::transformObjects(paper, {"s"}, PaperTransform::translation(10, 0)), paper).paper;
    EXPECT_EQ(ops(PaperOps::transformObjects(moved, {"s"}, PaperTransform::translation(-10, 0))),
              R"({"after":{"m":null},"id":"s","op":"update"})" "\n");

    // Objects that already have the wanted value get no operation: t is in G, so s alone is
    // updated. The next two checks follow the same rule, for clearing a group and for a color
    // patch.
    EXPECT_EQ(ops(PaperOps::group(paper, {"t", "s"}, QStringLiteral("G"))), R"({"after":{"group":"G"},"id":"s","op":"update"})" "\n");
    EXPECT_EQ(ops(PaperOps::group(paper, {"s", "t"}, std::nullopt)), R"({"after":{"group":null},"id":"t","op":"update"})" "\n");
    EXPECT_EQ(ops(PaperOps::updateObjects(paper, {"sh", "s"}, patch(R"({"color":"#000000"})"))),
              R"({"after":{"color":"#000000"},"id":"s","op":"update"})" "\n");
}

TEST(PaperOpsBuilders, ErasingAndRevertingToInk)
{
    const DocNode page = node(R"({"type":"paperPage","attrs":{"id":"g"},"content":[)" + image("A") + R"(,
        {"type":"inkStroke","attrs":{"id":"S"}},)" + image("B") + "]}");
    InkStroke f1({QStringLiteral("f1")}, "pen", "#000000", 1, {}, 1, InkChannels::time(), InkStroke::Inline{"AAA="});
    InkStroke f2 = f1;
    f2.id = QStringLiteral("f2");
    // S sits at index 1 between A and B. The delete runs first, so the pieces are inserted at 1
    // and 2 and the page reads A f1 f2 B. The delete has one id per entry, hence S twice, and an
    // entry with no pieces adds nothing to the insert.
    const auto cut = PaperOps::erase(page, {{"S", {f1, f2}}, {"S", {}}});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], PaperOp::delete_("g", {"S", "S"}));
    EXPECT_EQ(cut[1].items.size(), 2u);
    EXPECT_EQ(cut[1].items[0].index, 1);
    EXPECT_EQ(cut[1].items[1].index, 2);
    EXPECT_EQ(cut[1].items[1].object, f2.node());
    EXPECT_EQ(ops(PaperOps::erase(page, {{"S", {}}})), R"({"ids":["S"],"op":"delete","page":"g"})" "\n");
    EXPECT_TRUE(PaperOps::erase(page, {}).empty());

    const DocNode shaped = paperOf(R"({"type":"paperPage","attrs":{"id":"g"},"content":[)" + image("A") + R"(,
        {"type":"paperShape","attrs":{"id":"sh","sourceInk":{"brush":"pen","ch":"t","opacity":null,"n":1}}},
        {"type":"paperShape","attrs":{"id":"bare"}},{"type":"inkStroke","attrs":{"id":"S","sourceInk":{}}}]})");
    // The new stroke takes the shape's index and the attributes of sourceInk; the null opacity and
    // the ch value do not reach the result. A shape without sourceInk gives an empty list, and so
    // does an inkStroke that has one.
    EXPECT_EQ(ops(PaperOps::revertToInk(shaped, "sh", "new")),
              R"({"ids":["sh"],"op":"delete","page":"g"})" "\n"
              R"({"items":[{"index":1,"object":{"attrs":{"brush":"pen","id":"new","n":1},"type":"inkStroke"}}],"op":"insert","page":"g"})" "\n");
    EXPECT_TRUE(PaperOps::revertToInk(shaped, "bare", "new").empty());
    EXPECT_TRUE(PaperOps::revertToInk(shaped, "S", "new").empty());
    EXPECT_EQ(PaperOps::apply(PaperOps::revertToInk(shaped, "sh", "new"), shaped).inverse.size(), 2u);
}

} // namespace
} // namespace tovra
