// The task sheet's due and reminder popups: `CustomDuePicker` (a day, or a day and time, in
// the due's zone) and `CustomReminderPicker` (one more reminder at a moment), both popup
// frames that any click outside closes, and `DueZone`, the zone the due row works in. Wall
// clock times are turned into moments through QTimeZone by our own code. Main thread only.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtWidgets/QFrame>

#include <optional>

class QCalendarWidget;
class QCheckBox;
class QDateTimeEdit;
class QTimeEdit;

namespace tovra {

class TaskDraft;

// The due row's zone: the due's own identifier (the system's without a due), and the zone it
// names, or the system's zone when it names none.
struct DueZone {
    QString id;
    QTimeZone zone;
    static DueZone of(const std::optional<When> &due, const QString &systemID = QString());
    // Today plus `days`, as a day-only due carrying the identifier.
    When day(Instant now, int days) const;
};

QDate toQDate(LocalDate day);
LocalDate fromQDate(QDate date);

// Shows the popup below the anchor (it closes itself when a click lands outside).
void popUp(QFrame *popup, QWidget *anchor);

class CustomDuePicker : public QFrame {
    Q_OBJECT
public:
    CustomDuePicker(TaskDraft &draft, QString zoneID, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    QCheckBox *timeToggle() const { return m_withTime; }
    QTimeEdit *timeEdit() const { return m_time; }
    // The shown day, or day and time, in the picker's zone.
    Instant moment() const;
    void set();
    void clear();

private:
    void showMoment(Instant at);

    QPointer<TaskDraft> m_draft;
    QString m_zoneID;
    QTimeZone m_zone;
    QCalendarWidget *m_calendar;
    QCheckBox *m_withTime;
    QTimeEdit *m_time;
};

class CustomReminderPicker : public QFrame {
    Q_OBJECT
public:
    CustomReminderPicker(TaskDraft &draft, QWidget *parent = nullptr);
    QDateTimeEdit *moment() const { return m_at; }
    // Appends an absolute reminder at the shown moment; the popup stays open.
    void add();

private:
    QPointer<TaskDraft> m_draft;
    QDateTimeEdit *m_at;
};

} // namespace tovra
