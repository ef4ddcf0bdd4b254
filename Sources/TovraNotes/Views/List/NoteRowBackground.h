// The note list's own orange: the selected row's rounded background, drawn instead of the
// style's selection highlight, and the pin mark of pinned notes. The colours follow the
// palette they are drawn with: a dark window reads as the dark appearance. Main thread.
#pragma once

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QPalette>

class QPainter;

namespace tovra {

namespace NoteListOrange {
// Whether the palette reads as the dark appearance (its window colour is dark).
bool isDark(const QPalette &palette);
QColor accent(const QPalette &palette);
QColor selection(const QPalette &palette);
QColor selectionEdge(const QPalette &palette);
} // namespace NoteListOrange

namespace NoteRowBackground {
constexpr int horizontalInset = 10;
constexpr int verticalInset = 1;
constexpr qreal radius = 6;
// The rounded shape a selected row fills.
QRectF shape(const QRect &row);
// Draws nothing for an unselected row, so the list's own background shows.
void paint(QPainter *painter, const QRect &row, bool selected, const QPalette &palette);
} // namespace NoteRowBackground

namespace PinMark {
inline const QString accessibleName = QStringLiteral("Pinned");
// The filled pin, in the list's accent, centred in `box`.
void paint(QPainter *painter, const QRectF &box, const QPalette &palette);
} // namespace PinMark

} // namespace tovra
