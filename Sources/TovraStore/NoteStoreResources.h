// Attachments: importing, reading, copying and collecting them, and the queue of remote
// pictures waiting to be downloaded. Futures fail with StoreError; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/BlobStore.h"
#include "TovraStore/RemoteImages.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreResources {
public:
    explicit NoteStoreResources(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreResources(const NoteStoreResources &) = delete;
    NoteStoreResources &operator=(const NoteStoreResources &) = delete;

    // On the import queue, after every import queued before it: deletes the records
    // orphaned before the cutoff that nothing refers to, then the blob files and
    // thumbnails no record keeps and the blob store's temporary files older than a day.
    // The number of records deleted. A failing deletion throws and removes no file.
    QFuture<std::int64_t> collectGarbage(Instant orphanedBefore);
    // The same with the cutoff `seconds` before the store's own clock, so that what the store
    // has just stamped is never older than the cutoff, whatever the clock says.
    QFuture<std::int64_t> collectGarbageOlderThan(double seconds);

    // Attachment look-ups on the reader: the record, the distinct existing ones in id order,
    // the ids a note refers to.
    QFuture<std::optional<ResourceRecord>> resource(const QString &id);
    QFuture<std::vector<ResourceRecord>> resources(const std::vector<QString> &ids);
    QFuture<QSet<QString>> resourceIDs(const QString &noteID);
    // The plaintext of a record's blob (opened through the cipher when sealed); throws what
    // reading or opening throws.
    QFuture<QByteArray> resourceData(const ResourceRecord &record);
    QByteArray resourceDataSynchronously(const ResourceRecord &record) const;
    // The blob file (sealed in an encrypted library). Never fails.
    QString blobURL(const ResourceRecord &record) const;
    // Writes the plaintext to a new file; StoreError::resourceStorageFailed(EEXIST) when the
    // destination exists (it is left as it was), else errno.
    // Created with `mode` (less the umask), so a copy is never readable by others even briefly.
    void copyResource(const ResourceRecord &record, const QString &destination, int mode = 0644) const;
    // Queues an import behind the others; `completion` gets the record, or the error as an
    // exception pointer, on the import queue.
    using ImportCompletion = std::function<void(std::optional<ResourceRecord>, std::exception_ptr)>;
    void enqueueImport(const QString &id, const ResourceSource &source, const ResourceInspection &inspection,
                       ImportCompletion completion);
    // REQUIRES: neither on the import queue nor on the writer's queue (either would wait for itself).
    ResourceRecord importResourceSynchronously(const QString &id, const ResourceSource &source,
                                               const ResourceInspection &inspection);
    // False also when the query fails. REQUIRES: not on the writer's queue.
    bool hasResourceSynchronously(const QString &id);
    // Returns once every import queued before it has finished. REQUIRES: as above.
    void waitForImports();

    // On the import queue: stores the bytes once per hash and inserts the record (orphaned
    // until something refers to it), then wakes the job loop. invalidResourceID for an
    // invalid id, resourceTooLarge past `maxByteSize` (declared or read); names are cleaned
    // and a plain blob is measured again rather than trusting the caller.
    QFuture<ResourceRecord> importResource(const QString &id, const ResourceSource &source,
                                           const ResourceInspection &inspection,
                                           std::int64_t maxByteSize = ResourceLimits::maxByteSize);

    // Remote pictures.
    // Writes the requests, all or none; a queued id is replaced whole.
    QFuture<void> queueRemoteImages(const std::vector<RemoteImageRequest> &requests);
    // The same, blocking. Throws std::logic_error, writing nothing, on the writer's own queue.
    void queueRemoteImagesSynchronously(const std::vector<RemoteImageRequest> &requests);
    // Every queued request, failed ones too, earliest createdAt first; undecodable rows skipped.
    QFuture<std::vector<RemoteImageRequest>> remoteImages();
    QFuture<void> forgetRemoteImage(const QString &id);
    // One download pass over the due requests, at most 4 downloads at once. Never fails.
    // Passes must not overlap (the runner sees to that).
    QFuture<std::vector<RemoteImageOutcome>> runRemoteImages(std::shared_ptr<RemoteImageFetcher> fetcher, Instant now);
    // The earliest notBefore of the requests not failed; none also when reading fails.
    QFuture<std::optional<Instant>> nextRemoteImageDue();

private:
    QFuture<std::int64_t> collect(std::function<Instant(Instant)> cutoff);

    NoteStore &m_store;
};

} // namespace tovra
