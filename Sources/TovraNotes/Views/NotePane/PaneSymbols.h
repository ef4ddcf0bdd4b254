// The small symbols of the note pane's rows, named as the rows name them ("trash",
// "checkmark.circle", ...): drawn like the list's symbols where the list has them, else the
// desktop theme's icon when there is one, else the style's. A widget showing one keeps its
// name in the "symbol" property. Main thread only.
#pragma once

#include <QtGui/QIcon>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QLabel;
class QWidget;

namespace tovra {

QIcon paneSymbol(const QString &name, const QWidget *widget);
// Whether `paneSymbol` draws something for the name.
bool hasPaneSymbol(const QString &name);
// A name no symbol map knows shows as an empty icon: it is logged once and kept until taken,
// so that a screen asking for one can't go unnoticed.
void reportUnknownSymbol(const QString &name);
QStringList takeUnknownSymbols();
// Sets the symbol as the label's pixmap, `side` pixels square (the label's text height when 0),
// in the label's foreground colour; it is drawn again whenever the label's colours change.
void showSymbol(QLabel *label, const QString &name, int side = 0);

} // namespace tovra
