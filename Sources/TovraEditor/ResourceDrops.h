// Moving an attachment paragraph inside its note with the mouse: where a drop lands (a
// paragraph boundary), which position a dropped picture takes from the column's thirds (or
// halves when text wraps around it), the outline of the picture there, and the move itself
// as one undo step. Main thread only.
#pragma once

#include "TovraEditor/ImagePosition.h"
#include "TovraEditor/TovraTextView.h"

#include <QtGui/QPixmap>

#include <memory>
#include <optional>

class QMimeData;

namespace tovra::ResourceDrops {

struct Target {
    qsizetype boundary = 0; // a paragraph start, or the text's end
    double y = 0;           // view coordinates
    friend bool operator==(const Target &, const Target &) = default;
};

// The boundary above or below the paragraph under a point (its upper or lower half); none
// above the first line or without layout.
std::optional<Target> blockDropTarget(const TovraTextView &view, QPointF point);
// The position a picture dropped at `x` takes; it keeps its family (flowing or wrapped).
ImagePosition dropPosition(const TovraTextView &view, double x, const ImageAttributes &image);
// The picture's rectangle at a position, its top 4 points below the boundary at `y`.
QRectF dropOutline(const TovraTextView &view, QSizeF size, double y, ImagePosition position);
// Handles a drop of the attachment at `location`: a move, or on its own boundaries a new
// position only ("Image Position"). False when nothing was handled.
bool dropMovingImage(TovraTextView &view, qsizetype location, QPointF point);
// Moves the attachment paragraph at `location` to a boundary, continuing the list it lands
// in, as one "Move Image" or "Move Attachment" step; the caption of a picture stays.
bool moveResource(TovraTextView &view, qsizetype location, qsizetype boundary,
                  std::optional<ImagePosition> position);
// What a drag of the attachment carries: its fragment and, for pictures and files, the
// readable copy's address (only a token of this process under `keptInApp`). Null without
// an attachment there.
std::unique_ptr<QMimeData> dragData(const TovraTextView &view, qsizetype location);
// The attachment drawn unselected at `size`, for the drag.
QPixmap dragPicture(const TovraTextView &view, const BlockKind &kind, QSizeF size, qreal scale);
// Runs the drag of the attachment at `location` from `source` until it ends.
void runDrag(const TovraTextView &view, qsizetype location, QSizeF size, QWidget *source);

} // namespace tovra::ResourceDrops
