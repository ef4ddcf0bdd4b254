// The fixtures a run feeds the application: the in-memory token store, the Vim settings of a run
// and the sample pictures and PDF, read back by independent readers.
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/PaperDetector.h"
#include "TovraStore/TextRecognizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtGui/QImage>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

OAuthTokens tokens(const char *access)
{
    OAuthTokens t;
    t.accessToken = QString::fromLatin1(access);
    return t;
}

TEST(SelfTestFixtures, EphemeralVaultReplacesOnlyWhatItHolds)
{
    SelfTest::EphemeralVault vault;
    const QString id = QStringLiteral("connection");
    // A refused replace must also leave nothing behind, which the next lookup checks. Otherwise a
    // late token refresh could bring back a connection that was removed.
    EXPECT_FALSE(vault.replace(tokens("a"), id));
    EXPECT_FALSE(vault.tokens(id));
    vault.store(tokens("a"), id);
    EXPECT_TRUE(vault.replace(tokens("b"), id));
    ASSERT_TRUE(vault.tokens(id));
    EXPECT_EQ(vault.tokens(id)->accessToken, QStringLiteral("b"));
    // The list stays empty even while tokens are held under an ID, so it can't be used to find
    // what the vault contains.
    EXPECT_TRUE(vault.connectionIDs().isEmpty());
    vault.remove(id);
    // Removing an ID that is already gone must do nothing.
    vault.remove(id);
    EXPECT_FALSE(vault.tokens(id));
}

TEST(SelfTestFixtures, VimSettingsStartEmptyEvenOverALeftoverFile)
{
    // The name carries the process ID and has to match the one selfTestVimDefaults builds, or the
    // leftover would sit in a file nobody reads.
    const QString name = QStringLiteral("TovraNotesSelfTest-vim-") + QString::number(QCoreApplication::applicationPid());
    {
        // The inner scope matters: QSettings writes its pending values when destroyed, so the
        // leftover is on disk before the defaults are requested.
        QSettings leftover(QDir::temp().filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
        leftover.setValue(QStringLiteral("vim.lineNumbers"), true);
    }
    const std::shared_ptr<Settings> settings = SelfTest::selfTestVimDefaults();
    QSettings reread(QDir::temp().filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
    EXPECT_TRUE(reread.allKeys().isEmpty());
    // A second call returns the same object, so all callers in a run share one set of settings.
    EXPECT_EQ(SelfTest::selfTestVimDefaults(), settings);
    // Reread has no changes of its own to write, so its destructor does not bring the file back.
    QFile::remove(reread.fileName());
}

TEST(SelfTestFixtures, SamplePicturesAreTwoPixelsAPoint)
{
    for (const QByteArray &png : {SelfTest::sampleScreenshotPNG(), SelfTest::samplePNG()}) {
        const QImage image = QImage::fromData(png, "PNG");
        // 640 × 320 pixels shown at 320 × 160 points gives two pixels a point in both directions.
        EXPECT_EQ(image.size(), QSize(640, 320));
        EXPECT_EQ(ResourceLibrary::pointSize(png), QSizeF(320, 160));
    }
}

TEST(SelfTestFixtures, TheReceiptsNumberIsRecognized)
{
    const std::unique_ptr<TextRecognizer> recognizer = TextRecognizer::tesseract();
    ASSERT_TRUE(recognizer);
    const QString text = recognizer->recognize(QImage::fromData(SelfTest::sampleScreenshotPNG(), "PNG"));
    // Only the number has to be found; the rest of the recognized text may vary.
    EXPECT_TRUE(text.contains(QStringLiteral("7731"))) << text.toStdString();
}

TEST(SelfTestFixtures, SamplePDFIsTwoLetterPagesWithTheOrangeBand)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(SelfTest::samplePDF());
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 2);
    for (int i = 0; i < 2; ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        // Letter paper at 72 points an inch: 8.5 × 72 = 612 and 11 × 72 = 792.
        EXPECT_EQ(page->pageSizeF(), QSizeF(612, 792));
        // At 72 dots an inch one pixel is one point, so the positions below can be read straight
        // as page points.
        const QImage image = page->renderToImage(72, 72);
        // The band spans 72..540 across, 72..192 down from the top; the margin stays white.
        EXPECT_EQ(QColor(image.pixel(300, 130)), QColor(0xff, 0x95, 0x00));
        EXPECT_EQ(QColor(image.pixel(300, 400)), QColor(Qt::white));
    }
}

TEST(SelfTestSignatureFixtures, TheLeaseIsOneLetterPageWithItsTexts)
{
    const QByteArray lease = SelfTest::signingSamplePDF();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(lease);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 1);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    EXPECT_EQ(page->pageSizeF(), QSizeF(612, 792));
    // Ligatures (ﬁ, ﬂ) read back as their letters.
    const QString text = page->text(QRectF()).normalized(QString::NormalizationForm_KC);
    // The page text is simplified first, which turns line breaks and runs of spaces into single
    // spaces, so a sentence matches wherever the page wraps it.
    for (const char *line : {"Lease agreement", "The tenant rents the harbour flat from 1 November for twelve months.",
                             "Rent is due on the first day of each month.",
                             "The deposit is returned within thirty days of moving out.", "Tenant's signature"})
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(line))) << line << " in " << text.toStdString();
    // The line the signature goes on: y 150 from the bottom, 72 to 330 across.
    const QImage image = page->renderToImage(72, 72);
    // Image rows count from the top, so a height of 150 from the bottom is row 792 - 150 = 642.
    // The limit of 128 leaves room for a thin line blended with white. Column 400 lies past the
    // line's end at 330 and must be blank.
    EXPECT_LT(qGray(image.pixel(200, 792 - 150)), 128);
    EXPECT_EQ(QColor(image.pixel(400, 792 - 150)), QColor(Qt::white));
    // Our own reader takes it too, as the signing does.
    const auto sizes = PDFSigner::pageSizes(lease);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 612);
    EXPECT_EQ(sizes[0].height, 792);
}

TEST(SelfTestSignatureFixtures, TheLockedPDFNeedsAPasswordForEveryReader)
{
    const QByteArray locked = SelfTest::encryptedSamplePDF();
    ASSERT_FALSE(locked.isEmpty());
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(locked);
    ASSERT_TRUE(document);
    // Poppler still returns a document for a locked file, so a non-null pointer alone does not
    // mean that it can be read.
    EXPECT_TRUE(document->isLocked());
    try {
        // Reaching the line after this call means no error was thrown. The failure kind is checked
        // as well, so that a damaged file can't pass for an encrypted one.
        PDFSigner::pageSizes(locked);
        ADD_FAILURE() << "the locked PDF was read";
    } catch (const PDFSignerError &error) {
        EXPECT_EQ(error.failure(), PDFSignerError::Failure::encrypted);
    }
}

TEST(SelfTestSignatureFixtures, OnlyTheSignedPhotoHasInkOnThePaper)
{
    const QImage blank = QImage::fromData(SelfTest::signaturePhotoPNG(false), "PNG");
    const QImage signed_ = QImage::fromData(SelfTest::signaturePhotoPNG(true), "PNG");
    ASSERT_EQ(blank.size(), QSize(1600, 1000));
    ASSERT_EQ(signed_.size(), QSize(1600, 1000));
    // Lightness is the mean of the largest and smallest channel. A pixel of (20, 40, 120) counts:
    // blue leads red by 100 and the lightness is 70. White and grey never count, since their blue
    // and red are equal.
    const auto darkBlue = [](QColor c) { return c.blue() > c.red() + 40 && c.lightness() < 120; };
    // Paper around the middle, well inside the sheet's corners.
    int blankDark = 0;
    int signedInk = 0;
    for (int y = 300; y <= 700; y += 4) {
        for (int x = 400; x <= 1200; x += 4) {
            // The blank sheet gets the wider test, where any dark pixel counts, whatever its
            // colour. The table's brown has a lightness near 51 and would count too, so the
            // sampled area has to stay on the sheet.
            blankDark += QColor(blank.pixel(x, y)).lightness() < 150;
            signedInk += darkBlue(QColor(signed_.pixel(x, y)));
        }
    }
    EXPECT_EQ(blankDark, 0);
    EXPECT_GT(signedInk, 50);
    // The ink sits about the middle of the sheet.
    int nearCentre = 0;
    // A finer step over a smaller area, 101 rows by 151 columns, so thin strokes are still hit
    // often enough to pass the limit.
    for (int y = 400; y <= 600; y += 2)
        for (int x = 650; x <= 950; x += 2)
            nearCentre += darkBlue(QColor(signed_.pixel(x, y)));
    EXPECT_GT(nearCentre, 20);
    // The table shows around the sheet.
    EXPECT_EQ(QColor(blank.pixel(20, 20)), QColor(QColor::fromRgbF(0.23f, 0.19f, 0.17f).rgb()));
}

// The capture starts its crop on the sheet only when it finds it; the table around it would
// otherwise count as ink.
TEST(SelfTestSignatureFixtures, TheSheetIsFoundOnBothPhotos)
{
    // Both photos are tried, because ink on the sheet must not throw off the search for its edges.
    for (const bool ink : {false, true}) {
        const std::optional<RGBAImage> photo = RGBAImage::fromImage(SelfTest::signaturePhoto(ink), std::nullopt);
        ASSERT_TRUE(photo);
        const std::optional<PaperDetector::Quad> quad = PaperDetector::detect(*photo);
        ASSERT_TRUE(quad) << "ink " << ink;
        // Near the drawn corners, top-left origin.
        EXPECT_NEAR(quad->topLeft.x, 170, 20);
        // Each coordinate may be off by 20 pixels, so the left edge passes from 150 to 190. Two
        // opposite corners are enough to pin the sheet's position and extent.
        EXPECT_NEAR(quad->topLeft.y, 110, 20);
        EXPECT_NEAR(quad->bottomRight.x, 1420, 20);
        EXPECT_NEAR(quad->bottomRight.y, 890, 20);
    }
}

} // namespace
