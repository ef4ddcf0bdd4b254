/*
 * Checks how RGBAImage takes in raw bytes and QImages, scales large pictures down, undoes
 * premultiplied alpha and hands a picture back to Qt. Tables cover the size and rounding rules.
 * The later tests send small pictures through fromImage and compare pixels, exactly where no
 * rounding can occur and within a tolerance elsewhere.
 */
#include "TovraInk/RGBAImage.h"

#include <QtGui/QColorSpace>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace tovra;

TEST(RGBAImage, MakeChecksSizesAndByteCount)
{
    struct Case {
        qint64 width, height;
        qsizetype bytes;
        bool made;
    };
    // A pixel takes four bytes, so 2 by 1 needs exactly 8. In the last row the byte count is 2^82,
    // which wraps to 0 in 64 bits and would match the empty buffer if the product were trusted.
    const Case cases[] = {
        {2, 1, 8, true}, {2, 1, 7, false}, {2, 1, 9, false}, {0, 1, 0, false}, {-1, 1, 4, false},
        {1, 0, 0, false}, {qint64(1) << 40, qint64(1) << 40, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bytes);
        EXPECT_EQ(RGBAImage::make(c.width, c.height, QByteArray(c.bytes, '\1')).has_value(), c.made);
    }
}

TEST(RGBAImage, FromImageSizes)
{
    struct Case {
        int width, height;
        std::optional<qint64> maxSide;
        qint64 outWidth, outHeight; // 0: absent
    };
    // The longer side is brought down to the maximum and the other follows, rounded but at least
    // 1: 3x2 at 2 gives 1.33, so 1; 5x1 gives 0.4, so 1; 4x3 gives 1.5, so 2. Zero, negative or
    // absent means no maximum. 8001x8000 is refused at full size yet accepted once scaled.
    const Case cases[] = {
        {4000, 3000, 4000, 4000, 3000}, {4000, 3000, 2000, 2000, 1500}, {4000, 3000, 0, 4000, 3000},
        {4000, 3000, -5, 4000, 3000},   {4000, 3000, std::nullopt, 4000, 3000},
        {3, 2, 2, 2, 1},                {5, 1, 2, 2, 1}, {4, 3, 2, 2, 2},
        {8001, 8000, 4000, 4000, 4000}, {8001, 8000, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.maxSide.value_or(-99));
        QImage source(c.width, c.height, QImage::Format_RGB32);
        source.fill(Qt::white);
        const auto image = RGBAImage::fromImage(source, c.maxSide);
        ASSERT_EQ(image.has_value(), c.outWidth != 0);
        if (image) {
            EXPECT_EQ(image->width(), c.outWidth);
            EXPECT_EQ(image->height(), c.outHeight);
        }
    }
}

TEST(RGBAImage, UnpremultiplyRoundsAndLeavesEndsAlone)
{
    struct Case {
        unsigned char in[4], out[4];
    };
    // Each colour becomes colour * 255 / alpha, rounded: 64 * 255 / 128 = 127.5 gives 128, and 3 *
    // 255 / 200 = 3.825 gives 4. Alpha 0 must not be divided by.
    const Case cases[] = {
        {{64, 0, 0, 128}, {128, 0, 0, 128}},
        {{1, 1, 0, 1}, {255, 255, 0, 1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{100, 3, 0, 200}, {128, 4, 0, 200}},
    };
    for (const Case &c : cases) {
        // The conversion works in place, so it gets a copy of the constant row.
        unsigned char p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        RGBAImage::unpremultiply(p, 1);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(p), 4), QByteArray(reinterpret_cast<const char *>(c.out), 4));
    }
}

TEST(RGBAImage, ConvertsWithoutResamplingAndBack)
{
    // Alpha 255 leaves colours unchanged by premultiplying, so this round trip can be compared
    // exactly.
    QByteArray data;
    for (int i = 0; i < 6; ++i)
        data.append(char(40 * i)).append(char(255 - 40 * i)).append(char(7 * i)).append(char(255));
    const RGBAImage image = *RGBAImage::make(3, 2, data);
    const QImage qt = image.toImage();
    EXPECT_EQ(qt.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(qt.size(), QSize(3, 2));
    EXPECT_EQ(RGBAImage::fromImage(qt, std::nullopt), image);

    // Translucent pixels survive the premultiplied drawing within rounding.
    QImage translucent(1, 1, QImage::Format_RGBA8888);
    translucent.setPixelColor(0, 0, QColor(200, 100, 50, 128));
    const RGBAImage back = *RGBAImage::fromImage(translucent, std::nullopt);
    EXPECT_EQ(back.pixels()[3], 128);
    EXPECT_NEAR(back.pixels()[0], 200, 1);
    EXPECT_NEAR(back.pixels()[1], 100, 1);
}

TEST(RGBAImage, ConvertsOtherColourSpacesToSRGB)
{
    QImage wide(2, 2, QImage::Format_RGB32);
    wide.fill(QColor(200, 100, 50));
    // This only labels the pixels; the numbers stay 200, 100, 50 until fromImage converts them.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const RGBAImage image = *RGBAImage::fromImage(wide, std::nullopt);
    // The wider gamut's orange is more saturated in sRGB numbers: more red, less green.
    EXPECT_GT(image.pixels()[0], 205);
    EXPECT_LT(image.pixels()[1], 95);
}
