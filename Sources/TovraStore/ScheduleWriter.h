// The writer's reminders, repeat series and delivery records of tasks, and the six task
// commands about reminders, repeats, follow-ups and waiting. Inside the caller's
// transaction unless a comment says otherwise.
#pragma once

#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraStore/TaskWriter.h"

#include <optional>
#include <vector>

namespace tovra {

class ScheduleWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    std::optional<TaskSeries> seriesRow(const QString &id);
    // Inserts at revision 1, or rewrites the rule, anchor and state and raises the revision.
    void saveSeries(const TaskSeries &series, const Stamp &stamp);
    // The row's creation time is the stamp; the value's own is not written.
    void insertReminder(const Reminder &reminder, const Stamp &stamp);
    // Every field but the task and the creation time; a missing row is left alone.
    void updateReminder(const Reminder &reminder, const Stamp &stamp);
    // By creation time, then id; unreadable rows left out.
    std::vector<Reminder> reminderRows(const QString &taskID);
    // The keys of every reminder of these tasks.
    QSet<QString> reminderKeys(const std::vector<QString> &taskIDs);
    // Upserts, in their own IMMEDIATE transaction (or the open one); a delivered or missed
    // record only takes the same state again.
    void recordDeliveries(const std::vector<ReminderDelivery> &deliveries);

    // Carries out setReminders, snooze, setRepeat, createFollowUp, responseReceived and
    // uncomplete; any other command is left alone. Throws TaskException.
    void executeSchedule(const TaskCommand &command, const QString &operationID, const Stamp &stamp,
                         TaskCommandEffects &effects);
    // Makes the task's reminders the list, keeping the generation of the unchanged ones.
    void replaceReminders(const TaskRecord &task, const std::vector<Reminder> &reminders, const Stamp &stamp);
    // A new generation, without snooze, for each reminder whose base firing moved.
    void rescheduleReminders(const TaskRecord &before, const TaskRecord &after, const Stamp &stamp);
    // No history of its own besides being made, undone or redone.
    bool isUntouched(const QString &taskID);
    // Open or waiting, from the latest "completed" entry; absent otherwise.
    std::optional<TaskStatus> statusBeforeCompletion(const QString &taskID);
    // The next occurrence of a just completed repeating task: made, or an undone one brought back.
    void makeSuccessor(const TaskRecord &of, const QString &operationID, const Stamp &stamp,
                       TaskCommandEffects &effects);

private:
    void setRepeat(const TaskCommand::SetRepeat &c, const QString &operationID, const Stamp &stamp,
                   TaskCommandEffects &effects);
    void createFollowUp(const TaskCommand::CreateFollowUp &c, const QString &operationID, const Stamp &stamp,
                        TaskCommandEffects &effects);
    void uncomplete(const QString &id, const QString &operationID, const Stamp &stamp, TaskCommandEffects &effects);
    std::vector<TaskRecord> liveSuccessors(const QString &taskID);
};

} // namespace tovra
