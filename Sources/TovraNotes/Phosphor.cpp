/*
 * Recolours pixels through tables that are filled once and then only read. Each channel looks up
 * its weighted share, the shares add up to an index, and a last table turns that index into the
 * final colour, so no pixel needs a power function. Single colours, whole images and the effect's
 * snapshot of its widget all end in this lookup, which answers opaque; alpha is settled around it.
 */
#include "TovraNotes/Phosphor.h"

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
    // Built on the first call; C++ initialises a local static once even when threads race here.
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

// Ignores alpha. The shares are summed before rounding, with 32768 as one half: grey 128 sums to
// about 90.7, so index 91 and the colour (29, 98, 43).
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

void Phosphor::mapImage(QImage &image, std::optional<QRgb> backdrop)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const Tables &t = tables();
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (!premultiplied || alpha == 255) {
                line[x] = mapOpaque(t, pixel) | (pixel & 0xff000000u);
            } else if (backdrop) {
                const int rest = 255 - alpha;
                // `top` is already multiplied by its alpha, so only the backdrop is scaled: at
                // alpha 128, 100 over 200 gives 100 + (200 * 127 + 127) / 255 = 200.
                auto over = [rest](int top, int bottom) { return top + (bottom * rest + 127) / 255; };
                const QRgb laid = qRgb(over(qRed(pixel), qRed(*backdrop)), over(qGreen(pixel), qGreen(*backdrop)),
                                       over(qBlue(pixel), qBlue(*backdrop)));
                line[x] = mapOpaque(t, laid);
            } else if (alpha != 0) {
                // The gamma curve isn't linear, so it needs the unpremultiplied colour. Fully
                // transparent pixels have none and stay as they are.
                line[x] = qPremultiply(map(qUnpremultiply(pixel)));
            }
        }
    }
}

PhosphorEffect::PhosphorEffect(QWidget *window) : QGraphicsEffect(window), m_window(window)
{
}

void PhosphorEffect::draw(QPainter *painter)
{
    // Device coordinates, so the source isn't scaled twice.
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage image = source.toImage();
    std::optional<QRgb> backdrop;
    // Null once the window is gone; the image then keeps its transparency.
    if (m_window)
        backdrop = m_window->palette().color(m_window->backgroundRole()).rgb();
    Phosphor::mapImage(image, backdrop);
    const QTransform restore = painter->worldTransform();
    // `offset` is in device coordinates, so the painter's own transform must be out of the way
    // while the image is drawn.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, image);
    painter->setWorldTransform(restore);
}

} // namespace tovra
