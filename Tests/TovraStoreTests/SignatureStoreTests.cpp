/*
 * Exercises the signature library of a note store: adding, naming, ordering, deleting, purging,
 * placing and archive import. A signature is a row that points to a resource, and the resource's
 * bytes lie in a blob found by their SHA-256, so many checks look at both the signature and its
 * resource row. Most tests go through store->signatures() and drop to plain SQL where they need a
 * state or a column the calls don't give. The signed PDF tests also compare a sealed library with
 * a plain one.
 */
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/WorkingCopy.h"

#include "StoreTestSupport.h"
#include "TestBlobCipher.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

namespace tovra {
namespace {

using namespace test;

// The signature and header chunk of a PNG of that size; nothing past it is read.
QByteArray png(quint32 width, quint32 height, char salt = 0)
{
    // QByteArrayLiteral takes its length from the literal, so the embedded zero bytes stay. These
    // 16 bytes are the signature, the chunk length 13 and the chunk type.
    QByteArray bytes = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
    uchar size[8];
    qToBigEndian(width, size);
    // PNG stores both sizes big-endian, width first. These 8 bytes and the 5 appended next make up
    // the 13 the chunk length announces.
    qToBigEndian(height, size + 4);
    bytes.append(reinterpret_cast<const char *>(size), 8);
    bytes.append(QByteArrayLiteral("\x08\x06\0\0\0"));
    // Pictures of equal size with different salts differ in bytes, and so in hash, which keeps
    // them from sharing stored content.
    bytes.append(salt);
    return bytes;
}

// The kind of the SignatureError that `f` threw, if any.
template <typename F>
std::optional<SignatureError::Kind> refusedAs(F &&f)
{
    const std::optional<SignatureError> error = refusal<SignatureError>(std::forward<F>(f));
    // An empty result means no SignatureError came, so a case expected to succeed can be compared
    // with nullopt.
    return error ? std::make_optional(error->kind()) : std::nullopt;
}

class SignatureStore : public LibraryFixture {
protected:
    // Each call makes a new id, so adding the same picture or name twice still gives two
    // signatures.
    Signature add(const char *name, char salt = 0)
    {
        return get(store->signatures().addSignature(png(40, 20, salt), QString::fromUtf8(name), ID::make()));
    }

    void setColumn(const Signature &s, const char *assignment, const SQLValue &value)
    {
        onDB([&](Connection &db) {
            // The assignment must hold exactly one placeholder: value binds to it and the id to
            // the one after WHERE.
            db.execute(std::string("UPDATE signatures SET ") + assignment + " WHERE id = ?", {value, s.id}, false);
        });
    }

    // The column text goes into the SQL as it is, so an expression works too. A missing row and a
    // NULL column both come back empty; check a column known to be set when the row's existence
    // matters.
    std::optional<QString> resourceColumn(const char *column, const QString &id)
    {
        return onDB([&](Connection &db) {
            return db.queryOne(std::string("SELECT ") + column + " FROM resources WHERE id = ?", {id},
                               [](const Row &r) { return r.optionalText(0); })
                .value_or(std::nullopt);
        });
    }
};

TEST_F(SignatureStore, AddingTakesOnlyPNGPicturesWithinTheLimits)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString id;
        std::optional<SignatureError::Kind> want;
    };
    // The sizes are judged from the header alone. 250000001 by 1 is one pixel past 250 million;
    // 20000 by 10000 is 200 million, fewer, and refused as well. The cut header ends after 20
    // bytes, which is the 16 fixed ones and the width, so the height is missing.
    const Case cases[] = {
        {"PNG", png(300, 100), ID::make(), std::nullopt},
        {"JPEG", QByteArrayLiteral("\xff\xd8\xff\xe0\0\x10JFIF\0"), ID::make(), SignatureError::Kind::notPNG},
        {"PDF", QByteArrayLiteral("%PDF-1.7\n"), ID::make(), SignatureError::Kind::notPNG},
        {"250,000,001 pixels", png(250000001, 1), ID::make(), SignatureError::Kind::notPNG},
        {"too large to decode", png(20000, 10000), ID::make(), SignatureError::Kind::notPNG},
        {"cut header", png(300, 100).left(20), ID::make(), SignatureError::Kind::notPNG},
        {"invalid id", png(300, 100), QStringLiteral("sig-1"), SignatureError::Kind::invalidID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the call throws, and is declared outside the lambda so the accepted
        // case can be examined below.
        std::optional<Signature> added;
        EXPECT_EQ(refusedAs([&] { added = get(store->signatures().addSignature(c.bytes, QStringLiteral("Me"), c.id)); }), c.want);
        if (!c.want) {
            ASSERT_TRUE(added);
            EXPECT_EQ(added->width, 300);
            EXPECT_EQ(added->height, 100);
            EXPECT_EQ(resourceColumn("role", added->resourceID), QStringLiteral("signature"));
            // The new signature refers to its resource, so the resource must not be marked as
            // orphaned.
            EXPECT_FALSE(resourceColumn("orphaned_at", added->resourceID));
            EXPECT_EQ(resourceColumn("filename || ' ' || type_identifier", added->resourceID),
                      QStringLiteral("Signature.png public.png"));
        }
    }
    // Six of the seven cases are refused and must leave no row behind.
    EXPECT_EQ(get(store->signatures().signatures(true)).size(), 1u);
}

TEST_F(SignatureStore, NamesPositionsAndRepeatedAdds)
{
    const Signature blank = add(" \n ");
    const Signature ann = add(" Ann\n", 1);
    // A name with nothing but white space falls back to the default when adding; renaming to one
    // is refused further down.
    EXPECT_EQ(blank.name, Signature::defaultName);
    EXPECT_EQ(ann.name, QStringLiteral("Ann"));
    EXPECT_EQ(blank.position, 0);
    EXPECT_EQ(ann.position, 1);

    // The same id again imports nothing and returns the stored row, deleted or not.
    get(store->signatures().deleteSignature(ann.id));
    const auto resources = [&] {
        return onDB([](Connection &db) {
            return *db.queryOne("SELECT count(*) FROM resources", {}, [](const Row &r) { return r.integer(0); });
        });
    };
    const auto before = resources();
    // The picture and name differ from the stored ones, so a new import would show in the resource
    // count and an overwrite in the name.
    const Signature again = get(store->signatures().addSignature(png(1, 1), QStringLiteral("Other"), ann.id));
    EXPECT_EQ(again.name, QStringLiteral("Ann"));
    EXPECT_TRUE(again.isDeleted());
    EXPECT_EQ(resources(), before);

    // Live positions 0 and 5 and a deleted one at 9: the next is 6.
    setColumn(ann, "position = ?", 9);
    // Added at position 1, after the live 0, then moved to 5 to leave a gap. The next add takes
    // the highest live position plus one, 5 + 1 = 6; counting live rows would give 2, and
    // including the deleted one 10.
    const Signature five = add("Five", 2);
    setColumn(five, "position = ?", 5);
    EXPECT_EQ(add("Next", 3).position, 6);

    EXPECT_EQ(refusedAs([&] { get(store->signatures().renameSignature(blank.id, QStringLiteral(" \n"))); }),
              SignatureError::Kind::invalidName);
    // This signature is still deleted, so renaming works on deleted rows too, and trims the name
    // as adding does.
    EXPECT_EQ(get(store->signatures().renameSignature(ann.id, QStringLiteral(" Bo "))).name, QStringLiteral("Bo"));
    EXPECT_EQ(refusedAs([&] { get(store->signatures().renameSignature(ID::make(), QStringLiteral("X"))); }), SignatureError::Kind::notFound);
}

TEST_F(SignatureStore, ReorderingWritesOnlyMovedRows)
{
    // They start at positions 0, 1 and 2.
    const Signature a = add("A", 1), b = add("B", 2), c = add("C", 3);
    // The unknown id is skipped and the second mention of b ignored, which leaves b, a. Signatures
    // not named follow in their old order, so c keeps position 2 and its row is not written.
    const auto list = get(store->signatures().reorderSignatures({b.id, ID::make(), b.id, a.id}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::vector<QString>({list[0].id, list[1].id, list[2].id}), std::vector<QString>({b.id, a.id, c.id}));
    EXPECT_EQ(std::vector<std::int64_t>({list[0].position, list[1].position, list[2].position}),
              std::vector<std::int64_t>({0, 1, 2}));
    // Strictly greater: a moved row needs a later time than the one it got on adding, even if both
    // happen almost at once.
    EXPECT_GT(list[0].updatedAt, b.updatedAt);
    EXPECT_GT(list[1].updatedAt, a.updatedAt);
    EXPECT_EQ(list[2].updatedAt, c.updatedAt);
}

TEST_F(SignatureStore, DeletingRestoringAndPurging)
{
    const Signature a = add("A", 1), b = add("B", 2);
    const Signature deleted = get(store->signatures().deleteSignature(a.id));
    EXPECT_TRUE(deleted.isDeleted());
    // Deleting again succeeds but writes nothing, so the first deletion's time stands.
    EXPECT_EQ(get(store->signatures().deleteSignature(a.id)).updatedAt, deleted.updatedAt);
    // With false the deleted signature is left out of the list.
    EXPECT_EQ(get(store->signatures().signatures(false)).size(), 1u);
    const Signature restored = get(store->signatures().restoreSignature(a.id));
    EXPECT_FALSE(restored.isDeleted());
    EXPECT_EQ(restored.position, a.position);
    EXPECT_EQ(refusedAs([&] { get(store->signatures().deleteSignature(ID::make())); }), SignatureError::Kind::notFound);

    // Deleted at the cut-off stays; deleted before it goes, its picture orphaned unless shared.
    get(store->signatures().deleteSignature(a.id));
    get(store->signatures().deleteSignature(b.id));
    // Sets the deletion times by hand so that a lies a day before the cut-off and b exactly on it.
    onDB([&](Connection &db) {
        db.execute("UPDATE signatures SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = ?", {a.id});
        db.execute("UPDATE signatures SET deleted_at = '2026-01-02T00:00:00.000Z' WHERE id = ?", {b.id});
    });
    onWriter([&](StoreWriter &w) {
        SignatureWriter(w).purgeDeletedSignatures(*ISODate::parse(QStringLiteral("2026-01-02T00:00:00.000Z")));
    });
    EXPECT_FALSE(get(store->signatures().signature(a.id)));
    EXPECT_TRUE(get(store->signatures().signature(b.id)));
    // The orphan mark can be read only if the resource row is still there: purging removes the
    // signature and leaves its picture marked.
    EXPECT_TRUE(resourceColumn("orphaned_at", a.resourceID));
    EXPECT_FALSE(resourceColumn("orphaned_at", b.resourceID));
    EXPECT_EQ(refusedAs([&] { get(store->signatures().restoreSignature(a.id)); }), SignatureError::Kind::notFound);
}

TEST_F(SignatureStore, PicturesAndSignedCopies)
{
    const QByteArray bytes = png(40, 20, 7);
    const Signature s = get(store->signatures().addSignature(bytes, QStringLiteral("Ann"), ID::make()));
    get(store->signatures().deleteSignature(s.id));
    // The signature was deleted just above, yet its picture must still be readable.
    EXPECT_EQ(get(store->signatures().signaturePNG(s.id)), bytes);

    // Placing makes a separate resource, named after the signature and without the signature role,
    // so the picture in a note does not hang on the library's own resource.
    const auto placed = get(store->signatures().signatureImage(s.id, 180));
    EXPECT_NE(placed.resource.id, s.resourceID);
    EXPECT_EQ(placed.resource.filename, QStringLiteral("Ann.png"));
    EXPECT_FALSE(placed.resource.role);
    EXPECT_EQ(placed.block, signatureImage(placed.resource.id, 180));

    ResourceInspection contract;
    // The upper-case extension is deliberate input: Contract.PDF must become Contract
    // (signed).pdf, with the suffix before the extension and the extension in lower case.
    contract.filename = QStringLiteral("Contract.PDF");
    contract.kind = ResourceKind::pdf;
    const QString original =
        get(store->resources().importResource(ID::make(), ResourceSource::fromData("%PDF-1.4 a"), contract, 1000)).id;
    // A real page: the store measures what it stores, and bytes that don't open are a file.
    const QByteArray signedPDF = QByteArrayLiteral(
        "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>>"
        " endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n");
    const auto copy = get(store->signatures().importSignedPDF(signedPDF, original));
    EXPECT_EQ(copy.resource.filename, QStringLiteral("Contract (signed).pdf"));
    EXPECT_EQ(copy.resource.kind, ResourceKind::pdf);
    EXPECT_EQ(copy.block.kind, BlockKind::attachment(AttachmentAttributes{copy.resource.id, copy.resource.filename}));
    // The original must exist, since the signed copy takes its name from it.
    EXPECT_EQ(refusedAs([&] { get(store->signatures().importSignedPDF("%PDF-1.4", ID::make())); }), SignatureError::Kind::notFound);

    // Importing the same bytes again is a way to learn their SHA-256, as a Signature carries only
    // a resource id. Removing that blob leaves the rows in place but no picture to read, so this
    // step has to come last.
    QFile::remove(store->blobs().url(get(store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), contract,
                                                                           1000)).sha256));
    EXPECT_EQ(refusedAs([&] { get(store->signatures().signaturePNG(s.id)); }), SignatureError::Kind::notFound);
}

// Discards what the working copy would save; nothing here is reopened from the journal.
class QuietJournal : public WorkingCopyJournal {
public:
    void append(const WorkingCopyChanges &) override {}
    void replace(const QByteArray &) override {}
};

// A PDF of two real pages.
QByteArray twoPagePDF()
{
    return QByteArrayLiteral(
        "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>"
        " endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>> endobj\n4 0 obj <</Type /Page /Parent 2 0 R"
        " /MediaBox [0 0 10 10]>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n");
}

// A signed copy, and any PDF given without its pages counted, is stored with its page count in
// a sealed library as in a plain one, although the sealed blob is never read back to count them.
TEST(SignedCopies, KeepTheirPageCountInASealedLibrary)
{
    // Declared outside the loop so that the directory outlives both stores, which keep their files
    // in it.
    QTemporaryDir dir;
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        std::unique_ptr<NoteStore> store =
            sealed ? NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<QuietJournal>(),
                                                std::make_shared<TestBlobCipher>(), dir.filePath(QStringLiteral("vault")))
                   : NoteStore::open(dir.filePath(QStringLiteral("plain/tovranotes.sqlite3")));
        // Without this check both rounds could run on plain libraries and the sealed case would go
        // untested.
        ASSERT_EQ(store->isEncrypted(), sealed);
        ResourceInspection contract = ResourceInspector::inspect(twoPagePDF(), QStringLiteral("Contract.pdf"), std::nullopt, false);
        ASSERT_EQ(contract.kind, ResourceKind::pdf);
        ASSERT_FALSE(contract.pageCount) << "given uncounted, as the note's intake gives it";
        const ResourceRecord original =
            get(store->resources().importResource(ID::make(), ResourceSource::fromData(twoPagePDF()), contract, 100000));
        EXPECT_EQ(original.kind, ResourceKind::pdf);
        // The inspection brought no count, so the 2 must come from the store counting the pages
        // itself during the import.
        EXPECT_EQ(original.pageCount, 2);

        const auto copy = get(store->signatures().importSignedPDF(twoPagePDF(), original.id));
        EXPECT_EQ(copy.resource.kind, ResourceKind::pdf);
        EXPECT_EQ(copy.resource.pageCount, 2);
        // Reads the record again, because the one returned by the import could carry a count that
        // never reached the database.
        const std::optional<ResourceRecord> stored = get(store->resources().resource(copy.resource.id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pageCount, 2);

        // Bytes that only begin like a PDF are a file there too.
        const ResourceRecord broken = get(store->resources().importResource(
            ID::make(), ResourceSource::fromData("%PDF-1.4 nothing"),
            ResourceInspector::inspect("%PDF-1.4 nothing", QStringLiteral("Broken.pdf"), std::nullopt, false), 1000));
        // The check on content wins over the .pdf name and the opening bytes, and a plain file has
        // no page count.
        EXPECT_EQ(broken.kind, ResourceKind::file);
        EXPECT_FALSE(broken.pageCount);
    }
}

TEST_F(SignatureStore, ArchiveImportCountsEachEntryOnce)
{
    // An empty list is valid input and leaves all counts at zero.
    EXPECT_EQ(get(store->signatures().importSignatures({})), SignatureImport{});
    const Signature stored = add("Kept", 1);
    get(store->signatures().deleteSignature(stored.id));
    ResourceInspection picture;
    picture.filename = QStringLiteral("p.png");
    const QString resource =
        get(store->resources().importResource(ID::make(), ResourceSource::fromData(png(2, 2, 9)), picture, 1000)).id;

    // Built to need repair: a blank name, a width of 0, a height of -3 and a fourth decimal in the
    // creation time.
    Signature fresh{ID::make(), QStringLiteral("   "), resource, 0, -3, 4,
                    *ISODate::parse(QStringLiteral("2025-01-01T00:00:00.1234Z")),
                    *ISODate::parse(QStringLiteral("2025-01-02T00:00:00Z")),
                    *ISODate::parse(QStringLiteral("2025-01-03T00:00:00Z"))};
    // Same id as the deleted row but with a new name and no deletion time, to show which side
    // wins.
    Signature existing = stored;
    existing.name = QStringLiteral("Renamed");
    existing.deletedAt.reset();
    Signature unreadable = fresh;
    unreadable.id = ID::make();
    // No resource has this new id, so the entry has no picture to point to.
    unreadable.resourceID = ID::make();

    // Four entries, each counted once: fresh is added (1), existing and the second fresh are
    // already there (2), and unreadable is left out (1). The repeat counts as present only because
    // the first fresh was stored earlier in the same call.
    const SignatureImport counts = get(store->signatures().importSignatures({fresh, existing, unreadable, fresh}));
    EXPECT_EQ(counts, (SignatureImport{1, 2, 1}));
    const auto imported = get(store->signatures().signature(fresh.id));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->name, Signature::defaultName);
    // Sizes below 1 are raised to 1; they are not measured from the picture, which is 2 by 2.
    EXPECT_EQ(std::make_pair(imported->width, imported->height), std::make_pair(std::int64_t(1), std::int64_t(1)));
    EXPECT_EQ(imported->position, 4);
    // Times are kept to the millisecond, so .1234 ends up as .123.
    EXPECT_EQ(imported->createdAt, *ISODate::parse(QStringLiteral("2025-01-01T00:00:00.123Z")));
    EXPECT_EQ(imported->deletedAt, fresh.deletedAt);
    // The picture came in as an ordinary resource; importing the signature gives it the role.
    EXPECT_EQ(resourceColumn("role", resource), QStringLiteral("signature"));
    const auto kept = get(store->signatures().signature(stored.id));
    // The stored row wins: the archive neither renames it nor brings it back from deletion.
    EXPECT_EQ(kept->name, QStringLiteral("Kept"));
    EXPECT_TRUE(kept->isDeleted());
}

} // namespace
} // namespace tovra
