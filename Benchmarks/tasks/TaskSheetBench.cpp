/*
 * Times two interactions of the task sheet, each beside a floor that does only the underlying work
 * on comparable input, and prints the ratio of the two. taskSheetLines sets up the application and
 * a model on a temporary database, waits for the model to load and then runs the chosen part. The
 * picker measurement works on notes held in memory, while the commit measurement writes to the
 * model's store. Both sides of a commit run put their task into the same note, so they alternate
 * to meet it at nearly the same size.
 */
#include "TaskSheetBench.h"
#include "TasksWindowBench.h"

#include "BenchSupport.h"
#include "TaskBenchLines.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskInspector/NotePickerView.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>

namespace tovra {

namespace {

void pickerKeystroke(const QStringList &corpus, NoteStore &store, OrganizationController &organization)
{
    std::vector<NoteSummary> notes;
    notes.reserve(100000);
    QHash<QString, QString> notebookNames;
    // value() gives an empty string past the end of the corpus, so a short corpus yields blank
    // notebook names instead of an out-of-range access.
    for (int i = 0; i < 20; ++i)
        notebookNames.insert(QStringLiteral("nb%1").arg(i), corpus.value(i * 7).left(30));
    ID::State state;
    std::uint64_t clock = 1'770'000'000'000ULL;
    // Notes go round the 20 notebooks, so note 43 lands in nb3, and each is one second newer than
    // the one before.
    for (int i = 0; i < 100000; ++i) {
        NoteSummary note;
        note.id = ID::make(state, clock++);
        note.title = corpus.isEmpty() ? QStringLiteral("Note %1").arg(i) : corpus[i % corpus.size()].left(60);
        note.notebookID = QStringLiteral("nb%1").arg(i % 20);
        note.updatedAt = Instant(1.7e9 + i);
        notes.push_back(note);
    }
    NotePickerView picker(store, organization, std::nullopt, QStringLiteral("Find a note\u2026"), [](const QString &) {});
    picker.show();
    picker.showNotes(notes);
    const QStringList typed = taskbench::keystrokes(corpus);
    std::vector<double> shown, ranked;
    for (const QString &text : typed) {
        // repaint() paints at once, where update() would only queue the work, so the painting
        // counts in the keystroke's time.
        shown.push_back(taskbench::millis([&] {
            picker.searchField()->setText(text);
            picker.list()->viewport()->repaint();
        }));
        // The floor ranks the same notes for the same text, without any widget; its result is
        // discarded.
        ranked.push_back(taskbench::millis([&] { (void)NoteSummary::rankedForLinking(notes, text, std::nullopt, 50, notebookNames); }));
    }
    // With 64 keystrokes the 95th percentile is index 60 of the sorted times, so the three slowest
    // are left out.
    taskbench::line("note_picker_keystroke_p95", taskbench::p95(shown), taskbench::p95(ranked));
}

// The sheet's commit as the application runs it (the library model's task controller).
void commitVersusPerform(AppModel &model)
{
    NoteStore &notes = model.store();
    TaskStore &store = model.tasks().store();
    const QString noteID = notes.notes().createNote(std::nullopt, QStringLiteral("Bench")).result().id;
    const RecurrenceRule rule(RecurrenceRule::Frequency::weekly({Weekday::monday}), 1, RecurrenceRule::Mode::schedule,
                              RecurrenceRule::End::never());
    // This date is a Monday, so the first due day agrees with the weekly rule above.
    const When due = When::date(LocalDate{2030, 1, 7}, QStringLiteral("Europe/Berlin"));
    auto reminder = [](const QString &taskID, double at) {
        Reminder r;
        r.id = ID::make();
        r.taskID = taskID;
        r.kind = Reminder::Kind::absolute(Instant(at));
        r.generation = 1;
        r.createdAt = Instant::now();
        return r;
    };
    // Shared by both sides, so titles don't repeat: the first run commits "Task 1" and performs
    // "Task 2".
    int n = 0;
    // The sheet has filled its draft before the commit: building it (and its description
    // editor) is not timed, nor is closing it.
    std::unique_ptr<TaskDraft> draft;
    // Replacing the draft also destroys the previous one here, outside the timed part. The
    // explicit reminder and the preset give the instants 1.9e9 and 1.91e9, the same two that the
    // floor sets directly.
    const auto fill = [&] {
        draft = std::make_unique<TaskDraft>(std::nullopt, noteID);
        draft->setNoteID(noteID);
        draft->setTitle(QStringLiteral("Task %1").arg(++n));
        draft->setDue(due);
        draft->setRule(rule);
        draft->setReminders({reminder(draft->taskID(), 1.9e9)});
        draft->setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.91e9)});
        // Handles events already queued by the setters, which would otherwise run inside the timed
        // commit while it waits.
        QCoreApplication::processEvents();
    };
    const auto commit = [&] {
        QFuture<bool> done = model.commit(*draft, nullptr);
        taskbench::await(done);
        // The wait can end after two minutes without a result, and result() would then block, so
        // isFinished() is asked first. A failed commit is only reported on stderr; its time stays
        // in the sample.
        if (!done.isFinished() || !done.result())
            std::fprintf(stderr, "warning: a commit failed\n");
    };
    const auto perform = [&] {
        const QString id = ID::make();
        const Instant now = Instant::now();
        TaskRecord record(id, noteID, ID::make(), QStringLiteral("Task %1").arg(++n), std::nullopt,
                          TaskStatus::open, due, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, 1, 0);
        // Create comes first because the two later commands name the task by its id.
        store.performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make(), {});
        store.performSynchronously(TaskCommand::SetRepeat{id, rule}, ID::make(), {});
        store.performSynchronously(TaskCommand::SetReminders{id, {reminder(id, 1.9e9), reminder(id, 1.91e9)}},
                                    ID::make(), {});
    };
    // The store's create leaves the new task's row to be put into its note, which the sheet's
    // commit does before it is done (the note must show the task); the floor does it too, so
    // both write the same rows and the same note. The commands alone are printed beside it.
    std::vector<double> commits, performs, commandsAlone;
    for (int run = 0; run < 21; ++run) {
        fill();
        commits.push_back(taskbench::millis(commit));
        double alone = 0;
        // The timers are nested: if the commands take 2 ms and applying the changes 1 ms, performs
        // gets 3 and commandsAlone gets 2.
        performs.push_back(taskbench::millis([&] {
            alone = taskbench::millis(perform);
            store.applyPendingTaskChangesSynchronously({});
        }));
        commandsAlone.push_back(alone);
    }
    std::sort(commits.begin(), commits.end());
    std::sort(performs.begin(), performs.end());
    std::sort(commandsAlone.begin(), commandsAlone.end());
    // Of 21 sorted times, index 10 is the median, with ten on either side. The three medians are
    // taken independently and may come from different runs.
    taskbench::line("task_commit_vs_perform", commits[commits.size() / 2], performs[performs.size() / 2]);
    taskbench::line("task_commit_vs_commands_alone", commits[commits.size() / 2],
                    commandsAlone[commandsAlone.size() / 2]);
}

} // namespace

void taskSheetLines(const QStringList &corpus, TaskSheetPart part)
{
    // Qt chooses its platform plugin while QApplication is constructed, so the variable must be
    // set before that. Without a display, this replaces any value already set.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench-tasks";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Declared before the model, so the directory is removed only after the model is destroyed.
    QTemporaryDir dir;
    AppModel model(NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3"))));
    taskbench::await(model.load());
    if (part == TaskSheetPart::commit) {
        commitVersusPerform(model);
        return;
    }
    // The window part skips this block and goes straight to the last call; the commit part has
    // already returned.
    if (part == TaskSheetPart::all) {
        pickerKeystroke(corpus, model.store(), model.organization());
        commitVersusPerform(model);
    }
    tasksWindowLines(corpus);
}

} // namespace tovra
