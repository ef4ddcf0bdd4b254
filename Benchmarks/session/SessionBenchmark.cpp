// A long session in one process beside fresh ones: the application's main window offscreen
// (1240x820) over a library of 1,000 notes of real English text (fortunes, fixed seed), then
// 200 notes opened in turn from the list, the whole 10,000-paragraph note and a 2 MiB page
// pasted, typing beside wrapped pictures, folding and expanding, 20 searches typed into the
// search field, a 30-page note exported to PDF and three sync rounds to a folder place. After
// it, the interactive figures (a keystroke beside wrapped pictures, Expand All, a task note's
// first paint, a page of the note list scrolled) and the resident memory back at idle; each
// beside the same figure taken in a fresh process (for memory: the same process at its start;
// for Expand All, after the floats section's editor was laid out, as in the long one),
// as `<name>: value, floor fresh_process: value, ratio R (at most G)` and `<name>_over_fresh: R`.
//
// The whole comparison runs once for each allocator: bench-session (linked as the application
// is) and bench-session-glibc (glibc's malloc), so both are measured in one run. Each
// figure is the median over the rounds (TOVRA_BENCH_SESSION_ROUNDS, 7 unless set: single processes
// spread by a tenth and more on a quiet machine), fresh and
// long processes taking turns so that load on a shared machine hits both alike.
//
// `bench-session fresh <figure>` and `bench-session long` are the child processes;
// `bench-session library PATH` writes the library alone, to run a child by hand.
#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "EditorNote.h"
#include "NotesLibrary.h"

#include "TovraExport/NotePDF.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraPlatform/ProcessAllocator.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncStore.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>

#include <map>

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>

using namespace tovra;

namespace tovra::bench {
void runClipboardBenchmarks(const AttributedText &text, const EditorStyle &style);
void runFloatBenchmarks(std::vector<Block> note, const EditorStyle &style);
void runFoldBenchmarks(std::vector<Block> note, const EditorStyle &style);
void runTaskBenchmarks(const EditorStyle &style);
} // namespace tovra::bench

namespace {

constexpr int kNotes = 1000;
constexpr int kOpened = 200;
constexpr int kSearches = 20;
constexpr int kSyncRounds = 3;

// The figures compared, each with the line of the figure its section prints.
struct Figure {
    const char *name;    // the section's own line, and this benchmark's
    const char *section; // the child that takes it fresh
    const char *unit;
    double limit;
};
const Figure kFigures[] = {
    {"keystroke_beside_floats", "floats", "ms", 1.1},
    {"expand_all", "fold", "ms", 1.1},
    {"task_note_first_paint", "tasks", "ms", 1.1},
    {"list_scroll_page", "list", "ms", 1.1},
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void fail(const char *what)
{
    std::fprintf(stderr, "session: %s\n", what);
    std::exit(1);
}

void waitFor(const std::function<bool()> &done, const char *what)
{
    if (!bench::runUntil(done, 120000))
        fail(what);
}

// The event loop run for `millis`, asleep between events: what a change set off finishes, as
// it would while the user reads.
void idleFor(int millis)
{
    QTimer over;
    over.setSingleShot(true);
    over.start(millis);
    bench::runUntil([&] { return !over.isActive(); });
}

// The application's window over a copy of the library the parent built.
struct Window {
    std::shared_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    NoteListView *list = nullptr;
    QAbstractItemView *rows = nullptr;

    explicit Window(const QString &library)
    {
        model = std::make_shared<AppModel>(NoteStore::open(library));
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        list = window->findChild<NoteListView *>();
        rows = list->rows();
        bench::settle(model->load());
        waitFor([&] { return list->rowModel()->rowCount() > 0; }, "the list never showed its rows");
        idleFor(500);
    }

    NoteDetailView *shownNote(const QString &id) const
    {
        for (NoteDetailView *d : window->findChildren<NoteDetailView *>())
            if (d->noteID() == id && d->isVisible() && d->header())
                return d;
        return nullptr;
    }

    // Down in the list, as typed, until the note below is shown in its pane.
    void openNext()
    {
        const std::optional<QString> before = model->presentation().selectedNoteID();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(rows, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(rows, &release);
        waitFor(
            [&] {
                const auto now = model->presentation().selectedNoteID();
                return now && now != before && shownNote(*now);
            },
            "a note opened from the list was never shown");
    }

    // Every note of the library in the list's rows.
    void loadAllRows()
    {
        NoteListController &controller = model->noteList();
        while (list->rowModel()->rowCount() < kNotes) {
            const int had = list->rowModel()->rowCount();
            bench::settle(controller.loadMoreNotes());
            waitFor([&] { return list->rowModel()->rowCount() > had; }, "the list loaded no more rows");
        }
    }

    // Each word typed into the search field, key by key, until its results are shown; then the
    // field cleared.
    void search(const QStringList &words)
    {
        QLineEdit *field = list->searchField();
        field->setFocus();
        for (const QString &word : words) {
            for (const QChar letter : word) {
                const int key = Qt::Key_A + (letter.unicode() - 'a');
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(letter));
                QCoreApplication::sendEvent(field, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(letter));
                QCoreApplication::sendEvent(field, &release);
            }
            waitFor([&] { return model->search().isShown() && model->search().searchText() == word; },
                    "a search's results were never shown");
            endSearch();
        }
        rows->setFocus();
    }

    // The search left, as the list's search field's clear button does.
    void endSearch()
    {
        model->search().setSearchText(QString());
        waitFor([&] { return !model->search().isShown() && list->searchField()->text().isEmpty(); },
                "the search never ended");
    }

    // Back to where the session started: the search field empty, the first note selected
    // and the list at its top.
    void returnToIdle()
    {
        endSearch();
        rows->setFocus();
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(rows, &home);
        idleFor(2000);
    }
};

// A page of the list scrolled, from the scroll bar's step to the painted rows: the median
// page, each page the least of three passes through all the notes.
double listScrollPage(Window &w)
{
    w.loadAllRows();
    QScrollBar *bar = w.rows->verticalScrollBar();
    std::vector<double> least;
    for (int pass = 0; pass < 3; ++pass) {
        bar->setValue(0);
        w.rows->viewport()->repaint();
        QCoreApplication::processEvents();
        std::size_t page = 0;
        while (bar->value() < bar->maximum()) {
            const double took = bench::medianCpuMillis(1, [&] {
                bar->setValue(bar->value() + bar->pageStep());
                w.rows->viewport()->repaint();
            });
            QCoreApplication::processEvents();
            if (page == least.size())
                least.push_back(took);
            else
                least[page] = std::min(least[page], took);
            ++page;
        }
    }
    bar->setValue(0);
    if (least.empty())
        fail("the list had nothing to scroll");
    std::sort(least.begin(), least.end());
    bench::report("list_scroll_pages", double(least.size()), "pages");
    return least[least.size() / 2];
}

QStringList searchWords(const QStringList &corpus)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<qsizetype> pick(0, corpus.size() - 1);
    const QRegularExpression word(QStringLiteral("^[a-z]{5,10}$"));
    QStringList out;
    while (out.size() < kSearches) {
        const QStringList words = corpus[pick(rng)].split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        for (const QString &w : words)
            if (word.match(w).hasMatch() && !out.contains(w)) {
                out.append(w);
                break;
            }
    }
    return out;
}

// About 30 pages: headings and paragraphs of real text.
std::vector<Block> exportNote(const QStringList &corpus)
{
    const QStringList texts = bench::paragraphs(corpus, 17 * 1024, 3);
    std::vector<Block> blocks;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i % 12 == 0) {
            Block heading;
            heading.kind = BlockKind::heading(2);
            heading.inlines.push_back(Inline::run(texts[i].left(40)));
            blocks.push_back(heading);
        }
        Block paragraph;
        paragraph.inlines.push_back(Inline::run(texts[i]));
        blocks.push_back(paragraph);
    }
    return blocks;
}

double returnedMiB()
{
    if (const auto collect = reinterpret_cast<void (*)(bool)>(::dlsym(RTLD_DEFAULT, "mi_collect")))
        collect(true);
    else
        ::malloc_trim(0);
    return residentMiB();
}

// Phases left out (TOVRA_BENCH_SESSION_SKIP, comma-separated), to find what one of them leaves.
bool phase(const char *name)
{
    static const QStringList skip = qEnvironmentVariable("TOVRA_BENCH_SESSION_SKIP").split(u',');
    return !skip.contains(QString::fromLatin1(name));
}

// With TOVRA_BENCH_SESSION_PHASES set, the memory after a phase on standard error: resident,
// after the allocator gave back what it can, its parts, and glibc's main arena in use.
// TOVRA_BENCH_SESSION_EXIT_AT=phase ends the process there, for a heap profiler's leaks.
void phaseDone(const char *name)
{
    if (qEnvironmentVariable("TOVRA_BENCH_SESSION_EXIT_AT") == QLatin1String(name)) {
        QCoreApplication::processEvents();
        ::_exit(0);
    }
    if (qEnvironmentVariableIsSet("TOVRA_BENCH_SESSION_PHASES")) {
        QCoreApplication::processEvents();
        const double resident = residentMiB(), returned = returnedMiB();
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        QByteArray parts;
        for (const QByteArray &l : status.readAll().split('\n'))
            if (l.startsWith("RssAnon") || l.startsWith("RssFile") || l.startsWith("RssShmem") || l.startsWith("Threads"))
                parts += l.simplified() + ' ';
        const struct mallinfo2 mi = ::mallinfo2();
        std::fprintf(stderr, "phase %s: resident %.1f, returned %.1f MiB; %s; glibc in use %.1f MiB mmapped %.1f\n", name,
                     resident, returned, parts.constData(), double(mi.uordblks) / 1048576.0, double(mi.hblkhd) / 1048576.0);
    }
}

// The session before the figures are taken again.
void longSession(Window &w, const QStringList &corpus, const std::vector<Block> &note, const EditorStyle &style,
                 const QString &work)
{
    phaseDone("start");
    if (phase("open"))
        for (int i = 0; i < kOpened; ++i)
            w.openNext();
    phaseDone("open");
    if (phase("clipboard"))
        bench::runClipboardBenchmarks(Projection::attributedString(note, style), style);
    phaseDone("clipboard");
    if (phase("floats"))
        bench::runFloatBenchmarks(note, style);
    phaseDone("floats");
    if (phase("fold"))
        bench::runFoldBenchmarks(note, style);
    phaseDone("fold");
    if (phase("search"))
        w.search(searchWords(corpus));
    phaseDone("search");
    if (phase("pdf")) {
        NoteStore &store = w.model->store();
        const auto layout = NotePDF::write(QStringLiteral("Session"), std::nullopt, exportNote(corpus), store, {}, {},
                                           work + QStringLiteral("/note.pdf"), PDFRenderer::Paper::a4(),
                                           work + QStringLiteral("/scratch"));
        bench::report("session_pdf_pages", double(layout.breaks.size()), "pages");
    }
    phaseDone("pdf");
    for (int round = 0; round < (phase("sync") ? kSyncRounds : 0); ++round) {
        if (round > 0)
            for (int i = 0; i < 20; ++i)
                w.model->store()
                    .notes()
                    .createNote(std::nullopt, QStringLiteral("Round %1 note %2").arg(round).arg(i),
                                bench::paragraphDocument(bench::paragraphs(corpus, 2000, unsigned(9000 + i))))
                    .waitForFinished();
        SyncEngine engine(std::make_shared<NoteStoreSyncStore>(w.model->store()),
                          std::make_shared<FolderStorageProvider>(work + QStringLiteral("/place")),
                          QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Session"));
        (void)engine.syncSynchronously();
    }
    phaseDone("sync");
    w.returnToIdle();
    phaseDone("idle");
}

// A child: the window over its own copy of the library, the session if asked for, then the
// figures. Its lines go to the parent.
int runChild(const QString &mode, const QString &figure, const QString &library)
{
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("library/tovranotes.sqlite3"));
    QDir().mkpath(QFileInfo(copy).path());
    if (!QFile::copy(library, copy))
        fail("the library couldn't be copied");
    const QStringList corpus = bench::fortunes();
    const std::vector<Block> note = bench::editorNote(corpus, 10000);
    EditorStyle style(15, false);

    Window w(copy);
    // One note open in its pane, as at the end.
    w.returnToIdle();
    bench::report("resident_start", residentMiB(), "MiB");
    const bool all = mode == QLatin1String("long");
    if (all)
        longSession(w, corpus, note, style, work.path());
    // The long child lays out the floats section's editor just before it takes Expand All, and
    // any editor laid out earlier in a process slows the next one's Expand All: the fresh one
    // is taken after the same section, whose own figures aren't read.
    if (!all && figure == QLatin1String("fold"))
        bench::runFloatBenchmarks(note, style);
    std::printf("figures:\n");
    if (all || figure == QLatin1String("floats"))
        bench::runFloatBenchmarks(note, style);
    if (all || figure == QLatin1String("fold"))
        bench::runFoldBenchmarks(note, style);
    if (all || figure == QLatin1String("tasks"))
        bench::runTaskBenchmarks(style);
    if (all || figure == QLatin1String("list"))
        bench::report("list_scroll_page", listScrollPage(w), "ms");
    if (all) {
        w.returnToIdle();
        bench::report("resident_end", residentMiB(), "MiB");
        // What of it is free memory the allocator kept: the same after it gave back all it can.
        bench::report("resident_end_returned", returnedMiB(), "MiB");
    }
    return 0;
}

// The `name: value unit` lines after a child's "figures:" line, and its resident memory lines.
std::map<QString, double> runProcess(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "session: %s %s failed\n", qPrintable(program), qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    std::map<QString, double> out;
    bool figures = false;
    const QRegularExpression line(QStringLiteral("^([a-z_0-9]+): (-?[0-9.]+)"));
    for (const QByteArray &raw : child.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(raw);
        if (text == QLatin1String("figures:"))
            figures = true;
        const auto m = line.match(text);
        if (m.hasMatch() && (figures || m.captured(1).startsWith(QLatin1String("resident"))))
            out[m.captured(1)] = m.captured(2).toDouble();
    }
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void overFresh(const QString &name, double value, double fresh, const char *unit, double limit)
{
    const double r = fresh > 0 ? value / fresh : 0;
    std::printf("%s: %.3f %s, floor fresh_process: %.3f %s, ratio %.2f (at most %g)\n", qPrintable(name), value, unit,
                fresh, unit, r, limit);
    std::printf("%s_over_fresh: %.2f\n", qPrintable(name), r);
    std::fflush(stdout);
}

int runParent()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    const int rounds = qEnvironmentVariableIntValue("TOVRA_BENCH_SESSION_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TOVRA_BENCH_SESSION_ROUNDS")
                           : 7;
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
    bench::buildNotesLibrary(library, corpus, kNotes);
    std::printf("corpus: %d notes of about 2 KB (fortunes), the editor's 10,000-paragraph note, %d cores, "
                "%d rounds\n",
                kNotes, CPU_COUNT(&cpus), rounds);
    const QString self = QCoreApplication::applicationFilePath();
    const std::vector<std::pair<QString, QString>> allocators = {
        {QStringLiteral("glibc"), self + QStringLiteral("-glibc")},
        {QString::fromLatin1(TOVRA_BENCH_ALLOCATOR), self},
    };
    for (const auto &[allocator, program] : allocators) {
        std::map<QString, std::vector<double>> fresh, long_;
        for (int round = 0; round < rounds; ++round) {
            for (const Figure &f : kFigures) {
                const auto got = runProcess(program, {QStringLiteral("fresh"), QString::fromLatin1(f.section), library});
                fresh[QString::fromLatin1(f.name)].push_back(got.count(QString::fromLatin1(f.name)) ? got.at(QString::fromLatin1(f.name)) : 0);
            }
            for (const auto &[name, value] : runProcess(program, {QStringLiteral("long"), QString(), library}))
                long_[name].push_back(value);
        }
        std::printf("allocator: %s\n", qPrintable(allocator));
        for (const Figure &f : kFigures) {
            const QString name = QString::fromLatin1(f.name);
            overFresh(allocator + u'_' + name, median(long_[name]), median(fresh[name]), f.unit, f.limit);
        }
        bench::report(qPrintable(allocator + QStringLiteral("_resident_idle_all_returned")),
                      median(long_[QStringLiteral("resident_end_returned")]), "MiB");
        overFresh(allocator + QStringLiteral("_resident_idle"), median(long_[QStringLiteral("resident_end")]),
                  median(long_[QStringLiteral("resident_start")]), "MiB", 1.5);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As main() does, so that memory is kept and given back as in the application.
    tuneProcessAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.isEmpty())
        return runParent();
    if (mode == QLatin1String("library") && argc > 2) {
        bench::buildNotesLibrary(QString::fromLocal8Bit(argv[2]), bench::fortunes(), kNotes);
        return 0;
    }
    if ((mode == QLatin1String("fresh") || mode == QLatin1String("long")) && argc > 3)
        return runChild(mode, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: bench-session [fresh floats|fold|tasks|list LIBRARY | long '' LIBRARY]\n");
    return 2;
}
