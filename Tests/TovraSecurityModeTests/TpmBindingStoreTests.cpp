#include "BindingStoreCases.h"

#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraPlatform/Tpm.h"

#include "../Support/SoftwareTpmTest.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;
using tovra::swtpm::SoftwareTpm;
using tovra::swtpm::WithSoftwareTpm;

namespace {

std::optional<TpmError::Kind> tpmFailure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TpmError &e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

class TpmBindings : public WithSoftwareTpm {
protected:
    void SetUp() override
    {
        WithSoftwareTpm::SetUp();
        bindings = std::make_shared<TpmBindingStore>(secrets, tpm);
    }

    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<TpmBindingStore> bindings;
};

TEST_F(TpmBindings, FollowTheContractWithBlobsOfThisTpm)
{
    EXPECT_TRUE(DeviceBinding::platformDefault(secrets, tpm)->isHardwareBacked());
    EXPECT_TRUE(secrets->accounts().isEmpty());
    bindingStoreContract(*bindings, *secrets, [&] {
        const auto record = TpmKeyRecord::decode(*secrets->read("binding.hrsm.x"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->auth.size(), 32);
        tpm->check(*record);
    });
}

TEST_F(TpmBindings, TheDeviceCheckSaysTheTpmHoldsTheKeysAndTheOldBlobIsDead)
{
    deviceCheckPasses(secrets, bindings,
                      {": TPM keys (they can't be copied off this computer; ", "TPM agreement: median ",
                       "The renewed key's old blob still works on this device: no"});
    // Nothing of the check stays in the TPM: every storage key it made is evicted again.
    EXPECT_EQ(tpm->makeParent().handle, 0x81544E00u);
}

TEST_F(TpmBindings, ASoftwareKeyStaysUntilTheLabelGetsANewKey)
{
    SoftwareBindingStore software(secrets);
    const auto old = software.create("hrsm.x");
    EXPECT_EQ(bindings->load("hrsm.x")->publicKey(), old->publicKey());
    EXPECT_EQ(bindings->rewrite("hrsm.x", false)->publicKey(), old->publicKey());
    EXPECT_EQ(secrets->read("binding.hrsm.x")->size(), 32);

    const auto renewed = bindings->rewrite("hrsm.x", true);
    EXPECT_NE(renewed->publicKey(), old->publicKey());
    EXPECT_TRUE(TpmKeyRecord::decode(*secrets->read("binding.hrsm.x")));
    bindings->create("hrsm.y");
    EXPECT_TRUE(TpmKeyRecord::decode(*secrets->read("binding.hrsm.y")));
}

TEST_F(TpmBindings, ABlobCopiedToAnotherTpmDoesntOpen)
{
    const auto mine = bindings->create("hrsm.x");
    QString why;
    const auto otherSwtpm = SoftwareTpm::start(&why);
    ASSERT_TRUE(otherSwtpm) << why.toStdString();
    auto copied = std::make_shared<MemorySecretStore>();
    copied->write(*secrets->read("binding.hrsm.x"), "binding.hrsm.x");
    TpmBindingStore elsewhere(copied, Tpm::connect(otherSwtpm->tcti()));

    EXPECT_EQ(tpmFailure([&] { elsewhere.load("hrsm.x"); }), TpmError::Kind::notThisTpm);
    EXPECT_EQ(thrown<SecurityModeError>([&] { elsewhere.rewrite("hrsm.x", false); }),
              SecurityModeError::of(SecurityModeError::Kind::bindingMissing));
    const auto replaced = elsewhere.rewrite("hrsm.x", true);
    EXPECT_NE(replaced->publicKey(), mine->publicKey());
    EXPECT_EQ(elsewhere.load("hrsm.x")->publicKey(), replaced->publicKey());
}

// The decoy credential's destruction renews the private library's binding key; a copy of the
// old item, as a backup or the keyring's old file would keep it, no longer loads in this TPM.
TEST_F(TpmBindings, DestructionLeavesNoUsableCopyOfThePrivateKey)
{
    QTemporaryDir temp;
    auto limiter = std::make_shared<AttemptLimiter>(secrets, std::make_shared<FakeClock>(), AttemptLimiter::account(),
                                                    AttemptLimiter::Schedule::failuresSinceSuccess());
    HRSMKeyManager manager(temp.path() + "/hrsm", bindings, limiter, std::make_shared<CheapKeyDerivation>(),
                           HRSMProfile::current);
    const QString privatePin = QStringLiteral("397150284613"), decoyPin = QStringLiteral("850261937402");
    {
        SecureCredential p(privatePin, CredentialKind::numeric), d(decoyPin, CredentialKind::numeric);
        manager.provisionVaults(p, d, true);
    }
    const auto unlock = [&](const QString &text) {
        SecureCredential c(text, CredentialKind::numeric);
        const UnlockOutcome outcome = manager.unlock(c);
        manager.lockAndEvictKeys();
        return outcome.kind;
    };
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::Kind::privateSession);

    QHash<QString, QByteArray> before;
    for (const QString &account : secrets->accounts())
        if (account.startsWith("binding."))
            before.insert(account, *secrets->read(account));
    ASSERT_EQ(before.size(), 2);

    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::Kind::decoySession);
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::Kind::rejected);
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::Kind::decoySession);

    int renewed = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        auto old = std::make_shared<MemorySecretStore>();
        old->write(it.value(), "binding.old");
        TpmBindingStore restored(old, tpm);
        if (secrets->read(it.key()) == it.value()) {
            EXPECT_NE(restored.load("old"), nullptr); // the other library's key, untouched
        } else {
            ++renewed;
            EXPECT_EQ(tpmFailure([&] { restored.load("old"); }), TpmError::Kind::notThisTpm);
        }
    }
    EXPECT_EQ(renewed, 1);
}
