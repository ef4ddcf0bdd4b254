// The agenda's day switch beside its floor; prints its line.
#pragma once

#include <QtCore/QString>

class QFont;
class QPainter;

#include <functional>

namespace tovra::bench {

// Lays a line out at `width` and draws it at (x, y); returns its height.
qreal drawLine(QPainter &painter, const QString &text, const QFont &font, qreal x, qreal y, qreal width);

// Needs a QApplication. `title` gives the events' titles.
void agendaDaySwitch(const std::function<QString()> &title);

} // namespace tovra::bench
