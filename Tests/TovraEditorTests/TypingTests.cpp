/*
 * Types into a text view built from small block lists and compares text dumps, caret ranges and
 * typing attributes with tables of expected results. Cases build a fresh fixture with blocks and a
 * selection, call insertText() or change the selection, then read the state back. Offsets count
 * the whole note as one string, where a paragraph break takes one position. The later tests follow
 * the typing style: which neighbour supplies it, how long a stored style lasts, and what happens
 * beside an attachment.
 */
#include "EditorFixture.h"

namespace tovra::testing {
namespace {

TEST(Typing, InsertedTextIsCleanedAndSplitIntoParagraphs)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        QString typed;
        QString after;
        TextRange caret;
    };
    // The carets follow from the cleaned text, not from what was typed. With "a\r\nb" at 3 the
    // break counts once, so the caret is 3 + 3 = 6. In the control character case two of five
    // typed units remain, so it is 1 + 2 = 3.
    const Case cases[] = {
        {"CR LF splits the paragraph", {para("abc")}, {3, 0}, "a\r\nb", "p: abca | p: b", {6, 0}},
        {"a list item continues", {para("one", at({bullets}))}, {3, 0}, "\r\ntwo", "p b1: one | p b1: two", {7, 0}},
        {"a lone line feed is Return only", {para("abc")}, {2, 0}, "\n", "p: ab | p: c", {3, 0}},
        {"over a selection", {para("abcdef")}, {1, 4}, "x\ny", "p: ax | p: yf", {4, 0}},
        {"control characters go", {para("ab")}, {1, 0}, QStringLiteral("x\u0007\uFEFF\uFFFCy"), "p: axyb", {3, 0}},
        {"U+0085 is a line separator", {para("ab")}, {1, 0}, QStringLiteral("\u0085"), "p: a\\Lb", {2, 0}},
        {"U+2029 is a paragraph break", {para("ab")}, {1, 0}, QStringLiteral("\u2029"), "p: a | p: b", {2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        const QString before = f.dump();
        v.insertText(c.typed);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        expectBlocksOnEveryCharacter(v.textStorage().text());
        f.settle();
        // Replacing a selection and splitting a paragraph change the text in several ways, yet one
        // undo has to take back the whole insertion.
        EXPECT_EQ(v.undoManager().count(), 1) << "one undo step";
        f.expectUndoRoundTrip(before, c.after);
    }
}

// Records the typing triggers.
struct TriggerView : TovraTextView {
    using TovraTextView::TovraTextView;
    QStringList seen;
    // The overrides record the call and do nothing else, so no trigger changes the text under
    // test.
    void autolinkWord(qsizetype at) override { seen << QStringLiteral("link %1").arg(at); }
    void applyMarkdownShortcut() override { seen << QStringLiteral("shortcut"); }
    void noteLinkTriggerTyped() override { seen << QStringLiteral("note link"); }
};

TEST(Typing, TriggersFollowSingleCharactersOutsideACompositions)
{
    struct Case {
        const char *name;
        QString typed;
        bool composing;
        QStringList seen;
    };
    // Whole lists are compared, so the order counts: a space links the word ending at 3 before it
    // tries the shortcut. A tab links without a shortcut, and two characters inserted together
    // trigger nothing, even two spaces.
    const Case cases[] = {
        {"space", " ", false, {"link 3", "shortcut"}},
        {"tab", "\t", false, {"link 3"}},
        {"bracket", "[", false, {"note link"}},
        {"letters", "ab", false, {}},
        {"two spaces", "  ", false, {}},
        {"space while composing", " ", true, {}},
        {"a line break", "\n ", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        auto &v = f.make<TriggerView>({para("abc")}, {3, 0});
        // Marked text is what puts the view in the composing state, so the space typed next has to
        // leave the list empty.
        if (c.composing)
            v.selection().setMarkedText(QStringLiteral("x"), TextRange(1, 0), std::nullopt);
        v.insertText(c.typed);
        EXPECT_EQ(v.seen, c.seen);
    }
}

TEST(TypingAttributes, ComeFromTheCaretsNeighbours)
{
    const TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    const QString url = QStringLiteral("https://example.com");
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange caret;
        MarkSet marks;
        std::optional<QString> link;
        bool coloured;
    };
    // In "go here now" the link covers offsets 3 to 6. A caret at 5 has linked text on both sides
    // and keeps the link; at 7 it is past the link and typing drops it, also when nothing follows.
    // At offset 0 there is no character before the caret, so the bold comes from the one after it.
    const Case cases[] = {
        {"inside a link", {textBlock(BlockKind::paragraph(), {run("go "), run("here", {}, url), run(" now")})},
         {5, 0}, {}, url, false},
        {"just after a link", {textBlock(BlockKind::paragraph(), {run("go "), run("here", {}, url), run(" now")})},
         {7, 0}, {}, std::nullopt, false},
        {"link at the paragraph end", {textBlock(BlockKind::paragraph(), {run("go "), run("here", {}, url)})},
         {7, 0}, {}, std::nullopt, false},
        {"start of a bold paragraph", {textBlock(BlockKind::paragraph(), {run("bold", MarkSet::bold)})}, {0, 0},
         MarkSet::bold, std::nullopt, false},
        {"an empty paragraph", {para("")}, {0, 0}, {}, std::nullopt, false},
        {"after red text", {textBlock(BlockKind::paragraph(), {run("red", {}, std::nullopt, red)})}, {3, 0}, {},
         std::nullopt, true},
        {"after inline code that was red",
         {textBlock(BlockKind::paragraph(), {run("code", MarkSet::code, std::nullopt, red)})}, {4, 0}, MarkSet::code,
         std::nullopt, false},
        {"in a code block", {textBlock(BlockKind::codeBlock(), {run("x", MarkSet::bold)})}, {1, 0}, {}, std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.caret);
        const AttributeSet &typing = v.selection().typingAttributes();
        EXPECT_EQ(v.selection().typingMarks(), c.marks);
        const AttributeValue *link = typing.value(AttributeKey::Link);
        // A missing link and a value that is no string both become nullopt, so either one matches
        // a case without a link.
        EXPECT_EQ(link && link->asString() ? std::optional<QString>(*link->asString()) : std::nullopt, c.link);
        EXPECT_EQ(TextAttributes::colors(typing).text.has_value(), c.coloured);
    }
}

TEST(TypingAttributes, AStoredStyleLastsWhileTheCaretStays)
{
    const TextColors blue(QStringLiteral("#0000FF"), std::nullopt);
    EditorFixture f;
    TovraTextView &v = f.make({para("plain"), textBlock(BlockKind::codeBlock(), {run("code")})}, {5, 0});
    // The 5 is the caret offset the style belongs to. refreshTypingAttributes() then brings it
    // into the attributes that insertText() uses.
    v.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{5, MarkSet::bold, blue});
    v.selection().refreshTypingAttributes();
    v.insertText(QStringLiteral("B"));
    EXPECT_EQ(f.dump(), "p: plain{1}B | code: code");
    // The typed character passes the style on.
    v.insertText(QStringLiteral("C"));
    EXPECT_EQ(f.dump(), "p: plain{1}BC | code: code");

    // The style is stored for offset 2 while the caret is elsewhere. Passing through 3 drops it,
    // so the return to 2 finds nothing.
    v.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{2, MarkSet::italic, blue});
    v.selection().setSelectedRange(TextRange(3, 0));
    v.selection().setSelectedRange(TextRange(2, 0));
    EXPECT_FALSE(v.selection().storedTypingStyle()) << "clicking elsewhere and back discards it";
    EXPECT_EQ(v.selection().typingMarks(), MarkSet());

    // In a code block neither marks nor colours are stored for typing.
    v.selection().setSelectedRange(TextRange(10, 0));
    v.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{10, MarkSet::bold, blue});
    v.selection().refreshTypingAttributes();
    EXPECT_EQ(v.selection().typingMarks(), MarkSet());
    EXPECT_FALSE(TextAttributes::colors(v.selection().typingAttributes()).text);
}

TEST(TypingAttributes, ASelectionSetAgainOnTheSameCaretTakesWhatChangedSince)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("plain"), para("more")}, {5, 0});
    v.insertText(QStringLiteral("x"));
    // Attributes set from outside are replaced by the caret's neighbours, as before typing.
    v.selection().setTypingAttributes(
        AttributeSet(std::vector<AttributeSet::Entry>{{AttributeKey::Marks, AttributeValue(int(MarkSet::bold.rawValue))}}));
    // The caret is at 6 already, after the typed "x". Setting an equal range still has to work the
    // typing attributes out again; skipping it as unchanged would leave the bold set from outside.
    v.selection().setSelectedRange(TextRange(6, 0));
    EXPECT_EQ(v.selection().typingMarks(), MarkSet());
    // A style stored for the caret after the last look takes effect at once.
    v.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{6, MarkSet::italic, TextColors()});
    v.selection().setSelectedRange(TextRange(6, 0));
    EXPECT_EQ(v.selection().typingMarks(), MarkSet::italic);
    // So do attributes the character before the caret took meanwhile.
    v.selection().setStoredTypingStyle(std::nullopt);
    // With the stored italic cleared, the plain "x" decides again. This gives a known unmarked
    // state before bold is added to that character.
    v.selection().setSelectedRange(TextRange(6, 0));
    EXPECT_EQ(v.selection().typingMarks(), MarkSet());
    // Offset 5 is the "x", the character just before the caret at 6.
    v.textStorage().addAttribute(AttributeKey::Marks, AttributeValue(int(MarkSet::bold.rawValue)), TextRange(5, 1));
    v.selection().setSelectedRange(TextRange(6, 0));
    EXPECT_EQ(v.selection().typingMarks(), MarkSet::bold);
}

TEST(TypingAttributes, NextToAnAttachmentContinueTheItem)
{
    const ListLevel tasks = level(ListKind::task(), "T1");
    EditorFixture f;
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r1");
    // "item" takes offsets 0 to 3 and its break 4, so the caret at 5 stands directly before the
    // picture.
    TovraTextView &v = f.make({para("item", at({tasks}, true)), atom(BlockKind::image(picture), continuing({tasks}))},
                              {5, 0});
    const auto block = TextAttributes::blockAttribute(v.selection().typingAttributes().value(AttributeKey::Block));
    // Text typed beside the picture must not take its image kind. It becomes a paragraph that
    // continues the same list item, with the same levels and no new marker.
    EXPECT_TRUE(block->kind().isParagraph());
    ASSERT_TRUE(block->list());
    EXPECT_TRUE(block->list()->continuation);
    EXPECT_EQ(block->list()->levels, std::vector<ListLevel>{tasks});
}

} // namespace
} // namespace tovra::testing
