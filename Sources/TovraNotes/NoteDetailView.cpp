#include "TovraNotes/NoteDetailView.h"

#include "TovraNotes/Continuation.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/AppEnvironment.h"
#include "TovraNotes/AppModel.h"
#include "TovraNotes/EditorSession.h"
#include "TovraNotes/MainWindow.h"
#include "TovraNotes/NoteHeader.h"
#include "TovraNotes/Settings.h"
#include "TovraText/EditorStyle.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

QWidget *slot(const QString &name, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->hide();
    return widget;
}

// A full-width row on its own background.
QHBoxLayout *bar(const QString &name, QPalette::ColorRole background, QMargins margins, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(background);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(margins);
    return row;
}

QString wordsText(std::optional<std::int64_t> count)
{
    if (!count)
        return {};
    return *count == 1 ? QStringLiteral("1 word") : QStringLiteral("%1 words").arg(*count);
}

} // namespace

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
    m_failure = m_failed->findChild<QLabel *>(QStringLiteral("message"));
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_failed);

    connect(m_session, &EditorSession::phaseChanged, this, &NoteDetailView::showSession);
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

    m_applied = m_preferences ? m_preferences() : std::pair<double, bool>(15, false);
    QPointer<NoteDetailView> self(this);
    whenFinished(this, m_session->load(model, m_applied.first, m_applied.second), [self] {
        if (self)
            self->loaded();
    });
    m_session->refreshBacklinks(model);
    m_session->refreshRelated(model);
}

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

    QHBoxLayout *bannerRow = bar(QStringLiteral("trashBanner"), QPalette::AlternateBase, {16, 8, 16, 8}, m_textPane);
    QWidget *banner = bannerRow->parentWidget();
    bannerRow->addWidget(new QLabel(QStringLiteral("This note is in the Trash."), banner));
    bannerRow->addStretch();
    auto *restore = new QPushButton(QStringLiteral("Restore"), banner);
    restore->setObjectName(QStringLiteral("restore"));
    bannerRow->addWidget(restore);
    auto *deleteButton = new QPushButton(QStringLiteral("Delete Permanently\u2026"), banner);
    deleteButton->setObjectName(QStringLiteral("deletePermanently"));
    bannerRow->addWidget(deleteButton);
    rows->addWidget(banner);
    connect(restore, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->notes().restoreNotes({m_noteID});
    });
    connect(deleteButton, &QPushButton::clicked, this, &NoteDetailView::confirmDelete);

    // Filled by the conflict banner's own view; shown for a conflict of this note only.
    QWidget *conflict = slot(QStringLiteral("conflictBanner"), m_textPane);
    conflict->setMinimumHeight(1);
    rows->addWidget(conflict);
    const auto conflictState = [this, conflict] {
        if (!m_model)
            return;
        const auto &conflicts = m_model->storage().conflicts();
        conflict->setVisible(std::any_of(conflicts.begin(), conflicts.end(), [this](const SyncConflict &c) {
            return c.kind == SyncKind::note && c.itemID == m_noteID;
        }));
    };
    connect(&m_model->storage(), &SyncService::conflictsDidChange, conflict, conflictState);
    conflictState();
    // Hidden until the formatting bar's own view fills it.
    QWidget *formatting = slot(QStringLiteral("formattingBar"), m_textPane);
    formatting->setFixedHeight(32);
    rows->addWidget(formatting);

    m_header = new NoteHeader(*m_model, *m_session, m_textPane);
    m_header->alignWith(editor->minimumHorizontalInset(), editor->maxContentWidth());
    // As wide as the text column, from the leading edge.
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_header, 1);
    headerRow->addStretch();
    rows->addLayout(headerRow);
    editor->setParent(m_textPane);
    rows->addWidget(editor, 1);
    rows->addWidget(slot(QStringLiteral("vimCommandLine"), m_textPane));

    QHBoxLayout *statusRow = bar(QStringLiteral("statusBar"), QPalette::Window, {14, 5, 14, 5}, m_textPane);
    QWidget *status = statusRow->parentWidget();
    statusRow->setSpacing(12);
    statusRow->addStretch();
    m_words = new QLabel(status);
    m_words->setObjectName(QStringLiteral("wordCount"));
    QFont caption = m_words->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_words->setFont(caption);
    m_words->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_words);
    rows->addWidget(status);

    const auto trashState = [this, banner] { banner->setVisible(m_session->isTrashed()); };
    connect(m_session, &EditorSession::noteChanged, banner, trashState);
    trashState();
    connect(m_session, &EditorSession::wordCountChanged, m_words,
            [this] { m_words->setText(wordsText(m_session->wordCount())); });
    m_words->setText(wordsText(m_session->wordCount()));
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
        confirmed = box.clickedButton() == remove;
    }
    if (confirmed && m_model)
        m_model->notes().deletePermanently({m_noteID});
}

} // namespace tovra
