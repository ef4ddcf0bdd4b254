/*
 * Writes paper notes to PDF and PNG files in a temporary library and reads them back to check
 * sizes, names, metadata and drawn content. PDF writing comes first: the PNGs are rendered from a
 * PDF, which the file export keeps in a scratch folder and removes afterwards, even on failure.
 * Other tests cover refused documents, stored resolutions and the HTML page, and compare pages
 * drawn on two threads.
 */
#include "ExportFixture.h"

#include "TovraExport/ExportFiles.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraExport/PaperPDF.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <thread>

namespace tovra::test {
namespace {

class PaperPDFTest : public ExportLibrary {
protected:
    QString scratch() const { return path(QStringLiteral("scratch")); }
    // Leaves out the dot entries, which each folder has, so an empty list means that the export
    // cleaned up after itself.
    QStringList scratchLeft() const { return QDir(scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

TEST_F(PaperPDFTest, PagesKeepTheirOwnSizes)
{
    const QString pdf = path(QStringLiteral("Sketch.pdf"));
    const int count =
        PaperPDF::write(QStringLiteral("Sketch"), exportPaperNote({{595.28, 841.89}, {612, 792}, {595.28, 841.89}}),
                        *store, pdf);
    EXPECT_EQ(count, 3);
    const PDFPages pages = readPDF(pdf);
    ASSERT_EQ(pages.sizes.size(), 3u);
    // The PDF's page boxes are whole points.
    EXPECT_NEAR(pages.sizes[0].width(), 595.28, 0.5);
    EXPECT_NEAR(pages.sizes[0].height(), 841.89, 0.5);
    // Whole-point sizes survive unchanged, so this page can be compared exactly, unlike the A4
    // one.
    EXPECT_EQ(pages.sizes[1], QSizeF(612, 792));
    EXPECT_EQ(pages.title, QStringLiteral("Sketch"));
    EXPECT_EQ(pages.creator, QStringLiteral("TovraNotes"));

    // Writing to the same path replaces the three-page file, and an empty title must leave the
    // creator in place.
    PaperPDF::write(QString(), exportPaperNote({{612, 792}}), *store, pdf);
    const PDFPages untitled = readPDF(pdf);
    EXPECT_TRUE(untitled.title.isEmpty());
    EXPECT_EQ(untitled.creator, QStringLiteral("TovraNotes"));
}

TEST_F(PaperPDFTest, NoPagesOrBadSizesFail)
{
    const QString pdf = path(QStringLiteral("None.pdf"));
    const double inf = std::numeric_limits<double>::infinity();
    // Each document fails for a different reason: a paper with no pages, a note with no paper at
    // all, and a page whose width isn't finite.
    const std::vector<std::pair<const char *, DocNode>> cases = {
        {"no pages", exportPaperNote({})},
        {"text note", DocNode::emptyDocument()},
        {"infinite page", exportPaperNote({{inf, 800}})},
    };
    for (const auto &[name, document] : cases) {
        SCOPED_TRACE(name);
        // The error is caught by hand because its kind matters too, which EXPECT_THROW can't
        // check. Reaching the line after the call means that nothing was thrown.
        try {
            PaperPDF::write(QStringLiteral("x"), document, *store, pdf);
            ADD_FAILURE() << "written";
        } catch (const PDFRenderer::RenderError &error) {
            EXPECT_EQ(error.kind(), PDFRenderer::RenderError::Kind::renderFailed);
        }
        // A refused document must not leave a partial PDF behind.
        EXPECT_FALSE(QFileInfo::exists(pdf));
    }
}

TEST_F(PaperPDFTest, PNGPixelSizes)
{
    // The limit is global to the process, so it stays lifted for tests that run after this one.
    QImageReader::setAllocationLimit(0); // the 1000 dpi pages are larger than Qt decodes by default
    const QString pdf = path(QStringLiteral("Sizes.pdf"));
    PaperPDF::write(QStringLiteral("Sizes"), exportPaperNote({{595.28, 841.89}, {612, 792}}), *store, pdf);
    // Pixels are points times dpi / 72, rounded: 595 × 150 / 72 = 1239.6 gives 1240. The expected
    // sizes stop following the requested dpi at the extremes: those for 1000 match 600 dpi (612 ×
    // 600 / 72 = 5100), and those for 10 match 36 dpi (612 × 36 / 72 = 306).
    struct Case {
        double dpi;
        QSize a4;
        QSize letter;
    };
    // A4's PDF box is 595 × 842 points.
    const Case cases[] = {
        {150, {1240, 1754}, {1275, 1650}},
        {300, {2479, 3508}, {2550, 3300}},
        {1000, {4958, 7017}, {5100, 6600}},
        {10, {298, 421}, {306, 396}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        const std::vector<QByteArray> images = PaperPDF::pngs(pdf, c.dpi);
        ASSERT_EQ(images.size(), 2u);
        QImage a4 = QImage::fromData(images[0], "PNG");
        QImage letter = QImage::fromData(images[1], "PNG");
        EXPECT_EQ(a4.size(), c.a4);
        EXPECT_EQ(letter.size(), c.letter);
        // An inch is 0.0254 m, so this turns the stored dots per metre back into dpi. The image
        // records the requested value even where its pixel size was held at 600 or 36 dpi.
        EXPECT_NEAR(a4.dotsPerMeterX() * 0.0254, c.dpi, 0.5);
        EXPECT_NEAR(a4.dotsPerMeterY() * 0.0254, c.dpi, 0.5);
        // A spot near the corner, away from any content, must be opaque: the paper is painted and
        // not left transparent.
        EXPECT_EQ(a4.pixelColor(2, 2).alpha(), 255);
    }
    // A PDF that can't be opened is an error, not an empty list of images.
    EXPECT_THROW(PaperPDF::pngs(path(QStringLiteral("missing.pdf")), 150), PDFRenderer::RenderError);
}

TEST_F(PaperPDFTest, PNGFilesAreNamedByPage)
{
    const QString folder = path(QStringLiteral("pages"));
    const QStringList files = PaperPDF::writePNGs(QStringLiteral("Trip"), exportPaperNote({{300, 300}, {300, 300}}),
                                                  *store, folder, QStringLiteral("Trip"), 150, scratch());
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("Trip page 1.png"));
    EXPECT_EQ(QFileInfo(files[1]).fileName(), QStringLiteral("Trip page 2.png"));
    // 300 points at 150 dpi are 300 × 150 / 72 = 625 pixels.
    EXPECT_EQ(QImageReader(files[0]).size(), QSize(625, 625));
    EXPECT_TRUE(scratchLeft().isEmpty());
    // An unencrypted library's pages are this user's alone too.
    for (const QString &file : files)
        EXPECT_EQ(QFileInfo(file).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions()) << file.toStdString();
}

// Page 2 can't be written (a folder stands in its place): page 1 stays and the PDF is gone.
TEST_F(PaperPDFTest, AFailedPageKeepsTheEarlierOnes)
{
    const QString folder = path(QStringLiteral("pages"));
    // The inner folder keeps the obstacle from being empty, so it can't be cleared away as an
    // empty folder could.
    QDir().mkpath(folder + QStringLiteral("/Trip page 2.png/inside"));
    EXPECT_THROW(PaperPDF::writePNGs(QStringLiteral("Trip"), exportPaperNote({{200, 200}, {200, 200}}), *store, folder,
                                     QStringLiteral("Trip"), 150, scratch()),
                 ExportFileError);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Trip page 1.png")).isFile());
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST(PaperExportResolutionTest, StoredValues)
{
    EXPECT_EQ(PaperExportResolution::fromStored(300).rawValue(), 300);
    // Anything but a known resolution falls back to 150, including a near miss such as 299 and a
    // setting that was never stored.
    for (const std::optional<int> stored : {std::optional<int>(150), std::optional<int>(0), std::optional<int>(299),
                                            std::optional<int>()})
        EXPECT_EQ(PaperExportResolution::fromStored(stored).rawValue(), 150);
    // Unlike fromStored, this lookup has no fallback: an unknown value gives nothing.
    EXPECT_FALSE(PaperExportResolution::fromRawValue(200));
    EXPECT_EQ(PaperExportResolution::fromRawValue(300)->label(), QStringLiteral("300 dpi"));
    ASSERT_EQ(PaperExportResolution::allCases().size(), 2u);
    EXPECT_EQ(PaperExportResolution::allCases()[0].label(), QStringLiteral("150 dpi"));
}

TEST_F(PaperPDFTest, MaterialsOfATextNoteTouchNothing)
{
    // A note without paper has no links or ink to hand over, and the target folder must not be
    // created for it.
    const PaperPDF::Materials found =
        PaperPDF::materials(DocNode::emptyDocument(), *store, path(QStringLiteral("m")), QStringLiteral("files"));
    EXPECT_TRUE(found.links.isEmpty());
    EXPECT_TRUE(found.ink.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("m"))));
    // This note does have a paper page, but an empty one: its HTML is produced without creating
    // the folder named for its files.
    const QString html = PaperPDF::page(QStringLiteral("Sketch"), std::nullopt, false, exportPaperNote({{300, 200}}),
                                        *store, path(QStringLiteral("m")), QStringLiteral("Sketch files"));
    EXPECT_TRUE(html.contains(QStringLiteral("paper-page")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("m/Sketch files"))));
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

// A text box's paragraphs keep their formatting on the page: a heading stands taller than the
// same words as a plain paragraph.
TEST_F(PaperPDFTest, TextBoxesKeepTheirFormatting)
{
    // Draws one text box holding the word and returns the distance between the highest and lowest
    // dark pixel rows. Both calls use the same word, page and box, so only the heading level can
    // change the result.
    const auto inkHeight = [this](std::optional<std::int64_t> heading) {
        DocNode document = exportPaperNote({{300, 200}});
        // The paper is decoded from the document, so the added text box reaches the PDF only after
        // node() is put back as the document's first block.
        std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
        const DocNode text = Blocks::build({exportParagraph(QStringLiteral("Harbour"), heading)});
        paper->pages[0].objects.emplace_back(PaperTextBox(ID::make(), 20, 20, 260, *text.content));
        (*document.content)[0] = paper->node();
        const QString pdf = path(QStringLiteral("Text.pdf"));
        PaperPDF::write(QStringLiteral("Text"), document, *store, pdf);
        const QImage page = QImage::fromData(PaperPDF::pngs(pdf, 150).front(), "PNG");
        // These starting values make a blank page return a negative height, which the check on the
        // plain paragraph then catches.
        int top = page.height(), bottom = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y).lightness() < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top;
    };
    const int plain = inkHeight(std::nullopt);
    ASSERT_GT(plain, 0) << "the paragraph is drawn";
    // The heading must be more than 1.3 times as tall. The product is taken before the division,
    // so whole numbers lose little: 20 gives 26.
    EXPECT_GT(inkHeight(1), plain * 13 / 10);
}

// The application draws paper pages away from the window thread: there they come out as they
// do on the main thread, text boxes included.
TEST_F(PaperPDFTest, AnotherThreadDrawsTheSamePages)
{
    DocNode document = exportPaperNote({{300, 200}});
    std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
    const DocNode text = Blocks::build({exportParagraph(QStringLiteral("Harbour"), 1)});
    paper->pages[0].objects.emplace_back(PaperTextBox(ID::make(), 20, 20, 260, *text.content));
    (*document.content)[0] = paper->node();
    // Each run gets its own folder, so the second can't overwrite the first's image before they
    // are compared. The scratch folder is shared, which works because the runs follow one another.
    const auto pages = [&](const QString &folder) {
        return PaperPDF::writePNGs(QStringLiteral("Text"), document, *store, path(folder), QStringLiteral("Text"), 150,
                                   scratch());
    };
    const QStringList here = pages(QStringLiteral("here"));
    QStringList there;
    std::thread worker([&] { there = pages(QStringLiteral("there")); });
    // Joining before the result is read makes the access to it safe from a race. It also blocks
    // the main thread while the worker draws, so drawing can't depend on work handed back to that
    // thread.
    worker.join();
    ASSERT_EQ(here.size(), 1);
    ASSERT_EQ(there.size(), 1);
    const QImage drawnHere(here[0]);
    const QImage drawnThere(there[0]);
    // Two null images compare equal, so a failed load has to be ruled out first.
    ASSERT_FALSE(drawnThere.isNull());
    EXPECT_EQ(drawnThere, drawnHere);
    // Equal images could both lack the text, so at least one dark pixel is required as well.
    bool inked = false;
    for (int y = 0; y < drawnThere.height() && !inked; ++y)
        for (int x = 0; x < drawnThere.width() && !inked; ++x)
            inked = drawnThere.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(inked) << "the text box is drawn";
    EXPECT_TRUE(scratchLeft().isEmpty());
}

} // namespace
} // namespace tovra::test
