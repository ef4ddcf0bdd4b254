/*
 * Checks how HEIF pictures are recognised, measured and scaled down, on pictures encoded in memory
 * by the heic() fixture. The first test reads the size and decodes a thumbnail. The second runs
 * the quick inspection on bytes and on a file, then compares both with the full inspection of the
 * same bytes. Both tests skip when the fixture returns nothing. The worker client is shared
 * through install(), so the second test sets its own just for the quick calls.
 */
#include "AttachmentFixtures.h"

#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using test::heic;

TEST(HEIF, HeaderSizeAndDecode)
{
    const QByteArray bytes = heic(96, 64);
    if (bytes.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    const ResourceInspector::Content c = ResourceInspector::imageContent(bytes, ResourceLimits::maxImagePixels);
    EXPECT_EQ(c.kind, ResourceKind::image);
    EXPECT_EQ(c.typeIdentifier, QStringLiteral("public.heic"));
    EXPECT_EQ(c.pixelWidth, 96);
    EXPECT_EQ(c.pixelHeight, 64);
    // 48 bounds the longer side and the proportions are kept: 96 x 64 is halved to 48 x 32.
    const std::optional<QImage> picture = ResourceMedia::thumbnail(bytes, 48);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(48, 32));
    // A cut file is still named by its container, but never an image.
    EXPECT_NE(ResourceInspector::imageContent(bytes.left(40), ResourceLimits::maxImagePixels).kind, ResourceKind::image);
}

// The quick inspection, for the window thread, asks no worker and parses no HEIF box past the
// brand: a HEIF picture is an image of unknown size, left to the full inspection; the rest is
// what the full inspection finds.
TEST(HEIF, TheQuickInspectionLeavesAHEIFSizeToTheFullOne)
{
    namespace RI = ResourceInspector;
    const QByteArray picture = heic(96, 64);
    if (picture.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    struct Case {
        const char *name;
        QByteArray bytes;
        // Whether the quick inspection should report that nothing is left for the full one.
        bool complete;
    } cases[] = {
        {"a HEIC picture", picture, false},
        {"a cut HEIC picture", picture.left(40), false},
        {"a PNG", test::pngHeader(40, 20), true},
        {"a PDF", QByteArrayLiteral("%PDF-1.7\nnot counted"), true},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Neither this file name nor the title "shot" has an extension, so the kind must come from
        // the content.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        // Its command only sleeps, so a request could get no answer. A process ID after the quick
        // calls would show that one had been started.
        const auto never = std::make_shared<MediaWorkerClient>(QStringLiteral("/bin/sleep"), QStringList{QStringLiteral("600")},
                                                               std::uint64_t(1) << 30, std::chrono::seconds(600));
        MediaWorkerClient::install(never);
        const RI::QuickInspection quick = RI::inspectQuickly(c.bytes, QStringLiteral("shot"), std::nullopt);
        const RI::QuickInspection quickFile = RI::inspectFileQuickly(path, QStringLiteral("shot"));
        // Taken out before the full inspection, which may need a worker and must not wait on the
        // sleeping command.
        MediaWorkerClient::install(nullptr);
        EXPECT_FALSE(never->workerPID()) << "no worker was asked";
        const ResourceInspection full = RI::inspect(c.bytes, QStringLiteral("shot"), std::nullopt, false);
        EXPECT_EQ(quick.complete, c.complete);
        EXPECT_EQ(quickFile.complete, c.complete);
        EXPECT_EQ(quickFile.inspection, quick.inspection);
        ResourceInspection expected = full;
        // For both HEIC cases only kind and size are overridden; all other fields must already
        // equal the full inspection's. The cut file too is expected as an image here, since the
        // quick path goes by the brand alone.
        if (!c.complete) {
            expected.kind = ResourceKind::image;
            expected.pixelWidth.reset();
            expected.pixelHeight.reset();
        }
        EXPECT_EQ(quick.inspection, expected);
    }
}

} // namespace
} // namespace tovra
