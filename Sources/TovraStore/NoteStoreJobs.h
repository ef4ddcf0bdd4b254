// Background jobs on attachments (thumbnails and recognised text): the runner, its state
// and what the jobs made. Any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/ExtractedText.h"
#include "TovraStore/JobPerformer.h"
#include "TovraStore/JobWriter.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/ThumbnailStore.h"

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class NoteStore;

class NoteStoreJobs {
public:
    explicit NoteStoreJobs(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreJobs(const NoteStoreJobs &) = delete;
    NoteStoreJobs &operator=(const NoteStoreJobs &) = delete;

    // Jobs run one at a time on one runner: the thread that calls runJobs (startJobs gives
    // it a thread of the store's own, joined when the store closes). Claims and outcomes go
    // through the writer's queue; the performer does the work.

    struct ResourceTextState {
        enum class Kind { pending, found, noText, failed };
        Kind kind = Kind::noText;
        ExtractedText text; // Kind::found
        friend bool operator==(const ResourceTextState &, const ResourceTextState &) = default;
    };
    struct JobCounts {
        std::int64_t queued = 0, running = 0, done = 0, failed = 0;
        std::int64_t waiting() const { return queued + running; }
        friend bool operator==(const JobCounts &, const JobCounts &) = default;
    };

    // The long side of stored thumbnails; larger pictures are decoded by the caller.
    static constexpr int thumbnailPixelSize = ThumbnailStore::pixelSize;

    // The runner loop on the calling thread: claims due jobs back to back, otherwise sleeps on
    // the job signal until new work, the next due job (1 s to 600 s) or a stop. Returns at
    // once on an encrypted library or while another loop runs. Without a performer, in process.
    void runJobs(const std::shared_ptr<JobPerformer> &performer);
    // How long an idle runner sleeps: until the next due job, at least 1 s and at most 600 s
    // (600 s without one).
    static std::chrono::milliseconds jobWait(std::optional<Instant> next, Instant now);
    // runJobs on the store's "tovra.jobs" thread; nothing when one runs already.
    void startJobs(std::shared_ptr<JobPerformer> performer);
    // Up to `limit` due jobs without waiting; the number handled (0 on an encrypted library).
    int runDueJobs(int limit, const std::shared_ptr<JobPerformer> &performer = nullptr);
    // Stops the runner after its current job and gives running jobs back (not waiting for a
    // performer call in flight). REQUIRES: not on the writer's queue.
    void stopJobsSynchronously();
    // Called on the runner's thread after a job stored non-empty text. Set before starting jobs.
    void setResourceTextObserver(std::function<void()> observer);

    // None for an unknown id; the blob's text decides before its job's state.
    QFuture<std::optional<ResourceTextState>> recognizedText(const QString &resourceID);
    // Jobs by state, of one kind or all.
    QFuture<JobCounts> jobCounts(std::optional<JobKind> kind);
    // The stored thumbnail; when a picture's or PDF's is missing, its job is queued again (once
    // while the store is open) and the caller asks later. Any thread.
    std::optional<QImage> thumbnail(const ResourceRecord &record, int maxPixelSize);

private:
    NoteStore &m_store;
};

} // namespace tovra
