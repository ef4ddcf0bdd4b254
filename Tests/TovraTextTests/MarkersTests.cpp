/*
 * Checks the list markers and display attributes that EditorStyle derives from blocks. Projection
 * builds styled text from a whole document and so gives the expected result; restyle and
 * refreshMarkers then work on that text in place and must agree with it or differ in known ways. A
 * partial restyle can number a list from what lies near its range, so a structural edit needs
 * refreshMarkers afterwards to correct the items that follow. Most tests use one shared style and
 * compare markers as a single string.
 */
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace fixtures;

// Built on first call and then shared, so tests must not leave it changed. The highlight test
// makes its own styles because contrast is chosen in the constructor.
EditorStyle &markerStyle()
{
    static EditorStyle s(15, false);
    return s;
}

// The marker at each paragraph's start, "-" for none, joined by spaces.
QString markers(const AttributedText &text)
{
    QStringList out;
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        // An empty full range has no character to carry an attribute, so it adds no entry to the
        // result.
        if (p.full().length == 0)
            continue;
        const AttributeValue *v = text.attribute(AttributeKey::ListMarker, p.content.location);
        out << (v && v->asString() ? *v->asString() : QStringLiteral("-"));
    }
    return out.join(QLatin1Char(' '));
}

// The id ties items together: paragraphs with the same id count as one list, even when each builds
// its own level. A null type gives an empty JSON value, which means decimal numbers.
ListLevel ordered(const char *id, std::int64_t start, const char *type)
{
    return ListLevel(ListKind::ordered(), QString::fromLatin1(id), start,
                     type ? JSONValue(QString::fromLatin1(type)) : JSONValue());
}

// Falls back to one static default object when the attribute is absent, so a check fails on a
// value instead of dereferencing null. Callers keep the text alive while they use the returned
// reference.
const DisplayAttributes &display(const AttributedText &text, qsizetype index)
{
    static const DisplayAttributes none;
    const AttributeValue *v = text.attribute(AttributeKey::Display, index);
    return v && v->as<DisplayAttributes>() ? *v->as<DisplayAttributes>() : none;
}

TEST(ListMarkers, Numbering)
{
    struct Case {
        std::int64_t n;
        const char *type;
        const char *expected;
    } cases[] = {
        {1, "a", "a."},       {26, "a", "z."},      {27, "a", "aa."},   {28, "A", "AB."}, {702, "a", "zz."},
        {703, "a", "aaa."},   {0, "a", "0."},       {4, "i", "iv."},    {1994, "I", "MCMXCIV."},
        {3999, "I", "MMMCMXCIX."}, {4000, "I", "4000."}, {0, "I", "0."}, {7, nullptr, "7."}, {7, "x", "7."},
    };
    // Letters count without a zero digit: 27 is 26 + 1, "aa"; 702 is 26 * 26 + 26, "zz"; 703
    // starts three letters. Roman numerals cover 1 to 3999. Zero, numbers beyond the Roman range
    // and unknown types such as "x" fall back to decimal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(EditorStyle::orderedMarker(c.n, c.type ? JSONValue(QString::fromLatin1(c.type)) : JSONValue()),
                  QString::fromUtf8(c.expected));
    }
    // A type that is JSON but not a string also falls back to decimal.
    EXPECT_EQ(EditorStyle::orderedMarker(1, JSONValue(1)), QStringLiteral("1."));
    // At the largest 64-bit value the count must stay put, since signed overflow is undefined in
    // C++.
    EXPECT_EQ(EditorStyle::number(std::numeric_limits<std::int64_t>::max(), 1),
              std::numeric_limits<std::int64_t>::max());
}

TEST(ListMarkers, ProjectionMarksListsForward)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    const ListLevel b3 = level(ListKind::bullet(), "B3");
    const ListLevel b4 = level(ListKind::bullet(), "B4");
    const ListLevel task = level(ListKind::task(), "T");
    const ListLevel quote = level(ListKind::quote(), "Q");
    // Three bullet signs repeat by depth, so the fourth level shows the first again. A
    // continuation gets no marker and takes no number, giving "1. - 2. 3.". A plain paragraph
    // between items does not reset the count either, and a quote level has no marker of its own.
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        const char *expected;
    } cases[] = {
        {"bullets by depth",
         {para(QStringLiteral("1"), at({b1})), para(QStringLiteral("2"), at({b1, b2})),
          para(QStringLiteral("3"), at({b1, b2, b3})), para(QStringLiteral("4"), at({b1, b2, b3, b4}))},
         "\u2022 \u25E6 \u25AA \u2022"},
        {"letters", {para(QStringLiteral("a"), at({ordered("O", 1, "a")})), para(QStringLiteral("b"), at({ordered("O", 1, "a")})),
                     para(QStringLiteral("c"), at({ordered("O", 1, "a")}))}, "a. b. c."},
        {"roman from 4", {para(QStringLiteral("a"), at({ordered("O", 4, "I")})), para(QStringLiteral("b"), at({ordered("O", 4, "I")})),
                          para(QStringLiteral("c"), at({ordered("O", 4, "I")}))}, "IV. V. VI."},
        {"decimal with a continuation",
         {para(QStringLiteral("a"), at({ordered("O", 1, nullptr)})), para(QStringLiteral("more"), continuing({ordered("O", 1, nullptr)})),
          para(QStringLiteral("b"), at({ordered("O", 1, nullptr)})), para(QStringLiteral("c"), at({ordered("O", 1, nullptr)}))},
         "1. - 2. 3."},
        {"forward count runs through other paragraphs",
         {para(QStringLiteral("a"), at({ordered("O", 1, nullptr)})), para(QStringLiteral("gap")),
          para(QStringLiteral("b"), at({ordered("O", 1, nullptr)}))},
         "1. - 2."},
        {"tasks and containers",
         {para(QStringLiteral("done"), at({task}, true)), para(QStringLiteral("open"), at({task})),
          para(QStringLiteral("q"), at({quote}))},
         "\u2611 \u2610 -"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The bullet and checkbox signs are outside Latin-1, so the expected strings are read as
        // UTF-8.
        EXPECT_EQ(markers(Projection::attributedString(c.blocks, markerStyle())), QString::fromUtf8(c.expected));
    }
}

TEST(ListMarkers, RestyleCountsBackwards)
{
    const ListLevel outer = ordered("O", 1, nullptr);
    const ListLevel inner = ordered("I", 1, nullptr);
    const ListLevel deep = level(ListKind::bullet(), "D");
    const std::vector<Block> blocks{para(QStringLiteral("a"), at({outer})),  para(QStringLiteral("b"), at({outer, inner})),
                                    para(QStringLiteral("x"), at({outer, inner, deep})),
                                    para(QStringLiteral("c"), at({outer, inner})), para(QStringLiteral("gap")),
                                    para(QStringLiteral("d"), at({outer})),  para(QStringLiteral("e"), at({outer}))};
    AttributedText text = Projection::attributedString(blocks, markerStyle());
    // The items nested under the outer list do not advance it: "a" is 1 and "d" is 2, although
    // three inner paragraphs and a gap lie between them. "x" is at depth three and shows the third
    // bullet sign.
    EXPECT_EQ(markers(text), QStringLiteral("1. 1. \u25AA 2. - 2. 3."));

    // Restyling from the inner item "c" onwards: the deeper item is passed, not counted;
    // "d" is the first of its list in this pass and the gap stops its count; "e" follows it.
    const qsizetype c = text.string().indexOf(QStringLiteral("c\n"));
    markerStyle().restyle(text, TextRange(c, text.length() - c), std::nullopt, true, false);
    // "c" is still 2, because counting back passes "x" and finds "b". "d" drops from 2 to 1 and
    // "e" from 3 to 2, which is why a restyle of part of a text is not enough to number it.
    EXPECT_EQ(markers(text), QStringLiteral("1. 1. \u25AA 2. - 1. 2."));
}

TEST(Restyle, OneParagraphVersusStructuralEdit)
{
    const ListLevel o = ordered("O", 1, nullptr);
    TextStorage storage(Projection::attributedString(
        {para(QStringLiteral("one"), at({o})), para(QStringLiteral("two"), at({o})), para(QStringLiteral("three"), at({o}))},
        markerStyle()));
    int reports = 0;
    storage.setProcessEditingHandler([&](const TextStorage::EditReport &) { ++reports; });
    // Returns how many edit reports the call caused, so the earlier insertion does not add to the
    // figure.
    auto reportsDuring = [&](auto &&fn) {
        const int before = reports;
        fn();
        return reports - before;
    };

    // Typing inside "two" keeps its marker and rewrites only that paragraph.
    const AttributeSet typing = storage.text().attributes(4);
    storage.replaceCharacters(TextRange(5, 0), QStringLiteral("X"), typing.without(AttributeKey::Display));
    const AttributedText before = storage.snapshot();
    // One report means that restyle groups its changes into a single edit, so a listener reacts
    // once.
    EXPECT_EQ(reportsDuring([&] { markerStyle().restyle(storage, TextRange(5, 1), std::nullopt, false, true); }), 1);
    EXPECT_EQ(markers(storage.text()), QStringLiteral("1. 2. 3."));
    // The typed character must end up with the same attributes as its neighbour, or the paragraph
    // would hold two runs that ought to be one.
    EXPECT_EQ(storage.text().attributes(5), storage.text().attributes(4));
    EXPECT_EQ(storage.text().attributedSubstring(TextRange(0, 4)), before.attributedSubstring(TextRange(0, 4)));

    // A new item before "two" is a structural edit: restyle it, then renumber the run after it.
    const AttributeSet item = storage.text().attributes(0);
    // The new item copies the attributes of "one", including its marker "1.", so it shows the
    // wrong number until it is restyled.
    storage.replaceCharacters(TextRange(4, 0), QStringLiteral("new\n"), item);
    markerStyle().restyle(storage, TextRange(4, 4), std::nullopt, true, false);
    // Restyle reaches just the new item, which becomes 2; the old second item still says 2 as
    // well.
    EXPECT_EQ(markers(storage.text()), QStringLiteral("1. 2. 2. 3."));
    // Starts at the new item and runs to the end, so the items after it move to 3 and 4.
    markerStyle().refreshMarkers(storage, TextRange(4, storage.length() - 4));
    EXPECT_EQ(markers(storage.text()), QStringLiteral("1. 2. 3. 4."));
    // Turning the text back into blocks shows that the edits changed the content as intended and
    // that renumbering did not disturb the list structure.
    EXPECT_EQ(debugDump(Projection::blocks(storage.text())),
              debugDump({para(QStringLiteral("one"), at({o})), para(QStringLiteral("new"), at({o})),
                         para(QStringLiteral("tXwo"), at({o})), para(QStringLiteral("three"), at({o}))}));
}

// Projection and restyle reach the same attributes by separate routes, so a styling rule changed
// in one must be changed in the other. The whole text is restyled, because a part could be
// numbered differently, and both restyle and refreshMarkers must then change nothing.
TEST(Restyle, AgreesWithTheProjection)
{
    for (const auto &fixture : blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const AttributedText projected = Projection::attributedString(fixture.blocks, markerStyle());
        AttributedText restyled = projected;
        markerStyle().restyle(restyled, TextRange(0, restyled.length()), std::nullopt, true, false);
        EXPECT_EQ(restyled.debugDump(), projected.debugDump());
        markerStyle().refreshMarkers(restyled, TextRange(0, restyled.length()));
        EXPECT_EQ(restyled.debugDump(), projected.debugDump());
    }
}

TEST(Restyle, KeepsWhatItMustAndDropsTheRest)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("pic");
    AttributedText text = Projection::attributedString(
        {atom(BlockKind::image(image)), textBlock(BlockKind::codeBlock(), {run(QStringLiteral("let"))}),
         para(QStringLiteral("plain"))},
        markerStyle());
    const AttributeValue attachment(QStringLiteral("hosted"));
    // The image takes index 0 and its newline 1, "let" with its newline takes 2 to 5, and "plain"
    // starts at 6. The ranges below follow from this and must move if the blocks change.
    text.addAttribute(AttributeKey::Attachment, attachment, TextRange(0, 1));
    text.addAttribute(AttributeKey::SyntaxColor, AttributeValue(QStringLiteral("#FF0000")), TextRange(2, 3));
    text.addAttribute(AttributeKey::DetectedLanguage, AttributeValue(QStringLiteral("swift")), TextRange(2, 4));
    text.addAttribute(AttributeKey::FoldHover, AttributeValue(true), TextRange(6, 6));
    const AttributedText before = text;
    markerStyle().restyle(text, TextRange(0, text.length()), std::nullopt, true, false);
    EXPECT_TRUE(text.attribute(AttributeKey::Attachment, 0));
    EXPECT_TRUE(text.attribute(AttributeKey::SyntaxColor, 2));
    EXPECT_TRUE(text.attribute(AttributeKey::DetectedLanguage, 5));
    // Hover is passing display state, so restyle drops it, while the attachment, syntax colours
    // and detected language must survive.
    EXPECT_FALSE(text.attribute(AttributeKey::FoldHover, 6));
    EXPECT_EQ(Projection::blocks(text), Projection::blocks(before));

    // Paragraphs touched by `skipping` keep their attributes.
    AttributedText skipped = before;
    // The skipped range is one character inside "plain", yet the check reads index 6, before it:
    // touching a paragraph spares all of it.
    markerStyle().restyle(skipped, TextRange(0, skipped.length()), TextRange(7, 1), true, false);
    EXPECT_TRUE(skipped.attribute(AttributeKey::FoldHover, 6));
}

TEST(DisplayAttributes, RunStyles)
{
    const ListLevel task = level(ListKind::task(), "T");
    const std::vector<Block> blocks{
        textBlock(BlockKind::paragraph(), {run(QStringLiteral("n"), {}, QStringLiteral("tovranotes://note/") + fixedID(1)),
                                           run(QStringLiteral("w"), {}, QStringLiteral("https://example.com")),
                                           run(QStringLiteral("i"), MarkSet::italic),
                                           run(QStringLiteral("s"), MarkSet::superscript),
                                           run(QStringLiteral("b"), MarkSet::subscript)}),
        para(QStringLiteral("done"), at({task}, true)),
        para(QStringLiteral("more"), continuing({task})),
        textBlock(BlockKind::codeBlock(QStringLiteral("js")), {run(QStringLiteral("b"), MarkSet::bold, QStringLiteral("https://x.org"))}),
    };
    const AttributedText text = Projection::attributedString(blocks, markerStyle());
    const auto &note = display(text, 0);
    // The link's target decides its look: a note link gets dots and a tooltip, a web link a single
    // line and no tooltip.
    EXPECT_EQ(note.underline, DisplayAttributes::DottedUnderline);
    EXPECT_EQ(note.toolTip, QStringLiteral("Ctrl-click to open the linked note"));
    EXPECT_EQ(note.foreground, DisplayColor::link());
    EXPECT_EQ(display(text, 1).underline, DisplayAttributes::SingleUnderline);
    EXPECT_TRUE(display(text, 1).toolTip.isEmpty());
    // The slant is added when the font in use is not itself italic; adding it to a real italic
    // would slant the text twice.
    EXPECT_EQ(display(text, 2).obliqueness, display(text, 2).font->italic() ? 0.0 : EditorStyle::syntheticItalic);
    EXPECT_EQ(display(text, 3).baselineOffset, 5);  // round(15 * 0.35)
    EXPECT_EQ(display(text, 4).baselineOffset, -2); // -round(15 * 0.15)
    EXPECT_EQ(display(text, 6).strikethrough, 1);
    EXPECT_EQ(display(text, 6).foreground, DisplayColor::secondaryLabel());
    // Index 11 is the start of "more", which continues the finished task but is not struck through
    // like the item itself.
    EXPECT_EQ(display(text, 11).strikethrough, 0);
    // The search starts at 12 because "b" also ends the first paragraph, at index 4, and would be
    // found first.
    const qsizetype code = text.string().indexOf(QStringLiteral("b\n"), 12);
    EXPECT_EQ(display(text, code).font->weight(), QFont::Normal);
    EXPECT_EQ(display(text, code).underline, 0);
    EXPECT_EQ(*text.attribute(AttributeKey::CodeLabel, code)->asString(), QStringLiteral("js"));
    // Code ignores the look of bold and links, but the link stays in the text, so the data is not
    // lost.
    EXPECT_TRUE(text.attribute(AttributeKey::Link, code));
}

// A dark highlight gives white text in both modes. On a light one, high contrast fixes the text to
// black while the normal mode keeps the usual text colour: for "#FFFF00" that is fixed black
// against DisplayColor::text().
TEST(DisplayAttributes, HighlightForeground)
{
    struct Case {
        const char *name;
        bool highContrast;
        const char *highlight;
        std::optional<DisplayColor> foreground;
    } cases[] = {
        {"contrast, dark", true, "#000080", DisplayColor::fixed(Qt::white)},
        {"contrast, light", true, "#FFFF00", DisplayColor::fixed(Qt::black)},
        {"normal, dark", false, "#000080", DisplayColor::fixed(Qt::white)},
        {"normal, light", false, "#FFFF00", DisplayColor::text()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStyle s(15, c.highContrast);
        const AttributedText text = Projection::attributedString(
            {textBlock(BlockKind::paragraph(),
                       {run(QStringLiteral("h"), {}, std::nullopt,
                            TextColors(std::nullopt, QString::fromLatin1(c.highlight)))})},
            s);
        EXPECT_EQ(display(text, 0).foreground, c.foreground);
        EXPECT_TRUE(display(text, 0).background);
    }
}

TEST(DisplayAttributes, FoldedParagraphsKeepTheirLook)
{
    // Folds are display state beside the text: a closed toggle's items are styled and
    // numbered as if it were open.
    const ListLevel toggle = level(ListKind::toggle(false), "G");
    const ListLevel o = ordered("O", 1, nullptr);
    const AttributedText text = Projection::attributedString(
        {para(QStringLiteral("title"), at({toggle})), para(QStringLiteral("x"), at({toggle, o})),
         para(QStringLiteral("after"), at({o}))},
        markerStyle());
    const qsizetype x = text.string().indexOf(QStringLiteral("x\n"));
    EXPECT_TRUE(text.attributes(x).contains(AttributeKey::ListMarker));
    // Folded text keeps a real font size instead of being shrunk to take no room.
    EXPECT_GT(display(text, x).font->pointSizeF(), 1);
    // "x" sits inside the toggle and "after" at the top level, yet they share the list id "O", so
    // the count runs on from 1 to 2.
    EXPECT_EQ(markers(text), QStringLiteral("- 1. 2."));
}

TEST(DisplayAttributes, TypingAttributes)
{
    const auto codeBlock = BlockAttribute::make(textBlock(BlockKind::codeBlock(), {}));
    const TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    // Both calls pass the same marks, link and colour, so the differences come from the block:
    // code drops the link and the text colour, a paragraph keeps them.
    const AttributeSet inCode = markerStyle().typingAttributes(codeBlock, MarkSet::bold, QStringLiteral("https://x.org"), red);
    EXPECT_FALSE(inCode.contains(AttributeKey::Link));
    EXPECT_FALSE(inCode.contains(AttributeKey::TextColor));
    const AttributeSet plain = markerStyle().typingAttributes(BlockAttribute::paragraph(), MarkSet::bold,
                                                        QStringLiteral("https://x.org"), red);
    EXPECT_EQ(*plain.value(AttributeKey::Link)->asString(), QStringLiteral("https://x.org"));
    EXPECT_EQ(*plain.value(AttributeKey::TextColor)->asString(), QStringLiteral("#FF0000"));
    EXPECT_EQ(*plain.value(AttributeKey::Marks)->asInt(), 1);
    // A marker depends on the items before it, so it is left to the projection or a restyle and
    // not given to typed text.
    EXPECT_FALSE(plain.contains(AttributeKey::ListMarker));
}

} // namespace
} // namespace tovra
