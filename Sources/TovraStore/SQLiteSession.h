// Recording a connection's changes as SQLite changesets through the session
// extension, whose functions are looked up at run time (not every SQLite has them).
// A recorder belongs to its connection's thread.
#pragma once

#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QByteArray>

#include <memory>
#include <optional>

struct sqlite3_session;

namespace tovra {

// The six session functions of the running process's SQLite, resolved once.
struct SQLiteSessionAPI {
    int (*create)(sqlite3 *, const char *, sqlite3_session **) = nullptr;
    int (*attach)(sqlite3_session *, const char *) = nullptr;
    int (*changeset)(sqlite3_session *, int *, void **) = nullptr;
    void (*remove)(sqlite3_session *) = nullptr;
    int (*isempty)(sqlite3_session *) = nullptr;
    int (*apply)(sqlite3 *, int, void *, int (*)(void *, const char *), int (*)(void *, int, void *), void *) =
        nullptr;

    // Absent when any of the six is missing. Thread-safe; looked up on the first call.
    static const std::optional<SQLiteSessionAPI> &functions();
};

// Records every change on a connection's main database. Not copyable.
class ChangeRecorder {
public:
    // Starts recording at once. Throws StoreError::sqlite (21 without the session extension).
    explicit ChangeRecorder(Connection &connection);
    ~ChangeRecorder();
    ChangeRecorder(const ChangeRecorder &) = delete;
    ChangeRecorder &operator=(const ChangeRecorder &) = delete;

    // The changeset of everything since the session started; absent when nothing was recorded.
    std::optional<QByteArray> pending();
    // Deletes the session and starts a new, empty one.
    void restart();
    // Deletes the session without starting another.
    void stop();

private:
    void start();

    Connection *m_connection; // Not owned.
    sqlite3_session *m_session = nullptr;
};

// Deletes the session of the connection's working-copy recorder (before the handle closes).
void detachWorkingCopy(Connection &connection);

} // namespace tovra
