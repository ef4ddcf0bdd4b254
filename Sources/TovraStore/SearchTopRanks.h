// The ranking of every match of a full-text query in one call, for the reader's
// connection (which runs it on its own queue).
//
// tovra_top(notes_fts, keep, weight...) is an FTS5 function that, called on the first row
// of a match, walks each phrase's rows once through FTS5's own phrase queries and gives
// the ids of the best `keep` matches as a blob of native 64-bit integers: ordered by the
// first of title, headings, tags, files, tasks holding every phrase (else after them),
// then by bm25 with the given column weights, then by id, which is the order
// "ORDER BY field, bm25(...)" gives over the match. Walking one phrase directly costs a
// fraction of stepping a statement through every match, and a row's length is only read
// when the row could still make the cut. For several phrases, gather() keeps the same best
// rows while stepping through the match, whose rows are only those holding every phrase.
//
// tovra_whole_title(notes_fts) tells whether a row's title has exactly as many tokens as
// the match's phrases: the only titles that can equal the query.
#pragma once

#include <QtCore/QByteArray>

#include <sqlite3.h>

#include <cstdint>
#include <vector>

struct fts5_api;

namespace tovra {

namespace SearchTopRanks {

// False when FTS5 refused the function.
bool registerOn(fts5_api *api);

// The best `keep` rows of the match `expr`, as tovra_top() orders them, gathered row by row
// through the match itself (tovra_gather()), which skips ahead in each phrase's rows: the
// faster walk when there are several phrases. `rc` is SQLite's result; nothing on failure.
std::vector<std::int64_t> gather(sqlite3 *db, const QByteArray &expr, std::int64_t keep, const char *weights, int &rc);

// The ids held by a tovra_top() result.
std::vector<std::int64_t> ids(const void *blob, int bytes);

} // namespace SearchTopRanks

} // namespace tovra
