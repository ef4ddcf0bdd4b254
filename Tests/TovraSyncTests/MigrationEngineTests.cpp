/*
 * Copies a note library between a source and a destination place and checks the verification that
 * follows, with each case run once for a folder and once for the cloud provider. The fixture
 * builds a fresh library, a source folder and a wrapped destination; a test adds notes, may sync
 * them with the source first, then runs an engine to its end. The progress callback ties it
 * together: the opening verifying step runs a hook that can hide, alter or damage files after the
 * copy and before the check. The assertions then look at the summary, the thrown error, the
 * recorded progress and the stored files.
 */
#include "SyncTestSupport/LogCapture.h"
#include "TovraCore/DocNode.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/ICloudStorageProvider.h"
#include "TovraSync/MigrationEngine.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncStore.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <mutex>
#include <set>

namespace tovra {
namespace {

using Phase = MigrationState::Phase;

// A place that can hide some of its files, to take them away between the copy and the check.
class HidingPlace : public StorageProvider {
public:
    // Hidden files still exist in the inner place. Only read and list leave them out; write and
    // changes are passed on unfiltered.
    explicit HidingPlace(std::shared_ptr<StorageProvider> inner) : m_inner(std::move(inner)) {}
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override { return m_inner->validate(); }
    std::optional<RemoteFile> read(const QString &path) override
    {
        {
            // The inner block releases the lock before isHidden takes it again. std::mutex is not
            // recursive, so holding it to the end of the method would deadlock.
            const std::lock_guard lock(m_mutex);
            // Recorded before the failure test, so the path whose read throws is itself the last
            // entry in the list.
            reads.push_back(path);
            if (path == failing)
                throw StorageError::offline();
        }
        // A hidden file gives nullopt, the same answer as a file that does not exist.
        return isHidden(path) ? std::nullopt : m_inner->read(path);
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return m_inner->write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        std::vector<RemoteEntry> entries = m_inner->list(prefix);
        // The inner list runs without the lock, and isHidden then takes it once per entry, so a
        // hide made meanwhile can affect just the later entries.
        std::erase_if(entries, [&](const RemoteEntry &e) { return isHidden(e.path); });
        return entries;
    }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_inner->changes(cursor); }
    void hide(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        m_hidden.insert(path);
    }

    // From now on: reading `path` throws, and reads are recorded (read them once the run ended).
    void failFrom(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        // Drops the reads made by the copy, so the list starts with the check. Setting `failing`
        // under the same lock keeps a read from seeing one change without the other.
        reads.clear();
        failing = path;
    }
    std::vector<QString> reads;

private:
    bool isHidden(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        return m_hidden.count(path) > 0;
    }
    std::shared_ptr<StorageProvider> m_inner;
    std::mutex m_mutex;
    std::set<QString> m_hidden;
    QString failing;
};

// The library with one more key whose item has no content (gone between listing and reading).
class KeyWithoutContentStore : public NoteStoreSyncStore {
public:
    using NoteStoreSyncStore::NoteStoreSyncStore;
    // The extra key comes last and has the same id on each call, because `gone` is made once per
    // store object. The library has no item under it.
    std::vector<SyncKey> allSyncKeys() override
    {
        std::vector<SyncKey> keys = NoteStoreSyncStore::allSyncKeys();
        keys.emplace_back(SyncKind::note, gone);
        return keys;
    }
    const QString gone = ID::make();
};

// Selects the provider behind each place() call. The source is a folder in both runs.
enum class PlaceKind { folder, cloud };

struct MigrationFixture : ::testing::TestWithParam<PlaceKind> {
    // Also a fresh world for each row of a table.
    void SetUp() override
    {
        // Each call gets its own numbered folder, 1 for the call made by the framework and 2 for
        // the first one a test makes itself, so files of an earlier row cannot show up in a later
        // one.
        root = dir.filePath(QString::number(++generation));
        // syncStore was built from *store, so it is let go first. Resetting the store as well
        // closes the old library before the next one opens; a plain assignment would open the new
        // one while the old was still alive.
        syncStore.reset();
        store.reset();
        store = NoteStore::open(root + QStringLiteral("/lib/tovranotes.sqlite3"));
        syncStore = std::make_shared<NoteStoreSyncStore>(*store);
        source = std::make_shared<FolderStorageProvider>(root + QStringLiteral("/source"));
        destination = std::make_shared<HidingPlace>(place(QStringLiteral("destination")));
        progress.clear();
        // A hook captures locals of its test or row by reference, so one left from an earlier row
        // would refer to objects that are gone.
        beforeCheck = nullptr;
    }
    std::shared_ptr<StorageProvider> place(const QString &name)
    {
        // Each cloud place gets a record store of its own, so two places in one test share nothing
        // even under the same name.
        if (GetParam() == PlaceKind::cloud)
            return std::make_shared<ICloudStorageProvider>(std::make_shared<LocalCloudRecordStore>(), name);
        return std::make_shared<FolderStorageProvider>(root + QLatin1Char('/') + name);
    }
    QString note(const QString &title) { return resultOf(store->notes().createNote(std::nullopt, title)).id; }
    // The library's ordinary sync with the source, which gives it its identity.
    void syncSource()
    {
        // The temporary engine lives until the end of the statement, which is after the sync has
        // returned.
        SyncEngine(syncStore, source, QStringLiteral("primary"), SyncEngine::Mode::bidirectional,
                   QStringLiteral("Desk"))
            .syncSynchronously();
    }
    // A null `from` copies out of the library on this computer, and a null `to` moves back into
    // it. Two runs with the same id are attempts at the same move; a test that wants a separate
    // move passes another id, such as m2.
    std::unique_ptr<MigrationEngine> engine(std::shared_ptr<StorageProvider> from, std::shared_ptr<StorageProvider> to,
                                            bool joining = false, const QString &id = QStringLiteral("m1"))
    {
        return std::make_unique<MigrationEngine>(
            syncStore, std::move(from), std::move(to), id, joining,
            [this](Phase phase, std::int64_t done, std::int64_t total) {
                // The hook below runs with this lock held, so it must not take progressMutex
                // itself.
                const std::lock_guard lock(progressMutex);
                progress.push_back({phase, done, total});
                // With three items the verifying steps are 0, 1, 2 and 3 of 3, and only the first
                // starts the hook. A later step would be too late, as some items would be checked
                // already.
                if (phase == Phase::verifying && done == 0 && beforeCheck)
                    beforeCheck();
            },
            QStringLiteral("Desk"));
    }
    // Returns a copy of the error if the run throws an E, and nullopt if it succeeds. An exception
    // of another type passes through and fails the test.
    template <typename E>
    std::optional<E> failure(MigrationEngine &e)
    {
        try {
            e.runSynchronously();
        } catch (const E &error) {
            return error;
        }
        return std::nullopt;
    }
    // Counts the items that are not deleted, straight from the store rather than through
    // syncStore. The default notebook is one of them, so a new library with two notes gives 3.
    std::int64_t liveItems()
    {
        std::int64_t n = 0;
        for (const SyncKey &k : resultOf(store->sync().allSyncKeys()))
            n += resultOf(store->sync().syncItem(k.first, k.second)).isDeleted() ? 0 : 1;
        return n;
    }
    // Two attachments of the same bytes in the note; their one blob.
    QString attachTwice(const QString &noteID)
    {
        ResourceInspection inspection;
        inspection.filename = QStringLiteral("a.txt");
        DocNode doc = resultOf(store->notes().note(noteID)).second;
        // A document without content has no list to append to, so an empty one is created first.
        if (!doc.content)
            doc.content.emplace();
        QString sha;
        for (int i = 0; i < 2; ++i) {
            // Each round imports the same bytes under a new resource id. Both records have the
            // same hash, so returning the last one's is enough to find the blob.
            const ResourceRecord resource =
                resultOf(store->resources()
                    .importResource(ID::make(), ResourceSource::fromData(QByteArrayLiteral("same bytes")), inspection));
            sha = resource.sha256;
            doc.content->push_back(DocNode(QStringLiteral("attachment"),
                                           Attrs{{QStringLiteral("resourceId"), JSONValue(resource.id)},
                                                 {QStringLiteral("filename"), JSONValue(inspection.filename)}}));
        }
        // Waits for the save, so that an engine started next sees both attachments.
        store->notes().saveDocument(noteID, doc).waitForFinished();
        return sha;
    }
    std::optional<QString> meta(const char *key) { return resultOf(store->sync().syncMeta(QString::fromLatin1(key))); }
    // An envelope for `id` whose payload is not the library's.
    QByteArray altered(SyncKind kind, const QString &id, const QString &title)
    {
        // Starting from the library's own item keeps kind and id right, so the file sits at a
        // matching path and the title makes its payload differ. The item must not be a deletion,
        // since its payload is dereferenced.
        SyncItem item = resultOf(store->sync().syncItem(kind, id));
        JSONValue::Object object = *item.payload->objectValue();
        object.insert_or_assign(QStringLiteral("title"), JSONValue(title));
        item.payload = JSONValue(std::move(object));
        return ItemEnvelope::make(item, ID::make(), QStringLiteral("Other"), Instant(1)).encoded();
    }

    // Members are destroyed in reverse order, so the places, the sync store and the library go
    // before the directory that holds their files is removed.
    QTemporaryDir dir;
    int generation = 0;
    QString root;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<NoteStoreSyncStore> syncStore;
    std::shared_ptr<FolderStorageProvider> source;
    std::shared_ptr<HidingPlace> destination;
    // Taken by the progress callback. Tests read `progress` without it, after the run has
    // returned.
    std::mutex progressMutex;
    struct Step {
        Phase phase;
        std::int64_t done, total;
        friend bool operator==(const Step &, const Step &) = default;
    };
    std::vector<Step> progress;
    std::function<void()> beforeCheck;
};

TEST_P(MigrationFixture, CopiesAndVerifiesEverythingWithContent)
{
    // A new library (its default notebook alone) to an empty place; the copy writes the descriptor.
    EXPECT_EQ(engine(nullptr, destination)->runSynchronously(), (MigrationSummary{liveItems(), liveItems(), 0}));
    // Asserted rather than expected, because the next statement dereferences the same read.
    ASSERT_TRUE(destination->read(RepositoryDescriptor::path));
    EXPECT_EQ(RepositoryDescriptor::decode(destination->read(RepositoryDescriptor::path)->data, 19).libraryID,
              meta("library.id"));

    // Notes, a deleted one (no content: passed over) and one blob used by two attachments.
    const QString kept = note(QStringLiteral("kept"));
    attachTwice(kept);
    syncSource();
    const std::int64_t live = liveItems();
    // The engine now lists one key for which it finds no item; it must count neither as copied nor
    // as missing. liveItems does not go through syncStore, so `live` has no share of it.
    syncStore = std::make_shared<KeyWithoutContentStore>(*store);

    // The destination holds this library's descriptor from the first run, so it is accepted
    // without joining.
    const MigrationSummary summary = engine(source, destination, false, QStringLiteral("m2"))->runSynchronously();
    EXPECT_EQ(summary.items, live);
    EXPECT_EQ(summary.verified, live);
    EXPECT_EQ(summary.blobs, 1) << "one blob for two attachments";
    EXPECT_TRUE(destination->read(ItemEnvelope::path(SyncKind::note, kept)));
    EXPECT_EQ(meta("primary.repository"), meta("library.id")) << "the source stays the primary";
}

// A destination whose descriptor names a different library is refused whether or not this library
// has an identity yet. Joining is what lets the copy go ahead.
TEST_P(MigrationFixture, IdentityOfTheDestination)
{
    const QByteArray other = RepositoryDescriptor{QStringLiteral("other"), Instant(0), 19}.encoded();
    struct Row {
        const char *name;
        bool synced;  // the library has an identity from its source
        bool joining;
        bool refused;
    };
    for (const Row row : {Row{"another library", true, false, true}, Row{"never synced", false, false, true},
                          Row{"joining", true, true, false}}) {
        SCOPED_TRACE(row.name);
        // The framework has called SetUp once already, so the three rows work in folders 2, 3 and
        // 4.
        SetUp();
        note(QStringLiteral("one"));
        if (row.synced)
            syncSource();
        destination->write(RepositoryDescriptor::path, other, WriteCondition::any());
        // The cast gives both branches of the conditional one type; nullptr alone would not
        // convert to a pointer to the derived provider and then to the base.
        auto e = engine(row.synced ? std::shared_ptr<StorageProvider>(source) : nullptr, destination, row.joining);
        if (row.refused) {
            EXPECT_EQ(failure<MigrationError>(*e), MigrationError::anotherLibrary());
            // An empty prefix lists the whole place, and the single entry is the descriptor
            // written above.
            EXPECT_EQ(destination->list(QString()).size(), 1u) << "nothing written";
            EXPECT_EQ(destination->read(RepositoryDescriptor::path)->data, other);
        } else {
            EXPECT_EQ(e->runSynchronously().items, liveItems());
        }
    }
}

TEST_P(MigrationFixture, VerificationShortfalls)
{
    struct Row {
        const char *name;
        bool hideOne, alterOne, damageOne, hideBlob;
        MigrationError expected;
        std::vector<QString> logged;
    };
    // The lines are compared whole, so they may name the kind of the item but not its id or title.
    const QString missing = QStringLiteral("error MIGRATION_ITEM_FAILED missing note");
    const QString differs = QStringLiteral("error MIGRATION_ITEM_FAILED differs note");
    // When several things are wrong, the error reports one sort and its count, while the log has a
    // line for each item. In the row `missing wins`, a is hidden and b altered: the error says 1
    // missing, not 2, and both lines are logged. A lost blob is no item, so its row expects no
    // line.
    const Row rows[] = {
        {"one file gone", true, false, false, false, MigrationError::verificationFailed(MigrationError::itemsMissing, 1),
         {missing}},
        {"altered payload", false, true, false, false,
         MigrationError::verificationFailed(MigrationError::itemsDiffering, 1), {differs}},
        {"damaged file", false, false, true, false,
         MigrationError::verificationFailed(MigrationError::itemsDiffering, 1), {differs}},
        {"missing wins", true, true, false, false, MigrationError::verificationFailed(MigrationError::itemsMissing, 1),
         {missing, differs}},
        {"blob gone, counted once for two attachments", false, false, false, true,
         MigrationError::verificationFailed(MigrationError::attachmentsMissing, 1), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const QString a = note(QStringLiteral("a"));
        const QString b = note(QStringLiteral("b"));
        const QString sha = attachTwice(a);
        // Captures the row and the ids by reference; they outlive the run, which ends within the
        // same iteration.
        beforeCheck = [&] {
            if (row.hideOne)
                destination->hide(ItemEnvelope::path(SyncKind::note, a));
            // The condition `any` overwrites the copy whatever its revision, so the engine's own
            // write does not cause a conflict.
            if (row.alterOne)
                destination->write(ItemEnvelope::path(SyncKind::note, b), altered(SyncKind::note, b, "changed"),
                                   WriteCondition::any());
            // The file exists but cannot be decoded, which counts as differing and not as missing.
            if (row.damageOne)
                destination->write(ItemEnvelope::path(SyncKind::note, b), "{not an item", WriteCondition::any());
            if (row.hideBlob)
                destination->hide(QStringLiteral("blobs/") + sha);
        };
        // Created after the notes are set up, so the capture holds just the lines of the run and
        // not those of the preparation.
        synctest::LogCapture log("tovranotes.sync");
        EXPECT_EQ(failure<MigrationError>(*engine(nullptr, destination)), row.expected);
        std::vector<QString> failed = log.lines();
        std::erase_if(failed, [](const QString &line) { return !line.contains(QLatin1String("MIGRATION_ITEM_FAILED")); });
        EXPECT_EQ(failed, row.logged);
    }
}

TEST_P(MigrationFixture, ARetryCopiesAgainFromScratch)
{
    note(QStringLiteral("one"));
    syncSource();
    EXPECT_EQ(engine(source, destination)->runSynchronously().verified, liveItems());
    // The same move again, now to an empty place: the records of the first attempt must not
    // make it skip anything.
    auto fresh = std::make_shared<HidingPlace>(place(QStringLiteral("fresh")));
    // This place starts empty, so each item verified in it must have been written by the second
    // run. One skipped because of the first would lower the count.
    EXPECT_EQ(engine(source, fresh)->runSynchronously().verified, liveItems());
}

TEST_P(MigrationFixture, ProgressForThreeKeys)
{
    note(QStringLiteral("a"));
    note(QStringLiteral("b"));
    syncSource();
    const auto n = static_cast<std::int64_t>(resultOf(store->sync().allSyncKeys()).size());
    ASSERT_EQ(n, 3) << "the default notebook and two notes";
    progress.clear();
    engine(source, destination)->runSynchronously();
    // One pulling step, one copying step and four verifying steps are the least possible, and the
    // iterator arithmetic below needs that many.
    ASSERT_GE(progress.size(), 6u);
    EXPECT_EQ(progress.front(), (Step{Phase::pulling, 0, 0}));
    const auto copying = std::find(progress.begin(), progress.end(), Step{Phase::copying, 0, 3});
    ASSERT_NE(copying, progress.end());
    const std::vector<Step> tail(progress.end() - 4, progress.end());
    EXPECT_EQ(tail, (std::vector<Step>{{Phase::verifying, 0, 3}, {Phase::verifying, 1, 3}, {Phase::verifying, 2, 3},
                                      {Phase::verifying, 3, 3}}));
    for (auto it = progress.begin() + 1; it != progress.end() - 4; ++it)
        EXPECT_NE(it->phase, Phase::verifying) << "only forwarded pulling and copying before the check";
    // The search starts behind the opening step 0 of 3, so that step alone cannot satisfy it.
    EXPECT_TRUE(std::any_of(copying + 1, progress.end() - 4, [](const Step &s) { return s.phase == Phase::copying; }))
        << "the copy's own sending is forwarded";
}

TEST_P(MigrationFixture, AFailedReadEndsTheCheckInItsTurn)
{
    // Enough notes for the check to take the library in several parts; the failure lies past the first.
    for (int i = 0; i < 300; ++i)
        note(QString::number(i));
    // The check is expected to follow this order, which is what makes it possible to say which key
    // comes 281st.
    const std::vector<SyncKey> keys = resultOf(store->sync().allSyncKeys());
    const size_t at = 280;
    // There are 301 keys, 300 notes and the default notebook. The margin makes sure that keys
    // remain after the failing one, which must then stay unread.
    ASSERT_GT(keys.size(), at + 10);
    const QString failing = ItemEnvelope::path(keys[at].first, keys[at].second);
    // Set in the hook, so that reads made while copying neither fail nor are recorded.
    beforeCheck = [&] { destination->failFrom(failing); };
    const auto total = static_cast<std::int64_t>(keys.size());
    // The storage error arrives as it was thrown, not turned into a MigrationError.
    const std::optional<StorageError> error = failure<StorageError>(*engine(nullptr, destination));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), StorageError::Kind::offline);

    std::vector<Step> checked;
    std::copy_if(progress.begin(), progress.end(), std::back_inserter(checked),
                 [](const Step &s) { return s.phase == Phase::verifying; });
    std::vector<Step> expected;
    // The failing key counts as done too: index 280 is the 281st key, so the steps run from 0 to
    // 281, which makes 282 of them.
    for (std::int64_t done = 0; done <= std::int64_t(at) + 1; ++done)
        expected.push_back({Phase::verifying, done, total});
    EXPECT_EQ(checked, expected) << "every key up to the failing one, in order, and none after it";
    ASSERT_FALSE(destination->reads.empty());
    EXPECT_EQ(destination->reads.back(), failing) << "nothing read after it";
}

TEST_P(MigrationFixture, MovingBackToThisComputer)
{
    const QString kept = note(QStringLiteral("kept"));
    note(QStringLiteral("other"));
    syncSource();
    const std::int64_t live = liveItems();
    const QString lacking = ID::make();
    bool addLacking = false;
    // These files reach the source after the pull, so the library has not taken them in when the
    // check compares the two sides.
    beforeCheck = [&] {
        // A deletion file for an item still here counts as verified; foreign and damaged files are passed over.
        SyncItem deletion = resultOf(store->sync().syncItem(SyncKind::note, kept));
        // An item without payload and blobs is written as a deletion, although the note is still
        // live in the library.
        deletion.payload.reset();
        deletion.blobs.clear();
        source->write(ItemEnvelope::path(SyncKind::note, kept),
                      ItemEnvelope::make(deletion, ID::make(), QStringLiteral("Other"), Instant(1)).encoded(),
                      WriteCondition::any());
        // Three files to pass over, each for its own reason: a name that is no id, a folder that
        // is no known kind, and a proper path whose content does not parse.
        source->write(QStringLiteral("items/note/not-an-id.json"), "{}", WriteCondition::any());
        source->write(QStringLiteral("items/bogus/") + ID::make() + QStringLiteral(".json"), "{}", WriteCondition::any());
        source->write(QStringLiteral("items/note/") + ID::make() + QStringLiteral(".json"), "{damaged",
                      WriteCondition::any());
        if (addLacking) {
            // The content of a real note under an id the library does not have, so the file is
            // valid and can fail only by being absent here.
            SyncItem item = resultOf(store->sync().syncItem(SyncKind::note, kept));
            item.id = lacking;
            source->write(ItemEnvelope::path(SyncKind::note, lacking),
                          ItemEnvelope::make(item, ID::make(), QStringLiteral("Other"), Instant(1)).encoded(),
                          WriteCondition::any());
        }
    };
    const MigrationSummary summary = engine(source, nullptr)->runSynchronously();
    EXPECT_EQ(summary, (MigrationSummary{live, live, 0}));
    EXPECT_EQ(progress.front(), (Step{Phase::pulling, 0, 0}));
    // In this direction no counted steps follow the opening verifying step, the one that started
    // the hook.
    EXPECT_EQ(progress.back(), (Step{Phase::verifying, 0, 0}));

    // The hook holds this flag by reference, so it need not be installed again for the second run.
    addLacking = true;
    // The count is 1 for the lacking note. The foreign and damaged files, by now written in both
    // runs, add nothing to it.
    EXPECT_EQ(failure<MigrationError>(*engine(source, nullptr, false, QStringLiteral("m2"))),
              MigrationError::verificationFailed(MigrationError::itemsNotHere, 1));
    EXPECT_EQ(engine(nullptr, nullptr)->runSynchronously(), MigrationSummary{}) << "neither side";
}

// The generator replaces the numeric suffix of each test name with Folder or Cloud, so a failure
// shows which provider it belongs to.
INSTANTIATE_TEST_SUITE_P(MigrationEngine, MigrationFixture, ::testing::Values(PlaceKind::folder, PlaceKind::cloud),
                         [](const auto &info) { return info.param == PlaceKind::folder ? "Folder" : "Cloud"; });

} // namespace
} // namespace tovra
