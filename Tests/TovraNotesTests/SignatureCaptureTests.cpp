/*
 * Tests the model that turns a picture of a signed paper into a stored signature. Loading takes it
 * from the source stage to crop, where the four corners start at fixed margins or on a detected
 * paper. Extraction leads on to preview or to a failure, and saving from preview stores the result
 * through the service and calls onFinish. Asynchronous steps are awaited or polled before their
 * outcome is checked. The fixture gives its tests a library, service and model of their own, with
 * paper detection stubbed out unless a test installs another detector.
 */
#include "SignatureTestSupport.h"
#include "../Support/HeldMediaWorker.h"
#include "../Support/OnePoolThread.h"

#include "TovraNotes/Services/SignatureCapture.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QPdfWriter>
#include <QtGui/QUndoStack>

#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

using Model = SignatureCaptureModel;
using Stage = Model::Stage;
using Quad = Model::Quad;

// A white sheet with a dark signature stroke, filling the picture.
QImage paper(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(245, 244, 240));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the picture but never drops below 3: a width of 800 gives 6, while 100
    // gives 0 by integer division and so 3. Its colour is what the extraction test later reads
    // back as "dark blue".
    painter.setPen(QPen(QColor(20, 30, 110), std::max(3, width / 120)));
    painter.drawLine(QPointF(width * 0.2, height * 0.6), QPointF(width * 0.5, height * 0.4));
    painter.drawLine(QPointF(width * 0.5, height * 0.4), QPointF(width * 0.8, height * 0.55));
    return image;
}

QByteArray pdfPage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("Signed"));
    // Ending the painter writes out the rest of the document; without it the bytes would be copied
    // for return while the PDF is still incomplete.
    painter.end();
    return bytes;
}

} // namespace

// Members are built in the order they are declared and destroyed in reverse, so the service always
// has its library and the model its service. Keep that order when adding members.
class CaptureModelTest : public ::testing::Test {
protected:
    SignatureLibrary library;
    SignatureService service{library.backend()};
    Model model{service, Model::Purpose::add()};

    // The stub finds no paper, so corners stay at the start positions and the expected numbers
    // don't depend on real detection.
    CaptureModelTest() { model.detector = [](const RGBAImage &) { return std::optional<Quad>(); }; }
    // Without a photo this gives an invalid QSize, which equals no real picture size, so it can be
    // polled while a load is still running.
    QSize photoSize() const
    {
        return model.photo() ? QSize(int(model.photo()->pixels.width()), int(model.photo()->pixels.height())) : QSize();
    }
    // Returns once the crop stage is reached; detection may still be running then, so tests that
    // care await it separately. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void loaded(const QImage &image, const char *format = "PNG")
    {
        await(model.load(encoded(image, format), std::nullopt));
        ASSERT_EQ(model.stage(), Stage::of(Stage::Kind::crop));
    }
};

TEST(CaptureModel, StartNames)
{
    SignatureLibrary library;
    SignatureService service(library.backend());
    Signature contracts;
    contracts.name = QStringLiteral("Contracts");
    EXPECT_EQ(Model(service, Model::Purpose::replace(contracts)).name(), QStringLiteral("Contracts"));
    EXPECT_EQ(Model(service, Model::Purpose::add()).name(), QStringLiteral("Signature"));
    EXPECT_EQ(Model(service, Model::Purpose::use()).name(), QStringLiteral("Signature"));
}

TEST_F(CaptureModelTest, UnreadableSourcesEndInTheSentence)
{
    QTemporaryDir dir;
    QFile big(dir.filePath("huge.jpg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(250000000)); // sparse: never read
    big.close();
    struct Case {
        const char *name;
        std::function<QFuture<void>()> run;
    };
    const Case cases[] = {
        {"file over the limit", [&] { return model.loadFile(big.fileName()); }},
        {"missing file", [&] { return model.loadFile(dir.filePath("none.png")); }},
        {"bytes that are no picture", [&] { return model.load(QByteArrayLiteral("hello"), QStringLiteral("image/png")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message of the case before, which would otherwise satisfy the check even if
        // this case set none.
        model.retake();
        await(c.run());
        EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::source));
        EXPECT_EQ(model.message(), Model::unreadableMessage);
    }
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    model.retake();
    EXPECT_FALSE(Model::canRead(&text));
    // The clipboard goes first because a refused drop sets the message, while a refused clipboard
    // has to leave it empty.
    EXPECT_FALSE(model.loadClipboard(&text));
    EXPECT_FALSE(model.message()) << "an unusable clipboard only beeps";
    EXPECT_FALSE(model.loadDrop(&text));
    EXPECT_EQ(model.message(), Model::unreadableMessage);
}

// A photo the media worker draws (a HEIC picture) is waited for on the worker's lane: the
// pool's only thread (one core) takes other work while the worker holds its answer.
TEST_F(CaptureModelTest, APhotoTheWorkerDrawsHoldsNoPoolThread)
{
    OnePoolThread one;
    HeldMediaWorker worker;
    const QFuture<void> loading = model.load(HeldMediaWorker::heicStart(), QStringLiteral("image/heic"));
    // At each held answer an empty task goes to the pool. If loading blocked the single thread,
    // that task could not run and the await would not complete.
    const int held = worker.holdEachAnswer(loading, [](const auto &c) { awaitUntil(c); }, [](int step) {
        const QFuture<void> ran = SharedPool::async([] {});
        await(ran);
        EXPECT_TRUE(ran.isFinished()) << "while the worker holds answer " << step;
    });
    // Guards against an empty pass: with no answer held, the check inside the callback would never
    // have run.
    EXPECT_GT(held, 0) << "the photo went to the worker";
    await(loading);
    EXPECT_EQ(model.message(), Model::unreadableMessage) << "the worker's answer holds no picture";
}

// Each source picture has its own size, so the size of the loaded photo tells which source was
// taken.
TEST_F(CaptureModelTest, SourcesAreTakenInOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.png");
    ASSERT_TRUE(paper(300, 200).save(file));

    QMimeData urlAndPNG;
    urlAndPNG.setUrls({QUrl::fromLocalFile(file)});
    urlAndPNG.setData("image/png", encoded(paper(120, 100), "PNG"));
    EXPECT_TRUE(model.loadClipboard(&urlAndPNG));
    awaitUntil([&] { return model.stage() == Stage::of(Stage::Kind::crop); });
    EXPECT_EQ(photoSize(), QSize(300, 200)) << "the file URL beats the PNG";

    QMimeData jpegAndTIFF;
    // The TIFF is added first and the JPEG still has to win, so the order of adding does not
    // decide.
    jpegAndTIFF.setData("image/tiff", encoded(paper(150, 100), "TIFF"));
    jpegAndTIFF.setData("image/jpeg", encoded(paper(160, 100), "JPEG"));
    EXPECT_TRUE(Model::canRead(&jpegAndTIFF));
    EXPECT_TRUE(model.loadClipboard(&jpegAndTIFF));
    // The stage is already crop from the load before, so only the new size shows that this one has
    // arrived.
    awaitUntil([&] { return photoSize() == QSize(160, 100); });

    QMimeData pngAndPDF;
    pngAndPDF.setData("image/png", encoded(paper(170, 100), "PNG"));
    pngAndPDF.setData("application/pdf", pdfPage());
    EXPECT_TRUE(model.loadDrop(&pngAndPDF));
    // The size of the rendered PDF page is not fixed here, so the wait ends on any other photo and
    // the checks below tell PDF from PNG. The stage is part of the condition because a missing
    // photo also differs from 160 by 100.
    awaitUntil([&] { return model.stage() == Stage::of(Stage::Kind::crop) && photoSize() != QSize(160, 100); });
    EXPECT_TRUE(model.photo()->isScan) << "the drop takes the PDF";
    EXPECT_NE(photoSize(), QSize(170, 100));

    // A picture dragged from a web page: its address is no file, its data is the picture.
    QMimeData webPicture;
    webPicture.setUrls({QUrl(QStringLiteral("https://example.com/signature.png"))});
    webPicture.setData("image/png", encoded(paper(180, 100), "PNG"));
    EXPECT_TRUE(model.loadDrop(&webPicture));
    awaitUntil([&] { return photoSize() == QSize(180, 100); });
    EXPECT_FALSE(model.message());

    QMimeData webAddress;
    webAddress.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
    model.retake();
    EXPECT_FALSE(model.loadDrop(&webAddress));
    EXPECT_EQ(model.message(), Model::unreadableMessage);
}

TEST_F(CaptureModelTest, DecodingRules)
{
    // Builds a one-row picture of black pixels, four bytes each, with one pixel per given alpha.
    auto image = [](std::initializer_list<int> alphas) {
        QByteArray data;
        for (int a : alphas)
            data += QByteArray(3, '\0') + char(a);
        return *RGBAImage::make(qint64(alphas.size()), 1, data);
    };
    // A picture counts as cut out when enough pixels have an alpha below 128. One in four at 127
    // is enough, the same pixel at 128 is not, and one in five is too few even at alpha 0.
    EXPECT_TRUE(Model::isCutOut(image({127, 255, 255, 255})));
    EXPECT_FALSE(Model::isCutOut(image({128, 255, 255, 255})));
    EXPECT_FALSE(Model::isCutOut(image({0, 255, 255, 255, 255})));
    // Black at alpha 128 over white leaves 255 - 128 = 127, or 0x7f, in each colour channel, and
    // the result is opaque.
    EXPECT_EQ(Model::onWhite(image({128}))->data(), QByteArray("\x7f\x7f\x7f\xff"));

    const QByteArray pdf = pdfPage();
    // Bytes that start as a PDF win over a wrong declared type. With a space in front, only the
    // declared type can still make it a PDF.
    EXPECT_TRUE(Model::isPDF(pdf, QStringLiteral("image/png")));
    EXPECT_TRUE(Model::isPDF(" " + pdf, QStringLiteral("application/pdf")));
    EXPECT_FALSE(Model::isPDF(" " + pdf, std::nullopt));
    EXPECT_TRUE(Model::decode(pdf, QStringLiteral("image/png"))->isScan);
    EXPECT_FALSE(Model::decode(encoded(paper(100, 80), "JPEG"), QStringLiteral("image/jpeg"))->isScan);

    // A cut-out PNG comes out opaque on white, as a scan.
    QImage cutOut(100, 80, QImage::Format_RGBA8888);
    cutOut.fill(Qt::transparent);
    const std::optional<Model::Photo> laid = Model::decode(encoded(cutOut, "PNG"), std::nullopt);
    ASSERT_TRUE(laid);
    EXPECT_TRUE(laid->isScan);
    EXPECT_EQ(laid->pixels.pixels()[3], 255);
}

TEST_F(CaptureModelTest, StartCornersAndTheDetectedPaper)
{
    // A photo starts with an 8% margin on each side: 80 of 1000 across and 64 of 800 down. A scan
    // starts at its full edges.
    EXPECT_EQ(Model::startQuad(1000, 800, false), (Quad{{80, 64}, {920, 64}, {920, 736}, {80, 736}}));
    EXPECT_EQ(Model::startQuad(1000, 800, true), (Quad{{0, 0}, {1000, 0}, {1000, 800}, {0, 800}}));

    // A search that finds nothing still ends, leaving the start corners.
    loaded(paper(1000, 800));
    await(model.detection());
    EXPECT_FALSE(model.detected());
    EXPECT_EQ(model.quad(), Model::startQuad(1000, 800, false));

    const Quad paperQuad{{100, 100}, {900, 100}, {900, 700}, {100, 700}};
    model.detector = [paperQuad](const RGBAImage &) { return std::optional<Quad>(paperQuad); };
    loaded(paper(1000, 800));
    await(model.detection());
    EXPECT_TRUE(model.detected());
    // The found corners are pulled in a little rather than used as they are, and the initial quad
    // follows them too.
    EXPECT_EQ(model.quad(), PaperDetector::shrunk(paperQuad, 0.02));
    EXPECT_EQ(model.initialQuad(), model.quad());

    // A late detection after a corner moved is dropped.
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // The detector holds its own shares of the gate and the flag, so both stay valid for as long
    // as a copy of it exists, even past the end of the test body.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    model.detector = [paperQuad, gate, returned](const RGBAImage &) {
        gate->acquire();
        *returned = true;
        return std::optional<Quad>(paperQuad);
    };
    // This returns although the detector is still blocked on the gate, which shows that loading
    // does not wait for detection.
    loaded(paper(1000, 800));
    EXPECT_FALSE(model.detected());
    // Corners are kept inside the 1000 by 800 photo, so -5 becomes 0 and 900 becomes 800.
    model.move(Model::Corner::topLeft, {-5, 900});
    EXPECT_EQ(model.quad().topLeft, (Model::Point{0, 800}));
    EXPECT_FALSE(model.detection().isFinished());
    gate->release();
    // The result reaches the main thread, where it is dropped.
    await(model.detection());
    // Proves that the detector did deliver a quad, so the unchanged corner means the result was
    // dropped and not that none came.
    EXPECT_TRUE(returned->load());
    EXPECT_FALSE(model.detected());
    EXPECT_EQ(model.quad().topLeft, (Model::Point{0, 800}));
}

TEST_F(CaptureModelTest, CornersMoveByNudgeAndDrag)
{
    loaded(paper(4000, 3000), "JPEG");
    const Model::Point start = model.quad().topRight;
    // A nudge is a fraction of the photo: 0.002 of 4000 is 8 pixels. The corner starts at 3680, so
    // the edge does not cut the move short.
    model.nudge(Model::Corner::topRight, 0.002, 0);
    EXPECT_EQ(model.quad().topRight, (Model::Point{start.x + 8, start.y}));

    const Model::Point before = model.quad().bottomLeft;
    // Drag offsets count from where the drag began and are divided by the view scale. The last one
    // decides, 30 / 2 = 15; adding the steps up would give 30.
    for (double dx : {10.0, 20.0, 30.0})
        model.drag(Model::Corner::bottomLeft, QPointF(dx, 0), 2);
    EXPECT_EQ(model.quad().bottomLeft, (Model::Point{before.x + 15, before.y}));
    // Letting go ends the drag, so the next one starts from the corner's present place: 15 + 10 /
    // 2 = 20 across and 20 / 2 = 10 down.
    model.setGrabbed(std::nullopt);
    model.drag(Model::Corner::bottomLeft, QPointF(10, 20), 2);
    EXPECT_EQ(model.quad().bottomLeft, (Model::Point{before.x + 20, before.y + 10}));
    model.setGrabbed(std::nullopt);
    // A scale of 0 leaves the corner where it is instead of dividing by it.
    model.drag(Model::Corner::bottomLeft, QPointF(10, 20), 0);
    EXPECT_EQ(model.quad().bottomLeft, (Model::Point{before.x + 20, before.y + 10}));

    model.resetCorners();
    EXPECT_EQ(model.quad(), Model::startQuad(4000, 3000, false));
}

TEST_F(CaptureModelTest, ExtractionAndSaving)
{
    loaded(paper(800, 500));
    // Counter-clockwise corners: the message, still cropping.
    const Quad start = model.quad();
    // Swapping these two corners reverses the direction around the quad. The copy in start is
    // needed because this first move overwrites the top right corner that the second one uses.
    model.move(Model::Corner::topRight, start.bottomLeft);
    model.move(Model::Corner::bottomLeft, start.topRight);
    await(model.extract());
    EXPECT_EQ(model.message(), Model::cornersMessage);
    EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::crop));

    await(model.save(nullptr));
    EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::crop)) << "save in crop does nothing";

    model.resetCorners();
    await(model.extract());
    ASSERT_EQ(model.stage(), Stage::of(Stage::Kind::preview));
    EXPECT_EQ(model.inkColorDescription(), QStringLiteral("dark blue"));
    EXPECT_FALSE(model.inkImage().isNull());
    EXPECT_FALSE(model.inkDarkImage().isNull());

    std::vector<std::optional<Signature>> finished;
    model.onFinish = [&](std::optional<Signature> s) { finished.push_back(s); };
    library.failingOps << "add";
    // A failed save stays in preview and does not call onFinish, so the same ink can be saved
    // again below without a new extraction.
    await(model.save(nullptr));
    EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::preview));
    EXPECT_EQ(model.message(), Model::saveFailedMessage);
    EXPECT_TRUE(finished.empty());

    library.failingOps.clear();
    model.setName(QStringLiteral(" Contracts "));
    await(model.save(nullptr));
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(finished[0]);
    EXPECT_EQ(finished[0]->name, QStringLiteral("Contracts"));
    // A single entry also shows that the failed attempt stored nothing, and that the spaces around
    // the name were trimmed.
    EXPECT_EQ(names(service), QStringList({"Contracts"}));
    model.finish(std::nullopt);
    EXPECT_EQ(finished.size(), 1u) << "the completion fires once";
}

TEST_F(CaptureModelTest, ReplacingPutsTheNewOneInPlace)
{
    library.stored("A");
    const Signature b = library.stored("B");
    library.stored("C");
    await(service.refresh());
    QUndoStack stack;
    // The purpose is given at construction, so replacing needs a second model; it shares the
    // fixture's service and detector stub.
    Model replacing(service, Model::Purpose::replace(b));
    replacing.detector = model.detector;
    replacing.undoStack = &stack;
    std::optional<Signature> saved;
    replacing.onFinish = [&](std::optional<Signature> s) { saved = s; };
    await(replacing.load(encoded(paper(800, 500), "PNG"), std::nullopt));
    await(replacing.extract());
    ASSERT_EQ(replacing.stage(), Stage::of(Stage::Kind::preview));
    await(replacing.save(nullptr));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, QStringLiteral("B"));
    // The replacement is a new signature with its own id that takes over the name and the middle
    // position of B, not B with changed ink.
    EXPECT_NE(saved->id, b.id);
    EXPECT_EQ(names(service), QStringList({"A", "B", "C"}));
    EXPECT_EQ(service.signatures()[1].id, saved->id);
    EXPECT_EQ(stack.undoText(), SignatureService::replaceActionName);
}

TEST_F(CaptureModelTest, FailedExtractionAndRetake)
{
    QImage blank(600, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    loaded(blank);
    await(model.extract());
    EXPECT_EQ(model.stage(), Stage::failedWith(InkError::Failure::noInk));
    // After a failure there are two ways back: to the crop stage, or by retake to the source
    // stage, which also drops the photo and the message.
    model.adjustCrop();
    EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::crop));
    model.retake();
    EXPECT_EQ(model.stage(), Stage::of(Stage::Kind::source));
    EXPECT_FALSE(model.photo());
    EXPECT_FALSE(model.message());
}

TEST(CaptureModel, ColourWords)
{
    struct Case {
        InkExtractor::InkColor color;
        const char *word;
    };
    // Brightness matters as well as hue: both blues lean to blue but only the darker is "dark
    // blue", and equal channels give "black" at 30 and "gray" at 120.
    const Case cases[] = {
        {{20, 40, 200}, "dark blue"}, {{60, 120, 230}, "blue"}, {{200, 30, 30}, "red"},
        {{30, 150, 40}, "green"},     {{30, 30, 30}, "black"},  {{120, 120, 120}, "gray"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Model::colorWord(c.color), QString::fromLatin1(c.word));
}
