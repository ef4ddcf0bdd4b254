#include "TovraText/ColorContrast.h"

#include "TovraCore/Marks.h"

#include <algorithm>
#include <cmath>

namespace tovra::ColorContrast {

namespace {

double linear(int component)
{
    const double c = component / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(int red, int green, int blue)
{
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double contrastRatio(double a, double b)
{
    const double lighter = std::max(a, b);
    const double darker = std::min(a, b);
    return (lighter + 0.05) / (darker + 0.05);
}

QString adjusted(const QString &hex, double minimumContrast, const QString &background)
{
    const auto color = TextColors::components(hex);
    const auto back = TextColors::components(background);
    if (!color || !back)
        return hex;
    const double backLum = relativeLuminance(back->red, back->green, back->blue);
    auto ratio = [&](int r, int g, int b) { return contrastRatio(relativeLuminance(r, g, b), backLum); };
    if (ratio(color->red, color->green, color->blue) >= minimumContrast)
        return hex;
    const int target = backLum < 0.5 ? 255 : 0;
    int r = color->red, g = color->green, b = color->blue;
    for (int step = 1; step <= 20; ++step) {
        const double f = step * 0.05;
        r = int(std::lround(color->red + (target - color->red) * f));
        g = int(std::lround(color->green + (target - color->green) * f));
        b = int(std::lround(color->blue + (target - color->blue) * f));
        if (ratio(r, g, b) >= minimumContrast)
            break;
    }
    return TextColors::hex(r, g, b);
}

} // namespace tovra::ColorContrast
