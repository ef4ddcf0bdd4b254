/*
 * Checks the fixed palette, the geometry of the swatch grid and the reading of typed colours, all
 * as plain functions without a widget. Items are built from a kind and its recent colours, frames
 * are computed from the items, and sizes and vertical moves follow from the frames. Contrast is
 * worked out as a number first, then turned into a warning text that is empty when all is well.
 */
#include "TovraEditor/ColorPalette.h"

#include <gtest/gtest.h>

namespace tovra {

TEST(ColorPalette, NamesAndDescriptions)
{
    EXPECT_EQ(ColorPalette::swatches(ColorKind::text).size(), 10u);
    EXPECT_EQ(ColorPalette::swatches(ColorKind::highlight).size(), 9u);
    EXPECT_EQ(ColorPalette::name("#2563EB", ColorKind::text), "Blue");
    // Names belong to one kind of palette. Blue is a text colour, so as a highlight the same value
    // falls back to its hex form.
    EXPECT_EQ(ColorPalette::name("#2563EB", ColorKind::highlight), "#2563EB");
    EXPECT_EQ(ColorPalette::describe(ColorState::none(), ColorKind::highlight), "None");
    EXPECT_EQ(ColorPalette::describe(ColorState::mixed(), ColorKind::text), "Mixed");
    EXPECT_EQ(ColorPalette::describe(ColorState::of("#3A7BD5"), ColorKind::text), "#3A7BD5");
}

TEST(ColorPalette, TheGridsRowsSizesAndVerticalMoves)
{
    const auto text = ColorPicker::items(ColorKind::text, {});
    const auto frames = ColorPicker::frames(text);
    // The ten text colours and the no-colour swatch, which has a row of its own.
    ASSERT_EQ(frames.size(), 11u);
    // Swatches are 22 wide with gaps of 8. Six across make 6 × 22 + 5 × 8 = 172, and three rows
    // make 3 × 22 + 2 × 8 = 82.
    EXPECT_EQ(ColorPicker::gridSize(frames), QSizeF(172, 82));
    EXPECT_EQ(frames[1], QRectF(0, 30, 22, 22)) << "the palette starts a row";
    EXPECT_EQ(frames[7], QRectF(0, 60, 22, 22)) << "six to a row";
    QStringList recent;
    for (int i = 0; i < 8; ++i)
        recent << QStringLiteral("#00000%1").arg(i);
    const auto withRecent = ColorPicker::items(ColorKind::text, recent);
    EXPECT_EQ(withRecent[11].swatch.name, "Recent #000000");
    // Eight recent colours take two more rows, so five rows make 5 × 22 + 4 × 8 = 142.
    EXPECT_EQ(ColorPicker::gridSize(ColorPicker::frames(withRecent)), QSizeF(172, 142));
    const auto highlight = ColorPicker::frames(ColorPicker::items(ColorKind::highlight, {}));
    EXPECT_EQ(ColorPicker::gridSize(highlight).height(), 82) << "rows of 1, 6 and 3";

    // Indexes: 0 none; 1 Gray ... 6 Teal; 7 Blue ... 10 Pink.
    EXPECT_EQ(ColorPicker::verticalMove(frames, 0, 1), 1) << "none down to Gray";
    EXPECT_EQ(ColorPicker::verticalMove(frames, 10, -1), 4) << "Pink up to Yellow";
    EXPECT_EQ(ColorPicker::verticalMove(frames, 5, 1), 10) << "Green down to Pink, the closest";
    EXPECT_EQ(ColorPicker::verticalMove(frames, 0, -1), 0) << "nothing above";
}

TEST(ColorPalette, CustomEntryAndContrast)
{
    // Outer spaces and one leading # are optional, but exactly six hex digits are needed.
    EXPECT_EQ(ColorPicker::customColor(" 3a7bd5 "), QStringLiteral("#3A7BD5"));
    EXPECT_EQ(ColorPicker::customColor("#3A7BD5"), QStringLiteral("#3A7BD5"));
    EXPECT_EQ(ColorPicker::customColor("3a7bd"), std::nullopt);
    EXPECT_EQ(ColorPicker::customColor("##3a7bd5"), std::nullopt);

    const auto shown = [](const char *color, ColorKind kind, bool dark) {
        return ColorPicker::contrastWarning(ColorPicker::contrast(QString::fromLatin1(color), kind, dark));
    };
    EXPECT_TRUE(shown("#EA580C", ColorKind::text, false).contains("(3.6:1)")) << "Orange";
    EXPECT_TRUE(shown("#CA8A04", ColorKind::text, false).contains("(2.9:1)")) << "Yellow";
    // The warning is decided on the exact ratio, not the printed one: 4.45 is too low although it
    // is shown as 4.5.
    EXPECT_TRUE(shown("#0D9488", ColorKind::text, true).contains("(4.5:1)")) << "dark Teal, about 4.45";
    EXPECT_TRUE(shown("#0D9488", ColorKind::text, false).contains("(3.7:1)"));
    EXPECT_TRUE(shown("#2563EB", ColorKind::text, false).isEmpty()) << "Blue on white reads well";
    for (const ColorSwatch &s : ColorPalette::swatches(ColorKind::highlight))
        for (const bool dark : {false, true})
            EXPECT_TRUE(ColorPicker::contrastWarning(ColorPicker::contrast(s.color, ColorKind::highlight, dark)).isEmpty())
                << s.name.toStdString() << (dark ? " dark" : " light");
    EXPECT_EQ(ColorPicker::contrast(std::nullopt, ColorKind::text, false), std::nullopt);
}

} // namespace tovra
