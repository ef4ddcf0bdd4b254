/*
 * Runs the sync engine between SQLite note libraries and a shared folder, or modelled storage
 * services, and checks what each run sends, receives, defers, merges and records. Most tests use
 * one fixture library and its folder, then read the outcome back through the returned report, the
 * library's sync metadata and records, and the files themselves. Small subclasses of the store and
 * the provider inject one fault or one badly timed change each, and a flag or a set of paths turns
 * the fault off so that the next run can show the recovery. The later tests put two or three whole
 * devices around one repository and run fixed or seeded schedules, after which the devices have to
 * converge and pass the world's checks. Store calls return futures, so a test waits for a write
 * before it runs an engine that depends on it.
 */
#include "SyncTestSupport/LogCapture.h"
#include "SyncTestSupport/SyncWorld.h"

#include "TovraCore/InkCodec.h"
#include "TovraFoundation/ID.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/StoreWriter.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncEngine.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <future>
#include <set>
#include <stdexcept>

namespace tovra {
namespace {

using synctest::Backend;
using synctest::Fault;
using synctest::Op;
using synctest::SyncWorld;

// One library with an engine over a folder, for the run's edge cases.
class EngineFixture : public ::testing::Test {
protected:
    // The library and the repository are sibling folders inside one temporary directory. The note
    // store has to be opened first, because the sync store is built on a reference to it.
    void SetUp() override
    {
        store = NoteStore::open(dir.filePath(QStringLiteral("lib/tovranotes.sqlite3")));
        folder = std::make_shared<FolderStorageProvider>(dir.filePath(QStringLiteral("repo")));
        syncStore = std::make_shared<NoteStoreSyncStore>(*store);
    }
    // Gives a new engine on each call, over the same store and folder, so what one engine knows of
    // an earlier one's run comes from the library's metadata and the repository. The target is
    // also the prefix of its metadata keys, as in "primary.repository" and "secondary.repository".
    std::unique_ptr<SyncEngine> engine(SyncEngine::Mode mode, const QString &target = QStringLiteral("primary"))
    {
        return std::make_unique<SyncEngine>(syncStore, folder, target, mode, QStringLiteral("Desk"));
    }
    // Empty when the key isn't set. Comparing the result with a plain string therefore also checks
    // that the key exists.
    std::optional<QString> meta(const char *key) { return resultOf(store->sync().syncMeta(QString::fromLatin1(key))); }
    RepositoryDescriptor descriptor()
    {
        // Dereferences the read without a check, so call it only once a descriptor has been
        // written to the folder.
        return RepositoryDescriptor::decode(folder->read(RepositoryDescriptor::path)->data, 99);
    }
    // Runs the engine and hands back the error if it is an E. A run that succeeds gives an empty
    // result, and an error of another type passes through and fails the test, so a wrong error
    // type can't go unnoticed.
    template <typename E>
    std::optional<E> failure(SyncEngine &e)
    {
        try {
            e.syncSynchronously();
        } catch (const E &error) {
            return error;
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the sync store goes before the note store it refers
    // to, and the directory is removed last, once the database in it is closed.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<FolderStorageProvider> folder;
    std::shared_ptr<NoteStoreSyncStore> syncStore;
};

// The three stages share one library and one folder, and each starts from the identity and
// metadata that the stage before left.
TEST_F(EngineFixture, PreparationSettlesTheRepositoryIdentity)
{
    // An empty repository gets the local identity.
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();
    EXPECT_EQ(descriptor().libraryID, meta("library.id"));
    EXPECT_EQ(descriptor().documentSchema, 19);
    EXPECT_EQ(meta("primary.repository"), meta("library.id"));
    EXPECT_TRUE(meta("device.id"));

    // A repository of another library: a bidirectional primary adopts it, a push-only
    // secondary that never wrote there refuses it and writes nothing.
    folder->write(RepositoryDescriptor::path, RepositoryDescriptor{QStringLiteral("other"), Instant(0), 18}.encoded(),
                  WriteCondition::any());
    // Raw bytes are kept, not a decoded descriptor, so the later comparison shows that the refused
    // run didn't rewrite the file at all.
    const QByteArray before = folder->read(RepositoryDescriptor::path)->data;
    // "secondary.repository" isn't set at this point, and that is how the engine can tell that
    // this target hasn't written here before.
    auto secondary = engine(SyncEngine::Mode::pushOnly, QStringLiteral("secondary"));
    EXPECT_EQ(failure<SyncError>(*secondary), SyncError(SyncError::Kind::anotherLibrary));
    EXPECT_EQ(folder->read(RepositoryDescriptor::path)->data, before) << "left at schema 18";
    // Adopting works in both directions: the library takes the repository's ID "other", and the
    // descriptor's schema goes from 18 up to 19.
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();
    EXPECT_EQ(meta("library.id"), QStringLiteral("other"));
    EXPECT_EQ(descriptor().documentSchema, 19);

    // A secondary that wrote there under the library's earlier identity rewrites it.
    store->sync().setSyncMeta(QStringLiteral("secondary.repository"), QStringLiteral("other")).waitForFinished();
    // The library's ID now differs from the descriptor's, which is still "other". Only
    // "secondary.repository", set to "other" just above, shows that the folder belongs to the same
    // library, so the run may replace the ID instead of failing with anotherLibrary.
    store->sync().setSyncMeta(QStringLiteral("library.id"), QStringLiteral("renewed")).waitForFinished();
    secondary->syncSynchronously();
    EXPECT_EQ(descriptor().libraryID, QStringLiteral("renewed"));
    EXPECT_EQ(meta("secondary.repository"), QStringLiteral("renewed"));
}

TEST_F(EngineFixture, NewerRepositoriesFailBeforeAnythingChanges)
{
    // Either sign of a newer writer is enough alone: format version 2 without a schema, or schema
    // 20 without a version, where this engine works with schema 19.
    for (const QByteArray &newer : {QByteArray(R"({"format":"tovranotes-sync","version":2,"libraryId":"x"})"),
                                    QByteArray(R"({"format":"tovranotes-sync","libraryId":"x","documentSchema":20})")}) {
        folder->write(RepositoryDescriptor::path, newer, WriteCondition::any());
        // Gives the run something to push. Without a pending note the empty "items" folder checked
        // below would prove nothing.
        store->notes().createNote(std::nullopt, QStringLiteral("kept here")).waitForFinished();
        auto e = engine(SyncEngine::Mode::bidirectional);
        EXPECT_EQ(failure<SyncError>(*e), SyncError(SyncError::Kind::newerVersion));
        // A failed run leaves its report to be taken once. Nothing was done before the failure, so
        // the report is there but has zero counts, and the second call finds none.
        EXPECT_EQ(e->takeUnfinished(), SyncReport{});
        EXPECT_EQ(e->takeUnfinished(), std::nullopt);
        EXPECT_EQ(folder->list(QStringLiteral("items")).size(), 0u);
        EXPECT_EQ(folder->read(RepositoryDescriptor::path)->data, newer);
        // A refused repository isn't recorded as this target's, so the next turn of the loop
        // starts from the same unsettled state.
        EXPECT_EQ(meta("primary.repository"), std::nullopt);
    }
    // A pull-only engine neither needs nor makes a descriptor.
    QTemporaryDir empty;
    SyncEngine reader(syncStore, std::make_shared<FolderStorageProvider>(empty.path()), QStringLiteral("convert"),
                      SyncEngine::Mode::pullOnly, QStringLiteral("Desk"));
    reader.syncSynchronously();
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("tovra.json"))));
}

TEST_F(EngineFixture, PushAndPullBookkeeping)
{
    const QString id = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("first"))).id;
    std::vector<SyncProgress> progress;
    // The callback writes to progress by reference, so the vector is declared before the engine
    // and outlives it.
    SyncEngine e(syncStore, folder, QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Desk"), 19,
                 [&](const SyncProgress &p) { progress.push_back(p); });
    const SyncReport first = e.syncSynchronously();
    EXPECT_EQ(first.pushed, 2) << "the default notebook and the note";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (SyncProgress{SyncProgress::Stage::sending, 2, 2}));
    // The order is part of the value. Containers such as stack and notebook come before note, so
    // what a note refers to is handled before the note.
    EXPECT_EQ(meta("primary.kinds"),
              QStringLiteral("stack,notebook,tag,resource,signature,series,task,reminder,localEvent,note,eventLink"));
    // The key has to exist by now: an unset key gives an empty optional, which is not equal to any
    // string.
    EXPECT_EQ(meta("primary.deferred"), QString());
    EXPECT_EQ(meta("primary.cursor"), QStringLiteral("folder"));

    // Own pushes are not read back; nothing moves.
    progress.clear();
    // The files pushed by the first run are new in the folder, yet they must not count as
    // received. The records saved with each upload let the engine recognise them.
    EXPECT_EQ(e.syncSynchronously(), SyncReport{});
    EXPECT_TRUE(progress.empty()) << "nothing to do, nothing reported";

    // A damaged item file is deferred, kept, and read again until it decodes.
    const QString path = ItemEnvelope::path(SyncKind::note, id);
    // The good bytes are kept for the repair further down. One extra character after the JSON is
    // enough to make the file undecodable.
    const RemoteFile good = *folder->read(path);
    folder->write(path, good.data + "x", WriteCondition::any());
    const SyncReport damaged = e.syncSynchronously();
    EXPECT_EQ(damaged.deferred, 1);
    EXPECT_EQ(meta("primary.deferred"), path);
    // Nothing changed in the folder since the run before, so the file is read again only because
    // its path is listed in "primary.deferred".
    EXPECT_EQ(e.syncSynchronously().deferred, 1) << "read again";
    folder->write(path, good.data, WriteCondition::any());
    EXPECT_EQ(e.syncSynchronously().deferred, 0);
    EXPECT_EQ(meta("primary.deferred"), QString());

    // A file that disappears without a tombstone is written again.
    QFile::remove(dir.filePath(QStringLiteral("repo/")) + path);
    // The note itself didn't change. The missing file alone has to cause the upload, because a
    // deletion is valid only when a tombstone says so.
    EXPECT_EQ(e.syncSynchronously().pushed, 1);
    EXPECT_TRUE(folder->read(path));
}

// Checks saves that pile up while the writer is busy: they may be written together, but the
// outcome must be the same as if they had been made one after the other.
TEST_F(EngineFixture, RecordSavesQueuedBehindTheWriterAreMadeTogetherInOrder)
{
    // The writer held by a job that waits for the test, so that the saves queue up behind it.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    // This function runs on the writer and blocks it until release is set. It returns no raises,
    // so it changes no metadata itself.
    QFuture<void> held = store->sync().raiseSyncMetas([&] {
        started.set_value();
        released.wait();
        return NoteStoreSync::MetaRaises{};
    });
    // Waits until the writer is really inside the blocking job. Otherwise the saves below could
    // run at once and nothing would queue up.
    started.get_future().wait();
    // The hash is taken from the same bytes that are handed over as the agreed version, so the n2
    // record and the base kept beside it belong together.
    JSONValue::Object agreed;
    agreed.insert_or_assign(QStringLiteral("id"), QStringLiteral("n2"));
    const QByteArray bytes = JSONValue(agreed).encoded(false);
    const QString hash = SHA256Hex::digest(bytes);
    const QString primary = QStringLiteral("primary");
    // Starts one save and returns the function that waits for it. No agreed item is passed, only
    // its bytes, which are empty for n1.
    const auto save = [&](const char *id, const SyncRecord &record, const QByteArray &agreedBytes) {
        return syncStore->startSavingSyncRecord(primary, SyncKind::note, QString::fromLatin1(id), record, std::nullopt,
                                                agreedBytes);
    };
    // Elements of a braced list are evaluated from left to right, so the saves are queued as n1,
    // n2, n1. The last check on n1 depends on that order.
    std::vector<std::function<void()>> waits{save("n1", {QStringLiteral("h1"), QStringLiteral("r1")}, {}),
                                             save("n2", {hash, QStringLiteral("r2")}, bytes),
                                             save("n1", {QStringLiteral("h3"), QStringLiteral("r3")}, {})};
    // Must come before the waits: the saves sit behind the held job, so waiting for them first
    // would block for good.
    release.set_value();
    held.waitForFinished();
    for (const auto &wait : waits)
        wait();
    const auto records = resultOf(store->sync().syncRecords(primary));
    EXPECT_EQ(records.at(QStringLiteral("note/n1")), (SyncRecord{QStringLiteral("h3"), QStringLiteral("r3")}))
        << "the later save of the same item wins";
    EXPECT_EQ(records.at(QStringLiteral("note/n2")), (SyncRecord{hash, QStringLiteral("r2")}));
    EXPECT_EQ(resultOf(store->sync().syncBase(primary, SyncKind::note, QStringLiteral("n2"))), JSONValue(agreed))
        << "the base kept from the bytes given";
}

// Record saves that fail after their uploads went out, as a full disk fails them.
class FailingRecordStore : public NoteStoreSyncStore {
public:
    using NoteStoreSyncStore::NoteStoreSyncStore;
    // The failure comes from the returned wait function and not from this call, so the engine
    // learns of it only when it collects the result, after it has gone on with its uploads.
    std::function<void()> startSavingSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                                const SyncRecord &record, const std::optional<SyncItem> &agreed,
                                                const QByteArray &agreedBytes) override
    {
        if (failing)
            return [] { throw StoreError(StoreError::Kind::sqlite); };
        return NoteStoreSyncStore::startSavingSyncRecord(target, kind, id, record, agreed, agreedBytes);
    }
    // Cleared by the test between two runs, so that the same engine and store can then succeed.
    bool failing = true;
};

TEST_F(EngineFixture, RecordSavesThatFailAfterTheirUploadsAreKeptAndSavedFirst)
{
    for (int i = 0; i < 3; ++i)
        store->notes().createNote(std::nullopt, QStringLiteral("note %1").arg(i)).waitForFinished();
    auto failing = std::make_shared<FailingRecordStore>(*store);
    // One engine object makes both runs. After the first, the store holds no record of the four
    // files that went up, so the second run must know of them in another way to avoid uploading
    // them again.
    SyncEngine e(failing, folder, QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Desk"));
    EXPECT_THROW(e.syncSynchronously(), StoreError) << "the failed saves fail the run";
    EXPECT_TRUE(resultOf(store->sync().syncRecords(QStringLiteral("primary"))).empty());

    failing->failing = false;
    const SyncReport next = e.syncSynchronously();
    EXPECT_EQ(next.pushed, 0) << "nothing uploaded twice";
    EXPECT_EQ(next.pulled, 0);
    EXPECT_EQ(next.conflicts, 0);
    const auto records = resultOf(store->sync().syncRecords(QStringLiteral("primary")));
    EXPECT_EQ(records.size(), 4u) << "the default notebook and the three notes";
    // A record without a remote revision would mean that the upload's result was lost, even though
    // the hash was saved.
    for (const auto &[key, record] : records)
        EXPECT_TRUE(record.remoteRevision) << key.toStdString();
}

// A second library's store that edits one note just before the push asks which received items
// moved since the pull recorded them, and counts the items read after that (either way of reading).
class EditBeforePushStore : public NoteStoreSyncStore {
public:
    // The note store is held by reference twice, by the base class and here, so it has to outlive
    // this object.
    EditBeforePushStore(NoteStore &store, QString edited) : NoteStoreSyncStore(store), m_store(store), m_edited(std::move(edited)) {}
    // The edit is finished before the real question is asked, so the answer already includes it.
    // The call marks the end of the pull: keys read from then on are collected in readAfter.
    std::optional<std::map<SyncKey, std::int64_t>> syncChangePlaces(std::int64_t after) override
    {
        m_store.notes().updateTitle(m_edited, QStringLiteral("edited here")).waitForFinished();
        asked = true;
        return NoteStoreSyncStore::syncChangePlaces(after);
    }
    // This call and the one below are two ways to read the same items. Both collect their keys, so
    // the count holds whichever the engine uses.
    std::vector<std::pair<SyncItem, std::optional<SyncRecord>>> syncItemsAndRecords(
        const QString &target, const std::vector<SyncKey> &keys) override
    {
        if (asked)
            readAfter.insert(readAfter.end(), keys.begin(), keys.end());
        return NoteStoreSyncStore::syncItemsAndRecords(target, keys);
    }
    std::function<ItemsAndRecords()> startReadingSyncItemsAndRecords(const QString &target,
                                                                   const std::vector<SyncKey> &keys) override
    {
        if (asked)
            readAfter.insert(readAfter.end(), keys.begin(), keys.end());
        return NoteStoreSyncStore::startReadingSyncItemsAndRecords(target, keys);
    }
    bool asked = false;
    std::vector<SyncKey> readAfter;

private:
    NoteStore &m_store;
    QString m_edited;
};

TEST_F(EngineFixture, ThePushReadsOnlyReceivedItemsThatChangedSince)
{
    // More notes than one batch holds, so that batches overlap.
    std::vector<QString> ids;
    // With 40 notes more than receiveBatch, at least two batches are needed. The IDs are kept so
    // that one note from the middle can be edited.
    for (size_t i = 0; i < SyncEngine::receiveBatch + 40; ++i)
        ids.push_back(resultOf(store->notes().createNote(std::nullopt, QStringLiteral("note %1").arg(i))).id);
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();

    auto b = NoteStore::open(dir.filePath(QStringLiteral("b/tovranotes.sqlite3")));
    const QString edited = ids[ids.size() / 2];
    auto watching = std::make_shared<EditBeforePushStore>(*b, edited);
    SyncEngine e(watching, folder, QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Laptop"));
    // The pull and the push happen in this one run. The note edited between them is counted as
    // received and again as the single push.
    const SyncReport in = e.syncSynchronously();
    EXPECT_EQ(in.pulled, std::int64_t(ids.size()) + 1) << "the notes and their notebook";
    EXPECT_EQ(in.changedNotes.size(), ids.size());
    EXPECT_EQ(in.pushed, 1) << "only the note edited after it was received";
    ASSERT_TRUE(watching->asked);
    // Without the question about changed places the push would have to read every received note,
    // more than receiveBatch of them, to find the one that differs.
    EXPECT_LE(watching->readAfter.size(), 2u) << "the edited note (and this library's own notebook), not every note";
    EXPECT_NE(std::find(watching->readAfter.begin(), watching->readAfter.end(), SyncKey(SyncKind::note, edited)),
              watching->readAfter.end());
    // Read from the first library's folder, so this checks what the second library really sent and
    // not just its counts.
    const auto remote = ItemEnvelope::decode(folder->read(ItemEnvelope::path(SyncKind::note, edited))->data,
                                             SyncKind::note, edited);
    EXPECT_EQ(remote.item.payload->find(QStringLiteral("title"))->stringValue(), QStringLiteral("edited here"));
    // An empty report also shows that the edited note's upload was recorded, since otherwise it
    // would be sent again here.
    EXPECT_EQ(e.syncSynchronously(), SyncReport{}) << "nothing left over";
}

// A folder place whose reads of some paths fail as an unreadable item does; read one at a time
// or side by side.
class UnreadablePlace : public StorageProvider {
public:
    // Passes everything through to the inner place except the chosen reads. The flag only tells
    // the engine whether it may read files side by side, so the same test can cover both ways of
    // reading.
    explicit UnreadablePlace(std::shared_ptr<StorageProvider> inner, bool sideBySide = false)
        : m_inner(std::move(inner)), m_sideBySide(sideBySide)
    {
    }
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override { return m_inner->validate(); }
    // The two sets stand for two kinds of failure: a corrupt item concerns that item alone and is
    // deferred, while offline concerns the place and ends the run. The tests change the sets only
    // between runs, so reads that overlap just look them up.
    std::optional<RemoteFile> read(const QString &path) override
    {
        if (unreadable.count(path))
            throw StorageError::corrupt(QStringLiteral("item"));
        if (offline.count(path))
            throw StorageError::offline();
        return m_inner->read(path);
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        return m_inner->write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return m_inner->list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return m_inner->changes(cursor); }
    bool readsSideBySide() const override { return m_sideBySide; }
    std::set<QString> unreadable;
    std::set<QString> offline; // the run stops there

private:
    std::shared_ptr<StorageProvider> m_inner;
    const bool m_sideBySide;
};

// A pull that meets a note written by a newer version (document schema 20), or an item file the
// place can't give now, applies nothing, not even the items of kinds taken before notes: every
// file is read and checked before any is applied, and the next pull asks for the same changes.
TEST_F(EngineFixture, APullThatStopsWhileReadingAppliesNothing)
{
    // One item each of three kinds. Notebook and tag are taken before note, so they would be the
    // ones left behind if items were applied while later files were still being read.
    const QString notebook = resultOf(store->organization().createNotebook(QStringLiteral("Travel"))).id;
    const QString tag = resultOf(store->organization().createTag(QStringLiteral("later"))).id;
    const QString note = resultOf(store->notes().createNote(notebook, QStringLiteral("newer"))).id;
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();
    const QString path = ItemEnvelope::path(SyncKind::note, note);
    const QByteArray asWritten = folder->read(path)->data;
    const ItemEnvelope written = ItemEnvelope::decode(asWritten, SyncKind::note, note);
    // Carries the same item, device and time as the file already there; only the schema number,
    // 20, is newer.
    const QByteArray newer =
        ItemEnvelope::make(written.item, written.device, written.deviceName, written.writtenAt, 20).encoded();

    const struct {
        const char *name;
        bool newerNote;
        const char *logged;
    } cases[] = {
        {"a note of a newer document schema", true, "error SYNC_FAILED primary newerVersion"},
        {"an item file the place can't give now", false, "error SYNC_FAILED primary offline"},
    };
    int n = 0;
    for (const auto &c : cases)
        for (const bool sideBySide : {false, true}) {
            SCOPED_TRACE(c.name + std::string(sideBySide ? ", read side by side" : ", read one at a time"));
            // The folder is shared by the four runs, so each writes the version of the note it
            // needs. The offline case puts the original back, which makes the unreadable path its
            // only obstacle.
            folder->write(path, c.newerNote ? newer : asWritten, WriteCondition::any());
            auto place = std::make_shared<UnreadablePlace>(folder, sideBySide);
            if (!c.newerNote)
                place->offline = {path};
            // Each run gets a fresh library, other0 to other3. One that had synced before could
            // already hold the items or a cursor.
            auto other = NoteStore::open(dir.filePath(QStringLiteral("other%1/tovranotes.sqlite3").arg(n++)));
            SyncEngine e(std::make_shared<NoteStoreSyncStore>(*other), place, QStringLiteral("primary"),
                         SyncEngine::Mode::bidirectional, QStringLiteral("Laptop"));
            synctest::LogCapture log("tovranotes.sync");
            // Any error will do here, because the two cases fail with different types. Which
            // failure it was is checked through the log line.
            EXPECT_ANY_THROW(e.syncSynchronously());
            const std::pair<SyncKind, QString> items[] = {
                {SyncKind::notebook, notebook}, {SyncKind::tag, tag}, {SyncKind::note, note}};
            for (const auto &[kind, id] : items)
                EXPECT_FALSE(resultOf(other->sync().syncItem(kind, id)).payload) << SyncKinds::rawValue(kind).toStdString();
            EXPECT_FALSE(resultOf(other->sync().syncMeta(QStringLiteral("primary.cursor")))) << "the next pull asks again";
            const std::vector<QString> lines = log.lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), QString::fromLatin1(c.logged)), lines.end())
                << "a failed run is an error in the log";
        }
}

TEST_F(EngineFixture, AnUnreadableItemIsDeferredAndEveryOtherTaken)
{
    // More notes than are read ahead at once, one unreadable in each of the first two windows.
    std::vector<QString> ids;
    // The notes at positions 3 and 100 are made unreadable below. Both reading ways use the same
    // folder, and each receives into a library of its own.
    for (int i = 0; i < 150; ++i)
        ids.push_back(resultOf(store->notes().createNote(std::nullopt, QStringLiteral("note %1").arg(i))).id);
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();

    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide ? "read side by side" : "read one at a time");
        auto other = NoteStore::open(dir.filePath(QStringLiteral("other%1/tovranotes.sqlite3").arg(int(sideBySide))));
        auto place = std::make_shared<UnreadablePlace>(folder, sideBySide);
        place->unreadable = {ItemEnvelope::path(SyncKind::note, ids[3]), ItemEnvelope::path(SyncKind::note, ids[100])};
        SyncEngine e(std::make_shared<NoteStoreSyncStore>(*other), place, QStringLiteral("primary"),
                     SyncEngine::Mode::bidirectional, QStringLiteral("Laptop"));
        // Held in an optional so that capturing can end before the second run. The lines are
        // copied out first, because reset destroys the capture.
        std::optional<synctest::LogCapture> log;
        log.emplace("tovranotes.sync");
        const SyncReport first = e.syncSynchronously();
        const std::vector<QString> lines = log->lines();
        log.reset();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("error SYNC_ITEM_UNREADABLE note")), 2)
            << "each unreadable item is an error in the log";
        EXPECT_EQ(first.deferred, 2);
        // 150 notes and one notebook make 151 items, less the two unreadable ones: 149.
        EXPECT_EQ(first.pulled, 149) << "the default notebook and every readable note";
        for (const QString &id : ids)
            EXPECT_EQ(resultOf(other->sync().syncItem(SyncKind::note, id)).payload.has_value(),
                      id != ids[3] && id != ids[100]);

        place->unreadable.clear();
        // The folder's files didn't change in between. The two notes come in only because the
        // first run remembered them as deferred.
        EXPECT_EQ(e.syncSynchronously().pulled, 2) << "read again at the next pull";
    }
}

// A store whose applying of one item fails with the error given, however it is applied.
class FailingApplyStore : public NoteStoreSyncStore {
public:
    FailingApplyStore(NoteStore &store, QString id, std::function<void()> fault)
        : NoteStoreSyncStore(store), m_id(std::move(id)), m_fault(std::move(fault))
    {
    }
    // Each way of applying, alone, under a condition or in a batch, asks failFor before it does
    // any work, so the fault comes up whichever one the engine picks and nothing is stored first.
    bool applySyncItem(const SyncItem &item) override
    {
        failFor(item);
        return NoteStoreSyncStore::applySyncItem(item);
    }
    std::optional<bool> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom) override
    {
        failFor(item);
        return NoteStoreSyncStore::applySyncItem(item, ifUnchangedFrom);
    }
    AppliedSyncItem applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                  const QString &remoteRevision) override
    {
        failFor(item);
        return NoteStoreSyncStore::applySyncItem(item, ifUnchangedFrom, target, remoteRevision);
    }
    std::vector<AppliedSyncItem> applySyncItems(const std::vector<SyncItemToApply> &items, const QString &target) override
    {
        for (const SyncItemToApply &item : items)
            failFor(item.item);
        return NoteStoreSyncStore::applySyncItems(items, target);
    }
    // Here the fault has to come from the returned function, as an asynchronous failure does. It
    // is copied into that function, which therefore doesn't depend on this object, and the empty
    // return only satisfies the return type. The whole batch is refused when it contains the item.
    std::function<std::vector<AppliedSyncItem>()> startApplyingSyncItems(const std::vector<SyncItemToApply> &items,
                                                                          const QString &target) override
    {
        for (const SyncItemToApply &item : items)
            if (failing && item.item.id == m_id)
                return [fault = m_fault]() -> std::vector<AppliedSyncItem> { fault(); return {}; };
        return NoteStoreSyncStore::startApplyingSyncItems(items, target);
    }
    bool failing = true;

private:
    // Relies on the fault throwing. If the function given returned normally, the item would be
    // applied as usual.
    void failFor(const SyncItem &item) const
    {
        if (failing && item.id == m_id)
            m_fault();
    }
    QString m_id;
    std::function<void()> m_fault;
};

// Every note index written row by row, as into a library that already holds notes.
class RowByRowStore : public NoteStoreSyncStore {
public:
    using NoteStoreSyncStore::NoteStoreSyncStore;
    // The only difference from the ordinary store, so a library filled through this class is a
    // fair measure for one filled without the indexes.
    bool leaveOutNoteListIndexes() override { return false; }
};

// What a library holds of its notes, by plain queries on its writer: the indexes' definitions
// (the integrity check says each holds exactly its table's rows), the notes' list fields, the
// tally, records, bases and full-text matches; what is local (the notes' seq, record times) left out.
std::vector<QString> noteRows(NoteStore &store)
{
    std::vector<QString> out;
    // Runs all the queries as one job on the writer's queue, so no write can slip in between them
    // and the rows describe a single state.
    store.writerForTesting().queue().sync([&] {
        Connection &db = store.writerForTesting().db();
        // Each query puts the first 40 characters of its SQL ahead of its rows, which keeps the
        // sections apart when two libraries are compared. Columns are joined with "|" and a null
        // is shown as "-".
        const auto rows = [&](const char *sql, int columns, const SQLValues &values = {}) {
            out.push_back(QString::fromLatin1(sql).left(40));
            db.query(sql, values, [&](const Row &r) {
                QStringList line;
                for (int i = 0; i < columns; ++i)
                    line << r.optionalText(i).value_or(QStringLiteral("-"));
                out.push_back(line.join(u'|'));
                return 0;
            });
        };
        rows("SELECT name, sql FROM sqlite_schema WHERE type = 'index' ORDER BY name", 2);
        rows("SELECT id, notebook_id, title, snippet, created_at, updated_at, deleted_at, is_pinned FROM notes"
             " ORDER BY id", 8);
        rows("SELECT notebook_id, live, trashed FROM note_tally ORDER BY notebook_id", 3);
        rows("SELECT target, kind, item_id, hash, remote_revision FROM sync_items ORDER BY 1, 2, 3", 5);
        rows("SELECT target, kind, item_id, hash FROM sync_bases ORDER BY 1, 2, 3", 4);
        // The three words occur in the test's titles, such as "note 4 plum", so the matches show
        // whether the full-text index was filled. They are joined to the notes to give IDs,
        // because the row numbers are local to a library.
        for (const char *word : {"pear", "plum", "note"})
            rows("SELECT n.id FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid WHERE notes_fts MATCH ?"
                 " ORDER BY n.id", 1, {word});
        rows("PRAGMA integrity_check", 1);
        // Only the keys are listed, since values can differ between libraries. The interrupted run
        // looks for "note_list_indexes_out" among them.
        rows("SELECT key FROM app_meta ORDER BY key", 1);
        // The full-text table's memory for a transaction's terms, raised only while held rows are written.
        rows("SELECT coalesce((SELECT v FROM notes_fts_config WHERE k = 'hashsize'), 1048576)", 1);
    });
    return out;
}

// A first sync of many notes into an empty library writes them without the note list's indexes
// and makes each once at the end; a run that stops midway makes them too, and the next run
// finishes the library. Either way it ends as the row-by-row receive leaves it.
TEST_F(EngineFixture, AFirstSyncIntoAnEmptyLibraryEndsAsTheRowByRowReceive)
{
    const QString other = resultOf(store->organization().createNotebook(QStringLiteral("Other"))).id;
    std::vector<QString> ids;
    // Two full batches and a part of a third. Every third note, from the first on, goes into the
    // second notebook, and odd numbers get "pear" while even ones get "plum": note 4 is in the
    // default notebook with "plum".
    for (size_t i = 0; i < SyncEngine::receiveBatch * 2 + 30; ++i)
        ids.push_back(resultOf(store->notes()
                          .createNote(i % 3 ? std::nullopt : std::optional(other),
                                      QStringLiteral("note %1 %2").arg(i).arg(QLatin1String(i % 2 ? "pear" : "plum"))))
                          .id);
    // Note 7 is both pinned and trashed, so the comparison also covers a note that has the two
    // states together.
    store->notes().setPinned({ids[1], ids[7], ids[300]}, true).waitForFinished();
    store->notes().trashNotes({ids[2], ids[7], ids[400]}).waitForFinished();
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();

    // `stopAt`: the note whose apply meets a busy database, which stops the run there.
    const auto received = [&](const char *name, std::shared_ptr<SyncStore> (*over)(NoteStore &),
                              const QString &stopAt = {}) {
        // Each name gets its own library file, and the engine only pulls, so the folder stays the
        // same for all three libraries compared.
        auto library = NoteStore::open(dir.filePath(QString::fromLatin1(name) + QStringLiteral("/tovranotes.sqlite3")));
        std::shared_ptr<SyncStore> into = over(*library);
        std::shared_ptr<FailingApplyStore> stopping;
        if (!stopAt.isEmpty()) {
            stopping = std::make_shared<FailingApplyStore>(
                *library, stopAt, [] { throw StoreError::sqlite(5, QStringLiteral("busy")); });
            into = stopping;
        }
        SyncEngine e(into, folder, QStringLiteral("primary"), SyncEngine::Mode::pullOnly, QStringLiteral("Laptop"));
        // The first run has to fail and still leave the library whole. Switching the fault off
        // afterwards lets the run below finish with the same engine and store, and only that final
        // state is returned.
        if (stopping) {
            EXPECT_THROW(e.syncSynchronously(), StoreError);
            const std::vector<QString> cut = noteRows(*library);
            EXPECT_NE(std::find(cut.begin(), cut.end(), QStringLiteral("ok")), cut.end()) << "indexes match the rows";
            EXPECT_EQ(std::find(cut.begin(), cut.end(), QStringLiteral("note_list_indexes_out")), cut.end())
                << "made when the run stopped";
            // The notes recorded (a record and a base each); the batch that failed holds none.
            std::set<QString> recorded;
            // Rows of sync_items and sync_bases both begin with target, kind and item ID, as in
            // "primary|note|<id>|...", so the third part is the ID. The set counts a note once
            // although it appears in both tables.
            for (const QString &line : cut)
                if (line.startsWith(u"primary|note|"))
                    recorded.insert(line.section(u'|', 2, 2));
            EXPECT_GE(recorded.size(), SyncEngine::receiveBatch) << "its first batch was stored";
            EXPECT_LT(recorded.size(), ids.size());
            EXPECT_FALSE(recorded.count(stopAt));
            stopping->failing = false;
        }
        e.syncSynchronously();
        return noteRows(*library);
    };
    const auto rowByRow = [](NoteStore &s) -> std::shared_ptr<SyncStore> { return std::make_shared<RowByRowStore>(s); };
    const auto leftOut = [](NoteStore &s) -> std::shared_ptr<SyncStore> {
        return std::make_shared<NoteStoreSyncStore>(s);
    };
    const std::vector<QString> expected = received("row-by-row", rowByRow);
    ASSERT_GT(expected.size(), ids.size());
    // Makes sure that the measure itself contains an index definition. If the index rows were
    // absent from both sides, the comparisons below would pass without saying anything about them.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const QString &l) { return l.startsWith(u"notes_live_title_asc|CREATE INDEX"); }),
              1);
    EXPECT_EQ(received("left-out", leftOut), expected);
    // Stopped after its first batches were stored.
    EXPECT_EQ(received("stopped", leftOut, ids[SyncEngine::receiveBatch + 20]), expected);
}

// A folder where another device deletes one item file just before this device writes it,
// after the pull, whose change feed (as a cloud place's) lists nothing new.
class DeletedUnderneath : public FolderStorageProvider {
public:
    using FolderStorageProvider::FolderStorageProvider;
    using FolderStorageProvider::changes;
    // Reports no changed file and hands the cursor back as it came. The pull therefore can't learn
    // of the deletion, and the push is the first to run into it.
    RemoteChanges changes(const std::optional<QString> &cursor) override
    {
        return RemoteChanges{{}, {}, cursor.value_or(QStringLiteral("folder")), false};
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        // The tombstone changes the file's revision just before the engine's own write, so a write
        // made under an older condition must conflict. The exchange empties the tombstone, which
        // makes this happen once and lets the repeated write through. Both writes name the base
        // class, since a plain call would come back here.
        if (path == deletedPath && !tombstone.isEmpty())
            FolderStorageProvider::write(path, std::exchange(tombstone, {}), WriteCondition::any());
        return FolderStorageProvider::write(path, data, condition);
    }
    QString deletedPath;
    QByteArray tombstone;
};

// The push's conflict recovery receives a deletion that the store keeps (a note that isn't in
// the Trash): the deletion is recorded with the file's revision at once, so the write again
// goes under that revision and the kept note is written back in the same run.
TEST_F(EngineFixture, ADeletionKeptWhileThePushRecoversIsRecordedAndTheNoteWrittenBack)
{
    const QString id = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("kept"))).id;
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();
    const QString path = ItemEnvelope::path(SyncKind::note, id);
    // Read for its hash: the record saved next says that this very content was agreed, and only
    // the remote revision is unknown.
    const SyncItem local = syncStore->syncItem(SyncKind::note, id);
    // Agreed, but with the file's revision not known (as after a file that went missing).
    syncStore->saveSyncRecord(QStringLiteral("primary"), SyncKind::note, id, SyncRecord{local.hash(), std::nullopt},
                              std::nullopt);
    // The content equals the agreed one, so without this mark the push would have no reason to
    // look at the note.
    syncStore->markSyncChanged(SyncKind::note, id);

    // Works on the same directory as the fixture's folder, so the file can be read back through
    // the fixture below.
    auto provider = std::make_shared<DeletedUnderneath>(dir.filePath(QStringLiteral("repo")));
    provider->deletedPath = path;
    // An envelope whose item has no payload is a deletion. It comes from another device ID, as if
    // that device had deleted the note.
    provider->tombstone =
        ItemEnvelope::make(SyncItem{SyncKind::note, id, std::nullopt, {}}, ID::make(), QStringLiteral("Other"), Instant(1))
            .encoded();
    SyncEngine e(syncStore, provider, QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Desk"));
    SyncReport report;
    ASSERT_NO_THROW(report = e.syncSynchronously());
    // Only the write back is counted. The deletion was met and recorded but not taken, so nothing
    // counts as pulled.
    EXPECT_EQ(report.pushed, 1);
    EXPECT_EQ(report.pulled, 0);
    const std::optional<RemoteFile> file = folder->read(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(ItemEnvelope::decode(file->data, SyncKind::note, id).item.payload) << "the kept note is back";
    // The record must name the revision of the file as it is now, not the tombstone's. With a
    // stale one the next write would conflict again.
    EXPECT_EQ(syncStore->syncRecord(QStringLiteral("primary"), SyncKind::note, id),
              (SyncRecord{local.hash(), file->revision.value}));
    EXPECT_EQ(e.syncSynchronously(), SyncReport{}) << "nothing left for the next run";
}

// Covers a push that can't start from a remembered position. The deleted note is no longer among
// the library's notes, so its tombstone has to be found through the record left by the earlier
// upload.
TEST_F(EngineFixture, AFullPushWritesTheTombstonesOfRecordedItems)
{
    const QString id = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("soon gone"))).id;
    auto e = engine(SyncEngine::Mode::bidirectional);
    e->syncSynchronously();
    // No push position (as before a first complete push), and the note deleted meanwhile.
    store->sync().setSyncMeta(QStringLiteral("primary.pushed"), std::nullopt).waitForFinished();
    // The note goes to the Trash first and is then deleted for good. Each step is waited for, so
    // that both are in the store before the run.
    store->notes().trashNote(id).waitForFinished();
    store->notes().deleteNotePermanently(id).waitForFinished();
    e->syncSynchronously();
    const auto file = folder->read(ItemEnvelope::path(SyncKind::note, id));
    ASSERT_TRUE(file);
    EXPECT_TRUE(ItemEnvelope::decode(file->data, SyncKind::note, id).item.isDeleted());
}

// A cancel given before the run starts still counts: it stops that run before even the descriptor
// is written, and is then used up, so the same engine can run again.
TEST_F(EngineFixture, CancellingStopsTheRunAndKeepsItsCounts)
{
    store->notes().createNote(std::nullopt, QStringLiteral("waiting")).waitForFinished();
    auto e = engine(SyncEngine::Mode::bidirectional);
    e->cancel();
    EXPECT_TRUE(failure<Cancelled>(*e)) << "never a StorageError";
    EXPECT_EQ(e->takeUnfinished(), SyncReport{});
    EXPECT_EQ(folder->list(QString()).size(), 0u);
    EXPECT_EQ(e->syncSynchronously().pushed, 2) << "the next run goes through";
}

// The memory of the pages a connection has cached, read on its own queue.
std::int64_t cachedBytes(SerialQueue &queue, Connection &db)
{
    // The counter belongs to the connection, so it is read on the queue that uses the connection.
    // SQLite gives the bytes now in use in the first value, and the last argument, 0, asks for no
    // reset.
    return queue.sync([&db] {
        int used = 0, highest = 0;
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return std::int64_t(used);
    });
}

// A round reads and writes most of the library; once it ended, the store's connections hold
// none of those pages, whether the round sent the library or received it into another, and
// also when it failed (here cancelled before it began, after the notes were written).
TEST_F(EngineFixture, ARoundEndsWithTheStoresPageCachesGivenBack)
{
    // 300 notes of 400 words, all different, such as "w12x345". At a little over 8 bytes a word
    // with its space, that is about 1 MB of text, far more than the 64 KiB allowed to remain
    // cached.
    for (int n = 0; n < 300; ++n) {
        QStringList words;
        for (int w = 0; w < 400; ++w)
            words << QStringLiteral("w%1x%2").arg(n).arg(w);
        const DocNode text(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, words.join(u' '));
        const DocNode paragraph(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{text});
        store->notes()
            .createNote(std::nullopt, QStringLiteral("Note %1").arg(n),
                        DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paragraph}))
            .waitForFinished();
    }
    auto other = NoteStore::open(dir.filePath(QStringLiteral("other/tovranotes.sqlite3")));
    // The order matters: the failing round runs while the folder is still empty, the second fills
    // the folder, and the third needs those files to receive.
    const struct {
        const char *round;
        NoteStore *library;
        SyncEngine::Mode mode;
        bool fails;
    } cases[] = {
        {"failing", store.get(), SyncEngine::Mode::bidirectional, true},
        {"sending the library", store.get(), SyncEngine::Mode::bidirectional, false},
        {"receiving it into another", other.get(), SyncEngine::Mode::pullOnly, false},
    };
    // Without the release, each of these holds a few MiB.
    constexpr std::int64_t kLeft = 64 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.round);
        SyncEngine e(std::make_shared<NoteStoreSyncStore>(*c.library), folder, QStringLiteral("primary"), c.mode,
                     QStringLiteral("Desk"));
        if (c.fails) {
            e.cancel();
            EXPECT_TRUE(failure<Cancelled>(e));
        } else {
            const SyncReport report = e.syncSynchronously();
            EXPECT_GE(report.pushed + report.pulled, 300);
        }
        // The writer and the reader are separate connections with a cache each, so both are
        // measured.
        EXPECT_LT(cachedBytes(c.library->writerForTesting().queue(), c.library->writerForTesting().db()), kLeft);
        EXPECT_LT(cachedBytes(c.library->reader().queue(), c.library->reader().db()), kLeft);
    }
}

TEST(SyncEngine, ARemoteNoteBuildsOnAnUploadWhenItKeepsMostOfWhatTheUploadWrote)
{
    // Builds a note's payload with its title and a document of one text paragraph per string, so
    // that the cases can be written as plain lists.
    const auto note = [](const QString &title, const QStringList &paragraphs) {
        JSONValue::Array content;
        for (const QString &p : paragraphs)
            content.emplace_back(JSONValue::Object{
                {QStringLiteral("type"), JSONValue(QStringLiteral("paragraph"))},
                {QStringLiteral("content"),
                 JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{QStringLiteral("type"), JSONValue(QStringLiteral("text"))},
                                                                        {QStringLiteral("text"), JSONValue(p)}})})}});
        return JSONValue(JSONValue::Object{
            {QStringLiteral("title"), JSONValue(title)},
            {QStringLiteral("document"),
             JSONValue(JSONValue::Object{{QStringLiteral("type"), JSONValue(QStringLiteral("doc"))},
                                         {QStringLiteral("content"), JSONValue(std::move(content))}})}});
    };
    // The upload adds one paragraph, "Call the plumber on Monday", to the agreed version. That
    // paragraph is what the remote text is searched for in the cases below.
    const JSONValue agreed = note("Plans", {"Buy paint for the hall"});
    const JSONValue upload = note("Plans", {"Buy paint for the hall", "Call the plumber on Monday"});
    struct Case {
        const char *name;
        std::optional<JSONValue> agreed;
        JSONValue upload, remote;
        bool builds;
    };
    // In the case of a chance match, "Mow on Monday" has two of the five uploaded words, "on" and
    // "Monday", which isn't enough. "Call the plumber on Monday at nine" keeps all five and counts
    // as built on the upload. An upload that added nothing can't be built on, even if the remote
    // note holds all its text.
    const Case cases[] = {
        {"remote adds to the upload", agreed, upload,
         note("Plans", {"Buy paint for the hall", "Call the plumber on Monday", "Fix the gate"}), true},
        {"remote edits inside the uploaded paragraph", agreed, upload,
         note("Plans", {"Buy paint for the hall", "Call the plumber on Monday at nine"}), true},
        {"remote retitled the upload", agreed, upload,
         note("Weekend", {"Buy paint for the hall", "Call the plumber on Monday"}), true},
        {"remote built on the agreed version", agreed, upload, note("Plans", {"Buy paint for the hall", "Fix the gate"}),
         false},
        {"remote shares a word by chance", agreed, upload,
         note("Plans", {"Buy paint for the hall", "Mow on Monday"}), false},
        {"upload brought no writing", agreed, note("Plans", {"Buy paint for the hall"}),
         note("Plans", {"Buy paint for the hall", "Fix the gate"}), false},
        {"nothing agreed, remote grew from the upload", std::nullopt, upload,
         note("Plans", {"Buy paint for the hall", "Call the plumber on Monday", "Fix the gate"}), true},
        {"nothing agreed, another note's text", std::nullopt, upload, note("Shopping", {"Milk and bread"}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncEngine::buildsOnUpload(c.agreed, c.upload, c.remote), c.builds) << c.name;
}

TEST_F(EngineFixture, ParentsFirstAndLogDescriptions)
{
    // Makes a tag with an optional parentId and an empty remote entry, since the ordering is
    // decided by the items alone.
    auto tag = [](const char *id, std::optional<const char *> parent) {
        JSONValue::Object payload;
        if (parent)
            payload.insert_or_assign(QStringLiteral("parentId"), QString::fromLatin1(*parent));
        ItemEnvelope e;
        e.item = SyncItem{SyncKind::tag, QString::fromLatin1(id), JSONValue(payload), {}};
        return SyncEngine::Pair{RemoteEntry{}, e};
    };
    auto ids = [](const std::vector<SyncEngine::Pair> &pairs) {
        QStringList out;
        for (const auto &p : pairs)
            out << p.second.item.id;
        return out.join(u',');
    };
    // c waits for b and b for a, which gives a, b, c. The parent of x is not in the list, so x
    // isn't held back and keeps its place after them.
    EXPECT_EQ(ids(SyncEngine::parentsFirst({tag("c", "b"), tag("b", "a"), tag("x", "note"), tag("a", std::nullopt)})),
              QStringLiteral("a,b,c,x"));
    // p asks for q first, and q asks for p, which is already being placed. The walk stops there,
    // so q comes out before p and neither is lost or repeated.
    EXPECT_EQ(ids(SyncEngine::parentsFirst({tag("p", "q"), tag("q", "p")})), QStringLiteral("q,p")) << "a cycle ends";
    // A note with parentId "m" doesn't wait for the tag "m". The parent rule doesn't carry over
    // from tags to a note, so the order given is kept.
    auto note = tag("n", "m");
    note.second.item.kind = SyncKind::note;
    EXPECT_EQ(ids(SyncEngine::parentsFirst({note, tag("m", std::nullopt)})), QStringLiteral("n,m"));

    // The parameter is taken by value as auto, so the exception pointer holds the error's own
    // type, which the description depends on.
    auto describe = [](auto error) { return SyncEngine::logDescription(std::make_exception_ptr(error)); };
    // Only the code gets into the log, not the message, which could quote a user's text. An error
    // with no code or kind to show is described by its type name alone.
    EXPECT_EQ(describe(StoreError::sqlite(787, QStringLiteral("secret"))), QStringLiteral("sqlite 787"));
    EXPECT_EQ(describe(StorageError::conflict(RemoteRevision(QStringLiteral("r1")))), QStringLiteral("conflict(r1)"));
    EXPECT_EQ(describe(SyncError(SyncError::Kind::newerVersion)), QStringLiteral("newerVersion"));
    EXPECT_EQ(describe(StoreError(StoreError::Kind::notFound)), QStringLiteral("tovra::StoreError"));
    EXPECT_EQ(describe(Cancelled()), QStringLiteral("tovra::Cancelled"));
}

// What fails while the store applies a received item defers that item alone, unless the database
// itself can't be written now, or the error is no item's (out of memory, a fault in the code).
TEST_F(EngineFixture, AnItemTheStoreFailsToApplyIsDeferredUnlessTheDatabaseIsUnavailable)
{
    std::vector<QString> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(resultOf(store->notes().createNote(std::nullopt, QStringLiteral("note %1").arg(i))).id);
    engine(SyncEngine::Mode::bidirectional)->syncSynchronously();
    // Where the line falls: runtime errors stay with the item, while logic errors and bad_alloc
    // end the run; range_error is of the first sort and out_of_range of the second. For SQLite the
    // low byte decides: 787 is 3 * 256 + 19, a constraint failure, and 266 is 256 + 10, an I/O
    // error.
    const struct {
        const char *what;
        std::function<void()> fault;
        bool stops;
    } cases[] = {
        {"another type's error", [] { throw std::runtime_error("note text, never logged"); }, false},
        {"a range error", [] { throw std::range_error("note text, never logged"); }, false},
        {"out of memory", [] { throw std::bad_alloc(); }, true},
        {"a fault in the code", [] { throw std::logic_error("a broken promise of the code"); }, true},
        {"an index out of its range (a fault in the code)", [] { throw std::out_of_range("index"); }, true},
        {"a constraint failure", [] { throw StoreError::sqlite(19, QStringLiteral("constraint")); }, false},
        {"a foreign key's constraint failure", [] { throw StoreError::sqlite(787, QStringLiteral("foreign key")); }, false},
        {"a busy database", [] { throw StoreError::sqlite(5, QStringLiteral("busy")); }, true},
        {"a read error (an extended I/O code)", [] { throw StoreError::sqlite(266, QStringLiteral("io")); }, true},
        {"a full disk", [] { throw StoreError::sqlite(13, QStringLiteral("full")); }, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto other = NoteStore::open(dir.filePath(QStringLiteral("other%1/tovranotes.sqlite3").arg(n++)));
        // The note in the middle fails, so there are items on either side of it that have to be
        // taken all the same.
        auto failing = std::make_shared<FailingApplyStore>(*other, ids[1], c.fault);
        SyncEngine e(failing, folder, QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Laptop"));
        if (c.stops) {
            // Gives the type name of what a function throws, or an empty string if it throws
            // nothing. Throwing the fault once directly gives the name to compare with, which
            // shows that the engine passed the error on unchanged.
            const auto thrownBy = [](const std::function<void()> &f) {
                try {
                    f();
                } catch (...) {
                    return errorTypeName(std::current_exception());
                }
                return QString();
            };
            EXPECT_EQ(thrownBy([&] { e.syncSynchronously(); }), thrownBy(c.fault));
        } else {
            synctest::LogCapture log("tovranotes.sync");
            const SyncReport first = e.syncSynchronously();
            EXPECT_EQ(first.deferred, 1);
            // Four items were sent, one notebook and three notes, and one note failed, which
            // leaves three.
            EXPECT_EQ(first.pulled, 3) << "the default notebook and the other notes";
            EXPECT_FALSE(resultOf(other->sync().syncItem(SyncKind::note, ids[1])).payload);
            const std::vector<QString> lines = log.lines();
            // The line must name the kind of the item but not the error's message. The first two
            // cases put "note text" into their messages so that a leak would be seen here.
            const auto deferred = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
                return line.startsWith(QStringLiteral("SYNC_ITEM_DEFERRED note "));
            });
            ASSERT_NE(deferred, lines.end());
            EXPECT_FALSE(deferred->contains(QStringLiteral("note text"))) << deferred->toStdString();
        }
        // The same engine and library go on without the fault. This holds after a stopped run too,
        // where the earlier pull may have stored nothing.
        failing->failing = false;
        const SyncReport next = e.syncSynchronously();
        EXPECT_EQ(next.deferred, 0);
        for (const QString &id : ids)
            EXPECT_TRUE(resultOf(other->sync().syncItem(SyncKind::note, id)).payload) << "taken at the next run";
    }
}

// An inline stroke of five points from (x, y).
InkStroke inlineStroke(const QString &id, double x, double y)
{
    // The points move by 3 across and 1 down: from (40, 40) they run to (52, 44).
    std::vector<InkCodec::DevicePoint> samples;
    for (int i = 0; i < 5; ++i)
        samples.emplace_back(x + i * 3, y + i, i * 4.0, 0.5, 1.0, 0.5);
    const InkCodec::Points q = InkCodec::quantize(samples, InkChannels::every());
    const double s = InkCodec::unitsPerPoint;
    // The bounds are taken from the quantized points and divided back into page units, so they
    // agree with the points that are stored and not with the finer input. For (40, 40) that gives
    // a box of about 12 by 4.
    const auto [minX, maxX] = std::minmax_element(q.x.begin(), q.x.end());
    const auto [minY, maxY] = std::minmax_element(q.y.begin(), q.y.end());
    return InkStroke(id, QStringLiteral("ballpoint"), QStringLiteral("#1F3A93"), 1.6,
                     {*minX / s, *minY / s, (double(*maxX) - *minX) / s, (double(*maxY) - *minY) / s}, 5,
                     InkChannels::every(), InkStroke::Inline{InkCodec::encodeBase64(InkCodec::encode(q))});
}

// The paper node is the document's only child, which is the form in which these tests create and
// save paper notes.
DocNode paperDocument(const Paper &paper)
{
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

// A paper note of one page with two inline strokes, made on the world's first device and taken
// by its second.
struct SyncedSketch {
    Paper paper;
    QString id;
};

// The first device has to sync before the second, because the note must be in the repository when
// the second one pulls. The paper returned is the state both devices then share.
SyncedSketch syncedSketch(SyncWorld &world)
{
    Paper paper(ID::make());
    paper.pages.emplace_back(ID::make(), 612, 792);
    paper.pages[0].objects.emplace_back(inlineStroke(ID::make(), 40, 40));
    paper.pages[0].objects.emplace_back(inlineStroke(ID::make(), 80, 90));
    const QString id = resultOf(world.store(0).notes().createNote(std::nullopt, QStringLiteral("Sketch"), paperDocument(paper))).id;
    world.syncNow(0);
    world.syncNow(1);
    return {std::move(paper), id};
}

// One device only moved a note's ink into a chunk (its modified time kept), while another
// edited the note: the sync merges the edit in over the sealing, keeps no conflict, and both
// end with the edit, the sealed ink and the editing device's modified time.
TEST(SyncEngine, ASealingAloneNeverClashesWithAnEditElsewhere)
{
    SyncWorld world(Backend::folder, 2, 1);
    NoteStore &sealing = world.store(0), &editing = world.store(1);
    const auto [paper, id] = syncedSketch(world);

    Paper edited = paper;
    const QString added = ID::make();
    edited.pages[0].objects.emplace_back(inlineStroke(added, 200, 300));
    editing.paper().savePaper(id, paperDocument(edited), 1, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
    // Kept to compare later: after the merge both devices must show this time and not the time of
    // the sealing or of the sync.
    const Instant editedAt = resultOf(editing.notes().summary(id)).updatedAt;
    // The editing device syncs first, so the edit is already in the repository when the sealing
    // device comes with its own version, and the merge happens there.
    world.syncNow(1);

    Paper sealed = paper;
    // The chunk is stored first, and only then does the page get strokes that refer to it by
    // resource ID. The other way round, a document could point to ink that doesn't exist.
    const InkChunk chunk = sealing.paper().sealInkSynchronously(PaperSealing::inlineEntries(sealed.pages[0]));
    sealed.pages[0] = PaperSealing::seal(sealed.pages[0], chunk.resourceID);
    const NoteSummary before = resultOf(sealing.notes().summary(id));
    sealing.paper().savePaper(id, paperDocument(sealed), 1, 0, std::nullopt, PaperSaveKind::inkForm).waitForFinished();
    // The test rests on this: saving as inkForm left the modified time alone. If the time had
    // moved, the case would no longer be a sealing alone.
    ASSERT_EQ(resultOf(sealing.notes().summary(id)).updatedAt, before.updatedAt);

    const SyncReport report = world.syncNow(0);
    EXPECT_EQ(report.conflicts, 0);
    EXPECT_EQ(report.merged, 1);
    // Brings the merged note back to the editing device. Until then only the sealing device has
    // it.
    world.syncNow(1);
    for (NoteStore *store : {&sealing, &editing}) {
        EXPECT_TRUE(resultOf(store->sync().unresolvedSyncConflicts()).empty());
        const Paper now = *Paper::fromNode(*PaperNote::paper(resultOf(store->paper().loadPaper(id)).document));
        ASSERT_EQ(now.pages.size(), 1u);
        ASSERT_EQ(now.pages[0].objects.size(), 3u);
        for (const PaperObject &object : now.pages[0].objects) {
            ASSERT_TRUE(object.ink());
            // Only the added stroke may still be inline. The two first strokes must refer to the
            // chunk on both devices, or the merge would have undone the sealing.
            EXPECT_EQ(object.ink()->isInline(), object.id() == added) << "sealed but the stroke added elsewhere";
        }
        EXPECT_EQ(resultOf(store->notes().summary(id)).updatedAt, editedAt);
    }
}

// A device receiving only a sealing of a paper note's ink keeps no version of it in the note's
// history (the content is the same), sealing after sealing; a received edit still keeps one, and
// so does a change of points that comes as a sealing (the chunk holds other points than were inline).
TEST(SyncEngine, AReceivedSealingKeepsNoVersionInTheHistory)
{
    SyncWorld world(Backend::folder, 2, 1);
    NoteStore &sealing = world.store(0), &receiving = world.store(1);
    const auto [paper, id] = syncedSketch(world);
    const auto versions = [&] { return resultOf(receiving.versions().revisions(id)).size(); };
    // The count after the first sync is the starting point, so versions that the first receive may
    // have kept don't matter.
    const size_t first = versions();
    std::uint64_t sequence = 0; // the editor's save sequence

    // Changes the paper passed in, so the next step goes on from the sealed page. The sequence
    // number rises with each save, whichever step makes it.
    const auto seal = [&](Paper &p) {
        const InkChunk chunk = sealing.paper().sealInkSynchronously(PaperSealing::inlineEntries(p.pages[0]));
        p.pages[0] = PaperSealing::seal(p.pages[0], chunk.resourceID);
        sealing.paper().savePaper(id, paperDocument(p), ++sequence, 0, std::nullopt, PaperSaveKind::inkForm).waitForFinished();
    };
    const auto received = [&] {
        world.syncNow(0);
        world.syncNow(1);
        return *Paper::fromNode(*PaperNote::paper(resultOf(receiving.paper().loadPaper(id)).document));
    };
    struct Step {
        const char *what;
        std::function<void(Paper &)> change;
        // Counts from the first sync on, not per step: the second sealing expects 1 because the
        // stroke added before it kept one version and the sealing itself adds none.
        size_t kept; // versions kept by the receiving device since the first sync
    };
    const QString third = ID::make();
    const Step steps[] = {
        {"a sealing", seal, 0},
        {"an added stroke",
         [&](Paper &p) {
             p.pages[0].objects.emplace_back(inlineStroke(third, 200, 300));
             sealing.paper().savePaper(id, paperDocument(p), ++sequence, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
         },
         1},
        {"a second sealing", seal, 1},
        {"two strokes added",
         [&](Paper &p) {
             p.pages[0].objects.emplace_back(inlineStroke(ID::make(), 300, 100));
             p.pages[0].objects.emplace_back(inlineStroke(ID::make(), 350, 400));
             sealing.paper().savePaper(id, paperDocument(p), ++sequence, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
         },
         2},
        {"a sealing that swaps the two strokes' points",
         [&](Paper &p) {
             // Objects 0 and 1 are the sketch's strokes and 2 is the one added first, so 3 and 4
             // are the two from the step before. Their references are swapped after sealing, so
             // each stroke now shows the other's points, and the receiver can find this out only
             // by comparing points.
             const InkChunk chunk = sealing.paper().sealInkSynchronously(PaperSealing::inlineEntries(p.pages[0]));
             p.pages[0] = PaperSealing::seal(p.pages[0], chunk.resourceID);
             std::swap(p.pages[0].objects[3].ink()->points, p.pages[0].objects[4].ink()->points);
             sealing.paper().savePaper(id, paperDocument(p), ++sequence, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
         },
         3},
    };
    Paper now = paper;
    for (const Step &step : steps) {
        step.change(now);
        EXPECT_EQ(received(), now) << step.what;
        EXPECT_EQ(versions(), first + step.kept) << step.what;
    }
}

// Two devices, one repository: the seeded random schedules. TOVRA_SYNC_SEED replays one seed.
class TwoDevices : public ::testing::TestWithParam<Backend> {};

TEST_P(TwoDevices, SeededSchedulesKeepEveryInvariant)
{
    std::vector<std::uint64_t> seeds;
    // A variable that is unset or empty leaves the default seeds: eight for the folder and iCloud,
    // two for the others. Each is a multiple of 7919 plus the backend's number, so the backends
    // don't repeat one another's schedules.
    if (const QByteArray fixed = qgetenv("TOVRA_SYNC_SEED"); !fixed.isEmpty())
        seeds.push_back(fixed.toULongLong());
    else
        // The service models cost more a run: fewer seeds, the same invariants.
        for (std::uint64_t s = 1, n = GetParam() == Backend::folder || GetParam() == Backend::iCloud ? 8 : 2; s <= n; ++s)
            seeds.push_back(s * 7919 + std::uint64_t(GetParam()));
    for (const std::uint64_t seed : seeds) {
        SyncWorld world(GetParam(), 2, seed);
        world.randomSchedule(40, 10);
        QStringList failures;
        // converge gives a text only when the devices don't settle. The checks still run in that
        // case, so the report shows the broken invariants as well.
        if (const auto stuck = world.converge())
            failures << *stuck;
        failures << world.check(false);
        // A replayed seed prints its trace even when it passes. Without the variable the trace
        // appears only in a failure's message.
        if (!qgetenv("TOVRA_SYNC_SEED").isEmpty())
            std::printf("seed: %llu\n%s\n", static_cast<unsigned long long>(seed), qUtf8Printable(world.trace().join(u'\n')));
        EXPECT_TRUE(failures.isEmpty()) << "seed: " << seed << "\n"
                                        << failures.join(u'\n').toStdString() << "\n"
                                        << world.trace().join(u'\n').toStdString();
    }
}

TEST_P(TwoDevices, TakingTurnsMakesNoConflict)
{
    SyncWorld world(GetParam(), 2, 42);
    for (int n = 0; n < 24; ++n) {
        // The device that edits changes each turn and both sync before the next edit, so each edit
        // starts from the other's latest state and no two are made side by side. With 24 turns
        // each device makes 12 edits.
        const int d = n % 2;
        world.edit(d, world.randomOp());
        world.syncNow(d);
        world.syncNow(1 - d);
    }
    ASSERT_EQ(world.converge(), std::nullopt);
    const QStringList failures = world.check(true);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << world.trace().join(u'\n').toStdString();
}

// Gives each backend's runs a readable name in the test list in place of an index.
INSTANTIATE_TEST_SUITE_P(Backends, TwoDevices,
                         ::testing::Values(Backend::folder, Backend::iCloud, Backend::dropbox, Backend::oneDrive,
                                           Backend::oneDriveLib, Backend::box),
                         [](const auto &info) { return std::string(synctest::backendName(info.param)); });

// Three devices, a schedule where one device's Dropbox listing names a note twice (it changed
// between the listing's pages) and another device writes it between the two reads: the note is
// read once, and every device ends with the current version.
TEST(ThreeDevices, ANoteListedTwiceIsReadOnce)
{
    // The case comes from this exact schedule. Another seed, device count or schedule length gives
    // other steps, and the double listing may then not occur, although the test could still pass.
    SyncWorld world(Backend::dropbox, 3, 344581323);
    world.randomSchedule(40, 10, -1);
    QStringList failures;
    if (const auto stuck = world.converge())
        failures << *stuck;
    failures << world.check(false);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << world.trace().join(u'\n').toStdString();
}

// One fixed seed per service model over the real transport and loopback sockets, with
// connections reset or cut after the model acted.
class OverTheWire : public ::testing::TestWithParam<Backend> {};

TEST_P(OverTheWire, AFixedSeedKeepsEveryInvariant)
{
    // The last argument turns on the real transport. The schedule is a little shorter than in the
    // tests above, 30 against 40, and convergence and checks are the same.
    SyncWorld world(GetParam(), 2, 4242, true);
    world.randomSchedule(30, 10);
    QStringList failures;
    if (const auto stuck = world.converge())
        failures << *stuck;
    failures << world.check(false);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << world.trace().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, OverTheWire, ::testing::Values(Backend::dropbox, Backend::oneDrive, Backend::box),
                         [](const auto &info) { return std::string(synctest::backendName(info.param)); });

} // namespace
} // namespace tovra
