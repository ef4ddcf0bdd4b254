#include "TovraStore/SearchTopRanks.h"

#include <algorithm>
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
        const double hits = double(rows[std::size_t(p)].size());
        double value = std::log((double(rowCount) - hits + 0.5) / (hits + 0.5));
        idf.push_back(value <= 0.0 ? 1e-6 : value);
    }

    Lengths lengths(sqlite3_context_db_handle(context));
    std::priority_queue<Key> best; // worst kept on top
    std::vector<double> freq(std::size_t(std::max(phrases, 0)));
    std::vector<std::size_t> cursor(std::size_t(std::max(phrases, 0)), 0);
    auto score = [&](double length) {
        double sum = 0.0;
        for (std::size_t i = 0; i < idf.size(); ++i)
            sum += idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * length / avgdl)));
        return -1.0 * sum;
    };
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
            const int field = fieldOf(common);
            const bool full = best.size() >= keep;
            // A row with no length scores the best it could: when even that ranks behind
            // every kept row, its length needn't be read.
            if (full && Key(field, score(0.0), first.rowid) > best.top())
                continue;
            double length = 0.0;
            if ((rc = lengths.of(first.rowid, length)) != SQLITE_OK)
                return sqlite3_result_error_code(context, rc);
            const Key key(field, score(length), first.rowid);
            if (!full) {
                best.push(key);
            } else if (key < best.top()) {
                best.pop();
                best.push(key);
            }
        }
    }
    std::vector<sqlite3_int64> ordered(best.size());
    for (std::size_t i = ordered.size(); i-- > 0; best.pop())
        ordered[i] = std::get<2>(best.top());
    sqlite3_result_blob(context, ordered.data(), int(ordered.size() * sizeof(sqlite3_int64)), SQLITE_TRANSIENT);
}

// tovra_whole_title(notes_fts): whether the title holds exactly as many tokens as the
// match's phrases together. Only such a title can equal the query's text, so the search
// for exact titles reads no other title's note.
void wholeTitle(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int, sqlite3_value **)
{
    int tokens = 0;
    for (int p = 0; p < api->xPhraseCount(fts); ++p)
        tokens += api->xPhraseSize(fts, p);
    int size = 0;
    if (const int rc = api->xColumnSize(fts, 0, &size); rc != SQLITE_OK)
        return sqlite3_result_error_code(context, rc);
    sqlite3_result_int(context, size == tokens ? 1 : 0);
}

} // namespace

bool registerOn(fts5_api *api)
{
    return api->xCreateFunction(api, "tovra_top", nullptr, topRanks, nullptr) == SQLITE_OK
        && api->xCreateFunction(api, "tovra_whole_title", nullptr, wholeTitle, nullptr) == SQLITE_OK;
}

std::vector<std::int64_t> ids(const void *blob, int bytes)
{
    std::vector<std::int64_t> out(std::size_t(std::max(bytes, 0)) / sizeof(std::int64_t));
    if (!out.empty())
        std::memcpy(out.data(), blob, out.size() * sizeof(std::int64_t));
    return out;
}

} // namespace tovra::SearchTopRanks
