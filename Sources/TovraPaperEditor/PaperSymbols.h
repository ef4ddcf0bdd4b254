// The paper editor's small symbols, named as the tools name them ("lasso", "pencil.tip",
// "square.and.arrow.up", ...): the desktop icon theme's icon where the theme has one meaning the
// same, else our own drawing, which is also what a desktop without an icon theme shows. Drawn
// symbols take the application palette's text colour whenever they are painted, so they follow a
// light or dark scheme. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtGui/QIcon>

namespace tovra {

QIcon paperSymbol(const QString &name);
// Our own drawing of the symbol, whatever the theme holds; a null icon for a name we don't draw.
QIcon drawnPaperSymbol(const QString &name);

} // namespace tovra
