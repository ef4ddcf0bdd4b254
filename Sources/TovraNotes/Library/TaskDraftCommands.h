// Turns the task sheet's draft into task commands: a new task as `create`, then its repeat and
// its reminders; an edited task as only what differs, one command at a time in a fixed order,
// undone together as one "Edit Task" step. Everything goes through the task repository
// quietly; the sheet shows `message`'s sentence. Collaborators: the task repository, and
// hooks for flushing a note, refreshing the note list and waking the reminder scheduler
// (empty hooks do nothing). Main thread only.
#pragma once

#include "TovraTasks/TaskCommands.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>
#include <memory>

class QUndoStack;

namespace tovra {

class TaskDraft;
class TaskRepository;

class TaskDraftCommands : public QObject {
    Q_OBJECT
public:
    explicit TaskDraftCommands(TaskRepository &tasks, QObject *parent = nullptr);

    // Saves the note's pending edits before a task block goes in at a position.
    std::function<QFuture<void>(const QString &noteID)> flushNote;
    std::function<QFuture<void>()> refreshNotes;
    std::function<void()> reminderAdded;

    // True when the task was created (or its edit saved) completely. False at once, with
    // nothing changed, for a title problem or a commit already running; false after a failure
    // with the reason in the draft's `error`. The draft must outlive the future.
    QFuture<bool> commit(TaskDraft &draft, QUndoStack *undoStack);
    // The sentence for the repository's last quiet error, or the fallback.
    QString message(const QString &fallback) const;
    static QString message(const std::exception_ptr &error, const QString &fallback);

    static QString unsavedFallback() { return QStringLiteral("The task couldn't be saved. Your draft is kept; try again."); }

private:
    struct Run;
    void create(std::shared_ptr<Run> run);
    void afterCreate(std::shared_ptr<Run> run);
    // The created task as stored now, for the next retry to compare with.
    void keepStored(const std::shared_ptr<Run> &run);
    void moveToNote(std::shared_ptr<Run> run);
    void setRepeat(std::shared_ptr<Run> run);
    void setReminders(std::shared_ptr<Run> run);
    void finishCreate(std::shared_ptr<Run> run, bool partial);
    // The edit path: `record` is the task as stored now.
    void save(std::shared_ptr<Run> run, const TaskRecord &record);
    void saveStep(std::shared_ptr<Run> run, int step);
    void finishSave(std::shared_ptr<Run> run, bool ok);
    void runCommand(const TaskCommand &command, std::function<void(bool)> next);
    void finish(std::shared_ptr<Run> run, bool result);

    TaskRepository &m_tasks;
};

} // namespace tovra
