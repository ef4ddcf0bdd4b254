/*
 * Turns an event's summary into fonts and colours, then rectangles, then painting, in steps that
 * keep no state of their own. layout measures with the fonts that styles gives, so paint needs a
 * layout and styles made for the same summary and font, or texts would be cut in the wrong place.
 * A selected row's colours enter through the palette given to styles and do not affect the
 * measures.
 */
#include "TovraNotes/Views/CalendarViews/EventSummaryRow.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

#include <algorithm>

namespace tovra {

namespace {

constexpr int rowSwatchWidth = 4;
constexpr int rowTextGap = 8;  // between the bar and the texts
constexpr int rowBadgeGap = 6; // between the title and its badge
constexpr int rowLineGap = 2;  // between the title line and the caption line

QFont rowCaption(QFont font)
{
    // A 10 pt font gives a caption of 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

EventSummaryRow::Styles EventSummaryRow::styles(const EventSummary &summary, const QFont &font, const QPalette &palette)
{
    QColor secondary = palette.color(QPalette::Text);
    // Derived from the text colour, so the secondary texts follow whatever palette the row is
    // drawn with.
    secondary.setAlphaF(0.6f);
    Styles styles;
    styles.title.font = font;
    styles.title.font.setWeight(QFont::Medium);
    styles.title.font.setStrikeOut(summary.struck);
    styles.title.color = summary.struck ? secondary : palette.color(QPalette::Text);
    styles.badge.font = rowCaption(font);
    styles.badge.font.setWeight(QFont::DemiBold);
    styles.badge.color = secondary;
    styles.detail.font = rowCaption(font);
    styles.detail.color = secondary;
    return styles;
}

EventSummaryRow::Layout EventSummaryRow::layout(const EventSummary &summary, const QRect &rect, const QFont &font)
{
    // Measuring needs the fonts alone, so a default palette will do.
    const Styles parts = styles(summary, font, QPalette());
    const QFontMetrics titleMetrics(parts.title.font);
    const QFontMetrics detailMetrics(parts.detail.font);
    const QFontMetrics badgeMetrics(parts.badge.font);
    const int left = rect.left();
    const int textLeft = left + rowSwatchWidth + rowTextGap;
    const int right = rect.right();
    int y = rect.top();
    Layout l;
    // QRect::right() is the last pixel inside, hence the + 1. For a rect from x 8 to 347 the texts
    // start at 8 + 4 + 8 = 20 and have 347 - 20 + 1 = 328 px.
    l.title = QRect(textLeft, y, std::max(0, right - textLeft + 1), titleMetrics.height());
    // The badge keeps its full width and the title gives way, down to 0. With 328 px and a 50 px
    // badge the title gets at most 272; a title of 100 px takes 101 and the badge then starts at
    // 127.
    if (summary.badge) {
        const int badgeWidth = badgeMetrics.horizontalAdvance(*summary.badge);
        // A pixel more than the rounded advance: at exactly that width the title would be cut.
        const int titleWidth = std::min(titleMetrics.horizontalAdvance(summary.title) + 1,
                                        std::max(0, l.title.width() - badgeWidth - rowBadgeGap));
        l.title.setWidth(titleWidth);
        l.badge = QRect(l.title.right() + 1 + rowBadgeGap, y, badgeWidth, titleMetrics.height());
    }
    y += titleMetrics.height() + rowLineGap;
    l.detail = QRect(textLeft, y, std::max(0, right - textLeft + 1), detailMetrics.height());
    y += detailMetrics.height();
    l.swatch = QRect(left, rect.top(), rowSwatchWidth, y - rect.top());
    l.bottom = y;
    return l;
}

void EventSummaryRow::paint(QPainter &painter, const EventSummary &summary, const Layout &layout, const Styles &styles)
{
    // The caller's painter gets its own font, pen and hints back at restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(layout.swatch, 2, 2);
    painter.fillPath(bar, calendarColor(summary.color));
    painter.setFont(styles.title.font);
    painter.setPen(styles.title.color);
    painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(styles.title.font).elidedText(summary.title, Qt::ElideRight, layout.title.width()));
    if (summary.badge) {
        painter.setFont(styles.badge.font);
        painter.setPen(styles.badge.color);
        painter.drawText(layout.badge, Qt::AlignLeft | Qt::AlignVCenter, *summary.badge);
    }
    painter.setFont(styles.detail.font);
    painter.setPen(styles.detail.color);
    painter.drawText(layout.detail, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(styles.detail.font).elidedText(summary.detail, Qt::ElideRight, layout.detail.width()));
    painter.restore();
}

} // namespace tovra
