// Making a connected place the library's storage (with its first copy), resuming after the
// account sign-in, and adding or removing the redundant copy.
#include "TovraStorage/SyncService.h"

#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/StorageProvider.h"
#include "TovraSync/SyncStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <cmath>

#include <stdexcept>

namespace tovra {

namespace {

// Changes where the library is stored and whether a second place holds a redundant copy. A library
// that already has notes is copied to its new primary by a MigrationEngine before the choice is
// saved; an empty one is saved directly and left to the ordinary sync. A second place is signed in
// to first, then saved, then filled by a forced sync run. The steps are chained with whenFinished,
// slow work goes to a thread of its own, and outcomes travel back through a shared promise. In
// each path save() is the point where the new choice takes effect.
Instant choiceWholeSeconds(Instant at)
{
    // Rounds down, not towards zero: 12.9 becomes 12 and -0.5 becomes -1.
    return Instant(std::floor(at.secondsSince1970));
}

// Puts a refusal into the returned future, so callers of the future-returning methods find early
// and late failures in the same place.
template <typename T>
QFuture<T> choiceRefusal(std::exception_ptr error)
{
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

// Clears the busy guard when the operation that set it ends (end()), or at the latest when the
// last step holding it goes.
struct StorageChange {
    QPointer<SyncService> service;
    bool *flag;
    // Makes end() act once: later calls, the destructor's included, leave the flag alone.
    bool ended = false;
    void end()
    {
        // The flag is a member of the service, so it may be written only while the service still
        // exists.
        if (!ended && service)
            *flag = false;
        ended = true;
    }
    ~StorageChange() { end(); }
};

} // namespace

void SyncService::setSettingUp(std::optional<MigrationState> state)
{
    // An equal state emits nothing, so clearing a state that is already clear is silent.
    if (m_settingUp == state)
        return;
    m_settingUp = std::move(state);
    emit settingUpChanged();
}

// Updates only a set-up that is still showing. Reports are queued, so one can arrive after the
// copy has ended and the state was cleared; it is then dropped instead of bringing the state back.
void SyncService::reportSettingUp(MigrationState::Phase phase, std::int64_t done, std::int64_t total)
{
    // In place, each change told: a view follows phase, then done, then total.
    if (!m_settingUp)
        return;
    m_settingUp->phase = phase;
    // Listeners see the steps in between: for a report of 3 of 10 that follows 2 of 8, the second
    // signal shows 3 of 8 and the third 3 of 10.
    emit settingUpChanged();
    // A slot called directly by the signal may have cleared the state, so it is tested again
    // before the next write through it.
    if (!m_settingUp)
        return;
    m_settingUp->itemsDone = done;
    emit settingUpChanged();
    if (!m_settingUp)
        return;
    m_settingUp->itemsTotal = total;
    emit settingUpChanged();
}

// Counts the notes, then either saves at once or copies first and saves afterwards. Because the
// choice is written last, a failed copy leaves the earlier configuration in force. The future
// fails with the error of the step that stopped the work.
QFuture<void> SyncService::adopt(const ProviderConfiguration &provider, bool joining)
{
    const StorageConfiguration chosen =
        StorageConfiguration::make(provider, std::nullopt, std::nullopt, choiceWholeSeconds(m_timers->now()));
    // Without a host there is no library to copy, and a kind without remoteSync gets no first
    // copy, so the choice is only saved. This path comes before the busy test and isn't refused by
    // it.
    if (!m_host || !StorageProviderKinds::capabilities(provider.kind).contains(ProviderCapabilities::remoteSync))
        return saveNow(chosen);
    if (m_changingStorage)
        return choiceRefusal<void>(std::make_exception_ptr(StorageError::conflict(std::nullopt)));
    m_changingStorage = true;
    auto guard = std::make_shared<StorageChange>(StorageChange{this, &m_changingStorage});

    // Kept as a plain pointer and used by the copying thread, so the store has to outlive the
    // copy.
    NoteStore *store = &m_host->store();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SyncService> self(this);
    // The set-up state is cleared before the promise finishes, so a continuation of the future no
    // longer finds a copy showing. setException alone would not end the future; finish() does.
    auto failWith = [self, done, guard](std::exception_ptr error) {
        guard->end();
        if (self)
            self->setSettingUp(std::nullopt);
        done->setException(error);
        done->finish();
    };
    whenFinished(this, store->sync().librarySummary(), [=](QFuture<LibrarySummary> counted) {
        LibrarySummary summary;
        try {
            summary = resultOf(counted);
        } catch (const std::exception &) {
            failWith(std::current_exception());
            return;
        }
        // With the service gone there is nobody to save for, so the future ends without an error.
        if (!self) {
            done->finish();
            return;
        }
        // An empty library gets no first copy: the sync that saving asks for meets the place.
        if (summary.notes < 1) {
            guard->end();
            const QFuture<void> saved = self->saveNow(chosen);
            whenFinished(self, saved, [done, guard](QFuture<void> finished) {
                try {
                    // The future has finished, so this doesn't block; it is called because it
                    // rethrows a stored exception.
                    finished.waitForFinished();
                } catch (const std::exception &) {
                    done->setException(std::current_exception());
                }
                done->finish();
            });
            return;
        }
        const MigrationState state =
            MigrationState::make(ID::make().toLower(), ProviderConfiguration::local(), provider,
                                 MigrationState::Phase::copying, choiceWholeSeconds(self->m_timers->now()), 0, 0);
        // Shown before the provider is made, so the place appears as being set up from the start;
        // a failure in makeProvider goes through failWith, which clears it again.
        self->setSettingUp(state);
        std::shared_ptr<StorageProvider> destination;
        try {
            destination = self->makeProvider(provider);
        } catch (const std::exception &) {
            failWith(std::current_exception());
            return;
        }
        // Read here and passed on as a plain value, so the copying thread doesn't have to ask the
        // host.
        const bool sealed = self->m_host && self->m_host->hasSyncVault();
        auto engine = std::make_shared<MigrationEngine>(
            std::make_shared<NoteStoreSyncStore>(*store), nullptr, destination, state.id, joining,
            [self](MigrationState::Phase phase, std::int64_t count, std::int64_t total) {
                // Queued to the application object, so the state and its signals are touched on
                // that object's thread whichever thread the engine reports from. `self` is tested
                // on delivery, because the service may have gone in the meantime.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, phase, count, total] {
                        if (self)
                            self->reportSettingUp(phase, count, total);
                    },
                    Qt::QueuedConnection);
            });
        // Off the main thread: readying the place, the copy, and taking its records as the primary's.
        // Not on the pool, whose threads the copy's engine hands work to.
        const QFuture<void> copied = SharedPool::asyncBy(SharedPool::postAlone, [destination, engine, store, sealed] {
            // Providers that aren't a PreparedProvider skip this step. It comes before the engine
            // runs, so the place is ready when the copy starts.
            if (auto *ready = dynamic_cast<PreparedProvider *>(destination.get()))
                ready->prepareRepository();
            engine->runSynchronously();
            // The waits keep the order. A throw from the engine skips the renaming, and save(),
            // which may start a sync, runs only after the records have gone over to "primary".
            store->sync().renameSyncTarget(engine->target(), QStringLiteral("primary")).waitForFinished();
            if (sealed)
                store->sync().setSyncMeta(QStringLiteral("primary.sealed"), QStringLiteral("1")).waitForFinished();
        });
        whenFinished(self, copied, [self, done, guard, chosen, engine](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (const std::exception &) {
                guard->end();
                self->setSettingUp(std::nullopt);
                done->setException(std::current_exception());
                done->finish();
                return;
            }
            self->setSettingUp(std::nullopt);
            guard->end();
            try {
                // save() writes the file before it changes m_setup. If the writing fails, the
                // earlier choice stays in force although the notes have already been copied, and
                // the future carries the error.
                self->save(chosen);
            } catch (const std::exception &) {
                done->setException(std::current_exception());
            }
            done->finish();
        });
    });
    return done->future();
}

// Turns a throw from save() into a failed future, so adopt can hand it on like any other outcome.
// The saving itself is done by the time this returns.
QFuture<void> SyncService::saveNow(const StorageConfiguration &configuration)
{
    try {
        save(configuration);
    } catch (const std::exception &) {
        return choiceRefusal<void>(std::current_exception());
    }
    return QtFuture::makeReadyFuture();
}

void SyncService::accountSignedIn()
{
    // Compares the whole state, message included: other errors have causes that an account sign-in
    // doesn't cure, so they are left alone.
    if (m_state != SyncState::error(accountSignInMessage()))
        return;
    // Cleared before the sync is asked for, so a waiting time left by earlier failures no longer
    // stands in its way.
    m_backoffUntil.reset();
    syncSoon();
}

// Connects the new place, checks it against the choice as it then is, clears the "secondary"
// records, saves and starts a run. The future finishes after that run but doesn't carry its
// outcome, so a failed first copy doesn't make the adding fail.
QFuture<void> SyncService::addRedundantStorage(StorageProviderKind kind)
{
    if (m_setup.kind != StorageSetupState::Kind::configured || !m_setup.configuration
        || !StorageProviderKinds::capabilities(kind).contains(ProviderCapabilities::redundancy))
        return choiceRefusal<void>(std::make_exception_ptr(StorageError::notConfigured()));
    if (m_changingStorage)
        return choiceRefusal<void>(std::make_exception_ptr(StorageChangeRunning()));
    m_changingStorage = true;
    auto guard = std::make_shared<StorageChange>(StorageChange{this, &m_changingStorage});
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SyncService> self(this);
    whenFinished(this, connect(kind), [self, done, guard](QFuture<ProviderConfiguration> connected) {
        auto fail = [done, guard](std::exception_ptr error) {
            guard->end();
            done->setException(error);
            done->finish();
        };
        ProviderConfiguration added;
        try {
            added = resultOf(connected);
        } catch (const std::exception &) {
            fail(std::current_exception());
            return;
        }
        if (!self) {
            done->finish();
            return;
        }
        // Read again after the sign-in, since the choice may have changed while the browser was
        // open.
        const std::optional<StorageConfiguration> current = self->m_setup.configuration;
        if (!current) {
            self->discard(added);
            fail(std::make_exception_ptr(StorageError::notConfigured()));
            return;
        }
        if (current->isSameDestination(added)) {
            // The primary's own place: the connection just made goes again.
            if (added.credentialID && self->vault)
                SharedPool::asyncBy(SharedPool::postAlone, [tokens = self->vault, id = *added.credentialID] { tokens->remove(id); });
            fail(std::make_exception_ptr(StorageError::conflict(std::nullopt)));
            return;
        }
        // Records left by an earlier second place go before the new one is saved, so they can't be
        // taken for the new place's own.
        const QFuture<void> cleared = self->m_host
            ? self->m_host->store().sync().clearSyncTarget(QStringLiteral("secondary"))
            : QtFuture::makeReadyFuture();
        whenFinished(self, cleared, [self, done, guard, current, added, fail](QFuture<void> forgot) {
            try {
                forgot.waitForFinished();
                StorageConfiguration withCopy = *current;
                withCopy.secondary = added;
                self->save(withCopy);
            } catch (const std::exception &) {
                // If save() threw before m_setup took up the new place, this removes the tokens
                // just kept. If m_setup already names them, discard() leaves them where they are.
                self->discard(added);
                fail(std::current_exception());
                return;
            }
            // Set before runSync, so the run started below finds it.
            self->m_settingsForced = true;
            guard->end();
            // A run with the first copy, after any running one.
            whenFinished(self, self->runSync(), [done, guard](QFuture<void>) { done->finish(); });
        });
    });
    return done->future();
}

// Does nothing when there is no second place. Only the sign-in is removed here; the copy in the
// place itself isn't deleted.
void SyncService::removeRedundantStorage()
{
    if (m_setup.kind != StorageSetupState::Kind::configured || !m_setup.configuration
        || !m_setup.configuration->secondary)
        return;
    // Thrown directly, because there is no future to carry the refusal; callers have to catch it,
    // as well as what save() throws.
    if (m_changingStorage)
        throw StorageChangeRunning();
    StorageConfiguration without = *m_setup.configuration;
    const ProviderConfiguration old = *without.secondary;
    without.secondary.reset();
    // Saved before the tokens are removed: if the writing fails, the choice still names the place
    // and its sign-in still works.
    save(without);
    if (old.credentialID && vault)
        SharedPool::asyncBy(SharedPool::postAlone, [tokens = vault, id = *old.credentialID] { tokens->remove(id); });
    setSecondaryState(std::nullopt);
    qCInfo(logStorage, "PROVIDER_DISCONNECTED %s", qUtf8Printable(StorageProviderKinds::rawValue(old.kind)));
}

} // namespace tovra
