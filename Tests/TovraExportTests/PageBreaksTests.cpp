/*
 * Checks where a long note is cut into PDF pages, and the content area of the two paper sizes. A
 * fixed table pins exact break positions, and 300 generated documents check the rules that hold
 * for other layouts. Breaks are the bottom edges of the pages, measured from the top of the whole
 * document, so the last one is the document's height.
 */
#include "TovraExport/PDFRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tovra {
namespace {

using Box = PDFRenderer::Box;

// Stacks boxes of one height from 0 without gaps and drops a last line that would pass the height.
std::vector<Box> linesOf(double height, double line)
{
    std::vector<Box> boxes;
    for (double top = 0; top + line <= height; top += line)
        boxes.push_back({top, top + line, false});
    return boxes;
}

TEST(PageBreaks, Cases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double height;
        double page;
        std::vector<Box> boxes;
        std::vector<double> breaks;
    };
    // With pages of 716, lines of 20 end at 700 because the next would reach 720; the second page
    // may then run to 1416 and ends at 1400. A break must leave more than a third of a page, about
    // 238.7, so one at 300 is accepted while one at 200 gives way to a cut through the picture at
    // 716.
    const Case cases[] = {
        {"worked example: lines of 20", 1500, 716, linesOf(1500, 20), {700, 1400, 1500}},
        {"empty page", 0, 716, {}, {1}},
        {"height not a number", nan, 716, {}, {1}},
        {"page height zero", 300, 0, {}, {300}},
        {"shorter than a page", 400, 716, linesOf(400, 20), {400}},
        {"no boxes: cut every page", 2000, 716, {}, {716, 1432, 2000}},
        {"picture at 300 moves whole", 1000, 716, {{0, 20, false}, {300, 900, false}}, {300, 1000}},
        {"picture at 200 is cut at the page bottom", 1000, 716, {{0, 20, false}, {200, 800, false}}, {716, 1000}},
        // Lines to 680, a heading 680-700 and its line 700-720: the break goes above the heading.
        {"heading moves with its line", 1000, 716,
         [] {
             std::vector<Box> b = linesOf(680, 20);
             b.push_back({680, 700, false});
             // This box has the same edges as the plain one before it, so only its flag can rule
             // out the break at 700, which cuts no box and would still fit.
             b.push_back({680, 700, true});
             b.push_back({700, 720, false});
             b.push_back({720, 1000, false});
             return b;
         }(),
         {680, 1000}},
        // Boxes that touch within 0.5 don't block the cut between them.
        {"touching boxes", 1000, 716, {{0, 400.3, false}, {400, 1000, false}}, {400.3, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFRenderer::pageBreaks(c.height, c.page, c.boxes), c.breaks);
    }
}

TEST(PageBreaks, PaperSizes)
{
    EXPECT_EQ(PDFRenderer::Paper::a4().contentWidth(), 487);
    EXPECT_EQ(PDFRenderer::Paper::a4().contentHeight(), 716);
    EXPECT_EQ(PDFRenderer::Paper::letter().contentWidth(), 504);
    EXPECT_EQ(PDFRenderer::Paper::letter().contentHeight(), 666);
}

// Random documents: breaks ascend, end at the height, every page is longer than a third of a
// page, and a break cuts a box only when it is forced at the full page.
TEST(PageBreaks, RandomBoxes)
{
    // The fixed seed gives the same documents on each run, so a failing round can be repeated.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> gap(0, 30);
    std::uniform_real_distribution<double> tall(4, 300);
    std::bernoulli_distribution heading(0.1);
    for (int round = 0; round < 300; ++round) {
        std::vector<Box> boxes;
        double y = 0;
        const int count = int(random() % 80);
        for (int i = 0; i < count; ++i) {
            const double top = y + gap(random);
            const double bottom = top + tall(random);
            boxes.push_back({top, bottom, heading(random)});
            y = bottom;
        }
        const double height = y + gap(random);
        const double page = 716;
        const std::vector<double> breaks = PDFRenderer::pageBreaks(height, page, boxes);
        ASSERT_FALSE(breaks.empty());
        // A document without boxes can be lower than 1, and its single break is then 1, as for the
        // empty page above.
        EXPECT_EQ(breaks.back(), std::max(height, 1.0));
        double previous = 0;
        for (std::size_t i = 0; i < breaks.size(); ++i) {
            const double b = breaks[i];
            EXPECT_GT(b, previous);
            if (i + 1 < breaks.size()) {
                EXPECT_GT(b - previous, page / 3);
                // Exact comparison works only while a forced break is computed as this same sum.
                const bool forced = b == previous + page;
                for (const Box &box : boxes) {
                    if (!forced) {
                        EXPECT_FALSE(box.top < b - 0.5 && b + 0.5 < box.bottom) << "round " << round;
                    }
                }
            }
            previous = b;
        }
    }
}

} // namespace
} // namespace tovra
