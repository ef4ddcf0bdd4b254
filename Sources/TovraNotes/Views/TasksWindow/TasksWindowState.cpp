/*
 * Holds the state of one Tasks window and turns it into the rows to draw. The stored settings have
 * no cached copy: getters read a string from QSettings and parse it again, and setters write one
 * back through store. The passing state lives in plain members and goes with the object. groups
 * joins the two: it runs query over the repository's tasks, with the snapshots in kept standing
 * in, then swaps each result for its current record.
 */
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"

#include "TovraCore/DocNode.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraNotes/Tasks/TaskRepository.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>

namespace tovra {

namespace {

constexpr char viewKey[] = "tasks.view";
constexpr char groupingKey[] = "tasks.grouping";
constexpr char sortKey[] = "tasks.sort";
constexpr char descendingKey[] = "tasks.descending";
constexpr char filtersKey[] = "tasks.filters";
constexpr char collapsedKey[] = "tasks.collapsed";
constexpr char inspectorKey[] = "tasks.inspector";

// Appends the node's own text, then its children depth first. A child with content and no text of
// its own counts as a block and starts on a new line, so paragraphs A and B give A, a line break
// and B. The endsWith test keeps a paragraph nested in another block from adding a second break.
void collectText(const DocNode &node, QString &out)
{
    if (node.text)
        out += *node.text;
    if (node.type == u"hardBreak")
        out += QLatin1Char('\n');
    if (!node.content)
        return;
    for (const DocNode &child : *node.content) {
        const bool block = child.content.has_value() && !child.text;
        if (block && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        collectText(child, out);
    }
}

} // namespace

QString taskDetailsText(const DocNode &details)
{
    QString out;
    collectText(details, out);
    return out;
}

QString TasksWindowState::label(CompletedRange range)
{
    switch (range) {
    case CompletedRange::week: return QStringLiteral("Last 7 Days");
    case CompletedRange::month: return QStringLiteral("Last 30 Days");
    case CompletedRange::all: break;
    }
    return QStringLiteral("Any Time");
}

// With the key tasks, the view is stored under windows/tasks/tasks.view, so windows with different
// keys keep separate settings.
TasksWindowState::TasksWindowState(std::unique_ptr<QSettings> settings, const QString &windowKey)
    : m_settings(std::move(settings)), m_prefix(QStringLiteral("windows/") + windowKey + QLatin1Char('/'))
{
}

TasksWindowState::~TasksWindowState() = default;

QString TasksWindowState::raw(const char *key) const
{
    const QVariant value = m_settings->value(m_prefix + QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void TasksWindowState::store(const char *key, const QVariant &value)
{
    m_settings->setValue(m_prefix + QLatin1String(key), value);
}

TaskView TasksWindowState::view() const { return TaskViews::fromRaw(raw(viewKey)).value_or(TaskView::today); }

TaskGrouping TasksWindowState::grouping() const
{
    return TaskGroupings::fromRaw(raw(groupingKey)).value_or(TaskGrouping::assignee);
}

TaskSort TasksWindowState::sort() const { return TaskSorts::fromRaw(raw(sortKey)).value_or(TaskSort::due); }

bool TasksWindowState::descending() const { return raw(descendingKey) == u"true"; }

// Any text but false, a missing value included, shows the inspector; descending works the other
// way round and needs an exact true.
bool TasksWindowState::showingInspector() const { return raw(inspectorKey) != u"false"; }

TaskFilters TasksWindowState::filters() const
{
    const QString text = raw(filtersKey);
    if (text.isEmpty())
        return TaskFilters();
    // These three exceptions end in empty filters; anything else that decode throws reaches the
    // caller.
    try {
        return TaskFilters::decode(text.toUtf8());
    } catch (const JSONError &) {
        return TaskFilters();
    } catch (const TooDeeplyNested &) {
        return TaskFilters();
    } catch (const TaskCodingError &) {
        return TaskFilters();
    }
}

QSet<QString> TasksWindowState::collapsed() const
{
    QSet<QString> keys;
    // Text that is not JSON parses to a null document, which is no array, so it gives an empty
    // set. In a valid array only the entries that are not strings are lost.
    const QJsonDocument document = QJsonDocument::fromJson(raw(collapsedKey).toUtf8());
    if (!document.isArray())
        return keys;
    for (const QJsonValue &value : document.array())
        if (value.isString())
            keys.insert(value.toString());
    return keys;
}

void TasksWindowState::setGrouping(TaskGrouping grouping) { store(groupingKey, TaskGroupings::rawValue(grouping)); }

void TasksWindowState::setSort(TaskSort sort)
{
    // Has to run before the store below, since sort() reads the stored value and would then find
    // no difference. Picking the same order again keeps its direction.
    if (sort != this->sort())
        setDescending(false);
    store(sortKey, TaskSorts::rawValue(sort));
}

void TasksWindowState::setDescending(bool descending)
{
    store(descendingKey, descending ? QStringLiteral("true") : QStringLiteral("false"));
}

void TasksWindowState::setFilters(const TaskFilters &filters)
{
    store(filtersKey, QString::fromUtf8(filters.encoded()));
}

void TasksWindowState::setCollapsed(const QSet<QString> &keys)
{
    QJsonArray array;
    for (const QString &key : keys)
        array.append(key);
    store(collapsedKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void TasksWindowState::setShowingInspector(bool showing)
{
    store(inspectorKey, showing ? QStringLiteral("true") : QStringLiteral("false"));
}

void TasksWindowState::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    kept.clear();
}

// Search text, filters, sorting and completedSince carry over to the new view. Without a value
// nothing changes, not even the two flags.
void TasksWindowState::choose(std::optional<TaskView> view)
{
    if (!view)
        return;
    showingRecovery = false;
    showingReminders = false;
    store(viewKey, TaskViews::rawValue(*view));
    selection.clear();
    kept.clear();
}

bool TasksWindowState::showDetails(const std::optional<QString> &taskID)
{
    if (!taskID)
        return false;
    // choose empties the selection, so it has to come before the task is selected. The search and
    // filters still apply and may keep the task out of groups.
    choose(TaskView::allOpen);
    selection = {*taskID};
    setShowingInspector(true);
    return true;
}

TaskQuery TasksWindowState::query(TaskView view, LocalDate today, const TaskRepository *repository) const
{
    // Only the current view is narrowed by the search text and filters; sorting and grouping apply
    // to whichever view is asked for.
    const bool current = view == this->view();
    TaskQuery query(view, current ? m_search : QString(), std::nullopt, std::nullopt, std::nullopt, sort(), grouping(),
                    current ? filters() : TaskFilters());
    query.descending = descending();
    // The callback keeps the raw pointer, so the repository has to outlive the query.
    if (repository)
        query.repeats = [repository](const TaskRecord &task) { return repository->indicators(task.id).repeats; };
    // Today counts as one of the days: on 10 March, week sets from to 4 March, seven dates with
    // both ends, and month goes back 29 days for thirty.
    if (view == TaskView::completed && completedSince != CompletedRange::all)
        query.from = today.addingDays(completedSince == CompletedRange::week ? -6 : -29);
    return query;
}

std::vector<TaskGroup> TasksWindowState::groups(const TaskRepository &repository, Instant now,
                                                const QTimeZone &zone) const
{
    std::vector<TaskRecord> input;
    input.reserve(std::size_t(repository.tasks().size()));
    for (auto it = repository.tasks().cbegin(); it != repository.tasks().cend(); ++it) {
        // The snapshot is matched, sorted and grouped in place of the changed record, so a task
        // can stay in its row after a change that would move or hide it.
        const auto kept = this->kept.constFind(it.key());
        input.push_back(kept != this->kept.cend() ? *kept : it.value());
    }
    const TaskQuery query = this->query(view(), LocalDate::in(now, zone), &repository);
    std::vector<TaskGroup> groups = query.run(input, now, zone, [](const TaskRecord &task) -> std::optional<QString> {
        if (!task.details)
            return std::nullopt;
        return taskDetailsText(*task.details);
    });
    std::vector<TaskGroup> shown;
    shown.reserve(groups.size());
    for (TaskGroup &group : groups) {
        // The query's rows may be snapshots, so each is looked up again by id. Tasks that are gone
        // or no longer live drop out, and a group left without tasks is not shown.
        std::vector<TaskRecord> live;
        for (const TaskRecord &task : group.tasks) {
            const auto current = repository.tasks().constFind(task.id);
            if (current != repository.tasks().cend() && current->isLive())
                live.push_back(*current);
        }
        if (live.empty())
            continue;
        group.tasks = std::move(live);
        shown.push_back(std::move(group));
    }
    return shown;
}

int TasksWindowState::count(const std::vector<TaskGroup> &groups)
{
    int total = 0;
    for (const TaskGroup &group : groups)
        total += int(group.tasks.size());
    return total;
}

} // namespace tovra
