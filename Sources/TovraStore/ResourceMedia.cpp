/*
 * Turns attachment pictures into bounded thumbnails, and PDF pages into text or bounded bitmaps. A
 * picture goes from its header through the inspector's limits to Qt's reader, or to the HEIF path,
 * which prefers the media worker. A PDF is opened twice: the Qt interface supplies page counts,
 * text and drawing, while a core document exposes the raw streams that are weighed before a page
 * is drawn. Previews go to the worker when one is installed and otherwise open, weigh and draw
 * here, while text extraction runs in this process under one mutex.
 */
#include "TovraStore/ResourceMedia.h"

#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <libheif/heif.h>
#include <poppler/qt6/poppler-qt6.h>
// The page budget needs the page's raw objects, which only poppler's core interface shows.
#include <poppler/GlobalParams.h>
#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace tovra::ResourceMedia {

namespace {

constexpr int kMaxContentStreams = 1000;
constexpr int kMaxForms = 1000;
// Both byte budgets are totals over the streams collected from one page, not limits for a single
// stream.
constexpr std::int64_t kMaxDeclaredBytes = 1048576;
constexpr std::int64_t kMaxDecodedBytes = 4194304;

// Expects a device whose header has already passed the inspector's limits. The result fits in a
// square of `limit` pixels with its proportions kept, so 4032x3024 at limit 1024 becomes 1024x768,
// and a smaller picture keeps its size.
std::optional<QImage> decodeHEIF(QIODevice &device, int limit)
{
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed()) {
        // A file is handed over by name, so its bytes are not read here; another device, such as
        // the in-memory buffer, is read whole and sent as data.
        if (auto *file = qobject_cast<QFile *>(&device))
            return worker->heifPicture(MediaWorkerClient::Source::file(file->fileName()), limit);
        if (!device.seek(0))
            return std::nullopt;
        return worker->heifPicture(MediaWorkerClient::Source::data(device.readAll()), limit);
    }
    device.seek(0);
    // libheif reads straight from this array without copying it, so it has to stay alive and
    // unchanged until the context is freed.
    const QByteArray bytes = device.readAll();
    heif_context *ctx = heif_context_alloc();
    std::optional<QImage> out;
    heif_image_handle *handle = nullptr;
    if (heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        heif_image *image = nullptr;
        // With no decoding options given, libheif applies the rotation and mirroring stored in the
        // picture, so no orientation step follows here.
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            == heif_error_Ok) {
            int stride = 0;
            const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            const int w = heif_image_get_width(image, heif_channel_interleaved);
            const int h = heif_image_get_height(image, heif_channel_interleaved);
            if (pixels && w > 0 && h > 0) {
                // This QImage only borrows the pixels owned by `image`. The result must therefore
                // be a scaled or deep copy made before the release below; returning `full` itself
                // would leave it pointing at freed memory.
                QImage full(pixels, w, h, stride, QImage::Format_RGBA8888);
                out = (w > limit || h > limit) ? full.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                               : full.copy();
            }
            heif_image_release(image);
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return out;
}

// Poppler's messages go to a process-wide function, so replacing it once with an empty one is
// enough; the flag makes this hold when several threads open their first PDF together.
void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant()); });
}

// Core poppler needs its global parameters; the Qt interface keeps its own while a document
// lives, so ours live for the process.
void ensureGlobalParams()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams)
            globalParams = std::make_unique<GlobalParams>();
    });
}

// The stream's own claim about its encoded size. A missing, non-integer or negative length counts
// as 0, so such a stream is held back only by the decoded budget, and a negative value can't lower
// the sum.
std::int64_t declaredLength(Stream *stream)
{
    Dict *dict = stream->getDict();
    if (!dict)
        return 0;
    const Object length = dict->lookup("Length");
    if (!length.isInt() && !length.isInt64())
        return 0;
    const std::int64_t v = length.isInt() ? length.getInt() : length.getInt64();
    return v < 0 ? 0 : v;
}

// Collects the page's content streams and form XObjects, then adds up their declared lengths and
// finally their decoded bytes. False means over budget or no usable page dictionary; a page with
// no such streams weighs nothing and passes.
bool weighPage(Page *page)
{
    if (!page)
        return false;
    // The page's own dictionary: what it inherits from the page tree is not weighed.
    const Object pageObject = page->getDoc()->getXRef()->fetch(page->getRef());
    if (!pageObject.isDict())
        return false;
    std::vector<Object> streams;
    Object contents = page->getContents();
    if (contents.isStream()) {
        // The vector takes over the object, which keeps its stream alive for both passes below.
        streams.push_back(std::move(contents));
    } else if (contents.isArray()) {
        const int n = std::min(contents.arrayGetLength(), kMaxContentStreams);
        for (int i = 0; i < n; ++i) {
            Object element = contents.arrayGet(i);
            if (element.isStream())
                streams.push_back(std::move(element));
        }
    }
    const Object resources = pageObject.dictLookup("Resources");
    if (resources.isDict()) {
        const Object xobjects = resources.dictLookup("XObject");
        if (xobjects.isDict()) {
            Dict *dict = xobjects.getDict();
            int forms = 0;
            // The cap counts forms found, not entries looked at, so images and other XObjects are
            // stepped over without using it up.
            for (int i = 0; i < dict->getLength() && forms < kMaxForms; ++i) {
                Object value = dict->getVal(i);
                if (!value.isStream() || !value.streamGetDict())
                    continue;
                const Object subtype = value.streamGetDict()->lookup("Subtype");
                if (subtype.isName("Form")) {
                    streams.push_back(std::move(value));
                    ++forms;
                }
            }
        }
    }
    // The cheap pass comes first because it decodes nothing: two streams declaring 600000 bytes
    // each make 1200000, over 1048576, and the page is refused at once. A sum exactly at the limit
    // passes.
    std::int64_t declared = 0;
    for (Object &s : streams) {
        declared += declaredLength(s.getStream());
        if (declared > kMaxDeclaredBytes)
            return false;
    }
    std::int64_t decoded = 0;
    unsigned char buffer[65536];
    for (Object &s : streams) {
        Stream *stream = s.getStream();
        stream->reset();
        // Decoding goes through one fixed 64 KiB buffer and the bytes are thrown away, so a small
        // stream that expands enormously costs little memory. The total is checked after each
        // chunk, so it passes the limit by less than one buffer before the loop stops.
        for (int n; (n = stream->doGetChars(sizeof buffer, buffer)) > 0;) {
            decoded += n;
            if (decoded > kMaxDecodedBytes) {
                stream->close();
                return false;
            }
        }
        stream->close();
    }
    return true;
}

} // namespace

std::optional<QImage> thumbnail(QIODevice &device, int maxPixelSize, std::int64_t maxImagePixels)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    const std::optional<ResourceInspector::ImageHeader> header = ResourceInspector::readImageHeader(device);
    const ResourceInspector::Content content = ResourceInspector::imageContent(header, maxImagePixels);
    // The code below leans on this check: by the inspector's contract, kind image means there is a
    // header with a positive size within both limits, which is why `header`, `width` and `height`
    // are then dereferenced without further tests.
    if (content.kind != ResourceKind::image)
        return std::nullopt;
    const int limit = std::min(maxPixelSize, maxPreviewPixelSize);
    if (header->typeIdentifier == QLatin1String(TypeIdentifiers::heic)
        || header->typeIdentifier == QLatin1String(TypeIdentifiers::heif))
        return decodeHEIF(device, limit);
    // Reading the header moved the device, and the image reader starts from the current position.
    device.seek(0);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // The inspector's estimate already bounds the decode.
    reader.setAllocationLimit(int(ResourceLimits::maxDecodeBytes / 1048576) * 2);
    const std::int64_t w = *header->width, h = *header->height; // stored, before orientation
    // Capped at 1 so that small pictures are not enlarged. The long side is the same before and
    // after a quarter turn, so the stored size serves here: 4000x3000 at limit 1000 gives 0.25 and
    // 1000x750. A 10000x10 strip at limit 256 would round to a height of 0, hence the minimum of
    // 1.
    const double scale = std::min(1.0, double(limit) / double(std::max(w, h)));
    if (scale < 1.0)
        reader.setScaledSize(QSize(std::max<int>(1, int(std::lround(double(w) * scale))),
                                   std::max<int>(1, int(std::lround(double(h) * scale)))));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> thumbnail(const QString &path, int maxPixelSize)
{
    QFile file(path);
    if (maxPixelSize <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return thumbnail(file, maxPixelSize, ResourceLimits::maxImagePixels);
}

std::optional<QImage> thumbnail(const QByteArray &data, int maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return thumbnail(buffer, maxPixelSize, ResourceLimits::maxImagePixels);
}

struct PDFFile::Data {
    std::unique_ptr<Poppler::Document> document;
    std::unique_ptr<PDFDoc> core;
    QByteArray bytes; // kept alive for the core document's stream
};

// The constructor and destructor are defined here because Data is complete only in this file, and
// the unique_ptr needs the full type to delete it.
PDFFile::PDFFile(std::unique_ptr<Data> data) : d(std::move(data)) {}
PDFFile::~PDFFile() = default;

namespace {

// Takes ownership and hands the document back ready to draw, or null when it didn't load or the
// empty password doesn't open it. A true result from unlock() means the document is still locked.
std::unique_ptr<Poppler::Document> unlocked(std::unique_ptr<Poppler::Document> document)
{
    if (!document)
        return nullptr;
    if (document->isLocked() && (document->unlock(QByteArray(), QByteArray()) || document->isLocked()))
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);
    return document;
}

} // namespace

std::unique_ptr<PDFFile> PDFFile::open(const QString &path)
{
    silencePoppler();
    auto data = std::make_unique<Data>();
    data->document = unlocked(Poppler::Document::load(path));
    if (!data->document)
        return nullptr;
    ensureGlobalParams();
    // The second, core document on the same file, used for the page budget and page geometry. It
    // gets the same empty passwords that opened the first.
    data->core = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()),
                                          GooString(""), GooString(""));
    // The constructor is private, so make_unique can't reach it.
    return std::unique_ptr<PDFFile>(new PDFFile(std::move(data)));
}

std::unique_ptr<PDFFile> PDFFile::open(const QByteArray &bytes)
{
    silencePoppler();
    auto data = std::make_unique<Data>();
    data->bytes = bytes;
    data->document = unlocked(Poppler::Document::loadFromData(data->bytes));
    if (!data->document)
        return nullptr;
    ensureGlobalParams();
    // MemStream points into `data->bytes` and copies nothing; the document built on it takes
    // ownership of the stream object, but not of the bytes.
    auto *stream = new MemStream(data->bytes.constData(), 0, data->bytes.size(), Object(objNull));
    data->core = std::make_unique<PDFDoc>(stream, GooString(""), GooString(""));
    return std::unique_ptr<PDFFile>(new PDFFile(std::move(data)));
}

// False also covers a file that can't be loaded at all, so it doesn't mean that open() will
// succeed.
bool PDFFile::isLocked(const QString &path)
{
    silencePoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    return document && document->isLocked() && (document->unlock(QByteArray(), QByteArray()) || document->isLocked());
}

int PDFFile::pageCount() const
{
    return d->document->numPages();
}

QString PDFFile::text(int index) const
{
    const std::unique_ptr<Poppler::Page> page = d->document->page(index);
    // An empty rectangle asks poppler for the text of the whole page.
    return page ? page->text(QRectF()) : QString();
}

// Rebuilds lines from word boxes in the order poppler lists them. The line's top and bottom widen
// as words join it, so later words are tested against the whole line so far, not its first word.
QString PDFFile::lineText(int index) const
{
    const std::unique_ptr<Poppler::Page> page = d->document->page(index);
    if (!page)
        return {};
    std::vector<PageLine> lines;
    double lastRight = 0;
    const Poppler::TextBox *runsOn = nullptr; // the box the previous one continues into, with no space
    for (const std::unique_ptr<Poppler::TextBox> &word : page->textList()) {
        const QRectF box = word->boundingBox();
        const double middle = box.center().y();
        // A word starts a new line when it leaves the line's height or goes back to the left.
        const bool sameLine = !lines.empty() && middle >= lines.back().top && middle <= lines.back().bottom
                              && box.left() >= lastRight - 0.5;
        if (!sameLine) {
            lines.push_back({word->text(), box.top(), box.bottom()});
        } else {
            PageLine &line = lines.back();
            // Boxes of separate text blocks that share a line are separate words, as a text dump
            // lays them out; only a word's own continuation joins without a space.
            if (runsOn != word.get() && !line.text.isEmpty() && !line.text.back().isSpace())
                line.text += QLatin1Char(' ');
            line.text += word->text();
            line.top = std::min(line.top, box.top());
            line.bottom = std::max(line.bottom, box.bottom());
        }
        if (word->hasSpaceAfter())
            lines.back().text += QLatin1Char(' ');
        // Kept only for comparing addresses: when the next box listed is this one, the two are
        // pieces of one word and join without a space.
        runsOn = word->hasSpaceAfter() ? nullptr : word->nextWord();
        lastRight = box.right();
    }
    return joinedLines(lines);
}

QString joinedLines(const std::vector<PageLine> &lines)
{
    QString out;
    const PageLine *previous = nullptr;
    for (const PageLine &line : lines) {
        qsizetype start = 0;
        qsizetype end = line.text.size();
        const auto newline = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028); };
        while (start < end && newline(line.text[start]))
            ++start;
        while (end > start && newline(line.text[end - 1]))
            --end;
        if (start == end)
            continue;
        if (previous) {
            // Measured from the last line that was written, since skipped ones don't become
            // `previous`. Lines at 100-112 and 114-126 have a gap of 2, under half of 12, and get
            // one line feed; a next line at 135 leaves 9 and gets two. A line higher up the page,
            // such as the top of another column, has a negative gap and gets one.
            const double gap = line.top - previous->bottom;
            const double taller = std::max(previous->bottom - previous->top, line.bottom - line.top);
            out += taller / 2 < gap ? QStringLiteral("\n\n") : QStringLiteral("\n");
        }
        out += QStringView(line.text).mid(start, end - start).trimmed();
        previous = &line;
    }
    return out;
}

namespace {

// One mutex shared by both pageTexts overloads; a function-local static is initialised safely even
// when threads first arrive together.
std::mutex &pageTextMutex()
{
    static std::mutex mutex;
    return mutex;
}

// None means the PDF didn't open, whereas an opened PDF with no pages, or a `maxPages` of 0 or
// less, gives an empty list.
std::optional<QStringList> textsOf(const std::unique_ptr<PDFFile> &pdf, int maxPages)
{
    if (!pdf)
        return std::nullopt;
    QStringList out;
    const int pages = std::min(pdf->pageCount(), maxPages);
    for (int i = 0; i < pages; ++i)
        out << pdf->lineText(i);
    return out;
}

} // namespace

std::optional<QStringList> pageTexts(const QString &path, int maxPages)
{
    // Taken before the file is opened and released only after the temporary PDFFile is destroyed,
    // so loading, reading and closing all happen under the lock.
    std::lock_guard lock(pageTextMutex());
    return textsOf(PDFFile::open(path), maxPages);
}

std::optional<QStringList> pageTexts(const QByteArray &data, int maxPages)
{
    std::lock_guard lock(pageTextMutex());
    return textsOf(PDFFile::open(data), maxPages);
}

bool PDFFile::isReasonable(int index) const
{
    if (!d->core || !d->core->isOk() || index < 0 || index >= d->core->getNumPages())
        return false;
    // Core poppler numbers pages from 1, while this class counts from 0.
    return weighPage(d->core->getPage(index + 1));
}

// Weighs the page first, then works out the bitmap size from the crop box and lets poppler draw at
// the matching resolution. Unlike thumbnail(), it enlarges small pages to reach the requested
// size.
std::optional<QImage> PDFFile::render(int index, int maxPixelSize) const
{
    if (maxPixelSize <= 0 || !isReasonable(index))
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = d->document->page(index);
    if (!page)
        return std::nullopt;
    Page *core = d->core->getPage(index + 1);
    const PDFRectangle *box = core->getCropBox();
    // The corners may be stored in either order, so the differences are taken without sign.
    const double boxW = std::abs(box->x2 - box->x1), boxH = std::abs(box->y2 - box->y1);
    if (boxW < 1 || boxH < 1)
        return std::nullopt;
    // The double remainder brings negative angles into 0 to 359: -90 becomes 270, which counts as
    // a quarter turn and swaps the sides.
    const int rotation = ((core->getRotate() % 360) + 360) % 360;
    const bool quarter = rotation == 90 || rotation == 270;
    const double W = quarter ? boxH : boxW, H = quarter ? boxW : boxH;
    // A 612x792 point page at size 1000 gives about 1.263, so the bitmap is 773x1000 and is drawn
    // at about 90.9 dpi, as a point is 1/72 inch. Turned by 90 degrees, the same page becomes
    // 1000x773.
    const double s = double(std::min(maxPixelSize, maxPreviewPixelSize)) / std::max(W, H);
    const int width = std::max(1, int(std::lround(W * s)));
    const int height = std::max(1, int(std::lround(H * s)));
    const double dpi = 72.0 * s;
    QImage image = page->renderToImage(dpi, dpi, 0, 0, width, height);
    if (image.isNull())
        return std::nullopt;
    // Never an alpha channel: whatever stayed transparent is white.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

std::optional<QImage> pdfPreview(const QString &path, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    // The worker is asked before anything is opened here, so with one installed this process does
    // not parse the PDF for a preview.
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed())
        return worker->pdfPreview(MediaWorkerClient::Source::file(path), maxPixelSize).image;
    const std::unique_ptr<PDFFile> file = PDFFile::open(path);
    if (!file || file->pageCount() < 1)
        return std::nullopt;
    return file->render(0, maxPixelSize);
}

std::optional<QImage> pdfPreview(const QByteArray &data, int maxPixelSize, int page)
{
    if (maxPixelSize <= 0 || page < 0)
        return std::nullopt;
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed())
        return worker->pdfPreview(MediaWorkerClient::Source::data(data), maxPixelSize, page).image;
    const std::unique_ptr<PDFFile> file = PDFFile::open(data);
    // Page numbers start at 0, so a three-page PDF accepts 0 to 2; an empty one has no acceptable
    // number.
    if (!file || file->pageCount() <= page)
        return std::nullopt;
    return file->render(page, maxPixelSize);
}

} // namespace tovra::ResourceMedia
