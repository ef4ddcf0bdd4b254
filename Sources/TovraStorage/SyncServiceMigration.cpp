// Moving the library from one storage place to another: record the move, copy and verify with
// the migration engine, switch storage.json, then hand the move's store records to "primary".
#include "TovraStorage/SyncService.h"

#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/StorageProvider.h"
#include "TovraSync/SyncStore.h"

#include <QtCore/QPointer>

#include <cmath>
#include <stdexcept>

namespace tovra {

namespace {

// Both without tokens, or both with the same ones.
bool migrationSameConnection(const ProviderConfiguration &a, const ProviderConfiguration &b)
{
    return a.credentialID == b.credentialID;
}

// False means the notes stay on this computer: no provider is made for such a place, and
// finishCommit clears the "primary" records instead of renaming the move's records to them.
bool migrationHasProvider(const ProviderConfiguration &configuration)
{
    return StorageProviderKinds::capabilities(configuration.kind).contains(ProviderCapabilities::remoteSync);
}

// Sets the kind and the configuration together, because the readers here test both before they use
// the configuration.
StorageSetupState migrationConfigured(StorageConfiguration configuration)
{
    StorageSetupState setup;
    setup.kind = StorageSetupState::Kind::configured;
    setup.configuration = std::move(configuration);
    return setup;
}

// Rounds toward the past: 1000.75 becomes 1000, and -0.25 becomes -1, where a cast to an integer
// would give 0.
Instant migrationWholeSeconds(Instant at)
{
    return Instant(std::floor(at.secondsSince1970));
}

} // namespace

// Rethrows the error so that its type picks the wording. The pointer must hold an exception, since
// rethrowing a null one is undefined. MigrationUnfinished is worded apart from the rest because by
// then the new place has been saved; the other texts say that nothing was switched.
QString SyncService::migrationMessage(std::exception_ptr error)
{
    const QString nothing = QStringLiteral("Nothing was switched.");
    try {
        std::rethrow_exception(error);
    } catch (const MigrationUnfinished &e) {
        return QStringLiteral("Couldn't finish the move's last step. Your notes are now stored in ")
            + StorageProviderKinds::title(e.to) + QStringLiteral("; TovraNotes finishes the move the next time it starts.");
    } catch (const MigrationError &e) {
        if (e.kind() == MigrationError::Kind::anotherLibrary)
            return QStringLiteral("That place already holds other TovraNotes notes. Nothing was switched; choose it "
                                  "again to add your notes to them.");
        return QStringLiteral("The copy couldn't be verified (%1 %2). ").arg(e.count()).arg(e.reason()) + nothing;
    } catch (const StorageError &e) {
        switch (e.kind()) {
        case StorageError::Kind::offline: return QStringLiteral("The connection was lost. ") + nothing;
        case StorageError::Kind::authenticationRequired: return QStringLiteral("Sign-in expired. ") + nothing;
        case StorageError::Kind::quotaExceeded: return QStringLiteral("The new storage is full. ") + nothing;
        case StorageError::Kind::accountSignInRequired:
            return QStringLiteral("Sign in to your TovraNotes account first (Settings › Account). ") + nothing;
        // Leaves the switch and then the handler, so a kind without its own words, such as
        // conflict, ends at the general sentence at the bottom.
        default: break;
        }
    } catch (const PlaceRefusal &e) {
        return encryptedRepositoryMessage(e.kind(), QStringLiteral("the new storage")) + u' ' + nothing;
    } catch (const SyncError &e) {
        if (e.kind() == SyncError::Kind::newerVersion)
            return QStringLiteral("Notes there were saved by a newer version of TovraNotes, or encrypted by another "
                                  "computer. ")
                + nothing;
    } catch (const std::exception &) {
        // Worded below like every other failure.
    }
    return QStringLiteral("The move didn't finish. ") + nothing;
}

// Writes the move into the configuration and mirrors it in m_migration. The save comes first: if
// it throws, the setup and the migration in memory stay as they were and don't run ahead of the
// file. Passing no migration removes the recorded one.
void SyncService::persist(const StorageConfiguration &configuration, std::optional<MigrationState> migration)
{
    StorageConfiguration copy = configuration;
    copy.migration = migration;
    if (m_configurationStore)
        m_configurationStore->save(copy);
    // The configuration may be moved away here because the migration was copied into it above, so
    // the parameter still holds its own value for the next call.
    setSetup(migrationConfigured(std::move(copy)));
    setMigration(std::move(migration));
}

// Changes a copy of the current state, so the move's ID and its two places carry over while phase
// and counts are replaced. Progress stays in memory and isn't written to storage.json. A report
// that arrives when no move is recorded is dropped.
void SyncService::reportMigration(MigrationState::Phase phase, std::int64_t done, std::int64_t total)
{
    if (!m_migration)
        return;
    MigrationState state = *m_migration;
    state.phase = phase;
    state.itemsDone = done;
    state.itemsTotal = total;
    setMigration(std::move(state));
}

// Checks the request, records the move, takes the engines down and leaves the rest to
// runMigration. Refusals come back as a failed future, not as a thrown exception. Once the guard
// is set, commitMigration or failMigration has to clear it, or later changes of storage would be
// refused as conflicts.
QFuture<MigrationSummary> SyncService::migrate(const ProviderConfiguration &to, bool joining)
{
    auto refuse = [](StorageError error) {
        return QtFuture::makeExceptionalFuture<MigrationSummary>(std::make_exception_ptr(std::move(error)));
    };
    if (m_setup.kind != StorageSetupState::Kind::configured || !m_setup.configuration || !m_host)
        return refuse(StorageError::notConfigured());
    // One change of storage at a time: two would interleave on storage.json and the targets.
    if (m_changingStorage)
        return refuse(StorageError::conflict(std::nullopt));
    const StorageConfiguration current = *m_setup.configuration;
    if (current.isSameDestination(to))
        return refuse(StorageError::conflict(std::nullopt));
    // The destination of an earlier recorded move is given up, unless the new move uses the same
    // connection. With a recorded connection "a", a move to "b" discards "a", while another try
    // with "a" keeps it because its tokens are about to be used.
    if (current.migration && !migrationSameConnection(current.migration->to, to))
        discard(current.migration->to);

    StorageConfiguration base = current;
    base.migration.reset();
    // The ID also names the move's records in the store: an ID of "ab12" gives the sync target
    // "migration-ab12" in finishCommit, so it must stay the same for the whole move.
    const MigrationState state =
        MigrationState::make(ID::make().toLower(), current.primary, to, MigrationState::Phase::pulling,
                             migrationWholeSeconds(m_timers->now()), 0, 0);
    try {
        // Saved before the guard is set and the engines are retired, so a configuration that can't
        // be written ends the call with syncing still in place.
        persist(base, state);
    } catch (const std::runtime_error &) {
        return QtFuture::makeExceptionalFuture<MigrationSummary>(std::current_exception());
    }
    m_changingStorage = true;
    m_pendingCommit.reset();
    // A sync still running is cancelled; its engine goes off the main thread once it ends.
    retire(m_engine);
    m_primaryProvider.reset();
    retire(m_secondaryEngine);
    m_secondaryProvider.reset();
    // A QPromise can't be copied, so the steps that follow share one through a pointer. It is
    // started before the future is handed out.
    auto done = std::make_shared<QPromise<MigrationSummary>>();
    done->start();
    runMigration(current, state, joining, done);
    return done->future();
}

// Runs the move as a chain of continuations: wait for a running sync, flush, check the source,
// make the providers, ready them, copy. The arguments are taken by value because the later steps
// run after this call has returned. A step that fails goes to failMigration with the configuration
// as it was before the move.
void SyncService::runMigration(StorageConfiguration current, MigrationState state, bool joining,
                               std::shared_ptr<QPromise<MigrationSummary>> done)
{
    QPointer<SyncService> self(this);
    // The wait ends by calling this method again, so m_currentSync is tested anew before anything
    // else starts.
    if (m_currentSync) {
        // A running sync ends first; it may have finished the last changes made elsewhere.
        whenFinished(this, m_currentSync->future(), [self, current, state, joining, done](QFuture<void>) {
            if (self)
                self->runMigration(current, state, joining, done);
        });
        return;
    }
    setState(SyncState::of(SyncState::Kind::migrationInProgress));
    qCInfo(logStorage, "MIGRATION_STARTED %s to %s", qUtf8Printable(StorageProviderKinds::rawValue(state.from.kind)),
           qUtf8Printable(StorageProviderKinds::rawValue(state.to.kind)));
    // The engine copies out of the note store, so the flush has to end before the providers are
    // made and the copying begins.
    const QFuture<void> flushed = m_host ? m_host->flushAll() : QtFuture::makeReadyFuture();
    StorageConfiguration base = current;
    base.migration.reset();
    // An iCloud library of another account than this computer's moves as it is here.
    auto sourceUsable = std::make_shared<QPromise<bool>>();
    // One promise joins both ways of answering: a source that isn't iCloud is usable at once,
    // while an iCloud one waits for the account check.
    sourceUsable->start();
    whenFinished(this, flushed, [self, primary = current.primary, sourceUsable](QFuture<void>) {
        if (primary.kind != StorageProviderKind::iCloud) {
            sourceUsable->addResult(true);
            sourceUsable->finish();
            return;
        }
        whenFinished(self, self->isLibrarysICloudAccount(primary), [sourceUsable](QFuture<bool> checked) {
            bool usable = true;
            try {
                usable = resultOf(checked);
            } catch (const std::exception &) {
                usable = true; // the move's own steps meet the failure
            }
            sourceUsable->addResult(usable);
            sourceUsable->finish();
        });
    });
    whenFinished(this, sourceUsable->future(), [self, current, base, state, joining, done](QFuture<bool> usable) {
        // The host is tested again because control went back to the event loop while the earlier
        // steps ran.
        if (!self->m_host) {
            self->failMigration(base, state, std::make_exception_ptr(StorageError::notConfigured()), done);
            return;
        }
        // An answer that can't be read counts as usable, so the source is left out only after a
        // clear no.
        bool keepSource = true;
        try {
            keepSource = resultOf(usable);
        } catch (const std::exception &) {
            keepSource = true;
        }
        // With a clear no the source stays null below: the move then takes the notes held in the
        // store and doesn't read the old place, which is what the notice tells the user.
        if (!keepSource)
            self->m_host->syncNotice(QStringLiteral("Your notes moved as they are on this ") + self->deviceName
                                     + QStringLiteral(". Changes your other devices made since this ") + self->deviceName
                                     + QStringLiteral(" last synced with iCloud stay in that iCloud account."));
        std::shared_ptr<StorageProvider> source;
        std::shared_ptr<StorageProvider> destination;
        try {
            // A null provider stands for a place without remote sync. For a move from this
            // computer to Dropbox, source stays null and destination is set; for the way back it
            // is the reverse.
            if (keepSource && migrationHasProvider(current.primary))
                source = self->makeProvider(current.primary);
            if (migrationHasProvider(state.to))
                destination = self->makeProvider(state.to);
        } catch (const StorageError &) {
            // makeProvider throws when a place lacks its registration, connection, vault or
            // transport. Nothing has been copied at this point, so the move just fails back to the
            // old place.
            self->failMigration(base, state, std::current_exception(), done);
            return;
        }
        // An encrypted library's places: the destination is readied for it (an empty one gets
        // its manifest, any other refuses) and the source's own state is brought up to date (a
        // pull that may run an engine: not on the pool, whose threads that engine hands work to).
        const QFuture<void> prepared = SharedPool::asyncBy(SharedPool::postAlone, [source, destination] {
            // A dynamic_cast of a null pointer gives null, so a missing provider and one that
            // needs no preparation are skipped alike. The destination comes first: when it
            // refuses, the exception ends the task before the source is worked on.
            if (auto *ready = dynamic_cast<PreparedProvider *>(destination.get()))
                ready->prepareRepository();
            if (auto *ready = dynamic_cast<PreparedProvider *>(source.get()))
                ready->beforeSync(QStringLiteral("primary"));
        });
        whenFinished(self, prepared, [self, current, base, state, joining, done, source,
                                      destination](QFuture<void> readied) {
            try {
                // The future has already finished, so this doesn't block; it rethrows what the
                // task threw.
                readied.waitForFinished();
            } catch (const std::exception &) {
                self->failMigration(base, state, std::current_exception(), done);
                return;
            }
            self->copyForMigration(current, base, state, joining, source, destination, done);
        });
    });
}

// Gives the copying and verifying to a MigrationEngine and passes the outcome on: a summary to
// commitMigration, an exception to failMigration. Up to that point storage.json still names the
// old place as primary, so a failed copy leaves the user's choice alone. Either provider may be
// null, which stands for this computer.
void SyncService::copyForMigration(StorageConfiguration current, StorageConfiguration base, MigrationState state,
                                   bool joining, std::shared_ptr<StorageProvider> source,
                                   std::shared_ptr<StorageProvider> destination,
                                   std::shared_ptr<QPromise<MigrationSummary>> done)
{
    QPointer<SyncService> self(this);
    if (!m_host) {
        failMigration(base, state, std::make_exception_ptr(StorageError::notConfigured()), done);
        return;
    }
    {
        auto engine = std::make_shared<MigrationEngine>(
            std::make_shared<NoteStoreSyncStore>(self->m_host->store()), source, destination, state.id, joining,
            [self](MigrationState::Phase phase, std::int64_t count, std::int64_t total) {
                // Progress is posted to the application object's thread, because reportMigration
                // changes the service's state. The service is tested when the posted call runs, as
                // it may be gone by then.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, phase, count, total] {
                        if (self)
                            self->reportMigration(phase, count, total);
                    },
                    Qt::QueuedConnection);
            });
        // The continuation holds the engine, which keeps it alive until its run has ended. It also
        // carries the source on, since commitMigration still has work for it after the switch.
        whenFinished(self, engine->run(),
                     [self, engine, current, base, state, done, source](QFuture<MigrationSummary> ran) {
                         MigrationSummary summary;
                         try {
                             summary = resultOf(ran);
                         } catch (const std::exception &) {
                             self->failMigration(base, state, std::current_exception(), done);
                             return;
                         }
                         self->commitMigration(current, state, summary, done, source);
                     });
    }
}

// Makes the new place the primary one. The saved configuration still carries the move, in the
// committing phase, so that a run ending before finishCommit is done leaves a record of the step
// still owed. A failure before the save goes back to the old place; after it the new place stands,
// whatever happens next.
void SyncService::commitMigration(StorageConfiguration current, MigrationState state, MigrationSummary summary,
                                  std::shared_ptr<QPromise<MigrationSummary>> done,
                                  std::shared_ptr<StorageProvider> source)
{
    StorageConfiguration base = current;
    base.migration.reset();
    state.phase = MigrationState::Phase::committing;
    // The redundant copy goes when it is the new place.
    std::optional<ProviderConfiguration> secondary = current.secondary;
    // Built without a redundant copy just to compare the new place with the old secondary. Moving
    // from A, with a copy at B, to B finds them equal, so the result is B as primary and no
    // secondary, rather than B twice.
    const StorageConfiguration moved =
        StorageConfiguration::make(state.to, std::nullopt, state, migrationWholeSeconds(m_timers->now()));
    if (secondary && moved.isSameDestination(*secondary))
        secondary.reset();
    const StorageConfiguration switched =
        StorageConfiguration::make(state.to, secondary, state, migrationWholeSeconds(m_timers->now()));
    // This save is the point of no return. If it throws, the file hasn't taken the new choice and
    // the move fails with the configuration it started from.
    try {
        if (m_configurationStore)
            m_configurationStore->save(switched);
    } catch (const std::runtime_error &) {
        failMigration(base, state, std::current_exception(), done);
        return;
    }
    // The setup in memory must be switched before finishCommit is called, because that method
    // reads from it whether a secondary remains.
    setSetup(migrationConfigured(switched));
    setMigration(state);

    QPointer<SyncService> self(this);
    whenFinished(this, finishCommit(state), [self, current, switched, state, summary, done, source](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (const std::exception &) {
            // The commit still owed is kept in m_pendingCommit, and the state goes on showing a
            // move in progress. The guard is released, and the caller gets MigrationUnfinished
            // instead of a summary.
            self->m_pendingCommit = state;
            self->setState(SyncState::of(SyncState::Kind::migrationInProgress));
            self->m_changingStorage = false;
            qCCritical(logStorage, "MIGRATION_FINISH_FAILED");
            // The new choice is saved: the notes are kept in the new place from now on.
            done->setException(std::make_exception_ptr(MigrationUnfinished(state.to.kind)));
            done->finish();
            return;
        }
        qCInfo(logStorage, "MIGRATION_COMMITTED");
        // The old place, readable before, is turned into an encrypted one now that it's left;
        // how that went changes nothing here.
        if (dynamic_cast<PreparedProvider *>(source.get()))
            SharedPool::asyncBy(SharedPool::postAlone, [source] {
                try {
                    // Exceptions are caught inside the task because nobody waits for its future.
                    // The captured pointer keeps the provider alive until the conversion ends.
                    dynamic_cast<PreparedProvider *>(source.get())->afterSync(QStringLiteral("primary"));
                } catch (const std::exception &) {
                    qCWarning(logStorage, "MIGRATION_CONVERSION_NOT_FINISHED");
                }
            });
        // A redundant copy that stays still needs its tokens, so they are removed only when the
        // switch dropped it. The task holds the vault itself and doesn't depend on the service.
        if (current.secondary && !switched.secondary && current.secondary->credentialID && self->vault)
            SharedPool::asyncBy(SharedPool::postAlone, [tokens = self->vault, id = *current.secondary->credentialID] { tokens->remove(id); });
        if (current.primary.credentialID && self->vault)
            SharedPool::asyncBy(SharedPool::postAlone, [tokens = self->vault, id = *current.primary.credentialID] { tokens->remove(id); });
        if (current.primary.credentialID)
            qCInfo(logStorage, "PROVIDER_DISCONNECTED %s",
                   qUtf8Printable(StorageProviderKinds::rawValue(current.primary.kind)));
        // Released before the promise finishes, so that whoever reacts to the result can start
        // another change of storage at once.
        self->m_changingStorage = false;
        done->addResult(summary);
        done->finish();
    });
}

// Returns to the old place, which base must describe without a move. The failed move is recorded
// with its message so it can be shown and later dismissed, and the caller receives the original
// exception rather than that text.
void SyncService::failMigration(StorageConfiguration base, MigrationState state, std::exception_ptr error,
                                const std::shared_ptr<QPromise<MigrationSummary>> &done)
{
    state.phase = MigrationState::Phase::failed;
    state.failure = migrationMessage(error);
    discard(state.to);
    base.migration = state;
    if (m_configurationStore) {
        try {
            m_configurationStore->save(base);
        } catch (const std::runtime_error &) {
            // Shown as failed for this run all the same; the launch marks the move failed too.
        }
    }
    // Applied even when the save above failed, so this run shows the failure either way.
    setSetup(migrationConfigured(base));
    setMigration(state);
    m_changingStorage = false;
    // migrate retired the engines, so the old place needs them built again. This follows the
    // restored setup and the cleared guard.
    configureEngine();
    refreshState();
    qCCritical(logStorage, "MIGRATION_FAILED");
    done->setException(error);
    done->finish();
}

// Hands the move's sync records to "primary", then drops the move from the configuration. An
// exception in the store work is passed on through the future, and the caller keeps the commit
// pending. The store must outlive the task, which holds a plain pointer to it.
QFuture<void> SyncService::finishCommit(const MigrationState &state)
{
    if (!m_host)
        return QtFuture::makeReadyFuture();
    NoteStore *store = &m_host->store();
    const QString target = QStringLiteral("migration-") + state.id;
    const bool toThisComputer = !migrationHasProvider(state.to);
    // Read here and passed by value, so the task on the pool needs nothing from the host except
    // the store.
    const bool sealed = m_host->hasSyncVault();
    // The setup already holds the switched configuration, so a secondary dropped by the move
    // counts as gone and its records are cleared below.
    const bool keepSecondary = m_setup.kind == StorageSetupState::Kind::configured && m_setup.configuration
        && m_setup.configuration->secondary;
    // Store work waits off the main thread.
    const QFuture<void> moved = SharedPool::async([store, target, toThisComputer, sealed, keepSecondary] {
        // A move to this computer has no remote records to take over, so the old "primary" ones
        // are just cleared. For a remote place with ID "ab12", the key "migration-ab12.pushed"
        // decides: if it has a value, "migration-ab12" becomes "primary"; if not, "primary" is
        // left as it is. Each step is waited for, which keeps the order and lets a failure stop
        // the ones after it.
        if (toThisComputer) {
            store->sync().clearSyncTarget(QStringLiteral("primary")).waitForFinished();
        } else if (resultOf(store->sync().syncMeta(target + QStringLiteral(".pushed")))) {
            store->sync().renameSyncTarget(target, QStringLiteral("primary")).waitForFinished();
            // Set after the rename, because the mark belongs to the records that have just become
            // "primary".
            if (sealed)
                store->sync().setSyncMeta(QStringLiteral("primary.sealed"), QStringLiteral("1")).waitForFinished();
        }
        if (!keepSecondary)
            store->sync().clearSyncTarget(QStringLiteral("secondary")).waitForFinished();
    });
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SyncService> self(this);
    whenFinished(this, moved, [self, done](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (const std::exception &) {
            done->setException(std::current_exception());
            done->finish();
            return;
        }
        // Starts from the setup as it is now, not from a copy taken before the store work, so a
        // change made in the meantime isn't overwritten.
        if (self->m_setup.kind == StorageSetupState::Kind::configured && self->m_setup.configuration) {
            StorageConfiguration configuration = *self->m_setup.configuration;
            configuration.migration.reset();
            self->setMigration(std::nullopt);
            try {
                // A save that throws isn't passed on: the records are already in place, so the
                // setup without the move is applied in memory, the engines are built, and the
                // commit still counts as finished.
                self->save(configuration);
            } catch (const std::runtime_error &) {
                self->setSetup(migrationConfigured(configuration));
                self->configureEngine();
                self->refreshState();
            }
        }
        done->finish();
    });
    return done->future();
}

// Forgets a recorded move and gives up its destination, while the current storage choice stays.
// Without a configured setup there is nothing to rewrite, so the call does nothing.
void SyncService::dismissMigration()
{
    if (m_setup.kind != StorageSetupState::Kind::configured || !m_setup.configuration)
        return;
    if (m_migration)
        discard(m_migration->to);
    try {
        persist(*m_setup.configuration, std::nullopt);
    } catch (const std::runtime_error &) {
        // The move stays recorded and shown.
    }
    refreshState();
}

// Goes back to having no storage choice. It is refused while a sync or a change of storage runs,
// and while a move is recorded in a phase other than failed; a failed move doesn't stand in the
// way.
QFuture<void> SyncService::startOver()
{
    if (m_syncing || m_changingStorage || (m_migration && m_migration->phase != MigrationState::Phase::failed))
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StorageError::conflict(std::nullopt)));
    // The guard and no engines before the first suspension: a scheduled sync must not write
    // "primary" records while they are cleared.
    m_changingStorage = true;
    // A redundant copy still running is abandoned: its records are cleared next. Cancelled, it
    // stops at its next step, so dropping its engine doesn't wait for the whole copy.
    retire(m_engine);
    m_primaryProvider.reset();
    retire(m_secondaryEngine);
    m_secondaryProvider.reset();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SyncService> self(this);
    // A run that is still ending (its redundant copy) finishes first.
    const QFuture<void> ended = m_currentSync ? m_currentSync->future() : QtFuture::makeReadyFuture();
    whenFinished(this, ended, [self, done](QFuture<void>) { self->startOverAfterSync(done); });
    return done->future();
}

// The order matters: flush, clear the sync records, set the configuration file aside, remove the
// tokens, and reset the state in memory last. A failure up to setting the file aside keeps the old
// choice, which still needs its tokens, so these aren't touched before then.
void SyncService::startOverAfterSync(std::shared_ptr<QPromise<void>> done)
{
    QPointer<SyncService> self(this);
    auto failed = [self, done](std::exception_ptr error) {
        // The choice is unchanged: it syncs on.
        self->m_changingStorage = false;
        self->configureEngine();
        self->refreshState();
        done->setException(error);
        done->finish();
    };
    const QFuture<void> flushed = m_host ? m_host->flushAll() : QtFuture::makeReadyFuture();
    whenFinished(this, flushed, [self, done, failed](QFuture<void>) {
        // Without a host there are no records to clear, and the reset goes on with the file and
        // the tokens.
        NoteStore *store = self->m_host ? &self->m_host->store() : nullptr;
        const QFuture<void> cleared = SharedPool::async([store] {
            if (!store)
                return;
            store->sync().clearSyncTarget(QStringLiteral("primary")).waitForFinished();
            store->sync().clearSyncTarget(QStringLiteral("secondary")).waitForFinished();
        });
        whenFinished(self, cleared, [self, done, failed](QFuture<void> finished) {
            try {
                finished.waitForFinished();
                if (self->m_configurationStore)
                    self->m_configurationStore->setAside();
            } catch (const std::exception &) {
                failed(std::current_exception());
                return;
            }
            // The IDs are copied out while the setup still holds them, as it is emptied further
            // down. A primary with the ID "a" and no secondary gives just "a"; a place without
            // tokens adds nothing.
            QStringList connections;
            if (self->m_setup.kind == StorageSetupState::Kind::configured && self->m_setup.configuration) {
                const StorageConfiguration &c = *self->m_setup.configuration;
                for (const std::optional<QString> &id :
                     {c.primary.credentialID, c.secondary ? c.secondary->credentialID : std::nullopt})
                    if (id)
                        connections << *id;
            }
            // The keyring is worked off the main thread; the call ends once the tokens are gone.
            const QFuture<void> forgotten = SharedPool::asyncBy(SharedPool::postAlone, [tokens = self->vault, connections] {
                if (tokens)
                    for (const QString &id : connections)
                        tokens->remove(id);
            });
            // The outcome of removing the tokens isn't looked at: the file has been set aside by
            // now, so the choice is reset in any case.
            whenFinished(self, forgotten, [self, done](QFuture<void>) {
                self->setSetup(StorageSetupState{});
                self->setMigration(std::nullopt);
                self->setSecondaryState(std::nullopt);
                self->setLastSync(std::nullopt);
                if (self->m_lastSecondaryCopy) {
                    self->m_lastSecondaryCopy.reset();
                    emit self->lastSecondaryCopyChanged();
                }
                // Waiting times and the failure count came from the place that was left, so the
                // next choice starts without them.
                self->m_backoffUntil.reset();
                self->m_offlineUntil.reset();
                self->m_failures = 0;
                self->setWaiting(0);
                self->setPending(0);
                self->setState(SyncState::of(SyncState::Kind::localOnly));
                // Cleared once the rest is reset, so that a new change of storage doesn't begin on
                // half-reset state.
                self->m_changingStorage = false;
                qCInfo(logStorage, "STORAGE_CHOICE_RESET");
                done->finish();
            });
        });
    });
}

} // namespace tovra
