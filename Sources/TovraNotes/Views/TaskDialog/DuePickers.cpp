#include "TovraNotes/Views/TaskDialog/DuePickers.h"

#include "TovraEditor/Popover.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/TaskDraft.h"

#include <QtGui/QScreen>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QFrame *popupFrame(QFrame *frame, const QString &objectName, const QString &name, int width)
{
    frame->setObjectName(objectName);
    Popover::install(frame, name);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFixedWidth(width);
    return frame;
}

} // namespace

QDate toQDate(LocalDate day)
{
    return QDate(int(day.year), int(day.month), int(day.day));
}

LocalDate fromQDate(QDate date)
{
    return LocalDate::make(date.year(), date.month(), date.day()).value_or(LocalDate());
}

DueZone DueZone::of(const std::optional<When> &due, const QString &systemID)
{
    const QString system = systemID.isEmpty() ? QString::fromUtf8(QTimeZone::systemTimeZoneId()) : systemID;
    DueZone result;
    result.id = due ? due->timeZoneID() : system;
    result.zone = TimeZones::isKnown(result.id) ? TimeZones::named(result.id) : QTimeZone::systemTimeZone();
    return result;
}

When DueZone::day(Instant now, int days) const
{
    return When::date(LocalDate::in(now, zone).addingDays(days), id);
}

void popUp(QFrame *popup, QWidget *anchor)
{
    popup->adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
        if (at.y() + popup->height() > room.bottom())
            at.setY(std::max(room.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height()));
    }
    popup->move(at);
    popup->show();
}

CustomDuePicker::CustomDuePicker(TaskDraft &draft, QString zoneID, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_draft(&draft), m_zoneID(std::move(zoneID))
{
    popupFrame(this, QStringLiteral("customDuePicker"), QStringLiteral("Due Date"), 300);
    m_zone = DueZone::of(When::date({}, m_zoneID)).zone;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("dueCalendar"));
    m_calendar->setAccessibleName(QStringLiteral("Date"));
    m_calendar->setGridVisible(false);
    column->addWidget(m_calendar);
    auto *timeRow = new QHBoxLayout;
    m_withTime = new QCheckBox(QStringLiteral("Time"), this);
    m_withTime->setObjectName(QStringLiteral("withTime"));
    m_time = new QTimeEdit(this);
    m_time->setObjectName(QStringLiteral("dueTime"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    timeRow->addWidget(m_withTime);
    timeRow->addWidget(m_time);
    timeRow->addStretch();
    column->addLayout(timeRow);
    connect(m_withTime, &QCheckBox::toggled, m_time, &QWidget::setEnabled);
    auto *zone = new QLabel(QStringLiteral("Time zone: ") + m_zoneID, this);
    QFont caption = zone->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    zone->setFont(caption);
    zone->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(zone);
    auto *buttons = new QHBoxLayout;
    auto *clearButton = new QPushButton(QStringLiteral("Clear Due Date"), this);
    clearButton->setObjectName(QStringLiteral("clearDue"));
    Popover::passReturnToDefault(clearButton);
    auto *setButton = new QPushButton(QStringLiteral("Set"), this);
    setButton->setObjectName(QStringLiteral("setDue"));
    setButton->setDefault(true);
    buttons->addWidget(clearButton);
    buttons->addStretch();
    buttons->addWidget(setButton);
    column->addLayout(buttons);
    connect(clearButton, &QPushButton::clicked, this, &CustomDuePicker::clear);
    connect(setButton, &QPushButton::clicked, this, &CustomDuePicker::set);
    // The calendar keeps Return for itself: choosing its day there is pressing Set.
    connect(m_calendar, &QCalendarWidget::activated, setButton, &QPushButton::click);

    // The start follows the draft's due.
    const std::optional<When> &due = draft.due();
    if (due && !due->isDateOnly()) {
        m_withTime->setChecked(true);
        showMoment(due->instantValue());
    } else if (due) {
        showMoment(due->dateValue().instant(9, 0, m_zone));
    } else {
        showMoment(Instant::now());
    }
    m_time->setEnabled(m_withTime->isChecked());
}

void CustomDuePicker::showMoment(Instant at)
{
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(at.millis(), m_zone);
    m_calendar->setSelectedDate(wall.date());
    m_time->setTime(QTime(wall.time().hour(), wall.time().minute()));
}

Instant CustomDuePicker::moment() const
{
    const LocalDate day = fromQDate(m_calendar->selectedDate());
    return m_withTime->isChecked() ? day.instant(m_time->time().hour(), m_time->time().minute(), m_zone)
                                   : day.instant(0, 0, m_zone);
}

void CustomDuePicker::set()
{
    if (!m_draft)
        return;
    if (m_withTime->isChecked())
        m_draft->setDue(When::instant(moment(), m_zoneID));
    else
        m_draft->setDue(When::date(fromQDate(m_calendar->selectedDate()), m_zoneID));
}

void CustomDuePicker::clear()
{
    if (!m_draft)
        return;
    m_draft->setDue(std::nullopt);
    m_draft->setRule(std::nullopt);
}

CustomReminderPicker::CustomReminderPicker(TaskDraft &draft, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_draft(&draft)
{
    popupFrame(this, QStringLiteral("customReminderPicker"), QStringLiteral("Custom Reminder"), 300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Remind me"), this));
    m_at = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
    m_at->setObjectName(QStringLiteral("reminderMoment"));
    m_at->setCalendarPopup(true);
    row->addWidget(m_at);
    column->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *add = new QPushButton(QStringLiteral("Add Reminder"), this);
    add->setObjectName(QStringLiteral("addReminder"));
    add->setDefault(true);
    buttons->addWidget(add);
    column->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &CustomReminderPicker::add);
}

void CustomReminderPicker::add()
{
    if (!m_draft)
        return;
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = m_draft->taskID();
    reminder.kind = Reminder::Kind::absolute(Instant::fromDateTime(m_at->dateTime()));
    reminder.dateOnlyHour = 9;
    reminder.dateOnlyMinute = 0;
    reminder.generation = 1;
    reminder.enabled = true;
    reminder.createdAt = Instant::now();
    std::vector<Reminder> reminders = m_draft->reminders();
    reminders.push_back(reminder);
    m_draft->setReminders(reminders);
}

} // namespace tovra
