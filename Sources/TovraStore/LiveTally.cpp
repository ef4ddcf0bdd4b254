/*
 * Answers the note list's stamp and its unfiltered counts from small trigger-kept tables, so no
 * query here reads notes.
 */
#include "TovraStore/LiveTally.h"

#include "TovraStore/SQLiteConnection.h"

namespace tovra::LiveTally {

std::int64_t stamp(Connection &db)
{
    return db.queryOne("SELECT stamp FROM note_list_stamp", {}, [](const Row &r) { return r.integer(0); }).value_or(0);
}

std::optional<std::int64_t> count(Connection &db, const NoteScope &scope)
{
    switch (scope.scopeCase) {
    case NoteScope::Case::all:
        return db.queryOne("SELECT coalesce(sum(live), 0) FROM note_tally", {}, [](const Row &r) { return r.integer(0); });
    case NoteScope::Case::trash:
        return db.queryOne("SELECT coalesce(sum(trashed), 0) FROM note_tally", {}, [](const Row &r) { return r.integer(0); });
    case NoteScope::Case::notebook:
        // A notebook gets its tally row with its first note, so a missing row means zero.
        return db.queryOne("SELECT live FROM note_tally WHERE notebook_id = ?", {scope.id},
                           [](const Row &r) { return r.integer(0); })
            .value_or(0);
    default:
        // The tally can't answer this scope, which is different from a count of zero.
        return std::nullopt;
    }
}

} // namespace tovra::LiveTally
