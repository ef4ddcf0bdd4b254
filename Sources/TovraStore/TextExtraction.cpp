/*
 * Turns a file into cleaned plain text of bounded length and records how the text was obtained.
 * extract picks a method from the resource kind and type identifier, runs the matching reader and
 * passes its output through normalize, so readers may return raw text with mixed line breaks.
 * Pictures and PDF pages with little text go to a recognizer from the caller's factory or, without
 * one, to Tesseract. Page and character limits shorten the text, while an oversized office
 * document yields none. Unreadable files raise ExtractionFailure; types with no known text give an
 * empty result.
 */
#include "TovraStore/TextExtraction.h"

#include "TovraCore/NoteFileImport.h"
#include "TovraStore/OfficeText.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>

namespace tovra::TextExtraction {

namespace {

using Source = ExtractedText::Source;

ExtractionFailure unreadable()
{
    return ExtractionFailure(ExtractionFailure::Kind::unreadable);
}

// Grapheme clusters.
qsizetype characterCount(const QString &text)
{
    // Each boundary after the start closes one cluster, so a letter followed by a combining accent
    // counts once and empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // A cluster takes at least one code unit, so text this short can't hold more than count
    // clusters and needs no scan.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        at = next;
    }
    // The cut falls on a cluster boundary, so no surrogate pair or accented letter is split.
    return text.left(at);
}

bool isLineBreak(char16_t c)
{
    // Several of these are control characters, so normalize must test for them before it turns
    // controls into spaces.
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace


std::optional<Method> method(ResourceKind kind, const std::optional<QString> &typeIdentifier)
{
    // For images and PDFs the kind alone decides; the type identifier matters only for the rest.
    if (kind == ResourceKind::image)
        return Method{Method::Kind::ocr};
    if (kind == ResourceKind::pdf)
        return Method{Method::Kind::pdf};
    const std::optional<ExtractableText::Format> format = ExtractableText::format(typeIdentifier);
    if (!format)
        return std::nullopt;
    switch (format->kind) {
    case ExtractableText::Format::Kind::document: return Method{Method::Kind::document, format->document};
    case ExtractableText::Format::Kind::html: return Method{Method::Kind::html};
    case ExtractableText::Format::Kind::plainText: break;
    }
    return Method{Method::Kind::plainText};
}

ExtractedText extract(const QString &path, ResourceKind kind, const std::optional<QString> &typeIdentifier,
                      const RecognizerFactory &recognizer, const std::function<bool()> &cancelled)
{
    const std::optional<Method> m = method(kind, typeIdentifier);
    // The type is judged before the file is looked for, so an unsupported type gives an empty
    // result even when its file is missing.
    if (!m)
        return ExtractedText::empty();
    if (!QFileInfo::exists(path))
        throw ExtractionFailure(ExtractionFailure::Kind::missing);
    // Called only in the picture and PDF branches, so other formats never create a recognizer.
    auto makeRecognizer = [&] { return recognizer ? recognizer() : TextRecognizer::tesseract(); };
    ExtractedText result;
    switch (m->kind) {
    case Method::Kind::ocr: {
        const std::optional<QImage> picture = ResourceMedia::thumbnail(path, ocrPixelSize);
        if (!picture)
            throw unreadable();
        result = {Source::ocr, makeRecognizer()->recognize(*picture)};
        break;
    }
    case Method::Kind::pdf: {
        const auto r = makeRecognizer();
        result = pdfText(path, *r, cancelled);
        break;
    }
    case Method::Kind::document:
        result = {Source::document, documentText(path, m->format)};
        break;
    case Method::Kind::html:
        result = {Source::text,
                  ExtractableText::htmlText(NoteFileImport::decode(readTextFile(path)), maxCharacters)};
        break;
    case Method::Kind::plainText:
        result = {Source::text, plainText(path)};
        break;
    }
    result.text = normalize(result.text);
    // Text that normalises to nothing also drops its source, so callers see one form of empty
    // result.
    return result.text.isEmpty() ? ExtractedText::empty() : result;
}

ExtractedText pdfText(const QString &path, TextRecognizer &recognizer, const std::function<bool()> &cancelled)
{
    const std::unique_ptr<ResourceMedia::PDFFile> pdf = ResourceMedia::PDFFile::open(path);
    if (!pdf) {
        // Locked with a password we don't have: nothing to read, not a failure.
        if (ResourceMedia::PDFFile::isLocked(path))
            return ExtractedText::empty();
        throw unreadable();
    }
    QStringList entries;
    qsizetype total = 0;
    int textPages = 0, recognized = 0;
    const int pages = std::min(pdf->pageCount(), maxPDFPages);
    for (int i = 0; i < pages; ++i) {
        // Asked once per page, so a page being recognized finishes first. Throwing discards the
        // text gathered so far.
        if (cancelled && cancelled())
            throw ExtractionCancelled();
        if (!pdf->isReasonable(i)) {
            // An empty entry keeps the page's place without reading or rendering it.
            entries.append(QString());
            continue;
        }
        const QString text = pdf->text(i);
        // Scalars, not code units: a letter outside the first plane counts once.
        qsizetype visible = 0;
        for (const char32_t c : text.toUcs4())
            if (!QChar::isSpace(c))
                ++visible;
        QString entry = text;
        // A page with 15 visible characters or fewer, perhaps just a page number, is tried as a
        // scan; 16 are enough to keep its own text.
        if (visible > 15) {
            ++textPages;
        } else if (recognized < maxRecognizedPages) {
            if (const std::optional<QImage> picture = pdf->render(i, pdfRenderPixelSize)) {
                // Counts rendered pages even if their recognized text is then rejected, because
                // the limit bounds the work; a page that fails to render uses none of it.
                ++recognized;
                const QString found = recognizer.recognize(*picture);
                // The longer text wins and a tie keeps the PDF's own: "Page 3" with 6 characters
                // gives way to 400 recognized ones.
                if (characterCount(found) > characterCount(text))
                    entry = found;
            }
        }
        entries.append(entry);
        total += characterCount(entry);
        // The page that crosses the limit is kept whole; normalize makes the exact cut.
        if (total > 999999)
            break;
    }
    // One page with enough text of its own makes the source pdf, even if nine others were
    // recognized.
    return {recognized > 0 && textPages == 0 ? Source::ocr : Source::pdf, entries.join(QLatin1Char('\n'))};
}

QString documentText(const QString &path, ExtractableText::DocumentFormat format)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxDocumentBytes)
        return {};
    using DF = ExtractableText::DocumentFormat;
    if (format == DF::docx || format == DF::odt) {
        // A small package can unpack to far more, so the size of its XML parts is tested before
        // they are read. An unknown size is treated like one that is too large.
        const std::optional<std::int64_t> xml = ZipDirectory::uncompressedSize(path, [](const QString &name) {
            return name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"));
        });
        if (!xml || *xml > OfficeText::maxPackageXMLBytes)
            return {};
    }
    std::optional<QString> text;
    switch (format) {
    case DF::docx: text = OfficeText::docx(path); break;
    case DF::odt: text = OfficeText::odt(path); break;
    case DF::doc: text = OfficeText::doc(path); break;
    case DF::rtf: {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw unreadable();
        text = OfficeText::rtf(file.read(maxDocumentBytes));
        break;
    }
    }
    // No value means the reader failed, unlike an empty string, which is a document without text.
    if (!text)
        throw unreadable();
    return *text;
}

QByteArray readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    QByteArray bytes = file.read(maxTextFileBytes);
    // A failed read can return empty bytes, which without this test would pass for an empty file.
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    return bytes;
}

QString plainText(const QString &path)
{
    QByteArray bytes = readTextFile(path);
    // UTF-16 text is full of zero bytes, so its byte order mark must be recognised before the
    // zero-byte test below, which takes such a file for binary and returns no text.
    const bool utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    if (!utf16) {
        if (bytes.left(8192).contains('\0'))
            return {};
        if (bytes.size() == maxTextFileBytes) {
            // The cap may have cut a character in two: drop its first bytes rather than repair them.
            for (int drop = 1; drop <= 3; ++drop) {
                const QByteArray shorter = bytes.left(bytes.size() - drop);
                // Broken UTF-8 decodes to replacement characters and doesn't encode back to the
                // same bytes, so equality proves a clean end. If three bytes of a four-byte
                // character remain, the third try succeeds. Bytes in another encoding can fail all
                // three tries and stay as they are.
                if (QString::fromUtf8(shorter).toUtf8() == shorter) {
                    bytes = shorter;
                    break;
                }
            }
        }
    }
    return NoteFileImport::decode(bytes);
}

QString normalize(const QString &text)
{
    QStringList lines;
    qsizetype total = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Runs one step past the end so that a last line without a break is also taken.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineBreak(text[i].unicode()))
            continue;
        QString line = text.mid(start, i - start);
        // A carriage return and line feed pair is skipped as one break.
        if (i < n && text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
        // Controls such as tabs become spaces before trimming, so "a\r\n\r\n\tb" ends as "a" and
        // "b" on two lines.
        for (QChar &c : line)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        lines.append(line);
        // The extra one stands for the line break that joining adds.
        total += characterCount(line) + 1;
        if (total > 999999)
            break;
    }
    return firstCharacters(lines.join(QLatin1Char('\n')), maxCharacters);
}

} // namespace tovra::TextExtraction
