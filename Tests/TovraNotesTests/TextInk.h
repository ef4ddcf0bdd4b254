// What a rendered text is drawn in: the background (the picture's commonest colour) and the
// ink (the pixel farthest from it), and the contrast between two colours.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace tovra::test {

struct TextInk {
    QColor background;
    QColor ink;
};

inline TextInk textInk(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            ++counts[pixels.pixel(x, y) & 0xffffff];
    QRgb background = 0;
    int most = -1;
    for (const auto &[rgb, count] : counts)
        if (count > most) {
            most = count;
            background = rgb;
        }
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    QRgb ink = background;
    for (const auto &[rgb, count] : counts)
        if (distance(rgb, background) > distance(ink, background))
            ink = rgb;
    return {QColor(background), QColor(ink)};
}

inline TextInk textInk(QWidget &widget) { return textInk(widget.grab().toImage()); }

// The contrast ratio of two colours, 1 to 21, from their relative luminance.
inline double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Whether `seen` is `wanted` up to the text's smoothing.
inline bool nearly(const QColor &seen, const QColor &wanted, int slack = 40)
{
    return std::abs(seen.red() - wanted.red()) <= slack && std::abs(seen.green() - wanted.green()) <= slack
        && std::abs(seen.blue() - wanted.blue()) <= slack;
}

} // namespace tovra::test
