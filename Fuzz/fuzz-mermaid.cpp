// Feeds arbitrary text to the Mermaid reader. A diagram it gives, normalised, must draw an SVG
// document that an XML reader accepts whole.
#include "TovraDiagrams/ProcessSVG.h"

#include <QtCore/QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto diagram = ProcessDiagram::fromMermaid(text);
    if (!diagram)
        return 0;
    const QString svg = ProcessSVG::svg(diagram->normalized());
    QXmlStreamReader reader(svg);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        std::fprintf(stderr, "fuzz-mermaid: the SVG is not well-formed: %s\n", qPrintable(reader.errorString()));
        std::abort();
    }
    return 0;
}
