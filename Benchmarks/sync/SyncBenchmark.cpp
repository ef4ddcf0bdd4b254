// Speed of syncing a library of 10,000 notes of about 2 KB of real English text (fortunes,
// fixed seed) through a folder place: the first sync out of one library, the first sync into a
// second, empty library, and a sync that finds nothing to do. Each figure is printed beside its
// floor, the same files written or read by plain file calls in the same run, and the ratio.
// The first sync out is also measured to an encrypted folder place, beside the plain one, in
// five passes taken in turn: each figure is the least of its passes, and the encrypted ratio is
// of the two medians, with its spread. Each of them and the move starts with the writes
// still pending in the file system made durable, so that none pays for the writeback of another.
#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "RawRowsFloor.h"

#include "TovraStore/NoteStore.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/MigrationEngine.h"
#include "TovraSync/SyncEngine.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraVault/EncryptedSyncProvider.h"
#include "TovraVault/EncryptingStorageProvider.h"
#include "TovraVault/ItemLedger.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

using namespace tovra;

namespace {

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// CPU time of the whole process (every thread), in seconds.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The writes still waiting in the file system under `folder` made durable, before a timed part
// that writes files: else it pays for the writeback of what came before it.
void settle(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void line(const char *name, double value, const char *unit, double floor)
{
    std::printf("%s: %.3f %s (floor %.3f %s, ratio %.1f)\n", name, value, unit, floor, unit,
                floor > 0 ? value / floor : 0.0);
}

std::unique_ptr<SyncEngine> engineFor(NoteStore &store, const QString &repository)
{
    return std::make_unique<SyncEngine>(std::make_shared<NoteStoreSyncStore>(store),
                                        std::make_shared<FolderStorageProvider>(repository), QStringLiteral("primary"),
                                        SyncEngine::Mode::bidirectional, QStringLiteral("Bench"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int notes = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    // "receive": only the first sync out and the first sync in, for profiling the receive.
    const bool receiveOnly = argc > 2 && QByteArray(argv[2]) == "receive";
    // "move": only the first sync out (one pass) and the move, for profiling the move.
    const bool moveOnly = argc > 2 && QByteArray(argv[2]) == "move";
    const QStringList corpus = bench::fortunes();
    QTemporaryDir dir;
    const QString repository = dir.filePath(QStringLiteral("repository"));

    const auto filled = [&](const QString &name) {
        auto store = NoteStore::open(dir.filePath(name + QStringLiteral("/tovranotes.sqlite3")));
        for (int i = 0; i < notes; ++i) {
            const QStringList text = bench::paragraphs(corpus, 2048, unsigned(i + 1));
            store->notes()
                .createNote(std::nullopt, text.value(0).left(60), bench::paragraphDocument(text))
                .waitForFinished();
        }
        return store;
    };
    auto a = filled(QStringLiteral("a"));
    // The same notes in a library of their own for the encrypted place, so that both first syncs
    // start from a library with no sync records.
    auto c = receiveOnly || moveOnly ? nullptr : filled(QStringLiteral("c"));
    std::printf("corpus: %d notes of about 2 KB (fortunes), folder place, %d hardware threads\n", notes,
                QThread::idealThreadCount());

    // Each first sync out, plain and encrypted, is the least of five passes taken in turn,
    // each from the same library state (the pass's records cleared after it) to an empty
    // place: a pass makes some 10,000 files, and the writeback of one pass lands on the next.
    // The encrypted one's ratio is of the two medians, so that a loaded pass moves neither much.
    // The receive reads the plain place's last pass.
    QElapsedTimer t;
    const int passes = receiveOnly || moveOnly ? 1 : 5;
    double outSeconds = 0, outCpu = 0, sealedSeconds = 0;
    bench::Rounds sealedRounds; // the encrypted passes, beside the plain ones as their floor
    SyncReport out;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        const QString place = last ? repository : dir.filePath(QStringLiteral("plain-%1").arg(pass));
        settle(dir.path());
        t.restart();
        const double cpuStart = processSeconds();
        SyncReport report = engineFor(*a, place)->syncSynchronously();
        sealedRounds.floor.push_back(seconds(t));
        if (pass == 0 || seconds(t) < outSeconds) {
            outSeconds = seconds(t);
            outCpu = processSeconds() - cpuStart;
        }
        if (last) {
            out = report;
        } else {
            a->sync().clearSyncTarget(QStringLiteral("primary")).waitForFinished();
            QDir(place).removeRecursively();
        }
        if (receiveOnly || moveOnly)
            continue;
        // The same notes to an encrypted place, as the sync service syncs an encrypted library.
        const VaultKeyManager::Held held =
            VaultKeyManager::createHeld(CryptoProvider::randomBytes(32), QUuid::createUuid());
        const QString vaultPath = dir.filePath(QStringLiteral("vault-%1").arg(pass));
        const QString sealedPath = dir.filePath(QStringLiteral("encrypted-%1").arg(pass));
        const VaultDirectory vaultFolder(vaultPath);
        vaultFolder.write(held.manifest.encoded(), vaultFolder.manifest());
        auto vault = std::make_shared<VaultStore>(vaultFolder, held.keys, held.manifest);
        NoteStore *store = c.get();
        auto sealed = std::make_shared<EncryptedSyncProvider>(
            std::make_shared<EncryptingStorageProvider>(
                std::make_shared<FolderStorageProvider>(sealedPath), vault, std::make_shared<StoreItemLedger>(*store),
                [store] {
                    EncryptingStorageProvider::Known known;
                    known.items = store->sync().allSyncKeys().result();
                    known.blobs = store->workingCopies().resourceHashes().result();
                    return known;
                }),
            *store);
        settle(dir.path());
        t.restart();
        SyncEngine(std::make_shared<NoteStoreSyncStore>(*c), sealed, QStringLiteral("sealed"),
                   SyncEngine::Mode::bidirectional, QStringLiteral("Bench"))
            .syncSynchronously();
        sealedRounds.work.push_back(seconds(t));
        sealedSeconds = pass == 0 ? seconds(t) : std::min(sealedSeconds, seconds(t));
        c->sync().clearSyncTarget(QStringLiteral("sealed")).waitForFinished();
        QDir(sealedPath).removeRecursively();
        QDir(vaultPath).removeRecursively();
    }

    const auto monotonic = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    // The library moved from its folder place to a second, empty one: pull, copy, verify, and
    // the switch of its records to the new place. Run after the other figures, or alone.
    // Each phase's share: the time of its first progress report (from any thread).
    std::mutex phaseMutex;
    std::map<MigrationState::Phase, double> phaseStart;
    double moveSeconds = 0;
    const auto move = [&] {
        settle(dir.path());
        t.restart();
        MigrationSummary summary =
            MigrationEngine(std::make_shared<NoteStoreSyncStore>(*a), std::make_shared<FolderStorageProvider>(repository),
                            std::make_shared<FolderStorageProvider>(dir.filePath(QStringLiteral("moved"))),
                            QStringLiteral("bench"), false,
                            [&](MigrationState::Phase phase, std::int64_t, std::int64_t) {
                                const double at = seconds(t);
                                const std::lock_guard lock(phaseMutex);
                                phaseStart.emplace(phase, at);
                            })
                .runSynchronously();
        phaseStart.emplace(MigrationState::Phase::committing, seconds(t));
        a->sync().renameSyncTarget(QStringLiteral("migration-bench"), QStringLiteral("primary")).waitForFinished();
        moveSeconds = seconds(t);
        phaseStart.emplace(MigrationState::Phase::failed, moveSeconds); // the end
        return summary;
    };
    const auto movePhases = [&] {
        std::printf("move phases:");
        for (auto p = phaseStart.begin(); std::next(p) != phaseStart.end(); ++p)
            std::printf(" %s %.3f s", qUtf8Printable(p->first == MigrationState::Phase::committing
                                                         ? QStringLiteral("switch")
                                                         : MigrationState::rawValue(p->first)),
                        std::next(p)->second - p->second);
        std::printf("\n");
    };
    if (moveOnly) { // the move's span on the monotonic clock, to cut a profile to it
        const double startedAt = monotonic();
        move();
        std::printf("move_span: %.6f,%.6f\n", startedAt, monotonic());
        line("move_s", moveSeconds, "s", outSeconds);
        movePhases();
        return 0;
    }

    // Floor: the same files written again by plain calls (a temporary file and a rename each,
    // no flush to disk, as the folder place does), each time to a new folder. The least of
    // three: the file system's time to make files swings by a third from one pass to the next.
    QStringList files;
    QDirIterator it(repository, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::vector<QByteArray> contents;
    for (const QString &f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        contents.push_back(file.readAll());
    }
    double writeFloor = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const QString copy = dir.filePath(QStringLiteral("copy-%1").arg(pass));
        t.restart();
        for (size_t i = 0; i < contents.size(); ++i) {
            const QString target = copy + files[qsizetype(i)].mid(repository.size());
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile file(target + QStringLiteral(".tmp"));
            file.open(QIODevice::WriteOnly);
            file.write(contents[i]);
            file.close();
            QFile::rename(target + QStringLiteral(".tmp"), target);
        }
        writeFloor = pass == 0 ? seconds(t) : std::min(writeFloor, seconds(t));
    }

    auto b = NoteStore::open(dir.filePath(QStringLiteral("b/tovranotes.sqlite3")));
    auto bEngine = engineFor(*b, repository);
    t.restart();
    const double inCpuStart = processSeconds();
    const double inStartedAt = monotonic();
    const SyncReport in = bEngine->syncSynchronously();
    const double inSeconds = seconds(t);
    if (receiveOnly) // the receive's span on the monotonic clock, to cut a profile to it
        std::printf("receive_span: %.6f,%.6f\n", inStartedAt, monotonic());
    const double inCpu = processSeconds() - inCpuStart;

    // Floor: every file read and hashed, and each item parsed, by plain calls.
    t.restart();
    std::int64_t parsed = 0;
    for (const QString &f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        parsed += JSONValue::decode(data).isObject();
    }
    const double readFloor = seconds(t);
    // What SQLite itself takes for the rows the receive left, written again by raw calls.
    const double rowsFloor =
        bench::rawRowsFloorSeconds(dir.filePath(QStringLiteral("b/tovranotes.sqlite3")),
                                   dir.filePath(QStringLiteral("raw-rows.sqlite3")), SyncEngine::receiveBatch);
    // The same as the receive into an empty library writes them: the note list's indexes after
    // the rows, the full-text rows 4,096 at a time.
    const double lastFloor =
        bench::rawRowsFloorSeconds(dir.filePath(QStringLiteral("b/tovranotes.sqlite3")),
                                   dir.filePath(QStringLiteral("raw-rows-last.sqlite3")), SyncEngine::receiveBatch, 4096);
    const auto rowsLines = [&] {
        std::printf("first_sync_in_rows_floor_s: %.3f s (the received rows written by raw SQLite into the same "
                    "schema, %zu notes a transaction; beside the files' floor %.3f s, ratio %.1f)\n",
                    rowsFloor, SyncEngine::receiveBatch, readFloor, readFloor > 0 ? rowsFloor / readFloor : 0.0);
        std::printf("first_sync_in_rows_floor_first_fill_s: %.3f s (the same, the note list's indexes made after "
                    "the rows and the full-text rows 4,096 at a time; beside the files' floor %.3f s, ratio %.1f)\n",
                    lastFloor, readFloor, readFloor > 0 ? lastFloor / readFloor : 0.0);
        std::printf("first_sync_in_over_rows_floor: %.2f (the receive beside the raw writes of its rows as a first "
                    "fill writes them)\n",
                    lastFloor > 0 ? inSeconds / lastFloor : 0.0);
    };

    if (receiveOnly) {
        line("first_sync_out_s", outSeconds, "s", writeFloor);
        line("first_sync_in_s", inSeconds, "s", readFloor);
        std::printf("first_sync_in_cpu_s: %.3f s (all threads)\n", inCpu);
        std::printf("first_sync_in_ratio: %.1f (goal <= 3)\n", inSeconds / readFloor);
        rowsLines();
        return 0;
    }
    const double quietMillis = bench::medianMillis(5, [&] { bEngine->syncSynchronously(); });
    // Floor: walking the folder and looking at every file's size and times, as a listing of
    // unchanged files does.
    const double listFloor = bench::medianMillis(5, [&] { return bench::walkFolder(repository); });
    const MigrationSummary moved = move();

    std::printf("pushed: %lld, pulled: %lld, parsed: %lld\n", static_cast<long long>(out.pushed),
                static_cast<long long>(in.pulled), static_cast<long long>(parsed));
    line("first_sync_out_s", outSeconds, "s", writeFloor);
    line("first_sync_out_encrypted_s", sealedSeconds, "s", outSeconds);
    const auto [sealedLow, sealedHigh] = sealedRounds.ratioSpread();
    std::printf("encrypted_sync_ratio: %.2f (goal <= 1.3; medians %.3f s against %.3f s of %zu passes, passes "
                "%.2f to %.2f)\n",
                sealedRounds.ratio(), sealedRounds.workMedian(), sealedRounds.floorMedian(), sealedRounds.work.size(),
                sealedLow, sealedHigh);
    std::printf("first_sync_out_notes_per_s: %.0f notes/s\n", notes / outSeconds);
    std::printf("first_sync_out_cpu_s: %.3f s (all threads)\n", outCpu);
    line("first_sync_in_s", inSeconds, "s", readFloor);
    std::printf("first_sync_in_notes_per_s: %.0f notes/s\n", notes / inSeconds);
    std::printf("first_sync_in_cpu_s: %.3f s (all threads)\n", inCpu);
    line("no_change_sync_ms", quietMillis, "ms", listFloor);
    std::printf("first_sync_out_ratio: %.1f (goal <= 5)\n", outSeconds / writeFloor);
    std::printf("first_sync_in_ratio: %.1f (goal <= 3)\n", inSeconds / readFloor);
    rowsLines();
    std::printf("moved: %lld items, %lld verified\n", static_cast<long long>(moved.items),
                static_cast<long long>(moved.verified));
    line("move_s", moveSeconds, "s", outSeconds);
    std::printf("move_ratio: %.2f (goal <= 2)\n", moveSeconds / outSeconds);
    movePhases();
    return 0;
}
