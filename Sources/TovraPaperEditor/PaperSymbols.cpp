/*
 * Supplies toolbar icons by symbol name, drawn as vectors with QPainter. A lookup finds a drawing
 * function for the name, and an icon engine runs it at whatever size and mode is asked for, after
 * setting up the coordinates, pen and brush. A few names first try the desktop's icon theme and
 * fall back to the drawing. The drawing functions may leave the painter changed, because the
 * engine saves its state before each one and restores it afterwards.
 */
#include "TovraPaperEditor/PaperSymbols.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>

#include <functional>
#include <map>

namespace tovra {

namespace {

// Each drawing works in a 16 × 16 box with the pen and brush set to the ink.
using Drawing = std::function<void(QPainter &, const QColor &ink)>;

// Joins the points in order and does not close the path, so closed figures repeat their first
// point at the end. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

// Both strokes form one path through the tip, so they meet there with the pen's round join.
void arrowHead(QPainter &p, QPointF tip, QPointF back1, QPointF back2) { p.drawPath(polyline({back1, tip, back2})); }

// Draws the backward arrow, and mirrors the painter first for the forward one. Translating by 16
// and scaling x by -1 maps x to 16 - x, so the tip at (3, 3) lands at (13, 3). The mirroring stays
// on the painter until the engine restores it.
void uturn(QPainter &p, bool forward)
{
    if (forward) {
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(12.5, 13);
    path.lineTo(12.5, 9);
    // The arc starts at the right edge of its box, (12.5, 6.5), and turns a quarter
    // counterclockwise to the top, (9, 3). arcTo() draws the joining line up from (12.5, 9) by
    // itself.
    path.arcTo(QRectF(5.5, 3, 7, 7), 0, 90);
    path.lineTo(3, 3);
    p.drawPath(path);
    arrowHead(p, {3, 3}, {6, 0.5}, {6, 5.5});
}

void pencil(QPainter &p, bool scribble)
{
    // The pencil is drawn upright around the origin, then turned about the centre of the box. Its
    // tip at (0, 7) lands near (3, 13), at the lower left. The state is restored before the
    // scribble, whose points are in plain box coordinates.
    p.save();
    p.translate(8, 8);
    p.rotate(45);
    // Body, then the sharpened end.
    p.drawPath(polyline({{-2.2, -7}, {2.2, -7}, {2.2, 3}, {0, 7}, {-2.2, 3}, {-2.2, -7}}));
    p.drawLine(QPointF(-2.2, 3), QPointF(2.2, 3));
    p.drawLine(QPointF(-2.2, -5), QPointF(2.2, -5));
    p.restore();
    if (scribble) {
        QPainterPath wave;
        wave.moveTo(1, 15);
        wave.cubicTo(3, 12, 5, 17, 7.5, 14);
        p.drawPath(wave);
    }
}

// The table is built on first use and kept for the life of the process, so references to it stay
// valid. A symbol is added by giving it an entry here.
const std::map<QString, Drawing> &drawings()
{
    static const std::map<QString, Drawing> all = {
        {QStringLiteral("sidebar.left"),
         [](QPainter &p, const QColor &ink) {
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
             // The shaded panel has no outline, and its box from 2.2 to 5.8 fits between the frame
             // at 1.5 and the divider at 6. It comes last because the pen and brush are changed
             // and not put back.
             p.setPen(Qt::NoPen);
             QColor shade = ink;
             shade.setAlphaF(0.3);
             p.setBrush(shade);
             p.drawRect(QRectF(2.2, 3.2, 3.6, 9.6));
         }},
        {QStringLiteral("arrow.uturn.backward"), [](QPainter &p, const QColor &) { uturn(p, false); }},
        {QStringLiteral("arrow.uturn.forward"), [](QPainter &p, const QColor &) { uturn(p, true); }},
        {QStringLiteral("lasso"),
         [](QPainter &p, const QColor &) {
             p.drawEllipse(QRectF(1.5, 2, 13, 8));
             QPainterPath tail;
             tail.moveTo(5, 9.5);
             tail.cubicTo(3, 11, 6, 13, 4, 15);
             p.drawPath(tail);
         }},
        {QStringLiteral("pencil.tip"),
         [](QPainter &p, const QColor &) {
             p.drawPath(polyline({{4, 15}, {4, 9}, {8, 1.5}, {12, 9}, {12, 15}}));
             p.drawLine(QPointF(4, 9), QPointF(12, 9));
             p.drawPath(polyline({{6.6, 4.2}, {8, 5.5}, {9.4, 4.2}}));
         }},
        {QStringLiteral("pencil"), [](QPainter &p, const QColor &) { pencil(p, false); }},
        {QStringLiteral("pencil.and.scribble"), [](QPainter &p, const QColor &) { pencil(p, true); }},
        {QStringLiteral("paintbrush.pointed"),
         [](QPainter &p, const QColor &) {
             p.drawLine(QPointF(14.5, 1.5), QPointF(8, 8));
             QPainterPath tuft;
             tuft.moveTo(9, 7);
             tuft.cubicTo(6, 6, 4, 8, 4, 10);
             tuft.cubicTo(4, 12, 3, 13.5, 1.5, 14.5);
             tuft.cubicTo(5, 14.5, 9.5, 13, 9, 7);
             p.drawPath(tuft);
         }},
        {QStringLiteral("highlighter"),
         [](QPainter &p, const QColor &ink) {
             p.save();
             p.translate(8, 8);
             p.rotate(40);
             p.drawRoundedRect(QRectF(-2.6, -7.5, 5.2, 9), 1, 1);
             p.drawPath(polyline({{-2.6, 1.5}, {-1.6, 4.5}, {1.6, 4.5}, {2.6, 1.5}}));
             p.drawPath(polyline({{-1.6, 4.5}, {-1.6, 6.8}, {1.6, 5.6}, {1.6, 4.5}}));
             p.restore();
             // Taken after restore(), so the mark lies level below the tilted pen. Copying the
             // current pen keeps its round caps while the colour is faded and the width raised to
             // 2.
             QPen mark = p.pen();
             QColor faint = ink;
             faint.setAlphaF(0.45);
             mark.setColor(faint);
             mark.setWidthF(2);
             p.setPen(mark);
             p.drawLine(QPointF(1, 15), QPointF(8, 15));
         }},
        {QStringLiteral("eraser"),
         [](QPainter &p, const QColor &) {
             p.save();
             p.translate(8, 8);
             p.rotate(-40);
             p.drawRoundedRect(QRectF(-6.5, -3, 13, 6), 1.2, 1.2);
             p.drawLine(QPointF(-1.5, -3), QPointF(-1.5, 3));
             // Ends the tilt before the line below is drawn, which keeps that line horizontal.
             p.restore();
             p.drawLine(QPointF(7, 15), QPointF(15, 15));
         }},
        {QStringLiteral("character.textbox"),
         [](QPainter &p, const QColor &) {
             p.drawRoundedRect(QRectF(1.5, 2, 13, 12), 2, 2);
             p.drawPath(polyline({{5, 11.5}, {8, 4.5}, {11, 11.5}}));
             p.drawLine(QPointF(6.2, 9), QPointF(9.8, 9));
         }},
        {QStringLiteral("note.text"),
         [](QPainter &p, const QColor &) {
             p.drawPath(polyline({{2, 2}, {14, 2}, {14, 10.5}, {10.5, 14}, {2, 14}, {2, 2}}));
             p.drawPath(polyline({{14, 10.5}, {10.5, 10.5}, {10.5, 14}}));
             p.drawLine(QPointF(4.5, 5.5), QPointF(11.5, 5.5));
             p.drawLine(QPointF(4.5, 8.5), QPointF(9, 8.5));
         }},
        {QStringLiteral("square.on.circle"),
         [](QPainter &p, const QColor &) {
             p.drawEllipse(QRectF(6, 6, 8.5, 8.5));
             p.drawRect(QRectF(1.5, 1.5, 8.5, 8.5));
         }},
        {QStringLiteral("photo"),
         [](QPainter &p, const QColor &) {
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
             p.drawPath(polyline({{1.8, 12}, {6, 7.5}, {9, 10.5}, {11, 8.5}, {14.2, 11.5}}));
             p.drawEllipse(QRectF(9.5, 4.5, 2.4, 2.4));
         }},
        {QStringLiteral("eye"),
         [](QPainter &p, const QColor &ink) {
             QPainterPath lid;
             lid.moveTo(1, 8);
             // A quadratic curve reaches halfway to its control point: with ends at y 8 and
             // control points at 0.5 and 15.5, the lids pass through 4.25 and 11.75. The pupil,
             // from 5.8 to 10.2, therefore fits between them.
             lid.quadTo(8, 0.5, 15, 8);
             lid.quadTo(8, 15.5, 1, 8);
             p.drawPath(lid);
             // The brush is set after the lids are drawn; set earlier, it would fill the whole
             // eye.
             p.setBrush(ink);
             p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
         }},
        {QStringLiteral("doc.badge.plus"),
         [](QPainter &p, const QColor &) {
             p.drawPath(polyline({{8, 14.5}, {2.5, 14.5}, {2.5, 1.5}, {8.5, 1.5}, {11.5, 4.5}, {11.5, 7}}));
             p.drawPath(polyline({{8.5, 1.5}, {8.5, 4.5}, {11.5, 4.5}}));
             p.drawLine(QPointF(12, 9.5), QPointF(12, 15));
             p.drawLine(QPointF(9.25, 12.25), QPointF(14.75, 12.25));
         }},
        {QStringLiteral("square.and.arrow.up"),
         [](QPainter &p, const QColor &) {
             // The box is left open at the top between x 5.5 and 10.5, so the arrow's shaft at x 8
             // passes through without crossing an edge.
             p.drawPath(polyline({{5.5, 6}, {3, 6}, {3, 15}, {13, 15}, {13, 6}, {10.5, 6}}));
             p.drawLine(QPointF(8, 10.5), QPointF(8, 1.5));
             arrowHead(p, {8, 1.5}, {5.5, 4}, {10.5, 4});
         }},
        {QStringLiteral("chevron.right.2"),
         [](QPainter &p, const QColor &) {
             p.drawPath(polyline({{3.5, 4}, {7.5, 8}, {3.5, 12}}));
             p.drawPath(polyline({{8.5, 4}, {12.5, 8}, {8.5, 12}}));
         }},
        {QStringLiteral("line.diagonal"), [](QPainter &p, const QColor &) { p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5)); }},
        {QStringLiteral("arrow.up.right"),
         [](QPainter &p, const QColor &) {
             p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
             arrowHead(p, {13.5, 2.5}, {7.5, 2.5}, {13.5, 8.5});
         }},
        {QStringLiteral("rectangle"), [](QPainter &p, const QColor &) { p.drawRect(QRectF(1.5, 3.5, 13, 9)); }},
        {QStringLiteral("circle"), [](QPainter &p, const QColor &) { p.drawEllipse(QRectF(2, 2, 12, 12)); }},
        {QStringLiteral("triangle"),
         [](QPainter &p, const QColor &) { p.drawPath(polyline({{8, 2}, {14.5, 13.5}, {1.5, 13.5}, {8, 2}})); }},
        {QStringLiteral("diamond"),
         [](QPainter &p, const QColor &) { p.drawPath(polyline({{8, 1.5}, {14.5, 8}, {8, 14.5}, {1.5, 8}, {8, 1.5}})); }},
    };
    return all;
}

// The names a freedesktop icon theme gives the same meaning.
QString themeName(const QString &symbol)
{
    static const std::map<QString, QString> names = {
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo")},
        {QStringLiteral("character.textbox"), QStringLiteral("insert-text")},
        {QStringLiteral("photo"), QStringLiteral("insert-image")},
    };
    const auto found = names.find(symbol);
    // An empty string means that the symbol has no theme counterpart, and paperSymbol() then goes
    // straight to the drawing.
    return found == names.end() ? QString() : found->second;
}

// Keeps a drawing function instead of an image, so the icon stays sharp at any size and takes its
// colour from the palette each time it is painted.
class SymbolEngine : public QIconEngine {
public:
    explicit SymbolEngine(Drawing drawing) : m_drawing(std::move(drawing)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
        // Disabled and selected icons take the matching text colours, so they keep to the label
        // beside them. Normal and active modes share the plain window text colour.
        if (mode == QIcon::Disabled)
            ink = palette.color(QPalette::Disabled, QPalette::WindowText);
        else if (mode == QIcon::Selected)
            ink = palette.color(QPalette::Active, QPalette::HighlightedText);
        // The drawing box is square, so the shorter side sets the scale and the rest is split
        // evenly as margin. A rectangle of 24 by 16 gives a side of 16, an offset of 4 on the left
        // and a scale of 1.
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / 16, side / 16);
        // The width is in box units and grows with the icon: 1.4 at 16 pixels, 2.8 at 32.
        QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        m_drawing(*painter, ink);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A plain pixmap is the scaled one at a ratio of 1, so both requests share one way of
        // drawing.
        return scaledPixmap(size, mode, state, 1);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size times scale real pixels, while its device pixel ratio lets painting
        // go on in logical units. A 16 by 16 icon at scale 2 has 32 by 32 pixels but is still
        // painted into a 16 by 16 rectangle.
        QPixmap pixmap(size * scale);
        // A new pixmap's pixels are undefined, so it must be cleared before the strokes go on.
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // QIcon clones its engine when a shared icon is changed. The copy gets its own drawing
    // function, so neither engine depends on the other's lifetime.
    QIconEngine *clone() const override { return new SymbolEngine(m_drawing); }
    QString key() const override { return QStringLiteral("TovraPaperSymbol"); }
    bool isNull() override { return false; }

private:
    Drawing m_drawing;
};

} // namespace

QIcon drawnPaperSymbol(const QString &name)
{
    const auto found = drawings().find(name);
    // An unknown name gives a null icon, which callers can test with isNull(). Otherwise the QIcon
    // takes ownership of the new engine.
    return found == drawings().end() ? QIcon() : QIcon(new SymbolEngine(found->second));
}

QIcon paperSymbol(const QString &name)
{
    const QString theme = themeName(name);
    // fromTheme() returns the drawn icon when the current theme lacks the name, so the four themed
    // symbols also work without an icon theme.
    return theme.isEmpty() ? drawnPaperSymbol(name) : QIcon::fromTheme(theme, drawnPaperSymbol(name));
}

} // namespace tovra
