// Speed of the note store on a 100,000-note library of real English text (the fortunes
// corpus, about 2 KB a note, ten notebooks). The library is built once into a cache file.
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/NoteWriter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <chrono>
#include <ctime>
#include <vector>

using namespace tovra;

namespace {

// Named by schema version: an older build can't open a library a newer one migrated.
const QString kCache = QStringLiteral("/tmp/tovra-bench-store-100k-v25/tovranotes.sqlite3");
constexpr int kNotes = 100000;
constexpr int kNotebooks = 10;

constexpr std::int64_t kPage = 100; // rows of a first page: more than a window shows

double cpuMillis(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Median wall and CPU times of `fn`, which measures one run itself (so that set-up work
// such as closing the previous store stays out) and returns {wall, cpu} in milliseconds.
template <typename F>
std::pair<double, double> medianWallAndCPU(int runs, F &&fn)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto [w, c] = fn();
        wall.push_back(w);
        cpu.push_back(c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

double millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

DocNode document(const QStringList &paras)
{
    return bench::paragraphDocument(paras);
}

void buildCache(const QStringList &corpus)
{
    std::fprintf(stderr, "building %d notes into %s (once)\n", kNotes, qPrintable(kCache));
    QFile::remove(kCache);
    auto store = NoteStore::open(kCache);
    std::vector<QString> notebooks;
    for (int i = 0; i < kNotebooks; ++i)
        notebooks.push_back(store->organization().createNotebook(QStringLiteral("Notebook %1").arg(i)).result().id);
    StoreWriter &writer = store->writerForTesting();
    const int batch = 2000;
    for (int start = 0; start < kNotes; start += batch) {
        std::vector<std::pair<QString, PreparedDocument>> prepared;
        for (int i = start; i < start + batch; ++i) {
            const QStringList paras = bench::paragraphs(corpus, 2000, unsigned(i + 1));
            prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(document(paras)));
        }
        writer.queue().sync([&] {
            writer.db().transaction("IMMEDIATE", [&] {
                int i = start;
                for (const auto &[title, doc] : prepared)
                    NoteWriter(writer).createNote(notebooks[size_t(i++ % kNotebooks)], title, doc);
            });
        });
    }
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "floor: %s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The floor of a save: SQLite's own full-text index given the same texts, each update
// committed, in a database of its own with the store's journal settings, through the raw
// C interface. Median milliseconds of `turns` alternating updates.
double ftsUpdateFloor(const SearchIndex::DocumentText (&texts)[2], int turns)
{
    const QByteArray path = QFile::encodeName(QStringLiteral("/tmp/tovra-bench-store-fts5-floor.sqlite3"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(QFile::decodeName(path + suffix));
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        std::exit(1);
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536;");
    exec(db, "CREATE VIRTUAL TABLE notes_fts USING fts5(title, headings, tags, files, body, tasks,"
             " tokenize='unicode61 remove_diacritics 2')");
    exec(db, "INSERT INTO notes_fts (rowid, title) VALUES (1, 'Big')");
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v3(db, "UPDATE notes_fts SET headings = ?1, files = ?2, body = ?3 WHERE rowid = 1", -1,
                       SQLITE_PREPARE_PERSISTENT, &update, nullptr);
    std::vector<double> times;
    for (int turn = 0; turn < turns; ++turn) {
        const SearchIndex::DocumentText &text = texts[turn % 2];
        const auto start = std::chrono::steady_clock::now();
        exec(db, "BEGIN IMMEDIATE");
        const QString *values[] = {&text.headings, &text.files, &text.body};
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text16(update, i + 1, values[i]->utf16(), int(values[i]->size() * 2), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE)
            std::exit(1);
        sqlite3_reset(update);
        exec(db, "COMMIT");
        times.push_back(millisSince(start));
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(QFile::decodeName(path + suffix));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    if (!QFile::exists(kCache))
        buildCache(corpus);

    std::unique_ptr<NoteStore> store;
    std::size_t listed = 0;
    // The target: a library opened and showing the first page of all notes. The CPU time is
    // the whole process's, since the work runs on the opening thread and the store's queues.
    const auto [firstPage, firstPageCPU] = medianWallAndCPU(9, [&] {
        store.reset();
        const double cpu = cpuMillis(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        store = NoteStore::open(kCache);
        listed = store->search()
                     .notes(NoteScope::all(), NoteSort::updated, SortDirection::descending, NotePage{kPage, 0})
                     .takeResult()
                     .size();
        return std::pair(millisSince(start), cpuMillis(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    });
    bench::report("open_100k_to_first_page", firstPage, "ms");
    bench::report("open_100k_to_first_page_cpu", firstPageCPU, "ms");
    bench::report("first_page_listed", double(listed), "notes");
    const double open = bench::medianMillis(5, [&] {
        store.reset();
        store = NoteStore::open(kCache);
        listed =
            store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending).takeResult().size();
    });
    bench::report("open_100k_to_all_notes_list", open, "ms");
    const double openOnly = bench::medianMillis(5, [&] {
        store.reset();
        store = NoteStore::open(kCache);
    });
    bench::report("open_100k_store_only", openOnly, "ms");
    bench::report("all_notes_listed", double(listed), "notes");

    const auto notebooks = store->organization().notebooks().result();
    const QString notebook = notebooks.back().id;
    StoreReader &reader = store->reader();
    // The target: the first page of one notebook, through the store's interface.
    const double firstNotebookPage = bench::medianMillis(21, [&] {
        listed = store->search().notes(NoteScope::notebook(notebook), NoteSort::updated, SortDirection::descending,
                                       NotePage{kPage, 0})
                     .takeResult()
                     .size();
    });
    bench::report("list_one_notebook_first_page", firstNotebookPage, "ms");
    // The reader thread's own CPU time for the same list.
    std::vector<double> pageCPU;
    for (int i = 0; i < 21; ++i)
        reader.queue().sync([&] {
            const double start = cpuMillis(CLOCK_THREAD_CPUTIME_ID);
            reader.notes(NoteScope::notebook(notebook), NoteSort::updated, SortDirection::descending, NotePage{kPage, 0});
            pageCPU.push_back(cpuMillis(CLOCK_THREAD_CPUTIME_ID) - start);
        });
    std::sort(pageCPU.begin(), pageCPU.end());
    bench::report("list_one_notebook_first_page_cpu", pageCPU[pageCPU.size() / 2], "ms");
    // Deeper pages walk the same index past the skipped rows.
    const double lastPage = bench::medianMillis(9, [&] {
        store->search().notes(NoteScope::notebook(notebook), NoteSort::updated, SortDirection::descending,
                              NotePage{kPage, 9900})
            .waitForFinished();
    });
    bench::report("list_one_notebook_page_at_9900", lastPage, "ms");
    // The first page of all notes in each order the list offers, each from its own index.
    const std::pair<const char *, std::pair<NoteSort, SortDirection>> otherSorts[] = {
        {"all_notes_first_page_updated_descending", {NoteSort::updated, SortDirection::descending}},
        {"all_notes_first_page_updated_ascending", {NoteSort::updated, SortDirection::ascending}},
        {"all_notes_first_page_created_descending", {NoteSort::created, SortDirection::descending}},
        {"all_notes_first_page_created_ascending", {NoteSort::created, SortDirection::ascending}},
        {"all_notes_first_page_title_descending", {NoteSort::title, SortDirection::descending}},
        {"all_notes_first_page_title_ascending", {NoteSort::title, SortDirection::ascending}},
    };
    for (const auto &[name, order] : otherSorts) {
        const double t = bench::medianMillis(5, [&] {
            store->search().notes(NoteScope::all(), order.first, order.second, NotePage{kPage, 0}).waitForFinished();
        });
        bench::report(name, t, "ms");
    }
    const double list = bench::medianMillis(9, [&] {
        listed = store->search().notes(NoteScope::notebook(notebook), NoteSort::updated, SortDirection::descending).takeResult().size();
    });
    bench::report("list_one_notebook", list, "ms");
    // The floor: the same rows stepped through SQLite without decoding them.
    const double raw = bench::medianMillis(9, [&] {
        reader.queue().sync([&] {
            reader.db().query("SELECT n.id, n.title, n.snippet, n.updated_at FROM notes n"
                              " WHERE n.deleted_at IS NULL AND n.notebook_id = ?"
                              " ORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC",
                              {notebook}, [](const Row &) { return 0; });
        });
    });
    bench::report("list_one_notebook_raw_sqlite", raw, "ms");
    // The list's own statement (summary columns with the tag subquery), rows not decoded.
    const std::string listSQL = ("SELECT " + Rows::summaryColumns(QStringLiteral("n."))
                                 + " FROM notes n WHERE n.deleted_at IS NULL AND n.notebook_id = ?"
                                   " ORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC")
                                    .toStdString();
    const double undecoded = bench::medianMillis(9, [&] {
        reader.queue().sync([&] { reader.db().query(listSQL, {notebook}, [](const Row &) { return 0; }); });
    });
    bench::report("list_one_notebook_statement_only", undecoded, "ms");
    bench::report("notebook_notes_listed", double(listed), "notes");

    // A 50 KB note, saved alternately with two contents so every save writes: once with
    // every word replaced (the worst case for the full-text index), once as after typing a
    // sentence at its end.
    const QString id = store->notes().createNote(std::nullopt, QStringLiteral("Big")).result().id;
    const QStringList text = bench::paragraphs(corpus, 50000, 11);
    const PreparedDocument big[2] = {
        PreparedDocument::prepare(document(text)),
        PreparedDocument::prepare(document(bench::paragraphs(corpus, 50000, 12))),
    };
    const PreparedDocument typed[2] = {
        big[0],
        PreparedDocument::prepare(document(text + QStringList{QStringLiteral("And one more thought before lunch.")})),
    };
    StoreWriter &writer = store->writerForTesting();
    // Enough saves that the log fills several times over: its copies into the database
    // land in the mean and the tail, not only between medians.
    const auto measureSaves = [&](const PreparedDocument(&docs)[2], const std::string &name) -> double {
        std::vector<double> saves, saveCPUs;
        for (int turn = 0; turn < 101; ++turn) {
            const PreparedDocument &doc = docs[turn % 2];
            double cpu = 0;
            const auto start = std::chrono::steady_clock::now();
            writer.queue().sync([&] {
                const double startCPU = cpuMillis(CLOCK_THREAD_CPUTIME_ID);
                writer.db().transaction(
                    "IMMEDIATE", [&] { NoteWriter(writer).saveUnchecked(id, std::nullopt, doc, true, true); });
                cpu = cpuMillis(CLOCK_THREAD_CPUTIME_ID) - startCPU;
            });
            saves.push_back(millisSince(start));
            saveCPUs.push_back(cpu);
        }
        const double mean = std::accumulate(saves.begin(), saves.end(), 0.0) / double(saves.size());
        std::sort(saves.begin(), saves.end());
        std::sort(saveCPUs.begin(), saveCPUs.end());
        bench::report(name.c_str(), saves[saves.size() / 2], "ms");
        bench::report((name + "_cpu").c_str(), saveCPUs[saveCPUs.size() / 2], "ms");
        bench::report((name + "_mean").c_str(), mean, "ms");
        bench::report((name + "_p90").c_str(), saves[saves.size() * 9 / 10], "ms");
        return saves[saves.size() / 2];
    };
    const double save = measureSaves(big, "save_50kb_note_writer");
    const double floor = ftsUpdateFloor({big[0].searchText, big[1].searchText}, 101);
    bench::report("save_50kb_note_fts5_update_floor", floor, "ms");
    bench::report("save_50kb_note_writer_over_fts5", save / floor, "x");
    measureSaves(typed, "save_50kb_note_after_typing_writer");
    bench::report("save_50kb_document_bytes", double(big[0].json.size()), "bytes");
    const double prepare = bench::medianMillis(5, [&] { PreparedDocument::prepare(big[0].document); });
    bench::report("prepare_50kb_document", prepare, "ms");
    store->notes().trashNote(id).waitForFinished();
    store->notes().deleteNotePermanently(id).waitForFinished();
    return 0;
}
