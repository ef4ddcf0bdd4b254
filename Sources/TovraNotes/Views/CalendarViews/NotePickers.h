// The note picker sheet for linking a note to an event, and the popover listing the notes
// linked to an event. The sheet reads the library's notes once per showing and ranks them in
// memory on every change of its search text (at most 50, titles only); it reports the chosen
// note, linking is the presenter's. The popover lists the linked notes but the one left out.
// Main thread only.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCore/Entities.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class CalendarService;
class NoteStore;

class NotePickerSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 50;

    NotePickerSheet(NoteStore &store, std::function<QString(const QString &notebookID)> notebookName,
                    const QString &title, std::function<void(const QString &noteID)> onChoose,
                    QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_query; }
    QListWidget *list() const { return m_list; }
    QPushButton *linkButton() const { return m_link; }
    const std::vector<NoteSummary> &candidates() const { return m_candidates; }
    std::optional<QString> selection() const;
    bool loaded() const { return m_all.has_value(); }
    // Takes the library's notes, as the load does, and ranks them.
    void showNotes(std::vector<NoteSummary> all);
    // Chooses the selected note and closes; nothing without one.
    void choose();

signals:
    void loadedChanged();

private:
    void rank();

    std::function<QString(const QString &)> m_notebookName;
    std::function<void(const QString &)> m_onChoose;
    QLineEdit *m_query;
    QListWidget *m_list;
    QPushButton *m_link;
    std::optional<std::vector<NoteSummary>> m_all;
    std::vector<NoteSummary> m_candidates;
};

class LinkedNotesView : public QFrame {
    Q_OBJECT
public:
    LinkedNotesView(CalendarService &service, const CalendarEvent &event, std::optional<QString> excluding,
                    std::function<void(const QString &noteID)> onOpen, QWidget *parent = nullptr);

    bool loaded() const { return m_loaded; }
    // The note titles offered, in order.
    QStringList titles() const;
    // Takes the linked notes, as the load does.
    void showNotes(const std::vector<NoteSummary> &notes);

signals:
    void loadedChanged();

private:
    std::optional<QString> m_excluding;
    std::function<void(const QString &)> m_onOpen;
    QVBoxLayout *m_content;
    QWidget *m_progress;
    QStringList m_titles;
    bool m_loaded = false;
};

// Gives the service the popovers an event card asks for.
void installCalendarPopovers(CalendarService &service);

// Shows `content` as a popup frame under `anchor` (at `rect` of it; its bounds when empty), or
// above it where the screen has no room below; it stays inside the screen as it grows. `name` is
// what assistive technologies call it.
void showCalendarPopover(QWidget *content, const QString &name, QWidget *anchor, const QRect &rect = {});

} // namespace tovra
