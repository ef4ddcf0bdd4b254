// The marks, labels and layout helpers the sealed-note sending screens share.
#pragma once

#include "TovraNotes/Views/Sealed/SealedPersonViews.h"

#include <QtCore/QString>
#include <QtGui/QColor>

class QDialog;
class QLabel;
class QLayout;
class QWidget;

namespace tovra::SealedSendParts {

inline constexpr double caption = 0.85;
inline constexpr double callout = 0.95;

QColor tintColor(SealedMark::Tint tint, const QWidget *widget);
// A small disc in the tint with the symbol's glyph; the label keeps the symbol and tint names.
QLabel *markLabel(const SealedMark &mark, QWidget *parent, int side = 16);
QLabel *textLabel(const QString &text, QWidget *parent, const char *name, double scale = 1.0, bool bold = false,
                  bool secondary = false);
void tintText(QLabel *label, const QColor &color);
// A mark beside a wrapping text, top-aligned.
QWidget *markedLine(const SealedMark &mark, const QString &text, QWidget *parent, const char *name, double scale = 1.0);
void clearLayout(QLayout *layout);
// Shows at once the children a rebuild added to a shown widget (a layout would show them a
// turn later), leaving alone those hidden on purpose.
void showAdded(QWidget *parent);
// A dialog of fixed width as tall as its wrapped texts need, and at least `least`.
void fitHeight(QDialog *dialog, int least);

} // namespace tovra::SealedSendParts
