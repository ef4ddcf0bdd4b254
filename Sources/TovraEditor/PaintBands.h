// Fills that stay on the painting thread. Main thread only.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QPainter>

#include <algorithm>

namespace tovra {

// The raster engine hands a fill of about 96 pixel rows or more to its worker threads; waking
// them costs far more than the fill itself, so tall fills go in bands.
inline void fillInBands(QPainter &painter, const QRect &rect, const QColor &color)
{
    constexpr int band = 64;
    for (int y = rect.top(); y <= rect.bottom(); y += band)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y)), color);
}

} // namespace tovra
