// The library's single writer: every change to the database runs here, one operation at
// a time on the writer's own serial queue, on its read-write connection. The writes
// themselves live in one class per aggregate (NoteWriter, TaskWriter, ...), each a view
// of this writer made where it is used. Use them only on `queue()` (NoteStore does); the
// static helpers take any connection on the thread that owns it.
#pragma once

#include "TovraFoundation/Clock.h"
#include "TovraFoundation/Instant.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/DocumentMarks.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tovra {

class StoreWriter {
public:
    // The moment of one operation: the clock rounded to whole milliseconds, and its text.
    struct Stamp {
        Instant date;
        QString text;
    };

    // Takes the connection; creates the queue.
    StoreWriter(std::unique_ptr<Connection> db, Clock clock);
    // Finishes queued work, then closes the connection.
    ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    SerialQueue &queue() { return *m_queue; }
    Connection &db() { return *m_db; }
    // Set once, before the store is used; read from any thread afterwards.
    void setDocumentMarks(DocumentMarks marks) { m_marks = std::move(marks); }
    const DocumentMarks &documentMarks() const { return m_marks; }

    Stamp now() const;
    static Stamp stamp(Instant instant);

    // Whether an editor save with this sequence would be written (absent: always): only one
    // above the highest written for the note since opening is. Writer queue only.
    bool isNewer(const QString &noteID, std::optional<std::uint64_t> sequence) const;
    // Records a written sequence, after its transaction committed.
    void recordSequence(const QString &noteID, std::optional<std::uint64_t> sequence);

    // Inserts "My Notebook" as the default notebook unless one exists. Throws StoreError::sqlite.
    static void ensureDefaultNotebook(Connection &db, Instant now);
    // Jobs left running by an earlier process go back to the queue, or fail after 3 attempts.
    static void recoverJobs(Connection &db, Instant now, const std::set<std::int64_t> &running);

    // A name trimmed of white space and line breaks; empty throws emptyName.
    static QString validName(const QString &name);
    // The compact JSON array text of a list of strings ("[]" when empty).
    static QString jsonArray(const std::vector<QString> &values);
    // The ids in order, so that a set's rows are written in the same order every run.
    static std::vector<QString> sorted(const QSet<QString> &ids);

    // Flushes a working copy's recorder, then serialises the database; `fence` leaves the
    // connection query-only (taken down again when serialising fails).
    QByteArray exportWorkingCopy(bool fence);

private:
    std::unique_ptr<Connection> m_db;
    Clock m_clock;
    std::unordered_map<QString, std::uint64_t> m_writtenSequences;
    DocumentMarks m_marks;
    std::unique_ptr<SerialQueue> m_queue; // destroyed before the connection
};

// The base of the writers of one aggregate: works on the writer's connection and clock,
// holds no state of its own, and is made where it is used (`TaskWriter(writer).…`).
// Each method joins an open transaction or runs in its own IMMEDIATE one, as its
// comment says. A new aggregate is a new class of this kind in its own file pair.
class AggregateWriter {
public:
    using Stamp = StoreWriter::Stamp;

    explicit AggregateWriter(StoreWriter &writer) : m_writer(writer), m_db(&writer.db()) {}

protected:
    Stamp now() const { return m_writer.now(); }

    StoreWriter &m_writer;
    Connection *m_db;
};

} // namespace tovra
