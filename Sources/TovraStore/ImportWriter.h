// The writer's import of notes and tasks that arrive from outside with identifiers and dates
// of their own (library archives, Evernote exports, imported files). Never overwrites: what
// an identifier already names stays as it is, so importing twice adds nothing the second time.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteLocation.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class ImportWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // One note under its own id (lower-case) in its own IMMEDIATE transaction (or the open
    // one); none when the id exists. notFound for a missing notebook (none: the default one).
    // The summary carries the dates as given; the stored texts are whole milliseconds.
    std::optional<NoteSummary> importNote(const QString &id, const std::optional<QString> &notebookID,
                                          const QString &title, const PreparedDocument &document, Instant createdAt,
                                          Instant updatedAt, std::optional<Instant> deletedAt, bool isPinned,
                                          const std::optional<NoteLocation> &location);
    // Series, then tasks with their reminders, in one IMMEDIATE transaction with a savepoint
    // around each item: an item refused is dropped, the rest goes on. Tasks with a
    // non-canonical id or block id, a taken id, no note here or refused values are skipped
    // with their reminders. The number of tasks added.
    int importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                    const std::vector<TaskSeries> &series);

private:
    // Runs `write` between "SAVEPOINT import_item" and its release; on a failure rolls the
    // item back and answers false.
    bool importItem(const std::function<void()> &write);
};

} // namespace tovra
