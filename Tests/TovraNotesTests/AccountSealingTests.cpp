// The account service's side of sealing keys: publishing this computer's key while signed in,
// what the screens are shown of the account's device list, the user's decisions on it and
// leaving the list at sign-out, over the fake account service with two computers of one
// account sharing its sealing directory.
#include "AccountTestSupport.h"
#include "PaneTestSupport.h"
#include "../Support/OnePoolThread.h"

#include "SyncTestSupport/FakeSealingDirectory.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Views/Account/AccountSettingsView.h"
#include "TovraNotes/Views/Sealed/SealingDevicesView.h"
#include "TovraNotes/Views/Sealed/UnknownSealingKeyAlert.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tovra::test {
namespace {

// One computer of the account: its own fake service (sharing the sealing directory), sign-in,
// preferences and sealing setup in memory.
struct SealingComputer {
    // Computers built over the same `directory` belong to one account and see each other's keys;
    // the rest of their state is their own. `leaveWait` bounds how long signing out waits to leave
    // the list, and `store`, if given, takes the place of `secrets`.
    SealingComputer(const QString &name, const std::shared_ptr<FakeSealingDirectory> &directory,
                    std::chrono::milliseconds leaveWait = std::chrono::milliseconds(5000),
                    std::shared_ptr<SecretStore> store = nullptr)
        : world(folder.path(), true)
    {
        // The directory counts in milliseconds and the world's clock in seconds, hence the factor
        // of 1000.
        directory->setNow(std::int64_t(AccountWorld::start * 1000));
        world.service.shareSealing(directory);
        world.sealing = SealingDevice::over(store ? store : secrets, nullptr, [name] { return name; });
        world.leaveWait = leaveWait;
        // Comes last, so that the service it makes has the shared directory, the sealing setup and
        // the wait set above.
        world.make();
    }
    AccountService &account() { return *world.account; }
    // Starts the service for its sign-in and waits for the first publication.
    void start()
    {
        account().start();
        await(account().sealingPublication());
    }
    // Makes a fresh run and returns its result. The first wait matters: a request made while a run
    // is under way starts no other, so without it the answer could come from a run that began
    // before the change under test. value() throws if no check was stored.
    SealingKeyPublisher::Check check()
    {
        await(account().sealingPublication());
        account().publishSealingKey();
        await(account().sealingPublication());
        return account().sealingCheck().value();
    }
    // Finds this computer's entry by the id of its own key. The lists are searched from the
    // oldest, so a computer that has since been removed is still found in an earlier one, which
    // lets a test approve it again. The identity must already exist, so start() has to come first.
    PublishedSealingKey key()
    {
        const auto identity = SealingIdentity::load(world.sealing->store());
        for (const auto &list : world.service.sealing().lists(QStringLiteral("test@example.org")))
            for (const auto &k : list.keys())
                if (k.id == identity->keyID())
                    return k;
        ADD_FAILURE() << "not listed";
        return {};
    }

    // The folder and the secrets are declared before the world, whose constructor uses the
    // folder's path, and so they outlive it.
    QTemporaryDir folder;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    AccountWorld world;
};

// Keeps the order of the keys, so comparing the result with a vector checks their order as well as
// their names.
std::vector<QString> names(const std::vector<PublishedSealingKey> &keys)
{
    std::vector<QString> out;
    for (const auto &k : keys)
        out.push_back(k.name);
    return out;
}

class AccountSealingTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSealingDirectory> directory = std::make_shared<FakeSealingDirectory>();
    // The directory files its lists under the address of the fake sign-in, so this must be the
    // same one that key() looks under.
    const QString email = QStringLiteral("test@example.org");
};

TEST_F(AccountSealingTest, PublishesAtTheStartAndOnActivationOnceTenMinutesHavePassed)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    // Set up before the start, so that the notice of the first check is counted too.
    QSignalSpy told(&desk.account(), &AccountService::sealingCheckChanged);
    // Holding the directory's requests keeps the run under way until the flag is cleared;
    // otherwise it could be over before publishingSealingKey() is asked.
    desk.world.sealingHeld = true;
    desk.account().start();
    EXPECT_TRUE(desk.account().publishingSealingKey());
    desk.world.sealingHeld = false;
    await(desk.account().sealingPublication());
    ASSERT_TRUE(desk.account().sealingCheck());
    const auto &check = *desk.account().sealingCheck();
    EXPECT_EQ(check.outcome, SealingKeyPublisher::Outcome::published);
    EXPECT_EQ(check.membership.kind, SealingKeyPublisher::Membership::Kind::listed);
    EXPECT_EQ(directory->publishedCount(email), 1);
    ASSERT_EQ(directory->lists(email).size(), 1u) << "the first computer starts the list";
    EXPECT_TRUE(desk.account().isThisDevice(desk.key()));
    EXPECT_EQ(told.count(), 1);
    // Lets the refresh that the start sets off finish, so that the activations below are not mixed
    // up with it.
    awaitUntil([&] { return desk.account().connected() && !desk.account().refreshing(); });

    desk.world.now = AccountWorld::start + 599;
    // Held although no run is expected: if one did begin, it could not finish before the next line
    // looks, and the test would catch it.
    desk.world.sealingHeld = true;
    desk.account().activated();
    EXPECT_FALSE(desk.account().publishingSealingKey()) << "599 s: too soon";
    desk.world.sealingHeld = false;
    await(desk.account().sealingPublication());
    // The limit is inclusive: 599 seconds after the first run is too soon, 600 is enough.
    desk.world.now = AccountWorld::start + 600;
    desk.world.sealingHeld = true; // the run stays under way while the test looks
    desk.account().activated();
    EXPECT_TRUE(desk.account().publishingSealingKey());
    desk.world.sealingHeld = false;
    await(desk.account().sealingPublication());
    // The key is already there this time, so the outcome goes from published to alreadyPublished.
    // That difference is why the signal count rises from 1 to 2.
    EXPECT_EQ(desk.account().sealingCheck()->outcome, SealingKeyPublisher::Outcome::alreadyPublished);
    EXPECT_EQ(told.count(), 2) << "told only of a different check";
}

TEST_F(AccountSealingTest, OneRunAtATime)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    desk.world.sealingHeld = true;
    desk.account().start();
    // Taken before the two further requests, so the wait below is for the run that was already
    // going when they came.
    const QFuture<void> running = desk.account().sealingPublication();
    desk.account().publishSealingKey();
    desk.account().publishSealingKey();
    desk.world.sealingHeld = false;
    await(running);
    EXPECT_FALSE(desk.account().publishingSealingKey());
    // Counts requests and not results: a second run, whether alongside the first or queued behind
    // it, would read the keys again and make this 2.
    EXPECT_EQ(desk.world.requests("api/sealing-keys"), 1) << "one run read the published keys";
}

// Quitting while a run waits on the network: the run holds the account client it calls through,
// and ends on it after the service is gone.
TEST_F(AccountSealingTest, ARunningPublicationKeepsItsClientWhenTheServiceGoes)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    desk.world.sealingHeld = true;
    desk.account().start();
    ASSERT_TRUE(desk.account().publishingSealingKey());
    // Waits until a request has really reached the service and is held there. Before that, the run
    // might not have begun to use the client.
    awaitUntil([&] { return desk.world.sealingRequestsHeld > 0; });
    // A weak pointer shows when the client is destroyed without itself keeping it alive.
    const std::weak_ptr<AccountClient> client = desk.world.client;
    // The service and the world's own pointer are let go, which leaves the waiting run as the
    // holder the next check is about.
    desk.world.account.reset();
    desk.world.client.reset();
    EXPECT_FALSE(client.expired()) << "the running publication holds it";
    desk.world.sealingHeld = false;
    // The client goes when the run lets go of it at its end, so its expiry also tells that the run
    // is over and the directory can be looked at.
    awaitUntil([&] { return client.expired(); });
    EXPECT_EQ(directory->publishedCount(email), 1) << "the run went on to the end";
}

// Publishing and leaving the list wait on the network: on a one-core machine, as a job of the
// shared pool they would hold its only thread and the rest of the application's work with it.
TEST_F(AccountSealingTest, WaitsOnTheServiceHoldNoThreadOfTheSharedPool)
{
    // Leaves the shared pool a single thread while this object lives. If the publication waited on
    // that thread, the empty job below could not run and its wait would not end.
    OnePoolThread oneThread;
    SealingComputer desk(QStringLiteral("Desk"), directory);
    desk.world.sealingHeld = true;
    desk.account().start();
    awaitUntil([&] { return desk.world.sealingRequestsHeld > 0; });
    const QFuture<void> ran = SharedPool::async([] {});
    await(ran);
    EXPECT_TRUE(ran.isFinished()) << "the pool runs while the publication waits";
    desk.world.sealingHeld = false;
    await(desk.account().sealingPublication());
    ASSERT_TRUE(desk.account().sealingCheck());

    // The publication has already raised this count. Without the reset, the wait after signing out
    // would be met at once, before the request to leave the list was made.
    desk.world.sealingRequestsHeld = 0;
    desk.world.sealingHeld = true;
    const QFuture<void> out = desk.account().signOut();
    awaitUntil([&] { return desk.world.sealingRequestsHeld > 0; });
    const QFuture<void> ranAgain = SharedPool::async([] {});
    await(ranAgain);
    EXPECT_TRUE(ranAgain.isFinished()) << "the pool runs while leaving the list waits";
    desk.world.sealingHeld = false;
    await(out);
    EXPECT_FALSE(desk.account().profile());
}

TEST_F(AccountSealingTest, TwoComputersApproveRemoveAcceptAndStartOver)
{
    // Desk's name is made only of control characters: it shows as no name at all.
    SealingComputer desk(QStringLiteral("\u0007\u0001"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    // The order of the starts decides the roles: the first computer begins the list and is on it,
    // the second finds a list without itself and has to ask.
    desk.start();
    laptop.start();
    EXPECT_EQ(laptop.account().sealingCheck()->membership.kind, SealingKeyPublisher::Membership::Kind::awaitingApproval);
    EXPECT_TRUE(laptop.account().pendingSealingKeys().empty()) << "only a listed computer approves";

    // Desk sees the laptop waiting and approves it.
    desk.check();
    ASSERT_EQ(names(desk.account().pendingSealingKeys()), std::vector<QString>{QStringLiteral("Laptop")});
    const PublishedSealingKey waiting = desk.account().pendingSealingKeys().front();
    EXPECT_FALSE(desk.account().isThisDevice(waiting));
    EXPECT_TRUE(AccountService::pendingSealingKeyMessage(waiting).startsWith(QStringLiteral("“Laptop”, added ")));
    // The approval is followed by a run of its own, so the desk's view is up to date without
    // another check(); the laptop still has to check for itself.
    await(desk.account().approveSealingKey(waiting));
    EXPECT_TRUE(desk.account().pendingSealingKeys().empty()) << "the run after the change shows the new list";
    EXPECT_EQ(desk.account().sealingCheck()->list->keys().size(), 2u);
    EXPECT_EQ(laptop.check().membership.kind, SealingKeyPublisher::Membership::Kind::listed);

    // The laptop takes the desk off; the desk is told and accepts it.
    await(laptop.account().removeSealingDevice(desk.key()));
    desk.check();
    const auto change = desk.account().sealingChangeElsewhere();
    ASSERT_TRUE(change);
    // The same change is put to both computers: the answer depends on whose key was taken off, not
    // on who asks.
    EXPECT_TRUE(desk.account().changeRemovedThisDevice(*change));
    EXPECT_FALSE(laptop.account().changeRemovedThisDevice(*change));
    EXPECT_FALSE(desk.account().changedListMessage(*change).isEmpty());
    QSignalSpy told(&desk.account(), &AccountService::sealingCheckChanged);
    const QFuture<void> accepted = desk.account().acknowledgeSealingChange();
    // Asked before the future is awaited, so the notice must be gone as soon as the user answers.
    // It is asked again after the wait, to see that the run which follows does not bring it back.
    EXPECT_FALSE(desk.account().sealingChangeElsewhere()) << "gone at once";
    EXPECT_GE(told.count(), 1);
    await(accepted);
    EXPECT_FALSE(desk.account().sealingChangeElsewhere());

    // Approved again and removed again: this time the desk undoes it, starting a list of its
    // own, which the laptop sees as replaced.
    await(laptop.account().approveSealingKey(desk.key()));
    desk.check();
    await(laptop.account().removeSealingDevice(desk.key()));
    desk.check();
    ASSERT_TRUE(desk.account().sealingChangeElsewhere());
    await(desk.account().rejectSealingChange());
    EXPECT_FALSE(desk.account().sealingChangeElsewhere());
    // Undoing does not restore the earlier list with both computers: the newest list holds the
    // desk alone.
    EXPECT_EQ(directory->lists(email).back().keys().size(), 1u);
    laptop.check();
    const auto replaced = laptop.account().replacedSealingList();
    ASSERT_TRUE(replaced);
    // The message says "a device" because the desk's name is made of control characters and leaves
    // nothing to show.
    EXPECT_TRUE(AccountService::replacedListMessage(*replaced)
                    .startsWith(QStringLiteral("Your sealed notes' device list was replaced by one none of your "
                                               "devices approved: it now lists a device. ")));
    const QFuture<void> acknowledged = laptop.account().acknowledgeSealingList();
    EXPECT_FALSE(laptop.account().replacedSealingList());
    await(acknowledged);
    EXPECT_FALSE(laptop.account().replacedSealingList());

    // Nothing to undo: nothing happens.
    EXPECT_TRUE(laptop.account().rejectSealingChange().isFinished());
    EXPECT_FALSE(laptop.account().publishingSealingKey());
}

TEST_F(AccountSealingTest, AFailedChangeShowsTheAlertAndStillPublishes)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    desk.start();
    laptop.start();
    QTemporaryDir library;
    // The error goes to the library's presentation, so a library has to be attached to the
    // laptop's service for the message to have somewhere to show.
    auto model = std::make_shared<AppModel>(NoteStore::open(library.path() + QStringLiteral("/tovranotes.sqlite3")),
                                            nullptr,
                                            std::make_unique<StorageService>(StorageConfigurationStore(library.path())));
    laptop.account().attach(ModelAccountHost::of(*model));
    // Counted just before the attempt, so that the check below sees the reads that follow it: one
    // more means that exactly one run came after the failed approval.
    const int reads = laptop.world.requests("api/sealing-keys");
    // The laptop isn't listed, so it can't approve anybody.
    await(laptop.account().approveSealingKey(desk.key()));
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The device couldn't be approved. Try again in Settings › Account."));
    EXPECT_EQ(laptop.world.requests("api/sealing-keys"), reads + 1) << "a publication run followed";
}

TEST_F(AccountSealingTest, SigningOutLeavesTheListAndForgetsTheCheck)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    desk.start();
    laptop.start();
    desk.check();
    // at() throws if no device is waiting, so a missing request fails here and not later on an
    // invalid reference.
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    laptop.check();
    // Set by hand so that there is something for signing out to clear; without it the check on
    // heldBackSeen() below would pass in either case.
    laptop.account().markHeldBackSeen();
    await(laptop.account().signOut());
    EXPECT_FALSE(laptop.account().profile());
    EXPECT_FALSE(laptop.account().sealingCheck());
    EXPECT_FALSE(laptop.account().heldBackSeen());
    EXPECT_EQ(names(directory->lists(email).back().keys()), std::vector<QString>{QStringLiteral("Desk")});
    // The count falls from 2 to 1: the laptop's published key is withdrawn as well as its place on
    // the list.
    EXPECT_EQ(directory->publishedCount(email), 1);
}

TEST_F(AccountSealingTest, ASlowServiceDelaysSigningOutOnlyBrieflyAndAFailingOneNotAtAll)
{
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "slow");
        // A directory for each round, so that the second starts with an empty account and not with
        // the list left by the first.
        auto shared = std::make_shared<FakeSealingDirectory>();
        SealingComputer desk(QStringLiteral("Desk"), shared, std::chrono::milliseconds(50));
        desk.start();
        // In the slow round the service does not answer at all while signing out, so it is the 50
        // ms limit that lets it end. In the offline round the requests fail instead of waiting.
        desk.world.sealingHeld = !offline;
        desk.world.offline = offline;
        await(desk.account().signOut());
        EXPECT_FALSE(desk.account().profile());
        // Releases a request that may still be held, before the computer is destroyed at the end
        // of the round.
        desk.world.sealingHeld = false;
    }
}

TEST_F(AccountSealingTest, WithoutASetupNothingHappens)
{
    QTemporaryDir folder;
    // A world whose sealing setup is not filled in, unlike a SealingComputer's.
    AccountWorld world(folder.path(), true);
    AccountService &account = *world.account;
    account.start();
    EXPECT_FALSE(account.publishingSealingKey());
    // A default-constructed QFuture counts as canceled. Asking for the opposite makes sure that
    // callers get an ordinary future even when there is nothing to publish.
    EXPECT_FALSE(account.sealingPublication().isCanceled());
    const PublishedSealingKey someone{QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"), {}, {}, QStringLiteral("X"), {}, {}};
    EXPECT_FALSE(account.isThisDevice(someone));
    // The futures must be finished on return, as nothing here lets the event loop turn. A caller
    // can thus wait on any of these calls without first asking whether there is a setup.
    for (QFuture<void> f : {account.approveSealingKey(someone), account.removeSealingDevice(someone),
                            account.startNewSealingList(), account.acknowledgeSealingChange(),
                            account.rejectSealingChange(), account.acknowledgeSealingList()})
        EXPECT_TRUE(f.isFinished());
    EXPECT_TRUE(account.pendingSealingKeys().empty());
    EXPECT_FALSE(account.replacedSealingList());
    EXPECT_FALSE(account.sealingChangeElsewhere());
    EXPECT_FALSE(account.sealingListHeldBack());
    AccountSettingsView pane(account);
    EXPECT_TRUE(pane.findChildren<QWidget *>(QStringLiteral("sealedNotes")).isEmpty()) << "no section without a setup";
    await(account.signOut());
    // Covers the whole session, signing out included: not one request may have gone to the sealing
    // part of the service.
    for (const auto &r : world.service.log())
        EXPECT_FALSE(r.path.contains("sealing")) << r.path.constData();
}

TEST(AccountSealingTexts, PendingKeyMessage)
{
    const struct {
        QString name;
        std::optional<Instant> created;
        QString starts;
        bool added;
    } cases[] = {
        {QStringLiteral("Work laptop"), std::nullopt, QStringLiteral("“Work laptop”, asks to open"), false},
        {QStringLiteral("\u0007\u200B\u0001"), std::nullopt, QStringLiteral("A device, asks to open"), false},
        {QStringLiteral("Phone"), Instant(1.7e9),
         QStringLiteral("“Phone”, added ") + mediumMoment(QLocale(), Instant(1.7e9).toDateTime().toLocalTime())
             + QStringLiteral(", asks to open"),
         true},
    };
    for (const auto &c : cases) {
        const QString text = AccountService::pendingSealingKeyMessage({QStringLiteral("id"), {}, {}, c.name, c.created, {}});
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral(", added ")), c.added) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("whoever added it has your sign-in.")));
    }
}

// --- The devices screen and the alerts ---

template <typename W = QWidget>
std::vector<W *> sealingShown(QWidget &parent, const QString &name)
{
    // isVisibleTo() asks whether the widget would show if `parent` did, so this works on views the
    // tests never show. findChildren() alone would also return the widgets a view keeps hidden.
    std::vector<W *> out;
    for (W *w : parent.findChildren<W *>(name))
        if (w->isVisibleTo(&parent))
            out.push_back(w);
    return out;
}

QStringList sealingTexts(QWidget &parent, const QString &name)
{
    QStringList out;
    for (QLabel *label : sealingShown<QLabel>(parent, name))
        out << label->text();
    return out;
}

QPushButton *sealingButton(QMessageBox &box, const QString &name)
{
    // Null if the box has no button of that name.
    return box.findChild<QPushButton *>(name);
}

TEST_F(AccountSealingTest, DevicesScreenPerMembership)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);

    // Made before the service has started, so there is no check to show yet and the screen must
    // say so without offering any action.
    SealingDevicesView unread(desk.account());
    unread.resize(700, 300);
    EXPECT_EQ(sealingTexts(unread, QStringLiteral("notRead")),
              QStringList{QStringLiteral("Not read yet: TovraNotes reads it when it can reach your account.")});
    EXPECT_TRUE(sealingShown(unread, QStringLiteral("device")).empty());
    EXPECT_TRUE(sealingShown<QPushButton>(unread, QString()).empty()) << "no actions";
    EXPECT_EQ(sealingTexts(unread, QStringLiteral("safetyFootnote")).size(), 1);

    desk.start();
    laptop.start();
    // The laptop published after the desk's first run, so the desk checks once more to have it
    // among those waiting.
    desk.check();
    // Listed, with the laptop asking.
    SealingDevicesView listed(desk.account());
    listed.resize(700, 300);
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("deviceName")), QStringList{QStringLiteral("Desk")});
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("thisComputer")), QStringList{QStringLiteral("This Computer")});
    EXPECT_TRUE(sealingShown(listed, QStringLiteral("remove")).empty()) << "never on this computer's row";
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("pendingName")), QStringList{QStringLiteral("Laptop")});
    EXPECT_TRUE(sealingShown(listed, QStringLiteral("awaitingApproval")).empty());
    // Tests keep this computer's TPM out, so the key is the keyring's, and the pane says what that exposes.
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("keyHolder")), QStringList{SealingDevicesView::keyHolderText(false)});
    EXPECT_TRUE(saveScreen(listed, QStringLiteral("sealing-devices.png")));
    // The narrowest width the layout allows, pictured to show how the texts wrap there.
    listed.resize(listed.minimumSizeHint().width(), 300);
    EXPECT_TRUE(saveScreen(listed, QStringLiteral("sealing-devices-narrowest.png")));
    listed.resize(700, 300);
    AccountSettingsView pane(desk.account());
    pane.resize(760, 480);
    ASSERT_EQ(sealingShown(pane, QStringLiteral("sealedNotes")).size(), 1u);
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-account-sealed.png")));

    // Awaiting approval: the rows without controls, the note and Start a New List….
    SealingDevicesView waiting(laptop.account());
    waiting.resize(700, 300);
    // The laptop can see the list it asks to join but has no row in it, so nothing is marked as
    // this computer. The controls for removing and approving are absent because they belong to a
    // listed device.
    EXPECT_EQ(sealingTexts(waiting, QStringLiteral("deviceName")), QStringList{QStringLiteral("Desk")});
    EXPECT_TRUE(sealingShown(waiting, QStringLiteral("thisComputer")).empty());
    EXPECT_TRUE(sealingShown(waiting, QStringLiteral("remove")).empty());
    EXPECT_TRUE(sealingShown(waiting, QStringLiteral("pending")).empty());
    ASSERT_EQ(sealingShown<QPushButton>(waiting, QStringLiteral("startOver")).size(), 1u);
    EXPECT_TRUE(saveScreen(waiting, QStringLiteral("sealing-devices-awaiting.png")));

    // Approving from the screen lists the laptop, which the desk may then remove.
    sealingShown<QPushButton>(listed, QStringLiteral("approve")).at(0)->click();
    // Waits on the screen and not on the directory: the same view, built before the approval, has
    // to follow the new check by itself.
    awaitUntil([&] { return sealingTexts(listed, QStringLiteral("deviceName")).size() == 2; });
    ASSERT_EQ(sealingTexts(listed, QStringLiteral("deviceAdded")).size(), 2) << "both carry the day they were added";
    {
        // The abbreviated day, as the sealing notices write it, not the numeric short date.
        const QLocale before;
        // The view writes its dates in the default locale while it is built, so the locale is
        // changed just for that.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SealingDevicesView american(desk.account());
        const QStringList added = sealingTexts(american, QStringLiteral("deviceAdded"));
        // Put back before the assertions: a failing ASSERT returns from the test at once and would
        // leave the American locale in force for those that follow.
        QLocale::setDefault(before);
        // Takes "added Mar 4, 2024" and rejects a numeric date such as "added 3/4/24". The date
        // itself is left open.
        static const QRegularExpression medium(QStringLiteral("^added [A-Z][a-z]{2} [1-9][0-9]?, 20[0-9]{2}$"));
        ASSERT_EQ(added.size(), 2);
        for (const QString &label : added)
            EXPECT_TRUE(medium.match(label).hasMatch()) << qPrintable(label);
    }
    // Two devices are listed but there is one button, since the row of this computer has none.
    ASSERT_EQ(sealingShown<QPushButton>(listed, QStringLiteral("remove")).size(), 1u);
    // The click returns with the question still open, so the test can read it and answer it
    // through confirmation().
    sealingShown<QPushButton>(listed, QStringLiteral("remove")).at(0)->click();
    ASSERT_TRUE(listed.confirmation());
    EXPECT_EQ(listed.confirmation()->text(), QStringLiteral("Remove “Laptop”?"));
    sealingButton(*listed.confirmation(), QStringLiteral("cancelConfirmation"))->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(desk.account().publishingSealingKey()) << "cancelled: nothing runs";
    EXPECT_EQ(directory->lists(email).back().keys().size(), 2u);

    // The laptop takes the desk off: the desk's screen offers to start over.
    await(laptop.account().removeSealingDevice(desk.key()));
    desk.check();
    QCoreApplication::processEvents();
    ASSERT_EQ(sealingShown(listed, QStringLiteral("changeElsewhere")).size(), 1u);
    EXPECT_EQ(sealingShown<QPushButton>(listed, QStringLiteral("rejectChange")).at(0)->text(),
              QStringLiteral("Start a New List"));
    // The notice is longer: the pane is shown as tall as it asks.
    listed.resize(700, std::max(300, listed.hasHeightForWidth() ? listed.heightForWidth(700) : listed.sizeHint().height()));
    EXPECT_TRUE(saveScreen(listed, QStringLiteral("sealing-devices-changed.png")));
    sealingShown<QPushButton>(listed, QStringLiteral("itWasMe")).at(0)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sealingShown(listed, QStringLiteral("changeElsewhere")).empty());
}

// The service loses the account's chain while both computers hold pins: neither begins a list
// by itself, and Start a New List on the devices screen begins one that the other can join.
TEST_F(AccountSealingTest, StartANewListFromTheDevicesScreenAfterTheServiceLostTheChain)
{
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    desk.start();
    laptop.start();
    desk.check();
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    // This check also gives the laptop its memory of the list with both devices, which the rest of
    // the test depends on.
    ASSERT_EQ(laptop.check().membership.kind, SealingKeyPublisher::Membership::Kind::listed);

    directory->replaceLists(email, {});
    EXPECT_TRUE(desk.check().replaced);
    EXPECT_TRUE(laptop.check().replaced);
    // A computer that has never seen a list begins one by itself, as in the first test. These two
    // remember one, so an empty answer means a loss to them and not a new account.
    EXPECT_TRUE(directory->lists(email).empty()) << "no list begun without the user";

    // The screen says the list is gone and names its devices, not that it wasn't read or that
    // another device could approve this one.
    SealingDevicesView screen(desk.account());
    screen.resize(700, std::max(300, screen.heightForWidth(700)));
    ASSERT_EQ(sealingShown(screen, QStringLiteral("lostList")).size(), 1u);
    const QStringList lost = sealingTexts(screen, QStringLiteral("lostMessage"));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost[0].startsWith(QStringLiteral("TovraNotes' service no longer has your sealed notes' device list, "
                                                  "which listed “Desk”, “Laptop”. Until one of your devices starts a "
                                                  "new list, none of them can approve another.")))
        << lost[0].toStdString();
    EXPECT_TRUE(sealingShown(screen, QStringLiteral("notRead")).empty()) << "read: the service has no list";
    EXPECT_TRUE(sealingShown(screen, QStringLiteral("awaitingApproval")).empty()) << "no device is left to approve it";
    EXPECT_TRUE(saveScreen(screen, QStringLiteral("sealing-devices-lost.png")));
    {
        // In force for this block alone, so that the same screen is pictured in both schemes.
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(screen, QStringLiteral("sealing-devices-lost-dark.png")));
    }

    const auto startOver = sealingShown<QPushButton>(screen, QStringLiteral("startOver"));
    ASSERT_EQ(startOver.size(), 1u);
    startOver.at(0)->click();
    ASSERT_TRUE(screen.confirmation());
    // The button on the screen opens a question, and the new list is begun once that is confirmed.
    sealingButton(*screen.confirmation(), QStringLiteral("confirm"))->click();
    // The list appears in the directory before the run that reads it back is over, so both are
    // waited for; otherwise the view and the check could still be about the lost list.
    awaitUntil([&] { return !directory->lists(email).empty() && !desk.account().publishingSealingKey(); });

    const auto lists = directory->lists(email);
    ASSERT_EQ(lists.size(), 1u);
    // Number 1 with no predecessor marks the start of a separate chain, not a continuation of the
    // lost one.
    EXPECT_EQ(lists[0].seq(), 1);
    EXPECT_TRUE(lists[0].prev().isEmpty());
    EXPECT_EQ(names(lists[0].keys()), std::vector<QString>{QStringLiteral("Desk")});
    const SealingKeyPublisher::Check check = desk.check();
    EXPECT_EQ(check.membership.kind, SealingKeyPublisher::Membership::Kind::listed);
    // The desk now remembers its own new list, so it no longer reports a replacement.
    EXPECT_FALSE(check.replaced);

    // The laptop, pinned further along the lost chain, sees the new one as held back and waits
    // for approval; once the desk approves it, it is listed again.
    const SealingKeyPublisher::Check seen = laptop.check();
    EXPECT_EQ(seen.membership.kind, SealingKeyPublisher::Membership::Kind::awaitingApproval);
    // The laptop remembers a list from after its approval, later in number than 1, so a list
    // numbered 1 looks older than what it has already seen.
    EXPECT_TRUE(seen.heldBack);
    desk.check();
    ASSERT_EQ(names(desk.account().pendingSealingKeys()), std::vector<QString>{QStringLiteral("Laptop")});
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    EXPECT_EQ(laptop.check().membership.kind, SealingKeyPublisher::Membership::Kind::listed);
}

// The service lost the chain: each computer's alert names the lost list; Not Now leaves things as
// they are, Start a New List begins a list at 1 with only that computer, which the other then
// asks to join.
TEST_F(AccountSealingTest, TheAlertShowsALostListAndStartsANewOne)
{
    using Kind = UnknownSealingKeyAlert::Kind;
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    QWidget window;
    window.resize(760, 560);
    window.show();
    desk.start();
    laptop.start();
    desk.check();
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    laptop.check();
    // Made when both computers are listed and nothing is waiting, so each starts with nothing to
    // say; what comes up later comes from the checks that follow.
    UnknownSealingKeyAlert deskAlert(desk.account(), &window);
    UnknownSealingKeyAlert laptopAlert(laptop.account(), &window);
    ASSERT_EQ(deskAlert.shown(), Kind::none);

    directory->replaceLists(email, {});
    // Just the laptop checks here, so its alert comes up while the desk has not yet learned of the
    // loss.
    laptop.check();
    ASSERT_EQ(laptopAlert.shown(), Kind::lost);
    EXPECT_EQ(laptopAlert.alert()->text(), QStringLiteral("Your Device List Was Lost"));
    EXPECT_TRUE(laptopAlert.alert()->informativeText().startsWith(
        QStringLiteral("TovraNotes' service no longer has your sealed notes' device list, which listed “Desk”, "
                       "“Laptop”.")))
        << laptopAlert.alert()->informativeText().toStdString();
    EXPECT_EQ(sealingButton(*laptopAlert.alert(), QStringLiteral("second"))->text(), QStringLiteral("Not Now"));
    sealingButton(*laptopAlert.alert(), QStringLiteral("second"))->click();
    awaitUntil([&] { return laptopAlert.shown() == Kind::none; });
    EXPECT_FALSE(laptop.account().publishingSealingKey()) << "nothing asked of the service";
    EXPECT_TRUE(directory->lists(email).empty());

    // Not Now was the laptop's answer alone. The desk finds the loss with its own check and is
    // asked separately.
    desk.check();
    ASSERT_EQ(deskAlert.shown(), Kind::lost);
    EXPECT_TRUE(saveScreen(*deskAlert.alert(), QStringLiteral("sealing-alert-lost.png")));
    QPushButton *startOver = sealingButton(*deskAlert.alert(), QStringLiteral("first"));
    EXPECT_EQ(startOver->text(), QStringLiteral("Start a New List"));
    startOver->click();
    awaitUntil([&] { return !directory->lists(email).empty() && !desk.account().publishingSealingKey(); });
    const auto lists = directory->lists(email);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].seq(), 1);
    EXPECT_EQ(names(lists[0].keys()), std::vector<QString>{QStringLiteral("Desk")});
    // Next up: the laptop, asking to be approved on the new list.
    // The lost list's alert goes as the new list is read; the laptop's comes once its key is.
    awaitUntil([&] { return deskAlert.shown() == Kind::pending; });
    EXPECT_FALSE(desk.account().lostSealingList());
    EXPECT_EQ(names(desk.account().pendingSealingKeys()), std::vector<QString>{QStringLiteral("Laptop")});
}

TEST(SealingDevicesTexts, RemoveQuestion)
{
    const PublishedSealingKey named{QStringLiteral("id"), {}, {}, QStringLiteral("Kitchen iPad"), {}, {}};
    const PublishedSealingKey blank{QStringLiteral("id"), {}, {}, QStringLiteral("\u200B\u0007"), {}, {}};
    // A name with nothing visible in it, or no key at all, falls back to "this device" in the
    // question, while shownName() falls back to "A device". Long names are cut: 80 characters
    // become 64.
    EXPECT_EQ(SealingDevicesView::removeQuestion(named), QStringLiteral("Remove “Kitchen iPad”?"));
    EXPECT_EQ(SealingDevicesView::removeQuestion(blank), QStringLiteral("Remove “this device”?"));
    EXPECT_EQ(SealingDevicesView::removeQuestion(std::nullopt), QStringLiteral("Remove “this device”?"));
    EXPECT_EQ(SealingDevicesView::shownName(blank.name), QStringLiteral("A device"));
    EXPECT_EQ(SealingDevicesView::shownName(QString(80, QLatin1Char('x'))).size(), 64);
}

TEST_F(AccountSealingTest, AlertsOneAtATimeAndTheHeldBackOneRemembersBeingClosed)
{
    using Kind = UnknownSealingKeyAlert::Kind;
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    QWidget window;
    window.resize(760, 560);
    window.show();
    // Made before the service starts, so that it has to pick up the pending device from a later
    // check and not from its state at construction.
    UnknownSealingKeyAlert alert(desk.account(), &window);
    EXPECT_EQ(alert.shown(), Kind::none) << "no check, nothing to say";
    desk.start();
    laptop.start();
    desk.check();
    ASSERT_EQ(alert.shown(), Kind::pending);
    ASSERT_TRUE(alert.alert());
    EXPECT_EQ(alert.alert()->text(), QStringLiteral("A Device Asks to Open Your Sealed Notes"));
    const PublishedSealingKey laptopKey = desk.account().pendingSealingKeys().front();
    ASSERT_TRUE(laptopKey.created);
    EXPECT_TRUE(alert.alert()->informativeText().startsWith(
        QStringLiteral("“Laptop”, added ") + mediumMoment(QLocale(), laptopKey.created->toDateTime().toLocalTime())
        + QStringLiteral(", asks to open sealed notes sent to you.")))
        << alert.alert()->informativeText().toStdString();
    EXPECT_TRUE(saveScreen(*alert.alert(), QStringLiteral("sealing-alert-pending.png")));
    // The first button approves the device, which takes a change of the list and then a run; the
    // wait below covers both before the alert is expected to be gone.
    sealingButton(*alert.alert(), QStringLiteral("first"))->click();
    awaitUntil([&] { return desk.account().sealingCheck()->list->keys().size() == 2 && !desk.account().publishingSealingKey(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(alert.shown(), Kind::none);

    // The laptop removes the desk: the change comes up, offering to start over.
    laptop.check();
    await(laptop.account().removeSealingDevice(desk.key()));
    desk.check();
    ASSERT_EQ(alert.shown(), Kind::changed);
    EXPECT_EQ(sealingButton(*alert.alert(), QStringLiteral("second"))->text(), QStringLiteral("Start a New List"));
    // Here the first button accepts the change, and the second would have started a new list.
    sealingButton(*alert.alert(), QStringLiteral("first"))->click();
    awaitUntil([&] { return !desk.account().publishingSealingKey(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(alert.shown(), Kind::none);

    // The service shows the laptop an older list than it has seen: held back, until closed.
    const auto chain = directory->lists(email);
    // Guards the end() - 1 below, and makes sure that at least one list is left to serve.
    ASSERT_GE(chain.size(), 2u);
    SealingComputer &seen = laptop;
    UnknownSealingKeyAlert laptopAlert(seen.account(), &window);
    // Serves the chain without its newest list. The laptop wrote that one itself when it removed
    // the desk, so it knows that something is missing: with three lists it would be offered the
    // first two.
    directory->replaceLists(email, {chain.begin(), chain.end() - 1});
    seen.check();
    ASSERT_EQ(laptopAlert.shown(), Kind::heldBack);
    EXPECT_EQ(laptopAlert.alert()->text(), QStringLiteral("Your Device List May Be Held Back"));
    // Closing the window without pressing a button is enough to count as having seen it.
    laptopAlert.alert()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.account().heldBackSeen());
    // A second later than the last check, so the one that follows is a new one by the clock as
    // well.
    seen.world.now = AccountWorld::start + 1;
    seen.check();
    // The check goes on reporting the list as held back; it is the remembered heldBackSeen() that
    // keeps the alert away, and signing out clears that.
    EXPECT_TRUE(seen.account().sealingCheck()->heldBack);
    EXPECT_EQ(laptopAlert.shown(), Kind::none) << "closed once: not again while signed in";
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

// The sealing secrets in memory, noting each thread that reads or writes them.
class ThreadNotingStore final : public SecretStore {
public:
    std::optional<QByteArray> read(const QString &account) override
    {
        // The thread is noted before the secrets are touched, so an access is recorded whatever
        // comes of it. write() and remove() do the same.
        note();
        return m_items.read(account);
    }
    void write(const QByteArray &data, const QString &account) override
    {
        note();
        m_items.write(data, account);
    }
    void remove(const QString &account) override
    {
        note();
        m_items.remove(account);
    }
    bool usedOn(QThread *thread) const
    {
        std::lock_guard guard(m_lock);
        return std::find(m_threads.begin(), m_threads.end(), thread) != m_threads.end();
    }
    // Goes with usedOn(): a store that nobody touched was not used on the window thread either, so
    // a test has to ask both.
    bool used() const
    {
        std::lock_guard guard(m_lock);
        return !m_threads.empty();
    }

private:
    void note()
    {
        // Reads come from pool threads while the test asks from its own, so the list of threads is
        // locked on both sides. The lock covers that list alone and is released before the secrets
        // are reached.
        std::lock_guard guard(m_lock);
        m_threads.push_back(QThread::currentThread());
    }
    // Mutable so that the const questions can take it.
    mutable std::mutex m_lock;
    // One entry for each access, so a thread may be in it several times. The pointers are compared
    // and never followed, since a pool thread may have ended by then.
    std::vector<QThread *> m_threads;
    MemorySecretStore m_items;
};

// The devices screen shows this computer's row and where its key is kept without asking the
// keyring (or the TPM) on the window thread: both are read on the pool and the screen follows.
TEST_F(AccountSealingTest, TheDevicesScreenNeverReadsTheKeyOnTheWindowThread)
{
    auto store = std::make_shared<ThreadNotingStore>();
    // The store is the last parameter, so the usual wait of 5000 ms has to be written out to reach
    // it. key() must not be called in this test: it loads the identity from this store on the
    // test's own thread, which is the window thread.
    SealingComputer desk(QStringLiteral("Desk"), directory, std::chrono::milliseconds(5000), store);
    SealingDevicesView unread(desk.account());
    // This view was built before the answer was known; once the pool has read it, the same view
    // must show it.
    awaitUntil([&] { return desk.account().thisSealingKeyInTpm().has_value(); });
    EXPECT_EQ(sealingTexts(unread, QStringLiteral("keyHolder")), QStringList{SealingDevicesView::keyHolderText(false)});

    desk.start();
    desk.check();
    // Built when the answers are already known, so it has to show them at once: nothing is awaited
    // between here and the checks.
    SealingDevicesView listed(desk.account());
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("thisComputer")), QStringList{QStringLiteral("This Computer")});
    EXPECT_EQ(sealingTexts(listed, QStringLiteral("keyHolder")), QStringList{SealingDevicesView::keyHolderText(false)});
    EXPECT_TRUE(store->used());
    // The test runs on the window thread, so the current thread is the one that must not be in the
    // list.
    EXPECT_FALSE(store->usedOn(QThread::currentThread()));
}

// A device asking to open sealed notes while the user types: the question shows without taking
// the keys, so a Space or a Return typed meanwhile answers nothing.
TEST_F(AccountSealingTest, ADeviceAskingWhileTheUserTypesIsAnsweredByNoKey)
{
    using Kind = UnknownSealingKeyAlert::Kind;
    SealingComputer desk(QStringLiteral("Desk"), directory);
    SealingComputer laptop(QStringLiteral("Laptop"), directory);
    QWidget window;
    window.resize(760, 560);
    auto *note = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    // Without an active window there is no focus widget, and the keys below would have nowhere to
    // go.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The field has the focus before the alert exists, so a change of focus later on could come
    // from the alert.
    note->setFocus();
    awaitUntil([&] { return QApplication::focusWidget() == note; });
    UnknownSealingKeyAlert alert(desk.account(), &window);
    desk.start();
    laptop.start();
    desk.check();
    ASSERT_EQ(alert.shown(), Kind::pending);
    ASSERT_TRUE(alert.alert() && alert.alert()->isVisible());
    // Typed as a typist types: the event loop turns between the keys.
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Space, Qt::Key_B, Qt::Key_Return, Qt::Key_Space}) {
        // The focus is looked up again for each key, so the key goes where real typing would. Had
        // the alert taken the focus, the Space or the Return would have pressed one of its
        // buttons.
        QCoreApplication::processEvents();
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, key);
    }
    QCoreApplication::processEvents();
    // A, Space, B, Return, Space: the Return adds nothing to a line edit, and the last Space is
    // still there at the end.
    EXPECT_EQ(note->text(), QStringLiteral("a b ")) << "the keys stayed in the field";
    EXPECT_EQ(alert.shown(), Kind::pending) << "still asking";
    EXPECT_FALSE(desk.account().pendingSealingKeys().empty()) << "no key approved the device";
    EXPECT_FALSE(desk.account().publishingSealingKey());
}

} // namespace
} // namespace tovra::test
