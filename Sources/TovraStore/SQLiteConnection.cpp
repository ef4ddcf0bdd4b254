#include "TovraStore/SQLiteConnection.h"

#include "TovraStore/SQLiteSession.h"

#include "TovraPlatform/TextDecoding.h"

#include <sqlite3.h>

#include <cstring>

namespace tovra {

QString storeErrorMessage(const char *sqliteMessage)
{
    if (!sqliteMessage)
        return {};
    if (std::strstr(sqliteMessage, "fts5"))
        return QStringLiteral("fts5 error");
    return QString::fromUtf8(sqliteMessage);
}

// --- Row ---

bool Row::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Row::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<std::int64_t> Row::optionalInt(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

QString Row::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    // Invalid sequences become U+FFFD; a leading U+FEFF is the row's text.
    return TextDecoding::utf8(QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)));
}

std::optional<QString> Row::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

double Row::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QByteArrayView Row::view(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // Never a null pointer, also for NULL and empty cells: readers hand it to memchr and the like.
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView("", 0);
}

QByteArray Row::bytes(int column) const
{
    // Taken as a blob: asking for text would first make SQLite copy a large value to add a
    // terminator, and the bytes are copied here anyway.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return {};
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return size > 0 && p ? QByteArray(p, size) : QByteArray("", 0);
}

// --- Statement ---

Statement::Statement(Connection &connection, std::string_view sql, bool persistent)
    : m_connection(&connection)
{
    const int rc = sqlite3_prepare_v3(connection.handle(), sql.data(), int(sql.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_handle, nullptr);
    if (rc != SQLITE_OK || !m_handle) {
        // A text without a statement prepares "successfully" to nothing: still a failure.
        const StoreError e = connection.error(rc);
        if (m_handle)
            sqlite3_finalize(m_handle);
        m_handle = nullptr;
        throw e;
    }
}

Statement::~Statement()
{
    if (m_handle)
        sqlite3_finalize(m_handle);
}

void Statement::bind(const SQLValues &values)
{
    int index = 1;
    for (const SQLValue &v : values) {
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case SQLValue::Kind::integer:
            rc = sqlite3_bind_int64(m_handle, index, v.intValue());
            break;
        case SQLValue::Kind::text:
        case SQLValue::Kind::utf8:
            if (v.bytes().isEmpty())
                rc = sqlite3_bind_text(m_handle, index, "", 0, SQLITE_STATIC);
            else
                // Static: the values outlive the statement's use of them, since every caller
                // clears the bindings (reset) before its values go. Saves copying documents.
                rc = sqlite3_bind_text64(m_handle, index, v.bytes().constData(),
                                         sqlite3_uint64(v.bytes().size()), SQLITE_STATIC, SQLITE_UTF8);
            break;
        case SQLValue::Kind::null:
            rc = sqlite3_bind_null(m_handle, index);
            break;
        }
        if (rc != SQLITE_OK)
            throw m_connection->error(rc);
        ++index;
    }
}

void Statement::reset()
{
    sqlite3_reset(m_handle);
    sqlite3_clear_bindings(m_handle);
}

bool Statement::isReadOnly() const
{
    return sqlite3_stmt_readonly(m_handle) != 0;
}

// --- Connection ---

namespace {
constexpr int kOpenNoMutexExtended = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

int flagsFor(Connection::Mode mode)
{
    return mode == Connection::Mode::readWrite
        ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kOpenNoMutexExtended)
        : (SQLITE_OPEN_READONLY | kOpenNoMutexExtended);
}
} // namespace

Connection::Connection(const QString &path, Mode mode, const QString &vfs)
{
    openHandle(path.toUtf8(), flagsFor(mode), vfs);
}

std::unique_ptr<Connection> Connection::memory(const std::optional<QString> &name, Mode mode)
{
    std::unique_ptr<Connection> c(new Connection());
    const QByteArray filename = name ? ("file:/" + name->toUtf8() + "?vfs=memdb") : QByteArray(":memory:");
    c->openHandle(filename, flagsFor(mode) | SQLITE_OPEN_URI);
    return c;
}

void Connection::openHandle(const QByteArray &filename, int flags, const QString &vfs)
{
    // Nothing reads SQLite's memory statistics, and keeping them takes a global mutex on
    // every allocation (a large share of a full-text update). Configuration is only
    // possible before SQLite initialises, which the first open does; later calls are refused
    // harmlessly.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(memoryStatistics);
    // A statement inside a longer transaction keeps the pages it changes in a statement
    // journal, a temporary file past 64 KiB by default: a batch of imported notes, each
    // statement rewriting search index pages, spent most of its time writing that file.
    // Statement journals stay in memory. Not a larger spill size: a journal that outgrew one
    // above the default failed its statement with SQLITE_FULL when spilled (moving a library's
    // sync records to another place's name, past about 2,000 notes).
    static const int statementJournalInMemory = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
    Q_UNUSED(statementJournalInMemory);
    sqlite3 *db = nullptr;
    const QByteArray vfsName = vfs.toUtf8();
    const int rc = sqlite3_open_v2(filename.constData(), &db, flags, vfs.isEmpty() ? nullptr : vfsName.constData());
    if (rc != SQLITE_OK) {
        QString message = QStringLiteral("out of memory");
        if (db) {
            message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close_v2(db);
        }
        throw StoreError::sqlite(rc, message);
    }
    m_handle = db;
    m_vfs = vfs;
    // Debian's SQLite turns recursive triggers on by default; the schema's triggers
    // are written for them being off.
    try {
        executeScript("PRAGMA recursive_triggers = OFF;");
    } catch (...) {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

Connection::~Connection()
{
    afterCommit = nullptr;
    if (workingCopy) {
        detachWorkingCopy(*this);
        workingCopy.reset();
    }
    m_statements.clear();
    if (m_handle)
        sqlite3_close_v2(m_handle);
}

StoreError Connection::error(int code) const
{
    return StoreError::sqlite(code, storeErrorMessage(sqlite3_errmsg(m_handle)));
}

bool Connection::isAutocommit() const
{
    return sqlite3_get_autocommit(m_handle) != 0;
}

void Connection::rollbackIfOpen()
{
    if (isAutocommit())
        return;
    try {
        executeScript("ROLLBACK");
    } catch (const StoreError &) {
        // The first error is the one worth reporting.
    }
}

void Connection::runAfterCommitHook()
{
    if (!afterCommit || m_committing || !isAutocommit())
        return;
    m_committing = true;
    try {
        afterCommit();
    } catch (...) {
        m_committing = false;
        throw;
    }
    m_committing = false;
}

Statement &Connection::statement(std::string_view sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto stmt = std::make_unique<Statement>(*this, sql, true);
    Statement &ref = *stmt;
    m_statements.emplace(std::string(sql), std::move(stmt));
    return ref;
}

std::int64_t Connection::execute(std::string_view sql, const SQLValues &values, bool cached)
{
    std::unique_ptr<Statement> oneOff;
    Statement *stmt = nullptr;
    if (cached) {
        stmt = &statement(sql);
    } else {
        oneOff = std::make_unique<Statement>(*this, sql, false);
        stmt = oneOff.get();
    }
    struct Resetter {
        Statement *s;
        ~Resetter() { s->reset(); }
    } resetter{stmt};
    stmt->bind(values);
    int rc;
    while ((rc = sqlite3_step(stmt->handle())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw error(rc);
    // The change counter keeps the last writing statement's count, so a read-only one reports 0.
    const bool readOnly = stmt->isReadOnly();
    const std::int64_t changes = readOnly ? 0 : sqlite3_changes64(m_handle);
    if (changes > 0 || !readOnly)
        runAfterCommitHook();
    return changes;
}

void Connection::executeScript(std::string_view sql)
{
    const std::string text(sql);
    const int rc = sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw error(rc);
    runAfterCommitHook();
}

void Connection::runQuery(std::string_view sql, const SQLValues &values, bool firstOnly,
                          const std::function<void(const Row &)> &each)
{
    Statement &stmt = statement(sql);
    bool readOnly = true;
    {
        struct Resetter {
            Statement &s;
            ~Resetter() { s.reset(); }
        } resetter{stmt};
        stmt.bind(values);
        const Row row(stmt.handle());
        bool first = true;
        int rc;
        while ((rc = sqlite3_step(stmt.handle())) == SQLITE_ROW) {
            if (!firstOnly || first)
                each(row);
            first = false;
        }
        if (rc != SQLITE_DONE)
            throw error(rc);
        readOnly = stmt.isReadOnly();
    }
    if (!readOnly)
        runAfterCommitHook();
}

std::int64_t Connection::pragmaInt(std::string_view name)
{
    return queryOne(std::string("PRAGMA ") + std::string(name), {}, [](const Row &r) { return r.integer(0); })
        .value_or(0);
}

} // namespace tovra
