// Picture captions: the caption paragraph right after its picture, added, removed and
// toggled as one step, and Return inside a caption, which never splits it. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <optional>

namespace tovra::CaptionEditing {

struct CaptionedImage {
    Projection::Paragraph image;
    Projection::Paragraph caption;
};
struct Target {
    Projection::Paragraph image;
    BlockAttribute::Pointer block;
};

// The caption paragraph directly after `paragraph`, when there is one.
std::optional<Projection::Paragraph> captionParagraph(const TovraTextView &view,
                                                     const Projection::Paragraph &paragraph);
std::optional<CaptionedImage> captionedImage(const TovraTextView &view, qsizetype location);
// The picture the caption commands act on: the selected picture, or the one whose caption holds the caret.
std::optional<Target> captionTarget(const TovraTextView &view);
bool selectionHasCaption(const TovraTextView &view);
bool handleReturnInCaption(TovraTextView &view);
void addCaption(TovraTextView &view);
void removeCaption(TovraTextView &view);
void toggleCaption(TovraTextView &view);
// Turns a caption into a plain paragraph inside a storage being edited (no undo step of its own).
void captionToParagraph(const TovraTextView &view, const Projection::Paragraph &caption, TextStorage &storage);

} // namespace tovra::CaptionEditing
