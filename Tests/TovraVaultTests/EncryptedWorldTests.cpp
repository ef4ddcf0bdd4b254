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
        throw StorageError::permissionDenied();
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        std::vector<RemoteEntry> out = m_inner->list(prefix);
        if (prefix.isEmpty())
            if (const auto descriptor = m_inner->read(RepositoryDescriptor::path))
                out.push_back({descriptor->path, descriptor->revision, descriptor->data.size()});
        return out;
    }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_inner->changes(cursor); }

private:
    std::shared_ptr<EncryptingStorageProvider> m_inner;
};

struct EncryptedWorld {
    EncryptedWorld(std::uint64_t seed) : world(Backend::folder, 2, seed)
    {
        for (int i = 0; i < world.devices(); ++i)
            vaults.push_back(newVault(dir.filePath(QString::number(i)), held));
        world.wrapProviders(
            [this](int device, std::shared_ptr<StorageProvider> base, NoteStore &store) -> std::shared_ptr<StorageProvider> {
                auto sealed = std::make_shared<EncryptingStorageProvider>(
                    std::move(base), vaults[size_t(device)], std::make_shared<StoreItemLedger>(store), known(&store));
                return std::make_shared<EncryptedSyncProvider>(std::move(sealed), store);
            },
            std::make_shared<PlainView>(std::make_shared<EncryptingStorageProvider>(
                std::make_shared<FolderStorageProvider>(world.repositoryFolder()), held.keys, held.manifest, [this] {
                    EncryptingStorageProvider::Known all;
                    for (int i = 0; i < world.devices(); ++i) {
                        const auto one = known(&world.store(i))();
                        all.items.insert(all.items.end(), one.items.begin(), one.items.end());
                        all.blobs.insert(all.blobs.end(), one.blobs.begin(), one.blobs.end());
                    }
                    return all;
                })));
    }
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
        QStringList failures;
        if (const auto stuck = w.world.converge())
            failures << *stuck;
        failures << w.world.check(false);
        EXPECT_EQ(failures, QStringList()) << qPrintable(w.world.trace().join(u'\n'));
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
    void run(EncryptedLibrary &l) { l.sync(std::make_shared<EncryptedSyncProvider>(l.provider(), *l.store)); }

    QTemporaryDir dir;
    VaultKeyManager::Held held = heldKeys();
    EncryptedLibrary a{dir.filePath(QStringLiteral("a")), held, dir.filePath(QStringLiteral("place"))};
    EncryptedLibrary b{dir.filePath(QStringLiteral("b")), held, dir.filePath(QStringLiteral("place"))};
};

TEST_F(TwoDevices, ANewPassphraseOnOneReachesTheOther)
{
    run(a);
    run(b);
    const VaultManifest changed = VaultKeyManager::composed(
        a.vault->manifest(), {fakeSlot(KeySlot::Kind::passphrase), fakeSlot(KeySlot::Kind::recovery)},
        a.vault->manifest().slotsRevision + 1, held.keys);
    ASSERT_TRUE(a.vault->replaceManifest(changed, a.vault->manifest()));
    run(a);
    run(b);
    EXPECT_EQ(b.vault->manifest().slotsDigest(), changed.slotsDigest());
    EXPECT_EQ(b.vault->manifest().slotsRevision, changed.slotsRevision);
}

TEST_F(TwoDevices, AnOlderCopyOfAnItemIsNeverApplied)
{
    const QString id = get(a.store->notes().createNote(std::nullopt, QStringLiteral("first title"))).id;
    run(a);
    run(b);
    const auto sealed = a.provider()->label(ItemEnvelope::path(SyncKind::note, id))->encrypted;
    const QString file = dir.filePath(QStringLiteral("place/") + sealed);
    const QByteArray older = readAll(file);
    get(a.store->notes().updateTitle(id, QStringLiteral("second title")));
    run(a);
    run(b);
    const QString agreed = get(b.store->sync().syncItem(SyncKind::note, id)).hash();
    ASSERT_EQ(agreed, get(a.store->sync().syncItem(SyncKind::note, id)).hash());

    writeFile(file, older); // the place hands back what it held before
    run(b);
    run(b);
    EXPECT_EQ(get(b.store->sync().syncItem(SyncKind::note, id)).hash(), agreed) << "the rollback was not applied";
    run(a);
    EXPECT_EQ(get(a.store->sync().syncItem(SyncKind::note, id)).hash(), agreed);
}

} // namespace
} // namespace tovra
