#include "PrivateBus.h"
#include "SyncTestSupport/FakeAuthServer.h"
#include "SyncTestSupport/MemoryTokenVault.h"
#include "SyncTestSupport/ModelTransport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PowerSaving.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusMessage>

#include <mutex>
#include <thread>

using namespace tovra;
using namespace tovra::test;

namespace {

// Timers that never fire: the test asks for every sync itself.
class StillSyncTimers final : public SyncTimers {
public:
    Instant now() const override { return Instant::now(); }
    // The callback is dropped and a plain timer is returned, so the caller has an object to keep
    // but nothing will ever run the work it asked for.
    std::unique_ptr<SyncTimer> every(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
    std::unique_ptr<SyncTimer> after(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
};

// One application model whose library syncs with a folder place shared with another.
struct SyncedModel {
    // `before`: done to the loaded model before its sync service starts.
    SyncedModel(const QString &placeRoot, const std::function<void(AppModel &)> &before = {})
    {
        // The configuration is on disk before the service is built from the same store. Its
        // primary place carries a credential ID, as a connected place would.
        const StorageConfigurationStore configurations(data.path());
        ProviderConfiguration primary;
        primary.kind = StorageProviderKind::dropbox;
        primary.credentialID = QStringLiteral("dropbox.test");
        configurations.save(StorageConfiguration::make(primary, std::nullopt, std::nullopt, Instant(1.7e9)));
        auto storage = std::make_unique<StorageService>(configurations, std::make_unique<StillSyncTimers>());
        // The kind says dropbox, but the place is a local folder. The override returns the same
        // provider object on every call, and two models see each other's changes because they are
        // given the same placeRoot, not because they share any object.
        auto place = std::make_shared<FolderStorageProvider>(placeRoot, StorageProviderKind::dropbox);
        storage->providerOverride = [place](const ProviderConfiguration &) { return place; };
        model = std::make_shared<AppModel>(tickingStore(library), nullptr, std::move(storage));
        await(model->load());
        if (before)
            before(*model);
        // The order matters: the model is loaded, then `before` may alter it, and only then does
        // the service start with the model's host. The first sync therefore already runs with
        // whatever `before` installed, and the constructor returns with that sync awaited.
        model->storage().start(&model->syncHost());
        await(model->storage().syncNow(true));
    }
    void sync() { await(model->storage().syncNow(true)); }
    bool lists(const QString &title)
    {
        for (const NoteItemPtr &item : model->noteList().items())
            if (item->title() == title)
                return true;
        return false;
    }
    int reloads(const QString &id)
    {
        // A note that has never been reloaded has no entry, which counts as 0. Tests compare
        // against an earlier reading rather than a fixed number.
        const auto &reloads = model->saving().editorReloads();
        const auto it = reloads.find(id);
        return it == reloads.end() ? 0 : it->second;
    }

    // Members are destroyed in reverse order, so the model must stay declared after both
    // directories: it lets go of its files before they are removed.
    QTemporaryDir data;
    QTemporaryDir library;
    std::shared_ptr<AppModel> model;
};

TEST(SyncedModels, ChangesReachTheOtherListAndOpenEditor)
{
    QTemporaryDir place;
    SyncedModel a(place.path());
    SyncedModel b(place.path());

    const QString id = resultOf(a.model->store().notes().createNote(std::nullopt, QStringLiteral("From A"))).id;
    // A has to sync first: its run puts the note in the shared folder, and B's run then finds it
    // there. Swapped, B would look before there was anything to fetch.
    a.sync();
    b.sync();
    EXPECT_TRUE(b.lists(QStringLiteral("From A"))) << "B's list shows the note";

    // B has the note open without typing of its own: its editor reloads.
    const int reloads = b.reloads(id);
    // Holding an autosaver is what makes the note count as open on B. It is acquired before A's
    // edit and given back with releaseAutosaver at the end of the test.
    NoteAutosaver *saver = b.model->saving().acquireAutosaver(id);
    a.model->store().notes().updateTitle(id, QStringLiteral("Edited on A")).waitForFinished();
    a.sync();
    b.sync();
    EXPECT_EQ(b.reloads(id), reloads + 1);
    EXPECT_TRUE(b.lists(QStringLiteral("Edited on A")));

    // Typing that arrives during a run (the run saved what was there before it) is not reloaded
    // over: it merges with the new version at its save.
    saver->titleChanged(QStringLiteral("Typed on B"));
    // A handmade report plays the end of a run that brought a new version of this note. Calling
    // the host directly leaves no real sync between the typing and the report, so the title is
    // certain to be still pending when the reload is decided.
    SyncReport report;
    report.pulled = 1;
    report.changedNotes = {id};
    await(b.model->syncHost().syncBrought(report));
    EXPECT_EQ(b.reloads(id), reloads + 1) << "no reload over unsaved typing";
    EXPECT_EQ(saver->pendingTitle(), QStringLiteral("Typed on B"));
    b.model->saving().releaseAutosaver(id);
    EXPECT_EQ(b.model->storage().state().kind, SyncState::Kind::synced);
}

// A paper note has no autosaver: open on B, it still reloads when a sync brings A's change.
TEST(SyncedModels, AnOpenPaperNoteReloadsWithTheChangeASyncBrought)
{
    // Set before the models and the window exist, and declared first so that it outlives them all.
    const ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    PaperEditors::installEditor();
    QTemporaryDir place;
    SyncedModel a(place.path());
    SyncedModel b(place.path());
    auto made = a.model->store().notes().createNote(
        std::nullopt, QStringLiteral("Sketch"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    await(made);
    const QString id = resultOf(made).id;
    a.sync();
    b.sync();

    // The window shows B's model, so what its detail pane displays can only change through B.
    // Being declared after both models, it is destroyed before them.
    MainWindow window(Launch::ready(b.model), std::function<bool()>());
    window.resize(1100, 700);
    window.show();
    auto *detail = window.findChild<DetailView *>();
    ASSERT_TRUE(detail);
    b.model->presentation().setSelection({id});
    // The session is looked up afresh on each call and checked for null before use, because the
    // pane may have none yet or may swap it. Ready alone is not enough: it must be this note's
    // session and it must hold a paper.
    const auto paperShown = [&] {
        return detail->session() && detail->session()->noteID() == id && detail->session()->paper()
            && detail->session()->phase() == EditorSession::Phase::ready;
    };
    awaitUntil(paperShown);
    ASSERT_EQ(detail->session()->title(), QStringLiteral("Sketch"));
    const int reloads = b.reloads(id);

    a.model->store().notes().updateTitle(id, QStringLiteral("Sketch from A")).waitForFinished();
    a.sync();
    b.sync();
    // The short circuit matters here: the title is read only once paperShown has found a session.
    // Waiting on the title as well keeps the old, still ready session from ending the wait too
    // early.
    awaitUntil([&] { return paperShown() && detail->session()->title() == QStringLiteral("Sketch from A"); });
    EXPECT_EQ(b.reloads(id), reloads + 1);
    // Clearing the selection closes the editor, which takes time. The test waits until the note is
    // neither open nor closing, so no editor is still at work when the window and the models are
    // destroyed.
    b.model->presentation().setSelection({});
    awaitUntil([&] { return PaperEditors::closing().empty() && !PaperEditors::open().count(id); });
}

// An encrypted library offers a phone its pairing key at the place only while the pairing
// lasts: the pairing's end syncs the key slots without it.
TEST(SyncedModels, TheEndOfAPairingTakesItsKeyOffThePlace)
{
    QTemporaryDir place;
    HeldVaultFolder folder;
    VaultSession *session = nullptr;
    // The vault session is installed through `before`, so even the first sync sees an encrypted
    // library. The model takes ownership; the raw pointer is kept only to drive the pairing and is
    // good for as long as the model holds the session. `folder` is declared earlier because the
    // session is built on its store and defaults.
    SyncedModel a(place.path(), [&](AppModel &model) {
        auto owned = std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false);
        session = owned.get();
        model.setVault(std::move(owned));
        session->setModel(&model);
    });
    // Reads the manifest from the place itself, not from the model, so it tells what another
    // device would find. No file gives nullopt, which differs from a manifest with 0 pairing
    // slots; the first assertion therefore also proves that the manifest was written.
    const auto offered = [&]() -> std::optional<size_t> {
        QFile file(QDir(place.path()).filePath(QStringLiteral("vault.json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return VaultManifest::decode(file.readAll()).pairingSlots().size();
    };
    ASSERT_EQ(offered(), 0u) << "the place is sealed with the library's manifest";

    session->startPairing(Instant::now());
    a.sync(); // as Show Code does
    ASSERT_EQ(offered(), 1u);
    // No sync is requested after this call and the timers never fire, so the slot can only leave
    // the place through a sync that ending the pairing sets off. The wait covers both the file and
    // the run, since the file can change before the run is over.
    EXPECT_TRUE(session->endPairing(true));
    awaitUntil([&] { return offered() == 0u && !a.model->storage().syncing(); });
    EXPECT_EQ(a.model->storage().state().kind, SyncState::Kind::synced);
}

TEST(StorageServiceSignIn, TheBrowserSignInShowsItsPageAndCanOpenItAgain)
{
    FakeAuthServer auth(FakeAuthServer::Profile::dropbox);
    StorageService service(std::nullopt, std::make_unique<StillSyncTimers>());
    std::vector<QUrl> opened;
    std::thread browser;
    service.openURL = [&](const QUrl &url) {
        opened.push_back(url);
        // The page is opened twice in this test. Starting a second browser would assign to a
        // thread that is still joinable, which ends the program, so only the first opening starts
        // one.
        if (opened.size() == 1) // the browser follows the page once
            browser = std::thread([url] { CurlTransport().send(HTTPRequest("GET", url)); });
    };
    // With no sign-in under way there is no page to show, so this must do nothing rather than open
    // an empty address.
    service.reopenSignIn();
    EXPECT_TRUE(opened.empty()) << "no page waits yet";

    QFuture<OAuthTokens> tokens = service.signIn(auth.config(), 1);
    awaitUntil([&] { return service.signInPage().has_value(); });
    EXPECT_EQ(service.signInPage(), opened.front());
    EXPECT_EQ(opened.front().host(), QStringLiteral("127.0.0.1"));
    service.reopenSignIn();
    await(tokens);
    // A joinable thread must be joined before it is destroyed. The check covers the case where no
    // page was ever opened.
    if (browser.joinable())
        browser.join();
    ASSERT_EQ(tokens.resultCount(), 1);
    EXPECT_FALSE(resultOf(tokens).accessToken.isEmpty());
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), opened.front());
}

// Sign-ins that overlap are each their own: Cancel ends the one it names, one that ended leaves
// the other cancellable, a cancel that came before its sign-in began ends it at once, and
// cancelSignIns (at quit) ends every one.
TEST(StorageServiceSignIn, EachBrowserSignInIsCancelledOnItsOwn)
{
    FakeAuthServer auth(FakeAuthServer::Profile::dropbox);
    StorageService service(std::nullopt, std::make_unique<StillSyncTimers>());
    int opened = 0;
    // Pages are counted but nobody follows them, so each sign-in stays waiting until it is
    // cancelled.
    service.openURL = [&](const QUrl &) { ++opened; };
    // True only if the future ended with Cancelled; a normal result or another error gives false.
    // waitForFinished rethrows what the future holds, and Cancelled is caught first so that the
    // general handler cannot take it. The future is passed by value, which is cheap because copies
    // share one state.
    const auto cancelled = [](QFuture<OAuthTokens> tokens) {
        awaitUntil([&] { return tokens.isFinished(); });
        try {
            tokens.waitForFinished();
        } catch (const Cancelled &) {
            return true;
        } catch (const std::exception &) {
            return false;
        }
        return false;
    };
    QFuture<OAuthTokens> first = service.signIn(auth.config(), 1);
    QFuture<OAuthTokens> second = service.signIn(auth.config(), 2);
    // Both pages being open proves that both sign-ins have begun, so the cancel below hits a
    // running one and not one still to come.
    awaitUntil([&] { return opened == 2; });
    service.cancelSignIn(1);
    EXPECT_TRUE(cancelled(first));
    EXPECT_FALSE(second.isFinished()) << "the other sign-in goes on";

    QFuture<OAuthTokens> third = service.signIn(auth.config(), 3);
    awaitUntil([&] { return opened == 3; });
    service.cancelSignIn(2);
    EXPECT_TRUE(cancelled(second)) << "still cancellable after the first ended";
    EXPECT_FALSE(third.isFinished());

    // The cancel is remembered for number 4 although no such sign-in exists yet. The count of
    // opened pages stays at 3 because the sign-in ends before it gets as far as its page.
    service.cancelSignIn(4);
    EXPECT_TRUE(cancelled(service.signIn(auth.config(), 4))) << "cancelled before it began";
    EXPECT_EQ(opened, 3) << "its page never opened";
    service.cancelSignIns();
    EXPECT_TRUE(cancelled(third));
}

// A place that revokes its own grant (or fails to), as Dropbox does.
class RevokingFolder final : public FolderStorageProvider {
public:
    RevokingFolder(const QString &root, std::optional<bool> answer)
        : FolderStorageProvider(root, StorageProviderKind::dropbox), m_answer(answer)
    {
    }
    // Three outcomes come from one field: true, false, or, with no value, an offline error. The
    // call is counted before the throw, so a failed attempt is still seen by the test.
    bool revokeAccess() override
    {
        ++calls;
        if (!m_answer)
            throw StorageError::offline();
        return *m_answer;
    }
    int calls = 0;

private:
    std::optional<bool> m_answer;
};

// The provider is asked first, if there is one and the configuration has a credential. For box, a
// false, a throw or no provider leads to one form posted with the client's secret; without a
// secret nothing is posted. The stored tokens go in each case with a credential, even when the
// endpoint answers 500.
TEST(StorageServiceRevoke, RevokesAsFarAsThePlaceAllowsAndAlwaysForgets)
{
    struct Case {
        const char *name;
        StorageProviderKind kind;
        bool credential;
        // The two levels differ: a bare std::nullopt leaves the outer one empty and no provider is
        // made, while std::optional<bool>(std::nullopt) fills it with an empty answer, giving a
        // provider whose revokeAccess throws.
        std::optional<std::optional<bool>> provider; // none: no provider; else revokeAccess's answer or a throw
        std::optional<QString> boxSecret;
        bool refreshToken;
        int providerFailure; // the revocation endpoint's status
        QByteArray posted;   // the form sent, empty for none
        bool forgotten;
    };
    const Case cases[] = {
        {"no credential", StorageProviderKind::dropbox, false, std::optional<bool>(true), {}, true, 200, {}, false},
        {"dropbox revokes itself", StorageProviderKind::dropbox, true, std::optional<bool>(true), {}, true, 200, {}, true},
        {"dropbox without a provider", StorageProviderKind::dropbox, true, std::nullopt, {}, true, 200, {}, true},
        {"box with its secret", StorageProviderKind::box, true, std::optional<bool>(false), QStringLiteral("s3"), true, 200,
         "client_id=bk&client_secret=s3&token=refresh-1", true},
        {"box whose place failed", StorageProviderKind::box, true, std::optional<bool>(std::nullopt), QStringLiteral("s3"),
         true, 200, "client_id=bk&client_secret=s3&token=refresh-1", true},
        {"box with only an access token", StorageProviderKind::box, true, std::nullopt, QStringLiteral("s3"), false, 200,
         "client_id=bk&client_secret=s3&token=access-1", true},
        {"box refusing the revocation", StorageProviderKind::box, true, std::nullopt, QStringLiteral("s3"), true, 500,
         "client_id=bk&client_secret=s3&token=refresh-1", true},
        {"box through the relay", StorageProviderKind::box, true, std::nullopt, std::nullopt, true, 200, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        StorageService service(std::nullopt, std::make_unique<StillSyncTimers>());
        service.information = {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("dk")},
                               {QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk")}};
        const std::optional<QString> secret = c.boxSecret;
        service.clientSecret = [secret](StorageProviderKind) { return secret; };
        auto vault = std::make_shared<MemoryTokenVault>();
        service.vault = vault;
        std::mutex mutex;
        std::vector<QByteArray> requests;
        const int status = c.providerFailure;
        // Requests are recorded under a lock, as the handler may run on another thread. They are
        // read after revokeAndForget has been awaited.
        service.transport = std::make_shared<ModelTransport>([&](const LoopbackHttpServer::Request &request) {
            std::lock_guard guard(mutex);
            requests.push_back(request.body);
            return LoopbackHttpServer::Reply::json(status, "{}");
        });
        ProviderConfiguration configuration;
        configuration.kind = c.kind;
        if (c.credential)
            configuration.credentialID = QStringLiteral("place.one");
        // Stored in every case, also where the configuration names no credential, so that the test
        // can see these tokens left alone. Without a refresh token the form must carry access-1
        // instead of refresh-1.
        vault->store(OAuthTokens{QStringLiteral("access-1"),
                                 c.refreshToken ? std::optional<QString>(QStringLiteral("refresh-1")) : std::nullopt,
                                 Instant(2e9), std::nullopt},
                     QStringLiteral("place.one"));
        std::shared_ptr<RevokingFolder> provider;
        if (c.provider)
            provider = std::make_shared<RevokingFolder>(dir.path(), *c.provider);
        await(service.revokeAndForget(configuration, provider));
        EXPECT_EQ(requests.empty() ? QByteArray() : requests.front(), c.posted);
        EXPECT_LE(requests.size(), 1u);
        EXPECT_EQ(vault->tokens(QStringLiteral("place.one")).has_value(), !c.forgotten);
        if (provider) {
            // Exactly one call, also when it threw: a failing place is not asked again. Without a
            // credential it is not asked at all.
            EXPECT_EQ(provider->calls, c.credential ? 1 : 0);
        }
    }
}

// power-profiles-daemon's object on a private bus.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    QString activeProfile() const
    {
        // Blocks the thread that serves the object, not the test's, because the object is moved to
        // the server thread once it is registered.
        if (held)
            held->acquire();
        return profile;
    }
    QString profile = QStringLiteral("power-saver");
    // When set, a read waits until the test lets it answer.
    QSemaphore *held = nullptr;
};

class PowerSavingBus : public PrivateBusFixture {};

TEST_F(PowerSavingBus, FollowsThePowerSaverProfile)
{
    EXPECT_FALSE(PowerSaving(connection(QStringLiteral("client"))).active()) << "without the daemon: false";

    QDBusConnection server = connection(QStringLiteral("server"));
    auto *profiles = new FakePowerProfiles;
    served.push_back(profiles);
    ASSERT_TRUE(server.registerObject(QStringLiteral("/net/hadess/PowerProfiles"), profiles,
                                      QDBusConnection::ExportAllProperties));
    // The object is exported before the name is claimed, so a client that finds the name also
    // finds the property.
    ASSERT_TRUE(server.registerService(QStringLiteral("net.hadess.PowerProfiles")));
    profiles->moveToThread(&serverThread);

    PowerSaving power(connection(QStringLiteral("client")));
    awaitUntil([&] { return power.answered(); });
    EXPECT_TRUE(power.active());
    // Qt does not send this signal for exported properties, so it is built by hand: interface
    // name, changed values, then the list of invalidated names. The fake's own property still says
    // power-saver, so reading it again would give true; active can turn false only from the value
    // in the signal.
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("net.hadess.PowerProfiles")
            << QVariantMap{{QStringLiteral("ActiveProfile"), QStringLiteral("balanced")}} << QStringList();
    ASSERT_TRUE(server.send(changed));
    awaitUntil([&] { return !power.active(); });
}

TEST_F(PowerSavingBus, NeverWaitsForTheDaemonAndALateAnswerLosesToAChange)
{
    {
        PowerSaving absent(connection(QStringLiteral("client")));
        awaitUntil([&] { return absent.answered(); });
        EXPECT_FALSE(absent.active()) << "without the daemon: false";
    }

    QDBusConnection server = connection(QStringLiteral("server"));
    auto *profiles = new FakePowerProfiles;
    // Declared before the guard that releases it, so the guard runs while the semaphore still
    // exists. It starts at 0, which makes the first read of the profile wait.
    QSemaphore held;
    // Let go whatever happens, so the daemon's thread can end.
    const auto release = qScopeGuard([&] { held.release(2); });
    profiles->held = &held;
    // The held answer is the opposite of the change sent later: balanced would mean false, the
    // signal's power-saver means true. If the old answer won, the last check would see it.
    profiles->profile = QStringLiteral("balanced");
    served.push_back(profiles);
    ASSERT_TRUE(server.registerObject(QStringLiteral("/net/hadess/PowerProfiles"), profiles,
                                      QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server.registerService(QStringLiteral("net.hadess.PowerProfiles")));
    profiles->moveToThread(&serverThread);

    // The daemon is held mid-answer: made on this thread, it is there at once and reads false.
    PowerSaving power(connection(QStringLiteral("client")));
    EXPECT_FALSE(power.answered());
    EXPECT_FALSE(power.active());

    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("net.hadess.PowerProfiles")
            << QVariantMap{{QStringLiteral("ActiveProfile"), QStringLiteral("power-saver")}} << QStringList();
    ASSERT_TRUE(server.send(changed));
    // The signal takes effect although the first read is still blocked, so a change does not have
    // to wait for that answer.
    awaitUntil([&] { return power.active(); });

    // One permit lets the one waiting read return its outdated balanced. Waiting for answered
    // makes sure that it has arrived before active is checked again.
    held.release();
    awaitUntil([&] { return power.answered(); });
    EXPECT_TRUE(power.active()) << "the older answer must not undo the change";
}

} // namespace

#include "StorageServiceTests.moc"
