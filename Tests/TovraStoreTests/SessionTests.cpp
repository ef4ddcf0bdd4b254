/*
 * Checks that row changes recorded on one SQLite connection can be replayed onto another that
 * started from the same bytes. The replay tests follow one path: library() builds a migrated
 * database, serialize() and deserialized() clone it, a ChangeRecorder watches later writes on the
 * source, and replay() applies pending() to the clone. The clone has to be taken before those
 * writes, or it would already hold the rows the changeset inserts. The last test covers loading a
 * database from bytes alone.
 */
#include "TovraStore/LocalSchema.h"
#include "TovraStore/SQLiteSession.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

namespace tovra {
namespace {

std::unique_ptr<Connection> library()
{
    auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    db->executeScript("PRAGMA foreign_keys = ON;");
    Migrator::migrate(*db, std::nullopt, localMigrations(), Instant(0));
    db->executeScript("DELETE FROM search_index_pending;"
                      "INSERT INTO notebooks (id, name, is_default, created_at, updated_at) VALUES ('nb', 'D', 1, 't', 't');");
    return db;
}

std::vector<QString> rows(Connection &db, const char *sql)
{
    // Reads column 0 alone, so queries that compare several columns join them with || into one
    // text.
    return db.query(sql, {}, [](const Row &r) { return r.text(0); });
}

TEST(ChangeRecorder, PendingHoldsEverythingSinceTheSessionStarted)
{
    ASSERT_TRUE(SQLiteSessionAPI::functions());
    auto db = library();
    ChangeRecorder recorder(*db);
    // The rows library() wrote came before the recorder, so they don't count as pending.
    EXPECT_FALSE(recorder.pending());
    db->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES ('s', 'S', 't', 't')");
    const auto first = recorder.pending();
    ASSERT_TRUE(first);
    // Reading does not consume: a second call yields the same changeset until restart() begins a
    // new one.
    EXPECT_EQ(recorder.pending(), first);
    recorder.restart();
    EXPECT_FALSE(recorder.pending());
}

TEST(ChangeRecorder, ReplayRebuildsTheSameRowsWithTriggersBack)
{
    auto source = library();
    auto copy = Connection::deserialized(source->serialize());
    const auto triggersBefore = rows(*copy, "SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    ChangeRecorder recorder(*source);
    source->executeScript(
        "INSERT INTO notes (id, notebook_id, title, document_schema_version, created_at, updated_at)"
        " VALUES ('n1', 'nb', 'One', 19, 't', 't');"
        "UPDATE notebooks SET name = 'Renamed' WHERE id = 'nb';");
    const auto changes = recorder.pending();
    ASSERT_TRUE(changes);
    copy->replay({*changes});
    // seq is part of the comparison: had the triggers fired during the replay, the copy would hold
    // extra feed rows beside those carried by the changeset.
    const char *feed = "SELECT seq || kind || item_id FROM sync_changes ORDER BY seq";
    EXPECT_EQ(rows(*copy, feed), rows(*source, feed));
    EXPECT_EQ(rows(*copy, "SELECT name FROM notebooks"), std::vector<QString>{"Renamed"});
    EXPECT_EQ(rows(*copy, "SELECT name || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
              triggersBefore);
    // Triggers work again after the replay.
    copy->execute("UPDATE notes SET title = 'x' WHERE id = 'n1'");
    EXPECT_EQ(rows(*copy, "SELECT item_id FROM sync_changes ORDER BY seq DESC LIMIT 1"), std::vector<QString>{"n1"});
}

TEST(ChangeRecorder, AConflictStopsTheReplayInsteadOfOverwriting)
{
    auto source = library();
    auto copy = Connection::deserialized(source->serialize());
    // Both sides insert the key 's' with different names, so the recorded insert meets an existing
    // row.
    copy->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES ('s', 'Mine', 't', 't')");
    ChangeRecorder recorder(*source);
    source->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES ('s', 'Theirs', 't', 't')");
    try {
        copy->replay({*recorder.pending()});
        FAIL() << "the conflicting changeset was applied";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::sqlite);
        // The low byte of an extended SQLite result code is its primary code.
        EXPECT_EQ(e.code() & 0xff, SQLITE_ABORT);
    }
    EXPECT_EQ(rows(*copy, "SELECT name FROM stacks"), std::vector<QString>{"Mine"});
}

TEST(ChangeRecorder, QuotedTriggerNamesSurviveAndEmptyReplaysChangeNothing)
{
    auto db = library();
    // The doubled quote is SQL escaping; the stored name is odd "name, which must be quoted again
    // wherever it is put into a statement.
    db->executeScript("CREATE TRIGGER \"odd \"\"name\" AFTER INSERT ON stacks BEGIN SELECT 1; END;");
    db->replay({});
    auto copy = Connection::deserialized(db->serialize());
    ChangeRecorder recorder(*db);
    db->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES ('s', 'S', 't', 't')");
    copy->replay({*recorder.pending()});
    EXPECT_EQ(rows(*copy, "SELECT name FROM sqlite_master WHERE name LIKE 'odd%'"), std::vector<QString>{"odd \"name"});
}

TEST(ConnectionBytes, ADatabaseInWALModeLoadsFromItsBytes)
{
    QTemporaryDir dir;
    Connection file(dir.filePath(QStringLiteral("w.sqlite3")), Connection::Mode::readWrite);
    // WAL mode is recorded in the database header and so travels with the bytes, yet an in-memory
    // database cannot run in WAL mode.
    file.executeScript("PRAGMA journal_mode = WAL; CREATE TABLE t (x TEXT) STRICT; INSERT INTO t VALUES ('kept');");
    auto copy = Connection::deserialized(file.serialize());
    EXPECT_EQ(rows(*copy, "SELECT x FROM t"), std::vector<QString>{"kept"});
    auto target = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    target->copy(*copy);
    EXPECT_EQ(rows(*target, "SELECT x FROM t"), std::vector<QString>{"kept"});
    // Too few bytes for a header: SQLite decides.
    EXPECT_THROW(rows(*Connection::deserialized(QByteArray("short")), "SELECT x FROM t"), StoreError);
}

} // namespace
} // namespace tovra
