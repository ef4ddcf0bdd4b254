// What the task inspector and its sections use around the task repository: the task
// controller (the repository, opening a task's note, the task sheet, links), the reminder
// scheduler (may be null) and the title of a note when the library knows it. Main thread only.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra {

class ReminderScheduler;
class TaskController;
class TaskRepository;

struct TaskInspectorParts {
    TaskController *tasks = nullptr;
    ReminderScheduler *reminders = nullptr;
    // A note's title from the shortcut titles or the note list; none when neither has it.
    std::function<std::optional<QString>(const QString &noteID)> noteTitle;

    TaskRepository &repository() const;
};

} // namespace tovra
