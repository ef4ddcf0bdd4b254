/*
 * Tests how an interrupted change between a readable library and an encrypted vault, or to a vault
 * with new keys, is finished or undone. Each test lays out files and often a journal in a
 * temporary data folder, runs one recovery call, and compares its result and the whole folder
 * listing. Most files hold only a placeholder, because the decisions rest on which names exist.
 * The tables of cases start each case in a new folder.
 */
#include "VaultTestSupport.h"

#include <QtCore/QDirIterator>

namespace tovra {
namespace {

using namespace test;
using Finished = EncryptionMigration::Finished;
using Kind = Finished::Kind;
using Journal = EncryptionMigration::Journal;
using Direction = EncryptionMigration::Direction;
using Phase = EncryptionMigration::Phase;

// Everything in the data folder, as relative paths, sorted.
QStringList listing(const QString &data)
{
    QStringList out;
    // Folders are listed as well as files, and hidden entries too, so an empty folder left behind
    // also fails a comparison.
    QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(data).relativeFilePath(it.next()));
    // The iterator promises no order. Sorted, a folder comes before its contents, and the expected
    // lists are written that way.
    out.sort();
    return out;
}

class MigrationFolder : public ::testing::Test {
protected:
    void put(const QString &name, const QByteArray &bytes = "x") { writeFile(folder->path(name), bytes); }
    // A vault counts as complete when it has vault.json. With neither file an empty folder is
    // made, which recovery treats differently from one that still holds snapshots.
    void vault(bool withManifest = true, bool withSnapshot = false)
    {
        if (withManifest)
            put(QStringLiteral("vault/vault.json"));
        if (withSnapshot)
            put(QStringLiteral("vault/snapshot-0000000000000001.tnv"));
        if (!withManifest && !withSnapshot)
            QDir().mkpath(folder->path(QStringLiteral("vault")));
    }
    void journal(Direction d, Phase p = Phase::working) { migration.write({d, p, 1.5}); }
    QStringList left() const { return listing(folder->data()); }

    // The migration works on one folder, so it has to be taken again from the new one. The cases'
    // lambdas reach the folder through the fixture when they run, so they fill the new one.
    void reset()
    {
        folder = std::make_unique<DataFolder>();
        migration = folder->migration();
    }

    std::unique_ptr<DataFolder> folder = std::make_unique<DataFolder>();
    // Declared after the folder, because its initializer uses it.
    EncryptionMigration migration = folder->migration();
};

TEST_F(MigrationFolder, TheJournalIsSortedCompactJsonAndAnythingElseIsNoJournal)
{
    EXPECT_EQ(EncryptionMigration::encode({Direction::disable, Phase::verifying, 787461234.5}),
              "{\"direction\":\"disable\",\"phase\":\"verifying\",\"startedAt\":787461234.5}");
    // Reading is more lenient than writing: the order of the keys is free and the unknown x is
    // ignored.
    EXPECT_EQ(EncryptionMigration::decode("{\"startedAt\":2,\"phase\":\"committed\",\"direction\":\"enable\",\"x\":1}"),
              (Journal{Direction::enable, Phase::committed, 2}));
    // In turn: nothing at all, not an object, an unknown direction, a missing start time, an
    // unknown phase, and a start time given as text.
    for (const char *bad : {"", "[]", "{\"direction\":\"both\",\"phase\":\"working\",\"startedAt\":1}",
                            "{\"direction\":\"enable\",\"phase\":\"working\"}",
                            "{\"direction\":\"enable\",\"phase\":\"done\",\"startedAt\":1}",
                            "{\"direction\":\"enable\",\"phase\":\"working\",\"startedAt\":\"1\"}"})
        EXPECT_FALSE(EncryptionMigration::decode(bad)) << bad;
}

TEST_F(MigrationFolder, LaunchRecoveryFollowsOnlyWhetherTheVaultIsThere)
{
    // Expected is what finishPendingWork reports, and left is the complete listing afterwards. The
    // tmp folder that writing a journal may leave is in no expected list, so recovery has to clear
    // it as well.
    struct Case {
        const char *what;
        std::function<void()> setUp;
        Finished expected;
        QStringList left;
    };
    const QString journalFile = QStringLiteral("encryption-migration.json");
    const QStringList vaultOnly{QStringLiteral("vault"), QStringLiteral("vault/vault.json")};
    const Case cases[] = {
        {"an empty folder", [] {}, {}, {}},
        {"no journal, a staging vault", [&] { put(QStringLiteral("vault.new/vault.json")); }, {}, {}},
        {"enable took effect",
         [&] {
             // The phase is only verifying, yet vault.json is in place, so the change counts as
             // done and the readable files go.
             vault();
             journal(Direction::enable, Phase::verifying);
             for (const char *name : {"tovranotes.sqlite3", "tovranotes.sqlite3-wal", "resources/ab/x", "thumbnails/t",
                                      "vault.new/vault.json", "tovranotes.sqlite3.backup-v3-1", "tmp/t"})
                 put(QString::fromLatin1(name));
         },
         {Kind::encrypted, 6},
         vaultOnly},
        {"enable committed but no vault",
         [&] {
             // The reverse: the journal says committed, but without a vault the database is the
             // only library. It stays, and the staged vault is removed.
             journal(Direction::enable, Phase::committed);
             put(QStringLiteral("vault.new/vault.json"));
             put(QStringLiteral("tovranotes.sqlite3"));
         },
         {Kind::interruptedEnable, 0},
         {QStringLiteral("tovranotes.sqlite3")}},
        {"disable not taken effect",
         [&] {
             // The vault hasn't been moved away, so it is still the library. The readable database
             // goes along with the staged copies.
             vault();
             journal(Direction::disable, Phase::verifying);
             for (const char *name : {"tovranotes.sqlite3", "tovranotes.sqlite3.new", "resources/ab/x",
                                      "resources.new/ab/x", "tovranotes.sqlite3-shm"})
                 put(QString::fromLatin1(name));
         },
         {Kind::interruptedDisable, 0},
         vaultOnly},
        {"disable took effect, an empty incomplete vault",
         [&] {
             // The vault now lies in vault.disabled, so the database is the library. The empty
             // vault folder is removed too, as it holds nothing to keep.
             journal(Direction::disable, Phase::committed);
             put(QStringLiteral("vault.disabled/vault.json"));
             put(QStringLiteral("tovranotes.sqlite3"));
             vault(false, false);
         },
         {Kind::decrypted, 0},
         {QStringLiteral("tovranotes.sqlite3")}},
        {"unreadable journal beside a vault",
         [&] {
             // With the direction unknown, a complete vault decides. The 3 matches the database,
             // its staged copy and the staged resources folder, which counts once and not by its
             // files.
             vault();
             put(journalFile, "{");
             put(QStringLiteral("tovranotes.sqlite3"));
             // What a disable had staged: readable copies too.
             put(QStringLiteral("tovranotes.sqlite3.new"));
             put(QStringLiteral("resources.new/ab/x"));
         },
         {Kind::encrypted, 3},
         vaultOnly},
        {"unreadable journal, no vault",
         [&] {
             // With neither a readable journal nor a vault there is nothing to decide by, so
             // nothing is touched, not even the journal.
             put(journalFile, "{\"direction\":\"sideways\",\"phase\":\"working\",\"startedAt\":1}");
             put(QStringLiteral("tovranotes.sqlite3"));
         },
         {},
         {journalFile, QStringLiteral("tovranotes.sqlite3")}},
    };
    for (const Case &c : cases) {
        reset();
        c.setUp();
        EXPECT_EQ(migration.finishPendingWork({}), c.expected) << c.what;
        EXPECT_EQ(left(), c.left) << c.what;
    }
}

TEST_F(MigrationFolder, AFailedRemovalKeepsTheJournalForTheNextLaunch)
{
    vault();
    journal(Direction::enable);
    put(QStringLiteral("tovranotes.sqlite3"));
    // A file system entry nothing can remove, not even its owner.
    EXPECT_EQ(migration.finishPendingWork({QStringLiteral("/proc/self/status")}), (Finished{Kind::cleanupPending, 1}));
    // The journal is what makes the next launch try again, so it may go only after every removal
    // has worked.
    EXPECT_TRUE(migration.journal());
    // The database went in the first attempt, so this one removes nothing more and reports 0. Only
    // now is the journal gone, and the third call finds no work.
    EXPECT_EQ(migration.finishPendingWork({}), (Finished{Kind::encrypted, 0}));
    EXPECT_EQ(migration.finishPendingWork({}), Finished{});
}

TEST_F(MigrationFolder, AnIncompleteVaultWithSnapshotsIsSetAsideNeverDeleted)
{
    // The journal says the disable is done, but a vault folder without vault.json still holds a
    // snapshot. That may be data, so the folder is renamed, unlike the empty one in the table
    // above.
    journal(Direction::disable, Phase::committed);
    vault(false, true);
    EXPECT_EQ(migration.finishPendingWork({}), (Finished{Kind::decrypted, 0}));
    const QStringList kept = left();
    // The renamed folder and the snapshot in it.
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("vault.orphaned-")));
    EXPECT_TRUE(kept[1].endsWith(QStringLiteral("/snapshot-0000000000000001.tnv")));
}

TEST_F(MigrationFolder, CancellingUndoesOnlyWhatHadNotTakenEffect)
{
    // When the change had taken effect, the call returns true and leaves everything, journal
    // included, for finishPendingWork. Otherwise it removes the staged files and the journal.
    struct Case {
        const char *what;
        std::function<void()> setUp;
        bool tookEffect;
        QStringList left;
    };
    // Without a journal there is nothing to cancel, so even a staged vault stays here, though
    // launch recovery would remove it.
    const Case cases[] = {
        {"no journal", [&] { put(QStringLiteral("vault.new/vault.json")); }, false,
         {QStringLiteral("vault.new"), QStringLiteral("vault.new/vault.json")}},
        {"enable before the move",
         [&] {
             journal(Direction::enable);
             put(QStringLiteral("vault.new/vault.json"));
             put(QStringLiteral("tovranotes.sqlite3"));
         },
         false,
         {QStringLiteral("tovranotes.sqlite3")}},
        {"enable after the move",
         [&] {
             // An enable has taken effect once the vault is under its final name.
             journal(Direction::enable);
             vault();
         },
         true,
         {QStringLiteral("encryption-migration.json"), QStringLiteral("vault"), QStringLiteral("vault/vault.json")}},
        {"disable before the move",
         [&] {
             // Only the .new copies are removed. The database under its final name stays, where
             // launch recovery would delete it.
             journal(Direction::disable);
             vault();
             put(QStringLiteral("tovranotes.sqlite3.new"));
             put(QStringLiteral("resources.new/ab/x"));
             put(QStringLiteral("tovranotes.sqlite3"));
         },
         false,
         {QStringLiteral("tovranotes.sqlite3"), QStringLiteral("vault"), QStringLiteral("vault/vault.json")}},
        {"disable after the move",
         [&] {
             // A disable has taken effect once the vault has left its final name.
             journal(Direction::disable);
             put(QStringLiteral("vault.disabled/vault.json"));
         },
         true,
         {QStringLiteral("encryption-migration.json"), QStringLiteral("vault.disabled"),
          QStringLiteral("vault.disabled/vault.json")}},
    };
    for (const Case &c : cases) {
        reset();
        c.setUp();
        EXPECT_EQ(migration.cancelUncommitted(), c.tookEffect) << c.what;
        QStringList actual = left();
        actual.removeAll(QStringLiteral("tmp")); // the journal's own writes
        EXPECT_EQ(actual, c.left) << c.what;
    }
}

TEST_F(MigrationFolder, AnInterruptedRekeyRollsForwardOnlyFromACompleteNewVault)
{
    // The state between two renames: the old vault is set aside and nothing is called vault yet.
    // The contents old and new show which of the two ends up in place.
    put(QStringLiteral("vault.old/vault.json"), "old");
    put(QStringLiteral("vault.rekey/vault.json"), "new");
    migration.recoverRekey();
    EXPECT_EQ(readAll(folder->path(QStringLiteral("vault/vault.json"))), "new");
    EXPECT_EQ(left(), (QStringList{QStringLiteral("vault"), QStringLiteral("vault/vault.json")}));

    reset();
    put(QStringLiteral("vault.old/vault.json"), "old");
    // Without vault.json the new vault is incomplete, so the old one is moved back and the new one
    // is deleted.
    put(QStringLiteral("vault.rekey/snapshot-0000000000000001.tnv"));
    migration.recoverRekey();
    EXPECT_EQ(readAll(folder->path(QStringLiteral("vault/vault.json"))), "old");
    EXPECT_EQ(left(), (QStringList{QStringLiteral("vault"), QStringLiteral("vault/vault.json")}));
}

TEST_F(MigrationFolder, BlobFilesAreLowerCaseHashesInTheirOwnFolders)
{
    const QString sha = sha256("a");
    put(QStringLiteral("resources/%1/%2").arg(sha.left(2), sha));
    // A valid name has 64 characters, 2 + 62 here, so only the upper-case folder is wrong. The
    // next ones fail by length (2 + 61 = 63), by an upper-case F in a name of 64, and by a name
    // starting with cd in folder ab.
    put(QStringLiteral("resources/AB/ab%1").arg(QString(62, QLatin1Char('0'))));
    put(QStringLiteral("resources/ab/ab%1").arg(QString(61, QLatin1Char('0'))));
    put(QStringLiteral("resources/ab/ab%1").arg(QString(61, QLatin1Char('0')) + QLatin1Char('F')));
    put(QStringLiteral("resources/ab/cd%1").arg(QString(62, QLatin1Char('0'))));
    const auto files = EncryptionMigration::blobFiles(folder->path(QStringLiteral("resources")));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, sha);
}

TEST_F(MigrationFolder, ThePreviewMeasuresAndTheLimitIsInclusive)
{
    // The write-ahead log belongs to the database's size: 1000 + 24 = 1024 bytes. The backup is
    // counted on its own and adds nothing to that size.
    put(QStringLiteral("tovranotes.sqlite3"), QByteArray(1000, 'd'));
    put(QStringLiteral("tovranotes.sqlite3-wal"), QByteArray(24, 'w'));
    put(QStringLiteral("tovranotes.sqlite3.backup-v3-x"));
    const EncryptionMigration::Preview p = migration.preview();
    EXPECT_EQ(p.databaseBytes, 1024);
    EXPECT_EQ(p.attachments, 0);
    EXPECT_EQ(p.plaintextBackups, 1);
    // Twice the database plus a fixed 16777216 bytes, here 16779264 in all.
    EXPECT_EQ(p.neededBytes(), 2 * 1024 + 16777216);
    EXPECT_GT(p.freeBytes, 0);

    EncryptionMigration::Preview limit;
    // Exactly 1.5 GiB still passes, and one byte more is too large.
    limit.databaseBytes = 1610612736;
    EXPECT_FALSE(limit.tooLarge());
    ++limit.databaseBytes;
    EXPECT_TRUE(limit.tooLarge());
}

} // namespace
} // namespace tovra
