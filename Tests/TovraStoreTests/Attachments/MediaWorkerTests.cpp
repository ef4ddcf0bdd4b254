/*
 * Checks that PDF and HEIC work handed to a separate worker process gives what this process
 * computes itself, and that a worker which dies costs its own answer and nothing more. The first
 * tests launch the built application as the worker, compute a result locally, then ask the client
 * for the same and compare. The frame tests need no process: they encode pictures, then alter
 * header fields or length and expect decoding to refuse them. The last test swaps in a worker that
 * holds its answers back and shows that the store waits for it without occupying the single pool
 * thread.
 */
#include "../../Support/HeldMediaWorker.h"
#include "../../Support/OnePoolThread.h"
#include "../StoreTestSupport.h"
#include "AttachmentFixtures.h"

#include "TovraFoundation/ID.h"

#include "TovraStore/JobWorker.h"
#include "TovraStore/MediaFrame.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <QtCore/QtEndian>

#include <chrono>
#include <functional>
#include <semaphore>

namespace tovra {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace RI = ResourceInspector;

// Goes both into the worker's environment and into the bytes of the hostile PDF, so the two have
// to stay the same text for the crash test to end the worker.
constexpr const char *kCrashMarker = "tovra-test-crash-here";

// The built application as the worker, its crash switch on; skipped when it isn't built.
std::shared_ptr<MediaWorkerClient> applicationWorker()
{
    // Looked up beside the test binary, so both have to be built into one directory. The null
    // return is what each caller tests before it skips.
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes");
    if (!QFileInfo(app).isExecutable())
        return nullptr;
    // A child process inherits the environment as it is when it starts, so this comes before the
    // client exists. It stays set for the rest of the test process.
    qputenv("TOVRA_WORKER_CRASH_MARKER", kCrashMarker);
    return std::make_shared<MediaWorkerClient>(app, QStringList{QString::fromLatin1(JobWorker::argument)},
                                               2147483648ull, 60s);
}

// Installs a client for one scope.
struct Installed {
    explicit Installed(std::shared_ptr<MediaWorkerClient> client) { MediaWorkerClient::install(std::move(client)); }
    // Leaves no client at all rather than the one that was there before, so two of these must not
    // be nested: the end of the inner one would leave the outer scope without its worker.
    ~Installed() { MediaWorkerClient::install(nullptr); }
};

// Asks the worker directly and installs nothing, so the local side of each comparison isn't routed
// through the client under test.
TEST(MediaWorkerClient, PageTextsComeBackAsThisProcessReadsThem)
{
    const auto worker = applicationWorker();
    if (!worker)
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.pdf"));
    // Three pages against a limit of two: a third entry in the result would show that the limit
    // was ignored.
    ASSERT_TRUE(writeFile(path, textPDF({QStringLiteral("First page words"), QStringLiteral("Second page words"),
                                         QStringLiteral("Third page words")})));
    const std::optional<QStringList> here = ResourceMedia::pageTexts(path, 2);
    ASSERT_TRUE(here);
    ASSERT_EQ(here->size(), 2) << "only the first pages asked for";
    EXPECT_TRUE(here->at(1).contains(QStringLiteral("Second page words"))) << qPrintable(here->at(1));
    // Compares the whole optional, so the number of pages, their order and their exact text have
    // to agree.
    EXPECT_EQ(worker->pdfPageTexts(MediaWorkerClient::Source::file(path), 2), here);
    // A header with no document behind it. Both sides must give no value, which differs from an
    // empty list of texts.
    const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
    ASSERT_TRUE(writeFile(broken, "%PDF-1.7 nothing else"));
    EXPECT_EQ(worker->pdfPageTexts(MediaWorkerClient::Source::file(broken), 2), std::nullopt);
    EXPECT_EQ(ResourceMedia::pageTexts(broken, 2), std::nullopt);
}

TEST(MediaWorkerClient, TheWorkerInspectsAsThisProcessWould)
{
    const auto worker = applicationWorker();
    if (!worker)
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    // Empty where there is no HEVC encoder. Its first 40 bytes are then empty too, so both HEIC
    // rows are skipped below.
    const QByteArray heif = heic(96, 64);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool drawn; // whether it has a preview
    } cases[] = {
        {"a PDF", pdf(3, [](QPainter &p, int page) { p.drawText(100, 100, QString::number(page)); }), true},
        {"a damaged PDF", QByteArrayLiteral("%PDF-1.7\nnothing else"), false},
        {"a HEIC picture", heif, true},
        {"a cut HEIC picture", heif.left(40), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.isEmpty())
            continue; // no HEVC encoder here
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        // The local results, here and in `here`, have to be computed before `installed` exists.
        // After it the same calls go through the worker, and the comparison would set the worker
        // against itself.
        const ResourceInspection fromMemory = RI::inspect(c.bytes, QStringLiteral("x"), std::nullopt, true);
        const ResourceInspection fromFile = RI::inspectFile(path, true);
        const bool isPDF = c.bytes.startsWith("%PDF");
        // Gives the preview made from memory first and the one made from the file second. It is
        // called once before the client is installed and once after, so the two pairs match up by
        // position.
        auto previews = [&] {
            return isPDF ? std::pair(ResourceMedia::pdfPreview(c.bytes, 200), ResourceMedia::pdfPreview(path, 200))
                         : std::pair(ResourceMedia::thumbnail(c.bytes, 40), ResourceMedia::thumbnail(path, 40));
        };
        const auto here = previews();
        // Lives to the end of the loop body, so the next row starts again without a client and its
        // local results are really local.
        Installed installed(worker);
        EXPECT_EQ(RI::inspect(c.bytes, QStringLiteral("x"), std::nullopt, true), fromMemory);
        EXPECT_EQ(RI::inspectFile(path, true), fromFile);
        const auto there = previews();
        for (const auto &[mine, theirs] : {std::pair(here.first, there.first), std::pair(here.second, there.second)}) {
            EXPECT_EQ(mine.has_value(), c.drawn);
            // An assertion that stops the test, because `theirs` is dereferenced below for a row
            // that is drawn.
            ASSERT_EQ(theirs.has_value(), c.drawn);
            if (mine) {
                // QImage calls pictures of different formats unequal even when their pixels agree,
                // so both are brought to one format first.
                EXPECT_EQ(theirs->convertToFormat(QImage::Format_ARGB32), mine->convertToFormat(QImage::Format_ARGB32));
            }
        }
    }
    // Without this the comparisons above would also pass if each call had been answered in this
    // process and no worker had ever started.
    EXPECT_TRUE(worker->workerPID()) << "the worker answered";

    // Any page of a PDF, as the signing window asks; a page it doesn't have is none.
    const QByteArray three = pdf(3, [](QPainter &p, int page) { p.drawText(100, 100, QString::number(page)); });
    // The last argument counts pages from zero: of three pages, 2 is the last one and 3 is past
    // the end. Each page shows its own number, so a page mixed up with the default one would be
    // noticed.
    const std::optional<QImage> here = ResourceMedia::pdfPreview(three, 120, 2);
    ASSERT_TRUE(here);
    EXPECT_NE(here->convertToFormat(QImage::Format_ARGB32),
              ResourceMedia::pdfPreview(three, 120)->convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(ResourceMedia::pdfPreview(three, 120, 3));
    Installed installed(worker);
    const std::optional<QImage> there = ResourceMedia::pdfPreview(three, 120, 2);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->convertToFormat(QImage::Format_ARGB32), here->convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(ResourceMedia::pdfPreview(three, 120, 3));
}

TEST(MediaWorkerClient, APDFThatEndsTheWorkerCostsOnlyTheWorker)
{
    const auto worker = applicationWorker();
    if (!worker)
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    ASSERT_TRUE(writeFile(good, pdf(2, [](QPainter &, int) {})));
    // The marker follows a `%`, which starts a comment in PDF, so it is no part of the document's
    // objects.
    const QByteArray hostile = QByteArrayLiteral("%PDF-1.7\n%") + kCrashMarker + "\n";
    const QString bad = dir.filePath(QStringLiteral("bad.pdf"));
    ASSERT_TRUE(writeFile(bad, hostile));

    EXPECT_EQ(worker->pdfPageCount(MediaWorkerClient::Source::file(good)).pages, 2);
    // Kept from before the first crash, so that the last line can tell a replaced worker from one
    // that survived. The count above makes sure that a worker has started by now.
    const auto first = worker->workerPID();
    // The same bytes go over once as a path and once as data, and each is asked for three kinds of
    // result. Requests that follow a crash are thereby tested as well as the one that causes it.
    for (const MediaWorkerClient::Source &source :
         {MediaWorkerClient::Source::file(bad), MediaWorkerClient::Source::data(hostile)}) {
        const MediaWorkerClient::PDFPages crashed = worker->pdfPageCount(source);
        EXPECT_EQ(crashed.pages, std::nullopt);
        EXPECT_EQ(crashed.error, QStringLiteral("Couldn't read this PDF."));
        const MediaWorkerClient::PDFPreview notDrawn = worker->pdfPreview(source, 100);
        EXPECT_EQ(notDrawn.image, std::nullopt);
        EXPECT_EQ(notDrawn.error, QStringLiteral("Couldn't read this PDF."));
        EXPECT_EQ(worker->heifPicture(source, 100), std::nullopt);
    }
    {
        Installed installed(worker);
        // The inspection still gives an answer when the worker is lost: the kind falls back to a
        // plain file instead of a PDF.
        EXPECT_EQ(RI::inspectFile(bad, true).kind, ResourceKind::file);
        EXPECT_EQ(ResourceMedia::pdfPreview(bad, 100), std::nullopt);
        // A preview after the crash is drawn by a new worker.
        const std::optional<QImage> page = ResourceMedia::pdfPreview(good, 100);
        ASSERT_TRUE(page.has_value());
        // The size asked for bounds the longer side, whichever that is.
        EXPECT_EQ(std::max(page->width(), page->height()), 100);
    }
    // This process goes on, and so does the next request, on a new worker.
    EXPECT_EQ(worker->pdfPageCount(MediaWorkerClient::Source::file(good)).pages, 2);
    EXPECT_NE(worker->workerPID(), first);
}

// A frame with one field of its header set to `value` (offset and width in bytes).
QByteArray patched(QByteArray frame, int offset, int width, std::uint64_t value)
{
    // The frame is taken by value, and writing through data() or operator[] detaches the shared
    // bytes, so the caller's frame stays as it was and calls can be nested. Widths other than 1
    // and 4 are written as eight bytes, little-endian.
    if (width == 1)
        frame[offset] = char(value);
    else if (width == 4)
        qToLittleEndian<std::uint32_t>(std::uint32_t(value), frame.data() + offset);
    else
        qToLittleEndian<std::uint64_t>(value, frame.data() + offset);
    return frame;
}

TEST(MediaFrame, PicturesComeBackAsTheyWent)
{
    QImage opaque(3, 2, QImage::Format_RGB32);
    QImage translucent(2, 3, QImage::Format_ARGB32);
    // Runs over 3 by 3, which covers both the 3 by 2 and the 2 by 3 picture; the conditions keep
    // each within its own bounds. Alpha goes from 40 to 43, so no pixel of the translucent picture
    // is opaque.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            if (x < 3 && y < 2)
                opaque.setPixel(x, y, qRgb(x * 80, y * 100, 7));
            if (x < 2)
                translucent.setPixel(x, y, qRgba(x * 90, y * 60, 200, 40 + x + y));
        }
    // The third picture has an alpha channel but only opaque pixels, and still has to take three
    // bytes a pixel: 3 * 2 * 3 = 18. What counts is the content, not the format. The translucent
    // one takes 2 * 3 * 4 = 24.
    for (const QImage &picture : {opaque, translucent, opaque.convertToFormat(QImage::Format_ARGB32)}) {
        const QByteArray frame = MediaFrame::encode(picture);
        EXPECT_EQ(frame.size(), MediaFrame::headerSize
                                    + picture.width() * picture.height() * (picture == translucent ? 4 : 3));
        const std::optional<QImage> back = MediaFrame::decode(frame);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));
    }
    // Past the byte limit a picture is sent smaller, its proportions kept.
    QImage large(8000, 2000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const std::optional<QImage> fitted = MediaFrame::decode(MediaFrame::encode(large));
    ASSERT_TRUE(fitted.has_value());
    // At full size the picture would need 8000 * 2000 * 3 = 48,000,000 bytes. The width check
    // after this one guards the other side, that it isn't shrunk far more than the limit demands.
    EXPECT_LE(std::int64_t(fitted->width()) * fitted->height() * 3, MediaFrame::maxPixelBytes);
    EXPECT_GT(fitted->width(), 7000);
    // The tolerance leaves room for sides rounded to whole pixels: at a height near 1800, one
    // pixel moves the ratio by about 0.002.
    EXPECT_NEAR(double(fitted->width()) / fitted->height(), 4.0, 0.01);
    EXPECT_EQ(MediaFrame::encode(QImage()), QByteArray());
}

TEST(MediaFrame, AFrameThatDisagreesWithItselfIsRefused)
{
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Four by two opaque pixels make 24 bytes behind the header. The rows below patch the magic at
    // offset 0, the format at 4, a zero byte at 6, the width at 8, the height at 12 and the
    // eight-byte count at 16.
    const QByteArray good = MediaFrame::encode(picture);
    ASSERT_TRUE(MediaFrame::decode(good).has_value());
    // The cast comes first so that the product is formed in 64 bits. It keeps the patched count in
    // agreement with the patched sides.
    const std::uint64_t largest = std::uint64_t(MediaFrame::maxSide) * MediaFrame::maxSide * 3;
    // The numbers that clash: width 5 needs 5 * 2 * 3 = 30 bytes where 24 are there, the count
    // beside the size says 27, and four bytes a pixel would need 32. For the side past the limit
    // the count is patched along, so it agrees with the new width.
    struct Case {
        const char *name;
        QByteArray frame;
    } cases[] = {
        {"empty", QByteArray()},
        {"the header only", good.left(MediaFrame::headerSize)},
        {"another magic", patched(good, 0, 1, 'X')},
        {"an unknown format", patched(good, 4, 1, 3)},
        {"a zero byte set", patched(good, 6, 1, 1)},
        {"no width", patched(good, 8, 4, 0)},
        {"wider than its bytes", patched(good, 8, 4, 5)},
        {"a side past the limit", patched(patched(good, 8, 4, 8193), 16, 8, 8193 * 2 * 3)},
        {"a count beside the size", patched(good, 16, 8, 4 * 2 * 3 + 3)},
        {"a count that wraps", patched(good, 16, 8, ~std::uint64_t(0))},
        {"pixels past the byte limit",
         patched(patched(patched(good, 8, 4, MediaFrame::maxSide), 12, 4, MediaFrame::maxSide), 16, 8, largest)},
        {"a byte short", good.chopped(1)},
        {"a byte over", good + 'x'},
        {"as four bytes a pixel", patched(good, 4, 1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaFrame::decode(c.frame), std::nullopt);
    }
    EXPECT_EQ(MediaWorkerClient::pictureOf({{QStringLiteral("frame"), QStringLiteral("not base64!")}}), std::nullopt);
    EXPECT_EQ(MediaWorkerClient::pictureOf({{QStringLiteral("frame"), QString()}}), std::nullopt);
    // The same field with a good frame is accepted, so the two refusals above come from the
    // content and not from the field's name.
    EXPECT_TRUE(MediaWorkerClient::pictureOf({{QStringLiteral("frame"), QString::fromLatin1(good.toBase64())}}));
}

class StoreMeasuring : public LibraryFixture {};

// What the store measures as it stores it (a HEIC picture's size, a signed PDF's pages) waits on
// the media worker on the store's import queue: at every answer the worker holds back, the
// pool's only thread (one core) takes other work, and so it does for a cleanup queued behind.
TEST_F(StoreMeasuring, WhatWaitsOnTheWorkerHoldsNoPoolThread)
{
    // With one thread, a single blocked wait is enough to keep `poolRuns` from succeeding; spare
    // threads would hide it.
    test::OnePoolThread one;
    ResourceInspection contract;
    contract.filename = QStringLiteral("Contract.pdf");
    contract.kind = ResourceKind::pdf;
    // Before the worker is there: measured in this process.
    const QString original =
        get(store->resources().importResource(ID::make(), ResourceSource::fromData("%PDF-1.4 a"), contract, 1000)).id;
    const QByteArray signedPDF = QByteArrayLiteral(
        "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>>"
        " endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n");
    const auto heic = [&] {
        ResourceInspection picture;
        picture.filename = QStringLiteral("IMG_0001.HEIC");
        picture.kind = ResourceKind::image;
        return store->resources().importResource(ID::make(), ResourceSource::fromData(HeldMediaWorker::heicStart()),
                                                 picture);
    };
    const auto poolRuns = [] {
        // Shared with the posted job, so a job that runs only after the minute has passed still
        // has a semaphore to release.
        auto ran = std::make_shared<std::binary_semaphore>(0);
        SharedPool::post([ran] { ran->release(); });
        return ran->try_acquire_for(std::chrono::minutes(1));
    };
    const struct {
        const char *what;
        // Converting to QFuture<void> drops the result types, so different operations fit one
        // table and only their finishing matters.
        std::function<QFuture<void>()> start;
    } rows[] = {
        {"a HEIC picture", [&] { return QFuture<void>(heic()); }},
        {"a signed PDF", [&] { return QFuture<void>(store->signatures().importSignedPDF(signedPDF, original)); }},
        {"a cleanup behind a picture",
         [&] {
             (void)heic();
             // The picture's own future is dropped; `done` follows the cleanup, which waits its
             // turn behind the picture on the import queue.
             return QFuture<void>(store->resources().collectGarbageOlderThan(86400));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Has to exist before the row starts, so that the store's first request already meets it,
        // and it outlives the wait for `done` at the end of the loop.
        HeldMediaWorker worker;
        QFuture<void> done = row.start();
        // Gives up silently after a minute, so that a condition which never comes true can't hang
        // the run.
        const auto waitUntil = [](const auto &condition) {
            QDeadlineTimer cap(60000);
            while (!condition() && !cap.hasExpired())
                QThread::msleep(5);
        };
        const int held = worker.holdEachAnswer(done, waitUntil, [&](int step) {
            EXPECT_TRUE(poolRuns()) << "while the worker holds answer " << step;
        });
        // With no answer held, the check in the callback would never have run and the row would
        // pass without showing anything.
        EXPECT_GT(held, 0) << "the store asked the worker";
        done.waitForFinished();
    }
}

} // namespace
} // namespace tovra
