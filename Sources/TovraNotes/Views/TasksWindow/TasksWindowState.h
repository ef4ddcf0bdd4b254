// What one Tasks window shows: its seven stored settings (kept in QSettings under the window's
// key, read strictly: unknown or damaged values fall back to the defaults and are rewritten only
// when the user changes them), the passing view state (search, selection, kept snapshots, the
// reminder centre and recovery list flags, the completed range), and the task query it runs over
// the repository's copy. Main thread only.
#pragma once

#include "TovraTasks/TaskQuery.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace tovra {

struct DocNode;
class TaskRepository;

// A task's details as plain text, one line per block.
QString taskDetailsText(const DocNode &details);

class TasksWindowState {
public:
    enum class CompletedRange : std::uint8_t { all, week, month };
    // "Any Time", "Last 7 Days", "Last 30 Days".
    static QString label(CompletedRange range);

    // `settings` is owned; values live under `windowKey`.
    TasksWindowState(std::unique_ptr<QSettings> settings, const QString &windowKey);
    ~TasksWindowState();

    // --- Stored settings ---
    TaskView view() const;
    TaskGrouping grouping() const;
    TaskSort sort() const;
    bool descending() const;
    TaskFilters filters() const;
    QSet<QString> collapsed() const;
    bool showingInspector() const;
    void setGrouping(TaskGrouping grouping);
    // Another order starts ascending.
    void setSort(TaskSort sort);
    void setDescending(bool descending);
    void setFilters(const TaskFilters &filters);
    void setCollapsed(const QSet<QString> &keys);
    void setShowingInspector(bool showing);

    // --- View state ---
    const QString &search() const { return m_search; }
    // Empties `kept` when the text changes.
    void setSearch(const QString &text);
    QSet<QString> selection;
    QHash<QString, TaskRecord> kept;
    bool showingRecovery = false;
    bool showingReminders = false;
    CompletedRange completedSince = CompletedRange::all;

    // Hides the reminder centre and recovery list, stores the view, empties selection and kept.
    void choose(std::optional<TaskView> view);
    // Takes up a request to show a task: All Open, only that task selected, the inspector on.
    // Answers whether it did (the caller clears the request).
    bool showDetails(const std::optional<QString> &taskID);

    TaskQuery query(TaskView view, LocalDate today, const TaskRepository *repository) const;
    // The current view's groups: the query over the repository's tasks (kept copies standing in),
    // each row then the repository's current live record.
    std::vector<TaskGroup> groups(const TaskRepository &repository, Instant now, const QTimeZone &zone) const;
    static int count(const std::vector<TaskGroup> &groups);

private:
    QString raw(const char *key) const;
    void store(const char *key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
    QString m_prefix;
    QString m_search;
};

} // namespace tovra
