// Reminder planning over a large task list, a whole reminder pass beside it, and occurrence
// arithmetic of a repeating series. Task titles come from the fortunes corpus; zones are a fixed mix of real ones.
#include "BenchSupport.h"
#include "ReminderPassBench.h"
#include "TaskSheetBench.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>

using namespace tovra;

namespace {

// Wall and processor figures come from the same runs but are sorted apart, so `median` and
// `cpuMedian` may belong to different runs. Don't read one as a share of the other.
struct Timings {
    double median = 0;    // wall clock, ms
    double best = 0;      // wall clock, ms
    double cpuMedian = 0; // this thread's processor time, ms: what other load on the machine can't inflate
};

// Seconds and nanoseconds are folded into milliseconds: 2 s and 500,000,000 ns give 2000 + 500 =
// 2500. The clock counts the calling thread only, so work that a measured call hands to another
// thread, or time spent waiting for it, doesn't show up here.
double threadCpuMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs `fn` the given number of times and keeps one wall and one processor sample per run. `fn` is
// called again and again on the same captured state, so it has to rebuild whatever it changes or
// later runs would measure different work.
template <typename F>
Timings timings(int runs, F &&fn)
{
    // The environment variable overrides every caller's run count. Text that isn't a number reads
    // as 0 and is raised to 1, which keeps the vectors non-empty for the indexing at the end.
    if (const char *forced = std::getenv("TASKS_BENCH_RUNS"))
        runs = std::max(1, std::atoi(forced));
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const double before = threadCpuMillis();
        // `medianMillis` is asked for a single run, so its median is that run's own time. That way
        // each wall sample can be paired with a processor reading taken just around it.
        wall.push_back(bench::medianMillis(1, fn));
        cpu.push_back(threadCpuMillis() - before);
    }
    // Sorting puts the best time in front and the median at half the size: 51 runs read index 25,
    // the exact middle, while an even count such as 4 reads index 2, the upper of the two middle
    // values.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.front(), cpu[cpu.size() / 2]};
}

// Tasks pick a zone with `i % 5`, so the length of this list and that 5 must change together. Lord
// Howe shifts by half an hour in summer and Kathmandu sits 45 minutes off the hour, so the zone
// arithmetic isn't limited to whole hours.
const char *const kZones[] = {"Europe/Stockholm", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "UTC"};

// Builds each task, reminder and delivery once, in the planner's types and partly again in plain
// structs, then times the planner and a hand-written loop over the same data. The ratio only means
// something while both views describe the same tasks, so a change to the data below has to be made
// in both.
void planReminders()
{
    const QStringList corpus = bench::fortunes();
    const Instant now = *ISODate::parse(QStringLiteral("2026-03-20T12:00:00Z"));
    // A fixed seed repeats the same draws on each run with the same standard library. Each task
    // draws its day first and its shape second; swapping or adding a draw changes the whole
    // workload and makes figures incomparable with earlier ones.
    std::mt19937 rng(11);
    // Around 20 March 2026 this spans 28 February to 29 April, so dues fall in the past, inside
    // the 14-day horizon and beyond it.
    std::uniform_int_distribution<int> dayOffset(-20, 40);
    std::uniform_int_distribution<int> pick(0, 99);

    QHash<QString, TaskRecord> tasks;
    std::vector<Reminder> reminders;
    std::vector<ReminderDelivery> deliveries;
    // The floor's view of the same tasks: each task's due as milliseconds (worked out here,
    // untimed) and each reminder's offset, so its loop needs nothing of ours.
    struct PlainTask {
        // Read only when `hasDue` is set, because 0 is itself a valid moment and can't stand for
        // "no due".
        qint64 dueMillis = 0;
        bool hasDue = false;
        bool completed = false;
        // Means something only together with `waiting`, which the loop tests before it reads this.
        qint64 checkMillis = 0;
        bool waiting = false;
    };
    struct PlainReminder {
        QString id;
        QString taskID;
        qint64 offsetMillis = 0;
        int generation = 0;
        // Tells the loop to alert at the task's check time instead of at its due plus the offset.
        bool atCheck = false;
    };
    QHash<QString, PlainTask> plainTasks;
    std::vector<PlainReminder> plainReminders;
    ID::State idState;
    // Ids take their time from this counter, which moves on by one for each id made, not from the
    // wall clock.
    std::uint64_t clock = 1'770'000'000'000ULL;
    for (int i = 0; i < 10000; ++i) {
        TaskRecord t;
        t.id = ID::make(idState, clock++);
        t.noteID = QStringLiteral("note");
        t.blockID = t.id;
        t.title = corpus.isEmpty() ? QStringLiteral("Task %1").arg(i)
                                   : TaskRecord::normalizeTitle(corpus[i % corpus.size()].left(120));
        const QString zone = QString::fromLatin1(kZones[i % 5]);
        // The offset is added to the calendar date in the task's own zone, not to the instant, so
        // a daylight saving change in between can't move the due onto a neighbouring day.
        const LocalDate dueDay = LocalDate::in(now, TimeZones::named(zone)).addingDays(dayOffset(rng));
        const int shape = pick(rng);
        PlainTask plain;
        // Shapes 0 to 49 are due on a date, 50 to 89 at a time of day, and 90 to 99 have no due at
        // all.
        if (shape < 50) {
            t.due = When::date(dueDay, zone);
            // A date has no time of day, so the plain view fixes it at 09:00 in the task's zone.
            // The fields left out of the braces keep their defaults.
            plain = {dueDay.instant(9, 0, TimeZones::named(zone)).millis(), true, false};
        } else if (shape < 90) {
            // Hours run from 8 to 17 and minutes step by 7: i = 13 gives hour 8 + 3 = 11 and
            // minute 91 % 60 = 31, so 11:31 local time.
            t.due = When::instant(dueDay.instant(8 + i % 10, (i * 7) % 60, TimeZones::named(zone)), zone);
            plain = {t.due->instantValue().millis(), true, false};
        }
        // Applied on top of the due chosen above: shapes 0, 10 and so on up to 90 wait, one in ten
        // on average. Shape 90 waits without a due, so only its check reminder can alert. Shape 0
        // also divides by 17, but this branch comes first and keeps it from being completed.
        if (shape % 10 == 0) {
            t.status = TaskStatus::waiting;
            t.nextCheck = When::date(dueDay.addingDays(2), zone);
            plain.checkMillis = dueDay.addingDays(2).instant(9, 0, TimeZones::named(zone)).millis();
            plain.waiting = true;
        } else if (shape % 17 == 0) {
            // Reached by shapes 17, 34, 51, 68 and 85. The loop drops these tasks whatever their
            // due.
            t.status = TaskStatus::completed;
            plain.completed = true;
        }
        tasks.insert(t.id, t);
        plainTasks.insert(t.id, plain);

        Reminder r;
        r.id = ID::make(idState, clock++);
        r.taskID = t.id;
        r.generation = 1 + i % 3;
        // Alerts come 0 to 105 minutes before the due. For i = 3 that is -45 minutes, which the
        // plain view stores as -2,700,000 ms.
        r.kind = Reminder::Kind::dueOffset(-15 * (i % 8));
        reminders.push_back(r);
        plainReminders.push_back({r.id, t.id, qint64(-15 * (i % 8)) * 60'000, int(r.generation)});
        // A waiting task gets a second reminder under its own id, with the generation copied from
        // the first. No delivery is recorded for it, so it is always looked up without a match.
        if (t.status == TaskStatus::waiting) {
            Reminder check = r;
            check.id = ID::make(idState, clock++);
            check.kind = Reminder::Kind::nextCheck();
            reminders.push_back(check);
            plainReminders.push_back({check.id, t.id, 0, int(check.generation), true});
        }
        // Three cases come out of this. For i = 4 the scheduled delivery has the reminder's
        // generation, 2, and can be kept. For i = 8 the reminder is at generation 3 but its
        // delivery at 2, so it is out of date. For i = 9 the alert has already been delivered and
        // must not be raised again.
        if (i % 4 == 0)
            deliveries.push_back({r.id, r.generation - (i % 8 == 0 ? 1 : 0), now, DeliveryState::scheduled});
        else if (i % 9 == 0)
            deliveries.push_back({r.id, r.generation, now, DeliveryState::delivered});
    }

    std::size_t scheduled = 0;
    const Timings t = timings(51, [&] {
        // The horizon is given in seconds here, 14 × 86,400 = 1,209,600; the loop below uses the
        // same span in milliseconds.
        const auto plan = ReminderPlanner::plan(tasks, reminders, deliveries, now, 1'209'600);
        // Written to a variable outside the lambda and reported below, so the plan's result is
        // really used.
        scheduled = plan.schedule.size() + plan.missed.size() + plan.cancel.size();
    });
    bench::report("reminder plan, 10000 tasks, 14-day horizon", t.median, "ms");
    bench::report("reminder plan, 10000 tasks, 14-day horizon, best", t.best, "ms");
    bench::report("reminder plan, 10000 tasks, 14-day horizon, cpu", t.cpuMedian, "ms");
    bench::report("reminder plan entries", double(scheduled), "alerts");

    // The floor: one loop over the same reminders, finding each task and its delivery by id,
    // keeping the alerts inside the horizon (a copy of each reminder, as the plan returns),
    // sorting them by time and id, and naming the scheduled deliveries no alert kept.
    const qint64 nowMillis = now.millis();
    const qint64 horizon = nowMillis + 1'209'600'000LL;
    std::size_t floorScheduled = 0;
    const Timings floor = timings(51, [&] {
        struct PlainDelivery {
            int generation = 0;
            DeliveryState state = DeliveryState::scheduled;
            bool kept = false;
        };
        // Rebuilt on every run because `kept` is written during the loop. Flags left over from the
        // run before would hide deliveries that have to be cancelled.
        std::vector<PlainDelivery> plainDeliveries;
        plainDeliveries.reserve(deliveries.size());
        QHash<QString, int> delivered;
        delivered.reserve(qsizetype(deliveries.size()));
        for (const ReminderDelivery &d : deliveries) {
            // Maps a reminder's id to its place in `plainDeliveries`, whatever the state of the
            // delivery. A repeated id would keep only the last place, but the data above records
            // at most one delivery per reminder.
            delivered.insert(d.reminderID, int(plainDeliveries.size()));
            plainDeliveries.push_back({int(d.generation), d.state});
        }
        std::vector<std::pair<qint64, const PlainReminder *>> alerts;
        for (const PlainReminder &r : plainReminders) {
            const auto task = plainTasks.constFind(r.taskID);
            // A check reminder needs a task that is waiting, an offset reminder one that has a
            // due; a completed task silences both.
            if (task == plainTasks.constEnd() || task->completed || (r.atCheck ? !task->waiting : !task->hasDue))
                continue;
            const qint64 at = r.atCheck ? task->checkMillis : task->dueMillis + r.offsetMillis;
            // Only the far end is cut off. Alerts before `now` stay in, as the planner's count
            // also includes its missed ones.
            if (at > horizon)
                continue;
            const auto found = delivered.constFind(r.id);
            PlainDelivery *d = found == delivered.constEnd() ? nullptr : &plainDeliveries[std::size_t(*found)];
            // Only a delivery of the current generation speaks for this alert. An older one
            // neither suppresses it nor gets marked, so if it is still scheduled it ends up in the
            // cancel list.
            if (d && d->generation == r.generation) {
                if (d->state == DeliveryState::delivered || d->state == DeliveryState::missed)
                    continue;
                d->kept = true;
            }
            // Holds pointers into `plainReminders`, which doesn't change during the run, so the
            // sort moves small pairs and not whole reminders.
            alerts.emplace_back(at, &r);
        }
        // The id settles alerts that fall on the same millisecond, so their order doesn't depend
        // on the sort.
        std::sort(alerts.begin(), alerts.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first : a.second->id < b.second->id;
        });
        std::vector<std::pair<qint64, PlainReminder>> kept;
        kept.reserve(alerts.size());
        for (const auto &[at, r] : alerts)
            kept.emplace_back(at, *r);
        std::vector<QString> cancel;
        // `plainDeliveries` was filled in the order of `deliveries`, so one index fits both. With
        // i = 8 above, the result is the reminder's id followed by "#2".
        for (std::size_t i = 0; i < deliveries.size(); ++i)
            if (deliveries[i].state == DeliveryState::scheduled && !plainDeliveries[i].kept)
                cancel.push_back(deliveries[i].reminderID + QLatin1Char('#') + QString::number(deliveries[i].generation));
        floorScheduled = kept.size() + cancel.size();
    });
    bench::report("reminder_plan_cpu", t.cpuMedian, "ms");
    bench::report("reminder_plan_floor_cpu", floor.cpuMedian, "ms");
    // The ratio uses processor time on both sides; a floor too short for the clock to see gives 0
    // here, not a division by zero.
    bench::report("reminder_plan_ratio", floor.cpuMedian > 0 ? t.cpuMedian / floor.cpuMedian : 0, "x");
    if (floorScheduled == 0)
        std::fprintf(stderr, "warning: the floor kept no alert\n");
}

// Times two ways through the same series: by index, where each occurrence is computed on its own,
// and as a chain, where each successor starts from the one before.
void weekdayOccurrences()
{
    const QString zone = QStringLiteral("Europe/Stockholm");
    // The first occurrence, 6 January 2020, is a Monday at 09:30 Stockholm time. Starting six
    // years before `now` makes the search for the first future index cross a long past, and a rule
    // without an end is what lets both loops ask for 1000 more.
    const TaskSeries series{QStringLiteral("s"),
                            RecurrenceRule(RecurrenceRule::Frequency::weekdays(), 1, RecurrenceRule::Mode::schedule,
                                           RecurrenceRule::End::never()),
                            When::instant(*ISODate::parse(QStringLiteral("2020-01-06T08:30:00Z")), zone), true, 1};
    const Instant now = *ISODate::parse(QStringLiteral("2026-03-20T12:00:00Z"));

    qint64 sink = 0;
    const Timings t = timings(51, [&] {
        const std::int64_t first = *series.firstFutureIndex(0, now);
        // A thousand weekdays are 200 weeks, so the dues cross several daylight saving changes.
        for (std::int64_t i = first; i < first + 1000; ++i)
            sink += series.due(*series.scheduledDate(i)).instantValue().millis() & 1;
    });
    bench::report("weekday series, next 1000 occurrences with dues", t.median, "ms");
    bench::report("weekday series, next 1000 occurrences with dues, best", t.best, "ms");
    bench::report("weekday series, next 1000 occurrences with dues, cpu", t.cpuMedian, "ms");

    const double chain = bench::medianMillis(21, [&] {
        // Each run starts again from index 0, so all of them walk the same chain.
        std::int64_t k = 0;
        Instant done = now;
        for (int n = 0; n < 1000; ++n) {
            const auto next = series.successor(k, done, done);
            k = next->index;
            // The next due becomes the moment of completion for the following step, so no step can
            // be worked out before the last one is finished.
            done = next->due.instantValue();
        }
        sink += k;
    });
    bench::report("weekday series, 1000 successive successors", chain, "ms");
    // Reading `sink` gives both loops a visible effect, so their arithmetic can't be dropped as
    // unused.
    if (sink == 42)
        std::puts("");
}

// A note body: a first line that changes with `variant` (so every save writes), then the
// task blocks, then the paragraphs.
DocNode noteBody(int variant, const std::vector<TaskBlock> &tasks, const QStringList &paragraphs)
{
    std::vector<Block> blocks;
    Block head;
    head.inlines.push_back(Inline::run(QStringLiteral("Revision %1").arg(variant)));
    blocks.push_back(head);
    for (const TaskBlock &t : tasks) {
        Block b;
        b.kind = BlockKind::taskRef(t);
        blocks.push_back(b);
    }
    for (const QString &text : paragraphs) {
        Block b;
        b.inlines.push_back(Inline::run(text));
        blocks.push_back(b);
    }
    return Blocks::build(blocks);
}

struct NoteWithTasks {
    QString id;
    std::vector<TaskBlock> blocks;
};

// Creates the note first because the tasks need its id, then sends the tasks and a body that
// refers to them in one command. The returned blocks hold the same ids, so later saves can name
// the same tasks again.
NoteWithTasks addNote(NoteStore &store, int tasks, const QStringList &titles, const QStringList &paragraphs)
{
    NoteWithTasks note{store.notes().createNote(std::nullopt, QStringLiteral("Tasks")).result().id, {}};
    std::vector<TaskRecord> records;
    for (int i = 0; i < tasks; ++i) {
        TaskRecord t;
        t.id = ID::make();
        t.blockID = ID::make();
        t.noteID = note.id;
        // Titles wrap round when there are fewer of them than tasks. An empty list, such as a
        // slice past the end of the corpus, falls back to numbered titles.
        t.title = titles.isEmpty() ? QStringLiteral("Task %1").arg(i) : TaskRecord::normalizeTitle(titles[i % titles.size()].left(120));
        t.position = i + 1;
        records.push_back(t);
        note.blocks.push_back(TaskBlock{t.id, t.blockID});
    }
    // Waiting here means the note and its tasks are stored before the caller adds the next one or
    // starts a timer.
    store.tasks().perform(TaskCommand::CreateMany{records}, ID::make(), {{note.id, noteBody(0, note.blocks, paragraphs), std::nullopt}})
        .waitForFinished();
    return note;
}

// The store's task lines, each beside its floor (the same note saved without the command,
// or without task blocks) and the ratio.
void storeLines()
{
    const QStringList corpus = bench::fortunes();
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3")));
    // These 999 notes and the measured one make 1,000 notes with 10,000 tasks, so the timed saves
    // run against a filled store.
    const QStringList small = bench::paragraphs(corpus, 2 * 1024, 3);
    for (int n = 0; n < 999; ++n)
        addNote(*store, 10, corpus.mid(n * 10, 10), small);
    const QStringList big = bench::paragraphs(corpus, 50 * 1024, 5);
    const NoteWithTasks measured = addNote(*store, 10, corpus.mid(20000, 10), big);

    // Shared by all the timed saves below and raised before each one, so no two of them write the
    // same first line.
    int variant = 0;
    const double save = bench::medianMillis(21, [&] {
        store->notes().saveDocument(measured.id, noteBody(++variant, measured.blocks, big)).waitForFinished();
    });
    bool done = false;
    const double perform = bench::medianMillis(21, [&] {
        const QString task = measured.blocks.front().taskID;
        // Alternates between completing and reopening the same task, so each run changes its
        // status. Building the body is timed here and in the plain save alike, which leaves the
        // command as the difference.
        const TaskCommand command = done ? TaskCommand(TaskCommand::Reopen{task}) : TaskCommand(TaskCommand::Complete{task});
        done = !done;
        store->tasks().perform(command, ID::make(), {{measured.id, noteBody(++variant, measured.blocks, big), std::nullopt}})
            .waitForFinished();
    });
    bench::report("perform_vs_save_perform_complete_with_50kb_note", perform, "ms");
    bench::report("perform_vs_save_floor_save_50kb_note", save, "ms");
    bench::report("perform_vs_save", perform / save, "x");

    // The paragraphs are left out, so this body is one changing line and 500 task blocks, set
    // against one changing line and 500 paragraphs.
    const NoteWithTasks withTasks = addNote(*store, 500, corpus, {});
    QStringList titles;
    for (int i = 0; i < 500; ++i)
        titles.append(corpus.isEmpty() ? QStringLiteral("Task %1").arg(i) : corpus[i % corpus.size()].left(120));
    const QString plain = store->notes().createNote(std::nullopt, QStringLiteral("Paragraphs")).result().id;
    const double paragraphsSave = bench::medianMillis(21, [&] {
        store->notes().saveDocument(plain, noteBody(++variant, {}, titles)).waitForFinished();
    });
    const double tasksSave = bench::medianMillis(21, [&] {
        store->notes().saveDocument(withTasks.id, noteBody(++variant, withTasks.blocks, {})).waitForFinished();
    });
    bench::report("reconcile_vs_save_save_500_task_blocks", tasksSave, "ms");
    bench::report("reconcile_vs_save_floor_save_500_paragraphs", paragraphsSave, "ms");
    bench::report("reconcile_vs_save", tasksSave / paragraphsSave, "x");
}

} // namespace

int main(int argc, char **argv)
{
    // "bench-tasks reminder_pass" runs only the scheduler's line.
    if (argc > 1 && std::string(argv[1]) == "reminder_pass") {
        reminderPassVersusPlan(bench::fortunes());
        return 0;
    }
    // "bench-tasks reminder_plan" runs only the planner's lines.
    if (argc > 1 && std::string(argv[1]) == "reminder_plan") {
        planReminders();
        return 0;
    }
    // "bench-tasks tasks_window" runs only the Tasks window's lines.
    if (argc > 1 && std::string(argv[1]) == "tasks_window") {
        taskSheetLines(bench::fortunes(), TaskSheetPart::window);
        return 0;
    }
    // "bench-tasks task_commit" runs only the commit line.
    if (argc > 1 && std::string(argv[1]) == "task_commit") {
        taskSheetLines(bench::fortunes(), TaskSheetPart::commit);
        return 0;
    }
    // "bench-tasks task_sheet" runs only the task sheet's lines.
    if (argc > 1 && std::string(argv[1]) == "task_sheet") {
        taskSheetLines(bench::fortunes());
        return 0;
    }
    // Reached without an argument or with one that matches none above, since each matching branch
    // returns before this point.
    planReminders();
    weekdayOccurrences();
    storeLines();
    taskSheetLines(bench::fortunes());
    reminderPassVersusPlan(bench::fortunes());
    return 0;
}
