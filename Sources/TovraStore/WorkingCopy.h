// An encrypted library's in-memory working copy: what it is rebuilt from
// (WorkingCopyContents: a snapshot and the changesets recorded after it), the journal
// that keeps them (WorkingCopyJournal, implemented by the vault) and the recorder that
// hands every commit of the writer's connection to the journal (WorkingCopyRecorder).
// The recorder and the journal's calls run on the writer's queue only.
#pragma once

#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/SQLiteSession.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

// One journal entry: the row changes of one flush and the AUTOINCREMENT counters then.
struct WorkingCopyChanges {
    QByteArray changeset;
    std::map<QString, std::int64_t> sequences; // the whole sqlite_sequence table
    friend bool operator==(const WorkingCopyChanges &, const WorkingCopyChanges &) = default;
};

struct WorkingCopyContents {
    std::optional<QByteArray> snapshot; // a serialised database; none: start empty
    std::vector<WorkingCopyChanges> journal; // oldest first, all after the snapshot
    bool forceSnapshot = false;
};

// Where a working copy's snapshot and changesets go. Called on the writer's queue only.
class WorkingCopyJournal {
public:
    virtual ~WorkingCopyJournal() = default;
    // Adds one entry after the current snapshot and entries.
    virtual void append(const WorkingCopyChanges &changes) = 0;
    // The bytes now stand for everything: they replace the snapshot and every entry.
    virtual void replace(const QByteArray &snapshot) = 0;
    // True asks for a snapshot at the next flush instead of a changeset.
    virtual bool wantsSnapshot() const { return false; }
    // The database as it stood before a schema migration while opening.
    virtual void keepBeforeMigration(const QByteArray &, std::int64_t /*fromVersion*/) {}
    // Told once when recording starts failing (with the error) and once when it works again (null).
    virtual void keepingChanges(std::exception_ptr /*failed*/) {}
};

// Records the writer connection's commits and hands them to the journal, as changesets or,
// when one is called for, as a full snapshot. Held by the connection it records.
class WorkingCopyRecorder {
public:
    // Starts a session on all tables of "main". Throws StoreError::sqlite (21 without sessions).
    WorkingCopyRecorder(Connection &db, std::shared_ptr<WorkingCopyJournal> persistence);

    // Hands what was committed since the last flush to the journal. Throws its failure
    // after telling the journal; the next flush then writes a snapshot.
    void flush();
    // Replaces the journal's contents by a snapshot of the database now.
    void compact();

    const std::shared_ptr<WorkingCopyJournal> &persistence() const { return m_persistence; }
    bool needsSnapshot() const { return m_needsSnapshot; }

    std::unique_ptr<ChangeRecorder> recorder; // none after a failed restart

private:
    template <typename F>
    void guarded(F &&body);
    void keepPending();
    void writeSnapshot();
    std::map<QString, std::int64_t> sequences();
    std::int64_t readSchemaVersion();
    void restartSession();

    Connection *m_db; // Not owned: the connection owns the recorder.
    std::shared_ptr<WorkingCopyJournal> m_persistence;
    std::int64_t m_schemaVersion = 0;
    bool m_needsSnapshot = false;
    bool m_failing = false;
};

} // namespace tovra
