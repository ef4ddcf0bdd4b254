/*
 * Checks the rules for text styling: colours, sets of marks, font sizes and font families. Colours
 * and sizes are cleaned when a value is built, but plain assignment can bypass that until the
 * value is normalized. Mark sets resolve conflicts as marks are added, and validity is a separate
 * question that can be asked of raw bits. Sizes move along a fixed ladder, and families convert
 * between stored names, titles and CSS.
 */
#include "TovraCore/Marks.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {
std::optional<QString> text(const char *s) { return QString::fromUtf8(s); }
} // namespace

TEST(TextColors, NormalizeAndComponents)
{
    struct Case {
        // The accepted form is "#" and six hex digits, put into capitals. The case ending in
        // U+00E9 has the right length of seven characters, so it is the digit check that refuses
        // it.
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {text("#a1b2c3"), text("#A1B2C3")}, {text("#A1B2C3"), text("#A1B2C3")}, {text("A1B2C3"), std::nullopt},
        {text("#abc"), std::nullopt},       {text("#A1B2C3FF"), std::nullopt}, {text(" #A1B2C3"), std::nullopt},
        {text("#G1B2C3"), std::nullopt},    {text("#A1B2C\u00e9"), std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(TextColors::normalize(c.in), c.out);
    }
    EXPECT_EQ(TextColors::components(u"#FF8000"), (TextColors::RGB{255, 128, 0}));
    EXPECT_EQ(TextColors::components(u"#ff8000"), (TextColors::RGB{255, 128, 0}));
    EXPECT_EQ(TextColors::components(u"red"), std::nullopt);
    // Channels outside 0 to 255 are clamped before writing: 300 becomes FF, -5 becomes 00, and 10
    // is padded to 0A.
    EXPECT_EQ(TextColors::hex(300, -5, 10), QStringLiteral("#FF000A"));
}

TEST(TextColors, ConstructorAndAssignmentKeepTheirRules)
{
    // Bad parts are dropped one by one without failing the whole: the green stays, "yellow" and
    // size 7 go. Sizes from 8 to 72 are kept, both ends included.
    TextColors c(text("#00ff00"), text("yellow"), std::nullopt, 7);
    EXPECT_EQ(c.text, text("#00FF00"));
    EXPECT_EQ(c.highlight, std::nullopt);
    EXPECT_EQ(c.fontSize(), std::nullopt);
    EXPECT_EQ(TextColors(std::nullopt, std::nullopt, std::nullopt, 8).fontSize(), 8);
    EXPECT_EQ(TextColors(std::nullopt, std::nullopt, std::nullopt, 72).fontSize(), 72);

    // A size out of range clears the earlier 20 instead of leaving it in place.
    c.setFontSize(20);
    c.setFontSize(100);
    EXPECT_EQ(c.fontSize(), std::nullopt);
    c.text = QStringLiteral("yellow"); // plain assignment is not checked
    EXPECT_EQ(c.text, text("yellow"));
    EXPECT_EQ(c.normalized().text, std::nullopt);

    EXPECT_TRUE(TextColors::none().isEmpty());
    EXPECT_FALSE(TextColors(std::nullopt, std::nullopt, FontFamily::script).isEmpty());
}

TEST(MarkSet, NamesAndValidity)
{
    EXPECT_EQ(MarkSet::named(u"bold"), MarkSet::bold);
    EXPECT_EQ(MarkSet::named(u"subscript"), MarkSet::subscript);
    EXPECT_EQ(MarkSet::named(u"Bold"), std::nullopt);
    EXPECT_EQ(MarkSet::named(u"link"), std::nullopt);

    // Superscript is reported by lastNames() and not by names(), so a caller that wants every name
    // needs both.
    const MarkSet set{MarkSet::bold, MarkSet::code, MarkSet::superscript};
    EXPECT_EQ(set.names(), (std::vector<QString>{QStringLiteral("bold"), QStringLiteral("code")}));
    EXPECT_EQ(set.lastNames(), (std::vector<QString>{QStringLiteral("superscript")}));

    // Bit 16 is refused beside another bit, as in 144 = 128 + 16, and 32 and 64 exclude each
    // other. The empty set is valid.
    struct Case {
        std::uint8_t raw;
        bool valid;
    } cases[] = {{0, true},  {16, true},  {16 | 1, false}, {32 | 64, false},
                 {1 | 2 | 4 | 8 | 64, true}, {128, true}, {144, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.raw));
        EXPECT_EQ(MarkSet(c.raw).isValid(), c.valid);
    }
}

TEST(MarkSet, AddingAndSetOperations)
{
    EXPECT_EQ((MarkSet{MarkSet::bold, MarkSet::subscript}).adding(MarkSet::superscript),
              (MarkSet{MarkSet::bold, MarkSet::superscript}));
    // Code displaces the marks already there and then lets no other in. Adding to an empty set, as
    // below, takes the new set as it is.
    EXPECT_EQ((MarkSet{MarkSet::bold, MarkSet::italic}).adding(MarkSet::code), MarkSet::code);
    EXPECT_EQ(MarkSet::code.adding(MarkSet::bold), MarkSet::code);
    EXPECT_EQ(MarkSet().adding(MarkSet{MarkSet::code, MarkSet::bold}), (MarkSet{MarkSet::code, MarkSet::bold}));

    MarkSet s;
    EXPECT_TRUE(s.insert(MarkSet::bold));
    EXPECT_FALSE(s.insert(MarkSet::bold));
    EXPECT_EQ(s.remove(MarkSet::italic), std::nullopt);
    // The result holds just the marks that were really present, so italic is missing from it.
    EXPECT_EQ(s.remove(MarkSet{MarkSet::bold, MarkSet::italic}), MarkSet::bold);
    EXPECT_TRUE(s.isEmpty());
}

// A size between rungs goes to the next rung in the chosen direction: 13 gives 14 or 12. Beyond
// the ends it goes to the nearest end, so 5 steps up to 8 and 100 down to 72, and at an end it
// stays put.
TEST(FontSize, StepsAlongTheLadder)
{
    struct Case {
        std::int64_t size;
        bool bigger;
        std::int64_t result;
    } cases[] = {{12, true, 14}, {12, false, 11}, {72, true, 72}, {8, false, 8},   {5, true, 8},   {100, false, 72},
                 {64, true, 72}, {10, false, 9},  {13, true, 14}, {13, false, 12}, {40, true, 48}, {40, false, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << (c.bigger ? " up" : " down"));
        EXPECT_EQ(FontSize::step(c.size, c.bigger), c.result);
    }
}

TEST(FontFamily, RawValuesTitlesAndStacks)
{
    EXPECT_EQ(fontFamilyNamed(u"slabSerif"), FontFamily::slabSerif);
    EXPECT_EQ(fontFamilyNamed(u"Slab Serif"), std::nullopt);
    EXPECT_EQ(fontFamilyNamed(u"slabserif"), std::nullopt);
    // Raw names are matched exactly, so each family must find itself again by its own raw name.
    for (FontFamily f : allFontFamilies)
        EXPECT_EQ(fontFamilyNamed(rawValue(f)), f);
    EXPECT_EQ(title(FontFamily::slabSerif), QStringLiteral("Slab Serif"));
    EXPECT_EQ(css(FontFamily::handwritten), QStringLiteral("'Comic Neue', Noteworthy, 'Bradley Hand', 'Segoe Print', cursive"));
}
