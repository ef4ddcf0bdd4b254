/*
 * Maps each text source to its stored name and back, with one switch as the single table for both
 * directions.
 */
#include "TovraStore/ExtractedText.h"

namespace tovra {

QString rawValue(ExtractedText::Source source)
{
    switch (source) {
    case ExtractedText::Source::ocr: return QStringLiteral("ocr");
    case ExtractedText::Source::pdf: return QStringLiteral("pdf");
    case ExtractedText::Source::document: return QStringLiteral("document");
    case ExtractedText::Source::text: return QStringLiteral("text");
    case ExtractedText::Source::none: break;
    }
    return QStringLiteral("none");
}

std::optional<ExtractedText::Source> extractedTextSource(const QString &raw)
{
    // A new source must be added to this list too, or its name won't read back. Case counts: "PDF"
    // gives nothing.
    for (auto s : {ExtractedText::Source::ocr, ExtractedText::Source::pdf, ExtractedText::Source::document,
                   ExtractedText::Source::text, ExtractedText::Source::none})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace tovra
