// A working copy's journal: flushing, compacting, exporting and fencing the in-memory database.
// Any thread.
#pragma once

#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/WorkingCopy.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreWorkingCopies {
public:
    explicit NoteStoreWorkingCopies(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreWorkingCopies(const NoteStoreWorkingCopies &) = delete;
    NoteStoreWorkingCopies &operator=(const NoteStoreWorkingCopies &) = delete;

    // Hands pending changes to the journal; nothing for an ordinary library file.
    QFuture<void> flushWorkingCopy();
    // The same, blocking. REQUIRES: not called on the writer's queue.
    void flushWorkingCopySynchronously();
    // Replaces the journal by one snapshot (the working copy's own journal when it has one).
    QFuture<void> compactWorkingCopy(std::shared_ptr<WorkingCopyJournal> journal);
    // The database as bytes, after a flush; with `fence` the writer stays query-only until unfence().
    QFuture<QByteArray> exportWorkingCopy(bool fence);
    QFuture<void> unfence();
    QFuture<void> setReadOnly(bool readOnly);
    // The SHA-256 of every attachment record, each once.
    QFuture<std::vector<QString>> resourceHashes();

private:
    NoteStore &m_store;
};

} // namespace tovra
