// Speeds of the ink extraction and the PDF signer. Each figure is a median of 5 runs with a
// fixed seed, printed beside its floor (the least work the same input needs, done with the
// raw library or a plain pass in the same run) and the ratio between them:
// - ink_extract_12mp: a synthetic 4000 x 3000 photo of pen strokes on shaded, noisy paper;
//   floor: the block average that reads the photo once into the working copy.
// - ink_filter_r40_over_r1: the max filter of a 2000 x 1500 plane at radius 40 over radius 1.
// - pdf_page_sizes, pdf_sign: a 1,000-page QPdfWriter file of fortunes text, a 600 x 200
//   picture signed onto page 500; floors: one scan of the file's bytes for "obj", and copying
//   the file plus deflating the picture's pixels with zlib itself.
// - capture_load_12mp: a 4000 x 3000 JPEG photo of that paper lying on a darker table, loaded
//   through the signature capture model (decode, paper detection, start corners); floor: the
//   attachment thumbnail of the same bytes plus its RGBA conversion on the calling thread, run
//   in turn with the figure (also shown beside the same on the shared pool).
// - signing_open_200p: a 200-page fortunes file opened in the signing window until its first
//   page is painted; floor: poppler loading the file and drawing page 1 at the same size on the
//   shared pool, where the window draws it (also shown beside the calling thread doing it).
// - signing_save_vs_signer: the signing session's signed copy with pictures on pages 1, 100
//   and 200; floor: the signer with the same placements on the shared pool, where the session
//   signs (also shown beside the signer called directly).
#include "BenchSupport.h"

#include "TovraInk/InkExtractor.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/PNG.h"
#include "TovraNotes/Services/SignatureCapture.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Views/Signatures/SignPDFView.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/ResourceMedia.h"

#include <QtCore/QBuffer>
#include <QtCore/QEventLoop>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QApplication>

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <type_traits>

using namespace tovra;

namespace {

constexpr int runs = 5;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

RGBAImage syntheticPhoto(int width, int height)
{
    std::mt19937 rng(2024);
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int shade = 250 - (x + y) * 30 / (width + height) - int(rng() % 6);
            line[x * 4] = uchar(shade);
            line[x * 4 + 1] = uchar(shade - 2);
            line[x * 4 + 2] = uchar(shade - 8);
            line[x * 4 + 3] = 255;
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(25, 35, 110), 9, Qt::SolidLine, Qt::RoundCap));
    std::uniform_real_distribution<double> xs(width * 0.2, width * 0.8), ys(height * 0.35, height * 0.65);
    QPainterPath path(QPointF(xs(rng), ys(rng)));
    for (int i = 0; i < 12; ++i)
        path.cubicTo(QPointF(xs(rng), ys(rng)), QPointF(xs(rng), ys(rng)), QPointF(xs(rng), ys(rng)));
    painter.drawPath(path);
    painter.end();
    return *RGBAImage::fromImage(image, std::nullopt);
}

QByteArray fortunesDocument(int pages)
{
    const QStringList text = bench::paragraphs(bench::fortunes(), qsizetype(pages) * 1500);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    qsizetype next = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        QString body;
        while (body.size() < 1200 && !text.isEmpty())
            body += text[next++ % text.size()] + QLatin1Char('\n');
        painter.drawText(QRect(40, 40, 520, 700), Qt::TextWordWrap, body);
    }
    painter.end();
    return bytes;
}

// The future's result, the event loop run until it is there: the waiting thread sleeps
// rather than spins, so it takes no core from the pool thread it waits for.
template <typename T>
T awaited(QFuture<T> future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

struct Timings {
    double figure = 0, floor = 0, callingThread = 0;
};

// Medians of a figure, its floor on the pool and its floor on the calling thread, run in turn
// so that the machine's load falls on all three alike.
// A figure that returns a number is its own measure in milliseconds (work it must do untimed,
// such as tearing down what it built, comes after its clock stops).
template <typename F, typename P, typename C>
Timings interleaved(F &&figure, P &&pool, C &&callingThread)
{
    std::vector<double> a, b, c;
    for (int i = 0; i < 15; ++i) {
        if constexpr (std::is_same_v<std::invoke_result_t<F>, double>)
            a.push_back(figure());
        else
            a.push_back(bench::medianMillis(1, figure));
        b.push_back(bench::medianMillis(1, pool));
        c.push_back(bench::medianMillis(1, callingThread));
    }
    for (auto *v : {&a, &b, &c})
        std::sort(v->begin(), v->end());
    return {a[a.size() / 2], b[b.size() / 2], c[c.size() / 2]};
}

void figure(const char *name, double value, double floor, const char *floorName)
{
    std::printf("%s: %.3f ms (floor %s: %.3f ms, ratio %.2f)\n", name, value, floorName, floor, value / floor);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QByteArray pixels(600 * 200 * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); i += 4) {
        const bool stroke = (i / 4 % 600) % 37 < 4;
        pixels[i] = 20, pixels[i + 1] = 30, pixels[i + 2] = 110, pixels[i + 3] = char(stroke ? 255 : 0);
    }
    const QByteArray picture = PNG::encode(*RGBAImage::make(600, 200, pixels));
    SignatureService service(nullptr);
    // `bench-ink signing` runs only the signing window's figures.
    if (argc < 2 || qstrcmp(argv[1], "signing") != 0) {
        const RGBAImage photo = syntheticPhoto(4000, 3000);
        InkExtractor::ExtractedInk ink = InkExtractor::extract(photo);
        check(ink.image.width() > 100, "the synthetic photo gives ink");
        const double extract = bench::medianMillis(runs, [&] { ink = InkExtractor::extract(photo); });
        const double downscale = bench::medianMillis(runs, [&] { check(InkExtractor::downscale(photo).width == 2000, "working copy"); });
        figure("ink_extract_12mp", extract, downscale, "downscale");

        std::mt19937 rng(7);
        InkExtractor::Plane plane(2000 * 1500);
        for (auto &v : plane)
            v = std::uint8_t(rng());
        const double r1 = bench::medianMillis(runs, [&] { InkExtractor::filter2D(plane, 2000, 1500, 1, true); });
        const double r40 = bench::medianMillis(runs, [&] { InkExtractor::filter2D(plane, 2000, 1500, 40, true); });
        std::printf("ink_filter_r40_over_r1: %.3f ratio (r40 %.3f ms, r1 %.3f ms)\n", r40 / r1, r40, r1);

        const QByteArray pdf = fortunesDocument(1000);
        std::vector<PDFSigner::PageSize> sizes;
        const double pageSizes = bench::medianMillis(runs, [&] { sizes = PDFSigner::pageSizes(pdf); });
        check(sizes.size() == 1000, "1,000 pages");
        qsizetype objects = 0;
        const double scan = bench::medianMillis(runs, [&] { objects = pdf.count(" obj"); });
        check(objects > 1000, "objects in the file");
        figure("pdf_page_sizes", pageSizes, scan, "scan for obj");
        std::printf("corpus: %lld-byte PDF of 1,000 pages\n", (long long)pdf.size());

        const std::vector<PDFPlacement> placements{{"sig", 499, 100, 100, 180, 60}};
        QByteArray signedPDF;
        const double sign = bench::medianMillis(runs, [&] { signedPDF = PDFSigner::sign(pdf, placements, {{"sig", picture}}); });
        check(signedPDF.startsWith(pdf), "signed copy keeps the input");
        const double raw = bench::medianMillis(runs, [&] {
            QByteArray copy = pdf;
            copy.detach();
            uLongf size = compressBound(uLong(pixels.size()));
            QByteArray packed(qsizetype(size), Qt::Uninitialized);
            compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(pixels.constData()),
                      uLong(pixels.size()), 6);
            check(size > 0 && copy.size() == pdf.size(), "raw copy and deflate");
        });
        figure("pdf_sign", sign, raw, "copy and deflate");

        // The sheet on a table, as a phone photo.
        QImage table(4000, 3000, QImage::Format_RGB32);
        table.fill(QColor(96, 72, 50));
        {
            QPainter painter(&table);
            painter.drawImage(QRect(600, 450, 2800, 2100), photo.toImage());
        }
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            table.save(&buffer, "JPEG", 90);
        }
        const auto decodeDirectly = [&] {
            const std::optional<QImage> image = ResourceMedia::thumbnail(jpeg, 4000);
            return image && RGBAImage::fromImage(*image, 4000).has_value();
        };
        // The model decodes and detects on the pool; the floor is the calling thread's
        // decoding, the stricter of the two, run in turn with the figure.
        const Timings capture = interleaved(
            [&] {
                SignatureCaptureModel model(service, SignatureCaptureModel::Purpose::add());
                awaited(model.load(jpeg, QStringLiteral("image/jpeg")));
                awaited(model.detection());
                check(model.detected(), "the capture finds the sheet");
            },
            [&] { check(awaited(SharedPool::async(decodeDirectly)), "thumbnail and conversion on the pool"); },
            [&] { check(decodeDirectly(), "thumbnail and conversion"); });
        std::printf("capture_load_12mp: %.2f ratio (%.3f ms, floor thumbnail and conversion %.3f ms)\n",
                    capture.figure / capture.callingThread, capture.figure, capture.callingThread);
        std::printf("  beside the same on the pool: %.2f ratio (floor %.3f ms)\n", capture.figure / capture.floor,
                    capture.floor);
    }
    // The signing window over 200 pages, to its first page painted. The window draws its pages
    // on the shared pool, so the fair floor is poppler's same load and drawing on that pool,
    // waited for by the same event loop; the calling thread's floor is shown beside it.
    const QByteArray contract = fortunesDocument(200);
    int firstPageSide = 0;
    // Timed from the session's making to the first page painted; closing the window comes after.
    const auto openWindow = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto *session = new PDFSigningSession(QStringLiteral("r"), QStringLiteral("Fortunes.pdf"), contract);
        check(!session->openFailure() && session->pages().size() == 200, "the window opens 200 pages");
        PDFSigningWindow window(session, service, [] { return QFuture<QString>(); }, nullptr);
        PDFPageView *pages = window.pageView();
        QEventLoop loop;
        QObject::connect(pages, &PDFPageView::pagePainted, &loop, [&](int page) {
            if (page == 0)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        window.show();
        if (!pages->paintedPages().contains(0))
            loop.exec();
        check(pages->paintedPages().contains(0), "the first page is painted");
        const double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const QRectF frame = pages->viewRect(0, QRectF(0, 0, session->pages()[0].width, session->pages()[0].height));
        firstPageSide = int(std::lround(std::max(frame.width(), frame.height())));
        return millis;
    };
    openWindow(); // the page size for the floors
    const auto drawFirstPage = [&] {
        const std::unique_ptr<ResourceMedia::PDFFile> file = ResourceMedia::PDFFile::open(contract);
        return file && file->pageCount() == 200 && file->render(0, firstPageSide).has_value();
    };
    const Timings open = interleaved(
        openWindow, [&] { check(awaited(SharedPool::async(drawFirstPage)), "poppler draws page 1 on the pool"); },
        [&] { check(drawFirstPage(), "poppler draws page 1"); });
    std::printf("signing_open_200p: %.2f ratio (%.3f ms, floor poppler load and page 1 on the pool %.3f ms)\n",
                open.figure / open.floor, open.figure, open.floor);
    std::printf("  beside poppler on the calling thread: %.2f ratio (floor %.3f ms)\n", open.figure / open.callingThread,
                open.callingThread);

    PDFSigningSession session(QStringLiteral("r"), QStringLiteral("Fortunes.pdf"), contract);
    Signature signature;
    signature.id = QStringLiteral("sig");
    signature.width = 600;
    signature.height = 200;
    for (const int page : {0, 99, 199})
        check(session.add(signature, page).has_value(), "placed");
    const QHash<QString, QByteArray> images{{QStringLiteral("sig"), picture}};
    const std::vector<PDFPlacement> three = session.pdfPlacements();
    const auto signDirectly = [&] { return PDFSigner::sign(contract, three, images); };
    const Timings save = interleaved(
        [&] { check(awaited(session.signedPDF(images)).startsWith(contract), "the session signs"); },
        [&] { check(awaited(SharedPool::async(signDirectly)).size() > contract.size(), "signed on the pool"); },
        [&] { check(signDirectly().size() > contract.size(), "signed"); });
    std::printf("signing_save_vs_signer: %.2f ratio (%.3f ms, floor signer on the pool %.3f ms)\n",
                save.figure / save.floor, save.figure, save.floor);
    std::printf("  beside the signer on the calling thread: %.2f ratio (floor %.3f ms)\n",
                save.figure / save.callingThread, save.callingThread);
    std::printf("corpus: %lld-byte PDF of 200 pages\n", (long long)contract.size());
    return 0;
}
