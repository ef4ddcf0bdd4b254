// The library model's commands that trash, restore, delete, move and pin notes, and the
// rule for taking rows out of the list.
#include "TovraNotes/AppModelInternal.h"

#include "TovraStore/NoteStore.h"

#include <algorithm>

namespace tovra {

using namespace model_internal;

namespace {
// Changes notes in the store and then brings the visible list, the selection and the notebook
// counts into line. Trashing and moving flush the notes first, so the store call starts after
// their flush; rows are touched only once the store has succeeded. The two removeFromList
// overloads work on m_items and m_selection, and start a fresh reload if one is still under way.
// Most commands end with refreshNotebooks, and their future finishes after it.
bool contains(const std::vector<QString> &ids, const QString &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

// Updates rows in place without changing their order; a summary with no row in the list is
// ignored.
void AppModel::updateRows(const std::vector<NoteSummary> &summaries)
{
    for (const NoteSummary &summary : summaries) {
        for (const NoteItemPtr &row : m_items) {
            if (row->id() == summary.id)
                row->update(summary);
        }
    }
}

// Takes one row out and, if it was the whole selection, selects the row that moves into its place.
// Removing index 2 of 5 selects the new index 2; removing the last, index 4, gives min(4, 3) = 3.
void AppModel::removeFromList(const QString &id)
{
    const auto first = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &row) { return row->id() == id; });
    // Noted before the removal, because afterwards the row's old place can't be found.
    const std::optional<std::size_t> position =
        first == m_items.end() ? std::nullopt : std::optional<std::size_t>(first - m_items.begin());
    std::vector<NoteItemPtr> items = m_items;
    std::erase_if(items, [&](const NoteItemPtr &row) { return row->id() == id; });
    setItems(std::move(items));
    // A reload already on its way read the list before this change: read it again after it.
    if (m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    // Any other selection is left exactly as it is, even one that contains this id among others.
    if (m_selection != QSet<QString>{id})
        return;
    if (!position || m_items.empty()) {
        setSelection({});
        return;
    }
    setSelectedNoteID(m_items[std::min(*position, m_items.size() - 1)]->id());
}

// Removes several rows and drops their ids from the selection. A new row is selected only if
// everything selected was removed: with A, B, C, D and both B and C selected and removed, the
// first gap is index 1, which now holds D.
void AppModel::removeFromList(const std::vector<QString> &ids)
{
    if (ids.empty())
        return;
    const auto first =
        std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &row) { return contains(ids, row->id()); });
    const bool found = first != m_items.end();
    const std::size_t position = found ? std::size_t(first - m_items.begin()) : 0;
    // The empty check matters because all_of is true for an empty set, which would select a row
    // where nothing was selected.
    const bool takenWhole = !m_selection.isEmpty()
        && std::all_of(m_selection.begin(), m_selection.end(), [&](const QString &id) { return contains(ids, id); });
    std::vector<NoteItemPtr> items = m_items;
    std::erase_if(items, [&](const NoteItemPtr &row) { return contains(ids, row->id()); });
    setItems(std::move(items));
    // A reload already on its way read the list before this change: read it again after it.
    if (m_appliedGeneration != m_refreshGeneration)
        refreshNotes();
    QSet<QString> selection = m_selection;
    for (const QString &id : ids)
        selection.remove(id);
    setSelection(selection);
    if (!takenWhole || !found || m_items.empty())
        return;
    setSelectedNoteID(m_items[std::min(position, m_items.size() - 1)]->id());
}

QFuture<void> AppModel::trashNotes(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    flushNotes(ids).then(this, [this, ids, done] {
        then(this, m_store->trashNotes(ids), QStringLiteral("Couldn't move the notes to the Trash"), done, [this, ids, done] {
            std::vector<QString> removal;
            for (const QString &id : ids) {
                auto row = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &item) { return item->id() == id; });
                // A listed row that already carries a deletion date stays in the list. An id
                // without a row is still passed on, so that it leaves the selection.
                if (row == m_items.end() || !(*row)->deletedAt())
                    removal.push_back(id);
            }
            removeFromList(removal);
            refreshNotebooks().then(this, [done] { done->finish(); });
        });
    });
    return done->future();
}

QFuture<void> AppModel::restoreNotes(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    then(this, m_store->restoreNotes(ids), QStringLiteral("Couldn't restore the notes"), done, [this, ids, done] {
        auto reloadNotebooks = [this, done] { refreshNotebooks().then(this, [done] { done->finish(); }); };
        // In the Trash the restored rows only have to go. In other scopes they may have to appear,
        // which takes a reload of the notes.
        if (m_scope.scopeCase == NoteScope::Case::trash) {
            removeFromList(ids);
            reloadNotebooks();
        } else {
            refreshNotes().then(this, reloadNotebooks);
        }
    });
    return done->future();
}

QFuture<void> AppModel::deletePermanently(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    deleteFrom(std::make_shared<std::vector<QString>>(ids), 0, std::make_shared<std::vector<QString>>(), done);
    return done->future();
}

// Deletes one note per step, so a failure is reported and the rest still get their turn. Only ids
// that were really deleted are collected, and the list is changed once at the end.
void AppModel::deleteFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                          std::shared_ptr<std::vector<QString>> deleted, std::shared_ptr<QPromise<void>> done)
{
    if (index < ids->size()) {
        const QString id = (*ids)[index];
        m_store->deleteNotePermanently(id).then(this, [this, ids, index, deleted, done, id](QFuture<void> finished) {
            try {
                finished.waitForFinished();
                // Done only after the store has deleted the note, so a failed deletion keeps its
                // autosaver. The saver is discarded first, then released to deleteLater, so
                // erasing the map entry does not destroy it at once.
                auto entry = m_autosavers.find(id);
                if (entry != m_autosavers.end()) {
                    entry->second->discard();
                    entry->second.release()->deleteLater();
                    m_autosavers.erase(entry);
                }
                deleted->push_back(id);
            } catch (...) {
                report(std::current_exception(), QStringLiteral("Couldn't delete the note"));
            }
            deleteFrom(ids, index + 1, deleted, done);
        });
        return;
    }
    if (deleted->empty()) {
        done->finish();
        return;
    }
    // The single-id overload leaves a multiple selection untouched, so with more than one note
    // selected the list overload must run to drop the deleted id.
    if (deleted->size() == 1 && m_selection.size() <= 1)
        removeFromList(deleted->front());
    else
        removeFromList(*deleted);
    refreshNotebooks().then(this, [done] { done->finish(); });
}

QFuture<void> AppModel::emptyTrash()
{
    auto done = startedPromise();
    then(this, m_store->emptyTrash(), QStringLiteral("Couldn't empty the Trash"), done, [this, done](std::int64_t) {
        // Only the Trash scope shows the emptied notes, so other scopes keep their rows and
        // selection.
        if (m_scope.scopeCase == NoteScope::Case::trash) {
            setItems({});
            setSelection({});
        }
        refreshNotebooks().then(this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> AppModel::moveNotes(const std::vector<QString> &ids, const QString &notebookID)
{
    auto done = startedPromise();
    flushNotes(ids).then(this, [this, ids, notebookID, done] {
        then(this, m_store->moveNotes(ids, notebookID), QStringLiteral("Couldn't move the notes"), done,
             [this, ids, notebookID, done](const std::vector<NoteSummary> &summaries) {
                 updateRows(summaries);
                 auto reloadNotebooks = [this, done] { refreshNotebooks().then(this, [done] { done->finish(); }); };
                 // Rows leave the list only when another notebook is the one shown. Moving notes
                 // to notebook b while a is shown removes them; while b or all notes are shown
                 // they stay.
                 if (m_scope.scopeCase == NoteScope::Case::notebook && m_scope.id != notebookID) {
                     removeFromList(ids);
                     reloadNotebooks();
                 } else {
                     refreshIfQueryDependent().then(this, reloadNotebooks);
                 }
             });
    });
    return done->future();
}

QFuture<void> AppModel::setPinned(const std::vector<QString> &ids, bool pinned)
{
    auto done = startedPromise();
    then(this, m_store->setPinned(ids, pinned), QStringLiteral("Couldn't update the notes"), done,
         [this, done](const std::vector<NoteSummary> &summaries) {
             // Shows the new state on the existing rows at once, ahead of the reload that the
             // future waits for.
             updateRows(summaries);
             finishAfter(this, refreshNotes(), done);
         });
    return done->future();
}

} // namespace tovra
