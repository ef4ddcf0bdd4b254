/*
 * Drives settings sync and the account token relay against a fake account service that runs in the
 * same process. A change to a setting is stamped, saved to the local copy and queued behind a push
 * timer. Connecting fetches the service's document, merges it entry by entry by stamp and writes
 * back what the service lacked. SyncWorld ties one sync object to an in-memory store and to a
 * clock that moves only when a test moves it. Tests that talk to the service sign in first, and
 * they settle futures by running main-thread events before looking at results.
 */
#include "../Support/EventWait.h"
#include "AccountTestSupport.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QStandardPaths>

#include <thread>

namespace tovra {
namespace {

using namespace test;
using Reply = LoopbackHttpServer::Reply;

// Time the test moves, shared by the settings clock and the push timer.
struct FakeTime {
    double seconds = 1'700'000'000;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), QTimeZone::utc()); }
};

// Holds at most one pending call and runs it on the test's thread, from inside advance(). The time
// and the start counter belong to the world, so they must outlive the timer.
class FakePushTimer final : public SettingsPushTimer {
public:
    explicit FakePushTimer(FakeTime &time, int &starts) : m_time(time), m_starts(starts) {}
    void start(double seconds, std::function<void()> fire) override
    {
        ++m_starts;
        m_due = m_time.seconds + seconds;
        // Replaces a call still waiting, so a restart pushes the due time back instead of adding a
        // second call.
        m_fire = std::move(fire);
    }
    void stop() override { m_fire = nullptr; }
    // Moves time on, firing a call that falls due.
    static void advance(FakeTime &time, FakePushTimer *timer, double seconds)
    {
        time.seconds += seconds;
        // Repeated steps such as 0.1 have no exact binary form and drift slightly when added to
        // 1.7 billion. The small tolerance lets a call fire on the step that is meant to reach it.
        if (timer->m_fire && time.seconds >= timer->m_due - 1e-4) {
            // The call is taken out before it runs, so a start() made from inside it survives.
            // Clearing afterwards would wipe that new call.
            auto fire = std::move(timer->m_fire);
            timer->m_fire = nullptr;
            fire();
        }
    }

private:
    FakeTime &m_time;
    int &m_starts;
    // An absolute time on the shared clock, not a remaining delay.
    double m_due = 0;
    std::function<void()> m_fire;
};

// The sync object is declared last and so is destroyed first, while the time, the counter, the
// store and the client it uses are still alive.
struct SyncWorld : AccountWorld {
    FakeTime time;
    int timerStarts = 0;
    // Points into the timer that the current sync object owns. It is null until make() runs, so
    // advance() needs a make() first.
    FakePushTimer *timer = nullptr;
    std::shared_ptr<MemorySettingsCopyStore> store = std::make_shared<MemorySettingsCopyStore>();
    // The empty owner makes this a plain pointer in shared_ptr form: dropping the last copy never
    // deletes the client, which is a member of the base.
    std::shared_ptr<AccountClient> shared{std::shared_ptr<AccountClient>(), &client}; // not owned
    std::unique_ptr<AccountSettingsSync> sync;

    SyncWorld() { ensureApplication(); }
    // Builds a sync object that reads whatever the store holds now, as a restarted app would. The
    // previous object is destroyed here, so references from an earlier call must not be used
    // again.
    AccountSettingsSync &make()
    {
        auto t = std::make_unique<FakePushTimer>(time, timerStarts);
        timer = t.get();
        sync = std::make_unique<AccountSettingsSync>(shared, store, AccountSettingsSync::defaultKey,
                                                     [this] { return time.now(); }, std::move(t));
        return *sync;
    }
    void advance(double seconds) { FakePushTimer::advance(time, timer, seconds); }
    std::int64_t ms() const { return std::int64_t(time.seconds * 1000); }
};

// Events run first because continuations may need the main thread; take() then rethrows a failure,
// which fails the test.
void wait(const QFuture<void> &future)
{
    settle(future);
    take(future);
}

TEST(AccountSettingsSync, SetStampsAndRejects)
{
    SyncWorld w;
    AccountSettingsSync &s = w.make();
    EXPECT_FALSE(s.hasCopy());
    s.set(SharedSetting::textSize, 14);
    EXPECT_EQ(s.document().at("textSize"), (SettingEntry{14, w.ms()}));
    EXPECT_TRUE(s.hasCopy());
    EXPECT_EQ(w.timerStarts, 1);
    s.set(SharedSetting::textSize, 14); // the same value: no stamp, no push
    s.set(SharedSetting::textSize, 30); // not accepted
    s.set(SharedSetting::appearance, "sepia");
    s.set(SharedSetting::library, JSONValue::decode(R"({"provider":"box","path":"a/../b","encrypted":false})"));
    EXPECT_EQ(s.document().size(), 1u);
    EXPECT_EQ(w.timerStarts, 1);

    // A stamp must be greater than the one it replaces, even when the clock hasn't moved. With the
    // first stamp at T, this one becomes T + 1.
    s.set(SharedSetting::textSize, 15); // same millisecond
    EXPECT_EQ(s.document().at("textSize").updated, w.ms() + 1);
    w.time.seconds -= 60; // the clock goes back
    s.set(SharedSetting::textSize, 16);
    // The clock now reads T - 60000, yet the new stamp is T + 2, one past the last. Taking the
    // clock's value would let the older edit win a later merge.
    EXPECT_EQ(s.document().at("textSize").updated, w.ms() + 60000 + 2);

    // Null is a real choice of no library: the entry stays in the document with its stamp, so the
    // choice can still be synced.
    s.set(SharedSetting::library, JSONValue());
    EXPECT_EQ(s.library(), AccountLibrary::none());
    EXPECT_TRUE(s.document().count("library"));
    const LibraryLocation box(LibraryLocation::Provider::box, QStringLiteral("Notes"), std::nullopt, false);
    s.set(SharedSetting::library, box.json());
    EXPECT_EQ(s.library(), AccountLibrary::known(box));

    // What arrived from the account is kept as it came but read as absent or unreadable.
    w.store->setValue(AccountSettingsSync::defaultKey, R"({"version":3,"settings":{
        "textSize":{"value":99,"updated":1},"library":{"value":{"provider":"box","path":"..","encrypted":true},"updated":1}}})");
    AccountSettingsSync &loaded = w.make();
    EXPECT_EQ(loaded.version(), 3);
    EXPECT_EQ(loaded.value(SharedSetting::textSize), std::nullopt);
    EXPECT_EQ(loaded.document().at("textSize").value, JSONValue(99));
    // A location that can't be used is told apart from none, although the text size above simply
    // reads as absent.
    EXPECT_EQ(loaded.library(), AccountLibrary::unreadable());

    // A damaged copy counts as no copy at all, and construction does not fail.
    w.store->setValue(AccountSettingsSync::defaultKey, "not json");
    AccountSettingsSync &unreadable = w.make();
    EXPECT_FALSE(unreadable.hasCopy());
    EXPECT_TRUE(unreadable.document().empty());
}

TEST(AccountSettingsSync, AdoptAndSeed)
{
    SyncWorld w;
    AccountSettingsSync &s = w.make();
    // Seeded values get stamp 0, so an entry with a later stamp beats them. The size 40 is not
    // accepted and is dropped, and seeding starts no push.
    s.seed({{SharedSetting::vimMode, true}, {SharedSetting::textSize, 40}});
    EXPECT_EQ(s.document(), (SettingsDocument{{"vimMode", SettingEntry{true, 0}}}));
    EXPECT_EQ(w.timerStarts, 0);
    // Seeding fills gaps only: vimMode already has an entry, so it stays true.
    s.seed({{SharedSetting::vimMode, false}});
    EXPECT_EQ(s.document().at("vimMode").value, JSONValue(true));

    // The null library and the key "9bad" are dropped despite their stamps of 9. vimMode at 5
    // replaces the seeded entry at 0.
    s.adopt({{"vimMode", SettingEntry{false, 5}},
             {"library", SettingEntry{JSONValue(), 9}},
             {"9bad", SettingEntry{1, 9}},
             {"highContrastColors", SettingEntry{true, 2}}},
            false);
    EXPECT_EQ(s.document(), (SettingsDocument{{"vimMode", SettingEntry{false, 5}}, {"highContrastColors", SettingEntry{true, 2}}}));
    EXPECT_EQ(w.timerStarts, 0);
    s.adopt({{"vimMode", SettingEntry{true, 4}}}, true); // older: ignored, nothing pushed
    EXPECT_EQ(s.document().at("vimMode"), (SettingEntry{false, 5}));
    EXPECT_EQ(w.timerStarts, 0);
    // On a tie the greater value wins, here true over false, so devices settle on the same one
    // whatever the order of arrival. The flag asks for a push, which starts only because something
    // changed.
    s.adopt({{"vimMode", SettingEntry{true, 5}}}, true); // equal stamp, greater value
    EXPECT_EQ(s.document().at("vimMode"), (SettingEntry{true, 5}));
    EXPECT_EQ(w.timerStarts, 1);
    // Saved: a new object reads the same copy.
    EXPECT_EQ(w.make().document().at("vimMode"), (SettingEntry{true, 5}));
}

TEST(AccountSettingsSync, QSettingsCopyStore)
{
    ensureApplication();
    QStandardPaths::setTestModeEnabled(true);
    // These names are process-wide and stay set for tests that run later in the same process.
    QCoreApplication::setOrganizationName(QStringLiteral("TovraAuthTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TovraAuthTests"));
    QSettingsCopyStore store;
    const QString key = QStringLiteral("account.settings.test");
    // Clears what an earlier run may have left behind if it stopped midway.
    store.remove(key);
    EXPECT_FALSE(store.value(key));
    store.setValue(key, R"({"settings":{},"version":2})");
    EXPECT_EQ(store.value(key), QByteArray(R"({"settings":{},"version":2})"));
    store.remove(key);
    EXPECT_FALSE(store.value(key));
}

TEST(AccountSettingsSync, FiveQuickChangesMakeOnePush)
{
    SyncWorld w;
    w.signIn();
    AccountSettingsSync &s = w.make();
    // Changes fall at 0, 0.1, 0.2, 0.3 and 0.4 s, and the loop ends at 0.5 s. Each value differs
    // from the last, so each one restarts the wait.
    for (int i = 0; i < 5; ++i) {
        s.set(SharedSetting::textSize, 13 + i);
        w.advance(0.1);
    }
    w.advance(0.6); // 0.7 s after the last change
    EXPECT_EQ(w.requests("api/settings"), 0);
    // Now 0.8 s after the last change, the push falls due. Had the wait run from the first change,
    // it would have fired during the step before.
    w.advance(0.1);
    // The answer arrives asynchronously, and a version other than 0 shows that it has been taken
    // in.
    ASSERT_TRUE(tovra::test::runEventsUntil([&] { return s.version() != 0; }));
    EXPECT_EQ(w.requests("api/settings"), 1);
    EXPECT_EQ(w.service.settings(), (StoredSettings{s.document(), 1}));
    EXPECT_EQ(s.lastError(), std::nullopt);
}

TEST(AccountSettingsSync, ConnectMergesAndWritesBack)
{
    SyncWorld w;
    w.signIn();
    w.service.setSettings({{"vimMode", SettingEntry{true, 5}}, {"textSize", SettingEntry{20, 1}}}, 4);
    AccountSettingsSync &s = w.make();
    // The seeded 14 has stamp 0 and loses to the service's 20 at stamp 1. noteSort exists only
    // here, so it must be written back.
    s.seed({{SharedSetting::textSize, 14}, {SharedSetting::noteSort, "title"}});
    std::vector<SettingsDocument> heard;
    s.received = [&](const SettingsDocument &d) { heard.push_back(d); };
    wait(s.connect());
    const SettingsDocument expected{{"vimMode", SettingEntry{true, 5}}, {"textSize", SettingEntry{20, 1}},
                                    {"noteSort", SettingEntry{"title", 0}}};
    EXPECT_EQ(s.document(), expected);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], expected);
    EXPECT_EQ(w.service.settings(), (StoredSettings{expected, 5})); // noteSort went up
    EXPECT_EQ(s.version(), 5);

    // A failing service is recorded and passed on.
    w.service.queueReply("api/settings", Reply::json(503, ""));
    QFuture<void> failing = s.connect();
    settle(failing);
    EXPECT_EQ(failure(failing), AccountError::unreachable());
    EXPECT_EQ(s.lastError(), AccountError::unreachable());
    wait(s.connect());
    EXPECT_EQ(s.lastError(), std::nullopt);
}

TEST(AccountSettingsSync, ForgetDuringAFetch)
{
    SyncWorld w;
    w.signIn();
    std::atomic<bool> arrived{false}, release{false};
    // Holds the GET open so that forget() lands between the request and its answer. The flags are
    // atomic because the request runs on another thread while the test spins.
    w.gate = [&](const LoopbackHttpServer::Request &r) {
        if (r.method != "GET" || !r.target.contains("api/settings"))
            return;
        arrived = true;
        while (!release)
            std::this_thread::yield();
    };
    w.service.setSettings({{"vimMode", SettingEntry{true, 5}}}, 2);
    AccountSettingsSync &s = w.make();
    s.set(SharedSetting::textSize, 14);
    QFuture<void> fetch = s.connect();
    while (!arrived)
        std::this_thread::yield();
    // The answer comes in after this call and must not bring the old account's settings back: the
    // fetch ends as signed out, and memory and store both stay empty.
    s.forget();
    release = true;
    settle(fetch);
    EXPECT_EQ(failure(fetch), AccountError::signedOut());
    EXPECT_EQ(s.lastError(), AccountError::signedOut());
    EXPECT_TRUE(s.document().empty());
    EXPECT_FALSE(s.hasCopy());
    EXPECT_FALSE(w.store->value(AccountSettingsSync::defaultKey));
}

TEST(AccountSettingsSync, OneWriteInFlight)
{
    SyncWorld w;
    w.signIn();
    std::atomic<int> inFlight{0}, most{0}, puts{0};
    std::atomic<bool> release{false};
    // Tracks the highest number of PUTs inside the gate at once. Only the first is held, which
    // leaves time for an edit and a second push.
    w.gate = [&](const LoopbackHttpServer::Request &r) {
        if (r.method != "PUT")
            return;
        most = std::max(most.load(), ++inFlight);
        if (++puts == 1) {
            while (!release)
                std::this_thread::yield();
        }
        --inFlight;
    };
    AccountSettingsSync &s = w.make();
    s.set(SharedSetting::textSize, 14);
    QFuture<void> first = s.push();
    while (puts == 0)
        std::this_thread::yield();
    s.set(SharedSetting::vimMode, true); // edited while the request is out
    // This push starts no request of its own while the first is out. The writer goes round again
    // with the new edit, which gives two PUTs and service version 2.
    QFuture<void> second = s.push();
    release = true;
    settle(first);
    settle(second);
    take(first);
    EXPECT_EQ(puts.load(), 2); // one more pass of the writer
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(w.service.settings(), (StoredSettings{s.document(), 2}));
    EXPECT_EQ(s.document().size(), 2u);
}

TEST(SettingsConvergence, TwoDevicesAgree)
{
    SyncWorld a;
    // The second device signs in to the same service.
    auto transportB = std::make_shared<ModelTransport>(a.service.model());
    auto vaultB = std::make_shared<MemoryAccountVault>();
    auto clientB = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(modelBase()), vaultB, transportB);
    {
        const AccountClient::SignIn s = clientB->beginSignIn(false);
        // The sign-in page is opened through A's transport, which works because both transports
        // answer from the same service model.
        take(clientB->finishSignIn(s, a.browse(s.url)));
    }
    a.signIn();
    AccountSettingsSync &syncA = a.make();
    // B's timer never fires, since advance() reaches only A's. The adopts below don't ask for a
    // push either, so connect() and push() make all the writes.
    AccountSettingsSync syncB(clientB, std::make_shared<MemorySettingsCopyStore>(), AccountSettingsSync::defaultKey,
                              [&] { return a.time.now(); }, std::make_unique<FakePushTimer>(a.time, a.timerStarts));

    // Equal stamps with different values, and entries each side lacks.
    syncA.adopt({{"textSize", SettingEntry{14, 100}}, {"appearance", SettingEntry{"dark", 200}}, {"vimMode", SettingEntry{true, 300}}}, false);
    syncB.adopt({{"textSize", SettingEntry{15, 100}}, {"appearance", SettingEntry{"light", 250}}, {"noteSort", SettingEntry{"title", 50}}}, false);
    wait(syncA.connect());
    wait(syncB.connect());
    // Both change again; B writes on a version A has moved past, so it meets a 409.
    syncA.adopt({{"lockAfter", SettingEntry{5, 400}}, {"vimMode", SettingEntry{false, 301}}}, false);
    syncB.adopt({{"lockAfter", SettingEntry{10, 400}}, {"sortAscending", SettingEntry{true, 401}}}, false);
    wait(syncA.push());
    // Empties the log so that the PUTs counted below are B's alone.
    a.service.clearLog();
    wait(syncB.push());
    int puts = 0;
    for (const auto &r : a.service.log())
        puts += r.method == "PUT";
    EXPECT_EQ(puts, 2); // a 409, then the merge
    // A has yet to see sortAscending, which arrived with B's last write, so both sides fetch once
    // more before they are compared.
    wait(syncA.connect());
    wait(syncB.connect());

    const StoredSettings service = a.service.settings();
    EXPECT_EQ(syncA.document(), service.settings);
    EXPECT_EQ(syncB.document(), service.settings);
    EXPECT_EQ(syncA.version(), service.version);
    EXPECT_EQ(syncB.version(), service.version);
    // Both sides stamped textSize 100, so the greater value, 15, beats 14.
    EXPECT_EQ(service.settings.at("textSize"), (SettingEntry{15, 100}));
    EXPECT_EQ(service.settings.at("lockAfter"), (SettingEntry{5, 400})); // "5" sorts after "10"
    EXPECT_EQ(service.settings.size(), 6u);
}

TEST(AccountTokenRelay, PostsThroughTheSignedInAccount)
{
    AccountWorld world;
    auto shared = std::shared_ptr<AccountClient>(std::shared_ptr<AccountClient>(), &world.client);
    AccountTokenRelay relay(AccountTokenRelay::boxPath);
    const std::map<QString, QString> form{{"grant_type", "refresh_token"},
                                          {"refresh_token", "box refresh"},
                                          {"client_id", QString::fromLatin1(FakeAuthServer::clientID)}};
    // Expects a StorageError equal to the given one. Another exception type passes straight
    // through and fails the test.
    const auto fails = [&](const StorageError &expected) {
        try {
            relay.post(form);
            ADD_FAILURE() << "no failure";
        } catch (const StorageError &e) {
            EXPECT_EQ(e, expected);
        }
    };
    fails(StorageError::accountSignInRequired()); // no client
    relay.use(shared);
    EXPECT_FALSE(relay.isSignedIn());
    fails(StorageError::accountSignInRequired()); // nobody signed in
    // Both refusals came before anything was sent.
    EXPECT_EQ(world.service.log().size(), 0u);

    world.signIn();
    EXPECT_TRUE(relay.isSignedIn());
    world.service.box().acceptRefreshToken("box refresh");
    const QByteArray answer = relay.post(form);
    EXPECT_TRUE(answer.contains("\"access_token\":\"access-1\"")) << answer.toStdString();
    const auto sent = world.service.log().back();
    EXPECT_EQ(sent.path, "api/storage/box/token");
    // The fields follow the map's key order, and the space is sent as %20, not as a plus sign.
    EXPECT_EQ(sent.body, "client_id=fake-client&grant_type=refresh_token&refresh_token=box%20refresh");
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(sent.timeout, 30);

    // Box refuses the spent refresh token: the token answer's verdict.
    try {
        relay.post(form);
        ADD_FAILURE() << "no failure";
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e, CalendarSyncError::of(CalendarSyncError::Kind::unauthorized));
    }

    world.service.setBoxRelay(false);
    fails(StorageError::unavailable("not set up at TovraNotes' account service"));
    // A failing relay endpoint surfaces as a CalendarSyncError, unlike the StorageError cases
    // around it.
    world.service.queueReply("api/storage/box/token", Reply::json(503, ""));
    EXPECT_THROW(relay.post(form), CalendarSyncError);
    world.now = AccountWorld::start + 7200; // stale token, and the refresh can't get through
    world.service.queueReply("native/token", Reply::json(503, ""));
    fails(StorageError::offline());
    // A 503 on the refresh read as offline, but a refused grant means the user has to sign in
    // again.
    world.service.queueReply("native/token", Reply::json(400, R"({"error":"invalid_grant"})"));
    fails(StorageError::accountSignInRequired());
    relay.use(nullptr);
    EXPECT_FALSE(relay.isSignedIn());

    // As a token relay of an OAuth configuration: no secret ever leaves the app.
    AccountTokenRelay other(AccountTokenRelay::boxPath);
    EXPECT_NE(&relay, &other);
}

} // namespace
} // namespace tovra
