#include "TovraStore/NoteStore.h"
#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/WALCheckpointer.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tovra {
namespace {

constexpr qint64 kFrameBytes = 4096 + 24;

qint64 logPages(const QString &path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size() / kFrameBytes;
}

// Commits of about 100 pages each, 12,000 pages in all: without checkpoints the log
// would hold them all.
TEST(WALCheckpointer, CopiesTheLogOnItsOwnThreadAndKeepsItBounded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite3"));
    Connection db(path, Connection::Mode::readWrite);
    ASSERT_EQ(db.queryOne("PRAGMA journal_mode = WAL", {}, [](const Row &r) { return r.text(0); }), "wal");
    sqlite3_busy_timeout(db.handle(), 5000); // as the library's writer has
    db.executeScript("PRAGMA synchronous = NORMAL; CREATE TABLE ballast (b BLOB);");
    WALCheckpointer checkpointer(path, db);
    qint64 largest = 0;
    for (int i = 0; i < 120; ++i) {
        db.execute("INSERT INTO ballast (b) VALUES (zeroblob(400000))");
        largest = std::max(largest, logPages(path));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (checkpointer.completed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(checkpointer.completed(), 0);
    EXPECT_LT(largest, WALCheckpointer::kWriterPages + 200);
    // Everything written is in the database, whoever copied it.
    EXPECT_EQ(db.queryOne("SELECT count(*) FROM ballast", {}, [](const Row &r) { return r.integer(0); }), 120);
}

// The frames in the log now: the header of its index holds them (mxFrame, its fifth 32-bit word).
qint64 logFrames(const QString &path)
{
    QFile index(path + QStringLiteral("-shm"));
    if (!index.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = index.read(20);
    quint32 frames = 0;
    if (head.size() == 20)
        std::memcpy(&frames, head.constData() + 16, sizeof frames);
    return frames;
}

// While a first fill writes, the log may grow to the larger bound before the writer copies it;
// after the fill, the usual bound holds again once the log has started over.
TEST(WALCheckpointer, AFillsLargerBoundHoldsUntilTheLogStartsOverAfterIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite3"));
    Connection db(path, Connection::Mode::readWrite);
    ASSERT_EQ(db.queryOne("PRAGMA journal_mode = WAL", {}, [](const Row &r) { return r.text(0); }), "wal");
    sqlite3_busy_timeout(db.handle(), 5000);
    db.executeScript("PRAGMA synchronous = NORMAL; CREATE TABLE ballast (b BLOB);");
    WALCheckpointer checkpointer(path, db);
    // Commits of about 100 pages each; the most frames the log held after one.
    int written = 0;
    const auto write = [&](int commits) {
        qint64 most = 0;
        for (int i = 0; i < commits; ++i, ++written) {
            db.execute("INSERT INTO ballast (b) VALUES (zeroblob(400000))");
            most = std::max(most, logFrames(path));
        }
        return most;
    };
    checkpointer.setFilling(true);
    EXPECT_LT(write(2 * WALCheckpointer::kFillWriterPages / 100), WALCheckpointer::kFillWriterPages + 200);
    checkpointer.setFilling(false);
    // Started over by the larger bound at the latest.
    for (int i = 0; i <= WALCheckpointer::kFillWriterPages / 100 && logFrames(path) >= WALCheckpointer::kWriterPages;
         ++i)
        write(1);
    ASSERT_LT(logFrames(path), WALCheckpointer::kWriterPages);
    EXPECT_LT(write(2 * WALCheckpointer::kWriterPages / 100), WALCheckpointer::kWriterPages + 200);
    EXPECT_EQ(db.queryOne("SELECT count(*) FROM ballast", {}, [](const Row &r) { return r.integer(0); }), written);
}

TEST(WALCheckpointer, ClosingTheLibraryFoldsTheLogAway)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
    auto store = NoteStore::open(path, [] { return Instant(1.7e9); });
    store->notes().createNote(std::nullopt, QStringLiteral("Kept")).waitForFinished();
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    store.reset();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    store = NoteStore::open(path, [] { return Instant(1.7e9); });
    EXPECT_EQ(store->writerForTesting().queue().sync([&] {
        return store->writerForTesting().db().queryOne("SELECT count(*) FROM notes WHERE title = 'Kept'", {},
                                             [](const Row &r) { return r.integer(0); });
    }),
              1);
}

} // namespace
} // namespace tovra
