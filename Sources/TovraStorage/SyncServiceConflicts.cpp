// The conflict actions: keep this version, use the other one.
#include "TovraStorage/SyncService.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

#include <QtCore/QPointer>

namespace tovra {

// Settles sync conflicts by keeping the version here or taking the other one, then recounts what
// is left; conflictsChanged is the recount alone. Both actions work through the host's store and
// refresh the state afterwards if it still shows a conflict. A failure in the store is told to the
// host, while the returned future finishes without an exception, so callers can't read success
// from it. Taking the other version flushes pending edits first and asks for a sync at the end.
QFuture<void> SyncService::conflictsChanged()
{
    return refreshCounts();
}

// Resolves by kind and item, not by the id of one conflict. Without a host it finishes at once and
// changes nothing.
QFuture<void> SyncService::keepThisVersion(SyncKind kind, const QString &itemID)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    if (!m_host) {
        done->finish();
        return done->future();
    }
    QPointer<SyncService> self(this);
    whenFinished(this, m_host->store().sync().resolveSyncConflicts(kind, itemID), [self, done](QFuture<void> resolved) {
        try {
            resolved.waitForFinished();
        } catch (const std::exception &) {
            // The conflict stays listed after the recount; the user hears why.
            if (self->m_host)
                self->m_host->syncFailed(std::current_exception(), QStringLiteral("Couldn't keep this version"));
        }
        // Runs after a failure too, so the list and the counts match what the store really holds.
        whenFinished(self, self->refreshCounts(), [self, done](QFuture<void>) {
            // Only a conflict state depends on this recount; an error or another state showing now
            // is left as it is.
            if (self->m_state.kind == SyncState::Kind::conflict)
                self->refreshState();
            done->finish();
        });
    });
    return done->future();
}

// The order is flush, check for unsaved edits, take the version, tell the host, recount, finish,
// send. A step that can't go on finishes the future early, and the later ones are skipped.
QFuture<void> SyncService::useOtherVersion(const SyncConflict &conflict)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    if (!m_host) {
        done->finish();
        return done->future();
    }
    QPointer<SyncService> self(this);
    // Sends the taken version out unless a sync runs (it takes it along) or the place is held back.
    auto sendOut = [self] {
        // Tested here because this runs after the future has finished, when the service may
        // already be gone.
        if (!self || self->m_currentSync || !self->engineReady() || self->heldBack(true))
            return;
        self->runSync();
    };
    auto take = [self, conflict, done, sendOut] {
        // The host may have been taken away while the edits were flushed, so it is looked up again
        // before it is used.
        if (!self->m_host) {
            done->finish();
            return;
        }
        whenFinished(self, self->m_host->store().sync().useSyncConflictVersion(conflict.id),
                     [self, conflict, done, sendOut](QFuture<bool> used) {
                         bool taken = false;
                         try {
                             taken = resultOf(used);
                         } catch (const std::exception &) {
                             if (self->m_host)
                                 self->m_host->syncFailed(std::current_exception(),
                                                          QStringLiteral("Couldn't use the other version"));
                             done->finish();
                             return;
                         }
                         // False is an answer, not a failure: the version wasn't taken, so there
                         // is nothing to recount or to send out.
                         if (!taken) {
                             if (self->m_host)
                                 self->m_host->syncAlert(QStringLiteral("That version refers to something not on this ")
                                                         + self->deviceName
                                                         + QStringLiteral(" yet. Try again after the next sync."));
                             done->finish();
                             return;
                         }
                         auto recount = [self, done, sendOut] {
                             whenFinished(self, self->refreshCounts(), [self, done, sendOut](QFuture<void>) {
                                 if (self->m_state.kind == SyncState::Kind::conflict)
                                     self->refreshState();
                                 // Finished before the sending starts, so the caller waits for the
                                 // change on this device and not for the sync.
                                 done->finish();
                                 sendOut();
                             });
                         };
                         // The host deals with the taken version before the recount. How that went
                         // isn't looked at; the recount follows either way.
                         if (self->m_host)
                             whenFinished(self, self->m_host->conflictVersionTaken(conflict),
                                          [recount](QFuture<void>) { recount(); });
                         else
                             recount();
                     });
    };
    // The outcome of the flush isn't read. Whether the edits were stored is decided by asking the
    // host for unsaved ones, and that is asked for notes only.
    whenFinished(this, m_host->flushAll(), [self, conflict, done, take](QFuture<void>) {
        // Taking the other version over edits that couldn't be stored would merge them back
        // over it at the next save.
        if (conflict.kind == SyncKind::note && self->m_host && self->m_host->holdsUnsavedEdits(conflict.itemID)) {
            self->m_host->syncAlert(QStringLiteral("Couldn't save your changes, so the other version wasn't used."));
            done->finish();
            return;
        }
        take();
    });
    return done->future();
}

} // namespace tovra
