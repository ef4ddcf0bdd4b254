/*
 * Checks the JSON form of a single note in both directions: what the encoder writes, which input
 * the decoder refuses, and what it replaces with defaults. Inputs are mostly built by wrapping a
 * few raw members around one fixed document; they then go to the decoder, either directly or
 * through a helper that turns a thrown ImportError into a value to compare. Round trips feed
 * encoded bytes back to the decoder and compare whole notes. The tests share only constant data,
 * so they do not depend on their order.
 */
#include "TovraCore/NoteJSON.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

const QByteArray kDocument = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hi"}]}]})";

// An empty result means the data was accepted. Only ImportError is caught, so another exception
// type escapes and fails the test instead of passing for a refusal.
std::optional<NoteJSON::ImportError> refusal(const QByteArray &data)
{
    try {
        NoteJSON::decode(data);
        return std::nullopt;
    } catch (const NoteJSON::ImportError &e) {
        return e;
    }
}

// The argument is raw JSON text without a leading comma. The comma is added here, and left out for
// empty input, because a trailing comma is not valid JSON.
QByteArray file(const QByteArray &members)
{
    return R"({"format":"tovranotes-note","document":)" + kDocument + (members.isEmpty() ? "" : "," + members) + "}";
}

// A refusal is not caught here, so it fails the calling test.
NoteJSON::Note decoded(const QByteArray &members) { return NoteJSON::decode(file(members)); }

TEST(NoteJSON, RoundTrip)
{
    // The repeated, unsorted tags must come back exactly as given, which rules out a set or a sort
    // on either side.
    const NoteJSON::Note original{
        .title = "Trip / plans",
        .document = NoteJSON::decode(file("")).document,
        .createdAt = Instant::fromMillis(1741064767089),
        .updatedAt = Instant::fromMillis(1741064800000),
        .isPinned = true,
        .tags = {"b", "a", "b"},
        .location = NoteLocation::make(52.52, 13.405, 30, Instant(1000), QStringLiteral("Berlin"), "mac"),
    };
    const QByteArray bytes = NoteJSON::encode(original);
    EXPECT_EQ(NoteJSON::decode(bytes), original);
    EXPECT_TRUE(bytes.contains("\"Trip / plans\"")); // slashes unescaped
    EXPECT_TRUE(bytes.contains("\"2025-03-04T05:06:07.089Z\""));
    EXPECT_TRUE(bytes.contains("\n")); // pretty-printed
    const QList<QByteArray> keys{"createdAt", "document", "documentSchemaVersion", "format", "formatVersion",
                                 "isPinned", "location", "tags", "title", "updatedAt"};
    // Starting at -1 makes an absent first key fail too: indexOf returns -1, and -1 is not greater
    // than -1.
    qsizetype last = -1;
    for (const QByteArray &key : keys) {
        // The newline with exactly two spaces picks out top-level members; keys inside location or
        // document are indented further.
        const qsizetype at = bytes.indexOf("\n  \"" + key + "\"");
        ASSERT_GT(at, last) << key.toStdString();
        last = at;
    }
}

TEST(NoteJSON, DatesAtTheEdgeOfTheCalendarSurviveARoundTrip)
{
    // Only instants with a four-digit year can be written back; the others are refused on reading.
    struct Case {
        const char *members;
        // False covers a refused date and an absent one; the second case has no updatedAt at all.
        // Offsets are applied before the year is judged: 9999-12-31T23:00 at -08:00 lands in year
        // 10000 and is dropped, while at +01:00 it is 22:00 UTC and stays. A capturedAt of 59.9999
        // s is dropped as well, since locations round to the nearest millisecond and that reaches
        // the next year.
        bool keepsLocation, keepsCreated, keepsUpdated;
    } cases[] = {
        {R"("location":{"latitude":1,"longitude":2,"accuracy":5,"capturedAt":"9999-12-31T23:59:59.9999Z"},)"
         R"("createdAt":"9999-12-31T23:00:00.000-08:00","updatedAt":"9999-12-31T23:59:59.9994Z")",
         false, false, true},
        {R"("location":{"latitude":1,"longitude":2,"accuracy":5,"capturedAt":"9999-12-31T23:59:59.999Z"},)"
         R"("createdAt":"9999-12-31T23:00:00.000+01:00")",
         true, true, false},
        {R"("createdAt":"0000-01-01T00:30:00.000+01:00","updatedAt":"0000-01-01T00:30:00.000-01:00")", false, false,
         true},
        // Far from 1970 the double holding a whole millisecond falls a hair short of it.
        {R"("updatedAt":"6367-03-04T05:06:07.089Z")", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.members);
        const NoteJSON::Note first = decoded(c.members);
        EXPECT_EQ(first.location.has_value(), c.keepsLocation);
        EXPECT_EQ(first.createdAt.has_value(), c.keepsCreated);
        EXPECT_EQ(first.updatedAt.has_value(), c.keepsUpdated);
        // Holds only if everything kept by the first reading is written in a form the second
        // reading accepts unchanged.
        EXPECT_EQ(NoteJSON::decode(NoteJSON::encode(first)), first);
    }
}

TEST(NoteJSON, WritesSevenMembersWithoutDatesOrLocation)
{
    const NoteJSON::Note bare{.title = "", .document = DocNode::emptyDocument(), .isPinned = false, .tags = {}};
    const JSONValue written = JSONValue::decode(NoteJSON::encode(bare));
    ASSERT_TRUE(written.isObject());
    QStringList keys;
    // Absent dates and location must be left out, not written as null, or their keys would show up
    // here.
    for (const auto &[key, value] : *written.objectValue())
        keys << key;
    EXPECT_EQ(keys, (QStringList{"document", "documentSchemaVersion", "format", "formatVersion", "isPinned", "tags",
                                 "title"}));
    // The refusal cases below use 20 and 2 as the first newer versions, so raising either number
    // affects both tests.
    EXPECT_EQ(*written.find("documentSchemaVersion"), JSONValue(19));
    EXPECT_EQ(*written.find("formatVersion"), JSONValue(1));
    EXPECT_EQ(*written.find("format"), JSONValue("tovranotes-note"));
}

TEST(NoteJSON, FinerFractionsAreCutToMilliseconds)
{
    const NoteJSON::Note fine{.title = "",
                              .document = DocNode::emptyDocument(),
                              .createdAt = Instant(1741064767.0899),
                              .isPinned = false,
                              .tags = {}};
    // 0.0899 s is 89.9 ms and must give 89, not 90: notes cut where a location's capturedAt
    // rounds.
    EXPECT_EQ(NoteJSON::decode(NoteJSON::encode(fine)).createdAt, Instant::fromMillis(1741064767089));
}

TEST(NoteJSON, Refusals)
{
    using E = NoteJSON::ImportError;
    // The brackets balance, so only the depth is unusual; it must end in the ordinary refusal and
    // not in some other error.
    const QByteArray deep = QByteArray(193, '[') + QByteArray(193, ']');
    struct Case {
        const char *name;
        QByteArray data;
        std::optional<E> expected;
    };
    // The cases fix the order of the checks: format name, format version, document schema version,
    // then the document itself. That is why schema version 20 is reported even when there is no
    // document. A version that is not a whole number, such as "2" or 1.5, is ignored instead of
    // refused.
    const Case cases[] = {
        {"top-level array", "[1,2]", E::notANoteFile()},
        {"too deep", deep, E::notANoteFile()},
        {"plain text", "hello", E::notANoteFile()},
        {"empty", "", E::notANoteFile()},
        {"scalar", "\"tovranotes-note\"", E::notANoteFile()},
        {"library format", R"({"format":"tovranotes-library","document":)" + kDocument + "}", E::notANoteFile()},
        {"format in capitals", R"({"format":"TovraNotes-Note","document":)" + kDocument + "}", E::notANoteFile()},
        {"no format", R"({"document":)" + kDocument + "}", E::notANoteFile()},
        {"newer format", file(R"("formatVersion":2)"), E::newerFormat(2)},
        {"format version as text", file(R"("formatVersion":"2")"), std::nullopt},
        {"fractional format version", file(R"("formatVersion":1.5)"), std::nullopt},
        {"newer document without document", R"({"format":"tovranotes-note","documentSchemaVersion":20})",
         E::newerDocument(20)},
        {"missing document", R"({"format":"tovranotes-note","documentSchemaVersion":19})",
         E::invalidDocument("missing document")},
        {"invalid document", R"({"format":"tovranotes-note","document":{"type":"doc"}})",
         E::invalidDocument("Invalid content for node doc")},
        {"document not an object", R"({"format":"tovranotes-note","document":[]})",
         E::invalidDocument(R"(Document root must be an object of type "doc")")},
        {"newer format wins over newer document", file(R"("formatVersion":3,"documentSchemaVersion":25)"),
         E::newerFormat(3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.data), c.expected);
    }
}

TEST(NoteJSON, OlderAndUnversionedDocumentsAreUpgraded)
{
    // The empty entry yields a file with no version member. Zero, negative and text versions must
    // be read like an old document, not refused.
    for (const QByteArray &version : {QByteArray(), QByteArray(R"("documentSchemaVersion":1)"),
                                      QByteArray(R"("documentSchemaVersion":0)"),
                                      QByteArray(R"("documentSchemaVersion":-4)"),
                                      QByteArray(R"("documentSchemaVersion":"19")"),
                                      QByteArray(R"("documentSchemaVersion":12)")}) {
        SCOPED_TRACE(version.toStdString());
        const NoteJSON::Note note = decoded(version);
        EXPECT_EQ(note.document.content->size(), 1u);
    }
}

TEST(NoteJSON, DamagedOptionalMembersFallBack)
{
    // Damage in an optional member costs that member only, never the note. Values are not coerced,
    // so isPinned 1 is false, and tags lose their non-string entries but keep order and
    // duplicates.
    const NoteJSON::Note note = decoded(
        R"("title":5,"isPinned":1,"tags":[1,"a",null,"b","a"],"createdAt":"2025-03-04T05:06:07Z",)"
        R"("updatedAt":"2025-03-04T05:06:07.089Z","location":{"latitude":"x"},"extra":true)");
    EXPECT_EQ(note.title, QString());
    EXPECT_FALSE(note.isPinned);
    EXPECT_EQ(note.tags, (std::vector<QString>{"a", "b", "a"}));
    // A note date needs fractional seconds; the same text without them is accepted as a location's
    // capturedAt.
    EXPECT_EQ(note.createdAt, std::nullopt);
    EXPECT_EQ(note.updatedAt, Instant::fromMillis(1741064767089));
    EXPECT_EQ(note.location, std::nullopt);

    EXPECT_TRUE(decoded(R"("isPinned":true)").isPinned);
    EXPECT_TRUE(decoded(R"("tags":"a")").tags.empty());
    EXPECT_EQ(decoded(R"("createdAt":"2025-03-04T06:06:07.5+01:00")").createdAt, Instant::fromMillis(1741064767500));
    // 30 February is refused, not rolled over into March.
    EXPECT_EQ(decoded(R"("createdAt":"2025-02-30T05:06:07.089Z")").createdAt, std::nullopt);
}

} // namespace
} // namespace tovra
