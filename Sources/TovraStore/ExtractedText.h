// The text found in one attachment and where it came from; the job worker protocol and the
// resource_text table carry the source's raw value. A plain value; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <optional>
#include <stdexcept>

namespace tovra {

struct ExtractedText {
    enum class Source { ocr, pdf, document, text, none };

    Source source = Source::none;
    QString text;

    // Nothing to index: what every extraction that ends without text returns.
    static ExtractedText empty() { return {}; }
    friend bool operator==(const ExtractedText &, const ExtractedText &) = default;
};

QString rawValue(ExtractedText::Source source);
// Exactly one of the five raw values; any other text gives none.
std::optional<ExtractedText::Source> extractedTextSource(const QString &raw);

// Why extraction or thumbnail making failed for a file: `missing` (no file at the path; not
// worth retrying) or `unreadable` (the file can't be opened or decoded by its method).
class ExtractionFailure : public AppError {
public:
    enum class Kind { missing, unreadable };
    explicit ExtractionFailure(Kind kind)
        : AppError(kind == Kind::missing ? "missing" : "unreadable"), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace tovra
