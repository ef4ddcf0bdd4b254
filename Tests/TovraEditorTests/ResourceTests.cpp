/*
 * Checks that a picture keeps a paragraph to itself whatever edit lands next to it. The first test
 * drives edits through resource insertion, key commands, typing and composition, and compares the
 * resulting blocks, selection and action name. The second writes straight into the text view and
 * expects the text to be put right by the time the change is closed. Positions count one character
 * for a picture and one for each break between blocks, so in "abc", picture, "def" the picture is
 * at 4 and "def" starts at 6.
 */
#include "EditorFixture.h"

#include "TovraEditor/ResourceEditing.h"

namespace tovra::testing {
namespace {

Block pictureBlock(std::optional<ListContext> list = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("r");
    return atom(BlockKind::image(image), std::move(list));
}
// Uses a different resource ID from pictureBlock, but the expected strings write both pictures as
// \O, so a case checks how many pictures there are and where, not which is which.
BlockKind pictureKind()
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("p");
    return BlockKind::image(image);
}
// Puts an empty paragraph between the pictures on purpose: no expected result has a blank block
// there, so the insertion has to drop it.
auto insertTwo()
{
    return [](TovraTextView &v) {
        ResourceEditing::insertResources(v, {pictureKind(), BlockKind::paragraph(), pictureKind()},
                                         QStringLiteral("Insert"));
    };
}

TEST(AttachmentParagraphs, StayWhole)
{
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const Block captionBlock = textBlock(BlockKind::caption(), {run("cap")});
    const auto backspace = key(EditorCommand::deleteBackward);
    // Carets follow from the layout. Splitting "abcdef" at 3 gives "abc" and its break (0-3),
    // pictures at 4 and 6 with breaks at 5 and 7, and "def" at 8, hence the caret at 8. A
    // selection of length 1 on a picture means it is selected as a whole. Cases that merely select
    // expect an empty action name, since the blocks stay as they were. The composing cases expect
    // an empty paragraph without the marked "k".
    runEditCases({
        {"two pictures in the middle of a paragraph", {para("abcdef")}, {3, 0}, insertTwo(),
         "p: abc | img: \\O | img: \\O | p: def", TextRange(8, 0), "Insert"},
        {"two pictures at a paragraph's end leave no empty paragraph", {para("abcdef")}, {6, 0}, insertTwo(),
         "p: abcdef | img: \\O | img: \\O", TextRange(10, 0), "Insert"},
        {"a picture in an empty paragraph goes above it", {para("a"), para("")}, {2, 0}, insertTwo(),
         "p: a | img: \\O | img: \\O | p: ", TextRange(6, 0), "Insert"},
        {"a picture with a picture selected goes below it", {pictureBlock(), para("x")}, {0, 1}, insertTwo(),
         "img: \\O | img: \\O | img: \\O | p: x", TextRange(5, 0), "Insert"},
        {"Backspace after a captioned picture removes both", {pictureBlock(at({b1})), captionBlock}, {1, 0},
         backspace, "p b1: ", TextRange(0, 0), "Delete"},
        {"Backspace below an atom selects it", {pictureBlock(), para("text")}, {2, 0}, backspace,
         "img: \\O | p: text", TextRange(0, 1), ""},
        {"Backspace with the atom selected empties it", {pictureBlock(), para("text")}, {0, 1}, backspace,
         "p:  | p: text", TextRange(0, 0), "Delete"},
        {"Backspace in an empty paragraph below an atom removes it", {pictureBlock(), para(""), para("x")}, {2, 0},
         backspace, "img: \\O | p: x", TextRange(1, 0), "Delete"},
        {"Backspace at an item below an atom is the list's", {pictureBlock(), para("i", at({b1}))}, {2, 0}, backspace,
         "img: \\O | p: i", TextRange(2, 0), "Outdent"},
        {"Delete at the end of text before an atom selects it", {para("ab"), pictureBlock()}, {2, 0},
         key(EditorCommand::deleteForward), "p: ab | img: \\O", TextRange(3, 1), ""},
        {"typing with the atom selected replaces it", {pictureBlock()}, {0, 1}, typed(QStringLiteral("x")), "p: x",
         TextRange(1, 0), "Typing"},
        {"typing before the atom makes a paragraph above", {pictureBlock()}, {0, 0}, typed(QStringLiteral("x")),
         "p: x | img: \\O", TextRange(1, 0), "Typing"},
        {"Return before the atom adds a paragraph above", {pictureBlock()}, {0, 0}, key(EditorCommand::insertNewline),
         "p:  | img: \\O", TextRange(1, 0), "Typing"},
        {"composing on a selected atom replaces it", {pictureBlock(at({b1}))}, {0, 1},
         [](TovraTextView &v) { v.selection().setMarkedText(QStringLiteral("k"), TextRange(1, 0), std::nullopt); }, "p b1: ",
         TextRange(0, 0), "Typing"},
        {"composing after an atom moves below it", {pictureBlock()}, {1, 0},
         [](TovraTextView &v) { v.selection().setMarkedText(QStringLiteral("k"), TextRange(1, 0), std::nullopt); },
         "img: \\O | p: ", TextRange(2, 0), "Typing"},
        {"Return after the atom adds a paragraph below", {pictureBlock()}, {1, 0}, key(EditorCommand::insertNewline),
         "img: \\O | p: ", TextRange(2, 0), "Typing"},
    });
}

// An edit as the platform's own paths make it, past the attachment handlers, with the
// attributes of the character at `like`.
void rawEdit(TovraTextView &v, TextRange range, const QString &text, qsizetype like)
{
    ASSERT_TRUE(v.shouldChangeText(range, text));
    // The attributes are read before the replacement happens, so `like` is an index into the old
    // text.
    v.replaceCharacters(range, AttributedText(text, v.textStorage().text().attributes(like)));
    // Leaves the caret after the new text, before didChangeText, so the expected carets show how
    // the repair moves it.
    v.selection().setSelectedRange(TextRange(range.location + text.size(), 0));
    v.didChangeText();
}

TEST(AttachmentParagraphs, RepairSplitsTextBackOut)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange replaced;
        QString with;
        qsizetype like;
        QString after;
        TextRange caret;
    };
    // Inserting "xy" at 1 after a lone picture puts the raw caret at 3; the restored break pushes
    // it to 4. Two spaces there also give 3, but they are removed and the caret returns to 1.
    const Case cases[] = {
        {"deleting the break before an atom", {para("abc"), pictureBlock()}, {3, 1}, "", 0, "p: abc | img: \\O",
         {3, 0}},
        {"text pasted before the atom goes above it", {para("a"), pictureBlock()}, {2, 0}, "xy", 0,
         "p: a | p: xy | img: \\O", {4, 0}},
        {"text pasted after the atom goes below it", {pictureBlock()}, {1, 0}, "xy", 1, "img: \\O | p: xy", {4, 0}},
        {"spaces typed onto an atom vanish", {pictureBlock(), para("z")}, {1, 0}, "  ", 0, "img: \\O | p: z", {1, 0}},
        {"a stray object character goes", {para("abcd")}, {2, 0}, "\uFFFC", 0, "p: abcd", {2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks);
        // A failed assertion inside rawEdit returns from that helper alone, so the checks below
        // still run, against unedited text.
        rawEdit(v, c.replaced, c.with, c.like);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        expectBlocksOnEveryCharacter(v.textStorage().text());
    }
}

} // namespace
} // namespace tovra::testing
