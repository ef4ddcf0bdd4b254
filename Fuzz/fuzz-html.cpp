// HTML: any text tokenizes and imports without failing, every start tag keeps at most 64
// attributes, and no imported link escapes the link policy.
#include "FuzzSupport.h"

#include "TovraCore/HTMLTokenizer.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraMarkup/HTMLImport.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    for (const HTMLToken &token : HTMLTokenizer::tokenize(text))
        FUZZ_CHECK(token.attributes.size() <= HTMLTokenizer::maxAttributes);
    for (const Block &block : HTMLImport::blocks(text))
        for (const Inline &run : block.inlines)
            FUZZ_CHECK(!run.link || LinkPolicy::isAllowed(*run.link));
    return 0;
}
