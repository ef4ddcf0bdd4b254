/*
 * Brings one package into the store in an order where each step feeds the next. Pictures become
 * attachments first, because the conversion needs their ids keyed by image index; the session then
 * becomes pages, each page's inline ink is sealed, and the finished paper note is stored. The
 * remaining package files are gathered afterwards into a second note that names the first by
 * title. Unusable pictures and files are passed over, while an unreadable package, a refused
 * conversion or an unsaved paper note ends the import with an ImportError.
 */
#include "TovraPaperEngine/NotabilityImporter.h"

#include "TovraCore/Blocks.h"
#include "TovraNotability/NotabilityImport.h"
#include "TovraNotability/NotabilityPackage.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraFoundation/ID.h"
#include "TovraInk/PNG.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <cmath>
#include <map>

namespace tovra {
namespace {

// Room for the largest picture a crop may open (100,000,000 pixels at four bytes), in MiB.
constexpr int cropAllocationLimit = 400;

QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Identifies a picture by path and crop, so one file cropped in two ways gives two attachments
// while an exact repeat shares one. Seventeen significant digits tell any two different doubles
// apart. For example, "a.png" with the crop 0, 0, 10.5, 20 gives "a.png#0,0,10.5,20,".
QString pictureKey(const NotabilityFormat::Image &image)
{
    QString key = image.relativePath;
    if (image.crop) {
        key += QLatin1Char('#');
        for (double v : *image.crop)
            key += QString::number(v, 'g', 17) + QLatin1Char(',');
    }
    return key;
}

} // namespace

// Each member is built from the one before it, so this relies on the class declaring m_reason,
// m_description and m_what in that order. The UTF-8 copy is kept as a member because what() hands
// out a pointer into it.
NotabilityImporter::ImportError::ImportError(QString reason)
    : m_reason(std::move(reason)),
      m_description(NotabilityFormat::Failure::message() + QStringLiteral(" (") + m_reason + QLatin1Char(')')),
      m_what(m_description.toStdString())
{
}

QString NotabilityImporter::title(const std::vector<std::optional<QString>> &candidates)
{
    for (const auto &candidate : candidates) {
        if (!candidate)
            continue;
        // Cleaning comes before the emptiness test, so a name made only of spaces falls through to
        // the next candidate.
        const QString clean = TextSanitizer::sanitize(*candidate).trimmed();
        if (clean.isEmpty())
            continue;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, clean);
        int graphemes = 0;
        // Counts grapheme boundaries rather than UTF-16 units, so the cut can't split an emoji or
        // a combined accent. The position at the 500th boundary is a UTF-16 index, which is what
        // left() takes. A title of exactly 500 graphemes comes back whole.
        while (finder.toNextBoundary() >= 0) {
            if (++graphemes == maxTitleLength)
                return clean.left(finder.position());
        }
        return clean;
    }
    return QStringLiteral("Notability Note");
}

std::optional<QByteArray> NotabilityImporter::cropped(const QByteArray &bytes, const std::vector<double> &crop)
{
    if (crop.size() != 4)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // 400 MiB is 419,430,400 bytes, just above the 400,000,000 that the largest accepted picture
    // needs at four bytes a pixel. Raising maxCropPixels means raising this limit too.
    reader.setAllocationLimit(cropAllocationLimit);
    const QSize size = reader.size(); // from the header, before anything is decoded
    // One side is widened to 64 bits before multiplying: 50,000 by 50,000 is 2,500,000,000, which
    // an int can't hold.
    if (size.width() <= 0 || size.height() <= 0 || std::int64_t(size.width()) * size.height() > maxCropPixels)
        return std::nullopt;

    // Outward to whole pixels, then inside the picture; in double so absurd crops don't overflow.
    const double x0 = std::floor(crop[0]), y0 = std::floor(crop[1]);
    // The far edge is rounded from the sum, not from the width alone: x 10.4 with width 5.2 covers
    // pixels 10 up to 16, six columns, so no partly covered pixel is lost.
    const double x1 = std::ceil(crop[0] + crop[2]), y1 = std::ceil(crop[1] + crop[3]);
    const double left = std::max(x0, 0.0), top = std::max(y0, 0.0);
    const double right = std::min(x1, double(size.width())), bottom = std::min(y1, double(size.height()));
    // Written as negated comparisons so that a NaN in the crop, which passes through the clamping
    // above, is refused here as well.
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return std::nullopt;
    // A crop that covers the whole picture yields none, and importImage then stores the original
    // bytes instead of a re-encoded copy.
    if (left < 0.5 && top < 0.5 && std::abs(right - left - size.width()) < 0.5
        && std::abs(bottom - top - size.height()) < 0.5)
        return std::nullopt;

    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The conversions to int can't overflow, because all four edges now lie within the picture.
    const QImage cut = image.copy(int(left), int(top), int(right - left), int(bottom - top));
    const auto rgba = RGBAImage::fromImage(cut, std::nullopt);
    if (cut.isNull() || !rgba)
        return std::nullopt;
    return PNG::encode(*rgba);
}

// None means that this picture is skipped and the import goes on; an exception ends the whole
// import. When no cut can be made the uncropped picture is stored.
std::optional<QString> NotabilityImporter::importImage(const NotabilityFormat::Image &image,
                                                       const NotabilityPackage &package) const
{
    std::optional<QByteArray> bytes;
    try {
        bytes = package.read(image.relativePath, package.limits().maxFileBytes);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    QString filename = lastComponent(image.relativePath);
    if (image.crop) {
        if (auto cut = cropped(*bytes, *image.crop)) {
            bytes = std::move(cut);
            // The extension has to follow the new bytes, which are PNG whatever the source was:
            // "a.b.jpg" becomes "a.b.png".
            filename = QFileInfo(filename).completeBaseName() + QStringLiteral(".png");
        }
    }
    const ResourceInspection inspection = ResourceInspector::inspect(*bytes, filename, std::nullopt, true);
    if (inspection.kind != ResourceKind::image)
        return std::nullopt;
    try {
        const ResourceRecord record =
            resultOf(m_store.resources().importResource(ID::make(), ResourceSource::fromData(*bytes), inspection));
        return record.kind == ResourceKind::image ? std::optional(record.id) : std::nullopt;
    } catch (const StoreError &error) {
        // Only the size refusal concerns this one picture. Other store errors are passed on, so
        // they aren't mistaken for a skipped picture.
        if (error.kind() == StoreError::Kind::resourceTooLarge)
            return std::nullopt;
        throw;
    }
}

NotabilityImporter::Report NotabilityImporter::importNote(const QString &path, const std::optional<QString> &notebookID,
                                                          const std::optional<QString> &fallbackTitle) const
{
    std::optional<NotabilityPackage> package;
    NotabilityFormat::Session session;
    try {
        package.emplace(path);
        session = package->session();
    } catch (const NotabilityFormat::Failure &failure) {
        throw ImportError(failure.reason());
    }
    const std::optional<NotabilityFormat::Metadata> metadata = package->metadata();

    Report report;
    // In order of preference: the metadata's name, the session's name, the caller's fallback, then
    // the file's own name without its extension.
    report.title = title({metadata ? metadata->name : std::nullopt, session.name, fallbackTitle,
                          QFileInfo(path).completeBaseName()});

    // Keyed by position in session.images. A picture that fails leaves a gap instead of shifting
    // later ones: if image 1 of 0 to 2 fails, the keys are 0 and 2. The cache holds successes
    // only, so a repeat of a failed picture is tried again.
    std::map<std::int64_t, QString> pictures;
    std::map<QString, QString> cache;
    for (std::size_t j = 0; j < session.images.size(); ++j) {
        const QString key = pictureKey(session.images[j]);
        if (const auto seen = cache.find(key); seen != cache.end()) {
            pictures[std::int64_t(j)] = seen->second;
            continue;
        }
        if (const auto id = importImage(session.images[j], *package)) {
            cache[key] = *id;
            pictures[std::int64_t(j)] = *id;
        }
    }

    NotabilityImport::Result converted;
    try {
        converted = NotabilityImport::paper(session, pictures, [] { return ID::make(); });
    } catch (const NotabilityFormat::Failure &failure) {
        throw ImportError(failure.reason());
    }
    for (PaperPage &page : converted.paper.pages) {
        const std::vector<QByteArray> entries = PaperSealing::inlineEntries(page);
        // A page without inline ink has nothing to seal, so no chunk is made for it.
        if (entries.empty())
            continue;
        const InkChunk chunk = resultOf(m_store.paper().sealInk(entries));
        // The chunk must be stored before this line, since the sealed page refers to it by
        // resource id.
        page = PaperSealing::seal(page, chunk.resourceID);
    }

    const auto created = metadata && metadata->created ? metadata->created : session.created;
    const Instant createdAt = created ? Instant::fromDateTime(*created) : Instant::now();
    const Instant modifiedAt = metadata && metadata->modified ? Instant::fromDateTime(*metadata->modified) : createdAt;
    // Keeps the note from being updated before it was created: created at second 2,000 and
    // modified at 1,500 gives an update time of 2,000.
    const Instant updatedAt = modifiedAt.secondsSince1970 < createdAt.secondsSince1970 ? createdAt : modifiedAt;

    const QString noteID = ID::make();
    const DocNode document(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{converted.paper.node()});
    const auto stored = resultOf(m_store.imports()
                            .importNote(noteID, notebookID, report.title, document, createdAt, updatedAt, std::nullopt,
                                        false, std::nullopt));
    if (!stored)
        throw ImportError(QStringLiteral("the note couldn't be saved"));

    report.noteID = noteID;
    report.pages = std::int64_t(converted.paper.pages.size());
    report.strokes = converted.strokes;
    report.images = converted.images;
    report.skippedImages = converted.skippedImages;
    report.skippedStrokes = converted.skippedStrokes;
    report.hasText = !session.text.trimmed().isEmpty();

    std::vector<Block> files;
    // The cap applies to members tried, not members stored: with 250 files the last 50 are never
    // opened, even if some of the first 200 fail.
    for (const QString &member : package->otherFiles().mid(0, maxFiles)) {
        try {
            const auto bytes = package->read(member, package->limits().maxFileBytes);
            if (!bytes)
                continue;
            const ResourceInspection inspection =
                ResourceInspector::inspect(*bytes, lastComponent(member), std::nullopt, true);
            const ResourceRecord record =
                resultOf(m_store.resources().importResource(ID::make(), ResourceSource::fromData(*bytes), inspection));
            Block block;
            block.kind = record.kind == ResourceKind::image
                             ? BlockKind::image(ImageAttributes{record.id})
                             : BlockKind::attachment(AttachmentAttributes{record.id, record.filename});
            // Reached only after the member was stored, so files.size() counts the successes that
            // the report gives.
            files.push_back(std::move(block));
        } catch (const std::exception &) { // a file that can't be read or stored is left behind
        }
    }
    // Without any stored file there is no companion note, and filesNoteID stays empty.
    if (files.empty())
        return report;

    Block intro;
    intro.inlines.push_back(Inline::run(QStringLiteral("The PDFs and recordings of the Notability note “") + report.title
                                        + QStringLiteral("”. Its pages are the Paper Note “") + report.title
                                        + QStringLiteral("”.")));
    std::vector<Block> blocks{std::move(intro)};
    blocks.insert(blocks.end(), files.begin(), files.end());
    const auto filesNote = resultOf(m_store.imports()
                               .importNote(ID::make(), notebookID, report.title + QStringLiteral(" — files"),
                                           Blocks::build(blocks, [] { return ID::make(); }), createdAt, updatedAt,
                                           std::nullopt, false, std::nullopt));
    // By now the paper note exists, so a companion note that the store doesn't return raises no
    // error; the report simply shows no files.
    if (filesNote) {
        report.filesNoteID = filesNote->id;
        report.files = std::int64_t(files.size());
    }
    return report;
}

} // namespace tovra
