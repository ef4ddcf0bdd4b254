// Speed of the note list on a 100,000-note library of real English text (the fortunes corpus,
// fixed seed, about 1 KB a note, ten notebooks): the real model and main window offscreen at
// 1240x820. Each figure is printed beside its floor, the same work done by the store alone or
// by a bare Qt widget in the same run, and the ratio. The library is built once into a cache.
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>

using namespace tovra;

namespace {

const QString kCacheDir = QStringLiteral("/tmp/tovra-bench-list-100k-v25");
constexpr int kNotes = 100000;
constexpr int kNotebooks = 10;
constexpr int kScrollRow = 20000;
constexpr int kWords = 50;

using SteadyClock = std::chrono::steady_clock;

double millisSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void report(const char *name, double value, double floor)
{
    bench::report(name, value, "ms");
    bench::report((std::string(name) + "_floor").c_str(), floor, "ms");
    bench::report((std::string(name) + "_ratio").c_str(), floor > 0 ? value / floor : 0, "x");
}

template <typename T>
T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Waits for a change an event announces late or not at all (a search's results, shown after
// its delay), asleep in the event loop with a wake-up every `wakeMillis`: a shorter one would take
// turns with the work on a busy machine.
void waitForEvents(int wakeMillis)
{
    static QTimer *wake = [] {
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setTimerType(Qt::PreciseTimer);
        return timer;
    }();
    if (!wake->isActive() || wake->interval() != wakeMillis)
        wake->start(wakeMillis);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Asleep in the event loop until the condition, which this thread's events change, holds: a
// main thread that polls would take a core from the store's threads and slow the reads timed.
void runUntil(const std::function<bool()> &condition)
{
    if (!bench::runUntil(condition, 120000)) {
        std::fprintf(stderr, "a condition never held\n");
        std::exit(1);
    }
}

// Lets the work a change set off (counts, the sidebar) finish, so that the next read is alone.
void settle()
{
    QTimer over;
    over.setSingleShot(true);
    over.start(400);
    bench::runUntil([&] { return !over.isActive(); });
}

void buildCache(const QString &path, const QStringList &corpus)
{
    std::fprintf(stderr, "building %d notes into %s (once)\n", kNotes, qPrintable(path));
    auto store = NoteStore::open(path);
    std::vector<QString> notebooks;
    for (int i = 0; i < kNotebooks; ++i)
        notebooks.push_back(wait(store->organization().createNotebook(QStringLiteral("Notebook %1").arg(i))).id);
    StoreWriter &writer = store->writerForTesting();
    const int batch = 2000;
    for (int start = 0; start < kNotes; start += batch) {
        std::vector<std::pair<QString, PreparedDocument>> prepared;
        for (int i = start; i < start + batch; ++i) {
            const QStringList paras = bench::paragraphs(corpus, 1000, unsigned(i + 1));
            prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(bench::paragraphDocument(paras)));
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

// Words of five letters or more from the corpus, drawn with a fixed seed.
QStringList searchWords(const QStringList &corpus)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<qsizetype> pick(0, corpus.size() - 1);
    const QRegularExpression word(QStringLiteral("^[a-z]{5,12}$"));
    QStringList out;
    while (out.size() < kWords) {
        const QStringList words = corpus[pick(rng)].split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString w = words[std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(rng)].toLower();
        if (word.match(w).hasMatch() && !out.contains(w))
            out.append(w);
    }
    return out;
}

// The time one key press takes on the main thread, with what it set off there.
double typeKey(QWidget *field, QChar letter)
{
    const auto start = SteadyClock::now();
    const int key = Qt::Key_A + (letter.unicode() - 'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(field, &release);
    QCoreApplication::processEvents();
    return millisSince(start);
}

// Lays out and draws `text` in at most `lines` lines of `width` with QTextLayout alone; returns
// the height used.
qreal drawPlain(QPainter &painter, const QString &text, const QVector<QTextLayout::FormatRange> &formats,
                const QFont &font, QPointF at, qreal width, int lines)
{
    QTextLayout layout(text, font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    while (layout.lineCount() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    layout.draw(&painter, at);
    return height;
}

// The text work of painting the shown results, done by the library alone into an image of the
// list's size: each row's title, its snippet in two lines with the matched words bold, and its
// date line. Only the rows that fit are made, as a list paints only those.
void paintPlainRows(const std::vector<SearchHit> &hits, QSize size, const QFont &base)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont title = base;
    title.setBold(true);
    QFont sub = base;
    sub.setPointSizeF(base.pointSizeF() * 0.95);
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 0.85);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const QLocale locale;
    const qreal width = size.width() - 36;
    qreal y = 0;
    for (const SearchHit &hit : hits) {
        if (y > size.height())
            break;
        const HighlightedText snippet = highlight(hit.snippet);
        QVector<QTextLayout::FormatRange> runs;
        for (const auto &[start, length] : snippet.runs)
            runs.append({start, length, bold});
        const QString date = locale.toString(hit.note.updatedAt.toDateTime(), QLocale::ShortFormat);
        y += 4;
        y += drawPlain(painter, hit.note.title, {}, title, QPointF(18, y), width, 1) + 3;
        y += drawPlain(painter, snippet.text, runs, sub, QPointF(18, y), width, 2) + 3;
        y += drawPlain(painter, date, {}, caption, QPointF(18, y), width, 1) + 14;
    }
}

// With BENCH_LIST_TRACE set, every event that takes the main thread over 2 ms is printed.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        static const bool trace = qEnvironmentVariableIsSet("BENCH_LIST_TRACE");
        if (!trace)
            return QApplication::notify(receiver, event);
        // The receiver may be gone afterwards: what is printed is taken first.
        const int type = event->type();
        QString name = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ')
            + receiver->objectName();
        if (receiver->parent())
            name += QLatin1String(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
        const auto start = SteadyClock::now();
        const bool done = QApplication::notify(receiver, event);
        const double took = millisSince(start);
        if (took > 2)
            std::fprintf(stderr, "event %d to %s: %.1f ms\n", type, qPrintable(name), took);
        return done;
    }
};

// The floor of select all: the ids of all notes in the list's order read by raw SQLite into a
// set, as the selection holds them.
double rawSelectAll(const QByteArray &path, qsizetype &count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::exit(1);
    const auto start = SteadyClock::now();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM notes WHERE deleted_at IS NULL ORDER BY is_pinned DESC, updated_at DESC, id DESC",
                       -1, &st, nullptr);
    QSet<QString> ids;
    while (sqlite3_step(st) == SQLITE_ROW)
        ids.insert(QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(st, 0)), sqlite3_column_bytes16(st, 0) / 2));
    sqlite3_finalize(st);
    const double took = millisSince(start);
    count = ids.size();
    sqlite3_close(db);
    return took;
}

// The floor of moving the notes to a notebook: one UPDATE a note, as the store's, in one
// transaction by raw SQLite.
double rawMove(const QByteArray &path, const std::vector<QString> &ids, const QString &notebookID)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        std::exit(1);
    sqlite3_busy_timeout(db, 10000);
    const auto start = SteadyClock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE notes SET notebook_id = ?1, updated_at = ?2, revision = revision + 1 WHERE id = ?3",
                       -1, &st, nullptr);
    const QByteArray notebook = notebookID.toUtf8();
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    for (const QString &id : ids) {
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(st, 1, notebook.constData(), int(notebook.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, now.constData(), int(now.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "raw move: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double took = millisSince(start);
    sqlite3_close(db);
    return took;
}

// A model of nothing but a row count: what Qt's own model and view pay to take rows at the end.
class BareRows final : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    void append(int count)
    {
        beginInsertRows({}, m_count, m_count + count - 1);
        m_count += count;
        endInsertRows();
    }

private:
    int m_count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    // `bench-list search` or `bench-list scroll` runs that part alone, after the launch.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto runs = [&](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    QDir().mkpath(kCacheDir);
    const QString path = kCacheDir + QStringLiteral("/tovranotes.sqlite3");
    if (!QFile::exists(path))
        buildCache(path, corpus);

    auto model = std::make_shared<AppModel>(NoteStore::open(path));
    NoteStore &store = model->store();
    MainWindow window(Launch::ready(model), std::function<bool()>());
    window.resize(1240, 820);
    window.show();
    NoteListView *view = window.findChild<NoteListView *>();
    QAbstractItemView *rows = view->rows();
    NoteListController &list = model->noteList();

    // Model load to painted list.
    {
        const auto start = SteadyClock::now();
        QFuture<void> loaded = model->load();
        runUntil([&] { return view->rowModel()->rowCount() > 0; });
        rows->viewport()->repaint();
        const double paint = millisSince(start);
        bench::settle(loaded);
        settle();
        const double floor = bench::medianMillis(5, [&] {
            wait(store.search().countedNotes(NoteScope::all(), std::nullopt, NoteSort::updated, SortDirection::descending,
                                    NotePage{NoteListController::pageSize, 0}));
        });
        report("launch_to_paint_ms", paint, floor);
    }

    // Scope change to painted rows, in each style.
    const std::vector<Notebook> notebooks = model->organization().notebooks();
    int notebook = 0;
    const QStringList styles = runs("scope") ? QStringList{QStringLiteral("list"), QStringLiteral("compact"), QStringLiteral("cards")}
                                             : QStringList{};
    for (const QString &style : styles) {
        Settings().setNoteListStyle(style);
        QCoreApplication::processEvents();
        std::vector<double> paints, floors;
        std::size_t most = 0;
        for (int turn = 0; turn < 5; ++turn) {
            const NoteScope scope = NoteScope::notebook(notebooks[std::size_t(++notebook) % notebooks.size()].id);
            const auto start = SteadyClock::now();
            list.setScope(scope);
            runUntil([&] { return list.listIdentity().startsWith(QLatin1String("notebook(\"") + scope.id); });
            rows->viewport()->repaint();
            paints.push_back(millisSince(start));
            most = std::max(most, list.items().size());
            settle();
            const auto floorStart = SteadyClock::now();
            wait(store.search().countedNotes(scope, std::nullopt, list.sort(), list.direction(),
                                    NotePage{NoteListController::pageSize, 0}));
            floors.push_back(millisSince(floorStart));
        }
        report(qPrintable(QStringLiteral("first_paint_%1_ms").arg(style)), percentile(paints, 0.5),
               percentile(floors, 0.5));
        bench::report(qPrintable(QStringLiteral("first_paint_%1_rows_read").arg(style)), double(most), "notes");
    }

    // Scrolling all notes to row 20,000: the longest main-thread stall, and each page's fetch
    // (asked for to rows appended) against the store's read of the same page. The scroll runs
    // in passes, each page's figure and floor the least of theirs: on a shared machine a
    // pause of several ms lands in some fetch of every pass, and would decide the tail.
    Settings().setNoteListStyle(QStringLiteral("list"));
    if (runs("scroll")) {
        constexpr int passes = 5;
        std::vector<double> fetches, floors, deliveries;
        // The main-thread work of each appended page: the rows inserted, laid out and painted.
        std::vector<double> appends;
        std::vector<int> appendRows;
        double inserting = 0;
        SteadyClock::time_point insertStart;
        QObject::connect(view->rowModel(), &QAbstractItemModel::rowsAboutToBeInserted, &app,
                         [&] { insertStart = SteadyClock::now(); });
        // Connected after the view's own handlers, so that it runs after them.
        std::vector<double> insertions;
        QObject::connect(view->rowModel(), &QAbstractItemModel::rowsInserted, &app, [&] {
            inserting = millisSince(insertStart);
            insertions.push_back(inserting);
        });
        double stall = 0;
        int stallRow = 0;
        auto step = [&] {
            const auto start = SteadyClock::now();
            QCoreApplication::processEvents();
            const double took = millisSince(start);
            if (took > 16 && qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                std::fprintf(stderr, "stall %.1f ms at %d rows\n", took, int(list.windowEnd()));
            if (took > stall) {
                stall = took;
                stallRow = int(list.windowEnd());
            }
        };
        for (int pass = 0; pass < passes; ++pass) {
            // Another scope first, so that all notes are listed afresh from their first page.
            list.setScope(NoteScope::notebook(notebooks.front().id));
            runUntil([&] { return list.listIdentity().startsWith(QLatin1String("notebook(")); });
            list.setScope(NoteScope::all());
            runUntil([&] { return list.listIdentity().startsWith(QLatin1String("all-")); });
            settle();
            std::size_t page = 0;
            while (list.windowEnd() <= kScrollRow) {
                // The layout and the repaints the last scroll step set off run before the next
                // page is asked for (they count as stalls), so that the fetch times the fetch.
                step();
                step();
                // The floor reads the same page as the list does: from the last loaded row's key.
                const NotePage nextPage{NoteListController::pageSize, 0,
                                    ListKey::of(list.items().back()->summary(), NoteSort::updated)};
                auto readPage = [&] {
                    const auto start = SteadyClock::now();
                    wait(store.search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending,
                                     nextPage));
                    return millisSince(start);
                };
                // Read once untimed, so that the list's read and the floor's both find it cached.
                readPage();
                // The store's read of the page delivered to the main thread by the library's
                // own continuation: what any list must wait for before it has the rows.
                auto deliverPage = [&] {
                    const auto start = SteadyClock::now();
                    bool delivered = false;
                    auto next = store.search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending,
                                            nextPage)
                                    .then(&app, [&](const std::vector<NoteSummary> &) { delivered = true; });
                    while (!delivered)
                        waitForEvents(50);
                    return millisSince(start);
                };
                double fetch = 0, floor = 0, delivery = 0, append = 0;
                const int appendRow = int(list.windowEnd());
                auto fetchPage = [&] {
                    const auto asked = SteadyClock::now();
                    inserting = 0;
                    QFuture<void> fetched = list.loadMoreNotes();
                    while (!fetched.isFinished()) {
                        const auto start = SteadyClock::now();
                        waitForEvents(50);
                        stall = std::max(stall, millisSince(start));
                    }
                    const double took = millisSince(asked);
                    // The layout the insertion scheduled, and the repaint, done now to be timed.
                    const auto layoutStart = SteadyClock::now();
                    rows->doItemsLayout();
                    rows->viewport()->repaint();
                    append = inserting + millisSince(layoutStart);
                    if (qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                        std::fprintf(stderr, "append at %d: %.3f ms, of which inserting %.3f ms\n", appendRow,
                                     append, inserting);
                    return took;
                };
                // The timed three take turns going first: the first read after a pause runs slower,
                // and what the list's page left queued runs in the wait that follows it. The order
                // moves on with each pass too, so that each page's least of its passes has each
                // in every place, and its ratio says nothing of where the page fell in the order.
                for (int turn = 0; turn < 3; ++turn) {
                    switch ((int(page) + pass + turn) % 3) {
                    case 0: fetch = fetchPage(); break;
                    case 1: floor = readPage(); break;
                    default: delivery = deliverPage(); break;
                    }
                }
                if (qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                    std::fprintf(stderr, "fetch %.2f ms, floor %.2f ms, delivery %.2f ms\n", fetch, floor, delivery);
                if (page == fetches.size()) {
                    appends.push_back(append);
                    appendRows.push_back(appendRow);
                    fetches.push_back(fetch);
                    floors.push_back(floor);
                    deliveries.push_back(delivery);
                } else if (page < fetches.size()) {
                    appends[page] = std::min(appends[page], append);
                    fetches[page] = std::min(fetches[page], fetch);
                    floors[page] = std::min(floors[page], floor);
                    deliveries[page] = std::min(deliveries[page], delivery);
                }
                ++page;
                const auto start = SteadyClock::now();
                rows->scrollTo(view->rowModel()->index(int(list.windowEnd()) - 1), QAbstractItemView::PositionAtBottom);
                rows->viewport()->repaint();
                stall = std::max(stall, millisSince(start));
                step();
            }
        }
        rows->scrollTo(view->rowModel()->index(kScrollRow), QAbstractItemView::PositionAtTop);
        step();
        const double repaint = bench::medianMillis(9, [&] { rows->viewport()->repaint(); });
        std::vector<double> ratios, deliveryRatios, overDelivery;
        for (std::size_t page = 0; page < fetches.size(); ++page) {
            ratios.push_back(fetches[page] / floors[page]);
            deliveryRatios.push_back(deliveries[page] / floors[page]);
            overDelivery.push_back(fetches[page] / deliveries[page]);
            if (qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                std::fprintf(stderr, "page at %d: fetch %.3f ms, delivery %.3f ms, floor %.3f ms, append %.3f ms\n",
                             appendRows[page], fetches[page], deliveries[page], floors[page], appends[page]);
        }
        report("scroll_stall_max_ms", stall, repaint);
        bench::report("scroll_stall_max_at_row", double(stallRow), "rows");
        bench::report("page_fetches", double(fetches.size()), "pages");
        bench::report("page_fetch_passes", double(passes), "passes");
        bench::report("page_fetch_p50_ms", percentile(fetches, 0.5), "ms");
        report("page_fetch_p95_ms", percentile(fetches, 0.95), percentile(floors, 0.95));
        bench::report("page_fetch_ratio_p50", percentile(ratios, 0.5), "x");
        bench::report("page_fetch_ratio_p95", percentile(ratios, 0.95), "x");
        // The least any list reaches, and ours against it.
        bench::report("page_delivery_ratio_p50", percentile(deliveryRatios, 0.5), "x");
        bench::report("page_delivery_ratio_p95", percentile(deliveryRatios, 0.95), "x");
        bench::report("page_fetch_over_delivery_p50", percentile(overDelivery, 0.5), "x");
        bench::report("page_fetch_over_delivery_p95", percentile(overDelivery, 0.95), "x");
        // An append near row 100 against one near row 20,000: the median of five pages at
        // each, as one page's work is a fraction of a millisecond. Flat is a ratio near 1.
        auto appendNear = [&](int row) {
            std::vector<std::pair<int, double>> byDistance;
            for (std::size_t page = 0; page < appends.size(); ++page)
                byDistance.emplace_back(std::abs(appendRows[page] - row), appends[page]);
            std::sort(byDistance.begin(), byDistance.end());
            std::vector<double> near;
            for (std::size_t i = 0; i < byDistance.size() && i < 5; ++i)
                near.push_back(byDistance[i].second);
            return percentile(near, 0.5);
        };
        // A page taken by the list's model and view, against a bare model's page in a shown
        // QListView of the same size and one selected row: Qt's part of every fetch.
        {
            QListView bare;
            BareRows bareRows;
            bare.setUniformItemSizes(true);
            bare.setModel(&bareRows);
            bare.resize(rows->size());
            bare.show();
            bareRows.append(NoteListController::pageSize);
            bare.setCurrentIndex(bareRows.index(0));
            std::vector<double> bareInsertions;
            while (bareRows.rowCount() <= kScrollRow) {
                const auto start = SteadyClock::now();
                bareRows.append(NoteListController::pageSize);
                bareInsertions.push_back(millisSince(start));
                QCoreApplication::processEvents();
            }
            // The list's rows are all there from its first page, a page changing rows in place:
            // only a list that grew at its end inserted any.
            if (!insertions.empty())
                report("page_insert_p50_ms", percentile(insertions, 0.5), percentile(bareInsertions, 0.5));
            else
                std::printf("page_insert_p50_ms: none (pages change rows in place)\n");
        }
        const double early = appendNear(NoteListController::pageSize);
        const double late = appendNear(kScrollRow);
        bench::report("page_append_at_row_100_ms", early, "ms");
        bench::report("page_append_at_row_20000_ms", late, "ms");
        bench::report("page_append_20000_over_100", early > 0 ? late / early : 0, "x");
    }

    // Fifty words typed letter by letter: last key to repainted results, less the pause.
    if (runs("search")) {
        QLineEdit *field = view->searchField();
        field->setFocus();
        QLineEdit bare;
        bare.show();
        // The least showing the results costs: after the same pause, the store's search delivered
        // to the main thread by the library's own continuation, and the shown rows' text laid
        // out and drawn.
        std::vector<double> searches, ratios, floors, colds, keys, bareKeys, plains, plainRatios, overPlain;
        for (const QString &word : searchWords(corpus)) {
            model->search().setSearchText(QString());
            runUntil([&] { return !model->search().isShown() && field->text().isEmpty(); });
            // The store's own search of the word before the model's, read from a cold cache.
            const auto coldStart = SteadyClock::now();
            wait(store.search().search(word, std::nullopt, 200));
            colds.push_back(millisSince(coldStart));
            // The three timed runs take turns going first and each keeps its least of five, as
            // the page figures do: one run of a few milliseconds on a shared machine says little.
            constexpr int turns = 5;
            double took = 0, floor = 0, plain = 0, results = 0;
            QString typed;
            auto typeThrough = [&] {
                model->search().setSearchText(QString());
                runUntil([&] { return !model->search().isShown() && field->text().isEmpty(); });
                // What leaving the last search set off finishes first.
                settle();
                typed.clear();
                SteadyClock::time_point last;
                // Results of an earlier text are dropped once the text changes: the first change
                // after the last key is the word's.
                bool shown = false;
                auto connection = QObject::connect(
                    &model->search(), &SearchController::searchItemsChanged, &model->search(), [&] {
                        shown = model->search().isShown();
                        if (qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                            std::fprintf(stderr, "results for %s after %.1f ms\n",
                                         qPrintable(model->search().searchText()), millisSince(last));
                    });
                for (const QChar letter : word) {
                    typed += letter;
                    bareKeys.push_back(typeKey(&bare, letter));
                    last = SteadyClock::now();
                    keys.push_back(typeKey(field, letter));
                    shown = false;
                }
                // Waited for as the plain search below is: a 1 ms wake-up timer running beside
                // the search would take turns with it on a busy machine.
                while (!(shown && model->search().searchText() == typed))
                    waitForEvents(50);
                const double reached = millisSince(last) - double(SearchController::searchDelay.count());
                rows->viewport()->repaint();
                const double painted = millisSince(last) - double(SearchController::searchDelay.count());
                QObject::disconnect(connection);
                bare.clear();
                settle();
                return std::pair{reached, painted};
            };
            auto runFloor = [&] {
                settle();
                const auto floorStart = SteadyClock::now();
                wait(store.search().search(word, std::nullopt, 200));
                return millisSince(floorStart);
            };
            // Any list that waits for a pause in typing wakes from the same timer: how late it
            // fires on a busy machine is no list's cost.
            auto runPlain = [&] {
                settle();
                const auto plainStart = SteadyClock::now();
                bool delivered = false;
                QFuture<void> next;
                QTimer::singleShot(SearchController::searchDelay, Qt::PreciseTimer, &app, [&] {
                    next = store.search().search(word, std::nullopt, 200).then(&app, [&](const std::vector<SearchHit> &hits) {
                        paintPlainRows(hits, rows->viewport()->size(), rows->font());
                        delivered = true;
                    });
                });
                while (!delivered)
                    waitForEvents(50);
                return millisSince(plainStart) - double(SearchController::searchDelay.count());
            };
            for (int turn = 0; turn < turns; ++turn) {
                for (int k = 0; k < 3; ++k) {
                    switch ((turn + k) % 3) {
                    case 0: {
                        const auto [reached, painted] = typeThrough();
                        results = turn == 0 ? reached : std::min(results, reached);
                        took = turn == 0 ? painted : std::min(took, painted);
                        break;
                    }
                    case 1: floor = turn == 0 ? runFloor() : std::min(floor, runFloor()); break;
                    default: plain = turn == 0 ? runPlain() : std::min(plain, runPlain()); break;
                    }
                }
            }
            searches.push_back(took);
            floors.push_back(floor);
            ratios.push_back(took / floor);
            plains.push_back(plain);
            plainRatios.push_back(plain / floor);
            overPlain.push_back(took / plain);
            if (qEnvironmentVariableIsSet("BENCH_LIST_TRACE"))
                std::fprintf(stderr, "search %s: last key %.2f ms, results %.2f ms, painted %.2f ms, floor %.2f ms, plain %.2f ms\n",
                             qPrintable(typed), keys.back(), results, took, floor, plain);
        }
        bench::report("search_to_list_p50_ms", percentile(searches, 0.5), "ms");
        report("search_to_list_p95_ms", percentile(searches, 0.95), percentile(floors, 0.95));
        bench::report("search_ratio_p50", percentile(ratios, 0.5), "x");
        bench::report("search_ratio_p95", percentile(ratios, 0.95), "x");
        // The least any list reaches, and ours against it.
        report("search_plain_p95_ms", percentile(plains, 0.95), percentile(floors, 0.95));
        bench::report("search_plain_ratio_p50", percentile(plainRatios, 0.5), "x");
        bench::report("search_plain_ratio_p95", percentile(plainRatios, 0.95), "x");
        bench::report("search_over_plain_p50", percentile(overPlain, 0.5), "x");
        bench::report("search_over_plain_p95", percentile(overPlain, 0.95), "x");
        bench::report("search_store_first_run_p95_ms", percentile(colds, 0.95), "ms");
        report("typing_stall_max_ms", *std::max_element(keys.begin(), keys.end()),
               *std::max_element(bareKeys.begin(), bareKeys.end()));
    }
    window.close();

    // Select all over the whole list, and moving every note to a notebook, on a copy of the
    // library (the move changes it): Ctrl+A on the list to every note selected, and the
    // several-notes view's move to all notes in the notebook and the list read again.
    if (runs("select")) {
        // The floors work on a copy of their own: the store holds its library for itself.
        const QString copy = kCacheDir + QStringLiteral("/select-copy.sqlite3");
        const QString rawCopy = kCacheDir + QStringLiteral("/select-raw.sqlite3");
        for (const QString &made : {copy, rawCopy}) {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(made + QLatin1String(suffix));
            for (const char *suffix : {"", "-wal"})
                if (QFile::exists(path + QLatin1String(suffix)))
                    QFile::copy(path + QLatin1String(suffix), made + QLatin1String(suffix));
        }
        auto copied = std::make_shared<AppModel>(NoteStore::open(copy));
        MainWindow second(Launch::ready(copied), std::function<bool()>());
        second.resize(1240, 820);
        second.show();
        bench::settle(copied->load());
        NoteListView *listView = second.findChild<NoteListView *>();
        QAbstractItemView *listRows = listView->rows();
        NoteListController &notes = copied->noteList();
        PresentationController &presentation = copied->presentation();
        runUntil([&] { return notes.itemCount() == kNotes && listRows->model()->rowCount() == kNotes; });
        settle();
        listRows->setFocus();
        std::vector<double> selects, floors;
        qsizetype floorCount = 0;
        for (int turn = 0; turn < 5; ++turn) {
            presentation.setSelection({notes.items().front()->id()});
            listRows->setCurrentIndex(listRows->model()->index(0, 0));
            settle();
            const auto start = SteadyClock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(listRows, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(listRows, &release);
            runUntil([&] { return presentation.selection().size() == kNotes; });
            listRows->viewport()->repaint();
            selects.push_back(millisSince(start));
            settle();
            floors.push_back(rawSelectAll(QFile::encodeName(rawCopy), floorCount));
        }
        if (floorCount != kNotes)
            std::fprintf(stderr, "the floor read %d notes\n", int(floorCount));
        bench::ratio("select_all_100k_ms", percentile(selects, 0.5), "raw SQLite ids into a set",
                     percentile(floors, 0.5), 4);
        // The menu bar after a change of the selection (the direct refresh and the queued one
        // after the note column), with every note but one selected, against the same with one.
        {
            auto *commands = second.findChild<AppCommands *>();
            QObject::disconnect(&presentation, &PresentationController::selectionChanged, commands, nullptr);
            const QSet<QString> all = presentation.selection();
            auto refreshAfter = [&](const QSet<QString> &chosen) {
                presentation.setSelection(chosen);
                settle();
                const auto start = SteadyClock::now();
                commands->refresh();
                commands->refresh();
                return millisSince(start);
            };
            std::vector<double> many, one;
            for (int turn = 0; turn < 7; ++turn) {
                QSet<QString> chosen = all;
                chosen.remove(notes.items()[std::size_t(turn)]->id());
                many.push_back(refreshAfter(chosen));
                one.push_back(refreshAfter({notes.items()[std::size_t(turn)]->id()}));
            }
            QObject::connect(&presentation, &PresentationController::selectionChanged, commands, &AppCommands::refresh);
            QObject::connect(&presentation, &PresentationController::selectionChanged, commands, &AppCommands::refresh,
                             Qt::QueuedConnection);
            presentation.setSelection(all);
            settle();
            bench::ratio("menu_refresh_100k_selected_ms", percentile(many, 0.5), "the same refresh with one note selected",
                         percentile(one, 0.5), 2);
        }
        // Every note selected: the several-notes view's ids go to the notebook.
        auto *detail = second.findChild<DetailView *>();
        runUntil([&] { return detail->shown() == detail->multipleSelection()
                              && detail->multipleSelection()->ids().size() == std::size_t(kNotes); });
        const std::vector<Notebook> books = copied->organization().notebooks();
        const std::vector<QString> ids = detail->multipleSelection()->ids();
        const double floor = rawMove(QFile::encodeName(rawCopy), ids, books[1].id);
        settle();
        const auto start = SteadyClock::now();
        QFuture<void> moved = copied->notes().moveNotes(detail->multipleSelection()->ids(), books[0].id);
        runUntil([&] { return moved.isFinished(); });
        listRows->viewport()->repaint();
        const double move = millisSince(start);
        bench::ratio("move_all_100k_to_notebook_ms", move, "raw SQLite updates in one transaction", floor, 4);
        second.close();
        copied.reset();
        for (const QString &made : {copy, rawCopy})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(made + QLatin1String(suffix));
    }
    return 0;
}
