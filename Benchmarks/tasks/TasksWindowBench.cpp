// Opening the Tasks window and typing in its search, each beside the work it can't avoid: the
// repository's read of the same tasks from the store, and the task query over the same copy.
#include "TasksWindowBench.h"

#include "BenchSupport.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDeadlineTimer>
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

template <typename T>
void awaitTasksBench(QFuture<T> future)
{
    QDeadlineTimer cap(120000);
    while (!future.isFinished() && !cap.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double tasksWindowP95(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.95))];
}

template <typename F>
double tasksWindowMillis(F &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void tasksWindowLine(const char *name, double figure, double floor)
{
    std::printf("%s: %.2f (%.3f ms, %.3f ms)\n", name, floor > 0 ? figure / floor : 0.0, figure, floor);
    std::fflush(stdout);
}

// 1,000 notes of ten tasks each; every third task is due within the next weeks, every fifth is mine.
void fillTasks(NoteStore &store, const QStringList &corpus)
{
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
            if (n % 3 == 0)
                t.due = When::date(LocalDate{2030, 1, 1}.addingDays(n % 40), QStringLiteral("Europe/Berlin"));
            if (n % 5 == 0)
                t.assignee = TaskRecord::me();
            records.push_back(t);
        }
        store.tasks().perform(TaskCommand::CreateMany{records}, ID::make(), {}).waitForFinished();
    }
}

QStringList searchKeystrokes(const QStringList &corpus)
{
    QStringList typed;
    for (const QString &text : corpus.mid(0, 400)) {
        const QString word = text.section(QLatin1Char(' '), 1, 1).trimmed();
        if (word.size() < 4)
            continue;
        for (qsizetype n = 1; n <= std::min<qsizetype>(word.size(), 6); ++n)
            typed.append(word.left(n));
        if (typed.size() >= 60)
            break;
    }
    return typed;
}

} // namespace

void tasksWindowLines(const QStringList &corpus)
{
    QTemporaryDir dir;
    AppModel model(NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3"))));
    awaitTasksBench(model.load());
    fillTasks(model.store(), corpus);
    awaitTasksBench(model.tasks().reloadAll());
    const QString settingsFile = dir.filePath(QStringLiteral("window.ini"));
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
            auto window = makeWindow();
            window->resize(1000, 640);
            window->show();
            QCoreApplication::processEvents();
            window->table()->viewport()->repaint();
        },
        [&] { awaitTasksBench(model.tasks().reloadAll()); });
    tasksWindowLine("tasks_window_first_paint", opened, read);

    auto window = makeWindow();
    window->resize(1000, 640);
    window->show();
    QCoreApplication::processEvents();
    const TaskRepository &repository = model.tasks();
    std::vector<TaskRecord> copy;
    for (auto it = repository.tasks().cbegin(); it != repository.tasks().cend(); ++it)
        copy.push_back(it.value());
    const Instant now = repository.now();
    const QTimeZone zone = repository.timeZone();
    std::vector<double> typed, queried;
    for (const QString &text : searchKeystrokes(corpus)) {
        typed.push_back(tasksWindowMillis([&] {
            window->searchField()->setText(text);
            window->table()->viewport()->repaint();
        }));
        queried.push_back(tasksWindowMillis([&] {
            const TaskQuery query = window->state().query(TaskView::allOpen, LocalDate::in(now, zone), &repository);
            (void)query.run(copy, now, zone, [](const TaskRecord &task) -> std::optional<QString> {
                if (!task.details)
                    return std::nullopt;
                return taskDetailsText(*task.details);
            });
        }));
    }
    tasksWindowLine("tasks_search_keystroke_p95", tasksWindowP95(typed), tasksWindowP95(queried));
}

} // namespace tovra
