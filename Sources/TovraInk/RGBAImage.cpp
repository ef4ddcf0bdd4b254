/*
 * Converts between QImage and the packed straight-alpha buffer. Both ways of building an image end
 * in make, which alone ties the dimensions to the byte count, so pixel loops elsewhere can index
 * without further checks. fromImage draws into a premultiplied buffer and must pass it through
 * unpremultiply before make, which cannot tell the two alpha forms apart.
 */
#include "TovraInk/RGBAImage.h"

#include <QtCore/QHashFunctions>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <cstring>
#include <ostream>

namespace tovra {

std::optional<RGBAImage> RGBAImage::make(qint64 width, qint64 height, QByteArray data)
{
    if (width < 1 || height < 1)
        return std::nullopt;
    qint64 count = 0, bytes = 0;
    // Without the overflow checks a width of 2^62 and a height of 1 would wrap to 0 bytes and
    // match an empty array.
    if (__builtin_mul_overflow(width, height, &count) || __builtin_mul_overflow(count, qint64(4), &bytes))
        return std::nullopt;
    if (data.size() != bytes)
        return std::nullopt;
    return RGBAImage(width, height, std::move(data));
}

void RGBAImage::unpremultiply(unsigned char *p, qsizetype pixels)
{
    for (qsizetype i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        // Alpha 0 would divide by zero, and 255 changes nothing.
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[c] = (unsigned char)std::min(255u, (p[c] * 255u + a / 2) / a);
    }
}

std::optional<RGBAImage> RGBAImage::fromImage(const QImage &source, std::optional<qint64> maxSide)
{
    qint64 width = source.width(), height = source.height();
    const qint64 longer = std::max(width, height);
    if (maxSide && *maxSide >= 1 && *maxSide < longer) {
        const double factor = double(*maxSide) / double(longer);
        // 4000 x 3000 with maxSide 1000 becomes 1000 x 750. The floor of 1 keeps a very thin
        // picture from rounding to nothing.
        width = std::max<qint64>(1, qint64(std::round(factor * double(source.width()))));
        height = std::max<qint64>(1, qint64(std::round(factor * double(source.height()))));
    } else if (width < 1 || height < 1) {
        return std::nullopt;
    }
    // Testing each side first keeps the product within 64 bits and makes the int conversions below
    // fit.
    if (width > maxPixels || height > maxPixels || width * height > maxPixels)
        return std::nullopt;

    QImage drawn = source;
    const QColorSpace srgb(QColorSpace::SRgb);
    // An image without a valid colour space is taken as sRGB already.
    if (drawn.colorSpace().isValid() && drawn.colorSpace() != srgb)
        drawn.convertToColorSpace(srgb);
    QImage buffer(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    if (buffer.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised memory, and the painter blends over whatever is there.
    buffer.fill(Qt::transparent);
    {
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, int(width), int(height)), drawn);
    }
    QByteArray data(width * height * 4, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(data.data() + qsizetype(y) * width * 4, buffer.constScanLine(y), size_t(width) * 4);
    unpremultiply(reinterpret_cast<unsigned char *>(data.data()), width * height);
    return make(width, height, std::move(data));
}

// Gives a null image when the buffer can't be allocated, so callers have to test for that.
QImage RGBAImage::toImage() const
{
    QImage image(int(m_width), int(m_height), QImage::Format_RGBA8888);
    if (image.isNull())
        return image;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(y), m_data.constData() + qsizetype(y) * m_width * 4, size_t(m_width) * 4);
    // Only labels the samples as sRGB; no value is converted.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

std::size_t RGBAImage::hash() const
{
    // The dimensions go in because 2 x 3 and 3 x 2 pictures can hold the same bytes yet compare
    // unequal.
    std::size_t seed = qHash(m_width);
    seed = qHashMulti(seed, m_height, m_data.size());
    return qHash(m_data, seed);
}

void PrintTo(const RGBAImage &image, std::ostream *os)
{
    *os << "RGBAImage(" << image.width() << "x" << image.height() << ")";
}

} // namespace tovra
