#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Common/AlertText.h"
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Views/CalendarViews/NotePickers.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraNotes/Views/Sealed/SealedSendViews.h"
#include "TovraNotes/Library/SealedSending.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/Common/PassingNotice.h"
#include "TovraNotes/Views/Common/UnaskedDialogs.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/NotePane/VersionHistoryView.h"
#include "TovraEditor/TaskProvider.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TaskInspector/NotePickerView.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"
#include "TovraNotes/Views/WindowUndo.h"
#include "TovraNotes/Library/Export.h"
#include "TovraNotes/Library/PDFExport.h"
#include "TovraNotes/Library/PaperExportCommands.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraPlatform/SignalHub.h"

#include <QtGui/QAction>
#include <QtGui/QHideEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtCore/QFileInfo>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Painted from the palette each time, so it follows a change of appearance.
class MaintenanceVeil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor tint = palette().color(QPalette::Window);
        tint.setAlpha(220);
        QPainter(this).fillRect(rect(), tint);
    }
};

QString pausedText() { return QStringLiteral("Editing is paused until it's done."); }

} // namespace

QString rawValue(PanelLayout layout)
{
    switch (layout) {
    case PanelLayout::noSidebar: return QStringLiteral("noSidebar");
    case PanelLayout::noteOnly: return QStringLiteral("noteOnly");
    default: return QStringLiteral("all");
    }
}

PanelLayout panelLayoutFromRaw(const QString &raw)
{
    if (raw == u"noSidebar")
        return PanelLayout::noSidebar;
    if (raw == u"noteOnly")
        return PanelLayout::noteOnly;
    return PanelLayout::all;
}

namespace {

QWidget *column(const QString &name, int minimum, int ideal, int maximum, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setMinimumWidth(minimum);
    widget->setMaximumWidth(maximum);
    widget->resize(ideal, widget->height());
    widget->setProperty("idealWidth", ideal);
    return widget;
}

} // namespace

NotePaneParts notePaneParts(AppModel &model)
{
    NotePaneParts parts{model.editorHost(), model.store(),   model.notes(),        model.organization(),
                        model.noteList(),   model.search(),  model.presentation(), model.saving(),
                        model.location(),   model.storage(), model.ai(),           model.activeEditor(),
                        model.tasks()};
    auto settings = std::make_shared<Settings>();
    parts.paperExport = [weak = QPointer<AppModel>(&model), settings](const QString &item) {
        if (!weak)
            return;
        QFuture<void> work;
        if (item == QLatin1String("print"))
            work = PDFExport(*weak).printSelectedNote();
        else if (item == QLatin1String("exportPDF"))
            work = PDFExport(*weak).exportSelectedNoteAsPDF();
        else if (item == QLatin1String("exportPNG"))
            work = PaperExports(*weak, *settings).exportSelectedPaperNoteAsPNG();
        else if (item == QLatin1String("exportHTML"))
            work = NoteExportCommands(*weak, *settings).exportSelectedNoteAsHTML();
        else if (item == QLatin1String("exportMarkdown"))
            work = NoteExportCommands(*weak, *settings).exportSelectedNoteAsMarkdown();
        else if (item == QLatin1String("exportNotability"))
            work = PaperExports(*weak, *settings).exportSelectedPaperNoteAsNotability();
        QuitWork::hold(QStringLiteral("an export"), work);
    };
    return parts;
}

NoteListParts noteListParts(AppModel &model)
{
    return {model.noteList(), model.search(), model.organization(), model.presentation(), model.notes(),
            [&model](const std::vector<QUrl> &files) {
                QFuture<void> attaching = model.attachDroppedFiles(files);
                QuitWork::hold(QStringLiteral("an import"), attaching);
                return attaching;
            },
            [&model](const QString &noteID) { return SealedNotes(model).sendEncrypted(noteID); },
            [&model](const QString &noteID) {
                // Duplicating reads no export preference.
                Settings unused;
                PaperExports(model, unused).duplicatePaperNote(noteID);
            },
            [&model](const QString &resourceID) { return model.resources().preview(resourceID, 192); }};
}

RootView::RootView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(&model), m_sealedNotes(std::make_unique<SealedNotes>(model))
{
    setObjectName(QStringLiteral("root"));
    setMinimumSize(820, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setObjectName(QStringLiteral("columns"));
    m_columns->setChildrenCollapsible(true);
    m_sidebar = column(QStringLiteral("sidebar"), 180, 220, 320, m_columns);
    m_list = column(QStringLiteral("noteList"), 240, 300, 460, m_columns);
    m_detail = new DetailView(
        notePaneParts(model), model,
        [] {
            const Settings settings;
            return std::pair<double, bool>(settings.editorTextSize(), settings.highContrastColors());
        },
        m_columns);
    m_agenda = column(QStringLiteral("agenda"), 260, 300, 420, m_columns);
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(new NoteListView(noteListParts(model), m_list));
    auto *agendaLayout = new QVBoxLayout(m_agenda);
    agendaLayout->setContentsMargins(0, 0, 0, 0);
    auto *agenda = new AgendaView({model.calendar(), model.notes(), model.noteList()}, m_agenda);
    QPointer<OrganizationController> organization(&model.organization());
    agenda->notebookName = [organization](const QString &id) {
        return organization ? organization->notebookName(id) : QString();
    };
    connect(agenda, &AgendaView::settingsRequested, this, [this] { openCalendarSettings(this); });
    agendaLayout->addWidget(agenda);
    installCalendarPopovers(model.calendar());
    auto *sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    const SidebarView::Parts sidebarParts{model.organization(), model.noteList(), model.notes(), model.presentation(),
                                          model.tasks(),        model.ai(),       model.storage()};
    sidebarLayout->addWidget(new SidebarView(sidebarParts, m_sidebar));
    m_columns->addWidget(m_sidebar);
    m_columns->addWidget(m_list);
    m_columns->addWidget(m_detail);
    m_columns->addWidget(m_agenda);
    m_columns->setStretchFactor(2, 1);
    m_columns->setCollapsible(2, false);
    layout->addWidget(m_columns);

    m_overlay = new MaintenanceVeil(this);
    m_overlay->setObjectName(QStringLiteral("maintenance"));
    auto *stack = new QVBoxLayout(m_overlay);
    stack->setSpacing(12);
    stack->addStretch();
    auto *progress = new QProgressBar(m_overlay);
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    stack->addWidget(progress, 0, Qt::AlignHCenter);
    m_maintenanceText = new QLabel(m_overlay);
    m_maintenanceText->setObjectName(QStringLiteral("title"));
    QFont bold = m_maintenanceText->font();
    bold.setBold(true);
    m_maintenanceText->setFont(bold);
    stack->addWidget(m_maintenanceText, 0, Qt::AlignHCenter);
    auto *paused = new QLabel(pausedText(), m_overlay);
    paused->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(paused, 0, Qt::AlignHCenter);
    stack->addStretch();
    m_overlay->hide();
    m_detail->installEventFilter(this);
    m_notice = new PassingNotice(this);
    connect(m_notice, &PassingNotice::dismissed, this, [this] {
        if (m_model)
            m_model->presentation().setNotice(std::nullopt);
    });

    m_agendaAction = new QAction(QStringLiteral("Agenda"), this);
    m_agendaAction->setObjectName(QStringLiteral("agenda"));
    m_agendaAction->setCheckable(true);
    m_agendaAction->setIcon(paneSymbol(QStringLiteral("calendar"), this));
    connect(m_agendaAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->presentation().setShowingAgenda(!m_model->presentation().showingAgenda());
    });

    PresentationController &presentation = model.presentation();
    m_outside += connect(&presentation, &PresentationController::maintenanceChanged, this, &RootView::showMaintenance);
    m_outside += connect(&presentation, &PresentationController::showingAgendaChanged, this, &RootView::showAgenda);
    m_outside += connect(&presentation, &PresentationController::noticeChanged, this, &RootView::showNotice);
    m_outside += connect(&presentation, &PresentationController::errorMessageChanged, this, &RootView::showError);
    m_outside += connect(&presentation, &PresentationController::isCreatingNotebookChanged, this, &RootView::showNotebookSheet);
    m_outside += connect(&presentation, &PresentationController::showingHistoryChanged, this, &RootView::showHistory);
    m_outside += connect(&presentation, &PresentationController::taskDialogChanged, this, &RootView::showTaskSheet);
    // Task rows move to another note through the note picker.
    model.taskPopovers().notePickerContent = [store = &model.store(), organization = &model.organization()](
                                                 const std::optional<QString> &excluded, const QString &prompt,
                                                 std::function<void(const QString &)> pick) -> QWidget * {
        return new NotePickerView(*store, *organization, excluded, prompt, std::move(pick));
    };
    // A task row's details and its follow-up open the inspector and the follow-up form.
    const TaskInspectorParts parts = taskParts(model);
    m_taskParts = parts;
    model.taskPopovers().detailsContent = [parts](const QString &taskID, QUndoStack *undo, bool showsNote) -> QWidget * {
        return new TaskInspectorView(parts, taskID, undo, showsNote, TaskDialogRequest::Origin::main);
    };
    model.taskPopovers().followUpContent = [parts](const TaskRecord &original, QUndoStack *undo,
                                                   std::function<void()> done) -> QWidget * {
        return new FollowUpSheet(parts, original, undo, std::move(done));
    };
    m_outside += connect(&presentation, &PresentationController::sealedSendingChanged, this, [this] {
        showSealedSending();
        takeSealedFile();
    });
    m_outside += connect(&presentation, &PresentationController::sealedReceiptChanged, this, [this] {
        showSealedReceipt();
        takeSealedFile();
    });
    m_outside += connect(&SealedInbox::shared(), &SealedInbox::pendingChanged, this, &RootView::takeSealedFile);
    m_outside += connect(&SignalHub::shared(), &SignalHub::showTasks, this, [this] { emit windowRequested(QStringLiteral("tasks")); });
    m_outside += connect(&SignalHub::shared(), &SignalHub::showCalendar, this,
            [this] { emit windowRequested(QStringLiteral("calendar")); });
    m_outside += connect(&model.reminders(), &ReminderScheduler::missedChanged, this, &RootView::showMissed);
    m_outside += connect(&model.reminders(), &ReminderScheduler::inAppAlertsChanged, this, &RootView::showMissed);
    connect(m_columns, &QSplitter::splitterMoved, this, &RootView::storeLayout);
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &RootView::applyLayout);
    applyLayout();
    showMaintenance();
    showAgenda();
    showMissed();
    showTaskSheet();
    showSealedSending();
    showSealedReceipt();
    // A notice the launch left (encryption turned off, an interrupted change) shows at once.
    showNotice();
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showMissed();
    if (m_shown)
        return;
    m_shown = true;
    takeSealedFile();
}

void RootView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The agenda button's symbol is drawn in the text colour of the scheme shown.
    if (event->type() == QEvent::PaletteChange && m_agendaAction)
        m_agendaAction->setIcon(paneSymbol(QStringLiteral("calendar"), this));
}

void RootView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed while another window stays, the window takes its missed reminders' sheet with it (the
    // Tasks window shows them meanwhile); a minimised one keeps it.
    if (!event->spontaneous() && m_missed)
        m_missed->hide();
}

void RootView::applyLayout()
{
    const PanelLayout layout = panelLayoutFromRaw(Settings().panelLayout());
    m_applying = true;
    m_sidebar->setVisible(layout == PanelLayout::all);
    m_list->setVisible(layout != PanelLayout::noteOnly);
    QList<int> sizes = m_columns->sizes();
    sizes[0] = m_sidebar->isVisibleTo(this) ? m_sidebar->property("idealWidth").toInt() : 0;
    sizes[1] = m_list->isVisibleTo(this) ? m_list->property("idealWidth").toInt() : 0;
    m_columns->setSizes(sizes);
    m_applying = false;
}

void RootView::storeLayout()
{
    if (m_applying)
        return;
    const QList<int> sizes = m_columns->sizes();
    // Dragging the agenda shut is closing it.
    if (m_model && m_agenda->isVisibleTo(this) && sizes[3] == 0)
        m_model->presentation().setShowingAgenda(false);
    const bool sidebar = m_sidebar->isVisibleTo(this) && sizes[0] > 0;
    const bool list = m_list->isVisibleTo(this) && sizes[1] > 0;
    // Only the two shapes the layout knows; any other reads as all.
    const PanelLayout layout = !sidebar && list ? PanelLayout::noSidebar
                             : !sidebar && !list ? PanelLayout::noteOnly
                                                 : PanelLayout::all;
    Settings settings;
    if (settings.panelLayout() != rawValue(layout))
        settings.setPanelLayout(rawValue(layout));
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeVeil();
    m_notice->place();
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_detail && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeVeil();
    return QWidget::eventFilter(watched, event);
}

void RootView::placeVeil()
{
    QRect area = m_columns->geometry();
    if (m_agenda->isVisible() && m_agenda->width() > 0)
        area.setRight(m_columns->x() + m_detail->geometry().right());
    m_overlay->setGeometry(area);
}

void RootView::showMaintenance()
{
    const std::optional<QString> &text = m_model ? m_model->presentation().maintenance() : std::nullopt;
    // The agenda stays usable during maintenance.
    m_sidebar->setEnabled(!text);
    m_list->setEnabled(!text);
    m_detail->setEnabled(!text);
    m_maintenanceText->setText(text.value_or(QString()));
    // Read out as one element.
    m_overlay->setAccessibleName(text ? *text + QLatin1Char('\n') + pausedText() : QString());
    placeVeil();
    m_overlay->setVisible(text.has_value());
    m_overlay->raise();
    // A notice shows over the veil too.
    m_notice->raise();
}

void RootView::showAgenda()
{
    const bool showing = m_model && m_model->presentation().showingAgenda();
    m_agenda->setVisible(showing);
    QList<int> sizes = m_columns->sizes();
    if (showing && sizes[3] == 0) {
        const int ideal = m_agenda->property("idealWidth").toInt();
        sizes[2] = std::max(0, sizes[2] - ideal);
        sizes[3] = ideal;
        m_applying = true;
        m_columns->setSizes(sizes);
        m_applying = false;
    }
    m_agendaAction->setChecked(showing);
    m_agendaAction->setToolTip(showing ? QStringLiteral("Hide Agenda") : QStringLiteral("Show Agenda"));
}

QMessageBox *RootView::alert(const QString &name, QMessageBox::Icon icon, std::function<void()> closed)
{
    auto *box = new QMessageBox(icon, QStringLiteral("TovraNotes"), QString(), QMessageBox::Ok, window());
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, std::move(closed));
    // Failures met in the background (a sync) come while a note may be typed in.
    openWithoutTakingTheKeys(box);
    return box;
}

void RootView::showNotice()
{
    // In the window, never the keyboard's: a notice arriving while a note is typed in leaves the
    // keys there.
    const std::optional<QString> notice = m_model ? m_model->presentation().notice() : std::nullopt;
    if (notice)
        m_notice->present(*notice);
    else
        m_notice->withdraw();
}

void RootView::showError()
{
    const std::optional<QString> message = m_model ? m_model->presentation().errorMessage() : std::nullopt;
    if (!message) {
        if (m_error)
            m_error->done(QMessageBox::Ok);
        return;
    }
    if (!m_error) {
        m_error = alert(QStringLiteral("errorAlert"), QMessageBox::Warning, [this] {
            m_error.clear();
            if (m_model)
                m_model->presentation().setErrorMessage(std::nullopt);
        });
        m_error->setText(QStringLiteral("Something went wrong"));
    }
    m_error->setInformativeText(*message);
    // A message can name files from elsewhere.
    showTextsAsTyped(m_error);
}

void RootView::showNotebookSheet()
{
    const bool creating = m_model && m_model->presentation().isCreatingNotebook();
    if (!creating) {
        if (m_notebookSheet)
            m_notebookSheet->reject();
        return;
    }
    if (m_notebookSheet)
        return;
    QPointer<AppModel> model = m_model;
    m_notebookSheet = new NameSheet(QStringLiteral("New Notebook"), QStringLiteral("Create"), QString(),
                                    [model](const QString &name) {
                                        if (model)
                                            model->organization().createNotebook(name, std::nullopt);
                                    },
                                    window());
    m_notebookSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_notebookSheet, &QDialog::finished, this, [this] {
        m_notebookSheet.clear();
        if (m_model)
            m_model->presentation().setCreatingNotebook(false);
    });
    m_notebookSheet->open();
}

QDialog *RootView::sheet(const QString &name, const QString &title, std::function<void()> closed)
{
    auto *dialog = new QDialog(window());
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(560, 420);
    connect(dialog, &QDialog::finished, this, std::move(closed));
    dialog->open();
    return dialog;
}

void RootView::showHistory()
{
    const bool showing = m_model && m_model->presentation().showingHistory();
    if (!showing) {
        if (m_history)
            m_history->reject();
        return;
    }
    const QString noteID = *m_model->presentation().showingHistory();
    if (!m_history) {
        m_history = sheet(QStringLiteral("versionHistory"), QStringLiteral("Version History"), [this] {
            m_history.clear();
            if (m_model)
                m_model->presentation().setShowingHistory(std::nullopt);
        });
        auto *layout = new QVBoxLayout(m_history);
        layout->setContentsMargins(0, 0, 0, 0);
        m_history->resize(QSize(900, 560));
    }
    // Another note's history starts afresh in the same sheet.
    auto *shown = m_history->findChild<VersionHistoryView *>();
    if (shown && shown->noteID() == noteID)
        return;
    delete shown;
    QPointer<QDialog> dialog = m_history;
    const auto dismiss = [dialog] {
        if (dialog)
            dialog->accept();
    };
    m_history->layout()->addWidget(new VersionHistoryView(m_model.data(), m_model->resources(), m_model->tasks(),
                                                          &m_model->calendar(), noteID, dismiss,
                                                          VersionHistoryView::Calendar(), m_history));
}

void RootView::showMissed()
{
    // Up while reminders are missed or waiting as in-app alerts and the window shows; the sheet
    // closes itself once both are empty.
    if (!m_model || (m_model->reminders().missed().empty() && m_model->reminders().inAppAlerts().empty()))
        return;
    if (!isVisible())
        return;
    if (!m_missed) {
        auto *sheet = new MissedRemindersSheet(m_taskParts, windowUndoStack(this), window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_missed = sheet;
    }
    if (!m_missed->isVisible())
        openWithoutTakingTheKeys(m_missed);
}

TaskInspectorParts RootView::taskParts(AppModel &model)
{
    return {&model.taskController(), &model.reminders(),
            [organization = &model.organization(), list = &model.noteList()](const QString &noteID) -> std::optional<QString> {
                if (auto found = organization->noteTitles().find(noteID); found != organization->noteTitles().end())
                    return found->second;
                if (const NoteItemPtr row = list->item(noteID))
                    return row->displayTitle();
                return std::nullopt;
            }};
}

void RootView::showTaskSheet()
{
    using Origin = TaskDialogRequest::Origin;
    const auto &request = m_model ? m_model->presentation().taskDialog() : std::nullopt;
    // The Tasks and Calendar windows show their own requests.
    if (!request || request->origin != Origin::main) {
        if (m_task)
            m_task->done(QDialog::Rejected);
        return;
    }
    // A new request brings a new sheet and a new draft.
    if (m_task && static_cast<TaskDialog *>(m_task.data())->request().id == request->id)
        return;
    if (m_task)
        m_task->done(QDialog::Rejected);
    // A task whose row goes into the note open in an editor is undone there, with its row,
    // behind the typing before it.
    QUndoStack *undo = windowUndoStack(this);
    if (request->context.kind == TaskDialogRequest::Context::Kind::note)
        if (TaskTextView *editor = m_model->tasks().editor(request->context.id))
            if (QUndoStack *own = editor->taskUndoStack())
                undo = own;
    auto *dialog = new TaskDialog(*request, m_model->taskController(), m_model->organization(), undo, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = request->id;
    connect(dialog, &QDialog::finished, this, [this, id] {
        if (m_model && m_model->presentation().taskDialog() && m_model->presentation().taskDialog()->id == id)
            m_model->presentation().setTaskDialog(std::nullopt);
    });
    m_task = dialog;
    dialog->open();
}

void RootView::showSealedSending()
{
    const std::shared_ptr<SealedSending> sending = m_model ? m_model->presentation().sealedSending() : nullptr;
    if (m_send && (!sending || static_cast<SendSealedNoteSheet *>(m_send.data())->sending() != sending)) {
        QPointer<QDialog> old = m_send;
        m_send.clear();
        old->done(QDialog::Rejected);
    }
    if (!sending || m_send)
        return;
    auto *sheet = new SendSealedNoteSheet(sending, *m_model, m_account, m_deliveryServices, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_send = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_send == sheet)
            m_send.clear();
        // The flow still open is stopped before it is let go.
        sheet->sending()->discard();
        if (m_model && m_model->presentation().sealedSending() == sheet->sending())
            m_model->presentation().setSealedSending(nullptr);
    });
    sheet->open();
}

void RootView::setAccount(AccountService *account)
{
    m_account = account;
}

void RootView::showSealedReceipt()
{
    const std::shared_ptr<SealedReceipt> receipt = m_model ? m_model->presentation().sealedReceipt() : nullptr;
    if (m_receive && (!receipt || static_cast<ReceiveSealedNoteSheet *>(m_receive.data())->receipt() != receipt)) {
        // Busy sheets keep going; only an idle one closes with its flow.
        QPointer<QDialog> old = m_receive;
        m_receive.clear();
        old->done(QDialog::Rejected);
    }
    if (!receipt || m_receive)
        return;
    // The high-risk mode's other library has no sealing key to offer.
    const bool decoy = m_model->presentation().readableCopies().highRisk()
                       == ReadableCopyPolicy::HighRiskRole::decoyVault;
    std::shared_ptr<const SealingDevice> device = decoy || !m_account ? nullptr : m_account->sealing();
    auto *sheet = new ReceiveSealedNoteSheet(receipt, std::move(device), m_account, *m_sealedNotes, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_receive = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_receive == sheet)
            m_receive.clear();
        if (m_model && m_model->presentation().sealedReceipt() == sheet->receipt())
            m_model->presentation().setSealedReceipt(nullptr);
    });
    sheet->open();
}

void RootView::takeSealedFile()
{
    if (!m_shown || m_taking || !m_model)
        return;
    PresentationController &presentation = m_model->presentation();
    if (presentation.sealedReceipt() || presentation.sealedSending())
        return;
    // Taking changes the inbox, which calls here again.
    m_taking = true;
    const QString file = SealedInbox::shared().take();
    m_taking = false;
    if (!file.isEmpty())
        presentation.receiveSealedFile(file);
}

RootView::~RootView() { m_outside.cut(); }

} // namespace tovra
