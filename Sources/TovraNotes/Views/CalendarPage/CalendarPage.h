// The Calendar window's page: one day at a time, with the side panel (mini month, sources,
// accounts, connect options) on the left and the day column on the right: the day's title
// with Today and the paging buttons, the status line, then "Loading…", the read-failure row,
// the empty row or the day's rows ("All Day", "Scheduled" with the now marker, "Tasks Due").
// Below 620 px the page is narrow (the panel only when opened there); below a 440 px column
// the rows stack their times. Loads carry the day and the service's version as their key and
// a generation, so a read for an older day never lands. "calendar.events" and
// "calendar.tasks" are shared by every Calendar window; "calendar.panel" is this window's.
// Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/CalendarPage/CalendarPageTexts.h"
#include "TovraNotes/Views/CalendarPage/CalendarRows.h"
#include "TovraNotes/Views/CalendarPage/EventDetailsView.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"

#include "TovraCalendarModel/CalendarSchedule.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QFrame;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QSettings;
class QStackedWidget;
class QTimer;
class QToolButton;
class QUndoStack;

namespace tovra {

class CalendarDayDelegate;
class CalendarDayModel;
class CalendarSidePanel;
class TaskRepository;
struct LocalEventRequest;

class CalendarPage : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        EventDetailsView::Parts events;
        TaskInspectorParts tasks;
        // Notebook names for the note picker's rows.
        std::function<QString(const QString &notebookID)> notebookName;
    };
    enum class Content : std::uint8_t { loading, failure, empty, schedule };
    static constexpr int narrowBelow = 620;
    static constexpr int stackBelow = 440;
    static constexpr char eventsKey[] = "calendar.events";
    static constexpr char tasksKey[] = "calendar.tasks";
    static constexpr char panelKey[] = "calendar.panel";

    // `settings` holds the shared switches and, under the window's identifier, the panel's.
    CalendarPage(Parts parts, std::unique_ptr<QSettings> settings, QUndoStack *undoStack,
                 const QString &windowKey = QStringLiteral("calendar"), QWidget *parent = nullptr);
    ~CalendarPage() override;

    // The page's forms at a width: narrow below 620; the day column's width; stacked times.
    static bool isNarrow(int width) { return width < narrowBelow; }
    static int columnWidth(int width, bool panelShown) { return panelShown ? width - 273 : width; }
    static bool stacksTimes(int width, bool panelShown) { return columnWidth(width, panelShown) < stackBelow; }
    // The note picker's title for linking `event`.
    static QString linkTitle(const CalendarEvent &event);
    // Whether a connection's calendar or the library's own events are shown.
    bool eventsVisible() const;

    LocalDate today() const;
    LocalDate selected() const { return m_selected; }
    void setSelected(LocalDate day);
    const MonthGrid &month() const { return m_month; }
    void goToToday();
    const std::vector<CalendarEvent> &events() const { return m_events; }
    const std::map<QString, int> &counts() const { return m_counts; }
    std::optional<LocalDate> loadedDay() const { return m_loadedDay; }
    bool loadFailed() const { return m_loadFailed; }
    // "yyyy-MM-dd-version" of the day shown.
    QString loadKey() const;
    Content content() const;
    bool narrow() const { return isNarrow(width()); }
    bool panelShown() const;
    bool stacked() const;
    void togglePanel();
    bool showLocalEvents() const { return m_showLocalEvents; }
    bool showTasks() const { return m_showTasks; }
    void setShowLocalEvents(bool on);
    void setShowTasks(bool on);
    // The account of the event's connection; none for the library's own.
    std::optional<QString> account(const CalendarEvent &event) const;
    // The title stored for the note, else "Untitled".
    QString noteTitle(const QString &noteID) const;

    // Reads the day again (also "Try Again"); the future ends when this run's reads end.
    QFuture<void> reload();
    // The event sheet for a new event on the selected day, or for editing `event`.
    QDialog *newEvent();
    QDialog *editEvent(const CalendarEvent &event);
    // The note picker that links a note to `event`.
    QDialog *linkNote(const CalendarEvent &event);
    // New Task due on the selected day; beeps and reveals a sheet already open elsewhere.
    void newTask();
    // A task row's circle: complete or reopen through the repository, with undo.
    void toggleTask(const QString &taskID);
    // The details popover of the event row at `row`.
    EventDetailsView *showDetails(int row);
    // Rebuilds the rows for the current minute.
    void tick();

    // Reads the day's events; the calendar service's by default. None when the read failed.
    std::function<QFuture<std::optional<std::vector<CalendarEvent>>>(LocalDate day)> readEvents;
    // Runs once per reload of a day while accounts are connected; the service's by default.
    std::function<QFuture<void>(LocalDate day)> ensureRange;

    CalendarSidePanel *sidePanel() const { return m_panel; }
    QListView *list() const { return m_list; }
    CalendarDayModel &model() const { return *m_model; }
    CalendarDayDelegate &delegate() const { return *m_delegate; }
    QLabel *dayTitle() const { return m_title; }
    QPushButton *todayButton() const { return m_todayButton; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QLabel *statusText() const { return m_statusText; }
    QPushButton *reconnectButton() const { return m_reconnect; }
    QLabel *emptyText() const { return m_emptyText; }
    QPushButton *showEventsButton() const { return m_showEventsButton; }
    QPushButton *showTasksButton() const { return m_showTasksButton; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QUndoStack *undoStack() const;
    QPointer<QWidget> popover() const { return m_popover; }

signals:
    // The width-driven forms changed (the window's toolbar follows).
    void formChanged();
    void panelToggled();
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader(QWidget *header);
    void buildContent();
    void applyForm();
    void updateHeader();
    void updateStatus();
    void updateContent();
    void rebuildRows();
    void readSettings();
    void rowClicked(int row, int hit, const QRect &where);
    void openTaskDetails(const TaskRecord &task, const QRect &where);
    void attachRowAccessibility();
    // Where the parts of the row at `row` are painted now.
    CalendarDayDelegate::Layout rowLayout(int row) const;
    QFuture<void> load(LocalDate day, std::uint64_t generation);
    QTimeZone zone() const;
    Instant now() const;
    CalendarService &calendar() const { return m_parts.events.calendar; }
    TaskRepository &tasks() const;

    Parts m_parts;
    std::unique_ptr<QSettings> m_settings;
    QString m_windowKey;
    QPointer<QUndoStack> m_undo;
    bool m_showLocalEvents = true;
    bool m_showTasks = true;
    bool m_showingPanel = true;
    bool m_narrowPanelOpen = false;
    bool m_lastNarrow = false;
    bool m_lastStacked = false;
    int m_lastTitles = -1;
    LocalDate m_selected;
    MonthGrid m_month;
    std::vector<CalendarEvent> m_events;
    std::map<QString, int> m_counts;
    std::optional<LocalDate> m_loadedDay;
    bool m_loadFailed = false;
    std::uint64_t m_generation = 0;
    QString m_reconnecting;

    CalendarSidePanel *m_panel = nullptr;
    QFrame *m_divider = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_todayButton = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_reconnect = nullptr;
    QProgressBar *m_statusProgress = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_failure = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_showEventsButton = nullptr;
    QPushButton *m_showTasksButton = nullptr;
    QListView *m_list = nullptr;
    CalendarDayModel *m_model = nullptr;
    CalendarDayDelegate *m_delegate = nullptr;
    QTimer *m_minute = nullptr;
    QPointer<QWidget> m_popover;
    OutsideConnections m_outside;
};

} // namespace tovra
