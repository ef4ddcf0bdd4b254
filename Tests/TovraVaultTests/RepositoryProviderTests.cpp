/*
 * Checks the parts that keep a library's files encrypted at a storage place. A ledger remembers
 * the highest version seen for a sealed file; the encrypting provider turns plain paths into
 * sealed names, seals and opens contents and, when it has a ledger, gives an item write a version
 * above the recorded one. A copy older than the ledger's version is then treated as absent. The
 * provider's tests often look at the folder beneath it directly, to compare the sealed side with
 * the plain one. The last test runs the general storage rules over the wrapper.
 */
#include "RepositorySupport.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultLabels.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSync/RepositoryFormat.h"

#include "SyncTestSupport/StorageRefusal.h"

#include <sqlite3.h>

#include <future>

namespace tovra {
namespace {

using namespace test;

TEST(ItemLedgerTest, KeepsTheLargestDecimalAndReadsDamageAsNothing)
{
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("l.sqlite3")));
    const QString name = QStringLiteral("repo/e1/items/ab");
    EXPECT_EQ(StoreItemLedger(*store).highest(name), std::nullopt);
    struct Step {
        std::optional<QString> planted; // a raw value put there first
        std::uint64_t record;
        QString stored;
    };
    // The steps run in order on one name, each starting from the value the one before left. A
    // stored text counts only as a plain decimal: "x7", leading zeros, a sign or a number above 64
    // bits read as nothing, so the next record replaces them even with a small number.
    const Step steps[] = {
        {std::nullopt, 5, QStringLiteral("5")},
        {std::nullopt, 3, QStringLiteral("5")},
        {std::nullopt, 5, QStringLiteral("5")},
        {std::nullopt, 7, QStringLiteral("7")},
        {std::nullopt, 10, QStringLiteral("10")}, // longer wins though "10" < "7" as text
        {std::nullopt, UINT64_MAX, QStringLiteral("18446744073709551615")},
        {QStringLiteral("x7"), 2, QStringLiteral("2")},
        {QStringLiteral("007"), 2, QStringLiteral("2")},
        {QStringLiteral("18446744073709551616"), 3, QStringLiteral("3")}, // above 64 bits
        {QStringLiteral("-9"), 1, QStringLiteral("1")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.stored.toStdString());
        // A ledger that read or recorded a value keeps it: damage is what a later one reads.
        StoreItemLedger ledger(*store);
        if (s.planted) {
            get(store->sync().setSyncMeta(StoreItemLedger::key(name), *s.planted));
            EXPECT_EQ(ledger.highest(name), std::nullopt) << "not a number in the stored form";
        }
        ledger.record(name, s.record);
        // The key is spelled out here: with another prefix than "seen." the ledger would no longer
        // find the versions already stored.
        EXPECT_EQ(get(store->sync().syncMeta(QStringLiteral("seen.") + name)), s.stored);
        EXPECT_EQ(ledger.highest(name), StoreItemLedger::parse(s.stored));
    }
}

TEST(ItemLedgerTest, AnswersFromWhatItReadOrRecordedAndKeepsUploadsBeforeLaterWrites)
{
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("l.sqlite3")));
    const auto plant = [&](const QString &name, const QString &value) {
        get(store->sync().setSyncMeta(StoreItemLedger::key(name), value));
    };
    plant(QStringLiteral("repo/a"), QStringLiteral("4"));
    plant(QStringLiteral("other/c"), QStringLiteral("9"));
    StoreItemLedger ledger(*store);
    // Names are grouped by the text before the slash. Asking for one name reads its group, so
    // "repo/b", planted after this question, stays unknown until refresh().
    EXPECT_EQ(ledger.highest(QStringLiteral("repo/a")), 4u);

    // Written behind its back after the group was read: seen from the next refresh, and damage
    // never lowers what it read.
    plant(QStringLiteral("repo/b"), QStringLiteral("6"));
    plant(QStringLiteral("repo/a"), QStringLiteral("x"));
    EXPECT_EQ(ledger.highest(QStringLiteral("repo/b")), std::nullopt);
    ledger.refresh();
    EXPECT_EQ(ledger.highest(QStringLiteral("repo/b")), 6u);
    EXPECT_EQ(ledger.highest(QStringLiteral("repo/a")), 4u);
    EXPECT_EQ(ledger.highest(QStringLiteral("other/c")), 9u);
    EXPECT_EQ(ledger.highest(QStringLiteral("repo")), std::nullopt) << "a name without a group is its own";

    // Uploads' versions are known at once and kept by the store before any write issued later.
    for (std::uint64_t i = 1; i <= 200; ++i)
        ledger.recordWritten(QStringLiteral("repo/w%1").arg(i), i);
    EXPECT_EQ(ledger.highest(QStringLiteral("repo/w7")), 7u);
    get(store->sync().setSyncMeta(QStringLiteral("later"), QStringLiteral("1")));
    // No flush() came before this. Waiting for the "later" write is enough, since the 200 versions
    // were handed to the store ahead of it.
    const std::map<QString, QString> kept =
        get(store->sync().syncMetaStartingWith(StoreItemLedger::key(QStringLiteral("repo/w"))));
    EXPECT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.at(StoreItemLedger::key(QStringLiteral("repo/w200"))), QStringLiteral("200"));
    ledger.flush();

    // The same while the writer is held up: the versions written meanwhile share one job,
    // which still lands before the later write.
    std::promise<void> release;
    // The callable blocks the store's writer until the promise is set, so the three versions below
    // pile up behind it. share() makes the future copyable, and with it the lambda.
    QFuture<void> held = store->sync().raiseSyncMetas([gate = release.get_future().share()] {
        gate.wait();
        return NoteStoreSync::MetaRaises{};
    });
    for (std::uint64_t i = 1; i <= 3; ++i)
        ledger.recordWritten(QStringLiteral("repo/h%1").arg(i), 10 + i);
    QFuture<void> later = store->sync().setSyncMeta(QStringLiteral("later"), QStringLiteral("2"));
    // The gate must open before the wait for `later`, which is queued behind it; the other way
    // round the test would hang.
    release.set_value();
    get(std::move(later));
    const std::map<QString, QString> heldKept =
        get(store->sync().syncMetaStartingWith(StoreItemLedger::key(QStringLiteral("repo/h"))));
    std::map<QString, QString> expected;
    for (int i = 1; i <= 3; ++i)
        expected[StoreItemLedger::key(QStringLiteral("repo/h%1").arg(i))] = QString::number(10 + i);
    EXPECT_EQ(heldKept, expected);
    held.waitForFinished();
    ledger.flush();
}

TEST(ItemLedgerTest, AnUploadsVersionTheStoreCouldntKeepFailsTheNextCall)
{
    ASSERT_NE(faultvfs::install(), nullptr);
    faultvfs::reset();
    QTemporaryDir dir;
    auto store = NoteStore::open(dir.filePath(QStringLiteral("l.sqlite3")), [] { return Instant::now(); },
                                 {QString::fromLatin1(faultvfs::name), nullptr, {}});
    {
        StoreItemLedger ledger(*store);
        ledger.recordWritten(QStringLiteral("repo/a"), 1);
        ledger.flush();
        // Version 1 is in the store by now. From here on, writes to the "-wal" file fail as if the
        // disk were full.
        faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
        ledger.recordWritten(QStringLiteral("repo/a"), 2);
        // recordWritten() doesn't wait for the store, so it can't report the failure itself; the
        // next call on the ledger does.
        EXPECT_THROW(ledger.flush(), StoreError);
        faultvfs::reset();
        // The error is reported once: this flush passes. It doesn't repeat the lost write either,
        // as the 1 read by a new ledger at the end shows.
        ledger.flush();
        EXPECT_EQ(ledger.highest(QStringLiteral("repo/a")), 2u) << "what it wrote still counts here";
    }
    EXPECT_EQ(StoreItemLedger(*store).highest(QStringLiteral("repo/a")), 1u);
}

// A library's keys over a folder place, with a memory ledger or none.
class ProviderTest : public ::testing::Test {
protected:
    // Providers made here have a vault each but share the keys and the place, so two of them act
    // as two devices of one library. The lambda reads `known` when it is called, which lets a test
    // fill it in after the provider exists.
    std::shared_ptr<EncryptingStorageProvider> make(std::shared_ptr<ItemLedger> withLedger)
    {
        auto vault = newVault(dir.filePath(QStringLiteral("v%1").arg(++vaults)), held);
        return std::make_shared<EncryptingStorageProvider>(place, vault, std::move(withLedger),
                                                           [this] { return known; });
    }
    // Holds keys and a manifest directly, without a vault or a ledger, so the items it writes
    // carry no version.
    std::shared_ptr<EncryptingStorageProvider> fixed()
    {
        return std::make_shared<EncryptingStorageProvider>(place, held.keys, held.manifest,
                                                           [this] { return known; });
    }
    QString sealedPath(const QString &plain) { return provider->label(plain)->encrypted; }
    // The version inside the sealed file at the place.
    std::uint64_t versionAtPlace(const QString &plain)
    {
        // Opens the file with the name derived from its label, as the provider has to, but reads
        // it from the folder, so neither the log nor the ledger is touched. A file without a
        // version header gives 0.
        const auto sealed = provider->label(plain);
        const auto file = folder->read(sealed->encrypted);
        const QByteArray plaintext =
            Envelope::open(file->data, EnvelopeType::item, held.keys.name(sealed->label), held.keys).plaintext;
        return EncryptingStorageProvider::unversioned(plaintext).first;
    }
    // The ledger keeps versions under the identity and the sealed path, so equal paths in two
    // repositories stay apart. Asking for the identity can write to the place, which matters to
    // tests that count calls.
    QString ledgerName(const QString &plain) { return provider->repositoryIdentity() + u'/' + sealedPath(plain); }

    QTemporaryDir dir;
    int vaults = 0;
    VaultKeyManager::Held held = heldKeys();
    std::shared_ptr<FolderStorageProvider> folder =
        std::make_shared<FolderStorageProvider>(dir.filePath(QStringLiteral("place")));
    std::shared_ptr<RecordingProvider> place = std::make_shared<RecordingProvider>(folder);
    EncryptingStorageProvider::Known known;
    std::shared_ptr<MemoryLedger> ledger = std::make_shared<MemoryLedger>();
    // Has to come after the members above: make() uses the folder, the counter, the keys and the
    // place while the fixture is still being built.
    std::shared_ptr<EncryptingStorageProvider> provider = make(ledger);
    const QString note = ItemEnvelope::path(SyncKind::note, ID::make());
};

TEST_F(ProviderTest, LabelsArePinnedAndDistinct)
{
    // Every device must name files alike: these bytes can never change.
    const std::vector<std::string_view> labels{RepositoryLabels::itemPrefix, RepositoryLabels::blobPrefix,
                                               RepositoryLabels::descriptor, RepositoryLabels::settings,
                                               VaultLabels::snapshotPrefix, VaultLabels::journalPrefix,
                                               VaultLabels::attachmentPrefix};
    // The texts are repeated here instead of being taken from the constants, so a changed label
    // fails. It would give files other names, and devices would no longer find each other's.
    EXPECT_EQ(RepositoryLabels::itemPrefix, "tovra-repository-item:");
    EXPECT_EQ(RepositoryLabels::itemSeparator, "/");
    EXPECT_EQ(RepositoryLabels::blobPrefix, "tovra-repository-blob:");
    EXPECT_EQ(RepositoryLabels::descriptor, "tovra-repository-descriptor");
    EXPECT_EQ(RepositoryLabels::settings, "tovra-repository-settings");
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_NE(labels[i], labels[j]);
    const QString id = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
    // Prefix, kind, "/" and id form the label; the keys turn it into a name, and its hex is the
    // file name. The place therefore sees neither kind nor id.
    EXPECT_EQ(provider->label(ItemEnvelope::path(SyncKind::tag, id))->encrypted,
              QStringLiteral("e1/items/") + Bytes::hex(held.keys.name(QStringLiteral("tovra-repository-item:tag/") + id)));
}

TEST_F(ProviderTest, PathsWithoutASealedFormAreNeitherReadNorWritten)
{
    const QString hex64 = QString(64, u'a');
    struct Case {
        QString path;
        std::optional<QString> sealed; // folder, or none
    };
    // A blob path needs exactly 64 lowercase hex digits: 63, 65, an "A" or a "g" are refused.
    // "vault.json" and "e1/repository" are files the provider handles itself, so they can't be
    // reached as plain paths.
    const Case cases[] = {
        {QStringLiteral("tovra.json"), QStringLiteral("e1/tovra.tnv")},
        {QString::fromLatin1(LibrarySettingsFile::path), QStringLiteral("e1/settings.tns")},
        {note, QStringLiteral("e1/items/")},
        {QStringLiteral("blobs/") + hex64, QStringLiteral("e1/blobs/")},
        {QStringLiteral("blobs/") + QString(63, u'a'), std::nullopt},
        {QStringLiteral("blobs/") + QString(65, u'a'), std::nullopt},
        {QStringLiteral("blobs/") + QString(63, u'a') + u'A', std::nullopt},
        {QStringLiteral("blobs/") + QString(63, u'a') + u'g', std::nullopt},
        {QStringLiteral("items/note/not-an-id.json"), std::nullopt},
        {QStringLiteral("vault.json"), std::nullopt},
        {QStringLiteral("e1/repository"), std::nullopt},
        {QStringLiteral("other.txt"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        place->clearLog();
        const auto sealed = provider->label(c.path);
        ASSERT_EQ(sealed.has_value(), c.sealed.has_value());
        if (!sealed) {
            EXPECT_EQ(provider->read(c.path), std::nullopt);
            // Reading such a path finds nothing, but writing it is an error: the data must neither
            // vanish unnoticed nor land at the place unsealed.
            EXPECT_EQ(storageRefusal([&] { provider->write(c.path, "x", WriteCondition::any()); }),
                      StorageError::permissionDenied());
            EXPECT_EQ(place->log(), QStringList()) << "never reaches the place";
            continue;
        }
        // Names of items and blobs depend on their labels, so the table gives just the folder for
        // them; the descriptor and the settings have fixed names.
        EXPECT_TRUE(sealed->encrypted.startsWith(*c.sealed));
        const QByteArray data = c.path.startsWith(u"blobs/") ? QByteArray(70000, 'b') : QByteArray("plain bytes");
        provider->write(c.path, data, WriteCondition::any());
        EXPECT_EQ(provider->read(c.path)->data, data);
        EXPECT_FALSE(folder->read(sealed->encrypted)->data.contains("plain bytes"));
    }
}

TEST_F(ProviderTest, ItemVersionsRiseAndOlderCopiesReadAsAbsent)
{
    provider->write(note, "one", WriteCondition::absent());
    EXPECT_EQ(versionAtPlace(note), 1u);
    const auto first = folder->read(sealedPath(note));
    provider->write(note, "two", WriteCondition::any());
    EXPECT_EQ(versionAtPlace(note), 2u);
    EXPECT_EQ(ledger->highest(ledgerName(note)), 2u);
    EXPECT_EQ(provider->read(note)->data, "two") << "an equal version passes";

    // The older copy put back at the place is never handed out.
    folder->write(sealedPath(note), first->data, WriteCondition::any());
    // The file is there, but its version 1 is below the 2 in the ledger, and handing it out would
    // take the item back to an earlier state.
    EXPECT_EQ(provider->read(note), std::nullopt);

    // A provider without a ledger writes no header: version 0.
    fixed()->write(note, "bare", WriteCondition::any());
    EXPECT_EQ(versionAtPlace(note), 0u);
    EXPECT_EQ(fixed()->read(note)->data, "bare");
    EXPECT_EQ(provider->read(note), std::nullopt) << "the ledger saw 2";
    // Age is judged by a ledger's own record, so the same file is absent to one provider and
    // readable to another.
    auto fresh = make(std::make_shared<MemoryLedger>());
    EXPECT_EQ(fresh->read(note)->data, "bare") << "a ledger that saw nothing takes version 0";
}

TEST_F(ProviderTest, AWriteSealedAheadKeepsItsVersionOnlyWhileTheLedgerStandsStill)
{
    const QString blob = QStringLiteral("blobs/") + QString(64, u'a');
    EXPECT_FALSE(provider->prepareWrite(blob, "data")) << "blobs are sealed as they are written";
    // The ledger's name for an item contains the identity, and prepareWrite() doesn't go and fetch
    // it: it returns nothing until repositoryIdentity() has been called.
    EXPECT_FALSE(provider->prepareWrite(note, "one")) << "the repository's identity isn't known yet";
    provider->repositoryIdentity();

    std::optional<PreparedWrite> one = provider->prepareWrite(note, "one");
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->stored.contains("one")) << "sealed";
    // The plain data goes along with the prepared bytes, because it is needed when they have to be
    // sealed again at another version.
    provider->writePrepared(note, "one", WriteCondition::absent(), *one);
    EXPECT_EQ(versionAtPlace(note), 1u);
    EXPECT_EQ(folder->read(sealedPath(note))->data, one->stored);

    // Sealed at version 2, but another write took 2 first: the late one is sealed again at 3.
    std::optional<PreparedWrite> stale = provider->prepareWrite(note, "late");
    ASSERT_TRUE(stale);
    provider->write(note, "between", WriteCondition::any());
    provider->writePrepared(note, "late", WriteCondition::any(), *stale);
    EXPECT_EQ(versionAtPlace(note), 3u);
    EXPECT_EQ(ledger->highest(ledgerName(note)), 3u);
    EXPECT_EQ(provider->read(note)->data, "late");

    // Without a ledger nothing is versioned, and the bytes made ahead are the ones written.
    const auto bare = fixed();
    // This provider was not asked for its identity and can prepare all the same, having no ledger
    // to look in. The object is kept in a variable because fixed() makes a new one at each call.
    std::optional<PreparedWrite> plain = bare->prepareWrite(note, "bare");
    ASSERT_TRUE(plain);
    bare->writePrepared(note, "bare", WriteCondition::any(), *plain);
    EXPECT_EQ(versionAtPlace(note), 0u);
    EXPECT_EQ(bare->read(note)->data, "bare");
}

TEST_F(ProviderTest, AConflictOverAnOlderCopyOverwritesItElseItIsPassedOn)
{
    struct Case {
        std::uint64_t remote;
        bool overwritten;
    };
    // The ledger stands at 5. Remote version 2 is lower, so it counts as an old copy and is
    // written over. Version 5 is as new as what is known and 6 is newer, so there the caller gets
    // the conflict.
    for (const Case c : {Case{2, true}, Case{5, false}, Case{6, false}}) {
        SCOPED_TRACE(c.remote);
        const QString path = ItemEnvelope::path(SyncKind::note, ID::make());
        const auto sealed = provider->label(path);
        const RemoteRevision old = folder->write(
            sealed->encrypted,
            Envelope::seal(EncryptingStorageProvider::versioned("remote", c.remote), EnvelopeType::item,
                           held.keys.name(sealed->label), held.keys, QUuid::createUuid()),
            WriteCondition::any());
        // ledgerName() asks for the identity, which in the first case writes "e1/repository". That
        // has to happen before the log is cleared, or writes() below would list it.
        ledger->set(ledgerName(path), 5);
        place->clearLog();
        if (c.overwritten) {
            // The first write is refused because the file exists. The second is tied to the
            // revision found there, so a copy that arrives in between isn't overwritten.
            const RemoteRevision written = provider->write(path, "mine", WriteCondition::absent());
            EXPECT_EQ(place->writes(), (QStringList{QStringLiteral("write ") + sealed->encrypted + " absent",
                                                    QStringLiteral("write ") + sealed->encrypted + " revision"}));
            EXPECT_EQ(folder->read(sealed->encrypted)->revision, written);
            // This is 5 + 1, counted from the ledger. Counted from the remote copy it would be 3,
            // which the ledger would then turn away as old.
            EXPECT_EQ(versionAtPlace(path), 6u);
            EXPECT_EQ(ledger->highest(ledgerName(path)), 6u);
        } else {
            EXPECT_EQ(storageRefusal([&] { provider->write(path, "mine", WriteCondition::absent()); })->kind(),
                      StorageError::Kind::conflict);
            EXPECT_EQ(folder->read(sealed->encrypted)->revision, old) << "untouched";
            // This holds for remote version 6 too: meeting a newer copy in a conflict doesn't
            // raise the ledger, and the refused write uses up no version.
            EXPECT_EQ(ledger->highest(ledgerName(path)), 5u);
        }
    }
}

TEST_F(ProviderTest, TheIdentityIsAdoptedOnlyAsAUUID)
{
    const QString planted = QStringLiteral("7d5e3a58-3c41-4b0e-9a36-1b7f1f0c2d11");
    folder->write(QStringLiteral("e1/repository"), planted.toUtf8(), WriteCondition::any());
    EXPECT_EQ(provider->repositoryIdentity(), planted);
    folder->write(QStringLiteral("e1/repository"), "changed", WriteCondition::any());
    EXPECT_EQ(provider->repositoryIdentity(), planted) << "kept for the provider's lifetime";

    // Two providers that both find none end up with one identity.
    QTemporaryDir other;
    auto shared = std::make_shared<FolderStorageProvider>(other.path());
    auto racing = std::make_shared<RecordingProvider>(shared);
    auto a = std::make_shared<EncryptingStorageProvider>(racing, held.keys, held.manifest, [] { return EncryptingStorageProvider::Known{}; });
    auto b = std::make_shared<EncryptingStorageProvider>(shared, held.keys, held.manifest, [] { return EncryptingStorageProvider::Known{}; });
    QString bs;
    // The hook runs before the call reaches the place, so b creates the file first and a's
    // creation, which requires it to be absent, is refused. The isEmpty() test lets b step in
    // once.
    racing->fail = [&](const QString &call) {
        if (call == u"write e1/repository absent" && bs.isEmpty())
            bs = b->repositoryIdentity(); // b wins the creation in between
    };
    // `bs` is passed by reference and gets its value during the call beside it, so the comparison
    // sees the identity that b made.
    EXPECT_EQ(a->repositoryIdentity(), bs);

    // After a lost creation, text that isn't a UUID is refused.
    QTemporaryDir third;
    auto base = std::make_shared<FolderStorageProvider>(third.path());
    auto planting = std::make_shared<RecordingProvider>(base);
    // Here the creation is lost to text that can't serve as an identity. It must end in an error,
    // since the identity is part of the names in the ledger.
    planting->fail = [&](const QString &call) {
        if (call == u"write e1/repository absent")
            base->write(QStringLiteral("e1/repository"), "not-a-uuid", WriteCondition::any());
    };
    EncryptingStorageProvider c(planting, held.keys, held.manifest, [] { return EncryptingStorageProvider::Known{}; });
    EXPECT_EQ(storageRefusal([&] { c.repositoryIdentity(); }), StorageError::corrupt(QStringLiteral("repository")));
}

TEST_F(ProviderTest, ListingsAndChangesShowOnlyWhatTheLibraryExplains)
{
    const QString id = ID::make();
    const QString knownNote = ItemEnvelope::path(SyncKind::note, id);
    const QString sha = QString(64, u'c');
    // A sealed name doesn't tell its path. The provider can name a file if it matches an item or
    // blob given here or, for an item in the change feed, if its contents say what it is.
    known.items = {{SyncKind::note, id}};
    known.blobs = {sha};
    provider->write(knownNote, "k", WriteCondition::any());
    provider->write(QStringLiteral("blobs/") + sha, "blob", WriteCondition::any());
    provider->write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    // The name has the form of a sealed item but matches no known one, and the contents don't
    // open, so listings and changes leave it out.
    folder->write(QStringLiteral("e1/items/") + QString(64, u'0'), "stranger", WriteCondition::any());

    EXPECT_EQ(provider->list(QStringLiteral("elsewhere")), std::vector<RemoteEntry>{});
    std::set<QString> all;
    for (const RemoteEntry &e : provider->list(QString()))
        all.insert(e.path);
    EXPECT_EQ(all, (std::set<QString>{knownNote, QStringLiteral("blobs/") + sha}));
    EXPECT_EQ(provider->list(QStringLiteral("items/note")).size(), 1u);
    EXPECT_EQ(provider->list(QStringLiteral("blobs")).size(), 1u);

    // Another device's item: recognised from its contents, then read once without a download.
    const QString newID = ID::make();
    const QString arrived = ItemEnvelope::path(SyncKind::note, newID);
    auto other = make(std::make_shared<MemoryLedger>());
    // The payload is a real item envelope because this item isn't in `known`: the kind and id
    // inside it are what lead to its path.
    const QByteArray payload = ItemEnvelope::make(SyncItem{SyncKind::note, newID, JSONValue(JSONValue::Object{}), {}}, QStringLiteral("d"),
                                                  QStringLiteral("D"), Instant(1))
                                   .encoded();
    other->write(arrived, payload, WriteCondition::any());
    // A copy of it under another item's name is not that item.
    const QString movedID = ID::make();
    // Sealed contents are tied to the name they were sealed under, so bytes copied to another name
    // don't open there.
    folder->write(other->label(ItemEnvelope::path(SyncKind::note, movedID))->encrypted,
                  folder->read(other->label(arrived)->encrypted)->data, WriteCondition::any());

    const RemoteChanges changes = provider->changes(std::nullopt);
    std::set<QString> changed;
    for (const RemoteEntry &e : changes.changed)
        changed.insert(e.path);
    EXPECT_EQ(changed, (std::set<QString>{knownNote, arrived})) << "no stranger, no moved copy, no blob";
    place->clearLog();
    // The contents opened for the change feed are given out once and then dropped, so a later read
    // gets what the place holds at that time.
    EXPECT_EQ(provider->read(arrived)->data, payload);
    EXPECT_EQ(place->log(), QStringList()) << "served from what the change feed opened";
    EXPECT_EQ(provider->read(arrived)->data, payload);
    EXPECT_EQ(place->log().size(), 1) << "the second read downloads again";

    // Removals: only paths the library explains.
    place->plantedChanges = RemoteChanges{{}, {sealedPath(knownNote), QStringLiteral("e1/items/") + QString(64, u'0'),
                                               sealedPath(QStringLiteral("blobs/") + sha)},
                                          QStringLiteral("c2"), false};
    const RemoteChanges later = provider->changes(changes.cursor);
    EXPECT_EQ(later.removed, std::vector<QString>{knownNote});
    // The cursor and the complete flag come from the place and are passed on as they are.
    EXPECT_EQ(later.cursor, QStringLiteral("c2"));
    EXPECT_FALSE(later.complete);
}

TEST_F(ProviderTest, DamagedFilesAreRefusedWithoutTheirBytes)
{
    const QString blob = QStringLiteral("blobs/") + QString(64, u'd');
    provider->write(note, "n", WriteCondition::any());
    provider->write(blob, "attachment", WriteCondition::any());
    // Swapped: each sealed file under the other's name.
    const auto n = folder->read(sealedPath(note));
    const auto b = folder->read(sealedPath(blob));
    // Both files are intact and sealed with the right keys, so what has to be noticed is that the
    // contents don't belong to the name.
    folder->write(sealedPath(note), b->data, WriteCondition::any());
    folder->write(sealedPath(blob), n->data, WriteCondition::any());
    EXPECT_EQ(storageRefusal([&] { provider->read(note); }), StorageError::corrupt(QStringLiteral("encrypted file")));
    try {
        provider->read(blob);
        ADD_FAILURE() << "opened";
    } catch (const EncryptedRepositoryError &e) {
        EXPECT_EQ(e.kind(), EncryptedRepositoryError::Kind::damagedFile);
    }
    // Another library's keys open nothing either.
    provider->write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());
    // "tovra.json" is stored under a name that doesn't depend on the keys, so the stranger finds
    // the file and fails at opening it, where a missing file would read as absent.
    EncryptingStorageProvider stranger(place, heldKeys().keys, held.manifest,
                                       [] { return EncryptingStorageProvider::Known{}; });
    EXPECT_EQ(storageRefusal([&] { stranger.read(QStringLiteral("tovra.json")); }),
              StorageError::corrupt(QStringLiteral("encrypted file")));
}

TEST(ItemHeaderTest, OnlyAWholeHeaderCarriesAVersion)
{
    struct Case {
        QByteArray plaintext;
        std::uint64_t version;
        QByteArray payload;
    };
    // A header is "TNI1" and eight bytes of version, 12 bytes in all. One byte short, another mark
    // or plain JSON means no header: the version is 0 and the whole text is the payload, with
    // nothing cut off.
    const Case cases[] = {
        {EncryptingStorageProvider::versioned("p", 0x0102030405060708), 0x0102030405060708, "p"},
        {EncryptingStorageProvider::versioned("", UINT64_MAX), UINT64_MAX, ""},
        {QByteArray("TNI1\0\0\0\0\0\0\0", 11), 0, QByteArray("TNI1\0\0\0\0\0\0\0", 11)},
        {"TNI2xxxxxxxxpayload", 0, "TNI2xxxxxxxxpayload"},
        {"{\"kind\":1}", 0, "{\"kind\":1}"},
    };
    for (const Case &c : cases) {
        const auto [version, payload] = EncryptingStorageProvider::unversioned(c.plaintext);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(payload, c.payload);
    }
    // The last of the eight bytes holds the 1. The order is part of the file format, since another
    // device must read the same number.
    EXPECT_EQ(EncryptingStorageProvider::versioned("x", 1).left(12), QByteArray("TNI1\0\0\0\0\0\0\0\1", 12)) << "big-endian";
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

using namespace test;

// The promises of every storage place, kept through the wrapper over the folder place.
TEST(EncryptedProviderConformance, ConditionsRevisionsListingsAndChanges)
{
    QTemporaryDir dir;
    const VaultKeyManager::Held held = heldKeys();
    EncryptingStorageProvider::Known known;
    const QString id = ID::make();
    // The second item is known but never written, so the listings below also show that a known
    // name without a file isn't reported.
    known.items = {{SyncKind::note, id}, {SyncKind::tag, ID::make()}};
    known.blobs = {QString(64, u'b')};
    EncryptingStorageProvider p(std::make_shared<FolderStorageProvider>(dir.path()), held.keys, held.manifest,
                                [&] { return known; });
    const QString a = ItemEnvelope::path(SyncKind::note, id);
    const QString b = ItemEnvelope::path(known.items[1].first, known.items[1].second);
    EXPECT_EQ(p.kind(), StorageProviderKind::folder);
    EXPECT_EQ(p.read(a), std::nullopt);

    const RemoteRevision first = p.write(a, "one", WriteCondition::absent());
    const auto read = p.read(a);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, "one");
    EXPECT_EQ(read->revision, first) << "a write answers the revision that read gives";
    EXPECT_EQ(read->path, a);
    // A conflict carries the revision now at the place. The next check has no file there, so its
    // conflict carries none.
    EXPECT_EQ(storageRefusal([&] { p.write(a, "x", WriteCondition::absent()); }), StorageError::conflict(first));
    EXPECT_EQ(storageRefusal([&] { p.write(b, "x", WriteCondition::matching(first)); }),
              StorageError::conflict(std::nullopt));
    const RemoteRevision second = p.write(a, "two", WriteCondition::matching(first));
    EXPECT_EQ(storageRefusal([&] { p.write(a, "stale", WriteCondition::matching(first)); }),
              StorageError::conflict(second));
    EXPECT_EQ(p.read(a)->data, "two") << "a refused write changes nothing";
    p.write(QStringLiteral("blobs/") + known.blobs[0], "blob", WriteCondition::any());
    p.write(QStringLiteral("tovra.json"), "{}", WriteCondition::any());

    const std::vector<RemoteEntry> items = p.list(QStringLiteral("items"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, a);
    EXPECT_EQ(items[0].revision, second);
    EXPECT_EQ(p.list(QString()).size(), 2u) << "the item and the blob; the descriptor is no listed file";

    const RemoteChanges all = p.changes(std::nullopt);
    EXPECT_TRUE(all.complete);
    // A revision from the change feed equals the one a read gives, so either can serve as the
    // condition of a later write.
    for (const RemoteEntry &e : all.changed)
        EXPECT_EQ(p.read(e.path)->revision, e.revision) << e.path.toStdString();
    // The folder narrows what is shown, not how far the feed has been followed, so the cursor
    // equals that of the whole feed.
    const RemoteChanges under = p.changes(std::nullopt, QStringLiteral("items"));
    ASSERT_EQ(under.changed.size(), 1u);
    EXPECT_EQ(under.changed[0].path, a);
    EXPECT_EQ(under.cursor, all.cursor);
}

} // namespace
} // namespace tovra
