// The commands on notes: a new note where the user is looking, opening a shortcut's target or
// a note link, copying a note's link, and trashing, restoring, deleting, moving and pinning
// notes (each reports its own failure). Holds no state of its own. Collaborators: the store,
// the NoteListController and OrganizationController it reloads, the SavingController that
// saves or drops a note's edits first, the PresentationController (selection, anchors, errors),
// the SearchController a shown note clears, and the Pasteboard. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <functional>
#include <memory>
#include <vector>

namespace tovra {

class ActiveEditor;
class NoteListController;
class NoteStore;
class OrganizationController;
class Pasteboard;
class PresentationController;
class SavingController;
class SearchController;

class NoteController : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        NoteStore &store;
        NoteListController &list;
        OrganizationController &organization;
        SavingController &saving;
        PresentationController &presentation;
        SearchController &search;
        const ActiveEditor &activeEditor;
    };
    // None is owned; all outlive the controller. `canAddNotes` is false while the user has not
    // chosen where notes are kept.
    NoteController(Collaborators collaborators, std::function<bool()> canAddNotes, QObject *parent = nullptr);

    // Where copied links go; without one nothing is copied.
    void setPasteboard(std::shared_ptr<Pasteboard> pasteboard) { m_pasteboard = std::move(pasteboard); }

    // A new empty text note where the user is looking, selected, its title focused.
    QFuture<void> newNote();
    // The same with one blank page of handwriting; nothing while Paper Notes are off.
    QFuture<void> newPaperNote();
    // Shows the linked note (in the Trash when it is there) and leaves its anchor for the
    // editor; says so when the note is gone.
    QFuture<void> openNoteLink(const NoteLink &link);
    // Puts a link to the note on the pasteboard, named by its title ("Untitled" when none is known).
    void copyNoteLink(const QString &noteID);
    // A note is selected in the list shown when that holds it (in the Trash when it is trashed,
    // else in All Notes); anything else becomes the scope.
    QFuture<void> open(const ShortcutTarget &target);

    QFuture<void> trashNotes(const std::vector<QString> &ids);
    QFuture<void> restoreNotes(const std::vector<QString> &ids);
    QFuture<void> deletePermanently(const std::vector<QString> &ids);
    QFuture<void> emptyTrash();
    QFuture<void> moveNotes(const std::vector<QString> &ids, const QString &notebookID);
    QFuture<void> setPinned(const std::vector<QString> &ids, bool pinned);

signals:
    // Notes went to or came back from the Trash, or were deleted: their tasks went with them.
    void notesTrashedOrDeleted();
    // Notes went to another notebook (stored): an open note's header follows, by any route.
    void notesMoved(const std::vector<QString> &ids);

private:
    // Trashes notes whose edits are written; `firstTry`: a note gone meanwhile may be left out.
    void trashFlushed(const std::vector<QString> &ids, bool firstTry, std::shared_ptr<QPromise<void>> done);
    // `reloadsList`: the list is read again for the new note, so its order and search place it.
    QFuture<void> createNote(const std::optional<DocNode> &document, const QString &failure, bool reloadsList = false);
    void showNewNote(const NoteSummary &summary, bool stackWithoutNotebook, bool reloadsList,
                     std::shared_ptr<QPromise<void>> done);
    // Shows the note selected in its row: in the list shown when that holds it, in the Trash
    // when it is trashed, else in All Notes. `summary`: the note as stored, none when it names
    // nothing; `asked`: the scope shown when the note was asked for (another one shown now wins).
    QFuture<void> showNote(const QString &id, const std::optional<NoteSummary> &summary, const NoteScope &asked);
    void deleteFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                    std::shared_ptr<std::vector<QString>> deleted, std::shared_ptr<QPromise<void>> done);

    NoteStore &m_store;                         // Not owned.
    NoteListController &m_list;                 // Not owned.
    OrganizationController &m_organization;     // Not owned.
    SavingController &m_saving;                 // Not owned.
    PresentationController &m_presentation;     // Not owned.
    SearchController &m_search;                 // Not owned.
    const ActiveEditor &m_activeEditor;         // Not owned.
    std::function<bool()> m_canAddNotes;
    std::shared_ptr<Pasteboard> m_pasteboard;
};

} // namespace tovra
