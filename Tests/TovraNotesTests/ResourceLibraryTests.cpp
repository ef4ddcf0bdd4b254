/*
 * Checks how ResourceLibrary sizes attached pictures, loads and reports their details, fetches
 * remote pictures and draws PDFs. Helpers build small image files in memory, some with
 * hand-written EXIF blocks, so each test knows exactly which density and orientation the bytes
 * carry. The static tests pass such bytes or folder paths straight to the library's static
 * functions. The store tests import a resource into a NoteStore in a temporary folder, load it
 * through the library, then compare the details, the posts or the futures that come back. The
 * notification object and the installed media worker are shared beyond one test, so a worker put
 * in place must be taken out again.
 */
#include "TestSupport.h"

#include "../Support/OnePoolThread.h"

#include "TovraFoundation/ID.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QSignalSpy>

#include <chrono>
#include <csignal>

using namespace tovra;
using namespace tovra::test;

namespace {

// Encodes a white picture and returns the file's bytes. Without a dpi the image keeps the density
// QImage starts with, so "no dpi" means none was chosen here, not that the file must lack the
// field.
QByteArray encoded(int width, int height, const char *format, std::optional<double> dpi,
                   QImage::Format pixels = QImage::Format_RGB32)
{
    QImage image(width, height, pixels);
    image.fill(Qt::white);
    if (dpi) {
        // QImage stores whole dots per metre, so the inch value is converted and rounded: 300 dpi
        // becomes 11811 and 144 dpi becomes 5669, which is a hair under 144 when converted back.
        image.setDotsPerMeterX(int(std::lround(*dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(*dpi / 0.0254)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG with an EXIF segment giving the orientation.
QByteArray turnedJPEG(int width, int height, quint16 orientation)
{
    const QByteArray plain = encoded(width, height, "JPEG", std::nullopt);
    // The explicit lengths matter: these literals contain zero bytes, and without a length the
    // array would stop at the first one.
    QByteArray exif("Exif\0\0", 6);
    // Big-endian TIFF header, with the first directory 8 bytes after the "MM". The directory holds
    // one entry: tag 0x0112, orientation, as a single 16-bit value.
    exif += QByteArray("MM\0*\0\0\0\x08", 8);
    exif += QByteArray("\0\x01", 2);
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    exif += char(orientation >> 8);
    exif += char(orientation & 0xFF);
    // A 16-bit value sits at the front of the entry's four-byte value field, so two bytes of
    // padding follow. The four zeros after them say that there is no next directory.
    exif += QByteArray("\0\0", 2);
    exif += QByteArray("\0\0\0\0", 4);
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment length counts its own two bytes but not the marker: 32 bytes of EXIF give 34.
    const int length = int(exif.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    // The segment goes right after the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    return plain.left(2) + segment + plain.mid(2);
}

// A JPEG whose resolution is in its EXIF block (300 per inch, big-endian), as cameras and
// scanners write it; its JFIF segment is dropped, or kept with only the aspect ratio.
QByteArray exifResolutionJPEG(int width, int height, bool aspectOnlyJFIF)
{
    QByteArray plain = encoded(width, height, "JPEG", std::nullopt);
    // The encoder's JFIF segment comes first: marker at bytes 2 and 3, length at 4 and 5, density
    // unit at 13. A unit of 0 makes the densities a mere aspect ratio. Removing the segment takes
    // the length plus the two marker bytes, 18 bytes for a length of 16.
    const int jfifLength = (uchar(plain[4]) << 8) | uchar(plain[5]);
    if (aspectOnlyJFIF)
        plain[13] = 0;
    else
        plain.remove(2, 2 + jfifLength);
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0*\0\0\0\x08", 8);
    exif += QByteArray("\0\x02", 2);
    // Offsets count from the "MM", not from "Exif": 8 bytes of header, 2 of entry count, two
    // entries of 12 and 4 for the next directory make 38, where the fraction is appended. Adding
    // an entry would move it.
    exif += QByteArray("\x01\x1a\0\x05\0\0\0\x01\0\0\0\x26", 12); // XResolution at 38
    exif += QByteArray("\x01\x28\0\x03\0\0\0\x01\0\x02\0\0", 12); // ResolutionUnit inch
    exif += QByteArray("\0\0\0\0", 4);
    exif += QByteArray("\0\0\x01\x2c\0\0\0\x01", 8);                 // 300 / 1
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(exif.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    return plain.left(2) + segment + plain.mid(2);
}

} // namespace

// The expected sizes fit a whole divisor, dpi / 72 rounded down and held between 1 and 4. So 300
// dpi divides by 4 (3000 to 750), 144 by 2, 143 only by 1, and 1000 by 4 rather than 13.
// Orientation 6 is a quarter turn and swaps the sides, while 3 is a half turn and keeps them.
TEST(ResourceLibraryStatic, PointSizesFromHeaders)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // Empty when the bytes give no size, which is a different answer from a size of zero.
        std::optional<QSizeF> size;
    };
    const std::vector<Case> cases{
        {"300 dpi PNG", encoded(3000, 2000, "PNG", 300), QSizeF(750, 500)},
        {"144 dpi PNG", encoded(3000, 2000, "PNG", 144), QSizeF(1500, 1000)},
        {"143 dpi PNG", encoded(3000, 2000, "PNG", 143), QSizeF(3000, 2000)},
        {"no dpi PNG", encoded(3000, 2000, "PNG", std::nullopt), QSizeF(3000, 2000)},
        {"1000 dpi PNG caps at 4", encoded(400, 200, "PNG", 1000), QSizeF(100, 50)},
        {"300 dpi JPEG", encoded(300, 200, "JPEG", 300), QSizeF(75, 50)},
        {"EXIF 6 JPEG", turnedJPEG(300, 200, 6), QSizeF(200, 300)},
        {"EXIF 3 JPEG", turnedJPEG(300, 200, 3), QSizeF(300, 200)},
        {"300 dpi only in EXIF", exifResolutionJPEG(300, 200, false), QSizeF(75, 50)},
        {"JFIF aspect ratio, 300 dpi in EXIF", exifResolutionJPEG(300, 200, true), QSizeF(75, 50)},
        // The TIFF directory follows the pixels, far past the first bytes.
        {"300 dpi TIFF scan", encoded(3000, 2000, "TIFF", 300, QImage::Format_Mono), QSizeF(750, 500)},
        {"144 dpi TIFF", encoded(300, 200, "TIFF", 144), QSizeF(150, 100)},
        {"no dpi TIFF", encoded(300, 200, "TIFF", std::nullopt), QSizeF(300, 200)},
        {"300 dpi BMP", encoded(300, 200, "BMP", 300), QSizeF(75, 50)},
        {"not an image", QByteArray("hello"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceLibrary::pointSize(c.bytes), c.size);
    }
}

TEST(ResourceLibraryStatic, HostileHeadersGiveNoResolutionAndNeverCrash)
{
    const QByteArray png = encoded(10, 10, "PNG", 300);
    // Guards the rest of the test: if the intact file gave no density, the refusals below would
    // prove nothing.
    ASSERT_TRUE(ResourceLibrary::dotsPerInch(png));
    // Every truncation, and a chunk length pointing far past the end.
    for (qsizetype cut = 0; cut < png.size(); ++cut)
        ResourceLibrary::dotsPerInch(png.left(cut));
    // Byte 8, after the PNG signature, is the top byte of the first chunk's length. The header
    // chunk's 13 becomes 2130706445.
    QByteArray lying = png;
    lying[8] = '\x7f';
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(lying));
    // A segment length of 1 is impossible, as the length counts its own two bytes. The next sample
    // claims 65535 bytes with only 20 following.
    QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x01", 6);
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(jpeg));
    jpeg = QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF", 6) + QByteArray(20, '\xFF');
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(jpeg));
    // At 30 bytes the width and height are present, but the header chunk, which ends at byte 33
    // with its checksum, is cut. No size is expected from it.
    EXPECT_FALSE(ResourceLibrary::pointSize(png.left(30)));
    // A density under half a dot per inch is none, never 0 dpi.
    QByteArray faint = png;
    const qsizetype phys = faint.indexOf("pHYs");
    ASSERT_GT(phys, 0);
    // The two densities follow the four-letter chunk name. 0x13 is 19 per metre, about 0.48 per
    // inch, which would round to 0.
    faint.replace(phys + 4, 8, QByteArray("\x00\x00\x00\x13\x00\x00\x00\x13", 8));
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(faint));
    QByteArray faintBitmap = encoded(10, 10, "BMP", 300);
    // Offset 38 holds a BMP's horizontal dots per metre, little-endian. The vertical field is left
    // alone, so the answer follows the horizontal one.
    faintBitmap.replace(38, 4, QByteArray("\x13\x00\x00\x00", 4));
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(faintBitmap));
    faintBitmap.replace(38, 4, QByteArray("\x14\x00\x00\x00", 4));
    EXPECT_EQ(ResourceLibrary::dotsPerInch(faintBitmap), 1) << "20 per metre is one dot per inch";

    // TIFF directories and EXIF blocks cut short or pointing past the end.
    const QByteArray tiff = encoded(40, 30, "TIFF", 300);
    ASSERT_EQ(ResourceLibrary::dotsPerInch(tiff), 300);
    for (qsizetype cut = 0; cut < tiff.size(); ++cut)
        ResourceLibrary::dotsPerInch(tiff.left(cut));
    QByteArray farDirectory = tiff;
    // Bytes 4 to 7 of a TIFF give the offset of its first directory. This value lies past the end
    // of the small file in either byte order.
    farDirectory.replace(4, 4, QByteArray("\xff\xff\xff\xf0", 4));
    EXPECT_FALSE(ResourceLibrary::dotsPerInch(farDirectory));
    const QByteArray exif = exifResolutionJPEG(40, 30, false);
    ASSERT_EQ(ResourceLibrary::dotsPerInch(exif), 300);
    // The EXIF segment ends at byte 58, so 80 cuts cover each position inside it and some beyond.
    for (qsizetype cut = 0; cut < 80; ++cut)
        ResourceLibrary::dotsPerInch(exif.left(cut));
}

TEST(ResourceLibraryStatic, PreviewsFolderAndEmptyingIt)
{
    // The folder takes the library's last path component, and a trailing slash does not leave that
    // name empty.
    EXPECT_EQ(ResourceLibrary::previews(QStringLiteral("/data/Library/"), QStringLiteral("/home/u/.cache")),
              QStringLiteral("/home/u/.cache/app.tovranotes.TovraNotes/Previews/Library"));
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("outside"));
    QFile keep(root.filePath(QStringLiteral("outside/keep.txt")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    root.mkpath(QStringLiteral("previews/sub"));
    QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("previews/link")));
    ResourceLibrary::removeFolder(root.filePath(QStringLiteral("previews")));
    EXPECT_FALSE(root.exists(QStringLiteral("previews")));
    EXPECT_TRUE(keep.exists()) << "the link is removed, not followed";

    QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("linked")));
    ResourceLibrary::removeFolder(root.filePath(QStringLiteral("linked")));
    // Asks about the link itself, since an existence check would follow it to the target.
    EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("linked"))).isSymLink());
    EXPECT_TRUE(keep.exists());
}

TEST(ResourceLibraryStore, OneLoadAndOnePostThenMissingOnce)
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    ResourceInspection picture;
    picture.filename = QStringLiteral("photo.png");
    picture.mimeType = QStringLiteral("image/png");
    picture.kind = ResourceKind::image;
    const QByteArray bytes = encoded(600, 400, "PNG", 144);
    picture.byteSize = bytes.size();
    const QString id = ID::make();
    await(store->resources().importResource(id, ResourceSource::fromData(bytes), picture, 1 << 20));

    ResourceLibrary library(store.get());
    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    // The first call finds nothing and starts the load. The second comes while that is still
    // running and must not start another, or a second post would follow.
    EXPECT_FALSE(library.info(id));
    EXPECT_FALSE(library.info(id));
    awaitUntil([&] { return posts.count() > 0; });
    // Gives a surplus post already queued the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(posts.count(), 1);
    EXPECT_EQ(posts[0][0].toMap().value(QStringLiteral("ids")).toStringList(), QStringList{id});
    const auto info = library.info(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, ResourceDisplayInfo::State::ready);
    EXPECT_EQ(info->kind, ResourceDisplayInfo::Kind::image);
    EXPECT_EQ(info->filename, QStringLiteral("photo.png"));
    EXPECT_EQ(info->pointSize, QSizeF(300, 200));

    const QString unknown = ID::make();
    const QString waiting = ID::make();
    // Marking the id as awaited before the prefetch makes it read as an importing picture, while
    // the id known nowhere becomes a missing file.
    library.pendingRemote.insert(waiting);
    await(library.prefetch({unknown, waiting, id}));
    // One post covers the whole batch, the second since the spy was created.
    ASSERT_EQ(posts.count(), 2);
    EXPECT_EQ(library.info(unknown)->state, ResourceDisplayInfo::State::missing);
    EXPECT_EQ(library.info(unknown)->kind, ResourceDisplayInfo::Kind::file);
    EXPECT_EQ(library.info(waiting)->state, ResourceDisplayInfo::State::importing);
    EXPECT_EQ(library.info(waiting)->kind, ResourceDisplayInfo::Kind::image);
    await(library.prefetch({unknown, id}));
    EXPECT_EQ(posts.count(), 2) << "nothing new to load: no post";
}

TEST(ResourceLibraryStore, AttachedScansAreSizedByTheResolutionTheyCarry)
{
    struct Case {
        const char *name;
        const char *filename;
        const char *mimeType;
        QByteArray bytes;
        QSizeF size;
    };
    // One bit per pixel keeps the 3000 by 2000 scan near 750,000 bytes in memory, against 24
    // million at 32 bits.
    const std::vector<Case> cases{
        {"a 300 dpi TIFF scan", "scan.tiff", "image/tiff", encoded(3000, 2000, "TIFF", 300, QImage::Format_Mono),
         QSizeF(750, 500)},
        {"a JPEG with its resolution in EXIF", "photo.jpg", "image/jpeg", exifResolutionJPEG(3000, 2000, false),
         QSizeF(750, 500)},
    };
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    ResourceLibrary library(store.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResourceInspection picture;
        picture.filename = QString::fromLatin1(c.filename);
        picture.mimeType = QString::fromLatin1(c.mimeType);
        picture.kind = ResourceKind::image;
        picture.byteSize = c.bytes.size();
        const QString id = ID::make();
        await(store->resources().importResource(id, ResourceSource::fromData(c.bytes), picture, 1 << 24));
        await(library.prefetch({id}));
        const auto info = library.info(id);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, ResourceDisplayInfo::Kind::image);
        EXPECT_EQ(info->pointSize, c.size);
    }
}

TEST(ResourceLibraryStore, RemotePicturesRunAtStartAndReportOnTheMainThread)
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    const QString id = ID::make();
    store->resources().queueRemoteImagesSynchronously({RemoteImageRequest::make(id, QStringLiteral("https://10.0.0.1/p.png"), QStringLiteral("Cat"),
                                                                                std::nullopt, Instant(1))});
    ResourceLibrary library(store.get());
    std::vector<RemoteImageOutcome> reported;
    // Connected without a context object, the lambda runs on whichever thread emits, so the check
    // inside sees the real reporting thread. It also lets the test read the captured vector
    // without a lock.
    QObject::connect(&library, &ResourceLibrary::remoteImagesReported, [&](const std::vector<RemoteImageOutcome> &o) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        reported = o;
    });
    // Both calls count as starts, yet the one queued request yields a single outcome in the
    // report. The failure carries a link built from the address and title as its fallback.
    library.startRemoteImages();
    library.startRemoteImages();
    awaitUntil([&] { return !reported.empty(); });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, RemoteImageOutcome::Kind::failed);
    EXPECT_EQ(reported[0].request->image().fallback(), PastedImage::Outcome::makeLink(QStringLiteral("https://10.0.0.1/p.png"), QStringLiteral("Cat")));
    EXPECT_EQ(library.remoteImageStarts(), 2);
    library.stopRemoteImages();
}

// A PDF is drawn by the media worker, which may take up to its time limit: the wait holds no
// thread of the shared pool, the only one on a one-core machine.
TEST(ResourceLibraryStore, APDFDrawnByTheWorkerHoldsNoPoolThread)
{
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    ResourceInspection pdf;
    pdf.filename = QStringLiteral("scan.pdf");
    pdf.mimeType = QStringLiteral("application/pdf");
    pdf.kind = ResourceKind::pdf;
    QByteArray bytes;
    {
        // The inner scope ends the painter and writer before the byte count is taken, because the
        // PDF is only complete once they are done.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Scan"));
    }
    pdf.byteSize = bytes.size();
    pdf.pageCount = 1;
    const QString id = ID::make();
    await(store->resources().importResource(id, ResourceSource::fromData(bytes), pdf, 1 << 20));
    ResourceLibrary library(store.get());
    await(library.prefetch({id}));
    ASSERT_TRUE(library.info(id));

    // A worker that never answers; its process is ended below.
    const auto worker = std::make_shared<MediaWorkerClient>(QStringLiteral("/bin/sleep"), QStringList{QStringLiteral("600")},
                                                            std::uint64_t(1) << 30, std::chrono::seconds(600));
    MediaWorkerClient::install(worker);
    OnePoolThread oneThread;
    const QFuture<std::optional<QImage>> drawn = library.image(id, 2048);
    // Waiting for the process ensures that the drawing request has reached the worker. Otherwise
    // the empty task below could run before any waiting began and the test would pass without
    // showing anything.
    awaitUntil([&] { return worker->workerPID().has_value(); });
    const QFuture<void> ran = SharedPool::async([] {});
    await(ran);
    EXPECT_TRUE(ran.isFinished()) << "while the worker is asked";
    // Ending the process lets the drawing future finish now instead of after 600 seconds.
    if (const std::optional<pid_t> pid = worker->workerPID())
        ::kill(*pid, SIGKILL);
    await(drawn);
    // Takes the sleeping worker out so that later drawing does not reach it.
    MediaWorkerClient::install(nullptr);
    // The future must finish with a result that is itself empty. Checking the count first keeps
    // the next line from reading a result that is not there.
    ASSERT_EQ(drawn.resultCount(), 1);
    EXPECT_FALSE(resultOf(drawn)) << "an ended worker draws nothing";
}
