// The writer's side of syncing that the note store itself needs: conflicts, the change
// feed and the storing of a note changed on another device.
#pragma once

#include "TovraStore/StoreWriter.h"
#include "TovraStore/SyncItem.h"

#include <optional>

namespace tovra {

class SyncWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Keeps a version that lost against another one as an open sync conflict; a note's
    // version with a valid document also enters the note's history (reason conflict) while
    // the note exists. Own IMMEDIATE transaction or the open one. Throws StoreError::sqlite.
    void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device);
    // Marks every open conflict of the item resolved now. One statement.
    void resolveSyncConflicts(SyncKind kind, const QString &itemID);
    // Moves the item to the end of the change feed.
    void markSyncChanged(SyncKind kind, const QString &id);
    // Stores another device's version of an existing note: its title and document replace the
    // stored ones (no checkpoint, no body-kind guard); a changed note keeps its previous
    // version (reason sync) and counts an outside change for an open editor. False, with
    // nothing written, for a payload without a valid document or readable createdAt/updatedAt.
    // Creating notes and the note's other fields (notebook, pin, dates, trash, tags, location)
    // are not applied yet. notFound for a missing note; a failed preparation throws.
    bool applySyncedNote(const QString &id, const JSONValue &payload);
};

} // namespace tovra
