/*
 * Both entry points, flush() and compact(), run inside guarded(), which holds the connection's
 * committing flag up and makes a failure require a snapshot next time. A flush appends the
 * session's changeset, or replaces everything with a serialised database when a changeset wouldn't
 * do. After either, the session is restarted, so that the next changeset begins where the journal
 * ends.
 */
#include "TovraStore/WorkingCopy.h"

namespace tovra {

WorkingCopyRecorder::WorkingCopyRecorder(Connection &db, std::shared_ptr<WorkingCopyJournal> persistence)
    : m_db(&db), m_persistence(std::move(persistence))
{
    recorder = std::make_unique<ChangeRecorder>(db);
    m_schemaVersion = readSchemaVersion();
}

std::int64_t WorkingCopyRecorder::readSchemaVersion()
{
    return m_db->pragmaInt("schema_version");
}

template <typename F>
void WorkingCopyRecorder::guarded(F &&body)
{
    // The earlier value is put back rather than false, so a call made while the flag is up leaves
    // it up.
    const bool wasCommitting = m_db->committing();
    m_db->setCommitting(true);
    try {
        body();
    } catch (...) {
        m_db->setCommitting(wasCommitting);
        m_needsSnapshot = true;
        if (!m_failing) {
            m_failing = true;
            m_persistence->keepingChanges(std::current_exception());
        }
        throw;
    }
    m_db->setCommitting(wasCommitting);
    if (m_failing) {
        m_failing = false;
        m_persistence->keepingChanges(nullptr);
    }
}

void WorkingCopyRecorder::flush()
{
    guarded([this] { keepPending(); });
}

void WorkingCopyRecorder::compact()
{
    guarded([this] { writeSnapshot(); });
}

void WorkingCopyRecorder::keepPending()
{
    const std::int64_t version = readSchemaVersion();
    // A changeset holds row changes only: when schema_version moves, say from 7 to 8 after a
    // CREATE TABLE, the whole database has to go out.
    if (m_needsSnapshot || !recorder || m_persistence->wantsSnapshot() || version != m_schemaVersion) {
        writeSnapshot();
        return;
    }
    const auto changeset = recorder->pending();
    if (!changeset)
        return;
    m_persistence->append(WorkingCopyChanges{*changeset, sequences()});
    restartSession();
}

void WorkingCopyRecorder::writeSnapshot()
{
    // Raised first and lowered last, so a throw anywhere between leaves the snapshot still owed.
    m_needsSnapshot = true;
    const QByteArray bytes = m_db->serialize();
    m_persistence->replace(bytes);
    m_schemaVersion = readSchemaVersion();
    restartSession();
    m_needsSnapshot = false;
}

void WorkingCopyRecorder::restartSession()
{
    // If the new session can't be made, `recorder` stays empty and keepPending() writes a
    // snapshot.
    if (recorder) {
        recorder.reset();
    }
    recorder = std::make_unique<ChangeRecorder>(*m_db);
}

std::map<QString, std::int64_t> WorkingCopyRecorder::sequences()
{
    std::map<QString, std::int64_t> out;
    // SQLite creates this table only with the first AUTOINCREMENT table; the query below would
    // fail without it.
    if (!m_db->queryOne("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'", {},
                        [](const Row &) { return 1; }))
        return out;
    m_db->query("SELECT name, seq FROM sqlite_sequence", {}, [&](const Row &r) {
        out[r.text(0)] = r.integer(1);
        return 0;
    });
    return out;
}

} // namespace tovra
