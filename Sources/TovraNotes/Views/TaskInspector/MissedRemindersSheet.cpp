#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

MissedRemindersSheet::MissedRemindersSheet(TaskInspectorParts parts, QUndoStack *undoStack, QWidget *parent)
    : QDialog(parent), m_parts(std::move(parts)), m_undo(undoStack)
{
    setObjectName(QStringLiteral("missedReminders"));
    setWindowTitle(QStringLiteral("Missed Reminders"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_body = new QWidget(this);
    m_sections = new QVBoxLayout(m_body);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(12);
    column->addWidget(m_body);
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    footer->addWidget(m_done);
    column->addLayout(footer);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_parts.reminders)
            m_parts.reminders->dismissAlerts();
    });
    if (m_parts.reminders) {
        m_outside += connect(m_parts.reminders, &ReminderScheduler::missedChanged, this, &MissedRemindersSheet::refresh);
        m_outside += connect(m_parts.reminders, &ReminderScheduler::inAppAlertsChanged, this, &MissedRemindersSheet::refresh);
    }
    if (m_parts.tasks)
        m_outside += connect(&m_parts.repository(), &TaskRepository::changed, this, &MissedRemindersSheet::refresh);
    refresh();
}

void MissedRemindersSheet::reject()
{
    // It stays until both lists are empty.
    if (m_parts.reminders && (!m_parts.reminders->missed().empty() || !m_parts.reminders->inAppAlerts().empty()))
        return;
    QDialog::reject();
}

void MissedRemindersSheet::refresh()
{
    while (QLayoutItem *item = m_sections->takeAt(0)) {
        // A row's own button may be reporting this change: detach now, delete later.
        if (QWidget *gone = item->widget()) {
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        delete item;
    }
    if (!m_parts.reminders)
        return;
    const auto &inApp = m_parts.reminders->inAppAlerts();
    const auto &missed = m_parts.reminders->missed();
    if (!inApp.empty()) {
        const QString heading = inApp.size() == 1 ? QStringLiteral("Reminder")
                                                  : QString::number(inApp.size()) + QStringLiteral(" Reminders");
        m_sections->addWidget(TaskInspectorText::header(heading, m_body));
        fill(m_sections, inApp);
    }
    if (!missed.empty()) {
        const QString heading = missed.size() == 1
                                    ? QStringLiteral("You missed a reminder")
                                    : QStringLiteral("You missed %1 reminders").arg(missed.size());
        m_sections->addWidget(TaskInspectorText::header(heading, m_body));
        auto *why = new QLabel(
            QStringLiteral("They came due while your computer was asleep or off, or TovraNotes couldn't show them."),
            m_body);
        why->setWordWrap(true);
        why->setForegroundRole(QPalette::PlaceholderText);
        m_sections->addWidget(why);
        fill(m_sections, missed);
    }
    if (inApp.empty() && missed.empty())
        QDialog::reject();
    adjustSize();
}

void MissedRemindersSheet::fill(QVBoxLayout *into, const std::vector<MissedReminder> &list)
{
    auto *rows = new QWidget(m_body);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const MissedReminder &reminder : list) {
        const std::optional<TaskRecord> task =
            m_parts.tasks ? m_parts.repository().task(reminder.taskID) : std::nullopt;
        auto *row = new QWidget(rows);
        row->setObjectName(QStringLiteral("missedRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(task ? task->title : reminder.title, row);
        title->setObjectName(QStringLiteral("missedTitle"));
        if (task && task->isCompleted()) {
            QFont struck = title->font();
            struck.setStrikeOut(true);
            title->setFont(struck);
        }
        auto *when = new QLabel(TaskInspectorText::moment(reminder.fireAt), row);
        when->setFont(TaskInspectorText::caption(when->font()));
        when->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(when);
        line->addLayout(texts);
        line->addStretch();
        if (task && task->isLive() && TaskStatuses::isActive(task->status)) {
            auto *complete = new QPushButton(QStringLiteral("Complete"), row);
            complete->setAutoDefault(false);
            connect(complete, &QPushButton::clicked, this, [this, id = task->id] { completeTask(id); });
            line->addWidget(complete);
        }
        auto *open = new QPushButton(QStringLiteral("Open"), row);
        open->setAutoDefault(false);
        connect(open, &QPushButton::clicked, this, [this, id = reminder.taskID] { openTask(id); });
        line->addWidget(open);
        column->addWidget(row);
    }
    into->addWidget(rows);
}

void MissedRemindersSheet::completeTask(const QString &taskID)
{
    if (!m_parts.tasks)
        return;
    TaskRepository::Submission how;
    how.undo = TaskCommand(TaskCommand::Uncomplete{taskID});
    how.undoStack = m_undo;
    how.actionName = QStringLiteral("Complete Task");
    how.operationID = ID::make();
    m_parts.repository().submit(TaskCommand::Complete{taskID}, how);
}

void MissedRemindersSheet::openTask(const QString &taskID)
{
    if (m_parts.reminders)
        m_parts.reminders->dismissAlerts();
    if (m_parts.tasks)
        m_parts.tasks->openTask(taskID);
}

QStringList MissedRemindersSheet::headings() const
{
    QStringList texts;
    for (int i = 0; i < m_sections->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_sections->itemAt(i)->widget()))
            texts.append(label->text());
    return texts;
}

QList<QPushButton *> MissedRemindersSheet::rowButtons(const QString &text) const
{
    QList<QPushButton *> found;
    for (QPushButton *button : m_body->findChildren<QPushButton *>())
        if (button->text() == text)
            found.append(button);
    return found;
}

MissedRemindersSheet::~MissedRemindersSheet() { m_outside.cut(); }

} // namespace tovra
