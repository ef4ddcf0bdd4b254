/*
 * Tests the paper detector on synthetic photos whose sheet corners are known exactly, so a result
 * is scored by how far its worst corner lies from the truth. Other tests cover transparency,
 * pictures that must give no sheet and the geometry rules for quads, and check the division helper
 * against the built-in operator. Corners run clockwise from the top left with y pointing down, and
 * the random generators have fixed seeds.
 */
#include "TovraInk/PaperDetector.h"
#include "TovraInk/QuickDivision.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tovra;

namespace {

using Quad = PaperDetector::Quad;
using Point = PaperDetector::Point;

// A photo of a light sheet with a pen stroke on a darker, textured background, with noise.
RGBAImage photo(int width, int height, const Quad &sheet, QColor background, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Wood-like streaks.
    for (int i = 0; i < 60; ++i) {
        const int y = int(rng() % unsigned(height));
        painter.setPen(QPen(background.darker(110 + int(rng() % 40)), 2 + rng() % 6));
        painter.drawLine(0, y, width, y + int(rng() % 40) - 20);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 234, 226));
    painter.drawPolygon(QPolygonF({QPointF(sheet.topLeft.x, sheet.topLeft.y), QPointF(sheet.topRight.x, sheet.topRight.y),
                                   QPointF(sheet.bottomRight.x, sheet.bottomRight.y),
                                   QPointF(sheet.bottomLeft.x, sheet.bottomLeft.y)}));
    const double cx = (sheet.topLeft.x + sheet.bottomRight.x) / 2, cy = (sheet.topLeft.y + sheet.bottomRight.y) / 2;
    painter.setPen(QPen(QColor(20, 30, 90), 6));
    painter.drawLine(QPointF(cx - 120, cy), QPointF(cx + 120, cy - 30));
    // The painter must be finished before scan lines are written directly.
    painter.end();
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        // Noise goes on red, green and blue only; byte 3 of a pixel is alpha and stays opaque.
        // Clamping stops a bright sample such as 250 + 10 from wrapping to 4.
        for (int x = 0; x < width * 4; ++x)
            if (x % 4 != 3)
                line[x] = uchar(std::clamp(int(line[x] + noise(rng)), 0, 255));
    }
    return *RGBAImage::fromImage(image, std::nullopt);
}

double farthest(const Quad &a, const Quad &b)
{
    // Corners are matched by name, not by nearest, so a quad with the right shape but its labels
    // turned by one corner scores as far off.
    const Point as[4] = {a.topLeft, a.topRight, a.bottomRight, a.bottomLeft};
    const Point bs[4] = {b.topLeft, b.topRight, b.bottomRight, b.bottomLeft};
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(as[i].x - bs[i].x, as[i].y - bs[i].y));
    return worst;
}

} // namespace

TEST(PaperDetector, FindsTheSheetWithinOnePointFivePercent)
{
    struct Case {
        const char *name;
        int width, height;
        Quad sheet;
        QColor background;
    };
    const Case cases[] = {
        {"upright", 1600, 1200, {{300, 200}, {1300, 200}, {1300, 1000}, {300, 1000}}, QColor(120, 90, 60)},
        {"rotated", 1200, 1600, {{420, 180}, {1050, 420}, {780, 1400}, {150, 1160}}, QColor(70, 75, 80)},
        {"perspective", 4000, 3000, {{900, 700}, {3100, 500}, {3500, 2600}, {500, 2500}}, QColor(140, 110, 80)},
        {"small and dark", 900, 700, {{250, 200}, {650, 210}, {640, 520}, {260, 500}}, QColor(30, 30, 35)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RGBAImage image = photo(c.width, c.height, c.sheet, c.background, 7);
        const std::optional<Quad> found = PaperDetector::detect(image);
        ASSERT_TRUE(found);
        EXPECT_TRUE(PaperDetector::isConvex(*found));
        // The long side sets the tolerance: 24 pixels at 1600, 13.5 at 900.
        EXPECT_LE(farthest(*found, c.sheet), 0.015 * std::max(c.width, c.height));
    }
}

TEST(PaperDetector, TransparentPartsCountAsWhite)
{
    // A dark sheet, nearly clear, on an opaque darker table: read as white, it is the paper.
    // Widths that are not a multiple of eight take every path through a row.
    for (const int width : {1003, 997}) {
        SCOPED_TRACE(width);
        const int height = 801;
        const Quad sheet{{200, 150}, {800, 150}, {800, 650}, {200, 650}};
        QByteArray pixels(qsizetype(width) * height * 4, Qt::Uninitialized);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool onSheet = x >= 200 && x < 800 && y >= 150 && y < 650;
                auto *p = reinterpret_cast<uchar *>(pixels.data()) + (qsizetype(y) * width + x) * 4;
                // Over white, the sheet becomes 255 - (255 - 40) * 20 / 255, about 238, against
                // the table's 60. With alpha ignored it would be 40, darker than the table.
                p[0] = p[1] = p[2] = onSheet ? 40 : 60;
                p[3] = onSheet ? 20 : 255;
            }
        const std::optional<Quad> found = PaperDetector::detect(*RGBAImage::make(width, height, pixels));
        ASSERT_TRUE(found);
        EXPECT_LE(farthest(*found, sheet), 0.015 * width);
    }
}

TEST(PaperDetector, QuickDivisionIsExact)
{
    const std::uint32_t top = 0xFFFFFFFFu;
    for (const std::uint32_t d : {1u, 2u, 3u, 5u, 16u, 25u, 255u, 4097u, 65535u, 0x80000001u, top}) {
        SCOPED_TRACE(d);
        const QuickDivisor divide(d);
        // The quotient steps at a multiple, so an inexact divider is likely to slip there: for 25,
        // the inputs 174, 175 and 176 must give 6, 7 and 7. Multiples above 32 bits, such as 7
        // times 0x80000001, are dropped.
        std::vector<std::uint64_t> ns{0, 1, top, top - 1};
        // Either side of multiples of the divisor, small and near the top of the range.
        for (const std::uint64_t q : {std::uint64_t(1), std::uint64_t(7), std::uint64_t(255), std::uint64_t(top / d)})
            for (const std::int64_t off : {-1, 0, 1})
                if (const std::int64_t n = std::int64_t(q * d) + off; n >= 0 && n <= std::int64_t(top))
                    ns.push_back(std::uint64_t(n));
        std::mt19937 rng(d);
        for (int i = 0; i < 2000; ++i)
            ns.push_back(rng());
        for (const std::uint64_t n : ns)
            ASSERT_EQ(divide(std::uint32_t(n)), std::uint32_t(n) / d) << n;
    }
}

TEST(PaperDetector, BlankOrFullPagePhotosGiveNothing)
{
    // Four equal corners draw no sheet, and the pen stroke centred on the origin passes above the
    // picture, at y = -15 where x = 0. Only streaks and noise are left.
    const RGBAImage blank = photo(800, 600, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, QColor(128, 128, 128), 3);
    EXPECT_FALSE(PaperDetector::detect(blank));
    // The sheet reaches 2 pixels past each side, so none of its edges is in view, though the
    // stroke is.
    const RGBAImage filling = photo(800, 600, {{-2, -2}, {802, -2}, {802, 602}, {-2, 602}}, QColor(60, 60, 60), 4);
    EXPECT_FALSE(PaperDetector::detect(filling));
}

TEST(PaperDetector, QuadRules)
{
    const Quad square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct Case {
        const char *name;
        Quad quad;
        bool convex;
    };
    // The straight corner has no turn at (50, 0), so a zero cross product must be refused, not
    // only a negative one. Ordered comparisons with NaN are false, so a check that only rejects
    // bad turns would let it through.
    const Case cases[] = {
        {"clockwise", square, true},
        {"counter-clockwise", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, false},
        {"crossed", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, false},
        {"straight corner", {{0, 0}, {50, 0}, {100, 0}, {0, 100}}, false},
        {"not a number", {{0, 0}, {NAN, 0}, {100, 100}, {0, 100}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperDetector::isConvex(c.quad), c.convex);
    }
    // Each corner moves in by 2 percent of the side, 2 units on both axes; 2 percent of the way to
    // the centre would be only 1.
    EXPECT_EQ(PaperDetector::shrunk(square, 0.02), (Quad{{2, 2}, {98, 2}, {98, 98}, {2, 98}}));
    EXPECT_DOUBLE_EQ(PaperDetector::area(square), 10000);

    // The area band, on a 100 x 100 picture.
    auto centred = [](double side) {
        const double m = (100 - side) / 2;
        return Quad{{m, m}, {100 - m, m}, {100 - m, 100 - m}, {m, 100 - m}};
    };
    // The side is the root of the wanted share, so the quads cover 99, 98, 4 and 6 percent of the
    // picture. The limits lie between 4 and 6 and between 98 and 99, clear of rounding in the
    // root.
    EXPECT_FALSE(PaperDetector::acceptable(centred(std::sqrt(0.99) * 100), 100, 100));
    EXPECT_TRUE(PaperDetector::acceptable(centred(std::sqrt(0.98) * 100), 100, 100));
    EXPECT_FALSE(PaperDetector::acceptable(centred(std::sqrt(0.04) * 100), 100, 100));
    EXPECT_TRUE(PaperDetector::acceptable(centred(std::sqrt(0.06) * 100), 100, 100));
}
