/*
 * Writes notes as PDFs, reads them back with poppler and qpdf, and compares pages, text and
 * document information with the layout that the write returned. The NotePDFTest cases pass blocks
 * to NotePDF::write, either with the store or with materials prepared beforehand, and share one
 * scratch folder that must hold no work folder afterwards. The remaining cases call PDFRenderer
 * directly: for a page that doesn't exist, for the files a page may read, and for the helper
 * process that does the rendering. The last of these reads /proc and so needs Linux.
 */
#include "../Support/ChildProcesses.h"
#include "../Support/EventWait.h"
#include "../Support/ScopedEnvironment.h"
#include "../Support/Screenshots.h"
#include "ExportFixture.h"

#include "TovraExport/ExportFiles.h"
#include "TovraExport/NotePDF.h"
#include "TovraExport/PDFRenderer.h"
#include "TovraStore/ResourceRecord.h"

// qpdf 11 without its older pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <csignal>
#include <thread>

namespace tovra::test {
namespace {

// How many text objects each page draws, counting those of the forms it places.
std::vector<int> textObjectsPerPage(const QString &pdf)
{
    // qpdf hands over a content stream piece by piece, operands before their operator. The counter
    // therefore remembers the last name it saw, and when Do arrives that name is the object being
    // placed.
    struct Counter : QPDFObjectHandle::ParserCallbacks {
        QPDFObjectHandle resources;
        std::string name;
        int texts = 0;
        void handleObject(QPDFObjectHandle object, size_t, size_t) override
        {
            if (object.isName())
                name = object.getName();
            if (!object.isOperator())
                return;
            const std::string op = object.getOperatorValue();
            // BT opens a text object. Each has its own BT and they can't be nested, so counting
            // these is counting text objects.
            if (op == "BT")
                ++texts;
            // A page or form may have no XObject dictionary, so both levels are checked before the
            // name is looked up. The empty handle used otherwise isn't a stream and fails the test
            // below.
            QPDFObjectHandle form = resources.isDictionary() && resources.getKey("/XObject").isDictionary()
                                      ? resources.getKey("/XObject").getKey(name)
                                      : QPDFObjectHandle();
            // Do places pictures as well as forms, and the subtype keeps pictures out. A form has
            // resources of its own, in which its names are looked up, so it gets a counter of its
            // own; a form placed twice is counted twice.
            if (op == "Do" && form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
                Counter inner;
                inner.resources = form.getDict().getKey("/Resources");
                form.parseAsContents(&inner);
                texts += inner.texts;
            }
        }
        void handleEOF() override {}
    };
    QPDF document;
    document.processFile(QFile::encodeName(pdf).constData());
    std::vector<int> counts;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(document).getAllPages()) {
        Counter counter;
        // getAttribute also finds resources that a page inherits from its parent in the page tree.
        counter.resources = page.getAttribute("/Resources", false);
        page.parseContents(&counter);
        counts.push_back(counter.texts);
    }
    return counts;
}

class NotePDFTest : public ExportLibrary {
protected:
    // Writes with no subtitle and with empty task and event lookups, so it suits notes without
    // those blocks. The work folder goes below "scratch", where workFolders looks for it.
    PDFRenderer::Layout write(const std::vector<Block> &blocks, const QString &title, const QString &to)
    {
        return NotePDF::write(title, std::nullopt, blocks, *store, {}, {}, to, PDFRenderer::Paper::a4(),
                              path(QStringLiteral("scratch")));
    }
    QStringList workFolders() const
    {
        // Lists what is left under the work folders' prefix. A scratch folder that doesn't exist
        // gives an empty list as well.
        return QDir(path(QStringLiteral("scratch"))).entryList({QStringLiteral("TovraNotes-PDF-*")}, QDir::AllEntries);
    }
};

std::vector<Block> longNote(int paragraphs)
{
    std::vector<Block> blocks;
    blocks.push_back(exportParagraph(QStringLiteral("Day one"), 1));
    for (int i = 0; i < paragraphs; ++i)
        blocks.push_back(exportParagraph(QStringLiteral("Walked along the harbour and up the hill to the old fort, "
                                                        "then back down for lunch by the water. Line %1.")
                                             .arg(i)));
    return blocks;
}

TEST_F(NotePDFTest, PagesCarryFootersTitleAndCreator)
{
    const QString pdf = path(QStringLiteral("Trip.pdf"));
    std::vector<Block> blocks = longNote(20);
    PDFRenderer::Layout layout = write(blocks, QStringLiteral("Trip"), pdf);
    // Grow the note until it takes three pages.
    for (int n = 22; layout.breaks.size() < 3; n += 2)
        layout = write(longNote(n), QStringLiteral("Trip"), pdf);
    // Two paragraphs more at each turn are less than a page, so the loop should stop at exactly
    // three. This fails if the first note already took more.
    ASSERT_EQ(layout.breaks.size(), 3u);
    const PDFPages pages = readPDF(pdf);
    ASSERT_EQ(pages.texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pages.texts[std::size_t(i)].contains(QStringLiteral("Trip \u2014 %1 of 3").arg(i + 1)))
            << pages.texts[std::size_t(i)].toStdString();
        // A4 in whole points.
        EXPECT_EQ(pages.sizes[std::size_t(i)], QSizeF(595, 842));
    }
    // Each page carries its own lines, not the whole document hidden outside its view: about
    // one text object per measured line in all.
    const std::vector<int> texts = textObjectsPerPage(pdf);
    ASSERT_EQ(texts.size(), 3u);
    // Boxes marked keep aren't counted as lines of text.
    const auto lines =
        std::count_if(layout.boxes.begin(), layout.boxes.end(), [](const auto &box) { return !box.keep; });
    // The three extra are the footers, one a page. With 60 lines the total may be 60 to 63; if
    // each page drew the whole document and hid the rest, it would be about 183.
    EXPECT_LE(texts[0] + texts[1] + texts[2], lines + 3) << texts[0] << " " << texts[1] << " " << texts[2];
    EXPECT_GE(texts[0] + texts[1] + texts[2], lines) << lines;
    EXPECT_EQ(pages.title, QStringLiteral("Trip"));
    EXPECT_EQ(pages.creator, QStringLiteral("TovraNotes"));
    EXPECT_TRUE(workFolders().isEmpty());

    // Replaces the same file with a note that has no title. Its footer must be the bare "1 of 1"
    // without the dash, and the Title entry must be missing, not just empty.
    write({exportParagraph(QStringLiteral("Short"))}, QString(), pdf);
    const PDFPages untitled = readPDF(pdf);
    ASSERT_EQ(untitled.texts.size(), 1u);
    EXPECT_TRUE(untitled.texts[0].contains(QStringLiteral("1 of 1")));
    EXPECT_FALSE(untitled.texts[0].contains(QStringLiteral("\u2014")));
    EXPECT_FALSE(untitled.hasTitle);
    EXPECT_EQ(untitled.creator, QStringLiteral("TovraNotes"));
}

// A table of `columns` x `count` cells, the first row headers, each cell's text `format` with its row and column.
Block exportTable(int columns, const QString &format, int count = 3)
{
    // The format needs both placeholders: %1 takes the row and %2 the column, each counted from 0.
    std::vector<std::vector<TableCell>> rows;
    for (int r = 0; r < count; ++r) {
        std::vector<TableCell> row;
        for (int c = 0; c < columns; ++c) {
            TableCell cell;
            cell.header = r == 0;
            cell.paragraphs = {{Inline::run(format.arg(r).arg(c))}};
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    Block table;
    table.kind = BlockKind::table(TableData(rows));
    return table;
}

// A wide table is scaled into the column: no text lies past the margins, and a long one ending
// the note is printed whole (unscaled, it would reach past the document's end).
TEST_F(NotePDFTest, WideTableStaysInsideTheMargins)
{
    // Twelve columns of words that can't be broken are far wider than the column of 487 points,
    // and sixty rows make the table long.
    const Block table = exportTable(12, QStringLiteral("Unbreakablecellcontent%1x%2"), 60);
    const QString pdf = path(QStringLiteral("Wide.pdf"));
    write({exportParagraph(QStringLiteral("Numbers")), table}, QStringLiteral("Wide"), pdf);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    ASSERT_TRUE(document);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    bool sawCell = false;
    for (const std::unique_ptr<Poppler::TextBox> &box : page->textList()) {
        // Makes sure that table text was among the boxes checked; the paragraph alone would pass
        // the margin checks.
        sawCell = sawCell || box->text().startsWith(QStringLiteral("Unb"));
        EXPECT_GE(box->boundingBox().left(), 54 - 0.5) << box->text().toStdString();
        EXPECT_LE(box->boundingBox().right(), 595 - 54 + 0.5) << box->text().toStdString();
    }
    EXPECT_TRUE(sawCell);
    const PDFPages pages = readPDF(pdf);
    ASSERT_FALSE(pages.texts.empty());
    // Row 59 and column 11 are the very last cell of the 60 x 12 table, so finding it on the last
    // page shows that the end wasn't cut off.
    EXPECT_TRUE(pages.texts.back().contains(QStringLiteral("Unbreakablecellcontent59x11")));
    for (int n = 0; n < document->numPages(); ++n)
        EXPECT_TRUE(tovra::test::saveRendering(document->page(n)->renderToImage(96, 96),
                                               QStringLiteral("pdf-wide-table-%1.png").arg(n + 1)));
}

TEST_F(NotePDFTest, PicturesAreCopiedAndMissingOnesShowTheirText)
{
    const QString picture = attach(exportPNG(1200, 300), QStringLiteral("Summer trip.png"));
    const QString file = attach(QByteArrayLiteral("%PDF-1.4 not really"), QStringLiteral("tickets.pdf"));
    AttachmentAttributes attachment;
    attachment.resourceID = file;
    Block attached;
    attached.kind = BlockKind::attachment(attachment);
    const QString pdf = path(QStringLiteral("Pictures.pdf"));
    // Four blocks: text, a stored picture, a picture whose id names no resource, and a file. The
    // missing picture must show its alternative text and the file its name, without failing the
    // write.
    const PDFRenderer::Layout layout = write({exportParagraph(QStringLiteral("Before")), exportPicture(picture),
                                              exportPicture(QStringLiteral("gone")), attached},
                                             QStringLiteral("Pictures"), pdf);
    const PDFPages pages = readPDF(pdf);
    ASSERT_EQ(pages.texts.size(), 1u);
    EXPECT_TRUE(pages.texts[0].contains(QStringLiteral("picture gone")));
    EXPECT_TRUE(pages.texts[0].contains(QStringLiteral("tickets.pdf")));
    // The stored picture was drawn, so its alternative text must not be printed as well.
    EXPECT_FALSE(pages.texts[0].contains(QStringLiteral("picture ") + picture));
    // The 1200-pixel picture fits the column (at most 487 wide, so at most 121.75 high), and
    // the page isn't scaled down for it: a line of body text keeps its size (14-pixel type).
    bool sawPicture = false;
    bool sawLine = false;
    for (const PDFRenderer::Box &box : layout.boxes) {
        // 300 x 487 / 1200 is 121.75, just under the limit of 122; the lower limit of 60 keeps
        // lines of text from passing as the picture.
        sawPicture = sawPicture || (box.bottom - box.top > 60 && box.bottom - box.top <= 122);
        sawLine = sawLine || (box.bottom - box.top >= 14 && box.bottom - box.top <= 21);
    }
    EXPECT_TRUE(sawLine);
    // The list of boxes is built only when the check fails, since gtest evaluates the message just
    // then.
    EXPECT_TRUE(sawPicture) << [&] {
        std::string all;
        for (const PDFRenderer::Box &box : layout.boxes)
            all += std::to_string(box.top) + "-" + std::to_string(box.bottom) + " ";
        return all;
    }();
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(NotePDFTest, MaterialsMadeOnAnotherThreadServeTheWriteAndGoWithIt)
{
    const QString picture = attach(exportPNG(400, 200), QStringLiteral("Harbour.png"));
    const std::vector<Block> blocks = {exportPicture(picture), exportPicture(QStringLiteral("gone"))};
    NotePDF::Materials made;
    std::thread worker([&] { made = NotePDF::materials(blocks, *store, path(QStringLiteral("scratch"))); });
    // Nothing reads `made` until the worker has ended, so it needs no lock.
    worker.join();
    ASSERT_TRUE(made.folder);
    // Links lead from a resource's id to its copy, relative to the work folder; the id that names
    // no resource gets no entry, which later makes the page show the picture's text.
    EXPECT_EQ(made.links.value(picture), QStringLiteral("files/Harbour.png"));
    EXPECT_TRUE(QFileInfo::exists(made.folder->filePath(QStringLiteral("files/Harbour.png"))));
    EXPECT_FALSE(made.links.contains(QStringLiteral("gone")));
    EXPECT_EQ(made.names.value(picture), QStringLiteral("Harbour.png"));

    const QString pdf = path(QStringLiteral("Harbour.pdf"));
    // This form takes the prepared materials in place of the store and scratch folder, so the
    // pictures come from the copies made on the worker.
    NotePDF::write(QStringLiteral("Harbour"), std::nullopt, blocks, made, {}, {}, pdf, PDFRenderer::Paper::a4());
    const PDFPages pages = readPDF(pdf);
    ASSERT_EQ(pages.texts.size(), 1u);
    EXPECT_TRUE(pages.texts[0].contains(QStringLiteral("picture gone")));
    EXPECT_TRUE(workFolders().isEmpty()) << "gone with the write, though the materials are still held";
}

TEST_F(NotePDFTest, FailureKeepsTheOldFileAndRemovesTheWorkFolder)
{
    const QString pdf = path(QStringLiteral("Kept.pdf"));
    {
        // The inner block closes the file, so "old" is on disk before the failing write starts.
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Two margins of 54 take 108 points, more than the 100 there are.
    const PDFRenderer::Paper broken{QSizeF(100, 100)}; // margins leave no content
    EXPECT_THROW(NotePDF::write(QStringLiteral("Kept"), std::nullopt, {exportParagraph(QStringLiteral("x"))}, *store,
                                {}, {}, pdf, broken, path(QStringLiteral("scratch"))),
                 PDFRenderer::RenderError);
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArrayLiteral("old"));
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST(PDFRendererLoading, MissingPageFailsToLoad)
{
    QTemporaryDir dir;
    try {
        PDFRenderer::render(dir.filePath(QStringLiteral("none.html")), dir.path(), dir.filePath(QStringLiteral("x.pdf")),
                            QString(), PDFRenderer::Paper::a4());
        FAIL() << "rendered a missing page";
    } catch (const PDFRenderer::RenderError &error) {
        // The kind matters: a page that can't be loaded is told apart from a rendering that fails
        // later, and no PDF may be left behind.
        EXPECT_EQ(error.kind(), PDFRenderer::RenderError::Kind::loadFailed);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.pdf"))));
}

// Pictures come only from regular files below the work folder, links resolved.
TEST(PDFRendererLoading, ReadsOnlyBelowTheWorkFolder)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work + QStringLiteral("/files"));
    const auto touch = [](const QString &file) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    // The space in the name goes with "%20" in the first case: the reference has to be decoded
    // before the file is looked for.
    touch(work + QStringLiteral("/files/a b.png"));
    touch(dir.filePath(QStringLiteral("outside.png")));
    QFile::link(dir.filePath(QStringLiteral("outside.png")), work + QStringLiteral("/files/link.png"));
    // A link to the folder above gives "up/outside.png", a path without ".." that still leads
    // outside once the link is resolved.
    QFile::link(dir.path(), work + QStringLiteral("/up"));
    // The slash at the end matters: without it, "files/..." would be resolved against the folder
    // above the work folder.
    const QUrl base = QUrl::fromLocalFile(work + QLatin1Char('/'));
    struct Case {
        const char *reference;
        bool allowed;
    };
    // "files" is refused because it is a folder and not a regular file, and a missing file is
    // refused as well.
    const Case cases[] = {
        {"files/a%20b.png", true},
        {"../outside.png", false},
        {"files/link.png", false},
        {"up/outside.png", false},
        {"files", false},
        {"https://example.com/a.png", false},
        {"file:///etc/hostname", false},
        {"files/missing.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(PDFRenderer::readableFile(work, base, QUrl(QString::fromLatin1(c.reference))).has_value(), c.allowed);
    }
}

std::vector<pid_t> helperChildren()
{
    return childProcesses(QStringLiteral("tovranotes-pdf"));
}

// A page long enough to keep the helper busy for a while after it has started.
QString helperPage(const QTemporaryDir &dir)
{
    QFile page(dir.filePath(QStringLiteral("page.html")));
    page.open(QIODevice::WriteOnly);
    QByteArray html = "<html><body>";
    for (int i = 0; i < 400; ++i)
        html += "<p>A line of the long page, number " + QByteArray::number(i) + ".</p>";
    page.write(html + "</body></html>");
    // The file is closed on return, which writes out what is still buffered before the renderer
    // opens it. The caller's folder must outlive the rendering.
    return page.fileName();
}

// The web engine runs in a helper of its own, given only what it needs of this process: its
// working folder is the page's, no display or session bus of the desktop, nothing else of the
// environment; a Cancel ends it, and its crash is the rendering's failure with nothing written.
TEST(PDFRendererHelper, RunsApartWithLittleAndEndsWithCancelOrItsCrash)
{
    // As the desktop's session would have them.
    ScopedEnvironment environment;
    // Set before the rendering starts, since a process receives its environment when it is
    // launched. Each of the three must then be missing from the helper's.
    environment.set("TOVRA_TEST_UNRELATED", "kept here");
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    environment.set("DISPLAY", ":99");
    const struct {
        const char *name;
        bool crash;
    } ways[] = {{"Cancel", false}, {"crash", true}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("out.pdf"));
        // Shared with the rendering, so that it can be cancelled from here while it runs.
        auto control = std::make_shared<PDFRenderer::Control>();
        // Returns a future while the work goes on elsewhere, which leaves this thread free to find
        // the helper and end it midway.
        QFuture<PDFRenderer::Layout> rendering = PDFRenderer::start(helperPage(dir), dir.path(), destination,
                                                                    QStringLiteral("Helper"), PDFRenderer::Paper::a4(), control);
        std::vector<pid_t> helpers;
        awaitUntil([&] {
            helpers = helperChildren();
            return !helpers.empty();
        });
        ASSERT_EQ(helpers.size(), 1u);
        const pid_t helper = helpers.front();
        // Its program shows before its exec has laid out the environment: read once there is one.
        QByteArray helperEnvironment;
        awaitUntil([&] {
            // Linux shows a process's starting environment here, as NAME=value entries separated
            // by zero bytes; it is split at those below.
            QFile environ(QStringLiteral("/proc/%1/environ").arg(helper));
            helperEnvironment = environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
            return !helperEnvironment.isEmpty();
        });
        const QList<QByteArray> variables = helperEnvironment.split('\0');
        EXPECT_TRUE(variables.contains("QT_QPA_PLATFORM=offscreen"));
        for (const QByteArray &v : variables) {
            EXPECT_FALSE(v.startsWith("TOVRA_TEST_UNRELATED=")) << v.constData();
            EXPECT_FALSE(v.startsWith("DBUS_SESSION_BUS_ADDRESS=")) << v.constData();
            EXPECT_FALSE(v.startsWith("DISPLAY=") || v.startsWith("WAYLAND_DISPLAY=")) << v.constData();
        }
        // The link in /proc gives the resolved path, so the temporary folder's path has to be
        // resolved too before they are compared.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(helper)).symLinkTarget(),
                  QFileInfo(dir.path()).canonicalFilePath());
        // SIGKILL can't be caught, so the helper has no chance to report or tidy up, as in a
        // crash.
        if (way.crash)
            ASSERT_EQ(::kill(helper, SIGKILL), 0);
        else
            control->cancel();
        awaitFinished(rendering);
        try {
            (void)PDFRenderer::waitFor(rendering);
            ADD_FAILURE() << "the rendering ended well";
        } catch (const PDFRenderer::RenderError &error) {
            // Each handler checks that it was reached by the right way: the killed helper must
            // give a render failure and the Cancel must give Cancelled, not the other way round.
            EXPECT_TRUE(way.crash);
            EXPECT_EQ(error.kind(), PDFRenderer::RenderError::Kind::renderFailed);
        } catch (const PDFRenderer::Cancelled &) {
            EXPECT_FALSE(way.crash);
        }
        // The helper of the first way has to be gone before the second starts, or two would be
        // found and the check for exactly one would fail.
        awaitUntil([] { return helperChildren().empty(); });
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
}

} // namespace
} // namespace tovra::test
