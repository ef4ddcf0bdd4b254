// The writer's import of notes and tasks that arrive from outside with identifiers and dates
// of their own (library archives, Evernote exports, imported files). Never overwrites: what
// an identifier already names stays as it is, so importing twice adds nothing the second time,
// except the tags of a note that has none (an import cut short between a note and its tags).
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteLocation.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

struct ImportedNote;
struct ImportedNoteOutcome;

class ImportWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // One note under its own id (lower-case) with the given tags in its own IMMEDIATE
    // transaction (or the open one); none when the id exists. notFound for a missing notebook
    // (none: the default one) or tag.
    // The summary carries the dates as given; the stored texts are whole milliseconds.
    std::optional<NoteSummary> importNote(const QString &id, const std::optional<QString> &notebookID,
                                          const QString &title, const PreparedDocument &document, Instant createdAt,
                                          Instant updatedAt, std::optional<Instant> deletedAt, bool isPinned,
                                          const std::optional<NoteLocation> &location,
                                          const QSet<QString> &tagIDs = {});
    // The notes with their tags and tasks in one IMMEDIATE transaction (or the open one),
    // `documents` prepared from theirs in the same order; any refusal undoes them all.
    std::vector<ImportedNoteOutcome> importNotes(const std::vector<ImportedNote> &notes,
                                                 const std::vector<PreparedDocument> &documents);
    // Series, then tasks with their reminders, in one IMMEDIATE transaction with a savepoint
    // around each item: an item refused is dropped, the rest goes on. Tasks with a
    // non-canonical id or block id, a taken id, no note here or refused values are skipped
    // with their reminders. The number of tasks added. Not `refreshIndex`: the notes' search
    // rows are the caller's to write.
    int importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                    const std::vector<TaskSeries> &series, bool refreshIndex = true);

private:
    // importNote's work; the note's seq beside its summary. Not `indexed`: without its
    // search row, which the caller writes.
    std::optional<std::pair<std::int64_t, NoteSummary>>
    insertImported(const QString &id, const std::optional<QString> &notebookID, const QString &title,
                   const PreparedDocument &document, Instant createdAt, Instant updatedAt,
                   std::optional<Instant> deletedAt, bool isPinned, const std::optional<NoteLocation> &location,
                   const QSet<QString> &tagIDs, bool indexed, bool *tagsCompleted = nullptr);
    // The tags that exist among `tagIDs` onto a note that has no tags at all; true when it
    // got any.
    bool completeTags(const QString &noteID, const QSet<QString> &tagIDs);
    // Whether a note of that id would take tags: it isn't here, or it has none.
    bool takesTags(const QString &id);
    // The tags of those names, made where missing; a name the store refuses is left out.
    QSet<QString> namedTags(const QStringList &names);
    // Runs `write` between "SAVEPOINT import_item" and its release; on a failure rolls the
    // item back and answers false.
    bool importItem(const std::function<void()> &write);
};

} // namespace tovra
