// Feeds arbitrary bytes to the readers of attachment headers and text (picture headers,
// RTF): nothing may crash, and an image's oriented size must stay within the limits.
#include "TovraStore/OfficeText.h"
#include "TovraStore/ResourceInspector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ResourceInspector::Content c = ResourceInspector::imageContent(bytes, ResourceLimits::maxImagePixels);
    if (c.kind == ResourceKind::image
        && (!c.pixelWidth || !c.pixelHeight || *c.pixelWidth < 1 || *c.pixelHeight < 1
            || *c.pixelWidth > ResourceLimits::maxImagePixels / *c.pixelHeight)) {
        std::fprintf(stderr, "fuzz-attachment-headers: an image past the limits\n");
        std::abort();
    }
    (void)OfficeText::rtf(bytes);
    return 0;
}
