/*
 * Paints named line symbols on a 16 by 16 grid. drawListSymbol prepares the caller's painter
 * (offset, scale, round pen in the colour, no brush) and hands the name to draw, whose chain of
 * names picks the shapes and returns false when none matches. hasListSymbol runs that same chain
 * on a scratch image, so the set of known names is kept in one place. listSymbolIcon goes through
 * drawListSymbol into a pixmap. The shapes count on the round pen and the empty brush, so a branch
 * that changes either on the painter does it between save and restore.
 */
#include "TovraNotes/Views/List/ListSymbols.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QPixmap>

#include <cmath>

namespace tovra {
namespace {

// Each symbol is drawn on a 16 x 16 grid.
void magnifier(QPainter &p)
{
    p.drawEllipse(QPointF(6.5, 6.5), 4.2, 4.2);
    p.drawLine(QPointF(9.6, 9.6), QPointF(14, 14));
}

// Takes the colour beside the painter because filled parts need it as a brush, while strokes use
// the pen already set. The line thickness comes from that pen too, also where a symbol is cut out
// of a disc. A new symbol is a new branch here; an unmatched name returns false before anything is
// painted.
bool draw(QPainter &p, const QString &name, const QColor &color)
{
    if (name == u"doc.text") {
        p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
        for (qreal y : {5.5, 8.0, 10.5})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    } else if (name == u"tag") {
        QPainterPath tag(QPointF(2, 2.5));
        tag.lineTo(8, 2.5);
        tag.lineTo(14, 8.5);
        tag.lineTo(8.5, 14);
        tag.lineTo(2, 7.5);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(5.2, 5.7), 1, 1);
    } else if (name == u"book.closed") {
        p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
        p.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 14.5));
    } else if (name == u"books.vertical") {
        p.drawRect(QRectF(1.5, 3, 3.5, 11));
        p.drawRect(QRectF(6, 2, 3.5, 12));
        // The third book leans: its rectangle is centred on the origin, moved to (12.5, 8) and
        // turned 12 degrees anticlockwise. The rectangle has to be given around (0, 0), since the
        // rotation turns about that point.
        p.save();
        p.translate(12.5, 8);
        p.rotate(-12);
        p.drawRect(QRectF(-1.5, -5.5, 3, 11));
        p.restore();
    } else if (name == u"magnifyingglass") {
        magnifier(p);
    } else if (name == u"sparkle.magnifyingglass") {
        magnifier(p);
        // Four curves share the centre (6.5, 6.5) as their control point, so the sides bend
        // inwards and leave four tips. Each tip lies 2.5 from the centre, inside the lens, whose
        // radius is 4.2.
        QPainterPath star(QPointF(6.5, 4));
        star.quadTo(6.5, 6.5, 9, 6.5);
        star.quadTo(6.5, 6.5, 6.5, 9);
        star.quadTo(6.5, 6.5, 4, 6.5);
        star.quadTo(6.5, 6.5, 6.5, 4);
        p.save();
        p.setBrush(color);
        p.drawPath(star);
        p.restore();
    } else if (name == u"text.viewfinder") {
        // Each entry is a corner and the direction its two arms take inwards: (14.5, 1.5) with
        // (-1, 1) gives arms to (11, 1.5) and (14.5, 5). The first entry names std::tuple so that
        // the bare braces after it take the same type.
        for (const auto &[x, y, dx, dy] : {std::tuple{1.5, 1.5, 1, 1}, {14.5, 1.5, -1, 1}, {1.5, 14.5, 1, -1},
                                           {14.5, 14.5, -1, -1}}) {
            p.drawLine(QPointF(x, y), QPointF(x + 3.5 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 3.5 * dy));
        }
        for (qreal y : {6.0, 8.5, 11.0})
            p.drawLine(QPointF(5, y), QPointF(y == 11.0 ? 8.5 : 11, y));
    } else if (name == u"pin" || name == u"pin.fill") {
        p.save();
        if (name == u"pin.fill")
            p.setBrush(color);
        QPainterPath head;
        head.addRoundedRect(QRectF(4.5, 1.5, 7, 3), 1, 1);
        // The body starts a second subpath and stays open at the top, where the cap's lower edge
        // at y 4.5 closes it to the eye. A brush fills it all the same, as filling closes an open
        // subpath.
        head.moveTo(5.5, 4.5);
        head.lineTo(4, 9);
        head.lineTo(12, 9);
        head.lineTo(10.5, 4.5);
        p.drawPath(head);
        p.restore();
        p.drawLine(QPointF(8, 9), QPointF(8, 15));
    } else if (name == u"photo") {
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
        QPainterPath hills(QPointF(2, 12));
        hills.lineTo(6, 8);
        hills.lineTo(9, 11);
        hills.lineTo(11, 9);
        hills.lineTo(14, 12);
        p.drawPath(hills);
        p.drawEllipse(QPointF(11, 6), 1, 1);
    } else if (name == u"paperclip") {
        QPainterPath clip(QPointF(10.5, 5));
        clip.lineTo(10.5, 11.5);
        // Path angles run anticlockwise from three o'clock, so a negative sweep goes clockwise.
        // This arc starts where the line ended, at (10.5, 11.5), and passes under the bottom to
        // (5.5, 11.5); the next one goes over the top from left to right.
        clip.arcTo(QRectF(5.5, 9, 5, 5), 0, -180);
        clip.lineTo(5.5, 3.5);
        clip.arcTo(QRectF(5.5, 1.5, 3.5, 3.5), 180, -180);
        clip.lineTo(9, 10.5);
        p.drawPath(clip);
    } else if (name == u"pencil.and.scribble") {
        p.drawLine(QPointF(9, 9), QPointF(14, 2.5));
        p.drawLine(QPointF(9, 9), QPointF(8.5, 10.5));
        QPainterPath scribble(QPointF(1.5, 13.5));
        scribble.cubicTo(3.5, 10, 5, 15.5, 7, 12.5);
        scribble.cubicTo(8, 11, 9.5, 14, 11, 12.5);
        p.drawPath(scribble);
    } else if (name == u"doc.on.doc") {
        // The sheet behind is an open path that stops short of the front one, whose edges lie at x
        // 11.5 and y 4.5. Nothing is filled here, so a full outline would show through the front
        // sheet.
        QPainterPath back(QPointF(5, 3.5));
        back.lineTo(5, 1.5);
        back.lineTo(14, 1.5);
        back.lineTo(14, 11.5);
        back.lineTo(12, 11.5);
        p.drawPath(back);
        p.drawRoundedRect(QRectF(2, 4.5, 9.5, 10.5), 1.2, 1.2);
    } else if (name == u"note.text") {
        p.drawRoundedRect(QRectF(1.5, 2, 13, 12), 2, 2);
        p.drawLine(QPointF(1.5, 5.5), QPointF(14.5, 5.5));
        p.drawLine(QPointF(4.5, 8.5), QPointF(11.5, 8.5));
        p.drawLine(QPointF(4.5, 11), QPointF(9, 11));
    } else if (name == u"checklist") {
        for (qreal y : {3.5, 8.0, 12.5}) {
            QPainterPath check(QPointF(1.5, y));
            check.lineTo(3, y + 1.5);
            check.lineTo(5.5, y - 1.5);
            p.drawPath(check);
            p.drawLine(QPointF(8, y), QPointF(14.5, y));
        }
    } else if (name == u"calendar") {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 2, 2);
        p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
        p.drawLine(QPointF(5, 1), QPointF(5, 4));
        p.drawLine(QPointF(11, 1), QPointF(11, 4));
        p.save();
        // Without a pen the dots keep their radius of 0.9; the 1.3 wide pen would add 0.65 all
        // round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const auto &[x, y] : {std::pair{5.0, 9.0}, {8.0, 9.0}, {11.0, 9.0}, {5.0, 12.0}, {8.0, 12.0}})
            p.drawEllipse(QPointF(x, y), 0.9, 0.9);
        p.restore();
    } else if (name == u"calendar.badge.clock") {
        // The page's outline is left open at the lower right, from (14.5, 8) round to (8.5, 14.5),
        // to make room for the clock. That circle is centred on (12, 12) with radius 3.3 and so
        // reaches from 8.7 to 15.3.
        QPainterPath page(QPointF(8.5, 14.5));
        page.lineTo(3.5, 14.5);
        page.arcTo(QRectF(1.5, 10.5, 4, 4), 270, -90);
        page.lineTo(1.5, 4.5);
        page.arcTo(QRectF(1.5, 2.5, 4, 4), 180, -90);
        page.lineTo(12.5, 2.5);
        page.arcTo(QRectF(10.5, 2.5, 4, 4), 90, -90);
        page.lineTo(14.5, 8);
        p.drawPath(page);
        p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
        p.drawLine(QPointF(5, 1), QPointF(5, 4));
        p.drawLine(QPointF(11, 1), QPointF(11, 4));
        p.drawEllipse(QPointF(12, 12), 3.3, 3.3);
        p.drawLine(QPointF(12, 10.3), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(13.3, 12.8));
    } else if (name == u"video") {
        p.drawRoundedRect(QRectF(1.5, 4, 9, 8), 1.5, 1.5);
        QPainterPath lens(QPointF(10.5, 7));
        lens.lineTo(14.5, 4.5);
        lens.lineTo(14.5, 11.5);
        lens.lineTo(10.5, 9);
        p.drawPath(lens);
    } else if (name == u"trash") {
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        QPainterPath handle(QPointF(6, 4));
        handle.lineTo(6.5, 1.8);
        handle.lineTo(9.5, 1.8);
        handle.lineTo(10, 4);
        p.drawPath(handle);
        QPainterPath can(QPointF(3.5, 4));
        can.lineTo(4.5, 14.5);
        can.lineTo(11.5, 14.5);
        can.lineTo(12.5, 4);
        p.drawPath(can);
        p.drawLine(QPointF(6.5, 6.5), QPointF(6.8, 12));
        p.drawLine(QPointF(9.5, 6.5), QPointF(9.2, 12));
    } else if (name == u"list.bullet" || name == u"list.dash") {
        for (qreal y : {4.0, 8.0, 12.0}) {
            if (name == u"list.bullet") {
                p.save();
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(QPointF(3, y), 1.2, 1.2);
                p.restore();
            } else {
                p.drawLine(QPointF(1.8, y), QPointF(4, y));
            }
            p.drawLine(QPointF(6.5, y), QPointF(14.5, y));
        }
    } else if (name == u"rectangle.grid.1x2") {
        p.drawRoundedRect(QRectF(2, 2, 12, 5.2), 1.2, 1.2);
        p.drawRoundedRect(QRectF(2, 8.8, 12, 5.2), 1.2, 1.2);
    } else if (name == u"line.3.horizontal.decrease.circle"
               || name == u"line.3.horizontal.decrease.circle.fill") {
        QPainterPath lines;
        lines.moveTo(4.5, 5.8);
        lines.lineTo(11.5, 5.8);
        lines.moveTo(5.8, 8.3);
        lines.lineTo(10.2, 8.3);
        lines.moveTo(7.1, 10.8);
        lines.lineTo(8.9, 10.8);
        if (name.endsWith(u".fill")) {
            // The lines are cut out of a filled disc, so they show whatever lies beneath.
            QPainterPath disc;
            disc.addEllipse(QPointF(8, 8), 7, 7);
            // The stroker takes its width and caps from the current pen, so the cut lines are as
            // thick as the drawn lines of the unfilled form. Bare lines enclose no area, so they
            // are turned into outlines first; subtracting them as they are would cut no such bars.
            QPainterPathStroker stroker(p.pen());
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(disc.subtracted(stroker.createStroke(lines)));
            p.restore();
        } else {
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.drawPath(lines);
        }
    } else if (name == u"arrow.up.arrow.down") {
        p.drawLine(QPointF(5, 14), QPointF(5, 2));
        QPainterPath up(QPointF(2.3, 4.7));
        up.lineTo(5, 2);
        up.lineTo(7.7, 4.7);
        p.drawPath(up);
        p.drawLine(QPointF(11, 2), QPointF(11, 14));
        QPainterPath down(QPointF(8.3, 11.3));
        down.lineTo(11, 14);
        down.lineTo(13.7, 11.3);
        p.drawPath(down);
    } else if (name == u"exclamationmark.circle") {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawLine(QPointF(8, 4.5), QPointF(8, 9));
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.6), 0.95, 0.95);
        p.restore();
    } else if (name == u"person.crop.circle") {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawEllipse(QPointF(8, 6.3), 2.3, 2.3);
        QPainterPath shoulders(QPointF(3.8, 12.8));
        shoulders.cubicTo(5, 10.2, 11, 10.2, 12.2, 12.8);
        p.drawPath(shoulders);
    } else if (name == u"slider.horizontal.3") {
        for (const auto &[y, knob] : {std::pair{3.5, 10.5}, {8.0, 5.0}, {12.5, 9.0}}) {
            p.drawLine(QPointF(1.5, y), QPointF(knob - 2, y));
            p.drawLine(QPointF(knob + 2, y), QPointF(14.5, y));
            p.drawEllipse(QPointF(knob, y), 1.9, 1.9);
        }
    } else if (name == u"bell" || name == u"bell.slash") {
        // The outline runs along the rim, up the right side, over the dome and down the left,
        // mirrored about x 8: 12.2 on the right answers 3.8 on the left. Keep such pairs adding up
        // to 16 when changing it.
        QPainterPath bell(QPointF(2.5, 12));
        bell.lineTo(13.5, 12);
        bell.cubicTo(12, 10.5, 12.2, 9, 12.2, 7);
        bell.cubicTo(12.2, 4.3, 10.4, 2.4, 8, 2.4);
        bell.cubicTo(5.6, 2.4, 3.8, 4.3, 3.8, 7);
        bell.cubicTo(3.8, 9, 4, 10.5, 2.5, 12);
        bell.closeSubpath();
        QPainterPath clapper;
        clapper.moveTo(8, 1);
        clapper.lineTo(8, 2.4);
        // arcMoveTo starts a new subpath at the arc's first point; without it a line would run
        // from the knob on top down through the bell to the clapper. The sweep from 180 degrees by
        // 180 draws the lower half.
        clapper.arcMoveTo(QRectF(6.3, 12.2, 3.4, 2.8), 180);
        clapper.arcTo(QRectF(6.3, 12.2, 3.4, 2.8), 180, 180);
        if (name == u"bell") {
            p.drawPath(bell);
            p.drawPath(clapper);
        } else {
            // The slash cuts a gap through the bell, so it reads over any background.
            const QLineF slash(QPointF(2, 1.5), QPointF(14, 14.5));
            QPainterPath cut;
            cut.moveTo(slash.p1());
            cut.lineTo(slash.p2());
            QPen gap = p.pen();
            // The gap is three pens wide and the slash one: with the pen of 1.3 that is 3.9 cut
            // away and 1.3 drawn back in the middle, leaving 1.3 clear on either side.
            gap.setWidthF(p.pen().widthF() * 3);
            const QPainterPath gapArea = QPainterPathStroker(gap).createStroke(cut);
            QPainterPathStroker outline(p.pen());
            // Lines can't be cut by a shape, so the bell's and the clapper's strokes become areas,
            // are joined into one and lose the gap before they are filled. The slash comes last,
            // drawn with the ordinary pen once the restore has brought it back.
            const QPainterPath ink = outline.createStroke(bell).united(outline.createStroke(clapper));
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(ink.subtracted(gapArea));
            p.restore();
            p.drawLine(slash);
        }
    } else if (name == u"repeat") {
        // Two arrows chasing each other round a loop.
        p.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(2.5, 5), QPointF(12.5, 5)}));
        p.drawPolyline(QPolygonF({QPointF(10, 2.5), QPointF(12.5, 5), QPointF(10, 7.5)}));
        p.drawPolyline(QPolygonF({QPointF(13.5, 8), QPointF(13.5, 11), QPointF(3.5, 11)}));
        p.drawPolyline(QPolygonF({QPointF(6, 8.5), QPointF(3.5, 11), QPointF(6, 13.5)}));
    } else if (name == u"flag.fill") {
        p.drawLine(QPointF(3.5, 1.5), QPointF(3.5, 15));
        p.save();
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(3.5, 2), QPointF(13.5, 2), QPointF(11, 5.75), QPointF(13.5, 9.5),
                                 QPointF(3.5, 9.5)}));
        p.restore();
    } else if (name == u"xmark.circle.fill") {
        // The cross is cut out of a filled disc, so it shows whatever lies beneath.
        QPainterPath cross;
        cross.moveTo(5.5, 5.5);
        cross.lineTo(10.5, 10.5);
        cross.moveTo(10.5, 5.5);
        cross.lineTo(5.5, 10.5);
        QPainterPath disc;
        disc.addEllipse(QPointF(8, 8), 7, 7);
        QPainterPathStroker stroker(p.pen());
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(stroker.createStroke(cross)));
        p.restore();
    } else if (name == u"exclamationmark.triangle") {
        QPainterPath triangle(QPointF(8, 1.8));
        triangle.lineTo(14.8, 13.8);
        triangle.lineTo(1.2, 13.8);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.8), 0.9, 0.9);
        p.restore();
    } else if (name == u"checkmark.seal.fill") {
        // A scalloped seal, the check cut out of it.
        QPainterPath seal;
        constexpr int points = 12;
        for (int i = 0; i <= 2 * points; ++i) {
            // Twelve tips and twelve dents alternate in steps of 15 degrees, clockwise from the
            // top. Step 0 has radius 7.2 and lies at (8, 0.8); step 1 has radius 6 and lies near
            // (9.55, 2.2); step 24 comes back to the top.
            const qreal angle = M_PI * i / points;
            const qreal radius = i % 2 == 0 ? 7.2 : 6.0;
            const QPointF at(8 + radius * std::sin(angle), 8 - radius * std::cos(angle));
            if (i == 0)
                seal.moveTo(at);
            else
                seal.lineTo(at);
        }
        seal.closeSubpath();
        QPainterPath check(QPointF(5, 8.2));
        check.lineTo(7.2, 10.4);
        check.lineTo(11.2, 5.8);
        QPen cut = p.pen();
        // The check is cut with a pen of 1.6 in place of the current width, but keeps the current
        // pen's round caps and joins.
        cut.setWidthF(1.6);
        QPainterPathStroker stroker(cut);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(seal.subtracted(stroker.createStroke(check)));
        p.restore();
    } else if (name == u"mappin.and.ellipse") {
        // drawArc counts in sixteenths of a degree, while the path arcs below take whole degrees.
        // From 200 by 140 degrees is the lower part of the ellipse, open at the top where the pin
        // stands.
        p.drawArc(QRectF(2.5, 11.4, 11, 3.6), 200 * 16, 140 * 16);
        QPainterPath pin(QPointF(8, 12.2));
        pin.lineTo(4.54, 7.6);
        // The circle has its centre at (8, 5.6) and radius 4, so 210 degrees is (4.54, 7.6), just
        // where the line from the tip ended. Going clockwise by 240 degrees ends at (11.46, 7.6),
        // and closing the path returns to the tip.
        pin.arcTo(QRectF(4, 1.6, 8, 8), 210, -240);
        pin.closeSubpath();
        p.drawPath(pin);
        p.drawEllipse(QPointF(8, 5.6), 1.3, 1.3);
    } else if (name == u"xmark") {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else {
        return false;
    }
    return true;
}

} // namespace

// Leaves the caller's painter as it was. A box that isn't square stretches the symbol, since width
// and height are scaled apart.
void drawListSymbol(QPainter *painter, const QString &name, const QRectF &box, const QColor &color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(box.topLeft());
    // The scale covers the pen too: a box of 32 doubles the grid, and the 1.3 line becomes 2.6
    // wide. It follows the translation, so the box's corner is still taken in the caller's own
    // units.
    painter->scale(box.width() / 16, box.height() / 16);
    painter->setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    const bool drawn = draw(*painter, name, color);
    painter->restore();
    // Reported once the painter is restored. An empty name means that no symbol is wanted, so it
    // passes without a report.
    if (!drawn && !name.isEmpty())
        reportUnknownSymbol(name);
}

bool hasListSymbol(const QString &name)
{
    // Painting needs a device, and one pixel is enough since the image isn't read. The question
    // costs a full drawing of the symbol, so it isn't one to ask for each row painted.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    return draw(painter, name, Qt::black);
}

QIcon listSymbolIcon(const QString &name, const QColor &color, int size)
{
    // Twice the pixels with a ratio of 2 keep the icon sharp on dense screens: size 16 gives 32 x
    // 32 pixels, still painted in coordinates from 0 to 16.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it is cleared first. An unknown name then gives a
    // fully transparent icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawListSymbol(&painter, name, QRectF(0, 0, size, size), color);
    return QIcon(pixmap);
}

} // namespace tovra
