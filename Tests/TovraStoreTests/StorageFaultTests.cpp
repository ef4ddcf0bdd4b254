// Storage that fails under the library: SQLite's reads, writes and syncs failing through the
// fault VFS, a file cut short under a reader, and a crash right after a commit.
#include "StoreTestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFileInfo>


#include <sqlite3.h>


namespace tovra {
namespace {

using test::firstText;
using test::get;
using test::paragraphs;
using Operation = faultvfs::Operation;

class StorageFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(faultvfs::install(), nullptr);
        faultvfs::reset();
        store = open(QString::fromLatin1(faultvfs::name));
        noteID = get(store->notes().createNote(std::nullopt, QStringLiteral("Draft"), paragraphs({"first"}))).id;
    }
    void TearDown() override { faultvfs::reset(); }

    QString path() const { return m_dir.filePath(QStringLiteral("tovranotes.sqlite3")); }
    std::unique_ptr<NoteStore> open(const QString &vfs)
    {
        return NoteStore::open(path(), [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); }, {vfs, nullptr, {}});
    }
    QString storedText() { return firstText(get(store->notes().note(noteID)).second); }

    // Closes the library, lifts every fault and opens it again the ordinary way; it must be whole.
    void reopenPlainly()
    {
        store.reset();
        faultvfs::reset();
        store = open({});
        const auto check = store->writerForTesting().queue().sync([&] {
            return store->writerForTesting().db().queryOne("PRAGMA integrity_check", {}, [](const Row &r) { return r.text(0); });
        });
        EXPECT_EQ(check, QStringLiteral("ok"));
    }

    QTemporaryDir m_dir;
    std::atomic<int> m_ticks{0};
    std::unique_ptr<NoteStore> store;
    QString noteID;
};

TEST_F(StorageFaults, ASaveWhoseCommitFailsChangesNothingAndCanBeRepeated)
{
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"the log can't be written", SQLITE_IOERR_WRITE},
        {"the disk is full", SQLITE_FULL},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray("kept ") + QByteArray::number(++round);
        const std::uint64_t sequence = std::uint64_t(round);
        // The commit writes the transaction's pages to the log in one go.
        faultvfs::failAfter(Operation::write, 0, c.code, "-wal");
        try {
            get(store->notes().save(noteID, std::nullopt, paragraphs({text.constData()}), sequence));
            ADD_FAILURE() << "the save reported success";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::sqlite);
            EXPECT_EQ(error.code(), c.code);
        }
        EXPECT_EQ(faultvfs::failures(), 1);
        EXPECT_NE(storedText(), QString::fromUtf8(text));

        // A failed save is not remembered as written: the same save goes through once the disk does.
        faultvfs::reset();
        get(store->notes().save(noteID, std::nullopt, paragraphs({text.constData()}), sequence));
        EXPECT_EQ(storedText(), QString::fromUtf8(text));
        reopenPlainly();
        EXPECT_EQ(storedText(), QString::fromUtf8(text));
        store = open(QString::fromLatin1(faultvfs::name));
    }
}

TEST_F(StorageFaults, ACommittedSaveOutlivesWhatGoesWrongAfterIt)
{
    struct Case {
        const char *name;
        std::function<void()> fault;
    } cases[] = {
        {"crash right after the commit", [] { faultvfs::crash(); }},
        {"closing can't sync", [] { faultvfs::failAfter(Operation::sync, 0, SQLITE_IOERR_FSYNC, {}, true); }},
        {"closing can't write the database",
         [] { faultvfs::failAfter(Operation::write, 0, SQLITE_IOERR_WRITE, ".sqlite3", true); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray("committed ") + QByteArray::number(++round);
        get(store->notes().save(noteID, QStringLiteral("Title %1").arg(round), paragraphs({text.constData()}),
                                std::uint64_t(round)));
        c.fault();
        store.reset();
        // A clean close would have copied the log into the database and removed it.
        EXPECT_GT(QFileInfo(path() + QStringLiteral("-wal")).size(), 0);
        reopenPlainly();
        EXPECT_EQ(storedText(), QString::fromUtf8(text));
        EXPECT_EQ(get(store->notes().summary(noteID)).title, QStringLiteral("Title %1").arg(round));
        store = open(QString::fromLatin1(faultvfs::name));
    }
}

// Every failing write or sync while a new library is being made leaves one that opens.
TEST_F(StorageFaults, ALibraryWhoseCreationFailedOpensCleanlyAfterwards)
{
    store.reset();
    struct Case {
        const char *name;
        Operation operation;
        int code;
    } cases[] = {
        {"write", Operation::write, SQLITE_FULL},
        {"sync", Operation::sync, SQLITE_IOERR_FSYNC},
    };
    for (const Case &c : cases) {
        bool completed = false;
        for (int skip = 0; !completed; skip = skip == 0 ? 1 : skip * 2) {
            SCOPED_TRACE(testing::Message() << c.name << " " << skip);
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
            faultvfs::reset();
            faultvfs::failAfter(c.operation, skip, c.code);
            try {
                NoteStore::open(file, [] { return Instant(1.7e9); }, {QString::fromLatin1(faultvfs::name), nullptr, {}});
                completed = faultvfs::failures() == 0;
            } catch (const StoreError &error) {
                EXPECT_EQ(error.kind(), StoreError::Kind::sqlite);
            }
            faultvfs::reset();
            std::unique_ptr<NoteStore> reopened;
            ASSERT_NO_THROW(reopened = NoteStore::open(file, [] { return Instant(1.7e9); }));
            const QString id =
                get(reopened->notes().createNote(std::nullopt, QStringLiteral("After"), paragraphs({"fine"}))).id;
            EXPECT_EQ(firstText(get(reopened->notes().note(id)).second), QStringLiteral("fine"));
            ASSERT_LT(skip, 100000) << "the fault never stopped firing";
        }
    }
}

// A note whose document can't be read from the disk is the store's error, never a crash: a
// read of a mapped page past the file's end would be a SIGBUS.
TEST_F(StorageFaults, ADocumentTheDiskCantReadIsTheStoresError)
{
    store.reset();
    struct Case {
        const char *name;
        std::function<void(qint64 fileSize)> fault;
    } cases[] = {
        {"the read fails", [](qint64) { faultvfs::failAfter(Operation::read, 0, SQLITE_IOERR_READ, ".sqlite3", true); }},
        {"the file is cut short under the reader",
         [](qint64 fileSize) { faultvfs::truncateOnRead(".sqlite3", fileSize / 2 / 4096 * 4096); }},
    };
    const std::vector<std::pair<const char *, std::function<void(NoteStore &, const QString &)>>> reads = {
        {"note", [](NoteStore &s, const QString &id) { get(s.notes().note(id)); }},
        {"paper", [](NoteStore &s, const QString &id) { get(s.paper().loadPaperStaged(id, 1)); }},
    };
    for (const Case &c : cases) {
        for (const auto &[readName, read] : reads) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << readName);
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
            const auto openHere = [&] {
                return NoteStore::open(file, [] { return Instant(1.7e9); }, {QString::fromLatin1(faultvfs::name), nullptr, {}});
            };
            faultvfs::reset();
            QString id;
            {
                // Its bytes span many pages, all in the database file once it is closed.
                auto writing = openHere();
                id = get(writing->notes().createNote(std::nullopt, QStringLiteral("Long"),
                                                     paragraphs({std::string(400000, 'n').c_str()})))
                         .id;
            }
            auto reading = openHere();
            c.fault(QFileInfo(file).size());
            try {
                read(*reading, id);
                ADD_FAILURE() << "the read reported success";
            } catch (const StoreError &error) {
                EXPECT_EQ(error.kind(), StoreError::Kind::sqlite) << int(error.kind());
            }
            EXPECT_EQ(faultvfs::failures() > 0, true) << "the fault was never met";
            faultvfs::reset();
        }
    }
}

} // namespace
} // namespace tovra
