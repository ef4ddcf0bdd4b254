/*
 * Wraps an editor session in a pane and switches its stacked page as the session's phase changes.
 * The constructor connects its signals before it starts the load, so a phase change during loading
 * finds its handler. The text pane is built once, at the first ready phase that has an editor
 * view. When the load finishes, the session becomes the active one, gets its Vim options and takes
 * a waiting request for title focus. Later settings changes go through applyPreferences.
 */
#include "TovraNotes/NoteDetailView.h"

#include "TovraNotes/Continuation.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/AppEnvironment.h"
#include "TovraNotes/AppModel.h"
#include "TovraNotes/EditorSession.h"
#include "TovraNotes/MainWindow.h"
#include "TovraNotes/NoteBanners.h"
#include "TovraNotes/NoteHeader.h"
#include "TovraNotes/NoteStatusBar.h"
#include "TovraNotes/Settings.h"
#include "TovraText/EditorStyle.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QWidget *slot(const QString &name, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->hide();
    return widget;
}

} // namespace

// m_noteID is declared before m_session and so is filled first; the session must be made from the
// member, as the parameter has been moved from by then.
NoteDetailView::NoteDetailView(QString noteID, AppModel &model, Preferences preferences, QWidget *parent)
    : QWidget(parent), m_noteID(std::move(noteID)), m_model(&model), m_preferences(std::move(preferences)),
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
    MainWindow::problem(QStringLiteral("Can't Open Note"), m_failed);
    // showSession writes the failure reason into this label, so problem() has to put one named
    // "message" under m_failed before the lookup.
    m_failure = m_failed->findChild<QLabel *>(QStringLiteral("message"));
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_failed);

    connect(m_session, &EditorSession::phaseChanged, this, &NoteDetailView::showSession);
    // The session is the context of the four model connections here, so they end with it. m_model
    // is a weak pointer and is tested in each, since the model may go first.
    connect(&model.presentation(), &PresentationController::linkRevisionChanged, m_session, [this] {
        if (m_model)
            m_session->refreshBacklinks(*m_model);
    });
    connect(&model.ai(), &AIService::statusChanged, m_session, [this] {
        if (m_model)
            m_session->refreshRelated(*m_model);
    });
    connect(&model.ai(), &AIService::keptOutChanged, m_session, [this] {
        if (m_model)
            m_session->applyAIPolicy(m_model->ai().keptOut());
    });
    connect(&model.search(), &SearchController::searchTextChanged, m_session, [this] {
        if (m_model)
            m_session->showSearchMatches(*m_model, false);
    });
    connect(&Settings::changes(), &SettingsSignals::changed, this, &NoteDetailView::applyPreferences);
    // A request made after the note has loaded is served at once.
    connect(&model.presentation(), &PresentationController::focusTitleRequestChanged, this, [this] {
        // Before the ready phase the request stays in place for loaded() to serve; serving it now
        // would clear it with no header to take the focus.
        if (m_session->phase() == EditorSession::Phase::ready)
            serveTitleFocus();
    });

    // Without a preferences function the pair is size 15 and no raised contrast. m_applied keeps
    // what the load was given, so applyPreferences can tell a real change.
    m_applied = m_preferences ? m_preferences() : std::pair<double, bool>(15, false);
    // Turns null when the pane is destroyed, so a load that ends later doesn't call into it.
    QPointer<NoteDetailView> self(this);
    whenFinished(this, m_session->load(model, m_applied.first, m_applied.second), [self] {
        if (self)
            self->loaded();
    });
    m_session->refreshBacklinks(model);
    m_session->refreshRelated(model);
}

// This body runs before QObject deletes the children, so the session is still there to close.
// buildTextPane made the editor a child of the text pane, which would delete it too if its parent
// weren't cleared.
NoteDetailView::~NoteDetailView()
{
    m_session->close();
    // The editor belongs to the session, which may outlive its place in this pane.
    if (NoteEditorView *editor = m_session->editorView())
        editor->setParent(nullptr);
}

QWidget *NoteDetailView::content() const { return m_stack->currentWidget(); }

void NoteDetailView::loaded()
{
    AppEnvironment::setActiveSession(m_session);
    configureVim();
    serveTitleFocus();
}

// The request names one note, so panes of other notes leave it alone. It is cleared before the
// focus moves, so a request is served once.
void NoteDetailView::serveTitleFocus()
{
    AppModel *model = m_model.data();
    if (!model || model->presentation().focusTitleRequest() != m_noteID)
        return;
    model->presentation().clearTitleFocusRequest();
    if (m_header)
        m_header->titleField()->setFocus();
}

void NoteDetailView::showSession()
{
    switch (m_session->phase()) {
    case EditorSession::Phase::loading: m_stack->setCurrentWidget(m_loading); break;
    case EditorSession::Phase::failed:
        m_failure->setText(m_session->failureMessage());
        m_stack->setCurrentWidget(m_failed);
        break;
    case EditorSession::Phase::ready:
        // The ready phase can be signalled again without a second build. With no editor view no
        // pane is made and the current page stays.
        if (!m_textPane && m_session->editorView())
            buildTextPane();
        if (m_textPane)
            m_stack->setCurrentWidget(m_textPane);
        break;
    }
}

void NoteDetailView::buildTextPane()
{
    NoteEditorView *editor = m_session->editorView();
    m_textPane = new QWidget(this);
    m_textPane->setObjectName(QStringLiteral("textPane"));
    auto *rows = new QVBoxLayout(m_textPane);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // The banner only gets a callback; the question and the deletion stay in confirmDelete.
    rows->addWidget(new TrashBanner(*m_model, *m_session, [this] { confirmDelete(); }, m_textPane));
    rows->addWidget(new ConflictBanner(*m_model, m_noteID, m_textPane));
    // Hidden until the formatting bar's own view fills it.
    QWidget *formatting = slot(QStringLiteral("formattingBar"), m_textPane);
    formatting->setFixedHeight(32);
    rows->addWidget(formatting);

    m_header = new NoteHeader(*m_model, *m_session, m_textPane);
    // The header takes the editor's inset and maximum width so that the title lines up with the
    // text below it.
    m_header->alignWith(editor->minimumHorizontalInset(), editor->maxContentWidth());
    // As wide as the text column, from the leading edge.
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_header, 1);
    headerRow->addStretch();
    rows->addLayout(headerRow);
    editor->setParent(m_textPane);
    // The one row with a stretch factor: the editor takes the height the other rows leave.
    rows->addWidget(editor, 1);
    rows->addWidget(slot(QStringLiteral("vimCommandLine"), m_textPane));
    m_statusBar = new NoteStatusBar(*m_model, *m_session, NoteStatusBar::Kind::text, m_textPane);
    rows->addWidget(m_statusBar);
    m_stack->addWidget(m_textPane);
}

void NoteDetailView::configureVim()
{
    const Settings settings;
    m_session->configureVim(settings.vimMode(), {settings.vimDisplayLines(), false, settings.vimLineNumbers(),
                                                 settings.vimRelativeNumbers()});
}

void NoteDetailView::applyPreferences()
{
    // The Vim options aren't part of the compared pair, so they are passed on before the early
    // returns. With (15, false) applied, a change to (18, false) restyles the editor; a change of
    // some other setting stops at the comparison.
    configureVim();
    if (!m_preferences)
        return;
    const std::pair<double, bool> now = m_preferences();
    if (now == m_applied)
        return;
    m_applied = now;
    // Paper notes have no text style to change.
    if (NoteEditorView *editor = m_session->editorView())
        editor->apply(EditorStyle(now.first, now.second));
}

void NoteDetailView::confirmDelete()
{
    bool confirmed = false;
    if (ask) {
        confirmed = ask();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete this note permanently?"),
                        QStringLiteral("Delete this note permanently?"), QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("This can't be undone."));
        box.setWindowModality(Qt::WindowModal);
        QPushButton *remove = box.addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
        box.exec();
        // Only the destructive button counts as a yes; cancelling or closing the box leaves the
        // note alone.
        confirmed = box.clickedButton() == remove;
    }
    // exec() runs its own event loop, in which the model may go away, so it is tested after the
    // answer.
    if (confirmed && m_model)
        m_model->notes().deletePermanently({m_noteID});
}

} // namespace tovra
