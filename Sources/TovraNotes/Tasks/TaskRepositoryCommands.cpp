// Submitting task commands: the optimistic change, undo on the caller's stack, the store job
// on the save queue, taking the result and routing its document changes.
#include "TovraNotes/Tasks/TaskRepository.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/SaveQueue.h"
#include "TovraNotes/Support/SaveSnapshot.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Log.h"

#include <QtGui/QUndoStack>

#include <limits>

namespace tovra {

using namespace tasks_internal;

namespace {
// Merges the call operators of several lambdas into one visitor, so std::visit picks the handler
// by the payload's type; a payload type that no handler accepts fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Stands in for a missing position: the task sorts behind those with smaller positions until the
// store's record replaces it.
constexpr std::int64_t endOfNote = std::numeric_limits<std::int64_t>::max();

} // namespace

// The undo step of a submitted command: undo submits the inverse, redo the command again;
// the push's own first redo is the submission that already happened. A command the store
// refused leaves nothing to undo: its step does nothing and leaves the stack.
class TaskRepository::UndoStep : public QUndoCommand {
public:
    UndoStep(TaskRepository *repository, TaskCommand undo, TaskCommand redo, QUndoStack *stack, const QString &name,
             std::shared_ptr<bool> failed)
        : QUndoCommand(name), m_repository(repository), m_undo(std::move(undo)), m_redo(std::move(redo)),
          m_stack(stack), m_failed(std::move(failed))
    {
    }
    // The flag turns true only when the store's refusal arrives. An undo made before that still
    // submits the inverse, which queues behind the original command.
    void undo() override
    {
        if (*m_failed) {
            // QUndoStack deletes a command that is obsolete once its undo() returns, so the dead
            // step doesn't come back as a redo.
            setObsolete(true);
            return;
        }
        submit(m_undo);
    }
    void redo() override
    {
        // QUndoStack::push calls redo() at once. That first call finds false, stores true and
        // submits nothing; each later call finds true and submits.
        if (std::exchange(m_pushed, true))
            submit(m_redo);
    }

private:
    void submit(const TaskCommand &command)
    {
        // The step lives on the caller's stack, which may outlast the repository; the QPointer is
        // null by then.
        if (!m_repository)
            return;
        Submission how;
        // With no `undo` in the submission this registers no new step. The stack is passed on so
        // that route can recognise the editor that uses it.
        how.undoStack = m_stack;
        m_repository->submit(command, how);
    }
    QPointer<TaskRepository> m_repository;
    TaskCommand m_undo;
    TaskCommand m_redo;
    // A plain pointer is enough, because the stack owns this step and deletes it no later than
    // itself.
    QUndoStack *m_stack;
    // Shared with the submission that pushed this step; complete sets it when the store refuses
    // the command.
    std::shared_ptr<bool> m_failed;
    bool m_pushed = false;
};

// Returns nothing for errors without a text of their own, and complete then leaves the reported
// title standing.
std::optional<QString> TaskRepository::message(TaskError error)
{
    switch (error) {
    case TaskError::notFound:
        return QStringLiteral("That task no longer exists.");
    case TaskError::emptyTitle:
        return QStringLiteral("A task needs a title.");
    case TaskError::invalidTimeZone:
        return QStringLiteral("That time zone isn't known on this computer.");
    case TaskError::noteUnavailable:
        return QStringLiteral("That note is in the Trash or no longer exists.");
    case TaskError::inTrash:
        return QStringLiteral("That task is in the Trash.");
    default:
        return std::nullopt;
    }
}

// Registers no undo step here, and a failure is reported rather than kept quiet.
void TaskRepository::perform(const TaskCommand &command, TaskTextView *from)
{
    Submission how;
    how.from = from;
    submit(command, how);
}

// The cache changes first, so views show the result before the store has run. A failure doesn't
// reach the caller as an exception: the future then holds an empty optional, after complete has
// re-read the store.
QFuture<std::optional<TaskCommandResult>> TaskRepository::submit(const TaskCommand &command, const Submission &how)
{
    // The id links the entry in `m_queued` to its answer; complete searches by it.
    const QString operationID = how.operationID.isEmpty() ? ID::make() : how.operationID;
    applyOptimistically(command, true);
    auto failed = std::make_shared<bool>(false);
    // With `undoAfterChanges` nothing is pushed yet; complete does that once the command has
    // succeeded.
    if (how.undo && how.undoStack && !how.undoAfterChanges)
        registerUndo(*how.undo, how.redo.value_or(command), how.undoStack, how.actionName, failed);
    // A count, not a flag, since several commands can be out for one task: after two submissions
    // it is 2, and the first answer lowers it to 1, so changedSince still holds.
    for (const QString &id : command.taskIDs())
        m_inFlight[id] = m_inFlight.value(id, 0) + 1;
    commandTouched(command.taskIDs());

    std::function<std::vector<TaskDocumentSave>()> documents = [] { return std::vector<TaskDocumentSave>{}; };
    std::optional<QString> noteID = how.from ? how.from->taskNoteID() : std::nullopt;
    if (how.from && noteID && m_saving) {
        // Text and save number are taken together now, so they describe the same moment even
        // though the job runs later. The blocks are built only when the job calls `documents`.
        const EditorSnapshot snapshot = how.from->documentSnapshot();
        const std::uint64_t sequence = m_saving->nextSaveNumber(*noteID);
        documents = [snapshot, sequence, id = *noteID] {
            return std::vector<TaskDocumentSave>{{id, Blocks::build(snapshot.blocks()), sequence}};
        };
        TaskTextView *view = how.from;
        // While the editor lives, this yields its text at the time of the call; afterwards it
        // falls back to the text at submission. The view pointer is used only after the lifetime
        // check.
        m_saving->noteDocumentChanged(*noteID, [view, lifetime = view->lifetime(), snapshot]() -> SnapshotPtr {
            return std::make_shared<EditorSaveSnapshot>(lifetime.expired() ? snapshot : view->documentSnapshot());
        });
    }
    // Entries are added in the same order as the jobs are reserved below; complete relies on this
    // to tell which commands came after an answered one.
    m_queued.push_back(QueuedCommand{operationID, command, documents});

    // The job holds the store itself and not the repository, so it can still run after the
    // repository is gone.
    std::shared_ptr<TaskStore> store = m_store;
    QFuture<TaskCommandResult> outcome = saveQueue().reserve(
        [store, command, operationID, documents] { return store->performSynchronously(command, operationID, documents()); });
    auto done = std::make_shared<QPromise<std::optional<TaskCommandResult>>>();
    done->start();
    // A copy, because `how` is only a reference and the answer comes after this call may have
    // returned. It carries the id really used, which may have been made above.
    Submission kept = how;
    kept.operationID = operationID;
    // A stack that went meanwhile (its editor closed) takes no step after the answer.
    const QPointer<QUndoStack> stack = how.undoStack;
    whenFinished(this, outcome, [this, command, kept, done, failed, stack](QFuture<TaskCommandResult> finished) mutable {
        // Without the flag, complete opens no macro and pushes no step, but still takes the result
        // as usual.
        if (kept.undoAfterChanges && !stack) {
            kept.undoAfterChanges = false;
            kept.undoStack = nullptr;
        }
        complete(command, kept.operationID, kept, finished, done, failed);
    });
    return done->future();
}

// On success the store's records replace the optimistic ones, later commands are laid over them,
// and then come the notice, the routing and the future. On failure the optimistic change is
// dropped by re-reading the store, not by reversing it.
void TaskRepository::complete(const TaskCommand &command, const QString &operationID, const Submission &how,
                              QFuture<TaskCommandResult> outcome,
                              std::shared_ptr<QPromise<std::optional<TaskCommandResult>>> done,
                              std::shared_ptr<bool> failed)
{
    // The store performs commands in the order they were queued, so its answer already holds every
    // command queued before this one; only those queued after it are applied on top again.
    const auto position = std::find_if(m_queued.begin(), m_queued.end(),
                                       [&](const QueuedCommand &queued) { return queued.operationID == operationID; });
    // Taken before the erase, which invalidates the iterator. With A, B, C queued and B answered,
    // `later` is 1; erasing B leaves A, C, and index 1 is now C, the first command to apply again.
    // If no entry matches, `later` equals the size and nothing is replayed.
    const std::size_t later = static_cast<std::size_t>(position - m_queued.begin());
    if (position != m_queued.end())
        m_queued.erase(position);
    const QStringList ids = command.taskIDs();
    for (const QString &id : ids)
        m_inFlight[id] = std::max(0, m_inFlight.value(id, 1) - 1);

    std::exception_ptr error;
    std::optional<TaskCommandResult> result = take(outcome, error);
    // The answer may hold tasks the command didn't name; they are marked as well, so a read begun
    // earlier can't put old values over them.
    QStringList touched = ids;
    if (result)
        for (const TaskRecord &record : result->tasks)
            touched.append(record.id);
    commandTouched(touched);
    if (!result) {
        *failed = true;
        // Tasks first, then reminders and series, since an optimistic change may have touched
        // either. The error is shown and the future finished only after both.
        whenFinished(this, refresh(ids), [this, how, done, error](QFuture<void>) {
            whenFinished(this, loadSchedules(), [this, how, done, error](QFuture<void>) {
                if (how.quiet) {
                    m_lastQuietError = error;
                    qCCritical(logTasks, "A task command failed: %s", qUtf8Printable(errorTypeName(error)));
                } else if (hasModel()) {
                    m_presentation->report(error, QStringLiteral("Couldn't change the task"));
                    // Other errors keep the title as the alert's text.
                    ifError<TaskException>(error, [this](const TaskException &refusal) {
                        if (std::optional<QString> text = message(refusal.error()))
                            m_presentation->setErrorMessage(*text);
                    });
                }
                done->addResult(std::optional<TaskCommandResult>());
                done->finish();
            });
        });
        return;
    }

    QSet<QString> returned;
    for (const TaskRecord &record : result->tasks) {
        // Noted before the revision check, so a task whose older answer is skipped is still
        // announced and still gets later commands applied.
        returned.insert(record.id);
        // Answers can arrive out of order: one whose command finished before its continuation was
        // attached runs at once, ahead of earlier answers still waiting in the event queue. An
        // older answer must not replace a newer one.
        if (const auto cached = m_tasks.constFind(record.id); cached != m_tasks.cend() && cached->revision > record.revision)
            continue;
        m_tasks.insert(record.id, record);
        // The answer's list replaces the cached one whole; a task with no reminders in it ends up
        // with an empty list.
        std::vector<Reminder> reminders;
        for (const Reminder &reminder : result->reminders)
            if (reminder.taskID == record.id)
                reminders.push_back(reminder);
        m_reminders.insert(record.id, std::move(reminders));
    }
    // The records just stored lack the effect of commands still queued. If a rename is answered
    // while a completion waits, its record may still be open; replaying the completion keeps the
    // task checked. No notice is sent here, as `finish` sends one for all.
    for (std::size_t i = later; i < m_queued.size(); ++i) {
        const QStringList touched = m_queued[i].command.taskIDs();
        if (std::any_of(touched.cbegin(), touched.cend(), [&](const QString &id) { return returned.contains(id); }))
            applyOptimistically(m_queued[i].command, false);
    }
    // Captures copies, because it may run only after loadSchedules has finished.
    auto finish = [this, command, how, done, result = *result, returned, ids] {
        if (!result.notices.isEmpty() && hasModel())
            m_presentation->setNotice(result.notices.first());
        notifyChanged(QSet<QString>(ids.cbegin(), ids.cend()) | returned);
        reconcileReminders();
        // The changes open editors apply at once, and the undo after them, make one step.
        const bool oneStep = how.undoAfterChanges && how.undo && how.undoStack;
        if (oneStep)
            how.undoStack->beginMacro(how.actionName);
        QFuture<void> routed = route(result.pending, how.from, how.undoStack);
        if (oneStep) {
            // Pushed inside the macro, after the text changes. A macro undoes its parts in
            // reverse, so the inverse command is submitted first and the text goes back next. The
            // flag is a fresh false because this command has already succeeded.
            registerUndo(*how.undo, how.redo.value_or(command), how.undoStack, how.actionName, std::make_shared<bool>(false));
            how.undoStack->endMacro();
        }
        // The caller's future waits for the routing too, including changes brought into stored
        // notes.
        whenFinished(this, routed, [done, result](QFuture<void>) {
            done->addResult(std::optional<TaskCommandResult>(result));
            done->finish();
        });
    };
    for (const TaskSeries &series : result->series)
        m_series.insert(series.id, series);
    // A repeat answered from the outbox may not name the series it turned off.
    if (std::holds_alternative<TaskCommand::SetRepeat>(command.payload) && result->series.empty())
        whenFinished(this, loadSchedules(), [finish](QFuture<void>) { finish(); });
    else
        finish();
}

// Example: a read begins at tick 4 and a command then moves it to 5. The task's mark 5 is greater
// than 4, so the read's answer is stale for it. A read beginning at 5 isn't outdated by that mark,
// as 5 is not greater than 5.
void TaskRepository::commandTouched(const QStringList &ids)
{
    ++m_commandTicks;
    for (const QString &id : ids)
        m_changedAt.insert(id, m_commandTicks);
}

void TaskRepository::registerUndo(const TaskCommand &undo, const TaskCommand &redo, QUndoStack *stack,
                                  const QString &actionName, const std::shared_ptr<bool> &failed)
{
    // The stack takes ownership and calls redo() during the push, which the step ignores.
    stack->push(new UndoStep(this, undo, redo, stack, actionName, failed));
}

// Changes for open editors are applied before this returns; the future covers only the stored
// notes.
QFuture<void> TaskRepository::route(const std::vector<TaskDocumentChange> &changes, TaskTextView *issuer,
                                    QUndoStack *stack)
{
    bool storedNote = false;
    for (const TaskDocumentChange &change : changes) {
        TaskTextView *view = editor(change.noteID);
        if (!view) {
            // Just a flag, because one applyPendingToStoredNotes call serves all the changes
            // without an editor.
            storedNote = true;
            continue;
        }
        // The stack is compared as well because commands sent by an undo step have no issuer, only
        // the stack they came from.
        const bool ownUndo = view == issuer || (stack && view->taskUndoStack() == stack);
        view->applyTaskDocumentChange(change, ownUndo);
    }
    return storedNote ? applyPendingToStoredNotes() : readyFuture();
}

// Foretells the command's effect in the cache; the store's answer later replaces it. Edits to a
// task that isn't cached are skipped.
void TaskRepository::applyOptimistically(const TaskCommand &command, bool notify)
{
    // Read once, so all tasks changed by one command carry the same time.
    const Instant at = now();
    // The pointer is good only until the next insert into `m_tasks`, which may move the records;
    // look the task up again after one.
    auto cached = [this](const QString &id) -> TaskRecord * {
        auto it = m_tasks.find(id);
        return it == m_tasks.end() ? nullptr : &*it;
    };
    auto create = [&](TaskRecord record, std::optional<std::int64_t> position) {
        record.title = TaskRecord::normalizeTitle(record.title);
        record.position = position.value_or(endOfNote);
        if (record.status == TaskStatus::completed && !record.completedAt)
            record.completedAt = at;
        m_tasks.insert(record.id, std::move(record));
    };
    auto completeTask = [&](TaskRecord *task) {
        // A task already completed keeps its first completion time.
        if (task && task->status != TaskStatus::completed) {
            task->status = TaskStatus::completed;
            task->completedAt = at;
        }
    };
    auto reopen = [&](const QString &id) {
        if (TaskRecord *task = cached(id)) {
            task->status = TaskStatus::open;
            task->completedAt.reset();
        }
    };
    // SetRepeat changes nothing ahead of time: its series arrive with the answer or through
    // loadSchedules.
    std::visit(Overloaded{
                   [&](const TaskCommand::Create &c) { create(c.record, c.position); },
                   [&](const TaskCommand::CreateMany &c) {
                       for (const TaskRecord &record : c.records)
                           create(record, record.position);
                   },
                   [&](const TaskCommand::Update &c) {
                       if (TaskRecord *task = cached(c.id))
                           *task = c.patch.applied(*task);
                   },
                   [&](const TaskCommand::Complete &c) { completeTask(cached(c.id)); },
                   [&](const TaskCommand::Reopen &c) { reopen(c.id); },
                   [&](const TaskCommand::Uncomplete &c) { reopen(c.id); },
                   [&](const TaskCommand::Trash &c) {
                       // Trashed tasks stay in the cache with a deletion time, so Restore only has
                       // to clear it.
                       for (const QString &id : c.ids)
                           if (TaskRecord *task = cached(id))
                               task->deletedAt = at;
                   },
                   [&](const TaskCommand::Restore &c) {
                       for (const QString &id : c.ids)
                           if (TaskRecord *task = cached(id))
                               task->deletedAt.reset();
                   },
                   [&](const TaskCommand::Move &c) {
                       if (TaskRecord *task = cached(c.id)) {
                           task->noteID = c.toNoteID;
                           // Without a position the old one stays until the store's record comes.
                           if (c.position)
                               task->position = *c.position;
                       }
                   },
                   [&](const TaskCommand::ConvertToChecklist &c) {
                       // In the cache, converting looks the same as moving the task to the Trash.
                       if (TaskRecord *task = cached(c.id))
                           task->deletedAt = at;
                   },
                   [&](const TaskCommand::SetReminders &c) { m_reminders.insert(c.taskID, c.reminders); },
                   [&](const TaskCommand::Snooze &c) {
                       auto it = m_reminders.find(c.taskID);
                       if (it == m_reminders.end())
                           return;
                       for (Reminder &reminder : *it)
                           if (reminder.id == c.reminderID) {
                               reminder.snoozedUntil = c.until;
                               break;
                           }
                   },
                   [&](const TaskCommand::SetRepeat &) {},
                   [&](const TaskCommand::CreateFollowUp &c) {
                       TaskRecord record = c.record;
                       record.followUpOf = c.of;
                       record.position = c.position.value_or(endOfNote);
                       m_tasks.insert(record.id, std::move(record));
                       if (c.completeOriginal)
                           completeTask(cached(c.of));
                   },
                   [&](const TaskCommand::ResponseReceived &c) {
                       TaskRecord *task = cached(c.id);
                       // Only a waiting task is opened; any other keeps its status and its next
                       // check.
                       if (task && task->status == TaskStatus::waiting) {
                           task->status = TaskStatus::open;
                           task->nextCheck.reset();
                       }
                   },
               },
               command.payload);
    // Submitting announces the change at once; replays from complete pass false.
    if (notify) {
        const QStringList ids = command.taskIDs();
        notifyChanged(QSet<QString>(ids.cbegin(), ids.cend()));
    }
}

} // namespace tovra
