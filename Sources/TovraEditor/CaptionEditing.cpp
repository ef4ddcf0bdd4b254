/*
 * Resolves the selection to a picture and its block, then rewrites the text around it so that a
 * caption paragraph appears, disappears or hands the caret on to a new paragraph. captionTarget
 * feeds addCaption, removeCaption and the test behind toggleCaption, so they agree on which
 * picture is meant. These edits pass new text and the resulting selection to a single
 * replaceStructure call. Paragraph ranges are read before that call and describe the old text.
 */
#include "TovraEditor/CaptionEditing.h"

#include "TovraEditor/StructureEditing.h"

namespace tovra::CaptionEditing {

using namespace StructureEditing;

namespace {


void beep(TovraTextView &view)
{
    if (view.host())
        view.host()->beep();
}

bool isPicture(const TovraTextView &view, const Projection::Paragraph &p)
{
    return blockOf(view, p)->kind().isImage() && view.structure().resourceParagraph(p.content.location).has_value();
}

BlockAttribute::Pointer captionBlock(const BlockAttribute &picture)
{
    // The picture's list position is carried over, so the caption of a picture inside a list stays
    // in that list.
    return std::make_shared<const BlockAttribute>(BlockKind::caption(), std::nullopt, false, picture.list(),
                                                  std::nullopt);
}

} // namespace

std::optional<Projection::Paragraph> captionParagraph(const TovraTextView &view, const Projection::Paragraph &paragraph)
{
    // Doesn't test that `paragraph` is a picture; the callers here pass one already checked.
    const auto after = next(view, paragraph);
    if (!after || !blockOf(view, *after)->kind().isCaption())
        return std::nullopt;
    return after;
}

std::optional<CaptionedImage> captionedImage(const TovraTextView &view, qsizetype location)
{
    const Projection::Paragraph p = view.structure().paragraph(location);
    if (!blockOf(view, p)->kind().isCaption()) {
        if (!isPicture(view, p))
            return std::nullopt;
        if (const auto caption = captionParagraph(view, p))
            return CaptionedImage{p, *caption};
        return std::nullopt;
    }
    const auto before = previous(view, p);
    if (!before || !isPicture(view, *before))
        return std::nullopt;
    return CaptionedImage{*before, p};
}

std::optional<Target> captionTarget(const TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    const Projection::Paragraph p = view.structure().paragraph(sel.location);
    // The picture counts as selected when exactly its one character is: with content at 40, a
    // selection of length 1 there matches, a bare caret doesn't.
    if (sel.length == 1 && sel.location == p.content.location && isPicture(view, p))
        return Target{p, blockOf(view, p)};
    if (blockOf(view, p)->kind().isCaption())
        if (const auto pair = captionedImage(view, sel.location))
            return Target{pair->image, blockOf(view, pair->image)};
    return std::nullopt;
}

bool selectionHasCaption(const TovraTextView &view)
{
    const auto target = captionTarget(view);
    return target && captionParagraph(view, target->image);
}

bool handleReturnInCaption(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    const Projection::Paragraph A = view.structure().paragraph(sel.location);
    const auto X = blockOf(view, A);
    // False leaves the text untouched. A selection running past the caption isn't handled, nor is
    // a caption without a terminator, because the code below replaces the full paragraph and
    // supplies the terminators itself.
    if (!X->kind().isCaption() || sel.end() > A.content.end() || !A.hasTerminator)
        return false;
    const qsizetype S = A.content.location;
    const AttributedText &text = view.textStorage().text();
    // Joins the text before and after the selection, so the rest stays one caption. For "abcd" at
    // 10 with the caret at 12, the result is "abcd", the caption's newline and a plain newline;
    // the caret lands at 15, in the new paragraph.
    AttributedText built = text.attributedSubstring(TextRange(S, sel.location - S));
    built.append(text.attributedSubstring(TextRange(sel.end(), A.content.end() - sel.end())));
    built.append(blockText(view, newline, X));
    const qsizetype caret = S + built.length();
    built.append(blockText(view, newline, plainBlock(X->list())));
    view.replaceStructure(A.full(), built, TextUndo::typingName, TextRange(caret, 0));
    return true;
}

void addCaption(TovraTextView &view)
{
    const auto target = view.isEditable() ? captionTarget(view) : std::nullopt;
    if (!target) {
        beep(view);
        return;
    }
    if (const auto caption = captionParagraph(view, target->image)) {
        view.selection().setSelectedRange(TextRange(caption->content.end(), 0));
        return;
    }
    const AttributedText caption = blockText(view, newline, captionBlock(*target->block));
    const Projection::Paragraph &image = target->image;
    const ImageAttributes *picture = target->block->kind().imageAttributes();
    if (picture && picture->wrap) {
        ImageAttributes still = *picture;
        still.wrap.reset();
        BlockAttribute::Changes changes;
        changes.kind = BlockKind::image(still);
        const auto unwrapped = target->block->with(changes);
        // The picture's own character keeps its hosted object; only its block changes.
        AttributedText built = view.textStorage().text().attributedSubstring(image.content);
        built.addAttribute(AttributeKey::Block, AttributeValue(unwrapped), TextRange(0, built.length()));
        // The terminator gets the same unwrapped block as the picture's character, so the
        // paragraph doesn't mix two blocks.
        built.append(blockText(view, newline, unwrapped));
        built.append(caption);
        // The rebuilt picture paragraph is as long as before: with content at 20 and a full length
        // of 2, the caret goes to 22, the empty caption's start.
        view.replaceStructure(image.full(), built, QStringLiteral("Add Caption"),
                              TextRange(image.content.location + image.full().length, 0));
    } else {
        view.replaceStructure(TextRange(image.full().end(), 0), caption, QStringLiteral("Add Caption"),
                              TextRange(image.full().end(), 0));
    }
    if (view.host())
        view.host()->scrollRangeToVisible(view.selection().selectedRange());
}

void removeCaption(TovraTextView &view)
{
    const auto target = view.isEditable() ? captionTarget(view) : std::nullopt;
    const auto caption = target ? captionParagraph(view, target->image) : std::nullopt;
    if (!caption) {
        beep(view);
        return;
    }
    const Projection::Paragraph &image = target->image;
    if (caption->full().end() >= view.length()) {
        // The caption ends the note: its terminator is the final one, so the picture's goes instead.
        const TextRange range(image.content.end(), caption->full().end() - image.content.end());
        // With the picture at 0, its terminator at 1 and the caption "ab" with its terminator
        // filling 2 to 5, the range 1 to 5 gives way to one newline carrying the picture's block.
        view.replaceStructure(range, blockText(view, newline, target->block), QStringLiteral("Remove Caption"),
                              image.content);
        return;
    }
    // The picture lies before the deleted range, so its old content range still fits as the new
    // selection, and a second toggle finds it again.
    view.replaceStructure(caption->full(), AttributedText(), QStringLiteral("Remove Caption"), image.content);
}

void toggleCaption(TovraTextView &view)
{
    // Without a target this goes to addCaption, which beeps.
    if (selectionHasCaption(view))
        removeCaption(view);
    else
        addCaption(view);
}

void captionToParagraph(const TovraTextView &view, const Projection::Paragraph &caption, TextStorage &storage)
{
    setBlock(view, storage, caption.full(), plainBlock(blockOf(view, caption)->list()));
}

} // namespace tovra::CaptionEditing
