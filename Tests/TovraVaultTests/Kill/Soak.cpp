// soak-vault --minutes N [--ops enable,disable,...] [--seed N]: random library-wide changes
// stopped at random durable steps or moments, each checked after recovery. A failure prints
// its seed and operation; --seed replays that one run.
#include "KillHarness.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace tovra::kill;

int main(int argc, char **argv)
{
    double minutes = 1;
    std::vector<Op> ops = allOps();
    std::optional<unsigned> only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes")) {
            minutes = std::atof(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--seed")) {
            only = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--ops")) {
            ops.clear();
            for (const QString &text : QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','))) {
                const std::optional<Op> op = opNamed(text);
                if (!op) {
                    std::fprintf(stderr, "unknown operation: %s\n", qPrintable(text));
                    return 2;
                }
                ops.push_back(*op);
            }
        } else {
            std::fprintf(stderr, "usage: soak-vault --minutes N [--ops a,b,...] [--seed N]\n");
            return 2;
        }
    }
    QTemporaryDir work;
    Harness harness(work.path());
    std::random_device entropy;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(minutes * 60000));
    int runs = 0;
    do {
        const unsigned seed = only ? *only : entropy();
        std::mt19937 random(seed);
        const Op op = ops[std::uniform_int_distribution<std::size_t>(0, ops.size() - 1)(random)];
        const int steps = std::max(1, harness.run(op, 0).steps);
        Harness::Run run;
        if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
            run = harness.run(op, std::uniform_int_distribution<int>(1, steps)(random));
        else
            run = harness.run(op, 0, std::uniform_int_distribution<int>(0, std::max(1, harness.duration(op)))(random));
        ++runs;
        if (!run.problem.isEmpty()) {
            std::printf("seed: %u\noperation: %s\nproblem: %s\n", seed, qPrintable(name(op)), qPrintable(run.problem));
            return 1;
        }
    } while (!only && std::chrono::steady_clock::now() < end);
    std::printf("runs: %d, all sound\n", runs);
    return 0;
}
