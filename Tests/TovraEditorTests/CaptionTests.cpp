/*
 * Runs the caption commands and Return through an editor fixture, on short notes built from a
 * picture, a caption and plain paragraphs. Each table row gives the blocks, a selection and a
 * command, then the dump, selection and undo name expected afterwards. An empty undo name marks
 * the rows whose text must stay as it was. Positions count a picture as one character and each
 * block boundary as another, so a caption below a leading picture starts at 2.
 */
#include "EditorFixture.h"

#include "TovraEditor/CaptionEditing.h"

namespace tovra::testing {
namespace {

Block picture(bool wraps = false)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("r");
    if (wraps)
        image.wrap = ImageAttributes::Wrap::left;
    return atom(BlockKind::image(image));
}
Block caption(const QString &text)
{
    // Empty text gives a block with no inlines at all, not one holding an empty run.
    return textBlock(BlockKind::caption(), text.isEmpty() ? std::vector<Inline>{} : std::vector<Inline>{run(text)});
}

TEST(Captions, AddRemoveToggleAndReturn)
{
    const auto add = key(EditorCommand::tovraAddCaption);
    const auto remove = key(EditorCommand::tovraRemoveCaption);
    const auto toggle = key(EditorCommand::tovraToggleCaption);
    // Return does not split a caption: with the caret at 4, inside "Caption", the text stays whole
    // and the new paragraph starts at 2 + 7 + 1 = 10. A selection is deleted first, so {3, 3}
    // takes out "apt", leaves "Cion" and puts the paragraph at 7.
    runEditCases({
        {"Add Caption in a caption moves to its end", {picture(), caption("Cap"), para("x")}, {3, 0}, add,
         "img: \\O | cap: Cap | p: x", TextRange(5, 0), ""},
        {"Add Caption on a selected picture", {picture(), para("x")}, {0, 1}, add, "img: \\O | cap:  | p: x",
         TextRange(2, 0), "Add Caption"},
        {"Add Caption on a wrapping picture stops the wrap", {para("a"), picture(true)}, {2, 1}, add,
         "p: a | img: \\O | cap: ", TextRange(4, 0), "Add Caption",
         [](TovraTextView &v) { EXPECT_FALSE(v.structure().block(2)->kind().imageAttributes()->wrap); }},
        {"Return in a caption opens a paragraph below", {picture(), caption("Caption")}, {4, 0},
         key(EditorCommand::insertNewline), "img: \\O | cap: Caption | p: ", TextRange(10, 0), "Typing"},
        {"Return over a selection in a caption drops it", {picture(), caption("Caption")}, {3, 3},
         key(EditorCommand::insertNewline), "img: \\O | cap: Cion | p: ", TextRange(7, 0), "Typing"},
        {"Remove Caption from the caption selects the picture", {picture(), caption("Cap"), para("x")}, {3, 0},
         remove, "img: \\O | p: x", TextRange(0, 1), "Remove Caption"},
        {"Remove Caption at the end of the note", {para("a"), picture(), caption("Cap")}, {5, 0}, remove,
         "p: a | img: \\O", TextRange(2, 1), "Remove Caption"},
        {"a caption without its picture is no target", {para("a"), caption("Cap")}, {3, 0}, add, "p: a | cap: Cap",
         TextRange(3, 0), ""},
        {"Remove Caption without a caption beeps", {picture(), para("x")}, {0, 1}, remove, "img: \\O | p: x",
         TextRange(0, 1), ""},
        {"Toggle Caption adds one", {picture()}, {0, 1}, toggle, "img: \\O | cap: ", TextRange(2, 0), "Add Caption"},
        {"Toggle Caption removes one", {picture(), caption("c"), para("x")}, {0, 1}, toggle, "img: \\O | p: x",
         TextRange(0, 1), "Remove Caption"},
    });
}

// With the caption gone the picture is the last block, so there is no later block for the
// selection to move to.
TEST(Captions, RemovedAtTheEndTheCaptionNeverComesBack)
{
    EditorFixture f;
    TovraTextView &v = f.make({picture(), caption("Cap")}, {3, 0});
    v.keys().doCommand(EditorCommand::tovraRemoveCaption);
    EXPECT_EQ(f.dump(), "img: \\O");
    EXPECT_FALSE(CaptionEditing::selectionHasCaption(v));
    EXPECT_EQ(f.host.beeps, 0);
}

} // namespace
} // namespace tovra::testing
