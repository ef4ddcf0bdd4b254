/*
 * Turns a paper note into a PDF, into PNG pages or into a standalone HTML page. PNG export runs in
 * a chain: write draws each page with the paper renderer into a temporary PDF, pngs rasterises
 * that PDF, and writePNGs stores the results. HTML export takes another path: materials collects
 * ink entries and copies pictures, then page hands them through two lookup callbacks to
 * SharedPaperSVG, which builds the SVG. Both paths pick pictures by the same test and take text
 * box HTML from the same source.
 */
#include "TovraExport/PaperPDF.h"

#include "TovraCore/PaperRules.h"
#include "TovraExport/ExportFiles.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraMarkup/PaperExport.h"
#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEngine/StoreInkChunks.h"
#include "TovraPaperGeometry/PaperSVG.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceRecord.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QUuid>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

#include <climits>
#include <cmath>
#include <mutex>

namespace tovra {

namespace {

// QSet has no fixed iteration order, so the ids are sorted to make the same note ask the store in
// the same order on each run.
std::vector<QString> paperExportIDs(const QSet<QString> &ids)
{
    std::vector<QString> list(ids.cbegin(), ids.cend());
    std::sort(list.begin(), list.end());
    return list;
}

// An absent role and an empty role count the same. An image with some other role is not a picture
// of the page.
bool isPaperPicture(const ResourceRecord &record)
{
    return record.kind == ResourceKind::image && (!record.role || record.role->isEmpty());
}

// Points to whole pixels, never less than 1, so a very thin page still gives an image. At 300 dpi
// the scale is 300 / 72, and 612 points become 2550 pixels.
int paperPixels(double scale, double points)
{
    const double value = std::round(scale * points);
    // Tested while still a double, because converting NaN or an out-of-range double to int is
    // undefined. The limit also bounds each side before any image is allocated.
    if (!std::isfinite(value) || value > double(INT_MAX / 8))
        throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
    return std::max(1, int(value));
}

} // namespace

std::optional<PaperExportResolution> PaperExportResolution::fromRawValue(int raw)
{
    // The cast to Value comes only after this test, so no instance made from a raw number holds
    // anything but the two listed values.
    if (raw == dpi150 || raw == dpi300)
        return PaperExportResolution(Value(raw));
    return std::nullopt;
}

PaperExportResolution PaperExportResolution::fromStored(const std::optional<int> &stored)
{
    // An empty optional compares unequal to 300, so a missing setting falls to 150 dpi, as does a
    // stored 200.
    return PaperExportResolution(stored == 300 ? dpi300 : dpi150);
}

const std::vector<PaperExportResolution> &PaperExportResolution::allCases()
{
    static const std::vector<PaperExportResolution> cases{PaperExportResolution(dpi150), PaperExportResolution(dpi300)};
    return cases;
}

// A page node that can't be read as a PaperPage is passed to the minimal writer instead of failing
// the export.
QString SharedPaperSVG::pageSVG(const DocNode &page, int number, const DocNode &paper,
                                const PaperDrawingContext &context) const
{
    const std::optional<PaperPage> typed = PaperPage::fromNode(page);
    if (!typed)
        return MinimalPaperSVG().pageSVG(page, number, paper, context);
    PaperSVG::Options options;
    // The callbacks are copied into the lambdas, so the options hold no reference to the context
    // itself. What those callbacks refer to must still live until the SVG is built.
    const auto inkEntries = context.inkEntries;
    options.geometry.readChunk = [inkEntries](const QString &id, std::int64_t index) -> std::optional<QByteArray> {
        if (!inkEntries)
            return std::nullopt;
        const std::optional<std::vector<QByteArray>> entries = inkEntries(id);
        // The index is checked as a signed number before the cast, since -1 cast to size_t would
        // become a huge index. With 3 entries, indexes 0 to 2 are answered and 3 gives nothing.
        if (!entries || index < 0 || index >= std::int64_t(entries->size()))
            return std::nullopt;
        return (*entries)[std::size_t(index)];
    };
    const auto link = context.resourceLink;
    // An unknown picture id, or a context without a link callback, gives an empty link rather than
    // an error.
    options.imageHref = [link](const QString &id) { return link ? link(id).value_or(QString()) : QString(); };
    options.textHTML = [](const PaperTextBox &box) { return PaperExport::bodyHTML(box.paragraphs); };
    return PaperSVG::page(*typed, options);
}

PaperPDF::Materials PaperPDF::materials(const DocNode &document, NoteStore &store, const QString &folder,
                                        const QString &prefix)
{
    Materials result;
    const DocNode *paper = PaperNote::paper(document);
    if (!paper)
        return result;
    const std::vector<ResourceRecord> records =
        resultOf(store.resources().resources(paperExportIDs(PaperRules::resourceIDs(*paper))));
    std::vector<ResourceRecord> pictures;
    for (const ResourceRecord &record : records) {
        // Ink is sorted out by role before the picture test. A chunk the store has no entries for
        // stays out of the map, so a later lookup of its id gives nothing rather than an empty
        // list.
        if (record.role == QString::fromLatin1(ResourceRole::ink)) {
            if (std::optional<std::vector<QByteArray>> entries = resultOf(store.paper().inkEntries(record.id)))
                result.ink.insert(record.id, std::move(*entries));
        } else if (isPaperPicture(record)) {
            pictures.push_back(record);
        }
    }
    // With no pictures the copy is skipped altogether, so a note of ink and text alone causes no
    // file work here.
    if (!pictures.empty())
        result.links = ExportFiles::copyResources(pictures, store, QDir(folder).filePath(prefix), prefix);
    return result;
}

QString PaperPDF::page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                       const DocNode &document, NoteStore &store, const QString &folder, const QString &prefix)
{
    const Materials found = materials(document, store, folder, prefix);
    PaperDrawingContext context;
    // Both lookups hold `found` by reference. That works because the HTML is finished, as a plain
    // string, before this method returns and `found` goes.
    context.inkEntries = [&found](const QString &id) -> std::optional<std::vector<QByteArray>> {
        const auto it = found.ink.constFind(id);
        return it == found.ink.cend() ? std::nullopt : std::optional<std::vector<QByteArray>>(*it);
    };
    context.resourceLink = [&found](const QString &id) -> std::optional<QString> {
        const auto it = found.links.constFind(id);
        return it == found.links.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    return PaperExport::page(title, subtitle, forPrint, document, context, SharedPaperSVG());
}

namespace {

// A text box's paragraphs with their formatting, from the same HTML the page's text box gets:
// the editor's 14-pixel text, 4 points in from the box's edges.
bool drawFormattedText(const PaperTextBox &box, QPainter &painter, const QRectF &rect)
{
    const QString html = PaperExport::bodyHTML(box.paragraphs);
    // False is returned before the painter is touched, so the caller can tell that nothing was
    // drawn. After true, the painter's origin is still at the box's corner.
    if (html.isEmpty())
        return false;
    QTextDocument text;
    QFont font = text.defaultFont();
    // A pixel size, unlike a point size, doesn't depend on a device's resolution. On the 72 dpi
    // PDF that write makes, one unit is one point, so the text is 14 points high.
    font.setPixelSize(14);
    text.setDefaultFont(font);
    text.setDocumentMargin(4);
    text.setTextWidth(rect.width());
    text.setHtml(html);
    painter.translate(rect.topLeft());
    // As the plain text does, it may run on to twice the box's height.
    text.drawContents(&painter, QRectF(0, 0, rect.width(), 2 * rect.height()));
    return true;
}

} // namespace

// Builds the whole PDF in memory and touches the destination only at the end, so a failure while
// drawing leaves whatever was there before.
int PaperPDF::write(const QString &title, const DocNode &document, NoteStore &store, const QString &destination)
{
    using RenderError = PDFRenderer::RenderError;
    const DocNode *node = PaperNote::paper(document);
    const std::optional<Paper> paper = node ? Paper::fromNode(*node) : std::nullopt;
    if (!paper || paper->pages.empty())
        throw RenderError(RenderError::Kind::renderFailed);
    // Every page is checked before drawing starts, so a bad size on the last page fails at once
    // rather than after the others are drawn.
    for (const PaperPage &page : paper->pages)
        if (!std::isfinite(page.width) || !std::isfinite(page.height) || page.width <= 0 || page.height <= 0)
            throw RenderError(RenderError::Kind::renderFailed);

    // Pictures are decoded when a page first draws them.
    std::map<QString, ResourceRecord> pictures;
    for (const ResourceRecord &record :
         resultOf(store.resources().resources(paperExportIDs(PaperRules::resourceIDs(*node)))))
        if (isPaperPicture(record))
            pictures.emplace(record.id, record);
    // Shared pointers let copies of the callback use one cache, and let a const lambda add to it.
    // The lock is held through decoding, so two threads asking for the same id decode it once.
    auto decoded = std::make_shared<std::map<QString, QImage>>();
    auto decodedLock = std::make_shared<std::mutex>();
    NoteStore *library = &store;
    const PaperRenderer::Images images = [pictures, decoded, decodedLock,
                                          library](const QString &id) -> std::optional<QImage> {
        const std::lock_guard lock(*decodedLock);
        // A null image in the map marks an id that is unknown or couldn't be decoded. It is
        // remembered like a good one, so a picture used on ten pages isn't read ten times just to
        // fail.
        if (const auto known = decoded->find(id); known != decoded->end())
            return known->second.isNull() ? std::nullopt : std::optional<QImage>(known->second);
        QImage image;
        if (const auto record = pictures.find(id); record != pictures.end()) {
            try {
                image = QImage::fromData(library->resources().resourceDataSynchronously(record->second));
            } catch (const AppError &) {
                image = QImage(); // drawn as the placeholder
            }
        }
        decoded->emplace(id, image);
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    };
    auto cache = std::make_shared<PaperInkCache>(std::make_shared<StoreInkChunks>(store), 4096);
    const PaperRenderer renderer(cache, images, drawFormattedText);

    // Declaration order matters: the painter is destroyed first, then the writer, the buffer and
    // the bytes, so on a throw each still has what it writes to.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, so page sizes serve directly as drawing rectangles,
    // and the zero margins below put the origin at the page's corner.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("TovraNotes"));
    if (!title.isEmpty())
        writer.setTitle(title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const auto pageSize = [](const PaperPage &page) {
        // ExactMatch keeps the page's own size. A fuzzy match could turn 594 by 841 points into
        // A4, which is 595 by 842.
        return QPageSize(QSizeF(page.width, page.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    };
    // The first page starts when the painter begins, so its size has to be set before that. Later
    // pages get theirs just before newPage for the same reason.
    writer.setPageSize(pageSize(paper->pages.front()));
    QPainter painter;
    if (!painter.begin(&writer))
        throw RenderError(RenderError::Kind::renderFailed);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < paper->pages.size(); ++i) {
        const PaperPage &page = paper->pages[i];
        if (i > 0) {
            writer.setPageSize(pageSize(page));
            if (!writer.newPage())
                throw RenderError(RenderError::Kind::renderFailed);
        }
        // Loading is waited for, so the page isn't painted while its ink is still on the way.
        cache->load(page, false).waitForFinished();
        renderer.draw(page, painter, QRectF(0, 0, page.width, page.height));
        cache->retain({});
    }
    // Ending the painter writes the closing part of the PDF into the buffer. Until then the bytes
    // aren't a complete document, so this must succeed before they go to disk.
    if (!painter.end())
        throw RenderError(RenderError::Kind::renderFailed);
    buffer.close();
    // Mode 0600 lets only the file's owner read and write it.
    ExportFiles::writeAtomically(destination, bytes, 0600);
    return int(paper->pages.size());
}

std::vector<QByteArray> PaperPDF::pngs(const QString &pdf, double dpi)
{
    using RenderError = PDFRenderer::RenderError;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->isLocked())
        throw RenderError(RenderError::Kind::renderFailed);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);
    // The drawing scale is held between 0.5 and 600 / 72: 20 dpi is drawn at 36, 300 at 300 and
    // 1200 at 600. The density tag below keeps the requested value, 11811 dots per metre for 300
    // dpi.
    const double scale = dpi > 600 ? 600.0 / 72 : std::max(dpi / 72, 0.5);
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    std::vector<QByteArray> result;
    for (int n = 0; n < document->numPages(); ++n) {
        const std::unique_ptr<Poppler::Page> page = document->page(n);
        if (!page)
            continue;
        const QSizeF box = page->pageSizeF();
        const int width = paperPixels(scale, box.width());
        const int height = paperPixels(scale, box.height());
        // The resolution comes from the limited scale, not from `dpi`, so that it agrees with the
        // width and height worked out above.
        const QImage rendered = page->renderToImage(72 * scale, 72 * scale, 0, 0, width, height);
        if (rendered.isNull())
            throw RenderError(RenderError::Kind::renderFailed);
        // Transparent areas come out white.
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image's density is set and the image is
            // saved.
            QPainter painter(&image);
            painter.drawImage(0, 0, rendered);
        }
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            throw RenderError(RenderError::Kind::renderFailed);
        result.push_back(std::move(png));
    }
    return result;
}

QStringList PaperPDF::writePNGs(const QString &title, const DocNode &document, NoteStore &store,
                                const QString &folder, const QString &name, double dpi, const QString &scratch)
{
    if (!QDir().mkpath(scratch))
        throw ExportFileError(QStringLiteral("make the scratch folder"), scratch);
    // The random id keeps exports that share a scratch folder from writing over each other's PDF.
    const QString pdf = QDir(scratch).filePath(QStringLiteral("TovraNotes-Paper-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".pdf"));
    // Set up before write runs, so the PDF is removed on every way out, including a throw from
    // write or pngs. If no file was made yet, the removal simply fails without harm.
    struct RemoveAfterExport {
        QString path;
        ~RemoveAfterExport() { QFile::remove(path); }
    } temporary{pdf};
    write(title, document, store, pdf);
    const std::vector<QByteArray> images = pngs(pdf, dpi);
    // The target folder is made only after every page has been rasterised, so a failed rendering
    // leaves no empty folder behind.
    if (!QDir().mkpath(folder))
        throw ExportFileError(QStringLiteral("make the folder"), folder);
    QStringList written;
    const QDir target(folder);
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Names count from 1: the first two images for "Plan" become "Plan page 1.png" and "Plan
        // page 2.png".
        const QString path = target.filePath(name + QStringLiteral(" page ") + QString::number(i + 1)
                                             + QStringLiteral(".png"));
        ExportFiles::writeAtomically(path, images[i], 0600);
        written.push_back(path);
    }
    return written;
}

} // namespace tovra
