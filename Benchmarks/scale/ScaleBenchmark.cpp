// How the library's costs grow from 10,000 to 100,000 to 1,000,000 notes of real English text
// (the fortunes corpus, fixed seed, about 300 bytes a note, ten notebooks): open to the first painted
// page of All Notes, ranked search, the first page of every sort, a 50 KB save, a sync with no
// change and a first sync in, and the resident memory with the list scrolled to the end.
// Each figure is printed beside its floor, the same work by raw SQLite or plain file calls in
// the same run, and the ratio; then each figure's growth from 100,000 to 1,000,000 notes.
//
// Each library is built once under build/bench-cache/ (the 1M one is about 4 GB): the build
// commits a batch at a time and resumes from the notes already there when stopped. Each size
// runs in a process of its own, so that one size's memory never counts toward another's.
//   bench-scale                 every size (10k, 100k, 1m)
//   bench-scale 10k 100k        those sizes only
//   bench-scale build 1m        only build (or finish building) that library
//   bench-scale run 1m          that size's figures but the memory; `memory 1m` the memory alone
//   bench-scale sync 100k       that size's sync figures alone
//   bench-scale search 10k      that size's search figures alone
#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "RawRowsFloor.h"
#include "SearchQueries.h"

#include "TovraCore/NoteQuery.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncEngine.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <tuple>

using namespace tovra;
using bench::floorExpression;
using bench::searchQueries;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotebooks = 10;
constexpr int kBatch = 2000;
// Text of each note, kept short: with its index, document and summary a note takes about
// 4 KB, so the 1M library is about 4 GB.
constexpr int kNoteBytes = 300;
constexpr std::int64_t kPage = 100;

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename F>
double leastMillis(int runs, F &&fn)
{
    double least = INFINITY;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        least = std::min(least, millisSince(start));
    }
    return least;
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

QString sizeName(int notes)
{
    return notes >= 1000000 ? QStringLiteral("%1m").arg(notes / 1000000) : QStringLiteral("%1k").arg(notes / 1000);
}

std::optional<int> parseSize(const QString &text)
{
    bool ok = false;
    const int n = text.left(text.size() - 1).toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    if (text.endsWith(QLatin1Char('k')))
        return n * 1000;
    if (text.endsWith(QLatin1Char('m')))
        return n * 1000000;
    return std::nullopt;
}

// TOVRA_BENCH_SCALE_DIR names another folder of libraries, so that two runs can go side by side
// (a library is open in one process at a time).
QString cacheDir()
{
    if (qEnvironmentVariableIsSet("TOVRA_BENCH_SCALE_DIR"))
        return qEnvironmentVariable("TOVRA_BENCH_SCALE_DIR");
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache"));
}

// A figure with a floor, in the benchmarks' line format, with its goal (a bound on the value
// when `goalOnValue`, else on the ratio).
void line(const QString &name, double value, const char *unit, const char *floorName, double floor, double goal,
          bool goalOnValue)
{
    std::printf("%s: %.3f %s, floor %s: %.3f %s, ratio %.2f (%s %.4g%s)\n", qPrintable(name), value, unit, floorName,
                floor, unit, floor > 0 ? value / floor : 0.0, goalOnValue ? "goal at most" : "at most", goal,
                goalOnValue ? (std::string(" ") + unit).c_str() : "");
    std::fflush(stdout);
}

// The note count of a library, read by raw SQLite; 0 when there is none yet.
std::int64_t countNotes(const QString &path, const char *where = "")
{
    if (!QFile::exists(path))
        return 0;
    sqlite3 *db = nullptr;
    std::int64_t count = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM notes") + where;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

QString libraryPath(int notes)
{
    return cacheDir() + QStringLiteral("/scale-%1/tovranotes.sqlite3").arg(sizeName(notes));
}

// The folder place a library syncs with, beside its folder rather than in it: the store looks
// through its own folder as it opens, and a place's files would count toward every open.
QString repositoryPath(int notes)
{
    return cacheDir() + QStringLiteral("/scale-%1-repository").arg(sizeName(notes));
}

// Builds the library of `notes` notes, resuming after the batches already committed; the
// full-text index is merged into one segment at the end, as a library in use for months has
// it (see bench-search). A marker file says the library is whole.
QString ensureLibrary(int notes, const QStringList &corpus)
{
    const QString path = libraryPath(notes);
    const QString whole = QFileInfo(path).absolutePath() + QStringLiteral("/complete");
    if (QFile::exists(whole))
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto store = NoteStore::open(path);
    std::vector<Notebook> books = store->organization().notebooks().result();
    std::vector<QString> notebooks;
    for (const Notebook &b : books)
        if (b.name.startsWith(QLatin1String("Notebook ")))
            notebooks.push_back(b.id);
    for (int i = int(notebooks.size()); i < kNotebooks; ++i)
        notebooks.push_back(store->organization().createNotebook(QStringLiteral("Notebook %1").arg(i)).result().id);
    StoreWriter &writer = store->writerForTesting();
    const std::int64_t have = writer.queue().sync([&] {
        return writer.db().queryOne("SELECT count(*) FROM notes", {}, [](const Row &r) { return r.integer(0); }).value_or(0);
    });
    const auto started = Clock::now();
    for (int start = int(have); start < notes; start += kBatch) {
        std::vector<std::pair<QString, PreparedDocument>> prepared;
        for (int i = start; i < std::min(notes, start + kBatch); ++i) {
            const QStringList paras = bench::paragraphs(corpus, kNoteBytes, unsigned(i + 1));
            prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(bench::paragraphDocument(paras)));
        }
        writer.queue().sync([&] {
            writer.db().transaction("IMMEDIATE", [&] {
                int i = start;
                for (const auto &[title, doc] : prepared)
                    NoteWriter(writer).createNote(notebooks[std::size_t(i++ % kNotebooks)], title, doc);
            });
        });
        if ((start / kBatch) % 25 == 0)
            std::fprintf(stderr, "  %s: %d of %d notes, %.0f s\n", qPrintable(sizeName(notes)), start + kBatch, notes,
                         millisSince(started) / 1000);
    }
    std::fprintf(stderr, "  %s: merging the full-text index\n", qPrintable(sizeName(notes)));
    writer.queue().sync([&] { writer.db().execute("INSERT INTO notes_fts (notes_fts) VALUES ('optimize')"); });
    store.reset();
    QFile marker(whole);
    marker.open(QIODevice::WriteOnly);
    return path;
}

// A raw SQLite connection on the library, for the floors.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(m_db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Steps through every row of `sql` with the text bound to ?1 (when given); returns the rows.
    // Reads the first column's text, or with `everyColumn` every column's.
    int rows(const char *sql, const QByteArray &text = {}, bool everyColumn = false)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor: %s: %s\n", sql, sqlite3_errmsg(m_db));
            std::exit(1);
        }
        if (!text.isNull())
            sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0, last = everyColumn ? sqlite3_column_count(st) : 1; c < last; ++c)
                sqlite3_column_text(st, c);
            ++n;
        }
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3 *m_db = nullptr;
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Asleep in the loop until the condition holds: what it reads changes in this thread's events.
void runEvents(const std::function<bool()> &condition, int capMillis = 600000)
{
    bench::runUntil(condition, capMillis);
}

// Asleep in the loop until the future finishes, which its watcher's event announces.
template <typename T>
void runEvents(const QFuture<T> &future, int capMillis = 600000)
{
    bench::settle(future, capMillis);
}

std::unique_ptr<SyncEngine> engineFor(NoteStore &store, const QString &repository)
{
    return std::make_unique<SyncEngine>(std::make_shared<NoteStoreSyncStore>(store),
                                        std::make_shared<FolderStorageProvider>(repository), QStringLiteral("primary"),
                                        SyncEngine::Mode::bidirectional, QStringLiteral("Bench"));
}

// The floor of a save, as bench-store has it: SQLite's own full-text table given the same
// texts, each update committed, in a database of its own with the store's journal settings.
double ftsUpdateFloor(const SearchIndex::DocumentText (&texts)[2], int turns, const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/fts5-floor.sqlite3"));
    sqlite3 *db = nullptr;
    sqlite3_open(path.constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536;"
                 "CREATE VIRTUAL TABLE notes_fts USING fts5(title, headings, tags, files, body, tasks,"
                 " tokenize='unicode61 remove_diacritics 2');"
                 "INSERT INTO notes_fts (rowid, title) VALUES (1, 'Big')",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v3(db, "UPDATE notes_fts SET headings = ?1, files = ?2, body = ?3 WHERE rowid = 1", -1,
                       SQLITE_PREPARE_PERSISTENT, &update, nullptr);
    std::vector<double> times;
    for (int turn = 0; turn < turns; ++turn) {
        const SearchIndex::DocumentText &text = texts[turn % 2];
        const auto start = Clock::now();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QString *values[] = {&text.headings, &text.files, &text.body};
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text16(update, i + 1, values[i]->utf16(), int(values[i]->size() * 2), SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        times.push_back(millisSince(start));
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    return percentile(times, 0.5);
}

// A sync that finds nothing to do, against a folder place the library synced out to once
// (kept beside the library); the floor walks the folder and looks at every file, as a listing
// of unchanged files does. At 100k also a first sync in to an empty library, beside every file
// read, hashed and parsed by plain calls.
void measureSync(int notes, const QString &path, NoteStore &library, const QTemporaryDir &scratch)
{
    const QString size = sizeName(notes);
    const bool big = notes >= 1000000;
    // A folder place and its sync records take about 8 KB a note, a library synced in 4 KB more.
    const qint64 syncBytes = qint64(notes) * 12 * 1024;
    const qint64 freeBytes = QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable();
    const QString repository = repositoryPath(notes);
    const QString synced = repository + QStringLiteral(".complete");
    const bool roomToSync = QFile::exists(synced)
        || freeBytes > syncBytes + (qint64(2) << 30);
    if (!roomToSync) {
        std::printf("no_change_sync_%s_ms: not measured (a folder place of %d notes needs about %.1f GB, and "
                    "%.1f GB are free beside the 2 GB left to others)\n",
                    qPrintable(size), notes, double(syncBytes) / 1e9, double(freeBytes) / 1e9);
    } else if (!big || qEnvironmentVariableIsSet("TOVRA_BENCH_SCALE_SYNC_1M")) {
        auto engine = engineFor(library, repository);
        if (!QFile::exists(synced)) {
            std::fprintf(stderr, "  %s: first sync out (once)\n", qPrintable(size));
            engine->syncSynchronously();
            QFile marker(synced);
            marker.open(QIODevice::WriteOnly);
        }
        engine->syncSynchronously();
        const double quietFrom = monotonicSeconds();
        const double quiet = leastMillis(3, [&] { engine->syncSynchronously(); });
        std::fprintf(stderr, "  %s: syncs with no change from %.6f to %.6f\n", qPrintable(size), quietFrom,
                     monotonicSeconds());
        const double walk = leastMillis(3, [&] { return bench::walkFolder(repository); });
        line(QStringLiteral("no_change_sync_%1_ms").arg(size), quiet, "ms", "folder walk", walk, 200, true);
        if (notes == 100000) {
            auto empty = NoteStore::open(scratch.filePath(QStringLiteral("in/tovranotes.sqlite3")));
            const auto start = Clock::now();
            const double startedAt = monotonicSeconds();
            engineFor(*empty, repository)->syncSynchronously();
            const double in = millisSince(start);
            // The span on the monotonic clock, to cut a profile to it.
            std::fprintf(stderr, "  %s: first sync in from %.6f to %.6f\n", qPrintable(size), startedAt,
                         monotonicSeconds());
            const double read = leastMillis(1, [&] {
                QDirIterator it(repository, QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    QFile file(it.next());
                    file.open(QIODevice::ReadOnly);
                    const QByteArray data = file.readAll();
                    QCryptographicHash::hash(data, QCryptographicHash::Sha256);
                    JSONValue::decode(data);
                }
            });
            line(QStringLiteral("first_sync_in_%1_ms").arg(size), in, "ms", "files read, hashed and parsed", read, 3,
                 false);
            // The rows the receive left written again by raw SQLite into the same schema: what the
            // library's tables cost SQLite itself, beside the receive.
            const double rows = 1000
                * bench::rawRowsFloorSeconds(scratch.filePath(QStringLiteral("in/tovranotes.sqlite3")),
                                             scratch.filePath(QStringLiteral("raw-rows.sqlite3")),
                                             SyncEngine::receiveBatch);
            std::printf("first_sync_in_%s_rows_floor_ms: %.3f ms (the received rows written by raw SQLite, %zu notes a "
                        "transaction), %.2f times the files' floor; the receive %.2f times it\n",
                        qPrintable(size), rows, SyncEngine::receiveBatch, read > 0 ? rows / read : 0.0,
                        rows > 0 ? in / rows : 0.0);
            // The same as the receive writes them: the note list's indexes after the rows, the
            // full-text rows 4,096 at a time.
            const double last = 1000
                * bench::rawRowsFloorSeconds(scratch.filePath(QStringLiteral("in/tovranotes.sqlite3")),
                                             scratch.filePath(QStringLiteral("raw-rows-last.sqlite3")),
                                             SyncEngine::receiveBatch, 4096);
            std::printf("first_sync_in_%s_rows_floor_first_fill_ms: %.3f ms (the same, the note list's indexes made "
                        "after the rows, the full-text rows 4,096 at a time), %.2f times the files' floor; the receive %.2f times it\n",
                        qPrintable(size), last, read > 0 ? last / read : 0.0, last > 0 ? in / last : 0.0);
            std::fflush(stdout);
        }
    } else {
        std::printf("no_change_sync_%s_ms: not measured (a folder place of %d notes is a million files; set "
                    "TOVRA_BENCH_SCALE_SYNC_1M to measure it)\n",
                    qPrintable(size), notes);
    }
}

// The search's list as raw SQLite and FTS5 give it in one statement: the live matches by rank,
// each with the summary columns a hit carries and FTS5's own body snippet and title highlight.
constexpr const char *kSameWorkSearchSQL =
    "SELECT n.id, n.title, n.snippet, n.notebook_id, n.created_at, n.updated_at, n.deleted_at, n.is_pinned,"
    " n.cover_resource_id, n.body_kind, (SELECT group_concat(tag_id, ',') FROM note_tags WHERE note_id = n.id),"
    " n.location, snippet(notes_fts, 4, char(2), char(3), '…', 12), highlight(notes_fts, 0, char(2), char(3))"
    " FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid"
    " WHERE notes_fts MATCH ?1 AND n.deleted_at IS NULL ORDER BY rank LIMIT 200";

// Ranked search over 50 queries, each the least of three turns, against two floors: the bare
// MATCH (the goal's floor) and the same work done with the raw library; each query's figures go
// to stderr, to show where the figure comes from.
void measureSearch(int notes, NoteStore &store, RawDatabase &raw)
{
    const QString size = sizeName(notes);
    for (const char *q : searchQueries) // the page cache warmed for both
        store.search().search(QString::fromUtf8(q), std::nullopt, 200).waitForFinished();
    std::vector<double> ranked, floor, same;
    for (const char *q : searchQueries) {
        const QString text = QString::fromUtf8(q);
        const QByteArray expression = floorExpression(text).toUtf8();
        std::size_t hits = 0;
        ranked.push_back(leastMillis(3, [&] { hits = store.search().search(text, std::nullopt, 200).result().size(); }));
        floor.push_back(leastMillis(3, [&] {
            raw.rows("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY rank LIMIT 200", expression);
        }));
        int rows = 0;
        same.push_back(leastMillis(3, [&] { rows = raw.rows(kSameWorkSearchSQL, expression, true); }));
        if (std::size_t(rows) != hits)
            std::fprintf(stderr, "warning: %s: %zu hits, the same-work floor %d\n", q, hits, rows);
        std::fprintf(stderr, "  %-22s ranked %7.3f ms  floor %7.3f ms  same work %7.3f ms\n", q, ranked.back(),
                     floor.back(), same.back());
    }
    const double p50 = percentile(ranked, 0.5), p95 = percentile(ranked, 0.95);
    const double f50 = percentile(floor, 0.5), f95 = percentile(floor, 0.95);
    const double s50 = percentile(same, 0.5), s95 = percentile(same, 0.95);
    line(QStringLiteral("search_%1_p50_ms").arg(size), p50, "ms", "FTS5 MATCH p50", f50, 1, false);
    line(QStringLiteral("search_%1_p95_ms").arg(size), p95, "ms", "FTS5 MATCH p95", f95, 1, false);
    std::printf("search_%s_p50_over_floor: %.2f x (at most 1)\n", qPrintable(size), p50 / f50);
    std::printf("search_%s_p95_over_floor: %.2f x (at most 1)\n", qPrintable(size), p95 / f95);
    for (const auto &[name, ours, work] : {std::tuple("p50", p50, s50), std::tuple("p95", p95, s95)}) {
        std::printf("search_%s_%s_same_work_floor_ms: %.3f ms (raw FTS5 MATCH by rank with the summaries, snippet()"
                    " and highlight(), one statement)\n",
                    qPrintable(size), name, work);
        std::printf("search_%s_%s_over_same_work_floor: %.2f x (%.3f ms over %.3f ms)\n", qPrintable(size), name,
                    ours / work, ours, work);
    }
    std::fflush(stdout);
}

int runSize(int notes, const QStringList &corpus)
{
    const QString size = sizeName(notes);
    const QString path = ensureLibrary(notes, corpus);
    std::printf("corpus %s: %lld notes of about 300 bytes (fortunes, fixed seed), %d notebooks, %s\n", qPrintable(size),
                static_cast<long long>(countNotes(path)), kNotebooks, qPrintable(path));
    std::fflush(stdout);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QTemporaryDir scratch;

    // Open to the first painted page of All Notes: the store opened, the model loaded, the
    // window's list painted. The floor: a raw connection's count and first page of the same order.
    const char *firstPageSQL = "SELECT n.id, n.title, n.snippet, n.updated_at FROM notes n WHERE n.deleted_at IS NULL"
                               " ORDER BY n.is_pinned DESC, n.updated_at DESC, n.id DESC LIMIT 100";
    double open = INFINITY;
    for (int turn = 0; turn < 3; ++turn) {
        const auto start = Clock::now();
        auto model = std::make_shared<AppModel>(NoteStore::open(path));
        MainWindow window(Launch::ready(model), std::function<bool()>());
        window.resize(1240, 820);
        window.show();
        NoteListView *view = window.findChild<NoteListView *>();
        QFuture<void> loaded = model->load();
        runEvents([&] { return view->rowModel()->rowCount() > 0; });
        view->rows()->viewport()->repaint();
        open = std::min(open, millisSince(start));
        runEvents(loaded);
        window.close();
    }
    const double openFloor = leastMillis(3, [&] {
        RawDatabase raw(path);
        raw.rows("SELECT count(*) FROM notes WHERE deleted_at IS NULL");
        raw.rows(firstPageSQL);
    });
    line(QStringLiteral("open_%1_first_page_ms").arg(size), open, "ms", "raw SQLite count and first page", openFloor,
         300, true);

    auto store = NoteStore::open(path);
    RawDatabase raw(path);

    measureSearch(notes, *store, raw);

    // The first page of every sort; the slowest is the figure.
    {
        struct Order {
            const char *name;
            NoteSort sort;
            SortDirection direction;
            const char *sql;
        };
        const Order orders[] = {
            {"updated_desc", NoteSort::updated, SortDirection::descending, "n.updated_at DESC, n.id DESC"},
            {"updated_asc", NoteSort::updated, SortDirection::ascending, "n.updated_at ASC, n.id ASC"},
            {"created_desc", NoteSort::created, SortDirection::descending, "n.created_at DESC, n.id DESC"},
            {"created_asc", NoteSort::created, SortDirection::ascending, "n.created_at ASC, n.id ASC"},
            {"title_desc", NoteSort::title, SortDirection::descending, "n.title COLLATE NOCASE DESC, n.id DESC"},
            {"title_asc", NoteSort::title, SortDirection::ascending, "n.title COLLATE NOCASE ASC, n.id ASC"},
        };
        double slowest = 0, slowestFloor = 0;
        const char *slowestName = "";
        for (const Order &o : orders) {
            const std::string sql = std::string("SELECT n.id, n.title, n.snippet, n.updated_at FROM notes n"
                                                " WHERE n.deleted_at IS NULL ORDER BY n.is_pinned DESC, ")
                + o.sql + " LIMIT 100";
            const double t = leastMillis(5, [&] {
                store->search().notes(NoteScope::all(), o.sort, o.direction, NotePage{kPage, 0}).waitForFinished();
            });
            const double f = leastMillis(5, [&] { raw.rows(sql.c_str()); });
            std::fprintf(stderr, "  sort %s: %.3f ms, floor %.3f ms\n", o.name, t, f);
            if (t > slowest) {
                slowest = t;
                slowestFloor = f;
                slowestName = o.name;
            }
        }
        line(QStringLiteral("sort_%1_first_page_ms").arg(size), slowest, "ms", "raw SQLite page of the same order",
             slowestFloor, 10, true);
        std::printf("sort_%s_slowest: %s\n", qPrintable(size), slowestName);
    }

    // A 50 KB note saved alternately with two contents, beside FTS5's own update of the same texts.
    {
        const QString id = store->notes().createNote(std::nullopt, QStringLiteral("Big")).result().id;
        const PreparedDocument docs[2] = {
            PreparedDocument::prepare(bench::paragraphDocument(bench::paragraphs(corpus, 50000, 11))),
            PreparedDocument::prepare(bench::paragraphDocument(bench::paragraphs(corpus, 50000, 12))),
        };
        StoreWriter &writer = store->writerForTesting();
        std::vector<double> saves;
        for (int turn = 0; turn < 41; ++turn) {
            const auto start = Clock::now();
            writer.queue().sync([&] {
                writer.db().transaction(
                    "IMMEDIATE", [&] { NoteWriter(writer).saveUnchecked(id, std::nullopt, docs[turn % 2], true, true); });
            });
            saves.push_back(millisSince(start));
        }
        const double save = percentile(saves, 0.5);
        const double floor = ftsUpdateFloor({docs[0].searchText, docs[1].searchText}, 41, scratch.path());
        line(QStringLiteral("save_%1_50kb_ms").arg(size), save, "ms", "FTS5 update", floor, 2, false);
        std::printf("save_%s_over_fts5: %.2f x (at most 2)\n", qPrintable(size), save / floor);
        store->notes().trashNote(id).waitForFinished();
        store->notes().deleteNotePermanently(id).waitForFinished();
    }

    measureSync(notes, path, *store, scratch);
    return 0;
}

// Resident memory of a fresh process with the library open in the window and All Notes
// scrolled to its end, page by page as the list loads them (it keeps a window of them).
int measureMemory(int notes, const QStringList &corpus)
{
    const QString size = sizeName(notes);
    const QString path = ensureLibrary(notes, corpus);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    {
        auto model = std::make_shared<AppModel>(NoteStore::open(path));
        MainWindow window(Launch::ready(model), std::function<bool()>());
        window.resize(1240, 820);
        window.show();
        NoteListView *view = window.findChild<NoteListView *>();
        QAbstractItemView *rows = view->rows();
        NoteListController &list = model->noteList();
        QFuture<void> loaded = model->load();
        runEvents(loaded);
        runEvents([&] { return view->rowModel()->rowCount() > 0; });
        const auto start = Clock::now();
        const QDeadlineTimer cap(15 * 60 * 1000);
        while (list.canLoadMore() && !cap.hasExpired()) {
            QFuture<void> more = list.loadMoreNotes();
            runEvents(more);
            // To the last loaded row, not the list's end: every page is walked through.
            rows->scrollTo(view->rowModel()->index(int(list.windowEnd()) - 1), QAbstractItemView::PositionAtBottom);
            QCoreApplication::processEvents();
        }
        rows->scrollToBottom();
        rows->viewport()->repaint();
        const double mib = residentMiB();
        std::printf("memory_%s_mib: %.1f MiB (goal at most 400 MiB), %d rows loaded of %lld, scrolled in %.1f s%s\n",
                    qPrintable(size), mib, int(list.items().size()), static_cast<long long>(list.itemCount()),
                    millisSince(start) / 1000, list.canLoadMore() ? " (stopped at 15 minutes)" : "");
        window.close();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;

    if (args.size() == 2 && (args[0] == QLatin1String("build") || args[0] == QLatin1String("run")
                             || args[0] == QLatin1String("memory") || args[0] == QLatin1String("sync")
                             || args[0] == QLatin1String("search"))) {
        const auto notes = parseSize(args[1]);
        if (!notes) {
            std::fprintf(stderr, "Couldn't read the size %s: give it as 10k or 1m.\n", qPrintable(args[1]));
            return 2;
        }
        if (args[0] == QLatin1String("memory"))
            return measureMemory(*notes, corpus);
        if (args[0] == QLatin1String("build")) {
            ensureLibrary(*notes, corpus);
            return 0;
        }
        if (args[0] == QLatin1String("sync")) {
            const QString path = ensureLibrary(*notes, corpus);
            QTemporaryDir scratch;
            auto store = NoteStore::open(path);
            measureSync(*notes, path, *store, scratch);
            return 0;
        }
        if (args[0] == QLatin1String("search")) {
            const QString path = ensureLibrary(*notes, corpus);
            auto store = NoteStore::open(path);
            RawDatabase raw(path);
            measureSearch(*notes, *store, raw);
            return 0;
        }
        return runSize(*notes, corpus);
    }

    if (args.isEmpty())
        args = {QStringLiteral("10k"), QStringLiteral("100k"), QStringLiteral("1m")};
    // Each size in a process of its own; its lines are passed on and kept for the growth.
    std::map<QString, std::map<QString, double>> figures;
    std::map<QString, QString> names; // a figure's name without its size, to its name at 1m
    for (const QString &size : args) {
        if (!parseSize(size)) {
            std::fprintf(stderr, "Couldn't read the size %s: give it as 10k or 1m.\n", qPrintable(size));
            return 2;
        }
        for (const QString &part : {QStringLiteral("run"), QStringLiteral("memory")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {part, size});
        child.waitForStarted();
        QByteArray pending;
        while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
            child.waitForReadyRead(1000);
            pending += child.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString text = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                std::printf("%s\n", qPrintable(text));
                std::fflush(stdout);
                const qsizetype colon = text.indexOf(QLatin1Char(':'));
                bool ok = false;
                const double value = text.mid(colon + 1).trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
                if (colon > 0 && ok) {
                    const QString name = text.left(colon);
                    const QString key = QString(name).replace(QLatin1Char('_') + size + QLatin1Char('_'), QStringLiteral("_"));
                    figures[size][key] = value;
                    names[key] = QString(name).replace(QLatin1Char('_') + size + QLatin1Char('_'), QStringLiteral("_1m_"));
                }
            }
        }
        if (child.exitCode() != 0)
            std::fprintf(stderr, "Couldn't measure %s notes: the run ended with %d.\n", qPrintable(size), child.exitCode());
        }
    }

    // Growth from 100k to 1m: the cost of tenfold work over the cost of the work.
    const QString from = QStringLiteral("100k"), to = QStringLiteral("1m");
    if (figures.count(from) && figures.count(to)) {
        const std::pair<const char *, bool> growths[] = {
            {"open_first_page_ms", true}, {"search_p50_over_floor", true}, {"search_p95_over_floor", true},
            {"search_p50_ms", true},      {"search_p95_ms", true},         {"sort_first_page_ms", true},
            {"save_over_fts5", true},     {"save_50kb_ms", true},          {"no_change_sync_ms", false},
            {"memory_mib", false},
        };
        for (const auto &[name, interactive] : growths) {
            const QString key = QString::fromLatin1(name);
            if (!figures[from].count(key) || !figures[to].count(key))
                continue;
            const double g = figures[to][key] / figures[from][key];
            std::printf("%s_growth_100k_to_1m: %.2f x%s\n", qPrintable(names[key]), g, interactive ? " (at most 2)" : "");
        }
    }
    return 0;
}
