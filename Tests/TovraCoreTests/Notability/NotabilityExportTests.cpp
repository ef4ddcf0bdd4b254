/*
 * Checks the conversion of a paper into a Notability session, from its parts up to the finished
 * bytes. Layout::of yields a scale and a top offset per page, and placeImage, curve and
 * shapeCurves take such a pair to move page coordinates into one long document. sessionPlist then
 * packs curves, pictures and typed text, and NotabilityFormat::session reads the bytes back for
 * comparison. The tests share no state but the process locale, which one of them changes and
 * restores.
 */
#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/NotabilityExport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace tovra {
namespace {

namespace NE = NotabilityExport;

Paper pagesOf(std::vector<std::pair<double, double>> sizes)
{
    Paper paper(QStringLiteral("p"));
    for (const auto &[w, h] : sizes)
        paper.pages.emplace_back(QStringLiteral("page"), w, h);
    return paper;
}

TEST(NotabilityExportLayout, StacksPagesAndNamesTheNearestSize)
{
    // The document is about 593.33 wide, so the scale is 593.33 / 595.28 = 0.9967. Pages follow
    // without a gap, which puts the second one at 841.89 * 0.9967 = 839.13.
    const auto a4 = NE::Layout::of(pagesOf({{595.28, 841.89}, {595.28, 841.89}}));
    const double scale = NotabilityFormat::documentWidth / 595.28;
    EXPECT_EQ(a4.scales, (std::vector<double>{scale, scale}));
    EXPECT_EQ(a4.tops, (std::vector<double>{0, 841.89 * scale}));
    EXPECT_NEAR(a4.tops[1], 839.13, 0.01);
    EXPECT_EQ(a4.paper.size, QStringLiteral("a4"));
    EXPECT_EQ(a4.paper.orientation, QStringLiteral("portrait"));
    EXPECT_EQ(a4.paper.lineStyle, QStringLiteral("None:false:true:0.0"));
    EXPECT_EQ(a4.paper.identifier, QStringLiteral("Legacy:13"));

    // The first page decides the name, while scales are worked out per page. The nearest known
    // size wins: 500 x 700 lands on b5, which is 498.9 x 708.66. A square counts as portrait.
    struct Case {
        std::vector<std::pair<double, double>> pages;
        const char *size, *orientation;
    } cases[] = {
        {{{612, 792}, {595.28, 841.89}}, "letter", "portrait"},
        {{{792, 612}}, "letter", "landscape"},
        {{{700, 700}}, "letter", "portrait"},
        {{{500, 700}}, "b5", "portrait"},
        {{{1000, 1000}}, "a3", "portrait"},
    };
    for (const Case &c : cases) {
        const auto layout = NE::Layout::of(pagesOf(c.pages));
        EXPECT_EQ(layout.paper.size, QString::fromLatin1(c.size)) << c.pages[0].first;
        EXPECT_EQ(layout.paper.orientation, QString::fromLatin1(c.orientation)) << c.pages[0].first;
        EXPECT_EQ(layout.scales.back(), NotabilityFormat::documentWidth / c.pages.back().first);
    }

    // Without pages there is nothing to measure, so the name falls back to the paper's own size
    // field.
    Paper empty(QStringLiteral("p"));
    empty.size = QStringLiteral("letter");
    const auto none = NE::Layout::of(empty);
    EXPECT_EQ(none.paper.size, QStringLiteral("letter"));
    EXPECT_TRUE(none.tops.empty());
    EXPECT_TRUE(none.scales.empty());

    // The paper's template applies when the page has none. With no spacing given, ruled yields 24
    // / 72 = 0.3333333 and grid 20 / 72 = 0.2777778.
    Paper ruled = pagesOf({{595.28, 841.89}});
    ruled.templateName = QStringLiteral("ruled");
    EXPECT_EQ(NE::Layout::of(ruled).paper.lineStyle, QStringLiteral("Lines:false:true:0.3333333"));
    ruled.templateName = QStringLiteral("grid");
    EXPECT_EQ(NE::Layout::of(ruled).paper.lineStyle, QStringLiteral("Grid:false:true:0.2777778"));
    // The page's own template wins over the grid still set on the paper, here with 18 / 72 = 0.25.
    ruled.pages[0].templateName = QStringLiteral("dot");
    ruled.pages[0].spacing = 18;
    EXPECT_EQ(NE::Layout::of(ruled).paper.lineStyle, QStringLiteral("Dots:false:true:0.25"));
}

// The last field is the spacing divided by 72, with up to seven decimals and at least one, so 72
// gives 1.0. Names match by exact case: "Ruled" falls through to None, where the spacing is
// ignored.
TEST(NotabilityExportLayout, LineStyles)
{
    const std::tuple<const char *, double, const char *> cases[] = {
        {"ruled", 24, "Lines:false:true:0.3333333"}, {"blank", 24, "None:false:true:0.0"},
        {"engineering", 36, "Grid:false:true:0.5"},  {"grid", 72, "Grid:false:true:1.0"},
        {"dot", 18, "Dots:false:true:0.25"},          {"Ruled", 24, "None:false:true:0.0"},
    };
    for (const auto &[name, spacing, text] : cases)
        EXPECT_EQ(NE::lineStyle(QString::fromLatin1(name), spacing), QString::fromLatin1(text)) << name;
}

TEST(NotabilityExportLayout, PlacesPictures)
{
    const NE::Picture picture{QByteArray("png"), 640, 480};
    PaperImage image(QStringLiteral("i"), QStringLiteral("r"), 100, 200, 50, 40);
    // Scale 1 and top 1000 leave x at 100 and move y from 200 to 1200. The z index stays 2, but
    // file names count from one, hence Image 3. The crop spans the picture's own 640 x 480, not
    // the placed size.
    auto placed = NE::placeImage(image, picture, {1, 1000}, 2);
    EXPECT_EQ((std::vector<double>{placed.x, placed.y, placed.width, placed.height}),
              (std::vector<double>{100, 1200, 50, 40}));
    EXPECT_EQ(placed.rotation, 0);
    EXPECT_FALSE(placed.flippedHorizontally);
    EXPECT_EQ(placed.relativePath, QStringLiteral("Images/Image 3.png"));
    EXPECT_EQ(placed.zIndex, 2);
    EXPECT_EQ(placed.crop, (std::vector<double>{0, 0, 640, 480}));

    // Rotation is in degrees, rounded to six decimals, so 1e-10 becomes a plain 0. The mirroring
    // matrix {-1, 0, 0, 1} is expected as a half turn together with the flip flag, since its first
    // column points along negative x.
    struct Case {
        PaperTransform transform;
        double rotation;
        bool flipped;
    } cases[] = {
        {{0, 1, -1, 0, 0, 0}, 90, false},
        {{-1, 0, 0, 1, 0, 0}, 180, true},
        {PaperTransform::rotation(std::cos(1e-10 * M_PI / 180), std::sin(1e-10 * M_PI / 180), 0, 0), 0, false},
        {PaperTransform::rotation(std::cos(12.3456789 * M_PI / 180), std::sin(12.3456789 * M_PI / 180), 0, 0), 12.345679,
         false},
    };
    for (const Case &c : cases) {
        image.transform = c.transform;
        placed = NE::placeImage(image, picture, {2, 0}, 0);
        EXPECT_EQ(placed.rotation, c.rotation);
        EXPECT_EQ(placed.flippedHorizontally, c.flipped);
        EXPECT_NEAR(placed.width, 100, 1e-9);
        EXPECT_NEAR(placed.height, 80, 1e-9);
    }
    // Turned about the origin: the centre (125, 220) goes to (-220, 125), and the corner follows it.
    image.transform = PaperTransform{0, 1, -1, 0, 0, 0};
    placed = NE::placeImage(image, picture, {1, 0}, 0);
    // The corner belongs to the unturned frame: half the width (25) and half the height (20) come
    // off the moved centre, although the picture is turned by 90 degrees.
    EXPECT_EQ(placed.x, -220 - 25);
    EXPECT_EQ(placed.y, 125 - 20);
}

// Pressures are all or nothing: an empty list drops the channel, otherwise there must be at least
// as many as points, because both are read with the same index.
InkCodec::Points points(std::vector<std::pair<double, double>> xy, std::vector<double> pressures = {})
{
    std::vector<InkCodec::DevicePoint> device;
    for (std::size_t i = 0; i < xy.size(); ++i)
        device.emplace_back(xy[i].first, xy[i].second, std::nullopt,
                            pressures.empty() ? std::nullopt : std::optional(pressures[i]));
    return InkCodec::quantize(device, pressures.empty() ? InkChannels::none() : *InkChannels::fromRaw(u"p"));
}

// The pressure flag declares the channel but supplies no samples, so it has to agree with the
// Points passed along with the stroke. A missing opacity lets the brush pick its own default.
InkStroke strokeOf(const char *brush, std::optional<double> opacity = std::nullopt, bool pressure = false)
{
    InkStroke s;
    s.brush = QString::fromLatin1(brush);
    s.color = QStringLiteral("#FF8800");
    s.width = 2;
    s.opacity = opacity;
    s.channels = pressure ? *InkChannels::fromRaw(u"p") : InkChannels::none();
    return s;
}

TEST(NotabilityExportCurves, SimplifiesAndSmooths)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 100; ++i) {
        xs.push_back(i);
        ys.push_back(2 * i);
    }
    EXPECT_EQ(NE::simplify(xs, ys, 0.1), (std::vector<std::size_t>{0, 99}));
    // The middle point lies 0.05 from the chord, so it goes at a tolerance of 0.1 and stays at
    // 0.02.
    EXPECT_EQ(NE::simplify({0, 5, 10}, {0, 0.05, 0}, 0.1), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(NE::simplify({0, 5, 10}, {0, 0.05, 0}, 0.02), (std::vector<std::size_t>{0, 1, 2}));
    // Start and end coincide, so there is no line to measure from. The middle point is 5 away from
    // that spot and has to survive.
    EXPECT_EQ(NE::simplify({0, 5, 0}, {0, 0, 0}, 0.1), (std::vector<std::size_t>{0, 1, 2})) << "a chord of no length";

    // One point becomes a segment 0.05 long with its controls on the ends, so a dot still has two
    // anchors.
    EXPECT_EQ(NE::bezier({3}, {4}), (std::vector<double>{3, 4, 3, 4, 3.05, 4, 3.05, 4}));
    EXPECT_EQ(NE::bezier({0, 3}, {0, 0}), (std::vector<double>{0, 0, 1, 0, 2, 0, 3, 0}));
    // A right angle is a corner: thirds of each segment, so the chain turns sharply.
    const auto sharp = NE::bezier({0, 3, 3}, {0, 0, 3});
    // These are the controls of the first segment. A smoothed joint would have bent the second one
    // to (2.5, -0.5).
    EXPECT_EQ(std::vector<double>(sharp.begin() + 2, sharp.begin() + 6), (std::vector<double>{1, 0, 2, 0}));
    // At 45 degrees the middle tangent is a sixth of the neighbour-to-neighbour vector.
    const auto smooth = NE::bezier({0, 6, 12}, {0, 0, 6});
    // The neighbours (0, 0) and (12, 6) are (12, 6) apart, a sixth of that is (2, 1), and so the
    // control before (6, 0) lies at (4, -1).
    EXPECT_EQ(smooth[4], 6 - 12.0 / 6);
    EXPECT_EQ(smooth[5], 0 - 6.0 / 6);
    EXPECT_EQ(smooth.size(), 2u + 6 * 2);
}

TEST(NotabilityExportCurves, BrushesColoursAndWidths)
{
    const NE::Placement unit{1, 0};
    // Colour bytes are chars, which may be signed, so 189 needs the cast to compare as a positive
    // number. The optional can be dereferenced because two points are passed.
    const auto alphaOf = [&](const InkStroke &s) {
        return std::uint8_t(NE::curve(s, points({{0, 0}, {5, 5}}), unit)->color[3]);
    };
    // A highlighter at full opacity stops at 189, and without an opacity it takes about a third of
    // that. A pencil at 0.5 gives 127.5, rounded to 128, but is already solid at 0.7. Zero opacity
    // is lifted to 1, and NaN counts as opaque.
    EXPECT_EQ(alphaOf(strokeOf("highlighter")), 66);
    EXPECT_EQ(alphaOf(strokeOf("highlighter", 1)), 189);
    EXPECT_EQ(alphaOf(strokeOf("pencil", 0.5)), 128);
    EXPECT_EQ(alphaOf(strokeOf("pencil", 0.7)), 255);
    EXPECT_EQ(alphaOf(strokeOf("pencil")), 255);
    EXPECT_EQ(alphaOf(strokeOf("ballpoint", 0)), 1);
    EXPECT_EQ(alphaOf(strokeOf("ballpoint", NAN)), 255);

    // The point (1, 1) maps to 1 * 2 and 1 * 2 + 100. The 0.05 that makes the dot a segment is
    // added after scaling, so scale 2 doesn't double it.
    const auto dot = NE::curve(strokeOf("highlighter"), points({{1, 1}}), {2, 100});
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->style, NotabilityFormat::Style::highlighter);
    EXPECT_EQ(dot->points, (std::vector<double>{2, 102, 2, 102, 2.05, 102, 2.05, 102}));
    EXPECT_EQ(dot->fractionalWidths, (std::vector<double>{1, 1}));
    EXPECT_EQ(dot->width, 4);
    EXPECT_EQ(dot->color, QByteArray("\xff\x88\x00\x42", 4));

    const auto pencil = NE::curve(strokeOf("pencil", std::nullopt, true), points({{0, 0}, {0, 5}}, {0.2, 0.6}), unit);
    EXPECT_EQ(pencil->style, NotabilityFormat::Style::pencil);
    // Pencil widths are divided by 0.55. The importer multiplies by the same factor, so the width
    // survives a trip both ways.
    EXPECT_EQ(pencil->width, 2 / 0.55);
    EXPECT_NEAR(pencil->forces->at(0), 0.2, 0.01);

    const auto fountain = points({{0, 0}, {10, 0}, {10, 10}}, {0, 0.5, 1});
    EXPECT_EQ(NE::curve(strokeOf("fountain", std::nullopt, true), fountain, unit)->fractionalWidths->size(), 3u);
    const auto widths = *NE::curve(strokeOf("fountain", std::nullopt, true), fountain, unit)->fractionalWidths;
    // The factor is 1 + (pressure - 0.5) * 1.1, from 0.45 at no pressure to 1.55 at full. The
    // right angle keeps the middle point from being simplified away, so there are three anchors to
    // check.
    EXPECT_NEAR(widths[0], 0.45, 1e-9);
    EXPECT_NEAR(widths[1], 1 + (128 / 255.0 - 0.5) * 1.1, 1e-9); // pressure is stored in 255ths
    EXPECT_NEAR(widths[2], 1.55, 1e-9);
    EXPECT_EQ(*NE::curve(strokeOf("fountain"), points({{0, 0}, {10, 0}, {10, 10}}), unit)->fractionalWidths,
              (std::vector<double>{1, 1, 1}));

    InkStroke scaled = strokeOf("ballpoint");
    scaled.transform = PaperTransform{2, 0, 0, 3, 0, 0};
    // An uneven transform has no single scale, so the width is multiplied by the square root of
    // the determinant, sqrt(2 * 3) = 2.449.
    EXPECT_NEAR(NE::curve(scaled, points({{0, 0}, {1, 1}}), unit)->width, 2 * std::sqrt(6.0), 1e-12);
    EXPECT_EQ(NE::curve(scaled, InkCodec::Points(InkChannels::none(), 0), unit), std::nullopt);

    for (const auto &[text, bytes] : std::vector<std::pair<const char *, std::array<std::uint8_t, 3>>>{
             {"#FF8800", {255, 136, 0}}, {"red", {0, 0, 0}}, {"#FF88", {0, 0, 0}}, {"#GG0000", {0, 0, 0}}})
        EXPECT_EQ(NE::rgb(QString::fromLatin1(text)), bytes) << text;
}

TEST(NotabilityExportCurves, Shapes)
{
    const auto shape = [](const char *kind, std::vector<std::vector<double>> points) {
        return PaperShape(QStringLiteral("s"), QString::fromLatin1(kind), std::move(points), QStringLiteral("#000000"), 2);
    };
    const NE::Placement unit{1, 0};
    // A line takes its first two points, so the third is ignored here.
    const auto line = NE::shapeCurves(shape("line", {{0, 0}, {3, 0}, {9, 9}}), unit);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].points, (std::vector<double>{0, 0, 1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(line[0].color, QByteArray("\x00\x00\x00\xff", 4));
    EXPECT_EQ(NE::shapeCurves(shape("arrow", {{0, 0}, {30, 0}}), unit).size(), 2u);
    PaperShape both = shape("arrow", {{0, 0}, {30, 0}});
    both.heads = QStringLiteral("both");
    const auto arrows = NE::shapeCurves(both, unit);
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_EQ(arrows[1].points[6], 30) << "the end's head comes first";
    // A head starts at a barb and reaches the tip at its second anchor, which is values 6 and 7.
    // With a width of 2 the barb lies 4 * 2 = 8 back along the shaft, at 22.
    EXPECT_EQ(arrows[1].points[0], 30 - 8) << "heads are four widths long";

    PaperShape ellipse = shape("ellipse", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // A chain has 2 values plus 6 per segment, so 32 values are five segments with six anchors. At
    // half opacity one segment is left out and 2 + 6 * 4 = 26 values remain.
    EXPECT_EQ(NE::shapeCurves(ellipse, unit)[0].points.size(), 32u);
    EXPECT_EQ(NE::shapeCurves(ellipse, unit)[0].fractionalWidths->size(), 6u);
    ellipse.opacity = 0.5;
    EXPECT_EQ(NE::shapeCurves(ellipse, unit)[0].points.size(), 26u);
    EXPECT_EQ(std::uint8_t(NE::shapeCurves(ellipse, unit)[0].color[3]), 128);

    const auto rectangle = NE::shapeCurves(shape("rectangle", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {2, 5});
    EXPECT_EQ(rectangle[0].points.size(), 26u);
    EXPECT_EQ(rectangle[0].width, 4);
    EXPECT_EQ(rectangle[0].points[1], 5);
    // Two corners, one of them with three coordinates, give an empty list, so a caller must not
    // index the result before checking it.
    EXPECT_TRUE(NE::shapeCurves(shape("rectangle", {{0, 0, 1}, {10, 0}}), unit).empty());
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

TEST(NotabilitySessionWriter, NumbersAndPackedArraysIgnoreTheLocale)
{
    // The name is copied because the next setlocale call may overwrite the string behind the
    // pointer. The locale belongs to the whole process, and the EXPECT checks carry on after a
    // mismatch, so the line that restores it is still reached.
    const QByteArray before = setlocale(LC_NUMERIC, nullptr);
    setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the C locale then shows the same
    // Whole numbers print without a decimal point, even 1e15. 0.1 gets 17 significant digits,
    // enough to read the same double back. NaN, infinity and negative zero become "0".
    const std::pair<double, const char *> cases[] = {
        {3, "3"}, {-0.0, "0"}, {1e15, "1000000000000000"}, {0.1, "0.10000000000000001"},
        {NAN, "0"}, {2.5, "2.5"}, {-12, "-12"}, {INFINITY, "0"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(NotabilityExport::number(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(NotabilityExport::lineStyle(QStringLiteral("ruled"), 24), QStringLiteral("Lines:false:true:0.3333333"));
    setlocale(LC_NUMERIC, before.constData());

    // 1.5f is 0x3FC00000, stored low byte first. The explicit lengths matter, since the bytes
    // contain zeros at which a plain string would end.
    EXPECT_EQ(NotabilityExport::le({1.5f}), QByteArray("\x00\x00\xc0\x3f", 4));
    EXPECT_EQ(NotabilityExport::le32({1, -1}), QByteArray("\x01\x00\x00\x00\xff\xff\xff\xff", 8));
}

TEST(NotabilitySessionWriter, TypedTextComesTopToBottomThenLeftToRight)
{
    const auto box = [](double x, double y, std::vector<DocNode> paragraphs) {
        return PaperTextBox(QStringLiteral("t"), x, y, 100, std::move(paragraphs));
    };
    const auto text = [](const char *s) { return DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, QString::fromUtf8(s)); };
    const auto para = [](std::vector<DocNode> content) { return DocNode(QStringLiteral("paragraph"), std::nullopt, std::move(content)); };
    Paper paper(QStringLiteral("p"));
    paper.pages.emplace_back(QStringLiteral("a"), 100, 100);
    // The boxes are out of reading order: y 20 comes before y 100, and at y 100 the box at x 50
    // precedes the one at x 300. The topmost box holds no words, so it adds neither text nor a
    // separator.
    paper.pages[0].objects = {box(300, 100, {para({text("right")})}), box(50, 100, {para({text("left")})}),
                              box(0, 20, {para({text("a"), DocNode(QStringLiteral("hardBreak")), text("b")})}),
                              box(0, 0, {para({}), para({DocNode(QStringLiteral("hardBreak"))})})};
    paper.pages.emplace_back(QStringLiteral("b"), 100, 100);
    paper.pages[1].objects = {box(0, 0, {para({text("next")}), para({}), para({text("page")})})};
    // Paragraphs and hard breaks add one newline, boxes and pages a blank line. The empty
    // paragraph between next and page therefore looks like a blank line too.
    EXPECT_EQ(NotabilityExport::typedText(paper), QStringLiteral("a\nb\n\nleft\n\nright\n\nnext\n\npage"));

    paper.pages.resize(1);
    paper.pages[0].objects = {box(0, 0, {para({text("")})})};
    // The limit is a million characters as a reader sees them. After 999,999 letters the flag is
    // the millionth. It takes four UTF-16 units, so the text keeps those four and loses the y.
    paper.pages[0].objects[0].text()->paragraphs[0].content->at(0).text =
        QString(999'999, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") + QStringLiteral("y");
    const QString cut = NotabilityExport::typedText(paper);
    EXPECT_EQ(cut.size(), 999'999 + 4) << "a flag is one character";
}

TEST(NotabilitySessionWriter, WritesWhatTheReaderReadsBack)
{
    NotabilityExport::Input input;
    input.created = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    Paper paper = pagesOf({{612, 792}});
    paper.pages[0].templateName = QStringLiteral("ruled");
    const auto layout = NotabilityExport::Layout::of(paper);

    NotabilityFormat::Curve pen;
    pen.color = QByteArray("\x10\x20\x30\xff", 4);
    pen.width = 1.5;
    pen.points = {0, 0, 1, 1, 2, 2, 3, 3};
    pen.fractionalWidths = std::vector<double>{1, 1.25};
    pen.forces = std::vector<double>{1, 1, 1}; // a count that isn't the anchors': written as ones
    // The copy carries over the three forces. Two points are no Bezier chain, so the marker has
    // two anchors, and its missing widths must come back as two ones.
    NotabilityFormat::Curve marker = pen;
    marker.style = NotabilityFormat::Style::highlighter;
    marker.points = {5, 5, 6, 7};
    marker.fractionalWidths.reset();
    const NotabilityExport::Picture picture{QByteArray("png"), 64, 32};
    std::vector<NotabilityFormat::Image> images = {
        NotabilityExport::placeImage(PaperImage(QStringLiteral("i"), QStringLiteral("r"), 10, 20, 64, 32), picture, {1, 0}, 0),
        NotabilityExport::placeImage(PaperImage(QStringLiteral("j"), QStringLiteral("r"), 10, 20, 64, 32), picture, {1, 0}, 1)};

    int next = 0;
    std::vector<int> order;
    // Numbered UUIDs make the output repeatable, so two runs can be compared byte for byte. The
    // number of calls is checked as well.
    const auto makeUUID = [&] {
        order.push_back(++next);
        return QUuid(uint(next), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    const QString text = QStringLiteral("Typed é\U0001F600");
    const QByteArray bytes = NotabilityExport::sessionPlist(input, QStringLiteral("My Note"), layout, {pen, marker},
                                                            images, text, makeUUID);
    EXPECT_EQ(next, 2 * 2 + 2);
    EXPECT_EQ(bytes, NotabilityExport::sessionPlist(input, QStringLiteral("My Note"), layout, {pen, marker}, images,
                                                    text, [n = 0]() mutable { return QUuid(uint(++n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }))
        << "the UUID source is the only varying input";

    const NotabilityFormat::Session s = NotabilityFormat::session(bytes);
    EXPECT_EQ(s.name, QStringLiteral("My Note"));
    EXPECT_EQ(s.created, input.created);
    EXPECT_EQ(s.paper.size, QStringLiteral("letter"));
    EXPECT_EQ(s.paper.orientation, QStringLiteral("portrait"));
    EXPECT_EQ(s.paper.lineStyle, QStringLiteral("Lines:false:true:0.3333333"));
    EXPECT_EQ(s.paper.identifier, QStringLiteral("Legacy:13"));
    EXPECT_EQ(s.documentWidth, NotabilityFormat::documentWidth);
    EXPECT_TRUE(s.highlighterBehindText);
    EXPECT_EQ(s.text, text);
    EXPECT_EQ(s.pdfCount, 0);
    ASSERT_EQ(s.curves.size(), 2u);
    EXPECT_EQ(s.curves[0].points, pen.points);
    EXPECT_EQ(s.curves[0].color, pen.color);
    EXPECT_EQ(s.curves[0].fractionalWidths, pen.fractionalWidths);
    EXPECT_EQ(s.curves[0].forces, (std::vector<double>{1, 1}));
    EXPECT_EQ(s.curves[1].style, NotabilityFormat::Style::highlighter);
    EXPECT_EQ(s.curves[1].fractionalWidths, (std::vector<double>{1, 1}));
    ASSERT_EQ(s.images.size(), 2u);
    EXPECT_EQ(s.images[1].relativePath, QStringLiteral("Images/Image 2.png"));
    EXPECT_EQ(s.images[1].zIndex, 1);
    EXPECT_EQ(s.images[0].crop, (std::vector<double>{0, 0, 64, 32}));
    EXPECT_EQ((std::vector<double>{s.images[0].x, s.images[0].y, s.images[0].width, s.images[0].height}),
              (std::vector<double>{10, 20, 64, 32}));

    // The first members: "$null", the root, the three first strings, the event manager and its class.
    const KeyedArchive archive(bytes);
    // Finds the nth entry of $objects by hand, because the order of the entries is what is
    // checked. A dictionary holds indices into one object table for both keys and values, so each
    // needs a second lookup. Strings give their text, other objects their class name.
    const auto member = [&](std::int64_t n) -> QString {
        const auto &objects = archive.plist().objects();
        const auto &top = std::get<BinaryPlist::Dictionary>(objects[std::size_t(archive.plist().top())]);
        for (qsizetype i = 0; i < top.keys.size(); ++i) {
            // The key's type is tested first because std::get throws when it isn't a string.
            if (std::get_if<QString>(&objects[std::size_t(top.keys[i])]) && std::get<QString>(objects[std::size_t(top.keys[i])]) == u"$objects") {
                const auto &list = std::get<BinaryPlist::Array>(objects[std::size_t(top.values[i])]);
                const auto o = archive.resolve(list.members.at(qsizetype(n)));
                if (const auto *text = std::get_if<QString>(&o->value()))
                    return *text;
                return o->className().value_or(QStringLiteral("?"));
            }
        }
        return {};
    };
    EXPECT_EQ(member(0), QStringLiteral("$null"));
    EXPECT_EQ(member(1), QStringLiteral("NoteTakingSession"));
    EXPECT_EQ(member(2), QStringLiteral("unsortedNotesKey"));
    EXPECT_EQ(member(3), QStringLiteral("14.12.3"));
    EXPECT_EQ(member(4), QStringLiteral("en_US"));
    EXPECT_EQ(member(5), QStringLiteral("NBCPEventManager"));
    EXPECT_EQ(member(7), QStringLiteral("My Note"));
    EXPECT_EQ(member(8), QString());
}

TEST(NotabilitySessionWriter, AnEmptyPaperStillWritesEveryObject)
{
    // One page stays because the layout takes the paper size from it. Strokes, pictures and text
    // are empty, and the reader has to accept lists without members.
    const Paper paper = pagesOf({{595.28, 841.89}});
    const QByteArray bytes = NotabilityExport::sessionPlist({}, QStringLiteral("Empty"), NotabilityExport::Layout::of(paper),
                                                            {}, {}, QString(), [] { return QUuid(); });
    const auto s = NotabilityFormat::session(bytes);
    EXPECT_TRUE(s.curves.empty());
    EXPECT_TRUE(s.images.empty());
    EXPECT_EQ(s.otherMedia, 0);
    EXPECT_TRUE(s.text.isEmpty());
    EXPECT_EQ(s.paper.size, QStringLiteral("a4"));
}

} // namespace
} // namespace tovra
