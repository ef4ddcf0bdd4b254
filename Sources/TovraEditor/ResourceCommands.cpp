// The attachment commands: size, position, picture or card, delete, retry, copy text, and the
// "Attachment" menu that offers them with the file commands.
#include "TovraEditor/ResourceEditing.h"

#include "TovraCore/ExtractableText.h"
#include "TovraEditor/CaptionEditing.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/SignatureEditing.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <cmath>

namespace tovra::ResourceEditing {

namespace {

// No value means "no fixed width", which setImageWidth() stores as the original size. Missing,
// non-numeric, infinite, zero and negative input all end that way: "400" gives 400, "-5" gives
// none.
std::optional<double> widthValue(const std::optional<QString> &represented)
{
    if (!represented)
        return std::nullopt;
    bool ok = false;
    const double width = represented->toDouble(&ok);
    return ok && std::isfinite(width) && width > 0 ? std::optional(width) : std::nullopt;
}

// Anything but "center" or "right", a missing value included, means left. Wrapping can't be
// reached this way, so the caption check in perform() isn't needed for this command.
ImagePosition alignmentPosition(const std::optional<QString> &represented)
{
    if (represented == QLatin1String("center"))
        return ImagePosition::center;
    if (represented == QLatin1String("right"))
        return ImagePosition::right;
    return ImagePosition::left;
}

// A card block carries only the resource id, so the picture's attributes (alt text, width,
// position) are put in the view's map first and taken back from there when it becomes a picture
// again. With no entry for the id, the picture starts with default attributes.
std::optional<BlockKind> toggledDisplay(TovraTextView &view, const BlockKind &kind)
{
    auto &cards = view.picturesShownAsCards();
    if (const auto *image = kind.imageAttributes()) {
        cards[image->resourceID] = *image;
        return BlockKind::attachment(AttachmentAttributes{image->resourceID, std::nullopt});
    }
    if (const auto *file = kind.attachmentAttributes()) {
        const auto it = cards.find(file->resourceID);
        return BlockKind::image(it != cards.end() ? it->second : ImageAttributes{file->resourceID});
    }
    return std::nullopt;
}

// Passing no width removes the stored one, and layout() then goes by the picture's natural size.
bool setImageWidth(TovraTextView &view, std::optional<double> width)
{
    return updateSelectedResource(view, QStringLiteral("Image Size"), [&](const BlockKind &kind) -> std::optional<BlockKind> {
        const auto *image = kind.imageAttributes();
        if (!image)
            return std::nullopt;
        ImageAttributes changed = *image;
        changed.displayWidth = width;
        return BlockKind::image(changed);
    });
}

// Nothing is offered before the import is ready. Plain files must also have a format text can be
// extracted from, judged by type identifier and filename; other kinds are offered without that
// test.
bool offersCopyText(const ResourceDisplayInfo &info)
{
    if (info.state != ResourceDisplayInfo::State::ready)
        return false;
    if (info.kind != ResourceDisplayInfo::Kind::file)
        return true;
    return ExtractableText::format(ExtractableText::typeIdentifier(info.typeIdentifier, info.filename, std::nullopt))
        .has_value();
}

} // namespace

// Also false when the selection gives no caption target.
bool selectionHasCaption(const TovraTextView &view)
{
    const auto target = CaptionEditing::captionTarget(view);
    return target && CaptionEditing::captionParagraph(view, target->image);
}

// The common path for edits that change a selected block's kind. The callback gets the present
// kind and returns the new one, or none to refuse. True is returned only if the rewrite went
// through.
bool updateSelectedResource(TovraTextView &view, const QString &actionName,
                            const std::function<std::optional<BlockKind>(const BlockKind &)> &change)
{
    const auto selected = selectedResource(view);
    if (!selected)
        return false;
    const auto kind = change(selected->block->kind());
    // An unchanged kind stops here, so choosing the size a picture already has makes no edit.
    if (!kind || *kind == selected->block->kind())
        return false;
    const TextRange own = selected->paragraph.full();
    TextRange span = own;
    // The rewritten span reaches to the end of the caption, but the new attribute goes on the
    // picture's own paragraph alone. With the picture at 100, length 2, and its caption ending at
    // 112, the span is 100 with length 12 and the attribute covers only the first 2. Writing it
    // over the span would turn the caption into a picture block.
    if (selected->block->kind().isImage())
        if (const auto caption = CaptionEditing::captionParagraph(view, selected->paragraph))
            span = TextRange(own.location, caption->full().end() - own.location);
    BlockAttribute::Changes changes;
    changes.kind = *kind;
    const auto block = selected->block->with(changes);
    return view.rewriteBlocks(
        span, [&](TextStorage &storage) { storage.addAttribute(AttributeKey::Block, AttributeValue(block), own); },
        actionName);
}

bool setImagePosition(TovraTextView &view, ImagePosition position)
{
    return updateSelectedResource(view, QStringLiteral("Image Position"), [&](const BlockKind &kind) -> std::optional<BlockKind> {
        const auto *image = kind.imageAttributes();
        if (!image)
            return std::nullopt;
        ImageAttributes changed = *image;
        position.apply(changed);
        return BlockKind::image(changed);
    });
}

// True means the command is one of these, not that something changed: with nothing selected, most
// cases do nothing and still return true. False is kept for commands handled elsewhere.
bool perform(TovraTextView &view, EditorCommand command, const std::optional<QString> &represented)
{
    using enum EditorCommand;
    ResourceProvider *source = provider(view);
    const auto selected = selectedResource(view);
    const auto id = selected ? selected->block->kind().resourceID() : std::nullopt;
    switch (command) {
    case tovraAttachFile: attachFile(view); return true;
    case tovraSaveResourceAs: saveResourceAs(view); return true;
    case tovraQuickLook: openSelectedResource(view); return true;
    case tovraSetImageWidth: setImageWidth(view, widthValue(represented)); return true;
    case tovraSetImageAlignment: setImagePosition(view, alignmentPosition(represented)); return true;
    case tovraImagePositionLeft:
    case tovraImagePositionCenter:
    // The result of forCommand() is dereferenced unchecked, so a command added to these cases must
    // have a position there.
    case tovraImagePositionRight: setImagePosition(view, *ImagePosition::forCommand(command)); return true;
    case tovraImageWrapLeft:
    case tovraImageWrapRight:
        // A picture with a caption can't be wrapped. The command beeps and leaves the block as it
        // is.
        if (selectionHasCaption(view))
            EditorCommands::beep(view);
        else
            setImagePosition(view, *ImagePosition::forCommand(command));
        return true;
    case tovraToggleResourceDisplay:
        updateSelectedResource(view, QStringLiteral("Change Display"),
                               [&](const BlockKind &kind) { return toggledDisplay(view, kind); });
        return true;
    case tovraDeleteResource:
        // Editability is tested here, before the delete is started; the kind changes above go
        // through the view's rewriteBlocks() instead.
        if (selected && view.isEditable())
            deleteResource(view, selected->paragraph, *selected->block, QStringLiteral("Delete"));
        return true;
    case tovraRetryResource:
        if (source && id)
            source->retry(*id);
        return true;
    case tovraCopyResourceText:
        if (source && id)
            source->copyText(*id);
        return true;
    default: return false;
    }
}

// Null when no resource is selected. The caller owns the menu, but its actions hold the view by
// reference, so the menu must not outlive the view.
std::unique_ptr<QMenu> resourceMenu(TovraTextView &view)
{
    const auto selected = selectedResource(view);
    if (!selected)
        return nullptr;
    auto menu = std::make_unique<QMenu>(QStringLiteral("Attachment"));
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    // One sender serves both to validate the item now and to send the command later, so an item is
    // enabled for the very value it will send. Widths travel as text: 400.0 becomes "400", which
    // widthValue() reads back as 400. An item with no value, like "Original", sends none.
    const auto item = [&view](QMenu *into, const QString &title, EditorCommand command,
                              std::optional<double> value = std::nullopt, std::optional<bool> checked = std::nullopt) {
        auto *action = into->addAction(title);
        action->setObjectName(selectorName(command));
        std::optional<QString> represented;
        if (value) {
            action->setData(*value);
            represented = QString::number(*value);
        }
        const CommandSender sender = CommandSender::menuItem(0, represented);
        action->setEnabled(EditorRoute::validate(view, command, sender).enabled);
        // Only items given a state are checkable; plain commands show no check mark.
        if (checked) {
            action->setCheckable(true);
            action->setChecked(*checked);
        }
        QObject::connect(action, &QAction::triggered, action,
                         [&view, command, sender] { EditorRoute::send(view, command, sender); });
        return action;
    };
    const BlockKind &kind = selected->block->kind();
    // These kinds have no resource behind them, so the menu ends before the file commands and the
    // provider is not asked.
    if (kind.tag() == BlockKind::Tag::divider || kind.tag() == BlockKind::Tag::tableOfContents) {
        item(menu.get(), QStringLiteral("Copy"), EditorCommand::copy);
        item(menu.get(), QStringLiteral("Delete"), EditorCommand::tovraDeleteResource);
        return menu;
    }
    ResourceProvider *source = provider(view);
    const auto id = kind.resourceID();
    const auto info = source ? source->info(id.value_or(QString())) : std::nullopt;
    item(menu.get(), QStringLiteral("Open Attachment"), EditorCommand::tovraQuickLook);
    item(menu.get(), QStringLiteral("Save As…"), EditorCommand::tovraSaveResourceAs);
    item(menu.get(), QStringLiteral("Copy"), EditorCommand::copy);
    if (info) {
        if (offersCopyText(*info))
            item(menu.get(), QStringLiteral("Copy Text"), EditorCommand::tovraCopyResourceText);
        if (info->state == ResourceDisplayInfo::State::failed)
            item(menu.get(), QStringLiteral("Retry Import"), EditorCommand::tovraRetryResource);
        // Only where signing can go ahead: a ready PDF, an editable note, a signature provider.
        if (info->kind == ResourceDisplayInfo::Kind::pdf && info->state == ResourceDisplayInfo::State::ready
            && SignatureEditing::canPerform(view, EditorCommand::tovraSignPDF))
            item(menu.get(), QStringLiteral("Sign PDF…"), EditorCommand::tovraSignPDF);
    }
    menu->addSeparator();
    if (const auto *image = kind.imageAttributes()) {
        QMenu *size = menu->addMenu(QStringLiteral("Size"));
        size->setObjectName(QStringLiteral("sizeMenu"));
        // The check mark needs an exact match: a picture 300 wide has none of the three sizes
        // checked, and "Original" is checked only when no width is stored.
        for (const auto &[title, width] : {std::pair{QStringLiteral("Small"), 240.0}, std::pair{QStringLiteral("Medium"), 400.0},
                                           std::pair{QStringLiteral("Large"), 600.0}})
            item(size, title, EditorCommand::tovraSetImageWidth, width, image->displayWidth == width);
        item(size, QStringLiteral("Original"), EditorCommand::tovraSetImageWidth, std::nullopt,
             !image->displayWidth.has_value());
        QMenu *position = menu->addMenu(QStringLiteral("Position"));
        position->setObjectName(QStringLiteral("positionMenu"));
        const ImagePosition current(*image);
        for (const auto value : ImagePosition::allCases) {
            const ImagePosition p(value);
            // The separator parts the plain positions from the wrapped ones, which depends on
            // allCases listing wrapLeft first among the wrapped.
            if (p == ImagePosition::wrapLeft)
                position->addSeparator();
            item(position, p.title(), p.action(), std::nullopt, p == current);
        }
        if (selectionHasCaption(view))
            item(menu.get(), QStringLiteral("Remove Caption"), EditorCommand::tovraRemoveCaption);
        else
            item(menu.get(), QStringLiteral("Add Caption"), EditorCommand::tovraAddCaption);
        item(menu.get(), QStringLiteral("Show as Attachment"), EditorCommand::tovraToggleResourceDisplay);
    } else if (kind.attachmentAttributes() && info && info->kind == ResourceDisplayInfo::Kind::image) {
        item(menu.get(), QStringLiteral("Show as Image"), EditorCommand::tovraToggleResourceDisplay);
    }
    menu->addSeparator();
    item(menu.get(), QStringLiteral("Delete"), EditorCommand::tovraDeleteResource);
    return menu;
}

bool showResourceMenu(TovraTextView &view, QPointF point)
{
    const auto hit = resourceHit(view, point);
    if (!hit || !view.host())
        return false;
    // The selection must be set first, because resourceMenu() and the validation of its items work
    // from the selection and not from the point.
    view.selection().setSelectedRange(*hit);
    auto menu = resourceMenu(view);
    if (!menu)
        return false;
    // The host takes over ownership of the menu here, so it must not be used afterwards.
    view.host()->popUpMenu(std::move(menu), point);
    return true;
}

} // namespace tovra::ResourceEditing
