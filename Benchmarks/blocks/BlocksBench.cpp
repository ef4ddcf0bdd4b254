// Reading a large note into blocks and building it back. Corpus: English fortunes, about
// 1 MB of text in 5,000 blocks (paragraphs with marks, headings, nested lists, quotes,
// code blocks and a table every 250 blocks), fixed seed.
#include "BenchSupport.h"

#include "TovraCore/Blocks.h"

#include <random>

using namespace tovra;

namespace {

std::vector<Block> corpusBlocks(const QStringList &texts)
{
    std::vector<Block> blocks;
    blocks.reserve(std::size_t(texts.size()));
    std::mt19937 rng(11);
    ListLevel bullet(ListKind::bullet());
    ListLevel nested(ListKind::ordered());
    ListLevel quote(ListKind::quote());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &text = texts[i];
        Block b;
        const int shape = int(rng() % 20);
        if (i % 250 == 0) {
            TableData table = TableData::empty(6, 4);
            for (auto &row : table.rows)
                for (auto &cell : row)
                    cell.paragraphs = {{Inline::run(text.left(40))}};
            b.kind = BlockKind::table(std::move(table));
        } else if (shape == 0) {
            b.kind = BlockKind::heading(1 + int(rng() % 3));
            b.inlines = {Inline::run(text.left(80))};
        } else if (shape == 1) {
            b.kind = BlockKind::codeBlock(QStringLiteral("text"));
            b.inlines = {Inline::run(text)};
        } else {
            const qsizetype cut = text.size() / 3;
            b.inlines = {Inline::run(text.left(cut)), Inline::run(text.mid(cut, cut), MarkSet::bold),
                         Inline::run(text.mid(2 * cut), MarkSet::italic, QStringLiteral("https://example.com/"))};
            if (shape < 6) {
                b.list = ListContext{{bullet}};
            } else if (shape < 8) {
                b.list = ListContext{{bullet, nested}};
            } else if (shape < 10) {
                b.list = ListContext{{quote}};
            } else if (shape == 10) {
                // A new list now and then.
                bullet = ListLevel(ListKind::bullet());
                nested = ListLevel(ListKind::ordered());
                quote = ListLevel(ListKind::quote());
            }
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

} // namespace

int main()
{
    const QStringList corpus = bench::fortunes();
    // 5,000 blocks of about 1 MB of text: quotations drawn in order, a second one appended to
    // a block while the text is short of the target.
    const QStringList drawn = bench::paragraphs(corpus, 3 << 20);
    if (drawn.size() < 10000) {
        std::fprintf(stderr, "corpus too small\n");
        return 1;
    }
    QStringList texts = drawn.mid(0, 5000);
    qsizetype bytes = 0;
    for (const QString &t : texts)
        bytes += t.toUtf8().size();
    for (qsizetype i = 0, next = 5000; bytes < (1 << 20) && next < drawn.size(); i = (i + 7) % 5000, ++next) {
        texts[i] += QLatin1Char(' ') + drawn[next];
        bytes += drawn[next].toUtf8().size() + 1;
    }

    const std::vector<Block> blocks = corpusBlocks(texts);
    const DocNode document = Blocks::build(blocks);
    const std::size_t flattenedCount = Blocks::flatten(document).size();
    std::printf("corpus: %lld blocks in, %zu blocks out, %lld bytes of text, %lld bytes stored\n",
                static_cast<long long>(blocks.size()), flattenedCount, static_cast<long long>(bytes),
                static_cast<long long>(document.encoded().size()));

    const double buildMs = bench::medianMillis(21, [&] {
        const DocNode built = Blocks::build(blocks);
        if (!built.content)
            std::abort();
    });
    bench::report("build_5000_blocks", buildMs, "ms");
    // Only the reading is timed; its blocks are freed before the next run, as when a note is
    // reopened, so the allocator reuses their memory.
    std::vector<double> times;
    for (int run = 0; run < 31; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Block> read = Blocks::flatten(document);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (read.size() != flattenedCount)
            std::abort();
    }
    std::sort(times.begin(), times.end());
    bench::report("flatten_5000_blocks", times[times.size() / 2], "ms");
    bench::report("flatten_5000_blocks_fastest", times.front(), "ms");
    return 0;
}
