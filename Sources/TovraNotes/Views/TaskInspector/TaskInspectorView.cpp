/*
 * Shows one task as a scrolling form of cards and writes edits made there back through the
 * repository. Controls send a patch as soon as they change, while the title, the waiting-on text
 * and the description are committed later, on leaving, on a timer, on hiding, on flush or on
 * destruction. After a repository change, syncFromTask brings in the three texts without
 * disturbing one being typed in, and refresh redraws the rest from the current record. Each
 * submission made here carries its own inverse for the undo stack. The text fields are filled and
 * the history first read when the view is first shown, and m_appeared guards the commits on hide,
 * flush and destruction until then.
 */
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"

#include "TovraCore/Blocks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/TaskDialog/RepeatPicker.h"
#include "TovraNotes/Views/TaskDialog/TaskChoicePickers.h"
#include "TovraNotes/Views/TaskInspector/TaskDueEditor.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/StoreError.h"
#include "TovraText/EditorStyle.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// One group of the form: a rounded frame around its rows.
QFrame *inspectorCard(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("inspectorCard"));
    // The selector names the frame itself, so the border and background do not cascade to the
    // widgets inside it. It has to match the object name set above.
    frame->setStyleSheet(QStringLiteral("QFrame#inspectorCard { background: palette(base); border: 1px solid "
                                        "palette(midlight); border-radius: 8px; }"));
    // Never squeezed below its rows: the inspector scrolls instead.
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Callers get this layout back through layout() and cast it to QVBoxLayout to nest rows in it,
    // so it must stay a QVBoxLayout.
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    return frame;
}

} // namespace

TaskInspectorView::TaskInspectorView(TaskInspectorParts parts, QString taskID, QUndoStack *undoStack, bool showsNote,
                                     TaskDialogRequest::Origin origin, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_taskID(std::move(taskID)), m_undo(undoStack),
      m_showsNote(showsNote), m_origin(origin), m_descriptionTimer(makeEventLoopTimer()),
      m_style(std::make_unique<EditorStyle>(13, false))
{
    setObjectName(QStringLiteral("taskInspector"));
    // The destructor tests this before it commits anything through the repository.
    m_repositoryAlive = &repository();
    build();
    m_outside += connect(&repository(), &TaskRepository::changed, this, [this] {
        syncFromTask(false);
        refresh();
    });
    // Quitting with the pane open: what its fields hold is written with the rest.
    m_outside += connect(&repository(), &TaskRepository::aboutToFlush, this, [this] {
        // Before the first show the waiting-on field may still be empty, and commitText would take
        // that for the user having cleared it.
        if (!m_appeared)
            return;
        commitText();
        commitDescription();
    });
    // Sets the page and the controls at once; the texts wait for showEvent.
    refresh();
}

TaskInspectorView::~TaskInspectorView()
{
    // Cut before the commits below, which submit to the repository: a change it announces must not
    // run syncFromTask and refresh on a view that is being destroyed.
    m_outside.cut();
    // Text typed just before the inspector goes is still kept.
    if (m_appeared && m_repositoryAlive) {
        commitText();
        commitDescription();
    }
    // The editor was built with m_style, a member. Left to the QWidget destructor, which deletes
    // child widgets, it would go only after the members are already gone.
    delete m_description.data();
}

void TaskInspectorView::setTimerFactory(const SaveTimerFactory &factory)
{
    // A save already started on the former timer is not carried over; the next scheduleDescription
    // uses the new one.
    m_descriptionTimer = factory();
}

std::optional<TaskRecord> TaskInspectorView::task() const
{
    // Looked up anew on each call, so nobody works from a stale record; none once the repository
    // no longer knows the identifier.
    return repository().task(m_taskID);
}

bool TaskInspectorView::showsForm() const
{
    // The pages are told apart by the order build adds them: 0 is the "Task Not Found"
    // placeholder, 1 is the form. refresh relies on the same numbers.
    return m_pages->currentIndex() == 1;
}

void TaskInspectorView::build()
{
    // Creates every widget once and connects it, but puts no task data in; refresh, syncFromTask
    // and showHistory do that. The description editor is the exception, since makeDescription
    // creates and replaces it.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto *missing = new QWidget(m_pages);
    missing->setObjectName(QStringLiteral("taskNotFound"));
    panePlaceholder(QStringLiteral("Task Not Found"), QStringLiteral("It may have been deleted."), missing);
    m_pages->addWidget(missing);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    auto *column = new QVBoxLayout(form);
    // The scroll area would otherwise size the form by height for width (its captions wrap),
    // which comes out below the rows' minimum and squeezes them; it scrolls instead.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    scroll->setWidget(form);
    m_pages->addWidget(scroll);

    // Title row.
    QFrame *titleCard = inspectorCard(form);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_completion = new QToolButton(titleCard);
    m_completion->setObjectName(QStringLiteral("completion"));
    m_completion->setAutoRaise(true);
    connect(m_completion, &QToolButton::clicked, this, &TaskInspectorView::toggleCompletion);
    titleRow->addWidget(m_completion, 0, Qt::AlignTop);
    // As many lines as the title takes, with no cap of its own: a stored title is shown whole.
    m_title = new TitleField(font().pointSizeF() * 1.3, false, titleCard);
    m_title->setObjectName(QStringLiteral("taskTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    m_title->onSubmit = [this] { commitText(); };
    // The field reports a submit itself, but its loss of focus is only seen through eventFilter.
    m_title->installEventFilter(this);
    titleRow->addWidget(m_title, 1);
    static_cast<QVBoxLayout *>(titleCard->layout())->addLayout(titleRow);
    column->addWidget(titleCard);

    // Schedule.
    QFrame *schedule = inspectorCard(form);
    schedule->layout()->addWidget(TaskInspectorText::header(QStringLiteral("Schedule"), schedule));
    auto *rows = new QFormLayout;
    m_scheduleRows = rows;
    m_due = new TaskDueEditor(schedule);
    m_due->now = [this] { return repository().now(); };
    m_due->currentZoneID = [this] { return repository().timeZoneIdentifier(); };
    // Unlike the handlers below, this one does not test m_showing; TaskDueEditor has a flag of
    // that name of its own.
    m_due->onChange = [this](const std::optional<When> &due, const QString &actionName) {
        update(TaskPatch{.due = due}, actionName);
    };
    rows->addRow(m_due);
    m_flagged = new QCheckBox(QStringLiteral("Flagged"), schedule);
    m_flagged->setObjectName(QStringLiteral("flagged"));
    // toggled also fires when refresh calls setChecked. Without the m_showing test, merely
    // displaying a flagged task would submit a patch and add an undo step.
    connect(m_flagged, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            update(TaskPatch{.flagged = on}, QStringLiteral("Flag"));
    });
    rows->addRow(m_flagged);
    m_priority = new PriorityPicker(schedule);
    m_priority->onChange = [this](const std::optional<TaskPriority> &priority) {
        if (!m_showing)
            update(TaskPatch{.priority = priority}, QStringLiteral("Priority"));
    };
    rows->addRow(QStringLiteral("Priority"), m_priority);
    m_assignee = new AssigneePicker(schedule);
    m_assignee->onChange = [this](const std::optional<QString> &assignee) {
        if (!m_showing)
            update(TaskPatch{.assignee = assignee}, QStringLiteral("Assign"));
    };
    rows->addRow(QStringLiteral("Assigned to"), m_assignee);
    m_status = new QComboBox(schedule);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->addItems({QStringLiteral("Open"), QStringLiteral("Waiting for…")});
    // activated fires only for a choice by the user, not for setCurrentIndex, so m_showing is not
    // needed. It does fire when the same entry is picked again, hence the comparison with the
    // current status.
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        const std::optional<TaskRecord> current = task();
        const TaskStatus status = index == 1 ? TaskStatus::waiting : TaskStatus::open;
        if (current && current->status != status)
            update(TaskPatch{.status = status},
                   status == TaskStatus::waiting ? QStringLiteral("Waiting For") : QStringLiteral("Open"));
    });
    rows->addRow(QStringLiteral("Status"), m_status);
    m_waitingOn = new QLineEdit(schedule);
    m_waitingOn->setObjectName(QStringLiteral("waitingOn"));
    m_waitingOn->setPlaceholderText(QStringLiteral("Someone or something"));
    // Fires on Return and on losing focus. commitText looks at the title too, so both fields can
    // end up in one patch.
    connect(m_waitingOn, &QLineEdit::editingFinished, this, &TaskInspectorView::commitText);
    rows->addRow(QStringLiteral("Waiting on"), m_waitingOn);
    static_cast<QVBoxLayout *>(schedule->layout())->addLayout(rows);
    column->addWidget(schedule);

    // The sections with their own Parts.
    QFrame *reminders = inspectorCard(form);
    m_reminders = new ReminderSection(m_parts, m_taskID, m_undo, reminders);
    reminders->layout()->addWidget(m_reminders);
    column->addWidget(reminders);
    QFrame *repeat = inspectorCard(form);
    m_repeat = new RepeatSection(repository(), m_taskID, m_undo, repeat);
    repeat->layout()->addWidget(m_repeat);
    column->addWidget(repeat);
    QFrame *waiting = inspectorCard(form);
    waiting->setObjectName(QStringLiteral("waitingCard"));
    // The style's selector must follow the new object name; with the old one the rule would no
    // longer match and this card would lose its frame.
    waiting->setStyleSheet(QString(schedule->styleSheet()).replace(QStringLiteral("inspectorCard"),
                                                                    QStringLiteral("waitingCard")));
    m_waiting = new WaitingSection(repository(), m_taskID, m_undo, waiting);
    waiting->layout()->addWidget(m_waiting);
    column->addWidget(waiting);

    // Description.
    QFrame *description = inspectorCard(form);
    description->layout()->addWidget(TaskInspectorText::header(QStringLiteral("Description"), description));
    // Empty until makeDescription adds an editor. Having a layout of its own keeps each
    // replacement editor at the same place in the card.
    m_descriptionBox = new QVBoxLayout;
    static_cast<QVBoxLayout *>(description->layout())->addLayout(m_descriptionBox);
    column->addWidget(description);

    QFrame *followUps = inspectorCard(form);
    m_followUps = new FollowUpSection(m_parts, m_taskID, m_undo, followUps);
    followUps->layout()->addWidget(m_followUps);
    column->addWidget(followUps);

    // Details.
    QFrame *details = inspectorCard(form);
    auto *facts = new QFormLayout;
    m_facts = facts;
    m_noteButton = new QPushButton(details);
    m_noteButton->setObjectName(QStringLiteral("taskNote"));
    m_noteButton->setFlat(true);
    m_noteButton->setCursor(Qt::PointingHandCursor);
    m_noteButton->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; border: none; }"));
    connect(m_noteButton, &QPushButton::clicked, this, [this] { m_parts.tasks->openTask(m_taskID); });
    facts->addRow(QStringLiteral("Note"), m_noteButton);
    m_created = new QLabel(details);
    facts->addRow(QStringLiteral("Created"), m_created);
    m_completed = new QLabel(details);
    m_completed->setObjectName(QStringLiteral("completedAt"));
    facts->addRow(QStringLiteral("Completed"), m_completed);
    static_cast<QVBoxLayout *>(details->layout())->addLayout(facts);
    m_historyToggle = new QToolButton(details);
    m_historyToggle->setObjectName(QStringLiteral("history"));
    m_historyToggle->setText(QStringLiteral("History"));
    m_historyToggle->setCheckable(true);
    m_historyToggle->setAutoRaise(true);
    m_historyToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_historyToggle->setArrowType(Qt::RightArrow);
    details->layout()->addWidget(m_historyToggle);
    m_history = new QWidget(details);
    m_history->setObjectName(QStringLiteral("historyRows"));
    auto *historyRows = new QVBoxLayout(m_history);
    historyRows->setContentsMargins(18, 0, 0, 0);
    historyRows->setSpacing(2);
    // Starts closed to match the unchecked toggle. The rows are filled whether or not they are
    // visible, so opening needs no read.
    m_history->hide();
    details->layout()->addWidget(m_history);
    connect(m_historyToggle, &QToolButton::toggled, this, [this](bool open) {
        m_historyToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_history->setVisible(open);
    });
    column->addWidget(details);

    // Actions.
    auto *actions = new QHBoxLayout;
    m_edit = new QPushButton(QStringLiteral("Edit Task…"), form);
    m_edit->setObjectName(QStringLiteral("editTask"));
    connect(m_edit, &QPushButton::clicked, this, &TaskInspectorView::editTask);
    m_copyLink = new QPushButton(QStringLiteral("Copy Link"), form);
    m_copyLink->setObjectName(QStringLiteral("copyLink"));
    connect(m_copyLink, &QPushButton::clicked, this, &TaskInspectorView::copyLink);
    m_delete = new QPushButton(form);
    m_delete->setObjectName(QStringLiteral("deleteTask"));
    connect(m_delete, &QPushButton::clicked, this, &TaskInspectorView::deleteOrRestore);
    actions->addWidget(m_edit);
    actions->addWidget(m_copyLink);
    actions->addStretch();
    actions->addWidget(m_delete);
    column->addLayout(actions);
    column->addStretch();

    // setRowVisible finds a form row by a widget in it and hides its label as well, so these point
    // to the field widgets of the rows that come and go.
    m_noteRow = m_noteButton;
    m_statusRow = m_status;
    m_waitingOnRow = m_waitingOn;
    m_completedRow = m_completed;
}

NoteEditorView *TaskInspectorView::descriptionEditor() const { return m_description; }

void TaskInspectorView::refresh()
{
    // Leaves the three texts alone, since this runs on every repository change and could overwrite
    // typing. When the task is gone it only switches the page, and the form behind keeps its last
    // values.
    const std::optional<TaskRecord> current = task();
    m_pages->setCurrentIndex(current ? 1 : 0);
    if (!current)
        return;
    const TaskRecord &t = *current;
    const bool live = t.isLive();
    const bool active = TaskStatuses::isActive(t.status);
    // Raised while the controls are set from the record, so that their change handlers do not send
    // those values back as edits. It must be lowered again on every way out below this point.
    m_showing = true;

    const bool done = t.status == TaskStatus::completed;
    m_completion->setText(done ? QStringLiteral("\u2714") : QStringLiteral("\u25CB"));
    m_completion->setStyleSheet(done ? QStringLiteral("color: palette(highlight); font-size: 18pt;")
                                     : QStringLiteral("color: palette(mid); font-size: 18pt;"));
    // The glyph shows the present state, whereas the accessible name says what a click will do.
    m_completion->setAccessibleName(done ? QStringLiteral("Reopen") : QStringLiteral("Complete"));
    m_completion->setEnabled(live);
    // Starts from the view's own font each time, not from the title's, so the factor does not pile
    // up: with a 10 pt font the title is 13 pt after every refresh, not 16.9 after the second.
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setStrikeOut(done);
    m_title->setFont(titleFont);
    m_title->setEnabled(live);

    // A task in the Trash refuses every change but Restore, so its controls rest.
    m_due->show(t, repository().now());
    m_due->setEnabled(live);
    m_flagged->setChecked(t.flagged);
    m_flagged->setEnabled(live);
    m_priority->setValue(t.priority);
    m_priority->setEnabled(live);
    m_assignee->setValue(t.assignee);
    m_assignee->setEnabled(live);
    QFormLayout *rows = m_scheduleRows;
    // A task that is not active has no status row, so the combo box, which knows only open and
    // waiting, never has to show a completed one.
    rows->setRowVisible(m_statusRow, active);
    rows->setRowVisible(m_waitingOnRow, t.status == TaskStatus::waiting);
    m_status->setCurrentIndex(t.status == TaskStatus::waiting ? 1 : 0);
    m_status->setEnabled(live);
    m_waitingOn->setEnabled(live);
    // Hides the whole card, the section's parent; hiding just the section would leave an empty
    // frame.
    m_waiting->parentWidget()->setVisible(t.status == TaskStatus::waiting);

    // There is no editor before the first show; makeDescription sets the enabled state itself when
    // it creates one.
    if (m_description)
        m_description->setEnabled(live);

    QFormLayout *facts = m_facts;
    facts->setRowVisible(m_noteRow, m_showsNote);
    m_noteButton->setText(noteButtonTitle(t.noteID));
    m_created->setText(TaskInspectorText::moment(t.createdAt));
    facts->setRowVisible(m_completedRow, t.completedAt.has_value());
    if (t.completedAt)
        m_completed->setText(TaskInspectorText::moment(*t.completedAt));

    m_edit->setEnabled(live);
    // The same button serves both ways, and deleteOrRestore decides again from the record when it
    // is clicked.
    m_delete->setText(live ? QStringLiteral("Delete Task") : QStringLiteral("Restore"));
    m_showing = false;
}

QString TaskInspectorView::noteButtonTitle(const QString &noteID) const
{
    // An empty function must not be called, as std::function would throw. Both a missing function
    // and an unknown note lead to "Open Note".
    std::optional<QString> title = m_parts.noteTitle ? m_parts.noteTitle(noteID) : std::nullopt;
    return title.value_or(QStringLiteral("Open Note"));
}

void TaskInspectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Stays set for good, so hiding and showing again neither refills the fields nor reloads the
    // history. Later changes arrive through the repository's signal.
    m_appeared = true;
    syncFromTask(true);
    load();
}

void TaskInspectorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_appeared)
        return;
    commitText();
    commitDescription();
}

bool TaskInspectorView::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the title commits it, as leaving the waiting-on field does; a menu of its own only
    // borrows the focus.
    if (watched == m_title && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        commitText();
    // The event is only observed, not consumed, so the title field still handles its own loss of
    // focus.
    return QWidget::eventFilter(watched, event);
}

void TaskInspectorView::showTitle(const QString &title)
{
    m_title->show(title);
    // Read back from the document rather than copied from the argument, because commitText
    // compares it with the same raw reading. A title with a line break would otherwise look
    // edited, as the document gives U+2029 for it.
    m_titleShown = m_title->document()->toRawText();
}

void TaskInspectorView::syncFromTask(bool force)
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    // force is for the first fill and overrides the focus tests. Otherwise a field that has the
    // focus keeps its text, even if the record has changed.
    if (force || !m_title->hasFocus())
        showTitle(current->title);
    // The focus may sit on a widget inside the editor, so its descendants count as typing too.
    QWidget *focus = QApplication::focusWidget();
    const bool typing = m_description && focus && (focus == m_description || m_description->isAncestorOf(focus));
    // Rebuilding loses the cursor and the editor's state, so it happens only when there is no
    // editor yet or the record holds something other than m_stored. The view's own save sets
    // m_stored first and therefore leaves the editor in place.
    if (force || (!typing && (!m_description || m_stored != current->details)))
        makeDescription(current->details);
    // setText does not emit editingFinished, so filling the field does not lead to a commit.
    if (force || !m_waitingOn->hasFocus())
        m_waitingOn->setText(current->waitingOn.value_or(QString()));
    // The forced call comes from showEvent, which calls load right after; reading here as well
    // would fetch the history twice.
    if (!force) {
        QPointer<TaskInspectorView> self(this);
        whenFinished(this, repository().store().taskActivity(m_taskID),
                     [self](QFuture<std::vector<TaskActivity>> read) {
                         try {
                             self->m_activity = resultOf(read);
                             self->showHistory();
                         } catch (const std::exception &) {
                             // A failed refresh keeps the list it had.
                         }
                     });
    }
}

void TaskInspectorView::load()
{
    whenFinished(this, repository().store().taskActivity(m_taskID), [this](QFuture<std::vector<TaskActivity>> read) {
        try {
            m_activity = resultOf(read);
        } catch (const std::exception &) {
            // A failed first read leaves the history empty, whereas a failed refresh in
            // syncFromTask keeps the earlier rows.
            m_activity.clear();
        }
        showHistory();
    });
}

void TaskInspectorView::showHistory()
{
    QLayout *rows = m_history->layout();
    // Rebuilds the list from scratch. Deleting a layout item does not delete its widget, so both
    // are deleted; the labels go with their row. takeAt returns null once the layout is empty,
    // which ends the loop.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TaskActivity &entry : m_activity) {
        auto *row = new QWidget(m_history);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *what = new QLabel(describe(entry), row);
        what->setFont(TaskInspectorText::caption(what->font()));
        auto *when = new QLabel(TaskInspectorText::moment(entry.at), row);
        when->setFont(TaskInspectorText::caption(when->font()));
        when->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(what);
        line->addStretch();
        line->addWidget(when);
        rows->addWidget(row);
    }
}

void TaskInspectorView::makeDescription(const std::optional<DocNode> &details)
{
    // A save scheduled for the old editor must not run against the new one.
    m_descriptionTimer->cancel();
    delete m_description.data();
    std::vector<Block> blocks;
    if (details)
        blocks = Blocks::flatten(*details);
    // Missing details, and details that flatten to nothing, become a single empty block, so the
    // editor is always prepared with at least one.
    if (blocks.empty())
        blocks.push_back(Block{});
    m_description = new NoteEditorView(NoteEditorView::PreparedContent::prepare(blocks, *m_style), *m_style);
    m_description->setObjectName(QStringLiteral("taskDescription"));
    m_description->setMaxContentWidth(10000);
    m_description->setMinimumHorizontalInset(8);
    m_description->setMinimumHeight(90);
    m_description->setMaximumHeight(220);
    QPointer<TaskInspectorView> self(this);
    // Attached only after the content has been handed over in the constructor, so loading a
    // description does not schedule a save of it.
    m_description->onChange = [self] {
        if (self)
            self->scheduleDescription();
    };
    m_descriptionBox->addWidget(m_description);
    // Remembers which details the editor stands for; syncFromTask compares the record with this to
    // notice changes made elsewhere.
    m_stored = details;
    // On the first show no refresh follows, so the editor of a task in the Trash has to be
    // disabled here.
    if (const std::optional<TaskRecord> current = task())
        m_description->setEnabled(current->isLive());
}

void TaskInspectorView::scheduleDescription()
{
    QPointer<TaskInspectorView> self(this);
    // Waits 700 ms so that a save need not follow each keystroke. Hiding, flushing and destruction
    // call commitDescription directly and do not wait for it.
    m_descriptionTimer->start(std::chrono::milliseconds(700), [self] {
        if (self)
            self->commitDescription();
    });
}

void TaskInspectorView::commitDescription()
{
    // Cancelled first because direct callers may arrive while a save is pending, which would then
    // run a second time.
    m_descriptionTimer->cancel();
    const std::optional<TaskRecord> current = task();
    if (!current || !current->isLive() || !m_description)
        return;
    // Compared in the stored form, not block by block, so an edit that comes to the same details
    // submits nothing and adds no undo step.
    const std::optional<DocNode> details = TaskDraft::details(m_description->blocks());
    if (details == current->details)
        return;
    // Must come before update: the submission may announce a change, and syncFromTask would then
    // find m_stored out of date and could replace the editor.
    m_stored = details;
    update(TaskPatch{.details = details}, QStringLiteral("Edit Description"));
}

void TaskInspectorView::commitText()
{
    const std::optional<TaskRecord> current = task();
    if (!current || !current->isLive())
        return;
    // Title and waiting-on text share one patch, so changing both is a single undo step.
    TaskPatch patch;
    // Raw: the plain reading would turn a no-break space into a space. A line break reads as
    // U+2029, which the cleaning makes a space.
    const QString typed = m_title->document()->toRawText();
    // The raw text is checked against what was shown first, so a stored title that the cleaning
    // would alter is not rewritten just because the user passed through the field. An empty result
    // never enters the patch.
    const QString title = TaskRecord::normalizeTitle(typed);
    if (typed != m_titleShown && !title.isEmpty() && title != current->title)
        patch.title = title;
    // The field is hidden for any other status, and what it holds then must not be written.
    if (current->status == TaskStatus::waiting) {
        // Spaces and tabs only: the text may hold line breaks of its own.
        QString waitingOn = m_waitingOn->text();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (!waitingOn.isEmpty() && blank(waitingOn.front()))
            waitingOn.remove(0, 1);
        while (!waitingOn.isEmpty() && blank(waitingOn.back()))
            waitingOn.chop(1);
        // No stored value counts as empty text. With none stored, a field of two spaces trims to
        // "" and changes nothing; with "the bank" stored, the same field clears the value to none.
        if (waitingOn != current->waitingOn.value_or(QString()))
            patch.waitingOn = waitingOn.isEmpty() ? std::nullopt : std::optional<QString>(waitingOn);
    }
    // When there is nothing to save, a title that was emptied gets its stored text back.
    if (!patch.isEmpty())
        update(patch, QStringLiteral("Edit Task"));
    else if (title.isEmpty())
        showTitle(current->title);
}

void TaskInspectorView::update(const TaskPatch &patch, const QString &actionName)
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    TaskRepository::Submission how;
    // The inverse needs the values from before the change, so it is taken from the record read
    // above, ahead of submit.
    how.undo = TaskCommand::Update{m_taskID, patch.inverse(*current)};
    how.undoStack = m_undo;
    how.actionName = actionName;
    how.operationID = ID::make();
    repository().submit(TaskCommand::Update{m_taskID, patch}, how);
}

void TaskInspectorView::toggleCompletion()
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    // Decided from the record at the moment of the click, not from the glyph on the button.
    const bool done = current->status == TaskStatus::completed;
    TaskRepository::Submission how;
    // Completing is undone with Uncomplete, while a click on a completed task submits Reopen; they
    // are separate commands and not interchangeable here. The casts give both branches of the
    // conditional one common type.
    how.undo = done ? TaskCommand(TaskCommand::Complete{m_taskID}) : TaskCommand(TaskCommand::Uncomplete{m_taskID});
    how.undoStack = m_undo;
    how.actionName = done ? QStringLiteral("Reopen Task") : QStringLiteral("Complete Task");
    how.operationID = ID::make();
    repository().submit(done ? TaskCommand(TaskCommand::Reopen{m_taskID}) : TaskCommand(TaskCommand::Complete{m_taskID}),
                        how);
}

void TaskInspectorView::editTask()
{
    m_parts.tasks->requestTaskDialog(
        TaskDialogRequest::make(TaskDialogRequest::Context::edit(m_taskID), m_origin));
}

void TaskInspectorView::copyLink()
{
    if (const std::optional<TaskRecord> current = task())
        m_parts.tasks->copyLink(*current);
}

void TaskInspectorView::deleteOrRestore()
{
    const std::optional<TaskRecord> current = task();
    if (!current)
        return;
    const bool live = current->isLive();
    // Trash and Restore take a list of identifiers and are each other's inverse, so undo is the
    // opposite command on the same list.
    const QStringList ids{m_taskID};
    TaskRepository::Submission how;
    how.undo = live ? TaskCommand(TaskCommand::Restore{ids}) : TaskCommand(TaskCommand::Trash{ids});
    how.undoStack = m_undo;
    how.actionName = live ? QStringLiteral("Delete Task") : QStringLiteral("Restore Task");
    how.operationID = ID::make();
    repository().submit(live ? TaskCommand(TaskCommand::Trash{ids}) : TaskCommand(TaskCommand::Restore{ids}), how);
}

QString TaskInspectorView::describe(const TaskActivity &entry)
{
    // Turns a stored action name into a line of the history. An "updated" entry lists its fields,
    // so "title" and "priority" give "Changed title, priority".
    const QString &action = entry.action;
    if (action == QLatin1String("created"))
        return QStringLiteral("Created");
    if (action == QLatin1String("updated"))
        return QStringLiteral("Changed ") + entry.fields.join(QStringLiteral(", "));
    if (action == QLatin1String("completed"))
        return QStringLiteral("Completed");
    if (action == QLatin1String("reopened"))
        return QStringLiteral("Reopened");
    // A "block" among the fields marks a task that went along with its place in the note, as
    // opposed to one deleted as a task.
    if (action == QLatin1String("trashed"))
        return entry.fields.contains(QStringLiteral("block")) ? QStringLiteral("Removed from its note")
                                                             : QStringLiteral("Deleted");
    if (action == QLatin1String("restored"))
        return QStringLiteral("Restored");
    if (action == QLatin1String("moved"))
        return QStringLiteral("Moved to another note");
    if (action == QLatin1String("convertedToChecklist"))
        return QStringLiteral("Converted to a checklist item");
    // An action not known here is shown under its stored name, so its row still says something.
    return action;
}

} // namespace tovra
