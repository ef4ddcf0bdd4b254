// Copies a library's write-ahead log back into the database file on a thread of its
// own, so that no save waits for that copy (about ten milliseconds every few large
// saves when the writer does it itself, as SQLite does by default).
//
// The writer's connection reports every commit's log size. Past kRequestPages the
// checkpointer is woken; it checkpoints passively through a connection of its own,
// which never blocks the writer or the reader. Under writes that never pause (an
// import, say) the log would never start over; past kWriterPages the writer copies it
// completely itself, as SQLite would have done at kRequestPages. While a first fill of
// an empty library writes (setFilling), and after it until the log starts over, that is
// past kFillWriterPages: its commits of thousands of pages each would have the writer copy
// every few batches, waiting on the disk each time, while the checkpointer copies most of
// it meanwhile anyway.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QString>

#include <atomic>
#include <memory>

struct sqlite3;

namespace tovra {

class Connection;

class WALCheckpointer {
public:
    static constexpr int kRequestPages = 1000;
    static constexpr int kWriterPages = 4000;
    static constexpr int kFillWriterPages = 16000;

    // Takes over checkpointing of `writer`, a connection to the database at `path`.
    // REQUIRES: called on the writer's thread, or while the writer is idle.
    WALCheckpointer(QString path, Connection &writer);
    // Hands checkpointing back to the writer and lets a running copy finish.
    // REQUIRES: the writer is idle.
    ~WALCheckpointer();
    WALCheckpointer(const WALCheckpointer &) = delete;
    WALCheckpointer &operator=(const WALCheckpointer &) = delete;

    // Checkpoints completed on the checkpointer's own thread; for tests.
    int completed() const { return m_completed.load(); }
    // On the writer's thread.
    void setFilling(bool filling) { m_fill = filling ? Fill::on : m_fill == Fill::off ? Fill::off : Fill::ending; }

private:
    static int onCommit(void *self, sqlite3 *db, const char *name, int pages);
    void checkpoint();
    void copyOnWriter(sqlite3 *db, const char *name);

    QString m_path;
    QString m_vfs; // the writer's, so both reach the disk the same way
    sqlite3 *m_writer;
    std::unique_ptr<Connection> m_db; // opened on first use, on the queue
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_writerCopying{false};
    std::atomic<int> m_completed{0};
    enum class Fill { off, on, ending };
    Fill m_fill = Fill::off; // the writer's
    SerialQueue m_queue{QStringLiteral("store.checkpoint")}; // stops before m_db closes
};

} // namespace tovra
