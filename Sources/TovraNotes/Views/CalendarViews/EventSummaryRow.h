// One event's summary as the agenda and the event picker draw it: the calendar's colour bar,
// the title (medium weight; struck through and secondary when cancelled) with its badge (caption,
// semibold, secondary), and a caption line in the secondary colour with the date or times and the
// calendar's name. Main thread only.
#pragma once

#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QRect>

class QPainter;
class QPalette;

namespace tovra {

struct EventSummaryRow {
    // How one part is drawn.
    struct Part {
        QFont font;
        QColor color;
    };
    struct Styles {
        Part title, badge, detail;
    };
    struct Layout {
        QRect swatch, title, badge, detail;
        int bottom = 0; // below the caption line
    };

    // The parts' fonts and colours for `summary` over text in `font` and `palette`.
    static Styles styles(const EventSummary &summary, const QFont &font, const QPalette &palette);
    // The parts from the top left of `rect` to its right edge: the bar, 8 px, then the title line
    // and, 2 px below it, the caption line.
    static Layout layout(const EventSummary &summary, const QRect &rect, const QFont &font);
    // Draws the row laid out as `layout`; the title and caption are cut with an ellipsis.
    static void paint(QPainter &painter, const EventSummary &summary, const Layout &layout, const Styles &styles);
};

} // namespace tovra
