// Green Screen's drawing: every pixel darkened by gamma 1.5, then its luminance mapped onto the
// line from `Phosphor::dark` to `Phosphor::bright` through a lookup table; and the effect that
// does it to a widget and all it holds. Main thread (the effect); the mapping is pure.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsEffect>

#include <optional>

namespace tovra {

namespace Phosphor {

// The colour of black and the colour of full brightness.
QColor dark();
QColor bright();
// One pixel, alpha kept. Unpremultiplied ARGB.
QRgb map(QRgb pixel);
// Every pixel of the image in place; any format is converted to premultiplied ARGB first.
// With a backdrop, pixels not fully opaque are laid over it first and come out opaque.
void mapImage(QImage &image, std::optional<QRgb> backdrop = std::nullopt);

} // namespace Phosphor

// On a top-level window: the window's background isn't part of what the effect is given, so
// the effect lays the content over it itself.
class PhosphorEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // `window`: the widget the effect is set on; not owned.
    explicit PhosphorEffect(QWidget *window);

protected:
    void draw(QPainter *painter) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace tovra
