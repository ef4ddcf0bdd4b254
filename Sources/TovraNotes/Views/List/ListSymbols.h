// The small line symbols of the note list and the sidebar (the View, Filter and Sort buttons,
// suggestions, filter chips, attributions, the pin, the places), drawn as strokes so they follow
// the text colour and scale. Main thread, like all painting.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;

namespace tovra {

// Draws the symbol in `box` (a square reads best); an unknown name draws nothing.
void drawListSymbol(QPainter *painter, const QString &name, const QRectF &box, const QColor &color);
QIcon listSymbolIcon(const QString &name, const QColor &color, int size = 16);
bool hasListSymbol(const QString &name);

} // namespace tovra
