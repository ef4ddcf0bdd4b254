/*
 * Builds the Tasks window and keeps what it shows in step with the task repository and the view
 * state in m_state. A user's choice changes m_state and ends in refresh(), which regroups the
 * tasks, resets the model, restores expansion and selection, then updates the header, the content
 * page and the inspector. Edits go to the repository as commands paired with their undo, and its
 * changed signal leads back to refresh(). While refresh() works on the tree, m_syncingSelection
 * keeps the tree's own signals from being taken for user input. The small painted widgets at the
 * top serve the header and the cards.
 */
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraNotes/Views/Common/UnaskedDialogs.h"

#include "TovraEditor/Popover.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Common/PaintedRows.h"
#include "TovraNotes/Views/Common/SideScrollStrip.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"
#include "TovraNotes/Views/TaskInspector/ReminderCenterView.h"
#include "TovraNotes/Views/TasksWindow/TaskFilterMenu.h"
#include "TovraNotes/Views/TasksWindow/TaskTable.h"
#include "TovraNotes/Views/WindowUndo.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QShowEvent>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The tabs in their display order. Follow-ups has no tab here: it is chosen from the More menu, so
// for that view updateHeader() checks no tab and marks More as selected instead. buildHeader() and
// updateHeader() both walk this list, which keeps the buttons and their checks matched.
const std::vector<TaskView> tabViews = {TaskView::allOpen, TaskView::today,   TaskView::upcoming, TaskView::overdue,
                                        TaskView::flagged, TaskView::waiting, TaskView::completed};

// A card on the text background: its window colour is the scheme's base colour, the scheme's
// of the moment, so a change of scheme while it shows changes the card too.
class TasksCard : public QFrame {
public:
    explicit TasksCard(QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("tasksCard"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        followScheme();
    }

protected:
    // The base class handles the change first, so the palette read in followScheme() is already
    // the new one.
    void changeEvent(QEvent *event) override
    {
        QFrame::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            followScheme();
    }

private:
    // setPalette() sends another PaletteChange, which comes back here through changeEvent(). The
    // second pass finds Window equal to Base and returns, so the comparison is what ends the
    // recursion.
    void followScheme()
    {
        // Setting it is a change of palette too: only when it differs.
        if (palette().color(QPalette::Window) == palette().color(QPalette::Base))
            return;
        QPalette card = palette();
        card.setColor(QPalette::Window, card.color(QPalette::Base));
        setPalette(card);
    }
};

// Makes a card with an edge-to-edge vertical layout. Callers add to frame->layout(), and the
// recovery card casts it to QVBoxLayout to add a stretch, so the layout has to stay of that type.
QFrame *tasksCard(QWidget *parent)
{
    auto *frame = new TasksCard(parent);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return frame;
}

// The words and the symbol name that updateEmptyState() hands to panePlaceholder().
struct TasksEmptyText {
    QString title;
    QString description;
    QString symbol;
};

// Chooses the empty state's text by precedence: active filters first, then a search, then the
// view's own words. With both a filter and a search set, the filter text wins, which goes with the
// Clear Filters button that updateEmptyState() adds in the same case.
TasksEmptyText emptyText(TaskView view, const QString &search, const TaskFilters &filters)
{
    if (filters.activeCount() >= 1)
        return {QStringLiteral("No Matching Tasks"),
                QStringLiteral("No task in ") + TaskViews::title(view) + QStringLiteral(" matches these filters."),
                QStringLiteral("line.3.horizontal.decrease.circle")};
    static const QHash<TaskView, std::pair<QString, QString>> byView = {
        {TaskView::today, {QStringLiteral("Nothing Due Today"), QStringLiteral("sun.max")}},
        {TaskView::upcoming, {QStringLiteral("Nothing Upcoming"), QStringLiteral("calendar")}},
        {TaskView::overdue, {QStringLiteral("Nothing Overdue"), QStringLiteral("exclamationmark.circle")}},
        {TaskView::flagged, {QStringLiteral("No Flagged Tasks"), QStringLiteral("flag")}},
        {TaskView::allOpen, {QStringLiteral("No Open Tasks"), QStringLiteral("tray.full")}},
        {TaskView::waiting, {QStringLiteral("Not Waiting for Anything"), QStringLiteral("hourglass")}},
        {TaskView::followUps, {QStringLiteral("No Follow-ups"), QStringLiteral("arrowshape.turn.up.forward")}},
        {TaskView::completed, {QStringLiteral("No Completed Tasks"), QStringLiteral("checkmark.circle")}},
    };
    // value() returns a temporary pair; binding it to a const reference keeps it alive to the end
    // of the function. A view without an entry in the table would give an empty title and symbol,
    // so a new view needs its row above.
    const auto &[title, symbol] = byView.value(view);
    // A search keeps the view's symbol and changes only the words, quoting the search text as it
    // was typed.
    if (!search.isEmpty())
        return {QStringLiteral("No Results"), QStringLiteral("No task matches \u201C") + search + QStringLiteral("\u201D."),
                symbol};
    QString description = QStringLiteral("Add a task above, or type /task in a note.");
    if (view == TaskView::waiting)
        description = QStringLiteral("Set a task's status to Waiting for\u2026 in its details.");
    else if (view == TaskView::followUps)
        description = QStringLiteral("Choose Create Follow-up\u2026 in a task's menu to make one.");
    return {title, description, symbol};
}

// The separator colour of the header's capsules: the text's, faint.
QColor separatorColor(const QPalette &palette)
{
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.22);
    return line;
}

// Draws the keyboard focus ring just inside a capsule: the 2-pixel pen is centred on a path inset
// by 1, so its outer edge meets the capsule's edge and isn't clipped. It leaves its own pen and an
// empty brush on the painter when it draws, so callers set theirs again before drawing on.
void paintFocusCapsule(QPainter &painter, const QWidget &widget, const QRectF &capsule)
{
    if (!widget.hasFocus())
        return;
    QColor ring = widget.palette().color(QPalette::Highlight);
    ring.setAlphaF(0.8);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(1, 1, -1, -1), capsule.height() / 2 - 1, capsule.height() / 2 - 1);
}

// A tab of the strip: its title, on a capsule while selected, in medium weight and the primary
// colour when selected, else in the secondary colour. A tab's capsule is filled with the
// button colour and outlined; the More menu's only outlined.
class TaskTab : public QToolButton {
public:
    TaskTab(bool filled, QWidget *parent) : QToolButton(parent), m_filled(filled)
    {
        setAutoRaise(true);
        // Reached with the Tab key only: a click on a tab doesn't take the focus from the table or
        // from a field being typed in.
        setFocusPolicy(Qt::TabFocus);
    }
    // The view tabs are checkable and answer with their checked state. The More tab is not
    // checkable, so updateHeader() sets a "selected" property on it, and that is read here.
    bool selected() const { return isCheckable() ? isChecked() : property("selected").toBool(); }
    QSize sizeHint() const override
    {
        // Measured in the medium weight whether or not the tab is selected, so that selecting it
        // doesn't change its width and shift its neighbours. A filled tab whose title is 40 wide
        // and 16 high asks for 40 + 2 * 12 + 2 = 66 by 16 + 2 * 5 = 26.
        const QFontMetrics metrics(titleFont());
        return {metrics.horizontalAdvance(text()) + 2 * padding().width() + 2, metrics.height() + 2 * padding().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel outline on whole pixels inside the widget; on the
        // bare rectangle half of the line would be cut off.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool shown = selected();
        if (shown) {
            painter.setPen(QPen(separatorColor(palette()), 1));
            painter.setBrush(m_filled ? palette().color(QPalette::Button) : QColor(Qt::transparent));
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        } else if (underMouse() || isDown()) {
            // Hover and press are tints of the text colour, so they show on a light and on a dark
            // scheme alike. A selected tab never gets here and has no hover look.
            QColor hover = palette().color(QPalette::WindowText);
            hover.setAlphaF(isDown() ? 0.12 : 0.06);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        }
        paintFocusCapsule(painter, *this, capsule);
        // The button's text colour goes with the button-coloured fill, so it is used only on a
        // filled, selected capsule. The More tab stays on the window's background and keeps the
        // window's text colour.
        QColor ink = palette().color(shown && m_filled ? QPalette::ButtonText : QPalette::WindowText);
        if (!shown)
            ink.setAlphaF(0.65);
        painter.setPen(ink);
        painter.setFont(shown ? titleFont() : font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QSize padding() const { return m_filled ? QSize(12, 5) : QSize(10, 4); }
    QFont titleFont() const
    {
        QFont medium = font();
        medium.setWeight(QFont::Medium);
        return medium;
    }
    bool m_filled;
};

// Two labels side by side, `spacing` apart, on one text baseline (a box layout only centres
// them): "Tasks" and the count of tasks. The second may be hidden.
class BaselinePair : public QWidget {
public:
    // Takes both labels over as children. They sit in no layout, so place() sets their geometry,
    // and the fixed size policy holds the pair at its size hint.
    BaselinePair(QLabel *first, QLabel *second, int spacing, QWidget *parent)
        : QWidget(parent), m_first(first), m_second(second), m_spacing(spacing)
    {
        first->setParent(this);
        second->setParent(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const Metrics m = metrics();
        return {m.width, m.above + m.below};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Stands in for a layout: the new size hint is announced to the parent layout and the labels
    // are placed again at once. Placing them here matters when the pair's own size stays the same,
    // since no resize event would then follow.
    bool event(QEvent *event) override
    {
        // A label's new text, font or visibility asks its parent to lay out again.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // The width, and the room above and below the shared baseline; the two heights add up to the
    // pair's height.
    struct Metrics {
        int width, above, below;
    };
    static int ascent(const QLabel *label) { return label->contentsMargins().top() + label->fontMetrics().ascent(); }
    // isHidden() tells whether the label itself was hidden, whatever its parents do. isVisible()
    // would be false until the window is on screen, and the count would be left out of the first
    // measurement.
    bool showsSecond() const { return !m_second->isHidden(); }
    Metrics metrics() const
    {
        const QSize a = m_first->sizeHint();
        const QSize b = m_second->sizeHint();
        const bool both = showsSecond();
        // The tallest part above the baseline and the tallest below it are taken separately. A
        // title with ascent 17 of height 22 and a count with ascent 11 of height 14 give above =
        // 17 and below = max(5, 3) = 5, so 22 in all.
        const int above = std::max(ascent(m_first), both ? ascent(m_second) : 0);
        const int below = std::max(a.height() - ascent(m_first), both ? b.height() - ascent(m_second) : 0);
        return {a.width() + (both ? m_spacing + b.width() : 0), above, below};
    }
    void place()
    {
        const Metrics m = metrics();
        // The block of both labels is centred in the height and the baseline lies `above` under
        // its top. With 17 above, 5 below and a height of 22 the baseline is at 17, so a label
        // with ascent 11 starts at y = 6.
        const int baseline = (height() - m.above - m.below) / 2 + m.above;
        const QSize a = m_first->sizeHint();
        m_first->setGeometry(0, baseline - ascent(m_first), a.width(), a.height());
        m_second->setGeometry(a.width() + m_spacing, baseline - ascent(m_second), m_second->sizeHint().width(),
                              m_second->sizeHint().height());
    }

    QLabel *m_first;
    QLabel *m_second;
    int m_spacing;
};

// The filter button: its symbol (filled while a filter is set), "Filter", and while filters are
// set their count on an accent-tinted capsule.
class TaskFilterButton : public QToolButton {
public:
    explicit TaskFilterButton(QWidget *parent) : QToolButton(parent)
    {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setText(QStringLiteral("Filter"));
        setCount(0);
    }
    // Takes over a new filter count: the symbol, the properties that mirror it and the button's
    // width follow it. changeEvent() also calls this with the count unchanged, because the icon is
    // drawn in a fixed colour and has to be made again when the palette changes.
    void setCount(int count)
    {
        const QString symbol = count > 0 ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                         : QStringLiteral("line.3.horizontal.decrease.circle");
        setIcon(listSymbolIcon(symbol, palette().color(QPalette::ButtonText)));
        setProperty("symbol", symbol);
        setProperty("count", count);
        m_count = count;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        // The capsule and its gap of 4 are added to the style's own size. paintEvent() takes the
        // same amount off the label's rectangle, so the two sums must stay equal or the text would
        // run under the capsule.
        if (m_count > 0)
            size.rwidth() += capsuleSize().width() + 4;
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            setCount(m_count);
    }
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // The button is drawn in two passes. The panel comes first over the full width, without
        // text or icon, then the label alone in a rectangle shortened by the capsule's room; in
        // one pass the label would be laid out across the whole button.
        QStyleOptionToolButton panel = option;
        panel.text.clear();
        panel.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, panel);
        const int room = m_count > 0 ? capsuleSize().width() + 4 : 0;
        QStyleOptionToolButton label = option;
        label.rect = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this)
                         .adjusted(0, 0, -room, 0);
        painter.drawControl(QStyle::CE_ToolButtonLabel, label);
        if (m_count <= 0)
            return;
        const QSize size = capsuleSize();
        // QRect::right() is the last pixel inside the rectangle, so the capsule starts one further
        // on, directly after the label's room.
        const QRectF capsule(label.rect.right() + 1, (height() - size.height()) / 2.0, size.width(), size.height());
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(countFont());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(capsule, Qt::AlignCenter, QString::number(m_count));
    }

private:
    QFont countFont() const
    {
        QFont small = font();
        small.setPointSizeF(font().pointSizeF() * 0.85);
        small.setWeight(QFont::DemiBold);
        return small;
    }
    QSize capsuleSize() const
    {
        const QFontMetrics metrics(countFont());
        // Every digit as wide as a zero, so that the capsule keeps its width as the count changes.
        const int digits = int(QString::number(m_count).size()) * metrics.horizontalAdvance(QLatin1Char('0'));
        return {std::max(digits + 10, metrics.height() + 2), metrics.height() + 2};
    }
    int m_count = 0;
};

// The New Task button: a white check on a purple disc and "New Task" in medium weight, on a
// capsule filled with the button colour and outlined in the separator colour.
class NewTaskButton : public QPushButton {
public:
    explicit NewTaskButton(QWidget *parent) : QPushButton(QStringLiteral("New Task"), parent) {}
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont());
        const int line = metrics.height();
        // From left to right: an inset of 12, the disc, a gap of 6, the label, an inset of 12, and
        // 2 for the outline. paintEvent() centres the disc, gap and label together, so the gap of
        // 6 has to be the same in both places.
        return {12 + disc(line) + 6 + metrics.horizontalAdvance(text()) + 12 + 2, line + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = palette().color(QPalette::Button);
        if (isDown())
            fill = fill.darker(112);
        else if (underMouse())
            fill = fill.lighter(104);
        painter.setPen(QPen(separatorColor(palette()), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        paintFocusCapsule(painter, *this, capsule);
        const QFontMetrics metrics(labelFont());
        const int line = metrics.height();
        const int side = disc(line);
        const int contentWidth = side + 6 + metrics.horizontalAdvance(text());
        const qreal left = (width() - contentWidth) / 2.0;
        const QRectF mark(left, (height() - side) / 2.0, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xa5, 0x50, 0xd8));
        painter.drawEllipse(mark);
        painter.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The three points of the check are fractions of the disc's side, so the mark scales with
        // the font: down from the left to the low corner, then up to the right.
        painter.drawPolyline(QPolygonF({mark.topLeft() + QPointF(side * 0.28, side * 0.52),
                                        mark.topLeft() + QPointF(side * 0.44, side * 0.68),
                                        mark.topLeft() + QPointF(side * 0.72, side * 0.34)}));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setFont(labelFont());
        painter.drawText(QRectF(mark.right() + 6, 0, width() - mark.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    // The disc's side is 85% of the line height, rounded to the nearest pixel and at least 10. A
    // line of 16 gives 13.6, so 14; a line of 11 gives 9.35, which rounds to 9 and is raised to
    // 10.
    static int disc(int line) { return std::max(10, int(line * 0.85 + 0.5)); }
    QFont labelFont() const
    {
        QFont medium = font();
        medium.setWeight(QFont::Medium);
        return medium;
    }
};

// A header symbol: drawn in the text's colour where the list draws it, else the pane's.
QIcon headerSymbol(const QString &name, const QWidget *widget)
{
    // The list's drawing is taken first and gets its colour here, once. Such an icon doesn't
    // follow the palette by itself, which is why SymbolMenuButton sets it again on a palette
    // change.
    if (hasListSymbol(name))
        return listSymbolIcon(name, widget->palette().color(QPalette::ButtonText));
    return paneSymbol(name, widget);
}

// A menu button showing only its symbol, without the style's menu arrow.
class SymbolMenuButton : public QToolButton {
public:
    SymbolMenuButton(const QString &symbol, QWidget *parent) : QToolButton(parent), m_symbol(symbol)
    {
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setPopupMode(QToolButton::InstantPopup);
        setProperty("symbol", symbol);
        setIcon(headerSymbol(symbol, this));
    }

protected:
    void initStyleOption(QStyleOptionToolButton *option) const override
    {
        QToolButton::initStyleOption(option);
        // Only the drawing is told that there is no menu, which drops the arrow. The menu itself
        // still opens on a press, since that depends on the popup mode and the menu that was set.
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
    void changeEvent(QEvent *event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            setIcon(headerSymbol(m_symbol, this));
    }

private:
    QString m_symbol;
};

// The search field: while it is empty a magnifying glass stands where the clear button shows
// once something is typed.
class TaskSearchField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The field draws itself first, so the glass lands on top of its background. With text in
        // the field nothing is added, and the place belongs to the clear button.
        QLineEdit::paintEvent(event);
        if (!text().isEmpty())
            return;
        QRect place;
        // The clear button is a direct child of the line edit, and its geometry gives the place
        // even while the field is empty. Without a clear button `place` stays empty and no glass
        // is drawn.
        for (QToolButton *button : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            place = button->geometry();
        if (place.isEmpty())
            return;
        const int side = std::min({place.width(), place.height(), 16});
        QPainter painter(this);
        drawListSymbol(&painter, QStringLiteral("magnifyingglass"),
                       QRectF(place.center().x() - side / 2.0 + 0.5, place.center().y() - side / 2.0 + 0.5, side, side),
                       palette().color(QPalette::PlaceholderText));
    }
};

// Empties a layout that is about to be filled again. takeAt() hands over the layout item, which is
// deleted here. The widget is only unparented and deleted later, because the call may come from
// that widget's own signal: a click on Clear Filters runs setFilters() and refresh(), which leads
// back here to remove that very button.
void clearTasksLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

TasksWindow::TasksWindow(Parts parts, std::unique_ptr<QSettings> settings, const QString &windowKey, QWidget *parent)
    : QMainWindow(parent), m_parts(std::move(parts)),
      m_state(std::make_unique<TasksWindowState>(std::move(settings), windowKey))
{
    setObjectName(QStringLiteral("tasks"));
    setMinimumSize(720, 420);
    m_undo = new QUndoStack(this);
    m_undo->setObjectName(QLatin1String(windowUndoStackName));
    QAction *undo = m_undo->createUndoAction(this, QStringLiteral("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = m_undo->createRedoAction(this, QStringLiteral("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    // Shortcuts work only for actions that belong to a widget, and these two are in no menu of
    // this window, so they are added to the window itself.
    addAction(undo);
    addAction(redo);

    auto *toolbar = addToolBar(QStringLiteral("Tasks"));
    toolbar->setMovable(false);
    QAction *details = toolbar->addAction(QStringLiteral("Details"));
    details->setObjectName(QStringLiteral("detailsToggle"));
    connect(details, &QAction::triggered, this, [this] {
        // The details button only flips the saved wish to show the inspector. Whether the column
        // appears also depends on the selection, which placeInspector() checks.
        m_state->setShowingInspector(!m_state->showingInspector());
        updateInspector();
    });

    m_splitter = new QSplitter(Qt::Horizontal, this);
    auto *main = new QWidget(m_splitter);
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(main);
    buildHeader(header);
    column->addWidget(header);

    m_content = new QStackedWidget(main);
    auto *contentBox = new QWidget(main);
    auto *contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(20, 0, 20, 20);
    contentLayout->addWidget(m_content);
    column->addWidget(contentBox, 1);

    // The table card: the column titles and a divider (a wide table's), quick add, a divider,
    // then the table or the empty state.
    m_tableCard = tasksCard(m_content);
    m_columnHeader = new TaskTableHeader(m_tableCard);
    m_columnHeader->setObjectName(QStringLiteral("taskColumns"));
    m_columnHeader->setSectionsClickable(true);
    m_columnHeader->setStretchLastSection(false);
    m_columnHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_tableCard->layout()->addWidget(m_columnHeader);
    m_columnLine = new QFrame(m_tableCard);
    m_columnLine->setFrameShape(QFrame::HLine);
    m_columnLine->setFrameShadow(QFrame::Sunken);
    m_tableCard->layout()->addWidget(m_columnLine);
    auto *quickRow = new QWidget(m_tableCard);
    auto *quick = new QHBoxLayout(quickRow);
    quick->setContentsMargins(16, 9, 16, 9);
    quick->setSpacing(10);
    auto *plus = new QLabel(QStringLiteral("+"), quickRow);
    plus->setFixedWidth(22);
    plus->setAlignment(Qt::AlignCenter);
    plus->setForegroundRole(QPalette::PlaceholderText);
    quick->addWidget(plus);
    m_quickAdd = new QLineEdit(quickRow);
    m_quickAdd->setObjectName(QStringLiteral("quickAdd"));
    m_quickAdd->setPlaceholderText(QStringLiteral("Add a task to the Tasks Inbox"));
    m_quickAdd->setAccessibleName(QStringLiteral("New task for the Tasks Inbox"));
    m_quickAdd->setFrame(false);
    quick->addWidget(m_quickAdd);
    m_tableCard->layout()->addWidget(quickRow);
    auto *line = new QFrame(m_tableCard);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_tableCard->layout()->addWidget(line);
    m_table = new QTreeView(m_tableCard);
    m_table->setObjectName(QStringLiteral("taskTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows differ in height: a title may take two lines and a narrow window adds a caption line.
    // With uniform heights the view would measure one row and use that for the rest.
    m_table->setUniformRowHeights(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setAllColumnsShowFocus(true);
    m_model = new TaskTableModel(this);
    m_table->setHeader(new TaskTableHeader(m_table));
    m_table->setModel(m_model);
    auto *row = new TaskTableRow(m_table);
    m_table->setItemDelegate(row);
    m_table->header()->setStretchLastSection(false);
    // A title wraps to the title column's width: the rows' heights follow it.
    connect(m_table->header(), &QHeaderView::sectionResized, row, [row](int section, int from, int to) {
        if (section == TaskTableModel::titleColumn && from != to)
            emit row->sizeHintChanged(QModelIndex());
    });
    // The column titles are the card's row above quick add; the table's own header stays hidden
    // and its sections follow that row's (a drag there resizes or moves the table's columns).
    m_table->setHeaderHidden(true);
    // The visible titles are a second header on the same model. Sizes and moves are copied from it
    // to the table's hidden header, never the other way round.
    m_columnHeader->setModel(m_model);
    connect(m_columnHeader, &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { m_table->header()->resizeSection(section, size); });
    // Both numbers are visual positions, which is also what moveSection() takes. This holds as
    // long as the two headers start in the same order and moves happen only on the visible one.
    connect(m_columnHeader, &QHeaderView::sectionMoved, this,
            [this](int, int from, int to) { m_table->header()->moveSection(from, to); });
    // The card's titles lie outside the table's scroll area, so they have to follow its sideways
    // scrolling by hand.
    connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, m_columnHeader, &QHeaderView::setOffset);
    m_tableCard->layout()->addWidget(m_table);
    // Brings the table's resizes and key presses to eventFilter(), which lays out the columns and
    // handles Space.
    m_table->installEventFilter(this);
    m_empty = new QWidget(m_tableCard);
    m_empty->setObjectName(QStringLiteral("tasksEmpty"));
    new QVBoxLayout(m_empty);
    m_tableCard->layout()->addWidget(m_empty);
    // The order in which the pages are added is fixed: updateContent() picks the table card as
    // index 0, the reminders as 1 and the recovery list as 2. A page put in between would shift
    // them.
    m_content->addWidget(m_tableCard);

    QFrame *remindersCard = tasksCard(m_content);
    m_reminderCenter = new ReminderCenterView(m_parts.tasks, remindersCard);
    remindersCard->layout()->addWidget(m_reminderCenter);
    m_content->addWidget(remindersCard);

    QFrame *recoveryCard = tasksCard(m_content);
    m_recovery = new QWidget(recoveryCard);
    m_recovery->setObjectName(QStringLiteral("recoveryList"));
    auto *recoveryRows = new QVBoxLayout(m_recovery);
    recoveryRows->setContentsMargins(12, 8, 12, 8);
    recoveryCard->layout()->addWidget(m_recovery);
    static_cast<QVBoxLayout *>(recoveryCard->layout())->addStretch();
    m_content->addWidget(recoveryCard);

    // Until the tasks' first load, in place of an empty state that would flash.
    m_loading = new QWidget(m_content);
    m_loading->setObjectName(QStringLiteral("tasksLoading"));
    auto *loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch();
    auto *spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(QStringLiteral("Loading tasks\u2026"), m_loading);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_content->addWidget(m_loading);

    m_inspector = new QWidget(m_splitter);
    m_inspector->setObjectName(QStringLiteral("inspectorColumn"));
    m_inspector->setMinimumWidth(300);
    m_inspector->setMaximumWidth(480);
    new QVBoxLayout(m_inspector);
    m_inspector->layout()->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(main);
    m_splitter->addWidget(m_inspector);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);

    connect(m_quickAdd, &QLineEdit::returnPressed, this, &TasksWindow::addQuickTask);
    connect(row, &TaskTableRow::checkClicked, this, &TasksWindow::toggle);
    connect(row, &TaskTableRow::addClicked, this, [this](const QModelIndex &index) {
        if (const TaskGroup *group = m_model->group(index))
            newTask(groupRequest(group->key));
    });
    connect(row, &TaskTableRow::noteClicked, this, [this](const QString &id) { m_parts.tasks.tasks->openTask(id); });
    // Setting a model gives the view a new selection model, so this connection has to come after
    // setModel() above, and would be lost if another model were set.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TasksWindow::syncSelectionFromView);
    connect(m_table, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        // refresh() expands and collapses the groups from the saved set, and those signals arrive
        // here too. Without this check each of them would write the set again while it is being
        // applied.
        if (m_syncingSelection)
            return;
        QSet<QString> keys = m_state->collapsed();
        keys.insert(index.data(TaskTableModel::GroupKeyRole).toString());
        m_state->setCollapsed(keys);
    });
    connect(m_table, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_syncingSelection)
            return;
        QSet<QString> keys = m_state->collapsed();
        keys.remove(index.data(TaskTableModel::GroupKeyRole).toString());
        m_state->setCollapsed(keys);
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A click on a group header or on the empty area has no task record, and no menu opens.
        const TaskRecord *clicked = m_model->task(m_table->indexAt(at));
        if (!clicked)
            return;
        QMenu *menu = this->menu(*clicked, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once and the menu lives on after this handler. The tasks may change
        // while it is open, so the actions made in menu() hold copies and ids, not references to
        // model rows.
        menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    connect(m_columnHeader, &QHeaderView::sectionClicked, this, [this](int section) {
        // Title and Due sort; a second click on the same one flips the direction.
        const TaskSort wanted = section == TaskTableModel::titleColumn ? TaskSort::title : TaskSort::due;
        // `wanted` falls back to the due sort for any section that isn't the title, so the note
        // and assignee columns have to be turned away here before it is used.
        if (section != TaskTableModel::titleColumn && section != TaskTableModel::dueColumn)
            return;
        // A click on Title while sorting by due date selects the title sort; the next click on
        // Title reverses it. Changing the sort doesn't touch the direction here, that is left to
        // m_state.
        if (m_state->sort() == wanted)
            m_state->setDescending(!m_state->descending());
        else
            m_state->setSort(wanted);
        refresh();
    });
    attachTableAccessibility();
    auto *remove = new QAction(m_table);
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // Works only while the table itself has the keyboard focus. With a wider context, Backspace in
    // quick add or in the search field could delete the selected tasks.
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, [this] { trash(listedSelection()); });
    m_table->addAction(remove);

    TaskRepository &tasks = repository();
    // Connections to objects that may outlive the window are collected in m_outside, so that the
    // destructor can cut them together. A new connection to a repository, scheduler or controller
    // signal belongs in there as well.
    m_outside += connect(&tasks, &TaskRepository::changed, this, &TasksWindow::refresh);
    m_outside += connect(&tasks, &TaskRepository::loadedChanged, this, &TasksWindow::refresh);
    // Quitting with the window open: a title typed in quick add is queued before the last write.
    m_outside += connect(&tasks, &TaskRepository::aboutToFlush, this, [this] {
        if (!m_quickAdd->text().isEmpty())
            submitQuickAdd(true);
    });
    if (m_parts.tasks.reminders) {
        m_outside += connect(m_parts.tasks.reminders, &ReminderScheduler::upcomingChanged, this, &TasksWindow::updateHeader);
        m_outside += connect(m_parts.tasks.reminders, &ReminderScheduler::missedChanged, this, &TasksWindow::showMissed);
        m_outside += connect(m_parts.tasks.reminders, &ReminderScheduler::inAppAlertsChanged, this, &TasksWindow::showMissed);
    }
    if (m_parts.presentation) {
        m_outside += connect(m_parts.presentation, &PresentationController::showingTaskDetailsChanged, this,
                &TasksWindow::showDetailsRequest);
        m_outside += connect(m_parts.presentation, &PresentationController::taskDialogChanged, this, &TasksWindow::showTaskSheet);
    }
    m_splitter->setSizes({width() - 360, 360});
    // A details request or a pending load may predate the window, so the current state is taken up
    // once here; later changes arrive through the connections above.
    showDetailsRequest();
    refresh();
    // These two may open dialogs on this window, so they wait until the constructor has returned
    // and the event loop runs. With the window as context, the call is dropped if the window is
    // destroyed before that.
    QTimer::singleShot(0, this, [this] {
        showMissed();
        showTaskSheet();
    });
}

// The body runs while the members still exist. Left to QObject's own destructor, the connections
// would last until after m_state and the other members are gone, and a late signal could still run
// refresh() on them.
TasksWindow::~TasksWindow() { m_outside.cut(); }

TaskRepository &TasksWindow::repository() const { return m_parts.tasks.repository(); }

QString TasksWindow::tabTitle(TaskView view)
{
    return view == TaskView::allOpen ? QStringLiteral("All") : TaskViews::title(view);
}

// Fills the header: the title row with the count, New Task, Filter, View Options and the search
// field, and under it the strip of tabs. It runs before the table and its model are made, so
// nothing in it may lead to refresh(); only the later signals do.
void TasksWindow::buildHeader(QWidget *header)
{
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(24, 14, 24, 14);
    rows->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->setSpacing(10);
    auto *name = new QLabel(QStringLiteral("Tasks"), header);
    name->setObjectName(QStringLiteral("tasksTitle"));
    QFont big = name->font();
    big.setPointSizeF(18);
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("taskCount"));
    // The callout size; the fixed font keeps the digits one width (Qt 6.4 can't ask for tabular ones).
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(header->font().pointSizeF() * 0.92);
    m_count->setFont(digits);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    title->addWidget(new BaselinePair(name, m_count, 8, header));
    title->addStretch(1);
    title->addSpacing(12);

    m_newTask = new NewTaskButton(header);
    m_newTask->setObjectName(QStringLiteral("newTask"));
    m_newTask->setToolTip(QStringLiteral("New Task"));
    connect(m_newTask, &QPushButton::clicked, this, [this] {
        newTask(TaskDialogRequest::make(TaskDialogRequest::Context::global(), TaskDialogRequest::Origin::tasks));
    });
    title->addWidget(m_newTask);

    m_filterButton = new TaskFilterButton(header);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->setToolTip(QStringLiteral("Filter tasks"));
    connect(m_filterButton, &QToolButton::clicked, this, [this] {
        QWidget *panel = filterMenu();
        // The panel is tied to the button before it is shown, so that it appears in its place from
        // the start.
        Popover::keepBeside(panel, m_filterButton);
        panel->show();
    });
    title->addWidget(m_filterButton);

    m_viewOptions = new SymbolMenuButton(QStringLiteral("slider.horizontal.3"), header);
    m_viewOptions->setObjectName(QStringLiteral("viewOptions"));
    m_viewOptions->setToolTip(QStringLiteral("View Options"));
    m_viewOptions->setAccessibleName(QStringLiteral("View options"));
    auto *options = new QMenu(m_viewOptions);
    connect(options, &QMenu::aboutToShow, this, [this, options] {
        // The menu is built anew each time it opens, so the check marks show the current grouping
        // and sort, and the Completed submenu is there only in the Completed view.
        options->clear();
        QMenu *group = options->addMenu(QStringLiteral("Group By"));
        const std::vector<std::pair<QString, TaskGrouping>> groupings = {
            {QStringLiteral("Assigned To"), TaskGrouping::assignee}, {QStringLiteral("Due Date"), TaskGrouping::dueDay},
            {QStringLiteral("Note"), TaskGrouping::note}, {QStringLiteral("None"), TaskGrouping::none}};
        for (const auto &[label, grouping] : groupings) {
            // A copy of the value is captured: the action fires long after the loop variable and
            // the local list are gone.
            QAction *action = group->addAction(label, this, [this, g = grouping] {
                m_state->setGrouping(g);
                refresh();
            });
            action->setCheckable(true);
            action->setChecked(m_state->grouping() == grouping);
        }
        QMenu *sort = options->addMenu(QStringLiteral("Sort By"));
        const std::vector<std::pair<QString, TaskSort>> sorts = {
            {QStringLiteral("Due Date"), TaskSort::due}, {QStringLiteral("Flag"), TaskSort::flag},
            {QStringLiteral("Priority"), TaskSort::priority}, {QStringLiteral("Last Changed"), TaskSort::updated},
            {QStringLiteral("Title"), TaskSort::title}};
        for (const auto &[label, order] : sorts) {
            QAction *action = sort->addAction(label, this, [this, o = order] {
                m_state->setSort(o);
                refresh();
            });
            action->setCheckable(true);
            action->setChecked(m_state->sort() == order);
        }
        if (m_state->view() == TaskView::completed) {
            QMenu *range = options->addMenu(QStringLiteral("Completed"));
            for (auto since : {TasksWindowState::CompletedRange::all, TasksWindowState::CompletedRange::week,
                               TasksWindowState::CompletedRange::month}) {
                QAction *action = range->addAction(TasksWindowState::label(since), this, [this, since] {
                    m_state->completedSince = since;
                    refresh();
                });
                action->setCheckable(true);
                action->setChecked(m_state->completedSince == since);
            }
        }
    });
    m_viewOptions->setMenu(options);
    title->addWidget(m_viewOptions);

    m_search = new TaskSearchField(header);
    m_search->setObjectName(QStringLiteral("taskSearch"));
    m_search->setPlaceholderText(QStringLiteral("Find tasks\u2026"));
    m_search->setAccessibleName(QStringLiteral("Find tasks"));
    m_search->setClearButtonEnabled(true);
    // The clear button shows the filled cross (set first: a changed action sets its button's
    // tooltip again); while the field is empty a magnifying glass stands where it will be.
    if (auto *clear = m_search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setIcon(listSymbolIcon(QStringLiteral("xmark.circle.fill"), m_search->palette().color(QPalette::PlaceholderText)));
        clear->setProperty("symbol", QStringLiteral("xmark.circle.fill"));
        clear->setToolTip(QStringLiteral("Clear search"));
    }
    // The clear button is the field's only button: named, for its tooltip and for screen readers.
    for (QToolButton *clear : m_search->findChildren<QToolButton *>()) {
        clear->setAccessibleName(QStringLiteral("Clear search"));
        clear->setToolTip(QStringLiteral("Clear search"));
    }

    m_search->setMinimumWidth(120);
    m_search->setMaximumWidth(240);
    m_search->setFixedWidth(220);
    // Typing goes straight to setSearch(), so the table is filtered with each changed character.
    connect(m_search, &QLineEdit::textChanged, this, &TasksWindow::setSearch);
    title->addWidget(m_search);
    rows->addLayout(title);

    // The tabs never widen the window: where it is too narrow for them they scroll sideways.
    m_tabStrip = new SideScrollStrip(QStringLiteral("tabs"), 12, header);
    m_tabStrip->setObjectName(QStringLiteral("tabStrip"));
    m_tabStrip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tabs = new QWidget(m_tabStrip);
    auto *tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(4);
    for (TaskView view : tabViews) {
        auto *tab = new TaskTab(true, m_tabs);
        // updateHeader() finds the button again by this name, so both places must build it in the
        // same way from the view's raw value.
        tab->setObjectName(QStringLiteral("tab-") + TaskViews::rawValue(view));
        tab->setText(tabTitle(view));
        tab->setCheckable(true);
        connect(tab, &QToolButton::clicked, this, [this, view] { choose(view); });
        tabs->addWidget(tab);
    }
    m_more = new TaskTab(false, m_tabs);
    m_more->setObjectName(QStringLiteral("moreTab"));
    m_more->setPopupMode(QToolButton::InstantPopup);
    auto *more = new QMenu(m_more);
    connect(more, &QMenu::aboutToShow, this, [this, more] {
        // Built when it opens, so that the numbers of reminders and of tasks to recover are those
        // of the moment. Without a scheduler the count is 0, and the recovery entry is left out
        // while there is nothing to recover.
        more->clear();
        const auto symbol = [more](QAction *action, const QString &name) {
            action->setIcon(headerSymbol(name, more));
            action->setProperty("symbol", name);
        };
        symbol(more->addAction(QStringLiteral("Follow-ups"), this, [this] { choose(TaskView::followUps); }),
               QStringLiteral("arrowshape.turn.up.forward"));
        const int upcoming = m_parts.tasks.reminders ? int(m_parts.tasks.reminders->upcoming().size()) : 0;
        symbol(more->addAction(QStringLiteral("Reminders (%1)").arg(upcoming), this, &TasksWindow::showReminders),
               QStringLiteral("bell"));
        const int recovering = int(repository().needingRecovery().size());
        if (recovering > 0)
            symbol(more->addAction(QStringLiteral("Needs Recovery (%1)").arg(recovering), this, &TasksWindow::showRecovery),
                   QStringLiteral("exclamationmark.triangle"));
    });
    m_more->setMenu(more);
    tabs->addWidget(m_more);
    tabs->addStretch();
    m_tabStrip->setWidget(m_tabs);
    m_tabs->setAutoFillBackground(false); // after setWidget, which fills it
    rows->addWidget(m_tabStrip);
}

// Made on first use and kept for the window's life. The binding holds functions rather than
// values, so the menu reads the current filters, count and date whenever it asks, and its changes
// come back through setFilters(). refresh() updates the menu only once it exists.
TaskFilterMenu *TasksWindow::filterMenu()
{
    if (!m_filterMenu) {
        TaskFilterMenu::Binding binding{
            [this] { return m_state->filters(); }, [this](const TaskFilters &filters) { setFilters(filters); },
            [this] { return TasksWindowState::count(m_groups); },
            [this] { return LocalDate::in(repository().now(), repository().timeZone()); }};
        m_filterMenu = new TaskFilterMenu(binding, this);
    }
    return m_filterMenu;
}

void TasksWindow::choose(TaskView view)
{
    m_state->choose(view);
    refresh();
}

// Reminders and recovery are modes beside the view: each sets its own flag and clears the other's,
// so at most one of the two is on after either call. The selection is emptied, which also closes
// the inspector.
void TasksWindow::showReminders()
{
    m_state->showingReminders = true;
    m_state->showingRecovery = false;
    m_state->selection.clear();
    refresh();
}

void TasksWindow::showRecovery()
{
    m_state->showingRecovery = true;
    m_state->showingReminders = false;
    m_state->selection.clear();
    refresh();
}

// Serves both typing and calls from outside. For a call with a new text, setText() emits
// textChanged and runs this once more; by then the field holds the same text, so that pass doesn't
// set it again and the recursion ends.
void TasksWindow::setSearch(const QString &text)
{
    m_state->setSearch(text);
    if (m_search->text() != text)
        m_search->setText(text);
    refresh();
}

void TasksWindow::setFilters(const TaskFilters &filters)
{
    m_state->setFilters(filters);
    refresh();
}

// Rebuilds everything the window shows from the repository and m_state. The order counts: the
// groups come first, since the model, the column titles and the header's count read them; then the
// model, since the selection is restored through it; the inspector comes after both, because
// listedSelection() asks the model which tasks are listed.
void TasksWindow::refresh()
{
    const TaskRepository &tasks = repository();
    m_groups = m_state->groups(tasks, tasks.now(), tasks.timeZone());
    TaskTableModel::Context context;
    context.repository = &tasks;
    context.groupTitle = [this](const TaskGroup::Key &key) { return groupTitle(key); };
    context.groupKey = [this](const TaskGroup::Key &key) { return collapseKey(key); };
    context.noteTitle = [this](const QString &noteID) {
        const std::optional<QString> title = m_parts.tasks.noteTitle ? m_parts.tasks.noteTitle(noteID) : std::nullopt;
        return title && !title->isEmpty() ? *title : QStringLiteral("Untitled");
    };
    context.now = tasks.now();
    context.zone = tasks.timeZone();
    context.sort = m_state->sort();
    context.descending = m_state->descending();
    // From here until it is cleared below, the signals of expanding, collapsing and selecting come
    // from this function and not from the user. Their handlers return early, so neither the saved
    // collapsed set nor the saved selection is overwritten by a half-restored tree.
    m_syncingSelection = true;
    // The model gets its own copy of the groups; m_groups stays here for the count, the empty
    // state and the column titles.
    m_model->reset(m_groups, std::move(context));
    PaintedRows::rowsChanged(m_table);
    const QSet<QString> collapsed = m_state->collapsed();
    for (int g = 0; g < m_model->rowCount() && !m_model->flat(); ++g) {
        const QModelIndex group = m_model->index(g, 0);
        // The model reset has dropped the view's expansion, so it is set again for each group:
        // open unless its key is in the collapsed set, which means that a group seen for the first
        // time is open. A flat table has no group rows and skips the loop.
        m_table->setExpanded(group, !collapsed.contains(group.data(TaskTableModel::GroupKeyRole).toString()));
        m_table->setFirstColumnSpanned(g, QModelIndex(), true);
    }
    QItemSelection selected;
    for (const QString &id : std::as_const(m_state->selection)) {
        const QModelIndex index = m_model->indexOf(id);
        // Selected tasks that the table doesn't list are passed over here but stay in
        // m_state->selection, so they are selected again if a later refresh lists them.
        if (index.isValid())
            selected.select(index, index.siblingAtColumn(TaskTableModel::assigneeColumn));
    }
    // The first to the last column of each task are selected in a single call, which replaces the
    // old selection. The rows have to be covered in full, as selectedRows() counts only those.
    m_table->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
    m_table->setRootIsDecorated(!m_model->flat());
    layoutColumns();
    updateHeader();
    updateContent();
    updateInspector();
    if (m_filterMenu)
        m_filterMenu->refresh();
}

// Takes the user's selection over into m_state. Group headers have no task record and are left
// out, so selecting only headers empties the selection and hides the inspector.
void TasksWindow::syncSelectionFromView()
{
    if (m_syncingSelection)
        return;
    QSet<QString> ids;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        if (const TaskRecord *task = m_model->task(index))
            ids.insert(task->id);
    // A different selection ends the special case of a task opened by a details request, which
    // placeInspector() shows even when the table doesn't list it.
    if (ids != m_state->selection)
        m_detailsID.clear();
    m_state->selection = ids;
    updateInspector();
}

// Names a group for the saved set of collapsed groups. The view's raw value comes first, so
// collapsing Overdue in one view leaves it open in another. Each kind has its own prefix, which
// keeps a note's id from meeting an assignee's, and a group without assignee ends in the bare
// "assignee:". Changing this form would orphan the keys already saved.
QString TasksWindow::collapseKey(const TaskGroup::Key &key) const
{
    const QString view = TaskViews::rawValue(m_state->view()) + QLatin1Char(':');
    using Kind = TaskGroup::Key::Kind;
    switch (key.kind) {
    case Kind::day: return view + QStringLiteral("day:") + key.day.description();
    case Kind::note: return view + QStringLiteral("note:") + key.noteID;
    case Kind::assignee: return view + QStringLiteral("assignee:") + key.assignee.value_or(QString());
    case Kind::all: return view + QStringLiteral("all");
    case Kind::overdue: return view + QStringLiteral("overdue");
    case Kind::noDate: return view + QStringLiteral("noDate");
    }
    return view;
}

QString TasksWindow::groupTitle(const TaskGroup::Key &key) const
{
    using Kind = TaskGroup::Key::Kind;
    switch (key.kind) {
    case Kind::day: {
        const QTimeZone zone = repository().timeZone();
        return TaskDateText::shortText(When::date(key.day, QString::fromUtf8(zone.id())), repository().now(), zone,
                                       QLocale());
    }
    case Kind::note: {
        const std::optional<QString> title = m_parts.tasks.noteTitle ? m_parts.tasks.noteTitle(key.noteID) : std::nullopt;
        // An unknown note, one with an empty title and a missing noteTitle function all read as
        // Untitled.
        return title && !title->isEmpty() ? *title : QStringLiteral("Untitled");
    }
    case Kind::assignee: return key.assignee == TaskRecord::me() ? QStringLiteral("Me") : QStringLiteral("Unassigned");
    case Kind::all: return QString();
    case Kind::overdue: return QStringLiteral("Overdue");
    case Kind::noDate: return QStringLiteral("No Date");
    }
    return QString();
}

// Gives the widths of title, due, note and assignee, or nothing under 640, which the callers take
// as the narrow form with the title column alone. For 1000 the usable width is 960, which gives
// 422 + 44 = 466, then 211, 211 and 115. That makes 1003, and layoutColumns() takes the excess out
// of the title.
std::vector<int> TasksWindow::columnWidths(int width)
{
    if (width < 640)
        return {};
    const double usable = width - 40;
    return {int(usable * 0.44) + 44, int(usable * 0.22), int(usable * 0.22), int(usable * 0.12)};
}

bool TasksWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::Resize)
        layoutColumns();
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        // Space completes or reopens the current task, as its check does.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            // Space is consumed only when the current row is a task. On a group header, or with no
            // current row, the event goes on to the tree, which handles it in its own way.
            if (const TaskRecord *task = m_model->task(m_table->currentIndex())) {
                toggle(task->id);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Fits the columns to the table's width, and is run on each resize and each refresh. It switches
// between the wide form with four columns and the narrow one, in which the title column fills the
// table and the row painter adds a caption line.
void TasksWindow::layoutColumns()
{
    const std::vector<int> widths = columnWidths(m_table->width());
    showColumnHeader();
    // The relayout is done only when the form changes, since the row heights depend on the caption
    // line; repeating it for every resize would measure the rows each time for nothing.
    if (auto *row = qobject_cast<TaskTableRow *>(m_table->itemDelegate()); row && row->narrow() != widths.empty()) {
        row->setNarrow(widths.empty());
        m_table->doItemsLayout();
    }
    if (widths.empty()) {
        // Stretching lets the remaining column fill the table with no widths to compute. Going
        // back to the wide form it must become interactive again first, as a stretched section
        // ignores the width set for it.
        m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < 4; ++c)
            m_table->setColumnHidden(c, true);
        return;
    }
    m_table->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // The title's inset comes out of the title column where the columns would overrun the
    // viewport, so that no sideways scroll bar hides the last column.
    int overrun = -m_table->viewport()->width();
    for (int width : widths)
        overrun += width;
    for (int c = 0; c < 4; ++c) {
        m_table->setColumnHidden(c, false);
        m_columnHeader->setSectionHidden(c, false);
        // Only the title gives way. With the table 1000 wide and a scroll bar leaving a viewport
        // of 985, the widths of 466, 211, 211 and 115 overrun by 18 and the title gets 448. Where
        // the columns fit, the overrun is zero or negative and max() leaves the title alone.
        const int width = widths[std::size_t(c)] - (c == 0 ? std::max(0, overrun) : 0);
        m_table->setColumnWidth(c, width);
        // Resizing the visible header also passes the size on to the table's header through the
        // connection made in the constructor. It is the width that was just set, so nothing
        // changes the second time.
        m_columnHeader->resizeSection(c, width);
    }
}

void TasksWindow::showColumnHeader()
{
    // The titles belong to a wide table that shows tasks, not to its empty state.
    const bool shown = !m_groups.empty() && !columnWidths(m_table->width()).empty();
    m_columnHeader->setVisible(shown);
    m_columnLine->setVisible(shown);
}

// Brings the count, the filter badge, the tabs, the More title and the window title in line with
// m_state. It is also run when the upcoming reminders change, so it reads only stored state and
// doesn't regroup the tasks.
void TasksWindow::updateHeader()
{
    const bool elsewhere = m_state->showingReminders || m_state->showingRecovery;
    const int count = TasksWindowState::count(m_groups);
    m_count->setText(QString::number(count));
    m_count->setAccessibleName(QStringLiteral("%1 tasks").arg(count));
    // The count is of the grouped tasks, so it is hidden while reminders or recovery are shown
    // instead of them.
    m_count->setHidden(elsewhere);
    // A label tells its parent of a new size only while the parent is shown: the pair beside the
    // title measures the count again either way, or a count set before it showed is cut.
    QCoreApplication::postEvent(m_count->parentWidget(), new QEvent(QEvent::LayoutRequest));
    const int filters = m_state->filters().activeCount();
    // The cast relies on buildHeader(), which makes this button a TaskFilterButton.
    static_cast<TaskFilterButton *>(m_filterButton)->setCount(filters);
    m_filterButton->setAccessibleName(filters > 0 ? QStringLiteral("Filter, %1 active").arg(filters) : QStringLiteral("Filter"));
    const TaskView view = m_state->view();
    QWidget *chosen = nullptr;
    for (TaskView tab : tabViews)
        if (auto *button = m_tabs->findChild<QToolButton *>(QStringLiteral("tab-") + TaskViews::rawValue(tab))) {
            // The tabs are checkable one by one and not an exclusive group, so a click on the
            // current tab unchecks it. Setting the state of every tab here puts that right and
            // clears the tab chosen before.
            button->setChecked(!elsewhere && tab == view);
            if (button->isChecked())
                chosen = button;
        }
    QString more = QStringLiteral("More");
    if (m_state->showingReminders)
        more = QStringLiteral("Reminders");
    else if (m_state->showingRecovery)
        more = QStringLiteral("Needs Recovery");
    else if (view == TaskView::followUps)
        more = QStringLiteral("Follow-ups");
    m_more->setText(more);
    // The tab counts as selected whenever its text names something other than "More". The text
    // also decides its width, so the layout is told below to measure it again.
    m_more->setProperty("selected", more != u"More");
    m_more->updateGeometry();
    m_more->update();
    // The current view's tab in sight, however it was chosen (a menu, a key, a link).
    if (QWidget *shown = chosen ? chosen : (m_more->property("selected").toBool() ? m_more : nullptr))
        m_tabStrip->ensureWidgetVisible(shown, 0, 0);
    if (m_state->showingReminders)
        setWindowTitle(QStringLiteral("Reminders"));
    else if (m_state->showingRecovery)
        setWindowTitle(QStringLiteral("Needs Recovery"));
    else
        setWindowTitle(TaskViews::title(view));
}

// Picks the page to show. Reminders and recovery come before the loading check, so they are shown
// even while the tasks are still loading; only the table waits for the first load.
void TasksWindow::updateContent()
{
    if (m_state->showingReminders) {
        m_content->setCurrentIndex(1);
        return;
    }
    if (m_state->showingRecovery) {
        updateRecovery();
        m_content->setCurrentIndex(2);
        return;
    }
    if (!repository().loaded()) {
        m_content->setCurrentWidget(m_loading);
        return;
    }
    m_content->setCurrentIndex(0);
    const bool empty = m_groups.empty();
    m_table->setVisible(!empty);
    m_empty->setVisible(empty);
    showColumnHeader();
    if (empty)
        updateEmptyState();
}

// Makes the empty state anew on every call, since its text depends on the view, the search and the
// filters. Its old widgets go through clearTasksLayout(), as the call may come from the Clear
// Filters button among them.
void TasksWindow::updateEmptyState()
{
    clearTasksLayout(m_empty->layout());
    const TaskFilters filters = m_state->filters();
    const TasksEmptyText text = emptyText(m_state->view(), m_state->search(), filters);
    auto *holder = new QWidget(m_empty);
    panePlaceholder(text.title, text.description, holder, text.symbol);
    m_empty->layout()->addWidget(holder);
    if (filters.activeCount() >= 1) {
        auto *clear = new QPushButton(QStringLiteral("Clear Filters"), m_empty);
        clear->setObjectName(QStringLiteral("clearFilters"));
        connect(clear, &QPushButton::clicked, this, [this] { setFilters(TaskFilters()); });
        static_cast<QVBoxLayout *>(m_empty->layout())->addWidget(clear, 0, Qt::AlignHCenter);
    }
    static_cast<QVBoxLayout *>(m_empty->layout())->addStretch();
}

void TasksWindow::updateRecovery()
{
    clearTasksLayout(m_recovery->layout());
    for (const TaskRecord &task : repository().needingRecovery()) {
        auto *row = new QWidget(m_recovery);
        auto *line = new QHBoxLayout(row);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(task.title, row);
        // Titles are typed by users: as plain text, one that contains markup is shown as it was
        // written and not rendered.
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        const std::optional<QString> note = m_parts.tasks.noteTitle ? m_parts.tasks.noteTitle(task.noteID) : std::nullopt;
        auto *why = new QLabel(QStringLiteral("Its block is missing from \u201C")
                                   + (note && !note->isEmpty() ? *note : QStringLiteral("Untitled"))
                                   + QStringLiteral("\u201D."),
                               row);
        why->setTextFormat(Qt::PlainText);
        why->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(why);
        line->addLayout(texts);
        line->addStretch();
        auto *putBack = new QPushButton(QStringLiteral("Put Back in Note"), row);
        // The id is copied into the handler, because the list of records being walked is gone by
        // the time the button is clicked.
        connect(putBack, &QPushButton::clicked, this, [this, id = task.id] { this->putBack(id); });
        line->addWidget(putBack);
        m_recovery->layout()->addWidget(row);
    }
}

void TasksWindow::updateInspector()
{
    placeInspector();
    // The window is never narrower than its columns need: with the inspector open, the table's
    // side and the inspector's rows together.
    const int columns = centralWidget() ? centralWidget()->minimumSizeHint().width() : 0;
    setMinimumWidth(std::max(720, columns));
}

void TasksWindow::placeInspector()
{
    if (auto *details = findChild<QAction *>(QStringLiteral("detailsToggle")))
        details->setToolTip(m_state->showingInspector() ? QStringLiteral("Hide Details") : QStringLiteral("Show Details"));
    // With nothing selected the column is hidden even if the user wants it shown; the wish stays
    // in m_state and the column returns with the next selection.
    const bool shown = m_state->showingInspector() && !m_state->selection.isEmpty();
    m_inspector->setVisible(shown);
    if (!shown)
        return;
    // Only the selected tasks the table lists count, as Delete and the row menu act on them; the
    // task a details request asked for shows while it alone is selected, listed or not.
    QStringList listed = listedSelection();
    if (listed.isEmpty() && !m_detailsID.isEmpty() && m_state->selection == QSet<QString>{m_detailsID} &&
        repository().tasks().contains(m_detailsID))
        listed = {m_detailsID};
    const QString id = listed.size() == 1 ? listed.front() : QString();
    // A refresh follows every change of a task, including those made in the inspector itself.
    // Keeping the view for the same task saves its focus and half-typed text, which a rebuild
    // would throw away.
    if (!id.isEmpty() && id == m_inspectedID && m_inspector->layout()->count() > 0)
        return;
    // Empty for none and for several tasks. The early return above asks for a non-empty id, so the
    // placeholders are rebuilt each time and their count stays right.
    m_inspectedID = id;
    clearTasksLayout(m_inspector->layout());
    if (!id.isEmpty()) {
        auto *view = new TaskInspectorView(m_parts.tasks, id, m_undo, true, TaskDialogRequest::Origin::tasks, m_inspector);
        m_inspector->layout()->addWidget(view);
        // The column never gets narrower than its rows (a narrow window gives the table less).
        m_inspector->setMinimumWidth(std::clamp(inspectorRowsWidth(*view), 300, 480));
        if (!m_inspectorSized)
            openInspectorWide(*view);
        return;
    }
    m_inspector->setMinimumWidth(300);
    auto *placeholder = new QWidget(m_inspector);
    if (listed.size() > 1)
        panePlaceholder(QStringLiteral("%1 Tasks Selected").arg(listed.size()),
                        QStringLiteral("Use the context menu to change them together."), placeholder,
                        QStringLiteral("checklist"));
    else
        panePlaceholder(QStringLiteral("No Task Selected"), QStringLiteral("Select a task to see its details."),
                        placeholder, QStringLiteral("checklist"));
    m_inspector->layout()->addWidget(placeholder);
}

// The largest width that the contents of any scroll area in the view need to avoid sideways
// scrolling, counting the vertical scroll bar and both frame edges. A view without a filled scroll
// area gives 0, which the callers' clamps raise to their lower bound.
int TasksWindow::inspectorRowsWidth(const QWidget &view)
{
    int need = 0;
    for (const QScrollArea *area : view.findChildren<QScrollArea *>())
        if (area->widget())
            need = std::max(need, area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width()
                                      + 2 * area->frameWidth());
    return need;
}

void TasksWindow::openInspectorWide(const QWidget &view)
{
    // The first time, the column opens as wide as the inspector's rows need (up to its widest), so
    // that they don't scroll sideways at the window's usual size; the user's width stands after that.
    m_inspectorSized = true;
    const int need = std::clamp(inspectorRowsWidth(view), 360, 480);
    const QList<int> sizes = m_splitter->sizes();
    // The inspector only ever grows here, and what it gains is taken from the table so that the
    // sum stays the same: with sizes 840 and 360 and a need of 400, the new sizes are 800 and 400.
    if (sizes.size() == 2 && sizes[1] < need)
        m_splitter->setSizes({sizes[0] + sizes[1] - need, need});
}

void TasksWindow::showDetailsRequest()
{
    if (!m_parts.presentation)
        return;
    const std::optional<QString> requested = m_parts.presentation->showingTaskDetails();
    // m_state decides whether there is something to show; only when it says so is the request read
    // and used.
    if (m_state->showDetails(requested)) {
        m_detailsID = *requested;
        // The request is withdrawn before the refresh, so it is served once and a later change
        // signal doesn't select the task again. `requested` is a copy and isn't affected.
        m_parts.presentation->setShowingTaskDetails(std::nullopt);
        // Forgetting the inspected task makes placeInspector() build its view again, even if the
        // same task was already open.
        m_inspectedID.clear();
        refresh();
    }
}

// Opens, replaces or closes the task dialog so that it matches the presentation's current request.
// A request from another origin counts as none here, so a dialog still open on this window is
// closed.
void TasksWindow::showTaskSheet()
{
    if (!m_parts.presentation || !m_parts.taskSheet)
        return;
    const std::optional<TaskDialogRequest> &request = m_parts.presentation->taskDialog();
    if (!request || request->origin != TaskDialogRequest::Origin::tasks) {
        if (m_sheet)
            m_sheet->done(QDialog::Rejected);
        return;
    }
    // The signal may arrive again for the request already on screen; returning here keeps the open
    // dialog and what was typed in it.
    if (m_sheet && m_sheetRequestID == request->id)
        return;
    if (m_sheet)
        m_sheet->done(QDialog::Rejected);
    QDialog *sheet = m_parts.taskSheet(*request, m_undo, this);
    if (!sheet)
        return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    m_sheetRequestID = request->id;
    connect(sheet, &QDialog::finished, this, [this, id = request->id] {
        // The request is cleared only if it is still the one this dialog was opened for. When a
        // newer request replaces the dialog, the old one finishes while the new request is already
        // in place, and without the comparison of ids it would wipe that out.
        if (m_parts.presentation && m_parts.presentation->taskDialog() && m_parts.presentation->taskDialog()->id == id)
            m_parts.presentation->setTaskDialog(std::nullopt);
    });
    sheet->open();
}

void TasksWindow::followMainWindow() { showMissed(); }

// Shows the missed reminders and in-app alerts here unless the main window is on screen to do so.
// If nothing is waiting the sheet is rejected; if the main window has taken over it is merely
// hidden, so that the same sheet can come back once that window is gone.
void TasksWindow::showMissed()
{
    ReminderScheduler *reminders = m_parts.tasks.reminders;
    const bool waiting = reminders && (!reminders->missed().empty() || !reminders->inAppAlerts().empty());
    const bool mainShows = m_parts.mainWindowOnScreen && m_parts.mainWindowOnScreen();
    if (!waiting || mainShows) {
        if (m_missed && !waiting)
            m_missed->reject();
        else if (m_missed)
            m_missed->hide();
        return;
    }
    if (!m_missed) {
        auto *sheet = new MissedRemindersSheet(m_parts.tasks, m_undo, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_missed = sheet;
    }
    openWithoutTakingTheKeys(m_missed);
}

void TasksWindow::addQuickTask()
{
    submitQuickAdd(false);
}

// Adds the typed title as an inbox task with what the current view implies: due today in Today,
// due tomorrow in Upcoming, flagged in Flagged, and otherwise neither. `now` selects the
// controller's immediate call, for the flush before quitting.
void TasksWindow::submitQuickAdd(bool now)
{
    const QString title = m_quickAdd->text();
    // Cleared before the task is handed on, so that hiding the window or a flush right after finds
    // the field empty and doesn't add the title a second time.
    m_quickAdd->clear();
    const QTimeZone zone = repository().timeZone();
    const LocalDate today = LocalDate::in(repository().now(), zone);
    const QString zoneID = QString::fromUtf8(zone.id());
    std::optional<When> due;
    const TaskView view = m_state->view();
    if (view == TaskView::today)
        due = When::date(today, zoneID);
    else if (view == TaskView::upcoming)
        due = When::date(today.addingDays(1), zoneID);
    if (now)
        m_parts.tasks.tasks->addInboxTaskNow(title, due, view == TaskView::flagged, m_undo);
    else
        m_parts.tasks.tasks->addInboxTask(title, due, view == TaskView::flagged, m_undo);
}

void TasksWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Closing the window (or its going with a locked library) would take a title typed in quick
    // add with it: it is added as Return adds it. A minimised window keeps it in the field.
    if (!event->spontaneous() && !m_quickAdd->text().isEmpty())
        submitQuickAdd(false);
}

// Turns a group into the request its add button makes. A day passes on its date and an assignee
// group its assignee; the other kinds, notes included, start from the general request.
TaskDialogRequest TasksWindow::groupRequest(const TaskGroup::Key &key)
{
    using Context = TaskDialogRequest::Context;
    switch (key.kind) {
    case TaskGroup::Key::Kind::day:
        return TaskDialogRequest::make(Context::date(key.day), TaskDialogRequest::Origin::tasks);
    case TaskGroup::Key::Kind::assignee:
        return TaskDialogRequest::make(Context::global(), TaskDialogRequest::Origin::tasks, key.assignee);
    case TaskGroup::Key::Kind::all:
    case TaskGroup::Key::Kind::overdue:
    case TaskGroup::Key::Kind::noDate:
    case TaskGroup::Key::Kind::note:
        break;
    }
    return TaskDialogRequest::make(Context::global(), TaskDialogRequest::Origin::tasks);
}

void TasksWindow::newTask(const TaskDialogRequest &request)
{
    m_parts.tasks.tasks->requestTaskDialog(request);
}

// Stores a snapshot of each task before it is changed. The record comes from the repository, not
// from the caller's possibly older copy, and a task already in `kept` keeps its first snapshot.
// Tasks the repository no longer has are skipped.
void TasksWindow::keep(const std::vector<TaskRecord> &tasks)
{
    for (const TaskRecord &task : tasks)
        if (!m_state->kept.contains(task.id))
            if (const auto current = repository().tasks().constFind(task.id); current != repository().tasks().cend())
                m_state->kept.insert(task.id, *current);
}

// Completes an open task or reopens a completed one, and does nothing for an id the repository
// doesn't have. The completed state is read once before submitting, since the command, its undo
// and its name must all come from the state before the change.
void TasksWindow::toggle(const QString &taskID)
{
    const auto found = repository().tasks().constFind(taskID);
    if (found == repository().tasks().cend())
        return;
    keep({*found});
    const bool completed = found->isCompleted();
    TaskRepository::Submission how;
    // The two directions use different inverses: completing is undone by Uncomplete, while
    // reopening is undone by Complete. Reopen is a user's action of its own and isn't used as an
    // undo.
    how.undo = completed ? TaskCommand(TaskCommand::Complete{taskID}) : TaskCommand(TaskCommand::Uncomplete{taskID});
    how.undoStack = m_undo;
    how.actionName = completed ? QStringLiteral("Reopen Task") : QStringLiteral("Complete Task");
    how.operationID = ID::make();
    repository().submit(completed ? TaskCommand(TaskCommand::Reopen{taskID}) : TaskCommand(TaskCommand::Complete{taskID}),
                        how);
}

void TasksWindow::trash(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    TaskRepository::Submission how;
    how.undo = TaskCommand(TaskCommand::Restore{ids});
    how.undoStack = m_undo;
    how.actionName = QStringLiteral("Delete Task");
    how.operationID = ID::make();
    // The ids leave the selection and the snapshots before the command is sent, so that a refresh
    // set off by the submission no longer finds them there. `ids` is the caller's list and not the
    // selection itself, which makes removing during the loop sound.
    for (const QString &id : ids) {
        m_state->selection.remove(id);
        m_state->kept.remove(id);
    }
    repository().submit(TaskCommand::Trash{ids}, how);
}

// Sends the task through the trash and back, as two commands that each have an operation id of
// their own. The trashing has to come first, as the restoring acts on a trashed task. Neither has
// an undo command or a stack, so this doesn't appear under Undo.
void TasksWindow::putBack(const QString &taskID)
{
    TaskRepository::Submission first;
    first.operationID = ID::make();
    repository().submit(TaskCommand::Trash{{taskID}}, first);
    TaskRepository::Submission second;
    second.operationID = ID::make();
    repository().submit(TaskCommand::Restore{{taskID}}, second);
}

void TasksWindow::attachTableAccessibility()
{
    // The rows are painted: a screen reader gets each row's check, note link and texts as its
    // children, and the headers with their sort.
    PaintedRowsSource source;
    source.rows = [this] {
        std::vector<QModelIndex> rows;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            const QModelIndex top = m_model->index(r, 0);
            rows.push_back(top);
            // In a flat table the top rows are the tasks themselves and have no children.
            // Otherwise the tasks follow their header only while the group is expanded, so the
            // list matches the rows on screen from top to bottom.
            if (!m_model->flat() && m_table->isExpanded(top))
                for (int t = 0; t < m_model->rowCount(top); ++t)
                    rows.push_back(m_model->index(t, 0, top));
        }
        return rows;
    };
    source.headers = [this] {
        std::vector<PaintedControl> headers;
        QHeaderView *header = m_columnHeader;
        if (header->isHidden())
            return headers;
        // Above the table, in its viewport's coordinates.
        const QPoint origin = m_table->viewport()->mapFromGlobal(header->viewport()->mapToGlobal(QPoint(0, 0)));
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (m_table->isColumnHidden(c))
                continue;
            PaintedControl cell;
            cell.role = QAccessible::ColumnHeader;
            const QString spoken = m_model->headerData(c, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            cell.name = spoken.isEmpty() ? m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : spoken;
            cell.rect = QRect(origin.x() + header->sectionViewportPosition(c), origin.y(), header->sectionSize(c),
                              header->viewport()->height());
            // Only the two sortable columns can be pressed. The press emits the header's own
            // signal, so it runs the same handler as a click, including the flip of direction on a
            // second press.
            if (c == TaskTableModel::titleColumn || c == TaskTableModel::dueColumn)
                cell.press = [header, c] { emit header->sectionClicked(c); };
            headers.push_back(std::move(cell));
        }
        return headers;
    };
    source.controls = [this](const QModelIndex &row) {
        std::vector<PaintedControl> controls;
        const QRect rect = m_table->visualRect(row);
        if (const TaskGroup *group = m_model->group(row)) {
            const QString title = row.data(TaskTableModel::GroupTitleRole).toString();
            const bool open = m_table->isExpanded(row);
            const QString key = row.data(TaskTableModel::GroupKeyRole).toString();
            // Collapsing from a screen reader goes through the saved set by key. The key is copied
            // as text, so it still names the right group if the rows have been rebuilt in the
            // meantime.
            controls.push_back({QAccessible::Button, (open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + title,
                                std::nullopt, true, QRect(), [this, key] { toggleCollapsed(key); }});
            QStyleOptionViewItem option;
            option.initFrom(m_table->viewport());
            option.rect = rect;
            controls.push_back({QAccessible::Button, QStringLiteral("New Task in ") + title, std::nullopt, true,
                                TaskTableRow::addButtonRect(option, row),
                                [this, key = group->key] { newTask(groupRequest(key)); }});
            return controls;
        }
        const TaskRecord *task = m_model->task(row);
        if (!task)
            return controls;
        const QString id = task->id;
        const bool completed = task->isCompleted();
        // The check's area is the full height of the row and 4 + 24 = 28 pixels wide from its left
        // edge.
        controls.push_back({QAccessible::CheckBox,
                            (completed ? QStringLiteral("Reopen ") : QStringLiteral("Complete ")) + task->title, completed,
                            true, QRect(rect.left(), rect.top(), 4 + TaskTableRow::checkWidth, rect.height()),
                            [this, id] { toggle(id); }});
        const auto text = [&](int column) {
            return row.siblingAtColumn(column).data(Qt::AccessibleTextRole).toString();
        };
        controls.push_back({QAccessible::StaticText, text(TaskTableModel::dueColumn), std::nullopt, true,
                            m_table->visualRect(row.siblingAtColumn(TaskTableModel::dueColumn)), {}});
        // The note cell is reported as a link and opens the task by its own id, as a click on the
        // painted cell does.
        controls.push_back({QAccessible::Link, text(TaskTableModel::noteColumn), std::nullopt, true,
                            m_table->visualRect(row.siblingAtColumn(TaskTableModel::noteColumn)),
                            [this, id] { m_parts.tasks.tasks->openTask(id); }});
        controls.push_back({QAccessible::StaticText, text(TaskTableModel::assigneeColumn), std::nullopt, true,
                            m_table->visualRect(row.siblingAtColumn(TaskTableModel::assigneeColumn)), {}});
        return controls;
    };
    PaintedRows::attach(m_table, std::move(source));
}

// remove() tells whether the key was in the set; if it wasn't, the group was open and the key is
// added. Here the state changes first and refresh() then moves the tree, the reverse of a click on
// the tree's own arrow.
void TasksWindow::toggleCollapsed(const QString &key)
{
    QSet<QString> keys = m_state->collapsed();
    if (!keys.remove(key))
        keys.insert(key);
    m_state->setCollapsed(keys);
    refresh();
}

// Decides which tasks a row's menu acts on. With A, B and C selected, a click on B means all
// three, while a click on an unselected D means D alone and leaves the selection as it is. Records
// are read afresh from the repository, and ids it no longer has are dropped.
std::vector<TaskRecord> TasksWindow::targets(const TaskRecord &clicked) const
{
    const QStringList listed = listedSelection();
    if (!listed.contains(clicked.id) || listed.size() < 2)
        return {clicked};
    std::vector<TaskRecord> out;
    for (const QString &id : listed)
        if (const auto found = repository().tasks().constFind(id); found != repository().tasks().cend())
            out.push_back(*found);
    return out;
}

// The selected tasks that the table lists at the moment. The selection may also hold tasks that a
// filter or another view leaves out, and going through this list keeps Delete and the menu from
// touching tasks the user can't see. The order is that of a hash set, so it isn't the order of the
// rows.
QStringList TasksWindow::listedSelection() const
{
    QStringList ids;
    for (const QString &id : std::as_const(m_state->selection))
        if (m_model->indexOf(id).isValid())
            ids.append(id);
    return ids;
}

// Runs one change over several tasks. `commands` gives each task its command and the inverse, or
// nothing to skip it. The macro makes whatever is pushed on the undo stack in between a single
// step, so one Undo takes back the whole batch.
void TasksWindow::change(const std::vector<TaskRecord> &targets, const QString &actionName,
                         const std::function<std::optional<std::pair<TaskCommand, TaskCommand>>(const TaskRecord &)> &commands)
{
    keep(targets);
    if (m_undo)
        m_undo->beginMacro(actionName);
    for (const TaskRecord &target : targets) {
        const auto pair = commands(target);
        if (!pair)
            continue;
        TaskRepository::Submission how;
        how.undo = pair->second;
        how.undoStack = m_undo;
        how.actionName = actionName;
        how.operationID = ID::make();
        repository().submit(pair->first, how);
    }
    if (m_undo)
        m_undo->endMacro();
}

// Builds the menu for a clicked task, or for the whole selection if it is part of it. The targets
// are fixed when the menu is built and copied into the actions, which run later, so what the
// labels promised is what gets changed.
QMenu *TasksWindow::menu(const TaskRecord &clicked, QWidget *parent)
{
    const std::vector<TaskRecord> targets = this->targets(clicked);
    auto *menu = new QMenu(parent);
    using Pair = std::optional<std::pair<TaskCommand, TaskCommand>>;
    // Reopen is offered only if every target is completed. In a mixed selection the entry is
    // Complete, and the tasks already completed are passed over below, so they get neither a
    // command nor an undo that would reopen them.
    const bool allCompleted = std::all_of(targets.begin(), targets.end(), [](const TaskRecord &t) { return t.isCompleted(); });
    if (allCompleted)
        menu->addAction(QStringLiteral("Reopen"), this, [this, targets] {
            change(targets, QStringLiteral("Reopen Task"), [](const TaskRecord &t) -> Pair {
                return std::pair{TaskCommand(TaskCommand::Reopen{t.id}), TaskCommand(TaskCommand::Complete{t.id})};
            });
        });
    else
        menu->addAction(QStringLiteral("Complete"), this, [this, targets] {
            change(targets, QStringLiteral("Complete Task"), [](const TaskRecord &t) -> Pair {
                if (t.isCompleted())
                    return std::nullopt;
                return std::pair{TaskCommand(TaskCommand::Complete{t.id}), TaskCommand(TaskCommand::Uncomplete{t.id})};
            });
        });
    if (targets.size() == 1)
        menu->addAction(QStringLiteral("Edit Task\u2026"), this, [this, id = clicked.id] {
            newTask(TaskDialogRequest::make(TaskDialogRequest::Context::edit(id), TaskDialogRequest::Origin::tasks));
        });
    QMenu *priority = menu->addMenu(QStringLiteral("Priority"));
    // Captures its own copy of the targets, and the menu actions below copy this lambda in turn,
    // so nothing refers to the locals of menu() after it has returned.
    const auto setPriority = [this, targets](std::optional<TaskPriority> value, const QString &name) {
        change(targets, name, [value](const TaskRecord &t) -> Pair {
            // The undo carries each task's own old priority: with one task at high and one
            // without, setting both to low and undoing gives back high and none. The due date and
            // the flag below work in the same way.
            return std::pair{TaskCommand(TaskCommand::Update{t.id, TaskPatch{.priority = value}}),
                             TaskCommand(TaskCommand::Update{t.id, TaskPatch{.priority = t.priority}})};
        });
    };
    priority->addAction(QStringLiteral("High"), this, [=] { setPriority(TaskPriority::high, QStringLiteral("Set Priority")); });
    priority->addAction(QStringLiteral("Medium"), this, [=] { setPriority(TaskPriority::medium, QStringLiteral("Set Priority")); });
    priority->addAction(QStringLiteral("Low"), this, [=] { setPriority(TaskPriority::low, QStringLiteral("Set Priority")); });
    priority->addSeparator();
    priority->addAction(QStringLiteral("No Priority"), this, [=] { setPriority(std::nullopt, QStringLiteral("Clear Priority")); });
    // A mixed selection gets Flag, which sets the flag on all of them; Remove Flag appears only
    // when each target has one. The direction is fixed here and is not worked out per task.
    const bool allFlagged = std::all_of(targets.begin(), targets.end(), [](const TaskRecord &t) { return t.flagged; });
    menu->addAction(allFlagged ? QStringLiteral("Remove Flag") : QStringLiteral("Flag"), this, [this, targets, allFlagged] {
        change(targets, allFlagged ? QStringLiteral("Remove Flag") : QStringLiteral("Flag Task"),
               [flag = !allFlagged](const TaskRecord &t) -> Pair {
                   return std::pair{TaskCommand(TaskCommand::Update{t.id, TaskPatch{.flagged = flag}}),
                                    TaskCommand(TaskCommand::Update{t.id, TaskPatch{.flagged = t.flagged}})};
               });
    });
    QMenu *due = menu->addMenu(QStringLiteral("Due"));
    const QTimeZone zone = repository().timeZone();
    // Today is taken in the repository's time zone when the menu is built, and Tomorrow and Next
    // Week are 1 and 7 calendar days after it. The zone's id goes into the due date together with
    // the day.
    const LocalDate today = LocalDate::in(repository().now(), zone);
    const QString zoneID = QString::fromUtf8(zone.id());
    const auto setDue = [this, targets](std::optional<When> value, const QString &name) {
        change(targets, name, [value](const TaskRecord &t) -> Pair {
            return std::pair{TaskCommand(TaskCommand::Update{t.id, TaskPatch{.due = value}}),
                             TaskCommand(TaskCommand::Update{t.id, TaskPatch{.due = t.due}})};
        });
    };
    for (const auto &[label, days] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("Today"), 0}, {QStringLiteral("Tomorrow"), 1}, {QStringLiteral("Next Week"), 7}})
        due->addAction(label, this, [=, d = days] { setDue(When::date(today.addingDays(d), zoneID), QStringLiteral("Set Due Date")); });
    due->addSeparator();
    due->addAction(QStringLiteral("No Due Date"), this, [=] { setDue(std::nullopt, QStringLiteral("Remove Due Date")); });
    menu->addSeparator();
    // Opening in the note and copying a link make sense for one task only, so they are left out
    // for several, like Edit above.
    if (targets.size() == 1) {
        menu->addAction(QStringLiteral("Open in Note"), this, [this, id = clicked.id] { m_parts.tasks.tasks->openTask(id); });
        menu->addAction(QStringLiteral("Copy Link"), this, [this, task = clicked] { m_parts.tasks.tasks->copyLink(task); });
        menu->addSeparator();
    }
    QStringList ids;
    for (const TaskRecord &t : targets)
        ids.append(t.id);
    // The ids are copied for the delete action, so they stay as the label counted them even if the
    // selection changes while the menu is open.
    menu->addAction(targets.size() == 1 ? QStringLiteral("Delete Task") : QStringLiteral("Delete %1 Tasks").arg(targets.size()),
                    this, [this, ids] { trash(ids); });
    return menu;
}

} // namespace tovra
