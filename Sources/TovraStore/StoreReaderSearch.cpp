#include "TovraStore/StoreReader.h"

#include "TovraPlatform/Unicode.h"
#include "TovraStore/QueryCompiler.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/SearchAside.h"
#include "TovraStore/SearchMarks.h"
#include "TovraStore/SearchTopRanks.h"

#include <QtCore/QSet>

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <queue>

#include <sqlite3.h>

namespace tovra {

namespace {

const QString kHitSuffix = QStringLiteral(",\n  snippet(notes_fts, 4, char(2), char(3), '…', 12),\n"
                                          "  highlight(notes_fts, 0, char(2), char(3)), n.seq\n"
                                          "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                          "WHERE notes_fts MATCH ? AND notes_fts.rowid IN (SELECT value FROM json_each(?))");
// The "+" keeps the id list out of the full-text table's own lookup: handed to it, each id
// re-runs the match, which for a prefix match means merging every term of the prefix again
// (milliseconds per id). Without a prefix, a lookup per id beats walking every match.
const QString kPrefixHitSuffix = QStringLiteral(",\n  snippet(notes_fts, 4, char(2), char(3), '…', 12),\n"
                                                "  highlight(notes_fts, 0, char(2), char(3)), n.seq\n"
                                                "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                                "WHERE notes_fts MATCH ? AND +notes_fts.rowid IN (SELECT value FROM json_each(?))");

// Column weights of the ranking: title, headings, tags, files, body, tasks.
const char *const kWeights = "10.0, 4.0, 3.0, 2.0, 1.0, 2.0";

// The seqs as a JSON array for json_each(), written directly: they are only integers.
SQLValue seqArray(const std::vector<std::int64_t> &seqs)
{
    QByteArray out;
    out.reserve(qsizetype(seqs.size()) * 8 + 2);
    out += '[';
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        if (i > 0)
            out += ',';
        out += QByteArray::number(qint64(seqs[i]));
    }
    out += ']';
    return SQLValue::utf8(std::move(out));
}

// Hits of the notes `seqs` with their stored snippets, by seq; `meaning` adds matched words.
void addSummaryHits(Connection &db, const std::vector<std::int64_t> &seqs, std::map<std::int64_t, SearchHit> &hits,
                    const std::map<std::int64_t, std::vector<QString>> &meaning = {})
{
    if (seqs.empty())
        return;
    static const std::string sql = (QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
                                    + QStringLiteral(", n.seq FROM notes n WHERE n.seq IN (SELECT value FROM json_each(?))"))
                                       .toStdString();
    db.query(sql, {seqArray(seqs)}, [&](const Row &r) {
        SearchHit hit;
        hit.note = Rows::summary(r);
        hit.snippet = hit.note.snippet;
        const std::int64_t seq = r.integer(Rows::summaryColumnCount);
        if (auto it = meaning.find(seq); it != meaning.end())
            hit.meaning = it->second;
        hits[seq] = std::move(hit);
        return 0;
    });
}

// The hits of `order` that have one, in that order.
std::vector<SearchHit> inOrder(const std::vector<std::int64_t> &order, std::map<std::int64_t, SearchHit> &hits)
{
    std::vector<SearchHit> out;
    out.reserve(order.size());
    for (std::int64_t seq : order)
        if (auto it = hits.find(seq); it != hits.end())
            out.push_back(std::move(it->second));
    return out;
}

QString withoutControls(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return out.trimmed();
}

QString comparable(const QString &text)
{
    return Unicode::caseFolded(Unicode::diacriticsFolded(text.trimmed()));
}

// The first of title, headings, tags, files, tasks (columns 0-3 and 5) in which every
// phrase of the match occurs, else 5: what the five column-filtered matches would tell,
// computed from the row's own phrase positions in one pass instead of five.
int matchField(const Fts5ExtensionApi *api, Fts5Context *fts, int &rc)
{
    unsigned common = ~0u;
    const int phrases = api->xPhraseCount(fts);
    for (int p = 0; p < phrases; ++p) {
        unsigned columns = 0;
        Fts5PhraseIter iter;
        int column = -1;
        if ((rc = api->xPhraseFirstColumn(fts, p, &iter, &column)) != SQLITE_OK)
            return 5;
        for (; column >= 0; api->xPhraseNextColumn(fts, &iter, &column))
            columns |= 1u << unsigned(column);
        common &= columns;
    }
    const int fieldColumns[] = {0, 1, 2, 3, 5};
    for (int k = 0; k < 5; ++k)
        if (phrases > 0 && (common & (1u << unsigned(fieldColumns[k]))))
            return k;
    return 5;
}

void firstFieldOfMatch(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int, sqlite3_value **)
{
    int rc = SQLITE_OK;
    const int field = matchField(api, fts, rc);
    if (rc != SQLITE_OK)
        return sqlite3_result_error(context, "field lookup failed", -1);
    sqlite3_result_int(context, field);
}

// One ranking's figures, kept for the query: the phrases' weights of rarity and the
// average row length, as bm25 takes them, and the best `keep` (field, rank) pairs so far.
struct RankState {
    std::vector<double> idf;
    std::vector<double> freq;
    double avgdl = 1.0;
    std::size_t keep = 0;
    std::priority_queue<std::pair<int, double>> best; // worst kept on top
    sqlite3_int64 lastRowid = 0;
    bool hasLast = false;
    double lastRank = 0.0;
};

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<sqlite3_int64 *>(count);
    return SQLITE_OK;
}

RankState *rankState(const Fts5ExtensionApi *api, Fts5Context *fts, std::size_t keep, int &rc)
{
    if (auto *state = static_cast<RankState *>(api->xGetAuxdata(fts, 0)))
        return state;
    auto state = std::make_unique<RankState>();
    state->keep = keep;
    const int phrases = api->xPhraseCount(fts);
    state->freq.assign(std::size_t(phrases), 0.0);
    sqlite3_int64 rows = 0, tokens = 0;
    if ((rc = api->xRowCount(fts, &rows)) != SQLITE_OK || (rc = api->xColumnTotalSize(fts, -1, &tokens)) != SQLITE_OK)
        return nullptr;
    state->avgdl = double(tokens) / double(rows);
    // One phrase's rarity scales every row alike and leaves the order as it is; it costs a
    // second walk over all matches, so it is only worked out where phrases are weighed
    // against each other.
    if (phrases == 1)
        state->idf.push_back(1.0);
    for (int p = 0; phrases > 1 && p < phrases; ++p) {
        sqlite3_int64 hits = 0;
        if ((rc = api->xQueryPhrase(fts, p, &hits, countRow)) != SQLITE_OK)
            return nullptr;
        double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        state->idf.push_back(idf);
    }
    RankState *raw = state.get();
    if ((rc = api->xSetAuxdata(fts, state.release(), [](void *p) { delete static_cast<RankState *>(p); })) != SQLITE_OK)
        return nullptr;
    return raw;
}

// tovra_rank(notes_fts, keep, weight...): the row's bm25 rank with the given column weights,
// to the last bit what FTS5's own bm25 gives (for one phrase, that rank divided by the
// phrase's rarity: the same order), for a query that orders by the match's field,
// then this rank, and keeps `keep` rows. Reading a row's length costs a lookup per row, so
// a row is first bounded as if it had no length (the best it could score): when even that
// ranks behind `keep` rows already seen, it cannot be kept, and it gets 1.0, behind every
// real rank (which is never positive), instead.
void boundedRank(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int nVal,
                 sqlite3_value **apVal)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    int rc = SQLITE_OK;
    const std::size_t keep = nVal > 0 ? std::size_t(std::max<sqlite3_int64>(0, sqlite3_value_int64(apVal[0]))) : 0;
    RankState *state = rankState(api, fts, keep, rc);
    if (!state)
        return sqlite3_result_error_code(context, rc);
    const sqlite3_int64 rowid = api->xRowid(fts);
    if (state->hasLast && state->lastRowid == rowid)
        return sqlite3_result_double(context, state->lastRank);

    const int field = matchField(api, fts, rc);
    int instances = 0;
    if (rc == SQLITE_OK)
        rc = api->xInstCount(fts, &instances);
    std::fill(state->freq.begin(), state->freq.end(), 0.0);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if ((rc = api->xInst(fts, i, &phrase, &column, &offset)) == SQLITE_OK)
            state->freq[std::size_t(phrase)] += nVal - 1 > column ? sqlite3_value_double(apVal[column + 1]) : 1.0;
    }
    if (rc != SQLITE_OK)
        return sqlite3_result_error_code(context, rc);

    auto score = [&](double length) {
        double sum = 0.0;
        for (std::size_t i = 0; i < state->idf.size(); ++i)
            sum += state->idf[i]
                * ((state->freq[i] * (k1 + 1.0)) / (state->freq[i] + k1 * (1 - b + b * length / state->avgdl)));
        return -1.0 * sum;
    };
    double rank = 1.0;
    const bool full = state->keep > 0 && state->best.size() >= state->keep;
    if (!full || std::make_pair(field, score(0.0)) <= state->best.top()) {
        int length = 0;
        if ((rc = api->xColumnSize(fts, -1, &length)) != SQLITE_OK)
            return sqlite3_result_error_code(context, rc);
        rank = score(double(length));
        const auto key = std::make_pair(field, rank);
        if (!full) {
            state->best.push(key);
        } else if (key < state->best.top()) {
            state->best.pop();
            state->best.push(key);
        }
    }
    state->hasLast = true;
    state->lastRowid = rowid;
    state->lastRank = rank;
    sqlite3_result_double(context, rank);
}

// Registers tovra_field() and tovra_rank() on the connection once; false when FTS5's API
// is out of reach.
bool ensureRankFunctions(Connection &db)
{
    try {
        db.query("SELECT tovra_field(notes_fts), tovra_rank(notes_fts, 1), tovra_top(notes_fts, 1),"
                 " tovra_whole_title(notes_fts) FROM notes_fts LIMIT 0", {},
                 [](const Row &) { return 0; });
        return true;
    } catch (const StoreError &) {
        // Not on this connection yet ("no such function"): registered below.
    }
    fts5_api *api = SearchMarks::fullTextAPI(db.handle());
    if (!api)
        return false;
    return api->xCreateFunction(api, "tovra_rank", nullptr, boundedRank, nullptr) == SQLITE_OK
        && api->xCreateFunction(api, "tovra_field", nullptr, firstFieldOfMatch, nullptr) == SQLITE_OK
        && SearchTopRanks::registerOn(api);
}

// A full-text match's snippet: the body snippet when the body matched, else the stored
// snippet, else the title with its matches marked.
void chooseSnippet(SearchHit &hit, const QString &bodySnippet, const QString &markedTitle)
{
    if (bodySnippet.contains(SearchHit::highlightStart))
        hit.snippet = bodySnippet;
    else if (!hit.note.snippet.isEmpty())
        hit.snippet = hit.note.snippet;
    else
        hit.snippet = markedTitle;
}

SearchHit textHit(const Row &r, const QString &bodySnippet, const QString &markedTitle)
{
    SearchHit hit;
    hit.note = Rows::summary(r);
    chooseSnippet(hit, bodySnippet, markedTitle);
    return hit;
}

// The hits read so far whose marks are still to be made, each marked by whichever thread
// takes it next: the reader once it has read them all, and beside it the search's caller.
// Counters stand in for a lock, which the two threads would pass between them at every hit.
class HitMarking {
public:
    // Fewer hits than this are marked by the reader alone: handing them over costs more.
    static constexpr std::size_t kShared = 16;
    // Waking the other thread costs more than a hit's marks: it is woken for a batch.
    static constexpr std::size_t kBatch = 8;

    struct Pending {
        SearchHit hit; // the summary, without its snippet yet
        QByteArray body;
        QByteArray title;
        bool bodyNull = false;
        bool titleNull = false;
    };

    explicit HitMarking(std::size_t most) : m_rows(std::make_unique<Pending[]>(most)), m_most(most) {}

    // Only the reader adds, at most `most` hits.
    void add(Pending pending)
    {
        const std::size_t read = m_state.load(std::memory_order_relaxed) >> 1;
        if (read == m_most)
            return;
        m_rows[read] = std::move(pending);
        m_state.store((read + 1) << 1, std::memory_order_release);
        if (read + 1 - std::min(read + 1, m_next.load(std::memory_order_relaxed)) >= kBatch)
            m_state.notify_one();
    }
    void allRead()
    {
        m_state.fetch_or(1, std::memory_order_release);
        m_state.notify_all();
    }
    // Marks hits until none is left to take and all are read.
    void markWith(const SearchMarks &marks) noexcept
    {
        for (;;) {
            const std::size_t state = m_state.load(std::memory_order_acquire);
            std::size_t next = m_next.load(std::memory_order_relaxed);
            if (next >= state >> 1) {
                if (state & 1)
                    return;
                m_state.wait(state, std::memory_order_acquire);
                continue;
            }
            if (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed))
                continue;
            Pending &p = m_rows[next];
            try {
                chooseSnippet(p.hit, marks.snippet(SearchMarks::Text::of(p.body, p.bodyNull)),
                              marks.highlight(SearchMarks::Text::of(p.title, p.titleNull)));
            } catch (...) {
                // The first hit's error, whichever thread met it first: the same at every run.
                std::lock_guard lock(m_errorLock);
                if (next < m_errorAt) {
                    m_errorAt = next;
                    m_error = std::current_exception();
                }
            }
            m_marked.fetch_add(1, std::memory_order_release);
            m_marked.notify_one();
        }
    }
    // After allRead(): waits for every hit to be marked and moves them into `hits`.
    void collect(std::map<std::int64_t, SearchHit> &hits, const std::vector<std::int64_t> &seqs)
    {
        const std::size_t read = m_state.load(std::memory_order_relaxed) >> 1;
        for (std::size_t marked; (marked = m_marked.load(std::memory_order_acquire)) < read;)
            m_marked.wait(marked, std::memory_order_acquire);
        if (m_error)
            std::rethrow_exception(m_error);
        for (std::size_t i = 0; i < read; ++i)
            hits[seqs[i]] = std::move(m_rows[i].hit);
    }

private:
    std::unique_ptr<Pending[]> m_rows;
    const std::size_t m_most;
    std::atomic<std::size_t> m_state{0}; // hits read, times two, plus one once all are read
    std::atomic<std::size_t> m_next{0};  // the next hit to take
    std::atomic<std::size_t> m_marked{0};
    std::mutex m_errorLock;
    std::size_t m_errorAt = std::size_t(-1);
    std::exception_ptr m_error;
};

// Adds the hits of the full-text matches `seqs`. The table's snippet() and highlight()
// re-run the match once per note, so with its tokenizer at hand the marks are made here
// from the stored texts instead, the reader reading the rows while `aside`, when given,
// marks those read so far. `unchecked` holds notes not known to match `expr` (found by
// their title alone): they get a hit only if they match, as with the table's own MATCH.
// With `liveOnly`, notes in the trash (or missing) get none.
void addTextHits(Connection &db, fts5_api *fullText, const QString &expr, const std::vector<QString> &phrases,
                 const std::vector<std::int64_t> &seqs, const std::vector<std::int64_t> &unchecked,
                 std::map<std::int64_t, SearchHit> &hits, SearchAside *aside, bool liveOnly = false)
{
    const QLatin1String live(liveOnly ? " AND n.deleted_at IS NULL" : "");
    if (seqs.empty())
        return;
    if (const auto marks = SearchMarks::make(fullText, phrases)) {
        const QSet<std::int64_t> check(unchecked.begin(), unchecked.end());
        const QString sql = QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
            + QStringLiteral(", c.c4, c.c0, n.seq, c.c1, c.c2, c.c3, c.c5\n"
                             "FROM notes n JOIN notes_fts_content c ON c.id = n.seq\n"
                             "WHERE n.seq IN (SELECT value FROM json_each(?))")
            + live;
        HitMarking marking(seqs.size());
        std::optional<SearchMarks> twin;
        if (aside && seqs.size() >= HitMarking::kShared)
            twin = marks->twin();
        // The offered job borrows `marking` and `twin`: taken back before they go.
        struct Shared {
            HitMarking &marking;
            SearchAside *aside;
            ~Shared()
            {
                marking.allRead();
                if (aside)
                    aside->withdraw();
            }
        } shared{marking, twin && aside->offer([&] { marking.markWith(*twin); }) ? aside : nullptr};
        std::vector<std::int64_t> order;
        // The columns after the summary's: body, title, seq, then the other texts.
        constexpr int bodyColumn = Rows::summaryColumnCount, titleColumn = bodyColumn + 1, seqColumn = bodyColumn + 2;
        db.query(sql.toStdString(), {seqArray(seqs)}, [&](const Row &r) {
            const std::int64_t seq = r.integer(seqColumn);
            const QByteArrayView body = r.view(bodyColumn), title = r.view(titleColumn);
            if (check.contains(seq)) {
                // The texts are read in place: they stay put while the row is current.
                std::vector<SearchMarks::Text> columns{SearchMarks::Text::of(title, r.isNull(titleColumn)),
                                                       SearchMarks::Text::of(body, r.isNull(bodyColumn))};
                for (int c = seqColumn + 1; c < seqColumn + 5; ++c)
                    columns.push_back(SearchMarks::Text::of(r.view(c), r.isNull(c)));
                if (!marks->matchesAll(columns))
                    return 0;
            }
            HitMarking::Pending pending{SearchHit{}, body.toByteArray(), title.toByteArray(), r.isNull(bodyColumn),
                                        r.isNull(titleColumn)};
            pending.hit.note = Rows::summary(r);
            order.push_back(seq);
            marking.add(std::move(pending));
            return 0;
        });
        marking.allRead();
        marking.markWith(*marks);
        marking.collect(hits, order);
        return;
    }
    const bool prefix = std::any_of(phrases.begin(), phrases.end(),
                                    [](const QString &p) { return p.endsWith(QLatin1Char('*')); });
    const QString sql = QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
        + (prefix ? kPrefixHitSuffix : kHitSuffix) + live;
    db.query(sql.toStdString(), {expr, seqArray(seqs)}, [&](const Row &r) {
        constexpr int snippetColumn = Rows::summaryColumnCount;
        hits[r.integer(snippetColumn + 2)] = textHit(r, r.text(snippetColumn), r.text(snippetColumn + 1));
        return 0;
    });
}

void checkCancelled(const SearchCancellation *cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw CancellationError();
}

// Marks the running token for the search's lifetime, whatever way it ends.
class RunningToken {
public:
    RunningToken(SearchInterrupter &interrupter, std::uint64_t token) : m_interrupter(interrupter)
    {
        m_interrupter.setActive(token);
    }
    ~RunningToken() { m_interrupter.setActive(std::nullopt); }
    RunningToken(const RunningToken &) = delete;
    RunningToken &operator=(const RunningToken &) = delete;

private:
    SearchInterrupter &m_interrupter;
};

template <typename F>
auto framed(SearchInterrupter &interrupter, std::uint64_t token, const SearchCancellation *cancellation, F &&body)
    -> std::invoke_result_t<F>
{
    RunningToken running(interrupter, token);
    checkCancelled(cancellation);
    try {
        return body();
    } catch (const StoreError &error) {
        if (error.kind() != StoreError::Kind::sqlite)
            throw;
        if ((error.code() & 0xff) == SQLITE_INTERRUPT)
            throw CancellationError();
        throw StoreError::sqlite(error.code(), QStringLiteral("search failed"));
    }
}

} // namespace

std::vector<SearchHit> StoreReader::search(const std::vector<QString> &phrases, const std::optional<QString> &exactTitle,
                                           const std::optional<NoteScope> &scope, int limit, std::uint64_t token,
                                           const SearchCancellation *cancellation, SearchAside *aside)
{
    return framed(*m_interrupter, token, cancellation, [&] {
        return m_db->transaction("DEFERRED",
                                 [&] { return rankedSearch(phrases, exactTitle, scope, limit, cancellation, aside); });
    });
}

std::vector<SearchHit> StoreReader::search(const NoteQuery &query, const std::optional<NoteScope> &scope, int limit,
                                           std::uint64_t token, const SearchCancellation *cancellation)
{
    return framed(*m_interrupter, token, cancellation,
                  [&] { return m_db->transaction("DEFERRED", [&] { return compiledSearch(query, scope, limit); }); });
}

std::vector<SearchHit> StoreReader::compiledSearch(const NoteQuery &query, const std::optional<NoteScope> &scope,
                                                   int limit)
{
    const ContextSupplier context = cachingContext();
    const Condition where = scopeCondition(scope.value_or(NoteScope::all()), context);
    SQLValues values = where.values;
    const QString condition = QueryCompiler::compile(query, context(), values);
    values.push_back(SQLValue::integer(limit));
    // The order is found on the sort keys alone: sorting whole summaries would work out every
    // match's tag list, where only the kept rows need one.
    const QString sql = QStringLiteral("SELECT n.seq FROM notes n WHERE ") + where.sql + QStringLiteral(" AND ")
        + condition + QStringLiteral("\nORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC LIMIT ?");
    const auto seqs = m_db->query(sql.toStdString(), values, [](const Row &r) { return r.integer(0); });
    std::map<std::int64_t, SearchHit> hits;
    addSummaryHits(*m_db, seqs, hits);
    return inOrder(seqs, hits);
}

std::vector<SearchHit> StoreReader::rankedSearch(const std::vector<QString> &phrases,
                                                 const std::optional<QString> &exactTitle,
                                                 const std::optional<NoteScope> &scope, int limit,
                                                 const SearchCancellation *cancellation, SearchAside *aside)
{
    if (limit < 1 || phrases.empty())
        return {};
    const QString expr = QStringList(phrases.begin(), phrases.end()).join(QLatin1Char(' '));
    const Condition where = scopeCondition(scope.value_or(NoteScope::all()));

    // Exact titles.
    std::vector<std::int64_t> exact;
    if (exactTitle) {
        const QString title = withoutControls(*exactTitle);
        if (const auto titleExpr = NoteQuery::ftsExpression(title, true, QStringLiteral("title"))) {
            SQLValues values{*titleExpr};
            values.insert(values.end(), where.values.begin(), where.values.end());
            // A title with more or fewer words than the query is never equal to it; leaving
            // those out first spares a lookup of every note whose title merely holds it.
            const QString whole = rankFunctions() ? QStringLiteral("tovra_whole_title(notes_fts) AND ") : QString();
            const QString sql = QStringLiteral("SELECT n.seq, n.title FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                               "WHERE notes_fts MATCH ? AND ")
                + whole + where.sql + QStringLiteral(" ORDER BY length(trim(n.title)) LIMIT 100");
            const QString wanted = comparable(title);
            m_db->query(sql.toStdString(), values, [&](const Row &r) {
                if (comparable(r.text(1)) == wanted)
                    exact.push_back(r.integer(0));
                return 0;
            });
            std::sort(exact.begin(), exact.end());
        }
    }
    checkCancelled(cancellation);

    // Ranked matches: the first column holding the whole expression, then bm25. Hits already
    // made for ranked notes are kept for the end.
    std::map<std::int64_t, SearchHit> hits;
    std::vector<std::int64_t> combined = exact;
    {
        QStringList clauses;
        SQLValues values;
        const std::int64_t keep = std::int64_t(limit) + std::int64_t(exact.size());
        QString field = QStringLiteral("tovra_field(notes_fts)");
        QString rank = QStringLiteral("tovra_rank(notes_fts, ?, ") + QLatin1String(kWeights) + QLatin1Char(')');
        QString rankMatch;
        if (!rankFunctions()) {
            const char *columns[] = {"title", "headings", "tags", "files", "tasks"};
            for (int k = 0; k < 5; ++k) {
                clauses.append(QStringLiteral("WHEN n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) THEN ")
                               + QString::number(k));
                values.emplace_back(QLatin1String(columns[k]) + QStringLiteral(" : (") + expr + QLatin1Char(')'));
            }
            field = QStringLiteral("CASE ") + clauses.join(QLatin1Char(' ')) + QStringLiteral(" ELSE 5 END");
            rank = QStringLiteral("notes_fts.rank");
            rankMatch = QStringLiteral(" AND notes_fts.rank MATCH 'bm25(") + QLatin1String(kWeights) + QStringLiteral(")'");
        }
        values.emplace_back(expr);
        values.insert(values.end(), where.values.begin(), where.values.end());
        if (rankMatch.isEmpty())
            values.push_back(SQLValue::integer(keep));
        values.push_back(SQLValue::integer(keep));
        const QString sql = QStringLiteral("SELECT n.seq, ") + field
            + QStringLiteral(" AS field\nFROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                             "WHERE notes_fts MATCH ?")
            + rankMatch + QStringLiteral(" AND ") + where.sql + QStringLiteral("\nORDER BY field, ") + rank
            + QStringLiteral("\nLIMIT ?");
        const QSet<std::int64_t> exactSet(exact.begin(), exact.end());
        std::optional<std::vector<std::int64_t>> ranked;
        if (rankMatch.isEmpty() && (!scope || scope->scopeCase == NoteScope::Case::all))
            ranked = rankedLiveNotes(expr, phrases, keep, hits, aside);
        if (!ranked)
            ranked = m_db->query(sql.toStdString(), values, [](const Row &r) { return r.integer(0); });
        for (std::int64_t seq : *ranked)
            if (!exactSet.contains(seq))
                combined.push_back(seq);
    }
    checkCancelled(cancellation);

    // Notes that match only through their attachments' text.
    std::vector<std::int64_t> files;
    if (std::ssize(combined) < limit) {
        QStringList perPhrase;
        SQLValues values = where.values;
        values.emplace_back(QStringList(phrases.begin(), phrases.end()).join(QStringLiteral(" OR ")));
        values.emplace_back(expr);
        for (const QString &p : phrases) {
            perPhrase.append(QStringLiteral("(n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)\n"
                                            "  OR n.seq IN (SELECT rowid FROM note_files_fts WHERE note_files_fts MATCH ?))"));
            values.emplace_back(p);
            values.emplace_back(p);
        }
        values.push_back(SQLValue::integer(std::int64_t(limit) - std::int64_t(combined.size()) + 1));
        const QString sql = QStringLiteral("SELECT n.seq FROM notes n\nWHERE ") + where.sql
            + QStringLiteral(" AND n.seq IN (SELECT rowid FROM note_files_fts WHERE note_files_fts MATCH ?)\n"
                             "  AND n.seq NOT IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) AND ")
            + perPhrase.join(QStringLiteral(" AND "))
            + QStringLiteral("\nORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC LIMIT ?");
        const QSet<std::int64_t> found(combined.begin(), combined.end());
        m_db->query(sql.toStdString(), values, [&](const Row &r) {
            if (!found.contains(r.integer(0)))
                files.push_back(r.integer(0));
            return 0;
        });
    }
    checkCancelled(cancellation);

    // Matches by meaning.
    std::vector<std::int64_t> meaning;
    std::map<std::int64_t, std::vector<QString>> meaningWords;
    const auto meaningExpr = meaningExpression(phrases);
    if (std::ssize(combined) + std::ssize(files) < limit && meaningExpr) {
        QSet<std::int64_t> found(combined.begin(), combined.end());
        for (std::int64_t s : files)
            found.insert(s);
        SQLValues values{*meaningExpr};
        values.insert(values.end(), where.values.begin(), where.values.end());
        values.push_back(SQLValue::integer(std::int64_t(found.size()) + 20));
        const QString sql = QStringLiteral("SELECT n.seq, highlight(note_topics_fts, 0, char(2), char(3))\n"
                                           "FROM note_topics_fts JOIN notes n ON n.seq = note_topics_fts.rowid\n"
                                           "WHERE note_topics_fts MATCH ? AND ")
            + where.sql
            + QStringLiteral("\n  AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)\n"
                             "ORDER BY note_topics_fts.rank LIMIT ?");
        m_db->query(sql.toStdString(), values, [&](const Row &r) {
            const std::int64_t seq = r.integer(0);
            if (!found.contains(seq) && meaning.size() < 20) {
                meaning.push_back(seq);
                meaningWords[seq] = matchedTerms(r.text(1));
            }
            return 0;
        });
    }
    checkCancelled(cancellation);

    std::vector<std::int64_t> order = combined;
    order.insert(order.end(), files.begin(), files.end());
    order.insert(order.end(), meaning.begin(), meaning.end());
    if (std::ssize(order) > limit)
        order.resize(std::size_t(limit));
    if (order.empty())
        return {};
    const QSet<std::int64_t> kept(order.begin(), order.end());

    {
        std::vector<std::int64_t> textSeqs;
        for (std::int64_t s : combined)
            if (kept.contains(s) && !hits.count(s))
                textSeqs.push_back(s);
        addTextHits(*m_db, fullTextAPI(), expr, phrases, textSeqs, exact, hits, aside);
    }
    auto plainHits = [&](const std::vector<std::int64_t> &seqs) {
        std::vector<std::int64_t> wanted;
        for (std::int64_t s : seqs)
            if (kept.contains(s))
                wanted.push_back(s);
        addSummaryHits(*m_db, wanted, hits, meaningWords);
        return wanted;
    };
    for (std::int64_t seq : plainHits(files))
        attributeFileMatch(hits, seq, phrases);
    plainHits(meaning);

    return inOrder(order, hits);
}

// The ranking over the full-text table alone, without a lookup of every match's note: the
// best `keep` plus as many rows as there are notes in the trash hold the best `keep` live
// notes. The trash's own index tells its rows, and the hits of the rest are made at once for
// live notes alone, so a kept note is looked up once. Nothing when the trash is large or a
// kept row has no live note (then the plain SQL decides).
std::optional<std::vector<std::int64_t>> StoreReader::rankedLiveNotes(const QString &expr,
                                                                       const std::vector<QString> &phrases,
                                                                       std::int64_t keep,
                                                                       std::map<std::int64_t, SearchHit> &hits,
                                                                       SearchAside *aside)
{
    constexpr std::int64_t kMaxOutside = 1000;
    const std::int64_t outside = m_db->queryOne("SELECT count(*) FROM notes WHERE deleted_at IS NOT NULL", {},
                                                [](const Row &r) { return r.integer(0); })
                                     .value_or(0);
    if (outside > kMaxOutside)
        return std::nullopt;
    const std::int64_t wide = keep + outside;
    // One phrase's rows are walked fastest by FTS5's phrase query; the rows holding several
    // phrases are found fastest by the match itself, which skips ahead in each phrase's rows.
    std::vector<std::int64_t> rows;
    if (phrases.size() == 1) {
        rows = m_db->queryOne(QStringLiteral("SELECT tovra_top(notes_fts, ?, %1) FROM notes_fts WHERE notes_fts MATCH ? LIMIT 1")
                                  .arg(QLatin1String(kWeights))
                                  .toStdString(),
                              {SQLValue::integer(wide), expr},
                              [](const Row &r) {
                                  const QByteArray blob = r.bytes(0);
                                  return SearchTopRanks::ids(blob.constData(), int(blob.size()));
                              })
                   .value_or(std::vector<std::int64_t>());
    } else {
        int rc = SQLITE_OK;
        rows = SearchTopRanks::gather(m_db->handle(), expr.toUtf8(), wide, kWeights, rc);
        if (rc != SQLITE_OK)
            throw m_db->error(rc);
    }
    QSet<std::int64_t> trashed;
    if (outside > 0)
        m_db->query("SELECT seq FROM notes WHERE deleted_at IS NOT NULL", {}, [&](const Row &r) {
            trashed.insert(r.integer(0));
            return 0;
        });
    // At most `outside` rows are trashed ones, so `wide` rows always hold `keep` others.
    std::vector<std::int64_t> out;
    for (std::int64_t seq : rows)
        if (!trashed.contains(seq) && std::ssize(out) < keep)
            out.push_back(seq);
    addTextHits(*m_db, fullTextAPI(), expr, phrases, out, {}, hits, aside, true);
    if (std::any_of(out.begin(), out.end(), [&](std::int64_t seq) { return !hits.count(seq); })) {
        hits.clear();
        return std::nullopt;
    }
    return out;
}

bool StoreReader::rankFunctions()
{
    // Once registered, they stay for the connection's life: no need to look again.
    if (!m_rankFunctions)
        m_rankFunctions = ensureRankFunctions(*m_db);
    return m_rankFunctions;
}

fts5_api *StoreReader::fullTextAPI()
{
    if (!m_fullText)
        m_fullText = SearchMarks::fullTextAPI(m_db->handle());
    return m_fullText;
}

void StoreReader::attributeFileMatch(std::map<std::int64_t, SearchHit> &hits, std::int64_t seq,
                                     const std::vector<QString> &phrases)
{
    const auto it = hits.find(seq);
    if (it == hits.end())
        return;
    struct Candidate {
        std::int64_t textID;
        QString resourceID;
        QString filename;
    };
    const auto candidates = m_db->query(
        "SELECT t.id, r.id, r.filename FROM note_resources nr JOIN resources r ON r.id = nr.resource_id\n"
        "JOIN resource_text t ON t.sha256 = r.sha256\n"
        "WHERE nr.note_id = ? AND t.text != '' GROUP BY t.id ORDER BY min(r.created_at) LIMIT 50",
        {it->second.note.id}, [](const Row &r) { return Candidate{r.integer(0), r.text(1), r.text(2)}; });
    const QStringList list(phrases.begin(), phrases.end());
    for (const QString &expression : {list.join(QLatin1Char(' ')), list.join(QStringLiteral(" OR "))}) {
        std::optional<std::pair<double, std::size_t>> best;
        QString bestSnippet;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto row = m_db->queryOne("SELECT snippet(resource_fts, 0, char(2), char(3), '…', 12), rank FROM resource_fts\n"
                                            "WHERE resource_fts MATCH ? AND rowid = ?",
                                            {expression, SQLValue::integer(candidates[i].textID)},
                                            [](const Row &r) { return std::make_pair(r.text(0), r.real(1)); });
            if (row && (!best || row->second < best->first)) {
                best = std::make_pair(row->second, i);
                bestSnippet = row->first;
            }
        }
        if (best) {
            const Candidate &c = candidates[best->second];
            it->second.file = SearchHit::MatchedFile{c.resourceID, c.filename};
            it->second.snippet = bestSnippet;
            return;
        }
    }
}

std::vector<SearchHit> StoreReader::searchByMeaning(const QString &expression, const std::optional<NoteScope> &scope,
                                                    const QSet<QString> &excluding, int limit)
{
    if (limit < 1)
        return {};
    return m_db->transaction("DEFERRED", [&]() -> std::vector<SearchHit> {
        const Condition where = scopeCondition(scope.value_or(NoteScope::all()));
        SQLValues values{expression};
        values.insert(values.end(), where.values.begin(), where.values.end());
        values.push_back(SQLValue::integer(std::int64_t(limit) + std::int64_t(excluding.size())));
        const QString sql = QStringLiteral("SELECT n.id, n.seq, highlight(note_topics_fts, 0, char(2), char(3))\n"
                                           "FROM note_topics_fts JOIN notes n ON n.seq = note_topics_fts.rowid\n"
                                           "WHERE note_topics_fts MATCH ? AND ")
            + where.sql
            + QStringLiteral(" AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)"
                             " ORDER BY note_topics_fts.rank LIMIT ?");
        QSet<QString> seen = excluding;
        std::vector<std::int64_t> kept;
        std::map<std::int64_t, std::vector<QString>> words;
        m_db->query(sql.toStdString(), values, [&](const Row &r) {
            const QString id = r.text(0);
            if (std::ssize(kept) < limit && !seen.contains(id)) {
                seen.insert(id);
                kept.push_back(r.integer(1));
                words[r.integer(1)] = matchedTerms(r.text(2));
            }
            return 0;
        });
        // The note's own words come after the topic hits, so a note is found by what it says
        // too; a note found both ways keeps its topic words.
        const QString textSql = QStringLiteral("SELECT n.id, n.seq, highlight(notes_fts, 4, char(2), char(3)),\n"
                                               "  highlight(notes_fts, 0, char(2), char(3))\n"
                                               "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                               "WHERE notes_fts MATCH ? AND ")
            + where.sql
            + QStringLiteral(" AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)"
                             " ORDER BY notes_fts.rank LIMIT ?");
        if (std::ssize(kept) < limit)
            m_db->query(textSql.toStdString(), values, [&](const Row &r) {
                const QString id = r.text(0);
                if (std::ssize(kept) < limit && !seen.contains(id)) {
                    seen.insert(id);
                    kept.push_back(r.integer(1));
                    words[r.integer(1)] = markedWords(r.text(3) + QLatin1Char(' ') + r.text(2));
                }
                return 0;
            });
        if (kept.empty())
            return {};
        std::map<std::int64_t, SearchHit> hits;
        addSummaryHits(*m_db, kept, hits, words);
        return inOrder(kept, hits);
    });
}

std::optional<QString> StoreReader::meaningExpression(const std::vector<QString> &phrases)
{
    QStringList kept;
    for (QString p : phrases) {
        if (p.endsWith(QLatin1Char('*')))
            p.chop(1);
        // Counted in characters: a word of two ideographs outside the first plane is still two.
        if (p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')) && Unicode::graphemeCount(p) > 4)
            kept.append(p + QLatin1Char('*'));
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QStringLiteral(" OR "));
}

std::vector<QString> StoreReader::markedWords(const QString &highlighted)
{
    std::vector<QString> out;
    qsizetype from = 0;
    while (out.size() < 4) {
        const qsizetype start = highlighted.indexOf(SearchHit::highlightStart, from);
        if (start < 0)
            break;
        const qsizetype end = highlighted.indexOf(SearchHit::highlightEnd, start + 1);
        if (end < 0)
            break;
        const QString word = highlighted.mid(start + 1, end - start - 1);
        const QString folded = word.toLower();
        if (std::none_of(out.begin(), out.end(), [&](const QString &w) { return w.toLower() == folded; }))
            out.push_back(word);
        from = end + 1;
    }
    return out;
}

std::vector<QString> StoreReader::matchedTerms(const QString &highlighted)
{
    std::vector<QString> out;
    for (const QString &line : highlighted.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(SearchHit::highlightStart))
            continue;
        QString word = line;
        word.remove(SearchHit::highlightStart);
        word.remove(SearchHit::highlightEnd);
        word = word.toLower();
        if (std::find(out.begin(), out.end(), word) == out.end())
            out.push_back(word);
        if (out.size() == 4)
            break;
    }
    return out;
}

} // namespace tovra
