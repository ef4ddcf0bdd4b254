/*
 * Checks the storage and sync screens on two levels. The first tests call the text tables, row
 * rules and setup state machine directly with fixed values. The later ones drive real widgets over
 * a StorageService whose transport ends in a Dropbox model, whose tokens live in memory and whose
 * sync timers stay silent, so a sync comes from a test or from the action it presses. A typical
 * path is a click, a sign-in promise that the test answers, then a wait until the service, vault
 * or step has changed. Pages are rebuilt as state changes, so lookups filter by visibility and
 * long waits hold guarded pointers.
 */
#include "../Support/EventWait.h"
#include "../Support/OnePoolThread.h"
#include "HeldReads.h"
#include "PaneTestSupport.h"
#include "SyncTestSupport/FakeDropbox.h"
#include "SyncTestSupport/MemoryTokenVault.h"
#include "SyncTestSupport/ModelTransport.h"
#include "TestSupport.h"

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/Storage/ChangeStorageView.h"
#include "TovraNotes/Views/Storage/ProviderCard.h"
#include "TovraNotes/Views/Storage/ProviderSignInView.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSettingsView.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Storage/StorageSetupView.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraNotes/Views/Storage/SyncConflictsView.h"
#include "TovraNotes/Views/Storage/SyncDetailsView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/StoreReader.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <semaphore>
#include <sqlite3.h>

#include <mutex>
#include <thread>

namespace tovra::test {
namespace {

using namespace storagescreens;

// --- Pure tables

TEST(StorageScreenTexts, ConnectedNoteAndPrivacy)
{
    // Beside the provider, connectedNote depends on whether the place already holds notes and on
    // how many notes are here. With (true, 1) local notes join the found ones, with (true, 0) the
    // found ones are still to arrive, with (false, 3) three notes are copied and checked, and with
    // (false, 0) there is nothing to copy, so the text speaks of working offline instead.
    const auto dropbox = StorageProviderKind::dropbox;
    EXPECT_EQ(connectedNote(dropbox, true, 1), QStringLiteral("TovraNotes found your notes in Dropbox. The note on this "
                                                             "computer are added to them; nothing is replaced."));
    EXPECT_EQ(connectedNote(dropbox, true, 0),
              QStringLiteral("TovraNotes found your notes in Dropbox. They appear on this computer as soon as they've synced."));
    EXPECT_EQ(connectedNote(StorageProviderKind::box, false, 3),
              QStringLiteral("TovraNotes copies the 3 notes on this computer to Box and checks the copy. They also stay on "
                             "this computer, so they work offline."));
    EXPECT_EQ(connectedNote(dropbox, false, 0),
              QStringLiteral("Your notes also stay on this computer, so they work offline. Changes sync by themselves."));
    // A negative count reads the same as zero, so a caller that has no count to give can pass -1
    // without a text such as "-1 notes" reaching the screen.
    EXPECT_EQ(connectedNote(dropbox, false, -1), connectedNote(dropbox, false, 0));

    EXPECT_EQ(privacyNote(dropbox), QStringLiteral("TovraNotes never sees your Dropbox password. It can only use its own "
                                                   "folder, Dropbox \u203A Apps \u203A TovraNotes, and you can remove its "
                                                   "access at any time in your Dropbox account settings."));
    EXPECT_TRUE(privacyNote(StorageProviderKind::oneDrive).contains(QStringLiteral("Microsoft OneDrive \u203A Apps")));
    EXPECT_TRUE(privacyNote(StorageProviderKind::box).startsWith(QStringLiteral("TovraNotes never sees your Box password. Box asks")));
    EXPECT_TRUE(privacyNote(StorageProviderKind::iCloud).startsWith(QStringLiteral("Your notes go to your own iCloud")));

    // This is the free function from storagescreens, not the fixture's member of the same name
    // further down. An empty result stands for a card that has no button to press, which differs
    // from a button with a generic word such as iCloud's "Choose".
    EXPECT_EQ(cardButton(StorageProviderKind::local), QStringLiteral("Use Local Storage"));
    EXPECT_EQ(cardButton(StorageProviderKind::oneDrive), QStringLiteral("Connect OneDrive"));
    EXPECT_EQ(cardButton(StorageProviderKind::box), QStringLiteral("Connect Box"));
    EXPECT_EQ(cardButton(StorageProviderKind::iCloud), QStringLiteral("Choose"));
    EXPECT_EQ(cardButton(StorageProviderKind::quandelCloud), std::nullopt);
}

ProviderConfiguration dropboxPlace(const QString &credential)
{
    // Builds a Dropbox place that differs from another one only by its credential ID. That ID is
    // the key under which a token vault holds the connection's tokens, so a test that saves this
    // place and also wants a working connection has to store tokens under the same ID. No account
    // is filled in; a test that shows an account name adds it afterwards.
    ProviderConfiguration configuration;
    configuration.kind = StorageProviderKind::dropbox;
    configuration.credentialID = credential;
    configuration.storageRoot = QString();
    return configuration;
}

TEST(StorageScreenTexts, TheSetupSteps)
{
    using Kind = SetupStep::Kind;
    // The machine is exercised without a service or a widget. Each call stands for something the
    // setup screen would report to it, and the returned values tell the screen what it has to do
    // next, so both the step and the return value matter here.
    SetupMachine machine;
    EXPECT_EQ(machine.step().kind, Kind::choose);
    // Places this build can't use change nothing.
    EXPECT_FALSE(machine.choose(StorageProviderKind::oneDrive, false));
    // The second argument says whether the provider is available in this build, yet quandelCloud
    // is refused even with true. A false result therefore covers more than an unregistered
    // provider, and the step has to be looked at to know whether anything moved.
    EXPECT_FALSE(machine.choose(StorageProviderKind::quandelCloud, true));
    EXPECT_EQ(machine.step().kind, Kind::choose);

    // Cancel after the provider answered: back to the cards, the late connection is discarded.
    ASSERT_TRUE(machine.choose(StorageProviderKind::dropbox, true));
    EXPECT_EQ(machine.step().kind, Kind::connecting);
    machine.cancel();
    // A true result tells the caller to discard the connection it has just handed in, since the
    // user left before it arrived. In the later calls false means that the machine took the
    // connection and moved to the connected step. Ignoring this value would leave tokens behind
    // for a place nobody chose.
    EXPECT_TRUE(machine.connected(dropboxPlace(QStringLiteral("late")), false, true));
    EXPECT_EQ(machine.step().kind, Kind::choose);
    // A failure that arrives after the cancel is dropped as well: the step stays on choose and the
    // message isn't shown, because no attempt is under way that it could belong to.
    machine.connectFailed(QStringLiteral("ignored"), true);
    EXPECT_EQ(machine.step().kind, Kind::choose);

    // Leaving while connected and unsaved discards; once used it doesn't.
    machine.choose(StorageProviderKind::dropbox, true);
    EXPECT_FALSE(machine.connected(dropboxPlace(QStringLiteral("c1")), true, false));
    EXPECT_EQ(machine.step().kind, Kind::connected);
    // leaving() hands back the place whose connection has to be given up if the screen goes away
    // now. It returns c1 while the place is merely connected, and nothing after use(), because
    // from then on the connection belongs to the storage being adopted.
    EXPECT_EQ(machine.leaving(), dropboxPlace(QStringLiteral("c1")));
    // use() takes the number of local notes. With 0 there is nothing to copy, so the step remains
    // connected while the place is adopted; with 4, further down, it becomes copying.
    machine.use(0);
    EXPECT_EQ(machine.step().kind, Kind::connected) << "no local notes: nothing to copy";
    EXPECT_EQ(machine.leaving(), std::nullopt);
    // adoptFailed() can follow use() straight from the connected step, without a copying step
    // between. The failed step keeps the provider, which is what lets a retry know what to choose
    // again, and saved() stays false because no choice was stored.
    machine.adoptFailed(QStringLiteral("The move didn't finish. Nothing was switched."));
    EXPECT_EQ(machine.step().kind, Kind::failed);
    EXPECT_EQ(machine.step().provider, StorageProviderKind::dropbox);
    EXPECT_FALSE(machine.saved());

    machine.choose(StorageProviderKind::dropbox, true);
    machine.connected(dropboxPlace(QStringLiteral("c2")), false, false);
    machine.use(4);
    EXPECT_EQ(machine.step().kind, Kind::copying);

    // "Try Again" after a local failure returns to the confirmation.
    machine.localFailed();
    EXPECT_EQ(machine.step().message, SetupMachine::localFailure);
    // choose() returns false here although the step does change. Its result answers whether a
    // connection has to be started, and local storage needs none: it goes to its confirmation page
    // instead. Treating false as "refused" would be wrong for this provider.
    EXPECT_FALSE(machine.choose(machine.step().provider, true));
    EXPECT_EQ(machine.step().kind, Kind::confirmLocal);
}

TEST(StorageScreenTexts, LabelsDetailsAndConflictWords)
{
    // The pairs cover the places where the wording bends: one change against several, and offline
    // with nothing waiting, where the count is left out altogether rather than written as 0. An
    // error's own text ("disk") doesn't appear in the label, which stays a short "Sync problem".
    const std::vector<std::pair<SyncState, QString>> labels{
        {SyncState::counted(SyncState::Kind::pendingChanges, 1), QStringLiteral("1 change waiting")},
        {SyncState::counted(SyncState::Kind::pendingChanges, 12), QStringLiteral("12 changes waiting")},
        {SyncState::counted(SyncState::Kind::offline, 0), QStringLiteral("Offline")},
        {SyncState::counted(SyncState::Kind::offline, 1), QStringLiteral("Offline \u2014 1 change waiting to sync")},
        {SyncState::counted(SyncState::Kind::conflict, 2), QStringLiteral("2 conflicts to review")},
        {SyncState::error(QStringLiteral("disk")), QStringLiteral("Sync problem")},
    };
    for (const auto &[state, text] : labels)
        EXPECT_EQ(state.label(), text);
    EXPECT_EQ(SyncStatusLabel::symbol(SyncState::counted(SyncState::Kind::conflict, 2)), QStringLiteral("exclamationmark.2"));

    EXPECT_EQ(reviewButton(1), QStringLiteral("Review 1 Conflict\u2026"));
    EXPECT_EQ(reviewButton(3), QStringLiteral("Review 3 Conflicts\u2026"));
    // No line at all for zero, so the details can leave the row out instead of showing a sentence
    // about nothing.
    EXPECT_EQ(waitingLine(0), std::nullopt);
    EXPECT_EQ(waitingLine(1), QStringLiteral("1 change from another device is still arriving."));
    EXPECT_EQ(waitingLine(5), QStringLiteral("5 changes from other devices are still arriving."));
    const Instant now(1.8e9);
    EXPECT_EQ(lastSyncLine(std::nullopt, now), QStringLiteral("Not synced yet"));
    // The offset from now in relative words: never a short date, never calendar days.
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    // Each offset pins a unit change. Exactly 60 seconds already counts as a minute; 30 hours is
    // 1.25 days and reads as yesterday; 10 days is about 1.4 weeks and reads as last week. The
    // larger units are rounded down, and a single day or week gets its own word instead of a
    // number.
    const struct {
        double ago;
        QString line;
    } lines[] = {
        {300, QStringLiteral("Last synced 5 minutes ago")},
        {20, QStringLiteral("Last synced 20 seconds ago")},
        {60, QStringLiteral("Last synced 1 minute ago")},
        {2 * 3600, QStringLiteral("Last synced 2 hours ago")},
        {30 * 3600, QStringLiteral("Last synced yesterday")},
        {3 * 86400, QStringLiteral("Last synced 3 days ago")},
        {10 * 86400, QStringLiteral("Last synced last week")},
    };
    // The reference time is passed in, so each line depends on its offset alone and not on when
    // the test runs. A failure prints the offset in seconds.
    for (const auto &l : lines)
        EXPECT_EQ(lastSyncLine(now.adding(-l.ago), now, american), l.line) << l.ago;
    // Two hours before, across midnight, is still two hours.
    const Instant morning(QDateTime(QDate(2026, 1, 5), QTime(1, 0)).toSecsSinceEpoch());
    EXPECT_EQ(lastSyncLine(morning.adding(-2 * 3600), morning, american), QStringLiteral("Last synced 2 hours ago"));

    EXPECT_EQ(conflictWord(SyncKind::series), QStringLiteral("Repeating Task"));
    EXPECT_EQ(conflictWord(SyncKind::resource), QStringLiteral("Attachment"));
    EXPECT_EQ(conflictWord(SyncKind::eventLink), QStringLiteral("Event Link"));
    // A conflict recorded with neither a title nor a device name. The title then falls back to the
    // word for its kind, and the sentences that would name a device use a general phrase until the
    // device is set below.
    SyncConflict nameless{QStringLiteral("c"), SyncKind::series, QStringLiteral("s1"), std::nullopt, now, QString()};
    EXPECT_EQ(conflictTitle(nameless), QStringLiteral("Repeating Task"));
    // The abbreviated date with the short time, as the devices screen writes a moment.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The expected moment is built with the same helper and converted to local time, so the
    // comparison holds in whatever time zone the machine is set to. The locale is passed
    // explicitly for the same reason.
    EXPECT_EQ(conflictDetail(nameless, english),
              QStringLiteral("Repeating Task \u00B7 also changed on another device \u00B7 ")
                  + mediumMoment(english, now.toDateTime().toLocalTime()));
    EXPECT_EQ(useOtherHelp(nameless), QStringLiteral("Replace this computer's version with the one from the other device"));
    nameless.device = QStringLiteral("Laptop");
    EXPECT_EQ(useOtherHelp(nameless), QStringLiteral("Replace this computer's version with the one from Laptop"));
}

TEST(StorageScreenTexts, SettingsRowsAndRefusals)
{
    QTemporaryDir dir;
    // A service over an empty directory has no configuration, which is the state before the first
    // choice. It is checked before the second service, which uses the same directory, makes its
    // choice.
    SyncService none(StorageConfigurationStore(dir.path()));
    const PrimaryRules nothing = primaryRules(none, false);
    EXPECT_FALSE(nothing.chosen);
    EXPECT_FALSE(nothing.syncNow);
    EXPECT_EQ(providerStatus(StorageProviderKind::dropbox, true, std::nullopt), QStringLiteral("Available"));
    EXPECT_EQ(providerStatus(StorageProviderKind::oneDrive, false, std::nullopt), QStringLiteral("Coming Soon"));

    SyncService local(StorageConfigurationStore(dir.path()));
    local.chooseLocal();
    const PrimaryRules here = primaryRules(local, false);
    EXPECT_TRUE(here.chosen);
    // Local storage is a chosen place, yet it has nothing to locate remotely, sync, wait for or
    // disconnect. Hence these rows are off as a group, while changing the storage and starting
    // over remain possible.
    EXPECT_FALSE(here.location || here.lastSync || here.pending || here.syncNow || here.disconnect);
    EXPECT_TRUE(here.startOverEnabled && here.changeEnabled);
    EXPECT_EQ(providerStatus(StorageProviderKind::local, true, local.configuration()), QStringLiteral("Primary"));

    QTemporaryDir other;
    StorageConfigurationStore saved(other.path());
    // The same helper yields a Box place by swapping the kind. It serves as the redundant copy in
    // the saved configuration, and later as the destination of a move, so one value is read in two
    // roles.
    ProviderConfiguration box = dropboxPlace(QStringLiteral("b"));
    box.kind = StorageProviderKind::box;
    saved.save(StorageConfiguration::make(dropboxPlace(QStringLiteral("d")), box, std::nullopt, Instant(1.7e9)));
    SyncService remote(saved);
    const PrimaryRules there = primaryRules(remote, false);
    EXPECT_TRUE(there.location && there.lastSync && there.pending && there.syncNow && there.disconnect);
    // The service has only been constructed and has not tried to sync, so there is no sign-in
    // problem to recover from and no reconnect row to show.
    EXPECT_EQ(there.reconnect, std::nullopt);
    EXPECT_EQ(providerStatus(StorageProviderKind::box, true, remote.configuration()), QStringLiteral("Redundant copy"));

    // A move from Dropbox to Box that stopped, with "R" as its reason. The reason is placed
    // between two fixed sentences, so it has to be a full sentence in real use. The last sentence
    // names the kind passed separately, which is where the notes still are.
    MigrationState move = MigrationState::make(QStringLiteral("m"), dropboxPlace(QStringLiteral("d")), box,
                                               MigrationState::Phase::failed, Instant(1.7e9), 0, 0, QStringLiteral("R"));
    EXPECT_EQ(failedMoveText(move, StorageProviderKind::dropbox),
              QStringLiteral("Moving to Box didn't finish. R Your notes are still stored in Dropbox."));
    // The same record in any running phase gives no failure text; copying stands for them here.
    // The reason it carries is ignored then, so a leftover message can't show up beside a move
    // that is under way.
    move.phase = MigrationState::Phase::copying;
    EXPECT_EQ(failedMoveText(move, StorageProviderKind::dropbox), std::nullopt);
    EXPECT_EQ(disconnectMessage(StorageProviderKind::box),
              QStringLiteral("Box is where TovraNotes stores your notes now. Before disconnecting, choose where they should go."));
}

TEST(StorageScreenTexts, ChangeStorageRowsPhasesAndCounts)
{
    using Phase = MigrationState::Phase;
    // Two inputs share the general wording: no migration record yet, as in the first moment after
    // the start, and a failed one, whose explanation is given elsewhere. The phases in between
    // each have a line of their own.
    const std::pair<std::optional<Phase>, QString> phases[] = {
        {std::nullopt, QStringLiteral("Moving your notes\u2026")},
        {Phase::pulling, QStringLiteral("Bringing this computer up to date\u2026")},
        {Phase::copying, QStringLiteral("Copying your notes\u2026")},
        {Phase::verifying, QStringLiteral("Checking the copy\u2026")},
        {Phase::committing, QStringLiteral("Switching\u2026")},
        {Phase::failed, QStringLiteral("Moving your notes\u2026")},
    };
    for (const auto &[phase, text] : phases) {
        // The record is left empty for the first pair, because an absent phase stands for an
        // absent migration and not for a migration without a phase.
        std::optional<MigrationState> migration;
        if (phase)
            migration = MigrationState::make(QStringLiteral("m"), ProviderConfiguration::local(), dropboxPlace(QStringLiteral("d")),
                                             *phase, Instant(1.7e9), 0, 0);
        EXPECT_EQ(migrationPhaseText(migration), text);
    }
    // Sizes count in thousands, so 1'200'000 bytes are 1.2 MB and not 1.1. The C locale keeps the
    // decimal point and the grouping independent of the machine's settings.
    EXPECT_EQ(librarySummaryLine(LibrarySummary{3, 1, 2, 1'200'000}, QLocale::c()),
              QStringLiteral("3 notes \u00b7 1 notebooks \u00b7 2 attachments \u00b7 1.2 MB"));

    // The rows depend on the present configuration. The place in use says Current and has no
    // button; local storage can be picked outright; a place that needs an account says Connect
    // with an ellipsis. Without a configuration, in the last check, Dropbox loses its Current mark
    // and is offered like the others.
    const auto dropboxPrimary = StorageConfiguration::make(dropboxPlace(QStringLiteral("d")), std::nullopt, std::nullopt, Instant(1.7e9));
    EXPECT_EQ(changeRow(StorageProviderKind::dropbox, dropboxPrimary).text, QStringLiteral("Current"));
    EXPECT_FALSE(changeRow(StorageProviderKind::dropbox, dropboxPrimary).button);
    EXPECT_EQ(changeRow(StorageProviderKind::local, dropboxPrimary).text, QStringLiteral("Choose"));
    EXPECT_EQ(changeRow(StorageProviderKind::box, dropboxPrimary).text, QStringLiteral("Connect\u2026"));
    EXPECT_EQ(changeRow(StorageProviderKind::quandelCloud, dropboxPrimary).text, QStringLiteral("Coming Soon"));
    EXPECT_EQ(changeRow(StorageProviderKind::dropbox, std::nullopt).text, QStringLiteral("Connect\u2026"));
}

TEST(StorageScreenViews, AnUnregisteredCardIsComingSoon)
{
    // The second argument tells whether the provider is registered. If it isn't, the card has no
    // button at all, so the callback can't be reached, and both the label and the accessible name
    // say that it is still to come.
    ProviderCard oneDrive(StorageProviderKind::oneDrive, false, [] {});
    EXPECT_EQ(oneDrive.button(), nullptr);
    EXPECT_EQ(oneDrive.accessibleName(), QStringLiteral("Microsoft OneDrive, coming soon"));
    EXPECT_TRUE(oneDrive.findChild<QLabel *>(QStringLiteral("comingSoon")));
    // Counts the callback's runs, so that a single click is shown to fire it exactly once.
    int pressed = 0;
    ProviderCard dropbox(StorageProviderKind::dropbox, true, [&] { ++pressed; });
    ASSERT_TRUE(dropbox.button());
    EXPECT_EQ(dropbox.button()->text(), QStringLiteral("Connect Dropbox"));
    dropbox.button()->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(dropbox.findChild<QLabel *>(QStringLiteral("localOnly")));
    ProviderCard local(StorageProviderKind::local, true, [] {});
    EXPECT_TRUE(local.findChild<QLabel *>(QStringLiteral("localOnly")));
}

// --- Screens over a real storage service on the Dropbox model

// Timers that never fire: the tests ask for every sync themselves.
class QuietSyncTimers final : public SyncTimers {
public:
    // The clock is the real one; only the scheduling is silent. Times that a sync stamps on its
    // results are therefore real moments, and a test that shows them has to read the value back
    // instead of expecting a constant.
    Instant now() const override { return Instant::now(); }
    // The callback is dropped at once, and the caller still receives a timer object it can hold
    // and let go of. Both kinds, the repeating and the one-shot, behave alike, so no sync begins
    // behind a test's back while it compares counts or states.
    std::unique_ptr<SyncTimer> every(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
    std::unique_ptr<SyncTimer> after(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
};

// A library whose storage service reaches Dropbox's model through the transport, with a sign-in
// that waits until the test answers it.
class StorageScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service is fully set up before it is moved into the model, so the model never sees
        // it with the real transport, vault or browser. The configuration store points into a
        // temporary directory, which lets a test open a second store on the same path to see what
        // was really saved.
        auto storage = std::make_unique<StorageService>(StorageConfigurationStore(data.path()),
                                                        std::make_unique<QuietSyncTimers>());
        storage->vault = vault;
        storage->transport = std::make_shared<ModelTransport>(dropbox->handler());
        storage->defaults = std::make_shared<QSettings>(data.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        // This key is what makes Dropbox count as registered. Tests that clear the table get a
        // connection that fails before any sign-in starts; those that need it back keep a copy of
        // the table first.
        storage->information = {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("dk")}};
        storage->openURL = [this](const QUrl &url) { opened.push_back(url); };
        // Each sign-in replaces the promise, so pendingSignIn always refers to the latest attempt.
        // It is started at once and stays unfinished until a test answers it, which gives the test
        // full control over how long the browser step lasts. No page is opened here by itself.
        storage->signIn = [this](const OAuthConfig &, std::uint64_t) {
            pendingSignIn = std::make_shared<QPromise<OAuthTokens>>();
            pendingSignIn->start();
            // Publishing the page address is what enables the button that opens the browser again.
            // The address is only compared and recorded, since openURL above collects the URLs
            // instead of launching anything.
            if (service)
                service->setSignInPage(QUrl(QStringLiteral("http://127.0.0.1:1/oauth2/authorize")));
            return pendingSignIn->future();
        };
        // The raw pointer is taken before ownership passes to the model in the next statement. It
        // stays valid for as long as the model lives, which is the whole test body.
        service = storage.get();
        model = std::make_shared<AppModel>(tickingStore(library), nullptr, std::move(storage));
    }
    void TearDown() override
    {
        // The window goes first, while the model and the service that its views use still exist.
        // The events it leaves behind are then run before the fixture's members are destroyed.
        window.reset();
        QCoreApplication::processEvents();
    }
    void allowSignIn()
    {
        // A sign-in must have been asked for already, so callers wait for pendingSignIn first. The
        // promise is not cleared after it is answered. A test that expects a second sign-in must
        // therefore wait for one that is unfinished; a check for a pointer alone would be
        // satisfied by the old one. The assertion ends only this helper, not the calling test.
        ASSERT_TRUE(pendingSignIn);
        pendingSignIn->addResult(OAuthTokens{QStringLiteral("dropbox-token"), QStringLiteral("refresh"), Instant(4e9), std::nullopt});
        pendingSignIn->finish();
    }
    void openWindow(int width = 900, int height = 640)
    {
        // The window is built over the model as it is at this moment. If no storage has been
        // chosen it shows the setup; if a configuration was saved before, it opens on the library.
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(width, height);
        window->show();
    }
    void openSetup()
    {
        openWindow(900, 720);
        // Works only while no storage is chosen, since otherwise there is no setup view to find.
        // The pointer belongs to the window, so it must not be used once the setup has given way
        // to the library.
        setup = window->findChild<StorageSetupView *>();
        ASSERT_TRUE(setup);
    }
    // The first shown button of that name; the look runs no events.
    static QPushButton *shownButton(QWidget &in, const QString &name)
    {
        // Pages that were replaced can linger as hidden children until their deferred deletion, so
        // the first match by name may be an old one. isVisibleTo asks whether the button would
        // show within the given widget, which also works when that widget's own window isn't on
        // the screen.
        for (QPushButton *found : in.findChildren<QPushButton *>(name))
            if (found->isVisibleTo(&in))
                return found;
        return nullptr;
    }
    QPushButton *button(QWidget &in, const QString &name)
    {
        // Runs pending events first so that freshly built rows are in place. These events may also
        // rebuild a page, so button pointers obtained earlier must not be relied on after this
        // call.
        QCoreApplication::processEvents();
        return shownButton(in, name);
    }
    // The sync status button's details, then their review button.
    void reviewFromTheStatusButton()
    {
        auto *status = window->findChild<SyncStatusButton *>();
        ASSERT_TRUE(status);
        status->click();
        QPushButton *review = nullptr;
        // The details fill their rows on later turns. The lookup that ends the wait runs no events
        // itself, so nothing can replace the button between finding it and pressing it.
        awaitUntil([&] {
            auto *details = window->findChild<SyncDetailsView *>();
            review = details ? shownButton(*details, QStringLiteral("review")) : nullptr;
            return review != nullptr;
        });
        review->click();
    }
    // The Sync Conflicts sheet once it is shown.
    static QPointer<SyncConflictsView> shownConflicts()
    {
        // The pointer is guarded because the callers go on to close the sheet and then wait for it
        // to become null. The sheet is looked for among the top-level widgets, since it may hang
        // on the main window or on a Settings window.
        QPointer<SyncConflictsView> sheet;
        awaitUntil([&] {
            for (QWidget *shown : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<SyncConflictsView *>(shown); found && found->isVisible())
                    sheet = found;
            return bool(sheet);
        });
        return sheet;
    }
    // Sync on a saved place, and a conflict from "Laptop" on a note further down than the list's
    // first page: that note's id.
    QString conflictFarDown()
    {
        service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt,
                                                 std::nullopt, Instant(1.7e9)));
        service->setHost(&model->syncHost());
        await(model->load());
        NoteStore &store = model->store();
        // Created before the others, so that it falls behind them. With pageSize + 10 newer notes
        // above it, it stands at position pageSize + 11, just beyond the first page that the list
        // loads.
        auto made = store.notes().createNote(std::nullopt, QStringLiteral("Far down"), paragraphs({QStringLiteral("here")}));
        await(made);
        const QString far = resultOf(made).id;
        // Newer notes fill more than the list's first page.
        for (int i = 0; i < int(NoteListController::pageSize) + 10; ++i)
            await(store.notes().createNote(std::nullopt, QStringLiteral("Newer %1").arg(i)));
        recordConflict(far, QStringLiteral("Laptop"));
        // The conflict was written straight into the store, which the service doesn't notice by
        // itself. This makes it read the conflicts again, so that the button and the sheets have
        // something to show.
        await(service->conflictsChanged());
        return far;
    }
    // A conflict on the note's sync item, as one from `device` (none: a device without a name).
    void recordConflict(const QString &noteID, const std::optional<QString> &device)
    {
        // The conflict has to refer to the sync item that the store already holds for the note, so
        // that item is fetched first. Calling this twice for one note gives two conflicts on the
        // same item, which one test uses.
        auto item = model->store().sync().syncItem(SyncKind::note, noteID);
        await(item);
        await(model->store().sync().recordSyncConflict(resultOf(item), device));
    }
    // The pane's "Add Redundant Storage" item for the kind.
    QAction *addItem(QWidget &pane, StorageProviderKind kind)
    {
        // Gives null both when the button is absent, as while a copy exists, and when the kind
        // isn't in its menu. The lookup runs events, so the returned action belongs to the rows as
        // they are now and should be triggered without further waiting.
        QPushButton *add = button(pane, QStringLiteral("addRedundant"));
        if (!add || !add->menu())
            return nullptr;
        for (QAction *item : add->menu()->actions())
            if (item->objectName() == QStringLiteral("add.") + StorageProviderKinds::rawValue(kind))
                return item;
        return nullptr;
    }
    QPushButton *cardButton(StorageProviderKind kind)
    {
        // Null covers two cases: no card for the kind, or a card without a button. Inside the
        // fixture's tests this member hides the free function of the same name. It searches by
        // name without regard to visibility, so a test that goes back to the cards several times
        // has to let the old page be deleted first.
        auto *card = setup->findChild<ProviderCard *>(QStringLiteral("providerCard.") + StorageProviderKinds::rawValue(kind));
        return card ? card->button() : nullptr;
    }

    // The order matters for teardown, because members are destroyed from the last to the first:
    // the window, then the model with the service it owns, then the Dropbox model and vault, and
    // the two directories at the very end, when the store and the configuration no longer have
    // files open in them.
    QTemporaryDir data;
    QTemporaryDir library;
    std::shared_ptr<FakeDropbox> dropbox = std::make_shared<FakeDropbox>();
    std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
    std::vector<QUrl> opened;
    std::shared_ptr<QPromise<OAuthTokens>> pendingSignIn;
    StorageService *service = nullptr;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    StorageSetupView *setup = nullptr;
};

TEST_F(StorageScreens, ConnectingDropboxFromTheSetupOpensTheLibraryAndTheSettingsShowIt)
{
    openSetup();
    EXPECT_EQ(window->screen()->objectName(), QStringLiteral("storageSetup"));
    EXPECT_FALSE(setup->findChild<ProviderCard *>(QStringLiteral("providerCard.iCloud")));
    ASSERT_TRUE(cardButton(StorageProviderKind::box));
    EXPECT_FALSE(cardButton(StorageProviderKind::quandelCloud));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("storage-setup.png")));

    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return bool(pendingSignIn); });
    auto *panel = setup->findChild<ProviderSignInView *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), QStringLiteral("Continue in your browser"));
    EXPECT_EQ(panel->subtitle(), QStringLiteral("Dropbox opened in your web browser."));
    EXPECT_TRUE(panel->showsInstructions());
    // The panel can show before the sign-in page's address is known. The button is enabled once
    // the service has one, and a click before that would do nothing.
    awaitUntil([&] { return panel->reopenButton()->isEnabled(); });
    panel->reopenButton()->click();
    // The fake sign-in opens no page, so this one entry comes from the button and shows that it
    // opens the published address once.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/oauth2/authorize"));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("storage-signin.png")));

    allowSignIn();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::connected; });
    ASSERT_TRUE(setup->step().configuration);
    // Copied, because the step changes as soon as the place is put to use, while its credential ID
    // is still needed afterwards to look up the tokens.
    const ProviderConfiguration connected = *setup->step().configuration;
    EXPECT_EQ(connected.account->name, QStringLiteral("ada@example.org"));
    EXPECT_TRUE(vault->tokens(*connected.credentialID));
    auto *location = setup->findChild<QLabel *>(QStringLiteral("location"));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->text(), QStringLiteral("Dropbox \u203A Apps \u203A TovraNotes"));
    QPushButton *start = button(*setup, QStringLiteral("startUsing"));
    ASSERT_TRUE(start);
    start->click();
    awaitUntil([&] { return window->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::dropbox);
    EXPECT_TRUE(vault->tokens(*connected.credentialID)) << "the place in use keeps its connection";

    // The first sync has to end before the pane is compared with the service; otherwise the number
    // of waiting changes could move between drawing the label and reading pending().
    awaitUntil([&] { return !service->syncing(); });
    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 520);
    pane.show();
    QCoreApplication::processEvents();
    auto *account = pane.findChild<QLabel *>(QStringLiteral("account"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text(), QStringLiteral("ada@example.org"));
    auto *dropboxRow = pane.findChild<QWidget *>(QStringLiteral("provider.dropbox"));
    ASSERT_TRUE(dropboxRow);
    EXPECT_EQ(dropboxRow->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Primary"));
    EXPECT_TRUE(button(pane, QStringLiteral("syncNow")));
    auto *pending = pane.findChild<QLabel *>(QStringLiteral("pending"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text(), QString::number(service->pending()));
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-storage.png")));

    // Each alert of the pane asks its question in its own text; Cancel changes nothing.
    struct Alert {
        const char *button;
        QString text;
        QString informative;
    };
    const Alert alerts[] = {
        {"startOver", QStringLiteral("Start over?"), storagescreens::startOverMessage(StorageProviderKind::dropbox)},
        {"disconnect", QStringLiteral("Change storage before disconnecting"),
         storagescreens::disconnectMessage(StorageProviderKind::dropbox)},
    };
    for (const Alert &a : alerts) {
        SCOPED_TRACE(a.button);
        QString text, informative;
        // Answers the alert once it is up; it stops looking when the click has returned.
        auto looking = std::make_shared<bool>(true);
        std::function<void()> answer;
        answer = [&, looking] {
            if (!*looking)
                return;
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                // The alert may not be active on the first turn, so the function posts itself
                // again until a message box is there. The flag is shared and captured by value,
                // and it is tested first: a timer that still fires after the loop's other locals
                // are gone returns before it touches them.
                QTimer::singleShot(0, answer);
                return;
            }
            text = box->text();
            informative = box->informativeText();
            EXPECT_TRUE(saveScreen(*box, QStringLiteral("settings-storage-%1.png").arg(QLatin1String(a.button)),
                                   Widths::asShown));
            box->button(QMessageBox::Cancel)->click();
        };
        QPushButton *asking = button(pane, QString::fromLatin1(a.button));
        ASSERT_TRUE(asking && asking->isEnabled());
        QTimer::singleShot(0, answer);
        asking->click();
        *looking = false;
        EXPECT_EQ(text, a.text);
        EXPECT_EQ(informative, a.informative);
        // The box was answered with Cancel, so the primary place must be as before after each of
        // the alerts; the next alert in the loop also relies on that.
        EXPECT_EQ(service->primaryKind(), StorageProviderKind::dropbox);
    }

    // The primary's own place can't hold the redundant copy.
    ASSERT_TRUE(addItem(pane, StorageProviderKind::dropbox));
    addItem(pane, StorageProviderKind::dropbox)->trigger();
    // The promise from the setup is still there but finished, hence the test for an unfinished
    // one. Waiting for the pointer alone would go on at once and answer the old sign-in a second
    // time.
    awaitUntil([&] { return pendingSignIn && !pendingSignIn->future().isFinished(); });
    allowSignIn();
    awaitUntil([&] { return !pane.failure().isEmpty(); });
    EXPECT_EQ(pane.failure(), primaryRefusal);
    // The refusal comes after the sign-in, because it takes the finished connection to tell that
    // the account's place is the primary's own. That leaves a second set of tokens, which must be
    // removed without touching the first: one ID has to remain, not none.
    EXPECT_FALSE(service->configuration()->secondary);
    // The second connection to the same place is forgotten.
    awaitUntil([&] { return vault->connectionIDs().size() == 1; });
}

TEST_F(StorageScreens, ChangingStorageToThisComputerShowsItsPhasesAndOutlivesTheDialog)
{
    openSetup();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return bool(pendingSignIn); });
    allowSignIn();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::connected; });
    button(*setup, QStringLiteral("startUsing"))->click();
    // Both conditions are needed. The primary kind is set when the place is adopted, and the first
    // sync may still be running then; a move started on top of it would mix the two.
    awaitUntil([&] { return service->primaryKind() == StorageProviderKind::dropbox && !service->syncing(); });
    model->store().notes().createNote(std::nullopt, QStringLiteral("moved along")).waitForFinished();

    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 620);
    pane.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(button(pane, QStringLiteral("startOver")));
    EXPECT_EQ(button(pane, QStringLiteral("startOver"))->toolTip(),
              QStringLiteral("Forget the storage choice and show the setup again"));
    EXPECT_TRUE(button(pane, QStringLiteral("disconnect")));
    EXPECT_TRUE(button(pane, QStringLiteral("addRedundant")));
    button(pane, QStringLiteral("changeStorage"))->click();
    auto *sheet = qobject_cast<ChangeStorageView *>(pane.changeStorageSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->step(), ChangeStorageView::Step::choose);
    auto *current = sheet->findChild<QWidget *>(QStringLiteral("row.dropbox"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->findChild<QLabel *>(QStringLiteral("word"))->text(), QStringLiteral("Current"));

    // Local storage needs no sign-in, so the sheet goes straight from choosing to confirming.
    // Picking Dropbox later in this test passes through the connecting step instead.
    sheet->pick(StorageProviderKind::local);
    ASSERT_EQ(sheet->step(), ChangeStorageView::Step::confirm);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("heading"))->text(), QStringLiteral("Move TovraNotes to Local?"));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("kept")));
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("change-storage.png")));

    QStringList phases;
    // The page shown last is the newest child; retired ones go later.
    QObject::connect(sheet, &ChangeStorageView::stepChanged, [&] {
        // Phases are short-lived and may pass between two looks of a wait, so they are collected
        // from the signal as they happen. The step is checked as well, because old labels can
        // still be children of the sheet after the move has ended.
        const QList<QLabel *> shown = sheet->findChildren<QLabel *>(QStringLiteral("phase"));
        if (!shown.isEmpty() && sheet->step() == ChangeStorageView::Step::moving)
            phases << shown.last()->text();
    });
    button(*sheet, QStringLiteral("start"))->click();
    EXPECT_EQ(sheet->step(), ChangeStorageView::Step::moving);
    awaitUntil([&] { return sheet->step() != ChangeStorageView::Step::moving; });
    ASSERT_EQ(sheet->step(), ChangeStorageView::Step::done) << sheet->failureText().toStdString();
    // Membership is tested, not the exact list, since a phase may be reported more than once and
    // others come between. The two phases named here are the ones at the start and at the end of a
    // move.
    EXPECT_TRUE(phases.contains(QStringLiteral("Bringing this computer up to date\u2026"))) << phases.join(u'|').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("Switching\u2026"))) << phases.join(u'|').toStdString();
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("stillThere"))->text(),
              QStringLiteral("Your notes in Dropbox are still there; nothing was deleted."));
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::local);
    button(*sheet, QStringLiteral("close"))->click();
    QCoreApplication::processEvents();

    // Back to Dropbox, closing the dialog as soon as the move starts: the move goes on.
    button(pane, QStringLiteral("changeStorage"))->click();
    // The sheet is asked for again because the first one was closed; the variable is reused so
    // that nothing refers to the old dialog.
    sheet = qobject_cast<ChangeStorageView *>(pane.changeStorageSheet());
    ASSERT_TRUE(sheet);
    QWidget *dropboxRow = sheet->findChild<QWidget *>(QStringLiteral("row.dropbox"));
    ASSERT_TRUE(dropboxRow);
    ASSERT_TRUE(button(*dropboxRow, QStringLiteral("pick")));
    button(*dropboxRow, QStringLiteral("pick"))->click();
    awaitUntil([&] { return pendingSignIn && !pendingSignIn->future().isFinished(); });
    ASSERT_TRUE(service->connecting());
    EXPECT_TRUE(sheet->findChild<ProviderSignInView *>()) << "the sheet shows its own sign-in";
    EXPECT_FALSE(pane.signInSheet()) << "the pane raises no second sign-in sheet beside it";
    allowSignIn();
    awaitUntil([&] { return sheet->step() != ChangeStorageView::Step::connecting; });
    ASSERT_EQ(sheet->step(), ChangeStorageView::Step::confirm) << sheet->failureText().toStdString();
    EXPECT_FALSE(pane.signInSheet());
    // The sheet is closed right after the start, so from here on the test must watch the service
    // and leave the sheet alone. The move is owned by the service; when changingStorage() turns
    // false the migration record must be gone too, which shows that it ran to its end and wasn't
    // dropped.
    sheet->start();
    sheet->close();
    awaitUntil([&] { return !service->changingStorage(); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::dropbox);
    EXPECT_FALSE(service->migration());
}

// The pane's Add Redundant Storage, driven as a user would: the menu's Dropbox, the sign-in
// sheet, then the copy's rows once the first copy is made; removing it offers the menu again.
TEST_F(StorageScreens, AddingTheRedundantCopyFromThePane)
{
    service->chooseLocal();
    service->start(&model->syncHost());
    // Gives the first copy something to carry. Without a note there might be no item files on the
    // other side, and the check for an "/items/" path below would prove nothing.
    model->store().notes().createNote(std::nullopt, QStringLiteral("copied along")).waitForFinished();
    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 620);
    pane.show();
    QPushButton *add = button(pane, QStringLiteral("addRedundant"));
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->menu());
    QStringList offered;
    for (QAction *item : add->menu()->actions())
        offered << item->text();
    // Only places that are registered and aren't the primary appear, in this order. Local storage
    // is left out because it is where the library is kept now.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Dropbox"), QStringLiteral("Box")}));
    QAction *dropboxItem = addItem(pane, StorageProviderKind::dropbox);
    ASSERT_TRUE(dropboxItem);
    dropboxItem->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(button(pane, QStringLiteral("addRedundant"))->isEnabled()) << "one add at a time";
    awaitUntil([&] { return pendingSignIn && pane.signInSheet(); });
    EXPECT_TRUE(pane.signInSheet()->findChild<ProviderSignInView *>());
    allowSignIn();
    // Two separate ends: the copy has been made, and the sheet has closed. The rows are redrawn
    // after that, so the pane's labels are looked up only once both have happened.
    awaitUntil([&] { return service->lastSecondaryCopy().has_value(); });
    awaitUntil([&] { return !pane.signInSheet(); });
    QCoreApplication::processEvents();

    ASSERT_TRUE(service->configuration()->secondary);
    EXPECT_EQ(service->configuration()->secondary->kind, StorageProviderKind::dropbox);
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::local);
    bool itemsCopied = false;
    for (const QString &path : dropbox->paths())
        itemsCopied = itemsCopied || path.contains(QLatin1String("/items/"));
    EXPECT_TRUE(itemsCopied) << "the first copy holds the library";
    // The pane redraws into new widgets; the ones shown are the current ones.
    const auto shownLabel = [&](const QString &name) -> QLabel * {
        for (QLabel *label : pane.findChildren<QLabel *>(name))
            if (label->isVisibleTo(&pane))
                return label;
        return nullptr;
    };
    QWidget *dropboxRow = nullptr;
    for (QWidget *row : pane.findChildren<QWidget *>(QStringLiteral("provider.dropbox")))
        if (row->isVisibleTo(&pane))
            dropboxRow = row;
    ASSERT_TRUE(dropboxRow);
    EXPECT_EQ(dropboxRow->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Redundant copy"));
    ASSERT_TRUE(shownLabel(QStringLiteral("lastCopied")));
    EXPECT_NE(shownLabel(QStringLiteral("lastCopied"))->text(), QStringLiteral("Not yet"));
    EXPECT_TRUE(pane.failure().isEmpty());
    // A library has one redundant copy at most here, so the button to add one disappears while a
    // copy exists and comes back when it is removed, as the last lines show.
    EXPECT_FALSE(button(pane, QStringLiteral("addRedundant")));
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-storage-redundant.png")));

    button(pane, QStringLiteral("removeRedundant"))->click();
    // Removal takes effect in the configuration during the click itself, without a wait. The pane
    // needs a turn to redraw, which the next lookup provides.
    EXPECT_FALSE(service->configuration()->secondary);
    ASSERT_TRUE(button(pane, QStringLiteral("addRedundant")));
    EXPECT_TRUE(button(pane, QStringLiteral("addRedundant"))->isEnabled());
}

// Dropbox's account check held on its worker until `released`, so that a sheet reads
// "Setting up Dropbox…" for as long as the test needs.
struct HeldAccountCheck {
    // Written on the thread that serves the request and read on the test's thread, and the other
    // way round for `released`, so both are atomic. The object is shared with the handler, which
    // stays installed in the Dropbox model after the test's own reference has gone.
    std::atomic<bool> reached{false}, released{false};
    static std::shared_ptr<HeldAccountCheck> on(FakeDropbox &dropbox)
    {
        auto held = std::make_shared<HeldAccountCheck>();
        dropbox.setFault([held](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
            // exchange lets the first matching request alone be held; a repeated check passes
            // straight through. `reached` thus also tells the test that the browser step is over
            // and the place is being checked.
            if (request.path() == "/2/users/get_current_account" && !held->reached.exchange(true)) {
                // The wait gives up after 30 seconds, so a test that stops early ends with a
                // failure and doesn't keep the worker spinning for good.
                QDeadlineTimer cap(30000);
                while (!held->released && !cap.hasExpired())
                    std::this_thread::yield();
            }
            // An empty result lets the model answer as usual. The request is delayed, not failed,
            // so what follows is the ordinary success path.
            return std::nullopt;
        });
        return held;
    }
};

// The pane's sign-in sheet once it reads "Setting up Dropbox…": its Cancel, as the user clicks it.
void cancelWhileSettingUp(StorageSettingsView &pane, HeldAccountCheck &held)
{
    QPointer<QDialog> sheet = pane.signInSheet();
    ASSERT_TRUE(sheet);
    // The order is the point of this helper. The request must have arrived and the title must have
    // changed before Cancel is clicked, and the request is let go only afterwards. Released
    // earlier, the setup could complete before the click, and the test would say nothing about
    // cancelling.
    awaitUntil([&] { return held.reached.load(); });
    QLabel *title = sheet->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    awaitUntil([&] { return title->text() == QStringLiteral("Setting up Dropbox\u2026"); });
    auto *cancel = sheet->findChild<QPushButton *>(QStringLiteral("cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    held.released = true;
    // The sheet may be hidden or already deleted by then, so the guarded pointer is tested before
    // it is used.
    awaitUntil([&] { return !sheet || !sheet->isVisible(); });
}

// Cancel on the sheet once the browser step is over: the add stops there, with no copy saved,
// nothing pushed to the place and no tokens kept.
TEST_F(StorageScreens, CancellingTheSheetWhileTheCopysPlaceIsSetUpAddsNothing)
{
    service->chooseLocal();
    service->start(&model->syncHost());
    model->store().notes().createNote(std::nullopt, QStringLiteral("not copied")).waitForFinished();
    const std::shared_ptr<HeldAccountCheck> held = HeldAccountCheck::on(*dropbox);
    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 620);
    pane.show();
    QAction *dropboxItem = addItem(pane, StorageProviderKind::dropbox);
    ASSERT_TRUE(dropboxItem);
    dropboxItem->trigger();
    awaitUntil([&] { return pendingSignIn && pane.signInSheet(); });
    allowSignIn();
    cancelWhileSettingUp(pane, *held);
    // The cancel is complete only when the pane offers the add again. Until then the service may
    // still be undoing the connection, and the checks below could pass too early.
    awaitUntil([&] {
        QPushButton *add = button(pane, QStringLiteral("addRedundant"));
        return add && add->isEnabled();
    });
    EXPECT_FALSE(service->configuration()->secondary) << "no copy saved";
    // Reads the saved file through a store of its own, so a copy that was written to disk but kept
    // out of the service's memory would be noticed.
    EXPECT_FALSE(StorageConfigurationStore(data.path()).load().configuration->secondary);
    for (const QString &path : dropbox->paths())
        EXPECT_FALSE(path.contains(QLatin1String("/items/"))) << "pushed: " << path.toStdString();
    awaitUntil([&] { return vault->connectionIDs().isEmpty(); });
    EXPECT_TRUE(pane.failure().isEmpty()) << "a cancel says nothing";
    EXPECT_FALSE(service->connecting());
}

// The same for Reconnect…: the tokens the place had stay, and the pane is back as it was.
TEST_F(StorageScreens, CancellingTheSheetWhileReconnectingKeepsTheOldTokens)
{
    vault->store(OAuthTokens{QStringLiteral("old-token"), QStringLiteral("old-refresh"), Instant(4e9), std::nullopt},
                 QStringLiteral("dropbox.saved"));
    service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt, std::nullopt,
                                             Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    // The model doesn't accept the old token, so this sync ends in authenticationRequired, which
    // is the state that brings up the reconnect button. The assertion after it guards the whole
    // rest of the test, since without that state there would be no button to click.
    await(service->syncNow(true));
    ASSERT_EQ(service->state().kind, SyncState::Kind::authenticationRequired);
    const std::shared_ptr<HeldAccountCheck> held = HeldAccountCheck::on(*dropbox);
    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 620);
    pane.show();
    QPushButton *reconnect = button(pane, QStringLiteral("reconnect"));
    ASSERT_TRUE(reconnect);
    QTest::mouseClick(reconnect, Qt::LeftButton);
    awaitUntil([&] { return pendingSignIn && pane.signInSheet(); });
    allowSignIn();
    cancelWhileSettingUp(pane, *held);
    awaitUntil([&] {
        QPushButton *again = button(pane, QStringLiteral("reconnect"));
        return again && again->isEnabled() && again->text() == QStringLiteral("Reconnect\u2026");
    });
    // The new sign-in is kept under an ID of its own until the place has been checked. After the
    // cancel that ID must have gone and the saved one must remain, still holding the old token:
    // reconnecting replaces tokens at the end, not at the start.
    awaitUntil([&] { return vault->connectionIDs() == QStringList{QStringLiteral("dropbox.saved")}; });
    EXPECT_EQ(vault->tokens(QStringLiteral("dropbox.saved"))->accessToken, QStringLiteral("old-token"));
    EXPECT_EQ(service->state().kind, SyncState::Kind::authenticationRequired);
    EXPECT_TRUE(pane.failure().isEmpty());
}

// Reconnect… keeps its sheet, reading "Setting up Dropbox…", through the sync that ends it: the
// sheet closes once that sync is done and the staging tokens are gone.
TEST_F(StorageScreens, TheReconnectSheetStaysThroughTheClosingSync)
{
    vault->store(OAuthTokens{QStringLiteral("old-token"), QStringLiteral("old-refresh"), Instant(4e9), std::nullopt},
                 QStringLiteral("dropbox.saved"));
    service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt, std::nullopt,
                                             Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    await(service->syncNow(true));
    ASSERT_EQ(service->state().kind, SyncState::Kind::authenticationRequired);
    // The sync's first request for the place's files (the account check's probe file aside), held
    // until released.
    struct Held {
        std::atomic<bool> reached{false}, released{false};
    };
    auto held = std::make_shared<Held>();
    dropbox->setFault([held](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        // The account check writes and reads a probe file under the same path prefix as a sync. It
        // is told apart by its name, which may be in the argument header or in the request body,
        // so both are searched. Without this the hold would catch the check and the test would
        // stop one stage too early.
        const bool probe = request.header("Dropbox-API-Arg").value_or(QByteArray()).contains("tovra-check")
            || request.body.contains("tovra-check");
        if (request.path().startsWith("/2/files/") && !probe && !held->reached.exchange(true)) {
            QDeadlineTimer cap(30000);
            while (!held->released && !cap.hasExpired())
                std::this_thread::yield();
        }
        return std::nullopt;
    });
    // A failed check doesn't leave the server held.
    const std::shared_ptr<void> release(nullptr, [held](void *) { held->released = true; });
    StorageSettingsView pane(*service, &model->notes(), {});
    pane.resize(760, 620);
    pane.show();
    QPushButton *reconnect = button(pane, QStringLiteral("reconnect"));
    ASSERT_TRUE(reconnect);
    QTest::mouseClick(reconnect, Qt::LeftButton);
    awaitUntil([&] { return pendingSignIn && pane.signInSheet(); });
    const QPointer<QDialog> sheet = pane.signInSheet();
    allowSignIn();
    awaitUntil([&] { return held->reached.load(); });
    // The held request is the closing sync's: the new tokens are kept by now.
    awaitUntil([&] { return vault->tokens(QStringLiteral("dropbox.saved"))->accessToken == u"dropbox-token"; });
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    QLabel *title = sheet->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Setting up Dropbox\u2026"));
    ASSERT_TRUE(service->connecting());
    // The service is still in the checking phase while the sync runs, and that is what keeps the
    // sheet up with its title. The sheet has no state of its own for this last stretch.
    EXPECT_EQ(service->connecting()->phase, Connecting::Phase::checking);

    held->released = true;
    awaitUntil([&] { return !sheet || !sheet->isVisible(); });
    awaitUntil([&] { return vault->connectionIDs() == QStringList{QStringLiteral("dropbox.saved")}; });
    EXPECT_FALSE(service->connecting());
    EXPECT_TRUE(pane.failure().isEmpty());
}

// A move of the library kept here to Dropbox, held at its first upload of an item until
// `released`.
struct HeldMove {
    std::atomic<bool> reached{false}, released{false};
    QFuture<MigrationSummary> moved;
    static std::shared_ptr<HeldMove> start(StorageService &service, FakeDropbox &dropbox, MemoryTokenVault &vault)
    {
        auto held = std::make_shared<HeldMove>();
        dropbox.setFault([held](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
            // Matches uploads of library items, not of other files the move may write first. When
            // `reached` is set the move is therefore well into its copying, and changingStorage()
            // is true for as long as the hold lasts.
            if (request.path() == "/2/files/upload"
                && request.header("Dropbox-API-Arg").value_or(QByteArray()).contains("/items/")
                && !held->reached.exchange(true)) {
                QDeadlineTimer cap(30000);
                while (!held->released && !cap.hasExpired())
                    std::this_thread::yield();
            }
            return std::nullopt;
        });
        // The tokens are stored under the ID of the place before the move begins, so it can
        // connect without a sign-in. The hold is installed even earlier, as the first upload could
        // otherwise slip past it.
        vault.store(OAuthTokens{QStringLiteral("dropbox-token"), QStringLiteral("refresh"), Instant(4e9), std::nullopt},
                    QStringLiteral("dropbox.moved"));
        // The future is kept because the caller has to wait for the move after releasing it; the
        // model, vault and pane must outlive the move.
        held->moved = service.migrate(dropboxPlace(QStringLiteral("dropbox.moved")), false);
        return held;
    }
};

// While a move runs the redundant copy can't be added or removed, and the pane says so rather
// than calling the place the primary or blaming the save.
class StorageScreensDuringAMove : public StorageScreens {
protected:
    void refusedWhileMoving(bool adding)
    {
        QTemporaryDir there;
        ProviderConfiguration copy;
        copy.kind = StorageProviderKind::folder;
        copy.storageRoot = there.path();
        // For the adding case there must be no copy yet, or the button wouldn't be offered; for
        // the removing case a folder copy is saved beforehand, so that there is something to
        // remove. The rest of the run is the same for both.
        service->save(StorageConfiguration::make(ProviderConfiguration::local(),
                                                 adding ? std::nullopt : std::optional<ProviderConfiguration>(copy),
                                                 std::nullopt, Instant(1.7e9)));
        service->setHost(&model->syncHost());
        await(model->load());
        model->store().notes().createNote(std::nullopt, QStringLiteral("moving")).waitForFinished();
        StorageSettingsView pane(*service, &model->notes(), {});
        pane.resize(760, 620);
        pane.show();
        const std::shared_ptr<HeldMove> held = HeldMove::start(*service, *dropbox, *vault);
        awaitUntil([&] { return held->reached.load(); });
        ASSERT_TRUE(service->changingStorage());
        const auto shownText = [&](const QString &name) {
            for (QLabel *label : pane.findChildren<QLabel *>(name))
                if (label->isVisibleTo(&pane))
                    return label->text();
            return QString();
        };
        if (adding) {
            QAction *dropboxItem = nullptr;
            // The pane redraws while the move goes on, so the menu item is looked up until it
            // exists and is then triggered at once, before another redraw can take it away.
            awaitUntil([&] { return (dropboxItem = addItem(pane, StorageProviderKind::dropbox)) != nullptr; });
            dropboxItem->trigger();
            // The red line shows on a later turn, in the new rows.
            awaitUntil([&] { return !shownText(QStringLiteral("failure")).isEmpty(); });
            EXPECT_EQ(shownText(QStringLiteral("failure")),
                      QStringLiteral("Couldn't add the redundant copy while your notes are moving to another storage "
                                     "place. Try again when the move is done."));
            // The refusal has to come before the browser is involved. No earlier step of this test
            // signs in, so an empty pointer is proof that none was started.
            EXPECT_FALSE(pendingSignIn) << "no sign-in began";
        } else {
            // The pane redraws as the move goes: the button of the rows shown now.
            QPushButton *remove = nullptr;
            awaitUntil([&] { return (remove = button(pane, QStringLiteral("removeRedundant"))) != nullptr; });
            QTest::mouseClick(remove, Qt::LeftButton);
            awaitUntil([&] { return !shownText(QStringLiteral("redundantFailure")).isEmpty(); });
            EXPECT_EQ(shownText(QStringLiteral("redundantFailure")),
                      QStringLiteral("Couldn't remove the redundant copy while your notes are moving to another storage "
                                     "place. Try again when the move is done."));
            EXPECT_TRUE(service->configuration()->secondary) << "the copy stays";
        }
        // Releasing and then waiting lets the move finish while the pane, the temporary folder and
        // the service are still there.
        held->released = true;
        await(held->moved);
    }
};

TEST_F(StorageScreensDuringAMove, AddingTheCopySaysAMoveIsUnderWay)
{
    refusedWhileMoving(true);
}

TEST_F(StorageScreensDuringAMove, RemovingTheCopySaysAMoveIsUnderWay)
{
    refusedWhileMoving(false);
}

// A library kept here whose first redundant copy is held in the middle of an upload: the run
// hasn't ended, though nothing syncs. Start Over returns at once (the copy is cancelled and its
// engine goes off this thread), waits for the copy to stop, and then goes on.
TEST_F(StorageScreens, StartOverCancelsARedundantCopyStillRunningWithoutWaitingForIt)
{
    service->chooseLocal();
    service->start(&model->syncHost());
    model->store().notes().createNote(std::nullopt, QStringLiteral("copied along")).waitForFinished();
    struct Gate {
        // `gaveUp` records that the hold ended by its time limit and not because the test let go.
        // That is how a start over that blocks the main thread would show itself.
        std::atomic<bool> reached{false}, released{false}, gaveUp{false};
    };
    auto gate = std::make_shared<Gate>();
    dropbox->setFault([gate](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
        if (request.path() == "/2/files/upload"
            && request.header("Dropbox-API-Arg").value_or(QByteArray()).contains("/items/")
            && !gate->reached.exchange(true)) {
            // Held until the test lets go; a main thread stuck waiting for it is let go too,
            // so that the fault shows as a failure rather than a hang.
            QDeadlineTimer cap(30000);
            while (!gate->released && !cap.hasExpired())
                std::this_thread::yield();
            gate->gaveUp = !gate->released;
        }
        return std::nullopt;
    });
    // The future is kept, since the add ends in its own time and has to be awaited before the
    // final state is judged.
    const QFuture<void> adding = service->addRedundantStorage(StorageProviderKind::dropbox);
    awaitUntil([&] { return bool(pendingSignIn); });
    allowSignIn();
    // The copy started.
    awaitUntil([&] { return bool(gate->reached); });
    QFuture<void> over = service->startOver();
    // Evaluated directly after startOver() returns. Had the call waited for the copy, the gate
    // could have opened only through its 30-second limit, and gaveUp would be true here. The value
    // is saved first, so that the gate is released whether or not the expectation holds.
    const bool heldMeanwhile = !gate->released && !gate->gaveUp;
    gate->released = true;
    EXPECT_TRUE(heldMeanwhile) << "start over waited for the copy on the main thread";
    await(over);
    try {
        // Waiting on a finished future rethrows the exception stored in it. That turns a refused
        // start over into a readable failure message instead of a plain wrong state further down.
        over.waitForFinished();
    } catch (const std::exception &error) {
        FAIL() << "start over was refused: " << error.what();
    }
    // The cancelled add has to end as well before the service is checked; otherwise it could still
    // be active while needsSetup() and changingStorage() are read.
    await(adding);
    EXPECT_TRUE(service->needsSetup());
    EXPECT_FALSE(service->configuration());
    EXPECT_FALSE(service->changingStorage());
}

// Opened for the account's library: its card leads the choices, and its button connects that
// place with the account's path as the folder.
TEST_F(StorageScreens, ChangeStorageForTheAccountsLibraryConnectsItsFolder)
{
    service->chooseLocal();
    // The account's library lies in the folder "Notes" in Dropbox. That folder name has to travel
    // through the card's text, the sign-in and the check, and come out as the destination's
    // storage root.
    const LibraryLocation notes(LibraryLocation::Provider::dropbox, QStringLiteral("Notes"), std::nullopt, true);
    QWidget host;
    host.resize(760, 560);
    host.show();
    // The sheet is a child of `host` and both are on the stack. Being declared later, it is
    // destroyed first and takes itself off its parent, so the parent doesn't try to delete it.
    ChangeStorageView sheet(*service, &host, notes);
    sheet.open();
    QCoreApplication::processEvents();
    auto *card = sheet.findChild<QWidget *>(QStringLiteral("accountLibraryCard"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("cardTitle"))->text(),
              QStringLiteral("Your notes are in Dropbox \u203A Notes."));
    EXPECT_TRUE(card->findChild<QLabel *>(QStringLiteral("cardEncrypted")));
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("accountNote"))->text(),
              QStringLiteral("Your notes on this computer are added to them, and nothing is deleted: Local keeps what it "
                             "holds."));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("change-storage-account.png")));

    QPushButton *connect = button(*card, QStringLiteral("cardConnect"));
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->text(), QStringLiteral("Connect Dropbox"));
    connect->click();
    EXPECT_EQ(sheet.step(), ChangeStorageView::Step::connecting);
    awaitUntil([&] { return pendingSignIn && !pendingSignIn->future().isFinished(); });
    allowSignIn();
    awaitUntil([&] { return sheet.step() != ChangeStorageView::Step::connecting; });
    ASSERT_EQ(sheet.step(), ChangeStorageView::Step::confirm) << sheet.failureText().toStdString();
    ASSERT_TRUE(sheet.destination());
    EXPECT_EQ(sheet.destination()->kind, StorageProviderKind::dropbox);
    EXPECT_EQ(sheet.destination()->storageRoot, QStringLiteral("Notes"));
    EXPECT_FALSE(button(sheet, QStringLiteral("cardConnect"))) << "the card belongs to the choose screen";
    // Leaving on the confirmation gives up a finished connection, so its tokens must go from the
    // vault while the configuration stays local.
    sheet.reject();
    awaitUntil([&] { return vault->connectionIDs().isEmpty(); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::local) << "closing on confirm changes nothing";
}

// The place came to hold another library between the connect and "Start Using TovraNotes":
// the failed step says what the copy found, in the move's own words.
TEST_F(StorageScreens, AFirstCopyThatFailsSaysWhatTheCopyFound)
{
    // A note is needed for a copy to take place. With an empty library there is no copying step,
    // as in the state machine's use(0).
    model->store().notes().createNote(std::nullopt, QStringLiteral("to be copied")).waitForFinished();
    openSetup();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return bool(pendingSignIn); });
    allowSignIn();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::connected; });
    // At the time of connecting the place was still empty. This is the premise of the test: what
    // is put there next contradicts what the setup has already been told.
    ASSERT_FALSE(setup->step().existing);
    const RepositoryDescriptor another{QStringLiteral("another-library"), Instant(1.7e9),
                                       ItemEnvelope::currentDocumentSchema};
    // Writes the descriptor of a library with another ID to the path where the copy looks for one.
    // It must happen between the connection and the click on start, since earlier the setup would
    // simply have reported existing notes.
    dropbox->put(QStringLiteral("/") + RepositoryDescriptor::path, another.encoded());
    QPushButton *start = button(*setup, QStringLiteral("startUsing"));
    ASSERT_TRUE(start);
    start->click();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::failed; });
    const QString expected = QStringLiteral(
        "That place already holds other TovraNotes notes. Nothing was switched; choose it again to add your notes to them.");
    EXPECT_EQ(setup->step().message, expected);
    QLabel *shown = nullptr;
    // Earlier pages may still hold a hidden label with the same name, so the visible one is chosen
    // before its text is compared with the step's message.
    for (QLabel *label : setup->findChildren<QLabel *>(QStringLiteral("message")))
        if (label->isVisibleTo(setup))
            shown = label;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), expected);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("storage-setup-copy-failed.png")));
    EXPECT_TRUE(service->needsSetup());
}

TEST_F(StorageScreens, CancellingTheSignInForgetsALateConnection)
{
    openSetup();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return bool(pendingSignIn); });
    QPushButton *cancel = setup->findChild<ProviderSignInView *>()->cancelButton();
    cancel->click();
    EXPECT_EQ(setup->step().kind, SetupStep::Kind::choose);
    // The provider answers after all: the connection is made, then forgotten.
    allowSignIn();
    // The screen is back on the cards at once, but the service goes on connecting until the
    // provider has answered. So the end of the connection is awaited first and the emptying of the
    // vault second; checking the vault alone could succeed before the late tokens were ever
    // stored.
    awaitUntil([&] { return !service->connecting().has_value(); });
    awaitUntil([&] { return vault->connectionIDs().isEmpty(); });
    EXPECT_EQ(setup->step().kind, SetupStep::Kind::choose);
    EXPECT_TRUE(service->needsSetup());
}

// Cancel on the sign-in screen of Change Storage ends the browser sign-in that waits, rather
// than leaving it to hold its redirect's port until it times out.
TEST(ChangeStorageSignIn, CancelEndsTheBrowserSignIn)
{
    QTemporaryDir data;
    // No fixture here, since the real sign-in is wanted and the fixture replaces it. The service
    // is declared before the sheet, so the sheet that refers to it is destroyed first.
    StorageService storage(StorageConfigurationStore(data.path()), std::make_unique<QuietSyncTimers>());
    storage.vault = std::make_shared<MemoryTokenVault>();
    storage.defaults = std::make_shared<QSettings>(data.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    storage.information = {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("dk")}};
    std::vector<QUrl> opened;
    storage.openURL = [&](const QUrl &url) { opened.push_back(url); };
    // The real sign-in on a port of its own: the provider's fixed one may be another run's.
    storage.signIn = [real = storage.signIn](OAuthConfig config, std::uint64_t number) {
        // The configuration is taken by value so that the port can be cleared without changing the
        // caller's. The real function was captured before the member was overwritten, so this
        // calls the former one and doesn't call itself.
        config.redirectPort.reset();
        return real(config, number);
    };
    storage.chooseLocal();
    ChangeStorageView sheet(storage, nullptr);
    sheet.pick(StorageProviderKind::dropbox);
    ASSERT_EQ(sheet.step(), ChangeStorageView::Step::connecting);
    // The page is opened once the real sign-in is ready to receive its redirect. Cancelling
    // earlier would not test a sign-in that is waiting.
    awaitUntil([&] { return !opened.empty(); });
    auto *signIn = sheet.findChild<ProviderSignInView *>();
    ASSERT_TRUE(signIn);
    signIn->cancelButton()->click();
    EXPECT_EQ(sheet.step(), ChangeStorageView::Step::choose);
    // Nobody answers the sign-in in this test, so the connection can end only through the cancel.
    // If the cancel merely changed the page, this wait would not be satisfied in time.
    awaitUntil([&] { return !storage.connecting().has_value(); });
    EXPECT_EQ(sheet.step(), ChangeStorageView::Step::choose);
}

// A move to this computer whose last step (handing the store's records over) fails after the new
// choice was saved: the sheet says where the notes are now, not that nothing was switched, and
// offers no second try of a move that is made.
TEST(ChangeStorageMove, AMoveWhoseLastStepFailedSaysWhereTheNotesAreNow)
{
    // The SQLite file layer that can be told to fail has to be registered before the store is
    // opened by its name below. It is shared by the whole process, hence the reset before the test
    // and the guard that resets it on every way out.
    ASSERT_NE(faultvfs::install(), nullptr);
    faultvfs::reset();
    const auto noFaultsAfter = qScopeGuard([] { faultvfs::reset(); });
    QTemporaryDir data, library, place;
    const StorageConfigurationStore configurations(data.path());
    ProviderConfiguration primary;
    primary.kind = StorageProviderKind::dropbox;
    primary.credentialID = QStringLiteral("dropbox.test");
    configurations.save(StorageConfiguration::make(primary, std::nullopt, std::nullopt, Instant(1.7e9)));
    auto storage = std::make_unique<StorageService>(configurations, std::make_unique<QuietSyncTimers>());
    storage->vault = std::make_shared<MemoryTokenVault>();
    // A folder on disk plays the part of Dropbox, so syncs and the move work without tokens or a
    // network, while the texts still speak of Dropbox.
    const auto folder = std::make_shared<FolderStorageProvider>(place.path(), StorageProviderKind::dropbox);
    storage->providerOverride = [folder](const ProviderConfiguration &) { return folder; };
    StorageService &service = *storage;
    // The store is opened through the failing file layer. Everything the library writes passes
    // through it, which is why the failure must be armed late and taken away early.
    const auto model = std::make_shared<AppModel>(
        NoteStore::open(library.filePath(QStringLiteral("tovranotes.sqlite3")), [] { return Instant::now(); },
                        {QString::fromLatin1(faultvfs::name), nullptr, {}}),
        nullptr, std::move(storage));
    await(model->load());
    model->store().notes().createNote(std::nullopt, QStringLiteral("moved here")).waitForFinished();
    service.start(&model->syncHost());
    await(service.syncNow(true));
    // The failure is armed on the signal for the committing phase, so the pull before it can still
    // write. It makes writes to the write-ahead log report a full disk, which breaks the store's
    // part of the switch and leaves the configuration file, which isn't a database, unaffected.
    QObject::connect(&service, &SyncService::migrationChanged, [&service] {
        if (service.migration() && service.migration()->phase == MigrationState::Phase::committing)
            faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    });

    ChangeStorageView sheet(service, nullptr);
    sheet.open();
    QCoreApplication::processEvents();
    QWidget *local = sheet.findChild<QWidget *>(QStringLiteral("row.local"));
    ASSERT_TRUE(local);
    QPushButton *pick = local->findChild<QPushButton *>(QStringLiteral("pick"));
    ASSERT_TRUE(pick);
    pick->click();
    ASSERT_EQ(sheet.step(), ChangeStorageView::Step::confirm);
    QPushButton *start = nullptr;
    for (QPushButton *found : sheet.findChildren<QPushButton *>(QStringLiteral("start")))
        if (found->isVisibleTo(&sheet))
            start = found;
    ASSERT_TRUE(start);
    start->click();
    awaitUntil([&] { return sheet.step() != ChangeStorageView::Step::moving; });
    // Taken away before the checks, so that whatever the model still writes while the sheet and
    // the service are closed goes through normally.
    faultvfs::reset();
    ASSERT_EQ(sheet.step(), ChangeStorageView::Step::failed);
    EXPECT_EQ(sheet.failureText(), QStringLiteral("Couldn't finish the move's last step. Your notes are now stored in "
                                                  "Local; TovraNotes finishes the move the next time it starts."));
    QCoreApplication::processEvents();
    const auto shown = [&](const QString &name) {
        // Looks for any widget type, because the names asked for belong to labels as well as
        // buttons, and ignores hidden leftovers of the earlier pages.
        for (QWidget *found : sheet.findChildren<QWidget *>(name))
            if (found->isVisibleTo(&sheet))
                return true;
        return false;
    };
    EXPECT_FALSE(shown(QStringLiteral("stillThere"))) << "no word of the old place";
    EXPECT_FALSE(shown(QStringLiteral("again")));
    EXPECT_TRUE(shown(QStringLiteral("close")));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("change-storage-unfinished.png"), Widths::asShown));
    // This is the fact the message has to agree with: the choice was switched to local storage
    // even though the sheet ended on its failed step.
    EXPECT_EQ(service.primaryKind(), StorageProviderKind::local);
    service.stop();
}

TEST_F(StorageScreens, AnUnregisteredDropboxFailsAndLocalStorageIsConfirmed)
{
    // Without the app key the card still has its button, and the lack shows only after the click,
    // as a failed step. That gives the user an explanation, which a dead card would not.
    service->information.clear();
    openSetup();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::failed; });
    auto *heading = setup->findChild<SymbolLabel *>(QStringLiteral("heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QStringLiteral("Dropbox isn't connected"));
    EXPECT_EQ(setup->findChild<QLabel *>(QStringLiteral("message"))->text(),
              SyncService::notRegisteredMessage(StorageProviderKind::dropbox));
    EXPECT_FALSE(pendingSignIn) << "no sign-in was started";
    button(*setup, QStringLiteral("chooseAnother"))->click();
    EXPECT_EQ(setup->step().kind, SetupStep::Kind::choose);

    cardButton(StorageProviderKind::local)->click();
    EXPECT_EQ(setup->step().kind, SetupStep::Kind::confirmLocal);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("storage-confirm-local.png")));
    // Back must leave the choice untouched, so the card is pressed a second time and confirmed.
    // Only then does the window change to the library.
    button(*setup, QStringLiteral("back"))->click();
    EXPECT_EQ(setup->step().kind, SetupStep::Kind::choose);
    cardButton(StorageProviderKind::local)->click();
    button(*setup, QStringLiteral("useLocal"))->click();
    awaitUntil([&] { return window->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::local);
}

// The pane's sync date is the abbreviated date with the shortened time, in the user's locale.
TEST_F(StorageScreens, TheLastSyncReadsAsAnAbbreviatedDateInTheUsersLocale)
{
    openSetup();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return bool(pendingSignIn); });
    allowSignIn();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::connected; });
    button(*setup, QStringLiteral("startUsing"))->click();
    // Two conditions, because lastSync() is empty until a sync has succeeded, and one that is
    // still running could change the value between reading it and drawing the panes.
    awaitUntil([&] { return !service->syncing() && service->lastSync(); });
    const QDateTime at = service->lastSync()->toDateTime().toLocalTime();
    struct Case {
        QLocale locale;
        const char *pattern;
    };
    // A sync on 5 January 2026 at 15:05 reads "Jan 5, 2026 3:05 PM" in the first form and "5 Jan
    // 2026 15:05" in the second. The patterns are spelled out here, so the pane's own formatting
    // isn't used to check itself.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, yyyy h:mm AP"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "d MMM yyyy HH:mm"},
        {QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy HH:mm"},
    };
    const QLocale before;
    // The default locale is shared by the whole process. The guard puts it back also when an
    // assertion leaves the loop early, so later tests don't inherit German or British formats.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        // A new pane for each locale, created after the default was changed, so that its text is
        // written under that locale from the start.
        StorageSettingsView pane(*service, &model->notes(), {});
        pane.resize(760, 520);
        pane.show();
        QCoreApplication::processEvents();
        QLabel *shown = nullptr;
        for (QLabel *label : pane.findChildren<QLabel *>(QStringLiteral("lastSync")))
            if (label->isVisibleTo(&pane))
                shown = label;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), c.locale.toString(at, QString::fromLatin1(c.pattern)));
    }
}

// Return presses each setup page's default button, as typed on the window.
TEST_F(StorageScreens, ReturnPressesTheSetupsDefaultButtons)
{
    openSetup();
    window->activateWindow();
    // Key events depend on the focus, and a window gets that only once it is active. Without this
    // wait focusWidget() might be null or belong to something else.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto typeReturn = [&] {
        // Sent to the focused widget when there is one, as real typing would be. The key then has
        // to find its way to the page's default button by itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key_Return);
    };

    // "Try Again" on the failed page starts the sign-in again.
    const auto registered = service->information;
    service->information.clear();
    cardButton(StorageProviderKind::dropbox)->click();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::failed; });
    ASSERT_TRUE(button(*setup, QStringLiteral("tryAgain")));
    // Put back after the failed page is up and before Return is typed, so that the second attempt
    // can succeed while the first could not. The first one never began a sign-in, so the wait that
    // follows can simply look for the pointer.
    service->information = registered;
    typeReturn();
    awaitUntil([&] { return bool(pendingSignIn); });

    // "Start Using TovraNotes" once back from the browser.
    allowSignIn();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::connected; });
    ASSERT_TRUE(button(*setup, QStringLiteral("startUsing")));
    typeReturn();
    awaitUntil([&] { return window->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::dropbox);
}

// The first start's choice and its confirmation speak of "this computer", as every other storage
// text does: never of "this device".
TEST_F(StorageScreens, TheLocalChoiceSpeaksOfThisComputer)
{
    openSetup();
    const auto shownTexts = [&] {
        QStringList texts;
        for (QLabel *label : setup->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    };
    auto *card = setup->findChild<ProviderCard *>(QStringLiteral("providerCard.local"));
    ASSERT_TRUE(card);
    QStringList onCard;
    // The card's labels are read without a visibility test, because the sentence has to be there
    // whatever the layout does with it. The page-wide check below reads only what is on the
    // screen.
    for (QLabel *label : card->findChildren<QLabel *>())
        onCard << label->text();
    EXPECT_TRUE(onCard.contains(
        QStringLiteral("Store TovraNotes only on this computer. No account or internet connection is required.")))
        << onCard.join(u'|').toStdString();
    // The search ignores case, so the phrase would also be caught at the start of a sentence. It
    // is repeated after the step to the confirmation, whose labels are different ones.
    EXPECT_TRUE(shownTexts().filter(QStringLiteral("this device"), Qt::CaseInsensitive).isEmpty())
        << shownTexts().join(u'|').toStdString();
    cardButton(StorageProviderKind::local)->click();
    ASSERT_EQ(setup->step().kind, SetupStep::Kind::confirmLocal);
    EXPECT_TRUE(shownTexts().filter(QStringLiteral("this device"), Qt::CaseInsensitive).isEmpty())
        << shownTexts().join(u'|').toStdString();
}

TEST_F(StorageScreens, ReturnConfirmsLocalStorage)
{
    openSetup();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    cardButton(StorageProviderKind::local)->click();
    ASSERT_EQ(setup->step().kind, SetupStep::Kind::confirmLocal);
    ASSERT_TRUE(button(*setup, QStringLiteral("useLocal")));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Return);
    awaitUntil([&] { return window->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_EQ(service->primaryKind(), StorageProviderKind::local);
}

// Keys alone: Return and Enter press the focused button, not only a page's default one, and
// Escape leaves a card that failed to connect for the choice, as Back leaves the confirmation.
TEST_F(StorageScreens, TheFocusedButtonTakesReturnAndEnterAndEscapeGoesBack)
{
    // With no provider registered, both cards used in the second loop fail without a sign-in,
    // which is the quickest way to the failed page. The local choice in the first loop isn't
    // affected.
    service->information.clear();
    openSetup();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const Qt::Key key : {Qt::Key_Enter, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        ASSERT_EQ(setup->step().kind, SetupStep::Kind::choose);
        // cardButton() finds cards by name even if they are hidden. Each round goes away from the
        // cards and back, so the former page must be deleted now, or the lookup could return its
        // button and the focus would never arrive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the page left goes
        QPushButton *local = cardButton(StorageProviderKind::local);
        local->setFocus();
        awaitUntil([&] { return local->hasFocus(); });
        // Enter is sent as the keypad's key, with the modifier that a real keypad adds, because Qt
        // reports the two keys differently.
        QTest::keyClick(local, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_EQ(setup->step().kind, SetupStep::Kind::confirmLocal);
        // On the confirmation the focused Back wins over the default Use Local Storage.
        QPushButton *back = button(*setup, QStringLiteral("back"));
        back->setFocus();
        awaitUntil([&] { return back->hasFocus(); });
        QTest::keyClick(back, key);
        EXPECT_EQ(setup->step().kind, SetupStep::Kind::choose);
    }
    for (const StorageProviderKind kind : {StorageProviderKind::dropbox, StorageProviderKind::box}) {
        SCOPED_TRACE(StorageProviderKinds::rawValue(kind).toStdString());
        ASSERT_EQ(setup->step().kind, SetupStep::Kind::choose);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cardButton(kind)->click();
        awaitUntil([&] { return setup->step().kind == SetupStep::Kind::failed; });
        ASSERT_TRUE(button(*setup, QStringLiteral("chooseAnother")));
        // Escape goes to whatever has the focus, not to a certain button, since leaving the page
        // is meant to work from anywhere on it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
        awaitUntil([&] { return setup->step().kind == SetupStep::Kind::choose; });
    }
}

// "Settings…" in the sync details opens Settings as the menu command does and leaves its tab as
// it was; the details stay open.
TEST_F(StorageScreens, SettingsFromTheSyncDetailsChoosesNoTab)
{
    service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt, std::nullopt,
                                             Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    openWindow();
    QAction *command = window->findChild<QAction *>(QStringLiteral("settings"));
    ASSERT_TRUE(command);
    auto *settings = new SettingsWindow(true, true);
    settings->setAttribute(Qt::WA_DeleteOnClose);
    // The window deletes itself on close, so it is held by a guarded pointer. The scope guard
    // closes it if the test stops halfway and does nothing if it has already gone.
    const QPointer<SettingsWindow> shown(settings);
    const auto closeSettings = qScopeGuard([shown] {
        if (shown)
            shown->close();
    });
    settings->replacePage(SettingsTab::storage, new StorageSettingsView(*service, &model->notes(), settings));
    int storageIndex = -1;
    // The storage tab's place is searched for by its page's object name and not assumed, so the
    // test keeps working if tabs are added or reordered.
    for (int i = 0; i < settings->count(); ++i)
        if (settings->widget(i)->objectName() == settingsTabInfo(SettingsTab::storage).symbol)
            storageIndex = i;
    ASSERT_NE(storageIndex, -1);
    // Picks a tab that certainly isn't the storage one: 1 if storage comes first, otherwise 0. If
    // the link did select the storage tab, the index would visibly change.
    const int before = storageIndex == 0 ? 1 : 0;
    settings->setCurrentIndex(before);
    settings->show();
    int opened = 0;
    // Here the test itself answers the menu command and counts it. The link must therefore go
    // through this command; a direct call that opens Settings would leave the count at 0. The
    // connection ends with the settings window, which is its context object.
    QObject::connect(command, &QAction::triggered, settings, [&opened, settings] {
        ++opened;
        settings->raise();
    });
    auto *status = window->findChild<SyncStatusButton *>();
    ASSERT_TRUE(status);
    status->click();
    QPointer<SyncDetailsView> details;
    QPushButton *link = nullptr;
    awaitUntil([&] {
        details = window->findChild<SyncDetailsView *>();
        link = details ? shownButton(*details, QStringLiteral("settings")) : nullptr;
        return link != nullptr;
    });
    EXPECT_EQ(link->text(), QStringLiteral("Settings\u2026"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, 1) << "the menu's command opened Settings";
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->currentIndex(), before) << "no tab chosen";
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible()) << "the details stay open";
}

// The status button sits at the window's foot: in a window filling the screen the details open
// above it, inside the screen's free area, and stay inside as their lines grow.
TEST_F(StorageScreens, TheDetailsOpenInsideTheScreenFromTheButtonAtTheWindowsFoot)
{
    service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt, std::nullopt,
                                             Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    auto made = model->store().notes().createNote(std::nullopt, QStringLiteral("Plans"), paragraphs({QStringLiteral("here")}));
    await(made);
    openWindow();
    // The qualified name is needed because MainWindow has a screen() of its own, which returns the
    // page it shows. The display is meant here.
    const QRect room = window->QWidget::screen()->availableGeometry();
    window->setGeometry(room);
    auto *status = window->findChild<SyncStatusButton *>();
    ASSERT_TRUE(status);
    // The lower edge of the button in global coordinates, computed anew at each call, since the
    // window is still being laid out when the waits first look.
    const auto foot = [&] { return status->mapToGlobal(QPoint(0, status->height())).y(); };
    // The window fills the screen's height (its least width may be more than a small screen's).
    awaitUntil([&] { return window->height() == room.height() && status->isVisible() && foot() > room.center().y(); });

    QTest::mouseClick(status, Qt::LeftButton);
    QPointer<SyncDetailsView> details;
    awaitUntil([&] { return (details = window->findChild<SyncDetailsView *>()) && details->isVisible(); });
    const auto inside = [&] { return details && room.contains(details->frameGeometry()); };
    // States the premise: a popover hung below the button would pass the lower edge of the free
    // area. If the screen had room for it, the check that follows would succeed without proving
    // anything.
    ASSERT_GT(foot() + details->height(), room.bottom()) << "no room below the button";
    awaitUntil(inside);
    EXPECT_FALSE(details->lines().contains(QStringLiteral("Review 1 Conflict…")));

    const int before = details->height();
    // Adds a line to the popover while it is open. It grows by that line, and the last wait asks
    // for both, the greater height and a frame still inside the screen, so it has to be moved and
    // not just enlarged.
    recordConflict(resultOf(made).id, QStringLiteral("Laptop"));
    await(service->conflictsChanged());
    awaitUntil([&] { return details && details->lines().contains(QStringLiteral("Review 1 Conflict…")); });
    awaitUntil([&] { return details->height() > before && inside(); });
}

TEST_F(StorageScreens, TheDetailsPopoverAndTheConflictsList)
{
    const StorageConfigurationStore saved(data.path());
    ProviderConfiguration place = dropboxPlace(QStringLiteral("dropbox.saved"));
    place.account = ProviderAccount{QStringLiteral("Ada Example"), QStringLiteral("dbid:AAA")};
    service->save(StorageConfiguration::make(place, std::nullopt, std::nullopt, Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    NoteStore &store = model->store();
    QString first, second;
    // Both notes have the same title, so the rows can be told apart only by item ID. This is why
    // the checks below compare IDs and not texts.
    for (QString *id : {&first, &second}) {
        auto made = store.notes().createNote(std::nullopt, QStringLiteral("Plans"), paragraphs({QStringLiteral("here")}));
        await(made);
        *id = resultOf(made).id;
    }
    recordConflict(first, QStringLiteral("Laptop"));
    recordConflict(first, std::nullopt);
    recordConflict(second, QStringLiteral("Phone"));
    await(service->conflictsChanged());
    ASSERT_EQ(service->conflicts().size(), 3u);

    openWindow();
    int reviews = 0;
    // The popover gets a function to call for its review button, counted here, and an empty one
    // for the settings link, which this test doesn't press.
    SyncDetailsView *details = SyncDetailsView::popUp(*service, window.get(), [&] { ++reviews; }, {});
    QCoreApplication::processEvents();
    const QStringList lines = details->lines();
    EXPECT_EQ(lines.value(0), QStringLiteral("Dropbox"));
    EXPECT_EQ(lines.value(1), QStringLiteral("Ada Example"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Review 3 Conflicts\u2026"))) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Not synced yet")));
    EXPECT_TRUE(saveScreen(*details, QStringLiteral("sync-details.png")));
    QPointer<SyncDetailsView> stays(details);
    button(*details, QStringLiteral("syncNow"))->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(stays) << "Sync Now keeps the popover open";
    EXPECT_TRUE(details->isVisible());
    // The failed sync rebuilds the rows, and the new ones show on a later turn; the look itself
    // runs no events, so the button found is the one pressed.
    QPushButton *review = nullptr;
    awaitUntil([&] {
        review = nullptr;
        for (QPushButton *found : details->findChildren<QPushButton *>(QStringLiteral("review")))
            if (found->isVisibleTo(details))
                review = found;
        return review != nullptr;
    });
    ASSERT_TRUE(review);
    review->click();
    EXPECT_EQ(reviews, 1);
    // Opening the conflicts closes the popover, whereas syncing left it open. The guarded pointer
    // turns null when it has been deleted.
    awaitUntil([&] { return !stays; });

    QPointer<SyncConflictsView> list(SyncConflictsView::sheet(*service, &model->notes(), window.get()));
    QCoreApplication::processEvents();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->rows()[0]->conflict().itemID, first) << "oldest first";
    EXPECT_TRUE(saveScreen(*list, QStringLiteral("sync-conflicts.png")));
    // Keeping this version settles both conflicts of the item.
    button(*list->rows()[0], QStringLiteral("keepThis"))->click();
    // Three conflicts become one: the first two belonged to the same item, and one decision about
    // an item settles all that are recorded for it.
    awaitUntil([&] { return list->rows().size() == 1; });
    SyncConflictRow *left = list->rows()[0];
    EXPECT_EQ(left->conflict().itemID, second);
    button(*left, QStringLiteral("openNote"))->click();
    awaitUntil([&] { return !list; });
    // Opening a note closes the sheet and selects the note in the window's presentation. It is
    // compared as a whole set, so an earlier selection that stayed would be noticed.
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{second});
    EXPECT_EQ(service->conflicts().size(), 1u) << "opening leaves the conflict to be settled";
}

// "Open Note" on a note far down the list opens it after a while; the sheet, or the Settings
// window it was opened over, may be closed meanwhile. The note still comes up, and nothing
// reaches for the sheet that went.
TEST_F(StorageScreens, OpeningANoteOutlivesTheClosedConflictsSheet)
{
    const QString far = conflictFarDown();
    ASSERT_EQ(service->conflicts().size(), 1u);
    NoteStore &store = model->store();
    openWindow();

    enum class Closing { sheet, settings };
    for (const Closing closing : {Closing::sheet, Closing::settings}) {
        SCOPED_TRACE(closing == Closing::sheet ? "the sheet closed" : "Settings closed");
        // All Notes shows its first page again: the note lies past it.
        model->presentation().setSelection({});
        // A trip to the empty Trash and back makes the list start over with its first page. The
        // size is checked to be exactly one page, because the second round would otherwise begin
        // with the longer list that the first one loaded.
        model->noteList().setScope(NoteScope::trash());
        awaitUntil([&] { return model->noteList().items().empty(); });
        model->noteList().setScope(NoteScope::all());
        awaitUntil([&] { return model->noteList().items().size() == std::size_t(NoteListController::pageSize); });
        // Stays null when the sheet was opened from the main window, so the wait for both to be
        // gone works for either case.
        QPointer<QWidget> settings;
        if (closing == Closing::sheet) {
            reviewFromTheStatusButton();
        } else {
            // Settings › Storage & Sync, its review button.
            auto *opened = new SettingsWindow(true, true);
            opened->setAttribute(Qt::WA_DeleteOnClose);
            auto *pane = new StorageSettingsView(*service, &model->notes(), opened);
            opened->replacePage(SettingsTab::storage, pane);
            opened->showTab(SettingsTab::storage);
            opened->show();
            settings = opened;
            QPushButton *review = shownButton(*pane, QStringLiteral("review"));
            ASSERT_TRUE(review);
            review->click();
        }
        const QPointer<SyncConflictsView> sheet = shownConflicts();
        ASSERT_EQ(sheet->rows().size(), 1u);
        QPushButton *open = shownButton(*sheet->rows()[0], QStringLiteral("openNote"));
        ASSERT_TRUE(open);
        // The list's pages wait behind a read that takes its time, so the note is still being
        // looked for when the sheet goes.
        HeldReads held(store);
        // Reads are already held at this point, so the click can't complete its search for the
        // note. The next line confirms that nothing was selected yet, which is the situation the
        // test needs.
        open->click();
        EXPECT_FALSE(model->presentation().selection().contains(far));
        if (closing == Closing::sheet)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            settings->close();
        awaitUntil([&] {
            // Deferred deletions are delivered explicitly, since turning over events inside a wait
            // doesn't by itself guarantee that they run. Both windows have to be truly destroyed
            // before the reads go on, so that a use of the sheet after its end would come to
            // light.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !sheet && !settings;
        });
        held.release();
        awaitUntil([&] { return model->presentation().selection() == QSet<QString>{far}; });
        EXPECT_EQ(service->conflicts().size(), 1u) << "opening leaves the conflict to be settled";
    }
}

// "Open Note" while the list shows the Trash switches it to All Notes; with slow reads the
// switch's own reload lands after the open's. The note asked for is the one selected and shown
// once all of it has landed, not the first row the switch would pick.
TEST_F(StorageScreens, OpeningANoteFromTheTrashSelectsItAfterTheListSwitches)
{
    const QString far = conflictFarDown();
    ASSERT_EQ(service->conflicts().size(), 1u);
    NoteStore &store = model->store();
    auto binned = store.notes().createNote(std::nullopt, QStringLiteral("Binned"));
    await(binned);
    const QString trashed = resultOf(binned).id;
    await(store.notes().trashNotes({trashed}));
    window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
    window->resize(900, 640);
    window->show();
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);

    // The Trash is shown, its note selected.
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    model->presentation().setSelection({trashed});
    // The open trashed note is the starting point. Without waiting for its session, the later
    // change to another note could be confused with a first load that came late.
    awaitUntil([&] { return detail->session() && detail->session()->noteID() == trashed; });

    reviewFromTheStatusButton();
    const QPointer<SyncConflictsView> sheet = shownConflicts();
    ASSERT_EQ(sheet->rows().size(), 1u);
    QPushButton *open = button(*sheet->rows()[0], QStringLiteral("openNote"));
    ASSERT_TRUE(open);

    // Every read waits behind one that takes its time: the open's reload and the scope
    // switch's are both asked for before either answers.
    HeldReads held(store);
    open->click();
    // The reads stay slow for a few turns, over the switch's queued reaction.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    held.release();

    // All conditions are tested together, because each may be true for a moment on its own: the
    // scope changes first, the rows follow, then the selection, and the editor is ready last.
    awaitUntil([&] {
        return model->noteList().scope() == NoteScope::all() && listed(model->noteList(), far)
            && model->presentation().selection() == QSet<QString>{far} && detail->session()
            && detail->session()->noteID() == far && detail->session()->phase() == EditorSession::Phase::ready;
    });
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !sheet;
    });
    // Checked again after the sheet has been deleted, so that a late reload that picks another row
    // would still be caught.
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{far});
}

// "Open Note" on a conflict whose note is in the Trash shows the Trash with the note selected in
// its row, however far down the Trash it lies. On a note deleted since the sheet was filled, the
// sheet closes after one reload of All Notes: the list isn't read to its end looking for it.
TEST_F(StorageScreens, OpenNoteShowsATrashedNoteInTheTrashAndLooksNoFurtherForADeletedOne)
{
    service->save(StorageConfiguration::make(dropboxPlace(QStringLiteral("dropbox.saved")), std::nullopt,
                                             std::nullopt, Instant(1.7e9)));
    service->setHost(&model->syncHost());
    await(model->load());
    NoteStore &store = model->store();
    auto make = [&](const QString &title) {
        auto made = store.notes().createNote(std::nullopt, title, paragraphs({QStringLiteral("here")}));
        await(made);
        return resultOf(made).id;
    };
    const QString trashed = make(QStringLiteral("Old plan"));
    const QString gone = make(QStringLiteral("Gone since"));
    recordConflict(trashed, QStringLiteral("Laptop"));
    recordConflict(gone, QStringLiteral("Phone"));
    await(store.notes().trashNotes({trashed}));
    // Trashed after it, so listed above it; and live notes for a few pages.
    std::vector<QString> binned;
    for (int i = 0; i < int(NoteListController::pageSize) + 10; ++i)
        binned.push_back(make(QStringLiteral("Binned %1").arg(i)));
    // Three pages and a few more live notes, so that a search through the whole list could be told
    // from a single reload by how far the list has been read.
    for (int i = 0; i < 3 * int(NoteListController::pageSize) + 10; ++i)
        make(QStringLiteral("Kept %1").arg(i));
    await(store.notes().trashNotes(binned));
    await(service->conflictsChanged());
    ASSERT_EQ(service->conflicts().size(), 2u);
    // The sheet lists the conflicts as last read: the note went after that.
    const std::vector<SyncConflict> recorded = service->conflicts();
    await(store.notes().trashNotes({gone}));
    await(store.notes().deleteNotePermanently(gone));
    ASSERT_THROW(resultOf(store.notes().summary(gone)), StoreError);
    // The service is given the conflicts as they were before the note was deleted, which is what a
    // sheet filled earlier would show. The assertion above makes sure that the note is really gone
    // and not only in the Trash.
    service->setConflicts(recorded);
    openWindow();
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);

    struct Case {
        const char *name;
        QString note;
        NoteScope shown;
    };
    const Case cases[] = {
        {"a trashed note", trashed, NoteScope::all()},
        {"a trashed note, the Trash shown", trashed, NoteScope::trash()},
        {"a note deleted since", gone, NoteScope::all()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Going through a notebook first makes the next change of scope a real one in each round,
        // so the list begins with its first page again even if the former round ended in the same
        // scope.
        await(model->noteList().setScope(NoteScope::notebook(model->organization().notebooks().at(0).id)));
        await(model->noteList().setScope(c.shown));
        ASSERT_EQ(model->noteList().windowEnd(), NoteListController::pageSize);
        // The premise of all the cases: the note isn't among the loaded rows, so opening it can't
        // succeed by simply selecting something already there.
        ASSERT_FALSE(listed(model->noteList(), c.note));
        reviewFromTheStatusButton();
        const QPointer<SyncConflictsView> sheet = shownConflicts();
        ASSERT_EQ(sheet->rows().size(), 2u);
        QPushButton *open = nullptr;
        for (SyncConflictRow *row : sheet->rows())
            if (row->conflict().itemID == c.note)
                open = shownButton(*row, QStringLiteral("openNote"));
        ASSERT_TRUE(open);
        open->click();
        awaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !sheet;
        });
        if (c.note == trashed) {
            awaitUntil([&] {
                return model->noteList().scope() == NoteScope::trash() && listed(model->noteList(), trashed)
                    && model->presentation().selection() == QSet<QString>{trashed} && detail->session()
                    && detail->session()->noteID() == trashed && detail->session()->phase() == EditorSession::Phase::ready;
            });
            EXPECT_TRUE(detail->session()->isTrashed());
        } else {
            EXPECT_EQ(model->noteList().scope(), NoteScope::all());
            // The list has more than three pages and its window must end before the last of them.
            // The selection names the deleted note nonetheless, as it was set before it was known
            // that no row would come.
            EXPECT_LT(model->noteList().windowEnd(), model->noteList().itemCount()) << "not read to the list's end";
            EXPECT_EQ(model->presentation().selection(), QSet<QString>{gone});
        }
        EXPECT_EQ(service->conflicts().size(), 2u) << "opening leaves the conflicts to be settled";
    }
}

TEST_F(StorageScreens, ABoxSecretTheKeyringRefusesStaysInTheField)
{
    // Shared with the keyring's worker, which may outlive the test's frame.
    struct Keyring {
        // The functions run on the keyring's worker while the test changes `refuse` and reads
        // results, so every access takes the mutex.
        std::mutex mutex;
        bool refuse = true;
        std::optional<QByteArray> kept;
    };
    auto keyring = std::make_shared<Keyring>();
    StorageSettingsView::BoxSecretStore secrets{[keyring] {
                                                    const std::lock_guard lock(keyring->mutex);
                                                    return keyring->kept;
                                                },
                                                [keyring](const QByteArray &data) {
                                                    const std::lock_guard lock(keyring->mutex);
                                                    // Throws while refusing, which is how a locked
                                                    // keyring reports itself to the pane. The value
                                                    // isn't stored in that case, so a later load can't
                                                    // return it by accident.
                                                    if (keyring->refuse)
                                                        throw CalendarSyncError::transient(QStringLiteral("locked"));
                                                    keyring->kept = data;
                                                }};
    service->chooseLocal();
    StorageSettingsView pane(*service, nullptr, secrets);
    pane.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.findChild<QLabel *>(QStringLiteral("location")));
    EXPECT_FALSE(button(pane, QStringLiteral("syncNow")));
    EXPECT_TRUE(pane.findChild<QLabel *>(QStringLiteral("localOnly")));
    auto *appKey = pane.findChild<QLineEdit *>(QStringLiteral("dropboxAppKey"));
    EXPECT_FALSE(appKey) << "this build registers Dropbox itself";
    auto *secret = pane.findChild<QLineEdit *>(QStringLiteral("boxSecret"));
    ASSERT_TRUE(secret);
    auto *client = pane.findChild<QLineEdit *>(QStringLiteral("boxClientID"));
    client->setText(QStringLiteral("  my client "));
    // setText doesn't emit textEdited, which Qt reserves for the user's typing, so the signal is
    // sent by hand. The setting is saved at each edit and exactly as typed, blanks included.
    emit client->textEdited(client->text());
    EXPECT_EQ(service->defaults->value(QStringLiteral("storageBoxClientID")).toString(), QStringLiteral("  my client "));

    secret->setText(QStringLiteral("s3cret"));
    emit secret->returnPressed();
    auto *problem = pane.findChild<QLabel *>(QStringLiteral("boxSecretFailure"));
    // The save runs on a worker, so the outcome appears later. The field must still hold the
    // secret then, so that the user can try again without typing it anew; it is cleared only after
    // a successful save.
    awaitUntil([&] { return !problem->isHidden(); });
    EXPECT_EQ(problem->text(), StorageSettingsView::boxSecretFailure);
    EXPECT_EQ(secret->text(), QStringLiteral("s3cret"));
    {
        const std::lock_guard lock(keyring->mutex);
        keyring->refuse = false;
    }
    emit secret->returnPressed();
    awaitUntil([&] { return secret->text().isEmpty(); });
    EXPECT_EQ(secrets.load(), QByteArray("s3cret"));
    EXPECT_EQ(secret->placeholderText(), QStringLiteral("Saved in the keyring"));
    EXPECT_TRUE(problem->isHidden());
}

// A Box secret saved in Settings reaches the next connection even when the window is closed
// before the keyring has taken it: the setup's first try read the keyring already (nothing
// there), and Try Again then signs in with the secret, not through the account's relay.
TEST_F(StorageScreens, ABoxSecretSavedAsSettingsClosesSignsInTheNextConnect)
{
    // Shared with the keyring's workers, which may outlive the test's frame.
    struct Keyring {
        std::mutex mutex;
        std::optional<QByteArray> kept;
        // A handshake in two parts: the worker signals `writing` when a save has begun, and waits
        // for `written` before it stores the value. Between them the test can close the window at
        // a known point.
        std::binary_semaphore writing{0};
        std::binary_semaphore written{0};
    };
    auto keyring = std::make_shared<Keyring>();
    StorageSettingsView::BoxSecretStore secrets{[keyring] {
                                                    const std::lock_guard lock(keyring->mutex);
                                                    return keyring->kept;
                                                },
                                                [keyring](const QByteArray &data) {
                                                    keyring->writing.release();
                                                    // A cap, so a fault fails rather than hangs.
                                                    keyring->written.try_acquire_for(std::chrono::minutes(1));
                                                    // The mutex is taken only after the wait. Holding it
                                                    // during the wait would block a reader of the
                                                    // keyring, which has to be able to find it still
                                                    // empty.
                                                    const std::lock_guard lock(keyring->mutex);
                                                    keyring->kept = data;
                                                }};
    service->boxSecretReader = [keyring]() -> std::optional<QString> {
        const std::lock_guard lock(keyring->mutex);
        if (!keyring->kept)
            return std::nullopt;
        return QString::fromUtf8(*keyring->kept);
    };
    std::vector<OAuthConfig> signIns;
    // Replaces the fixture's sign-in in order to record the configuration it is called with. Which
    // client and secret were used is the outcome that this test is about.
    service->signIn = [this, &signIns](const OAuthConfig &config, std::uint64_t) {
        signIns.push_back(config);
        pendingSignIn = std::make_shared<QPromise<OAuthTokens>>();
        pendingSignIn->start();
        return pendingSignIn->future();
    };

    openSetup();
    cardButton(StorageProviderKind::box)->click();
    awaitUntil([&] { return setup->step().kind == SetupStep::Kind::failed; });
    EXPECT_EQ(setup->step().message, SyncService::notRegisteredMessage(StorageProviderKind::box));

    // Settings, a window of its own that goes as it closes.
    QPointer<StorageSettingsView> settings = new StorageSettingsView(*service, nullptr, secrets);
    settings->setAttribute(Qt::WA_DeleteOnClose);
    settings->show();
    auto *client = settings->findChild<QLineEdit *>(QStringLiteral("boxClientID"));
    auto *secret = settings->findChild<QLineEdit *>(QStringLiteral("boxSecret"));
    auto *save = settings->findChild<QPushButton *>(QStringLiteral("saveBoxSecret"));
    ASSERT_TRUE(client && secret && save);
    QTest::keyClicks(client, QStringLiteral("my-client"));
    QTest::keyClicks(secret, QStringLiteral("s3cret"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(keyring->writing.try_acquire_for(std::chrono::minutes(1)));
    settings->close();
    // The settings view has to be gone entirely while the save is still under way. Only then is
    // the worker allowed to finish, so the saved secret has to reach the next connection without
    // help from the view.
    awaitUntil([&] { return settings.isNull(); });
    keyring->written.release();

    QPushButton *again = button(*setup, QStringLiteral("tryAgain"));
    ASSERT_TRUE(again);
    QTest::mouseClick(again, Qt::LeftButton);
    // Waits for either outcome, so that an attempt which fails again ends the wait quickly and
    // prints the step's message in the assertion below.
    awaitUntil([&] { return !signIns.empty() || setup->step().kind == SetupStep::Kind::failed; });
    ASSERT_EQ(signIns.size(), 1u) << setup->step().message.toStdString();
    EXPECT_EQ(signIns[0].clientID, QStringLiteral("my-client"));
    EXPECT_EQ(signIns[0].clientSecret, QStringLiteral("s3cret"));
    EXPECT_FALSE(signIns[0].tokenRelay);
}

TEST_F(StorageScreens, AKeyringWaitingOnItsPromptHoldsNoPoolThread)
{
    // Limits the shared pool to one thread for the whole test. A keyring call that used this
    // thread would leave none for anything else, which makes the mistake visible with a single
    // other task.
    OnePoolThread one;
    // Shared with the keyring's worker, which may outlive the test's frame.
    struct Prompt {
        std::binary_semaphore asked{0};
        std::binary_semaphore answered{0};
    };
    auto prompt = std::make_shared<Prompt>();
    StorageSettingsView::BoxSecretStore secrets{[prompt]() -> std::optional<QByteArray> {
                                                    prompt->asked.release();
                                                    // Waits without a limit, as a prompt does that the
                                                    // user hasn't answered. The test therefore has to
                                                    // release it on the path below before it makes any
                                                    // further assertion.
                                                    prompt->answered.acquire();
                                                    return QByteArray("kept");
                                                },
                                                [](const QByteArray &) {}};
    service->chooseLocal();
    StorageSettingsView pane(*service, nullptr, secrets);
    pane.show();
    ASSERT_TRUE(prompt->asked.try_acquire_for(std::chrono::minutes(1)));
    // Shared, because the posted task may run only after the wait has given up and the test has
    // moved on.
    auto ran = std::make_shared<std::binary_semaphore>(0);
    SharedPool::post([ran] { ran->release(); });
    const bool others = ran->try_acquire_for(std::chrono::minutes(1));
    // The answer is given first and the result judged afterwards, so the worker is freed even when
    // the other task didn't get to run.
    prompt->answered.release();
    EXPECT_TRUE(others) << "the pool's thread waited with the keyring";
    auto *secret = pane.findChild<QLineEdit *>(QStringLiteral("boxSecret"));
    ASSERT_TRUE(secret);
    awaitUntil([&] { return secret->placeholderText() == QStringLiteral("Saved in the keyring"); });
}

} // namespace
} // namespace tovra::test
