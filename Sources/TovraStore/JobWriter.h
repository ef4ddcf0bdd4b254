// The background job queue on the writer: claiming the next due job, finishing, failing
// and giving jobs back. Writer queue only, like every AggregateWriter; claimJob and
// finishTextJob run in their own IMMEDIATE transaction (or join an open one), the others
// are single statements. Every statement throws StoreError::sqlite on failure.
#pragma once

#include "TovraStore/ExtractedText.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/StoreWriter.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tovra {

enum class JobKind { extractText, thumbnail };

QString rawValue(JobKind kind);
std::optional<JobKind> jobKind(const QString &raw);

struct ClaimedJob {
    std::int64_t id = 0;
    JobKind kind = JobKind::extractText;
    QString sha256;
    std::int64_t attempts = 0; // including this claim
    ResourceKind resourceKind = ResourceKind::file;
    std::optional<QString> typeIdentifier;
    friend bool operator==(const ClaimedJob &, const ClaimedJob &) = default;
};

class JobWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // The attempt limit: a job claimed this often is not retried again.
    static constexpr int kMaxAttempts = 3;

    // The newest due job (thumbnails before text among jobs queued together), marked
    // running. Jobs whose blob lost every record, and text jobs of signature or ink content,
    // are deleted on the way. None when nothing is due or `unless()` answers true.
    std::optional<ClaimedJob> claimJob(const std::function<bool()> &unless);
    // Done, and the text stored for the blob (even when the job changed hands meanwhile),
    // unless no record or only signature content keeps the blob; the notes' search text follows.
    void finishTextJob(const ClaimedJob &job, const ExtractedText &result);
    void finishJob(const ClaimedJob &job);
    // Back in the queue, due at once; the attempt does not count.
    void requeueJob(const ClaimedJob &job);
    // Queued again 60 s (900 s after the second attempt) later when `retry` and fewer than
    // three attempts were made; failed otherwise. The error text is cut to 200 characters.
    void failJob(const ClaimedJob &job, const QString &error, bool retry);
    // Every running job back in the queue, attempts given back (a requested stop).
    void requeueRunningJobs();
    // A done or failed thumbnail job queued again; whether one was.
    bool requeueThumbnail(const QString &sha256);
    // When the earliest queued job falls due; none without one.
    std::optional<Instant> nextJobDate();
};

} // namespace tovra
