/*
 * Runs the content-addressed blob store against a real temporary folder, with smaller cases for
 * thumbnails, the job signal and the ink chunk cache. Blobs go in through store(), url() gives
 * their path, and the tests then look at the disk directly, so a wrong layout or a leftover can't
 * hide behind the store's own reading. A cipher handed to the constructor switches the store to
 * sealed blobs, and a FileCalls subclass makes one kind of system call fail. Many checks end by
 * listing the tmp folder, which must be empty after a store that worked as well as after one that
 * failed.
 */
#include "TestBlobCipher.h"

#include "TovraStore/BlobStore.h"
#include "TovraStore/FileCalls.h"
#include "TovraStore/InkChunkCache.h"
#include "TovraStore/JobSignal.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/ThumbnailStore.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace tovra {
namespace {

// Works out the expected hash from the bytes without going through store(), so a store that hashed
// the wrong bytes would be caught. Only the text form comes from BlobStore.
QString sha(const QByteArray &bytes)
{
    return BlobStore::hashText(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// A missing or unreadable file gives the same empty array as an empty file, so comparing with
// empty bytes doesn't prove that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders, so callers may name paths in folders that don't exist yet.
// ASSERT_TRUE returns only from this helper: after a failed open the test is marked failed but
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Moves the modification time into the past. The path must exist already, as last_write_time
// throws otherwise, and later writes renew the time, so this comes after them.
void setAge(const QString &path, std::chrono::seconds age)
{
    std::filesystem::last_write_time(path.toStdString(), std::filesystem::file_time_type::clock::now() - age);
}

// Sorted by name and with hidden entries, so a leftover whose name starts with a dot is seen too.
// A missing folder gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Turns a thrown StoreError into a value to compare; other exceptions pass through. If nothing is
// thrown the test is marked failed, and the caller gets notFound, a kind that no test here
// expects.
StoreError storeError(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const StoreError &e) {
        return e;
    }
    ADD_FAILURE() << "no StoreError";
    return StoreError(StoreError::Kind::notFound);
}

class BlobStoreTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.filePath(QStringLiteral("resources")); }
    // Has to name the folder the store really writes to, or the checks for leftovers would pass by
    // looking in the wrong place.
    QString tmp() const { return root() + QStringLiteral("/tmp"); }

    QTemporaryDir m_dir;
};

TEST_F(BlobStoreTest, OnlyValidHashesBecomePaths)
{
    const BlobStore plain(root());
    const ThumbnailStore thumbnails(m_dir.filePath(QStringLiteral("thumbnails")));
    const QString valid = sha("x");
    // Where url() points for a hash it refuses. Blob folders have two hex digits as their name, so
    // no stored blob can lie under "invalid". Thumbnails answer nullopt instead.
    const QString invalid = root() + QStringLiteral("/invalid/missing");
    // Four of the bad hashes are 64 characters long: the upper-case one, 1 + 63 with the "g", 3 +
    // 61 with "../" and 32 + 1 + 31 with the slash. A check of the length alone would let them
    // through.
    struct Case {
        const char *name;
        QString hash;
    } cases[] = {
        {"empty", QString()},
        {"63 digits", valid.left(63)},
        {"65 digits", valid + QLatin1Char('0')},
        {"upper case", valid.toUpper()},
        {"not hex", QStringLiteral("g") + valid.mid(1)},
        {"parent folder", QStringLiteral("../") + valid.left(61)},
        {"slash", valid.left(32) + QLatin1Char('/') + valid.left(31)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(BlobStore::isValidHash(c.hash));
        EXPECT_EQ(plain.url(c.hash), invalid);
        EXPECT_EQ(thumbnails.url(c.hash), std::nullopt);
        EXPECT_EQ(storeError([&] { plain.data(c.hash); }).kind(), StoreError::Kind::resourceUnreadable);
    }
    // The first two digits name the folder and are repeated in the file name: a hash starting with
    // 2d lies at 2d/2d and so on.
    EXPECT_EQ(plain.url(valid), root() + QLatin1Char('/') + valid.left(2) + QLatin1Char('/') + valid);
    EXPECT_EQ(thumbnails.url(valid), thumbnails.root() + QLatin1Char('/') + valid.left(2) + QLatin1Char('/') + valid);

    // A sealed blob is named by the cipher, and a cipher's name of another form is refused too.
    auto cipher = std::make_shared<TestBlobCipher>();
    const QString name = cipher->fileName(valid);
    // The folder also comes from the cipher's name, so neither part of the path is taken from the
    // plain hash.
    EXPECT_EQ(BlobStore(root(), cipher).url(valid), root() + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name);
    // Joined to the root unchecked, this name would climb out of it. The cipher's answer therefore
    // has to pass a check of its own, even though the hash given was valid.
    struct EscapingCipher : TestBlobCipher {
        QString fileName(const QString &) const override { return QStringLiteral("../../../outside"); }
    };
    EXPECT_EQ(BlobStore(root(), std::make_shared<EscapingCipher>()).url(valid), invalid);
}

TEST_F(BlobStoreTest, StoresOnceReadOnlyAndDeduplicates)
{
    const BlobStore store(root());
    // The sizes are 0, 5 and 3,145,735 bytes. The last is 3 MiB plus 7, so copying in blocks of 4
    // KiB or 1 MiB would end on a short rest of 7 bytes.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("hello"), QByteArray(3 * (1 << 20) + 7, 'q')}) {
        SCOPED_TRACE(bytes.size());
        const BlobStore::Stored first = store.store(ResourceSource::fromData(bytes), 1 << 30);
        EXPECT_EQ(first, (BlobStore::Stored{sha(bytes), bytes.size(), false}));
        const QString path = store.url(first.sha256);
        EXPECT_EQ(readAll(path), bytes);
        // A blob's name is the hash of its content, so an edit in place would make the name false.
        // That is why no write bit may be set, not even the owner's.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
        // Throws if the file is missing, which also proves that the empty blob exists. Taken
        // before the second store, it shows whether the file was touched, which the deduplicated
        // flag alone can't.
        const auto placed = std::filesystem::last_write_time(path.toStdString());

        const BlobStore::Stored second = store.store(ResourceSource::fromData(bytes), 1 << 30);
        EXPECT_TRUE(second.deduplicated);
        EXPECT_EQ(second.sha256, first.sha256);
        EXPECT_EQ(std::filesystem::last_write_time(path.toStdString()), placed) << "rewritten";
        EXPECT_EQ(store.data(first.sha256), bytes);
    }
    EXPECT_TRUE(entries(tmp()).isEmpty());

    // From a file, the same bytes land on the same blob.
    const QString source = m_dir.filePath(QStringLiteral("hello.txt"));
    writeFile(source, "hello");
    EXPECT_EQ(store.store(ResourceSource::fromFile(source), 100), (BlobStore::Stored{sha("hello"), 5, true}));
}

// Both texts are 11 bytes long, so comparing sizes would take the damaged blob for a good one. The
// store has to look at the content before it reports a duplicate.
TEST_F(BlobStoreTest, DamagedBlobIsReplaced)
{
    const BlobStore store(root());
    const QString hash = store.store(ResourceSource::fromData("right bytes"), 100).sha256;
    const QString path = store.url(hash);
    // Blobs are placed read-only; without the owner's write bit the helper couldn't open this one
    // to damage it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    writeFile(path, "wrong bytes");
    EXPECT_FALSE(store.store(ResourceSource::fromData("right bytes"), 100).deduplicated);
    EXPECT_EQ(readAll(path), "right bytes");
}

TEST_F(BlobStoreTest, RefusedSourcesLeaveNothing)
{
    const BlobStore store(root());
    const QString big = m_dir.filePath(QStringLiteral("big"));
    writeFile(big, QByteArray(11, 'b'));
    const QString folder = m_dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    // The code is the errno behind a refusal, or 0 where the size limit is the reason. A folder
    // gives EINVAL, not the EISDIR that reading one would set on Linux.
    struct Case {
        const char *name;
        ResourceSource source;
        StoreError::Kind kind;
        int code;
    } cases[] = {
        {"data over the limit", ResourceSource::fromData(QByteArray(11, 'b')), StoreError::Kind::resourceTooLarge, 0},
        {"file over the limit", ResourceSource::fromFile(big), StoreError::Kind::resourceTooLarge, 0},
        {"folder", ResourceSource::fromFile(folder), StoreError::Kind::resourceUnreadable, EINVAL},
        {"missing file", ResourceSource::fromFile(m_dir.filePath(QStringLiteral("none"))),
         StoreError::Kind::resourceUnreadable, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreError e = storeError([&] { store.store(c.source, 10); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_TRUE(entries(tmp()).isEmpty());
    }
    EXPECT_EQ(store.store(ResourceSource::fromData(QByteArray(10, 'b')), 10).byteSize, 10) << "exactly the limit";
    // One hash folder after four refusals and one success: a refused source doesn't leave an empty
    // hash folder behind either.
    EXPECT_EQ(entries(root()), QStringList({sha(QByteArray(10, 'b')).left(2), QStringLiteral("tmp")}));
}

TEST_F(BlobStoreTest, SealedBlobsGoThroughTheCipher)
{
    auto cipher = std::make_shared<TestBlobCipher>();
    const BlobStore store(root(), cipher);
    // 18 characters repeated 1000 times make 18,000 bytes, and the repeated text would be easy to
    // find on disk if any of it were written unsealed.
    const QByteArray bytes = QByteArray("sealed attachment ").repeated(1000);
    const BlobStore::Stored stored = store.store(ResourceSource::fromData(bytes), 1 << 20);
    EXPECT_EQ(stored, (BlobStore::Stored{sha(bytes), bytes.size(), false}));
    const QString path = store.url(stored.sha256);
    EXPECT_FALSE(path.contains(stored.sha256));
    const QByteArray onDisk = readAll(path);
    // Sealing with the test cipher adds 8 bytes, so 18,000 become 18,008, while the size reported
    // by store() stays that of the plain bytes.
    EXPECT_EQ(onDisk.size(), bytes.size() + 8);
    EXPECT_FALSE(onDisk.contains("sealed attachment"));
    EXPECT_EQ(store.data(stored.sha256), bytes);

    // An intact sealed copy isn't sealed again; a damaged one is.
    EXPECT_TRUE(store.store(ResourceSource::fromData(bytes), 1 << 20).deduplicated);
    EXPECT_EQ(cipher->seals, 1);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QByteArray flipped = onDisk;
    // One flipped bit leaves the size as it was, so the damage shows only when the blob is opened.
    flipped[20] = char(flipped[20] ^ 1);
    writeFile(path, flipped);
    EXPECT_ANY_THROW(store.data(stored.sha256));
    EXPECT_FALSE(store.store(ResourceSource::fromData(bytes), 1 << 20).deduplicated);
    EXPECT_EQ(store.data(stored.sha256), bytes);

    // Running out of memory while checking the copy is not damage: it passes on, nothing is sealed.
    cipher->beforeOpen = [] { throw std::bad_alloc(); };
    const int sealsBefore = cipher->seals;
    EXPECT_THROW(store.store(ResourceSource::fromData(bytes), 1 << 20), std::bad_alloc);
    EXPECT_EQ(cipher->seals, sealsBefore);
    cipher->beforeOpen = nullptr;

    // Kept hashes are matched through the cipher's names.
    EXPECT_EQ(store.removeBlobs({stored.sha256}), 0);
    // The argument lists the hashes to keep, not those to delete, so an empty set removes every
    // blob. The result counts the blobs removed.
    EXPECT_EQ(store.removeBlobs({}), 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BlobStoreTest, SourceChangingBetweenSealingPassesFails)
{
    auto cipher = std::make_shared<TestBlobCipher>();
    const QString source = m_dir.filePath(QStringLiteral("changing"));
    writeFile(source, "first version");
    // Both texts are 13 bytes, so the sizes agree and only the content shows the change. Missing
    // it would place the new bytes under the hash of the old ones.
    cipher->beforeSeal = [&] { writeFile(source, "other version"); };
    const StoreError e = storeError([&] { BlobStore(root(), cipher).store(ResourceSource::fromFile(source), 100); });
    EXPECT_EQ(e.kind(), StoreError::Kind::resourceUnreadable);
    EXPECT_EQ(e.code(), 5);
    // No hash folder is left: the store gives up before it places anything.
    EXPECT_EQ(entries(root()), QStringList({QStringLiteral("tmp")}));
    EXPECT_TRUE(entries(tmp()).isEmpty());
}

TEST_F(BlobStoreTest, RemovesOnlyUnkeptBlobsAndOldTemporaryFiles)
{
    const BlobStore store(root());
    const QString kept = store.store(ResourceSource::fromData("kept"), 100).sha256;
    const QString unused = store.store(ResourceSource::fromData("unused"), 100).sha256;
    const QString other = sha("other");
    // Paths that nearly look like blobs and must survive: the folder url() uses for bad hashes, an
    // upper-case name, a hash in a folder that isn't its own, and an upper-case folder. The choice
    // in the third avoids a hash that really starts with 00, which would make it a true blob path.
    const QStringList strays = {
        root() + QStringLiteral("/invalid/missing"),
        root() + QLatin1Char('/') + other.left(2) + QLatin1Char('/') + other.toUpper(),
        root() + QStringLiteral("/00/") + (other.startsWith(QLatin1String("00")) ? sha("x") : other),
        root() + QStringLiteral("/AB/ab") + other.mid(2),
    };
    for (const QString &path : strays)
        writeFile(path, "stray");

    EXPECT_EQ(store.removeBlobs({kept}), 1);
    EXPECT_TRUE(QFile::exists(store.url(kept)));
    EXPECT_FALSE(QFile::exists(store.url(unused)));
    for (const QString &path : strays)
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);

    const QString old = tmp() + QStringLiteral("/OLD");
    const QString young = tmp() + QStringLiteral("/YOUNG");
    const QString oldFolder = tmp() + QStringLiteral("/OLDFOLDER/inner");
    writeFile(old, "x");
    writeFile(young, "x");
    writeFile(oldFolder, "x");
    setAge(old, std::chrono::hours(48));
    setAge(young, std::chrono::hours(1));
    // Creating the inner file renewed the folder's time, so its age is set last. The inner file
    // stays young, which shows that the folder's own age decides.
    setAge(tmp() + QStringLiteral("/OLDFOLDER"), std::chrono::hours(48));
    // The cutoff is 24 hours ago, so 48 hours is too old and one hour isn't. OLD and OLDFOLDER
    // make 2; the file inside the folder isn't counted separately.
    EXPECT_EQ(store.removeTemporaryFiles(Instant::now().adding(-86400)), 2);
    EXPECT_EQ(entries(tmp()), QStringList({QStringLiteral("YOUNG")}));
}

TEST_F(BlobStoreTest, ThumbnailRemovalKeepsWritesUnderWay)
{
    const ThumbnailStore thumbnails(m_dir.filePath(QStringLiteral("thumbnails")));
    const QString kept = sha("kept"), unused = sha("unused");
    const QString folder = thumbnails.root() + QLatin1Char('/') + unused.left(2);
    writeFile(*thumbnails.url(kept), "jpeg");
    writeFile(*thumbnails.url(unused), "jpeg");
    // Names with a leading dot are partial thumbnails. They share the folder of the unused one, so
    // removal meets them on its way.
    writeFile(folder + QStringLiteral("/.OLD"), "partial");
    writeFile(folder + QStringLiteral("/.YOUNG"), "partial");
    writeFile(folder + QStringLiteral("/not-a-hash"), "x");
    writeFile(thumbnails.root() + QStringLiteral("/AB/") + sha("x"), "x");
    setAge(folder + QStringLiteral("/.OLD"), std::chrono::hours(2));
    setAge(folder + QStringLiteral("/.YOUNG"), std::chrono::minutes(10));

    // The 2 are the unused thumbnail and the partial file of two hours. The one of ten minutes
    // stays, as its writer may still be at work.
    EXPECT_EQ(thumbnails.remove({kept}), 2);
    EXPECT_TRUE(QFile::exists(*thumbnails.url(kept)));
    EXPECT_FALSE(QFile::exists(*thumbnails.url(unused)));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/.YOUNG")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/not-a-hash")));
    EXPECT_TRUE(QFile::exists(thumbnails.root() + QStringLiteral("/AB/") + sha("x")));
}

TEST(JobSignal, PendingAndStopWakeTheOneWaiter)
{
    using namespace std::chrono_literals;
    JobSignal signal;
    EXPECT_EQ(signal.state(), JobSignal::State{});

    signal.fire();
    EXPECT_TRUE(signal.state().pending);
    signal.wait(1h); // returns at once: the fire was pending
    EXPECT_FALSE(signal.state().pending);
    signal.wait(5ms); // nothing pending: times out
    EXPECT_FALSE(signal.state().waiting);

    // Waits until the main thread is really inside wait() before it signals; an earlier signal
    // would only repeat the pending case above. The flag is captured by value because the
    // parameter is gone once the lambda returns its thread.
    auto wakeWhenWaiting = [&](bool stopping) {
        return std::thread([&signal, stopping] {
            while (!signal.state().waiting)
                std::this_thread::sleep_for(1ms);
            stopping ? signal.stop() : signal.fire();
        });
    };
    // With a timeout of an hour, a lost wake shows as a hang instead of passing by timing out.
    std::thread firing = wakeWhenWaiting(false);
    signal.wait(1h);
    firing.join();
    EXPECT_FALSE(signal.state().pending) << "the woken waiter consumes the signal";

    std::thread stopping = wakeWhenWaiting(true);
    signal.wait(1h);
    stopping.join();
    EXPECT_TRUE(signal.isStopped());
    signal.wait(1h); // stopped: returns at once

    EXPECT_TRUE(signal.beginRunning());
    EXPECT_FALSE(signal.isStopped()) << "a new runner cancels the earlier stop";
    // Only one runner at a time: the second call is refused until endRunning() has been called.
    EXPECT_FALSE(signal.beginRunning());
    signal.endRunning();
    EXPECT_TRUE(signal.beginRunning());
}

TEST(InkChunkCache, DropsTheLeastRecentlyUsedPastItsLimit)
{
    InkChunkCache cache;
    EXPECT_EQ(cache.limit(), 32);
    // Fills the cache to its limit with "0" to "31", "0" being the oldest. Reading "0" then makes
    // "1" the oldest, so adding "32" pushes out "1".
    for (int i = 0; i < 32; ++i)
        cache.remember(QString::number(i), {QByteArray::number(i)});
    ASSERT_EQ(cache.entries(QStringLiteral("0")), InkChunkCache::Entries({"0"})); // now the most recent
    cache.remember(QStringLiteral("32"), {"32"});
    EXPECT_EQ(cache.count(), 32);
    EXPECT_EQ(cache.entries(QStringLiteral("1")), std::nullopt);
    EXPECT_TRUE(cache.entries(QStringLiteral("0")));
    // Replacing a key in a full cache must not push out another one, so the count stays 32.
    cache.remember(QStringLiteral("0"), {"zero"});
    EXPECT_EQ(cache.entries(QStringLiteral("0")), InkChunkCache::Entries({"zero"}));
    EXPECT_EQ(cache.count(), 32);
}

// File calls that fail one kind of call with an errno, until told otherwise.
class FailingFileCalls : public FileCalls {
public:
    enum class Call { write, fsync, rename };
    // The store sees these calls as const, but the test keeps its own pointer and can change both
    // fields between two stores.
    Call failing = Call::write;
    int error = 0; // 0 passes everything through

    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        return fail(Call::write) ? -1 : FileCalls::write(fd, data, size);
    }
    int fsync(int fd) const override { return fail(Call::fsync) ? -1 : FileCalls::fsync(fd); }
    int rename(const char *from, const char *to) const override
    {
        return fail(Call::rename) ? -1 : FileCalls::rename(from, to);
    }

private:
    // Sets errno as the real call would, because the caller reads it after the -1. The real call
    // is skipped, so a failed rename moves nothing.
    bool fail(Call call) const
    {
        if (error == 0 || call != failing)
            return false;
        errno = error;
        return true;
    }
};

TEST_F(BlobStoreTest, AFailedWriteFlushOrRenameLeavesNothingAndTheNextStoreWorks)
{
    struct Case {
        const char *name;
        FailingFileCalls::Call call;
        int error;
    } cases[] = {
        {"write, disk full", FailingFileCalls::Call::write, ENOSPC},
        {"write, quota", FailingFileCalls::Call::write, EDQUOT},
        {"fsync", FailingFileCalls::Call::fsync, EIO},
        {"rename", FailingFileCalls::Call::rename, EACCES},
    };
    const QByteArray bytes(3 * (1 << 20) + 11, 'b');
    const QString sha256 = sha(bytes);
    for (const bool sealed : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (sealed ? " sealed" : " plain"));
            auto calls = std::make_shared<FailingFileCalls>();
            calls->failing = c.call;
            calls->error = c.error;
            // Each case gets a root of its own. In a shared one, the blob from an earlier case
            // would be found as a duplicate and the failing call might never be reached.
            const BlobStore blobs(root() + QLatin1Char('/') + QString::fromLatin1(c.name) + (sealed ? "-sealed" : ""),
                                  sealed ? std::make_shared<TestBlobCipher>() : nullptr, calls);
            EXPECT_EQ(storeError([&] { blobs.store(ResourceSource::fromData(bytes), 1 << 30); }),
                      StoreError::resourceStorageFailed(c.error));
            EXPECT_FALSE(QFileInfo::exists(blobs.url(sha256)));
            EXPECT_EQ(entries(blobs.root() + QStringLiteral("/tmp")), QStringList());

            // The same store works again once the calls do, and it reports a new blob: nothing
            // from the failed attempt was taken for a finished one.
            calls->error = 0;
            EXPECT_FALSE(blobs.store(ResourceSource::fromData(bytes), 1 << 30).deduplicated);
            EXPECT_EQ(blobs.data(sha256), bytes);
        }
    }
}

// Counts the folders synced, and fails those syncs when told to.
class FolderSyncs : public FileCalls {
public:
    // Folder names in the order of their syncs; mutable because fsync() is const.
    mutable std::vector<QString> synced;
    int error = 0;
    int fsync(int fd) const override
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            // On Linux this link points to whatever the descriptor has open, which gives the
            // folder's name. The prefix has 14 characters and a descriptor at most 10 digits, so
            // 64 is ample.
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            synced.push_back(QFileInfo(QFile::symLinkTarget(QString::fromLatin1(link))).fileName());
            if (error) {
                errno = error;
                return -1;
            }
        }
        return FileCalls::fsync(fd);
    }
};

TEST_F(BlobStoreTest, PlacingABlobSyncsItsFolderAndANewFoldersParent)
{
    auto calls = std::make_shared<FolderSyncs>();
    const BlobStore blobs(root() + QStringLiteral("/synced"), nullptr, calls);
    const QString hash = blobs.store(ResourceSource::fromData("first"), 1 << 20).sha256;
    // A file's name is recorded in its folder, and a new folder's name in its parent. Without both
    // syncs a crash could lose the blob although its bytes were flushed.
    EXPECT_EQ(calls->synced, (std::vector<QString>{hash.left(2), QStringLiteral("synced")}));
    calls->synced.clear();
    QFile::setPermissions(blobs.url(hash), QFile::ReadOwner | QFile::WriteOwner);
    // Removes the blob but leaves its folder, so the next store has to place the file again
    // without creating a folder.
    QFile::remove(blobs.url(hash));
    blobs.store(ResourceSource::fromData("first"), 1 << 20);
    EXPECT_EQ(calls->synced, (std::vector<QString>{hash.left(2)})) << "an existing folder: only itself";
    // A failed folder sync fails the whole store() call and passes its errno on.
    calls->error = EIO;
    EXPECT_EQ(storeError([&] { blobs.store(ResourceSource::fromData("second"), 1 << 20); }),
              StoreError::resourceStorageFailed(EIO));
}

} // namespace
} // namespace tovra
