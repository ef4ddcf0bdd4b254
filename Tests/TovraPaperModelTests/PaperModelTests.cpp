/*
 * Checks the paper document model from both ends: JSON nodes read into objects and written back,
 * and new notes built from sizes and ids. The sealing tests then follow ink as it moves out of the
 * page, where inline points become numbered entries of one chunk and the strokes keep references
 * to them. Entry numbers depend on object order, and the chunk id on the digest of the entries, so
 * both have to be derived the same way wherever they are used. Malformed input is dropped, refused
 * or thrown on, depending on the field.
 */
#include "TovraCore/BodyKind.h"
#include "TovraCore/InkCodec.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPaperModel/PaperSealing.h"

#include "PaperTestNodes.h"

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>

#include <functional>

namespace tovra {
namespace {

// Wraps the literal in the std::string that the shared helper is given.
DocNode nodeFrom(const char *json) { return test::nodeFrom(std::string(json)); }

// Nodes are compared as encoded text, with keys in alphabetical order, so the expected strings
// below must list theirs that way too.
std::string json(const DocNode &node) { return node.json().encoded().toStdString(); }

// Reads an object node and writes it back: the written JSON, or "none" when it does not read.
std::string reread(const char *node)
{
    const auto object = PaperObject::fromNode(nodeFrom(node));
    return object ? json(object->node()) : "none";
}

// Separates what makes an object unreadable from what is merely lost. A missing or mistyped
// required field refuses the whole node, while a bad optional one is left out and the rest
// survives.
TEST(PaperModel, ObjectNodesReadAndWrite)
{
    struct Case {
        const char *name;
        const char *node;
        const char *written;
    };
    // Time is the default channel set, so it is not written, and an unknown set reads as time.
    // Whole numbers such as 3.0 are accepted for n and come out as 3, but 3.5 is refused. A src
    // without a leading id, or an m that is not six numbers, is dropped, whereas text in box
    // refuses the stroke. In shape rows text is skipped and a row that is no list becomes empty,
    // so the row count is kept.
    const Case cases[] = {
        {"stroke", R"({"type":"inkStroke","attrs":{"id":"s","brush":"pen","color":"#000000","width":2,"box":[1,2,3,4],"n":3,"ch":"tp","pts":"AAAA","m":[1,0,0,1,5,6],"src":["o",0.5,2],"group":"g","opacity":0.5}})",
         R"({"attrs":{"box":[1,2,3,4],"brush":"pen","ch":"tp","color":"#000000","group":"g","id":"s","m":[1,0,0,1,5,6],"n":3,"opacity":0.5,"pts":"AAAA","src":["o",0.5,2],"width":2},"type":"inkStroke"})"},
        {"time channel is left out", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":3.0,"ch":"t","pts":""}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","n":3,"pts":"","width":2},"type":"inkStroke"})"},
        {"unknown channels read as t", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":3,"ch":"pt","pts":""}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","n":3,"pts":"","width":2},"type":"inkStroke"})"},
        {"fractional n", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":3.5,"pts":""}})", "none"},
        {"n as text", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":"3","pts":""}})", "none"},
        {"pts wins over ink", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"pts":"KCc=","ink":["r",1]}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","n":1,"pts":"KCc=","width":2},"type":"inkStroke"})"},
        {"chunk", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"ink":["r",4.0]}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","ink":["r",4],"n":1,"width":2},"type":"inkStroke"})"},
        {"fractional entry", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"ink":["r",2.5]}})", "none"},
        {"short ink", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"ink":["r"]}})", "none"},
        {"text in box", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[1,"2"],"n":1,"pts":""}})", "none"},
        {"bad src and m dropped", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"pts":"","src":[1,2,3],"m":[1,0,0,1,0]}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","n":1,"pts":"","width":2},"type":"inkStroke"})"},
        {"m with a string", R"({"type":"inkStroke","attrs":{"brush":"pen","color":"c","width":2,"box":[],"n":1,"pts":"","m":[1,0,0,1,0,"0"],"src":["o",1]}})",
         R"({"attrs":{"box":[],"brush":"pen","color":"c","n":1,"pts":"","width":2},"type":"inkStroke"})"},
        {"missing brush", R"({"type":"inkStroke","attrs":{"color":"c","width":2,"box":[],"n":1,"pts":""}})", "none"},
        {"shape rows", R"({"type":"paperShape","attrs":{"id":"a","shape":"line","color":"c","width":1,"pts":[[1,2],[3,"x",4],5]}})",
         R"({"attrs":{"color":"c","id":"a","pts":[[1,2],[3,4],[]],"shape":"line","width":1},"type":"paperShape"})"},
        {"source ink loses id", R"({"type":"paperShape","attrs":{"id":"a","shape":"line","color":"c","width":1,"pts":[],"heads":"both","sourceInk":{"id":"s","brush":"pen","color":"c","width":2,"box":[],"n":1,"pts":""}}})",
         R"({"attrs":{"color":"c","heads":"both","id":"a","pts":[],"shape":"line","sourceInk":{"box":[],"brush":"pen","color":"c","n":1,"pts":"","width":2},"width":1},"type":"paperShape"})"},
        {"unreadable source ink", R"({"type":"paperShape","attrs":{"id":"a","shape":"line","color":"c","width":1,"pts":[],"sourceInk":{"brush":"pen"}}})",
         R"({"attrs":{"color":"c","id":"a","pts":[],"shape":"line","width":1},"type":"paperShape"})"},
        {"shape without pts", R"({"type":"paperShape","attrs":{"id":"a","shape":"line","color":"c","width":1}})", "none"},
        {"text box", R"({"type":"paperText","attrs":{"id":"t","x":1,"y":2,"w":3,"sticky":"red","h":"tall"},"content":[{"type":"paragraph"}]})",
         R"({"attrs":{"id":"t","sticky":"red","w":3,"x":1,"y":2},"content":[{"type":"paragraph"}],"type":"paperText"})"},
        {"image", R"({"type":"paperImage","attrs":{"id":"i","resourceId":"r","x":1,"y":2,"w":3,"h":4,"alt":"cat","m":[2,0,0,2,0,0]}})",
         R"({"attrs":{"alt":"cat","h":4,"id":"i","m":[2,0,0,2,0,0],"resourceId":"r","w":3,"x":1,"y":2},"type":"paperImage"})"},
        {"image without h", R"({"type":"paperImage","attrs":{"id":"i","resourceId":"r","x":1,"y":2,"w":3}})", "none"},
        {"other type", R"({"type":"paragraph","attrs":{"id":"i","resourceId":"r","x":1,"y":2,"w":3,"h":4}})", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Refused nodes appear as the word none, so one comparison covers both outcomes.
        EXPECT_EQ(reread(c.node), c.written);
    }
    // The payload readers do not look at the node type.
    EXPECT_TRUE(PaperImage::fromNode(nodeFrom(R"({"type":"x","attrs":{"id":"i","resourceId":"r","x":1,"y":2,"w":3,"h":4}})")));
}

TEST(PaperModel, PapersAndPages)
{
    Paper paper(QStringLiteral("p"));
    EXPECT_EQ(json(paper.node()), R"({"attrs":{"id":"p"},"type":"paper"})");
    // The node has a content value even without pages, although the JSON above does not show it. A
    // page without objects, checked below, has none at all.
    EXPECT_TRUE(paper.node().content.has_value());

    PaperPage page(QStringLiteral("g"), 100, 200);
    // Blank and white are the defaults and are left out when written, just as if they had not been
    // set.
    page.templateName = QStringLiteral("blank");
    page.tint = QStringLiteral("white");
    EXPECT_EQ(json(page.node()), R"({"attrs":{"h":200,"id":"g","w":100},"type":"paperPage"})");
    EXPECT_FALSE(page.node().content.has_value());
    page.templateName = QStringLiteral("dot");
    page.tint = QStringLiteral("blue");
    page.margin = true;
    page.label = QStringLiteral("L");
    EXPECT_EQ(json(page.node()),
              R"({"attrs":{"h":200,"id":"g","label":"L","margin":true,"template":"dot","tint":"blue","w":100},"type":"paperPage"})");

    // The reader skips what it cannot use and carries on: spacing as text is dropped, a margin
    // that is not a boolean counts as false, page b has no height and disappears, and the heading
    // inside page c is passed over.
    const auto read = Paper::fromNode(nodeFrom(
        R"({"type":"paper","attrs":{"id":"p","template":"blank","spacing":"20"},"content":[
            {"type":"paperPage","attrs":{"id":"a","w":1,"h":2,"margin":"yes","bookmark":true}},
            {"type":"paperPage","attrs":{"id":"b","w":1}},
            {"type":"paperPage","attrs":{"id":"c","w":1,"h":2},"content":[{"type":"heading"},
                {"type":"paperImage","attrs":{"id":"i","resourceId":"r","x":1,"y":2,"w":3,"h":4}}]}]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->templateName, QStringLiteral("blank"));
    EXPECT_FALSE(read->spacing);
    ASSERT_EQ(read->pages.size(), 2u);
    EXPECT_EQ(read->pages[0].id, u"a");
    EXPECT_FALSE(read->pages[0].margin);
    EXPECT_TRUE(read->pages[0].bookmark);
    // Index 1 is page c, since b was skipped.
    ASSERT_EQ(read->pages[1].objects.size(), 1u);
    EXPECT_EQ(read->pages[1].objects[0].id(), u"i");
    // Defaults are not written back: reading the written node gives the same node again.
    EXPECT_EQ(Paper::fromNode(read->node())->node(), read->node());
    // Papers and pages do check the node type, even when the attributes would fit.
    EXPECT_FALSE(Paper::fromNode(nodeFrom(R"({"type":"paperPage","attrs":{"id":"p"}})")));
    EXPECT_FALSE(PaperPage::fromNode(nodeFrom(R"({"type":"paper","attrs":{"id":"a","w":1,"h":2}})")));

    InkStroke unnamed({}, "pen", "c", 1, {}, 0, InkChannels::time(), InkStroke::Inline{});
    // A stroke may lack an id, and the object then reports an empty string instead of failing.
    EXPECT_EQ(PaperObject(unnamed).id(), QString());
}

TEST(PaperModel, InlinePoints)
{
    InkStroke s({}, "pen", "c", 1, {}, 3, InkChannels::none(), InkStroke::Inline{QStringLiteral("AAAoJxMA")});
    ASSERT_TRUE(s.inlinePoints());
    EXPECT_EQ(s.inlinePoints()->x, (std::vector<std::int32_t>{0, 20, 10}));
    // Here a count that does not match the text throws, so a damaged stroke can be told from one
    // whose points live in a chunk.
    s.count = 2;
    EXPECT_THROW(s.inlinePoints(), InkCodec::CodecError);
    // The same text without its closing padding is refused, because only canonical base64 is
    // accepted.
    s.points = InkStroke::Inline{QStringLiteral("AAAoJxM")};
    try {
        s.inlinePoints();
        // Reached only when nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const InkCodec::CodecError &e) {
        EXPECT_EQ(e.message(), u"pts is not canonical base64");
    }
    s.points = InkStroke::Chunk{QStringLiteral("r"), 0};
    // Points held in a chunk are no error: the result is empty and nothing is thrown.
    EXPECT_FALSE(s.inlinePoints());
}

TEST(PaperNote, DocumentsAndSizes)
{
    int calls = 0;
    // Counts its calls, so the expected JSON also fixes the order of ids: the paper takes id1 and
    // its page id2.
    auto makeID = [&calls] { return QStringLiteral("id%1").arg(++calls); };
    const DocNode doc = PaperNote::newDocument(QStringLiteral("letter"), QStringLiteral("engineering"), 20,
                                               std::nullopt, makeID);
    // The page repeats the paper's template and spacing and carries the measured size, 612 by 792,
    // while the size name stays on the paper alone.
    EXPECT_EQ(json(doc),
              R"({"content":[{"attrs":{"id":"id1","size":"letter","spacing":20,"template":"engineering"},"content":[{"attrs":{"h":792,"id":"id2","spacing":20,"template":"engineering","w":612},"type":"paperPage"}],"type":"paper"}],"type":"doc"})");
    EXPECT_FALSE(doc.attrs);
    // Starts the ids at id1 again for the next document.
    calls = 0;
    EXPECT_EQ(json(PaperNote::newDocument({}, {}, {}, QStringLiteral("white"), makeID)),
              R"({"content":[{"attrs":{"id":"id1"},"content":[{"attrs":{"h":841.89,"id":"id2","w":595.28},"type":"paperPage"}],"type":"paper"}],"type":"doc"})");
    // Without an id maker the paper still has a single attribute, as in the document above, where
    // it was the id.
    EXPECT_EQ(PaperNote::newDocument({}, {}, {}, {}).content->front().attrs->size(), 1u);

    struct SizeCase {
        std::optional<QString> name;
        PaperNote::Size size;
    };
    // No name and an unknown name such as b5 both give the A4 measures, so a page gets a usable
    // size whatever the name.
    const SizeCase sizes[] = {{{}, {595.28, 841.89}},           {QStringLiteral("A4"), {595.28, 841.89}},
                              {QStringLiteral("b5"), {595.28, 841.89}}, {QStringLiteral("a5"), {419.53, 595.28}},
                              {QStringLiteral("ipad"), {834, 1194}},   {QStringLiteral("letter"), {612, 792}}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(PaperNote::pageSize(c.name), c.size);
    }
    struct RegionCase {
        std::optional<QString> region;
        const char *size;
    };
    // Region codes match in either case. A full locale such as en_US is not a region code and gets
    // the a4 default, as a missing region does.
    const RegionCase regions[] = {{QStringLiteral("US"), "letter"}, {QStringLiteral("us"), "letter"},
                                  {QStringLiteral("GB"), "a4"},     {{}, "a4"},
                                  {QStringLiteral("en_US"), "a4"},  {QStringLiteral("mx"), "letter"}};
    for (const auto &c : regions) {
        SCOPED_TRACE(c.region.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(PaperNote::size(c.region), QString::fromLatin1(c.size));
    }
}

TEST(PaperNote, TellsPaperNotesApart)
{
    struct Case {
        const char *doc;
        bool paper;
    };
    // A paper note holds exactly one top-level node, and that node is a paper. Another block
    // before or after it makes the note an ordinary one, while missing attributes do not matter at
    // this stage.
    const Case cases[] = {
        {R"({"type":"doc","content":[{"type":"paper","attrs":{"id":"p"}}]})", true},
        {R"({"type":"doc","content":[{"type":"paper"}]})", true},
        {R"({"type":"doc","content":[{"type":"paper"},{"type":"paragraph"}]})", false},
        {R"({"type":"doc","content":[{"type":"paragraph"},{"type":"paper"}]})", false},
        {R"({"type":"doc"})", false},
        {R"({"type":"doc","content":[{"type":"paragraph"}]})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        const DocNode doc = nodeFrom(c.doc);
        EXPECT_EQ(PaperNote::isPaper(doc), c.paper);
        // Both functions must agree, so a caller may test either one before using the paper.
        EXPECT_EQ(PaperNote::paper(doc) != nullptr, c.paper);
    }
    // The raw body kind is matched exactly, and the capitalised word is not one.
    EXPECT_FALSE(bodyKindFromRaw(u"Paper"));
}

TEST(PaperSealing, ChunkResourceIDs)
{
    struct Case {
        const char *digest;
        const char *id; // null when refused
    };
    // The id is the first 32 digits of the digest in UUID form, with two digits adjusted. The
    // version digit becomes 8, so cfea turns into 8fea, and the variant bits are set, so 4141
    // turns into 8141 while 9afb already fits. The refused digests are in capitals, one digit
    // short, one digit long, or contain a letter outside hex.
    const Case cases[] = {
        {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "e3b0c442-98fc-8c14-9afb-f4c8996fb924"},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "ba7816bf-8f01-8fea-8141-40de5dae2223"},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", nullptr},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", nullptr},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0", nullptr},
        {"ga7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digest);
        try {
            EXPECT_EQ(PaperSealing::inkChunkResourceID(QString::fromLatin1(c.digest)), QString::fromLatin1(c.id));
            // For a digest that should be refused this line is reached only if no exception came,
            // and the null id then fails the test.
            EXPECT_TRUE(c.id);
        } catch (const PaperSealing::Failure &e) {
            EXPECT_FALSE(c.id);
            EXPECT_EQ(e.reason(), u"not a SHA-256 in lowercase hex");
        }
    }
}

TEST(PaperSealing, SealsInlineStrokesInPageOrder)
{
    auto stroke = [](const char *id, InkStroke::Points points) {
        // The count is fixed at 1, so the texts used below each have to hold a single point.
        return InkStroke(QString::fromLatin1(id), "pen", "c", 1, {}, 1, InkChannels::none(), std::move(points));
    };
    // Mixes ink, a shape with source ink, a text box and a stroke already in another chunk, to
    // show which of them take an entry number.
    PaperPage page(QStringLiteral("g"), 100, 100);
    page.objects.push_back(stroke("a", InkStroke::Inline{QStringLiteral("KCc=")}));
    PaperShape b(QStringLiteral("b"), QStringLiteral("line"), {}, QStringLiteral("c"), 1);
    b.sourceInk = stroke("bs", InkStroke::Inline{QStringLiteral("AAA=")});
    page.objects.push_back(b);
    page.objects.push_back(PaperTextBox(QStringLiteral("t"), 0, 0, 10, {}));
    page.objects.push_back(stroke("c", InkStroke::Inline{QStringLiteral("AgI=")}));
    page.objects.push_back(stroke("d", InkStroke::Chunk{QStringLiteral("other"), 7}));

    // Entries hold the decoded bytes in object order, and a shape's source ink counts at the place
    // of its shape.
    EXPECT_EQ(PaperSealing::inlineEntries(page),
              (std::vector<QByteArray>{QByteArray::fromHex("2827"), QByteArray::fromHex("0000"),
                                       QByteArray::fromHex("0202")}));
    // The size is that of the base64 text: three strings of 4 characters make 12, although they
    // decode to 6 bytes.
    EXPECT_EQ(PaperSealing::inlineByteSize(page), 12);
    const PaperPage sealed = PaperSealing::seal(page, QStringLiteral("k"));
    EXPECT_EQ(sealed.objects[0].ink()->points, InkStroke::Points(InkStroke::Chunk{"k", 0}));
    EXPECT_EQ(sealed.objects[1].shape()->sourceInk->points, InkStroke::Points(InkStroke::Chunk{"k", 1}));
    EXPECT_EQ(sealed.objects[2], page.objects[2]);
    // The text box takes no number, so the stroke after it gets entry 2 and the numbers match
    // positions in the entry list. The stroke that already points to a chunk keeps its own
    // reference.
    EXPECT_EQ(sealed.objects[3].ink()->points, InkStroke::Points(InkStroke::Chunk{"k", 2}));
    EXPECT_EQ(sealed.objects[4], page.objects[4]);
    EXPECT_EQ(PaperSealing::inlineByteSize(sealed), 0);

    // Sealing followed by unsealing with the right entry gives back the original stroke, id and
    // all.
    EXPECT_EQ(PaperSealing::unseal(*sealed.objects[0].ink(), QByteArray::fromHex("2827")), *page.objects[0].ink());
    // An inline stroke is returned as it is and the bytes passed in are ignored, so unsealing
    // twice does no harm.
    EXPECT_EQ(PaperSealing::unseal(*page.objects[3].ink(), QByteArray::fromHex("00")), *page.objects[3].ink());

    // Added last, because the comparisons above need the page as it was sealed. One unreadable
    // stroke makes the whole call throw, so no entry is silently left out and later numbers cannot
    // shift.
    page.objects.push_back(stroke("e", InkStroke::Inline{QStringLiteral("QR==")}));
    try {
        PaperSealing::inlineEntries(page);
        ADD_FAILURE();
    } catch (const PaperSealing::Failure &e) {
        EXPECT_EQ(e.reason(), u"pts is not canonical base64");
    }
    const PaperPage empty(QStringLiteral("e"), 10, 10);
    EXPECT_TRUE(PaperSealing::inlineEntries(empty).empty());
    // With no ink there is nothing to move, and the page stays equal to itself.
    EXPECT_EQ(PaperSealing::seal(empty, QStringLiteral("k")), empty);
}

// A sealing is told from any other change by the chunk's id, the digest of the points it holds.
TEST(PaperSealing, OnlySealedHoldsForTheChunkOfThePointsAlone)
{
    auto stroke = [](const char *id, const char *pts) {
        return InkStroke(QString::fromLatin1(id), "pen", "c", 1, {}, 1, InkChannels::none(),
                         InkStroke::Inline{QString::fromLatin1(pts)});
    };
    Paper before(QStringLiteral("p"));
    before.pages.emplace_back(QStringLiteral("g"), 100, 100);
    // A reference into the paper, so the objects added below become part of before. Adding another
    // page later could move the storage and leave it dangling.
    PaperPage &page = before.pages[0];
    page.objects.push_back(stroke("a", "KCc="));
    PaperShape b(QStringLiteral("b"), QStringLiteral("line"), {}, QStringLiteral("c"), 1);
    b.sourceInk = stroke("bs", "AAA=");
    page.objects.push_back(b);
    page.objects.push_back(stroke("c", "AgI="));
    // Follows the path a real sealing takes: entries in page order, encoded as one chunk, hashed,
    // and the digest made into an id. The hex from Qt is in lower case, the only form that the id
    // function accepts.
    const QString chunk = PaperSealing::inkChunkResourceID(QString::fromLatin1(
        QCryptographicHash::hash(InkCodec::encodeChunk(PaperSealing::inlineEntries(page)), QCryptographicHash::Sha256)
            .toHex()));

    struct Case {
        const char *name;
        // Runs after the page has been sealed, so an empty function stands for a pure sealing.
        std::function<void(PaperPage &)> change; // on the page sealed into `chunk`
        bool sealedOnly;
    };
    // Each rejected case breaks one condition: the chunk id must come from the points, other
    // fields must stay the same, a stroke must point to its own entry, and an inline stroke may
    // not be left behind once its points are in the chunk. A page with no sealing at all is not
    // accepted either.
    const Case cases[] = {
        {"sealed", [](PaperPage &) {}, true},
        {"sealed into another chunk", [&](PaperPage &p) { p = PaperSealing::seal(page, QStringLiteral("k")); }, false},
        {"sealed and recoloured", [](PaperPage &p) { p.objects[0].ink()->color = QStringLiteral("d"); }, false},
        {"two strokes' entries swapped",
         [](PaperPage &p) { std::swap(p.objects[0].ink()->points, p.objects[2].ink()->points); }, false},
        {"an entry no stroke holds",
         [&](PaperPage &p) { p.objects[1].shape()->sourceInk = *page.objects[1].shape()->sourceInk; }, false},
        {"nothing sealed", [&](PaperPage &p) { p = page; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, so changes do not carry over and before stays as the
        // reference.
        Paper after = before;
        after.pages[0] = PaperSealing::seal(page, chunk);
        c.change(after.pages[0]);
        EXPECT_EQ(PaperSealing::onlySealed(before, after), c.sealedOnly);
    }
}

} // namespace
} // namespace tovra
