// The account screens offscreen: the gate's controls per state, the Account pane's rows and
// confirmations, the library prompts' texts and card, and one sign-in end to end.
#include "AccountTestSupport.h"
#include "PaneTestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TeleprompterWindow.h"
#include "TovraNotes/Views/Teleprompter/TeleprompterScreen.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Views/Assistant/AskView.h"
#include "TovraNotes/Views/Account/AccountGateView.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/CalendarPage/CalendarPageWindow.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"
#include "TovraNotes/Views/Account/AccountLibraryCard.h"
#include "TovraNotes/Views/Account/AccountLibraryPrompts.h"
#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Views/Account/AccountSettingsView.h"
#include "TovraNotes/Views/Storage/ChangeStorageView.h"
#include "TovraNotes/Views/Storage/StorageSetupView.h"
#include "TovraNotes/Services/ClipInbox.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraClipper/WebClip.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QAccessible>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace tovra::test {
namespace {

using Gate = AccountService::Gate;

// Finds a descendant by object name, passing over those that are hidden. isVisibleTo asks whether
// the widget would show if `parent` did, so this works on a view that was not itself shown, as in
// LeavingTheGateCancelsItsSignIn. With several matches the first shown one wins; with none the
// result is null, which the tests use both to prove that a control is there and that it is absent.
template <typename W = QWidget>
W *shownChild(QWidget &parent, const QString &name)
{
    for (W *w : parent.findChildren<W *>(name)) {
        if (w->isVisibleTo(&parent))
            return w;
    }
    return nullptr;
}

// Gives the text of a shown label, and an empty string when there is no such label or it is
// hidden. A comparison with an empty string therefore passes both for a missing row and for a
// blank one; use shownChild where that difference matters.
QString labelText(QWidget &parent, const QString &name)
{
    QLabel *label = shownChild<QLabel>(parent, name);
    return label ? label->text() : QString();
}

// Lets the main thread's queued work run without waiting for a condition. Answers that still have
// to come from another thread need awaitUntil or await instead.
void settle()
{
    // Several passes, because handling one event may queue the next, such as a signal that
    // rebuilds a view whose layout is then posted in turn. processEvents leaves deleteLater()
    // objects alive here, which is why tests that check for deleted windows also send the
    // DeferredDelete events themselves.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// GoogleTest makes a new fixture for each test, so each gets its own empty folder for preferences,
// library and inbox.
class AccountViews : public ::testing::Test {
protected:
    // The application over a library kept here, once its account gate has been decided.
    void startOnLocalLibrary(TovraNotesApp &app, AccountWorld &world)
    {
        // The storage choice has to be on disk before start(), which would otherwise find a
        // library without storage and show a gate that requires the account. The application looks
        // in this folder because the callers point TOVRANOTES_DATA_DIR at it first.
        StorageConfigurationStore(dir.path())
            .save(StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, Instant::now()));
        // The service moves into the application, so world.account is null from here on and tests
        // go through app.account(). The world still owns the fake server, the clock and the
        // preferences that the service uses, so it must be declared before the application and
        // thus be destroyed after it.
        app.useAccount(std::move(world.account));
        app.start({QStringLiteral("tovranotes")});
        // The decision arrives through the event loop. Returning earlier would let a test read a
        // gate that is still `deciding` and fail by timing.
        awaitUntil([&] { return app.account()->gate().kind != Gate::Kind::deciding; });
    }

    // As a fixture member the folder outlives the locals of the test body, so the application and
    // its open database are gone before the folder is removed.
    QTemporaryDir dir;
};

// Runs the gate through four setups and compares its controls and texts with a table. The buttons
// are checked in both directions: each of the six known names must be shown exactly when its case
// lists it, so a button too many fails as a missing one does.
TEST_F(AccountViews, GateShowsOnlyTheWaysTheServiceAllows)
{
    // What is done to the world before the check. `requiredOffline` is the one case whose gate
    // insists on an account and whose requests fail; the other three reach the fake service and
    // may be put off.
    enum class Setup { requiredOffline, optionalReachable, optionalFailed, signingIn };
    struct Case {
        const char *name;
        Setup setup;
        QString title;
        QStringList buttons; // shown, in no order
        QString headline;    // of the unreachable panel; empty: no panel
        QString panelText;
        QString error;
        const char *screenshot;
    };
    // An empty text stands for a label that isn't shown, since labelText gives the same result for
    // both. A null screenshot means that no picture is saved for that case.
    const Case cases[] = {
        {"required, unreachable", Setup::requiredOffline, "Welcome to TovraNotes",
         {"signIn", "createAccount", "tryAgain"}, "TovraNotes can't reach your account right now.",
         "Check your internet connection. TovraNotes opens once you're signed in.", "", "account-gate-offline.png"},
        {"optional, reachable", Setup::optionalReachable, "Sign in to TovraNotes", {"signIn", "createAccount", "notNow"},
         "", "", "", "account-gate.png"},
        {"optional, failed sign-in", Setup::optionalFailed, "Sign in to TovraNotes",
         {"signIn", "createAccount", "tryAgain", "continueOffline"}, "Signing in isn't working right now.",
         "Your notes are on this computer. Continue offline, and sign in when you're online: TovraNotes asks again at "
         "the next launch.",
         "Signing in didn't finish. Try again.", nullptr},
        {"signing in", Setup::signingIn, "Sign in to TovraNotes", {"cancel"}, "", "", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so a failed or waiting sign-in of one case can't colour the
        // next.
        AccountWorld world(dir.path());
        // Set before show(), so that the gate's first try to reach the service already fails. Set
        // later, reachability() could hold the good answer and the panel would stay away.
        world.offline = c.setup == Setup::requiredOffline;
        world.account->show(AccountGate::Decision::ask(c.setup == Setup::requiredOffline));
        // has_value() means that the question was answered, whichever way; the offline case passes
        // here too, with the answer that the service can't be reached.
        awaitUntil([&] { return world.account->reachability().has_value(); });
        AccountGateView view(*world.account);
        view.resize(760, 640);
        view.show();
        if (c.setup == Setup::optionalFailed) {
            // With `opens` false, TestBrowser hands the address to the real one-shot, whose opener
            // then reports failure. The sign-in ends in an error although the service itself
            // answers, which is how the "isn't working" panel shows up with the network in order.
            world.browser->opens = false;
            shownChild<QPushButton>(view, QStringLiteral("signIn"))->click();
            await(world.account->signInFinished());
        } else if (c.setup == Setup::signingIn) {
            // The opener reports success but nobody follows the redirect, so the run stays open
            // and the gate can be looked at in the middle of a sign-in.
            world.browser->follow = false;
            shownChild<QPushButton>(view, QStringLiteral("signIn"))->click();
        }
        settle();
        EXPECT_EQ(labelText(view, QStringLiteral("title")), c.title);
        // Goes over all the button names and not just the expected ones. For "signing in" this
        // proves that five of the six are gone and only "cancel" is left.
        for (const QString name : {"signIn", "createAccount", "notNow", "cancel", "tryAgain", "continueOffline"})
            EXPECT_EQ(shownChild<QPushButton>(view, name) != nullptr, c.buttons.contains(name)) << name.toStdString();
        EXPECT_EQ(labelText(view, QStringLiteral("panelHeadline")), c.headline);
        EXPECT_EQ(labelText(view, QStringLiteral("panelText")), c.panelText);
        EXPECT_EQ(labelText(view, QStringLiteral("error")), c.error);
        if (c.setup == Setup::signingIn) {
            EXPECT_EQ(labelText(view, QStringLiteral("progressText")), QStringLiteral("Continue in the sign-in window."));
            // Cancelling is not a failure: the run must finish, the first buttons must come back,
            // and signInError() must stay empty so that no error text greets the user.
            shownChild<QPushButton>(view, QStringLiteral("cancel"))->click();
            await(world.account->signInFinished());
            settle();
            EXPECT_TRUE(shownChild<QPushButton>(view, QStringLiteral("signIn"))) << "Cancel gives Sign In back";
            EXPECT_FALSE(world.account->signInError());
        }
        if (c.screenshot) {
            EXPECT_TRUE(saveScreen(view, QString::fromLatin1(c.screenshot)));
        }
    }
}

// The gate's title is read as a heading, also once the gate is laid out again for a sign-in.
TEST_F(AccountViews, TheGatesTitleIsAHeading)
{
    AccountWorld world(dir.path());
    // Keeps the sign-in waiting, so that the second look at the title happens while the gate shows
    // its signing-in layout.
    world.browser->follow = false;
    world.account->show(AccountGate::Decision::ask(false));
    awaitUntil([&] { return world.account->reachability().has_value(); });
    AccountGateView view(*world.account);
    view.resize(760, 640);
    view.show();
    settle();
    // Looks the label up anew at each call, because the layout for a sign-in may have put another
    // label in its place. A missing label or accessible element gives NoRole, so the comparison
    // fails instead of the test crashing on a null pointer.
    const auto headingRole = [&] {
        auto *title = shownChild<QLabel>(view, QStringLiteral("title"));
        QAccessibleInterface *element = title ? QAccessible::queryAccessibleInterface(title) : nullptr;
        return element ? element->role() : QAccessible::NoRole;
    };
    EXPECT_EQ(headingRole(), QAccessible::Heading);
    shownChild<QPushButton>(view, QStringLiteral("signIn"))->click();
    settle();
    // Makes sure that there is a title in the new layout before its role is judged.
    EXPECT_EQ(labelText(view, QStringLiteral("title")), QStringLiteral("Sign in to TovraNotes"));
    EXPECT_EQ(headingRole(), QAccessible::Heading);
    // Ends the waiting run while view and account both still exist, and waits for it, so that
    // nothing of it is left when the locals are destroyed.
    shownChild<QPushButton>(view, QStringLiteral("cancel"))->click();
    await(world.account->signInFinished());
}

// The Tasks and Calendar windows' placeholder before the account gate is passed shows its symbol.
TEST(AccountPlaceholder, TheSignInPlaceholderShowsItsSymbol)
{
    QWidget holder;
    // The placeholder's widgets are put into `holder`, which owns them and is neither shown nor
    // given a size; the checks need only the widgets themselves.
    accountFirst(&holder);
    auto *symbol = holder.findChild<QLabel *>(QStringLiteral("symbol"));
    ASSERT_TRUE(symbol);
    // The name alone would not prove that something is drawn. The pixmap must not be null, and the
    // list of symbol names that could not be found must be empty.
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("person.crop.circle"));
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
}

// Destroying the gate's view while its sign-in waits for the browser must end that sign-in. The
// account outlives the view here, as it does in the application, so a run left behind would keep
// signingIn() true with no Cancel button to stop it.
TEST_F(AccountViews, LeavingTheGateCancelsItsSignIn)
{
    // No reachability is awaited and the view isn't shown: the buttons are there from the start
    // and click() works without a visible window.
    AccountWorld world(dir.path());
    world.browser->follow = false;
    world.account->show(AccountGate::Decision::ask(true));
    {
        // The block's end is the event under test: the view's destructor runs there, with the
        // sign-in still open.
        AccountGateView view(*world.account);
        shownChild<QPushButton>(view, QStringLiteral("createAccount"))->click();
        EXPECT_TRUE(world.account->signingIn());
    }
    // The cancel reaches the run's future through the event loop, so the state is read only once
    // the sign-in has finished. It must leave no error, as with the Cancel button.
    await(world.account->signInFinished());
    EXPECT_FALSE(world.account->signingIn());
    EXPECT_FALSE(world.account->signInError());
}

// The sign-in runs in the browser: looking at another Settings tab meanwhile leaves it running;
// the Settings window closing (the pane going away) cancels it.
TEST_F(AccountViews, ASignInFromThePaneOutlivesATabSwitch)
{
    AccountWorld world(dir.path());
    world.browser->follow = false;
    // Held by a unique_ptr so that the test can choose the moment at which window and pane go
    // away, with the account still alive.
    auto settings = std::make_unique<SettingsWindow>(false, false, nullptr, nullptr, &*world.account);
    settings->show();
    settle();
    // The account pane is the first tab and so the current one in a new window. The pointer is
    // kept because currentWidget() names another pane after the switch.
    auto *pane = qobject_cast<AccountSettingsView *>(settings->currentWidget());
    ASSERT_TRUE(pane);
    shownChild<QPushButton>(*pane, QStringLiteral("signIn"))->click();
    EXPECT_TRUE(world.account->signingIn());
    QTabBar *tabs = settings->tabBar();
    // Clicks the real tab bar instead of setting the index, so the pane gets the same hide event
    // as with a user. Index 1 is the tab next to the account's.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    settle();
    ASSERT_EQ(settings->currentIndex(), 1);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_TRUE(world.account->signingIn()) << "still waiting for the browser";
    // Destroying the window destroys the pane with it, which must cancel the sign-in that the mere
    // hiding above left alone.
    settings.reset();
    await(world.account->signInFinished());
    EXPECT_FALSE(world.account->signingIn());
    EXPECT_FALSE(world.account->signInError());
}

// A sign-out from the pane goes on past a tab switch; closing Settings stops it waiting for the
// service: signed out here at once, the service still told once its answer comes.
TEST_F(AccountViews, ClosingSettingsCutsAPaneSignOutShort)
{
    AccountWorld world(dir.path(), true);
    // The world signed in through a client of its own that has gone since; the tokens stayed in
    // the shared vault. This service has to read them and ask for the profile first, and until
    // then the pane would offer "Sign In" and no "Sign Out…".
    awaitUntil([&] { return bool(world.account->profile()); });
    // The window deletes itself on closing, so it is made with `new` and watched through a
    // QPointer, which turns null at that moment. A unique_ptr would delete it a second time.
    QPointer<SettingsWindow> settings = new SettingsWindow(false, true, nullptr, nullptr, &*world.account);
    settings->setAttribute(Qt::WA_DeleteOnClose);
    settings->show();
    settle();
    auto *pane = qobject_cast<AccountSettingsView *>(settings->currentWidget());
    ASSERT_TRUE(pane);
    // Must be set before the confirmation's click. The transport then keeps the notice waiting on
    // the client's thread, which opens the gap between "forgotten here" and "the service knows"
    // that the test looks into.
    world.signOutHeld = true;
    shownChild<QPushButton>(*pane, QStringLiteral("signOut"))->click();
    ASSERT_TRUE(pane->confirmation());
    pane->confirmation()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    // The vault is emptied before the notice is sent, so an empty vault shows that the sign-out is
    // under way, while profile() still has its value until the wait ends.
    awaitUntil([&] { return !world.vault->load(); }); // the client forgot it and is telling the service
    QTabBar *tabs = settings->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    settle();
    ASSERT_EQ(settings->currentIndex(), 1);
    EXPECT_TRUE(world.account->profile()) << "still waiting for the service";

    settings->close();
    awaitUntil([&] { return !settings; });
    // Waits with a limit of its own, 20 s, and keeps the result, so a sign-out that hangs is
    // reported with its reason. The notice stays held all this time, so success can't come from
    // the service having answered.
    const bool signedOut = runEventsUntil([&] { return !world.account->profile(); }, 20000);
    EXPECT_TRUE(signedOut) << "the closed pane's sign-out still waits for the service";
    // The transport holds a request before handing it to the fake service, and the fake logs what
    // reaches it; a held notice therefore counts as 0 here and as 1 once released.
    EXPECT_EQ(world.requests("native/signout", "POST"), 0) << "the notice is still held";
    // Also needed for the teardown: the client's thread loops while this flag is set, and the
    // world's destructor waits for the client to be let go.
    world.signOutHeld = false;
    awaitUntil([&] { return world.requests("native/signout", "POST") == 1; });
}

// Walks one pane through its life: signed out, a sign-in begun elsewhere, signed in, the account's
// library, a failed deletion and the sign-out. The steps build on one another, so a new check
// belongs at the point where its state holds.
TEST_F(AccountViews, AccountPaneRows)
{
    AccountWorld world(dir.path());
    // An empty display name, to see the dash that stands in the name's row; the email must still
    // appear in its own.
    world.service.setProfile(JSONValue::decode(R"({"id":"user-1","displayName":"","email":"ada@example.com"})"));
    AccountSettingsView pane(*world.account);
    pane.resize(760, 420);
    pane.show();
    settle();
    // The rows of the signed-out state. Neither "cancel" nor "signOut" may be offered, as there is
    // nothing to stop or to leave.
    EXPECT_EQ(labelText(pane, QStringLiteral("accountValue")), QStringLiteral("Not signed in"));
    ASSERT_TRUE(shownChild<QPushButton>(pane, QStringLiteral("signIn")));
    EXPECT_TRUE(shownChild<QPushButton>(pane, QStringLiteral("signIn"))->isEnabled());
    EXPECT_FALSE(shownChild<QPushButton>(pane, QStringLiteral("cancel")));
    EXPECT_FALSE(shownChild<QPushButton>(pane, QStringLiteral("signOut")));

    // A sign-in the gate started: busy here, and this pane's Cancel leaves it running.
    world.browser->follow = false;
    world.account->show(AccountGate::Decision::ask(false));
    // Started directly on the service, as the gate would do, so the pane has no sign-in of its own
    // to cancel. It still has to show that one is running.
    const int gates = world.account->signIn(false);
    settle();
    EXPECT_EQ(shownChild<QPushButton>(pane, QStringLiteral("signIn"))->text(), QStringLiteral("Signing In…"));
    EXPECT_FALSE(shownChild<QPushButton>(pane, QStringLiteral("createAccount"))->isEnabled());
    shownChild<QPushButton>(pane, QStringLiteral("cancel"))->click();
    settle();
    EXPECT_TRUE(world.account->signingIn()) << "not this pane's sign-in";
    // callback() visits the last authorise address and returns where the fake redirects; offer()
    // hands that to the waiting run. A true result proves that the run was still waiting, so the
    // pane's Cancel had not ended it.
    ASSERT_TRUE(world.browser->offer(world.browser->callback()));
    await(world.account->signInFinished());
    (void)gates;
    settle();

    // The sign-in brought the profile but no library, so that row must be missing and not stand
    // there empty.
    EXPECT_EQ(labelText(pane, QStringLiteral("name")), QStringLiteral("—"));
    EXPECT_EQ(labelText(pane, QStringLiteral("email")), QStringLiteral("ada@example.com"));
    EXPECT_EQ(labelText(pane, QStringLiteral("library")), QString()) << "the account names no library";
    // Lets the refresh that follows a sign-in end first. Otherwise refresh() below could meet one
    // that is already running, and it would be unclear which of them brought the library.
    awaitUntil([&] { return world.account->connected() && !world.account->refreshing(); });
    // Written through the account's own settings, as a change on this computer would be. The pane
    // reads it back as provider and path joined by "›": Dropbox and "Apps/TovraNotes" give
    // "Dropbox › Apps/TovraNotes".
    world.account->settings().set(SharedSetting::library,
                                  LibraryLocation(LibraryLocation::Provider::dropbox, QStringLiteral("Apps/TovraNotes"),
                                                  std::nullopt, false)
                                      .json());
    world.account->refresh();
    awaitUntil([&] { return world.account->accountLibrary().kind == AccountLibrary::Kind::known; });
    settle();
    EXPECT_EQ(labelText(pane, QStringLiteral("library")), QStringLiteral("Dropbox › Apps/TovraNotes"));
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-account.png")));

    // Deleting fails: the service's text in orange under its button; still signed in.
    world.service.queueReply("api/account", LoopbackHttpServer::Reply::text(503, ""));
    // The 503 queued above has to be in place before this request goes out, as it replaces the
    // fake's normal answer to it; without it the deletion would succeed and the rest of the test
    // would have no account.
    shownChild<QPushButton>(pane, QStringLiteral("deleteAccount"))->click();
    ASSERT_TRUE(pane.confirmation());
    EXPECT_EQ(pane.confirmation()->text(), QStringLiteral("Delete your TovraNotes account?"));
    EXPECT_TRUE(pane.confirmation()->informativeText().contains(
        QStringLiteral("A TovraNotes subscription isn't cancelled with it: it's billed until you cancel it where you "
                       "subscribed.")));
    // Holds the request so that the busy state lasts long enough to be looked at. Without it the
    // answer might be in before the button's text is read.
    world.held = true;
    pane.confirmation()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    settle();
    EXPECT_EQ(shownChild<QPushButton>(pane, QStringLiteral("deleteAccount"))->text(), QStringLiteral("Deleting Account…"));
    EXPECT_FALSE(shownChild<QPushButton>(pane, QStringLiteral("deleteAccount"))->isEnabled());
    // Releases the request, which now gets the queued 503. The pane treats this empty answer like
    // a service that can't be reached, hence the text compared below.
    world.held = false;
    awaitUntil([&] { return !world.account->deletingAccount(); });
    settle();
    EXPECT_EQ(labelText(pane, QStringLiteral("deleteAccountError")),
              AccountService::deleteMessage(AccountError::unreachable()));

    // "Sign Out…", Cancel: nothing; "Sign Out": signed out.
    shownChild<QPushButton>(pane, QStringLiteral("signOut"))->click();
    // The first round ends in Cancel and the profile must still be there; the second one confirms.
    // Both go through a new confirmation, since clicking "Sign Out…" again asks again.
    pane.confirmation()->findChild<QPushButton *>(QStringLiteral("cancelConfirmation"))->click();
    settle();
    EXPECT_TRUE(world.account->profile());
    shownChild<QPushButton>(pane, QStringLiteral("signOut"))->click();
    EXPECT_EQ(pane.confirmation()->text(), QStringLiteral("Sign out of TovraNotes on this computer?"));
    pane.confirmation()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    // The profile goes only after the service was told or the wait for it ran out, so this is
    // awaited and not read right after the click.
    awaitUntil([&] { return !world.account->profile(); });
    settle();
    EXPECT_EQ(labelText(pane, QStringLiteral("accountValue")), QStringLiteral("Not signed in"));
}

// An account can name a library and the pane must still keep quiet about it while the account
// counts as high risk. The setting is filled in on purpose: without it the row would be missing
// anyway and the test would prove nothing.
TEST_F(AccountViews, HighRiskHidesTheLibraryRow)
{
    AccountWorld world(dir.path(), true);
    // Decides with the outcome of a launch that is resuming, and is awaited so that the state is
    // final before the setting is written and the pane is built.
    await(world.account->decide(Launch::resuming().outcome()));
    world.account->settings().set(SharedSetting::library,
                                  LibraryLocation(LibraryLocation::Provider::box, std::nullopt, std::nullopt, false).json());
    // Built after the decision and the setting, so its first layout already has to leave the row
    // out; no events are run before the check.
    AccountSettingsView pane(*world.account);
    EXPECT_TRUE(world.account->highRisk());
    EXPECT_FALSE(world.account->shownLibrary());
    EXPECT_EQ(labelText(pane, QStringLiteral("library")), QString());
}

// Pins the wording of the library questions and of the card, without an account or a server: the
// texts depend on nothing but the question or location passed in.
TEST_F(AccountViews, LibraryPromptTexts)
{
    const LibraryLocation iCloud(LibraryLocation::Provider::iCloud, std::nullopt, std::nullopt, false);
    const LibraryLocation dropboxA(LibraryLocation::Provider::dropbox, QStringLiteral("A"), std::nullopt, false);
    const LibraryLocation dropboxB(LibraryLocation::Provider::dropbox, QStringLiteral("B"), std::nullopt, false);
    // The one location here whose last value is true, which is what brings up the note about
    // encryption on its card. The same location in a question doesn't change the wording there.
    const LibraryLocation oneDrive(LibraryLocation::Provider::oneDrive, QStringLiteral("Notes"), QStringLiteral("r"), true);
    struct Case {
        LibraryQuestion question;
        QString title, message;
    };
    // The shared end of the `differ` messages. It starts with the full stop because the place's
    // name comes right before it; the `offer` message has an ending of its own.
    const QString tail = QStringLiteral(". Keep using this computer's library and make it your account's, or open your "
                                        "account's library here: this computer's notes are added to it, and nothing is "
                                        "deleted.");
    // The second case has iCloud on both sides: naming the two places would give the same words
    // twice, so the text says "another TovraNotes library in iCloud". Two Dropbox folders, A and
    // B, can be told apart by path and are simply named.
    const Case cases[] = {
        {LibraryQuestion::offer(dropboxA), "Open your notes from Dropbox?",
         "Your TovraNotes account says your notes are in Dropbox › A. This computer keeps its notes on this computer "
         "only. Open your account's library here: this computer's notes are added to it, and nothing is deleted."},
        {LibraryQuestion::differ(iCloud, iCloud), "Your account's notes are somewhere else",
         "This computer keeps its notes in iCloud. Your TovraNotes account says your notes are in another TovraNotes "
         "library in iCloud" + tail},
        {LibraryQuestion::differ(dropboxA, dropboxB), "Your account's notes are somewhere else",
         "This computer keeps its notes in Dropbox › A. Your TovraNotes account says your notes are in Dropbox › B" + tail},
        {LibraryQuestion::differ(dropboxA, oneDrive), "Your account's notes are somewhere else",
         "This computer keeps its notes in Dropbox › A. Your TovraNotes account says your notes are in Microsoft "
         "OneDrive › Notes" + tail},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AccountLibraryPrompts::title(c.question), c.title);
        EXPECT_EQ(AccountLibraryPrompts::message(c.question), c.message);
    }
    // An empty path must be treated like none, or the title would end in a dangling separator, as
    // in "Box › ".
    EXPECT_EQ(libraryTitle(LibraryLocation(LibraryLocation::Provider::box, QStringLiteral(""), std::nullopt, false)),
              QStringLiteral("Box")) << "an empty path is no path";

    // `button` is empty when the card has no button, and `encryptedNote` says whether the
    // encryption label exists.
    struct Card {
        LibraryLocation library;
        bool available;
        QString detail, button;
        bool encryptedNote;
    };
    // The last card is for a provider that this build can't open: it explains that and offers no
    // button, instead of one that leads nowhere. The button's words also vary: "Connect OneDrive"
    // but "Use iCloud".
    const Card cards[] = {
        {oneDrive, true, "Sign in to Microsoft OneDrive to open them here.", "Connect OneDrive", true},
        {iCloud, true, "Sign in to iCloud to open them here.", "Use iCloud", false},
        {dropboxA, false, "This version of TovraNotes can't open Dropbox yet. Choose another place below.", "", false},
    };
    for (const Card &c : cards) {
        // Without an action to run, as the cards are only read. They aren't shown either;
        // labelText copes with that.
        AccountLibraryCard card(c.library, c.available, {});
        EXPECT_EQ(labelText(card, QStringLiteral("cardTitle")), AccountLibraryCard::heading(c.library));
        EXPECT_EQ(labelText(card, QStringLiteral("cardDetail")), c.detail);
        QPushButton *button = card.findChild<QPushButton *>(QStringLiteral("cardConnect"));
        // A missing button is compared as an empty text, which keeps the check valid for the card
        // that has none and avoids a null pointer.
        EXPECT_EQ(button ? button->text() : QString(), c.button);
        EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("cardEncrypted")) != nullptr, c.encryptedNote);
    }
}

// The first-run storage screen is a page of the main window, not a dialog: Return still runs the
// card's button there.
TEST(AccountLibraryCardKeys, ReturnRunsTheConnectButtonInAPlainWindow)
{
    // A plain QWidget on purpose. Qt presses a default button on Return only inside a QDialog, so
    // in a dialog this test would pass even if the card did nothing for the key.
    QWidget window;
    int connects = 0;
    // The window becomes the card's parent and deletes it, so no pointer is kept.
    new AccountLibraryCard(LibraryLocation(LibraryLocation::Provider::dropbox, QStringLiteral("Notes"), std::nullopt, false),
                           true, [&connects] { ++connects; }, &window);
    window.show();
    window.activateWindow();
    // A key press needs an active window with a focus to go to; sending it earlier could lose it
    // and look like a broken card.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    // Waits for the first run and then asks for exactly one, so a key handled by both the card and
    // its button shows up as 2.
    awaitUntil([&] { return connects > 0; });
    EXPECT_EQ(connects, 1);
}

// Follows one library question from the service to the screen: the alert appears by itself, its
// button opens the change-storage dialog on the account's library, and dismissing that dialog ends
// the request in the service too.
TEST_F(AccountViews, PromptsFollowTheServiceAndOpenTheAccountsLibrary)
{
    ProviderConfiguration place;
    place.kind = StorageProviderKind::local;
    // This computer keeps its notes locally, without a provider. That makes the question an offer
    // to open the account's library; a library with another provider would give the "somewhere
    // else" question instead.
    StorageConfigurationStore(dir.path()).save(StorageConfiguration::make(place, std::nullopt, std::nullopt, Instant(1)));
    AccountWorld world(dir.path(), true);
    const LibraryLocation oneDrive(LibraryLocation::Provider::oneDrive, QStringLiteral("Notes"), std::nullopt, true);
    // Put on the fake service and not into this computer's settings, so the location has to travel
    // through a refresh before it can raise the question.
    world.service.setSettings({{QStringLiteral("library"), SettingEntry{oneDrive.json(), 5}}}, 1);
    auto launched = std::make_shared<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")),
                                               nullptr, std::make_unique<StorageService>(StorageConfigurationStore(dir.path())));
    QWidget window;
    window.resize(760, 560);
    window.show();
    // Made before the decision, so it sees the question come up as a change of the service and
    // doesn't depend on finding it there already.
    AccountLibraryPrompts prompts(*world.account, &window);
    // The decision comes first and the library's host is attached after it. The question compares
    // the account's library with this one, so it needs both and can't be expected before the
    // attach.
    await(world.account->decide(Launch::ready(launched).outcome()));
    world.account->attach(ModelAccountHost::of(*launched));
    awaitUntil([&] { return prompts.alert() != nullptr; });
    EXPECT_EQ(prompts.alert()->text(), QStringLiteral("Open your notes from Microsoft OneDrive?"));
    QPushButton *open = nullptr;
    // The alert's buttons are searched by their text; a changed label leaves `open` null and stops
    // at the assertion below.
    for (QAbstractButton *b : prompts.alert()->buttons()) {
        if (b->text() == QStringLiteral("Open Your Account's Library…"))
            open = qobject_cast<QPushButton *>(b);
    }
    ASSERT_TRUE(open);
    open->click();
    awaitUntil([&] { return prompts.sheet() != nullptr; });
    // Answering takes the question away at once, though the library isn't open yet; otherwise the
    // same alert could come up again over the sheet.
    EXPECT_FALSE(world.account->libraryQuestion());
    QDialog *sheet = prompts.sheet();
    settle();
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("account-library.png")));
    EXPECT_EQ(labelText(*sheet, QStringLiteral("cardTitle")), QStringLiteral("Your notes are in Microsoft OneDrive › Notes."));
    EXPECT_TRUE(qobject_cast<ChangeStorageView *>(sheet)) << "the account's library opens in the change-storage dialog";
    EXPECT_FALSE(shownChild<QPushButton>(*sheet, QStringLiteral("cardConnect"))) << "no OneDrive in this build";
    // Dismissing the sheet must clear openingLibrary(). A request left standing would make the
    // service believe that the dialog is still at work.
    sheet->reject();
    settle();
    EXPECT_FALSE(world.account->openingLibrary()) << "closing the sheet ends the request";
}

// A library kept here whose account gate is up: Window > Tasks and Window > Calendar open the
// gate's placeholder, not their windows.
TEST_F(AccountViews, SecondaryWindowsWaitForTheGate)
{
    // The environment is set before the application is made, which reads it. Declared first, these
    // guards are also destroyed last, so the old values return only when the application has gone.
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    // The account may be put off here because a local library exists. SignInEndToEnd has the
    // opposite, showing(true), for a library with no storage chosen.
    ASSERT_EQ(app.account()->gate(), Gate::showing(false));
    ASSERT_FALSE(app.launch().model()->storage().needsSetup());
    for (const QString &identifier : {QStringLiteral("tasks"), QStringLiteral("calendar")}) {
        app.showWindow(identifier);
        QWidget *shown = nullptr;
        // Searches the real top-level windows, as a user would see them; a hidden leftover of the
        // same name doesn't count.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == identifier)
                shown = window;
        ASSERT_TRUE(shown) << identifier.toStdString();
        EXPECT_EQ(labelText(*shown, QStringLiteral("title")), QStringLiteral("Sign In to TovraNotes")) << identifier.toStdString();
        // Closes the placeholder so that the next round starts with no secondary window open.
        shown->close();
    }
}

// Tasks, Calendar and Ask Your Notes windows already open follow the gate: signing in puts the
// windows in the placeholders' places (Ask Your Notes waits as an empty window); a gate that comes
// back puts the placeholders back, and nothing of the library's tasks, events or questions stays behind.
TEST_F(AccountViews, OpenSecondaryWindowsFollowTheGate)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    AccountService &account = *app.account();
    ASSERT_EQ(account.gate(), Gate::showing(false));
    // Finds the shown window of a kind and also fails if there are two, which would happen if a
    // placeholder stayed up beside the window that replaces it.
    const auto shown = [](const QString &identifier) {
        QWidget *found = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == identifier) {
                EXPECT_FALSE(found) << "one window of " << identifier.toStdString();
                found = window;
            }
        return found;
    };
    // Replaced windows go through deleteLater(), which settle() alone doesn't carry out. Sending
    // DeferredDelete here lets the checks below tell a deleted window from a hidden one.
    const auto settled = [] {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const QStringList identifiers{QStringLiteral("tasks"), QStringLiteral("calendar")};
    std::map<QString, QRect> places;
    for (const QString &identifier : identifiers) {
        app.showWindow(identifier);
        QWidget *window = shown(identifier);
        ASSERT_TRUE(window) << identifier.toStdString();
        // Gives each window a place and size that differ from those it opened with, so keeping
        // them can't happen by accident. places.size() is read before the entry is added: tasks
        // stands at x = 30, calendar at 70, and both are 20 by 10 smaller than before.
        window->setGeometry(QRect(QPoint(30 + int(places.size()) * 40, 60), window->size() - QSize(20, 10)));
        places[identifier] = window->geometry();
        EXPECT_EQ(labelText(*window, QStringLiteral("title")), QStringLiteral("Sign In to TovraNotes"));
    }
    // Ask Your Notes is looked up by its title, because the waiting window and the real one are
    // different classes that share it.
    const auto asking = [] {
        QWidget *found = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QStringLiteral("Ask Your Notes")) {
                EXPECT_FALSE(found) << "one Ask Your Notes window";
                found = window;
            }
        return found;
    };
    app.showWindow(QStringLiteral("ask"));
    QWidget *waiting = asking();
    ASSERT_TRUE(waiting);
    // Behind the gate the window is empty: neither the real view nor the sign-in placeholder that
    // the other two show.
    EXPECT_FALSE(qobject_cast<AskView *>(waiting));
    EXPECT_TRUE(waiting->findChildren<QLabel *>().isEmpty()) << "empty: no placeholder";
    waiting->setGeometry(QRect(QPoint(150, 60), waiting->size() - QSize(20, 10)));
    const QRect askPlace = waiting->geometry();

    // The test browser follows the redirect by itself by default, so this one call runs a whole
    // sign-in and opens the gate.
    account.signIn(false);
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    settled();
    // The casts prove that the real windows took the places. A placeholder has the same object
    // name and would pass a search by name alone.
    EXPECT_TRUE(qobject_cast<TasksWindow *>(shown(QStringLiteral("tasks"))));
    EXPECT_TRUE(qobject_cast<CalendarPageWindow *>(shown(QStringLiteral("calendar"))));
    for (const QString &identifier : identifiers) {
        QWidget *window = shown(identifier);
        ASSERT_TRUE(window) << identifier.toStdString();
        EXPECT_EQ(window->geometry(), places[identifier]) << identifier.toStdString();
    }
    ASSERT_TRUE(qobject_cast<AskView *>(asking()));
    EXPECT_EQ(asking()->geometry(), askPlace);

    // Asks again with the windows open, which is the way back: each must turn into its placeholder
    // at the same place and size.
    account.show(AccountGate::Decision::ask(false));
    settled();
    for (const QString &identifier : identifiers) {
        QWidget *window = shown(identifier);
        ASSERT_TRUE(window) << identifier.toStdString();
        EXPECT_EQ(labelText(*window, QStringLiteral("title")), QStringLiteral("Sign In to TovraNotes"))
            << identifier.toStdString();
        EXPECT_EQ(window->geometry(), places[identifier]) << identifier.toStdString();
    }
    ASSERT_TRUE(asking());
    EXPECT_EQ(asking()->geometry(), askPlace);
    // allWidgets() also covers hidden windows and children, so content that was merely hidden
    // behind the placeholder is found here. This relies on the deferred deletions having been
    // carried out above.
    for (QWidget *widget : QApplication::allWidgets()) {
        EXPECT_FALSE(qobject_cast<TasksWindow *>(widget)) << "the tasks window went";
        EXPECT_FALSE(qobject_cast<CalendarPageWindow *>(widget)) << "the calendar window went";
        EXPECT_FALSE(qobject_cast<AskView *>(widget)) << "the ask view went";
    }
}

// An open Settings window follows the gate: Ctrl+, behind it shows the four tabs that need no
// library; signing in brings the library's tabs into the same window's place, on the tab it
// showed; the gate coming back takes them away again, and their panes with them.
TEST_F(AccountViews, AnOpenSettingsWindowFollowsTheGate)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    AccountService &account = *app.account();
    ASSERT_EQ(account.gate(), Gate::showing(false));
    MainWindow *main = app.mainWindow();
    ASSERT_TRUE(main);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    // Typed in the active main window, so the shortcut itself is shown to work while the gate is
    // up, not just the function behind it.
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    const auto settings = [] {
        SettingsWindow *found = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<SettingsWindow *>(window); shown && shown->isVisible()) {
                EXPECT_FALSE(found) << "one Settings window";
                found = shown;
            }
        return found;
    };
    // Accepts a null window and then gives an empty list, so a Settings window that is missing
    // shows as a failed comparison and not as a crash.
    const auto labels = [](QTabWidget *tabs) {
        QStringList out;
        for (int i = 0; tabs && i < tabs->count(); ++i)
            out << tabs->tabText(i);
        return out;
    };
    const QStringList few{QStringLiteral("Account"), QStringLiteral("General"), QStringLiteral("Appearance"),
                          QStringLiteral("Web Clipper")};
    awaitUntil([&] { return settings() != nullptr; });
    EXPECT_EQ(labels(settings()), few);
    // Tab 3 is Web Clipper, the last of the four. Once the library's tabs are in, the same pane
    // stands at index 6, so the test later compares the tab's name; keeping the bare index would
    // land on Appearance.
    settings()->setCurrentIndex(3);
    settings()->move(70, 40);
    const QPoint place = settings()->pos();
    const auto settled = [] {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    account.signIn(false);
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    settled();
    ASSERT_TRUE(settings());
    // The order counts as well as the names: the library's tabs are fitted in between the four and
    // not added at the end. The doubled "&&" is how Qt writes a plain ampersand in a tab's text,
    // where a single one marks a shortcut.
    EXPECT_EQ(labels(settings()),
              (QStringList{QStringLiteral("Account"), QStringLiteral("Storage && Sync"), QStringLiteral("General"),
                           QStringLiteral("Appearance"), QStringLiteral("Privacy && Security"), QStringLiteral("Import"),
                           QStringLiteral("Web Clipper"), QStringLiteral("Calendar"), QStringLiteral("AI"),
                           QStringLiteral("Signatures")}));
    EXPECT_EQ(settings()->tabText(settings()->currentIndex()), QStringLiteral("Web Clipper"));
    EXPECT_EQ(settings()->pos(), place);

    account.show(AccountGate::Decision::ask(false));
    settled();
    ASSERT_TRUE(settings());
    EXPECT_EQ(labels(settings()), few);
    // The window shrinks back to four tabs where it stands. Its security pane must be gone from
    // the whole process, looked for among all widgets by the object name of its symbol.
    EXPECT_EQ(settings()->pos(), place);
    for (QWidget *widget : QApplication::allWidgets())
        EXPECT_NE(widget->objectName(), QStringLiteral("lock.shield")) << "the security pane went";
}

// Settings opened over the lock screen shows the four tabs that need no library; unlocking the
// encrypted library, as typed on that screen, brings the library's tabs into the open window.
TEST_F(AccountViews, SettingsOpenOverTheLockScreenShowsTheLibrarysTabsOnceUnlocked)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    // The encrypted library has to lie in the data folder before the start, so that the launch
    // finds it and stops at the lock.
    ASSERT_TRUE(VaultFixture::copyTo(dir.path() + QStringLiteral("/vault")));
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    ASSERT_EQ(app.launch().state(), Launch::State::locked);
    AccountService &account = *app.account();
    // Passes the account's gate first; the library behind it stays locked, which is the state this
    // test is about: signed in, but still with four tabs.
    account.signIn(false);
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    MainWindow *main = app.mainWindow();
    ASSERT_TRUE(main);
    // The lock screen replaces the gate through the event loop, and findChild gives null until
    // then, hence the double look in the condition.
    awaitUntil([&] { return main->findChild<LockView *>() && main->findChild<LockView *>()->isVisible(); });
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    // Returns the first Settings window that is shown, or a null pointer of the same type, which
    // the lambda needs for its two returns to agree.
    const auto settings = [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<SettingsWindow *>(window); shown && shown->isVisible())
                return shown;
        return static_cast<SettingsWindow *>(nullptr);
    };
    awaitUntil([&] { return settings() != nullptr; });
    EXPECT_EQ(settings()->count(), 4);

    LockView *lock = main->findChild<LockView *>();
    // Types into the lock's own field and presses its button, so the unlocking runs the way it
    // does for a user. Deriving the key takes time, so the ready state is awaited.
    QTest::keyClicks(lock->field(), VaultFixture::passphrase());
    QTest::mouseClick(lock->unlockButton(), Qt::LeftButton);
    awaitUntil([&] { return app.launch().state() == Launch::State::ready; });
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(settings());
    EXPECT_EQ(settings()->count(), 10);
    // The same object name that must be absent behind the gate must be present here, which also
    // shows that the other test searches for a name that really exists.
    EXPECT_TRUE(settings()->findChild<QWidget *>(QStringLiteral("lock.shield")));
}

// Behind the account's gate nothing of the library runs: no sync, no background jobs, no clip
// inbox (and no load of its own, whose reminders would post notifications that lead nowhere);
// they start once the gate has passed, here through signing in.
TEST_F(AccountViews, TheLibrarysWorkWaitsForTheGate)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    AccountService &account = *app.account();
    ASSERT_EQ(account.gate(), Gate::showing(false));
    AppModel *model = app.launch().model().get();
    ASSERT_TRUE(model);
    ASSERT_FALSE(model->storage().needsSetup());
    // Gives a load begun by mistake the chance to show itself before the check that nothing was
    // loaded.
    settle();
    EXPECT_FALSE(model->loaded()) << "no load behind the gate";
    // A load of the test's own comes after any the application started, on the same store.
    await(model->load());
    settle();
    // With the library now loaded by the test, the gate is the one thing left that holds the work
    // back; a start that hung on loading alone would be caught here.
    EXPECT_FALSE(model->storage().started()) << "no sync behind the gate";
    EXPECT_FALSE(model->jobsStarted());
    EXPECT_FALSE(model->clips().started());

    account.signIn(false);
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    // Storage and clip inbox start some turns after the gate has passed, so both are awaited
    // before the background jobs are checked.
    awaitUntil([&] { return model->storage().started() && model->clips().started(); });
    EXPECT_TRUE(model->jobsStarted());
    // Sync has to report to this model's own host; without it the storage would be running with
    // nobody taking in its changes.
    EXPECT_EQ(model->storage().host(), &model->syncHost());
}

// Links handed on by a second launch behind the account's gate: only a sealed note is taken
// then. A clip waits in its inbox until the library's work starts (it is taken once signed in),
// and a note link opens nothing.
TEST_F(AccountViews, BehindTheGateOnlySealedNotesAreTakenAndClipsWait)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    AccountService &account = *app.account();
    ASSERT_EQ(account.gate(), Gate::showing(false));
    AppModel *model = app.launch().model().get();
    ASSERT_TRUE(model);
    const QString linked = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Linked"))).id;
    // A second note, made later, so that the library has something else to select. Were "Linked"
    // the only note, it would end up selected after signing in whether or not the link had been
    // followed.
    resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Newer")));
    const QString clipID = QStringLiteral("0190f0a0-0000-7000-8000-000000000042");
    const QByteArray clip = QJsonDocument(QJsonObject{{"version", 1}, {"noteID", clipID}, {"mode", "article"},
                                                      {"url", "https://example.org/"}, {"title", "Clipped page"},
                                                      {"images", QJsonArray()}, {"tags", QJsonArray()},
                                                      {"capturedAt", "2026-01-01T00:00:00Z"}, {"html", "<p>Body</p>"}})
                                .toJson(QJsonDocument::Compact);
    // The clip goes through the real reader first, since deposit() takes both the parsed clip and
    // its raw bytes. A mistake in the JSON above then fails here and not as a clip that is
    // mysteriously not taken.
    const auto read = WebClip::read(clip);
    ASSERT_TRUE(std::holds_alternative<WebClip>(read));
    ASSERT_TRUE(ClipInbox::deposit(std::get<WebClip>(read), clip, dir.path()));
    const QString inbox = ClipInbox::inboxPath(dir.path());
    ASSERT_EQ(QDir(inbox).entryList(QDir::Files).size(), 1);
    // The upper-case ending checks that sealed files are recognised without regard to case. The
    // content isn't a real sealed note, as the test goes no further than the file's path being
    // queued.
    const QString sealed = dir.filePath(QStringLiteral("From Ada.TOVRASEAL"));
    QFile file(sealed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sealed");
    file.close();

    // In the order given: the sealed file, taken last, shows that the others were handled.
    ASSERT_TRUE(TovraNotesApp::forwardToRunning({QStringLiteral("tovranotes"), QStringLiteral("tovranotes://clip"),
                                                 QStringLiteral("tovranotes://note/") + linked, sealed}));
    awaitUntil([&] { return SealedInbox::shared().pending().contains(sealed); });
    // No pass over the inbox took place and the file is still there: the clip was neither taken
    // nor lost.
    EXPECT_EQ(model->clips().passes(), 0) << "no clip is taken behind the gate";
    EXPECT_EQ(QDir(inbox).entryList(QDir::Files).size(), 1);
    // The sealed inbox is shared by the whole process, so it is emptied here; a path left in it
    // would reach the signed-in application and the tests that follow.
    while (!SealedInbox::shared().take().isEmpty()) {
    }

    account.signIn(false);
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    // The clip's file goes away when it has been taken in. The note is then looked up by the ID
    // that the clip carried, which the new note must have.
    awaitUntil([&] { return QDir(inbox).entryList(QDir::Files).isEmpty(); });
    auto taken = model->store().notes().summary(clipID);
    await(taken);
    EXPECT_EQ(resultOf(taken).title, QStringLiteral("Clipped page")) << "the clip waited for the library's work";
    // Waits until some note is selected. An empty selection also differs from `linked`, so without
    // this wait the check below would pass before anything had been decided.
    awaitUntil([&] { return model->loaded() && model->presentation().selectedNoteID().has_value(); });
    EXPECT_NE(model->presentation().selectedNoteID(), linked) << "the note link behind the gate opened nothing";
}

// Closing the main window while the Tasks or Calendar window is open only hides it; the
// application ends when the last window closes, or through Quit TovraNotes (Ctrl+Q, typed in a
// window that stays) whatever is open. A note link brings the hidden main window back.
TEST_F(AccountViews, TheLastWindowClosingQuits)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    // Counts how often the application reports its main window gone, which is the sign of quitting
    // here; the test's own event loop doesn't end with it.
    QSignalSpy gone(&app, &TovraNotesApp::mainWindowGone);
    const auto shownWindow = [](const QString &identifier) -> QWidget * {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == identifier)
                return window;
        return nullptr;
    };
    // The second settle() runs what the deletions themselves set off, such as the check whether
    // another window is still open.
    const auto settled = [] {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    };
    // A QPointer turns null when the window is deleted, so the test can tell hidden (pointer set,
    // not visible) from gone.
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_TRUE(main && main->isVisible());
    app.showWindow(QStringLiteral("tasks"));
    app.showWindow(QStringLiteral("calendar"));
    QPointer<QWidget> tasks = shownWindow(QStringLiteral("tasks"));
    QPointer<QWidget> calendar = shownWindow(QStringLiteral("calendar"));
    ASSERT_TRUE(tasks && calendar);

    // close() returns false because the window refuses the close event and hides itself instead.
    // That is the expected result while other windows are open.
    EXPECT_FALSE(main->close());
    settled();
    ASSERT_TRUE(main) << "hidden, not deleted";
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(gone.count(), 0);
    // A note link opened from outside needs the main window: it comes back.
    app.open(QStringLiteral("tovranotes://note/0190a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b"));
    EXPECT_TRUE(main->isVisible());
    // Closed a second time after being brought back, to see that the rule still holds then and not
    // just for the first closing.
    main->close();
    settled();
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isVisible());

    tasks->close();
    settled();
    EXPECT_EQ(gone.count(), 0) << "the calendar window is still open";
    // With the main window hidden, this is the last one shown, so its closing ends the
    // application, and the signal must come exactly once.
    calendar->close();
    awaitUntil([&] { return gone.count() > 0; });
    EXPECT_EQ(gone.count(), 1);
}

// The missed reminders' sheet stands in the main window while that is open and in the Tasks
// window while it is closed: a reminder missed with the main window closed shows in the Tasks
// window, and a note link bringing the main window back takes the sheet there, never in both.
TEST_F(AccountViews, TheTasksWindowHoldsTheMissedRemindersOnlyWhileTheMainWindowIsClosed)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    // Starts signed in, so the gate is passed from the beginning and the library loads without a
    // sign-in in between.
    AccountWorld world(dir.path(), true);
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    ASSERT_EQ(app.account()->gate(), Gate::passed());
    AppModel *model = app.launch().model().get();
    ASSERT_TRUE(model);
    awaitUntil([&] { return model->loaded(); });
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_TRUE(main && main->isVisible());
    app.showWindow(QStringLiteral("tasks"));
    QPointer<TasksWindow> tasks;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *shown = qobject_cast<TasksWindow *>(window); shown && shown->isVisible())
            tasks = shown;
    ASSERT_TRUE(tasks);
    // Where a sheet shows: "main", "tasks", both or neither.
    const auto sheets = [&] {
        QStringList where;
        // A sheet whose parent lies in the Tasks window counts as "tasks", any other as "main",
        // including one with no parent. Sorting makes the result independent of the order of
        // windows.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *sheet = qobject_cast<MissedRemindersSheet *>(window); sheet && sheet->isVisible())
                where << (sheet->parentWidget() && sheet->parentWidget()->window() == tasks.data() ? QStringLiteral("tasks")
                                                                                                 : QStringLiteral("main"));
        where.sort();
        return where;
    };

    // The main window is closed before the reminder comes due, so the sheet has to appear in the
    // Tasks window from the start and not move there.
    EXPECT_FALSE(main->close());
    ASSERT_TRUE(main && !main->isVisible());
    const NoteSummary note =
        resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Home"), paragraphs({QStringLiteral("Fix")})));
    // A reminder due now, and the scheduler ten minutes on, as after a sleep: it came due unseen.
    const Instant due = Instant::now();
    // The scheduler's clock stands 600 s past the due time while the reminder is written with the
    // real one. When it looks, the moment has passed without a notification, which makes the
    // reminder a missed one.
    model->reminders().setClock([due] { return due.adding(600); });
    TaskRecord task;
    task.id = ID::make();
    task.noteID = note.id;
    task.blockID = ID::make();
    task.title = QStringLiteral("Call the plumber");
    // The task is written straight to the store, and awaited, because the reminder set next refers
    // to it by its ID.
    await(model->store().tasks().perform(TaskCommand::Create{task, 0}, ID::make()));
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = task.id;
    reminder.kind = Reminder::Kind::absolute(due);
    await(model->store().tasks().perform(TaskCommand::SetReminders{task.id, {reminder}}, ID::make()));
    // The store was changed behind the model's back, so the tasks are read again first;
    // reconcile() then works on reminders that the model knows. In the other order it could miss
    // the new one.
    await(model->tasks().reloadAll());
    await(model->reminders().reconcile());
    ASSERT_EQ(model->reminders().missed().size(), 1u);
    // Compares the whole list, so a sheet that showed in both windows would fail too, as {"main",
    // "tasks"}.
    awaitUntil([&] { return sheets() == QStringList{QStringLiteral("tasks")}; });

    app.open(QStringLiteral("tovranotes://note/") + note.id);
    ASSERT_TRUE(main->isVisible());
    awaitUntil([&] { return sheets() == QStringList{QStringLiteral("main")}; });

    // Dealt with in the main window, it goes from both.
    auto *sheet = main->findChild<MissedRemindersSheet *>();
    ASSERT_TRUE(sheet);
    sheet->doneButton()->click();
    // Done clears the missed list at once, while the sheet closes through the event loop and is
    // awaited.
    EXPECT_TRUE(model->reminders().missed().empty());
    awaitUntil([&] { return sheets().isEmpty(); });
}

// The teleprompter is a window of the application as the others are: closing the main window
// while it reads only hides the main one, and the teleprompter closing last (Escape) quits.
TEST_F(AccountViews, TheTeleprompterCountsAsAWindowWhenTheMainOneCloses)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path(), true);
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    ASSERT_EQ(app.account()->gate(), Gate::passed());
    AppModel *model = app.launch().model().get();
    ASSERT_TRUE(model);
    awaitUntil([&] { return model->loaded(); });
    const NoteSummary talk = resultOf(model->store()
                                 .notes()
                                 .createNote(std::nullopt, QStringLiteral("Talk"), paragraphs({QStringLiteral("Good evening, all.")})));
    // The note was made directly in the store, so the list is read again before the note is
    // selected in it.
    await(model->noteList().refreshNotes());
    model->presentation().setSelectedNoteID(talk.id);
    QSignalSpy gone(&app, &TovraNotesApp::mainWindowGone);
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_TRUE(main && main->isVisible());
    QAction *teleprompter = main->findChild<QAction *>(QStringLiteral("teleprompter"));
    ASSERT_TRUE(teleprompter);
    // The action becomes available some time after the selection, and triggering a disabled
    // QAction does nothing.
    awaitUntil([&] { return teleprompter->isEnabled(); });
    teleprompter->trigger();
    awaitUntil([&] { return TeleprompterWindow::shown() && TeleprompterWindow::shown()->isVisible(); });
    // Kept in a QPointer, because the window may delete itself when it closes.
    QPointer<TeleprompterWindow> reading = TeleprompterWindow::shown();

    EXPECT_FALSE(main->close()) << "the teleprompter is still open";
    settle();
    ASSERT_TRUE(main) << "hidden, not deleted";
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(gone.count(), 0);

    ASSERT_TRUE(reading);
    // Sent to the screen inside the window, which is what handles the key. It is the last window
    // shown, so Escape both closes it and ends the application.
    QTest::keyClick(&reading->screen(), Qt::Key_Escape);
    awaitUntil([&] { return gone.count() > 0; });
    EXPECT_EQ(gone.count(), 1);
}

// Ctrl+Q must quit from a secondary window while the main one is hidden and has no focus to
// receive the shortcut. No one is signed in, so the Tasks window here is the gate's placeholder,
// which needs the shortcuts just as the real window does.
TEST_F(AccountViews, CtrlQQuitsFromAWindowLeftOpen)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    startOnLocalLibrary(app, world);
    QSignalSpy gone(&app, &TovraNotesApp::mainWindowGone);
    QPointer<MainWindow> main = app.mainWindow();
    app.showWindow(QStringLiteral("tasks"));
    QPointer<QWidget> tasks;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QStringLiteral("tasks"))
            tasks = window;
    ASSERT_TRUE(tasks);
    main->close();
    settle();
    // Carries out pending deletions, so the pointer check that follows proves that the main window
    // is hidden and not merely about to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(main && !main->isVisible());
    // Nothing has quit so far; the signal counted at the end therefore comes from Ctrl+Q.
    ASSERT_EQ(gone.count(), 0);
    tasks->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tasks.data()));
    // The application menu's other keys work there too: Settings opens over the hidden main window.
    QTest::keyClick(tasks.data(), Qt::Key_Comma, Qt::ControlModifier);
    awaitUntil([&] {
        const QWidgetList shown = QApplication::topLevelWidgets();
        return std::any_of(shown.begin(), shown.end(), [](QWidget *window) {
            return window->isVisible() && window->objectName() == QStringLiteral("settings");
        });
    });
    // The Settings window took the activation when it opened, so the Tasks window has to get it
    // back before the next key.
    tasks->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tasks.data()));
    QTest::keyClick(tasks.data(), Qt::Key_Q, Qt::ControlModifier);
    // Ends on either sign of the quit, the signal or the deleted window; the two lines below then
    // require both.
    awaitUntil([&] { return gone.count() > 0 || !main; });
    EXPECT_FALSE(main) << "the main window went with the quit";
    EXPECT_EQ(gone.count(), 1);
}

namespace {

// Stands in for the desktop's browser: the handler QDesktopServices hands web addresses to.
class DesktopBrowser : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the handler by the slot's name, hence the string, Q_OBJECT and the
    // moc include at the end. The handler holds for the whole process, so the destructor must take
    // it out again or later tests would call a dead object.
    DesktopBrowser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~DesktopBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The sign-in page opens in the desktop's own browser, as any web link of the application does
// (so it shares that browser's cookies), and the callback it ends on finishes the run.
TEST_F(AccountViews, TheSignInOpensInTheDesktopBrowser)
{
    // Made before the sign-in starts, so the https address comes here and no real browser opens on
    // the machine that runs the test.
    DesktopBrowser browser;
    AccountWebSignIn web;
    const QUrl page(QStringLiteral("https://accounts.tovranotes.invalid/authorize?state=s1"));
    QFuture<QUrl> run = web.run(page);
    // The page is opened within run() itself, so no events are needed before this check. The run
    // then waits for its callback.
    ASSERT_EQ(browser.opened, QList<QUrl>{page});
    EXPECT_TRUE(web.waiting());
    const QUrl callback(QStringLiteral("tovranotes://account/callback?code=c1&state=s1"));
    // offer() returns true when a waiting run took the address. The result must be that address
    // unchanged, since the code and state in it are what the sign-in goes on with.
    EXPECT_TRUE(web.offer(callback));
    awaitUntil([&] { return run.isFinished(); });
    EXPECT_EQ(resultOf(run), callback);
}

// From the gate's "Sign In" to the library: the browser follows the fake's authorise redirect
// and hands the callback to the application's URL routing.
TEST_F(AccountViews, SignInEndToEnd)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    // Stands in for browser and desktop: it visits the page, reads the redirect and hands it to
    // the application as a link from outside. The call is queued so that it arrives after the
    // opener has returned and the run is waiting for it.
    auto web = std::make_shared<AccountWebSignIn>([&](const QUrl &url) {
        const HTTPAnswer answer = world.transport->send(HTTPRequest("GET", url));
        const QString callback = QString::fromUtf8(answer.response.header("Location").value_or(QByteArray()));
        QMetaObject::invokeMethod(&app, [&app, callback] { app.open(callback); }, Qt::QueuedConnection);
        return true;
    });
    // A service like the world's, on the same client, preferences and clock, but with this
    // browser, whose callback comes through app.open() and not through TestBrowser. The parts not
    // named here keep their defaults.
    AccountService::Parts parts;
    parts.client = world.client;
    parts.defaults = &world.defaults;
    parts.settingsCopy = world.copy;
    parts.browser = web;
    parts.clock = [&] { return Instant(world.now.load()); };
    // The world's own service goes before the new one is made, so that two services don't work on
    // one client and one set of preferences.
    world.account.reset();
    app.useAccount(std::make_unique<AccountService>(std::move(parts)));
    AccountService &account = *app.account();
    app.start({QStringLiteral("tovranotes")});
    awaitUntil([&] { return account.gate().kind != Gate::Kind::deciding; });
    // No storage was saved beforehand, unlike in startOnLocalLibrary, which is why the gate is the
    // required one.
    ASSERT_EQ(account.gate(), Gate::showing(true)) << "an empty library with no storage needs the account";
    MainWindow &main = *app.mainWindow();
    EXPECT_EQ(main.screen()->objectName(), QStringLiteral("accountGate"));
    // While the gate is up the menu commands must be off, as there is no library for them to work
    // on.
    EXPECT_FALSE(main.commands().active());
    app.open(QStringLiteral("tovranotes://account/callback?code=stray&state=none")); // no sign-in waits: ignored
    EXPECT_FALSE(account.signingIn());
    // The gate's screen follows the decision a turn later.
    awaitUntil([&] { return shownChild<QPushButton>(main, QStringLiteral("signIn")) != nullptr; });
    QPushButton *signIn = shownChild<QPushButton>(main, QStringLiteral("signIn"));
    ASSERT_TRUE(signIn);
    signIn->click();
    awaitUntil([&] { return account.profile().has_value(); });
    settle();
    EXPECT_EQ(account.gate(), Gate::passed());
    // Signing in doesn't choose a place for the notes, so the next page is the storage setup and
    // not yet the library.
    EXPECT_EQ(main.screen()->objectName(), QStringLiteral("storageSetup"));
    auto *row = main.findChild<TovraNotesAccountRow *>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->account(), QStringLiteral("Test User"));
    QWidget *card = shownChild<QWidget>(main, QStringLiteral("providerCard.local"));
    ASSERT_TRUE(card);
    // Choosing the card leads to the page with the button that confirms local storage; that button
    // is looked up only after the click.
    card->findChild<QPushButton *>(QStringLiteral("cardButton"))->click();
    QPushButton *local = shownChild<QPushButton>(main, QStringLiteral("useLocal"));
    ASSERT_TRUE(local);
    local->click();
    awaitUntil([&] { return main.screen()->objectName() == QStringLiteral("library"); });
}

// Signing in at the gate of an empty library, then choosing Box at once: Box's sign-in goes
// through the account just signed in to, so the storage choice has it before the choice is made.
TEST_F(AccountViews, BoxRightAfterSigningInGoesThroughTheAccount)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    AccountWorld world(dir.path());
    TovraNotesApp app;
    // The steps of startOnLocalLibrary without its saved storage choice, since this test needs the
    // setup page that comes after the gate.
    app.useAccount(std::move(world.account));
    AccountService &account = *app.account();
    app.start({QStringLiteral("tovranotes")});
    awaitUntil([&] { return account.gate().kind != Gate::Kind::deciding; });
    ASSERT_EQ(account.gate(), Gate::showing(true));
    StorageService &storage = app.launch().model()->storage();
    ASSERT_TRUE(storage.needsSetup());
    // This build registers Box without a secret: its tokens come through the account's relay.
    storage.information.insert(QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk"));
    // Both values must be in place before the Box card is clicked: an ID without a secret is what
    // makes the configuration use the relay.
    storage.boxSecretReader = [] { return std::optional<QString>(); };
    std::optional<OAuthConfig> asked;
    // Shared between the test and the stub, which starts it when Box's sign-in is asked for. The
    // sign-in then stays open until the test finishes the promise, so the page can be examined
    // meanwhile.
    auto pending = std::make_shared<QPromise<OAuthTokens>>();
    // Replaces the real OAuth run: it keeps the configuration for the checks below and opens no
    // browser.
    storage.signIn = [&asked, pending](const OAuthConfig &config, std::uint64_t) {
        asked = config;
        pending->start();
        return pending->future();
    };
    MainWindow &main = *app.mainWindow();
    awaitUntil([&] { return shownChild<QPushButton>(main, QStringLiteral("signIn")) != nullptr; });
    shownChild<QPushButton>(main, QStringLiteral("signIn"))->click();
    awaitUntil([&] { return account.gate() == Gate::passed(); });
    settle();
    ASSERT_EQ(main.screen()->objectName(), QStringLiteral("storageSetup"));

    QWidget *card = shownChild<QWidget>(main, QStringLiteral("providerCard.box"));
    ASSERT_TRUE(card);
    // Clicked right after the gate has passed, with no wait for a refresh. The relay must already
    // have the account by then, or the setup would fail or ask for a sign-in again.
    card->findChild<QPushButton *>(QStringLiteral("cardButton"))->click();
    auto *setup = main.findChild<StorageSetupView *>();
    ASSERT_TRUE(setup);
    // Also stops when the setup reports a failure, so the assertion below can print its message
    // instead of the test running into a timeout.
    awaitUntil([&] { return asked.has_value() || setup->step().kind == storagescreens::SetupStep::Kind::failed; });
    ASSERT_TRUE(asked) << "the Box sign-in began: " << setup->step().message.toStdString();
    // Compares the pointers, converted to the base type: the sign-in must use the very relay that
    // the storage service holds, and that one must know the account.
    EXPECT_EQ(asked->tokenRelay, std::static_pointer_cast<TokenRelay>(storage.boxRelay));
    EXPECT_TRUE(storage.boxRelay->isSignedIn());
    // Looks through the visible labels for a request to sign in to the account, which would be
    // wrong for someone who has just done so. Hidden labels are passed over, as the page may keep
    // them for other states.
    for (QLabel *label : main.findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisibleTo(&main) && label->text().startsWith(QStringLiteral("Sign in to your TovraNotes")))
            << label->text().toStdString();
    pending->finish(); // cancelled: no tokens
}

} // namespace
} // namespace tovra::test

#include "AccountViewsTests.moc"
