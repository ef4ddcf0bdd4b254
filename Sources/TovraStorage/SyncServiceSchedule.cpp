// Starting and stopping, and when syncs run: the due check, the push after a change, Sync Now.
#include "TovraStorage/SyncService.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraSettings/LibrarySettingsSync.h"
#include "TovraStorage/ProviderSettingsStorage.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QPointer>

#include <cmath>

namespace tovra {

namespace {

std::shared_ptr<QPromise<void>> syncServiceStarted()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    return done;
}

} // namespace

void SyncService::start(SyncHost *host)
{
    m_host = host;
    m_stopped = false;
    // A move switched before its last step: finish it (safe to run again).
    if (m_pendingCommit && !m_changingStorage) {
        const MigrationState pending = *m_pendingCommit;
        m_pendingCommit.reset();
        QPointer<SyncService> self(this);
        whenFinished(this, finishCommit(pending), [self, pending](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (const std::exception &) {
                self->m_pendingCommit = pending;
                qCCritical(logStorage, "MIGRATION_FINISH_FAILED");
            }
        });
    }
    configureEngine();
    refreshState();
    if (m_dueCheck)
        return;
    QPointer<SyncService> self(this);
    m_dueCheck = m_timers->every(dueCheckPeriod, [self] {
        if (self && !self->m_stopped)
            self->dueCheck();
    });
    syncSoon();
}

void SyncService::stop()
{
    if (m_engine)
        m_engine->cancel();
    if (m_secondaryEngine)
        m_secondaryEngine->cancel();
    m_dueCheck.reset();
    m_pushSoon.reset();
    m_host = nullptr;
    m_stopped = true;
    // A settings file call in progress ends before the place and what it writes to go.
    if (m_settingsStorage)
        std::exchange(m_settingsStorage, nullptr)->close();
    m_engine.reset();
    m_primaryProvider.reset();
    m_secondaryEngine.reset();
    m_secondaryProvider.reset();
    // No run outlives the store it writes to, a let-go one included.
    for (QFuture<void> &gone : std::exchange(m_retiring, {}))
        gone.waitForFinished();
}

void SyncService::cameToTheFront()
{
    if (m_stopped || !m_dueCheck)
        return;
    m_inFront = true;
    m_lastUse = m_timers->now();
    syncSoon();
}

void SyncService::networkBecameReachable()
{
    if (m_stopped || !m_dueCheck)
        return;
    syncSoon();
}

double SyncService::interval(bool inFront, double sinceUse, bool changeTracking, bool lowPower)
{
    // A NaN compares false: not in use.
    const bool inUse = sinceUse < inUseWindow;
    return inFront && inUse && changeTracking && !lowPower ? inUseInterval : idleInterval;
}

bool SyncService::syncIsDue(Instant now) const
{
    if (!m_lastAttempt)
        return true;
    const double sinceUse = now.secondsSince1970 - m_lastUse.secondsSince1970;
    const auto kind = primaryKind();
    const bool changeTracking =
        kind && StorageProviderKinds::capabilities(*kind).contains(ProviderCapabilities::serverSideChangeTracking);
    const double every = interval(m_inFront, sinceUse, changeTracking, isLowPower && isLowPower());
    return every <= now.secondsSince1970 - m_lastAttempt->secondsSince1970;
}

void SyncService::dueCheck()
{
    if (syncIsDue(m_timers->now()))
        syncSoon();
}

void SyncService::syncSoon()
{
    syncNow(false);
}

bool SyncService::heldBack(bool offlineToo) const
{
    const Instant now = m_timers->now();
    if (m_backoffUntil && *m_backoffUntil > now)
        return true;
    return offlineToo && m_offlineUntil && *m_offlineUntil > now;
}

QFuture<void> SyncService::syncNow(bool force)
{
    if (force)
        m_settingsForced = true;
    auto done = syncServiceStarted();
    if (m_currentSync && !force) {
        // The running sync stands for the one asked for.
        m_afterCurrent.push_back([done] { done->finish(); });
        return done->future();
    }
    runWhenIdle(done, force ? Hold::none : Hold::backoffAndOffline);
    return done->future();
}

QFuture<void> SyncService::syncAfterCurrent()
{
    auto done = syncServiceStarted();
    runWhenIdle(done, Hold::backoff);
    return done->future();
}

void SyncService::runWhenIdle(std::shared_ptr<QPromise<void>> done, Hold hold)
{
    if (m_currentSync) {
        QPointer<SyncService> self(this);
        m_afterCurrent.push_back([self, done, hold] {
            if (self)
                self->runWhenIdle(done, hold);
            else
                done->finish();
        });
        return;
    }
    if (m_engineAwaited && !engineReady()) {
        // The engine is built once the keyring's Box secret is known.
        QPointer<SyncService> self(this);
        whenFinished(this, m_engineAwaited->future(), [self, done, hold](QFuture<void>) {
            if (self)
                self->runWhenIdle(done, hold);
            else
                done->finish();
        });
        return;
    }
    if (!engineReady() || (hold != Hold::none && heldBack(hold == Hold::backoffAndOffline))) {
        done->finish();
        return;
    }
    whenFinished(this, runSync(), [done](QFuture<void>) { done->finish(); });
}

void SyncService::changedHere()
{
    ++m_changes;
    m_lastUse = m_timers->now();
    if (!m_engine || m_stopped)
        return;
    QPointer<SyncService> self(this);
    const std::uint64_t push = ++m_pushGeneration;
    // Replacing the handle cancels the push before it: a burst gives one push.
    m_pushSoon = m_timers->after(pushDelay, [self, push] {
        if (!self)
            return;
        // Dropping the handle deletes the timer that calls this: leave that to the event loop.
        QMetaObject::invokeMethod(
            self,
            [self, push] {
                if (!self || self->m_pushGeneration != push || !self->m_pushSoon)
                    return;
                self->m_pushSoon.reset();
                self->syncAfterCurrent();
            },
            Qt::QueuedConnection);
    });
}

void SyncService::settingsChangedHere()
{
    if (m_librarySettings)
        m_librarySettings->changedHere();
    changedHere();
}

void SyncService::wentToTheBack()
{
    m_inFront = false;
    if (!m_pushSoon)
        return;
    m_pushSoon.reset();
    syncAfterCurrent();
}

} // namespace tovra
