/*
 * Forwards an editor session's requests to the library model and its controllers, keeping nothing
 * but a reference to the model. Most calls pass straight through and ask the model afresh each
 * time. The rest hand over a pending jump target once, work out what a search should highlight,
 * find a title, or open a link later from the event loop.
 */
#include "TovraNotes/Library/LibraryEditorHost.h"

#include "TovraCore/NoteQuery.h"
#include "TovraNotes/Library/AppModel.h"

namespace tovra {

LibraryEditorHost::LibraryEditorHost(AppModel &model, QObject *parent) : EditorHost(parent), m_model(model) {}

NoteStore &LibraryEditorHost::store() { return m_model.store(); }
ResourceLibrary &LibraryEditorHost::resources() { return m_model.resources(); }
TaskRepository &LibraryEditorHost::tasks() { return m_model.tasks(); }
CalendarService &LibraryEditorHost::calendar() { return m_model.calendar(); }
SignatureService &LibraryEditorHost::signatures() { return m_model.signatures(); }
AIService &LibraryEditorHost::ai() { return m_model.ai(); }
StorageService &LibraryEditorHost::storage() { return m_model.storage(); }
SavingController &LibraryEditorHost::saving() { return m_model.saving(); }
// The presentation controller doubles as the reporter, so editor errors appear where the library's
// own do.
Reporter &LibraryEditorHost::reporter() { return m_model.presentation(); }

void LibraryEditorHost::checkpoint(const QString &noteID, const std::optional<QString> &title,
                                   const EditorSnapshot &snapshot, EditCheckpoint reason)
{
    m_model.checkpoint(noteID, title, snapshot, reason);
}

void LibraryEditorHost::newTaskInCurrentNote()
{
    m_model.newTaskInCurrentNote();
}

std::optional<QString> LibraryEditorHost::paperThumbnailDirectory() const
{
    return m_model.paperThumbnailDirectory();
}

// Hands the task over once: a match is cleared, so a second call returns nothing. A target meant
// for another note stays pending for that note's editor.
std::optional<QString> LibraryEditorHost::takePendingTask(const QString &noteID)
{
    PresentationController &presentation = m_model.presentation();
    const auto &pending = presentation.pendingTask();
    if (!pending || pending->noteID != noteID)
        return std::nullopt;
    // Copied before the reset, because `pending` is a reference and may refer to the very value
    // being cleared.
    const QString taskID = pending->taskID;
    presentation.setPendingTask(std::nullopt);
    return taskID;
}

// Follows the same take-once rule as takePendingTask, with its own pending value, so taking one
// leaves the other in place.
std::optional<QString> LibraryEditorHost::takePendingAnchor(const QString &noteID)
{
    PresentationController &presentation = m_model.presentation();
    const auto &pending = presentation.pendingAnchor();
    if (!pending || pending->noteID != noteID)
        return std::nullopt;
    const QString anchorID = pending->anchorID;
    presentation.setPendingAnchor(std::nullopt);
    return anchorID;
}

EditorHost::SearchMatches LibraryEditorHost::searchMatches(const QString &noteID) const
{
    SearchMatches matches;
    const QString text = m_model.search().searchText().trimmed();
    if (!text.isEmpty()) {
        // Text that doesn't parse as a query simply yields no terms. Blank text was already ruled
        // out after trimming.
        if (const std::optional<NoteQuery> query = NoteQuery::parse(text)) {
            for (const QString &term : query->positiveTerms())
                matches.terms.append(term);
        }
    }
    // Independent of the terms above: the file is set only while search items exist, the note has
    // a row in the list, and that row's match lies in a file.
    if (m_model.search().searchItems()) {
        if (const NoteItemPtr row = m_model.noteList().item(noteID); row && row->searchFile())
            matches.file = row->searchFile()->resourceID;
    }
    return matches;
}

QString LibraryEditorHost::notebookName(const QString &notebookID) const
{
    return m_model.organization().notebookName(notebookID);
}

std::optional<QString> LibraryEditorHost::noteTitle(const QString &noteID) const
{
    // The list row wins when there is one; the organization's title table covers notes outside the
    // current list. Empty means that neither knows the note.
    if (const NoteItemPtr row = m_model.noteList().item(noteID))
        return row->displayTitle();
    const auto &titles = m_model.organization().noteTitles();
    if (auto found = titles.find(noteID); found != titles.end())
        return found->second;
    return std::nullopt;
}

void LibraryEditorHost::openNoteLink(const NoteLink &link)
{
    // The queued call returns to the editor first and opens the link on a later pass of the event
    // loop. The guarded pointer turns it into nothing if the model has gone by then.
    QPointer<AppModel> model(&m_model);
    QMetaObject::invokeMethod(
        &m_model,
        [model, link] {
            if (model)
                model->notes().openNoteLink(link);
        },
        Qt::QueuedConnection);
}

} // namespace tovra
