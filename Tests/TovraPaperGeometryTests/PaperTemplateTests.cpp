/*
 * Builds page backgrounds from small pages and checks the fill, line groups and dots that come
 * out. The page helper sets the inputs under test, the PaperBackground constructor turns them into
 * flat coordinate lists, and column picks one coordinate out of those lists for comparison.
 * Expected positions are worked out by hand from page size and spacing, so a change to centring,
 * edge handling or fallbacks shows up as a wrong number.
 */
#include "TovraPaperGeometry/PaperTemplate.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

PaperPage page(double w, double h, const char *templateName, std::optional<double> spacing = std::nullopt,
               const char *tint = nullptr)
{
    PaperPage p(QStringLiteral("p"), w, h);
    // A null template name or tint leaves the field as the constructor set it, which is how the
    // tests reach the defaults.
    if (templateName)
        p.templateName = QString::fromLatin1(templateName);
    p.spacing = spacing;
    if (tint)
        p.tint = QString::fromLatin1(tint);
    return p;
}

// Every n-th number of a flat list, starting at `first`.
std::vector<double> column(const std::vector<double> &flat, std::size_t first, std::size_t stride)
{
    std::vector<double> out;
    for (std::size_t i = first; i < flat.size(); i += stride)
        out.push_back(flat[i]);
    return out;
}

TEST(PaperBackground, Tints)
{
    struct Case {
        const char *tint;
        const char *fill;
    };
    // Six-digit hex is accepted in either case and comes back in capitals, names match only in
    // lower case, and unreadable tints fall back to white.
    const Case cases[] = {{nullptr, "#FFFFFF"}, {"#fcE0a1", "#FCE0A1"}, {"#FFF", "#FFFFFF"},
                          {"#GGGGGG", "#FFFFFF"}, {"cream", "#FBF6E9"}, {"Cream", "#FFFFFF"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tint ? c.tint : "(none)");
        EXPECT_EQ(PaperBackground::tintColor(c.tint ? std::optional(QString::fromLatin1(c.tint)) : std::nullopt),
                  QString::fromLatin1(c.fill));
    }
    // The engineering template brings its own fill, and a white tint does not replace it, while
    // cream does.
    EXPECT_EQ(PaperBackground(page(100, 100, "engineering")).fill, u"#FFF8F2");
    EXPECT_EQ(PaperBackground(page(100, 100, "engineering", {}, "white")).fill, u"#FFF8F2");
    EXPECT_EQ(PaperBackground(page(100, 100, "engineering", {}, "cream")).fill, u"#FBF6E9");
}

TEST(PaperBackground, Templates)
{
    const PaperBackground lined(page(100, 100, "lined"));
    // An unknown template name is treated as blank, with the default spacing and nothing drawn.
    EXPECT_EQ(lined.templateName, u"blank");
    EXPECT_EQ(lined.spacing, 20);
    EXPECT_TRUE(lined.lines.empty());
    EXPECT_FALSE(lined.dots);

    PaperPage a4 = page(595.28, 841.89, "ruled");
    a4.margin = true;
    const PaperBackground ruled(a4);
    ASSERT_EQ(ruled.lines.size(), 2u);
    // A segment is x0, y0, x1, y1, so a stride of 4 from 1 gives the y of each rule: 72 + 31 * 24
    // = 816. The next, at 840, would lie within 2 of the bottom edge and is not drawn.
    const auto ys = column(ruled.lines[0].segments, 1, 4);
    EXPECT_EQ(ys.size(), 32u);
    EXPECT_EQ(ys.front(), 72);
    EXPECT_EQ(ys.back(), 816);
    EXPECT_EQ(ruled.lines[0].segments[2], 595.28);
    EXPECT_EQ(ruled.lines[1].segments, (std::vector<double>{72, 0, 72, 841.89}));

    PaperPage shortPage = page(100, 36, "ruled");
    shortPage.margin = true;
    const PaperBackground stub(shortPage);
    // The page ends above the first rule at 72, yet the empty group stays, so the margin keeps
    // index 1. On this narrow page the margin moves in to 25.
    EXPECT_TRUE(stub.lines[0].segments.empty());
    EXPECT_EQ(stub.lines[1].segments, (std::vector<double>{25, 0, 25, 36}));

    const PaperBackground grid(page(612, 792, "grid", 20));
    const auto &g = grid.lines.at(0).segments;
    // The leftover space is split between both sides: 30 gaps of 20 leave 12 of 612, so verticals
    // run from 6 to 606, and 39 gaps leave 12 of 792, so horizontals run from 6 to 786.
    EXPECT_EQ(g.size(), (31u + 40u) * 4);
    EXPECT_EQ(g[0], 6);
    EXPECT_EQ(g[30 * 4], 606);
    EXPECT_EQ(g[31 * 4 + 1], 6);
    EXPECT_EQ(g.back(), 786);

    const auto exact = PaperBackground(page(600, 10, "grid", 20)).lines[0].segments;
    // The spacing divides 600 exactly, so lines on the edges at 0 and 600 are dropped and 29
    // verticals remain.
    EXPECT_EQ(column(exact, 0, 4).front(), 20);
    EXPECT_EQ(column(exact, 0, 4).at(28), 580); // the last vertical; one horizontal at y 5 follows
    EXPECT_EQ(exact.size(), (29u + 1u) * 4);

    const PaperBackground engineering(page(600, 10, "engineering", 20));
    ASSERT_EQ(engineering.lines.size(), 2u);
    // Vertical majors at indices 5 to 25, then the horizontal at y 5, whose index is 0.
    EXPECT_EQ(column(engineering.lines[1].segments, 0, 4), (std::vector<double>{100, 200, 300, 400, 500, 0}));
    EXPECT_EQ(engineering.lines[0].segments[0], 20);
    EXPECT_EQ(engineering.lines[0].opacity, 0.1);

    const PaperBackground narrow(page(10, 50, "dot", 20));
    ASSERT_TRUE(narrow.dots);
    // Centres are x, y pairs. A width below the spacing still gets one column, in the middle at 5.
    EXPECT_EQ(narrow.dots->centres, (std::vector<double>{5, 5, 5, 25, 5, 45}));
    EXPECT_EQ(PaperBackground(page(10, 50, "grid", 20)).lines[0].segments[0], 5);

    PaperPage marked = page(100, 100, "dot");
    marked.bookmark = true;
    marked.label = QStringLiteral("L");
    EXPECT_EQ(PaperBackground(marked), PaperBackground(page(100, 100, "dot")));
    // A spacing of zero falls back to 20.
    EXPECT_EQ(PaperBackground(page(100, 100, "grid", 0)).spacing, 20);
}

} // namespace
} // namespace tovra
