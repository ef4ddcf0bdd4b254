/*
 * Checks how ink strokes are cut into fragments and how those fragments behave when pages are
 * merged. The first half calls NoteMergeInk directly: columns of points are encoded into a
 * stroke's pts, cut between two parameters and decoded again for comparison. A parameter counts
 * points along the original stroke, so 2.5 lies halfway between its third and fourth point. The
 * second half builds base, ours and theirs out of such cuts, merges them through NoteMergePaper
 * and compares the resulting page objects and, in most tests, the number of overlaps. Expected
 * fragments there come from cutInkFragment as well, so the merge tests rely on the cutting tests
 * to pin the points themselves.
 */
#include "TovraMerge/NoteMergeInk.h"
#include "TovraMerge/NoteMergePaper.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Columns = std::vector<std::vector<std::int32_t>>;

// The inline point form, written out here independently: per point, per column, the
// zigzag varint of the difference from the previous point.
QString encode(const Columns &columns)
{
    QByteArray out;
    // Starting from zero makes the first point's difference its absolute value. The 64-bit type
    // holds the difference of any two 32-bit values.
    std::vector<std::int64_t> previous(columns.size(), 0);
    // The first column sets the number of points, so every column must be at least that long and
    // there must be at least one column.
    for (std::size_t p = 0; p < columns[0].size(); ++p)
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::int64_t d = columns[c][p] - previous[c];
            previous[c] = columns[c][p];
            // Signs alternate so that small differences of either sign stay short: the x values 0,
            // 20, 100, 101, 40 differ by 0, 20, 80, 1, -61 and become 0, 40, 160, 2, 121.
            std::uint64_t z = d >= 0 ? std::uint64_t(d) * 2 : std::uint64_t(-d) * 2 - 1;
            // Seven bits go out at a time, lowest first, with the high bit set while more follow:
            // 160 becomes the bytes A0 01.
            while (z >= 0x80) {
                out.append(char(0x80 | (z & 0x7F)));
                z >>= 7;
            }
            out.append(char(z));
        }
    return QString::fromLatin1(out.toBase64());
}

// The inverse of encode for a known number of columns: it reads one varint after another, deals
// them out to the columns in turn and sums the differences. The number of columns isn't in the
// text, so a wrong count would mix the channels without any error.
Columns decode(const QString &text, std::size_t columns)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    Columns out(columns);
    std::vector<std::int64_t> previous(columns, 0);
    qsizetype at = 0;
    // The end is tested only between values, so the text must stop on a complete varint; the inner
    // loop reads on for as long as the high bit is set.
    for (std::size_t c = 0; at < bytes.size(); c = (c + 1) % columns) {
        std::uint64_t z = 0;
        int shift = 0;
        std::uint8_t b;
        do {
            b = std::uint8_t(bytes[at++]);
            z |= std::uint64_t(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        // An odd code is a negative difference: 121 gives -61, while the even 160 gives 80.
        const std::int64_t d = (z & 1) ? -std::int64_t((z + 1) / 2) : std::int64_t(z / 2);
        previous[c] += d;
        out[c].push_back(std::int32_t(previous[c]));
    }
    return out;
}

// A whole stroke of five points with the time channel.
JSONValue::Object stroke(const Columns &columns, const char *channels = "t")
{
    // There is no src here, which makes this a whole stroke: its parameters run from 0 to n - 1
    // under its own id.
    JSONValue::Object attrs{{QStringLiteral("id"), JSONValue("s1")},
                            {QStringLiteral("n"), JSONValue(int(columns[0].size()))},
                            {QStringLiteral("pts"), JSONValue(encode(columns))},
                            {QStringLiteral("color"), JSONValue("red")}};
    // A null pointer leaves ch out altogether, which is a different input from naming the time
    // channel.
    if (channels)
        attrs.insert_or_assign(QStringLiteral("ch"), JSONValue(channels));
    return attrs;
}

// Columns x, y and time. The step from 100 to 101 in x puts a half exactly between two points,
// which the rounding test needs.
const Columns fivePoints = {{0, 20, 100, 101, 40}, {0, 40, 60, 80, 100}, {0, 1, 2, 3, 4}};

TEST(MergeInk, FragmentIDsAreNameBased)
{
    // The literal pins how the id is derived from source id and range. Two devices that cut the
    // same piece must arrive at the same id, or a merge would see two different strokes.
    EXPECT_EQ(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7), "23b3361a-3bc7-516d-a73e-a3f2dc2a6c5c");
    // A difference of 0.0000004 in a parameter must not change the id, while a different source id
    // must.
    EXPECT_EQ(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5000004, 7),
              NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7));
    EXPECT_NE(NoteMergeInk::fragmentID(QStringLiteral("abc"), 2.5, 7),
              NoteMergeInk::fragmentID(QStringLiteral("abd"), 2.5, 7));
}

TEST(MergeInk, Parameters)
{
    // A fragment has a point at each end of its range and at every whole parameter strictly
    // between: 2.25 to 7 gives 2.25, 3, 4, 5, 6, 7, and 2.25 to 2.75 has only its two ends.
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
    // The range 0 to 4 has five parameters, so 5 and 7 points fit the two layouts and 8 fits
    // neither.
    EXPECT_FALSE(NoteMergeInk::pointParams(0, 4, 8).has_value());
    EXPECT_EQ(NoteMergeInk::sourceOf(JSONValue(JSONValue::Object{{QStringLiteral("attrs"), JSONValue(stroke(fivePoints))}})),
              (NoteMergeInk::Source{QStringLiteral("s1"), 0, 4}));
}

TEST(MergeInk, CuttingAWholeStrokeCopiesItsPoints)
{
    // Even a cut over the full range yields a fragment: the points are the same, but the id is now
    // derived from the range and src names the origin. Attributes such as color are carried over.
    const auto cut = NoteMergeInk::cutInkFragment(stroke(fivePoints), QStringLiteral("s1"), 0, 4);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->at(QStringLiteral("pts")), JSONValue(encode(fivePoints)));
    EXPECT_EQ(cut->at(QStringLiteral("id")), JSONValue(NoteMergeInk::fragmentID(QStringLiteral("s1"), 0, 4)));
    EXPECT_EQ(cut->at(QStringLiteral("src")), JSONValue(JSONValue::Array{JSONValue("s1"), JSONValue(0), JSONValue(4)}));
    // The box is in units of 20 point steps: the largest x, 101, gives 5.05 and the largest y,
    // 100, gives 5.
    EXPECT_EQ(cut->at(QStringLiteral("box")),
              JSONValue(JSONValue::Array{JSONValue(0), JSONValue(0), JSONValue(101 / 20.0), JSONValue(5)}));
    EXPECT_EQ(cut->at(QStringLiteral("color")), JSONValue("red"));
}

TEST(MergeInk, CuttingInterpolatesAndRoundsHalfUp)
{
    // The points lie at 2.5, 3 and 4. Halfway between 100 and 101 is 100.5, which rounds up to
    // 101, so n becomes 3 and x reads 101, 101, 40.
    const auto cut = NoteMergeInk::cutInkFragment(stroke(fivePoints), QStringLiteral("s1"), 2.5, 4);
    ASSERT_TRUE(cut.has_value());
    const Columns points = decode(*cut->at(QStringLiteral("pts")).stringValue(), 3);
    EXPECT_EQ(points[0], (std::vector<std::int32_t>{101, 101, 40}));
    EXPECT_EQ(cut->at(QStringLiteral("n")), JSONValue(3));

    // Negative values tell half up from half away from zero. Between -101 and -100, parameter 2.25
    // gives -100.75 and so -101, 2.75 gives -100.25 and so -100, and the exact half -100.5 must go
    // up to -100.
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
    // The range is given in parameters of stroke o, not in point numbers of the fragment. The
    // points lie at 3, 4, 5, 6 and 6.5; the last is halfway between 4 and 5 and rounds up to 5.
    // The new src still names o, so repeated cuts keep one common origin.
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

    // With pts gone and only a chunk reference left, there are no points at hand to cut.
    auto sealed = stroke(fivePoints);
    sealed.erase(QStringLiteral("pts"));
    sealed.insert_or_assign(QStringLiteral("ink"), JSONValue(JSONValue::Array{JSONValue("chunk"), JSONValue(1)}));
    auto oddChannels = stroke(fivePoints, "x");
    // Five points can't cover a range of 1e15. This has to be refused before the parameters are
    // listed, since a list that long could not be held in memory; the same goes for the count in
    // hugeCount.
    auto hugeRange = stroke(fivePoints);
    hugeRange.insert_or_assign(QStringLiteral("src"),
                               JSONValue(JSONValue::Array{JSONValue("o"), JSONValue(0), JSONValue(1e15)}));
    auto hugeCount = stroke(fivePoints);
    hugeCount.insert_or_assign(QStringLiteral("n"), JSONValue(1e15));
    // The count claims 8 points while pts holds five.
    auto wrongCount = stroke(fivePoints);
    wrongCount.insert_or_assign(QStringLiteral("n"), JSONValue(8));
    // Each case must give no value rather than a partial fragment. The range of a whole five-point
    // stroke ends at 4, so 4.5 is already outside, and 3 to 3 has no length. Two columns of five
    // points hold 10 values where three channels need 15.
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
        {"range far longer than the points", hugeRange, 1, 3},
        {"count far above the points stored", hugeCount, 1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NoteMergeInk::cutInkFragment(c.attrs, QStringLiteral("s1"), c.from, c.to).has_value());
    }
}


// --- Ink rules, through the page merge ---

// Stroke s: five points along x = 0, 20, ..., 80, drawn red.
JSONValue::Object whole(const char *color = "red")
{
    JSONValue::Object attrs = stroke({{0, 20, 40, 60, 80}, {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}});
    attrs.insert_or_assign(QStringLiteral("id"), JSONValue("s"));
    attrs.insert_or_assign(QStringLiteral("color"), JSONValue(color));
    return attrs;
}

JSONValue node(const char *type, JSONValue::Object attrs)
{
    return JSONValue(JSONValue::Object{{QStringLiteral("type"), JSONValue(type)},
                                       {QStringLiteral("attrs"), JSONValue(std::move(attrs))}});
}

// What the eraser leaves of stroke s between two parameters.
JSONValue::Object piece(double from, double to, const char *color = "red")
{
    auto attrs = *NoteMergeInk::cutInkFragment(whole(color), QStringLiteral("s"), from, to);
    return attrs;
}

// Works on its own copy of attrs, so shared strokes such as chunked can be varied from case to
// case.
JSONValue::Object with(JSONValue::Object attrs, const char *key, JSONValue value)
{
    attrs.insert_or_assign(QString::fromLatin1(key), std::move(value));
    return attrs;
}

JSONValue pageOf(std::vector<JSONValue> objects, const char *id = "p1")
{
    JSONValue::Object page{{QStringLiteral("type"), JSONValue("paperPage")},
                           {QStringLiteral("attrs"), JSONValue(JSONValue::Object{{QStringLiteral("id"), JSONValue(id)}})}};
    // An empty page has no content key at all. Expected pages are compared whole, so the merge has
    // to leave the key out too.
    if (!objects.empty())
        page.insert_or_assign(QStringLiteral("content"), JSONValue(JSONValue::Array(objects)));
    return JSONValue(page);
}

JSONValue paperOf(std::vector<JSONValue> pages)
{
    return JSONValue(JSONValue::Object{{QStringLiteral("type"), JSONValue("paper")},
                                       {QStringLiteral("attrs"), JSONValue(JSONValue::Object{{QStringLiteral("id"), JSONValue("paper")}})},
                                       {QStringLiteral("content"), JSONValue(JSONValue::Array(pages))}});
}

// The shape carries its color twice, on itself and inside the stroke kept in sourceInk, and a
// recolouring has to reach both.
JSONValue shapeOf(const JSONValue::Object &source, const char *color)
{
    return node("paperShape",
                {{QStringLiteral("id"), JSONValue("shape")},
                 {QStringLiteral("color"), JSONValue(color)},
                 {QStringLiteral("pts"), JSONValue(JSONValue::Array{JSONValue(JSONValue::Array{JSONValue(0), JSONValue(0)}),
                                                                    JSONValue(JSONValue::Array{JSONValue(4), JSONValue(2)})})},
                 {QStringLiteral("sourceInk"), JSONValue(source)}});
}

// The fragment with its points moved into an ink chunk.
JSONValue::Object sealedPiece(double from, double to, int entry)
{
    // Id, src, n and box stay as the cut made them, so the merge can still tell which part of the
    // stroke this is.
    JSONValue::Object attrs = piece(from, to);
    attrs.erase(QStringLiteral("pts"));
    attrs.insert_or_assign(QStringLiteral("ink"), JSONValue(JSONValue::Array{JSONValue("chunk"), JSONValue(entry)}));
    return attrs;
}

TEST(MergeInkRules, Cases)
{
    const auto s = node("inkStroke", whole());
    // Together left and right are stroke s with the stretch from 1.5 to 2.5 erased.
    const auto left = node("inkStroke", piece(0, 1.5));
    const auto right = node("inkStroke", piece(2.5, 4));
    // The last two numbers of m move the stroke by 10 and 5; the first four leave its form alone.
    const auto moved = with(whole(), "m", JSONValue(JSONValue::Array{1, 0, 0, 1, 10, 5}));
    // The stroke keeps its pts beside the chunk reference, so a shape's copy can differ from it in
    // pts and still name the same chunk.
    const auto chunked = with(whole(), "ink", JSONValue(JSONValue::Array{JSONValue("chunk"), JSONValue(3)}));
    // Erasures on both sides leave what both kept: 0 to 3 against 1 to 4 gives 1 to 3, but 0 to
    // 2.2 against 1.9 to 4 leaves only 0.3 and is dropped. A change to the whole stroke passes to
    // the other side's fragments. An overlap is counted where ours had to win, as with two
    // colours, or with two sealed fragments that offer no points to cut.
    struct Case {
        const char *name;
        std::vector<JSONValue> base, ours, theirs, expected;
        int overlaps;
    } cases[] = {
        {"ours erased, theirs recoloured", {s}, {left, right}, {node("inkStroke", whole("blue"))},
         {node("inkStroke", with(piece(0, 1.5), "color", "blue")), node("inkStroke", with(piece(2.5, 4), "color", "blue"))},
         0},
        {"theirs erased, ours moved", {s}, {node("inkStroke", moved)}, {left},
         {node("inkStroke", with(piece(0, 1.5), "m", JSONValue(JSONValue::Array{1, 0, 0, 1, 10, 5})))}, 0},
        {"ours erased and recoloured, theirs recoloured", {s},
         {node("inkStroke", with(piece(0, 1.5), "color", "green"))}, {node("inkStroke", whole("blue"))},
         {node("inkStroke", with(piece(0, 1.5), "color", "green"))}, 1},
        {"both erased: what survived on both", {s}, {node("inkStroke", piece(0, 3))},
         {node("inkStroke", piece(1, 4))}, {node("inkStroke", piece(1, 3))}, 0},
        {"both erased: a piece equal to a fragment keeps it", {s}, {node("inkStroke", piece(0, 2))},
         {node("inkStroke", piece(0, 3))}, {node("inkStroke", piece(0, 2))}, 0},
        {"both erased: a short piece is dropped", {s}, {node("inkStroke", piece(0, 2.2))},
         {node("inkStroke", piece(1.9, 4))}, {}, 0},
        {"both erased: theirs overlapping each other", {s}, {node("inkStroke", piece(0, 3.5))},
         {node("inkStroke", piece(0, 2)), node("inkStroke", piece(1, 3))}, {node("inkStroke", piece(0, 3.5))}, 1},
        {"both erased, ours sealed: the piece is cut from theirs", {s}, {node("inkStroke", sealedPiece(0, 3, 1))},
         {node("inkStroke", piece(1, 4))}, {node("inkStroke", piece(1, 3))}, 0},
        {"both erased, both sealed: ours stays", {s}, {node("inkStroke", sealedPiece(0, 3, 1))},
         {node("inkStroke", sealedPiece(1, 4, 2))}, {node("inkStroke", sealedPiece(0, 3, 1))}, 1},
        {"ours erased what theirs deleted", {s}, {left, right}, {}, {}, 0},
        {"theirs made a shape, ours recoloured", {s}, {node("inkStroke", whole("blue"))}, {shapeOf(whole(), "red")},
         {shapeOf(whole("blue"), "blue")}, 0},
        {"theirs made a shape of the same chunk, ours recoloured", {node("inkStroke", chunked)},
         {node("inkStroke", with(chunked, "color", "blue"))}, {shapeOf(with(chunked, "pts", "AAAA"), "red")},
         {shapeOf(with(with(chunked, "pts", "AAAA"), "color", "blue"), "blue")}, 0},
        {"ours made a shape, theirs left the stroke", {s}, {shapeOf(whole(), "red")}, {s}, {shapeOf(whole(), "red")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case keeps its overlap count from running into the next one.
        NoteMerge::Context context;
        const auto merged =
            NoteMergePaper::mergePaper(paperOf({pageOf(c.base)}), paperOf({pageOf(c.ours)}), paperOf({pageOf(c.theirs)}), context);
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(*merged, paperOf({pageOf(c.expected)}));
        EXPECT_EQ(context.overlaps, c.overlaps);
    }
}

TEST(MergeInkRules, PageWithoutStrokesInBaseComesBackUnchanged)
{
    // Fragments of a stroke that base never held are not erasures of anything.
    const auto picture = JSONValue::decode(R"({"type":"paperImage","attrs":{"id":"i","x":0}})");
    const JSONValue::Array base{picture};
    const JSONValue::Array ours{picture, node("inkStroke", piece(0, 1.5))};
    const JSONValue::Array theirs{node("inkStroke", piece(1, 4))};
    NoteMerge::Context context;
    // The two pieces share the stretch from 1 to 1.5, which would be cut down to that if base held
    // stroke s. Without it both lists must come back as they went in, including the picture that
    // theirs lacks.
    const auto rewritten = NoteMergePaper::applyInkRules(base, ours, theirs, {}, context);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(rewritten->first, ours);
    EXPECT_EQ(rewritten->second, theirs);
    EXPECT_EQ(context.overlaps, 0);
}

TEST(MergeInkRules, BothErasuresGiveTheSameStrokesOnEveryDevice)
{
    const auto base = paperOf({pageOf({node("inkStroke", whole())})});
    const auto a = paperOf({pageOf({node("inkStroke", piece(0, 2.75))})});
    const auto b = paperOf({pageOf({node("inkStroke", piece(1.25, 4))})});
    NoteMerge::Context one, two;
    // The sides are swapped in the second merge, as they are on the other device. Both must give
    // 1.25 to 2.75 with the same id, or the devices would keep exchanging different strokes.
    const auto ab = NoteMergePaper::mergePaper(base, a, b, one);
    const auto ba = NoteMergePaper::mergePaper(base, b, a, two);
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(*ab, *ba);
    EXPECT_EQ(*ab, paperOf({pageOf({node("inkStroke", piece(1.25, 2.75))})}));
}

TEST(MergeInkRules, StrokeMovedToAnotherPageKeepsOursErasure)
{
    const auto s = node("inkStroke", whole());
    const auto left = node("inkStroke", piece(0, 1.5));
    const auto base = paperOf({pageOf({s}, "p1"), pageOf({}, "p2")});
    const auto ours = paperOf({pageOf({left}, "p1"), pageOf({}, "p2")});
    const auto theirs = paperOf({pageOf({}, "p1"), pageOf({s}, "p2")});
    NoteMerge::Context context;
    const auto merged = NoteMergePaper::mergePaper(base, ours, theirs, context);
    ASSERT_TRUE(merged.has_value());
    // On a single page, a stroke missing from theirs takes ours' fragments with it. Here it still
    // exists on p2, so the fragment stays on p1 and the moved stroke arrives whole.
    EXPECT_EQ(*merged, paperOf({pageOf({left}, "p1"), pageOf({s}, "p2")}));
}

TEST(MergeInkRules, ShapePointsFollowAMoveOfTheStroke)
{
    const auto s = node("inkStroke", whole());
    const auto moved = with(whole(), "m", JSONValue(JSONValue::Array{1, 0, 0, 1, 10, 5}));
    NoteMerge::Context context;
    const auto merged = NoteMergePaper::mergePaper(paperOf({pageOf({s})}), paperOf({pageOf({node("inkStroke", moved)})}),
                                                   paperOf({pageOf({shapeOf(whole(), "red")})}), context);
    ASSERT_TRUE(merged.has_value());
    // Follows the merged paper to its first page and that page's first object.
    const JSONValue &shape = (*(*merged->find(QStringLiteral("content"))->arrayValue())[0]
                                   .find(QStringLiteral("content"))->arrayValue())[0];
    const JSONValue *points = shape.find(QStringLiteral("attrs"))->find(QStringLiteral("pts"));
    // The move by 10 and 5 is added to the shape's own points: 0, 0 becomes 10, 5 and 4, 2 becomes
    // 14, 7.
    EXPECT_EQ(*points, JSONValue(JSONValue::Array{JSONValue(JSONValue::Array{10, 5}), JSONValue(JSONValue::Array{14, 7})}));
}

} // namespace
} // namespace tovra
