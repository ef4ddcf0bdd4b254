#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/ResourceWriter.h"

#include <QtCore/QElapsedTimer>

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

} // namespace tovra
