// The high-risk mode's launch and gate: what each interrupted state leads to, what the launch
// wipes before anything is unlocked, and what each credential opens and shows.
#include "HighRiskTestSupport.h"

#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Library/SealedTokenVault.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Missing parent folders are made first, so a path in a folder that doesn't exist yet works. An
// existing file is truncated. With the default bytes the file is left empty and the answer is
// still true, as a write of nothing returns 0 and the size is 0.
bool put(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The refresh token follows from the access token, "a" giving "refresh-a", so sign-ins made with
// different letters differ in both.
OAuthTokens someTokens(const QString &access)
{
    OAuthTokens tokens;
    tokens.accessToken = access;
    tokens.refreshToken = QStringLiteral("refresh-") + access;
    return tokens;
}

// Waits for the try to end before handing back its result, so a test can read the gate's message
// and its unlocking state straight after the call.
HighRiskGate::Result unlock(HighRiskGate &gate, const QString &text)
{
    QFuture<HighRiskGate::Result> future = gate.unlock(text);
    await(future);
    return resultOf(future);
}

} // namespace

// Storage files as a turn-off keeps them for the launch.
static HighRisk::SealedStorage sealedPlaces()
{
    // The files are keyed by name, in the form HighRisk::storageFiles() returns them, so a test
    // can compare what came back on disk with these directly.
    return {{{QStringLiteral("storage.json"), QByteArray(R"({"primary":"folder"})")},
             {QStringLiteral("storage-folder.json"), QByteArray("{}")}},
            false};
}

// GoogleTest makes a new fixture object for each test, and with it a new HighRiskFolder, so no
// test sees the files or keys of another.
class HighRiskResume : public ::testing::Test, public HighRiskFolder {};

// Each interrupted state found at launch, and where it leads.
TEST_F(HighRiskResume, InterruptedStatesLeadToTheModeOrTheOrdinaryOpening)
{
    // A row brings a folder into one interrupted state (arrange), says whether resume() must then
    // offer a gate, and looks at what is left on disk afterwards (check). No gate means the
    // ordinary opening.
    struct Case {
        const char *name;
        std::function<void(HighRiskFolder &)> arrange;
        bool gate;
        std::function<void(HighRiskFolder &)> check;
    };
    const std::vector<Case> cases{
        {"setup only, library not converted",
         [](HighRiskFolder &t) { t.setUp(false, QStringLiteral("hrsm-setup")); }, false,
         [](HighRiskFolder &t) {
             // With no converted library in "vault" the setup hasn't taken effect, so it is
             // dropped whole and doesn't become the mode.
             // ConvertedSetupBecomesTheModeAndStillOpens holds the opposite case.
             EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(t.data)));
             EXPECT_FALSE(HighRisk::isSetUp(t.data));
         }},
        {"setup beside the mode",
         [](HighRiskFolder &t) {
             // The mode itself is complete here, so the second setup folder with its stale keys
             // must go without touching it: the gate is still expected.
             t.setUp(false);
             QDir().mkpath(HighRisk::setupFolder(t.data));
             put(HighRisk::setupFolder(t.data) + QStringLiteral("/keys"), "stale");
         },
         true, [](HighRiskFolder &t) { EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(t.data))); }},
        {"hrsm without keys", [](HighRiskFolder &t) { QDir().mkpath(HighRisk::folder(t.data)); }, false,
         [](HighRiskFolder &t) { EXPECT_TRUE(QFileInfo::exists(HighRisk::folder(t.data))); }},
        {"turn-off interrupted after the library was readable again",
         [](HighRiskFolder &t) {
             t.setUp(false);
             // Taking "vault" away after a complete setup gives the state in which the decryption
             // is done: the mode's folder and keys are there, but no sealed library that they
             // could open.
             QDir(t.data + QStringLiteral("/vault")).removeRecursively();
             put(HighRisk::turningOff(t.data));
             // The pin is written out when this object is destroyed at the end of the lambda,
             // before resume() runs. The check opens the same file anew and expects the pin to
             // have gone with the mode's folder.
             QSettings pins(t.environment().pinsFile, QSettings::IniFormat);
             pins.setValue(QStringLiteral("vault.pin.x"), QStringLiteral("{}"));
         },
         false,
         [](HighRiskFolder &t) {
             EXPECT_FALSE(QFileInfo::exists(HighRisk::folder(t.data)));
             QSettings pins(t.environment().pinsFile, QSettings::IniFormat);
             EXPECT_FALSE(pins.contains(QStringLiteral("vault.pin.x")));
         }},
        {"turn-off interrupted after the decryption, before its storage files were written back",
         [](HighRiskFolder &t) {
             t.setUp(false);
             QDir(t.data + QStringLiteral("/vault")).removeRecursively();
             // An ASSERT needs a function that returns void and leaves just that function. Here it
             // ends the lambda, and the loop below goes on to resume() and the checks.
             ASSERT_TRUE(HighRisk::markTurningOff(t.data, sealedPlaces().encoded()));
         },
         false,
         [](HighRiskFolder &t) {
             // The storage files existed nowhere but in the marker, so they have to be written
             // back before it is given up; otherwise the readable library would come back without
             // knowing where it is stored.
             EXPECT_EQ(HighRisk::storageFiles(t.data), sealedPlaces().files);
             EXPECT_FALSE(QFileInfo::exists(HighRisk::folder(t.data)));
         }},
        {"turn-off's clean-up stopped after the marker went, keys left beside the readable library",
         [](HighRiskFolder &t) {
             t.setUp(false);
             QDir(t.data + QStringLiteral("/vault")).removeRecursively();
             // No marker is left to tell of the turn-off. The readable database beside a missing
             // "vault" is what shows that the keys are leftovers and the mode is over.
             put(t.data + QStringLiteral("/tovranotes.sqlite3"));
         },
         false, [](HighRiskFolder &t) { EXPECT_FALSE(QFileInfo::exists(HighRisk::folder(t.data))); }},
        {"turn-off interrupted, library still held",
         [](HighRiskFolder &t) {
             t.setUp(false);
             // The marker alone doesn't end the mode. As "vault" is still there, the library can
             // be opened only through the gate, so the marker is withdrawn and the mode stays.
             put(HighRisk::turningOff(t.data));
         },
         true, [](HighRiskFolder &t) { EXPECT_FALSE(QFileInfo::exists(HighRisk::turningOff(t.data))); }},
        {"turn-off interrupted while its storage files waited in the marker, library still held",
         [](HighRiskFolder &t) {
             t.setUp(false);
             ASSERT_TRUE(HighRisk::markTurningOff(t.data, sealedPlaces().encoded()));
             put(HighRisk::turningOff(t.data) + QStringLiteral(".new"), "{}");
         },
         true,
         [](HighRiskFolder &t) {
             // The files in the marker must not be written out here: the library is still sealed,
             // and they would lie readable beside it.
             EXPECT_TRUE(HighRisk::storageFiles(t.data).empty());
             EXPECT_FALSE(QFileInfo::exists(HighRisk::turningOff(t.data)));
             EXPECT_FALSE(QFileInfo::exists(HighRisk::turningOff(t.data) + QStringLiteral(".new")));
         }},
    };
    // Each row gets a folder of its own instead of the fixture's, so what one state leaves behind
    // can't decide the next. The failure is checked apart from the gate, because a missing gate
    // alone is also the ordinary outcome.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HighRiskFolder t;
        c.arrange(t);
        const HighRiskLaunch::Resumed resumed = HighRiskLaunch::resume(t.data, t.environment());
        EXPECT_FALSE(resumed.failure);
        EXPECT_EQ(bool(resumed.gate), c.gate);
        c.check(t);
    }
}

// A try whose key stretch throws something that is no exception class fails as a try, and the
// process goes on.
TEST_F(HighRiskResume, ATryThatThrowsAnythingIsAFailedTry)
{
    setUp(false);
    class Throwing final : public KeyDerivation {
    public:
        SymmetricKey argon2id(const QByteArray &, const QByteArray &, const Argon2Parameters &) const override
        {
            // An int isn't derived from std::exception, so a handler for that class would let it
            // pass. The try must still end with a result, one that has no model.
            throw 42;
        }
    };
    HighRiskLaunch::Environment e = environment();
    // Just this copy of the environment gets the throwing stretch. The folder was set up before
    // with the fixture's own, so its keys are sound and the failure can come from nothing but the
    // try.
    e.kdf = std::make_shared<Throwing>();
    std::shared_ptr<HighRiskGate> gate = HighRiskLaunch::resume(data, e).gate;
    ASSERT_TRUE(gate);
    EXPECT_FALSE(unlock(*gate, privatePin).model);
}

TEST_F(HighRiskResume, ConvertedSetupBecomesTheModeAndStillOpens)
{
    setUp(false, QStringLiteral("hrsm-setup"));
    // The private library converted in place: a slotless manifest of its workspace in "vault".
    const QString held = HeldVault::directory(HighRisk::setupFolder(data), privateWorkspace).root();
    // This is the moment after the library was converted and before the setup folder got its final
    // name. "vault" being there is what makes resume() finish the setup, where without it the
    // setup is dropped.
    ASSERT_TRUE(QDir().rename(held, data + QStringLiteral("/vault")));
    // The qualification is needed: inside its own initializer the name already means the new
    // variable, which hides the member function.
    std::shared_ptr<HighRiskGate> gate = this->gate();
    ASSERT_TRUE(gate);
    EXPECT_TRUE(HighRisk::isSetUp(data));
    EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(data)));
    const HighRiskGate::Result opened = unlock(*gate, privatePin);
    ASSERT_TRUE(opened.model);
    EXPECT_EQ(titles(*opened.model), QStringList{QStringLiteral("Private plans")});
}

// Before anything is unlocked: storage files dropped in go, the keyring's sign-ins are emptied.
TEST_F(HighRiskResume, LaunchWipesStorageFilesAndKeyringTokens)
{
    setUp(false);
    put(data + QStringLiteral("/storage.json"), "{}");
    put(data + QStringLiteral("/storage-dropped.json"), "{}");
    // A JSON file that is no storage file, put there to show that the wipe goes by the storage
    // files' names and spares the rest of the folder.
    put(data + QStringLiteral("/notes.json"), "{}");
    auto storage = std::make_shared<MemoryTokens>();
    auto calendar = std::make_shared<MemoryTokens>();
    storage->store(someTokens(QStringLiteral("a")), QStringLiteral("dropbox"));
    calendar->store(someTokens(QStringLiteral("b")), QStringLiteral("google-1"));
    calendar->store(someTokens(QStringLiteral("c")), QStringLiteral("google-2"));
    HighRiskLaunch::Environment e = environment();
    // Both token stores are handed over, and the calendar's holds two accounts, so a wipe that
    // stopped after the first store or the first account would be noticed. The gate is made but
    // never unlocked, which shows that no credential is needed for it.
    e.tokens = {storage, calendar};
    ASSERT_TRUE(HighRiskLaunch::resume(data, e).gate);
    EXPECT_TRUE(HighRisk::storageFiles(data).empty());
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/notes.json")));
    EXPECT_TRUE(storage->stored.empty());
    EXPECT_TRUE(calendar->stored.empty());
}

TEST_F(HighRiskResume, ConfigDecidesTheKindAndADamagedOneAsksForAPasscode)
{
    setUp(false);
    EXPECT_EQ(gate()->kind(), CredentialKind::numeric);
    // Well-formed JSON with a kind that isn't known. It is treated like the missing file further
    // down: the passcode is asked for, since an alphanumeric entry takes digits too and so doesn't
    // shut out a numeric credential.
    put(HighRisk::folder(data) + QStringLiteral("/config.json"), "{\"version\":1,\"credentialKind\":\"pin\"}");
    EXPECT_EQ(gate()->kind(), CredentialKind::alphanumeric);
    QFile::remove(HighRisk::folder(data) + QStringLiteral("/config.json"));
    EXPECT_EQ(gate()->kind(), CredentialKind::alphanumeric);
}

// Without the keyring the keys can't be reached: the launch fails rather than show a lock
// screen that can't open a slotless vault.
TEST_F(HighRiskResume, UnreachableKeyringFailsOnlyWhenTheModeHasKeys)
{
    HighRiskLaunch::Environment e = environment();
    // With no device keys handed in, the launch has to reach them through the secret store, which
    // fails here. The first launch finds no mode and so reports nothing; after setUp() the same
    // environment gives a failure in place of the gate.
    e.bindings = nullptr;
    e.secrets = std::make_shared<BrokenSecretStore>();
    EXPECT_FALSE(HighRiskLaunch::resume(data, e).failure);
    setUp(false);
    const HighRiskLaunch::Resumed resumed = HighRiskLaunch::resume(data, e);
    EXPECT_FALSE(resumed.gate);
    EXPECT_EQ(resumed.failure, HighRiskLaunch::keyringFailure);
}

class HighRiskGates : public ::testing::Test, public HighRiskFolder {};

TEST_F(HighRiskGates, WaitTexts)
{
    // Seconds are rounded up to whole minutes, so that nobody is told to come back too early: 60
    // is still one minute, 61 is already two. Anything up to a minute says "a minute", and an hour
    // stays in minutes.
    const std::vector<std::pair<double, QString>> cases{
        {30, QStringLiteral("Try again in a minute.")},
        {60, QStringLiteral("Try again in a minute.")},
        {61, QStringLiteral("Try again in 2 minutes.")},
        {3600, QStringLiteral("Try again in 60 minutes.")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(HighRiskGate::waitMessage(seconds), text) << seconds;
}

// Each credential opens its own library with its role, flags and sign-ins; the wrong one is
// answered like any refusal and leaves the gate ready.
TEST_F(HighRiskGates, EachCredentialOpensItsOwnLibrary)
{
    // The setup arms destruction, yet the library opened below reports it as not armed. Only the
    // private library shows that flag, as PrivateLibraryReadsItsExportsSettingAndSignIns checks.
    setUp(true);
    std::shared_ptr<HighRiskGate> gate = this->gate();
    ASSERT_TRUE(gate);
    HighRiskGate::Result refused = unlock(*gate, wrongPin);
    EXPECT_FALSE(refused.model);
    // A wrong credential is an answer, not a failure: the text goes to the gate's message and the
    // result carries neither a model nor a failure.
    EXPECT_FALSE(refused.failure);
    EXPECT_EQ(gate->message(), QStringLiteral("Incorrect. Try again."));
    EXPECT_FALSE(gate->unlocking());

    HighRiskGate::Result decoy = unlock(*gate, decoyPin);
    ASSERT_TRUE(decoy.model);
    EXPECT_EQ(gate->message(), std::nullopt);
    AppModel &other = *decoy.model;
    EXPECT_EQ(titles(other), QStringList{QStringLiteral("Groceries")});
    EXPECT_EQ(other.presentation().highRisk(), HighRiskRole::decoyVault);
    EXPECT_FALSE(other.presentation().highRiskDestructionArmed());
    EXPECT_FALSE(other.presentation().exportsAllowed());
    ASSERT_TRUE(other.vault());
    EXPECT_TRUE(other.vault()->highRisk());
    EXPECT_EQ(AppPasteboard::policy(), AppPasteboard::Policy::general);
    EXPECT_EQ(other.resources().readableCopies, ResourceLibrary::ReadableCopies::once);
}

// Device keys over the keyring that note whether a job of the shared pool asked for them.
class PoolNotingBindings final : public DeviceBindingStore {
public:
    explicit PoolNotingBindings(std::shared_ptr<SecretStore> secrets) : m_keys(std::move(secrets)) {}
    // Atomic because the key calls come from the try's own thread while the test reads it from
    // another.
    std::atomic<bool> askedFromThePool{false};

    bool isHardwareBacked() const override { return false; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override
    {
        note();
        return m_keys.create(label);
    }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override
    {
        note();
        return m_keys.load(label);
    }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        note();
        return m_keys.rewrite(label, renew);
    }
    void destroy(const QString &label) override
    {
        note();
        m_keys.destroy(label);
    }

private:
    // Sets the flag and never clears it, so a single call from a pool job stays visible however
    // many others follow. It runs before the call is passed on, on the caller's thread, which is
    // the one inJob() has to be asked on.
    void note()
    {
        if (SharedPool::inJob())
            askedFromThePool = true;
    }
    SoftwareBindingStore m_keys;
};

// A try waits on the keyring and the TPM: on a thread of its own, so that the shared pool's only
// thread on one core stays free for the library it opens.
TEST_F(HighRiskGates, ATryAsksForTheDeviceKeysOffTheSharedPool)
{
    setUp(false);
    auto noting = std::make_shared<PoolNotingBindings>(secrets);
    bindings = noting;
    std::shared_ptr<HighRiskGate> gate = this->gate();
    ASSERT_TRUE(gate);
    // Making the gate may itself ask for keys. Clearing the flag here limits the check to the two
    // tries, one refused and one that opens a library.
    noting->askedFromThePool = false;
    EXPECT_FALSE(unlock(*gate, wrongPin).model);
    ASSERT_TRUE(unlock(*gate, decoyPin).model);
    EXPECT_FALSE(noting->askedFromThePool);
}

TEST_F(HighRiskGates, PrivateLibraryReadsItsExportsSettingAndSignIns)
{
    struct Case {
        std::optional<QString> stored;
        bool allowed;
    };
    // Exactly "1" allows exports. A missing value and other ways of saying yes count as no, so a
    // damaged setting closes the way out instead of opening it.
    const std::vector<Case> cases{{std::nullopt, false}, {QStringLiteral("true"), false},
                                  {QStringLiteral("yes"), false}, {QStringLiteral("1"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("none")).toStdString());
        HighRiskFolder folder;
        folder.setUp(true);
        {
            // The block ends the first gate and its model before the folder is opened again, so
            // the setting and the sign-in below come from the sealed library and not from memory.
            std::shared_ptr<HighRiskGate> gate = folder.gate();
            HighRiskGate::Result opened = unlock(*gate, privatePin);
            ASSERT_TRUE(opened.model);
            AppModel &model = *opened.model;
            EXPECT_EQ(model.presentation().highRisk(), HighRiskRole::privateVault);
            EXPECT_TRUE(model.presentation().highRiskDestructionArmed());
            await(model.store().tasks().setAppValue(QStringLiteral("hrsm.exportsAllowed"), c.stored));
            model.calendar().tokenVault().store(someTokens(QStringLiteral("cal")), QStringLiteral("google-1"));
        }
        std::shared_ptr<HighRiskGate> again = folder.gate();
        HighRiskGate::Result reopened = unlock(*again, privatePin);
        ASSERT_TRUE(reopened.model);
        EXPECT_EQ(reopened.model->presentation().exportsAllowed(), c.allowed);
        EXPECT_EQ(AppPasteboard::policy(),
                  c.allowed ? AppPasteboard::Policy::thisMacBriefly : AppPasteboard::Policy::keptInApp);
        EXPECT_EQ(reopened.model->resources().readableCopies,
                  c.allowed ? ResourceLibrary::ReadableCopies::everyTime : ResourceLibrary::ReadableCopies::refused);
        const std::optional<OAuthTokens> tokens = reopened.model->calendar().tokenVault().tokens(QStringLiteral("google-1"));
        ASSERT_TRUE(tokens);
        EXPECT_EQ(tokens->accessToken, QStringLiteral("cal"));
    }
    // The pasteboard policy belongs to the whole process, and the last case leaves it at
    // thisMacBriefly. It is put back so that later tests start from the general one.
    AppPasteboard::set(AppPasteboard::Policy::general);
}

TEST_F(HighRiskGates, OneAttemptAtATimeAndEmptyTextsChangeNothing)
{
    setUp(false);
    std::shared_ptr<HighRiskGate> gate = this->gate();
    // The stretch's calls are counted from here, so that the empty text and the second call can be
    // shown to have cost none.
    const int before = kdf->calls;
    QFuture<HighRiskGate::Result> empty = gate->unlock(QString());
    EXPECT_TRUE(empty.isFinished());
    EXPECT_FALSE(gate->unlocking());
    QFuture<HighRiskGate::Result> first = gate->unlock(wrongPin);
    EXPECT_TRUE(gate->unlocking());
    QFuture<HighRiskGate::Result> second = gate->unlock(wrongPin);
    // A call made while another try runs gets a finished future without a model at once. It is
    // neither queued nor joined to the first.
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(resultOf(second).model);
    await(first);
    // One try: both derivations of the one attempt, nothing of a second.
    EXPECT_EQ(kdf->calls - before, 2);
    EXPECT_EQ(gate->message(), QStringLiteral("Incorrect. Try again."));
}

// A device key that can't be used now is said so, each reason in its own words, never as a
// wrong credential, and the try isn't counted.
TEST_F(HighRiskGates, ADeviceKeyThatCantBeUsedNowIsToldApart)
{
    // In place before setUp(), so that the keys are made through it. Its problem is unset at that
    // point, and the loop then sets each reason in turn.
    const auto unusable = std::make_shared<UnusableBindings>(secrets);
    bindings = unusable;
    setUp(false);
    std::shared_ptr<HighRiskGate> gate = this->gate();
    ASSERT_TRUE(gate);
    // Taken before the three tries and compared after them: the private PIN was right each time,
    // so a key that can't be used mustn't bring the user nearer to a wait.
    const std::int64_t counted = gate->manager().limiter()->failures();
    QSet<QString> said;
    for (DeviceKeyProblem problem : {DeviceKeyProblem::unreachable, DeviceKeyProblem::lockedOut, DeviceKeyProblem::busy}) {
        unusable->problem = problem;
        EXPECT_FALSE(unlock(*gate, privatePin).model);
        ASSERT_TRUE(gate->message());
        EXPECT_TRUE(gate->message()->startsWith(QStringLiteral("Couldn't "))) << gate->message()->toStdString();
        EXPECT_NE(gate->message(), QStringLiteral("Incorrect. Try again."));
        said.insert(*gate->message());
    }
    EXPECT_EQ(said.size(), 3);
    EXPECT_EQ(gate->manager().limiter()->failures(), counted);
    unusable->problem.reset();
    EXPECT_TRUE(unlock(*gate, privatePin).model);
}

TEST_F(HighRiskGates, MissingLibraryFolderIsReportedAndTheNextTryGoesThroughAgain)
{
    setUp(false);
    // The decoy's keys are left alone and only its library folder goes, so the credential is
    // accepted and the opening fails afterwards. That is why the message differs from the one for
    // a wrong PIN.
    QDir(HeldVault::dataDirectory(HighRisk::folder(data), decoyWorkspace)).removeRecursively();
    std::shared_ptr<HighRiskGate> gate = this->gate();
    EXPECT_FALSE(unlock(*gate, decoyPin).model);
    EXPECT_EQ(gate->message(), QStringLiteral("TovraNotes couldn't open your notes."));
    // The growing count shows that the next try derives its keys afresh and that the failed one
    // didn't leave the gate busy.
    const int before = kdf->calls;
    EXPECT_TRUE(unlock(*gate, privatePin).model);
    EXPECT_GT(kdf->calls, before);
}

// With destruction armed, the second PIN opens the other notes and the first is refused for good.
TEST_F(HighRiskGates, ArmedSecondCredentialDestroysThePrivateKeys)
{
    setUp(true);
    // Each of the three lines asks for a gate of its own, so the refusal in the second must come
    // from what the first changed on disk and not from a gate's memory. The temporary gate lives
    // until the end of its statement, long enough for the try.
    EXPECT_TRUE(unlock(*gate(), decoyPin).model);
    EXPECT_FALSE(unlock(*gate(), privatePin).model);
    EXPECT_TRUE(unlock(*gate(), decoyPin).model);
}
