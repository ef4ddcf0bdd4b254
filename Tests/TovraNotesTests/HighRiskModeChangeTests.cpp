// Turning the high-risk mode on from an ordinary library and off again from the private one,
// end to end in one process: the checks that change nothing, what each credential opens
// afterwards, and the readable library that comes back; with the sample notes and the
// sealed token vault they rely on.
#include "HighRiskTestSupport.h"

#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Library/HighRiskSamples.h"
#include "TovraNotes/Library/SealedTokenVault.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/LaunchServices.h"
#include "TovraCore/Blocks.h"
#include "TovraPlatform/Continuation.h"
#include "TovraVault/VaultDirectory.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraStore/FileCalls.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SystemTpm.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSecurityMode/TpmKeysLock.h"

#include "../Support/SoftwareTpm.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <sys/file.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Waits and then reads, for any future. The parameter is taken by value, as copies of a QFuture
// share one state, so a call's return value can be passed straight in.
template <typename T>
T result(QFuture<T> future)
{
    await(future);
    return resultOf(future);
}

} // namespace

// Adds to the high-risk folder an ordinary library in the same data folder, the requests that turn
// the mode on and off, and a launch. A test can so go from one state to the other and back within
// one process.
class ChangeFolder : public HighRiskFolder {
public:
    std::shared_ptr<AppModel> ordinary()
    {
        auto store = NoteStore::open(data + QStringLiteral("/tovranotes.sqlite3"), [] { return Instant::now(); });
        auto storage = std::make_unique<StorageService>(StorageConfigurationStore(data));
        // On the first opening there is no storage configuration, so this computer is chosen and
        // its file written. Later openings find one and keep it, which is how a library turned
        // back, or one given cloud places beforehand, keeps its own.
        if (storage->needsSetup())
            storage->chooseLocal();
        auto model = std::make_shared<AppModel>(std::move(store), nullptr, std::move(storage));
        return model;
    }

    // A request that succeeds as it stands, made anew on each call. A test changes the one field
    // it is about, and the others can't be what refused it.
    HighRiskModel::Enabling request()
    {
        HighRiskModel::Enabling r;
        r.primary = privatePin;
        r.alternative = decoyPin;
        r.kind = CredentialKind::numeric;
        r.bindings = bindings;
        r.secrets = secrets;
        r.kdf = kdf;
        r.clock = clock;
        // The places to be cleaned and the account's settings all lie in the temporary folder, so
        // turning the mode on in a test doesn't reach the real user's caches or settings.
        r.leftovers = {temp.path() + QStringLiteral("/caches"), temp.path() + QStringLiteral("/tmp")};
        r.accountDefaults = std::make_shared<QSettings>(temp.path() + QStringLiteral("/account.ini"), QSettings::IniFormat);
        // The library's own sizes, on a disk with room: no test depends on the free space of the
        // machine it runs on (the cases about free space set their own).
        r.preview = [](const EncryptionMigration &migration) {
            // The sizes stay those of the real library and only the free space is replaced, by 1
            // TiB. The cast comes before the shift because 1 << 40 doesn't fit an int.
            EncryptionMigration::Preview preview = migration.preview();
            preview.freeBytes = std::int64_t(1) << 40;
            return preview;
        };
        return r;
    }

    HighRiskModel::TurningOff off(const QString &credential)
    {
        // Filled by position, so the order must follow the fields of TurningOff. The last one is
        // the keychain that gets the calendar's sign-ins back.
        return {credential, bindings, secrets, kdf, clock, calendarKeychain};
    }

    // A launch: the encryption's leftovers finished first, as the launch does, then the gate.
    std::shared_ptr<AppModel> open(const QString &credential)
    {
        // Must come before the gate: after a setup that stopped early the readable database may
        // still be there, and this is the step that clears it. Without the mode there is no gate,
        // and the caller gets null.
        finishEncryptionWork(data, data + QStringLiteral("/tovranotes.sqlite3"), {});
        std::shared_ptr<HighRiskGate> gate = this->gate();
        if (!gate)
            return nullptr;
        return result(gate->unlock(credential)).model;
    }

    // Kept by the fixture and shared with each turn-off request, so that a test can see which
    // sign-ins were handed back and whether any call came on the window thread.
    std::shared_ptr<MemoryTokens> calendarKeychain = std::make_shared<MemoryTokens>();
};

class HighRiskChange : public ::testing::Test, public ChangeFolder {};

TEST_F(HighRiskChange, OnWithTwoPinsThenOffFromThePrivateLibrary)
{
    {
        // The block closes the ordinary library before the launches below, as a real relaunch
        // would. The later blocks do the same for each of the two vaults.
        std::shared_ptr<AppModel> model = ordinary();
        await(model->store().notes().createNote(std::nullopt, QStringLiteral("My own note")));
        // Asserted first because the later check that no storage files are left would prove
        // nothing if there had been none.
        ASSERT_FALSE(HighRisk::storageFiles(data).empty());
        QDir().mkpath(data + QStringLiteral("/Clips"));
        HighRiskModel::Enabling r = request();
        // These become the whole of the decoy library, while "My own note" must turn up only in
        // the private one.
        r.samples = {{QUuid::createUuid(), QStringLiteral("Groceries"), QStringLiteral("Milk\nEggs")},
                     {QUuid::createUuid(), QStringLiteral("Weekend"), QStringLiteral("Call Mum")}};
        r.accountDefaults->setValue(QStringLiteral("account.settings"),
                                    QByteArray(R"({"settings":{"library":"x","theme":"dark"}})"));
        const HighRiskSetupOutcome outcome = result(HighRiskModel::enable(*model, r));
        // The streamed text is evaluated only when the assertion fails, so the failure is
        // dereferenced only when there is one.
        ASSERT_TRUE(outcome.succeeded()) << outcome.failure->toStdString();
        // After success the maintenance text stays up, as this model's library has been replaced
        // and a launch has to follow. The refused requests further down clear it, because there
        // the library goes on being used.
        EXPECT_EQ(model->presentation().maintenance(), QStringLiteral("Turning on High-Risk Security Mode\u2026"));
        EXPECT_FALSE(r.accountDefaults->value(QStringLiteral("account.settings")).toByteArray().contains("library"));
    }
    // Nothing readable is left beside the two vaults.
    EXPECT_TRUE(HighRisk::isSetUp(data));
    // The setup folder is gone because it has become the mode's own; both existing together would
    // be an interrupted state for the launch to sort out.
    EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(data)));
    EXPECT_TRUE(HighRiskLaunch::privateVaultCommitted(data));
    EXPECT_TRUE(HighRisk::storageFiles(data).empty());
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Clips")));

    {
        std::shared_ptr<AppModel> other = open(decoyPin);
        ASSERT_TRUE(other);
        EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/tovranotes.sqlite3")));
        // Sorted before comparing, so the test doesn't depend on the order in which the samples
        // are listed.
        QStringList samples = titles(*other);
        samples.sort();
        EXPECT_EQ(samples, (QStringList{QStringLiteral("Groceries"), QStringLiteral("Weekend")}));
        // The other library can't turn the mode off, and nothing is counted for asking.
        const HighRiskSetupOutcome refused = result(HighRiskModel::turnOff(*other, off(privatePin)));
        // The private PIN given here is the right one, so the refusal depends on which library is
        // open and not on the credential.
        EXPECT_EQ(refused.failure, QStringLiteral("High-Risk Security Mode can only be turned off from your own notes."));
    }
    {
        std::shared_ptr<AppModel> mine = open(privatePin);
        ASSERT_TRUE(mine);
        EXPECT_EQ(titles(*mine), QStringList{QStringLiteral("My own note")});
        EXPECT_EQ(HighRiskModel::credentialKind(*mine), CredentialKind::numeric);
        // The second credential is worded like a wrong one.
        for (const QString &text : {decoyPin, wrongPin})
            EXPECT_EQ(result(HighRiskModel::turnOff(*mine, off(text))).failure,
                      QStringLiteral("That isn't your private PIN or passcode."));
        EXPECT_TRUE(HighRisk::isSetUp(data));
        // A calendar sign-in is sealed into the library just before the turn-off, so that there is
        // something to hand back to the keychain.
        OAuthTokens tokens;
        tokens.accessToken = QStringLiteral("access");
        await(mine->store().tasks().setAppValue(SealedTokenVault::appValueKey,
                                                SealedTokenVault::encoded({{QStringLiteral("google-1"), tokens}})));
        const HighRiskSetupOutcome outcome = result(HighRiskModel::turnOff(*mine, off(privatePin)));
        ASSERT_TRUE(outcome.succeeded()) << outcome.failure->toStdString();
    }
    // The calendar's sign-in is back in the keychain; the readable library holds no sealed value.
    EXPECT_EQ(calendarKeychain->stored.count(QStringLiteral("google-1")), 1u);
    EXPECT_EQ(calendarKeychain->onWindowThread, 0);
    // The database is searched as bytes and not asked for the two values through the store, so the
    // names must not turn up in it at all.
    const QByteArray readable = NoteStore::serializedDatabase(data + QStringLiteral("/tovranotes.sqlite3"));
    EXPECT_FALSE(readable.contains("hrsm.storage"));
    EXPECT_FALSE(readable.contains(SealedTokenVault::appValueKey.toUtf8()));
    // The readable library is back with its storage files; the mode's folder is gone.
    EXPECT_FALSE(QFileInfo::exists(HighRisk::folder(data)));
    // Both halves of the mode have to go: the folder with its keys and the vault directory that
    // held the sealed library.
    EXPECT_FALSE(VaultDirectory::inside(data).exists());
    EXPECT_TRUE(HighRisk::storageFiles(data).count(QStringLiteral("storage.json")));
    std::shared_ptr<AppModel> back = ordinary();
    EXPECT_FALSE(back->store().isEncrypted());
    EXPECT_EQ(titles(*back), QStringList{QStringLiteral("My own note")});
}

// The checks before anything is written: each refusal leaves no staging folder and no keys.
TEST_F(HighRiskChange, ChecksThatChangeNothing)
{
    // A row changes one thing in an otherwise good request and gives the exact message expected.
    // The exact text matters, as it tells which of the checks stopped the request.
    struct Case {
        const char *name;
        std::function<void(HighRiskModel::Enabling &)> arrange;
        QString message;
    };
    EncryptionMigration::Preview roomy;
    roomy.freeBytes = std::int64_t(1) << 40;
    const std::vector<Case> cases{
        {"exactly 1.5 GiB passes the size check, then the credentials are refused",
         [roomy](HighRiskModel::Enabling &r) {
             // The preview is called after arrange has returned, so it holds its own copy of the
             // figures instead of a reference.
             r.preview = [roomy](const EncryptionMigration &) {
                 EncryptionMigration::Preview p = roomy;
                 // 1.5 × 1,073,741,824 bytes, the largest size still allowed. The limit itself
                 // passes.
                 p.databaseBytes = 1'610'612'736;
                 return p;
             };
             // Equal credentials are refused by a later check. Getting that message shows the size
             // check was passed, without building the vaults.
             r.alternative = r.primary;
         },
         QStringLiteral("Those can't be used. Choose others.")},
        {"one byte more is too large",
         [roomy](HighRiskModel::Enabling &r) {
             r.preview = [roomy](const EncryptionMigration &) {
                 EncryptionMigration::Preview p = roomy;
                 p.databaseBytes = 1'610'612'737;
                 return p;
             };
         },
         QStringLiteral("This library is too large to keep encrypted.")},
        {"free space one byte short",
         [](HighRiskModel::Enabling &r) {
             r.preview = [](const EncryptionMigration &) {
                 EncryptionMigration::Preview p;
                 p.databaseBytes = 1000;
                 p.attachmentBytes = 6400;
                 // Twice the database, the attachments, a further 100 bytes and 16 MiB come to
                 // 2,000 + 6,400 + 100 + 16,777,216 = 16,785,716. With 16,785,715 free the request
                 // is refused, so a change to the sum in the code has to be made here too.
                 p.freeBytes = 2 * 1000 + 6400 + 100 + 16'777'216 - 1;
                 return p;
             };
         },
         QStringLiteral("There isn't enough free space. Nothing was changed.")},
        {"no login password for this user",
         [](HighRiskModel::Enabling &r) {
             // request() doesn't ask for this check, so the tests don't depend on the account of
             // whoever runs them. The cases about it turn it on and bring their own answer.
             r.requirePassword = true;
             r.loginPassword = [] { return LoginPassword::Answer::none; };
         },
         QStringLiteral("Set a login password for this computer in the system settings first.")},
        {"no account service to say",
         [](HighRiskModel::Enabling &r) {
             // Not knowing is refused just as having no password is, but with a message of its
             // own, since setting a password wouldn't help here.
             r.requirePassword = true;
             r.loginPassword = [] { return LoginPassword::Answer::unknown; };
         },
         QStringLiteral("Couldn't check that this computer has a login password: the system's accounts service "
                        "(AccountsService) doesn't answer, and High-Risk Security Mode isn't turned on without "
                        "that check.")},
        {"a login password passes the check, then the credentials are refused",
         [roomy](HighRiskModel::Enabling &r) {
             r.requirePassword = true;
             // The password check gives way to the next ones, and the equal credentials then stop
             // the request, as in the case about the size.
             r.loginPassword = [] { return LoginPassword::Answer::set; };
             r.preview = [roomy](const EncryptionMigration &) { return roomy; };
             r.alternative = r.primary;
         },
         QStringLiteral("Those can't be used. Choose others.")},
        {"no keyring",
         [](HighRiskModel::Enabling &r) {
             // Without device keys handed in, they must be reached through the secret store. That
             // one is broken, so the request ends before any staging folder is made.
             r.bindings = nullptr;
             r.secrets = std::make_shared<BrokenSecretStore>();
         },
         QStringLiteral("This computer can't keep the keys High-Risk Security Mode needs: TovraNotes couldn't reach "
                        "the desktop's keyring.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder and library, so the four checks below speak for that row
        // alone.
        ChangeFolder t;
        std::shared_ptr<AppModel> model = t.ordinary();
        HighRiskModel::Enabling r = t.request();
        c.arrange(r);
        EXPECT_EQ(result(HighRiskModel::enable(*model, r)).failure, c.message);
        EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(t.data)));
        EXPECT_FALSE(HighRisk::isSetUp(t.data));
        // The library must be left as usable as before: nothing staged, no mode, still readable,
        // and no maintenance text in its way.
        EXPECT_EQ(model->presentation().maintenance(), std::nullopt);
        EXPECT_FALSE(model->store().isEncrypted());
    }
}

// The account service may take seconds to say: it is asked off the main thread, and off the
// shared pool, whose only thread on one core the rest of the application needs meanwhile.
TEST_F(HighRiskChange, TheLoginPasswordIsAskedOffTheMainThread)
{
    std::shared_ptr<AppModel> model = ordinary();
    HighRiskModel::Enabling r = request();
    r.requirePassword = true;
    // Shared and atomic, because the request holds a copy of the lambda and another thread runs
    // it. The starting values are the failing ones: if the question were never asked, the null
    // thread and the true flag would both be caught.
    auto askedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    auto onPool = std::make_shared<std::atomic<bool>>(true);
    r.loginPassword = [askedOn, onPool] {
        *askedOn = QThread::currentThread();
        *onPool = SharedPool::inJob();
        // This answer ends the request at the password check, so the test needs no keys and leaves
        // no vault.
        return LoginPassword::Answer::none;
    };
    EXPECT_EQ(result(HighRiskModel::enable(*model, r)).failure,
              QStringLiteral("Set a login password for this computer in the system settings first."));
    ASSERT_NE(askedOn->load(), nullptr);
    EXPECT_NE(askedOn->load(), QCoreApplication::instance()->thread());
    EXPECT_FALSE(onPool->load());
}

TEST_F(HighRiskChange, InterruptedAfterCommitLeavesTheCleanUpToTheLaunch)
{
    {
        std::shared_ptr<AppModel> model = ordinary();
        HighRiskModel::Enabling r = request();
        // Stops the request just after the mode has been committed. It still counts as a success,
        // since both vaults are complete and only the clean-up of the readable files is left over.
        r.interruptedAfterCommit = true;
        ASSERT_TRUE(result(HighRiskModel::enable(*model, r)).succeeded());
    }
    EXPECT_TRUE(HighRisk::isSetUp(data));
    EXPECT_FALSE(HighRisk::storageFiles(data).empty());
    // The readable library, still there until the launch, never held the sealed storage files.
    EXPECT_FALSE(NoteStore::serializedDatabase(data + QStringLiteral("/tovranotes.sqlite3")).contains("hrsm.storage"));
    // The launch finishes it: storage files go, and both credentials open.
    std::shared_ptr<AppModel> mine = open(privatePin);
    ASSERT_TRUE(mine);
    // The storage files were sealed into the private library as an app value. The launch can
    // delete the readable ones without losing them, and a later turn-off can write them back.
    EXPECT_TRUE(result(mine->store().tasks().appValue(QStringLiteral("hrsm.storage"))));
    // The private library is closed before the next launch, which works on the same data folder.
    mine.reset();
    EXPECT_TRUE(HighRisk::storageFiles(data).empty());
    EXPECT_TRUE(open(decoyPin));
}

TEST(HighRiskSamples, DrawsFromThePoolWithNewIdentifiers)
{
    // Nothing asked for gives nothing, and 25 asked for gives 20: a draw stops at the size of the
    // pool and doesn't repeat notes to fill up.
    EXPECT_TRUE(HighRiskSamples::draw(0).empty());
    const std::vector<HighRiskSamples::Note> all = HighRiskSamples::draw(25);
    ASSERT_EQ(all.size(), 20u);
    QSet<QUuid> ids;
    QSet<QString> titles;
    for (const auto &note : HighRiskSamples::pool())
        ids.insert(note.id), titles.insert(note.title);
    for (const auto &note : all) {
        // The set starts with the pool's own identifiers and grows by each drawn one, so this
        // catches a reused pool identifier as well as one given twice.
        EXPECT_FALSE(ids.contains(note.id));
        EXPECT_TRUE(titles.contains(note.title));
        ids.insert(note.id);
    }
    // 20 from the pool and 20 drawn. The sum also shows that the pool has no identifier twice.
    EXPECT_EQ(ids.size(), 40);
}

TEST(HighRiskSamples, WritesTrimmedParagraphsAndSkipsEmptyNotes)
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    // Four notes go in and three come out. The first is blank in both title and text once trimmed,
    // so it isn't written; a title alone is enough for a note.
    HighRiskSamples::add({{QUuid::createUuid(), QStringLiteral("   "), QStringLiteral("\n  \n")},
                          {QUuid::createUuid(), QStringLiteral(" Car "), QStringLiteral("  Wiper blades \t\n\n")},
                          {QUuid::createUuid(), QStringLiteral("Title only"), QString()},
                          {QUuid::createUuid(), QStringLiteral("Three"), QStringLiteral("a\r\nb\r\nc")}},
                         *store);
    std::map<QString, std::vector<QString>> paragraphs;
    QFuture<std::vector<NoteSummary>> all =
        store->search().notes(NoteScope::all(), NoteSort::title, SortDirection::ascending);
    await(all);
    ASSERT_EQ(resultOf(all).size(), 3u);
    for (const NoteSummary &summary : resultOf(all)) {
        QFuture<std::pair<Note, DocNode>> note = store->notes().note(summary.id);
        await(note);
        std::vector<QString> texts;
        // The blocks' plain texts are gathered in document order, so the comparisons below cover
        // how many paragraphs there are as well as what they say.
        for (const Block &block : Blocks::flatten(resultOf(note).second))
            texts.push_back(block.plainText());
        paragraphs[summary.title] = texts;
    }
    EXPECT_EQ(paragraphs[QStringLiteral("Car")], std::vector<QString>{QStringLiteral("Wiper blades")});
    // A note without text has one empty paragraph, not none.
    EXPECT_EQ(paragraphs[QStringLiteral("Title only")], std::vector<QString>{QString()});
    EXPECT_EQ(paragraphs[QStringLiteral("Three")],
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(SealedTokenVaults, WritesThroughAndRemovesTheValueWhenEmpty)
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    OAuthTokens tokens;
    tokens.accessToken = QStringLiteral("access");
    SealedTokenVault vault(*store, {});
    // Replacing an account that isn't there is refused and writes nothing, so a late token refresh
    // can't bring back a sign-in that was removed.
    EXPECT_FALSE(vault.replace(tokens, QStringLiteral("c1")));
    EXPECT_FALSE(result(store->tasks().appValue(SealedTokenVault::appValueKey)));
    vault.store(tokens, QStringLiteral("c1"));
    // Read through the store and not through the vault, right after the call: the new value is
    // already in the library and not just in the vault's memory.
    EXPECT_EQ(result(SealedTokenVault::tokens(*store)).at(QStringLiteral("c1")).accessToken, QStringLiteral("access"));
    tokens.accessToken = QStringLiteral("newer");
    EXPECT_TRUE(vault.replace(tokens, QStringLiteral("c1")));
    EXPECT_EQ(result(SealedTokenVault::tokens(*store)).at(QStringLiteral("c1")).accessToken, QStringLiteral("newer"));
    // Taking out the last account removes the app value itself, so the library doesn't keep an
    // empty one that tells of former sign-ins.
    vault.remove(QStringLiteral("c1"));
    EXPECT_FALSE(result(store->tasks().appValue(SealedTokenVault::appValueKey)));
    // Damaged or foreign values read as none.
    for (const QString &bad : {QStringLiteral("not json"), QStringLiteral("[1,2]"), QStringLiteral("{\"c\":5}")})
        EXPECT_TRUE(SealedTokenVault::decode(bad).empty()) << bad.toStdString();
}

namespace {

// The credential's identifier contains the kind, so a primary and a secondary place of different
// kinds don't share a sign-in.
ProviderConfiguration place(StorageProviderKind kind)
{
    ProviderConfiguration configuration;
    configuration.kind = kind;
    configuration.credentialID = QStringLiteral("credential-") + StorageProviderKinds::rawValue(kind);
    configuration.account = ProviderAccount{QStringLiteral("me"), std::nullopt};
    return configuration;
}

} // namespace

// A library whose storage places are chosen by the test. The models it makes keep a pointer to it
// in their provider override, so it must outlive them.
class CloudFolder : public ChangeFolder {
public:
    std::shared_ptr<AppModel> configured(const ProviderConfiguration &primary,
                                         const std::optional<ProviderConfiguration> &secondary)
    {
        // Saved before ordinary() opens the library, which then finds its storage configured and
        // doesn't choose this computer over it.
        StorageConfigurationStore(data).save(StorageConfiguration::make(primary, secondary, std::nullopt, Instant(1)));
        auto model = ordinary();
        // The Dropbox place is a folder on this computer.
        model->storage().providerOverride = [this](const ProviderConfiguration &c) -> std::shared_ptr<StorageProvider> {
            if (c.kind != StorageProviderKind::dropbox)
                return nullptr;
            return std::make_shared<FolderStorageProvider>(remote, StorageProviderKind::dropbox);
        };
        return model;
    }
    // The base class and its temporary folder are built before this initializer runs, so the path
    // can be used here. The folder itself isn't created until a test wants a copy to be there.
    QString remote = temp.path() + QStringLiteral("/remote");
};

class HighRiskCloudCopies : public ::testing::Test, public CloudFolder {};

TEST_F(HighRiskCloudCopies, CopiesAreTheRemotePlacesInOrder)
{
    struct Case {
        StorageProviderKind primary;
        std::optional<StorageProviderKind> secondary;
        std::vector<StorageProviderKind> copies;
    };
    using K = StorageProviderKind;
    // The primary comes before the secondary. This computer's own storage is no copy and is left
    // out, while a chosen folder does count as one, even though it may lie on the same machine.
    const std::vector<Case> cases{{K::dropbox, K::box, {K::dropbox, K::box}},
                                  {K::local, K::box, {K::box}},
                                  {K::folder, std::nullopt, {K::folder}},
                                  {K::local, std::nullopt, {}}};
    for (const Case &c : cases) {
        // Declared before the model and so destroyed after it, as the model's override points back
        // into it.
        CloudFolder t;
        std::shared_ptr<AppModel> model =
            t.configured(place(c.primary), c.secondary ? std::optional(place(*c.secondary)) : std::nullopt);
        std::vector<K> kinds;
        for (const ProviderConfiguration &copy : HighRiskModel::cloudCopies(*model))
            kinds.push_back(copy.kind);
        EXPECT_EQ(kinds, c.copies) << StorageProviderKinds::rawValue(c.primary).toStdString();
    }
}

TEST_F(HighRiskCloudCopies, ACopyNotChosenForOrNotAllDeletedTurnsNothingOn)
{
    // Gives the Dropbox place a folder with a file in it, so that its deletion later can be seen
    // on disk.
    QDir().mkpath(remote);
    QFile marker(remote + QStringLiteral("/tovra.json"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    std::shared_ptr<AppModel> model = configured(place(StorageProviderKind::dropbox), place(StorageProviderKind::box));
    HighRiskModel::Enabling r = request();
    // No choice has been made for the copies yet, so the request ends with a question that names
    // both places, and the remote folder must still be there.
    EXPECT_EQ(result(HighRiskModel::enable(*model, r)).failure,
              QStringLiteral("Choose what happens to your notes' copy at Dropbox and Box."));
    EXPECT_TRUE(QFileInfo::exists(remote));

    // Now Dropbox's copy can be deleted and Box's can't. The request has to stop there, although
    // the first deletion can't be undone, and the message says so.
    r.cloudCopy = CloudCopyChoice::remove;
    const HighRiskSetupOutcome outcome = result(HighRiskModel::enable(*model, r));
    EXPECT_EQ(outcome.failure,
              QStringLiteral("Your notes' copy at Box couldn't all be deleted (some of it may be gone), so High-Risk "
                             "Security Mode wasn't turned on. Your notes on this computer weren't changed. They no "
                             "longer sync with Dropbox and Box: delete what's left of TovraNotes' folder at Box "
                             "yourself, then try again."));
    // Dropbox's copy went; the library falls back to this computer, readable and writable.
    EXPECT_FALSE(QFileInfo::exists(remote));
    ASSERT_TRUE(model->storage().configuration());
    // The configuration drops both remote places, so the library doesn't sync with a copy that is
    // gone or half deleted.
    EXPECT_EQ(model->storage().configuration()->primary.kind, StorageProviderKind::local);
    EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(data)));
    EXPECT_FALSE(model->store().isEncrypted());
    EXPECT_EQ(model->presentation().maintenance(), std::nullopt);
    // No sealed storage files may stay behind in a library that was not encrypted after all.
    EXPECT_FALSE(result(model->store().tasks().appValue(QStringLiteral("hrsm.storage"))));
    await(model->store().notes().createNote(std::nullopt, QStringLiteral("Still writable")));
}

namespace {
// The decrypted copy finds no room.
class NoRoomForWrites : public FileCalls {
public:
    // Fails as write(2) does on a full disk, with -1 and errno set. The other file calls are
    // inherited and work, so the decryption gets as far as its first write.
    ssize_t write(int, const void *, std::size_t) const override
    {
        errno = ENOSPC;
        return -1;
    }
};
} // namespace

// A decryption that can't finish is rolled back: the mode, its sealed values and the library as they were.
TEST_F(HighRiskChange, AFailedTurnOffLeavesTheModeAsItWas)
{
    {
        std::shared_ptr<AppModel> model = ordinary();
        // The mode is turned on here with an untouched request(). Further down a local variable of
        // that name hides the function.
        ASSERT_TRUE(result(HighRiskModel::enable(*model, request())).succeeded());
    }
    std::shared_ptr<AppModel> mine = open(privatePin);
    ASSERT_TRUE(mine);
    OAuthTokens tokens;
    tokens.accessToken = QStringLiteral("access");
    await(mine->store().tasks().setAppValue(SealedTokenVault::appValueKey,
                                            SealedTokenVault::encoded({{QStringLiteral("google-1"), tokens}})));
    HighRiskModel::TurningOff request = off(privatePin);
    // Only the file calls are exchanged; the credential is right, so the turn-off passes its
    // checks and fails in the work itself.
    request.files = std::make_shared<NoRoomForWrites>();
    const HighRiskSetupOutcome outcome = result(HighRiskModel::turnOff(*mine, request));
    EXPECT_EQ(outcome.failure, QStringLiteral("Turning it off stopped before it was done. Your notes are as they were."));
    EXPECT_TRUE(HighRisk::isSetUp(data));
    // A marker left behind would make the next launch take the turn-off for an interrupted one.
    EXPECT_FALSE(QFileInfo::exists(HighRisk::turningOff(data)));
    EXPECT_EQ(mine->presentation().maintenance(), std::nullopt);
    // The locks taken for the decryption must be given back, or the note written at the end of
    // this test couldn't be saved.
    EXPECT_FALSE(mine->vault()->holdsLocks());
    EXPECT_TRUE(result(mine->store().tasks().appValue(QStringLiteral("hrsm.storage"))));
    // The sign-ins stay sealed, and only there.
    EXPECT_TRUE(calendarKeychain->stored.empty());
    EXPECT_EQ(calendarKeychain->onWindowThread, 0);
    // The sign-ins are still in the sealed library and none reached the keychain, so they exist in
    // one place only, as before the attempt.
    EXPECT_EQ(result(SealedTokenVault::tokens(mine->store())).count(QStringLiteral("google-1")), 1u);
    await(mine->store().notes().createNote(std::nullopt, QStringLiteral("Written after")));
}

namespace {

// The threads that asked the TPM (through the device binding store over it) and its keys lock.
struct AskedThreads {
    std::mutex mutex;
    std::vector<std::pair<QString, QThread *>> calls;
    void add(const QString &what)
    {
        const std::lock_guard guard(mutex);
        // Notes the thread it is called on, so it has to be called directly from the recorded call
        // and not handed to another thread first.
        calls.emplace_back(what, QThread::currentThread());
    }
    // Returns a copy made under the lock, so a caller can go through it while other threads still
    // add calls.
    std::vector<std::pair<QString, QThread *>> all()
    {
        const std::lock_guard guard(mutex);
        return calls;
    }
    // Goes through all() and takes no lock itself: std::mutex isn't recursive, and locking it
    // twice on one thread would be undefined.
    int count(const QString &what)
    {
        int n = 0;
        for (const auto &call : all())
            n += call.first == what;
        return n;
    }
};

// Notes each call and its thread, then passes it on unchanged. discard() and reclaim() are
// overridden along with the rest, since otherwise the base class's own versions would run and the
// store inside would neither be asked nor recorded.
class RecordedBindings final : public DeviceBindingStore {
public:
    RecordedBindings(std::shared_ptr<DeviceBindingStore> inner, std::shared_ptr<AskedThreads> asked)
        : m_inner(std::move(inner)), m_asked(std::move(asked))
    {
    }
    bool isHardwareBacked() const override
    {
        m_asked->add(QStringLiteral("isHardwareBacked"));
        return m_inner->isHardwareBacked();
    }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override
    {
        m_asked->add(QStringLiteral("create"));
        return m_inner->create(label);
    }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override
    {
        m_asked->add(QStringLiteral("load"));
        return m_inner->load(label);
    }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        m_asked->add(QStringLiteral("rewrite"));
        return m_inner->rewrite(label, renew);
    }
    void destroy(const QString &label) override
    {
        m_asked->add(QStringLiteral("destroy"));
        m_inner->destroy(label);
    }
    void discard(const QString &label) override
    {
        m_asked->add(QStringLiteral("discard"));
        m_inner->discard(label);
    }
    qsizetype reclaim() override
    {
        m_asked->add(QStringLiteral("reclaim"));
        return m_inner->reclaim();
    }

private:
    std::shared_ptr<DeviceBindingStore> m_inner;
    std::shared_ptr<AskedThreads> m_asked;
};

} // namespace

// A setup refused and one that succeeds, the launch's repairs, unlocking, turning off (whose end
// discards the mode's keys) and the launch's discard of a stale setup: none asks the TPM or
// waits on its keys lock on the window thread, where a second copy holding the lock or a TPM that
// stalls would freeze the window.
TEST_F(HighRiskChange, TheTpmAndItsLockAreAskedOffTheWindowThread)
{
    QString why;
    const auto swtpm = swtpm::SoftwareTpm::start(&why);
    ASSERT_TRUE(swtpm) << why.toStdString();
    // Connected once, here on the test's thread and outside the record. What counts is who asks
    // SystemTpm for it afterwards, which the lambda below notes as "connect".
    const std::shared_ptr<Tpm> tpm = Tpm::connect(swtpm->tcti());
    const auto asked = std::make_shared<AskedThreads>();
    SystemTpm system([asked, tpm] {
        asked->add(QStringLiteral("connect"));
        return tpm;
    });
    bindings = std::make_shared<RecordedBindings>(DeviceBinding::platformDefault(secrets, system), asked);
    // The lock file goes to the temporary folder, and the wrapped flock still takes the real lock,
    // so the locking behaves as usual and is merely recorded.
    TpmKeysLock::setFolder(temp.path());
    TpmKeysLock::setCalls({nullptr, [asked](int fd, int operation) {
                               asked->add(QStringLiteral("flock"));
                               return ::flock(fd, operation);
                           }});
    // A launch in its two steps: the repairs run on their own and are waited for, then the gate is
    // made from what they found. The order is fixed, as gateOf() takes the repairs' result.
    const auto launch = [&]() -> std::shared_ptr<HighRiskGate> {
        QFuture<HighRiskLaunch::Repaired> repaired = HighRiskLaunch::repairAlone(data, environment());
        await(repaired);
        return HighRiskLaunch::gateOf(data, environment(), resultOf(repaired)).gate;
    };

    {
        std::shared_ptr<AppModel> model = ordinary();
        HighRiskModel::Enabling refused = request();
        refused.alternative = refused.primary;
        EXPECT_EQ(result(HighRiskModel::enable(*model, refused)).failure, QStringLiteral("Those can't be used. Choose others."));
        const HighRiskSetupOutcome outcome = result(HighRiskModel::enable(*model, request()));
        ASSERT_TRUE(outcome.succeeded()) << outcome.failure->toStdString();
    }
    // Both requests together made two keys. The refused one made none, so nothing is left in the
    // TPM from it.
    EXPECT_EQ(asked->count(QStringLiteral("create")), 2);
    {
        const std::shared_ptr<HighRiskGate> gate = launch();
        ASSERT_TRUE(gate);
        std::shared_ptr<AppModel> mine = result(gate->unlock(privatePin)).model;
        ASSERT_TRUE(mine);
        const HighRiskSetupOutcome outcome = result(HighRiskModel::turnOff(*mine, off(privatePin)));
        ASSERT_TRUE(outcome.succeeded()) << outcome.failure->toStdString();
    }
    // As many keys dropped as were made: the turn-off leaves none behind.
    EXPECT_EQ(asked->count(QStringLiteral("discard")), 2);

    // A setup left unfinished, made off the window thread as a crashed run made it.
    std::async(std::launch::async, [&] { setUp(false, QStringLiteral("hrsm-setup")); }).get();
    // The stale setup has no converted library, so the launch gives no gate and removes the
    // folder. Its two keys bring the discards from 2 to 4.
    EXPECT_FALSE(launch());
    EXPECT_FALSE(QFileInfo::exists(HighRisk::setupFolder(data)));
    EXPECT_EQ(asked->count(QStringLiteral("discard")), 4);
    // The lock's folder and calls belong to the whole process. They are reset so that later tests
    // neither use the temporary folder nor add to this record.
    TpmKeysLock::setCalls({});
    TpmKeysLock::setFolder(QString());

    // These two make sure that the lock was taken and the reclaiming ran; the loop below would
    // also pass for calls that never happened.
    EXPECT_GT(asked->count(QStringLiteral("flock")), 0);
    EXPECT_GT(asked->count(QStringLiteral("reclaim")), 0);
    // The threads are compared by address and not dereferenced, as most may have ended by now. The
    // window thread still runs, so its address can't have been given to another.
    for (const auto &[what, thread] : asked->all())
        EXPECT_NE(thread, QCoreApplication::instance()->thread()) << what.toStdString();
}

// A launch without the mode's files reclaims leftover TPM keys only where this data folder ever
// had TPM keys made or dropped (its keys lock file is there): other launches read nothing of the
// keyring for it. A keyring that fails is said in the log, never thrown.
TEST(HighRiskLaunches, ALaunchReclaimsTpmKeysOnlyWhereTheyWereEverHandled)
{
    class CountedSecrets final : public SecretStore {
    public:
        std::atomic<int> reads = 0;
        std::optional<QByteArray> read(const QString &) override
        {
            // Counts before it throws, so a read that failed is still seen. As every read fails,
            // the second reclaimKeys() call below also shows that the exception doesn't come out
            // of it.
            ++reads;
            throw SecurityModeError::keychain(SecurityModeError::noSecretService);
        }
        void write(const QByteArray &, const QString &) override {}
        void remove(const QString &) override {}
    };
    QTemporaryDir data;
    TpmKeysLock::setFolder(data.path());
    const auto secrets = std::make_shared<CountedSecrets>();
    HighRiskLaunch::reclaimKeys(secrets);
    EXPECT_EQ(secrets->reads, 0);

    // Any key made or dropped under the lock leaves its file.
    PlatformBindingStore(std::make_shared<MemorySecretStore>(), [] { return nullptr; }).discard(QStringLiteral("x"));
    // Dropping a key that was never made, with no TPM to be had, is enough to leave the lock file.
    // Asserted because the count after it depends on that file.
    ASSERT_TRUE(DeviceBinding::keysHandledHere());
    HighRiskLaunch::reclaimKeys(secrets);
    EXPECT_GT(secrets->reads, 0);
    TpmKeysLock::setFolder(QString());
}

// The same through the launch itself: the keys lock file in the data folder is what makes it look.
TEST(HighRiskLaunches, TheLaunchReclaimsTpmKeysWhereTheLockFileIs)
{
    class CountedSecrets final : public SecretStore {
    public:
        std::atomic<int> reads = 0;
        std::optional<QByteArray> read(const QString &) override
        {
            ++reads;
            // An empty keyring that answers, unlike the failing one above: here it only matters
            // whether the launch looks.
            return std::nullopt;
        }
        void write(const QByteArray &, const QString &) override {}
        void remove(const QString &) override {}
    };
    for (const bool lockFile : {false, true}) {
        SCOPED_TRACE(lockFile ? "a lock file" : "no lock file");
        QTemporaryDir data;
        const QString library = data.filePath(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(library));
        if (lockFile) {
            // The folder is set just long enough for the lock file to be made and is then cleared,
            // so the launch has to find the file through its own data folder.
            TpmKeysLock::setFolder(library);
            PlatformBindingStore(std::make_shared<MemorySecretStore>(), [] { return nullptr; }).discard(QStringLiteral("x"));
            TpmKeysLock::setFolder(QString());
        }
        const auto secrets = std::make_shared<CountedSecrets>();
        // Set before the launch starts, so that its reads go to the counting store and not to the
        // desktop's keyring.
        Launch::setHighRiskSecrets(secrets);
        {
            test::ScopedEnv env("TOVRANOTES_DATA_DIR", library.toUtf8());
            Launch launch = Launch::start();
            ASSERT_EQ(launch.state(), Launch::State::ready) << launch.message().toStdString();
            // Lets the shared pool's jobs end before the reads are counted; a launch that is ready
            // may still have work there.
            SharedPool::waitForDone();
        }
        // Both settings outlive the launch, so they are cleared in each round: the second must not
        // start with the first one's secrets or folder.
        Launch::setHighRiskSecrets(nullptr);
        TpmKeysLock::setFolder(QString());
        // Checks both directions at once: some reads with the lock file, none at all without it.
        EXPECT_EQ(secrets->reads > 0, lockFile) << secrets->reads;
    }
}
