// A paper note's journal of edit operations: rows numbered by the caller, read back in order,
// trimmed by the save that absorbed them. One IMMEDIATE transaction per append, joining an
// open one; on the writer's queue.
#pragma once

#include "TovraStore/StoreWriter.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

struct PaperJournalEntry {
    std::int64_t seq = 0;
    QString json;

    friend bool operator==(const PaperJournalEntry &, const PaperJournalEntry &) = default;
};

// The note's rows in ascending seq, on the connection given (the writer's, or the reader's
// inside the read of the note's document).
std::vector<PaperJournalEntry> paperJournalRows(Connection &db, const QString &noteID);

class PaperJournalWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // All rows share one created_at; a row with the same seq is replaced. notFound for an
    // unknown note; an empty list touches nothing.
    void append(const QString &noteID, const std::vector<PaperJournalEntry> &entries);
    std::vector<PaperJournalEntry> entries(const QString &noteID);
    // Without `through`, every row of the note.
    void clear(const QString &noteID, std::optional<std::int64_t> through);
    // The rows a save absorbed; runs inside the save's transaction.
    void trim(const QString &noteID, std::int64_t through);
};

} // namespace tovra
