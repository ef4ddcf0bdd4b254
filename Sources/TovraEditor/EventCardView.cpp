/*
 * Shows an event attachment as a card with a colour bar, title, time, status, detail rows and
 * buttons, and offers the same actions to assistive technologies. Every refresh goes through
 * reload, which rebuilds texts, colours and rows from the attachment and then calls layoutCard to
 * place and shorten them. The card keeps only what it displays; clicks go to EventEditing or the
 * event provider, through a text view that is looked up afresh each time because it may have gone.
 * The rows and the line data behind them share one index.
 */
#include "TovraEditor/EventCardView.h"

#include "TovraEditor/EventEditing.h"
#include "TovraEditor/SignatureInk.h"
#include "TovraEditor/TovraTextView.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tovra {

namespace {

// These strings are both the names offered to assistive technologies and the keys that
// performAccessibilityAction compares, so the two sides must use the same constants.
const QString joinMeetingName = QStringLiteral("Join Meeting");
const QString showDetailsName = QStringLiteral("Show details");
const QString hideDetailsName = QStringLiteral("Hide details");
const QString linkedNotesName = QStringLiteral("Linked Notes");
const QString unlinkEventName = QStringLiteral("Unlink Event");

// An amount of 0 gives the first colour and 1 the second; at 0.45 each channel moves 45 percent of
// the way. Alpha is not carried over, so the result is opaque.
QColor eventCardBlend(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// The text colour moved toward the background: secondary (0.45) or tertiary (0.7) text.
QColor eventCardSecondary(const QPalette &palette, double toward = 0.45)
{
    return eventCardBlend(palette.color(QPalette::Text), palette.color(QPalette::Base), toward);
}

// The card's small drawn symbols: a chevron right or down, and three dots in a circle.
QIcon eventCardSymbol(const QString &name, const QColor &color)
{
    // Shapes are drawn in a 32 by 32 space and scaled down to the icon size of the button that
    // shows them.
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (name == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(20, 16), QPointF(12, 24)}));
    } else if (name == QLatin1String("chevron.down")) {
        p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(16, 20), QPointF(24, 12)}));
    } else {
        // Any name other than the two chevrons ends up here. The pen is dropped after the ring so
        // that the dots are filled without an outline.
        p.setPen(QPen(color, 2.2));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {10.0, 16.0, 22.0})
            p.drawEllipse(QPointF(x, 16), 2.1, 2.1);
    }
    return QIcon(pixmap);
}

// Sizes are in pixels because layoutCard places the labels in rows of fixed pixel height.
QFont eventCardFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

void eventCardSetColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    // Inside the text the labels draw with the text role, elsewhere with the window's.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

// The card as one group for assistive technologies, with the card's own actions.
class EventCardAccessible final : public QAccessibleWidget {
public:
    explicit EventCardAccessible(EventCardView *card) : QAccessibleWidget(card, QAccessible::Grouping) {}
    // The cast holds because the constructor accepts only an EventCardView.
    EventCardView *card() const { return static_cast<EventCardView *>(widget()); }
    // The list is asked for on each call, so it follows the content, the collapsed flag and
    // whether the view is editable.
    QStringList actionNames() const override { return card()->accessibilityActions(); }
    void doAction(const QString &name) override { card()->performAccessibilityAction(name); }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *eventCardAccessibilityFactory(const QString &, QObject *object)
{
    if (auto *card = qobject_cast<EventCardView *>(object))
        return new EventCardAccessible(card);
    // Null tells Qt that this factory does not handle the object, which leaves other widgets with
    // their usual interfaces.
    return nullptr;
}

} // namespace

EventCardView::EventCardView(std::shared_ptr<const EventAttachment> attachment, QWidget *parent)
    : QWidget(parent), m_attachment(std::move(attachment))
{
    // The static initialiser runs once per process, so creating more cards does not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(eventCardAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("eventCard"));
    // Without its own cursor the card would take its parent's.
    setCursor(Qt::ArrowCursor);

    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("eventDisclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setIconSize(QSize(12, 12));
    // None of the card's buttons accepts focus, so clicking one leaves the keyboard focus where it
    // was.
    m_disclosure->setFocusPolicy(Qt::NoFocus);
    connect(m_disclosure, &QToolButton::clicked, this, &EventCardView::toggleCollapsed);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("eventTitle"));
    m_title->setFont(eventCardFont(font(), 13, QFont::Bold));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("eventStatus"));
    m_status->setFont(eventCardFont(font(), 11, QFont::DemiBold));
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("eventTime"));
    m_time->setFont(eventCardFont(font(), 12));

    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("eventActions"));
    m_more->setAutoRaise(true);
    m_more->setIconSize(QSize(15, 15));
    m_more->setAccessibleName(QStringLiteral("Event actions"));
    m_more->setToolTip(QStringLiteral("Event actions"));
    m_more->setFocusPolicy(Qt::NoFocus);
    connect(m_more, &QToolButton::clicked, this, &EventCardView::showMenu);

    m_join = new QPushButton(joinMeetingName, this);
    m_join->setObjectName(QStringLiteral("eventJoin"));
    m_join->setFont(eventCardFont(font(), 11));
    m_join->setFocusPolicy(Qt::NoFocus);
    // Stays hidden until reload meets a join line.
    m_join->hide();
    connect(m_join, &QPushButton::clicked, this, &EventCardView::join);

    // Comes last because reload uses every child created above.
    reload();
}

EventCardView::~EventCardView() = default;

bool EventCardView::isDark() const
{
    return SignatureInk::isDark(palette());
}

// Safe to repeat: fonts, texts, colours and visibility are set again on both branches, so nothing
// from an earlier state, such as a struck-out title, carries over when the content changes kind.
void EventCardView::reload()
{
    const EventCardContent &content = m_attachment->content();
    const bool collapsed = m_attachment->block().collapsed;
    const QPalette &pal = palette();
    QString status;
    if (content.kind != EventCardContent::Kind::event) {
        const bool loading = content.kind == EventCardContent::Kind::loading;
        QFont f = eventCardFont(font(), 13, QFont::Bold);
        m_title->setFont(f);
        // Full texts are kept in members and not set on the labels here, because layoutCard
        // shortens them to the current width and needs the original after each resize.
        m_titleText = QStringLiteral("Calendar event");
        eventCardSetColor(m_title, eventCardSecondary(pal));
        m_timeText = loading ? QStringLiteral("Loading…") : QStringLiteral("Not available on this computer or account");
        m_neutral = true;
        // Without an event there are no detail lines, so there is nothing to unfold.
        m_disclosure->hide();
        setAccessibleName(loading ? QStringLiteral("Calendar event, loading")
                                  : QStringLiteral("Calendar event, not available"));
    } else {
        const CalendarEvent &event = content.event;
        const QString title = event.title.isEmpty() ? QStringLiteral("Untitled event") : event.title;
        QFont f = eventCardFont(font(), 13, QFont::Bold);
        f.setStrikeOut(event.isCancelled());
        m_title->setFont(f);
        m_titleText = title;
        eventCardSetColor(m_title, event.isCancelled() ? eventCardSecondary(pal) : pal.color(QPalette::Text));
        const QString when = EventDateText::describe(event.time, QTimeZone::systemTimeZone(), QLocale());
        QStringList parts{when};
        if (content.calendar && !content.calendar->isEmpty())
            parts << *content.calendar;
        m_timeText = parts.join(QStringLiteral(" \u00B7 "));
        status = EventCard::statusText(content);
        const std::optional<QColor> color =
            content.color ? EventCard::colorFromHex(*content.color) : std::optional<QColor>();
        // A missing or unreadable calendar colour falls back to this blue.
        m_color = color.value_or(QColor(0x00, 0x7A, 0xFF));
        m_neutral = false;
        m_disclosure->show();
        // The spoken name joins title, time and any status with commas, for example "Calendar
        // event: Standup", then the time, then "Canceled". It uses the full title even when the
        // label shows a shortened one.
        setAccessibleName(QStringLiteral("Calendar event: ") + title + QStringLiteral(", ") + when
                          + (status.isEmpty() ? QString() : QStringLiteral(", ") + status));
    }
    eventCardSetColor(m_time, eventCardSecondary(pal));
    eventCardSetColor(m_status, eventCardSecondary(pal));
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_disclosure->setIcon(eventCardSymbol(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                          eventCardSecondary(pal)));
    m_disclosure->setAccessibleName(collapsed ? showDetailsName : hideDetailsName);
    m_more->setIcon(eventCardSymbol(QStringLiteral("ellipsis.circle"), eventCardSecondary(pal)));

    // Row labels are made anew on each reload. Deleting them also removes them from this widget's
    // children, and the list is cleared so that layoutCard meets no dangling pointers.
    for (QLabel *label : m_lines)
        delete label;
    m_lines.clear();
    m_join->hide();
    // Uses the same function that the attachment measures with, so the rows shown match the height
    // it asks for.
    m_shownLines = EventCard::detailLines(content, collapsed);
    for (const EventCardLine &line : m_shownLines) {
        // A join line keeps its place with an empty label.
        auto *label = new QLabel(this);
        label->setFont(eventCardFont(font(), 12));
        eventCardSetColor(label, eventCardSecondary(pal));
        if (line.kind == EventCardLine::Kind::join)
            m_join->show();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        label->show();
        m_lines.push_back(label);
    }
    TovraTextView *view = m_attachment->textView();
    // Without an event the button remains only in an editable view, which matches
    // accessibilityActions, where unlinking is then the one action left.
    m_more->setVisible(content.kind == EventCardContent::Kind::event || (view && view->isEditable()));
    // A reload may change texts and rows without any resize, so the layout has to be run here as
    // well.
    layoutCard();
    update();
}

// Uses fixed offsets from both edges and can run any number of times, since it shortens from the
// stored full texts and not from what the labels show.
void EventCardView::layoutCard()
{
    const int w = width();
    m_disclosure->setGeometry(8, 6, 16, 18);
    m_more->setGeometry(w - 28, 5, 22, 20);
    // Tests isHidden and not isVisible, because a label meant to be seen is not yet visible before
    // the card itself is shown.
    const int statusWidth = m_status->isHidden() ? 0 : m_status->sizeHint().width();
    m_status->setGeometry(w - 32 - statusWidth, 8, statusWidth, 14);
    const int s = m_status->isHidden() ? 0 : statusWidth + 8;
    // At a width of 400 with a status 60 wide, the status starts at 308 and the title gets 400 -
    // 64 - 68 = 268, ending at 298. The floor of 20 keeps the width positive on a very narrow
    // card.
    const int titleWidth = std::max(w - 64 - s, 20);
    m_title->setGeometry(30, 5, titleWidth, 18);
    const auto elide = [](QLabel *label, const QString &text, int width) {
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
        label->setText(shown);
        // Only a shortened text gets a tooltip; an empty string clears one left from a narrower
        // layout.
        label->setToolTip(shown == text ? QString() : text);
    };
    elide(m_title, m_titleText, titleWidth);
    const int textWidth = std::max(w - 40, 20);
    m_time->setGeometry(30, 24, textWidth, 16);
    elide(m_time, m_timeText, textWidth);
    for (std::size_t i = 0; i < m_lines.size() && i < m_shownLines.size(); ++i) {
        // The 18 pixel step matches EventCard::lineHeight. Two lines make a card 92 high, with the
        // second row at 68 to 84. Changing the step or the offset of 50 means changing the height
        // formula too.
        const int y = 50 + 18 * int(i);
        m_lines[i]->setGeometry(30, y, textWidth, 16);
        // The button is 20 high against a row of 16, so it starts 2 pixels higher to stay centred
        // on its row.
        if (m_shownLines[i].kind == EventCardLine::Kind::join)
            m_join->setGeometry(28, y - 2, 110, 20);
        else
            elide(m_lines[i], m_shownLines[i].text, textWidth);
    }
}

void EventCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void EventCardView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Label and icon colours are computed from the palette and stored, so they would stay as they
    // were after a theme change. The reload sets palettes on the children only, so it does not
    // trigger this event on the card again.
    if (event->type() == QEvent::PaletteChange)
        reload();
}

void EventCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF bounds = rect();
    QPainterPath card;
    card.addRoundedRect(bounds, 8, 8);
    p.fillPath(card, eventCardBlend(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.04));
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset keeps the one pixel outline inside the widget, where it would otherwise
    // be cut in half at the edges.
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The colour bar, clipped to the card's rounded corners.
    p.setClipPath(card);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, 4, bounds.height()), 2, 2);
    p.fillPath(bar, m_neutral ? eventCardSecondary(pal, 0.7) : m_color);
}

void EventCardView::mousePressEvent(QMouseEvent *event)
{
    if (TovraTextView *view = m_attachment->textView())
        EventEditing::selectCard(*view, *m_attachment);
    // Accepting the press, even when the view has gone, stops it from travelling on to the parent
    // widget.
    event->accept();
}

// The card does not flip its own state: the change goes through EventEditing, and the card shows
// the new flag when the attachment reloads it.
void EventCardView::toggleCollapsed()
{
    if (TovraTextView *view = m_attachment->textView())
        EventEditing::toggleEventCard(*view, *m_attachment);
}

void EventCardView::showMenu()
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    std::unique_ptr<QMenu> menu = EventEditing::eventMenu(*view, *m_attachment);
    if (!menu)
        return;
    // popup returns at once while the menu is still open, so a unique_ptr would destroy the menu
    // at the end of this method. Ownership passes to the menu itself, which is deleted when it
    // closes.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(mapToGlobal(QPoint(m_more->geometry().left(), m_more->geometry().bottom())));
}

void EventCardView::join()
{
    TovraTextView *view = m_attachment->textView();
    EventProvider *provider = view ? view->eventProvider() : nullptr;
    // The link is worked out again from the current content, so a click after a content change
    // opens the present link or nothing.
    if (const auto url = EventCard::joinURL(m_attachment->content()); url && provider)
        provider->openConference(*url);
}

QStringList EventCardView::accessibilityActions() const
{
    QStringList actions;
    if (m_attachment->content().kind == EventCardContent::Kind::event) {
        // Join is offered only when the link passes the same test that adds the join row. A
        // collapsed card still offers it, although the row and its button are hidden.
        if (EventCard::joinURL(m_attachment->content()))
            actions << joinMeetingName;
        // Exactly one of the two names is offered, depending on the collapsed flag.
        actions << (m_attachment->block().collapsed ? showDetailsName : hideDetailsName) << linkedNotesName;
    }
    TovraTextView *view = m_attachment->textView();
    if (view && view->isEditable())
        actions << unlinkEventName;
    return actions;
}

bool EventCardView::performAccessibilityAction(const QString &name)
{
    // Checks against the actions offered now, since a client may hold an older list. "Show
    // details" on a card that is already open is refused here, so the shared toggle below cannot
    // close it by mistake.
    if (!accessibilityActions().contains(name))
        return false;
    TovraTextView *view = m_attachment->textView();
    if (name == joinMeetingName) {
        join();
    } else if (name == showDetailsName || name == hideDetailsName) {
        toggleCollapsed();
    } else if (name == linkedNotesName) {
        EventProvider *provider = view ? view->eventProvider() : nullptr;
        if (!view)
            return false;
        if (provider)
            provider->showLinkedNotes(m_attachment->block().linkID, this, &view->eventCards());
    } else if (name == unlinkEventName && view) {
        EventEditing::unlinkEvent(*view, *m_attachment);
    }
    return true;
}

} // namespace tovra
