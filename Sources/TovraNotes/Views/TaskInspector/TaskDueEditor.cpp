#include "TovraNotes/Views/TaskInspector/TaskDueEditor.h"

#include "TovraFoundation/ShortTimes.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace tovra {

namespace TaskDueEditing {

DueKind kind(const std::optional<When> &due)
{
    if (!due)
        return DueKind::none;
    return due->isDateOnly() ? DueKind::date : DueKind::time;
}

std::optional<When> withKind(DueKind kind, const std::optional<When> &due, Instant now, const QString &currentZoneID)
{
    const QString id = due ? due->timeZoneID() : currentZoneID;
    const QTimeZone zone = TimeZones::isKnown(id) ? TimeZones::named(id) : TimeZones::named(currentZoneID);
    LocalDate day = LocalDate::in(now, zone);
    if (due)
        day = due->isDateOnly() ? due->dateValue() : LocalDate::in(due->instantValue(), zone);
    switch (kind) {
    case DueKind::none:
        return std::nullopt;
    case DueKind::date:
        return When::date(day, id);
    case DueKind::time:
        return When::instant(day.instant(9, 0, zone), id);
    }
    return std::nullopt;
}

std::optional<When> inZone(const QString &zoneID, const std::optional<When> &due)
{
    if (!due || !TimeZones::isKnown(zoneID))
        return std::nullopt;
    if (due->isDateOnly())
        return When::date(due->dateValue(), zoneID);
    const QTimeZone old = due->timeZone();
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(due->instantValue().millis(), old);
    const LocalDate day = LocalDate::in(due->instantValue(), old);
    return When::instant(day.instant(wall.time().hour(), wall.time().minute(), TimeZones::named(zoneID)), zoneID);
}

When picked(const When &due, Instant at)
{
    if (due.isDateOnly())
        return When::date(LocalDate::in(at, due.timeZone()), due.timeZoneID());
    return When::instant(at, due.timeZoneID());
}

QStringList zones(const QString &including)
{
    QStringList ids;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        ids.append(QString::fromUtf8(id));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!ids.contains(including))
        ids.prepend(including);
    return ids;
}

QDateTimeEdit *wallClockField(QWidget *parent)
{
    auto *field = new QDateTimeEdit(parent);
    field->setTimeSpec(Qt::UTC);
    field->setCalendarPopup(true);
    field->setDisplayFormat(withoutSeconds(QLocale().dateTimeFormat(QLocale::ShortFormat)));
    return field;
}

void showWallClock(QDateTimeEdit *field, Instant at, const QTimeZone &zone)
{
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(at.millis(), zone);
    field->setDateTime(QDateTime(wall.date(), QTime(wall.time().hour(), wall.time().minute()), Qt::UTC));
}

Instant readWallClock(const QDateTimeEdit *field, const QTimeZone &zone)
{
    const QDateTime wall = field->dateTime();
    const std::optional<LocalDate> day = LocalDate::make(wall.date().year(), wall.date().month(), wall.date().day());
    return day ? day->instant(wall.time().hour(), wall.time().minute(), zone) : Instant();
}

} // namespace TaskDueEditing

using TaskDueEditing::DueKind;

TaskDueEditor::TaskDueEditor(QWidget *parent) : QWidget(parent)
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("dueKind"));
    m_kind->addItems({QStringLiteral("None"), QStringLiteral("Date"), QStringLiteral("Date and Time")});
    connect(m_kind, &QComboBox::activated, this, &TaskDueEditor::chooseKind);
    form->addRow(QStringLiteral("Due"), m_kind);

    m_dateLabel = new QLabel(this);
    m_date = TaskDueEditing::wallClockField(this);
    m_date->setObjectName(QStringLiteral("dueDate"));
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_showing)
            datePicked();
    });
    form->addRow(m_dateLabel, m_date);

    m_zoneLabel = new QLabel(QStringLiteral("Time Zone"), this);
    m_zone = new QComboBox(this);
    m_zone->setObjectName(QStringLiteral("dueZone"));
    m_zoneLabel->setBuddy(m_zone);
    connect(m_zone, &QComboBox::activated, this, &TaskDueEditor::zonePicked);
    form->addRow(m_zoneLabel, m_zone);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("dueText"));
    QFont small = m_text->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_text->setFont(small);
    form->addRow(m_text);
}

void TaskDueEditor::show(const TaskRecord &task, Instant now)
{
    m_showing = true;
    m_due = task.due;
    m_kind->setCurrentIndex(int(TaskDueEditing::kind(task.due)));
    QFormLayout *form = static_cast<QFormLayout *>(layout());
    form->setRowVisible(m_date, task.due.has_value());
    form->setRowVisible(m_zone, task.due.has_value());
    form->setRowVisible(m_text, task.due.has_value());
    if (task.due) {
        const bool timed = !task.due->isDateOnly();
        m_dateLabel->setText(timed ? QStringLiteral("When") : QStringLiteral("Date"));
        // A date field and its text read by their label, which a screen reader doesn't take from the row.
        m_date->setAccessibleName(m_dateLabel->text());
        if (auto *text = m_date->findChild<QLineEdit *>())
            text->setAccessibleName(m_dateLabel->text());
        // Setting a format, even the same one, sends the field back to its first part.
        const QString format = timed ? withoutSeconds(QLocale().dateTimeFormat(QLocale::ShortFormat))
                                     : QLocale().dateFormat(QLocale::ShortFormat);
        if (m_date->displayFormat() != format)
            m_date->setDisplayFormat(format);
        const Instant moment =
            timed ? task.due->instantValue() : task.due->dateValue().instant(12, 0, task.due->timeZone());
        // The field's own commit comes back here while it is still taking the key: it keeps its
        // text and caret.
        if (!(m_date->hasFocus() && TaskDueEditing::picked(*task.due, fieldMoment()) == *task.due))
            setFieldMoment(moment);
        const QString id = task.due->timeZoneID();
        // A known zone chosen from the list keeps the list: only an unknown identifier, put first,
        // changes it.
        if (m_zone->findText(id) < 0 || (m_zoneExtra && m_zonesFor != id)) {
            m_zone->clear();
            m_zone->addItems(TaskDueEditing::zones(id));
            m_zonesFor = id;
            m_zoneExtra = !QTimeZone::availableTimeZoneIds().contains(id.toUtf8());
        }
        m_zone->setCurrentIndex(m_zone->findText(id));
        m_text->setText(TaskDateText::fullText(*task.due, QLocale()));
        const bool late = task.due->isOverdue(now) && TaskStatuses::isActive(task.status);
        m_text->setStyleSheet(late ? QStringLiteral("color: #d70015;") : QString());
        m_text->setForegroundRole(QPalette::PlaceholderText);
    }
    m_showing = false;
}

Instant TaskDueEditor::fieldMoment() const
{
    return TaskDueEditing::readWallClock(m_date, m_due ? m_due->timeZone() : QTimeZone::utc());
}

void TaskDueEditor::setFieldMoment(Instant at)
{
    const bool showing = m_showing;
    m_showing = true;
    TaskDueEditing::showWallClock(m_date, at, m_due ? m_due->timeZone() : QTimeZone::utc());
    m_showing = showing;
}

void TaskDueEditor::chooseKind(int index)
{
    const Instant moment = now ? now() : Instant::now();
    const QString zoneID = currentZoneID ? currentZoneID() : QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (onChange)
        onChange(TaskDueEditing::withKind(DueKind(index), m_due, moment, zoneID), QStringLiteral("Change Due Date"));
}

void TaskDueEditor::datePicked()
{
    if (m_due && onChange)
        onChange(TaskDueEditing::picked(*m_due, fieldMoment()), QStringLiteral("Change Due Date"));
}

void TaskDueEditor::zonePicked(int index)
{
    const std::optional<When> moved = TaskDueEditing::inZone(m_zone->itemText(index), m_due);
    if (moved && onChange)
        onChange(moved, QStringLiteral("Change Time Zone"));
}

} // namespace tovra
