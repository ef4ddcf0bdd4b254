// The library model's version operations: a saved version on request and a restore that
// queues behind the editor's saves.
#include "TovraNotes/Library/AppModel.h"

#include "TovraPlatform/AppError.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

namespace tovra {

namespace {

// The text editor of the note when the pane shows it; a paper note never has one.
NoteEditorView *openEditor(const ActiveEditor &active, const QString &noteID)
{
    EditorSession *session = active.showing(noteID);
    return session ? session->editorView() : nullptr;
}

// The future's value; its stored error, or a store error when it ended without one.
template <typename T>
T valueOf(QFuture<T> &future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw StoreError(StoreError::Kind::sqlite);
    return resultOf(future);
}

} // namespace

bool AppModel::hasUnsavedWork(const QString &noteID) const
{
    return m_saving->hasUnsavedWork(noteID);
}

QFuture<std::vector<NoteRevision>> AppModel::revisions(const QString &noteID)
{
    return m_store->versions().revisions(noteID);
}

QFuture<std::pair<NoteRevision, DocNode>> AppModel::revision(const QString &revisionID)
{
    return m_store->versions().revision(revisionID);
}

QFuture<void> AppModel::saveVersion(const QString &noteID)
{
    // A formula or task title still being typed belongs in the version.
    if (NoteEditorView *editor = openEditor(m_activeEditor, noteID)) {
        editor->textView().commitTableFormulas();
        editor->textView().commitTaskEditing();
    }
    auto done = tasks_internal::startedPromise();
    whenFinished(this, m_saving->flush(noteID), [this, noteID, done](QFuture<void>) {
        if (hasUnsavedWork(noteID)) {
            m_presentation->setErrorMessage(
                QStringLiteral("Your latest edits to this note couldn't be saved, so no version was saved."));
            done->finish();
            return;
        }
        whenFinished(this, m_store->versions().checkpoint(noteID, std::nullopt, std::nullopt, std::nullopt, RevisionReason::manual),
                     [this, done](QFuture<std::optional<NoteRevision>> stored) {
                         try {
                             if (!valueOf(stored))
                                 m_presentation->setNotice(QStringLiteral("This version is already saved."));
                         } catch (...) {
                             m_presentation->report(std::current_exception(), QStringLiteral("Couldn't save a version"));
                         }
                         done->finish();
                     });
    });
    return done->future();
}

QFuture<bool> AppModel::restore(const NoteRevision &revision)
{
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    const QString noteID = revision.noteID;
    QPointer<NoteEditorView> editor = openEditor(m_activeEditor, noteID);
    if (editor) {
        editor->textView().commitTableFormulas();
        editor->textView().commitTaskEditing();
    }
    const bool wasEditable = editor && editor->textView().isEditable();
    // From here on typing can't add edits the restore would throw away.
    if (editor)
        editor->textView().setEditable(false);
    auto giveBack = [editor, wasEditable] {
        if (editor)
            editor->textView().setEditable(wasEditable);
    };
    auto finish = [done](bool restored) {
        done->addResult(restored);
        done->finish();
    };

    whenFinished(this, m_saving->flush(noteID), [this, revision, noteID, editor, giveBack, finish](QFuture<void>) {
        if (hasUnsavedWork(noteID)) {
            giveBack();
            m_presentation->setErrorMessage(
                QStringLiteral("Your latest edits to this note couldn't be saved, so the version wasn't restored."));
            finish(false);
            return;
        }
        // The old content's task rows stop being tracked.
        if (editor)
            m_tasks->unregisterEditor(&editor->textView(), noteID);
        const std::uint64_t sequence = m_saving->sequencer().next(noteID);
        NoteStore *store = m_store.get();
        QFuture<NoteSummary> restored = m_saving->saveQueue().reserve(
            [store, id = revision.id, sequence] { return resultOf(store->versions().restoreRevision(id, sequence)); });
        whenFinished(this, restored, [this, noteID, editor, giveBack, finish](QFuture<NoteSummary> outcome) {
            NoteSummary summary;
            try {
                summary = valueOf(outcome);
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (editor)
                    m_tasks->registerEditor(&editor->textView(), noteID);
                giveBack();
                m_presentation->report(error, QStringLiteral("Couldn't restore that version"));
                if (const std::optional<QString> sentence = message(error))
                    m_presentation->setErrorMessage(sentence);
                finish(false);
                return;
            }
            // Saved signals the list and sync; the tasks are read again here, once, and the
            // editor reloads when that read ends.
            m_tasksFollowedByRestore.insert(noteID);
            m_saving->noteSaved(summary);
            m_tasksFollowedByRestore.remove(noteID);
            whenFinished(this, m_tasks->noteSaved(noteID), [this, noteID, finish](QFuture<void>) {
                m_saving->requestEditorReload(noteID);
                finish(true);
            });
        });
    });
    return done->future();
}

} // namespace tovra
