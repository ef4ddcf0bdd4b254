// Signature ink in light and dark appearance: whether a palette is dark (its base colour's
// lightness, as Qt 6.4 has no colour-scheme hint) and the dark-ink variant of a signature
// picture. Any thread for `darkVariant`; `isDark` reads a palette.
#pragma once

#include <QtGui/QImage>
#include <QtGui/QPalette>

#include <optional>

namespace tovra::SignatureInk {

bool isDark(const QPalette &palette);
// The picture with light ink for a dark background; none when it can't be converted.
std::optional<QImage> darkVariant(const QImage &picture);

} // namespace tovra::SignatureInk
