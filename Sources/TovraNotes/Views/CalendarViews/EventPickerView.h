// The event picker: a search field, the events of the coming days or those matching the text
// (each as an event summary row), "Cancel" and "Insert". A search runs 150 ms after the last
// change of the text (an empty text at once) and only the latest search's answer lands. With
// nothing to show and nothing connected it offers to connect this computer's calendars. It only
// reports the choice; whoever shows it closes it. 380 px wide. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtCore/QFuture>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tovra {

class CalendarService;

class EventPickerView : public QFrame {
    Q_OBJECT
public:
    static constexpr int pauseMilliseconds = 150;
    using Search = std::function<QFuture<std::vector<CalendarEvent>>(const QString &query)>;

    EventPickerView(CalendarService &service, std::function<void(std::optional<CalendarEvent>)> onChoose,
                    QWidget *parent = nullptr);
    ~EventPickerView() override;

    // The search; the service's picker events by default.
    Search search;

    QLineEdit *searchField() const { return m_query; }
    QListWidget *list() const { return m_list; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *cancelButton() const { return m_cancel; }
    // "More Options…" beside the connect button.
    QPushButton *moreOptionsButton() const { return m_moreOptions; }
    const std::vector<CalendarEvent> &events() const { return m_events; }
    std::optional<QString> selection() const;
    // The text shown in place of the list, if any.
    QString emptyText() const;
    bool showsConnect() const;
    bool loaded() const { return m_loaded; }
    // Chooses the event with the key; nothing for an unknown one.
    void choose(const std::optional<QString> &key);

signals:
    void eventsLoaded();
    // "More Options…": the Calendar settings are asked for.
    void settingsRequested();

protected:

private:
    void queryChanged();
    void load();
    void showEvents(std::vector<CalendarEvent> events);
    void updateContent();

    CalendarService &m_service;
    std::function<void(std::optional<CalendarEvent>)> m_onChoose;
    QLineEdit *m_query;
    QStackedWidget *m_content;
    QListWidget *m_list;
    QLabel *m_empty;
    QWidget *m_unavailable;
    QPushButton *m_cancel;
    QPushButton *m_insert;
    QPushButton *m_moreOptions;
    QTimer *m_pause;
    std::vector<CalendarEvent> m_events;
    std::vector<EventSummary> m_summaries; // the rows' summaries, one per event

    std::uint64_t m_generation = 0;
    bool m_loaded = false;
    OutsideConnections m_outside;
};

} // namespace tovra
