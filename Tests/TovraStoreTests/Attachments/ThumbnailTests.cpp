/*
 * Checks how thumbnails are made, stored and read back. ThumbnailStore::make() turns a picture or
 * a PDF's first page into an image, write() keeps an image under a content hash, and image()
 * returns it no larger than asked. The ResourceMedia tests go one step lower, to the turning and
 * bounding of pictures and to the weighing of PDF pages before drawing. Making or reading answers
 * a refusal with nullopt, while writing under a malformed hash throws StoreError.
 */
#include "AttachmentFixtures.h"

#include "TovraStore/ResourceMedia.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/ThumbnailStore.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include <cerrno>

namespace tovra {
namespace {

using namespace test;

// 64 lower-case hex digits, the one form the store takes. The first two name the subdirectory,
// here "aa".
const QString kHash = QString(64, QLatin1Char('a'));

TEST(ThumbnailStore, WritesJPEGOrPNGAndReadsBackAtSize)
{
    QTemporaryDir dir;
    const ThumbnailStore store(dir.path());
    QImage opaque(400, 200, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    // Has transparent pixels, which JPEG can't hold, so this one has to become a PNG.
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString other = QString(64, QLatin1Char('b'));
    store.write(opaque, kHash);
    store.write(opaque, kHash); // again: one file, no temporary left
    store.write(clear, other);
    // The stored name has no extension, so the reader tells the format from the contents.
    EXPECT_EQ(QImageReader(*store.url(kHash)).format(), QByteArray("jpeg"));
    EXPECT_EQ(QImageReader(*store.url(other)).format(), QByteArray("png"));
    // Listing hidden files too would show a temporary file left under a dotted name.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("aa"))).entryList(QDir::Files | QDir::Hidden), QStringList{kHash});

    EXPECT_EQ(store.image(kHash, 0), std::nullopt);
    // The size bounds the longer side: 400 x 200 at 100 gives 100 x 50. A size beyond the stored
    // one returns the picture as it is, never enlarged.
    EXPECT_EQ(store.image(kHash, 100)->size(), QSize(100, 50));
    EXPECT_EQ(store.image(kHash, 512)->size(), QSize(400, 200));
    EXPECT_EQ(store.image(kHash, 2000)->size(), QSize(400, 200));

    // Upper case, one digit short, and a letter that isn't hex: wrong in one way each.
    for (const QString &bad : {QString(64, QLatin1Char('A')), QString(63, QLatin1Char('a')), QString(64, QLatin1Char('g'))}) {
        EXPECT_EQ(store.url(bad), std::nullopt);
        try {
            store.write(opaque, bad);
            ADD_FAILURE();
        } catch (const StoreError &e) {
            EXPECT_EQ(e.code(), EINVAL);
        }
    }
}

TEST(ThumbnailStore, ACutFileIsDeletedOnRead)
{
    QTemporaryDir dir;
    const ThumbnailStore store(dir.path());
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::green);
    store.write(picture, kHash);
    QFile file(*store.url(kHash));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cuts off the end of the picture, as an interrupted write would.
    file.resize(file.size() / 2);
    file.close();
    EXPECT_EQ(store.image(kHash, 100), std::nullopt);
    // url() still gives the path for a valid hash once the file is gone, so it can't be taken as a
    // sign that a thumbnail exists.
    EXPECT_FALSE(QFile::exists(*store.url(kHash)));
}

TEST(ThumbnailStore, MadeFromPicturesAndFirstPages)
{
    QTemporaryDir dir;
    auto file = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    };
    QImage wide(1200, 600, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // 1200 x 600 is brought down to a longer side of 512, so the height becomes 256.
    EXPECT_EQ(ThumbnailStore::make(file("w.png", encoded(wide, "png")), ResourceKind::image)->size(), QSize(512, 256));
    // The same bytes as before: the resource's kind decides, not what the file holds.
    EXPECT_EQ(ThumbnailStore::make(file("w2.png", encoded(wide, "png")), ResourceKind::file), std::nullopt);
    // Declares 300 million pixels and is refused.
    EXPECT_EQ(ThumbnailStore::make(file("huge.png", pngHeader(20000, 15000)), ResourceKind::image), std::nullopt);
    const auto landscape = ThumbnailStore::make(file("l.pdf", pdf(1, [](QPainter &, int) {}, true)), ResourceKind::pdf);
    ASSERT_TRUE(landscape);
    // The longer side is the one brought to 512, so this width shows the page kept its landscape
    // shape. Nothing is drawn on it, and it must come out white and opaque, not transparent.
    EXPECT_EQ(landscape->width(), 512);
    EXPECT_FALSE(landscape->hasAlphaChannel());
    EXPECT_EQ(landscape->pixelColor(10, 10), QColor(Qt::white));
}

TEST(ResourceMedia, PicturesComeUprightAndBounded)
{
    // A 40 x 20 picture stored with the orientation that turns it a quarter.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::white);
    QByteArray jpeg = encoded(stored, "jpeg");
    // A big-endian TIFF block with a single entry: tag 274 (orientation), type 3 (16 bits), one
    // value, 6, the quarter turn. The lengths given to QByteArray matter, since the literals
    // contain zero bytes that would otherwise end them early.
    const QByteArray tiff = QByteArray("MM\0*", 4) + be32(8) + be16(1) + be16(274) + be16(3) + be32(1) + be16(6)
                          + be16(0) + be32(0);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // Goes in right after the two-byte start marker. The segment's length counts its own two
    // bytes: 6 + 26 = 32 bytes of data give 34.
    jpeg.insert(2, QByteArray("\xff\xe1", 2) + be16(quint16(exif.size() + 2)) + exif);
    // The sides swap to 20 x 40, and a bound of 512 doesn't enlarge them.
    EXPECT_EQ(ResourceMedia::thumbnail(jpeg, 512)->size(), QSize(20, 40));
    EXPECT_EQ(ResourceMedia::thumbnail(jpeg, 0), std::nullopt);
    EXPECT_EQ(ResourceMedia::thumbnail(jpeg, -1), std::nullopt);
    QImage big(9000, 10, QImage::Format_RGB32);
    big.fill(Qt::black);
    // Whatever is asked for, a side is held to 8192: 9000 pixels with a bound of 20000 still come
    // down.
    EXPECT_EQ(ResourceMedia::thumbnail(encoded(big, "png"), 20000)->width(), 8192);
}

TEST(ResourceMedia, PagesAreWeighedBeforeTheyAreDrawn)
{
    const QByteArray draw = "0 0 1 rg 0 0 100 100 re f";
    // `reasonable` and `size` are checked apart: a page under half a point wide passes the
    // weighing and still gives no image. A US Letter page of 612 x 792 drawn at 1000 is 1000 x 612
    // / 792 = 773 wide; a quarter turn either way swaps the sides.
    struct Case {
        const char *name;
        // Two streams that declare 1 MiB each are refused together, so declared sizes are added up
        // over the page; the others are refused by what they decode to.
        QByteArray pdf;
        bool reasonable;
        QSize size; // drawn at 1000
    } cases[] = {
        {"upright", rawPDF({{draw}}), true, QSize(773, 1000)},
        {"turned a quarter", rawPDF({{draw}}, std::nullopt, 90), true, QSize(1000, 773)},
        {"turned back a quarter", rawPDF({{draw}}, std::nullopt, -90), true, QSize(1000, 773)},
        {"no contents", rawPDF({}), true, QSize(773, 1000)},
        {"declares 2 MiB", rawPDF({{draw, 1048576}, {draw, 1048576}}), false, {}},
        {"decodes to 5 MiB", rawPDF({{QByteArray(5 * 1048576, ' '), -1, true}}), false, {}},
        {"a form decoding to 5 MiB", rawPDF({{draw}}, RawStream{QByteArray(5 * 1048576, ' '), -1, true}), false, {}},
        {"the same form inherited from the page tree",
         rawPDF({{draw}}, RawStream{QByteArray(5 * 1048576, ' '), -1, true}, 0, "0 0 612 792", {.formInPageTree = true}),
         true, QSize(773, 1000)},
        {"a box under a point", rawPDF({{draw}}, std::nullopt, 0, "0 0 0.5 792"), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = ResourceMedia::PDFFile::open(c.pdf);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->isReasonable(0), c.reasonable);
        const std::optional<QImage> page = file->render(0, 1000);
        // A page that isn't drawn maps to the invalid QSize(), the same value as the {} in the
        // table.
        EXPECT_EQ(page ? page->size() : QSize(), c.size);
        if (page) {
            // The blue square sits at the bottom left, moves to the top left or bottom right with
            // a quarter turn, and so never covers the top right corner looked at here.
            EXPECT_EQ(page->pixelColor(page->width() - 2, 2), QColor(Qt::white)) << "drawn on white";
        }
    }
}

} // namespace
} // namespace tovra
