/*
 * Builds the inspector's reminder, waiting and follow-up sections, plus the sheet that makes a
 * follow-up task. The three sections hold a task ID, not a record: they read the task from the
 * repository when built and again on its changed signal, and hide themselves when it is gone. User
 * actions run the other way, as a handler submits a command whose undo comes from the state before
 * it, and the section redraws when the repository signals. The follow-up sheet works instead on a
 * copy of the original task taken when it opens.
 */
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"

#include "TovraTasks/DateStyles.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskInspector/TaskDueEditor.h"

#include <QtCore/QTimeZone>
#include <QtGui/QUndoStack>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// The controller must be set, since it is dereferenced without a test. The reminder scheduler in
// the same parts is optional, and the code below checks it before each use.
TaskRepository &TaskInspectorParts::repository() const
{
    return tasks->repository();
}

namespace TaskInspectorText {

// The moment is turned into the computer's local time first, so a task due in another time zone
// still shows the wall clock of the person reading it. Date and time both follow the default
// locale.
QString moment(Instant at)
{
    const QDateTime local = at.toDateTime().toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), DateStyles::mediumFormat(locale)) + QLatin1Char(' ')
           + shortTime(locale, local.time());
}

// Takes the font by value, so the caller's own stays unchanged. The font must be sized in points:
// 10 pt becomes 8.5 pt.
QFont caption(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QLabel *header(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace TaskInspectorText

namespace {

using TaskDueEditing::readWallClock;
using TaskDueEditing::showWallClock;
using TaskDueEditing::wallClockField;

// Bundles what a submission from these sections needs. The undo must describe the state before the
// change, so callers build it before they submit. Redo stays unset here; the follow-up sheet fills
// it in itself. Each call makes a new operation ID, so one result belongs to one user action.
TaskRepository::Submission sectionSubmission(QUndoStack *stack, std::optional<TaskCommand> undo, QString actionName)
{
    TaskRepository::Submission how;
    how.undo = std::move(undo);
    how.undoStack = stack;
    how.actionName = std::move(actionName);
    how.operationID = ID::make();
    return how;
}

// A dimmed line reads as the third level of text.
void setDetailLevel(QLabel *label, bool secondary)
{
    // Both levels use the placeholder colour. Disabling the label switches it to the palette's
    // disabled group, which gives the dimmer look without a fixed colour that could clash with a
    // theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setEnabled(secondary);
}

} // namespace

// --- Reminders ---

ReminderSection::ReminderSection(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_taskID(std::move(taskID)), m_undo(undoStack),
      m_customDate(m_parts.repository().now().adding(3600))
{
    setObjectName(QStringLiteral("reminderSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(TaskInspectorText::header(QStringLiteral("Reminders"), this));
    // No settings page for notifications here, so the notice only explains.
    m_notice = new QLabel(QStringLiteral("Notifications are off: reminders show in TovraNotes while it's open."), this);
    m_notice->setObjectName(QStringLiteral("notificationsOff"));
    m_notice->setFont(TaskInspectorText::caption(m_notice->font()));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    column->addLayout(m_rows);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addReminder"));
    m_add->setText(QStringLiteral("Add Reminder"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setMenu(new QMenu(m_add));
    column->addWidget(m_add, 0, Qt::AlignLeft);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("dateOnlyHint"));
    m_hint->setFont(TaskInspectorText::caption(m_hint->font()));
    m_hint->setWordWrap(true);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_hint);

    // The rows are rebuilt on every repository change, whichever task it concerns. The second
    // connection matters because the notice depends on the notification permission, which can
    // change while the task stays the same.
    m_outside += connect(&m_parts.repository(), &TaskRepository::changed, this, &ReminderSection::refresh);
    if (m_parts.reminders)
        m_outside += connect(m_parts.reminders, &ReminderScheduler::authorizationChanged, this, &ReminderSection::refresh);
    refresh();
}

// The repository keeps reminders apart from the task record, in a map by task ID. A task without
// an entry gives an empty list.
std::vector<Reminder> ReminderSection::current() const
{
    return m_parts.repository().reminders().value(m_taskID);
}

// Relies on the object name that refresh gives each row, so the two must build it the same way.
// Returns null when no row shows that reminder.
QWidget *ReminderSection::row(const QString &reminderID) const
{
    return findChild<QWidget *>(QStringLiteral("reminder-") + reminderID);
}

// Splits minutes after midnight into a two-digit clock time: 545 gives 545 / 60 = 9 and 545 % 60 =
// 5, shown as 09:05.
QString ReminderSection::hintText(int minutes)
{
    return QStringLiteral("Reminders you add now use %1:%2 on the due date (Settings: the time for a due date "
                          "without one).")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The order of the tests decides the text. A snooze wins, since it replaces the planned moment;
// then comes the moment worked out from the task. With neither, the reminder has nothing to count
// from, and the text names what the task lacks: a due date for a relative reminder, otherwise a
// next check.
QString ReminderSection::detail(const Reminder &reminder, const TaskRecord &task)
{
    if (reminder.snoozedUntil)
        return QStringLiteral("Snoozed to ") + TaskInspectorText::moment(*reminder.snoozedUntil);
    if (const std::optional<Instant> base = reminder.baseFireDate(task))
        return TaskInspectorText::moment(*base);
    return reminder.isRelative() ? QStringLiteral("Needs a due date") : QStringLiteral("Needs a next check");
}

void ReminderSection::refresh()
{
    const std::optional<TaskRecord> task = m_parts.repository().task(m_taskID);
    setVisible(task.has_value());
    if (!task)
        return;
    const std::vector<Reminder> reminders = current();
    // Without a scheduler the permission is unknown and doesn't count as denied. The notice also
    // stays hidden while the task has no reminders, as there is nothing for it to explain.
    const bool denied = m_parts.reminders && m_parts.reminders->authorization() == NotificationAuthorization::denied;
    m_notice->setVisible(denied && !reminders.empty());

    // Taking an item out of a layout hands it to the caller, and deleting the item doesn't delete
    // its widget. Both need their own delete, or old rows would stay as children of the section
    // beside the new ones.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Reminder &reminder : reminders) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("reminder-") + reminder.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new QLabel(reminder.label(&*task), row));
        auto *second = new QLabel(detail(reminder, *task), row);
        second->setObjectName(QStringLiteral("reminderDetail"));
        second->setFont(TaskInspectorText::caption(second->font()));
        // A reminder with a snooze counts as having a time even when the task gives it none. The
        // line is dimmed further when there is no time at all or when the reminder isn't active
        // for this task.
        const bool fires = reminder.baseFireDate(*task) || reminder.snoozedUntil;
        setDetailLevel(second, fires && reminder.isActive(*task));
        texts->addWidget(second);
        line->addLayout(texts, 1);

        auto *snooze = new QToolButton(row);
        snooze->setObjectName(QStringLiteral("snooze"));
        snooze->setIcon(QIcon::fromTheme(QStringLiteral("alarm-symbolic"), QIcon::fromTheme(QStringLiteral("appointment-soon"))));
        // A tool button draws its text when it has no icon, so this shows where the icon theme has
        // neither of the two names.
        snooze->setText(QStringLiteral("Zz"));
        snooze->setAutoRaise(true);
        snooze->setToolTip(QStringLiteral("Snooze (the due date stays)"));
        snooze->setAccessibleName(QStringLiteral("Snooze Reminder"));
        snooze->setPopupMode(QToolButton::InstantPopup);
        snooze->setEnabled(reminder.isActive(*task));
        auto *menu = new QMenu(snooze);
        // The handlers capture a copy of the reminder, because the list being looped over is gone
        // by the time a menu entry is chosen. The call goes through this-> since the local button
        // named snooze hides the method.
        for (SnoozePreset preset : SnoozePresets::allCases) {
            menu->addAction(QStringLiteral("Snooze ") + SnoozePresets::title(preset), this,
                            [this, reminder, preset] { this->snooze(reminder, preset); });
        }
        snooze->setMenu(menu);
        line->addWidget(snooze);

        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeReminder"));
        remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
        remove->setText(QStringLiteral("−"));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove Reminder"));
        // A task in the Trash refuses every reminder change, so removing can't work there.
        remove->setEnabled(task->isLive());
        connect(remove, &QToolButton::clicked, this, [this, reminder] { this->remove(reminder); });
        line->addWidget(remove);
        m_rows->addWidget(row);
    }

    // The menu object is kept and only its entries are made again, because the choices depend on
    // the task. Clearing also deletes the old actions, which belong to the menu.
    QMenu *menu = m_add->menu();
    menu->clear();
    if (task->due) {
        // Offsets are in minutes and negative before the due time: one day is 24 × 60, so -1440.
        // They are offered only when the task has a due date, as they would have nothing to count
        // from.
        const std::pair<const char *, std::int64_t> offsets[] = {
            {"At the due time", 0}, {"15 minutes before", -15}, {"1 hour before", -60}, {"1 day before", -1440}};
        for (const auto &[label, minutes] : offsets) {
            const std::int64_t offset = minutes;
            menu->addAction(QString::fromLatin1(label), this, [this, offset] { add(Reminder::Kind::dueOffset(offset)); });
        }
    }
    // The task must be waiting and also have a next check. A next check left on a task with
    // another status doesn't bring up this choice.
    if (task->status == TaskStatus::waiting && task->nextCheck)
        menu->addAction(QStringLiteral("At the next check"), this, [this] { add(Reminder::Kind::nextCheck()); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("At a Date and Time…"), this, &ReminderSection::chooseTime);
    // Adding needs more than removing does: the task must be out of the Trash and its status must
    // be an active one, while the remove button asks only for the first.
    m_add->setEnabled(task->isLive() && TaskStatuses::isActive(task->status));

    const bool dateOnly = task->due && task->due->isDateOnly();
    m_hint->setVisible(dateOnly);
    if (dateOnly)
        m_hint->setText(hintText(Settings().dateOnlyReminderMinutes()));
}

// Appends one reminder to the present list and submits the whole list. The scheduler is told only
// after the submit, so the repository has been handed the reminder by then.
void ReminderSection::add(const Reminder::Kind &kind)
{
    // The setting is copied into the reminder, so changing it later leaves reminders already added
    // as they are. A setting of 570 is stored as hour 9, minute 30. The two fields are filled for
    // every kind of reminder, not just those that count from a due date.
    const int minutes = Settings().dateOnlyReminderMinutes();
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = m_taskID;
    reminder.kind = kind;
    reminder.dateOnlyHour = minutes / 60;
    reminder.dateOnlyMinute = minutes % 60;
    reminder.generation = 1;
    reminder.enabled = true;
    reminder.createdAt = m_parts.repository().now();
    std::vector<Reminder> reminders = current();
    reminders.push_back(reminder);
    set(reminders, QStringLiteral("Add Reminder"));
    if (m_parts.reminders)
        m_parts.reminders->reminderAdded();
}

void ReminderSection::remove(const Reminder &reminder)
{
    std::vector<Reminder> reminders = current();
    // Matches by ID in the list as it is now, not by the row's place or its captured copy. Changes
    // made to other reminders since the row was drawn are kept, and an ID that is already gone
    // removes nothing.
    std::erase_if(reminders, [&](const Reminder &r) { return r.id == reminder.id; });
    set(reminders, QStringLiteral("Remove Reminder"));
}

void ReminderSection::snooze(const Reminder &reminder, SnoozePreset preset)
{
    TaskRepository &tasks = m_parts.repository();
    const std::optional<TaskRecord> task = tasks.task(m_taskID);
    if (!task)
        return;
    // Presets are worked out on the clock of the task's due date when it has one, otherwise on the
    // repository's. A task due in another zone therefore snoozes by that zone's day.
    const QTimeZone zone = task->due ? task->due->timeZone() : tasks.timeZone();
    const Instant until = ReminderPlanner::snoozeTime(preset, tasks.now(), zone);
    // The snooze is its own command, but its undo puts back the whole reminder list. That list is
    // read while the arguments are built, before the submit can change it.
    tasks.submit(TaskCommand::Snooze{m_taskID, reminder.id, until},
                 sectionSubmission(m_undo, TaskCommand::SetReminders{m_taskID, current()}, QStringLiteral("Snooze")));
}

// Replaces the task's whole reminder list, so callers must start from current() and pass on every
// reminder they want to keep. The undo reads current() again before the submit and so holds the
// old list.
void ReminderSection::set(const std::vector<Reminder> &reminders, const QString &actionName)
{
    m_parts.repository().submit(TaskCommand::SetReminders{m_taskID, reminders},
                                sectionSubmission(m_undo, TaskCommand::SetReminders{m_taskID, current()}, actionName));
}

void ReminderSection::chooseTime()
{
    // The dialog is built on first use and then reused, so its connections are made once. Each
    // opening writes the remembered moment into the field again.
    if (!m_sheet) {
        m_sheet = new QDialog(this);
        m_sheet->setObjectName(QStringLiteral("reminderTimeSheet"));
        m_sheet->setWindowTitle(QStringLiteral("Remind me"));
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->setFixedWidth(320);
        auto *column = new QVBoxLayout(m_sheet);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);
        column->addWidget(TaskInspectorText::header(QStringLiteral("Remind me"), m_sheet));
        auto *form = new QFormLayout;
        m_sheetTime = wallClockField(m_sheet);
        form->addRow(QStringLiteral("When"), m_sheetTime);
        column->addLayout(form);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_sheet);
        auto *addButton = new QPushButton(QStringLiteral("Add"), m_sheet);
        addButton->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(addButton);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, m_sheet, &QDialog::reject);
        connect(addButton, &QPushButton::clicked, this, &ReminderSection::addChosenTime);
        // The last picked moment stays for the next opening.
        connect(m_sheetTime, &QDateTimeEdit::dateTimeChanged, this,
                [this] { m_customDate = readWallClock(m_sheetTime, QTimeZone::systemTimeZone()); });
    }
    // Showing and reading this field both use the system's time zone. They must agree, or the
    // remembered moment would shift by the difference between the zones each time the sheet is
    // used.
    showWallClock(m_sheetTime, m_customDate, QTimeZone::systemTimeZone());
    m_sheet->open();
}

void ReminderSection::addChosenTime()
{
    // Uses the moment remembered by the field's change handler rather than reading the field
    // again. The reminder is absolute, so moving the task's due date later doesn't move it.
    add(Reminder::Kind::absolute(m_customDate));
    if (m_sheet)
        m_sheet->accept();
}

// --- Waiting ---

WaitingSection::WaitingSection(TaskRepository &tasks, QString taskID, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_tasks(tasks), m_taskID(std::move(taskID)), m_undo(undoStack)
{
    setObjectName(QStringLiteral("waitingSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(TaskInspectorText::header(QStringLiteral("Waiting For"), this));
    m_check = new QCheckBox(QStringLiteral("Check again"), this);
    m_check->setObjectName(QStringLiteral("checkAgain"));
    // The toggled signal also fires when refresh sets the box from the record. Without the test of
    // m_showing, just showing a task with a next check would replace that check with the default
    // one.
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            setCheckAgain(on);
    });
    column->addWidget(m_check);
    m_onRow = new QWidget(this);
    auto *onLine = new QFormLayout(m_onRow);
    onLine->setContentsMargins(0, 0, 0, 0);
    m_on = wallClockField(m_onRow);
    m_on->setObjectName(QStringLiteral("nextCheck"));
    connect(m_on, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (m_showing)
            return;
        // The stored zone is used if the system knows it, otherwise the repository's. Refresh
        // picks the zone by the same rule, so the wall clock shown and the one read back mean the
        // same moment.
        if (const std::optional<TaskRecord> current = task(); current && current->nextCheck)
            pickNextCheck(readWallClock(m_on, TimeZones::isKnown(current->nextCheck->timeZoneID())
                                                  ? current->nextCheck->timeZone()
                                                  : m_tasks.timeZone()));
    });
    onLine->addRow(QStringLiteral("On"), m_on);
    column->addWidget(m_onRow);
    m_response = new QPushButton(QStringLiteral("Mark Response Received"), this);
    m_response->setObjectName(QStringLiteral("responseReceived"));
    connect(m_response, &QPushButton::clicked, this, &WaitingSection::markResponseReceived);
    column->addWidget(m_response, 0, Qt::AlignLeft);
    auto *note = new QLabel(
        QStringLiteral("A next-check reminder only reminds you to check; TovraNotes never sends anything for you."), this);
    note->setFont(TaskInspectorText::caption(note->font()));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    m_outside += connect(&m_tasks, &TaskRepository::changed, this, &WaitingSection::refresh);
    refresh();
}

std::optional<TaskRecord> WaitingSection::task() const
{
    return m_tasks.task(m_taskID);
}

// Shows the section only for a waiting task. The early return comes before m_showing is set, so
// the flag can't be left on, which would make the handlers ignore the user from then on.
void WaitingSection::refresh()
{
    const std::optional<TaskRecord> current = task();
    const bool waiting = current && current->status == TaskStatus::waiting;
    setVisible(waiting);
    if (!waiting)
        return;
    m_showing = true;
    m_check->setChecked(current->nextCheck.has_value());
    // A next check that has only a date keeps the box checked but hides the time row, because it
    // has no time of day to show.
    const bool timed = current->nextCheck && !current->nextCheck->isDateOnly();
    m_onRow->setVisible(timed);
    if (timed) {
        const When &check = *current->nextCheck;
        const QTimeZone zone = TimeZones::isKnown(check.timeZoneID()) ? check.timeZone() : m_tasks.timeZone();
        // The field's own commit leaves it as it is while it takes the keys.
        if (!(m_on->hasFocus() && readWallClock(m_on, zone) == check.instantValue()))
            showWallClock(m_on, check.instantValue(), zone);
    }
    // A task in the Trash refuses these commands.
    m_check->setEnabled(current->isLive());
    m_on->setEnabled(current->isLive());
    m_response->setEnabled(current->isLive());
    m_showing = false;
}

// The inverse is worked out from the record as it stands before the submit, so undo restores just
// the fields this patch touches. Nothing is submitted when the task is gone.
void WaitingSection::update(const TaskPatch &patch, const QString &actionName)
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    m_tasks.submit(TaskCommand::Update{m_taskID, patch},
                   sectionSubmission(m_undo, TaskCommand::Update{m_taskID, patch.inverse(*current)}, actionName));
}

void WaitingSection::setCheckAgain(bool on)
{
    if (!on) {
        // The empty value is named in the patch on purpose: it says that the next check becomes
        // none, where a patch that didn't name the field would leave it alone.
        update(TaskPatch{.nextCheck = std::optional<When>()}, QStringLiteral("Next Check"));
        return;
    }
    const QTimeZone zone = m_tasks.timeZone();
    // Counts calendar days in the repository's zone, not 48 hours. Checking the box at any time on
    // Monday gives Wednesday at 10:00, also when the clocks change in between.
    const LocalDate day = LocalDate::in(m_tasks.now(), zone).addingDays(2);
    const When check = When::instant(day.instant(10, 0, zone), QString::fromUtf8(zone.id()));
    update(TaskPatch{.nextCheck = std::optional<When>(check)}, QStringLiteral("Next Check"));
}

void WaitingSection::pickNextCheck(Instant at)
{
    const std::optional<TaskRecord> current = task();
    if (!current || !current->nextCheck)
        return;
    // Only the moment changes; the time zone ID of the old next check is carried over, even one
    // the system doesn't know and for which the field showed another zone's clock.
    update(TaskPatch{.nextCheck = std::optional<When>(When::instant(at, current->nextCheck->timeZoneID()))},
           QStringLiteral("Next Check"));
}

void WaitingSection::markResponseReceived()
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    // The undo restores the status and the next check together, and the next check has to be read
    // before the command runs. The status can be written as waiting because the button shows only
    // in that state.
    const TaskPatch back{.status = TaskStatus::waiting, .nextCheck = current->nextCheck};
    m_tasks.submit(TaskCommand::ResponseReceived{m_taskID},
                   sectionSubmission(m_undo, TaskCommand::Update{m_taskID, back}, QStringLiteral("Response Received")));
}

// --- Follow-ups ---

FollowUpSheet::FollowUpSheet(TaskInspectorParts parts, TaskRecord original, QUndoStack *undoStack,
                             std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_original(std::move(original)), m_undo(undoStack),
      m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("followUpSheet"));
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(TaskInspectorText::header(QStringLiteral("Create Follow-up"), this));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("followUpTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    // No limit of the field's own: it would count code units and cut a proposed title of emoji;
    // the title is cut to its characters' limit as the task is made.
    column->addWidget(m_title);
    m_hasDate = new QCheckBox(QStringLiteral("Due"), this);
    m_hasDate->setChecked(true);
    column->addWidget(m_hasDate);
    m_whenRow = new QWidget(this);
    auto *whenForm = new QFormLayout(m_whenRow);
    whenForm->setContentsMargins(0, 0, 0, 0);
    m_when = wallClockField(m_whenRow);
    m_when->setObjectName(QStringLiteral("followUpWhen"));
    whenForm->addRow(QStringLiteral("When"), m_when);
    column->addWidget(m_whenRow);
    m_remind = new QCheckBox(QStringLiteral("Remind me then"), this);
    m_remind->setChecked(true);
    column->addWidget(m_remind);
    m_contact = new QLineEdit(this);
    m_contact->setObjectName(QStringLiteral("followUpContact"));
    m_contact->setPlaceholderText(QStringLiteral("Contact (optional)"));
    column->addWidget(m_contact);
    m_complete = new QCheckBox(QStringLiteral("Complete \u201C") + m_original.title + QStringLiteral("\u201D"), this);
    // The offer to complete the original makes sense only while it is still active. The sheet
    // tests the same status again when it creates the task, so a hidden box has no effect.
    m_complete->setVisible(TaskStatuses::isActive(m_original.status));
    column->addWidget(m_complete);
    std::optional<QString> noteTitle = m_parts.noteTitle ? m_parts.noteTitle(m_original.noteID) : std::nullopt;
    m_noteLine = new QLabel(QStringLiteral("In \u201C") + noteTitle.value_or(QStringLiteral("the same note"))
                                + QStringLiteral("\u201D, after the task it follows up."),
                            this);
    m_noteLine->setFont(TaskInspectorText::caption(m_noteLine->font()));
    m_noteLine->setWordWrap(true);
    m_noteLine->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_noteLine);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setObjectName(QStringLiteral("createFollowUp"));
    m_create->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &FollowUpSheet::cancel);
    connect(m_create, &QPushButton::clicked, this, &FollowUpSheet::create);
    connect(m_title, &QLineEdit::textChanged, this, &FollowUpSheet::refresh);
    connect(m_hasDate, &QCheckBox::toggled, this, &FollowUpSheet::refresh);
    // Comes after the connections and after all widgets exist, because filling in the title
    // already triggers a refresh, which touches the date row, the reminder box and the Create
    // button.
    prepare();
}

void FollowUpSheet::prepare()
{
    m_title->setText(QStringLiteral("Follow up: ") + m_original.title);
    const QTimeZone zone = m_parts.repository().timeZone();
    // Three calendar days ahead at 10:00 in the repository's zone, so a sheet opened on Monday
    // proposes Thursday. The hour matches the default of a next check.
    const LocalDate day = LocalDate::in(m_parts.repository().now(), zone).addingDays(3);
    showWallClock(m_when, day.instant(10, 0, zone), zone);
    refresh();
}

void FollowUpSheet::refresh()
{
    m_whenRow->setVisible(m_hasDate->isChecked());
    m_remind->setVisible(m_hasDate->isChecked());
    // Tests the cleaned title, as the create step does, so the button is enabled only for text
    // that still leaves a title after cleaning.
    m_create->setEnabled(!TaskRecord::normalizeTitle(m_title->text()).isEmpty());
}

// Just tells the owner that the sheet is finished. It undoes nothing, which is why a successful
// create ends with it too.
void FollowUpSheet::cancel()
{
    if (m_onDone)
        m_onDone();
}

void FollowUpSheet::create()
{
    // Repeats the button's test, so a direct call can't make a task without a title either.
    if (TaskRecord::normalizeTitle(m_title->text()).isEmpty())
        return;
    TaskRepository &tasks = m_parts.repository();
    const QTimeZone zone = tasks.timeZone();
    const QString zoneID = QString::fromUtf8(zone.id());
    const Instant now = tasks.now();
    std::optional<When> due;
    if (m_hasDate->isChecked())
        due = When::instant(readWallClock(m_when, zone), zoneID);
    const QString contact = m_contact->text().trimmed();
    // Every other path that makes a task cleans its title the same way.
    TaskRecord record(ID::make(), m_original.noteID, ID::make(), TaskRecord::normalizeTitle(m_title->text()),
                      std::nullopt, TaskStatus::open, due, false, std::nullopt, std::nullopt,
                      contact.isEmpty() ? std::nullopt : std::optional<QString>(contact), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, 1, 0);
    std::vector<Reminder> reminders;
    // The box keeps its check mark while hidden, so the due date has to be tested as well. An
    // offset of 0 ties the reminder to the due time itself.
    if (due && m_remind->isChecked()) {
        Reminder reminder;
        reminder.id = ID::make();
        reminder.taskID = record.id;
        reminder.kind = Reminder::Kind::dueOffset(0);
        reminder.generation = 1;
        reminder.createdAt = now;
        reminders.push_back(reminder);
    }
    const bool completing = TaskStatuses::isActive(m_original.status) && m_complete->isChecked();
    const QString newID = record.id;
    // Undo moves the new task to the Trash, and redo brings the same task back from there under
    // the same ID. Running the creation again would instead add a task whose ID already exists.
    TaskRepository::Submission how = sectionSubmission(m_undo, TaskCommand::Trash{{newID}}, QStringLiteral("Create Follow-up"));
    how.redo = TaskCommand::Restore{{newID}};
    // Both steps of one press undo together.
    const bool twoSteps = m_undo && completing && m_original.status != TaskStatus::completed;
    if (twoSteps)
        m_undo->beginMacro(QStringLiteral("Create Follow-up"));
    // The position after the original puts the follow-up right behind it in the same note: an
    // original at 4 gives 5. Completing the original is part of this same command.
    tasks.submit(TaskCommand::CreateFollowUp{record, m_original.id, reminders, completing, m_original.position + 1}, how);
    if (twoSteps) {
        // The command above already carries the completion, so this adds only its undo and redo. A
        // macro undoes its steps in reverse: the original is reopened first, then the new task
        // goes to the Trash.
        tasks.registerUndo(TaskCommand::Uncomplete{m_original.id}, TaskCommand::Complete{m_original.id}, m_undo,
                           QStringLiteral("Create Follow-up"));
        m_undo->endMacro();
    }
    if (!reminders.empty() && m_parts.reminders)
        m_parts.reminders->reminderAdded();
    // Comes last because it closes the dialog that holds this sheet.
    cancel();
}

FollowUpSection::FollowUpSection(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_taskID(std::move(taskID)), m_undo(undoStack)
{
    setObjectName(QStringLiteral("followUpSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(TaskInspectorText::header(QStringLiteral("Follow-ups"), this));
    m_links = new QVBoxLayout;
    m_links->setSpacing(2);
    column->addLayout(m_links);
    m_createButton = new QPushButton(QStringLiteral("Create Follow-up…"), this);
    m_createButton->setObjectName(QStringLiteral("startFollowUp"));
    connect(m_createButton, &QPushButton::clicked, this, &FollowUpSection::startCreating);
    column->addWidget(m_createButton, 0, Qt::AlignLeft);
    m_outside += connect(&m_parts.repository(), &TaskRepository::changed, this, &FollowUpSection::refresh);
    refresh();
}

QStringList FollowUpSection::linkTitles() const
{
    QStringList titles;
    // The layout holds two shapes. A follow-up is a bare button, while the task this one follows
    // up sits inside a row with a caption, so its button has to be looked up among the row's
    // children.
    for (int i = 0; i < m_links->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(m_links->itemAt(i)->widget()))
            titles.append(button->text());
        else if (QWidget *row = m_links->itemAt(i)->widget()) {
            if (auto *button = row->findChild<QPushButton *>())
                titles.append(button->text());
        }
    }
    return titles;
}

void FollowUpSection::refresh()
{
    TaskRepository &tasks = m_parts.repository();
    const std::optional<TaskRecord> task = tasks.task(m_taskID);
    setVisible(task.has_value());
    if (!task)
        return;
    while (QLayoutItem *item = m_links->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The click handler keeps the ID by value, as the record it came from doesn't outlive the
    // refresh. Opening by ID also means that the click reaches the task as it is then, not as it
    // was when drawn.
    const auto link = [this](const TaskRecord &target, QWidget *parent) {
        auto *button = new QPushButton(target.title, parent);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; border: none; }"));
        const QString id = target.id;
        TaskController *controller = m_parts.tasks;
        connect(button, &QPushButton::clicked, this, [controller, id] { controller->openTask(id); });
        return button;
    };
    if (task->followUpOf) {
        // The row is left out when the original no longer exists. An original in the Trash still
        // gets its link, unlike follow-ups in the Trash, which the loop below skips.
        if (const std::optional<TaskRecord> original = tasks.task(*task->followUpOf)) {
            auto *row = new QWidget(this);
            auto *line = new QFormLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addRow(QStringLiteral("Follows up"), link(*original, row));
            m_links->addWidget(row);
        }
    }
    // The link is stored only on the follow-up, so finding a task's follow-ups means going through
    // all tasks. A task that follows up nothing has an empty value, which never equals an ID.
    for (const TaskRecord &other : tasks.tasks()) {
        if (other.followUpOf == m_taskID && other.isLive())
            m_links->addWidget(link(other, this));
    }
    m_createButton->setEnabled(task->isLive());
}

void FollowUpSection::startCreating()
{
    const std::optional<TaskRecord> task = m_parts.repository().task(m_taskID);
    if (!task)
        return;
    // A new dialog is made each time because the sheet copies the task when it is built, and
    // reusing one would show an old title or status. Deleting a null pointer is fine, so the first
    // opening needs no test.
    delete m_sheet.data();
    m_sheet = new QDialog(this);
    m_sheet->setObjectName(QStringLiteral("followUpDialog"));
    m_sheet->setWindowTitle(QStringLiteral("Create Follow-up"));
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback holds a guarded pointer of its own, which turns null once the dialog is
    // deleted. It can then be called late without touching a dialog that is gone.
    QPointer<QDialog> sheet = m_sheet;
    column->addWidget(new FollowUpSheet(m_parts, *task, m_undo, [sheet] {
        if (sheet)
            sheet->close();
    }, m_sheet));
    m_sheet->open();
}

// The outside connections are cut before the members are destroyed. Qt would drop them only in the
// base class's destructor, so until then a repository signal could still reach a half-destroyed
// section. The two destructors below do the same.
FollowUpSection::~FollowUpSection() { m_outside.cut(); }

ReminderSection::~ReminderSection() { m_outside.cut(); }

WaitingSection::~WaitingSection() { m_outside.cut(); }

} // namespace tovra
