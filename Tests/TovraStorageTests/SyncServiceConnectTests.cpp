/*
 * Runs a SyncService through connecting, signing in again, saving a storage choice, adopting a
 * place, checking an iCloud account and keeping a redundant copy, with fakes in place of the
 * browser, the keyring and the clock. ConnectFixture wires those fakes into a service;
 * ReconnectFixture adds a started library with stored Dropbox tokens, and ChoiceFixture a started
 * library with no choice saved yet. ICloudFixture stands apart, over an in-memory record store.
 * Tests change a fake's public fields between calls, wait for the returned future, let the service
 * settle, and then compare its state, the token vault, the files and the storage log.
 */
#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/LogCapture.h"
#include "SyncTestSupport/TestTokens.h"
#include "StorageTestSupport.h"
#include "SyncTestSupport/MemoryTokenVault.h"
#include "SyncTestSupport/ModelTransport.h"
#include "../Support/OnePoolThread.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/ICloudStorageProvider.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraTransport/CurlTransport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>

#include <semaphore>
#include <variant>

namespace tovra {
namespace {

using namespace storagetest;

// A place whose validation answers `account`; every call throws `failure` while it is set.
class AccountPlace final : public StorageProvider {
public:
    // The files live in a real folder under root; kind is just what the place claims to be, so one
    // folder can stand in for Dropbox in the configuration checks.
    AccountPlace(const QString &root, StorageProviderKind kind) : m_folder(root, kind) {}
    std::optional<ProviderAccount> account;
    std::optional<StorageError> failure;

    StorageProviderKind kind() const override { return m_folder.kind(); }
    ProviderAccount validate() override
    {
        // Thrown before the folder is reached, so a failing validation does nothing to the files
        // under it.
        if (failure)
            throw *failure;
        m_folder.validate();
        // Without an account set, the answer has a name but no id. Two connects then look like the
        // same account by name, which the redundant copy test relies on to have its second Dropbox
        // sign-in refused.
        return account.value_or(ProviderAccount{QStringLiteral("someone"), std::nullopt});
    }
    // The comma operator runs check() first and drops its void result; if it throws, the folder
    // isn't read. The other calls use the same form.
    std::optional<RemoteFile> read(const QString &path) override { return check(), m_folder.read(path); }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return check(), m_folder.write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return check(), m_folder.list(prefix); }
    // An override hides the base's other overloads of the same name, so the using declaration that
    // follows makes them callable on an AccountPlace again.
    RemoteChanges changes(const std::optional<QString> &cursor) override { return check(), m_folder.changes(cursor); }
    using StorageProvider::changes;

private:
    // Reads failure at the time of the call, so a test can take the place offline and bring it
    // back while the service still holds the same provider.
    void check()
    {
        if (failure)
            throw *failure;
    }
    FolderStorageProvider m_folder;
};

OAuthTokens connectTokens(const QString &access)
{
    // The refresh token follows from the access token, so "access-1" gives "refresh-access-1" and
    // one string is enough to compare a whole token set. The expiry of 2e9 lies well after the
    // 1.7e9 the saved choices carry, which keeps these tokens from counting as expired.
    return OAuthTokens{access, QStringLiteral("refresh-") + access, Instant(2e9), std::nullopt};
}

// The storage log's lines while it lives.
struct StorageLogCapture : synctest::LogCapture {
    // Lines are gathered from construction on, so a test creates this after its setup to compare
    // exactly what the step under test wrote.
    StorageLogCapture() : LogCapture("tovranotes.storage") {}
};

// A service over a temporary data folder with Dropbox and Box registered, a fake sign-in and
// places built by hand.
struct ConnectFixture {
    // The callbacks set here capture this and the service keeps them, so a fixture has to stay at
    // the address it was built at.
    ConnectFixture()
    {
        auto manual = std::make_unique<ManualSyncTimers>();
        // Taken before the timers are moved into the service; afterwards this shared state is the
        // test's handle on the clock.
        timers = manual->shared();
        service = std::make_unique<SyncService>(StorageConfigurationStore(dir.path()), std::move(manual));
        // An ini file in the temporary folder keeps the run away from the user's own settings and
        // starts each fixture with none.
        service->defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        // The ids a connect signs in with: a Dropbox sign-in must arrive with "dk". There is no
        // OneDrive entry, which is what makes that kind answer notConfigured.
        service->information = {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("dk")},
                                {QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk")},
                                {QStringLiteral("TovraNotesDropboxAppFolder"), QStringLiteral("TovraNotes Folder")}};
        service->vault = vault;
        place = std::make_shared<AccountPlace>(dir.filePath(QStringLiteral("place")), StorageProviderKind::dropbox);
        // Each configuration a provider is asked for is recorded, and the same place is handed
        // back whatever it says. A primary and a redundant copy therefore share one folder here,
        // and setting place->failure hits both.
        service->providerOverride = [this](const ProviderConfiguration &configuration) {
            built.push_back(configuration);
            return place;
        };
        // The keyring's Box secret, read on the pool as the real one is.
        service->boxSecretReader = [this] { return keyringSecret; };
        // Stands in for the browser round trip and returns a future that is already finished. The
        // call is recorded before the outcome is chosen, so a sign-in that fails still counts in
        // signIns.
        service->signIn = [this](const OAuthConfig &config, std::uint64_t) {
            signIns.push_back(config.clientID);
            configs.push_back(config);
            QPromise<OAuthTokens> promise;
            promise.start();
            // The token number is the count of sign-ins so far, this one included: the first gives
            // "access-1", the second "access-2". Tests use that to tell which sign-in a stored
            // token came from.
            if (signInFailure)
                promise.setException(signInFailure);
            else
                promise.addResult(connectTokens(QStringLiteral("access-") + QString::number(signIns.size())));
            promise.finish();
            return promise.future();
        };
        // Records the value at each signal, including the nullopt that marks the end, so a full
        // Dropbox connect leaves three entries: browser, checking, nullopt.
        QObject::connect(service.get(), &SyncService::connectingChanged, [this] { phases.push_back(service->connecting()); });
    }

    // The connect's outcome: the configuration, or the error's description.
    std::variant<ProviderConfiguration, QString> connect(StorageProviderKind kind)
    {
        QFuture<ProviderConfiguration> future = service->connect(kind);
        // Waiting goes through await rather than a blocking wait, because the service's
        // continuations need this thread's event loop to run.
        await(future);
        // The two specific error types are caught ahead of std::exception, which turns what
        // remains into its what() text, such as the "SignInNotKept" expected when the vault keeps
        // nothing.
        try {
            return resultOf(future);
        } catch (const StorageError &error) {
            return error.description();
        } catch (const OAuthError &error) {
            return QStringLiteral("OAuthError %1").arg(int(error.kind()));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }

    QTemporaryDir dir;
    std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
    std::shared_ptr<AccountPlace> place;
    // Configurations in the order providers were asked for. A test that cares about one step
    // clears the list first, since starting a library can add entries too.
    std::vector<ProviderConfiguration> built;
    std::vector<QString> signIns;
    std::vector<OAuthConfig> configs;
    // Empty means the keyring has no Box secret, which leaves Box with the account relay as its
    // way to sign in.
    std::optional<QString> keyringSecret;
    // While set, each sign-in ends with this exception instead of tokens.
    std::exception_ptr signInFailure;
    std::vector<std::optional<Connecting>> phases;
    std::shared_ptr<ManualSyncTimers::Shared> timers;
    // Declared last so that it is destroyed first, while the vault, the place and the vectors its
    // callbacks write to still exist.
    std::unique_ptr<SyncService> service;
};

// Folds a success into the word "connected", so tables can compare a plain string and a mismatch
// prints readably.
QString connectOutcome(const std::variant<ProviderConfiguration, QString> &outcome)
{
    return std::holds_alternative<QString>(outcome) ? std::get<QString>(outcome) : QStringLiteral("connected");
}

TEST(SyncServiceConnect, RefusalsLeaveEverythingAsItWas)
{
    ConnectFixture f;
    // Takes away the account relay. As the fixture's keyring holds no secret either, Box has
    // neither way to sign in and must answer accountSignInRequired.
    f.service->boxRelay->use(nullptr);
    struct Case {
        StorageProviderKind kind;
        QString result;
    };
    const Case cases[] = {
        {StorageProviderKind::local, QStringLiteral("notConfigured")},
        {StorageProviderKind::folder, QStringLiteral("notConfigured")},
        {StorageProviderKind::quandelCloud, QStringLiteral("notConfigured")},
        {StorageProviderKind::oneDrive, QStringLiteral("notConfigured")}, // no registration
        {StorageProviderKind::iCloud, QStringLiteral("notConfigured")},   // no container
        {StorageProviderKind::box, QStringLiteral("accountSignInRequired")},
    };
    // One fixture serves the whole table, so the checks after the loop cover the sum of the six
    // attempts: a single stray phase, sign-in or token from one of them fails the test.
    for (const Case &c : cases) {
        SCOPED_TRACE(StorageProviderKinds::rawValue(c.kind).toStdString());
        EXPECT_EQ(connectOutcome(f.connect(c.kind)), c.result);
    }
    // A refusal has to come before the connecting state is shown; otherwise the window would flash
    // a sign-in that never began.
    EXPECT_TRUE(f.phases.empty());
    EXPECT_TRUE(f.signIns.empty());
    EXPECT_TRUE(f.vault->connectionIDs().isEmpty());
}

// Right after a start the keyring's Box secret hasn't been read: the first connect and the first
// reconnect wait for it and sign in with it, rather than through the relay (which needs the
// account signed in).
TEST(SyncServiceConnect, TheFirstBoxSignInAfterAStartWaitsForTheKeyringsSecret)
{
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "connect");
        // A new fixture for each pass, because a service that has already read the secret would no
        // longer show whether the first sign-in waits for it.
        ConnectFixture f;
        f.keyringSecret = QStringLiteral("s3");
        std::exception_ptr failure;
        if (reconnect) {
            ProviderConfiguration box;
            box.kind = StorageProviderKind::box;
            box.storageRoot = QString();
            box.credentialID = QStringLiteral("box.main");
            // A reconnect signs in to the place already chosen, so a Box choice must be saved
            // first; a connect needs none.
            f.service->save(StorageConfiguration::make(box, std::nullopt, std::nullopt, Instant(1.7e9)));
            failure = failureOf(f.service->reconnect());
        } else {
            failure = failureOf(f.service->connect(StorageProviderKind::box));
        }
        EXPECT_EQ(failure, nullptr) << (failure ? SyncService::failureDetail(failure).toStdString() : std::string());
        // Stops the test here if no sign-in took place, since front() on an empty vector is
        // undefined.
        ASSERT_EQ(f.configs.size(), 1u);
        EXPECT_EQ(f.configs.front().clientSecret, QStringLiteral("s3"));
        // A secret of the user's own and the relay are alternatives: with "s3" in the config, no
        // relay may be attached.
        EXPECT_FALSE(f.configs.front().tokenRelay);
    }
}

// Box's check writes its probe, over a loopback model of Box: the probe of an earlier check holds
// the name, and is trashed before its new version goes up. The connect fails as a conflict of
// the place, forgets the tokens it kept and stops showing "checking".
TEST(SyncServiceConnect, ABoxCheckWhoseProbeCantBeWrittenEndsTheConnect)
{
    ConnectFixture f;
    f.keyringSecret = QStringLiteral("s3");
    // Still null when the server starts, because the model needs the server's URLs to be built.
    // The handler captures the pointer by reference and reads it per request, so it has to be
    // filled before the first request, which the connect below makes.
    std::shared_ptr<FakeBox> box;
    LoopbackHttpServer server([&box](const LoopbackHttpServer::Request &r) { return box->handle(r); });
    const BoxEndpoints hosts{server.url("/2.0/"), server.url("/api/2.0/", true)};
    box = std::make_shared<FakeBox>(hosts.api, hosts.upload);
    // With the probe's name already taken, the check uploads a new version of that file instead of
    // a new file, which is the request the fault below is written for.
    box->put(QStringLiteral("TovraNotes/.tovra-check"), "ok");
    // Fails just the upload of a new version. A POST to /api/2.0/files/12/content matches and gets
    // a 404, while /api/2.0/files/content has no file number and goes on to the model, as do
    // requests for which nullopt is returned.
    box->setFault([](const LoopbackHttpServer::Request &r) -> std::optional<LoopbackHttpServer::Reply> {
        static const QRegularExpression newVersion(QStringLiteral("^/api/2\\.0/files/\\d+/content$"));
        if (r.method == "POST" && newVersion.match(QString::fromUtf8(r.path())).hasMatch())
            return LoopbackHttpServer::Reply::json(404, R"({"type":"error","status":404,"code":"not_found"})");
        return std::nullopt;
    });
    // Swaps the folder place for the real Box provider over HTTP to the loopback server. The
    // sign-in is still the fixture's fake, so the tokens that must be forgotten are the ones it
    // issued.
    f.service->providerOverride = [&hosts](const ProviderConfiguration &) {
        return std::make_shared<BoxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("box-token")),
                                                    std::make_shared<CurlTransport>(), QStringLiteral("TovraNotes"),
                                                    BoxStorageProvider::singleUploadLimit, hosts);
    };
    StorageLogCapture log;
    // The 404 from the upload must surface as a conflict without a revision, not as a missing
    // file, since that is the text the user would be shown.
    EXPECT_EQ(connectOutcome(f.connect(StorageProviderKind::box)), StorageError::conflict(std::nullopt).description());
    EXPECT_FALSE(f.service->connecting()) << "no longer checking";
    EXPECT_TRUE(f.vault->connectionIDs().isEmpty()) << "the tokens of the failed connect are gone";
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("error PROVIDER_CONNECT_FAILED box conflict(nil)")});
}

// A Box library at launch, signed in with the user's own client secret, whose access token has
// expired: the keyring answers late, and the engine is built with its answer, so the first sync
// renews the token with the secret rather than asking for the account. The window thread doesn't
// wait for the keyring meanwhile.
TEST(SyncServiceRegistrations, ABoxLibrarysFirstSyncWaitsForTheKeyringsSecret)
{
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")));
    RecordingSyncHost host(*store);
    const StorageConfigurationStore configurations(dir.path());
    ProviderConfiguration box;
    box.kind = StorageProviderKind::box;
    box.storageRoot = QString();
    box.credentialID = QStringLiteral("box.main");
    // Saved before the service is created over the same folder, so the service starts out with a
    // Box library as it would at launch.
    configurations.save(StorageConfiguration::make(box, std::nullopt, std::nullopt, Instant(1.7e9)));
    SyncService service(configurations, std::make_unique<ManualSyncTimers>());
    service.information = {{QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk")}};
    service.defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    auto vault = std::make_shared<MemoryTokenVault>();
    // An expiry of 1e9 is long past, so the first sync can't use "stale" and has to go to the
    // token endpoint.
    vault->store(OAuthTokens{QStringLiteral("stale"), QStringLiteral("refresh-1"), Instant(1e9), std::nullopt},
                 QStringLiteral("box.main"));
    service.vault = vault;
    // Box's token endpoint and API, in process.
    auto boxModel = std::make_shared<FakeBox>(QUrl(QStringLiteral("https://api.box.com/2.0/")),
                                              QUrl(QStringLiteral("https://upload.box.com/api/2.0/")));
    // The handler can run on worker threads, hence the mutex around the list. Both are shared
    // pointers copied into the handler, because the service is declared earlier and so outlives
    // these locals.
    auto renewals = std::make_shared<std::vector<QByteArray>>();
    auto renewing = std::make_shared<std::mutex>();
    service.transport = std::make_shared<ModelTransport>([boxModel, renewals, renewing](const LoopbackHttpServer::Request &r) {
        // Renewals are answered here and their bodies kept for the checks below; other requests go
        // to the Box model. The reply carries a new refresh token, so a test can see whether the
        // vault was updated.
        if (r.path() == "/oauth2/token") {
            const std::lock_guard lock(*renewing);
            renewals->push_back(r.body);
            return LoopbackHttpServer::Reply::json(
                200, R"({"access_token":"box-token","refresh_token":"refresh-2","expires_in":3600,"token_type":"bearer"})");
        }
        return boxModel->handle(r);
    });
    // The keyring holds the user's secret and answers once let.
    auto answer = std::make_shared<std::binary_semaphore>(0);
    std::atomic<bool> readOnWindowThread = false;
    service.boxSecretReader = [answer, &readOnWindowThread] {
        // The flag is combined with its old value, so one read on the window thread stays visible
        // even if later reads happen on a worker.
        readOnWindowThread = readOnWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        answer->try_acquire_for(std::chrono::seconds(60)); // a cap, so a fault fails rather than hangs
        return std::optional<QString>(QStringLiteral("s3"));
    };
    service.boxRelay->use(nullptr); // no account signed in

    service.start(&host);
    const QFuture<void> first = service.syncNow(false);
    // Gives the service a chance to go ahead without the secret. If it did, the next check would
    // find the sync finished or the engine already there.
    spin();
    EXPECT_FALSE(first.isFinished()) << "the sync waits for the keyring";
    // No engine may exist yet: one built now would lack the secret and would ask for the account.
    EXPECT_FALSE(service.canSyncPrimary());
    answer->release();
    await(first);
    ASSERT_TRUE(first.isFinished());
    EXPECT_TRUE(service.canSyncPrimary());
    // The message an engine without a secret would have led to, checked apart from the synced
    // state so that a failure names the cause.
    EXPECT_NE(service.state(), SyncState::error(service.accountSignInMessage()));
    EXPECT_EQ(service.state().kind, SyncState::Kind::synced) << service.state().message.toStdString();
    {
        // The same lock the handler takes, as a worker could still be adding to the list.
        const std::lock_guard lock(*renewing);
        ASSERT_FALSE(renewals->empty()) << "the expired token was renewed";
        EXPECT_TRUE(renewals->front().contains("client_secret=s3"));
    }
    EXPECT_FALSE(readOnWindowThread);
    // The renewed refresh token must replace "refresh-1" under the same id, or the next launch
    // would try to renew with the old one.
    EXPECT_EQ(vault->tokens(QStringLiteral("box.main"))->refreshToken, QStringLiteral("refresh-2"));
    service.stop();
}

TEST(SyncServiceConnect, ADropboxConnectProvesTheAccountAndKeepsItsTokens)
{
    ConnectFixture f;
    f.place->account = ProviderAccount{QStringLiteral("Ada"), QStringLiteral("dbid:1")};
    // Sets a sign-in page during the browser phase, as a real sign-in would. Without it the page
    // would be empty all along, and the check that the connect clears it would prove nothing.
    QObject::connect(f.service.get(), &SyncService::connectingChanged, [&f] {
        if (f.service->connecting() && f.service->connecting()->phase == Connecting::Phase::browser)
            f.service->setSignInPage(QUrl(QStringLiteral("http://127.0.0.1:1/authorize")));
    });
    StorageLogCapture log;
    const auto outcome = f.connect(StorageProviderKind::dropbox);
    ASSERT_TRUE(std::holds_alternative<ProviderConfiguration>(outcome)) << connectOutcome(outcome).toStdString();
    const ProviderConfiguration &connected = std::get<ProviderConfiguration>(outcome);
    EXPECT_EQ(connected.kind, StorageProviderKind::dropbox);
    EXPECT_EQ(connected.storageRoot, QString());
    EXPECT_TRUE(connected.storageRoot.has_value());
    // Comes from the TovraNotesDropboxAppFolder entry in the service's information, not from the
    // provider.
    EXPECT_EQ(connected.appFolder, QStringLiteral("TovraNotes Folder"));
    EXPECT_EQ(connected.account, (ProviderAccount{QStringLiteral("Ada"), QStringLiteral("dbid:1")}));
    ASSERT_TRUE(connected.credentialID);
    // The id is the kind, a dot and a UUID whose third group starts with 7, the mark of version 7.
    // A new id per connect keeps its tokens apart from those of a connection already in use.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dropbox\\.[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(*connected.credentialID)
                    .hasMatch())
        << connected.credentialID->toStdString();
    // The tokens are in the vault under the id the returned configuration names, so whoever saves
    // that configuration later can find them.
    EXPECT_EQ(f.vault->tokens(*connected.credentialID), connectTokens(QStringLiteral("access-1")));
    EXPECT_EQ(f.signIns, std::vector<QString>{QStringLiteral("dk")});
    const std::vector<std::optional<Connecting>> phases{
        Connecting{StorageProviderKind::dropbox, Connecting::Phase::browser},
        Connecting{StorageProviderKind::dropbox, Connecting::Phase::checking}, std::nullopt};
    EXPECT_EQ(f.phases, phases);
    EXPECT_FALSE(f.service->signInPage());
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("PROVIDER_CONNECTED dropbox")});
    // The caller decides what to do with the returned configuration; until save or adopt is
    // called, the library's choice on disk must not change.
    EXPECT_FALSE(QFile::exists(f.service->configurationStore()->url())) << "a connect saves nothing";
}

TEST(SyncServiceConnect, AFailedConnectLeavesNoTokens)
{
    struct Case {
        const char *name;
        std::function<void(ConnectFixture &)> setUp;
        QString result;
        std::vector<QString> log;
    };
    // The cases break four different steps: the sign-in, the place's validation, building the
    // provider, and keeping the tokens. With the override cleared, the service has to build a real
    // provider and can't without a transport. The log gets a line for the two failures about the
    // place; a cancelled sign-in and a keyring that keeps nothing leave it empty.
    const Case cases[] = {
        {"the sign-in is cancelled",
         [](ConnectFixture &f) { f.signInFailure = std::make_exception_ptr(OAuthError(OAuthError::Kind::cancelled)); },
         QStringLiteral("OAuthError %1").arg(int(OAuthError::Kind::cancelled)), {}},
        {"the account isn't proven",
         [](ConnectFixture &f) { f.place->failure = StorageError::authenticationRequired(); },
         QStringLiteral("authenticationRequired"),
         {QStringLiteral("error PROVIDER_CONNECT_FAILED dropbox authenticationRequired")}},
        {"the place can't be built",
         [](ConnectFixture &f) { f.service->providerOverride = nullptr; f.service->transport = nullptr; },
         QStringLiteral("notConfigured"), {QStringLiteral("error PROVIDER_CONNECT_FAILED dropbox notConfigured")}},
        {"the keyring keeps nothing", [](ConnectFixture &f) { f.vault->keeps = false; }, QStringLiteral("SignInNotKept"),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectFixture f;
        // Runs before the log capture and the connect, so the fault is in place from the first
        // step.
        c.setUp(f);
        StorageLogCapture log;
        EXPECT_EQ(connectOutcome(f.connect(StorageProviderKind::dropbox)), c.result);
        EXPECT_EQ(log.lines(), c.log);
        // Holds for each case, including those where the sign-in succeeded and its tokens had to
        // be taken out again.
        EXPECT_TRUE(f.vault->connectionIDs().isEmpty());
        EXPECT_FALSE(f.service->connecting());
        EXPECT_FALSE(f.service->signInPage());
    }
    EXPECT_EQ(SyncService::message(std::make_exception_ptr(SignInNotKept()), StorageProviderKind::dropbox),
              QStringLiteral("TovraNotes couldn't keep the sign-in in the keyring. Check that a keyring (Secret Service) "
                             "is running, then try again."));
}

// The credential id and the time are fixed, so two calls with the same account compare equal.
// Tests use that to check that a choice was kept unchanged.
StorageConfiguration connectDropboxChoice(std::optional<ProviderAccount> account = std::nullopt)
{
    ProviderConfiguration dropbox;
    dropbox.kind = StorageProviderKind::dropbox;
    dropbox.storageRoot = QString();
    dropbox.credentialID = QStringLiteral("dropbox.main");
    dropbox.account = std::move(account);
    return StorageConfiguration::make(dropbox, std::nullopt, std::nullopt, Instant(1.7e9));
}

TEST(SyncServiceSave, SavingTheChoiceSetsADamagedFileAside)
{
    // Both passes save the same new choice; they differ in what storage file was there before, so
    // the file set aside can be put down to the damage alone.
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "readable");
        QTemporaryDir dir;
        const StorageConfigurationStore configurations(dir.path());
        if (damaged) {
            QFile file(configurations.url());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{ not json");
        } else {
            configurations.save(StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt,
                                                           Instant(1.7e9)));
        }
        SyncService service(configurations, std::make_unique<ManualSyncTimers>());
        // An unreadable file must show as invalid, not as a library without a choice.
        ASSERT_EQ(service.setup().kind,
                  damaged ? StorageSetupState::Kind::invalid : StorageSetupState::Kind::configured);
        StorageLogCapture log;
        const StorageConfiguration choice = connectDropboxChoice();
        service.save(choice);
        EXPECT_EQ(service.configuration(), choice);
        // Loaded again through the test's own store object, which shows that the choice reached
        // the disk and not just the service's memory.
        EXPECT_EQ(configurations.load().configuration, choice);
        EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("PROVIDER_CONFIGURED dropbox")});
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("storage.damaged-*.json")});
        if (damaged) {
            // Exactly one file is expected. The name carries a UTC time with dashes in place of
            // colons, and the pattern pins that form.
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral("^storage\\.damaged-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.json$"))
                            .match(aside.first())
                            .hasMatch())
                << aside.first().toStdString();
            QFile kept(dir.filePath(aside.first()));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // The damaged bytes are kept as they were, so whatever can still be read from them
            // isn't lost when the new choice takes the file's place.
            EXPECT_EQ(kept.readAll(), "{ not json");
        } else {
            // A readable file is simply replaced; setting it aside too would leave a stray file
            // behind for each change of storage.
            EXPECT_TRUE(aside.isEmpty());
        }
    }
}

TEST(SyncServiceSave, WithoutAStoreOrWhenTheWriteFails)
{
    // Without a configuration store the choice lives in memory, and save must neither throw nor
    // need a folder.
    SyncService kept(std::nullopt, std::make_unique<ManualSyncTimers>());
    kept.save(connectDropboxChoice());
    EXPECT_EQ(kept.primaryKind(), StorageProviderKind::dropbox);

    QTemporaryDir dir;
    // A file where the data folder should be: nothing can be written there.
    const QString folder = dir.filePath(QStringLiteral("blocked"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SyncService service(StorageConfigurationStore(folder), std::make_unique<ManualSyncTimers>());
    const StorageSetupState before = service.setup();
    EXPECT_THROW(service.save(connectDropboxChoice()), std::runtime_error);
    // Save has to write before it changes what the service shows. In the other order the failed
    // write would leave the window on a Dropbox choice that is gone at the next launch.
    EXPECT_EQ(service.setup(), before);
}

// A library on a Dropbox place whose tokens are stored, ready to sign in again.
struct ReconnectFixture : ConnectFixture {
    explicit ReconnectFixture(std::optional<ProviderAccount> stored)
    {
        store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")));
        host = std::make_unique<RecordingSyncHost>(*store);
        // The choice and its tokens are put in place before start, so the first sync finds a
        // complete connection; settling then gets that sync out of the way before the test begins
        // to count.
        service->save(connectDropboxChoice(std::move(stored)));
        vault->store(connectTokens(QStringLiteral("old")), QStringLiteral("dropbox.main"));
        service->start(host.get());
        settle(*service);
    }
    ~ReconnectFixture()
    {
        // This runs before the host and the store are destroyed, whereas the service belongs to
        // the base and goes later. Stopping it here keeps it from working on a library that is
        // gone.
        service->stop();
    }
    QString reconnect()
    {
        QFuture<void> future = service->reconnect();
        await(future);
        // A successful reconnect starts a sync of its own, and the flush count and state are
        // stable once that has ended.
        settle(*service);
        try {
            // The future has already finished; the call is here to rethrow the error it may hold.
            future.waitForFinished();
            return QStringLiteral("reconnected");
        } catch (const StorageError &error) {
            return error.description();
        } catch (const OAuthError &error) {
            // The account's name is the error's text, so signing in as Bob to Ada's library gives
            // "wrongAccount Bob".
            return QStringLiteral("wrongAccount ") + error.text();
        }
    }
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<RecordingSyncHost> host;
};

TEST(SyncServiceReconnect, TheSameAccountGetsItsNewTokens)
{
    struct Case {
        const char *name;
        std::optional<ProviderAccount> stored;
        ProviderAccount signedIn;
        QString result;
    };
    // A sign-in is refused when both ids are known and differ. Names don't decide: Ada without a
    // stored id accepts Bob, as there is nothing firm to compare. A missing id on either side must
    // let the user back in rather than lock the library.
    const Case cases[] = {
        {"the same account", ProviderAccount{QStringLiteral("Ada"), QStringLiteral("1")},
         {QStringLiteral("Ada"), QStringLiteral("1")}, QStringLiteral("reconnected")},
        {"another account", ProviderAccount{QStringLiteral("Ada"), QStringLiteral("1")},
         {QStringLiteral("Bob"), QStringLiteral("2")}, QStringLiteral("wrongAccount Bob")},
        {"no stored id", ProviderAccount{QStringLiteral("Ada"), std::nullopt}, {QStringLiteral("Bob"), QStringLiteral("2")},
         QStringLiteral("reconnected")},
        {"no new id", ProviderAccount{QStringLiteral("Ada"), QStringLiteral("1")}, {QStringLiteral("Bob"), std::nullopt},
         QStringLiteral("reconnected")},
        {"no stored account", std::nullopt, {QStringLiteral("Bob"), QStringLiteral("2")}, QStringLiteral("reconnected")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectFixture f(c.stored);
        f.place->account = c.signedIn;
        const int syncsBefore = int(f.host->flushes);
        // Starting the library has already built providers; clearing the list makes front() the
        // one the reconnect validated with.
        f.built.clear();
        EXPECT_EQ(f.reconnect(), c.result);
        ASSERT_FALSE(f.built.empty());
        // The new tokens are tried under a temporary id, so the old ones stay usable until the
        // account is known to match.
        EXPECT_EQ(f.built.front().credentialID, QStringLiteral("dropbox.main.reconnect")) << "validated under staging";
        EXPECT_EQ(f.vault->connectionIDs(), QStringList{QStringLiteral("dropbox.main")}) << "no staging tokens left";
        const bool accepted = c.result == QStringLiteral("reconnected");
        // The fixture stored "old" directly, without a sign-in, so the reconnect's is the first
        // and yields "access-1". A refused account must leave "old" in place.
        EXPECT_EQ(f.vault->tokens(QStringLiteral("dropbox.main"))->accessToken,
                  accepted ? QStringLiteral("access-1") : QStringLiteral("old"));
        EXPECT_EQ(f.service->configuration(), connectDropboxChoice(c.stored)) << "the choice is kept as it was";
        EXPECT_EQ(f.host->flushes > syncsBefore, accepted) << "a reconnect ends with a sync";
        EXPECT_FALSE(f.service->connecting());
    }
}

TEST(SyncServiceReconnect, WithoutAConnectionThereIsNothingToSignInTo)
{
    ConnectFixture f;
    QFuture<void> future = f.service->reconnect();
    await(future);
    // The refusal comes through the future and not from the call itself, so the caller has one
    // place to handle errors.
    EXPECT_THROW(future.waitForFinished(), StorageError);
    EXPECT_TRUE(f.signIns.empty());
    EXPECT_TRUE(f.phases.empty());
}

// An iCloud library over a record store in memory; the container is set by hand.
struct ICloudFixture {
    ICloudFixture(std::optional<QString> recordedID)
    {
        // The account signed in on the computer, as opposed to recordedID, the one the library
        // remembers. The tests move the two apart.
        records->setAccount(QStringLiteral("user-A"));
        ProviderConfiguration iCloud;
        iCloud.kind = StorageProviderKind::iCloud;
        iCloud.storageRoot = QString();
        // Without an id the saved choice has no account at all, the case in which a check has
        // nothing to compare with.
        if (recordedID)
            iCloud.account = ProviderAccount{QStringLiteral("iCloud"), recordedID};
        auto manual = std::make_unique<ManualSyncTimers>();
        timers = manual->shared();
        // No configuration store, so the choice stays in memory and the fixture needs no folder.
        service = std::make_unique<SyncService>(std::nullopt, std::move(manual));
        service->iCloudContainer = QStringLiteral("iCloud.test");
        service->providerOverride = [this](const ProviderConfiguration &) {
            // Counts how often a provider is built, which the account test uses to tell a
            // remembered answer from a new query.
            ++built;
            return std::make_shared<ICloudStorageProvider>(records, QString());
        };
        service->save(StorageConfiguration::make(iCloud, std::nullopt, std::nullopt, Instant(1.7e9)));
    }
    // "passed", or the error's description.
    QString check()
    {
        QFuture<void> future = service->checkICloudAccount();
        await(future);
        try {
            future.waitForFinished();
            return QStringLiteral("passed");
        } catch (const SyncService::ICloudAccountChanged &) {
            return QStringLiteral("changed");
        } catch (const StorageError &error) {
            return error.description();
        }
    }
    std::shared_ptr<LocalCloudRecordStore> records = std::make_shared<LocalCloudRecordStore>();
    std::shared_ptr<ManualSyncTimers::Shared> timers;
    int built = 0;
    std::unique_ptr<SyncService> service;
};

TEST(SyncServiceICloud, ConnectingAndCheckingTheAccount)
{
    ICloudFixture f(QStringLiteral("user-A"));
    std::vector<std::optional<Connecting>> phases;
    QObject::connect(f.service.get(), &SyncService::connectingChanged,
                     [&] { phases.push_back(f.service->connecting()); });
    QFuture<ProviderConfiguration> connected = f.service->connect(StorageProviderKind::iCloud);
    await(connected);
    // iCloud uses the system's account, so there is no browser phase, and the result below carries
    // no credential id.
    EXPECT_EQ(phases, (std::vector<std::optional<Connecting>>{
                          Connecting{StorageProviderKind::iCloud, Connecting::Phase::checking}, std::nullopt}));
    ASSERT_EQ(connected.resultCount(), 1);
    EXPECT_EQ(resultOf(connected).account, (ProviderAccount{QStringLiteral("iCloud"), QStringLiteral("user-A")}));
    EXPECT_EQ(resultOf(connected).storageRoot, QString());
    EXPECT_FALSE(resultOf(connected).credentialID);
    EXPECT_FALSE(f.service->connecting());

    // The connect built a provider as well; from here the count is that of the checks alone.
    f.built = 0;
    EXPECT_EQ(f.check(), QStringLiteral("passed"));
    EXPECT_EQ(f.check(), QStringLiteral("passed"));
    EXPECT_EQ(f.built, 1) << "a confirmed account isn't asked again for ten minutes";
    // Moves the clock by exactly the interval, which pins the boundary: at that moment the
    // remembered answer has already lapsed and the check asks again.
    f.timers->now = f.timers->now.adding(SyncService::iCloudCheckInterval);
    EXPECT_EQ(f.check(), QStringLiteral("passed"));
    EXPECT_EQ(f.built, 2);

    // The check just above confirmed the account and the clock hasn't moved since, so without this
    // call the next check would still answer from memory and miss user-B.
    f.service->iCloudAccountChanged();
    f.records->setAccount(QStringLiteral("user-B"));
    EXPECT_EQ(f.check(), QStringLiteral("changed")) << "a change announced asks again at once";
    EXPECT_EQ(f.check(), QStringLiteral("changed")) << "a mismatch is never remembered";
    EXPECT_FALSE(f.service->iCloudCheckedAt());

    // Signed out is a different answer from a different account: it asks for a sign-in and doesn't
    // claim that the notes belong to someone else.
    f.records->setAccount(std::nullopt);
    EXPECT_EQ(f.check(), QStringLiteral("authenticationRequired"));
}

TEST(SyncServiceICloud, AChangeDuringTheQueryAsksAgain)
{
    ICloudFixture f(QStringLiteral("user-A"));
    SyncService *service = f.service.get();
    auto records = f.records;
    // The hook runs while the account query is under way on another thread. The account is
    // switched before the change is announced, so a repeated query is bound to see user-B. The
    // blocking call makes sure the service has heard of the change before the first query returns,
    // and it relies on the main thread running its event loop in await; on the main thread itself
    // it would deadlock.
    f.records->duringNextAccountCheck([service, records] {
        records->setAccount(QStringLiteral("user-B"));
        // The notification arrives on the main thread while the query is still out.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [service] { service->iCloudAccountChanged(); },
                                  Qt::BlockingQueuedConnection);
    });
    EXPECT_EQ(f.check(), QStringLiteral("changed")) << "the second query sees the new account";
}

TEST(SyncServiceICloud, WithoutARecordedIDEveryAccountPasses)
{
    ICloudFixture f(std::nullopt);
    f.records->setAccount(QStringLiteral("anyone"));
    EXPECT_EQ(f.check(), QStringLiteral("passed"));
    // The second way of asking must agree with the check: a library that recorded no id belongs to
    // whoever is signed in.
    QFuture<bool> same = f.service->isLibrarysICloudAccount(f.service->configuration()->primary);
    await(same);
    EXPECT_TRUE(resultOf(same));
}

TEST(SyncServiceICloud, TheLibrarysAccountAndWhetherAPlaceHoldsALibrary)
{
    ICloudFixture f(QStringLiteral("user-A"));
    const ProviderConfiguration primary = f.service->configuration()->primary;
    struct Case {
        std::optional<QString> signedIn;
        bool librarys;
    };
    // Signed out counts as not the library's account, answered with false and not with an
    // exception.
    for (const Case &c : {Case{QStringLiteral("user-A"), true}, Case{QStringLiteral("user-B"), false},
                          Case{std::nullopt, false}}) {
        f.records->setAccount(c.signedIn);
        QFuture<bool> answer = f.service->isLibrarysICloudAccount(primary);
        await(answer);
        EXPECT_EQ(resultOf(answer), c.librarys) << c.signedIn.value_or(QStringLiteral("signed out")).toStdString();
    }

    f.records->setAccount(QStringLiteral("user-A"));
    QFuture<bool> empty = f.service->holdsLibrary(primary);
    await(empty);
    EXPECT_FALSE(resultOf(empty));
    // Written through a separate provider over the same records and root, so the service has to
    // find it in the place itself. The content is an empty object: the descriptor's presence is
    // what makes the place hold a library.
    ICloudStorageProvider(f.records, QString()).write(RepositoryDescriptor::path, "{}", WriteCondition::any());
    QFuture<bool> holds = f.service->holdsLibrary(primary);
    await(holds);
    EXPECT_TRUE(resultOf(holds));
    // A place that can't be reached answers false instead of throwing, although the descriptor
    // written above is still there.
    f.records->inject(StorageError::offline());
    QFuture<bool> unreachable = f.service->holdsLibrary(primary);
    await(unreachable);
    EXPECT_FALSE(resultOf(unreachable));
}

TEST(SyncServiceICloud, AMoveFromAnotherAccountsLibraryTakesWhatIsHere)
{
    ICloudFixture f(QStringLiteral("user-A"));
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")));
    const QString id = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("here"))).id;
    RecordingSyncHost host(*store);
    // Gives the service its host without starting it, so no sync runs before the move and reports
    // the wrong account first.
    f.service->setHost(&host);
    // The library's old account can't be reached any more, so a last sync before the move is
    // impossible. The move has to go ahead with the local notes and tell the user what may be left
    // behind.
    f.records->setAccount(QStringLiteral("user-B"));
    QFuture<MigrationSummary> moved = f.service->migrate(ProviderConfiguration::local(), false);
    await(moved);
    ASSERT_NO_THROW(moved.waitForFinished());
    EXPECT_EQ(host.notices, std::vector<QString>{QStringLiteral(
                                "Your notes moved as they are on this computer. Changes your other devices made since "
                                "this computer last synced with iCloud stay in that iCloud account.")});
    EXPECT_EQ(f.service->primaryKind(), StorageProviderKind::local);
    // Looked up by the id from before the move: the note must be kept, not made again under
    // another id.
    EXPECT_EQ(resultOf(store->notes().note(id)).first.title, QStringLiteral("here"));
    f.service->stop();
}

TEST(SyncServiceICloud, TheTextsAndWhenTheyAsk)
{
    QTemporaryDir empty;
    SyncService unset(StorageConfigurationStore(empty.path()), std::make_unique<ManualSyncTimers>());
    EXPECT_EQ(unset.iCloudAccountMessage(),
              QStringLiteral("This computer is signed in to a different iCloud account than the one your notes are in. "
                             "Nothing was synced. Sign in to that account to keep syncing, or choose Change Storage to "
                             "keep your notes somewhere else."));
    EXPECT_EQ(unset.iCloudDeletedMessage(),
              QStringLiteral("TovraNotes' data in iCloud was deleted (in iCloud settings). Your notes are still on this "
                             "computer. Sync Now puts them back in iCloud, or choose Change Storage to keep your notes "
                             "somewhere else."));
    EXPECT_EQ(unset.accountSignInMessage(),
              QStringLiteral("Sign in to your TovraNotes account to use Box (Settings › Account). Changes stay on this "
                             "computer."));
    // No choice has been saved in this folder, so there is no iCloud account to check.
    EXPECT_FALSE(unset.needsICloudCheck());

    // A Dropbox primary asking for its sign-in isn't an iCloud matter.
    ReconnectFixture dropbox(std::nullopt);
    // Set after the fixture's first sync has ended, so the sync started below is the one that
    // meets it.
    dropbox.place->failure = StorageError::authenticationRequired();
    QFuture<void> run = dropbox.service->syncNow(true);
    await(run);
    settle(*dropbox.service);
    EXPECT_EQ(dropbox.service->state().kind, SyncState::Kind::authenticationRequired);
    EXPECT_FALSE(dropbox.service->needsICloudCheck());

    // An iCloud library whose account changed shows the text and needs the check.
    ICloudFixture iCloud(QStringLiteral("user-A"));
    QTemporaryDir data;
    const std::unique_ptr<NoteStore> store = NoteStore::open(data.filePath(QStringLiteral("tovranotes.sqlite3")));
    RecordingSyncHost host(*store);
    // Switched before start, so the very first sync meets the wrong account and must stop with the
    // text.
    iCloud.records->setAccount(QStringLiteral("user-B"));
    iCloud.service->start(&host);
    settle(*iCloud.service);
    EXPECT_EQ(iCloud.service->state(), SyncState::error(iCloud.service->iCloudAccountMessage()));
    EXPECT_TRUE(iCloud.service->needsICloudCheck());
    // The service was created before the store and the host and would outlive them, so it is
    // stopped while both still exist.
    iCloud.service->stop();
}

// The connect fixture with a library: a store and a host, started.
struct ChoiceFixture : ConnectFixture {
    ChoiceFixture()
    {
        // The library sits in a subfolder of the data folder and no choice is saved, so the
        // started service still needs its setup.
        store = NoteStore::open(dir.filePath(QStringLiteral("library/tovranotes.sqlite3")));
        host = std::make_unique<RecordingSyncHost>(*store);
        service->start(host.get());
        settle(*service);
    }
    ~ChoiceFixture()
    {
        // The service is a member of the base and would otherwise be destroyed after the host and
        // the store it uses, so the three are released here in the order of their use.
        service.reset();
        host.reset();
        store.reset();
    }
    ProviderConfiguration connected()
    {
        auto outcome = connect(StorageProviderKind::dropbox);
        // A fatal assertion can't be used in a function that returns a value, so a failed connect
        // is reported here and an empty configuration returned.
        EXPECT_TRUE(std::holds_alternative<ProviderConfiguration>(outcome)) << connectOutcome(outcome).toStdString();
        return std::holds_alternative<ProviderConfiguration>(outcome) ? std::get<ProviderConfiguration>(outcome)
                                                                       : ProviderConfiguration();
    }
    template <typename T>
    std::exception_ptr failureOf(QFuture<T> future)
    {
        // The qualified name is needed: unqualified, the call would find this member and recurse
        // without end.
        return storagetest::failureOf(future);
    }
    // The tokens are forgotten off the main thread.
    bool tokensGo(const QString &id)
    {
        // Keeps the event loop turning while it waits, for 5000 rounds of 2 ms or about ten
        // seconds, and returns as soon as the tokens are gone.
        for (int i = 0; i < 5000 && vault->tokens(id); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return !vault->tokens(id);
    }
    // The copies and their engines' work on one pool thread, as on a one-core machine.
    const test::OnePoolThread onePool;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<RecordingSyncHost> host;
};

TEST(SyncServiceAdopt, AFirstCopyOnlyForALibraryWithNotes)
{
    struct Row {
        const char *name;
        bool note;
        bool trashed;
        bool copies;
    };
    // A note in the trash counts as content: it can still be restored, so skipping the copy for it
    // would leave it out of the new place.
    const Row rows[] = {
        {"no notes: saved at once", false, false, false},
        {"a note in the trash only: copied", true, true, true},
        {"a note: copied", true, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChoiceFixture f;
        QString id;
        if (row.note)
            id = resultOf(f.store->notes().createNote(std::nullopt, QStringLiteral("kept"))).id;
        if (row.trashed)
            f.store->notes().trashNote(id).waitForFinished();
        std::vector<MigrationState> seen;
        // Connected after the library has settled; the nullopt at the end is filtered out, so an
        // empty list means that no copy was shown.
        QObject::connect(f.service.get(), &SyncService::settingUpChanged, [&] {
            if (f.service->settingUp())
                seen.push_back(*f.service->settingUp());
        });
        const ProviderConfiguration place = f.connected();
        ASSERT_EQ(f.failureOf(f.service->adopt(place, false)), nullptr);
        settle(*f.service);
        EXPECT_FALSE(f.service->settingUp());
        ASSERT_TRUE(f.service->configuration());
        EXPECT_EQ(f.service->configuration()->primary, place);
        EXPECT_TRUE(f.service->canSyncPrimary());
        EXPECT_EQ(!seen.empty(), row.copies);
        if (row.copies) {
            EXPECT_EQ(seen.front().phase, MigrationState::Phase::copying);
            EXPECT_EQ(seen.front().from, ProviderConfiguration::local());
            // The last state shown, since the total may not be known yet when the copy starts.
            EXPECT_GT(seen.back().itemsTotal, 0) << "the engine's counts reach settingUp";
            EXPECT_TRUE(f.place->read(ItemEnvelope::path(SyncKind::note, id))) << "the note was copied";
            // The store must already hold the note's sync record under "primary", so the copy's
            // work counts as the new primary's own.
            EXPECT_TRUE(resultOf(f.store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, id)))
                << "the copy's records are the primary's";
        }
    }
}

TEST(SyncServiceAdopt, AFailedCopyKeepsTheChoiceAndARetryStartsAfresh)
{
    ChoiceFixture f;
    f.store->notes().createNote(std::nullopt, QStringLiteral("kept")).waitForFinished();
    const ProviderConfiguration place = f.connected();
    // Set after the connect, which validates the place and would fail by itself.
    f.place->failure = StorageError::offline();
    // The signal comes repeatedly during one copy; a set counts each copy's id once, so two
    // attempts must leave exactly two.
    std::set<QString> ids;
    QObject::connect(f.service.get(), &SyncService::settingUpChanged, [&] {
        if (f.service->settingUp())
            ids.insert(f.service->settingUp()->id);
    });
    ASSERT_NE(f.failureOf(f.service->adopt(place, false)), nullptr);
    EXPECT_FALSE(f.service->settingUp());
    EXPECT_TRUE(f.service->needsSetup()) << "the choice stays as it was";
    // The file is written after the copy has succeeded. Written earlier, a relaunch would find a
    // choice whose place holds part of the notes.
    EXPECT_FALSE(QFile::exists(f.dir.filePath(QStringLiteral("storage.json"))));

    f.place->failure.reset();
    ASSERT_EQ(f.failureOf(f.service->adopt(place, false)), nullptr);
    EXPECT_EQ(ids.size(), 2u) << "a new copy under a new id";
    EXPECT_FALSE(f.service->needsSetup());
    // Without a host, or for this computer, the choice is saved at once.
    SyncService hostless(std::nullopt, std::make_unique<ManualSyncTimers>());
    ASSERT_EQ(f.failureOf(hostless.adopt(place, false)), nullptr);
    EXPECT_EQ(hostless.configuration()->primary, place);
    ASSERT_EQ(f.failureOf(hostless.adopt(ProviderConfiguration::local(), false)), nullptr);
    EXPECT_EQ(hostless.configuration()->primary, ProviderConfiguration::local());
}

TEST(SyncServiceAdopt, TheAccountSignInResumesOnlyTheSyncThatWaitedForIt)
{
    ChoiceFixture f;
    ASSERT_EQ(f.failureOf(f.service->adopt(f.connected(), false)), nullptr);
    settle(*f.service);
    // Sets up the one state accountSignedIn acts on: a sync stopped for the account, with its
    // message shown and a backoff running.
    f.place->failure = StorageError::accountSignInRequired();
    await(f.service->syncNow(true));
    ASSERT_EQ(f.service->state(), SyncState::error(f.service->accountSignInMessage()));
    ASSERT_TRUE(f.service->backoffUntil());
    f.place->failure.reset();
    f.service->accountSignedIn();
    // The backoff is gone as soon as the call returns, and the sync that follows is started by the
    // service, without a call to syncNow here.
    EXPECT_FALSE(f.service->backoffUntil());
    settle(*f.service);
    EXPECT_EQ(f.service->state().kind, SyncState::Kind::synced);

    // Any other state: nothing changes.
    f.place->failure = StorageError::offline();
    await(f.service->syncNow(true));
    // Kept to show that signing in to the account doesn't shorten the wait after an unrelated
    // failure such as being offline.
    const auto held = f.service->backoffUntil();
    const SyncState shown = f.service->state();
    f.service->accountSignedIn();
    settle(*f.service);
    EXPECT_EQ(f.service->backoffUntil(), held);
    EXPECT_EQ(f.service->state(), shown);
}

TEST(SyncServiceRedundantCopy, AddingRefusingAndRemoving)
{
    ChoiceFixture f;
    f.store->notes().createNote(std::nullopt, QStringLiteral("kept")).waitForFinished();
    ASSERT_EQ(f.failureOf(f.service->adopt(f.connected(), false)), nullptr);
    settle(*f.service);
    // The raw bytes are compared, so even a rewrite with the same meaning but other content would
    // count as a change to the choice.
    const auto storageFile = [&] {
        QFile file(f.dir.filePath(QStringLiteral("storage.json")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    const QByteArray chosen = storageFile();
    const size_t signInsBefore = f.signIns.size();

    // Kinds that can't hold a copy are refused before any sign-in.
    for (const StorageProviderKind kind : {StorageProviderKind::iCloud, StorageProviderKind::local}) {
        const std::exception_ptr refused = f.failureOf(f.service->addRedundantStorage(kind));
        ASSERT_NE(refused, nullptr);
        // Two exception pointers to equal errors don't compare equal, so their descriptions are
        // compared.
        EXPECT_EQ(SyncService::failureDetail(refused), SyncService::failureDetail(
                                                             std::make_exception_ptr(StorageError::notConfigured())));
    }
    EXPECT_EQ(f.signIns.size(), signInsBefore);

    // The primary's own place: refused, its new tokens dropped, the choice unchanged.
    const QStringList tokensBefore = f.vault->connectionIDs();
    // The place answers the same account as for the primary. That is known once the sign-in is
    // done, so this refusal costs one, unlike the two above.
    ASSERT_NE(f.failureOf(f.service->addRedundantStorage(StorageProviderKind::dropbox)), nullptr);
    EXPECT_EQ(f.signIns.size(), signInsBefore + 1);
    // The tokens are dropped after the refusal has been delivered, so the vault is polled for up
    // to about ten seconds.
    for (int i = 0; i < 5000 && f.vault->connectionIDs() != tokensBefore; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(f.vault->connectionIDs(), tokensBefore);
    EXPECT_EQ(storageFile(), chosen);
    EXPECT_FALSE(f.service->configuration()->secondary);

    // Another account of the same kind is a place of its own: saved, and its first copy made.
    f.place->account = ProviderAccount{QStringLiteral("someone else"), QStringLiteral("dbid:other")};
    const std::exception_ptr added = f.failureOf(f.service->addRedundantStorage(StorageProviderKind::dropbox));
    ASSERT_EQ(added, nullptr) << SyncService::failureDetail(added).toStdString();
    ASSERT_TRUE(f.service->configuration()->secondary);
    // A copy of the configuration, as the removal below clears it while its credential id is still
    // needed to look for the tokens.
    const ProviderConfiguration copy = *f.service->configuration()->secondary;
    EXPECT_TRUE(f.service->canCopyToSecondary());
    EXPECT_TRUE(f.service->lastSecondaryCopy());
    // The state shown must carry the time of the copy itself, so the two can't drift apart in the
    // window.
    EXPECT_EQ(f.service->secondaryState(), SyncState::synced(*f.service->lastSecondaryCopy()));
    EXPECT_EQ(f.service->state().kind, SyncState::Kind::synced);
    EXPECT_NE(storageFile(), chosen);

    f.service->removeRedundantStorage();
    EXPECT_FALSE(f.service->configuration()->secondary);
    EXPECT_FALSE(f.service->canCopyToSecondary());
    EXPECT_FALSE(f.service->secondaryState());
    ASSERT_TRUE(copy.credentialID);
    EXPECT_TRUE(f.tokensGo(*copy.credentialID));
    // Read from disk again: a removal kept in memory alone would bring the copy back at the next
    // launch.
    EXPECT_FALSE(StorageConfigurationStore(f.dir.path()).load().configuration->secondary);
    f.service->removeRedundantStorage(); // nothing left to remove: harmless
}

// A library kept on this computer has no primary engine; its copy elsewhere is still brought up
// to date by every scheduled run, not only by the first copy made when it was added.
TEST(SyncServiceRedundantCopy, ALibraryKeptHereGetsItsEditsCopiedByTheNextScheduledRun)
{
    ChoiceFixture f;
    f.service->chooseLocal();
    ASSERT_EQ(f.failureOf(f.service->addRedundantStorage(StorageProviderKind::dropbox)), nullptr);
    ASSERT_FALSE(f.service->canSyncPrimary());
    // Remembered as the mark to compare with: a later run has reached the copy when this time
    // changes.
    const std::optional<Instant> first = f.service->lastSecondaryCopy();
    ASSERT_TRUE(first) << "the first copy was made when it was added";

    const QString later = resultOf(f.store->notes().createNote(std::nullopt, QStringLiteral("written after"))).id;
    f.service->changedHere();
    // An edit is merely noted when it is announced. Finding it in the copy already would mean that
    // the scheduled run below proves nothing.
    EXPECT_FALSE(f.place->read(ItemEnvelope::path(SyncKind::note, later)));
    // Moves the manual clock by the idle interval, so the run the edit scheduled falls due without
    // real waiting.
    advance(*f.timers, SyncService::idleInterval, *f.service);
    // The copy runs without the primary's syncing flag: wait for the copy itself.
    for (int i = 0; i < 10000 && f.service->lastSecondaryCopy() == first; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_NE(f.service->lastSecondaryCopy(), first) << "no scheduled run reached the copy";
    EXPECT_TRUE(f.place->read(ItemEnvelope::path(SyncKind::note, later))) << "the edit reached the copy";
    EXPECT_EQ(f.service->secondaryState(), SyncState::synced(*f.service->lastSecondaryCopy()));
}

} // namespace
} // namespace tovra
