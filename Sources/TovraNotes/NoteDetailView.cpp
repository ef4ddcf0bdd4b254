#include "TovraNotes/NoteDetailView.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/AppEnvironment.h"
#include "TovraNotes/AppModel.h"
#include "TovraNotes/EditorSession.h"
#include "TovraNotes/MainWindow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

NoteDetailView::NoteDetailView(AppModel &model, Preferences preferences, QWidget *parent)
    : QWidget(parent), m_model(&model), m_preferences(std::move(preferences))
{
    setObjectName(QStringLiteral("noteDetail"));
    m_stack = new QStackedLayout(this);
    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("loading"));
    auto *loading = new QVBoxLayout(m_loading);
    auto *loadingText = new QLabel(QStringLiteral("Loading\u2026"), m_loading);
    loadingText->setAlignment(Qt::AlignCenter);
    loading->addWidget(loadingText);
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("noNoteSelected"));
    MainWindow::placeholder(QStringLiteral("No Note Selected"),
                            QStringLiteral("Select a note, or press Ctrl+N to create one."), m_empty);
    m_failed = new QWidget(this);
    m_failed->setObjectName(QStringLiteral("noteFailed"));
    auto *failed = new QVBoxLayout(m_failed);
    m_failure = new QLabel(m_failed);
    m_failure->setObjectName(QStringLiteral("message"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    failed->addWidget(m_failure);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_failed);

    connect(&model, &AppModel::loadedChanged, this, &NoteDetailView::refresh);
    connect(&model.presentation(), &PresentationController::selectionChanged, this, &NoteDetailView::refresh);
    connect(&model.saving(), &SavingController::editorReloadsChanged, this, &NoteDetailView::refresh);
    // Until the note has a title field, a note just made takes the typing in its body.
    connect(&model.presentation(), &PresentationController::focusTitleRequestChanged, this, [this] {
        AppModel *current = m_model.data();
        if (current && m_session && m_session->editorView()
            && current->presentation().focusTitleRequest() == m_session->noteID())
            m_session->editorView()->focusAtStart();
    });
    refresh();
}

NoteDetailView::~NoteDetailView()
{
    if (m_session)
        m_session->close();
}

void NoteDetailView::refresh()
{
    AppModel *model = m_model.data();
    if (!model || !model->loaded()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    const std::optional<QString> id = model->presentation().selectedNoteID();
    const auto &reloads = model->saving().editorReloads();
    const int reloadCount = id && reloads.count(*id) ? reloads.at(*id) : 0;
    if (m_session && id && m_session->noteID() == *id && reloadCount == m_reloads)
        return;
    if (m_session) {
        // The place kept for a rebased save is taken back by the new session.
        m_session->close();
        if (NoteEditorView *editor = m_session->editorView())
            m_stack->removeWidget(editor);
        m_session->deleteLater();
        m_session = nullptr;
    }
    m_reloads = reloadCount;
    if (!id) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_session = new EditorSession(*id, this);
    AppEnvironment::setActiveSession(m_session);
    m_stack->setCurrentWidget(m_loading);
    connect(m_session, &EditorSession::phaseChanged, this, &NoteDetailView::showSession);
    const auto [size, contrast] = m_preferences ? m_preferences() : std::pair<double, bool>(15, false);
    m_session->load(*model, size, contrast);
}

void NoteDetailView::showSession()
{
    if (!m_session)
        return;
    switch (m_session->phase()) {
    case EditorSession::Phase::loading: m_stack->setCurrentWidget(m_loading); break;
    case EditorSession::Phase::failed:
        m_failure->setText(m_session->failureMessage());
        m_stack->setCurrentWidget(m_failed);
        break;
    case EditorSession::Phase::ready: {
        NoteEditorView *editor = m_session->editorView();
        if (!editor)
            break;
        if (m_stack->indexOf(editor) < 0)
            m_stack->addWidget(editor);
        m_stack->setCurrentWidget(editor);
        AppModel *model = m_model.data();
        if (model && model->presentation().focusTitleRequest() == m_session->noteID())
            editor->focusAtStart();
        break;
    }
    }
}

} // namespace tovra
