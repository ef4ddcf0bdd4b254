/*
 * Paints the marks of the sealed-note screens, makes their labels and marked lines, and helps
 * those screens rebuild and resize. A mark's symbol name picks a glyph and its tint a color; both
 * are painted into a pixmap on a label, which a marked line sets beside its text. Nothing is kept
 * between calls: new widgets belong to the parent passed in. The layout helpers serve a screen
 * that rebuilds in place: empty the layout, add the new widgets, show them, then fit the dialog's
 * height.
 */
#include "TovraNotes/Views/Sealed/SealedSendParts.h"

#include "TovraNotes/Views/Sealed/SealedNoteViews.h"

#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace tovra::SealedSendParts {

namespace {

using Tint = SealedMark::Tint;

// The glyph drawn inside a symbol's disc.
QString glyphOf(const QString &symbol)
{
    if (symbol.startsWith(u"paperplane"))
        return QStringLiteral("\u27A4");
    if (symbol.startsWith(u"checkmark"))
        return QStringLiteral("\u2713");
    if (symbol.startsWith(u"exclamationmark"))
        return QStringLiteral("!");
    // Tested ahead of the clock, so a name like "clock.badge.xmark" gives the cross although the
    // clock test below would match it too.
    if (symbol.endsWith(u"badge.xmark"))
        return QStringLiteral("\u2715");
    if (symbol.startsWith(u"clock"))
        return QStringLiteral("\u231A");
    if (symbol.startsWith(u"laptopcomputer"))
        return QStringLiteral("\u25AD");
    return QStringLiteral("\u25CF");
}

} // namespace

using Tint = SealedMark::Tint;

QColor tintColor(Tint tint, const QWidget *widget)
{
    switch (tint) {
    case Tint::accent:
        return widget->palette().color(QPalette::Highlight);
    case Tint::secondary:
        return widget->palette().color(QPalette::PlaceholderText);
    case Tint::orange:
        return QColor(0xE0, 0x82, 0x0C);
    case Tint::green:
        return QColor(0x2E, 0x9E, 0x4F);
    case Tint::red:
        return QColor(0xD9, 0x30, 0x25);
    }
    // Reached only by a value outside the enumerators; with no default in the switch, a compiler
    // can warn when a new tint lacks a case.
    return widget->palette().color(QPalette::WindowText);
}

QLabel *markLabel(const SealedMark &mark, QWidget *parent, int side)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("mark"));
    label->setFixedSize(18, side + 2);
    label->setAlignment(Qt::AlignCenter);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    // Sized in device pixels but painted in logical ones: side 16 at ratio 2 makes a 32 by 32
    // pixmap, and the drawing below still counts to 16.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the label takes the pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = tintColor(mark.tint, label);
        const QRectF disc(0.5, 0.5, side - 1, side - 1);
        if (mark.symbol.endsWith(u".fill") || mark.symbol.startsWith(u"checkmark.seal")) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(disc);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(QPen(color, 1.4));
            painter.setBrush(Qt::NoBrush);
            // Half the 1.4 pen falls outside the ellipse, so it is inset by 0.7: at side 16 the
            // stroke's outer edge stays at 0.5 to 15.5, the size of a filled disc.
            painter.drawEllipse(disc.adjusted(0.7, 0.7, -0.7, -0.7));
            painter.setPen(color);
        }
        QFont font = label->font();
        font.setPixelSize(side * 2 / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(disc, Qt::AlignCenter, glyphOf(mark.symbol));
    }
    label->setPixmap(pixmap);
    label->setProperty("symbol", mark.symbol);
    label->setProperty("tint", int(mark.tint));
    return label;
}

QLabel *textLabel(const QString &text, QWidget *parent, const char *name, double scale, bool bold, bool secondary)
{
    return sealedViewsLabel(text, parent, name, scale, bold, secondary);
}

void tintText(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QWidget *markedLine(const SealedMark &mark, const QString &text, QWidget *parent, const char *name, double scale)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(markLabel(mark, row, 14), 0, Qt::AlignTop);
    layout->addWidget(textLabel(text, row, "text", scale), 1);
    return row;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone from sight at once; deleted once whatever it is handling is done.
            widget->hide();
            widget->deleteLater();
        }
        // A nested layout is its own item: it is emptied first, then the delete below frees it.
        // Deleting a widget's item doesn't delete the widget, hence the deleteLater above.
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

void showAdded(QWidget *parent)
{
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
}

void fitHeight(QDialog *dialog, int least)
{
    QLayout *layout = dialog->layout();
    // Drops cached size hints, so the height is measured from the texts as they are now.
    layout->invalidate();
    layout->activate();
    const int height = std::max(least, layout->totalHeightForWidth(dialog->width()));
    if (dialog->height() != height)
        dialog->setFixedHeight(height);
}

} // namespace tovra::SealedSendParts
