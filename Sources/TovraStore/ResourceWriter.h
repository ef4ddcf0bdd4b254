// The writer's attachment records, the notes' references to them and their jobs.
// insertResource and deleteOrphanedResources join an open transaction or run in their own
// IMMEDIATE one; the others run inside the caller's.
#pragma once

#include "TovraStore/ResourceRecord.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

namespace tovra {

class ResourceWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // A new attachment record, orphaned from its creation unless a note already names the
    // id; its jobs are queued. An existing id with the same hash returns that record and
    // writes nothing; with another hash it throws resourceConflict.
    ResourceRecord insertResource(const QString &id, const QString &sha256, const ResourceInspection &metadata);
    struct OrphanCleanup {
        std::int64_t deleted = 0;
        QSet<QString> hashesInUse; // every hash a record still has: its blob stays
    };
    // Purges signatures deleted before the cutoff, then deletes the records orphaned
    // strictly before it that nothing refers to, with the text and jobs of gone hashes.
    OrphanCleanup deleteOrphanedResources(Instant before);
    // Queues text extraction and thumbnail jobs for a record just inserted.
    void enqueueJobs(const ResourceRecord &record, const Stamp &stamp);

    // Makes the note's attachment references equal to `ids`; whether they changed.
    bool replaceResourceReferences(const QString &noteID, const QSet<QString> &ids, const Stamp &stamp);
    // Marks orphaned those of the records that no note, version or signature refers to.
    void orphanIfUnreferenced(const QSet<QString> &ids, const Stamp &stamp);
};

} // namespace tovra
