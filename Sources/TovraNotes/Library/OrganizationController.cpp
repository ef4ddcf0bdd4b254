/*
 * Sends changes to notebooks, stacks, tags, shortcuts and saved searches to the store, and keeps
 * loaded copies of them that the lookups answer from. A typical command reloads those copies
 * through refreshNotebooks once the store has accepted the change, then moves the note list's
 * scope or refreshes its rows where the change affects them; the shortcut commands reread the
 * shortcuts alone. One shared promise is handed down the chain of callbacks, so the returned
 * future covers the list reload as well as the store call. Lookups are synchronous and show a
 * change once its reload has come through. Deleting a saved search can also push an undo command,
 * which calls back into the controller to recreate the search or delete it again.
 */
#include "TovraNotes/Library/OrganizationController.h"

#include "TovraNotes/Support/ControllerSteps.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace tovra {

using namespace controller_steps;

namespace {
// Stores the value when it differs and tells the caller whether it did. refreshNotebooks emits a
// list's changed signal on true, so a reload that reads the same data emits none of them.
template <typename T>
bool assign(std::vector<T> &field, std::vector<T> value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

const QString loadFailure = QStringLiteral("Couldn't load notebooks");
const QString deleteSearchAction = QStringLiteral("Delete Saved Search");

// Undo brings back a copy of the deleted saved search (a new identifier); redo deletes that copy.
class DeleteSavedSearchCommand final : public QUndoCommand {
public:
    // Keeps the whole search and not just its id, because undo needs the name and query after the
    // store has dropped the original.
    DeleteSavedSearchCommand(OrganizationController *organization, SavedSearch deleted)
        : QUndoCommand(deleteSearchAction), m_organization(organization), m_deleted(std::move(deleted))
    {
    }

    // Starts the recreation and keeps its future without waiting for it. The copy gets a new id,
    // so a later redo must take the id from m_restored and not from m_deleted.
    void undo() override
    {
        if (m_organization)
            m_restored = m_organization->recreateSavedSearch(m_deleted);
    }

    // QUndoStack::push calls redo at once, before any undo has run. Without the m_first check that
    // call would go on to wait for a restored search that doesn't exist yet.
    void redo() override
    {
        if (m_first) {
            m_first = false; // the deletion itself already ran
            return;
        }
        if (!m_organization)
            return;
        // The callback captures this local pointer and not the command, since the undo stack may
        // destroy the command before the recreation finishes.
        QPointer<OrganizationController> organization = m_organization;
        // A redo that follows quickly on an undo waits here until the new id is known. The null
        // undo stack keeps this deletion from pushing a second command while the first is being
        // redone.
        whenFinished(organization.data(), m_restored, [organization](std::optional<QString> id) {
            if (id && organization)
                organization->deleteSavedSearch(*id, nullptr);
        });
    }

private:
    // The undo stack owns the command and may outlive the controller; undo and redo then do
    // nothing.
    QPointer<OrganizationController> m_organization;
    SavedSearch m_deleted;
    // The latest undo's result. A further undo replaces it: after undo, redo, undo it refers to
    // the second copy, whose id differs from the first one's.
    QFuture<std::optional<QString>> m_restored;
    bool m_first = true;
};
} // namespace

OrganizationController::OrganizationController(NoteStore &store, NoteListController &list, SavingController &saving,
                                               const SearchController &search, Reporter &reporter, QObject *parent)
    : QObject(parent), m_store(store), m_list(list), m_saving(saving), m_search(search), m_reporter(reporter)
{
}

// The predicate is asked after the lists have loaded, not when the command was called, so a scope
// changed in the meantime counts.
void OrganizationController::reloadListsThenNotesIf(std::function<bool()> notesToo, std::shared_ptr<QPromise<void>> done)
{
    whenFinished(this, refreshNotebooks(), [this, notesToo, done] {
        if (notesToo())
            finishAfter(this, m_list.refreshNotes(), done);
        else
            done->finish();
    });
}

// A tag's or a stack's new name or place changes what a saved search, a filter or a shown
// search finds.
void OrganizationController::reloadListsThenQueryDependent(std::shared_ptr<QPromise<void>> done)
{
    whenFinished(this, refreshNotebooks(), [this, done] { finishAfter(this, m_list.refreshIfQueryDependent(), done); });
}

// Resolves after the lists have reloaded, so savedSearch can already find the copy when the caller
// receives its id.
QFuture<std::optional<QString>> OrganizationController::recreateSavedSearch(const SavedSearch &deleted)
{
    // Held by a shared pointer because QPromise can't be copied, while the nested callbacks below
    // have to carry it along.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    whenFinished(this, m_store.search().createSavedSearch(deleted.name, deleted.query),
                 [this, promise](QFuture<SavedSearch> made) {
                     // Stays empty when resultOf throws; redo tests for that before it deletes.
                     std::optional<QString> id;
                     try {
                         id = resultOf(made).id;
                     } catch (const std::exception &error) {
                         // Not reported: the lists reload and redo finds nothing to delete.
                         qCWarning(logApp, "Couldn't bring back a saved search: %s", error.what());
                     }
                     whenFinished(this, refreshNotebooks(), [promise, id] {
                         promise->addResult(id);
                         promise->finish();
                     });
                 });
    return promise->future();
}

// Reads the lists one after another, each read starting in the callback of the one before. A
// failed read therefore leaves the later lists, the counts and the titles as they were, while
// lists already taken over stay updated.
QFuture<void> OrganizationController::refreshNotebooks()
{
    auto done = startedPromise();
    // Sent before the first read starts, while the lookups still give the old data.
    emit listsReloading();
    NoteStore *store = &m_store;
    then(this, m_reporter, store->organization().notebooks(), loadFailure, done, [this, store, done](std::vector<Notebook> notebooks) {
        // Notebooks arrive before stacks. Until the stacks are in, a notebook in a newly made
        // stack counts as outside any known stack; stacksChanged then tells listeners to group
        // again.
        if (assign(m_notebooks, std::move(notebooks)))
            emit notebooksChanged();
        emit notebooksLoaded();
        then(this, m_reporter, store->organization().stacks(), loadFailure, done, [this, store, done](std::vector<Stack> stacks) {
            if (assign(m_stacks, std::move(stacks)))
                emit stacksChanged();
            then(this, m_reporter, store->organization().tags(), loadFailure, done, [this, store, done](std::vector<Tag> tags) {
                // Goes through setTags and not assign, because the tag tree has to be rebuilt
                // along with the list.
                setTags(std::move(tags));
                then(this, m_reporter, store->organization().shortcuts(), loadFailure, done, [this, store, done](std::vector<Shortcut> shortcuts) {
                    if (assign(m_shortcuts, std::move(shortcuts)))
                        emit shortcutsChanged();
                    then(this, m_reporter, store->search().savedSearches(), loadFailure, done,
                         [this, store, done](std::vector<SavedSearch> searches) {
                             if (assign(m_savedSearches, std::move(searches)))
                                 emit savedSearchesChanged();
                             then(this, m_reporter, store->search().counts(), loadFailure, done, [this, done](NoteCounts counts) {
                                 m_list.setCounts(std::move(counts));
                                 // Titles come last, since their note ids are taken from
                                 // m_shortcuts, which had to be read first.
                                 finishAfter(this, loadShortcutNoteTitles(), done);
                             });
                         });
                });
            });
        });
    });
    return done->future();
}

// Collects the note ids up front, so a change to m_shortcuts during the reads doesn't disturb the
// walk. With no note shortcuts the walk ends at once and clears the titles left from earlier ones.
QFuture<void> OrganizationController::loadShortcutNoteTitles()
{
    auto done = startedPromise();
    auto ids = std::make_shared<std::vector<QString>>();
    for (const Shortcut &shortcut : m_shortcuts) {
        if (shortcut.target.targetCase == ShortcutTarget::Case::note)
            ids->push_back(shortcut.target.entityID);
    }
    loadTitlesFrom(ids, 0, std::make_shared<std::map<QString, QString>>(), done);
    return done->future();
}

// Updates a shortcut's title from the saved summary, without a store read. A note that no shortcut
// points to is ignored, which keeps m_noteTitles from filling up with other notes.
void OrganizationController::noteSaved(const NoteSummary &summary)
{
    const bool shortcut = std::any_of(m_shortcuts.begin(), m_shortcuts.end(), [&](const Shortcut &s) {
        return s.target.targetCase == ShortcutTarget::Case::note && s.target.entityID == summary.id;
    });
    if (!shortcut)
        return;
    const QString title = summary.title.isEmpty() ? QStringLiteral("Untitled") : summary.title;
    const auto known = m_noteTitles.find(summary.id);
    // An unchanged title ends here, so saving a note's body alone doesn't emit noteTitlesChanged.
    if (known != m_noteTitles.end() && known->second == title)
        return;
    m_noteTitles[summary.id] = title;
    emit noteTitlesChanged();
}

// Reads one title per call and calls itself for the next index when the read finishes. For two ids
// it runs with index 0, 1 and 2; at 2 the index equals the size and the result is taken over.
// Titles gather in a separate map, so listeners get at most one signal per walk, and the titles of
// removed shortcuts drop out when the map is replaced.
void OrganizationController::loadTitlesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                              std::shared_ptr<std::map<QString, QString>> titles, std::shared_ptr<QPromise<void>> done)
{
    if (index >= ids->size()) {
        if (*titles != m_noteTitles) {
            m_noteTitles = std::move(*titles);
            emit noteTitlesChanged();
        }
        done->finish();
        return;
    }
    const QString id = (*ids)[index];
    whenFinished(this, m_store.notes().summary(id), [this, ids, index, titles, done, id](QFuture<NoteSummary> found) {
        try {
            const QString title = resultOf(found).title;
            (*titles)[id] = title.isEmpty() ? QStringLiteral("Untitled") : title;
        } catch (const StoreError &error) {
            // A gone note's shortcut shows no title; any other failure leaves it without one too.
            if (error.kind() != StoreError::Kind::notFound)
                qCWarning(logApp, "Couldn't read a shortcut's note title: %s", error.what());
        } catch (const std::exception &error) {
            qCWarning(logApp, "Couldn't read a shortcut's note title: %s", error.what());
        }
        // Stands outside the try block, so a note that can't be read is skipped and the walk still
        // reaches the end, where done is finished.
        loadTitlesFrom(ids, index + 1, titles, done);
    });
}

// Without an id, a notebook whose stackID matches no loaded stack counts as unstacked. If only
// stack S1 is loaded, a notebook in S2 is listed here; otherwise it would show up neither under a
// stack nor outside one.
std::vector<Notebook> OrganizationController::notebooks(const std::optional<QString> &stackID) const
{
    std::vector<Notebook> result;
    for (const Notebook &notebook : m_notebooks) {
        if (stackID) {
            if (notebook.stackID == stackID)
                result.push_back(notebook);
            continue;
        }
        const bool inKnownStack = notebook.stackID
            && std::any_of(m_stacks.begin(), m_stacks.end(), [&](const Stack &stack) { return stack.id == *notebook.stackID; });
        if (!inKnownStack)
            result.push_back(notebook);
    }
    return result;
}

// Searches the loaded stacks; an unknown id gives an empty string.
QString OrganizationController::stackName(const QString &stackID) const
{
    for (const Stack &stack : m_stacks) {
        if (stack.id == stackID)
            return stack.name;
    }
    return {};
}

// The lists load before the scope moves, so the new notebook can be looked up by id when the note
// list switches to it. A failed creation leaves the scope alone.
QFuture<void> OrganizationController::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().createNotebook(name, stackID), QString(), done,
        [this, done](const Notebook &notebook) {
            whenFinished(this, refreshNotebooks(), [this, done, id = notebook.id] {
                m_list.setScope(NoteScope::notebook(id));
                finishAfter(this, m_list.refreshNotes(), done);
            });
        },
        [this](std::exception_ptr error) {
            // An error without a store kind compares unequal here and so gets the general report.
            if (storeErrorKind(error) == StoreError::Kind::emptyName)
                m_reporter.setErrorMessage(QStringLiteral("A notebook needs a name."));
            else
                m_reporter.report(error, QStringLiteral("Couldn't create the notebook"));
        });
    return done->future();
}

QFuture<void> OrganizationController::renameNotebook(const QString &id, const QString &name)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().renameNotebook(id, name),
         QStringLiteral("Couldn't rename the notebook"), done,
         [this, done](const Notebook &) { finishAfter(this, refreshNotebooks(), done); });
    return done->future();
}

// The first half of deleting a notebook: counts its notes and packs the count with the notebook,
// for deleteNotebook to hand back to the store. A failed count is reported with the deletion's
// message and still resolves the future, with an empty result.
QFuture<std::optional<NotebookDeletion>> OrganizationController::notebookDeletion(const Notebook &notebook)
{
    auto promise = std::make_shared<QPromise<std::optional<NotebookDeletion>>>();
    promise->start();
    whenFinished(this, m_store.organization().notesToDelete(notebook.id), [this, promise, notebook](QFuture<std::int64_t> counted) {
        try {
            promise->addResult(std::optional<NotebookDeletion>(NotebookDeletion{notebook, resultOf(counted)}));
        } catch (...) {
            m_reporter.report(std::current_exception(), QStringLiteral("Couldn't delete the notebook"));
            promise->addResult(std::optional<NotebookDeletion>());
        }
        promise->finish();
    });
    return promise->future();
}

// The order matters: open edits are saved, the notebook's notes are listed, the notebook is
// deleted, then the note list is updated. The listing has to come before the deletion, because the
// ids of the rows to remove can't be found through the notebook's scope once it is gone.
QFuture<void> OrganizationController::deleteNotebook(const NotebookDeletion &deletion)
{
    auto done = startedPromise();
    // Shared by the listing and the deletion, so a failure in either is explained in the same way.
    auto failed = [this, deletion](std::exception_ptr error) {
        const auto kind = storeErrorKind(error);
        if (kind == StoreError::Kind::notebookNotesChanged) {
            m_reporter.setErrorMessage(deletion.changedMessage());
            // The count the caller holds is out of date, so the lists and counts are reloaded. The
            // returned future isn't tied to this reload.
            refreshNotebooks();
        } else if (kind == StoreError::Kind::cannotDeleteDefaultNotebook) {
            m_reporter.setErrorMessage(QStringLiteral("The default notebook can't be deleted."));
        } else {
            m_reporter.report(error, QStringLiteral("Couldn't delete the notebook"));
        }
    };
    const QString id = deletion.id();
    whenFinished(this, m_saving.flushAll(), [this, done, failed, id, deletion] {
        then(this, m_reporter, m_store.search().notes(NoteScope::notebook(id), NoteSort::updated, SortDirection::descending), QString(), done,
            [this, done, failed, id, deletion](const std::vector<NoteSummary> &listed) {
                std::vector<QString> ids;
                for (const NoteSummary &note : listed)
                    ids.push_back(note.id);
                // Passing the earlier count lets the store refuse with notebookNotesChanged when,
                // say, 3 notes were counted but the notebook now holds 4.
                then(this, m_reporter, m_store.organization().deleteNotebookTrashingNotes(id, deletion.notes), QString(), done,
                    [this, done, id, ids](const std::vector<QString> &) {
                        emit notesTrashedOrDeleted();
                        // Rows go before the reloads start, so the trashed notes don't stay
                        // visible while the store is being read.
                        m_list.removeFromList(ids);
                        // A list still scoped to the deleted notebook would refer to something
                        // that no longer exists, so it falls back to all notes before it is
                        // refreshed.
                        if (m_list.scope() == NoteScope::notebook(id))
                            m_list.setScope(NoteScope::all());
                        whenFinished(this, refreshNotebooks(),
                                     [this, done] { finishAfter(this, m_list.refreshNotes(), done); });
                    },
                    failed);
            },
            failed);
    });
    return done->future();
}

QFuture<void> OrganizationController::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().setStack(notebookID, stackID),
         QStringLiteral("Couldn't move the notebook"), done,
         [this, done](const Notebook &) { reloadListsThenQueryDependent(done); });
    return done->future();
}

// With a notebook id this takes two store calls in sequence, since setStack needs the id of the
// stack just made. Without one, the new stack stays empty and the lists reload straight away.
QFuture<void> OrganizationController::createStack(const QString &name, const std::optional<QString> &notebookID)
{
    auto done = startedPromise();
    auto failed = [this](std::exception_ptr error) {
        if (storeErrorKind(error) == StoreError::Kind::emptyName)
            m_reporter.setErrorMessage(QStringLiteral("A stack needs a name."));
        else
            m_reporter.report(error, QStringLiteral("Couldn't create the stack"));
    };
    then(this, m_reporter, m_store.organization().createStack(name), QString(), done,
        [this, done, notebookID, failed](const Stack &stack) {
            if (!notebookID) {
                finishAfter(this, refreshNotebooks(), done);
                return;
            }
            then(this, m_reporter, m_store.organization().setStack(*notebookID, stack.id), QString(), done,
                [this, done](const Notebook &) { finishAfter(this, refreshNotebooks(), done); }, failed);
        },
        failed);
    return done->future();
}

QFuture<void> OrganizationController::renameStack(const QString &id, const QString &name)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().renameStack(id, name), QStringLiteral("Couldn't rename the stack"),
         done, [this, done](const Stack &) { reloadListsThenQueryDependent(done); });
    return done->future();
}

QFuture<void> OrganizationController::deleteStack(const QString &id)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().deleteStack(id), QStringLiteral("Couldn't delete the stack"), done, [this, done, id] {
        if (m_list.scope() == NoteScope::stack(id)) {
            m_list.setScope(NoteScope::all());
            // Started but not waited for: the returned future follows the reload of the lists
            // below.
            m_list.refreshNotes();
        }
        finishAfter(this, refreshNotebooks(), done);
    });
    return done->future();
}


QString OrganizationController::notebookName(const QString &notebookID) const
{
    for (const Notebook &notebook : m_notebooks) {
        if (notebook.id == notebookID)
            return notebook.name;
    }
    return {};
}


void OrganizationController::setTags(std::vector<Tag> tags)
{
    // Compared before the move, because afterwards m_tags no longer holds the old list and the
    // parameter's content is unspecified.
    const bool changed = tags != m_tags;
    m_tags = std::move(tags);
    std::vector<TagNode> tree = TagNode::tree(m_tags);
    const bool treeChanged = tree != m_tagTree;
    m_tagTree = std::move(tree);
    // One signal covers both the flat list and the tree, so a listener reads both after it.
    if (changed || treeChanged)
        emit tagsChanged();
}

// Gives a copy, so the result stays valid when a reload replaces m_tags.
std::optional<Tag> OrganizationController::tag(const QString &id) const
{
    for (const Tag &candidate : m_tags) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

// The shared wording for tag commands that take a name. Kinds that a different name would cure get
// their own sentence; the rest are reported with the caller's fallback.
void OrganizationController::tagError(const std::exception_ptr &error, const QString &fallback)
{
    // An error without a store kind is treated as sqlite, which has no case here and so reaches
    // the default branch.
    switch (storeErrorKind(error).value_or(StoreError::Kind::sqlite)) {
    case StoreError::Kind::duplicateName:
        m_reporter.setErrorMessage(QStringLiteral("There's already a tag with that name."));
        return;
    case StoreError::Kind::invalidName:
        m_reporter.setErrorMessage(
            QStringLiteral("Tag names can't contain commas or double quotes, or be longer than 100 characters."));
        return;
    case StoreError::Kind::emptyName:
        m_reporter.setErrorMessage(QStringLiteral("A tag needs a name."));
        return;
    default:
        m_reporter.report(error, fallback);
    }
}

// The store returns the changed notes, so their rows are updated first without another read. A
// list that depends on a query is then refreshed, as a note may now enter or leave it, and the
// organisation lists come last with their counts.
void OrganizationController::tagsChangedOnNotes(const std::vector<NoteSummary> &summaries, std::shared_ptr<QPromise<void>> done)
{
    m_list.updateRows(summaries);
    auto reload = [this, done] { finishAfter(this, refreshNotebooks(), done); };
    whenFinished(this, m_list.refreshIfQueryDependent(), reload);
}

// On success it resolves after the reload, so tag() finds the new tag when the caller continues.
QFuture<std::optional<Tag>> OrganizationController::createTag(const QString &name, const std::optional<QString> &parentID)
{
    auto promise = std::make_shared<QPromise<std::optional<Tag>>>();
    promise->start();
    whenFinished(this, m_store.organization().createTag(name, parentID), [this, promise](QFuture<Tag> created) {
        try {
            const Tag made = resultOf(created);
            whenFinished(this, refreshNotebooks(), [promise, made] {
                promise->addResult(std::optional<Tag>(made));
                promise->finish();
            });
        } catch (...) {
            // A store failure surfaces here when resultOf throws. The promise has to be finished
            // on this path too, because the callback that would have finished it was never set up.
            tagError(std::current_exception(), QStringLiteral("Couldn't create the tag"));
            promise->addResult(std::optional<Tag>());
            promise->finish();
        }
    });
    return promise->future();
}

QFuture<void> OrganizationController::renameTag(const QString &id, const QString &name)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().renameTag(id, name), QString(), done,
        [this, done](const Tag &) { reloadListsThenQueryDependent(done); },
        [this](std::exception_ptr error) { tagError(error, QStringLiteral("Couldn't rename the tag")); });
    return done->future();
}

// Unlike a rename or a move, a color change reloads the lists but doesn't refresh the shown notes.
QFuture<void> OrganizationController::setTagColor(const QString &id, const std::optional<QString> &color)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().setTagColor(id, color),
         QStringLiteral("Couldn't change the tag's color"), done,
         [this, done](const Tag &) { finishAfter(this, refreshNotebooks(), done); });
    return done->future();
}

QFuture<void> OrganizationController::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().moveTag(id, parentID), QString(), done,
        [this, done](const Tag &) { reloadListsThenQueryDependent(done); },
        [this](std::exception_ptr error) {
            // One error kind stands for both a cycle and too deep a nesting, so the sentence names
            // both.
            if (storeErrorKind(error) == StoreError::Kind::invalidParent)
                m_reporter.setErrorMessage(QStringLiteral(
                    "A tag can't go inside itself or a tag inside it, or more than 16 levels deep."));
            else
                m_reporter.report(error, QStringLiteral("Couldn't move the tag"));
        });
    return done->future();
}

QFuture<void> OrganizationController::deleteTag(const QString &id)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().deleteTag(id), QStringLiteral("Couldn't delete the tag"), done, [this, done, id] {
        // A leftover filter would go on narrowing the list by a tag that no longer exists. The id
        // is erased from a copy, which is then set back: with A and B filtered and A deleted, B
        // stays.
        ListFilters filters = m_list.filters();
        std::erase(filters.tagIDs, id);
        m_list.setFilters(filters);
        if (m_list.scope() == NoteScope::tag(id))
            m_list.setScope(NoteScope::all());
        whenFinished(this, refreshNotebooks(), [this, done] { finishAfter(this, m_list.refreshNotes(), done); });
    });
    return done->future();
}

QFuture<void> OrganizationController::addTagByID(const QString &tagID, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().addTag(tagID, noteIDs), QStringLiteral("Couldn't add the tag"), done,
         [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); });
    return done->future();
}

// Takes two store calls: ensureTag turns the name into a tag, and the second call uses that tag's
// id. A failure in either goes to tagError, since the name itself can be refused.
QFuture<void> OrganizationController::addTag(const QString &name, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    auto failed = [this](std::exception_ptr error) { tagError(error, QStringLiteral("Couldn't add the tag")); };
    then(this, m_reporter, m_store.organization().ensureTag(name), QString(), done,
        [this, done, noteIDs, failed](const Tag &tag) {
            then(this, m_reporter, m_store.organization().addTag(tag.id, noteIDs), QString(), done,
                [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); }, failed);
        },
        failed);
    return done->future();
}

QFuture<void> OrganizationController::removeTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.organization().removeTag(tagID, noteIDs), QStringLiteral("Couldn't remove the tag"),
         done, [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); });
    return done->future();
}

QFuture<void> OrganizationController::toggleTag(const QString &id, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    // The rows decide, not the store, and a note without a row counts as untagged. If two of three
    // notes carry the tag, it is added to all three; toggling again then finds it on all and
    // removes it. all_of is true for an empty range, so the check for an empty list is needed to
    // keep that case out of the remove branch.
    const bool remove = !noteIDs.empty() && std::all_of(noteIDs.begin(), noteIDs.end(), [&](const QString &noteID) {
        const NoteItemPtr row = m_list.item(noteID);
        return row && std::find(row->tagIDs().begin(), row->tagIDs().end(), id) != row->tagIDs().end();
    });
    auto changed = [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); };
    if (remove)
        then(this, m_reporter, m_store.organization().removeTag(id, noteIDs), QStringLiteral("Couldn't remove the tag"),
             done, changed);
    else
        then(this, m_reporter, m_store.organization().addTag(id, noteIDs), QStringLiteral("Couldn't add the tag"), done,
             changed);
    return done->future();
}


std::optional<OrganizationController::ShortcutLabel> OrganizationController::shortcutLabel(const Shortcut &shortcut) const
{
    const QString &id = shortcut.target.entityID;
    switch (shortcut.target.targetCase) {
    case ShortcutTarget::Case::note: {
        // A row in the list comes first, as it has the display title at hand. m_noteTitles covers
        // notes outside the current list, and the word Note fills in while a title isn't loaded or
        // couldn't be read.
        for (const NoteItemPtr &row : m_list.items()) {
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
    // Reached only if targetCase holds a value outside the cases above.
    return std::nullopt;
}

// Answers from the loaded shortcuts, not from the store; toggleShortcut chooses between adding and
// removing by this.
bool OrganizationController::isShortcut(const ShortcutTarget &target) const
{
    return std::any_of(m_shortcuts.begin(), m_shortcuts.end(), [&](const Shortcut &s) { return s.target == target; });
}

QFuture<void> OrganizationController::toggleShortcut(const ShortcutTarget &target)
{
    auto done = startedPromise();
    const QString title = QStringLiteral("Couldn't change the shortcuts");
    // Runs after an addition or a removal. Rereading the shortcuts alone is enough, as neither
    // change touches the other lists or the counts.
    auto reload = [this, done, target, title] {
        then(this, m_reporter, m_store.organization().shortcuts(), title, done, [this, done, target](std::vector<Shortcut> shortcuts) {
            if (shortcuts != m_shortcuts) {
                m_shortcuts = std::move(shortcuts);
                emit shortcutsChanged();
            }
            // Needed after a removal as well: the walk fetches the title for a new note shortcut
            // and drops the title of a removed one.
            if (target.targetCase == ShortcutTarget::Case::note)
                finishAfter(this, loadShortcutNoteTitles(), done);
            else
                done->finish();
        });
    };
    if (isShortcut(target))
        then(this, m_reporter, m_store.organization().removeShortcut(target), title, done, reload);
    else
        then(this, m_reporter, m_store.organization().addShortcut(target), title, done,
             [reload](const Shortcut &) { reload(); });
    return done->future();
}

QFuture<void> OrganizationController::moveShortcuts(const std::set<int> &rows, int offset)
{
    auto done = startedPromise();
    // A std::set is sorted, so its first element is the smallest row, and checking that one rules
    // out negative rows altogether. Larger rows past the end are ignored by the loop below, which
    // visits valid indexes only.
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
    // Counts the undragged rows before the offset, which turns the offset into a position in rest.
    // Dragging row 0 of A B C D to offset 3 gives rest B C D and insertAt 2, hence B C A D. The
    // count can't exceed the size of rest, so an offset past the end means the end, and a negative
    // one the start.
    int insertAt = 0;
    for (int i = 0; i < int(ids.size()); ++i) {
        if (rows.count(i)) {
            dragged.push_back(ids[std::size_t(i)]);
        } else {
            if (i < offset)
                ++insertAt;
            rest.push_back(ids[std::size_t(i)]);
        }
    }
    rest.insert(rest.begin() + insertAt, dragged.begin(), dragged.end());
    const auto position = std::find(rest.begin(), rest.end(), moved);
    // The shortcut that follows the moved one in the new order: D in the example above. In the
    // last place there is none, so the anchor is empty.
    const std::optional<QString> anchor = position + 1 == rest.end() ? std::nullopt : std::optional<QString>(*(position + 1));
    const QString title = QStringLiteral("Couldn't reorder the shortcuts");
    then(this, m_reporter, m_store.organization().moveShortcut(moved, anchor), title, done, [this, done, title] {
        // The order is read back from the store and not taken from rest, so what is shown is what
        // was stored.
        then(this, m_reporter, m_store.organization().shortcuts(), title, done, [this, done](std::vector<Shortcut> shortcuts) {
            if (shortcuts != m_shortcuts) {
                m_shortcuts = std::move(shortcuts);
                emit shortcutsChanged();
            }
            done->finish();
        });
    });
    return done->future();
}

std::optional<SavedSearch> OrganizationController::savedSearch(const QString &id) const
{
    for (const SavedSearch &search : m_savedSearches) {
        if (search.id == id)
            return search;
    }
    return std::nullopt;
}

QFuture<void> OrganizationController::saveCurrentSearch(const QString &name)
{
    auto done = startedPromise();
    // Read at the time of the call, so later typing doesn't change what is saved. Text of spaces
    // alone becomes empty and ends the command without a store call or a message.
    const QString query = m_search.searchText().trimmed();
    if (query.isEmpty()) {
        done->finish();
        return done->future();
    }
    then(this, m_reporter, m_store.search().createSavedSearch(name, query), QStringLiteral("Couldn't save the search"),
         done, [this, done](const SavedSearch &search) {
             // The new search has to be among the loaded ones before the scope points to it, hence
             // the reload first.
             whenFinished(this, refreshNotebooks(), [this, done, id = search.id] {
                 m_list.setScope(NoteScope::savedSearch(id));
                 finishAfter(this, m_list.refreshNotes(), done);
             });
         });
    return done->future();
}

QFuture<void> OrganizationController::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                          const std::optional<QString> &query)
{
    auto done = startedPromise();
    then(this, m_reporter, m_store.search().updateSavedSearch(id, name, query),
         QStringLiteral("Couldn't change the saved search"), done, [this, done, id](const SavedSearch &) {
             // The shown notes are refreshed only if this saved search is the current scope, as
             // its query may have changed; for another scope the lists alone are reloaded.
             reloadListsThenNotesIf([this, id] { return m_list.scope() == NoteScope::savedSearch(id); }, done);
         });
    return done->future();
}

QFuture<void> OrganizationController::deleteSavedSearch(const QString &id, QUndoStack *undo)
{
    auto done = startedPromise();
    // Looked up before the deletion, because the reload drops the search from m_savedSearches. An
    // id that isn't loaded is still deleted, but without undo.
    const std::optional<SavedSearch> copy = savedSearch(id);
    // The caller's undo stack may be destroyed while the store works, so it is held by a guarded
    // pointer and tested again before the push.
    QPointer<QUndoStack> stack(undo);
    then(this, m_reporter, m_store.search().deleteSavedSearch(id), QStringLiteral("Couldn't delete the saved search"),
         done, [this, done, id, copy, stack] {
             if (m_list.scope() == NoteScope::savedSearch(id)) {
                 m_list.setScope(NoteScope::all());
                 m_list.refreshNotes();
             }
             whenFinished(this, refreshNotebooks(), [this, done, copy, stack] {
                 // Pushed after the deletion has succeeded and the lists are in, so a failed
                 // deletion leaves nothing to undo. The stack takes ownership of the command and
                 // calls its redo at once, which does nothing that first time.
                 if (copy && stack)
                     stack->push(new DeleteSavedSearchCommand(this, *copy));
                 done->finish();
             });
         });
    return done->future();
}

} // namespace tovra
