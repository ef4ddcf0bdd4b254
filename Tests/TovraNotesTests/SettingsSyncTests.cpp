/*
 * Runs the settings sync between four places: the preferences in a QSettings file, an account
 * double that records what it is handed, the note list of an app model, and the settings file lent
 * to the library's storage. In the main fixture the order is to start the sync, attach the model,
 * then let changes come in from the user, the account or the file. Changes carry a millisecond
 * stamp from a clock the test holds, and the newer stamp wins. The later tests leave the fixture
 * to check the storage adapter, that the user's own config folder stays untouched, the way from
 * the settings pane to an unlocked vault, and the folding in of earlier settings files.
 */
#include "TestSupport.h"
#include "VaultAppSupport.h"
#include "../Support/TestFiles.h"

#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"
#include "TovraPlatform/Continuation.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraStorage/ProviderSettingsStorage.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSync/FolderStorageProvider.h"

#include "TovraCore/AppIdentity.h"

#include <QtCore/QDirIterator>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

using namespace tovra;
using namespace tovra::test;

namespace {

// Keeps the hand-overs in the order they came, so a test can count them as well as read them. An
// empty list is how the tests prove that something taken in was not sent back out.
class RecordingAccount : public AccountSettingsCopy {
public:
    struct Adoption {
        SettingsDocument document;
        bool push;
    };
    void adopt(const SettingsDocument &document, bool push) override { adoptions.push_back({document, push}); }
    std::vector<Adoption> adoptions;
};

// Member order matters here. The constructor builds the settings file's path from `dir`, so `dir`
// comes first. Destruction runs backwards, so the sync goes before the model, the account and the
// settings it was connected to.
class SettingsSyncFlows : public ::testing::Test {
protected:
    SettingsSyncFlows()
        : settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat))
    {
    }

    SettingsSync &sync()
    {
        // Built on first use, so a test can put preferences in place before a sync exists. The
        // clock reads `now` at each call, so changing that field moves the time for a sync already
        // running. The account is set here, ahead of `start()`, which the tests call themselves.
        if (!m_sync) {
            m_sync = std::make_unique<SettingsSync>(
                settings, [this] { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); });
            m_sync->setAccount(&account);
        }
        return *m_sync;
    }
    AppModel &model()
    {
        // The load is awaited before the model is handed out, so no test attaches a half-loaded
        // one.
        if (!m_model) {
            m_model = std::make_unique<AppModel>(tickingStore(dir));
            await(m_model->load());
        }
        return *m_model;
    }
    // What the Settings window does: write the preference, then tell everyone.
    void userSets(const QString &key, const QVariant &value)
    {
        // A plain QSettings write sends no signal, so the sync learns of it only through the
        // announcement that follows.
        settings.backing().setValue(key, value);
        Settings::announce();
    }
    QVariant preference(const QString &key) const { return settings.backing().value(key); }
    // An arrival from the account, as the account service hands it over.
    void fromAccount(const SettingsDocument &document)
    {
        // The arrival is first merged into this device's document, where the stamps decide, and
        // only the outcome of that merge is passed on to be applied.
        sync().arrived(sync().device().merge(document), true);
    }

    QTemporaryDir dir;
    Settings settings;
    RecordingAccount account;
    // Serves both as the sync's clock and as the base for stamps written by hand, so `now + 10` is
    // newer than a local choice made at `now`.
    qint64 now = 1'700'000'000'000;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<SettingsSync> m_sync;
};

TEST_F(SettingsSyncFlows, FirstStartWithNothingSetStoresAnEmptyDocument)
{
    sync().start();
    // The document is stored even when it has no entries, and the comparison is on the exact
    // bytes.
    EXPECT_EQ(preference(DeviceSettings::defaultsKey).toByteArray(), "{\"settings\":{}}");
    EXPECT_TRUE(account.adoptions.empty());
}

TEST_F(SettingsSyncFlows, ChoicesMadeBeforeTheFirstStartAreSeededAndLoseToAnyLaterOne)
{
    // Both values are written before `sync()` is first called, so they are met as existing state
    // and not as changes.
    settings.backing().setValue(QStringLiteral("vimMode"), true);
    settings.backing().setValue(QStringLiteral("dateOnlyReminderMinutes"), 545);
    sync().start();
    // Seeds get the stamp 0, so the arrival stamped 5 below beats them. The 545 is left out of the
    // document, since it is not a value that key accepts.
    EXPECT_EQ(sync().device().document(), (SettingsDocument{{"vimMode", {true, 0}}}));

    fromAccount({{"vimMode", {false, 5}}});
    EXPECT_EQ(preference("vimMode").toBool(), false);
    EXPECT_TRUE(account.adoptions.empty());
}

TEST_F(SettingsSyncFlows, OneLocalChangeIsOnePushAndADirtyFile)
{
    sync().start();
    sync().attach(model());
    StorageService &storage = model().storage();
    ASSERT_EQ(storage.librarySettings(), &sync().library());
    // Only the difference from this count is checked, because loading and attaching may already
    // have moved it.
    const int nudgesBefore = storage.changes();

    userSets("vimMode", true);
    ASSERT_EQ(account.adoptions.size(), 1u);
    EXPECT_EQ(account.adoptions[0].document, (SettingsDocument{{"vimMode", {true, now}}}));
    EXPECT_TRUE(account.adoptions[0].push);
    EXPECT_EQ(storage.changes(), nudgesBefore + 1);
    EXPECT_TRUE(sync().library().dirty());

    // Setting the value it already has is no change: neither the account nor the storage hears of
    // it again.
    userSets("vimMode", true);
    userSets("noteListStyle", "cards"); // kept on this computer
    EXPECT_EQ(account.adoptions.size(), 1u);
    EXPECT_EQ(storage.changes(), nudgesBefore + 1);

    // Another Settings on the same file (as the windows make them) is seen at once.
    Settings elsewhere(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
    // QSettings objects on the same file in one process share their values, so no `sync()` to disk
    // is needed before announcing.
    elsewhere.backing().setValue(QStringLiteral("highContrastColors"), true);
    Settings::announce();
    ASSERT_EQ(account.adoptions.size(), 2u);
    EXPECT_EQ(account.adoptions[1].document.count("highContrastColors"), 1u);

    // A new note-list order is a change too.
    model().noteList().setSort(NoteSort::title);
    // No announcement was made for this one; the attached model itself reports the new order.
    ASSERT_EQ(account.adoptions.size(), 3u);
    EXPECT_EQ(account.adoptions[2].document.at("noteSort").value, JSONValue("title"));
}

TEST_F(SettingsSyncFlows, ArrivalsAreWrittenWithoutEcho)
{
    sync().start();
    sync().attach(model());
    const int nudgesBefore = model().storage().changes();
    int reported = 0;
    // The handler already in place is kept and still called, so counting does not cut the path to
    // the account. A plain replacement would make the empty adoption list below prove nothing.
    auto forward = sync().preferences().changed;
    sync().preferences().changed = [&](SettingKey key, const JSONValue &value) {
        ++reported;
        forward(key, value);
    };

    // Names in the document can differ from the preference names: `textSize` is stored as
    // `editorTextSize` and `lockAfter` as `vault.autoLockMinutes`. The 1440.0 must read back as
    // the whole number 1440.
    fromAccount({{"appearance", {"dark", now + 10}}, {"textSize", {17.5, now + 10}}, {"lockAfter", {1440.0, now}}});
    EXPECT_EQ(settings.appearance(), "dark");
    EXPECT_EQ(settings.editorTextSize(), 17.5);
    EXPECT_EQ(preference("vault.autoLockMinutes").toLongLong(), 1440);
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(account.adoptions.empty()) << "nothing goes back";
    // Three settings arriving together make one nudge, not three.
    EXPECT_EQ(model().storage().changes(), nudgesBefore + 1) << "the file is to receive them";
}

TEST_F(SettingsSyncFlows, OnlyValuesTheKeysAcceptAndOfferedTimesAreApplied)
{
    sync().start();
    // Key and preference are held apart because the two names may differ, as they do for
    // `textSize`.
    struct Case {
        const char *key;
        JSONValue value;
        const char *preference;
        QVariant expected; // invalid: not written
    };
    // The refusals differ in kind: 545 and 1290 are not among the times offered while 1260 is,
    // "sepia" is no known appearance, 30 is outside the text sizes taken, and the number 1 is not
    // accepted for a true/false setting.
    const Case cases[] = {
        {"dateOnlyReminderMinutes", 545, "dateOnlyReminderMinutes", {}},
        {"dateOnlyReminderMinutes", 1290, "dateOnlyReminderMinutes", {}},
        {"dateOnlyReminderMinutes", 1260, "dateOnlyReminderMinutes", 1260},
        {"appearance", "sepia", "appearance", {}},
        {"appearance", "greenScreen", "appearance", "greenScreen"},
        {"textSize", 30, "editorTextSize", {}},
        {"vimMode", 1, "vimMode", {}},
        {"pastedTodoLists", "makeTasks", "pastedTodoLists", "makeTasks"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.encoded().toStdString());
        // Removing the preference keeps a value accepted in an earlier case from passing for this
        // one's result.
        settings.backing().remove(QLatin1String(c.preference));
        // Several cases share a key, so the stamp grows each time; an arrival must be newer than
        // the one before it to win the merge.
        fromAccount({{QLatin1String(c.key), {c.value, ++now}}});
        // An invalid QVariant gives an empty string, and so does a missing preference, which lets
        // one comparison cover both written and refused values.
        EXPECT_EQ(preference(QLatin1String(c.preference)).toString(), c.expected.toString());
    }
}

TEST_F(SettingsSyncFlows, SortArrivingBeforeAttachReachesTheModelOnAttach)
{
    sync().start();
    fromAccount({{"sortAscending", {true, now}}, {"noteSort", {"title", now}}});
    // The call builds and loads the model after the arrival but before attaching, so the next
    // check sees the model's own order, still untouched.
    model();
    EXPECT_EQ(model().noteList().direction(), SortDirection::descending);

    sync().attach(model());
    EXPECT_EQ(model().noteList().direction(), SortDirection::ascending);
    EXPECT_EQ(model().noteList().sort(), NoteSort::title);
    // Attaching changes the model's order, and that change must not be taken for a choice made by
    // the user.
    EXPECT_TRUE(account.adoptions.empty());
}

TEST_F(SettingsSyncFlows, SharedComputerKeepsItsOwnLockTime)
{
    // The mark is set before the start, so it already holds when the first lock time is looked at.
    settings.backing().setValue(QStringLiteral("vault.sharedDevice"), true);
    settings.backing().setValue(QStringLiteral("vault.autoLockMinutes"), 1);
    sync().start();

    userSets("vault.autoLockMinutes", 2);
    EXPECT_TRUE(account.adoptions.empty());

    fromAccount({{"lockAfter", {1440, now}}});
    // The arrival is kept in the device's document although it is not applied: the document holds
    // 1440 while the preference stays at the 2 chosen here.
    EXPECT_EQ(sync().device().value(SettingKey::lockAfter), JSONValue(1440));
    EXPECT_EQ(preference("vault.autoLockMinutes").toInt(), 2);
}

TEST_F(SettingsSyncFlows, PaperNotesUnsetReadsOn)
{
    sync().start();
    // With nothing stored, the current value is the default, true. That is why the arriving false
    // counts as different and gets written.
    EXPECT_EQ(sync().preferences().current(SettingKey::paperNotes), JSONValue(true));
    fromAccount({{"labs.paperNotesV065", {false, now}}});
    EXPECT_EQ(preference("labs.paperNotesV065").toBool(), false);
    EXPECT_TRUE(account.adoptions.empty());
}

TEST_F(SettingsSyncFlows, TurningPaperNotesOffIsReported)
{
    sync().start();
    // The preference was never stored, so this is a change from the default true to false, and it
    // has to be reported like one from a stored value.
    userSets("labs.paperNotesV065", false);
    ASSERT_EQ(account.adoptions.size(), 1u);
    EXPECT_EQ(account.adoptions[0].document.at("labs.paperNotesV065").value, JSONValue(false));
}

TEST_F(SettingsSyncFlows, AFlagSwitchedInCodeIsHeardAtOnce)
{
    sync().start();
    // The test makes no announcement of its own; setting the flag has to reach the sync by itself.
    FeatureFlags::set(FeatureFlag::paperNotesV065, false, settings.backing());
    ASSERT_EQ(account.adoptions.size(), 1u);
    EXPECT_EQ(account.adoptions[0].document.at("labs.paperNotesV065").value, JSONValue(false));
}

TEST_F(SettingsSyncFlows, AttachNeedsStartAndLendsTheFileOnce)
{
    // Before the start, attaching lends nothing, so the storage has no settings file to sync.
    sync().attach(model());
    EXPECT_EQ(model().storage().librarySettings(), nullptr);

    sync().start();
    sync().attach(model());
    sync().attach(model());
    EXPECT_EQ(model().storage().librarySettings(), &sync().library());

    // The storage holds a plain pointer into the sync, so the sync must take it back when it is
    // destroyed. The model is still alive here, which lets the test look.
    m_sync.reset();
    EXPECT_EQ(model().storage().librarySettings(), nullptr);
}

TEST_F(SettingsSyncFlows, LibraryFileArrivalsReachThePreferencesAndTheAccount)
{
    QTemporaryDir place;
    FolderStorageProvider provider(place.path());
    // One entry is newer than anything on this computer (`now + 1`) and one far older (3), so a
    // single pass has to take the first and refuse the second.
    const QByteArray other = LibrarySettingsFile(SettingsDocument{{"vimMode", {true, now + 1}},
                                                                  {"appearance", {"light", 3}}})
                                 .encoded();
    provider.write(LibrarySettingsFile::path, other, WriteCondition::absent());

    sync().start();
    // Stamped `now`, which beats the file's 3, so "dark" stands against "light".
    userSets("appearance", "dark");
    sync().attach(model());
    // Drops the push caused by the line above, so the counts below cover only what came from the
    // file.
    account.adoptions.clear();

    // The settings file's turn in a sync, as the service takes it.
    const auto pass = [&](qint64 at, bool forced) {
        // The due check is skipped for a forced pass, which lets the second pass run one second
        // after the first.
        LibrarySettingsSync *library = model().storage().librarySettings();
        ASSERT_TRUE(library);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        if (!forced && !library->isDue(when))
            return;
        ProviderSettingsStorage storage(provider);
        library->sync(storage, when);
    };
    pass(now, false);
    EXPECT_EQ(preference("vimMode").toBool(), true);
    EXPECT_EQ(settings.appearance(), "dark");
    ASSERT_EQ(account.adoptions.size(), 1u);
    // Only the entry the file won is handed on, with the stamp it came with and not a new one. The
    // appearance is absent because the local one held.
    EXPECT_EQ(account.adoptions[0].document, (SettingsDocument{{"vimMode", {true, now + 1}}}));
    EXPECT_TRUE(account.adoptions[0].push);
    // The file now carries this computer's newer appearance.
    EXPECT_EQ(LibrarySettingsFile::decode(provider.read(LibrarySettingsFile::path)->data).settings(),
              sync().device().document());

    // Not due again within the minute, and nothing new when forced.
    const QByteArray written = provider.read(LibrarySettingsFile::path)->data;
    pass(now + 1000, true);
    // Once file and device agree, a further pass leaves the bytes as they were and tells the
    // account nothing.
    EXPECT_EQ(provider.read(LibrarySettingsFile::path)->data, written);
    EXPECT_EQ(account.adoptions.size(), 1u);
}

TEST(ProviderSettingsStorageTests, ProviderConflictsBecomeTheFilesConflicts)
{
    QTemporaryDir place;
    FolderStorageProvider provider(place.path());
    ProviderSettingsStorage storage(provider);
    const QString path = QLatin1String(LibrarySettingsFile::path);
    EXPECT_FALSE(storage.read(path));

    // Without a revision the write means "create": it succeeds while the file is missing, and the
    // same call below is a conflict once it exists.
    storage.write(path, "{}", std::nullopt);
    const std::optional<SettingsFileStorage::File> file = storage.read(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->data, "{}");
    EXPECT_THROW(storage.write(path, "{ }", std::nullopt), SettingsFileStorage::Conflict);
    EXPECT_THROW(storage.write(path, "{ }", QStringLiteral("other")), SettingsFileStorage::Conflict);
    // The revision from the last read is what permits replacing the file, so a writer has to read
    // before it overwrites.
    storage.write(path, "{ }", file->revision);
    EXPECT_EQ(storage.read(path)->data, "{ }");

    LocalStorageProvider local;
    ProviderSettingsStorage here(local);
    EXPECT_THROW(here.write(path, "{}", std::nullopt), StorageError) << "other failures pass through";
}

} // namespace

namespace {

// Every file under `folder` with its size and modification time.
QStringList listing(const QString &folder)
{
    // A folder that does not exist gives an empty list, so comparing before and after also works
    // for a user who has none. Sorting is needed because the iterator promises no order.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        out << file.filePath() + QLatin1Char(' ') + QString::number(file.size()) + QLatin1Char(' ')
                   + QString::number(file.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

} // namespace

TEST(TestFolders, ASettingsRoundTripLeavesTheUsersConfigFolderAlone)
{
    const QString user = tovra::test::userConfigFolder();
    ASSERT_FALSE(user.isEmpty());
    const QString ours = user + QLatin1Char('/') + QLatin1String(AppIdentity::bundleIdentifier);
    const QStringList before = listing(ours);
    QString written;
    {
        // The inner scope ends this object before the value is read back through a new one.
        Settings settings;
        settings.setNoteListStyle(QStringLiteral("cards"));
        FeatureFlags::set(FeatureFlag::paperNotesV065, false, settings.backing());
        // QSettings writes lazily; without this the file might not exist yet when the checks below
        // look for it.
        settings.backing().sync();
        written = settings.backing().fileName();
    }
    EXPECT_EQ(Settings().noteListStyle(), QStringLiteral("cards"));
    // The added slash keeps a sibling folder whose name merely begins the same way from matching.
    EXPECT_TRUE(written.startsWith(tovra::test::temporaryHome() + QLatin1Char('/'))) << qPrintable(written);
    EXPECT_FALSE(written.startsWith(user + QLatin1Char('/'))) << qPrintable(written);
    EXPECT_TRUE(QFile::exists(written));
    EXPECT_EQ(listing(ours), before);
}

namespace {

// This process named as the application names itself, its user settings in a folder of the
// test's; both put back afterwards.
class ApplicationSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path affects only QSettings objects made afterwards, so it is set before a test
        // makes its first one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        Settings::nameApplication();
    }
    void TearDown() override
    {
        // Names and path belong to the whole process. Left as they were, later tests would look
        // for their settings in a folder that is deleted with this fixture.
        QCoreApplication::setOrganizationName(m_organization);
        QCoreApplication::setApplicationName(m_application);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    QTemporaryDir config;

private:
    // Initialised while the fixture is constructed, which is before `SetUp` renames the
    // application, so these hold the names to put back.
    const QString m_organization = QCoreApplication::organizationName();
    const QString m_application = QCoreApplication::applicationName();
};

// The lock time chosen in Privacy & Security is one of the synced settings, and one chosen on
// another computer is the one this computer's vault goes by: from the pane, through the settings
// sync, to the unlocked vault of the launch.
TEST_F(ApplicationSettings, TheLockTimeGoesFromThePaneThroughTheSyncToTheVault)
{
    QTemporaryDir data;
    // The variable has to be set before the launch is opened, as it points the launch at the
    // copied vault.
    ScopedEnv folder("TOVRANOTES_DATA_DIR", data.path().toUtf8());
    ASSERT_TRUE(VaultFixture::copyTo(data.filePath(QStringLiteral("vault"))));
    Launch launch = Launch::opened(std::nullopt);
    ASSERT_EQ(launch.state(), Launch::State::locked);
    QFuture<std::shared_ptr<UnlockedLibrary>> opened =
        launch.lock()->unlock(VaultLock::Secret::passphrase(VaultFixture::passphrase()));
    await(opened);
    ASSERT_TRUE(resultOf(opened)) << launch.lock()->error().value_or(QString()).toStdString();
    // A second launch is made from the first one's lock and the library moved out of the finished
    // future, so `launch` has to outlive this step.
    Launch ready = Launch::unlocked(*launch.lock(), std::move(*resultOf(opened)));
    ASSERT_EQ(ready.state(), Launch::State::ready);
    VaultSession &session = *ready.model()->vault();

    // The settings sync over the application's settings, as the account service runs it.
    Settings settings;
    RecordingAccount account;
    std::int64_t now = 1'700'000'000'000;
    SettingsSync sync(settings, [&now] { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); });
    sync.setAccount(&account);
    sync.start();

    SecuritySettingsView pane(ready.model()->noteList(), &session, {});
    pane.resize(760, 560);
    pane.show();
    QComboBox *lock = pane.findChild<DeviceSection *>()->lockPicker();
    ASSERT_EQ(lock->currentText(), QStringLiteral("After 5 minutes"));
    lock->setFocus();
    // One key press moves the picker one entry, from 5 to 15 minutes, so the choice takes the same
    // way as a user's.
    QTest::keyClick(lock, Qt::Key_Down);
    ASSERT_EQ(lock->currentText(), QStringLiteral("After 15 minutes"));
    ASSERT_FALSE(account.adoptions.empty()) << "the choice went to the account";
    EXPECT_EQ(account.adoptions.back().document, (SettingsDocument{{"lockAfter", {15, now}}}));
    EXPECT_TRUE(account.adoptions.back().push);

    // An hour, chosen later on another computer.
    sync.arrived(sync.device().merge({{"lockAfter", {60, now + 1000}}}), true);
    EXPECT_EQ(VaultPreferences::autoLockMinutes(session.defaults()), 60);
    {
        // A new pane is built to show that the arrived hour is read from the stored preference.
        SecuritySettingsView reopened(ready.model()->noteList(), &session, {});
        EXPECT_EQ(reopened.findChild<DeviceSection *>()->lockPicker()->currentText(), QStringLiteral("After 1 hour"));
    }
    int restarts = 0;
    // Replaces the restart with a counter, so the lock can be followed to its end without
    // restarting anything.
    session.restart = [&restarts] { ++restarts; };
    const Instant idle(1.7e9);
    session.noteActivity(idle);
    // The limit itself counts as reached: 59 × 60 = 3540 seconds leave the vault open, 60 × 60 =
    // 3600 lock it.
    session.checkInactivity(idle.adding(59 * 60));
    EXPECT_FALSE(session.locking()) << "59 minutes are less than the hour";
    session.checkInactivity(idle.adding(60 * 60));
    EXPECT_TRUE(session.locking());
    EXPECT_EQ(session.lockReason(), QStringLiteral("inactivity"));
    // The restart may come after `checkInactivity` has returned, so it is waited for and not
    // checked at once.
    awaitUntil([&] { return restarts == 1; });
}

// What an earlier version kept in the settings of a process without an organisation is read
// once into the application's file, where it wins, and that file goes; the high-risk mode's pins
// move along.
TEST_F(ApplicationSettings, WhatAnEarlierVersionKeptElsewhereIsFoldedIn)
{
    const QString earlier = config.filePath(QStringLiteral("Unknown Organization"));
    ASSERT_TRUE(QDir().mkpath(earlier));
    {
        // The scope ends before folding, because QSettings writes its values out at the latest
        // when it is destroyed.
        QSettings old(earlier + QStringLiteral("/TovraNotes.conf"), QSettings::IniFormat);
        old.setValue(QStringLiteral("vault.autoLockMinutes"), 30);
        old.setValue(QStringLiteral("storageBoxClientID"), QStringLiteral("mine"));
    }
    QFile pins(earlier + QStringLiteral("/app.tovranotes.hrsm.conf"));
    ASSERT_TRUE(pins.open(QIODevice::WriteOnly));
    pins.write("[pins]\n");
    pins.close();
    // Both files now hold this key, 30 in the earlier and 240 here, and the earlier one must win.
    // The appearance on the next line exists only here and must survive.
    Settings().backing().setValue(QStringLiteral("vault.autoLockMinutes"), 240); // arrived, never in effect
    Settings().backing().setValue(QStringLiteral("appearance"), QStringLiteral("dark"));

    Settings::foldEarlierSettings();
    // Made without arguments, it uses the names the fixture gave the application, so it shows what
    // such an object elsewhere in the process would read.
    const QSettings standard;
    EXPECT_EQ(standard.fileName(), Settings().backing().fileName()) << "one file for the application";
    EXPECT_EQ(standard.value(QStringLiteral("vault.autoLockMinutes")).toInt(), 30);
    EXPECT_EQ(standard.value(QStringLiteral("storageBoxClientID")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(standard.value(QStringLiteral("appearance")).toString(), QStringLiteral("dark"));
    EXPECT_FALSE(QFileInfo::exists(earlier)) << "read once";
    // The pins file keeps its name and now lies beside the application's settings file, which is
    // why the earlier folder could be removed as a whole.
    EXPECT_EQ(Launch::highRiskPinsFile(), QFileInfo(standard.fileName()).absolutePath() + QStringLiteral("/app.tovranotes.hrsm.conf"));
    EXPECT_TRUE(QFileInfo::exists(Launch::highRiskPinsFile()));
    // With the earlier folder gone, a repeated call has to leave the folded 30 in place, so it can
    // run at each start.
    Settings::foldEarlierSettings(); // nothing left to fold
    EXPECT_EQ(QSettings().value(QStringLiteral("vault.autoLockMinutes")).toInt(), 30);
}

} // namespace
