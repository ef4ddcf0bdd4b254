// The library's organisation: notebooks, stacks, tags (with their tree), shortcuts (with the
// titles of the notes they point to) and saved searches; reloading them with the counts, and
// their commands. Collaborators: the store, the NoteListController whose scope, filters and
// rows the commands change, the saving controller that saves open notes before a notebook goes, the
// SearchController whose text a saved search keeps, and the Reporter. Main thread only.
#pragma once

#include "TovraNotes/Library/TagNode.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QUndoStack;

namespace tovra {

class NoteListController;
class NoteStore;
class Reporter;
class SearchController;
class SavingController;

class OrganizationController : public QObject {
    Q_OBJECT
public:
    // None is owned; all outlive the controller.
    OrganizationController(NoteStore &store, NoteListController &list, SavingController &saving,
                           const SearchController &search, Reporter &reporter, QObject *parent = nullptr);

    // --- The lists; each notifies only on a real change ---
    const std::vector<Notebook> &notebooks() const { return m_notebooks; }
    // Without a stack: the notebooks outside any known stack. In the order of `notebooks`.
    std::vector<Notebook> notebooks(const std::optional<QString> &stackID) const;
    // The loaded notebook's name, or the empty text.
    QString notebookName(const QString &notebookID) const;
    const std::vector<Stack> &stacks() const { return m_stacks; }
    QString stackName(const QString &stackID) const;
    const std::vector<Tag> &tags() const { return m_tags; }
    const std::vector<TagNode> &tagTree() const { return m_tagTree; }
    // Every assignment rebuilds the tree.
    void setTags(std::vector<Tag> tags);
    std::optional<Tag> tag(const QString &id) const;
    const std::vector<Shortcut> &shortcuts() const { return m_shortcuts; }
    const std::vector<SavedSearch> &savedSearches() const { return m_savedSearches; }
    std::optional<SavedSearch> savedSearch(const QString &id) const;
    // Titles of the notes that shortcuts point to ("Untitled" for an empty title).
    const std::map<QString, QString> &noteTitles() const { return m_noteTitles; }

    // Reloads every list, then the counts and the shortcuts' note titles.
    QFuture<void> refreshNotebooks();
    QFuture<void> loadShortcutNoteTitles();
    // After a save of a note: a shortcut to it takes its new title.
    void noteSaved(const NoteSummary &summary);

    // --- Notebooks and stacks ---
    QFuture<void> createNotebook(const QString &name, const std::optional<QString> &stackID);
    QFuture<void> renameNotebook(const QString &id, const QString &name);
    // Absent after a failure (reported).
    QFuture<std::optional<NotebookDeletion>> notebookDeletion(const Notebook &notebook);
    QFuture<void> deleteNotebook(const NotebookDeletion &deletion);
    QFuture<void> setStack(const QString &notebookID, const std::optional<QString> &stackID);
    QFuture<void> createStack(const QString &name, const std::optional<QString> &notebookID);
    QFuture<void> renameStack(const QString &id, const QString &name);
    QFuture<void> deleteStack(const QString &id);

    // --- Tags ---
    QFuture<std::optional<Tag>> createTag(const QString &name, const std::optional<QString> &parentID);
    QFuture<void> renameTag(const QString &id, const QString &name);
    QFuture<void> setTagColor(const QString &id, const std::optional<QString> &color);
    QFuture<void> moveTag(const QString &id, const std::optional<QString> &parentID);
    QFuture<void> deleteTag(const QString &id);
    QFuture<void> addTag(const QString &name, const std::vector<QString> &noteIDs);
    // Tags the notes with an existing tag; one deleted meanwhile fails and is not made again.
    QFuture<void> addTagByID(const QString &tagID, const std::vector<QString> &noteIDs);
    // Takes the tag off the notes, then updates their rows and the lists.
    QFuture<void> removeTag(const QString &tagID, const std::vector<QString> &noteIDs);
    // Removes the tag when every note's row (in the list or the search results) carries it,
    // else adds it to all.
    QFuture<void> toggleTag(const QString &id, const std::vector<QString> &noteIDs);

    // --- Shortcuts and saved searches ---
    struct ShortcutLabel {
        QString title;
        QString symbol; // the name of the symbol shown before it
        friend bool operator==(const ShortcutLabel &, const ShortcutLabel &) = default;
    };
    // Absent when the target is no longer loaded (notes always have one).
    std::optional<ShortcutLabel> shortcutLabel(const Shortcut &shortcut) const;
    bool isShortcut(const ShortcutTarget &target) const;
    QFuture<void> toggleShortcut(const ShortcutTarget &target);
    // A list drag: the dragged rows and the destination offset in the list before the move.
    QFuture<void> moveShortcuts(const std::set<int> &rows, int offset);
    QFuture<void> saveCurrentSearch(const QString &name);
    QFuture<void> updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                    const std::optional<QString> &query);
    // With an undo stack, deleting can be undone (a new saved search of the same name and query).
    QFuture<void> deleteSavedSearch(const QString &id, QUndoStack *undo = nullptr);
    // Undo of a deletion: a new saved search like the deleted one; its id, none after a failure
    // (not reported: the lists reload and a redo finds nothing to delete).
    QFuture<std::optional<QString>> recreateSavedSearch(const SavedSearch &deleted);

signals:
    // A reload of the lists starts: link titles may change.
    void listsReloading();
    // The notebooks were read from the store (changed or not).
    void notebooksLoaded();
    void notebooksChanged();
    void stacksChanged();
    void tagsChanged();
    void shortcutsChanged();
    void savedSearchesChanged();
    void noteTitlesChanged();
    // A notebook was deleted and its notes went to the Trash with their tasks.
    void notesTrashedOrDeleted();

private:
    // Reloads the lists, then the notes too when `notesToo` says so once the lists are in.
    void reloadListsThenQueryDependent(std::shared_ptr<QPromise<void>> done);
    void reloadListsThenNotesIf(std::function<bool()> notesToo, std::shared_ptr<QPromise<void>> done);
    void tagError(const std::exception_ptr &error, const QString &fallback);
    // After the tags of notes changed: rows, then the organisation lists.
    void tagsChangedOnNotes(const std::vector<NoteSummary> &summaries, std::shared_ptr<QPromise<void>> done);
    void loadTitlesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                        std::shared_ptr<std::map<QString, QString>> titles, std::shared_ptr<QPromise<void>> done);

    NoteStore &m_store;               // Not owned.
    NoteListController &m_list;       // Not owned.
    SavingController &m_saving;               // Not owned.
    const SearchController &m_search; // Not owned.
    Reporter &m_reporter;             // Not owned.
    std::vector<Notebook> m_notebooks;
    std::vector<Stack> m_stacks;
    std::vector<Tag> m_tags;
    std::vector<TagNode> m_tagTree;
    std::vector<Shortcut> m_shortcuts;
    std::vector<SavedSearch> m_savedSearches;
    std::map<QString, QString> m_noteTitles;
};

} // namespace tovra
