/*
 * Tests how a vault's store takes over key slots from another manifest and remembers the slots
 * that were removed. The suite makes one manifest and a second with a changed passphrase, and each
 * test starts from a new vault holding the first. Tests feed manifests to the store, then compare
 * what it holds in memory with what a fresh directory object reads from disk. Where nothing may be
 * written, they go through a second store on the same folder whose first write fails.
 */
#include "VaultTestSupport.h"

#include "TovraCrypto/VaultCryptoError.h"

namespace tovra {
namespace {

using namespace test;

// One key-stretched vault per suite: the slot operations need real passphrase slots.
class VaultManifestSlots : public ::testing::Test {
protected:
    // Both passphrase slots are derived with Argon2, which is slow on purpose, so this happens
    // once. The tests share the results and must not change them.
    static void SetUpTestSuite()
    {
        s_created = new VaultKeyManager::Created(
            VaultKeyManager::create(QStringLiteral("first passphrase"), QUuid::createUuid(), Argon2Parameters::initial()));
        s_changed = new VaultManifest(VaultKeyManager::changePassphrase(
            s_created->manifest, s_created->keys, QStringLiteral("second passphrase"), Argon2Parameters::initial()));
    }
    static void TearDownTestSuite()
    {
        delete s_created;
        delete s_changed;
    }
    void SetUp() override { store = newVault(m_dir.filePath(QStringLiteral("vault")), {s_created->manifest, s_created->keys}); }
    // The same store, over a files seam that fails the first write: anything written throws.
    std::unique_ptr<VaultStore> writingNothing() const
    {
        // It copies the state the main store has at the moment of the call, so it has to be made
        // after the last change. A test passes simply because no error is thrown.
        return std::make_unique<VaultStore>(
            VaultDirectory(store->directory().root(), std::make_shared<FailingFiles>(1, EIO)), keys(), store->manifest());
    }
    static const VaultKeys &keys() { return s_created->keys; }
    static std::set<QUuid> ids(const VaultManifest &m)
    {
        std::set<QUuid> out;
        for (const KeySlot &s : m.keySlots)
            out.insert(s.id);
        return out;
    }
    // Gives the first slot of that kind, or the null ID when there is none.
    static QUuid slotOf(const VaultManifest &m, KeySlot::Kind kind)
    {
        for (const KeySlot &s : m.secretSlots())
            if (s.kind == kind)
                return s.id;
        return {};
    }

    static VaultKeyManager::Created *s_created;
    static VaultManifest *s_changed;
    // Declared before the store, so the store is destroyed first and the folder is removed after
    // it.
    QTemporaryDir m_dir;
    std::shared_ptr<VaultStore> store;
};

VaultKeyManager::Created *VaultManifestSlots::s_created = nullptr;
VaultManifest *VaultManifestSlots::s_changed = nullptr;

TEST_F(VaultManifestSlots, ARemovedSlotNeverComesBack)
{
    // The changed manifest no longer has the first passphrase's slot, and that absence is what
    // retires it.
    store->replaceManifest(*s_changed);
    const QUuid oldPassphrase = slotOf(s_created->manifest, KeySlot::Kind::passphrase);
    EXPECT_TRUE(store->retiredSlots().contains(oldPassphrase));
    EXPECT_EQ(store->manifest().slotsRevision, s_changed->slotsRevision);

    // Another device still offers the old passphrase slot with a new recovery key.
    const VaultKeyManager::RotatedRecovery rotated = VaultKeyManager::rotateRecoveryKey(s_created->manifest, keys());
    store->replaceManifest(rotated.manifest);
    // The merge takes one slot from each side: the passphrase slot stays ours because the offered
    // one is retired, and the recovery slot comes from the incoming manifest.
    const VaultManifest merged = VaultDirectory(store->directory().root()).readManifest();
    EXPECT_EQ(slotOf(merged, KeySlot::Kind::passphrase), slotOf(*s_changed, KeySlot::Kind::passphrase));
    EXPECT_EQ(slotOf(merged, KeySlot::Kind::recovery), slotOf(rotated.manifest, KeySlot::Kind::recovery));
    EXPECT_EQ(merged, store->manifest());
}

TEST_F(VaultManifestSlots, TheSlotsRevisionRule)
{
    // Taking over exactly the incoming slots: its revision when higher, else ours + 1.
    const VaultManifest low = VaultKeyManager::withSlotsRevision(1, *s_changed, keys());
    // The new vault is at revision 1. The incoming 1 isn't higher, so the result is 1 + 1 = 2; the
    // later 9 is higher than 2 and is taken as it is.
    store->replaceManifest(low);
    EXPECT_EQ(store->manifest().slotsRevision, 2u);
    // The rotated recovery key makes the set of slots differ. With the same slot IDs the 9 would
    // be ignored, as the 20 is below.
    store->replaceManifest(VaultKeyManager::withSlotsRevision(9, VaultKeyManager::rotateRecoveryKey(*s_changed, keys()).manifest, keys()));
    EXPECT_EQ(store->manifest().slotsRevision, 9u);
    // The same slot IDs again: nothing is written.
    writingNothing()->replaceManifest(VaultKeyManager::withSlotsRevision(20, store->manifest(), keys()));
}

TEST_F(VaultManifestSlots, ReplacingWhenUnchangedComparesEveryField)
{
    const VaultManifest current = store->manifest();
    const VaultManifest otherGeneration = VaultKeyManager::newGeneration(current, keys());
    // The second argument is the manifest the caller believes is stored. If it differs from the
    // stored one, the call returns false and writes nothing.
    EXPECT_FALSE(writingNothing()->replaceManifest(*s_changed, otherGeneration));
    EXPECT_TRUE(store->replaceManifest(*s_changed, current));
    // Without an expected manifest nothing is compared, and the new one is stored whole instead of
    // being merged.
    EXPECT_TRUE(store->replaceManifest(otherGeneration, std::nullopt));
    EXPECT_EQ(VaultDirectory(store->directory().root()).readManifest(), otherGeneration);

    // Leaving out the comparison doesn't leave out the verification: the same workspace ID isn't
    // enough for a manifest from other keys.
    const VaultKeyManager::Held stranger = heldKeys(current.workspaceID);
    EXPECT_EQ(vaultError([&] { store->replaceManifest(stranger.manifest, std::nullopt); }),
              VaultError::damaged(QStringLiteral("the new manifest doesn't verify")));
}

TEST_F(VaultManifestSlots, APairingKeyAddedAndRemovedIsRetired)
{
    const VaultStore::AddedPairing added = store->addPairingKey(Instant::now());
    EXPECT_TRUE(store->hasPairingKey(added.slotID));
    EXPECT_EQ(VaultDirectory(store->directory().root()).readManifest().pairingSlots().size(), 1u);
    // Removing an ID that no slot has is not an error and writes nothing, so it isn't retired
    // either.
    writingNothing()->removePairingKey(QUuid::createUuid());
    store->removePairingKey(added.slotID);
    EXPECT_FALSE(store->hasPairingKey(added.slotID));
    EXPECT_TRUE(store->retiredSlots().contains(added.slotID));

    // Pairing keys are never taken from an incoming manifest.
    const VaultKeyManager::AddedPairing elsewhere = VaultKeyManager::addPairingKey(store->manifest(), keys(), Instant::now());
    writingNothing()->replaceManifest(elsewhere.manifest);
}

TEST_F(VaultManifestSlots, ARetiredSlotsFileThatIsNotAListCountsAsEmpty)
{
    // Broken JSON, a list whose entries aren't slot IDs, and an object: none of them may throw or
    // yield an entry.
    for (const QByteArray &bytes : {QByteArray("{"), QByteArray("[1, \"nope\"]"), QByteArray("{\"a\": 1}")}) {
        writeFile(store->directory().file(QStringLiteral("slots.retired")), bytes);
        EXPECT_TRUE(store->retiredSlots().isEmpty()) << bytes.constData();
    }
}

} // namespace
} // namespace tovra
