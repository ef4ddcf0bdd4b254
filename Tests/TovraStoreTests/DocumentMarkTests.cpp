/*
 * Checks keyed marks stored beside note documents, first on their own and then through a real
 * library file. The first tests compare the quick reread with full validation, the marks with Qt's
 * own HMAC, and vouching when a single input changes. The fixture then opens one file repeatedly
 * under the same key, another key or none. A matching mark lets a paper load in stages, while a
 * document without one is read whole after a full check, and refused if that check fails.
 */
#include "StoreTestSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraStore/DocumentMarks.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QMessageAuthenticationCode>

namespace tovra {
namespace {

using test::get;

// Tests that need a mark which must not match use 32 bytes of 'x' instead, so the two keys differ
// in content and not in length.
const QByteArray kKey = QByteArray(32, '\x5c');

// Documents the store keeps, as validation leaves them: marks, anchors, task ids, a table,
// a paper with a stroke.
const QByteArray kText = R"({"type":"doc","content":[
  {"type":"heading","attrs":{"level":2,"anchorId":"plan"},"content":[{"type":"text","text":"Plan"}]},
  {"type":"paragraph","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"bold ","marks":[{"type":"bold"}]},
    {"type":"text","text":"link","marks":[{"type":"link","attrs":{"href":"https://example.org/"}}]},{"type":"hardBreak"},
    {"type":"text","text":"after"}]},
  {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]}]}]},
  {"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","attrs":{"formula":"=1+2"},
    "content":[{"type":"paragraph"}]}]}]},
  {"type":"codeBlock","content":[{"type":"text","text":"a\nb"}]}]})";
// Later tests edit this text with replace(), which quietly does nothing when its pattern is
// absent. The label "One", the text "note" and the stroke id ending in 3 must therefore keep their
// exact spelling and stay unique here.
const QByteArray kPaper = R"({"type":"doc","content":[{"type":"paper","attrs":{"id":"0199a001-0000-7000-8000-000000000001"},
  "content":[{"type":"paperPage","attrs":{"id":"0199a001-0000-7000-8000-000000000002","w":600,"h":800,"label":"One"},
    "content":[{"type":"inkStroke","attrs":{"id":"0199a001-0000-7000-8000-000000000003","brush":"pen","color":"#112233",
      "width":2,"box":[0,0,10,10],"n":3,"ink":["chunk1",0]}},
    {"type":"paperText","attrs":{"id":"0199a001-0000-7000-8000-000000000004","x":1,"y":2,"w":50},
      "content":[{"type":"paragraph","content":[{"type":"text","text":"note"}]}]}]}]}]})";

DocNode validated(const QByteArray &json) { return DocumentSchema::validate(json).value(); }

TEST(DocumentMarks, RereadingStoredBytesGivesTheValidatedTree)
{
    // The same stored bytes go through both readers, so a difference in the trees comes from the
    // reader and not from the encoding.
    for (const QByteArray &json : {kText, kPaper}) {
        const QByteArray stored = validated(json).encoded();
        DocumentValidationResult reread = DocumentSchema::readValidated(stored);
        ASSERT_TRUE(reread.isValid()) << reread.error().message().toStdString();
        EXPECT_EQ(reread.document(), validated(stored));
    }
    // In turn: cut-off JSON, a root that is no object, a root of the wrong type, and an unknown
    // node type. The quick reread must still refuse all four.
    for (const QByteArray &bad : {QByteArray("{\"type\":\"doc\""), QByteArray("[]"),
                                  QByteArray(R"({"type":"paragraph"})"), QByteArray(R"({"type":"doc","content":[{"type":"nope"}]})")})
        EXPECT_FALSE(DocumentSchema::readValidated(bad).isValid()) << bad.constData();
}

// The marks libraries already hold: HMAC-BLAKE2b-256 of the purpose, the version with its
// terminating zero and the bytes, over keys and documents on both sides of the 128-byte block.
TEST(DocumentMarks, MarksAreTheOnesLibrariesHold)
{
    // HMAC pads a key of up to one block and hashes a longer one first, so 128 and 129 take
    // different paths.
    for (const qsizetype keySize : {1, 32, 127, 128, 129, 300}) {
        QByteArray key(keySize, Qt::Uninitialized);
        for (qsizetype i = 0; i < keySize; ++i)
            key[i] = char(i * 7 + 1);
        for (const qsizetype size : {0, 1, 100, 101, 102, 128, 229, 100000}) {
            QByteArray json(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                json[i] = char(i * 13 + 5);
            QMessageAuthenticationCode held(QCryptographicHash::Blake2b_256, key);
            // The length counts the terminating zero: 26 characters plus one here, and two digits
            // plus one for the version below. Dropping either zero would change every mark.
            held.addData("tovranotes document mark 1", 27);
            held.addData("19", 3);
            held.addData(json);
            EXPECT_EQ(DocumentMarks(key).mark(json, 19).toHex(), held.result().toHex())
                << "key " << keySize << " bytes " << size;
        }
    }
}

TEST(DocumentMarks, VouchOnlyForTheSameKeyBytesAndVersion)
{
    const DocumentMarks marks(kKey);
    const QByteArray mark = marks.mark(kText, 19);
    EXPECT_TRUE(marks.vouches(mark, kText, 19));
    // The added space leaves the JSON's meaning alone, yet the mark must fail because it covers
    // bytes, not the parsed tree.
    EXPECT_FALSE(marks.vouches(mark, kText + " ", 19));
    EXPECT_FALSE(marks.vouches(mark, kText, 18));
    EXPECT_FALSE(DocumentMarks(QByteArray(32, 'x')).vouches(mark, kText, 19));
    EXPECT_FALSE(marks.vouches(QByteArray(), kText, 19));
    // Without a key, marking is off: the mark comes out empty and even a genuine mark is not
    // vouched for.
    EXPECT_FALSE(DocumentMarks().enabled());
    EXPECT_TRUE(DocumentMarks().mark(kText, 19).isEmpty());
    EXPECT_FALSE(DocumentMarks().vouches(mark, kText, 19));
}

class MarkedLibrary : public ::testing::Test {
protected:
    // The path is the same on each call within a test, so a second open finds what the first one
    // saved. Tests let the earlier store go before reopening under another key.
    std::unique_ptr<NoteStore> open(const QByteArray &key)
    {
        StoreOpenOptions options;
        options.documentMarkKey = key;
        return NoteStore::open(m_dir.filePath(QStringLiteral("library.sqlite3")), [] { return Instant(1.7e9); },
                               options);
    }
    // Writes straight to the database on the writer's queue, past the code that would mark the
    // document. sync waits for the work, which is why capturing by reference is fine.
    static void execute(NoteStore &store, const char *sql, const SQLValues &values)
    {
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql, values); });
    }
    // A NULL mark comes back as an empty array. The note must have a row in note_documents, since
    // the query's result is dereferenced unchecked.
    static QByteArray storedMark(NoteStore &store, const QString &id)
    {
        return store.writerForTesting().queue().sync([&] {
            return *store.writerForTesting().db().queryOne(
                "SELECT coalesce(document_mark, '') FROM note_documents WHERE note_id = ?", {id},
                [](const Row &r) { return r.text(0).toLatin1(); });
        });
    }

    QTemporaryDir m_dir;
};

TEST_F(MarkedLibrary, MarkedDocumentsReadBackAsSaved)
{
    QByteArray relabelled = kPaper;
    relabelled.replace("\"One\"", "\"Two\"");
    QString textID, paperID;
    {
        auto store = open(kKey);
        textID = get(store->notes().createNote(std::nullopt, QStringLiteral("Text"), validated(kText))).id;
        paperID = get(store->notes().createNote(std::nullopt, QStringLiteral("Paper"), validated(kPaper))).id;
        EXPECT_FALSE(storedMark(*store, textID).isEmpty());
        get(store->notes().saveDocument(paperID, validated(relabelled)));
    }
    // The right key, no key and a wrong key must all give the same documents: a mark that can't be
    // confirmed costs a full check, not the note.
    for (const QByteArray &key : {kKey, QByteArray(), QByteArray(32, 'x')}) {
        auto store = open(key);
        EXPECT_EQ(get(store->notes().note(textID)).second, validated(kText));
        EXPECT_EQ(get(store->notes().note(paperID)).second, validated(relabelled));
    }
    auto unmarked = open(QByteArray());
    const QString id = get(unmarked->notes().createNote(std::nullopt, QStringLiteral("Plain"), validated(kText))).id;
    EXPECT_TRUE(storedMark(*unmarked, id).isEmpty()) << "no key, no mark";
}

TEST_F(MarkedLibrary, AMarkedPaperComesFirstWithItsFirstPagesThenWhole)
{
    // Three pages, each a copy of the one page of kPaper under ids of its own.
    DocNode document = validated(kPaper);
    std::vector<DocNode> &built = *document.content->front().content;
    // Starting at 0x10 gives two hex digits without padding and stays clear of the ids ending 01
    // to 04 in kPaper. Two copies with a page and two objects each use 10 to 15.
    int next = 0x10;
    const auto freshID = [&next] { return JSONValue(QStringLiteral("0199a001-0000-7000-8000-0000000000%1").arg(next++, 2, 16)); };
    for (int copies = 0; copies < 2; ++copies) {
        DocNode copy = built.front();
        (*copy.attrs)[QStringLiteral("id")] = freshID();
        for (DocNode &object : *copy.content)
            (*object.attrs)[QStringLiteral("id")] = freshID();
        built.push_back(std::move(copy));
    }
    // This replaces the tree that built refers into, so built must not be used from here on; pages
    // is taken from the new tree.
    document = validated(document.encoded());
    const std::vector<DocNode> &pages = *document.content->front().content;
    auto store = open(kKey);
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("Paper"), document)).id;

    NoteStorePaper::StagedPaper staged = get(store->paper().loadPaperStaged(id, 1));
    ASSERT_TRUE(staged.rest);
    const std::vector<DocNode> &first = *staged.first.document.content->front().content;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], pages[0]);
    // The pages past the first arrive as outlines: their attributes are there, but content is
    // unset rather than an empty list.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(first[i].attrs, pages[i].attrs);
        EXPECT_FALSE(first[i].content);
    }
    EXPECT_EQ(get(*staged.rest), document);
    // Few enough pages, or bytes no mark vouches for: the whole at once.
    NoteStorePaper::StagedPaper whole = get(store->paper().loadPaperStaged(id, 3));
    // Three pages asked for and three present leaves nothing for a second stage.
    EXPECT_FALSE(whole.rest);
    EXPECT_EQ(whole.first.document, document);
    store.reset();
    auto unmarked = open(QByteArray());
    whole = get(unmarked->paper().loadPaperStaged(id, 1));
    EXPECT_FALSE(whole.rest);
    EXPECT_EQ(whole.first.document, document);
}

TEST_F(MarkedLibrary, ALongDocumentReadsBackWholeAndVouchedFor)
{
    // Text far past a database page: the bytes, and the mark stored after them, span many.
    QByteArray json = kPaper;
    json.replace("\"text\":\"note\"", "\"text\":\"" + QByteArray(300000, 'n') + "\"");
    const DocNode document = validated(json);
    auto store = open(kKey);
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("Paper"), document)).id;
    EXPECT_EQ(get(store->notes().note(id)).second, document);
    // Asking for zero pages makes even this one-page paper long enough to be staged, so a missing
    // rest can only mean that the mark failed.
    NoteStorePaper::StagedPaper staged = get(store->paper().loadPaperStaged(id, 0));
    ASSERT_TRUE(staged.rest) << "only bytes their mark vouches for come in stages";
    EXPECT_EQ(get(*staged.rest), document);
}

TEST_F(MarkedLibrary, BytesTheStoreDidNotCheckAreCheckedInFull)
{
    // A stroke whose id is no UUID: JSON and node types are fine, the paper rules are not.
    QByteArray hostile = kPaper;
    // The colon replaces one digit, so the id keeps its length and only its characters are wrong.
    hostile.replace("0199a001-0000-7000-8000-000000000003", "0199a001-0000-7000-8000-00000000000:");
    ASSERT_FALSE(DocumentSchema::validate(hostile).isValid());
    struct Case {
        const char *what;
        QByteArray mark; // hex text stored beside the hostile bytes
    };
    // The first mark has the right key but other bytes, the second the right bytes but another
    // key. Both are well-formed, so only the comparison can reject them.
    const Case cases[] = {
        {"bytes changed after the store marked them", DocumentMarks(kKey).mark(kPaper, 19).toHex()},
        {"a library file marked under another key", DocumentMarks(QByteArray(32, 'x')).mark(hostile, 19).toHex()},
        {"no mark", QByteArray()},
        {"a mark that isn't one", QByteArray("zz")},
    };
    auto store = open(kKey);
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("Paper"), validated(kPaper))).id;
    for (const Case &row : cases) {
        // nullif stores the empty mark of the "no mark" row as NULL. Each round overwrites the
        // same note, so no case depends on the one before.
        execute(*store, "UPDATE note_documents SET document_json = ?, document_mark = nullif(?, '') WHERE note_id = ?",
                {SQLValue::utf8(hostile), QString::fromLatin1(row.mark), id});
        const auto error = test::refusal<StoreError>([&] { get(store->notes().note(id)); });
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->kind(), StoreError::Kind::invalidDocument) << row.what;
        EXPECT_TRUE(test::refusal<StoreError>([&] { get(store->paper().duplicatePaperNote(id, std::nullopt)); }))
            << row.what;
        // Its first pages are never handed over ahead of a whole that would not read.
        const auto staged = test::refusal<StoreError>([&] { get(store->paper().loadPaperStaged(id, 0)); });
        // The refusal must come from the first get, before any page or rest is handed out.
        ASSERT_TRUE(staged) << row.what;
        EXPECT_EQ(staged->kind(), StoreError::Kind::invalidDocument) << row.what;
    }
}

} // namespace
} // namespace tovra
