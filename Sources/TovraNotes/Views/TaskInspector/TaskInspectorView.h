// The task inspector: one stored task as an editable form with no Save button. Every change is
// one task command submitted through the repository with its undo; the title and waiting-on
// fields commit on Return or when focus leaves them, the description 0.7 s after the last
// change and when the inspector closes. The view keeps no copy of the task: it reads the
// repository's record on every change and shows "Task Not Found" when there is none. Hosted
// by the task rows' details popover, the Tasks window and the calendar page. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"
#include "TovraTasks/TaskCommands.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace tovra {

class AssigneePicker;
class EditorStyle;
class FollowUpSection;
class NoteEditorView;
class PriorityPicker;
class ReminderSection;
class RepeatSection;
class TaskDueEditor;
class TitleField;
class WaitingSection;

class TaskInspectorView : public QWidget {
    Q_OBJECT
public:
    // `undoStack` (may be null) receives every step; `origin` is the window the task sheet
    // opens over for "Edit Task…".
    TaskInspectorView(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, bool showsNote,
                      TaskDialogRequest::Origin origin, QWidget *parent = nullptr);
    ~TaskInspectorView() override;

    const QString &taskID() const { return m_taskID; }
    // The description's delay; tests drive it by hand.
    void setTimerFactory(const SaveTimerFactory &factory);

    // Refreshes the fields from the repository; without `force`, a field being edited keeps
    // its text and a description being typed in stays.
    void syncFromTask(bool force);
    void commitText();
    void scheduleDescription();
    void commitDescription();
    // Submits one field update with its inverse.
    void update(const TaskPatch &patch, const QString &actionName);
    void toggleCompletion();
    void editTask();
    void copyLink();
    void deleteOrRestore();
    // Reads the history again.
    void load();

    // The history line of one entry.
    static QString describe(const TaskActivity &entry);
    // The note row's title: the known title, else "Open Note".
    QString noteButtonTitle(const QString &noteID) const;

    // For tests and screenshots.
    bool showsForm() const;
    QToolButton *completionButton() const { return m_completion; }
    TitleField *titleField() const { return m_title; }
    TaskDueEditor *dueEditor() const { return m_due; }
    QCheckBox *flaggedToggle() const { return m_flagged; }
    PriorityPicker *priorityPicker() const { return m_priority; }
    AssigneePicker *assigneePicker() const { return m_assignee; }
    QComboBox *statusBox() const { return m_status; }
    QLineEdit *waitingOnField() const { return m_waitingOn; }
    ReminderSection *reminderSection() const { return m_reminders; }
    RepeatSection *repeatSection() const { return m_repeat; }
    WaitingSection *waitingSection() const { return m_waiting; }
    FollowUpSection *followUpSection() const { return m_followUps; }
    NoteEditorView *descriptionEditor() const;
    QPushButton *noteButton() const { return m_noteButton; }
    QLabel *completedLabel() const { return m_completed; }
    QToolButton *historyToggle() const { return m_historyToggle; }
    QWidget *historyList() const { return m_history; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *copyLinkButton() const { return m_copyLink; }
    QPushButton *deleteButton() const { return m_delete; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void showHistory();
    void makeDescription(const std::optional<DocNode> &details);
    void showTitle(const QString &title);
    std::optional<TaskRecord> task() const;
    TaskRepository &repository() const { return m_parts.repository(); }

    TaskInspectorParts m_parts;
    QPointer<TaskRepository> m_repositoryAlive;
    QString m_taskID;
    QPointer<QUndoStack> m_undo;
    bool m_showsNote;
    TaskDialogRequest::Origin m_origin;
    bool m_showing = false;
    bool m_appeared = false;
    std::vector<TaskActivity> m_activity;
    std::unique_ptr<SaveTimer> m_descriptionTimer;
    std::optional<DocNode> m_stored; // the description last loaded or committed
    std::unique_ptr<EditorStyle> m_style;

    QStackedWidget *m_pages;
    QFormLayout *m_scheduleRows;
    QFormLayout *m_facts;
    QToolButton *m_completion;
    TitleField *m_title;
    // The title field's text as last shown from the task: unless the user changed it, the
    // stored title stays as it is.
    QString m_titleShown;
    TaskDueEditor *m_due;
    QCheckBox *m_flagged;
    PriorityPicker *m_priority;
    AssigneePicker *m_assignee;
    QWidget *m_statusRow;
    QComboBox *m_status;
    QWidget *m_waitingOnRow;
    QLineEdit *m_waitingOn;
    ReminderSection *m_reminders;
    RepeatSection *m_repeat;
    WaitingSection *m_waiting;
    QVBoxLayout *m_descriptionBox;
    QPointer<NoteEditorView> m_description;
    FollowUpSection *m_followUps;
    QWidget *m_noteRow;
    QPushButton *m_noteButton;
    QLabel *m_created;
    QWidget *m_completedRow;
    QLabel *m_completed;
    QToolButton *m_historyToggle;
    QWidget *m_history;
    QPushButton *m_edit;
    QPushButton *m_copyLink;
    QPushButton *m_delete;
    OutsideConnections m_outside;
};

} // namespace tovra
