/*
 * Inserts fragments into small notes with insertFragment and compares the resulting blocks, caret
 * and undo step with what is expected. The placement table takes each row through a fresh
 * EditorFixture: it builds the target, inserts, reads the text back as a dump and checks the round
 * trip through undo. Two further tests cover a pasted heading's anchor and an insertion into a
 * view that can't be edited. Positions count the terminator after each paragraph as one unit.
 */
#include "EditorFixture.h"

namespace tovra::testing {
namespace {

TEST(FragmentInsertion, Placement)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    const ListLevel quote = level(ListKind::quote(), "Q1");
    const ListLevel numbered = level(ListKind::ordered(), "N1");
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r1");
    struct Case {
        const char *name;
        std::vector<Block> target;
        TextRange selection;
        FragmentCodec::Fragment fragment;
        QString after;
        TextRange caret;
    };
    // The caret column follows from the text. Splitting "abcd" at 2 gives "abone" and a
    // terminator, 6 units, then "two", so the caret is at 9. In the bulleted row "itemone" and
    // "two" take 8 and 4 with their ends, and 12 is the start of the new empty item. A fragment
    // put in front of a paragraph leaves the caret at that paragraph's start: "x" and its end make
    // 2.
    const Case cases[] = {
        {"one open paragraph merges", {heading(2, "abcdef", "a1")}, {3, 0}, {{para("xyz")}, false},
         "h2: abcxyzdef", {6, 0}},
        {"two open paragraphs split the target", {para("abcd")}, {2, 0},
         {{para("one"), heading(1, "two", "x")}, false}, "p: abone | h1: twocd", {9, 0}},
        {"two paragraphs at the start stand in front", {para("abcd")}, {0, 0},
         {{para("one"), heading(1, "two", "x")}, false}, "p: one | h1: two | p: abcd", {8, 0}},
        {"a closed fragment replaces an empty paragraph", {para("a"), para(""), para("z")}, {2, 0},
         {{para("one"), para("two")}, true}, "p: a | p: one | p: two | p: z", {9, 0}},
        {"one open paragraph at the start merges", {para("abc")}, {0, 0}, {{para("x")}, false}, "p: xabc", {1, 0}},
        {"one closed paragraph at the start stands in front", {para("abc")}, {0, 0}, {{heading(3, "x", "h")}, true},
         "h3: x | p: abc", {2, 0}},
        {"a picture mid-paragraph gets a paragraph of its own", {para("abcd")}, {2, 0},
         {{atom(BlockKind::image(picture))}, false}, "p: ab | img: \\O | p: cd", {5, 0}},
        {"plain paragraphs join a bulleted list", {para("item", at({bullets}))}, {4, 0},
         {{para("one"), para("two")}, true}, "p b1: itemone | p b1: two | p b1: ", {12, 0}},
        {"a closed heading replaces an empty item", {para("", at({bullets}))}, {0, 0},
         {{heading(1, "Head", "h")}, true}, "h1: Head", {4, 0}},
        {"a heading goes inside a quote", {para("", at({quote}))}, {0, 0}, {{heading(1, "Head", "h")}, true},
         "h1 q1: Head", {4, 0}},
        {"a list nests inside a quote", {para("", at({quote}))}, {0, 0},
         {{para("n1", at({numbered})), para("n2", at({numbered}))}, true}, "p q1o2: n1 | p q1o2: n2", {5, 0}},
        {"lines of a code block", {textBlock(BlockKind::codeBlock(), {run("int x;")})}, {6, 0},
         {{para("a"), para("b"), para("c")}, false}, "code: int x;a\\Lb\\Lc", {11, 0}},
        {"bold loses its mark in code", {textBlock(BlockKind::codeBlock(), {run("x")})}, {1, 0},
         {{textBlock(BlockKind::paragraph(), {run("b", MarkSet::bold)})}, false}, "code: xb", {2, 0}},
        {"a hard break stays in its paragraph", {para("ab")}, {1, 0},
         {{textBlock(BlockKind::paragraph(), {run("x"), Inline::hardBreak(), run("y")})}, false}, "p: ax\\Lyb",
         {4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.target, c.selection);
        // Dumped before the insertion, since the undo check needs the starting text.
        const QString before = f.dump();
        v.insertFragment(c.fragment, QStringLiteral("Paste"));
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        EXPECT_EQ(f.undoName(), "Paste");
        f.expectUndoRoundTrip(before, c.after);
    }
}

TEST(FragmentInsertion, PastedHeadingsGetNewAnchors)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("x")}, {0, 0});
    // No heading in this note uses the anchor, and it still has to be replaced. Looking for
    // duplicates within the note alone would not be enough.
    v.insertFragment({{heading(1, "H", "unique-elsewhere")}, true}, QStringLiteral("Paste"));
    const auto anchor = v.structure().block(0)->anchorID();
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(anchor);
    EXPECT_NE(*anchor, QStringLiteral("unique-elsewhere"));
}

TEST(FragmentInsertion, ARefusedEditChangesNothing)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc")}, {1, 0});
    // Turned off after the note is built, so the insertion is the one edit that meets a view
    // closed to editing. Text, caret and undo list must then be as make left them.
    v.setEditable(false);
    v.insertFragment({{para("one"), para("two")}, true}, QStringLiteral("Paste"));
    EXPECT_EQ(f.dump(), "p: abc");
    EXPECT_EQ(f.selection(), TextRange(1, 0));
    EXPECT_FALSE(v.undoManager().canUndo());
}

} // namespace
} // namespace tovra::testing
