// The app registrations of the places that sign in with OAuth, and their sign-in settings.
#include "TovraStorage/SyncService.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraStorage/ProviderKeys.h"
#include "TovraSync/StorageProvider.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>

#include <mutex>

namespace tovra {

namespace {

// The two names a registration is looked up by: built in the build's own information, user in the
// settings. They point at string literals, so copies of the struct stay valid.
struct RegistrationKeys {
    const char *built;
    const char *user;
};

// Kinds that need no registration of their own give nothing, and the lookups below then answer
// "none" without touching the settings.
std::optional<RegistrationKeys> registrationKeys(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::dropbox: return RegistrationKeys{"TovraNotesDropboxAppKey", "storageDropboxAppKey"};
    case StorageProviderKind::oneDrive: return RegistrationKeys{"TovraNotesOneDriveClientID", "storageOneDriveClientID"};
    case StorageProviderKind::box: return RegistrationKeys{"TovraNotesBoxClientID", "storageBoxClientID"};
    default: return std::nullopt;
    }
}

// Text made of spaces alone counts as missing, so a blank entry doesn't hide one further down the
// search.
bool registrationHolds(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// What both forms of boxConfig share. It has neither a client secret nor a relay; each caller adds
// the one it stands for.
OAuthConfig boxBaseConfig(const QString &clientID)
{
    OAuthConfig config;
    config.authorizeURL = QUrl(QStringLiteral("https://account.box.com/api/oauth2/authorize"));
    config.tokenURL = QUrl(QStringLiteral("https://api.box.com/oauth2/token"));
    config.revokeURL = QUrl(QStringLiteral("https://api.box.com/oauth2/revoke"));
    config.clientID = clientID;
    config.scopes = QStringLiteral("root_readwrite");
    config.redirectPort = SyncService::redirectPort;
    config.redirectPath = QStringLiteral("/");
    config.usesPKCE = false;
    return config;
}

// Blocks on the keyring: on the pool only.
std::optional<QString> keyringBoxSecret()
{
    const std::optional<QByteArray> data = CalendarKeychain::load(SyncService::boxSecretAccount, SyncService::secretService());
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

} // namespace

// The keyring's Box secret as last read, shared with the lookup.
struct SyncService::KeyringSecret {
    // Guards the fields below, which the lookup in clientSecret and the end of a read both use. It
    // isn't recursive, so nothing that might lock it again may be called while it is held.
    std::mutex mutex;
    std::optional<QString> value;
    // A read has been requested, though it may not have ended. It keeps a second lookup from
    // starting another one.
    bool asked = false;
    // A read has ended (whatever it found), and who waits for the first one.
    bool read = false;
    // Writes of a new secret under way: the read after the last of them is the one waited for.
    int writes = 0;
    // The latest read started; an older one that ends after it changes nothing.
    std::uint64_t round = 0;
    std::vector<std::shared_ptr<QPromise<void>>> waiting;

    // Called once the latest read ended.
    void readEnded()
    {
        // The waiting promises are taken out under the lock but finished after it is released,
        // because finishing one may run a continuation that locks the mutex again. While a write
        // is under way they stay in the list, and the read that follows the write lets them go.
        std::vector<std::shared_ptr<QPromise<void>>> ready;
        {
            const std::lock_guard lock(mutex);
            if (writes > 0)
                return;
            read = true;
            ready.swap(waiting);
        }
        for (const auto &promise : ready)
            promise->finish();
    }
};

// Starts a read on the pool and gives it the next round number. If reads 1 and 2 overlap and 1
// ends last, it finds the round at 2 and returns without changing the value or waking anyone.
void SyncService::reloadBoxSecret()
{
    std::uint64_t round = 0;
    {
        const std::lock_guard lock(m_boxSecret->mutex);
        m_boxSecret->asked = true;
        round = ++m_boxSecret->round;
    }
    QPointer<SyncService> self(this);
    // The reader is copied into the task, and a missing reader counts as no secret. The cache is
    // captured on its own, so it stays valid even when the service is gone.
    whenFinished(this, SharedPool::async([read = boxSecretReader] { return read ? read() : std::nullopt; }),
                 [self, cache = m_boxSecret, round](QFuture<std::optional<QString>> read) {
                     std::optional<QString> value;
                     try {
                         value = resultOf(read);
                     } catch (const std::exception &) {
                         // An unreadable keyring keeps what was read before.
                         {
                             const std::lock_guard lock(cache->mutex);
                             if (round != cache->round)
                                 return;
                         }
                         // A failed read also ends the wait; otherwise whoever waits for the first
                         // answer would hang on an unreadable keyring.
                         cache->readEnded();
                         return;
                     }
                     bool changed = false;
                     {
                         const std::lock_guard lock(cache->mutex);
                         if (round != cache->round)
                             return;
                         changed = cache->value != value;
                         cache->value = std::move(value);
                     }
                     // Engines that waited for this answer are built by that wait, once.
                     const bool awaited = self && self->m_engineAwaited;
                     // Comes after the flag was read, because finishing the waiting promises may
                     // run code that changes it.
                     cache->readEnded();
                     if (!changed || awaited)
                         return;
                     if (!self || !self->m_setup.configuration)
                         return;
                     const StorageConfiguration &c = *self->m_setup.configuration;
                     // A new secret matters to the engines only when Box holds the notes or their
                     // redundant copy.
                     if (c.primary.kind == StorageProviderKind::box
                         || (c.secondary && c.secondary->kind == StorageProviderKind::box))
                         self->configureEngine();
                 });
}

// Call it when a new secret starts being written. Until the write has ended and been read back,
// boxSecretKnown waits again. With two overlapping writes the count is 2; the read after the first
// finds 1 left and wakes nobody, and the read after the second finds 0 and does.
void SyncService::boxSecretWriting(const QFuture<void> &written)
{
    {
        const std::lock_guard lock(m_boxSecret->mutex);
        ++m_boxSecret->writes;
        m_boxSecret->read = false;
        // Keeps the lookups from starting a read of their own during the write, since one follows
        // it anyway.
        m_boxSecret->asked = true;
    }
    // The service reads the keyring again, however soon the writer's window closes.
    QPointer<SyncService> self(this);
    whenFinished(this, written, [self, cache = m_boxSecret](QFuture<void>) {
        {
            const std::lock_guard lock(cache->mutex);
            --cache->writes;
        }
        if (self)
            self->reloadBoxSecret();
    });
}

// Finishes once the keyring has been read, whatever was found. A secret built into the build needs
// no keyring and gives a finished future at once.
QFuture<void> SyncService::boxSecretKnown()
{
    if (!information.value(QStringLiteral("TovraNotesBoxClientSecret")).isEmpty())
        return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    bool ask = false;
    {
        // Testing for an ended read and joining the list happen under one lock; otherwise a read
        // ending in between would miss this promise.
        const std::lock_guard lock(m_boxSecret->mutex);
        if (m_boxSecret->read) {
            promise->finish();
            return promise->future();
        }
        m_boxSecret->waiting.push_back(promise);
        ask = !m_boxSecret->asked;
    }
    // Called after the lock is released, because reloadBoxSecret takes the same mutex.
    if (ask)
        reloadBoxSecret();
    return promise->future();
}

// The same test as boxSecretKnown, without waiting. True means that the question is settled, not
// that a secret was found.
bool SyncService::boxSecretRead() const
{
    if (!information.value(QStringLiteral("TovraNotesBoxClientSecret")).isEmpty())
        return true;
    const std::lock_guard lock(m_boxSecret->mutex);
    return m_boxSecret->read;
}

QString SyncService::secretService()
{
    // Worked out once, on the first call; the language makes that first initialisation
    // thread-safe.
    static const QString service = KeychainNames::service(QStringLiteral("app.tovranotes.storage"));
    return service;
}

// The build's own registration wins over the one in the user's settings. If the built-in text is
// blank and the settings hold "abc", the result is "abc". The text is returned as it was entered,
// without trimming.
std::optional<QString> SyncService::registration(StorageProviderKind kind, const QHash<QString, QString> &information,
                                                 QSettings &defaults)
{
    const std::optional<RegistrationKeys> keys = registrationKeys(kind);
    if (!keys)
        return std::nullopt;
    if (const QString built = information.value(QString::fromLatin1(keys->built)); registrationHolds(built))
        return built;
    const QVariant user = defaults.value(QString::fromLatin1(keys->user));
    // A settings value stored as another type is ignored, not converted.
    if (user.typeId() == QMetaType::QString && registrationHolds(user.toString()))
        return user.toString();
    return std::nullopt;
}

bool SyncService::hasBuiltInRegistration(StorageProviderKind kind, const QHash<QString, QString> &information)
{
    const std::optional<RegistrationKeys> keys = registrationKeys(kind);
    return keys && !information.value(QString::fromLatin1(keys->built)).isEmpty();
}

std::optional<QString> SyncService::appFolderName(StorageProviderKind kind) const
{
    if (kind != StorageProviderKind::dropbox)
        return std::nullopt;
    const QString folder = information.value(QStringLiteral("TovraNotesDropboxAppFolder"));
    return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

// Settings for the places that need just a client ID. Box ends in the default branch with nothing,
// because it also needs a secret or a relay, which the overload taking only the kind adds.
std::optional<OAuthConfig> SyncService::oauthConfig(StorageProviderKind kind, const QString &registration)
{
    OAuthConfig config;
    config.clientID = registration;
    switch (kind) {
    case StorageProviderKind::dropbox:
        config.authorizeURL = QUrl(QStringLiteral("https://www.dropbox.com/oauth2/authorize"));
        config.tokenURL = QUrl(QStringLiteral("https://api.dropboxapi.com/oauth2/token"));
        config.scopes = QStringLiteral("account_info.read files.metadata.read files.content.read files.content.write");
        // Asks Dropbox for a refresh token as well; without it the connection would last no longer
        // than the short-lived access token.
        config.extra = {{QStringLiteral("token_access_type"), QStringLiteral("offline")}};
        config.redirectPort = redirectPort;
        config.redirectPath = QStringLiteral("/");
        return config;
    case StorageProviderKind::oneDrive:
        config.authorizeURL = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
        config.tokenURL = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
        // offline_access is what makes Microsoft issue a refresh token, and
        // Files.ReadWrite.AppFolder limits file access to the app's own folder.
        config.scopes = QStringLiteral("openid email profile offline_access User.Read Files.ReadWrite.AppFolder");
        config.extra = {{QStringLiteral("response_mode"), QStringLiteral("query")}};
        return config;
    default:
        return std::nullopt;
    }
}

OAuthConfig SyncService::boxConfig(const QString &clientID, const QString &secret)
{
    OAuthConfig config = boxBaseConfig(clientID);
    config.clientSecret = secret;
    return config;
}

// For a build or user without a Box secret: the configuration carries the relay and leaves the
// client secret unset.
OAuthConfig SyncService::boxConfig(const QString &clientID, std::shared_ptr<AccountTokenRelay> relay)
{
    OAuthConfig config = boxBaseConfig(clientID);
    config.tokenRelay = std::move(relay);
    return config;
}

// Finds the registration and turns it into sign-in settings, or gives nothing when there is none.
// For Box, a secret that isn't empty is preferred and the account relay is used otherwise, so the
// answer can change once the keyring has been read.
std::optional<OAuthConfig> SyncService::oauthConfig(StorageProviderKind kind) const
{
    QSettings fallback;
    const std::optional<QString> clientID = registration(kind, information, defaults ? *defaults : fallback);
    if (!clientID)
        return std::nullopt;
    if (kind != StorageProviderKind::box)
        return oauthConfig(kind, *clientID);
    const std::optional<QString> secret = clientSecret ? clientSecret(StorageProviderKind::box) : std::nullopt;
    if (secret && !secret->isEmpty())
        return boxConfig(*clientID, *secret);
    return boxConfig(*clientID, boxRelay);
}

void SyncService::useAccount(std::shared_ptr<AccountClient> account)
{
    // Configurations made earlier share this relay object, so they use the new account without
    // being rebuilt.
    boxRelay->use(std::move(account));
}

// Dropbox and Box are available even without a registration, while OneDrive needs one and iCloud
// needs a container.
bool SyncService::isAvailable(StorageProviderKind kind) const
{
    QSettings fallback;
    switch (kind) {
    case StorageProviderKind::local:
    case StorageProviderKind::dropbox:
    case StorageProviderKind::box: return true;
    case StorageProviderKind::oneDrive: return registration(kind, information, defaults ? *defaults : fallback).has_value();
    case StorageProviderKind::iCloud: return iCloudContainer.has_value();
    case StorageProviderKind::quandelCloud:
    case StorageProviderKind::folder: return false;
    }
    // Reached only by a value outside the enumeration, since the cases above all return.
    return false;
}

QString SyncService::notRegisteredMessage(StorageProviderKind kind)
{
    if (kind == StorageProviderKind::box)
        return QStringLiteral(
            "This build of TovraNotes isn't registered with Box yet. Its client ID goes in Config/ProviderKeys.env and "
            "its client secret in Config/ProviderKeys.local.env, never the committed file (docs/BOX_SETUP.md); or enter "
            "both under Settings › Storage & Sync › Advanced.");
    return QStringLiteral("This build of TovraNotes isn't registered with ") + StorageProviderKinds::title(kind)
         + QStringLiteral(
               " yet. Add its app key to Config/ProviderKeys.env (docs/DROPBOX_SETUP.md), or under Settings › Storage & "
               "Sync › Advanced.");
}

// Set up by the constructor (SyncServiceState.cpp).
void SyncService::prepareRegistrations()
{
    // The information and the Box cache must be set before clientSecret, which captures copies of
    // them. Replacing the information later doesn't change what that lookup sees.
    information = ProviderKeys::information();
    defaults = std::make_shared<QSettings>();
    boxRelay = std::make_shared<AccountTokenRelay>(AccountTokenRelay::boxPath);
    m_boxSecret = std::make_shared<KeyringSecret>();
    boxSecretReader = keyringBoxSecret;
    clientSecret = [information = information, cache = m_boxSecret,
                    self = QPointer<SyncService>(this)](StorageProviderKind kind) -> std::optional<QString> {
        if (kind != StorageProviderKind::box)
            return std::nullopt;
        if (const QString built = information.value(QStringLiteral("TovraNotesBoxClientSecret")); !built.isEmpty())
            return built;
        const std::lock_guard lock(cache->mutex);
        // The lookup doesn't wait for the keyring: the first call returns what is cached, at first
        // nothing, and asks for a read. When that read brings a new secret and Box is in use,
        // reloadBoxSecret sees to it that the engines are built again.
        if (!cache->asked && self) {
            cache->asked = true;
            // Queued instead of called directly, because the mutex is held here and
            // reloadBoxSecret locks it too. It also moves the call to the service's own thread.
            QMetaObject::invokeMethod(
                self, [self] {
                    if (self)
                        self->reloadBoxSecret();
                },
                Qt::QueuedConnection);
        }
        return cache->value;
    };
}

} // namespace tovra
