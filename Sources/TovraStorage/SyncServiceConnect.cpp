// Signing in to a place, saving the storage choice, and signing in again to the primary place.
#include "TovraStorage/SyncService.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace tovra {

namespace {

// A sign-in whose token requests go through the account relay needs the account signed in.
bool connectRelayReady(const OAuthConfig &config)
{
    // Without a relay the account plays no part in the sign-in, so there is nothing to wait for.
    if (!config.tokenRelay)
        return true;
    const auto relay = std::dynamic_pointer_cast<AccountTokenRelay>(config.tokenRelay);
    // Only an AccountTokenRelay can say whether the account is signed in; a relay of another type
    // counts as ready.
    return !relay || relay->isSignedIn();
}

// `next` once `ready` finished, its outcome handed on.
template <typename T>
QFuture<T> connectAfter(SyncService *service, QFuture<void> ready, std::function<QFuture<T>()> next)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QPointer<SyncService> self(service);
    // The outcome of `ready` isn't read, so `next` runs even if it failed. For the keyring read
    // this means that the sign-in still goes ahead and makes its choice with what is known by
    // then.
    whenFinished(service, ready, [self, promise, next](QFuture<void>) {
        whenFinished(self, next(), [promise](QFuture<T> done) {
            try {
                // A void future has no result to pass on; waiting on it is enough to rethrow its
                // error.
                if constexpr (std::is_void_v<T>)
                    done.waitForFinished();
                else
                    promise->addResult(resultOf(done));
            } catch (...) {
                // Catches everything, not just std::exception, so the caller's future ends with
                // the same error whatever its type.
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    });
    return promise->future();
}

} // namespace

void SyncService::setConnecting(std::optional<Connecting> connecting)
{
    // Setting the same value again emits nothing, which lets endConnecting be called from several
    // ends of a sign-in without extra signals.
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    emit connectingChanged();
}

void SyncService::setSignInPage(std::optional<QUrl> page)
{
    if (m_signInPage == page)
        return;
    m_signInPage = std::move(page);
    emit signInPageChanged();
}

// Clears the progress and the page together, so neither is left showing after the sign-in it
// belongs to.
void SyncService::endConnecting()
{
    setConnecting(std::nullopt);
    setSignInPage(std::nullopt);
}

// The browser phase is set before signIn is tested, so even the "not configured" failure leaves a
// state to clear. Both callers do that in their fail step.
QFuture<OAuthTokens> SyncService::beginSignIn(StorageProviderKind kind, const OAuthConfig &config, std::uint64_t number)
{
    setConnecting(Connecting{kind, Connecting::Phase::browser});
    if (!signIn)
        return QtFuture::makeExceptionalFuture<OAuthTokens>(std::make_exception_ptr(StorageError::notConfigured()));
    return signIn(config, number);
}

// Only marks the number. The chain running under it looks at the mark between its steps and stops
// itself there; a number that has already finished is no longer in the map and is ignored.
void SyncService::abandonSignIn(std::uint64_t number)
{
    if (const auto found = m_signIns.find(number); found != m_signIns.end())
        found->second = true;
}

// Reads the mark and, with `finished` set, also drops the entry. For example, sign-in 7 starts as
// false, abandonSignIn(7) makes it true, the check after the browser reads true and fails with
// Cancelled, and the closing call erases 7. A number not in the map counts as not abandoned.
bool SyncService::signInAbandoned(std::uint64_t number, bool finished)
{
    const auto found = m_signIns.find(number);
    if (found == m_signIns.end())
        return false;
    const bool abandoned = found->second;
    if (finished)
        m_signIns.erase(found);
    return abandoned;
}

QFuture<ProviderConfiguration> SyncService::connect(StorageProviderKind kind)
{
    // Box signs in with the keyring's client secret when one is kept, else through the relay:
    // the keyring is read (off this thread) before the choice is made.
    const std::uint64_t number = ++m_lastSignIn;
    // Entered before the first step starts, because abandonSignIn can only mark a number it finds.
    m_signIns[number] = false;
    QFuture<ProviderConfiguration> connecting;
    if (kind == StorageProviderKind::box) {
        QPointer<SyncService> self(this);
        connecting = connectAfter<ProviderConfiguration>(this, boxSecretKnown(),
                                                         [self, kind, number] { return self->connectNow(kind, number); });
    } else {
        connecting = connectNow(kind, number);
    }
    QPointer<SyncService> self(this);
    // Runs on success and on failure, so m_signIns doesn't go on holding sign-ins that have ended.
    whenFinished(this, connecting, [self, number](QFuture<ProviderConfiguration>) { self->signInAbandoned(number, true); });
    return connecting;
}

// Signs in through the browser, keeps the tokens under a new id, validates the account with them
// and returns the finished configuration. It doesn't save the storage choice: the caller gets a
// credential no choice names yet, and has to save it or discard it.
QFuture<ProviderConfiguration> SyncService::connectNow(StorageProviderKind kind, std::uint64_t number)
{
    // Branches off before the checks below, which are about an OAuth configuration.
    if (kind == StorageProviderKind::iCloud)
        return connectICloud();
    // The refusals up to the promise return directly: no connecting state has been set yet, so
    // there is none to clear.
    if (!isAvailable(kind) || !StorageProviderKinds::capabilities(kind).contains(ProviderCapabilities::authentication))
        return QtFuture::makeExceptionalFuture<ProviderConfiguration>(std::make_exception_ptr(StorageError::notConfigured()));
    const std::optional<OAuthConfig> config = oauthConfig(kind);
    if (!config)
        return QtFuture::makeExceptionalFuture<ProviderConfiguration>(std::make_exception_ptr(StorageError::notConfigured()));
    if (!connectRelayReady(*config))
        return QtFuture::makeExceptionalFuture<ProviderConfiguration>(
            std::make_exception_ptr(StorageError::accountSignInRequired()));

    auto promise = std::make_shared<QPromise<ProviderConfiguration>>();
    promise->start();
    const QFuture<OAuthTokens> tokens = beginSignIn(kind, *config, number);
    QPointer<SyncService> self(this);
    // Closes the sheet before the future fails, so a continuation that starts another sign-in
    // doesn't have its state wiped by this one.
    auto fail = [self, promise](std::exception_ptr error) {
        if (self)
            self->endConnecting();
        promise->setException(error);
        promise->finish();
    };
    whenFinished(this, tokens, [self, kind, number, promise, fail](QFuture<OAuthTokens> signedIn) {
        std::optional<OAuthTokens> received;
        try {
            received = resultOf(signedIn);
        } catch (const std::exception &) {
            // The sign-in's own error, unchanged and not logged.
            fail(std::current_exception());
            return;
        }
        // The first look after the browser. No tokens have gone to the vault yet, so giving up
        // here leaves nothing to take back.
        if (self->signInAbandoned(number)) {
            fail(std::make_exception_ptr(Cancelled()));
            return;
        }
        self->setConnecting(Connecting{kind, Connecting::Phase::checking});
        ProviderConfiguration configuration;
        configuration.kind = kind;
        configuration.storageRoot = QString();
        // A new id for each connect: the kind, a dot and a fresh ID. Connecting a second place of
        // the same kind therefore doesn't overwrite the tokens already in use.
        configuration.credentialID = StorageProviderKinds::rawValue(kind) + QLatin1Char('.') + ID::make();
        configuration.appFolder = self->appFolderName(kind);
        // A shared copy for the worker thread, which keeps the vault alive even if the service
        // goes while the check runs.
        const std::shared_ptr<TokenVault> vault = self->vault;
        const auto logFailure = [kind](std::exception_ptr error) {
            qCCritical(logStorage, "PROVIDER_CONNECT_FAILED %s %s", qUtf8Printable(StorageProviderKinds::rawValue(kind)),
                       qUtf8Printable(failureDetail(error)));
        };
        std::shared_ptr<StorageProvider> provider;
        try {
            if (!vault)
                throw StorageError::notConfigured();
            provider = self->makeProvider(configuration);
        } catch (const StorageError &) {
            // Nothing was kept yet.
            logFailure(std::current_exception());
            fail(std::current_exception());
            return;
        }
        const QString id = *configuration.credentialID;
        // The keyring and the validation wait on outside answers: a thread of their own.
        const QFuture<ProviderAccount> proven =
            SharedPool::asyncBy(SharedPool::postAlone, [vault, provider, id, tokens = *received] {
            // Stored before the validation, because the provider was made with this id and not
            // with the tokens themselves.
            vault->store(tokens, id);
            // Reads the tokens back: a store that ended without an error isn't taken as proof that
            // they were kept. Stopping here avoids a connection that would lose its sign-in later.
            if (!vault->tokens(id))
                throw SignInNotKept();
            try {
                return provider->validate();
            } catch (...) {
                // The account didn't pass, so no choice will name this id; without the removal its
                // tokens would stay in the keyring. The error goes on unchanged.
                vault->remove(id);
                throw;
            }
        });
        whenFinished(self, proven, [self, kind, number, configuration, promise, fail, logFailure](QFuture<ProviderAccount> done) {
            ProviderConfiguration connected = configuration;
            try {
                connected.account = resultOf(done);
            } catch (const SignInNotKept &) {
                fail(std::current_exception());
                return;
            } catch (...) {
                // Whatever the check threw, the connect ends rather than stays "checking".
                logFailure(std::current_exception());
                fail(std::current_exception());
                return;
            }
            if (self->signInAbandoned(number)) {
                // Given up while the account was checked: the tokens just kept go again.
                SharedPool::asyncBy(SharedPool::postAlone, [vault = self->vault, id = *configuration.credentialID] {
                    if (vault)
                        vault->remove(id);
                });
                fail(std::make_exception_ptr(Cancelled()));
                return;
            }
            qCInfo(logStorage, "PROVIDER_CONNECTED %s", qUtf8Printable(StorageProviderKinds::rawValue(kind)));
            // Cleared before the result is handed over, because a continuation may start the next
            // sign-in, and a later call would wipe that one's state.
            self->endConnecting();
            promise->addResult(connected);
            promise->finish();
        });
    });
    return promise->future();
}

void SyncService::discard(const ProviderConfiguration &configuration)
{
    if (!configuration.credentialID || !vault)
        return;
    // Tokens named by the current choice, as primary or as second place, stay. Callers can
    // therefore pass a configuration that may have been saved in the meantime without checking
    // that first.
    if (const std::optional<StorageConfiguration> current = m_setup.configuration) {
        if (current->primary.credentialID == configuration.credentialID
            || (current->secondary && current->secondary->credentialID == configuration.credentialID))
            return;
    }
    // The keyring is worked off the main thread.
    SharedPool::asyncBy(SharedPool::postAlone, [tokens = vault, id = *configuration.credentialID] { tokens->remove(id); });
}

// Works in a fixed order: the file, then m_setup, then the engine and the state, and a sync last.
// If the configuration store throws, nothing in memory has changed yet, so the running setup goes
// on with the earlier choice.
void SyncService::save(const StorageConfiguration &configuration)
{
    // Without a configuration store the choice is held in memory only, and the steps after this
    // block are the same.
    if (m_configurationStore) {
        const QString url = m_configurationStore->url();
        // Only a file that was found invalid is set aside, so its contents can still be looked at;
        // one that could be read is simply replaced.
        if (m_setup.kind == StorageSetupState::Kind::invalid && QFileInfo::exists(url)) {
            QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            // Windows doesn't allow colons in file names, so a time of 07:08:09Z is written as
            // 07-08-09Z.
            stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
            const QString aside =
                QFileInfo(url).dir().filePath(QStringLiteral("storage.damaged-") + stamp + QStringLiteral(".json"));
            // When it can't be moved, the new file is written over it.
            QFile::rename(url, aside);
        }
        m_configurationStore->save(configuration);
    }
    StorageSetupState setup;
    setup.kind = StorageSetupState::Kind::configured;
    setup.configuration = configuration;
    setSetup(std::move(setup));
    qCInfo(logStorage, "PROVIDER_CONFIGURED %s", qUtf8Printable(StorageProviderKinds::rawValue(configuration.primary.kind)));
    // Comes after setSetup, so the engine is set up for the new choice and not for the one before.
    configureEngine();
    refreshState();
    // The choice may leave the service without an engine, and then there is no sync to ask for.
    if (m_engine)
        syncSoon();
}

// Draws its number from the same counter as connect, so abandonSignIn reaches both kinds of
// sign-in and their numbers can't meet. As there, Box waits for the keyring read first.
QFuture<void> SyncService::reconnect()
{
    const std::uint64_t number = ++m_lastSignIn;
    m_signIns[number] = false;
    QPointer<SyncService> self(this);
    QFuture<void> reconnecting;
    if (m_setup.configuration && m_setup.configuration->primary.kind == StorageProviderKind::box)
        reconnecting = connectAfter<void>(this, boxSecretKnown(), [self, number] { return self->reconnectNow(number); });
    else
        reconnecting = reconnectNow(number);
    whenFinished(this, reconnecting, [self, number](QFuture<void>) { self->signInAbandoned(number, true); });
    return reconnecting;
}

// Replaces the primary's tokens without risking the ones in use. The new ones are first stored
// under a staging id and validated there; only when the account passes are they written to the
// real id, and the storage choice itself isn't changed. A sign-in that fails or is given up before
// that leaves the old tokens in place.
QFuture<void> SyncService::reconnectNow(std::uint64_t number)
{
    const std::optional<StorageConfiguration> &current = m_setup.configuration;
    const bool configured = m_setup.kind == StorageSetupState::Kind::configured && current;
    QPointer<SyncService> self(this);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto fail = [self, promise](std::exception_ptr error) {
        if (self)
            self->endConnecting();
        promise->setException(error);
        promise->finish();
    };
    // Ends the future as a success without reading the outcome it is given, so trouble in the
    // closing steps doesn't turn a completed sign-in into a failure.
    auto finishWith = [promise](QFuture<void>) { promise->finish(); };

    if (configured && current->primary.kind == StorageProviderKind::iCloud) {
        setConnecting(Connecting{StorageProviderKind::iCloud, Connecting::Phase::checking});
        // Forgotten before the check, so the new one doesn't rest on the time of an earlier check.
        m_iCloudCheckedAt.reset();
        whenFinished(this, checkICloudAccount(), [self, fail, finishWith](QFuture<void> checked) {
            try {
                checked.waitForFinished();
            } catch (const std::exception &) {
                fail(std::current_exception());
                return;
            }
            whenFinished(self, self->reconnected(), [self, finishWith](QFuture<void> ran) {
                self->endConnecting();
                finishWith(ran);
            });
        });
        return promise->future();
    }
    if (!configured || !current->primary.credentialID)
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StorageError::notConfigured()));
    // Copied, because `current` refers into m_setup, which may be replaced while the browser is
    // open.
    const ProviderConfiguration primary = current->primary;
    const std::optional<OAuthConfig> config = oauthConfig(primary.kind);
    if (!config)
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StorageError::notConfigured()));
    if (!connectRelayReady(*config))
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StorageError::accountSignInRequired()));

    const QFuture<OAuthTokens> tokens = beginSignIn(primary.kind, *config, number);
    whenFinished(this, tokens, [self, primary, number, fail, finishWith](QFuture<OAuthTokens> signedIn) {
        std::optional<OAuthTokens> received;
        try {
            received = resultOf(signedIn);
        } catch (const std::exception &) {
            fail(std::current_exception());
            return;
        }
        if (self->signInAbandoned(number)) {
            fail(std::make_exception_ptr(Cancelled()));
            return;
        }
        self->setConnecting(Connecting{primary.kind, Connecting::Phase::checking});
        const QString real = *primary.credentialID;
        // An id of "abc" gives "abc.reconnect". The suffix keeps the unproven tokens apart from
        // the real ones.
        const QString staging = real + QStringLiteral(".reconnect");
        ProviderConfiguration staged = primary;
        staged.credentialID = staging;
        const std::shared_ptr<TokenVault> vault = self->vault;
        std::shared_ptr<StorageProvider> provider;
        try {
            if (!vault)
                throw StorageError::notConfigured();
            provider = self->makeProvider(staged);
        } catch (const StorageError &) {
            fail(std::current_exception());
            return;
        }
        const std::optional<ProviderAccount> stored = primary.account;
        const QFuture<void> proven =
            SharedPool::asyncBy(SharedPool::postAlone, [vault, provider, staging, stored, tokens = *received] {
            vault->store(tokens, staging);
            try {
                const ProviderAccount account = provider->validate();
                // Compared only when both ids are known. A stored 17 against a new 18 stops the
                // reconnect as the wrong account; if either id is missing, the account is
                // accepted.
                if (stored && stored->id && account.id && *stored->id != *account.id)
                    throw OAuthError(OAuthError::Kind::wrongAccount, account.name);
            } catch (...) {
                // Covers a failed validation as well as the wrong account: the staged tokens go,
                // the real ones haven't been touched.
                vault->remove(staging);
                throw;
            }
        });
        // Hands back its future, so the last step can wait for the removal, while the paths that
        // fail just start it.
        const auto forgetStaging = [vault, staging] {
            return SharedPool::asyncBy(SharedPool::postAlone, [vault, staging] { vault->remove(staging); });
        };
        whenFinished(self, proven, [self, vault, real, number, tokens = *received, forgetStaging, fail,
                                    finishWith](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                // The worker has already removed the staged tokens by the time this is reached, so
                // only the error is left to pass on.
                fail(std::current_exception());
                return;
            }
            if (self->signInAbandoned(number)) {
                // Given up while the account was checked: the old tokens stay.
                forgetStaging();
                fail(std::make_exception_ptr(Cancelled()));
                return;
            }
            // From here the new tokens are kept and the sign-in can't be given up any more; the
            // sheet goes on reading "checking" through the closing sync.
            const QFuture<void> kept =
                SharedPool::asyncBy(SharedPool::postAlone, [vault, real, tokens] { vault->store(tokens, real); });
            whenFinished(self, kept, [self, forgetStaging, fail, finishWith](QFuture<void> stored) {
                try {
                    stored.waitForFinished();
                } catch (...) {
                    // Writing to the real id failed after the account had passed, so the staged
                    // tokens are still there and have to go here.
                    forgetStaging();
                    fail(std::current_exception());
                    return;
                }
                // The closing sync comes first, then the removal of the staged tokens, and only
                // then does the connecting state end. Neither outcome fails the reconnect, since
                // the new tokens are already kept.
                whenFinished(self, self->reconnected(), [self, forgetStaging, finishWith](QFuture<void>) {
                    whenFinished(self, forgetStaging(), [self, finishWith](QFuture<void> removed) {
                        if (self)
                            self->endConnecting();
                        finishWith(removed);
                    });
                });
            });
        });
    });
    return promise->future();
}

// Picks up syncing once the sign-in works again; both the iCloud and the token path end here. The
// future finishes when the run does, or at once if there is no engine.
QFuture<void> SyncService::reconnected()
{
    configureEngine();
    // Replaces the error that asked for the sign-in before the run starts, so it doesn't stay up
    // while the new run gets going.
    setState(SyncState::of(SyncState::Kind::idle));
    // Has to be set before run(), so the sync it starts finds it.
    m_settingsForced = true;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SyncService> self(this);
    auto run = [self, done] {
        if (!self || !self->m_engine) {
            done->finish();
            return;
        }
        // The run's outcome is dropped: a sync that fails now is a matter for the sync and not for
        // the sign-in.
        whenFinished(self, self->runSync(), [done](QFuture<void>) { done->finish(); });
    };
    // runSync waits for a running sync before it starts its own.
    run();
    return done->future();
}

} // namespace tovra
