// The main window's agenda: one day's events from the shown calendars and the library's own
// calendar, with the linked-note counts and the actions that tie events to notes (create the
// meeting note, link a note, open the linked notes, join the meeting). The header moves
// between days and holds the calendars menu; the status line tells how fresh the data is.
// Loads carry the day and a generation, so a late read never lands under a newer day; the
// service's `version` reloads the day. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QToolButton;
class QPushButton;

namespace tovra {

class AgendaModel;
class CalendarService;
class DesktopCalendarButton;
class NoteController;
class NoteListController;

class AgendaView : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        CalendarService &calendar;
        NoteController &notes;
        NoteListController &list;
    };
    AgendaView(Parts parts, QWidget *parent = nullptr);
    ~AgendaView() override;

    LocalDate day() const { return m_day; }
    void setDay(LocalDate day);
    LocalDate today() const;
    const std::vector<CalendarEvent> &events() const { return m_events; }
    std::optional<LocalDate> loadedDay() const { return m_loadedDay; }
    bool showsEmptyState() const;

    QListView *list() const { return m_list; }
    AgendaModel &model() const { return *m_model; }
    QLabel *title() const { return m_title; }
    QToolButton *calendarsButton() const { return m_calendarsButton; }
    QPushButton *todayButton() const { return m_todayButton; }
    QLabel *statusText() const { return m_statusText; }
    QToolButton *refreshButton() const { return m_refresh; }

    // Notebook names for the note picker's rows.
    std::function<QString(const QString &notebookID)> notebookName;

    // The actions of a row, as its buttons and its context menu run them.
    QFuture<void> createNote(const CalendarEvent &event, bool open);
    QFuture<void> openLinked(const CalendarEvent &event);
    void linkExistingNote(const CalendarEvent &event);
    // The context menu of the list row; the caller owns it.
    QMenu *contextMenu(int row);
    void attachRowAccessibility();
    // Draws the header and the list again for the current minute.
    void tick();
    void reload();

protected:
    void changeEvent(QEvent *event) override;

signals:
    // "More Options…" in the empty state.
    void settingsRequested();
    void loaded();

private:
    void buildHeader(QWidget *header);
    void fillCalendarsMenu();
    void rebuildList();
    void updateHeader();
    void updateStatus();
    void updateContent();
    void rowClicked(int row, int button);
    // Where the row of the event draws its "N notes" button, in the list's viewport; empty when
    // the event has no row.
    QRect notesButton(const QString &eventKey) const;
    Instant now() const;
    QTimeZone zone() const;

    Parts m_parts;
    LocalDate m_day;
    std::vector<CalendarEvent> m_events;
    std::map<QString, int> m_counts;
    std::optional<LocalDate> m_loadedDay;
    std::uint64_t m_generation = 0;

    QPushButton *m_todayButton;
    QLabel *m_title;
    QToolButton *m_calendarsButton = nullptr;
    QMenu *m_calendarsMenu;
    QStackedWidget *m_content;
    QListView *m_list;
    AgendaModel *m_model;
    QWidget *m_empty;
    DesktopCalendarButton *m_connect;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    QToolButton *m_refresh;
    QProgressBar *m_refreshing;
    QTimer *m_minute;
    QPointer<QWidget> m_popover;
    OutsideConnections m_outside;
};

} // namespace tovra
