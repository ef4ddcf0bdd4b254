// The popover an event row of the Calendar window opens: the event in full (title, time, status,
// place, meeting link, description, its calendar) with the notes linked to it, and the actions
// on it: a meeting note, linking a note, joining the meeting, and for the library's own live
// events editing and deleting. Every change goes through the calendar service or the actions
// handed in. The linked notes load once, when the view is made. Main thread only.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCore/Entities.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimeZone;
class QUndoStack;

namespace tovra {

class CalendarService;
class NoteController;
class NoteListController;

class EventDetailsView : public QFrame {
    Q_OBJECT
public:
    struct Parts {
        CalendarService &calendar;
        NoteController &notes;
        NoteListController &list;
    };
    // What the event row hands in.
    struct Shown {
        CalendarEvent event;
        std::optional<CalendarInfo> calendar;
        std::optional<QString> account;
        QPointer<QUndoStack> undoStack;
        // The row hides the popover, then the page opens the event sheet or the note picker.
        std::function<void()> edit;
        std::function<void()> link;
        std::function<void()> close;
    };
    static constexpr int width = 340;

    EventDetailsView(Parts parts, Shown shown, QWidget *parent = nullptr);

    // The line naming where the event comes from.
    static QString source(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar,
                          const std::optional<QString> &account);
    // "Canceled", "Deleted", "No longer in the calendar" or nothing.
    static QString status(const CalendarEvent &event);
    // The meeting link when it parses and its scheme is exactly "https".
    static std::optional<QUrl> meetingLink(const CalendarEvent &event);

    QLabel *title() const { return m_title; }
    QLabel *when() const { return m_when; }
    QLabel *zoneNote() const { return m_zone; }
    QLabel *statusLine() const { return m_status; }
    QLabel *location() const { return m_location; }
    QPushButton *joinButton() const { return m_join; }
    QLabel *details() const { return m_details; }
    QLabel *sourceLine() const { return m_source; }
    QLabel *linkedHeading() const { return m_linkedHeading; }
    const std::vector<QPushButton *> &noteButtons() const { return m_noteButtons; }
    QPushButton *createNoteButton() const { return m_create; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *deleteButton() const { return m_delete; }
    bool creating() const { return m_creating; }
    bool notesLoaded() const { return m_notesLoaded; }

    // The Create Note flow: the popover stays open when no note comes back.
    QFuture<void> createNote();

signals:
    void linkedNotesLoaded();

private:
    void loadLinkedNotes();
    void showLinkedNotes(const std::vector<NoteSummary> &notes);
    void openNote(const QString &noteID);
    void deleteEvent();

    Parts m_parts;
    Shown m_shown;
    QLabel *m_title;
    QLabel *m_when;
    QLabel *m_zone;
    QLabel *m_status;
    QLabel *m_location = nullptr;
    QPushButton *m_join = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_source;
    QWidget *m_linked;
    QLabel *m_linkedHeading;
    std::vector<QPushButton *> m_noteButtons;
    QPushButton *m_create;
    QPushButton *m_link;
    QPushButton *m_edit = nullptr;
    QPushButton *m_delete = nullptr;
    bool m_creating = false;
    bool m_notesLoaded = false;
};

} // namespace tovra
