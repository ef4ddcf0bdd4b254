// The small symbols of the note pane's rows, named as the rows name them ("trash",
// "checkmark.circle", ...): drawn like the list's symbols where the list has them, else the
// desktop theme's icon when there is one, else the style's. A widget showing one keeps its
// name in the "symbol" property. Main thread only.
#pragma once

#include <QtGui/QIcon>
#include <QtCore/QString>

class QLabel;
class QWidget;

namespace tovra {

QIcon paneSymbol(const QString &name, const QWidget *widget);
// Sets the symbol as the label's pixmap at the label's text height.
void showSymbol(QLabel *label, const QString &name);

} // namespace tovra
