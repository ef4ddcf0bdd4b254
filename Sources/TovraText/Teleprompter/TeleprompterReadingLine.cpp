#include "TovraText/Teleprompter/TeleprompterReadingLine.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace tovra {

double TeleprompterReadingLine::arrowSize() const
{
    return std::clamp(0.32 * lineHeight, 10.0, 22.0);
}

double TeleprompterReadingLine::inset() const
{
    return std::max(arrowSize(), 0.45 * margin);
}

std::vector<std::pair<double, double>> TeleprompterReadingLine::shadeStops() const
{
    if (!(y > 0))
        return {};
    // The dimming fades out over the 16 points just above the line.
    const double middle = std::max(0.0, (y - 16) / y);
    return {{0.0, 0.55}, {middle, 0.5}, {1.0, 0.0}};
}

QPainterPath TeleprompterReadingLine::arrow(const QRectF &rect, bool pointingLeft)
{
    QPainterPath path;
    if (pointingLeft) {
        path.moveTo(rect.topRight());
        path.lineTo(rect.left(), rect.center().y());
        path.lineTo(rect.bottomRight());
    } else {
        path.moveTo(rect.topLeft());
        path.lineTo(rect.right(), rect.center().y());
        path.lineTo(rect.bottomLeft());
    }
    path.closeSubpath();
    return path;
}

void TeleprompterReadingLine::paint(QPainter &painter, double width) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto stops = shadeStops();
    if (!stops.empty()) {
        QLinearGradient gradient(0, 0, 0, y);
        for (const auto &[at, alpha] : stops)
            gradient.setColorAt(at, QColor::fromRgbF(0, 0, 0, float(alpha)));
        painter.fillRect(QRectF(0, 0, width, y), gradient);
    }
    const double s = arrowSize();
    const double x = inset();
    const double c = centreY();
    const QSizeF size(s, 1.2 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrowColor());
    painter.drawPath(arrow(QRectF(QPointF(x - s / 2, c - size.height() / 2), size), false));
    painter.drawPath(arrow(QRectF(QPointF(width - x - s / 2, c - size.height() / 2), size), true));
    painter.restore();
}

QRectF TeleprompterOverlay::countdownRect(const QRectF &bounds)
{
    return QRectF(bounds.center().x() - countdownSide / 2, bounds.center().y() - countdownSide / 2, countdownSide,
                  countdownSide);
}

void TeleprompterOverlay::paint(QPainter &painter, const QRectF &bounds) const
{
    if (!countdownNumber && !showsSidewaysHint)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (countdownNumber) {
        const QRectF disc = countdownRect(bounds);
        painter.save();
        const double scale = 0.9 + 0.1 * std::clamp(appearance, 0.0, 1.0);
        painter.translate(disc.center());
        painter.scale(scale, scale);
        painter.translate(-disc.center());
        painter.setOpacity(std::clamp(appearance, 0.0, 1.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
        painter.drawEllipse(disc);
        QFont font = QGuiApplication::font();
        font.setWeight(QFont::Bold);
        font.setPixelSize(160);
        const QString text = QString::number(*countdownNumber);
        // Shrinks to fit the disc, down to 30 % of its size.
        const double fits = disc.width() * 0.8 / std::max(1.0, QFontMetricsF(font).horizontalAdvance(text));
        if (fits < 1)
            font.setPixelSize(std::max(48, int(160 * fits)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter, text);
        painter.restore();
    }
    if (showsSidewaysHint) {
        QFont font = QGuiApplication::font();
        font.setWeight(QFont::DemiBold);
        const QString text = QStringLiteral("Turn your phone sideways for bigger text");
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(text) + 32, metrics.height() + 20);
        const QRectF pill(bounds.center().x() - size.width() / 2, bounds.top() + 12, size.width(), size.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.15f, 0.15f, 0.15f));
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, text);
    }
    painter.restore();
}

} // namespace tovra
