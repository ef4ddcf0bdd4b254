/*
 * Carries out the commands on notes as chains of asynchronous steps: the store does the work
 * first, then the list, the selection and the notebooks are brought into line with it. A promise
 * made at the start travels through the callbacks and is finished at the end of the chain, so a
 * caller can wait for the whole command. Creating runs through createNote and showNewNote, while
 * links and shortcuts to notes meet in showNote. The scope can change while a step runs, so
 * callbacks read it again instead of relying on what was shown at the start. Trashing and moving
 * write pending edits before the store call, and permanent deletion drops a note's autosaver after
 * it.
 */
#include "TovraNotes/Library/NoteController.h"

#include "TovraNotes/Support/LinkData.h"
#include "TovraPlatform/Continuation.h"
#include "TovraText/AppPasteboard.h"

#include "TovraNotes/Support/ControllerSteps.h"
#include "TovraNotes/Session/ActiveEditor.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <algorithm>

namespace tovra {

using namespace controller_steps;

// The references are taken out of the struct, which needn't outlive this call. `canAddNotes` is
// kept as a function because createNote asks it at each creation, so a choice made later takes
// effect without a new controller.
NoteController::NoteController(Collaborators collaborators, std::function<bool()> canAddNotes, QObject *parent)
    : QObject(parent), m_store(collaborators.store), m_list(collaborators.list),
      m_organization(collaborators.organization), m_saving(collaborators.saving),
      m_presentation(collaborators.presentation), m_search(collaborators.search),
      m_activeEditor(collaborators.activeEditor), m_canAddNotes(std::move(canAddNotes))
{
}

QFuture<void> NoteController::newNote()
{
    // No document is passed, and `reloadsList` keeps its default of false, so showNewNote may put
    // the row in by hand instead of reading the list again.
    return createNote(std::nullopt, QStringLiteral("Couldn't create a note"));
}

QFuture<void> NoteController::newPaperNote()
{
    // The flag is read at each call, so a change applies to the next one. When it is off the
    // caller still gets a future, already finished, and no message is shown.
    if (!Settings().featureEnabled(FeatureFlag::paperNotesV065)) {
        auto done = startedPromise();
        done->finish();
        return done->future();
    }
    // The person's locale, as the application's default locale gives it.
    const QLocale::Territory territory = QLocale().territory();
    // A locale without a territory gives no region, and PaperNote::size has to choose without one.
    // Otherwise the region is the territory's code, for example "US" for the United States.
    const std::optional<QString> region = territory == QLocale::AnyTerritory
        ? std::nullopt
        : std::optional<QString>(QLocale::territoryToCode(territory));
    // The final `true` makes showNewNote read the list again, so the store's answer places the
    // row.
    return createNote(PaperNote::newDocument(PaperNote::size(region), QStringLiteral("engineering"), 20.0, std::nullopt),
                      QStringLiteral("Couldn't create a Paper Note"), true);
}

// Picks the notebook from the scope, creates the note, tags it when a tag is shown, then hands
// over to showNewNote. The returned future finishes without an error on the failure paths too, so
// its end doesn't mean that a note exists.
QFuture<void> NoteController::createNote(const std::optional<DocNode> &document, const QString &failure,
                                         bool reloadsList)
{
    auto done = startedPromise();
    // Nothing is added before the user has chosen where notes are kept.
    if (!m_canAddNotes()) {
        done->finish();
        return done->future();
    }
    // Stays empty unless a notebook, or a stack holding one, is shown. The store's summary then
    // says which notebook the note went to, and later steps read it from there.
    std::optional<QString> notebookID;
    bool stackWithoutNotebook = false;
    if (m_list.scope().scopeCase == NoteScope::Case::notebook) {
        notebookID = m_list.scope().id;
    } else if (m_list.scope().scopeCase == NoteScope::Case::stack) {
        // The first match in the order of the notebooks wins. With A in stack 1 and B and C in
        // stack 2, a new note made while stack 2 is shown goes to B.
        for (const Notebook &notebook : m_organization.notebooks()) {
            if (notebook.stackID == m_list.scope().id) {
                notebookID = notebook.id;
                break;
            }
        }
        // Remembered for showNewNote: a note made from a stack without notebooks can't be listed
        // in that stack, so another scope has to show it.
        stackWithoutNotebook = !notebookID;
    }
    whenFinished(this, m_store.notes().createNote(notebookID, QString(), document),
                 [this, done, stackWithoutNotebook, failure, reloadsList](QFuture<NoteSummary> created) {
            NoteSummary summary;
            // resultOf throws what the store failed with. Nothing was created then, so the chain
            // ends here with the report, and the promise is finished so that no caller waits on.
            try {
                summary = resultOf(created);
            } catch (...) {
                m_presentation.report(std::current_exception(), failure);
                done->finish();
                return;
            }
            // The scope is read now, not when the command began: if a tag was chosen while the
            // note was being created, the note gets that tag. The notebook was already settled
            // before the store call.
            if (m_list.scope().scopeCase != NoteScope::Case::tag) {
                showNewNote(summary, stackWithoutNotebook, reloadsList, done);
                return;
            }
            whenFinished(this, m_store.organization().setTags(summary.id, QSet<QString>{m_list.scope().id}),
                         [this, done, summary, stackWithoutNotebook, reloadsList](QFuture<NoteSummary> tagged) {
                    // The note exists by now, so a failed tagging is reported but doesn't stop it
                    // from being shown; the untagged summary from its creation stands in.
                    NoteSummary shown = summary;
                    try {
                        shown = resultOf(tagged);
                    } catch (...) {
                        m_presentation.report(std::current_exception(), QStringLiteral("Couldn't tag the new note"));
                    }
                    showNewNote(shown, stackWithoutNotebook, reloadsList, done);
                });
        });
    return done->future();
}

// Brings the new note on screen in one of four ways: switching from an empty stack to the note's
// notebook, reading the list again, reading it from the top, or inserting the row by hand. Each
// way then selects the note, asks for the title focus and finishes `done` after the notebooks are
// refreshed.
void NoteController::showNewNote(const NoteSummary &summary, bool stackWithoutNotebook, bool reloadsList,
                                 std::shared_ptr<QPromise<void>> done)
{
    const QString id = summary.id;
    // Both tests are needed. The flag dates from before the note was created, and the user may
    // have left the stack since; in that case the ordinary paths below apply.
    if (m_list.scope().scopeCase == NoteScope::Case::stack && stackWithoutNotebook) {
        // As below: a search left in place could hide the note just made.
        m_search.setSearchText(QString());
        m_list.setScope(NoteScope::notebook(summary.notebookID));
        // Selection and title focus wait for this read, so they come after the notebook's rows and
        // not while the stack's are still shown.
        whenFinished(this, m_list.refreshNotes(), [this, id, done] {
            m_presentation.setSelection({id});
            m_presentation.requestTitleFocus(id);
            whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
        });
        return;
    }
    // Rows of the scope left just before are still shown while the new scope's load runs: that
    // load is read again instead of putting the note among them.
    const bool otherRowsShown = !m_list.listsCurrentOrder();
    // `otherRowsShown` is taken before this line and the scope switch below, as both change the
    // state it asks about.
    m_list.voidPendingReloads();
    if (m_list.scope().scopeCase == NoteScope::Case::trash)
        m_list.setScope(NoteScope::all());
    m_search.setSearchText(QString());
    if (reloadsList || otherRowsShown) {
        // The list's own order and scope say where the note goes, or that it isn't listed here.
        whenFinished(this, m_list.refreshNotes(), [this, id, done] {
            m_presentation.setSelection({id});
            m_presentation.requestTitleFocus(id);
            whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
        });
        return;
    }
    if (m_list.canLoadEarlier()) {
        // The list is shown far from its top, where the new note goes: read it from there.
        whenFinished(this, m_list.reloadFromTop(), [this, id, done] {
            m_presentation.setSelection({id});
            m_presentation.requestTitleFocus(id);
            whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
        });
        return;
    }
    std::vector<NoteItemPtr> items = m_list.items();
    // Takes out a row the note may already have, for instance from a reload that landed after the
    // store created it, so that the insertion below can't list it twice.
    std::erase_if(items, [&](const NoteItemPtr &row) { return row->id() == id; });
    // New notes go below the pinned rows and above the others: with P1 and P2 pinned and A and B
    // not, the result is P1, P2, the new note, A, B.
    auto firstUnpinned = std::find_if(items.begin(), items.end(), [](const NoteItemPtr &row) { return !row->isPinned(); });
    if (firstUnpinned == items.end() && !items.empty())
        firstUnpinned = items.begin();
    items.insert(firstUnpinned, std::make_shared<NoteItem>(summary));
    m_list.setItems(std::move(items));
    // This path reads no list from the store, so the counts are adjusted by hand. With 12 notes in
    // all and 3 in the notebook they become 13 and 4; a notebook without an entry starts from
    // zero.
    NoteCounts counts = m_list.counts();
    counts.all += 1;
    counts.perNotebook[summary.notebookID] += 1;
    m_list.setCounts(std::move(counts));
    m_presentation.setSelection({id});
    m_presentation.requestTitleFocus(id);
    whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
}

// Looks for the title in the listed row, then among the organization's titles, then in the editor
// showing the note. "Untitled" is used when all three lookups miss.
void NoteController::copyNoteLink(const QString &noteID)
{
    std::optional<QString> title;
    if (const NoteItemPtr row = m_list.item(noteID))
        title = row->displayTitle();
    else if (auto found = m_organization.noteTitles().find(noteID); found != m_organization.noteTitles().end())
        title = found->second;
    else if (EditorSession *session = m_activeEditor.showing(noteID))
        title = session->title();
    const QString text = title.value_or(QStringLiteral("Untitled"));
    const QString href = NoteLink{noteID, std::nullopt}.href();
    // The link carries the note's title: where the library keeps copies in the application,
    // it goes where they go.
    if (AppPasteboard::isRouted()) {
        // The callback fills a QMimeData it is given, so the link's formats are copied into it one
        // by one, and the temporary object is freed when the callback returns.
        AppPasteboard::copy([&](QMimeData &data) {
            const std::unique_ptr<QMimeData> link(linkMimeData(text, href));
            for (const QString &format : link->formats())
                data.setData(format, link->data(format));
            return true;
        });
        return;
    }
    if (m_pasteboard)
        m_pasteboard->setMimeData(linkMimeData(text, href));
}

// Reads the note's summary first, as that tells a missing note, which gets its own sentence, from
// a trashed or a live one, which showNote lists in different places.
QFuture<void> NoteController::openNoteLink(const NoteLink &link)
{
    auto done = startedPromise();
    const QString id = link.noteID;
    // `asked` is captured when the link is opened, before the lookup ends. showNote compares it
    // with the scope shown by then and gives way if the user has moved on.
    whenFinished(this, m_store.notes().summary(id), [this, link, done, asked = m_list.scope()](QFuture<NoteSummary> found) {
        NoteSummary summary;
        try {
            summary = resultOf(found);
        } catch (const StoreError &error) {
            if (error.kind() == StoreError::Kind::notFound)
                m_presentation.setErrorMessage(QStringLiteral("The linked note doesn't exist anymore."));
            else
                m_presentation.report(std::current_exception(), QStringLiteral("Couldn't open the linked note."));
            done->finish();
            return;
        } catch (const std::exception &) {
            m_presentation.report(std::current_exception(), QStringLiteral("Couldn't open the linked note."));
            done->finish();
            return;
        }
        using Anchor = PresentationController::PendingAnchor;
        // Set before the note is shown, so an editor that opens on the way finds it. A link
        // without an anchor stores none, which clears one left by an earlier link.
        m_presentation.setPendingAnchor(link.anchorID ? std::optional<Anchor>(Anchor{link.noteID, *link.anchorID})
                                                      : std::nullopt);
        // A note already open reveals the anchor now; one that opens takes it once its editor is ready.
        auto revealed = [this, done, id = link.noteID] {
            if (EditorSession *session = m_activeEditor.showing(id))
                session->revealPendingAnchor();
            done->finish();
        };
        whenFinished(this, showNote(link.noteID, summary, asked), revealed);
    });
    return done->future();
}

// Opening a note waits until it is selected. For the other targets the future is finished as soon
// as the scope is set, without waiting for the list to load.
QFuture<void> NoteController::open(const ShortcutTarget &target)
{
    auto done = startedPromise();
    // A reference into the caller's target, used directly only during this call. The callbacks
    // below capture `id` by value and so hold their own copy, which stays valid after the target
    // is gone.
    const QString &id = target.entityID;
    switch (target.targetCase) {
    case ShortcutTarget::Case::note: {
        // A listed note is selected where it is, without asking the store.
        if (m_list.scope().scopeCase != NoteScope::Case::trash && m_list.listedRow(id) >= 0) {
            m_search.setSearchText(QString());
            m_presentation.setSelection({id});
            done->finish();
            break;
        }
        whenFinished(this, m_store.notes().summary(id), [this, done, id, asked = m_list.scope()](QFuture<NoteSummary> found) {
            // Any failure of the lookup leaves this empty, not just a missing note, and nothing is
            // reported, unlike in openNoteLink.
            std::optional<NoteSummary> summary;
            try {
                summary = resultOf(found);
            } catch (...) {
                // A note that names nothing is selected all the same, in All Notes.
            }
            whenFinished(this, showNote(id, summary, asked), [done] { done->finish(); });
        });
        break;
    }
    case ShortcutTarget::Case::notebook:
        m_list.setScope(NoteScope::notebook(id));
        done->finish();
        break;
    case ShortcutTarget::Case::stack:
        m_list.setScope(NoteScope::stack(id));
        done->finish();
        break;
    case ShortcutTarget::Case::tag:
        m_list.setScope(NoteScope::tag(id));
        done->finish();
        break;
    case ShortcutTarget::Case::savedSearch:
        m_list.setScope(NoteScope::savedSearch(id));
        done->finish();
        break;
    }
    return done->future();
}


// Pending edits are written before the move, so that the store trashes the notes with their latest
// text.
QFuture<void> NoteController::trashNotes(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    whenFinished(this, m_saving.flushNotes(ids), [this, ids, done] { trashFlushed(ids, true, done); });
    return done->future();
}

// Runs at most twice. With a, b and c asked for and b deleted elsewhere, the first try fails as
// not found, the store's summaries name a and c, b's row leaves the list, and a second call
// trashes a and c. Its `firstTry` is false, so another failure is reported instead of retried.
void NoteController::trashFlushed(const std::vector<QString> &ids, bool firstTry, std::shared_ptr<QPromise<void>> done)
{
    const QString failure = QStringLiteral("Couldn't move the notes to the Trash");
    auto trashed = [this, ids, done] {
        std::vector<QString> removal;
        for (const QString &id : ids) {
            // A row already in the Trash stays (the Trash or its search is shown).
            const NoteItemPtr row = m_list.item(id);
            // An id without a listed row is passed on as well; just the rows already marked as
            // deleted are held back.
            if (!row || !row->deletedAt())
                removal.push_back(id);
        }
        m_list.removeFromList(removal);
        emit notesTrashedOrDeleted();
        whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
    };
    // A note deleted for good meanwhile (on another device) fails the whole move: the others
    // go once more without it, and its row leaves the list.
    auto failed = [this, ids, firstTry, done, failure](std::exception_ptr error) {
        const bool vanished = firstTry && ifError<StoreError>(error, [](const StoreError &e) {
            return e.kind() == StoreError::Kind::notFound;
        });
        if (!vanished) {
            m_presentation.report(error, failure);
            done->finish();
            return;
        }
        // The error doesn't say which note is missing. The store is asked for all the summaries,
        // and the ids it returns none for count as gone.
        whenFinished(this, m_store.notes().summaries(ids), [this, ids, done, error, failure](QFuture<std::vector<NoteSummary>> found) {
            std::vector<QString> existing;
            try {
                for (const NoteSummary &summary : takeFinished(found))
                    existing.push_back(summary.id);
            } catch (...) {
                // If this lookup fails too, all ids count as existing. `gone` is then empty, and
                // the first error is reported instead of rows being taken out on a guess.
                existing = ids;
            }
            std::vector<QString> gone;
            for (const QString &id : ids)
                if (std::find(existing.begin(), existing.end(), id) == existing.end())
                    gone.push_back(id);
            // The store reported a missing note but none can be named, so a retry would send the
            // same ids again. The first error is shown instead.
            if (gone.empty()) {
                m_presentation.report(error, failure);
                done->finish();
                return;
            }
            m_list.removeFromList(gone);
            std::vector<QString> rest;
            for (const QString &id : ids)
                if (std::find(gone.begin(), gone.end(), id) == gone.end())
                    rest.push_back(id);
            // All the notes asked for are gone, which leaves nothing for a second store call; the
            // notebooks are still refreshed before `done` finishes.
            if (rest.empty()) {
                whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
                return;
            }
            trashFlushed(rest, false, done);
        });
    };
    then(this, m_presentation, m_store.notes().trashNotes(ids), failure, done, trashed, failed);
}

QFuture<void> NoteController::restoreNotes(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    then(this, m_presentation, m_store.notes().restoreNotes(ids), QStringLiteral("Couldn't restore the notes"), done, [this, ids, done] {
        emit notesTrashedOrDeleted();
        auto reloadNotebooks = [this, done] { whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); }); };
        // In the Trash the restored rows simply leave. In any other scope a restored note may now
        // belong to the list, at a place only a new read can tell. The scope is the one shown when
        // the store has answered.
        if (m_list.scope().scopeCase == NoteScope::Case::trash) {
            m_list.removeFromList(ids);
            reloadNotebooks();
        } else {
            whenFinished(this, m_list.refreshNotes(), reloadNotebooks);
        }
    });
    return done->future();
}

// Tries the places in order: the row already listed, the Trash for a trashed note, the list shown
// if it can load the note, and All Notes last. A note without a summary skips the middle steps.
// Each path ends in `select` or in finishing `done`, exactly one of them, and a path that finds
// another scope chosen meanwhile leaves the selection alone.
QFuture<void> NoteController::showNote(const QString &id, const std::optional<NoteSummary> &summary,
                                       const NoteScope &asked)
{
    auto done = startedPromise();
    // Another scope chosen while the note was looked up is the newer request.
    if (m_list.scope() != asked) {
        done->finish();
        return done->future();
    }
    // The last step shared by the paths below. It finishes `done` itself, so a path that calls it
    // must not finish the promise again.
    auto select = [this, done, id] {
        m_search.setSearchText(QString());
        m_presentation.setSelection({id});
        done->finish();
    };
    const NoteScope shown = m_list.scope();
    // A row listed in the Trash doesn't settle it, as the note may have been restored since. The
    // summary decides below.
    if (shown.scopeCase != NoteScope::Case::trash && m_list.listedRow(id) >= 0) {
        select();
        return done->future();
    }
    if (summary && summary->deletedAt) {
        // A trashed note is listed in the Trash only. The switch's reload selects the Trash's
        // first row unless the selected note is listed: the selection follows that reload.
        whenFinished(this, m_list.setScope(NoteScope::trash()), [this, done, id, select] {
            // Another scope chosen meanwhile is the newer request, and shows its own selection.
            if (m_list.scope().scopeCase != NoteScope::Case::trash) {
                done->finish();
                return;
            }
            // The row is loaded before the selection is set. `select` doesn't look at the answer,
            // so the note is selected even if no row came.
            whenFinished(this, m_list.loadNote(id), select);
        });
        return done->future();
    }
    // All Notes, for a note the list shown doesn't hold. Switching reloads the list and selects
    // its first row unless the selected note is listed: the open follows that reload, or a
    // reload of its own would land first and the switch's would then pick another note.
    auto inAllNotes = [this, done, id, select, live = summary.has_value()] {
        // A live note with All Notes already shown gets here only after loadNote, at the end of
        // this method, didn't find it there. Loading it once more would bring nothing new, so it
        // is selected without a row.
        const bool switching = m_list.scope() != NoteScope::all();
        // The store has said All Notes, as filtered, doesn't hold it.
        if (!switching && live) {
            select();
            return;
        }
        // With All Notes already shown there is no switch to trigger a reload, so the list is
        // refreshed explicitly. This happens for a note without a summary.
        whenFinished(this, switching ? m_list.setScope(NoteScope::all()) : m_list.refreshNotes(),
                     [this, done, id, select, live] {
            if (m_list.scope() != NoteScope::all()) {
                done->finish();
                return;
            }
            // A note that names nothing has no row to read.
            if (!live) {
                select();
                return;
            }
            whenFinished(this, m_list.loadNote(id), select);
        });
    };
    // Two cases that can't use the list shown: without a summary there is no row to load, and a
    // live note isn't among the Trash's rows.
    if (!summary || shown.scopeCase == NoteScope::Case::trash) {
        inAllNotes();
        return done->future();
    }
    // The list shown keeps its scope when it holds the note, wherever its row is.
    whenFinished(this, m_list.loadNote(id), [this, done, shown, select, inAllNotes](QFuture<bool> loaded) {
        // The whole scope is compared, not just its kind, so going from one notebook to another
        // also counts as a newer request.
        if (m_list.scope() != shown) {
            done->finish();
            return;
        }
        // A cancelled or failed future finishes with no result, and reading one from it must be
        // avoided. It is treated like the answer "not in this list" and leads to All Notes.
        if (loaded.resultCount() > 0 && resultOf(loaded))
            select();
        else
            inAllNotes();
    });
    return done->future();
}

// The ids and the list of deleted ones are shared pointers, so the steps of deleteFrom pass the
// same two vectors along after this call has returned.
QFuture<void> NoteController::deletePermanently(const std::vector<QString> &ids)
{
    auto done = startedPromise();
    deleteFrom(std::make_shared<std::vector<QString>>(ids), 0, std::make_shared<std::vector<QString>>(), done);
    return done->future();
}

// Deletes one note per step and calls itself for the next, so a failure stops neither the rest nor
// the cleanup. With a, b and c, where b fails, b is reported, `deleted` ends as a and c, and both
// rows leave together after the last step.
void NoteController::deleteFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                          std::shared_ptr<std::vector<QString>> deleted, std::shared_ptr<QPromise<void>> done)
{
    if (index < ids->size()) {
        const QString id = (*ids)[index];
        whenFinished(this, m_store.notes().deleteNotePermanently(id),
                     [this, ids, index, deleted, done, id](QFuture<void> finished) {
            try {
                // The future has finished, so this doesn't block; it rethrows the store's failure.
                // The autosaver is dropped after that, so a note that couldn't be deleted keeps
                // its unsaved edits.
                finished.waitForFinished();
                m_saving.discardAutosaver(id);
                deleted->push_back(id);
            } catch (...) {
                m_presentation.report(std::current_exception(), QStringLiteral("Couldn't delete the note"));
            }
            deleteFrom(ids, index + 1, deleted, done);
        });
        return;
    }
    // Nothing was deleted, so there is no change to announce, no row to remove and no notebook to
    // refresh.
    if (deleted->empty()) {
        done->finish();
        return;
    }
    emit notesTrashedOrDeleted();
    // The single-note form is used when one note was deleted and at most one is selected. If three
    // were selected and two deletions failed, the list form is used although it holds a single id.
    if (deleted->size() == 1 && m_presentation.selection().size() <= 1)
        m_list.removeFromList(deleted->front());
    else
        m_list.removeFromList(*deleted);
    whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
}

QFuture<void> NoteController::emptyTrash()
{
    auto done = startedPromise();
    then(this, m_presentation, m_store.notes().emptyTrash(), QStringLiteral("Couldn't empty the Trash"), done, [this, done](std::int64_t) {
        emit notesTrashedOrDeleted();
        // Trashed notes can also be listed outside the Trash, as search results, so these go
        // whatever the scope. The list and the selection are emptied just when the Trash itself is
        // shown.
        m_list.takeOutTrashedResults();
        if (m_list.scope().scopeCase == NoteScope::Case::trash) {
            m_list.setItems({});
            m_presentation.setSelection({});
        }
        whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); });
    });
    return done->future();
}

// Edits are written before the move, so the summaries the store returns, which replace the rows'
// contents, include them.
QFuture<void> NoteController::moveNotes(const std::vector<QString> &ids, const QString &notebookID)
{
    auto done = startedPromise();
    whenFinished(this, m_saving.flushNotes(ids), [this, ids, notebookID, done] {
        then(this, m_presentation, m_store.notes().moveNotes(ids, notebookID),
             QStringLiteral("Couldn't move the notes"), done,
             [this, ids, notebookID, done](const std::vector<NoteSummary> &summaries) {
                 // The rows take the new summaries before the signal goes out, so a receiver that
                 // reads the list finds the notes as moved.
                 m_list.updateRows(summaries);
                 emit notesMoved(ids);
                 auto reloadNotebooks = [this, done] { whenFinished(this, m_organization.refreshNotebooks(), [done] { done->finish(); }); };
                 // With notebook A shown, notes moved to B leave the list. Notes moved into the
                 // notebook shown, or moved under a scope such as a stack or a tag, go to the
                 // other branch, where the list decides whether it needs a new read.
                 if (m_list.scope().scopeCase == NoteScope::Case::notebook && m_list.scope().id != notebookID) {
                     m_list.removeFromList(ids);
                     reloadNotebooks();
                 } else {
                     whenFinished(this, m_list.refreshIfQueryDependent(), reloadNotebooks);
                 }
             });
    });
    return done->future();
}

// The rows show the new pin at once. The list is then read again because pinning changes a row's
// place as well as its look, and the future finishes after that read.
QFuture<void> NoteController::setPinned(const std::vector<QString> &ids, bool pinned)
{
    auto done = startedPromise();
    then(this, m_presentation, m_store.notes().setPinned(ids, pinned), QStringLiteral("Couldn't update the notes"),
         done, [this, done](const std::vector<NoteSummary> &summaries) {
             m_list.updateRows(summaries);
             finishAfter(this, m_list.refreshNotes(), done);
         });
    return done->future();
}

} // namespace tovra
