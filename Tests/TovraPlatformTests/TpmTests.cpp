#include "TovraPlatform/Tpm.h"

#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SystemTpm.h"

#include "../Support/SoftwareTpmTest.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovra;
using tovra::swtpm::SoftwareTpm;
using TpmKeys = tovra::swtpm::WithSoftwareTpm;

namespace {

TpmError::Kind failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TpmError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no TpmError";
    return TpmError::Kind::failed;
}


} // namespace

TEST(TpmKeyRecord, EncodesAndRefusesDamage)
{
    TpmKeyRecord record{0x81544E07, QByteArray(34, 'n'), QByteArray(32, 'a'), QByteArray(90, 'p'), QByteArray(126, 'v')};
    const QByteArray bytes = record.encode();
    const auto back = TpmKeyRecord::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parent, record.parent);
    EXPECT_EQ(back->parentName, record.parentName);
    EXPECT_EQ(back->auth, record.auth);
    EXPECT_EQ(back->publicArea, record.publicArea);
    EXPECT_EQ(back->privateArea, record.privateArea);
    // A software key's 32-byte scalar is never taken for a record.
    for (const QByteArray &bad : {bytes.left(bytes.size() - 1), bytes + "x", QByteArray("TVT1"), QByteArray(32, 'T'),
                                  QByteArray(bytes).replace(8, 2, "\xff\xff")})
        EXPECT_FALSE(TpmKeyRecord::decode(bad)) << bad.toHex().toStdString();
}

TEST(Tpm, NothingAnsweringIsUnavailable)
{
    try {
        Tpm::connect(QStringLiteral("device:/nonexistent/tpmrm0"));
        ADD_FAILURE() << "a TPM without a device";
    } catch (const TpmError &e) {
        EXPECT_EQ(e.kind(), TpmError::Kind::unavailable);
    }
}

TEST_F(TpmKeys, AgreementIsSymmetricAndSignaturesHaveTheirForm)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord a = tpm->createKey(parent, Tpm::KeyUse::agreement);
    const TpmKeyRecord b = tpm->createKey(parent, Tpm::KeyUse::agreement);
    ASSERT_EQ(a.publicKey().size(), 65);
    EXPECT_EQ(a.publicKey()[0], '\x04');
    EXPECT_NE(a.publicKey(), b.publicKey());
    const QByteArray ab = tpm->sharedSecret(a, b.publicKey());
    EXPECT_EQ(ab.size(), 32);
    EXPECT_EQ(ab, tpm->sharedSecret(b, a.publicKey()));
    // The stored form reloads: a later process holds nothing but these bytes.
    EXPECT_EQ(tpm->sharedSecret(*TpmKeyRecord::decode(a.encode()), b.publicKey()), ab);

    const TpmKeyRecord s = tpm->createKey(parent, Tpm::KeyUse::signing);
    EXPECT_EQ(tpm->sign(s, QByteArray(32, 'd')).size(), 64);
    // Each key does only its own job.
    EXPECT_EQ(failure([&] { tpm->sign(a, QByteArray(32, 'd')); }), TpmError::Kind::failed);
    EXPECT_EQ(failure([&] { tpm->sharedSecret(s, b.publicKey()); }), TpmError::Kind::failed);
    EXPECT_EQ(failure([&] { tpm->sharedSecret(a, QByteArray(65, '\x04')); }), TpmError::Kind::failed);
}

TEST_F(TpmKeys, ThePrivateKeyCantBeReadOut)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord key = tpm->createKey(parent, Tpm::KeyUse::agreement);
    tpm.reset(); // swtpm serves one connection at a time

    TPM2B_PUBLIC pub{};
    size_t offset = 0;
    ASSERT_EQ(Tss2_MU_TPM2B_PUBLIC_Unmarshal(reinterpret_cast<const uint8_t *>(key.publicArea.constData()),
                                            size_t(key.publicArea.size()), &offset, &pub),
              TSS2_RC_SUCCESS);
    const TPMA_OBJECT attributes = pub.publicArea.objectAttributes;
    for (TPMA_OBJECT needed : {TPMA_OBJECT_FIXEDTPM, TPMA_OBJECT_FIXEDPARENT, TPMA_OBJECT_SENSITIVEDATAORIGIN})
        EXPECT_TRUE(attributes & needed) << std::hex << needed;
    EXPECT_FALSE(attributes & TPMA_OBJECT_NODA);

    // Asking the TPM itself for a copy of the key is refused.
    TSS2_TCTI_CONTEXT *tcti = nullptr;
    ASSERT_EQ(Tss2_TctiLdr_Initialize(swtpm->tcti().toUtf8().constData(), &tcti), TSS2_RC_SUCCESS);
    ESYS_CONTEXT *esys = nullptr;
    ASSERT_EQ(Esys_Initialize(&esys, tcti, nullptr), TSS2_RC_SUCCESS);
    ESYS_TR parentTR = ESYS_TR_NONE, object = ESYS_TR_NONE;
    ASSERT_EQ(Esys_TR_FromTPMPublic(esys, parent.handle, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &parentTR),
              TSS2_RC_SUCCESS);
    TPM2B_PRIVATE priv{};
    offset = 0;
    ASSERT_EQ(Tss2_MU_TPM2B_PRIVATE_Unmarshal(reinterpret_cast<const uint8_t *>(key.privateArea.constData()),
                                             size_t(key.privateArea.size()), &offset, &priv),
              TSS2_RC_SUCCESS);
    ASSERT_EQ(Esys_Load(esys, parentTR, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &priv, &pub, &object),
              TSS2_RC_SUCCESS);
    TPM2B_AUTH auth{};
    auth.size = UINT16(key.auth.size());
    memcpy(auth.buffer, key.auth.constData(), auth.size);
    ASSERT_EQ(Esys_TR_SetAuth(esys, object, &auth), TSS2_RC_SUCCESS);
    TPM2B_DATA encryptionKey{};
    TPMT_SYM_DEF_OBJECT noWrap{};
    noWrap.algorithm = TPM2_ALG_NULL;
    TPM2B_DATA *outKey = nullptr;
    TPM2B_PRIVATE *duplicate = nullptr;
    TPM2B_ENCRYPTED_SECRET *seed = nullptr;
    EXPECT_NE(Esys_Duplicate(esys, object, ESYS_TR_RH_NULL, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                             &encryptionKey, &noWrap, &outKey, &duplicate, &seed),
              TSS2_RC_SUCCESS);
    EXPECT_EQ(duplicate, nullptr);
    Esys_FlushContext(esys, object);
    Esys_Finalize(&esys);
    Tss2_TctiLdr_Finalize(&tcti);
}

TEST_F(TpmKeys, WrongAuthorisationCountsAgainstTheLockout)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord key = tpm->createKey(parent, Tpm::KeyUse::agreement);
    const QByteArray peer = tpm->createKey(parent, Tpm::KeyUse::agreement).publicKey();
    TpmKeyRecord wrong = key;
    wrong.auth[31] = char(wrong.auth[31] ^ 1);

    const std::uint32_t limit = tpm->lockoutLimit();
    ASSERT_GE(limit, 2u);
    EXPECT_EQ(tpm->lockoutCounter(), 0u);
    EXPECT_EQ(failure([&] { tpm->sharedSecret(wrong, peer); }), TpmError::Kind::authorisation);
    EXPECT_EQ(tpm->lockoutCounter(), 1u);
    // The right value still works below the limit, and doesn't reset the count.
    EXPECT_EQ(tpm->sharedSecret(key, peer).size(), 32);
    EXPECT_EQ(tpm->lockoutCounter(), 1u);
    for (std::uint32_t i = 1; i < limit; ++i)
        (void)failure([&] { tpm->sharedSecret(wrong, peer); });
    // At the limit the TPM refuses the key whatever is given.
    EXPECT_EQ(failure([&] { tpm->sharedSecret(key, peer); }), TpmError::Kind::lockedOut);
}

TEST_F(TpmKeys, ABlobDoesntWorkUnderAnotherTpmOrAfterItsStorageKeyIsGone)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord key = tpm->createKey(parent, Tpm::KeyUse::agreement);
    const TpmKeyRecord peer = tpm->createKey(parent, Tpm::KeyUse::agreement);
    tpm->check(key);

    {
        QString why;
        const auto otherSwtpm = SoftwareTpm::start(&why);
        ASSERT_TRUE(otherSwtpm) << why.toStdString();
        const auto other = Tpm::connect(otherSwtpm->tcti());
        EXPECT_EQ(failure([&] { other->check(key); }), TpmError::Kind::notThisTpm);
        // Even with a storage key of its own at the same handle.
        EXPECT_EQ(other->makeParent().handle, parent.handle);
        EXPECT_EQ(failure([&] { other->sharedSecret(key, peer.publicKey()); }), TpmError::Kind::notThisTpm);
    }

    tpm->destroyParent(parent);
    tpm->destroyParent(parent);
    EXPECT_EQ(failure([&] { tpm->check(key); }), TpmError::Kind::notThisTpm);
    // A new storage key takes the freed handle; the old blob stays dead.
    const TpmParent next = tpm->makeParent();
    EXPECT_EQ(next.handle, parent.handle);
    EXPECT_NE(next.name, parent.name);
    EXPECT_EQ(failure([&] { tpm->check(key); }), TpmError::Kind::notThisTpm);
    // Destroying through a stale name leaves the new one alone.
    tpm->destroyParent(parent);
    tpm->check(tpm->createKey(next, Tpm::KeyUse::agreement));
}

TEST(TpmError, ReturnCodesSayWhetherToTryAgain)
{
    using K = TpmError::Kind;
    const struct {
        std::uint32_t code;
        K kind;
    } cases[] = {
        {TPM2_RC_RETRY, K::busy},
        {TPM2_RC_YIELDED, K::busy},
        {TPM2_RC_TESTING, K::busy},
        {TPM2_RC_OBJECT_MEMORY, K::busy},
        {TSS2_RESMGR_TPM_RC_LAYER | TPM2_RC_RETRY, K::busy},
        {TSS2_TCTI_RC_TRY_AGAIN, K::busy},
        {TPM2_RC_LOCKOUT, K::lockedOut},
        {TPM2_RC_BAD_AUTH | TPM2_RC_S | TPM2_RC_1, K::authorisation},
        {TPM2_RC_AUTH_FAIL | TPM2_RC_S | TPM2_RC_1, K::authorisation},
        {TSS2_TCTI_RC_IO_ERROR, K::unavailable},
        {TSS2_TCTI_RC_NO_CONNECTION, K::unavailable},
        {TSS2_ESYS_RC_MALFORMED_RESPONSE, K::unavailable},
        {TSS2_ESYS_RC_BAD_SEQUENCE, K::unavailable},
        // In failure mode, not started, or waiting for a restart or its self-test: not a refusal of the key.
        {TPM2_RC_FAILURE, K::unavailable},
        {TPM2_RC_INITIALIZE, K::unavailable},
        {TPM2_RC_REBOOT, K::unavailable},
        {TPM2_RC_NEEDS_TEST, K::unavailable},
        {TSS2_RESMGR_TPM_RC_LAYER | TPM2_RC_FAILURE, K::unavailable},
        // An empty handle or a blob that doesn't fit means something only to a lookup or a load.
        {TPM2_RC_HANDLE | TPM2_RC_H | TPM2_RC_1, K::failed},
        {TPM2_RC_INTEGRITY | TPM2_RC_P | TPM2_RC_1, K::failed},
        {TSS2_ESYS_RC_BAD_REFERENCE, K::failed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TpmError::kindOf(c.code), c.kind) << std::hex << c.code;
}

// A later process (a connection of its own) asks to evict a storage key while the TPM doesn't
// answer: that isn't "gone already", and the key must still be there to evict later.
TEST_F(TpmKeys, EvictingWhileTheTpmDoesntAnswerFailsAndTheKeyStays)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord key = tpm->createKey(parent, Tpm::KeyUse::agreement);
    tpm.reset();
    auto later = Tpm::connect(swtpm->tcti());
    swtpm->stop();
    EXPECT_EQ(failure([&] { later->destroyParent(parent); }), TpmError::Kind::unavailable);
    EXPECT_EQ(failure([&] { later->check(key); }), TpmError::Kind::unavailable);
    later.reset();

    ASSERT_TRUE(swtpm->restart());
    auto again = Tpm::connect(swtpm->tcti());
    again->check(key);
    again->destroyParent(parent);
    EXPECT_EQ(failure([&] { again->check(key); }), TpmError::Kind::notThisTpm);
}

// A connection whose exchange broke (the TPM went away mid-use) is made again at the next use:
// the same object works once the TPM is back, and keys it made before still load.
TEST_F(TpmKeys, AConnectionThatBrokeIsMadeAgainAtTheNextUse)
{
    const TpmParent parent = tpm->makeParent();
    const TpmKeyRecord key = tpm->createKey(parent, Tpm::KeyUse::agreement);
    const TpmKeyRecord peer = tpm->createKey(parent, Tpm::KeyUse::agreement);
    const QByteArray secret = tpm->sharedSecret(key, peer.publicKey());

    swtpm->stop();
    EXPECT_EQ(failure([&] { tpm->sharedSecret(key, peer.publicKey()); }), TpmError::Kind::unavailable);
    // Still away: connecting again fails the same way and keeps nothing half made.
    EXPECT_EQ(failure([&] { tpm->check(key); }), TpmError::Kind::unavailable);

    ASSERT_TRUE(swtpm->restartOnItsPort());
    EXPECT_EQ(tpm->sharedSecret(key, peer.publicKey()), secret);
    tpm->check(tpm->createKey(parent, Tpm::KeyUse::signing));
    tpm->destroyParent(parent);
    EXPECT_EQ(failure([&] { tpm->check(key); }), TpmError::Kind::notThisTpm);
}

// The TPM is looked for on a thread of its own, never the asker's; a failed look is made again
// only once retryAfter has passed, and a found TPM is kept.
TEST_F(TpmKeys, TheSystemTpmIsLookedForOffTheAskingThreadAndAFailureIsKeptAWhile)
{
    tpm.reset(); // swtpm serves one connection at a time
    std::mutex lock;
    std::vector<std::thread::id> lookedOn;
    bool answers = false;
    SystemTpm::Clock::time_point now{};
    SystemTpm system(
        [&]() -> std::shared_ptr<Tpm> {
            bool connect = false;
            {
                std::lock_guard guard(lock);
                lookedOn.push_back(std::this_thread::get_id());
                connect = answers;
            }
            if (!connect)
                throw TpmError(TpmError::Kind::unavailable, 0, "no TPM yet");
            return Tpm::connect(swtpm->tcti());
        },
        [&] { return now; });

    (void)system.known(); // starts the look and returns at once
    EXPECT_EQ(system.looks(), 1);
    EXPECT_EQ(system.resolve(), nullptr); // waits for that look, and makes none of its own
    ASSERT_EQ(system.known(), std::optional<std::shared_ptr<Tpm>>(nullptr));
    EXPECT_EQ(system.looks(), 1);

    {
        std::lock_guard guard(lock);
        answers = true;
    }
    now += SystemTpm::retryAfter - std::chrono::seconds(1);
    EXPECT_EQ(system.known(), std::optional<std::shared_ptr<Tpm>>(nullptr));
    EXPECT_EQ(system.looks(), 1);
    now += std::chrono::seconds(1);
    (void)system.known();
    EXPECT_EQ(system.looks(), 2);
    const std::shared_ptr<Tpm> found = system.resolve();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(system.known(), std::optional<std::shared_ptr<Tpm>>(found));
    EXPECT_EQ(system.forThisThread(), found);
    (void)found->makeParent();
    EXPECT_EQ(system.looks(), 2);

    std::lock_guard guard(lock);
    ASSERT_EQ(lookedOn.size(), 2u);
    for (const std::thread::id &thread : lookedOn)
        EXPECT_NE(thread, std::this_thread::get_id());
}

// Whatever a look throws, it is a failed look: the next resolve() answers instead of waiting for
// good, known() knows there is none, and a look is made again after the wait.
TEST(SystemTpms, ALookThatThrowsAnythingIsAFailedLook)
{
    const std::function<void()> throwers[] = {
        [] { throw std::runtime_error("not a TPM error"); },
        [] { throw std::bad_alloc(); },
        [] { throw 7; },
    };
    for (const auto &fail : throwers) {
        SystemTpm::Clock::time_point now{};
        SystemTpm system(
            [&]() -> std::shared_ptr<Tpm> {
                fail();
                return nullptr;
            },
            [&] { return now; });
        system.lookSoon(); // on a thread of its own
        EXPECT_EQ(system.resolve(), nullptr);
        EXPECT_EQ(system.known(), std::optional<std::shared_ptr<Tpm>>(nullptr));
        EXPECT_EQ(system.resolve(), nullptr); // on this thread
        EXPECT_EQ(system.looks(), 1);
        now += SystemTpm::retryAfter;
        EXPECT_EQ(system.resolve(), nullptr);
        EXPECT_EQ(system.looks(), 2);
    }
}

// A look still running is one of the threads the pool's end waits for, so none outlives the
// test mains' or the application's exit.
TEST(SystemTpms, ALookStillRunningIsWaitedForWithThePool)
{
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended = false;
    SystemTpm system([&]() -> std::shared_ptr<Tpm> {
        started.set_value();
        released.wait();
        ended = true;
        return nullptr;
    });
    system.lookSoon();
    started.get_future().wait();
    // The look is held until released: a wait finds it still running, whenever it comes.
    EXPECT_FALSE(SharedPool::waitForDone(std::chrono::milliseconds(0)));
    std::future<bool> waited = std::async(std::launch::async, [&] {
        SharedPool::waitForDone();
        return ended.load();
    });
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(system.known(), std::optional<std::shared_ptr<Tpm>>(nullptr));
}
