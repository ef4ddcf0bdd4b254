// Keeping attachment (atom) paragraphs whole: inserting and deleting them, Return, typing
// and deletion next to them, and the repair that splits text back out of an atom paragraph
// after an edit. The key handlers answer true when they took the key. Main thread only.
#pragma once

#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/TovraTextView.h"

#include <optional>
#include <vector>

namespace tovra::ResourceEditing {

// The atom paragraph whose U+FFFC is exactly selected.
std::optional<TovraTextView::ResourceParagraph> selectedResource(const TovraTextView &view);
// One atom paragraph per atom kind, in order, at the selection, as one edit named `actionName`.
void insertResources(TovraTextView &view, const std::vector<BlockKind> &kinds, const QString &actionName);
// The atom paragraph, with a picture's caption, becomes one empty paragraph.
void deleteResource(TovraTextView &view, const Projection::Paragraph &paragraph, const BlockAttribute &block,
                    const QString &actionName);
bool handleReturnAtResource(TovraTextView &view);

// The attachment under a point in view coordinates, as its U+FFFC.
std::optional<TextRange> resourceHit(const TovraTextView &view, QPointF point);
// Opening the selected attachment; the attachment commands fill it in, a beep until then.
void openSelectedResource(TovraTextView &view);

// The attachment service the view's rendering holds; none without one.
ResourceProvider *provider(const TovraTextView &view);
// Hands the items to the provider, inserts what it took and shows what it refused; false,
// doing nothing, for no items or no provider.
bool ingestAndInsert(TovraTextView &view, const std::vector<IncomingResource> &items, const QString &actionName);
struct RejectionAlert {
    QString text;
    QString informativeText;
};
RejectionAlert rejectionAlert(const std::vector<ResourceIngestResult::Rejection> &rejected);
// A warning, window-modal over the view's window (application-modal without one).
void presentRejected(const TovraTextView &view, const std::vector<ResourceIngestResult::Rejection> &rejected);
// Puts back the own block of every atom character of the view's `from` range onto `into`,
// a copy of that range.
void restoreResourceBlocks(const TovraTextView &view, AttributedText &into, TextRange from);

} // namespace tovra::ResourceEditing
