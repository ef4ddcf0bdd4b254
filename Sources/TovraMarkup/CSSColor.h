// CSS colour values read into the block model's "#RRGGBB" form, WCAG luminance and contrast,
// and the tests that keep ordinary page text colours out of notes. Pure; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace tovra::CSSColor {

// The highlight of a "mark" element.
inline const char *const defaultHighlight = "#FEF08A";

// Elements on which a background colour is a highlight.
bool isInlineElement(const QString &name);

// A colour value (hex, rgb()/rgba(), a keyword, or a shorthand holding one) as upper-case
// "#RRGGBB"; absent when unreadable or translucent.
std::optional<QString> parse(const QString &value);

double relativeLuminance(int red, int green, int blue);
// 1 when either colour is not "#RRGGBB".
double contrastRatio(const QString &first, const QString &second);
// The colour blended towards white or black, in steps of 5%, until it reaches the contrast.
QString adjusted(const QString &color, double minimumContrast, const QString &background);

// The colour when it is worth keeping as a text colour or a highlight; absent otherwise.
std::optional<QString> meaningfulText(const QString &color);
std::optional<QString> meaningfulHighlight(const QString &color);

} // namespace tovra::CSSColor
