#include "TovraStore/SearchTopRanks.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstring>
#include <queue>
#include <tuple>

namespace tovra::SearchTopRanks {

namespace {

constexpr double k1 = 1.2;
constexpr double b = 0.75;

// One row holding a phrase: its weighted count of the phrase and the columns it is in.
struct PhraseRow {
    sqlite3_int64 rowid;
    double freq;
    unsigned columns;
};

struct Collect {
    const std::vector<double> *weights;
    std::vector<PhraseRow> rows;
};

int collectRow(const Fts5ExtensionApi *api, Fts5Context *fts, void *context)
{
    auto *collect = static_cast<Collect *>(context);
    PhraseRow row{api->xRowid(fts), 0.0, 0};
    Fts5PhraseIter iter;
    int column = -1, offset = -1;
    int rc = api->xPhraseFirst(fts, 0, &iter, &column, &offset);
    if (rc != SQLITE_OK)
        return rc;
    for (; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset)) {
        row.freq += std::size_t(column) < collect->weights->size() ? (*collect->weights)[std::size_t(column)] : 1.0;
        row.columns |= 1u << unsigned(column);
    }
    collect->rows.push_back(row);
    return SQLITE_OK;
}

int fieldOf(unsigned common)
{
    const int fieldColumns[] = {0, 1, 2, 3, 5};
    for (int k = 0; k < 5; ++k)
        if (common & (1u << unsigned(fieldColumns[k])))
            return k;
    return 5;
}

// A row's length in tokens, all columns together, from the table's stored sizes: read
// through one incremental blob handle moved from row to row, which costs far less than
// stepping a statement per row.
class Lengths {
public:
    explicit Lengths(sqlite3 *db) : m_db(db) {}
    ~Lengths() { sqlite3_blob_close(m_blob); }
    Lengths(const Lengths &) = delete;
    Lengths &operator=(const Lengths &) = delete;

    int of(sqlite3_int64 rowid, double &length)
    {
        length = 0.0;
        int rc = m_blob ? sqlite3_blob_reopen(m_blob, rowid)
                        : sqlite3_blob_open(m_db, "main", "notes_fts_docsize", "sz", rowid, 0, &m_blob);
        if (rc != SQLITE_OK) {
            // A failed move leaves the handle unusable. A row without a stored size is a
            // damaged index, as FTS5 itself reports it.
            sqlite3_blob_close(m_blob);
            m_blob = nullptr;
            return rc == SQLITE_ERROR ? SQLITE_CORRUPT_VTAB : rc;
        }
        const int n = sqlite3_blob_bytes(m_blob);
        m_buffer.resize(std::size_t(n));
        if (n > 0 && (rc = sqlite3_blob_read(m_blob, m_buffer.data(), n, 0)) != SQLITE_OK)
            return rc;
        const unsigned char *p = m_buffer.data();
        std::uint64_t total = 0;
        for (int i = 0; i < n;) {
            std::uint64_t value = 0;
            int j = 0;
            while (i < n && j < 8 && (p[i] & 0x80)) {
                value = (value << 7) | (p[i++] & 0x7f);
                ++j;
            }
            if (i < n)
                value = j == 8 ? (value << 8) | p[i++] : (value << 7) | p[i++];
            total += value;
        }
        length = double(total);
        return SQLITE_OK;
    }

private:
    sqlite3 *m_db;
    sqlite3_blob *m_blob = nullptr;
    std::vector<unsigned char> m_buffer;
};

using Key = std::tuple<int, double, sqlite3_int64>;

// bm25 of one row: the phrases' rarities, their weighted counts in the row, the row's
// length and the average length, summed as FTS5's own bm25 sums them (ranks are negative).
double bm25(const std::vector<double> &idf, const std::vector<double> &freq, double length, double avgdl)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < idf.size(); ++i)
        sum += idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * length / avgdl)));
    return -1.0 * sum;
}

// A phrase's weight of rarity, as bm25 takes it: never zero or negative.
double rarity(sqlite3_int64 rows, sqlite3_int64 hits)
{
    const double value = std::log((double(rows) - double(hits) + 0.5) / (double(hits) + 0.5));
    return value <= 0.0 ? 1e-6 : value;
}

// The best `keep` rows met so far, by (field, rank, id).
class Best {
public:
    explicit Best(std::size_t keep = 0) : m_keep(keep) {}

    // Ranks a row of the given field and rowid: only when its best possible rank (with no
    // length) could still make the cut is its length read, through `length`.
    template <typename Length>
    int offer(int field, sqlite3_int64 rowid, const std::vector<double> &idf, const std::vector<double> &freq,
              double avgdl, Length &&length)
    {
        if (m_keep == 0)
            return SQLITE_OK;
        const bool full = m_rows.size() >= m_keep;
        if (full && Key(field, bm25(idf, freq, 0.0, avgdl), rowid) > m_rows.top())
            return SQLITE_OK;
        double size = 0.0;
        if (const int rc = length(rowid, size); rc != SQLITE_OK)
            return rc;
        const Key key(field, bm25(idf, freq, size, avgdl), rowid);
        if (!full) {
            m_rows.push(key);
        } else if (key < m_rows.top()) {
            m_rows.pop();
            m_rows.push(key);
        }
        return SQLITE_OK;
    }

    // The kept rows' ids, best first; empties the set.
    std::vector<sqlite3_int64> take()
    {
        std::vector<sqlite3_int64> ordered(m_rows.size());
        for (std::size_t i = ordered.size(); i-- > 0; m_rows.pop())
            ordered[i] = std::get<2>(m_rows.top());
        return ordered;
    }

private:
    std::size_t m_keep;
    std::priority_queue<Key> m_rows; // worst kept on top
};

void topRanks(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int nVal,
              sqlite3_value **apVal)
{
    const std::size_t keep = nVal > 0 ? std::size_t(std::max<sqlite3_int64>(0, sqlite3_value_int64(apVal[0]))) : 0;
    std::vector<double> weights;
    for (int i = 1; i < nVal; ++i)
        weights.push_back(sqlite3_value_double(apVal[i]));

    const int phrases = api->xPhraseCount(fts);
    sqlite3_int64 rowCount = 0, tokens = 0;
    int rc = api->xRowCount(fts, &rowCount);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK)
        return sqlite3_result_error_code(context, rc);
    const double avgdl = double(tokens) / double(rowCount);

    std::vector<std::vector<PhraseRow>> rows(std::size_t(std::max(phrases, 0)));
    for (int p = 0; p < phrases; ++p) {
        Collect collect{&weights, {}};
        if ((rc = api->xQueryPhrase(fts, p, &collect, collectRow)) != SQLITE_OK)
            return sqlite3_result_error_code(context, rc);
        rows[std::size_t(p)] = std::move(collect.rows);
    }
    // As bm25 weighs phrases by rarity; one phrase's rarity scales every row alike.
    std::vector<double> idf;
    for (int p = 0; p < phrases; ++p) {
        if (phrases == 1) {
            idf.push_back(1.0);
            break;
        }
        idf.push_back(rarity(rowCount, sqlite3_int64(rows[std::size_t(p)].size())));
    }

    Lengths lengths(sqlite3_context_db_handle(context));
    Best best(keep);
    std::vector<double> freq(std::size_t(std::max(phrases, 0)));
    std::vector<std::size_t> cursor(std::size_t(std::max(phrases, 0)), 0);
    const auto length = [&](sqlite3_int64 rowid, double &size) { return lengths.of(rowid, size); };
    if (phrases > 0 && keep > 0) {
        // The rows holding every phrase, in id order: the first phrase's rows, each looked
        // up in the other phrases' lists, which are in id order too.
        for (const PhraseRow &first : rows[0]) {
            unsigned common = first.columns;
            freq[0] = first.freq;
            bool all = true;
            for (std::size_t p = 1; p < rows.size() && all; ++p) {
                const std::vector<PhraseRow> &list = rows[p];
                std::size_t &at = cursor[p];
                at = std::size_t(std::lower_bound(list.begin() + std::ptrdiff_t(at), list.end(), first.rowid,
                                                  [](const PhraseRow &r, sqlite3_int64 id) { return r.rowid < id; })
                                 - list.begin());
                all = at < list.size() && list[at].rowid == first.rowid;
                if (all) {
                    common &= list[at].columns;
                    freq[p] = list[at].freq;
                }
            }
            if (!all)
                continue;
            if ((rc = best.offer(fieldOf(common), first.rowid, idf, freq, avgdl, length)) != SQLITE_OK)
                return sqlite3_result_error_code(context, rc);
        }
    }
    const std::vector<sqlite3_int64> ordered = best.take();
    sqlite3_result_blob(context, ordered.data(), int(ordered.size() * sizeof(sqlite3_int64)), SQLITE_TRANSIENT);
}

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<sqlite3_int64 *>(count);
    return SQLITE_OK;
}

// What tovra_gather() keeps between the rows of one match.
struct Gathered {
    bool started = false;
    std::size_t keep = 0;
    std::vector<double> weights;
    std::vector<double> idf;
    std::vector<double> freq;
    double avgdl = 1.0;
    std::unique_ptr<Lengths> lengths;
    Best best;
};

// tovra_gather(notes_fts, gathered, keep, weight...): called on every row of the match,
// keeps the best `keep` rows in `gathered` (a pointer of type "tovra_gathered"), as
// tovra_top() orders them.
void gatherRow(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int nVal,
               sqlite3_value **apVal)
{
    auto *state = nVal > 1 ? static_cast<Gathered *>(sqlite3_value_pointer(apVal[0], "tovra_gathered")) : nullptr;
    if (!state)
        return sqlite3_result_error(context, "tovra_gather needs its state", -1);
    const int phrases = api->xPhraseCount(fts);
    int rc = SQLITE_OK;
    if (!state->started) {
        state->started = true;
        state->keep = std::size_t(std::max<sqlite3_int64>(0, sqlite3_value_int64(apVal[1])));
        for (int i = 2; i < nVal; ++i)
            state->weights.push_back(sqlite3_value_double(apVal[i]));
        sqlite3_int64 rowCount = 0, tokens = 0;
        if ((rc = api->xRowCount(fts, &rowCount)) != SQLITE_OK || (rc = api->xColumnTotalSize(fts, -1, &tokens)) != SQLITE_OK)
            return sqlite3_result_error_code(context, rc);
        state->avgdl = double(tokens) / double(rowCount);
        for (int p = 0; p < phrases; ++p) {
            sqlite3_int64 hits = 0;
            if (phrases > 1 && (rc = api->xQueryPhrase(fts, p, &hits, countRow)) != SQLITE_OK)
                return sqlite3_result_error_code(context, rc);
            state->idf.push_back(phrases > 1 ? rarity(rowCount, hits) : 1.0);
        }
        state->freq.assign(std::size_t(phrases), 0.0);
        state->lengths = std::make_unique<Lengths>(sqlite3_context_db_handle(context));
        state->best = Best(state->keep);
    }
    if (state->keep == 0 || phrases == 0)
        return sqlite3_result_null(context);
    unsigned common = ~0u;
    for (int p = 0; p < phrases; ++p) {
        double freq = 0.0;
        unsigned columns = 0;
        Fts5PhraseIter iter;
        int column = -1, offset = -1;
        if ((rc = api->xPhraseFirst(fts, p, &iter, &column, &offset)) != SQLITE_OK)
            return sqlite3_result_error_code(context, rc);
        for (; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset)) {
            freq += std::size_t(column) < state->weights.size() ? state->weights[std::size_t(column)] : 1.0;
            columns |= 1u << unsigned(column);
        }
        state->freq[std::size_t(p)] = freq;
        common &= columns;
    }
    const auto length = [&](sqlite3_int64 rowid, double &size) { return state->lengths->of(rowid, size); };
    if ((rc = state->best.offer(fieldOf(common), api->xRowid(fts), state->idf, state->freq, state->avgdl, length))
        != SQLITE_OK)
        return sqlite3_result_error_code(context, rc);
    sqlite3_result_null(context);
}

// tovra_whole_title(notes_fts): whether the title holds exactly as many tokens as the
// match's phrases together. Only such a title can equal the query's text, so the search
// for exact titles reads no other title's note.
void wholeTitle(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int, sqlite3_value **)
{
    const int phrases = api->xPhraseCount(fts);
    int tokens = 0;
    for (int p = 0; p < phrases; ++p)
        tokens += api->xPhraseSize(fts, p);
    // A title of as many tokens as one phrase holds it from its first token: a title where
    // the phrase starts later is too long, told from the positions at hand without the
    // stored size, which costs a lookup.
    if (phrases == 1) {
        Fts5PhraseIter iter;
        int column = -1, offset = -1;
        if (const int rc = api->xPhraseFirst(fts, 0, &iter, &column, &offset); rc != SQLITE_OK)
            return sqlite3_result_error_code(context, rc);
        if (column != 0 || offset != 0)
            return sqlite3_result_int(context, 0);
    }
    int size = 0;
    if (const int rc = api->xColumnSize(fts, 0, &size); rc != SQLITE_OK)
        return sqlite3_result_error_code(context, rc);
    sqlite3_result_int(context, size == tokens ? 1 : 0);
}

} // namespace

bool registerOn(fts5_api *api)
{
    return api->xCreateFunction(api, "tovra_top", nullptr, topRanks, nullptr) == SQLITE_OK
        && api->xCreateFunction(api, "tovra_gather", nullptr, gatherRow, nullptr) == SQLITE_OK
        && api->xCreateFunction(api, "tovra_whole_title", nullptr, wholeTitle, nullptr) == SQLITE_OK;
}

std::vector<std::int64_t> gather(sqlite3 *db, const QByteArray &expr, std::int64_t keep, const char *weights, int &rc)
{
    Gathered state;
    const std::string sql = std::string("SELECT tovra_gather(notes_fts, ?1, ?2, ") + weights
        + ") FROM notes_fts WHERE notes_fts MATCH ?3";
    sqlite3_stmt *stmt = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_pointer(stmt, 1, &state, "tovra_gathered", nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(stmt, 2, keep);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(stmt, 3, expr.constData(), int(expr.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    const std::vector<sqlite3_int64> ordered = state.best.take();
    return rc == SQLITE_OK ? std::vector<std::int64_t>(ordered.begin(), ordered.end()) : std::vector<std::int64_t>();
}

std::vector<std::int64_t> ids(const void *blob, int bytes)
{
    std::vector<std::int64_t> out(std::size_t(std::max(bytes, 0)) / sizeof(std::int64_t));
    if (!out.empty())
        std::memcpy(out.data(), blob, out.size() * sizeof(std::int64_t));
    return out;
}

} // namespace tovra::SearchTopRanks
