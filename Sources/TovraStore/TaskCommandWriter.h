// Performing task commands on the writer: each command in one IMMEDIATE transaction that
// changes the task rows and their history, saves the documents handed over with it,
// records it in the operations outbox with the document changes the stored notes don't
// show yet, and keeps reminders from firing late. Idempotent by operation id.
#pragma once

#include "TovraTasks/TaskCommands.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/TaskWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

// A note document handed over with a task command, stored in the command's transaction.
// `sequence` is the note's save number from the application's save queue, if any.
struct TaskDocumentSave {
    QString noteID;
    DocNode document;
    std::optional<std::uint64_t> sequence;
};

// A TaskDocumentSave prepared off the writer.
struct PreparedTaskDocument {
    QString noteID;
    PreparedDocument document;
    std::optional<std::uint64_t> sequence;
};

class TaskCommandWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Runs the command in its own transaction; an operation id already recorded answers from
    // the outbox without performing anything. Throws TaskException (invalidID,
    // operationConflict, ...) or StoreError; nothing of a failed command remains.
    TaskCommandResult perform(const TaskCommand &command, const QString &operationID,
                              const std::vector<PreparedTaskDocument> &documents);
    // Carries out one command's row changes inside the open transaction.
    void execute(const TaskCommand &command, const QString &operationID, const Stamp &stamp,
                 TaskCommandEffects &effects);
    // The SHA-256, in lower-case hex, of the command as compact sorted JSON (name and every
    // argument, times as canonical timestamps): stable across releases.
    static QString commandHash(const TaskCommand &command);
    // The JSON the hash covers.
    static QByteArray commandText(const TaskCommand &command);

private:
    // The stored series of `written` and of the tasks' own, each once.
    std::vector<TaskSeries> seriesOf(const std::vector<TaskRecord> &tasks, const std::vector<QString> &written);
};

} // namespace tovra
