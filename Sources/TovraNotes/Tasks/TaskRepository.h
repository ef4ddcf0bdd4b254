// The application's one in-memory copy of every task of the open library, with the tasks'
// reminders and repeat series. Views and task rows read it without touching the store; every
// change goes through `submit`, which shows it at once, registers undo, queues the command on
// the library's save queue behind earlier note saves, and takes the store's records when they
// come. Refreshes after saves and reloads merge the store's records without overwriting
// commands still in flight. It is the editor's TaskProvider. Collaborators, held weakly: the
// saving controller (save queue, numbering, autosavers), the presentation (errors, notices)
// and the reminder scheduler (asked for a pass after each change). Main thread only.
#pragma once

#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskQuery.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraEditor/TaskProvider.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraNotes/Support/WeakPart.h"
#include "TovraNotes/Tasks/TaskHost.h"
#include "TovraNotes/Tasks/TaskStore.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QUndoStack;

namespace tovra {

class ReminderScheduler;
class SaveQueue;
class TaskPopovers;

class TaskRepository : public QObject, public TaskProvider {
    Q_OBJECT
public:
    // How a command is submitted. Undo is registered only with both `undo` and `undoStack`;
    // `redo` defaults to the command. An empty operation id takes a fresh one.
    struct Submission {
        TaskTextView *from = nullptr;
        std::optional<TaskCommand> undo;
        std::optional<TaskCommand> redo;
        QUndoStack *undoStack = nullptr;
        QString actionName;
        QString operationID;
        bool quiet = false;
        // The undo is registered once the command succeeded, in one step with the text its
        // document changes bring to an editor whose stack is `undoStack` (a task made from a
        // sheet over the note's editor: one Undo takes both away, the typing before stays).
        bool undoAfterChanges = false;
    };

    explicit TaskRepository(std::shared_ptr<TaskStore> store, QObject *parent = nullptr);
    ~TaskRepository() override;

    // The library model's parts; any may be null (no model: no reports, notices or passes, and
    // commands run on a save queue of their own).
    void setModel(WeakPart<NoteSaves> saving, WeakPart<TaskNotices> presentation, ReminderScheduler *reminders);
    bool hasModel() const;
    // Seams for tests: the clock, the local time zone and the day timer.
    void setClock(std::function<Instant()> clock) { m_clock = std::move(clock); }
    void setTimeZone(std::function<QTimeZone()> zone) { m_zone = std::move(zone); }
    void setTimerFactory(const SaveTimerFactory &factory) { m_dayTimer = factory(); }
    // The clock and the local zone the repository works with (the seams above).
    Instant now() const { return m_clock(); }
    QTimeZone timeZone() const { return m_zone(); }
    void setPopovers(TaskPopovers *popovers);
    TaskStore &store() { return *m_store; }

    // --- Loading ---
    // The first load; whatever fails is reported once as "Couldn't load tasks", and the
    // repository is loaded afterwards in every case.
    QFuture<void> load();
    // Re-reads everything after changes made outside the command path, by the merge rule.
    QFuture<void> reloadAll();
    // Re-reads reminders and series; fails with the store's error.
    QFuture<void> loadSchedules();
    // Finishes once the first load has.
    QFuture<void> waitUntilLoaded();
    // The wall clock jumped: the day timer is armed again for the next local midnight.
    void clockChanged();

    // --- Reads; none touches the store ---
    const QHash<QString, TaskRecord> &tasks() const { return m_tasks; }
    int version() const { return m_version; }
    bool loaded() const { return m_loaded; }
    const std::vector<TaskRecord> &needingRecovery() const { return m_needingRecovery; }
    const QHash<QString, std::vector<Reminder>> &reminders() const { return m_reminders; }
    const QHash<QString, TaskSeries> &series() const { return m_series; }
    std::optional<TaskSeries> seriesFor(const QString &taskID) const;
    // Live tasks of the note by position, then id.
    std::vector<TaskRecord> tasksInNote(const QString &noteID) const;
    TaskProgress progress(const QString &noteID) const;
    int activeCount() const;
    QSet<QString> busyTaskIDs() const;
    std::vector<Reminder> allReminders() const;
    const std::optional<std::exception_ptr> &lastQuietError() const { return m_lastQuietError; }
    int inFlight(const QString &id) const { return m_inFlight.value(id, 0); }
    std::size_t queuedCount() const { return m_queued.size(); }
    const std::set<QString> &removedBlocks() const { return m_removedBlocks; }

    // --- Open editors ---
    // The editor session starts loading the note; refreshes leave it alone until it registers.
    void noteOpening(const QString &noteID) { m_opening.insert(noteID); }
    // The session's read ended without an editor (failed, closed meanwhile, a paper note).
    void noteOpeningEnded(const QString &noteID) { m_opening.erase(noteID); }
    const std::set<QString> &opening() const { return m_opening; }
    void registerEditor(TaskTextView *view, const QString &noteID);
    void unregisterEditor(TaskTextView *view, const QString &noteID);
    TaskTextView *editor(const QString &noteID) const;

    // Performs every queued command, blocking; false when one failed with more than a task
    // error. At quit only; never on the store's writer.
    bool flushSynchronously();

    // --- Commands ---
    // Returns at once; the future has the store's result, or nothing on failure.
    QFuture<std::optional<TaskCommandResult>> submit(const TaskCommand &command, const Submission &how);
    // Pushes an undo step on the stack that submits `undo` (not quietly) and, redone, `redo`.
    void registerUndo(const TaskCommand &undo, const TaskCommand &redo, QUndoStack *stack, const QString &actionName)
    {
        registerUndo(undo, redo, stack, actionName, std::make_shared<bool>(false));
    }
    // The user's text for a task error, when there is a more precise one than the title.
    static std::optional<QString> message(TaskError error);

    // --- Refreshing ---
    QFuture<void> refresh(const QStringList &ids);
    QFuture<void> refreshNote(const QString &noteID);
    // After the note was saved: refresh it, then bring pending changes into stored notes.
    QFuture<void> noteSaved(const QString &noteID);
    // How many times noteSaved ran, each a read of the note's tasks and of the pending changes.
    std::uint64_t savesFollowed() const { return m_savesFollowed; }
    QFuture<void> applyPendingToStoredNotes();

    // --- TaskProvider ---
    std::optional<TaskRecord> task(const QString &id) const override;
    void perform(const TaskCommand &command, TaskTextView *from) override;
    bool isDetached(const TaskBlock &block) const override;
    void taskBlocksRemoved(const std::vector<TaskBlock> &blocks, TaskTextView *from) override;
    void showTaskDetails(const QString &id, QWidget *anchor, TaskTextView *from) override;
    void chooseNoteForTask(const QString &id, QWidget *anchor, TaskTextView *from) override;
    void revealTask(const QString &id) override;
    TaskIndicators indicators(const QString &id) const override;
    void createFollowUp(const QString &id, QWidget *anchor, TaskTextView *from) override;
    QString timeZoneIdentifier() const override;

    // Opens a task's note and reveals the task (set by the library model).
    std::function<void(const QString &taskID)> openTask;

    static constexpr std::size_t removedBlocksLimit = 5000;

signals:
    // Every change notice, with the changed ids (empty: anything may have changed).
    void changed(const QSet<QString> &ids);
    void loadedChanged();
    void needingRecoveryChanged();
    // At the start of flushSynchronously: typing not yet committed in a task's fields outside the
    // notes (a title in the Tasks window) is submitted now, so that it joins the queue being written.
    void aboutToFlush();

private:
    struct QueuedCommand {
        QString operationID;
        TaskCommand command;
        std::function<std::vector<TaskDocumentSave>()> documents;
    };
    struct WeakEditor {
        TaskTextView *view = nullptr;
        std::weak_ptr<const int> lifetime;
        TaskTextView *live() const { return lifetime.expired() ? nullptr : view; }
    };
    class UndoStep;

    void notifyChanged(const QSet<QString> &ids);
    void scheduleDayChange();
    void reconcileReminders();
    void finishLoad(std::shared_ptr<QPromise<void>> done);
    void assignNeedingRecovery(std::vector<TaskRecord> list);
    void applyOptimistically(const TaskCommand &command, bool notify);
    void registerUndo(const TaskCommand &undo, const TaskCommand &redo, QUndoStack *stack, const QString &actionName,
                      const std::shared_ptr<bool> &failed);
    void complete(const TaskCommand &command, const QString &operationID, const Submission &how,
                  QFuture<TaskCommandResult> outcome, std::shared_ptr<QPromise<std::optional<TaskCommandResult>>> done,
                  std::shared_ptr<bool> failed);
    QFuture<void> route(const std::vector<TaskDocumentChange> &changes, TaskTextView *issuer, QUndoStack *stack);
    void refreshFrom(std::shared_ptr<QStringList> ids, qsizetype index, std::shared_ptr<QPromise<void>> done);
    void refreshNotesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                          std::shared_ptr<QPromise<void>> done);
    // Which ids take the store's value in a full reload that began at `read`.
    bool takesStoreValue(const QString &id, const TaskRecord *fresh, const TaskRecord *cached, std::uint64_t read) const;
    // A store read may have run before a command's write: its answer is stale for every task a
    // command was submitted or answered for since the read began, even one finished by now.
    std::uint64_t readBegins() const { return m_commandTicks; }
    bool changedSince(const QString &id, std::uint64_t read) const
    {
        return m_inFlight.value(id, 0) != 0 || m_changedAt.value(id, 0) > read;
    }
    void commandTouched(const QStringList &ids);
    SaveQueue &saveQueue();

    std::shared_ptr<TaskStore> m_store;
    WeakPart<NoteSaves> m_saving;
    WeakPart<TaskNotices> m_presentation;
    QPointer<ReminderScheduler> m_reminderScheduler;
    QPointer<TaskPopovers> m_popovers;
    std::unique_ptr<SaveQueue> m_privateQueue;

    QHash<QString, TaskRecord> m_tasks;
    std::optional<std::exception_ptr> m_lastQuietError;
    int m_version = 0;
    bool m_loaded = false;
    std::vector<TaskRecord> m_needingRecovery;
    QHash<QString, std::vector<Reminder>> m_reminders;
    QHash<QString, TaskSeries> m_series;
    QHash<QString, WeakEditor> m_editors;
    std::set<QString> m_opening;
    std::uint64_t m_savesFollowed = 0;
    std::set<QString> m_removedBlocks;
    QHash<QString, int> m_inFlight;
    std::uint64_t m_commandTicks = 0;
    QHash<QString, std::uint64_t> m_changedAt;
    std::vector<QueuedCommand> m_queued;
    std::vector<std::shared_ptr<QPromise<void>>> m_loadWaiters;
    std::unique_ptr<SaveTimer> m_dayTimer;
    std::function<Instant()> m_clock;
    std::function<QTimeZone()> m_zone;
};

} // namespace tovra
