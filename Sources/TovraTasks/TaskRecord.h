// One task and its status and priority: plain values tied to a task block of a
// note, with the title cleaning rule, the export line and duplication. Any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraFoundation/Instant.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tovra {

enum class TaskStatus : std::uint8_t { open, waiting, completed, canceled };

namespace TaskStatuses {
QString rawValue(TaskStatus s);
// Exact, case-sensitive.
std::optional<TaskStatus> fromRaw(const QString &raw);
// Open and waiting.
inline bool isActive(TaskStatus s) { return s == TaskStatus::open || s == TaskStatus::waiting; }
constexpr std::array<TaskStatus, 4> allCases{TaskStatus::open, TaskStatus::waiting,
                                             TaskStatus::completed, TaskStatus::canceled};
} // namespace TaskStatuses

// Ordered low < medium < high.
enum class TaskPriority : std::uint8_t { low, medium, high };

namespace TaskPriorities {
QString rawValue(TaskPriority p);
std::optional<TaskPriority> fromRaw(const QString &raw);
// "Low", "Medium", "High".
QString label(TaskPriority p);
constexpr std::array<TaskPriority, 3> allCases{TaskPriority::low, TaskPriority::medium,
                                               TaskPriority::high};
} // namespace TaskPriorities

struct TaskRecord {
    static constexpr qsizetype maxTitleLength = 1000;
    static QString me() { return QStringLiteral("me"); }

    QString id;
    // What a reminder pass reads of every task, together at the front: a record is large, and
    // a pass over thousands of tasks then meets one or two of its cache lines, not five.
    TaskStatus status = TaskStatus::open;
    std::optional<Instant> deletedAt;
    std::optional<When> due;
    std::optional<When> nextCheck;
    QString noteID;
    QString blockID;
    QString title;
    std::optional<DocNode> details;
    bool flagged = false;
    std::optional<TaskPriority> priority;
    std::optional<QString> assignee;
    std::optional<QString> waitingOn;
    std::optional<QString> followUpOf;
    std::optional<QString> seriesID;
    std::optional<QString> occurrenceKey;
    std::optional<Instant> completedAt;
    Instant createdAt;
    Instant updatedAt;
    std::int64_t revision = 1;
    std::int64_t position = 0;

    TaskRecord() = default;
    // Stores what it is given (no cleaning); an absent `updatedAt` takes `createdAt`.
    TaskRecord(QString id, QString noteID, QString blockID, QString title,
               std::optional<DocNode> details, TaskStatus status, std::optional<When> due,
               bool flagged, std::optional<TaskPriority> priority, std::optional<QString> assignee,
               std::optional<QString> waitingOn, std::optional<When> nextCheck,
               std::optional<QString> followUpOf, std::optional<QString> seriesID,
               std::optional<QString> occurrenceKey, std::optional<Instant> completedAt,
               std::optional<Instant> deletedAt, Instant createdAt,
               std::optional<Instant> updatedAt, std::int64_t revision, std::int64_t position);

    bool isLive() const { return !deletedAt.has_value(); }
    bool isCompleted() const { return status == TaskStatus::completed; }

    // Line breaks and tabs become spaces, other controls go, the ends are trimmed and the
    // result is cut to 1,000 characters. May be empty.
    static QString normalizeTitle(const QString &text);
    // "Title (due 2024-03-07)" or "Title (due 2024-03-07 14:30 Europe/Berlin)".
    QString exportText() const;
    // A fresh open copy for a duplicated or pasted task block.
    TaskRecord duplicate(const QString &newID, const QString &newNoteID, const QString &newBlockID,
                         Instant now) const;

    friend bool operator==(const TaskRecord &a, const TaskRecord &b);
    friend bool operator!=(const TaskRecord &a, const TaskRecord &b) { return !(a == b); }
};

void PrintTo(const TaskRecord &task, std::ostream *os);

} // namespace tovra
