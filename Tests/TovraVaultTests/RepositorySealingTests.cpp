/*
 * Checks how a library's readable sync repository is turned into an encrypted one in the same
 * place, against real SQLite libraries and a folder in a temporary directory. Sealing writes
 * vault.json, puts a placeholder over tovra.json and, for the primary target, pulls once more; a
 * normal sync then uploads through the encrypting provider, and the conversion overwrites the
 * readable files that are left. The tests follow this through two channels: the log of calls that
 * reached the place, and the sync meta values in the library that record how far sealing got. The
 * fixture supplies a place that already holds readable data from two devices, while the tests
 * after it build their own places.
 */
#include "RepositorySupport.h"

#include "TovraSync/RepositoryFormat.h"
#include "TovraVault/EncryptedSyncProvider.h"

#include "SyncTestSupport/StorageRefusal.h"

namespace tovra {
namespace {

using namespace test;
using State = EncryptingStorageProvider::RepositoryState;
using RefusalKind = EncryptedRepositoryError::Kind;

// Gives the kind of refusal that f ends in, or nullopt when f returns normally, so comparing the
// result with a kind also fails if nothing was refused. Exceptions of other types pass through and
// fail the test.
template <typename F>
std::optional<RefusalKind> repositoryRefusal(F &&f)
{
    try {
        f();
    } catch (const EncryptedRepositoryError &e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST(RepositoryDecoyTest, ThePlaceholderAndTheNotice)
{
    EXPECT_EQ(EncryptingStorageProvider::notice().size(), 74);
    EXPECT_EQ(EncryptingStorageProvider::notice(),
              "This TovraNotes library is encrypted now; this readable copy was removed.\n");
    const QByteArray decoy = EncryptingStorageProvider::decoy();
    const RepositoryDescriptor readable{ID::make(), Instant(1), 19};
    // A placeholder is known by exact values and types: an extra key is accepted, but 1000001, the
    // number as a string, a capital E or a missing libraryId is not. The last three inputs are an
    // array, plain text and 300 unclosed brackets, which must give false and not an exception.
    const struct {
        QByteArray bytes;
        bool decoy;
    } cases[] = {
        {decoy, true},
        {"{\"libraryId\": \"encrypted\", \"documentSchema\": 1000000, \"other\": [1]}", true},
        {"{\"libraryId\": \"encrypted\", \"documentSchema\": 1000001}", false},
        {"{\"libraryId\": \"encrypted\", \"documentSchema\": \"1000000\"}", false},
        {"{\"libraryId\": \"Encrypted\", \"documentSchema\": 1000000}", false},
        {"{\"documentSchema\": 1000000}", false},
        {readable.encoded(), false},
        {"[\"encrypted\", 1000000]", false},
        {"not json", false},
        {QByteArray(300, '['), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.left(80).toStdString());
        EXPECT_EQ(EncryptingStorageProvider::isDecoy(c.bytes), c.decoy);
    }
    // Readers of plain repositories refuse it, whatever schema they know.
    EXPECT_THROW(RepositoryDescriptor::decode(decoy, std::numeric_limits<std::int64_t>::max()), AppError);
}

// A library A with an open vault, a readable repository at a folder place that A synced with,
// and a second device B that still syncs with it readably.
class SealingTest : public ::testing::Test {
protected:
    // A creates the readable repository, B joins it, and A's second sync fetches what B added, so
    // both devices know both notes before sealing. Clearing the log at the end means a test sees
    // only its own calls in it.
    void SetUp() override
    {
        a.add(QStringLiteral("alpha-title-token"), "alpha-attachment-bytes");
        b.add(QStringLiteral("bravo-title-token"), "bravo-attachment-bytes");
        a.sync(plainA);
        b.sync(plainB);
        a.sync(plainA);
        a.place->clearLog();
    }
    // Reads the folder directly and not through the recorder, so looking at the files adds nothing
    // to the log.
    std::map<QString, QByteArray> placeFiles() { return filesBelow(dir.filePath(QStringLiteral("place"))); }
    // Runs what the sync service runs; the number of files overwritten by the notice.
    int fullRun(EncryptedLibrary &l, const QString &target = QStringLiteral("primary"))
    {
        // Each run gets a new provider, so what one run passes to the next has to come from the
        // place or the library's meta values.
        auto provider = l.provider();
        // The last argument is true only for the primary target, the one whose sealing includes a
        // pull. The order matters: prepare, then sync, then convert if the preparation asked for
        // it; otherwise the result is 0.
        const auto prepared = provider->prepareSync(*l.store, target, target == u"primary");
        l.sync(provider, target);
        return prepared.finishConversion ? provider->finishConversion(l.store.get(), target) : 0;
    }
    void expectNothingReadable()
    {
        // The four texts are searched for in each file, those below e1/ included. Files outside
        // e1/, apart from vault.json and tovra.json, must also equal the notice byte for byte, so
        // a file left behind with other content fails too.
        for (const auto &[path, bytes] : placeFiles()) {
            SCOPED_TRACE(path.toStdString());
            for (const char *secret : {"alpha-title-token", "bravo-title-token", "alpha-attachment-bytes",
                                       "bravo-attachment-bytes"})
                EXPECT_FALSE(bytes.contains(secret)) << secret;
            if (!path.startsWith(u"e1/") && path != u"vault.json" && path != u"tovra.json") {
                EXPECT_EQ(bytes, EncryptingStorageProvider::notice());
            }
        }
        EXPECT_TRUE(EncryptingStorageProvider::isDecoy(placeFiles()[QStringLiteral("tovra.json")]));
    }

    // Members are built in this order and destroyed in reverse: a and b need dir and held, and
    // their stores are gone again before dir removes the folder.
    QTemporaryDir dir;
    // Both devices hold the same keys, so B differs from A only in still syncing readably.
    VaultKeyManager::Held held = heldKeys();
    EncryptedLibrary a{dir.filePath(QStringLiteral("a")), held, dir.filePath(QStringLiteral("place"))};
    EncryptedLibrary b{dir.filePath(QStringLiteral("b")), held, dir.filePath(QStringLiteral("place"))};
    // This is A's recorder itself, so A's readable and encrypted runs share one log. B goes to the
    // same folder through a provider of its own, which keeps its calls out of that log and away
    // from A's fail hook.
    std::shared_ptr<StorageProvider> plainA = a.place;
    std::shared_ptr<StorageProvider> plainB = std::make_shared<FolderStorageProvider>(dir.filePath(QStringLiteral("place")));
};

TEST_F(SealingTest, SealingWritesInOrderPullsLastAndConverts)
{
    auto provider = a.provider();
    b.add(QStringLiteral("late-edit"), "late");
    b.sync(plainB); // after A's last sync: only the sealing's pull brings it
    // The hook only looks and throws nothing. It runs before the write reaches the folder, so it
    // sees the meta values as they would be if the run stopped just short of the placeholder: the
    // pull is already noted as owed, and the target is not yet marked sealed.
    a.place->fail = [&](const QString &call) {
        if (call == u"write tovra.json revision") {
            EXPECT_EQ(a.meta(QStringLiteral("sealing.primary.pull")), QStringLiteral("1")) << "owed before the placeholder";
            EXPECT_EQ(a.meta(QStringLiteral("primary.sealed")), std::nullopt);
        }
    };
    const auto prepared = provider->prepareSync(*a.store, QStringLiteral("primary"), true);
    EXPECT_TRUE(prepared.finishConversion);
    // Reads and lists are dropped, as only the order of writes and the pull matters. The pull has
    // to follow the placeholder: from then on a device syncing readably is refused, while an edit
    // it uploaded earlier, such as B's late one, is still fetched.
    QStringList order;
    for (const QString &call : a.place->log())
        if (call.startsWith(u"write") || call == u"changes")
            order.append(call);
    EXPECT_EQ(order.mid(0, 3), (QStringList{QStringLiteral("write vault.json absent"),
                                            QStringLiteral("write tovra.json revision"), QStringLiteral("changes")}));
    EXPECT_EQ(a.meta(QStringLiteral("primary.sealed")), QStringLiteral("1"));
    EXPECT_EQ(a.meta(QStringLiteral("sealing.primary.pull")), std::nullopt);
    EXPECT_EQ(a.meta(QStringLiteral("sealing.primary.keep")), std::nullopt) << "nothing deferred";
    EXPECT_EQ(a.meta(QStringLiteral("primary.repository")), std::nullopt) << "the target's state forgotten";
    EXPECT_EQ(get(a.store->sync().allSyncKeys()).size(), get(b.store->sync().allSyncKeys()).size())
        << "the pull brought B's late edit";

    // Syncing through the encrypting provider comes before the conversion, so the library's items
    // go up in encrypted form before their readable copies are overwritten.
    a.sync(provider);
    const int overwritten = provider->finishConversion(a.store.get(), QStringLiteral("primary"));
    EXPECT_GT(overwritten, 3);
    EXPECT_TRUE(provider->isReady());
    EXPECT_EQ(placeFiles()[QStringLiteral("e1/converted")], QByteArray());
    expectNothingReadable();
    EXPECT_EQ(provider->finishConversion(a.store.get(), QStringLiteral("primary")), 0) << "a second run changes nothing";

    // Later preparations of this provider skip sealing; a new provider finds the marker.
    a.place->clearLog();
    EXPECT_FALSE(provider->prepareSync(*a.store, QStringLiteral("primary"), true).finishConversion);
    EXPECT_EQ(a.place->writes(), QStringList());
    EXPECT_FALSE(a.provider()->prepareSync(*a.store, QStringLiteral("primary"), true).finishConversion);

    // B, still readable, is refused by the placeholder and changes nothing of its library.
    const auto before = get(b.store->sync().allSyncKeys());
    EXPECT_THROW(b.sync(plainB), AppError);
    EXPECT_EQ(get(b.store->sync().allSyncKeys()), before);
}

TEST_F(SealingTest, AnEngineRunReadiesThePlaceAndFinishesTheConversion)
{
    // Here no test code calls prepareSync or finishConversion: the wrapping provider gets the
    // store as well and does both within an ordinary engine run.
    a.sync(std::make_shared<EncryptedSyncProvider>(a.provider(), *a.store));
    expectNothingReadable();
    EXPECT_TRUE(placeFiles().count(QStringLiteral("e1/converted")));
    a.add(QStringLiteral("after-sealing-token"), "after-sealing-bytes");
    // A second wrapper around a new provider remembers nothing of the first run, so it has to
    // learn from the place that the conversion is done.
    auto again = std::make_shared<EncryptedSyncProvider>(a.provider(), *a.store);
    a.place->clearLog();
    a.sync(again);
    EXPECT_FALSE(a.place->writes().contains(QStringLiteral("write e1/converted any"))) << "converted once";
    for (const auto &[path, bytes] : placeFiles())
        EXPECT_FALSE(bytes.contains("after-sealing")) << path.toStdString();

    // A library that never synced there is refused before anything is written.
    EncryptedLibrary stranger{dir.filePath(QStringLiteral("s")), heldKeys(), dir.filePath(QStringLiteral("place"))};
    // The stranger has freshly made keys, so the vault.json it meets belongs to another vault. The
    // snapshot holds the files' contents too, so an overwrite would show as well as a new file.
    const auto before = placeFiles();
    try {
        stranger.sync(std::make_shared<EncryptedSyncProvider>(stranger.provider(), *stranger.store));
        ADD_FAILURE() << "synced";
    } catch (const PlaceRefusal &refusal) {
        EXPECT_EQ(refusal.kind(), PlaceRefusal::Kind::anotherLibrary);
    }
    EXPECT_EQ(placeFiles(), before);
}

TEST_F(SealingTest, ARepositoryThisTargetNeverSyncedWithIsRefusedUntouched)
{
    // The stranger holds the same keys as A, so the refusal can't come from the keys: it comes
    // from this library having no sync history with the readable repository.
    EncryptedLibrary stranger{dir.filePath(QStringLiteral("s")), held, dir.filePath(QStringLiteral("place"))};
    auto provider = stranger.provider();
    EXPECT_EQ(repositoryRefusal([&] { provider->prepareSync(*stranger.store, QStringLiteral("primary"), true); }),
              RefusalKind::readable);
    EXPECT_EQ(stranger.place->writes(), QStringList());
    EXPECT_EQ(provider->repositoryState(), State::plaintext);
    EXPECT_EQ(repositoryRefusal([&] { provider->prepareRepository(); }), RefusalKind::readable);

    // A's own target "secondary" never synced there either.
    EXPECT_EQ(repositoryRefusal([&] { a.provider()->prepareSync(*a.store, QStringLiteral("secondary"), false); }),
              RefusalKind::readable);
    EXPECT_EQ(a.place->writes(), QStringList());
}

TEST_F(SealingTest, ATargetThatIsNotPrimaryIsSealedWithoutAPull)
{
    // The push gives "secondary" the history that sealing asks for. The keep value planted next
    // would reveal a sealing that clears or rewrites the list although it made no pull.
    a.sync(plainA, QStringLiteral("secondary"), SyncEngine::Mode::pushOnly);
    get(a.store->sync().setSyncMeta(QStringLiteral("sealing.secondary.keep"), QStringLiteral("items/x")));
    a.place->clearLog();
    EXPECT_TRUE(a.provider()->prepareSync(*a.store, QStringLiteral("secondary"), false).finishConversion);
    EXPECT_FALSE(a.place->log().contains(QStringLiteral("changes")));
    EXPECT_EQ(a.meta(QStringLiteral("sealing.secondary.pull")), std::nullopt);
    EXPECT_EQ(a.meta(QStringLiteral("sealing.secondary.keep")), QStringLiteral("items/x")) << "left as it was";
    EXPECT_EQ(a.meta(QStringLiteral("secondary.sealed")), QStringLiteral("1"));
}

TEST_F(SealingTest, AnInterruptedSealingResumesAtEveryStep)
{
    // Count the calls of an undisturbed run, then fail each one in turn in a fresh world.
    int calls = 0;
    {
        QTemporaryDir probe;
        EncryptedLibrary p{probe.filePath(QStringLiteral("p")), held, probe.filePath(QStringLiteral("place"))};
        p.add(QStringLiteral("probe"), "probe");
        p.sync(p.place);
        p.place->clearLog();
        fullRun(p);
        calls = int(p.place->log().size());
    }
    // With a count of zero the loop would not run and the test would pass without checking
    // anything.
    ASSERT_GT(calls, 10);
    for (int failAt = 1; failAt <= calls; ++failAt) {
        SCOPED_TRACE(failAt);
        QTemporaryDir world;
        const QString place = world.filePath(QStringLiteral("place"));
        // Both libraries share one place. The other one adds its bravo note after l's last sync,
        // so l can get it only through the pull that belongs to sealing.
        EncryptedLibrary l{world.filePath(QStringLiteral("l")), held, place};
        EncryptedLibrary other{world.filePath(QStringLiteral("o")), held, place};
        l.add(QStringLiteral("alpha-title-token"), "alpha-attachment-bytes");
        l.sync(l.place);
        other.sync(other.place);
        other.add(QStringLiteral("bravo-title-token"), "bravo-attachment-bytes");
        other.sync(other.place);
        int seen = 0;
        l.place->clearLog();
        // Just one call is lost. With failAt = 3 the first two calls go through, the third throws
        // before it reaches the folder, and later ones pass again because seen has moved on.
        l.place->fail = [&](const QString &) {
            if (++seen == failAt)
                throw StorageError::offline();
        };
        try {
            fullRun(l);
        } catch (const StorageError &) {
        }
        // An empty function switches the failures off. The next run must finish whatever the
        // broken one left; its count is ignored, as it depends on where the failure fell, and only
        // the run after it has to return 0.
        l.place->fail = nullptr;
        fullRun(l);
        EXPECT_EQ(fullRun(l), 0) << "finished";
        // The check goes one way: l must hold each key the other library has, but may hold more.
        const auto mine = get(l.store->sync().allSyncKeys());
        for (const SyncKey &key : get(other.store->sync().allSyncKeys()))
            EXPECT_NE(std::find(mine.begin(), mine.end(), key), mine.end()) << "the pull brought the other device's items";
        EXPECT_EQ(l.meta(QStringLiteral("primary.sealed")), QStringLiteral("1"));
        const auto files = filesBelow(place);
        ASSERT_TRUE(files.count(QStringLiteral("e1/converted")));
        for (const auto &[path, bytes] : files)
            for (const char *secret : {"alpha-title-token", "bravo-title-token", "alpha-attachment-bytes",
                                       "bravo-attachment-bytes"})
                EXPECT_FALSE(bytes.contains(secret)) << path.toStdString() << " " << secret;
    }
}

TEST(RepositoryPreparationTest, AnEmptyPlaceGetsTheManifestFirstAndForeignOnesAreRefused)
{
    QTemporaryDir dir;
    const VaultKeyManager::Held held = heldKeys();
    EncryptedLibrary l{dir.filePath(QStringLiteral("l")), held, dir.filePath(QStringLiteral("place"))};
    auto provider = l.provider();
    EXPECT_EQ(provider->repositoryState(), State::empty);
    provider->prepareRepository();
    // The manifest goes first because a place with tovra.json alone counts as readable and is
    // refused by prepareRepository, as shown further down. A run cut short between the two writes
    // would otherwise block its own repeat.
    EXPECT_EQ(l.place->writes(), (QStringList{QStringLiteral("write vault.json absent"), QStringLiteral("write tovra.json any")}));
    EXPECT_EQ(provider->repositoryState(), State::ours);
    l.place->clearLog();
    provider->prepareRepository();
    EXPECT_EQ(l.place->writes(), QStringList());

    const std::optional<QByteArray> none;
    // The same vault with only the epoch changed, which has to be told apart from a different
    // vault: otherKeys, not otherVault.
    VaultManifest otherEpoch = VaultKeyManager::shared(held.manifest, held.keys);
    otherEpoch.epoch = 7;
    // Without a manifest the descriptor flag alone decides between empty and plaintext. A manifest
    // that can't be understood, such as {} or 70000 blanks, counts as another vault's, so the
    // place isn't mistaken for a free one.
    const struct {
        std::optional<QByteArray> manifest;
        bool descriptor;
        State state;
    } cases[] = {
        {none, false, State::empty},
        {none, true, State::plaintext},
        {VaultKeyManager::shared(held.manifest, held.keys).encoded(), true, State::ours},
        {otherEpoch.encoded(), false, State::otherKeys},
        {heldKeys().manifest.encoded(), false, State::otherVault},
        {QByteArray("{}"), false, State::otherVault},
        {QByteArray(70000, ' '), false, State::otherVault},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncryptingStorageProvider::stateOf(c.manifest, c.descriptor, held.keys), c.state);

    // Only a placeholder there: refused by preparing, taken over by sealing.
    QTemporaryDir other;
    EncryptedLibrary m{other.filePath(QStringLiteral("m")), held, other.filePath(QStringLiteral("place"))};
    m.place->write(QStringLiteral("tovra.json"), EncryptingStorageProvider::decoy(), WriteCondition::any());
    auto p = m.provider();
    EXPECT_EQ(repositoryRefusal([&] { p->prepareRepository(); }), RefusalKind::readable);
    m.place->clearLog();
    // This library has no history here either, yet sealing goes ahead, unlike with a real readable
    // descriptor: the placeholder stands for no library that could be lost.
    EXPECT_TRUE(p->prepareSync(*m.store, QStringLiteral("primary"), true).finishConversion);
    EXPECT_EQ(m.place->writes().value(0), QStringLiteral("write vault.json absent"));
    EXPECT_EQ(m.meta(QStringLiteral("primary.sealed")), QStringLiteral("1"));
}

TEST(RepositoryConversionTest, ReadableFilesBecomeTheNoticeButTheKeepList)
{
    QTemporaryDir dir;
    const VaultKeyManager::Held held = heldKeys();
    EncryptedLibrary l{dir.filePath(QStringLiteral("l")), held, dir.filePath(QStringLiteral("place"))};
    StorageProvider &place = *l.place;
    const QString kept = ItemEnvelope::path(SyncKind::note, ID::make());
    place.write(QStringLiteral("tovra.json"), RepositoryDescriptor{ID::make(), Instant(1), 19}.encoded(),
                WriteCondition::any());
    place.write(kept, "kept readable", WriteCondition::any());
    // As long as the notice but different in content, so a conversion that compared only sizes
    // would leave this file readable.
    place.write(QStringLiteral("items/note/a.json"), QByteArray(74, 'x'), WriteCondition::any()); // notice-sized
    place.write(QStringLiteral("items/note/b.json"), EncryptingStorageProvider::notice(), WriteCondition::any());
    place.write(QStringLiteral("blobs/") + QString(64, u'a'), "blob", WriteCondition::any());
    place.write(QStringLiteral("e1/items/abc"), "sealed", WriteCondition::any());
    get(l.store->sync().setSyncMeta(QStringLiteral("sealing.primary.keep"),
                                    kept + QStringLiteral("\n\nitems/note/gone.json\n")));
    auto provider = l.provider();
    // The two are items/note/a.json and the blob. The kept path and the e1/ file are left alone,
    // b.json already holds the notice, and tovra.json becomes the placeholder without being
    // counted.
    EXPECT_EQ(provider->finishConversion(l.store.get(), QStringLiteral("primary")), 2);
    // Counts the listed paths, kept and gone.json, although the second has no file; the blank line
    // between them is not counted.
    EXPECT_EQ(provider->keptReadable(), 2) << "the keep list, listed or not";
    EXPECT_TRUE(provider->isReady());
    const auto files = filesBelow(dir.filePath(QStringLiteral("place")));
    EXPECT_EQ(files.at(kept), "kept readable");
    EXPECT_EQ(files.at(QStringLiteral("items/note/a.json")), EncryptingStorageProvider::notice());
    EXPECT_EQ(files.at(QStringLiteral("e1/items/abc")), "sealed");
    EXPECT_TRUE(EncryptingStorageProvider::isDecoy(files.at(QStringLiteral("tovra.json"))));
    // at() throws for a path that isn't there, so this asks for a marker file that exists and is
    // empty.
    EXPECT_EQ(files.at(QStringLiteral("e1/converted")), QByteArray());
    EXPECT_FALSE(files.count(QStringLiteral("settings.json"))) << "nothing written for a missing one";

    // Without a store the keep list is empty; the settings file is overwritten once.
    place.write(QStringLiteral("settings.json"), "{\"readable\": true}", WriteCondition::any());
    l.place->clearLog();
    // The marker from the first call doesn't stop this one, which looks at the files again. The
    // two are settings.json and the formerly kept note, which no list protects now.
    EXPECT_EQ(provider->finishConversion(nullptr, QStringLiteral("primary")), 2);
    EXPECT_EQ(provider->keptReadable(), 0);
    EXPECT_FALSE(l.place->writes().contains(QStringLiteral("write tovra.json revision"))) << "already the placeholder";
    EXPECT_EQ(provider->finishConversion(nullptr, QStringLiteral("primary")), 0);
}

} // namespace
} // namespace tovra
