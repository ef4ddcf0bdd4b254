/*
 * Stores, reads and cleans up attachments, whose records live in the database and whose bytes live
 * in the blob store under their hash. Queued imports and garbage collection take turns on the
 * import queue, record look-ups go to the reader, and bytes are read from the blob store without
 * either database queue. Work on the import queue may wait for the writer's queue, so code on the
 * writer's queue must not wait for the import queue. The blocking calls that wait on these queues
 * check for that before they start.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/ResourceWriter.h"

#include "TovraStore/StoreError.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tovra {

QFuture<std::int64_t> NoteStoreResources::collectGarbage(Instant orphanedBefore)
{
    // The clock reading that collect hands over is ignored: this cutoff is the caller's own.
    return collect([orphanedBefore](Instant) { return orphanedBefore; });
}

QFuture<std::int64_t> NoteStoreResources::collectGarbageOlderThan(double seconds)
{
    // Worked out when the collection runs, not when it is requested, so time spent waiting behind
    // imports does not shift it. With 3600 seconds and a store clock at 12:00, the cutoff is
    // 11:00.
    return collect([seconds](Instant now) { return now.adding(-seconds); });
}

QFuture<std::int64_t> NoteStoreResources::collect(std::function<Instant(Instant)> cutoff)
{
    // On the import queue, so never between an import's blob write and its record insert; queued
    // there rather than waited for from the pool, as an import before it may wait on the media worker.
    return m_store.onQueue(*m_store.m_lease->importQueue(), [this, cutoff = std::move(cutoff)] {
        return m_store.m_lease->importQueue()->sync([&] {
            const Instant orphanedBefore = cutoff(m_store.m_writer->now().date);
            QElapsedTimer timer;
            timer.start();
            // Records go first, and the hashes still in use come back from the same writer block.
            // A deletion that throws leaves before the file steps below, so no surviving record
            // loses its bytes.
            const ResourceWriter::OrphanCleanup cleanup = m_store.m_writer->queue().sync(
                [&] { return ResourceWriter(*m_store.m_writer).deleteOrphanedResources(orphanedBefore); });
            // Both calls take the hashes to keep, not the ones to delete. Passing a list of
            // deleted hashes would turn the clean-up round.
            const int blobs = m_store.m_blobs->removeBlobs(cleanup.hashesInUse);
            m_store.m_thumbnails->remove(cleanup.hashesInUse);
            // 86400 seconds is one day. A younger temporary file may belong to a write still under
            // way, so it is left.
            const int temporary = m_store.m_blobs->removeTemporaryFiles(m_store.m_writer->now().date.adding(-86400));
            qCInfo(logStore, "Resource GC: %lld rows, %d blobs, %d temporary files in %lld ms",
                   static_cast<long long>(cleanup.deleted), blobs, temporary,
                   static_cast<long long>(timer.elapsed()));
            return cleanup.deleted;
        });
    });
}

QFuture<std::optional<ResourceRecord>> NoteStoreResources::resource(const QString &id)
{
    return m_store.onReader([this, id] { return m_store.m_reader->resource(id); });
}

QFuture<std::vector<ResourceRecord>> NoteStoreResources::resources(const std::vector<QString> &ids)
{
    return m_store.onReader([this, ids] { return m_store.m_reader->resources(ids); });
}

QFuture<QSet<QString>> NoteStoreResources::resourceIDs(const QString &noteID)
{
    return m_store.onReader([this, noteID] { return m_store.m_reader->resourceIDs(noteID); });
}

QFuture<QByteArray> NoteStoreResources::resourceData(const ResourceRecord &record)
{
    return m_store.onPool([this, record] { return resourceDataSynchronously(record); });
}

QByteArray NoteStoreResources::resourceDataSynchronously(const ResourceRecord &record) const
{
    // Looked up by content hash and not by record id, so records with equal bytes read the same
    // blob.
    return m_store.m_blobs->data(record.sha256);
}

void NoteStoreResources::copyResource(const ResourceRecord &record, const QString &destination, int mode) const
{
    // The whole blob is read before the destination is created, so a failing read leaves no empty
    // file behind.
    const QByteArray bytes = resourceDataSynchronously(record);
    const QByteArray path = QFile::encodeName(destination);
    // Exclusive: an existing file is never replaced.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd < 0)
        throw StoreError::resourceStorageFailed(errno);
    qsizetype done = 0;
    // One write may take fewer bytes than offered: of 100 bytes it may take 60, and the next round
    // offers the 40 from offset 60. An empty blob skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // Interrupted by a signal before anything was written: the same offset is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close and unlink may overwrite errno. The partial file can be
            // removed since O_EXCL made sure this call created it.
            const int error = errno;
            ::close(fd);
            ::unlink(path.constData());
            throw StoreError::resourceStorageFailed(error);
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw StoreError::resourceStorageFailed(errno);
}

void NoteStoreResources::enqueueImport(const QString &id, const ResourceSource &source,
                                       const ResourceInspection &inspection, ImportCompletion completion)
{
    // Straight onto the import queue, so that waitForImports sees it from now on.
    m_store.onQueue(*m_store.m_lease->importQueue(), [this, id, source, inspection, completion = std::move(completion)] {
        std::optional<ResourceRecord> record;
        std::exception_ptr error;
        // The future of this job is dropped, so the completion is the only way for an error to
        // reach the caller. It gets either a record or an exception, not both.
        try {
            record = m_store.importResourceNow(id, source, inspection, ResourceLimits::maxByteSize);
        } catch (...) {
            error = std::current_exception();
        }
        // An empty function is allowed. As this runs on the import queue, a completion must not
        // call waitForImports or importResourceSynchronously, which refuse that queue.
        if (completion)
            completion(std::move(record), error);
    });
}

ResourceRecord NoteStoreResources::importResourceSynchronously(const QString &id, const ResourceSource &source,
                                                               const ResourceInspection &inspection)
{
    store_internal::requireOffQueue(*m_store.m_lease->importQueue(), "NoteStoreResources::importResourceSynchronously");
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreResources::importResourceSynchronously");
    return m_store.importResourceNow(id, source, inspection, ResourceLimits::maxByteSize);
}

bool NoteStoreResources::hasResourceSynchronously(const QString &id)
{
    // Outside the try, so a call from the wrong queue is not reported as a missing resource.
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreResources::hasResourceSynchronously");
    try {
        // Asked on the writer rather than the reader, so it comes after the writes already queued
        // there.
        return m_store.m_writer->queue().sync([&] {
            return m_store.m_writer->db()
                .queryOne("SELECT EXISTS (SELECT 1 FROM resources WHERE id = ?)", {id},
                          [](const Row &r) { return r.boolean(0); })
                .value_or(false);
        });
    } catch (const std::exception &) {
        return false;
    }
}

QString NoteStoreResources::blobURL(const ResourceRecord &record) const
{
    return m_store.m_blobs->url(record.sha256);
}

void NoteStoreResources::waitForImports()
{
    store_internal::requireOffQueue(*m_store.m_lease->importQueue(), "NoteStoreResources::waitForImports");
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreResources::waitForImports");
    // The empty block is a marker: once it has run, the work queued before it is done. Imports
    // queued later are not waited for.
    m_store.m_lease->importQueue()->sync([] {});
}

// Unlike enqueueImport, this takes the caller's size limit and delivers an error through the
// future.
QFuture<ResourceRecord> NoteStoreResources::importResource(const QString &id, const ResourceSource &source,
                                                  const ResourceInspection &inspection, std::int64_t maxByteSize)
{
    // Queued there, not waited for from the pool: measuring may wait on the media worker.
    return m_store.onQueue(*m_store.m_lease->importQueue(), [this, id, source, inspection, maxByteSize] {
        return m_store.importResourceNow(id, source, inspection, maxByteSize);
    });
}

} // namespace tovra
