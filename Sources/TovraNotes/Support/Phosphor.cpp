#include "TovraNotes/Support/Phosphor.h"

#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <array>
#include <cmath>

namespace tovra {

namespace {

struct Tables {
    // A channel after gamma 1.5, as a weight share of luminance (Rec. 709), in 1/65536ths.
    std::array<quint32, 256> red{}, green{}, blue{};
    // Luminance 0-255 onto the phosphor line, opaque.
    std::array<QRgb, 256> line{};
};

const Tables &tables()
{
    static const Tables built = [] {
        Tables t;
        for (int i = 0; i < 256; ++i) {
            const double darkened = std::pow(i / 255.0, 1.5) * 255.0;
            t.red[i] = quint32(std::lround(darkened * 0.2126 * 65536.0));
            t.green[i] = quint32(std::lround(darkened * 0.7152 * 65536.0));
            t.blue[i] = quint32(std::lround(darkened * 0.0722 * 65536.0));
            const double f = i / 255.0;
            const QColor from = Phosphor::dark(), to = Phosphor::bright();
            auto mix = [f](double a, double b) { return int(std::lround((a + (b - a) * f) * 255.0)); };
            t.line[i] = qRgb(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
        }
        return t;
    }();
    return built;
}

inline QRgb mapOpaque(const Tables &t, QRgb pixel)
{
    const quint32 sum = t.red[qRed(pixel)] + t.green[qGreen(pixel)] + t.blue[qBlue(pixel)];
    return t.line[std::min<quint32>((sum + 32768) >> 16, 255)];
}

} // namespace

QColor Phosphor::dark()
{
    return QColor::fromRgbF(0.01f, 0.04f, 0.015f);
}

QColor Phosphor::bright()
{
    return QColor::fromRgbF(0.3f, 1.0f, 0.45f);
}

QRgb Phosphor::map(QRgb pixel)
{
    const QRgb opaque = mapOpaque(tables(), pixel | 0xff000000u);
    return (opaque & 0x00ffffffu) | (pixel & 0xff000000u);
}

namespace {

// Pixels of 32-bit lines in place; `rect` must lie inside the lines.
void mapPixels(uchar *bits, qsizetype stride, const QRect &rect, bool premultiplied)
{
    const Tables &t = tables();
    const int left = rect.left(), right = rect.right() + 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
        for (int x = left; x < right; ++x) {
            const QRgb pixel = line[x];
            const uint alpha = qAlpha(pixel);
            if (!premultiplied || alpha == 255)
                line[x] = mapOpaque(t, pixel) | (pixel & 0xff000000u);
            else if (alpha != 0)
                line[x] = qPremultiply(Phosphor::map(qUnpremultiply(pixel)));
        }
    }
}

bool mappable(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void Phosphor::mapImage(QImage &image)
{
    if (!mappable(image.format()))
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    mapPixels(image.bits(), image.bytesPerLine(), image.rect(),
              image.format() == QImage::Format_ARGB32_Premultiplied);
}

PhosphorEffect::PhosphorEffect(QWidget *window) : QGraphicsEffect(window), m_window(window)
{
}

void PhosphorEffect::draw(QPainter *painter)
{
    QWidget *window = m_window;
    if (!window) {
        drawSource(painter);
        return;
    }
    // A window painting into its raster backing store: paint as usual, then map exactly the
    // pixels just repainted (the paint's clip), in place. Each repaint paints its region afresh,
    // background included, so no pixel is mapped twice.
    QPaintDevice *device = painter->device();
    QPaintEngine *engine = painter->paintEngine();
    const bool paintsBackground =
        !window->testAttribute(Qt::WA_NoSystemBackground) && !window->testAttribute(Qt::WA_TranslucentBackground);
    if (device && device->devType() == QInternal::Image && engine && paintsBackground) {
        auto *target = static_cast<QImage *>(device);
        if (mappable(target->format())) {
            drawSource(painter);
            const QRect bounds = target->rect();
            const QRegion painted = engine->systemClip().isEmpty() ? QRegion(bounds) : engine->systemClip();
            // Writing through constBits keeps the image from detaching under the painter.
            auto *bits = const_cast<uchar *>(target->constBits());
            for (const QRect &rect : painted)
                mapPixels(bits, target->bytesPerLine(), rect.intersected(bounds),
                          target->format() == QImage::Format_ARGB32_Premultiplied);
            return;
        }
    }
    // Anything else (a grab into a pixmap, another device): render the whole window into a
    // buffer kept between calls, map it, draw it.
    const qreal ratio = device ? device->devicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(window->size()) * ratio).toSize();
    if (m_buffer.size() != pixels) {
        m_buffer = QImage(pixels, QImage::Format_RGB32);
        m_buffer.fill(Qt::black);
    }
    m_buffer.setDevicePixelRatio(ratio);
    {
        QPainter source(&m_buffer);
        drawSource(&source);
    }
    Phosphor::mapImage(m_buffer);
    painter->drawImage(QRectF(QPointF(0, 0), QSizeF(window->size())), m_buffer);
}

} // namespace tovra
