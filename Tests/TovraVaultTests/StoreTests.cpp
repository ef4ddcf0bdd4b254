/*
 * Vaults are written through VaultStore, then spoiled, cut off or renumbered on disk, and a second
 * store over the same folder shows what survives. Snapshots and journal entries draw from one
 * number sequence, and a load takes the snapshot and replays the entries above it as long as they
 * link up. The tests tell two outcomes apart: a broken chain is reported in the loaded result,
 * while damage throws a VaultError. Envelopes are bound to kind, generation and number, which is
 * why many tests build those IDs by hand.
 */
#include "VaultTestSupport.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/VaultCryptoError.h"

namespace tovra {
namespace {

using namespace test;

// Members initialise in declaration order, and `store` needs both the folder and the keys, so it
// must stay last.
class VaultStoreFixture : public ::testing::Test {
protected:
    QString root() const { return m_dir.filePath(QStringLiteral("vault")); }
    // Stands for a restart: the manifest comes from disk instead of from `held`, so a changed
    // generation is picked up. The earlier store stays open beside it.
    std::shared_ptr<VaultStore> fresh() { return std::make_shared<VaultStore>(VaultDirectory(root()), held.keys, stored()); }
    VaultManifest stored() const { return VaultDirectory(root()).readManifest(); }
    // Writes snapshot 1 and entries 2.., as many as asked.
    void writeChain(VaultStore &store, int entries)
    {
        store.replace(emptyDatabase());
        for (int i = 0; i < entries; ++i)
            store.append(changes(i));
    }

    QTemporaryDir m_dir;
    VaultKeyManager::Held held = heldKeys();
    std::shared_ptr<VaultStore> store = newVault(root(), held);
};

TEST_F(VaultStoreFixture, AManifestAloneLoadsEmptyAndTheFirstWriteIsNumberOne)
{
    // A lone manifest is a valid new vault, so the load returns an empty result instead of
    // reporting a missing snapshot.
    const VaultStore::Loaded loaded = store->load();
    EXPECT_FALSE(loaded.snapshot);
    EXPECT_TRUE(loaded.journal.empty());
    EXPECT_EQ(loaded.lastSeq, 0u);
    store->replace(emptyDatabase());
    EXPECT_EQ(VaultDirectory::numbered(root(), QStringLiteral("snapshot-")), (std::vector<std::uint64_t>{1}));
}

TEST_F(VaultStoreFixture, AGapMakesTheRestUnusableAndNewNumbersGoAboveEverything)
{
    // Snapshot 4, journal 3 (stale), 5 and 6 (replay), 8 and 9 (after the missing 7).
    writeChain(*store, 2);
    // writeChain used 1 for the snapshot and 2 and 3 for entries, so this snapshot takes 4 and the
    // loop's entries take 5 to 9.
    store->replace(emptyDatabase());
    for (int i = 5; i <= 9; ++i)
        store->append(changes(i));
    const VaultDirectory vault(root());
    QFile::remove(vault.journalURL(7));
    // These bytes are no envelope. Since 3 lies below snapshot 4, they must neither fail the load
    // nor show up among the unusable entries.
    writeFile(vault.journalURL(3), "stale");

    auto reopened = fresh();
    const VaultStore::Loaded loaded = reopened->load();
    ASSERT_EQ(loaded.journal.size(), 2u);
    EXPECT_EQ(loaded.journal[0], changes(5));
    EXPECT_EQ(loaded.journal[1], changes(6));
    EXPECT_EQ(loaded.unusable, (std::vector<std::uint64_t>{8, 9}));
    EXPECT_EQ(loaded.lastSeq, 6u);
    // lastSeq is the last number replayed, while sequence() also counts the unusable files.
    // Numbering on from 6 would run into the existing 8 and 9; from 9 the next entry is 10.
    EXPECT_EQ(reopened->sequence(), 9u);
    reopened->append(changes(10));
    EXPECT_TRUE(QFile::exists(vault.journalURL(10)));
}

TEST_F(VaultStoreFixture, AnEntryThatDoesNotFollowItsPredecessorBreaksTheChain)
{
    writeChain(*store, 3); // snapshot 1, entries 2 3 4
    const VaultDirectory vault(root());
    // Entry 3 rewritten to name another predecessor, sealed properly.
    const QByteArray plain = VaultStore::encodeChanges(changes(9), QUuid::createUuid());
    vault.write(Envelope::seal(plain, EnvelopeType::journal,
                               VaultStore::journalID(held.keys, held.manifest.generation, 3), held.keys,
                               QUuid::createUuid()),
                vault.journalURL(3));
    const VaultStore::Loaded loaded = fresh()->load();
    EXPECT_EQ(loaded.journal.size(), 1u);
    // Entry 4 is intact but follows the broken 3, so it cannot be replayed either. A broken link
    // is reported here and does not throw.
    EXPECT_EQ(loaded.unusable, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(loaded.lastSeq, 2u);
}

TEST_F(VaultStoreFixture, DamageIsNamedByFileAndNothingIsMoved)
{
    writeChain(*store, 2);
    const VaultDirectory vault(root());
    struct Case {
        const char *what;
        std::function<void()> spoil;
        VaultError expected;
    };
    // Kept so that every case starts from the same good chain of snapshot 1 and entries 2 and 3.
    const QByteArray entry3 = readAll(vault.journalURL(3));
    const Case cases[] = {
        {"entry under another generation",
         [&] {
             // The generation is part of the journal ID, so an entry sealed under a random one
             // does not open as number 3, although keys and file name fit.
             vault.write(Envelope::seal(VaultStore::encodeChanges(changes(1), std::nullopt), EnvelopeType::journal,
                                        VaultStore::journalID(held.keys, QUuid::createUuid(), 3), held.keys,
                                        QUuid::createUuid()),
                         vault.journalURL(3));
         },
         VaultError::damaged(QStringLiteral("0000000000000003.tnv"))},
        {"entry moved to another number",
         [&] { writeFile(vault.journalURL(3), readAll(vault.journalURL(2))); },
         VaultError::damaged(QStringLiteral("0000000000000003.tnv"))},
        {"malformed entry",
         [&] {
             // This envelope opens, and only then does decoding fail: the text has 10 bytes, where
             // even an empty entry has 22. The error therefore names the journal entry and not the
             // file.
             vault.write(Envelope::seal("TNJ2 short", EnvelopeType::journal,
                                        VaultStore::journalID(held.keys, held.manifest.generation, 3), held.keys,
                                        QUuid::createUuid()),
                         vault.journalURL(3));
         },
         VaultError::damaged(QStringLiteral("journal entry"))},
        {"truncated snapshot",
         [&] { writeFile(vault.snapshotURL(1), readAll(vault.snapshotURL(1)).left(200)); },
         VaultError::damaged(QStringLiteral("snapshot-0000000000000001.tnv"))},
    };
    for (const Case &c : cases) {
        const QByteArray snapshot = readAll(vault.snapshotURL(1));
        c.spoil();
        EXPECT_EQ(vaultError([&] { fresh()->load(); }), c.expected) << c.what;
        // A failed load must leave the files where they are; moving them is a separate step, done
        // by setAside.
        EXPECT_TRUE(QFile::exists(vault.journalURL(2)) && QFile::exists(vault.journalURL(3))) << c.what;
        writeFile(vault.snapshotURL(1), snapshot);
        writeFile(vault.journalURL(3), entry3);
    }
}

TEST_F(VaultStoreFixture, SetAsideFilesKeepTheirNumbersAndNeedASnapshot)
{
    const VaultDirectory vault(root());
    // The number in a set-aside name counts even when its generation is a foreign one. It also
    // proves that the vault once held data, so the absent snapshot is now an error and not a new
    // vault.
    writeFile(vault.damaged() + QStringLiteral("/OTHER-GEN-0000000000000020.tnv"), "x");
    EXPECT_EQ(vaultError([&] { fresh()->load(); }), VaultError::damaged(QStringLiteral("the snapshot is missing")));

    store->replace(emptyDatabase()); // snapshot 1
    auto reopened = fresh();
    reopened->load();
    // The highest number is 20, from the set-aside file, though the snapshot is only 1. The new
    // entry becomes 21.
    reopened->append(changes(1));
    EXPECT_TRUE(QFile::exists(vault.journalURL(21)));

    const std::vector<std::uint64_t> aside{21};
    // The file moves to the damaged folder with the generation put before its name, so equal
    // numbers from different generations do not collide there.
    reopened->setAside(aside, held.manifest.generation);
    EXPECT_FALSE(QFile::exists(vault.journalURL(21)));
    EXPECT_TRUE(QFile::exists(vault.damaged() + QLatin1Char('/') + Bytes::uuidText(held.manifest.generation)
                              + QStringLiteral("-0000000000000021.tnv")));
}

TEST_F(VaultStoreFixture, AnInterruptedGenerationSwitchSettlesAtTheNextLoad)
{
    // The writes of a snapshot in a new generation: marker, snapshot, manifest, marker removed.
    struct Case {
        const char *stoppedAfter;
        int failAt; // each write is write, fsync, rename, folder fsync: 7 is the snapshot's rename, 11 the manifest's
        bool newGeneration;
    };
    // The marker takes calls 1 to 4, the snapshot 5 to 8 and the manifest 9 to 12. Failing call 7
    // leaves only the marker in place; failing call 11 leaves the marker and the new snapshot.
    const Case cases[] = {{"the marker", 7, false}, {"the snapshot", 11, true}};
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString vaultRoot = dir.filePath(QStringLiteral("vault"));
        // Built with the ordinary file calls, so that this first snapshot does not use up any of
        // the counted ones.
        newVault(vaultRoot, held)->replace(emptyDatabase());
        auto files = std::make_shared<FailingFiles>(c.failAt, EIO);
        VaultStore switching(VaultDirectory(vaultRoot, files), held.keys, held.manifest);
        switching.load();
        switching.startNewGenerationWithNextSnapshot();
        EXPECT_THROW(switching.replace(emptyDatabase()), VaultError);

        VaultStore next(VaultDirectory(vaultRoot), held.keys, VaultDirectory(vaultRoot).readManifest());
        const VaultStore::Loaded loaded = next.load();
        EXPECT_TRUE(loaded.snapshot) << c.stoppedAfter;
        // The snapshot's rename decides. Before it the old generation stays; after it the next
        // load completes the switch, though the manifest on disk still named the old one.
        EXPECT_EQ(next.manifest().generation != held.manifest.generation, c.newGeneration) << c.stoppedAfter;
        // The settled generation must be on disk too, or a further start would face the same
        // choice again.
        EXPECT_EQ(VaultDirectory(vaultRoot).readManifest(), next.manifest()) << c.stoppedAfter;
        EXPECT_FALSE(QFile::exists(vaultRoot + QStringLiteral("/generation.pending"))) << c.stoppedAfter;
    }

    // A marker equal to the generation, or not a UUID: removed, nothing else changes.
    for (const QByteArray &marker : {Bytes::uuidText(held.manifest.generation).toUtf8(), QByteArray("not a uuid")}) {
        store->replace(emptyDatabase());
        writeFile(root() + QStringLiteral("/generation.pending"), marker);
        auto again = fresh();
        EXPECT_TRUE(again->load().snapshot);
        // A useless marker must not cost the vault its generation: the existing snapshot is sealed
        // under it and would no longer open.
        EXPECT_EQ(again->manifest(), held.manifest);
        EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/generation.pending")));
    }
}

TEST_F(VaultStoreFixture, ASnapshotInANewGenerationDropsEverythingOlder)
{
    writeChain(*store, 3);
    store->startNewGenerationWithNextSnapshot();
    store->replace(emptyDatabase()); // 5
    const VaultManifest now = stored();
    EXPECT_NE(now.generation, held.manifest.generation);
    EXPECT_EQ(VaultDirectory::numbered(root(), QStringLiteral("snapshot-")), (std::vector<std::uint64_t>{5}));
    // The journal is empty because entries 2 to 4 belong to the old generation and the new
    // snapshot replaces them.
    EXPECT_TRUE(VaultDirectory::numbered(VaultDirectory(root()).journal(), QString()).empty());
    const QByteArray sealed = readAll(VaultDirectory(root()).snapshotURL(5));
    // Right keys, kind and number, but the old generation: the refusal shows that the snapshot was
    // sealed under the new one.
    EXPECT_THROW(Envelope::open(sealed, EnvelopeType::snapshot, VaultStore::snapshotID(held.keys, held.manifest.generation, 5),
                                held.keys),
                 VaultCryptoError);
    EXPECT_EQ(fresh()->load().snapshot, emptyDatabase());
}

TEST_F(VaultStoreFixture, ARetiredStoreWritesNothing)
{
    store->retire();
    EXPECT_EQ(vaultError([&] { store->append(changes(1)); }), VaultError::storage(QStringLiteral("retired")));
    EXPECT_EQ(vaultError([&] { store->replace(emptyDatabase()); }), VaultError::storage(QStringLiteral("retired")));
    // newVault writes just the manifest, so a missing journal folder shows that the refusal came
    // before anything was created.
    EXPECT_FALSE(QFile::exists(VaultDirectory(root()).journal()));
}

TEST_F(VaultStoreFixture, ASnapshotIsWantedAtFiveHundredEntriesOrThirtyTwoMebibytes)
{
    store->replace(emptyDatabase());
    // One-byte changesets keep the total far below the size limit, so only the count can trigger:
    // 499 entries are not enough, the 500th is.
    for (int i = 0; i < 499; ++i)
        store->append({QByteArray(1, 'x'), {}});
    EXPECT_FALSE(store->wantsSnapshot());
    store->append({QByteArray(1, 'x'), {}});
    EXPECT_TRUE(store->wantsSnapshot());

    // A snapshot starts both counts again; otherwise the 500 entries above would make the next
    // check fail.
    store->replace(emptyDatabase());
    // 32 MiB are 33554432 bytes. This entry stays one byte below, and the single byte after it
    // reaches the limit.
    store->append({QByteArray(33554431, 'x'), {}});
    EXPECT_FALSE(store->wantsSnapshot());
    store->append({QByteArray(1, 'x'), {}});
    EXPECT_TRUE(store->wantsCompaction());
}

TEST_F(VaultStoreFixture, PreMigrationBackupsKeepTheNewestEarlierOne)
{
    const VaultDirectory vault(root());
    const QString g = Bytes::uuidText(held.manifest.generation);
    // Two backups share number 7, so the schema version has to decide between them: v22 stays, v21
    // and v20 go.
    for (const auto &[seq, version] : std::vector<std::pair<int, int>>{{3, 20}, {7, 21}, {7, 22}})
        writeFile(vault.backups() + QStringLiteral("/before-schema-v%1-%2-%3").arg(version).arg(g, VaultDirectory::snapshotName(seq)), "x");
    writeChain(*store, 7); // lastSeq 8
    store->append(changes(9)); // lastSeq 9
    // The new backup takes the current number, 9, although no snapshot 9 exists in the vault
    // itself.
    store->keepBeforeMigration(emptyDatabase(), 23);
    QStringList kept = QDir(vault.backups()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{QStringLiteral("before-schema-v22-%1-%2").arg(g, VaultDirectory::snapshotName(7)),
                                 QStringLiteral("before-schema-v23-%1-%2").arg(g, VaultDirectory::snapshotName(9))}));
    // The listing is sorted by name, which puts v23 second.
    const QByteArray sealed = readAll(vault.backups() + QLatin1Char('/') + kept[1]);
    EXPECT_EQ(Envelope::open(sealed, EnvelopeType::snapshot, VaultStore::snapshotID(held.keys, held.manifest.generation, 9),
                             held.keys)
                  .plaintext,
              emptyDatabase());
}

TEST(VaultJournalEntry, TheEmptyEntryIsTwentyTwoBytesAndEveryFieldRoundTrips)
{
    const QByteArray empty = VaultStore::encodeChanges({}, std::nullopt);
    // Four bytes of magic, then 16 for the predecessor and 2 for the number of names, all zero
    // here.
    EXPECT_EQ(empty, QByteArray("TNJ2") + QByteArray(18, '\0'));
    const VaultStore::Decoded decoded = VaultStore::decodeChanges(empty);
    // An all-zero predecessor reads back as none, not as a null UUID.
    EXPECT_FALSE(decoded.previous);
    EXPECT_EQ(decoded.changes, WorkingCopyChanges{});

    const QUuid previous = QUuid::createUuid();
    // One value is negative and the other exceeds 32 bits, so a narrower or unsigned field would
    // not round-trip.
    const WorkingCopyChanges full{"cs", {{QStringLiteral("b"), -1}, {QStringLiteral("a"), std::int64_t(1) << 40}}};
    const QByteArray bytes = VaultStore::encodeChanges(full, previous);
    // After 4 + 16 bytes come the count 2, the name length 1 and the name. The literal is split
    // because "\x01a" would be read as one hex escape, and its length is given because of the zero
    // bytes.
    EXPECT_EQ(bytes.mid(20, 5), QByteArray("\x00\x02\x00\x01" "a", 5)); // sorted by name
    const VaultStore::Decoded back = VaultStore::decodeChanges(bytes);
    EXPECT_EQ(back.previous, previous);
    EXPECT_EQ(back.changes, full);

    // In turn: the magic alone, a wrong magic, no count, and a cut one byte into the first value,
    // since 25 bytes reach just past the name "a".
    for (const QByteArray &bad : {QByteArray("TNJ2"), QByteArray("TNJ1") + QByteArray(18, '\0'),
                                  QByteArray("TNJ2") + QByteArray(16, '\0'), bytes.left(26)})
        EXPECT_EQ(vaultError([&] { VaultStore::decodeChanges(bad); }), VaultError::damaged(QStringLiteral("journal entry")))
            << bad.toHex().constData();
}

} // namespace
} // namespace tovra
