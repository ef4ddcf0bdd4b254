/*
 * Shows one selected day of events and tasks as a painted list, beside a side panel with a mini
 * month and source switches. A change of day, a new service version or Try Again goes through
 * reload, which reads the events, then their note counts, and lands both only if that run is still
 * the latest. Settings, task changes and the minute timer reread no events: they rebuild the rows
 * from what was last loaded. m_loadedDay, m_loadFailed and the row model together decide which of
 * the four content pages is visible. The form (panel, stacked times, toolbar titles) is derived
 * from the width in applyForm.
 */
#include "TovraNotes/Views/CalendarPage/CalendarPage.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/CalendarPage/CalendarRows.h"
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"
#include "TovraNotes/Views/CalendarViews/NotePickers.h"
#include "TovraNotes/Views/Common/LinkColour.h"
#include "TovraNotes/Views/Common/PaintedRows.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtGui/QUndoStack>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

using tasks_internal::startedPromise;

namespace {

// The button shows only an arrow glyph, so the accessible name carries the meaning for a screen
// reader and the tooltip for the mouse.
QToolButton *calendarPagePager(const QString &arrow, const QString &help, const QString &label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setText(arrow);
    button->setFixedSize(22, 22);
    button->setToolTip(help);
    button->setAccessibleName(label);
    return button;
}

// A centred row of the day content, padded 20 by 8.
QHBoxLayout *calendarPageRow(QWidget *row, int spacing)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(spacing);
    return layout;
}

// Accepts a real bool or the exact text true or false, since QSettings hands back strings from
// text formats such as INI. Anything else, including a missing key, the number 1 or the text True,
// gives the fallback.
bool calendarPageBool(const QSettings &settings, const QString &key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return fallback;
}

} // namespace

// The initialisers depend on each other: m_selected asks the clock and zone in m_parts, and
// m_month is built from m_selected, so the members must stay declared in that order. The body
// reads the settings before it makes the panel, and builds the list and delegate before applyForm,
// which uses both.
CalendarPage::CalendarPage(Parts parts, std::unique_ptr<QSettings> settings, QUndoStack *undoStack,
                           const QString &windowKey, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_settings(std::move(settings)), m_windowKey(windowKey),
      m_undo(undoStack), m_selected(LocalDate::in(m_parts.events.calendar.seams().clock(),
                                                    m_parts.events.calendar.seams().zone())),
      m_month(m_selected, Weekday::monday)
{
    setObjectName(QStringLiteral("calendarPage"));
    setMinimumSize(560, 440);
    readSettings();
    CalendarService &service = calendar();
    // Reading and range loading go through these two function members, and load and reload call
    // only them, so replacing one changes where the page gets its events without touching the
    // rest.
    readEvents = [service = &service, this](LocalDate day) { return service->loadEvents(day, zone()); };
    ensureRange = [service = &service, this](LocalDate day) { return service->ensureRange(day, zone()); };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_panel = new CalendarSidePanel(service, m_month, m_selected, today(), this);
    m_panel->setSources(m_showLocalEvents, m_showTasks);
    row->addWidget(m_panel);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setFixedWidth(1);
    m_divider->setForegroundRole(QPalette::Mid);
    row->addWidget(m_divider);

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("calendarDayColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto *header = new QWidget(column);
    buildHeader(header);
    columnLayout->addWidget(header);
    m_content = new QStackedWidget(column);
    buildContent();
    columnLayout->addWidget(m_content, 1);
    row->addWidget(column, 1);

    m_outside += connect(&m_panel->miniMonth(), &MiniMonthView::daySelected, this, &CalendarPage::setSelected);
    // Paging the mini month moves only the grid. The selected day and its rows stay, but the
    // header must be updated because the Today button also depends on the month shown.
    m_outside += connect(&m_panel->miniMonth(), &MiniMonthView::gridChanged, this, [this] {
        m_month = m_panel->miniMonth().grid();
        updateHeader();
    });
    connect(m_panel, &CalendarSidePanel::showLocalEventsChanged, this, &CalendarPage::setShowLocalEvents);
    connect(m_panel, &CalendarSidePanel::showTasksChanged, this, &CalendarPage::setShowTasks);

    // A new version means the stored events may differ, so they are read again. The signals below
    // change only names, visibility or status, for which the events already in memory are enough.
    m_outside += connect(&service, &CalendarSync::versionChanged, this, [this] { reload(); });
    m_outside += connect(&service, &CalendarSync::connectionsChanged, this, [this] {
        updateStatus();
        rebuildRows();
    });
    m_outside += connect(&service, &CalendarSync::calendarsChanged, this, &CalendarPage::rebuildRows);
    m_outside += connect(&service, &CalendarSync::refreshingChanged, this, &CalendarPage::updateStatus);
    // Without a task controller the page works with events alone. Each use of tasks() in this
    // class is behind the same check or runs only for a task row, so keep the check when adding
    // another.
    if (m_parts.tasks.tasks) {
        TaskRepository *repository = &tasks();
        m_outside += connect(repository, &TaskRepository::changed, this, &CalendarPage::rebuildRows);
        m_outside += connect(repository, &TaskRepository::loadedChanged, this, &CalendarPage::rebuildRows);
    }
    // Another Calendar window switched a shared source.
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, [this] {
        // This page's own switches announce a change too, and that comes back here. By then the
        // members already equal the stored values, so the comparison stops a second rebuild.
        const bool events = m_showLocalEvents, tasks = m_showTasks;
        readSettings();
        if (events != m_showLocalEvents || tasks != m_showTasks) {
            m_panel->setSources(m_showLocalEvents, m_showTasks);
            rebuildRows();
        }
    });

    // The rows follow the clock once a minute, counted from now.
    m_minute = new QTimer(this);
    // A page opened at 10:00:40 ticks at 10:01:40, so something that changes at 10:01:00 can show
    // up to 40 seconds late.
    m_minute->setInterval(60000);
    connect(m_minute, &QTimer::timeout, this, &CalendarPage::tick);
    m_minute->start();

    // First fill: the form and header need no events, rebuildRows puts up the loading page as no
    // day is loaded yet, and reload then starts the first read.
    applyForm();
    updateHeader();
    updateStatus();
    rebuildRows();
    reload();
}

QUndoStack *CalendarPage::undoStack() const
{
    return m_undo;
}

CalendarPage::~CalendarPage()
{
    // The signals are cut before the members go. QObject would drop its connections only in its
    // own destructor, after this class's members are destroyed, and a signal in between would run
    // a slot on a half-destroyed page.
    m_outside.cut();
    if (m_popover)
        m_popover->close();
}

TaskRepository &CalendarPage::tasks() const { return m_parts.tasks.repository(); }

QTimeZone CalendarPage::zone() const { return m_parts.events.calendar.seams().zone(); }

Instant CalendarPage::now() const { return m_parts.events.calendar.seams().clock(); }

LocalDate CalendarPage::today() const { return LocalDate::in(now(), zone()); }

// An event titled Standup gives Link “Standup” to a Note, with curly quotes around the title as it
// stands.
QString CalendarPage::linkTitle(const CalendarEvent &event)
{
    return QStringLiteral("Link \u201C") + event.title + QStringLiteral("\u201D to a Note");
}

// True when at least one source of events is on: the local calendar's switch or any selected
// calendar. It picks the wording of the empty page and filters nothing.
bool CalendarPage::eventsVisible() const
{
    if (m_showLocalEvents)
        return true;
    const auto &calendars = calendar().calendars();
    return std::any_of(calendars.begin(), calendars.end(), [](const CalendarInfo &c) { return c.selected; });
}

// Both source switches default to on and are shared by all Calendar windows, while the panel's
// state is stored under this window's own key.
void CalendarPage::readSettings()
{
    m_showLocalEvents = calendarPageBool(*m_settings, QLatin1String(eventsKey), true);
    m_showTasks = calendarPageBool(*m_settings, QLatin1String(tasksKey), true);
    // The fallback is the current value rather than a constant, so rereading the settings when
    // nothing is stored for this window leaves the panel as it is.
    m_showingPanel = calendarPageBool(*m_settings, QStringLiteral("windows/") + m_windowKey + QLatin1Char('/')
                                                      + QLatin1String(panelKey),
                                      m_showingPanel);
}

// The value is stored before it is announced, because listeners, this page among them, reread the
// settings when they hear of it. Announcing first would make them read the old value and switch
// the source back.
void CalendarPage::setShowLocalEvents(bool on)
{
    m_showLocalEvents = on;
    m_settings->setValue(QLatin1String(eventsKey), on);
    m_panel->setSources(m_showLocalEvents, m_showTasks);
    rebuildRows();
    Settings::announce();
}

void CalendarPage::setShowTasks(bool on)
{
    m_showTasks = on;
    m_settings->setValue(QLatin1String(tasksKey), on);
    m_panel->setSources(m_showLocalEvents, m_showTasks);
    rebuildRows();
    Settings::announce();
}

// Two separate flags: a narrow window has its own open state, so narrowing the window doesn't
// alter the choice remembered for a wide one, and widening it brings that choice back.
bool CalendarPage::panelShown() const { return narrow() ? m_narrowPanelOpen : m_showingPanel; }

bool CalendarPage::stacked() const { return stacksTimes(width(), panelShown()); }

void CalendarPage::togglePanel()
{
    // Opening the panel in a narrow window is temporary and isn't written to the settings. Only
    // the wide choice is saved for this window.
    if (narrow()) {
        m_narrowPanelOpen = !m_narrowPanelOpen;
    } else {
        m_showingPanel = !m_showingPanel;
        m_settings->setValue(QStringLiteral("windows/") + m_windowKey + QLatin1Char('/') + QLatin1String(panelKey),
                             m_showingPanel);
    }
    applyForm();
    emit panelToggled();
}

void CalendarPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyForm();
}

// Brings the widgets in line with the current width and panel state, and can be called at any time
// after buildContent. It is called after each resize and panel toggle, so each step first checks
// whether its value really changed before laying the list out again.
void CalendarPage::applyForm()
{
    const bool shown = panelShown();
    m_panel->setVisible(shown);
    m_divider->setVisible(shown);
    // At least 1, so that a very small window never gives the delegate a zero or negative width to
    // lay text out in.
    const int listWidth = std::max(1, columnWidth(width(), shown));
    if (listWidth != m_delegate->width()) {
        m_delegate->setWidth(listWidth);
        m_list->doItemsLayout();
    }
    const bool stacks = stacked();
    // The toolbar's titles change at 700 and 800 px.
    const int titles = int(width() >= 700) + int(width() >= 800);
    // Compared before the last values are overwritten below. The title count is 0 at 650 px, 1 at
    // 750 and 2 at 850, so formChanged is emitted when a threshold is crossed and not for each
    // pixel of a drag.
    const bool changed = stacks != m_lastStacked || narrow() != m_lastNarrow || titles != m_lastTitles;
    m_lastTitles = titles;
    // Stacked and unstacked rows are arranged differently, so layouts remembered for the other
    // form must be forgotten before the list measures its rows again.
    if (stacks != m_delegate->stacked()) {
        m_delegate->setStacked(stacks);
        m_delegate->forgetLayouts();
        m_list->doItemsLayout();
    }
    m_lastStacked = stacks;
    m_lastNarrow = narrow();
    // Emitted last, when the panel, the delegate and the remembered values already agree, so a
    // listener that asks stacked or panelShown gets the new form.
    if (changed)
        emit formChanged();
}

void CalendarPage::buildHeader(QWidget *header)
{
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 14, 14, 6);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("calendarDayTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    m_title->setAccessibleDescription(QStringLiteral("Heading"));
    // Ignored lets the title shrink below its text's width. With the default policy a long date
    // would set a minimum width for the whole column.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setWeight(QFont::Medium);
    m_title->setFont(big);
    row->addWidget(m_title, 1);
    row->addSpacing(12);
    m_todayButton = new QPushButton(QStringLiteral("Today"), header);
    m_todayButton->setFlat(true);
    m_todayButton->setToolTip(QStringLiteral("Go to today"));
    row->addWidget(m_todayButton);
    row->addSpacing(6);
    m_previous = calendarPagePager(QStringLiteral("\u2039"), QStringLiteral("Previous Day"), QStringLiteral("Previous day"),
                                   header);
    m_next = calendarPagePager(QStringLiteral("\u203A"), QStringLiteral("Next Day"), QStringLiteral("Next day"), header);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    column->addLayout(row);

    m_status = new QWidget(header);
    auto *status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_statusIcon = new QLabel(m_status);
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("calendarStatus"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setWordWrap(true);
    QFont caption = m_statusText->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_statusText->setFont(caption);
    m_statusText->setForegroundRole(QPalette::PlaceholderText);
    // Room for two lines and 2 px to spare: with a line spacing of 14 that is 30 px. A longer
    // status is cut off rather than pushing the day's rows down.
    m_statusText->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2 + 2);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect\u2026"), m_status);
    m_reconnect->setFlat(true);
    m_reconnect->setFont(caption);
    showInLinkColour(m_reconnect);
    m_statusProgress = new QProgressBar(m_status);
    // A range of 0 to 0 is Qt's way to ask for a busy indicator without a percentage.
    m_statusProgress->setRange(0, 0);
    m_statusProgress->setFixedSize(14, 14);
    m_statusProgress->setTextVisible(false);
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusProgress);
    status->addWidget(m_statusText, 1);
    status->addWidget(m_reconnect);
    column->addWidget(m_status);

    connect(m_todayButton, &QPushButton::clicked, this, &CalendarPage::goToToday);
    connect(m_previous, &QToolButton::clicked, this, [this] { setSelected(m_selected.addingDays(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { setSelected(m_selected.addingDays(1)); });
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        // The status is worked out again at the click, so the connection it names is the one that
        // needs signing in now, not the one at the time the button was drawn. If no connection has
        // that id, the click does nothing.
        const CalendarStatus status =
            CalendarStatus::of(calendar().connections(), calendar().refreshing(), calendar().lastRefresh(), now());
        for (const CalendarConnection &connection : calendar().connections()) {
            if (connection.id != status.connectionID)
                continue;
            // Set before updateStatus, which then swaps the button for the progress mark, so a
            // second click can't start another reconnect. It is cleared once the future finishes,
            // whatever the outcome, and the button returns if sign-in is still needed.
            m_reconnecting = connection.id;
            updateStatus();
            QPointer<CalendarPage> self(this);
            whenFinished(this, calendar().reconnect(connection), [self](QFuture<void>) {
                self->m_reconnecting.clear();
                self->updateStatus();
            });
            return;
        }
    });
}

// Makes the four pages of the content stack: loading, failure, empty and the list. They are all
// built once and only switched later, by updateContent.
void CalendarPage::buildContent()
{
    m_loading = new QWidget(m_content);
    auto *loading = calendarPageRow(m_loading, 8);
    auto *spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setFixedSize(14, 14);
    spinner->setTextVisible(false);
    auto *loadingText = new QLabel(QStringLiteral("Loading\u2026"), m_loading);
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loading->addWidget(spinner);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    m_loading->setAccessibleName(QStringLiteral("Loading\u2026"));

    m_failure = new QWidget(m_content);
    auto *failure = calendarPageRow(m_failure, 8);
    auto *warning = new QLabel(m_failure);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    auto *failureText = new QLabel(QStringLiteral("Couldn't Read Events"), m_failure);
    QFont medium = failureText->font();
    medium.setWeight(QFont::Medium);
    failureText->setFont(medium);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), m_failure);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { reload(); });
    failure->addWidget(warning);
    failure->addWidget(failureText);
    failure->addWidget(m_tryAgain);
    failure->addStretch(1);

    m_empty = new QWidget(m_content);
    auto *empty = calendarPageRow(m_empty, 12);
    // Replaces the margins set by calendarPageRow: 35 px on the left instead of 20, and 6 above
    // and below instead of 8.
    empty->setContentsMargins(20 + 15, 6, 20, 6);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    m_showEventsButton = new QPushButton(QStringLiteral("Show Events"), m_empty);
    m_showEventsButton->setFlat(true);
    m_showEventsButton->setToolTip(QStringLiteral("Show the TovraNotes calendar's events"));
    m_showTasksButton = new QPushButton(QStringLiteral("Show Tasks"), m_empty);
    m_showTasksButton->setFlat(true);
    m_showTasksButton->setToolTip(QStringLiteral("Show tasks due on this day"));
    for (QPushButton *button : {m_showEventsButton, m_showTasksButton})
        showInLinkColour(button);
    connect(m_showEventsButton, &QPushButton::clicked, this, [this] { setShowLocalEvents(true); });
    connect(m_showTasksButton, &QPushButton::clicked, this, [this] { setShowTasks(true); });
    empty->addWidget(m_emptyText);
    empty->addWidget(m_showEventsButton);
    empty->addWidget(m_showTasksButton);
    empty->addStretch(1);

    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("calendarDayList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, Qt reports mouse moves only while a button is held, and the painted rows
    // couldn't react to a pointer that merely passes over them.
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_model = new CalendarDayModel(this);
    m_delegate = new CalendarDayDelegate(m_list);
    m_delegate->setZone(zone());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &CalendarDayDelegate::clicked, this,
            [this](int row, CalendarDayDelegate::Hit hit, QRect where) { rowClicked(row, int(hit), where); });
    // Called once the model and delegate are in place, because the controls it describes are
    // measured through them.
    attachRowAccessibility();
    m_list->installEventFilter(this);
    // The position is in the viewport's coordinates, as usual for a scroll area, so it serves both
    // indexAt and the mapping to the screen below. Task rows and empty space get no menu.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        const CalendarDayItem *item = index.isValid() ? m_model->item(index.row()) : nullptr;
        if (!item || item->kind != CalendarDayItem::Kind::event)
            return;
        // A copy, since popup returns at once and the minute timer or a reload may replace the
        // rows while the menu is open. The actions must not hold a pointer into the model.
        const CalendarEvent event = item->event;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (LocalCalendar::isLocalKey(event.key))
            connect(menu->addAction(QStringLiteral("Edit Event\u2026")), &QAction::triggered, this,
                    [this, event] { editEvent(event); });
        connect(menu->addAction(QStringLiteral("Link Existing Note\u2026")), &QAction::triggered, this,
                [this, event] { linkNote(event); });
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    // A QStackedWidget shows the first page added to it, so the loading page is the one in place
    // until updateContent chooses.
    m_content->addWidget(m_loading);
    m_content->addWidget(m_failure);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);
}

// The one way to change the day. Choosing the same day again does nothing, not even a reload, so
// callers that need fresh events must call reload. Otherwise m_selected is set first, because the
// header, the rows and the checks on a running read all compare against it.
void CalendarPage::setSelected(LocalDate day)
{
    if (day == m_selected)
        return;
    m_selected = day;
    // The month follows a day of another month only.
    if (day.year != m_month.month().year || day.month != m_month.month().month)
        m_month = MonthGrid(day, Weekday::monday);
    // Going from 31 March to the next day builds the April grid, while going from 3 to 4 March
    // passes the same grid again. The grid goes in before the selection so that the day lies in
    // the month shown.
    m_panel->miniMonth().setGrid(m_month);
    m_panel->miniMonth().setSelected(day);
    // A failed read stays reported until a read of this day answers.
    updateHeader();
    reload();
}

// Sets the grid itself because setSelected returns early when today is already selected, which is
// the case after merely paging the mini month. For the same reason the header is updated here once
// more.
void CalendarPage::goToToday()
{
    const LocalDate day = today();
    m_month = MonthGrid(day, Weekday::monday);
    m_panel->miniMonth().setGrid(m_month);
    setSelected(day);
    updateHeader();
}

void CalendarPage::updateHeader()
{
    const LocalDate now = today();
    m_title->setText(CalendarDayText::full(m_selected));
    // The button is off only when there is nowhere to go: today is selected and its month is
    // shown. With today selected on 14 March and the grid paged to April it stays on, and brings
    // March back.
    m_todayButton->setEnabled(!(m_selected == now && m_month.month().year == now.year
                                && m_month.month().month == now.month));
    m_panel->miniMonth().setToday(now);
}

// Derives the whole status line from the service and the clock and keeps no state but
// m_reconnecting. As the time is one of the inputs, the minute timer calls it too.
void CalendarPage::updateStatus()
{
    const CalendarStatus status =
        CalendarStatus::of(calendar().connections(), calendar().refreshing(), calendar().lastRefresh(), now());
    m_status->setVisible(status.kind != CalendarStatus::Kind::none);
    m_statusText->setText(status.text);
    const bool warning = status.kind == CalendarStatus::Kind::signIn || status.kind == CalendarStatus::Kind::failing;
    m_statusIcon->setVisible(warning);
    if (warning)
        m_statusIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    // Counts only while the status still names the same connection. If another connection now
    // needs signing in, its Reconnect button appears even though the first is still being
    // reconnected.
    const bool reconnecting = status.kind == CalendarStatus::Kind::signIn && m_reconnecting == status.connectionID;
    m_reconnect->setVisible(status.kind == CalendarStatus::Kind::signIn && !reconnecting);
    m_statusProgress->setVisible(status.kind == CalendarStatus::Kind::refreshing || reconnecting);
}

// The order of the checks is the rule. Failure comes first, or a failed first read would show as
// loading for ever. Empty comes last, so that no day is called empty before its events and tasks
// are in.
CalendarPage::Content CalendarPage::content() const
{
    // A failed reread of a day that is already loaded isn't shown: m_loadedDay still equals
    // m_selected and the old rows stay. The failure page appears only when there is nothing to
    // show for the day.
    if (m_loadFailed && m_loadedDay != m_selected)
        return Content::failure;
    // Where tasks are in use, the day also waits for them, even when its events have arrived.
    // Otherwise the list would show events first and shift as the tasks came in.
    if (m_loadedDay != m_selected || (m_parts.tasks.tasks && !tasks().loaded()))
        return Content::loading;
    return m_model->items().empty() ? Content::empty : Content::schedule;
}

// Makes the rows anew from the events, counts and tasks in memory, without reading any events. The
// clock is read once, so that the today mark and the time given to the rows come from the same
// instant even at midnight.
void CalendarPage::rebuildRows()
{
    const Instant at = now();
    const QTimeZone here = zone();
    std::vector<CalendarDayItem> items;
    // When the loaded day isn't the selected one, items stays empty and the model is cleared, so
    // the rows of one day never stand under the title of another.
    if (m_loadedDay == m_selected) {
        // Only the tasks due on the day can be placed; the others aren't copied.
        std::vector<TaskRecord> dayTasks;
        if (m_parts.tasks.tasks && m_showTasks)
            for (const TaskRecord &task : tasks().tasks())
                if (task.due && task.due->day(here) == m_selected)
                    dayTasks.push_back(task);
        const CalendarSchedule schedule =
            CalendarSchedule::build(m_selected, m_events, dayTasks, m_showLocalEvents, m_showTasks, here);
        // The inputs point at the local schedule and capture this page, so they are good only
        // during the call to calendarDayItems and must not be kept.
        CalendarDayInputs in;
        in.schedule = &schedule;
        in.counts = m_counts;
        in.calendar = [this](const CalendarEvent &event) { return calendar().calendar(event); };
        in.noteTitle = [this](const QString &noteID) { return noteTitle(noteID); };
        in.today = m_selected == LocalDate::in(at, here);
        in.now = at;
        in.zone = here;
        items = calendarDayItems(in);
    }
    // Layouts are forgotten before the new items arrive, as they were measured for the old rows.
    // The accessibility side is told after the model has changed, so that it describes the new
    // rows.
    m_delegate->forgetLayouts();
    m_model->setItems(std::move(items));
    PaintedRows::rowsChanged(m_list);
    // Laid out now rather than on the view's later timer, so the next frame has the rows.
    m_list->doItemsLayout();
    updateContent();
}

void CalendarPage::updateContent()
{
    switch (content()) {
    case Content::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case Content::failure:
        m_content->setCurrentWidget(m_failure);
        break;
    case Content::empty: {
        // Each button is offered only for a source that is switched off. With tasks off and local
        // events on, just Show Tasks appears, and clicking it rebuilds the rows, which leads back
        // here.
        m_emptyText->setText(CalendarSchedule::emptyMessage(eventsVisible(), m_showTasks, m_selected == today()));
        m_showEventsButton->setVisible(!m_showLocalEvents);
        m_showTasksButton->setVisible(!m_showTasks);
        m_content->setCurrentWidget(m_empty);
        break;
    }
    case Content::schedule:
        m_content->setCurrentWidget(m_list);
        break;
    }
}

// Rereads no events. Past midnight the selected day stays where it is, but it is no longer today,
// so the Today button comes on and the rows lose their today state.
void CalendarPage::tick()
{
    updateHeader();
    updateStatus();
    rebuildRows();
}

// Empty when the event's connection isn't among the service's present ones, for instance after it
// was removed.
std::optional<QString> CalendarPage::account(const CalendarEvent &event) const
{
    for (const CalendarConnection &connection : calendar().connections())
        if (connection.id == event.connectionID)
            return connection.account;
    return std::nullopt;
}

// A missing lookup function, an unknown note and an empty title all read Untitled, so a row always
// has a text to show for its note.
QString CalendarPage::noteTitle(const QString &noteID) const
{
    const std::optional<QString> title = m_parts.tasks.noteTitle ? m_parts.tasks.noteTitle(noteID) : std::nullopt;
    return title && !title->isEmpty() ? *title : QStringLiteral("Untitled");
}

// Changes with either the selected day or the service's version, so equal keys mean the same day
// at the same version.
QString CalendarPage::loadKey() const
{
    return m_selected.description() + QLatin1Char('-') + QString::number(calendar().version());
}

// Reads the day twice when there are connections: first what is already stored, so that rows
// appear quickly, then again after ensureRange has finished for the day. The returned future
// finishes after the last read that still matters, and it also finishes when a newer run took
// over, so a finished future doesn't mean that this run's events landed.
QFuture<void> CalendarPage::reload()
{
    const LocalDate day = m_selected;
    // Each run takes the next number and so outdates those before it. If run 4 is still reading
    // when run 5 starts, the answer of run 4 is dropped even though both are for the same day.
    const std::uint64_t generation = ++m_generation;
    if (m_loadedDay != day) {
        // Nothing of another day stays under this day's title, and no day counts as loaded
        // until a read lands again (coming back to a day must not show it emptied).
        m_events.clear();
        m_counts.clear();
        m_loadedDay.reset();
        rebuildRows();
    }
    auto done = startedPromise();
    QPointer<CalendarPage> self(this);
    // The stored events are read before the range is ensured, so a slow or failed refresh doesn't
    // hold back what can be shown already. Without connections there is nothing to fetch and the
    // run ends here.
    whenFinished(this, load(day, generation), [self, day, generation, done](QFuture<void>) {
        if (!self || self->calendar().connections().empty()) {
            done->finish();
            return;
        }
        // The second read keeps this run's number. If the user moved on, or a version change
        // started another reload meanwhile, that run does its own reading and this one just
        // finishes.
        whenFinished(self, self->ensureRange(day), [self, day, generation, done](QFuture<void>) {
            if (self && self->m_selected == day && self->m_generation == generation)
                whenFinished(self, self->load(day, generation), [done](QFuture<void>) { done->finish(); });
            else
                done->finish();
        });
    });
    return done->future();
}

// One read of the events followed by one of their linked note counts. Nothing is stored until both
// have answered, so the rows never show new events with the counts of old ones. The future
// finishes on each path, including failure and an outdated run.
QFuture<void> CalendarPage::load(LocalDate day, std::uint64_t generation)
{
    auto done = startedPromise();
    QPointer<CalendarPage> self(this);
    // Only the latest run's answer for the day still shown lands.
    auto current = [self, day, generation] { return self && self->m_selected == day && self->m_generation == generation; };
    // The check is made when an answer arrives, not when the read starts. The day alone wouldn't
    // do: after leaving a day and coming back, an older read of that day would pass.
    whenFinished(this, readEvents(day), [self, current, done](QFuture<std::optional<std::vector<CalendarEvent>>> read) {
        std::optional<std::vector<CalendarEvent>> events;
        // A future that was cancelled or failed may hold no result, and asking it for one would be
        // an error. It is treated like a read that answered with nothing.
        if (read.resultCount() > 0)
            events = resultOf(read);
        if (!events) {
            if (current()) {
                self->m_loadFailed = true;
                self->updateContent();
                emit self->loaded();
            }
            done->finish();
            return;
        }
        // The keys are copied out first because the events themselves are moved into the callback
        // in the same call that asks for the counts.
        std::vector<QString> keys;
        keys.reserve(events->size());
        for (const CalendarEvent &event : *events)
            keys.push_back(event.key);
        whenFinished(self, self->calendar().linkedNoteCounts(keys),
                     [self, current, events = std::move(*events), done](QFuture<std::map<QString, int>> counted) {
                         if (current()) {
                             self->m_events = events;
                             // Failing to count isn't a failure of the day: the events are still
                             // shown, only without counts.
                             self->m_counts =
                                 counted.resultCount() > 0 ? resultOf(counted) : std::map<QString, int>{};
                             // The failure is cleared and the day marked as loaded before the rows
                             // are rebuilt, because both rebuildRows and content test these
                             // fields. Rebuilding first would empty the list.
                             self->m_loadFailed = false;
                             self->m_loadedDay = self->m_selected;
                             self->rebuildRows();
                             emit self->loaded();
                         }
                         done->finish();
                     });
    });
    return done->future();
}

// Turns a click on a painted part into its action. The row may be gone by the time the click is
// handled, so a missing item is ignored. The rectangle is passed on only for a task's title, where
// it anchors the popover.
void CalendarPage::rowClicked(int row, int hit, const QRect &where)
{
    const CalendarDayItem *item = m_model->item(row);
    if (!item)
        return;
    switch (CalendarDayDelegate::Hit(hit)) {
    case CalendarDayDelegate::Hit::row:
        showDetails(row);
        break;
    case CalendarDayDelegate::Hit::complete:
        toggleTask(item->task.id);
        break;
    case CalendarDayDelegate::Hit::title:
        openTaskDetails(item->task, where);
        break;
    case CalendarDayDelegate::Hit::note:
        if (m_parts.tasks.tasks)
            m_parts.tasks.tasks->openTask(item->task.id);
        break;
    }
}

// Gives the rectangles of a row's parts where the row is now, in the viewport's coordinates. They
// are wrong after scrolling, resizing or a rebuild, so ask again each time instead of keeping
// them.
CalendarDayDelegate::Layout CalendarPage::rowLayout(int row) const
{
    const CalendarDayItem *item = m_model->item(row);
    if (!item)
        return {};
    return CalendarDayDelegate::layout(*item, m_list->visualRect(m_model->index(row)), m_list->font(),
                                       m_delegate->stacked(), zone());
}

void CalendarPage::attachRowAccessibility()
{
    // The rows are painted: a screen reader gets a task row's time, completion, title, badges,
    // overdue mark and note link as its children, each doing what its click does.
    PaintedRowsSource source;
    // Built afresh for each request, from the item and layout of that moment. Event rows return no
    // controls of their own.
    source.controls = [this](const QModelIndex &index) {
        std::vector<PaintedControl> controls;
        const CalendarDayItem *item = m_model->item(index.row());
        if (!item || item->kind != CalendarDayItem::Kind::task)
            return controls;
        const TaskRecord &task = item->task;
        const CalendarDayDelegate::Layout l = rowLayout(index.row());
        const int row = index.row();
        const QString id = task.id;
        controls.push_back({QAccessible::StaticText, CalendarPageRows::taskTime(task, zone(), QLocale()), std::nullopt,
                            true, l.time, {}});
        // Reopening is the same action as completing, so a completed task is a ticked box. A
        // cancelled one passes false after its state, in step with toggleTask, which ignores
        // cancelled tasks.
        controls.push_back({QAccessible::CheckBox, CalendarPageRows::completionLabel(task),
                            task.status == TaskStatus::completed, task.status != TaskStatus::canceled, l.complete,
                            [this, id] { toggleTask(id); }});
        // The action looks the row up again when it is used, since the rows may have been replaced
        // or scrolled after the control was described. The popover then opens at the title's
        // present place.
        controls.push_back({QAccessible::Button, task.title.isEmpty() ? QStringLiteral("Untitled") : task.title,
                            std::nullopt, true, l.title, [this, row] {
                                if (const CalendarDayItem *now = m_model->item(row))
                                    openTaskDetails(now->task, rowLayout(row).title);
                            }});
        // The priority badge is taken to be the first of the badges. With no badge laid out the
        // control gets an empty rectangle but keeps its text.
        if (task.priority)
            controls.push_back({QAccessible::StaticText,
                                CalendarPageRows::priorityText(*task.priority) + QStringLiteral(" priority"),
                                std::nullopt, true, l.badges.empty() ? QRect() : l.badges.front(), {}});
        if (task.flagged)
            controls.push_back({QAccessible::StaticText, QStringLiteral("Flagged"), std::nullopt, true, l.flag, {}});
        if (item->overdue)
            controls.push_back({QAccessible::StaticText, QStringLiteral("Overdue"), std::nullopt, true, l.overdue, {}});
        controls.push_back({QAccessible::Link, QStringLiteral("Open note ") + item->noteTitle, std::nullopt, true, l.note,
                            [this, id] {
                                if (m_parts.tasks.tasks)
                                    m_parts.tasks.tasks->openTask(id);
                            }});
        return controls;
    };
    PaintedRows::attach(m_list, std::move(source));
}

// Watches the list only, and only key presses without modifiers. Returning true keeps a handled
// key from the list, and everything else goes on to the base class.
bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // The current row's controls by key: Space completes or reopens a task, Return opens a
        // task's details or an event's, as their clicks do.
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = m_list->currentIndex().row();
        const CalendarDayItem *item = m_model->item(row);
        if (item && key->modifiers() == Qt::NoModifier) {
            const bool task = item->kind == CalendarDayItem::Kind::task;
            // Space on a cancelled task changes nothing but is still consumed, so it doesn't fall
            // through to the list's own handling. On an event it isn't consumed.
            if (key->key() == Qt::Key_Space && task) {
                if (item->task.status != TaskStatus::canceled)
                    toggleTask(item->task.id);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (task)
                    openTaskDetails(item->task, rowLayout(row).title);
                else if (item->kind == CalendarDayItem::Kind::event)
                    showDetails(row);
                return item->kind == CalendarDayItem::Kind::task || item->kind == CalendarDayItem::Kind::event;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Needs just the task's id for the view, so the record passed in isn't kept. The rectangle is in
// the list viewport's coordinates.
void CalendarPage::openTaskDetails(const TaskRecord &task, const QRect &where)
{
    if (!m_parts.tasks.tasks)
        return;
    // Opened from this window: its "Edit Task…" sheet comes up here, with this window's undo.
    auto *content = new TaskInspectorView(m_parts.tasks, task.id, m_undo, true, TaskDialogRequest::Origin::calendar);
    content->setFixedSize(TaskPopovers::detailsSize);
    showCalendarPopover(content, QStringLiteral("Task Details"), m_list->viewport(), where);
    m_popover = content;
}

// Opens the details of an event row and returns the view, or null for a task row, any other kind
// of row or a row that no longer exists.
EventDetailsView *CalendarPage::showDetails(int row)
{
    const CalendarDayItem *item = m_model->item(row);
    if (!item || item->kind != CalendarDayItem::Kind::event)
        return nullptr;
    // The callbacks below may run long after the rows have been rebuilt, so they carry their own
    // copy of the event instead of the item.
    const CalendarEvent event = item->event;
    // The callbacks must be able to close the view, yet they are made before it exists. They share
    // this holder, which is filled once the view is made, and the QPointer inside turns null if
    // the view is destroyed first.
    auto popover = std::make_shared<QPointer<QWidget>>();
    auto close = [popover] {
        if (*popover)
            (*popover)->close();
    };
    QPointer<CalendarPage> self(this);
    // Edit and link close the popover before opening their sheet, so the two aren't on screen
    // together. Each checks that the page still exists, as the popover may outlast it.
    EventDetailsView::Shown shown{event,
                                  item->calendar,
                                  account(event),
                                  m_undo,
                                  [self, close, event] {
                                      close();
                                      if (self)
                                          self->editEvent(event);
                                  },
                                  [self, close, event] {
                                      close();
                                      if (self)
                                          self->linkNote(event);
                                  },
                                  close};
    auto *view = new EventDetailsView(m_parts.events, std::move(shown));
    *popover = view;
    m_popover = view;
    const QModelIndex index = m_model->index(row);
    showCalendarPopover(view, QStringLiteral("Event Details"), m_list->viewport(), m_list->visualRect(index));
    return view;
}

// The sheet belongs to the window and deletes itself on closing. open returns at once, so the
// returned pointer must not be used after the sheet has closed. The new event starts on the
// selected day.
QDialog *CalendarPage::newEvent()
{
    auto *sheet = new LocalEventDialog(LocalEventRequest::newOn(m_selected), calendar(), m_undo, window(), now(), zone());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Only events of the local calendar can be edited. For others it returns null and opens nothing,
// which also covers the details popover, whose edit callback doesn't check.
QDialog *CalendarPage::editEvent(const CalendarEvent &event)
{
    if (!LocalCalendar::isLocalKey(event.key))
        return nullptr;
    auto *sheet = new LocalEventDialog(LocalEventRequest::edit(event), calendar(), m_undo, window(), now(), zone());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Works for any event, local or not. The event is captured by value, so the choice still refers to
// it if the page has since moved to another day.
QDialog *CalendarPage::linkNote(const CalendarEvent &event)
{
    QPointer<CalendarPage> self(this);
    QPointer<CalendarService> service(&calendar());
    auto *sheet = new NotePickerSheet(calendar().store(), m_parts.notebookName, linkTitle(event),
                                      [self, service, event](const QString &noteID) {
                                          if (!service)
                                              return;
                                          // The wait is tied to the service, not the page, so the
                                          // link is made even if the page closes meanwhile. The
                                          // page is reloaded only if it still exists, to bring its
                                          // note counts up to date.
                                          whenFinished(service, service->link(event, noteID), [self](QFuture<void>) {
                                              if (self)
                                                  self->reload();
                                          });
                                      },
                                      window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Opens no dialog itself but hands a request to the task controller, with the selected day as its
// date and the calendar as its origin.
void CalendarPage::newTask()
{
    if (!m_parts.tasks.tasks)
        return;
    m_parts.tasks.tasks->requestTaskDialog(TaskDialogRequest::make(TaskDialogRequest::Context::date(m_selected),
                                                                   TaskDialogRequest::Origin::calendar));
}

// Completes an open task or reopens a completed one, as one undoable step. Mouse, keyboard and
// screen reader all end here, so the rules for a cancelled or missing task are kept here too.
void CalendarPage::toggleTask(const QString &taskID)
{
    if (!m_parts.tasks.tasks)
        return;
    // The state comes from the repository rather than the painted row, which may be older. If the
    // task was completed elsewhere a moment ago, the click reopens it.
    const auto found = tasks().tasks().constFind(taskID);
    if (found == tasks().tasks().cend() || found->status == TaskStatus::canceled)
        return;
    const bool completed = found->status == TaskStatus::completed;
    TaskRepository::Submission how;
    // The undo command is the opposite of the one submitted below: reopening is undone by
    // Complete, and completing by Uncomplete, not by Reopen. Keep the two choices in step, and the
    // action name with them.
    how.undo = completed ? TaskCommand(TaskCommand::Complete{taskID}) : TaskCommand(TaskCommand::Uncomplete{taskID});
    how.undoStack = m_undo;
    how.actionName = completed ? QStringLiteral("Reopen Task") : QStringLiteral("Complete Task");
    how.operationID = ID::make();
    tasks().submit(completed ? TaskCommand(TaskCommand::Reopen{taskID}) : TaskCommand(TaskCommand::Complete{taskID}), how);
}

} // namespace tovra
