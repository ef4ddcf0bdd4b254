/*
 * Checks how NoteMerge lines up two versions of a text or a list of blocks. lcs pairs elements
 * through a callback that compares two indexes, and gives no result when the part that differs is
 * too large. align does the same job for JSON blocks and also says whether a pair is exactly
 * equal. mapPosition carries a caret from one text to another, and falls back to a simple clamp
 * for texts that differ too much.
 */
#include "TovraMerge/NoteMerge.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

std::optional<std::vector<int>> lcsOf(const QString &a, const QString &b)
{
    return NoteMerge::lcs(int(a.size()), int(b.size()), [&](int i, int j) { return a[i] == b[j]; });
}

TEST(MergeAlignment, PairsLongestCommonSubsequence)
{
    struct Case {
        const char *first;
        const char *second;
        // One entry for each element of first: the index of its partner in second, or -1 when it
        // has none. For "axbyc" and "abzc", a, b and c pair with 0, 1 and 3, and x and y get -1.
        std::vector<int> partners;
    } cases[] = {
        {"ab", "ba", {-1, 0}}, // the tie passes over the first sequence's a
        {"abc", "abc", {0, 1, 2}},
        {"abc", "xabc", {1, 2, 3}},
        {"abc", "", {-1, -1, -1}},
        {"", "abc", {}},
        {"axbyc", "abzc", {0, -1, 1, -1, 3}},
        {"aXYb", "aZb", {0, -1, -1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const auto got = lcsOf(QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.partners);
    }
}

TEST(MergeAlignment, CellLimitCountsOnlyTheDifferingMiddle)
{
    // Makes two sequences that agree by index for common elements at either end, with n elements
    // between them that never match.
    auto differing = [](int n, int common) {
        return NoteMerge::lcs(n + 2 * common, n + 2 * common, [&](int i, int j) {
            const bool inMiddle = i >= common && i < common + n && j >= common && j < common + n;
            return inMiddle ? false : i == j;
        });
    };
    // 2,000 x 2,000 cells is the limit itself; one more row and column is past it.
    EXPECT_TRUE(differing(1999, 0).has_value());
    // The table has one row and one column more than the middle has elements: 1999 gives 2,000 by
    // 2,000, and 2000 gives 2,001 by 2,001.
    EXPECT_FALSE(differing(2000, 0).has_value());
    // Each sequence now has 11,999 elements, but the 5,000 at either end are matched without the
    // table. Index 5000 is the first of the middle and has no partner, and the last element pairs
    // with 11998.
    const auto trimmed = differing(1999, 5000);
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ((*trimmed)[0], 0);
    EXPECT_EQ((*trimmed)[5000], -1);
    EXPECT_EQ(trimmed->back(), 1999 + 2 * 5000 - 1);
}

TEST(MergeAlignment, BlocksEqualAsJSONPairExactlyInTheMiddle)
{
    // Each block sits between differing neighbours, so it is compared inside the table.
    struct Case {
        const char *name;
        const char *base;
        const char *other;
        // Whether the pair must count as equal JSON. The rows with false still have to be paired,
        // only not as exact.
        bool exact;
    } cases[] = {
        {"text composed on one side only", R"({"type":"p","text":"e\u0301"})", R"({"type":"p","text":"\u00e9"})", true},
        {"a key composed on one side only", R"({"type":"p","e\u0301":1})", R"({"type":"p","\u00e9":1})", true},
        {"members in another order", R"({"a":[1,{"b":null}],"c":true})", R"({"c":true,"a":[1,{"b":null}]})", true},
        {"zero and negative zero", R"({"type":"p","n":0})", R"({"type":"p","n":-0.0})", true},
        {"one and one point zero", R"({"type":"p","n":1})", R"({"type":"p","n":1.0})", true},
        {"different text", R"({"type":"p","text":"e"})", R"({"type":"p","text":"\u00e9"})", false},
        {"a number against its text", R"({"type":"p","n":1})", R"({"type":"p","n":"1"})", false},
        {"an array one longer", R"({"type":"p","a":[1]})", R"({"type":"p","a":[1,null]})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The neighbours have different types on the two sides, so the block can't be matched as
        // part of a common start or end. The array is returned as a copy, so it outlives the
        // decoded value it comes from.
        auto around = [](const char *block, const char *left, const char *right) {
            return *JSONValue::decode(QByteArray("[{\"type\":\"") + left + "\"}," + block + ",{\"type\":\"" + right + "\"}]")
                        .arrayValue();
        };
        const auto alignment = NoteMerge::align(around(c.base, "x", "y"), around(c.other, "z", "w"));
        ASSERT_TRUE(alignment.has_value());
        const auto &middle = (*alignment)[1];
        ASSERT_TRUE(middle.has_value()); // paired at least by its key
        EXPECT_EQ(middle->index, 1);
        EXPECT_EQ(middle->exact, c.exact);
    }
}

// A caret follows the letter before it. In "abc" position 2 is after b, which "xabc" has at index
// 1 + 1, so the caret goes to 3. Position 0 has no letter before it and stays 0. Positions outside
// the text are first brought inside: 10 counts as 3 and becomes 4, and -5 becomes 0. When no
// letter is kept, the caret goes to the start.
TEST(MergeAlignment, MapPosition)
{
    struct Case {
        const char *from;
        const char *to;
        qsizetype position;
        qsizetype expected;
    } cases[] = {
        {"abc", "xabc", 2, 3},
        {"abc", "xabc", 0, 0},
        {"abc", "xabc", 10, 4},
        {"abc", "xabc", -5, 0},
        {"hello world", "hello brave world", 11, 17},
        {"abcdef", "abef", 4, 2}, // the caret after a deleted letter goes to the last kept one
        {"abc", "xyz", 2, 0},
        {"", "abc", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " @" + std::to_string(c.position));
        EXPECT_EQ(NoteMerge::mapPosition(c.position, QString::fromUtf8(c.from), QString::fromUtf8(c.to)),
                  c.expected);
    }
}

// Both pairs are past the cell limit, the second with 2,501 by 1,701. The position is then kept
// and only cut to the new length, so 2400 stays or becomes 1700. An alignment without a kept
// letter would have given 0.
TEST(MergeAlignment, MapPositionClampsWhenTheTextsAreTooDifferent)
{
    const QString from(2500, QLatin1Char('a'));
    const QString to(2500, QLatin1Char('b'));
    EXPECT_EQ(NoteMerge::mapPosition(2400, from, to), 2400);
    EXPECT_EQ(NoteMerge::mapPosition(2400, from, QString(1700, QLatin1Char('b'))), 1700);
}

} // namespace
} // namespace tovra
