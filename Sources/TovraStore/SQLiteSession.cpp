/*
 * Records the changes made through a connection as changesets, replays changesets onto a database,
 * and moves whole databases as bytes or by backup. SQLite's session functions are looked up in the
 * running process once, and both ChangeRecorder and replay() go through that table, failing with
 * the same StoreError when it is absent. A recorder holds one session on its connection's handle,
 * and that session must be stopped before the handle closes. Serializing, copying and
 * deserializing use plain SQLite calls and work without the session functions.
 */
#include "TovraStore/SQLiteSession.h"

#include "TovraStore/WorkingCopy.h"

#include "TovraPlatform/Log.h"

#include "TovraSQLite/SQLiteDefensive.h"

#include <sqlite3.h>

#include <dlfcn.h>

#include <cstring>

namespace tovra {

namespace {

constexpr int kChangesetAbort = 2; // SQLITE_CHANGESET_ABORT: a conflict stops the replay.

StoreError sessionUnavailable()
{
    return StoreError::sqlite(SQLITE_MISUSE, QStringLiteral("the session extension is unavailable"));
}

template <typename T>
bool lookUp(void *scope, const char *name, T &out)
{
    out = reinterpret_cast<T>(dlsym(scope, name));
    return out != nullptr;
}

} // namespace

const std::optional<SQLiteSessionAPI> &SQLiteSessionAPI::functions()
{
    // Looked up on the first call and kept for the life of the process, a failed lookup included.
    // A null name makes dlopen search the program and the libraries loaded with it, so this code
    // doesn't need the session symbols at link time.
    static const std::optional<SQLiteSessionAPI> api = []() -> std::optional<SQLiteSessionAPI> {
        void *scope = dlopen(nullptr, RTLD_NOW);
        if (!scope)
            return std::nullopt;
        SQLiteSessionAPI f;
        const bool ok = lookUp(scope, "sqlite3session_create", f.create)
            && lookUp(scope, "sqlite3session_attach", f.attach)
            && lookUp(scope, "sqlite3session_changeset", f.changeset)
            && lookUp(scope, "sqlite3session_delete", f.remove)
            && lookUp(scope, "sqlite3session_isempty", f.isempty)
            && lookUp(scope, "sqlite3changeset_apply", f.apply);
        // All or nothing: one missing function makes the whole table absent, so callers check the
        // table and never a single pointer.
        if (!ok)
            return std::nullopt;
        return f;
    }();
    return api;
}

ChangeRecorder::ChangeRecorder(Connection &connection)
    : m_connection(&connection)
{
    if (!SQLiteSessionAPI::functions())
        throw sessionUnavailable();
    start();
}

ChangeRecorder::~ChangeRecorder()
{
    stop();
}

// Overwrites m_session without deleting an earlier session, so stop() has to come first, as in
// restart().
void ChangeRecorder::start()
{
    const auto &api = *SQLiteSessionAPI::functions();
    sqlite3_session *session = nullptr;
    int rc = api.create(m_connection->handle(), "main", &session);
    if (rc != SQLITE_OK)
        throw m_connection->error(rc);
    m_session = session;
    // A null table name attaches every table of the database, not one.
    rc = api.attach(m_session, nullptr);
    if (rc != SQLITE_OK)
        throw m_connection->error(rc);
}

// May be called repeatedly: the pointer is cleared, so the destructor does nothing after an
// earlier stop() by detachWorkingCopy().
void ChangeRecorder::stop()
{
    const auto &api = SQLiteSessionAPI::functions();
    if (m_session && api)
        api->remove(m_session);
    m_session = nullptr;
}

// Changes recorded so far are lost, so read pending() first if they are still wanted.
void ChangeRecorder::restart()
{
    stop();
    start();
}

// Reading doesn't clear the session: a second call returns the earlier changes again together with
// newer ones, until restart().
std::optional<QByteArray> ChangeRecorder::pending()
{
    const auto &api = SQLiteSessionAPI::functions();
    if (!api || !m_session)
        return std::nullopt;
    if (api->isempty(m_session))
        return std::nullopt;
    int size = 0;
    void *buffer = nullptr;
    const int rc = api->changeset(m_session, &size, &buffer);
    std::optional<QByteArray> out;
    // A session that isn't empty can still give a changeset of size 0, for example when a row was
    // inserted and then deleted. That counts as nothing pending.
    if (rc == SQLITE_OK && size >= 1 && buffer)
        out = QByteArray(static_cast<const char *>(buffer), size);
    sqlite3_free(buffer);
    if (rc != SQLITE_OK)
        throw m_connection->error(rc);
    return out;
}

// Connection's destructor calls this before closing the handle, because a session must be deleted
// while its connection is still open.
void detachWorkingCopy(Connection &connection)
{
    if (connection.workingCopy && connection.workingCopy->recorder)
        connection.workingCopy->recorder->stop();
}

// --- Connection's byte-level and replay operations ---

QByteArray Connection::serialize()
{
    sqlite3_int64 size = 0;
    unsigned char *data = sqlite3_serialize(m_handle, "main", &size, 0);
    if (!data)
        throw StoreError::sqlite(SQLITE_NOMEM, QStringLiteral("serialize failed"));
    QByteArray out(reinterpret_cast<const char *>(data), qsizetype(size));
    sqlite3_free(data);
    return out;
}

void Connection::copy(Connection &from)
{
    sqlite3_backup *backup = sqlite3_backup_init(m_handle, "main", from.handle(), "main");
    if (!backup)
        throw error(sqlite3_errcode(m_handle));
    // A step of -1 copies all remaining pages in one call. The finish call releases the backup
    // even after a failed step, and both codes are checked because finish can report OK after a
    // step that was busy or locked.
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step == SQLITE_DONE && finish == SQLITE_OK)
        return;
    throw error(finish != SQLITE_OK ? finish : step);
}

std::unique_ptr<Connection> Connection::deserialized(const QByteArray &bytes)
{
    auto c = memory(std::nullopt, Mode::readWrite);
    const sqlite3_int64 size = bytes.size();
    // SQLite takes over this buffer and frees it itself, so it must come from SQLite's allocator.
    // At least one byte is requested because a request for 0 returns null, which would look like
    // lack of memory.
    auto *buffer = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(size > 0 ? size : 1)));
    if (!buffer)
        throw StoreError::sqlite(SQLITE_NOMEM, QStringLiteral("out of memory"));
    if (size > 0)
        std::memcpy(buffer, bytes.constData(), size_t(size));
    if (size >= 100) {
        // A database saved in WAL mode loads as a rollback-journal database.
        if (buffer[18] == 2)
            buffer[18] = 1;
        if (buffer[19] == 2)
            buffer[19] = 1;
    }
    // The resizeable flag lets SQLite enlarge the buffer; otherwise the database couldn't grow
    // beyond its initial size.
    const int rc = sqlite3_deserialize(c->handle(), "main", buffer, size, size,
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK)
        throw c->error(rc); // SQLite freed the buffer.
    return c;
}

void Connection::replay(const std::vector<QByteArray> &changesets)
{
    const auto &api = SQLiteSessionAPI::functions();
    if (!api)
        throw sessionUnavailable();
    if (changesets.empty())
        return;
    // The trigger texts must be read before the drops below, which remove them from sqlite_master.
    // Left in place, the triggers would fire on replayed rows and add changes of their own.
    const auto triggers = query("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND sql IS NOT NULL ORDER BY rowid",
                                {}, [](const Row &r) { return r.bytes(0); });
    const auto names = query("SELECT name FROM sqlite_master WHERE type = 'trigger'", {},
                             [](const Row &r) { return r.text(0); });
    for (const QString &name : names) {
        QString quoted = name;
        // Doubling the quotes keeps the name a single identifier: a"b is dropped as "a""b".
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        executeScript(QStringLiteral("DROP TRIGGER \"%1\"").arg(quoted).toStdString());
    }
    // Defensive mode refuses direct writes to shadow tables, such as those behind an fts5 index,
    // and a changeset may contain such rows.
    int rc = tovra_sqlite_set_defensive(m_handle, 0);
    if (rc != SQLITE_OK)
        throw error(rc);
    // After a failure the first error is the one reported; a connection that stays out of
    // defensive mode is logged, since nothing else would tell.
    const auto defendAfterFailure = [this] {
        if (const int restored = tovra_sqlite_set_defensive(m_handle, 1); restored != SQLITE_OK)
            qCWarning(logStore, "Couldn't turn defensive mode back on: %s", qUtf8Printable(error(restored).message()));
    };
    auto conflict = [](void *, int, void *) -> int { return kChangesetAbort; };
    for (const QByteArray &changeset : changesets) {
        rc = api->apply(m_handle, int(changeset.size()), const_cast<char *>(changeset.constData()), nullptr,
                        conflict, nullptr);
        if (rc != SQLITE_OK) {
            // Taken before defensive mode is restored, since a further call on the handle can
            // replace its error message.
            const StoreError e = error(rc);
            defendAfterFailure();
            throw e;
        }
    }
    // Recreated only after the last changeset, in their original rowid order.
    for (const QByteArray &sql : triggers) {
        try {
            executeScript(std::string_view(sql.constData(), size_t(sql.size())));
        } catch (...) {
            defendAfterFailure();
            throw;
        }
    }
    rc = tovra_sqlite_set_defensive(m_handle, 1);
    if (rc != SQLITE_OK)
        throw error(rc);
}

} // namespace tovra
