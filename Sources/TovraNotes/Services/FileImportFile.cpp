// One file into one note by its kind, with the pictures of HTML pages and word-processor
// packages and the text of PDF pages.
#include "TovraNotes/Services/FileImportBatch.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCore/Blocks.h"
#include "TovraImportFormats/NoteFileConversion.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/NoteFileImport.h"
#include "TovraCore/ZipArchive.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraFoundation/ID.h"
#include "TovraMarkup/MarkdownImport.h"
#include "TovraMarkup/MarkupImportError.h"
#include "TovraPaperEngine/NotabilityImporter.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/OfficeDocument.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QTextDocument>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace tovra {

namespace {

using Case = FileImporter::Kind::Case;

// Cuts off just the last suffix, so "Trip.v2.md" gives "Trip.v2". PDF and document notes take this
// as their title unchanged; the HTML, Markdown and text conversions receive it and hand back a
// title of their own.
QString stemOf(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// Birth and change times from statx; the import moment without a birth time.
std::pair<Instant, Instant> fileDates(const QString &path)
{
    const Instant now = Instant::now();
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return {now, now};
    const auto instant = [](const statx_timestamp &t) {
        // Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12 * 1000 + 345 =
        // 12345.
        return Instant::fromMillis(std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
    };
    // statx can succeed and still leave a field unfilled, so the mask is checked for each time.
    // Without a birth time both results end up as the import moment, because an older change time
    // is raised to it below.
    const Instant created = (st.stx_mask & STATX_BTIME) ? instant(st.stx_btime) : now;
    const Instant modified = (st.stx_mask & STATX_MTIME) ? instant(st.stx_mtime) : created;
    // Keeps the change time from preceding the creation time. A copied file can have a change time
    // of 3000 ms and a birth time of 5000 ms; both then become 5000.
    return {created, modified < created ? created : modified};
}

QByteArray readWhole(const QString &path, std::int64_t limit)
{
    // Turns an oversized file away before it is read. A missing file counts as size 0 here,
    // passes, and then fails at the open below.
    if (FileImporter::size(path) > limit)
        throw FileImporter::ImportError(QStringLiteral("Too large to convert"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::Kind::notFound);
    // One byte more than allowed is requested, so a file that grew after the size check, or
    // reported too small a size, shows itself by filling that extra byte. Memory use stays bounded
    // by the limit either way.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw FileImporter::ImportError(QStringLiteral("Too large to convert"));
    return bytes;
}

bool isPictureName(const QString &name)
{
    // MatchExtension decides by the name alone, without opening the file, which lets
    // packagePictures ask about archive entries that have no path on disk.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name.toLower(), QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() && type.name().startsWith(QLatin1String("image/"));
}

// What an HTML conversion placed, written from its image callback.
struct PlacedImages {
    // Held for every access to keys: by the image callback when it inserts, and by convertHTML
    // when it copies the set out.
    std::mutex lock;
    QSet<QString> keys;
};

// importDocument dereferences the result without a check, so a new DocumentType needs a case here
// before it can reach that call.
std::optional<OfficeDocument::Format> officeFormat(FileImporter::DocumentType type)
{
    switch (type) {
    case FileImporter::DocumentType::officeOpenXML:
        return OfficeDocument::Format::docx;
    case FileImporter::DocumentType::openDocument:
        return OfficeDocument::Format::odt;
    case FileImporter::DocumentType::rtf:
        return OfficeDocument::Format::rtf;
    case FileImporter::DocumentType::rtfd:
        return OfficeDocument::Format::rtfd;
    case FileImporter::DocumentType::word97:
        return OfficeDocument::Format::doc;
    }
    return std::nullopt;
}

} // namespace

// Makes up to two attempts: the conversion that suits the kind, then, if that throws, a plain note
// holding the file as an attachment. Standard exceptions from either attempt end up in the item's
// outcome instead of reaching the caller.
FileImporter::Item FileImporter::importFile(const QString &path, const std::optional<QString> &notebook,
                                            Batch &batch) const
{
    Item item;
    item.name = QFileInfo(path).fileName();
    const Kind fileKind = kind(path);
    // The batch is shared between files, so a notice left by an earlier file that failed halfway
    // would otherwise be reported for this one.
    batch.notice.clear();
    try {
        item.noteID = importFileThrowing(path, fileKind, notebook, batch);
        item.outcome = fileKind.kind == Case::image || fileKind.kind == Case::other ? Item::Simple::attached
                                                                                    : Item::Simple::converted;
        item.notice = std::exchange(batch.notice, QString());
        return item;
    } catch (const std::exception &) {
        const std::exception_ptr error = std::current_exception();
        // The case is recognised by its message, so this text has to stay identical to the one
        // writeNote throws.
        const bool already =
            ifError<ImportError>(error, [](const ImportError &e) { return e.message() == u"Already imported"; })
                .value_or(false);
        // The second attempt is skipped where it can't help: images and other files were already
        // being attached, a note that is already here would gain a second copy, and a cancelled
        // import should stop.
        if (fileKind.kind == Case::image || fileKind.kind == Case::other || already || cancelled()) {
            item.outcome = Item::Failed{reason(error)};
            return item;
        }
    }
    try {
        // A separate batch keeps the fallback from touching the shared one. Its notice is dropped
        // too, as the outcome already tells that the conversion failed.
        Batch fresh;
        item.noteID = importFileThrowing(path, Kind{Case::other, std::nullopt}, notebook, fresh);
        item.outcome = Item::Simple::keptAsAttachment;
    } catch (const std::exception &) {
        item.noteID.reset();
        item.outcome = Item::Failed{reason(std::current_exception())};
    }
    return item;
}

QString FileImporter::writeNote(const QString &id, const QString &path, const std::optional<QString> &notebook,
                                const QString &title, std::vector<Block> blocks) const
{
    // A note gets at least one block, so an empty source still yields a note with a single default
    // block.
    if (blocks.empty())
        blocks.push_back(Block{});
    const auto [created, updated] = fileDates(path);
    const std::optional<NoteSummary> summary =
        resultOf(m_store->imports()
            .importNote(id, notebook, title, Blocks::build(blocks), created, updated, std::nullopt, false, std::nullopt));
    // An empty result means the store made no note for this ID. importFile relies on this exact
    // message to avoid attaching the file instead.
    if (!summary)
        throw ImportError(QStringLiteral("Already imported"));
    return summary->id;
}

QString FileImporter::importFileThrowing(const QString &path, const Kind &fileKind,
                                         const std::optional<QString> &notebook, Batch &batch) const
{
    const QString stem = stemOf(path);
    // The ID set aside for this path in the batch, or a new one. Links in HTML files are written
    // with the IDs from batch.noteIDs, so a note has to be stored under its reserved ID for those
    // links to reach it.
    const auto reserved = [&] { return batch.noteIDs.value(key(path), ID::make()); };
    switch (fileKind.kind) {
    case Case::markdown:
    case Case::text: {
        const QString text = NoteFileImport::decode(readWhole(path, maxTextBytes));
        // Text over the Markdown limit goes through the plain text conversion instead of failing;
        // the outcome remains "converted" and the notice carries the explanation.
        const bool markdown = fileKind.kind == Case::markdown && text.size() <= MarkdownImport::maxInputLength;
        if (fileKind.kind == Case::markdown && !markdown) // every word kept, as plain text, and the reason told
            batch.notice = MarkupImportError(MarkdownImport::maxInputLength, MarkupImportError::Unit::characters)
                               .userText(QFileInfo(path).fileName())
                         + QStringLiteral(" It came in as plain text.");
        const NoteFileConversion::Note note =
            markdown ? NoteFileConversion::markdown(text, stem) : NoteFileConversion::text(text, stem);
        return writeNote(reserved(), path, notebook, note.title, note.blocks);
    }
    case Case::html:
        return importHTMLFile(path, stem, reserved(), notebook, batch, true);
    case Case::pdf:
        return importPDF(path, reserved(), notebook);
    case Case::image:
    case Case::other:
        return writeNote(ID::make(), path, notebook, stem, {Block{importResource(path)}});
    case Case::note:
        try {
            return NotabilityImporter(*m_store).importNote(path, notebook, stem).noteID;
        } catch (const NotabilityImporter::ImportError &error) {
            // Rethrown as this class's own error because reason() passes on the message of that
            // type; otherwise the user would read just "Couldn't be read".
            throw ImportError(error.description());
        }
    case Case::document:
        return importDocument(path, *fileKind.document, reserved(), notebook, batch);
    case Case::enex:
    case Case::zip:
    case Case::folder:
        break;
    }
    // Archives, .enex files and folders end here, since they hold more than one note can take.
    // importFile answers the throw with its attachment attempt.
    throw ImportError(QStringLiteral("Not a file"));
}

// With ownTitle the title found by the conversion is used; importDocument passes false for HTML
// under a document's name, so that note is called after its file.
QString FileImporter::importHTMLFile(const QString &path, const QString &title, const QString &id,
                                     const std::optional<QString> &notebook, Batch &batch, bool ownTitle) const
{
    const QString text = NoteFileImport::decode(readWhole(path, maxTextBytes));
    auto [note, placed] = convertHTML(text, path, title, batch);
    const QString made = writeNote(id, path, notebook, ownTitle ? note.title : title, std::move(note.blocks));
    // Done after the note is stored: if writeNote throws, the batch doesn't list pictures as
    // placed in a note that was never made.
    batch.placedImages.unite(placed);
    return made;
}

QString FileImporter::importPDF(const QString &path, const QString &id, const std::optional<QString> &notebook) const
{
    // The PDF itself is stored first and closes the note, so a failure here stops the import
    // before any text is extracted.
    const BlockKind attachment = importResource(path);
    QStringList pages;
    // A PDF over the limit, or one whose text can't be had, isn't an error: the page list stays
    // empty and the note still carries the attachment.
    if (size(path) <= m_limits.maxPDFTextBytes) {
        // Untrusted PDFs are read by the media worker where there is one.
        const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed();
        const std::optional<QStringList> texts =
            worker ? worker->pdfPageTexts(MediaWorkerClient::Source::file(path), m_limits.maxPDFPages)
                   : ResourceMedia::pageTexts(path, m_limits.maxPDFPages);
        pages = texts.value_or(QStringList{});
    }
    NoteFileConversion::Note note = NoteFileConversion::pdf(pages, stemOf(path));
    note.blocks.push_back(Block{attachment});
    return writeNote(id, path, notebook, stemOf(path), std::move(note.blocks));
}

QString FileImporter::importDocument(const QString &path, DocumentType type, const QString &id,
                                     const std::optional<QString> &notebook, Batch &batch) const
{
    // The first bytes outrank the suffix. A .doc that starts with "{\rtf" is read as RTF, and one
    // that holds a web page goes to the HTML path.
    if (const std::optional<Kind> sniffed = sniff(path)) {
        if (sniffed->kind == Case::html)
            return importHTMLFile(path, stemOf(path), id, notebook, batch, false);
        // Has a value here: sniff returns either html, handled above, or a document with its type
        // set.
        type = *sniffed->document;
    }
    if (size(path) > maxDocumentBytes)
        throw ImportError(QStringLiteral("Too large to convert"));
    QTextDocument document;
    OfficeDocument::read(path, *officeFormat(type), document);
    // Keyed by position in the document, which is how blocksFromDocument puts each stored picture
    // back in its place. A picture that fails to import has no entry.
    std::map<int, BlockKind> placed;
    for (const auto &[position, resource] : Clipboard::documentAttachments(document)) {
        if (resource.kind != IncomingResource::Kind::data)
            continue;
        try {
            const ResourceInspection inspection = ResourceInspector::inspect(
                resource.data, resource.suggestedName.value_or(QStringLiteral("image")), std::nullopt, true);
            const ResourceRecord record =
                resultOf(m_store->resources().importResource(ID::make(), ResourceSource::fromData(resource.data), inspection));
            placed.emplace(position, blockFor(record));
        } catch (const std::exception &) { // left out of the note
        }
    }
    std::vector<Block> blocks = Clipboard::blocksFromDocument(document, 12, placed);
    const bool package = type == DocumentType::officeOpenXML || type == DocumentType::openDocument;
    // Pictures are taken straight from the package just when none came through the document, so
    // that they don't appear twice. Their positions are unknown by then, so they follow the text.
    if (placed.empty() && package)
        for (const BlockKind &picture :
             packagePictures(path, type == DocumentType::officeOpenXML ? QStringLiteral("word/media/")
                                                                        : QStringLiteral("Pictures/")))
            blocks.push_back(Block{picture});
    // Word-processor packages and .doc files also keep the original as the last block; RTF and
    // RTFD notes hold the converted content alone.
    if (package || type == DocumentType::word97)
        blocks.push_back(Block{importResource(path)});
    return writeNote(id, path, notebook, stemOf(path), std::move(blocks));
}

// Works in two passes: first every acceptable local picture is imported into batch.images, then
// the text is converted with callbacks that merely look things up. Pictures shared by several
// pages of a batch are thus stored once.
std::pair<NoteFileConversion::Note, QSet<QString>> FileImporter::convertHTML(const QString &text, const QString &path,
                                                                             const QString &stem, Batch &batch) const
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString rootKey = key(batch.root.value_or(folder));
    // The closing slash makes the prefix test stop at a folder boundary: with root "/a/notes",
    // "/a/notes2/x.png" is outside. A root of "/" already ends in one and gets no second.
    const QString inside = rootKey.endsWith(QLatin1Char('/')) ? rootKey : rootKey + QLatin1Char('/');
    for (const QString &reference : imageSources(text)) {
        const std::optional<QString> picture = resolvedKey(reference, folder);
        if (!picture || batch.images.contains(*picture) || !picture->startsWith(inside))
            continue;
        // The key has its links resolved, so what is checked here is what is read.
        const QFileInfo info(*picture);
        if (!info.isFile() || info.isSymLink() || !isPictureName(info.fileName()))
            continue;
        try {
            const ResourceInspection inspection = ResourceInspector::inspectFile(*picture, true);
            const ResourceRecord record =
                resultOf(m_store->resources().importResource(ID::make(), ResourceSource::fromFile(*picture), inspection));
            batch.images.insert(*picture, blockFor(record));
        } catch (const std::exception &) { // left out of the note
        }
    }
    // The callbacks read these copies, so they don't depend on the batch while the conversion
    // runs.
    const QHash<QString, BlockKind> images = batch.images;
    const QHash<QString, QString> noteIDs = batch.noteIDs;
    PlacedImages placed;
    NoteFileConversion::Note note = NoteFileConversion::html(
        text, stem,
        [&](const QString &reference) -> std::optional<BlockKind> {
            const std::optional<QString> picture = resolvedKey(reference, folder);
            if (!picture || !images.contains(*picture))
                return std::nullopt;
            std::lock_guard lock(placed.lock);
            placed.keys.insert(*picture);
            return images.value(*picture);
        },
        [&](const QString &target) -> std::optional<QString> {
            const std::optional<QString> file = resolvedKey(target, folder);
            if (!file || !noteIDs.contains(*file))
                return std::nullopt;
            return NoteLink{noteIDs.value(*file), std::nullopt}.href();
        });
    std::lock_guard lock(placed.lock);
    return {std::move(note), placed.keys};
}

std::vector<BlockKind> FileImporter::packagePictures(const QString &path, const QString &folder) const
{
    std::vector<BlockKind> out;
    std::vector<ZipArchive::Entry> entries;
    try {
        entries = ZipArchive::entries(path, {maxPackageEntries, m_limits.maxArchiveBytes, std::int64_t(1) << 30});
    } catch (const std::exception &) {
        return out;
    }
    int looked = 0;
    for (const ZipArchive::Entry &entry : entries) {
        if (!entry.name.startsWith(folder) || entry.isDirectory())
            continue;
        // Counts each file in the picture folder, including those that turn out not to be
        // pictures, so the limit also bounds the work spent on skipped entries.
        if (++looked > maxPackagePictures)
            break;
        const QString name = QFileInfo(entry.name).fileName();
        if (!isPictureName(name))
            continue;
        try {
            const QByteArray bytes = ZipArchive::read(path, entry, maxPackagePictureBytes);
            const ResourceInspection inspection = ResourceInspector::inspect(bytes, name, std::nullopt, true);
            const ResourceRecord record =
                resultOf(m_store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection));
            out.push_back(blockFor(record));
        } catch (const std::exception &) { // that entry is skipped
        }
    }
    return out;
}

BlockKind FileImporter::importResource(const QString &path) const
{
    const ResourceInspection inspection = ResourceInspector::inspectFile(path, true);
    return blockFor(resultOf(m_store->resources().importResource(ID::make(), ResourceSource::fromFile(path), inspection)));
}

} // namespace tovra
