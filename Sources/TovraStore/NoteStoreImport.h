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
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

// One note of a batch with its tags and its tasks (whose reminders go with them).
struct ImportedNote {
    QString id;
    std::optional<QString> notebookID;
    QString title;
    DocNode document;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt;
    bool isPinned = false;
    std::optional<NoteLocation> location;
    QSet<QString> tagIDs;
    // Tags found or made by name in the note's own write (names the store refuses are left
    // out): a note that isn't written leaves no tag behind.
    QStringList tagNames;
    std::vector<TaskRecord> tasks;
    std::vector<Reminder> reminders;
};

struct ImportedNoteOutcome {
    std::optional<NoteSummary> summary; // none: a note had the id already
    bool tagsCompleted = false;         // that note had no tags and got the imported ones
    int tasks = 0;
};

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
    // Many notes in one transaction, whole or not at all: each written as importNote writes
    // it, with its tags (those named made where missing, only for a note that takes them),
    // then its tasks as importTasks adds them. A refusal of any note (invalidID, its
    // document's, notFound for a missing notebook or tag) or a failed write leaves nothing of
    // the batch, the tags it made neither. One outcome per note, in order.
    QFuture<std::vector<ImportedNoteOutcome>> importNotes(std::vector<ImportedNote> notes);
    QFuture<int> importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                             const std::vector<TaskSeries> &series);

private:
    NoteStore &m_store;
};

} // namespace tovra
