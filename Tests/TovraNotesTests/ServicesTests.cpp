/*
 * Exercises the application's model, settings, launch and windows against real files, SQLite
 * stores and, further down, real widgets and key presses. Tests built on the shared fixture work
 * inside one temporary folder, so a model, a launch or a plain file read in the same test all see
 * the same storage.json, Clips and vault contents. The first tests build models directly. The
 * later ones start the whole application, go past the storage choice, type into the focused widget
 * and read the store after the main window is gone. Much of the work is asynchronous, so steps
 * wait for a visible state before they check or press the next key.
 */
#include "TestSupport.h"
#include "VaultAppSupport.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraPlatform/Continuation.h"

#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/UserNotificationClient.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace tovra;
using namespace tovra::test;

namespace {


// Creates the missing parent folders first, so a nested path such as vault/vault.json works in an
// empty folder. WriteOnly replaces earlier contents. The file closes when the function returns, so
// a caller can read the bytes back straight away. A failed ASSERT leaves this function only, not
// the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// GoogleTest builds a new fixture object for each test, so no test meets another's files. The
// folder is deleted with the fixture, after the locals of the test body, which means models and
// applications declared there are gone before their files are.
class Services : public ::testing::Test {
protected:
    // The path is the same on each call, so a second store opened in one test works on the same
    // database, not on an empty one.
    std::unique_ptr<NoteStore> openStore() { return NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")); }
    // A model whose storage settings live in the temporary data folder.
    std::unique_ptr<AppModel> configuredModel(bool chooseLocal)
    {
        // The configuration store is bound to the temporary folder. Without chooseLocal no
        // storage.json is written, and the model starts out still needing the choice.
        auto storage = std::make_unique<StorageService>(StorageConfigurationStore(dir.path()));
        if (chooseLocal)
            storage->chooseLocal();
        // The null second argument is the notification client, which the tests using this helper
        // don't need.
        return std::make_unique<AppModel>(openStore(), nullptr, std::move(storage));
    }
    // Declared as a member so that the folder lasts through the test and any model opened on it.
    QTemporaryDir dir;
};

TEST_F(Services, ModelWiresItsServicesAndLoadsThem)
{
    // Declared before the model, which keeps a plain pointer to it: locals are destroyed in
    // reverse order, so the client outlives the model.
    InAppNotificationClient notifications;
    // The null third argument gives the model no storage service of its own choosing, which the
    // model answers with one that needs no setup and has no clip folder.
    auto model = std::make_unique<AppModel>(openStore(), &notifications, nullptr);
    EXPECT_FALSE(model->storage().needsSetup()) << "without a settings file the notes are kept here";
    EXPECT_FALSE(model->clips().directory());
    EXPECT_EQ(model->reminders().client(), &notifications);
    EXPECT_EQ(model->storage().host(), &model->syncHost());
    EXPECT_EQ(model->signatures().resources, &model->resources());
    EXPECT_FALSE(model->importRun().running());

    // A notice raised by the resource service has to come out at the presentation, which proves
    // that the callback between the two was connected.
    model->resources().onNotice(QStringLiteral("Picture saved"));
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Picture saved"));

    // Loading is what starts reminders and the AI service, so their started flags are checked
    // after it has finished.
    await(model->load());
    EXPECT_TRUE(model->loaded());
    EXPECT_TRUE(model->reminders().started());
    EXPECT_TRUE(model->ai().started());

    model->startBackgroundJobs();
    model->startBackgroundJobs();
    // The first start shows up asynchronously. Once it has been counted, one more turn of the
    // event loop gives a wrongly repeated start the chance to raise the count to 2 before it is
    // compared.
    awaitUntil([&] { return model->resources().remoteImageStarts() > 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(model->resources().remoteImageStarts(), 1) << "a second start does nothing";
    // The runner must be seen running before it is stopped. Otherwise the wait for "not running"
    // could be met by a runner that had not begun yet, and the stop would prove nothing.
    awaitUntil([&] { return model->store().jobSignal().state().running; });
    model->stopBackgroundJobs(); // as quitting does
    awaitUntil([&] { return !model->store().jobSignal().state().running; });
    EXPECT_FALSE(model->store().jobSignal().state().running) << "the job runner left its loop";

    auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Saved"));
    created.waitForFinished();
    // Read after the note was created straight in the store, so the difference of one comes from
    // noteSaved alone.
    const int before = model->storage().changes();
    model->saving().noteSaved(resultOf(created));
    EXPECT_EQ(model->storage().changes(), before + 1) << "every save tells the sync service";
}

TEST_F(Services, StorageChoiceGatesNewNotesAndTheClipperList)
{
    {
        // The inner block ends the model's life before the notebook list is read from disk below.
        auto model = configuredModel(false);
        ASSERT_TRUE(model->storage().needsSetup());
        EXPECT_EQ(model->clips().directory(), dir.path());
        await(model->load());
        // Asking for a note while the choice is open still completes, but has no effect. The wait
        // makes sure that the empty list seen next is the outcome and not just an early look.
        await(model->notes().newNote());
        EXPECT_TRUE(model->noteList().items().empty()) << "nothing is created before the storage choice";
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/Clips/notebooks.json")));

        int changes = 0;
        // Connected before the choice is made, so the count covers exactly that call. A signal
        // sent twice, or not at all, would fail the check for 1.
        QObject::connect(&model->storage(), &SyncService::needsSetupChanged, [&] { ++changes; });
        model->storage().chooseLocal();
        EXPECT_FALSE(model->storage().needsSetup());
        EXPECT_EQ(changes, 1);
        // Both notebooks are made directly in the store, past the model, so the refresh that
        // follows is needed for the model to learn of them.
        model->store().organization().createNotebook(QStringLiteral("alpha")).waitForFinished();
        model->store().organization().createNotebook(QStringLiteral("Beta")).waitForFinished();
        await(model->organization().refreshNotebooks());
        await(model->notes().newNote());
        // The same call that did nothing before the choice now adds one note, so the list holds 1
        // and not 2: the earlier request was dropped, not postponed.
        EXPECT_EQ(model->noteList().items().size(), 1u);
    }
    QFile list(dir.path() + QStringLiteral("/Clips/notebooks.json"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QJsonArray notebooks = QJsonDocument::fromJson(list.readAll()).array();
    // Three entries are the default notebook and the two created above. The size is asserted
    // because the lines below index into the array.
    ASSERT_EQ(notebooks.size(), 3);
    EXPECT_TRUE(notebooks[0].toObject()[QStringLiteral("isDefault")].toBool()) << "the default notebook first";
    // The lower-case name comes first. A plain comparison of character codes would put "Beta"
    // ahead, since B is 0x42 and a is 0x61.
    EXPECT_EQ(notebooks[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("alpha"));
    EXPECT_EQ(notebooks[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Beta"));
    // Qt keeps permissions in hexadecimal digits: 0x0070 covers the group and 0x0007 everyone
    // else. With the mask 0x0077, a folder open to its owner alone gives 0, while one the group
    // can read gives 0x0040.
    EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/Clips")).permissions() & 0x0077, 0)
        << "only the owner may enter the inbox";

    // The choice is kept for the next launch.
    EXPECT_FALSE(SyncService(StorageConfigurationStore(dir.path())).needsSetup());
}

TEST_F(Services, StorageSettingsFileStates)
{
    const QString path = dir.path() + QStringLiteral("/storage.json");
    struct Case {
        const char *name;
        // An empty optional means that the file is absent, which is a different state from a file
        // that is there but can't be parsed.
        std::optional<QByteArray> file;
        StorageSetupState::Kind setup;
    };
    // Absent and unusable files are told apart by their kind, neverConfigured against invalid, yet
    // both ask for setup. The "newer" row is well formed and differs from the good one only in its
    // version, 2 instead of 1, so the version alone makes it invalid.
    const Case cases[] = {
        {"no file", std::nullopt, StorageSetupState::Kind::neverConfigured},
        {"local", R"({"configurationVersion":1,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z"})",
         StorageSetupState::Kind::configured},
        {"damaged", "{not json", StorageSetupState::Kind::invalid},
        {"no primary", R"({"configurationVersion":1,"configuredAt":"2026-01-02T03:04:05Z"})",
         StorageSetupState::Kind::invalid},
        {"newer", R"({"configurationVersion":2,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z"})",
         StorageSetupState::Kind::invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left behind. Without this the result of a row would depend
        // on its place in the table, and a row with no file would read an old one.
        QFile::remove(path);
        if (c.file)
            write(path, *c.file);
        const StorageConfigurationStore store(dir.path());
        EXPECT_EQ(store.load().kind, c.setup);
        // The same store is asked twice, once for the exact state and once through the service,
        // which reduces it to yes or no: "damaged" is invalid and so needs setup, "local" is
        // configured and does not.
        EXPECT_EQ(SyncService(store).needsSetup(), c.setup != StorageSetupState::Kind::configured);
    }

    QFile::remove(path);
    // Starts from no file, so what is read next was written by this call. The service is a
    // temporary and is already destroyed when the file is opened, so the choice must be on disk by
    // then.
    SyncService(StorageConfigurationStore(dir.path())).chooseLocal();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_EQ(object[QStringLiteral("configurationVersion")].toInt(), 1);
    EXPECT_EQ(object[QStringLiteral("primary")].toObject()[QStringLiteral("kind")].toString(), QStringLiteral("local"));
    // The pattern is anchored at both ends and asks for UTC without a fraction:
    // 2026-01-02T03:04:05Z matches, 2026-01-02T03:04:05.123Z does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(object[QStringLiteral("configuredAt")].toString())
                    .hasMatch())
        << "whole seconds";
}

TEST(SettingsTest, DefaultsUnknownValuesAndRoundTrip)
{
    QTemporaryDir dir;
    auto backing = std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    // Ownership moves to the Settings object on the next line. This pointer stays usable as long
    // as that object lives and lets the test store a value that does not come through a setter.
    QSettings *raw = backing.get();
    Settings settings(std::move(backing));
    EXPECT_EQ(settings.noteListStyle(), QStringLiteral("list"));
    EXPECT_EQ(settings.panelLayout(), QStringLiteral("all"));
    EXPECT_EQ(settings.appearance(), QStringLiteral("system"));
    EXPECT_TRUE(settings.aiMeaningSearch()) << "on when never set";
    EXPECT_FALSE(settings.accountAskedAtLaunch());

    settings.setNoteListStyle(QStringLiteral("cards"));
    settings.setPanelLayout(QStringLiteral("noteOnly"));
    settings.setAIMeaningSearch(false);
    settings.setAccountAskedAtLaunch(true);
    // Written beneath the setters to stand for a file edited by hand. The fallback therefore has
    // to happen when the value is read, not when it is set.
    raw->setValue(QStringLiteral("appearance"), QStringLiteral("sepia"));
    EXPECT_EQ(settings.noteListStyle(), QStringLiteral("cards"));
    EXPECT_EQ(settings.panelLayout(), QStringLiteral("noteOnly"));
    EXPECT_EQ(settings.appearance(), QStringLiteral("system")) << "an unknown value reads as the default";
    EXPECT_FALSE(settings.aiMeaningSearch());
    EXPECT_TRUE(settings.accountAskedAtLaunch());
}

TEST_F(Services, MakeModelPicksClientsByMode)
{
    // Stays in force for all three blocks, so each model is made over the same temporary folder.
    // The blocks depend on their order: the first expects no storage choice, and the last one
    // leaves a storage.json behind.
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    {
        // Removes any value inherited from the shell that runs the tests, which would otherwise
        // turn this ordinary launch into a self-test.
        ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
        auto model = Launch::makeModel(openStore(), false);
        // Making the model also registers it as the application-wide one, so code that asks
        // AppEnvironment gets this same object.
        EXPECT_EQ(AppEnvironment::model(), model.get());
        auto *system = qobject_cast<UserNotificationClient *>(model->reminders().client());
        // The cast gives null for any other client, and the assertion stops the test before the
        // pointer is used.
        ASSERT_TRUE(system);
        EXPECT_EQ(system->scheduler, &model->reminders());
        EXPECT_TRUE(model->storage().needsSetup()) << "no storage choice yet";
        EXPECT_FALSE(model->jobPerformer()) << "a bare executable runs jobs in its own process";
        EXPECT_EQ(model->resources().pasteboard, QGuiApplication::clipboard());
    }
    {
        // The second argument turns on the high-risk mode. It has no configuration store at all,
        // so there is no choice to ask for, and notifications stay inside the application.
        auto model = Launch::makeModel(openStore(), true);
        EXPECT_TRUE(qobject_cast<InAppNotificationClient *>(model->reminders().client()));
        EXPECT_FALSE(model->storage().configurationStore()) << "the high-risk mode keeps no storage file";
        EXPECT_FALSE(model->storage().needsSetup());
    }
    {
        // A self-test can't wait for someone to pick a storage, so the choice is already made when
        // the model is handed over, and it is written to the data folder like one made by hand.
        ScopedEnv selfTest("TOVRANOTES_SELF_TEST", "launch");
        auto model = Launch::makeModel(openStore(), false);
        EXPECT_TRUE(qobject_cast<InAppNotificationClient *>(model->reminders().client()));
        EXPECT_FALSE(model->storage().needsSetup()) << "a self-test keeps its notes here";
        EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/storage.json")));
    }
}

TEST_F(Services, LockScreenReadsTheManifest)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    // The manifest's presence is enough to lock the library, even when its contents make no sense.
    // An unreadable vault must not be taken for a library without one, as that would open the
    // plain database.
    write(dir.path() + QStringLiteral("/vault/vault.json"), "garbage");
    Launch launch = Launch::opened(QStringLiteral("Encryption is off: your notes are stored readable again."));
    ASSERT_EQ(launch.state(), Launch::State::locked);
    ASSERT_TRUE(launch.lock());
    // The error comes from reading the manifest, while the notice is the text handed to opened.
    // The lock screen carries both side by side, and neither replaces the other.
    EXPECT_EQ(launch.lock()->error(),
              QStringLiteral("This library's vault file (vault.json) can't be read. Nothing was changed."));
    EXPECT_EQ(launch.lock()->notice(), QStringLiteral("Encryption is off: your notes are stored readable again."));
    EXPECT_FALSE(QFileInfo::exists(DataLocation::databasePath())) << "the plain database stays closed";

    // The unreadable manifest is removed before the fixture's vault is copied to the same place.
    // Opening again then reads the folder afresh: still locked, but with a manifest and no error.
    ASSERT_TRUE(QFile::remove(dir.path() + QStringLiteral("/vault/vault.json")));
    ASSERT_TRUE(VaultFixture::copyTo(dir.path() + QStringLiteral("/vault")));
    launch = Launch::opened(std::nullopt);
    ASSERT_TRUE(launch.lock());
    EXPECT_FALSE(launch.lock()->error());
    EXPECT_TRUE(launch.lock()->manifest());
}

} // namespace

#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"

#include <QtWidgets/QLabel>

namespace {

TEST(SettingsWindowTest, TabsFollowTheLaunchAndTheAccountGate)
{
    // The order matters as well as the contents, since the vectors are compared element by element
    // and the tab indexes used below follow from it.
    const std::vector<SettingsTab> few{SettingsTab::account, SettingsTab::general, SettingsTab::appearance,
                                       SettingsTab::webClipper};
    // The first flag says whether the library is ready, the second whether the account gate is
    // passed. Either one being false is enough to cut the list to these four.
    EXPECT_EQ(shownSettingsTabs(false, true), few);
    EXPECT_EQ(shownSettingsTabs(true, false), few);
    EXPECT_EQ(shownSettingsTabs(true, true).size(), 10u);

    SettingsWindow failed(false, true);
    ASSERT_EQ(failed.count(), 4);
    // Index 3 is the last of the four tabs, matching the last entry of the short list above.
    EXPECT_EQ(failed.tabText(3), QStringLiteral("Web Clipper"));
    SettingsWindow ready(true, true);
    ASSERT_EQ(ready.count(), 10);
    // In a tab's text Qt takes a single ampersand as the mark of a shortcut letter, so a literal
    // one has to be doubled.
    EXPECT_EQ(ready.tabText(1), QStringLiteral("Storage && Sync")) << "shown as one ampersand";
    EXPECT_EQ(ready.widget(4)->size(), QSize(760, 560));
}

// The General pane's reminders footer names the computer, as is true on every desktop.
TEST(SettingsWindowTest, TheRemindersFooterNamesTheComputer)
{
    SettingsWindow window(true, true);
    QStringList texts;
    // The search goes through all descendants, including labels on pages that are not the current
    // tab, so no tab has to be opened first.
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral(
        "Reminders alert only while your computer is on; ones missed while it was asleep or off are listed once "
        "when you return.")));
}

// Each tab shows its symbol before its title, also after its page is replaced.
TEST(SettingsWindowTest, EachTabShowsItsSymbol)
{
    SettingsWindow window(true, true);
    // The new page is a bare widget without a name. The loop looks symbols up by the page's object
    // name, so it passes only if replacing a page also gives the new one its name and its tab the
    // icon.
    window.replacePage(SettingsTab::storage, new QWidget);
    for (int i = 0; i < window.count(); ++i) {
        // Adds the tab's title to a failure message, as the loop index alone would not tell which
        // tab lacks its symbol.
        SCOPED_TRACE(window.tabText(i).toStdString());
        EXPECT_TRUE(hasPaneSymbol(window.widget(i)->objectName()));
        EXPECT_FALSE(window.tabIcon(i).pixmap(16, 16).isNull());
    }
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
}

} // namespace

#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Views/Assistant/AskView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// The app started as on a first run: on the storage choice, its library ready behind it.
void startAtTheStorageChoice(TovraNotesApp &app)
{
    // The list takes the place of the command line and holds just the program name, so no link is
    // passed along at the start.
    app.start({QStringLiteral("tovranotes")});
    // These assertions return from the helper alone. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
    // that the test stops too, before it uses a model that isn't there.
    ASSERT_EQ(app.launch().state(), Launch::State::ready);
    ASSERT_TRUE(app.launch().model()->storage().needsSetup());
}

// The storage choice's Local card chosen, and keeping the notes on this computer confirmed.
void chooseLocalStorage(MainWindow &window)
{
    // Widgets are found by object name, so those names are part of what these tests rely on. The
    // button is searched inside the card because other cards may have one of the same name.
    auto *card = window.findChild<QWidget *>(QStringLiteral("providerCard.local"));
    ASSERT_TRUE(card);
    auto *choose = card->findChild<QPushButton *>(QStringLiteral("cardButton"));
    ASSERT_TRUE(choose);
    choose->click();
    // Looked up after the card's button was clicked, since the confirmation belongs to the step
    // that this click opens.
    auto *confirm = window.findChild<QPushButton *>(QStringLiteral("useLocal"));
    ASSERT_TRUE(confirm);
    confirm->click();
}

// Follows one application through the whole cycle: storage choice, library, Start Over, storage
// choice, library. The Tasks and Ask windows are opened while the choice is still pending and must
// change along with the main window at each turn.
TEST_F(Services, ReadyLibraryStartsItsWorkOnlyAfterTheStorageChoice)
{
    // The environment is set before the application is created and, being declared first, is
    // restored after it is destroyed.
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    TovraNotesApp app;
    ASSERT_NO_FATAL_FAILURE(startAtTheStorageChoice(app));
    AppModel *model = app.launch().model().get();
    auto *card = app.mainWindow()->findChild<QWidget *>(QStringLiteral("providerCard.local"));
    ASSERT_TRUE(card);
    auto *choose = card->findChild<QPushButton *>(QStringLiteral("cardButton"));
    ASSERT_TRUE(choose);
    // Lets queued work run first. Without this, "not loaded" could merely mean that a load was
    // waiting for its turn.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->loaded()) << "nothing is loaded behind the storage choice";
    EXPECT_FALSE(model->storage().started());
    app.showWindow(QStringLiteral("tasks"));
    // The open Tasks window follows the storage choice.
    const auto tasksWindow = [] {
        // A window released with deleteLater exists until its DeferredDelete event is delivered.
        // Sending those events first keeps a replaced placeholder from being found in place of its
        // successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *tasks = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == QStringLiteral("tasks"))
                tasks = window;
        return tasks;
    };
    const auto waitingTitle = [&] {
        // Gives an empty string when the window or its label is missing, so a comparison with the
        // expected title fails plainly instead of using a null pointer.
        QWidget *tasks = tasksWindow();
        auto *title = tasks ? tasks->findChild<QLabel *>(QStringLiteral("title")) : nullptr;
        return title ? title->text() : QString();
    };
    EXPECT_EQ(waitingTitle(), QStringLiteral("Choose Where to Store Your Notes"));
    // So does Ask Your Notes, empty until then.
    app.showWindow(QStringLiteral("ask"));
    // Looks for a visible AskView among the top-level windows. The window was already requested
    // above, so it has to appear by itself once the library is ready.
    const auto asking = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && qobject_cast<AskView *>(window))
                return true;
        return false;
    };
    EXPECT_FALSE(asking()) << "nothing of the library is asked behind the storage choice";

    choose->click();
    auto *confirm = app.mainWindow()->findChild<QPushButton *>(QStringLiteral("useLocal"));
    ASSERT_TRUE(confirm);
    confirm->click();
    // Loading and the clip inbox finish separately, so both are awaited before the state around
    // them is checked.
    awaitUntil([&] { return model->loaded() && model->clips().started(); });
    EXPECT_TRUE(model->jobsStarted());
    EXPECT_TRUE(model->storage().started());
    EXPECT_EQ(model->storage().host(), &model->syncHost());
    EXPECT_TRUE(model->storage().librarySettings()) << "the shared settings' sync is attached at ready";
    awaitUntil([&] { return app.mainWindow()->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_TRUE(app.mainWindow()->screen()->isVisible());
    EXPECT_TRUE(qobject_cast<TasksWindow *>(tasksWindow())) << "the placeholder gave way to the Tasks window";
    EXPECT_TRUE(asking());

    // Two links are opened but the count may rise by one only: the lower-case scheme starts a pass
    // and the upper-case one is ignored. If case didn't matter the result would be passes + 2.
    const int passes = model->clips().passes();
    app.open(QStringLiteral("tovranotes://clip"));
    app.open(QStringLiteral("TOVRANOTES://clip"));
    EXPECT_EQ(model->clips().passes(), passes + 1) << "the clip link's scheme is compared exactly";

    // Start Over brings the storage choice back at once, and choosing again the library.
    QFuture<void> over = model->storage().startOver();
    // Waits by checking the future instead of blocking on it, so the event loop goes on turning
    // for work that Start Over may need done on this thread.
    awaitUntil([&] { return over.isFinished(); });
    ASSERT_TRUE(model->storage().needsSetup());
    awaitUntil([&] { return app.mainWindow()->screen()->objectName() == QStringLiteral("storageSetup"); });
    EXPECT_EQ(waitingTitle(), QStringLiteral("Choose Where to Store Your Notes"));
    EXPECT_FALSE(asking());
    EXPECT_TRUE(app.mainWindow()->screen()->isVisible());
    // The menu commands act on the library, so they are inactive while the storage choice is shown
    // and active again once the library returns.
    EXPECT_FALSE(app.mainWindow()->commands().active());
    ASSERT_NO_FATAL_FAILURE(chooseLocalStorage(*app.mainWindow()));
    awaitUntil([&] { return app.mainWindow()->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_TRUE(app.mainWindow()->commands().active());
}

} // namespace

namespace {

// The first-run choice over a storage file that can't be used, beside the choice an earlier
// Start Over kept: keeping the notes here sets the damaged file aside under a name of its own and
// leaves the kept choice as it was.
TEST_F(Services, ChoosingLocalOverADamagedChoiceKeepsWhatStartOverKept)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    // Names another provider than the local one chosen below, so if the new choice were written
    // over this file the comparison at the end would show it.
    const QByteArray kept = R"({"configurationVersion":1,"primary":{"kind":"dropbox"},"configuredAt":"2024-01-02T10:00:00Z"})";
    write(dir.filePath(QStringLiteral("storage.previous.json")), kept);
    // Has to be in place before the application starts. An unreadable choice counts as needing
    // setup, which is why the start still ends at the storage choice.
    write(dir.filePath(QStringLiteral("storage.json")), "{ not json");
    TovraNotesApp app;
    ASSERT_NO_FATAL_FAILURE(startAtTheStorageChoice(app));
    AppModel *model = app.launch().model().get();
    ASSERT_NO_FATAL_FAILURE(chooseLocalStorage(*app.mainWindow()));
    awaitUntil([&] { return app.mainWindow()->screen()->objectName() == QStringLiteral("library"); });
    EXPECT_EQ(model->storage().primaryKind(), StorageProviderKind::local);

    QFile previous(dir.filePath(QStringLiteral("storage.previous.json")));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    // Compared byte for byte: even the same choice written out again with other spacing or key
    // order would fail.
    EXPECT_EQ(previous.readAll(), kept) << "the choice Start Over kept stays";
    // The middle part of the name is left to the wildcard. Exactly one match shows that the
    // damaged file was set aside once and not repeatedly.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("storage.damaged-*.json")});
    ASSERT_EQ(aside.size(), 1);
    QFile damaged(dir.filePath(aside.first()));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), "{ not json");
    // Read by a new store from the folder, so this checks the file on disk and not what the
    // running model remembers.
    EXPECT_EQ(StorageConfigurationStore(dir.path()).load().configuration->primary.kind, StorageProviderKind::local);
}

} // namespace

#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/DetailView.h"

#include <QtTest/QTest>

namespace {

// A task title typed in a note, the Tasks window brought to the front by its shortcut, then
// Ctrl+Q typed there: the title, still in its field behind the other window, is stored as the task.
TEST_F(Services, QuittingFromTheTasksWindowStoresTheTaskTitleTypedInANote)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    TovraNotesApp app;
    ASSERT_NO_FATAL_FAILURE(startAtTheStorageChoice(app));
    // Holding a share of the model keeps its store open after the application has closed its
    // windows, so the test can still read what quitting saved.
    const std::shared_ptr<AppModel> model = app.launch().model();
    // A QPointer turns null when the window is destroyed. The wait at the end uses this to notice
    // that quitting is done.
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_NO_FATAL_FAILURE(chooseLocalStorage(*main));
    awaitUntil([&] { return main->screen()->objectName() == QStringLiteral("library") && model->loaded(); });
    main->activateWindow();
    // Shortcuts and keyboard focus depend on the window being active, and activation is granted by
    // the window system some time after it was requested.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.data()));

    auto *detail = main->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    QTest::keyClick(main.data(), Qt::Key_N, Qt::ControlModifier);
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
    // Copied now because the session won't be there to ask once the application has quit.
    const QString noteID = detail->session()->noteID();
    NoteEditorView *editor = detail->session()->editorView();
    editor->focus();
    // The focus may arrive later than the request. While no widget has it, isAncestorOf gets null
    // and returns false, so the wait simply goes on.
    awaitUntil([&] { return editor->isAncestorOf(QApplication::focusWidget()); });
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/task"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Return turns the typed command into a task row and the keyboard moves to that row's title
    // field. Typing before this has happened would put the title into the note's text.
    awaitUntil([&] { return dynamic_cast<TaskTitleField *>(QApplication::focusWidget()) != nullptr; });
    QWidget *title = QApplication::focusWidget();
    QTest::keyClicks(title, QStringLiteral("Buy stamps"));

    QTest::keyClick(title, Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier);
    QPointer<TasksWindow> tasks;
    // Being visible is not enough: the window must also be active, or the main window would still
    // be the one in front and the case under test would not arise.
    awaitUntil([&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<TasksWindow *>(window); shown && shown->isVisible())
                tasks = shown;
        return tasks && tasks->isActiveWindow();
    });
    ASSERT_FALSE(main->isActiveWindow());
    // QWidget::focusWidget gives the widget a window remembers as its own, even while another
    // window is active. The title therefore never got the usual sign that editing ended, and
    // quitting has to store it.
    ASSERT_EQ(main->focusWidget(), title) << "the title keeps its window's focus";
    ASSERT_EQ(static_cast<QLineEdit *>(title)->text(), QStringLiteral("Buy stamps"));

    // Sent to the Tasks window and not to the title field, so the shortcut has to work from there
    // and reach a draft in another window.
    QTest::keyClick(tasks.data(), Qt::Key_Q, Qt::ControlModifier);
    // The windows are released with deleteLater, so the pending deletions are delivered on each
    // check. The store is read after this, when the quit has run its course.
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !main;
    });
    const std::vector<TaskRecord> stored = resultOf(model->store().tasks().allTasks());
    ASSERT_EQ(stored.size(), 1u) << "the draft became a task";
    EXPECT_EQ(stored.front().title, QStringLiteral("Buy stamps"));
    EXPECT_EQ(stored.front().noteID, noteID);
    const auto note = resultOf(model->store().notes().note(noteID));
    // The block ID links the task record to its row. A count of 0 would mean a task without a row
    // in the note, and 2 a duplicated row.
    EXPECT_EQ(note.second.json().encoded().count(stored.front().blockID.toUtf8()), 1) << "its row is in the stored note";
}

} // namespace

#include "TovraClipper/WebClip.h"
#include "TovraNotes/Services/ClipInbox.h"

namespace {

// Keys typed where the keyboard is, one at a time, the event loop turning between them as it does
// between a typist's keys.
void typeWhereTheFocusIs(const QString &text)
{
    // The focused widget is looked up again for each character, so if something takes the keyboard
    // halfway, the remaining letters really go there and are missing from the note. toLatin1
    // yields 0 for characters outside Latin-1, so the text has to stay within it.
    for (const QChar c : text) {
        QCoreApplication::processEvents();
        // With no widget holding the keyboard, the key goes nowhere.
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, c.toLatin1());
    }
}

// A label on screen, in any window, reads the text.
bool shows(const QString &text)
{
    // The label's whole text must match. isVisible is false when a parent is hidden, so a label on
    // a closed page doesn't count.
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
    return false;
}

// Typing in a note while a web clip arrives: its notice shows in the main window without taking
// the keyboard, every word typed stays in the note, and Ctrl+Q, typed with the notice up, quits.
TEST_F(Services, AClipArrivingWhileTypingLeavesTheKeysInTheNote)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    TovraNotesApp app;
    ASSERT_NO_FATAL_FAILURE(startAtTheStorageChoice(app));
    const std::shared_ptr<AppModel> model = app.launch().model();
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_NO_FATAL_FAILURE(chooseLocalStorage(*main));
    awaitUntil([&] {
        return main->screen()->objectName() == QStringLiteral("library") && model->loaded() && model->clips().started();
    });
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.data()));
    auto *detail = main->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    QTest::keyClick(main.data(), Qt::Key_N, Qt::ControlModifier);
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
    const QString noteID = detail->session()->noteID();
    NoteEditorView *editor = detail->session()->editorView();
    editor->focus();
    awaitUntil([&] { return editor->isAncestorOf(QApplication::focusWidget()); });
    // Ends in a space on purpose: the words typed after the clip must follow it directly to form
    // the phrase looked for at the end.
    typeWhereTheFocusIs(QStringLiteral("before clip "));

    // The clip host leaves the clip and tells the running application, as a browser's clip does.
    const QString clipID = QStringLiteral("0190f0a0-0000-7000-8000-000000000175");
    const QByteArray clip = QJsonDocument(QJsonObject{{"version", 1}, {"noteID", clipID}, {"mode", "article"},
                                                      {"url", "https://example.org/"}, {"title", "Clipped page"},
                                                      {"images", QJsonArray()}, {"tags", QJsonArray()},
                                                      {"capturedAt", "2026-01-01T00:00:00Z"}, {"html", "<p>Body</p>"}})
                                .toJson(QJsonDocument::Compact);
    // Reading gives either a clip or something else in one variant. The type is asserted before
    // std::get, which throws if another alternative is held.
    const auto read = WebClip::read(clip);
    ASSERT_TRUE(std::holds_alternative<WebClip>(read));
    // The clip must lie in the inbox before the link is opened, because the link carries no
    // content and merely tells the application to look there.
    ASSERT_TRUE(ClipInbox::deposit(std::get<WebClip>(read), clip, dir.path()));
    app.open(QStringLiteral("tovranotes://clip"));
    const QString notice = QString::fromUtf8("Clipped “Clipped page”.");
    // The presentation has the notice first and the label follows, so the two are awaited one
    // after the other.
    awaitUntil([&] { return model->presentation().notice() == notice; });
    // Shown: its text is on screen.
    awaitUntil([&] { return shows(notice); });
    // Typed only once the notice is on screen, which is the moment when a notice that took the
    // keyboard would swallow the letters.
    typeWhereTheFocusIs(QStringLiteral("after clip words"));
    EXPECT_FALSE(QApplication::activeModalWidget()) << "nothing modal opened";
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget())) << "the note keeps the keyboard";
    EXPECT_EQ(model->presentation().notice(), notice) << "typing leaves the notice up";

    // Ctrl+Q with a notice up ends the application, the typed words saved.
    const QString copied = QStringLiteral("Copied the text of \u201cscan.png\u201d.");
    // Puts up a fresh notice, so the quit is tested with one showing however long the earlier
    // typing took.
    model->presentation().setNotice(copied);
    awaitUntil([&] { return shows(copied); });
    QCoreApplication::processEvents();
    // Falls back to the active window when no widget has the focus, as the shortcut needs some
    // widget to be sent to.
    QWidget *keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_TRUE(keyboard);
    QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !main;
    });
    const auto stored = resultOf(model->store().notes().note(noteID));
    // The two pieces form one unbroken phrase: "before clip " and "after clip words". A letter
    // lost or moved while the clip arrived would break it. The stored JSON is printed on failure
    // to show what was kept.
    EXPECT_TRUE(stored.second.json().encoded().contains("before clip after clip words"))
        << stored.second.json().encoded().toStdString();
}

// An alert left open over the main window (a failure met by work in the background) holds the
// keyboard, yet Ctrl+Q typed there still ends the application.
TEST_F(Services, CtrlQQuitsWithAnAlertLeftOpen)
{
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
    TovraNotesApp app;
    ASSERT_NO_FATAL_FAILURE(startAtTheStorageChoice(app));
    const std::shared_ptr<AppModel> model = app.launch().model();
    QPointer<MainWindow> main = app.mainWindow();
    ASSERT_NO_FATAL_FAILURE(chooseLocalStorage(*main));
    awaitUntil([&] { return main->screen()->objectName() == QStringLiteral("library") && model->loaded(); });
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.data()));
    // Nothing typed in: the alert takes the keyboard.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    // Set on the presentation and not by a user's action, which is how a failure in the background
    // reaches the screen.
    model->presentation().setErrorMessage(QStringLiteral("Couldn't save the note"));
    // Three things must hold: a modal widget exists, its window is active, and the focus is inside
    // it. Sending the key sooner could reach the main window and pass without testing the alert.
    awaitUntil([&] {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal->isActiveWindow() && QApplication::focusWidget()
               && modal->isAncestorOf(QApplication::focusWidget());
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    // The main window can go away only if the quit gets past the open alert, so its disappearance
    // is the whole check.
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !main;
    });
}

} // namespace
