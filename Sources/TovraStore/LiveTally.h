// The number of live and trashed notes in each notebook, kept in note_tally by triggers on
// notes, so every insert, trash, restore, delete and move changes it in its own transaction.
// A list or the sidebar reads it instead of counting a million notes. Beside it, a stamp that
// every change of a note's list fields moves on. Writer connection for
// `ensure`; any connection for the reads.
#pragma once

#include "TovraStore/NoteStoreAPI.h"

#include <cstdint>
#include <optional>

namespace tovra {

class Connection;

namespace LiveTally {

// Makes the table and its triggers when any is missing, and counts the notes afresh then or
// when `recount` (a schema upgrade may have rebuilt the notes table and dropped its triggers).
void ensure(Connection &db, bool recount);
// The stamp of the notes' list fields (see CountedPage).
std::int64_t stamp(Connection &db);
// The notes of a scope without a filter, when the tally knows it: All Notes, a notebook, the Trash.
std::optional<std::int64_t> count(Connection &db, const NoteScope &scope);

} // namespace LiveTally
} // namespace tovra
