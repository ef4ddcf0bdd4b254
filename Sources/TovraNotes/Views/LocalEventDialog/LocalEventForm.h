// The state of one New/Edit Event sheet, apart from its widgets: the starting values of a new
// event on a day or of a local event being edited, how the all-day switch, the time zone, the
// start and the first day move the other fields, the draft that is saved, whether anything
// changed and the message under the fields. Setters notify only on a real change. The form
// knows no store; saving is the sheet's. Main thread only.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCalendarModel/LocalEvents.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>
#include <variant>

namespace tovra {

// What a sheet is opened for: a new event on a day, or a local event to edit.
struct LocalEventRequest {
    QString id;
    std::variant<LocalDate, CalendarEvent> mode;

    static LocalEventRequest newOn(LocalDate day);
    static LocalEventRequest edit(CalendarEvent event);
    bool isNew() const { return std::holds_alternative<LocalDate>(mode); }
};

class LocalEventForm : public QObject {
    Q_OBJECT
public:
    LocalEventForm(const LocalEventRequest &request, Instant now, const QTimeZone &displayZone,
                   QObject *parent = nullptr);

    // The message texts; a zone named by an identifier, else the system's.
    static std::optional<QString> message(std::optional<LocalEventDraft::Problem> problem, bool allDay, bool attempted);
    static QTimeZone zoneNamed(const QString &identifier);

    const QString &eventID() const { return m_eventID; }
    const std::optional<CalendarEvent> &editing() const { return m_editing; }
    const QString &title() const { return m_title; }
    bool allDay() const { return m_allDay; }
    Instant start() const { return m_start; }
    Instant end() const { return m_end; }
    LocalDate firstDay() const { return m_firstDay; }
    LocalDate lastDay() const { return m_lastDay; }
    const QString &zone() const { return m_zone; }
    const QString &location() const { return m_location; }
    const QString &details() const { return m_details; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    bool attempted() const { return m_attempted; }
    Instant now() const { return m_now; }

    void setTitle(const QString &title);
    // Runs the all-day switch.
    void setAllDay(bool allDay);
    // Moves the end with it, keeping the length (an hour when there was none).
    void setStart(Instant start);
    void setEnd(Instant end);
    // Moves the last day with it, keeping the span.
    void setFirstDay(LocalDate day);
    void setLastDay(LocalDate day);
    // Keeps the start's wall-clock minute in the new zone.
    void setZone(const QString &zone);
    void setLocation(const QString &location);
    void setDetails(const QString &details);
    void setSaving(bool saving);
    void setError(const std::optional<QString> &error);
    void setAttempted(bool attempted);

    LocalEventDraft draft() const;
    bool hasChanges() const;
    std::optional<QString> message() const;

signals:
    void changed();

private:
    template <typename T>
    bool assign(T &field, const T &value);

    QString m_eventID;
    std::optional<CalendarEvent> m_editing;
    QString m_title;
    bool m_allDay = false;
    Instant m_start;
    Instant m_end;
    LocalDate m_firstDay;
    LocalDate m_lastDay;
    QString m_zone;
    QString m_location;
    QString m_details;
    bool m_saving = false;
    std::optional<QString> m_error;
    bool m_attempted = false;
    std::optional<LocalEventDraft> m_initial;
    std::optional<LocalDate> m_requestedDay;
    std::optional<LocalEventDraft::Times> m_defaultTimes;
    struct SavedTimes {
        Instant start;
        Instant end;
        LocalDate day;
    };
    std::optional<SavedTimes> m_timesBeforeAllDay;
    Instant m_now;
};

} // namespace tovra
