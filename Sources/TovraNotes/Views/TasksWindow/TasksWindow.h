// The Tasks window: the header (title and count, New Task, filters, view options, search, the
// view tabs with "More"), the task table or the reminder centre or the recovery list, the quick-add
// row, the empty states and the inspector column, with an undo stack of its own. It reads the task
// repository and the reminder scheduler and changes tasks only through the repository's commands.
// Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"
#include "TovraNotes/Views/TasksWindow/TasksWindowState.h"
#include "TovraTasks/TaskCommands.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>

class QDialog;
class QFrame;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSettings;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QUndoStack;
class QWidget;

namespace tovra {

class PresentationController;
class ReminderCenterView;
class TaskFilterMenu;
class TaskTableModel;
struct TaskRecord;

class TasksWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Parts {
        TaskInspectorParts tasks;
        PresentationController *presentation = nullptr;
        // The task sheet for a request of this window.
        std::function<QDialog *(const TaskDialogRequest &, QUndoStack *, QWidget *parent)> taskSheet;
        // Whether a main window is on screen (it then shows the missed reminders); the owner
        // calls `followMainWindow` when that changes.
        std::function<bool()> mainWindowOnScreen;
    };

    TasksWindow(Parts parts, std::unique_ptr<QSettings> settings, const QString &windowKey = QStringLiteral("tasks"),
                QWidget *parent = nullptr);
    ~TasksWindow() override;

    TasksWindowState &state() { return *m_state; }
    QUndoStack &undoStack() { return *m_undo; }
    const std::vector<TaskGroup> &groups() const { return m_groups; }
    // Recomputes the groups and redraws; runs on every repository change.
    void refresh();
    // The main window was shown or hidden: the missed reminders' sheet shows here only while
    // no main window does.
    void followMainWindow();

    // --- Actions (the header, table and menus use these) ---
    void choose(TaskView view);
    void showReminders();
    void showRecovery();
    void setSearch(const QString &text);
    void setFilters(const TaskFilters &filters);
    void addQuickTask();
    void newTask(const TaskDialogRequest &request);
    // A group header's add button: the sheet starts on the group's day or with its assignee.
    static TaskDialogRequest groupRequest(const TaskGroup::Key &key);
    void toggle(const QString &taskID);
    void trash(const QStringList &ids);
    void putBack(const QString &taskID);
    void toggleCollapsed(const QString &key);
    // The context menu for a clicked row (acts on the selection when the row is in one of two or more).
    QMenu *menu(const TaskRecord &clicked, QWidget *parent);
    std::vector<TaskRecord> targets(const TaskRecord &clicked) const;
    // The selected tasks the table lists: a search or a filter may have hidden some since they
    // were selected, and what acts on the selection leaves those alone.
    QStringList listedSelection() const;
    // The collapse key of a group in the current view.
    QString collapseKey(const TaskGroup::Key &key) const;
    QString groupTitle(const TaskGroup::Key &key) const;
    static QString tabTitle(TaskView view);

    // --- Parts for tests and screenshots ---
    QTreeView *table() const { return m_table; }
    // The column titles above the quick-add row; shown for a wide table with tasks.
    QHeaderView *columnHeader() const { return m_columnHeader; }
    QLineEdit *quickAddField() const { return m_quickAdd; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *filterButton() const { return m_filterButton; }
    QToolButton *moreButton() const { return m_more; }
    QPushButton *newTaskButton() const { return m_newTask; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *loadingState() const { return m_loading; }
    QWidget *inspectorColumn() const { return m_inspector; }
    QWidget *recoveryList() const { return m_recovery; }
    ReminderCenterView *reminderCenter() const { return m_reminderCenter; }
    TaskFilterMenu *filterMenu();
    QDialog *missedSheet() const { return m_missed; }
    // Column widths for a table of width `width`: none below 640.
    static std::vector<int> columnWidths(int width);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // `now`: waits for the inbox note, so that the task is queued on return.
    void submitQuickAdd(bool now);
    void attachTableAccessibility();
    // The width the inspector's rows need beside its scroll bar.
    static int inspectorRowsWidth(const QWidget &view);
    void buildHeader(QWidget *header);
    void layoutColumns();
    void showColumnHeader();
    void showDetailsRequest();
    void showTaskSheet();
    void showMissed();
    void updateHeader();
    void updateContent();
    void updateInspector();
    void placeInspector();
    void openInspectorWide(const QWidget &view);
    void updateEmptyState();
    void updateRecovery();
    void keep(const std::vector<TaskRecord> &tasks);
    void change(const std::vector<TaskRecord> &targets, const QString &actionName,
                const std::function<std::optional<std::pair<TaskCommand, TaskCommand>>(const TaskRecord &)> &commands);
    TaskRepository &repository() const;
    void syncSelectionFromView();

    Parts m_parts;
    std::unique_ptr<TasksWindowState> m_state;
    QUndoStack *m_undo = nullptr;
    std::vector<TaskGroup> m_groups;
    TaskTableModel *m_model = nullptr;

    QLabel *m_count = nullptr;
    QPushButton *m_newTask = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_viewOptions = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_tabStrip = nullptr; // the tabs' row, scrolling sideways
    QWidget *m_tabs = nullptr;
    QToolButton *m_more = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_tableCard = nullptr;
    QLineEdit *m_quickAdd = nullptr;
    QHeaderView *m_columnHeader = nullptr;
    QFrame *m_columnLine = nullptr;
    QTreeView *m_table = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_recovery = nullptr;
    ReminderCenterView *m_reminderCenter = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_inspector = nullptr;
    QString m_inspectedID;
    // The task the last details request selected, shown in the inspector though the table may not list it.
    QString m_detailsID;
    QPointer<TaskFilterMenu> m_filterMenu;
    QPointer<QDialog> m_sheet;
    QString m_sheetRequestID;
    QPointer<QDialog> m_missed;
    bool m_syncingSelection = false;
    bool m_inspectorSized = false;
    OutsideConnections m_outside;
};

} // namespace tovra
