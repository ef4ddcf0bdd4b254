// The library's single writer: every change to the database runs here, one
// operation at a time on the writer's own serial queue, on its read-write connection.
// Call its methods only on `queue()` (NoteStore does); the static helpers take any
// connection on the thread that owns it.
#pragma once

#include "TovraCore/Instant.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/SQLite.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

namespace tovra {

using Clock = std::function<Instant()>;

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

    Stamp now() const;
    static Stamp stamp(Instant instant);

    // Highest editor save sequence written per note since opening. Writer queue only.
    std::unordered_map<QString, std::uint64_t> writtenSequences;

    // Inserts "My Notebook" as the default notebook unless one exists. Throws StoreError::sqlite.
    static void ensureDefaultNotebook(Connection &db, Instant now);
    // Jobs left running by an earlier process go back to the queue, or fail after 3 attempts.
    static void recoverJobs(Connection &db, Instant now, const std::set<std::int64_t> &running);
    // Applies task changes left pending in the operations outbox to their notes' documents.
    void applyPendingTaskChanges(const std::set<QString> &excluding);

    // A name trimmed of white space and line breaks; empty throws emptyName.
    static QString validName(const QString &name);
    // The compact JSON array text of a list of strings ("[]" when empty).
    static QString jsonArray(const std::vector<QString> &values);

private:
    std::unique_ptr<Connection> m_db;
    Clock m_clock;
    std::unique_ptr<SerialQueue> m_queue; // destroyed before the connection
};

} // namespace tovra
