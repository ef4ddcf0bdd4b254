/*
 * Creates vaults, unlocks them with a passphrase, a recovery key or a pairing key, and checks what
 * each manifest edit changes and what it must leave alone. A manifest lists key slots that lead to
 * the same vault keys, and those keys in turn verify the manifest. Edits take a manifest and the
 * keys and return a new manifest, so tests chain them and then unlock the result. The fixture's
 * tests share one vault and work on copies of its manifest; the others make their own vault or
 * need none.
 */
#include "TestSupport.h"

#include "TovraCrypto/VaultKeyManager.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Manager = VaultKeyManager;

// The same visible text in two encodings: one composed character here, a letter with a combining
// accent below. The vault is made with this one and must open with the other.
const QString passphrase = QStringLiteral("caf") + QChar(0x00E9) + QStringLiteral(" on the corner");
const QString decomposed = QStringLiteral("cafe") + QChar(0x0301) + QStringLiteral(" on the corner");

// One vault made once for the whole suite: every passphrase operation costs an Argon2id run.
struct KeyManagerFixture : testing::Test {
    // Shared by the tests of this fixture, so a test must copy the manifest before damaging it.
    // The accessors below need it to be filled.
    static inline std::optional<Manager::Created> vault;
    static void SetUpTestSuite()
    {
        // GoogleTest can run the suite set-up again when tests are repeated; the check keeps the
        // first vault.
        if (!vault)
            vault = Manager::create(passphrase, QUuid::createUuid(), Argon2Parameters::initial());
    }
    const VaultManifest &manifest() const { return vault->manifest; }
    const VaultKeys &keys() const { return vault->keys; }
};

// Catches passphrase rule errors alone. A VaultCryptoError passes through, so the two kinds of
// refusal cannot be confused.
std::optional<Manager::PassphraseError::Kind> passphraseError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Manager::PassphraseError &e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(VaultKeyManager, PassphraseRules)
{
    using K = Manager::PassphraseError::Kind;
    EXPECT_EQ(passphraseError([] { Manager::checkPassphrase(QString()); }), K::empty);
    // The limit is 4096 bytes and is itself allowed.
    EXPECT_EQ(passphraseError([] { Manager::checkPassphrase(QString(4096, QLatin1Char('a'))); }), std::nullopt);
    EXPECT_EQ(passphraseError([] { Manager::checkPassphrase(QString(4097, QLatin1Char('a'))); }), K::tooLong);
    // 2048 decomposed e-acute: 6144 bytes as typed, 4096 once composed.
    QString accents;
    for (int i = 0; i < 2048; ++i)
        accents += QStringLiteral("e") + QChar(0x0301);
    // Accepted, so the limit applies to the composed form.
    EXPECT_EQ(passphraseError([&] { Manager::checkPassphrase(accents); }), std::nullopt);
    EXPECT_EQ(passphraseError([] { Manager::create(QString(), QUuid::createUuid(), Argon2Parameters::initial()); }),
              K::empty);
}

TEST_F(KeyManagerFixture, NewVaultOpensWithBothSecrets)
{
    // Epoch and slots revision both start at 1, and the passphrase slot comes before the recovery
    // slot. Later tests rely on these positions.
    EXPECT_EQ(manifest().epoch, 1u);
    EXPECT_EQ(manifest().slotsRevision, 1u);
    ASSERT_EQ(manifest().keySlots.size(), 2u);
    EXPECT_EQ(manifest().keySlots[0].kind, KeySlot::Kind::passphrase);
    EXPECT_EQ(manifest().keySlots[1].kind, KeySlot::Kind::recovery);
    EXPECT_TRUE(keys().verifies(manifest()));
    EXPECT_EQ(Manager::unlock(manifest(), decomposed), keys());
    EXPECT_EQ(Manager::unlock(manifest(), vault->recoveryKey, Instant::now()), keys());
    EXPECT_EQ(VaultManifest::decode(manifest().encoded()), manifest());
}

TEST_F(KeyManagerFixture, WrongSecretsAndDamage)
{
    EXPECT_EQ(errorOf([&] { Manager::unlock(manifest(), QStringLiteral("not it")); }), authFailed());
    // When unlocking, an empty or overlong passphrase is just a wrong one. The rule errors are
    // kept for choosing a new passphrase.
    EXPECT_EQ(errorOf([&] { Manager::unlock(manifest(), QString()); }), authFailed());
    EXPECT_EQ(errorOf([&] { Manager::unlock(manifest(), QString(4097, QLatin1Char('a'))); }), authFailed());
    EXPECT_EQ(errorOf([&] { Manager::unlock(manifest(), RecoveryKey::generate(), Instant::now()); }), authFailed());

    VaultManifest foreign = manifest();
    foreign.format = QStringLiteral("something-else");
    // The passphrase is right, so the format alone causes this error.
    EXPECT_EQ(errorOf([&] { Manager::unlock(foreign, passphrase); }), malformed("not a TovraNotes vault"));

    // A forged key check: even the right secrets are refused, and so are the keys.
    VaultManifest forged = manifest();
    forged.keyCheck[0] = char(forged.keyCheck[0] ^ 1);
    EXPECT_EQ(errorOf([&] { Manager::unlock(forged, passphrase); }), authFailed());
    EXPECT_EQ(errorOf([&] { Manager::unlock(forged, vault->recoveryKey, Instant::now()); }), authFailed());
    // Edits check the manifest before they change it. Otherwise an edit would return a forged
    // manifest with a key check that verifies.
    EXPECT_EQ(errorOf([&] { Manager::rotateRecoveryKey(forged, keys()); }), authFailed());
    EXPECT_EQ(errorOf([&] { Manager::shared(forged, keys()); }), authFailed());

    // An unverified cost above the ceiling is refused before any hashing.
    VaultManifest costly = manifest();
    // The ceiling is 1048576 KiB, so this is one above it. The cost is read from the manifest
    // before the passphrase can prove anything about it.
    costly.keySlots[0].argon2->memoryKiB = Argon2Parameters::maxMemoryKiB + 1;
    EXPECT_EQ(errorOf([&] { Manager::unlock(costly, passphrase); }), outOfBounds("Argon2id memory 1048577 KiB"));
}

TEST(VaultKeyManager, HeldVault)
{
    const QUuid workspace = QUuid::createUuid();
    // Made from a given 32-byte root key without key slots, so no passphrase or recovery key can
    // open it. It opens from the same root bytes and the manifest.
    const auto held = Manager::createHeld(QByteArray(32, 'h'), workspace);
    EXPECT_TRUE(held.manifest.keySlots.empty());
    EXPECT_TRUE(held.keys.verifies(held.manifest));
    EXPECT_EQ(VaultKeys::fromDeviceStore(QByteArray(32, 'h'), held.manifest), held.keys);
    EXPECT_EQ(errorOf([&] { Manager::unlock(held.manifest, QStringLiteral("anything")); }), authFailed());
    EXPECT_EQ(errorOf([&] { Manager::createHeld(QByteArray(31, 'h'), workspace); }), malformed("root key"));
}

TEST_F(KeyManagerFixture, PairingKeysLiveAndDie)
{
    // A fixed time keeps the expiry arithmetic exact.
    const Instant t(1'700'000'000);
    const auto added = Manager::addPairingKey(manifest(), keys(), t);
    EXPECT_EQ(added.manifest.slotsRevision, 2u);
    // A pairing slot goes in front of the existing slots, which moves the passphrase and recovery
    // slots back by one.
    EXPECT_EQ(added.manifest.keySlots.front().id, added.slotID);
    EXPECT_EQ(added.manifest.keySlots.front().expires, 1'700'000'600u);
    const auto pairing = PairingCode::key(PairingCode::text(added.key));
    ASSERT_TRUE(pairing);
    // The key expires after 600 seconds but is accepted for 3600 more: 600 + 3600 = 4200 still
    // works and 4201 does not.
    EXPECT_EQ(Manager::unlock(added.manifest, *pairing, t.adding(600)), keys());
    EXPECT_EQ(Manager::unlock(added.manifest, *pairing, t.adding(4200)), keys());
    EXPECT_EQ(errorOf([&] { Manager::unlock(added.manifest, *pairing, t.adding(4201)); }), authFailed());
    // The recovery slot has no expiry, so a time about 31 years later makes no difference.
    EXPECT_EQ(Manager::unlock(added.manifest, vault->recoveryKey, t.adding(1e9)), keys());

    const auto second = Manager::addPairingKey(added.manifest, keys(), t);
    // Two pairing slots fill the manifest. By this time both have long expired, yet adding a key
    // does not clear them out.
    EXPECT_EQ(errorOf([&] { Manager::addPairingKey(second.manifest, keys(), t.adding(1e6)); }),
              malformed("no room for a pairing key"));
    // Removing one slot by its ID frees a place, so the next addPairingKey() succeeds.
    const VaultManifest removed = Manager::removingPairingKey(added.slotID, second.manifest, keys());
    EXPECT_EQ(removed.slotsRevision, second.manifest.slotsRevision + 1);
    EXPECT_EQ(removed.pairingSlots().size(), 1u);
    EXPECT_TRUE(keys().verifies(removed));
    EXPECT_NO_THROW(Manager::addPairingKey(removed, keys(), t));

    // Unknown ids and secret slots are never removed here.
    EXPECT_EQ(Manager::removingPairingKey(QUuid::createUuid(), removed, keys()), removed);
    // This is the ID of the recovery slot. An unmatched removal returns an equal manifest, with
    // the slots revision unchanged too.
    EXPECT_EQ(Manager::removingPairingKey(manifest().keySlots[1].id, removed, keys()), removed);
}

TEST_F(KeyManagerFixture, ChangePassphrase)
{
    // Starts at the largest 32-bit value so that the edits below carry the revision past its end.
    const VaultManifest maxed = Manager::withSlotsRevision(0xFFFFFFFFu, manifest(), keys());
    const auto paired = Manager::addPairingKey(maxed, keys(), Instant::now());
    const VaultManifest changed =
        Manager::changePassphrase(paired.manifest, keys(), QStringLiteral("a new passphrase"), Argon2Parameters::initial());
    EXPECT_EQ(changed.slotsRevision, 1u); // 0xFFFFFFFF + 1 (pairing) = 0, then + 1
    EXPECT_EQ(changed.keySlots.size(), 3u);
    // The new passphrase slot is first, although the pairing slot stood there before the change.
    EXPECT_EQ(changed.keySlots[0].kind, KeySlot::Kind::passphrase);
    EXPECT_EQ(errorOf([&] { Manager::unlock(changed, passphrase); }), authFailed());
    // Only the passphrase slot is replaced. The vault keys stay the same, so the recovery and
    // pairing keys still lead to them.
    EXPECT_EQ(Manager::unlock(changed, vault->recoveryKey, Instant::now()), keys());
    EXPECT_EQ(Manager::unlock(changed, paired.key, Instant::now()), keys());
    EXPECT_EQ(Manager::unlock(changed, QStringLiteral("a new passphrase")), keys());
    EXPECT_EQ(passphraseError([&] {
                  Manager::changePassphrase(manifest(), keys(), QString(), Argon2Parameters::initial());
              }),
              Manager::PassphraseError::Kind::empty);
}

TEST(VaultKeyManager, SlotsRevisionWrapsToZero)
{
    // A held vault takes no passphrase, so this test needs no Argon2id run.
    const auto held = Manager::createHeld(QByteArray(32, 'w'), QUuid::createUuid());
    const VaultManifest maxed = Manager::withSlotsRevision(0xFFFFFFFFu, held.manifest, held.keys);
    EXPECT_EQ(Manager::addPairingKey(maxed, held.keys, Instant::now()).manifest.slotsRevision, 0u);
}

TEST_F(KeyManagerFixture, RotateRecoveryKey)
{
    const auto paired = Manager::addPairingKey(manifest(), keys(), Instant::now());
    const auto rotated = Manager::rotateRecoveryKey(paired.manifest, keys());
    EXPECT_EQ(rotated.manifest.slotsRevision, paired.manifest.slotsRevision + 1);
    // The new recovery slot replaces the old one instead of joining it, so there are still two
    // secret slots.
    EXPECT_EQ(rotated.manifest.secretSlots().size(), 2u);
    EXPECT_EQ(errorOf([&] { Manager::unlock(rotated.manifest, vault->recoveryKey, Instant::now()); }), authFailed());
    EXPECT_EQ(Manager::unlock(rotated.manifest, rotated.recoveryKey, Instant::now()), keys());
    // A pairing key handed out before the rotation keeps working.
    EXPECT_EQ(Manager::unlock(rotated.manifest, paired.key, Instant::now()), keys());
    EXPECT_EQ(rotated.manifest.keySlots[1].id, paired.manifest.keySlots[0].id); // pairing kept, passphrase kept
}

TEST_F(KeyManagerFixture, NewEpoch)
{
    // Unlike the edits above, this makes new vault keys, with a new passphrase slot and a new
    // recovery key to reach them. The slots revision starts again at 1.
    const auto next = Manager::newEpoch(manifest(), keys(), QStringLiteral("epoch two"), Argon2Parameters::initial());
    EXPECT_EQ(next.manifest.epoch, 2u);
    EXPECT_EQ(next.manifest.slotsRevision, 1u);
    EXPECT_EQ(next.manifest.keySlots.size(), 2u);
    EXPECT_NE(next.manifest.generation, manifest().generation);
    // Neither side carries over: the old keys do not verify the new manifest, and the old recovery
    // key does not open it.
    EXPECT_FALSE(keys().verifies(next.manifest));
    EXPECT_TRUE(next.keys.verifies(next.manifest));
    EXPECT_NE(next.keys.wrap(), keys().wrap());
    EXPECT_NE(next.keys.names(), keys().names());
    EXPECT_NE(next.keys.manifestKey(), keys().manifestKey());
    EXPECT_EQ(errorOf([&] { Manager::unlock(next.manifest, vault->recoveryKey, Instant::now()); }), authFailed());
    EXPECT_EQ(Manager::unlock(next.manifest, next.recoveryKey, Instant::now()), next.keys);
    EXPECT_EQ(Manager::unlock(next.manifest, QStringLiteral("epoch two")), next.keys);

    // Adopting slots across epochs is refused.
    EXPECT_EQ(errorOf([&] { Manager::adoptSlots(next.manifest, manifest(), keys()); }), authFailed());
}

TEST_F(KeyManagerFixture, ManifestEdits)
{
    const VaultManifest repo = Manager::shared(manifest(), keys());
    // The shared form has a null generation and still verifies. newGeneration() then gives it one
    // of its own.
    EXPECT_TRUE(repo.generation.isNull());
    EXPECT_TRUE(keys().verifies(repo));
    const VaultManifest fresh = Manager::newGeneration(repo, keys());
    EXPECT_FALSE(fresh.generation.isNull());
    EXPECT_TRUE(keys().verifies(fresh));
    // The slots digest leaves the generation out, so manifests that differ in that alone can be
    // recognised as having the same slots.
    EXPECT_EQ(repo.slotsDigest(), manifest().slotsDigest());
    EXPECT_EQ(fresh.slotsDigest(), manifest().slotsDigest());

    const QUuid g = QUuid::createUuid();
    EXPECT_EQ(Manager::withGeneration(g, manifest(), keys()).generation, g);
    // Zero is a valid revision, as it has to be for the counter to wrap.
    const VaultManifest zero = Manager::withSlotsRevision(0, manifest(), keys());
    EXPECT_EQ(zero.slotsRevision, 0u);
    EXPECT_TRUE(keys().verifies(zero));

    const KeySlot p = manifest().keySlots[0];
    KeySlot p2 = p, p3 = p;
    // New IDs rule out duplicates as the cause, so the refusal is about having three passphrase
    // slots.
    p2.id = QUuid::createUuid();
    p3.id = QUuid::createUuid();
    EXPECT_EQ(errorOf([&] { Manager::composed(manifest(), {p, p2, p3}, 5, keys()); }), malformed("key slots"));
    // composed() takes the slots in the order given and sets the revision to the number passed,
    // here 7. Unlocking does not depend on the order.
    const VaultManifest reversed =
        Manager::composed(manifest(), {manifest().keySlots[1], manifest().keySlots[0]}, 7, keys());
    EXPECT_EQ(reversed.slotsRevision, 7u);
    EXPECT_EQ(Manager::unlock(reversed, vault->recoveryKey, Instant::now()), keys());

    // Slot changes made elsewhere are taken over; an invalid source reports its own fault first.
    const auto paired = Manager::addPairingKey(manifest(), keys(), Instant::now());
    // Slots and revision come from the first manifest, the generation from the second.
    const VaultManifest adopted = Manager::adoptSlots(paired.manifest, fresh, keys());
    EXPECT_EQ(adopted.keySlots, paired.manifest.keySlots);
    EXPECT_EQ(adopted.slotsRevision, paired.manifest.slotsRevision);
    EXPECT_EQ(adopted.generation, fresh.generation);
    VaultManifest invalid = paired.manifest;
    // The expected error names the format number, so the version is judged before the manifest is
    // authenticated.
    invalid.version = 2;
    EXPECT_EQ(errorOf([&] { Manager::adoptSlots(invalid, fresh, keys()); }), unsupported("vault format 2"));
}
