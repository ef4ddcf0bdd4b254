// Reminder planning over a large task list and occurrence arithmetic of a repeating
// series. Task titles come from the fortunes corpus; zones are a fixed mix of real ones.
#include "BenchSupport.h"

#include "TovraCore/ID.h"
#include "TovraCore/ISODate.h"
#include "TovraCore/Tasks/Reminders.h"
#include "TovraCore/Tasks/TaskSeries.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <utility>

using namespace tovra;

namespace {

struct Timings {
    double median = 0;    // wall clock, ms
    double best = 0;      // wall clock, ms
    double cpuMedian = 0; // this thread's processor time, ms: what other load on the machine can't inflate
};

double threadCpuMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <typename F>
Timings timings(int runs, F &&fn)
{
    if (const char *forced = std::getenv("TASKS_BENCH_RUNS"))
        runs = std::max(1, std::atoi(forced));
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const double before = threadCpuMillis();
        wall.push_back(bench::medianMillis(1, fn));
        cpu.push_back(threadCpuMillis() - before);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.front(), cpu[cpu.size() / 2]};
}

const char *const kZones[] = {"Europe/Stockholm", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "UTC"};

void planReminders()
{
    const QStringList corpus = bench::fortunes();
    const Instant now = *ISODate::parse(QStringLiteral("2026-03-20T12:00:00Z"));
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> dayOffset(-20, 40);
    std::uniform_int_distribution<int> pick(0, 99);

    QHash<QString, TaskRecord> tasks;
    std::vector<Reminder> reminders;
    std::vector<ReminderDelivery> deliveries;
    ID::State idState;
    std::uint64_t clock = 1'770'000'000'000ULL;
    for (int i = 0; i < 10000; ++i) {
        TaskRecord t;
        t.id = ID::make(idState, clock++);
        t.noteID = QStringLiteral("note");
        t.blockID = t.id;
        t.title = corpus.isEmpty() ? QStringLiteral("Task %1").arg(i)
                                   : TaskRecord::normalizeTitle(corpus[i % corpus.size()].left(120));
        const QString zone = QString::fromLatin1(kZones[i % 5]);
        const LocalDate dueDay = LocalDate::in(now, TimeZones::named(zone)).addingDays(dayOffset(rng));
        const int shape = pick(rng);
        if (shape < 50)
            t.due = When::date(dueDay, zone);
        else if (shape < 90)
            t.due = When::instant(dueDay.instant(8 + i % 10, (i * 7) % 60, TimeZones::named(zone)), zone);
        if (shape % 10 == 0) {
            t.status = TaskStatus::waiting;
            t.nextCheck = When::date(dueDay.addingDays(2), zone);
        } else if (shape % 17 == 0) {
            t.status = TaskStatus::completed;
        }
        tasks.insert(t.id, t);

        Reminder r;
        r.id = ID::make(idState, clock++);
        r.taskID = t.id;
        r.generation = 1 + i % 3;
        r.kind = Reminder::Kind::dueOffset(-15 * (i % 8));
        reminders.push_back(r);
        if (t.status == TaskStatus::waiting) {
            Reminder check = r;
            check.id = ID::make(idState, clock++);
            check.kind = Reminder::Kind::nextCheck();
            reminders.push_back(check);
        }
        if (i % 4 == 0)
            deliveries.push_back({r.id, r.generation - (i % 8 == 0 ? 1 : 0), now, DeliveryState::scheduled});
        else if (i % 9 == 0)
            deliveries.push_back({r.id, r.generation, now, DeliveryState::delivered});
    }

    std::size_t scheduled = 0;
    const Timings t = timings(51, [&] {
        const auto plan = ReminderPlanner::plan(tasks, reminders, deliveries, now, 1'209'600);
        scheduled = plan.schedule.size() + plan.missed.size() + plan.cancel.size();
    });
    bench::report("reminder plan, 10000 tasks, 14-day horizon", t.median, "ms");
    bench::report("reminder plan, 10000 tasks, 14-day horizon, best", t.best, "ms");
    bench::report("reminder plan, 10000 tasks, 14-day horizon, cpu", t.cpuMedian, "ms");
    bench::report("reminder plan entries", double(scheduled), "alerts");
}

void weekdayOccurrences()
{
    const QString zone = QStringLiteral("Europe/Stockholm");
    const TaskSeries series{QStringLiteral("s"),
                            RecurrenceRule(RecurrenceRule::Frequency::weekdays(), 1, RecurrenceRule::Mode::schedule,
                                           RecurrenceRule::End::never()),
                            When::instant(*ISODate::parse(QStringLiteral("2020-01-06T08:30:00Z")), zone), true, 1};
    const Instant now = *ISODate::parse(QStringLiteral("2026-03-20T12:00:00Z"));

    qint64 sink = 0;
    const Timings t = timings(51, [&] {
        const std::int64_t first = *series.firstFutureIndex(0, now);
        for (std::int64_t i = first; i < first + 1000; ++i)
            sink += series.due(*series.scheduledDate(i)).instantValue().millis() & 1;
    });
    bench::report("weekday series, next 1000 occurrences with dues", t.median, "ms");
    bench::report("weekday series, next 1000 occurrences with dues, best", t.best, "ms");
    bench::report("weekday series, next 1000 occurrences with dues, cpu", t.cpuMedian, "ms");

    const double chain = bench::medianMillis(21, [&] {
        std::int64_t k = 0;
        Instant done = now;
        for (int n = 0; n < 1000; ++n) {
            const auto next = series.successor(k, done, done);
            k = next->index;
            done = next->due.instantValue();
        }
        sink += k;
    });
    bench::report("weekday series, 1000 successive successors", chain, "ms");
    if (sink == 42)
        std::puts("");
}

} // namespace

int main()
{
    planReminders();
    weekdayOccurrences();
    return 0;
}
