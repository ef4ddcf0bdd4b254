/*
 * Drives the job queue through StoreWriter and JobWriter against a real database, and checks the
 * rows of the jobs table after each step. Inserting a resource queues the jobs its kind needs,
 * keyed by the hash of its bytes; claimJob marks one as running and counts an attempt, and the job
 * then finishes, fails or is given back. No runner takes part: the tests claim by hand and use
 * plain SQL to force states and due dates that would otherwise need time or a crash. Since jobs
 * belong to bytes and not to records, several records can share one job, and a job can outlive its
 * records.
 */
#include "../StoreTestSupport.h"

#include "TovraStore/JobWriter.h"
#include "TovraStore/ResourceWriter.h"
#include "TovraStore/Rows.h"

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>

namespace tovra {
namespace {

using namespace test;

// Turns a short label into a hash in the text form the store uses, so each test can name its blobs
// without writing any.
QString sha(const QByteArray &bytes)
{
    return BlobStore::hashText(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// Sets only the name, MIME type and kind; everything else keeps its default, including the type
// identifier.
ResourceInspection of(ResourceKind kind, const QString &name, const QString &mime)
{
    ResourceInspection i;
    i.filename = name;
    i.mimeType = mime;
    i.kind = kind;
    return i;
}

// A picture queues two jobs, thumbnail and extract_text.
const ResourceInspection kPicture = of(ResourceKind::image, QStringLiteral("a.png"), QStringLiteral("image/png"));
// A text file queues extract_text alone.
const ResourceInspection kText = of(ResourceKind::file, QStringLiteral("a.txt"), QStringLiteral("text/plain"));
// A binary file has nothing to extract or draw and queues no job, so it can add a record to a hash
// without adding work.
const ResourceInspection kBinary = of(ResourceKind::file, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"));

class JobQueue : public LibraryFixture {
protected:
    // Writes the record and its jobs only. The bytes themselves are never passed, so no blob
    // stands behind the hash and these jobs can't really be performed.
    void insert(const QString &id, const QString &hash, const ResourceInspection &metadata)
    {
        onWriter([&](StoreWriter &w) { return ResourceWriter(w).insertResource(id, hash, metadata); });
    }
    // Claims the next due job, or returns nothing when none is due or `unless` answers true. A
    // claimed job stays running until the test finishes, fails or requeues it.
    std::optional<ClaimedJob> claim(std::function<bool()> unless = [] { return false; })
    {
        return onWriter([&](StoreWriter &w) { return JobWriter(w).claimJob(unless); });
    }
    QString row(const char *sql, const SQLValues &values = {})
    {
        return onDB([&](Connection &db) {
            return db.queryOne(sql, values, [](const Row &r) { return r.text(0); }).value_or(QStringLiteral("<none>"));
        });
    }
    // Changes rows behind the writer's back, to set up states such as an elapsed delay or a job
    // left running by a crash.
    void exec(const char *sql, const SQLValues &values = {})
    {
        onDB([&](Connection &db) { return db.execute(sql, values); });
    }
    // "kind:state:attempts" of a blob's jobs.
    QString jobs(const QString &hash)
    {
        return onDB([&](Connection &db) {
            QStringList out;
            // Sorting by kind puts extract_text before thumbnail, whatever order the jobs were
            // queued or claimed in; the expected strings rely on that.
            db.query("SELECT kind || ':' || state || ':' || attempts FROM jobs WHERE subject = ? ORDER BY kind", {hash},
                     [&](const Row &r) { out << r.text(0); return 0; });
            return out.join(QLatin1Char(' '));
        });
    }
};

// Both jobs of the newest blob come before any job of an older one, and within a blob the
// thumbnail comes first.
TEST_F(JobQueue, ClaimsNewestFirstThumbnailBeforeTextAndDropsStaleSubjects)
{
    const QString older = sha("older"), newer = sha("newer"), gone = sha("gone");
    insert(QStringLiteral("r1"), older, kPicture);
    insert(QStringLiteral("r2"), newer, kPicture);
    insert(QStringLiteral("r3"), gone, kText);
    exec("DELETE FROM resources WHERE id = 'r3'"); // its jobs remain, without a record

    // The loop ends because a claimed job is running and can't be claimed again, so each call
    // moves on to the next one. The stale text job never appears in the order although it belongs
    // to the newest blob.
    std::vector<QString> order;
    while (auto job = claim())
        order.push_back(job->sha256.left(4) + QLatin1Char(':') + rawValue(job->kind));
    EXPECT_EQ(order, (std::vector<QString>{newer.left(4) + ":thumbnail", newer.left(4) + ":extract_text",
                                           older.left(4) + ":thumbnail", older.left(4) + ":extract_text"}));
    EXPECT_EQ(jobs(gone), QString()) << "jobs of bytes no record keeps are deleted on the way";
    EXPECT_EQ(jobs(newer), QStringLiteral("extract_text:running:1 thumbnail:running:1"));
}

// Two records of different kinds share one hash here. The job is found by the hash, and the kind
// it is performed as depends on which record is chosen.
TEST_F(JobQueue, ClaimHonoursDueDatesStopsAndTheBestRow)
{
    const QString hash = sha("mixed");
    insert(QStringLiteral("f1"), hash, kBinary); // a file without text comes first
    insert(QStringLiteral("p1"), hash, kPicture);
    // The due time lies an hour after 1.7e9, so the refusal below holds only while the store's
    // clock stands before that moment.
    exec("UPDATE jobs SET not_before = ? WHERE subject = ?", {Rows::timestamp(Instant(1.7e9 + 3600)), hash});
    EXPECT_FALSE(claim()) << "not due yet";
    exec("UPDATE jobs SET not_before = '1970-01-01T00:00:00.000Z' WHERE subject = ?", {hash});
    EXPECT_FALSE(claim([] { return true; })) << "a stopped runner claims nothing";

    const auto thumb = claim();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->kind, JobKind::thumbnail);
    EXPECT_EQ(thumb->resourceKind, ResourceKind::file) << "a thumbnail job takes the first record";
    const auto text = claim();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->resourceKind, ResourceKind::image) << "a text job prefers a picture or PDF record";
    // The helper that built the picture's metadata sets no type identifier, so this one is worked
    // out from the other stored fields.
    EXPECT_EQ(text->typeIdentifier, QStringLiteral("public.png"));

    // A stale first candidate is deleted and the claim stops when asked after the deletion.
    insert(QStringLiteral("x1"), sha("x"), kText);
    exec("DELETE FROM resources WHERE id = 'x1'");
    // The first question gets 1 > 1, false, so the claim goes ahead, meets the stale job and
    // deletes it. The second gets 2 > 1, true, and the claim ends with nothing. The deletion must
    // survive although no job was handed out.
    int asked = 0;
    EXPECT_FALSE(claim([&] { return ++asked > 1; }));
    EXPECT_EQ(jobs(sha("x")), QString());
}

// A job gets three attempts. The first failure delays it by 60 seconds, the second by 900, and the
// third is final even though a retry was asked for.
TEST_F(JobQueue, FailuresRetryTwiceThenFail)
{
    const QString hash = sha("flaky");
    insert(QStringLiteral("t1"), hash, kText);
    struct Case {
        bool retry;
        const char *state;
        const char *delay; // not_before - updated_at, or "-" when failed
    } cases[] = {{true, "queued", "60.0"}, {true, "queued", "900.0"}, {true, "failed", "-"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // Makes the job due again; otherwise the delay set by the previous round would keep
        // claim() from returning it.
        exec("UPDATE jobs SET not_before = '1970-01-01T00:00:00.000Z' WHERE subject = ?", {hash});
        const auto job = claim();
        ASSERT_TRUE(job);
        // The message has 300 letters on purpose: only the first 200 are stored, as the length
        // check below shows.
        onWriter([&](StoreWriter &w) { JobWriter(w).failJob(*job, QString(300, QLatin1Char('e')), c.retry); return 0; });
        EXPECT_EQ(row("SELECT state FROM jobs WHERE subject = ?", {hash}), QLatin1String(c.state));
        EXPECT_EQ(row("SELECT length(last_error) FROM jobs WHERE subject = ?", {hash}), QStringLiteral("200"));
        if (QLatin1String(c.delay) != QLatin1String("-")) {
            // julianday counts in days, so the difference is multiplied by 86,400 to give seconds.
            // Rounding to one decimal removes the floating-point noise that would break a text
            // comparison with "60.0".
            EXPECT_EQ(row("SELECT round((julianday(not_before) - julianday(updated_at)) * 86400, 1) FROM jobs"
                          " WHERE subject = ?", {hash}),
                      QLatin1String(c.delay));
        }
    }
    // Without retry a first attempt fails at once.
    const QString other = sha("broken");
    insert(QStringLiteral("t2"), other, kText);
    // The earlier job has failed for good and can't be claimed, so this is the new one, on its
    // first attempt.
    const auto job = claim();
    onWriter([&](StoreWriter &w) { JobWriter(w).failJob(*job, QStringLiteral("missing"), false); return 0; });
    EXPECT_EQ(jobs(other), QStringLiteral("extract_text:failed:1"));
}

// Compares three ways a running job returns to the queue. Giving it back, singly or all at once,
// refunds the attempt, while crash recovery keeps the count so that a job that keeps crashing the
// program ends after three attempts.
TEST_F(JobQueue, GivingBackRecoveringAndRequeueingThumbnails)
{
    const QString a = sha("a"), b = sha("b"), c = sha("c");
    insert(QStringLiteral("a"), a, kText);
    auto job = claim();
    // The claim raised attempts to 1 and giving the job back takes that off again, so an
    // interrupted run costs nothing.
    onWriter([&](StoreWriter &w) { JobWriter(w).requeueJob(*job); return 0; });
    EXPECT_EQ(jobs(a), QStringLiteral("extract_text:queued:0"));
    exec("UPDATE jobs SET attempts = 0, state = 'running' WHERE subject = ?", {a});
    onWriter([&](StoreWriter &w) { JobWriter(w).requeueJob(*job); return 0; });
    EXPECT_EQ(jobs(a), QStringLiteral("extract_text:queued:0")) << "attempts never go below 0";

    // Crash recovery: attempts below three go back, three fail as interrupted, ours stay.
    insert(QStringLiteral("b"), b, kText);
    insert(QStringLiteral("c"), c, kText);
    exec("UPDATE jobs SET state = 'running', attempts = 2 WHERE subject = ?", {a});
    exec("UPDATE jobs SET state = 'running', attempts = 3 WHERE subject = ?", {b});
    exec("UPDATE jobs SET state = 'running', attempts = 1 WHERE subject = ?", {c});
    // This id stands for a job the current process still holds. Recovery must skip it, or the same
    // work would be started a second time.
    const std::int64_t ours = row("SELECT id FROM jobs WHERE subject = ?", {c}).toLongLong();
    onDB([&](Connection &db) { StoreWriter::recoverJobs(db, Instant(1.8e9), {ours}); return 0; });
    EXPECT_EQ(jobs(a), QStringLiteral("extract_text:queued:2"));
    EXPECT_EQ(jobs(b), QStringLiteral("extract_text:failed:3"));
    EXPECT_EQ(row("SELECT last_error FROM jobs WHERE subject = ?", {b}), QStringLiteral("interrupted"));
    EXPECT_EQ(jobs(c), QStringLiteral("extract_text:running:1"));

    // Only the third blob's job is running at this point; its attempt goes from 1 back to 0.
    onWriter([](StoreWriter &w) { JobWriter(w).requeueRunningJobs(); return 0; });
    EXPECT_EQ(jobs(c), QStringLiteral("extract_text:queued:0"));

    const QString p = sha("p");
    insert(QStringLiteral("p"), p, kPicture);
    // Returns true only when a finished thumbnail job was really put back, so a caller can tell
    // whether there is new work. The second call after the update finds the job already queued and
    // returns false.
    auto requeue = [&] { return onWriter([&](StoreWriter &w) { return JobWriter(w).requeueThumbnail(p); }); };
    EXPECT_FALSE(requeue()) << "still queued";
    exec("UPDATE jobs SET state = 'done', attempts = 1 WHERE subject = ? AND kind = 'thumbnail'", {p});
    EXPECT_TRUE(requeue());
    EXPECT_FALSE(requeue());
}

// The failed job has the earlier date, 2020 against 2030. Counting it would make the runner wake
// for work that can't be claimed.
TEST_F(JobQueue, NextDueDateCountsOnlyQueuedJobs)
{
    auto next = [&] { return onWriter([](StoreWriter &w) { return JobWriter(w).nextJobDate(); }); };
    EXPECT_EQ(next(), std::nullopt);
    insert(QStringLiteral("a"), sha("a"), kText);
    insert(QStringLiteral("b"), sha("b"), kText);
    exec("UPDATE jobs SET not_before = '2030-01-01T00:00:00.000Z' WHERE subject = ?", {sha("a")});
    exec("UPDATE jobs SET not_before = '2020-01-01T00:00:00.000Z', state = 'failed' WHERE subject = ?", {sha("b")});
    ASSERT_TRUE(next());
    EXPECT_EQ(Rows::timestamp(*next()), QStringLiteral("2030-01-01T00:00:00.000Z"));
}

// A job may be taken back while its performer is still busy. The text that arrives late is still
// valid, since it depends only on the bytes, so it is stored; the row's state, however, is no
// longer the late finisher's to change.
TEST_F(JobQueue, TextOfAJobThatChangedHandsIsStillKept)
{
    const QString hash = sha("scan");
    insert(QStringLiteral("s"), hash, kPicture);
    claim(); // thumbnail
    const auto text = claim();
    ASSERT_TRUE(text);
    // Takes the job away from its holder: `text` still describes the old claim while the row is
    // queued again.
    onWriter([](StoreWriter &w) { JobWriter(w).requeueRunningJobs(); return 0; });
    onWriter([&](StoreWriter &w) {
        JobWriter(w).finishTextJob(*text, {ExtractedText::Source::ocr, QStringLiteral("words")});
        return 0;
    });
    EXPECT_EQ(row("SELECT source || ':' || text FROM resource_text WHERE sha256 = ?", {hash}), QStringLiteral("ocr:words"));
    EXPECT_EQ(row("SELECT state FROM jobs WHERE subject = ? AND kind = 'extract_text'", {hash}), QStringLiteral("queued"));
}

// The state is looked up by record id but decided by the hash: a stored text row first, then the
// state of the text job, and with neither there is no text.
TEST_F(JobQueue, RecognisedTextStatesAndCounts)
{
    using Kind = NoteStoreJobs::ResourceTextState::Kind;
    auto state = [&](const char *id) { return get(store->jobs().recognizedText(QString::fromLatin1(id))); };
    EXPECT_EQ(state("nothing"), std::nullopt);
    EXPECT_EQ(get(store->jobs().jobCounts(std::nullopt)), NoteStoreJobs::JobCounts{});

    insert(QStringLiteral("bin"), sha("bin"), kBinary);
    EXPECT_EQ(state("bin")->kind, Kind::noText) << "nothing to extract and no job";
    insert(QStringLiteral("q"), sha("q"), kText);
    // A second record of the same bytes. Checks on either id must agree, because both lead to one
    // job and one text row.
    insert(QStringLiteral("q2"), sha("q"), kText);
    EXPECT_EQ(state("q")->kind, Kind::pending);
    exec("UPDATE jobs SET state = 'failed' WHERE subject = ?", {sha("q")});
    EXPECT_EQ(state("q2")->kind, Kind::failed);
    // Source 'none' with empty text records that extraction ran and found nothing, which differs
    // from never having run.
    exec("INSERT INTO resource_text (sha256, source, text, version, extracted_at) VALUES (?, 'none', '', 1, 'x')",
         {sha("q")});
    exec("UPDATE jobs SET state = 'queued' WHERE subject = ?", {sha("q")});
    EXPECT_EQ(state("q")->kind, Kind::noText) << "the text row decides before the job";
    exec("UPDATE resource_text SET source = 'ocr', text = 'hello' WHERE sha256 = ?", {sha("q")});
    EXPECT_EQ(*state("q2"),
              (NoteStoreJobs::ResourceTextState{Kind::found, {ExtractedText::Source::ocr, QStringLiteral("hello")}}));

    insert(QStringLiteral("p"), sha("p"), kPicture);
    exec("UPDATE jobs SET state = 'done' WHERE kind = 'thumbnail'");
    exec("UPDATE jobs SET state = 'running' WHERE subject = ? AND kind = 'extract_text'", {sha("p")});
    const NoteStoreJobs::JobCounts text = get(store->jobs().jobCounts(JobKind::extractText));
    // One text job is queued, that of "q", and one is running, that of "p". The picture's finished
    // thumbnail is left out by the kind filter and appears only in the unfiltered count below.
    EXPECT_EQ(text, (NoteStoreJobs::JobCounts{1, 1, 0, 0}));
    EXPECT_EQ(text.waiting(), 2);
    EXPECT_EQ(get(store->jobs().jobCounts(std::nullopt)).done, 1);
}

} // namespace
} // namespace tovra
