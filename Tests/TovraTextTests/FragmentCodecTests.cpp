/*
 * Checks the clipboard fragment format and the read-only snapshots of the editor's text. Blocks
 * are encoded to JSON and decoded again, with version, schema, size and nesting checked on the way
 * in and text cleaned of control characters. A slice goes from styled text to blocks: a character
 * range becomes a fragment that also records whether its last paragraph was closed by a
 * terminator. Snapshots turn text back into blocks without draft tasks, and must stay unchanged
 * while the live storage is edited.
 */
#include "TovraText/EditorSnapshot.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/Projection.h"

#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"

#include "TovraText/TextStorage.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovra {
namespace {

using namespace fixtures;

// Built on first use and then shared by the tests here, which need some style to project blocks
// into text but do not check its looks.
EditorStyle &style()
{
    static EditorStyle s(15, false);
    return s;
}

// Adds only the outer braces; the caller supplies the commas between members.
QByteArray document(const QByteArray &members)
{
    return "{" + members + "}";
}

// These are raw strings, so the escapes reach the JSON parser untouched and it is the parser that
// produces the line feeds and the control character. The same line feed is put in a paragraph and
// in a code block because the two are treated differently.
const QByteArray kContent =
    R"("content":{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\nb\u0001"}]},)"
    R"({"type":"codeBlock","content":[{"type":"text","text":"x\ny"}]}]})";

TEST(FragmentCodec, TypeAndLimits)
{
    EXPECT_EQ(FragmentCodec::typeIdentifier(), QStringLiteral("app.tovranotes.TovraNotes.fragment"));
    // 64 × 1024 × 1024 bytes.
    EXPECT_EQ(FragmentCodec::maxBytes, 67108864);
}

TEST(FragmentCodec, EncodeDecodeRoundTrip)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto data = FragmentCodec::encode(fixture.blocks, true);
        ASSERT_TRUE(data);
        // The members are written in alphabetical order without spaces, so the output can be
        // matched byte for byte at both ends.
        EXPECT_TRUE(data->startsWith(R"({"closedEnd":true,"content":{)"));
        EXPECT_TRUE(data->contains(R"("format":"notes-fragment","schemaVersion":19,"tasks":{},"version":1})"));
        const auto decoded = FragmentCodec::decode(*data);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->closedEnd);
        // The result is held to the canonical form of the fixture and not to the fixture itself,
        // so decoding may tidy blocks that were not canonical. Both sides get the same list naming
        // before they are compared.
        EXPECT_EQ(blocks_testing::dump(blocks_testing::withNamedLists(decoded->blocks)),
                  blocks_testing::dump(blocks_testing::withNamedLists(Blocks::canonicalize(fixture.blocks))));
    }
}

// A fragment is accepted when its version equals 1, also when written as 1.0, and its schema
// version lies between 1 and 19, with older content migrated. Schema 0, 20 or none at all is
// refused, as is content that is absent, invalid or empty. A missing closedEnd, or one that is not
// a boolean, counts as false and does not refuse the fragment. The nesting row puts 192 arrays
// inside the top-level object, 193 levels in all, one more than is allowed.
TEST(FragmentCodec, AcceptsAndRefuses)
{
    const QByteArray head = R"("format":"notes-fragment",)";
    struct Case {
        const char *name;
        QByteArray data;
        bool accepted;
        bool closedEnd;
    } cases[] = {
        {"current", document(head + R"("version":1,"schemaVersion":19,"closedEnd":true,)" + kContent), true, true},
        {"version 1.0", document(head + R"("version":1.0,"schemaVersion":19,)" + kContent), true, false},
        {"older schema migrates", document(head + R"("version":1,"schemaVersion":3,)" + kContent), true, false},
        {"closedEnd as a string", document(head + R"("version":1,"schemaVersion":19,"closedEnd":"true",)" + kContent),
         true, false},
        {"version 2", document(head + R"("version":2,"schemaVersion":19,)" + kContent), false, false},
        {"version 1.5", document(head + R"("version":1.5,"schemaVersion":19,)" + kContent), false, false},
        {"newer schema", document(head + R"("version":1,"schemaVersion":20,)" + kContent), false, false},
        {"schema 0", document(head + R"("version":1,"schemaVersion":0,)" + kContent), false, false},
        {"schema missing", document(head + R"("version":1,)" + kContent), false, false},
        {"other format", document(R"("format":"other","version":1,"schemaVersion":19,)" + kContent), false, false},
        {"no content", document(head + R"("version":1,"schemaVersion":19)"), false, false},
        {"invalid content", document(head + R"("version":1,"schemaVersion":19,"content":{"type":"para"})"), false, false},
        {"empty document", document(head + R"("version":1,"schemaVersion":19,"content":{"type":"doc","content":[]})"),
         false, false},
        {"malformed", QByteArray(R"({"format":"notes-fragment",)"), false, false},
        {"not an object", QByteArray("[1]"), false, false},
        {"too deep", document(head + R"("version":1,"schemaVersion":19,"x":)" + QByteArray(192, '[') + QByteArray(192, ']') + "," + kContent),
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = FragmentCodec::decode(c.data);
        // Compared before the result is used; a wrong verdict ends the whole test here, so later
        // rows are not run.
        ASSERT_EQ(decoded.has_value(), c.accepted);
        if (decoded) {
            EXPECT_EQ(decoded->closedEnd, c.closedEnd);
        }
    }
    // 191 levels inside the top-level object stay within the limit.
    const QByteArray deepOK = document(head + R"("version":1,"schemaVersion":19,"x":)" + QByteArray(191, '[')
                                       + QByteArray(191, ']') + "," + kContent);
    // The unknown member x is ignored, so the refusal of the deeper document in the table can only
    // come from its depth: 191 arrays and the object make 192 levels.
    EXPECT_TRUE(FragmentCodec::decode(deepOK));
}

TEST(FragmentCodec, OversizedDataIsRefusedBeforeParsing)
{
    QByteArray data = document(R"("format":"notes-fragment","version":1,"schemaVersion":19,)" + kContent);
    // Shows that the document is accepted before padding, which leaves its length as the only
    // reason for the refusal below.
    EXPECT_TRUE(FragmentCodec::decode(data));
    // Valid JSON padded with spaces to one byte over the limit.
    data.append(QByteArray(FragmentCodec::maxBytes + 1 - data.size(), ' '));
    EXPECT_FALSE(FragmentCodec::decode(data));
}

TEST(FragmentCodec, SanitisesText)
{
    const auto decoded = FragmentCodec::decode(
        document(R"("format":"notes-fragment","version":1,"schemaVersion":19,)" + kContent));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->blocks.size(), 2u);
    // The line feed ends up as the editor's hard line break, the control character is gone.
    EXPECT_EQ(Projection::attributedString({decoded->blocks[0]}, style()).string(), QStringLiteral("a\u2028b\n"));
    // A code block keeps its line feed as a plain character, since its lines are part of its text.
    EXPECT_EQ(plainText(decoded->blocks[1].inlines), QStringLiteral("x\ny"));

    // A control character alone between two line breaks leaves no empty run, which written
    // out would read back as a fragment with one run fewer.
    const auto between = FragmentCodec::decode(document(
        R"("format":"notes-fragment","version":1,"schemaVersion":19,"content":{"type":"doc","content":[)"
        R"({"type":"paragraph","content":[{"type":"text","text":"a\r\u0008\rb"}]}]})"));
    ASSERT_TRUE(between);
    ASSERT_EQ(between->blocks.size(), 1u);
    // Each carriage return becomes a break of its own. The backspace between them vanishes,
    // leaving four inlines; an empty run in its place would make five.
    EXPECT_EQ(between->blocks[0].inlines,
              (std::vector<Inline>{Inline::run(QStringLiteral("a")), Inline::hardBreak(), Inline::hardBreak(),
                                   Inline::run(QStringLiteral("b"))}));
    const auto written = FragmentCodec::encode(between->blocks, false);
    ASSERT_TRUE(written);
    const auto again = FragmentCodec::decode(*written);
    ASSERT_TRUE(again);
    // The blocks hold no lists, so they can be compared directly without the list naming used
    // above.
    EXPECT_EQ(again->blocks, between->blocks);
}

// The range decides the shape of the fragment. Only a range that takes in the last paragraph's
// terminator sets closedEnd: 0 to 4 does, 0 to 3 does not. List levels outside the copied part are
// dropped, so "ee" from depth 2 arrives at depth 1 under B2, and a copy of depths 2 and 3 arrives
// at depths 1 and 2. An empty range beside a picture gives an empty paragraph and not the picture;
// the picture needs its own character at 5.
TEST(FragmentCodec, Slice)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("pic");
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    const ListLevel b3 = level(ListKind::bullet(), "B3");
    // "abcd\n" 0-4, picture 5-6, "top\n" 7-10, "deep\n" 11-15, "deeper\n" 16-22
    const AttributedText text = Projection::attributedString(
        {para(QStringLiteral("abcd")), atom(BlockKind::image(image)), para(QStringLiteral("top"), at({b1})),
         para(QStringLiteral("deep"), at({b1, b2})), para(QStringLiteral("deeper"), at({b1, b2, b3}))},
        style());
    struct Case {
        const char *name;
        TextRange range;
        std::vector<Block> expected;
        bool closedEnd;
    } cases[] = {
        {"whole paragraph with terminator", {0, 5}, {para(QStringLiteral("abcd"))}, true},
        {"without terminator", {0, 4}, {para(QStringLiteral("abcd"))}, false},
        {"middle", {1, 2}, {para(QStringLiteral("bc"))}, false},
        {"touching a picture", {5, 0}, {para(QString())}, false},
        {"the picture", {5, 1}, {atom(BlockKind::image(image))}, false},
        {"inside a depth-2 item", {12, 2}, {para(QStringLiteral("ee"), at({b2}))}, false},
        {"depths 2 and 3", {11, 12}, {para(QStringLiteral("deep"), at({b2})), para(QStringLiteral("deeper"), at({b2, b3}))},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The range is a start and a length, not a start and an end: 11 and 12 cover characters 11
        // to 22.
        const auto fragment = FragmentCodec::slice(text, c.range);
        EXPECT_EQ(blocks_testing::dump(blocks_testing::withNamedLists(fragment.blocks)),
                  blocks_testing::dump(blocks_testing::withNamedLists(c.expected)));
        EXPECT_EQ(fragment.closedEnd, c.closedEnd);
    }
    // The last paragraph of a text without a final terminator never closes.
    const AttributedText open(QStringLiteral("ab"));
    EXPECT_FALSE(FragmentCodec::slice(open, TextRange(0, 2)).closedEnd);
}

// A copy numbers an ordered list the note takes up again after other blocks as the note does:
// the copy's canonical form makes the resumed part a list of its own, starting where it was.
TEST(FragmentCodec, ASliceKeepsTheNumbersOfAResumedList)
{
    const ListLevel o = level(ListKind::ordered(), "O");
    const ListLevel five = level(ListKind::ordered(), "F", 5);
    const ListLevel b = level(ListKind::bullet(), "B");
    // Projects blocks and joins their list markers into one string. A paragraph without a marker
    // adds a dash, so the positions still line up and a marker on the wrong paragraph shows.
    const auto markers = [](const std::vector<Block> &blocks) {
        const AttributedText text = Projection::attributedString(blocks, style());
        QStringList out;
        for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
            // The marker is read at the first character of the paragraph's content; the pointer is
            // used only while text is alive.
            const AttributeValue *v = text.attribute(AttributeKey::ListMarker, p.content.location);
            out << (v && v->asString() ? *v->asString() : QStringLiteral("-"));
        }
        return out.join(QLatin1Char(' '));
    };
    struct Case {
        const char *name;
        std::vector<Block> note;
        qsizetype from; // the copy runs from this paragraph to the end
    };
    // In the third case one list starting at 5 is broken twice and should count 5, 6, then 7 and
    // 8. If the resumed parts were made new lists without a start of their own, each would begin
    // again.
    const std::vector<Case> cases{
        {"a paragraph between", {para(QStringLiteral("a"), at({o})), para(QStringLiteral("b"), at({o})),
                                 para(QStringLiteral("gap")), para(QStringLiteral("c"), at({o}))}, 0},
        {"from the second item", {para(QStringLiteral("a"), at({o})), para(QStringLiteral("b"), at({o})),
                                  para(QStringLiteral("gap")), para(QStringLiteral("c"), at({o}))}, 1},
        {"a list starting at 5, twice interrupted",
         {para(QStringLiteral("a"), at({five})), para(QStringLiteral("gap")), para(QStringLiteral("b"), at({five})),
          para(QStringLiteral("gap")), para(QStringLiteral("c"), at({five})), para(QStringLiteral("d"), at({five}))}, 0},
        {"an inner list resumed after its parent's next line",
         {para(QStringLiteral("item"), at({b})), para(QStringLiteral("x"), at({b, o})),
          para(QStringLiteral("y"), at({b, o})),
          para(QStringLiteral("z"), continuing({b})), para(QStringLiteral("w"), at({b, o}))}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText text = Projection::attributedString(c.note, style());
        const auto paragraphs = Projection::paragraphs(text.string(), TextRange(0, text.length()));
        // The slice starts at a paragraph's first character, so no paragraph is cut in two and the
        // fragment matches the blocks from that index on.
        const qsizetype start = paragraphs[std::size_t(c.from)].content.location;
        const auto fragment = FragmentCodec::slice(text, TextRange(start, text.length() - start));
        const std::vector<Block> copied(c.note.begin() + c.from, c.note.end());
        // The yardstick is the copied part projected alone, not the whole note: copied from the
        // second item, the list counts from its start again, yet still runs on across the gap.
        EXPECT_EQ(markers(fragment.blocks), markers(copied)) << "as the copied part alone is numbered";
    }
}

TEST(EditorSnapshot, BlocksWithoutDraftTasks)
{
    const Block draft = atom(BlockKind::taskRef({fixedID(1), fixedID(2)}));
    const Block kept = atom(BlockKind::taskRef({fixedID(3), fixedID(4)}));
    // The second member holds the ids of draft tasks. It matches the first id of a task reference,
    // so the reference with id 1 goes and the one with id 3 stays.
    EditorSnapshot snapshot{Projection::attributedString({draft, para(QStringLiteral("two words")), kept}, style()),
                            {fixedID(1)}};
    EXPECT_EQ(debugDump(snapshot.blocks()), debugDump({para(QStringLiteral("two words")), kept}));
    // The task reference that is kept adds nothing to the count.
    EXPECT_EQ(snapshot.wordCount(), 2);

    EditorSnapshot onlyDraft{Projection::attributedString({draft}, style()), {fixedID(1)}};
    // With nothing left, the snapshot gives one default block and not an empty list.
    EXPECT_EQ(debugDump(onlyDraft.blocks()), debugDump({Block{}}));
    EXPECT_EQ(EditorSnapshot{}.wordCount(), 0);
}

TEST(EditorSnapshot, ReadOnAnotherThreadWhileTheStorageChanges)
{
    std::vector<Block> note;
    for (int i = 0; i < 300; ++i)
        note.push_back(para(QStringLiteral("paragraph %1").arg(i)));
    TextStorage storage(Projection::attributedString(note, style()));
    // Taken before the reader starts, so it must hold the 300 paragraphs as they were, whatever is
    // inserted later.
    const EditorSnapshot snapshot{storage.snapshot(), {}};
    std::vector<Block> read;
    // Writes to read on the other thread, so the main thread may not touch that vector until it
    // has joined.
    std::thread reader([&] { read = snapshot.blocks(); });
    const AttributeSet typing = storage.text().attributes(0);
    for (int i = 0; i < 300; ++i)
        storage.replaceCharacters(TextRange(0, 0), QStringLiteral("x"), typing);
    reader.join();
    // An exact match means that none of the 300 inserted letters reached the snapshot.
    EXPECT_EQ(debugDump(read), debugDump(note));
}

} // namespace
} // namespace tovra
