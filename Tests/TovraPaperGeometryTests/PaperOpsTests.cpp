/*
 * Checks PaperOp as data and PaperOps::apply as the code that runs it. Operations are read from
 * JSON and written back, then applied to a small two-page paper both strictly, where a bad
 * operation throws OpError, and leniently, where it is adjusted or skipped. Applying also returns
 * the inverse operations, and the later tests run these on the resulting paper to get the earlier
 * one back, first for chosen cases and then for random sequences. Most results are compared
 * through layout, which reduces a paper to its page and object ids in order.
 */
#include "TovraPaperGeometry/PaperOps.h"

#include <gtest/gtest.h>

#include <random>

namespace tovra {
namespace {

DocNode opsNode(const char *json) { return *PaperOps::nodeFromJSON(JSONValue::decode(QByteArray(json))); }
std::string text(const DocNode &n) { return n.json().encoded().toStdString(); }
Attrs opsPatch(const char *json) { return *JSONValue::decode(QByteArray(json)).objectValue(); }

// Carries an id and no other attribute, so an inserted object shows up in layout and adds nothing
// else to compare.
DocNode object(const char *id) { return opsNode(("{\"type\":\"paperImage\",\"attrs\":{\"id\":\"" + std::string(id) + "\"}}").c_str()); }

// A paper with pages p1 (objects a, b, c) and p2 (no objects).
DocNode paper()
{
    // The differences between the objects matter: c is a text box with content while a and b are
    // images, and p2 has no content list at all, which is not the same as an empty one.
    return opsNode(R"({"type":"paper","attrs":{"id":"P"},"content":[
        {"type":"paperPage","attrs":{"id":"p1","w":100,"h":100},"content":[
            {"type":"paperImage","attrs":{"id":"a"}},{"type":"paperImage","attrs":{"id":"b"}},
            {"type":"paperText","attrs":{"id":"c"},"content":[{"type":"paragraph"}]}]},
        {"type":"paperPage","attrs":{"id":"p2","w":100,"h":100}}]})");
}

// The ids on each page, as "a b c | " text.
std::string layout(const DocNode &paper)
{
    // For paper() the result is "p1: a b c;p2:;". A page without a content list prints its id and
    // nothing after the colon, and an object without an id prints as a dash. The paper itself must
    // have a content list, since it is dereferenced here.
    std::string out;
    for (const DocNode &page : *paper.content) {
        out += PaperOps::paperID(page)->toStdString() + ":";
        if (page.content)
            for (const DocNode &o : *page.content)
                out += " " + PaperOps::paperID(o).value_or(QStringLiteral("-")).toStdString();
        out += ";";
    }
    return out;
}

TEST(PaperOps, JSONRoundTripsAndRefusals)
{
    // The values are picked for what a round trip could lose: items out of index order, a null in
    // a patch, which has to stay distinct from a missing key, marks and text inside a page's
    // object, and an empty patch.
    const std::vector<PaperOp> ops = {
        PaperOp::insert("p1", {{4, object("x")}, {0, object("y")}}),
        PaperOp::delete_("p1", {"a", "b"}),
        PaperOp::update("a", opsPatch(R"({"m":null,"x":3})")),
        PaperOp::move("p1", "a", 2),
        PaperOp::insertPage(1, opsNode(R"({"type":"paperPage","attrs":{"id":"p3"},"content":[{"type":"paperImage","marks":[{"type":"bold"}],"text":"t"}]})")),
        PaperOp::deletePage("p2"),
        PaperOp::movePage("p2", 0),
        PaperOp::updatePage("p1", opsPatch(R"({"template":"dot"})")),
        PaperOp::updatePaper(opsPatch(R"({})")),
    };
    for (const PaperOp &op : ops) {
        SCOPED_TRACE(op.json().encoded().toStdString());
        EXPECT_EQ(PaperOp::fromJSON(JSONValue::decode(op.json().encoded())), op);
    }
    EXPECT_EQ(PaperOp::move("p", "a", 2).json().encoded(), R"({"id":"a","op":"move","page":"p","to":2})");

    struct Case {
        const char *json;
        const char *read; // the re-encoded operation, or null when unreadable
    };
    // Reading is forgiving in some places and strict in others. Entries in ids that are not
    // strings are dropped and unknown keys are ignored, but one item with index 1.5 makes the
    // whole insert unreadable. A number written 3.0 reads as 3, while the string "3" and the value
    // 1e16 are refused. A patch must be an object, so null and a list fail but {} passes. In a
    // page, a child without a type is refused, whereas attrs of the wrong kind and an empty
    // content list just disappear.
    const Case cases[] = {
        {R"({"op":"Move","page":"p","id":"a","to":1})", nullptr},
        {R"({"op":"shuffle"})", nullptr},
        {R"({"page":"p"})", nullptr},
        {R"(["op"])", nullptr},
        {R"("insert")", nullptr},
        {R"({"op":"delete","page":"p","ids":["a",1,null,"b"]})", R"({"ids":["a","b"],"op":"delete","page":"p"})"},
        {R"({"op":"insert","page":"p","items":[{"index":0,"object":{"type":"x"}},{"index":1.5,"object":{"type":"x"}}]})", nullptr},
        {R"({"op":"insert","page":"p","items":[]})", R"({"items":[],"op":"insert","page":"p"})"},
        {R"({"op":"move","page":"p","id":"a","to":3.0,"extra":[1]})", R"({"id":"a","op":"move","page":"p","to":3})"},
        {R"({"op":"move","page":"p","id":"a","to":"3"})", nullptr},
        {R"({"op":"movePage","id":"a","to":1e16})", nullptr},
        {R"({"op":"update","id":"a","after":null})", nullptr},
        {R"({"op":"update","id":"a","after":[]})", nullptr},
        {R"({"op":"update","id":"a","after":{}})", R"({"after":{},"id":"a","op":"update"})"},
        {R"({"op":"insertPage","index":0,"page":{"type":"paperPage","content":[{"attrs":{}}]}})", nullptr},
        {R"({"op":"insertPage","index":0,"page":{"type":"paperPage","attrs":"x","content":[]}})",
         R"({"index":0,"op":"insertPage","page":{"type":"paperPage"}})"},
        {R"({"op":"updatePaper","after":{"tint":null}})", R"({"after":{"tint":null},"op":"updatePaper"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto op = PaperOp::fromJSON(JSONValue::decode(QByteArray(c.json)));
        // Has to stop the test on a mismatch, because the comparison below would otherwise build a
        // string from a null pointer.
        ASSERT_EQ(op.has_value(), c.read != nullptr);
        if (op) {
            EXPECT_EQ(op->json().encoded().toStdString(), c.read);
        }
    }
}

TEST(PaperOps, AppliesWithMessages)
{
    struct Case {
        const char *name;
        PaperOp op;
        const char *strict;  // the layout after, or "error: message"
        const char *lenient; // the layout after a lenient application
    };
    // Insert items are placed by rising index, with equal indexes in list order: y goes to 0, x to
    // 4, then z to 4, which pushes x up and gives y a b c z x. Taken in list order, x at 4 would
    // be out of range on three objects. Ids are shared between pages and objects, so an object
    // cannot be called p2 nor a page a. A lenient run clamps a bad index, -1 to the start and 9 to
    // the end, and skips an id that is taken or not found.
    const Case cases[] = {
        {"insert", PaperOp::insert("p1", {{0, object("x")}}), "p1: x a b c;p2:;", "p1: x a b c;p2:;"},
        {"insert order", PaperOp::insert("p1", {{4, object("x")}, {0, object("y")}, {4, object("z")}}),
         "p1: y a b c z x;p2:;", "p1: y a b c z x;p2:;"},
        {"insert on top", PaperOp::insert("p2", {{0, object("x")}}), "p1: a b c;p2: x;", "p1: a b c;p2: x;"},
        {"insert no page", PaperOp::insert("p9", {{0, object("x")}}), "error: no page p9", "p1: a b c;p2:;"},
        {"insert taken", PaperOp::insert("p1", {{0, object("x")}, {1, object("x")}}), "error: x already exists",
         "p1: x a b c;p2:;"},
        {"insert page id", PaperOp::insert("p1", {{0, object("p2")}}), "error: p2 already exists", "p1: a b c;p2:;"},
        {"insert negative", PaperOp::insert("p1", {{-1, object("x")}}), "error: index -1 out of range",
         "p1: x a b c;p2:;"},
        {"insert past", PaperOp::insert("p1", {{9, object("x")}}), "error: index 9 out of range", "p1: a b c x;p2:;"},
        {"delete", PaperOp::delete_("p1", {"b", "b"}), "p1: a c;p2:;", "p1: a c;p2:;"},
        {"delete missing", PaperOp::delete_("p1", {"b", "q"}), "error: an object to delete is not on the page",
         "p1: a c;p2:;"},
        {"delete other page", PaperOp::delete_("p2", {"a"}), "error: an object to delete is not on the page",
         "p1: a b c;p2:;"},
        {"delete no page", PaperOp::delete_("p9", {"a"}), "error: no page p9", "p1: a b c;p2:;"},
        {"update missing", PaperOp::update("q", {}), "error: no object q", "p1: a b c;p2:;"},
        {"update id", PaperOp::update("a", opsPatch(R"({"id":"z"})")), "error: an id never changes", "p1: a b c;p2:;"},
        {"update content", PaperOp::update("a", opsPatch(R"({"content":[],"x":1})")), "error: only a text box has content",
         "p1: a b c;p2:;"},
        {"update content text", PaperOp::update("c", opsPatch(R"({"content":"x"})")),
         "error: only a text box has content", "p1: a b c;p2:;"},
        {"move", PaperOp::move("p1", "a", 2), "p1: b c a;p2:;", "p1: b c a;p2:;"},
        {"move past", PaperOp::move("p1", "a", 3), "error: index 3 out of range", "p1: b c a;p2:;"},
        {"move wrong page", PaperOp::move("p2", "a", 0), "error: no object a on page p2", "p1: a b c;p2:;"},
        {"insert page", PaperOp::insertPage(0, opsNode(R"({"type":"paperPage","attrs":{"id":"p3"}})")),
         "p3:;p1: a b c;p2:;", "p3:;p1: a b c;p2:;"},
        {"insert page taken", PaperOp::insertPage(0, opsNode(R"({"type":"paperPage","attrs":{"id":"a"}})")),
         "error: a already exists", "p1: a b c;p2:;"},
        {"insert page past", PaperOp::insertPage(5, opsNode(R"({"type":"paperPage","attrs":{"id":"p3"}})")),
         "error: index 5 out of range", "p1: a b c;p2:;p3:;"},
        {"delete page", PaperOp::deletePage("p1"), "p2:;", "p2:;"},
        {"delete page missing", PaperOp::deletePage("p9"), "error: no page p9", "p1: a b c;p2:;"},
        {"move page", PaperOp::movePage("p2", 0), "p2:;p1: a b c;", "p2:;p1: a b c;"},
        {"move page past", PaperOp::movePage("p1", -2), "error: index -2 out of range", "p1: a b c;p2:;"},
        {"update page id", PaperOp::updatePage("p1", opsPatch(R"({"id":"z"})")), "error: not a page attribute",
         "p1: a b c;p2:;"},
        {"update page missing", PaperOp::updatePage("p9", {}), "error: no page p9", "p1: a b c;p2:;"},
        {"update paper content", PaperOp::updatePaper(opsPatch(R"({"content":[]})")), "error: not a paper attribute",
         "p1: a b c;p2:;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both outcomes are compared with the same column. If an expected error is not thrown, the
        // layout is compared with the "error: " text and the case fails.
        try {
            EXPECT_EQ(layout(PaperOps::apply({c.op}, paper()).paper), c.strict);
        } catch (const PaperOps::OpError &e) {
            EXPECT_EQ("error: " + e.message().toStdString(), c.strict);
        }
        // The third argument selects lenient application. It stands outside the try block because
        // no case expects it to throw.
        EXPECT_EQ(layout(PaperOps::apply({c.op}, paper(), true).paper), c.lenient);
    }
}

TEST(PaperOps, InversesAndPatches)
{
    const DocNode start = paper();
    // The inverse is itself an ordinary operation list: undoing the insert gives the starting
    // paper, and the inverse of that undo is the insert again, with its index and object.
    auto once = PaperOps::apply({PaperOp::insert("p1", {{0, object("x")}})}, start);
    EXPECT_EQ(once.inverse, std::vector<PaperOp>{PaperOp::delete_("p1", {"x"})});
    auto back = PaperOps::apply(once.inverse, once.paper);
    EXPECT_EQ(back.paper, start);
    EXPECT_EQ(back.inverse, std::vector<PaperOp>{PaperOp::insert("p1", {{0, object("x")}})});

    // Emptied pages keep no content list.
    const auto emptied = PaperOps::apply({PaperOp::delete_("p1", {"a", "b", "c"})}, start).paper;
    // The list has to be gone and not merely empty, so that the page compares equal to one that
    // never had objects, like p2.
    EXPECT_FALSE((*emptied.content)[0].content);

    // The inner call sets the template to dot and the outer one sets it to blank. Blank is stored
    // by removing the key, so the page text no longer mentions a template. The inverse restores
    // dot and has a null margin, because the page had no margin before.
    auto page = PaperOps::apply({PaperOp::updatePage("p1", opsPatch(R"({"template":"blank","margin":false})"))},
                                PaperOps::apply({PaperOp::updatePage("p1", opsPatch(R"({"template":"dot"})"))}, start).paper);
    EXPECT_EQ(text((*page.paper.content)[0]).find("template"), std::string::npos);
    EXPECT_EQ(page.inverse, std::vector<PaperOp>{PaperOp::updatePage("p1", opsPatch(R"({"template":"dot","margin":null})"))});

    // b is already at index 1 and p1 at index 0. Moves that change nothing leave no inverse, so
    // there is nothing to undo.
    const auto moved = PaperOps::apply({PaperOp::move("p1", "b", 1), PaperOp::movePage("p1", 0)}, start);
    EXPECT_TRUE(moved.inverse.empty());

    // A paper keeps at least one page. With two pages, the second delete throws in strict mode and
    // is skipped in lenient mode, which leaves p2.
    EXPECT_THROW(PaperOps::apply({PaperOp::deletePage("p1"), PaperOp::deletePage("p2")}, start), PaperOps::OpError);
    EXPECT_EQ(layout(PaperOps::apply({PaperOp::deletePage("p1"), PaperOp::deletePage("p2")}, start, true).paper), "p2:;");

    // Typing into an empty text box is undone by taking its content away again.
    DocNode boxPaper = PaperOps::apply({PaperOp::insert("p2", {{0, opsNode(R"({"type":"paperText","attrs":{"id":"t"}})")}})}, start).paper;
    const auto typed = PaperOps::apply({PaperOp::update("t", opsPatch(R"({"content":[{"type":"paragraph"}]})"))}, boxPaper);
    EXPECT_EQ(typed.inverse, std::vector<PaperOp>{PaperOp::update("t", opsPatch(R"({"content":null})"))});
    EXPECT_EQ(PaperOps::apply(typed.inverse, typed.paper).paper, boxPaper);

    // A document whose child is a paragraph is refused even with an empty operation list, and
    // lenient mode does not soften this.
    const DocNode doc(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{opsNode(R"({"type":"paragraph"})")});
    for (const bool lenient : {false, true}) {
        try {
            PaperOps::applyToDocument({}, doc, lenient);
            ADD_FAILURE();
        } catch (const PaperOps::OpError &e) {
            EXPECT_EQ(e.message(), u"not a Paper Note");
        }
    }
    const DocNode paperDoc(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{start});
    // The operations reach the paper inside the document, and the result is the whole document
    // again, so the paper is read back as its first child.
    EXPECT_EQ(layout(PaperOps::applyToDocument({PaperOp::deletePage("p2")}, paperDoc).document.content->front()),
              "p1: a b c;");
}

// Random operation lists applied strictly, then their inverses, give the paper back.
TEST(PaperOps, RandomSequencesUndo)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(34);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Never reset, so ids such as n1 and g2 do not collide with one another or with those of
    // paper(), and a strict insert is not refused for a taken id.
    int fresh = 0;
    for (int round = 0; round < 300; ++round) {
        const DocNode start = paper();
        DocNode current = start;
        std::vector<std::vector<PaperOp>> undo;
        for (int step = 0; step < 8; ++step) {
            // This and page below refer into current, so they are valid until current is replaced
            // at the end of the step.
            const auto &pages = *current.content;
            const DocNode &page = pages[std::size_t(pick(int(pages.size())))];
            const QString pageID = *PaperOps::paperID(page);
            const std::size_t count = page.content ? page.content->size() : 0;
            const QString someID = count ? *PaperOps::paperID((*page.content)[std::size_t(pick(int(count)))]) : QString();
            PaperOp op;
            // The ranges follow what strict mode accepts. An insert may go on top, so it picks
            // from count + 1 places, while a move picks from count because the object is taken out
            // first. Where an operation needs an object or a second page and there is none,
            // continue ends the step and records no undo. Skipping the delete of a last page also
            // keeps pick from being called with zero.
            switch (pick(8)) {
            case 0: op = PaperOp::insert(pageID, {{pick(int(count) + 1), object(qPrintable(QStringLiteral("n%1").arg(++fresh)))}}); break;
            case 1: if (!count) continue; op = PaperOp::delete_(pageID, {someID}); break;
            case 2: if (!count) continue; op = PaperOp::update(someID, opsPatch(pick(2) ? R"({"x":5,"alt":"hi"})" : R"({"x":null})")); break;
            case 3: if (!count) continue; op = PaperOp::move(pageID, someID, pick(int(count))); break;
            case 4: op = PaperOp::insertPage(pick(int(pages.size()) + 1), opsNode(qPrintable(QStringLiteral(R"({"type":"paperPage","attrs":{"id":"g%1"}})").arg(++fresh)))); break;
            case 5: if (pages.size() < 2) continue; op = PaperOp::deletePage(pageID); break;
            case 6: op = PaperOp::movePage(pageID, pick(int(pages.size()))); break;
            default: op = PaperOp::updatePage(pageID, opsPatch(pick(2) ? R"({"template":"grid","margin":true})" : R"({"template":"blank"})")); break;
            }
            auto applied = PaperOps::apply({op}, current);
            undo.push_back(applied.inverse);
            current = applied.paper;
        }
        // Inverses are run newest first, since each one fits the paper as it was right after its
        // own step.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            current = PaperOps::apply(*it, current).paper;
        ASSERT_EQ(layout(current), layout(start)) << round;
    }
}

} // namespace
} // namespace tovra
