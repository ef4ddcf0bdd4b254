// Exports to PDF over a fresh library, fortunes text with a fixed seed. Each figure is printed
// beside its floor from the same run and the ratio:
// - note_pdf: a note of about 30 pages (headings, a 200-row table, two pictures) written by the
//   note PDF writer (work folder, loading through its own scheme, picture decoding, measuring,
//   page breaks, one print, slicing into pages with footers, atomic write), against the web
//   engine alone loading the same page and its pictures from a folder and printing it to A4;
// - note_pdf_first_page: the same for a one-page note, the engine already started; the engine's
//   start (the first page the process loads and prints, less a warm one) is printed on its own;
// - paper_pdf: a 20-page paper note written by the paper PDF writer (store reads, one page per
//   paper page), against the paper renderer drawing the same pages straight into a PDF.
#include "BenchSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraExportEngine/PDFEngineHelper.h"
#include "TovraExport/ExportFiles.h"
#include "TovraExport/NotePDF.h"
#include "TovraExport/PaperPDF.h"
#include "TovraFoundation/ID.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraPaperEngine/InkChunks.h"
#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QPageLayout>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWidgets/QApplication>

using namespace tovra;

namespace {

QByteArray benchPicture(QColor color)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString attachBenchPicture(NoteStore &store, QColor color, const QString &name)
{
    ResourceInspection inspection;
    inspection.filename = name;
    inspection.kind = ResourceKind::image;
    inspection.mimeType = QStringLiteral("image/png");
    return store.resources()
        .importResource(ID::make(), ResourceSource::fromData(benchPicture(color)), inspection)
        .result()
        .id;
}

std::vector<Block> benchNote(const QStringList &texts, const QString &first, const QString &second)
{
    std::vector<Block> blocks;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i % 12 == 0) {
            Block heading;
            heading.kind = BlockKind::heading(2);
            heading.inlines.push_back(Inline::run(texts[i].left(40)));
            blocks.push_back(heading);
        }
        Block paragraph;
        paragraph.inlines.push_back(Inline::run(texts[i]));
        blocks.push_back(paragraph);
        if (i == texts.size() / 3 || i == 2 * texts.size() / 3) {
            ImageAttributes image;
            image.resourceID = i == texts.size() / 3 ? first : second;
            Block picture;
            picture.kind = BlockKind::image(image);
            blocks.push_back(picture);
        }
    }
    std::vector<std::vector<TableCell>> rows;
    for (int r = 0; r < 200; ++r) {
        std::vector<TableCell> row;
        for (int c = 0; c < 4; ++c) {
            TableCell cell;
            cell.header = r == 0;
            cell.paragraphs = {{Inline::run(texts[(r * 4 + c) % texts.size()].left(16))}};
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    Block table;
    table.kind = BlockKind::table(TableData(rows));
    blocks.push_back(table);
    return blocks;
}

DocNode benchPaper(int pages)
{
    DocNode document = PaperNote::newDocument(QStringLiteral("a4"), std::nullopt, std::nullopt, std::nullopt);
    std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
    paper->pages.clear();
    for (int p = 0; p < pages; ++p) {
        PaperPage page(ID::make(), 595.28, 841.89);
        for (int s = 0; s < 40; ++s) {
            const double x = 40 + (s % 8) * 60;
            const double y = 40 + (s / 8) * 150;
            page.objects.emplace_back(PaperShape(ID::make(), PaperNote::shapeKinds()[s % 5],
                                                 {{x, y}, {x + 50, y + 80}}, QStringLiteral("#2563EB"), 2));
        }
        paper->pages.push_back(page);
    }
    (*document.content)[0] = paper->node();
    return document;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine wants the widgets' application; offscreen, it draws without a GPU.
    QApplication app(argc, argv);
    PDFEngine::prepareEngine();
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("library")));
    const std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath(QStringLiteral("library/tovranotes.sqlite3")));
    const QString first = attachBenchPicture(*store, Qt::darkCyan, QStringLiteral("first.png"));
    const QString second = attachBenchPicture(*store, Qt::darkYellow, QStringLiteral("second.png"));
    const QStringList texts = bench::paragraphs(bench::fortunes(), 17 * 1024);
    const std::vector<Block> blocks = benchNote(texts, first, second);
    const PDFRenderer::Paper paper = PDFRenderer::Paper::a4();
    const QString scratch = dir.filePath(QStringLiteral("scratch"));

    // The floor: the engine alone, a fresh off-the-record page loading the same page with its
    // pictures beside it and printing it to A4.
    const auto floorFolder = [&](const std::vector<Block> &note, const QString &name) {
        const QString folder = dir.filePath(name);
        const QHash<QString, QString> links =
            ExportFiles::copyResources(store->resources().resources({first, second}).result(), *store,
                                       folder + QStringLiteral("/files"), QStringLiteral("files"));
        HTMLExport::PageSources sources;
        sources.resourceLink = [links](const QString &id) -> std::optional<QString> {
            return links.contains(id) ? std::optional<QString>(links.value(id)) : std::nullopt;
        };
        QFile page(folder + QStringLiteral("/note.html"));
        page.open(QIODevice::WriteOnly);
        page.write(HTMLExport::page(QStringLiteral("Bench"), std::nullopt, true, note, sources).toUtf8());
        return page.fileName();
    };
    const auto enginePrint = [](const QString &html) {
        QWebEngineProfile profile;
        auto page = std::make_unique<QWebEnginePage>(&profile);
        QEventLoop loop;
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        page->load(QUrl::fromLocalFile(html));
        loop.exec();
        QByteArray pdf;
        page->printToPdf(
            [&](const QByteArray &bytes) {
                pdf = bytes;
                loop.quit();
            },
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(54, 54, 54, 72)));
        loop.exec();
        page.reset();
        return pdf.size();
    };
    std::vector<Block> shortNote;
    for (qsizetype i = 0; i < 8; ++i) {
        Block paragraph;
        paragraph.inlines.push_back(Inline::run(texts[i]));
        shortNote.push_back(paragraph);
    }
    const QString shortFloor = floorFolder(shortNote, QStringLiteral("short-floor"));
    const auto cold = std::chrono::steady_clock::now();
    enginePrint(shortFloor);
    const double coldFloor = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cold).count();

    std::size_t pages = 0;
    const auto [note, noteFloor] = bench::interleavedMedians(
        5,
        [&] {
            pages = NotePDF::write(QStringLiteral("Bench"), std::nullopt, blocks, *store, {}, {},
                                   dir.filePath(QStringLiteral("note.pdf")), paper, scratch)
                        .breaks.size();
        },
        [&, html = floorFolder(blocks, QStringLiteral("floor"))] { enginePrint(html); });
    bench::report("note_pdf_pages", double(pages), "pages");
    bench::ratio("note_pdf_ratio", note, "engine_load_print_same_html", noteFloor, 1.5);

    std::size_t shortPages = 0;
    const auto [firstPage, firstPageFloor] = bench::interleavedMedians(
        7,
        [&] {
            shortPages = NotePDF::write(QStringLiteral("Bench"), std::nullopt, shortNote, *store, {}, {},
                                        dir.filePath(QStringLiteral("short.pdf")), paper, scratch)
                             .breaks.size();
        },
        [&] { enginePrint(shortFloor); });
    bench::report("note_pdf_first_page_pages", double(shortPages), "pages");
    // Its goal is a time, not a ratio: the renderer's fixed steps (picture decoding, 100 ms of
    // settling, measuring, slicing) weigh most on one page.
    std::printf("note_pdf_first_page_ms: %.3f ms, floor engine_load_print_same_html: %.3f ms, ratio %.2f "
                "(goal at most 300 ms)\n",
                firstPage, firstPageFloor, firstPage / firstPageFloor);
    bench::report("note_pdf_engine_start", coldFloor - firstPageFloor, "ms");

    const DocNode sketch = benchPaper(20);
    const double paperTime = bench::medianMillis(3, [&] {
        PaperPDF::write(QStringLiteral("Sketch"), sketch, *store, dir.filePath(QStringLiteral("paper.pdf")));
    });
    const Paper typed = *Paper::fromNode(*PaperNote::paper(sketch));
    const double paperFloor = bench::medianMillis(3, [&] {
        const PaperRenderer renderer(std::make_shared<PaperInkCache>(std::make_shared<MemoryInkChunks>()));
        QPdfWriter writer(dir.filePath(QStringLiteral("paper-floor.pdf")));
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(595.28, 841.89), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        for (std::size_t i = 0; i < typed.pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            renderer.draw(typed.pages[i], painter, QRectF(0, 0, 595.28, 841.89));
        }
    });
    bench::ratio("paper_pdf", paperTime, "renderer_into_pdf", paperFloor, 3);
    return 0;
}
