/*
 * Keeps the queue of remote pictures as JSON rows in app_meta and works it off. A pass reads the
 * rows, settles those that need no download, and fetches the rest in small batches of threads;
 * each thread stores its picture or writes the request back with a later due time or marked as
 * failed. All database work goes through the writer's queue, while downloads run outside it so
 * that a slow server doesn't hold up other writes. A request's id is also the id of the resource
 * it becomes, which is how a pass recognises work already done.
 */
#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QScopeGuard>

#include <algorithm>
#include <mutex>
#include <thread>

namespace tovra {

namespace {

// The fetcher allows two transfers per host, so in a batch for a single host two threads wait for
// the other two.
constexpr int kBatchSize = 4;

// For steps whose failure may be ignored because the row stays as it was and a later pass meets it
// again.
void ignoringFailure(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &) {
    }
}

} // namespace

// Call it on the writer's queue. The requests are written together or not at all, and an id
// already queued is overwritten, which is how a retry updates its own row.
void NoteStore::putRemoteImages(const std::vector<RemoteImageRequest> &requests)
{
    Connection &db = m_writer->db();
    db.transaction("IMMEDIATE", [&] {
        for (const RemoteImageRequest &request : requests)
            db.execute("INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       {RemoteImageRequest::key(request.id), QString::fromUtf8(request.toJSON())});
    });
}

std::vector<RemoteImageRequest> NoteStore::remoteImageRows()
{
    // '0' follows '/' in ASCII, so this half-open range takes in the keys that begin with
    // "remote-image/".
    const std::vector<QString> values = m_writer->db().query(
        "SELECT value FROM app_meta WHERE key >= 'remote-image/' AND key < 'remote-image0'", {},
        [](const Row &r) { return r.text(0); });
    std::vector<RemoteImageRequest> out;
    // A row that can't be read is passed over and stays in the table.
    for (const QString &value : values)
        if (auto request = RemoteImageRequest::fromJSON(value.toUtf8()))
            out.push_back(std::move(*request));
    // Oldest first; requests made at the same instant keep the order of the query.
    std::stable_sort(out.begin(), out.end(),
                     [](const RemoteImageRequest &a, const RemoteImageRequest &b) { return a.createdAt < b.createdAt; });
    return out;
}

QFuture<void> NoteStoreResources::queueRemoteImages(const std::vector<RemoteImageRequest> &requests)
{
    // Nothing to write, so the future completes without waiting for the writer.
    if (requests.empty())
        return m_store.onPool([] {});
    return m_store.onWriter([this, requests] { m_store.putRemoteImages(requests); });
}

void NoteStoreResources::queueRemoteImagesSynchronously(const std::vector<RemoteImageRequest> &requests)
{
    // Waiting for the writer's queue from the queue itself would never end, so this throws at
    // once, even for an empty list.
    if (m_store.m_writer->queue().isCurrent())
        throw std::logic_error("queueRemoteImagesSynchronously called on the writer's queue");
    if (requests.empty())
        return;
    m_store.m_writer->queue().sync([&] { m_store.putRemoteImages(requests); });
}

QFuture<std::vector<RemoteImageRequest>> NoteStoreResources::remoteImages()
{
    return m_store.onWriter([this] { return m_store.remoteImageRows(); });
}

QFuture<void> NoteStoreResources::forgetRemoteImage(const QString &id)
{
    return m_store.onWriter([this, id] {
        m_store.m_writer->db().execute("DELETE FROM app_meta WHERE key = ?", {RemoteImageRequest::key(id)});
    });
}

// Failed requests don't count, as no pass picks them up. The instant may already have passed.
// Absent means either that nothing is waiting or that the rows couldn't be read.
QFuture<std::optional<Instant>> NoteStoreResources::nextRemoteImageDue()
{
    return m_store.onWriter([this]() -> std::optional<Instant> {
        std::optional<Instant> earliest;
        try {
            for (const RemoteImageRequest &request : m_store.remoteImageRows())
                if (!request.failed && (!earliest || request.notBefore < *earliest))
                    earliest = request.notBefore;
        } catch (const std::exception &) {
            return std::nullopt;
        }
        return earliest;
    });
}

QFuture<std::vector<RemoteImageOutcome>>
NoteStoreResources::runRemoteImages(std::shared_ptr<RemoteImageFetcher> fetcher, Instant now)
{
    {
        // Closing the store cancels the pass, so a slow server never holds up the quit.
        std::lock_guard lock(m_store.m_remoteFetchersMutex);
        // A pass asked for while the store is closing gets a cancelled fetcher, so its batch loop
        // never starts.
        if (m_store.m_closing)
            fetcher->cancel();
        m_store.m_remoteFetchers.push_back(fetcher);
    }
    return m_store.onThreadOfItsOwn([this, fetcher, now] {
        // Runs on every way out, the early return included. It removes a single entry, so another
        // pass using the same fetcher stays registered.
        const auto unregister = qScopeGuard([this, fetcher] {
            std::lock_guard lock(m_store.m_remoteFetchersMutex);
            if (const auto it = std::find(m_store.m_remoteFetchers.begin(), m_store.m_remoteFetchers.end(), fetcher);
                it != m_store.m_remoteFetchers.end())
                m_store.m_remoteFetchers.erase(it);
        });
        std::vector<RemoteImageOutcome> outcomes;
        std::vector<RemoteImageRequest> requests;
        try {
            // Only the reading happens on the writer's queue. The rows are a snapshot: a request
            // queued after this point waits for the next pass.
            requests = m_store.m_writer->queue().sync([&] { return m_store.remoteImageRows(); });
        } catch (const std::exception &) {
            return outcomes;
        }
        const auto forget = [&](const QString &id) {
            ignoringFailure([&] {
                m_store.m_writer->queue().sync([&] {
                    m_store.m_writer->db().execute("DELETE FROM app_meta WHERE key = ?", {RemoteImageRequest::key(id)});
                });
            });
        };
        // `onFailure` is the answer when the database can't be asked. Both callers choose the one
        // that keeps the request: not yet stored, and still used by a note.
        const auto exists = [&](const char *sql, const QString &id, bool onFailure) {
            try {
                return m_store.m_writer->queue().sync([&] {
                    return m_store.m_writer->db()
                        .queryOne(sql, {id}, [](const Row &r) { return r.boolean(0); })
                        .value_or(false);
                });
            } catch (const std::exception &) {
                return onFailure;
            }
        };
        std::vector<RemoteImageRequest> due;
        for (const RemoteImageRequest &request : requests) {
            if (request.failed || request.notBefore > now)
                continue;
            // The picture is already there, for instance because an earlier pass stored it but
            // couldn't delete the row. Only the row is cleared.
            if (exists("SELECT EXISTS (SELECT 1 FROM resources WHERE id = ?)", request.id, false)) {
                forget(request.id);
                outcomes.push_back(RemoteImageOutcome::stored(request.id));
            } else if (request.attempts > 0
                       && !exists("SELECT EXISTS (SELECT 1 FROM note_resources WHERE resource_id = ?)", request.id, true)) {
                // Reached only after at least one attempt, so a picture that no note refers to yet
                // still gets its first download.
                forget(request.id);
                outcomes.push_back(RemoteImageOutcome::dropped(request.id));
            } else {
                due.push_back(request);
            }
        }
        // Batches of 4, one after another; each download blocks a thread of its own so a
        // small pool can't wait on itself.
        std::mutex mutex;
        // Ten due requests run as 4, 4 and 2. A cancel is noticed between batches; requests in
        // batches not started get no outcome and keep their rows unchanged.
        for (std::size_t start = 0; start < due.size() && !fetcher->isCancelled(); start += kBatchSize) {
            const std::size_t end = std::min(due.size(), start + kBatchSize);
            std::vector<std::thread> batch;
            for (std::size_t i = start; i < end; ++i) {
                // Each thread has its own copy of the request. The lock covers only the append, so
                // outcomes are listed in the order the downloads finish.
                batch.emplace_back([&, request = due[i]] {
                    RemoteImageOutcome outcome = m_store.downloadRemoteImage(request, *fetcher, now);
                    std::lock_guard lock(mutex);
                    outcomes.push_back(std::move(outcome));
                });
            }
            // The threads refer to locals of this pass, so all of them must end before it goes on.
            for (std::thread &thread : batch)
                thread.join();
        }
        return outcomes;
    });
}

// Carries one request to its outcome on the calling thread, which must not be the writer's queue
// because it waits on that queue. `request` is a copy; its changes last only if write() saves
// them.
RemoteImageOutcome NoteStore::downloadRemoteImage(RemoteImageRequest request, RemoteImageFetcher &fetcher, Instant now)
{
    // Counts the attempt now beginning. The cancelled path returns without write(), so an
    // interrupted download doesn't use one up.
    request.attempts += 1;
    const auto write = [&] {
        ignoringFailure([&] { m_writer->queue().sync([&] { putRemoteImages({request}); }); });
    };
    QString reason;
    std::optional<RemoteImageError> error;
    try {
        const std::optional<QString> url = fetcher.rules().downloadURL(request.source);
        if (!url)
            throw RemoteImageError(RemoteImageError::Kind::notAllowed);
        const RemoteImageDownload download = fetcher.download(*url);
        const QString name = RemoteImagePolicy::filename(download.url, download.type);
        // A second look at the whole file after the fetcher's check of its type; both have to call
        // it an image.
        ResourceInspection inspection = ResourceInspector::inspect(download.data, name, std::nullopt, false);
        if (inspection.kind != ResourceKind::image)
            throw RemoteImageError(RemoteImageError::Kind::notAnImage);
        inspection.filename = ResourceInspector::sanitizeFilename(inspection.filename, QStringLiteral("Picture"));
        // Stored first, row deleted second. If the program ends in between, the next pass finds
        // the resource and clears the row; the other order could lose the picture.
        importResourceNow(request.id, ResourceSource::fromData(download.data), inspection, ResourceLimits::maxByteSize);
        ignoringFailure([&] {
            m_writer->queue().sync(
                [&] { m_writer->db().execute("DELETE FROM app_meta WHERE key = ?", {RemoteImageRequest::key(request.id)}); });
        });
        return RemoteImageOutcome::stored(request.id);
    } catch (const RemoteImageError &e) {
        // Cut short by the store closing: the request stays as it was, for the next start.
        if (e.kind() == RemoteImageError::Kind::cancelled)
            return RemoteImageOutcome::waiting(request.id);
        error = e;
        reason = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    // Only a transient fetch error with attempts left is retried; were the limit 3, the first two
    // failures would wait and the third would be final. Other exceptions, such as a failed import,
    // leave `error` empty and are final at once.
    if (error && error->isTransient() && request.attempts < RemoteImagePolicy::maxAttempts) {
        // Counted from the start of the pass, not from the end of this download.
        request.notBefore = now.adding(RemoteImagePolicy::retryDelaySeconds(static_cast<int>(request.attempts)));
        write();
        return RemoteImageOutcome::waiting(request.id);
    }
    qCInfo(logStore, "Remote picture %s left as its link: %s", qUtf8Printable(privateValue(request.id)),
           qUtf8Printable(privateValue(reason)));
    // The row stays in the table with its mark, so remoteImages() still lists it while passes skip
    // it.
    request.failed = true;
    write();
    return RemoteImageOutcome::failedFor(request);
}

} // namespace tovra
