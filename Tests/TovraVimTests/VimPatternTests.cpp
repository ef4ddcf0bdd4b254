/*
 * Checks how Vim patterns and replacement templates become regular expressions, and how matching
 * behaves inside a region of a longer text. Most checks go through fromVim and forEachMatch and
 * look at match results; a few compare the translated string itself, where the exact form matters.
 */
#include "TovraVim/VimPattern.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Whether the Vim pattern matches somewhere in the text.
bool matches(const QString &pattern, const QString &text)
{
    // A pattern that cannot be compiled also counts as no match, so a false row does not tell the
    // two apart.
    const auto regex = VimRegex::fromVim(pattern);
    if (!regex)
        return false;
    bool found = false;
    regex->forEachMatch(text, 0, int(text.size()), 0, [&](const VimRegex::Match &) {
        found = true;
        // Returning false ends the walk, as one match is enough here.
        return false;
    });
    return found;
}

TEST(VimPatterns, TranslateToMatches)
{
    // Without a capital a pattern ignores case, and a capital makes it exact; \c and \C override
    // that, and in the row with both the later \c wins. Bars, parentheses, plus and braces are
    // plain characters until a backslash makes them operators. Negated classes such as [^ ] and \W
    // do not match a line break.
    const struct {
        const char *pattern;
        const char *text;
        bool match;
    } cases[] = {
        {"\\<word\\>", "a WORD b", true},
        {"\\<word\\>", "swords", false},
        {"Word", "word", false},
        {"word\\C", "WORD", false},
        {"Word\\c", "word", true},
        {"word\\Cx\\c", "WORDX", true},
        {"a\\|b", "b", true},
        {"a|b", "a|b", true},
        {"a|b", "b", false},
        {"\\(ab\\)\\+", "abab", true},
        {"(ab)+", "(ab)+", true},
        {"(ab)+", "ab", false},
        {"x\\{2,3\\}", "xx", true},
        {"x{2}", "x{2}", true},
        {"colou\\=r", "color", true},
        {"colou\\=r", "colour", true},
        {"a[^ ]b", "a\nb", false},
        {"a[^ ]b", "axb", true},
        {"[abc]", "b", true},
        {"a\\sb", "a\tb", true},
        {"a\\sb", "a\nb", false},
        {"a\\nb", "a\nb", true},
        {"a\\rb", "a\nb", true},
        {"\\e", "\x1b", true},
        {"a\\", "a\\", true},
        {"\\S", "x", true},
        {"\\S", "X", true},
        {"S", "s", false},
        {"\\a\\d", "z9", true},
        {"\\W", "\n", false},
        {"a\\.b", "axb", false},
        {"^b", "a\nb", true},
        {"a$", "a\nb", true},
        {"\u00e9", "\u00c9", true},
        {"\\\u2014", "\u2014", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match) << c.pattern << " on " << c.text;
    // An unclosed group gives no regex instead of one that never matches.
    EXPECT_FALSE(VimRegex::fromVim(QStringLiteral("\\(")));
    // Both word ends turn into the same \b.
    EXPECT_EQ(VimRegex::translate(QStringLiteral("\\<w\\>")), QStringLiteral("\\bw\\b"));
    EXPECT_EQ(VimRegex::translate(QStringLiteral("x\\{2,3}")), QStringLiteral("x{2,3\\}"));
    // The line break is added to the negated set, which is what keeps such a set within one line.
    EXPECT_EQ(VimRegex::translate(QStringLiteral("[^abc]")), QStringLiteral("[^\\nabc]"));
}

TEST(VimPatterns, TemplatesAndEscapes)
{
    // A bare & stands for the whole match and becomes $0, while \& is a plain ampersand. A dollar
    // in the template has to be escaped, or it would be read as a group reference; a lone
    // backslash at the end is doubled for the same reason of staying literal.
    const struct {
        const char *vim;
        const char *icu;
    } templates[] = {{"&&", "$0$0"}, {"\\2-\\1", "$2-$1"}, {"a$b", "a\\$b"}, {"\\t", "\t"}, {"x\\", "x\\\\"}, {"", ""},
                     {"\\&\\/\\u", "&/u"}, {"\\n", "\n"}, {"\\\\", "\\\\"}, {"\\$", "\\$"}};
    for (const auto &t : templates)
        EXPECT_EQ(VimRegex::templateFromVim(QString::fromUtf8(t.vim)), QString::fromUtf8(t.icu)) << t.vim;
    // Only characters with a meaning in a pattern get a backslash; the underscore stays bare.
    EXPECT_EQ(VimRegex::vimEscaped(QStringLiteral("a.b")), QStringLiteral("a\\.b"));
    EXPECT_EQ(VimRegex::vimEscaped(QStringLiteral("[x]")), QStringLiteral("\\[x\\]"));
    EXPECT_EQ(VimRegex::vimEscaped(QStringLiteral("snake_case")), QStringLiteral("snake_case"));
}

TEST(VimPatterns, RegionsSeeTheTextAround)
{
    const auto word = VimRegex::fromVim(QStringLiteral("\\<foo\\>"));
    ASSERT_TRUE(word);
    const QString text = QStringLiteral("xfoo foo");
    std::vector<int> found;
    // The region starts at 1, right after the x. Since the x still counts, there is no word start
    // at 1, and only the second foo matches. Its location 5 is counted from the start of the text,
    // not of the region.
    word->forEachMatch(text, 1, int(text.size()), 0, [&](const VimRegex::Match &m) {
        found.push_back(m.range.location);
        return true;
    });
    EXPECT_EQ(found, std::vector<int>{5});
    // "^" matches at a region's start only where a line starts.
    const auto caret = VimRegex::fromVim(QStringLiteral("^a"));
    // The a at 1 opens the region but follows b on its line; the a at 3 follows a line break.
    found.clear();
    caret->forEachMatch(QStringLiteral("ba\na"), 1, 4, 0, [&](const VimRegex::Match &m) {
        found.push_back(m.range.location);
        return true;
    });
    EXPECT_EQ(found, std::vector<int>{3});
}

} // namespace
} // namespace tovra
