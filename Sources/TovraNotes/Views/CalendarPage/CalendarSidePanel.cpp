/*
 * Builds the scrolling column beside the calendar: a small month, switches for the local events
 * and tasks, one section per calendar connection, and the connect options. The month, the local
 * switches and the connect options are made once, while rebuild() throws away and remakes the
 * connection sections whenever the service signals a change. Clicks on the two local switches
 * leave through the panel's own signals, and their state comes back in through setSources(). A
 * connected calendar's switch calls the service directly.
 */
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraFoundation/UserText.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"
#include "TovraPlatform/RelativeTime.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace tovra {

namespace {

// The ignored width policy and the minimum width of 1 keep a long heading from widening the
// column. Plain text format shows an account name containing markup characters literally.
QLabel *sidePanelHeader(const QString &text, int bottom, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(0, 0, 0, bottom);
    label->setText(text);
    label->setAccessibleDescription(QStringLiteral("Heading"));
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A connection's header: its provider's mark drawn before the account, in the secondary colour.
// Painted, not a label, so that screen readers hear the account alone.
class ProviderHeader : public QWidget {
public:
    ProviderHeader(QString mark, QWidget *parent) : QWidget(parent), m_mark(std::move(mark))
    {
        setProperty("providerMark", m_mark);
    }
    // Used both for painting the mark and for the account's left margin in rebuild(), so the two
    // can't overlap.
    int markWidth() const { return fontMetrics().horizontalAdvance(m_mark); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(0, 0, markWidth(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_mark);
    }

private:
    QString m_mark;
};

} // namespace

SourceToggle::SourceToggle(const QString &title, std::optional<QString> color, QWidget *parent)
    : QAbstractButton(parent), m_color(std::move(color))
{
    setText(title);
    setCheckable(true);
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Show ") + title);
    // Follows toggled rather than clicked, so the tooltip also changes when code calls
    // setChecked(). The setChecked(true) above ran before this connection, hence the direct call
    // below.
    connect(this, &QAbstractButton::toggled, this, &SourceToggle::updateHelp);
    updateHelp();
}

QColor SourceToggle::color() const { return calendarColor(m_color); }

QSize SourceToggle::sizeHint() const
{
    // 14 px of square plus a 10 px gap, the same 24 px at which paintEvent() starts the text.
    return {14 + 10 + fontMetrics().horizontalAdvance(text()), std::max(30, fontMetrics().height())};
}

// Names what a click will do, not the present state: a checked "Events" reads "Hide Events".
void SourceToggle::updateHelp() { setToolTip((isChecked() ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + text()); }

void SourceToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 1.5 px pen so that the outline stays inside a 14 px box. At a height of
    // 30 the path starts at 8.75 and the stroke covers 8 to 22.
    const QRectF square(0.75, (height() - 14) / 2.0 + 0.75, 12.5, 12.5);
    QPainterPath path;
    path.addRoundedRect(square, 4, 4);
    if (isChecked()) {
        painter.fillPath(path, color());
    } else {
        painter.setPen(QPen(color(), 1.5));
        painter.drawPath(path);
    }
    QColor ink = palette().color(QPalette::Text);
    if (!isChecked())
        ink = palette().color(QPalette::PlaceholderText);
    painter.setPen(ink);
    const QRect text = rect().adjusted(24, 0, 0, 0);
    // The local rectangle hides the text() method, hence this->text().
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(this->text(), Qt::ElideRight, text.width()));
}

CalendarSidePanel::CalendarSidePanel(CalendarService &calendar, MonthGrid month, LocalDate selected, LocalDate today,
                                     QWidget *parent)
    : QScrollArea(parent), m_calendar(calendar)
{
    setObjectName(QStringLiteral("calendarSidePanel"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width and scrolls only vertically, so whatever goes in must
    // be able to shrink to the fixed width.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(width);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(22);

    m_month = new MiniMonthView(month, selected, today, content);
    column->addWidget(m_month);

    auto *local = new QWidget(content);
    auto *localColumn = new QVBoxLayout(local);
    localColumn->setContentsMargins(0, 0, 0, 0);
    localColumn->setSpacing(0);
    localColumn->addWidget(sidePanelHeader(LocalCalendar::name(), 4, local));
    m_events = new SourceToggle(QStringLiteral("Events"), LocalCalendar::eventColor(), local);
    m_events->setObjectName(QStringLiteral("eventsToggle"));
    m_tasks = new SourceToggle(QStringLiteral("Tasks"), LocalCalendar::taskColor(), local);
    m_tasks->setObjectName(QStringLiteral("tasksToggle"));
    localColumn->addWidget(m_events);
    localColumn->addWidget(m_tasks);
    column->addWidget(local);
    // Bound to clicked, which setChecked() doesn't emit, so only a user's action is reported to
    // the page.
    connect(m_events, &SourceToggle::clicked, this, &CalendarSidePanel::showLocalEventsChanged);
    connect(m_tasks, &SourceToggle::clicked, this, &CalendarSidePanel::showTasksChanged);

    // A container of its own lets rebuild() empty this part without touching the blocks above and
    // below it.
    auto *connections = new QWidget(content);
    m_connections = new QVBoxLayout(connections);
    m_connections->setContentsMargins(0, 0, 0, 0);
    m_connections->setSpacing(22);
    column->addWidget(connections);

    m_connect = new QWidget(content);
    auto *connectColumn = new QVBoxLayout(m_connect);
    connectColumn->setContentsMargins(0, 0, 0, 0);
    connectColumn->setSpacing(0);
    connectColumn->addWidget(sidePanelHeader(QStringLiteral("Connect calendar"), 4, m_connect));
    connectColumn->addWidget(new CalendarConnectOptions(calendar, true, m_connect));
    column->addWidget(m_connect);
    column->addStretch(1);
    setWidget(content);

    // Kept in m_outside so that the destructor can cut them. The first rebuild() comes last
    // because it needs m_connections and its parent widget.
    m_outside += connect(&calendar, &CalendarSync::connectionsChanged, this, &CalendarSidePanel::rebuild);
    m_outside += connect(&calendar, &CalendarSync::calendarsChanged, this, &CalendarSidePanel::rebuild);
    m_outside += connect(&calendar, &CalendarSync::refreshingChanged, this, &CalendarSidePanel::rebuild);
    rebuild();
}

QString CalendarSidePanel::status(const CalendarConnection &connection, bool refreshing, Instant now)
{
    // Trouble outranks progress: a failing connection keeps its message even while a refresh is
    // running.
    switch (connection.status) {
    case ConnectionStatus::needsReconnect:
        return QStringLiteral("Sign in again to update \u00B7 showing saved events");
    case ConnectionStatus::failing:
        return QStringLiteral("Couldn't refresh (offline?) \u00B7 showing saved events");
    case ConnectionStatus::connected:
        break;
    }
    if (refreshing)
        return QStringLiteral("Refreshing\u2026");
    if (!connection.lastSuccess)
        return QStringLiteral("Connected");
    // The difference is negative for a past refresh: a success at 1000 seen at 1300 gives -300
    // seconds.
    return QStringLiteral("Updated ") + relativeTime(connection.lastSuccess->secondsSince1970 - now.secondsSince1970);
}

void CalendarSidePanel::setSources(bool showLocalEvents, bool showTasks)
{
    // Emits toggled but not clicked, so the page can push its state in here without getting it
    // back as a change.
    m_events->setChecked(showLocalEvents);
    m_tasks->setChecked(showTasks);
}

std::vector<SourceToggle *> CalendarSidePanel::calendarToggles(const QString &connectionID) const
{
    std::vector<SourceToggle *> out;
    // The Events and Tasks switches carry no connectionID and read as an empty string. The
    // isEmpty() test keeps an empty ID from matching them.
    for (SourceToggle *toggle : widget()->findChildren<SourceToggle *>())
        if (toggle->property("connectionID").toString() == connectionID && !connectionID.isEmpty())
            out.push_back(toggle);
    return out;
}

QLabel *CalendarSidePanel::statusLine(const QString &connectionID) const
{
    for (QLabel *label : widget()->findChildren<QLabel *>())
        if (label->property("statusOf").toString() == connectionID)
            return label;
    return nullptr;
}

void CalendarSidePanel::rebuild()
{
    // takeAt() hands the layout item to the caller, and deleting the item doesn't delete its
    // widget, so both are disposed of.
    while (QLayoutItem *item = m_connections->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // deleteLater() waits for the event loop, which lets a switch finish its click if that
            // click led here. Hiding at once keeps the old section from showing among the new ones
            // meanwhile.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Read once so that all the status lines are measured from the same instant.
    const Instant now = m_calendar.seams().clock();
    QWidget *parent = m_connections->parentWidget();
    for (const CalendarConnection &connection : m_calendar.connections()) {
        auto *section = new QWidget(parent);
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *header = new ProviderHeader(connection.provider == CalendarProviderKind::google      ? QStringLiteral("G")
                                          : connection.provider == CalendarProviderKind::microsoft ? QStringLiteral("O")
                                                                                                   : QStringLiteral("\u25A3"),
                                          section);
        auto *row = new QHBoxLayout(header);
        // The left margin leaves the mark's own width and a 6 px gap free, since the mark is
        // painted rather than laid out.
        row->setContentsMargins(header->markWidth() + 6, 0, 0, 0);
        row->setSpacing(6);
        auto *account = sidePanelHeader(connection.account, 0, header);
        // Elided in the middle, so both ends of the account stay readable. The 32 is the column's
        // two 16 px side margins, and the 24 leaves room for the mark and its gap. The tooltip
        // carries the full account.
        account->setText(account->fontMetrics().elidedText(connection.account, Qt::ElideMiddle, width - 32 - 24));
        row->addWidget(account, 1);
        header->setToolTip(
            asPlainToolTip(CalendarProviderKinds::title(connection.provider) + QStringLiteral(" \u2014 ") + connection.account));
        column->addWidget(header);
        auto *line = new QLabel(status(connection, m_calendar.refreshing(), now), section);
        line->setProperty("statusOf", connection.id);
        line->setWordWrap(true);
        line->setContentsMargins(0, 1, 0, 4);
        QFont caption = line->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        line->setFont(caption);
        if (connection.status == ConnectionStatus::connected)
            line->setStyleSheet(QStringLiteral("color: palette(mid);"));
        else
            showInTint(line, TextTint::orange);
        column->addWidget(line);
        // The service lists the calendars of all connections together, so each section picks out
        // its own and keeps the service's order.
        for (const CalendarInfo &info : m_calendar.calendars()) {
            if (info.connectionID != connection.id)
                continue;
            auto *toggle = new SourceToggle(info.name, info.color, section);
            toggle->setProperty("connectionID", connection.id);
            toggle->setChecked(info.selected);
            // The lambda holds a guarded pointer and its own copy of the calendar's info, because
            // it runs long after this loop. A click once the service is gone does nothing.
            QPointer<CalendarService> service(&m_calendar);
            connect(toggle, &SourceToggle::clicked, this, [service, info](bool on) {
                if (service)
                    service->setVisible(info, on);
            });
            column->addWidget(toggle);
        }
        m_connections->addWidget(section);
    }
    // A hidden widget takes no part in the layout, so without connections the column doesn't keep
    // an empty block with its 22 px spacing.
    m_connections->parentWidget()->setVisible(!m_calendar.connections().empty());
}

// Cut before the members and the base class are torn down, so a late signal from the service can't
// run rebuild() on a half-destroyed panel.
CalendarSidePanel::~CalendarSidePanel() { m_outside.cut(); }

} // namespace tovra
