#include "TovraStore/WALCheckpointer.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/SQLiteConnection.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace tovra {

WALCheckpointer::WALCheckpointer(QString path, Connection &writer)
    : m_path(std::move(path)), m_vfs(writer.vfs()), m_writer(writer.handle())
{
    sqlite3_wal_hook(m_writer, &WALCheckpointer::onCommit, this);
}

WALCheckpointer::~WALCheckpointer()
{
    // SQLite's own checkpointing is a hook of the same kind; putting it back replaces ours.
    sqlite3_wal_autocheckpoint(m_writer, kRequestPages);
}

int WALCheckpointer::onCommit(void *self, sqlite3 *db, const char *name, int pages)
{
    auto *checkpointer = static_cast<WALCheckpointer *>(self);
    if (checkpointer->m_fill == Fill::ending && pages < kWriterPages)
        checkpointer->m_fill = Fill::off; // the log started over
    if (pages >= (checkpointer->m_fill == Fill::off ? kWriterPages : kFillWriterPages)) {
        checkpointer->copyOnWriter(db, name);
    } else if (pages >= kRequestPages && !checkpointer->m_requested.exchange(true)) {
        checkpointer->m_queue.async([checkpointer] { checkpointer->checkpoint(); });
    }
    return SQLITE_OK;
}

void WALCheckpointer::copyOnWriter(sqlite3 *db, const char *name)
{
    // Writes that never pause leave the checkpointer always behind, and the log only
    // starts over when a complete copy lands between two writes. So the writer copies it
    // all itself, waiting for readers. SQLite refuses a second copy at once rather than
    // making it wait, so the writer retries until the checkpointer has let go.
    m_writerCopying = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int log = -1;
    while (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, &log, nullptr) == SQLITE_BUSY && log < 0
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_writerCopying = false;
}

void WALCheckpointer::checkpoint()
{
    m_requested = false;
    if (m_writerCopying)
        return;
    try {
        if (!m_db) {
            m_db = std::make_unique<Connection>(m_path, Connection::Mode::readWrite, m_vfs);
            m_db->executeScript("PRAGMA synchronous = NORMAL;");
        }
    } catch (const StoreError &error) {
        qCWarning(logStore, "Couldn't open the library for checkpointing: %s", qUtf8Printable(error.message()));
        return;
    }
    const int rc = sqlite3_wal_checkpoint_v2(m_db->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc == SQLITE_OK)
        ++m_completed;
    else if ((rc & 0xff) != SQLITE_BUSY)
        qCWarning(logStore, "Checkpoint failed: %s", sqlite3_errmsg(m_db->handle()));
}

} // namespace tovra
