/*
 * Checks how an ink stroke is cut into a fragment between two positions along it. Positions count
 * points from zero, and a fractional one lies between two points. The helpers build strokes and
 * unpack their points with a codec of their own, so a mistake in the tested codec cannot cancel
 * itself out. The tests go from fragment IDs and the list of positions to whole cuts, interpolated
 * cuts, cuts of fragments and refused input.
 */
#include "TovraCore/Merge/NoteMergeInk.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Columns = std::vector<std::vector<std::int32_t>>;

// The inline point form, written out here independently: per point, per column, the
// zigzag varint of the difference from the previous point.
QString encode(const Columns &columns)
{
    QByteArray out;
    // Starting from zero makes the first point's difference its own value. The first column sets
    // the number of points, so there must be at least one column and none may be shorter than the
    // first.
    std::vector<std::int64_t> previous(columns.size(), 0);
    for (std::size_t p = 0; p < columns[0].size(); ++p)
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::int64_t d = columns[c][p] - previous[c];
            previous[c] = columns[c][p];
            // Zigzag puts the sign in the lowest bit so that small negatives stay short: 20
            // becomes 40, and the step from 101 to 40, which is -61, becomes 121.
            std::uint64_t z = d >= 0 ? std::uint64_t(d) * 2 : std::uint64_t(-d) * 2 - 1;
            // Seven bits go out at a time, lowest first, with the high bit set while more follow.
            // The step from 20 to 100 is 80, zigzag 160, written as the bytes A0 01.
            while (z >= 0x80) {
                out.append(char(0x80 | (z & 0x7F)));
                z >>= 7;
            }
            out.append(char(z));
        }
    return QString::fromLatin1(out.toBase64());
}

Columns decode(const QString &text, std::size_t columns)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    Columns out(columns);
    std::vector<std::int64_t> previous(columns, 0);
    qsizetype at = 0;
    // Numbers are interleaved point by point, so the column advances after each one. The end is
    // tested between numbers only, so the last byte must complete a number, and columns must not
    // be zero.
    for (std::size_t c = 0; at < bytes.size(); c = (c + 1) % columns) {
        std::uint64_t z = 0;
        int shift = 0;
        std::uint8_t b;
        do {
            b = std::uint8_t(bytes[at++]);
            z |= std::uint64_t(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        // Odd values are negative: 121 gives -(122 / 2) = -61, and 40 gives 20.
        const std::int64_t d = (z & 1) ? -std::int64_t((z + 1) / 2) : std::int64_t(z / 2);
        previous[c] += d;
        out[c].push_back(std::int32_t(previous[c]));
    }
    return out;
}

// A whole stroke of five points with the time channel.
JSONValue::Object stroke(const Columns &columns, const char *channels = "t")
{
    // There is no "src" here, which makes it a whole stroke. The channel name is not checked
    // against the number of columns, which lets a test build a mismatch, and a null one leaves
    // "ch" out.
    JSONValue::Object attrs{{QStringLiteral("id"), JSONValue("s1")},
                            {QStringLiteral("n"), JSONValue(int(columns[0].size()))},
                            {QStringLiteral("pts"), JSONValue(encode(columns))},
                            {QStringLiteral("color"), JSONValue("red")}};
    if (channels)
        attrs.insert_or_assign(QStringLiteral("ch"), JSONValue(channels));
    return attrs;
}

// Column by column: x, y and time. The first two are in twentieths of the unit used by "box".
const Columns fivePoints = {{0, 20, 100, 101, 40}, {0, 40, 60, 80, 100}, {0, 1, 2, 3, 4}};

TEST(MergeInk, FragmentIDsAreNameBased)
{
    // The ID depends on the source and the range alone, so separate cuts of the same piece get the
    // same ID. The literal pins the scheme. Positions are rounded first, which is why 2.5000004
    // gives the ID of 2.5.
    EXPECT_EQ(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7), "23b3361a-3bc7-516d-a73e-a3f2dc2a6c5c");
    EXPECT_EQ(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5000004, 7),
              NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7));
    EXPECT_NE(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7),
              NoteMergeInk::fragmentID(QStringLiteral("abd"), 2.5, 7));
}

TEST(MergeInk, Parameters)
{
    // The positions are both ends plus the whole numbers between them, with no duplicate where an
    // end is itself whole.
    struct Case {
        double from, to;
        std::vector<double> params;
    } cases[] = {
        {2.25, 7, {2.25, 3, 4, 5, 6, 7}},
        {2, 7.5, {2, 3, 4, 5, 6, 7, 7.5}},
        {2.25, 2.75, {2.25, 2.75}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(NoteMergeInk::fragmentParams(c.from, c.to), c.params);
    }
    EXPECT_EQ(NoteMergeInk::pointParams(0, 4, 5), (std::vector<double>{0, 1, 2, 3, 4}));
    // The other layout repeats both ends.
    EXPECT_EQ(NoteMergeInk::pointParams(0, 4, 7), (std::vector<double>{0, 0, 1, 2, 3, 4, 4}));
    // Eight points fit neither five positions nor the seven of the layout with repeated ends, so
    // there is no answer.
    EXPECT_FALSE(NoteMergeInk::pointParams(0, 4, 8).has_value());
    // Without "src" a stroke is its own source, from 0 to its point count less one.
    EXPECT_EQ(NoteMergeInk::sourceOf(JSONValue(JSONValue::Object{{QStringLiteral("attrs"), JSONValue(stroke(fivePoints))}})),
              (NoteMergeInk::Source{QStringLiteral("s1"), 0, 4}));
}

TEST(MergeInk, CuttingAWholeStrokeCopiesItsPoints)
{
    const auto cut = NoteMergeInk::cutInkFragment(stroke(fivePoints), QStringLiteral("s1"), 0, 4);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->at(QStringLiteral("pts")), JSONValue(encode(fivePoints)));
    EXPECT_EQ(cut->at(QStringLiteral("id")), JSONValue(NoteMergeInk::fragmentID(QStringLiteral("s1"), 0, 4)));
    EXPECT_EQ(cut->at(QStringLiteral("src")), JSONValue(JSONValue::Array{JSONValue("s1"), JSONValue(0), JSONValue(4)}));
    // The largest x is 101 and the largest y is 100; divided by 20 they give 5.05 and 5.
    EXPECT_EQ(cut->at(QStringLiteral("box")),
              JSONValue(JSONValue::Array{JSONValue(0), JSONValue(0), JSONValue(101 / 20.0), JSONValue(5)}));
    EXPECT_EQ(cut->at(QStringLiteral("color")), JSONValue("red"));
}

TEST(MergeInk, CuttingInterpolatesAndRoundsHalfUp)
{
    const auto cut = NoteMergeInk::cutInkFragment(stroke(fivePoints), QStringLiteral("s1"), 2.5, 4);
    ASSERT_TRUE(cut.has_value());
    const Columns points = decode(*cut->at(QStringLiteral("pts")).stringValue(), 3);
    // The positions are 2.5, 3 and 4. Halfway between 100 and 101 is 100.5, which rounds up to
    // 101.
    EXPECT_EQ(points[0], (std::vector<std::int32_t>{101, 101, 40}));
    EXPECT_EQ(cut->at(QStringLiteral("n")), JSONValue(3));

    // Negative values tell rounding half up from rounding away from zero. At 2.25 and 2.75 x is
    // -100.75 and -100.25, giving -101 and -100; at 2.5 it is -100.5, which must give -100 and not
    // -101.
    const Columns negative = {{0, 0, -101, -100, 0}, {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}};
    const auto half = NoteMergeInk::cutInkFragment(stroke(negative), QStringLiteral("s1"), 2.25, 2.75);
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(decode(*half->at(QStringLiteral("pts")).stringValue(), 3)[0], (std::vector<std::int32_t>{-101, -100}));
    const auto middle = NoteMergeInk::cutInkFragment(stroke(negative), QStringLiteral("s1"), 2.5, 3);
    ASSERT_TRUE(middle.has_value());
    EXPECT_EQ(decode(*middle->at(QStringLiteral("pts")).stringValue(), 3)[0], (std::vector<std::int32_t>{-100, -100}));
}

TEST(MergeInk, CuttingAFragmentKeepsItsOrigin)
{
    // Points at 2.25, 3, 4, 5, 6, 7 along stroke o.
    const Columns six = {{0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5}};
    auto fragment = stroke(six);
    fragment.insert_or_assign(QStringLiteral("src"),
                              JSONValue(JSONValue::Array{JSONValue("o"), JSONValue(2.25), JSONValue(7)}));
    // The range is measured along the original stroke o, not along the fragment's own points.
    // Position 3 is therefore the second point, with x = 1, and 6.5 lies between 4 and 5, where
    // 4.5 rounds to 5. The new "src" names o again, so repeated cuts do not build a chain.
    const auto cut = NoteMergeInk::cutInkFragment(fragment, QStringLiteral("o"), 3, 6.5);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->at(QStringLiteral("src")), JSONValue(JSONValue::Array{JSONValue("o"), JSONValue(3), JSONValue(6.5)}));
    EXPECT_EQ(decode(*cut->at(QStringLiteral("pts")).stringValue(), 3)[0], (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST(MergeInk, StrokesThatCannotBeCut)
{
    const Columns twoChannels = {{0, 20, 100, 101, 40}, {0, 40, 60, 80, 100}};
    // Without "ch" the points hold the time channel and so does the fragment.
    const auto defaulted = NoteMergeInk::cutInkFragment(stroke(fivePoints, nullptr), QStringLiteral("s1"), 1, 3);
    ASSERT_TRUE(defaulted.has_value());
    EXPECT_FALSE(defaulted->contains(QStringLiteral("ch")));

    auto sealed = stroke(fivePoints);
    sealed.erase(QStringLiteral("pts"));
    sealed.insert_or_assign(QStringLiteral("ink"), JSONValue(JSONValue::Array{JSONValue("chunk"), JSONValue(1)}));
    auto oddChannels = stroke(fivePoints, "x");
    auto wrongCount = stroke(fivePoints);
    // The count now says 8 while "pts" still holds five points.
    wrongCount.insert_or_assign(QStringLiteral("n"), JSONValue(8));
    struct Case {
        const char *name;
        JSONValue::Object attrs;
        double from, to;
    } cases[] = {
        {"sealed", sealed, 1, 3},
        {"unknown channels", oddChannels, 1, 3},
        {"empty range", stroke(fivePoints), 3, 3},
        {"before the start", stroke(fivePoints), -1, 3},
        {"after the end", stroke(fivePoints), 1, 4.5},
        {"count fits no layout", wrongCount, 1, 3},
        {"points of other channels", stroke(twoChannels, "t"), 1, 3},
    };
    // Each refusal is an empty result, not an exception, and a range that sticks out is not
    // trimmed to fit.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NoteMergeInk::cutInkFragment(c.attrs, QStringLiteral("s1"), c.from, c.to).has_value());
    }
}

} // namespace
} // namespace tovra
