/*
 * Syncs encrypted libraries through one shared folder and checks that they agree and that the
 * folder gives nothing away. Each device seals what it writes with an EncryptingStorageProvider,
 * which an EncryptedSyncProvider wraps for the sync run. The first test drives random schedules
 * and compares the result through a decrypting view; the later fixtures sync chosen devices one at
 * a time. There the order of the runs matters: a change reaches the folder when its own device
 * runs, and another device when that one runs afterwards.
 */
#include "RepositorySupport.h"

#include "SyncTestSupport/SyncWorld.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraVault/EncryptedSyncProvider.h"

namespace tovra {
namespace {

using namespace test;
using synctest::Backend;
using synctest::SyncWorld;

// The plain repository that check() expects: everything any device knows, opened with the
// library's keys; the descriptor listed when it is there.
class PlainView final : public StorageProvider {
public:
    PlainView(std::shared_ptr<EncryptingStorageProvider> inner) : m_inner(std::move(inner)) {}
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override { return {}; }
    std::optional<RemoteFile> read(const QString &path) override { return m_inner->read(path); }
    RemoteRevision write(const QString &, const QByteArray &, const WriteCondition &) override
    {
        // The view is there for checking only, so an attempt to write through it is refused
        // instead of changing the repository.
        throw StorageError::permissionDenied();
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        std::vector<RemoteEntry> out = m_inner->list(prefix);
        // The descriptor is added for the listing of everything, which has the empty prefix; a
        // listing under some prefix stays as the inner provider gave it.
        if (prefix.isEmpty())
            if (const auto descriptor = m_inner->read(RepositoryDescriptor::path))
                out.push_back({descriptor->path, descriptor->revision, descriptor->data.size()});
        return out;
    }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_inner->changes(cursor); }

private:
    std::shared_ptr<EncryptingStorageProvider> m_inner;
};

// The order of the fields matters: world is declared last and so destroyed first, while the
// folder, the keys and the vaults its providers use are still there. The lambdas given to world
// capture this, so an EncryptedWorld must stay where it was built and not be copied or moved.
struct EncryptedWorld {
    EncryptedWorld(std::uint64_t seed) : world(Backend::folder, 2, seed)
    {
        // All vaults are made from the same held keys, so what one device seals the others can
        // open. They are made before wrapProviders, whose factory indexes this vector by device
        // number.
        for (int i = 0; i < world.devices(); ++i)
            vaults.push_back(newVault(dir.filePath(QString::number(i)), held));
        world.wrapProviders(
            [this](int device, std::shared_ptr<StorageProvider> base, NoteStore &store) -> std::shared_ptr<StorageProvider> {
                // Each device gets its own vault, and a ledger and a list of known items that come
                // from its own store.
                auto sealed = std::make_shared<EncryptingStorageProvider>(
                    std::move(base), vaults[size_t(device)], std::make_shared<StoreItemLedger>(store), known(&store));
                return std::make_shared<EncryptedSyncProvider>(std::move(sealed), store);
            },
            std::make_shared<PlainView>(std::make_shared<EncryptingStorageProvider>(
                std::make_shared<FolderStorageProvider>(world.repositoryFolder()), held.keys, held.manifest, [this] {
                    // The view has to open files from either device, so it is told what all the
                    // stores know together. An item known to both devices is listed twice.
                    EncryptingStorageProvider::Known all;
                    for (int i = 0; i < world.devices(); ++i) {
                        const auto one = known(&world.store(i))();
                        all.items.insert(all.items.end(), one.items.begin(), one.items.end());
                        all.blobs.insert(all.blobs.end(), one.blobs.begin(), one.blobs.end());
                    }
                    return all;
                })));
    }
    // Returns a function that asks the store each time it is called, so items created after the
    // provider was built are known too. It holds a bare pointer: the store must outlive it.
    static EncryptingStorageProvider::KnownSource known(NoteStore *store)
    {
        return [store] {
            EncryptingStorageProvider::Known k;
            k.items = get(store->sync().allSyncKeys());
            k.blobs = get(store->workingCopies().resourceHashes());
            return k;
        };
    }
    // Files at the place holding a token in the clear.
    QStringList readableTokens()
    {
        // Searches the contents of each file for the UTF-8 bytes of each token; file names are not
        // searched. A hit is reported as path, space, token, so an empty list means that none was
        // found.
        QStringList out;
        for (const auto &[path, bytes] : filesBelow(world.repositoryFolder()))
            for (const QString &token : world.tokens())
                if (bytes.contains(token.toUtf8()))
                    out.append(path + u' ' + token);
        return out;
    }

    QTemporaryDir dir;
    VaultKeyManager::Held held = heldKeys();
    std::vector<std::shared_ptr<VaultStore>> vaults;
    SyncWorld world;
};

TEST(EncryptedSyncWorld, TwoDevicesConvergeWithNothingInTheClear)
{
    for (std::uint64_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        EncryptedWorld w(seed);
        w.world.randomSchedule(40, 10);
        // Failures are collected before they are compared, so a world that doesn't converge still
        // goes through check() and both findings appear with the trace.
        QStringList failures;
        if (const auto stuck = w.world.converge())
            failures << *stuck;
        failures << w.world.check(false);
        EXPECT_EQ(failures, QStringList()) << qPrintable(w.world.trace().join(u'\n'));
        // With no tokens to look for, the next check would pass without proving anything.
        EXPECT_FALSE(w.world.tokens().empty());
        EXPECT_EQ(w.readableTokens(), QStringList());
    }
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

using namespace test;

// Two devices of one encrypted library over one folder place, each syncing as the service does.
class TwoDevices : public ::testing::Test {
protected:
    // Wraps the library's provider in a new EncryptedSyncProvider for each run, so what has to
    // last between runs can't live in that wrapper.
    void run(EncryptedLibrary &l) { l.sync(std::make_shared<EncryptedSyncProvider>(l.provider(), *l.store)); }

    QTemporaryDir dir;
    VaultKeyManager::Held held = heldKeys();
    // Both libraries are built from dir and held, which must therefore stay declared above them.
    // The folder "place" is the same for both; "a" and "b" are their own.
    EncryptedLibrary a{dir.filePath(QStringLiteral("a")), held, dir.filePath(QStringLiteral("place"))};
    EncryptedLibrary b{dir.filePath(QStringLiteral("b")), held, dir.filePath(QStringLiteral("place"))};
};

TEST_F(TwoDevices, ANewPassphraseOnOneReachesTheOther)
{
    // Both devices run once first, so the change below meets a library that already syncs, not a
    // first upload.
    run(a);
    run(b);
    // The keys stay the same and only the slots change, with slotsRevision raised by one: from
    // revision 4, say, the changed manifest has 5.
    const VaultManifest changed = VaultKeyManager::composed(
        a.vault->manifest(), {fakeSlot(KeySlot::Kind::passphrase), fakeSlot(KeySlot::Kind::recovery)},
        a.vault->manifest().slotsRevision + 1, held.keys);
    ASSERT_TRUE(a.vault->replaceManifest(changed, a.vault->manifest()));
    run(a);
    run(b);
    EXPECT_EQ(b.vault->manifest().slotsDigest(), changed.slotsDigest());
    EXPECT_EQ(b.vault->manifest().slotsRevision, changed.slotsRevision);
}

// An attachment whose sealed file no longer opens stops the other device's run as the place's
// refusal (a damaged file), not as one item's damage or an ordinary storage error.
TEST_F(TwoDevices, ADamagedAttachmentStopsTheRunAsTheDamagedFile)
{
    const QString id = get(a.store->notes().createNote(std::nullopt, QStringLiteral("with an attachment"))).id;
    ResourceInspection inspection;
    inspection.filename = QStringLiteral("a.bin");
    inspection.kind = ResourceKind::file;
    const ResourceRecord resource = get(
        a.store->resources().importResource(ID::make(), ResourceSource::fromData("attachment-bytes"), inspection));
    DocNode doc = get(a.store->notes().note(id)).second;
    // A new note's document may have no content list, and the attachment node needs one to be
    // appended to.
    if (!doc.content)
        doc.content.emplace();
    doc.content->push_back(DocNode(QStringLiteral("attachment"), Attrs{{QStringLiteral("resourceId"), JSONValue(resource.id)}}));
    get(a.store->notes().saveDocument(id, doc));
    const QString sha = resource.sha256;
    run(a);
    // The place doesn't use the plain path "blobs/" plus hash; label() gives the name under which
    // the sealed file lies there.
    const QString sealed = a.provider()->label(QStringLiteral("blobs/") + sha)->encrypted;
    FolderStorageProvider folder(dir.filePath(QStringLiteral("place")));
    const auto file = folder.read(sealed);
    ASSERT_TRUE(file) << "the attachment went to the place";
    QByteArray bytes = file->data;
    // Flips the lowest bit of the middle byte, so 0x40 would become 0x41. The length stays the
    // same, and only the contents can give the damage away.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    folder.write(sealed, bytes, WriteCondition::any());
    // The kind of the refusal is checked as well as its type, hence the catch. An exception of
    // another type leaves the test body, and that fails the test too.
    try {
        run(b);
        ADD_FAILURE() << "the run went on";
    } catch (const PlaceRefusal &refusal) {
        EXPECT_EQ(refusal.kind(), PlaceRefusal::Kind::damagedFile);
    }
}

TEST_F(TwoDevices, AnOlderCopyOfAnItemIsNeverApplied)
{
    const QString id = get(a.store->notes().createNote(std::nullopt, QStringLiteral("first title"))).id;
    run(a);
    run(b);
    const auto sealed = a.provider()->label(ItemEnvelope::path(SyncKind::note, id))->encrypted;
    const QString file = dir.filePath(QStringLiteral("place/") + sealed);
    // These are the sealed bytes A itself wrote for the first title, not a forged or damaged file.
    // Once put back, they differ from the current file by being out of date.
    const QByteArray older = readAll(file);
    get(a.store->notes().updateTitle(id, QStringLiteral("second title")));
    run(a);
    run(b);
    const QString agreed = get(b.store->sync().syncItem(SyncKind::note, id)).hash();
    // Both devices must hold the second title before the rollback; otherwise the comparisons after
    // it would be against the wrong state.
    ASSERT_EQ(agreed, get(a.store->sync().syncItem(SyncKind::note, id)).hash());

    writeFile(file, older); // the place hands back what it held before
    run(b);
    // The second run shows that the old copy isn't taken up one run later either.
    run(b);
    EXPECT_EQ(get(b.store->sync().syncItem(SyncKind::note, id)).hash(), agreed) << "the rollback was not applied";
    // A runs after B, so it would also notice if B had passed the old state on.
    run(a);
    EXPECT_EQ(get(a.store->sync().syncItem(SyncKind::note, id)).hash(), agreed);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

using namespace test;

// Three libraries over one folder place: A encrypted, B readable until it joins with A's
// passphrase, C a phone that joins with the pairing key behind A's code.
class ThreeLibraries : public ::testing::Test {
protected:
    // Collects the ids of the notes alone; the other kinds of sync keys are left out, so that
    // libraries can be compared by their notes.
    static std::set<QString> notes(EncryptedLibrary &l)
    {
        std::set<QString> out;
        for (const auto &[kind, id] : get(l.store->sync().allSyncKeys()))
            if (kind == SyncKind::note)
                out.insert(id);
        return out;
    }
    static void run(EncryptedLibrary &l) { l.sync(std::make_shared<EncryptedSyncProvider>(l.provider(), *l.store)); }
    // Reads the manifest from the folder itself, so it shows what the last run left there and not
    // what a library holds in memory.
    VaultManifest placeManifest() const
    {
        return VaultManifest::decode(readAll(dir.filePath(QStringLiteral("place/vault.json"))));
    }
    // The library joins: a vault of its own with the found keys and slots, under a new generation.
    static void join(EncryptedLibrary &l, const VaultManifest &found, const VaultKeys &keys, const QString &root)
    {
        l.vault = newVault(root, {VaultKeyManager::newGeneration(found, keys), keys});
    }
    // Any exception counts as not opening, so a broken manifest looks just like a wrong
    // passphrase. A check that expects false therefore needs one on the same manifest that expects
    // true.
    static bool opens(const VaultManifest &manifest, const QString &passphrase)
    {
        try {
            VaultKeyManager::unlock(manifest, passphrase);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    // The time is passed in, so a test can ask about a later moment without waiting for it.
    static bool opens(const VaultManifest &manifest, const RecoveryKey &key, Instant now)
    {
        try {
            VaultKeyManager::unlock(manifest, key, now);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    QTemporaryDir dir;
    const QString first = QStringLiteral("first passphrase of A");
    const QString second = QStringLiteral("second passphrase of A");
    // Must stay declared before a, which is built from this manifest and these keys. B and C start
    // with other keys from heldKeys() until join() replaces their vaults.
    VaultKeyManager::Created created =
        VaultKeyManager::create(first, QUuid::createUuid(), Argon2Parameters::initial());
    const QString place = dir.filePath(QStringLiteral("place"));
    EncryptedLibrary a{dir.filePath(QStringLiteral("a")), {created.manifest, created.keys}, place};
    EncryptedLibrary b{dir.filePath(QStringLiteral("b")), heldKeys(), place};
    EncryptedLibrary c{dir.filePath(QStringLiteral("c")), heldKeys(), place};
};

TEST_F(ThreeLibraries, JoiningAPassphraseChangeAndAPairingReachEveryLibrary)
{
    get(a.store->notes().createNote(std::nullopt, QStringLiteral("from A")));
    run(a);
    get(b.store->notes().createNote(std::nullopt, QStringLiteral("from B")));
    EXPECT_THROW(b.sync(std::make_shared<FolderStorageProvider>(place)), SyncError) << "B is readable yet";

    // B joins: its notes and A's end on both, under A's keys and a generation of B's own.
    const VaultManifest found = placeManifest();
    join(b, found, VaultKeyManager::unlock(found, first), dir.filePath(QStringLiteral("b/joined")));
    // B runs first to fetch A's note and upload its own, and A then fetches that one: one note
    // each before, two on both sides after.
    run(b);
    run(a);
    EXPECT_EQ(notes(a).size(), 2u);
    EXPECT_EQ(notes(b), notes(a));
    EXPECT_EQ(b.vault->manifest().workspaceID, a.vault->manifest().workspaceID);
    EXPECT_NE(b.vault->manifest().generation, a.vault->manifest().generation);

    // A new passphrase on A: after B's next sync only it opens B's vault.
    const VaultManifest before = a.vault->manifest();
    ASSERT_TRUE(a.vault->replaceManifest(
        VaultKeyManager::changePassphrase(before, created.keys, second, Argon2Parameters::initial()), before));
    run(a);
    run(b);
    EXPECT_TRUE(opens(b.vault->manifest(), second));
    EXPECT_FALSE(opens(b.vault->manifest(), first));

    // A pairs a phone: C joins with the key read from the code, as the phone app would.
    const Instant pressed = Instant::now();
    const VaultStore::AddedPairing pairing = a.vault->addPairingKey(pressed);
    run(a);
    // The key goes through the code's text and back, so the phone joins with what can be read from
    // the code, not with the key object itself.
    const std::optional<RecoveryKey> scanned = PairingCode::key(PairingCode::text(pairing.key));
    ASSERT_TRUE(scanned);
    // Read after A's run, because the new pairing slot has to be at the place before the phone can
    // unlock with it.
    const VaultManifest offered = placeManifest();
    ASSERT_TRUE(opens(offered, *scanned, pressed));
    join(c, offered, VaultKeyManager::unlock(offered, *scanned, pressed), dir.filePath(QStringLiteral("c/joined")));
    run(c);
    EXPECT_EQ(notes(c), notes(a));

    // A's sheet closes: the slot leaves A's manifest and the place's, is retired, and after the
    // 600 s the key opens nothing anywhere.
    a.vault->removePairingKey(pairing.slotID);
    // A goes first to take the slot away from the place; B and C can learn of it only in their own
    // runs afterwards.
    run(a);
    run(b);
    run(c);
    EXPECT_TRUE(a.vault->retiredSlots().contains(pairing.slotID));
    // The moment is worked out from pressed, so nothing waits here: a key added at 12:00:00 is
    // tried as if it were 12:10:00.
    const Instant later = pressed.adding(600);
    for (const VaultManifest &manifest :
         {a.vault->manifest(), b.vault->manifest(), c.vault->manifest(), placeManifest()}) {
        EXPECT_TRUE(manifest.pairingSlots().empty());
        EXPECT_FALSE(opens(manifest, *scanned, later));
        // The current passphrase still opens each manifest, so the refusal just above is about the
        // pairing key and not about a manifest that nothing can open.
        EXPECT_TRUE(opens(manifest, second));
    }
}

} // namespace
} // namespace tovra
