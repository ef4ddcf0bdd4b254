/*
 * Projects block lists into attributed text, reads them back and compares the two as debug dumps.
 * Most tests go through Projection::attributedString and Projection::blocks; the scanning tests
 * call the paragraph helpers on plain strings instead, and others read single attributes at an
 * offset. Two things are shared across tests: one EditorStyle, and the static scan window inside
 * Projection, which a test changes through a scoped guard. Offsets throughout count UTF-16 units,
 * with a line feed ending each block and U+2028 standing for a break inside one.
 */
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace fixtures;

// Restores the production scan window when a test lowered it.
struct ScanWindow {
    // The window is static state of Projection, so it affects every scan in the process until the
    // guard goes out of scope.
    explicit ScanWindow(qsizetype units) { Projection::setScanWindowForTesting(units); }
    // Writes the fixed value 4096 instead of the value found on entry, so guards must not be
    // nested: the inner one would end the outer one's setting early. This number has to follow the
    // production default if that changes.
    ~ScanWindow() { Projection::setScanWindowForTesting(4096); }
};

// Built on first use and then shared by the tests, so nothing here may alter it. The 15 is the
// body size that the dump test expects to see as "Display(15".
EditorStyle &projectionStyle()
{
    static EditorStyle s(15, false);
    return s;
}

// Makes the separators readable in expected strings and failure output: a line feed shows as \n,
// U+2028 as \L and the object replacement character U+FFFC as \O.
QString visible(const QString &s)
{
    QString out = s;
    out.replace(QChar(u'\n'), QStringLiteral("\\n"));
    out.replace(QChar(u'\u2028'), QStringLiteral("\\L"));
    out.replace(QChar(u'\uFFFC'), QStringLiteral("\\O"));
    return out;
}

// Runs under whatever scan window is current, which lets two tests share it. The trace names the
// fixture, since a failed expectation doesn't stop the loop.
void expectRoundTrips()
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const AttributedText text = Projection::attributedString(fixture.blocks, projectionStyle());
        // One line feed per block, so breaks inside a block must have become something else. An
        // empty block list still projects to one line feed, so a fixture without blocks would fail
        // here.
        EXPECT_EQ(text.string().count(QChar(u'\n')), qsizetype(fixture.blocks.size()));
        // Comparing dumps gives a readable difference on failure, but a field that the dump leaves
        // out would go unchecked.
        EXPECT_EQ(debugDump(Projection::blocks(text)), debugDump(fixture.blocks));
    }
}

TEST(Projection, EveryFixtureRoundTrips)
{
    expectRoundTrips();
}

// With windows of four units, longer paragraphs no longer fit in one window. The same expectations
// must hold, because the window size may change how the scan runs but not what it finds.
TEST(Projection, EveryFixtureRoundTripsWithTinyScanWindows)
{
    ScanWindow window(4);
    expectRoundTrips();
}

TEST(Projection, ReadingNormalisesInlines)
{
    const TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    // Each case holds a block, the projected string as visible() spells it, and the block expected
    // back, which differs from the input wherever reading normalises. For example "one\r\ntwo"
    // projects with a single U+2028 for the pair and comes back as run, hard break, run. In a code
    // block the same separator comes back as a line feed within one unmarked run.
    struct Case {
        const char *name;
        Block in;
        const char *text;
        Block out;
    } cases[] = {
        {"no blocks", Block{}, "\\n", Block{}},
        {"crlf inside an inline", textBlock(BlockKind::paragraph(), {run(QStringLiteral("one\r\ntwo"))}),
         "one\\Ltwo\\n",
         textBlock(BlockKind::paragraph(), {run(QStringLiteral("one")), Inline::hardBreak(), run(QStringLiteral("two"))})},
        {"trailing line feed", textBlock(BlockKind::paragraph(), {run(QStringLiteral("end\n"))}), "end\\L\\n",
         textBlock(BlockKind::paragraph(), {run(QStringLiteral("end")), Inline::hardBreak()})},
        {"code block keeps lines, drops marks",
         textBlock(BlockKind::codeBlock(QStringLiteral("js")),
                   {run(QStringLiteral("a\n"), MarkSet::bold, QStringLiteral("https://x.org")), run(QStringLiteral("b"))}),
         "a\\Lb\\n", textBlock(BlockKind::codeBlock(QStringLiteral("js")), {run(QStringLiteral("a\nb"))})},
        {"equal neighbours merge",
         textBlock(BlockKind::paragraph(), {run(QStringLiteral("a"), MarkSet::bold, std::nullopt, red),
                                            run(QStringLiteral("b"), MarkSet::bold, std::nullopt, red),
                                            run(QStringLiteral("c"), MarkSet::italic)}),
         "abc\\n",
         textBlock(BlockKind::paragraph(), {run(QStringLiteral("ab"), MarkSet::bold, std::nullopt, red),
                                            run(QStringLiteral("c"), MarkSet::italic)})},
        {"code run loses link and colour",
         textBlock(BlockKind::paragraph(),
                   {run(QStringLiteral("x"), {MarkSet::italic, MarkSet::code}, QStringLiteral("https://x.org"), red)}),
         "x\\n", textBlock(BlockKind::paragraph(), {run(QStringLiteral("x"), {MarkSet::italic, MarkSet::code})})},
        {"empty inlines vanish", textBlock(BlockKind::paragraph(), {run(QString()), run(QStringLiteral("a"))}), "a\\n",
         para(QStringLiteral("a"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case needs an empty list, which a single Block can't express, so its input is
        // swapped here by name. Going through string_view compares the characters; comparing the
        // const char pointers would not. Renaming that case without changing this line would
        // project one default block instead.
        const std::vector<Block> in = std::string_view(c.name) == "no blocks" ? std::vector<Block>{}
                                                                               : std::vector<Block>{c.in};
        const AttributedText text = Projection::attributedString(in, projectionStyle());
        EXPECT_EQ(visible(text.string()), QString::fromUtf8(c.text));
        EXPECT_EQ(debugDump(Projection::blocks(text)), debugDump({c.out}));
    }
    // Text without even a terminator still reads as one default block, so callers get at least one
    // block back from empty text.
    EXPECT_EQ(debugDump(Projection::blocks(AttributedText())), debugDump({Block{}}));
}

// A picture takes two units, its own character and the line feed. Text inserted between them
// shares the picture's paragraph, and reading drops it instead of making a second block or
// changing the atom.
TEST(Projection, AtomParagraphReadsBackAsTheAtomAlone)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("pic");
    AttributedText text = Projection::attributedString({atom(BlockKind::image(image))}, projectionStyle());
    // The inserted text takes the attributes found on the picture itself apart from Marks, so it
    // differs from its surroundings as little as possible.
    const AttributeSet typed = text.attributes(0).without(AttributeKey::Marks);
    text.replaceCharacters(TextRange(1, 0), QStringLiteral("typed"), typed);
    const auto blocks = Projection::blocks(text);
    // Stops here on a wrong count, as a stray second block is easier to recognise from the number
    // than from the dumps.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(debugDump(blocks), debugDump({atom(BlockKind::image(image))}));
}

// A caption takes its alignment from the picture before it unless that picture wraps. The expected
// field is what captionAlignment reports, the drawn field what the paragraph style holds: left is
// reported as left but drawn as natural, while a centred picture that wraps reports nothing and is
// drawn natural too.
TEST(Projection, CaptionAlignmentFollowsTheNonWrappingPicture)
{
    struct Case {
        const char *name;
        std::optional<ImageAttributes::Alignment> alignment;
        std::optional<ImageAttributes::Wrap> wrap;
        std::optional<ImageAttributes::Alignment> expected;
        ParagraphStyle::Alignment drawn;
    } cases[] = {
        {"centred", ImageAttributes::Alignment::center, std::nullopt, ImageAttributes::Alignment::center,
         ParagraphStyle::Alignment::center},
        {"right", ImageAttributes::Alignment::right, std::nullopt, ImageAttributes::Alignment::right,
         ParagraphStyle::Alignment::right},
        {"left", ImageAttributes::Alignment::left, std::nullopt, ImageAttributes::Alignment::left,
         ParagraphStyle::Alignment::natural},
        {"wrapping", ImageAttributes::Alignment::center, ImageAttributes::Wrap::left, std::nullopt,
         ParagraphStyle::Alignment::natural},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageAttributes image;
        image.resourceID = QStringLiteral("pic");
        image.alignment = c.alignment;
        image.wrap = c.wrap;
        const AttributedText text = Projection::attributedString(
            {para(QStringLiteral("a")), atom(BlockKind::image(image)), textBlock(BlockKind::caption(), {run(QStringLiteral("c"))})},
            projectionStyle());
        // Offset 4 is the caption's first unit: "a" and its line feed take 0 and 1, the picture
        // and its line feed 2 and 3. Changing the blocks before the caption moves this offset.
        EXPECT_EQ(Projection::captionAlignment(text, 4), c.expected);
        const auto *display = text.attribute(AttributeKey::Display, 4)->as<DisplayAttributes>();
        ASSERT_TRUE(display);
        EXPECT_EQ(display->paragraphStyle->alignment, c.drawn);
    }
}

TEST(Projection, ParagraphScanning)
{
    const QString two = QStringLiteral("ab\ncd\n");
    // The expected range leaves out the terminator, and the flag tells whether one follows. In
    // "ab\ncd\n" the range 0+3 ends right after the first line feed and yields one paragraph,
    // while 0+4 touches "c" and yields two. A caret at 2, in front of the line feed, belongs to
    // "ab"; a caret at 6, behind the last one, gives an empty paragraph without a terminator.
    struct Case {
        TextRange range;
        std::vector<Projection::Paragraph> expected;
    } cases[] = {
        {{0, 3}, {{{0, 2}, true}}},
        {{0, 4}, {{{0, 2}, true}, {{3, 2}, true}}},
        {{6, 0}, {{{6, 0}, false}}},
        {{4, 0}, {{{3, 2}, true}}},
        {{2, 0}, {{{0, 2}, true}}},
    };
    // The smallest window, one unit, puts a window boundary between every two characters, so an
    // off-by-one at a boundary would show.
    for (qsizetype window : {4096, 4, 1}) {
        ScanWindow w(window);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << "window " << window << " range " << c.range.location << "+"
                                            << c.range.length);
            EXPECT_EQ(Projection::paragraphs(two, c.range), c.expected);
        }
        const QString five = QStringLiteral("ab\ncd");
        // A line feed belongs to the paragraph it ends, so offset 2 leads back to 0 and offset 3
        // starts the next one. Offsets outside the text are clamped: 99 acts like the end and -5
        // like the start.
        EXPECT_EQ(Projection::paragraphStart(five, 3), 3);
        EXPECT_EQ(Projection::paragraphStart(five, 2), 0);
        EXPECT_EQ(Projection::paragraphStart(five, 99), 3);
        EXPECT_EQ(Projection::nextTerminator(five, 3), std::nullopt);
        EXPECT_EQ(Projection::nextTerminator(five, -5), 2);
    }
}

TEST(Projection, LongParagraphsAcrossWindowBoundaries)
{
    // The layout is x at 0, a line feed at 1, y from 2 to 10001, a line feed at 10002 and z at
    // 10003. The middle paragraph is longer than two windows of 4096, so both directions must
    // carry on past a window that holds no terminator.
    const QString longText = QStringLiteral("x\n") + QString(10000, QChar(u'y')) + QStringLiteral("\nz");
    for (qsizetype window : {4096, 4}) {
        SCOPED_TRACE(window);
        ScanWindow w(window);
        EXPECT_EQ(Projection::paragraphStart(longText, 9000), 2);
        EXPECT_EQ(Projection::nextTerminator(longText, 2), 10002);
        EXPECT_EQ(Projection::paragraph(longText, 5000), (Projection::Paragraph{{2, 10000}, true}));
        EXPECT_EQ(Projection::paragraph(longText, 10003), (Projection::Paragraph{{10003, 1}, false}));
    }
}

TEST(Projection, BlockAttributeFallsBackToPlainParagraph)
{
    // The Block attribute is present but holds a string, not a block value. Reading it must give
    // the plain paragraph, just as offsets 3 (the end of the text) and -1 do.
    AttributedText text(QStringLiteral("ab\n"), AttributeSet({{AttributeKey::Block, AttributeValue(QStringLiteral("x"))}}));
    EXPECT_EQ(Projection::blockAttribute(text, 0), BlockAttribute::paragraph());
    EXPECT_EQ(Projection::blockAttribute(text, 3), BlockAttribute::paragraph());
    EXPECT_EQ(Projection::blockAttribute(text, -1), BlockAttribute::paragraph());
}

// The dump has one line per attribute run. The heading and its line feed form one run, "bold" the
// second, and the hard break with the closing line feed the third, as neither of those carries the
// bold mark.
TEST(Projection, ProjectedTextDump)
{
    const ListLevel bullet = level(ListKind::bullet(), "B");
    const AttributedText text = Projection::attributedString(
        {heading(2, QStringLiteral("Title"), fixedID(1)),
         textBlock(BlockKind::paragraph(), {run(QStringLiteral("bold"), MarkSet::bold), Inline::hardBreak()},
                   at({bullet}))},
        projectionStyle());
    const QString dump = text.debugDump();
    const QStringList lines = dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Splitting at line feeds works because the dump escapes those inside the text. The assertion
    // guards the indexing below and prints the whole dump when the runs divide differently.
    ASSERT_EQ(lines.size(), 3) << qPrintable(dump);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\"Title\\n\""))) << qPrintable(lines[0]);
    // A level 2 heading is drawn at 23 over the body size of 15.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Display(23 bold"))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"bold\""))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Display(15 semibold"))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("listMarker=\"\u2022\""))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"\\L\\n\""))) << qPrintable(lines[2]);
    EXPECT_TRUE(lines[2].contains(QStringLiteral("marks=0"))) << qPrintable(lines[2]);
}

} // namespace
} // namespace tovra
