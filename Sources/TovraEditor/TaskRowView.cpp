/*
 * Draws and runs the row widget that stands for one task block in a note: a checkbox, a title
 * field, an optional detail button and a menu button. A row keeps no copy of the task. reload()
 * asks TaskEditing for the block's current state and sets the controls from it, and layoutRow()
 * then places the ones in use. Clicks and keys go the other way, through TaskEditing or the task
 * provider, with the attachment and its view as the link. Rows enter a shared list while they
 * live, and painted signs and checkboxes are shared by all rows, so everything here belongs to the
 * main thread.
 */
#include "TovraEditor/TaskRowView.h"

#include "TovraEditor/TaskAttachment.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraTasks/TaskDateText.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QMenu>

#include <cmath>
#include <map>

namespace tovra {

namespace {

// Side of a detail sign in pixels. sizeHint() and paintEvent() of the detail button both advance
// by it, so the two must go on using the same value.
constexpr double symbolSize = 11;
constexpr int detailPixels = 12;
// Measured as a gap when details are painted, and used as the joiner in their plain text.
const QString separator = QStringLiteral("   ");

// Mixes each channel in a straight line: amount 0 gives `from`, 1 gives `to`. Black text on a
// white base at 0.45 gives a grey of about 115 of 255. Alpha isn't carried over, so the result is
// opaque.
QColor blend(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// Secondary (0.45) or tertiary (0.7) text: the text colour moved toward the background.
QColor secondary(const QPalette &palette, double toward = 0.45)
{
    return blend(palette.color(QPalette::Text), palette.color(QPalette::Base), toward);
}

QColor toneColor(TaskDetailPart::Tone tone, const QPalette &palette)
{
    switch (tone) {
    case TaskDetailPart::Tone::red: return QColor(255, 59, 48);
    case TaskDetailPart::Tone::orange: return QColor(255, 149, 0);
    // Falls to the return below, which takes its grey from the palette; red and orange are fixed
    // and look the same in light and dark schemes.
    case TaskDetailPart::Tone::secondary: break;
    }
    return secondary(palette);
}

QFont detailFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(detailPixels);
    return f;
}

// Halves go away from zero, so a checkbox offset of 6.5 in a row 31 pixels high becomes 7.
int round(double v) { return int(std::lround(v)); }

// Every row alive, so that a change of tasks reloads the rows made without walking the
// note's attachments (a note of many rows has few rows made).
std::vector<TaskRowView *> &liveRows()
{
    // Holds plain pointers that own nothing: the row's constructor adds it and its destructor
    // removes it, so an entry is never older or younger than its row.
    static std::vector<TaskRowView *> rows;
    return rows;
}

// A picture drawn once per look and kept, the oldest dropped past `room`: every row near the
// viewport shows a checkbox and some signs, and antialiased curves cost more than the rest of
// the row's painting.
template <typename Look, typename Draw>
const QPixmap &keptPicture(std::vector<std::pair<Look, QPixmap>> &kept, std::size_t room, const Look &look,
                           QSize size, qreal scale, Draw draw)
{
    // A linear search is enough because `room` keeps the list short. The look must name everything
    // `draw` depends on; anything left out of it would let one widget show a picture drawn for
    // another.
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return k.first == look; });
    if (it != kept.end())
        return it->second;
    // The pixmap is made in device pixels and then told its ratio, so `draw` works in logical
    // units: 18 by 18 at a ratio of 2 gives 36 by 36 pixels that still paint as 18 by 18.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the list.
        QPainter p(&pixmap);
        draw(p);
    }
    // The front entry is the one added first, not the one used longest ago; a look still in use is
    // simply drawn again when next asked for.
    if (kept.size() >= room)
        kept.erase(kept.begin());
    // The reference points into the vector, so it holds only until the next picture is added to
    // the same list. Callers paint with it at once.
    return kept.emplace_back(look, pixmap).second;
}

// A sign's look. The box's fraction of a pixel is part of it, so a kept sign lands exactly
// where a drawn one would.
struct SymbolLook {
    QString name;
    QRgb color;
    int fractionX, fractionY; // sixty-fourths of a pixel
    int size;                 // hundredths of a pixel
    int scale;                // hundredths
    bool operator==(const SymbolLook &) const = default;
};

void drawKeptSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color, qreal scale)
{
    // One list for all signs of all rows, menu buttons included.
    static std::vector<std::pair<SymbolLook, QPixmap>> kept;
    // Splits the box into a whole-pixel corner, where the picture is placed, and a remainder drawn
    // into the picture. A detail sign 11 pixels high in a button of height 20 has its top at 4.5:
    // the corner is at 4, and the remaining 0.5 is kept as 32 sixty-fourths.
    const QPointF corner(std::floor(box.left()), std::floor(box.top()));
    const SymbolLook look{name,
                          color.rgba(),
                          int(std::lround((box.left() - corner.x()) * 64)),
                          int(std::lround((box.top() - corner.y()) * 64)),
                          int(std::lround(box.width() * 100)),
                          int(std::lround(scale * 100))};
    // Two pixels more than the box each way, because the remainder shifts the sign by up to a
    // pixel and the pen reaches past its path. The 11-pixel sign gets a picture of 13 by 13.
    const QSize size(int(std::ceil(box.width())) + 2, int(std::ceil(box.height())) + 2);
    painter.drawPixmap(corner, keptPicture(kept, 32, look, size, scale, [&](QPainter &p) {
                           drawTaskSymbol(p, name, box.translated(-corner), color);
                       }));
}

// The menu button of a row: the drawn sign, and a light backing under the pointer. Lighter
// than a tool button, which restyles and scales its icon at each paint: every row near the
// viewport has one.
class TaskMenuButton final : public QAbstractButton {
public:
    explicit TaskMenuButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; the backing in
        // paintEvent() depends on underMouse() and would otherwise stay stale.
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("Task actions"));
    }
    QSize sizeHint() const override { return QSize(22, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isEnabled() && (isDown() || underMouse())) {
            p.setRenderHint(QPainter::Antialiasing);
            QColor backing = palette().color(QPalette::Text);
            backing.setAlphaF(isDown() ? 0.18f : 0.09f);
            p.setPen(Qt::NoPen);
            p.setBrush(backing);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), 4, 4);
        }
        // Centred in the 22 by 20 button this puts the sign at (5, 4), on whole pixels, so the
        // menu buttons of all rows share one kept picture per colour and scale.
        const QRectF sign(QRectF(rect()).center() - QPointF(6, 6), QSizeF(12, 12));
        drawKeptSymbol(p, QStringLiteral("ellipsis.circle"), sign, secondary(palette(), isEnabled() ? 0.45 : 0.7),
                       devicePixelRatioF());
    }
};

// The row is one group; its checkbox reads as a check box with its state.
class TaskCheckboxAccessible final : public QAccessibleWidget {
public:
    explicit TaskCheckboxAccessible(TaskCheckbox *box) : QAccessibleWidget(box, QAccessible::CheckBox) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Read from the checkbox's own flag, since the button's built-in checked state isn't used.
        // The cast holds because the constructor accepts nothing but a TaskCheckbox.
        s.checked = static_cast<TaskCheckbox *>(widget())->isTaskChecked();
        return s;
    }
};

QAccessibleInterface *taskRowAccessibilityFactory(const QString &, QObject *object)
{
    if (auto *box = dynamic_cast<TaskCheckbox *>(object))
        return new TaskCheckboxAccessible(box);
    if (auto *row = dynamic_cast<TaskRowView *>(object))
        return new QAccessibleWidget(row, QAccessible::Grouping);
    // Null tells Qt that this factory doesn't know the object, and Qt goes on to its other
    // factories.
    return nullptr;
}

// The rows' names reach assistive technologies only. Setting one while none listens would
// make each widget's accessible interface for nothing (Qt makes it for the change event), so
// rows keep their names and give them when one starts listening.
class TaskRowNames final : public QAccessible::ActivationObserver {
public:
    static bool &listening()
    {
        static bool on = false;
        return on;
    }
    void accessibilityActiveChanged(bool active) override
    {
        listening() = active;
        // Walks a copy of the list, so the loop's iterators stay valid if rows are added or
        // removed while names are given.
        if (active)
            for (TaskRowView *row : std::vector<TaskRowView *>(liveRows()))
                row->giveAccessibleNames();
    }
};

void installTaskAccessibility()
{
    // The static's initialiser runs once per process, however many checkboxes and rows call this,
    // so the factory and the observer are never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(taskRowAccessibilityFactory);
        static TaskRowNames names; // lives as long as the process, as the factory does
        QAccessible::installActivationObserver(&names);
        return true;
    }();
    Q_UNUSED(installed);
}

// The observer hears of changes only. If assistive technology was already active when it was
// installed, no change arrives, so Qt is asked as well.
bool namesWanted()
{
    return TaskRowNames::listening() || QAccessible::isActive();
}

} // namespace

// The shapes are drawn on a grid of 12 by 12 units that is scaled to the box. The pen scales with
// it: in an 11-pixel box the 1.2 line becomes 1.1 pixels wide. A name that matches none of the
// branches draws nothing, and the painter's state is put back in either case.
void drawTaskSymbol(QPainter &p, const QString &name, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 12.0, box.height() / 12.0);
    p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("arrow.turn.up.right")) {
        QPainterPath path(QPointF(2, 11));
        path.lineTo(2, 7);
        path.quadTo(2, 4, 5, 4);
        path.lineTo(10.5, 4);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(8, 1.5), QPointF(10.5, 4), QPointF(8, 6.5)}));
    } else if (name == QLatin1String("trash")) {
        p.drawLine(QPointF(1.5, 3), QPointF(10.5, 3));
        p.drawLine(QPointF(4.5, 3), QPointF(5, 1.3));
        p.drawLine(QPointF(7.5, 3), QPointF(7, 1.3));
        p.drawPolyline(QPolygonF({QPointF(2.8, 3), QPointF(3.5, 11), QPointF(8.5, 11), QPointF(9.2, 3)}));
    } else if (name == QLatin1String("hourglass")) {
        // The outline passes through the centre (6, 6) twice, which gives the two triangles their
        // shared waist.
        p.drawPolygon(QPolygonF({QPointF(2.5, 1), QPointF(9.5, 1), QPointF(6, 6), QPointF(9.5, 11), QPointF(2.5, 11),
                                 QPointF(6, 6)}));
    } else if (name == QLatin1String("calendar")) {
        p.drawRoundedRect(QRectF(1, 2, 10, 9), 1.5, 1.5);
        p.drawLine(QPointF(1, 5), QPointF(11, 5));
        p.drawLine(QPointF(4, 0.8), QPointF(4, 3));
        p.drawLine(QPointF(8, 0.8), QPointF(8, 3));
    } else if (name == QLatin1String("bell")) {
        QPainterPath path(QPointF(1.5, 9));
        path.lineTo(3, 7.5);
        path.lineTo(3, 5);
        path.cubicTo(3, 1.5, 9, 1.5, 9, 5);
        path.lineTo(9, 7.5);
        path.lineTo(10.5, 9);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(5, 10.8), QPointF(7, 10.8));
    } else if (name == QLatin1String("repeat")) {
        p.drawPolyline(QPolygonF({QPointF(1.5, 6), QPointF(1.5, 3.5), QPointF(10, 3.5)}));
        p.drawPolyline(QPolygonF({QPointF(8, 1.5), QPointF(10, 3.5), QPointF(8, 5.5)}));
        p.drawPolyline(QPolygonF({QPointF(10.5, 6), QPointF(10.5, 8.5), QPointF(2, 8.5)}));
        p.drawPolyline(QPolygonF({QPointF(4, 6.5), QPointF(2, 8.5), QPointF(4, 10.5)}));
    } else if (name == QLatin1String("flag.fill")) {
        p.drawLine(QPointF(2.5, 1), QPointF(2.5, 11.5));
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(2.5, 1.5), QPointF(10, 1.5), QPointF(8, 4.3), QPointF(10, 7), QPointF(2.5, 7)}));
    } else if (name == QLatin1String("ellipsis.circle")) {
        p.drawEllipse(QRectF(0.8, 0.8, 10.4, 10.4));
        // The dots are filled without an outline; the circle's pen would make them 0.6 units
        // larger all round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {3.6, 6.0, 8.4})
            p.drawEllipse(QPointF(x, 6), 0.85, 0.85);
    }
    p.restore();
}

// ---------------------------------------------------------------------------

TaskCheckbox::TaskCheckbox(QWidget *parent) : QAbstractButton(parent)
{
    installTaskAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

// Changes the look only. A click doesn't tick the box: it goes to toggleCompletion(), and the tick
// follows when reload() reads the task's new status.
void TaskCheckbox::setTaskChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    if (namesWanted())
        setAccessibleDescription(checked ? QStringLiteral("1") : QStringLiteral("0"));
    update();
}

void TaskCheckbox::setCanceled(bool canceled)
{
    if (canceled == m_canceled)
        return;
    m_canceled = canceled;
    update();
}

void TaskCheckbox::paintEvent(QPaintEvent *)
{
    // One kept picture per look.
    struct Look {
        bool checked, canceled;
        QRgb ring, fill;
        QSize size;
        qreal scale;
        bool operator==(const Look &) const = default;
    };
    static std::vector<std::pair<Look, QPixmap>> drawn;
    const qreal scale = devicePixelRatioF();
    // The enabled state enters the look through the ring colour, which is paler when disabled, and
    // the two palette colours make a change of scheme draw new pictures instead of finding the old
    // ones.
    const Look look{m_checked, m_canceled, secondary(palette(), isEnabled() ? 0.45 : 0.7).rgba(),
                    palette().color(QPalette::Highlight).rgba(), size(), scale};
    QPainter(this).drawPixmap(0, 0, keptPicture(drawn, 16, look, size(), scale, [&](QPainter &p) {
                                  drawBox(p, QRectF(rect()), look.checked, look.canceled, QColor::fromRgba(look.ring),
                                          QColor::fromRgba(look.fill));
                              }));
}

void TaskCheckbox::drawBox(QPainter &p, const QRectF &bounds, bool checked, bool canceled, const QColor &ring,
                           const QColor &fill)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves room for the ring's pen inside the widget: bounds of 18 by 18 give a circle of 15 by
    // 15 from 1.5 to 16.5.
    const QRectF r = bounds.adjusted(1.5, 1.5, -1.5, -1.5);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The tick is placed in fractions of the circle. For that 15-pixel circle it runs from
        // (5.55, 9) down to (8.1, 12) and up to (12.75, 6).
        p.drawPolyline(QPolygonF({QPointF(r.left() + 0.27 * r.width(), r.center().y()),
                                  QPointF(r.left() + 0.44 * r.width(), r.top() + 0.7 * r.height()),
                                  QPointF(r.left() + 0.75 * r.width(), r.top() + 0.3 * r.height())}));
        // Checked wins over canceled: the slash below is drawn only on an unchecked ring.
        return;
    }
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    if (canceled)
        p.drawLine(QPointF(r.left() + 3, r.bottom() - 3), QPointF(r.right() - 3, r.top() + 3));
}

// ---------------------------------------------------------------------------

TaskTitleField::TaskTitleField(TaskRowView *row, QWidget *parent) : QLineEdit(parent), m_row(row)
{
    setFrame(false);
    setPlaceholderText(QStringLiteral("New task"));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setAutoFillBackground(false);
}

void TaskTitleField::keyPressEvent(QKeyEvent *event)
{
    // The row sees each key first. True means it has dealt with the key, and the field must not
    // act on it too.
    if (m_row && m_row->titleKey(event))
        return;
    QLineEdit::keyPressEvent(event);
}

void TaskTitleField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Focus that returns from a menu or another window continues the same edit. Calling
    // beganEditing() then would store the half-typed title as the one Escape restores.
    if (m_row && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_row->beganEditing();
}

void TaskTitleField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another window only borrows the focus; the title is still being typed.
    if (m_row && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_row->endedEditing();
}

void TaskTitleField::contextMenuEvent(QContextMenuEvent *event)
{
    // The standard menu owns its actions and the second menu merely shows them, so the standard
    // one must stay alive until exec() returns.
    std::unique_ptr<QMenu> standard(createStandardContextMenu());
    QMenu menu;
    const QList<QAction *> kept = PrivateTyping::filtered(standard->actions());
    for (QAction *a : kept)
        menu.addAction(a);
    menu.exec(event->globalPos());
}

// ---------------------------------------------------------------------------

TaskDetailButton::TaskDetailButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

// The new width takes effect when the row next runs layoutRow(), which reads sizeHint(); reload()
// does this right after setting the parts.
void TaskDetailButton::setParts(std::vector<TaskDetailPart> parts)
{
    m_parts = std::move(parts);
    if (namesWanted())
        setAccessibleDescription(TaskRowView::plainDetailText(m_parts));
    updateGeometry();
    update();
}

// Adds up the same advances as paintEvent(): a separator between parts, then the sign, then a
// space and the text if there is one. A change to one must be made in both, or texts are cut short
// or leave a gap.
QSize TaskDetailButton::sizeHint() const
{
    const QFontMetricsF metrics(detailFont(font()));
    double w = 0;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (i > 0)
            w += metrics.horizontalAdvance(separator);
        w += symbolSize;
        if (!m_parts[i].text.isEmpty())
            w += metrics.horizontalAdvance(QLatin1Char(' ')) + metrics.horizontalAdvance(m_parts[i].text);
    }
    return QSize(int(std::ceil(w)), 20);
}

void TaskDetailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont f = detailFont(font());
    const QFontMetricsF metrics(f);
    p.setFont(f);
    double x = 0;
    const double mid = height() / 2.0;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const TaskDetailPart &part = m_parts[i];
        const QColor color = toneColor(part.tone, palette());
        if (i > 0)
            x += metrics.horizontalAdvance(separator);
        drawKeptSymbol(p, part.symbol, QRectF(x, mid - symbolSize / 2, symbolSize, symbolSize), color,
                       devicePixelRatioF());
        x += symbolSize;
        if (part.text.isEmpty())
            continue;
        x += metrics.horizontalAdvance(QLatin1Char(' '));
        // The width left in the button, which layoutRow() may have made narrower than the size
        // hint; the text is then shortened with an ellipsis. Once the signs have used it all the
        // value can be negative, hence the limit of 0.
        const double room = width() - x;
        const QString shown = metrics.elidedText(part.text, Qt::ElideRight, std::max(room, 0.0));
        p.setPen(color);
        // Puts the baseline where the line of text is centred on `mid`. With an ascent of 10, a
        // descent of 4 and a middle of 10, the baseline is 13 and the text spans 3 to 17.
        p.drawText(QPointF(x, mid + (metrics.ascent() - metrics.descent()) / 2), shown);
        x += metrics.horizontalAdvance(shown);
    }
}

// ---------------------------------------------------------------------------

TaskRowView::TaskRowView(std::shared_ptr<const TaskAttachment> attachment, QWidget *parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_checkbox(new TaskCheckbox(this)),
      m_title(new TaskTitleField(this, this)), m_more(new TaskMenuButton(this))
{
    installTaskAccessibility();
    // Registers the row but fills in nothing: title, status and details appear once reload() runs.
    liveRows().push_back(this);
    setObjectName(QStringLiteral("taskRow"));
    setCursor(Qt::ArrowCursor);
    connect(m_checkbox, &QAbstractButton::clicked, this, [this] { toggleCompletion(); });
    connect(m_more, &QAbstractButton::clicked, this, [this] { showMenu(); });
}

TaskRowView::~TaskRowView()
{
    std::erase(liveRows(), this);
}

// Two tests per row: its attachment must be in this view, and must still name this row as its own.
// A row that its attachment has let go of is left out though it is alive.
std::vector<TaskRowView *> TaskRowView::rowsOf(const TovraTextView &view)
{
    std::vector<TaskRowView *> out;
    for (TaskRowView *row : liveRows())
        if (row->m_attachment->textView() == &view && row->m_attachment->rowView() == row)
            out.push_back(row);
    return out;
}

// Reuses the row for another task. The old attachment lets go of the row first, and the title
// remembered for Escape is dropped so that it can't be put into the new task.
void TaskRowView::showAttachment(std::shared_ptr<const TaskAttachment> attachment)
{
    if (attachment == m_attachment)
        return;
    m_attachment->forgetRow(this);
    m_attachment = std::move(attachment);
    m_titleBeforeEditing.reset();
    // The previous task's state may have greyed the title; a fresh row's is in the text colour.
    setTitleGreyed(false);
    reload();
}

bool TaskRowView::isEditingTitle() const
{
    // Its window's focus, in front or not: another window taking the focus doesn't end the edit.
    const QWidget *window = m_title->window();
    return window && window->focusWidget() == m_title;
}

// Brings all controls in line with the block's current state, and may be called at any time. While
// the title is being typed its text, font and colour are left alone; the read-only flag, the
// checkbox and the details still change.
void TaskRowView::reload()
{
    TovraTextView *view = m_attachment->textView();
    const TaskRowState state = view ? TaskEditing::taskState(*view, m_attachment->block()) : TaskRowState{};
    const bool editable = view && view->isEditable();
    QFont titleFont = view ? *view->style().font(BlockKind::paragraph(), MarkSet(), {}) : QFont(font().family());
    if (!view)
        titleFont.setPixelSize(15);
    // Replaces the whole font, strike-out included, so it has to come before the switch, where
    // setTitle() strikes out finished tasks.
    if (!isEditingTitle())
        m_title->setFont(titleFont);
    std::vector<TaskDetailPart> parts;
    switch (state.kind) {
    case TaskRowState::Kind::draft:
        if (!isEditingTitle())
            m_title->clear();
        m_title->setReadOnly(!editable);
        m_title->setStyleSheet(QString());
        m_checkbox->show();
        // A draft has no task record yet, so there is nothing to complete.
        m_checkbox->setEnabled(false);
        m_checkbox->setTaskChecked(false);
        m_checkbox->setCanceled(false);
        m_spokenName = QStringLiteral("New task");
        break;
    case TaskRowState::Kind::unavailable:
        setTitle(QStringLiteral("Task unavailable"), false);
        // Must follow setTitle(), which sets the normal colour for a title that isn't completed.
        if (!isEditingTitle())
            setTitleGreyed(true);
        m_title->setReadOnly(true);
        m_checkbox->hide();
        m_spokenName = QStringLiteral("Task unavailable");
        break;
    case TaskRowState::Kind::task:
    case TaskRowState::Kind::reference: {
        // Both kinds count on a record being present and on a view, which is used below without a
        // check.
        const TaskRecord &record = *state.record;
        const bool home = state.isHome();
        const bool done = record.status == TaskStatus::completed || record.status == TaskStatus::canceled;
        setTitle(record.title, done);
        // Title and checkbox can be changed only in an editable note, in the task's home note, and
        // while the task isn't deleted. A reference elsewhere shows the same title and status but
        // is read-only.
        const bool live = editable && home && record.isLive();
        m_title->setReadOnly(!live);
        m_checkbox->show();
        m_checkbox->setEnabled(live);
        m_checkbox->setTaskChecked(record.status == TaskStatus::completed);
        m_checkbox->setCanceled(record.status == TaskStatus::canceled);
        // A home note the linker doesn't know gives no title: the row then reads "Reference".
        std::optional<QString> noteTitle;
        if (NoteLinking *linking = view->noteLinking())
            noteTitle = linking->noteTitle(record.noteID);
        TaskProvider *provider = view->taskProvider();
        const TaskIndicators indicators = provider ? provider->indicators(record.id) : TaskIndicators{};
        // The zone is read for a due date only: reading the system's costs more than the row.
        parts = detailText(record, !home, noteTitle, indicators, Instant::now(),
                           record.due ? QTimeZone::systemTimeZone() : QTimeZone::utc(), QLocale());
        m_spokenName = QStringLiteral("Task: ") + record.title;
        break;
    }
    }
    // Most rows show no details: their button is made when a task first has some.
    if (!parts.empty() && !m_detail) {
        m_detail = new TaskDetailButton(this);
        // A new child lies on top of its siblings. Moving it below the menu button keeps that
        // button in front, as if both had been made in the constructor.
        m_detail->stackUnder(m_more);
        connect(m_detail, &QAbstractButton::clicked, this, [this] { showDetails(); });
    }
    if (m_detail) {
        // Once made, the button is kept and only hidden when a task has no details, since a reused
        // row may need it again.
        m_detail->setVisible(!parts.empty());
        m_detail->setParts(std::move(parts));
    }
    m_more->setVisible(editable || state.kind != TaskRowState::Kind::unavailable);
    // Has to come after the visibility and the parts are set: the layout reads which controls are
    // hidden and how wide the details want to be.
    layoutRow();
    if (namesWanted())
        giveAccessibleNames();
}

void TaskRowView::giveAccessibleNames()
{
    setAccessibleName(m_spokenName);
    m_checkbox->setAccessibleName(QStringLiteral("Completed"));
    m_checkbox->setAccessibleDescription(m_checkbox->isTaskChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    m_title->setAccessibleName(QStringLiteral("Task title"));
    m_more->setAccessibleName(QStringLiteral("Task actions"));
    if (m_detail) {
        m_detail->setAccessibleName(QStringLiteral("Task details"));
        m_detail->setAccessibleDescription(plainDetailText(m_detail->parts()));
    }
}

void TaskRowView::setTitle(const QString &title, bool completed)
{
    // A title being typed is never overwritten.
    if (isEditingTitle())
        return;
    // Only what changes is set: each set font or palette goes through the field's children
    // and lays it out again, and rows are made and reused on every page of a scroll.
    if (m_title->font().strikeOut() != completed) {
        QFont f = m_title->font();
        f.setStrikeOut(completed);
        m_title->setFont(f);
    }
    setTitleGreyed(completed);
    m_title->setText(title);
    // setText() leaves the cursor at the end, which would scroll a long title to its last words;
    // position 0 shows its beginning.
    m_title->setCursorPosition(0);
}

// Builds the details in the order they are shown: home note, deleted, waiting, due date, reminder,
// repeat, flag. Time, zone and locale are passed in, so nothing is read from the row. A flagged,
// waiting reference to a note with an empty title gives "In Untitled", "Waiting" and a flag
// without text.
std::vector<TaskDetailPart> TaskRowView::detailText(const TaskRecord &record, bool reference,
                                                    const std::optional<QString> &noteTitle,
                                                    const TaskIndicators &indicators, Instant now,
                                                    const QTimeZone &zone, const QLocale &locale)
{
    using Tone = TaskDetailPart::Tone;
    std::vector<TaskDetailPart> parts;
    if (reference)
        parts.push_back({QStringLiteral("arrow.turn.up.right"),
                         noteTitle ? QStringLiteral("In ") + (noteTitle->isEmpty() ? QStringLiteral("Untitled") : *noteTitle)
                                   : QStringLiteral("Reference"),
                         Tone::secondary});
    if (!record.isLive())
        parts.push_back({QStringLiteral("trash"), QStringLiteral("Deleted"), Tone::secondary});
    if (record.status == TaskStatus::waiting)
        parts.push_back({QStringLiteral("hourglass"),
                         record.waitingOn ? QStringLiteral("Waiting: ") + *record.waitingOn : QStringLiteral("Waiting"),
                         Tone::secondary});
    if (record.due) {
        // A date in the past turns red only while the task's status still counts as active.
        const bool late = TaskStatuses::isActive(record.status) && record.due->isOverdue(now);
        parts.push_back({QStringLiteral("calendar"), TaskDateText::shortText(*record.due, now, zone, locale),
                         late ? Tone::red : Tone::secondary});
    }
    if (indicators.hasReminder)
        parts.push_back({QStringLiteral("bell"), QString(), Tone::secondary});
    if (indicators.repeats)
        parts.push_back({QStringLiteral("repeat"), QString(), Tone::secondary});
    if (record.flagged)
        parts.push_back({QStringLiteral("flag.fill"), QString(), Tone::orange});
    return parts;
}

// Parts without text are given by their sign's name in brackets, so they aren't lost: a home note
// "Garden" and a flag give "In Garden   [flag.fill]".
QString TaskRowView::plainDetailText(const std::vector<TaskDetailPart> &parts)
{
    QStringList out;
    for (const TaskDetailPart &part : parts)
        out << (part.text.isEmpty() ? QLatin1Char('[') + part.symbol + QLatin1Char(']') : part.text);
    return out.join(separator);
}

// Places the controls from both ends, and the title takes what is left. In a row of 400 by 30 with
// details that want 96 pixels, the menu button is at 378, the details are 100 wide at 274, and the
// title runs from 28 for 240 pixels.
void TaskRowView::layoutRow()
{
    const int H = height();
    const int W = width();
    m_checkbox->setGeometry(2, round((H - 18) / 2.0), 18, 18);
    // isHidden() tells whether the control itself was hidden. isVisible() would also be false
    // while the row isn't on screen yet, and the layout would come out without the button.
    const int M = m_more->isHidden() ? 0 : 22;
    const int Y = round((H - 20) / 2.0);
    m_more->setGeometry(W - M, Y, M, 20);
    const bool details = m_detail && !m_detail->isHidden();
    // Details get at most 45 percent of the row, so a long note title or waiting text can't push
    // out the task's title.
    const int D = details ? std::min(m_detail->sizeHint().width() + 4, int(W * 0.45)) : 0;
    const int detailX = W - M - D - 4;
    if (m_detail)
        m_detail->setGeometry(detailX, Y, D, 20);
    const int X = m_checkbox->isHidden() ? 2 : 28;
    const int F = m_title->sizeHint().height();
    // The title is at least 40 pixels wide, however little room the row has.
    m_title->setGeometry(X, round((H - F) / 2.0), std::max(detailX - X - 6, 40), F);
}

void TaskRowView::setTitleGreyed(bool greyed)
{
    // The flag is kept besides the colour so that changeEvent() can work out the right colour
    // again from a new palette.
    m_titleGreyed = greyed;
    showTitleColor();
}

void TaskRowView::showTitleColor()
{
    // Set only when it changes: each set palette goes through the field and lays it out again.
    const QColor text = m_titleGreyed ? secondary(palette()) : palette().color(QPalette::Text);
    if (m_title->palette().color(QPalette::Text) == text)
        return;
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::Text, text);
    m_title->setPalette(pal);
}

void TaskRowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The title's colour is its own: it follows a change of scheme here.
    if (event->type() == QEvent::PaletteChange)
        showTitleColor();
}

void TaskRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void TaskRowView::selectOwnCharacter()
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    // Looked up at each use, since edits move the character; there is none once the attachment has
    // left the text.
    const auto range = TaskEditing::attachmentRange(*view, *m_attachment);
    if (!range)
        return;
    TaskEditing::focusText(*view);
    view->selection().setSelectedRange(view->structure().paragraph(range->location).content);
}

void TaskRowView::mousePressEvent(QMouseEvent *event)
{
    // On the row itself, not on a control: the whole task block is selected.
    selectOwnCharacter();
    // Keeps the press from going on to the text view underneath, which would otherwise handle it
    // as a click of its own.
    event->accept();
}

void TaskRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TovraTextView *view = m_attachment->textView();
    // In a window that isn't shown yet the request stays pending, so focusPendingTask() can still
    // serve it later.
    if (!view || !window()->isVisible())
        return;
    if (std::optional<QString> &pending = view->pendingTaskFocus(); pending && *pending == m_attachment->block().blockID) {
        // `pending` refers to the view's own field. Clearing it first means the request is met
        // once and doesn't pull the focus back the next time the row is shown.
        pending.reset();
        focusTitle();
    }
}

void TaskRowView::focusTitle()
{
    if (m_title->isReadOnly() || !isVisible() || !window()->isVisible())
        return;
    const bool editing = isEditingTitle();
    // This reason isn't one of the two that focusInEvent() ignores, so the focus counts as the
    // start of an edit.
    m_title->setFocus(Qt::OtherFocusReason);
    if (!isEditingTitle())
        return;
    m_title->setCursorPosition(int(m_title->text().size()));
    // Behind another window the field takes its window's focus without a focus-in.
    if (!editing && !m_title->hasFocus())
        beganEditing();
}

void TaskRowView::beganEditing()
{
    // Remembers what Escape puts back: nothing for a draft, otherwise the title as it stands. It
    // must run before the first key changes the field.
    TovraTextView *view = m_attachment->textView();
    const bool draft = view && TaskEditing::taskState(*view, m_attachment->block()).kind == TaskRowState::Kind::draft;
    m_titleBeforeEditing = draft ? QString() : m_title->text();
    // A completed title is typed in the normal colour.
    setTitleGreyed(false);
}

void TaskRowView::endedEditing()
{
    // A key command commits or cancels by itself, and often moves the focus while doing so.
    // Without this test the focus-out would commit a second time, or commit a title that Escape
    // has just abandoned.
    if (!m_handlingCommand)
        commit(CommitReason::endEditing);
}

void TaskRowView::commit(CommitReason reason)
{
    // The title is read and the edit closed before the call, because the commit can change the
    // task and reload this row.
    const QString title = m_title->text();
    m_titleBeforeEditing.reset();
    if (TovraTextView *view = m_attachment->textView())
        TaskEditing::commitTaskTitle(*view, *m_attachment, title, reason);
}

// Returns true for keys the row has handled. Shift isn't among the modifiers tested, so
// Shift+Return commits like Return, while shortcuts with the other modifiers go to the field.
bool TaskRowView::titleKey(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    TovraTextView *view = m_attachment->textView();
    // Marks the time in which focus changes come from the command itself. The flag is cleared
    // after `work` returns, so the row must still exist then.
    const auto handle = [this](const std::function<void()> &work) {
        m_handlingCommand = true;
        work();
        m_handlingCommand = false;
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return handle([this] { commit(CommitReason::newline); });
    case Qt::Key_Escape:
        return handle([this, view] {
            // The old text goes back before the edit is cancelled, so whatever reads the field
            // from then on finds the unedited title.
            if (m_titleBeforeEditing)
                m_title->setText(*m_titleBeforeEditing);
            m_titleBeforeEditing.reset();
            if (view)
                TaskEditing::cancelTaskEditing(*view, *m_attachment);
        });
    case Qt::Key_Backspace: {
        // With a selection, or with text before the cursor, Backspace deletes as usual.
        if (m_title->hasSelectedText() || m_title->cursorPosition() != 0)
            return false;
        return handle([this, view] {
            const bool draft = view && TaskEditing::taskState(*view, m_attachment->block()).kind == TaskRowState::Kind::draft;
            // At the start of "Milk" the title is committed and the whole block selected in the
            // text. Only a draft with no text is thrown away, paragraph included.
            if (!draft || !m_title->text().isEmpty()) {
                commit(CommitReason::endEditing);
                selectOwnCharacter();
            } else if (view) {
                TaskEditing::discardTaskDraft(*view, *m_attachment, false, false);
            }
        });
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        return handle([this, view, up] {
            // Commits first, while the row still has its title and its place in the text, and only
            // then moves the cursor out.
            commit(CommitReason::endEditing);
            if (view)
                TaskEditing::leaveTaskRow(*view, *m_attachment, up);
        });
    }
    default: return false;
    }
}

void TaskRowView::toggleCompletion()
{
    if (TovraTextView *view = m_attachment->textView())
        TaskEditing::toggleTaskCompletion(*view, m_attachment->block());
}

void TaskRowView::showDetails()
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    TaskProvider *provider = view->taskProvider();
    const TaskRowState state = TaskEditing::taskState(*view, m_attachment->block());
    if (!provider || !state.record)
        return;
    // In the home note the details open next to this row. A reference leads to the task itself
    // instead. Drafts and unavailable tasks have no record and were turned away above.
    if (state.kind == TaskRowState::Kind::task)
        provider->showTaskDetails(state.record->id, this, &view->taskView());
    else
        provider->revealTask(state.record->id);
}

void TaskRowView::showMenu()
{
    // Opens under the menu button, aligned with its left edge; the point is in the row's
    // coordinates, as it is for a context menu.
    showMenu(QPoint(m_more->x(), m_more->geometry().bottom() + 2));
}

void TaskRowView::showMenu(QPoint at)
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    // Built afresh each time, so its entries match the task's state now. exec() returns when the
    // menu closes, and the menu is deleted after that.
    std::unique_ptr<QMenu> menu = TaskEditing::taskMenu(*view, *m_attachment);
    if (menu && !menu->isEmpty())
        menu->exec(mapToGlobal(at));
}

void TaskRowView::contextMenuEvent(QContextMenuEvent *event)
{
    showMenu(event->pos());
    // Stops the event here, so the text view doesn't open its own menu after this one.
    event->accept();
}

} // namespace tovra
