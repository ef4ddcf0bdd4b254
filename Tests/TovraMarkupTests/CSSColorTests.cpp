/*
 * Checks how colour text from CSS is read, compared and filtered. A table drives the parser, which
 * must give upper-case #RRGGBB or nothing. The second test feeds the contrast, adjustment and
 * meaning functions, which expect hex strings: a name such as red gets a neutral answer there.
 */
#include "TovraMarkup/CSSColor.h"

#include <gtest/gtest.h>

using namespace tovra;

TEST(CSSColor, Parse)
{
    struct Case {
        const char *value;
        // nullopt means no colour may come back, as with partial alpha: #ff0000ff passes,
        // #ff000080 does not. Channels are clamped (300 to FF, -20 to 00) and fractions cut: 50%
        // is 127.5, so 7F.
        std::optional<QString> color;
    } cases[] = {
        {"#f00", QStringLiteral("#FF0000")},
        {" #FF0000 ", QStringLiteral("#FF0000")},
        {"#ff0000", QStringLiteral("#FF0000")},
        {"Red", QStringLiteral("#FF0000")},
        {"#ff0000ff", QStringLiteral("#FF0000")},
        {"#ff000080", std::nullopt},
        {"#ff00", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgba(1, 2, 3, 0.5)", std::nullopt},
        {"rgb(100%, 50%, 0%)", QStringLiteral("#FF7F00")},
        {"rgb(300, -20, 0)", QStringLiteral("#FF0000")},
        {"rgb(1 2 3 / 100%)", QStringLiteral("#010203")},
        {"rgb(1 2 3 / 50%)", std::nullopt},
        {"rgb(1 2)", std::nullopt},
        {"rgb(a, 2, 3)", std::nullopt},
        {"rgb(1e300, 2, 3)", std::nullopt},
        {"1px solid navy", QStringLiteral("#000080")},
        {"transparent", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CSSColor::parse(QString::fromLatin1(c.value)), c.color) << c.value;
}

TEST(CSSColor, ContrastAndMeaning)
{
    // (1 + 0.05) / (0 + 0.05) = 21, the highest ratio possible.
    EXPECT_DOUBLE_EQ(CSSColor::contrastRatio(QStringLiteral("#000000"), QStringLiteral("#ffffff")), 21);
    EXPECT_DOUBLE_EQ(CSSColor::contrastRatio(QStringLiteral("#123456"), QStringLiteral("#123456")), 1);
    EXPECT_DOUBLE_EQ(CSSColor::contrastRatio(QStringLiteral("red"), QStringLiteral("#FFFFFF")), 1);
    // Pins the darkening step too: 737300 has about 5.0 against white, though slightly lighter
    // shades would also pass 4.5.
    EXPECT_EQ(CSSColor::adjusted(QStringLiteral("#FFFF00"), 4.5, QStringLiteral("#FFFFFF")), QStringLiteral("#737300"));
    EXPECT_EQ(CSSColor::adjusted(QStringLiteral("#000000"), 4.5, QStringLiteral("#FFFFFF")), QStringLiteral("#000000"));
    EXPECT_EQ(CSSColor::adjusted(QStringLiteral("red"), 4.5, QStringLiteral("#FFFFFF")), QStringLiteral("red"));
    // Nothing but white reaches 21 against black.
    EXPECT_EQ(CSSColor::adjusted(QStringLiteral("#101010"), 21, QStringLiteral("#000000")), QStringLiteral("#FFFFFF"));

    EXPECT_EQ(CSSColor::meaningfulText(QStringLiteral("#333333")), std::nullopt);
    EXPECT_EQ(CSSColor::meaningfulText(QStringLiteral("#cc0000")), QStringLiteral("#cc0000"));
    EXPECT_EQ(CSSColor::meaningfulText(QStringLiteral("#808080")), QStringLiteral("#808080"));
    EXPECT_EQ(CSSColor::meaningfulHighlight(QStringLiteral("#FFFFFF")), std::nullopt);
    EXPECT_EQ(CSSColor::meaningfulHighlight(QStringLiteral("#FFFF00")), QStringLiteral("#FFFF00"));
    EXPECT_EQ(CSSColor::meaningfulHighlight(QStringLiteral("yellow")), std::nullopt);
}
