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
    QStringList texts = bench::paragraphs(corpus, 1 << 20);
    while (texts.size() < 5000 && !corpus.isEmpty())
        texts.append(corpus[texts.size() % corpus.size()]);
    texts = texts.mid(0, 5000);
    qsizetype bytes = 0;
    for (const QString &t : texts)
        bytes += t.toUtf8().size();

    const std::vector<Block> blocks = corpusBlocks(texts);
    const DocNode document = Blocks::build(blocks);
    const std::size_t flattenedCount = Blocks::flatten(document).size();
    std::printf("corpus: %lld blocks in, %zu blocks out, %lld bytes of text, %lld bytes stored\n",
                static_cast<long long>(blocks.size()), flattenedCount, static_cast<long long>(bytes),
                static_cast<long long>(document.encoded().size()));

    // Steady state: each reading replaces the previous one, as when a note is reopened.
    std::vector<Block> current;
    const double flattenMs = bench::medianMillis(31, [&] { current = Blocks::flatten(document); });
    bench::report("flatten_5000_blocks", flattenMs, "ms");
    const double buildMs = bench::medianMillis(21, [&] {
        const DocNode built = Blocks::build(blocks);
        if (!built.content)
            std::abort();
    });
    bench::report("build_5000_blocks", buildMs, "ms");
    return 0;
}
