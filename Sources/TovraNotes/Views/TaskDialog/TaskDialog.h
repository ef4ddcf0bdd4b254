// The New Task and Edit Task sheet: a window-modal dialog over the window of the request's
// origin. It shows "Loading…" until `prepare()` has built its `TaskDraft`, then the note
// button, the title row, the description and the due, reminder, assignee, priority and flag
// rows, and the footer. Its controls write only into the draft; the default button
// (Ctrl+Return) hands the draft to `TaskController::commit` and closes on success. Escape and
// Cancel ask "Discard this task?" while the draft has changes. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/TaskDialogRequest.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;
class QHBoxLayout;

namespace tovra {

class AssigneePicker;
struct NoteSummary;
class OrganizationController;
class PriorityPicker;
class TaskController;
class TaskDraft;
class TitleField;
struct Reminder;

class TaskDialog : public QDialog {
    Q_OBJECT
public:
    // Neither controller is owned; `undoStack` (may be null) receives the undo steps.
    TaskDialog(TaskDialogRequest request, TaskController &tasks, OrganizationController &organization,
               QUndoStack *undoStack, QWidget *parent = nullptr);
    ~TaskDialog() override;

    const TaskDialogRequest &request() const { return m_request; }
    TaskDraft *draft() const { return m_draft.get(); }
    // Builds the draft once (later calls do nothing); an edit of a task that no longer exists
    // closes the sheet instead.
    void prepare();
    // The default button: commits, and closes when that succeeds.
    void commit();
    // Asks first while the draft has changes.
    void reject() override;
    // The sentence for the chip of a reminder.
    static QString describe(const Reminder &reminder, const TaskDraft &draft);
    // "Use “…” as the Title" for a description line.
    static QString titleOfferText(const QString &line);

    // For tests and the note picker.
    TitleField *titleField() const { return m_titleField; }
    QPushButton *defaultButton() const { return m_default; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *noteButton() const { return m_noteButton; }
    QLabel *limitLine() const { return m_limit; }
    QWidget *hint() const { return m_hint; }
    QPushButton *titleOffer() const { return m_offer; }
    QLabel *errorLine() const { return m_error; }
    QMessageBox *discardConfirmation() const { return m_confirm; }
    QWidget *dueRow() const { return m_dueChips; }
    QWidget *reminderRow() const { return m_reminderChips; }
    QWidget *choosingPopup() const { return m_popup; }
    void chooseNote(const QString &noteID);

signals:
    // The draft is built and shown.
    void prepared();

protected:
    void showEvent(QShowEvent *event) override;
    // Ctrl+Return in the title field commits (the field takes Return itself).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void refreshChips();
    QWidget *chip(const QString &symbol, const QString &text, std::function<void()> remove);
    void showNotePicker();
    void showPopup(QFrame *popup, QWidget *anchor);
    void readNoteTitle(const QString &noteID);
    // The note's name for the sheet: as its editor shows it, else as stored, else "Untitled".
    QString noteTitle(const QString &noteID, QFuture<NoteSummary> &stored) const;

    TaskDialogRequest m_request;
    TaskController &m_tasks;
    OrganizationController &m_organization;
    QPointer<QUndoStack> m_undo;
    std::unique_ptr<TaskDraft> m_draft;
    bool m_refreshing = false;

    QStackedWidget *m_pages = nullptr;
    QToolButton *m_noteButton = nullptr;
    QLabel *m_sheetTitle = nullptr;
    QToolButton *m_completion = nullptr;
    TitleField *m_titleField = nullptr;
    QLabel *m_limit = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_dueChips = nullptr;
    QWidget *m_reminderChips = nullptr;
    AssigneePicker *m_assignee = nullptr;
    PriorityPicker *m_priority = nullptr;
    QCheckBox *m_flag = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_hint = nullptr;
    QPushButton *m_offer = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_default = nullptr;
    QPointer<QMessageBox> m_confirm;
    QPointer<QWidget> m_popup;
    QToolButton *m_repeatButton = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
