// A whole reminder pass of the scheduler (repository reads, settling, planning, hand-over
// bookkeeping, the delivery write) against the planner alone on the same input.
#include "ReminderPassBench.h"

#include "BenchSupport.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Tasks/TaskStore.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

namespace tovra {

namespace {

using tasks_internal::readyFuture;

// The repository's and scheduler's store calls answered from memory, so that only the main
// thread's own work is measured.
class MemoryStore : public TaskStore {
public:
    using TaskStore::TaskStore;
    // Filled directly by the benchmark before the repository loads. Store calls that are not
    // overridden here still go to the base class.
    std::vector<TaskRecord> all;
    std::vector<Reminder> reminders;
    std::vector<ReminderDelivery> deliveries;
    QFuture<std::vector<TaskRecord>> allTasks() override { return readyFuture(all); }
    QFuture<std::vector<TaskRecord>> tasksNeedingRecovery() override { return readyFuture(std::vector<TaskRecord>{}); }
    QFuture<std::vector<Reminder>> allReminders() override { return readyFuture(reminders); }
    QFuture<std::vector<TaskSeries>> allSeries() override { return readyFuture(std::vector<TaskSeries>{}); }
    QFuture<std::vector<ReminderDelivery>> reminderDeliveries() override { return readyFuture(deliveries); }
    // Upserts by reminder and generation together: a record with the same pair replaces the old
    // one, while a new generation of the same reminder is appended. Repeated passes that write the
    // same pairs therefore don't make the list grow.
    QFuture<void> recordDeliveries(const std::vector<ReminderDelivery> &records) override
    {
        for (const ReminderDelivery &record : records) {
            auto same = std::find_if(deliveries.begin(), deliveries.end(), [&](const ReminderDelivery &d) {
                return d.reminderID == record.reminderID && d.generation == record.generation;
            });
            if (same == deliveries.end())
                deliveries.push_back(record);
            else
                *same = record;
        }
        return tasks_internal::readyFuture();
    }
    // Values handed to setAppValue are dropped, so each read answers "nothing stored", however
    // many passes have run.
    QFuture<std::optional<QString>> appValue(const QString &) override { return readyFuture(std::optional<QString>()); }
    QFuture<void> setAppValue(const QString &, const std::optional<QString> &) override
    {
        return tasks_internal::readyFuture();
    }
};

// Stands in for the system's notifications by remembering keys alone. What one pass adds is
// reported as pending to the next; being a set, it holds a key once even if it is added twice.
// Nothing ever moves to delivered.
class CountingClient : public NotificationClient {
public:
    NotificationAuthorization authorization() override { return NotificationAuthorization::authorized; }
    NotificationAuthorization requestAuthorization() override { return NotificationAuthorization::authorized; }
    QSet<QString> pendingKeys() override { return pending; }
    QSet<QString> deliveredKeys() override { return {}; }
    void add(const AlertRequest &request) override { pending.insert(request.key); }
    void remove(const QStringList &keys) override
    {
        for (const QString &key : keys)
            pending.remove(key);
    }
    QSet<QString> pending;
};

// The scheduler and repository answer through this thread's loop: asleep until they do, so that
// the wait takes none of the CPU time measured.
template <typename T>
void settled(const QFuture<T> &future)
{
    bench::settle(future);
}

} // namespace

void reminderPassVersusPlan(const QStringList &corpus)
{
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "bench-tasks";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Declared before the store, so that the database is released before the directory is deleted.
    QTemporaryDir dir;
    auto notes = NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3")));
    auto store = std::make_shared<MemoryStore>(*notes);
    // A fixed instant places the reminders and serves both the scheduler and the planner, so the
    // input does not depend on the day of the run.
    const Instant now(1.8e9);
    ID::State idState;
    std::uint64_t clock = 1'770'000'000'000ULL;
    for (int i = 0; i < 10000; ++i) {
        TaskRecord task;
        task.id = ID::make(idState, clock++);
        task.noteID = QStringLiteral("note");
        task.blockID = task.id;
        task.title = corpus.isEmpty() ? QStringLiteral("Task %1").arg(i) : corpus[i % corpus.size()].left(120);
        store->all.push_back(task);
        for (int r = 0; r < 2; ++r) {
            Reminder reminder;
            reminder.id = ID::make(idState, clock++);
            reminder.taskID = task.id;
            // Spread over three weeks: past ones are missed, most are planned, some lie beyond 14 days.
            reminder.kind = Reminder::Kind::absolute(now.adding(-3600.0 * 24 + (i * 2 + r) * 90.0));
            store->reminders.push_back(reminder);
        }
    }

    PresentationController presentation;
    CountingClient client;
    ReminderScheduler scheduler(&client);
    TaskRepository repository(store);
    repository.setModel({}, &presentation, nullptr);
    scheduler.setModel(&repository, store, &presentation);
    // Must precede the first reconcile, or that pass would judge the reminders by another time
    // than the planner does.
    scheduler.setClock([now] { return now; });
    auto loaded = repository.load();
    settled(loaded);
    // An untimed pass over the loaded tasks. What it records in the store and adds to the client
    // stays there, so the timed passes measure a repeated pass, not the first one.
    auto first = scheduler.reconcile();
    settled(first);

    QHash<QString, TaskRecord> byID;
    for (const TaskRecord &task : store->all)
        byID.insert(task.id, task);
    // A snapshot taken after the first pass, so the planner alone starts from the deliveries that
    // pass left behind.
    const std::vector<ReminderDelivery> deliveries = store->deliveries;
    std::size_t planned = 0;
    const double plan = bench::medianCpuMillis(21, [&] {
        // The size is kept outside the lambda because it is reported below as the number of
        // planned alerts.
        planned = ReminderPlanner::plan(byID, store->reminders, deliveries, now, ReminderScheduler::horizon).schedule.size();
    });
    const double pass = bench::medianCpuMillis(21, [&] {
        QFuture<void> done = scheduler.reconcile();
        settled(done);
    });
    bench::report("reminder_pass_vs_plan_pass_10000_tasks_20000_reminders_cpu", pass, "ms");
    bench::report("reminder_pass_vs_plan_floor_planner_alone_cpu", plan, "ms");
    // A pass of 30 ms over a plan of 10 ms gives 3: the whole pass costs three times its planning.
    bench::report("reminder_pass_vs_plan", pass / plan, "x");
    bench::report("reminder_pass_vs_plan_planned_alerts", double(planned), "alerts");
}

} // namespace tovra
