// Task commands and their companions: the partial update of a task with its inverse
// for undo, the document changes a command asks for, its result, history entries and
// the reasons a command is refused. Plain values; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCore/Blocks.h"
#include "TovraTasks/Recurrence.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tovra {

// A partial update: an unset field leaves the task alone; the two-level fields may be set to absent.
struct TaskPatch {
    // Initialised here so that a patch names only the fields it sets (TaskPatch{.title = ...}).
    std::optional<QString> title{};
    std::optional<std::optional<DocNode>> details{};
    std::optional<std::optional<When>> due{};
    std::optional<bool> flagged{};
    std::optional<std::optional<TaskPriority>> priority{};
    std::optional<std::optional<QString>> assignee{};
    std::optional<TaskStatus> status{};
    std::optional<std::optional<QString>> waitingOn{};
    std::optional<std::optional<When>> nextCheck{};

    bool isEmpty() const;
    // Set fields take the patch's value; nothing else changes (no cleaning, no stamps).
    TaskRecord applied(const TaskRecord &record) const;
    // The patch that puts back what this one would change on `record`.
    TaskPatch inverse(const TaskRecord &record) const;
    // "title", "details", "due", "flagged", "priority", "assignee", "status", "waitingOn",
    // "nextCheck" for the set fields, in that order.
    QStringList fieldNames() const;

    friend bool operator==(const TaskPatch &, const TaskPatch &) = default;
};

// A task block that a command inserts into or removes from a note's document.
struct TaskDocumentChange {
    enum class Kind : std::uint8_t { insert, remove };
    Kind kind = Kind::insert;
    QString noteID;
    TaskBlock block;                     // insert
    std::optional<std::int64_t> position; // insert: absent or beyond the end is the end
    QString removedBlockID;              // remove

    static TaskDocumentChange insert(QString noteID, TaskBlock block, std::optional<std::int64_t> position)
    {
        return {Kind::insert, std::move(noteID), std::move(block), position, {}};
    }
    static TaskDocumentChange remove(QString noteID, QString blockID)
    {
        return {Kind::remove, std::move(noteID), {}, std::nullopt, std::move(blockID)};
    }

    QString blockID() const { return kind == Kind::insert ? block.blockID : removedBlockID; }
    // Insert: the note holds the block; remove: it doesn't.
    bool isSatisfied(const QSet<QString> &blockIDs) const;

    friend bool operator==(const TaskDocumentChange &, const TaskDocumentChange &) = default;
};

struct TaskCommand {
    struct Create { TaskRecord record; std::optional<std::int64_t> position; friend bool operator==(const Create &, const Create &) = default; };
    struct CreateMany { std::vector<TaskRecord> records; friend bool operator==(const CreateMany &, const CreateMany &) = default; };
    struct Update { QString id; TaskPatch patch; friend bool operator==(const Update &, const Update &) = default; };
    struct Complete { QString id; friend bool operator==(const Complete &, const Complete &) = default; };
    struct Reopen { QString id; friend bool operator==(const Reopen &, const Reopen &) = default; };
    struct Trash { QStringList ids; friend bool operator==(const Trash &, const Trash &) = default; };
    struct Restore { QStringList ids; friend bool operator==(const Restore &, const Restore &) = default; };
    struct Move { QString id; QString toNoteID; std::optional<std::int64_t> position; friend bool operator==(const Move &, const Move &) = default; };
    struct ConvertToChecklist { QString id; friend bool operator==(const ConvertToChecklist &, const ConvertToChecklist &) = default; };
    struct SetReminders { QString taskID; std::vector<Reminder> reminders; friend bool operator==(const SetReminders &, const SetReminders &) = default; };
    struct Snooze { QString taskID; QString reminderID; Instant until; friend bool operator==(const Snooze &, const Snooze &) = default; };
    struct SetRepeat { QString taskID; std::optional<RecurrenceRule> rule; friend bool operator==(const SetRepeat &, const SetRepeat &) = default; };
    struct CreateFollowUp {
        TaskRecord record;
        QString of;
        std::vector<Reminder> reminders;
        bool completeOriginal = false;
        std::optional<std::int64_t> position;
        friend bool operator==(const CreateFollowUp &, const CreateFollowUp &) = default;
    };
    struct ResponseReceived { QString id; friend bool operator==(const ResponseReceived &, const ResponseReceived &) = default; };
    struct Uncomplete { QString id; friend bool operator==(const Uncomplete &, const Uncomplete &) = default; };

    using Payload = std::variant<Create, CreateMany, Update, Complete, Reopen, Trash, Restore, Move,
                                 ConvertToChecklist, SetReminders, Snooze, SetRepeat, CreateFollowUp,
                                 ResponseReceived, Uncomplete>;
    Payload payload;

    template <typename T>
        requires std::is_constructible_v<Payload, T> && (!std::is_same_v<std::decay_t<T>, TaskCommand>)
    TaskCommand(T value) : payload(std::move(value)) {}

    // The text kept with the command in the operations outbox: the case name, unabridged.
    QString name() const;
    // The tasks the command concerns, in order (duplicates kept).
    QStringList taskIDs() const;
    // Changes task fields and schedules only, never a note's blocks.
    bool changesFieldsOnly() const;

    friend bool operator==(const TaskCommand &, const TaskCommand &) = default;
};

struct TaskCommandResult {
    QString operationID;
    std::vector<TaskRecord> tasks;
    std::vector<TaskDocumentChange> pending;
    std::vector<Reminder> reminders;
    // The series of the tasks returned, and those the command wrote (a repeat turned off).
    std::vector<TaskSeries> series;
    QStringList notices;
    friend bool operator==(const TaskCommandResult &, const TaskCommandResult &) = default;
};

struct TaskActivity {
    QString id;
    QString taskID;
    QString action;
    Instant at;
    std::optional<QString> operationID;
    QStringList fields;
    friend bool operator==(const TaskActivity &, const TaskActivity &) = default;
};

// Why a task command or task-related write was refused. No text of its own.
enum class TaskError : std::uint8_t {
    notFound,
    emptyTitle,
    invalidTimeZone,
    invalidID,
    noteUnavailable,
    inTrash,
    duplicateID,
    operationConflict,
    invalidDate,
    invalidRepeat,
    invalidReminder,
};

// Carries a TaskError where a refusal has to travel as an exception.
class TaskException : public AppError {
public:
    explicit TaskException(TaskError error) : m_error(error) {}
    TaskError error() const { return m_error; }
    const char *what() const noexcept override { return "TaskError"; }

private:
    TaskError m_error;
};

} // namespace tovra
