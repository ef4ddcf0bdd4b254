#include "TovraNotes/Views/TaskDialog/TaskDialog.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/Popover.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraStore/StoreError.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/TaskDialog/DuePickers.h"
#include "TovraNotes/Views/TaskDialog/RepeatPicker.h"
#include "TovraNotes/Views/TaskDialog/TaskChoicePickers.h"
#include "TovraNotes/Views/TaskInspector/NotePickerView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtGui/QTextCursor>
#include <QtGui/QUndoStack>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

const QColor purple(0x8e, 0x44, 0xad);

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *bordered(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLabel *rowTitle(const QString &text, const QString &icon, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QIcon symbol = QIcon::fromTheme(icon);
    label->setText(text);
    if (!symbol.isNull())
        label->setText(QStringLiteral("<img src=\"%1\"> ").arg(icon) + text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFixedWidth(130);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

// A row of bordered buttons over a column of chips.
QWidget *choiceRow(QWidget *parent, const std::vector<std::pair<QString, QString>> &buttons, const QString &chipsName,
                   QWidget **chips)
{
    auto *field = new QWidget(parent);
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    for (const auto &[text, name] : buttons)
        row->addWidget(bordered(text, name, field));
    row->addStretch();
    column->addLayout(row);
    *chips = new QWidget(field);
    (*chips)->setObjectName(chipsName);
    auto *chipColumn = new QVBoxLayout(*chips);
    chipColumn->setContentsMargins(0, 0, 0, 0);
    chipColumn->setAlignment(Qt::AlignLeft);
    column->addWidget(*chips);
    return field;
}

QFont scaled(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

TaskDialog::TaskDialog(TaskDialogRequest request, TaskController &tasks, OrganizationController &organization,
                       QUndoStack *undoStack, QWidget *parent)
    : QDialog(parent), m_request(std::move(request)), m_tasks(tasks), m_organization(organization), m_undo(undoStack)
{
    setObjectName(QStringLiteral("taskDialog"));
    const bool edit = m_request.isEdit();
    setWindowTitle(edit ? QStringLiteral("Edit Task") : QStringLiteral("New Task"));
    setAccessibleName(edit ? QStringLiteral("Edit task") : QStringLiteral("New task"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 440);
    setMaximumWidth(960);
    resize(760, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    auto *loading = new QLabel(QStringLiteral("Loading\u2026"), m_pages);
    loading->setObjectName(QStringLiteral("loading"));
    loading->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto *commitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto *commitEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    for (QShortcut *shortcut : {commitKey, commitEnter}) {
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_default && m_default->isEnabled())
                commit();
        });
    }
}

TaskDialog::~TaskDialog() { m_outside.cut(); }

void TaskDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    prepare();
}

bool TaskDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleField && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ControlModifier)) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept(); // delivered as a key press here, not to the window's shortcut
                return true;
            }
            if (m_default && m_default->isEnabled())
                commit();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TaskDialog::prepare()
{
    if (m_draft || property("preparing").toBool())
        return;
    setProperty("preparing", true);
    TaskRepository &repository = m_tasks.repository();
    std::unique_ptr<TaskDraft> draft;
    using Kind = TaskDialogRequest::Context::Kind;
    const TaskDialogRequest::Context &context = m_request.context;
    switch (context.kind) {
    case Kind::edit: {
        const std::optional<TaskRecord> record = repository.task(context.id);
        if (!record) {
            // Closed without a word: the task went meanwhile.
            QTimer::singleShot(0, this, [this] { QDialog::reject(); });
            return;
        }
        draft = std::make_unique<TaskDraft>(record, record->noteID);
        const std::optional<TaskSeries> series = repository.seriesFor(record->id);
        draft->setRule(series && series->active ? std::optional<RecurrenceRule>(series->rule) : std::nullopt);
        draft->setReminders(repository.reminders().value(record->id));
        break;
    }
    case Kind::global:
        draft = std::make_unique<TaskDraft>(std::nullopt, std::nullopt);
        break;
    case Kind::date:
        draft = std::make_unique<TaskDraft>(std::nullopt, std::nullopt);
        draft->setDue(When::date(context.day, QString::fromUtf8(QTimeZone::systemTimeZoneId())));
        break;
    case Kind::note:
        draft = std::make_unique<TaskDraft>(std::nullopt, context.id);
        draft->setNoteID(context.id);
        draft->setPosition(context.position);
        break;
    }
    if (m_request.assignee)
        draft->setAssignee(m_request.assignee);
    auto finish = [this](std::shared_ptr<std::unique_ptr<TaskDraft>> made) {
        m_draft = std::move(*made);
        m_draft->takeInitialSnapshot();
        build();
        m_pages->setCurrentIndex(1);
        m_titleField->setFocus();
        emit prepared();
    };
    auto made = std::make_shared<std::unique_ptr<TaskDraft>>(std::move(draft));
    if (!(*made)->noteID())
        return finish(made);
    whenFinished(this, repository.store().noteStore().notes().summary(*(*made)->noteID()),
                 [this, made, finish](QFuture<NoteSummary> read) {
                     (*made)->setNoteTitle(noteTitle(*(*made)->noteID(), read));
                     finish(made);
                 });
}

QString TaskDialog::noteTitle(const QString &noteID, QFuture<NoteSummary> &stored) const
{
    // The title typed in the note's editor may not be saved yet: the sheet names what it shows.
    QString title = m_tasks.shownNoteTitle(noteID).value_or(QString());
    if (title.trimmed().isEmpty()) {
        try {
            title = resultOf(stored).title;
        } catch (const std::exception &) {
        }
    }
    return title.trimmed().isEmpty() ? QStringLiteral("Untitled") : title;
}

void TaskDialog::build()
{
    TaskDraft &draft = *m_draft;
    const bool edit = m_request.isEdit();
    auto *content = new QWidget(m_pages);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the note button and the sheet's title.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 12);
    m_noteButton = new QToolButton(content);
    m_noteButton->setObjectName(QStringLiteral("noteButton"));
    m_noteButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_noteButton->setIcon(paneSymbol(QStringLiteral("note.text"), m_noteButton));
    m_noteButton->setToolTip(QStringLiteral("The note the task belongs to"));
    connect(m_noteButton, &QToolButton::clicked, this, &TaskDialog::showNotePicker);
    header->addWidget(m_noteButton);
    header->addStretch();
    m_sheetTitle = new QLabel(edit ? QStringLiteral("Edit Task") : QStringLiteral("New Task"), content);
    m_sheetTitle->setObjectName(QStringLiteral("sheetTitle"));
    m_sheetTitle->setFont(scaled(m_sheetTitle->font(), 1.0, true));
    m_sheetTitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_sheetTitle);
    column->addLayout(header);

    // Title row.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 20, 8);
    titleRow->setSpacing(12);
    m_completion = new QToolButton(content);
    m_completion->setObjectName(QStringLiteral("completion"));
    m_completion->setAutoRaise(true);
    m_completion->setFont(scaled(m_completion->font(), 22.0 / std::max(1.0, m_completion->font().pointSizeF())));
    m_completion->setEnabled(edit);
    m_completion->setToolTip(edit ? QStringLiteral("Completed") : QStringLiteral("A new task starts open"));
    connect(m_completion, &QToolButton::clicked, this, [this] {
        if (m_draft)
            m_draft->setCompleted(!m_draft->completed());
    });
    titleRow->addWidget(m_completion);
    m_titleField = new TitleField(20, true, content);
    m_titleField->setObjectName(QStringLiteral("taskTitle"));
    m_titleField->setPlaceholderText(QStringLiteral("Enter task"));
    m_titleField->setAccessibleName(QStringLiteral("Title"));
    m_titleField->onSubmit = [] {}; // Return neither creates nor saves
    m_titleField->show(draft.title());
    connect(m_titleField, &TitleField::edited, this, [this] {
        if (!m_draft || m_refreshing)
            return;
        m_draft->setTitle(m_titleField->text());
        // Lines split off leave the field even when the title itself stays the same.
        if (m_draft && m_titleField->text() != m_draft->title())
            refresh();
    });
    m_titleField->installEventFilter(this);
    titleRow->addWidget(m_titleField, 1);
    column->addLayout(titleRow);

    m_limit = new QLabel(content);
    m_limit->setObjectName(QStringLiteral("titleLimit"));
    m_limit->setStyleSheet(QStringLiteral("color: red;"));
    m_limit->setFont(scaled(m_limit->font(), 0.85));
    m_limit->setContentsMargins(54, 0, 54, 4);
    column->addWidget(m_limit);
    column->addWidget(divider(content));

    // The rows.
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *rows = new QWidget(scroll);
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(16);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addRow = [&](const QString &title, const QString &icon, QWidget *field) {
        grid->addWidget(rowTitle(title, icon, rows), row, 0, Qt::AlignTop);
        grid->addWidget(field, row, 1);
        ++row;
    };

    auto *description = new QFrame(rows);
    description->setObjectName(QStringLiteral("descriptionBox"));
    description->setFixedHeight(96);
    description->setStyleSheet(
        QStringLiteral("QFrame#descriptionBox { border: 1px solid palette(mid); border-radius: 6px; }"));
    auto *descriptionLayout = new QVBoxLayout(description);
    descriptionLayout->setContentsMargins(1, 1, 1, 1);
    draft.description()->setParent(description);
    descriptionLayout->addWidget(draft.description());
    auto *placeholder = new QLabel(QStringLiteral("What is this task about?"), description);
    placeholder->setObjectName(QStringLiteral("descriptionPlaceholder"));
    placeholder->setForegroundRole(QPalette::PlaceholderText);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->move(30, 11);
    placeholder->adjustSize();
    m_placeholder = placeholder;
    addRow(QStringLiteral("Description"), QStringLiteral("format-justify-left"), description);

    QWidget *due = choiceRow(rows, {{QStringLiteral("Today"), QStringLiteral("dueToday")},
                                    {QStringLiteral("Tomorrow"), QStringLiteral("dueTomorrow")},
                                    {QStringLiteral("Custom\u2026"), QStringLiteral("dueCustom")},
                                    {QStringLiteral("Repeat\u2026"), QStringLiteral("dueRepeat")}},
                             QStringLiteral("dueChips"), &m_dueChips);
    const QList<QPushButton *> dueButtons = due->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    QPushButton *today = dueButtons[0];
    QPushButton *tomorrow = dueButtons[1];
    QPushButton *customDue = dueButtons[2];
    QPushButton *repeat = dueButtons[3];
    // Today and Tomorrow are days in the due's own zone, without a time.
    connect(today, &QPushButton::clicked, this, [this] {
        m_draft->setDue(DueZone::of(m_draft->due()).day(Instant::now(), 0));
    });
    connect(tomorrow, &QPushButton::clicked, this, [this] {
        m_draft->setDue(DueZone::of(m_draft->due()).day(Instant::now(), 1));
    });
    connect(customDue, &QPushButton::clicked, this, [this, customDue] {
        showPopup(new CustomDuePicker(*m_draft, DueZone::of(m_draft->due()).id, this), customDue);
    });
    connect(repeat, &QPushButton::clicked, this, [this, repeat] {
        showPopup(new RepeatPicker(*m_draft, DueZone::of(m_draft->due()).id, this), repeat);
    });
    addRow(QStringLiteral("Due date"), QStringLiteral("x-office-calendar"), due);

    QWidget *reminder = choiceRow(rows, {{QStringLiteral("In 1 hour"), QStringLiteral("remindHour")},
                                         {QStringLiteral("In 4 hours"), QStringLiteral("remindFourHours")},
                                         {QStringLiteral("Custom\u2026"), QStringLiteral("remindCustom")}},
                                  QStringLiteral("reminderChips"), &m_reminderChips);
    const QList<QPushButton *> reminderButtons =
        reminder->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    QPushButton *hour = reminderButtons[0];
    QPushButton *hours = reminderButtons[1];
    QPushButton *customReminder = reminderButtons[2];
    connect(hour, &QPushButton::clicked, this, [this] {
        m_draft->setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant::now().adding(3600)});
    });
    connect(hours, &QPushButton::clicked, this, [this] {
        m_draft->setPreset(TaskDraft::Preset{QStringLiteral("In 4 hours"), Instant::now().adding(14400)});
    });
    connect(customReminder, &QPushButton::clicked, this, [this, customReminder] {
        showPopup(new CustomReminderPicker(*m_draft, this), customReminder);
    });
    addRow(QStringLiteral("Reminder"), QStringLiteral("appointment-soon"), reminder);

    auto *assigned = new QWidget(rows);
    auto *assignedColumn = new QVBoxLayout(assigned);
    assignedColumn->setContentsMargins(0, 0, 0, 0);
    assignedColumn->setSpacing(4);
    m_assignee = new AssigneePicker(assigned);
    m_assignee->onChange = [this](const std::optional<QString> &value) { m_draft->setAssignee(value); };
    assignedColumn->addWidget(m_assignee);
    auto *shared = new QLabel(QStringLiteral("Assigning someone else needs shared notes, which aren't available yet."),
                              assigned);
    shared->setFont(scaled(shared->font(), 0.85));
    shared->setForegroundRole(QPalette::PlaceholderText);
    assignedColumn->addWidget(shared);
    addRow(QStringLiteral("Assigned to"), QStringLiteral("user-identity"), assigned);

    m_priority = new PriorityPicker(rows);
    m_priority->onChange = [this](const std::optional<TaskPriority> &value) { m_draft->setPriority(value); };
    addRow(QStringLiteral("Priority"), QStringLiteral("dialog-warning"), m_priority);

    m_flag = new QCheckBox(rows);
    m_flag->setObjectName(QStringLiteral("flagged"));
    m_flag->setAccessibleName(QStringLiteral("Flagged"));
    connect(m_flag, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_draft->setFlagged(on);
    });
    addRow(QStringLiteral("Flag"), QStringLiteral("emblem-important"), m_flag);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    column->addWidget(divider(content));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("errorLine"));
    m_error->setStyleSheet(QStringLiteral("color: red;"));
    m_error->setWordWrap(true);
    footer->addWidget(m_error, 1);
    m_hint = new QWidget(content);
    m_hint->setObjectName(QStringLiteral("titleHint"));
    auto *hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    auto *info = new QLabel(QStringLiteral("\u24D8"), m_hint);
    info->setForegroundRole(QPalette::PlaceholderText);
    hintRow->addWidget(info);
    auto *hintText = new QLabel(QStringLiteral("Enter a title to create the task."), m_hint);
    hintText->setForegroundRole(QPalette::PlaceholderText);
    hintRow->addWidget(hintText);
    m_offer = new QPushButton(m_hint);
    m_offer->setObjectName(QStringLiteral("titleOffer"));
    m_offer->setFlat(true);
    m_offer->setAutoDefault(false);
    m_offer->setCursor(Qt::PointingHandCursor);
    m_offer->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(m_offer, &QPushButton::clicked, this, [this] {
        m_draft->useDescriptionFirstLineAsTitle();
        m_titleField->setFocus();
    });
    hintRow->addWidget(m_offer);
    footer->addWidget(m_hint, 1);
    footer->addStretch();
    m_cancel = bordered(QStringLiteral("Cancel"), QStringLiteral("cancel"), content);
    connect(m_cancel, &QPushButton::clicked, this, &TaskDialog::reject);
    footer->addWidget(m_cancel);
    m_default = bordered(edit ? QStringLiteral("Save Changes") : QStringLiteral("Create Task"),
                         QStringLiteral("commit"), content);
    m_default->setToolTip(QStringLiteral("Ctrl+Return"));
    m_default->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                                            "padding: 4px 12px; } QPushButton:disabled { background: palette(mid); }")
                                 .arg(purple.name()));
    connect(m_default, &QPushButton::clicked, this, &TaskDialog::commit);
    footer->addWidget(m_default);
    column->addLayout(footer);

    m_pages->addWidget(content);
    m_outside += connect(&draft, &TaskDraft::changed, this, &TaskDialog::refresh);
    refresh();
}

QString TaskDialog::titleOfferText(const QString &line)
{
    // Characters as the user sees them: a cut never splits one.
    QString shown = line;
    if (TaskDraft::visibleLength(line) > 32) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype end = 0;
        for (int i = 0; i < 31; ++i)
            end = finder.toNextBoundary();
        shown = line.left(end) + QStringLiteral("\u2026");
    }
    return QStringLiteral("Use \u201C") + shown + QStringLiteral("\u201D as the Title");
}

void TaskDialog::refresh()
{
    if (!m_draft || !m_default)
        return;
    TaskDraft &draft = *m_draft;
    m_refreshing = true;
    m_noteButton->setText(draft.noteTitle() + QStringLiteral("  \u25BE"));
    m_noteButton->setAccessibleName(QStringLiteral("Note: ") + draft.noteTitle());
    m_completion->setText(draft.completed() ? QStringLiteral("\u2714") : QStringLiteral("\u25CB"));
    m_completion->setStyleSheet(draft.completed() ? QStringLiteral("color: %1;").arg(purple.name()) : QString());
    m_completion->setAccessibleName(draft.completed() ? QStringLiteral("Completed") : QStringLiteral("Open"));
    if (m_titleField->text() != draft.title()) {
        m_titleField->show(draft.title());
        QTextCursor end = m_titleField->textCursor();
        end.movePosition(QTextCursor::End);
        m_titleField->setTextCursor(end);
    }
    const std::optional<QString> problem = draft.titleProblem();
    const QString normalized = TaskRecord::normalizeTitle(draft.title());
    const bool tooLong = problem && TaskDraft::visibleLength(normalized) > TaskDraft::titleLimit;
    m_limit->setVisible(tooLong);
    m_limit->setText(tooLong ? *problem : QString());
    m_limit->setAccessibleName(m_limit->text());
    m_placeholder->setVisible(draft.descriptionEmpty());
    m_assignee->setValue(draft.assignee());
    m_priority->setValue(draft.priority());
    m_flag->setChecked(draft.flagged());
    refreshChips();

    const bool failed = draft.error().has_value();
    m_error->setVisible(failed);
    m_error->setText(failed ? QStringLiteral("\u26A0 ") + *draft.error() : QString());
    m_error->setAccessibleName(draft.error().value_or(QString()));
    const bool hinting = !failed && normalized.isEmpty() && draft.hasChanges();
    m_hint->setVisible(hinting);
    const std::optional<QString> line = hinting ? draft.descriptionFirstLine() : std::nullopt;
    m_offer->setVisible(line.has_value());
    if (line)
        m_offer->setText(titleOfferText(*line));
    m_default->setEnabled(!problem && !draft.committing());
    m_refreshing = false;
}

QWidget *TaskDialog::chip(const QString &symbol, const QString &text, std::function<void()> remove)
{
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("QFrame#chip { background: rgba(142, 68, 173, 26); border-radius: 11px; }"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto *icon = new QLabel(symbol, chip);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(purple.name()));
    row->addWidget(icon);
    auto *label = new QLabel(text, chip);
    label->setObjectName(QStringLiteral("chipText"));
    row->addWidget(label);
    auto *close = new QToolButton(chip);
    close->setObjectName(QStringLiteral("removeChip"));
    close->setAutoRaise(true);
    close->setText(QStringLiteral("\u2715"));
    close->setAccessibleName(QStringLiteral("Remove ") + text);
    connect(close, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
    row->addWidget(close);
    return chip;
}

QString TaskDialog::describe(const Reminder &reminder, const TaskDraft &draft)
{
    if (reminder.kind.type == Reminder::Kind::Type::absolute)
        return reminder.label(nullptr);
    if (!draft.editing())
        return QStringLiteral("Reminder");
    QString text = reminder.label(&*draft.editing());
    if (!draft.due())
        text += QStringLiteral(" (needs a due date)");
    return text;
}

void TaskDialog::refreshChips()
{
    TaskDraft &draft = *m_draft;
    // Chips are made again only when what they show changed.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(draft.due() ? TaskDateText::fullText(*draft.due(), QLocale()) : QString())
                            .arg(draft.rule() ? draft.rule()->summary() : QString())
                            .arg(draft.preset() ? draft.preset()->label + QString::number(draft.preset()->at.millis())
                                                : QString())
                            .arg([&] {
                                QStringList ids;
                                for (const Reminder &reminder : draft.reminders())
                                    ids.append(reminder.id);
                                return ids.join(QLatin1Char(','));
                            }());
    if (property("chipKey").toString() == key && property("chipKeySet").toBool())
        return;
    setProperty("chipKey", key);
    setProperty("chipKeySet", true);
    for (QWidget *holder : {m_dueChips, m_reminderChips})
        for (QWidget *old : holder->findChildren<QWidget *>(QStringLiteral("chip"), Qt::FindDirectChildrenOnly)) {
            // Out of the row at once; deleted once the click that removed it is over.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    auto add = [](QWidget *holder, QWidget *made) {
        made->setParent(holder);
        holder->layout()->addWidget(made);
        holder->layout()->setAlignment(made, Qt::AlignLeft);
    };
    QPointer<TaskDraft> weak = m_draft.get();
    if (draft.due())
        add(m_dueChips, chip(QStringLiteral("\u25A6"), TaskDateText::fullText(*draft.due(), QLocale()), [weak] {
                if (weak) {
                    weak->setDue(std::nullopt);
                    weak->setRule(std::nullopt);
                }
            }));
    if (draft.rule())
        add(m_dueChips, chip(QStringLiteral("\u27F3"), draft.rule()->summary(), [weak] {
                if (weak)
                    weak->setRule(std::nullopt);
            }));
    if (draft.preset()) {
        Reminder at;
        at.kind = Reminder::Kind::absolute(draft.preset()->at);
        add(m_reminderChips, chip(QStringLiteral("\u25D4"), draft.preset()->label + QStringLiteral(" \u00B7 ") + at.label(nullptr),
                                  [weak] {
                                      if (weak)
                                          weak->setPreset(std::nullopt);
                                  }));
    }
    for (const Reminder &reminder : draft.reminders()) {
        const QString id = reminder.id;
        add(m_reminderChips, chip(QStringLiteral("\u25D4"), describe(reminder, draft), [weak, id] {
                if (!weak)
                    return;
                std::vector<Reminder> kept = weak->reminders();
                std::erase_if(kept, [&](const Reminder &r) { return r.id == id; });
                weak->setReminders(kept);
            }));
    }
}

void TaskDialog::showPopup(QFrame *popup, QWidget *anchor)
{
    if (m_popup)
        m_popup->close();
    m_popup = popup;
    popUp(popup, anchor);
}

void TaskDialog::showNotePicker()
{
    auto *frame = new QFrame(this, Qt::Popup);
    frame->setObjectName(QStringLiteral("notePickerPopup"));
    Popover::install(frame, QStringLiteral("Note"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QFrame> weak = frame;
    layout->addWidget(new NotePickerView(m_tasks.repository().store().noteStore(), m_organization, std::nullopt,
                                         QStringLiteral("Find a note\u2026"),
                                         [this, weak](const QString &noteID) {
                                             if (weak)
                                                 weak->close();
                                             chooseNote(noteID);
                                         },
                                         frame));
    showPopup(frame, m_noteButton);
}

void TaskDialog::chooseNote(const QString &noteID)
{
    if (!m_draft)
        return;
    m_draft->setNoteID(noteID);
    readNoteTitle(noteID);
}

void TaskDialog::readNoteTitle(const QString &noteID)
{
    QPointer<TaskDraft> weak = m_draft.get();
    whenFinished(this, m_tasks.repository().store().noteStore().notes().summary(noteID),
                 [this, weak, noteID](QFuture<NoteSummary> read) {
                     if (weak)
                         weak->setNoteTitle(noteTitle(noteID, read));
                 });
}

void TaskDialog::commit()
{
    if (!m_draft)
        return;
    QPointer<TaskDialog> self(this);
    whenFinished(this, m_tasks.commit(*m_draft, m_undo), [self](QFuture<bool> done) {
        if (self && done.resultCount() > 0 && resultOf(done))
            self->accept();
    });
    refresh();
}

void TaskDialog::reject()
{
    if (!m_draft || !m_draft->hasChanges()) {
        QDialog::reject();
        return;
    }
    if (m_confirm)
        return;
    const bool edit = m_request.isEdit();
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Discard this task?"),
                                QStringLiteral("Discard this task?"), QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("discardConfirmation"));
    m_confirm->setInformativeText(edit ? QStringLiteral("Your changes won't be saved.")
                                       : QStringLiteral("Nothing will be saved."));
    QPushButton *discard = m_confirm->addButton(QStringLiteral("Discard Draft"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardDraft"));
    QPushButton *keep = m_confirm->addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEditing"));
    m_confirm->setDefaultButton(keep);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setWindowModality(Qt::WindowModal);
    connect(discard, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    m_confirm->open();
}

} // namespace tovra
