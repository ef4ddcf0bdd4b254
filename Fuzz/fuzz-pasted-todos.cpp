// Pasted to-do lists: any text, read as pasted plain text (one paragraph per line, lines
// starting with a tab inside a checklist), gives at most 200 items, each naming a block of
// the paste and carrying a title, and never fails on broken grapheme sequences.
#include "FuzzSupport.h"

#include "TovraPastedTodos/PastedTodos.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const ListLevel checklist(ListKind::task(), QStringLiteral("list"));
    std::vector<Block> blocks;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        Block block;
        if (line.startsWith(QLatin1Char('\t'))) {
            block.list = ListContext{{checklist}, false, line.startsWith(QLatin1String("\t\t"))};
        }
        block.inlines.push_back(Inline::run(line));
        blocks.push_back(std::move(block));
    }
    const auto items = PastedTodos::detect(blocks, PastedTodos::Source::external);
    if (items) {
        FUZZ_CHECK(items->size() >= std::size_t(PastedTodos::minimumRun));
        FUZZ_CHECK(items->size() <= std::size_t(PastedTodos::maximumItems));
        qsizetype previous = -1;
        for (const PastedTodos::Item &item : *items) {
            FUZZ_CHECK(item.index > previous && item.index < qsizetype(blocks.size()));
            FUZZ_CHECK(!item.title.isEmpty());
            FUZZ_CHECK(item.titleOffset >= 0 && item.titleOffset <= blocks[std::size_t(item.index)].plainText().size());
            previous = item.index;
        }
    }
    for (const QString &line : text.split(QLatin1Char('\n')).mid(0, 8))
        if (const auto marker = PastedTodos::marker(line)) {
            FUZZ_CHECK(marker->titleOffset >= 0 && marker->titleOffset < line.size());
        }
    FUZZ_CHECK(!PastedTodos::detect(blocks, PastedTodos::Source::internalFragment));
    return 0;
}
