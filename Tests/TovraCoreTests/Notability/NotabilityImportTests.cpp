/*
 * Checks the way back, from a Notability session to a paper with pages, pictures, strokes and a
 * text box. NI::paper is the whole path: it scales by the document width, puts pictures and
 * strokes on the page under their middle, sorts them and draws ids from a generator in a fixed
 * order. flatten turns a curve into samples and strokes turns samples into ink sections, and both
 * are also tested directly. Items that can't be placed are skipped and counted, while too many
 * pages or objects throw a Failure with a reason.
 */
#include "TovraNotability/NotabilityImport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra {
namespace {

using NotabilityFormat::Curve;
using NotabilityFormat::Session;
namespace NI = NotabilityImport;

// Gives predictable ids, so a test can see in which order they were asked for. The tests pass
// temporaries, whose counter is gone afterwards. log points to a vector owned by the test, which
// must outlive the call.
struct IdCounter {
    int n = 0;
    std::vector<QString> *log = nullptr;
    QString operator()()
    {
        const QString id = QStringLiteral("id%1").arg(++n);
        if (log)
            log->push_back(id);
        return id;
    }
};

// Two points are too few for a Bezier chain, so this is a plain line with two anchors. The
// colour's length is given because its first byte is zero.
Curve straight(double x0, double y0, double x1, double y1, std::uint8_t style = NotabilityFormat::Style::pen,
           QByteArray color = QByteArray("\x00\x00\x00\xff", 4))
{
    Curve c;
    c.style = style;
    c.color = color;
    c.width = 2;
    c.points = {x0, y0, x1, y1};
    return c;
}

// The pictures share one path, so resources are told apart by position in the image list, which is
// the key of the resource map.
NotabilityFormat::Image placedPicture(double x, double y, double w, double h, std::int64_t z = 0)
{
    NotabilityFormat::Image image;
    image.relativePath = QStringLiteral("Images/p.png");
    image.x = x;
    image.y = y;
    image.width = w;
    image.height = h;
    image.zIndex = z;
    return image;
}

// Failure alone is caught here. Another exception, such as a CodecError, leaves the helper and
// fails the test.
QString conversionReason(const Session &s, const std::map<std::int64_t, QString> &resources = {})
{
    try {
        NI::paper(s, resources, IdCounter());
        return QStringLiteral("(converted)");
    } catch (const NotabilityFormat::Failure &failure) {
        return failure.reason();
    }
}

TEST(NotabilityImport, PlacesPicturesAndStrokesOnThePagesOfTheirMiddles)
{
    Session s;
    // A4 pages are 841.89 high. The first picture's middle is 900 + 50 = 950, so it goes to page
    // two at 900 - 841.89 = 58.11. The second has its middle above the document and stays on page
    // one at -20. The third has no resource under key 2 and is skipped.
    s.images = {placedPicture(10, 900, 50, 100), placedPicture(0, -20, 10, 10), placedPicture(0, 0, 5, 5)};
    // The stroke's middle is y 850, so it goes to page two although it starts on page one, and its
    // first y there is negative. The curve without points is skipped.
    s.curves = {straight(0, 800, 5, 900), Curve()};
    const auto r = NI::paper(s, {{0, QStringLiteral("r0")}, {1, QStringLiteral("r1")}}, IdCounter());
    EXPECT_EQ(r.images, 2);
    EXPECT_EQ(r.skippedImages, 1);
    EXPECT_EQ(r.strokes, 1);
    EXPECT_EQ(r.skippedStrokes, 1);
    ASSERT_EQ(r.paper.pages.size(), 2u);
    EXPECT_EQ(r.paper.size, std::nullopt);
    EXPECT_EQ(r.paper.pages[0].width, 595.28);

    const PaperImage *low = r.paper.pages[1].objects.at(0).image();
    ASSERT_TRUE(low);
    EXPECT_NEAR(low->y, 58.11, 1e-9);
    EXPECT_EQ(low->resourceID, QStringLiteral("r0"));
    EXPECT_EQ(r.paper.pages[0].objects.at(0).image()->y, -20);

    const InkStroke *ink = r.paper.pages[1].objects.at(1).ink();
    ASSERT_TRUE(ink);
    const auto points = ink->inlinePoints();
    // Ink coordinates are stored in twentieths, so -41.89 becomes -837.8 and rounds to -838.
    EXPECT_EQ(points->y.front(), std::lround(-41.89 * 20));
    EXPECT_EQ(points->y.back(), std::lround(58.11 * 20));
    EXPECT_EQ(ink->brush, QStringLiteral("fountain"));
    EXPECT_EQ(ink->channels, InkChannels::none());
}

TEST(NotabilityImport, ScalesByTheDocumentWidthAndNamesOnlyPortraitModelSizes)
{
    // The scale is page width over document width: 612 / 306 = 2 moves y 100 to 200, and without a
    // document width it is 1. A size can shape the page without being named on the paper, as legal
    // does.
    struct Case {
        const char *size, *orientation;
        std::optional<double> documentWidth;
        std::optional<QString> paperSize;
        double pageWidth, pageHeight, strokeY; // a stroke at session y 100
    } cases[] = {
        {"A4", nullptr, std::nullopt, QStringLiteral("a4"), 595.28, 841.89, 100},
        {"A4", "landscape", std::nullopt, std::nullopt, 841.89, 595.28, 100},
        {"A4", "Landscape", std::nullopt, QStringLiteral("a4"), 841.89, 595.28, 100},
        {"legal", nullptr, std::nullopt, std::nullopt, 612, 1008, 100},
        {"letter", nullptr, 306, QStringLiteral("letter"), 612, 792, 200},
    };
    for (const Case &c : cases) {
        Session s;
        s.paper.size = QString::fromLatin1(c.size);
        if (c.orientation)
            s.paper.orientation = QString::fromLatin1(c.orientation);
        s.documentWidth = c.documentWidth;
        s.curves = {straight(0, 100, 0, 100)};
        const auto r = NI::paper(s, {}, IdCounter());
        EXPECT_EQ(r.paper.size, c.paperSize) << c.size;
        EXPECT_EQ(r.paper.pages[0].width, c.pageWidth) << c.size;
        EXPECT_EQ(r.paper.pages[0].height, c.pageHeight) << c.size;
        EXPECT_EQ(r.paper.pages[0].objects[0].ink()->box[1], c.strokeY) << c.size;
    }
}

TEST(NotabilityImport, OrdersPageObjectsAndCallsTheGeneratorInItsOrder)
{
    Session s;
    // Blank lines at the end go, while the empty line in the middle stays as a paragraph without
    // content.
    s.text = QStringLiteral("Typed\n\nmore\n \t\n");
    // Pictures are sorted by z index, with ties in list order: b has 0, then a and c share 2.
    s.images = {placedPicture(0, 0, 5, 5, 2), placedPicture(10, 0, 5, 5, 0), placedPicture(20, 0, 5, 5, 2)};
    s.curves = {straight(0, 0, 1, 1), straight(0, 0, 2, 2, NotabilityFormat::Style::highlighter)};
    std::vector<QString> log;
    // The flag moves the highlighter before the pen. Ids follow the order of the curves, not of
    // the page, so the pen keeps id5 even when it comes last.
    for (const bool behind : {true, false}) {
        s.highlighterBehindText = behind;
        log.clear();
        const auto r = NI::paper(s, {{0, QStringLiteral("a")}, {1, QStringLiteral("b")}, {2, QStringLiteral("c")}},
                                 IdCounter{0, &log});
        const auto &objects = r.paper.pages.at(0).objects;
        ASSERT_EQ(objects.size(), 6u);
        EXPECT_EQ(objects[0].image()->resourceID, QStringLiteral("b"));
        EXPECT_EQ(objects[1].image()->resourceID, QStringLiteral("a"));
        EXPECT_EQ(objects[2].image()->resourceID, QStringLiteral("c"));
        const PaperTextBox *box = objects[3].text();
        ASSERT_TRUE(box);
        // The text box leaves 36 on both sides, hence 72 less than the page width.
        EXPECT_EQ(box->x, 36);
        EXPECT_EQ(box->width, 595.28 - 72);
        ASSERT_EQ(box->paragraphs.size(), 3u);
        EXPECT_FALSE(box->paragraphs[1].content);
        EXPECT_EQ(box->paragraphs[2].content->at(0).text, QStringLiteral("more"));
        EXPECT_EQ(objects[4].ink()->brush, behind ? QStringLiteral("highlighter") : QStringLiteral("fountain"));
        // paper, three pictures, two sections, the page, the text box
        EXPECT_EQ(r.paper.id, QStringLiteral("id1"));
        EXPECT_EQ(objects[1].id(), QStringLiteral("id2"));
        EXPECT_EQ(objects[5].id(), behind ? QStringLiteral("id5") : QStringLiteral("id6"));
        EXPECT_EQ(r.paper.pages[0].id, QStringLiteral("id7"));
        EXPECT_EQ(box->id, QStringLiteral("id8"));
        EXPECT_EQ(log.size(), 8u);
    }

    Session empty;
    // Whitespace alone makes no text box, but the paper still gets a page.
    empty.text = QStringLiteral(" \n\t");
    const auto r = NI::paper(empty, {}, IdCounter());
    ASSERT_EQ(r.paper.pages.size(), 1u);
    EXPECT_TRUE(r.paper.pages[0].objects.empty());
}

TEST(NotabilityImport, StyleWidthAndPressure)
{
    const auto with = [](Curve c) { return NI::strokes(c, NI::flatten(c), 1, 0, IdCounter()).at(0); };
    const auto alpha = [](int a) { return QByteArray("\xff\x80\x00", 3) + char(a); };
    const std::uint8_t pen = 3, highlighter = 4, pencil = 5;
    // Pen opacity is alpha over 255, rounded to two decimals, no lower than 0.05 and left out when
    // full. A highlighter is already full at 189, so 128 gives 0.68. A solid pencil becomes 0.6,
    // and the unknown style 9 is handled like a pen.
    struct Case {
        std::uint8_t style;
        int alpha; // -1: three colour bytes only
        const char *brush;
        std::optional<double> opacity;
    } cases[] = {
        {pen, 255, "fountain", std::nullopt}, {pen, 1, "fountain", 0.05},
        {highlighter, 128, "highlighter", 0.68}, {highlighter, 188, "highlighter", 1},
        {highlighter, 189, "highlighter", std::nullopt}, {highlighter, -1, "highlighter", std::nullopt},
        {pencil, 255, "pencil", 0.6}, {pencil, -1, "pencil", 0.6}, {pencil, 0, "pencil", 0.05},
        {9, 128, "fountain", 0.5},
    };
    for (const Case &c : cases) {
        const InkStroke s = with(straight(0, 0, 1, 1, c.style, c.alpha < 0 ? QByteArray("\xff\x80\x00", 3) : alpha(c.alpha)));
        EXPECT_EQ(s.brush, QString::fromLatin1(c.brush)) << int(c.style) << " " << c.alpha;
        EXPECT_EQ(s.opacity, c.opacity) << int(c.style) << " " << c.alpha;
        EXPECT_EQ(s.color, QStringLiteral("#FF8000"));
    }
    EXPECT_EQ(NI::hex(QByteArray("\x0a", 1)), QStringLiteral("#0A"));

    // Widths that are zero, negative or NaN fall back to 1.5. The others are held between 0.1 and
    // 200 and rounded to two decimals.
    for (const auto &[width, expected] : std::vector<std::pair<double, double>>{
             {0, 1.5}, {-1, 1.5}, {NAN, 1.5}, {0.05, 0.1}, {500, 200}, {2.346, 2.35}}) {
        Curve c = straight(0, 0, 1, 1);
        c.width = width;
        EXPECT_EQ(with(c).width, expected) << width;
    }
    Curve soft = straight(0, 0, 1, 1, pencil);
    soft.width = 10;
    EXPECT_EQ(with(soft).width, 5.5);
    EXPECT_EQ(with(soft).channels, InkChannels::none());
    // A force of NaN counts as 0, and 2 is cut to 1 before scaling to 255.
    soft.forces = std::vector<double>{NAN, 2};
    EXPECT_EQ(with(soft).inlinePoints()->p, (std::vector<std::int32_t>{0, 255}));

    Curve fountain;
    fountain.points = {0, 0, 1, 0, 2, 0};
    // Widths this close to 1 count as even, so no pressure channel is made.
    fountain.fractionalWidths = std::vector<double>{1.005, 0.995, 1};
    EXPECT_EQ(with(fountain).channels, InkChannels::none());
    // The exporter's width formula reversed: 0.5 + (1.55 - 1) / 1.1 = 1 gives 255, and a width of
    // 1 gives 0.5, stored as 128.
    fountain.fractionalWidths = std::vector<double>{1.55, 1, 0.45};
    EXPECT_EQ(with(fountain).inlinePoints()->p, (std::vector<std::int32_t>{255, 128, 0}));
}

TEST(NotabilityImport, FlattensBezierChainsAndCutsLongStrokes)
{
    Curve still;
    still.points = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(NI::flatten(still).size(), 2u); // the start and one step to the end anchor
    Curve long_;
    // Steps are about two units long, with at most 16 per segment: the first, 300 long, is capped
    // at 16. Widths are blended between anchors, so halfway from 1 to 3 gives 2.
    long_.points = {0, 0, 100, 0, 200, 0, 300, 0, 300, 10, 300, 20, 300, 30};
    long_.fractionalWidths = std::vector<double>{1, 3};
    const auto samples = NI::flatten(long_);
    ASSERT_EQ(samples.size(), 1u + 16 + 15); // second segment 30 long: 15 steps
    EXPECT_EQ(samples[16].x, 300);
    EXPECT_EQ(samples[16].width, 3);
    EXPECT_EQ(samples[8].width, 2);
    EXPECT_EQ(samples.back().width, 1); // the third anchor has no value of its own

    // A section holds 50,000 samples and the next one repeats its last, so the line has no gap.
    // 50,001 samples leave one over, which makes two with the repeated one. 100,000 need a third
    // section because the second brings just 49,999 new samples.
    for (const auto &[count, sections, lastSize] :
         std::vector<std::tuple<int, std::size_t, std::int64_t>>{{50000, 1, 50000}, {50001, 2, 2}, {100000, 3, 2}}) {
        std::vector<NI::Sample> many;
        for (int i = 0; i < count; ++i)
            many.push_back({double(i % 100), 0});
        const auto out = NI::strokes(straight(0, 0, 1, 1), many, 1, 0, IdCounter());
        ASSERT_EQ(out.size(), sections) << count;
        EXPECT_EQ(out.back().count, lastSize) << count;
        if (sections > 1) {
            EXPECT_EQ(out[1].inlinePoints()->x.front(), out[0].inlinePoints()->x.back());
        }
    }
}

TEST(NotabilityImport, TransformsPicturesAboutTheirCentre)
{
    // The offsets keep the centre (10, 50) in place: a quarter turn sends it to (-50, 10), so 60
    // and 40 are added. Angles wrap at 360, and an infinite one gives no transform.
    struct Case {
        double rotation;
        bool h, v;
        std::optional<PaperTransform> expected;
    } cases[] = {
        {90, false, false, PaperTransform{0, 1, -1, 0, 60, 40}},
        {450, false, false, PaperTransform{0, 1, -1, 0, 60, 40}},
        {360, false, false, std::nullopt},
        {0, false, false, std::nullopt},
        {INFINITY, false, false, std::nullopt},
        {0, true, false, PaperTransform{-1, 0, 0, 1, 20, 0}},
        {-90, false, false, PaperTransform{0, -1, 1, 0, -40, 60}},
    };
    for (const Case &c : cases) {
        NotabilityFormat::Image image = placedPicture(0, 0, 1, 1);
        image.rotation = c.rotation;
        image.flippedHorizontally = c.h;
        image.flippedVertically = c.v;
        const auto t = NI::transform(image, 10, 50);
        EXPECT_EQ(t, c.expected) << c.rotation;
        if (t) {
            // Negative zero equals zero, so the comparison above would not notice it.
            for (double v : t->values())
                EXPECT_FALSE(v == 0 && std::signbit(v)) << "a rounded zero is a plain zero";
        }
    }
}

TEST(NotabilityImport, RefusesWhatAPaperNoteCannotHold)
{
    Session s;
    // The middle lies half a unit into page 1000, the last one permitted. One page further is
    // refused, and so is 1e300, whose page number fits no integer type.
    s.images = {placedPicture(0, 841.89 * 999, 1, 1)};
    EXPECT_EQ(NI::paper(s, {{0, QStringLiteral("r")}}, IdCounter()).paper.pages.size(), 1000u);
    s.images = {placedPicture(0, 841.89 * 1000, 1, 1)};
    EXPECT_EQ(conversionReason(s, {{0, QStringLiteral("r")}}), QStringLiteral("more pages than a Paper Note holds (1000)"));
    s.images = {placedPicture(0, 1e300, 1, 1)};
    EXPECT_EQ(conversionReason(s, {{0, QStringLiteral("r")}}), QStringLiteral("more pages than a Paper Note holds (1000)"));

    Session full;
    full.text = QStringLiteral("words");
    // The text box counts too: 4999 strokes and one box fill the page to exactly 5000.
    full.curves.assign(4999, straight(0, 0, 1, 1));
    EXPECT_EQ(conversionReason(full), QStringLiteral("(converted)"));
    full.curves.push_back(straight(0, 0, 1, 1));
    EXPECT_EQ(conversionReason(full), QStringLiteral("page 1 has more than 5000 objects"));

    // Beyond the paper's coordinate limits: skipped and counted, so the store always takes the paper.
    Session far;
    // Both pictures have a resource, so the first is dropped for its position alone.
    far.images = {placedPicture(200'000, 0, 1, 1), placedPicture(0, 0, 1, 1)};
    far.curves = {straight(0, 0, 150'000, 0), straight(0, 0, 1, 1)};
    const auto kept = NI::paper(far, {{0, QStringLiteral("r")}, {1, QStringLiteral("r")}}, IdCounter());
    EXPECT_EQ(kept.skippedImages, 1);
    EXPECT_EQ(kept.images, 1);
    EXPECT_EQ(kept.skippedStrokes, 1);
    EXPECT_EQ(kept.strokes, 1);
    EXPECT_EQ(kept.paper.pages.at(0).objects.size(), 2u);

    Session wide;
    wide.documentWidth = 36;
    // The scale is 595.28 / 36, so x grows to about 66 million. The ink codec refuses that with
    // its own exception, not with a Failure.
    wide.curves = {straight(4'000'000, 0, 1, 1)};
    EXPECT_THROW(NI::paper(wide, {}, IdCounter()), InkCodec::CodecError);
}

} // namespace
} // namespace tovra
