// Notes and tasks brought in from outside under their own identifiers and dates; never
// overwrites. Futures fail with StoreError; the store must outlive them. Any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraCore/NoteLocation.h"
#include "TovraFoundation/Instant.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreImport {
public:
    explicit NoteStoreImport(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreImport(const NoteStoreImport &) = delete;
    NoteStoreImport &operator=(const NoteStoreImport &) = delete;

    // One note, whole or not at all; none when a note has the id already. invalidID for an id
    // that isn't a UUID (either case; stored lower-case), the document's own refusal before
    // anything is written, notFound for a missing notebook (none: the default one).
    QFuture<std::optional<NoteSummary>> importNote(const QString &id, const std::optional<QString> &notebookID,
                                                   const QString &title, const DocNode &document, Instant createdAt,
                                                   Instant updatedAt, std::optional<Instant> deletedAt, bool isPinned,
                                                   const std::optional<NoteLocation> &location);
    // Series, tasks and their reminders; items refused are dropped, the rest stays. Notes go
    // first: a task whose note isn't here is skipped. The number of tasks added.
    QFuture<int> importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                             const std::vector<TaskSeries> &series);

private:
    NoteStore &m_store;
};

} // namespace tovra
