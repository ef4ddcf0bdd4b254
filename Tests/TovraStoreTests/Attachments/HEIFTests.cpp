#include "AttachmentFixtures.h"

#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

namespace tovra {
namespace {

// A HEIC picture of the size asked, made by libheif's encoder; empty without one.
QByteArray heic(int width, int height)
{
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_image *image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            std::fill(pixels + y * stride, pixels + y * stride + width * 3, uint8_t(y * 255 / height));
        heif_encoder_set_lossy_quality(encoder, 50);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            writer.write = [](heif_context *, const void *data, size_t size, void *sink) {
                static_cast<QByteArray *>(sink)->append(static_cast<const char *>(data), qsizetype(size));
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            heif_context_write(ctx, &writer, &out);
        }
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return out;
}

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
