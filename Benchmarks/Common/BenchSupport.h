// Shared helpers of the benchmarks: a real-text corpus from the fortunes packages
// (fixed seed, so every run sees the same text), a timer and the output line format.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QEventLoop>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::bench {

// Runs the event loop until the future finishes, sleeping between events as the application's
// main thread does (no polling: a spinning waiter takes a core from the work it waits for).
// With a cap, gives up after `capMillis`; says whether the future finished.
template <typename T>
bool settle(const QFuture<T> &future, int capMillis = -1)
{
    if (future.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (capMillis >= 0)
        cap.start(capMillis);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.isFinished();
}

// The future's value (or its failure, rethrown), asleep in the event loop until it arrives.
template <typename T>
T await(QFuture<T> future)
{
    settle(future);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// Runs the event loop until `done()` holds or `capMillis` pass, asleep until an event comes:
// `done` reads what this thread's events change (a continuation, a queued call, a slot, a
// timer). Says whether it held.
template <typename Done>
bool runUntil(Done &&done, int capMillis = 600000)
{
    if (done())
        return true;
    // Wakes the loop at the cap, when no other event would.
    QTimer cap;
    cap.setSingleShot(true);
    cap.start(capMillis);
    while (!done()) {
        if (!cap.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The quotations of the fortunes files under `dir` (English by default), in file order.
inline QStringList fortunes(const QString &dir = QStringLiteral("/usr/share/games/fortunes"))
{
    QStringList out;
    QDir d(dir);
    const auto files = d.entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        if (name.endsWith(QLatin1String(".dat")) || name.endsWith(QLatin1String(".u8")))
            continue;
        QFile f(d.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        const auto parts = text.split(QStringLiteral("\n%\n"), Qt::SkipEmptyParts);
        for (const QString &p : parts) {
            const QString t = p.trimmed();
            if (!t.isEmpty())
                out.append(t);
        }
    }
    if (out.isEmpty())
        std::fprintf(stderr, "warning: no fortunes under %s (install the fortunes packages)\n", qPrintable(dir));
    return out;
}

// Paragraphs of real text drawn with a fixed seed until `bytes` UTF-8 bytes are reached.
inline QStringList paragraphs(const QStringList &corpus, qsizetype bytes, unsigned seed = 7)
{
    QStringList out;
    if (corpus.isEmpty())
        return out;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<qsizetype> pick(0, corpus.size() - 1);
    qsizetype total = 0;
    while (total < bytes) {
        const QString &p = corpus[pick(rng)];
        out.append(p);
        total += p.toUtf8().size() + 1;
    }
    return out;
}

// The first `lines` lines of the libstdc++ headers that build-essential installs, in file order,
// joined by `separator` (real C++ for the highlighting benchmarks).
inline QString libstdcxxLines(int lines, QChar separator = u'\n')
{
    QDir dir(QStringLiteral("/usr/include/c++/12/bits"));
    QStringList out;
    for (const QString &name : dir.entryList({QStringLiteral("*.h")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            out.append(line);
            if (out.size() == lines)
                return out.join(separator);
        }
    }
    if (out.isEmpty())
        std::fprintf(stderr, "warning: no libstdc++ headers (install build-essential)\n");
    return out.join(separator);
}

// Runs `fn` `runs` times and returns the median wall time in milliseconds.
template <typename F>
double medianMillis(int runs, F &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `fn` `runs` times and returns the median CPU time of this thread in milliseconds:
// steadier than wall time on a loaded machine.
template <typename F>
double medianCpuMillis(int runs, F &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        fn();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        times.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median times of two jobs run in alternation, so that load on a shared machine hits both alike:
// wall time, or with `cpu` this thread's CPU time (for work that stays on the calling thread).
template <typename A, typename B>
std::pair<double, double> interleavedMedians(int runs, A &&a, B &&b, bool cpu = false)
{
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(cpu ? medianCpuMillis(1, a) : medianMillis(1, a));
        tb.push_back(cpu ? medianCpuMillis(1, b) : medianMillis(1, b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// Rounds of a figure and its floor taken in alternation, so that load on a shared machine hits
// both alike: the median of each, and how far the rounds' own ratios spread.
struct Rounds {
    std::vector<double> work, floor;

    static double median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        return times.empty() ? 0 : times[times.size() / 2];
    }
    double workMedian() const { return median(work); }
    double floorMedian() const { return median(floor); }
    double ratio() const { return floorMedian() > 0 ? workMedian() / floorMedian() : 0; }
    // The lowest and the highest ratio of one round's work to the same round's floor.
    std::pair<double, double> ratioSpread() const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < work.size() && i < floor.size(); ++i)
            if (floor[i] > 0)
                ratios.push_back(work[i] / floor[i]);
        if (ratios.empty())
            return {0, 0};
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        return {*low, *high};
    }
};

// `runs` rounds of `work` then `floor`, in milliseconds: wall time, or with `cpu` this thread's
// CPU time. A floor too short to time runs `floorRepeats` times a round, its time divided.
template <typename A, typename B>
Rounds interleavedRounds(int runs, A &&work, B &&floor, bool cpu = false, int floorRepeats = 1)
{
    Rounds rounds;
    const auto repeated = [&] {
        for (int i = 0; i < floorRepeats; ++i)
            floor();
    };
    for (int i = 0; i < runs; ++i) {
        rounds.work.push_back(cpu ? medianCpuMillis(1, work) : medianMillis(1, work));
        rounds.floor.push_back((cpu ? medianCpuMillis(1, repeated) : medianMillis(1, repeated)) / floorRepeats);
    }
    return rounds;
}

// The floor of a sync that finds nothing changed: every file below `root` walked by plain
// readdir and fstatat, each entry's type, size and times looked at, as a listing of unchanged
// files does (hidden entries skipped, links not followed). Returns a sum so that none of it is
// left out.
inline qint64 walkFolderAt(int dir)
{
    qint64 bytes = 0;
    DIR *d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return 0;
    }
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                bytes += walkFolderAt(sub);
        } else if (S_ISREG(st.st_mode)) {
            bytes += st.st_size + (st.st_mtim.tv_nsec + st.st_ctim.tv_nsec + qint64(st.st_ino)) % 2;
        }
    }
    ::closedir(d);
    return bytes;
}

inline qint64 walkFolder(const QString &root)
{
    const int dir = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir < 0 ? 0 : walkFolderAt(dir);
}

// One figure beside its floor (the same work done by the raw library, same run) and the ratio.
inline void ratio(const char *name, double value, const char *floorName, double floor, double limit)
{
    std::printf("%s: %.3f ms, floor %s: %.3f ms, ratio %.2f (at most %g)\n", name, value, floorName, floor,
                value / floor, limit);
    std::fflush(stdout);
}

inline void report(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace tovra::bench
