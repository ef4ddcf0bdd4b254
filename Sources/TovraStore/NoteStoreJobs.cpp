/*
 * Runs the store's background jobs, which make thumbnails and extract text, and answers questions
 * about their results. A loop, on its own thread or the caller's, claims one job at a time on the
 * writer's queue, does the slow work outside it and returns to the queue to record the outcome.
 * When nothing can be claimed it sleeps on the job signal until the next job is due. The same
 * signal carries the stop request, which has to be raised before the thread is joined or running
 * jobs are put back.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/WorkerPerformer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <cmath>
#include <pthread.h>

namespace tovra {

namespace {

// A store error's description; of any other error only its kind, never its message.
QString logDescription(const std::exception &error)
{
    if (const auto *store = dynamic_cast<const StoreError *>(&error))
        return QString::fromUtf8(store->what());
    if (const auto *failure = dynamic_cast<const ExtractionFailure *>(&error))
        return QStringLiteral("ExtractionFailure.") + QString::fromUtf8(failure->what());
    if (const auto *worker = dynamic_cast<const WorkerError *>(&error))
        return QStringLiteral("WorkerError.") + QString::fromUtf8(worker->what());
    // Taken through a reference to a polymorphic type, so this names the error's actual class, in
    // the implementation's own spelling.
    return QString::fromUtf8(typeid(error).name());
}

} // namespace

// Keeps the wait between 1 and 600 seconds. A job due in 2.5 s gives 2500 ms, one due in an hour
// 600 s, one overdue or due in 0.2 s gives 1 s, and no date at all gives 600 s.
std::chrono::milliseconds NoteStoreJobs::jobWait(std::optional<Instant> next, Instant now)
{
    if (!next)
        return std::chrono::seconds(600);
    const double d = next->secondsSince1970 - now.secondsSince1970;
    // The lower bound keeps the loop from spinning when a job is due but could not be claimed.
    const double seconds = d < 1 ? 1 : std::min(d, 600.0);
    return std::chrono::milliseconds(std::int64_t(std::llround(seconds * 1000)));
}

// Blocks the calling thread until the signal is stopped. A null performer means the work is done
// in this process.
void NoteStoreJobs::runJobs(const std::shared_ptr<JobPerformer> &performer)
{
    // The order matters: beginRunning is tried only when jobs are available, so the early return
    // for an unavailable store leaves no run that would need endRunning.
    if (!m_store.backgroundJobsAvailable() || !m_store.m_jobSignal.beginRunning())
        return;
    const std::shared_ptr<JobPerformer> chosen = performer ? performer : std::make_shared<InProcessPerformer>();
    while (!m_store.m_jobSignal.isStopped()) {
        // True means that a job was claimed, even if it then failed, so the loop drains what is
        // due before it thinks of sleeping.
        if (m_store.runNextJob(*chosen))
            continue;
        std::optional<Instant> next;
        // If the date can't be read, `next` stays empty and the loop falls back to the longest
        // wait instead of ending.
        try {
            next = m_store.m_writer->queue().sync([&] { return JobWriter(*m_store.m_writer).nextJobDate(); });
        } catch (const std::exception &) {
        }
        m_store.m_jobSignal.wait(jobWait(next, m_store.m_writer->now().date));
    }
    m_store.m_jobSignal.endRunning();
}

// Starts the loop on a thread of its own; a second call while that thread is active does nothing.
void NoteStoreJobs::startJobs(std::shared_ptr<JobPerformer> performer)
{
    std::lock_guard lock(m_store.m_jobThreadMutex);
    if (!m_store.backgroundJobsAvailable() || m_store.m_jobThreadActive)
        return;
    // The thread clears its active flag just before leaving, so it can be inactive and still
    // joinable. Assigning over a joinable std::thread would end the process.
    if (m_store.m_jobThread.joinable())
        m_store.m_jobThread.join(); // an earlier loop that has left
    // Kept in the store so that stopJobThread can interrupt it; the thread holds a share of its
    // own.
    m_store.m_jobPerformer = performer ? std::move(performer) : std::make_shared<InProcessPerformer>();
    // Set before the thread exists: a loop that returns at once clears the flag, and setting it
    // afterwards would leave it true for good.
    m_store.m_jobThreadActive = true;
    m_store.m_jobThread = std::thread([this, p = m_store.m_jobPerformer] {
        pthread_setname_np(pthread_self(), "tovra.jobs");
        runJobs(p);
        m_store.m_jobThreadActive = false;
    });
}

// Stops first, so that the loop finds the request as soon as the interrupted job returns, and then
// joins. The thread doesn't take this mutex, so it can finish while the lock is held. Must not be
// called from the job thread, for instance from the text observer, because a thread can't join
// itself.
void NoteStore::stopJobThread()
{
    m_jobSignal.stop();
    std::lock_guard lock(m_jobThreadMutex);
    if (m_jobPerformer)
        m_jobPerformer->interrupt();
    if (m_jobThread.joinable())
        m_jobThread.join();
}

void NoteStoreJobs::setResourceTextObserver(std::function<void()> observer)
{
    m_store.m_textObserver = std::move(observer);
}

// Works on the caller's thread and doesn't wait for jobs due later. The count includes jobs that
// failed or were put back, since each was claimed.
int NoteStoreJobs::runDueJobs(int limit, const std::shared_ptr<JobPerformer> &performer)
{
    if (!m_store.backgroundJobsAvailable() || limit <= 0)
        return 0;
    const std::shared_ptr<JobPerformer> chosen = performer ? performer : std::make_shared<InProcessPerformer>();
    int handled = 0;
    while (handled < limit && m_store.runNextJob(*chosen))
        ++handled;
    return handled;
}

// Unlike stopJobThread, this neither interrupts the performer nor waits for the thread. The stop
// is raised before the requeue, so that a claim that consults it afterwards won't take a job
// again.
void NoteStoreJobs::stopJobsSynchronously()
{
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreJobs::stopJobsSynchronously");
    m_store.m_jobSignal.stop();
    try {
        m_store.m_writer->queue().sync([&] { JobWriter(*m_store.m_writer).requeueRunningJobs(); });
    } catch (const std::exception &) {
    }
}

// Claims one job, performs it and records the outcome. False means there was nothing to claim or
// the claim failed; a job that fails still gives true.
bool NoteStore::runNextJob(JobPerformer &performer)
{
    std::optional<ClaimedJob> job;
    try {
        // The stop test is handed to the claim, so it can be made on the writer's queue, in order
        // with the requeue of stopJobsSynchronously.
        job = m_writer->queue().sync(
            [&] { return JobWriter(*m_writer).claimJob([this] { return m_jobSignal.isStopped(); }); });
    } catch (const std::exception &error) {
        qCCritical(logStore, "Claiming a job failed: %s", qUtf8Printable(privateValue(logDescription(error))));
        return false;
    }
    if (!job)
        return false;
    // Listed for as long as the work lasts. The handlers below swallow their errors so that the
    // erase at the end is reached after a failure too.
    m_lease->running()->insert(job->id);
    QElapsedTimer timer;
    timer.start();
    // Found by content hash, so a job concerns stored bytes and not one particular resource.
    const QString path = m_blobs->url(job->sha256);
    try {
        if (job->kind == JobKind::thumbnail) {
            // Thrown as the missing kind, which the handler below records without a retry.
            if (!QFileInfo::exists(path))
                throw ExtractionFailure(ExtractionFailure::Kind::missing);
            performer.makeThumbnail(path, job->resourceKind, job->sha256, *m_thumbnails);
            m_writer->queue().sync([&] { JobWriter(*m_writer).finishJob(*job); });
            qCInfo(logStore, "Job %s (thumbnail): %lld ms", qUtf8Printable(privateValue(QString::number(job->id))),
                   static_cast<long long>(timer.elapsed()));
        } else {
            ExtractedText result;
            // Unreadable content counts as a finished job with empty text, not as a failure; other
            // extraction failures go on to the outer handlers.
            try {
                result = performer.extractText(path, job->resourceKind, job->typeIdentifier);
            } catch (const ExtractionFailure &failure) {
                if (failure.kind() != ExtractionFailure::Kind::unreadable)
                    throw;
                result = ExtractedText::empty();
            }
            m_writer->queue().sync([&] { JobWriter(*m_writer).finishTextJob(*job, result); });
            // Called once the result has been handed to the writer and its queue has been left, on
            // the thread running the job, and only when there is text.
            if (!result.text.isEmpty() && m_textObserver)
                m_textObserver();
            qCInfo(logStore, "Job %s (text, %s): %s, %s characters, %lld ms",
                   qUtf8Printable(privateValue(QString::number(job->id))), qUtf8Printable(rawValue(job->resourceKind)),
                   qUtf8Printable(rawValue(result.source)),
                   qUtf8Printable(privateValue(QString::number(result.text.size()))),
                   static_cast<long long>(timer.elapsed()));
        }
    } catch (const TextExtraction::ExtractionCancelled &) {
        // A cancelled extraction is no failure: the job goes back to the queue without an error
        // being logged or recorded.
        try {
            m_writer->queue().sync([&] { JobWriter(*m_writer).requeueJob(*job); });
        } catch (const std::exception &) {
        }
    } catch (const std::exception &error) {
        const auto *failure = dynamic_cast<const ExtractionFailure *>(&error);
        // Only a missing blob rules out a retry. A StoreError, for example, leaves `failure` null,
        // so `retry` is true.
        const bool retry = !(failure && failure->kind() == ExtractionFailure::Kind::missing);
        const QString description = logDescription(error);
        qCCritical(logStore, "Job %s (%s) failed: %s", qUtf8Printable(privateValue(QString::number(job->id))),
                   qUtf8Printable(rawValue(job->kind)), qUtf8Printable(privateValue(description)));
        try {
            m_writer->queue().sync([&] { JobWriter(*m_writer).failJob(*job, description, retry); });
        } catch (const std::exception &) {
        }
    }
    m_lease->running()->erase(job->id);
    return true;
}

// Tells an unknown resource (none) from one whose text is found, pending, failed or absent.
QFuture<std::optional<NoteStoreJobs::ResourceTextState>> NoteStoreJobs::recognizedText(const QString &resourceID)
{
    return m_store.onReader([this, resourceID]() -> std::optional<ResourceTextState> {
        struct Row3 {
            std::optional<QString> source, text, state;
        };
        // The left join keeps a resource that has no text yet, so no row at all means no such
        // resource. Text and job are both looked up by content hash and are therefore shared by
        // resources with the same bytes.
        const auto row = m_store.m_reader->db().queryOne(
            "SELECT t.source, t.text, (SELECT state FROM jobs WHERE kind = 'extract_text' AND subject = r.sha256)"
            " FROM resources r LEFT JOIN resource_text t ON t.sha256 = r.sha256 WHERE r.id = ?",
            {resourceID}, [](const Row &r) { return Row3{r.optionalText(0), r.optionalText(1), r.optionalText(2)}; });
        if (!row)
            return std::nullopt;
        // A stored result outranks the job's state: text already found stays visible while the job
        // is queued again.
        if (row->source) {
            const auto source = extractedTextSource(*row->source);
            if (row->text && !row->text->isEmpty() && source)
                return ResourceTextState{ResourceTextState::Kind::found, {*source, *row->text}};
            return ResourceTextState{ResourceTextState::Kind::noText, {}};
        }
        // An empty optional equals none of these strings, so a resource without a job falls
        // through to noText, as does one whose job is done.
        if (row->state == QLatin1String("queued") || row->state == QLatin1String("running"))
            return ResourceTextState{ResourceTextState::Kind::pending, {}};
        if (row->state == QLatin1String("failed"))
            return ResourceTextState{ResourceTextState::Kind::failed, {}};
        return ResourceTextState{ResourceTextState::Kind::noText, {}};
    });
}

QFuture<NoteStoreJobs::JobCounts> NoteStoreJobs::jobCounts(std::optional<JobKind> kind)
{
    return m_store.onReader([this, kind] {
        JobCounts counts;
        const std::optional<QString> raw = kind ? std::optional(rawValue(*kind)) : std::nullopt;
        // A null ?1 switches the filter off and counts jobs of all kinds. A state without jobs
        // yields no row, so its count keeps its initial value.
        m_store.m_reader->db().query("SELECT state, count(*) FROM jobs WHERE ?1 IS NULL OR kind = ?1 GROUP BY state",
                                     {raw}, [&](const Row &r) {
                                         const QString state = r.text(0);
                                         const std::int64_t n = r.integer(1);
                                         if (state == QLatin1String("queued")) counts.queued = n;
                                         else if (state == QLatin1String("running")) counts.running = n;
                                         else if (state == QLatin1String("done")) counts.done = n;
                                         else if (state == QLatin1String("failed")) counts.failed = n;
                                         return 0;
                                     });
        return counts;
    });
}

// Answers at once with the stored picture or none. In the second case it may ask for the thumbnail
// to be made again, which a later call can then find.
std::optional<QImage> NoteStoreJobs::thumbnail(const ResourceRecord &record, int maxPixelSize)
{
    if (std::optional<QImage> picture = m_store.m_thumbnails->image(record.sha256, maxPixelSize))
        return picture;
    // Plain files get no request, nor does content already asked for, so repeated calls for a
    // picture that can't be made don't queue it over and over.
    if (record.kind == ResourceKind::file || m_store.m_thumbnailRequeues.contains(record.sha256))
        return std::nullopt;
    // Copied because the pool task may outlive the caller's record.
    const QString sha256 = record.sha256;
    m_store.onPool([this, sha256] {
        try {
            const bool queued =
                m_store.m_writer->queue().sync([&] { return JobWriter(*m_store.m_writer).requeueThumbnail(sha256); });
            // Remembered only after the requeue succeeded, so a failed attempt stays open for
            // another try. Of two requests racing here, only the one that inserts the hash wakes
            // the loop.
            if (queued && m_store.m_thumbnailRequeues.insert(sha256))
                m_store.m_jobSignal.fire();
        } catch (const std::exception &) {
            // A later request tries again.
        }
    });
    return std::nullopt;
}

} // namespace tovra
