// The store's thin layer over SQLite: `Connection` (one database handle with its
// statement cache, transactions that join an open one and an after-commit hook),
// `Statement`, `SQLValue` (a bound value) and `Row` (the current result row).
// A connection is used by one thread at a time (the queue that owns it); only
// sqlite3_interrupt may reach its handle from elsewhere. Every failure throws StoreError.
#pragma once

#include "TovraStore/StoreError.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tovra {

class WorkingCopyRecorder;

// A value bound to a statement parameter: an integer, text, UTF-8 bytes bound as text, or NULL.
class SQLValue {
public:
    enum class Kind : std::uint8_t { integer, text, utf8, null };

    SQLValue() : m_kind(Kind::null) {}
    SQLValue(std::nullptr_t) : m_kind(Kind::null) {}
    SQLValue(int v) : m_kind(Kind::integer), m_int(v) {}
    SQLValue(long v) : m_kind(Kind::integer), m_int(v) {}
    SQLValue(long long v) : m_kind(Kind::integer), m_int(v) {}
    SQLValue(QString v) : m_kind(Kind::text), m_bytes(v.toUtf8()) {}
    SQLValue(const char *utf8) : m_kind(Kind::text), m_bytes(utf8) {}
    // An absent text binds NULL.
    SQLValue(const std::optional<QString> &v)
        : m_kind(v ? Kind::text : Kind::null), m_bytes(v ? v->toUtf8() : QByteArray()) {}
    SQLValue(bool) = delete; // say 0 or 1

    static SQLValue integer(std::int64_t v) { return SQLValue(static_cast<long long>(v)); }
    static SQLValue text(const QString &v) { return SQLValue(v); }
    static SQLValue utf8(QByteArray bytes)
    {
        SQLValue s;
        s.m_kind = Kind::utf8;
        s.m_bytes = std::move(bytes);
        return s;
    }
    static SQLValue null() { return {}; }

    Kind kind() const { return m_kind; }
    std::int64_t intValue() const { return m_int; }
    // The UTF-8 bytes of a text or utf8 value.
    const QByteArray &bytes() const { return m_bytes; }

    friend bool operator==(const SQLValue &a, const SQLValue &b)
    {
        return a.m_kind == b.m_kind && a.m_int == b.m_int && a.m_bytes == b.m_bytes;
    }

private:
    Kind m_kind;
    std::int64_t m_int = 0;
    QByteArray m_bytes;
};

using SQLValues = std::vector<SQLValue>;

// The current row of a statement being stepped. Valid only inside the decoder it is handed to.
class Row {
public:
    explicit Row(sqlite3_stmt *stmt) : m_stmt(stmt) {}

    bool isNull(int column) const;
    // NULL reads as 0.
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInt(int column) const;
    bool boolean(int column) const { return integer(column) != 0; }
    // Invalid UTF-8 is repaired with U+FFFD; NULL reads as the empty text.
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    double real(int column) const;
    // The cell's text bytes exactly as stored; NULL gives empty bytes.
    QByteArray bytes(int column) const;
    // The same bytes without a copy, valid until the row moves on; NULL and empty give an empty
    // view whose data is never null.
    QByteArrayView view(int column) const;

private:
    sqlite3_stmt *m_stmt;
};

class Connection;

// One prepared statement; finalised when destroyed. Owned by its connection's cache
// or by the caller of a one-off execute.
class Statement {
public:
    Statement(Connection &connection, std::string_view sql, bool persistent);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // The values are bound without a copy: they must stay alive and unchanged until reset().
    void bind(const SQLValues &values);
    // Resets and clears the bindings; never fails.
    void reset();
    sqlite3_stmt *handle() const { return m_handle; }
    bool isReadOnly() const;

private:
    sqlite3_stmt *m_handle = nullptr;
    Connection *m_connection; // Not owned.
};

class Connection {
public:
    enum class Mode { readWrite, readOnly };

    // Opens (and in read-write mode creates) a database file through the registered SQLite
    // VFS of that name (SQLite's default when empty). Throws StoreError::sqlite.
    Connection(const QString &path, Mode mode, const QString &vfs = {});
    // An in-memory database: private without a name, else the process-wide memdb database of that name.
    static std::unique_ptr<Connection> memory(const std::optional<QString> &name, Mode mode);
    // Drops the hook, the working-copy session and every cached statement, then closes the handle.
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_handle; }
    // The VFS it was opened through; empty for SQLite's default.
    const QString &vfs() const { return m_vfs; }

    // One statement stepped to its end; the number of changed rows.
    // `cached` false prepares a one-off statement (SQL built at run time).
    std::int64_t execute(std::string_view sql, const SQLValues &values = {}, bool cached = true);
    // Any number of statements without parameters.
    void executeScript(std::string_view sql);

    template <typename F>
    auto query(std::string_view sql, const SQLValues &values, F &&decode)
        -> std::vector<std::invoke_result_t<F, const Row &>>
    {
        using T = std::invoke_result_t<F, const Row &>;
        std::vector<T> out;
        runQuery(sql, values, false, [&](const Row &row) { out.push_back(decode(row)); });
        return out;
    }

    // The first row decoded; later rows are stepped through and dropped.
    template <typename F>
    auto queryOne(std::string_view sql, const SQLValues &values, F &&decode)
        -> std::optional<std::invoke_result_t<F, const Row &>>
    {
        using T = std::invoke_result_t<F, const Row &>;
        std::optional<T> out;
        runQuery(sql, values, true, [&](const Row &row) { out.emplace(decode(row)); });
        return out;
    }

    // "PRAGMA " + name, first column of the first row; 0 without a row.
    std::int64_t pragmaInt(std::string_view name);

    // Runs `body` in a transaction begun with "BEGIN " + mode ("IMMEDIATE" or "DEFERRED").
    // Inside an open transaction the body just runs: the outermost caller commits or rolls back.
    template <typename F>
    auto transaction(std::string_view mode, F &&body) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (!isAutocommit())
            return body();
        executeScript(std::string("BEGIN ") + std::string(mode));
        try {
            if constexpr (std::is_void_v<R>) {
                body();
                executeScript("COMMIT");
                if (mode != "DEFERRED")
                    runAfterCommitHook();
            } else {
                R result = body();
                executeScript("COMMIT");
                if (mode != "DEFERRED")
                    runAfterCommitHook();
                return result;
            }
        } catch (...) {
            rollbackIfOpen();
            throw;
        }
    }

    // The cached statement for the text, prepared persistent on first use.
    Statement &statement(std::string_view sql);
    // The StoreError for a failed result code, with this handle's message.
    StoreError error(int code) const;
    bool isAutocommit() const;
    // ROLLBACK when a transaction is open; its own failure is dropped.
    void rollbackIfOpen();

    // The after-commit hook (only a working copy's recorder sets one).
    std::function<void()> afterCommit;
    bool committing() const { return m_committing; }
    // The working-copy recorder marks its own statements so that they start no hook.
    void setCommitting(bool value) { m_committing = value; }
    // Runs the hook when it is set, not running, and the handle is in autocommit mode.
    void runAfterCommitHook();

    // The working-copy recorder attached to an in-memory working copy, if any. Owned.
    std::shared_ptr<WorkingCopyRecorder> workingCopy;

    // Working-copy tools (the session extension and byte-level copies).
    // The main database as bytes.
    QByteArray serialize();
    // Replaces this main database by a copy of the other's.
    void copy(Connection &from);
    // Applies changesets in order with triggers dropped and defensive mode off; stops at a conflict.
    void replay(const std::vector<QByteArray> &changesets);
    // A private in-memory read-write connection holding the given database bytes.
    static std::unique_ptr<Connection> deserialized(const QByteArray &bytes);

private:
    struct Transparent {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    Connection() = default;
    void openHandle(const QByteArray &filename, int flags, const QString &vfs = {});
    void runQuery(std::string_view sql, const SQLValues &values, bool firstOnly,
                  const std::function<void(const Row &)> &each);

    sqlite3 *m_handle = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>, Transparent, std::equal_to<>> m_statements;
    bool m_committing = false;
    QString m_vfs;
};

// The "fts5" rule of error messages: a message mentioning fts5 becomes "fts5 error".
QString storeErrorMessage(const char *sqliteMessage);

} // namespace tovra
