// The task inspector's due rows: the kind ("None", "Date", "Date and Time"), the day or day
// and time in the due's own zone, the zone, and the long due text, red while overdue and
// active. `TaskDueEditing` holds the conversions, pure. The date field shows wall-clock values
// of the due's zone, turned into moments through QTimeZone by our own code. Main thread only.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraTasks/LocalDate.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QTimeZone;

namespace tovra {

namespace TaskDueEditing {

enum class DueKind { none, date, time };

DueKind kind(const std::optional<When> &due);
// The due after choosing a kind: rebuilt from its day (today without a due) in its own zone,
// or in the current one when it has none or names an unknown zone; "Date and Time" is 09:00.
std::optional<When> withKind(DueKind kind, const std::optional<When> &due, Instant now, const QString &currentZoneID);
// The same wall-clock day and time in another zone; none without a due or for an unknown zone.
std::optional<When> inZone(const QString &zoneID, const std::optional<When> &due);
// A moment picked in the date field: the moment itself, or its day in the due's zone.
When picked(const When &due, Instant at);
// Every known zone, sorted; `including` first when it is not among them.
QStringList zones(const QString &including);

// Date fields hold wall-clock values of a zone, kept in UTC so that nothing converts them.
QDateTimeEdit *wallClockField(QWidget *parent);
void showWallClock(QDateTimeEdit *field, Instant at, const QTimeZone &zone);
// The field's value as a moment of the zone.
Instant readWallClock(const QDateTimeEdit *field, const QTimeZone &zone);

} // namespace TaskDueEditing

class TaskDueEditor : public QWidget {
    Q_OBJECT
public:
    explicit TaskDueEditor(QWidget *parent = nullptr);

    // Shows the task's due; `now` judges overdue.
    void show(const TaskRecord &task, Instant now);
    // Each change, with the new due and its action name ("Change Due Date" or "Change Time Zone").
    std::function<void(const std::optional<When> &due, const QString &actionName)> onChange;
    // The kind picker's answer needs the clock and the current zone.
    std::function<Instant()> now;
    std::function<QString()> currentZoneID;

    QComboBox *kindBox() const { return m_kind; }
    QDateTimeEdit *dateField() const { return m_date; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QComboBox *zoneBox() const { return m_zone; }
    QLabel *longText() const { return m_text; }
    // The date field's wall-clock value as a moment of the due's zone.
    Instant fieldMoment() const;
    void setFieldMoment(Instant at);

private:
    void chooseKind(int index);
    void datePicked();
    void zonePicked(int index);

    std::optional<When> m_due;
    bool m_showing = false;
    QString m_zonesFor; // the identifier the zone list was made for
    bool m_zoneExtra = false; // whether that identifier was put first, being unknown
    QComboBox *m_kind;
    QLabel *m_dateLabel;
    QDateTimeEdit *m_date;
    QWidget *m_zoneRow;
    QLabel *m_zoneLabel;
    QComboBox *m_zone;
    QLabel *m_text;
};

} // namespace tovra
