// The library model's organisation lists (notebooks, stacks, tags, shortcuts, saved
// searches, counts) and its notebook and stack commands.
#include "TovraNotes/AppModelInternal.h"

#include "TovraStore/NoteStore.h"

namespace tovra {

using namespace model_internal;

namespace {
// Keeps the organisation lists in step with the store and runs the commands that change notebooks
// and stacks. A command calls the store first and then refreshNotebooks, which reloads the lists
// one after another and emits a signal for a list that changed. Steps are chained with the shared
// then helper, which passes one promise along and finishes it on failure too, so a finished future
// does not mean the command succeeded. Some commands also change m_scope and reload the notes.
template <typename T>
bool assign(std::vector<T> &field, std::vector<T> value)
{
    // An equal list is left alone and false returned, so the caller emits no change signal for a
    // reload that found nothing new.
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

const QString loadFailure = QStringLiteral("Couldn't load notebooks");
} // namespace

// Reads notebooks, stacks, tags, shortcuts, saved searches and counts in sequence, each started
// from the previous one's callback. If one read fails, the later ones are skipped, and the lists
// already assigned stay.
QFuture<void> AppModel::refreshNotebooks()
{
    auto done = startedPromise();
    // Raised on every call before any read starts, even if the lists turn out unchanged.
    ++m_linkRevision;
    emit linkRevisionChanged();
    NoteStore *store = m_store.get();
    then(this, store->notebooks(), loadFailure, done, [this, store, done](std::vector<Notebook> notebooks) {
        if (assign(m_notebooks, std::move(notebooks)))
            emit notebooksChanged();
        // The web clipper's notebook list; never for an encrypted library.
        if (!m_storage->needsSetup() && !m_vault && !encryptedLibrary && m_clips->directory())
            ClipInbox::publishNotebooks(m_notebooks, *m_clips->directory());
        then(this, store->stacks(), loadFailure, done, [this, store, done](std::vector<Stack> stacks) {
            if (assign(m_stacks, std::move(stacks)))
                emit stacksChanged();
            then(this, store->tags(), loadFailure, done, [this, store, done](std::vector<Tag> tags) {
                setTags(std::move(tags));
                then(this, store->shortcuts(), loadFailure, done, [this, store, done](std::vector<Shortcut> shortcuts) {
                    if (assign(m_shortcuts, std::move(shortcuts)))
                        emit shortcutsChanged();
                    then(this, store->savedSearches(), loadFailure, done,
                         [this, store, done](std::vector<SavedSearch> searches) {
                             if (assign(m_savedSearches, std::move(searches)))
                                 emit savedSearchesChanged();
                             then(this, store->counts(), loadFailure, done, [this, done](NoteCounts counts) {
                                 setCounts(std::move(counts));
                                 // Comes last because it takes its ids from m_shortcuts, assigned
                                 // earlier in this chain.
                                 finishAfter(this, loadShortcutNoteTitles(), done);
                             });
                         });
                });
            });
        });
    });
    return done->future();
}

QFuture<void> AppModel::loadShortcutNoteTitles()
{
    auto done = startedPromise();
    // Shared because the walk continues in callbacks after this function has returned.
    auto ids = std::make_shared<std::vector<QString>>();
    for (const Shortcut &shortcut : m_shortcuts) {
        if (shortcut.target.targetCase == ShortcutTarget::Case::note)
            ids->push_back(shortcut.target.entityID);
    }
    loadTitlesFrom(ids, 0, std::make_shared<std::map<QString, QString>>(), done);
    return done->future();
}

// Looks up one title at a time, each callback starting the next index. With ids a and b, index 0
// asks for a, index 1 for b, and index 2 publishes the map. An empty list publishes straight away.
void AppModel::loadTitlesFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                              std::shared_ptr<std::map<QString, QString>> titles, std::shared_ptr<QPromise<void>> done)
{
    if (index >= ids->size()) {
        // The map is replaced as a whole, so titles of notes that no longer have a shortcut drop
        // out.
        if (*titles != m_noteTitles) {
            m_noteTitles = std::move(*titles);
            emit noteTitlesChanged();
        }
        done->finish();
        return;
    }
    const QString id = (*ids)[index];
    // Takes the future itself instead of using the shared helper, so a failed lookup is caught
    // here and the walk goes on to the next id.
    m_store->summary(id).then(this, [this, ids, index, titles, done, id](QFuture<NoteSummary> found) {
        try {
            const QString title = found.result().title;
            (*titles)[id] = title.isEmpty() ? QStringLiteral("Untitled") : title;
        } catch (...) {
            // The note is gone: its shortcut shows no title.
        }
        loadTitlesFrom(ids, index + 1, titles, done);
    });
}

// With a stack id, gives the notebooks of that stack. Without one, gives those outside every known
// stack, including a notebook whose stack id matches nothing in m_stacks: if only stack s1 is
// loaded, a notebook naming s2 is listed here and so stays reachable.
std::vector<Notebook> AppModel::notebooks(const std::optional<QString> &stackID) const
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

QString AppModel::stackName(const QString &stackID) const
{
    for (const Stack &stack : m_stacks) {
        if (stack.id == stackID)
            return stack.name;
    }
    // An unknown id gives a null string, not an error.
    return {};
}

QFuture<void> AppModel::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    auto done = startedPromise();
    then(
        this, m_store->createNotebook(name, stackID), QString(), done,
        [this, done](const Notebook &notebook) {
            // The lists are reloaded before the scope changes, so the new notebook can already be
            // in m_notebooks when the scope points at it.
            refreshNotebooks().then(this, [this, done, id = notebook.id] {
                setScope(NoteScope::notebook(id));
                finishAfter(this, refreshNotes(), done);
            });
        },
        [this](std::exception_ptr error) {
            // An empty name gets its own message; this is why the helper is given an empty title
            // and a failure handler.
            if (storeErrorKind(error) == StoreError::Kind::emptyName)
                setErrorMessage(QStringLiteral("A notebook needs a name."));
            else
                report(error, QStringLiteral("Couldn't create the notebook"));
        });
    return done->future();
}

QFuture<void> AppModel::renameNotebook(const QString &id, const QString &name)
{
    auto done = startedPromise();
    then(this, m_store->renameNotebook(id, name), QStringLiteral("Couldn't rename the notebook"), done,
         [this, done](const Notebook &) { finishAfter(this, refreshNotebooks(), done); });
    return done->future();
}

// Counts the notes a deletion would affect and packs the count with the notebook for
// deleteNotebook. On failure the error is reported and the result is an empty optional, so the
// future carries a result either way.
QFuture<std::optional<NotebookDeletion>> AppModel::notebookDeletion(const Notebook &notebook)
{
    auto promise = std::make_shared<QPromise<std::optional<NotebookDeletion>>>();
    promise->start();
    m_store->notesToDelete(notebook.id).then(this, [this, promise, notebook](QFuture<std::int64_t> counted) {
        try {
            promise->addResult(std::optional<NotebookDeletion>(NotebookDeletion{notebook, counted.result()}));
        } catch (...) {
            report(std::current_exception(), QStringLiteral("Couldn't delete the notebook"));
            promise->addResult(std::optional<NotebookDeletion>());
        }
        promise->finish();
    });
    return promise->future();
}

// Runs flush, listing, deletion, list clean-up and reload in that order. The deletion holds the
// count taken earlier by notebookDeletion; the store gets it too and can refuse with
// notebookNotesChanged.
QFuture<void> AppModel::deleteNotebook(const NotebookDeletion &deletion)
{
    auto done = startedPromise();
    auto failed = [this, deletion](std::exception_ptr error) {
        const auto kind = storeErrorKind(error);
        if (kind == StoreError::Kind::notebookNotesChanged) {
            setErrorMessage(deletion.changedMessage());
            // Brings the lists up to date after the refusal. Nothing waits for this reload, so the
            // returned future can finish before it does.
            refreshNotebooks();
        } else if (kind == StoreError::Kind::cannotDeleteDefaultNotebook) {
            setErrorMessage(QStringLiteral("The default notebook can't be deleted."));
        } else {
            report(error, QStringLiteral("Couldn't delete the notebook"));
        }
    };
    const QString id = deletion.id();
    flushAll().then(this, [this, done, failed, id, deletion] {
        then(
            this, m_store->notes(NoteScope::notebook(id), NoteSort::updated, SortDirection::descending), QString(), done,
            [this, done, failed, id, deletion](const std::vector<NoteSummary> &listed) {
                // Collected while the notebook still exists, since its rows must be taken out of
                // the list after the store has deleted it.
                std::vector<QString> ids;
                for (const NoteSummary &note : listed)
                    ids.push_back(note.id);
                then(
                    this, m_store->deleteNotebookTrashingNotes(id, deletion.notes), QString(), done,
                    [this, done, id, ids](const std::vector<QString> &) {
                        removeFromList(ids);
                        // Leaves the deleted notebook's scope before the notes are reloaded, so
                        // the reload does not ask for a notebook that is gone.
                        if (m_scope == NoteScope::notebook(id))
                            setScope(NoteScope::all());
                        refreshNotebooks().then(this, [this, done] { finishAfter(this, refreshNotes(), done); });
                    },
                    failed);
            },
            failed);
    });
    return done->future();
}

QFuture<void> AppModel::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    auto done = startedPromise();
    then(this, m_store->setStack(notebookID, stackID), QStringLiteral("Couldn't move the notebook"), done,
         [this, done](const Notebook &) {
             refreshNotebooks().then(this, [this, done] {
                 // Moving a notebook between stacks changes which notes a stack scope covers, so
                 // only then are the notes reloaded as well.
                 if (m_scope.scopeCase == NoteScope::Case::stack)
                     finishAfter(this, refreshNotes(), done);
                 else
                     done->finish();
             });
         });
    return done->future();
}

// Creates the stack and, if a notebook is given, moves that notebook into it as a second store
// call. The lists are reloaded once, after the last step, and both calls share the same failure
// handler.
QFuture<void> AppModel::createStack(const QString &name, const std::optional<QString> &notebookID)
{
    auto done = startedPromise();
    auto failed = [this](std::exception_ptr error) {
        if (storeErrorKind(error) == StoreError::Kind::emptyName)
            setErrorMessage(QStringLiteral("A stack needs a name."));
        else
            report(error, QStringLiteral("Couldn't create the stack"));
    };
    then(
        this, m_store->createStack(name), QString(), done,
        [this, done, notebookID, failed](const Stack &stack) {
            if (!notebookID) {
                finishAfter(this, refreshNotebooks(), done);
                return;
            }
            then(
                this, m_store->setStack(*notebookID, stack.id), QString(), done,
                [this, done](const Notebook &) { finishAfter(this, refreshNotebooks(), done); }, failed);
        },
        failed);
    return done->future();
}

QFuture<void> AppModel::renameStack(const QString &id, const QString &name)
{
    auto done = startedPromise();
    then(this, m_store->renameStack(id, name), QStringLiteral("Couldn't rename the stack"), done,
         [this, done](const Stack &) { finishAfter(this, refreshNotebooks(), done); });
    return done->future();
}

QFuture<void> AppModel::deleteStack(const QString &id)
{
    auto done = startedPromise();
    then(this, m_store->deleteStack(id), QStringLiteral("Couldn't delete the stack"), done, [this, done, id] {
        // Falls back to all notes if the deleted stack was being shown. The future waits for the
        // notebook reload below, not for this reload of the notes.
        if (m_scope == NoteScope::stack(id)) {
            setScope(NoteScope::all());
            refreshNotes();
        }
        finishAfter(this, refreshNotebooks(), done);
    });
    return done->future();
}

} // namespace tovra
