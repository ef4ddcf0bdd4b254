/*
 * Checks how an encrypting provider reconciles the key slots of a local vault with the
 * "vault.json" at a storage place. A test composes manifests from short slot codes, puts one in a
 * fresh vault and, where wanted, another at the place, then runs reconcileManifest at a fixed
 * time. The effect is read from the outcome, the vault, the log of writes and the agreed slots
 * kept in the note store. The last test covers the text form of that record by itself.
 */
#include "RepositorySupport.h"

#include "TovraCrypto/Bytes.h"

#include <QtCore/QStringList>

namespace tovra {
namespace {

using namespace test;
using Outcome = EncryptingStorageProvider::ManifestOutcome;

constexpr std::uint64_t soon = 2000000000; // pairing slots expire some while after it

// Slots named by codes: "P1" passphrase, "R1" recovery, "K3" a pairing slot expiring at soon + 300.
class ManifestTest : public ::testing::Test {
protected:
    // Makes a slot on the first use of its code and returns the same one later, so "P1" in a local
    // and in a remote manifest is one slot with one id. The reference stays valid while codes are
    // added, since a std::map doesn't move its nodes.
    const KeySlot &slot(const QString &code)
    {
        auto found = pool.find(code);
        if (found == pool.end()) {
            const QChar k = code.front();
            // A pairing slot is a recovery slot with an expiry: "K1" gives 2000000000 + 1 * 100 =
            // 2000000100.
            const auto expires = k == u'K' ? std::optional<std::uint64_t>(soon + code.mid(1).toULongLong() * 100)
                                           : std::nullopt;
            found = pool.emplace(code, fakeSlot(k == u'P' ? KeySlot::Kind::passphrase : KeySlot::Kind::recovery,
                                                expires))
                        .first;
        }
        return found->second;
    }
    // Starts from the held manifest and keys, so the manifests made here reconcile as copies of
    // one library that differ in slots and revision.
    VaultManifest manifest(const QString &codes, std::uint32_t revision)
    {
        std::vector<KeySlot> keySlots;
        for (const QString &code : codes.split(u' ', Qt::SkipEmptyParts))
            keySlots.push_back(slot(code));
        return VaultKeyManager::composed(held.manifest, keySlots, revision, held.keys);
    }
    // Turns slots back into codes by their ids, in the manifest's order, so comparing the text
    // checks the order too. A slot that isn't in the pool adds nothing.
    QString codes(const VaultManifest &m)
    {
        QStringList out;
        for (const KeySlot &s : m.keySlots)
            for (const auto &[code, known] : pool)
                if (known.id == s.id)
                    out.append(code);
        return out.join(u' ');
    }

    struct Library {
        std::shared_ptr<VaultStore> vault;
        std::shared_ptr<FolderStorageProvider> folder;
        std::shared_ptr<RecordingProvider> place;
        std::shared_ptr<EncryptingStorageProvider> provider;
    };
    // The counter gives each call its own root, so two libraries in one test share neither vault
    // nor place, though they hold the same keys. The null argument means no item ledger.
    Library library(const VaultManifest &local)
    {
        const QString root = dir.filePath(QString::number(++libraries));
        Library l;
        l.vault = newVault(root + QStringLiteral("/vault"), held);
        l.vault->replaceManifest(local, std::nullopt);
        l.folder = std::make_shared<FolderStorageProvider>(root + QStringLiteral("/place"));
        l.place = std::make_shared<RecordingProvider>(l.folder);
        l.provider = std::make_shared<EncryptingStorageProvider>(l.place, l.vault, nullptr,
                                                                 [] { return EncryptingStorageProvider::Known{}; });
        return l;
    }
    // Stores the shared form, the same form an upload has, and goes past the recording provider so
    // that planting doesn't show up in its log.
    void plant(Library &l, const VaultManifest &remote)
    {
        l.folder->write(QStringLiteral("vault.json"), VaultKeyManager::shared(remote, held.keys).encoded(),
                        WriteCondition::any());
    }

    // Members are set up in this order and torn down in reverse: the folder must exist before
    // `store` opens its file in it, and must outlast it.
    QTemporaryDir dir;
    int libraries = 0;
    VaultKeyManager::Held held = heldKeys();
    std::map<QString, KeySlot> pool;
    std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath(QStringLiteral("store.sqlite3")));
};

TEST_F(ManifestTest, OutcomesOfReconciling)
{
    struct Case {
        const char *name;
        QString local;
        std::uint32_t localRevision;
        std::optional<QString> remote; // planted "vault.json"
        std::uint32_t remoteRevision;
        // The base of a three-way merge: the side that differs from it is the side that changed.
        // Without it, a difference at equal revisions can't be put down to either side.
        std::optional<QString> agreed; // the last agreed slots
        bool adopting;
        Outcome outcome;
        QString library;     // the library's slots afterwards
        QString upload;      // the condition of the write of "vault.json", or empty for none
        bool recorded;
    };
    const QString pr = QStringLiteral("P1 R1");
    // With unequal revisions the higher one wins. At equal revisions the kinds are merged
    // separately: with P1 R1 agreed, P1 R2 here and P2 R1 there, the passphrase changed there and
    // the recovery key here, which gives P2 R2. Without a record the local passphrase stands.
    // Pairing slots are joined, later expiry first, and cut to two: K1 and K2 with K3 leave K3 K2.
    // An agreed pairing slot that is gone here stays gone, so K1 is dropped while the new K2 is
    // kept.
    const Case cases[] = {
        {"nothing there", pr, 1, std::nullopt, 0, std::nullopt, true, Outcome::uploaded, pr, "absent", true},
        {"equal", pr, 2, pr, 2, std::nullopt, true, Outcome::same, pr, "", true},
        {"behind", pr, 2, pr, 1, std::nullopt, true, Outcome::uploaded, pr, "revision", true},
        {"ahead, not adopting", pr, 1, QStringLiteral("P1 R1 K1"), 2, std::nullopt, false, Outcome::same, pr, "", false},
        {"ahead, pairing added", pr, 1, QStringLiteral("P1 R1 K1"), 2, std::nullopt, true, Outcome::pairingKeys,
         QStringLiteral("P1 R1 K1"), "", true},
        {"ahead, new recovery key", pr, 1, QStringLiteral("P1 R2"), 2, std::nullopt, true, Outcome::adopted,
         QStringLiteral("P1 R2"), "", true},
        {"local ahead", QStringLiteral("P1 R2"), 3, pr, 2, std::nullopt, true, Outcome::uploaded, QStringLiteral("P1 R2"),
         "revision", true},
        {"same revision, passphrase changed there", pr, 2, QStringLiteral("P2 R1"), 2, pr, true, Outcome::adopted,
         QStringLiteral("P2 R1"), "revision", true},
        {"same revision, changed on both sides", QStringLiteral("P1 R2"), 2, QStringLiteral("P2 R1"), 2, pr, true,
         Outcome::replacedOther, QStringLiteral("P2 R2"), "revision", true},
        {"same revision, no record", pr, 2, QStringLiteral("P2 R1"), 2, std::nullopt, true, Outcome::replacedOther, pr,
         "revision", true},
        {"same revision, only pairing differs", QStringLiteral("P1 R1 K1"), 2, QStringLiteral("P1 R1 K2"), 2,
         std::nullopt, true, Outcome::uploaded, QStringLiteral("P1 R1 K2 K1"), "revision", true},
        {"three pairing slots keep the two latest", QStringLiteral("P1 R1 K1 K2"), 2, QStringLiteral("P1 R1 K3"), 2,
         std::nullopt, true, Outcome::uploaded, QStringLiteral("P1 R1 K3 K2"), "revision", true},
        {"agreed pairing removed here stays removed", pr, 2, QStringLiteral("P1 R1 K1 K2"), 2,
         QStringLiteral("P1 R1 K1"), true, Outcome::uploaded, QStringLiteral("P1 R1 K2"), "revision", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before library() raises the counter, so the first case uses "t0". The cases share
        // one store, and separate targets keep one case's record out of the next.
        const QString target = QStringLiteral("t%1").arg(libraries);
        Library l = library(manifest(c.local, c.localRevision));
        if (c.remote)
            plant(l, manifest(*c.remote, c.remoteRevision));
        // The record lists slot ids by kind and no revision, so the 1 given to this manifest
        // doesn't show in it.
        if (c.agreed)
            get(store->sync().setSyncMeta(EncryptingStorageProvider::agreedKey(target),
                                          EncryptingStorageProvider::agreedRecord(manifest(*c.agreed, 1))));
        l.place->clearLog();
        EXPECT_EQ(l.provider->reconcileManifest(*store, target, c.adopting, Instant(double(soon))), c.outcome);
        const VaultManifest now = l.vault->manifest();
        EXPECT_EQ(codes(now), c.library);
        EXPECT_EQ(l.place->writes(), c.upload.isEmpty() ? QStringList()
                                                        : QStringList{QStringLiteral("write vault.json ") + c.upload});
        // There is a manifest to read in each case: it was planted, or the reconcile has just
        // uploaded it.
        const VaultManifest there = *EncryptingStorageProvider::manifest(*l.folder);
        if (!c.upload.isEmpty()) {
            EXPECT_EQ(there.slotsDigest(), now.slotsDigest());
            EXPECT_EQ(there.slotsRevision, now.slotsRevision);
            EXPECT_EQ(there.generation, QUuid()) << "the shared form";
        }
        // Two manifests at revision 2 merge into revision 3, even where the library keeps its own
        // slots, so the result counts as newer than either.
        if (c.remote && c.remoteRevision == c.localRevision && *c.remote != c.local) {
            EXPECT_EQ(now.slotsRevision, c.remoteRevision + 1) << "a merge goes ahead of both";
        }
        const auto record = get(store->sync().syncMeta(EncryptingStorageProvider::agreedKey(target)));
        if (c.recorded) {
            EXPECT_EQ(record, EncryptingStorageProvider::agreedRecord(now));
        } else {
            EXPECT_EQ(record, std::nullopt);
        }
    }
}

// A manifest of other keys has to stop the reconcile with an error: adopting it would give the
// vault slots for keys it doesn't hold, and overwriting it would take another library's slots
// away.
TEST_F(ManifestTest, ForeignManifestsStopBeforeAnythingIsWritten)
{
    VaultManifest otherEpoch = VaultKeyManager::shared(manifest(QStringLiteral("P1 R1"), 1), held.keys);
    otherEpoch.epoch = 2;
    const VaultKeyManager::Held stranger = heldKeys();
    const struct {
        const char *name;
        QByteArray bytes;
        EncryptedRepositoryError::Kind error;
    } cases[] = {
        {"not a manifest", "{\"format\": 1}", EncryptedRepositoryError::Kind::anotherLibrary},
        {"another workspace", stranger.manifest.encoded(), EncryptedRepositoryError::Kind::anotherLibrary},
        {"another epoch", otherEpoch.encoded(), EncryptedRepositoryError::Kind::otherKeys},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library l = library(manifest(QStringLiteral("P1 R1"), 1));
        l.folder->write(QStringLiteral("vault.json"), c.bytes, WriteCondition::any());
        l.place->clearLog();
        try {
            l.provider->reconcileManifest(*store, QStringLiteral("x"), true, Instant(double(soon)));
            ADD_FAILURE() << "reconciled";
        } catch (const EncryptedRepositoryError &e) {
            EXPECT_EQ(e.kind(), c.error);
        }
        EXPECT_EQ(l.place->writes(), QStringList());
        EXPECT_FALSE(l.provider->isReady());
        EXPECT_EQ(codes(l.vault->manifest()), QStringLiteral("P1 R1")) << "the local manifest stays";
    }

    // One of this workspace and epoch whose key check fails is overwritten.
    Library l = library(manifest(QStringLiteral("P1 R1"), 1));
    // Revision 9 is ahead of the library's 1 and adopting is on, so with a matching key check
    // these slots would be taken over.
    VaultManifest forged = VaultKeyManager::shared(manifest(QStringLiteral("P2 R2"), 9), held.keys);
    forged.keyCheck[0] = char(forged.keyCheck[0] ^ 1);
    l.folder->write(QStringLiteral("vault.json"), forged.encoded(), WriteCondition::any());
    EXPECT_EQ(l.provider->reconcileManifest(*store, QStringLiteral("y"), true, Instant(double(soon))), Outcome::uploaded);
    EXPECT_EQ(codes(*EncryptingStorageProvider::manifest(*l.folder)), QStringLiteral("P1 R1"));
    EXPECT_EQ(codes(l.vault->manifest()), QStringLiteral("P1 R1"));
}

TEST_F(ManifestTest, APairingSlotGoesOneSecondAfterItsGraceAndThreeRefusalsGiveUp)
{
    // The slot is still kept at 2000000100 + 3600 and is left out one second later, both in the
    // vault and at the place.
    const std::uint64_t expiry = soon + 100; // K1
    for (const auto &[after, left] : {std::pair{3600.0, QStringLiteral("P1 R1 K1")}, std::pair{3601.0, QStringLiteral("P1 R1")}}) {
        SCOPED_TRACE(after);
        Library l = library(manifest(QStringLiteral("P1 R1 K1"), 1));
        l.provider->reconcileManifest(*store, QStringLiteral("p"), true, Instant(double(expiry) + after));
        EXPECT_EQ(codes(l.vault->manifest()), left);
        EXPECT_EQ(codes(*EncryptingStorageProvider::manifest(*l.folder)), left);
    }

    // Each time the repository is read, the library's manifest changes underneath.
    Library l = library(manifest(QStringLiteral("P1 R1"), 1));
    plant(l, manifest(QStringLiteral("P1 R2"), 2));
    // The hook runs after a call. A new generation puts the manifest that the reconcile started
    // from out of date, so it can't store its result and has to start over.
    l.place->after = [&](const QString &call) {
        if (call == u"read vault.json")
            l.vault->replaceManifest(VaultKeyManager::newGeneration(l.vault->manifest(), held.keys), std::nullopt);
    };
    // Revision 2 at the place would be adopted by a vault that stood still. Here three tries fail,
    // and the answer is `same`.
    EXPECT_EQ(l.provider->reconcileManifest(*store, QStringLiteral("r"), true, Instant(double(soon))), Outcome::same);
    EXPECT_EQ(l.place->log().count(QStringLiteral("read vault.json")), 3);
    EXPECT_EQ(l.place->writes(), QStringList());
    EXPECT_EQ(codes(l.vault->manifest()), QStringLiteral("P1 R1"));

    // A provider with a fixed manifest never changes the library's.
    Library f = library(manifest(QStringLiteral("P1 R1"), 1));
    plant(f, manifest(QStringLiteral("P1 R2"), 2));
    // This provider is given keys and a manifest but no vault, so it has nowhere to put the newer
    // revision and answers `same`.
    EncryptingStorageProvider fixed(f.place, held.keys, manifest(QStringLiteral("P1 R1"), 1),
                                    [] { return EncryptingStorageProvider::Known{}; });
    EXPECT_EQ(fixed.reconcileManifest(*store, QStringLiteral("f"), true, Instant(double(soon))), Outcome::same);
}

TEST(AgreedSlotsTest, RecordsAreWrittenSortedAndReadLeniently)
{
    const QUuid a = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    const QUuid b = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000b"));
    const QString at = Bytes::uuidText(a);
    const QString bt = Bytes::uuidText(b);
    using Sets = std::map<QString, std::set<QUuid>>;
    // Parsing drops what it can't use and keeps the rest. A known kind without a usable value
    // still gets an empty set, an unknown kind gets no entry, and list items that are empty or not
    // a UUID are skipped.
    const struct {
        QString record;
        Sets parsed;
    } cases[] = {
        {QStringLiteral("passphrase=%1;recovery=%2;pairing=").arg(at, bt),
         Sets{{"passphrase", {a}}, {"recovery", {b}}, {"pairing", {}}}},
        {QStringLiteral("passphrase=;recovery=;pairing="), Sets{{"passphrase", {}}, {"recovery", {}}, {"pairing", {}}}},
        {QStringLiteral("other=%1;x=y").arg(at), Sets{}},
        {QStringLiteral(";;pairing=%1,,nonsense,%2;").arg(bt, at), Sets{{"pairing", {a, b}}}},
        {QStringLiteral("recovery=%1=%2").arg(at, bt), Sets{{"recovery", {}}}},
        {QStringLiteral("recovery"), Sets{{"recovery", {}}}},
        {QString(), Sets{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        EXPECT_EQ(EncryptingStorageProvider::parseAgreed(c.record), c.parsed);
    }

    const VaultKeyManager::Held held = heldKeys();
    KeySlot pb = fakeSlot(KeySlot::Kind::passphrase);
    pb.id = b;
    KeySlot pa = fakeSlot(KeySlot::Kind::passphrase);
    pa.id = a;
    KeySlot r = fakeSlot(KeySlot::Kind::recovery);
    r.id = a;
    // The slots go in as b, a and the text lists a, b: with sorted ids, the same slots give the
    // same record whatever their order. Kinds without a slot are written with nothing after "=".
    const VaultManifest m = VaultKeyManager::composed(held.manifest, {pb, pa}, 2, held.keys);
    EXPECT_EQ(EncryptingStorageProvider::agreedRecord(m), QStringLiteral("passphrase=%1,%2;recovery=;pairing=").arg(at, bt));
}

} // namespace
} // namespace tovra
