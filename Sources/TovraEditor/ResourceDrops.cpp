/*
 * Carries an attachment through a mouse drag and turns the drop into an edit of the text. runDrag
 * packs the attachment with dragData, draws it with dragPicture and starts the drag. On the drop,
 * dropMovingImage asks blockDropTarget for the boundary and, for an image, dropPosition for its
 * placing, then either calls moveResource or changes only the position. Nothing is remembered
 * between calls: locations are looked up in the view's current text, so they must be fresh. The
 * column helpers serve both dropPosition and dropOutline, which keeps the drawn outline and the
 * chosen position in step.
 */
#include "TovraEditor/ResourceDrops.h"

#include "TovraEditor/CaptionEditing.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"

#include "TovraEditor/ResourceAttachment.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra::ResourceDrops {

namespace {

// The padding between the text column's edges and its lines.
constexpr double dropLinePadding = 5;

double dropColumnX(const TovraTextView &view)
{
    TextViewHost *host = view.host();
    return view.leadingContainerInset().value_or(host ? host->textContainerX() : 0);
}

double dropColumnWidth(const TovraTextView &view)
{
    return view.host() ? view.host()->textContainerWidth() : 0;
}

// The same levels and checked state, continuing the item above the boundary; none at the
// start of the text or outside lists.
std::optional<ListContext> landingList(const TovraTextView &view, qsizetype boundary)
{
    // A boundary is where the next paragraph starts, so boundary - 1 is still inside the one
    // above. With an item at 4 to 5 and boundary 6, the search starts from 5 and finds 4.
    if (boundary <= 0)
        return std::nullopt;
    const AttributedText &text = view.textStorage().text();
    const qsizetype start = Projection::paragraphStart(text.string(), boundary - 1);
    return StructureEditing::continued(Projection::blockAttribute(text, start)->list());
}

} // namespace

std::optional<Target> blockDropTarget(const TovraTextView &view, QPointF point)
{
    TextViewHost *host = view.host();
    if (!host || view.length() == 0)
        return std::nullopt;
    const auto frame = host->paragraphFrameAt(point.y());
    if (!frame)
        return std::nullopt;
    // For a frame from 100 to 140, y = 119 gives the boundary above and y = 120 already the one
    // below.
    if (point.y() < (frame->top + frame->bottom) / 2)
        return Target{frame->range.location, frame->top};
    return Target{std::min(frame->range.end(), view.length()), frame->bottom};
}

ImagePosition dropPosition(const TovraTextView &view, double x, const ImageAttributes &image)
{
    // With a column at 20 that is 300 wide, x = 170 gives 0.5: center for a flowing image,
    // wrapRight for a wrapped one. Points left of the column come out negative and count as left;
    // the floor of 1 keeps a missing layout from dividing by zero.
    const double f = (x - dropColumnX(view)) / std::max(dropColumnWidth(view), 1.0);
    if (image.wrap)
        return f < 0.5 ? ImagePosition::wrapLeft : ImagePosition::wrapRight;
    if (f < 1.0 / 3)
        return ImagePosition::left;
    return f < 2.0 / 3 ? ImagePosition::center : ImagePosition::right;
}

QRectF dropOutline(const TovraTextView &view, QSizeF size, double y, ImagePosition position)
{
    const double origin = dropColumnX(view);
    const double left = origin + dropLinePadding;
    const double right = origin + dropColumnWidth(view) - dropLinePadding;
    double x = left;
    // With a column at 20 that is 300 wide, the lines run from 25 to 315, so a picture 100 wide
    // starts at 120 when centered and at 215 on the right. Left and wrapLeft keep the initial x.
    if (position == ImagePosition::center)
        x = (left + right - size.width()) / 2;
    else if (position == ImagePosition::right || position == ImagePosition::wrapRight)
        x = right - size.width();
    return QRectF(x, y + 4, size.width(), size.height());
}

bool dropMovingImage(TovraTextView &view, qsizetype location, QPointF point)
{
    const auto target = blockDropTarget(view, point);
    // Without a target the resource stays empty too, so the one check below covers both and target
    // can be dereferenced after it.
    const auto resource = target ? view.structure().resourceParagraph(location) : std::nullopt;
    if (!resource)
        return false;
    const ImageAttributes *image = resource->block->kind().imageAttributes();
    std::optional<ImagePosition> position;
    if (image)
        position = dropPosition(view, point.x(), *image);
    const Projection::Paragraph &p = resource->paragraph;
    // Both edges of its own paragraph mean "stay here", and only then is a change of position
    // alone considered.
    if (target->boundary != p.content.location && target->boundary != p.full().end())
        return moveResource(view, location, target->boundary, position);
    if (!position || *position == ImagePosition(*image))
        return false;
    // The caption check and setImagePosition take no location and work on the view's selection, so
    // the image has to be selected first. A wrapped position is refused for an image with a
    // caption; the beep still counts as a handled drop.
    view.selection().setSelectedRange(p.content);
    if (position->wraps() && ResourceEditing::selectionHasCaption(view)) {
        EditorCommands::beep(view);
        return true;
    }
    ResourceEditing::setImagePosition(view, *position);
    return true;
}

bool moveResource(TovraTextView &view, qsizetype location, qsizetype boundary, std::optional<ImagePosition> position)
{
    using namespace StructureEditing;
    const auto resource = view.structure().resourceParagraph(location);
    if (!resource)
        return false;
    const TextRange full = resource->paragraph.full();
    const qsizetype L = view.length();
    if (boundary == full.location || boundary == full.end() || boundary > L || boundary < 0)
        return false;

    BlockKind kind = resource->block->kind();
    // The position is applied to a copy of the attributes, and attachments that are not images
    // ignore it.
    if (const ImageAttributes *image = kind.imageAttributes(); image && position) {
        ImageAttributes placed = *image;
        position->apply(placed);
        kind = BlockKind::image(placed);
    }
    const auto moved = std::make_shared<const BlockAttribute>(kind, std::nullopt, false, landingList(view, boundary),
                                                              std::nullopt);
    const AttributedText inserted = blockText(view, QString(QChar(Projection::attachmentCharacter)) + newline, moved);
    const bool down = full.location < boundary;
    // Moving the last paragraph up leaves an empty paragraph in its place.
    const bool leavesEmpty = !down && full.end() >= L;
    const AttributedText removal = leavesEmpty ? blockText(view, newline, plainBlock(resource->block->list()))
                                               : AttributedText();

    // Both edits pass the gate together, so a refusal can neither lose nor duplicate it.
    view.pipeline().markStructural();
    const TextRange insertion(boundary, 0);
    // On refusal nothing has been replaced yet and no undo group is open, so returning here leaves
    // the text as it was.
    if (!view.shouldChangeText({full, insertion}, std::vector<QString>{removal.string(), inserted.string()}))
        return false;
    TextUndo &undo = view.undoManager();
    undo.breakCoalescing();
    undo.beginGroup();
    // The later edit first, so that the earlier one's range still holds.
    if (down) {
        view.replaceCharacters(insertion, inserted);
        view.replaceCharacters(full, removal);
    } else {
        view.replaceCharacters(full, removal);
        view.replaceCharacters(insertion, inserted);
    }
    // Moving down, the text before the landing place has lost the old paragraph: from 4 to 5 with
    // boundary 10, the attachment ends up at 10 - 2 = 8. Moving up, the boundary itself still
    // holds.
    const qsizetype at = down ? boundary - full.length : boundary;
    view.selection().setSelectedRange(TextRange(std::min(at, std::max<qsizetype>(view.length() - 1, 0)), 1));
    view.didChangeText();
    undo.endGroup();
    undo.setActionName(kind.isImage() ? QStringLiteral("Move Image") : QStringLiteral("Move Attachment"));
    undo.breakCoalescing();
    // Set a second time so that the moved attachment ends up selected whatever the change handling
    // did to the selection.
    view.selection().setSelectedRange(TextRange(std::min(at, std::max<qsizetype>(view.length() - 1, 0)), 1));
    if (view.host())
        view.host()->scrollRangeToVisible(view.selection().selectedRange());
    return true;
}

std::unique_ptr<QMimeData> dragData(const TovraTextView &view, qsizetype location)
{
    const auto resource = view.structure().resourceParagraph(location);
    if (!resource)
        return nullptr;
    return AppPasteboard::forDrag([&](QMimeData &data) {
        // Only the content is sliced, without the paragraph's terminator.
        const FragmentCodec::Fragment fragment =
            FragmentCodec::slice(view.textStorage().text(), resource->paragraph.content);
        if (const auto bytes = FragmentCodec::encode(fragment.blocks, fragment.closedEnd))
            data.setData(Clipboard::fragmentType(), *bytes);
        ResourceProvider *source = ResourceEditing::provider(view);
        const BlockKind &kind = resource->block->kind();
        if (const auto id = kind.resourceID(); id && source && kind.isResource())
            if (const auto file = source->fileURL(*id))
                data.setUrls({QUrl::fromLocalFile(*file)});
        return true;
    });
}

QPixmap dragPicture(const TovraTextView &view, const BlockKind &kind, QSizeF size, qreal scale)
{
    // A size of zero still gets one pixel, since a painter can't draw on an empty pixmap. The
    // ratio set below lets the painter work in points while the pixmap holds device pixels.
    const QSize pixels(std::max(qRound(size.width() * scale), 1), std::max(qRound(size.height() * scale), 1));
    QPixmap picture(pixels);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    auto *renderer = dynamic_cast<ResourceRendering *>(view.layoutHelpers().resourceRendering);
    auto *widget = dynamic_cast<QWidget *>(view.host());
    const bool dark = widget && widget->palette().color(QPalette::Base).lightness() < 128;
    ResourceAttachment::draw(painter, kind, renderer, false, QRectF(QPointF(), size), dark);
    return picture;
}

void runDrag(const TovraTextView &view, qsizetype location, QSizeF size, QWidget *source)
{
    const auto resource = view.structure().resourceParagraph(location);
    std::unique_ptr<QMimeData> data = dragData(view, location);
    if (!resource || !data || !source)
        return;
    auto *drag = new QDrag(source);
    // QDrag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    drag->setPixmap(dragPicture(view, resource->block->kind(), size, source->devicePixelRatioF()));
    drag->setHotSpot(QPoint(int(size.width() / 2), int(size.height() / 2)));
    // The move itself is made by the drop; elsewhere the attachment is copied.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

} // namespace tovra::ResourceDrops
