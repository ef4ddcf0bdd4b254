/*
 * Feeds quads and output sizes to PerspectiveCrop and checks the cropped pixels, the reported
 * failures, the sizes worked out from a quad and the mapping of its corners. Corners run top left,
 * top right, bottom right, bottom left, with y growing downwards. A helper turns a thrown
 * CropError into an optional, so that one table can hold accepted and refused quads side by side.
 */
#include "TovraInk/PerspectiveCrop.h"

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using CropQuad = PerspectiveCrop::Quad;
using CropFailure = CropError::Failure;

namespace {

RGBAImage randomCropImage(qint64 w, qint64 h)
{
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    QByteArray data(w * h * 4, Qt::Uninitialized);
    for (auto &c : data)
        c = char(rng());
    return *RGBAImage::make(w, h, data);
}

// The empty optional means the crop went through. An exception of another type is not caught here
// and fails the test.
std::optional<CropFailure> cropFailure(const CropQuad &quad, std::optional<qint64> width = std::nullopt)
{
    try {
        // A fixed small height keeps the accepted rows cheap to crop.
        PerspectiveCrop::crop(randomCropImage(4, 4), quad, width.value_or(8), 8);
    } catch (const CropError &e) {
        return e.failure();
    }
    return std::nullopt;
}

CropQuad rect(double w, double h)
{
    return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

} // namespace

TEST(PerspectiveCrop, IdentityQuadReturnsThePicture)
{
    // Unequal sides make swapped axes show. No output size is passed, so the crop has to arrive at
    // 37 by 23 by itself.
    const RGBAImage image = randomCropImage(37, 23);
    EXPECT_EQ(PerspectiveCrop::crop(image, rect(37, 23)), image);
}

TEST(PerspectiveCrop, CheckRows)
{
    const double big = 10000000;
    struct Case {
        const char *name;
        CropQuad quad;
        std::optional<qint64> width;
        std::optional<CropFailure> failure;
    };
    // Convexity is a matter of turns: in the reflex row the corner (3, 3) has the cross product
    // (-7)(7) - (3)(-3) = -40, while the other three are positive.
    const Case cases[] = {
        {"counter-clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, std::nullopt, CropFailure::notConvex},
        {"crossed", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, std::nullopt, CropFailure::notConvex},
        {"three collinear", {{0, 0}, {5, 0}, {10, 0}, {0, 10}}, std::nullopt, CropFailure::degenerate},
        {"two equal corners", {{0, 0}, {10, 0}, {10, 0}, {0, 10}}, std::nullopt, CropFailure::degenerate},
        {"reflex corner", {{0, 0}, {10, 0}, {3, 3}, {0, 10}}, std::nullopt, CropFailure::notConvex},
        {"coordinate at the limit", {{-big, -big}, {big, -big}, {big, big}, {-big, big}}, 8, std::nullopt},
        {"coordinate past the limit", {{0, 0}, {big + 0.5, 0}, {10, 10}, {0, 10}}, std::nullopt, CropFailure::degenerate},
        {"not a number", {{0, 0}, {std::nan(""), 0}, {10, 10}, {0, 10}}, std::nullopt, CropFailure::degenerate},
        {"width 0", rect(10, 10), 0, CropFailure::size},
        {"width 4097", rect(10, 10), 4097, CropFailure::size},
        {"width 4096", rect(10, 10), 4096, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cropFailure(c.quad, c.width), c.failure);
    }
}

TEST(PerspectiveCrop, StraightenedSizes)
{
    using Size = std::pair<qint64, qint64>;
    // The longer of two opposite sides counts: the top is 300 and the bottom 320, giving 320. Both
    // slanted sides are about 210.24 long, which rounds to 210.
    EXPECT_EQ(PerspectiveCrop::straightenedSize({{10, 0}, {310, 0}, {320, 210}, {0, 210}}), Size(320, 210));
    // Both sides shrink by the same factor: 4096 / 10000 = 0.4096, and 5000 * 0.4096 = 2048.
    EXPECT_EQ(PerspectiveCrop::straightenedSize(rect(10000, 5000)), Size(4096, 2048));
    // 0.2 would round to 0, so a side is raised to at least 1.
    EXPECT_EQ(PerspectiveCrop::straightenedSize(rect(0.2, 0.2)), Size(1, 1));
    // A half rounds up: 2.5 gives 3, while 1.49 gives 1.
    EXPECT_EQ(PerspectiveCrop::straightenedSize(rect(2.5, 1.49)), Size(3, 1));
}

TEST(PerspectiveCrop, MapsCornersAndRepeatsEdges)
{
    const CropQuad skewed{{10, 5}, {90, 12}, {80, 70}, {3, 60}};
    const auto map = PerspectiveCrop::squareToQuad(skewed);
    const std::pair<double, double> corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const PerspectiveCrop::Point expected[] = {skewed.topLeft, skewed.topRight, skewed.bottomRight, skewed.bottomLeft};
    for (int i = 0; i < 4; ++i) {
        const auto p = map(corners[i].first, corners[i].second);
        EXPECT_NEAR(p.x, expected[i].x, 1e-9);
        EXPECT_NEAR(p.y, expected[i].y, 1e-9);
    }

    // A quad reaching past the picture samples the nearest edge pixel, never transparent black.
    const RGBAImage pixel = *RGBAImage::make(1, 1, QByteArray("\x11\x22\x33\x44", 4));
    const RGBAImage out = PerspectiveCrop::crop(pixel, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, 3, 3);
    for (qint64 i = 0; i < 9; ++i)
        EXPECT_EQ(out.data().mid(i * 4, 4), QByteArray("\x11\x22\x33\x44", 4));
}

TEST(PerspectiveCrop, QuadJSONRoundTrips)
{
    const CropQuad q{{1.5, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_EQ(CropQuad::fromJSON(q.toJSON()), q);
    // One corner out of four is refused as a whole; the absent ones are not filled in with zeros.
    EXPECT_EQ(CropQuad::fromJSON(JSONValue::decode(R"({"topLeft":{"x":1,"y":2}})")), std::nullopt);
}
