// Signature placements kept on their pages as the signing window moves and resizes them, on
// pages of every size, down to pages with no room at all.
#include "TovraInk/SignaturePlacements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovra;

namespace {

SignaturePageGeometry pageOf(double width, double height)
{
    SignaturePageGeometry page;
    page.width = width;
    page.height = height;
    return page;
}

// Every placement finite, of no negative side, with an aspect to keep, and inside its page
// (allowing for rounding on huge pages).
void expectOnPages(const SignaturePlacements &model, const std::string &where)
{
    for (const SignaturePlacements::Placement &p : model.placements()) {
        const SignaturePageGeometry &page = model.pages()[std::size_t(p.page)];
        const double slack = 1e-9 * std::max({1.0, page.width, page.height});
        const QRectF &r = p.rect;
        SCOPED_TRACE(where);
        ASSERT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()))
            << r.x() << " " << r.y() << " " << r.width() << " " << r.height();
        EXPECT_TRUE(std::isfinite(p.aspect) && p.aspect > 0) << p.aspect;
        EXPECT_GE(r.width(), 0);
        EXPECT_GE(r.height(), 0);
        EXPECT_GE(r.x(), 0);
        EXPECT_GE(r.y(), 0);
        EXPECT_LE(r.right(), page.width + slack);
        EXPECT_LE(r.bottom(), page.height + slack);
    }
}

} // namespace

TEST(SignaturePlacements, StayOnPagesOfEverySize)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double width, height;
        double roomWidth, roomHeight; // what the model keeps of the page's size
    };
    const Case cases[] = {
        {"Letter", 612, 792, 612, 792},
        {"no width (a media box with equal x)", 0, 100, 0, 100},
        {"no height", 100, 0, 100, 0},
        {"no width or height", 0, 0, 0, 0},
        {"smaller than a point", 0.25, 0.5, 0.25, 0.5},
        {"as large as a box may be", 1.9e9, 1.9e9, 1.9e9, 1.9e9},
        {"negative", -100, -50, 0, 0},
        {"not a number", nan, 100, 0, 100},
        {"infinite", inf, -inf, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignaturePlacements model({pageOf(c.width, c.height), pageOf(c.width, c.height)});
        EXPECT_EQ(model.pages()[0].width, c.roomWidth);
        EXPECT_EQ(model.pages()[0].height, c.roomHeight);

        // What the window does: add at the middle and where the pointer is, drag across to the
        // other page, nudge with the keys, resize from the handles.
        const auto a = model.add(QStringLiteral("s"), 2, 1, 0, std::nullopt);
        const auto b = model.add(QStringLiteral("s"), 0, 0, 1, QPointF(-1e12, 1e12));
        if (c.roomWidth == 0 || c.roomHeight == 0) {
            // No room: nothing is placed, so nothing of no size can fail the signed copy.
            EXPECT_FALSE(a || b);
            EXPECT_TRUE(model.placements().empty());
            EXPECT_FALSE(model.selection());
            continue;
        }
        ASSERT_TRUE(a && b);
        expectOnPages(model, "added");
        model.move(a->id, a->rect.translated(-1280, 900), 1);
        model.nudge(b->id, 5000, -5000);
        expectOnPages(model, "moved");
        model.resize(b->id, 1e15, 40);
        model.resize(b->id, 1e15, std::nullopt); // the aspect the height gave kept
        model.resize(a->id, 1e15, std::nullopt);
        expectOnPages(model, "grown");
        model.resize(a->id, 0, 0);
        model.resize(b->id, -1e15, std::nullopt);
        expectOnPages(model, "shrunk");
        model.nudge(a->id, -1e15, 1e15);
        expectOnPages(model, "nudged far");
        for (const SignaturePlacements::Placement &p : model.placements())
            EXPECT_GT(p.rect.width() * p.rect.height(), 0);
    }
}

// A page with no room (a media box without width) takes no placement, neither added nor dragged
// onto it; the pages around it still do.
TEST(SignaturePlacements, APageWithoutRoomTakesNone)
{
    SignaturePlacements model({pageOf(612, 792), pageOf(0, 100), pageOf(100, 0)});
    EXPECT_FALSE(model.add(QStringLiteral("s"), 600, 200, 1, std::nullopt));
    EXPECT_FALSE(model.add(QStringLiteral("s"), 600, 200, 2, QPointF(50, 0)));
    EXPECT_TRUE(model.placements().empty());
    EXPECT_FALSE(model.selection());

    const auto a = model.add(QStringLiteral("s"), 600, 200, 0, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ(model.move(a->id, QRectF(0, 50, 60, 20), 1), 0);
    EXPECT_EQ(model.move(a->id, QRectF(0, 0, 60, 20), 2), 0);
    EXPECT_EQ(model.placements()[0].page, 0);
    EXPECT_EQ(model.placements()[0].rect, a->rect);
    EXPECT_EQ(model.move(a->id, QRectF(10, 10, 60, 20), 0), 1);
    EXPECT_EQ(model.pdfPlacements().size(), 1u);
}
