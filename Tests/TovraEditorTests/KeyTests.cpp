/*
 * Runs key commands on small documents and checks the text, selection and undo name they leave.
 * The first test hands a table of rows to runEditCases; the ones after it build an EditorFixture
 * themselves, to send commands in turn or to read state that the dump leaves out. The last test
 * compares caret moves with QTextBoundaryFinder run over the whole text. Positions count UTF-16
 * units through all blocks, with a line feed after each block, so after a paragraph "a" the next
 * one starts at 2.
 */
#include "EditorFixture.h"
#include <QtCore/QTextBoundaryFinder>

namespace tovra::testing {
namespace {

const auto returnKey = key(EditorCommand::insertNewline);
const auto backspace = key(EditorCommand::deleteBackward);

TEST(StructuralKeys, ByBlock)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    const ListLevel t1 = level(ListKind::task(), "T1");
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r");
    // An image takes up one unit of text. Selecting "Title", "x" and the image with their three
    // line feeds is therefore 5 + 1 + 1 + 3 = 10 units.
    const Block image = atom(BlockKind::image(picture));
    // A row holds a name, the blocks, the selection as location and length, the command, the
    // expected dump, selection and undo name, and sometimes a further check. In the dump a plus
    // marks a continuation paragraph and an x a checked item. With {2, 5} over "abcd" and "efgh",
    // units 2 to 6 are "cd", the line feed and "ef"; "ab" and "gh" remain, and the caret lands at
    // 3, after the new line feed. Rows that expect no change expect an empty undo name.
    runEditCases({
        {"Return at the end of a heading opens body text", {heading(2, "Title", "a1")}, {5, 0}, returnKey,
         "h2: Title | p: ", TextRange(6, 0), "Typing"},
        {"Return at the start of a heading opens body text above", {heading(2, "Title", "a1")}, {0, 0}, returnKey,
         "p:  | h2: Title", TextRange(1, 0), "Typing",
         [](TovraTextView &v) { EXPECT_EQ(v.structure().block(1)->anchorID(), QStringLiteral("a1")); }},
        {"Return inside a heading splits it in two", {heading(2, "Title", "a1")}, {2, 0}, returnKey,
         "h2: Ti | h2: tle", TextRange(3, 0), "Typing"},
        {"Return in a plain paragraph splits it", {para("abcd")}, {2, 0}, returnKey, "p: ab | p: cd", TextRange(3, 0),
         "Typing"},
        {"a selection across paragraphs takes the first block", {para("abcd", at({b1})), para("efgh")}, {2, 5},
         returnKey, "p b1: ab | p b1: gh", TextRange(3, 0), "Typing"},
        {"an empty item at depth 2 steps out", {para("a", at({b1})), para("", at({b1, b2}))}, {2, 0}, returnKey,
         "p b1: a | p b1: ", TextRange(2, 0), "Outdent"},
        {"an empty item at depth 1 leaves the list", {para("", at({b1}))}, {0, 0}, returnKey, "p: ", TextRange(0, 0),
         "Outdent"},
        {"Return at the start of a checked item", {para("done", at({t1}, true))}, {0, 0}, returnKey,
         "p t1:  | p t1x: done", TextRange(1, 0), "Typing"},
        {"Return inside a checked item", {para("done", at({t1}, true))}, {2, 0}, returnKey, "p t1x: do | p t1: ne",
         TextRange(3, 0), "Typing"},
        {"an empty continuation paragraph starts an item", {para("item", at({b1})), para("", continuing({b1}))},
         {5, 0}, returnKey, "p b1: item | p b1+:  | p b1: ", TextRange(6, 0), "Typing"},
        {"an empty quote inside a bullet leaves the quote", {para("item", at({b1})), para("", at({b1, q1}))}, {5, 0},
         returnKey, "p b1: item | p b1+: ", TextRange(5, 0), "Typing"},
        {"an empty quote paragraph leaves the quote", {para("q", at({q1})), para("", at({q1}))}, {2, 0}, returnKey,
         "p q1: q | p: ", TextRange(2, 0), "Typing"},
        {"select all and Backspace", {heading(1, "Title", "a1"), para("x", at({b1})), image}, {0, 10}, backspace, "p: ",
         TextRange(0, 0), "Delete"},
        {"select all and Delete", {para("ab"), para("cd", at({t1}, true))}, {0, 5},
         key(EditorCommand::deleteForward), "p: ", TextRange(0, 0), "Delete"},
        {"Backspace at a top-level item leaves the list", {para("a"), para("item", at({b1}))}, {2, 0}, backspace,
         "p: a | p: item", TextRange(2, 0), "Outdent"},
        {"Backspace at a nested item steps out", {para("a", at({b1})), para("b", at({b1, b2}))}, {2, 0}, backspace,
         "p b1: a | p b1: b", TextRange(2, 0), "Outdent"},
        {"Backspace at a continuation joins", {para("a", at({b1})), para("b", continuing({b1}))}, {2, 0}, backspace,
         "p b1: ab", TextRange(1, 0), "Typing"},
        {"Backspace at a quote's first paragraph leaves it", {para("a"), para("q", at({q1}))}, {2, 0}, backspace,
         "p: a | p: q", TextRange(2, 0), "Typing"},
        {"Backspace at a heading at the start", {heading(1, "Title", "a1")}, {0, 0}, backspace, "p: Title",
         TextRange(0, 0), "Body Text"},
        {"Backspace at a later heading joins", {para("a"), heading(1, "T", "a1")}, {2, 0}, backspace, "p: aT",
         TextRange(1, 0), "Typing"},
        {"Backspace in an empty code block", {para("a"), textBlock(BlockKind::codeBlock(), {})}, {2, 0}, backspace,
         "p: a | p: ", TextRange(2, 0), "Body Text"},
        {"Tab without a list types a tab", {para("ab")}, {1, 0}, key(EditorCommand::insertTab), "p: a\\tb",
         TextRange(2, 0), "Typing"},
        {"Shift-Tab without a list does nothing", {para("ab")}, {1, 0}, key(EditorCommand::insertBacktab), "p: ab",
         TextRange(1, 0), ""},
        {"Tab on an attachment does nothing", {para("a"), image}, {2, 0}, key(EditorCommand::insertTab),
         "p: a | img: \\O", TextRange(2, 0), ""},
        {"Shift-Tab on an attachment does nothing", {para("a"), image}, {2, 0}, key(EditorCommand::insertBacktab),
         "p: a | img: \\O", TextRange(2, 0), ""},
        {"Tab indents a list item", {para("a", at({b1})), para("b", at({b1}))}, {2, 0}, key(EditorCommand::insertTab),
         "p b1: a | p b1b2: b", TextRange(2, 0), "Indent"},
        {"Shift-Tab outdents a list item", {para("a", at({b1})), para("b", at({b1, b2}))}, {2, 0},
         key(EditorCommand::insertBacktab), "p b1: a | p b1: b", TextRange(2, 0), "Outdent"},
        {"a line break stays in the paragraph", {para("ab")}, {1, 0}, key(EditorCommand::insertLineBreak),
         "p: a\\Lb", TextRange(2, 0), "Typing"},
    });
}

// The caret at 3 cuts "Section" into "Sec" and "tion". The first half opens and keeps the anchor,
// so that a1 still names the start of the heading; the second half stays folded and needs an
// anchor of its own.
TEST(StructuralKeys, ACollapsedHeadingSplitsIntoAnOpenAndAFoldedHalf)
{
    EditorFixture f;
    Block folded = heading(2, "Section", "a1");
    folded.collapsed = true;
    TovraTextView &v = f.make({folded}, {3, 0});
    v.keys().doCommand(EditorCommand::insertNewline);
    EXPECT_EQ(f.dump(), "h2: Sec | h2: tion");
    EXPECT_FALSE(v.structure().block(0)->collapsed());
    EXPECT_EQ(v.structure().block(0)->anchorID(), QStringLiteral("a1"));
    // block() takes a text location, not an index: three letters and a line feed put the second
    // heading at 4.
    EXPECT_TRUE(v.structure().block(4)->collapsed());
    EXPECT_NE(v.structure().block(4)->anchorID(), QStringLiteral("a1"));
}

// Bold and red carry over the break into the new paragraph, while inline code and links stop at
// it. After inline code the red stops too, although the run was built with it.
TEST(StructuralKeys, TextTypedAfterReturnKeepsMarksAndColourButNotCodeOrLink)
{
    const TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    struct Case {
        const char *name;
        Inline run;
        QString after;
        // Colour needs its own check because the dump writes marks and links but no colours.
        bool coloured;
    };
    const Case cases[] = {
        {"bold and red", run("abc", MarkSet::bold, std::nullopt, red), "p: {1}abc | p: {1}x", true},
        {"inline code", run("abc", MarkSet::code, std::nullopt, red), "p: {16}abc | p: x", false},
        {"a link", run("abc", {}, QStringLiteral("https://example.com")),
         "p: <https://example.com>abc | p: x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {c.run})}, {3, 0});
        v.keys().doCommand(EditorCommand::insertNewline);
        // Read before the x is typed, while the new paragraph has no character that could carry
        // the style.
        EXPECT_EQ(TextAttributes::colors(v.selection().typingAttributes()).text.has_value(), c.coloured);
        v.insertText(QStringLiteral("x"));
        EXPECT_EQ(f.dump(), c.after);
    }
}

// The same key does two things in turn. The first press takes off the list level and leaves the
// caret at 2, where "item" begins; the second then finds a plain paragraph and joins it to the one
// before.
TEST(StructuralKeys, BackspaceTwiceAtATopLevelItemFirstLeavesTheListThenJoins)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("a"), para("item", at({level(ListKind::bullet(), "B1")}))}, {2, 0});
    v.keys().doCommand(EditorCommand::deleteBackward);
    EXPECT_EQ(f.dump(), "p: a | p: item");
    f.settle();
    v.keys().doCommand(EditorCommand::deleteBackward);
    EXPECT_EQ(f.dump(), "p: aitem");
}

// Return in a read-only view must have no effect at all. The stored typing style is checked as
// well, since one left behind would not show in the dump.
TEST(StructuralKeys, ARefusedReturnChangesNothing)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc", at({level(ListKind::bullet(), "B1")}))}, {1, 0});
    v.setEditable(false);
    v.keys().doCommand(EditorCommand::insertNewline);
    EXPECT_EQ(f.dump(), "p b1: abc");
    EXPECT_EQ(f.selection(), TextRange(1, 0));
    EXPECT_FALSE(v.selection().storedTypingStyle());
}

} // namespace
} // namespace tovra::testing

namespace tovra::testing {
namespace {

// The boundaries as a finder over the whole text gives them.
qsizetype wholeTextGrapheme(const QString &s, qsizetype from, bool forward)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(from);
    const qsizetype p = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder gives -1 when no boundary is left, which becomes the end it ran into: the size
    // going forward, 0 going backward.
    return p < 0 ? (forward ? s.size() : 0) : p;
}

// Goes from boundary to boundary until a word ends (forward) or starts (backward), so spaces and
// punctuation are crossed with the word. The first word below is 5 units long, as its accent is a
// separate unit. Forward from 5, the boundary at 6 only starts "au" and is passed over, and the
// move ends at 8.
qsizetype wholeTextWord(const QString &s, qsizetype from, bool forward)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
    finder.setPosition(from);
    while (true) {
        const qsizetype p = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (forward && (p < 0 || p >= s.size()))
            return s.size();
        if (!forward && p <= 0)
            return 0;
        // The reasons are flags, and one boundary can both end an item and start the next, so they
        // are tested with a mask.
        if (finder.boundaryReasons() & (forward ? QTextBoundaryFinder::EndOfItem : QTextBoundaryFinder::StartOfItem))
            return p;
    }
}

TEST(CaretMoves, GraphemesAndWordsMatchTheWholeTextAtEveryPosition)
{
    EditorFixture f;
    // The text mixes clusters of several units (a separate accent, a joined emoji, a flag) with an
    // empty paragraph, Kanji and kana, and words holding an apostrophe, hyphen, underscore or
    // decimal point.
    TovraTextView &view = f.make({para(QStringLiteral("Caf\u0065\u0301 au lait, s'il vous pla\u00EEt!")), para(""),
                                  para(QStringLiteral("\U0001F469\u200D\U0001F4BB codes \U0001F1EB\U0001F1F7 ...")),
                                  para(QStringLiteral("  \u6F22\u5B57\u304B\u306A  mixed-up_words 42.5 ")), para("end")});
    const QString s = view.string();
    for (qsizetype at = 0; at < s.size(); ++at) {
        const auto moved = [&](EditorCommand command) {
            view.selection().setSelectedRange(TextRange(at, 0));
            view.keys().doCommand(command);
            return view.selection().selectedRange().location;
        };
        const qsizetype last = s.size() - 1; // the caret stays before the final line feed
        EXPECT_EQ(moved(EditorCommand::moveLeft), std::min(wholeTextGrapheme(s, at, false), last)) << at;
        EXPECT_EQ(moved(EditorCommand::moveRight), std::min(wholeTextGrapheme(s, at, true), last)) << at;
        EXPECT_EQ(moved(EditorCommand::moveWordLeft), std::min(wholeTextWord(s, at, false), last)) << at;
        EXPECT_EQ(moved(EditorCommand::moveWordRight), std::min(wholeTextWord(s, at, true), last)) << at;
    }
}

} // namespace
} // namespace tovra::testing
