/*
 * Runs imports and jobs end to end: a resource is imported with its bytes, which queues jobs, and
 * a performer then does them either in a synchronous runDueJobs call or on the background loop.
 * Some tests use the real in-process performer and check the thumbnail, text and search results;
 * others use a scripted one to produce failures on demand. What a performer returns or throws
 * decides the job's next state, read back from the jobs table. Where another thread is involved,
 * the tests poll the store's signal or an atomic flag before they check anything. The last tests
 * cover the import rules, look-ups and copies.
 */
#include "../../Support/EventWait.h"
#include "../StoreTestSupport.h"
#include "AttachmentFixtures.h"

#include "TovraStore/JobWriter.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/WorkerPerformer.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <thread>

namespace tovra {
namespace {

using namespace test;

// Waits for another thread to make `condition` hold; the cap only keeps a bug from hanging CI.
template <typename P>
void waitFor(P condition, std::source_location where = std::source_location::current())
{
    // A steady clock isn't moved by changes to the system time, so the cap can neither fire early
    // nor stretch.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= cap)
            return endTestForWait("another thread to make the condition hold within 60 s", where);
        // A short pause between checks keeps the polling from taking the processor away from the
        // thread being waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Answers or throws what the test says, and counts calls.
class ScriptedPerformer : public JobPerformer {
public:
    // The defaults succeed, so a test replaces only the answer it cares about.
    std::function<ExtractedText()> text = [] { return ExtractedText{ExtractedText::Source::text, QStringLiteral("words")}; };
    std::function<bool()> thumbnail = [] { return true; };
    // Counts text and thumbnail calls together, which lets a test show that a job was settled
    // without reaching the performer.
    int calls = 0;
    ExtractedText extractText(const QString &, ResourceKind, const std::optional<QString> &) override
    {
        ++calls;
        return text();
    }
    // Writes nothing to the thumbnail store even when it answers true. One test relies on this to
    // get a job that is done while its file is absent.
    bool makeThumbnail(const QString &, ResourceKind, const QString &, const ThumbnailStore &) override
    {
        ++calls;
        return thumbnail();
    }
};

// Gives a name and nothing else, so kind, type and size in the resulting record come from
// measuring the bytes.
ResourceInspection named(const QString &name)
{
    ResourceInspection i;
    i.filename = name;
    return i;
}

class Runner : public LibraryFixture {
protected:
    // A full import that stores the bytes as well as the record, so the jobs it queues can really
    // be performed. Pass another id when a test needs more than one resource.
    ResourceRecord import(const QByteArray &bytes, const QString &name, const QString &id = QStringLiteral("r1"))
    {
        return get(store->resources().importResource(id, ResourceSource::fromData(bytes), named(name)));
    }
    // Lists the jobs of every blob, sorted by kind and then hash, so a job left over from
    // elsewhere would show up in the comparison.
    QString jobs()
    {
        return onDB([&](Connection &db) {
            QStringList out;
            db.query("SELECT kind || ':' || state || ':' || attempts FROM jobs ORDER BY kind, subject", {},
                     [&](const Row &r) { out << r.text(0); return 0; });
            return out.join(QLatin1Char(' '));
        });
    }
};

// Follows one picture through both jobs with the real performer; only the recogniser is replaced,
// so the result doesn't depend on an OCR engine.
TEST_F(Runner, ImportedPictureGetsItsThumbnailAndText)
{
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const ResourceRecord record = import(encoded(picture, "png"), QStringLiteral("shot.png"));
    EXPECT_EQ(record.kind, ResourceKind::image) << "the blob is measured again";
    EXPECT_EQ(record.pixelWidth, 1000);
    // The performer takes a factory and not a recogniser, so it can create one when a picture
    // needs it.
    auto performer = std::make_shared<InProcessPerformer>([] {
        struct Fixed : TextRecognizer {
            // The surrounding spaces and the newline are there to be trimmed: the stored text is
            // expected to be "a caption".
            QString recognize(const QImage &) override { return QStringLiteral("  a caption \n"); }
        };
        return std::make_unique<Fixed>();
    });
    int changes = 0;
    store->jobs().setResourceTextObserver([&] { ++changes; });
    EXPECT_EQ(store->jobs().runDueJobs(5, performer), 2);
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:done:1 thumbnail:done:1"));
    // Two jobs ran but the observer fired once, because a thumbnail doesn't change any text.
    EXPECT_EQ(changes, 1);
    // The longer side is brought down to 512 and the other follows in proportion: 1000 x 500
    // becomes 512 x 256.
    EXPECT_EQ(store->jobs().thumbnail(record, 512)->size(), QSize(512, 256));
    EXPECT_EQ(*get(store->jobs().recognizedText(record.id)),
              (NoteStoreJobs::ResourceTextState{NoteStoreJobs::ResourceTextState::Kind::found,
                                            {ExtractedText::Source::ocr, QStringLiteral("a caption")}}));
}

// An attached web page's search text decodes references as the HTML importer does: every name
// of its table, and without ";" only the legacy names.
TEST_F(Runner, AnAttachedPageIsFoundByTheCharactersItsReferencesName)
{
    // The note refers to the resource by id before the resource exists. Search later has to
    // connect the text extracted from the page with the note that attaches it.
    const DocNode withPage(QStringLiteral("doc"), std::nullopt,
                           std::vector<DocNode>{DocNode(QStringLiteral("attachment"),
                                                        Attrs{{QStringLiteral("resourceId"), JSONValue("page")},
                                                              {QStringLiteral("filename"), JSONValue("trip.html")}})});
    const QString note = get(store->notes().createNote(std::nullopt, QStringLiteral("Trip"), withPage)).id;
    import("<html><body><p>Lyon &rarr; Paris</p><p>&alpha; rays &minus;5 &check; c&oelig;ur</p>"
           "<p>wait&hellip then &amp more &copy 2024</p></body></html>",
           QStringLiteral("trip.html"), QStringLiteral("page"));
    // One job only: an HTML file is read for its text but gets no thumbnail.
    EXPECT_EQ(store->jobs().runDueJobs(5, std::make_shared<InProcessPerformer>()), 1);
    EXPECT_EQ(*get(store->jobs().recognizedText(QStringLiteral("page"))),
              (NoteStoreJobs::ResourceTextState{
                  NoteStoreJobs::ResourceTextState::Kind::found,
                  {ExtractedText::Source::text,
                   QStringLiteral("Lyon \u2192 Paris\n\u03B1 rays \u22125 \u2713 c\u0153ur\nwait&hellip then & more \u00A9 2024")}}));

    // Returns note ids in the order of the hits, so comparing with a one-element vector also shows
    // that the note isn't listed twice.
    auto found = [&](const char *query) {
        std::vector<QString> ids;
        for (const SearchHit &hit : get(store->search().search(QString::fromUtf8(query), std::nullopt, 10)))
            ids.push_back(hit.note.id);
        return ids;
    };
    // "hellip" is found because that reference lacks its semicolon and isn't among the legacy
    // names, so it stayed in the text as written. The two others are found by their decoded
    // characters.
    for (const char *query : {"\u03B1", "c\u0153ur", "hellip"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(found(query), std::vector<QString>{note});
    }
    for (const char *query : {"rarr", "oelig", "minus"}) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(found(query).empty()) << "a decoded reference leaves no name behind";
    }
}

// What the performer throws decides what happens to the job. An unreadable file is a final answer
// and counts as done, a missing blob fails at once, a worker that ended early is retried with its
// attempt counted, and a cancelled extraction is queued again with the attempt refunded.
TEST_F(Runner, OutcomesMapToRetriesFailuresAndResults)
{
    struct Case {
        const char *name;
        std::function<ExtractedText()> text;
        const char *after;
    } cases[] = {
        {"unreadable is a result", [] () -> ExtractedText { throw ExtractionFailure(ExtractionFailure::Kind::unreadable); },
         "extract_text:done:1"},
        {"missing is not retried", [] () -> ExtractedText { throw ExtractionFailure(ExtractionFailure::Kind::missing); },
         "extract_text:failed:1"},
        {"a crashed worker is retried", [] () -> ExtractedText { throw WorkerError(WorkerError::Kind::ended); },
         "extract_text:queued:1"},
        {"a stop gives the job back", [] () -> ExtractedText { throw TextExtraction::ExtractionCancelled(); },
         "extract_text:queued:0"},
    };
    // Gives each round its own id and its own bytes. With equal bytes the rounds would share one
    // hash, and an earlier result could affect a later one.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous round's job, which may still be queued, so that jobs() shows this
        // round's alone.
        onDB([](Connection &db) { return db.execute("DELETE FROM jobs"); });
        import(QByteArray("text ") + QByteArray::number(n), QStringLiteral("a.txt"), QStringLiteral("t%1").arg(n));
        ++n;
        ScriptedPerformer performer;
        performer.text = c.text;
        // The performer lives on the stack, so the shared pointer gets a deleter that does
        // nothing. That holds because runDueJobs finishes its work before it returns.
        EXPECT_EQ(store->jobs().runDueJobs(1, std::shared_ptr<JobPerformer>(&performer, [](JobPerformer *) {})), 1);
        EXPECT_EQ(jobs(), QLatin1String(c.after));
    }
    // Only the unreadable case leaves a text row, an empty one with source 'none'. The other three
    // reached no result and must not look as if nothing was found.
    EXPECT_EQ(onDB([](Connection &db) {
                  return db.queryOne("SELECT count(*) FROM resource_text WHERE source = 'none' AND text = ''", {},
                                     [](const Row &r) { return r.integer(0); });
              }),
              1);
}

// The runner looks for the blob itself before it asks for a thumbnail, so that job fails without a
// call. The text job does reach the performer, which reports the missing file on its own.
TEST_F(Runner, ThumbnailOfAMissingBlobFailsWithoutThePerformer)
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const ResourceRecord record = import(encoded(picture, "png"), QStringLiteral("p.png"));
    // Owner write access is given first, since some platforms refuse to delete a read-only file.
    QFile::setPermissions(store->blobs().url(record.sha256), QFile::WriteOwner | QFile::ReadOwner);
    ASSERT_TRUE(QFile::remove(store->blobs().url(record.sha256)));
    auto performer = std::make_shared<ScriptedPerformer>();
    performer->text = [] () -> ExtractedText { throw ExtractionFailure(ExtractionFailure::Kind::missing); };
    store->jobs().runDueJobs(5, performer);
    EXPECT_EQ(performer->calls, 1) << "only the text job reached the performer";
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:failed:1 thumbnail:failed:1"));
}

// A look-up that finds no thumbnail file puts the finished job back in the queue, but only once
// per blob while the store is open. Without that limit, a picture whose thumbnail never appears
// would be redone on every look-up.
TEST_F(Runner, AMissingThumbnailIsQueuedAgainOncePerOpenStore)
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const ResourceRecord record = import(encoded(picture, "png"), QStringLiteral("p.png"));
    auto performer = std::make_shared<ScriptedPerformer>(); // says it made one, writes nothing
    store->jobs().runDueJobs(5, performer);
    EXPECT_EQ(store->jobs().thumbnail(record, 100), std::nullopt);
    // The look-up returns at once and the job is requeued on another thread, so the test waits for
    // the count before it reads the table.
    waitFor([&] { return store->thumbnailRequeues().count() != 0; });
    EXPECT_EQ(store->thumbnailRequeues().count(), 1);
    EXPECT_TRUE(store->jobSignal().state().pending) << "the runner is woken";
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:done:1 thumbnail:queued:0"));
    store->jobs().runDueJobs(5, performer);
    EXPECT_EQ(store->jobs().thumbnail(record, 100), std::nullopt);
    // There is no condition to wait for when nothing should happen, so a fixed pause gives a wrong
    // second requeue time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:done:1 thumbnail:done:1")) << "not queued a second time";
    // For a record of kind file the look-up gives nothing; the invented hash makes sure that no
    // thumbnail of the picture above could answer for it.
    ResourceRecord file = record;
    file.kind = ResourceKind::file;
    file.sha256 = QString(64, QLatin1Char('c'));
    EXPECT_EQ(store->jobs().thumbnail(file, 100), std::nullopt);
}

// The wait until the next job is held between 1 second and 10 minutes. A job due in 3.5 s waits
// 3,500 ms; one due in 0.4 s, or 10 s overdue, waits 1,000 ms; one due in two hours, or no job at
// all, waits 600,000 ms.
TEST(JobRunner, IdleWaitsFollowTheNextDueJob)
{
    const Instant now(1.7e9);
    struct Case {
        // Seconds from now, negative when the job is overdue, empty when nothing is queued.
        std::optional<double> dueIn;
        std::int64_t ms;
    } cases[] = {{3.5, 3500}, {0.4, 1000}, {-10, 1000}, {7200, 600000}, {std::nullopt, 600000}};
    for (const Case &c : cases)
        EXPECT_EQ(NoteStoreJobs::jobWait(c.dueIn ? std::optional(now.adding(*c.dueIn)) : std::nullopt, now).count(),
                  c.ms);
}

// Stopping doesn't wait for a performer that is still busy: its job is given back at once, and the
// answer it delivers later must leave the row alone.
TEST_F(Runner, TheLoopWakesOnWorkAndStopsGivingJobsBack)
{
    auto performer = std::make_shared<ScriptedPerformer>();
    // Both flags are shared with the loop's thread and are therefore atomic. The performer
    // captures them by reference, so the test may not end before the loop has.
    std::atomic<bool> release = false;
    std::atomic<int> started = 0;
    performer->text = [&] {
        ++started;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ExtractedText{ExtractedText::Source::text, QStringLiteral("late")};
    };
    store->jobs().startJobs(performer);
    store->jobs().startJobs(performer); // a second start does nothing
    // Importing only once the loop is idle makes sure that it is the signal that wakes it, and not
    // its first pass over the queue.
    waitFor([&] { return store->jobSignal().state().waiting; });
    EXPECT_TRUE(store->jobSignal().state().running);
    import("some text", QStringLiteral("a.txt")); // fires the signal
    waitFor([&] { return started != 0; });
    ASSERT_EQ(started, 1);
    // `release` is still false here, so the performer is stuck in its own loop when this call
    // returns.
    store->jobs().stopJobsSynchronously();
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:queued:0")) << "the running job went back";
    release = true;
    // Waits until the performer has returned and the loop has ended; only then is the check of the
    // late finish meaningful, and the locals are no longer in use.
    waitFor([&] { return !store->jobSignal().state().running; });
    EXPECT_FALSE(store->jobSignal().state().running);
    EXPECT_EQ(jobs(), QStringLiteral("extract_text:queued:0")) << "the late finish changed nothing";
}

// An import refuses bad ids and oversized content, then trusts its own measurement over the
// caller's, except for ink. Identical bytes are stored once, however many records point to them.
TEST_F(Runner, ImportChecksIdsSizesAndMeasuresTheBlob)
{
    for (const QString &bad : {QStringLiteral("a b"), QStringLiteral("a.b"), QString(129, QLatin1Char('x'))}) {
        const auto error = refusal<StoreError>([&] { import("x", QStringLiteral("x"), bad); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), StoreError::Kind::invalidResourceID);
    }
    ResourceInspection huge = named(QStringLiteral("big"));
    huge.byteSize = 262144001;
    // The declared byteSize alone leads to the refusal. If the path were opened first, the missing
    // file would give a different kind of error.
    const auto tooLarge = refusal<StoreError>([&] {
        get(store->resources().importResource(QStringLiteral("big"),
                                              ResourceSource::fromFile(QStringLiteral("/nonexistent")), huge));
    });
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->kind(), StoreError::Kind::resourceTooLarge) << "refused before the source is opened";

    // A caller that calls a PDF a picture is corrected; ink keeps the caller's word.
    const QByteArray twoPages = textPDF({QStringLiteral("a"), QStringLiteral("b")});
    // Wrong on purpose: an empty name, and a kind and width that don't match the two-page PDF.
    ResourceInspection wrong = named(QString());
    wrong.kind = ResourceKind::image;
    wrong.pixelWidth = 5;
    const ResourceRecord fixed =
        get(store->resources().importResource(QStringLiteral("pdf1"), ResourceSource::fromData(twoPages), wrong));
    EXPECT_EQ(fixed.kind, ResourceKind::pdf);
    EXPECT_EQ(fixed.pageCount, 2);
    EXPECT_EQ(fixed.filename, QStringLiteral("Pasted Image")) << "the name falls back by the caller's kind";
    // With this role the same bytes keep the kind and the width of 5 that the caller gave,
    // although they would measure as a PDF.
    wrong.role = QStringLiteral("ink");
    const ResourceRecord ink =
        get(store->resources().importResource(QStringLiteral("ink1"), ResourceSource::fromData(twoPages), wrong));
    EXPECT_EQ(ink.kind, ResourceKind::image);
    EXPECT_EQ(ink.pixelWidth, 5);
    EXPECT_EQ(ink.role, QStringLiteral("ink"));
    EXPECT_EQ(ink.sha256, fixed.sha256);
    // Blobs lie in folders named after the first two characters of their hash. One file there
    // means that both imports share a single copy.
    EXPECT_EQ(QDir(store->blobsRoot() + "/" + fixed.sha256.left(2)).entryList(QDir::Files).size(), 1);
    // The new name is ignored along with its parent folders, because the record under this id
    // already exists.
    const ResourceRecord dup = import(twoPages, QStringLiteral("../../x.pdf"), QStringLiteral("pdf1"));
    EXPECT_EQ(dup, fixed) << "the same id and bytes return the record unchanged";
}

// Covers reading back single and several records, copying content out, and imports that run in the
// background.
TEST_F(Runner, LookUpsCopiesAndQueuedImports)
{
    const ResourceRecord a = import("alpha", QStringLiteral("a.txt"), QStringLiteral("a"));
    const ResourceRecord b = import("beta", QStringLiteral("b.txt"), QStringLiteral("b"));
    // The unknown id is left out, the repeated one is returned once, and the result doesn't follow
    // the order of the request.
    EXPECT_EQ(get(store->resources().resources({QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")})),
              (std::vector<ResourceRecord>{a, b}));
    EXPECT_EQ(get(store->resources().resource(QStringLiteral("x"))), std::nullopt);
    EXPECT_EQ(get(store->resources().resourceData(b)), QByteArray("beta"));

    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("copy.txt"));
    store->resources().copyResource(a, target);
    // A copy never replaces a file: an existing target is refused with EEXIST, and the read below
    // confirms that it still holds the first content.
    const auto refused = refusal<StoreError>([&] { store->resources().copyResource(b, target); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), EEXIST);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("alpha")) << "the existing file is left as it was";

    // The completion may be called on another thread, so the flag is atomic; it is captured by
    // reference and has to outlive the import, hence the waits below.
    std::atomic<bool> completed = false;
    store->resources().enqueueImport(QStringLiteral("q"), ResourceSource::fromData("queued"), named(QStringLiteral("q.txt")),
                                     [&](std::optional<ResourceRecord> record, std::exception_ptr error) {
                                         completed = record && !error;
                                     });
    waitFor([&] { return bool(completed); });
    store->resources().waitForImports();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(store->resources().hasResourceSynchronously(QStringLiteral("q")));
    EXPECT_FALSE(store->resources().hasResourceSynchronously(QStringLiteral("nothing")));
    // Importing the same id and bytes again returns the stored record, so the name is still the
    // first one and not "other.txt".
    EXPECT_EQ(store->resources().importResourceSynchronously(QStringLiteral("q"), ResourceSource::fromData("queued"),
                                                             named(QStringLiteral("other.txt"))).filename,
              QStringLiteral("q.txt"));
}

} // namespace
} // namespace tovra
