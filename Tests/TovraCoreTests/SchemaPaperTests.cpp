/*
 * Checks the schema's rules for handwriting pages, from single attributes up to whole documents.
 * Attribute cases go through PaperRules::canonical and are compared as exact JSON or exact error
 * text, so key order and wording count. Later tests validate complete notes for identifiers that
 * clash, read text and resource identifiers out of a page, and compare
 * DocumentSchema::readFirstPages with a full read of the same bytes. Small builders splice JSON
 * text together, and most of them expect fragments that are already well formed.
 */
#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tovra {
namespace {

// Three distinct lowercase UUIDs. They differ in the digit that opens the fourth group (8, 9, a)
// as well as in the last one.
const QByteArray kA = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";
const QByteArray kB = "0190a1b2-c3d4-7e5f-9a6b-7c8d9e0f1a2c";
const QByteArray kC = "0190a1b2-c3d4-7e5f-aa6b-7c8d9e0f1a2d";

// The canonical attributes as compact JSON, or "error: <message>". Every listed key that the
// input lacks is given as null, as the schema does.
std::string canonical(const char *type, const QByteArray &json)
{
    // The text must be a JSON object, as its members are taken without a check.
    Attrs attrs = *JSONValue::decode(json).objectValue();
    // try_emplace leaves a key that is already there alone, so a value from the case is never
    // overwritten by null.
    for (const QString &name : PaperRules::attributeNames().at(QString::fromLatin1(type)))
        attrs.try_emplace(name, JSONValue());
    try {
        return JSONValue(PaperRules::canonical(QString::fromLatin1(type), attrs)).encoded().toStdString();
    } catch (const DocumentValidationError &e) {
        return "error: " + e.message().toStdString();
    }
}

// Replaces the first match. The text sought must be there, since std::string::replace throws when
// given npos as its position.
std::string swapped(std::string text, const std::string &from, const std::string &to)
{
    return text.replace(text.find(from), from.size(), to);
}

struct Case {
    const char *name;
    const char *type;
    QByteArray attrs;
    // What canonical() returns for the attributes, either the JSON with its keys in alphabetical
    // order or the text starting with "error: ".
    std::string expected;
};

void runCases(const std::vector<Case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one wrong case doesn't hide those after it.
        EXPECT_EQ(canonical(c.type, c.attrs), c.expected) << c.attrs.constData();
    }
}

// The extra text goes in just before the closing brace, so it must be empty or start with a comma.
QByteArray page(const QByteArray &extra) { return R"({"id":")" + kA + R"(","w":600,"h":800)" + extra + "}"; }
// A stroke held in an ink chunk, with the given extra members.
QByteArray stroke(const QByteArray &extra)
{
    return R"({"id":")" + kA + R"(","brush":"pen","color":"#112233","width":2,"box":[0,0,10,10],"n":3,"ink":["chunk1",0])"
        + extra + "}";
}
// The canonical form of stroke(""), with keys in alphabetical order. The extra members land
// between n and width, which suits opacity and src; ch, m and changed values are put in with
// swapped() instead.
std::string strokeOut(const std::string &extra)
{
    return R"({"box":[0,0,10,10],"brush":"pen","color":"#112233","id":")" + kA.toStdString() + R"(","ink":["chunk1",0],"n":3)"
        + extra + R"(,"width":2})";
}

TEST(SchemaPaper, PagesAndPapers)
{
    const std::string pageOut = R"({"h":800,"id":")" + kA.toStdString() + R"(","w":600})";
    // Values equal to a default vanish from the output, so a page that spells them out has the
    // same stored form as one that doesn't. Colours are uppercased, but names aren't folded to
    // lower case: WHITE and A4 are errors. Limits are tried on both sides, as with labels of 80
    // and 81 characters and widths of 36 and 35.9.
    runCases({
        {"defaults dropped", "paperPage", page(R"(,"template":"blank","tint":"white","margin":false,"bookmark":false)"), pageOut},
        {"colour tint uppercased", "paperPage", page(R"(,"tint":"#ffffff","margin":true)"),
         R"({"h":800,"id":")" + kA.toStdString() + R"(","margin":true,"tint":"#FFFFFF","w":600})"},
        {"tint in capitals", "paperPage", page(R"(,"tint":"WHITE")"), "error: paperPage tint must be a name or a #RRGGBB color"},
        {"any template name", "paperPage", page(R"(,"template":"grid2")"),
         R"({"h":800,"id":")" + kA.toStdString() + R"(","template":"grid2","w":600})"},
        {"template starting with a digit", "paperPage", page(R"(,"template":"2grid")"), "error: paperPage template must be a name"},
        {"label of 80", "paperPage", page(R"(,"label":")" + QByteArray(80, 'x') + R"(")"),
         R"({"h":800,"id":")" + kA.toStdString() + R"(","label":")" + std::string(80, 'x') + R"(","w":600})"},
        {"label of 81", "paperPage", page(R"(,"label":")" + QByteArray(81, 'x') + R"(")"),
         "error: paperPage label must be one line of 1–80 characters"},
        {"empty label", "paperPage", page(R"(,"label":"")"), "error: paperPage label must be one line of 1–80 characters"},
        {"label with a tab", "paperPage", page(R"(,"label":"a\tb")"), "error: paperPage label must be one line of 1–80 characters"},
        {"width 36", "paperPage", R"({"id":")" + kA + R"(","w":36,"h":14400})", R"({"h":14400,"id":")" + kA.toStdString() + R"(","w":36})"},
        {"width 35.9", "paperPage", R"({"id":")" + kA + R"(","w":35.9,"h":100})", "error: paperPage w must be 36–14400 points"},
        {"no height", "paperPage", R"({"id":")" + kA + R"(","w":100})", "error: paperPage h must be 36–14400 points"},
        {"page id upper case", "paperPage", R"({"id":")" + kA.toUpper() + R"(","w":100,"h":100})",
         "error: paperPage id must be a lowercase UUID"},
        {"margin not boolean", "paperPage", page(R"(,"margin":1)"), "error: paperPage margin must be a boolean"},
        {"paper size a4", "paper", R"({"id":")" + kA + R"(","size":"a4"})", R"({"id":")" + kA.toStdString() + R"(","size":"a4"})"},
        {"paper size A4", "paper", R"({"id":")" + kA + R"(","size":"A4"})", "error: paper size must be a name"},
        {"paper without id", "paper", "{}", "error: paper id must be a lowercase UUID"},
        {"paper spacing", "paper", R"({"id":")" + kA + R"(","spacing":3})", "error: paper spacing must be 4–100 points"},
    });
}

TEST(SchemaPaper, Strokes)
{
    // The channel list t is the default and is dropped, yet an opacity of 1 is kept as written.
    // The points are held either inline in pts or by reference in ink, and both or neither is an
    // error. A box may have no height but not a negative width, and an entry number may run from 0
    // to 99999. QByteArray::replace changes the temporary stroke in place, so each edit touches
    // its own case alone.
    runCases({
        {"chunk stroke, ch t dropped", "inkStroke", stroke(R"(,"ch":"t","pts":null)"), strokeOut("")},
        {"ch tp kept", "inkStroke", stroke(R"(,"ch":"tp")"), swapped(strokeOut(""), R"("color")", R"("ch":"tp","color")")},
        {"ch pt", "inkStroke", stroke(R"(,"ch":"pt")"), "error: inkStroke ch must be the channels t, p, a in order"},
        {"width 0.1", "inkStroke", stroke("").replace(R"("width":2)", R"("width":0.1)"), swapped(strokeOut(""), R"("width":2)", R"("width":0.1)")},
        {"width 0.09", "inkStroke", stroke("").replace(R"("width":2)", R"("width":0.09)"), "error: inkStroke width must be 0.1–200 points"},
        {"opacity 0", "inkStroke", stroke(R"(,"opacity":0)"), "error: inkStroke opacity must be more than 0 and at most 1"},
        {"opacity 1", "inkStroke", stroke(R"(,"opacity":1)"), strokeOut(R"(,"opacity":1)")},
        {"n 0", "inkStroke", stroke("").replace(R"("n":3)", R"("n":0)"), "error: inkStroke n must be 1–50000"},
        {"n 2.5", "inkStroke", stroke("").replace(R"("n":3)", R"("n":2.5)"), "error: inkStroke n must be 1–50000"},
        {"both pts and ink", "inkStroke", stroke(R"(,"pts":"AAAA")"), "error: inkStroke has exactly one of pts and ink"},
        {"neither", "inkStroke", stroke("").replace(R"(,"ink":["chunk1",0])", ""), "error: inkStroke has exactly one of pts and ink"},
        {"entry 99999", "inkStroke", stroke("").replace(R"("chunk1",0])", R"("chunk1",99999])"), swapped(strokeOut(""), R"("chunk1",0])", R"("chunk1",99999])")},
        {"entry 100000", "inkStroke", stroke("").replace(R"("chunk1",0])", R"("chunk1",100000])"), "error: inkStroke ink must be [resourceId, entry]"},
        {"chunk id with a space", "inkStroke", stroke("").replace("chunk1", "chunk 1"), "error: inkStroke ink must be [resourceId, entry]"},
        {"src from < to", "inkStroke", stroke(R"(,"src":[")" + kB + R"(",0.5,7.25])"), strokeOut(R"(,"src":[")" + kB.toStdString() + R"(",0.5,7.25])")},
        {"src from = to", "inkStroke", stroke(R"(,"src":[")" + kB + R"(",3,3])"), "error: inkStroke src must be [strokeId, from, to] with from < to"},
        {"transform", "inkStroke", stroke(R"(,"m":[1,0,0,1,0,0])"), swapped(strokeOut(""), R"("n":3)", R"("m":[1,0,0,1,0,0],"n":3)")},
        {"singular transform", "inkStroke", stroke(R"(,"m":[0,0,0,0,0,0])"), "error: inkStroke m must be an invertible transform"},
        {"far transform", "inkStroke", stroke(R"(,"m":[1,0,0,1,100001,0])"), "error: inkStroke m must be an invertible transform"},
        {"box width 200000", "inkStroke", stroke("").replace("[0,0,10,10]", "[0,0,200000,0]"),
         swapped(strokeOut(""), "[0,0,10,10]", "[0,0,200000,0]")},
        {"box negative", "inkStroke", stroke("").replace("[0,0,10,10]", "[0,0,-1,5]"), "error: inkStroke box must be [x, y, w, h] within the page limits"},
        {"group upper case", "inkStroke", stroke(R"(,"group":")" + kB.toUpper() + R"(")"), "error: group must be a lowercase UUID"},
    });
}

TEST(SchemaPaper, InlinePoints)
{
    // Two points, time channel: x y t deltas as zigzag varints. "AgQGCAoM" is bytes 2 4 6 8 10 12.
    auto inlineStroke = [](const QByteArray &pts, int n) {
        // The point count and the encoded bytes are given separately, so they can be made to
        // disagree.
        return R"({"id":")" + kA + R"(","brush":"pen","color":"#112233","width":2,"box":[0,0,10,10],"n":)"
            + QByteArray::number(n) + R"(,"pts":")" + pts + R"("})";
    };
    const std::string badPoints = "error: inkStroke pts must be n points of its channels (TNP1, base64)";
    // Undoing the zigzag halves each of these even bytes, giving the deltas 1 2 3 and 4 5 6. That
    // is three values for each of two points, with nothing left over.
    EXPECT_EQ(canonical("inkStroke", inlineStroke("AgQGCAoM", 2)).find("error"), std::string::npos);
    // Three points would need nine values and there are six.
    EXPECT_EQ(canonical("inkStroke", inlineStroke("AgQGCAoM", 3)), badPoints);     // bytes run out
    // One point takes three bytes, and the other three may not be ignored.
    EXPECT_EQ(canonical("inkStroke", inlineStroke("AgQGCAoM", 1)), badPoints);     // bytes left over
    EXPECT_EQ(canonical("inkStroke", inlineStroke("AgQGCAo", 2)), badPoints);      // not a multiple of 4
    // R stands for 010001, and its low four bits fall outside the single byte. Base64 without
    // stray bits would write the same byte as QQ==, so accepting both would give one stroke two
    // stored forms.
    EXPECT_EQ(canonical("inkStroke", inlineStroke("QR==", 1)), badPoints);         // stray low bits
    // The bytes are 80 00, a zero spread over two bytes where one would do.
    EXPECT_EQ(canonical("inkStroke", inlineStroke("gAA=", 1)), badPoints);         // over-long varint
}

TEST(SchemaPaper, ShapesTextsAndImages)
{
    // The points run (0,0), (1,0), (2,0) and so on. They all lie on one line, so these cases test
    // how many there are and not the figure they make.
    auto shape = [](const QByteArray &kind, int points, const QByteArray &extra = {}) {
        QByteArrayList pts;
        for (int i = 0; i < points; ++i)
            pts.append("[" + QByteArray::number(i) + ",0]");
        return R"({"id":")" + kA + R"(","shape":")" + kind + R"(","pts":[)" + pts.join(',')
            + R"(],"color":"#abcdef","width":1)" + extra + "}";
    };
    // The number of points depends on the shape: exactly 2 for a line, 3 to 12 for a polygon, 2 to
    // 64 for a cloud. A stroke kept as sourceInk follows the stroke rules but loses its id, its
    // default ch and unknown members, which is why the id "x" does no harm there. Coordinates
    // reach 100000 inclusive, and a null alt is dropped like a missing one.
    runCases({
        {"polygon of 13", "paperShape", shape("polygon", 13), "error: paperShape pts must be 3–12 points [x, y]"},
        {"line of 3", "paperShape", shape("line", 3), "error: paperShape pts must be 2–2 points [x, y]"},
        {"cloud of 2", "paperShape", shape("cloud", 2),
         R"({"color":"#ABCDEF","id":")" + kA.toStdString() + R"(","pts":[[0,0],[1,0]],"shape":"cloud","width":1})"},
        {"cloud of 65", "paperShape", shape("cloud", 65), "error: paperShape pts must be 2–64 points [x, y]"},
        {"heads START", "paperShape", shape("arrow", 2, R"(,"heads":"START")"), R"(error: paperShape heads must be "start", "end" or "both")"},
        {"source ink without brush", "paperShape", shape("line", 2, R"(,"sourceInk":{"color":"#000000"})"), "error: inkStroke brush must be a name"},
        {"source ink not an object", "paperShape", shape("line", 2, R"(,"sourceInk":1)"), "error: paperShape sourceInk must be an ink stroke"},
        {"source ink keeps its form", "paperShape",
         shape("line", 2, R"(,"sourceInk":{"id":"x","brush":"pen","color":"#aaaaaa","width":1,"box":[0,0,1,1],"n":1,"ch":"t","ink":["c",0],"extra":1})"),
         R"({"color":"#ABCDEF","id":")" + kA.toStdString()
             + R"(","pts":[[0,0],[1,0]],"shape":"line","sourceInk":{"box":[0,0,1,1],"brush":"pen","color":"#AAAAAA","ink":["c",0],"n":1,"width":1},"width":1})"},
        {"text box", "paperText", R"({"id":")" + kA + R"(","x":-5,"y":100000,"w":10,"sticky":"yellow"})",
         R"({"id":")" + kA.toStdString() + R"(","sticky":"yellow","w":10,"x":-5,"y":100000})"},
        {"text box far out", "paperText", R"({"id":")" + kA + R"(","x":100001,"y":0,"w":10})", "error: paperText x must be a coordinate"},
        {"text box zero width", "paperText", R"({"id":")" + kA + R"(","x":0,"y":0,"w":0})", "error: paperText w must be a positive length"},
        {"image", "paperImage", R"({"id":")" + kA + R"(","resourceId":"r1","x":0,"y":0,"w":5,"h":5,"alt":null})",
         R"({"h":5,"id":")" + kA.toStdString() + R"(","resourceId":"r1","w":5,"x":0,"y":0})"},
        {"image alt number", "paperImage", R"({"id":")" + kA + R"(","resourceId":"r1","x":0,"y":0,"w":5,"h":5,"alt":1})",
         "error: paperImage alt must be a string"},
        {"image resource", "paperImage", R"({"id":")" + kA + R"(","resourceId":"r.1","x":0,"y":0,"w":5,"h":5})",
         "error: paperImage resourceId must be a resource id"},
    });
}

// A whole document with one paper; pages given as JSON.
QByteArray paperDoc(const QByteArrayList &pages)
{
    // The paper always has the identifier kA, so a page or object that uses kA clashes with it.
    return R"({"type":"doc","content":[{"type":"paper","attrs":{"id":")" + kA + R"("},"content":[)" + pages.join(',') + "]}]}";
}
QByteArray pageWith(const QByteArray &id, const QByteArrayList &objects = {})
{
    // With no objects the content key is left out, not written as an empty array.
    return R"({"type":"paperPage","attrs":{"id":")" + id + R"(","w":100,"h":100})"
        + (objects.isEmpty() ? QByteArray() : R"(,"content":[)" + objects.join(',') + "]") + "}";
}
QByteArray image(const QByteArray &id)
{
    return R"({"type":"paperImage","attrs":{"id":")" + id + R"(","resourceId":"r","x":0,"y":0,"w":1,"h":1}})";
}

// Unlike canonical(), this runs the whole validation from bytes, so rules that span several nodes
// apply too.
std::string check(const QByteArray &json)
{
    auto result = DocumentSchema::validate(json);
    return result.isValid() ? "ok" : result.error().message().toStdString();
}

TEST(SchemaPaper, WholePaperRules)
{
    // The paper, its pages and their objects share one set of identifiers. Here kA, kB and kC are
    // each used once.
    EXPECT_EQ(check(paperDoc({pageWith(kB, {image(kC)})})), "ok");
    EXPECT_EQ(check(paperDoc({pageWith(kA)})), "Paper id " + kA.toStdString() + " is not unique in its note");
    // The image on the first page and the second page itself both claim kC, so the clash is found
    // across pages and between different kinds of node.
    EXPECT_EQ(check(paperDoc({pageWith(kB, {image(kC)}), pageWith(kC)})),
              "Paper id " + kC.toStdString() + " is not unique in its note");
    // The fragment's src names kB, which is the identifier of the page it lies on. A fragment may
    // name a stroke that is gone, but not an identifier still in use in the note.
    const QByteArray fragment = R"({"type":"inkStroke","attrs":{"id":")" + kC
        + R"(","brush":"pen","color":"#000000","width":1,"box":[0,0,1,1],"n":1,"ink":["c",0],"src":[")" + kB
        + R"(",0,1]}})";
    EXPECT_EQ(check(paperDoc({pageWith(kB, {fragment})})), "An erased stroke's fragment can't name a stroke in its note");

    // The 1001 pages are bare nodes without attributes. If their identifiers were looked at first,
    // the error would be a different one.
    DocNode paper(QStringLiteral("paper"), Attrs{{QStringLiteral("id"), QString::fromLatin1(kA)}},
                  std::vector<DocNode>(1001, DocNode(QStringLiteral("paperPage"))));
    // The page count is checked before any identifier is claimed.
    try {
        PaperRules::checkPaper(paper);
        // Reached when nothing was thrown; without it the test would pass silently in that case.
        ADD_FAILURE() << "1001 pages passed";
    } catch (const DocumentValidationError &e) {
        EXPECT_EQ(e.message(), u"A paper has at most 1000 pages");
    }
}

TEST(SchemaPaper, PlainTextAndResources)
{
    // Builds the nodes directly and leaves out the width, as plainText and resourceIDs are called
    // here without validation.
    auto box = [](const char *id, int x, int y, const char *text) {
        return DocNode(QStringLiteral("paperText"),
                       Attrs{{QStringLiteral("id"), id}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}},
                       std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                    std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                                 std::nullopt, std::nullopt,
                                                                                 QString::fromUtf8(text))})});
    };
    DocNode pageNode(QStringLiteral("paperPage"), Attrs{{QStringLiteral("label"), "Ideas"}},
                     std::vector<DocNode>{box("b", 50, 10, "B"), box("a", 10, 10, "A"), box("c", 90, 5, "C"),
                                          DocNode(QStringLiteral("paperImage"), Attrs{{QStringLiteral("resourceId"), "pic"}}),
                                          DocNode(QStringLiteral("inkStroke"),
                                                  Attrs{{QStringLiteral("ink"), JSONValue::Array{"chunk", 0}}})});
    DocNode paper(QStringLiteral("paper"), std::nullopt, std::vector<DocNode>{pageNode});
    // The label comes first, then the boxes from top to bottom and, at equal height, from left to
    // right. C lies at y 5; A and B share y 10 with x 10 and 50. The array holds them as B, A, C,
    // so stored order isn't used.
    EXPECT_EQ(PaperRules::plainText(paper), u"Ideas\nC\nA\nB");
    // Both sources count: the resourceId of an image and the first element of a stroke's ink pair.
    EXPECT_EQ(PaperRules::resourceIDs(paper), (QSet<QString>{QStringLiteral("pic"), QStringLiteral("chunk")}));
}

TEST(SchemaPaper, FirstPagesReadAloneKeepTheOtherPagesAttributes)
{
    // Three pages of one stroke each; the second page's label holds what a scan could mistake
    // for structure, and its text box a "content" key inside a string.
    const auto pageJSON = [](const QByteArray &id, const QByteArray &label, const QByteArray &objects) {
        // The label goes into the JSON as it stands, so quotes in it must already be escaped.
        return R"({"type":"paperPage","attrs":{"id":")" + id + R"(","w":600,"h":800,"label":")" + label + R"("},"content":[)"
            + objects + "]}";
    };
    // One digit completes the last group of the UUID, so n must stay within 0 to 9. The paper
    // takes 0, the pages 1 to 3, the strokes 4 to 6 and the text box 7, which keeps them unique in
    // the note.
    const auto id = [](int n) { return "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a3" + QByteArray::number(n); };
    const auto strokeJSON = [&](int n) {
        return R"({"type":"inkStroke","attrs":{"id":")" + id(n)
            + R"(","brush":"pen","color":"#112233","width":2,"box":[0,0,10,10],"n":3,"ink":["chunk1",0]}})";
    };
    // The text ends in an escaped backslash right before its closing quote. A scan that took that
    // quote for an escaped one would run on past the end of the string.
    const QByteArray boxJSON = R"({"type":"paperText","attrs":{"id":")" + id(7)
        + R"(","x":1,"y":2,"w":50},"content":[{"type":"paragraph","content":[{"type":"text","text":"\"content\":[ ] } \\"}]}]})";
    const QByteArray json = R"({"type":"doc","content":[{"type":"paper","attrs":{"id":")" + id(0) + R"("},"content":[)"
        + pageJSON(id(1), "One", strokeJSON(4)) + "," + pageJSON(id(2), R"(a \"],[{\" b)", strokeJSON(5) + "," + boxJSON)
        + "," + pageJSON(id(3), "Three", strokeJSON(6)) + "]}]}";
    const DocumentValidationResult whole = DocumentSchema::validate(json);
    ASSERT_TRUE(whole.isValid()) << whole.error().message().toStdString();
    const std::vector<DocNode> &pages = *whole.document().content->front().content;

    // The number of pages to read in full. With 0, each page comes back with its attributes alone.
    for (const int first : {0, 1, 2}) {
        SCOPED_TRACE(first);
        // Reads the bytes that encoded() wrote, not the hand-written JSON above.
        const std::optional<DocNode> head = DocumentSchema::readFirstPages(whole.document().encoded(), first);
        ASSERT_TRUE(head);
        const DocNode &paper = head->content->front();
        EXPECT_EQ(paper.attrs, whole.document().content->front().attrs);
        ASSERT_EQ(paper.content->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const DocNode &page = (*paper.content)[i];
            EXPECT_EQ(page.attrs, pages[i].attrs) << i;
            // Pages before the limit must equal the full read. Later ones must have no content at
            // all, which a caller can tell apart from an empty page.
            if (int(i) < first)
                EXPECT_EQ(page, pages[i]) << i;
            else
                EXPECT_FALSE(page.content) << i;
        }
    }
    // Nothing left out, or bytes that don't read so: the whole read decides.
    const QByteArray written = whole.document().encoded();
    // All three pages are asked for, so there is nothing to skip and the result is empty.
    EXPECT_FALSE(DocumentSchema::readFirstPages(written, 3));
    EXPECT_FALSE(DocumentSchema::readFirstPages(written.left(written.size() - 1), 1)) << "unbalanced";
    // The cut falls after "Th", inside the third page's label, so that string never closes.
    EXPECT_FALSE(DocumentSchema::readFirstPages(written.left(written.indexOf("Three") + 2), 1)) << "unterminated";
    // The final brace becomes a square bracket: the number of closing marks is right but the kind
    // is wrong.
    EXPECT_FALSE(DocumentSchema::readFirstPages(written.left(written.size() - 1) + "]", 1)) << "mismatched";
}

// The later pages are passed over sixteen bytes at a time: quotes, escapes and brackets in
// their strings are met at every place in a block, and a bracket of the wrong kind still
// leaves the whole read to decide.
TEST(SchemaPaper, FirstPagesReadAloneWhereverTheLaterPagesBytesFall)
{
    // Adding 10 keeps the ending at two digits, so the last group has its twelve characters as
    // long as n stays below 90.
    const auto id = [](int n) { return "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a" + QByteArray::number(10 + n); };
    // Each page uses n for itself, n + 10 for its stroke and n + 20 for its text box. Pages 1 to 3
    // therefore never meet each other or the paper's 0.
    const auto page = [&](int n, const QByteArray &text) {
        return R"({"type":"paperPage","attrs":{"id":")" + id(n) + R"(","w":600,"h":800},"content":[)"
            + R"({"type":"inkStroke","attrs":{"id":")" + id(n + 10)
            + R"(","brush":"pen","color":"#112233","width":2,"box":[0,0,10,10],"n":3,"ink":["chunk1",0]}},)"
            + R"({"type":"paperText","attrs":{"id":")" + id(n + 20) + R"(","x":1,"y":2,"w":50},"content":[)"
            + R"({"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]}]})";
    };
    // Padding of 0 to 31 moves the text through two full blocks of sixteen, so each offset within
    // a block comes up twice.
    for (int pad = 0; pad < 32; ++pad) {
        SCOPED_TRACE(pad);
        // Starts with an escaped backslash followed at once by an escaped quote, and ends with an
        // escaped backslash before the real closing quote. Telling these apart takes the parity of
        // the run of backslashes, even where a block boundary splits the run.
        const QByteArray text = QByteArray(pad, 'x') + R"(\\\"],[{\"\\ }\\)";
        const QByteArray json = R"({"type":"doc","content":[{"type":"paper","attrs":{"id":")" + id(0)
            + R"("},"content":[)" + page(1, "first") + "," + page(2, text) + "," + page(3, text + text) + "]}]}";
        const DocumentValidationResult whole = DocumentSchema::validate(json);
        ASSERT_TRUE(whole.isValid()) << whole.error().message().toStdString();
        const QByteArray written = whole.document().encoded();
        const std::optional<DocNode> head = DocumentSchema::readFirstPages(written, 1);
        ASSERT_TRUE(head);
        // The whole with the later pages' objects taken out.
        DocNode expected = whole.document();
        // A reference into the copy, so clearing the content below changes expected and leaves
        // whole as it was.
        std::vector<DocNode> &pages = *(*expected.content)[0].content;
        for (std::size_t i = 1; i < pages.size(); ++i)
            pages[i].content.reset();
        EXPECT_EQ(*head, expected);

        // Brackets that don't pair inside a later page: nothing read on its own.
        const qsizetype later = written.indexOf(id(2));
        // Each pair swaps one bracket for a brace and keeps the length. Counting openings against
        // closings would still balance, so the kinds have to be compared.
        for (const auto &[from, to] : {std::pair("[0,0,10,10]", "[0,0,10,10}"), std::pair("[0,0,10,10]", "{0,0,10,10]")}) {
            // The search starts at the second page's identifier, so the damage falls in a page
            // that is skipped and not in the first, which is parsed in full anyway.
            const qsizetype at = written.indexOf(from, later);
            // Also catches a text that isn't found, as indexOf then gives -1.
            ASSERT_GT(at, later) << from;
            QByteArray broken = written;
            broken.replace(at, qsizetype(std::strlen(from)), to);
            EXPECT_FALSE(DocumentSchema::readFirstPages(broken, 1)) << to;
        }
    }
}

} // namespace
} // namespace tovra
