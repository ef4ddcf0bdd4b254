#include "TovraStore/StoreReader.h"

#include "TovraPlatform/Unicode.h"
#include "TovraStore/QueryCompiler.h"
#include "TovraStore/Rows.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <sqlite3.h>

namespace tovra {

namespace {

// The "+" keeps the id list out of the full-text table's own lookup: handed to it, each
// id would re-run the whole match (a prefix match costs milliseconds per id).
const QString kHitSuffix = QStringLiteral(",\n  snippet(notes_fts, 4, char(2), char(3), '…', 12),\n"
                                          "  highlight(notes_fts, 0, char(2), char(3)), n.seq\n"
                                          "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                          "WHERE notes_fts MATCH ? AND +notes_fts.rowid IN (SELECT value FROM json_each(?))");

QString seqArray(const std::vector<std::int64_t> &seqs)
{
    QJsonArray array;
    for (std::int64_t s : seqs)
        array.append(qint64(s));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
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
void firstFieldOfMatch(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int, sqlite3_value **)
{
    unsigned common = ~0u;
    const int phrases = api->xPhraseCount(fts);
    for (int p = 0; p < phrases; ++p) {
        unsigned columns = 0;
        Fts5PhraseIter iter;
        int column = -1;
        if (api->xPhraseFirstColumn(fts, p, &iter, &column) != SQLITE_OK) {
            sqlite3_result_error(context, "field lookup failed", -1);
            return;
        }
        for (; column >= 0; api->xPhraseNextColumn(fts, &iter, &column))
            columns |= 1u << unsigned(column);
        common &= columns;
    }
    const int fieldColumns[] = {0, 1, 2, 3, 5};
    for (int k = 0; k < 5; ++k)
        if (phrases > 0 && (common & (1u << unsigned(fieldColumns[k]))))
            return sqlite3_result_int(context, k);
    sqlite3_result_int(context, 5);
}

// Registers tovra_field() on the connection once; false when FTS5's API is out of reach.
bool ensureFieldFunction(Connection &db)
{
    try {
        db.query("SELECT tovra_field(notes_fts) FROM notes_fts LIMIT 0", {}, [](const Row &) { return 0; });
        return true;
    } catch (const StoreError &) {
    }
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, "tovra_field", nullptr, firstFieldOfMatch, nullptr) == SQLITE_OK;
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
                                           const SearchCancellation *cancellation)
{
    return framed(*m_interrupter, token, cancellation, [&] {
        return m_db->transaction("DEFERRED", [&] { return rankedSearch(phrases, exactTitle, scope, limit, cancellation); });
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
    QueryContext context{notebooks(), stacks(), tags()};
    const Condition where = scopeCondition(scope.value_or(NoteScope::all()));
    SQLValues values = where.values;
    const QString condition = QueryCompiler::compile(query, context, values);
    values.push_back(SQLValue::integer(limit));
    const QString sql = QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n.")) + QStringLiteral(" FROM notes n WHERE ")
        + where.sql + QStringLiteral(" AND ") + condition
        + QStringLiteral("\nORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC LIMIT ?");
    return m_db->query(sql.toStdString(), values, [](const Row &r) {
        SearchHit hit;
        hit.note = Rows::summary(r);
        hit.snippet = hit.note.snippet;
        return hit;
    });
}

std::vector<SearchHit> StoreReader::rankedSearch(const std::vector<QString> &phrases,
                                                 const std::optional<QString> &exactTitle,
                                                 const std::optional<NoteScope> &scope, int limit,
                                                 const SearchCancellation *cancellation)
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
            const QString sql = QStringLiteral("SELECT n.seq, n.title FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                               "WHERE notes_fts MATCH ? AND ")
                + where.sql + QStringLiteral(" ORDER BY length(trim(n.title)) LIMIT 100");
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

    // Ranked matches: the first column holding the whole expression, then bm25.
    std::vector<std::int64_t> combined = exact;
    {
        QStringList clauses;
        SQLValues values;
        QString field = QStringLiteral("tovra_field(notes_fts)");
        if (!ensureFieldFunction(*m_db)) {
            const char *columns[] = {"title", "headings", "tags", "files", "tasks"};
            for (int k = 0; k < 5; ++k) {
                clauses.append(QStringLiteral("WHEN n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) THEN ")
                               + QString::number(k));
                values.emplace_back(QLatin1String(columns[k]) + QStringLiteral(" : (") + expr + QLatin1Char(')'));
            }
            field = QStringLiteral("CASE ") + clauses.join(QLatin1Char(' ')) + QStringLiteral(" ELSE 5 END");
        }
        values.emplace_back(expr);
        values.insert(values.end(), where.values.begin(), where.values.end());
        values.push_back(SQLValue::integer(std::int64_t(limit) + std::int64_t(exact.size())));
        const QString sql = QStringLiteral("SELECT n.seq, ") + field
            + QStringLiteral(" AS field\nFROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                             "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 4.0, 3.0, 2.0, 1.0, 2.0)' AND ")
            + where.sql + QStringLiteral("\nORDER BY field, notes_fts.rank\nLIMIT ?");
        const QSet<std::int64_t> exactSet(exact.begin(), exact.end());
        m_db->query(sql.toStdString(), values, [&](const Row &r) {
            if (!exactSet.contains(r.integer(0)))
                combined.push_back(r.integer(0));
            return 0;
        });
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

    std::map<std::int64_t, SearchHit> hits;
    {
        std::vector<std::int64_t> textSeqs;
        for (std::int64_t s : combined)
            if (kept.contains(s))
                textSeqs.push_back(s);
        if (!textSeqs.empty()) {
            const QString sql = QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n.")) + kHitSuffix;
            m_db->query(sql.toStdString(), {expr, seqArray(textSeqs)}, [&](const Row &r) {
                SearchHit hit;
                hit.note = Rows::summary(r);
                const QString body = r.text(12);
                if (body.contains(SearchHit::highlightStart))
                    hit.snippet = body;
                else if (!hit.note.snippet.isEmpty())
                    hit.snippet = hit.note.snippet;
                else
                    hit.snippet = r.text(13);
                hits[r.integer(14)] = std::move(hit);
                return 0;
            });
        }
    }
    const QString plainSQL = QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
        + QStringLiteral(", n.seq FROM notes n WHERE n.seq IN (SELECT value FROM json_each(?))");
    auto plainHits = [&](const std::vector<std::int64_t> &seqs) {
        std::vector<std::int64_t> wanted;
        for (std::int64_t s : seqs)
            if (kept.contains(s))
                wanted.push_back(s);
        if (wanted.empty())
            return wanted;
        m_db->query(plainSQL.toStdString(), {seqArray(wanted)}, [&](const Row &r) {
            SearchHit hit;
            hit.note = Rows::summary(r);
            hit.snippet = hit.note.snippet;
            const std::int64_t seq = r.integer(12);
            if (auto it = meaningWords.find(seq); it != meaningWords.end())
                hit.meaning = it->second;
            hits[seq] = std::move(hit);
            return 0;
        });
        return wanted;
    };
    for (std::int64_t seq : plainHits(files))
        attributeFileMatch(hits, seq, phrases);
    plainHits(meaning);

    std::vector<SearchHit> out;
    out.reserve(order.size());
    for (std::int64_t seq : order)
        if (auto it = hits.find(seq); it != hits.end())
            out.push_back(std::move(it->second));
    return out;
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
        if (kept.empty())
            return {};
        std::map<std::int64_t, SearchHit> hits;
        m_db->query((QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
                     + QStringLiteral(", n.seq FROM notes n WHERE n.seq IN (SELECT value FROM json_each(?))"))
                        .toStdString(),
                    {seqArray(kept)}, [&](const Row &r) {
                        SearchHit hit;
                        hit.note = Rows::summary(r);
                        hit.snippet = hit.note.snippet;
                        hit.meaning = words[r.integer(12)];
                        hits[r.integer(12)] = std::move(hit);
                        return 0;
                    });
        std::vector<SearchHit> out;
        for (std::int64_t seq : kept)
            if (auto it = hits.find(seq); it != hits.end())
                out.push_back(std::move(it->second));
        return out;
    });
}

std::optional<QString> StoreReader::meaningExpression(const std::vector<QString> &phrases)
{
    QStringList kept;
    for (QString p : phrases) {
        if (p.endsWith(QLatin1Char('*')))
            p.chop(1);
        if (p.size() > 4 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')))
            kept.append(p + QLatin1Char('*'));
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QStringLiteral(" OR "));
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
