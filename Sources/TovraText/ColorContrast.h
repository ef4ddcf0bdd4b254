// Contrast arithmetic on "#RRGGBB" colour strings (relative luminance, moving a colour until
// it reads against a background), the little the editor style needs. Pure; any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::ColorContrast {

// The relative luminance of an sRGB colour given as components 0...255.
double relativeLuminance(int red, int green, int blue);
// (lighter + 0.05) / (darker + 0.05) of two luminances.
double contrastRatio(double a, double b);
// `hex` moved towards white (dark background) or black in 5 % steps per channel until its
// contrast against `background` reaches `minimumContrast`. Unreadable strings, and colours
// that already meet the minimum, come back unchanged.
QString adjusted(const QString &hex, double minimumContrast, const QString &background);

} // namespace tovra::ColorContrast
