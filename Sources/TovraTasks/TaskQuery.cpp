/*
 * Picks the tasks a query keeps, then sorts and groups them, and separately counts how much of a
 * task set is done. Both public entry points end in the private matches overload, which takes the
 * current day and the folded search text ready made, so a run over a long list derives them once.
 * From filtering to grouping, run handles pointers into the caller's vector and copies records
 * only while building groups. Names of views, sorts and groupings come from tables indexed by enum
 * value, and the reverse lookups scan those same names.
 */
#include "TovraTasks/TaskQuery.h"

#include "TovraTasks/TextLimits.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QCollator>
#include <QtCore/QHash>

#include <algorithm>
#include <numeric>

namespace tovra {

namespace {

// Inverts a rawValue function by trying each case in turn, so the names live in one table and the
// two directions can't disagree. The comparison is exact and case-sensitive; unknown text gives
// nullopt.
template <typename E, std::size_t N>
std::optional<E> lookUpRaw(const std::array<E, N> &cases, QString (*raw)(E), const QString &text)
{
    for (E e : cases)
        if (raw(e) == text)
            return e;
    return std::nullopt;
}

// Search text, titles and details must all pass through this same folding, or contains would
// compare folded with unfolded text.
QString searchKey(const QString &text)
{
    return Unicode::caseFolded(Unicode::diacriticsFolded(text));
}

// Every space character (a no-break or ideographic space typed with an input method too) and
// tabs; line breaks stay.
QString trimSpacesAndTabs(const QString &text)
{
    // b and e bound a half-open range. For "\t milk " they end at 2 and 6, so mid(2, 4) gives
    // "milk"; text of blanks alone ends with b == e and comes back empty.
    qsizetype b = 0;
    qsizetype e = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

bool isOpenOrWaiting(const TaskRecord &t)
{
    return t.status == TaskStatus::open || t.status == TaskStatus::waiting;
}

// Smaller ranks sort first. The enum itself runs low to high, so comparing its values directly
// would put low priority on top; tasks without a priority rank after low.
int priorityRank(const std::optional<TaskPriority> &p)
{
    if (!p)
        return 3;
    switch (*p) {
    case TaskPriority::high:
        return 0;
    case TaskPriority::medium:
        return 1;
    case TaskPriority::low:
        return 2;
    }
    return 3;
}

} // namespace

QString TaskViews::rawValue(TaskView v)
{
    // Indexed by the enum's numeric value, so the strings must stay in enumerator order: waiting
    // is 5 and finds "waiting". A new enumerator needs an entry here, or the index runs past the
    // end.
    static const char *const names[] = {"today",   "upcoming", "overdue",   "flagged",
                                        "allOpen", "waiting",  "followUps", "completed"};
    return QString::fromLatin1(names[int(v)]);
}

std::optional<TaskView> TaskViews::fromRaw(const QString &raw)
{
    return lookUpRaw(allCases, &rawValue, raw);
}

QString TaskViews::title(TaskView v)
{
    // Display text in the same enumerator order as the raw names. fromRaw doesn't accept these:
    // "Waiting For" is a title, "waiting" the raw name.
    static const char *const titles[] = {"Today",    "Upcoming",    "Overdue",    "Flagged",
                                         "All Open", "Waiting For", "Follow-ups", "Completed"};
    return QString::fromLatin1(titles[int(v)]);
}

QString TaskSorts::rawValue(TaskSort s)
{
    static const char *const names[] = {"due", "flag", "updated", "title", "priority"};
    return QString::fromLatin1(names[int(s)]);
}

std::optional<TaskSort> TaskSorts::fromRaw(const QString &raw)
{
    return lookUpRaw(allCases, &rawValue, raw);
}

QString TaskGroupings::rawValue(TaskGrouping g)
{
    static const char *const names[] = {"none", "dueDay", "note", "assignee"};
    return QString::fromLatin1(names[int(g)]);
}

std::optional<TaskGrouping> TaskGroupings::fromRaw(const QString &raw)
{
    return lookUpRaw(allCases, &rawValue, raw);
}

// descending and repeats are not parameters; they keep their in-class defaults until the caller
// assigns them.
TaskQuery::TaskQuery(TaskView view, QString text, std::optional<QSet<QString>> noteIDs,
                     std::optional<LocalDate> from, std::optional<LocalDate> through, TaskSort sort,
                     TaskGrouping grouping, TaskFilters filters)
    : view(view), text(std::move(text)), noteIDs(std::move(noteIDs)), from(from), through(through),
      sort(sort), grouping(grouping), filters(std::move(filters))
{
}

// std::function objects can't be compared with one another, so two queries that differ only in
// repeats count as equal.
bool operator==(const TaskQuery &a, const TaskQuery &b)
{
    return a.view == b.view && a.text == b.text && a.noteIDs == b.noteIDs && a.from == b.from
        && a.through == b.through && a.sort == b.sort && a.descending == b.descending
        && a.grouping == b.grouping && a.filters == b.filters;
}

bool TaskQuery::matches(const TaskRecord &task, Instant now, const QTimeZone &zone,
                        const std::optional<QString> &detailsText) const
{
    return matches(task, now, zone, LocalDate::in(now, zone), detailsText,
                   searchKey(trimSpacesAndTabs(text)));
}

// needle must already be trimmed and folded. The text search comes last, so titles and details are
// folded only for tasks that passed every other test.
bool TaskQuery::matches(const TaskRecord &task, Instant now, const QTimeZone &zone, LocalDate today,
                        const std::optional<QString> &detailsText, const QString &needle) const
{
    if (task.deletedAt)
        return false;
    // An absent set means any note; a set that is present but empty matches no task.
    if (noteIDs && !noteIDs->contains(task.noteID))
        return false;
    // Both ends are inclusive and a missing bound leaves its side open, so equal bounds keep
    // exactly one day.
    auto withinBounds = [&](LocalDate d) {
        return (!from || *from <= d) && (!through || d <= *through);
    };
    if (view == TaskView::completed) {
        if (task.status != TaskStatus::completed)
            return false;
        // In this view the bounds apply to the day of completion in the given zone, not to the due
        // day. A completed task without a completion time is dropped only when a bound is set.
        if (from || through) {
            if (!task.completedAt || !withinBounds(LocalDate::in(*task.completedAt, zone)))
                return false;
        }
    } else {
        // Completed tasks can join the other views through the filter. Canceled ones pass neither
        // this test nor the completed view's, so no view shows them.
        const bool shown = isOpenOrWaiting(task)
            || (task.status == TaskStatus::completed && filters.includeCompleted());
        if (!shown)
            return false;
        // The default date is only a placeholder; every later use of dueDay first checks that
        // task.due is present.
        const LocalDate dueDay = task.due ? task.due->day(zone) : LocalDate{};
        switch (view) {
        case TaskView::today:
            // Overdue tasks stay in this list. The upcoming test below is the exact opposite for
            // dated tasks, so each one that got this far belongs to one of the two views and never
            // to both.
            if (!task.due || !(task.due->isOverdue(now) || dueDay <= today))
                return false;
            break;
        case TaskView::upcoming:
            if (!task.due || task.due->isOverdue(now) || !(today < dueDay))
                return false;
            break;
        case TaskView::overdue:
            // The status is tested again because includeCompleted may have let a finished task
            // through above.
            if (!isOpenOrWaiting(task) || !task.due || !task.due->isOverdue(now))
                return false;
            break;
        case TaskView::flagged:
            if (!task.flagged)
                return false;
            break;
        case TaskView::allOpen:
            break;
        case TaskView::waiting:
            if (task.status != TaskStatus::waiting)
                return false;
            break;
        case TaskView::followUps:
            if (!task.followUpOf)
                return false;
            break;
        case TaskView::completed:
            break;
        }
        // Once either bound is set, an undated task can't match.
        if ((from || through) && (!task.due || !withinBounds(dueDay)))
            return false;
    }
    if (!filters.matches(task, now, zone, today, repeats))
        return false;
    // Search text made only of blanks has been trimmed to nothing by now and restricts nothing.
    if (needle.isEmpty())
        return true;
    if (searchKey(task.title).contains(needle))
        return true;
    return detailsText && searchKey(*detailsText).contains(needle);
}

std::vector<TaskGroup> TaskQuery::run(const std::vector<TaskRecord> &tasks, Instant now,
                                      const QTimeZone &zone,
                                      const std::function<std::optional<QString>(const TaskRecord &)> &details) const
{
    const LocalDate today = LocalDate::in(now, zone);
    const QString needle = searchKey(trimSpacesAndTabs(text));
    // These pointers refer to elements of the caller's vector, which must not change while run
    // works, including from inside the details callback.
    std::vector<const TaskRecord *> kept;
    for (const TaskRecord &task : tasks) {
        std::optional<QString> detailsText;
        // An empty callback is allowed; the search then sees titles only.
        if (!text.isEmpty() && details)
            detailsText = details(task);
        if (matches(task, now, zone, today, detailsText, needle))
            kept.push_back(&task);
    }

    // Sort dates once per run, looked up by task identifier.
    QHash<QString, std::optional<Instant>> sortDates;
    sortDates.reserve(qsizetype(kept.size()));
    for (const TaskRecord *t : kept) {
        // The waiting view sorts by the next check date where the other views use the due date.
        const std::optional<When> &w = view == TaskView::waiting ? t->nextCheck : t->due;
        // Undated tasks get an entry too, which lets dateOrder dereference constFind without
        // testing for the end. Records sharing an identifier share the date inserted last.
        sortDates.insert(t->id, w ? std::optional<Instant>(w->sortInstant()) : std::nullopt);
    }
    // Negative puts a first, positive b. Dated tasks precede undated ones, and 0 hands the
    // decision to the caller's next key.
    auto dateOrder = [&](const TaskRecord *a, const TaskRecord *b) -> int {
        const std::optional<Instant> &x = *sortDates.constFind(a->id);
        const std::optional<Instant> &y = *sortDates.constFind(b->id);
        if (x && y) {
            if (*x != *y)
                return *x < *y ? -1 : 1;
            return 0;
        }
        if (x)
            return -1;
        if (y)
            return 1;
        return 0;
    };
    auto idLess = [](const TaskRecord *a, const TaskRecord *b) {
        return TextLimits::compareText(a->id, b->id) < 0;
    };
    // The C locale collates by code point only; titles still want numbers compared by value.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode puts "Step 9" before "Step 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    std::function<bool(const TaskRecord *, const TaskRecord *)> less;
    // Newest first, by completion time or else the last update. Sorting the completed view by due
    // date lands here as well, so finished work is listed by when it was finished.
    if (sort == TaskSort::updated || (sort == TaskSort::due && view == TaskView::completed)) {
        less = [&](const TaskRecord *a, const TaskRecord *b) {
            const Instant ka = a->completedAt.value_or(a->updatedAt);
            const Instant kb = b->completedAt.value_or(b->updatedAt);
            if (ka != kb)
                return ka > kb;
            return idLess(a, b);
        };
    } else if (sort == TaskSort::due) {
        less = [&](const TaskRecord *a, const TaskRecord *b) {
            if (const int d = dateOrder(a, b))
                return d < 0;
            return idLess(a, b);
        };
    } else if (sort == TaskSort::flag) {
        less = [&](const TaskRecord *a, const TaskRecord *b) {
            if (a->flagged != b->flagged)
                return a->flagged;
            if (const int d = dateOrder(a, b))
                return d < 0;
            return idLess(a, b);
        };
    } else if (sort == TaskSort::title) {
        // The collator ignores case, so titles that differ only in case tie and fall through to
        // the identifier.
        less = [&](const TaskRecord *a, const TaskRecord *b) {
            if (const int c = collator.compare(a->title, b->title))
                return c < 0;
            return idLess(a, b);
        };
    } else {
        less = [&](const TaskRecord *a, const TaskRecord *b) {
            const int pa = priorityRank(a->priority);
            const int pb = priorityRank(b->priority);
            if (pa != pb)
                return pa < pb;
            if (const int d = dateOrder(a, b))
                return d < 0;
            return idLess(a, b);
        };
    }
    std::stable_sort(kept.begin(), kept.end(), less);
    // Reversal flips tie-breaks and undated tasks as well: a descending due sort starts with the
    // undated ones. It must come before the partition, which would otherwise be undone and leave
    // completed tasks on top.
    if (descending)
        std::reverse(kept.begin(), kept.end());
    // Completed tasks go last under any sort, and stability keeps the chosen order within both
    // halves.
    std::stable_partition(kept.begin(), kept.end(),
                          [](const TaskRecord *t) { return t->status != TaskStatus::completed; });

    std::vector<TaskGroup> groups;
    if (kept.empty())
        return groups;
    auto collect = [](const std::vector<const TaskRecord *> &list) {
        std::vector<TaskRecord> out;
        out.reserve(list.size());
        for (const TaskRecord *t : list)
            out.push_back(*t);
        return out;
    };
    switch (grouping) {
    case TaskGrouping::none:
        groups.push_back({TaskGroup::Key::all(), collect(kept)});
        break;
    case TaskGrouping::dueDay: {
        std::vector<const TaskRecord *> overdue;
        std::vector<const TaskRecord *> undated;
        // The map iterates by ascending date, so day groups run from earliest to latest even in a
        // descending query; only the tasks inside each day follow the requested order.
        std::map<LocalDate, std::vector<const TaskRecord *>> days;
        for (const TaskRecord *t : kept) {
            if (!t->due)
                undated.push_back(t);
            else if (isOpenOrWaiting(*t) && t->due->isOverdue(now))
                overdue.push_back(t);
            else
                days[t->due->day(zone)].push_back(t);
        }
        if (!overdue.empty())
            groups.push_back({TaskGroup::Key::overdue(), collect(overdue)});
        for (const auto &[d, list] : days)
            groups.push_back({TaskGroup::Key::onDay(d), collect(list)});
        if (!undated.empty())
            groups.push_back({TaskGroup::Key::noDate(), collect(undated)});
        break;
    }
    case TaskGrouping::note: {
        // Holds positions in groups rather than pointers, because push_back may reallocate the
        // vector. Groups appear in the order in which their first task was sorted.
        QHash<QString, std::size_t> index;
        for (const TaskRecord *t : kept) {
            auto it = index.constFind(t->noteID);
            if (it == index.constEnd()) {
                index.insert(t->noteID, groups.size());
                groups.push_back({TaskGroup::Key::note(t->noteID), {*t}});
            } else {
                groups[*it].tasks.push_back(*t);
            }
        }
        break;
    }
    case TaskGrouping::assignee: {
        std::vector<const TaskRecord *> mine;
        std::vector<const TaskRecord *> others;
        // An absent assignee differs from me(), so unassigned tasks share the second group with
        // everyone else's, and its key names nobody.
        for (const TaskRecord *t : kept)
            (t->assignee == TaskRecord::me() ? mine : others).push_back(t);
        if (!mine.empty())
            groups.push_back({TaskGroup::Key::assignedTo(TaskRecord::me()), collect(mine)});
        if (!others.empty())
            groups.push_back({TaskGroup::Key::assignedTo(std::nullopt), collect(others)});
        break;
    }
    }
    return groups;
}

TaskProgress::TaskProgress(const std::vector<TaskRecord> &tasks)
{
    QSet<QString> seen;
    for (const TaskRecord &t : tasks) {
        // Skipping before the identifier is recorded means a deleted or canceled copy doesn't hide
        // a live one later in the list.
        if (t.deletedAt || t.status == TaskStatus::canceled)
            continue;
        // The first live record of an identifier decides. With A completed, A open, B canceled and
        // C open, total is 2 and completed is 1.
        if (seen.contains(t.id))
            continue;
        seen.insert(t.id);
        ++total;
        if (t.status == TaskStatus::completed)
            ++completed;
    }
}

} // namespace tovra
