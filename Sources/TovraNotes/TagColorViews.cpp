/*
 * Paints tag colours into small pixmaps and builds the menu that picks them. Both images read
 * their colour through parsed(), so a missing colour and unreadable text end alike, as an outline.
 * The menu doesn't change the tag: it hands the choice to the callbacks, and its check marks are
 * set from the tag as it was when the menu was built.
 */
#include "TovraNotes/TagColorViews.h"

#include "TovraCore/TagColor.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>

namespace tovra {

namespace {

std::optional<QColor> parsed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const auto c = TagColor::components(*text);
    if (!c)
        return std::nullopt;
    return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
}

// The points are fractions of the box, so the shape scales with it. In a 16 by 16 box the body
// runs from x 1.6 to 9.6 and y 4 to 12, with the tip at (14.72, 8). The circle at (9.6, 8) stays
// an unfilled hole, because a QPainterPath fills by the odd-even rule.
QPainterPath tagShape(const QRectF &box)
{
    const double w = box.width(), h = box.height();
    QPainterPath path;
    path.moveTo(box.left() + w * 0.1, box.top() + h * 0.25);
    path.lineTo(box.left() + w * 0.6, box.top() + h * 0.25);
    path.lineTo(box.left() + w * 0.92, box.top() + h * 0.5);
    path.lineTo(box.left() + w * 0.6, box.top() + h * 0.75);
    path.lineTo(box.left() + w * 0.1, box.top() + h * 0.75);
    path.closeSubpath();
    path.addEllipse(QPointF(box.left() + w * 0.6, box.top() + h * 0.5), w * 0.06, w * 0.06);
    return path;
}

} // namespace

QIcon tagSwatch(const QString &hex, int diameter)
{
    QPixmap image(diameter, diameter);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1-pixel edge inside the image: at 12 pixels the oval
    // runs from 0.5 to 11.5 and its edge from 0 to 12.
    const QRectF oval = QRectF(0, 0, diameter, diameter).adjusted(0.5, 0.5, -0.5, -0.5);
    if (const auto color = parsed(hex))
        painter.setBrush(*color);
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    painter.drawEllipse(oval);
    return QIcon(image);
}

QIcon tagIcon(const std::optional<QString> &color)
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPainterPath shape = tagShape(QRectF(0, 0, 16, 16));
    if (const auto fill = parsed(color)) {
        painter.fillPath(shape, *fill);
        painter.setPen(QPen(QColor(128, 128, 128), 1));
    } else {
        painter.setPen(QPen(QColor(110, 110, 110), 1.2));
    }
    painter.drawPath(shape);
    return QIcon(image);
}

QMenu *tagColorMenu(const Tag &tag, std::function<void(const std::optional<QString> &)> setColor,
                    std::function<void()> custom, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Color"), parent);
    for (const TagColor::Swatch &swatch : TagColor::palette()) {
        QAction *choice = menu->addAction(tagSwatch(swatch.hex, 12), swatch.name);
        choice->setCheckable(true);
        choice->setChecked(tag.color == swatch.hex);
        // `hex` is copied, as the action fires long after the loop; with `menu` as context the
        // connection ends when the menu is deleted.
        QObject::connect(choice, &QAction::triggered, menu, [setColor, hex = swatch.hex] { setColor(hex); });
    }
    menu->addSeparator();
    QAction *none = menu->addAction(QStringLiteral("No Color"));
    none->setCheckable(true);
    none->setChecked(!tag.color);
    QObject::connect(none, &QAction::triggered, menu, [setColor] { setColor(std::nullopt); });
    // True without a colour as well, which keeps the label below from reading an empty optional. A
    // tag coloured #123456, if that has no name, gets "Custom (#123456)…".
    const bool named = !tag.color || TagColor::name(*tag.color);
    menu->addAction(named ? QStringLiteral("Custom\u2026") : QStringLiteral("Custom (") + *tag.color + QStringLiteral(")\u2026"),
                    menu, [custom] {
                        if (custom)
                            custom();
                    });
    return menu;
}

} // namespace tovra
