// Building the engine and running one sync of the primary place.
#include "TovraStorage/SyncService.h"

#include "TovraCrypto/VaultManifest.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSettings/LibrarySettingsSync.h"
#include "TovraStorage/ProviderSettingsStorage.h"
#include "TovraStore/NoteStore.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/SyncStore.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>

namespace tovra {

namespace {

// A run's report reaches the host when it changed something here: pulled items, conflicts, or
// merges (a clean merge changes the note as much as a pull does).
bool syncServiceBroughtChanges(const SyncReport &report)
{
    // One non-zero count is enough: pulled 0, conflicts 0, merged 1 gives true. A report whose
    // only non-zero count is deferred gives false, and the host isn't told of it.
    return report.pulled > 0 || report.conflicts > 0 || report.merged > 0;
}

} // namespace

namespace {

// The engine's progress, handed to the main thread while a run shows it.
std::function<void(const SyncProgress &)> syncServiceProgress(QPointer<SyncService> self,
                                                              std::function<void(const SyncProgress &)> show)
{
    // The callable may run on an engine's thread, so it reads nothing of the service there. The
    // progress is copied into the queued call because the reference may be gone by the time the
    // main thread gets to it.
    return [self, show](const SyncProgress &progress) {
        // Queued, so the engine goes on without waiting for the main thread. The price is that a
        // report can arrive after its run has ended; a show function has to allow for that.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, show, progress] {
                // Tested at delivery, on the main thread: the service may have been destroyed
                // while the call was queued.
                if (self)
                    show(progress);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

// Takes the caller's pointer by reference and leaves it null, so the caller can build a successor
// at once while the old engine winds down elsewhere. A null pointer is a no-op, which lets
// configureEngine call this without checking.
void SyncService::retire(std::shared_ptr<SyncEngine> &engine)
{
    if (!engine)
        return;
    // Cancelled before it is handed over, so the run is already asked to stop when the engine's
    // destructor starts waiting for it.
    engine->cancel();
    // Drops the futures of engines that are gone, so the list doesn't grow with each
    // reconfiguration.
    std::erase_if(m_retiring, [](const QFuture<void> &gone) { return gone.isFinished(); });
    // Held by that job alone, so the last reference goes there: on a thread of its own, since the
    // engine's end waits for its run, which may wait for work it handed to the pool.
    auto *held = new std::shared_ptr<SyncEngine>(std::exchange(engine, nullptr));
    // With a raw pointer the release happens exactly at the delete, inside the job. A captured
    // shared_ptr would be released wherever the last copy of the callable is destroyed, which
    // could be another thread.
    m_retiring.push_back(SharedPool::asyncBy(SharedPool::postAlone, [held] { delete held; }));
}

// Rebuilds both engines from the current configuration. It can be called repeatedly, as the old
// engines are retired before new ones take their place. The order is: wait for the Box secret if
// needed, build the secondary, stop there if a move is under way, then build the primary.
// Afterwards m_engine is either new or null, and performSync copes with null.
void SyncService::configureEngine()
{
    if (m_stopped)
        return;
    const std::optional<StorageConfiguration> &configuration = m_setup.configuration;
    // A registered Box place signs in with the keyring's client secret when one is kept, else
    // through the relay: until the keyring has answered, no engine is built, and the runs asked
    // for wait. Without a registration there is nothing to choose: the problem shows at once.
    const bool box = configuration
        && (configuration->primary.kind == StorageProviderKind::box
            || (configuration->secondary && configuration->secondary->kind == StorageProviderKind::box));
    // A lambda, so that the registration is looked up only when the cheaper conditions before it
    // hold. The local QSettings stands in when no defaults were given.
    const auto registered = [this] {
        QSettings fallback;
        return registration(StorageProviderKind::box, information, defaults ? *defaults : fallback).has_value();
    };
    if (box && m_host && !boxSecretRead() && registered()) {
        // The old engines go before the wait begins, so nothing keeps syncing with the former
        // configuration in the meantime.
        retire(m_engine);
        m_primaryProvider.reset();
        retire(m_secondaryEngine);
        m_secondaryProvider.reset();
        // A second call during the wait keeps the same promise and adds no second continuation, so
        // the runs chained to it in performSync are all released together.
        if (!m_engineAwaited) {
            auto awaited = std::make_shared<QPromise<void>>();
            awaited->start();
            m_engineAwaited = awaited;
            QPointer<SyncService> self(this);
            whenFinished(this, boxSecretKnown(), [self, awaited](QFuture<void>) {
                // Unless a later call built the engines already.
                if (self && self->m_engineAwaited == awaited) {
                    // Cleared before the nested call, so that call doesn't finish this promise
                    // itself. It is finished below, once the nested call has returned, and the
                    // waiting runs then look for the engine.
                    self->m_engineAwaited.reset();
                    self->configureEngine();
                }
                // A later call that got past the wait may have finished the promise already, and
                // it must be finished only once.
                if (!awaited->future().isFinished())
                    awaited->finish();
            });
        }
        return;
    }
    // The member is emptied before finish(), so a run released here doesn't find the same wait
    // again in performSync.
    if (const std::shared_ptr<QPromise<void>> awaited = std::exchange(m_engineAwaited, nullptr))
        awaited->finish();
    // The redundant copy: push-only, under a target of its own; a place that can't be built
    // leaves no copy and no problem for the primary.
    retire(m_secondaryEngine);
    m_secondaryProvider.reset();
    // A failed move counts as no move: both engines are built again. In its other phases neither
    // is.
    if (configuration && configuration->secondary && m_host
        && (!configuration->migration || configuration->migration->phase == MigrationState::Phase::failed)) {
        try {
            std::shared_ptr<StorageProvider> provider = makeProvider(*configuration->secondary);
            // Both engines work on the host's one store; the target name, "secondary" here and
            // "primary" below, tells them apart. The progress function does nothing, so a copy
            // doesn't change the progress shown for the primary.
            m_secondaryEngine = std::make_shared<SyncEngine>(
                std::make_shared<NoteStoreSyncStore>(m_host->store()), provider, QStringLiteral("secondary"),
                SyncEngine::Mode::pushOnly, SyncEngine::defaultDeviceName(), ItemEnvelope::currentDocumentSchema,
                syncServiceProgress(this, [](const SyncProgress &) {}));
            m_secondaryProvider = provider;
        } catch (const StorageError &) {
            m_secondaryEngine.reset();
        }
    }
    // With m_engine null, a sync asked for during the move ends through finishRun with neither
    // report nor failure, and the state stays as it is.
    if (configuration && configuration->migration
        && configuration->migration->phase != MigrationState::Phase::failed) {
        // A move between places owns the library.
        retire(m_engine);
        m_primaryProvider.reset();
        return;
    }
    // Cleared first and set again only if building fails below, so an earlier configuration's
    // problem doesn't linger.
    setEngineProblem(std::nullopt);
    retire(m_engine);
    if (configuration && isSyncing() && m_host) {
        try {
            std::shared_ptr<StorageProvider> provider = makeProvider(configuration->primary);
            QPointer<SyncService> self(this);
            // A report queued just before the run ended can arrive after finishRun has cleared the
            // progress; without the m_syncing test it would show again with no run to clear it.
            // The pointer needs no test here, since syncServiceProgress calls this only while the
            // service exists.
            auto progress = syncServiceProgress(self, [self](const SyncProgress &progress) {
                if (self->m_syncing)
                    self->setSyncProgress(progress);
            });
            m_engine = std::make_shared<SyncEngine>(std::make_shared<NoteStoreSyncStore>(m_host->store()), provider,
                                                    QStringLiteral("primary"), SyncEngine::Mode::bidirectional,
                                                    SyncEngine::defaultDeviceName(),
                                                    ItemEnvelope::currentDocumentSchema, progress);
            // Kept beside the engine because tellPlaceNews and syncLibrarySettings use the place
            // directly.
            m_primaryProvider = provider;
            // A new engine starts without the earlier finding; finishRun sets it again if the
            // place still turns out to be encrypted elsewhere.
            setEncryptedElsewhere(nullptr);
            return;
        } catch (const StorageError &) {
            m_engine.reset();
            m_primaryProvider.reset();
            const QString problem = message(std::current_exception(), configuration->primary.kind);
            setEngineProblem(problem);
            // This error stays visible through later runs: without an engine, performSync returns
            // before it sets the syncing state.
            setState(SyncState::error(problem));
            return;
        }
    }
    // Reached when there is no configuration, no host or syncing is off: no engine and no
    // provider, but no problem either.
    m_primaryProvider.reset();
}

// The future finishes when the whole run has ended, the secondary copy included. It carries no
// outcome: success or failure shows in the service's state.
QFuture<void> SyncService::runSync()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    if (m_currentSync) {
        // One run at a time, whoever asks.
        runWhenIdle(done, Hold::none);
        return done->future();
    }
    // Set only when a run really starts, not for a request that waits for the current one.
    m_lastAttempt = m_timers->now();
    // Must be set before performSync: without an engine the run can be over before that call
    // returns, and setting it afterwards would leave a finished run marked as current, so later
    // runs would wait for it.
    m_currentSync = done;
    performSync(done);
    return done->future();
}

// Leads one run through its steps: wait for a pending engine, flush the host, check the iCloud
// account, sync, then finishRun. Every branch ends in finishRun or, when the service is gone,
// finishes the promise itself, since callers and queued runs depend on it.
void SyncService::performSync(std::shared_ptr<QPromise<void>> done)
{
    if (m_engineAwaited) {
        QPointer<SyncService> self(this);
        // Starts over instead of going on, because by then the engine may be new, absent, or
        // awaited once more under another promise.
        whenFinished(this, m_engineAwaited->future(), [self, done](QFuture<void>) {
            if (self)
                self->performSync(done);
            else
                done->finish();
        });
        return;
    }
    if (!m_engine) {
        finishRun({}, nullptr, std::nullopt, done);
        return;
    }
    // Held weakly from here on: stop() drops the engine, whose destructor waits for the run, so
    // that no run outlives the store it writes to.
    std::weak_ptr<SyncEngine> engine = m_engine;
    setSyncing(true);
    setState(SyncState::of(SyncState::Kind::syncing));
    QPointer<SyncService> self(this);
    auto run = [self, engine, done] {
        if (!self) {
            done->finish();
            return;
        }
        // Locked only now, since the flush and the account check take time and configureEngine may
        // have retired the engine meanwhile. That case is reported as Cancelled, which finishRun
        // treats as a stop and not as a failure.
        const std::shared_ptr<SyncEngine> running = engine.lock();
        if (!running) {
            self->finishRun({}, std::make_exception_ptr(Cancelled()), std::nullopt, done);
            return;
        }
        whenFinished(self, running->sync(), [self, engine, done](QFuture<SyncReport> finished) {
            std::optional<SyncReport> report;
            std::exception_ptr failure;
            try {
                report = resultOf(finished);
            } catch (...) {
                // Whatever a step threw, the run ends: later syncs wait for it.
                failure = std::current_exception();
            }
            self->finishRun(engine, failure, report, done);
        });
    };
    // An iCloud place is written only while this computer is signed in to the library's account.
    auto checked = [self, engine, done, run] {
        // A missing service also goes to run(), which then finishes the promise.
        if (!self || self->primaryKind() != StorageProviderKind::iCloud) {
            run();
            return;
        }
        whenFinished(self, self->checkICloudAccount(), [self, engine, done, run](QFuture<void> check) {
            try {
                check.waitForFinished();
            } catch (const ICloudAccountChanged &) {
                self->setState(SyncState::error(self->iCloudAccountMessage()));
                // Passed on without a failure, so that finishRun only closes the run and the
                // account message just set isn't replaced by a general one.
                self->finishRun(engine, nullptr, std::nullopt, done);
                return;
            } catch (...) {
                self->finishRun(engine, std::current_exception(), std::nullopt, done);
                return;
            }
            run();
        });
    };
    // Each step starts when the one before has finished: flush, account check, engine. The engine
    // reads the store, so what the host still holds has to be written first.
    if (m_host)
        whenFinished(this, m_host->flushAll(), [checked](QFuture<void>) { checked(); });
    else
        checked();
}

void SyncService::tellPlaceNews()
{
    // The cast gives null both when there is no provider and when the provider isn't a prepared
    // one.
    auto *prepared = dynamic_cast<PreparedProvider *>(m_primaryProvider.get());
    if (!prepared)
        return;
    const PlaceNews news = prepared->takeNews(QStringLiteral("primary"));
    if (!m_host)
        return;
    for (const QString &text : placeNewsTexts(news))
        m_host->syncNotice(text);
}

// Gives at most two texts, one about the vault's secrets and one about the conversion, and an
// empty list when there is nothing to tell.
QStringList SyncService::placeNewsTexts(const PlaceNews &news) const
{
    QStringList texts;
    switch (news.secrets) {
    case PlaceNews::Secrets::adopted:
        texts << QStringLiteral("The vault passphrase or recovery key was changed on ") + otherDevice
                + QStringLiteral(". Use the new one to unlock your notes from now on.");
        break;
    case PlaceNews::Secrets::replacedOther:
        texts << QStringLiteral("The vault's secrets were also changed on ") + otherDevice
                + QStringLiteral(" at the same time. Where both devices changed the same one (the passphrase, or the "
                                 "recovery key), this ")
                + deviceName + QStringLiteral("'s applies on all of them; a change of the other was kept.");
        break;
    case PlaceNews::Secrets::unchanged: break;
    }
    // A conversion that overwrote nothing and left nothing readable isn't worth a notice.
    if (news.converted && (news.overwritten >= 1 || news.keptReadable >= 1)) {
        const QString notes = QStringLiteral("Your notes at ") + primaryTitle(QStringLiteral("the provider"));
        const QString history = QStringLiteral("Its version history may keep earlier readable versions for a while.");
        // With keptReadable 0 the text is the plain one; 1 gives "except 1 readable file", 3 gives
        // "except 3 readable files".
        if (news.keptReadable < 1)
            texts << notes + QStringLiteral(" are encrypted now. ") + history;
        else
            texts << notes + QStringLiteral(" are encrypted now, except ") + QString::number(news.keptReadable)
                    + QStringLiteral(" readable file") + (news.keptReadable == 1 ? QString() : QStringLiteral("s"))
                    + QStringLiteral(" TovraNotes couldn't read there to take first; they were left as they are. ")
                    + history;
    }
    return texts;
}

// Takes one of three endings. A report leads to the settings sync and settleRun; a failure is
// sorted by type below; neither means the state is already right and only the closing steps
// remain. All three go through end, which hands over a partial report, updates the secondary copy
// and closes the run.
void SyncService::finishRun(const std::weak_ptr<SyncEngine> &engine, std::exception_ptr failure,
                            std::optional<SyncReport> report, std::shared_ptr<QPromise<void>> done)
{
    // What readying the place did is told whatever the run's outcome.
    tellPlaceNews();
    QPointer<SyncService> self(this);
    // The last steps of every run: a partial report of a failed run still reaches the host,
    // then the run ends and whoever waited for it goes on.
    auto end = [self, engine, done] {
        if (!self) {
            done->finish();
            return;
        }
        auto close = [self, done] {
            if (!self) {
                done->finish();
                return;
            }
            self->setSyncing(false);
            self->setSyncProgress(std::nullopt);
            // Reset before the promise finishes and the waiters run, so that a waiter calling
            // runSync starts a new run instead of queueing behind this one.
            self->m_currentSync.reset();
            done->finish();
            // The list is moved out before the loop, as a waiter may add to m_afterCurrent while
            // it runs. Such additions don't disturb the iteration and are left for a later run.
            const auto waiters = std::move(self->m_afterCurrent);
            self->m_afterCurrent.clear();
            for (const auto &waiter : waiters)
                waiter();
        };
        // The redundant copy belongs to the run: whoever waits for the run waits for it too.
        auto copyThenClose = [self, close] {
            // copyToSecondary finishes its future when the copy fails too, so a failing copy
            // doesn't keep the run open.
            whenFinished(self, self->copyToSecondary(), [close](QFuture<void>) { close(); });
        };
        // Null for a run that had no engine or whose engine is gone; there is no partial report
        // then.
        const std::shared_ptr<SyncEngine> ran = engine.lock();
        const std::optional<SyncReport> partial = ran ? ran->takeUnfinished() : std::nullopt;
        if (partial && self->m_host && syncServiceBroughtChanges(*partial))
            whenFinished(self, self->m_host->syncBrought(*partial), [copyThenClose](QFuture<void>) { copyThenClose(); });
        else
            copyThenClose();
    };
    if (!report && !failure) {
        end();
        return;
    }
    if (report) {
        whenFinished(this, syncLibrarySettings(), [self, report, end](QFuture<void>) {
            self->settleRun(*report, end);
        });
        return;
    }
    bool newerVersion = false;
    try {
        // Rethrown only to sort the failure by its type.
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        // Stopping is no failure: no back-off, nothing counted.
        setState(m_pending >= 1 ? SyncState::counted(SyncState::Kind::pendingChanges, m_pending)
                                : SyncState::of(SyncState::Kind::idle));
        end();
        return;
    } catch (const SyncError &sync) {
        // Only a library without a sync vault takes the look for an encrypted repository; with a
        // vault, the same error goes to fail() like others.
        newerVersion = sync.kind() == SyncError::Kind::newerVersion && (!m_host || !m_host->hasSyncVault());
        qCCritical(logStorage, "SYNC_FAILED %s", qUtf8Printable(SyncEngine::logDescription(failure)));
    } catch (...) {
        qCCritical(logStorage, "SYNC_FAILED %s", qUtf8Printable(SyncEngine::logDescription(failure)));
    }
    if (newerVersion) {
        // A readable library here meets a repository encrypted elsewhere.
        whenFinished(this, lookForEncryptedLibrary(),
                     [self, failure, end](QFuture<std::shared_ptr<const VaultManifest>> found) {
                         std::shared_ptr<const VaultManifest> manifest;
                         // A future that was cancelled has no result to read. The manifest then
                         // stays null and the original failure is reported.
                         if (found.resultCount() > 0)
                             manifest = resultOf(found);
                         if (manifest) {
                             self->setEncryptedElsewhere(manifest);
                             self->backOff(3600);
                             self->setState(SyncState::error(
                                 QStringLiteral("Your notes at ") + self->primaryTitle(QStringLiteral("the provider"))
                                 + QStringLiteral(" were encrypted on ") + self->otherDevice
                                 + QStringLiteral(". To keep syncing, turn on encryption here with the same passphrase "
                                                  "(Settings › Privacy & Security).")));
                         } else {
                             self->fail(failure);
                         }
                         end();
                     });
        return;
    }
    whenFinished(this, refreshCounts(), [self, failure, end](QFuture<void>) {
        self->fail(failure);
        end();
    });
}

// Closes a successful run: clears the back-off, the offline mark and the failure count, lets the
// host take in what was brought, then picks the state to show. Each path calls end once, which the
// run needs in order to close.
void SyncService::settleRun(const SyncReport &report, std::function<void()> end)
{
    QPointer<SyncService> self(this);
    setWaiting(report.deferred);
    setLastSync(m_timers->now());
    m_backoffUntil.reset();
    m_offlineUntil.reset();
    m_failures = 0;
    auto settle = [self, end] {
        if (!self) {
            end();
            return;
        }
        // Counted only after the host has handled the report, because pulled items and conflicts
        // can change the numbers the state is chosen from.
        whenFinished(self, self->refreshCounts(), [self, end](QFuture<void>) {
            // Conflicts come before pending changes, and those before synced. With 2 conflicts and
            // 5 pending the state is conflict 2; with 0 and 5 it is pendingChanges 5; with 0 and 0
            // it is synced.
            if (!self->m_conflicts.empty())
                self->setState(
                    SyncState::counted(SyncState::Kind::conflict, std::int64_t(self->m_conflicts.size())));
            else if (self->m_pending < 1)
                self->setState(SyncState::synced(self->m_lastSync.value_or(self->m_timers->now())));
            else
                self->setState(SyncState::counted(SyncState::Kind::pendingChanges, self->m_pending));
            end();
        });
    };
    if (m_host && syncServiceBroughtChanges(report))
        whenFinished(this, m_host->syncBrought(report), [settle](QFuture<void>) { settle(); });
    else
        settle();
}

// Looks for a vault manifest at the primary place. The result is null when there is no
// configuration, the provider can't be built, or the file is missing or unreadable; the caller
// doesn't learn which.
QFuture<std::shared_ptr<const VaultManifest>> SyncService::lookForEncryptedLibrary()
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<const VaultManifest>>>();
    promise->start();
    std::shared_ptr<StorageProvider> base;
    if (m_setup.configuration) {
        try {
            base = makeBaseProvider(m_setup.configuration->primary);
        } catch (const StorageError &) {
            base.reset();
        }
    }
    if (!base) {
        promise->addResult(nullptr);
        promise->finish();
        return promise->future();
    }
    // The job holds the provider and the promise but not the service, so it may finish after the
    // service is gone.
    SharedPool::post([base, promise] {
        std::shared_ptr<const VaultManifest> manifest;
        try {
            if (const std::optional<RemoteFile> file = base->read(QStringLiteral("vault.json")))
                manifest = std::make_shared<VaultManifest>(VaultManifest::decode(file->data));
        } catch (const std::exception &) {
            // Unreadable or no manifest (a place error, Cancelled, a damaged file): the run's own
            // error is what the user sees then. Nothing may escape the pool's thread.
            manifest.reset();
        }
        promise->addResult(manifest);
        promise->finish();
    });
    return promise->future();
}

// Syncs the library's settings when they are due or forced. A failure is logged and the future
// finishes normally, so it doesn't turn a successful run into a failed one.
QFuture<void> SyncService::syncLibrarySettings()
{
    if (!m_librarySettings || !m_primaryProvider)
        return QtFuture::makeReadyFuture();
    // Seconds become whole milliseconds, with the rest cut off: 12.3456 s gives 12345 ms.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::int64_t(m_timers->now().secondsSince1970 * 1000.0), Qt::UTC);
    if (!m_settingsForced && !m_librarySettings->isDue(now))
        return QtFuture::makeReadyFuture();
    // Cleared before the attempt, so a forced sync that fails isn't forced again but waits until
    // it is due.
    m_settingsForced = false;
    // The place's calls block (a network place refuses this thread), so they run on the pool.
    auto storage = std::make_shared<ProviderSettingsStorage>(m_primaryProvider);
    m_settingsStorage = storage;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, m_librarySettings->syncAway(storage, now),
                 [this, done, storage](QFuture<LibrarySettingsSync::Outcome> finished) {
                     // Cleared only if it is still this call's storage; a later call may have put
                     // its own there.
                     if (m_settingsStorage == storage)
                         m_settingsStorage.reset();
                     try {
                         // Doesn't block, as the future has finished; it is called to rethrow the
                         // exception the future may hold.
                         finished.waitForFinished();
                     } catch (const std::exception &) {
                         // Retried when next due; the run goes on.
                         qCWarning(logStorage, "SETTINGS_NOT_SYNCED %s",
                                   qUtf8Printable(SyncEngine::logDescription(std::current_exception())));
                     }
                     done->finish();
                 });
    return done->future();
}

void SyncService::setSecondaryState(std::optional<SyncState> state)
{
    if (m_secondaryState == state)
        return;
    m_secondaryState = std::move(state);
    emit secondaryStateChanged();
}

// Runs the push-only engine and reports through the secondary state alone, so its errors leave the
// primary's state untouched. finishRun calls it after the primary's sync, so the copy includes
// what that run pulled.
QFuture<void> SyncService::copyToSecondary()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    if (!m_secondaryEngine) {
        done->finish();
        return done->future();
    }
    std::weak_ptr<SyncEngine> engine = m_secondaryEngine;
    QPointer<SyncService> self(this);
    auto copy = [self, engine, done] {
        const std::shared_ptr<SyncEngine> running = engine.lock();
        // The engine may have been retired during the flush; the copy is then skipped and the
        // secondary state left alone.
        if (!self || !running) {
            done->finish();
            return;
        }
        whenFinished(self, running->sync(), [self, done](QFuture<SyncReport> finished) {
            const std::optional<StorageConfiguration> &configuration = self->m_setup.configuration;
            // Read after the copy has run, when the configuration may no longer name a secondary.
            // The texts then use their fallbacks, for example "Your cloud storage is full."
            const std::optional<StorageProviderKind> kind =
                configuration && configuration->secondary ? std::optional(configuration->secondary->kind) : std::nullopt;
            const auto title = [kind](const QString &fallback) {
                return kind ? StorageProviderKinds::title(*kind) : fallback;
            };
            try {
                // Called for the exception it may rethrow; the report itself isn't used.
                resultOf(finished);
                const Instant now = self->m_timers->now();
                if (self->m_lastSecondaryCopy != now) {
                    self->m_lastSecondaryCopy = now;
                    emit self->lastSecondaryCopyChanged();
                }
                self->setSecondaryState(SyncState::synced(now));
            } catch (const StorageError &error) {
                switch (error.kind()) {
                case StorageError::Kind::offline:
                    self->setSecondaryState(SyncState::counted(SyncState::Kind::offline, 0));
                    break;
                case StorageError::Kind::authenticationRequired:
                    self->setSecondaryState(SyncState::of(SyncState::Kind::authenticationRequired));
                    break;
                case StorageError::Kind::accountSignInRequired:
                    self->setSecondaryState(SyncState::error(
                        message(std::current_exception(), kind.value_or(StorageProviderKind::box))));
                    break;
                case StorageError::Kind::permissionDenied:
                    self->setSecondaryState(SyncState::error(title(QStringLiteral("The provider"))
                                                             + QStringLiteral(" refused access to its folder.")));
                    break;
                case StorageError::Kind::quotaExceeded:
                    self->setSecondaryState(SyncState::error(QStringLiteral("Your ") + title(QStringLiteral("cloud"))
                                                             + QStringLiteral(" storage is full.")));
                    break;
                default:
                    self->setSecondaryState(SyncState::error(
                        QStringLiteral("Couldn't update the redundant copy. It's tried again with the next sync.")));
                }
            } catch (const SyncError &error) {
                self->setSecondaryState(SyncState::error(
                    error.kind() == SyncError::Kind::newerVersion
                        ? self->newerVersionText()
                        : QStringLiteral("That location holds another TovraNotes library; nothing was written there.")));
            } catch (const PlaceRefusal &refusal) {
                self->setSecondaryState(
                    SyncState::error(encryptedRepositoryMessage(refusal.kind(), title(QStringLiteral("the provider")))));
            } catch (const Cancelled &) {
                // Stopping is no failure of the copy.
            } catch (...) {
                self->setSecondaryState(SyncState::error(
                    QStringLiteral("Couldn't update the redundant copy. It's tried again with the next sync.")));
            }
            // Reached after success and after each of the handlers above, so finishRun can go on
            // to close the run.
            done->finish();
        });
    };
    // Flushed again although performSync did so before the primary's sync: notes may have been
    // edited since.
    if (m_host)
        whenFinished(this, m_host->flushAll(), [copy](QFuture<void>) { copy(); });
    else
        copy();
    return done->future();
}

} // namespace tovra
