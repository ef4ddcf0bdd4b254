// The PDF signing session's geometry and open failures, the placement overlay's hit testing
// and keys, and the signing window's states, saves and screens.
#include "../TovraInkTests/PDFFixtures.h"
#include "AccessibilityProbe.h"
#include "PaneTestSupport.h"
#include "SignatureTestSupport.h"
#include "TextInk.h"

#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Views/Signatures/SignPDFView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/ResourceMedia.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryFile>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QPdfWriter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <thread>

using namespace tovra;
using namespace tovra::test;

namespace {

// A classic PDF with one page per size (points), optionally marked encrypted.
QByteArray pdfWithPages(const std::vector<QSizeF> &pages, bool encrypted = false)
{
    // Objects are numbered by the order of the calls below: 1 the catalog, 2 the page tree, 3
    // onwards the pages, and last the encryption dictionary if there is one. Changing the order
    // breaks the references, which are written as fixed numbers.
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    // The offset is noted before the body is appended, so it points at the object's own "N 0 obj"
    // line, and N is the count after noting it. The first object is number 1 at offset 9, right
    // after the header line.
    const auto object = [&](const QByteArray &body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    // Page i will be object i + 3, so two pages give "3 0 R 4 0 R ". The references are written
    // before the pages exist.
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(qsizetype(i) + 3) + " 0 R ";
    object("<</Type /Catalog /Pages 2 0 R>>");
    object("<</Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(pages.size())) + ">>");
    for (const QSizeF &size : pages)
        object("<</Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) + " " +
               QByteArray::number(size.height()) + "]>>");
    // Nothing in the file is really encrypted; the dictionary and the trailer's reference to it
    // are what mark it so. With two pages it becomes object 5.
    if (encrypted)
        object("<</Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
               "/U (0123456789abcdef0123456789abcdef) /P -4>>");
    const qsizetype xref = out.size();
    // The count is one more than the objects because entry 0 heads the free list. Entries must be
    // exactly 20 bytes long, which is why the offsets are padded to ten digits and a space stands
    // before the line break.
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(qsizetype(offsets.size()) + 1) + " /Root 1 0 R";
    // The encryption dictionary was added last, so the number of objects is also its object
    // number.
    if (encrypted)
        out += " /Encrypt " + QByteArray::number(qsizetype(offsets.size())) + " 0 R /ID [<00> <00>]";
    out += ">>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A QPdfWriter document of `pages` Letter pages of text.
QByteArray textPDF(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one drawing unit is one point, so the rectangles below are in the same
    // units as the 612 by 792 page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with a page open; asking for a new one in the first round too would
        // leave a blank page in front.
        if (i > 0)
            writer.newPage();
        painter.drawText(QRect(60, 60, 480, 40), QStringLiteral("Agreement, page %1 of %2").arg(i + 1).arg(pages));
        // The last of the 24 lines starts at 110 + 23 * 22 = 616, so the text stays on the 792
        // point page.
        for (int line = 0; line < 24; ++line)
            painter.drawText(QRect(60, 110 + line * 22, 480, 20),
                             QStringLiteral("Clause %1.%2: the parties agree to the terms set out here.").arg(i + 1).arg(line + 1));
    }
    // Ending the painter makes the writer finish the file into the buffer. Without it the bytes
    // would be returned before the end of the PDF was written.
    painter.end();
    return bytes;
}

// Reports whatever page count it is given and draws nothing. That lets a test open a session
// without a real renderer, or make the renderer and the PDF reader disagree about the pages.
class FakePages : public PDFPageSource {
public:
    explicit FakePages(int count) : m_count(count) {}
    int pageCount() const override { return m_count; }
    std::optional<QImage> render(int, int) const override { return std::nullopt; }

private:
    int m_count;
};

// The id doubles as the name. There is no picture behind it, so it serves for placing, while a
// signed copy needs PNG bytes passed separately.
Signature signatureOf(const QString &id, std::int64_t width, std::int64_t height)
{
    Signature s;
    s.id = id;
    s.name = id;
    s.width = width;
    s.height = height;
    return s;
}

// The page source agrees with the file about the count, so the session opens. The caller has to
// take over the raw pointer: the geometry tests wrap it in a unique_ptr, the window tests hand it
// to PDFSigningWindow::present.
PDFSigningSession *session(const std::vector<QSizeF> &pages)
{
    return new PDFSigningSession(QStringLiteral("r1"), QStringLiteral("Contract.pdf"), pdfWithPages(pages),
                                 std::make_shared<FakePages>(int(pages.size())));
}

} // namespace

TEST(PDFSigningSession, PlacesAndClampsAsTheTableSays)
{
    struct Case {
        const char *name;
        QSizeF page;
        std::int64_t width, height;
        std::optional<QPointF> around;
        // In points from the page's lower left corner, with y growing upwards. The rectangle's y
        // is therefore the lower edge of the signature, although QRectF calls it top().
        QRectF expected;
        double aspect;
    };
    // Row one: 600 by 200 pixels becomes 180 by 60 points, centred at x = (612 - 180) / 2 = 216
    // and y = (792 - 60) / 2 = 366. Row two would reach x = 690 and y = 810 around its point, so
    // it is pushed back to 612 - 180 = 432 and 792 - 60 = 732. Row three is limited by height: 80
    // points high and 80 * 0.25 = 20 wide.
    const Case cases[] = {
        {"centred on Letter", {612, 792}, 600, 200, std::nullopt, {216, 366, 180, 60}, 3},
        {"clamped into the corner", {612, 792}, 600, 200, QPointF(600, 780), {432, 732, 180, 60}, 3},
        {"tall on a small page", {100, 100}, 100, 400, std::nullopt, {40, 10, 20, 80}, 0.25},
        {"no pixel size counts as a third", {612, 792}, 0, 0, std::nullopt, {216, 366, 180, 60}, 3},
    };
    for (const Case &c : cases) {
        std::unique_ptr<PDFSigningSession> s(session({c.page}));
        ASSERT_FALSE(s->openFailure()) << c.name;
        const auto placed = s->add(signatureOf("a", c.width, c.height), 0, c.around);
        ASSERT_TRUE(placed) << c.name;
        EXPECT_EQ(placed->rect, c.expected) << c.name;
        EXPECT_DOUBLE_EQ(placed->aspect, c.aspect) << c.name;
        // Adding a signature also selects it; several tests below depend on that.
        EXPECT_EQ(s->selection(), placed->id) << c.name;
    }
    SignaturePageGeometry page;
    page.width = 600;
    page.height = 800;
    // Too wide for the page, so it is first scaled to 600 by 60 with its proportions kept, then
    // moved: x from -50 to 0, y from 900 down to 800 - 60 = 740.
    EXPECT_EQ(page.clamped(QRectF(-50, 900, 1000, 100)), QRectF(0, 740, 600, 60));
    // This one fits and is only moved: 590 + 20 passes the right edge at 600, so x becomes 580.
    EXPECT_EQ(page.clamped(QRectF(590, 10, 20, 20)), QRectF(580, 10, 20, 20));

    std::unique_ptr<PDFSigningSession> s(session({{612, 792}}));
    // A page index outside the document, on either side, adds nothing and leaves the selection
    // empty.
    EXPECT_FALSE(s->add(signatureOf("a", 1, 1), -1));
    EXPECT_FALSE(s->add(signatureOf("a", 1, 1), 1));
    EXPECT_TRUE(s->placements().empty());
    EXPECT_FALSE(s->selection());
}

TEST(PDFSigningSession, MovesResizesRemovesAndSelects)
{
    std::unique_ptr<PDFSigningSession> s(session({{612, 792}, {612, 792}}));
    const auto a = *s->add(signatureOf("a", 600, 200), 0);
    // 216 - 1000 would be far off the page, so the nudge stops at the left edge.
    s->nudge(a.id, -1000, 0);
    EXPECT_EQ(s->placements()[0].rect, QRectF(0, 366, 180, 60));
    // Moving to another page clamps against that page as well: 500 + 180 is more than 612, so x
    // becomes 432, while 700 + 60 fits below 792.
    s->move(a.id, QRectF(500, 700, 180, 60), 1);
    EXPECT_EQ(s->placements()[0].page, 1);
    EXPECT_EQ(s->placements()[0].rect, QRectF(432, 700, 180, 60));

    // Five is below the smallest width of 16, so the width becomes 16 and the height 16 / 3, by
    // the aspect of 3. The top edge stays at 700 + 60 = 760, so y has to rise.
    s->resize(a.id, 5);
    EXPECT_EQ(s->placements()[0].rect, QRectF(432, 760 - 16.0 / 3, 16, 16.0 / 3)); // top edge kept
    // Giving a height as well sets new proportions. Both sides are raised to 16, the aspect
    // becomes 1, and y is 760 - 16 = 744.
    s->resize(a.id, 5, 5);
    EXPECT_EQ(s->placements()[0].rect, QRectF(432, 744, 16, 16));
    EXPECT_DOUBLE_EQ(s->placements()[0].aspect, 1);
    s->resize(a.id, 1000); // the right page edge stops it, then the room below the top
    EXPECT_EQ(s->placements()[0].rect.right(), 612);
    // Without a page argument the placement stays on its current page. Its top is now at 50, which
    // leaves 50 points for the next resize to grow into; the height of 400 is cut to that and the
    // width of 100 is kept.
    s->move(a.id, QRectF(0, 0, 100, 50));
    s->resize(a.id, 100, 400); // taller than the room below its top: the bottom lands on 0
    EXPECT_EQ(s->placements()[0].rect, QRectF(0, 0, 100, 50));

    const auto b = *s->add(signatureOf("b", 600, 200), 0);
    const auto c = *s->add(signatureOf("c", 600, 200), 0);
    s->setSelection(b.id);
    s->remove(a.id); // not selected: the selection stays
    EXPECT_EQ(s->selection(), b.id);
    // Adding d selects it, so b has to be selected again before its removal can be tested.
    const auto d = *s->add(signatureOf("d", 600, 200), 0);
    s->setSelection(b.id);
    s->remove(b.id); // selected: the last one left is selected
    EXPECT_EQ(s->selection(), d.id);
    // Only c and d are left, so both directions lead to the other one. What this shows is the wrap
    // at the end of the list, not which way the flag goes.
    s->selectNext(true); // from the last back to the first
    EXPECT_EQ(s->selection(), c.id);
    s->selectNext(false);
    EXPECT_EQ(s->selection(), d.id);
    s->setSelection(std::nullopt);
    // With nothing selected, this call picks the last placement rather than the first.
    s->selectNext(false);
    EXPECT_EQ(s->selection(), d.id);

    // The entries carry the signature's id, not the placement's own, because that is the key
    // signedPDF uses to find the picture.
    const std::vector<PDFPlacement> expected = {{"c", 0, 216, 366, 180, 60}, {"d", 0, 216, 366, 180, 60}};
    EXPECT_EQ(s->pdfPlacements(), expected);
    // A signature whose name isn't in the map is called "Signature". The page index 0 is spoken as
    // page 1.
    EXPECT_EQ(PDFSigningSession::accessibilityLabel(s->placements()[0], {}), "Signature on page 1");
    EXPECT_EQ(PDFSigningSession::accessibilityLabel(s->placements()[0], {{"c", "Initials"}}), "Initials on page 1");
}

TEST(PDFSigningSession, FilesThatCantBeSignedSayWhy)
{
    const PDFSigningSession locked(QStringLiteral("r"), QStringLiteral("x.pdf"), pdfWithPages({{612, 792}}, true));
    EXPECT_EQ(locked.openFailure(), PDFSignerError::Failure::encrypted);
    EXPECT_TRUE(locked.pages().empty());
    EXPECT_FALSE(locked.document());

    // The file has three pages and the source claims four. With the two in disagreement a page
    // index couldn't be relied on to mean the same page to both, so the session refuses the file.
    const PDFSigningSession differ(QStringLiteral("r"), QStringLiteral("x.pdf"),
                                   pdfWithPages({{612, 792}, {612, 792}, {612, 792}}), std::make_shared<FakePages>(4));
    EXPECT_EQ(differ.openFailure(), PDFSignerError::Failure::unreadable);
    EXPECT_TRUE(differ.pages().empty());

    const PDFSigningSession garbage(QStringLiteral("r"), QStringLiteral("x.pdf"), QByteArray("not a pdf"));
    EXPECT_EQ(garbage.openFailure(), PDFSignerError::Failure::unreadable);

    // poppler counts the same pages as our reader: the file opens.
    const PDFSigningSession good(QStringLiteral("r"), QStringLiteral("x.pdf"), textPDF(3));
    EXPECT_FALSE(good.openFailure());
    EXPECT_EQ(good.pages().size(), 3u);
    ASSERT_TRUE(good.document());
    EXPECT_EQ(good.document()->pageCount(), 3);
}

// The signing flow reads the file off the window thread and makes the session from what it found.
TEST(PDFSigningSession, OpeningOffTheWindowThreadFindsWhatTheSessionWould)
{
    // The damaged encrypted file must be reported as encrypted, not unreadable, since the two lead
    // to different advice in the window.
    const struct {
        const char *name;
        QByteArray pdf;
        std::optional<PDFSignerError::Failure> failure;
        std::size_t pages;
    } cases[] = {
        {"three pages", textPDF(3), std::nullopt, 3},
        {"encrypted", pdfWithPages({{612, 792}}, true), PDFSignerError::Failure::encrypted, 0},
        {"encrypted, damaged", damagedEncryptedDocument(), PDFSignerError::Failure::encrypted, 0},
        {"not a PDF", QByteArray("not a pdf"), PDFSignerError::Failure::unreadable, 0},
    };
    for (const auto &c : cases) {
        QFuture<PDFSigningSession::Opening> opening = PDFSigningSession::opening(c.pdf);
        await(opening);
        // Checked before the result is taken, so that an opening which ended without an answer
        // fails here under its row's name.
        ASSERT_EQ(opening.resultCount(), 1) << c.name;
        // The fourth argument passes on what the background opening found. The session must then
        // show the same failure, pages and document as one that opened the bytes itself.
        const PDFSigningSession session(QStringLiteral("r"), QStringLiteral("x.pdf"), c.pdf, resultOf(opening));
        EXPECT_EQ(session.openFailure(), c.failure) << c.name;
        EXPECT_EQ(session.pages().size(), c.pages) << c.name;
        EXPECT_EQ(bool(session.document()), c.pages > 0) << c.name;
    }
}

// The window draws its pages on the pool, several at once, from the one opened document.
TEST(PDFSigningSession, DocumentDrawsPagesFromSeveralThreadsAtOnce)
{
    const PDFSigningSession session(QStringLiteral("r"), QStringLiteral("x.pdf"), textPDF(3));
    const std::shared_ptr<PDFPageSource> pages = session.document();
    ASSERT_TRUE(pages);
    std::vector<QFuture<std::optional<QImage>>> drawings;
    // Twelve drawings, four of each page, are queued before the first is waited for, so they can
    // overlap on the one source. The lambda holds its own shared pointer and so keeps the source
    // alive while it draws.
    for (int round = 0; round < 4; ++round)
        for (int page = 0; page < 3; ++page)
            drawings.push_back(SharedPool::async([pages, page] { return pages->render(page, 220); }));
    for (QFuture<std::optional<QImage>> &drawing : drawings) {
        drawing.waitForFinished();
        const std::optional<QImage> picture = resultOf(drawing);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->height(), 220); // Letter stands upright
        // The 220 limits the longer side, so the width is 220 * 612 / 792 = 170.
        EXPECT_EQ(picture->width(), 170);
    }
    // A page index past the end or below zero gives no picture instead of an error.
    EXPECT_FALSE(pages->render(3, 220));
    EXPECT_FALSE(pages->render(-1, 220));
}

TEST(PDFSigningSession, SignedCopyPassesQpdfAndShowsThePictures)
{
    PDFSigningSession s(QStringLiteral("r"), QStringLiteral("x.pdf"), textPDF(3));
    ASSERT_FALSE(s.openFailure());
    const QColor ink(200, 20, 20);
    QImage solid(60, 20, QImage::Format_RGBA8888);
    solid.fill(ink);
    const QByteArray png = PNG::encode(*RGBAImage::fromImage(solid, std::nullopt));
    // Two placements share one signature id, so the single PNG given to signedPDF has to appear on
    // both pages. The second has no point and lands in the middle of its page, at (306, 396).
    s.add(signatureOf("sig", 60, 20), 0, QPointF(150, 600));
    s.add(signatureOf("sig", 60, 20), 2);
    QFuture<QByteArray> signing = s.signedPDF({{QStringLiteral("sig"), png}});
    s.remove(s.placements().back().id); // after the snapshot: the copy keeps both
    await(signing);
    const QByteArray out = resultOf(signing);
    // Signing appends to the file and leaves the original bytes as they were at its start.
    EXPECT_TRUE(out.startsWith(s.original()));

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(out);
    // qpdf is another process and reads the file by name, so bytes still in this object's buffer
    // would be missing for it.
    file.flush();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), file.fileName()});
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it merely managed
    // to repair fails too.
    EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardOutput().toStdString();

    const struct {
        int page;
        QPointF centre;
    } spots[] = {{0, {150, 600}}, {2, {306, 396}}};
    for (const auto &spot : spots) {
        // Drawn 792 pixels high, the Letter page has one pixel to a point, so page coordinates can
        // be used as pixel positions.
        const std::optional<QImage> picture = ResourceMedia::pdfPreview(out, 792, spot.page);
        ASSERT_TRUE(picture);
        // Image rows count downwards and page points upwards, so y = 600 is read in row 192. The
        // tolerance below leaves room for small colour changes in drawing.
        const QColor seen = picture->pixelColor(int(spot.centre.x()), int(792 - spot.centre.y()));
        EXPECT_NEAR(seen.red(), ink.red(), 12) << spot.page;
        EXPECT_NEAR(seen.green(), ink.green(), 12) << spot.page;
    }

    // A placement without its picture doesn't fail at the call; the error travels in the future
    // and is thrown when the result is taken.
    PDFSigningSession missing(QStringLiteral("r"), QStringLiteral("x.pdf"), textPDF(1));
    missing.add(signatureOf("sig", 60, 20), 0);
    QFuture<QByteArray> failed = missing.signedPDF({});
    await(failed);
    try {
        (void)resultOf(failed);
        ADD_FAILURE() << "signed without its picture";
    } catch (const PDFSignerError &error) {
        EXPECT_EQ(error.failure(), PDFSignerError::Failure::missingImage);
    }
}

namespace {

// Opens a signing window whose save is in the test's hands: the save callback only makes a
// promise, and the window stays in its saving state until settle() or the test finishes it. The
// library is declared before the service because the service is built on its backend.
struct SigningWindowTest : ::testing::Test {
    SignatureLibrary library;
    SignatureService service{library.backend()};
    // Becomes null if the window is destroyed on its own, so the deletes in the tests and in
    // TearDown are harmless then.
    QPointer<PDFSigningWindow> window;
    // Two levels: the outer one is empty until the completion runs, the inner one is empty when
    // the window ended without a saved copy. A test must check the outer before reading the inner.
    std::optional<std::optional<QString>> completed;
    std::shared_ptr<QPromise<QString>> pendingSave;
    int saves = 0;
    bool shownWhenCompleted = false;

    void open(PDFSigningSession *s)
    {
        window = PDFSigningWindow::present(
            s, service, nullptr,
            [this] {
                ++saves;
                pendingSave = std::make_shared<QPromise<QString>>();
                pendingSave->start();
                return pendingSave->future();
            },
            [this](std::optional<QString> name) {
                // Records what was on screen at the moment of the call. The window may already be
                // gone by then, so the pointer is checked first.
                shownWhenCompleted = window && window->isVisible();
                completed = name;
            });
        // A set size keeps the page scale and the saved screens repeatable; running the events
        // lets the layout settle before a test asks for positions.
        window->resize(860, 720);
        QCoreApplication::processEvents();
    }
    // The callback adds a result or an exception, and finishing must come after it because a
    // finished promise takes no more. The window learns of the outcome through the event loop, so
    // the events are run before returning.
    void settle(const std::function<void(QPromise<QString> &)> &how)
    {
        how(*pendingSave);
        pendingSave->finish();
        QCoreApplication::processEvents();
    }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QLatin1String(name)); }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the window goes while the service
        // and library it uses still exist.
        delete window.data();
    }
};

} // namespace

TEST_F(SigningWindowTest, ButtonsAndHintFollowThePlacements)
{
    open(session({{612, 792}, {612, 792}}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sign \u201CContract.pdf\u201D"));
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_FALSE(button("remove")->isEnabled());
    QStringList texts;
    for (QLabel *label : window->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Add a signature, then drag it where it goes."));

    window->place(signatureOf("a", 600, 200));
    window->place(signatureOf("b", 600, 200));
    EXPECT_TRUE(button("save")->isEnabled());
    EXPECT_TRUE(button("remove")->isEnabled());
    texts.clear();
    for (QLabel *label : window->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Drag to move. Drag the corner to resize; Shift changes its proportions."));
    // The newest signature is the selected one, so the button removes b and leaves a.
    button("remove")->click();
    ASSERT_EQ(window->session().placements().size(), 1u);
    EXPECT_EQ(window->session().placements()[0].signatureID, "a");

    button("save")->click();
    EXPECT_EQ(saves, 1);
    // Save is off while one is running, which keeps a second copy from being started.
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_TRUE(button("cancel")->isEnabled()) << "Cancel is never disabled";
    // A failed save keeps the window open, shows a message and turns Save on again, so the
    // placements aren't lost and the same window can retry. The steps below do that twice before
    // one succeeds.
    settle([](QPromise<QString> &p) { p.setException(std::make_exception_ptr(SignatureService::SigningError())); });
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->session().errorMessage(), PDFSigningWindow::goneText);
    EXPECT_TRUE(button("save")->isEnabled());

    button("save")->click();
    settle([](QPromise<QString> &p) {
        // The signer's detailed reason isn't shown to the user: an unusable picture gives the
        // general message.
        p.setException(std::make_exception_ptr(PDFSignerError(PDFSignerError::Failure::invalidImage)));
    });
    EXPECT_EQ(window->session().errorMessage(), QStringLiteral("Couldn't sign the PDF."));

    button("save")->click();
    settle([](QPromise<QString> &p) { p.addResult(QStringLiteral("Contract (signed).pdf")); });
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QStringLiteral("Contract (signed).pdf"));
    EXPECT_FALSE(shownWhenCompleted); // closed before the completion
}

// Cancel, Escape and the close button during a save end the window at once: a save that can
// still stop is cancelled (its copy never reaches the note), and one whose copy is in already,
// its answer on the way, ends as saved so the completion says where the copy went.
TEST_F(SigningWindowTest, CancellingASaveStopsItOrEndsAsSaved)
{
    const struct {
        const char *way;
        std::function<void(PDFSigningWindow &)> cancel;
    } ways[] = {
        {"Cancel", [](PDFSigningWindow &w) { w.findChild<QPushButton *>(QStringLiteral("cancel"))->click(); }},
        {"Escape", [](PDFSigningWindow &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close button", [](PDFSigningWindow &w) { w.close(); }},
    };
    for (const auto &way : ways) {
        for (const bool answered : {false, true}) {
            SCOPED_TRACE(std::string(way.way) + (answered ? ", the copy added" : ", still saving"));
            // Six runs share one fixture, so what the last one left has to be cleared before the
            // new window can report.
            completed.reset();
            open(session({{612, 792}}));
            window->place(signatureOf("a", 600, 200));
            button("save")->click();
            ASSERT_TRUE(window->session().saving());
            ASSERT_TRUE(button("cancel")->isEnabled());
            // Keeps this run's promise at hand under its own name, to answer it, check it and
            // finish it later.
            std::shared_ptr<QPromise<QString>> running = pendingSave;
            if (answered) // from another thread, so the window hasn't read the answer yet
                std::thread([running] {
                    running->addResult(QStringLiteral("Contract (signed).pdf"));
                    running->finish();
                }).join();
            // No events have run since the answer arrived, so the window still believes it is
            // saving. To tell the two cases apart it has to look at the future itself at the
            // moment it is cancelled.
            way.cancel(*window);
            // Also checked without running events: the completion has to be called during the
            // cancel, not afterwards.
            ASSERT_TRUE(completed);
            EXPECT_FALSE(window && window->isVisible());
            if (answered) {
                EXPECT_EQ(*completed, QStringLiteral("Contract (signed).pdf"));
            } else {
                EXPECT_FALSE(*completed);
                EXPECT_TRUE(running->isCanceled()) << "the save is told to stop";
                // Plays a save that ends after it was told to stop. The events run below then
                // deliver that late end, which must not complete the window a second time.
                running->finish();
            }
            // The save's own end, read later, changes nothing.
            completed.reset();
            QCoreApplication::processEvents();
            EXPECT_FALSE(completed);
            delete window.data();
            QCoreApplication::processEvents();
        }
    }
}

// A page of no width (a media box with equal x) takes no signature: Add Signature says why and
// places nothing, so the other pages' placements still save.
TEST_F(SigningWindowTest, APageWithoutRoomSaysSo)
{
    int captures = 0;
    open(session({{0, 792}}));
    // Stands in for the drawing of a new signature and counts the requests, to show that the user
    // isn't asked to sign for a page that can't take it.
    window->capture = [&](std::function<void(std::optional<Signature>)>) { ++captures; };
    window->addSignature();
    EXPECT_EQ(captures, 0);
    // place() refuses on its own account too, so a signature that arrives without going through
    // addSignature() can't land on the page either.
    window->place(signatureOf("a", 600, 200));
    EXPECT_TRUE(window->session().placements().empty());
    EXPECT_EQ(window->session().errorMessage(), PDFSigningWindow::noRoomText);
    EXPECT_EQ(PDFSigningWindow::noRoomText, QStringLiteral("This page has no room for a signature."));
    auto *error = window->findChild<QLabel *>(QStringLiteral("error"));
    ASSERT_TRUE(error);
    // Asks whether the label would show along with its window, so the answer doesn't depend on the
    // window itself being on screen.
    EXPECT_TRUE(error->isVisibleTo(window));
    EXPECT_EQ(error->text(), PDFSigningWindow::noRoomText);
    const auto *warning = window->findChild<QLabel *>(QStringLiteral("errorSymbol"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisibleTo(window));
    EXPECT_EQ(warning->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_FALSE(warning->pixmap().isNull());
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing-no-room.png")));
    {
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing-no-room-dark.png")));
    }
    // The reason is a red readable on either scheme, switched while it shows.
    {
        ChosenAppearance appearance;
        for (const char *mode : {"dark", "light"}) {
            SCOPED_TRACE(mode);
            appearance.choose(mode);
            const TextInk drawn = textInk(*error);
            // Wants red to stand more than 60 above both green and blue, which a grey or the
            // ordinary text colour would fail, without tying the test to one exact shade.
            EXPECT_TRUE(drawn.ink.red() > drawn.ink.green() + 60 && drawn.ink.red() > drawn.ink.blue() + 60)
                << drawn.ink.name().toStdString();
            EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5)
                << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
        }
    }
    // open() overwrites the pointer and TearDown deletes just the last window, so the first has to
    // go before another is opened.
    delete window.data();

    // Beside pages with room, the copy saves with what they hold.
    open(session({{612, 792}, {0, 792}}));
    window->place(signatureOf("a", 600, 200));
    ASSERT_EQ(window->session().placements().size(), 1u);
    EXPECT_FALSE(window->session().add(signatureOf("a", 600, 200), 1));
    // The target page has no width, so the move is dropped as a whole: the placement keeps its old
    // page.
    window->session().move(window->session().placements()[0].id, QRectF(0, 0, 100, 30), 1);
    EXPECT_EQ(window->session().placements()[0].page, 0);
    // The session refuses quietly. The message seen earlier is put up by the window's own place
    // and add steps.
    EXPECT_FALSE(window->session().errorMessage());
    const QByteArray png = signaturePNG(600, 200);
    QFuture<QByteArray> signedCopy = window->session().signedPDF({{QStringLiteral("a"), png}});
    await(signedCopy);
    // One result means that the copy was made: a failed signing would have ended with an exception
    // and no result.
    EXPECT_EQ(signedCopy.resultCount(), 1);
}

TEST_F(SigningWindowTest, AddSignaturePlacesTheOnlyOneOrAsks)
{
    open(session({{612, 792}}));
    int captures = 0;
    // The replacement answers at once, as a user who closes the drawing without signing would.
    window->capture = [&](std::function<void(std::optional<Signature>)> done) {
        ++captures;
        done(std::nullopt); // cancelled: nothing placed
    };
    QMenu *shown = nullptr;
    // Takes the place of the popup, so the menu's appearance is noted and the test isn't held up
    // by it.
    window->showMenu = [&](QMenu *menu) { shown = menu; };
    window->addSignature();
    // The signatures are looked up asynchronously, so what addSignature() leads to is awaited, not
    // checked right after the call.
    awaitUntil([&] { return captures == 1; });
    EXPECT_TRUE(window->session().placements().empty());

    // With one stored signature there is nothing to choose, so it is placed without a menu or a
    // new drawing. From the second on, the menu has to ask.
    const Signature only = library.stored(QStringLiteral("Only"));
    window->addSignature();
    awaitUntil([&] { return window->session().placements().size() == 1; });
    EXPECT_EQ(window->session().placements()[0].signatureID, only.id);
    EXPECT_FALSE(shown);

    library.stored(QStringLiteral("Second"));
    window->addSignature();
    awaitUntil([&] { return shown != nullptr; });
    // Still the one request from the empty library: stored signatures, one or two, don't lead to a
    // new drawing.
    EXPECT_EQ(captures, 1);
}

TEST(SigningWindow, FailuresHaveTheirTextsAndScreen)
{
    using F = PDFSignerError::Failure;
    // Two failures concern the file and tell the user what is wrong with it. The other four arise
    // in signing and share one text and symbol.
    const struct {
        F failure;
        const char *text;
        const char *symbol;
    } cases[] = {
        {F::unreadable, "This PDF can't be signed: TovraNotes couldn't read it.", "doc.questionmark"},
        {F::encrypted,
         "This PDF is password-protected. Remove its password in another app, then attach it again to sign it.",
         "lock.doc"},
        {F::noSuchPage, "Couldn't sign the PDF.", "doc.questionmark"},
        {F::invalidPlacement, "Couldn't sign the PDF.", "doc.questionmark"},
        {F::missingImage, "Couldn't sign the PDF.", "doc.questionmark"},
        {F::invalidImage, "Couldn't sign the PDF.", "doc.questionmark"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PDFSigningWindow::failureText(c.failure), QLatin1String(c.text));
        EXPECT_EQ(PDFSigningWindow::failureSymbol(c.failure), QLatin1String(c.symbol));
    }

    SignatureLibrary library;
    SignatureService service(library.backend());
    std::optional<std::optional<QString>> completed;
    auto *locked = new PDFSigningSession(QStringLiteral("r"), QStringLiteral("Locked.pdf"),
                                         pdfWithPages({{612, 792}}, true));
    // The window has nothing to save for a file that didn't open, so the save callback is a
    // placeholder with an empty future.
    QPointer<PDFSigningWindow> window = PDFSigningWindow::present(
        locked, service, nullptr, [] { return QFuture<QString>(); },
        [&](std::optional<QString> name) { completed = name; });
    window->resize(860, 720);
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("failure"))->text(),
              PDFSigningWindow::failureText(F::encrypted));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing-failed.png")));
    window->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    ASSERT_TRUE(completed);
    // OK on the failure screen ends like a cancel: the completion runs, without a name.
    EXPECT_FALSE(*completed);
    QCoreApplication::processEvents();
    delete window.data();
}

namespace {

// Returned straight from the expression because Qt 6 events can't be copied by outside code. C++17
// builds the object in place at the caller; going through a named local wouldn't compile.
QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    return QKeyEvent(QEvent::KeyPress, code, modifiers, text);
}

} // namespace

TEST_F(SigningWindowTest, OverlayHitsHandlesAndKeys)
{
    open(session({{612, 792}, {612, 792}}));
    PDFSigningSession &s = window->session();
    SignaturePlacementOverlay &overlay = *window->overlay();
    // In page points a covers x 210 to 390 and y 570 to 630, b covers x 290 to 470 and y 550 to
    // 610. They overlap, and a's lower right corner (390, 570) lies inside b, which the handle
    // check below needs.
    const auto a = *s.add(signatureOf("a", 600, 200), 0, QPointF(300, 600));
    const auto b = *s.add(signatureOf("b", 600, 200), 0, QPointF(380, 580)); // overlaps a, added later
    const double scale = window->pageView()->scale();
    const QRectF ra = *overlay.viewRect(s.placements()[0]);
    const QRectF rb = *overlay.viewRect(s.placements()[1]);
    ASSERT_TRUE(ra.intersects(rb));

    // The later one wins the overlap, and its body over the selected one's handle too.
    EXPECT_EQ(overlay.hit((ra & rb).center())->placement.id, b.id);
    s.setSelection(a.id);
    // View coordinates grow downwards, so bottom() here really is the lower edge on screen, unlike
    // in the page rectangles.
    const QPointF aHandle(ra.right(), ra.bottom());
    ASSERT_TRUE(rb.contains(aHandle));
    EXPECT_EQ(overlay.hit(aHandle)->placement.id, b.id);
    // The selected one's handle reaches 9 points around its corner; an unselected one has none.
    s.setSelection(b.id);
    const QPointF bCorner(rb.right(), rb.bottom());
    // Both offsets are 8.5, about 12 along the diagonal, so the reach is a square around the
    // corner and not a circle.
    EXPECT_TRUE(overlay.hit(bCorner + QPointF(8.5, 8.5))->onHandle);
    EXPECT_FALSE(overlay.hit(bCorner + QPointF(9.5, 0)));
    EXPECT_TRUE(overlay.hit(bCorner - QPointF(2, 2))->onHandle);
    s.setSelection(a.id);
    EXPECT_FALSE(overlay.hit(bCorner + QPointF(3, 3)));
    // The same corner while a is selected: a point just inside still hits b, but its body, so
    // dragging there moves it and doesn't resize it.
    EXPECT_FALSE(overlay.hit(bCorner - QPointF(3, 3))->onHandle);

    // A click on bare page goes to the pages and keeps the selection.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), overlay.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent directly so that the event's accepted flag can be read afterwards. Leaving it
    // unaccepted is what lets Qt pass the click on to the widget beneath.
    QCoreApplication::sendEvent(&overlay, &click);
    EXPECT_FALSE(click.isAccepted());
    EXPECT_EQ(s.selection(), a.id);

    // Keys: arrows by a point or ten, "+" then "-" gives the width back, Tab cycles two. Each key
    // that finds a selection tells assistive technologies the placements' layout changed.
    AccessibilityProbe probe;
    const auto press = [&](QKeyEvent event) {
        // Read before the key is sent, because Delete and Backspace change the selection they act
        // on.
        const bool selected = s.selected().has_value();
        const std::size_t heard = probe.about(&overlay, QAccessible::ObjectReorder).size();
        QCoreApplication::sendEvent(&overlay, &event);
        EXPECT_EQ(probe.about(&overlay, QAccessible::ObjectReorder).size(), heard + (selected ? 1 : 0))
            << event.key() << (selected ? " with" : " without") << " a selection";
    };
    const QRectF before = s.placements()[0].rect;
    press(key(Qt::Key_Left));
    press(key(Qt::Key_Up, Qt::ShiftModifier));
    // Page y grows upwards, so Up adds to it: one point left, ten points up.
    EXPECT_EQ(s.placements()[0].rect, before.translated(-1, 10));
    press(key(Qt::Key_Plus, Qt::NoModifier, "+"));
    EXPECT_DOUBLE_EQ(s.placements()[0].rect.width(), before.width() * 1.1);
    press(key(Qt::Key_Minus, Qt::NoModifier, "-"));
    // The width goes from 180 to 198 and back by a division, which may leave a tiny rounding
    // error, hence the tolerance.
    EXPECT_NEAR(s.placements()[0].rect.width(), before.width(), 1e-9);
    press(key(Qt::Key_Tab));
    EXPECT_EQ(s.selection(), b.id);
    press(key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(s.selection(), a.id);
    press(key(Qt::Key_Delete));
    // After a is deleted the last remaining placement is selected, so the next key can remove b
    // without a click.
    EXPECT_EQ(s.selection(), b.id);
    press(key(Qt::Key_Backspace));
    EXPECT_TRUE(s.placements().empty());
    // With nothing placed the overlay drops out of the focus order. The key that follows is sent
    // to it regardless and must be ignored without a notification.
    EXPECT_EQ(overlay.focusPolicy(), Qt::NoFocus);
    press(key(Qt::Key_Left));

    // A resize dragged over another page changes nothing.
    const auto c = *s.add(signatureOf("c", 600, 200), 0);
    const QRectF rc = *overlay.viewRect(s.placements()[0]);
    // The new placement is selected, so its handle is active. Cutting the corner to whole pixels
    // moves the press inwards by less than one, well within the handle's reach.
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(int(rc.right()), int(rc.bottom())));
    const QRectF page2 = window->pageView()->viewRect(1, QRectF(0, 0, 612, 792));
    QMouseEvent drag(QEvent::MouseMove, page2.center(), overlay.mapToGlobal(page2.center()), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&overlay, &drag);
    EXPECT_EQ(s.placements()[0].rect, c.rect);
    EXPECT_GT(scale, 0);
}

// Ctrl+Z takes back the placements' changes one at a time, a whole drag as one step, with the
// selection they had; Ctrl+Shift+Z makes them again.
TEST_F(SigningWindowTest, UndoAndRedoFollowThePlacementsChanges)
{
    open(session({{612, 792}}));
    // The keys below go to the application's focus widget, and there is none to rely on until the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    PDFSigningSession &s = window->session();
    SignaturePlacementOverlay &overlay = *window->overlay();
    window->place(signatureOf("a", 600, 200));
    const std::vector<PDFSigningSession::Placement> placed = s.placements();
    ASSERT_EQ(placed.size(), 1u);

    const QPointF from = overlay.viewRect(placed[0])->center();
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    // Four moves in one press, so that a version which recorded each move would need four undos
    // and fail the check for a whole drag below.
    for (int i = 1; i <= 4; ++i) {
        const QPointF at = from + QPointF(10 * i, 8 * i);
        QMouseEvent drag(QEvent::MouseMove, at, overlay.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&overlay, &drag);
    }
    QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, (from + QPointF(40, 32)).toPoint());
    const std::vector<PDFSigningSession::Placement> moved = s.placements();
    // If the drag had done nothing, the comparisons after each undo couldn't tell one step from
    // the next.
    ASSERT_NE(moved, placed);
    ASSERT_EQ(QApplication::focusWidget(), &overlay);
    QTest::keyClick(&overlay, Qt::Key_Delete);
    ASSERT_TRUE(s.placements().empty());
    auto *undo = window->findChild<QAction *>(QStringLiteral("undo"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Remove Signature"));

    // The focus widget is looked up for each key, because the overlay stops taking focus once its
    // last placement is gone. The shortcut has to work from wherever the focus went.
    const auto type = [](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, modifiers);
    };
    type(Qt::ControlModifier);
    EXPECT_EQ(s.placements(), moved) << "the removal taken back";
    // Placements come back with the same ids as before, so the restored selection still points at
    // the right one.
    EXPECT_EQ(s.selection(), moved[0].id);
    EXPECT_TRUE(button("save")->isEnabled());
    type(Qt::ControlModifier);
    EXPECT_EQ(s.placements(), placed) << "the whole drag taken back";
    type(Qt::ControlModifier);
    EXPECT_TRUE(s.placements().empty()) << "the placing taken back";
    EXPECT_FALSE(button("save")->isEnabled());
    // One undo more than there are changes: it must leave both the placements and the three steps
    // that can be redone untouched.
    type(Qt::ControlModifier);
    EXPECT_TRUE(s.placements().empty()) << "nothing before it";

    // The redos run in the order the changes were first made: the placing, the drag as one step,
    // the removal.
    type(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.placements(), placed);
    type(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.placements(), moved);
    type(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(s.placements().empty());
}

TEST(PDFPageView, VisibleCentreFallsBackToThePageMiddle)
{
    PDFPageView view(std::make_shared<FakePages>(1), {QSizeF(600, 800)});
    // A frame would take pixels from the visible area, which matters for the sizes below, above
    // all for a view 12 high.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(624, 400);
    view.show();
    QCoreApplication::processEvents();
    const auto top = view.visibleCenter();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->first, 0);
    // The point is in page coordinates counted from the bottom, so the upper part of an 800 point
    // page has the larger y.
    EXPECT_GT(top->second.y(), 500); // the upper part of the page shows
    EXPECT_NEAR(top->second.x(), 300, 1);

    // Scrolled to the end, only the margin under the page shows: the page's middle.
    view.resize(624, 12);
    QCoreApplication::processEvents();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const auto edge = view.visibleCenter();
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->first, 0);
    // Half of 600 by 800. Even with no part of the page in view the caller gets a usable point to
    // place a signature at.
    EXPECT_EQ(edge->second, QPointF(300, 400));
}

TEST_F(SigningWindowTest, ScreenWithTwoPlacements)
{
    const Signature first = library.stored(QStringLiteral("Jane"), 600, 200);
    const Signature second = library.stored(QStringLiteral("Initials"), 300, 200);
    // Loads the stored signatures into the service before the window opens; the names expected
    // further down, Jane and Initials, come from there.
    await(service.refresh());
    open(new PDFSigningSession(QStringLiteral("r"), QStringLiteral("Contract.pdf"), textPDF(3)));
    window->show();
    PDFSigningSession &s = window->session();
    // Added in the opposite order to how they were stored, so the child order checked below can be
    // seen to follow the placements, not the library.
    s.add(second, 0, QPointF(430, 560));
    s.add(first, 0, QPointF(200, 610));
    // Pages are drawn in the background, so a screen saved at once could show an empty sheet.
    awaitUntil([&] { return window->pageView()->paintedPages().contains(0); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing.png")));

    // Assistive technologies see each placement, named, with Select and Remove.
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(window->overlay());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Signatures placed"));
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(0)->text(QAccessible::Name), QStringLiteral("Initials on page 1"));
    EXPECT_EQ(group->child(1)->text(QAccessible::Name), QStringLiteral("Jane on page 1"));
    QAccessibleActionInterface *actions = group->child(0)->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), QStringList({"Remove", "Select"}));
    // Jane was added last and holds the selection, so this action really has to change it to the
    // first placement.
    actions->doAction(QStringLiteral("Select"));
    EXPECT_EQ(s.selection(), s.placements()[0].id);
    EXPECT_TRUE(group->child(0)->state().selected);
    actions->doAction(QStringLiteral("Remove"));
    ASSERT_EQ(s.placements().size(), 1u);
    EXPECT_EQ(s.placements()[0].signatureID, first.id);

    // Saving: the progress shows, Save waits, Cancel stays; in both schemes.
    button("save")->click();
    // The test never finishes this save, so the window stays in its saving state for both screens
    // and is deleted with the save still open.
    ASSERT_TRUE(s.saving());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing-saving.png")));
    const DarkScheme scheme;
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("pdf-signing-saving-dark.png")));
}
