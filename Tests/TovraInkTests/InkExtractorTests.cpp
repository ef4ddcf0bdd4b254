/*
 * Exercises the ink extractor on sheets painted in memory, from the first analysis to the finished
 * picture. photo() paints rectangular strokes on flat paper, and the tests hand the result to
 * analyze(), downscale(), render() or extract(), while failureOf() turns a thrown InkError into a
 * value that a table of cases can compare. Smaller tests feed planes straight to the filters and
 * compare them with numbers worked out by hand or with slow loops that follow the definition. The
 * random planes use fixed seeds, so a failing run repeats exactly.
 */
#include "../Support/Screenshots.h"
#include "TovraInk/InkExtractor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <random>

using namespace tovra;
using Failure = InkError::Failure;

namespace {

struct Stroke {
    qint64 x, y, w, h;
    QRgb color;
    // Opacity comes from this field and not from the top byte of color, so a color of plain 0
    // still paints opaque black.
    int alpha = 255;
};

// A flat sheet with rectangular strokes on it.
RGBAImage photo(qint64 width, qint64 height, QRgb paper, const std::vector<Stroke> &strokes, int paperAlpha = 255)
{
    QByteArray data(width * height * 4, Qt::Uninitialized);
    // Bytes are in R, G, B, A order and rows are packed without padding: pixel (2, 1) of a sheet
    // 300 wide starts at (300 + 2) * 4 = 1208. Nothing is clipped, so a stroke must lie wholly on
    // the sheet.
    const auto put = [&](qint64 x, qint64 y, QRgb c, int a) {
        char *p = data.data() + (y * width + x) * 4;
        p[0] = char(qRed(c));
        p[1] = char(qGreen(c));
        p[2] = char(qBlue(c));
        p[3] = char(a);
    };
    for (qint64 y = 0; y < height; ++y)
        for (qint64 x = 0; x < width; ++x)
            put(x, y, paper, paperAlpha);
    // Strokes are painted in list order after the paper. Nothing is blended: a later stroke
    // replaces the colour and alpha of whatever it covers.
    for (const Stroke &s : strokes)
        for (qint64 y = s.y; y < s.y + s.h; ++y)
            for (qint64 x = s.x; x < s.x + s.w; ++x)
                put(x, y, s.color, s.alpha);
    return *RGBAImage::make(width, height, data);
}

// A few pen strokes, 3 pixels wide, across a 300 x 120 sheet.
std::vector<Stroke> signature(QRgb ink)
{
    // The outer edges matter to the extraction test, whose crop is computed from them. The first
    // bar ends before column 40 + 200 = 240, and the upright at column 120 reaches highest, from
    // row 30 to before row 90.
    return {{40, 40, 200, 3, ink}, {40, 40, 3, 50, ink}, {120, 30, 3, 60, ink}, {60, 85, 150, 3, ink},
            {200, 50, 3, 40, ink}};
}

// An empty result means that the analysis succeeded. Exceptions of other types pass through and
// fail the test that called this.
std::optional<Failure> failureOf(const RGBAImage &image)
{
    try {
        InkExtractor::analyze(image);
    } catch (const InkError &e) {
        return e.failure();
    }
    return std::nullopt;
}

} // namespace

TEST(InkExtractor, AnalysisRows)
{
    const QRgb white = qRgb(255, 255, 255);
    struct Case {
        const char *name;
        RGBAImage image;
        std::optional<Failure> failure;
    };
    // For these greys the strength is paper minus ink: 255 - 200 = 55 is refused and 255 - 199 =
    // 56 passes, so the two rows hold the limit from both sides. The three specks make 9 pixels
    // together, but each is judged alone and vanishes, which leaves no ink.
    const Case cases[] = {
        {"7 x 100", photo(7, 100, white, {}), Failure::noInk},
        {"4001 x 10 works at 1334 x 4", photo(4001, 10, white, {}), Failure::noInk},
        {"blank sheet", photo(300, 120, white, {}), Failure::noInk},
        {"nearly black", photo(300, 120, qRgb(40, 40, 40), signature(qRgb(0, 0, 0))), Failure::allInk},
        {"half of it dark", photo(300, 120, white, {{0, 0, 150, 120, qRgb(0, 0, 0)}}), Failure::allInk},
        {"strength 55", photo(300, 120, white, signature(qRgb(200, 200, 200))), Failure::lowContrast},
        {"strength 56", photo(300, 120, white, signature(qRgb(199, 199, 199))), std::nullopt},
        {"3 specks of 3 pixels", photo(300, 120, white, {{10, 10, 3, 1, 0}, {100, 100, 1, 3, 0}, {200, 10, 3, 1, 0}}),
         Failure::noInk},
        {"a signature", photo(300, 120, white, signature(qRgb(20, 20, 60))), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.image), c.failure);
    }
    // Failure names are matched with their exact case, and an unknown name gives an empty result,
    // not an exception.
    EXPECT_EQ(InkError::fromText("lowContrast"), Failure::lowContrast);
    EXPECT_EQ(InkError::fromText("LowContrast"), std::nullopt);
}

TEST(InkExtractor, SpecksBelowTheMinimumAreaVanish)
{
    std::vector<Stroke> strokes = signature(qRgb(0, 0, 0));
    strokes.push_back({280, 5, 3, 1, qRgb(0, 0, 0)});  // 3 pixels
    strokes.push_back({280, 110, 2, 2, qRgb(0, 0, 0)}); // 4 pixels
    const auto analysis = InkExtractor::analyze(photo(300, 120, qRgb(255, 255, 255), strokes));
    // Column 281 is the middle of the 3-pixel speck at 280 to 282. Alpha 0 there and 255 in the 2
    // x 2 speck place the minimum for this sheet at 4 pixels.
    EXPECT_EQ(analysis.alpha[size_t(5 * 300 + 281)], 0);
    EXPECT_EQ(analysis.alpha[size_t(110 * 300 + 280)], 255);

    InkExtractor::Plane mask(100 * 10, 0);
    for (int i = 0; i < 49; ++i)
        mask[size_t(i / 7 * 100 + i % 7)] = 1;       // 7 x 7 = 49
    for (int i = 0; i < 50; ++i)
        mask[size_t(i / 10 * 100 + 50 + i % 10)] = 1; // 10 x 5 = 50
    // Index 999 is the last one in the plane, so this also exercises the search at the right and
    // bottom edges. Counted with its diagonal neighbour or without it, the patch has at most 2
    // pixels, far below the 50 asked for.
    mask[size_t(9 * 100 + 99)] = 1;                     // corner pixel, touching only diagonally below nothing
    mask[size_t(8 * 100 + 98)] = 1;
    // The limit is inclusive: the patch of 49 goes and the patch of exactly 50 stays.
    InkExtractor::removeSpecks(mask, 100, 10, 50);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[50], 1);
    EXPECT_EQ(mask[size_t(9 * 100 + 99)], 0);
}

TEST(InkExtractor, WorkingCopySizes)
{
    struct Case {
        qint64 w, h, ww, wh, scale;
    };
    // The scale is the smallest whole divisor that brings the longer side to 2000 or less, and
    // sizes round up. For 4001, dividing by 2 would give 2001, so the scale is 3, with 4001 / 3
    // rounded up to 1334 and 10 / 3 to 4.
    for (const Case c : {Case{4000, 3000, 2000, 1500, 2}, {2000, 2000, 2000, 2000, 1}, {4001, 10, 1334, 4, 3}}) {
        SCOPED_TRACE(c.w);
        const auto working = InkExtractor::downscale(photo(c.w, c.h, qRgb(255, 255, 255), {}));
        EXPECT_EQ(working.width, c.ww);
        EXPECT_EQ(working.height, c.wh);
        EXPECT_EQ(working.scale, c.scale);
    }
    // Transparent pixels count as white paper; blocks average with rounding.
    const auto working = InkExtractor::downscale(photo(3, 1, qRgb(0, 0, 0), {{2, 0, 1, 1, qRgb(9, 9, 9), 255}}, 0));
    // At 3 x 1 the scale is 1, so each pixel stands alone: the two transparent black ones read as
    // 255 and the opaque one keeps its 9.
    EXPECT_EQ(working.r, (InkExtractor::Plane{255, 255, 9}));
}

TEST(InkExtractor, TransparentPaperActsAsWhite)
{
    const auto onWhite = InkExtractor::analyze(photo(300, 120, qRgb(255, 255, 255), signature(qRgb(0, 0, 0))));
    // This paper is black with alpha 0, so the sheets match only if the colour under a fully
    // transparent pixel is ignored.
    const auto onNothing = InkExtractor::analyze(photo(300, 120, qRgb(0, 0, 0), signature(qRgb(0, 0, 0)), 0));
    EXPECT_EQ(onWhite, onNothing);
    // A second run on equal input has to give an equal analysis.
    EXPECT_EQ(onWhite, InkExtractor::analyze(photo(300, 120, qRgb(255, 255, 255), signature(qRgb(0, 0, 0)))));
}

TEST(InkExtractor, ColourIsCorrectedForThePaper)
{
    struct Case {
        QRgb paper, ink;
        InkExtractor::InkColor color;
    };
    // Yellowish paper: luminance 251, so paper normalises to (259, 259, 207) and ink to (51, 51, 103).
    for (const Case c : {Case{qRgb(255, 255, 255), qRgb(51, 51, 102), {51, 51, 102}},
                         {qRgb(255, 255, 204), qRgb(51, 51, 102), {50, 50, 126}}}) {
        // The second row's result agrees with scaling each channel until its paper reaches 255: 51
        // * 255 / 259 = 50.2 and 103 * 255 / 207 = 126.9, both cut down, give 50 and 126. White
        // paper leaves the ink as it was.
        const auto analysis = InkExtractor::analyze(photo(300, 120, c.paper, signature(c.ink)));
        EXPECT_EQ(analysis.inkColor, c.color);
    }
    EXPECT_EQ(InkExtractor::InkColor::fromJSON(InkExtractor::InkColor{1, 2, 3}.toJSON()), (InkExtractor::InkColor{1, 2, 3}));
    // 256 does not fit a colour byte, so the whole colour is refused instead of being wrapped or
    // clamped.
    EXPECT_EQ(InkExtractor::InkColor::fromJSON(JSONValue::decode(R"({"r":1,"g":2,"b":256})")), std::nullopt);
}

TEST(InkExtractor, BuildingBlocks)
{
    InkExtractor::Histogram h{};
    h[10] = 5;
    h[200] = 5;
    // Half of 10 samples is 5, which value 10 already reaches; 51 % needs 5.1 and so moves on to
    // 200. A total of 0 gives the first value present, and an empty histogram gives 255.
    EXPECT_EQ(InkExtractor::percentile(h, 10, 50), 10);
    EXPECT_EQ(InkExtractor::percentile(h, 10, 51), 200);
    EXPECT_EQ(InkExtractor::percentile(h, 0, 90), 10);
    EXPECT_EQ(InkExtractor::percentile(InkExtractor::Histogram{}, 5, 90), 255);
    // Each cut from 10 to 199 splits the two groups equally well, so 10 means that the lowest of
    // equal cuts is taken.
    EXPECT_EQ(InkExtractor::otsu(h, 0), 10);
    EXPECT_EQ(InkExtractor::otsu(h, 255), 255);

    const InkExtractor::Plane line{0, 0, 9, 0, 0, 0, 3};
    EXPECT_EQ(InkExtractor::filter2D(line, 7, 1, 1, true), (InkExtractor::Plane{0, 9, 9, 9, 0, 3, 3}));
    EXPECT_EQ(InkExtractor::filter2D(line, 7, 1, 40, false), (InkExtractor::Plane(7, 0)));
    // Windows are clipped at the ends and the mean is taken over what is left: the first value is
    // (0 + 3) / 2 = 1.5, rounded to 2, and the second is 3 / 3 = 1.
    EXPECT_EQ(InkExtractor::blur2D(InkExtractor::Plane{0, 3, 0, 0}, 4, 1, 1), (InkExtractor::Plane{2, 1, 1, 0}));
    EXPECT_EQ(InkExtractor::blur2D(line, 1, 7, 1), (InkExtractor::Plane{0, 3, 3, 3, 0, 1, 2}));
    EXPECT_EQ(InkExtractor::resize({0, 255}, 2, 1, 1, 1), (InkExtractor::Plane{128}));
    // Each output covers 1.5 inputs, with the middle one shared: (0 + 15) / 1.5 = 10 and (15 + 60)
    // / 1.5 = 50.
    EXPECT_EQ(InkExtractor::resize({0, 30, 60}, 3, 1, 2, 1), (InkExtractor::Plane{10, 50}));
    EXPECT_EQ(InkExtractor::resize({0, 30, 60}, 1, 3, 1, 2), (InkExtractor::Plane{10, 50}));
}

TEST(InkExtractor, FiltersMatchTheirDefinitionAtEveryRadius)
{
    std::mt19937 rng(3);
    const qint64 w = 13, h = 9;
    InkExtractor::Plane plane(size_t(w * h));
    for (auto &v : plane)
        v = std::uint8_t(rng());
    for (qint64 r = 0; r <= 10; ++r) {
        SCOPED_TRACE(r);
        InkExtractor::Plane maxima(plane.size()), minima(plane.size());
        for (qint64 y = 0; y < h; ++y) {
            for (qint64 x = 0; x < w; ++x) {
                // The starting values lose against any pixel, and the clipped window holds at
                // least the pixel itself, so both are replaced or equalled.
                std::uint8_t hi = 0, lo = 255;
                for (qint64 yy = std::max<qint64>(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
                    for (qint64 xx = std::max<qint64>(0, x - r); xx <= std::min(w - 1, x + r); ++xx) {
                        hi = std::max(hi, plane[size_t(yy * w + xx)]);
                        lo = std::min(lo, plane[size_t(yy * w + xx)]);
                    }
                maxima[size_t(y * w + x)] = hi;
                minima[size_t(y * w + x)] = lo;
            }
        }
        EXPECT_EQ(InkExtractor::filter2D(plane, w, h, r, true), maxima);
        EXPECT_EQ(InkExtractor::filter2D(plane, w, h, r, false), minima);
    }
}

TEST(InkExtractor, BlurMatchesItsDefinitionAtEveryRadius)
{
    // The rounded mean of each row's clipped window, then of each column's over those: odd
    // sizes, single rows and columns, and radii past both sides.
    std::mt19937 rng(5);
    struct Size {
        qint64 w, h;
    };
    for (const Size s : {Size{13, 9}, Size{9, 14}, Size{1, 11}, Size{11, 1}, Size{1, 1}, Size{37, 23}}) {
        InkExtractor::Plane plane(size_t(s.w * s.h));
        for (auto &v : plane)
            v = std::uint8_t(rng() % 3 ? rng() : 255);
        for (const qint64 r : {0, 1, 2, 3, 4, 6, 8, 11, 13, 18, 40}) {
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " radius " << r);
            // One pass: each value's clipped window along rows (horizontal) or columns.
            const auto pass = [&](const InkExtractor::Plane &in, bool horizontal) {
                InkExtractor::Plane out(in.size());
                const qint64 extent = horizontal ? s.w : s.h, step = horizontal ? 1 : s.w;
                for (qint64 y = 0; y < s.h; ++y)
                    for (qint64 x = 0; x < s.w; ++x) {
                        const qint64 at = horizontal ? x : y;
                        qint64 sum = 0, count = 0;
                        for (qint64 k = std::max<qint64>(0, at - r); k <= std::min(extent - 1, at + r); ++k, ++count)
                            sum += in[size_t(y * s.w + x + (k - at) * step)];
                        // Adding half the count rounds to the nearest, halves upwards: sum 3 over
                        // 2 values gives (3 + 1) / 2 = 2. The count is at least 1, since the
                        // window holds its own centre.
                        out[size_t(y * s.w + x)] = std::uint8_t((sum + count / 2) / count);
                    }
                return out;
            };
            // Rows come first, then columns, with rounding after each pass. Swapping the passes or
            // taking one mean over the square could differ by a step.
            const InkExtractor::Plane expected = pass(pass(plane, true), false);
            EXPECT_EQ(InkExtractor::blur2D(plane, s.w, s.h, r), expected);
        }
    }
}

TEST(InkExtractor, RenderRows)
{
    struct Case {
        const char *name;
        qint64 width, height, scale, photoWidth, photoHeight;
        qint64 x0, x1, y0, y1; // opaque block, end exclusive
        qint64 pictureWidth, pictureHeight;
        InkExtractor::PixelRect crop;
    };
    // The margin is 3 % of the block's longer side in working pixels, at least 2, and is cut at
    // the sheet's edges. In the first row the side of 100 gets 3, so columns 297 to 403 make 106,
    // and the crop doubles them to 594 and 212. In the last row the crop starts at 1298 * 3 = 3894
    // and stops at the photo's edge, 4001 - 3894 = 107, not at 36 * 3 = 108.
    const Case cases[] = {
        {"3 % margin", 1000, 800, 2, 2000, 1600, 300, 400, 200, 240, 106, 46, {594, 394, 212, 92}},
        {"side 66 gets 2", 200, 100, 1, 200, 100, 50, 116, 10, 20, 70, 14, {48, 8, 70, 14}},
        {"side 67 gets 2", 200, 100, 1, 200, 100, 50, 117, 10, 20, 71, 14, {48, 8, 71, 14}},
        {"side 100 gets 3", 200, 120, 1, 200, 120, 50, 150, 10, 20, 106, 16, {47, 7, 106, 16}},
        {"touching the top-left", 200, 100, 1, 200, 100, 0, 10, 0, 10, 12, 12, {0, 0, 12, 12}},
        {"2000 wide is resampled", 2000, 500, 1, 2000, 500, 0, 2000, 0, 500, 1600, 400, {0, 0, 2000, 500}},
        {"1600 wide is kept", 1600, 100, 1, 1600, 100, 0, 1600, 10, 20, 1600, 68, {0, 0, 1600, 68}},
        {"partial last block", 1334, 10, 3, 4001, 30, 1300, 1334, 2, 8, 36, 10, {3894, 0, 107, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InkExtractor::Analysis a;
        a.width = c.width;
        a.height = c.height;
        a.scale = c.scale;
        a.alpha.assign(size_t(c.width * c.height), 0);
        for (qint64 y = c.y0; y < c.y1; ++y)
            for (qint64 x = c.x0; x < c.x1; ++x)
                a.alpha[size_t(y * c.width + x)] = 200;
        a.inkColor = {10, 20, 30};
        const auto ink = InkExtractor::render(a, photo(c.photoWidth, c.photoHeight, 0, {}));
        EXPECT_EQ(ink.image.width(), c.pictureWidth);
        EXPECT_EQ(ink.image.height(), c.pictureHeight);
        EXPECT_EQ(ink.crop, c.crop);
        // In most rows the first pixel lies in the transparent margin, so the ink colour has to be
        // written there too. The black photo must not show through.
        EXPECT_EQ(ink.image.data().left(3), QByteArray("\x0A\x14\x1E", 3));
    }
}

TEST(InkExtractor, ExtractsATightPictureInTheInkColour)
{
    const RGBAImage source = photo(300, 120, qRgb(250, 248, 240), signature(qRgb(20, 30, 110)));
    const auto ink = InkExtractor::extract(source);
    // Ink spans columns 40-239 and rows 30-89; the margin is 3 % of 200.
    EXPECT_EQ(ink.crop, (InkExtractor::PixelRect{34, 24, 212, 72}));
    EXPECT_EQ(ink.image.width(), 212);
    // Picture pixel (6, 16) is sheet pixel (34 + 6, 24 + 16) = (40, 40), the corner where two
    // strokes meet. Pixel 0 lies in the margin and so has alpha 0.
    EXPECT_EQ(ink.image.pixels()[0 + 4 * (16 * 212 + 6)], ink.inkColor.r);
    EXPECT_EQ(ink.image.pixels()[3 + 4 * (16 * 212 + 6)], 255);
    EXPECT_EQ(ink.image.pixels()[3], 0);
    EXPECT_EQ(InkExtractor::PixelRect::fromJSON(ink.crop.toJSON()), ink.crop);

    EXPECT_TRUE(tovra::test::saveRendering(ink.image.toImage(), QStringLiteral("ink-extracted.png")));
    EXPECT_TRUE(tovra::test::saveRendering(InkExtractor::darkAppearanceVariant(ink.image).toImage(), QStringLiteral("ink-extracted-dark.png")));
}

TEST(InkExtractor, DarkVariantRows)
{
    struct Case {
        QByteArray in, out;
    };
    // Colours are inverted, then turned by 180 degrees of hue, and alpha is kept. Red becomes (0,
    // 255, 255); the turn gives red 1.574 * 255, clamped to 255, and 0.574 * 255 = 146 = 0x92 for
    // the others. The explicit length of 4 is needed because the literals contain zero bytes.
    const Case cases[] = {
        {QByteArray("\0\0\0\xFF", 4), QByteArray("\xFF\xFF\xFF\xFF", 4)},
        {QByteArray("\xFF\xFF\xFF\x10", 4), QByteArray("\0\0\0\x10", 4)},
        {QByteArray("\xFF\0\0\x80", 4), QByteArray("\xFF\x92\x92\x80", 4)},
        {QByteArray("\0\0\x80\xFF", 4), QByteArray("\xED\xED\xFF\xFF", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        const RGBAImage image = *RGBAImage::make(1, 1, c.in);
        EXPECT_EQ(InkExtractor::darkAppearanceVariant(image).data().toHex(), c.out.toHex());
        // The variant must be a new picture: the source keeps its bytes.
        EXPECT_EQ(image.data(), c.in);
    }
    EXPECT_STREQ(InkExtractor::darkAppearanceFilter, "invert(1) hue-rotate(180deg)");
}
