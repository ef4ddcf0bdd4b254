/*
 * Checks how stored Notability attributes are read: page sizes, line styles and the shape of a
 * curve. The first two are table tests over pageSize and pageTemplate, which answer unknown or
 * broken text with a default instead of failing. Curve derives its kind and its number of anchors
 * from how many values it holds.
 */
#include "TovraNotability/NotabilityFormat.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tovra {
namespace {

using namespace NotabilityFormat;

// A null pointer stands for a missing attribute. It must become nullopt, because fromUtf8 would
// turn it into a string that counts as present.
std::optional<QString> text(const char *s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

TEST(NotabilityFormat, PageSizes)
{
    // Names match in any case, landscape swaps width and height, and a missing orientation means
    // portrait. An unknown size becomes A4, yet a given orientation still applies.
    struct Case {
        const char *size;
        const char *orientation;
        PageSize expected;
    } cases[] = {
        {"A4", "Landscape", {841.89, 595.28}},
        {"legal", nullptr, {612, 1008}},
        {"tabloid", "landscape", {1224, 792}},
        {"B5", "portrait", {498.9, 708.66}},
        {nullptr, nullptr, {595.28, 841.89}},
        {"ipad", nullptr, {595.28, 841.89}},
        {"ipad", "LANDSCAPE", {841.89, 595.28}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size ? c.size : "(none)");
        const PageSize size = pageSize(PaperAttributes{text(c.size), text(c.orientation), {}, {}});
        EXPECT_EQ(size, c.expected);
    }
    EXPECT_EQ(paperSizes().size(), 7u);
}

TEST(NotabilityFormat, TemplatesAndSpacing)
{
    // A locale whose decimal separator is a comma changes nothing.
    const char *before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, since the next setlocale call may overwrite the string behind the pointer.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const std::string longText = "grid:0.25" + std::string(192, ' ');
    // Spacing is the number times 72, rounded to two decimals and held between 4 and 100: 0.123
    // gives 8.856, so 8.86, while 5 gives 360, so 100. A bad number loses the spacing but keeps
    // the template name.
    struct Case {
        std::optional<QString> lineStyle;
        const char *name;
        std::optional<double> spacing;
    } cases[] = {
        {text("grid:0.25"), "grid", 18},
        {text("Graph:5"), "grid", 100},
        {text("dots:0.01"), "dot", 4},
        {text("lined:0.3333"), "ruled", 24},
        {text("squares:x:0.5"), "grid", 36},
        {text("LINES:0.2"), "ruled", 14.4},
        {text("dotted:0.123"), "dot", 8.86},
        {text("grid"), "grid", std::nullopt},
        {text("grid:"), "grid", std::nullopt},
        {text("grid:abc"), "grid", std::nullopt},
        {text("grid:-1"), "grid", std::nullopt},
        {text("grid:0"), "grid", std::nullopt},
        {text("grid:inf"), "grid", std::nullopt},
        {text("grid:0,25"), "grid", std::nullopt},
        {text("plain:0.25"), "blank", std::nullopt},
        {text(""), "blank", std::nullopt},
        {std::nullopt, "blank", std::nullopt},
        {QString::fromStdString(std::string("grid:0.25") + std::string(191, ' ')).trimmed(), "grid", 18},
        {QString::fromStdString(longText), "blank", std::nullopt}, // 201 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lineStyle ? c.lineStyle->toStdString() : "(none)");
        EXPECT_EQ(pageTemplate(c.lineStyle), (Template{QString::fromUtf8(c.name), c.spacing}));
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NotabilityFormat, CurveShapes)
{
    // A Bezier chain needs 3n + 1 points with n at least 1, and then has n + 1 anchors: 7 points
    // make two segments and three anchors. With the other counts here each point is an anchor.
    struct Case {
        int points;
        bool bezier;
        int anchors;
    } cases[] = {{0, false, 0}, {1, false, 1}, {3, false, 3}, {4, true, 2}, {5, false, 5}, {7, true, 3}, {10, true, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        Curve curve;
        curve.points.assign(std::size_t(2 * c.points), 1.0);
        EXPECT_EQ(curve.pointCount(), c.points);
        EXPECT_EQ(curve.isBezier(), c.bezier);
        EXPECT_EQ(curve.anchorCount(), c.anchors);
    }
    Curve odd;
    odd.points.assign(9, 0.0); // a stray last value is no point
    EXPECT_EQ(odd.pointCount(), 4);
    EXPECT_TRUE(Session().highlighterBehindText);
    EXPECT_EQ(Failure(QStringLiteral("too many strokes")).what(), std::string("too many strokes"));
    EXPECT_EQ(Failure::message(), QStringLiteral("This Notability note couldn't be read."));
}

} // namespace
} // namespace tovra
