/*
 * Keeps the save state of notes in maps keyed by note ID and runs the flushes over it. Autosavers
 * are shared through a use count and write through one queue and one sequencer, while pending
 * saves are held weakly, with a second map to keep some of them alive. An asynchronous flush runs
 * a note's pending save first and then its autosaver, or its paper editor when it has no
 * autosaver, and takes several notes in turn. The synchronous flush blocks through the same kinds
 * of work and reports whether all of it succeeded.
 */
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraEditor/TovraTextView.h"

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <QtCore/QPromise>

namespace tovra {

SavingController::SavingController(NoteStore &store, TaskRepository &tasks, ResourceLibrary &resources,
                                   QObject *parent)
    : QObject(parent), m_store(store), m_tasks(tasks), m_resources(resources), m_timerFactory(makeEventLoopTimer)
{
}

SavingController::~SavingController()
{
    // Autosavers go before the queue they point to. They are taken out of the map first: one
    // that goes with a flush still open ends it, and the release waiting on that flush looks
    // its note up in the map.
    std::map<QString, std::unique_ptr<NoteAutosaver>> going = std::exchange(m_autosavers, {});
    going.clear();
}

NoteAutosaver *SavingController::acquireAutosaver(const QString &noteID)
{
    auto found = m_autosavers.find(noteID);
    // A discarded autosaver isn't handed out again: the lookup falls through, and a new one takes
    // over its map entry with a use count of 1.
    if (found != m_autosavers.end() && !found->second->isDiscarded()) {
        ++found->second->users;
        return found->second.get();
    }
    auto autosaver = std::make_unique<NoteAutosaver>(noteID, m_store, m_saveQueue, m_sequencer,
                                                     m_timerFactory ? m_timerFactory() : nullptr);
    NoteAutosaver *raw = autosaver.get();
    raw->users = 1;
    // The callback holds the controller weakly, because an autosaver let go with deleteLater() may
    // outlive it.
    QPointer<SavingController> self(this);
    raw->onSaved = [self](const NoteSummary &summary, std::optional<std::int64_t>) {
        if (self)
            self->noteSaved(summary);
    };
    if (found != m_autosavers.end()) {
        // The discarded one may still be finishing a callback.
        found->second.release()->deleteLater();
        found->second = std::move(autosaver);
    } else {
        m_autosavers.emplace(noteID, std::move(autosaver));
    }
    return raw;
}

void SavingController::releaseAutosaver(const QString &noteID)
{
    auto found = m_autosavers.find(noteID);
    if (found == m_autosavers.end())
        return;
    NoteAutosaver *autosaver = found->second.get();
    autosaver->users = std::max(0, autosaver->users - 1);
    QPointer<NoteAutosaver> weak(autosaver);
    // The entry may go only after the flush. By then another editor may have acquired the
    // autosaver again, or it may still have work, and either one keeps it in the map.
    whenFinished(this, autosaver->flush(), [this, noteID, weak] {
        if (!weak || weak->users > 0 || !(weak->isDiscarded() || weak->isIdle()))
            return;
        // The map may hold a newer autosaver for this note by now, so the entry is compared by
        // pointer before it is erased.
        auto entry = m_autosavers.find(noteID);
        if (entry == m_autosavers.end() || entry->second.get() != weak.data())
            return;
        entry->second.release()->deleteLater();
        m_autosavers.erase(entry);
    });
}

NoteAutosaver *SavingController::existingAutosaver(const QString &noteID) const
{
    auto found = m_autosavers.find(noteID);
    return found == m_autosavers.end() ? nullptr : found->second.get();
}

std::uint64_t SavingController::nextSaveNumber(const QString &noteID)
{
    return m_sequencer.next(noteID);
}

std::set<QString> SavingController::notesWithUnsavedWork() const
{
    std::set<QString> unsaved;
    for (const QString &id : autosaverIDs())
        if (hasUnsavedWork(id))
            unsaved.insert(id);
    return unsaved;
}

bool SavingController::hasUnsavedWork(const QString &noteID) const
{
    const NoteAutosaver *autosaver = existingAutosaver(noteID);
    return autosaver && !autosaver->isDiscarded()
        && (autosaver->documentDirty() || autosaver->pendingTitle() || autosaver->hasInFlight());
}

void SavingController::noteDocumentChanged(const QString &noteID, SnapshotProvider snapshot)
{
    if (NoteAutosaver *autosaver = existingAutosaver(noteID))
        autosaver->documentChanged(std::move(snapshot));
}

std::vector<QString> SavingController::autosaverIDs() const
{
    std::vector<QString> ids;
    for (const auto &entry : m_autosavers)
        ids.push_back(entry.first);
    return ids;
}

void SavingController::discardAutosaver(const QString &noteID)
{
    // The held paper editor and the kept save are dropped before the early return, so a note
    // without an autosaver loses them too. m_pendingSaves has only a weak reference, which expires
    // with the save's last owner.
    PaperEditors::dropHeld(noteID);
    m_heldSaves.erase(noteID);
    auto entry = m_autosavers.find(noteID);
    if (entry == m_autosavers.end())
        return;
    entry->second->discard();
    entry->second.release()->deleteLater();
    m_autosavers.erase(entry);
}

void SavingController::setPendingSave(const QString &noteID, std::weak_ptr<PendingSave> save)
{
    // Each new entry sweeps out the expired ones of all notes, so the map doesn't fill up with
    // saves that are gone.
    std::erase_if(m_pendingSaves, [](const auto &entry) { return entry.second.expired(); });
    m_pendingSaves[noteID] = std::move(save);
}

void SavingController::holdPendingSave(const QString &noteID, std::shared_ptr<PendingSave> save)
{
    // The save goes into both maps: the weak entry lets a flush find it, the shared one keeps it
    // alive. The pointer is copied here and moved only afterwards.
    setPendingSave(noteID, save);
    m_heldSaves[noteID] = std::move(save);
}

std::shared_ptr<PendingSave> SavingController::heldPendingSave(const QString &noteID) const
{
    const auto found = m_heldSaves.find(noteID);
    return found == m_heldSaves.end() ? nullptr : found->second;
}

void SavingController::releasePendingSave(const QString &noteID, const PendingSave *save)
{
    // The pointer check keeps an older save that ends late from dropping a newer one held for the
    // same note.
    if (const auto found = m_heldSaves.find(noteID); found != m_heldSaves.end() && found->second.get() == save)
        m_heldSaves.erase(found);
}

std::shared_ptr<PendingSave> SavingController::takePendingSave(const QString &noteID)
{
    const auto found = m_pendingSaves.find(noteID);
    if (found == m_pendingSaves.end())
        return nullptr;
    std::shared_ptr<PendingSave> save = found->second.lock();
    // The entry goes before the save is run, so a second flush doesn't pick it up again. An
    // expired save comes back as null, just as a missing entry does.
    m_pendingSaves.erase(found);
    return save;
}

QFuture<void> SavingController::flushAutosaver(const QString &noteID)
{
    if (NoteAutosaver *autosaver = existingAutosaver(noteID))
        return autosaver->flush();
    // A paper note saves through its own editor.
    return PaperEditors::flush(noteID);
}

QFuture<void> SavingController::flush(const QString &noteID)
{
    const std::shared_ptr<PendingSave> pending = takePendingSave(noteID);
    if (!pending)
        return flushAutosaver(noteID);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The autosaver's flush starts only when the pending save has ended, and the future handed out
    // finishes after both.
    whenFinished(this, pending->runNow(), [this, noteID, done](QFuture<void>) {
        whenFinished(this, flushAutosaver(noteID), [done](QFuture<void>) { done->finish(); });
    });
    return done->future();
}

QFuture<void> SavingController::flushAll()
{
    std::vector<QString> ids = autosaverIDs();
    for (const auto &entry : m_pendingSaves) {
        // Only pending saves of notes without an autosaver are added. The others are in the list
        // already, and flush() takes care of both parts for one ID.
        if (!m_autosavers.count(entry.first))
            ids.push_back(entry.first);
    }
    for (const auto &entry : PaperEditors::open()) {
        if (std::find(ids.begin(), ids.end(), entry.first) == ids.end())
            ids.push_back(entry.first);
    }
    return flushNotes(ids);
}

bool SavingController::holdsUnsavedEdits(const QString &noteID) const
{
    const NoteAutosaver *autosaver = existingAutosaver(noteID);
    return autosaver && !autosaver->isDiscarded() && !autosaver->isIdle();
}

QFuture<void> SavingController::flushNotes(const std::vector<QString> &ids)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Only notes with something to write are waited on, one after the other: a whole list of
    // notes selected holds a few open ones at most.
    auto pending = std::make_shared<std::vector<QString>>();
    const auto &papers = PaperEditors::open();
    for (const QString &id : ids)
        if (m_pendingSaves.count(id) || existingAutosaver(id) || papers.count(id))
            pending->push_back(id);
    flushFrom(pending, 0, done);
    return done->future();
}

void SavingController::flushFrom(std::shared_ptr<std::vector<QString>> ids, std::size_t index,
                                 std::shared_ptr<QPromise<void>> done)
{
    // Each finished flush starts the next one. With three notes the calls carry the indexes 0, 1
    // and 2, and the call with 3 finishes the promise; an empty list finishes it at once.
    if (index >= ids->size()) {
        done->finish();
        return;
    }
    whenFinished(this, flush((*ids)[index]), [this, ids, index, done] { flushFrom(ids, index + 1, done); });
}

bool SavingController::flushAllSynchronously()
{
    // A task title or a formula still being typed in an open note reaches its text first.
    std::vector<QString> open;
    for (const auto &entry : m_autosavers)
        open.push_back(entry.first);
    // The loop walks a copy of the IDs, so a change to m_autosavers during a commit can't
    // invalidate it.
    for (const QString &noteID : open) {
        if (auto *view = dynamic_cast<TovraTextView *>(m_tasks.editor(noteID))) {
            view->commitTaskEditing();
            view->commitTableFormulas();
        }
    }
    // Every step runs even after a failed one.
    bool allSaved = m_tasks.flushSynchronously();
    // Pending saves come before the autosavers, in the order flush() uses. The map is emptied
    // first, and an expired save counts as nothing to do, not as a failure.
    for (auto &entry : std::exchange(m_pendingSaves, {})) {
        if (const std::shared_ptr<PendingSave> pending = entry.second.lock(); pending && !pending->runSynchronously())
            allSaved = false;
    }
    for (auto &entry : m_autosavers) {
        if (!entry.second->flushSynchronously())
            allSaved = false;
    }
    if (!PaperEditors::flushSynchronously())
        allSaved = false;
    if (!m_resources.finishImportsSynchronously())
        allSaved = false;
    return allSaved;
}

void SavingController::noteSaved(const NoteSummary &summary)
{
    emit saved(summary);
}

void SavingController::keepRebasedView(const QString &noteID, RebasedView view)
{
    m_rebasedViews[noteID] = std::move(view);
}

std::optional<RebasedView> SavingController::takeRebasedView(const QString &noteID)
{
    auto kept = m_rebasedViews.find(noteID);
    if (kept == m_rebasedViews.end())
        return std::nullopt;
    RebasedView view = std::move(kept->second);
    m_rebasedViews.erase(kept);
    return view;
}

void SavingController::requestEditorReload(const QString &noteID)
{
    // A note that isn't in the map yet starts at 0, so its first request gives 1. The number only
    // grows here, which lets a reader tell two requests in a row apart.
    ++m_editorReloads[noteID];
    emit editorReloadsChanged();
}

} // namespace tovra
