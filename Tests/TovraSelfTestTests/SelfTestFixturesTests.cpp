// The fixtures a run feeds the application: the in-memory token store, the Vim settings of a run
// and the sample pictures and PDF, read back by independent readers.
#include "TovraNotes/SelfTest/SelfTest.h"
#include "TovraNotes/SelfTest/SelfTestFixtures.h"

#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Support/Settings.h"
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
    EXPECT_FALSE(vault.replace(tokens("a"), id));
    EXPECT_FALSE(vault.tokens(id));
    vault.store(tokens("a"), id);
    EXPECT_TRUE(vault.replace(tokens("b"), id));
    ASSERT_TRUE(vault.tokens(id));
    EXPECT_EQ(vault.tokens(id)->accessToken, QStringLiteral("b"));
    EXPECT_TRUE(vault.connectionIDs().isEmpty());
    vault.remove(id);
    vault.remove(id);
    EXPECT_FALSE(vault.tokens(id));
}

TEST(SelfTestFixtures, VimSettingsStartEmptyEvenOverALeftoverFile)
{
    const QString name = QStringLiteral("TovraNotesSelfTest-vim-") + QString::number(QCoreApplication::applicationPid());
    {
        QSettings leftover(QDir::temp().filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
        leftover.setValue(QStringLiteral("vim.lineNumbers"), true);
    }
    const std::shared_ptr<Settings> settings = SelfTest::selfTestVimDefaults();
    QSettings reread(QDir::temp().filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
    EXPECT_TRUE(reread.allKeys().isEmpty());
    EXPECT_EQ(SelfTest::selfTestVimDefaults(), settings);
    QFile::remove(reread.fileName());
}

TEST(SelfTestFixtures, SamplePicturesAreTwoPixelsAPoint)
{
    for (const QByteArray &png : {SelfTest::sampleScreenshotPNG(), SelfTest::samplePNG()}) {
        const QImage image = QImage::fromData(png, "PNG");
        EXPECT_EQ(image.size(), QSize(640, 320));
        EXPECT_EQ(ResourceLibrary::pointSize(png), QSizeF(320, 160));
    }
}

TEST(SelfTestFixtures, TheReceiptsNumberIsRecognized)
{
    const std::unique_ptr<TextRecognizer> recognizer = TextRecognizer::tesseract();
    ASSERT_TRUE(recognizer);
    const QString text = recognizer->recognize(QImage::fromData(SelfTest::sampleScreenshotPNG(), "PNG"));
    EXPECT_TRUE(text.contains(QStringLiteral("7731"))) << text.toStdString();
}

TEST(SelfTestFixtures, SamplePDFIsTwoLetterPagesWithTheOrangeBand)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(SelfTest::samplePDF());
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 2);
    for (int i = 0; i < 2; ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        EXPECT_EQ(page->pageSizeF(), QSizeF(612, 792));
        const QImage image = page->renderToImage(72, 72);
        // The band spans 72..540 across, 72..192 down from the top; the margin stays white.
        EXPECT_EQ(QColor(image.pixel(300, 130)), QColor(0xff, 0x95, 0x00));
        EXPECT_EQ(QColor(image.pixel(300, 400)), QColor(Qt::white));
    }
}

} // namespace
