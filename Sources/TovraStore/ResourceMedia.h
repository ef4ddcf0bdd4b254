// Attachment pictures decoded and PDF pages drawn into bounded bitmaps: the limits of the
// inspector apply before a pixel is decoded, and a page's drawing instructions are weighed
// (declared, then decoded length with an early stop) before it is drawn. Every function
// answers none instead of throwing. With a MediaWorkerClient installed, PDF previews and HEIF
// pictures are made in its worker process and only the pixels come back. No state; any
// thread (each call opens its own files).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace tovra::ResourceMedia {

// No picture made here is larger on its long side.
inline constexpr int maxPreviewPixelSize = 8192;

// An inline picture within the pixel and decode limits, upright (orientation applied), at
// most `maxPixelSize` (and 8192) on its long side; never enlarged.
std::optional<QImage> thumbnail(QIODevice &device, int maxPixelSize, std::int64_t maxImagePixels);
std::optional<QImage> thumbnail(const QString &path, int maxPixelSize);
std::optional<QImage> thumbnail(const QByteArray &data, int maxPixelSize);

// An opened PDF (the empty password tried): page texts, the page budget and drawing.
class PDFFile {
public:
    // None when it doesn't open or stays locked.
    static std::unique_ptr<PDFFile> open(const QString &path);
    static std::unique_ptr<PDFFile> open(const QByteArray &data);
    // Whether the file opens as a PDF that wants a password other than the empty one.
    static bool isLocked(const QString &path);
    ~PDFFile();

    int pageCount() const;
    // The page's text layer; empty without one. REQUIRES: 0 <= index < pageCount().
    QString text(int index) const;
    // The page's words grouped into lines and joined as joinedLines joins them.
    // REQUIRES: 0 <= index < pageCount().
    QString lineText(int index) const;
    // Content streams (first 1000 of an array) and form XObjects (first 1000) within 1 MiB
    // declared and 4 MiB decoded.
    bool isReasonable(int index) const;
    // The page upright on white, no alpha, its long side `maxPixelSize` (at most 8192);
    // none when over budget, its crop box is under a point, or the size is below 1.
    std::optional<QImage> render(int index, int maxPixelSize) const;

private:
    struct Data;
    explicit PDFFile(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
};

// One line of a page's text with its top and bottom (y grows downwards, in points).
struct PageLine {
    QString text;
    double top = 0;
    double bottom = 0;
};
// The lines in order, newline characters trimmed from their ends and empty ones skipped:
// joined by a line feed, or by two where the gap to the line above is more than half the
// taller line's height.
QString joinedLines(const std::vector<PageLine> &lines);
// The texts of the first `maxPages` pages of a PDF (one per page, none for a page that can't
// be had); none when it doesn't open. One call at a time in this process, as poppler's
// global state wants.
std::optional<QStringList> pageTexts(const QString &path, int maxPages);
std::optional<QStringList> pageTexts(const QByteArray &data, int maxPages);

// The first page drawn; none for a locked or empty PDF.
std::optional<QImage> pdfPreview(const QString &path, int maxPixelSize);
// The page (from 0) drawn; none for a locked PDF or a page it doesn't have.
std::optional<QImage> pdfPreview(const QByteArray &data, int maxPixelSize, int page = 0);

} // namespace tovra::ResourceMedia
