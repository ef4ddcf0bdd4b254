// The New/Edit Event sheet of the library's own calendar: a window-modal 480 px dialog over a
// `LocalEventForm`. Title, all day, the days or the times with their zone (dates and times
// are wall-clock values of that zone, converted by the form's zone here), location,
// description and the calendar it is saved in; the form's message or the save's failure in
// red. "Create Event"/"Save" writes through the calendar service and registers "New Event" or
// "Edit Event" on the window's undo stack; Cancel, Escape and closing ask "Discard this
// event?" while there are changes. A failed save keeps the sheet and every field. Main thread.
#pragma once

#include "TovraNotes/Views/LocalEventDialog/LocalEventForm.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class QUndoStack;

namespace tovra {

class CalendarService;

class LocalEventDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 480;
    // The current zone first, then `including`, then every zone the system knows by name; each once.
    static QStringList zones(const QString &including, const QString &current = QString::fromUtf8(QTimeZone::systemTimeZoneId()));

    // `undoStack` may be null: then saves register no undo step.
    LocalEventDialog(const LocalEventRequest &request, CalendarService &calendar, QUndoStack *undoStack,
                     QWidget *parent = nullptr, Instant now = Instant::now(),
                     const QTimeZone &zone = QTimeZone::systemTimeZone());
    ~LocalEventDialog() override;

    // Writes a new event; the calendar service's by default (it reloads after storing).
    std::function<QFuture<CalendarEvent>(const LocalEventDraft &draft, const QString &id, const QString &operationID)>
        create;

    LocalEventForm &form() { return *m_form; }
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *allDaySwitch() const { return m_allDay; }
    QDateEdit *startDate() const { return m_startDate; }
    QTimeEdit *startTime() const { return m_startTime; }
    QDateEdit *endDate() const { return m_endDate; }
    QTimeEdit *endTime() const { return m_endTime; }
    QDateEdit *firstDay() const { return m_firstDay; }
    QDateEdit *lastDay() const { return m_lastDay; }
    QComboBox *zonePicker() const { return m_zone; }
    QLabel *localTime() const { return m_localTime; }
    QLineEdit *locationField() const { return m_location; }
    QPlainTextEdit *detailsField() const { return m_details; }
    QLabel *messageLine() const { return m_message; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The open "Discard this event?" question, if any.
    QMessageBox *discardQuestion() const;

    QFuture<void> save();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void showForm();
    void askToDiscard();
    QTimeZone fieldZone() const;
    void timedFieldChanged(bool start);

    CalendarService &m_calendar;
    QPointer<QUndoStack> m_undo;
    QTimeZone m_displayZone;
    LocalEventForm *m_form;
    bool m_closing = false;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_allDay = nullptr;
    QStackedWidget *m_when = nullptr;
    QDateEdit *m_startDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    QDateEdit *m_endDate = nullptr;
    QTimeEdit *m_endTime = nullptr;
    QDateEdit *m_firstDay = nullptr;
    QDateEdit *m_lastDay = nullptr;
    QComboBox *m_zone = nullptr;
    QLabel *m_localTimeLabel = nullptr;
    QLabel *m_localTime = nullptr;
    QLineEdit *m_location = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QPointer<QMessageBox> m_discard;
};

} // namespace tovra
