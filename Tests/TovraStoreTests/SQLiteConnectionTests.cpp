/*
 * Exercises the SQLite connection wrapper: error mapping, text binding and reading, statement
 * reuse, nested transactions, the commit hook and opening files. Tests that need no file start
 * from a fresh in-memory database with one table. The transaction call takes a callback, commits
 * when the outermost callback returns and rolls back when an exception leaves it. Failures surface
 * as StoreError, so tests of refused statements catch it and look at its kind, code or message.
 */
#include "TovraStore/SQLiteConnection.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

namespace tovra {
namespace {

std::unique_ptr<Connection> memoryDB()
{
    auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    // STRICT refuses a blob in v, so bytes bound as text must really arrive as text, or the insert
    // fails.
    db->executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT) STRICT");
    return db;
}

std::int64_t count(Connection &db)
{
    // An aggregate without GROUP BY yields a row even for an empty table, so 0 means empty and -1
    // would mean that no row came back.
    return db.queryOne("SELECT count(*) FROM t", {}, [](const Row &r) { return r.integer(0); }).value_or(-1);
}

TEST(SQLiteConnection, MapsErrorsWithExtendedCodesAndTheFts5Rule)
{
    auto db = memoryDB();
    db->executeScript("CREATE TABLE u (k TEXT UNIQUE) STRICT; INSERT INTO u VALUES ('a');");
    try {
        db->execute("INSERT INTO u VALUES (?)", {QStringLiteral("a")});
        // FAIL records the failure and returns from the test, so a missing exception can't pass
        // unnoticed.
        FAIL() << "expected a UNIQUE violation";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::sqlite);
        // The extended code is 2067, which is 19 for any constraint plus 8 * 256 for UNIQUE. With
        // primary codes only, this would be 19.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_TRUE(e.message().contains(QStringLiteral("UNIQUE")));
    }
    db->executeScript("CREATE VIRTUAL TABLE f USING fts5(x)");
    try {
        // AND lacks its right-hand term. The SQL itself is valid, so the error only comes up when
        // fts5 parses the bound text, and its message is replaced by a fixed one.
        db->query("SELECT rowid FROM f WHERE f MATCH ?", {QStringLiteral("a AND")},
                  [](const Row &r) { return r.integer(0); });
        FAIL() << "expected an fts5 syntax error";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("fts5 error"));
        EXPECT_NE(e.code(), 0);
    }
    // A text without a statement fails to prepare with result code 0.
    try {
        db->execute("-- nothing here");
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.code(), 0);
    }
}

TEST(SQLiteConnection, BindsEmptyTextAndBytesAsTextNotNull)
{
    auto db = memoryDB();
    // A default QString is null in Qt's sense but is still stored as empty text. Only
    // SQLValue::null() gives an SQL NULL.
    db->execute("INSERT INTO t (id, v) VALUES (1, ?)", {QString()});
    db->execute("INSERT INTO t (id, v) VALUES (2, ?)", {SQLValue::utf8(QByteArray())});
    db->execute("INSERT INTO t (id, v) VALUES (3, ?)", {SQLValue::utf8("caf\xc3\xa9")});
    db->execute("INSERT INTO t (id, v) VALUES (4, ?)", {SQLValue::null()});
    // Reading NULL as text also gives an empty string, so typeof is needed to tell the two apart.
    const auto kinds = db->query("SELECT typeof(v), v FROM t ORDER BY id", {},
                                 [](const Row &r) { return r.text(0) + ":" + r.text(1); });
    EXPECT_EQ(kinds, (std::vector<QString>{"text:", "text:", QStringLiteral("text:café"), "null:"}));
}

TEST(SQLiteConnection, RepairsInvalidUtf8WhenReadingAndKeepsALeadingU_FEFF)
{
    auto db = memoryDB();
    // The byte FF can't occur in UTF-8, and the cast stores it unchecked between a and b. Reading
    // puts U+FFFD in its place and keeps both neighbours.
    db->execute("INSERT INTO t (id, v) VALUES (1, CAST(X'61FF62' AS TEXT))");
    // A leading U+FEFF can be taken for a byte order mark and dropped by a decoder. Here it is
    // part of the text and has to survive both ways.
    const QString marked = QChar(0xFEFF) + QStringLiteral("title");
    db->execute("INSERT INTO t (id, v) VALUES (2, ?)", {marked});
    EXPECT_EQ(db->query("SELECT v FROM t ORDER BY id", {}, [](const Row &r) { return r.text(0); }),
              (std::vector<QString>{QStringLiteral("a\uFFFDb"), marked}));
}

TEST(SQLiteConnection, QueryOneReturnsTheFirstRowAndResets)
{
    auto db = memoryDB();
    db->executeScript("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    const char *sql = "SELECT v FROM t ORDER BY id";
    EXPECT_EQ(db->queryOne(sql, {}, [](const Row &r) { return r.text(0); }), QStringLiteral("a"));
    // Three rows match but only one is read. If the first call left the statement where it stood,
    // a reuse of it would continue with 'b'.
    EXPECT_EQ(db->queryOne(sql, {}, [](const Row &r) { return r.text(0); }), QStringLiteral("a"));
    // A statement that was stepped but neither finished nor reset counts as busy and would keep
    // its read transaction open.
    EXPECT_FALSE(sqlite3_stmt_busy(db->statement(sql).handle()));
    EXPECT_FALSE(db->queryOne("SELECT v FROM t WHERE id = 9", {}, [](const Row &r) { return r.text(0); }));
}

TEST(SQLiteConnection, NestedTransactionsJoinAndTheOuterRollsBack)
{
    auto db = memoryDB();
    // SQLite has no nested BEGIN, so the inner call joins the running transaction. The exception
    // leaves both callbacks, and the rollback takes row 1 along with row 2.
    EXPECT_THROW(db->transaction("IMMEDIATE",
                                 [&] {
                                     db->execute("INSERT INTO t (id) VALUES (1)");
                                     db->transaction("IMMEDIATE", [&] {
                                         EXPECT_FALSE(db->isAutocommit());
                                         db->execute("INSERT INTO t (id) VALUES (2)");
                                         throw StoreError(StoreError::Kind::notFound);
                                     });
                                 }),
                 StoreError);
    EXPECT_TRUE(db->isAutocommit());
    EXPECT_EQ(count(*db), 0);

    // Ids 1 and 2 can be inserted again only because the rollback removed them. The inner result,
    // 7, is handed out through the outer call.
    const int result = db->transaction("IMMEDIATE", [&] {
        db->execute("INSERT INTO t (id) VALUES (1)");
        return db->transaction("IMMEDIATE", [&] {
            db->execute("INSERT INTO t (id) VALUES (2)");
            return 7;
        });
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(count(*db), 2);
}

TEST(SQLiteConnection, AfterCommitHookRunsByTheRule)
{
    auto db = memoryDB();
    int calls = 0;
    db->afterCommit = [&] { ++calls; };

    // The hook doesn't depend on rows having changed: an update that matches nothing calls it
    // once, as does a script that only selects, while a single SELECT through execute doesn't. A
    // deferred transaction that only reads still counts once.
    struct Case {
        const char *what;
        std::function<void()> run;
        int expected;
    } cases[] = {
        {"deferred transaction", [&] { db->transaction("DEFERRED", [&] { count(*db); }); }, 1},
        {"immediate transaction", [&] { db->transaction("IMMEDIATE", [&] { db->execute("INSERT INTO t (id) VALUES (5)"); }); }, 2},
        {"read-only statement without changes", [&] { db->execute("SELECT 1"); }, 0},
        {"update matching no row", [&] { db->execute("UPDATE t SET v = 'x' WHERE id = 99"); }, 1},
        {"script", [&] { db->executeScript("SELECT 1"); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The hook captures this counter by reference, so it has to start at zero for each case.
        calls = 0;
        c.run();
        EXPECT_EQ(calls, c.expected);
    }
    // The hook never re-enters itself.
    calls = 0;
    // This hook writes too, so without a guard each write would call it again. With OR REPLACE a
    // repeated write of row 6 raises no key conflict, and a re-entry would show in the count.
    db->afterCommit = [&] {
        ++calls;
        db->execute("INSERT OR REPLACE INTO t (id) VALUES (6)");
    };
    db->execute("INSERT INTO t (id) VALUES (7)");
    EXPECT_EQ(calls, 1);
}

TEST(SQLiteConnection, OpeningFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.sqlite3"));
    try {
        // Read-only mode must not create the file. The later read-write open of the same path
        // does.
        Connection ro(path, Connection::Mode::readOnly);
        FAIL() << "a read-only open of a missing file succeeded";
    } catch (const StoreError &e) {
        // The low byte is the primary result code, so the check holds whichever extended code
        // comes with it.
        EXPECT_EQ(e.code() & 0xff, SQLITE_CANTOPEN);
        EXPECT_FALSE(e.message().isEmpty());
    }
    Connection rw(path, Connection::Mode::readWrite);
    EXPECT_TRUE(QFile::exists(path));
    // With recursive triggers off, rows deleted by a REPLACE conflict don't fire delete triggers.
    EXPECT_EQ(rw.pragmaInt("recursive_triggers"), 0);
}

// A statement of a longer transaction that changes more than 16 MiB (a sync target of a large
// library renamed) keeps its statement journal and succeeds.
TEST(SQLiteConnection, AStatementChangingMuchInsideATransactionSucceeds)
{
    // Declared before the connection, so the database is closed before the directory is removed.
    QTemporaryDir dir;
    Connection db(dir.filePath(QStringLiteral("big.sqlite3")), Connection::Mode::readWrite);
    db.executeScript("PRAGMA journal_mode = WAL; CREATE TABLE b (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    db.transaction("IMMEDIATE", [&] {
        // 48 blobs of 1 MiB make 48 MiB, well above the 16 MiB mark.
        for (int i = 0; i < 48; ++i)
            db.execute("INSERT INTO b VALUES (?, randomblob(1048576))", {QStringLiteral("old.%1").arg(i)});
    });
    db.transaction("IMMEDIATE", [&] {
        // Matches no row, since the keys still begin with "old.", but it makes the update the
        // second statement of its transaction.
        db.execute("DELETE FROM b WHERE k LIKE 'new.%'");
        // Without a rowid the row is stored under its key, so a new key moves the whole row with
        // its blob. substr(k, 4) keeps the text from the dot on: old.5 becomes new.5.
        EXPECT_EQ(db.execute("UPDATE b SET k = 'new' || substr(k, 4)"), 48);
    });
    EXPECT_EQ(db.queryOne("SELECT count(*) FROM b WHERE k LIKE 'new.%'", {}, [](const Row &r) { return r.integer(0); }),
              48);
}

} // namespace
} // namespace tovra
