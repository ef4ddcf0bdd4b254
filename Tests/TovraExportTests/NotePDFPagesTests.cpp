// A note's PDF drawn by the web engine as the page shows it, read back with the poppler tools
// (pdftotext for words and their boxes, pdftoppm for pixels), and the page kept to its folder.
#include "../Support/Screenshots.h"
#include "ExportFixture.h"

#include "TovraExport/ExportFiles.h"
#include "TovraExport/NotePDF.h"
#include "TovraExport/PDFRenderer.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace tovra::test {
namespace {

// Both tools are needed, one for words and one for pixels; findExecutable gives an empty string
// for a program that isn't on the PATH.
bool popplerToolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Blocks until the tool ends or a minute has passed. The exit status isn't looked at: a tool that
// can't start gives empty bytes, which the tests notice as missing words or pictures.
QByteArray runPopplerTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

struct PageWord {
    int page = 0; // from 1
    QString text;
    QRectF box;   // points, from the page's top left
};

// Every word with its page and box, in pdftotext's reading order.
std::vector<PageWord> pageWords(const QString &pdf)
{
    // The "-" as the output file makes pdftotext write to standard output, where runPopplerTool
    // collects it.
    const QString xml = QString::fromUtf8(runPopplerTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf,
                                                                                        QStringLiteral("-")}));
    // One pattern matches either the start of a page or a word, so the matches come in document
    // order and a running count is enough to give each word its page. Only the word form fills the
    // five captures: four box edges and the text. Text is taken as the XML has it, with its
    // escapes left in place.
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re"));
    std::vector<PageWord> words;
    int page = 0;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            // Counted before the page's words are read, so the first page is 1.
            ++page;
            continue;
        }
        words.push_back({page, m.captured(5),
                         QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// The pages as pictures at `dpi`, drawn into `work` and also kept as
// build/screenshots/<name>-<n>.png.
std::vector<QImage> pagePictures(const QString &pdf, int dpi, const QString &name, const QString &work)
{
    // pdftoppm doesn't create the folder it writes to.
    QDir().mkpath(work);
    runPopplerTool(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), pdf, work + '/' + name});
    std::vector<QImage> pictures;
    // pdftoppm pads page numbers to one width, so sorting by name is sorting by page: with twelve
    // pages, "-02" comes before "-10".
    for (const QString &file : QDir(work).entryList({name + QStringLiteral("-*.png")}, QDir::Files, QDir::Name)) {
        const QImage page(work + QLatin1Char('/') + file);
        EXPECT_TRUE(tovra::test::saveRendering(page, file));
        pictures.push_back(page.convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

// Gives the first match in reading order, or null. The pointer leads into the vector passed in, so
// that vector must outlive it and stay unchanged; a temporary would leave it dangling.
const PageWord *findWord(const std::vector<PageWord> &words, const QString &text)
{
    for (const PageWord &word : words)
        if (word.text == text)
            return &word;
    return nullptr;
}

// Compares each channel on its own. With a tolerance of 10, red accepts a red channel from 245 up
// and green and blue up to 10, which leaves room for smoothing and colour conversion but not for a
// pink edge.
bool nearColour(QRgb pixel, QColor wanted, int tolerance)
{
    return std::abs(qRed(pixel) - wanted.red()) <= tolerance && std::abs(qGreen(pixel) - wanted.green()) <= tolerance
        && std::abs(qBlue(pixel) - wanted.blue()) <= tolerance;
}

// Whether some row across the middle of the word is ink from end to end: a line through it.
bool struckThrough(const QImage &page, const QRectF &box, double scale)
{
    // The box is in points and scale is pixels per point. One more pixel is left off at each end,
    // because the softened ends of a line would otherwise break the run.
    const int left = int(std::ceil(box.left() * scale)) + 1;
    const int right = int(std::floor(box.right() * scale)) - 1;
    // Looks at the middle 40 percent of the box's height alone, which keeps out an underline at
    // the foot. For a box from 100 to 120 points at scale 2, that is rows 212 to 227.
    const int from = int((box.top() + box.height() * 0.3) * scale);
    const int to = int((box.bottom() - box.height() * 0.3) * scale);
    for (int y = from; y < to; ++y) {
        bool solid = true;
        // A grey value under 200 counts as ink. The first lighter pixel ends the row, and the gaps
        // between and inside letters make sure that plain text has such a pixel in the rows looked
        // at.
        for (int x = left; x <= right && solid; ++x)
            solid = qGray(page.pixel(x, y)) < 200;
        if (solid)
            return true;
    }
    return false;
}

// Levels run from the outermost to the item's own, so {one, two, three} is an item nested three
// deep. The block is taken by value, and the caller's own copy stays as it was.
Block listed(Block block, std::vector<ListLevel> levels, bool checked = false)
{
    block.list = ListContext{std::move(levels), false, checked};
    return block;
}

class NotePDFPagesTest : public ExportLibrary {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so no library is opened, and the test's body
        // doesn't run either.
        if (!popplerToolsPresent())
            GTEST_SKIP() << "pdftotext and pdftoppm (poppler-utils) aren't installed";
        ExportLibrary::SetUp();
    }
};

// A note with every kind of block, as the page shows it: the callout's tinted box and bar, the
// done item struck through, the picture at its own width, the text in order inside the margins,
// and the footers.
TEST_F(NotePDFPagesTest, EveryBlockKindAsThePageShowsIt)
{
    // The three nested items below share these level values: a deeper item repeats its parents'
    // levels before adding its own.
    const ListLevel one(ListKind::bullet(), QStringLiteral("b1"));
    const ListLevel two(ListKind::bullet(), QStringLiteral("b2"));
    const ListLevel three(ListKind::ordered(), QStringLiteral("b3"));
    const ListLevel checklist(ListKind::task(), QStringLiteral("t1"));
    const ListLevel quote(ListKind::quote(), QStringLiteral("q1"));
    const ListLevel callout(ListKind::callout(CalloutTone::warning), QStringLiteral("c1"));
    Block code;
    code.kind = BlockKind::codeBlock(QStringLiteral("swift"));
    TextColors keyword;
    keyword.text = QStringLiteral("#C41A16");
    // Two runs with different colours on one line. The second begins with a space, so pdftotext
    // reads "let" and "answer" as separate words, as the order check below expects.
    code.inlines = {Inline::run(QStringLiteral("let"), {}, std::nullopt, keyword),
                    Inline::run(QStringLiteral(" answer = 42"))};
    std::vector<std::vector<TableCell>> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<TableCell> row;
        for (int c = 0; c < 3; ++c) {
            TableCell cell;
            cell.header = r == 0;
            // No space inside the text, so each cell comes back as one word, from "Cell0x0" to
            // "Cell2x2".
            cell.paragraphs = {{Inline::run(QStringLiteral("Cell%1x%2").arg(r).arg(c))}};
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    Block table;
    table.kind = BlockKind::table(TableData(rows));
    Block divider;
    divider.kind = BlockKind::divider();
    Block picture = exportPicture(attach(exportPNG(1200, 300), QStringLiteral("wide.png")));
    ImageAttributes sized = *picture.kind.imageAttributes();
    // The file is 1200 pixels wide and would fill the column; this width is what the red run is
    // measured against at the end of the test.
    sized.displayWidth = 200;
    picture.kind = BlockKind::image(sized);
    AttachmentAttributes file;
    // The bytes don't carry the PNG signature, so this is stored as a plain file, and the page is
    // expected to show its name.
    file.resourceID = attach(QByteArrayLiteral("%PDF-1.4 not really"), QStringLiteral("tickets.pdf"));
    Block attachment;
    attachment.kind = BlockKind::attachment(file);
    Block event;
    event.kind = BlockKind::eventRef(EventBlock{QStringLiteral("link-1")});
    Block task;
    task.kind = BlockKind::taskRef(TaskBlock{QStringLiteral("task-1"), QStringLiteral("row-1")});

    std::vector<Block> blocks = {
        exportParagraph(QStringLiteral("Overview"), 1),
        exportParagraph(QStringLiteral("Details"), 2),
        exportParagraph(QStringLiteral("Smaller"), 3),
        listed(exportParagraph(QStringLiteral("Outermost")), {one}),
        listed(exportParagraph(QStringLiteral("Middle")), {one, two}),
        listed(exportParagraph(QStringLiteral("Innermost")), {one, two, three}),
        listed(exportParagraph(QStringLiteral("Tickets")), {checklist}, true),
        listed(exportParagraph(QStringLiteral("Charger")), {checklist}),
        listed(exportParagraph(QStringLiteral("Travel light, travel far.")), {quote}),
        listed(exportParagraph(QStringLiteral("Freeze: nothing merges after Friday.")), {callout}),
        code,
        table,
        divider,
        picture,
        attachment,
        event,
        task,
        exportParagraph(QStringLiteral("Closing")),
    };
    // Enough text after them for a second page.
    for (int i = 0; i < 20; ++i)
        blocks.push_back(exportParagraph(QStringLiteral("Notes on the trip, line %1 of twenty.").arg(i + 1)));
    // Answers for the one known id. "Bookhall" stands nowhere in the blocks, so finding it on the
    // page proves that the lookup was asked and its record used.
    const NotePDF::TaskLookup tasks = [](const TaskBlock &block) -> std::optional<TaskRecord> {
        if (block.taskID != QStringLiteral("task-1"))
            return std::nullopt;
        TaskRecord record;
        record.id = block.taskID;
        record.title = QStringLiteral("Bookhall");
        return record;
    };
    // Works the same way for the event: the block holds just a link id, and the words "Standup
    // 09:00" can come from here alone.
    const NotePDF::EventLookup events = [](const EventBlock &block) -> std::optional<QString> {
        return block.linkID == QStringLiteral("link-1") ? std::optional<QString>(QStringLiteral("Standup 09:00"))
                                                        : std::nullopt;
    };
    const QString pdf = path(QStringLiteral("Showcase.pdf"));
    const PDFRenderer::Layout layout =
        NotePDF::write(QStringLiteral("Showcase"), QStringLiteral("Changed today"), blocks, *store, tasks, events, pdf,
                       PDFRenderer::Paper::a4(), path(QStringLiteral("scratch")));
    // Masks the reading and writing rights of the group and of others, and expects none of the
    // four to be set. The owner's rights aren't looked at.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(pdf).permissions() & others, QFile::Permissions());

    const int dpi = 144;
    // A PDF point is 1/72 inch, so 144 dpi gives 2 pixels a point; the word boxes are in points
    // and are multiplied by this before a pixel is read.
    const double scale = dpi / 72.0;
    const std::vector<QImage> pages =
        pagePictures(pdf, dpi, QStringLiteral("pdf-note-page"), path(QStringLiteral("pictures")));
    // There is one break for each page, the last one being the end of the content, so the number
    // of breaks is the number of pages.
    const std::size_t count = layout.breaks.size();
    ASSERT_GE(count, 2u);
    // The checks below index pages by a word's page number, so a missing picture has to stop the
    // test here.
    ASSERT_EQ(pages.size(), count);
    const std::vector<PageWord> words = pageWords(pdf);

    // The text in the note's order.
    QStringList order;
    for (const PageWord &word : words)
        order.push_back(word.text);
    const QString all = order.join(QLatin1Char(' '));
    // Each search starts where the last word was found, so a word that stands earlier than it
    // should isn't found and gives -1, which fails the comparison even when `at` is still 0.
    qsizetype at = 0;
    for (const char *expected : {"Showcase", "Changed", "Overview", "Details", "Smaller", "Outermost", "Middle",
                                 "Innermost", "Tickets", "Charger", "Travel", "Freeze:", "let", "answer", "Cell0x0",
                                 "Cell2x2", "tickets.pdf", "Standup", "Bookhall", "Closing", "twenty."}) {
        const qsizetype found = all.indexOf(QString::fromUtf8(expected), at);
        EXPECT_GE(found, at) << expected << " in " << all.toStdString();
        // Keeps the last good position after a miss. A start of -1 would make indexOf begin at the
        // last character, and each later word would then fail too.
        at = std::max(at, found);
    }
    // Footers "Showcase — n of N" below the content; everything else inside the margins.
    for (std::size_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        QStringList footer;
        for (const PageWord &word : words) {
            if (word.page != int(n))
                continue;
            // A4 is 842 points high and the bottom margin is 54, so the content ends at 788. A
            // word whose top lies below 770 is taken as part of the footer, and it must end at
            // least 20 points above the paper's edge.
            if (word.box.top() > 842 - 54 - 18) {
                footer.push_back(word.text);
                EXPECT_LT(word.box.bottom(), 842 - 20);
                continue;
            }
            // The column runs from 54 to 541 points (595 less the right margin of 54). Half a
            // point is allowed for rounding.
            EXPECT_GE(word.box.left(), 54 - 0.5) << word.text.toStdString();
            EXPECT_LE(word.box.right(), 595 - 54 + 0.5) << word.text.toStdString();
            EXPECT_GE(word.box.top(), 54 - 0.5) << word.text.toStdString();
        }
        // The whole footer is compared, not searched, so a word of the note that strays into the
        // footer's zone fails here too. On page 1 of 2 it must read "Showcase — 1 of 2".
        EXPECT_EQ(footer.join(QLatin1Char(' ')), QStringLiteral("Showcase \u2014 %1 of %2").arg(n).arg(count));
    }

    // The callout: its box tinted, its bar at the left edge of the column.
    const PageWord *freeze = findWord(words, QStringLiteral("Freeze:"));
    // Stops before a null pointer is followed when the word isn't on any page.
    ASSERT_TRUE(freeze);
    const QImage &calloutPage = pages[std::size_t(freeze->page - 1)];
    const int middle = int(freeze->box.center().y() * scale);
    // Five points left of the first letter lies inside the callout's padding, past the bar. The
    // tolerance has to stay small: the tint's red is 245 against white's 255, so a tolerance of 10
    // would accept bare paper.
    EXPECT_TRUE(
        nearColour(calloutPage.pixel(int((freeze->box.left() - 5) * scale), middle), QColor(0xf5, 0xf8, 0xff), 3));
    // Two points into the column, at 56 points or pixel 112, is within the bar. The blue is far
    // from both the tint and white, so a wider tolerance does no harm here.
    EXPECT_TRUE(nearColour(calloutPage.pixel(int((54 + 2) * scale), middle), QColor(0x00, 0x71, 0xe3), 12));

    // The done item is struck through, the open one isn't.
    const PageWord *done = findWord(words, QStringLiteral("Tickets"));
    const PageWord *open = findWord(words, QStringLiteral("Charger"));
    ASSERT_TRUE(done && open);
    EXPECT_TRUE(struckThrough(pages[std::size_t(done->page - 1)], done->box, scale));
    // The open item is the counterpart that shows struckThrough isn't satisfied by any dark word.
    EXPECT_FALSE(struckThrough(pages[std::size_t(open->page - 1)], open->box, scale));

    // The picture is as wide as the note shows it (200 points), not the column.
    int widest = 0;
    // Finds the longest unbroken run of red in a row, over each second row of each page. At 2
    // pixels a point the picture should give 400; filling the column of 487 points, it would give
    // 974.
    for (const QImage &page : pages)
        for (int y = 0; y < page.height(); y += 2) {
            int run = 0;
            for (int x = 0; x < page.width(); ++x) {
                run = nearColour(page.pixel(x, y), Qt::red, 10) ? run + 1 : 0;
                widest = std::max(widest, run);
            }
        }
    EXPECT_NEAR(widest, 200 * scale, 3);
}

// Every word of every page falls inside a measured box once its page's slice is added back: the
// printed lines lie where the page measured them, across a long note with a table wider than the
// column (scaled down) and a narrow one of `tableRows` rows each.
void expectWordsWhereMeasured(const QString &folder, NoteStore &store, int tableRows)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 60; ++i) {
        // Puts a heading before paragraphs 0, 15, 30 and 45, numbered Section 1 to 4.
        if (i % 15 == 0)
            blocks.push_back(exportParagraph(QStringLiteral("Section %1").arg(i / 15 + 1), 2));
        blocks.push_back(exportParagraph(
            QStringLiteral("Paragraph %1 tells of the harbour, the hill and the fort above the water.").arg(i)));
    }
    // Four columns of short text fit the column. Nine columns of long words without a space can't
    // be wrapped to fit, so that table has to be scaled down, and its words must still lie where
    // they were measured.
    for (const auto &[columns, text] : {std::pair{4, QStringLiteral("Cell %1.%2")},
                                        std::pair{9, QStringLiteral("Widecellcontent%1x%2")}}) {
        std::vector<std::vector<TableCell>> rows;
        for (int r = 0; r < tableRows; ++r) {
            std::vector<TableCell> row;
            for (int c = 0; c < columns; ++c) {
                TableCell cell;
                cell.paragraphs = {{Inline::run(text.arg(r).arg(c))}};
                row.push_back(cell);
            }
            rows.push_back(row);
        }
        Block table;
        table.kind = BlockKind::table(TableData(rows));
        blocks.push_back(table);
        blocks.push_back(exportParagraph(QStringLiteral("After the table.")));
    }
    const QString pdf = QDir(folder).filePath(QStringLiteral("Long.pdf"));
    const PDFRenderer::Layout layout =
        NotePDF::write(QStringLiteral("Long"), std::nullopt, blocks, store, {}, {}, pdf, PDFRenderer::Paper::a4(),
                       QDir(folder).filePath(QStringLiteral("scratch")));
    // At least four pages, so that several breaks are added back below and not just the first.
    ASSERT_GE(layout.breaks.size(), 4u);
    int checked = 0;
    for (const PageWord &word : pageWords(pdf)) {
        // Footers are drawn on the page and aren't part of the measured content, so no box holds
        // them.
        if (word.box.top() > 842 - 54 - 18)
            continue; // the footer
        // Page 1 starts at 0 and page p at the break that ended the page before it, which is
        // breaks[p - 2]. The break is rounded to a whole unit. With a break of 733.6, a word at
        // 100 points on page 2 lies at 100 - 54 + 734 = 780 in the layout.
        const double from = word.page == 1 ? 0 : std::round(layout.breaks[std::size_t(word.page - 2)]);
        const double top = word.box.top() - 54 + from;
        const double bottom = word.box.bottom() - 54 + from;
        // The word must fit into a single box, top and bottom both, with 2 units to spare at
        // either end; two neighbouring boxes that each hold half of it don't count.
        const bool measured = std::any_of(layout.boxes.begin(), layout.boxes.end(), [&](const PDFRenderer::Box &box) {
            return box.top - 2 <= top && bottom <= box.bottom + 2;
        });
        EXPECT_TRUE(measured) << word.text.toStdString() << " on page " << word.page << " at " << top;
        ++checked;
    }
    // Keeps the loop from passing on few words or none. The paragraphs alone have 60 times 14
    // words, which is 840.
    EXPECT_GT(checked, 700);
}

TEST_F(NotePDFPagesTest, PrintedWordsLieWhereTheyWereMeasured)
{
    expectWordsWhereMeasured(path(QStringLiteral("long")), *store, 8);
}

TEST_F(NotePDFPagesTest, PrintedWordsLieWhereTheyWereMeasuredOverLongTables)
{
    // With 80 rows the two tables have 160 rows against 60 paragraphs, so far more of the words
    // checked come from tables than in the test before.
    expectWordsWhereMeasured(path(QStringLiteral("long")), *store, 80);
}

// Nothing but the work folder's own files reaches the page: no address on the network (a server
// of the test's own counts every connection), no file outside the folder, no script of the page,
// no navigation away.
TEST_F(NotePDFPagesTest, ThePageReachesNothingOutsideItsFolder)
{
    QTcpServer server;
    // No port is named, so the system picks a free one and the address is built from it below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left. The socket is released later, from the event loop, and not inside the server's own
        // signal.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString work = path(QStringLiteral("work"));
    QDir().mkpath(work + QStringLiteral("/files"));
    // Returns nothing because ASSERT_TRUE, on failure, returns from the function it stands in. The
    // file is closed as the lambda ends, so its bytes are on disk before the page is rendered.
    const auto save = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Blue is the picture that may be shown and red the one that may not, so counting the two
    // colours on the page tells which files were read.
    save(work + QStringLiteral("/files/inside.png"), exportPNG(100, 40, Qt::blue));
    save(path(QStringLiteral("outside.png")), exportPNG(100, 40, Qt::red));
    // This path lies inside the folder while its target lies outside, so a check of the path's
    // text alone would let it through.
    QFile::link(path(QStringLiteral("outside.png")), work + QStringLiteral("/files/link.png"));
    // Each way out stands here once: a refresh that leaves the page, a stylesheet, a picture and a
    // frame from the server, and the red picture by a parent path, a link and an absolute file
    // address. The script would replace the body's text, so "Inside" would vanish and "script"
    // appear. Both values are filled in by one arg call, so a percent sign in the path isn't taken
    // for a placeholder.
    const QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=%1/away\">"
        "<link rel=\"stylesheet\" href=\"%1/style.css\"></head><body>"
        "<p>Inside words</p><img src=\"files/inside.png\">"
        "<img src=\"../outside.png\" alt=\"\"><img src=\"files/link.png\" alt=\"\">"
        "<img src=\"file://%2\" alt=\"\"><img src=\"%1/remote.png\" alt=\"\">"
        "<iframe src=\"%1/frame\"></iframe><a href=\"%1/link\">a link</a>"
        "<script>document.body.textContent = 'script ran';</script></body></html>")
                             .arg(remote, path(QStringLiteral("outside.png")));
    save(work + QStringLiteral("/note.html"), html.toUtf8());
    const QString pdf = path(QStringLiteral("Kept.pdf"));
    PDFRenderer::render(work + QStringLiteral("/note.html"), work, pdf, QStringLiteral("Kept"),
                        PDFRenderer::Paper::a4());
    // The server reports connections through the event loop, so one that is still waiting has to
    // be delivered before the count is read.
    QCoreApplication::processEvents();

    EXPECT_EQ(connections, 0);
    const std::vector<PageWord> words = pageWords(pdf);
    EXPECT_TRUE(findWord(words, QStringLiteral("Inside")));
    EXPECT_FALSE(findWord(words, QStringLiteral("script")));
    // At 72 dpi one pixel is one point, so the pixel counts below can be compared with the
    // picture's own size.
    const std::vector<QImage> pages =
        pagePictures(pdf, 72, QStringLiteral("pdf-kept-page"), path(QStringLiteral("pictures")));
    ASSERT_EQ(pages.size(), 1u);
    int blue = 0;
    int red = 0;
    for (int y = 0; y < pages[0].height(); ++y)
        for (int x = 0; x < pages[0].width(); ++x) {
            // The comparison gives a bool, which adds 1 for a match and 0 otherwise.
            blue += nearColour(pages[0].pixel(x, y), Qt::blue, 10);
            red += nearColour(pages[0].pixel(x, y), Qt::red, 10);
        }
    // The blue picture has 100 x 40 = 4000 pixels. Half of them is enough to show that it was
    // drawn, whatever smoothing does to its edges; for red, a single pixel is too many.
    EXPECT_GT(blue, 100 * 40 / 2);
    EXPECT_EQ(red, 0);
}

// The printed document as one tall page, 0.75 points per pixel, cut into pages: each slice's
// top on the top margin at one point per pixel, each page holding only its own words; a print
// that isn't one page, or isn't a PDF, leaves the destination as it was.
TEST_F(NotePDFPagesTest, AssembleCutsThePrintedPageIntoSlices)
{
    // Makes a print in memory with the given number of pages. Only the first page carries Alpha
    // and Bravo; each further one says Charlie.
    const auto printed = [](int pages) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots an inch the painter's units are points, so the positions below can be given
        // in points.
        writer.setResolution(72);
        // At 0.75 points a pixel, 366 x 300 points is 488 x 400 layout pixels, which matches the
        // last break of 400. ExactMatch keeps Qt from replacing the size with a standard one close
        // to it.
        writer.setPageSize(QPageSize(QSizeF(366, 300), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSizeF(12);
        painter.setFont(font);
        // Baselines at 100 and 300 layout pixels.
        painter.drawText(QPointF(0, 75), QStringLiteral("Alpha"));
        // 225 / 0.75 is 300 pixels, in the second slice from 200 to 400. That is 100 below the
        // slice's top, as deep as Alpha in the first, so both words must land at the same height
        // on their pages.
        painter.drawText(QPointF(0, 225), QStringLiteral("Bravo"));
        for (int n = 1; n < pages; ++n) {
            writer.newPage();
            painter.drawText(QPointF(0, 75), QStringLiteral("Charlie"));
        }
        // The PDF is complete only once the painter has ended, so the bytes are returned after
        // this and not before.
        painter.end();
        return bytes;
    };
    const QString pdf = path(QStringLiteral("Slices.pdf"));
    PDFRenderer::assemble(printed(1), 0.75, {200, 400}, PDFRenderer::Paper::a4(), QStringLiteral("Slices"), pdf);
    const std::vector<PageWord> words = pageWords(pdf);
    QStringList seen;
    for (const PageWord &word : words) {
        // Joined as page:word, so that one comparison covers which words there are, their page and
        // their order.
        seen.push_back(QStringLiteral("%1:%2").arg(word.page).arg(word.text));
        if (word.text == QStringLiteral("Alpha") || word.text == QStringLiteral("Bravo")) {
            // The baseline 100 pixels below the slice's top lies 100 points below the margin.
            EXPECT_NEAR(word.box.bottom(), 54 + 100, 6) << word.text.toStdString();
            EXPECT_NEAR(word.box.left(), 54, 2) << word.text.toStdString();
        }
    }
    // Each page has its own word and then its footer. A slice that merely hid its neighbour's text
    // could still show up here as "1:Bravo" or "2:Alpha".
    EXPECT_EQ(seen.join(QLatin1Char(' ')),
              QStringLiteral("1:Alpha 1:Slices 1:\u2014 1:1 1:of 1:2 2:Bravo 2:Slices 2:\u2014 2:2 2:of 2:2"));

    // The first is a valid PDF with a page too many; the second has a PDF's first bytes and
    // nothing that can be read after them.
    const std::pair<const char *, QByteArray> broken[] = {
        {"two printed pages", printed(2)},
        {"not a PDF", QByteArrayLiteral("%PDF-1.4 nothing")},
    };
    for (const auto &[name, bytes] : broken) {
        SCOPED_TRACE(name);
        try {
            // Writes to the file assembled above, so the word count after the failure shows
            // whether the earlier PDF is still there.
            PDFRenderer::assemble(bytes, 0.75, {200, 400}, PDFRenderer::Paper::a4(), QString(), pdf);
            ADD_FAILURE() << "assembled";
        } catch (const PDFRenderer::RenderError &error) {
            EXPECT_EQ(error.kind(), PDFRenderer::RenderError::Kind::renderFailed);
        }
        EXPECT_EQ(pageWords(pdf).size(), words.size());
    }
}

// The argument says whether the process runs as root. Chromium's sandbox doesn't work for root, so
// --no-sandbox is added in that case alone; an ordinary user must not get it.
TEST(PDFRendererEngine, SandboxStaysOnUnlessRoot)
{
    EXPECT_EQ(PDFRenderer::engineSwitches(false), QStringList{QStringLiteral("--disable-gpu")});
    EXPECT_EQ(PDFRenderer::engineSwitches(true),
              (QStringList{QStringLiteral("--disable-gpu"), QStringLiteral("--no-sandbox")}));
}

TEST(PDFRendererEngine, MeasurementShapes)
{
    // A box as the measurement has it: a list of top, bottom and the keep flag, in that order.
    const auto triple = [](QVariant top, QVariant bottom, QVariant keep) { return QVariantList{top, bottom, keep}; };
    const auto measured = [](QVariant height, QVariant boxes) {
        return QVariant(QVariantMap{{QStringLiteral("height"), height}, {QStringLiteral("boxes"), boxes}});
    };
    struct Case {
        const char *name;
        QVariant value;
        bool read;
    };
    // The first case is read again below for its values, so it has to stay first. A keep given as
    // a number is accepted, while a top or height given as text is refused, even where the text
    // would convert to a number.
    const Case cases[] = {
        {"boxes with a flag", measured(120.5, QVariantList{triple(0, 20.5, true), triple(20.5, 41, false)}), true},
        {"keep as a number", measured(41, QVariantList{triple(0, 20, 1)}), true},
        {"no boxes", measured(0, QVariantList{}), true},
        {"not an object", QVariant(QVariantList{}), false},
        {"nothing", QVariant(), false},
        {"height as text", measured(QStringLiteral("120"), QVariantList{}), false},
        {"boxes not a list", measured(10, QVariantMap{}), false},
        {"a pair", measured(10, QVariantList{QVariantList{0, 1}}), false},
        {"top as text", measured(10, QVariantList{triple(QStringLiteral("0"), 1, false)}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFRenderer::readMeasurement(c.value).has_value(), c.read);
    }
    const auto read = PDFRenderer::readMeasurement(cases[0].value);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, 120.5);
    // The height comes first in the pair and the boxes second, in the order they were given and
    // with fractions kept.
    EXPECT_EQ(read->second, (std::vector<PDFRenderer::Box>{{0, 20.5, true}, {20.5, 41, false}}));
}

} // namespace
} // namespace tovra::test
