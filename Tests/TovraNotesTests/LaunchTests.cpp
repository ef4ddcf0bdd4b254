/*
 * Takes start-up from command line and environment to the window it ends in. Most tests point
 * TOVRANOTES_DATA_DIR at a folder, bring that folder into some condition, call Launch::start() and
 * compare the state and the exact sentence the user would read. The variable has to be set before
 * DataLocation or Launch is asked for anything, since the data folder follows from it. Two tests
 * go on to build a MainWindow from the finished launch, to see that it shows the same outcome.
 */
#include "TestSupport.h"

#include "TovraCore/FeatureFlags.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/LaunchRole.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/StoreLease.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>

using namespace tovra;
using namespace tovra::test;

namespace {


// The worker switch wins wherever it stands, even behind an extension's origin. An origin counts
// directly after the program's name but not one place later, and a manifest path counts when the
// known add-on's identifier follows it. The other rows open the window.
TEST(LaunchRoleTest, RoleFromArguments)
{
    struct Case {
        QStringList arguments;
        LaunchRole role;
    };
    const Case cases[] = {
        {{"tovranotes"}, LaunchRole::windowed},
        {{"tovranotes", "--tovra-job-worker"}, LaunchRole::jobWorker},
        {{"--tovra-job-worker"}, LaunchRole::jobWorker},
        {{"tovranotes", "chrome-extension://abcdef/", "--tovra-job-worker"}, LaunchRole::jobWorker},
        {{"tovranotes", "chrome-extension://abcdef/"}, LaunchRole::clipHost},
        {{"tovranotes", "/x/manifest.json", "clipper@tovranotes.app"}, LaunchRole::clipHost},
        {{"tovranotes", "/x/manifest.json", "someone@else"}, LaunchRole::windowed},
        {{"tovranotes", "/x/manifest.json"}, LaunchRole::windowed},
        {{"tovranotes", "x", "chrome-extension://abcdef/"}, LaunchRole::windowed},
        {{"tovranotes", "tovranotes://note/x"}, LaunchRole::windowed},
    };
    for (const Case &c : cases) {
        // All rows share one expectation, so the trace names the failing row by its arguments.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(chooseRole(c.arguments), c.role);
    }
    // The identifier is what is left of the origin without its scheme and closing slash.
    auto caller = ClipCaller::from({"tovranotes", "chrome-extension://abcdef/"});
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->identifier, QStringLiteral("abcdef"));
}

TEST(DataLocationTest, OverrideOnlyWhenNotEmpty)
{
    {
        // The closing slash is dropped, so that the database path is joined with a single one.
        ScopedEnv env("TOVRANOTES_DATA_DIR", QByteArray("/tmp/some/library/"));
        EXPECT_EQ(DataLocation::directory(), QStringLiteral("/tmp/some/library"));
        EXPECT_EQ(DataLocation::databasePath(), QStringLiteral("/tmp/some/library/tovranotes.sqlite3"));
    }
    ScopedEnv empty("TOVRANOTES_DATA_DIR", QByteArray(""));
    // Just the end is compared, because the part before it depends on the account running the
    // test.
    EXPECT_TRUE(DataLocation::directory().endsWith(QStringLiteral("/app.tovranotes.TovraNotes")));
}

TEST(LaunchTest, SelfTestWithoutDataFolderIsRefused)
{
    // Both ways of leaving the folder unnamed have to end in the same refusal.
    for (const std::optional<QByteArray> &data : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        ScopedEnv selfTest("TOVRANOTES_SELF_TEST", QByteArray(""));
        ScopedEnv dir("TOVRANOTES_DATA_DIR", data);
        const Launch launch = Launch::start();
        EXPECT_EQ(launch.state(), Launch::State::failed);
        EXPECT_EQ(launch.message(), QStringLiteral("Refusing to self-test without TOVRANOTES_DATA_DIR."));
    }
}

// Gives each test a library path of its own inside a temporary folder that goes away with the
// fixture.
class LaunchFolder : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The library folder does not exist yet. Tests that put files into it make it first; the
    // others leave that to the launch.
    QString path() const { return dir.path() + QStringLiteral("/library"); }
};

TEST_F(LaunchFolder, EmptyFolderOpensANewLibrary)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    Launch launch = Launch::start();
    ASSERT_EQ(launch.state(), Launch::State::ready) << launch.message().toStdString();
    ASSERT_TRUE(launch.model());
    EXPECT_FALSE(launch.model()->presentation().notice());
    // Nothing here made the folder, so finding the database shows that the launch created both.
    EXPECT_TRUE(QFileInfo(path() + QStringLiteral("/tovranotes.sqlite3")).isFile());

    MainWindow window(launch, {});
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    // A new library first asks where to keep the notes: the window is named for that screen, not
    // after the list column hidden under it.
    EXPECT_TRUE(launch.model()->storage().needsSetup());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("TovraNotes"));
    EXPECT_EQ(window.size(), QSize(1240, 820));
    EXPECT_FALSE(window.findChild<QWidget *>(QStringLiteral("failed")));
}

TEST_F(LaunchFolder, OpeningForgetsRetiredLabsSwitchesOnly)
{
    const QString retired = QStringLiteral("labs.highRiskDestructionV070");
    // The kept switch is stored as false, so that the test can tell a remembered "off" from a
    // switch that was forgotten.
    const QString kept = FeatureFlags::preferenceKey(FeatureFlag::paperNotesV065);
    {
        // The block ends this QSettings, which writes its changes out, before the launch looks at
        // them.
        QSettings settings;
        settings.setValue(retired, true);
        settings.setValue(kept, false);
    }
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    Launch launch = Launch::start();
    ASSERT_EQ(launch.state(), Launch::State::ready) << launch.message().toStdString();
    QSettings settings;
    EXPECT_FALSE(settings.contains(retired));
    // A missing key also reads as false, so contains() has to hold for the value check below to
    // mean anything.
    EXPECT_TRUE(settings.contains(kept));
    EXPECT_FALSE(settings.value(kept).toBool());
    // Settings live outside the temporary folder and would otherwise stay behind for later tests.
    settings.remove(kept);
}

TEST_F(LaunchFolder, VaultOrHighRiskFilesKeepThePlainDatabaseClosed)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    QDir().mkpath(path() + QStringLiteral("/vault"));
    // The steps build on one another in the same folder. Each Launch is a temporary that ends with
    // its statement, before the folder is changed for the next case.
    EXPECT_EQ(Launch::start().state(), Launch::State::ready) << "a vault folder without its manifest is no vault";

    // The manifest stays empty: its presence alone is enough to keep the library locked.
    QFile manifest(path() + QStringLiteral("/vault/vault.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.close();
    EXPECT_EQ(Launch::start().state(), Launch::State::locked);

    // The vault's manifest is still there, so this also shows that an unfinished setup goes before
    // a locked vault.
    QDir().mkpath(path() + QStringLiteral("/hrsm-setup"));
    EXPECT_EQ(Launch::start().state(), Launch::State::resuming);
}

TEST_F(LaunchFolder, AnInterruptedEncryptionIsUndoneBeforeTheLibraryOpens)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    // An interrupted run leaves two things behind, the half-made vault and the journal that tells
    // how far it came. Both must be gone after the launch.
    QDir().mkpath(path() + QStringLiteral("/vault.new"));
    QFile journal(path() + QStringLiteral("/encryption-migration.json"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(R"({"direction":"enable","phase":"verifying","startedAt":787461234.5})");
    journal.close();

    Launch launch = Launch::start();
    ASSERT_EQ(launch.state(), Launch::State::ready) << launch.message().toStdString();
    EXPECT_EQ(launch.model()->presentation().notice(),
              QStringLiteral("Turning encryption on was interrupted. Nothing was changed; you can try again."));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral("/vault.new")));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral("/encryption-migration.json")));
}

TEST_F(LaunchFolder, LibraryOpenInAnotherProcessFails)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(path()));
    // Another process holds the library's lock the way a running copy does. The shell takes the
    // lock on a descriptor of its own and becomes the sleep, so that kill() ends the holder
    // itself: `flock FILE COMMAND` would leave its command running a minute after the test.
    QProcess holder;
    // The lock file's path is handed over as $1, with "holder" as $0, so it needs no quoting
    // inside the script. "locked" is printed after flock has succeeded.
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$1\" && flock 9 && echo locked && exec sleep 60"),
                                        QStringLiteral("holder"), StoreLease::lockFilePath(DataLocation::databasePath())});
    ASSERT_TRUE(holder.waitForStarted());
    // The first output means that the lock is held. Launching earlier would race with the shell.
    ASSERT_TRUE(holder.waitForReadyRead(30000));

    const Launch launch = Launch::start();
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(launch.state(), Launch::State::failed);
    EXPECT_EQ(launch.message(), QStringLiteral("These notes are open in another copy of TovraNotes. Quit it first; "
                                               "two copies writing the same notes could lose changes."));

    MainWindow window(launch, {});
    auto *message = window.findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), launch.message());
    auto *title = window.findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Can't Open Notes"));
}

TEST_F(LaunchFolder, NewerDatabaseNamesBothVersions)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    // Opening creates a database at the current schema version, and reset() closes it again before
    // the version is changed by hand.
    NoteStore::open(DataLocation::databasePath()).reset();
    std::int64_t latest = 0;
    {
        Connection db(DataLocation::databasePath(), Connection::Mode::readWrite);
        // The version is read instead of written down, so the test holds when the schema moves on.
        // With 12 in the file it stores 13, and the message must name v13 and v12.
        latest = db.pragmaInt("user_version");
        db.executeScript("PRAGMA user_version = " + std::to_string(latest + 1) + ";");
    }
    const Launch launch = Launch::start();
    EXPECT_EQ(launch.state(), Launch::State::failed);
    EXPECT_EQ(launch.message(), QStringLiteral("Your notes were saved by a newer version of TovraNotes (database v%1, "
                                               "this version supports v%2). Update TovraNotes to open them. Nothing "
                                               "was changed.")
                                    .arg(latest + 1)
                                    .arg(latest));
}

TEST_F(LaunchFolder, UnopenableDatabaseNamesItsPath)
{
    ScopedEnv env("TOVRANOTES_DATA_DIR", path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(path()));
    QFile junk(DataLocation::databasePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A SQLite file begins with a fixed header, which a page of x's lacks, so this cannot be
    // opened as a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const Launch launch = Launch::start();
    EXPECT_EQ(launch.state(), Launch::State::failed);
    EXPECT_EQ(launch.message(), QStringLiteral("TovraNotes couldn't open its database at %1. Nothing was changed.")
                                    .arg(DataLocation::databasePath()));
}

} // namespace
