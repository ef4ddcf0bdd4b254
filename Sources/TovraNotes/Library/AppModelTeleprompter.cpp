// The library model's teleprompter: whether the selected note can be read, and reading it from
// the open editor or the store.
#include "TovraNotes/Library/AppModel.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraTeleprompter/TeleprompterScript.h"

namespace tovra {

// The checks run in order and the first that applies wins, so with no selection the answer is the
// same `empty` as for a blank note. A note that isn't in the open editor passes without its text
// being looked at.
std::optional<Teleprompter::Unavailable> AppModel::teleprompterUnavailable() const
{
    if (!m_presentation->selectedNoteID())
        return Teleprompter::Unavailable::empty;
    if (m_noteList->selectedNoteIsPaper())
        return Teleprompter::Unavailable::paperNote;
    const EditorSession *session = m_activeEditor.showing(*m_presentation->selectedNoteID());
    if (session && session->wordCount() == 0)
        return Teleprompter::Unavailable::empty;
    return std::nullopt;
}

QFuture<void> AppModel::openTeleprompter(TeleprompterShow show)
{
    const std::optional<QString> id = m_presentation->selectedNoteID();
    if (!id)
        return tasks_internal::readyFuture();
    // Taken before the store read starts, so a rename during the read doesn't reach the window.
    // Only the store path uses it; a note without a list item gets an empty title.
    const NoteItemPtr item = m_noteList->item(*id);
    const QString fallbackTitle = item ? item->title() : QString();
    // Copied into the read's continuation, so it may run after this call returns; the guarded
    // pointer then yields no title once the repository is gone.
    const Teleprompter::TaskTitle taskTitle = [tasks = QPointer<TaskRepository>(m_tasks.get())](
                                                  const QString &taskID) -> std::optional<QString> {
        if (!tasks)
            return std::nullopt;
        const auto found = tasks->tasks().constFind(taskID);
        if (found == tasks->tasks().constEnd())
            return std::nullopt;
        return found->title;
    };
    const bool highRisk = m_presentation->readableCopies().highRisk().has_value();
    // Shared by both paths, with `show` held by value because the store path calls it later.
    auto finish = [this, show, highRisk](const TeleprompterScript &script, const QString &title) {
        if (script.isEmpty()) {
            m_presentation->setNotice(QStringLiteral(
                "This note has no text to read in the teleprompter (pictures, tables and diagrams are left out)."));
            return;
        }
        show(script, highRisk ? QString() : title);
    };

    // Here `show` runs before this call returns. A session without a text editor falls through to
    // the stored note.
    if (EditorSession *session = m_activeEditor.showing(*id); session && session->editorView()) {
        finish(Teleprompter::script(session->editorView()->blocks(), taskTitle), session->title());
        return tasks_internal::readyFuture();
    }

    auto done = tasks_internal::startedPromise();
    whenFinished(this, m_store->notes().note(*id), [this, done, finish, taskTitle, fallbackTitle](QFuture<std::pair<Note, DocNode>> read) {
        std::exception_ptr error;
        const std::optional<std::pair<Note, DocNode>> note = tasks_internal::take(read, error);
        // No script at all means a paper note, while a script that is merely empty, as for a note
        // holding just a picture, goes to `finish` and its notice.
        if (!note) {
            m_presentation->setErrorMessage(QStringLiteral("The note couldn't be opened in the teleprompter."));
        } else if (const std::optional<TeleprompterScript> script = Teleprompter::script(note->second, taskTitle)) {
            finish(*script, fallbackTitle);
        } else {
            m_presentation->setNotice(Teleprompter::reason(Teleprompter::Unavailable::paperNote));
        }
        // Reached on every branch, so the future ends after a failure too and doesn't tell whether
        // anything was shown.
        done->finish();
    });
    return done->future();
}

} // namespace tovra
