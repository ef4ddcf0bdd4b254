/*
 * Checks how a repository's descriptor and its item files are written, read back and refused, and
 * how item paths map to kinds and ids. Expected bytes are spelled out in full, so a change of key
 * order, escaping or date format fails here. Refusals are compared as text: a helper runs the
 * decoder and turns a thrown error into its description, which lets accepted and refused inputs
 * share one table. The last tests hold a byte-level payload check against full decoding, and path
 * building against path parsing.
 */
#include "TovraSync/RepositoryFormat.h"
#include "TovraTransport/StorageError.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Must stay a well-formed id: the path tests expect it to parse, and the expected JSON below
// embeds it.
const QString noteID = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

// Runs f and reduces the result to a string: the error's description, or "accepted" if nothing was
// thrown. Only the two error types below are caught, so an exception of another type escapes and
// fails the test instead of passing as a refusal.
template <typename F>
QString refusal(F &&f)
{
    try {
        f();
    } catch (const StorageError &e) {
        return e.description();
    } catch (const SyncError &e) {
        return e.description();
    }
    return QStringLiteral("accepted");
}

TEST(RepositoryDescriptorTest, ReadsAndRefuses)
{
    struct Case {
        const char *name;
        const char *json;
        const char *outcome;
    };
    // The second argument of decode, 19, acts as the highest schema accepted: 19 passes, 20 gives
    // "newerVersion" and a missing schema passes. The number 2 is refused as a version, while the
    // text "2" and the fraction 1.5 are let through.
    const Case cases[] = {
        {"current", R"({"format":"tovranotes-sync","version":1,"libraryId":"L","documentSchema":19})", "accepted"},
        {"newer version", R"({"format":"tovranotes-sync","version":2,"libraryId":"L"})", "newerVersion"},
        {"version as text", R"({"format":"tovranotes-sync","version":"2","libraryId":"L"})", "accepted"},
        {"fractional version", R"({"format":"tovranotes-sync","version":1.5,"libraryId":"L"})", "accepted"},
        {"newer schema", R"({"format":"tovranotes-sync","libraryId":"L","documentSchema":20})", "newerVersion"},
        {"no schema", R"({"format":"tovranotes-sync","libraryId":"L"})", "accepted"},
        {"wrong format", R"({"format":"other","libraryId":"L"})", "corrupt(tovra.json)"},
        {"library not text", R"({"format":"tovranotes-sync","libraryId":7})", "corrupt(tovra.json)"},
        {"not JSON", "{", "corrupt(tovra.json)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { RepositoryDescriptor::decode(QByteArray(c.json), 19); }), QString::fromLatin1(c.outcome));
    }
    // 200 nested arrays, balanced and so valid JSON syntax. The input must end in the ordinary
    // corrupt error, not in some other exception or a stack overflow.
    QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    EXPECT_EQ(refusal([&] { RepositoryDescriptor::decode(deep, 19); }), QStringLiteral("corrupt(tovra.json)"));
}

TEST(RepositoryDescriptorTest, GoldenBytesAndRoundTrip)
{
    // The time has a finer fraction than the file keeps: .0421 s is written as .042Z. That is why
    // the values read back are compared by millis() further down, not as whole instants.
    const RepositoryDescriptor written{QStringLiteral("L1"), Instant(1738314307.0421), 19};
    const QByteArray bytes = written.encoded();
    // Stripping every space and newline undoes the pretty-printing. This works only because no
    // value in this descriptor contains either.
    EXPECT_EQ(QString::fromUtf8(bytes).remove(u' ').remove(u'\n'),
              QStringLiteral(R"({"createdAt":"2025-01-31T09:05:07.042Z","documentSchema":19,"format":"tovranotes-sync",)"
                             R"("libraryId":"L1","version":1})"));
    EXPECT_TRUE(bytes.contains('\n')) << "pretty-printed";
    const RepositoryDescriptor read = RepositoryDescriptor::decode(bytes, 19);
    EXPECT_EQ(read.libraryID, written.libraryID);
    EXPECT_EQ(read.documentSchema, 19);
    EXPECT_EQ(read.createdAt.millis(), written.createdAt.millis());

    // A descriptor without a date gets the time of reading, so the expected value can only be
    // bounded from below. One second of slack is allowed under the time taken before the call.
    const Instant before = Instant::now();
    const RepositoryDescriptor undated =
        RepositoryDescriptor::decode(R"({"format":"tovranotes-sync","libraryId":"L"})", 19);
    EXPECT_GE(undated.createdAt, Instant(before.secondsSince1970 - 1)) << "the time of reading";
    EXPECT_EQ(undated.documentSchema, 0);
}

TEST(ItemEnvelopeTest, GoldenItemAndTombstoneBytes)
{
    // "title" goes in before "a", yet the expected bytes have "a" first: keys are written in
    // sorted order, whatever the order of insertion. The title also pins that ö and ß stay
    // unescaped UTF-8 and that the slash gets no backslash.
    JSONValue::Object payload;
    payload.insert_or_assign(QStringLiteral("title"), QStringLiteral("Größe/1"));
    payload.insert_or_assign(QStringLiteral("a"), 2);
    const Instant at(1738314307.042);
    const ItemEnvelope note = ItemEnvelope::make(SyncItem{SyncKind::note, noteID, JSONValue(payload), {}},
                                                 QStringLiteral("D"), QStringLiteral("Desk"), at);
    EXPECT_EQ(note.documentSchema, 19);
    // Taken from the codec, so this test pins that the envelope carries its payload's hash, not
    // the hash value itself.
    const QString hash = SyncCodec::hash(JSONValue(payload));
    EXPECT_EQ(QString::fromUtf8(note.encoded()),
              QStringLiteral(R"({"deleted":false,"device":"D","deviceName":"Desk","documentSchema":19,"format":"tovranotes-item",)"
                             R"("hash":")")
                  + hash
                  + QStringLiteral(R"(","id":")") + noteID
                  + QStringLiteral(R"(","kind":"note","payload":{"a":2,"title":"Größe/1"},"version":1,)"
                                   R"("writtenAt":"2025-01-31T09:05:07.042Z"})"));

    // Without a payload the item is a deletion: the file has neither payload nor documentSchema,
    // and its hash is the literal word "deleted". An empty device name is still written.
    const ItemEnvelope tombstone =
        ItemEnvelope::make(SyncItem{SyncKind::note, noteID, std::nullopt, {}}, QStringLiteral("D"), QString(), at);
    EXPECT_EQ(tombstone.documentSchema, std::nullopt);
    EXPECT_EQ(QString::fromUtf8(tombstone.encoded()),
              QStringLiteral(R"({"deleted":true,"device":"D","deviceName":"","format":"tovranotes-item","hash":"deleted",)"
                             R"("id":")")
                  + noteID + QStringLiteral(R"(","kind":"note","version":1,"writtenAt":"2025-01-31T09:05:07.042Z"})"));
    EXPECT_EQ(ItemEnvelope::decode(note.encoded(), SyncKind::note, noteID), note);
    EXPECT_EQ(ItemEnvelope::decode(tombstone.encoded(), SyncKind::note, noteID).item, tombstone.item);

    const ItemEnvelope task = ItemEnvelope::make(SyncItem{SyncKind::task, noteID, JSONValue(payload), {}},
                                                 QStringLiteral("D"), QString(), at);
    EXPECT_FALSE(task.encoded().contains("documentSchema"));
}

TEST(ItemEnvelopeTest, ReadingRules)
{
    const QString blobUpper = QString(64, u'A');
    const QString blobLower = QString(64, u'a');
    // Puts the given members after a fixed head that ends in a comma, so members must not be empty
    // or the result is no longer JSON.
    auto file = [&](const QString &members) {
        return (QStringLiteral(R"({"format":"tovranotes-item","kind":"note","id":")") + noteID + QStringLiteral("\",")
                + members + u'}')
            .toUtf8();
    };
    const QString payloadHash = SyncCodec::hash(JSONValue(1));
    struct Case {
        const char *name;
        QString members;
        QString outcome; // "accepted", "tombstone" or the refusal
    };
    // A deletion wins over a payload beside it, but a hash, if present, must then be "deleted". A
    // null payload counts as a payload and isn't a tombstone. The hash of payload 1 next to
    // payload 2 is refused, while the same edit without a hash passes.
    const Case cases[] = {
        {"tombstone with payload", R"("deleted":true,"payload":1,"hash":"deleted")", "tombstone"},
        {"tombstone without hash", R"("deleted":true,"payload":1)", "tombstone"},
        {"tombstone with payload hash", R"("deleted":true,"payload":1,"hash":")" + payloadHash + u'"',
         "corrupt(item hash)"},
        {"not deleted, no payload", R"("deleted":false)", "corrupt(item)"},
        {"deleted as text", R"("deleted":"true")", "corrupt(item)"},
        {"null payload", R"("payload":null)", "accepted"},
        {"edited payload", R"("payload":2,"hash":")" + payloadHash + u'"', "corrupt(item hash)"},
        {"edited payload, no hash", R"("payload":2)", "accepted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A decoded tombstone is no error, so the lambda throws one of its own to get that result
        // out through refusal(). The text is mapped back to "tombstone" below.
        QString outcome = refusal([&] {
            const ItemEnvelope e = ItemEnvelope::decode(file(c.members), SyncKind::note, noteID);
            if (e.item.isDeleted())
                throw StorageError::unavailable(QStringLiteral("tombstone"));
        });
        if (outcome == u"unavailable(tombstone)")
            outcome = QStringLiteral("tombstone");
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_EQ(refusal([&] { ItemEnvelope::decode(file(R"("payload":1)"), SyncKind::task, noteID); }),
              QStringLiteral("corrupt(item)"))
        << "the kind of its path";
    // Of the four entries only the two 64-digit ones survive, in order and with their case
    // unchanged; "abc" and the number 7 are dropped without refusing the file.
    const ItemEnvelope blobs = ItemEnvelope::decode(
        file(R"("payload":1,"blobs":[")" + blobUpper + R"(","abc",7,")" + blobLower + R"("])"), SyncKind::note, noteID);
    EXPECT_EQ(blobs.item.blobs, (std::vector<QString>{blobUpper, blobLower})) << "each as written";
    EXPECT_EQ(blobs.documentSchema, 0);
    EXPECT_EQ(blobs.device, QString());
}

TEST(ItemEnvelopeTest, CarriesOnlyTheExactPayload)
{
    // The quotes and braces inside the title would mislead a scan that counted braces without
    // tracking strings and escapes.
    JSONValue::Object object;
    object.insert_or_assign(QStringLiteral("a"), 2);
    object.insert_or_assign(QStringLiteral("title"), QStringLiteral("Größe {\"x\"}"));
    const JSONValue payload(object);
    const QByteArray bytes = payload.encoded(false);
    const QString hash = SyncCodec::hash(payload);
    const QByteArray written =
        ItemEnvelope::make(SyncItem{SyncKind::note, noteID, payload, {}}, QStringLiteral("D"), QStringLiteral("Desk"),
                           Instant(1)).encoded();
    const QByteArray head = R"({"format":"tovranotes-item","hash":")" + hash.toLatin1() + R"(","id":")"
                            + noteID.toLatin1() + R"(","kind":"note",)";
    struct Case {
        const char *name;
        QByteArray file;
        bool carries;
    };
    // True requires the exact payload bytes under a plain, unrepeated top-level "payload" key, in
    // a complete file that isn't deleted. Whitespace around the member is fine, but reordered keys
    // inside the payload or an escaped key name give false, even where the JSON means the same.
    const Case cases[] = {
        {"as written here", written, true},
        {"spaced members, payload last", head + " \"payload\" :\n " + bytes + " \n}\n", true},
        {"another payload", head + R"("payload":{"a":3,"title":"x"}})", false},
        {"the same payload written otherwise", head + R"("payload":{"title":"Größe {\"x\"}", "a":2}})", false},
        {"another hash", QByteArray(written).replace(hash.toLatin1(), QByteArray(64, '0')), false},
        {"deleted", head + R"("deleted":true,"payload":)" + bytes + "}", false},
        {"a repeated key", head + R"("payload":)" + bytes + R"(,"payload":{}})", false},
        {"an escaped key", head + R"("payloa\u0064":)" + bytes + "}", false},
        {"only nested", head + R"("x":{"payload":)" + bytes + "}}", false},
        {"not JSON", head + R"("payload":)" + bytes, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ItemEnvelope::carries(c.file, SyncKind::note, noteID, bytes, hash), c.carries);
        // A true answer must never disagree with decode; a false one needn't mean that the payload
        // differs.
        if (c.carries) { // what decoding finds too
            const ItemEnvelope decoded = ItemEnvelope::decode(c.file, SyncKind::note, noteID);
            EXPECT_EQ(decoded.itemHash(), hash);
            EXPECT_EQ(decoded.item.payload, payload);
        }
    }
    // Index 3 is the "written otherwise" row, so inserting or moving rows above it changes what
    // this checks.
    EXPECT_TRUE(ItemEnvelope::decode(cases[3].file, SyncKind::note, noteID).itemHash() == hash)
        << "false says nothing: decoding still finds the same payload";
    EXPECT_FALSE(ItemEnvelope::carries(written, SyncKind::task, noteID, bytes, hash)) << "the kind of its path";
    EXPECT_FALSE(ItemEnvelope::carries(written, SyncKind::note, ID::make(), bytes, hash)) << "the id of its path";
}

TEST(ItemEnvelopeTest, PathsAndKeys)
{
    EXPECT_EQ(ItemEnvelope::path(SyncKind::localEvent, noteID), QStringLiteral("items/localEvent/") + noteID + ".json");
    const auto key = ItemEnvelope::key(ItemEnvelope::path(SyncKind::localEvent, noteID));
    // Asserted, not just expected, because the next lines dereference the result.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->first, SyncKind::localEvent);
    EXPECT_EQ(key->second, noteID);
    EXPECT_TRUE(ItemEnvelope::key(QStringLiteral("/items//note/") + noteID + ".json")) << "empty parts left out";
    // Starts non-empty to show that pathOfKey replaces the old contents instead of appending to
    // them.
    QString path = QStringLiteral("left over from the last key");
    ASSERT_TRUE(ItemEnvelope::pathOfKey(QStringLiteral("localEvent/") + noteID, path));
    EXPECT_EQ(path, ItemEnvelope::path(SyncKind::localEvent, noteID));
    for (const QString &bad : {QStringLiteral("Note/") + noteID, QStringLiteral("note"), QStringLiteral("/") + noteID})
        EXPECT_FALSE(ItemEnvelope::pathOfKey(bad, path)) << bad.toStdString();
    // Kind and extension are case-sensitive, an extra path component isn't skipped, and the file
    // name must be a real id.
    for (const QString &bad : {QStringLiteral("items/Note/") + noteID + ".json", QStringLiteral("items/note/") + noteID + ".JSON",
                              QStringLiteral("items/note/x/") + noteID + ".json", QStringLiteral("items/notes/") + noteID + ".json",
                              QStringLiteral("items/note/not-an-id.json"), QStringLiteral("blobs/") + QString(64, u'a'),
                              QStringLiteral("tovra.json")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(ItemEnvelope::key(bad));
    }
}

} // namespace
} // namespace tovra
