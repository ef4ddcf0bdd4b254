// The writer's side of a note's version history. Inside the caller's transaction.
#pragma once

#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/Revisions.h"
#include "TovraStore/StoreWriter.h"

#include <optional>

namespace tovra {

class RevisionWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // A version of the stored content before a save, when a session began or the last version is old enough.
    void checkpointBeforeSave(const QString &noteID, const Stamp &stamp);
    // A version on request (the stored document when none is given); absent when it equals the newest.
    // notFound for a missing note.
    std::optional<NoteRevision> checkpoint(const QString &noteID, const std::optional<QString> &title,
                                           const std::optional<PreparedDocument> &document,
                                           std::optional<Instant> at, RevisionReason reason);
    // Stores one version and prunes the note's history; absent when it equals the newest
    // version (or is empty and `skipEmpty`).
    std::optional<NoteRevision> insertRevision(const QString &noteID, const QString &title, const QByteArray &json,
                                               std::int64_t schemaVersion, RevisionReason reason, Instant contentAt,
                                               const Stamp &stamp, bool skipEmpty);
    // Makes a version the note's content, keeping the replaced content as a version first.
    // notFound, inTrash, documentRejected (a text version for a paper note).
    NoteSummary restoreRevision(const NoteRevision &revision, const PreparedDocument &document,
                                std::optional<std::uint64_t> sequence);
    // Thins the note's history by age and caps it; protected versions stay.
    void pruneRevisions(const QString &noteID, const Stamp &stamp);
    // Maximal runs of non-white-space scalars.
    static std::int64_t wordCount(const QString &text);
};

} // namespace tovra
