/*
 * Tests signing as an update appended to the input: the output is held against expected bytes,
 * against qpdf and against pages rendered by Poppler. The fixtures build the input, sign adds
 * objects and a section behind it, and Expected rebuilds the same bytes with its own offset table,
 * so a change in spacing or key order shows. Refused input is checked through the failure value of
 * PDFSignerError. The geometry tests cover the mapping between the page as shown and the page's
 * own coordinates, and the last one covers the JSON form of a placement.
 */
#include "../Support/Screenshots.h"
#include "PDFFixtures.h"

#include "TovraCrypto/Primitives.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/PNG.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <poppler/qt6/poppler-qt6.h>

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using tovra::test::PDFBuilder;
using tovra::test::simpleDocument;

namespace {

using SignerFailure = PDFSignerError::Failure;

QByteArray png(qint64 w, qint64 h, QRgb color, int alpha = 255)
{
    QByteArray data;
    for (qint64 i = 0; i < w * h; ++i)
        data.append(char(qRed(color))).append(char(qGreen(color))).append(char(qBlue(color))).append(char(alpha));
    return PNG::encode(*RGBAImage::make(w, h, data));
}

// No value means that signing succeeded. Only PDFSignerError is caught, so another exception type
// escapes and fails the test instead of passing as a refusal.
std::optional<SignerFailure> signerFailure(const QByteArray &pdf, const std::vector<PDFPlacement> &placements,
                                 const QHash<QString, QByteArray> &images)
{
    try {
        PDFSigner::sign(pdf, placements, images);
    } catch (const PDFSignerError &e) {
        return e.failure();
    }
    return std::nullopt;
}

// qpdf's check: an empty text when the file is clean, else what it said.
QString qpdfComplaint(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("signed.pdf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return "could not write";
    // Closing flushes the buffered bytes, so qpdf reads the whole file.
    f.close();
    QProcess qpdf;
    qpdf.start("qpdf", {"--check", path});
    qpdf.waitForFinished(60000);
    const QString output = QString::fromUtf8(qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
    // The text is searched as well as the exit code, so a warning fails the test whatever code
    // comes with it.
    if (qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0 || output.contains("WARNING"))
        return output.isEmpty() ? QStringLiteral("qpdf failed") : output;
    return {};
}

QImage render(const QByteArray &pdf, int page)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document)
        return {};
    std::unique_ptr<Poppler::Page> p = document->page(page);
    // At 72 dots per inch one pixel is one point, so tests can use page coordinates as pixel
    // positions once y is flipped. A null image stands for a document or page that did not load.
    return p ? p->renderToImage(72, 72) : QImage();
}

// The worked example's input: page object 7, next free object number 20.
PDFBuilder exampleInput()
{
    // The next free number comes from the Size 20 that the tests write in the trailer, not from
    // the highest object here, which is 8.
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    b.object(2, "<</Type /Pages /Count 1 /Kids [7 0 R]>>");
    b.object(7, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R>>");
    b.stream(8, "", "0 0 1 rg 0 0 612 792 re f");
    return b;
}

// Appends one object as the signer writes it and remembers its offset.
struct Expected {
    QByteArray bytes;
    std::map<qint64, qsizetype> offsets;

    void object(qint64 n, const QByteArray &text)
    {
        offsets[n] = bytes.size();
        bytes += QByteArray::number(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    // /Length follows the dictionary text directly, so a text that is not empty brings its own
    // final space.
    void stream(qint64 n, const QByteArray &dictionary, const QByteArray &data)
    {
        object(n, "<<" + dictionary + "/Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
                      + "\nendstream");
    }
    QByteArray row(qint64 n) const
    {
        // Padding the offset to ten digits gives the fixed 20 bytes of a table entry, the two
        // line-end bytes included.
        return QByteArray::number(offsets.at(n)).rightJustified(10, '0') + " 00000 n\r\n";
    }
};

// One opaque red and one half-transparent green pixel. The explicit length keeps the zero bytes,
// at which a plain literal would stop.
const QByteArray translucentPicture = PNG::encode(*RGBAImage::make(2, 1, QByteArray("\xFF\0\0\xFF\0\xFF\0\x80", 8)));

Expected exampleObjects(const QByteArray &input)
{
    Expected e{input + (input.endsWith('\n') ? "" : "\n"), {}};
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 2 /Height 1 ";
    // The alpha bytes FF 80 become a grey soft mask, numbered before the picture that refers to
    // it. The picture keeps its plain RGB values, with green at full strength.
    e.stream(20, image + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode ",
             Zlib::compress(QByteArray("\xFF\x80", 2)));
    e.stream(21, image + "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /SMask 20 0 R ",
             Zlib::compress(QByteArray("\xFF\0\0\0\xFF\0", 6)));
    // The old content, object 8, runs between q and Q, so what it does to the graphics state is
    // undone before object 24 draws. The matrix there scales the unit square to 200 by 80 and
    // moves it to 100, 50.
    e.stream(22, "", "q\n");
    e.stream(23, "", "Q\n");
    e.stream(24, "", "q 200 0 0 80 100 50 cm /TovraSig1 Do Q\n");
    // The rewritten page keeps number 7, so the page tree that points to it needs no change.
    e.object(7, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [22 0 R 8 0 R 23 0 R 24 0 R] "
                "/Resources <</XObject <</TovraSig1 21 0 R >> >> >>");
    return e;
}

const std::vector<PDFPlacement> examplePlacement = {{"sig", 0, 100, 50, 200, 80}};

// A QPdfWriter document of `pages` pages of text.
QByteArray writerDocument(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QRect(50, 50, 400, 200), QStringLiteral("Page %1: The quick brown fox.").arg(i + 1));
    }
    // Ending the painter makes the writer finish the document, so the bytes are complete before
    // they are returned.
    painter.end();
    return bytes;
}

} // namespace

TEST(PDFSigner, WorkedExampleAsATable)
{
    PDFBuilder b = exampleInput();
    const QByteArray input = b.table("<</Size 20 /Root 1 0 R>>");
    const QByteArray out = PDFSigner::sign(input, examplePlacement, {{"sig", translucentPicture}});

    Expected e = exampleObjects(input);
    const qsizetype section = e.bytes.size();
    // Subsections cover runs of numbers, 7 alone and 20 to 24, and Size is 24 + 1. Prev leads back
    // to the input's own table, through which the untouched objects 1, 2 and 8 are still found.
    e.bytes += "xref\n7 1\n" + e.row(7) + "20 5\n" + e.row(20) + e.row(21) + e.row(22) + e.row(23) + e.row(24)
        + "trailer\n<</Root 1 0 R /Size 25 /Prev " + QByteArray::number(b.lastSection) + " >>\nstartxref\n"
        + QByteArray::number(section) + "\n%%EOF\n";
    EXPECT_EQ(out, e.bytes);
    EXPECT_EQ(qpdfComplaint(out), QString());
}

TEST(PDFSigner, WorkedExampleAsAStream)
{
    PDFBuilder b = exampleInput();
    const QByteArray input = b.xrefStream(19, "/Size 20 /Root 1 0 R");
    const QByteArray out = PDFSigner::sign(input, examplePlacement, {{"sig", translucentPicture}});

    Expected e = exampleObjects(input);
    const qsizetype section = e.bytes.size();
    // The section is itself object 25 and lists its own offset. Being the last object it has the
    // largest offset, which decides the column width.
    e.offsets[25] = section;
    // Two bytes hold offsets up to 65535. With that width a row is 1 + 2 + 2 = 5 bytes, and the
    // seven rows make a Length of 35.
    const int w2 = section < 65536 ? 2 : 3;
    QByteArray rows;
    for (const qint64 n : {7, 20, 21, 22, 23, 24, 25}) {
        rows += char(1);
        for (int i = w2 - 1; i >= 0; --i)
            rows += char((e.offsets[n] >> (8 * i)) & 0xFF);
        rows += QByteArray(2, '\0');
    }
    e.bytes += "25 0 obj\n<</Root 1 0 R /Type /XRef /Size 26 /Index [7 1 20 6] /W [1 " + QByteArray::number(w2)
        + " 2] /Prev " + QByteArray::number(b.lastSection) + " /Length " + QByteArray::number(rows.size())
        + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(section) + "\n%%EOF\n";
    EXPECT_EQ(out, e.bytes);
    EXPECT_EQ(qpdfComplaint(out), QString());
}

TEST(PDFSigner, ResigningChainsAndNamesTheNextPicture)
{
    PDFBuilder b = exampleInput();
    const QByteArray input = b.table("<</Size 20 /Root 1 0 R /ID [<AA> <BB>]>>");
    const QHash<QString, QByteArray> images{{"sig", png(3, 2, qRgb(255, 0, 0))}};
    // The two placements take the names TovraSig1 and TovraSig2. The second signing has to find
    // them in the page's Resources and go on with TovraSig3, or it would replace a picture already
    // drawn.
    const QByteArray once = PDFSigner::sign(input, {{"sig", 0, 10, 10, 30, 20}, {"sig", 0, 50, 10, 30, 20}}, images);
    const QByteArray twice = PDFSigner::sign(once, {{"sig", 0, 100, 10, 30, 20}}, images);
    EXPECT_TRUE(twice.startsWith(once));
    EXPECT_TRUE(once.startsWith(input));
    EXPECT_EQ(qpdfComplaint(twice), QString());

    PDFFile first(once, false), second(twice, false);
    EXPECT_EQ(second.trailer().get("Prev")->integerValue(), first.lastSection());
    const PDFObject page = second.resolve(PDFObject::reference(7, 0));
    const PDFDictionary &xobjects = *page.dictionaryValue()->get("Resources")->dictionaryValue()->get("XObject")->dictionaryValue();
    ASSERT_EQ(xobjects.entries().size(), 3u);
    EXPECT_EQ(xobjects.entries()[0].first, "TovraSig1");
    EXPECT_EQ(xobjects.entries()[2].first, "TovraSig3");
    // One opaque picture, one image object and no soft mask, shared by both placements.
    EXPECT_EQ(*xobjects.get("TovraSig1"), *xobjects.get("TovraSig2"));
    // The reference comes from the second file but is looked up in the first, which works because
    // a later update leaves earlier object numbers as they were.
    const PDFObject image = first.resolve(*xobjects.get("TovraSig1"));
    EXPECT_EQ(image.streamValue()->dictionary.get("SMask"), nullptr);

    // The identifier keeps its first half and renews the second from the appended bytes.
    const PDFObject::Array &id = *first.trailer().get("ID")->arrayItems();
    EXPECT_EQ(*id[0].stringBytes(), QByteArray("\xAA"));
    const qsizetype appended = input.endsWith('\n') ? input.size() : input.size() + 1;
    // The line feed in the search text keeps startxref from matching, and the + 1 keeps that line
    // feed in the hashed part.
    const QByteArray body = once.mid(appended, once.lastIndexOf("\nxref\n") + 1 - appended);
    // The digest runs over the old first half, the line feed added if the input had none, and the
    // appended objects up to the section. The first 16 of its 32 bytes are kept.
    EXPECT_EQ(*id[1].stringBytes(), CryptoProvider::sha256("\xAA" + QByteArray(input.endsWith('\n') ? "" : "\n") + body).left(16));
}

TEST(PDFSigner, SectionFormRows)
{
    struct Case {
        const char *name;
        std::function<QByteArray()> make;
        bool stream;
        bool prev;
    };
    const Case cases[] = {
        {"hybrid table drops XRefStm", [] {
             PDFBuilder b = simpleDocument();
             const auto objects = b.offsets;
             // With the offsets set aside, the stream lists object 9 alone. Its startxref is then
             // cut off and the offsets come back for the table, which becomes the last section and
             // names the stream through XRefStm.
             b.offsets.clear();
             b.xrefStream(9, "/Size 10");
             const qsizetype stream = b.lastSection;
             b.bytes.chop(b.bytes.size() - b.bytes.lastIndexOf("startxref"));
             b.offsets = objects;
             b.offsets[9] = {stream, 0};
             return b.table("<</Size 10 /Root 1 0 R /XRefStm " + QByteArray::number(stream) + ">>");
         }, false, true},
        {"rebuilt file lists every object", [] {
             // With no section at all, the reader has to search for the objects. The update then
             // has nothing to point back to, so it carries no Prev and lists the old objects
             // itself, in a stream.
             PDFBuilder b = simpleDocument();
             return b.bytes;
         }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray input = c.make();
        const QByteArray out = PDFSigner::sign(input, {{"a", 0, 1, 1, 10, 10}}, {{"a", png(1, 1, qRgb(0, 0, 0), 0)}});
        EXPECT_EQ(qpdfComplaint(out), QString());
        PDFFile file(out, false);
        EXPECT_FALSE(file.reconstructed());
        EXPECT_EQ(file.lastSectionIsStream(), c.stream);
        EXPECT_EQ(file.trailer().get("Prev") != nullptr, c.prev);
        EXPECT_EQ(file.trailer().get("XRefStm"), nullptr);
        if (c.stream) {
            EXPECT_EQ(file.entries().at(0), (PDFFile::Entry{PDFFile::Entry::Kind::free, 0, 0}));
            PDFLexer lexer(out, file.lastSection());
            // The object number, the generation and the word obj stand before the section's
            // dictionary and are skipped one by one.
            lexer.keyword();
            lexer.keyword();
            lexer.keyword();
            const PDFObject xref = lexer.object(0);
            EXPECT_EQ(xref.dictionaryValue()->get("Index")->arrayItems()->front(), PDFObject::integer(0));
            EXPECT_EQ(xref.dictionaryValue()->get("W")->arrayItems()->at(2), PDFObject::integer(2));
        }
        for (const qint64 n : {1, 2, 3, 4})
            EXPECT_NE(file.entries().at(n).kind, PDFFile::Entry::Kind::free);
    }
}

TEST(PDFSigner, EmptyPlacementListStillAppendsAnUpdate)
{
    PDFBuilder b = simpleDocument();
    QByteArray input = b.table("<</Size 5 /Root 1 0 R>>");
    input.chop(1); // no final line feed: exactly one is added
    const QByteArray out = PDFSigner::sign(input, {}, {});
    // Without placements just the streams q and Q are added, as objects 5 and 6, and no page is
    // rewritten, so the table has the single run 5 2. The data is q and a line feed, hence Length
    // 2; the second line feed belongs to endstream.
    EXPECT_TRUE(out.startsWith(input + "\n5 0 obj\n<</Length 2 >>\nstream\nq\n\nendstream\nendobj\n6 0 obj\n"));
    EXPECT_TRUE(out.contains("xref\n5 2\n"));
    EXPECT_EQ(qpdfComplaint(out), QString());
}

TEST(PDFSigner, FailureRows)
{
    PDFBuilder plain = simpleDocument({"/MediaBox [0 0 200 100]", "/MediaBox [0 0 200 100]", "/MediaBox [0 0 200 100]"});
    const QByteArray three = plain.table("<</Size 9 /Root 1 0 R>>");
    PDFBuilder locked = simpleDocument();
    locked.object(5, "<</Filter /Standard /O <00> /U <00> /P -4 /V 1 /R 2>>");
    const QByteArray encrypted = locked.table("<</Size 6 /Root 1 0 R /Encrypt 5 0 R>>");
    const QByteArray good = png(2, 2, qRgb(1, 2, 3));
    QByteArray wide = png(1, 1, qRgb(0, 0, 0));
    // A PNG holds width and height in bytes 16 to 23, after the 8-byte signature and the chunk's
    // length and type. Here they become 4097 by 4096.
    wide.replace(16, 8, QByteArray("\0\0\x10\x01\0\0\x10\0", 8));
    QByteArray tall = png(1, 1, qRgb(0, 0, 0));
    // The height 0x01000001 makes 16,777,217 pixels, one more than the 4096 by 4096 picture
    // accepted at the end of this test.
    tall.replace(16, 8, QByteArray("\0\0\0\x01\x01\0\0\x01", 8));
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();

    struct Case {
        const char *name;
        QByteArray pdf;
        std::vector<PDFPlacement> placements;
        QHash<QString, QByteArray> images;
        std::optional<SignerFailure> failure;
    };
    // The rows fix the order of the checks. Bad numbers are reported before the file is read, so
    // garbage will do as their input; readability and encryption come next, then the page, then
    // the picture. Placement b names neither an existing page nor a given picture, and the page is
    // what gets reported.
    const Case cases[] = {
        {"zero width", "garbage", {{"a", 0, 1, 1, 0, 1}}, {}, SignerFailure::invalidPlacement},
        {"negative height", three, {{"a", 0, 1, 1, 1, -1}}, {{"a", good}}, SignerFailure::invalidPlacement},
        {"x not a number", "garbage", {{"a", 0, nan, 1, 1, 1}}, {}, SignerFailure::invalidPlacement},
        {"x infinite", "garbage", {{"a", 0, inf, 1, 1, 1}}, {}, SignerFailure::invalidPlacement},
        {"x beyond 1e9", "garbage", {{"a", 0, 1000000001, 1, 1, 1}}, {}, SignerFailure::invalidPlacement},
        {"x of exactly 1e9", three, {{"a", 0, 1e9, 1, 1, 1}}, {{"a", good}}, std::nullopt},
        {"garbage file", "garbage bytes that are no PDF", {{"a", 0, 1, 1, 1, 1}}, {}, SignerFailure::unreadable},
        {"encrypted", encrypted, {{"a", 0, 1, 1, 1, 1}}, {{"a", good}}, SignerFailure::encrypted},
        {"encrypted, damaged", tovra::test::damagedEncryptedDocument(), {{"a", 0, 1, 1, 1, 1}}, {{"a", good}},
         SignerFailure::encrypted},
        {"page 3 of three", three, {{"a", 3, 1, 1, 1, 1}}, {{"a", good}}, SignerFailure::noSuchPage},
        {"page -1", three, {{"a", -1, 1, 1, 1, 1}}, {{"a", good}}, SignerFailure::noSuchPage},
        {"missing picture", three, {{"a", 2, 1, 1, 1, 1}}, {{"b", good}}, SignerFailure::missingImage},
        {"page checked before picture", three, {{"a", 0, 1, 1, 1, 1}, {"b", 9, 1, 1, 1, 1}}, {{"a", good}},
         SignerFailure::noSuchPage},
        {"JPEG bytes", three, {{"a", 0, 1, 1, 1, 1}}, {{"a", jpeg}}, SignerFailure::invalidImage},
        {"4097 pixels wide", three, {{"a", 0, 1, 1, 1, 1}}, {{"a", wide}}, SignerFailure::invalidImage},
        {"16,777,217 pixels tall", three, {{"a", 0, 1, 1, 1, 1}}, {{"a", tall}}, SignerFailure::invalidImage},
        {"damaged PNG body", three, {{"a", 0, 1, 1, 1, 1}}, {{"a", good.left(good.size() - 20) + QByteArray(20, 'x')}},
         SignerFailure::invalidImage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signerFailure(c.pdf, c.placements, c.images), c.failure);
    }
    EXPECT_THROW(PDFSigner::pageSizes(encrypted), PDFSignerError);
    EXPECT_THROW(PDFSigner::pageSizes(tovra::test::damagedEncryptedDocument()), PDFSignerError);
    EXPECT_EQ(signerFailure(three, {{"a", 0, 1, 1, 1, 1}}, {{"a", png(4096, 4096, qRgb(9, 9, 9))}}), std::nullopt);
}

TEST(PDFSigner, PageSizes)
{
    PDFBuilder b = simpleDocument({"/MediaBox [0 0 612 792] /Rotate 90", "/MediaBox [0 0 300 200] /CropBox [10 20 110 70]"});
    const auto sizes = PDFSigner::pageSizes(b.table("<</Size 7 /Root 1 0 R>>"));
    ASSERT_EQ(sizes.size(), 2u);
    // Width and height are those of the page as shown, so a quarter turn swaps them, while cropBox
    // stays in page coordinates: [10 20 110 70] becomes x 10, y 20, width 100, height 50.
    EXPECT_EQ(sizes[0], (PDFSigner::PageSize{792, 612, 90, {0, 0, 612, 792}}));
    EXPECT_EQ(sizes[1], (PDFSigner::PageSize{100, 50, 0, {10, 20, 100, 50}}));
    EXPECT_EQ(PDFSigner::PageSize::fromJSON(sizes[1].toJSON()), sizes[1]);
    EXPECT_EQ(sizes[1].encodedJSON(), R"({"width":100,"height":50,"rotation":0,"cropBox":[10,20,100,50]})");
    EXPECT_EQ(PDFSigner::PageSize::fromJSON(JSONValue::decode(sizes[1].encodedJSON())), sizes[1]);
}

TEST(PDFSigner, PictureLandsAtThePlacementOnEveryRotation)
{
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        PDFBuilder b;
        b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
        b.object(2, "<</Type /Pages /Count 1 /Kids [3 0 R]>>");
        b.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [20 10 220 160] /Rotate "
                        + QByteArray::number(rotation) + " /Contents 4 0 R>>");
        // Old content that leaves its graphics state scaled and filled blue.
        b.stream(4, "", "0 0 1 rg 0 0 300 200 re f 0.5 0 0 0.5 0 0 cm");
        const QByteArray input = b.table("<</Size 5 /Root 1 0 R>>");
        const QByteArray out = PDFSigner::sign(input, {{"red", 0, 50, 40, 60, 30}}, {{"red", png(6, 3, qRgb(255, 0, 0))}});
        EXPECT_EQ(qpdfComplaint(out), QString());
        const QImage page = render(out, 0);
        ASSERT_FALSE(page.isNull());
        // The crop box is 200 by 150 and a quarter turn swaps its sides. Placements count from the
        // lower left of the shown page but pixels from the top, hence the subtractions below.
        const int shownHeight = (rotation == 90 || rotation == 270) ? 200 : 150;
        EXPECT_EQ(page.height(), shownHeight);
        // The picture covers x 50 to 110 and y 40 to 70, so 80, 55 is its centre. The next two
        // points lie to its right and above it, where the old blue must still show. If the old
        // scaling by 0.5 leaked into the new content, the picture would miss these places.
        EXPECT_EQ(page.pixelColor(80, shownHeight - 55), QColor(255, 0, 0));
        EXPECT_EQ(page.pixelColor(130, shownHeight - 55), QColor(0, 0, 255));
        EXPECT_EQ(page.pixelColor(80, shownHeight - 80), QColor(0, 0, 255));
        if (rotation == 90) {
            EXPECT_TRUE(tovra::test::saveRendering(page, QStringLiteral("signed-page-rotated-90.png")));
        }
    }
}

TEST(PDFSigner, SignsQtWrittenDocuments)
{
    const QByteArray input = writerDocument(3);
    ASSERT_EQ(PDFSigner::pageSizes(input).size(), 3u);
    const QByteArray out = PDFSigner::sign(input, {{"g", 1, 100, 100, 120, 40}}, {{"g", png(12, 4, qRgb(0, 160, 0), 200)}});
    EXPECT_EQ(qpdfComplaint(out), QString());
    EXPECT_EQ(PDFSigner::pageSizes(out).size(), 3u);
    const QImage page = render(out, 1);
    ASSERT_FALSE(page.isNull());
    const QColor centre = page.pixelColor(160, page.height() - 120);
    // Alpha 200 over white paper gives red 55 and green 55 + 125 = 180. The bounds leave room for
    // rounding but fail on bare paper, where red is 255.
    EXPECT_LT(centre.red(), 80);
    EXPECT_GT(centre.green(), 120);
}

TEST(PDFSignerGeometry, Rows)
{
    const PDFFile::Box letter{0, 0, 612, 792}, offset{10, 20, 612, 792};
    EXPECT_EQ(PDFSigner::placementMatrix(letter, 0, {"", 0, 100, 50, 200, 80}),
              (std::array<double, 6>{200, 0, 0, 80, 100, 50}));
    // Turned by 90, the shown height runs against the page's x axis: 10 + 612 - 0 - 50 = 572. The
    // shown x becomes y, 20 + 0, and the sides swap.
    EXPECT_EQ(PDFSigner::pageRect({0, 0, 100, 50}, offset, 90), (PDFRect{572, 20, 50, 100}));
    // The same rectangle as a matrix: 0, 0 goes to 622, 20 and 1, 1 goes to 622 - 50 = 572 and 20
    // + 100 = 120.
    EXPECT_EQ(PDFSigner::placementMatrix(offset, 90, {"", 0, 0, 0, 100, 50}),
              (std::array<double, 6>{0, 100, -50, 0, 622, 20}));
    EXPECT_EQ(PDFSigner::pageRect({0, 0, 10, 10}, offset, 180), (PDFRect{612, 802, 10, 10}));
    EXPECT_EQ(PDFSigner::pageRect({5, 6, 7, 8}, offset, 45), PDFSigner::pageRect({5, 6, 7, 8}, offset, 0));
    EXPECT_EQ(PDFSigner::shownRect({10, 20, 5, 5}, letter, 0), (PDFRect{10, 20, 5, 5}));
    // Negative sizes are turned round: 15 - 5 = 10 and 25 - 5 = 20 become the corner.
    EXPECT_EQ(PDFSigner::shownRect({15, 25, -5, -5}, letter, 0), (PDFRect{10, 20, 5, 5}));

    struct Case {
        qint64 in;
        int out;
    };
    // Multiples of 90 wrap into 0 to 270, so -270 and 450 both become 90; the other values, even
    // 91, give 0.
    for (const Case c : {Case{-270, 90}, {720, 0}, {91, 0}, {-90, 270}, {450, 90}, {-360, 0}, {45, 0}})
        EXPECT_EQ(PDFSigner::normalizedRotation(c.in), c.out) << c.in;

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coordinate(-500, 500), size(0, 400);
    for (int i = 0; i < 200; ++i) {
        // Adding 1 keeps the box from being empty, while the rectangle below may have a size of 0.
        // The fixed seed repeats the same values on each run.
        const PDFFile::Box box{coordinate(rng), coordinate(rng), size(rng) + 1, size(rng) + 1};
        const PDFRect r{coordinate(rng), coordinate(rng), size(rng), size(rng)};
        for (const int rotation : {0, 90, 180, 270}) {
            const PDFRect back = PDFSigner::shownRect(PDFSigner::pageRect(r, box, rotation), box, rotation);
            EXPECT_NEAR(back.x, r.x, 1e-9);
            EXPECT_NEAR(back.y, r.y, 1e-9);
            EXPECT_NEAR(back.width, r.width, 1e-9);
            EXPECT_NEAR(back.height, r.height, 1e-9);
            // The matrix sends the unit square's far corner to the placement's far corner.
            const PDFPlacement p{"", 0, r.x, r.y, r.width, r.height};
            const auto m = PDFSigner::placementMatrix(box, rotation, p);
            const PDFRect page = PDFSigner::pageRect(r, box, rotation);
            // On a turned page the image of 0, 0 need not be the lower left corner, so the smaller
            // coordinates are compared: 622, 20 and 572, 120 give 572, 20.
            const double x0 = m[4], y0 = m[5], x1 = m[0] + m[2] + m[4], y1 = m[1] + m[3] + m[5];
            EXPECT_NEAR(std::min(x0, x1), page.x, 1e-9);
            EXPECT_NEAR(std::min(y0, y1), page.y, 1e-9);
        }
    }
}

TEST(PDFSignerGeometry, PlacementJSON)
{
    const PDFPlacement p{"abc", 3, 1.5, 2, 30, 40};
    const JSONValue json = p.toJSON();
    EXPECT_EQ(p.encodedJSON(), R"({"imageId":"abc","page":3,"x":1.5,"y":2,"width":30,"height":40})");
    EXPECT_EQ(PDFPlacement::fromJSON(JSONValue::decode(p.encodedJSON())), p);
    EXPECT_EQ(PDFPlacement::fromJSON(json), p);
    // Key names are matched by case, and in the next check a page number given as text is not
    // converted. Both give no value instead of a placement with defaults.
    EXPECT_EQ(PDFPlacement::fromJSON(JSONValue::decode(R"({"imageID":"abc","page":3,"x":1,"y":2,"width":3,"height":4})")),
              std::nullopt);
    EXPECT_EQ(PDFPlacement::fromJSON(JSONValue::decode(R"({"imageId":"abc","page":"3","x":1,"y":2,"width":3,"height":4})")),
              std::nullopt);
}
