// The library model's sidebar shortcuts and saved searches.
#include "TovraNotes/AppModelInternal.h"

#include "TovraStore/NoteStore.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoStack>

namespace tovra {

using namespace model_internal;

namespace {
const QString deleteSearchAction = QStringLiteral("Delete Saved Search");

// Undo brings back a copy of the deleted saved search (a new identifier); redo deletes that copy.
class DeleteSavedSearchCommand final : public QUndoCommand {
public:
    DeleteSavedSearchCommand(AppModel *model, SavedSearch deleted)
        : QUndoCommand(deleteSearchAction), m_model(model), m_deleted(std::move(deleted))
    {
    }

    // Creating the search again is asynchronous, so m_restored is replaced before the store call
    // starts. A redo that comes early then chains onto this undo's result instead of an older one.
    void undo() override
    {
        if (!m_model)
            return;
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        m_restored = promise->future();
        QPointer<AppModel> model = m_model;
        // The continuation takes the future itself, not its value, so a store failure surfaces in
        // result() inside the try. The promise then still gets an answer, an absent id.
        model->store().createSavedSearch(m_deleted.name, m_deleted.query).then(model, [model, promise](QFuture<SavedSearch> made) {
            std::optional<QString> id;
            try {
                id = made.result().id;
            } catch (...) {
                // Not reported: the lists reload and redo finds nothing to delete.
            }
            // The new id is published after the lists have reloaded, so a waiting redo can't start
            // its deletion in the middle of that reload.
            model->refreshNotebooks().then(model, [promise, id] {
                promise->addResult(id);
                promise->finish();
            });
        });
    }

    // QUndoStack calls redo as soon as a command is pushed. That first call must do nothing, since
    // deleteSavedSearch pushes the command after the store has already deleted the search.
    void redo() override
    {
        if (m_first) {
            m_first = false; // the deletion itself already ran
            return;
        }
        if (!m_model)
            return;
        QPointer<AppModel> model = m_model;
        // Waits for the undo to deliver its id, which is absent when the search couldn't be
        // created again. The null undo stack keeps this deletion from pushing a second command
        // while the stack is replaying this one.
        m_restored.then(model, [model](std::optional<QString> id) {
            if (id && model)
                model->deleteSavedSearch(*id, nullptr);
        });
    }

private:
    QPointer<AppModel> m_model;
    SavedSearch m_deleted;
    QFuture<std::optional<QString>> m_restored;
    bool m_first = true;
};
} // namespace

// A note target gets a label in any case, with "Note" as the last resort. The other kinds return
// nothing when their entity isn't in the loaded lists.
std::optional<AppModel::ShortcutLabel> AppModel::shortcutLabel(const Shortcut &shortcut) const
{
    const QString &id = shortcut.target.entityID;
    switch (shortcut.target.targetCase) {
    case ShortcutTarget::Case::note: {
        // The loaded rows are asked first; m_noteTitles serves notes that the current list doesn't
        // hold.
        for (const NoteItemPtr &row : m_items) {
            if (row->id() == id)
                return ShortcutLabel{row->displayTitle(), QStringLiteral("doc.text")};
        }
        auto title = m_noteTitles.find(id);
        return ShortcutLabel{title != m_noteTitles.end() ? title->second : QStringLiteral("Note"), QStringLiteral("doc.text")};
    }
    case ShortcutTarget::Case::notebook:
        for (const Notebook &notebook : m_notebooks) {
            if (notebook.id == id)
                return ShortcutLabel{notebook.name, QStringLiteral("book.closed")};
        }
        return std::nullopt;
    case ShortcutTarget::Case::stack:
        for (const Stack &stack : m_stacks) {
            if (stack.id == id)
                return ShortcutLabel{stack.name, QStringLiteral("books.vertical")};
        }
        return std::nullopt;
    case ShortcutTarget::Case::tag:
        if (auto found = tag(id))
            return ShortcutLabel{found->name, QStringLiteral("tag")};
        return std::nullopt;
    case ShortcutTarget::Case::savedSearch:
        if (auto found = savedSearch(id))
            return ShortcutLabel{found->name, QStringLiteral("magnifyingglass")};
        return std::nullopt;
    }
    return std::nullopt;
}

// Compares targets rather than shortcut ids, so a caller can ask about an entity without knowing
// whether a shortcut exists for it.
bool AppModel::isShortcut(const ShortcutTarget &target) const
{
    return std::any_of(m_shortcuts.begin(), m_shortcuts.end(), [&](const Shortcut &s) { return s.target == target; });
}

QFuture<void> AppModel::toggleShortcut(const ShortcutTarget &target)
{
    auto done = startedPromise();
    const QString title = QStringLiteral("Couldn't change the shortcuts");
    // Both branches end here: the shortcuts are read back from the store rather than patched in
    // memory, so their ids and order are the store's. Everything is captured by value because this
    // runs after toggleShortcut has returned.
    auto reload = [this, done, target, title] {
        then(this, m_store->shortcuts(), title, done, [this, done, target](std::vector<Shortcut> shortcuts) {
            if (shortcuts != m_shortcuts) {
                m_shortcuts = std::move(shortcuts);
                emit shortcutsChanged();
            }
            // A note may lie outside the loaded rows, so its title is fetched before the future
            // ends. The other kinds take their names from lists the model already holds.
            if (target.targetCase == ShortcutTarget::Case::note)
                finishAfter(this, loadShortcutNoteTitles(), done);
            else
                done->finish();
        });
    };
    if (isShortcut(target))
        then(this, m_store->removeShortcut(target), title, done, reload);
    else
        then(this, m_store->addShortcut(target), title, done, [reload](const Shortcut &) { reload(); });
    return done->future();
}

QFuture<void> AppModel::moveShortcuts(const std::set<int> &rows, int offset)
{
    auto done = startedPromise();
    // The set is ordered, so its first element is the lowest row. An empty set or a lowest row out
    // of range ends at once without touching the store.
    if (rows.empty() || *rows.begin() < 0 || *rows.begin() >= int(m_shortcuts.size())) {
        done->finish();
        return done->future();
    }
    std::vector<QString> ids;
    for (const Shortcut &shortcut : m_shortcuts)
        ids.push_back(shortcut.id);
    const QString moved = ids[std::size_t(*rows.begin())];
    // The list move: the dragged rows, in order, land at the offset counted before the move.
    std::vector<QString> dragged;
    std::vector<QString> rest;
    int insertAt = 0;
    for (int i = 0; i < int(ids.size()); ++i) {
        if (rows.count(i)) {
            dragged.push_back(ids[std::size_t(i)]);
        } else {
            // The offset counts positions before the move, so dragged rows ahead of it must not be
            // counted. With A B C D, row 0 and offset 3, the rest is B C D and insertAt is 2,
            // which gives B C A D.
            if (i < offset)
                ++insertAt;
            rest.push_back(ids[std::size_t(i)]);
        }
    }
    rest.insert(rest.begin() + insertAt, dragged.begin(), dragged.end());
    const auto position = std::find(rest.begin(), rest.end(), moved);
    // The store is told which shortcut the moved one should precede. In B C A D the anchor for A
    // is D; an absent anchor means it landed at the end.
    const std::optional<QString> anchor = position + 1 == rest.end() ? std::nullopt : std::optional<QString>(*(position + 1));
    const QString title = QStringLiteral("Couldn't reorder the shortcuts");
    then(this, m_store->moveShortcut(moved, anchor), title, done, [this, done, title] {
        // The order is read back from the store, so m_shortcuts never holds the order worked out
        // above, just what was saved.
        then(this, m_store->shortcuts(), title, done, [this, done](std::vector<Shortcut> shortcuts) {
            if (shortcuts != m_shortcuts) {
                m_shortcuts = std::move(shortcuts);
                emit shortcutsChanged();
            }
            done->finish();
        });
    });
    return done->future();
}

std::optional<SavedSearch> AppModel::savedSearch(const QString &id) const
{
    for (const SavedSearch &search : m_savedSearches) {
        if (search.id == id)
            return search;
    }
    return std::nullopt;
}

QFuture<void> AppModel::saveCurrentSearch(const QString &name)
{
    auto done = startedPromise();
    // A search text of nothing but spaces counts as empty: the future is already finished on
    // return and no saved search is made.
    const QString query = m_searchText.trimmed();
    if (query.isEmpty()) {
        done->finish();
        return done->future();
    }
    then(this, m_store->createSavedSearch(name, query), QStringLiteral("Couldn't save the search"), done,
         [this, done](const SavedSearch &search) {
             // The lists reload before the scope moves to the new id, and the notes are refreshed
             // last because they depend on that scope. The returned future ends with that last
             // refresh.
             refreshNotebooks().then(this, [this, done, id = search.id] {
                 setScope(NoteScope::savedSearch(id));
                 finishAfter(this, refreshNotes(), done);
             });
         });
    return done->future();
}

QFuture<void> AppModel::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                          const std::optional<QString> &query)
{
    auto done = startedPromise();
    then(this, m_store->updateSavedSearch(id, name, query), QStringLiteral("Couldn't change the saved search"), done,
         [this, done, id](const SavedSearch &) {
             refreshNotebooks().then(this, [this, done, id] {
                 // The scope is read here, after the store and the lists are done, so a scope the
                 // user switched to meanwhile is the one that counts. The notes reload just when
                 // the changed search is on show.
                 if (m_scope == NoteScope::savedSearch(id))
                     finishAfter(this, refreshNotes(), done);
                 else
                     done->finish();
             });
         });
    return done->future();
}

QFuture<void> AppModel::deleteSavedSearch(const QString &id, QUndoStack *undo)
{
    auto done = startedPromise();
    // The copy is taken before the deletion because the undo command needs the name and query, and
    // the reload drops the search from the list. An id the model doesn't know gives no copy, and
    // so no undo step.
    const std::optional<SavedSearch> copy = savedSearch(id);
    // The stack belongs to the caller and may be destroyed while the store works; the guarded
    // pointer then turns null and the push is skipped.
    QPointer<QUndoStack> stack(undo);
    then(this, m_store->deleteSavedSearch(id), QStringLiteral("Couldn't delete the saved search"), done,
         [this, done, id, copy, stack] {
             // The scope must leave the search that no longer exists before the notes are read.
             // This refresh isn't waited for: the returned future follows the reload of the lists
             // below.
             if (m_scope == NoteScope::savedSearch(id)) {
                 setScope(NoteScope::all());
                 refreshNotes();
             }
             refreshNotebooks().then(this, [this, done, copy, stack] {
                 // The command is pushed once the deletion has succeeded. Pushing calls its redo
                 // at once, which the command's first-run flag turns into nothing.
                 if (copy && stack)
                     stack->push(new DeleteSavedSearchCommand(this, *copy));
                 done->finish();
             });
         });
    return done->future();
}

// With A, B and C selected, acting on B covers the whole selection, while acting on D outside it
// covers just D. The selection itself isn't changed.
std::vector<QString> AppModel::targets(const QString &noteID) const
{
    if (m_selection.contains(noteID) && m_selection.size() > 1)
        return selectedIDs();
    return {noteID};
}

} // namespace tovra
