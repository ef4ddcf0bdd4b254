/*
 * Runs the shared identity cases with keys held by a software TPM, then checks what only a TPM
 * brings: which storage a store picks, records that outlive or leave their TPM, and a TPM that is
 * missing or stops answering. An identity has two halves here, a record in the secret store and a
 * storage key in the TPM, and many tests remove or move one half and look at how the other is
 * treated. Several tests write a saved record back after destroy, because only then does load show
 * whether the TPM's half is gone too.
 */
#include "SealingIdentityCases.h"

#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraPlatform/SystemTpm.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/P256.h"

#include "../Support/HookedSecretStore.h"
#include "../Support/SoftwareTpmTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace tovra;
using namespace tovra::sealtest;
using tovra::swtpm::SoftwareTpm;
using tovra::swtpm::WithSoftwareTpm;

class SealingIdentityTpm : public WithSoftwareTpm {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the factory below copies the tpm pointer as it is at
        // that moment. The copy keeps the connection open for as long as keys holds the factory.
        WithSoftwareTpm::SetUp();
        keys = {SealingKeyStorage::secureEnclave,
                [tpm = tpm](std::shared_ptr<SecretStore> secrets) {
                    return SealingIdentityStore(std::move(secrets), SealingKeyStorage::secureEnclave, tpm);
                }};
    }

    // Passed to the shared cases as a function, so each call gives them a fresh store.
    static std::shared_ptr<MemorySecretStore> empty() { return std::make_shared<MemorySecretStore>(); }

    IdentityKeys keys;
};

TEST_F(SealingIdentityTpm, LoadOrCreateKeepsOneIdentity) { loadOrCreateKeepsOneIdentity(empty, keys); }
TEST_F(SealingIdentityTpm, UnreadableRecordsAreLeftAlone) { unreadableRecordsAreLeftAlone(empty, keys); }
TEST_F(SealingIdentityTpm, DescriptionNamesNoKeys) { descriptionNamesNoKeys(empty, keys); }
TEST_F(SealingIdentityTpm, DestroyTwiceThenNothing) { destroyTwiceThenNothing(empty, keys); }

TEST_F(SealingIdentityTpm, ThePlatformStoreIsTheTpmsButAStoredSoftwareIdentityStays)
{
    EXPECT_EQ(SealingIdentityStore::platformDefault(empty(), tpm).storage(), SealingKeyStorage::secureEnclave);
    EXPECT_EQ(SealingIdentityStore::platformDefault(empty(), nullptr).storage(), SealingKeyStorage::software);

    const auto secrets = empty();
    const SealingIdentity old = SealingIdentity::create(softwareStore(secrets));
    // The stored record decides before the TPM does: with the software record present the store
    // stays software, though the same call over an empty store picked the TPM above.
    const SealingIdentityStore store = SealingIdentityStore::platformDefault(secrets, tpm);
    EXPECT_EQ(store.storage(), SealingKeyStorage::software);
    EXPECT_EQ(SealingIdentity::loadOrCreate(store).publicKey(), old.publicKey());
    // Once it's destroyed, the next keys are the TPM's.
    SealingIdentity::destroy(store);
    EXPECT_EQ(SealingIdentityStore::platformDefault(secrets, tpm).storage(), SealingKeyStorage::secureEnclave);
}

// The first sign-in just after boot, while the TPM still tests itself: the publication's
// identity is the TPM's all the same, since a failed look a moment ago doesn't answer for it.
TEST_F(SealingIdentityTpm, AFirstIdentityJustAfterAFailedLookIsTheTpms)
{
    // The first connect throws busy and later ones return the fixture's TPM. The clock stands
    // still at now, so the second look can't be owed to time having passed since the failed one.
    int connects = 0;
    SystemTpm::Clock::time_point now{};
    SystemTpm system(
        [&]() -> std::shared_ptr<Tpm> {
            if (connects++ == 0)
                throw TpmError(TpmError::Kind::busy, 0, "testing itself");
            return tpm;
        },
        [&] { return now; });
    EXPECT_EQ(system.resolve(), nullptr);
    const auto secrets = empty();
    const SealingIdentityStore store = SealingIdentityStore::platformDefault(secrets, system);
    EXPECT_EQ(store.storage(), SealingKeyStorage::secureEnclave);
    EXPECT_TRUE(SealingIdentity::loadOrCreate(store).isHardwareBacked());
    // One look was resolve() above, the other platformDefault's own, made while the store held no
    // record.
    EXPECT_EQ(system.looks(), 2);
    // A stored record is read without asking again.
    EXPECT_EQ(SealingIdentityStore::platformDefault(secrets, system).storage(), SealingKeyStorage::secureEnclave);
    EXPECT_EQ(system.looks(), 2);
}

TEST_F(SealingIdentityTpm, KeysAgreeAndSignLikeSoftwareKeys)
{
    // One side is in the TPM and the other in software, each over its own secret store, so equal
    // secrets mean the two kinds of key can be mixed.
    const SealingIdentity me = SealingIdentity::create(keys.over(empty()));
    const SealingIdentity peer = SealingIdentity::create(softwareStore(empty()));
    const QByteArray agreed = me.keys().sharedSecret(peer.publicKey().agreement);
    EXPECT_EQ(agreed.size(), 32);
    EXPECT_EQ(agreed, peer.keys().sharedSecret(me.publicKey().agreement));

    const QByteArray signature = me.signature("device list");
    const P256PublicKey signing = P256PublicKey::fromX963(me.publicKey().signing);
    EXPECT_TRUE(P256Signature::isValid(signing, signature, "device list"));
    EXPECT_FALSE(P256Signature::isValid(signing, signature, "device lisT"));

    // A filler slot's point off the curve fails before it reaches the TPM, as with software keys.
    QByteArray offCurve = me.publicKey().agreement;
    // The encoded point is a prefix byte, then X and Y of 32 bytes each, so index 64 is the last
    // byte of Y. Flipping its lowest bit keeps X and moves Y by one, which takes the point off the
    // curve.
    offCurve[64] = char(offCurve[64] ^ 1);
    EXPECT_THROW(me.keys().sharedSecret(offCurve), P256Point::Failure);
}

TEST_F(SealingIdentityTpm, ANoteSealedToTheTpmsKeyOpensWithIt)
{
    const auto secrets = empty();
    const SealingIdentity me = SealingIdentity::create(keys.over(secrets));
    const SealingIdentity sender = SealingIdentity::create(keys.over(empty()));
    CheapDerivation kdf;
    // Both the sender's signature and the recipient's agreement use TPM keys. `me` is listed
    // second, after a software identity, so opening can't depend on being the sole recipient. The
    // same PIN and derivation must be used again to open.
    const QByteArray bytes = SealedNote::seal(smallNote(), {}, {QStringLiteral("ana@example.org"), QStringLiteral("Ana"), sender},
                                              {identityFromSeed("other").publicKey(), me.publicKey()}, goodPIN(), kdf);
    // The limiter keeps its record in the same secret store as the recipient's identity.
    SealedNoteLimiter limiter(secrets, std::make_shared<FakeClock>());
    const SealedFile::Opened opened = SealedFile::parse(bytes).open(me, goodPIN(), limiter, kdf);
    EXPECT_EQ(opened.note.title, smallNote().title);
    EXPECT_EQ(opened.verify({sender.publicKey()}), SealedFile::Opened::Verification::checked);
}

TEST_F(SealingIdentityTpm, ARecordCopiedToAnotherTpmOrKeptPastItsDestructionIsUnreadable)
{
    const auto secrets = empty();
    const SealingIdentityStore store = keys.over(secrets);
    SealingIdentity::create(store);
    // The raw record is kept for two uses: it is copied to a store with another TPM, and later put
    // back after the identity is destroyed.
    const QByteArray record = *secrets->read(QStringLiteral("sealing.identity"));

    QString why;
    const auto otherSwtpm = SoftwareTpm::start(&why);
    ASSERT_TRUE(otherSwtpm) << why.toStdString();
    const auto copied = empty();
    copied->write(record, QStringLiteral("sealing.identity"));
    const SealingIdentityStore elsewhere(copied, SealingKeyStorage::secureEnclave, Tpm::connect(otherSwtpm->tcti()));
    // The second round matters: had the first loadOrCreate replaced the unreadable record with a
    // new identity, this one would succeed. The byte comparison after the loop shows the record
    // wasn't touched.
    for (int i = 0; i < 2; ++i) {
        try {
            SealingIdentity::loadOrCreate(elsewhere);
            ADD_FAILURE() << "an identity from another TPM";
        } catch (const SealedNoteError &error) {
            EXPECT_EQ(error.kind(), SealedNoteError::Kind::identityUnreadable);
        }
    }
    EXPECT_EQ(copied->read(QStringLiteral("sealing.identity")), record);

    SealingIdentity::destroy(store);
    // With the same bytes back in place, only the TPM's half is missing, so load must throw
    // identityUnreadable instead of finding nothing.
    secrets->write(record, QStringLiteral("sealing.identity"));
    try {
        SealingIdentity::load(store);
        ADD_FAILURE() << "a destroyed identity";
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), SealedNoteError::Kind::identityUnreadable);
    }
}

TEST(SealingIdentityWithoutTpm, AHardwareStoreWithoutATpmHasNoKeys)
{
    const auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentityStore hardware(secrets, SealingKeyStorage::secureEnclave, nullptr);
    // The calls run in order over one store. The second writes a record marked secureEnclave
    // itself, so load has an identity to fail on; its key bytes are filler, and the error still
    // names the absent TPM.
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { SealingIdentity::create(hardware); },
             [&] {
                 secrets->write(identityRecord("1", QByteArray(16, 'i'), "secureEnclave", QByteArray(32, 1)),
                                QStringLiteral("sealing.identity"));
                 SealingIdentity::load(hardware);
             }}) {
        try {
            call();
            ADD_FAILURE() << "keys without a TPM";
        } catch (const SealedNoteError &error) {
            EXPECT_EQ(error.kind(), SealedNoteError::Kind::secureEnclaveUnavailable);
        }
    }
}

// A run without the TPM finds a TPM-held identity: it is out of reach, not unreadable, and it is
// never replaced by software keys or deleted with its storage key left in the TPM.
TEST(SealingIdentityWithoutTpm, ATpmHeldIdentityIsOutOfReachAndKept)
{
    const auto secrets = std::make_shared<MemorySecretStore>();
    const QByteArray record = identityRecord("1", QByteArray(16, 'i'), "secureEnclave", QByteArray(150, 1));
    secrets->write(record, QStringLiteral("sealing.identity"));
    // Without a TPM an empty store would give software storage; the record's own marking turns the
    // choice to secureEnclave here, which is what makes the three calls below fail instead of
    // starting over in software.
    const SealingIdentityStore store = SealingIdentityStore::platformDefault(secrets, nullptr);
    EXPECT_EQ(store.storage(), SealingKeyStorage::secureEnclave);
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { SealingIdentity::loadOrCreate(store); },
             [&] { SealingIdentity::create(store); },
             [&] { SealingIdentity::destroy(store); }}) {
        try {
            call();
            ADD_FAILURE() << "a TPM-held identity handled without the TPM";
        } catch (const SealedNoteError &error) {
            EXPECT_EQ(error.kind(), SealedNoteError::Kind::secureEnclaveUnavailable);
        }
        // Compared after each call, not once at the end, so a call that replaced or deleted the
        // record is caught by itself.
        EXPECT_EQ(secrets->read(QStringLiteral("sealing.identity")), record);
    }
}

// Destroying while the TPM doesn't answer keeps the record; a later destroy evicts the keys.
TEST_F(SealingIdentityTpm, DestroyingWhileTheTpmDoesntAnswerKeepsTheIdentityForALaterTry)
{
    const auto secrets = empty();
    SealingIdentity::create(keys.over(secrets));
    const QByteArray record = *secrets->read(QStringLiteral("sealing.identity"));
    // The factory in keys holds its own copy of the TPM pointer. Unless it is dropped as well, the
    // reset below wouldn't close the connection, and the next connect would find it taken.
    keys = {};
    tpm.reset(); // swtpm serves one connection at a time
    {
        // Connects while swtpm still runs and stops it afterwards, so destroy has a TPM that fails
        // to answer, not a null one; that is why a TpmError is expected and not
        // secureEnclaveUnavailable. The block's end lets go of this connection before the restart.
        const SealingIdentityStore later(secrets, SealingKeyStorage::secureEnclave, Tpm::connect(swtpm->tcti()));
        swtpm->stop();
        EXPECT_THROW(SealingIdentity::destroy(later), TpmError);
        EXPECT_EQ(secrets->read(QStringLiteral("sealing.identity")), record);
    }
    ASSERT_TRUE(swtpm->restart());
    tpm = Tpm::connect(swtpm->tcti());
    const SealingIdentityStore again(secrets, SealingKeyStorage::secureEnclave, tpm);
    // Loading works after the restart, so the failed destroy left the storage key in place as well
    // as the record.
    EXPECT_TRUE(SealingIdentity::load(again));
    SealingIdentity::destroy(again);
    EXPECT_FALSE(secrets->read(QStringLiteral("sealing.identity")));
    // The missing record alone doesn't prove the eviction. If destroy had left the storage key in
    // the TPM, the restored record would load.
    secrets->write(record, QStringLiteral("sealing.identity"));
    try {
        SealingIdentity::load(again);
        ADD_FAILURE() << "a destroyed identity";
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), SealedNoteError::Kind::identityUnreadable);
    }
}

// Another part of the application opens the store (which reclaims leftover storage keys) while
// the identity is being made: the storage key the new record is about to name stays.
TEST_F(SealingIdentityTpm, AStoreOpenedWhileTheIdentityIsMadeLeavesItsStorageKey)
{
    const auto secrets = std::make_shared<tovra::test::HookedSecretStore>(QLatin1String(SealingIdentityStore::account));
    // Declared outside the hook because the future of std::async blocks in its destructor until
    // the task ends. Inside the hook it would hold up the write for the whole open, and the two
    // would wait on each other forever if the open needs create to finish.
    std::future<void> opened;
    secrets->whileWriting = [&] {
        opened = std::async(std::launch::async, [&] { SealingIdentityStore::platformDefault(secrets, tpm); });
        // The other open has its go before the record is stored.
        opened.wait_for(std::chrono::seconds(2));
    };
    const SealingIdentity made = SealingIdentity::create(SealingIdentityStore(secrets, SealingKeyStorage::secureEnclave, tpm));
    // Makes sure the other open has finished before the load, and rethrows anything it threw.
    opened.get();
    // A new store reads the record from scratch, so this works only if the storage key it names is
    // still in the TPM.
    const std::optional<SealingIdentity> loaded =
        SealingIdentity::load(SealingIdentityStore(secrets, SealingKeyStorage::secureEnclave, tpm));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->publicKey(), made.publicKey());
}
