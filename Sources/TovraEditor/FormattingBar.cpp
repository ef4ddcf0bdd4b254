/*
 * Shows a note's formatting controls, keeps them in step with the selection and turns clicks into
 * editor commands. Static tables give the items their symbol, title, shortcut and command, and
 * their grouping in the bar; FormattingButtons makes one FormattingButton per item from them. A
 * click goes through perform, which sends a command, pops up a menu or opens the colour picker. In
 * the other direction, Follower watches the note, the edited table cell and the formula field and
 * calls FormattingButtons::update, which reads the state again. Groups too wide for the bar are
 * hidden by relayout and offered in the More menu instead.
 */
#include "TovraEditor/FormattingBar.h"

#include "TovraEditor/ColorEditing.h"
#include "TovraEditor/ColorPalette.h"
#include "TovraEditor/ColorPickerView.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TextStructure.h"
#include "TovraEditor/TextViewObserver.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QUndoStack>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovra {

namespace Formatting {

namespace {

// Qt reports the Command key as ControlModifier and the Control key as MetaModifier on macOS, so
// these names fit a Mac keyboard. On other platforms `command` is Ctrl and `control` is the Meta
// key.
constexpr Qt::KeyboardModifiers command = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers option = Qt::AltModifier;
constexpr Qt::KeyboardModifiers control = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;

QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeySequence(QKeyCombination(modifiers, key));
}

} // namespace

// The row is picked by the item's enum value, so the rows must stand in the order of `Item`; a row
// out of place gives an item another one's symbol and command. An empty command marks the items
// that perform handles itself: the menus, the two colour pickers and the task.
const ItemInfo &info(Item item)
{
    using enum EditorCommand;
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const std::array<ItemInfo, itemCount> table = {{
        {Symbol::plusCircle, QStringLiteral("Insert"), {}, {}},
        {Symbol::checkCircle, QStringLiteral("Task"), keys(command | shift, Qt::Key_T), {}},
        {Symbol::calendar, QStringLiteral("Calendar Event"), keys(command | control, Qt::Key_E), tovraInsertEvent},
        {Symbol::undo, QStringLiteral("Undo"), keys(command, Qt::Key_Z), undo},
        {Symbol::redo, QStringLiteral("Redo"), keys(command | shift, Qt::Key_Z), redo},
        {Symbol::textSize, QStringLiteral("Text Style"), {}, {}},
        {Symbol::text, QStringLiteral("Font"), {}, {}},
        {Symbol::textLarger, QStringLiteral("Font Size"), {}, {}},
        {Symbol::character, QStringLiteral("Text Color"), {}, {}},
        {Symbol::bold, QStringLiteral("Bold"), keys(command, Qt::Key_B), tovraToggleBold},
        {Symbol::italic, QStringLiteral("Italic"), keys(command, Qt::Key_I), tovraToggleItalic},
        {Symbol::underline, QStringLiteral("Underline"), keys(command, Qt::Key_U), tovraToggleUnderline},
        {Symbol::highlighter, QStringLiteral("Highlight"), {}, {}},
        {Symbol::bulletList, QStringLiteral("Bulleted List"), keys(command | shift, Qt::Key_8), tovraToggleBulletList},
        {Symbol::numberedList, QStringLiteral("Numbered List"), keys(command | shift, Qt::Key_7),
         tovraToggleNumberedList},
        {Symbol::checklist, QStringLiteral("Checklist"), keys(command | shift, Qt::Key_L), tovraToggleChecklist},
        {Symbol::alignLeft, QStringLiteral("Alignment"), {}, {}},
        {Symbol::link, QStringLiteral("Add Link"), keys(command, Qt::Key_K), tovraAddLink},
        {Symbol::outdent, QStringLiteral("Outdent"), keys(command, Qt::Key_BracketLeft), outdentListItems},
        {Symbol::indent, QStringLiteral("Indent"), keys(command, Qt::Key_BracketRight), indentListItems},
        {Symbol::strike, QStringLiteral("Strikethrough"), keys(command | shift, Qt::Key_X), tovraToggleStrikethrough},
        {Symbol::code, QStringLiteral("Inline Code"), keys(command | option, Qt::Key_C), tovraToggleCode},
        {Symbol::superscript, QStringLiteral("Superscript"), keys(command | control, Qt::Key_Plus),
         tovraToggleSuperscript},
        {Symbol::subscript, QStringLiteral("Subscript"), keys(command | control, Qt::Key_Minus), tovraToggleSubscript},
        {Symbol::eraser, QStringLiteral("Clear Formatting"), keys(command, Qt::Key_Backslash), tovraClearFormatting},
        {Symbol::sparkles, QStringLiteral("AI"), {}, {}},
        {Symbol::ellipsis, QStringLiteral("More"), {}, {}},
    }};
    return table[std::size_t(item)];
}

// An item with no shortcut gets its bare title. Bold becomes "Bold (Ctrl+B)", with the modifiers
// spelled the way the platform shows them.
QString toolTip(Item item)
{
    const ItemInfo &i = info(item);
    if (i.shortcut.isEmpty())
        return i.title;
    return i.title + QStringLiteral(" (") + i.shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// The order here is the order in the bar from left to right, while the number ranks groups for a
// narrow bar: the lowest leaves first and 1000 stays. An item must stand in one group, as the bar
// keeps one button per item and could not place a second.
const std::array<Group, 9> &groups()
{
    using enum Item;
    static const std::array<Group, 9> table = {{
        {{insert, task, event, assistant}, 700},
        {{undo, redo}, 500},
        {{style}, 800},
        {{font, fontSize}, 650},
        {{textColor, bold, italic, underline, highlight}, 1000},
        {{bulletList, numberedList, checklist, align}, 900},
        {{link}, 600},
        {{outdent, indent}, 400},
        {{strike, code, superscript, subscript, clear}, 300},
    }};
    return table;
}

// Indices into groups(), in the order relayout gives them up. With the present priorities that is
// 8, 7, 1, 6, 3, 0, 2, 5; group 4 has priority 1000 and is left out, so it is shown at any width.
std::vector<int> dropOrder()
{
    std::vector<int> order;
    for (int i = 0; i < int(groups().size()); ++i)
        if (groups()[std::size_t(i)].priority < 1000)
            order.push_back(i);
    // Stable, so groups given equal priorities would leave in bar order.
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return groups()[std::size_t(a)].priority < groups()[std::size_t(b)].priority; });
    return order;
}

namespace {

// Dividing by one more than the number of lines leaves the same gap above the first line and below
// the last. Four lines in a height of 14 stand 2.8 apart, at 2.8, 5.6, 8.4 and 11.2 from the top.
void lines(QPainter &p, QRectF r, const std::vector<std::pair<double, double>> &spans)
{
    // Each span is (left, right) as fractions of the width; lines spread over the height.
    const double step = r.height() / double(spans.size() + 1);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const double y = r.top() + step * double(i + 1);
        p.drawLine(QPointF(r.left() + spans[i].first * r.width(), y), QPointF(r.left() + spans[i].second * r.width(), y));
    }
}

// The painter keeps the font set here; drawSymbol's final restore is what takes it back. `scale`
// is the share of the box height used as pixel size.
void letter(QPainter &p, QRectF r, const QString &text, bool bold, bool italic, double scale = 0.95)
{
    QFont f = p.font();
    // The size is cut to whole pixels and held at 6 or more, because Qt refuses a pixel size of
    // zero or less. A box 14 high at 0.95 gives 13.
    f.setPixelSize(std::max(6, int(r.height() * scale)));
    f.setBold(bold);
    f.setItalic(italic);
    f.setFamily(QStringLiteral("DejaVu Serif"));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

// `from` gives the direction the arrow comes from; its distance has no effect, but it must differ
// from `tip`, since a line of no length has no angle. The two strokes run back from the tip, 35
// degrees to each side.
void arrowHead(QPainter &p, QPointF tip, QPointF from)
{
    const QLineF back(tip, from);
    QLineF a = back;
    a.setLength(3.5);
    a.setAngle(back.angle() + 35);
    QLineF b = back;
    b.setLength(3.5);
    b.setAngle(back.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

} // namespace

// Strokes use fixed offsets of a few points beside fractions of the box, so the drawings suit
// boxes of about 14 to 16 points, the sizes passed in this code; a much larger box would distort
// them.
void drawSymbol(QPainter &p, Symbol symbol, QRectF r, const QColor &color)
{
    // The cases below change pen, brush, font and transform freely and rely on the one restore
    // after the switch. A case must therefore leave with break; a return would leave the caller's
    // painter with an unmatched save.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // One point is kept free on each side so that round pen ends are not cut off at the box.
    const QRectF in = r.adjusted(1, 1, -1, -1);
    const QPointF c = in.center();
    switch (symbol) {
    case Symbol::plusCircle:
        p.setBrush(color);
        p.drawEllipse(in);
        // The plus is white whatever `color` is, as it lies on a disc filled with that colour.
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - in.width() * 0.25, c.y()), QPointF(c.x() + in.width() * 0.25, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - in.height() * 0.25), QPointF(c.x(), c.y() + in.height() * 0.25));
        break;
    case Symbol::checkCircle:
        p.drawEllipse(in);
        p.drawPolyline(QPolygonF({QPointF(c.x() - 3, c.y()), QPointF(c.x() - 0.8, c.y() + 2.5), QPointF(c.x() + 3.5, c.y() - 2.5)}));
        break;
    case Symbol::calendar: {
        const QRectF body = in.adjusted(0.5, 1.5, -0.5, -0.5);
        p.drawRoundedRect(body, 2, 2);
        p.drawLine(QPointF(body.left(), body.top() + 3.5), QPointF(body.right(), body.top() + 3.5));
        p.drawLine(QPointF(body.left() + 3.5, in.top()), QPointF(body.left() + 3.5, body.top() + 1.5));
        p.drawLine(QPointF(body.right() - 3.5, in.top()), QPointF(body.right() - 3.5, body.top() + 1.5));
        break;
    }
    case Symbol::undo:
    case Symbol::redo: {
        const bool back = symbol == Symbol::undo;
        QPainterPath path;
        const double y = c.y() - 2;
        const double from = back ? in.left() + 2 : in.right() - 2;
        path.moveTo(from, y);
        path.lineTo(back ? c.x() + 1 : c.x() - 1, y);
        // Angles are in degrees and grow counter-clockwise: the arc starts at the top of its
        // rectangle and sweeps half a turn to the bottom, clockwise for undo and counter-clockwise
        // for redo. Redo is thus the mirror image of undo.
        path.arcTo(QRectF(c.x() - 4, y, 8, 7), 90, back ? -180 : 180);
        p.drawPath(path);
        arrowHead(p, QPointF(from, y), QPointF(from + (back ? 4 : -4), y));
        break;
    }
    case Symbol::textSize:
        letter(p, QRectF(in.left(), in.top() + 2, in.width() * 0.55, in.height() - 2), QStringLiteral("T"), false, false, 0.8);
        letter(p, QRectF(in.left() + in.width() * 0.45, in.top(), in.width() * 0.55, in.height()), QStringLiteral("T"), false, false, 1.0);
        break;
    case Symbol::text: letter(p, in, QStringLiteral("Aa"), false, false, 0.7); break;
    case Symbol::textLarger:
        letter(p, QRectF(in.left(), in.top() + 3, in.width() * 0.5, in.height() - 3), QStringLiteral("A"), false, false, 0.7);
        letter(p, QRectF(in.left() + in.width() * 0.4, in.top(), in.width() * 0.6, in.height()), QStringLiteral("A"), false, false, 1.0);
        break;
    case Symbol::character: letter(p, in, QStringLiteral("A"), false, false); break;
    case Symbol::bold: letter(p, in, QStringLiteral("B"), true, false); break;
    case Symbol::italic: letter(p, in, QStringLiteral("I"), false, true); break;
    case Symbol::underline:
        letter(p, in.adjusted(0, -2, 0, -2), QStringLiteral("U"), false, false, 0.85);
        p.setPen(pen);
        p.drawLine(QPointF(in.left() + 3, in.bottom()), QPointF(in.right() - 3, in.bottom()));
        break;
    case Symbol::strike:
        letter(p, in, QStringLiteral("S"), false, false);
        p.setPen(pen);
        p.drawLine(QPointF(in.left() + 2, c.y() + 0.5), QPointF(in.right() - 2, c.y() + 0.5));
        break;
    case Symbol::superscript:
    case Symbol::subscript: {
        // The two symbols differ just in where the small digit's box lies: the upper half of the
        // height or the lower half.
        const bool up = symbol == Symbol::superscript;
        letter(p, QRectF(in.left(), in.top() + 2, in.width() * 0.65, in.height() - 2), QStringLiteral("x"), false, false, 0.8);
        letter(p, QRectF(in.left() + in.width() * 0.55, up ? in.top() : in.top() + in.height() * 0.5, in.width() * 0.45,
                         in.height() * 0.5),
               up ? QStringLiteral("2") : QStringLiteral("2"), false, false, 0.9);
        break;
    }
    case Symbol::highlighter: {
        QPainterPath tip;
        tip.moveTo(in.left() + 3, in.bottom() - 3);
        tip.lineTo(in.right() - 4, in.top() + 2);
        p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(tip);
        p.setPen(pen);
        p.drawLine(QPointF(in.left() + 1, in.bottom()), QPointF(in.left() + 5, in.bottom()));
        break;
    }
    case Symbol::bulletList:
    case Symbol::numberedList:
    case Symbol::checklist: {
        const double step = in.height() / 3.0;
        for (int i = 0; i < 3; ++i) {
            // Half a step in, so each of the three rows is centred in its third of the height.
            const double y = in.top() + step * (i + 0.5);
            if (symbol == Symbol::bulletList) {
                p.setBrush(color);
                p.drawEllipse(QPointF(in.left() + 2, y), 1.2, 1.2);
                p.setBrush(Qt::NoBrush);
            } else if (symbol == Symbol::numberedList) {
                QFont f = p.font();
                f.setPixelSize(5);
                p.setFont(f);
                p.drawText(QRectF(in.left() - 1, y - 3, 5, 6), Qt::AlignCenter, QString::number(i + 1));
            } else {
                p.drawRect(QRectF(in.left(), y - 1.8, 3.6, 3.6));
            }
            p.drawLine(QPointF(in.left() + 6, y), QPointF(in.right(), y));
        }
        break;
    }
    case Symbol::alignLeft: lines(p, in, {{0, 1}, {0, 0.6}, {0, 1}, {0, 0.6}}); break;
    case Symbol::alignCenter: lines(p, in, {{0, 1}, {0.2, 0.8}, {0, 1}, {0.2, 0.8}}); break;
    case Symbol::alignRight: lines(p, in, {{0, 1}, {0.4, 1}, {0, 1}, {0.4, 1}}); break;
    case Symbol::justify: lines(p, in, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}); break;
    case Symbol::link: {
        // From here the coordinates are about the centre of the box, and the turn makes the x axis
        // rise to the right. The two links overlap between -1 and 1.
        p.translate(c);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
        break;
    }
    case Symbol::outdent:
    case Symbol::indent: {
        // The two middle lines start at 45% of the width to leave room for the triangle: 6.3
        // points in when the width is 14, while the triangle takes 3.5.
        lines(p, in, {{0, 1}, {0.45, 1}, {0.45, 1}, {0, 1}});
        const double y = c.y();
        const bool in_ = symbol == Symbol::indent;
        const double x0 = in.left();
        const QPolygonF tri = in_ ? QPolygonF({QPointF(x0, y - 2.5), QPointF(x0 + 3.5, y), QPointF(x0, y + 2.5)})
                                  : QPolygonF({QPointF(x0 + 3.5, y - 2.5), QPointF(x0, y), QPointF(x0 + 3.5, y + 2.5)});
        p.setBrush(color);
        p.drawPolygon(tri);
        break;
    }
    case Symbol::code:
        p.drawPolyline(QPolygonF({QPointF(in.left() + 4, c.y() - 4), QPointF(in.left(), c.y()), QPointF(in.left() + 4, c.y() + 4)}));
        p.drawPolyline(QPolygonF({QPointF(in.right() - 4, c.y() - 4), QPointF(in.right(), c.y()), QPointF(in.right() - 4, c.y() + 4)}));
        p.drawLine(QPointF(c.x() + 1.5, c.y() - 5), QPointF(c.x() - 1.5, c.y() + 5));
        break;
    case Symbol::eraser: {
        p.translate(c);
        p.rotate(-40);
        p.drawRoundedRect(QRectF(-6, -3, 12, 6), 1.5, 1.5);
        p.drawLine(QPointF(-1, -3), QPointF(-1, 3));
        break;
    }
    case Symbol::sparkles: {
        // Each of the four sides is a curve whose control point is the star's centre, which pulls
        // the sides inward and leaves sharp points at the distance `s`.
        const auto star = [&](QPointF at, double s) {
            QPainterPath path;
            path.moveTo(at.x(), at.y() - s);
            path.quadTo(at, QPointF(at.x() + s, at.y()));
            path.quadTo(at, QPointF(at.x(), at.y() + s));
            path.quadTo(at, QPointF(at.x() - s, at.y()));
            path.quadTo(at, QPointF(at.x(), at.y() - s));
            p.setBrush(color);
            p.drawPath(path);
        };
        star(QPointF(c.x() - 1.5, c.y() + 1), 5.5);
        star(QPointF(in.right() - 2, in.top() + 2), 2.5);
        break;
    }
    case Symbol::ellipsis:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x() + i * 4.5, c.y()), 1.4, 1.4);
        break;
    case Symbol::summarize: {
        // The lines take the upper 80% of the box, and the last one stops at 45% of the width,
        // which keeps the lower right corner free for the star.
        lines(p, QRectF(in.left(), in.top(), in.width(), in.height() * 0.8), {{0, 1}, {0, 1}, {0, 0.45}});
        // A four-pointed star where the last line ends short.
        const QPointF at(in.right() - 3, in.bottom() - 3);
        const double r = 3.6;
        QPainterPath star;
        star.moveTo(at.x(), at.y() - r);
        // Eight corners, 45 degrees apart and clockwise from the top; the even ones lie at the
        // full radius and the odd ones at 38% of it, giving four points. The sine is subtracted
        // because y grows downward.
        for (int i = 1; i < 8; ++i) {
            const double a = std::numbers::pi / 2 - i * std::numbers::pi / 4;
            const double d = i % 2 ? r * 0.38 : r;
            star.lineTo(at.x() + d * std::cos(a), at.y() - d * std::sin(a));
        }
        star.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star);
        break;
    }
    case Symbol::translate: {
        // A Latin letter behind, a character of another script drawn in strokes in front.
        const double side = in.width() * 0.64;
        // With a side of 64% of the width, the two frames overlap in the middle by 28% of it.
        const QRectF back(in.left(), in.top(), side, side);
        const QRectF front(in.right() - side, in.bottom() - side, side, side);
        // The clip cuts the front frame, widened by 1.2 points, out of the back one, so the back
        // outline does not show through the unfilled front. It must be restored before the front
        // is drawn, which lies wholly in the area cut out.
        p.save();
        QPainterPath outside;
        outside.addRect(r);
        QPainterPath covered;
        covered.addRoundedRect(front.adjusted(-1.2, -1.2, 1.2, 1.2), 2, 2);
        p.setClipPath(outside.subtracted(covered));
        p.drawRoundedRect(back, 1.5, 1.5);
        letter(p, back.adjusted(0, 0.5, 0, 0.5), QStringLiteral("A"), false, false, 0.72);
        p.restore();
        p.drawRoundedRect(front, 1.5, 1.5);
        p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap));
        // The four strokes of the front character are placed as fractions of this inner rectangle,
        // so they follow the frame's size.
        const QRectF g = front.adjusted(side * 0.24, side * 0.2, -side * 0.24, -side * 0.2);
        p.drawLine(QPointF(g.center().x(), g.top()), QPointF(g.center().x(), g.top() + g.height() * 0.2));
        p.drawLine(QPointF(g.left(), g.top() + g.height() * 0.32), QPointF(g.right(), g.top() + g.height() * 0.32));
        p.drawLine(QPointF(g.left() + g.width() * 0.2, g.top() + g.height() * 0.45), g.bottomRight());
        p.drawLine(QPointF(g.right() - g.width() * 0.2, g.top() + g.height() * 0.45), g.bottomLeft());
        break;
    }
    case Symbol::pencilOutline: {
        // A stroke along the bottom and a pencil writing it.
        QPainterPath wave;
        wave.moveTo(in.left(), in.bottom() - 1);
        wave.cubicTo(QPointF(in.left() + in.width() * 0.3, in.bottom() - 4), QPointF(in.left() + in.width() * 0.45,
                     in.bottom() + 1), QPointF(in.left() + in.width() * 0.7, in.bottom() - 1.5));
        p.drawPath(wave);
        // Moved and turned so that the pencil lies along the x axis with its point at the negative
        // end; after the turn the point is at the lower left, over the stroke.
        p.translate(in.left() + in.width() * 0.62, in.top() + in.height() * 0.42);
        p.rotate(-45);
        const double len = in.width() * 0.72;
        p.drawRect(QRectF(-len / 2 + 2, -1.8, len - 2, 3.6));
        p.drawPolyline(QPolygonF({QPointF(-len / 2 + 2, -1.8), QPointF(-len / 2 - 1.5, 0), QPointF(-len / 2 + 2, 1.8)}));
        p.drawLine(QPointF(len / 2 - 2.5, -1.8), QPointF(len / 2 - 2.5, 1.8));
        break;
    }
    }
    p.restore();
}

} // namespace Formatting

namespace {

using Formatting::Item;
using Formatting::Symbol;

// All sizes below are in device-independent pixels. sizeHint and relayout both use them, and the
// two must add up the same way or groups would drop at the bar's preferred width.
constexpr int buttonHeight = 28;
constexpr int iconButtonWidth = 30;
constexpr int groupSpacing = 2;
constexpr int stackSpacing = 6;
constexpr int separatorWidth = 9;
constexpr int sideMargin = 6;

QColor accentColor() { return QColor(10, 132, 255); }

// Titled buttons show text and a chevron and are as wide as their text; the rest are a fixed-width
// symbol. More is titled too, though its title does not change.
bool isTitledItem(Item item)
{
    return item == Item::insert || item == Item::style || item == Item::font || item == Item::fontSize
        || item == Item::more;
}

// Wider than isTitledItem: colours, alignment and the assistant show a symbol but open something
// as well. It decides the role told to assistive technologies, not what a click does; perform has
// its own switch for that.
bool isMenuButton(Item item)
{
    switch (item) {
    case Item::insert:
    case Item::style:
    case Item::font:
    case Item::fontSize:
    case Item::textColor:
    case Item::highlight:
    case Item::align:
    case Item::assistant:
    case Item::more: return true;
    default: return false;
    }
}

// The object name a menu entry carries: its selector, and its tag or represented string.
QString entryName(EditorCommand command, int tag, const std::optional<QString> &represented)
{
    QString name = selectorName(command);
    // The represented string wins over the tag when both are given. Tag 14 adds "/14", while tag 0
    // with no string adds nothing, so the default entry of a list keeps the bare selector name.
    if (tag != 0 || represented)
        name += QLatin1Char('/') + (represented ? *represented : QString::number(tag));
    return name;
}

// The items that stand for an inline mark; none for the others. update relies on that to tell mark
// buttons from list buttons and from buttons with no on or off state.
std::optional<MarkSet> markOf(Item item)
{
    switch (item) {
    case Item::bold: return MarkSet::bold;
    case Item::italic: return MarkSet::italic;
    case Item::underline: return MarkSet::underline;
    case Item::strike: return MarkSet::strike;
    case Item::code: return MarkSet::code;
    case Item::superscript: return MarkSet::superscript;
    case Item::subscript: return MarkSet::subscript;
    default: return std::nullopt;
    }
}

// A selection with several families is asked about first, as it has a title of its own. No family
// at all is the default face, shown as Sans Serif.
QString familyTitle(const SelectionValue<FontFamily> &state)
{
    if (state.isMixed())
        return QStringLiteral("Mixed");
    if (!state.value())
        return QStringLiteral("Sans Serif");
    switch (*state.value()) {
    case FontFamily::serif: return QStringLiteral("Serif");
    case FontFamily::slabSerif: return QStringLiteral("Slab Serif");
    case FontFamily::monospace: return QStringLiteral("Monospace");
    case FontFamily::script: return QStringLiteral("Script");
    case FontFamily::handwritten: return QStringLiteral("Handwritten");
    }
    return QStringLiteral("Sans Serif");
}

// No stored alignment means left, here and in alignSymbol, and the Align Left menu row uses the
// same convention. The return after the switch gives left for any value the cases do not name.
QString alignTitle(std::optional<TextAlignment> alignment)
{
    if (!alignment)
        return QStringLiteral("Align Left");
    switch (*alignment) {
    case TextAlignment::center: return QStringLiteral("Align Center");
    case TextAlignment::right: return QStringLiteral("Align Right");
    case TextAlignment::justify: return QStringLiteral("Justify");
    }
    return QStringLiteral("Align Left");
}

Symbol alignSymbol(std::optional<TextAlignment> alignment)
{
    if (!alignment)
        return Symbol::alignLeft;
    switch (*alignment) {
    case TextAlignment::center: return Symbol::alignCenter;
    case TextAlignment::right: return Symbol::alignRight;
    case TextAlignment::justify: return Symbol::justify;
    }
    return Symbol::alignLeft;
}

// A menu entry's image: the symbol drawn in the menu's text colour.
QIcon symbolIcon(Symbol symbol, const QColor &color)
{
    // 32 pixels at a ratio of 2 make a 16 by 16 image that stays sharp on dense screens. The ratio
    // has to be set before the painter starts, so that the symbol's 14-point box is measured in
    // logical units.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Formatting::drawSymbol(painter, symbol, QRectF(1, 1, 14, 14), color);
    return QIcon(pixmap);
}

// The bar's controls as buttons with a value for assistive technologies.
class FormattingButtonAccessible final : public QAccessibleWidget {
public:
    // The role is fixed when the interface is made, from the item, which does not change during a
    // button's life in this code.
    explicit FormattingButtonAccessible(FormattingButton *button)
        : QAccessibleWidget(button, isMenuButton(button->item()) ? QAccessible::ButtonMenu : QAccessible::Button)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto *button = static_cast<FormattingButton *>(widget());
        // Name stays the item's own title while Value follows the selection, so Text Style is read
        // with "Heading 2" as its value. The base class would take the name from properties of the
        // widget instead.
        if (t == QAccessible::Value)
            return button->accessibleValue();
        if (t == QAccessible::Name)
            return Formatting::info(button->item()).title;
        return QAccessibleWidget::text(t);
    }
    // Press is the one action offered, for menu buttons too; their click opens the menu.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Unknown action names are ignored. click() does nothing on a disabled button, so a
        // control greyed out by update cannot be pressed this way either.
        if (name == pressAction())
            static_cast<FormattingButton *>(widget())->click();
    }
};

// Qt asks this for objects of any class, so it must return null for those it does not know; Qt
// then goes on to the other factories.
QAccessibleInterface *formattingAccessibilityFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<FormattingButton *>(object))
        return new FormattingButtonAccessible(button);
    if (auto *bar = qobject_cast<FormattingBar *>(object))
        return new QAccessibleWidget(bar, QAccessible::ToolBar, QStringLiteral("Formatting"));
    return nullptr;
}

class Separator final : public QWidget {
public:
    // As wide as separatorWidth, which relayout and sizeHint count, though the line painted in it
    // is one point wide; the rest is room on both sides.
    explicit Separator(QWidget *parent) : QWidget(parent) { setFixedSize(separatorWidth, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Taken from the palette at each paint, so the line follows a change between light and
        // dark themes.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.18);
        p.fillRect(QRectF((width() - 1) / 2.0, (height() - 18) / 2.0, 1, 18), line);
    }
};

} // namespace

// Button ---------------------------------------------------------------------------------------

FormattingButton::FormattingButton(Item item, QWidget *parent)
    : QAbstractButton(parent), m_item(item), m_symbol(Formatting::info(item).symbol)
{
    // A static initialiser runs once, so the first button made installs the factory and later ones
    // skip it. The bar needs no call of its own, because it creates its buttons in its
    // constructor.
    static const bool installed = [] {
        QAccessible::installFactory(formattingAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Pressing a control never takes the focus from the text.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(Formatting::toolTip(item));
    setAccessibleName(Formatting::info(item).title);
    // Symbol buttons hold a text too but do not paint it; on titled buttons it is the label until
    // setTitle replaces it.
    setText(Formatting::info(item).title);
}

bool FormattingButton::isTitled() const
{
    return isTitledItem(m_item);
}

// The preferred width depends on the text, hence updateGeometry. FormattingButtons places its
// buttons by hand without a layout, so a caller that changes a title there must run relayout as
// well, as its own setTitle does.
void FormattingButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    QAbstractButton::update();
}

// Returns early when nothing changes, as do setActive and setColorBar: the state is written after
// each selection change, and most of those should cost no repaint.
void FormattingButton::setSymbol(Symbol symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    QAbstractButton::update();
}

void FormattingButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    QAbstractButton::update();
}

// None or an empty list paints an outlined bar, one colour a filled bar, and several colours equal
// stripes side by side.
void FormattingButton::setColorBar(std::optional<std::vector<QColor>> colors)
{
    if (colors == m_colorBar)
        return;
    m_colorBar = std::move(colors);
    QAbstractButton::update();
}

// For a title 40 wide this gives 6 + 40 + 18 = 64, and 20 more on Insert for its symbol.
// paintEvent must use the same 13-pixel font and the same insets, or titles would be cut off.
QSize FormattingButton::sizeHint() const
{
    if (!isTitled())
        return QSize(iconButtonWidth, buttonHeight);
    QFont f = font();
    f.setPixelSize(13);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    const int image = m_item == Item::insert ? 20 : 0;
    return QSize(6 + image + textWidth + 18, buttonHeight);
}

void FormattingButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QAbstractButton::update();
    QAbstractButton::enterEvent(event);
}

void FormattingButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QAbstractButton::update();
    QAbstractButton::leaveEvent(event);
}

// Painted in layers: the hover or press background, then either the symbol, with its bar on colour
// buttons, or the title and chevron. `label` is the text colour, faded when disabled, and the
// parts painted with it fade along.
void FormattingButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor label = palette().color(QPalette::WindowText);
    if (!isEnabled())
        label.setAlphaF(0.3);
    // A disabled button gets no background even with the pointer over it, so it does not look
    // clickable.
    if (isEnabled() && (m_hovered || isDown())) {
        QColor back = palette().color(QPalette::WindowText);
        back.setAlphaF(isDown() ? 0.16 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    // The accent colour marks an active control; Insert wears it whenever it is enabled. Titled
    // buttons other than Insert do not use the tint and paint their text in `label`.
    QColor tint = (m_active || m_item == Item::insert) && isEnabled() ? accentColor() : label;
    if (!isTitled()) {
        const bool colorButton = m_item == Item::textColor || m_item == Item::highlight;
        const QRectF box((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20);
        if (!colorButton) {
            Formatting::drawSymbol(p, m_symbol, box.adjusted(2, 2, -2, -2), tint);
            return;
        }
        Formatting::drawSymbol(p, m_symbol, QRectF(box.left() + 3, box.top(), 14, 14), tint);
        // The bar is 16 wide and starts 16 below the top of the 20-point box, under the 14-point
        // symbol with a gap of 2.
        const QRectF bar(box.left() + 2, box.top() + 16, box.width() - 4, 3.5);
        if (!m_colorBar || m_colorBar->empty()) {
            QColor outline = palette().color(QPalette::WindowText);
            outline.setAlphaF(0.3);
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
        } else if (m_colorBar->size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_colorBar->front());
            p.drawRoundedRect(bar, 1, 1);
        } else {
            // Four colours give stripes 4 points wide. They are filled as plain rectangles,
            // without the rounded corners of the single-colour bar.
            const double w = bar.width() / double(m_colorBar->size());
            for (std::size_t i = 0; i < m_colorBar->size(); ++i)
                p.fillRect(QRectF(bar.left() + w * double(i), bar.top(), w, bar.height()), (*m_colorBar)[i]);
        }
        return;
    }
    double x = 6;
    if (m_item == Item::insert) {
        Formatting::drawSymbol(p, m_symbol, QRectF(x, (height() - 16) / 2.0, 16, 16), tint);
        x += 20;
    }
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(label);
    // The text ends 14 before the right edge; the chevron takes the points from 13 to 7 before it,
    // so the two do not touch.
    const QRectF textRect(x, 0, width() - x - 14, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    QColor secondary = label;
    secondary.setAlphaF(label.alphaF() * 0.55);
    p.setPen(QPen(secondary, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = width() - 10;
    const double cy = height() / 2.0;
    p.drawPolyline(QPolygonF({QPointF(cx - 3, cy - 1.5), QPointF(cx, cy + 1.5), QPointF(cx + 3, cy - 1.5)}));
}

// Buttons --------------------------------------------------------------------------------------

FormattingButtons::FormattingButtons(NoteEditorView *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("formattingButtons"));
    // Titles for a bar with no text to read, the same ones update falls back to. An item must be
    // in this map for its button to start with a title and a value of its own.
    m_titles = {{Item::style, QStringLiteral("Normal")},
                {Item::font, QStringLiteral("Sans Serif")},
                {Item::fontSize, QStringLiteral("12")}};
    const auto &all = Formatting::groups();
    for (std::size_t g = 0; g < all.size(); ++g) {
        for (Item item : all[g].items) {
            // Owned by this widget as its child; m_buttons just points to it. The click passes the
            // button along so that a menu or picker can open under it.
            auto *button = new FormattingButton(item, this);
            const auto title = m_titles.find(item);
            if (title != m_titles.end()) {
                button->setTitle(title->second);
                button->setAccessibleValue(title->second);
            }
            connect(button, &QAbstractButton::clicked, this, [this, button] { perform(button->item(), button); });
            m_buttons[item] = button;
        }
        // One separator between each two groups, so m_separators[g] is the one after group g and
        // the last group has none. relayout depends on that numbering.
        if (g + 1 < all.size())
            m_separators.push_back(new Separator(this));
    }
    // More belongs to no group, so relayout cannot drop it, and it stays reachable when other
    // controls are hidden.
    auto *more = new FormattingButton(Item::more, this);
    connect(more, &QAbstractButton::clicked, this, [this, more] { perform(Item::more, more); });
    m_buttons[Item::more] = more;
    m_dropped.assign(all.size(), false);
    // Has to come last: it goes through m_buttons and may reach relayout, which uses the More
    // button and the separators without checking for them.
    update();
}

FormattingButtons::~FormattingButtons() = default;

// The note's own text view, even while a table cell is being edited; null without an editor. Use
// target() for the text that holds the caret.
TovraTextView *FormattingButtons::textView() const
{
    return m_editor ? &m_editor->textView() : nullptr;
}

TableCellView *FormattingButtons::editingCell() const
{
    return m_editor ? TableEditing::editingTableCell(&m_editor->scrollView()) : nullptr;
}

// The edited cell's text view comes first, else the note's. Lists, colours, font, size and
// alignment are read from here, and it is null when there is no editor.
TovraTextView *FormattingButtons::target() const
{
    if (TableCellView *cell = editingCell())
        return &cell->textView();
    return textView();
}

FormattingButton *FormattingButtons::button(Item item) const
{
    const auto it = m_buttons.find(item);
    return it == m_buttons.end() ? nullptr : it->second;
}

// An item without a title gives a reference to a shared empty string, so the result is valid for
// any item.
const QString &FormattingButtons::title(Item item) const
{
    static const QString none;
    const auto it = m_titles.find(item);
    return it == m_titles.end() ? none : it->second;
}

// Stops when the title is unchanged, which spares a layout at each caret move. A new title changes
// the button's width, so it can push a group out of the bar or let one back in, hence the
// relayout.
void FormattingButtons::setTitle(Item item, const QString &text)
{
    const auto it = m_titles.find(item);
    if (it != m_titles.end() && it->second == text)
        return;
    FormattingButton *b = button(item);
    if (!b)
        return;
    m_titles[item] = text;
    b->setTitle(text);
    b->setAccessibleValue(text);
    relayout();
}

// As of the last relayout, in bar order rather than in the order they were dropped; the More menu
// lists them in this order.
std::vector<int> FormattingButtons::droppedGroups() const
{
    std::vector<int> out;
    for (std::size_t i = 0; i < m_dropped.size(); ++i)
        if (m_dropped[i])
            out.push_back(int(i));
    return out;
}

// The width at which nothing is dropped. Two margins, the More button and the gap before it are
// added here and taken off again in relayout, so at exactly this width all groups fit.
QSize FormattingButtons::sizeHint() const
{
    int width = 2 * sideMargin + stackSpacing + button(Item::more)->sizeHint().width();
    const auto &all = Formatting::groups();
    for (std::size_t g = 0; g < all.size(); ++g) {
        for (Item item : all[g].items)
            width += button(item)->sizeHint().width();
        width += groupSpacing * int(all[g].items.size() - 1);
        if (g + 1 < all.size())
            width += stackSpacing + separatorWidth + stackSpacing;
    }
    return QSize(width, FormattingBar::height);
}

// A width of zero lets the surrounding layout make the bar narrower than its groups; relayout then
// drops some of them instead of holding the window wide.
QSize FormattingButtons::minimumSizeHint() const
{
    return QSize(0, FormattingBar::height);
}

void FormattingButtons::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Works in two steps: choose the groups to drop from the preferred widths, then place what stays
// from left to right and pin More to the right edge. It measures all buttons again each time, so
// it can be called after any change of title or size.
void FormattingButtons::relayout()
{
    const auto &all = Formatting::groups();
    std::vector<int> widths(all.size(), 0);
    for (std::size_t g = 0; g < all.size(); ++g) {
        for (Item item : all[g].items)
            widths[g] += button(item)->sizeHint().width();
        widths[g] += groupSpacing * int(all[g].items.size() - 1);
    }
    FormattingButton *more = button(Item::more);
    const int moreWidth = more->sizeHint().width();
    const int available = width() - 2 * sideMargin - moreWidth - stackSpacing;
    std::vector<bool> dropped(all.size(), false);
    // The width of the groups still shown. Each counts as a piece and so does the separator after
    // it, with stackSpacing between pieces: nine groups and eight separators make 17 pieces and 16
    // gaps, or 96 points of spacing.
    const auto needed = [&] {
        int total = 0;
        int pieces = 0;
        for (std::size_t g = 0; g < all.size(); ++g) {
            if (dropped[g])
                continue;
            total += widths[g];
            ++pieces;
            if (g + 1 < all.size()) {
                total += separatorWidth;
                ++pieces;
            }
        }
        return total + stackSpacing * std::max(0, pieces - 1);
    };
    // Starts from all groups shown on each call, which is how a group returns when the bar grows
    // again. It stops at the first set that fits; with too little room for even that, group 4 is
    // still left.
    for (int g : Formatting::dropOrder()) {
        if (needed() <= available)
            break;
        dropped[std::size_t(g)] = true;
    }
    m_dropped = dropped;

    int x = sideMargin;
    const int y = (height() - buttonHeight) / 2;
    for (std::size_t g = 0; g < all.size(); ++g) {
        const bool shown = !dropped[g];
        for (Item item : all[g].items) {
            FormattingButton *b = button(item);
            b->setVisible(shown);
            if (shown) {
                const int w = b->sizeHint().width();
                b->setGeometry(x, y, w, buttonHeight);
                x += w + groupSpacing;
            }
        }
        // The last button already added groupSpacing after itself; replacing it with stackSpacing
        // makes the gap to the separator 6 rather than 8.
        if (shown)
            x += stackSpacing - groupSpacing;
        if (g + 1 < all.size()) {
            // A separator belongs to the group before it and is shown and hidden with that group,
            // just as `needed` counted it.
            QWidget *separator = m_separators[g];
            separator->setVisible(shown);
            if (shown) {
                separator->setGeometry(x, (height() - 20) / 2, separatorWidth, 20);
                x += separatorWidth + stackSpacing;
            }
        }
    }
    more->setGeometry(width() - sideMargin - moreWidth, y, moreWidth, buttonHeight);
    more->show();
}

// Reads the state of the note and the edited cell again and writes it to all the controls. It is
// not QWidget::update, which it hides and which asks for a repaint; code here that wants a repaint
// of this widget must name the base class.
void FormattingButtons::update()
{
    TovraTextView *view = textView();
    TovraTextView *into = target();
    // True while a table cell is the target. Mark buttons then show as off, since their state is
    // read from the note's own selection, which is not where the user is typing.
    const bool inCell = view && into && into != view;
    // Asked of the note's view even when a cell is the target, so a read-only note disables the
    // controls for its cells too.
    const bool editable = view && view->isEditable();
    // The lists read from the edited cell's line while a cell is the target.
    BlockAttribute::Pointer block;
    // The block of the paragraph where the selection starts stands for the whole selection.
    // Looking up the paragraph's first character, not the caret's, also gives the right block when
    // the caret stands at the end of the line.
    if (into)
        block = Projection::blockAttribute(into->textStorage().text(),
                                           into->structure().paragraph(into->selection().selectedRange().location).content.location);
    // The deepest level decides: a numbered item inside a bulleted list lights Numbered List and
    // not Bulleted List. The test for no levels must come before back(), which is undefined on an
    // empty list.
    const auto innermost = [&]() -> std::optional<ListKind::Tag> {
        if (!block || !block->list() || block->list()->levels.empty())
            return std::nullopt;
        return block->list()->levels.back().kind.tag();
    };

    for (const auto &[item, b] : m_buttons) {
        bool active = false;
        if (const auto mark = markOf(item))
            active = view && !inCell && EditorCommands::selectionHas(*view, *mark);
        else if (item == Item::bulletList)
            active = innermost() == ListKind::Tag::bullet;
        else if (item == Item::numberedList)
            active = innermost() == ListKind::Tag::ordered;
        else if (item == Item::checklist)
            active = innermost() == ListKind::Tag::task;
        // Buttons with an on or off state tell it as their value. The others must be left alone
        // here, or "off" would replace the title or colour that is their value.
        const bool toggles = markOf(item) || item == Item::bulletList || item == Item::numberedList
            || item == Item::checklist;
        b->setActive(active);
        if (toggles)
            b->setAccessibleValue(active ? QStringLiteral("on") : QStringLiteral("off"));

        if (item == Item::textColor || item == Item::highlight) {
            const ColorKind kind = item == Item::textColor ? ColorKind::text : ColorKind::highlight;
            const ColorState shown = into ? ColorEditing::colorState(*into, kind) : ColorState::none();
            // Stays empty unless the state is one colour or a mixture, and the button then paints
            // an outline.
            std::optional<std::vector<QColor>> bar;
            if (shown.kind == ColorState::Kind::color) {
                // A colour that cannot be resolved is shown in the text colour, so the bar still
                // tells it apart from no colour.
                bar = std::vector<QColor>{EditorStyle::exactColor(shown.color).value_or(palette().color(QPalette::WindowText))};
            } else if (shown.kind == ColorState::Kind::mixed) {
                std::vector<QColor> colors;
                // For a mixed selection the stripes are the first four palette colours that
                // resolve, as a sign for "several"; they are not the colours found in the text.
                for (const ColorSwatch &swatch : ColorPalette::swatches(kind)) {
                    if (colors.size() == 4)
                        break;
                    if (swatch.color)
                        if (const auto c = EditorStyle::exactColor(*swatch.color))
                            colors.push_back(*c);
                }
                if (!colors.empty())
                    bar = colors.size() == 1 ? std::vector<QColor>{colors.front(), colors.front()} : colors;
            }
            b->setColorBar(bar);
            const QString value = ColorPalette::describe(shown, kind);
            b->setAccessibleValue(value);
            b->setToolTip(Formatting::info(item).title + QStringLiteral(": ") + value);
        }

        // More stays enabled in a read-only note, so its menu can still be opened; the entries in
        // it are checked one by one when the menu is built.
        b->setEnabled(item == Item::more || (editable && canPerform(item)));
    }

    // Level 0 and a block that is no heading both read as Normal. The titles are set after the
    // loop, and each changed one lays the bar out again.
    const auto level = block ? block->kind().headingLevel() : std::nullopt;
    setTitle(Item::style, level && *level != 0 ? QStringLiteral("Heading %1").arg(*level) : QStringLiteral("Normal"));
    setTitle(Item::font, into ? familyTitle(TypographyEditing::fontFamilyState(*into)) : QStringLiteral("Sans Serif"));
    QString size = QStringLiteral("12");
    if (into) {
        const auto state = TypographyEditing::fontSizeState(*into);
        // A dash stands for several sizes. With no size stored the title stays at the default of
        // 12.
        if (state.isMixed())
            size = QStringLiteral("–");
        else if (state.value())
            size = QString::number(*state.value());
    }
    setTitle(Item::fontSize, size);
    const auto alignment = into ? TypographyEditing::alignmentState(*into) : SelectionValue<TextAlignment>::uniform({});
    FormattingButton *align = button(Item::align);
    align->setSymbol(alignSymbol(alignment.value()));
    align->setAccessibleValue(alignment.isMixed() ? QStringLiteral("Mixed") : alignTitle(alignment.value()));
}

// With no note view the command goes out from the widget that has the keyboard focus, which may be
// none.
void FormattingButtons::send(EditorCommand command, const CommandSender &sender)
{
    // The note's route takes it to the edited cell where the cell answers it, else to the note.
    if (TovraTextView *view = textView())
        EditorRoute::send(*view, command, sender);
    else
        sendCommand(command, sender, QApplication::focusWidget());
}

// Uses the same route as send, so a control is enabled according to the text that would receive
// its command, be it the cell or the note.
CommandState FormattingButtons::state(EditorCommand command, const CommandSender &sender) const
{
    const TovraTextView *view = textView();
    return view ? EditorRoute::validate(*view, command, sender) : CommandState{};
}

// The task is tested first because its row in the table has no command and would fall through to
// true. With onNewTask set it can be done whatever the text's state is. Items that open a menu or
// picker have nothing to check here.
bool FormattingButtons::canPerform(Item item) const
{
    if (item == Item::task)
        return onNewTask || state(EditorCommand::tovraInsertTask, CommandSender::control(0)).enabled;
    if (const auto command = Formatting::info(item).command)
        return state(*command, CommandSender::control(0)).enabled;
    return true;
}

// The one entry point for a click on a button and for an item chosen in the More menu. `from` is
// where a menu or picker opens; null means this widget.
void FormattingButtons::perform(Item item, QWidget *from)
{
    TovraTextView *view = textView();
    if (!target())
        return;
    switch (item) {
    case Item::insert:
    case Item::style:
    case Item::font:
    case Item::fontSize:
    case Item::align:
    case Item::assistant:
    // Leaves without an update, because popUp arranges one for when the menu closes.
    case Item::more: popUp(item, from); return;
    case Item::task:
        if (onNewTask)
            onNewTask();
        else
            send(EditorCommand::tovraInsertTask, CommandSender::control(0));
        return;
    case Item::textColor:
    case Item::highlight: {
        TovraTextView *into = target();
        const ColorKind kind = item == Item::textColor ? ColorKind::text : ColorKind::highlight;
        // An item chosen from More passes the More button: its own button is hidden then and would
        // be a poor anchor.
        QWidget *anchor = from ? from : this;
        ColorPickerPresenter::show(kind, colorTarget(*into), QRectF(anchor->rect()), anchor,
                                   view ? view->delegate().recentColorStore() : nullptr);
        return;
    }
    default: break;
    }
    if (const auto command = Formatting::info(item).command)
        send(*command, CommandSender::control(0));
    // Shows the result at once, also for a command that changes what the controls should show
    // without changing the text.
    update();
}

// Items without a menu give null and nothing happens.
void FormattingButtons::popUp(Item item, QWidget *from)
{
    std::unique_ptr<QMenu> built = menu(item);
    if (!built)
        return;
    QMenu *shown = built.release();
    // The menu has no parent, so after release nothing else owns it; this attribute deletes it
    // when it closes. popup returns at once, so a unique_ptr kept here would destroy the menu
    // while it is open.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FormattingButtons> guard(this);
    // The update is queued because the menu hides before the chosen entry has run; read at once,
    // the state would be the old one. The guard is tested again in the queued call, as the bar may
    // go in between.
    connect(shown, &QMenu::aboutToHide, this, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] { if (guard) guard->update(); }, Qt::QueuedConnection);
    });
    QWidget *anchor = from ? from : this;
    shown->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

// Makes an entry that sends the command with a tag or string telling entries of one command apart,
// such as font sizes. The check below uses the same sender as the action, so the tick and the
// enabled state belong to this exact entry.
QAction *FormattingButtons::addEntry(QMenu *menu, const QString &title, EditorCommand command, int tag,
                                    std::optional<QString> represented)
{
    const CommandSender sender = CommandSender::menuItem(tag, represented);
    QAction *action = menu->addAction(title, this, [this, command, sender] { send(command, sender); });
    // Gives the entry a name that does not depend on its visible title, so it can be found in the
    // menu by command and argument.
    action->setObjectName(entryName(command, tag, represented));
    // The check the command performs with, as the main menu shows it.
    const CommandState shown = state(command, sender);
    action->setEnabled(shown.enabled);
    // Commands with no on or off state give no `checked`, and their entries stay without a tick
    // box.
    if (shown.checked) {
        action->setCheckable(true);
        action->setChecked(*shown.checked);
    }
    return action;
}

// The entry does what the item's button does and follows the same rule as update for being
// enabled: an editable note and an item that can be performed. The action is tied to this widget,
// so it cannot fire after the widget is gone.
QAction *FormattingButtons::addItemEntry(QMenu *menu, Item item, const QIcon &icon, const QString &title, QWidget *from)
{
    QAction *action = menu->addAction(icon, title, this, [this, item, from] { perform(item, from); });
    const TovraTextView *view = textView();
    action->setEnabled(view && view->isEditable() && canPerform(item));
    return action;
}

void FormattingButtons::addCallouts(QMenu *menu)
{
    QMenu *callouts = menu->addMenu(QStringLiteral("Callout"));
    callouts->setTitle(QStringLiteral("Callout"));
    for (const char *tone : {"info", "note", "success", "warning", "danger"}) {
        QString raw = QString::fromLatin1(tone);
        // The title is a copy, so raising its first letter leaves `raw` as it is: "info" is shown
        // as "Info" but sent in lower case.
        QString title = raw;
        title[0] = title[0].toUpper();
        addEntry(callouts, title, EditorCommand::tovraToggleCallout, 0, raw);
    }
}

// Builds a new menu on each call, so ticks and enabled states are those of the moment it opens.
// The caller owns it; items that open no menu give null.
std::unique_ptr<QMenu> FormattingButtons::menu(Item item)
{
    using enum EditorCommand;
    auto menu = std::make_unique<QMenu>();
    TovraTextView *view = textView();
    const QColor ink = menu->palette().color(QPalette::Text);
    const auto add = [&](QMenu *m, const QString &title, EditorCommand command, int tag = 0,
                         std::optional<QString> represented = std::nullopt) {
        return addEntry(m, title, command, tag, std::move(represented));
    };
    switch (item) {
    case Item::insert: {
        menu->setTitle(QStringLiteral("Insert"));
        add(menu.get(), QStringLiteral("Table"), tovraInsertTable);
        add(menu.get(), QStringLiteral("Process Diagram"), tovraInsertProcessDiagram);
        add(menu.get(), QStringLiteral("Divider"), tovraInsertDivider);
        add(menu.get(), QStringLiteral("Code Block"), tovraToggleCodeBlock);
        add(menu.get(), QStringLiteral("Quote"), tovraToggleQuote);
        addCallouts(menu.get());
        add(menu.get(), QStringLiteral("Toggle"), tovraToggleToggleBlock);
        add(menu.get(), QStringLiteral("Table of Contents"), tovraInsertTableOfContents);
        menu->addSeparator();
        add(menu.get(), QStringLiteral("File or Image…"), tovraAttachFile);
        // Offered just when the view has a provider of signatures.
        if (view && view->signatureProvider())
            add(menu.get(), QStringLiteral("Signature…"), tovraInsertSignature);
        add(menu.get(), QStringLiteral("Link…"), tovraAddLink);
        add(menu.get(), QStringLiteral("Link to Note…"), tovraInsertNoteLink);
        add(menu.get(), QStringLiteral("Calendar Event…"), tovraInsertEvent);
        FormattingButton *task = button(Item::task);
        addItemEntry(menu.get(), Item::task, QIcon(), QStringLiteral("Task…"),
                     task ? static_cast<QWidget *>(task) : this);
        break;
    }
    case Item::style: {
        menu->setTitle(QStringLiteral("Text Style"));
        struct Row {
            const char *title;
            int size;
            bool bold;
        };
        const Row rows[] = {{"Normal Text", 13, false}, {"Heading 1", 22, true}, {"Heading 2", 18, true},
                            {"Heading 3", 16, true},    {"Heading 4", 14, true}};
        // The tag is the block type sent with the command: 0 for normal text and 1 to 4 for the
        // heading levels. It is also the index into `rows`, so the order of the rows matters.
        for (int tag = 0; tag < 5; ++tag) {
            QAction *a = add(menu.get(), QString::fromLatin1(rows[tag].title), tovraSetBlockType, tag);
            QFont f = menu->font();
            // Each entry previews its style in the menu's own font; these sizes are for the menu
            // and do not set the size in the text.
            f.setPixelSize(rows[tag].size);
            f.setBold(rows[tag].bold);
            a->setFont(f);
        }
        break;
    }
    case Item::font: {
        menu->setTitle(QStringLiteral("Font"));
        const std::pair<const char *, std::optional<FontFamily>> rows[] = {
            {"Sans Serif", std::nullopt},           {"Serif", FontFamily::serif},
            {"Slab Serif", FontFamily::slabSerif},  {"Monospace", FontFamily::monospace},
            {"Script", FontFamily::script},         {"Handwritten", FontFamily::handwritten}};
        // Runs parallel to `rows`: the string at an index is the one sent for the family there,
        // and `rows` sets the number of turns. A family added to one array must be added to the
        // other at the same place.
        const char *raws[] = {"", "serif", "slabSerif", "monospace", "script", "handwritten"};
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            QAction *a = add(menu.get(), QString::fromLatin1(rows[i].first), tovraSetFontFamily, 0,
                             QString::fromLatin1(raws[i]));
            a->setFont(EditorStyle::previewFont(rows[i].second, 14));
        }
        break;
    }
    case Item::fontSize: {
        menu->setTitle(QStringLiteral("Font Size"));
        // Tag 0 stands for no size of its own; the entries below send the size itself as the tag.
        add(menu.get(), QStringLiteral("Default"), tovraSetFontSize, 0);
        menu->addSeparator();
        for (std::int64_t size : FontSize::common)
            add(menu.get(), QString::number(size), tovraSetFontSize, int(size));
        menu->addSeparator();
        add(menu.get(), QStringLiteral("Bigger"), tovraBiggerFont);
        add(menu.get(), QStringLiteral("Smaller"), tovraSmallerFont);
        break;
    }
    case Item::align: {
        menu->setTitle(QStringLiteral("Alignment"));
        // The second column is what the command receives, while the third just picks the icon,
        // with none for left as in alignSymbol.
        const std::tuple<const char *, const char *, std::optional<TextAlignment>> rows[] = {
            {"Align Left", "left", std::nullopt},
            {"Align Center", "center", TextAlignment::center},
            {"Align Right", "right", TextAlignment::right},
            {"Justify", "justify", TextAlignment::justify}};
        for (const auto &[title, raw, value] : rows) {
            QAction *a = add(menu.get(), QString::fromLatin1(title), tovraSetAlignment, 0, QString::fromLatin1(raw));
            a->setIcon(symbolIcon(alignSymbol(value), ink));
        }
        break;
    }
    case Item::assistant: {
        menu->setTitle(QStringLiteral("AI"));
        const std::tuple<const char *, const char *, Symbol> rows[] = {
            {"Summarize", "summarize", Symbol::summarize},
            {"Find Action Items", "actionItems", Symbol::checklist},
            {"Translate", "translate", Symbol::translate},
            {"Suggest a Title", "title", Symbol::text},
            {"Proofread and Rewrite…", "writingTools", Symbol::pencilOutline}};
        for (const auto &[title, raw, symbol] : rows) {
            // The symbol of the last row doubles as the mark for the separator before it, so
            // giving that symbol to another row would add a second separator.
            if (symbol == Symbol::pencilOutline)
                menu->addSeparator();
            // Titles are read as UTF-8 because of the ellipsis, which Latin-1 does not have; the
            // strings sent are plain ASCII.
            add(menu.get(), QString::fromUtf8(title), tovraAssistant, 0, QString::fromLatin1(raw))
                ->setIcon(symbolIcon(symbol, ink));
        }
        break;
    }
    case Item::more: {
        menu->setTitle(QStringLiteral("More"));
        FormattingButton *moreButton = button(Item::more);
        QWidget *from = moreButton ? static_cast<QWidget *>(moreButton) : this;
        // What the bar has no room for comes first, a separator after each group. An item that is
        // a menu itself, such as Font, opens that menu under the More button when chosen. With
        // nothing dropped the menu starts at Code Block.
        for (int g : droppedGroups()) {
            for (Item dropped : Formatting::groups()[std::size_t(g)].items)
                addItemEntry(menu.get(), dropped, symbolIcon(Formatting::info(dropped).symbol, ink),
                             Formatting::info(dropped).title, from);
            menu->addSeparator();
        }
        add(menu.get(), QStringLiteral("Code Block"), tovraToggleCodeBlock);
        add(menu.get(), QStringLiteral("Quote"), tovraToggleQuote);
        addCallouts(menu.get());
        add(menu.get(), QStringLiteral("Toggle"), tovraToggleToggleBlock);
        add(menu.get(), QStringLiteral("Divider"), tovraInsertDivider);
        menu->addSeparator();
        add(menu.get(), QStringLiteral("Paste and Match Style"), pasteAsPlainText);
        break;
    }
    default: return nullptr;
    }
    return menu;
}

// Bar ------------------------------------------------------------------------------------------

// Follows the note's text view, the table cell being edited and the formula bar's field while it
// has the keys; other editors are ignored.
class FormattingBar::Follower final : public QObject {
public:
    // Both watches get a reference to this follower and hold no view yet; m_cell gets one when a
    // focus change finds a cell in edit.
    Follower(FormattingBar &bar, NoteEditorView *editor) : m_bar(bar), m_note(*this), m_cell(*this)
    {
        if (editor) {
            m_note.watch(&editor->textView());
            // Every step the note's history takes, a task command's too, which changes no text.
            const QMetaObject::Connection stepped = connect(editor->textView().undoManager().stack(),
                                                            &QUndoStack::indexChanged, this, [this] { refresh(); });
            // The history is cleared as the editor's text view goes, after its canvas: by then
            // there is no editor to follow.
            connect(&editor->scrollView(), &QObject::destroyed, this, [stepped] { QObject::disconnect(stepped); });
        }
        // Starting or ending the edit of a cell or formula field moves the focus, so one
        // connection for the whole application notices both. It also runs for focus changes
        // elsewhere, where followCell finds nothing new and just refreshes.
        connect(qApp, &QApplication::focusChanged, this, [this] { followCell(); });
    }
    // A focus change while the bar's window goes reaches no half-gone follower.
    ~Follower() override { disconnect(qApp, nullptr, this, nullptr); }

private:
    // One watched text view; it lets go when the view goes.
    struct Watch final : TextViewObserver {
        explicit Watch(Follower &f) : follower(f) {}
        // Stops observing before the watch goes, so a view that lives longer is not left with a
        // pointer to it.
        ~Watch() override { watch(nullptr); }
        // Moves the observer from the old view to the new one; null just lets go. The old one must
        // be left first, or it would go on reporting for a view no longer followed.
        void watch(TovraTextView *next)
        {
            if (view)
                view->removeObserver(this);
            view = next;
            if (view)
                view->addObserver(this);
        }
        void documentChanged() override { follower.refresh(); }
        void selectionChanged() override { follower.refresh(); }
        void didUndoOrRedo() override { follower.refresh(); }
        // Forgets the view without calling removeObserver: the view is on its way out, and a later
        // watch would otherwise call into it.
        void textViewDestroyed() override { view = nullptr; }
        Follower &follower;
        TovraTextView *view = nullptr;
    };

    void refresh() { m_bar.m_buttons->update(); }
    // Compares what is being edited now with what is followed and reconnects on a difference. The
    // refresh at the end runs either way, because the target can move between note and cell.
    void followCell()
    {
        TableCellView *cell = m_bar.m_buttons->editingCell();
        TovraTextView *text = cell ? &cell->textView() : nullptr;
        if (text != m_cell.view)
            m_cell.watch(text);
        const TovraTextView *note = m_bar.m_buttons->textView();
        FormulaBarField *field = note ? note->editingFormulaField() : nullptr;
        // m_field turns null when its field is destroyed, so a new field that happens to get the
        // old one's address still counts as new.
        if (field != m_field) {
            // Harmless the first time, when there is no connection to break. Without it the old
            // field's typing would go on refreshing the bar.
            QObject::disconnect(m_fieldEdits);
            m_field = field;
            if (field)
                m_fieldEdits = connect(field, &FormulaBarField::edited, this, [this] { refresh(); });
        }
        refresh();
    }

    FormattingBar &m_bar;
    Watch m_note;
    Watch m_cell;
    // The formula field that has the keys, its typing followed; the connection goes with it.
    QPointer<FormulaBarField> m_field;
    QMetaObject::Connection m_fieldEdits;
};

// The buttons must exist before the follower, whose handlers call into them on any change; hence
// one is made in the initialiser list and the other at the very end.
FormattingBar::FormattingBar(NoteEditorView *editor, QWidget *parent)
    : QWidget(parent), m_buttons(new FormattingButtons(editor, this))
{
    setObjectName(QStringLiteral("formattingBar"));
    setAccessibleName(QStringLiteral("Formatting"));
    // Ignored means the preferred width is not asked for: the bar takes the width it is given and
    // the buttons drop groups to suit. The height is fixed.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_buttons);
    m_follower = std::make_unique<Follower>(*this, editor);
}

// Defined here, where Follower is a complete type, as the unique_ptr to it needs for deletion. The
// follower goes with the members, before QWidget deletes the child buttons it refers to.
FormattingBar::~FormattingBar() = default;

QSize FormattingBar::sizeHint() const
{
    return QSize(m_buttons->sizeHint().width(), height);
}

// Reads the state once more on each showing, so the bar does not come up with what it last showed.
void FormattingBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_buttons->update();
}

} // namespace tovra
