/*
 * Feeds bytes built in memory or written to a temporary folder to ResourceInspector, then compares
 * the kind, type identifier, MIME type, size, page count and filename it reports. Content is
 * judged before names: recognised bytes settle the type, and a filename helps only where the bytes
 * leave the question open. The tests are mostly tables of cases, each run under a SCOPED_TRACE so
 * that a failure names its row. The later tests send the same bytes through the file, quick and
 * in-memory entry points, which have to agree with each other. No store or database is involved,
 * so the cases share no state.
 */
#include "AttachmentFixtures.h"

#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <cerrno>

namespace tovra {
namespace {

using namespace test;
namespace RI = ResourceInspector;

// A picture is weighed by the memory its decoding would need, not by its encoded length. A plain
// 10,000 x 10,000 PNG takes 400,000,000 bytes at 4 per pixel and stays a picture; interlacing
// doubles that to 800,000,000, past the 536,870,912 limit, so it becomes a file. With 16-bit
// samples 10,000 x 7,000 needs 8 bytes per pixel, 560,000,000 in all, and is refused too. A
// refused picture keeps its type identifier but reports no size.
TEST(ResourceInspector, PictureHeadersDecideKindSizeAndLimits)
{
    // This image is really encoded for the BMP and TIFF rows; the rows built by header helpers
    // test sizes far too large to encode here.
    QImage small(3, 2, QImage::Format_RGB32);
    small.fill(Qt::red);
    // The encoder may return nothing when Qt has no TIFF plugin. The "real tiff" row then expects
    // an untyped file without a size, so the test passes with or without the plugin.
    const QByteArray tiff = encoded(small, "tiff");
    struct Case {
        const char *name;
        QByteArray bytes;
        ResourceKind kind;
        // An empty type means the bytes matched no picture format. A type together with kind file
        // means the format was recognised but the picture can't be shown inline.
        std::optional<QString> type;
        // Width and height as displayed, after the EXIF turn: orientation 6 makes a stored 4000 x
        // 3000 come out as 3000 x 4000, while orientation 3 turns by a half and leaves them in
        // place.
        std::optional<std::int64_t> width, height;
    } cases[] = {
        {"jpeg turned a quarter", jpegHeader(4000, 3000, 6), ResourceKind::image, "public.jpeg", 3000, 4000},
        {"jpeg turned a half", jpegHeader(4000, 3000, 3), ResourceKind::image, "public.jpeg", 4000, 3000},
        {"jpeg without exif", jpegHeader(640, 480, 0), ResourceKind::image, "public.jpeg", 640, 480},
        // 16,384 x 8,192 x 4 is exactly 536,870,912 bytes: allowed; one row more is not.
        {"png at the decode limit", pngHeader(16384, 8192), ResourceKind::image, "public.png", 16384, 8192},
        {"png one row over", pngHeader(16384, 8193), ResourceKind::file, "public.png", {}, {}},
        {"interlaced png doubles", pngHeader(10000, 10000, 8, true), ResourceKind::file, "public.png", {}, {}},
        {"plain png of the same size", pngHeader(10000, 10000), ResourceKind::image, "public.png", 10000, 10000},
        {"16-bit png doubles the samples", pngHeader(10000, 7000, 16), ResourceKind::file, "public.png", {}, {}},
        {"gif of 100 megapixels", gifHeader(10000, 10000), ResourceKind::file, "com.compuserve.gif", {}, {}},
        {"progressive jpeg doubles", jpegHeader(16384, 8192, 0, true), ResourceKind::file, "public.jpeg", {}, {}},
        {"absurd png size", pngHeader(0xFFFFFFFF, 0xFFFFFFFF), ResourceKind::file, "public.png", {}, {}},
        {"zero width", pngHeader(0, 10), ResourceKind::file, "public.png", {}, {}},
        {"small gif", gifHeader(3, 2), ResourceKind::image, "com.compuserve.gif", 3, 2},
        {"real bmp", encoded(small, "bmp"), ResourceKind::image, "com.microsoft.bmp", 3, 2},
        {"real tiff", tiff, tiff.isEmpty() ? ResourceKind::file : ResourceKind::image,
         tiff.isEmpty() ? std::nullopt : std::optional<QString>("public.tiff"), tiff.isEmpty() ? std::nullopt : std::optional<std::int64_t>(3),
         tiff.isEmpty() ? std::nullopt : std::optional<std::int64_t>(2)},
        {"webp extended", QByteArray("RIFF") + le32(30) + "WEBPVP8X" + le32(10) + le32(0) + QByteArray("\x1f\x00\x00\x0f\x00\x00", 6),
         ResourceKind::image, "org.webmproject.webp", 32, 16},
        {"pdf after a byte order mark", "\xef\xbb\xbf%PDF-1.4", ResourceKind::file, {}, {}, {}},
        {"random bytes", QByteArray(64, '\x42'), ResourceKind::file, {}, {}, {}},
        {"cut jpeg", QByteArray("\xff\xd8\xff\xe1\x00", 5), ResourceKind::file, "public.jpeg", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No name is passed here, so every expected type in the table has to come from the bytes
        // alone.
        const RI::Content content = RI::imageContent(c.bytes, ResourceLimits::maxImagePixels);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.typeIdentifier, c.type);
        EXPECT_EQ(content.pixelWidth, c.width);
        EXPECT_EQ(content.pixelHeight, c.height);
    }
}

// The last argument of inspect chooses between a full look, which opens the document and counts
// its pages, and a quick one, which goes by the content's marker and leaves the page count empty.
TEST(ResourceInspector, PDFsAreCountedOrProvisional)
{
    const QByteArray two = textPDF({QStringLiteral("one"), QStringLiteral("two")});
    const ResourceInspection counted = RI::inspect(two, std::nullopt, std::nullopt, true);
    EXPECT_EQ(counted.kind, ResourceKind::pdf);
    EXPECT_EQ(counted.pageCount, 2);
    EXPECT_EQ(counted.mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(counted.filename, QStringLiteral("Pasted PDF.pdf"));
    // The quick look still says pdf, so this answer is provisional: the full look may yet turn the
    // kind into file, as the garbage case below shows.
    const ResourceInspection quick = RI::inspect(two, QStringLiteral("a.pdf"), std::nullopt, false);
    EXPECT_EQ(quick.kind, ResourceKind::pdf);
    EXPECT_EQ(quick.pageCount, std::nullopt);

    // The marker is there but no document can be opened behind it. The kind drops to file while
    // the type stays PDF, so the default name takes its stem from the kind ("Pasted File") and its
    // extension from the type (".pdf").
    const ResourceInspection garbage = RI::inspect("%PDF-garbage", std::nullopt, std::nullopt, true);
    EXPECT_EQ(garbage.kind, ResourceKind::file);
    EXPECT_EQ(garbage.typeIdentifier, QStringLiteral("com.adobe.pdf"));
    EXPECT_EQ(garbage.filename, QStringLiteral("Pasted File.pdf"));
}

// Covers both directions between names and types: a type taken from the extension when the bytes
// say nothing, and an extension added to a name from a type the bytes gave. The table then pins
// how unsafe or overlong names are reduced.
TEST(ResourceInspector, NamesAndTypesFromNames)
{
    // A run of one control byte matches no known format, so whatever type comes back was taken
    // from the name or is the generic fallback.
    const QByteArray noise(100, '\x07');
    const ResourceInspection report = RI::inspect(noise, QStringLiteral("report.docx"), std::nullopt, false);
    EXPECT_EQ(report.typeIdentifier, QStringLiteral("org.openxmlformats.wordprocessingml.document"));
    EXPECT_EQ(report.mimeType, QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    // A picture is never typed by its name alone.
    const ResourceInspection photo = RI::inspect(noise, QStringLiteral("photo.png"), std::nullopt, false);
    // Typing this as PNG would promise a picture that can't be decoded. The name itself is kept,
    // extension included, even though the type is generic.
    EXPECT_EQ(photo.typeIdentifier, QStringLiteral("public.data"));
    EXPECT_EQ(photo.mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(photo.filename, QStringLiteral("photo.png"));

    const QByteArray png = encoded(QImage(4, 4, QImage::Format_ARGB32), "png");
    EXPECT_EQ(RI::inspect(png, std::nullopt, std::nullopt, false).filename, QStringLiteral("Pasted Image.png"));
    // The third argument is a title to build the name from when there is no filename. It gets the
    // extension of the detected type, and like a filename it is reduced to its last path
    // component, so "a/b" gives "b.png".
    EXPECT_EQ(RI::inspect(png, std::nullopt, QStringLiteral("Scan"), false).filename, QStringLiteral("Scan.png"));
    EXPECT_EQ(RI::inspect(png, std::nullopt, QStringLiteral("a/b"), false).filename, QStringLiteral("b.png"));

    struct Case {
        const char *name;
        QString in;
        // Empty when nothing usable is left after cleaning; the caller then has to supply a
        // fallback name.
        std::optional<QString> out;
    } cases[] = {
        {"parent folders", "../../etc/passwd", QStringLiteral("passwd")},
        {"windows path", "C:\\Users\\a\\b.txt", QStringLiteral("b.txt")},
        {"colon", "a:b.txt", QStringLiteral("a-b.txt")},
        {"leading dot", ".hidden", QStringLiteral("hidden")},
        {"spaces and dots", QStringLiteral("  . x.txt "), QStringLiteral("x.txt")},
        {"final dot stays", "name.", QStringLiteral("name.")},
        {"lone slash", "/", std::nullopt},
        {"empty", "", std::nullopt},
        {"only dots and spaces", ". . .", std::nullopt},
        {"direction and controls", QString::fromUtf16(u"a\u202Eb\u0007c\u200Bd\uFEFF.txt"), QStringLiteral("abcd.txt")},
        {"joiners stay", QString::fromUtf16(u"a\u200Db"), QString::fromUtf16(u"a\u200Db")},
        {"long with extension", QString(300, QLatin1Char('a')) + QStringLiteral(".pdf"),
         QString(251, QLatin1Char('a')) + QStringLiteral(".pdf")},
        {"long extension is not kept", QString(300, QLatin1Char('a')) + QStringLiteral(".") + QString(40, QLatin1Char('b')),
         QString(255, QLatin1Char('a'))},
        {"two-byte characters cut whole", QString(256, QChar(0xE9)), QString(127, QChar(0xE9))},
    };
    // The limit is 255 bytes of UTF-8. With ".pdf" taking 4 bytes, 251 letters of the stem remain.
    // A 40-letter extension isn't protected, so that name is simply cut to 255 letters. In the
    // last row each character takes two bytes: 127 of them make 254, and a 128th would make 256,
    // so the cut falls before it rather than inside it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RI::clean(c.in), c.out);
        if (c.out) {
            // Measured after conversion to UTF-8, because the length of a QString counts UTF-16
            // units and would let the two-byte row pass at twice the size.
            EXPECT_LE(c.out->toUtf8().size(), 255);
        }
    }
    // The fallback is used when the name cleans to nothing. It is cleaned as well: ".." leaves
    // nothing either, and "Untitled" is the last resort.
    EXPECT_EQ(RI::sanitizeFilename(QStringLiteral("/"), QStringLiteral("Pasted File")), QStringLiteral("Pasted File"));
    EXPECT_EQ(RI::sanitizeFilename(std::nullopt, QStringLiteral("..")), QStringLiteral("Untitled"));
}

// Only regular files are accepted. A folder or a device gives EINVAL and a missing path ENOENT,
// each carried as the code of a resourceUnreadable error, so callers can tell the causes apart.
TEST(ResourceInspector, FilesAreStatedBeforeTheyAreRead)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QString path;
        // The errno value expected in StoreError::code().
        int error;
    } cases[] = {
        {"folder", dir.path(), EINVAL},
        {"missing", dir.filePath(QStringLiteral("nothing")), ENOENT},
        {"device", QStringLiteral("/dev/null"), EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RI::inspectFile(c.path, true);
            // ADD_FAILURE doesn't leave the test, so the remaining paths are still tried when one
            // of them wrongly succeeds.
            ADD_FAILURE() << "no error";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::resourceUnreadable);
            EXPECT_EQ(e.code(), c.error);
        }
    }
    // The positive case: the name comes from the path, and the width is the displayed one, 3000
    // rather than the stored 4000, because of orientation 6.
    const QString picture = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(writeFile(picture, jpegHeader(4000, 3000, 6)));
    const ResourceInspection i = RI::inspectFile(picture, true);
    EXPECT_EQ(i.filename, QStringLiteral("turned.jpg"));
    EXPECT_EQ(i.pixelWidth, 3000);
    EXPECT_EQ(i.mimeType, QStringLiteral("image/jpeg"));
}

// Each format is inspected twice, once as a named file on disk and once as nameless bytes, since
// the two routes reach the type by different evidence.
TEST(ResourceInspector, PicturesThatStayFilesKeepTheirType)
{
    // Icons, JPEG 2000 and SVG never become inline pictures. A file of one keeps its own type
    // whether this build reads the format (its content says it) or not (its name says it).
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    QByteArray icon = encoded(small, "ico");
    // The explicit length of 14 keeps the embedded zero bytes; without it the QByteArray would end
    // at the first one and be empty.
    if (icon.isEmpty()) // a plain icon directory with one 16 x 16 entry
        icon = QByteArray("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14) + QByteArray(18, '\0');
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        QString file;
        QString type;
        QString mime;
    } cases[] = {
        {"icon", icon, QStringLiteral("app.ico"), QStringLiteral("com.microsoft.ico"), QStringLiteral("image/vnd.microsoft.icon")},
        {"svg", "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg [<!ENTITY e \"x\">]>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
         QStringLiteral("logo.svg"), QStringLiteral("public.svg-image"), QStringLiteral("image/svg+xml")},
        {"jpeg 2000", QByteArray("\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14" "ftypjp2 ", 20), QStringLiteral("scan.jp2"),
         QStringLiteral("public.jpeg-2000"), QStringLiteral("image/jp2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const ResourceInspection attached = RI::inspectFile(path, true);
        EXPECT_EQ(attached.kind, ResourceKind::file);
        EXPECT_EQ(attached.typeIdentifier, c.type);
        EXPECT_EQ(attached.mimeType, c.mime);
        EXPECT_EQ(attached.filename, c.file);

        // Pasted without a name: only a format this build reads is known by its content.
        const bool readable = RI::imageIOTypes().contains(c.type);
        // What to expect depends on the image plugins present at run time. Without a plugin for
        // the format, nameless bytes have nothing left to identify them and get the generic type.
        const ResourceInspection pasted = RI::inspect(c.bytes, std::nullopt, std::nullopt, false);
        EXPECT_EQ(pasted.typeIdentifier, readable ? c.type : QStringLiteral("public.data"));
        if (readable) {
            // The stem is "Pasted File" because the kind stays file even for a readable format;
            // the extension follows the type, so the icon becomes "Pasted File.ico".
            EXPECT_EQ(pasted.filename, QStringLiteral("Pasted File.") + c.file.section(QLatin1Char('.'), -1));
        }
    }
    // Text that merely mentions the element isn't a drawing.
    EXPECT_EQ(RI::imageContent(QByteArray("<html><svg/></html>"), ResourceLimits::maxImagePixels).typeIdentifier, std::nullopt);
}

// Camera raw photos are built on TIFF; each stays a file of its own type, whether attached,
// dropped, imported or pasted with its name. Their own marks type them without a name too.
TEST(ResourceInspector, CameraRawPhotosStayFilesOfTheirOwnType)
{
    // The DNG and CR2 samples carry marks that a plain TIFF lacks, the tag 0xC612 in one and the
    // "CR" bytes after the header in the other. That is why both are typed correctly even without
    // a name.
    const QByteArray dng = tiffStart(QByteArray("II*\0", 4), true, {}, {{254, 4, 1, 1}, {0xC612, 1, 4, 0x0401}});
    const QByteArray cr2 = tiffStart(QByteArray("II*\0", 4), true, QByteArray("CR\x02\0", 4) + le32(0));
    // Nothing in these bytes names a maker. The table uses them both as .NEF and as .PEF, so the
    // extension alone separates the two, and without a name they are just a TIFF.
    const QByteArray nef = tiffStart(QByteArray("MM\0*", 4), false, {}, {{254, 4, 1, 1}});
    // Serves as the plain picture at the end of the test and as the .ARW row, which shows that a
    // raw extension turns the very same bytes from a picture into a file.
    const QByteArray tiff = tiffStart(QByteArray("II*\0", 4));
    QTemporaryDir dir;
    const struct {
        const char *file;
        QByteArray bytes;
        const char *type;
        const char *mime;
        const char *unnamedType; // pasted without a name
    } cases[] = {
        {"photo.dng", dng, "com.adobe.raw-image", "image/x-adobe-dng", "com.adobe.raw-image"},
        {"IMG_0001.CR2", cr2, "com.canon.cr2-raw-image", "image/x-canon-cr2", "com.canon.cr2-raw-image"},
        {"DSC_0001.NEF", nef, "com.nikon.raw-image", "image/x-nikon-nef", "public.tiff"},
        {"DSC01234.ARW", tiff, "com.sony.arw-raw-image", "image/x-sony-arw", "public.tiff"},
        {"IMGP0001.PEF", nef, "com.pentax.raw-image", "image/x-pentax-pef", "public.tiff"},
        {"P1010001.ORF", tiffStart("IIRO"), "com.olympus.raw-image", "image/x-olympus-orf", "com.olympus.raw-image"},
        {"P1000001.RW2", tiffStart(QByteArray("IIU\0", 4)), "com.panasonic.rw2-raw-image", "image/x-panasonic-rw2",
         "com.panasonic.rw2-raw-image"},
        // A DNG's own tag wins over a TIFF name.
        {"converted.tif", dng, "com.adobe.raw-image", "image/x-adobe-dng", "com.adobe.raw-image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromLatin1(c.file);
        const QString path = dir.filePath(name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        // The four ways a photo can enter, two of them quick. The quick ones return a wrapper
        // whose inspection member is compared, so a difference between quick and full typing shows
        // up here under the name of its route.
        const std::vector<std::pair<const char *, ResourceInspection>> routes = {
            {"imported file", RI::inspectFile(path, true)},
            {"dropped file", RI::inspectFileQuickly(path, name).inspection},
            {"pasted with its name", RI::inspectQuickly(c.bytes, name, std::nullopt).inspection},
            {"attached bytes", RI::inspect(c.bytes, name, std::nullopt, true)},
        };
        for (const auto &[route, i] : routes) {
            SCOPED_TRACE(route);
            EXPECT_EQ(i.kind, ResourceKind::file);
            EXPECT_EQ(i.typeIdentifier, QString::fromLatin1(c.type));
            EXPECT_EQ(i.mimeType, QString::fromLatin1(c.mime));
            EXPECT_EQ(i.filename, name);
            // The same TIFF bytes report 4000 x 3000 as a plain scan; as a raw photo they must
            // give no size, because a file isn't laid out as a picture.
            EXPECT_EQ(i.pixelWidth, std::nullopt);
        }
        EXPECT_EQ(RI::inspect(c.bytes, std::nullopt, std::nullopt, false).typeIdentifier, QString::fromLatin1(c.unnamedType));
    }
    // A plain TIFF stays a picture, named or not.
    const QString scan = dir.filePath(QStringLiteral("scan.tif"));
    ASSERT_TRUE(writeFile(scan, tiff));
    // Covers the full and quick file routes and the nameless one, so the rule for raw photos can't
    // swallow ordinary scans on any of them.
    for (const ResourceInspection &i : {RI::inspectFile(scan, true), RI::inspectFileQuickly(scan, std::nullopt).inspection,
                                        RI::inspect(tiff, std::nullopt, std::nullopt, false)}) {
        EXPECT_EQ(i.kind, ResourceKind::image);
        EXPECT_EQ(i.typeIdentifier, QStringLiteral("public.tiff"));
        EXPECT_EQ(i.pixelWidth, 4000);
        EXPECT_EQ(i.pixelHeight, 3000);
    }
}

// An ID has 1 to 128 characters. The accepted samples use ASCII letters, digits, "-" and "_";
// dots, spaces, slashes, colons and accented letters are refused.
TEST(ResourceInspector, ResourceIDsFollowTheSchemaRule)
{
    EXPECT_TRUE(ResourceID::isValid(QString(128, QLatin1Char('a'))));
    EXPECT_FALSE(ResourceID::isValid(QString(129, QLatin1Char('a'))));
    EXPECT_TRUE(ResourceID::isValid(QStringLiteral("-_0a")));
    // Read as UTF-8 so that the last sample becomes one accented letter, which tests that a letter
    // outside ASCII is refused and not just stray bytes.
    for (const char *bad : {"", "a.b", "a b", "a/b", "a:b", "\xc3\xa9"})
        EXPECT_FALSE(ResourceID::isValid(QString::fromUtf8(bad))) << bad;
}

} // namespace
} // namespace tovra
