// The text of one attachment file, for search: recognised in pictures, the text layer of
// PDFs (pages without one recognised, at most 50), office documents, HTML and plain text.
// Every stage has a fixed bound (see the constants). Static functions without state; they
// run on the calling thread (the job worker's, or the job runner's through the in-process
// performer).
#pragma once

#include "TovraCore/ExtractableText.h"
#include "TovraStore/ExtractedText.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/TextRecognizer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra::TextExtraction {

inline constexpr int ocrPixelSize = 4096;
inline constexpr int maxPDFPages = 2000;
inline constexpr int maxRecognizedPages = 50;
inline constexpr int pdfRenderPixelSize = 2400;
inline constexpr qsizetype maxCharacters = 1000000;
inline constexpr std::int64_t maxDocumentBytes = 67108864;
inline constexpr std::int64_t maxTextFileBytes = 8388608;

struct Method {
    enum class Kind { ocr, pdf, document, html, plainText };
    Kind kind = Kind::plainText;
    ExtractableText::DocumentFormat format = ExtractableText::DocumentFormat::rtf; // Kind::document
    friend bool operator==(const Method &, const Method &) = default;
};

// Makes the recogniser a job uses; the default makes tesseract's.
using RecognizerFactory = std::function<std::unique_ptr<TextRecognizer>()>;

// None: the attachment has no extractable text.
std::optional<Method> method(ResourceKind kind, const std::optional<QString> &typeIdentifier);
// Throws ExtractionFailure (missing, unreadable) and whatever the recogniser throws.
// `cancelled` is asked between PDF pages; a true answer throws ExtractionCancelled.
ExtractedText extract(const QString &path, ResourceKind kind, const std::optional<QString> &typeIdentifier,
                      const RecognizerFactory &recognizer = {}, const std::function<bool()> &cancelled = {});

ExtractedText pdfText(const QString &path, TextRecognizer &recognizer, const std::function<bool()> &cancelled = {});
// "" for documents over the size caps or with unreadable ZIP directories; throws unreadable.
QString documentText(const QString &path, ExtractableText::DocumentFormat format);
QByteArray readTextFile(const QString &path);
QString plainText(const QString &path);
QString normalize(const QString &text);

// The job was stopped between two steps.
struct ExtractionCancelled : std::runtime_error {
    ExtractionCancelled() : std::runtime_error("cancelled") {}
};

} // namespace tovra::TextExtraction
