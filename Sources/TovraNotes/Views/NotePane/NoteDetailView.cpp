/*
 * Shows one note as a stack of pages and keeps its editor session in step with the library. The
 * loading and failure pages exist from the start; the text or paper page is built when the session
 * is ready, and showSession picks the page from the session's phase. Signals from the library, AI,
 * search and settings become calls on the session while the pane's parts are still there. Focus
 * requests wait in the presentation controller until the note is ready. Teardown has a fixed
 * order: cut the connections, drop the assistant sheet, commit typing, take the editor out, close
 * the session.
 */
#include "TovraNotes/Views/NotePane/NoteDetailView.h"

#include "TovraNotes/Library/SealedNotes.h"

#include "TovraPlatform/Continuation.h"

#include "TovraEditor/FormattingBar.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TextViewDelegate.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Views/Assistant/AssistantSheet.h"
#include "TovraAI/NoteAssistant.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Session/ActiveEditor.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteBanners.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/NotePane/PaperPane.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/NotePane/VimCommandLineBar.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Hidden explicitly, so showing the parent does not show it: the slot stays out of sight until its
// owner calls setVisible, as followTrash does in buildTextPane.
QWidget *slot(const QString &name, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->hide();
    return widget;
}

} // namespace

// Members are initialised in the order the class declares them, so m_noteID already holds the text
// when the session is made from it. The parameter has been moved from by then and must not be used
// in its place.
NoteDetailView::NoteDetailView(QString noteID, const NotePaneParts &parts, Preferences preferences,
                               QWidget *parent)
    : QWidget(parent), m_noteID(std::move(noteID)), m_parts(parts), m_preferences(std::move(preferences)),
      m_session(new EditorSession(m_noteID, this))
{
    setObjectName(QStringLiteral("notePane"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_stack = new QStackedLayout(this);
    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("noteLoading"));
    m_failed = new QWidget(this);
    m_failed->setObjectName(QStringLiteral("noteFailed"));
    paneProblem(QStringLiteral("Can't Open Note"), m_failed);
    // Found by object name, so that name has to stay the same in paneProblem. showSession writes
    // the failure reason through this pointer.
    m_failure = m_failed->findChild<QLabel *>(QStringLiteral("message"));
    // The first page added to a QStackedLayout becomes the current one, so the pane starts on the
    // loading page without a call to setCurrentWidget.
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_failed);

    // Connections that the destructor must end early are collected in m_outside. What the session
    // signals while it commits and closes then no longer reaches a pane that is being destroyed.
    m_outside += connect(m_session, &EditorSession::phaseChanged, this, &NoteDetailView::showSession);
    m_outside += connect(m_session, &EditorSession::paperChanged, this, &NoteDetailView::showSession);
    m_outside += connect(m_session, &EditorSession::assistantRequestChanged, this, &NoteDetailView::showAssistantSheet);
    m_outside += connect(m_session, &EditorSession::vimStatusChanged, this, &NoteDetailView::showVimStatus);
    // The session is the context object, so the connection also ends with the session. The parts
    // are held weakly and are tested each time the signal arrives.
    m_outside += connect(&parts.presentation, &PresentationController::linkRevisionChanged, m_session, [this] {
        if (m_parts)
            m_session->refreshBacklinks(m_parts->editor);
    });
    m_outside += connect(&parts.ai, &AIService::statusChanged, m_session, [this] {
        if (m_parts)
            m_session->refreshRelated(m_parts->editor);
    });
    m_outside += connect(&parts.ai, &AIService::keptOutChanged, m_session, [this] {
        if (m_parts)
            m_session->applyAIPolicy(m_parts->ai.keptOut());
    });
    m_outside += connect(&parts.search, &SearchController::searchTextChanged, m_session, [this] {
        if (m_parts)
            m_session->showSearchMatches(m_parts->editor, false);
    });
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &NoteDetailView::applyPreferences);
    // A request made after the note has loaded is served at once.
    m_outside += connect(&parts.presentation, &PresentationController::focusTitleRequestChanged, this, [this] {
        if (m_session->phase() == EditorSession::Phase::ready)
            serveTitleFocus();
    });
    m_outside += connect(&parts.presentation, &PresentationController::focusTextRequestChanged, this, [this] {
        if (m_session->phase() == EditorSession::Phase::ready)
            serveTextFocus();
    });

    // Remembers the size and contrast handed to load, so that applyPreferences can tell a real
    // change from an unrelated one. Without a callback the pair is 15 and false.
    m_applied = m_preferences ? m_preferences() : std::pair<double, bool>(15, false);
    QPointer<NoteDetailView> self(this);
    // The load can outlast the pane, so the continuation goes through a guarded pointer and does
    // nothing once the pane is gone.
    whenFinished(this, m_session->load(parts.editor, m_applied.first, m_applied.second), [self] {
        if (self)
            self->loaded();
    });
    // Both are asked for without waiting for the load's continuation. Later changes come in
    // through linkRevisionChanged and statusChanged above.
    m_session->refreshBacklinks(parts.editor);
    m_session->refreshRelated(parts.editor);
}

NoteDetailView::~NoteDetailView()
{
    // Has to come first: commitTyping and close can make the session signal, and showSession would
    // then build or switch pages in the middle of the teardown.
    m_outside.cut();
    // The sheet was built on a reference to the session, so it goes before the session closes.
    // With no sheet open this deletes null, which does nothing.
    delete m_assistantSheet.data();
    // What is being typed is written while the editor is still on screen. Then the editor, which
    // belongs to the session, leaves the pane before its pending work is handed over: the
    // hand-over can end a save at once, and the task refresh that save starts reloads the
    // editor's task rows, which make controls of their own. In a window being taken down (this
    // pane going with it) those would be made in a widget tree already half gone.
    m_session->commitTyping();
    if (NoteEditorView *editor = m_session->editorView())
        editor->setParent(nullptr);
    m_session->close();
}

QWidget *NoteDetailView::content() const { return m_stack->currentWidget(); }

PaperPane *NoteDetailView::paperPane() const { return m_paperPane; }

AssistantSheet *NoteDetailView::assistantSheet() const { return m_assistantSheet; }

// A paper pane brings its own header and status bar, so it is asked first. Until one of the panes
// is built the result is null, and callers have to check it, as serveTitleFocus does.
NoteHeader *NoteDetailView::header() const { return m_paperPane ? m_paperPane->header() : m_header; }

NoteStatusBar *NoteDetailView::statusBar() const { return m_paperPane ? m_paperPane->statusBar() : m_statusBar; }

void NoteDetailView::loaded()
{
    // A pane replaced while its note loaded ends its load closed: the pane after it is the one
    // that takes commands and anchors.
    if (m_session->isClosed())
        return;
    if (m_parts)
        m_parts->activeEditor.setSession(m_session);
    // Vim is set up before any focus is served, so an editor that gets the focus here already has
    // its key handling. If both requests name this note, the title is focused first and the text
    // after it, so the text keeps the focus.
    configureVim();
    serveTitleFocus();
    serveTextFocus();
}

// A request names a note, and one meant for another note is left untouched for the pane of that
// note. A matching request is cleared before the focus moves, so it is served once, and a change
// signal raised by the clearing finds nothing left to do here.
void NoteDetailView::serveTitleFocus()
{
    const NotePaneParts *parts = m_parts.get();
    if (!parts || parts->presentation.focusTitleRequest() != m_noteID)
        return;
    parts->presentation.clearTitleFocusRequest();
    // Without this, a canvas that becomes visible later would take the focus away from the title.
    m_canvasFocusPending = false;
    if (NoteHeader *shown = header())
        shown->titleField()->setFocus();
}

void NoteDetailView::serveTextFocus()
{
    const NotePaneParts *parts = m_parts.get();
    if (!parts || parts->presentation.focusTextRequest() != m_noteID)
        return;
    parts->presentation.clearTextFocusRequest();
    // The editor is preferred, and the canvas gets the focus only when there is no editor. In the
    // canvas case m_canvasFocusPending stays as it was, so a canvas that is still hidden gets its
    // focus from eventFilter once it is shown.
    if (NoteEditorView *editor = m_session->editorView()) {
        m_canvasFocusPending = false;
        editor->focus();
    } else if (QWidget *canvas = m_session->paperCanvas()) {
        canvas->setFocus(Qt::OtherFocusReason);
    }
}

// Can be called any number of times: it compares what the session has with what is built and
// creates only what is absent. The text pane is built once, while the paper pane can be deleted
// here and built again later.
void NoteDetailView::showSession()
{
    // The session's close takes the canvas away; the pane around it goes with it.
    if (m_paperPane && !(m_session->paper() && m_session->paperCanvas()))
        delete m_paperPane.data();
    switch (m_session->phase()) {
    case EditorSession::Phase::loading: m_stack->setCurrentWidget(m_loading); break;
    case EditorSession::Phase::failed:
        m_failure->setText(m_session->failureMessage());
        m_stack->setCurrentWidget(m_failed);
        break;
    case EditorSession::Phase::ready:
        if (m_session->paper() && m_session->paperCanvas()) {
            // Noted before building, since buildPaperPane sets the pointer. The pointer is guarded
            // and turns null when the pane is deleted above, so a paper that comes back counts as
            // newly built and gets the first focus again.
            const bool built = !m_paperPane;
            if (built)
                buildPaperPane();
            m_stack->setCurrentWidget(m_paperPane);
            // Drawing starts without a click first. Only once the pane is the page shown: the
            // stack moves a focus it finds on the page it leaves.
            if (built)
                focusCanvasWhenShown();
            break;
        }
        if (!m_textPane && m_session->editorView())
            buildTextPane();
        // When the session is ready but has given neither a paper canvas nor an editor, the
        // current page stays until the next signal.
        if (m_textPane)
            m_stack->setCurrentWidget(m_textPane);
        break;
    }
}

void NoteDetailView::focusCanvasWhenShown()
{
    QWidget *canvas = m_session->paperCanvas();
    if (canvas->isVisible()) {
        canvas->setFocus();
        return;
    }
    // A hidden widget can't take the focus: the window may show this pane a turn later.
    m_canvasFocusPending = true;
    // Watches the canvas for its first Show event; eventFilter finishes the job there.
    canvas->installEventFilter(this);
}

// Works once per request: the first Show of the current canvas clears the flag, removes the filter
// and sets the focus. If a title request has cleared the flag in between, the event changes
// nothing. The event is always passed on to the base class, so the canvas still handles its own
// Show.
bool NoteDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && m_canvasFocusPending && m_session
        && watched == m_session->paperCanvas()) {
        m_canvasFocusPending = false;
        watched->removeEventFilter(this);
        static_cast<QWidget *>(watched)->setFocus();
    }
    return QWidget::eventFilter(watched, event);
}

// Expects an editor in the session, which showSession checks before calling. Making the page does
// not show it: showSession makes it current afterwards.
void NoteDetailView::buildTextPane()
{
    NoteEditorView *editor = m_session->editorView();
    m_textPane = new QWidget(this);
    m_textPane->setObjectName(QStringLiteral("textPane"));
    auto *rows = new QVBoxLayout(m_textPane);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    const NotePaneParts *parts = m_parts.get();
    // The banner gets the question as a callback, so the message box belongs to this pane and
    // confirmDelete can keep it to one at a time.
    rows->addWidget(new TrashBanner(parts->notes, parts->saving, *m_session, [this] { confirmDelete(); }, m_textPane));
    rows->addWidget(new ConflictBanner(parts->storage, parts->presentation, m_noteID, m_textPane));
    QWidget *formatting = slot(QStringLiteral("formattingBar"), m_textPane);
    formatting->setFixedHeight(FormattingBar::height);
    auto *bar = new QHBoxLayout(formatting);
    bar->setContentsMargins(0, 0, 0, 0);
    auto *formattingBar = new FormattingBar(editor, formatting);
    // The bar's Task asks the session for the New Task sheet, as Format › Insert › Task… does.
    formattingBar->buttons().onNewTask = [editor = QPointer<NoteEditorView>(editor)] {
        if (editor)
            editor->textView().delegate().newTask();
    };
    bar->addWidget(formattingBar);
    rows->addWidget(formatting);
    // A note in the Trash is read-only: no formatting bar over it.
    const auto followTrash = [session = m_session, formatting] { formatting->setVisible(!session->isTrashed()); };
    // The slot widget is the context object, so the connection ends with the widget the lambda
    // captures.
    connect(m_session, &EditorSession::noteChanged, formatting, followTrash);
    // Called once by hand, because the slot starts hidden and a note that never changes would
    // otherwise never get its bar.
    followTrash();

    m_header = new NoteHeader(*parts, *m_session, m_textPane);
    m_header->alignWith(editor->minimumHorizontalInset(), editor->maxContentWidth());
    // As wide as the text column, from the leading edge.
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_header, 1);
    // The header grows up to the maximum width that alignWith has set, and the stretch takes
    // whatever is left over in a wide window.
    headerRow->addStretch();
    rows->addLayout(headerRow);
    // The editor is only lent to this page. The destructor takes it out again, since Qt would
    // otherwise delete it together with the page's children.
    editor->setParent(m_textPane);
    rows->addWidget(editor, 1);
    m_vimLine = new VimCommandLineBar(m_textPane);
    rows->addWidget(m_vimLine);
    // Signals that came before the line existed were dropped by the null check in showVimStatus,
    // so the present status is fetched here.
    showVimStatus();
    m_statusBar = new NoteStatusBar(parts->notes, *m_session, NoteStatusBar::Kind::text, m_textPane);
    rows->addWidget(m_statusBar);
    m_stack->addWidget(m_textPane);
}

void NoteDetailView::buildPaperPane()
{
    // Made for the first paper pane and kept by this pane, because the paper pane gets it by
    // reference and may be rebuilt.
    if (!m_paperSettings)
        m_paperSettings = std::make_unique<Settings>();
    PaperExportCommands commands;
    // Without an export function the print and export commands stay empty.
    if (const auto &run = m_parts.get()->paperExport) {
        // Each command holds its own copy of the function. The name is kept as a bare pointer,
        // which stays valid only because string literals are passed in.
        const auto item = [run](const char *name) { return [run, name] { run(QString::fromLatin1(name)); }; };
        commands.print = item("print");
        commands.exportPDF = item("exportPDF");
        commands.exportPNG = item("exportPNG");
        commands.exportHTML = item("exportHTML");
        commands.exportMarkdown = item("exportMarkdown");
        commands.exportNotability = item("exportNotability");
    }
    commands.sendEncrypted = [parts = m_parts](const QString &noteID) {
        if (parts)
            SealedNotes::sendEncrypted(parts->presentation, parts->list, noteID);
    };
    m_paperPane = new PaperPane(*m_parts.get(), *m_session, *m_session->paper(), *m_paperSettings, std::move(commands),
                                [this] { confirmDelete(); }, this);
    QWidget *canvas = m_session->paperCanvas();
    m_paperPane->placeCanvas(canvas);
    // Only added here. showSession makes it the current page and then moves the focus, in that
    // order.
    m_stack->addWidget(m_paperPane);
}

void NoteDetailView::showVimStatus()
{
    if (!m_vimLine)
        return;
    // The text is set before the line is made visible, so an outdated status never appears. With
    // no status the old text stays in the hidden line.
    if (const std::optional<VimStatus> &status = m_session->vimStatus())
        m_vimLine->showStatus(*status);
    m_vimLine->setVisible(m_session->vimStatus().has_value());
}

// Brings the sheet in line with the session's request. The same request again leaves the open
// sheet alone; a different one, or none, dismisses it; a request with no sheet open gets a new
// sheet.
void NoteDetailView::showAssistantSheet()
{
    const std::optional<AssistantRequest> &request = m_session->assistantRequest();
    if (m_assistantSheet && (!request || !(m_assistantSheet->request() == *request))) {
        // Cleared or replaced elsewhere: this sheet is done. It clears nothing on the way out.
        AssistantSheet *sheet = m_assistantSheet.data();
        // Cleared before the close, so the test below sees no sheet and a replacing request opens
        // its own in the same call. Deletion is deferred, as this may run from inside one of the
        // old sheet's handlers.
        m_assistantSheet.clear();
        sheet->blockSignals(true);
        sheet->close();
        sheet->deleteLater();
    }
    if (!request || m_assistantSheet)
        return;
    AssistantSheet::Services services;
    if (m_parts) {
        AIService &ai = m_parts->ai;
        services = {ai.model(), std::make_shared<ModelNoteAssistant>(ai.model()), ai.translation(),
                    QLocale::system().uiLanguages()};
    }
    m_assistantSheet = new AssistantSheet(*request, *m_session, std::move(services), this);
    m_assistantSheet->open();
}

// Reads the settings anew at each call, once after the load and again whenever settings change.
// The selection callbacks keep a guarded pointer to the presentation controller: once it is gone,
// reading gives an empty set and writing does nothing.
void NoteDetailView::configureVim()
{
    auto settings = std::make_shared<Settings>();
    const VimOptions options{settings->vimDisplayLines(), false, settings->vimLineNumbers(),
                             settings->vimRelativeNumbers()};
    EditorSession::VimSelection selection;
    if (m_parts) {
        QPointer<PresentationController> presentation(&m_parts->presentation);
        selection.get = [presentation] { return presentation ? presentation->selection() : QSet<QString>(); };
        selection.set = [presentation](const QSet<QString> &ids) {
            if (presentation)
                presentation->setSelection(ids);
        };
    }
    m_session->configureVim(settings->vimMode(), options, settings, std::move(selection));
}

void NoteDetailView::applyPreferences()
{
    configureVim();
    if (!m_preferences)
        return;
    const std::pair<double, bool> now = m_preferences();
    // The signal comes for other settings too, so the style is applied only when the pair differs:
    // from (15, false) to (17, false) it is, from (15, false) to (15, false) it is not.
    if (now == m_applied)
        return;
    m_applied = now;
    // Paper notes have no text style to change.
    m_session->applyStyle(now.first, now.second);
}

QMessageBox *NoteDetailView::deleteConfirmation() const { return m_confirmDelete; }

void NoteDetailView::confirmDelete()
{
    // An earlier question is turned down first, so at most one waits for an answer.
    if (m_confirmDelete)
        m_confirmDelete->reject();
    // Not run in a loop of its own: a sync or a list refresh may replace this pane meanwhile, and
    // the question then goes with it.
    m_confirmDelete = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete this note permanently?"),
                                      QStringLiteral("Delete this note permanently?"), QMessageBox::Cancel, this);
    m_confirmDelete->setObjectName(QStringLiteral("deleteConfirmation"));
    m_confirmDelete->setInformativeText(QStringLiteral("This can't be undone."));
    QPushButton *remove = m_confirmDelete->addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deletePermanently"));
    // What can't be undone takes a click of its own: Return cancels.
    m_confirmDelete->setDefaultButton(QMessageBox::Cancel);
    // The box is deleted when it closes, and the guarded pointer then makes deleteConfirmation
    // return null.
    m_confirmDelete->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmDelete->setWindowModality(Qt::WindowModal);
    // The handler works on its own copies of the parts and the ID, so it needs nothing from the
    // pane if the deletion leads to the pane being replaced.
    connect(remove, &QPushButton::clicked, this, [parts = m_parts, id = m_noteID] {
        if (parts)
            parts->notes.deletePermanently({id});
    });
    m_confirmDelete->open();
}

} // namespace tovra
