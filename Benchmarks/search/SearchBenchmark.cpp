// Speed of search on a 100,000-note library of real English text (the fortunes corpus,
// about 2 KB a note): ranked search for 50 fixed queries against the same MATCH run
// directly on the full-text table, the floor. Reuses the store benchmark's library when
// it exists (copied, so this run never changes it), else builds one the same way.
//
// The library stands for one in use for a while: a bulk load of 100,000 notes leaves the
// full-text index in a dozen segments that a library growing over months would have had
// merged by the index's own automatic merging (its defaults: automerge 4, crisismerge
// 16), so the copy's index is merged into one segment ('optimize') once, after loading.
// It also checks that ranked search orders exactly as bm25 with the column filters does,
// and prints each query's median beside its floor to stderr.
#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "SearchQueries.h"

#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/SearchTopRanks.h"
#include "TovraStore/NoteWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace tovra;
using bench::floorExpression;
using bench::searchQueries;

namespace {

const QString kStoreCache = QStringLiteral("/tmp/tovra-bench-store-100k/tovranotes.sqlite3");
// TOVRA_BENCH_SEARCH_DIR names another folder, so that two runs can go side by side.
const QString kCacheDir = qEnvironmentVariableIsSet("TOVRA_BENCH_SEARCH_DIR")
    ? qEnvironmentVariable("TOVRA_BENCH_SEARCH_DIR")
    : QStringLiteral("/tmp/tovra-bench-search-100k-merged");
const QString kCache = kCacheDir + QStringLiteral("/tovranotes.sqlite3");
constexpr int kNotes = 100000;
constexpr int kRepeats = 5;

DocNode document(const QStringList &paras)
{
    return bench::paragraphDocument(paras);
}

void buildCache(const QStringList &corpus)
{
    std::fprintf(stderr, "building %d notes into %s (once)\n", kNotes, qPrintable(kCache));
    auto store = NoteStore::open(kCache);
    StoreWriter &writer = store->writerForTesting();
    for (int start = 0; start < kNotes; start += 2000) {
        std::vector<std::pair<QString, PreparedDocument>> prepared;
        for (int i = start; i < start + 2000; ++i) {
            const QStringList paras = bench::paragraphs(corpus, 2000, unsigned(i + 1));
            prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(document(paras)));
        }
        writer.queue().sync([&] {
            writer.db().transaction("IMMEDIATE", [&] {
                for (const auto &[title, doc] : prepared)
                    NoteWriter(writer).createNote(std::nullopt, title, doc);
            });
        });
    }
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

template <typename F>
double millis(F &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    QDir().mkpath(kCacheDir);
    if (!QFile::exists(kCache)) {
        if (QFile::exists(kStoreCache)) {
            std::fprintf(stderr, "copying %s (once)\n", qPrintable(kStoreCache));
            QFile::copy(kStoreCache, kCache);
        } else {
            buildCache(bench::fortunes());
        }
        std::fprintf(stderr, "merging the full-text index (once)\n");
        auto store = NoteStore::open(kCache);
        store->writerForTesting().queue().sync(
            [&] { store->writerForTesting().db().execute("INSERT INTO notes_fts (notes_fts) VALUES ('optimize')"); });
    }
    auto store = NoteStore::open(kCache);

    std::vector<double> ranked;
    std::vector<double> floor;
    std::size_t hits = 0;
    for (const char *q : searchQueries) // warm the page cache
        hits += store->search().search(QString::fromUtf8(q), std::nullopt, 200).result().size();
    StoreReader &reader = store->reader();
    for (int r = 0; r < kRepeats; ++r) {
        for (const char *q : searchQueries) {
            const QString text = QString::fromUtf8(q);
            ranked.push_back(millis([&] { store->search().search(text, std::nullopt, 200).result(); }));
            const QString expression = floorExpression(text);
            floor.push_back(millis([&] {
                reader.queue().sync([&] {
                    reader.db().query("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rank LIMIT 200",
                                      {expression}, [](const Row &row) { return row.integer(0); });
                });
            }));
        }
    }
    // The ranked order against bm25 with column filters as SQL alone gives it.
    int mismatches = 0;
    const std::int64_t trashed = reader.queue().sync([&] {
        return reader.db()
            .queryOne("SELECT count(*) FROM notes WHERE deleted_at IS NOT NULL", {}, [](const Row &r) { return r.integer(0); })
            .value_or(0);
    });
    for (const char *q : searchQueries) {
        const auto query = NoteQuery::parse(QString::fromUtf8(q));
        if (!query->isPlainText())
            continue;
        const QString expr = *query->plainTextExpression();
        const auto ids = [&](const std::string &sql, const SQLValues &values) {
            return reader.queue().sync(
                [&] { return reader.db().query(sql, values, [](const Row &row) { return row.integer(0); }); });
        };
        SQLValues reference;
        std::string clauses;
        const char *columns[] = {"title", "headings", "tags", "files", "tasks"};
        for (int k = 0; k < 5; ++k) {
            clauses += "WHEN n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) THEN " + std::to_string(k) + " ";
            reference.emplace_back(QLatin1String(columns[k]) + QStringLiteral(" : (") + expr + QLatin1Char(')'));
        }
        reference.emplace_back(expr);
        const auto expected = ids("SELECT n.seq, CASE " + clauses + "ELSE 5 END AS field\n"
                                  "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                  "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 4.0, 3.0, 2.0, 1.0, 2.0)'"
                                  " AND n.deleted_at IS NULL\nORDER BY field, notes_fts.rank LIMIT 200",
                                  reference);
        const auto actual = ids("SELECT n.seq, tovra_field(notes_fts) AS field\n"
                                "FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                                "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL\n"
                                "ORDER BY field, tovra_rank(notes_fts, 200, 10.0, 4.0, 3.0, 2.0, 1.0, 2.0) LIMIT 200",
                                {expr});
        // The one-call ranking, over a library whose trash is empty (as the benchmark's is).
        const auto top = reader.queue().sync([&] {
            return reader.db()
                .queryOne("SELECT tovra_top(notes_fts, 200, 10.0, 4.0, 3.0, 2.0, 1.0, 2.0) FROM notes_fts"
                          " WHERE notes_fts MATCH ? LIMIT 1",
                          {expr},
                          [](const Row &row) {
                              const QByteArray blob = row.bytes(0);
                              std::vector<std::int64_t> out(std::size_t(blob.size()) / sizeof(std::int64_t));
                              std::memcpy(out.data(), blob.constData(), out.size() * sizeof(std::int64_t));
                              return out;
                          })
                .value_or(std::vector<std::int64_t>());
        });
        // The row-by-row gathering the store uses for several phrases.
        const auto gathered = reader.queue().sync([&] {
            int rc = SQLITE_OK;
            return SearchTopRanks::gather(reader.db().handle(), expr.toUtf8(), 200, "10.0, 4.0, 3.0, 2.0, 1.0, 2.0", rc);
        });
        if (actual != expected || (trashed == 0 && (top != expected || gathered != expected))) {
            ++mismatches;
            std::fprintf(stderr, "ranked order differs for %s\n", q);
        }
    }
    bench::report("ranked_order_mismatches", mismatches, "queries");
    // Each query's median against its floor's, to stderr: where the tail comes from.
    for (std::size_t q = 0; q < 50; ++q) {
        std::vector<double> own, ownFloor;
        for (int r = 0; r < kRepeats; ++r) {
            own.push_back(ranked[std::size_t(r) * 50 + q]);
            ownFloor.push_back(floor[std::size_t(r) * 50 + q]);
        }
        std::fprintf(stderr, "  %-22s ranked %7.2f ms  floor %7.2f ms\n", searchQueries[q], percentile(own, 0.5),
                     percentile(ownFloor, 0.5));
    }
    bench::report("search_queries", 50, "queries");
    bench::report("search_hits_per_pass", double(hits), "hits");
    const double rankedP50 = percentile(ranked, 0.5), rankedP95 = percentile(ranked, 0.95);
    const double floorP50 = percentile(floor, 0.5), floorP95 = percentile(floor, 0.95);
    bench::report("ranked_search_p50", rankedP50, "ms");
    bench::report("ranked_search_p95", rankedP95, "ms");
    bench::report("fts5_match_floor_p50", floorP50, "ms");
    bench::report("fts5_match_floor_p95", floorP95, "ms");
    bench::report("ranked_over_floor_p50", rankedP50 / floorP50, "x");
    bench::report("ranked_over_floor_p95", rankedP95 / floorP95, "x");
    return 0;
}
