// Feeds arbitrary HTML and code to the highlight HTML reader: the input up to its first NUL byte
// is the HTML, the rest the code, both UTF-8. Accepted tokens must be ascending, never overlap,
// never be empty and stay inside the code.
#include "TovraHighlight/HTMLTokenParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(bytes, 0, size);
    const size_t htmlSize = nul ? size_t(static_cast<const char *>(nul) - bytes) : size;
    const QString html = QString::fromUtf8(bytes, qsizetype(htmlSize));
    const QString code = nul ? QString::fromUtf8(bytes + htmlSize + 1, qsizetype(size - htmlSize - 1)) : QString();
    const auto tokens = HTMLTokenParser::tokens(html, code);
    if (!tokens)
        return 0;
    qsizetype end = 0;
    for (const HighlightToken &token : *tokens) {
        if (token.location < end || token.length <= 0 || token.end() > code.size() || token.scope.isEmpty()) {
            std::fprintf(stderr, "fuzz-highlight-html: bad token at %lld+%lld\n", static_cast<long long>(token.location),
                         static_cast<long long>(token.length));
            std::abort();
        }
        end = token.end();
    }
    return 0;
}
