#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/ResourceWriter.h"

#include "TovraStore/StoreError.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tovra {

QFuture<std::int64_t> NoteStore::collectGarbage(Instant orphanedBefore)
{
    return onPool([this, orphanedBefore] {
        // On the import queue, so never between an import's blob write and its record insert.
        return m_lease->importQueue()->sync([&] {
            QElapsedTimer timer;
            timer.start();
            const ResourceWriter::OrphanCleanup cleanup = m_writer->queue().sync(
                [&] { return ResourceWriter(*m_writer).deleteOrphanedResources(orphanedBefore); });
            const int blobs = m_blobs->removeBlobs(cleanup.hashesInUse);
            m_thumbnails->remove(cleanup.hashesInUse);
            const int temporary = m_blobs->removeTemporaryFiles(m_writer->now().date.adding(-86400));
            qCInfo(logStore, "Resource GC: %lld rows, %d blobs, %d temporary files in %lld ms",
                   static_cast<long long>(cleanup.deleted), blobs, temporary,
                   static_cast<long long>(timer.elapsed()));
            return cleanup.deleted;
        });
    });
}

QFuture<std::optional<ResourceRecord>> NoteStore::resource(const QString &id)
{
    return onReader([this, id] { return m_reader->resource(id); });
}

QFuture<std::vector<ResourceRecord>> NoteStore::resources(const std::vector<QString> &ids)
{
    return onReader([this, ids] { return m_reader->resources(ids); });
}

QFuture<QSet<QString>> NoteStore::resourceIDs(const QString &noteID)
{
    return onReader([this, noteID] { return m_reader->resourceIDs(noteID); });
}

QFuture<QByteArray> NoteStore::resourceData(const ResourceRecord &record)
{
    return onPool([this, record] { return resourceDataSynchronously(record); });
}

QByteArray NoteStore::resourceDataSynchronously(const ResourceRecord &record) const
{
    return m_blobs->data(record.sha256);
}

void NoteStore::copyResource(const ResourceRecord &record, const QString &destination) const
{
    const QByteArray bytes = resourceDataSynchronously(record);
    const QByteArray path = QFile::encodeName(destination);
    // Exclusive: an existing file is never replaced.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw StoreError::resourceStorageFailed(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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

void NoteStore::enqueueImport(const QString &id, const ResourceSource &source, const ResourceInspection &inspection,
                              ImportCompletion completion)
{
    // Straight onto the import queue, so that waitForImports sees it from now on.
    onQueue(*m_lease->importQueue(), [this, id, source, inspection, completion = std::move(completion)] {
        std::optional<ResourceRecord> record;
        std::exception_ptr error;
        try {
            record = importResourceNow(id, source, inspection, ResourceLimits::maxByteSize);
        } catch (...) {
            error = std::current_exception();
        }
        if (completion)
            completion(std::move(record), error);
    });
}

ResourceRecord NoteStore::importResourceSynchronously(const QString &id, const ResourceSource &source,
                                                      const ResourceInspection &inspection)
{
    Q_ASSERT(!m_lease->importQueue()->isCurrent() && !m_writer->queue().isCurrent());
    return importResourceNow(id, source, inspection, ResourceLimits::maxByteSize);
}

bool NoteStore::hasResourceSynchronously(const QString &id)
{
    Q_ASSERT(!m_writer->queue().isCurrent());
    try {
        return m_writer->queue().sync([&] {
            return m_writer->db()
                .queryOne("SELECT EXISTS (SELECT 1 FROM resources WHERE id = ?)", {id},
                          [](const Row &r) { return r.boolean(0); })
                .value_or(false);
        });
    } catch (const std::exception &) {
        return false;
    }
}

void NoteStore::waitForImports()
{
    Q_ASSERT(!m_lease->importQueue()->isCurrent() && !m_writer->queue().isCurrent());
    m_lease->importQueue()->sync([] {});
}

QFuture<ResourceRecord> NoteStore::importResource(const QString &id, const ResourceSource &source,
                                                  const ResourceInspection &inspection, std::int64_t maxByteSize)
{
    return onPool([this, id, source, inspection, maxByteSize] {
        return importResourceNow(id, source, inspection, maxByteSize);
    });
}

} // namespace tovra
