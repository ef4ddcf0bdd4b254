/*
 * Moves rows of the jobs table between queued, running, done and failed. claimJob marks a row
 * running and returns a ClaimedJob, which the caller gives back through one of the finish, requeue
 * or fail methods. Their updates match only a row that is still running, so a late report on a job
 * that was requeued or deleted meanwhile leaves the table alone. Times are stored as text and
 * compared as such in SQL.
 */
#include "TovraStore/JobWriter.h"

#include "TovraCore/ExtractableText.h"
#include "TovraStore/Rows.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/SignatureWriter.h"

namespace tovra {

namespace {

// Changes the row only while it is still the running job that was claimed.
constexpr const char *kGuard = " WHERE id = ? AND kind = ? AND subject = ? AND state = 'running'";

// The guard's values go after those of the statement's head, in the order of its placeholders. A
// failed job binds error, time, id, kind and subject to five question marks.
SQLValues guarded(SQLValues values, const ClaimedJob &job)
{
    values.push_back(SQLValue::integer(job.id));
    values.push_back(rawValue(job.kind));
    values.push_back(job.sha256);
    return values;
}

std::string statement(const char *head)
{
    return std::string(head) + kGuard;
}

struct ResourceRow {
    ResourceKind kind;
    std::optional<QString> type;
};

} // namespace

QString rawValue(JobKind kind)
{
    return kind == JobKind::thumbnail ? QStringLiteral("thumbnail") : QStringLiteral("extract_text");
}

// None for an unknown name; claimJob then deletes the row.
std::optional<JobKind> jobKind(const QString &raw)
{
    if (raw == QLatin1String("extract_text"))
        return JobKind::extractText;
    if (raw == QLatin1String("thumbnail"))
        return JobKind::thumbnail;
    return std::nullopt;
}

std::optional<ClaimedJob> JobWriter::claimJob(const std::function<bool()> &unless)
{
    // IMMEDIATE takes the write lock before the SELECT, so no other connection can claim the same
    // row between it and the UPDATE.
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<ClaimedJob> {
        if (unless())
            return std::nullopt;
        const Stamp stamp = now();
        for (;;) {
            struct Candidate {
                std::int64_t id;
                QString kind, subject;
                std::int64_t attempts;
            };
            // Newest first; at equal times the thumbnail precedes the text, as the comparison
            // yields 0 for it and 1 for extract_text. INDEXED BY makes the statement fail if
            // jobs_claim can't be used, so index and query must change together.
            const auto next = m_db->queryOne(
                "SELECT id, kind, subject, attempts FROM jobs INDEXED BY jobs_claim"
                " WHERE state = 'queued' AND not_before <= ?"
                " ORDER BY created_at DESC, kind = 'extract_text', id DESC LIMIT 1",
                {stamp.text},
                [](const Row &r) { return Candidate{r.integer(0), r.text(1), r.text(2), r.integer(3)}; });
            if (!next)
                return std::nullopt;
            const std::optional<JobKind> kind = jobKind(next->kind);
            // Several resources can share the same content under different kinds or names; the
            // oldest comes first.
            const std::vector<ResourceRow> rows = m_db->query(
                "SELECT kind, type_identifier, filename, mime_type FROM resources WHERE sha256 = ?"
                " ORDER BY created_at, id",
                {next->subject}, [](const Row &r) {
                    const QString k = r.text(0);
                    const ResourceKind kind = k == QLatin1String("image") ? ResourceKind::image
                                            : k == QLatin1String("pdf")   ? ResourceKind::pdf
                                                                          : ResourceKind::file;
                    return ResourceRow{kind, ExtractableText::typeIdentifier(r.optionalText(1), r.text(2),
                                                                              r.optionalText(3))};
                });
            // No work is left when no resource has the content, the kind is unknown, or the text
            // would come from a signature. A signature's thumbnail is still made.
            const bool stale = rows.empty() || !kind
                            || (*kind == JobKind::extractText
                                && SignatureWriter(m_writer).isSignatureContent(next->subject));
            if (stale) {
                m_db->execute("DELETE FROM jobs WHERE id = ?", {SQLValue::integer(next->id)});
                // Asked again after each deletion, so a stop needn't wait for a long run of stale
                // rows.
                if (unless())
                    return std::nullopt;
                continue;
            }
            // A thumbnail job takes the oldest resource. A text job prefers the first one that
            // text can come from: with an unrecognised file first and a PDF second, it takes the
            // PDF.
            const ResourceRow *chosen = &rows.front();
            if (*kind == JobKind::extractText) {
                for (const ResourceRow &row : rows)
                    if (row.kind != ResourceKind::file || ExtractableText::format(row.type)) {
                        chosen = &row;
                        break;
                    }
            }
            m_db->execute("UPDATE jobs SET state = 'running', attempts = attempts + 1, updated_at = ? WHERE id = ?",
                          {stamp.text, SQLValue::integer(next->id)});
            // next was read before the update, so adding 1 gives the count now stored.
            return ClaimedJob{next->id, *kind, next->subject, next->attempts + 1, chosen->kind, chosen->type};
        }
    });
}

void JobWriter::finishTextJob(const ClaimedJob &job, const ExtractedText &result)
{
    // One transaction, so a job isn't marked done without its text and the notes' search rows
    // following.
    m_db->transaction("IMMEDIATE", [&] {
        const Stamp stamp = now();
        m_db->execute(statement("UPDATE jobs SET state = 'done', last_error = NULL, updated_at = ?"),
                      guarded({stamp.text}, job));
        const bool kept = m_db->queryOne("SELECT EXISTS (SELECT 1 FROM resources WHERE sha256 = ?)", {job.sha256},
                                         [](const Row &r) { return r.boolean(0); })
                              .value_or(false);
        // The resource may have gone, or become a signature, while the job ran; the job is done
        // but its text is not stored.
        if (!kept || SignatureWriter(m_writer).isSignatureContent(job.sha256))
            return;
        // In place on conflict: the row keeps its id, so the triggers replace its index entry.
        m_db->execute("INSERT INTO resource_text (sha256, source, text, version, extracted_at) VALUES (?1, ?2, ?3, 1, ?4)"
                      " ON CONFLICT (sha256) DO UPDATE SET source = excluded.source, text = excluded.text,"
                      " version = excluded.version, extracted_at = excluded.extracted_at",
                      {job.sha256, rawValue(result.source), result.text, stamp.text});
        // DISTINCT because a note may hold two resources with the same content and needs one
        // refresh.
        const std::vector<QString> notes = m_db->query(
            "SELECT DISTINCT nr.note_id FROM note_resources nr JOIN resources r ON r.id = nr.resource_id"
            " WHERE r.sha256 = ?",
            {job.sha256}, [](const Row &r) { return r.text(0); });
        SearchIndex::refreshAttachments(*m_db, notes);
    });
}

void JobWriter::finishJob(const ClaimedJob &job)
{
    m_db->execute(statement("UPDATE jobs SET state = 'done', last_error = NULL, updated_at = ?"),
                  guarded({now().text}, job));
}

void JobWriter::requeueJob(const ClaimedJob &job)
{
    // Takes back the attempt that claiming counted: queued at 1, claimed at 2, it returns to 1.
    // not_before stays as it was, so the job can be claimed again at once.
    m_db->execute(statement("UPDATE jobs SET state = 'queued', attempts = max(attempts - 1, 0), updated_at = ?"),
                  guarded({now().text}, job));
}

void JobWriter::failJob(const ClaimedJob &job, const QString &error, bool retry)
{
    const Stamp stamp = now();
    const QString text = error.left(200);
    if (retry && job.attempts < kMaxAttempts) {
        // After the first attempt the job waits 60 seconds, after the second 900, as long as
        // kMaxAttempts allows another try.
        const double delay = job.attempts == 2 ? 900.0 : 60.0;
        m_db->execute(statement("UPDATE jobs SET state = 'queued', not_before = ?, last_error = ?, updated_at = ?"),
                      guarded({Rows::timestamp(stamp.date.adding(delay)), text, stamp.text}, job));
    } else {
        m_db->execute(statement("UPDATE jobs SET state = 'failed', last_error = ?, updated_at = ?"),
                      guarded({text, stamp.text}, job));
    }
}

void JobWriter::requeueRunningJobs()
{
    // Takes every running row, whoever claimed it, so call it only while no job is in progress; a
    // job still at work would find its later report ignored.
    m_db->execute("UPDATE jobs SET state = 'queued', attempts = max(attempts - 1, 0), updated_at = ?"
                  " WHERE state = 'running'",
                  {now().text});
}

bool JobWriter::requeueThumbnail(const QString &sha256)
{
    // A queued or running thumbnail job is left alone and gives false. Zeroing attempts grants the
    // full number of retries again.
    return m_db->execute("UPDATE jobs SET state = 'queued', attempts = 0, last_error = NULL, not_before = ?1,"
                         " updated_at = ?1 WHERE kind = 'thumbnail' AND subject = ?2 AND state IN ('done', 'failed')",
                         {now().text, sha256})
         > 0;
}

std::optional<Instant> JobWriter::nextJobDate()
{
    const auto text = m_db->queryOne("SELECT min(not_before) FROM jobs WHERE state = 'queued'", {},
                                     [](const Row &r) { return Rows::optionalTime(r, 0); });
    // min over no rows still returns one row, holding NULL, so an empty queue shows in the inner
    // optional; both levels become none.
    return text ? *text : std::nullopt;
}

} // namespace tovra
