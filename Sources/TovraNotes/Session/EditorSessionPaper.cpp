// The paper side of the editor session: opening a paper note in its paper editor, closing it
// behind a pending rename, and the delayed rename itself.
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Session/EditorHost.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace tovra {

// One rename of a paper note, after its delay or at once when a flush asks. Cancelled before it
// starts, it stores nothing. One that fails is kept by the saving controller and tried again,
// also after its note was left, until it lands or a newer title replaces it.
class EditorSession::PaperTitleSave : public PendingSave, public std::enable_shared_from_this<PaperTitleSave> {
public:
    PaperTitleSave(EditorHost &host, QString noteID, QString title)
        : m_host(&host), m_noteID(std::move(noteID)), m_title(std::move(title))
    {
        m_done->start();
    }

    const QString &title() const { return m_title; }
    // Its first attempt failed: it waits for a retry, not yet stored.
    bool isRetrying() const { return m_failures > 0 && m_state != State::finished; }
    // Told whenever isRetrying() changes.
    std::function<void()> onRetryingChanged;

    void start(std::chrono::milliseconds delay)
    {
        m_timer = m_host->saving().makeTimer();
        arm(delay);
    }
    void cancel()
    {
        if (m_state != State::waiting)
            return;
        m_timer->cancel();
        finish();
    }
    // Ends once this attempt landed, failed or was cancelled.
    QFuture<void> done() const { return m_done->future(); }

    QFuture<void> runNow() override
    {
        if (m_state != State::waiting)
            return done();
        m_timer->cancel();
        if (!m_host) {
            finish();
            return done();
        }
        m_state = State::running;
        const QFuture<void> attempt = done();
        std::shared_ptr<PaperTitleSave> self = shared_from_this();
        whenFinished(m_host.data(), m_host->store().notes().updateTitle(m_noteID, m_title),
                     [self](QFuture<NoteSummary> renamed) {
            try {
                renamed.waitForFinished();
                if (self->m_host && renamed.resultCount() > 0)
                    self->m_host->saving().noteSaved(resultOf(renamed));
            } catch (...) {
                self->failed(std::current_exception());
                return;
            }
            self->finish();
        });
        return attempt;
    }

    bool runSynchronously() override
    {
        if (m_state != State::waiting)
            return true;
        m_timer->cancel();
        if (!m_host) {
            finish();
            return true;
        }
        m_state = State::running;
        try {
            if (const std::optional<NoteSummary> summary =
                    m_host->store().notes().saveSynchronously(m_noteID, m_title, std::nullopt, std::nullopt))
                m_host->saving().noteSaved(*summary);
        } catch (...) {
            failed(std::current_exception());
            return false;
        }
        finish();
        return true;
    }

private:
    enum class State { waiting, running, finished };

    void arm(std::chrono::milliseconds delay)
    {
        std::weak_ptr<PaperTitleSave> weak = weak_from_this();
        m_timer->start(delay, [weak] {
            if (const std::shared_ptr<PaperTitleSave> self = weak.lock())
                self->runNow();
        });
    }
    // The title waits for a retry; a note gone for good ends it.
    void failed(const std::exception_ptr &error)
    {
        const bool gone =
            ifError<StoreError>(error, [](const StoreError &e) { return e.kind() == StoreError::Kind::notFound; })
                .value_or(false);
        // The alert once per title typed; its retries are only logged.
        if (m_host && m_failures == 0)
            m_host->reporter().report(error, QStringLiteral("Couldn't save the title"));
        else
            qCWarning(logSave, "A paper note's title still can't be saved: %s", errorName(error));
        if (gone || !m_host) {
            finish();
            return;
        }
        ++m_failures;
        m_state = State::waiting;
        std::exchange(m_done, std::make_shared<QPromise<void>>())->finish();
        m_done->start();
        m_host->saving().holdPendingSave(m_noteID, shared_from_this());
        arm(NoteAutosaver::retryDelay(m_failures));
        if (m_failures == 1 && onRetryingChanged)
            onRetryingChanged();
    }
    void finish()
    {
        const bool wasRetrying = isRetrying();
        m_state = State::finished;
        m_done->finish();
        if (m_host)
            m_host->saving().releasePendingSave(m_noteID, this);
        if (wasRetrying && onRetryingChanged)
            onRetryingChanged();
    }

    QPointer<EditorHost> m_host;
    QString m_noteID;
    QString m_title;
    std::unique_ptr<SaveTimer> m_timer;
    State m_state = State::waiting;
    int m_failures = 0;
    std::shared_ptr<QPromise<void>> m_done = std::make_shared<QPromise<void>>();
};

void EditorSession::loadPaper(const Note &note)
{
    // A close of the same note still under way finishes first: a note is never open twice.
    QFuture<void> closing = tasks_internal::readyFuture();
    if (const auto found = PaperEditors::closing().find(m_noteID); found != PaperEditors::closing().end())
        closing = found->second;
    // The registry outlives the session, so an editor opened after the session went is closed.
    QObject *registry = &ActivePaperEditor::shared();
    QPointer<EditorSession> self(this);
    whenFinished(registry, closing, [self, registry, note](QFuture<void>) {
        if (!self)
            return;
        EditorHost *host = self->m_host.data();
        if (!host) {
            self->finishLoading();
            return;
        }
        PaperEditor::OpenOptions options;
        options.noteID = self->m_noteID;
        options.store = &host->store();
        options.resources = &host->resources();
        options.isEditable = Settings().featureEnabled(FeatureFlag::paperNotesV065) && !note.isTrashed();
        // The editor closed with changes it couldn't store yet shows them, and saves them from here.
        if (std::shared_ptr<PaperEditorHandle> kept = PaperEditors::takeHeld(self->m_noteID)) {
            if (kept->isEditable() == options.isEditable) {
                self->openedPaper(note, std::move(kept));
                return;
            }
            PaperEditors::hold(self->m_noteID, std::move(kept));
        }
        options.tools = &PaperEditors::tools();
        options.thumbnailDirectory = host->paperThumbnailDirectory();
        const QScreen *screen = QGuiApplication::primaryScreen();
        options.screenScale = screen ? screen->devicePixelRatio() : 2;
        whenFinished(registry, PaperEditors::openEditor(options),
                     [self, registry, note](QFuture<std::shared_ptr<PaperEditorHandle>> opened) {
            std::shared_ptr<PaperEditorHandle> editor;
            try {
                opened.waitForFinished();
                if (opened.resultCount() > 0)
                    editor = resultOf(opened);
            } catch (...) {
                if (self)
                    self->fail(failureText(std::current_exception()));
                return;
            }
            if (!editor) {
                if (self)
                    self->fail(failureText(std::make_exception_ptr(std::runtime_error("no paper editor"))));
                return;
            }
            if (!self || self->m_closed) {
                whenFinished(registry, editor->close(), [self, editor](QFuture<void>) {
                    if (self)
                        self->finishLoading();
                });
                return;
            }
            self->openedPaper(note, std::move(editor));
            if (const int replayed = self->m_paper->recoveredOperations(); replayed >= 1)
                qCInfo(logApp, "paper note reopened: %ld journal operations replayed", long(replayed));
        });
    });
}

void EditorSession::openedPaper(const Note &note, std::shared_ptr<PaperEditorHandle> editor)
{
    QPointer<EditorHost> host = m_host;
    editor->setSaveObserver([host](const EditorSave &save) {
        if (host && save.summary)
            host->saving().noteSaved(*save.summary);
    });
    m_paperCanvas = PaperEditors::makeView(*editor);
    PaperEditors::open()[m_noteID] = editor.get();
    ActivePaperEditor::shared().setEditor(editor.get());
    setNote(note);
    setTitle(note.title);
    // A title that couldn't be stored yet is shown, and stays on its way.
    if (host)
        if (auto held = std::dynamic_pointer_cast<PaperTitleSave>(host->saving().heldPendingSave(m_noteID))) {
            adoptTitleSave(std::move(held));
            setTitle(m_titleSave->title());
        }
    m_paper = std::move(editor);
    emit paperChanged();
    setPhase(Phase::ready);
    finishLoading();
}

void EditorSession::closePaper()
{
    m_closed = true;
    ActivePaperEditor &active = ActivePaperEditor::shared();
    if (active.editor() == m_paper.get())
        active.setEditor(nullptr);
    std::shared_ptr<PaperEditorHandle> editor = std::exchange(m_paper, nullptr);
    const QString noteID = m_noteID;
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    PaperEditors::closing()[noteID] = closed->future();
    // Quitting waits for the ink to be sealed and saved, as closing the note does.
    QuitWork::hold(QStringLiteral("a paper note's close"), closed->future());
    QObject *registry = &active;
    // The rename pending now lands before the editor closes; holding it keeps it alive when
    // the session goes first. One that failed already waits for its retry, kept by the saving
    // controller: the close doesn't wait for it.
    std::shared_ptr<PaperTitleSave> rename = m_titleSave && !m_titleSave->isRetrying() ? m_titleSave : nullptr;
    if (m_titleSave)
        m_titleSave->onRetryingChanged = nullptr;
    whenFinished(registry, rename ? rename->done() : tasks_internal::readyFuture(),
                 [registry, rename, editor, noteID, closed](QFuture<void>) {
        whenFinished(registry, editor->close(), [editor, noteID, closed](QFuture<void>) {
            auto &open = PaperEditors::open();
            // Changes whose save failed stay with the editor until a later save stores them.
            if (editor->holdsUnsavedChanges())
                PaperEditors::hold(noteID, editor);
            else if (const auto found = open.find(noteID); found != open.end() && found->second == editor.get())
                open.erase(found);
            PaperEditors::closing().erase(noteID);
            closed->finish();
        });
    });
    delete m_paperCanvas.data();
    emit paperChanged();
    setPhase(Phase::loading);
}

void EditorSession::paperTitleChanged(const QString &text)
{
    // Line breaks become spaces.
    setTitle(titleLines(text).join(u' '));
    if (m_titleSave)
        m_titleSave->cancel();
    m_titleSave.reset();
    if (!m_host)
        return;
    adoptTitleSave(std::make_shared<PaperTitleSave>(*m_host, m_noteID, m_title));
    m_titleSave->start(paperTitleDelay);
    m_host->saving().setPendingSave(m_noteID, m_titleSave);
}

void EditorSession::adoptTitleSave(std::shared_ptr<PaperTitleSave> save)
{
    const bool wasRetrying = paperTitleRetrying();
    m_titleSave = std::move(save);
    QPointer<EditorSession> self(this);
    m_titleSave->onRetryingChanged = [self] {
        if (self)
            emit self->paperTitleRetryingChanged();
    };
    if (wasRetrying != paperTitleRetrying())
        emit paperTitleRetryingChanged();
}

bool EditorSession::paperTitleRetrying() const { return m_titleSave && m_titleSave->isRetrying(); }

} // namespace tovra
