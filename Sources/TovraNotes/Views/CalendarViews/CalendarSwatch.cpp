#include "TovraNotes/Views/CalendarViews/CalendarSwatch.h"

#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtGui/QPainter>

namespace tovra {

CalendarSwatch::CalendarSwatch(std::optional<QString> color, QWidget *parent)
    : QWidget(parent), m_color(std::move(color))
{
    setFixedWidth(4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CalendarSwatch::setColor(std::optional<QString> color)
{
    m_color = std::move(color);
    update();
}

QColor CalendarSwatch::fill() const { return calendarColor(m_color); }

void CalendarSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
}

} // namespace tovra
