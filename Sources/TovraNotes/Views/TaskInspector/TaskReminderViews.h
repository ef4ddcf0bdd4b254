// The task inspector's sections beside the form: reminders (list, snooze, remove, "Add
// Reminder" and its custom moment), waiting (next check and "Mark Response Received"), and
// follow-ups with the follow-up sheet that both the section and the task rows' popover show.
// Each reads the task from the repository on every change and submits every edit as one
// command with its undo. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace tovra {

namespace TaskInspectorText {
// The abbreviated date and short time of a moment in the local zone and locale.
QString moment(Instant at);
// A bold section header.
QLabel *header(const QString &text, QWidget *parent);
// The caption size of a font.
QFont caption(QFont font);
} // namespace TaskInspectorText

class ReminderSection : public QWidget {
    Q_OBJECT
public:
    ReminderSection(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~ReminderSection() override;

    void refresh();
    // The "Add Reminder" items.
    void add(const Reminder::Kind &kind);
    void remove(const Reminder &reminder);
    void snooze(const Reminder &reminder, SnoozePreset preset);
    // "At a Date and Time…": the sheet, keeping the last picked moment.
    void chooseTime();
    void addChosenTime();

    // The second line of a reminder's row.
    static QString detail(const Reminder &reminder, const TaskRecord &task);
    // "Reminders you add now use 09:00 on the due date (…)".
    static QString hintText(int minutes);

    QToolButton *addButton() const { return m_add; }
    QLabel *hint() const { return m_hint; }
    QLabel *notice() const { return m_notice; }
    QDialog *timeSheet() const { return m_sheet; }
    QDateTimeEdit *timeField() const { return m_sheetTime; }
    // The row of a reminder, named "reminder-<id>".
    QWidget *row(const QString &reminderID) const;

private:
    void set(const std::vector<Reminder> &reminders, const QString &actionName);
    std::vector<Reminder> current() const;

    TaskInspectorParts m_parts;
    QString m_taskID;
    QPointer<QUndoStack> m_undo;
    Instant m_customDate;
    QLabel *m_notice;
    QVBoxLayout *m_rows;
    QToolButton *m_add;
    QLabel *m_hint;
    QPointer<QDialog> m_sheet;
    QDateTimeEdit *m_sheetTime = nullptr;
    OutsideConnections m_outside;
};

class WaitingSection : public QWidget {
    Q_OBJECT
public:
    WaitingSection(TaskRepository &tasks, QString taskID, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~WaitingSection() override;

    void refresh();
    void setCheckAgain(bool on);
    // The "On" field's moment, kept in the next check's zone.
    void pickNextCheck(Instant at);
    void markResponseReceived();

    QCheckBox *checkAgain() const { return m_check; }
    QDateTimeEdit *nextCheckField() const { return m_on; }
    QPushButton *responseButton() const { return m_response; }

private:
    void update(const TaskPatch &patch, const QString &actionName);
    std::optional<TaskRecord> task() const;

    TaskRepository &m_tasks;
    QString m_taskID;
    QPointer<QUndoStack> m_undo;
    bool m_showing = false;
    QCheckBox *m_check;
    QWidget *m_onRow;
    QDateTimeEdit *m_on;
    QPushButton *m_response;
    OutsideConnections m_outside;
};

// The form that makes a follow-up of a task.
class FollowUpSheet : public QWidget {
    Q_OBJECT
public:
    // `onDone` closes the form (the sheet or the popover).
    FollowUpSheet(TaskInspectorParts parts, TaskRecord original, QUndoStack *undoStack, std::function<void()> onDone,
                  QWidget *parent = nullptr);

    // Title and moment afresh: "Follow up: " and the title, 10:00 three days from today.
    void prepare();
    void create();
    void cancel();

    QLineEdit *titleField() const { return m_title; }
    QCheckBox *dueToggle() const { return m_hasDate; }
    QDateTimeEdit *whenField() const { return m_when; }
    QCheckBox *remindToggle() const { return m_remind; }
    QLineEdit *contactField() const { return m_contact; }
    QCheckBox *completeToggle() const { return m_complete; }
    QLabel *noteLine() const { return m_noteLine; }
    QPushButton *createButton() const { return m_create; }

private:
    void refresh();

    TaskInspectorParts m_parts;
    TaskRecord m_original;
    QPointer<QUndoStack> m_undo;
    std::function<void()> m_onDone;
    QLineEdit *m_title;
    QCheckBox *m_hasDate;
    QWidget *m_whenRow;
    QDateTimeEdit *m_when;
    QCheckBox *m_remind;
    QLineEdit *m_contact;
    QCheckBox *m_complete;
    QLabel *m_noteLine;
    QPushButton *m_create;
};

class FollowUpSection : public QWidget {
    Q_OBJECT
public:
    FollowUpSection(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~FollowUpSection() override;

    void refresh();
    // "Create Follow-up…": the sheet over the inspector's window.
    void startCreating();

    QPushButton *createButton() const { return m_createButton; }
    QDialog *sheet() const { return m_sheet; }
    // The titles of the links shown: "Follows up" first when present, then the follow-ups.
    QStringList linkTitles() const;

private:
    TaskInspectorParts m_parts;
    QString m_taskID;
    QPointer<QUndoStack> m_undo;
    QVBoxLayout *m_links;
    QPushButton *m_createButton;
    QPointer<QDialog> m_sheet;
    OutsideConnections m_outside;
};

} // namespace tovra
