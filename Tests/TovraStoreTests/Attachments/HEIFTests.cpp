#include "AttachmentFixtures.h"

#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <gtest/gtest.h>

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
    const std::optional<QImage> picture = ResourceMedia::thumbnail(bytes, 48);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(48, 32));
    // A cut file is still named by its container, but never an image.
    EXPECT_NE(ResourceInspector::imageContent(bytes.left(40), ResourceLimits::maxImagePixels).kind, ResourceKind::image);
}

} // namespace
} // namespace tovra
