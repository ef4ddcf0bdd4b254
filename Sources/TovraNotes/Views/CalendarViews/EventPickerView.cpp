/*
 * A text change passes through queryChanged, the pause timer, load and showEvents and ends in
 * updateContent, which picks one of three stacked pages: the list, a short message or the offer to
 * connect. m_generation ties a search to its answer, so an answer overtaken by newer text is
 * dropped. m_events and m_summaries run parallel to the list's rows, which lets a row number stand
 * for an event and lets the delegate paint from the summaries.
 */
#include "TovraNotes/Views/CalendarViews/EventPickerView.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/CalendarViews/EventSummaryRow.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

constexpr int rowPadX = 8;
constexpr int rowPadY = 5;

// Draws each row of the list as the event's summary row, the agenda's.
class SummaryDelegate : public QStyledItemDelegate {
public:
    SummaryDelegate(const std::vector<EventSummary> &rows, QObject *parent) : QStyledItemDelegate(parent), m_rows(rows) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const EventSummary *summary = row(index);
        if (!summary)
            return;
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        // The item carries its text for typing and assistive technology; it is emptied in this
        // copy so that the style draws just the row's background and selection.
        panel.text.clear();
        panel.icon = QIcon();
        const QStyle *style = panel.widget ? panel.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, panel.widget);
        // On the selection's colour the texts take its text colour.
        QPalette palette = option.palette;
        if (option.state & QStyle::State_Selected)
            palette.setColor(QPalette::Text, palette.color(QPalette::HighlightedText));
        const EventSummaryRow::Layout layout = EventSummaryRow::layout(*summary, inner(option.rect), option.font);
        EventSummaryRow::paint(*painter, *summary, layout, EventSummaryRow::styles(*summary, option.font, palette));
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const EventSummary *summary = row(index);
        // A row may be measured before it has a width. 356 equals the picker's 380 less its two 12
        // px margins; the height comes out the same at any width, since the texts are cut and not
        // wrapped.
        const int width = option.rect.width() > 0 ? option.rect.width() : 356;
        if (!summary)
            return {width, 0};
        const EventSummaryRow::Layout layout = EventSummaryRow::layout(*summary, inner(QRect(0, 0, width, 0)), option.font);
        // The top padding is already in layout.bottom, because inner moves the top down by
        // rowPadY. With a title line of 18 px and a caption of 15 px, bottom is 5 + 18 + 2 + 15 =
        // 40 and the row 45 px high.
        return {width, layout.bottom + rowPadY};
    }

private:
    // An index without a summary gives null, which paint and sizeHint turn into nothing drawn and
    // a height of 0.
    const EventSummary *row(const QModelIndex &index) const
    {
        return index.row() >= 0 && index.row() < int(m_rows.size()) ? &m_rows[std::size_t(index.row())] : nullptr;
    }
    static QRect inner(const QRect &rect) { return rect.adjusted(rowPadX, rowPadY, -rowPadX, 0); }

    const std::vector<EventSummary> &m_rows;
};

} // namespace

// Builds the three pages and wires them; no search runs in here. The service is held by reference,
// here and in the default search, so it must outlive the picker.
EventPickerView::EventPickerView(CalendarService &service, std::function<void(std::optional<CalendarEvent>)> onChoose,
                                 QWidget *parent)
    : QFrame(parent), m_service(service), m_onChoose(std::move(onChoose))
{
    setObjectName(QStringLiteral("eventPicker"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(380);
    search = [&service](const QString &query) { return service.pickerEvents(query); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(QStringLiteral("Search events"));
    layout->addWidget(m_query);

    m_content = new QStackedWidget(this);
    auto *listPage = new QWidget(m_content);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    m_list = new QListWidget(listPage);
    m_list->setFixedHeight(260);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not take ownership of a delegate, so the list is made its parent as well.
    m_list->setItemDelegate(new SummaryDelegate(m_summaries, m_list));
    listLayout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), listPage);
    m_insert = new QPushButton(QStringLiteral("Insert"), listPage);
    m_insert->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);
    listLayout->addLayout(buttons);
    m_content->addWidget(listPage);

    m_empty = new QLabel(m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_content->addWidget(m_empty);

    m_unavailable = new QWidget(m_content);
    m_unavailable->setFixedHeight(200);
    auto *unavailable = new QVBoxLayout(m_unavailable);
    auto *title = new QLabel(QStringLiteral("No Calendar Connected"), m_unavailable);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    // The accounts this computer's calendars bring (its online accounts); no iCloud here.
    auto *description = new QLabel(QStringLiteral("Connect this computer's calendars (Google, Outlook\u2026) to link "
                                                  "their events, or make one in TovraNotes' Calendar."),
                                   m_unavailable);
    description->setObjectName(QStringLiteral("connectDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    auto *symbol = new QLabel(m_unavailable);
    symbol->setObjectName(QStringLiteral("calendarSymbol"));
    symbol->setAlignment(Qt::AlignHCenter);
    symbol->setForegroundRole(QPalette::PlaceholderText);
    showSymbol(symbol, QStringLiteral("calendar"), 28);
    unavailable->addWidget(symbol);
    unavailable->addWidget(title);
    unavailable->addWidget(description);
    unavailable->addWidget(new DesktopCalendarButton(service, m_unavailable));
    m_moreOptions = new QPushButton(QStringLiteral("More Options\u2026"), m_unavailable);
    m_moreOptions->setObjectName(QStringLiteral("moreOptions"));
    m_moreOptions->setFlat(true);
    connect(m_moreOptions, &QPushButton::clicked, this, &EventPickerView::settingsRequested);
    unavailable->addWidget(m_moreOptions, 0, Qt::AlignHCenter);
    m_content->addWidget(m_unavailable);
    layout->addWidget(m_content);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    connect(m_pause, &QTimer::timeout, this, &EventPickerView::load);
    connect(m_query, &QLineEdit::textChanged, this, &EventPickerView::queryChanged);
    // Return takes the current row, or the first event when no row is current; with no events
    // choose gets no key and does nothing.
    connect(m_query, &QLineEdit::returnPressed, this, [this] {
        const std::optional<QString> key = selection();
        choose(key ? key : (m_events.empty() ? std::nullopt : std::optional<QString>(m_events.front().key)));
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onChoose)
            m_onChoose(std::nullopt);
    });
    connect(m_insert, &QPushButton::clicked, this, [this] { choose(selection()); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_insert->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    // Collected in m_outside for the destructor to cut. A calendar connected while the picker is
    // open changes the page, but this signal starts no search.
    m_outside += connect(&service, &CalendarSync::connectionsChanged, this, &EventPickerView::updateContent);
    m_query->setFocus();
    updateContent();
    // The first load waits for no pause, but runs after the presenter has set the search.
    m_pause->start(0);
}

std::optional<QString> EventPickerView::selection() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= int(m_events.size()))
        return std::nullopt;
    return m_events[std::size_t(row)].key;
}

void EventPickerView::queryChanged()
{
    // A new text restarts the pause; a search still running is outdated.
    ++m_generation;
    // Starting a running timer begins the pause anew: typing at 0 ms and again at 100 ms gives one
    // search, at 250 ms.
    m_pause->start(m_query->text().isEmpty() ? 0 : pauseMilliseconds);
    // m_events still holds the previous answer here; this refreshes the message, whose wording
    // depends on whether the field is empty.
    updateContent();
}

// Takes a number for this search and compares it when the answer comes. If the search started as
// number 6 and a key press has made m_generation 7, the answer to 6 is dropped.
void EventPickerView::load()
{
    const std::uint64_t generation = ++m_generation;
    whenFinished(this, search(m_query->text()), [this, generation](QFuture<std::vector<CalendarEvent>> read) {
        if (generation != m_generation)
            return;
        // A read without a result, such as a failed or cancelled one, is shown as an empty list.
        showEvents(read.resultCount() > 0 ? resultOf(read) : std::vector<CalendarEvent>{});
    });
}

// Replaces the rows and keeps the selection by key, not by row. If B was selected in row 0 and the
// new events are A, B, C, select becomes 1; if B is gone the first row is selected, and -1 stands
// for no rows. The old key is read first, because selection looks it up in m_events.
void EventPickerView::showEvents(std::vector<CalendarEvent> events)
{
    const std::optional<QString> kept = selection();
    m_events = std::move(events);
    // The rows go before their summaries, and in the loop a summary is added before its item, so
    // the delegate finds a summary for the rows it paints.
    m_list->clear();
    m_summaries.clear();
    int select = m_events.empty() ? -1 : 0;
    const QTimeZone zone = m_service.seams().zone();
    for (int i = 0; i < int(m_events.size()); ++i) {
        const CalendarEvent &event = m_events[std::size_t(i)];
        const EventSummary &summary = m_summaries.emplace_back(EventSummary::of(event, m_service.calendar(event), true, zone));
        // The row's texts as one, for finding a row by typing and for assistive technology.
        QString first = summary.title;
        if (summary.badge)
            first += QStringLiteral(", ") + *summary.badge;
        auto *item = new QListWidgetItem(first + QLatin1Char('\n') + summary.detail, m_list);
        item->setData(Qt::AccessibleTextRole, first + QStringLiteral(", ") + summary.detail);
        item->setData(Qt::UserRole, event.key);
        if (kept && event.key == *kept)
            select = i;
    }
    m_list->setCurrentRow(select);
    // currentRowChanged stays silent when the row was -1 and remains -1, so the button, which
    // starts out enabled, is set here too.
    m_insert->setEnabled(select >= 0);
    m_loaded = true;
    updateContent();
    emit eventsLoaded();
}

// The label keeps its last text while another page shows, so the page is checked first.
QString EventPickerView::emptyText() const
{
    return m_content->currentWidget() == m_empty ? m_empty->text() : QString();
}

bool EventPickerView::showsConnect() const { return m_content->currentWidget() == m_unavailable; }

// Events win over both other pages. With none, a typed text gives a message even when nothing is
// connected, so the connect page needs an empty field as well. Index 0 is the list page, the first
// one added.
void EventPickerView::updateContent()
{
    if (!m_events.empty()) {
        m_content->setCurrentIndex(0);
    } else if (m_service.isConnected() || !m_query->text().isEmpty()) {
        m_empty->setText(m_query->text().isEmpty() ? QStringLiteral("No upcoming events.")
                                                   : QStringLiteral("No matching events."));
        m_content->setCurrentWidget(m_empty);
    } else {
        m_content->setCurrentWidget(m_unavailable);
    }
}

void EventPickerView::choose(const std::optional<QString> &key)
{
    if (!key)
        return;
    // Returning after the first match gives one report even if a key occurs twice; an unknown key
    // falls through and reports nothing.
    for (const CalendarEvent &event : m_events)
        if (event.key == *key) {
            if (m_onChoose)
                m_onChoose(event);
            return;
        }
}

// QObject drops its connections after this class's members are destroyed; cutting the service's
// signal here keeps updateContent from running in between.
EventPickerView::~EventPickerView() { m_outside.cut(); }

} // namespace tovra
