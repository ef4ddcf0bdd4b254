// A note's version history: listing, reading, checkpoints and restoring. Futures fail with
// StoreError; any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraFoundation/Instant.h"
#include "TovraStore/Revisions.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreVersions {
public:
    explicit NoteStoreVersions(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreVersions(const NoteStoreVersions &) = delete;
    NoteStoreVersions &operator=(const NoteStoreVersions &) = delete;

    // The note's versions, newest content first; empty for an unknown note.
    QFuture<std::vector<NoteRevision>> revisions(const QString &noteID);
    // One version with its document in the current schema; notFound, documentTooNew, invalidDocument.
    QFuture<std::pair<NoteRevision, DocNode>> revision(const QString &id);
    // A version on request; absent when it equals the newest one (a manual request then
    // marks an automatic newest version as saved by the user and returns it).
    QFuture<std::optional<NoteRevision>> checkpoint(const QString &noteID, const std::optional<QString> &title,
                                                    const std::optional<DocNode> &document,
                                                    std::optional<Instant> at, RevisionReason reason);
    // Makes a version the note's content; the replaced content is kept as a version.
    QFuture<NoteSummary> restoreRevision(const QString &id, std::optional<std::uint64_t> sequence = std::nullopt);

private:
    NoteStore &m_store;
};

} // namespace tovra
