// Reads of the tally of each notebook's live and trashed notes and of the note list's stamp,
// both kept by the schema's triggers on notes and note_tags: a list or the sidebar reads the
// tally instead of counting a million notes. Any connection.
#pragma once

#include "TovraStore/NoteStoreAPI.h"

#include <cstdint>
#include <optional>

namespace tovra {

class Connection;

namespace LiveTally {

// The stamp of the notes' list fields (see CountedPage).
std::int64_t stamp(Connection &db);
// The notes of a scope without a filter, when the tally knows it: All Notes, a notebook, the Trash.
std::optional<std::int64_t> count(Connection &db, const NoteScope &scope);

} // namespace LiveTally
} // namespace tovra
