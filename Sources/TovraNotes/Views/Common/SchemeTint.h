// A text in a warning colour (red, orange, green) readable on where it stands: a darker shade on
// a light scheme, a lighter one on a dark scheme, chosen again whenever that palette changes
// (Settings switching the appearance while it shows). Main thread only.
#pragma once

#include <QtGui/QColor>

#include <optional>

class QPalette;
class QWidget;

namespace tovra {

enum class TextTint { red, orange, green };

// The shade of `tint` readable on `palette`'s window and base.
QColor tintColour(TextTint tint, const QPalette &palette);

// Shows `widget`'s text in `tint`, or again in the scheme's text colour when there is none.
void showInTint(QWidget *widget, std::optional<TextTint> tint);

} // namespace tovra
