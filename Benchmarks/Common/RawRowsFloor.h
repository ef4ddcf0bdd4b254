// The store's own floor for a first sync in: the rows a received library holds written again
// by raw SQLite calls into an empty database of the same schema (its indexes, triggers and
// full-text table, the store's pragmas), a batch of notes a transaction as the receive writes
// them. What the library's tables cost SQLite itself, beside what the receive adds.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tovra::bench {

namespace rawrows {

struct Value {
    int type = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double real = 0;
    std::string bytes;
};

struct Table {
    std::string insert;
    std::vector<std::vector<Value>> rows;
};

inline bool run(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "raw rows floor: %s: %s\n", sql.substr(0, 80).c_str(), message ? message : "?");
    sqlite3_free(message);
    return false;
}

template <typename F>
void each(sqlite3 *db, const std::string &sql, F &&row)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw rows floor: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        row(st);
    sqlite3_finalize(st);
}

inline std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A table's stored columns (generated and hidden ones left out), its rows read in `order`.
inline Table read(sqlite3 *db, const std::string &name, bool virtualTable, const std::string &order)
{
    std::vector<std::string> columns;
    if (virtualTable)
        columns.push_back("rowid");
    each(db, "SELECT name, hidden FROM pragma_table_xinfo(" + quoted(name) + ")", [&](sqlite3_stmt *st) {
        if (sqlite3_column_int(st, 1) == 0)
            columns.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    });
    std::string list, marks;
    for (const std::string &c : columns) {
        list += (list.empty() ? "" : ", ") + quoted(c);
        marks += marks.empty() ? "?" : ", ?";
    }
    Table table{"INSERT INTO " + quoted(name) + " (" + list + ") VALUES (" + marks + ")", {}};
    each(db, "SELECT " + list + " FROM " + quoted(name) + " ORDER BY " + order, [&](sqlite3_stmt *st) {
        std::vector<Value> row(columns.size());
        for (int i = 0; i < int(columns.size()); ++i) {
            Value &v = row[size_t(i)];
            v.type = sqlite3_column_type(st, i);
            if (v.type == SQLITE_INTEGER)
                v.integer = sqlite3_column_int64(st, i);
            else if (v.type == SQLITE_FLOAT)
                v.real = sqlite3_column_double(st, i);
            else if (v.type != SQLITE_NULL)
                v.bytes.assign(static_cast<const char *>(sqlite3_column_blob(st, i)), size_t(sqlite3_column_bytes(st, i)));
        }
        table.rows.push_back(std::move(row));
    });
    return table;
}

} // namespace rawrows

// Seconds to write the notes, their documents, search rows and sync records of the library at
// `from` into a new database at `to`; below zero when it can't be measured. With
// `heldSearchRows`, as a first sync into an empty library writes them: the indexes on notes (but
// its id's) made after the rows, in a transaction of their own, and the full-text rows written
// with the batch that takes them past that many not yet written, and with the last.
inline double rawRowsFloorSeconds(const QString &from, const QString &to, size_t batch, size_t heldSearchRows = 0)
{
    const bool listIndexesLast = heldSearchRows > 0;
    using namespace rawrows;
    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    const auto done = [&](double result) {
        sqlite3_close(src);
        sqlite3_close(dst);
        return result;
    };
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open(QFile::encodeName(to).constData(), &dst) != SQLITE_OK)
        return done(-1);
    if (!run(dst, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
                  " PRAGMA recursive_triggers = OFF; PRAGMA cache_size = -65536;"))
        return done(-1);
    // The schema as the library has it: tables first (a full-text table makes its own shadow
    // tables), then indexes, views and triggers.
    std::vector<std::string> lastIndexes;
    for (const char *type : {"table", "index", "view", "trigger"}) {
        bool ok = true;
        each(src,
             std::string("SELECT sql, type = 'index' AND tbl_name = 'notes' FROM sqlite_schema WHERE type = '") + type
                 + "' AND sql IS NOT NULL AND name NOT LIKE 'sqlite_%'"
                   " AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow') ORDER BY rowid",
             [&](sqlite3_stmt *st) {
                 const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                 if (listIndexesLast && sqlite3_column_int(st, 1))
                     lastIndexes.push_back(sql);
                 else
                     ok = ok && run(dst, sql);
             });
        if (!ok)
            return done(-1);
    }
    // The rows the receive writes itself; the triggers write the rest, as they do for it.
    std::vector<Table> tables{read(src, "notebooks", false, "id"), read(src, "notes", false, "id"),
                              read(src, "note_documents", false, "note_id"), read(src, "notes_fts", true, "rowid"),
                              read(src, "sync_items", false, "target, kind, item_id"),
                              read(src, "sync_bases", false, "target, kind, item_id")};
    std::vector<sqlite3_stmt *> inserts;
    for (const Table &t : tables) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(dst, t.insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw rows floor: %s: %s\n", t.insert.c_str(), sqlite3_errmsg(dst));
            for (sqlite3_stmt *s : inserts)
                sqlite3_finalize(s);
            return done(-1);
        }
        inserts.push_back(st);
    }
    size_t most = 0;
    for (const Table &t : tables)
        most = std::max(most, t.rows.size());
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    size_t searchRowsWritten = 0;
    for (size_t first = 0; ok && first < most; first += batch) {
        ok = run(dst, "BEGIN IMMEDIATE");
        for (size_t k = 0; ok && k < tables.size(); ++k) {
            const Table &t = tables[k];
            // The notebooks with the first batch, as they are received before the notes.
            size_t from = k == 0 ? (first == 0 ? 0 : t.rows.size()) : std::min(first, t.rows.size());
            size_t to = k == 0 ? t.rows.size() : std::min(first + batch, t.rows.size());
            if (k == 3 && heldSearchRows > 0) {
                from = searchRowsWritten;
                if (to - from <= heldSearchRows && first + batch < most)
                    to = from;
                searchRowsWritten = to;
            }
            for (size_t r = from; ok && r < to; ++r) {
                sqlite3_stmt *st = inserts[k];
                const std::vector<Value> &row = t.rows[r];
                for (int i = 0; i < int(row.size()); ++i) {
                    const Value &v = row[size_t(i)];
                    if (v.type == SQLITE_INTEGER)
                        sqlite3_bind_int64(st, i + 1, v.integer);
                    else if (v.type == SQLITE_FLOAT)
                        sqlite3_bind_double(st, i + 1, v.real);
                    else if (v.type == SQLITE_TEXT)
                        sqlite3_bind_text(st, i + 1, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC);
                    else if (v.type == SQLITE_BLOB)
                        sqlite3_bind_blob(st, i + 1, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC);
                    else
                        sqlite3_bind_null(st, i + 1);
                }
                ok = sqlite3_step(st) == SQLITE_DONE;
                if (!ok)
                    std::fprintf(stderr, "raw rows floor: %s: %s\n", t.insert.c_str(), sqlite3_errmsg(dst));
                sqlite3_reset(st);
            }
        }
        ok = ok && run(dst, "COMMIT");
    }
    if (ok && !lastIndexes.empty()) {
        ok = run(dst, "BEGIN IMMEDIATE");
        for (const std::string &sql : lastIndexes)
            ok = ok && run(dst, sql);
        ok = ok && run(dst, "COMMIT");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (sqlite3_stmt *s : inserts)
        sqlite3_finalize(s);
    return done(ok ? seconds : -1);
}

} // namespace tovra::bench
