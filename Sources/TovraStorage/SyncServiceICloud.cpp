// Making sure an iCloud place still belongs to the account the library was connected with, and
// whether a place already holds a library.
#include "TovraStorage/SyncService.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSync/ICloudStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"

#include <QtCore/QPointer>

namespace tovra {

namespace {

// A fragment without a capital or a full stop, because both messages that use it put it after "or"
// and add the stop themselves.
QString iCloudChangeStorageHint()
{
    return QStringLiteral("choose Change Storage to keep your notes somewhere else");
}

} // namespace

// Validates iCloud in the background and hands back the configuration with the account filled in.
// It doesn't store that configuration in m_setup; the caller receives it through the future.
// Errors also arrive through the future.
QFuture<ProviderConfiguration> SyncService::connectICloud()
{
    if (!iCloudContainer)
        return QtFuture::makeExceptionalFuture<ProviderConfiguration>(std::make_exception_ptr(StorageError::notConfigured()));
    // From here on the connecting state is shown, so each way out has to clear it: the failed
    // makeProvider() below and the start of the callback.
    setConnecting(Connecting{StorageProviderKind::iCloud, Connecting::Phase::checking});
    ProviderConfiguration configuration;
    configuration.kind = StorageProviderKind::iCloud;
    configuration.storageRoot = QString();
    std::shared_ptr<StorageProvider> provider;
    try {
        provider = makeProvider(configuration);
    } catch (const StorageError &) {
        setConnecting(std::nullopt);
        return QtFuture::makeExceptionalFuture<ProviderConfiguration>(std::current_exception());
    }
    // QPromise can't be copied, so it is shared between this method and the callback that finishes
    // it later.
    auto promise = std::make_shared<QPromise<ProviderConfiguration>>();
    promise->start();
    QPointer<SyncService> self(this);
    // validate() runs on the shared pool, so this method returns without waiting for iCloud.
    whenFinished(this, SharedPool::async([provider] { return provider->validate(); }),
                 [self, configuration, promise](QFuture<ProviderAccount> validated) {
                     self->setConnecting(std::nullopt);
                     ProviderConfiguration connected = configuration;
                     try {
                         // resultOf() rethrows what validate() threw. The account kept here is
                         // what later checks compare with once the configuration is in use.
                         connected.account = resultOf(validated);
                     } catch (const std::exception &) {
                         promise->setException(std::current_exception());
                         promise->finish();
                         return;
                     }
                     qCInfo(logStorage, "PROVIDER_CONNECTED icloud");
                     promise->addResult(connected);
                     promise->finish();
                 });
    return promise->future();
}

// Two steps for two cases: dropping the check time makes the next checkICloudAccount() ask again,
// and the new generation makes a query that is already running repeat itself.
void SyncService::iCloudAccountChanged()
{
    m_iCloudCheckedAt.reset();
    ++m_iCloudAccountGeneration;
}

// The future finishes normally when the account matches or there is nothing to check, and fails
// with ICloudAccountChanged or with the error of the query.
QFuture<void> SyncService::checkICloudAccount()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const std::optional<StorageConfiguration> &configuration = m_setup.configuration;
    if (m_setup.kind != StorageSetupState::Kind::configured || !configuration
        || configuration->primary.kind != StorageProviderKind::iCloud) {
        done->finish();
        return done->future();
    }
    // A check time in the future counts as recent too.
    if (m_iCloudCheckedAt && m_timers->now().secondsSince1970 - m_iCloudCheckedAt->secondsSince1970 < iCloudCheckInterval) {
        // A check that passed less than iCloudCheckInterval ago still counts, which saves a query
        // on each call.
        done->finish();
        return done->future();
    }
    std::shared_ptr<StorageProvider> provider;
    try {
        provider = makeBaseProvider(configuration->primary);
    } catch (const StorageError &) {
        done->setException(std::current_exception());
        done->finish();
        return done->future();
    }
    // Only an ICloudStorageProvider can be asked for its account ID. With another provider type
    // the check passes, and queryICloudAccount() can rely on the type.
    if (!std::dynamic_pointer_cast<ICloudStorageProvider>(provider)) {
        done->finish();
        return done->future();
    }
    queryICloudAccount(provider, done);
    return done->future();
}

// Expects a provider already known to be an ICloudStorageProvider, since the cast below doesn't
// check. It takes over the started promise and finishes it, possibly after several rounds.
void SyncService::queryICloudAccount(std::shared_ptr<StorageProvider> provider, std::shared_ptr<QPromise<void>> done)
{
    // Taken before the query starts, so that a change during the query can be noticed when the
    // answer arrives.
    const std::uint64_t generation = m_iCloudAccountGeneration;
    auto iCloud = std::static_pointer_cast<ICloudStorageProvider>(provider);
    QPointer<SyncService> self(this);
    whenFinished(this, SharedPool::async([iCloud] { return iCloud->accountID(); }),
                 [self, provider, done, generation](QFuture<QString> asked) {
                     QString accountID;
                     try {
                         accountID = resultOf(asked);
                     } catch (const std::exception &) {
                         done->setException(std::current_exception());
                         done->finish();
                         return;
                     }
                     // Read when the answer arrives, not when the query began, so the comparison
                     // uses the configuration of that moment.
                     const std::optional<StorageConfiguration> &configuration = self->m_setup.configuration;
                     const std::optional<ProviderAccount> recorded =
                         configuration ? configuration->primary.account : std::nullopt;
                     // Without a recorded account, or with one that has no ID, there is nothing to
                     // compare and the check goes on.
                     if (recorded && recorded->id && *recorded->id != accountID) {
                         done->setException(std::make_exception_ptr(ICloudAccountChanged()));
                         done->finish();
                         return;
                     }
                     // If the generation was 4 at the start and is 5 now, the answer may belong to
                     // the old account. The new query notes 5 and carries the same promise, so the
                     // caller just waits longer.
                     if (self->m_iCloudAccountGeneration != generation) {
                         // The account changed while this query ran: ask again.
                         self->queryICloudAccount(provider, done);
                         return;
                     }
                     // Only a check that passed is remembered. After a failure the time stays as
                     // it was, and the next call asks again.
                     self->m_iCloudCheckedAt = self->m_timers->now();
                     done->finish();
                 });
}

// True for a configured iCloud place whose state is a missing sign-in or the wrong account. The
// second is recognised by its text, so that error state has to be set with exactly
// iCloudAccountMessage().
bool SyncService::needsICloudCheck() const
{
    if (m_setup.kind != StorageSetupState::Kind::configured || primaryKind() != StorageProviderKind::iCloud)
        return false;
    return m_state.kind == SyncState::Kind::authenticationRequired
        || (m_state.kind == SyncState::Kind::error && m_state.message == iCloudAccountMessage());
}

QFuture<bool> SyncService::isLibrarysICloudAccount(const ProviderConfiguration &configuration)
{
    std::shared_ptr<StorageProvider> provider;
    try {
        provider = makeBaseProvider(configuration);
    } catch (const StorageError &) {
        return QtFuture::makeExceptionalFuture<bool>(std::current_exception());
    }
    auto iCloud = std::dynamic_pointer_cast<ICloudStorageProvider>(provider);
    if (!iCloud)
        return QtFuture::makeReadyFuture(true);
    // Copied because the lambda runs later on the pool, when the caller's configuration may be
    // gone.
    const std::optional<ProviderAccount> recorded = configuration.account;
    return SharedPool::async([iCloud, recorded] {
        QString accountID;
        try {
            accountID = iCloud->accountID();
        } catch (const StorageError &error) {
            // Being signed out of iCloud is an answer, "not this account", while other storage
            // errors are passed on through the future.
            if (error.kind() == StorageError::Kind::authenticationRequired)
                return false;
            throw;
        }
        // Without a recorded ID any signed-in account is accepted, in line with
        // queryICloudAccount().
        return !recorded || !recorded->id || *recorded->id == accountID;
    });
}

// Never fails: a provider that can't be made or read gives false. So false means that no library
// was found, not that the place is empty.
QFuture<bool> SyncService::holdsLibrary(const ProviderConfiguration &configuration)
{
    std::shared_ptr<StorageProvider> provider;
    try {
        provider = makeProvider(configuration);
    } catch (const StorageError &) {
        return QtFuture::makeReadyFuture(false);
    }
    return SharedPool::async([provider] {
        try {
            // The presence of the repository descriptor decides; its content isn't looked at.
            return provider->read(RepositoryDescriptor::path).has_value();
        } catch (const std::exception &) {
            // Unreachable or unreadable: no library to speak of.
            return false;
        }
    });
}

// Rebuilds the text that fail() shows for a missing account sign-in, with box standing in when no
// primary kind is known. Change both together, because needsAccountSignIn() compares them.
QString SyncService::accountSignInMessage() const
{
    const StorageProviderKind kind = m_setup.kind == StorageSetupState::Kind::configured && primaryKind()
                                       ? *primaryKind()
                                       : StorageProviderKind::box;
    return message(std::make_exception_ptr(StorageError::accountSignInRequired()), kind)
         + QStringLiteral(" Changes stay on this ") + deviceName + QLatin1Char('.');
}

bool SyncService::needsAccountSignIn() const
{
    return m_state.kind == SyncState::Kind::error && m_state.message == accountSignInMessage();
}

// Also serves as the key by which needsICloudCheck() recognises the state, so it must give the
// same text each time for the same deviceName.
QString SyncService::iCloudAccountMessage() const
{
    return QStringLiteral("This ") + deviceName
         + QStringLiteral(" is signed in to a different iCloud account than the one your notes are in. Nothing was "
                          "synced. Sign in to that account to keep syncing, or ")
         + iCloudChangeStorageHint() + QLatin1Char('.');
}

QString SyncService::iCloudDeletedMessage() const
{
    return QStringLiteral("TovraNotes' data in iCloud was deleted (in iCloud settings). Your notes are still on this ")
         + deviceName + QStringLiteral(". Sync Now puts them back in iCloud, or ") + iCloudChangeStorageHint()
         + QLatin1Char('.');
}

} // namespace tovra
