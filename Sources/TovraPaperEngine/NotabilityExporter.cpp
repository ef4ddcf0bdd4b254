/*
 * Gathers a paper note from the store and writes it out as a Notability export. input() loads the
 * note, pulls chunked ink into the strokes, converts the pictures to PNG and draws the first
 * page's thumbnail, in that order, since the thumbnail needs both the inlined ink and the decoded
 * pictures. write() passes the result to the format writer, and exportNote() does the same into
 * memory. A stroke or picture that can't be read is skipped rather than failing the export.
 */
#include "TovraPaperEngine/NotabilityExporter.h"

#include "TovraInk/PNG.h"
#include "TovraPaperEngine/InkChunks.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QBuffer>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <cmath>
#include <set>

namespace tovra {
namespace {

// Room for the largest picture the export takes (100,000,000 pixels at four bytes), in MiB.
constexpr int pictureAllocationLimit = 400;

std::optional<QByteArray> png(const QImage &image)
{
    const auto rgba = RGBAImage::fromImage(image, std::nullopt);
    if (!rgba)
        return std::nullopt;
    return PNG::encode(*rgba);
}

std::optional<QImage> decoded(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Qt's default limit is lower and would refuse large pictures that the pixel check still
    // admits.
    reader.setAllocationLimit(pictureAllocationLimit);
    const QSize size = reader.size();
    // Asking for the size first rejects an oversized picture before its pixels are allocated. The
    // product needs 64 bits: 50,000 by 50,000 is 2,500,000,000, more than an int holds. Some
    // formats report no size up front, so the decoded image is checked again below.
    if (size.isValid() && std::int64_t(size.width()) * size.height() > NotabilityExporter::maxPicturePixels)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0
        || std::int64_t(image.width()) * image.height() > NotabilityExporter::maxPicturePixels)
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QByteArray> NotabilityExporter::thumbnail(const PaperPage &page, const std::map<QString, QImage> &images)
{
    // The width is fixed and the height follows the page's proportions. A page width under 1
    // counts as 1, which avoids dividing by zero.
    const double scale = thumbnailWidth / std::max(page.width, 1.0);
    const double height = std::round(page.height * scale);
    // Has to precede the cast to int, which is undefined for NaN or a value out of range. A height
    // that rounds to zero still gets one pixel row.
    if (!std::isfinite(height) || height > 1e9)
        return std::nullopt; // no bitmap that tall can be made
    const int pixelHeight = std::max(1, int(height));
    // This cache has no chunks behind it, so only inline ink is drawn; input() inlines the strokes
    // before it calls here.
    auto cache = std::make_shared<PaperInkCache>(std::make_shared<UnavailableInkChunks>(), 32);
    const PaperRenderer renderer(cache, [&images](const QString &id) -> std::optional<QImage> {
        const auto found = images.find(id);
        return found == images.end() ? std::nullopt : std::optional(found->second);
    });
    QImage bitmap(thumbnailWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.setColorSpace(QColorSpace::SRgb);
    bitmap.fill(Qt::transparent);
    {
        // The scope ends the painter before the bitmap is read for encoding.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        renderer.draw(page, painter, QRectF(0, 0, page.width, page.height));
    }
    return png(bitmap);
}

// Throws NotPaper when the document has no paper node or the node can't be parsed. Errors from
// loading the note itself also reach the caller, unlike those of single strokes and pictures.
NotabilityExport::Input NotabilityExporter::input(const QString &noteID) const
{
    const auto [note, document] = resultOf(m_store.notes().note(noteID));
    const DocNode *node = PaperNote::paper(document);
    std::optional<Paper> paper = node ? Paper::fromNode(*node) : std::nullopt;
    if (!paper)
        throw NotPaper();

    for (PaperPage &page : paper->pages) {
        for (PaperObject &object : page.objects) {
            InkStroke *stroke = object.ink();
            if (!stroke || stroke->isInline())
                continue;
            try {
                const auto points = resultOf(m_store.paper().inkPoints(*stroke));
                // Only this in-memory copy of the paper changes; nothing is written back to the
                // store.
                if (points)
                    stroke->points = InkStroke::Inline{InkCodec::encodeBase64(InkCodec::encode(*points))};
            } catch (const std::exception &) { // the stroke stays in its chunk; the writer counts it
            }
        }
    }

    NotabilityExport::Input input;
    input.title = note.title.isEmpty() ? QStringLiteral("Untitled") : note.title;
    input.created = QDateTime::fromMSecsSinceEpoch(note.createdAt.millis(), Qt::UTC);
    input.modified = QDateTime::fromMSecsSinceEpoch(note.updatedAt.millis(), Qt::UTC);
    input.paper = *paper;

    // Decoded pictures are kept only for the first page's thumbnail: one may be 400 MB.
    std::set<QString> onFirstPage;
    if (!paper->pages.empty()) {
        for (const PaperObject &object : paper->pages.front().objects) {
            if (const PaperImage *image = object.image())
                onFirstPage.insert(image->resourceID);
        }
    }
    std::map<QString, QImage> kept;
    for (const PaperPage &page : paper->pages) {
        for (const PaperObject &object : page.objects) {
            const PaperImage *image = object.image();
            // A picture shown by several objects is converted once. One that failed isn't in the
            // map, so the next object showing it tries again.
            if (!image || input.pictures.count(image->resourceID))
                continue;
            try {
                const auto record = resultOf(m_store.resources().resource(image->resourceID));
                if (!record)
                    continue;
                const auto picture = decoded(resultOf(m_store.resources().resourceData(*record)));
                if (!picture)
                    continue;
                const auto bytes = png(*picture);
                if (!bytes)
                    continue;
                // The size is that of the decoded image, so it matches the PNG bytes beside it.
                input.pictures[image->resourceID] = {*bytes, picture->width(), picture->height()};
                if (onFirstPage.count(image->resourceID))
                    kept[image->resourceID] = *picture;
            } catch (const std::exception &) { // left out; the writer counts every object showing it
            }
        }
    }
    // front() needs a page, so a paper without any has no thumbnail. It can also stay empty when
    // the bitmap can't be made.
    if (!paper->pages.empty())
        input.thumbnail = thumbnail(paper->pages.front(), kept);
    return input;
}

NotabilityExporter::Written NotabilityExporter::write(const QString &noteID, QIODevice &device,
                                                      const NotabilityExport::MakeUUID &givenMakeUUID) const
{
    // The input is complete before the device is touched, so a missing note or NotPaper leaves
    // nothing half written.
    const NotabilityExport::Input made = input(noteID);
    // Random ids unless the caller supplies a generator, which can make the output's ids
    // repeatable.
    const NotabilityExport::MakeUUID makeUUID =
        givenMakeUUID ? givenMakeUUID : NotabilityExport::MakeUUID([] { return QUuid::createUuid(); });
    return {NotabilityExport::write(made, makeUUID, device), made.title};
}

// Holds the whole export in memory; for a large note, write() can go straight to a file instead.
// The buffer writes into out.data, so the bytes are in place once write() returns.
NotabilityExporter::Exported NotabilityExporter::exportNote(const QString &noteID,
                                                           const NotabilityExport::MakeUUID &makeUUID) const
{
    Exported out;
    QBuffer buffer(&out.data);
    buffer.open(QIODevice::WriteOnly);
    Written written = write(noteID, buffer, makeUUID);
    out.summary = written.summary;
    out.title = std::move(written.title);
    return out;
}

} // namespace tovra
