#include "TovraStore/LiveTally.h"

#include "TovraStore/SQLiteConnection.h"

#include <iterator>

namespace tovra::LiveTally {

namespace {

constexpr const char *kTriggers[] = {"note_tally_insert", "note_tally_delete", "note_tally_update",
                                     "note_list_order",   "note_list_tagged",  "note_list_untagged"};

constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS note_tally (\n"
    "  notebook_id TEXT PRIMARY KEY,\n"
    "  live INTEGER NOT NULL DEFAULT 0,\n"
    "  trashed INTEGER NOT NULL DEFAULT 0\n"
    ") STRICT, WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS note_list_stamp (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  stamp INTEGER NOT NULL\n"
    ") STRICT;\n"
    "INSERT OR IGNORE INTO note_list_stamp (id, stamp) VALUES (1, 0);\n"
    "DROP TRIGGER IF EXISTS note_tally_insert;\n"
    "DROP TRIGGER IF EXISTS note_tally_delete;\n"
    "DROP TRIGGER IF EXISTS note_tally_update;\n"
    "DROP TRIGGER IF EXISTS note_list_order;\n"
    "DROP TRIGGER IF EXISTS note_list_tagged;\n"
    "DROP TRIGGER IF EXISTS note_list_untagged;\n"
    "CREATE TRIGGER note_list_order AFTER UPDATE OF title, created_at, updated_at, is_pinned, deleted_at, notebook_id\n"
    "ON notes BEGIN UPDATE note_list_stamp SET stamp = stamp + 1; END;\n"
    "CREATE TRIGGER note_list_tagged AFTER INSERT ON note_tags BEGIN UPDATE note_list_stamp SET stamp = stamp + 1; END;\n"
    "CREATE TRIGGER note_list_untagged AFTER DELETE ON note_tags BEGIN UPDATE note_list_stamp SET stamp = stamp + 1; END;\n"
    "CREATE TRIGGER note_tally_insert AFTER INSERT ON notes BEGIN\n"
    "  UPDATE note_list_stamp SET stamp = stamp + 1;\n"
    "  INSERT INTO note_tally (notebook_id, live, trashed)\n"
    "  VALUES (NEW.notebook_id, NEW.deleted_at IS NULL, NEW.deleted_at IS NOT NULL)\n"
    "  ON CONFLICT (notebook_id) DO UPDATE SET live = live + excluded.live, trashed = trashed + excluded.trashed;\n"
    "END;\n"
    "CREATE TRIGGER note_tally_delete AFTER DELETE ON notes BEGIN\n"
    "  UPDATE note_list_stamp SET stamp = stamp + 1;\n"
    "  UPDATE note_tally SET live = live - (OLD.deleted_at IS NULL), trashed = trashed - (OLD.deleted_at IS NOT NULL)\n"
    "  WHERE notebook_id = OLD.notebook_id;\n"
    "END;\n"
    "CREATE TRIGGER note_tally_update AFTER UPDATE OF deleted_at, notebook_id ON notes\n"
    "WHEN (OLD.deleted_at IS NULL) != (NEW.deleted_at IS NULL) OR OLD.notebook_id IS NOT NEW.notebook_id BEGIN\n"
    "  UPDATE note_tally SET live = live - (OLD.deleted_at IS NULL), trashed = trashed - (OLD.deleted_at IS NOT NULL)\n"
    "  WHERE notebook_id = OLD.notebook_id;\n"
    "  INSERT INTO note_tally (notebook_id, live, trashed)\n"
    "  VALUES (NEW.notebook_id, NEW.deleted_at IS NULL, NEW.deleted_at IS NOT NULL)\n"
    "  ON CONFLICT (notebook_id) DO UPDATE SET live = live + excluded.live, trashed = trashed + excluded.trashed;\n"
    "END;\n"
    "DELETE FROM note_tally;\n"
    "INSERT INTO note_tally (notebook_id, live, trashed)\n"
    "SELECT notebook_id, sum(deleted_at IS NULL), sum(deleted_at IS NOT NULL) FROM notes GROUP BY notebook_id;\n";

bool complete(Connection &db)
{
    const auto found = db.queryOne(
        "SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name IN ('note_tally', 'note_list_stamp'))"
        " OR (type = 'trigger' AND name IN (?, ?, ?, ?, ?, ?))",
        {QString::fromLatin1(kTriggers[0]), QString::fromLatin1(kTriggers[1]), QString::fromLatin1(kTriggers[2]),
         QString::fromLatin1(kTriggers[3]), QString::fromLatin1(kTriggers[4]), QString::fromLatin1(kTriggers[5])},
        [](const Row &r) { return r.integer(0); });
    return found.value_or(0) == 2 + std::size(kTriggers);
}

} // namespace

void ensure(Connection &db, bool recount)
{
    if (!recount && complete(db))
        return;
    db.transaction("IMMEDIATE", [&] { db.executeScript(kSchema); });
}

std::int64_t stamp(Connection &db)
{
    return db.queryOne("SELECT stamp FROM note_list_stamp", {}, [](const Row &r) { return r.integer(0); }).value_or(0);
}

std::optional<std::int64_t> count(Connection &db, const NoteScope &scope)
{
    switch (scope.scopeCase) {
    case NoteScope::Case::all:
        return db.queryOne("SELECT coalesce(sum(live), 0) FROM note_tally", {}, [](const Row &r) { return r.integer(0); });
    case NoteScope::Case::trash:
        return db.queryOne("SELECT coalesce(sum(trashed), 0) FROM note_tally", {}, [](const Row &r) { return r.integer(0); });
    case NoteScope::Case::notebook:
        return db.queryOne("SELECT live FROM note_tally WHERE notebook_id = ?", {scope.id},
                           [](const Row &r) { return r.integer(0); })
            .value_or(0);
    default:
        return std::nullopt;
    }
}

} // namespace tovra::LiveTally
