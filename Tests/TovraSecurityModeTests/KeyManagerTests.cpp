#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace tovra;
using namespace tovra::test;
using Kind = UnlockOutcome::Kind;
using Step = HRSMKeyManager::DestructionStep;

namespace {

const QString privatePin = QStringLiteral("397150284613");
const QString decoyPin = QStringLiteral("850261937402");
const QString wrongPin = QStringLiteral("618204739552");

// Creation fails from the given call on.
class FailingBindings final : public DeviceBindingStore {
public:
    FailingBindings(std::shared_ptr<DeviceBindingStore> inner, int failFrom) : m_inner(std::move(inner)), m_failFrom(failFrom) {}
    bool isHardwareBacked() const override { return false; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override
    {
        if (++m_calls >= m_failFrom)
            throw SecurityModeError::keychain(-34018);
        return m_inner->create(label);
    }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override { return m_inner->load(label); }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        return m_inner->rewrite(label, renew);
    }
    void destroy(const QString &label) override { m_inner->destroy(label); }

private:
    std::shared_ptr<DeviceBindingStore> m_inner;
    int m_failFrom;
    int m_calls = 0;
};

// Loads say the TPM is busy while `busy` holds.
class BusyBindings final : public DeviceBindingStore {
public:
    BusyBindings(std::shared_ptr<DeviceBindingStore> inner, std::function<bool()> busy)
        : m_inner(std::move(inner)), m_busy(std::move(busy))
    {
    }
    bool isHardwareBacked() const override { return true; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override { return m_inner->create(label); }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override
    {
        if (m_busy())
            throw SecurityModeError::deviceKeyUnavailable(DeviceKeyProblem::busy);
        return m_inner->load(label);
    }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        return m_inner->rewrite(label, renew);
    }
    void destroy(const QString &label) override { m_inner->destroy(label); }

private:
    std::shared_ptr<DeviceBindingStore> m_inner;
    std::function<bool()> m_busy;
};

} // namespace

class KeyManagerTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<CheapKeyDerivation> kdf = std::make_shared<CheapKeyDerivation>();
    std::shared_ptr<DeviceBindingStore> bindings = std::make_shared<SoftwareBindingStore>(store);
    std::unique_ptr<HRSMKeyManager> manager = make(bindings);

    std::unique_ptr<HRSMKeyManager> make(std::shared_ptr<DeviceBindingStore> b)
    {
        auto limiter = std::make_shared<AttemptLimiter>(store, clock, AttemptLimiter::account(),
                                                        AttemptLimiter::Schedule::failuresSinceSuccess());
        return std::make_unique<HRSMKeyManager>(temp.path() + "/hrsm", std::move(b), limiter, kdf, HRSMProfile::current);
    }
    static SecureCredential pin(const QString &text) { return SecureCredential(text, CredentialKind::numeric); }
    ProvisionedVaults provision(bool armed)
    {
        SecureCredential p = pin(privatePin), d = pin(decoyPin);
        return manager->provisionVaults(p, d, armed);
    }
    UnlockOutcome unlock(const QString &text)
    {
        SecureCredential c = pin(text);
        return manager->unlock(c);
    }
    QByteArray keysBytes() const
    {
        QFile f(manager->keysFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList bindingAccounts() const
    {
        QStringList out;
        for (const QString &a : store->accounts())
            if (a.startsWith("binding."))
                out.append(a);
        out.sort();
        return out;
    }
    // The payload of every envelope, opened with both credentials.
    QHash<VaultKind, HRSMKeyManager::Opening> opened()
    {
        QHash<VaultKind, HRSMKeyManager::Opening> out;
        const Keyring ring = manager->read();
        for (const QString &text : {privatePin, decoyPin}) {
            SecureCredential c = pin(text);
            for (const auto &o : manager->attempt(c, ring))
                out.insert(o.payload.kind, o);
        }
        return out;
    }
    QByteArray slotOf(VaultKind kind) { return opened().value(kind).slotID; }
    std::int64_t attemptsSpent() { return manager->limiter()->failures(); }
};

TEST_F(KeyManagerTest, ProvisioningWritesKeysStateAndTwoBindings)
{
    const ProvisionedVaults vaults = provision(false);
    EXPECT_EQ(keysBytes().size(), 296);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(manager->keysFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
    const auto o = opened();
    EXPECT_EQ(bindingAccounts().size(), 2);
    EXPECT_TRUE(bindingAccounts().contains("binding." + HRSMKeyManager::label(o[VaultKind::privateVault].slotID)));
    EXPECT_EQ(HRSMKeyManager::label(o[VaultKind::privateVault].slotID).size(), 37);
    EXPECT_EQ(o[VaultKind::privateVault].payload.rootKey, vaults.privateRootKey);
    EXPECT_EQ(o[VaultKind::decoyVault].payload.workspaceID, vaults.decoyWorkspaceID);
    EXPECT_EQ(::testing::PrintToString(vaults), "ProvisionedVaults(redacted)");

    // A second provisioning touches nothing.
    const QByteArray keys = keysBytes();
    const QStringList accounts = bindingAccounts();
    EXPECT_EQ(thrown<SecurityModeError>([&] { provision(false); }),
              SecurityModeError::of(SecurityModeError::Kind::alreadyProvisioned));
    EXPECT_EQ(keysBytes(), keys);
    EXPECT_EQ(bindingAccounts(), accounts);
    EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
}

TEST_F(KeyManagerTest, RefusedPairsTouchNothing)
{
    const struct {
        SecureCredential primary, alternative;
        CredentialProblems expected;
    } cases[] = {
        {{privatePin, CredentialKind::numeric}, {"river-lamp-shelf", CredentialKind::alphanumeric},
         {CredentialProblem::differentKinds}},
        {{"13970", CredentialKind::numeric}, {"85026", CredentialKind::numeric}, {CredentialProblem::tooShort}},
        {{privatePin, CredentialKind::numeric}, {privatePin, CredentialKind::numeric},
         {CredentialProblem::sameAsPrimary}},
        {{"3971502", CredentialKind::numeric}, {"39715026", CredentialKind::numeric},
         {CredentialProblem::tooShort, CredentialProblem::nearPrimary, CredentialProblem::extendsPrimary}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thrown<SecurityModeError>([&] { manager->provisionVaults(c.primary, c.alternative, false); }),
                  SecurityModeError::credentialRefused(c.expected));
        EXPECT_FALSE(manager->isProvisioned());
        EXPECT_TRUE(store->accounts().isEmpty());
    }
}

TEST_F(KeyManagerTest, ArmedDestructionMarksOnlyItsTwoFields)
{
    for (bool armed : {false, true}) {
        manager->discardSetup();
        provision(armed);
        const auto o = opened();
        const VaultPayload &p = o[VaultKind::privateVault].payload;
        const VaultPayload &d = o[VaultKind::decoyVault].payload;
        EXPECT_EQ(p.flags, armed ? 1 : 0);
        EXPECT_EQ(d.flags, 0);
        EXPECT_EQ(d.target == o[VaultKind::privateVault].slotID, armed);
        EXPECT_NE(p.target, o[VaultKind::decoyVault].slotID);
    }
}

TEST_F(KeyManagerTest, TheEnvelopeOrderIsRandom)
{
    int privateFirst = 0;
    for (int i = 0; i < 40; ++i) {
        manager->discardSetup();
        provision(false);
        privateFirst += opened()[VaultKind::privateVault].index == 0;
    }
    EXPECT_GT(privateFirst, 5);
    EXPECT_LT(privateFirst, 35);
}

TEST_F(KeyManagerTest, AFailingDecoyBindingUndoesEverything)
{
    manager = make(std::make_shared<FailingBindings>(bindings, 2));
    EXPECT_EQ(thrown<SecurityModeError>([&] { provision(true); }), SecurityModeError::keychain(-34018));
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_FALSE(manager->isProvisioned());
}

TEST_F(KeyManagerTest, WritesReplaceAtomicallyAndClearStrayFiles)
{
    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->read(); }),
              SecurityModeError::of(SecurityModeError::Kind::notProvisioned));
    provision(false);
    QFile stray(manager->directory() + "/.keys-0F2A");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    manager->write(manager->read());
    EXPECT_FALSE(stray.exists());
    EXPECT_EQ(QDir(manager->directory()).entryList(QDir::Files | QDir::Hidden), QStringList{"keys"});

    QFile keys(manager->keysFile());
    ASSERT_TRUE(keys.resize(200));
    EXPECT_EQ(thrown<VaultCryptoError>([&] { manager->read(); }),
              VaultCryptoError::malformed(QStringLiteral("keys file size")));
}

TEST_F(KeyManagerTest, EveryCredentialCostsTheSameAndSpendsOneAttempt)
{
    provision(true);
    const struct {
        QString credential;
        UnlockOutcome expected;
        bool armed;
    } cases[] = {
        {privatePin, UnlockOutcome::of(Kind::privateSession), true},
        {wrongPin, UnlockOutcome::of(Kind::rejected), false},
        {privatePin, UnlockOutcome::of(Kind::privateSession), true},
    };
    for (const auto &c : cases) {
        const int derivations = kdf->calls;
        const std::int64_t spent = attemptsSpent();
        const QByteArray before = keysBytes();
        EXPECT_EQ(unlock(c.credential), c.expected);
        EXPECT_EQ(kdf->calls - derivations, 2);
        EXPECT_EQ(attemptsSpent() - spent, 1);
        EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
        EXPECT_EQ(keysBytes(), before); // rewritten with the same bytes
        const auto vault = manager->unlocked();
        EXPECT_EQ(vault.has_value(), c.expected.kind != Kind::rejected);
        if (vault) {
            EXPECT_EQ(vault->destructionArmed, c.armed);
        }
    }
    EXPECT_EQ(manager->verifyPrivateCredential(pin(decoyPin)), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(manager->verifyPrivateCredential(pin(privatePin)), UnlockOutcome::of(Kind::privateSession));
    EXPECT_EQ(attemptsSpent(), 5);
}

TEST_F(KeyManagerTest, TheArmedDecoyDestroysThePrivateLibrary)
{
    provision(true);
    const QByteArray privateSlot = slotOf(VaultKind::privateVault);
    const QByteArray privateKey = bindings->load(HRSMKeyManager::label(privateSlot))->publicKey().x963Representation();
    const int derivations = kdf->calls;
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
    EXPECT_EQ(kdf->calls - derivations, 2);
    EXPECT_FALSE(manager->unlocked()->destructionArmed);
    EXPECT_EQ(keysBytes().size(), 296);
    EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
    EXPECT_TRUE(manager->destroying().isEmpty());
    EXPECT_NE(bindings->load(HRSMKeyManager::label(privateSlot))->publicKey().x963Representation(), privateKey);

    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(manager->verifyPrivateCredential(pin(privatePin)), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
    const auto o = opened();
    EXPECT_FALSE(o.contains(VaultKind::privateVault));
    EXPECT_NE(o[VaultKind::decoyVault].payload.target, privateSlot);
    EXPECT_EQ(manager->read().envelopes.size(), 2);
}

TEST_F(KeyManagerTest, UnarmedCredentialsKeepWorkingInAnyOrder)
{
    provision(false);
    for (const QString &c : {decoyPin, privatePin, decoyPin, privatePin})
        EXPECT_EQ(unlock(c).kind, c == privatePin ? Kind::privateSession : Kind::decoySession);
}

TEST_F(KeyManagerTest, UnavailableWhenTheLimiterWaitsOrNothingReads)
{
    provision(false);
    for (int i = 0; i < 30; ++i)
        unlock(wrongPin);
    unlock(privatePin);
    const QByteArray before = keysBytes();
    const auto outcome = unlock(privatePin);
    EXPECT_EQ(outcome.kind, Kind::unavailable);
    EXPECT_EQ(outcome.retryAfter, 600);
    EXPECT_EQ(keysBytes(), before);
    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->countAttempt(); }), SecurityModeError::unavailable(600));

    manager->limiter()->forget();
    store->write("x", "attempts");
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::unavailable(600));

    manager->limiter()->forget();
    QFile::remove(manager->keysFile());
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::unavailable(std::nullopt));
    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->openings(pin(privatePin)); }),
              SecurityModeError::of(SecurityModeError::Kind::notProvisioned));
}

TEST_F(KeyManagerTest, AMissingBindingKeyLooksLikeAWrongCredential)
{
    provision(false);
    bindings->destroy(HRSMKeyManager::label(slotOf(VaultKind::privateVault)));
    const int derivations = kdf->calls;
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(kdf->calls - derivations, 2);
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
}

TEST_F(KeyManagerTest, StateRecordsOfEverySize)
{
    provision(false);
    const QByteArray slot = slotOf(VaultKind::privateVault);
    const struct {
        QByteArray record;
        QSet<QByteArray> targets;
    } cases[] = {
        {HRSMKeyManager::stateIdle(), {}},
        {slot.left(15), {}},
        {slot + 'x', {slot}},
        {QByteArray(16, 'z') + slot, {QByteArray(16, 'z'), slot}},
    };
    for (const auto &c : cases) {
        store->write(c.record, "state");
        EXPECT_EQ(manager->recordedTargets(), c.targets);
    }
    // A block naming no slot of the keys file pends nothing.
    store->write(QByteArray(16, 'z'), "state");
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::privateSession));
    // A recorded private slot does.
    store->write(slot, "state");
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
}

TEST_F(KeyManagerTest, APassWithoutTargetsChangesNoEnvelopeButRewritesKeys)
{
    provision(false);
    const QByteArray before = keysBytes();
    const QDateTime modified = store->inventory().first().modified.value();
    QThread::msleep(2);
    EXPECT_TRUE(manager->maintain({}, manager->read(), {}));
    EXPECT_EQ(keysBytes(), before);
    EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
    for (const SecretItemInfo &item : store->inventory())
        if (item.account.startsWith("binding.")) {
            EXPECT_GT(*item.modified, modified);
        }
    EXPECT_TRUE(manager->finishPendingDestruction().isEmpty());
}

TEST_F(KeyManagerTest, AnInterruptedPassIsFinishedAtTheNextLaunch)
{
    for (const auto step : {Step::recorded, Step::deviceKeyDestroyed, Step::envelopeReplaced}) {
        manager->discardSetup();
        provision(true);
        const QByteArray slot = slotOf(VaultKind::privateVault);
        const int index = opened()[VaultKind::privateVault].index;
        const VaultEnvelope old = manager->read().envelopes[index];
        const QByteArray oldKey = bindings->load(HRSMKeyManager::label(slot))->publicKey().x963Representation();

        manager->setInterruption(step);
        EXPECT_FALSE(manager->maintain({slot}, manager->read(), {}));
        EXPECT_EQ(store->read("state"), slot);
        EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));

        // A new process knows only the record.
        manager->setInterruption(std::nullopt);
        manager = make(bindings);
        EXPECT_TRUE(manager->finishPendingDestruction().isEmpty());
        EXPECT_EQ(store->read("state"), HRSMKeyManager::stateIdle());
        const VaultEnvelope now = manager->read().envelopes[index];
        EXPECT_EQ(now.slotID, slot);
        EXPECT_EQ(now.argon2, old.argon2);
        EXPECT_NE(now.salt, old.salt);
        EXPECT_NE(now.nonce, old.nonce);
        EXPECT_NE(now.sealed, old.sealed);
        EXPECT_NE(bindings->load(HRSMKeyManager::label(slot))->publicKey().x963Representation(), oldKey);
        EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
        EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
    }
}

TEST_F(KeyManagerTest, ATargetKnownOnlyToThisProcessIsFinished)
{
    provision(false);
    const QByteArray slot = slotOf(VaultKind::privateVault);
    manager->setInterruption(Step::recorded);
    EXPECT_FALSE(manager->maintain({slot}, manager->read(), {}));
    manager->setInterruption(std::nullopt);
    store->write(HRSMKeyManager::stateIdle(), "state"); // the record lost its target
    EXPECT_EQ(manager->destroying(), QSet<QByteArray>{slot});
    EXPECT_TRUE(manager->finishPendingDestruction().isEmpty());
    EXPECT_TRUE(manager->destroying().isEmpty());
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
}

TEST_F(KeyManagerTest, FinishingWithNothingPendingTouchesNothing)
{
    EXPECT_TRUE(manager->finishPendingDestruction().isEmpty());
    provision(false);
    const QList<SecretItemInfo> before = store->inventory();
    const QByteArray keys = keysBytes();
    EXPECT_TRUE(manager->finishPendingDestruction().isEmpty());
    EXPECT_EQ(store->inventory(), before);
    EXPECT_EQ(keysBytes(), keys);
}

TEST_F(KeyManagerTest, RotationReplacesOneCredential)
{
    provision(false);
    const auto before = opened()[VaultKind::privateVault];
    const QString next = QStringLiteral("729401856302");

    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->rotateCredential(VaultKind::privateVault, pin(privatePin), pin(decoyPin)); }),
              SecurityModeError::credentialRefused({CredentialProblem::sameAsPrimary}));
    SecureCredential passcode("quiet-ocean-beam-tile", CredentialKind::alphanumeric);
    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->rotateCredential(VaultKind::privateVault, pin(privatePin), passcode); }),
              SecurityModeError::credentialRefused({CredentialProblem::differentKinds}));
    const std::int64_t spent = attemptsSpent();
    EXPECT_EQ(thrown<SecurityModeError>([&] { manager->rotateCredential(VaultKind::privateVault, pin(wrongPin), pin(next)); }),
              SecurityModeError::of(SecurityModeError::Kind::wrongCredential));
    EXPECT_EQ(attemptsSpent() - spent, 1);

    manager->rotateCredential(VaultKind::privateVault, pin(privatePin), pin(next));
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::rejected));
    EXPECT_EQ(unlock(next), UnlockOutcome::of(Kind::privateSession));
    EXPECT_EQ(manager->unlocked()->rootKey, before.payload.rootKey);
    EXPECT_EQ(manager->unlocked()->workspaceID, before.payload.workspaceID);
    EXPECT_EQ(unlock(decoyPin), UnlockOutcome::of(Kind::decoySession));
}

// The TPM turns busy once the new envelope is written, before it is checked: the old keys file
// comes back, so the credential the user is told still works does.
TEST_F(KeyManagerTest, ARotationThatCantBeCheckedKeepsTheOldCredential)
{
    provision(false);
    const QByteArray keys = keysBytes();
    const auto rotating = make(std::make_shared<BusyBindings>(bindings, [&] { return keysBytes() != keys; }));
    EXPECT_EQ(thrown<SecurityModeError>([&] {
                  rotating->rotateCredential(VaultKind::privateVault, pin(privatePin), pin("729401856302"));
              }),
              SecurityModeError::deviceKeyUnavailable(DeviceKeyProblem::busy));
    EXPECT_EQ(keysBytes(), keys);
    EXPECT_EQ(unlock(privatePin), UnlockOutcome::of(Kind::privateSession));
}

TEST_F(KeyManagerTest, RotationWithAnUnreadableStateRecordFindsNothing)
{
    provision(false);
    // Reads of "state" fail while everything else works.
    class StateFails final : public SecretStore {
    public:
        explicit StateFails(std::shared_ptr<SecretStore> inner) : m_inner(std::move(inner)) {}
        std::optional<QByteArray> read(const QString &a) override
        {
            if (a == "state")
                throw SecurityModeError::keychain(-25293);
            return m_inner->read(a);
        }
        void write(const QByteArray &d, const QString &a) override { m_inner->write(d, a); }
        void remove(const QString &a) override { m_inner->remove(a); }

    private:
        std::shared_ptr<SecretStore> m_inner;
    };
    auto limiter = std::make_shared<AttemptLimiter>(std::make_shared<StateFails>(store), clock, AttemptLimiter::account(),
                                                    AttemptLimiter::Schedule::highRisk());
    HRSMKeyManager broken(manager->directory(), bindings, limiter, kdf, HRSMProfile::current);
    SecureCredential old = pin(privatePin), next = pin("729401856302");
    EXPECT_EQ(thrown<SecurityModeError>([&] { broken.rotateCredential(VaultKind::privateVault, old, next); }),
              SecurityModeError::of(SecurityModeError::Kind::wrongCredential));
    EXPECT_EQ(broken.unlock(old), UnlockOutcome::unavailable(std::nullopt));
}

TEST_F(KeyManagerTest, DiscardingRemovesEverythingItCanFind)
{
    provision(false);
    unlock(privatePin);
    manager->discardSetup();
    EXPECT_FALSE(manager->isProvisioned());
    EXPECT_FALSE(QFileInfo::exists(manager->directory()));
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_FALSE(manager->unlocked());

    // A damaged keys file: the binding keys can't be found, the rest still goes.
    provision(false);
    unlock(privatePin);
    QFile keys(manager->keysFile());
    ASSERT_TRUE(keys.resize(100));
    manager->discardSetup();
    EXPECT_EQ(bindingAccounts().size(), 2);
    EXPECT_EQ(store->read("state"), std::nullopt);
    EXPECT_EQ(store->read("attempts"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(manager->directory()));
}
