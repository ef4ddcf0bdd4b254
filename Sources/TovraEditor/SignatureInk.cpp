/*
 * Tells dark from light by the base colour, with lightness 127 dark and 128 light, and makes the
 * dark variant by way of `RGBAImage`, with none if either conversion fails.
 */
#include "TovraEditor/SignatureInk.h"

#include "TovraInk/InkExtractor.h"

namespace tovra::SignatureInk {

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

std::optional<QImage> darkVariant(const QImage &picture)
{
    const auto rgba = RGBAImage::fromImage(picture, std::nullopt);
    if (!rgba)
        return std::nullopt;
    QImage dark = InkExtractor::darkAppearanceVariant(*rgba).toImage();
    if (dark.isNull())
        return std::nullopt;
    return dark;
}

} // namespace tovra::SignatureInk
