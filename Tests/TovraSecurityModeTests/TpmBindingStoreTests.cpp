#include "BindingStoreCases.h"

#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraSecurityMode/TpmKeysLock.h"
#include "TovraSecurityMode/TpmStorageKeys.h"

#include "TovraPlatform/SystemTpm.h"
#include "TovraPlatform/Tpm.h"

#include "../Support/HookedSecretStore.h"
#include "../Support/SoftwareTpmTest.h"
#include "../SyncTestSupport/LogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

const QString tpmPrivatePin = QStringLiteral("397150284613"), tpmDecoyPin = QStringLiteral("850261937402");

// A high-risk setup in a folder of its own, whose managers share the store, clock and record.
struct ModeSetup {
    explicit ModeSetup(std::shared_ptr<MemorySecretStore> store) : secrets(std::move(store)) {}

    std::unique_ptr<HRSMKeyManager> manager(std::shared_ptr<DeviceBindingStore> bindings) const
    {
        auto limiter = std::make_shared<AttemptLimiter>(secrets, clock, AttemptLimiter::account(),
                                                        AttemptLimiter::Schedule::failuresSinceSuccess());
        return std::make_unique<HRSMKeyManager>(temp.path() + "/hrsm", std::move(bindings), limiter,
                                                std::make_shared<CheapKeyDerivation>(), HRSMProfile::current);
    }
    void provision(HRSMKeyManager &manager) const
    {
        SecureCredential p(tpmPrivatePin, CredentialKind::numeric), d(tpmDecoyPin, CredentialKind::numeric);
        manager.provisionVaults(p, d, true);
    }

    QTemporaryDir temp;
    std::shared_ptr<MemorySecretStore> secrets;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

UnlockOutcome unlockOnce(HRSMKeyManager &manager, const QString &pin)
{
    SecureCredential credential(pin, CredentialKind::numeric);
    const UnlockOutcome outcome = manager.unlock(credential);
    manager.lockAndEvictKeys();
    return outcome;
}

// Every item but the attempt limiter's record.
QHash<QString, QByteArray> itemsBesideAttempts(MemorySecretStore &secrets)
{
    QHash<QString, QByteArray> items;
    for (const QString &account : secrets.accounts())
        if (account != AttemptLimiter::account())
            items.insert(account, *secrets.read(account));
    return items;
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
    const QString tpmPrivatePin = QStringLiteral("397150284613"), tpmDecoyPin = QStringLiteral("850261937402");
    {
        SecureCredential p(tpmPrivatePin, CredentialKind::numeric), d(tpmDecoyPin, CredentialKind::numeric);
        manager.provisionVaults(p, d, true);
    }
    const auto unlock = [&](const QString &text) {
        SecureCredential c(text, CredentialKind::numeric);
        const UnlockOutcome outcome = manager.unlock(c);
        manager.lockAndEvictKeys();
        return outcome.kind;
    };
    EXPECT_EQ(unlock(tpmPrivatePin), UnlockOutcome::Kind::privateSession);

    QHash<QString, QByteArray> before;
    for (const QString &account : secrets->accounts())
        if (account.startsWith("binding."))
            before.insert(account, *secrets->read(account));
    ASSERT_EQ(before.size(), 2);

    EXPECT_EQ(unlock(tpmDecoyPin), UnlockOutcome::Kind::decoySession);
    EXPECT_EQ(unlock(tpmPrivatePin), UnlockOutcome::Kind::rejected);
    EXPECT_EQ(unlock(tpmDecoyPin), UnlockOutcome::Kind::decoySession);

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

// A later run, with a connection of its own, destroys or renews a key while the TPM doesn't
// answer: the step fails and keeps the record, and the same step works once the TPM is back.
TEST_F(TpmBindings, DestroyingOrRenewingWhileTheTpmDoesntAnswerKeepsTheKeyForALaterTry)
{
    const std::function<void(TpmBindingStore &)> steps[] = {
        [](TpmBindingStore &store) { store.destroy("hrsm.x"); },
        [](TpmBindingStore &store) { store.rewrite("hrsm.x", true); },
    };
    for (const auto &step : steps) {
        TpmBindingStore(secrets, tpm).create("hrsm.x");
        const QByteArray record = *secrets->read("binding.hrsm.x");
        bindings.reset();
        tpm.reset(); // swtpm serves one connection at a time
        {
            TpmBindingStore later(secrets, Tpm::connect(swtpm->tcti()));
            swtpm->stop();
            EXPECT_EQ(tpmFailure([&] { step(later); }), TpmError::Kind::unavailable);
            EXPECT_EQ(secrets->read("binding.hrsm.x"), record);
        }
        ASSERT_TRUE(swtpm->restart());
        tpm = Tpm::connect(swtpm->tcti());
        TpmBindingStore again(secrets, tpm);
        EXPECT_NE(again.load("hrsm.x"), nullptr); // the key outlived the failed step
        step(again);
        auto old = std::make_shared<MemorySecretStore>();
        old->write(record, "binding.old");
        EXPECT_EQ(tpmFailure([&] { TpmBindingStore(old, tpm).load("old"); }), TpmError::Kind::notThisTpm);
        again.destroy("hrsm.x");
    }
}

// A run without the TPM (the device not yet open to this user) finds TPM records: the right
// credential isn't rejected, no try is counted, and nothing stored changes.
TEST_F(TpmBindings, WithoutTheTpmAStoredTpmKeyIsOutOfReachNotAWrongCredential)
{
    const ModeSetup setup(secrets);
    setup.provision(*setup.manager(bindings));
    const QHash<QString, QByteArray> before = itemsBesideAttempts(*secrets);

    const auto without = setup.manager(DeviceBinding::platformDefault(secrets, nullptr));
    const std::int64_t counted = without->limiter()->failures();
    const UnlockOutcome unreachable = UnlockOutcome::unavailable(DeviceKeyProblem::unreachable);
    for (const QString &pin : {tpmPrivatePin, tpmDecoyPin, QStringLiteral("604938271560")})
        EXPECT_EQ(unlockOnce(*without, pin), unreachable);
    {
        SecureCredential credential(tpmPrivatePin, CredentialKind::numeric);
        EXPECT_EQ(without->verifyPrivateCredential(credential), unreachable);
    }
    EXPECT_TRUE(without->finishPendingDestruction().isEmpty());
    EXPECT_EQ(without->limiter()->failures(), counted);
    EXPECT_EQ(itemsBesideAttempts(*secrets), before);

    // The TPM back: the same credential opens.
    EXPECT_EQ(unlockOnce(*setup.manager(bindings), tpmPrivatePin).kind, UnlockOutcome::Kind::privateSession);
}

// Another program's wrong authorisations put the TPM into its dictionary-attack lockout.
TEST_F(TpmBindings, ALockedOutTpmIsUnavailableNotAWrongCredential)
{
    const ModeSetup setup(secrets);
    const auto manager = setup.manager(bindings);
    setup.provision(*manager);
    const QHash<QString, QByteArray> before = itemsBesideAttempts(*secrets);

    TpmKeyRecord wrong = tpm->createKey(tpm->makeParent(), Tpm::KeyUse::agreement);
    const QByteArray peer = wrong.publicKey();
    wrong.auth[0] = char(wrong.auth[0] ^ 1);
    for (std::uint32_t i = 0, limit = tpm->lockoutLimit(); i < limit; ++i)
        (void)tpmFailure([&] { tpm->sharedSecret(wrong, peer); });

    const std::int64_t counted = manager->limiter()->failures();
    for (const QString &pin : {tpmPrivatePin, tpmDecoyPin})
        EXPECT_EQ(unlockOnce(*manager, pin), UnlockOutcome::unavailable(DeviceKeyProblem::lockedOut));
    EXPECT_EQ(manager->limiter()->failures(), counted);
    EXPECT_EQ(itemsBesideAttempts(*secrets), before);
}

// A crash between making a key and storing its record leaves a storage key that nothing holds;
// the next start evicts it, and leaves the objects it didn't make where they are.
TEST_F(TpmBindings, AtStartAStorageKeyWithoutItsRecordGoesAndOtherObjectsStay)
{
    bindings->create("hrsm.kept");
    bindings->create("hrsm.crashed");
    const QByteArray orphaned = *secrets->read("binding.hrsm.crashed");
    secrets->remove("binding.hrsm.crashed");
    const TpmParent foreign = tpm->makeParent(); // another program's, in the same handles

    const auto started = DeviceBinding::platformDefault(secrets, tpm);
    EXPECT_NE(started->load("hrsm.kept"), nullptr);
    auto copy = std::make_shared<MemorySecretStore>();
    copy->write(orphaned, "binding.old");
    EXPECT_EQ(tpmFailure([&] { TpmBindingStore(copy, tpm).load("old"); }), TpmError::Kind::notThisTpm);
    tpm->check(tpm->createKey(foreign, Tpm::KeyUse::agreement));
    EXPECT_EQ(TpmStorageKeys(*secrets, DeviceBinding::storageKeysAccount()).entries().size(), 1);
}

// Another part of the application opens the store (which reclaims leftover storage keys) while
// a key is being made: the storage key its record is about to name stays.
TEST_F(TpmBindings, AStoreOpenedWhileAKeyIsMadeLeavesItsStorageKey)
{
    const auto hooked = std::make_shared<HookedSecretStore>(DeviceBinding::account("hrsm.x"));
    std::future<void> opened;
    hooked->whileWriting = [&] {
        opened = std::async(std::launch::async, [&] { DeviceBinding::platformDefault(hooked, tpm); });
        // The other open has its go before the record is stored: it tries the lock, never waits
        // for it (the minute only keeps a reclaim that waits from hanging the test).
        EXPECT_EQ(opened.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    };
    TpmBindingStore(hooked, tpm).create("hrsm.x");
    opened.get();
    const std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(*hooked->read("binding.hrsm.x"));
    ASSERT_TRUE(record);
    EXPECT_EQ(tpmFailure([&] { tpm->check(*record); }), std::nullopt);
}

// An earlier check that stopped before its clean-up left device keys in its store.
TEST_F(TpmBindings, TheDeviceCheckEvictsTheKeysAnEarlierRunLeft)
{
    bindings->create("hrsm.left");
    deviceCheckPasses(secrets, bindings,
                      {": TPM keys (they can't be copied off this computer; ", "TPM agreement: median ",
                       "The renewed key's old blob still works on this device: no"});
    EXPECT_EQ(tpm->makeParent().handle, 0x81544E00u);
}

// Without a TPM this run, the software store never reads, replaces or deletes a TPM key's record.
TEST(SoftwareBindingStore, LeavesATpmKeysRecordAlone)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const QByteArray record =
        TpmKeyRecord{0x81544E00, QByteArray(34, 'n'), QByteArray(32, 'a'), QByteArray(90, 'p'), QByteArray(126, 'v')}
            .encode();
    secrets->write(record, "binding.hrsm.x");
    SoftwareBindingStore software(secrets);
    const std::function<void()> steps[] = {
        [&] { software.create("hrsm.x"); },
        [&] { software.load("hrsm.x"); },
        [&] { software.rewrite("hrsm.x", false); },
        [&] { software.rewrite("hrsm.x", true); },
        [&] { software.destroy("hrsm.x"); },
    };
    for (const auto &step : steps) {
        EXPECT_EQ(thrown<SecurityModeError>(step), SecurityModeError::deviceKeyUnavailable(DeviceKeyProblem::unreachable));
        EXPECT_EQ(secrets->read("binding.hrsm.x"), record);
    }
}

// A setup given up while the TPM doesn't answer: its records go all the same, its storage keys
// stay noted, and the next start's reclaim evicts them once the TPM is back.
TEST_F(TpmBindings, ADiscardedSetupsKeysGoAtTheNextStartWhenTheTpmWasAwayAtTheDiscard)
{
    const ModeSetup setup(secrets);
    const auto manager = setup.manager(bindings);
    setup.provision(*manager);
    QStringList records;
    for (const QString &account : secrets->accounts())
        if (account.startsWith(QStringLiteral("binding.")))
            records.append(account);
    ASSERT_FALSE(records.isEmpty());
    QList<TpmKeyRecord> keys;
    for (const QString &account : records)
        keys.append(*TpmKeyRecord::decode(*secrets->read(account)));

    swtpm->stop();
    manager->discardSetup();
    for (const QString &account : records)
        EXPECT_EQ(secrets->read(account), std::nullopt) << account.toStdString();
    const TpmStorageKeys notes(*secrets, DeviceBinding::storageKeysAccount());
    EXPECT_EQ(notes.entries().size(), records.size());

    // The next start reclaims through the store the launch makes, whatever else it does: while
    // the TPM is still away the keys stay noted...
    {
        SystemTpm away([]() -> std::shared_ptr<Tpm> { return nullptr; });
        EXPECT_EQ(DeviceBinding::platformDefault(secrets, away)->reclaim(), records.size());
        EXPECT_EQ(notes.entries().size(), records.size());
    }
    // ...and once it is known they go.
    ASSERT_TRUE(swtpm->restartOnItsPort());
    SystemTpm system([&] { return tpm; });
    EXPECT_EQ(DeviceBinding::platformDefault(secrets, system)->reclaim(), 0);
    EXPECT_TRUE(notes.entries().isEmpty());
    for (const TpmKeyRecord &key : keys)
        EXPECT_EQ(tpmFailure([&] { tpm->check(key); }), TpmError::Kind::notThisTpm);

    // With nothing noted the TPM isn't asked.
    SystemTpm unasked([&] { return tpm; });
    EXPECT_EQ(DeviceBinding::platformDefault(secrets, unasked)->reclaim(), 0);
    EXPECT_EQ(unasked.looks(), 0);
}

// Just after a look that failed (the TPM testing itself after boot), a new key is still the
// TPM's: the TPM is asked again now, for a software key would be kept for good.
TEST_F(TpmBindings, AKeyMadeJustAfterAFailedLookIsTheTpms)
{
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
    const auto platform = DeviceBinding::platformDefault(secrets, system);
    platform->create("hrsm.x");
    const std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(*secrets->read("binding.hrsm.x"));
    ASSERT_TRUE(record);
    tpm->check(*record);
    EXPECT_TRUE(platform->isHardwareBacked());
    EXPECT_EQ(system.looks(), 2);
}

namespace {

// The lock files in the given folder while it lasts.
struct LockFolderFor {
    explicit LockFolderFor(const QString &folder)
    {
        QDir().mkpath(folder);
        TpmKeysLock::setFolder(folder);
    }
    ~LockFolderFor() { TpmKeysLock::setFolder(QString()); }
};

// The lock files in a folder of the test's own while it lasts.
struct LockFolder {
    LockFolder() { TpmKeysLock::setFolder(temp.path()); }
    ~LockFolder() { TpmKeysLock::setFolder(QString()); }
    QString file() const { return temp.path() + QStringLiteral("/.tpm-binding-keys.lock"); }
    QTemporaryDir temp;
};

// What another copy of the application does: its own open file description of the lock file,
// locked without waiting. -1 when it is held.
int lockedElsewhere(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

// A second copy of the application reclaims nothing while the first makes a key: the lock on a
// file of the data folder, held across the key's note and its record, keeps it out.
TEST_F(TpmBindings, AnotherCopyMakingAKeyHoldsTheReclaimOff)
{
    const LockFolder folder;
    bindings->create("hrsm.crashed");
    const QByteArray orphaned = *secrets->read("binding.hrsm.crashed");
    secrets->remove("binding.hrsm.crashed");
    const TpmStorageKeys notes(*secrets, DeviceBinding::storageKeysAccount());
    ASSERT_EQ(notes.entries().size(), 1);
    EXPECT_EQ(QFileInfo(folder.file()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    const int other = lockedElsewhere(folder.file());
    ASSERT_GE(other, 0);
    (void)DeviceBinding::platformDefault(secrets, tpm);
    EXPECT_EQ(notes.entries().size(), 1);
    auto copy = std::make_shared<MemorySecretStore>();
    copy->write(orphaned, "binding.old");
    EXPECT_EQ(tpmFailure([&] { TpmBindingStore(copy, tpm).load("old"); }), std::nullopt);

    ::close(other);
    (void)DeviceBinding::platformDefault(secrets, tpm);
    EXPECT_TRUE(notes.entries().isEmpty());
    EXPECT_EQ(tpmFailure([&] { TpmBindingStore(copy, tpm).load("old"); }), TpmError::Kind::notThisTpm);

    // Making a key holds the file from its note to its record.
    const auto hooked = std::make_shared<HookedSecretStore>(DeviceBinding::account("hrsm.x"));
    int during = -2;
    hooked->whileWriting = [&] { during = lockedElsewhere(folder.file()); };
    TpmBindingStore(hooked, tpm).create("hrsm.x");
    EXPECT_EQ(during, -1);
    const int after = lockedElsewhere(folder.file());
    EXPECT_GE(after, 0);
    ::close(after);
}

// A lock file that can't be used is said once by its path; the hold goes on with this
// process's threads kept apart, and the reclaim isn't kept out for good.
TEST(TpmKeysLocks, ALockFileThatCantBeUsedIsLoggedOnceAndTheHoldGoesOn)
{
    QTemporaryDir temp;
    const auto refuse = [](int error) {
        return [error](auto &&...) {
            errno = error;
            return -1;
        };
    };
    struct Row {
        const char *name;
        std::function<void(const QString &file)> prepare;
        TpmKeysLock::Calls calls;
    };
    const Row rows[] = {
        {"a link", [](const QString &file) { ASSERT_TRUE(QFile::link(file + ".elsewhere", file)); }, {}},
        {"a folder", [](const QString &file) { ASSERT_TRUE(QDir().mkpath(file)); }, {}},
        {"a read-only folder",
         [](const QString &file) {
             ASSERT_TRUE(QFile::setPermissions(QFileInfo(file).path(), QFile::ReadOwner | QFile::ExeOwner));
         },
         // Root writes in any folder: the refusal the kernel gives everyone else.
         {::geteuid() == 0 ? std::function<int(const char *, int, mode_t)>(refuse(EACCES)) : nullptr, nullptr}},
        {"a file system without locks", [](const QString &) {}, {nullptr, refuse(ENOLCK)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = temp.path() + '/' + QString::fromLatin1(row.name).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(folder));
        TpmKeysLock::setFolder(folder);
        TpmKeysLock lock(QStringLiteral("keys.lock"));
        row.prepare(lock.path());
        TpmKeysLock::setCalls(row.calls);
        {
            const synctest::LogCapture log("tovranotes.vault");
            std::optional<TpmKeysLock::Held> held = lock.tryHold();
            EXPECT_TRUE(held);
            // This process's other threads still wait for it.
            EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.tryHold().has_value(); }).get());
            held.reset();
            { const TpmKeysLock::Held again = lock.hold(); }
            EXPECT_TRUE(lock.tryHold());
            int said = 0;
            for (const QString &line : log.lines())
                said += line.contains(lock.path());
            EXPECT_EQ(said, 1);
        }
        TpmKeysLock::setCalls({});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TpmKeysLock::setFolder(QString());

    // Held by another process, and only then, the try gives nothing, and nothing is said.
    const LockFolderFor held(temp.path() + "/held");
    TpmKeysLock lock(QStringLiteral("keys.lock"));
    const int other = lockedElsewhere(lock.path());
    ASSERT_GE(other, 0);
    const synctest::LogCapture log("tovranotes.vault");
    EXPECT_FALSE(lock.tryHold());
    ::close(other);
    EXPECT_TRUE(lock.tryHold());
    EXPECT_TRUE(log.lines().empty());
}

// A session that began before the TPM could be reached (the device not yet open to this user, or
// the TPM testing itself) finds it once it answers, on the same store and manager.
TEST_F(TpmBindings, AStoreMadeWhileTheTpmIsAwayUnlocksOnceItIsBack)
{
    const ModeSetup setup(secrets);
    setup.provision(*setup.manager(bindings));
    bindings.reset();
    tpm.reset(); // swtpm serves one connection at a time
    swtpm->stop();

    SystemTpm::Clock::time_point now{};
    SystemTpm system([&] { return Tpm::connect(swtpm->tcti()); }, [&] { return now; });
    const auto platform = std::make_shared<PlatformBindingStore>(secrets, [&] { return system.resolve(); });
    const auto manager = setup.manager(platform);
    const UnlockOutcome unreachable = UnlockOutcome::unavailable(DeviceKeyProblem::unreachable);
    const std::int64_t counted = manager->limiter()->failures();
    EXPECT_EQ(unlockOnce(*manager, tpmPrivatePin), unreachable);

    ASSERT_TRUE(swtpm->restart());
    // A failed look is made again only after a while, so a TPM that keeps refusing isn't asked at every step.
    EXPECT_EQ(unlockOnce(*manager, tpmPrivatePin), unreachable);
    EXPECT_EQ(system.looks(), 1);
    EXPECT_EQ(manager->limiter()->failures(), counted); // neither try was counted
    now += SystemTpm::retryAfter;
    EXPECT_EQ(unlockOnce(*manager, tpmPrivatePin).kind, UnlockOutcome::Kind::privateSession);
    EXPECT_EQ(unlockOnce(*manager, tpmDecoyPin).kind, UnlockOutcome::Kind::decoySession);
    EXPECT_EQ(system.looks(), 2);
}

// A setup given up while the TPM isn't known: its TPM keys' records go, their storage keys stay
// noted, and the store evicts them once it finds the TPM.
TEST_F(TpmBindings, ADiscardWithoutTheTpmLeavesItsKeysForTheReclaim)
{
    bindings->create("hrsm.x");
    const TpmKeyRecord key = *TpmKeyRecord::decode(*secrets->read("binding.hrsm.x"));
    bool reachable = false;
    PlatformBindingStore platform(secrets, [&] { return reachable ? tpm : nullptr; });
    platform.discard("hrsm.x");
    EXPECT_EQ(secrets->read("binding.hrsm.x"), std::nullopt);
    const TpmStorageKeys notes(*secrets, DeviceBinding::storageKeysAccount());
    EXPECT_EQ(notes.entries().size(), 1);
    tpm->check(key);

    reachable = true;
    EXPECT_EQ(platform.load("hrsm.x"), nullptr);
    EXPECT_TRUE(notes.entries().isEmpty());
    EXPECT_EQ(tpmFailure([&] { tpm->check(key); }), TpmError::Kind::notThisTpm);
}
