/*
 * Runs each browser sign-in on a worker thread while the main thread keeps a cancellable record of
 * it in m_waiting, under the sign-in's number. The constructor stores the sign-in as a function,
 * signIn; that function and the cancel methods meet in the record, whichever comes first. The
 * worker reaches the service only through calls queued to the application's thread. Forgetting a
 * connection also runs on a thread of its own, with copies of what it needs, and platform signals
 * are passed on only after followPlatform().
 */
#include "TovraNotes/Services/StorageService.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraNotes/Services/OAuthSignIn.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PowerSaving.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/URLError.h"

#include <QtCore/QPointer>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkInformation>

#include <mutex>

namespace tovra {

// One browser sign-in, shared with the worker that runs it.
struct StorageService::WaitingSignIn {
    // Guards both fields below. Cancelling calls into the browser with the lock held, so the
    // worker can't destroy the object in the middle of that call.
    std::mutex mutex;
    OAuthSignIn *browser = nullptr;
    bool cancelled = false;
};

StorageService::StorageService(std::optional<StorageConfigurationStore> configurationStore,
                               std::unique_ptr<SyncTimers> timers, QObject *parent)
    : SyncService(std::move(configurationStore), std::move(timers), parent)
{
    vault = std::make_shared<KeychainVault>(KeychainNames::service(QStringLiteral("app.tovranotes.storage")));
    transport = std::make_shared<CurlTransport>();
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    QPointer<StorageService> self(this);
    signIn = [self](const OAuthConfig &config, std::uint64_t number) -> QFuture<OAuthTokens> {
        if (!self)
            return QtFuture::makeExceptionalFuture<OAuthTokens>(std::make_exception_ptr(Cancelled()));
        // The page reaches the browser on the main thread; the sign-in waits (minutes perhaps)
        // on a thread of its own, not the pool's, with a transport of its own.
        const std::function<void(const QUrl &)> open = self->openURL;
        // Copied while still on the main thread, since the worker must not read the service's
        // members and may outlive it.
        const double timeout = self->signInTimeout;
        // A cancel that came first left its entry.
        std::shared_ptr<WaitingSignIn> &slot = self->m_waiting[number];
        if (!slot)
            slot = std::make_shared<WaitingSignIn>();
        // A copy of the pointer, not the map's slot: the worker keeps the record alive even after
        // the map has dropped it.
        const std::shared_ptr<WaitingSignIn> waiting = slot;
        QFuture<OAuthTokens> running = SharedPool::asyncBy(SharedPool::postAlone, [self, config, open, timeout, waiting] {
            CurlTransport fresh;
            OAuthSignIn browser(config, fresh);
            {
                // Checking the flag and publishing the pointer under one lock leaves no gap: a
                // cancel either came before and is seen here, or comes after and finds the browser
                // set.
                const std::lock_guard lock(waiting->mutex);
                if (waiting->cancelled)
                    throw Cancelled();
                waiting->browser = &browser;
            }
            // Declared after the browser, so destroyed before it: on return or throw the pointer
            // is cleared under the lock while the object still exists, and a later cancel only
            // sets the flag.
            struct Leaving {
                WaitingSignIn &waiting;
                ~Leaving()
                {
                    const std::lock_guard lock(waiting.mutex);
                    waiting.browser = nullptr;
                }
            } leaving{*waiting};
            browser.setTimeout(timeout);
            browser.setOpener([self, open](const QUrl &url) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, open, url] {
                        // Checked here, on the main thread, as the service may go between the
                        // queueing and this call; the page still opens then.
                        if (self)
                            self->setSignInPage(url);
                        if (open)
                            open(url);
                    },
                    Qt::QueuedConnection);
            });
            return browser.run();
        });
        whenFinished(self, running, [self, number, waiting](QFuture<OAuthTokens>) {
            const auto found = self->m_waiting.find(number);
            // The comparison keeps a finished sign-in from erasing a different record stored under
            // the same number.
            if (found != self->m_waiting.end() && found->second == waiting)
                self->m_waiting.erase(found);
        });
        return running;
    };
}

void StorageService::cancelSignIn(std::uint64_t number)
{
    if (number == 0)
        return;
    // Past the browser too: the attempt keeps nothing it made.
    abandonSignIn(number);
    // A sign-in still to begin (its connect waits for the keyring) finds itself cancelled.
    std::shared_ptr<WaitingSignIn> &waiting = m_waiting[number];
    // With cancelSignIn(7) before sign-in 7 begins, the record is made here with its flag set;
    // signIn then takes that record for its slot, and the worker throws Cancelled before it
    // publishes a browser.
    if (!waiting)
        waiting = std::make_shared<WaitingSignIn>();
    const std::lock_guard lock(waiting->mutex);
    waiting->cancelled = true;
    if (waiting->browser)
        waiting->browser->cancel();
}

void StorageService::cancelSignIns()
{
    for (const auto &[number, waiting] : m_waiting) {
        const std::lock_guard lock(waiting->mutex);
        waiting->cancelled = true;
        if (waiting->browser)
            waiting->browser->cancel();
    }
}

void StorageService::reopenSignIn()
{
    if (signInPage() && openURL)
        openURL(*signInPage());
}

QFuture<void> StorageService::revokeAndForget(const ProviderConfiguration &configuration,
                                              std::shared_ptr<StorageProvider> provider)
{
    if (!configuration.credentialID || !vault)
        return QtFuture::makeReadyFuture();
    const QString credential = *configuration.credentialID;
    const std::optional<OAuthConfig> config = oauthConfig(configuration.kind);
    // Waits on the provider's answer: a thread of its own, not the pool's.
    return SharedPool::asyncBy(SharedPool::postAlone, [credential, config, provider, tokens = vault, http = transport] {
        bool revoked = false;
        // The provider's own revocation goes first; the general request below runs only when there
        // is none or it didn't succeed.
        if (auto *removal = dynamic_cast<RepositoryRemoval *>(provider.get())) {
            try {
                revoked = removal->revokeAccess();
            } catch (const StorageError &) {
                revoked = false;
            } catch (const Cancelled &) {
                revoked = false;
            }
        }
        if (!revoked && config && config->revokeURL && config->clientSecret && !config->clientSecret->isEmpty()
            && http) {
            // The tokens have to be read before the removal at the end. The refresh token is sent
            // when there is one, else the access token.
            if (const std::optional<OAuthTokens> stored = tokens->tokens(credential)) {
                try {
                    OAuth::post(*http, *config->revokeURL,
                                {{QStringLiteral("client_id"), config->clientID},
                                 {QStringLiteral("client_secret"), *config->clientSecret},
                                 {QStringLiteral("token"), stored->refreshToken.value_or(stored->accessToken)}});
                } catch (const URLError &) {
                    // The tokens go all the same.
                } catch (const OAuthError &) {
                    // A refused revocation too.
                } catch (const AppError &) {
                    // And any other answer the server gave.
                }
            }
        }
        // Outside every condition above, so the tokens go whether the access was revoked, refused
        // or never asked about.
        tokens->remove(credential);
    });
}

void StorageService::followPlatform()
{
    // A second call would connect the signals again and report each change twice.
    if (m_following)
        return;
    m_following = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Inactive, hidden and suspended all count as the back, so losing the focus is enough.
            if (state == Qt::ApplicationActive)
                cameToTheFront();
            else
                wentToTheBack();
        });
    QPointer<PowerSaving> power(new PowerSaving(QDBusConnection::systemBus(), this));
    isLowPower = [power] { return power && power->active(); };
    if (QNetworkInformation::loadDefaultBackend()) {
        if (QNetworkInformation *network = QNetworkInformation::instance())
            connect(network, &QNetworkInformation::reachabilityChanged, this,
                    [this](QNetworkInformation::Reachability reachability) {
                        if (reachability == QNetworkInformation::Reachability::Online)
                            networkBecameReachable();
                    });
    }
}

} // namespace tovra
