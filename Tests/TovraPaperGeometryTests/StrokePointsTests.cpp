/*
 * Checks how stored ink points become page geometry: their box, their page coordinates, slices
 * between fractional positions and the parameters of points along a source stroke. Positions count
 * in point indices, so 0.5 lies midway between the first two points. Coordinates are integers at
 * 20 to a page point, which is why slices round. The final test reads points from inline text or
 * through a chunk reader and expects an empty result, not an exception, on failure.
 */
#include "TovraPaperGeometry/StrokePoints.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

InkCodec::Points xs(std::vector<std::int32_t> x)
{
    InkCodec::Points p(InkChannels::none(), x.size());
    // Only x is replaced, so it must keep the length given to the constructor; y stays at zero.
    p.x = std::move(x);
    return p;
}

TEST(StrokePoints, BoxAndPagePoints)
{
    EXPECT_EQ(StrokePoints::box(InkCodec::Points(InkChannels::none(), 0)), (std::vector<double>{0, 0, 0, 0}));
    InkCodec::Points one(InkChannels::none(), 1);
    one.x = {25};
    one.y = {-3};
    EXPECT_EQ(StrokePoints::box(one), (std::vector<double>{1.25, -0.15, 0, 0}));
    InkCodec::Points three(InkChannels::none(), 3);
    // The box is x, y, width, height. The width is (1073741823 + 31) / 20 = 53687092.7, so large
    // coordinates must keep their precision.
    three.x = {-31, 0, 1073741823};
    three.y = {1, 2, 3};
    EXPECT_EQ(StrokePoints::box(three), (std::vector<double>{-1.55, 0.05, 53687092.7, 0.1}));
    EXPECT_EQ(StrokePoints::pagePoints(one), (std::vector<double>{1.25, -0.15}));
}

TEST(StrokePoints, Slices)
{
    struct Case {
        double from, to;
        std::vector<std::int32_t> x;
    };
    // Whole points inside the range are kept, and fractional ends are interpolated: 0.25 falls at
    // 2.5 and rounds to 3, 1.75 at 17.5 and rounds to 18. Equal ends give one point, not two.
    const Case cases[] = {{1, 2, {10, 20}}, {0.5, 2, {5, 10, 20}}, {0.25, 1.75, {3, 10, 18}}, {2, 2, {20}},
                          {0, 0.5, {0, 5}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        const auto cut = StrokePoints::slice(xs({0, 10, 20}), c.from, c.to);
        EXPECT_EQ(cut.x, c.x);
        EXPECT_EQ(cut.y, std::vector<std::int32_t>(c.x.size(), 0));
    }
    InkCodec::Points timed(InkChannels::every(), 2);
    timed.x = {0, 10};
    *timed.t = {0, 3};
    *timed.p = {255, 0};
    const auto cut = StrokePoints::slice(timed, 0.5, 1);
    EXPECT_EQ(cut.channels, InkChannels::every());
    // Time and pressure are interpolated and rounded like positions: 1.5 becomes 2 and 127.5
    // becomes 128.
    EXPECT_EQ(*cut.t, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(*cut.p, (std::vector<std::int32_t>{128, 0}));
}

TEST(StrokePoints, Parameters)
{
    struct Case {
        std::int64_t count;
        std::optional<InkStroke::Source> source;
        std::vector<double> expected;
    };
    // Without a source the parameters are the point indices. With one they run from its start to
    // its end: five points over 0.25 to 1.75 step by 0.375. A single point takes the start, and
    // ends beyond the 32-bit range are kept.
    const Case cases[] = {
        {4, {}, {0, 1, 2, 3}},
        {0, {}, {}},
        {3, InkStroke::Source{"s", 0.25, 1.75}, {0.25, 1, 1.75}},
        {5, InkStroke::Source{"s", 0.25, 1.75}, {0.25, 0.625, 1.0, 1.375, 1.75}},
        {1, InkStroke::Source{"s", 2, 9}, {2}},
        {0, InkStroke::Source{"s", 2, 9}, {}},
        {2, InkStroke::Source{"s", 0, 4e9}, {0, 4e9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(StrokePoints::parameters(c.count, c.source), c.expected);
    }
}

TEST(StrokePoints, ReadsInlineAndChunkPoints)
{
    InkStroke s({}, "pen", "c", 1, {}, 3, InkChannels::none(), InkStroke::Inline{QStringLiteral("AAAoJxMA")});
    ASSERT_TRUE(StrokePoints::points(s));
    EXPECT_EQ(StrokePoints::points(s)->x, (std::vector<std::int32_t>{0, 20, 10}));
    s.count = 2;
    // The text holds three points, so a count of 2 contradicts it and yields nothing.
    EXPECT_FALSE(StrokePoints::points(s));
    s.points = InkStroke::Inline{QStringLiteral("AAAoJxM=")};
    EXPECT_FALSE(StrokePoints::points(s));

    s.count = 1;
    s.points = InkStroke::Chunk{QStringLiteral("k"), 3};
    // A chunk stroke holds only a reference, so nothing can be read without a reader.
    EXPECT_FALSE(StrokePoints::points(s));
    const StrokePoints::ChunkReader reader = [](const QString &id, std::int64_t entry) -> std::optional<QByteArray> {
        if (id == u"k" && entry == 3)
            return QByteArray::fromHex("2827");
        return std::nullopt;
    };
    ASSERT_TRUE(StrokePoints::points(s, reader));
    EXPECT_EQ(StrokePoints::points(s, reader)->y, std::vector<std::int32_t>{-20});
    // The reader has no entry 4, and its empty answer passes through as no points.
    s.points = InkStroke::Chunk{QStringLiteral("k"), 4};
    EXPECT_FALSE(StrokePoints::points(s, reader));
}

} // namespace
} // namespace tovra
