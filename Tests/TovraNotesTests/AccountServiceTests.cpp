// The account service: the launch gate, the refresh while signed in, signing in and out,
// deleting the account and the library location kept with the account.
#include "AccountTestSupport.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraTransport/StorageError.h"

#include <QtTest/QSignalSpy>

#include <thread>

namespace tovra::test {
namespace {

using Gate = AccountService::Gate;

// The library of a launch: its notes and storage choice.
enum class StartingLibrary { empty, trashedNote, chosenLocal };

// The fixture's one temporary folder holds both the storage choice and the note database, and the
// tests open their AccountWorld over the same path. What saveStorage writes is therefore what a
// model or service opened later finds. Tests that loop over cases swap the folder, so that nothing
// stored by one case reaches the next.
class AccountServiceTest : public ::testing::Test {
protected:
    // Opens an app model over the fixture's folder. The trashed note is created first and trashed
    // second, with both steps awaited, so a library whose only note is in the trash is complete
    // before the launch gate looks at it.
    std::shared_ptr<AppModel> model(StartingLibrary library)
    {
        auto storage = std::make_unique<StorageService>(StorageConfigurationStore(dir.path()));
        // The choice has to be made here, because the model takes the storage service over below
        // and leaves this pointer null.
        if (library == StartingLibrary::chosenLocal)
            storage->chooseLocal();
        auto made = std::make_shared<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")),
                                               nullptr, std::move(storage));
        if (library == StartingLibrary::trashedNote) {
            auto note = made->store().notes().createNote(std::nullopt, QStringLiteral("Old"), paragraphs({"x"}));
            // The new note's id can be read only once its creation has finished.
            await(note);
            await(made->store().notes().trashNote(resultOf(note).id));
        }
        return made;
    }
    // Writes the storage choice straight to the configuration store, without going through a
    // StorageService. Before model() it sets the place the launch starts with; while a model is
    // open it stands for a computer that has moved its library, which the next review must notice.
    void saveStorage(StorageProviderKind kind, const std::optional<QString> &root)
    {
        ProviderConfiguration place;
        place.kind = kind;
        place.storageRoot = root;
        StorageConfigurationStore(dir.path()).save(StorageConfiguration::make(place, std::nullopt, std::nullopt, Instant(1)));
    }
    // Signs in through the gate's road: the browser follows the fake's redirect.
    void signIn(AccountWorld &world)
    {
        // signIn returns a ticket, and 0 means that no sign-in was started. A failed ASSERT leaves
        // only this helper, not the calling test, so callers still check the state they depend on.
        ASSERT_NE(world.account->signIn(false), 0);
        await(world.account->signInFinished());
        ASSERT_TRUE(world.account->profile());
    }
    // Waits for both conditions: being connected is not enough while a refresh still runs, since
    // its requests would blur the counts and queued replies of the steps that follow.
    void awaitConnected(AccountWorld &world)
    {
        awaitUntil([&] { return world.account->connected() && !world.account->refreshing(); });
    }
    // A missing key reads as false here, just like a stored false. Checks that must know the key
    // is gone use contains() instead.
    bool asked(AccountWorld &world) const { return world.defaults.backing().value(AccountService::askedAtLaunchKey).toBool(); }

    QTemporaryDir dir;
};

// Takes every row through the same steps: set up the stored state, decide, wait for the probe,
// then try both ways past the gate. For the optional, unreachable row the gate shows, "Not Now" is
// missing, "Continue Offline" is offered, and the asked mark stays unset.
TEST_F(AccountServiceTest, LaunchGateTable)
{
    enum class Kind { ready, locked, failed, resuming };
    // The gate is compared right after the decision, while notNow, offline and askedAfter hold for
    // the time after the probe has answered. In the rows, showing(true) is the required gate and
    // showing(false) the optional one.
    struct Case {
        const char *name;
        Kind kind;
        StartingLibrary library;
        bool askedBefore;
        bool reachable;
        Gate gate;
        bool notNow, offline, askedAfter;
    };
    // The rows pair up to isolate one input at a time. With storage chosen and the service
    // reachable, for instance, asked before gives a passed gate and never asked gives an optional
    // one; with an empty library, even the asked mark doesn't help.
    const Case cases[] = {
        {"empty library, no storage: required", Kind::ready, StartingLibrary::empty, false, true, Gate::showing(true), false,
         false, false},
        {"required and unreachable: never a way past", Kind::ready, StartingLibrary::empty, true, false, Gate::showing(true),
         false, false, true},
        {"one trashed note counts as a library", Kind::ready, StartingLibrary::trashedNote, false, true, Gate::showing(false),
         true, false, true},
        {"optional and unreachable: continue offline", Kind::ready, StartingLibrary::trashedNote, false, false,
         Gate::showing(false), false, true, false},
        {"storage chosen, asked before", Kind::ready, StartingLibrary::chosenLocal, true, true, Gate::passed(), false, false, true},
        {"storage chosen, never asked", Kind::ready, StartingLibrary::chosenLocal, false, true, Gate::showing(false), true, false,
         true},
        {"locked library", Kind::locked, StartingLibrary::empty, false, true, Gate::showing(false), true, false, true},
        {"high-risk resume", Kind::resuming, StartingLibrary::empty, false, true, Gate::showing(false), true, false, true},
        {"failed launch passes at once", Kind::failed, StartingLibrary::empty, false, false, Gate::passed(), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // After the swap the fixture owns the fresh folder and the local variable the old one,
        // which is removed when this round ends. The world and model of this round use the new
        // folder, which lives until the next swap.
        dir.swap(folder);
        AccountWorld world(dir.path());
        // The key is written only when the row needs it, so that the other rows start with it
        // absent, as on a first launch. It must be there before decide() runs.
        if (c.askedBefore)
            world.defaults.backing().setValue(AccountService::askedAtLaunchKey, true);
        // Set before the decision, because a showing gate probes the service by itself and the
        // first answer settles which ways past are offered.
        world.offline = !c.reachable;
        std::shared_ptr<AppModel> launched;
        // Starts as a failed launch, so Kind::failed needs no branch below. The model is also kept
        // in launched, which gives it an owner outside the launch for the whole round.
        Launch launch = Launch::failed(QStringLiteral("broken"));
        if (c.kind == Kind::ready)
            launch = Launch::ready(launched = model(c.library));
        else if (c.kind == Kind::locked)
            launch = Launch::locked(nullptr);
        else if (c.kind == Kind::resuming)
            launch = Launch::resuming();
        EXPECT_EQ(world.account->gate(), Gate::deciding());
        await(world.account->decide(launch.outcome()));
        // Compared before waiting for the probe: whether the gate shows depends on the launch and
        // the stored state, not on whether the service can be reached.
        EXPECT_EQ(world.account->gate(), c.gate);
        // The ways past depend on the probe's answer, so it must be in before they are checked. A
        // passed gate offers neither way, and waiting on it for an answer could last until the
        // timeout.
        if (c.gate.kind == Gate::Kind::showing)
            awaitUntil([&] { return world.account->reachability().has_value(); });
        EXPECT_EQ(world.account->canSignInLater(), c.notNow);
        EXPECT_EQ(world.account->canContinueOffline(), c.offline);
        EXPECT_EQ(asked(world), c.askedAfter);
        EXPECT_EQ(world.account->highRisk(), c.kind == Kind::resuming);
        // "Not Now" and "Continue Offline" pass only when offered.
        world.account->signInLater();
        // Both calls are made in every row, offered or not. In the required, unreachable row
        // neither was offered, so the gate must still be showing afterwards.
        world.account->continueOffline();
        EXPECT_EQ(world.account->gate().kind == Gate::Kind::passed, c.gate == Gate::passed() || c.notNow || c.offline);
        // Looks for the key itself: a stored false would also read as not asked, but continuing
        // offline must leave nothing behind.
        if (c.offline) {
            EXPECT_FALSE(world.defaults.backing().contains(AccountService::askedAtLaunchKey))
                << "the next launch asks again";
        }
        if (c.notNow) {
            EXPECT_TRUE(asked(world));
        }
        // A second decision changes nothing in a gate already decided.
        const Gate decided = world.account->gate();
        // By now the gate may be passed through a button or still showing, as in the required
        // rows. Either state must survive the repeated decision.
        await(world.account->decide(launch.outcome()));
        EXPECT_EQ(world.account->gate(), decided);
    }
}

// Three worlds in which no gate may appear although the library is empty, the state that otherwise
// gives the required gate: a stored sign-in, a self-test, and a build without an account service.
TEST_F(AccountServiceTest, SignedInSelfTestAndNoServiceOpenAtOnce)
{
    AccountWorld signedIn(dir.path(), true);
    // Checked before decide() is called, so a signed-in user never sees the gate even while the
    // launch is still being worked out.
    EXPECT_EQ(signedIn.account->gate(), Gate::passed()) << "from construction";
    EXPECT_TRUE(signedIn.account->profile());
    await(signedIn.account->decide(Launch::ready(model(StartingLibrary::empty)).outcome()));
    EXPECT_TRUE(signedIn.account->started());

    AccountWorld selfTest(dir.path(), true, true);
    EXPECT_EQ(selfTest.account->gate(), Gate::passed());
    EXPECT_FALSE(selfTest.account->profile()) << "a self-test ignores stored credentials";
    await(selfTest.account->decide(Launch::ready(model(StartingLibrary::empty)).outcome()));
    // The vault of this world does hold a sign-in, so settings sync would have an account to start
    // with if the self-test did not ignore it.
    EXPECT_FALSE(selfTest.account->settingsSync().started());

    // A build without an account service never shows the gate and never probes.
    AccountWorld none(dir.path());
    AccountService::Parts parts;
    // Built by hand because AccountWorld points its client at the fake service, while this case is
    // about the production address that the build itself carries.
    parts.client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer::production(), none.vault,
                                                   none.transport);
    parts.defaults = &none.defaults;
    parts.settingsCopy = none.copy;
    parts.browser = none.browser;
    AccountService offline(std::move(parts));
    // Whether the production service is available depends on the build. With one available the
    // block is skipped, so no decision is made against the real service.
    if (!offline.available()) {
        // Clears what the world's own setup may have logged, so that an empty log afterwards
        // speaks only for the decision.
        none.service.clearLog();
        await(offline.decide(Launch::ready(model(StartingLibrary::empty)).outcome()));
        EXPECT_EQ(offline.gate(), Gate::passed());
        EXPECT_TRUE(none.service.log().empty());
    }
}

// Another vault's credentials, counting the reads made on the window thread.
class NotingVault final : public AccountVault {
public:
    explicit NotingVault(std::shared_ptr<AccountVault> inner) : m_inner(std::move(inner)) {}

    // Atomic because load() may be called from the client's own thread while the test reads the
    // counts on the window thread.
    std::atomic<int> reads{0};
    std::atomic<int> readsOnWindowThread{0};

    std::optional<AccountCredentials> load() override
    {
        ++reads;
        // The window thread is the one the application object lives on. Comparing with it works
        // for whichever worker thread the client uses.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++readsOnWindowThread;
        return m_inner->load();
    }
    void save(const AccountCredentials &credentials) override { m_inner->save(credentials); }
    bool replace(const AccountCredentials &credentials) override { return m_inner->replace(credentials); }
    void remove() override { m_inner->remove(); }

private:
    std::shared_ptr<AccountVault> m_inner;
};

// Covers the launch that reads the credentials off the window thread. Until that read is done the
// service knows neither yes nor no, so it refuses a sign-in and lets decide() wait instead of
// showing a gate for a user who is signed in.
TEST_F(AccountServiceTest, TheStoredSignInIsReadAsideAndTheDecisionWaitsForIt)
{
    AccountWorld world(dir.path(), true);
    auto vault = std::make_shared<NotingVault>(world.vault);
    AccountService::Parts parts;
    // Has the world's server, transport and clock but the counting vault, so every credential read
    // by this client is noted. The clock refers to the world, which is declared first and so
    // outlives the service.
    parts.client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(accountModelBase()), vault,
                                                   world.transport, [&] { return Instant(world.now.load()); });
    parts.defaults = &world.defaults;
    parts.settingsCopy = world.copy;
    parts.browser = world.browser;
    parts.clock = [&] { return Instant(world.now.load()); };
    // Lets the constructor return before the profile is known; the next check relies on that
    // interval.
    parts.profileAside = true;
    auto account = std::make_unique<AccountService>(std::move(parts));
    // The 0 tells the caller that nothing was started. A sign-in begun now could collide with the
    // stored one still being read.
    EXPECT_EQ(account->signIn(false), 0) << "no sign-in before the stored one is known";
    auto launched = model(StartingLibrary::empty);
    await(account->decide(Launch::ready(launched).outcome()));
    ASSERT_TRUE(account->profile()) << "the stored sign-in was read";
    EXPECT_EQ(account->profile()->id, FakeAccountService::userID);
    EXPECT_EQ(account->gate(), Gate::passed()) << "signed in: no gate, though the library is empty";
    EXPECT_TRUE(account->started());
    awaitUntil([&] { return account->connected() && !account->refreshing(); });
    // Guards the next check, which would also hold if the vault had never been read at all.
    EXPECT_GT(vault->reads.load(), 0);
    EXPECT_EQ(vault->readsOnWindowThread.load(), 0) << "the window thread never waits on the keyring";
    // Ends the service before the model it was decided with; left to the end of the scope, the
    // model, declared later, would go first.
    account.reset();
}

// A vault whose reads wait while `held` is set, as the keyring does behind its unlock prompt.
class HoldingVault final : public AccountVault {
public:
    explicit HoldingVault(std::shared_ptr<AccountVault> inner) : m_inner(std::move(inner)) {}

    // The test sets held to block reads, and waiting tells it that a read has really arrived and
    // is stuck. Both are shared between the test and the reading thread, hence atomic.
    std::atomic<bool> held{false};
    std::atomic<bool> waiting{false};

    std::optional<AccountCredentials> load() override
    {
        // Blocks the calling thread, as a real keyring prompt would. The flag is raised inside the
        // loop, so it stays false for reads that pass straight through.
        while (held) {
            waiting = true;
            std::this_thread::yield();
        }
        // Cleared only after the hold is over, so waiting being true proves that the read has not
        // gone on to the inner vault.
        waiting = false;
        return m_inner->load();
    }
    void save(const AccountCredentials &credentials) override { m_inner->save(credentials); }
    bool replace(const AccountCredentials &credentials) override { return m_inner->replace(credentials); }
    void remove() override { m_inner->remove(); }

private:
    std::shared_ptr<AccountVault> m_inner;
};

// The service goes (at quit, on the window thread) without waiting on the account client's
// queue, whose step may be waiting on the keyring; a signed-out notice that comes after it
// reaches nothing.
TEST_F(AccountServiceTest, TheServiceGoesWithoutWaitingOnTheClientsKeyringRead)
{
    AccountWorld world(dir.path(), true);
    auto vault = std::make_shared<HoldingVault>(world.vault);
    // The test keeps its own reference to the client. It therefore outlives the service, and its
    // blocked step can still finish after the service is gone.
    auto client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(accountModelBase()), vault,
                                                  world.transport, [&] { return Instant(world.now.load()); });
    AccountService::Parts parts;
    parts.client = client;
    parts.defaults = &world.defaults;
    parts.settingsCopy = world.copy;
    parts.browser = world.browser;
    parts.clock = [&] { return Instant(world.now.load()); };
    auto account = std::make_unique<AccountService>(std::move(parts));
    await(account->decide(Launch::ready(model(StartingLibrary::empty)).outcome()));

    // Raised only after the decision has finished; the reads needed to get there would otherwise
    // hang as well.
    vault->held = true;
    QFuture<QString> token = client->accessToken();
    // Without this wait the service could be destroyed before the read had even begun, and the
    // test would prove nothing.
    awaitUntil([&] { return vault->waiting.load(); });
    // Were its end to wait on the queue, it would never come back: the read is still held.
    account.reset();
    // The read is still blocked after reset() has returned, so the service did not wait for it.
    EXPECT_TRUE(vault->waiting.load());
    // The hold must be lifted before waiting for the token, since that future can't finish while
    // its read is blocked.
    vault->held = false;
    await(token);
}

// Watchers are told when a value differs from the one before, not each time it is set. The spies
// are connected before the first show(), so they count from the start.
TEST_F(AccountServiceTest, ObservedValuesTellOnlyRealChanges)
{
    AccountWorld world(dir.path());
    QSignalSpy gate(world.account.get(), &AccountService::gateChanged);
    QSignalSpy reach(world.account.get(), &AccountService::reachabilityChanged);
    world.account->show(AccountGate::Decision::ask(false));
    // The same decision again leaves the gate equal, so it adds nothing to the count of 1.
    world.account->show(AccountGate::Decision::ask(false));
    EXPECT_EQ(gate.count(), 1);
    awaitUntil([&] { return world.account->reachability().has_value(); });
    EXPECT_EQ(reach.count(), 1) << "none to none is no change";
    await(world.account->checkReachability());
    // One signal for the first answer, one when the new check puts the value back to none, and one
    // for its answer: 1 + 1 + 1 = 3.
    EXPECT_EQ(reach.count(), 3);
}

// The clock moves only when the test sets it, which lets both sides of the limit be tested
// exactly: 599 s after the launch's fetch sends nothing, 600 s sends one request.
TEST_F(AccountServiceTest, ActivationRefreshesOnlyWhenTheLastFetchIsOldEnough)
{
    AccountWorld world(dir.path(), true);
    await(world.account->decide(Launch::ready(model(StartingLibrary::chosenLocal)).outcome()));
    awaitConnected(world);
    // The launch may fetch the settings more than once, so the later checks count from this number
    // instead of from a fixed one.
    const int first = world.requests("api/settings");
    EXPECT_GE(first, 1);
    world.now = AccountWorld::start + 599;
    world.account->activated();
    // Gives a refresh that had been queued by mistake a chance to run before the requests are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.requests("api/settings"), first) << "599 s: too soon";
    world.now = AccountWorld::start + 600;
    world.account->activated();
    awaitUntil([&] { return !world.account->refreshing(); });
    EXPECT_EQ(world.requests("api/settings"), first + 1) << "600 s: due";

    // Two quick refreshes make one.
    world.held = true;
    world.account->refresh();
    // The first refresh can't finish while the world is held, so this one arrives during it and
    // must join it. The total is one request for the 600 s activation and one for both of these.
    world.account->refresh();
    world.held = false;
    awaitUntil([&] { return !world.account->refreshing(); });
    EXPECT_EQ(world.requests("api/settings"), first + 2);
}

// The age limit counts from a successful fetch. With none yet, every activation has to try, even
// though the clock here stands still.
TEST_F(AccountServiceTest, EveryActivationTriesUntilTheFirstSuccess)
{
    AccountWorld world(dir.path(), true);
    world.offline = true;
    await(world.account->decide(Launch::ready(model(StartingLibrary::chosenLocal)).outcome()));
    for (int i = 0; i < 3; ++i) {
        // An activation during a running refresh would start nothing of its own, so the previous
        // try must end first.
        awaitUntil([&] { return !world.account->refreshing(); });
        // Counts attempts at the transport, which grow even though the service can't be reached.
        const int sent = world.transport->sent();
        world.account->activated();
        awaitUntil([&] { return world.transport->sent() > sent; });
    }
    awaitUntil([&] { return !world.account->refreshing(); });
    EXPECT_FALSE(world.account->connected());
    EXPECT_TRUE(world.account->profile()) << "an unreachable service keeps the sign-in";
}

TEST_F(AccountServiceTest, SignInPassesOnlyAShowingGate)
{
    AccountWorld world(dir.path());
    // Stored beforehand so that its removal by the sign-in can be seen.
    world.defaults.backing().setValue(AccountService::askedAtLaunchKey, true);
    // Shows the gate directly, without a launch decision. The sign-in alone must then pass it and
    // start the service.
    world.account->show(AccountGate::Decision::ask(true));
    signIn(world);
    EXPECT_EQ(world.account->gate(), Gate::passed());
    EXPECT_FALSE(world.defaults.backing().contains(AccountService::askedAtLaunchKey));
    EXPECT_EQ(world.account->profile()->id, FakeAccountService::userID);
    EXPECT_TRUE(world.account->started());
    EXPECT_EQ(world.account->signIn(false), 0) << "already signed in";
    EXPECT_EQ(world.service.lastPrompt(), "");

    // Here decide() is never called. Signing in must not settle the gate on its own, because the
    // launch's own decision is still to come.
    AccountWorld deciding(dir.path());
    ASSERT_NE(deciding.account->signIn(true), 0);
    await(deciding.account->signInFinished());
    EXPECT_EQ(deciding.account->gate(), Gate::deciding()) << "a gate still deciding is left alone";
    // The true given to signIn reaches the service as the prompt "create".
    EXPECT_EQ(deciding.service.lastPrompt(), "create");
}

// A callback and a cancel can arrive in either order, and whichever comes first settles the
// sign-in. Both orders must end it and leave no error; only the profile tells them apart.
TEST_F(AccountServiceTest, CancelRacingTheCallbackTheFirstWins)
{
    for (const bool callbackFirst : {true, false}) {
        SCOPED_TRACE(callbackFirst ? "callback first" : "cancel first");
        AccountWorld world(dir.path());
        // Keeps the browser from answering by itself, so the sign-in stays open until the test
        // offers the callback or cancels.
        world.browser->follow = false;
        world.account->show(AccountGate::Decision::ask(false));
        const int ticket = world.account->signIn(false);
        ASSERT_NE(ticket, 0);
        // Taken while the sign-in is still open, so that the cancelled round can offer the very
        // callback that would have worked.
        const QUrl callback = world.browser->callback();
        world.account->cancelSignIn(ticket + 1); // someone else's ticket: ignored
        if (callbackFirst) {
            EXPECT_TRUE(world.browser->offer(callback));
            // Comes after the callback was accepted, so it must not undo the sign-in: the profile
            // is still expected below.
            world.account->cancelSignIn(ticket);
        } else {
            world.account->cancelSignIn(ticket);
            EXPECT_FALSE(world.browser->offer(callback)) << "nothing waits any more";
        }
        await(world.account->signInFinished());
        EXPECT_EQ(world.account->profile().has_value(), callbackFirst);
        EXPECT_FALSE(world.account->signingIn());
        EXPECT_FALSE(world.account->signInError()) << "a cancelled sign-in says nothing";
        EXPECT_FALSE(world.account->signInFailed());
    }
}

TEST_F(AccountServiceTest, FailedSignInsShowTheirTextAndOpenTheOfflineWay)
{
    AccountWorld world(dir.path());
    world.account->show(AccountGate::Decision::ask(false));
    // "Not Now" is offered only once the service is known to be reachable, so the answer has to be
    // in first.
    awaitUntil([&] { return world.account->reachability().has_value(); });
    ASSERT_TRUE(world.account->canSignInLater());
    world.browser->opens = false;
    world.account->signIn(false);
    await(world.account->signInFinished());
    EXPECT_EQ(world.account->signInError(), QStringLiteral("Signing in didn't finish. Try again."));
    EXPECT_TRUE(world.account->signInFailed());
    // The service was reachable, yet a failed sign-in swaps the ways past: "Continue Offline"
    // takes the place of "Not Now", so the user isn't stuck at a gate whose sign-in doesn't work.
    EXPECT_TRUE(world.account->canContinueOffline());
    EXPECT_FALSE(world.account->canSignInLater());

    // A callback that isn't this sign-in's is a state mismatch; the service's refusal its own text.
    world.browser->opens = true;
    world.browser->follow = false;
    world.account->signIn(false);
    // Carries a code but not the state this sign-in sent out, so the code must not be used and no
    // profile may appear.
    world.browser->offer(QUrl(QStringLiteral("tovranotes://account/callback?code=x&state=forged")));
    await(world.account->signInFinished());
    EXPECT_EQ(world.account->signInError(), QStringLiteral("Signing in didn't finish. Try again."));
    EXPECT_FALSE(world.account->profile());

    // A failure that isn't the account's own ends the sign-in just the same.
    world.browser->failure = std::make_exception_ptr(std::runtime_error("the browser went away"));
    // The exception is a plain runtime_error, not an AccountError. The sign-in must still come to
    // an end, or signingIn() would stay true and signInFinished() would never complete.
    ASSERT_NE(world.account->signIn(false), 0);
    await(world.account->signInFinished());
    EXPECT_FALSE(world.account->signingIn());
    EXPECT_EQ(world.account->signInError(), QStringLiteral("Signing in didn't finish. Try again."));
}

// The same error reads differently for each operation. A "keychain" refusal, for example, has its
// own text when signing in but only the general one when deleting, while a sign-in that has ended
// asks for a new one only in the deletion and sign-out texts.
TEST_F(AccountServiceTest, UserTextsPerOperation)
{
    struct Case {
        AccountError error;
        const char *signIn, *deletion, *everywhere;
    };
    const Case cases[] = {
        {AccountError::refused(QStringLiteral("invalid_client")),
         "This version of TovraNotes can't sign in yet. Try again later.", "Your account wasn't deleted. Try again later.",
         "Your devices weren't signed out. Try again later."},
        {AccountError::refused(QStringLiteral("keychain")),
         "TovraNotes couldn't keep your sign-in in the keyring. Try again.",
         "Your account wasn't deleted. Try again later.", "Your devices weren't signed out. Try again later."},
        {AccountError::unreachable(),
         "TovraNotes can't reach your account right now. Check your internet connection and try again.",
         "TovraNotes can't reach your account right now, so it wasn't deleted. Check your internet connection and try "
         "again.",
         "TovraNotes can't reach your account right now, so your devices weren't signed out. Check your internet "
         "connection and try again."},
        {AccountError::stateMismatch(), "Signing in didn't finish. Try again.",
         "Your account wasn't deleted. Try again later.", "Your devices weren't signed out. Try again later."},
        {AccountError::signedOut(), "Signing in didn't finish. Try again.",
         "Your sign-in had ended. Sign in again to delete your account.",
         "Your sign-in had ended. Sign in again to sign out your other devices."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.description().toStdString());
        EXPECT_EQ(AccountService::message(c.error), QString::fromUtf8(c.signIn));
        EXPECT_EQ(AccountService::deleteMessage(c.error), QString::fromUtf8(c.deletion));
        EXPECT_EQ(AccountService::signOutEverywhereMessage(c.error), QString::fromUtf8(c.everywhere));
    }
    // Errors of other types get the general text, so an inner message such as "other" never
    // reaches the user.
    EXPECT_EQ(AccountService::message(std::runtime_error("other")), QStringLiteral("Signing in didn't finish. Try again."));
}

// Separates failures that leave the user signed in (a busy service, a refusal) from the one that
// ends the sign-in (a refused token refresh). Replies are queued per path, so each must be in
// place before the call that uses it.
TEST_F(AccountServiceTest, DeletionAndSignOutEverywhereFailuresKeepTheSignIn)
{
    AccountWorld world(dir.path(), true);
    await(world.account->decide(Launch::ready(model(StartingLibrary::chosenLocal)).outcome()));
    awaitConnected(world);
    world.service.queueReply("api/account", LoopbackHttpServer::Reply::text(503, "busy"));
    world.held = true;
    auto deleted = world.account->deleteAccount();
    EXPECT_TRUE(world.account->deletingAccount());
    // The second call answers false while the first is still held, so it is turned away and does
    // not wait its turn.
    EXPECT_FALSE(resultOf(world.account->deleteAccount())) << "one at a time";
    world.held = false;
    await(deleted);
    EXPECT_FALSE(resultOf(deleted));
    // A 503 is told as an unreachable account, whereas the 404 below gets the general refusal
    // text.
    EXPECT_EQ(world.account->deleteError(), AccountService::deleteMessage(AccountError::unreachable()));
    EXPECT_TRUE(world.account->profile());
    world.service.queueReply("api/account", LoopbackHttpServer::Reply::text(404, "no"));
    await(world.account->deleteAccount());
    EXPECT_EQ(world.account->deleteError(), QStringLiteral("Your account wasn't deleted. Try again later."));

    world.service.queueReply("api/account/signout-everywhere", LoopbackHttpServer::Reply::text(401, ""));
    // The second 401 is there so that a retry after the first is refused as well. Being refused
    // twice is still not an ended sign-in, so the profile stays.
    world.service.queueReply("api/account/signout-everywhere", LoopbackHttpServer::Reply::text(401, ""));
    auto everywhere = world.account->signOutEverywhere();
    await(everywhere);
    EXPECT_FALSE(resultOf(everywhere));
    EXPECT_EQ(world.account->signOutEverywhereError(), QStringLiteral("Your devices weren't signed out. Try again later."));
    EXPECT_TRUE(world.account->profile());

    // The service refuses the token refresh: the sign-in had ended.
    world.service.expireAccessTokens();
    world.service.queueReply("native/token", LoopbackHttpServer::Reply::json(400, R"({"error":"invalid_grant"})"));
    // The expired token forces a refresh, and the service answers it with invalid_grant. That
    // forgets the profile, and the text moves to signInError, because the sign-out error is
    // cleared together with the account.
    auto ended = world.account->signOutEverywhere();
    await(ended);
    EXPECT_FALSE(resultOf(ended));
    EXPECT_FALSE(world.account->profile());
    EXPECT_EQ(world.account->signInError(),
              QStringLiteral("Your sign-in had ended. Sign in again to sign out your other devices."));
    EXPECT_FALSE(world.account->signOutEverywhereError()) << "forgetting the sign-in clears it";

    AccountWorld signedOut(dir.path());
    // The log must be empty before the call, so that any request it causes would show.
    signedOut.service.clearLog();
    auto nothing = signedOut.account->deleteAccount();
    await(nothing);
    EXPECT_FALSE(resultOf(nothing));
    EXPECT_TRUE(signedOut.service.log().empty()) << "no request when signed out";
}

// First fills each kind of stored value, then signs out with the service unreachable. What belongs
// to the account must go, what belongs to this computer must stay, and neither may depend on an
// answer from the service.
TEST_F(AccountServiceTest, SignOutOfflineForgetsTheAccountButKeepsThisComputersSettings)
{
    AccountWorld world(dir.path(), true);
    await(world.account->decide(Launch::ready(model(StartingLibrary::chosenLocal)).outcome()));
    awaitConnected(world);
    world.defaults.backing().setValue(AccountService::askedAtLaunchKey, true);
    world.defaults.backing().setValue(AccountService::declinedLibraryKey, QByteArray(R"({"provider":"box"})"));
    world.defaults.setNoteListStyle(QStringLiteral("cards"));
    world.account->settings().set(SharedSetting::appearance, JSONValue(QStringLiteral("dark")));
    // Makes sure the account's copy exists now; its absence after signing out would otherwise say
    // nothing.
    ASSERT_TRUE(world.copy->value(AccountService::settingsKey));
    world.offline = true;
    await(world.account->signOut());
    EXPECT_FALSE(world.account->profile());
    EXPECT_FALSE(world.vault->load());
    EXPECT_FALSE(world.copy->value(AccountService::settingsKey)) << "the account's copy goes";
    EXPECT_FALSE(world.defaults.backing().contains(AccountService::askedAtLaunchKey));
    EXPECT_FALSE(world.defaults.backing().contains(AccountService::declinedLibraryKey));
    EXPECT_EQ(world.defaults.noteListStyle(), QStringLiteral("cards")) << "this computer's settings stay";
    EXPECT_FALSE(world.account->settingsSync().account());
    EXPECT_FALSE(world.account->started());
}

// Covers a sign-in ended from the service's side during an ordinary refresh. No operation of the
// user is there to carry the error, so the attached model shows a notice instead.
TEST_F(AccountServiceTest, TheServiceEndingTheSignInLeavesANotice)
{
    AccountWorld world(dir.path(), true);
    auto launched = model(StartingLibrary::chosenLocal);
    await(world.account->decide(Launch::ready(launched).outcome()));
    // Attached after the decision. From here on the service can reach the model's storage and show
    // its notice there.
    world.account->attach(ModelAccountHost::of(*launched));
    EXPECT_EQ(launched->storage().boxRelay->client().get(), &world.account->client())
        << "Box's token exchange goes through this account";
    awaitConnected(world);
    world.service.expireAccessTokens();
    world.service.queueReply("native/token", LoopbackHttpServer::Reply::json(400, R"({"error":"invalid_grant"})"));
    // Also far beyond the 600 s limit, so the activation below really does refresh.
    world.now = AccountWorld::start + 4000; // the token is due for a refresh
    world.account->activated();
    awaitUntil([&] { return !world.account->profile(); });
    EXPECT_EQ(launched->presentation().notice(), AccountService::signedOutNotice);
}

// A folder place that wants the account's sign-in while `refuse` is set; how many runs read it.
class AccountPlace final : public StorageProvider {
public:
    // Calls itself Box but keeps its files in a local folder, so a sync can run to the end without
    // any cloud service.
    explicit AccountPlace(const QString &root) : m_folder(root, StorageProviderKind::box) {}

    // Atomic because the test changes and reads them while a sync may be running on another
    // thread.
    std::atomic<bool> refuse{true};
    std::atomic<int> runs{0};

    StorageProviderKind kind() const override { return StorageProviderKind::box; }
    ProviderAccount validate() override { return m_folder.validate(); }
    std::optional<RemoteFile> read(const QString &path) override
    {
        if (path == RepositoryDescriptor::path) {
            // The repository descriptor stands for one sync run, so only its read is counted. The
            // count goes up before the refusal, so refused runs are included too.
            ++runs;
            if (refuse)
                throw StorageError::accountSignInRequired();
        }
        return m_folder.read(path);
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return m_folder.write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return m_folder.list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_folder.changes(cursor); }
    using StorageProvider::changes;

private:
    FolderStorageProvider m_folder;
};

// Timers that never fire: only what the test and the sign-in ask for syncs.
class StillSyncTimers final : public SyncTimers {
public:
    Instant now() const override { return Instant::now(); }
    // Drops the callback and returns a plain timer, so the caller has something to hold although
    // nothing will ever fire.
    std::unique_ptr<SyncTimer> every(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
    std::unique_ptr<SyncTimer> after(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
};

// A sync that failed for want of the account is held back from trying again. Signing in must lift
// that hold and sync at once; since the timers never fire, any later run can only come from the
// sign-in.
TEST_F(AccountServiceTest, SigningInRetriesTheSyncThatWaitedForIt)
{
    AccountWorld world(dir.path());
    QTemporaryDir placeDir;
    // Must be saved before the storage service is made over the same folder below.
    saveStorage(StorageProviderKind::box, std::nullopt);
    auto place = std::make_shared<AccountPlace>(placeDir.path());
    auto storage = std::make_unique<StorageService>(StorageConfigurationStore(dir.path()), std::make_unique<StillSyncTimers>());
    // Returns the same place whatever the configuration says, so the test's own pointer can steer
    // and count the very provider that the sync uses.
    storage->providerOverride = [place](const ProviderConfiguration &) { return place; };
    auto launched = std::make_shared<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")),
                                               nullptr, std::move(storage));
    await(launched->load());
    launched->storage().start(&launched->syncHost());
    await(launched->storage().syncNow(true));
    ASSERT_TRUE(launched->storage().needsAccountSignIn());
    ASSERT_TRUE(launched->storage().backoffUntil()) << "the failed sync holds the next one back";

    await(world.account->decide(Launch::ready(launched).outcome()));
    world.account->attach(ModelAccountHost::of(*launched));
    // Taken after the refused run, which was counted as well, so only a further run can raise the
    // number.
    const int before = place->runs;
    // Lifted before the sign-in, because the retry follows it at once and would otherwise be
    // refused again.
    place->refuse = false;
    signIn(world);
    EXPECT_FALSE(launched->storage().backoffUntil()) << "the hold is lifted at once";
    // The count rises at the start of a run, so the test also waits until the sync has ended
    // before it looks at the result.
    awaitUntil([&] { return place->runs > before && !launched->storage().syncing(); });
    EXPECT_FALSE(launched->storage().needsAccountSignIn());
    EXPECT_EQ(launched->storage().state().kind, SyncState::Kind::synced);
    // Stops syncing while the model, whose sync host was handed to start(), still exists.
    launched->storage().stop();
}

// --- The library location kept with the account ---

LibraryLocation dropbox(const QString &path, std::optional<QString> repository = std::nullopt)
{
    return LibraryLocation(LibraryLocation::Provider::dropbox, path, std::move(repository), false);
}

// The first time this computer's place is compared with the account's, a difference is put to the
// user. After that a move made here is written to the account without a question, unless the
// account's entry can't be read.
TEST_F(AccountServiceTest, FirstComparisonAsksLaterOnesTellTheAccount)
{
    const LibraryLocation oneDrive(LibraryLocation::Provider::oneDrive, QStringLiteral("Notes"), std::nullopt, false);
    struct Case {
        const char *name;
        std::optional<StorageProviderKind> here; // none: storage never chosen
        QString root;
        std::optional<JSONValue> account;        // the account's "library" entry
        std::optional<QByteArray> declined;
        std::optional<LibraryQuestion> question;
        // What the account should hold after the first review. Where a question is open this is
        // still the old entry, because nothing is written before the user answers.
        AccountLibrary after;
    };
    // Valid JSON, but with a provider that no library location has. It must be kept as it is and
    // not treated as an empty entry that may be filled in.
    const JSONValue unreadable = JSONValue::decode(R"({"provider":"floppy"})");
    // A declined library is compared whole. The declined value with repository "r1" differs from
    // the account's entry without one, so that row asks again, while the identical value stays
    // quiet. A damaged value counts as nothing declined.
    const Case cases[] = {
        {"account knows nothing: told", StorageProviderKind::dropbox, "Apps/TovraNotes", std::nullopt, std::nullopt,
         std::nullopt, AccountLibrary::known(dropbox("Apps/TovraNotes"))},
        {"differ: asked", StorageProviderKind::dropbox, "Apps/TovraNotes", oneDrive.json(), std::nullopt,
         LibraryQuestion::differ(dropbox("Apps/TovraNotes"), oneDrive), AccountLibrary::known(oneDrive)},
        {"differ, declined before: nothing", StorageProviderKind::dropbox, "Apps/TovraNotes", oneDrive.json(),
         oneDrive.json().encoded(), std::nullopt, AccountLibrary::known(oneDrive)},
        {"declined another repository: asked again", StorageProviderKind::dropbox, "Apps/TovraNotes", oneDrive.json(),
         LibraryLocation(oneDrive.provider, oneDrive.path, QStringLiteral("r1"), false).json().encoded(),
         LibraryQuestion::differ(dropbox("Apps/TovraNotes"), oneDrive), AccountLibrary::known(oneDrive)},
        {"kept here: offered", StorageProviderKind::local, "", oneDrive.json(), std::nullopt,
         LibraryQuestion::offer(oneDrive), AccountLibrary::known(oneDrive)},
        {"damaged declined value: offered", StorageProviderKind::local, "", oneDrive.json(), QByteArray("{[[["),
         LibraryQuestion::offer(oneDrive), AccountLibrary::known(oneDrive)},
        {"never chosen: the storage choice offers it", std::nullopt, "", oneDrive.json(), std::nullopt, std::nullopt,
         AccountLibrary::known(oneDrive)},
        {"unreadable entry: never overwritten", StorageProviderKind::dropbox, "Apps/TovraNotes", unreadable,
         std::nullopt, std::nullopt, AccountLibrary::unreadable()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        dir.swap(folder);
        if (c.here)
            saveStorage(*c.here, c.root);
        AccountWorld world(dir.path(), true);
        // Put on the service before the decision, since the refresh at launch is what brings it to
        // this computer.
        if (c.account)
            world.service.setSettings({{QStringLiteral("library"), SettingEntry{*c.account, 5}}}, 1);
        if (c.declined)
            world.defaults.backing().setValue(AccountService::declinedLibraryKey, *c.declined);
        auto launched = model(StartingLibrary::empty);
        await(world.account->decide(Launch::ready(launched).outcome()));
        world.account->attach(ModelAccountHost::of(*launched));
        awaitConnected(world);
        // The review needs both sides: the place here, which comes through the attached model, and
        // the account's entry, which arrives with the first refresh. That is why it runs after
        // those two steps.
        await(world.account->reviewLibrary());
        EXPECT_EQ(world.account->libraryQuestion(), c.question);
        EXPECT_EQ(world.account->accountLibrary(), c.after);

        // Later: this computer moves elsewhere; the account follows without asking.
        if (!c.here || *c.here == StorageProviderKind::local)
            continue;
        // Closes the question that some rows have left open; the check after the move must not
        // find the old one.
        world.account->decideLater();
        saveStorage(StorageProviderKind::box, QStringLiteral("TovraNotes"));
        await(world.account->reviewLibrary());
        EXPECT_FALSE(world.account->libraryQuestion());
        // The unreadable entry must survive the move as well. In the other rows the account now
        // holds Box, even where it held OneDrive and the question was put off.
        if (c.after.kind == AccountLibrary::Kind::unreadable) {
            EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::unreadable());
            continue;
        }
        EXPECT_EQ(world.account->accountLibrary(),
                      AccountLibrary::known(LibraryLocation(LibraryLocation::Provider::box, QStringLiteral("TovraNotes"),
                                                            std::nullopt, false)));
    }
}

// The repository isn't known when the place is first compared, so it is added to the account's
// entry afterwards. That must happen once: a write on every review would renew the entry's time
// stamp each time.
TEST_F(AccountServiceTest, TheRepositoryLearnedLaterReachesTheAccountOnce)
{
    saveStorage(StorageProviderKind::dropbox, QStringLiteral("Apps/TovraNotes"));
    AccountWorld world(dir.path(), true);
    world.service.setSettings({{QStringLiteral("library"), SettingEntry{dropbox("Apps/TovraNotes").json(), 5}}}, 1);
    auto launched = model(StartingLibrary::empty);
    await(world.account->decide(Launch::ready(launched).outcome()));
    world.account->attach(ModelAccountHost::of(*launched));
    awaitConnected(world);
    await(world.account->reviewLibrary());
    EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::known(dropbox("Apps/TovraNotes")));
    // Writes by hand the repository name that the next review looks up, so no sync is needed here.
    await(launched->store().sync().setSyncMeta(QStringLiteral("primary.repository"), QStringLiteral("repo-1")));
    await(world.account->reviewLibrary());
    EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::known(dropbox("Apps/TovraNotes", QStringLiteral("repo-1"))));
    // Comparing the location alone would not reveal a second write of the same value, but the
    // stamp would.
    const auto stamp = world.account->settings().document().at(QStringLiteral("library")).updated;
    await(world.account->reviewLibrary());
    EXPECT_EQ(world.account->settings().document().at(QStringLiteral("library")).updated, stamp) << "nothing new to write";
}

TEST_F(AccountServiceTest, ReviewsAskedDuringOneMakeOneMorePass)
{
    saveStorage(StorageProviderKind::dropbox, QStringLiteral("A"));
    AccountWorld world(dir.path(), true);
    auto launched = model(StartingLibrary::empty);
    await(world.account->decide(Launch::ready(launched).outcome()));
    world.account->attach(ModelAccountHost::of(*launched));
    awaitConnected(world);
    // Gets the first comparison over with, so the moves that follow are told to the account and
    // raise no question.
    await(world.account->reviewLibrary());
    saveStorage(StorageProviderKind::dropbox, QStringLiteral("B"));
    // Not awaited: the move to C and the two further calls must come while this review may still
    // be working with B.
    QFuture<void> first = world.account->reviewLibrary();
    saveStorage(StorageProviderKind::dropbox, QStringLiteral("C"));
    QFuture<void> second = world.account->reviewLibrary();
    QFuture<void> third = world.account->reviewLibrary();
    // All three futures must be complete once the last one is. The account must end with C, so a
    // call made during a review can't be answered by the earlier reading alone.
    await(third);
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::known(dropbox("C")));
}

// Every answer closes the question, but each leaves a different trace: a new account entry, a
// library to open, nothing at all, or a remembered refusal.
TEST_F(AccountServiceTest, AnswersToTheLibraryQuestion)
{
    const LibraryLocation oneDrive(LibraryLocation::Provider::oneDrive, std::nullopt, std::nullopt, true);
    enum class Answer { keep, open, later, decline };
    struct Case {
        const char *name;
        bool local;
        Answer answer;
    };
    const Case cases[] = {
        {"keep this computer's library", false, Answer::keep},
        {"open the account's library", false, Answer::open},
        {"decide later", false, Answer::later},
        {"keep notes on this computer", true, Answer::decline},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        dir.swap(folder);
        // The place here decides which question comes up: a Dropbox library differs from the
        // account's, while notes kept locally lead to the offer that can be declined.
        saveStorage(c.local ? StorageProviderKind::local : StorageProviderKind::dropbox, QStringLiteral("A"));
        AccountWorld world(dir.path(), true);
        world.service.setSettings({{QStringLiteral("library"), SettingEntry{oneDrive.json(), 5}}}, 1);
        auto launched = model(StartingLibrary::empty);
        await(world.account->decide(Launch::ready(launched).outcome()));
        world.account->attach(ModelAccountHost::of(*launched));
        awaitConnected(world);
        await(world.account->reviewLibrary());
        ASSERT_TRUE(world.account->libraryQuestion());
        switch (c.answer) {
        case Answer::keep:
            world.account->keepThisLibrary();
            EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::known(dropbox("A")));
            break;
        case Answer::open:
            // Only announces which library to open, under an id of its own; the opening itself is
            // not part of this call's result.
            world.account->openAccountsLibrary();
            ASSERT_TRUE(world.account->openingLibrary());
            EXPECT_EQ(world.account->openingLibrary()->library, oneDrive);
            EXPECT_FALSE(world.account->openingLibrary()->id.isNull());
            break;
        case Answer::later:
            // Changes nothing in the account and stores nothing here, so the entry is still the
            // OneDrive one.
            world.account->decideLater();
            EXPECT_EQ(world.account->accountLibrary(), AccountLibrary::known(oneDrive));
            break;
        case Answer::decline:
            world.account->declineAccountsLibrary();
            EXPECT_EQ(world.account->declinedLibrary(), oneDrive);
            break;
        }
        EXPECT_FALSE(world.account->libraryQuestion());
        // Checked for every answer, so that no answer leaves the trace of another: only opening
        // sets a library to open, and only declining stores the key.
        EXPECT_EQ(world.account->openingLibrary().has_value(), c.answer == Answer::open);
        EXPECT_EQ(world.defaults.backing().contains(AccountService::declinedLibraryKey), c.answer == Answer::decline);
    }
}

} // namespace
} // namespace tovra::test
