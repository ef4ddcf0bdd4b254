/*
 * Runs the account side of the app: it decides whether a launch shows the sign-in gate, signs in
 * and out, and keeps this computer's settings in step with the account's copy. A launch enters
 * through decide(), which may start syncing and then passes or shows the gate. A finished sign-in
 * leads into the same start(), and from there refresh() connects, reads the profile and reviews
 * the library. Each way out of an account ends in forgetSignIn(), which raises a generation number
 * so that answers still under way for the earlier sign-in are dropped.
 */
#include "TovraNotes/Library/AccountService.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraAuth/Sealing/SealingKeyPublisher.h"
#include "TovraCore/PlainEmail.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Services/AccountWebSignIn.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraPlatform/SelfTest.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

namespace tovra {

namespace {

// This computer's setting changes reach the account's copy through the settings sync's seam.
class SettingsCopy final : public AccountSettingsCopy {
public:
    // Only a reference is kept, so the settings sync must outlive this object.
    explicit SettingsCopy(AccountSettingsSync &settings) : m_settings(settings) {}
    void adopt(const SettingsDocument &document, bool push) override { m_settings.adopt(document, push); }

private:
    AccountSettingsSync &m_settings;
};

using tasks_internal::readyFuture;
using tasks_internal::startedPromise;

// Finds the account error behind a general exception and returns a copy, so the result stays valid
// after the catch block ends. Empty for any other failure.
std::optional<AccountError> accountError(const std::exception &error)
{
    if (const auto *account = dynamic_cast<const AccountError *>(&error))
        return *account;
    return std::nullopt;
}

// False for a failure that isn't an account error, whichever kind is asked for.
bool isKind(const std::exception &error, AccountError::Kind kind)
{
    const auto account = accountError(error);
    return account && account->kind() == kind;
}

// Safe to log: the account error's description, or the type of any other failure.
QByteArray described(const std::exception &error)
{
    if (const auto account = accountError(error))
        return account->description().toUtf8();
    return QByteArray("other");
}

} // namespace

QString providerName(LibraryLocation::Provider provider)
{
    // The switch has no default, so a compiler that warns about unhandled enum values points here
    // when a provider is added. A value outside the enum gives an empty string.
    switch (provider) {
    case LibraryLocation::Provider::iCloud:
        return QStringLiteral("iCloud");
    case LibraryLocation::Provider::dropbox:
        return QStringLiteral("Dropbox");
    case LibraryLocation::Provider::oneDrive:
        return QStringLiteral("Microsoft OneDrive");
    case LibraryLocation::Provider::box:
        return QStringLiteral("Box");
    }
    return {};
}

QString libraryTitle(const LibraryLocation &location)
{
    // Dropbox with the path "Notes" gives "Dropbox › Notes"; without a path the title is "Dropbox"
    // alone.
    QString title = providerName(location.provider);
    if (location.path)
        title += QStringLiteral(" › ") + *location.path;
    return title;
}

AccountService::AccountService(Parts parts, QObject *parent)
    : QObject(parent),
      m_client(std::move(parts.client)),
      m_defaults(parts.defaults),
      m_browser(std::move(parts.browser)),
      m_selfTest(parts.selfTest),
      m_clock(parts.clock ? parts.clock : Clock(&Instant::now)),
      m_sealing(parts.selfTest ? nullptr : std::move(parts.sealing)),
      m_leaveWait(parts.leaveWait)
{
    // Without a sealing device both pointers stay null, and the lookups below test m_directory
    // before using it.
    if (m_sealing) {
        m_directory = std::make_unique<SealingDirectory>(m_client, m_sealing->pins, m_clock);
        const std::shared_ptr<const SealingDevice> device = m_sealing;
        // The publisher's callbacks share ownership of the device and don't capture the service,
        // so they remain usable while the publisher is held elsewhere. The identity is loaded, or
        // created, when a callback runs and not here.
        m_publisher = std::make_shared<SealingKeyPublisher>(
            m_client, device->name, device->pins, m_clock,
            [device] {
                const SealingPublicKey key = SealingIdentity::loadOrCreate(device->store()).publicKey();
                return SealingKeyPublisher::DeviceKey{key.id, key.agreement, key.signing};
            },
            [device](const QByteArray &data) { return SealingIdentity::loadOrCreate(device->store()).signature(data); });
    }
    m_settings = parts.pushTimer
        ? std::make_unique<AccountSettingsSync>(m_client, parts.settingsCopy, settingsKey, SettingsClock::systemNow,
                                                std::move(parts.pushTimer))
        : std::make_unique<AccountSettingsSync>(m_client, parts.settingsCopy, settingsKey);
    m_settingsSync = std::make_unique<SettingsSync>(*m_defaults);
    m_settingsCopy = std::make_unique<SettingsCopy>(*m_settings);
    if (!m_browser)
        m_browser = std::make_shared<AccountWebSignIn>();
    // Three ways to begin: a self-test passes the gate without reading a sign-in, a read aside
    // leaves the answer for later, and otherwise the profile is read here, blocking the
    // constructor until it is known.
    if (m_selfTest) {
        m_gate = Gate::passed();
    } else if (parts.profileAside) {
        readProfileAside();
    } else {
        m_profile = m_client->profile();
        if (m_profile)
            m_gate = Gate::passed();
    }
    // The guard is tested after the hop, in the application object's thread, so a sign-out
    // reported while the service is being destroyed finds nothing to call.
    QPointer<AccountService> guard(this);
    m_client->onSignedOut([guard] {
        // Called on the client's queue: only the hop happens there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard] {
                if (guard)
                    guard->signedOutByService();
            },
            Qt::QueuedConnection);
    });
}

// Reads the stored sign-in away from this thread. While m_readingProfile is set, decide() waits on
// m_profileRead and signIn() refuses to begin, as neither can know yet whether somebody is signed
// in.
void AccountService::readProfileAside()
{
    m_readingProfile = true;
    auto promise = startedPromise();
    m_profileRead = promise->future();
    const std::shared_ptr<AccountClient> client = m_client;
    whenFinished(this, SharedPool::asyncBy(SharedPool::postAlone, [client] { return client->profile(); }),
                 [this, promise](QFuture<std::optional<AccountProfile>> read) {
                     // Must be cleared before the promise finishes: the waiting decide() calls
                     // itself again then, and would otherwise take the waiting branch a second
                     // time.
                     m_readingProfile = false;
                     try {
                         setProfile(resultOf(read));
                     } catch (const std::exception &error) {
                         // An unreadable sign-in counts as none: signing in again writes a new one.
                         qCWarning(logAccount, "ACCOUNT_SIGN_IN_UNREADABLE %s", described(error).constData());
                     }
                     // A gate that is already showing or passed is left as it is.
                     if (m_profile && m_gate.kind == Gate::Kind::deciding)
                         setGate(Gate::passed());
                     // Finished on failure too, or a launch decision waiting for the read would
                     // never complete.
                     promise->finish();
                 });
}

AccountService::~AccountService()
{
    // The signed-out handler stays with the client: its hop reaches nothing once this is gone,
    // and replacing it would wait on the client's queue, whose step may wait on the keyring.
    m_settingsSync->setAccount(nullptr);
    // Dropping the handler stops later documents from being merged through a service that is going
    // away.
    m_settings->received = {};
}

std::unique_ptr<AccountService> AccountService::forApp(Settings &defaults, QObject *parent)
{
    const bool selfTest = SelfTest::isRunning();
    const AccountServer server = AccountServer::current();
    // Without a server nothing can sign in, so the keyring isn't asked either.
    std::shared_ptr<AccountVault> vault;
    if (selfTest || !server.available())
        vault = std::make_shared<MemoryAccountVault>();
    else
        vault = std::make_shared<KeychainAccountVault>(KeychainStore::shared(), KeychainNames::account());
    Parts parts;
    parts.client = std::make_shared<AccountClient>(AccountApp::mac, server, vault, std::make_shared<CurlTransport>());
    parts.defaults = &defaults;
    parts.settingsCopy = std::make_shared<QSettingsCopyStore>();
    parts.browser = std::make_shared<AccountWebSignIn>();
    parts.selfTest = selfTest;
    // Reading aside matters only with the keyring vault; the memory vault used in the other cases
    // has nothing slow to ask. The condition is the exact opposite of the one that picks the
    // memory vault.
    parts.profileAside = !selfTest && server.available();
    if (!selfTest)
        parts.sealing = SealingDevice::forApp();
    auto service = std::make_unique<AccountService>(std::move(parts), parent);
    AccountService *raw = service.get();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The service is the connection's context object, so Qt drops the connection when the
        // service is destroyed and the raw pointer isn't used after that.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, raw, [raw](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                raw->activated();
        });
    }
    return service;
}

QFuture<SealedLookup> AccountService::lookUpSealedRecipient(const QString &email, bool refresh)
{
    // Having no directory is reported as a failed lookup with its own text, so the caller gets an
    // ordinary result instead of an exception.
    if (!m_directory)
        return QtFuture::makeReadyFuture(SealedLookup{SealedLookup::Kind::failed, std::nullopt, SealedLookups::noSealingText});
    return tovra::then(m_directory->recipient(email, refresh),
                       [](QFuture<std::optional<SealingDirectory::Recipient>> found) {
                           // A failure of the directory becomes a result too. The continuation
                           // captures nothing, so it doesn't depend on the service still existing.
                           try {
                               return SealedLookups::recipient(resultOf(found));
                           } catch (...) {
                               return SealedLookup{SealedLookup::Kind::failed, std::nullopt,
                                                   SealedLookups::failure(std::current_exception())};
                           }
                       });
}

// This account's half of a safety number. It needs a signed-in profile, an address that normalizes
// and a sealing check that brought a device list; if one of them is absent there is no party, and
// safetyNumber() then answers with an empty value.
std::optional<SafetyNumber::Party> AccountService::ownSealingDevices() const
{
    if (!m_profile)
        return std::nullopt;
    const auto email = PlainEmail::normalized(m_profile->email);
    if (!email || !m_sealingCheck || !m_sealingCheck->list)
        return std::nullopt;
    return SafetyNumber::Party{*email, m_sealingCheck->list->keys()};
}

QFuture<std::optional<QString>> AccountService::safetyNumber(const QString &email)
{
    const auto own = ownSealingDevices();
    if (!m_directory || !own)
        return QtFuture::makeReadyFuture(std::optional<QString>());
    return m_directory->safetyNumber(*own, email);
}

QFuture<SealedSenderLookup> AccountService::sealedSender(const QString &email, const QString &keyID)
{
    // Both a sign-in and a directory are needed; otherwise the default lookup result is returned
    // at once.
    if (!m_profile || !m_directory)
        return QtFuture::makeReadyFuture(SealedSenderLookup{});
    return tovra::then(m_directory->sender(email, keyID),
                       [](const SealingDirectory::Sender &sender) { return SealedLookups::sender(sender); });
}

bool AccountService::available() const
{
    return m_client->server().available();
}

bool AccountService::askedAtLaunch() const
{
    // A setting that was never written, or was removed, reads as false, so removing the key has
    // the same effect as never having asked.
    return m_defaults->backing().value(askedAtLaunchKey, false).toBool();
}

void AccountService::setAskedAtLaunch(bool asked)
{
    m_defaults->backing().setValue(askedAtLaunchKey, asked);
}

void AccountService::removeDefault(const QString &key)
{
    m_defaults->backing().remove(key);
}

// --- Gate ---

QFuture<void> AccountService::decide(const LaunchOutcome &launch)
{
    // Tested before anything else, so neither the high-risk state nor the syncing is touched until
    // the profile is known.
    if (m_readingProfile) {
        // Who is signed in decides the gate: the decision follows the read.
        auto promise = startedPromise();
        whenFinished(this, m_profileRead, [this, launch, promise] {
            // The second pass runs the whole decision with the same launch, and the outer promise
            // finishes only when that pass has, including a note count it may wait for.
            whenFinished(this, decide(launch), [promise] { promise->finish(); });
        });
        return promise->future();
    }
    using Kind = LaunchOutcome::Kind;
    // Null unless the launch is ready, so the code below can use it as the test for an open
    // library.
    AppModel *launched = launch.kind == Kind::ready ? launch.model : nullptr;
    switch (launch.kind) {
    case Kind::ready:
        // The model's own answer replaces the earlier one, so a ready launch can turn high risk on
        // as well as off.
        if (launched)
            assign(m_highRisk, ModelAccountHost::of(*launched).highRisk(), &AccountService::highRiskChanged);
        break;
    // No model can be asked in these two states, so they count as high risk, which keeps settings
    // syncing from starting below. Locked and failed launches leave the earlier value alone.
    case Kind::secured:
    case Kind::resuming:
        assign(m_highRisk, true, &AccountService::highRiskChanged);
        break;
    case Kind::locked:
    case Kind::failed:
        break;
    }
    // The local side of settings sync runs without an account as well; start() attaches the
    // account's copy when there is one.
    if (!m_selfTest && !m_highRisk)
        m_settingsSync->start();
    // Comes before the early return below, so a signed-in account starts syncing even when the
    // gate was passed earlier. Calling it again is harmless, as start() ignores repeats.
    if (m_profile)
        start();
    if (m_gate.kind != Gate::Kind::deciding)
        return readyFuture();
    // A build without an account service has nothing to sign in to: its gate would only stand
    // in the way.
    if (m_selfTest || m_profile || !available() || launch.kind == Kind::failed) {
        setGate(Gate::passed());
        return readyFuture();
    }
    // The gate is tested again inside because the answer may come from a note count that finishes
    // later, by which time a sign-in or another decision may have settled the gate.
    const auto decideWith = [this](bool hasLibrary) {
        if (m_gate.kind != Gate::Kind::deciding)
            return;
        show(AccountGate::decide(m_profile.has_value(), hasLibrary, askedAtLaunch(), false));
    };
    const std::optional<StorageConfigurationStore> *configurations =
        launched ? &launched->storage().configurationStore() : nullptr;
    // Only a storage setup that was never configured leaves open whether there is a library. In
    // the other cases, including no launched model or no configuration store, one is assumed
    // without counting notes.
    if (!configurations || !*configurations
        || (*configurations)->load().kind != StorageSetupState::Kind::neverConfigured) {
        decideWith(true);
        return readyFuture();
    }
    auto promise = startedPromise();
    // With 0 notes there is no library, with 1 or more there is. If the count fails the starting
    // value stands, so the library counts as present.
    whenFinished(this, launched->store().sync().librarySummary(), [decideWith, promise](QFuture<LibrarySummary> read) {
        bool hasLibrary = true;
        try {
            hasLibrary = resultOf(read).notes >= 1;
        } catch (const std::exception &error) {
            qCWarning(logAccount, "ACCOUNT_LIBRARY_COUNT_FAILED %s", error.what());
        }
        decideWith(hasLibrary);
        promise->finish();
    });
    return promise->future();
}

void AccountService::show(AccountGate::Decision decision)
{
    // An open decision passes the gate without asking whether the service can be reached.
    if (decision.kind == AccountGate::Decision::Kind::open) {
        setGate(Gate::passed());
        return;
    }
    // Shown already: its reachability was asked for then ("Try Again" asks anew).
    if (m_gate == Gate::showing(decision.required))
        return;
    // The gate is set before the probe, since the probe's handler compares against it to decide
    // whether to record that the question was asked.
    setGate(Gate::showing(decision.required));
    checkReachability();
}

QFuture<void> AccountService::checkReachability()
{
    // The old answer is cleared first, so while a probe runs the state is unknown and
    // canSignInLater() is false.
    assign(m_reachability, std::optional<AccountReachability>(), &AccountService::reachabilityChanged);
    auto promise = startedPromise();
    whenFinished(this, m_client->probe(), [this, promise](AccountReachability result) {
        assign(m_reachability, std::optional(result), &AccountService::reachabilityChanged);
        // The optional gate is shown once while the service can be reached, whatever follows.
        if (result == AccountReachability::reachable && m_gate == Gate::showing(false))
            setAskedAtLaunch(true);
        promise->finish();
    });
    return promise->future();
}

bool AccountService::canContinueOffline() const
{
    // The gate's kind is tested first, as the required flag is of interest only while a gate is
    // showing.
    return m_gate.kind == Gate::Kind::showing
        && AccountGate::canContinueOffline(m_gate.required, m_reachability, m_signInFailed);
}

bool AccountService::canSignInLater() const
{
    // Needs the optional gate, a service known to be reachable and no sign-in under way. It also
    // gives way to canContinueOffline(), so the two choices are never offered together.
    return m_gate == Gate::showing(false) && m_reachability == AccountReachability::reachable && !m_signingIn
        && !canContinueOffline();
}

void AccountService::signInLater()
{
    // The condition is tested again on the call itself, because a probe or a sign-in may have
    // changed the state since the button was drawn.
    if (!canSignInLater())
        return;
    setAskedAtLaunch(true);
    setGate(Gate::passed());
    qCInfo(logAccount, "ACCOUNT_SIGN_IN_LATER");
}

void AccountService::continueOffline()
{
    if (!canContinueOffline())
        return;
    // Unlike signInLater(), which sets the mark, this removes it, so going on offline doesn't
    // count as having been asked.
    removeDefault(askedAtLaunchKey);
    setGate(Gate::passed());
    qCInfo(logAccount, "ACCOUNT_CONTINUED_OFFLINE");
}

// --- Account syncing ---

void AccountService::mergeFromAccount(const SettingsDocument &document)
{
    // The merge returns the affected keys, and arrived() is told about just these.
    const QStringList keys = m_settingsSync->device().merge(document);
    m_settingsSync->arrived(keys, true);
}

// Begins account syncing, once per sign-in. It does nothing without a profile, in a self-test or
// in high-risk mode; m_started stays set until forgetSignIn() clears it, so decide() and signIn()
// can both call it freely.
void AccountService::start()
{
    if (!m_profile || m_started || m_selfTest || m_highRisk)
        return;
    m_started = true;
    m_settingsSync->start();
    // The host is asked for itself, as its library can be in high-risk mode when the service's own
    // flag isn't set.
    if (m_host && !m_host->highRisk())
        m_host->attachSettings(*m_settingsSync);
    // The account's copy is attached, then the stored document is merged into this computer's
    // settings, and the merged result is handed back with push off. Adopting before merging would
    // put this computer's values into the copy before the account's had been taken in.
    m_settingsSync->setAccount(m_settingsCopy.get());
    mergeFromAccount(m_settings->document());
    m_settings->adopt(m_settingsSync->device().document(), false);
    setAccountLibrary(m_settings->library());
    QPointer<AccountService> guard(this);
    // Documents that arrive later take the same merge, and the account's library is read again
    // each time because it may have changed with them. The guard covers a call made after the
    // service is gone.
    m_settings->received = [guard](const SettingsDocument &document) {
        if (!guard)
            return;
        guard->mergeFromAccount(document);
        guard->setAccountLibrary(guard->m_settings->library());
    };
    refresh();
    publishSealingKey();
}

// Coming to the front refreshes only when the last successful connection is old enough. With no
// connection yet it goes ahead at once, and an age exactly equal to the limit counts as old
// enough. A failed attempt doesn't move the time, so the next activation tries again.
void AccountService::activated()
{
    if (!m_started || !m_profile)
        return;
    if (!m_lastConnect || m_clock().secondsSince1970 - m_lastConnect->secondsSince1970 >= activationRefreshAge) {
        refresh();
        publishSealingKey();
    }
}

// Three steps in a row, connecting the settings, reading the profile and reviewing the library,
// with m_connecting held over all of them so that a second call meanwhile does nothing.
void AccountService::refresh()
{
    if (!m_profile || m_connecting)
        return;
    m_connecting = true;
    // Signing out clears m_connecting while a refresh may still be running. If refresh 1 is under
    // way then and a new sign-in starts refresh 2, the late end of 1 finds m_refreshes at 2 and
    // leaves the flag to its owner.
    const int n = ++m_refreshes;
    const int generation = m_signInGeneration;
    const auto finished = [this, n] {
        if (m_refreshes == n)
            m_connecting = false;
    };
    whenFinished(this, m_settings->connect(), [this, generation, finished](QFuture<void> connect) {
        // An answer for an earlier sign-in must not touch the account that is signed in now.
        if (generation != m_signInGeneration)
            return finished();
        try {
            connect.waitForFinished();
        } catch (const AccountError &error) {
            // The account reports that the sign-in has ended, so it is forgotten here with a
            // notice. Other failures are only logged, and the account stays signed in.
            if (error.kind() == AccountError::Kind::signedOut && m_profile) {
                signedOutByService();
            } else {
                qCInfo(logAccount, "ACCOUNT_SETTINGS_NOT_REACHED");
            }
            return finished();
        } catch (const std::exception &) {
            qCInfo(logAccount, "ACCOUNT_SETTINGS_NOT_REACHED");
            return finished();
        }
        // Set only once the connection has succeeded; the time kept here is what activated()
        // measures from.
        m_connected = true;
        m_lastConnect = m_clock();
        setAccountLibrary(m_settings->library());
        whenFinished(this, m_client->me(), [this, generation, finished](QFuture<AccountProfile> me) {
            // Tested again, because signing out is possible between the two answers.
            if (generation != m_signInGeneration)
                return finished();
            try {
                if (m_profile)
                    setProfile(resultOf(me));
            } catch (const std::exception &) {
                // The profile keeps its earlier value.
            }
            // Runs even if the profile couldn't be read, and the refresh counts as finished only
            // after the review.
            whenFinished(this, reviewLibrary(), finished);
        });
    });
}

// --- Signing in and out ---

QString AccountService::message(const std::exception &error)
{
    // A refusal is told apart by its text: "invalid_client" and "keychain" have their own
    // sentences. Other refusals, and failures that aren't account errors, fall through to the
    // general one at the end.
    if (const auto account = accountError(error)) {
        if (account->kind() == AccountError::Kind::refused && account->text() == QLatin1String("invalid_client"))
            return QStringLiteral("This version of TovraNotes can't sign in yet. Try again later.");
        if (account->kind() == AccountError::Kind::refused && account->text() == QLatin1String("keychain"))
            return QStringLiteral("TovraNotes couldn't keep your sign-in in the keyring. Try again.");
        if (account->kind() == AccountError::Kind::unreachable)
            return QStringLiteral(
                "TovraNotes can't reach your account right now. Check your internet connection and try again.");
    }
    return QStringLiteral("Signing in didn't finish. Try again.");
}

// Each text says what became of the account: not deleted when out of reach, sign in again when the
// sign-in had ended, and a general sentence for the rest. accountCall() shows the signed-out text
// as the sign-in error.
QString AccountService::deleteMessage(const std::exception &error)
{
    if (isKind(error, AccountError::Kind::unreachable))
        return QStringLiteral("TovraNotes can't reach your account right now, so it wasn't deleted. Check your "
                              "internet connection and try again.");
    if (isKind(error, AccountError::Kind::signedOut))
        return QStringLiteral("Your sign-in had ended. Sign in again to delete your account.");
    return QStringLiteral("Your account wasn't deleted. Try again later.");
}

QString AccountService::signOutEverywhereMessage(const std::exception &error)
{
    if (isKind(error, AccountError::Kind::unreachable))
        return QStringLiteral("TovraNotes can't reach your account right now, so your devices weren't signed out. "
                              "Check your internet connection and try again.");
    if (isKind(error, AccountError::Kind::signedOut))
        return QStringLiteral("Your sign-in had ended. Sign in again to sign out your other devices.");
    return QStringLiteral("Your devices weren't signed out. Try again later.");
}

// Returns a ticket for cancelSignIn(), or 0 when nothing was started. The sign-in goes from the
// browser to the client's exchange of the callback address, and m_signingIn stays set until one of
// the two fails or the profile is in place.
int AccountService::signIn(bool createAccount)
{
    // Without a server there is nowhere to sign in: the browser would get an address with no host.
    if (m_signingIn || m_profile || m_readingProfile || !available())
        return 0;
    // Sign-ins and sign-outs draw on one counter, so their tickets never coincide: a first sign-in
    // gets 1 and a sign-out after it gets 2.
    const int ticket = ++m_tickets;
    m_signInTicket = ticket;
    assign(m_signingIn, true, &AccountService::signingInChanged);
    assign(m_signInError, std::optional<QString>(), &AccountService::signInErrorChanged);
    auto promise = startedPromise();
    m_signInDone = promise->future();
    // The same attempt must go to finishSignIn() with the callback, so it is captured for the
    // later step.
    const AccountClient::SignIn attempt = m_client->beginSignIn(createAccount);
    whenFinished(this, m_browser->run(attempt.url), [this, attempt, promise](QFuture<QUrl> browsed) {
        QUrl callback;
        try {
            callback = resultOf(browsed);
        } catch (const std::exception &) {
            // endSignIn() clears the running state before the promise finishes, so whoever waits
            // on m_signInDone can start a new attempt straight away.
            endSignIn(std::current_exception());
            promise->finish();
            return;
        }
        whenFinished(this, m_client->finishSignIn(attempt, callback), [this, promise](QFuture<AccountProfile> signedIn) {
            AccountProfile profile;
            try {
                profile = resultOf(signedIn);
            } catch (const std::exception &) {
                endSignIn(std::current_exception());
                promise->finish();
                return;
            }
            // The profile has to be set first, because start() returns at once without one.
            setProfile(profile);
            assign(m_signInFailed, false, &AccountService::signInFailedChanged);
            // With somebody signed in the mark has no further use; after a later sign-out the
            // question starts fresh.
            removeDefault(askedAtLaunchKey);
            if (m_gate.kind == Gate::Kind::showing)
                setGate(Gate::passed());
            qCInfo(logAccount, "ACCOUNT_SIGNED_IN");
            start();
            // A sync that stopped for want of this sign-in goes again now.
            if (m_host)
                m_host->storage().accountSignedIn();
            // The ticket goes before the flag's signal, so a cancel arriving from a signal handler
            // no longer matches this sign-in.
            m_signInTicket = 0;
            assign(m_signingIn, false, &AccountService::signingInChanged);
            promise->finish();
        });
    });
    return ticket;
}

// Ends an attempt that brought no profile. The exception is thrown again here to learn its type,
// so the pointer must not be null.
void AccountService::endSignIn(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError &error) {
        // A cancelled sign-in leaves no error text and no failed mark; the user simply returns to
        // where they were. Other failures set the mark that canContinueOffline() takes into
        // account.
        if (!isKind(error, AccountError::Kind::cancelled)) {
            assign(m_signInFailed, true, &AccountService::signInFailedChanged);
            assign(m_signInError, std::optional(message(error)), &AccountService::signInErrorChanged);
            qCWarning(logAccount, "ACCOUNT_SIGN_IN_FAILED %s", described(error).constData());
        }
    } catch (const std::exception &error) {
        assign(m_signInFailed, true, &AccountService::signInFailedChanged);
        assign(m_signInError, std::optional(message(error)), &AccountService::signInErrorChanged);
        qCWarning(logAccount, "ACCOUNT_SIGN_IN_FAILED %s", described(error).constData());
    }
    m_signInTicket = 0;
    assign(m_signingIn, false, &AccountService::signingInChanged);
}

void AccountService::cancelSignIn(int ticket)
{
    // The ticket keeps a late cancel from stopping a newer sign-in. The test for 0 is needed
    // because signIn() returns 0 when it refuses and m_signInTicket is 0 when idle, so the two
    // would otherwise match.
    if (ticket != 0 && ticket == m_signInTicket && m_signingIn)
        m_browser->cancel();
}

// For callers that will not cancel: the ticket is dropped.
QFuture<void> AccountService::signOut()
{
    int ticket = 0;
    return signOut(ticket);
}

// Signs out in order: leave the device list, tell the service, then forget the sign-in here. The
// ticket is written before the function returns and lets cancelSignOut() cut the waiting short; a
// cut still signs out, only without waiting for answers.
QFuture<void> AccountService::signOut(int &ticket)
{
    auto promise = startedPromise();
    ticket = ++m_tickets;
    // Shared by the callbacks below: cut means stop waiting, telling that the client's sign-out
    // was begun, done that the sign-in has been forgotten.
    struct Run {
        bool cut = false;
        bool telling = false;
        bool done = false;
    };
    auto run = std::make_shared<Run>();
    // Once: a late answer after a cut must not forget a sign-in made since.
    const auto finish = [this, run, promise, mine = ticket] {
        if (run->done)
            return;
        run->done = true;
        m_signOuts.erase(mine);
        forgetSignIn();
        qCInfo(logAccount, "ACCOUNT_SIGNED_OUT");
        promise->finish();
    };
    const auto tell = [this, run, finish] {
        // Both the end of the unpublishing and a cut lead here, and the client must be told just
        // once.
        if (run->telling)
            return;
        run->telling = true;
        // The client forgets the credentials first, then tells the service.
        QFuture<void> told = m_client->signOut();
        if (run->cut)
            finish();
        else
            whenFinished(this, told, [finish](QFuture<void>) { finish(); });
    };
    // A cut during the unpublishing starts the client's sign-out and finishes at once; a cut after
    // that only finishes. When the unpublishing ends later, tell() sees telling set and returns.
    m_signOuts[ticket] = [run, tell, finish] {
        run->cut = true;
        if (run->telling)
            finish();
        else
            tell();
    };
    // This computer leaves the device list while the sign-in still works.
    whenFinished(this, unpublishSealingKey(), [tell](QFuture<void>) { tell(); });
    return promise->future();
}

void AccountService::cancelSignOut(int ticket)
{
    // The cut runs from the event loop and not inside the caller. A sign-out that ends by itself
    // in the meantime is no longer in the map, and the ticket is then ignored.
    QTimer::singleShot(0, this, [this, ticket] {
        const auto running = m_signOuts.find(ticket);
        if (running == m_signOuts.end())
            return;
        const std::function<void()> cut = running->second; // the run leaves the map as it ends
        cut();
    });
}

// Puts the service back to having no account, and is shared by all the ways of losing one. It only
// clears local state and doesn't tell the service anything.
void AccountService::forgetSignIn()
{
    // Raised first, so a refresh still waiting for an answer sees a different generation and
    // stops.
    ++m_signInGeneration;
    m_connecting = false;
    // The handler goes before the settings are forgotten, so nothing that happens while forgetting
    // is merged into this computer's settings.
    m_settings->received = {};
    m_settings->forget();
    m_settingsSync->setAccount(nullptr);
    setProfile(std::nullopt);
    // Lets the next sign-in run start() again.
    m_started = false;
    m_connected = false;
    m_lastConnect.reset();
    m_lastDevice.reset();
    setLibraryQuestion(std::nullopt);
    setAccountLibrary(AccountLibrary::none());
    stopPublishing();
    assign(m_sealingCheck, std::optional<SealingKeyPublisher::Check>(), &AccountService::sealingCheckChanged);
    assign(m_heldBackSeen, false, &AccountService::heldBackSeenChanged);
    // signInError isn't cleared here; accountCall() relies on setting it after this call.
    assign(m_deleteError, std::optional<QString>(), &AccountService::deleteErrorChanged);
    assign(m_signOutEverywhereError, std::optional<QString>(), &AccountService::signOutEverywhereErrorChanged);
    removeDefault(askedAtLaunchKey);
    removeDefault(declinedLibraryKey);
}

void AccountService::signedOutByService()
{
    // The same ending can be reported twice, by the client's handler and by a failed refresh. The
    // first report clears the profile, so the second does nothing and the notice appears once.
    if (!m_profile)
        return;
    forgetSignIn();
    if (m_host)
        m_host->showNotice(signedOutNotice);
}

// One confirmed account call: its flag while it runs; on success the sign-in is forgotten; a
// sign-in that had already ended is forgotten too, with the explanation in signInError; any
// other failure leaves the account signed in with the operation's text.
QFuture<bool> AccountService::accountCall(QFuture<void> (AccountClient::*call)(), bool AccountService::*running,
                                          void (AccountService::*runningChanged)(), std::optional<QString> AccountService::*error,
                                          void (AccountService::*errorChanged)(), QString (*text)(const std::exception &),
                                          const char *done, const char *failed, bool leaveSealingList)
{
    // Each operation has its own running flag, so a second call of the same one answers false at
    // once while the first goes on.
    if (!m_profile || this->*running)
        return readyFuture(false);
    assign(this->*running, true, runningChanged);
    assign(this->*error, std::optional<QString>(), errorChanged);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Leaving the device list has to come before the call, while the sign-in is still accepted.
    // Its outcome isn't checked, so a failure there doesn't hold up the call.
    QFuture<void> before = leaveSealingList ? unpublishSealingKey() : readyFuture();
    whenFinished(this, before, [=, this](QFuture<void>) {
        whenFinished(this, ((*m_client).*call)(), [=, this](QFuture<void> answer) {
            bool ok = false;
            try {
                // Throws the call's failure, so the sign-in is forgotten only after success.
                answer.waitForFinished();
                forgetSignIn();
                qCInfo(logAccount, "%s", done);
                ok = true;
            } catch (const AccountError &failure) {
                if (failure.kind() == AccountError::Kind::signedOut) {
                    // forgetSignIn() clears the operation's own error text, so the explanation
                    // goes to signInError and is set afterwards. The call still answers false,
                    // although the account is now signed out.
                    forgetSignIn();
                    assign(m_signInError, std::optional(text(failure)), &AccountService::signInErrorChanged);
                } else {
                    assign(this->*error, std::optional(text(failure)), errorChanged);
                    qCWarning(logAccount, "%s %s", failed, described(failure).constData());
                }
            } catch (const std::exception &failure) {
                assign(this->*error, std::optional(text(failure)), errorChanged);
                qCWarning(logAccount, "%s %s", failed, described(failure).constData());
            }
            // Cleared before the promise finishes, so a caller that tries again on the answer
            // isn't turned away.
            assign(this->*running, false, runningChanged);
            promise->addResult(ok);
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<bool> AccountService::deleteAccount()
{
    // The last argument is false: the device isn't taken off the list first, so a deletion that
    // fails leaves it published.
    return accountCall(&AccountClient::deleteAccount, &AccountService::m_deletingAccount,
                       &AccountService::deletingAccountChanged, &AccountService::m_deleteError,
                       &AccountService::deleteErrorChanged, &AccountService::deleteMessage, "ACCOUNT_DELETED",
                       "ACCOUNT_DELETE_FAILED", false);
}

QFuture<bool> AccountService::signOutEverywhere()
{
    // Here the device does leave the list first, as in signOut(), and it stays off for the moment
    // if the call then fails.
    return accountCall(&AccountClient::signOutEverywhere, &AccountService::m_signingOutEverywhere,
                       &AccountService::signingOutEverywhereChanged, &AccountService::m_signOutEverywhereError,
                       &AccountService::signOutEverywhereErrorChanged, &AccountService::signOutEverywhereMessage,
                       "ACCOUNT_SIGNED_OUT_EVERYWHERE", "ACCOUNT_SIGN_OUT_EVERYWHERE_FAILED", true);
}

} // namespace tovra
