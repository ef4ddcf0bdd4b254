/*
 * Converts a picture's place between the alignment and wrap fields stored on the image, one enum
 * value, and the editor command that sets it. A value written by apply() reads back as the same
 * value through the constructor.
 */
#include "TovraEditor/ImagePosition.h"

namespace tovra {

ImagePosition::ImagePosition(const ImageAttributes &image)
{
    // Wrap wins over alignment: an image with wrap left and alignment right reads as wrapLeft.
    if (image.wrap) {
        m_value = *image.wrap == ImageAttributes::Wrap::right ? wrapRight : wrapLeft;
        return;
    }
    switch (image.alignment.value_or(ImageAttributes::Alignment::left)) {
    case ImageAttributes::Alignment::center: m_value = center; break;
    case ImageAttributes::Alignment::right: m_value = right; break;
    default: m_value = left;
    }
}

std::optional<ImagePosition> ImagePosition::forCommand(EditorCommand command)
{
    // Searches by action(), so the pairing of positions and commands is kept in one switch; a
    // command that sets no position gives nullopt.
    for (const Value v : allCases)
        if (ImagePosition(v).action() == command)
            return ImagePosition(v);
    return std::nullopt;
}

QString ImagePosition::title() const
{
    switch (m_value) {
    case center: return QStringLiteral("Center");
    case right: return QStringLiteral("Right");
    case wrapLeft: return QStringLiteral("Wrap Text, Image Left");
    case wrapRight: return QStringLiteral("Wrap Text, Image Right");
    default: return QStringLiteral("Left");
    }
}

EditorCommand ImagePosition::action() const
{
    switch (m_value) {
    case center: return EditorCommand::tovraImagePositionCenter;
    case right: return EditorCommand::tovraImagePositionRight;
    case wrapLeft: return EditorCommand::tovraImageWrapLeft;
    case wrapRight: return EditorCommand::tovraImageWrapRight;
    default: return EditorCommand::tovraImagePositionLeft;
    }
}

void ImagePosition::apply(ImageAttributes &image) const
{
    // Both are cleared first, because going from wrapRight to center would otherwise leave a wrap
    // that the constructor reads before the alignment.
    image.wrap.reset();
    image.alignment.reset();
    switch (m_value) {
    case center: image.alignment = ImageAttributes::Alignment::center; break;
    case right: image.alignment = ImageAttributes::Alignment::right; break;
    case wrapLeft: image.wrap = ImageAttributes::Wrap::left; break;
    case wrapRight: image.wrap = ImageAttributes::Wrap::right; break;
    default: break;
    }
}

} // namespace tovra
