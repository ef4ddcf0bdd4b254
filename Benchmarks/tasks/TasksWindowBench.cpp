// Opening the Tasks window and typing in its search, each beside the work it can't avoid: the
// repository's read of the same tasks from the store, and the task query over the same copy.
#include "TasksWindowBench.h"

#include "BenchSupport.h"
#include "TaskBenchLines.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tovra {

namespace {

// 1,000 notes of ten tasks each; every third task is due within the next weeks, every fifth is mine.
void fillTasks(NoteStore &store, const QStringList &corpus)
{
    // Counts across all notes, 0 to 9999, while `i` starts again in each one. Dues and assignees
    // follow `n`, so they fall on different positions from note to note.
    int n = 0;
    for (int note = 0; note < 1000; ++note) {
        const QString noteID = store.notes().createNote(std::nullopt, QStringLiteral("Tasks %1").arg(note)).result().id;
        std::vector<TaskRecord> records;
        for (int i = 0; i < 10; ++i, ++n) {
            TaskRecord t;
            t.id = ID::make();
            t.blockID = ID::make();
            t.noteID = noteID;
            t.title = corpus.isEmpty() ? QStringLiteral("Task %1").arg(n)
                                       : TaskRecord::normalizeTitle(corpus[n % corpus.size()].left(120));
            t.position = i + 1;
            // For n = 123 the due is 1 January 2030 plus 3 days, so 4 January. Multiples of 15 get
            // both a due and an assignee.
            if (n % 3 == 0)
                t.due = When::date(LocalDate{2030, 1, 1}.addingDays(n % 40), QStringLiteral("Europe/Berlin"));
            if (n % 5 == 0)
                t.assignee = TaskRecord::me();
            records.push_back(t);
        }
        // No note bodies go along with the command, so these notes hold tasks in the store without
        // blocks for them.
        store.tasks().perform(TaskCommand::CreateMany{records}, ID::make(), {}).waitForFinished();
    }
}

} // namespace

// Fills a fresh library, saves a window state, then times opening and searching. The order
// matters, since the timed windows read both the loaded tasks and the saved settings.
void tasksWindowLines(const QStringList &corpus)
{
    // Declared before the model and the windows, so it is destroyed after them and the files they
    // use outlive them.
    QTemporaryDir dir;
    AppModel model(NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3"))));
    taskbench::await(model.load());
    fillTasks(model.store(), corpus);
    // The fill wrote through the store and not through the repository, so the reload is awaited
    // before a window is built on it.
    taskbench::await(model.tasks().reloadAll());
    const QString settingsFile = dir.filePath(QStringLiteral("window.ini"));
    // Every window gets its own settings object over the same file, which is how the view and
    // grouping chosen in one window reach the next.
    auto makeWindow = [&] {
        TaskInspectorParts parts{&model.taskController(), &model.reminders(),
                                 [](const QString &) -> std::optional<QString> { return QStringLiteral("Tasks"); }};
        return std::make_unique<TasksWindow>(TasksWindow::Parts{parts, &model.presentation(), {}, [] { return false; }},
                                             std::make_unique<QSettings>(settingsFile, QSettings::IniFormat));
    };
    {
        // The window opens as it was last left: All Open, by assignee.
        auto window = makeWindow();
        window->choose(TaskView::allOpen);
        window->state().setGrouping(TaskGrouping::assignee);
    }

    auto [opened, read] = bench::interleavedMedians(
        9,
        [&] {
            // The window is also destroyed inside the lambda, so taking it down counts towards the
            // opening time.
            auto window = makeWindow();
            window->resize(1000, 640);
            window->show();
            // Lets the events queued by the resize and show run first; `repaint` then draws the
            // table at once instead of queueing another event.
            QCoreApplication::processEvents();
            window->table()->viewport()->repaint();
        },
        [&] { taskbench::await(model.tasks().reloadAll()); });
    taskbench::line("tasks_window_first_paint", opened, read);

    auto window = makeWindow();
    window->resize(1000, 640);
    window->show();
    QCoreApplication::processEvents();
    const TaskRepository &repository = model.tasks();
    // Copied out before the timers start, so the query is charged for its own work and not for
    // walking the repository's map.
    std::vector<TaskRecord> copy;
    for (auto it = repository.tasks().cbegin(); it != repository.tasks().cend(); ++it)
        copy.push_back(it.value());
    // Taken once, so each keystroke is queried against the same moment and the same day.
    const Instant now = repository.now();
    const QTimeZone zone = repository.timeZone();
    std::vector<double> typed, queried;
    for (const QString &text : taskbench::keystrokes(corpus)) {
        typed.push_back(taskbench::millis([&] {
            window->searchField()->setText(text);
            window->table()->viewport()->repaint();
        }));
        // Built from the window's own state, so it has to come after this round's `setText`.
        // Building the query is timed together with running it.
        queried.push_back(taskbench::millis([&] {
            const TaskQuery query = window->state().query(TaskView::allOpen, LocalDate::in(now, zone), &repository);
            (void)query.run(copy, now, zone, [](const TaskRecord &task) -> std::optional<QString> {
                if (!task.details)
                    return std::nullopt;
                return taskDetailsText(*task.details);
            });
        }));
    }
    // Each series is reduced on its own, so the two figures may come from different keystrokes.
    taskbench::line("tasks_search_keystroke_p95", taskbench::p95(typed), taskbench::p95(queried));
}

} // namespace tovra
