// Green Screen's drawing: every pixel darkened by gamma 1.5, then its luminance mapped onto the
// line from `Phosphor::dark` to `Phosphor::bright` through a lookup table; and the effect that
// does it to a widget and all it holds. Main thread (the effect); the mapping is pure.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsEffect>


namespace tovra {

namespace Phosphor {

// The colour of black and the colour of full brightness.
QColor dark();
QColor bright();
// One pixel, alpha kept. Unpremultiplied ARGB.
QRgb map(QRgb pixel);
// Every pixel of the image in place; formats other than RGB32 and premultiplied ARGB32 are
// converted to the latter first.
void mapImage(QImage &image);

} // namespace Phosphor

// Set on a top-level window: maps what the window paints, in its backing store where it can,
// else through a buffer kept between frames (a fresh 4 MB image per frame costs more in page
// faults than the mapping).
class PhosphorEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // `window`: the widget the effect is set on; not owned.
    explicit PhosphorEffect(QWidget *window);

protected:
    void draw(QPainter *painter) override;

private:
    QPointer<QWidget> m_window;
    QImage m_buffer;
};

} // namespace tovra
