/*
 * Drives the signature capture window and the signature list in Settings through real widgets,
 * with clicks, key presses and clipboard data, then compares what the widgets show with the model
 * or service behind them. In the capture tests a photo comes in by paste, file dialog or direct
 * load, and the model's stage moves from source through crop and extracting to preview or a
 * failure. Much of this work finishes through the event loop, so a test waits for a stage or a
 * service state before it reads the widgets. The settings tests store signatures in a test library
 * and follow renaming, deletion and undo from row to service and back. Several tests also save
 * screenshots, often in a light and a dark scheme.
 */
#include "PaneTestSupport.h"
#include "../Support/HeldMediaWorker.h"
#include "SignatureTestSupport.h"

#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Tasks/UserNotificationClient.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Signatures/CornerEditor.h"
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraNotes/Views/Signatures/SignatureSettingsView.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

using namespace tovra;
using namespace tovra::test;

namespace {

using Model = SignatureCaptureModel;
using Stage = Model::Stage;

// A photo of a signature on a sheet lying on a darker table.
QImage signaturePhoto()
{
    // The width of 1200 is read back by the tests that paste or choose this photo, as proof that
    // the picture loaded is this one at full size.
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(QColor(110, 85, 60));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 238, 232));
    // The corners are uneven on purpose: the sheet is a skewed quadrilateral, as in a photo taken
    // at an angle. At least 120 pixels of table show on each side, so its whole outline lies
    // inside the picture.
    painter.drawPolygon(QPolygonF({QPointF(200, 150), QPointF(1000, 120), QPointF(1050, 760), QPointF(160, 780)}));
    painter.setPen(QPen(QColor(25, 35, 120), 8, Qt::SolidLine, Qt::RoundCap));
    // The start, control and end points span x 330 to 880 and y 260 to 640. A Bézier curve stays
    // within the hull of its points, so the ink stays on the sheet and doesn't touch the table.
    QPainterPath path(QPointF(330, 520));
    path.cubicTo(QPointF(420, 300), QPointF(520, 640), QPointF(600, 420));
    path.cubicTo(QPointF(680, 260), QPointF(760, 620), QPointF(880, 430));
    // drawPath fills as well as strokes. With the sheet's brush still set, the open curve would be
    // closed and filled with the paper colour.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    return image;
}

// Finds a button by its exact text, including the single character "…" where the label has one.
// isVisibleTo asks about visibility relative to the given widget, so a button in a hidden part of
// it is passed over even if it has the right text. Returns null when nothing matches.
QPushButton *button(QWidget &in, const QString &text)
{
    for (QPushButton *b : in.findChildren<QPushButton *>())
        if (b->text() == text && b->isVisibleTo(&in))
            return b;
    return nullptr;
}

} // namespace

// Gives each capture test its own empty library, service and beep count. Tests that need the
// completion callback call present() themselves; the others use window().
class CaptureWindowTest : public ::testing::Test {
protected:
    // Declared before the service, which takes its backend from it: members are built in this
    // order and destroyed in reverse.
    SignatureLibrary library;
    SignatureService service{library.backend()};
    int beeps = 0;

    // Builds the window without present(), so it has no completion callback and the test owns it.
    // The caller still has to show it.
    std::unique_ptr<SignatureCaptureWindow> window(Model::Purpose purpose = Model::Purpose::add())
    {
        auto w = std::make_unique<SignatureCaptureWindow>(service, purpose, nullptr);
        // Counts beeps instead of sounding them. The lambda holds the fixture, which outlives the
        // window because the window is a local of the test body.
        w->beep = [this] { ++beeps; };
        w->model().detector = &PaperDetector::detect;
        return w;
    }
    // Puts a picture straight into the model, past the clipboard and the file dialog. It returns
    // once the crop stage is reached, which doesn't mean the paper's corners have been found: a
    // test that needs them waits for detected() too.
    void toCrop(SignatureCaptureWindow &w, const QImage &image)
    {
        await(w.model().load(encoded(image), QStringLiteral("image/png")));
        awaitUntil([&] { return w.model().stage() == Stage::of(Stage::Kind::crop); });
    }
};

// The title is a static function of the stage, so no window is needed. A working stage keeps the
// title of the step it began in: loading that of source, extracting that of crop, saving that of
// preview. The heading therefore doesn't change during a wait, while each failure has a title of
// its own.
TEST(CaptureWindow, StageTitles)
{
    struct Case {
        Stage stage;
        const char *title;
    };
    const Case cases[] = {
        {Stage::of(Stage::Kind::source), "New Signature"},
        {Stage::of(Stage::Kind::loading), "New Signature"},
        {Stage::of(Stage::Kind::crop), "Place the Corners"},
        {Stage::of(Stage::Kind::extracting), "Place the Corners"},
        {Stage::of(Stage::Kind::preview), "Your Signature"},
        {Stage::of(Stage::Kind::saving), "Your Signature"},
        {Stage::failedWith(InkError::Failure::noInk), "No Signature Found"},
        {Stage::failedWith(InkError::Failure::allInk), "Photo Too Dark"},
        {Stage::failedWith(InkError::Failure::lowContrast), "Ink Too Faint"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignatureCaptureWindow::title(c.stage), QString::fromLatin1(c.title));

    EXPECT_EQ(SignatureCaptureWindow::failureSymbol(InkError::Failure::lowContrast), "pencil.and.scribble");
    EXPECT_EQ(SignatureCaptureWindow::failureSymbol(InkError::Failure::allInk), "exclamationmark.magnifyingglass");
    EXPECT_EQ(SignatureCaptureWindow::failureMessage(InkError::Failure::lowContrast),
              "The ink is too faint. Use a darker pen, or take the photo in brighter light.");
    EXPECT_EQ(SignatureCaptureWindow::failureMessage(InkError::Failure::allInk),
              "The photo is too dark to tell the ink from the paper. Take it again on white paper in good light.");
}

TEST(CaptureWindow, FitMaths)
{
    // The smaller ratio wins: 500/4000 is 0.125 and 300/3000 is 0.1, so the scale is 0.1. The
    // photo is then 400 by 300, and the 100 pixels left over in width are split into margins of
    // 50, with none above or below.
    const CornerEditor::Fit fit = CornerEditor::fit(QSizeF(4000, 3000), QSizeF(500, 300));
    EXPECT_DOUBLE_EQ(fit.scale, 0.1);
    EXPECT_EQ(fit.origin, QPointF(50, 0));
    // The centre of the photo lands in the centre of the view: 2000 × 0.1 + 50 is 250, and 1500 ×
    // 0.1 + 0 is 150.
    EXPECT_EQ(fit.map({2000, 1500}), QPointF(250, 150));
    // The spoken position is relative to the photo, not the view: 1000 of 4000 and 750 of 3000 are
    // both a quarter.
    EXPECT_EQ(CornerEditor::position({1000, 750}, QSizeF(4000, 3000)), "25% from the left, 25% from the top");
}

// Two different reasons for a beep are told apart: a usable picture pasted in the wrong stage, and
// unusable content pasted in the right one.
TEST_F(CaptureWindowTest, PasteBeepsInCropAndLoadsInSource)
{
    auto w = window();
    w->show();
    // The clipboard takes ownership of the data, which is why it is allocated here and not
    // deleted.
    auto *data = new QMimeData;
    data->setData("image/png", encoded(signaturePhoto()));
    QGuiApplication::clipboard()->setMimeData(data);
    w->paste();
    awaitUntil([&] { return w->model().stage() == Stage::of(Stage::Kind::crop); });
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(w->model().photo()->pixels.width(), 1200);
    // The clipboard still holds the picture that has just loaded, so this beep can come only from
    // the stage.
    w->paste();
    EXPECT_EQ(beeps, 1) << "paste in crop beeps";

    // Back in the source stage the paste is allowed again, so the second beep is due to the text.
    // The stage stays at source, ready for another try.
    w->model().retake();
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    w->paste();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(w->model().stage(), Stage::of(Stage::Kind::source));
}

// The drop area lights up only for what a drop there takes: a local file, a PDF's or a picture's
// data; a web address is refused as the drag enters.
TEST_F(CaptureWindowTest, TheDropAreaTakesOnlyWhatItReads)
{
    QTemporaryDir folder;
    // The picture is really written to disk, so the local file offered below exists and can be
    // read.
    const QString path = folder.filePath(QStringLiteral("signature.png"));
    ASSERT_TRUE(signaturePhoto().save(path));
    auto w = window();
    w->show();
    QWidget *area = w->findChild<QWidget *>(QStringLiteral("dropArea"));
    ASSERT_TRUE(area);
    // Plays a drag that enters the area and leaves again, and returns whether the entry was
    // accepted. The events go directly to the widget, without a real drag or the mouse.
    const auto entered = [&](QMimeData &data) {
        QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so that an accepted event can only be the work of the area's own
        // handler.
        enter.setAccepted(false);
        QApplication::sendEvent(area, &enter);
        const bool accepted = enter.isAccepted();
        // Ends the drag before the next one begins, so that one case doesn't start in the state
        // the last one left. The answer has been read from the enter event by then.
        QDragLeaveEvent leave;
        QApplication::sendEvent(area, &leave);
        return accepted;
    };
    QMimeData web;
    // The address ends in .png, so the refusal has to come from its not being local rather than
    // from the file's extension. The text is set as well, and must not make the drag acceptable
    // either.
    web.setUrls({QUrl(QStringLiteral("https://example.com/signature.png"))});
    web.setText(QStringLiteral("https://example.com/signature.png"));
    EXPECT_FALSE(entered(web)) << "a web address";
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(entered(file)) << "a local file";
    QMimeData picture;
    // Encodes the picture in memory and offers only its bytes, without any address, so acceptance
    // rests on the data's type.
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && signaturePhoto().save(&buffer, "PNG"));
    picture.setData(QStringLiteral("image/png"), png);
    EXPECT_TRUE(entered(picture)) << "a picture's data";
}

// Choose File… opens a chooser of pictures and PDFs that says, under its files, how to take the
// photo, as the step does; the file chosen is loaded.
TEST_F(CaptureWindowTest, ChooseFileSaysHowToTakeThePhotoAndLoadsTheChoice)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("signature.png"));
    ASSERT_TRUE(signaturePhoto().save(path));
    auto w = window();
    w->show();
    QPushButton *choose = button(*w, QStringLiteral("Choose File\u2026"));
    ASSERT_TRUE(choose);
    choose->click();
    QFileDialog *dialog = nullptr;
    // The search is repeated inside the wait, because the dialog need not exist yet when click()
    // returns. It is looked for as a child of the capture window.
    awaitUntil([&] {
        dialog = w->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    });
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose File"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    // Qt's own dialog whatever the desktop offers: a desktop's chooser has no room for the sentence.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    const auto *message = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(),
              QStringLiteral("Sign on plain white paper with a dark pen. Fill the frame with the signature."));
    EXPECT_TRUE(message->isVisible());
    dialog->resize(720, 480);
    EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("signature-choose-file.png")));
    {
        // The block ends the dark scheme's life after this one screenshot, before the test goes on
        // typing.
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("signature-choose-file-dark.png")));
    }
    // The file's path typed into the name field, then Return.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // "fileNameEdit" is the object name Qt gives the name field of its own dialog. A native
    // chooser has no such child, so this step also depends on the option checked above.
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    // Return accepts the dialog, and the window then loads the chosen file without a further
    // click.
    awaitUntil([&] { return w->model().stage() == Stage::of(Stage::Kind::crop); });
    EXPECT_EQ(w->model().photo()->pixels.width(), 1200);
}

// The source step's Paste button stays enabled whatever the clipboard holds: a click with one
// it can't use beeps once and leaves the step as it was; with a picture it reads it.
TEST_F(CaptureWindowTest, PasteStaysEnabledAndBeepsOnceForAClipboardItCantUse)
{
    auto w = window();
    w->show();
    auto *paste = w->findChild<QPushButton *>(QStringLiteral("paste"));
    ASSERT_TRUE(paste);
    // Puts the application's palette back when the test ends, even if it ends early. The palette
    // is shared by the whole process, so a dark one left behind would colour the tests that
    // follow.
    struct Scheme {
        QPalette before = QApplication::palette();
        ~Scheme() { QApplication::setPalette(before); }
    } scheme;
    const struct {
        const char *what;
        // A function rather than a ready object: the clipboard takes ownership of what it is
        // given, so each case makes its data just before use.
        std::function<QMimeData *()> data;
    } unusable[] = {
        {"text", [] {
             auto *d = new QMimeData;
             d->setText(QStringLiteral("just text"));
             return d;
         }},
        {"nothing", [] { return new QMimeData; }},
    };
    int expected = 0;
    for (const auto &c : unusable) {
        SCOPED_TRACE(c.what);
        QGuiApplication::clipboard()->setMimeData(c.data());
        // Lets the window hear of the clipboard change first. Without this the button could still
        // be enabled merely because the news hadn't arrived.
        QCoreApplication::processEvents();
        EXPECT_TRUE(paste->isEnabled());
        QTest::mouseClick(paste, Qt::LeftButton);
        // The count grows by exactly one per click, to 1 after the text and 2 after the empty
        // data, so a double beep fails as well as a missing one.
        EXPECT_EQ(beeps, ++expected);
        EXPECT_EQ(w->model().stage(), Stage::of(Stage::Kind::source));
        // The beep is the whole answer: no message appears in the window.
        EXPECT_FALSE(w->model().message());
    }
    // The last case left the clipboard empty, so the text is put back for the screenshots named
    // after it.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-source-text-clipboard.png")));
    QApplication::setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-source-text-clipboard-dark.png")));
    QApplication::setPalette(scheme.before);

    auto *data = new QMimeData;
    data->setData("image/png", encoded(signaturePhoto()));
    QGuiApplication::clipboard()->setMimeData(data);
    // The same button now starts a load, and the beep count is still the 2 reached in the loop.
    QTest::mouseClick(paste, Qt::LeftButton);
    awaitUntil([&] { return w->model().stage() == Stage::of(Stage::Kind::crop); });
    EXPECT_EQ(beeps, expected);
}

// While a photo is read the drop area turns a spinner over "Reading the photo…", and stops it
// once the photo is in.
TEST_F(CaptureWindowTest, ASpinnerTurnsWhileThePhotoIsRead)
{
    auto w = window();
    w->resize(560, 480);
    w->show();
    auto *spinner = w->findChild<QWidget *>(QStringLiteral("readingPhoto"));
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisible());
    struct Scheme {
        QPalette before = QApplication::palette();
        ~Scheme() { QApplication::setPalette(before); }
    } scheme;
    // Holds back the answers of the worker that reads the photo, so that the loading stage lasts
    // long enough to be looked at.
    HeldMediaWorker worker;
    const QFuture<void> loading = w->model().load(HeldMediaWorker::heicStart(), QStringLiteral("image/heic"));
    // The callback runs while an answer is held. Only step 1 is examined; at other steps it
    // returns at once. The wait function is passed in so that the helper can wait in the way these
    // tests do.
    const int held = worker.holdEachAnswer(loading, [](const auto &c) { awaitUntil(c); }, [&](int step) {
        if (step != 1)
            return;
        EXPECT_EQ(w->model().stage(), Stage::of(Stage::Kind::loading));
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->accessibleName(), QStringLiteral("Reading the photo\u2026"));
        QAccessibleInterface *busy = QAccessible::queryAccessibleInterface(spinner);
        // A failed ASSERT leaves only this callback, not the test, so the held work can still go
        // on to its end.
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->role(), QAccessible::Animation);
        EXPECT_TRUE(busy->state().busy);
        // It turns: its picture changes while it is shown.
        const QImage first = spinner->grab().toImage();
        // Two grabs are compared as whole images, so any change of the drawing counts and no
        // particular frame or speed is expected.
        awaitUntil([&] { return spinner->grab().toImage() != first; });
        EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-reading.png")));
        QApplication::setPalette(AppearanceController::darkPalette());
        EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-reading-dark.png")));
        QApplication::setPalette(scheme.before);
    });
    // If no answer had been held, the checks in the callback would not have run and the test would
    // pass without having looked at the spinner.
    EXPECT_GT(held, 0);
    await(loading);
    // The spinner is hidden by the window's reaction to the new stage, which may come after the
    // future has finished, hence a wait and not a plain check.
    awaitUntil([&] { return !spinner->isVisible(); });
}

// The close button ends the capture without calling the completion; Escape calls it with none.
TEST_F(CaptureWindowTest, TheCloseButtonEndsWithoutTheCompletion)
{
    int calls = 0;
    // Held in a QPointer because the window may be deleted once it closes. The pointer then
    // becomes null, which the checks on w allow for.
    QPointer<SignatureCaptureWindow> w =
        SignatureCaptureWindow::present(service, Model::Purpose::use(), nullptr, [&](std::optional<Signature>) { ++calls; });
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w && w->isVisible());
    // Gives anything queued by the close a chance to run, so that a late call of the completion
    // would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    // Deletes the window if it is still there. If it is already gone the pointer is null, and
    // deleting null does nothing.
    delete w.data();

    w = SignatureCaptureWindow::present(service, Model::Purpose::use(), nullptr, [&](std::optional<Signature>) { ++calls; });
    QTest::keyClick(w.data(), Qt::Key_Escape);
    // Checked straight after the key press: cancelling calls the completion at once, without
    // waiting for the event loop.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(w && w->isVisible());
    delete w.data();
}

TEST_F(CaptureWindowTest, StepsOnScreenAndSaveClosesBeforeTheCompletion)
{
    std::optional<Signature> got;
    // Starts as true, so the check at the end fails both when the window is still up and when the
    // completion didn't set it.
    bool visibleAtCompletion = true;
    // The completion reads w by reference when it runs. By then present() has returned and w
    // points to the window; a copy captured here would be taken before that.
    QPointer<SignatureCaptureWindow> w = SignatureCaptureWindow::present(
        service, Model::Purpose::add(), nullptr, [&](std::optional<Signature> s) {
            got = s;
            visibleAtCompletion = w && w->isVisible();
        });
    w->beep = [this] { ++beeps; };
    EXPECT_EQ(w->size(), QSize(640, 560));
    EXPECT_EQ(w->minimumSize(), QSize(560, 480));
    // Set directly on the model, so that the message can be seen without feeding in an unreadable
    // file.
    w->model().setMessage(Model::unreadableMessage);
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-source.png")));
    {
        // The message's warning triangle is red like its text, whatever the desktop's icons.
        auto *symbol = w->findChild<QLabel *>(QStringLiteral("messageSymbol"));
        ASSERT_TRUE(symbol);
        // The list must hold just this one colour, so a symbol drawn in several colours fails as
        // well as one in the wrong colour.
        EXPECT_EQ(solidInk(symbol->pixmap().toImage()), QStringList({QStringLiteral("#d7261e")}));
        const DarkScheme dark;
        EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-source-dark.png")));
    }
    // The stage's title is the window's heading, and follows the stage.
    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(w->findChild<QLabel *>(QStringLiteral("title")));
    // The same accessible object is kept and asked again after the stage changes, which shows that
    // the label is updated in place rather than replaced.
    ASSERT_TRUE(title);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("New Signature"));

    toCrop(*w, signaturePhoto());
    // Corner detection ends separately from reaching the crop stage, and the screenshot is meant
    // to show the corners it found.
    awaitUntil([&] { return w->model().detected(); });
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Place the Corners"));
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-crop.png")));

    // Being the default button is what lets Return, sent to the window and not to the button,
    // continue to the next step.
    EXPECT_TRUE(w->findChild<QPushButton *>(QStringLiteral("continue"))->isDefault());
    QTest::keyClick(w.data(), Qt::Key_Return);
    awaitUntil([&] { return w->model().stage() == Stage::of(Stage::Kind::preview); });
    auto *name = w->findChild<QLineEdit *>(QStringLiteral("name"));
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Signature"));
    name->setText(QStringLiteral("Contracts"));
    // setText doesn't emit textEdited, which Qt keeps for changes made by the user, so the signal
    // is emitted by hand to stand for typing.
    emit name->textEdited(name->text());
    EXPECT_EQ(w->model().name(), QStringLiteral("Contracts"));
    EXPECT_TRUE(w->findChild<QLabel *>(QStringLiteral("inkColor"))->text().startsWith("Ink color: "));
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-preview.png")));

    QTest::keyClick(name, Qt::Key_Return);
    // Read before the event loop runs again, while the save is still under way.
    EXPECT_FALSE(w->findChild<QWidget *>(QStringLiteral("previewButtons"))->isEnabled()) << "no Cancel while saving";
    // A cancel during the save must not win: the completion still receives the saved signature,
    // and the library keeps it.
    w->reject();
    awaitUntil([&] { return got.has_value(); });
    EXPECT_EQ(got->name, QStringLiteral("Contracts"));
    EXPECT_FALSE(visibleAtCompletion) << "the window closes before the completion runs";
    EXPECT_EQ(names(service), QStringList({"Contracts"}));
}

// While the ink is found the photo carries a busy bar and "Finding the ink…" on a rounded
// translucent box, centred on the photo also after a resize.
TEST_F(CaptureWindowTest, FindingTheInkShowsABusyBoxCentredOnThePhoto)
{
    auto w = window();
    w->show();
    toCrop(*w, signaturePhoto());
    awaitUntil([&] { return w->model().detected(); });
    // Positions are compared below, so the layout has to be final before anything is measured.
    settleLayouts();
    QPointer<QWidget> box = w->findChild<QWidget *>(QStringLiteral("findingInk"));
    ASSERT_TRUE(box);
    // The box is a child of the editor, so its geometry is in the editor's coordinates and can be
    // compared with the editor's rect directly.
    QWidget *editor = box->parentWidget();
    EXPECT_FALSE(box->isVisible());
    // The result lands through the event loop: until then the stage stays extracting.
    QTest::keyClick(w.get(), Qt::Key_Return);
    // From here on the test looks at a passing stage, so it checks without waiting: a wait would
    // run the event loop and let the result in.
    ASSERT_EQ(w->model().stage(), Stage::of(Stage::Kind::extracting));
    ASSERT_TRUE(box->isVisible());
    auto *busy = box->findChild<QProgressBar *>();
    ASSERT_TRUE(busy) << "a busy indicator";
    EXPECT_TRUE(busy->isVisibleTo(box));
    // A progress bar whose range is 0 to 0 shows a busy indicator instead of a share of work done.
    EXPECT_EQ(busy->maximum(), 0) << "with no end";
    QStringList texts;
    for (QLabel *label : box->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts, QStringList{QStringLiteral("Finding the ink\u2026")});
    // One pixel of slack, over both axes together, allows for whole-number rounding. A box 200
    // wide in an editor 641 wide starts at 220, so its centre is 319 while the editor's is 320.
    const auto centred = [&] { return (box->geometry().center() - editor->rect().center()).manhattanLength() <= 1; };
    EXPECT_TRUE(centred());
    // Rounded: the box's corner shows the photo beneath, its middle edge the box.
    const QImage picture = editor->grab(box->geometry()).toImage();
    const QColor corner = picture.pixelColor(0, 0);
    const QColor edge = picture.pixelColor(0, picture.height() / 2);
    // Compared as grey levels with a margin of 10, so that slight differences in blending or
    // antialiasing don't count as a rounded corner.
    EXPECT_GT(std::abs(qGray(corner.rgb()) - qGray(edge.rgb())), 10) << "corners rounded off";
    editor->resize(editor->width() - 120, editor->height() - 80);
    EXPECT_TRUE(centred()) << "centred again after a resize";
    // The crop under it still takes the pointer: a handle there can be dragged.
    QWidget *under = editor->childAt(box->geometry().center());
    // childAt passes over widgets that are transparent for the mouse, so it reports what a click
    // would reach. A null result passes too: the point then belongs to the editor itself.
    EXPECT_TRUE(under != box && !box->isAncestorOf(under)) << "the box takes no mouse events";
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-finding-ink.png"), Widths::asShown));
}

TEST_F(CaptureWindowTest, FailureStepAndCancel)
{
    // Keeps each result in a list, so that one call with no signature can be told from no call at
    // all and from two calls.
    std::vector<std::optional<Signature>> got;
    QPointer<SignatureCaptureWindow> w = SignatureCaptureWindow::present(
        service, Model::Purpose::use(), nullptr, [&](std::optional<Signature> s) { got.push_back(s); });
    // A nearly white, even picture has no ink and no paper edge. It still reaches the crop stage,
    // and fails only when the ink is extracted.
    QImage blank(900, 700, QImage::Format_RGB32);
    blank.fill(QColor(250, 250, 248));
    toCrop(*w, blank);
    await(w->model().extract());
    ASSERT_EQ(w->model().stage(), Stage::failedWith(InkError::Failure::noInk));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("failureMessage"))->text(),
              SignatureCaptureWindow::failureMessage(InkError::Failure::noInk));
    // This failure has nothing to add to its message, so the hint label stays hidden.
    EXPECT_FALSE(w->findChild<QLabel *>(QStringLiteral("failureHint"))->isVisibleTo(w));
    EXPECT_TRUE(saveScreen(*w, QStringLiteral("signature-capture-failed.png")));

    w->reject();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0]);
    EXPECT_FALSE(w && w->isVisible());
}

TEST(SignaturePane, PictureRuleAndSize)
{
    // Only the addresses of these images are compared, so their pixels are left unset and don't
    // matter.
    const QImage light(4, 4, QImage::Format_RGBA8888), dark(4, 4, QImage::Format_RGBA8888);
    struct Case {
        const char *name;
        const QImage *picture, *darkPicture;
        bool darkAppearance;
        const QImage *shown;
    };
    // A dark appearance prefers the dark picture and falls back to the light one. There is no
    // fallback the other way: in a light appearance without a light picture nothing is shown,
    // although a dark one exists.
    const Case cases[] = {
        {"light", &light, &dark, false, &light},
        {"dark", &light, &dark, true, &dark},
        {"dark without a variant", &light, nullptr, true, &light},
        {"light without a picture", nullptr, &dark, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignatureSettingsView::chosenPicture(c.picture, c.darkPicture, c.darkAppearance), c.shown);
    }
    Signature s;
    s.width = 600;
    s.height = 200;
    EXPECT_EQ(SignatureSettingsView::sizeText(s), QStringLiteral("600 \u00D7 200 pixels"));
}

TEST(SignaturePane, RowsRenameDeleteAndUndo)
{
    SignatureLibrary library;
    SignatureService service(library.backend());
    // Declared after the service, so the window and the pane it owns are destroyed first, while
    // the service the pane refers to still exists.
    QWidget window;
    window.resize(760, 420);
    auto *pane = new SignatureSettingsView(service, &window);
    pane->setFixedSize(760, 420);
    window.show();
    awaitUntil([&] { return service.loaded(); });
    ASSERT_TRUE(pane->findChild<QWidget *>(QStringLiteral("emptyState")));
    EXPECT_TRUE(pane->findChild<QPushButton *>(QStringLiteral("addSignature"))->isEnabled());

    // These go into the library behind the service's back, so the list doesn't know of them until
    // refresh() below.
    library.stored("Contracts", 600, 200);
    library.stored(QStringLiteral("A rather long name for a signature that is kept for the bank and the notary"),
                   480, 160);
    await(service.refresh());
    // The pictures are waited for separately from the list, so that both rows have theirs in the
    // screenshot.
    awaitUntil([&] { return service.pictures().size() == 2; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("emptyState")));
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("settings-signatures.png")));

    // A copy, not a reference: the service's list changes with the rename and the deletion below,
    // while the id is still needed to find the row.
    const Signature first = service.signatures().front();
    QWidget *row = pane->findChild<QWidget *>(QStringLiteral("row-") + first.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("size"))->text(), QStringLiteral("600 \u00D7 200 pixels"));
    // A name is shown as typed, never read as markup.
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("name"))->textFormat(), Qt::PlainText);

    pane->rename(first);
    auto *sheet = window.findChild<NameSheet *>(QStringLiteral("renameSheet"));
    ASSERT_TRUE(sheet);
    // A name of spaces alone counts as empty and can't be confirmed.
    sheet->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("  Bank  "));
    sheet->actionButton()->click();
    // contains() compares whole names, so finding "Bank" shows that the spaces around it were
    // removed before saving.
    awaitUntil([&] { return names(service).contains("Bank"); });

    // Looked up afresh by id, because the list may have built new rows after the rename.
    row = pane->findChild<QWidget *>(QStringLiteral("row-") + first.id);
    button(*row, QStringLiteral("Delete"))->click();
    awaitUntil([&] { return service.recentlyDeleted().has_value() && service.signatures().size() == 1; });
    EXPECT_TRUE(pane->findChild<QWidget *>(QStringLiteral("deleted"))->isVisibleTo(pane));
    pane->findChild<QPushButton *>(QStringLiteral("undo"))->click();
    awaitUntil([&] { return service.signatures().size() == 2; });
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("deleted"))->isVisibleTo(pane));
    // The undo restores the signature to the front, where it was before, and under its new name
    // rather than the one it was first stored with.
    EXPECT_EQ(names(service).front(), QStringLiteral("Bank"));
}

// A name renamed in Settings › Signatures shows on at most two lines of its label, broken
// inside a word too long for a line, and a longer one shortened in the middle; its tooltip
// holds it whole.
TEST(SignaturePane, NamesShowOnTwoLinesShortenedInTheMiddle)
{
    SignatureLibrary library;
    SignatureService service(library.backend());
    library.stored("Contracts", 600, 200);
    SettingsWindow settings(true, true, nullptr, &service);
    settings.show();
    settings.showTab(SettingsTab::signatures);
    auto *pane = qobject_cast<SignatureSettingsView *>(settings.currentWidget());
    ASSERT_TRUE(pane);
    awaitUntil([&] { return service.loaded() && service.signatures().size() == 1; });
    const QString id = service.signatures().front().id;
    struct Case {
        const char *name;
        QString typed;
        bool whole;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Contracts"), true},
        {"one long word", QStringLiteral("Unterschrift_Vertragsunterlagen_2024"), true},
        {"longer than two lines, one word",
         QStringLiteral("Unterschrift_Vertragsunterlagen_2024_Kaufvertrag_Grundbuch_Notariat_Anlagen"), false},
        {"longer than two lines, words",
         QStringLiteral("A rather long name for a signature that is kept for the bank and the notary"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *row = pane->findChild<QWidget *>(QStringLiteral("row-") + id);
        ASSERT_TRUE(row);
        // The first case is the name the signature was stored with, so it is checked without a
        // rename. The later ones rename the same signature, each from the name before it.
        if (service.signatures().front().name != c.typed) {
            button(*row, QStringLiteral("Rename\u2026"))->click();
            auto *sheet = settings.findChild<NameSheet *>(QStringLiteral("renameSheet"));
            ASSERT_TRUE(sheet);
            // Typing then replaces the old name instead of adding to it.
            sheet->nameField()->selectAll();
            QTest::keyClicks(sheet->nameField(), c.typed);
            sheet->actionButton()->click();
        }
        // Finds the label anew at each call, since a rename may replace the row. Returns null
        // while there is no such row, which the wait below treats as not ready.
        const auto label = [&]() -> QLabel * {
            QWidget *shown = pane->findChild<QWidget *>(QStringLiteral("row-") + id);
            return shown ? shown->findChild<QLabel *>(QStringLiteral("name")) : nullptr;
        };
        // The tooltip holds the full name, so it tells when the label has caught up, even where
        // the visible text is shortened.
        awaitUntil([&] { return label() && label()->toolTip() == c.typed; });
        const QLabel &name = *label();
        // The label's text carries its own line breaks, so the lines can be counted and measured
        // without asking how the widget wrapped them.
        const QStringList lines = name.text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2);
        for (const QString &line : lines)
            EXPECT_LE(name.fontMetrics().horizontalAdvance(line), name.width()) << line.toStdString();
        const QString shown = lines.join(QString());
        if (c.whole) {
            // Spaces are left out on both sides, because one at a line break may be dropped. The
            // letters have to match in full and in order.
            EXPECT_EQ(QString(shown).remove(QLatin1Char(' ')), QString(c.typed).remove(QLatin1Char(' ')));
        } else {
            // The ellipsis splits the text into a kept start and a kept end, which must be the
            // start and the end of the full name. With "ABCDE…VWXYZ" the cut is at 5, leaving 11 -
            // 1 - 5 = 5 characters after it, so both sides pass the limit of more than 4.
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 4) << shown.toStdString();
            EXPECT_TRUE(QString(c.typed).remove(QLatin1Char(' ')).startsWith(shown.left(cut).remove(QLatin1Char(' '))));
            EXPECT_TRUE(QString(c.typed).remove(QLatin1Char(' ')).endsWith(shown.mid(cut + 1).remove(QLatin1Char(' '))));
            EXPECT_GT(shown.size() - 1 - cut, 4) << "the end kept too";
            EXPECT_EQ(lines.size(), 2) << "as much as two lines hold";
        }
        if (!c.typed.contains(QLatin1Char(' ')) && !c.whole) {
            EXPECT_TRUE(saveScreen(settings, QStringLiteral("settings-signatures-long-word.png"), Widths::asShown));
        }
    }
    EXPECT_TRUE(saveScreen(settings, QStringLiteral("settings-signatures-long-name.png")));
    const DarkScheme scheme;
    EXPECT_TRUE(saveScreen(settings, QStringLiteral("settings-signatures-long-name-dark.png")));
}

// Adding a signature hides the pane's Undo, but the deletion stays in the Settings window's history:
// the window's Undo (Ctrl+Z typed there) brings the signature back, and Redo deletes it again.
TEST(SignaturePane, TheSettingsWindowUndoesADeletionThePaneNoLongerOffers)
{
    SignatureLibrary library;
    SignatureService service(library.backend());
    library.stored("Contracts", 600, 200);
    SettingsWindow settings(true, true, nullptr, &service);
    settings.show();
    settings.showTab(SettingsTab::signatures);
    auto *pane = qobject_cast<SignatureSettingsView *>(settings.currentWidget());
    ASSERT_TRUE(pane);
    awaitUntil([&] { return service.loaded() && service.signatures().size() == 1; });
    // Lets the window's actions settle on the loaded state before they are examined.
    QCoreApplication::processEvents();
    // The pane has a button with the same object name; asking for a QAction finds the window's
    // action instead.
    auto *undo = settings.findChild<QAction *>(QStringLiteral("undo"));
    auto *redo = settings.findChild<QAction *>(QStringLiteral("redo"));
    ASSERT_TRUE(undo && redo);
    EXPECT_TRUE(settings.actions().contains(undo) && settings.actions().contains(redo)) << "the window's own keys";
    EXPECT_FALSE(undo->isEnabled());

    // Copied, because the deletion empties the service's list and the id is compared after the
    // undo.
    const Signature contracts = service.signatures().front();
    button(*pane->findChild<QWidget *>(QStringLiteral("row-") + contracts.id), QStringLiteral("Delete"))->click();
    awaitUntil([&] { return service.recentlyDeleted().has_value() && service.signatures().empty(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo ") + SignatureService::deleteActionName);

    // Deleting the only signature brought back the empty state, so its own Add button is the one
    // to press.
    button(*pane->findChild<QWidget *>(QStringLiteral("emptyState")), QStringLiteral("Add Signature\u2026"))->click();
    EXPECT_FALSE(service.recentlyDeleted()) << "adding hides the pane's Undo";
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("deleted"))->isVisibleTo(pane));
    auto *capture = settings.findChild<SignatureCaptureWindow *>();
    ASSERT_TRUE(capture);
    capture->reject();
    // Windows marked with deleteLater aren't removed by processEvents here, so their deletion is
    // forced. The capture window is then gone before the keys go to the Settings window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    settings.activateWindow();
    // A shortcut fires only in the active window, and activation is up to the desktop, so the test
    // waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QTest::keyClick(&settings, Qt::Key_Z, Qt::ControlModifier);
    awaitUntil([&] { return service.signatures().size() == 1; });
    // The same id shows that the deleted signature came back, not a new one with its name. The
    // history then has nothing left to undo and one step to redo.
    EXPECT_EQ(service.signatures().front().id, contracts.id);
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    awaitUntil([&] { return service.signatures().empty(); });
}

TEST(SignaturePane, TheSettingsTabOpensTheCaptureWindow)
{
    QTemporaryDir dir;
    // Declared before the model, which keeps working with this client through a pointer.
    InAppNotificationClient notifications;
    AppModel model(tickingStore(dir), &notifications, nullptr);
    SettingsWindow settings(true, true, &model.reminders(), &model.signatures());
    settings.show();
    const std::vector<SettingsTab> tabs = shownSettingsTabs(true, true);
    // Chooses the tab by position in the list of shown tabs. The list must be asked for with the
    // same two flags as the window, or the index could point to another tab.
    settings.setCurrentIndex(int(std::find(tabs.begin(), tabs.end(), SettingsTab::signatures) - tabs.begin()));
    auto *pane = qobject_cast<SignatureSettingsView *>(settings.currentWidget());
    ASSERT_TRUE(pane);
    awaitUntil([&] { return model.signatures().loaded(); });
    QWidget *empty = pane->findChild<QWidget *>(QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    // Looks through all labels, so the test doesn't depend on their order or on how many there
    // are.
    bool saysNone = false;
    for (QLabel *label : empty->findChildren<QLabel *>())
        saysNone = saysNone || label->text() == QStringLiteral("No signature yet");
    EXPECT_TRUE(saysNone);

    button(*empty, QStringLiteral("Add Signature\u2026"))->click();
    auto *capture = settings.findChild<SignatureCaptureWindow *>();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->windowTitle(), QStringLiteral("New Signature"));
    // Blocks the Settings window it belongs to, not the application's other windows.
    EXPECT_EQ(capture->windowModality(), Qt::WindowModal);
    capture->reject();
    // Carries out the pending deletion now. Otherwise the rejected window would still be found as
    // a child below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(settings.findChild<SignatureCaptureWindow *>());
}
