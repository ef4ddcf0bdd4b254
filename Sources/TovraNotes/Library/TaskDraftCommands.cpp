/*
 * Turns a draft into repository commands, one at a time, each sent when the one before has
 * succeeded. A new task goes through create, then an update, a move, the repeat and the reminders,
 * where a step with nothing to change is skipped; an edit runs through the numbered steps of
 * saveStep. A shared Run carries the state of one attempt through the callbacks, and every path
 * ends in finish, which completes the caller's future. After a failure the draft keeps an error
 * message, and the next commit compares with what is stored by then, so it sends only what is
 * still different.
 */
#include "TovraNotes/Library/TaskDraftCommands.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoStack>

namespace tovra {

using namespace tasks_internal;

namespace {

// Names both the macro and the single undo entries inside it.
const QString editActionName = QStringLiteral("Edit Task");

// What differs between the draft and the record, as one patch; status, waiting and the next
// check are never the sheet's to change.
TaskPatch patchFor(const TaskDraft &draft, const TaskRecord &record, const QString &title)
{
    // Serves two baselines: the stored record for an edit, and the created record after a create.
    // The title comes in already normalised, so spacing that normalising removes makes no
    // difference. The note, the repeat and the reminders have commands of their own and are not
    // looked at here.
    TaskPatch patch;
    if (title != record.title)
        patch.title = title;
    const std::optional<DocNode> details =
        draft.descriptionEmpty() ? std::nullopt : std::optional<DocNode>(Blocks::build(draft.descriptionBlocks()));
    if (details != record.details)
        patch.details = details;
    if (draft.due() != record.due)
        patch.due = draft.due();
    if (draft.flagged() != record.flagged)
        patch.flagged = draft.flagged();
    if (draft.priority() != record.priority)
        patch.priority = draft.priority();
    if (draft.assignee() != record.assignee)
        patch.assignee = draft.assignee();
    return patch;
}

std::optional<RecurrenceRule> activeRule(const TaskRepository &tasks, const QString &taskID)
{
    // A series that is no longer active counts as no rule, the same as a task without a series.
    const std::optional<TaskSeries> series = tasks.seriesFor(taskID);
    return series && series->active ? std::optional<RecurrenceRule>(series->rule) : std::nullopt;
}

std::vector<Reminder> storedReminders(const TaskRepository &tasks, const QString &taskID)
{
    // A task without an entry gives an empty list.
    return tasks.reminders().value(taskID);
}

} // namespace

// The state of one commit. The pending callbacks share it, so it lives until the last of them has
// run. The draft and the undo stack are held weakly because either may be destroyed while a
// command is under way; each step checks the draft again before using it.
struct TaskDraftCommands::Run {
    QPointer<TaskDraft> draft;
    QPointer<QUndoStack> undo;
    QString title;
    std::shared_ptr<QPromise<bool>> done;
    // The create this attempt sends.
    std::optional<TaskDraft::Created> sending;
    // The edit path: what the task was before the first command, and the commands that ran
    // with their inverses.
    TaskRecord stored;
    // These four are taken before the first command runs and stay fixed, since the commands change
    // what the repository answers.
    TaskPatch patch;
    TaskStatus status = TaskStatus::open;
    std::optional<RecurrenceRule> rule;
    std::vector<Reminder> reminders;
    std::vector<std::pair<TaskCommand, TaskCommand>> pairs;
};

TaskDraftCommands::TaskDraftCommands(TaskRepository &tasks, QObject *parent) : QObject(parent), m_tasks(tasks) {}

QString TaskDraftCommands::message(const QString &fallback) const
{
    // Commands here are submitted quietly, so their failure is read back from the repository
    // instead of being passed along. Without a recorded error the fallback stands.
    const std::optional<std::exception_ptr> &error = m_tasks.lastQuietError();
    return error ? message(*error, fallback) : fallback;
}

QString TaskDraftCommands::message(const std::exception_ptr &error, const QString &fallback)
{
    // Only a task refusal gets a sentence of its own; an error of another type, or a refusal not
    // listed, gives the fallback.
    return ifError<TaskException>(error,
                                  [&](const TaskException &refusal) {
                                      switch (refusal.error()) {
                                      case TaskError::notFound:
                                          return QStringLiteral("This task no longer exists.");
                                      case TaskError::emptyTitle:
                                          return QStringLiteral("A task needs a title.");
                                      case TaskError::noteUnavailable:
                                          return QStringLiteral(
                                              "That note was deleted or is in the Trash. Choose another note.");
                                      case TaskError::inTrash:
                                          return QStringLiteral("This task is in the Trash. Restore it first.");
                                      case TaskError::invalidDate:
                                          return QStringLiteral("Choose a date between the years 1 and 9999.");
                                      case TaskError::invalidRepeat:
                                          return QStringLiteral("Repeating needs a due date.");
                                      default:
                                          return fallback;
                                      }
                                  })
        .value_or(fallback);
}

QFuture<bool> TaskDraftCommands::commit(TaskDraft &draft, QUndoStack *undoStack)
{
    // A commit during a running one answers false at once and leaves the draft as it is, so the
    // first attempt keeps its flag and its error.
    if (draft.titleProblem() || draft.committing())
        return readyFuture(false);
    auto run = std::make_shared<Run>();
    run->draft = &draft;
    run->undo = undoStack;
    run->done = std::make_shared<QPromise<bool>>();
    run->done->start();
    draft.setCommitting(true);
    draft.setError(std::nullopt);
    // Fixed for the whole attempt: typing in the title field while commands run doesn't change
    // what this attempt stores.
    run->title = TaskRecord::normalizeTitle(draft.title());
    QFuture<bool> future = run->done->future();

    if (draft.editing()) {
        // The repository's present record is the baseline, so a retry after a half-finished save
        // finds the earlier steps already done. The record from the start of the edit serves only
        // when the repository has none.
        const TaskRecord record = m_tasks.task(draft.taskID()).value_or(*draft.editing());
        save(run, record);
        return future;
    }
    // The task was created by an earlier attempt. The kept record is sent again under the same
    // operation id, and the steps after it carry over what changed since.
    if (draft.created()) {
        run->sending = draft.created();
        create(run);
        return future;
    }
    // Runs at once for a chosen note, or later when the inbox id has been read, hence the new
    // check of the draft.
    auto withNote = [this, run](const QString &noteID) {
        if (!run->draft)
            return finish(run, false);
        TaskDraft &draft = *run->draft;
        // A block index means something only in the note it was taken from. With a draft opened at
        // block 3 of one note and then pointed at another, the position is dropped.
        const bool positioned = draft.originNoteID() == noteID && draft.position();
        auto build = [this, run, noteID, positioned] {
            if (!run->draft)
                return finish(run, false);
            // Read after the flush, so the record holds the draft's values as they are now, apart
            // from the title fixed above.
            TaskDraft &draft = *run->draft;
            const Instant now = Instant::now();
            TaskRecord record(draft.taskID(), noteID, draft.blockID(), run->title,
                              draft.descriptionEmpty() ? std::nullopt : TaskDraft::details(draft.descriptionBlocks()),
                              TaskStatus::open, draft.due(), draft.flagged(), draft.priority(), draft.assignee(),
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, now, now, 1, 0);
            run->sending = TaskDraft::Created{record, positioned ? draft.position() : std::nullopt};
            create(run);
        };
        // The note is flushed before a create that carries a block index into it; without a
        // position there is nothing to wait for.
        if (positioned && flushNote)
            whenFinished(this, flushNote(noteID), [build](QFuture<void>) { build(); });
        else
            build();
    };
    if (draft.noteID()) {
        withNote(*draft.noteID());
        return future;
    }
    // No note chosen means the inbox. Its id goes into the record only; the draft's own note stays
    // empty, which moveToNote takes as no wish to move.
    whenFinished(this, m_tasks.store().tasksInboxNoteID(), [this, run, withNote](QFuture<QString> read) {
        std::exception_ptr error;
        const std::optional<QString> inbox = take(read, error);
        if (!inbox) {
            qCCritical(logApp, "Couldn't prepare a task: %s", qUtf8Printable(errorTypeName(error)));
            if (run->draft)
                run->draft->setError(unsavedFallback());
            return finish(run, false);
        }
        withNote(*inbox);
    });
    return future;
}

void TaskDraftCommands::create(std::shared_ptr<Run> run)
{
    const TaskDraft::Created created = *run->sending;
    TaskRepository::Submission how;
    // Each attempt of a draft uses the same operation id, so a retry is the same operation to the
    // store and not a second task.
    how.operationID = run->draft->operationID();
    how.quiet = true;
    // Undone in one step with the task's row in the note's editor when the sheet undoes there.
    if (run->undo && !run->draft->undoRegistered()) {
        // Undo moves the task to the Trash and redo restores it, so a redo doesn't create the task
        // again.
        how.undo = TaskCommand::Trash{{created.record.id}};
        how.redo = TaskCommand::Restore{{created.record.id}};
        how.undoStack = run->undo;
        how.actionName = QStringLiteral("New Task");
        how.undoAfterChanges = true;
    }
    whenFinished(this, m_tasks.submit(TaskCommand::Create{created.record, created.position}, how),
                 [this, run](QFuture<std::optional<TaskCommandResult>> outcome) {
                     // A future that ended without a result counts as a failure too.
                     const bool ok = outcome.resultCount() > 0 && resultOf(outcome).has_value();
                     if (!run->draft)
                         return finish(run, false);
                     if (!ok) {
                         run->draft->setError(message(unsavedFallback()));
                         return finish(run, false);
                     }
                     // Kept for a retry; a create that failed is built anew.
                     if (!run->draft->created())
                         run->draft->setCreated(*run->sending);
                     // Set only when this attempt had a stack, so a later retry doesn't add a
                     // second "New Task" step, while a first attempt without a stack leaves that
                     // open.
                     if (run->undo)
                         run->draft->setUndoRegistered(true);
                     afterCreate(run);
                 });
}

void TaskDraftCommands::afterCreate(std::shared_ptr<Run> run)
{
    TaskDraft &draft = *run->draft;
    const QString id = draft.taskID();
    // Changes made to the draft after a partial failure go as an update of the created task,
    // then a move to the note chosen meanwhile.
    const TaskPatch patch = patchFor(draft, draft.created()->record, run->title);
    // The usual case on a first attempt, where the record was just built from this draft.
    if (patch.isEmpty())
        return moveToNote(run);
    runCommand(TaskCommand::Update{id, patch}, [this, run](bool ok) {
        // From here on a failure is partial: the task exists, and the error has to say so.
        if (!ok)
            return finishCreate(run, true);
        keepStored(run);
        moveToNote(run);
    });
}

void TaskDraftCommands::keepStored(const std::shared_ptr<Run> &run)
{
    if (!run->draft)
        return;
    // What is stored now is what the next retry compares with.
    TaskDraft::Created created = *run->draft->created();
    // If the repository doesn't have the task, the record kept before stays the baseline.
    if (std::optional<TaskRecord> now = m_tasks.task(created.record.id))
        created.record = *now;
    run->draft->setCreated(created);
}

void TaskDraftCommands::moveToNote(std::shared_ptr<Run> run)
{
    if (!run->draft)
        return finish(run, false);
    TaskDraft &draft = *run->draft;
    const std::optional<QString> note = draft.noteID();
    // A draft without a note stays where the create put it.
    if (!note || *note == draft.created()->record.noteID)
        return setRepeat(run);
    runCommand(TaskCommand::Move{draft.taskID(), *note, std::nullopt}, [this, run](bool ok) {
        if (!ok)
            return finishCreate(run, true);
        keepStored(run);
        setRepeat(run);
    });
}

void TaskDraftCommands::setRepeat(std::shared_ptr<Run> run)
{
    if (!run->draft)
        return finish(run, false);
    TaskDraft &draft = *run->draft;
    // A rule repeats from a due date; one changed or taken off after a partial failure goes too.
    const std::optional<RecurrenceRule> wanted = draft.due() ? draft.rule() : std::nullopt;
    // Two absent rules are equal, so a task that never repeated sends no command.
    if (wanted == activeRule(m_tasks, draft.taskID()))
        return setReminders(run);
    runCommand(TaskCommand::SetRepeat{draft.taskID(), wanted}, [this, run](bool ok) {
        if (!ok)
            return finishCreate(run, true);
        setReminders(run);
    });
}

void TaskDraftCommands::setReminders(std::shared_ptr<Run> run)
{
    if (!run->draft)
        return finish(run, false);
    TaskDraft &draft = *run->draft;
    // Read once and used for both the comparison and the command, because a preset gets a new id
    // on every reading.
    const std::vector<Reminder> reminders = draft.allReminders();
    if (reminders == storedReminders(m_tasks, draft.taskID()))
        return finishCreate(run, false);
    // The callback is told only of a list with something in it that was stored; clearing the
    // reminders doesn't call it.
    runCommand(TaskCommand::SetReminders{draft.taskID(), reminders}, [this, run, added = !reminders.empty()](bool ok) {
        if (ok && added && reminderAdded)
            reminderAdded();
        finishCreate(run, !ok);
    });
}

// Ends the create path. The notes are refreshed after a partial failure as well, since the task is
// already in its note, and the future completes only after that refresh. A partial end answers
// false although the task exists; the draft's created record is what makes the next commit
// continue instead of starting over.
void TaskDraftCommands::finishCreate(std::shared_ptr<Run> run, bool partial)
{
    auto end = [this, run, partial] {
        if (partial && run->draft)
            run->draft->setError(
                message(QStringLiteral("The task was created, but its repeat or reminders weren't saved. Try again.")));
        finish(run, !partial);
    };
    if (refreshNotes)
        whenFinished(this, refreshNotes(), [end](QFuture<void>) { end(); });
    else
        end();
}

void TaskDraftCommands::save(std::shared_ptr<Run> run, const TaskRecord &record)
{
    TaskDraft &draft = *run->draft;
    // The old values must be captured before step 1, because the inverses registered at the end
    // are built from them.
    run->stored = record;
    run->patch = patchFor(draft, record, run->title);
    run->status = record.status;
    run->rule = activeRule(m_tasks, record.id);
    run->reminders = storedReminders(m_tasks, record.id);
    saveStep(run, 1);
}

// Sends the command of one step, or goes straight to the next when nothing differs. Changing the
// due date and ticking the task off sends Update in step 1, finds nothing in steps 2 to 5, sends
// Complete in step 6 and ends at step 7 with two pairs to undo. The first failure stops the
// sequence.
void TaskDraftCommands::saveStep(std::shared_ptr<Run> run, int step)
{
    if (!run->draft)
        return finishSave(run, false);
    TaskDraft &draft = *run->draft;
    const QString id = run->stored.id;
    std::optional<std::pair<TaskCommand, TaskCommand>> pair;
    switch (step) {
    case 1:
        if (!run->patch.isEmpty())
            pair = {TaskCommand::Update{id, run->patch}, TaskCommand::Update{id, run->patch.inverse(run->stored)}};
        break;
    case 2:
        if (draft.noteID() && *draft.noteID() != run->stored.noteID)
            pair = {TaskCommand::Move{id, *draft.noteID(), std::nullopt},
                    TaskCommand::Move{id, run->stored.noteID, std::nullopt}};
        break;
    case 3:
        // Reopening comes before the repeat and the reminders, and completing after them, so a
        // task whose status changes has both set while it is open.
        if (run->status == TaskStatus::completed && !draft.completed())
            pair = {TaskCommand::Reopen{id}, TaskCommand::Complete{id}};
        break;
    case 4:
        if (draft.rule() != run->rule)
            pair = {TaskCommand::SetRepeat{id, draft.rule()}, TaskCommand::SetRepeat{id, run->rule}};
        break;
    case 5: {
        // One reading again, so the command kept for redo holds the same reminder ids as the one
        // that ran.
        const std::vector<Reminder> all = draft.allReminders();
        if (all != run->reminders)
            pair = {TaskCommand::SetReminders{id, all}, TaskCommand::SetReminders{id, run->reminders}};
        break;
    }
    case 6:
        // The inverse is Uncomplete, not the Reopen of step 3.
        if (run->status != TaskStatus::completed && draft.completed())
            pair = {TaskCommand::Complete{id}, TaskCommand::Uncomplete{id}};
        break;
    default:
        return finishSave(run, true);
    }
    if (!pair)
        return saveStep(run, step + 1);
    runCommand(pair->first, [this, run, step, pair = *pair](bool ok) {
        if (!ok)
            return finishSave(run, false);
        // Recorded only after success, so undo never reverses a command that didn't take effect.
        run->pairs.push_back(pair);
        saveStep(run, step + 1);
    });
}

void TaskDraftCommands::finishSave(std::shared_ptr<Run> run, bool ok)
{
    // One step on the caller's stack undoes the whole save, the inverses in reverse order.
    if (run->undo && !run->pairs.empty()) {
        run->undo->beginMacro(editActionName);
        // Runs after a failure too: the steps that did succeed can still be undone. The macro
        // undoes its entries from last to first, so they are added in the order the commands ran.
        for (const auto &[command, inverse] : run->pairs)
            m_tasks.registerUndo(inverse, command, run->undo, editActionName);
        run->undo->endMacro();
    }
    if (!ok && run->draft)
        run->draft->setError(message(QStringLiteral("Not every change could be saved. Try again.")));
    finish(run, ok);
}

// Submits without undo details. For an edit finishSave registers them together; after a create,
// undoing the create takes the whole task away. The continuation has to lead to finish on both
// outcomes, or the caller's future never completes.
void TaskDraftCommands::runCommand(const TaskCommand &command, std::function<void(bool)> next)
{
    TaskRepository::Submission how;
    how.quiet = true;
    whenFinished(this, m_tasks.submit(command, how),
                 [next = std::move(next)](QFuture<std::optional<TaskCommandResult>> outcome) {
                     next(outcome.resultCount() > 0 && resultOf(outcome).has_value());
                 });
}

void TaskDraftCommands::finish(std::shared_ptr<Run> run, bool result)
{
    // Cleared before the result is given, so whoever waits on the future can commit again right
    // away. Each run must get here exactly once.
    if (run->draft)
        run->draft->setCommitting(false);
    run->done->addResult(result);
    run->done->finish();
}

} // namespace tovra
