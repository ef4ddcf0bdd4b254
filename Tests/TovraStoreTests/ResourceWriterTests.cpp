/*
 * Checks that attachment records, their jobs, their recognised text and the files on disk change
 * together. The Resources fixture opens a real store in a temporary folder, with one note and a
 * clock the test sets, so links and ages can be arranged exactly. Its helpers work on the writer's
 * queue: insert drives ResourceWriter directly, exec plants or alters rows by raw SQL, and column,
 * jobs and orphanedAt read the outcome back. The garbage collection tests go through
 * store->resources() and look at real files too. The last test needs no fixture and compares a
 * plain library with a working copy that has a cipher.
 */
#include "TestBlobCipher.h"

#include "TovraFoundation/ISODate.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceWriter.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <filesystem>

namespace tovra {
namespace {

using namespace test;

// Gives the hash in the text form BlobStore uses. Most tests here insert such a hash without
// storing any bytes, since a record and its jobs need only the hash.
QString resourceSha(const QByteArray &bytes)
{
    return BlobStore::hashText(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// Builds metadata by hand instead of inspecting a file. Pixel sizes are set for images and a page
// count for PDFs, and the byte size is 42 whatever the test's bytes are.
ResourceInspection inspection(ResourceKind kind, const QString &filename, const QString &mimeType,
                              std::optional<QString> role = std::nullopt)
{
    ResourceInspection i;
    i.filename = filename;
    i.mimeType = mimeType;
    i.byteSize = 42;
    i.kind = kind;
    if (kind == ResourceKind::image) {
        i.pixelWidth = 640;
        i.pixelHeight = 480;
    }
    if (kind == ResourceKind::pdf)
        i.pageCount = 3;
    i.role = std::move(role);
    return i;
}

ResourceInspection picture()
{
    return inspection(ResourceKind::image, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"));
}

// Runs fn and returns the kind of the StoreError it throws; an exception of another type passes
// through to the test. If nothing is thrown the test is already marked as failed, so the notFound
// returned then cannot make an expectation of notFound pass unnoticed.
StoreError::Kind errorKind(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const StoreError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no StoreError";
    return StoreError::Kind::notFound;
}

// A failed ASSERT leaves this helper but not the calling test, which goes on without the file. The
// file is closed on return, so a caller can set its modification time afterwards without a late
// write changing it.
void writeResourceFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A library whose clock the test sets, starting at the real time (temporary files age by it).
class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock must have its value before the store opens, because the lambda given to open
        // reads m_now and creating the note may already ask for the time.
        m_now = double(Instant::now().millis()) / 1000.0;
        start = m_now;
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(m_now.load()); });
        noteID = get(store->notes().createNote(std::nullopt, QStringLiteral("Trip"))).id;
    }

    void setNow(double t) { m_now = t; }
    static QString text(double t) { return ISODate::string(Instant(t)); }

    // Errors have to come out of sync unchanged, since errorKind catches what insertResource
    // throws in here.
    ResourceRecord insert(const QString &id, const QString &hash, const ResourceInspection &metadata)
    {
        StoreWriter &writer = store->writerForTesting();
        return writer.queue().sync([&] { return ResourceWriter(writer).insertResource(id, hash, metadata); });
    }
    void exec(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }
    // Reads the first column of each row as text, so a count comes back as a string such as "0".
    std::vector<QString> column(const char *sql, const SQLValues &values = {})
    {
        return store->writerForTesting().queue().sync([&] {
            return store->writerForTesting().db().query(sql, values, [](const Row &r) { return r.text(0); });
        });
    }
    // There are two levels of optional: whether the row exists, and whether its orphaned_at is
    // set. The outer one is dereferenced unchecked, so the record must exist; nullopt then means
    // that the record is not an orphan.
    std::optional<QString> orphanedAt(const QString &id)
    {
        return store->writerForTesting().queue().sync([&] {
            return *store->writerForTesting().db().queryOne("SELECT orphaned_at FROM resources WHERE id = ?", {id},
                                                  [](const Row &r) { return r.optionalText(0); });
        });
    }
    // Jobs belong to the hash, not to a resource id, so records with the same bytes show the same
    // list. Sorting by kind puts extract_text before thumbnail, the order the expected lists use.
    std::vector<QString> jobs(const QString &hash)
    {
        return column("SELECT kind || ':' || state FROM jobs WHERE subject = ? ORDER BY kind", {hash});
    }
    // Links the fixture's note to an id that need not have a record yet, which lets a test put the
    // note first and the attachment second.
    void reference(const QString &resourceID)
    {
        exec("INSERT INTO note_resources (note_id, resource_id) VALUES (?, ?)", {noteID, resourceID});
    }
    // The stored text is 'words' for every source, even "none", so the source column is what
    // separates text that was found from a run that found nothing.
    void recognised(const QString &hash, const char *source = "ocr")
    {
        exec("INSERT INTO resource_text (sha256, source, text, version, extracted_at) VALUES (?, ?, 'words', 1, ?)",
             {hash, source, text(start)});
    }

    // The store is declared after the folder and the clock and is therefore destroyed before them.
    // It needs both while it lives: its database is in m_dir and its clock lambda reads m_now.
    QTemporaryDir m_dir;
    // Atomic, so the clock lambda can read it on another thread while the test calls setNow.
    std::atomic<double> m_now{0};
    double start = 0;
    std::unique_ptr<NoteStore> store;
    QString noteID;
};

TEST_F(Resources, InsertStartsOrphanedAndRepeatsHarmlessly)
{
    const QString a = resourceSha("a");
    const ResourceRecord record = insert(QStringLiteral("r1"), a, picture());
    EXPECT_EQ(record.id, QStringLiteral("r1"));
    EXPECT_EQ(record.sha256, a);
    EXPECT_EQ(record.filename, QStringLiteral("photo.jpg"));
    EXPECT_EQ(record.pixelWidth, 640);
    EXPECT_EQ(record.createdAt, Instant(start));
    EXPECT_EQ(orphanedAt(QStringLiteral("r1")), text(start));
    EXPECT_EQ(jobs(a), (std::vector<QString>{"extract_text:queued", "thumbnail:queued"}));

    // A later clock and finished jobs make a repeated insert visible: a rewritten record would
    // carry a new creation time, and a job queued again would no longer say done.
    setNow(start + 60);
    exec("UPDATE jobs SET state = 'done'");
    EXPECT_EQ(insert(QStringLiteral("r1"), a, picture()), record) << "the first record, unchanged";
    EXPECT_EQ(jobs(a), (std::vector<QString>{"extract_text:done", "thumbnail:done"})) << "jobs queued once";
    // An id stays tied to its bytes; the same id with another hash is refused instead of replacing
    // the record.
    EXPECT_EQ(errorKind([&] { insert(QStringLiteral("r1"), resourceSha("b"), picture()); }),
              StoreError::Kind::resourceConflict);

    // A note saved before its attachment arrived: not an orphan.
    reference(QStringLiteral("r2"));
    insert(QStringLiteral("r2"), resourceSha("b"), picture());
    EXPECT_EQ(orphanedAt(QStringLiteral("r2")), std::nullopt);

    // The same bytes under a second id share the jobs; a failed one is queued again.
    exec("UPDATE jobs SET state = 'failed' WHERE kind = 'thumbnail'");
    // Only the failed thumbnail job goes back to queued. The finished text job of the same hash
    // stays done, so a new id does not repeat work that succeeded.
    insert(QStringLiteral("r3"), a, picture());
    EXPECT_EQ(jobs(a), (std::vector<QString>{"extract_text:done", "thumbnail:queued"}));

    // The id is new, so this is no conflict: the upper-case spelling of the hash is itself
    // refused, and it surfaces as a database error.
    EXPECT_EQ(errorKind([&] { insert(QStringLiteral("r4"), a.toUpper(), picture()); }), StoreError::Kind::sqlite);
}

TEST_F(Resources, JobsFollowKindTypeAndRole)
{
    struct Case {
        const char *name;
        ResourceInspection metadata;
        // Must be listed in order of kind, as jobs() sorts them.
        std::vector<QString> jobs;
    } cases[] = {
        {"picture", picture(), {"extract_text:queued", "thumbnail:queued"}},
        {"pdf", inspection(ResourceKind::pdf, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
         {"extract_text:queued", "thumbnail:queued"}},
        {"text file", inspection(ResourceKind::file, QStringLiteral("notes.txt"), QStringLiteral("text/plain")),
         {"extract_text:queued"}},
        {"opaque file",
         inspection(ResourceKind::file, QStringLiteral("data.bin"), QStringLiteral("application/octet-stream")),
         {}},
        {"signature picture",
         inspection(ResourceKind::image, QStringLiteral("s.png"), QStringLiteral("image/png"), QStringLiteral("signature")),
         {"thumbnail:queued"}},
        {"ink chunk",
         inspection(ResourceKind::file, QStringLiteral("ink.tnk"), QStringLiteral("application/octet-stream"),
                    QStringLiteral("ink")),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case hashes its own name. With a shared hash the jobs queued by one case would show
        // up in the next.
        const QString hash = resourceSha(c.name);
        insert(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')), hash, c.metadata);
        EXPECT_EQ(jobs(hash), c.jobs);
    }
}

TEST_F(Resources, RecognisedTextFollowsTheRecords)
{
    // Counts the search rows holding the word that recognised() stores. count(*) yields a row even
    // when nothing matches, so front() has something to return.
    auto matches = [&] {
        return column("SELECT count(*) FROM note_files_fts WHERE note_files_fts MATCH 'words'").front();
    };
    // Bytes whose text is known reach the search text of a note that named the id first.
    const QString bytes = resourceSha("scan");
    reference(QStringLiteral("late"));
    recognised(bytes);
    EXPECT_EQ(matches(), QStringLiteral("0"));
    // The note knows the id and the text knows the hash; this record is what joins the two. That
    // is why the count goes from 0 to 1 here although neither the link nor the text changed.
    insert(QStringLiteral("late"), bytes, picture());
    EXPECT_EQ(matches(), QStringLiteral("1"));

    // The same bytes arriving as a signature's picture lose their text everywhere.
    insert(QStringLiteral("s1"), bytes,
           inspection(ResourceKind::image, QStringLiteral("s.png"), QStringLiteral("image/png"), QStringLiteral("signature")));
    // Being a signature is decided for the bytes, not for one record: the earlier record "late"
    // has no such role, yet its text, its text job and its search entry are gone too.
    EXPECT_TRUE(column("SELECT text FROM resource_text WHERE sha256 = ?", {bytes}).empty());
    EXPECT_EQ(jobs(bytes), (std::vector<QString>{"thumbnail:queued"}));
    EXPECT_EQ(matches(), QStringLiteral("0"));

    // A picture a note shows as a signature gets a thumbnail and no text job.
    const QString shown = resourceSha("shown");
    reference(QStringLiteral("p1"));
    // The record itself gets no role, so the flag in the document is the only sign of a signature.
    // The document has to be in place before the insert, which is when the jobs are chosen.
    exec("UPDATE note_documents SET document_json = ? WHERE note_id = ?",
         {QStringLiteral(R"({"type":"doc","content":[{"type":"image","attrs":{"resourceId":"p1","signature":true}}]})"),
          noteID});
    insert(QStringLiteral("p1"), shown, picture());
    EXPECT_EQ(jobs(shown), (std::vector<QString>{"thumbnail:queued"}));
}

TEST_F(Resources, TextJobThatFoundNothingGetsAnotherChanceForANewType)
{
    const QString bytes = resourceSha("ambiguous");
    insert(QStringLiteral("f1"), bytes,
           inspection(ResourceKind::file, QStringLiteral("a.txt"), QStringLiteral("text/plain")));
    exec("UPDATE jobs SET state = 'done'");
    // Together with the finished job this is the state after an extraction that ran and found no
    // text.
    recognised(bytes, "none");
    struct Case {
        const char *id;
        ResourceInspection metadata;
        const char *state;
    } cases[] = {
        {"f2", inspection(ResourceKind::file, QStringLiteral("b.txt"), QStringLiteral("text/plain")), "done"},
        {"i1", picture(), "queued"},
        {"i2", picture(), "done"}, // an image record of these bytes exists now
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        insert(QString::fromLatin1(c.id), bytes, c.metadata);
        EXPECT_EQ(column("SELECT state FROM jobs WHERE subject = ? AND kind = 'extract_text'", {bytes}).front(),
                  QString::fromLatin1(c.state));
        // Finishes the job again so that the next row shows its own effect and not a queued state
        // left by this one.
        exec("UPDATE jobs SET state = 'done'");
    }
    // Text that was found is never extracted again.
    exec("UPDATE resource_text SET source = 'ocr'");
    // A PDF is new for these bytes, as the image was above, but the source is now 'ocr', so the
    // job stays done.
    insert(QStringLiteral("p1"), bytes, inspection(ResourceKind::pdf, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")));
    EXPECT_EQ(column("SELECT state FROM jobs WHERE subject = ? AND kind = 'extract_text'", {bytes}).front(),
              QStringLiteral("done"));
}

TEST_F(Resources, OrphanCleanupKeepsReferencedBytes)
{
    const QString shared = resourceSha("shared"), lone = resourceSha("lone"), edge = resourceSha("edge"), signed_ = resourceSha("signed"),
                  purged = resourceSha("purged");
    // Two records share these bytes: "old" has no link and may go, while "twin" is linked to the
    // note and must keep the hash, its text and its jobs alive.
    insert(QStringLiteral("old"), shared, picture());
    reference(QStringLiteral("twin"));
    insert(QStringLiteral("twin"), shared, picture());
    insert(QStringLiteral("gone"), lone, picture());
    recognised(shared);
    recognised(lone);
    insert(QStringLiteral("sig"), signed_, picture());
    exec("INSERT INTO signatures (id, name, resource_id, width, height, created_at, updated_at)"
         " VALUES ('live', 'Me', 'sig', 10, 10, ?1, ?1)",
         {text(start)});
    // Linking, inserting and unlinking leaves a picture that no note uses and that only the
    // deleted signature below still names.
    reference(QStringLiteral("dsPic"));
    insert(QStringLiteral("dsPic"), purged, picture());
    exec("DELETE FROM note_resources WHERE resource_id = 'dsPic'");
    exec("INSERT INTO signatures (id, name, resource_id, width, height, created_at, updated_at, deleted_at)"
         " VALUES ('deleted', 'Old', 'dsPic', 10, 10, ?1, ?1, ?1)",
         {text(start)});
    setNow(start + 1);
    insert(QStringLiteral("edge"), edge, picture());

    // Running one second after the cutoff gives the stamp set on dsPic a value of its own, start +
    // 2, distinct from the insert at start and from the cutoff at start + 1.
    setNow(start + 2);
    const ResourceWriter::OrphanCleanup cleanup = store->writerForTesting().queue().sync(
        [&] { return ResourceWriter(store->writerForTesting()).deleteOrphanedResources(Instant(start + 1)); });
    EXPECT_EQ(cleanup.deleted, 2); // old, gone; edge was orphaned at the cutoff itself
    // The hash of "old" is still listed because "twin" uses it, whereas the hash of "gone" has
    // lost its last record. A caller can tell from this set which files must stay.
    EXPECT_EQ(cleanup.hashesInUse, (QSet<QString>{shared, edge, signed_, purged}));
    EXPECT_EQ(column("SELECT id FROM resources ORDER BY id"),
              (std::vector<QString>{"dsPic", "edge", "sig", "twin"}));
    EXPECT_EQ(column("SELECT sha256 FROM resource_text"), std::vector<QString>{shared});
    EXPECT_TRUE(jobs(lone).empty());
    EXPECT_FALSE(jobs(shared).empty());
    // The deleted signature goes; its picture becomes an orphan now, removed by a later run.
    EXPECT_EQ(column("SELECT id FROM signatures"), std::vector<QString>{"live"});
    EXPECT_EQ(orphanedAt(QStringLiteral("dsPic")), text(start + 2));
}

// The launch's clean-up counts the age by the store's own clock: a library whose clock is a
// year behind the computer's keeps an attachment it has just taken in (its note not yet saved).
TEST_F(Resources, CollectingByAgeCountsByTheStoresClock)
{
    const double monthSeconds = 30 * 86400.0;
    setNow(start - 365 * 86400.0);
    const QString hash = store->blobs().store(ResourceSource::fromData("fresh"), 100).sha256;
    insert(QStringLiteral("fresh"), hash, picture());
    // By the store's clock the cutoff is 395 days before start and the record is 365 days before
    // it, so it stays. Counted from the computer's time the cutoff would be 30 days before start,
    // and the record would be deleted.
    EXPECT_EQ(get(store->resources().collectGarbageOlderThan(monthSeconds)), 0);
    EXPECT_TRUE(QFile::exists(store->blobs().url(hash)));
    // Now the cutoff is one second after the moment the record became an orphan, just enough to
    // collect it.
    setNow(start - 365 * 86400.0 + monthSeconds + 1);
    EXPECT_EQ(get(store->resources().collectGarbageOlderThan(monthSeconds)), 1);
    EXPECT_FALSE(QFile::exists(store->blobs().url(hash)));
}

TEST_F(Resources, CollectGarbageRemovesUnkeptFilesOnly)
{
    const BlobStore &blobs = store->blobs();
    const QString orphan = blobs.store(ResourceSource::fromData("orphan"), 100).sha256;
    const QString used = blobs.store(ResourceSource::fromData("used"), 100).sha256;
    insert(QStringLiteral("orphan"), orphan, picture());
    reference(QStringLiteral("used"));
    insert(QStringLiteral("used"), used, picture());
    for (const QString &hash : {orphan, used})
        writeResourceFile(*store->thumbnails().url(hash), "jpeg");
    const QString tmp = blobs.root() + QStringLiteral("/tmp/");
    writeResourceFile(tmp + QStringLiteral("OLD"), "x");
    writeResourceFile(tmp + QStringLiteral("YOUNG"), "x");
    const auto now = std::filesystem::file_time_type::clock::now();
    // The two files lie on either side of the age limit for temporary files: 48 hours is old
    // enough to remove, one hour is not.
    std::filesystem::last_write_time((tmp + QStringLiteral("OLD")).toStdString(), now - std::chrono::hours(48));
    std::filesystem::last_write_time((tmp + QStringLiteral("YOUNG")).toStdString(), now - std::chrono::hours(1));

    // A failing row deletion touches no file.
    exec("ALTER TABLE signatures RENAME TO signatures_away");
    // With the signatures table renamed, the row clean-up fails. The orphan is old enough to go,
    // being stamped at start with a cutoff of start + 1, so its surviving file shows that rows are
    // deleted before files are touched.
    EXPECT_EQ(errorKind([&] { get(store->resources().collectGarbage(Instant(start + 1))); }), StoreError::Kind::sqlite);
    EXPECT_TRUE(QFile::exists(blobs.url(orphan)));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("OLD")));
    exec("ALTER TABLE signatures_away RENAME TO signatures");

    // The result counts the one deleted record; the thumbnail and the old temporary file removed
    // in the same run do not add to it.
    EXPECT_EQ(get(store->resources().collectGarbage(Instant(start + 1))), 1);
    EXPECT_FALSE(QFile::exists(blobs.url(orphan)));
    EXPECT_FALSE(QFile::exists(*store->thumbnails().url(orphan)));
    EXPECT_TRUE(QFile::exists(blobs.url(used)));
    EXPECT_TRUE(QFile::exists(*store->thumbnails().url(used)));
    EXPECT_FALSE(QFile::exists(tmp + QStringLiteral("OLD")));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("YOUNG")));
}

// Throws away whatever the working copy hands it, for a test that looks only at the blobs.
class NullJournal : public WorkingCopyJournal {
public:
    void append(const WorkingCopyChanges &) override {}
    void replace(const QByteArray &) override {}
};

TEST(StoreBlobs, WorkingCopySealsItsBlobsAndLibraryDoesNot)
{
    QTemporaryDir dir;
    {
        // The folder "plain" does not exist yet, so open has to create it along with the database.
        auto library = NoteStore::open(dir.filePath(QStringLiteral("plain/tovranotes.sqlite3")));
        EXPECT_FALSE(library->isEncrypted());
        EXPECT_TRUE(library->backgroundJobsAvailable());
        EXPECT_EQ(library->blobsRoot(), dir.filePath(QStringLiteral("plain/resources")));
        EXPECT_EQ(library->thumbnailsRoot(), dir.filePath(QStringLiteral("plain/thumbnails")));
        EXPECT_EQ(library->jobSignal().state(), JobSignal::State{});
        EXPECT_EQ(library->inkCache().limit(), 32);
        EXPECT_EQ(library->thumbnailRequeues().count(), 0);
    }

    auto cipher = std::make_shared<TestBlobCipher>();
    const QString folder = dir.filePath(QStringLiteral("vault"));
    auto copy = NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<NullJournal>(), cipher,
                                           folder);
    EXPECT_TRUE(copy->isEncrypted());
    EXPECT_FALSE(copy->backgroundJobsAvailable());
    EXPECT_EQ(copy->blobsRoot(), folder + QStringLiteral("/blobs"));
    EXPECT_EQ(copy->thumbnailsRoot(), folder + QStringLiteral("/thumbnails"));

    const QByteArray secret = "attachment bytes in the clear";
    const BlobStore::Stored stored = copy->blobs().store(ResourceSource::fromData(secret), 1000);
    // Opened as an ordinary file, past BlobStore, to see the bytes as they lie on disk.
    QFile file(copy->blobs().url(stored.sha256));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(secret));
    // The name is checked too, since a file named after the hash of the clear bytes would tell
    // which attachment it holds. Callers still ask by that hash, and url() maps it to the file.
    EXPECT_FALSE(file.fileName().contains(stored.sha256));
    EXPECT_EQ(copy->blobs().data(stored.sha256), secret);
    // Counted after the read above: storing one blob seals once, and reading it back adds no seal.
    EXPECT_EQ(cipher->seals, 1);
}

} // namespace
} // namespace tovra
