#include "TovraCore/TagColor.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovra {
namespace {

TEST(TagColor, Normalized)
{
    struct Case {
        QString in;
        std::optional<QString> out;
    };
    const Case cases[] = {
        {" #f6c1cc\n", QStringLiteral("#F6C1CC")},
        {"fa0", QStringLiteral("#FFAA00")},
        {"#ABCDEF", QStringLiteral("#ABCDEF")},
        {"#12345", std::nullopt},
        {"12345678", std::nullopt},
        {"##FFAA00", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"1", std::nullopt},
        {"12", std::nullopt},
        {"1234", std::nullopt},
        {"#GG0000", std::nullopt},
        {QStringLiteral("#FF00\uFF10\uFF10"), std::nullopt}, // full-width digits
        {"# FFAA00", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(TagColor::normalized(c.in), c.out);
    }
}

TEST(TagColor, ComponentsAndHex)
{
    EXPECT_EQ(TagColor::components("#FF8000"), (TagColor::Components{1.0, 128 / 255.0, 0.0}));
    EXPECT_EQ(TagColor::components("nope"), std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double r, g, b;
        const char *out;
    };
    const Case cases[] = {
        {1, 0.5, -3, "#FF8000"},
        {nan, 1.2, 0, "#00FF00"},
        {0, 0, 0, "#000000"},
        {1 / 255.0, 254 / 255.0, 0.002, "#01FE01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(TagColor::hex(c.r, c.g, c.b), QString::fromLatin1(c.out));
    }
    for (const auto &swatch : TagColor::palette()) {
        const auto comps = *TagColor::components(swatch.hex);
        EXPECT_EQ(TagColor::hex(comps.red, comps.green, comps.blue), swatch.hex);
    }
}

TEST(TagColor, LuminanceAndTextColour)
{
    EXPECT_DOUBLE_EQ(*TagColor::luminance("#FFFFFF"), 1.0);
    EXPECT_DOUBLE_EQ(*TagColor::luminance("#000000"), 0.0);
    EXPECT_EQ(TagColor::luminance("x"), std::nullopt);
    EXPECT_TRUE(TagColor::prefersDarkText("#FFFFFF"));
    EXPECT_FALSE(TagColor::prefersDarkText("#000000"));
    EXPECT_TRUE(TagColor::prefersDarkText("not a colour"));
    EXPECT_TRUE(TagColor::prefersDarkText("#767676")); // 118: the switch lies between these greys
    EXPECT_FALSE(TagColor::prefersDarkText("#757575")); // 117
    for (const auto &swatch : TagColor::palette())
        EXPECT_TRUE(TagColor::prefersDarkText(swatch.hex)) << swatch.name.toStdString();
}

TEST(TagColor, PresetNames)
{
    EXPECT_EQ(TagColor::name("c7ccf5"), QStringLiteral("Periwinkle"));
    EXPECT_EQ(TagColor::name("#C7CCF4"), std::nullopt);
    EXPECT_EQ(TagColor::name("#f6c1cc"), QStringLiteral("Rose"));
    EXPECT_EQ(TagColor::name("garbage"), std::nullopt);
    ASSERT_EQ(TagColor::palette().size(), 10u);
    EXPECT_EQ(TagColor::palette().front().name, QStringLiteral("Rose"));
    EXPECT_EQ(TagColor::palette().back().hex, QStringLiteral("#E6D9C6"));
}

} // namespace
} // namespace tovra
