// soak-sync --minutes N (or --seeds N, and --from S for S, S + 1, ...): random seeds over three devices and every backend, the small
// scope's schedules at two preemptions, and a run killed by SIGKILL in a child process over
// a folder while the others wait. Prints each failing seed with its trace; exits 1 on any.
#include "SyncTestSupport/SyncWorld.h"

#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

using namespace tovra;
using namespace tovra::synctest;

namespace {

bool runSeed(Backend backend, std::uint64_t seed, int preemptions)
{
    // Three devices make 40 edits, with a fault on about one turn in ten while a run is open. The
    // schedule, the edits and the identifiers all come from the seed, so the printed command
    // replays the run.
    SyncWorld world(backend, 3, seed);
    world.randomSchedule(40, 10, preemptions);
    QStringList failures;
    if (const auto stuck = world.converge())
        failures << *stuck;
    // The invariants are checked even when the devices did not settle, so a stuck seed also shows
    // what differs. The argument is false because the schedule edits devices concurrently, which
    // makes conflicts legitimate.
    failures << world.check(false);
    if (failures.isEmpty())
        return true;
    std::printf("seed: %llu (%s, preemptions %d; replay: soak-sync --seed %llu --backend %s --preemptions %d)\n%s\n%s\n",
                static_cast<unsigned long long>(seed), backendName(backend), preemptions,
                static_cast<unsigned long long>(seed), backendName(backend), preemptions,
                qUtf8Printable(failures.join(u'\n')), qUtf8Printable(world.trace().join(u'\n')));
    return false;
}

// A sync of one library killed at a random moment by SIGKILL in a child; the library and the
// folder must then sync to a sound state.
bool killedRun(std::uint64_t seed)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("a/tovranotes.sqlite3"));
    const QString repository = dir.filePath(QStringLiteral("repository"));
    {
        // The inner scope closes this store before the child opens the same library, and waiting
        // on each creation means that all 200 notes are in place by then.
        auto store = NoteStore::open(library);
        for (int i = 0; i < 200; ++i)
            store->notes().createNote(std::nullopt, QStringLiteral("k%1-%2").arg(seed).arg(i)).waitForFinished();
    }
    // A fresh process: the parent's thread pools don't survive a plain fork.
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    // The arguments are converted before the fork because a child forked from a threaded process
    // may only make async-signal-safe calls until it execs; allocating strings there could hang on
    // a lock that another thread held.
    const QByteArray libraryArg = library.toLocal8Bit(), repositoryArg = repository.toLocal8Bit();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self.constData(), self.constData(), "--child", libraryArg.constData(), repositoryArg.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // The wait is 0 to 399999 microseconds. The seed fixes its length but not how far the child
    // has got by then, so replaying a seed here may stop the sync at another point.
    std::mt19937_64 random(seed);
    ::usleep(useconds_t(random() % 400000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Opened after the child has been waited for, so that process no longer has the library or the
    // folder open. What it left half done is what this engine has to cope with.
    auto store = NoteStore::open(library);
    SyncEngine engine(std::make_shared<NoteStoreSyncStore>(*store), std::make_shared<FolderStorageProvider>(repository),
                      QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("Parent"));
    try {
        engine.syncSynchronously();
        // The first sync may finish or repeat what the child began. The second has to find nothing
        // left to push or pull, otherwise the library and the folder have not settled.
        const SyncReport again = engine.syncSynchronously();
        if (again.pushed || again.pulled) {
            std::printf("seed: %llu (killed run) a second sync still moved %lld/%lld\n",
                        static_cast<unsigned long long>(seed), static_cast<long long>(again.pulled),
                        static_cast<long long>(again.pushed));
            return false;
        }
    } catch (const std::exception &e) {
        std::printf("seed: %llu (killed run) %s\n", static_cast<unsigned long long>(seed), e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The mode killedRun() starts through exec: one plain sync of the library in argv[2] with the
    // folder in argv[3]. It is handled before the options, so the usage text does not list it.
    if (argc == 4 && QByteArray(argv[1]) == "--child") {
        auto store = NoteStore::open(QString::fromLocal8Bit(argv[2]));
        SyncEngine engine(std::make_shared<NoteStoreSyncStore>(*store),
                          std::make_shared<FolderStorageProvider>(QString::fromLocal8Bit(argv[3])), QStringLiteral("primary"),
                          SyncEngine::Mode::bidirectional, QStringLiteral("Child"));
        engine.syncSynchronously();
        return 0;
    }
    double minutes = 1;
    std::optional<int> count; // --seeds N: that many seeds, whatever the time
    std::optional<std::uint64_t> replay;
    std::optional<std::uint64_t> from; // --from N: the seeds N, N + 1, ... instead of random ones
    Backend replayBackend = Backend::folder;
    std::optional<Backend> only; // --backend NAME keeps one
    int replayPreemptions = -1;
    const auto usage = [](std::FILE *to) {
        std::fprintf(to, "usage: soak-sync [--minutes N | --seeds N [--from S]] [--backend NAME]\n"
                         "       soak-sync --seed N [--backend NAME] [--preemptions P]\n"
                         "  --minutes N      random seeds for N minutes (1 by default)\n"
                         "  --seeds N        that many seeds, whatever the time\n"
                         "  --from S         the seeds S, S + 1, ... instead of random ones\n"
                         "  --backend NAME   only this place: Folder, iCloud, Dropbox, OneDrive, OneDriveLib, Box\n"
                         "  --seed N         replays one seed, printing its trace\n"
                         "  --preemptions P  the replayed seed's preemption bound (-1: unlimited, the default)\n");
    };
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        // Every option but help takes one value, consumed here. When it is missing the empty value
        // fails to convert, so a trailing "--seeds" is reported as a bad option.
        bool valid = i + 1 < argc;
        const QByteArray value = valid ? QByteArray(argv[++i]) : QByteArray();
        if (arg == "--minutes")
            minutes = value.toDouble(&valid);
        else if (arg == "--seeds")
            count = value.toInt(&valid);
        else if (arg == "--from")
            from = value.toULongLong(&valid);
        else if (arg == "--seed")
            replay = value.toULongLong(&valid);
        else if (arg == "--backend") {
            const auto named = backendNamed(value);
            valid = named.has_value();
            // Sets both, since the option may come before or after --seed: the random loop reads
            // `only`, a replay reads `replayBackend`.
            if (named)
                only = replayBackend = *named;
        } else if (arg == "--preemptions")
            replayPreemptions = value.toInt(&valid);
        else
            valid = false;
        if (!valid) {
            std::fprintf(stderr, "soak-sync: bad option %s%s%s\n", arg.constData(), value.isEmpty() ? "" : " ",
                         value.constData());
            usage(stderr);
            return 2;
        }
    }
    if (replay) {
        // One seed again, its trace printed as it goes.
        qputenv("TOVRA_SYNC_SEED", QByteArray::number(*replay));
        // The variable is set before the world is built. The store wrapper and check() only look
        // at whether it is set, and then print each saved, applied or marked item and the details
        // of a mismatch.
        const bool ok = runSeed(replayBackend, *replay, replayPreemptions);
        std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
        return ok ? 0 : 1;
    }
    std::random_device device;
    std::mt19937_64 seeds((std::uint64_t(device()) << 32) | device());
    QElapsedTimer timer;
    timer.start();
    int runs = 0, failed = 0;
    // A seed count overrides the time limit. The time is looked at only between runs, so the last
    // run may go past it.
    while (count ? runs < *count : timer.elapsed() < qint64(minutes * 60000)) {
        const std::uint64_t seed = from ? *from + std::uint64_t(runs) : seeds() % 1000000;
        static const Backend every[] = {Backend::folder, Backend::iCloud, Backend::dropbox, Backend::oneDrive,
                                        Backend::oneDriveLib, Backend::box};
        const Backend backend = only ? *only : every[runs % std::size(every)];
        // A third of each place's seeds at two preemptions, the others unlimited.
        const bool bounded = (runs / int(std::size(every))) % 3 == 0;
        // With six places, runs 0 to 5 are bounded to two preemptions, runs 6 to 17 are unlimited,
        // and run 18 starts the cycle again. With --backend the same run numbers are bounded, all
        // on the one place.
        failed += !runSeed(backend, seed, bounded ? 2 : -1);
        if (runs % 5 == 0)
            failed += !killedRun(seed);
        ++runs;
    }
    std::printf("%d passed, %d failed\n", runs - failed, failed);
    return failed ? 1 : 0;
}
