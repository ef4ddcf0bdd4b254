// What the task benchmarks' interactive lines share: a wall-clock timer, the 95th percentile,
// waiting for a future, the printed line "name: ratio (figure ms, floor ms)" and keystrokes typed from the corpus.
#pragma once

#include "BenchSupport.h"

#include <QtCore/QFuture>
#include <QtCore/QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tovra::taskbench {

inline double p95(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.95))];
}

template <typename F>
double millis(F &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void line(const char *name, double figure, double floor)
{
    std::printf("%s: %.2f (%.3f ms, %.3f ms)\n", name, floor > 0 ? figure / floor : 0.0, figure, floor);
    std::fflush(stdout);
}

// Keystrokes typing words of the corpus, each from its first letter.
inline QStringList keystrokes(const QStringList &corpus)
{
    QStringList typed;
    for (const QString &text : corpus.mid(0, 400)) {
        const QString word = text.section(QLatin1Char(' '), 1, 1).trimmed();
        if (word.size() < 4)
            continue;
        for (qsizetype n = 1; n <= std::min<qsizetype>(word.size(), 6); ++n)
            typed.append(word.left(n));
        if (typed.size() >= 60)
            break;
    }
    return typed;
}

// Runs the event loop until the future is done, at most two minutes, asleep between events.
template <typename T>
void await(QFuture<T> future)
{
    bench::settle(future, 120000);
}

} // namespace tovra::taskbench
