/*
 * Checks how the editor turns block kinds, marks and stored colours into fonts, sizes, paragraph
 * spacing and display colours. An EditorStyle is built from a base text size, and the expected
 * numbers are worked out for bases 15 and 13. Fonts and paragraph styles come back as shared
 * objects, and the tests compare the pointers to prove that equal requests reuse one object. Font
 * tests compare the faces actually resolved, so they adapt to what is installed. Colour tests lean
 * on ColorContrast, whose luminance and adjustment steps are tested at the end.
 */
#include "TovraText/ColorContrast.h"
#include "TovraText/EditorStyle.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace fixtures;

TEST(EditorStyle, Sizes)
{
    struct Case {
        // Serves only as a label in the trace; the value beside it was already computed by the
        // style with that base.
        double base;
        const char *what;
        double value;
        double expected;
    };
    EditorStyle s15(15, false);
    EditorStyle s13(13, false);
    const TextColors none;
    // The nominal rows fit a scale on which 12 stands for the base size: 20 at base 15 gives 20 ×
    // 15 / 12 = 25, and 11 at base 13 gives 11.92, rounded to 12. nominalSize goes the other way:
    // 12 × 12 / 13 = 11.08, rounded to 11. An explicit nominal 12 on a heading 1 therefore gives
    // 15 and not the heading's 28. Heading level 9 gets the size of level 4.
    const Case cases[] = {
        {15, "indent per level", s15.indentPerLevel(), 26},
        {15, "heading 1", s15.headingSize(1), 28},
        {15, "heading 2", s15.headingSize(2), 23},
        {15, "heading 3", s15.headingSize(3), 19},
        {15, "heading 4", s15.headingSize(4), 16},
        {15, "heading 9", s15.headingSize(9), 16},
        {15, "caption", s15.captionSize(), 13},
        {15, "nominal 20", s15.displaySize(20), 25},
        {15, "inline code", s15.font(BlockKind::paragraph(), MarkSet::code, none)->pointSizeF(), 14},
        {15, "superscript", s15.font(BlockKind::paragraph(), MarkSet::superscript, none)->pointSizeF(), 10.5},
        {15, "caption text", s15.textSize(BlockKind::caption(), none), 13},
        {15, "size overrides heading",
         s15.textSize(BlockKind::heading(1), TextColors(std::nullopt, std::nullopt, std::nullopt, 12)), 15},
        {13, "indent per level", s13.indentPerLevel(), 22},
        {13, "nominal 11", s13.displaySize(11), 12},
        {13, "nominalSize(12)", double(s13.nominalSize(12)), 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "base " << c.base << ": " << c.what);
        EXPECT_DOUBLE_EQ(c.value, c.expected);
    }
}

TEST(EditorStyle, FontWeightsAndFamilies)
{
    EditorStyle s(15, false);
    const TextColors none;
    const auto bold = s.font(BlockKind::paragraph(), MarkSet::bold, none);
    const auto heading = s.font(BlockKind::heading(2), {}, none);
    const auto boldCode = s.font(BlockKind::paragraph(), {MarkSet::bold, MarkSet::code}, none);
    const auto inCodeBlock = s.font(BlockKind::codeBlock(), MarkSet::bold, none);
    const auto sized = s.font(BlockKind::heading(1), {}, TextColors(std::nullopt, std::nullopt, std::nullopt, 20));
    // Text marked bold is one step lighter than a heading, which uses the full Bold weight.
    EXPECT_EQ(bold->weight(), QFont::DemiBold);
    EXPECT_EQ(heading->weight(), QFont::Bold);
    EXPECT_EQ(boldCode->weight(), QFont::DemiBold);
    EXPECT_TRUE(EditorStyle::isMonospaced(*boldCode)) << QFontInfo(*boldCode).family().toStdString();
    // Inside a code block the bold mark has no effect on the weight.
    EXPECT_EQ(inCodeBlock->weight(), QFont::Normal);
    EXPECT_TRUE(EditorStyle::isMonospaced(*inCodeBlock)) << QFontInfo(*inCodeBlock).family().toStdString();
    EXPECT_FALSE(EditorStyle::isMonospaced(*bold)) << QFontInfo(*bold).family().toStdString();
    // The first installed family of the known monospaced ones (the build's dependencies bring it).
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono"))) {
        EXPECT_EQ(EditorStyle::codeFamily(), QStringLiteral("DejaVu Sans Mono"));
    }
    // QFontInfo reports the face that was really matched, while the QFont itself only holds the
    // requested name.
    EXPECT_EQ(QFontInfo(*boldCode).family(), EditorStyle::codeFamily());
    // Nominal 20 at base 15 gives 20 × 15 / 12 = 25. An explicit size replaces the heading's size
    // but leaves its weight alone.
    EXPECT_EQ(sized->pointSizeF(), 25);
    EXPECT_EQ(sized->weight(), QFont::Bold);
    // Cached: the same key gives the same shared font.
    EXPECT_EQ(s.font(BlockKind::paragraph(), MarkSet::bold, none), bold);

    // The generic families have no list of face names, so callers must be ready for an empty list.
    EXPECT_TRUE(EditorStyle::fontNames(FontFamily::serif).isEmpty());
    EXPECT_TRUE(EditorStyle::fontNames(FontFamily::monospace).isEmpty());
}

// Each named family tries Debian's face, then the other systems' names, then its fallback. The
// faces come with the build's dependencies; where one is missing the next in the list is used.
TEST(EditorStyle, NamedFamiliesResolveToTheFirstInstalledFace)
{
    EditorStyle s(13, false);
    // Resolved through QFontInfo because the application font may be an alias, and the names
    // compared below are those of resolved faces.
    const QString system = QFontInfo(QFont(QGuiApplication::font().family())).family();
    // The fallback for slab serif is whatever the style picks for serif on this machine, so it is
    // asked for and not written down.
    const QString serif = QFontInfo(*s.font(BlockKind::paragraph(), {},
                                            TextColors(std::nullopt, std::nullopt, FontFamily::serif)))
                              .family();
    const struct {
        FontFamily family;
        QStringList names;
        QString fallback;
    } cases[] = {
        {FontFamily::slabSerif, {"Roboto Slab", "Rockwell-Regular", "AmericanTypewriter"}, serif},
        {FontFamily::script, {"Dancing Script", "SnellRoundhand", "Apple-Chancery"}, system},
        {FontFamily::handwritten,
         {"Comic Neue", "Noteworthy-Light", "BradleyHandITCTT-Bold", "MarkerFelt-Thin"},
         system},
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.family).toStdString());
        // The order is part of the check, since the first installed name wins.
        EXPECT_EQ(EditorStyle::fontNames(c.family), c.names);
        // Stays at the fallback when none of the names is installed.
        QString expected = c.fallback;
        for (const QString &name : c.names)
            if (installed.contains(name)) {
                expected = name;
                // Without the break a later installed name would replace the preferred one.
                break;
            }
        const TextColors typography(std::nullopt, std::nullopt, c.family);
        EXPECT_EQ(QFontInfo(*s.font(BlockKind::paragraph(), {}, typography)).family(), expected);
        EXPECT_EQ(QFontInfo(*s.font(BlockKind::heading(1), {}, typography)).family(), expected) << "bold keeps the face";
        // The preview needs no EditorStyle instance but must show the same face as the text will
        // have.
        EXPECT_EQ(QFontInfo(EditorStyle::previewFont(c.family, 13)).family(), expected);
    }
}

TEST(EditorStyle, ParagraphStyles)
{
    const ListLevel callout = level(ListKind::callout(CalloutTone::info), "C");
    const ListLevel bullet = level(ListKind::bullet(), "B");
    const ListLevel bullet2 = level(ListKind::bullet(), "B2");
    auto attr = [](Block b) { return BlockAttribute::make(b); };
    Block calloutH2 = heading(2, QStringLiteral("h"), fixedID(1));
    calloutH2.list = at({callout});
    Block calloutH3 = heading(3, QStringLiteral("h"), fixedID(2));
    calloutH3.list = at({callout});
    // Two list levels deep: at base 13 the expected indent is 2 × 22 for the levels plus 12 of the
    // code block's own, which makes 56.
    Block code = textBlock(BlockKind::codeBlock(), {}, at({bullet, bullet2}));
    Block centred = para(QStringLiteral("c"));
    centred.textAlign = TextAlignment::center;
    // Spacing grows with the base size: the heading 2 row expects 0.9 × 15 = 13.5 before, and the
    // code row 0.7 × 13 = 9.1. A callout changes a heading's spacing as well as its indent, to 9
    // before and 9 after for level 2. In the float row the inset's clear of 40 becomes the space
    // before, its left of 120 the indent, and the paragraph's own centring is kept.
    struct Case {
        const char *name;
        double base;
        Block block;
        std::optional<FloatInset> inset;
        double before, after, lineHeight, headIndent;
        ParagraphStyle::Alignment alignment;
    } cases[] = {
        {"heading 2", 15, heading(2, QStringLiteral("h"), fixedID(3)), {}, 13.5, 4.5, 1.08, 0,
         ParagraphStyle::Alignment::natural},
        {"heading 3", 15, heading(3, QStringLiteral("h"), fixedID(4)), {}, 9, 4.5, 1.08, 0,
         ParagraphStyle::Alignment::natural},
        {"heading 2 in callout", 15, calloutH2, {}, 9, 9, 1.08, 26, ParagraphStyle::Alignment::natural},
        {"heading 3 in callout", 15, calloutH3, {}, 6, 9, 1.08, 26, ParagraphStyle::Alignment::natural},
        {"list item", 15, para(QStringLiteral("i"), at({bullet})), {}, 0, 2.25, 1.18, 26,
         ParagraphStyle::Alignment::natural},
        {"plain", 15, para(QStringLiteral("p")), {}, 0, 6.75, 1.18, 0, ParagraphStyle::Alignment::natural},
        {"code at depth 2, base 13", 13, code, {}, 9.1, 11.7, 1.12, 56, ParagraphStyle::Alignment::natural},
        {"float inset", 15, centred, FloatInset(120, 0, 40), 40, 6.75, 1.18, 120, ParagraphStyle::Alignment::center},
        {"divider", 15, atom(BlockKind::divider()), {}, 6, 9, 1, 0, ParagraphStyle::Alignment::natural},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStyle s(c.base, false);
        // A null inset means that no float stands beside the paragraph.
        const auto p = s.paragraphStyle(*attr(c.block), c.inset ? &*c.inset : nullptr, std::nullopt);
        // Products such as 0.7 × 13 are not exact in floating point, hence the small tolerance.
        EXPECT_NEAR(p->spacingBefore, c.before, 1e-9);
        EXPECT_NEAR(p->spacingAfter, c.after, 1e-9);
        EXPECT_DOUBLE_EQ(p->lineHeightMultiple, c.lineHeight);
        EXPECT_DOUBLE_EQ(p->headIndent, c.headIndent);
        // The first line starts at the same indent as the others, list items included, so no row
        // has a hanging indent.
        EXPECT_DOUBLE_EQ(p->firstLineHeadIndent, c.headIndent);
        EXPECT_EQ(p->alignment, c.alignment);
    }
    EditorStyle s(15, false);
    const auto codeStyle = s.paragraphStyle(*attr(textBlock(BlockKind::codeBlock(), {})), nullptr, std::nullopt);
    // The same 12 that a code block adds to its indent at the start, here with a negative sign for
    // the end of the line.
    EXPECT_DOUBLE_EQ(codeStyle->tailIndent, -12);
    EXPECT_GT(codeStyle->defaultTabInterval, 0);
    // Compares the shared pointers: the text differs but the attributes do not, so one cached
    // style serves both.
    EXPECT_EQ(s.paragraphStyle(*attr(para(QStringLiteral("x"))), nullptr, std::nullopt),
              s.paragraphStyle(*attr(para(QStringLiteral("y"))), nullptr, std::nullopt));
}

TEST(EditorStyle, DisplayColours)
{
    const QColor white(255, 255, 255);
    // The first flag marks a highlight and the second asks for high contrast. A string that is not
    // a hex colour falls back to the normal text colour.
    EXPECT_EQ(EditorStyle::displayColor(QStringLiteral("red"), false, false), DisplayColor::text());
    // A dark text colour is lightened 45 % in dark appearance only.
    const DisplayColor navy = EditorStyle::displayColor(QStringLiteral("#000080"), false, false);
    EXPECT_EQ(navy.light, QColor(0, 0, 128));
    // Each channel moves 45 % of its way to 255: 0 becomes 114.75, rounded to 115, and 128 becomes
    // 128 + 57.15, rounded to 185.
    EXPECT_EQ(navy.dark, QColor(115, 115, 185));
    const DisplayColor highlight = EditorStyle::displayColor(QStringLiteral("#FFFF00"), true, false);
    EXPECT_EQ(highlight.light, QColor(255, 255, 0));
    // A highlight keeps its hue in dark appearance but turns translucent. The tolerance allows for
    // QColor storing alpha as an integer.
    EXPECT_NEAR(highlight.dark.alphaF(), 0.35, 0.01);
    // High contrast moves a pale colour until it reads against each background.
    const DisplayColor pale = EditorStyle::displayColor(QStringLiteral("#FFFF80"), false, true);
    // The background is a grey, so one level serves for all three channels.
    auto contrast = [](const QColor &c, int bg) {
        return ColorContrast::contrastRatio(ColorContrast::relativeLuminance(c.red(), c.green(), c.blue()),
                                       ColorContrast::relativeLuminance(bg, bg, bg));
    };
    EXPECT_GE(contrast(pale.light, 255), 4.5);
    EXPECT_GE(contrast(pale.dark, 0x1E), 4.5);
    // The pale yellow already has a ratio of about 15.8 against the dark grey, so nothing calls
    // for pushing it to white. Against white it has only about 1.06 and must be darkened.
    EXPECT_NE(pale.dark, white);
}

TEST(ColorContrast, LuminanceAndAdjustment)
{
    EXPECT_DOUBLE_EQ(ColorContrast::relativeLuminance(255, 255, 255), 1.0);
    EXPECT_DOUBLE_EQ(ColorContrast::relativeLuminance(0, 0, 0), 0.0);
    EXPECT_NEAR(ColorContrast::relativeLuminance(255, 0, 0), 0.2126, 1e-9);
    // Black on white has the highest possible ratio, 21, so no step is taken. An unreadable colour
    // is likewise handed back as it came.
    EXPECT_EQ(ColorContrast::adjusted(QStringLiteral("#000000"), 4.5, QStringLiteral("#FFFFFF")), QStringLiteral("#000000"));
    EXPECT_EQ(ColorContrast::adjusted(QStringLiteral("bad"), 4.5, QStringLiteral("#FFFFFF")), QStringLiteral("bad"));
    // Yellow on white: 5 % steps towards black until 4.5 is reached.
    const QString y = ColorContrast::adjusted(QStringLiteral("#FFFF00"), 4.5, QStringLiteral("#FFFFFF"));
    const auto c = TextColors::components(y);
    // Stops here if the result is not a valid hex colour, since the checks below dereference it.
    ASSERT_TRUE(c);
    EXPECT_GE(ColorContrast::contrastRatio(ColorContrast::relativeLuminance(c->red, c->green, c->blue), 1.0), 4.5);
    // Steps towards black shrink the channels in proportion: blue stays at 0, and red and green
    // stay equal, so the colour is still a yellow.
    EXPECT_EQ(c->blue, 0);
    EXPECT_EQ(c->red, c->green);
}

} // namespace
} // namespace tovra
