// Feeds arbitrary bytes to the readers of attachment headers and text (picture headers,
// RTF): nothing may crash, an image's oriented size must stay within the limits, and the quick
// inspection must find what the full one finds, but for a HEIF picture's size.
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
    const std::optional<QString> name = QStringLiteral("dropped.heic");
    const ResourceInspector::QuickInspection quick = ResourceInspector::inspectQuickly(bytes, name, std::nullopt);
    const ResourceInspection full = ResourceInspector::inspect(bytes, name, std::nullopt, false);
    const bool heif = full.typeIdentifier == QStringLiteral("public.heic") || full.typeIdentifier == QStringLiteral("public.heif");
    const bool agrees = quick.complete
        ? quick.inspection == full
        : heif && quick.inspection.kind == ResourceKind::image && !quick.inspection.pixelWidth
            && quick.inspection.typeIdentifier == full.typeIdentifier && quick.inspection.filename == full.filename;
    if (!agrees || quick.complete == heif) {
        std::fprintf(stderr, "fuzz-attachment-headers: the quick inspection differs from the full one\n");
        std::abort();
    }
    (void)OfficeText::rtf(bytes);
    return 0;
}
