/*
 * Runs task queries over small in-memory lists and checks which tasks come back, in what order and
 * in which groups. The fixture fixes the current instant and the zone, and its helpers flatten the
 * resulting groups into a list of IDs, so most tests compare membership and order in one step.
 * Later tests look at the groups themselves, at how often the search asks for a task's details,
 * and at progress counts.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/TaskQuery.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;
using Key = TaskGroup::Key;

namespace {

// 10:00 on 2 March 2026 in Stockholm.
class TaskLists : public ::testing::Test {
protected:
    const Instant now = at("2026-03-02T09:00:00Z");
    const QTimeZone stockholm = zone("Europe/Stockholm");

    // The change parameter is auto, so each lambda passed in edits a fresh task before it is
    // returned by value.
    static TaskRecord make(const char *id, auto change)
    {
        TaskRecord t = task(id, id);
        change(t);
        return t;
    }

    // Joins the groups in the order the query returned them, so a wrong group order shows up as a
    // wrong ID order.
    QStringList idsOf(const std::vector<TaskGroup> &groups) const
    {
        QStringList out;
        for (const TaskGroup &g : groups)
            for (const TaskRecord &t : g.tasks)
                out << t.id;
        return out;
    }

    QStringList run(const TaskQuery &q, const std::vector<TaskRecord> &tasks) const
    {
        // The null last argument means there is no details callback; the search test passes a real
        // one instead.
        return idsOf(q.run(tasks, now, stockholm, nullptr));
    }
};

} // namespace

TEST_F(TaskLists, ViewMembership)
{
    // Each task sits on one side of a view's boundary. The waiting task has a nextCheck but no
    // due, the finished overdue one lacks completedAt, and the canceled and trashed ones must show
    // up in none of the views below.
    const std::vector<TaskRecord> tasks = {
        make("yesterday", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 1), "Europe/Stockholm"); }),
        make("laterToday", [](TaskRecord &t) { t.due = atInstant("2026-03-02T15:00:00Z", "Europe/Stockholm"); }),
        make("tomorrow", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 3), "Europe/Stockholm"); }),
        make("undated", [](TaskRecord &) {}),
        make("waiting", [](TaskRecord &t) { t.status = TaskStatus::waiting; t.nextCheck = onDay(day(2026, 3, 4)); }),
        make("followUp", [](TaskRecord &t) { t.followUpOf = QStringLiteral("x"); t.flagged = true; }),
        make("doneToday", [](TaskRecord &t) {
            t.status = TaskStatus::completed;
            t.due = onDay(day(2026, 3, 2), "Europe/Stockholm");
            t.completedAt = at("2026-03-02T08:00:00Z");
        }),
        make("doneOverdue", [](TaskRecord &t) {
            t.status = TaskStatus::completed;
            t.due = onDay(day(2026, 2, 1), "Europe/Stockholm");
        }),
        make("canceled", [](TaskRecord &t) { t.status = TaskStatus::canceled; t.due = onDay(day(2026, 3, 1)); }),
        make("trashed", [](TaskRecord &t) { t.deletedAt = at("2026-03-01T00:00:00Z"); }),
    };
    TaskFilters includeCompleted;
    includeCompleted.setIncludeCompleted(true);
    // The today view also takes in open tasks from earlier days. Asking for completed tasks adds
    // them after the open ones there, yet the overdue view still leaves out doneOverdue. The
    // completed view needs no such filter to show finished tasks. In allOpen the tasks without a
    // due come last, and waiting is among them because its nextCheck isn't used as a due.
    struct Case {
        TaskView view;
        TaskFilters filters;
        QStringList expected;
    } cases[] = {
        {TaskView::today, {}, {"yesterday", "laterToday"}},
        {TaskView::today, includeCompleted, {"yesterday", "laterToday", "doneOverdue", "doneToday"}},
        {TaskView::upcoming, {}, {"tomorrow"}},
        {TaskView::overdue, includeCompleted, {"yesterday"}},
        {TaskView::flagged, {}, {"followUp"}},
        {TaskView::allOpen, {}, {"yesterday", "laterToday", "tomorrow", "followUp", "undated", "waiting"}},
        {TaskView::waiting, includeCompleted, {"waiting"}},
        {TaskView::followUps, {}, {"followUp"}},
        {TaskView::completed, {}, {"doneToday", "doneOverdue"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TaskViews::rawValue(c.view).toStdString());
        TaskQuery q(c.view);
        q.filters = c.filters;
        EXPECT_EQ(run(q, tasks), c.expected);
    }

    // The completed view with a lower bound needs a completion time.
    TaskQuery recent(TaskView::completed);
    recent.from = day(2026, 2, 24);
    EXPECT_EQ(run(recent, tasks), QStringList{"doneToday"});
    // Other views bound the due day.
    TaskQuery bounded(TaskView::allOpen);
    bounded.through = day(2026, 3, 2);
    // The through day is included, so laterToday on the 2nd stays and tomorrow goes. Tasks without
    // a due drop out as well once a bound is set.
    EXPECT_EQ(run(bounded, tasks), (QStringList{"yesterday", "laterToday"}));
    TaskQuery oneNote(TaskView::allOpen);
    oneNote.noteIDs = QSet<QString>{QStringLiteral("elsewhere")};
    // A set of note IDs limits the query to tasks in those notes, and none of these tasks is in
    // the one named here.
    EXPECT_TRUE(run(oneNote, tasks).isEmpty());
}

TEST_F(TaskLists, SortingByDueAndDirection)
{
    const std::vector<TaskRecord> tasks = {
        make("b-undated", [](TaskRecord &) {}),
        make("c-nine", [](TaskRecord &t) { t.due = atInstant("2026-03-02T08:00:00Z", "Europe/Stockholm"); }),
        make("d-day", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 2), "Europe/Stockholm"); }),
        make("a-same", [](TaskRecord &t) { t.due = atInstant("2026-03-02T08:00:00Z", "UTC"); }),
        make("e-done", [](TaskRecord &t) { t.status = TaskStatus::completed; t.due = onDay(day(2026, 3, 1)); }),
    };
    TaskQuery q(TaskView::allOpen);
    q.filters.setIncludeCompleted(true);
    // On the same day, a due without a time sorts before one at 09:00. The tasks a-same and c-nine
    // share one instant in different zones, so their dues tie and a-same goes first. The completed
    // task comes last despite having the earliest due.
    EXPECT_EQ(run(q, tasks), (QStringList{"d-day", "a-same", "c-nine", "b-undated", "e-done"}));
    q.descending = true;
    // Descending reverses the open tasks, ties and the undated one included, but the completed
    // task stays at the end.
    EXPECT_EQ(run(q, tasks), (QStringList{"b-undated", "c-nine", "a-same", "d-day", "e-done"}));
}

TEST_F(TaskLists, OtherSorts)
{
    const std::vector<TaskRecord> tasks = {
        make("t1", [](TaskRecord &t) { t.title = QStringLiteral("item 10"); t.priority = TaskPriority::low; t.updatedAt = at("2026-03-01T00:00:00Z"); }),
        make("t2", [](TaskRecord &t) { t.title = QStringLiteral("Item 9"); t.flagged = true; t.updatedAt = at("2026-03-02T00:00:00Z"); }),
        make("t3", [](TaskRecord &t) { t.title = QStringLiteral("item 9"); t.priority = TaskPriority::high; t.due = onDay(day(2026, 3, 5)); }),
        make("t4", [](TaskRecord &t) { t.title = QStringLiteral("apple"); t.priority = TaskPriority::high; t.due = onDay(day(2026, 3, 4)); t.flagged = true; }),
    };
    // Titles compare without case and with numbers by value, so 9 comes before 10. Tasks of equal
    // priority or flag go by due, the undated ones last: t4, due on the 4th, precedes t3, due on
    // the 5th. For updated the newest comes first, and t3 and t4, which set no time of their own,
    // end up in ID order although t4 is due earlier.
    struct Case {
        TaskSort sort;
        QStringList expected;
    } cases[] = {
        {TaskSort::title, {"t4", "t2", "t3", "t1"}},
        {TaskSort::priority, {"t4", "t3", "t1", "t2"}},
        {TaskSort::flag, {"t4", "t2", "t3", "t1"}},
        {TaskSort::updated, {"t2", "t1", "t3", "t4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TaskSorts::rawValue(c.sort).toStdString());
        TaskQuery q(TaskView::allOpen);
        q.sort = c.sort;
        EXPECT_EQ(run(q, tasks), c.expected);
    }

    // The completed view's due sort is most recently completed first, falling back to updatedAt.
    const std::vector<TaskRecord> done = {
        make("old", [](TaskRecord &t) { t.status = TaskStatus::completed; t.completedAt = at("2026-02-01T00:00:00Z"); }),
        make("noStamp", [](TaskRecord &t) { t.status = TaskStatus::completed; t.updatedAt = at("2026-02-15T00:00:00Z"); }),
        make("new", [](TaskRecord &t) { t.status = TaskStatus::completed; t.completedAt = at("2026-03-01T00:00:00Z"); }),
    };
    // The task without completedAt is placed by its updatedAt of 15 February, between completions
    // on 1 March and 1 February.
    EXPECT_EQ(run(TaskQuery(TaskView::completed), done), (QStringList{"new", "noStamp", "old"}));
}

TEST_F(TaskLists, SearchIgnoresCaseAndAccentsAndAsksDetailsOnlyForText)
{
    const std::vector<TaskRecord> tasks = {
        make("t1", [](TaskRecord &t) { t.title = QStringLiteral("Réunion café"); }),
        make("t2", [](TaskRecord &t) { t.title = QStringLiteral("Other"); }),
    };
    // Counts callback runs, because fetching details is work a query should skip when there is no
    // search text.
    int calls = 0;
    auto details = [&](const TaskRecord &t) -> std::optional<QString> {
        ++calls;
        return t.id == QLatin1String("t2") ? std::optional<QString>(QStringLiteral("notes about CAFE")) : std::nullopt;
    };
    TaskQuery q(TaskView::allOpen, QStringLiteral(" CAFE\t"));
    EXPECT_EQ(idsOf(q.run(tasks, now, stockholm, details)), (QStringList{"t1", "t2"}));
    // Both tasks are asked for details, even t1, whose title already matches.
    EXPECT_EQ(calls, 2);
    q.text = QStringLiteral("   ");
    EXPECT_EQ(idsOf(q.run(tasks, now, stockholm, details)).size(), 2);
    // Text of spaces alone matches both tasks, like no search, but it isn't empty, so the callback
    // still runs twice more. Only after the text is cleared does the count stay at 4.
    EXPECT_EQ(calls, 4);
    q.text.clear();
    q.run(tasks, now, stockholm, details);
    EXPECT_EQ(calls, 4);
    // Here matches takes the details text itself, not a callback, so a single task can be tested
    // with nothing to offer beyond its title.
    EXPECT_TRUE(q.matches(tasks[1], now, stockholm, std::nullopt));
    q.text = QStringLiteral("reunion");
    EXPECT_TRUE(q.matches(tasks[0], now, stockholm, std::nullopt));
    EXPECT_FALSE(q.matches(tasks[1], now, stockholm, std::nullopt));
    // Every space an input method types is trimmed from the ends; a line break stays in the search.
    const std::vector<std::pair<QString, QStringList>> trims = {
        {QStringLiteral("\u00A0cafe\u3000"), {"t1", "t2"}},
        {QStringLiteral("\u3000\tCAFÉ\u00A0 "), {"t1", "t2"}},
        {QStringLiteral("\u00A0\ncafe"), {}},
        {QStringLiteral("cafe\n\u3000"), {}},
    };
    // In the third row the no-break space is trimmed but the line break behind it stays, leaving a
    // search for a line break followed by "cafe", which neither task contains.
    for (const auto &[text, ids] : trims) {
        SCOPED_TRACE(text.toStdString());
        q.text = text;
        EXPECT_EQ(idsOf(q.run(tasks, now, stockholm, details)), ids);
    }
}

TEST_F(TaskLists, Grouping)
{
    const std::vector<TaskRecord> tasks = {
        make("d5", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); t.noteID = QStringLiteral("n2"); }),
        make("d3", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 3)); t.assignee = QStringLiteral("someone"); }),
        make("late", [](TaskRecord &t) { t.due = onDay(day(2026, 2, 27)); t.assignee = TaskRecord::me(); }),
        make("none", [](TaskRecord &t) { t.noteID = QStringLiteral("n2"); }),
    };
    TaskQuery q(TaskView::allOpen);
    q.grouping = TaskGrouping::dueDay;
    // Day groups keep their order in both directions: overdue first, then the days ascending, then
    // tasks without a due. The size is asserted before indexing, since a shorter result would be
    // read out of bounds.
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        q.descending = descending;
        const auto groups = q.run(tasks, now, stockholm, nullptr);
        ASSERT_EQ(groups.size(), 4u);
        EXPECT_EQ(groups[0].key, Key::overdue());
        EXPECT_EQ(groups[1].key, Key::onDay(day(2026, 3, 3)));
        EXPECT_EQ(groups[2].key, Key::onDay(day(2026, 3, 5)));
        EXPECT_EQ(groups[3].key, Key::noDate());
    }
    q.descending = false;
    q.grouping = TaskGrouping::note;
    auto groups = q.run(tasks, now, stockholm, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    // Group order follows the sorted tasks, not the input or the alphabet: late, due on 27
    // February, comes first and opens note-1, though d5 from n2 is first in the input.
    EXPECT_EQ(groups[0].key, Key::note(QStringLiteral("note-1")));
    EXPECT_EQ(groups[1].key, Key::note(QStringLiteral("n2")));
    EXPECT_EQ(groups[1].tasks.size(), 2u);

    q.grouping = TaskGrouping::assignee;
    groups = q.run(tasks, now, stockholm, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].key, Key::assignedTo(QStringLiteral("me")));
    EXPECT_EQ(groups[0].tasks.size(), 1u);
    // Tasks fall into mine or the rest: d3, assigned to "someone", lands in the group with no
    // assignee beside the two tasks that have none.
    EXPECT_EQ(groups[1].key, Key::assignedTo(std::nullopt));
    EXPECT_EQ(groups[1].tasks.size(), 3u);

    q.grouping = TaskGrouping::none;
    // No tasks means no groups at all, even without grouping, so callers can't count on a first
    // group being there.
    EXPECT_TRUE(q.run({}, now, stockholm, nullptr).empty());
}

TEST(TaskProgress, CountsLiveTasksOnce)
{
    TaskRecord open = task("a");
    TaskRecord done = task("b");
    done.status = TaskStatus::completed;
    TaskRecord canceled = task("c");
    canceled.status = TaskStatus::canceled;
    TaskRecord trashed = task("d");
    trashed.deletedAt = at("2026-01-01T00:00:00Z");
    // The repeated open task counts once, and the canceled and trashed ones don't count at all,
    // which leaves one completed out of two.
    EXPECT_EQ(TaskProgress({open, open, done, canceled, trashed}), TaskProgress(1, 2));
    EXPECT_EQ(TaskViews::fromRaw(QStringLiteral("allOpen")), TaskView::allOpen);
    EXPECT_EQ(TaskViews::title(TaskView::waiting), QStringLiteral("Waiting For"));
    // An unknown raw name gives an empty result instead of a default grouping, so the caller has
    // to choose the fallback.
    EXPECT_FALSE(TaskGroupings::fromRaw(QStringLiteral("due")));
}
