// Stored-document round trips on a 5,000-block note of real text (the fortunes corpus,
// fixed seed): decode + validate + encode of the stored bytes, and blocks <-> tree.
#include "BenchSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/DocumentSchema.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tovra;

namespace {

constexpr int kBlocks = 5000;
// TOVRA_BENCH_RUNS lowers the repeats for profiling under valgrind.
const int kRuns = qEnvironmentVariableIsSet("TOVRA_BENCH_RUNS") ? qMax(1, qEnvironmentVariableIntValue("TOVRA_BENCH_RUNS")) : 15;
constexpr qsizetype kTextLength = 50;

// Median CPU time of this thread in milliseconds: steadier than wall time on a busy machine.
template <typename F>
double medianCPUMillis(int runs, F &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        fn();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        times.push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Reports the wall-clock median as `name` and the CPU-time median as `name.cpu`.
template <typename F>
void measure(const char *name, F &&fn)
{
    bench::report(name, bench::medianMillis(kRuns, fn), "ms");
    bench::report((std::string(name) + ".cpu").c_str(), medianCPUMillis(kRuns, fn), "ms");
}

// Also the same work done by the raw library, in CPU time, and the ratio: `name.cpu_floor`
// and `name_ratio`.
template <typename F, typename G>
void measure(const char *name, F &&fn, G &&floor)
{
    bench::report(name, bench::medianMillis(kRuns, fn), "ms");
    const double cpu = medianCPUMillis(kRuns, fn);
    const double floorCPU = medianCPUMillis(kRuns, floor);
    bench::report((std::string(name) + ".cpu").c_str(), cpu, "ms");
    bench::report((std::string(name) + ".cpu_floor").c_str(), floorCPU, "ms");
    bench::report((std::string(name) + "_ratio").c_str(), floorCPU > 0 ? cpu / floorCPU : 0, "x");
}

// A paragraph's runs: a bold lead-in, plain text, and every few blocks a link; line
// breaks in the quotation become hard breaks.
std::vector<Inline> runs(const QString &text, int n)
{
    std::vector<Inline> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back(Inline::hardBreak());
        const QString &line = lines[i];
        if (i == 0 && line.size() > 24) {
            out.push_back(Inline::run(line.left(12), MarkSet::bold));
            if (n % 4 == 0) {
                out.push_back(Inline::run(line.mid(12, 8), {}, QStringLiteral("https://example.org/q/%1").arg(n)));
                out.push_back(Inline::run(line.mid(20)));
            } else {
                out.push_back(Inline::run(line.mid(12)));
            }
        } else if (!line.isEmpty()) {
            out.push_back(Inline::run(line));
        }
    }
    return out;
}

// Quotations cut at a word near kTextLength, so 5,000 blocks make about a megabyte.
QString clipped(const QString &text)
{
    if (text.size() <= kTextLength)
        return text;
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '), kTextLength);
    return text.left(space > 0 ? space : kTextLength);
}

std::vector<Block> makeBlocks(const QStringList &texts)
{
    std::vector<Block> blocks;
    blocks.reserve(kBlocks);
    for (int n = 0; blocks.size() < std::size_t(kBlocks); ++n) {
        const QString text = clipped(texts[n % texts.size()]);
        // One list or container of each kind per cycle of 20 blocks.
        const auto level = [n](ListKind kind, const char *tag) {
            return ListLevel(kind, QStringLiteral("c%1-%2").arg(n / 20).arg(QLatin1String(tag)));
        };
        Block b;
        b.inlines = runs(text, n);
        switch (n % 20) {
        case 0:
            b.kind = BlockKind::heading(1 + (n / 20) % 3);
            b.inlines = {Inline::run(text.section(QLatin1Char('\n'), 0, 0).left(60))};
            b.anchorID = QStringLiteral("h%1").arg(n);
            break;
        case 4: case 5: case 6:
            b.list = ListContext{{level(ListKind::bullet(), "b")}, false, false};
            break;
        case 7:
            b.list = ListContext{{level(ListKind::bullet(), "b"), level(ListKind::ordered(), "o")}, false, false};
            break;
        case 8: case 9:
            b.list = ListContext{{level(ListKind::task(), "t")}, false, n % 2 == 0};
            break;
        case 10:
            b.list = ListContext{{level(ListKind::quote(), "q")}, false, false};
            break;
        case 11:
            b.kind = BlockKind::codeBlock(QStringLiteral("text"));
            b.inlines = {Inline::run(text)};
            break;
        case 12: case 13:
            b.list = ListContext{{level(ListKind::ordered(), "n")}, false, false};
            break;
        case 14:
            b.list = ListContext{{level(ListKind::callout(CalloutTone::note), "c")}, false, false};
            break;
        case 19:
            if ((n / 20) % 5 == 0) {
                TableData table = TableData::empty(3, 3);
                for (auto &row : table.rows)
                    for (TableCell &cell : row)
                        cell = TableCell::withText(text.section(QLatin1Char('\n'), 0, 0).left(16), cell.header);
                b.kind = BlockKind::table(table);
                b.inlines.clear();
            }
            break;
        default:
            break;
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

} // namespace

int main()
{
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    const QStringList texts = bench::paragraphs(corpus, 1100 * 1000);
    const std::vector<Block> blocks = makeBlocks(texts);
    const DocNode built = Blocks::build(blocks);
    const QByteArray bytes = built.encoded();
    if (qEnvironmentVariableIsSet("TOVRA_BENCH_DUMP")) {
        QFile out(qEnvironmentVariable("TOVRA_BENCH_DUMP"));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }

    const DocumentValidationResult check = DocumentSchema::validate(bytes);
    if (!check.isValid()) {
        std::fprintf(stderr, "built document does not validate: %s\n", check.error().what());
        return 1;
    }
    const DocNode document = check.document();

    bench::report("document.corpus", double(corpus.size()), "quotations");
    bench::report("document.blocks", double(blocks.size()), "blocks");
    bench::report("document.bytes", double(bytes.size()), "bytes");
    bench::report("document.validated_equals_built", document == built ? 1 : 0, "bool");


    // The parts of decode + validate + encode, so a slow figure shows where the time goes.
    // Floors: the same bytes read and written by QJsonDocument; for the tree <-> blocks
    // steps, the same tree turned into Qt's variant tree and back.
    const JSONValue value = JSONValue::decode(bytes);
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    const QVariant variant = json.toVariant();
    measure("document.decode", [&] { (void)JSONValue::decode(bytes); }, [&] { (void)QJsonDocument::fromJson(bytes); });
    measure("document.validate_value", [&] { (void)DocumentSchema::validate(value); });
    measure("document.validate_from_bytes", [&] { (void)DocumentSchema::validate(bytes); },
            [&] { (void)QJsonDocument::fromJson(bytes); });
    measure("document.encode", [&] { (void)document.encoded(); },
            [&] { (void)json.toJson(QJsonDocument::Compact); });
    measure("document.decode_validate_encode", [&] {
        const DocumentValidationResult r = DocumentSchema::validate(bytes);
        (void)r.document().encoded();
    }, [&] { (void)QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact); });

    std::vector<Block> flat = Blocks::flatten(document);
    measure("document.flatten", [&] { (void)Blocks::flatten(document); }, [&] { (void)json.toVariant(); });
    measure("document.build", [&] { (void)Blocks::build(flat); },
            [&] { (void)QJsonDocument::fromVariant(variant); });
    measure("document.flatten_build", [&] { (void)Blocks::build(Blocks::flatten(document)); },
            [&] { (void)QJsonDocument::fromVariant(json.toVariant()); });
    return 0;
}
