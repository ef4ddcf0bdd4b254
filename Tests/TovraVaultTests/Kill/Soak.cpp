// soak-vault --minutes N [--ops enable,disable,...] [--seed N]: random library-wide changes
// stopped at random durable steps or moments, each checked after recovery. A failure prints
// its seed and operation; --seed replays that one run.
// soak-vault --each-step [--ops ...] [--no-writes] [--jobs N]: every operation stopped at each of
// its durable steps once, with the count of runs and of what each left. --no-writes counts no
// single write into a file as a step of the high-risk changes; --jobs runs that many of their
// runs at once (each has its own folder and keyring names).
// hrsm-on and hrsm-off (the high-risk mode turned on and off in the application) need the
// desktop's keyring: run them inside scripts/with-test-keyring.
#include "HighRiskHarness.h"
#include "KillHarness.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <atomic>
#include <variant>

using namespace tovra::kill;

namespace {

using AnyOp = std::variant<Op, HighRiskOp>;

QString nameOf(const AnyOp &op)
{
    return std::visit([](auto o) { return name(o); }, op);
}

struct Outcome {
    int steps = -1;
    bool stopped = false;
    QString state;
    QString problem;
};

// One harness of each kind, made when first needed.
class Harnesses {
public:
    explicit Harnesses(QString work) : m_work(std::move(work)) {}

    bool writes = true;

    Outcome run(const AnyOp &op, int stopAt, std::optional<int> killAfterMs = std::nullopt)
    {
        if (const Op *vault = std::get_if<Op>(&op)) {
            const Harness::Run r = vaults().run(*vault, stopAt, killAfterMs);
            return {r.steps, r.stopped, {}, r.problem};
        }
        const HighRiskHarness::Run r = highRisk().run(std::get<HighRiskOp>(op), stopAt, writes);
        return {r.steps, r.stopped, r.state, r.problem};
    }
    // Only the high-risk runs may run side by side.
    static bool parallel(const AnyOp &op) { return std::holds_alternative<HighRiskOp>(op); }
    // Milliseconds of an uninterrupted run; none for the high-risk changes, stopped only at steps.
    std::optional<int> duration(const AnyOp &op)
    {
        if (const Op *vault = std::get_if<Op>(&op))
            return vaults().duration(*vault);
        return std::nullopt;
    }

private:
    Harness &vaults()
    {
        if (!m_vaults)
            m_vaults = std::make_unique<Harness>(m_work + QStringLiteral("/vaults"));
        return *m_vaults;
    }
    HighRiskHarness &highRisk()
    {
        if (!m_highRisk)
            m_highRisk = std::make_unique<HighRiskHarness>(m_work + QStringLiteral("/hrsm"));
        return *m_highRisk;
    }
    QString m_work;
    std::unique_ptr<Harness> m_vaults;
    std::unique_ptr<HighRiskHarness> m_highRisk;
};

void problem(const AnyOp &op, const QString &where, const QString &text)
{
    std::printf("operation: %s\n%s\nproblem: %s\n", qPrintable(nameOf(op)), qPrintable(where), qPrintable(text));
    std::fflush(stdout);
}

// Every step once; the counts of what each run left.
bool eachStep(Harnesses &harnesses, const std::vector<AnyOp> &ops, int jobs)
{
    bool sound = true;
    for (const AnyOp &op : ops) {
        const Outcome whole = harnesses.run(op, 0);
        if (!whole.problem.isEmpty() || whole.steps <= 0) {
            problem(op, QStringLiteral("uninterrupted"), whole.problem.isEmpty() ? QStringLiteral("no steps") : whole.problem);
            sound = false;
            continue;
        }
        std::vector<Outcome> runs(std::size_t(whole.steps) + 1);
        std::atomic<int> next{1};
        const auto work = [&] {
            for (int step; (step = next++) <= whole.steps;)
                runs[std::size_t(step)] = harnesses.run(op, step);
        };
        std::vector<std::thread> workers;
        for (int i = 1; i < (Harnesses::parallel(op) ? jobs : 1); ++i)
            workers.emplace_back(work);
        work();
        for (std::thread &worker : workers)
            worker.join();
        std::map<QString, int> states;
        int failures = 0;
        int finished = 0;
        for (int step = 1; step <= whole.steps; ++step) {
            const Outcome &run = runs[std::size_t(step)];
            if (!run.problem.isEmpty()) {
                problem(op, QStringLiteral("stopped at step %1").arg(step), run.problem);
                ++failures;
                continue;
            }
            // A run with fewer steps than the first (threads take turns differently) finishes.
            if (!run.stopped)
                ++finished;
            if (!run.state.isEmpty())
                ++states[run.state];
        }
        QString counts;
        for (const auto &[state, count] : states)
            counts += QStringLiteral(", %1 %2").arg(count).arg(state);
        std::printf("%s: %d steps, %d runs%s, %d finished unstopped, %d problems\n", qPrintable(nameOf(op)),
                    whole.steps, whole.steps + 1, qPrintable(counts), finished, failures);
        std::fflush(stdout);
        sound = sound && failures == 0;
    }
    return sound;
}

} // namespace

int main(int argc, char **argv)
{
    double minutes = 1;
    bool every = false;
    bool writes = true;
    int jobs = 1;
    std::vector<AnyOp> ops;
    for (const Op op : allOps())
        ops.push_back(op);
    std::optional<unsigned> only;
    const auto usage = [](std::FILE *to) {
        std::fprintf(to, "usage: soak-vault [--minutes N | --each-step [--no-writes] [--jobs N]] [--ops a,b,...] [--seed N]\n"
                         "operations: enable, disable, rekey, restore, held, hrsm-on, hrsm-off\n");
    };
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--each-step")) {
            every = true;
        } else if (!std::strcmp(argv[i], "--no-writes")) {
            writes = false;
        } else if (valued && !std::strcmp(argv[i], "--jobs")) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (valued && !std::strcmp(argv[i], "--minutes")) {
            minutes = std::atof(argv[++i]);
        } else if (valued && !std::strcmp(argv[i], "--seed")) {
            only = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (valued && !std::strcmp(argv[i], "--ops")) {
            ops.clear();
            for (const QString &text : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','))) {
                if (const std::optional<Op> op = opNamed(text))
                    ops.push_back(*op);
                else if (const std::optional<HighRiskOp> high = highRiskOpNamed(text))
                    ops.push_back(*high);
                else {
                    std::fprintf(stderr, "unknown operation: %s\n", qPrintable(text));
                    return 2;
                }
            }
        } else {
            usage(stderr);
            return 2;
        }
    }
    QTemporaryDir work;
    Harnesses harnesses(work.path());
    harnesses.writes = writes;
    if (every)
        return eachStep(harnesses, ops, jobs) ? 0 : 1;

    std::random_device entropy;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(minutes * 60000));
    int runs = 0;
    do {
        const unsigned seed = only ? *only : entropy();
        std::mt19937 random(seed);
        const AnyOp op = ops[std::uniform_int_distribution<std::size_t>(0, ops.size() - 1)(random)];
        const int steps = std::max(1, harnesses.run(op, 0).steps);
        const std::optional<int> duration = harnesses.duration(op);
        Outcome run;
        if (!duration || std::uniform_int_distribution<int>(0, 1)(random) == 0)
            run = harnesses.run(op, std::uniform_int_distribution<int>(1, steps)(random));
        else
            run = harnesses.run(op, 0, std::uniform_int_distribution<int>(0, std::max(1, *duration))(random));
        ++runs;
        if (!run.problem.isEmpty()) {
            problem(op, QStringLiteral("seed: %1").arg(seed), run.problem);
            return 1;
        }
    } while (!only && std::chrono::steady_clock::now() < end);
    std::printf("runs: %d, all sound\n", runs);
    return 0;
}
