#include "TovraNotes/Views/Common/WrappingLabel.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace tovra {

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Also gives the size policy its height for width.
    setWordWrap(true);
}

int WrappingLabel::layOut(QTextLayout &layout, int width) const
{
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text());
    layout.setFont(font());
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

int WrappingLabel::horizontalMargins() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int WrappingLabel::verticalMargins() const
{
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + 2 * margin();
}

int WrappingLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    return layOut(layout, width - horizontalMargins()) + verticalMargins();
}

QSize WrappingLabel::sizeHint() const
{
    // One line, up to about eighty letters, as a wrapped QLabel asks.
    const QFontMetrics metrics = fontMetrics();
    const int oneLine = metrics.horizontalAdvance(text());
    const int width = std::min(oneLine, 80 * metrics.averageCharWidth()) + horizontalMargins();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.maxWidth() + horizontalMargins(), metrics.height() + verticalMargins()};
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    layOut(layout, inside.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, inside.topLeft());
}

} // namespace tovra
