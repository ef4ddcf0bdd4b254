/*
 * Lays out and paints the rows of the page sidebar from the data roles of each index. Sizing and
 * painting go through the same layout function with the same row width and caption font, so a
 * row's reserved height matches what is drawn in it. An index with an empty page ID takes a
 * separate path in both and becomes the tile that adds a page.
 */
#include "TovraPaperEditor/PaperPageRowDelegate.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

constexpr int sideInset = 8;

// The palette's text colour at 55 percent opacity, so it follows light and dark palettes.
QColor secondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.55f);
    return color;
}

void paintBookmark(QPainter &painter, const QRectF &box)
{
    QPainterPath ribbon;
    ribbon.moveTo(box.left(), box.top());
    ribbon.lineTo(box.right(), box.top());
    ribbon.lineTo(box.right(), box.bottom());
    // The notch rises 30 percent of the height: in a box 14 high its tip lies 4.2 above the
    // bottom.
    ribbon.lineTo(box.center().x(), box.bottom() - box.height() * 0.3);
    ribbon.lineTo(box.left(), box.bottom());
    ribbon.closeSubpath();
    painter.fillPath(ribbon, QColor(220, 40, 40));
}

void paintAddTile(QPainter &painter, const QRectF &row, const QColor &ink)
{
    // The extra half pixel puts the middle of the 1 wide pen on pixel centres, which keeps the
    // straight edges sharp under antialiasing.
    const QRectF face = row.adjusted(sideInset + 0.5, PaperPageRowDelegate::padding + 0.5, -sideInset - 0.5,
                                     -PaperPageRowDelegate::padding - 0.5);
    QPen dashed(ink, 1, Qt::CustomDashLine);
    dashed.setDashPattern({4, 3});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(face, 4, 4);
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = face.center();
    painter.drawLine(c - QPointF(7, 0), c + QPointF(7, 0));
    painter.drawLine(c - QPointF(0, 7), c + QPointF(0, 7));
}

} // namespace

QFont PaperPageRowDelegate::captionFont(const QFont &base)
{
    QFont font = base;
    // A base of 13 points gives 11.5, and 9 gives 8. A font sized in pixels reports -1 as its
    // point size and so also ends at 8.
    font.setPointSizeF(std::max(8.0, base.pointSizeF() - 1.5));
    return font;
}

// Coordinates are relative to the row's top left corner. With a width of 184 and an aspect of
// 0.75, the thumbnail is 168 wide and 224 high, from 4 to 228; a caption line of 14 then runs from
// 232 to 246, and the row is 250 high.
PaperPageRowDelegate::Layout PaperPageRowDelegate::layout(int width, double aspect, const QFont &caption)
{
    Layout out;
    const double inner = std::max(1, width - 2 * sideInset);
    // A missing aspect reads as 0 and is laid out as a square, which also avoids dividing by zero.
    const double ratio = aspect > 0 ? aspect : 1.0;
    const double thumbHeight = std::round(inner / ratio);
    out.thumbnail = QRectF(sideInset, padding, inner, thumbHeight);
    out.bookmark = QRectF(out.thumbnail.right() - padding - 10, out.thumbnail.top() + padding, 10, 14);
    const int line = QFontMetrics(caption).height();
    out.caption = QRectF(sideInset, out.thumbnail.bottom() + padding, inner, line);
    out.height = int(std::ceil(out.caption.bottom())) + padding;
    return out;
}

QSize PaperPageRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(pageIDRole).toString().isEmpty())
        return QSize(m_rowWidth, tileHeight + 2 * padding);
    return QSize(m_rowWidth, layout(m_rowWidth, index.data(aspectRole).toDouble(), captionFont(option.font)).height);
}

void PaperPageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette &palette = option.palette;
    // Uses the fixed row width instead of the option's, to agree with the width the size hint was
    // worked out for.
    const QRectF row(option.rect.topLeft(), QSizeF(m_rowWidth, option.rect.height()));
    if (index.data(pageIDRole).toString().isEmpty()) {
        paintAddTile(*painter, row, secondary(palette));
        painter->restore();
        return;
    }
    // The current page: a tinted row under the page, so its picture stays readable.
    if (option.state & QStyle::State_Selected) {
        QColor tint = palette.color(QPalette::Highlight);
        tint.setAlphaF(0.22f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(row.adjusted(2, 1, -2, -1), 6, 6);
    }
    const QFont caption = captionFont(option.font);
    const Layout parts = layout(m_rowWidth, index.data(aspectRole).toDouble(), caption);
    // The layout's parts are relative to the row, so from here on the painter is too; the tile and
    // the tint above use the row's own position and must come before this.
    painter->translate(row.topLeft());

    QPainterPath frame;
    frame.addRoundedRect(parts.thumbnail, 3, 3);
    // The shadow is the same shape one pixel lower; the page's face covers all but its bottom
    // edge, so it has to be painted first.
    painter->fillPath(frame.translated(0, 1), QColor(0, 0, 0, 31));
    painter->fillPath(frame, index.data(tintRole).value<QColor>());
    const QVariant picture = index.data(thumbnailRole);
    if (picture.canConvert<QImage>() && !picture.value<QImage>().isNull()) {
        // An inner save limits the rounded clip to the picture; left in place, it would cut off
        // the number and label below the thumbnail.
        painter->save();
        painter->setClipPath(frame);
        // The picture is scaled to fill the thumbnail, whatever its own size.
        painter->drawImage(parts.thumbnail, picture.value<QImage>());
        painter->restore();
    } else if (index.data(loadingRole).toBool()) {
        // Never a blank page for one whose objects are still to come.
        painter->setFont(captionFont(option.font));
        painter->setPen(secondary(palette));
        painter->drawText(parts.thumbnail, Qt::AlignCenter, QStringLiteral("Loading…"));
    }
    QColor outline = palette.color(QPalette::Text);
    outline.setAlphaF(0.15f);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(parts.thumbnail.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (index.data(bookmarkRole).toBool())
        paintBookmark(*painter, parts.bookmark);

    // The number in the secondary colour with digits of one width, then the label on one line.
    painter->setFont(caption);
    const QFontMetrics metrics(caption);
    const QString number = QString::number(index.data(numberRole).toInt());
    // The widest digit sets the width for each one: with a widest digit of 7, the number 12 takes
    // 14, as does 47. Labels beside numbers of equal length therefore start at the same place.
    int digitWidth = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QChar(digit)));
    const int numberWidth = digitWidth * int(number.size());
    painter->setPen(secondary(palette));
    painter->drawText(QRectF(parts.caption.left(), parts.caption.top(), numberWidth, parts.caption.height()),
                      Qt::AlignRight | Qt::AlignVCenter, number);
    const QString label = index.data(labelRole).toString();
    if (!label.isEmpty()) {
        // The label gets what is left after the number and a gap, and is cut with an ellipsis
        // where it doesn't fit.
        const QRectF room = parts.caption.adjusted(numberWidth + padding, 0, 0, 0);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(label, Qt::ElideRight, int(room.width())));
    }
    painter->restore();
}

} // namespace tovra
