// Which attachments have text that can be extracted and how (by their type identifier),
// and the readable text of an HTML page. Pure functions without state; any thread.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace tovra {

struct ExtractableText {
    enum class DocumentFormat { rtf, docx, doc, odt };

    struct Format {
        enum class Kind { document, html, plainText };
        Kind kind = Kind::plainText;
        DocumentFormat document = DocumentFormat::rtf; // for Kind::document
        friend bool operator==(const Format &, const Format &) = default;
        static Format of(DocumentFormat f) { return {Kind::document, f}; }
        static Format html() { return {Kind::html, DocumentFormat::rtf}; }
        static Format plainText() { return {Kind::plainText, DocumentFormat::rtf}; }
    };

    // The 43 element names whose tags break the line in htmlText.
    static const QSet<QString> &lineElements();

    // The stored identifier when there is one, else the declared type of the file name's
    // extension, else of the MIME type; none otherwise.
    static std::optional<QString> typeIdentifier(const std::optional<QString> &stored, const QString &filename,
                                                 const std::optional<QString> &mimeType);
    // None: no extractable text.
    static std::optional<Format> format(const std::optional<QString> &typeIdentifier);
    // The readable text of an HTML text, at most `maxCharacters` characters.
    // REQUIRES: maxCharacters >= 0.
    static QString htmlText(const QString &html, qsizetype maxCharacters);
};

} // namespace tovra
