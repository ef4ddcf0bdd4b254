// `bench-window [repaint | launch]`, both unless one is named.
// repaint: the 1240 x 820 main window, a note of real text open, repainted in Green Screen beside
// the same repaint in plain dark (the floor: the same widgets on the same palette, no effect), and
// beside an effect that only draws its source (what Qt's effect path costs by itself).
// Offscreen, so a repaint is the raster painting into the window's backing store.
// launch: the application itself (tovranotes, beside this program) started on an empty library
// and on a library of 1,000 notes, on the display this program was started on (X11, Wayland, or
// offscreen without one): its time to the first painted list, and once it is idle its resident
// memory and threads, each beside the same figure of bench-window-floor, a bare Qt Widgets
// program showing one window with a list, in the same run.
#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "NotesLibrary.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/Phosphor.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraStore/NoteStore.h"

#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <sched.h>

using namespace tovra;

namespace {

// Qt's own cost of an effect on the window: one that draws its source unchanged.
class PassThrough : public QGraphicsEffect {
protected:
    void draw(QPainter *painter) override { drawSource(painter); }
};

class NoDesktopScheme : public ColorSchemeSource {
public:
    ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
};

template <typename T>
T wait(QFuture<T> future)
{
    return bench::await(std::move(future));
}

// The library of 1,000 notes is bench-session's.
constexpr int kLibraryNotes = 1000;

struct Launched {
    double paintMillis = -1;
    double residentMiB = 0;
    int threads = 0;
};

// VmRSS in MiB and the thread count of a running process.
std::pair<double, int> residentAndThreads(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    double resident = 0;
    int threads = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                resident = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            else if (line.startsWith("Threads:"))
                threads = line.mid(8).trimmed().toInt();
        }
    }
    return {resident, threads};
}

// The CPU time a process has used, in clock ticks (utime + stime).
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Starts `program`, times it to its list's first paint (with rows when `rows`), waits until it is
// idle (12 s after its start at least, no CPU used for 2 s; at most 60 s), reads its memory and
// threads and ends it.
Launched launch(const QString &program, const QProcessEnvironment &environment, bool rows)
{
    Launched figures;
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Its messages wake the waits below as they come.
    process.setReadChannel(QProcess::StandardError);
    static const QRegularExpression painted(QStringLiteral("note list painted: (\\d+) rows"));
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "warning: %s didn't start\n", qPrintable(program));
        return figures;
    }
    QByteArray said;
    while (figures.paintMillis < 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
        for (auto match = painted.globalMatch(QString::fromUtf8(said)); match.hasNext();) {
            if (!rows || match.next().captured(1).toInt() > 0) {
                figures.paintMillis = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    if (figures.paintMillis < 0)
        std::fprintf(stderr, "warning: %s never painted its list:\n%s\n", qPrintable(program), said.constData());
    const qint64 pid = process.processId();
    qint64 last = cpuTicks(pid);
    QElapsedTimer quiet;
    quiet.start();
    // Idle as a user leaves it: 12 s after the start at least, and nothing done for 2 s.
    while ((quiet.elapsed() < 2000 || clock.elapsed() < 12000) && clock.elapsed() < 60000
           && process.state() == QProcess::Running) {
        // Its messages are read on, so that a full pipe never holds it back.
        process.waitForReadyRead(250);
        process.readAllStandardError();
        const qint64 now = cpuTicks(pid);
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
    std::tie(figures.residentMiB, figures.threads) = residentAndThreads(pid);
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void over(const char *name, double value, const char *unit, double floor, double limit)
{
    std::printf("%s: %.1f %s, floor bare window: %.1f %s, ratio %.2f (at most %g)\n", name, value, unit, floor, unit,
                value / floor, limit);
    std::printf("%s_over_floor: %.2f x\n", name, value / floor);
    std::fflush(stdout);
}

// The launch section. `platform` is the display this program was started on.
int launchSection(const QByteArray &platform)
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString application = folder + QStringLiteral("/tovranotes");
    const QString floorProgram = folder + QStringLiteral("/bench-window-floor");
    QTemporaryDir work;
    const QString library = work.filePath(QStringLiteral("library.sqlite3"));
    bench::buildNotesLibrary(library, bench::fortunes(), kLibraryNotes);
    QDir(work.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(work.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Each launch in folders of its own: no keyring or bus of the user's, no other copy to hand over to.
    int made = 0;
    const auto environment = [&](bool withLibrary) {
        const QString home = work.filePath(QStringLiteral("home%1").arg(made++));
        QDir().mkpath(home + QStringLiteral("/data"));
        if (withLibrary)
            QFile::copy(library, home + QStringLiteral("/data/tovranotes.sqlite3"));
        // Its notes kept on this computer, as the user chose at the first launch: the list shows.
        StorageConfigurationStore(home + QStringLiteral("/data"))
            .save(StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, Instant::now()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (platform.isEmpty())
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLocal8Bit(platform));
        const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString wayland = env.value(QStringLiteral("WAYLAND_DISPLAY"));
        if (!wayland.isEmpty() && !wayland.startsWith(u'/') && !runtime.isEmpty())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), runtime + u'/' + wayland);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
        env.insert(QStringLiteral("TOVRANOTES_DATA_DIR"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovranotes.launch.info=true"));
        // Qt logs to the journal when standard error isn't a terminal.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        return env;
    };
    const int rounds = qEnvironmentVariableIntValue("TOVRA_BENCH_LAUNCH_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("TOVRA_BENCH_LAUNCH_ROUNDS") : 3;
    cpu_set_t cpus;
    sched_getaffinity(0, sizeof(cpus), &cpus);
    std::printf("corpus: the application on an empty library and on %d notes of fortunes text (about 2 KB each); "
                "platform %s; %d CPUs; median of %d launches each, taking turns with the floor; idle once it used "
                "no CPU for 2 s, 12 s after its start at least\n",
                kLibraryNotes, platform.isEmpty() ? "default" : platform.constData(), CPU_COUNT(&cpus), rounds);
    const std::pair<const char *, bool> libraries[] = {{"launch_empty", false}, {"launch_1000", true}};
    for (const auto &[name, withLibrary] : libraries) {
        std::vector<double> paint, resident, threads, floorPaint, floorResident, floorThreads;
        for (int round = 0; round < rounds; ++round) {
            const Launched app = launch(application, environment(withLibrary), withLibrary);
            const Launched bare = launch(floorProgram, environment(false), false);
            paint.push_back(app.paintMillis);
            resident.push_back(app.residentMiB);
            threads.push_back(app.threads);
            floorPaint.push_back(bare.paintMillis);
            floorResident.push_back(bare.residentMiB);
            floorThreads.push_back(bare.threads);
        }
        const std::string base(name);
        over((base + "_to_paint_ms").c_str(), median(paint), "ms", median(floorPaint), 3);
        over((base + "_idle_rss").c_str(), median(resident), "MiB", median(floorResident), 3);
        over((base + "_idle_threads").c_str(), median(threads), "threads", median(floorThreads), 5);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QString section = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (section == QLatin1String("launch"))
        return launchSection(platform);
    if (!section.isEmpty() && section != QLatin1String("repaint")) {
        std::fprintf(stderr, "usage: bench-window [repaint | launch]\n");
        return 2;
    }
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());

    // 20 notes of about 6 KB each; the first one listed opens in the detail.
    auto store = NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"));
    const QStringList corpus = bench::fortunes();
    for (unsigned i = 0; i < 20; ++i) {
        const NoteSummary note = wait(store->notes().createNote(std::nullopt, QStringLiteral("Note %1").arg(i)));
        wait(store->notes().saveDocument(note.id, bench::paragraphDocument(bench::paragraphs(corpus, 6000, i + 1))));
    }
    auto model = std::make_shared<AppModel>(std::move(store));
    wait(model->load());
    MainWindow window(Launch::ready(model), std::function<bool()>());
    window.resize(1240, 820);
    window.show();
    // The repaints timed below are of the list's rows and the first note open in the detail.
    const NoteListView *list = window.findChild<NoteListView *>();
    const DetailView *detail = window.findChild<DetailView *>();
    if (!list || !detail
        || !bench::runUntil(
            [&] {
                return list->rowModel()->rowCount() == 20 && detail->session()
                    && detail->session()->phase() == EditorSession::Phase::ready;
            },
            60000))
        std::fprintf(stderr, "warning: the list's rows or the opened note never showed\n");

    AppearanceController appearance(std::make_unique<NoDesktopScheme>());
    // Two repaints: "full", every widget of the window marked for painting and the window
    // repainted (what a palette change, a resize or a scroll costs); and "window", the window's
    // own repaint, where plain Qt keeps the pixels of opaque widgets that didn't change, which
    // an effect can't (its output isn't the widgets' pixels).
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    auto full = [&] {
        for (QWidget *widget : widgets)
            widget->update();
        window.repaint();
    };
    auto own = [&] { window.repaint(); };
    // The machine is shared: the modes take turns in blocks, and each keeps its best block's
    // median, so a burst of load elsewhere doesn't land on one side only.
    const int runs = 20, blocks = 7;
    auto block = [&](auto repaint) {
        for (int i = 0; i < 3; ++i)
            repaint();
        return bench::medianCpuMillis(runs, repaint);
    };
    struct Figures {
        double full = 1e9, own = 1e9;
    } plain, green, passThrough;
    auto take = [&](Figures &figures) {
        figures.full = std::min(figures.full, block(full));
        figures.own = std::min(figures.own, block(own));
    };
    for (int i = 0; i < blocks; ++i) {
        appearance.apply(AppAppearance::dark);
        take(plain);
        appearance.apply(AppAppearance::greenScreen);
        take(green);
        appearance.apply(AppAppearance::dark);
        window.setGraphicsEffect(new PassThrough);
        take(passThrough);
        window.setGraphicsEffect(nullptr);
    }
    appearance.apply(AppAppearance::greenScreen);
    if (!AppearanceController::isGreen(&window))
        std::fprintf(stderr, "warning: the window never turned green\n");
    std::printf("corpus: 20 notes of fortunes text, about 6 KB each; window 1240 x 820 offscreen; "
                "best of %d blocks of %d repaints (median each); floor: the same repaint in plain dark\n",
                blocks, runs);
    bench::report("plain_repaint", plain.full, "ms");
    bench::report("green_repaint", green.full, "ms");
    bench::report("green_repaint_ratio", green.full / plain.full, "x (target <= 3)");
    bench::report("plain_window_repaint", plain.own, "ms");
    bench::report("green_window_repaint", green.own, "ms");
    bench::report("green_window_repaint_ratio", green.own / plain.own, "x");
    bench::report("passthrough_effect_repaint", passThrough.full, "ms");
    bench::report("green_over_passthrough_ratio", green.full / passThrough.full, "x");
    // The mapping alone, on a grab of the plain window.
    appearance.apply(AppAppearance::dark);
    const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage copy = grab;
    bench::report("phosphor_map", bench::medianCpuMillis(runs, [&] {
        copy = grab;
        Phosphor::mapImage(copy);
    }), "ms");
    return section.isEmpty() ? launchSection(platform) : 0;
}
