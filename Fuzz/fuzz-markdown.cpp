// Markdown: any text reads into blocks without failing, the detector answers, and what was
// read writes back out as Markdown.
#include "FuzzSupport.h"

#include "TovraMarkup/MarkdownExport.h"
#include "TovraMarkup/MarkdownImport.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    (void)MarkdownImport::looksLikeMarkdown(text);
    const std::vector<Block> blocks = MarkdownImport::blocks(text);
    const QString written = MarkdownExport::markdown(std::nullopt, Blocks::build(blocks), MarkdownExport::Colors::inlineHTML);
    FUZZ_CHECK(written.endsWith(QLatin1Char('\n')));
    return 0;
}
