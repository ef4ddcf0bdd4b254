/*
 * Shows the agenda of one day: a header that changes the day, a list or an empty page, and a
 * status line. A new day or a new calendar version goes through reload, which reads events and
 * linked-note counts in asynchronous steps and then stores m_events, m_counts and m_loadedDay
 * together. From that state rebuildList makes the rows and updateContent picks the page, while a
 * minute timer redraws without reading again. Painted buttons and screen reader controls meet in
 * rowClicked, and the context menu calls the same action methods directly. Callbacks hold the view
 * through a QPointer, since it can be gone before a future finishes.
 */
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/AgendaList.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/CalendarViews/NotePickers.h"
#include "TovraNotes/Views/Common/PaintedRows.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QTimer>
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
#include <QtWidgets/QVBoxLayout>

namespace tovra {

using tasks_internal::readyFuture;
using tasks_internal::startedPromise;

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// When the icon theme lacks the icon, the text stands in, chosen by how help begins: "Previous…"
// gives a left chevron and anything else a right one. Rewording that tool tip would turn the arrow
// round.
QToolButton *symbolButton(const QString &icon, const QString &help, const QString &label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon::fromTheme(icon));
    if (button->icon().isNull())
        button->setText(help.startsWith(QLatin1String("Previous")) ? QStringLiteral("\u2039")
                                                                  : QStringLiteral("\u203A"));
    button->setToolTip(help);
    button->setAccessibleName(label);
    return button;
}

} // namespace

// Builds the widgets first and fills them last, because the update methods called at the end use
// the labels, menu, model and pages without null checks.
AgendaView::AgendaView(Parts parts, QWidget *parent) : QWidget(parent), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("agendaView"));
    m_day = today();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    buildHeader(header);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("agendaList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row heights differ by kind, and between events with and without a location, so the view has
    // to ask for the size of each row.
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_model = new AgendaModel(this);
    auto *delegate = new AgendaDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    // The button crosses as an int, and rowClicked casts it back to AgendaDelegate::Button.
    connect(delegate, &AgendaDelegate::clicked, this,
            [this](int row, AgendaDelegate::Button button) { rowClicked(row, int(button)); });
    attachRowAccessibility();
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        // contextMenu gives null for titles, the marker and the placeholder, so nothing pops up
        // there. popup() returns at once, which is why the menu is set to delete itself when it
        // closes rather than being deleted here.
        if (QMenu *menu = index.isValid() ? contextMenu(index.row()) : nullptr) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(at));
        }
    });
    m_content->addWidget(m_list);

    // The second page of the stack, shown in place of the list when showsEmptyState() says so.
    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("agendaEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(8);
    empty->addStretch();
    auto *symbol = new QLabel(m_empty);
    symbol->setObjectName(QStringLiteral("noEventsSymbol"));
    symbol->setForegroundRole(QPalette::PlaceholderText);
    showSymbol(symbol, QStringLiteral("calendar"), 32);
    symbol->setAlignment(Qt::AlignHCenter);
    empty->addWidget(symbol);
    auto *title = new QLabel(QStringLiteral("No Events"), m_empty);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    empty->addWidget(title);
    auto *description = new QLabel(
        QStringLiteral("Add events in the Calendar window, or connect your calendars to take meeting notes."), m_empty);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(description);
    m_connect = new DesktopCalendarButton(m_parts.calendar, m_empty);
    empty->addWidget(m_connect);
    auto *more = new QPushButton(QStringLiteral("More Options\u2026"), m_empty);
    more->setObjectName(QStringLiteral("moreOptions"));
    more->setFlat(true);
    connect(more, &QPushButton::clicked, this, &AgendaView::settingsRequested);
    empty->addWidget(more, 0, Qt::AlignHCenter);
    empty->addStretch();
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    layout->addWidget(divider(this));
    auto *status = new QWidget(this);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(10, 6, 10, 6);
    statusRow->setSpacing(6);
    m_statusIcon = new QLabel(status);
    m_statusText = new QLabel(status);
    m_statusText->setObjectName(QStringLiteral("agendaStatus"));
    m_statusText->setWordWrap(true);
    // Keeps QLabel from taking anything in the status for markup, which its default automatic
    // format could do.
    m_statusText->setTextFormat(Qt::PlainText);
    QFont caption = m_statusText->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_statusText->setFont(caption);
    // Room for two lines and 2 spare pixels: a line spacing of 14 gives 30. Longer text is clipped
    // instead of pushing the list up.
    m_statusText->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2 + 2);
    m_refresh = symbolButton(QStringLiteral("view-refresh"), QStringLiteral("Refresh"),
                             QStringLiteral("Refresh calendars"), status);
    m_refresh->setObjectName(QStringLiteral("refreshCalendars"));
    // symbolButton would have left a right chevron here, as the tool tip does not begin with
    // "Previous".
    if (m_refresh->icon().isNull())
        m_refresh->setText(QStringLiteral("\u21BB"));
    m_refreshing = new QProgressBar(status);
    // Equal minimum and maximum make the bar a busy indicator with no percentage.
    m_refreshing->setRange(0, 0);
    m_refreshing->setFixedSize(16, 16);
    m_refreshing->setTextVisible(false);
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_statusText, 1);
    statusRow->addWidget(m_refresh);
    statusRow->addWidget(m_refreshing);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_parts.calendar.refreshAll(true); });
    layout->addWidget(status);

    CalendarService &calendar = m_parts.calendar;
    // A new version means that events may differ, so it reads again. The other signals below
    // redraw from what is already loaded. The connections are collected in m_outside for the
    // destructor to cut.
    m_outside += connect(&calendar, &CalendarSync::versionChanged, this, &AgendaView::reload);
    // The empty page depends on whether a calendar is connected, so the content has to be chosen
    // again along with the status and the menu.
    m_outside += connect(&calendar, &CalendarSync::connectionsChanged, this, [this] {
        updateStatus();
        updateContent();
        fillCalendarsMenu();
    });
    m_outside += connect(&calendar, &CalendarSync::calendarsChanged, this, &AgendaView::fillCalendarsMenu);
    m_outside += connect(&calendar, &CalendarSync::refreshingChanged, this, &AgendaView::updateStatus);

    // The list and the header follow the clock once a minute, counted from now.
    m_minute = new QTimer(this);
    m_minute->setObjectName(QStringLiteral("minuteTick"));
    m_minute->setInterval(60000);
    connect(m_minute, &QTimer::timeout, this, &AgendaView::tick);
    m_minute->start();

    // The first pass runs on empty state: rebuildList yields the placeholder row, and
    // updateContent keeps the list in front because no day is loaded yet. reload comes last and
    // brings the events.
    fillCalendarsMenu();
    updateHeader();
    updateStatus();
    rebuildList();
    updateContent();
    reload();
}

// Cut first, because Qt drops an object's connections only in ~QObject. Until then a signal from
// the calendar service could call into a view whose members are already destroyed.
AgendaView::~AgendaView() { m_outside.cut(); }

// Time and zone come from the calendar service's seams, not from the system directly, so replacing
// them there changes the whole view.
Instant AgendaView::now() const { return m_parts.calendar.seams().clock(); }

QTimeZone AgendaView::zone() const { return m_parts.calendar.seams().zone(); }

// The date depends on the zone as well as on the instant: 23:30 UTC is already 01:30 of the next
// day at UTC+2.
LocalDate AgendaView::today() const { return LocalDate::in(now(), zone()); }

// Creates the title, the "Today" button and the calendars menu but leaves the title and the menu
// empty, so it must run before updateHeader and fillCalendarsMenu.
void AgendaView::buildHeader(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    auto *previous = symbolButton(QStringLiteral("go-previous"), QStringLiteral("Previous Day"),
                                  QStringLiteral("Previous day"), header);
    previous->setObjectName(QStringLiteral("previousDay"));
    m_todayButton = new QPushButton(QStringLiteral("Today"), header);
    m_todayButton->setFlat(true);
    // As wide as its word: the style's minimum push-button width would crowd the day's title.
    m_todayButton->setFixedWidth(m_todayButton->fontMetrics().horizontalAdvance(m_todayButton->text()) + 16);
    auto *next = symbolButton(QStringLiteral("go-next"), QStringLiteral("Next Day"), QStringLiteral("Next day"), header);
    next->setObjectName(QStringLiteral("nextDay"));
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("agendaTitle"));
    m_title->setTextFormat(Qt::PlainText);
    // The narrowest agenda has no room for a long date on the buttons' line: it wraps, whole.
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_calendarsButton = new QToolButton(header);
    m_calendarsButton->setObjectName(QStringLiteral("calendarsMenu"));
    m_calendarsButton->setAutoRaise(true);
    m_calendarsButton->setIcon(paneSymbol(QStringLiteral("line.3.horizontal.decrease.circle"), m_calendarsButton));
    m_calendarsButton->setProperty("symbol", QStringLiteral("line.3.horizontal.decrease.circle"));
    m_calendarsButton->setToolTip(QStringLiteral("Calendars"));
    m_calendarsButton->setAccessibleName(QStringLiteral("Choose calendars"));
    // A plain click opens the menu, as the button has no action of its own. The style sheet below
    // removes the arrow that Qt adds to buttons with a menu.
    m_calendarsButton->setPopupMode(QToolButton::InstantPopup);
    m_calendarsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_calendarsMenu = new QMenu(m_calendarsButton);
    m_calendarsButton->setMenu(m_calendarsMenu);
    row->addWidget(previous);
    row->addWidget(m_todayButton);
    row->addWidget(next);
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(m_calendarsButton);
    // The three handlers read m_day or today() at the moment of the click, so after midnight
    // "Today" leads to the new date and not to the one on which the view was built.
    connect(previous, &QToolButton::clicked, this, [this] { setDay(m_day.addingDays(-1)); });
    connect(next, &QToolButton::clicked, this, [this] { setDay(m_day.addingDays(1)); });
    connect(m_todayButton, &QPushButton::clicked, this, [this] { setDay(today()); });
}

// Redraws the icon because its colour is fixed when it is made. A palette change can arrive while
// the view is still being built, hence the test for the button.
void AgendaView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is drawn in the text colour of the scheme shown.
    if (event->type() == QEvent::PaletteChange && m_calendarsButton)
        m_calendarsButton->setIcon(paneSymbol(QStringLiteral("line.3.horizontal.decrease.circle"), m_calendarsButton));
}

// Starts from an empty menu each time, as the sections would otherwise be added again below the
// old ones.
void AgendaView::fillCalendarsMenu()
{
    m_calendarsMenu->clear();
    addCalendarSections(m_calendarsMenu, m_parts.calendar);
}

// Choosing the day already shown does nothing, not even a new read. m_day has to change before the
// two calls, since both work from it.
void AgendaView::setDay(LocalDate day)
{
    if (day == m_day)
        return;
    m_day = day;
    updateHeader();
    reload();
}

void AgendaView::updateHeader()
{
    m_title->setText(AgendaTexts::dayTitle(m_day, zone()));
    m_todayButton->setEnabled(m_day != today());
}

// While connected, either the refresh button or the busy bar is visible, never both; while not
// connected, neither is. The result also depends on the time, so tick calls this too.
void AgendaView::updateStatus()
{
    CalendarService &calendar = m_parts.calendar;
    const AgendaTexts::Status status = AgendaTexts::status(calendar.connections(), calendar.lastRefresh(), now());
    m_statusText->setText(status.text);
    // Trouble and stale data share one look, the warning icon with orange text; any other status
    // hides the icon and passes no tint.
    const bool warning =
        status.kind == AgendaTexts::Status::Kind::trouble || status.kind == AgendaTexts::Status::Kind::stale;
    m_statusIcon->setVisible(warning);
    if (warning)
        m_statusIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    showInTint(m_statusText, warning ? std::optional(TextTint::orange) : std::nullopt);
    m_refresh->setVisible(calendar.isConnected() && !calendar.refreshing());
    m_refreshing->setVisible(calendar.isConnected() && calendar.refreshing());
}

// The test on m_loadedDay keeps the page from flashing up while a read is under way, as an unset
// day equals no date. A connected calendar with an empty day shows the list with its placeholder
// row instead.
bool AgendaView::showsEmptyState() const
{
    return !m_parts.calendar.isConnected() && m_events.empty() && m_loadedDay == m_day;
}

void AgendaView::updateContent() { m_content->setCurrentWidget(showsEmptyState() ? m_empty : m_list); }

void AgendaView::rebuildList()
{
    CalendarService &calendar = m_parts.calendar;
    // The clock is read once, so the test for today and the marker's place agree even when
    // midnight falls during the call.
    const Instant at = now();
    m_model->setItems(agendaItems(
        m_events, m_counts, [&calendar](const CalendarEvent &event) { return calendar.calendar(event); },
        m_day == LocalDate::in(at, zone()), at, zone()));
    // Comes after setItems, because the painted controls are worked out from the model's current
    // rows.
    PaintedRows::rowsChanged(m_list);
}

// Leaves m_day alone: an agenda open on Monday still shows Monday after midnight, now without the
// marker and with "Today" enabled. The status is refreshed too because it is worked out from the
// current time.
void AgendaView::tick()
{
    // Past midnight the shown day is no longer today: "Today" turns on.
    updateHeader();
    rebuildList();
    updateStatus();
}

// Reads the shown day in three steps: make sure the range is there, read its events, count the
// linked notes. Calls may overlap; the newest wins. If Tuesday is read as generation 5 and the
// user moves on to Wednesday as 6, the results for Tuesday are dropped at the next check.
void AgendaView::reload()
{
    const LocalDate day = m_day;
    const std::uint64_t generation = ++m_generation;
    // Skipped when the day is already loaded, so a refresh keeps the old rows on screen until the
    // new ones replace them.
    if (m_loadedDay != day) {
        // Nothing of another day stays under this day's title, and no day counts as loaded
        // until a read lands again: a read that landed at once keeps no claim on its day once
        // its events are gone, so going back to that day waits for its rows.
        m_events.clear();
        m_counts.clear();
        m_loadedDay.reset();
        rebuildList();
        updateContent();
    }
    CalendarService *calendar = &m_parts.calendar;
    const QTimeZone zone = this->zone();
    QPointer<AgendaView> self(this);
    // self is tested first, since the rest reads through it. Every step asks again, because the
    // view can go or another reload can start during each wait.
    auto current = [self, generation, day] { return self && self->m_generation == generation && self->m_day == day; };
    whenFinished(this, calendar->ensureRange(day, zone), [self, calendar, zone, day, current](QFuture<void>) {
        if (!current())
            return;
        whenFinished(self, calendar->events(day, zone), [self, calendar, day, current](QFuture<std::vector<CalendarEvent>> read) {
            if (!current())
                return;
            // A read that ends without a result counts as a day with no events. The chain carries
            // on, so the day is still marked as loaded and loaded() is still sent.
            std::vector<CalendarEvent> events = read.resultCount() > 0 ? resultOf(read) : std::vector<CalendarEvent>{};
            std::vector<QString> keys;
            for (const CalendarEvent &event : events)
                keys.push_back(event.key);
            whenFinished(self, calendar->linkedNoteCounts(keys),
                         [self, day, events, current](QFuture<std::map<QString, int>> counted) {
                             if (!current())
                                 return;
                             // Events, counts and day are stored in one go after the last wait, so
                             // rows are never built from the events of one read and the counts of
                             // another.
                             self->m_events = events;
                             self->m_counts = counted.resultCount() > 0 ? resultOf(counted) : std::map<QString, int>{};
                             self->m_loadedDay = day;
                             self->rebuildList();
                             self->updateContent();
                             self->updateStatus();
                             // Sent last, when the rows, the page and the status already show the
                             // new state.
                             emit self->loaded();
                         });
        });
    });
}

// Shared by mouse clicks and screen reader controls. The row is checked again because it is just a
// number, which may be out of range or belong to a title.
void AgendaView::rowClicked(int row, int button)
{
    const AgendaItem *item = m_model->item(row);
    if (!item || item->kind != AgendaItem::Kind::event)
        return;
    // Copied because the action can lead to a reload, which replaces the items that item points
    // into.
    const CalendarEvent event = item->event;
    switch (AgendaDelegate::Button(button)) {
    // The painted button opens the new note, while the same entry in the context menu creates it
    // without opening it.
    case AgendaDelegate::Button::createNote:
        createNote(event, true);
        break;
    case AgendaDelegate::Button::notes:
        openLinked(event);
        break;
    case AgendaDelegate::Button::join:
        if (item->join)
            m_parts.calendar.openConference(*item->join);
        break;
    }
}

void AgendaView::attachRowAccessibility()
{
    // The row's buttons are painted: a screen reader gets each as a child of the row that does
    // what its click does, so "Join" is reachable without a mouse.
    PaintedRowsSource source;
    // Runs on demand and reads the model and the list's geometry at that time, so it follows
    // scrolling and resizing. Rows that are not events give no controls.
    source.controls = [this](const QModelIndex &index) {
        std::vector<PaintedControl> controls;
        const AgendaItem *item = m_model->item(index.row());
        if (!item || item->kind != AgendaItem::Kind::event)
            return controls;
        const int row = index.row();
        // The same layout that paints the row, given the row's rectangle in the viewport and the
        // list's font, so the reported areas lie over the painted words.
        const AgendaDelegate::Layout l = AgendaDelegate::layout(*item, m_list->visualRect(index), m_list->font());
        auto button = [&](const QString &name, const QRect &rect, AgendaDelegate::Button which) {
            controls.push_back({QAccessible::Button, name, std::nullopt, true, rect,
                                [this, row, which] { rowClicked(row, int(which)); }});
        };
        button(QStringLiteral("Create Note"), l.createNote, AgendaDelegate::Button::createNote);
        // The same two conditions as in the delegate's layout; without them a control would be
        // offered with a null rectangle.
        if (const std::optional<QString> notes = AgendaTexts::linkedNotesTitle(item->count))
            button(*notes, l.notes, AgendaDelegate::Button::notes);
        if (item->join)
            button(QStringLiteral("Join"), l.join, AgendaDelegate::Button::join);
        return controls;
    };
    PaintedRows::attach(m_list, std::move(source));
}

// Makes a new menu on every call, or returns null for a row that is not an event. The caller shows
// it and sees to its deletion; until then the view owns it as parent.
QMenu *AgendaView::contextMenu(int row)
{
    const AgendaItem *item = m_model->item(row);
    if (!item || item->kind != AgendaItem::Kind::event)
        return nullptr;
    // The actions keep their own copy of the event. The minute tick can rebuild the list while the
    // menu is open, and a pointer into the model would not survive that.
    const CalendarEvent event = item->event;
    auto *menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Create Note")), &QAction::triggered, this,
            [this, event] { createNote(event, false); });
    connect(menu->addAction(QStringLiteral("Link Existing Note\u2026")), &QAction::triggered, this,
            [this, event] { linkExistingNote(event); });
    // Judged by the count at the time the menu is made; with 0 linked notes the entry is left out.
    if (item->count >= 1)
        connect(menu->addAction(QStringLiteral("Show Linked Notes")), &QAction::triggered, this,
                [this, event] { openLinked(event); });
    return menu;
}

// Creates a note for the event and, when open is true, refreshes the note list, opens the note and
// reloads the agenda, in that order. The returned future finishes after the last step taken, so
// with open false it ends once the note is made.
QFuture<void> AgendaView::createNote(const CalendarEvent &event, bool open)
{
    auto done = startedPromise();
    QPointer<AgendaView> self(this);
    CalendarService *calendar = &m_parts.calendar;
    NoteController *notes = &m_parts.notes;
    NoteListController *list = &m_parts.list;
    // Hung on the calendar service rather than on the view, so the callback tests self on its own.
    // Creating the note does not need the view; opening it does.
    whenFinished(calendar, calendar->createNote(event), [self, open, notes, list, done](QFuture<std::optional<NoteSummary>> made) {
        const std::optional<NoteSummary> note = made.resultCount() > 0 ? resultOf(made) : std::nullopt;
        // No result, an empty result, a call that should not open and a view that is gone all end
        // here, and the promise is finished so that no caller waits for ever.
        if (!note || !open || !self) {
            done->finish();
            return;
        }
        // The id is captured by value because note is local to this callback and is gone when the
        // refresh ends.
        whenFinished(self, list->refreshNotes(), [self, notes, id = note->id, done](QFuture<void>) {
            whenFinished(self, notes->open(ShortcutTarget::note(id)), [self, done](QFuture<void>) {
                self->reload();
                done->finish();
            });
        });
    });
    return done->future();
}

// What happens depends on the number of notes: none does nothing, one opens directly, two or more
// are offered in a popover. The future does not wait for the note to open or for a choice in the
// popover.
QFuture<void> AgendaView::openLinked(const CalendarEvent &event)
{
    auto done = startedPromise();
    QPointer<AgendaView> self(this);
    whenFinished(this, m_parts.calendar.linkedNotes(event.key), [self, event, done](QFuture<std::vector<NoteSummary>> read) {
        if (!self) {
            done->finish();
            return;
        }
        const std::vector<NoteSummary> notes = read.resultCount() > 0 ? resultOf(read) : std::vector<NoteSummary>{};
        if (notes.size() == 1) {
            self->m_parts.notes.open(ShortcutTarget::note(notes.front().id));
        } else if (notes.size() > 1) {
            NoteController *opener = &self->m_parts.notes;
            // The callback has to close a view that does not exist yet when the callback is
            // written, so both share a box that is filled after construction. The QPointer in it
            // turns null if the view is deleted first.
            auto popover = std::make_shared<QPointer<QWidget>>();
            auto *view = new LinkedNotesView(self->m_parts.calendar, event, std::nullopt,
                                             [popover, opener](const QString &id) {
                                                 if (*popover)
                                                     (*popover)->close();
                                                 opener->open(ShortcutTarget::note(id));
                                             });
            *popover = view;
            self->m_popover = view;
            // The anchor is looked up now, by key, since the rows may have been rebuilt while the
            // notes were being read. Its rectangle is in the coordinates of the viewport passed
            // beside it.
            showCalendarPopover(view, QStringLiteral("Linked Notes"), self->m_list->viewport(),
                                self->notesButton(event.key));
        }
        done->finish();
    });
    return done->future();
}

// Finds the first event row with this key and returns its notes area. The result is a null
// rectangle when the event is no longer listed or its row has no notes button.
QRect AgendaView::notesButton(const QString &eventKey) const
{
    const std::vector<AgendaItem> &items = m_model->items();
    for (int row = 0; row < int(items.size()); ++row) {
        const AgendaItem &item = items[std::size_t(row)];
        if (item.kind == AgendaItem::Kind::event && item.event.key == eventKey)
            return AgendaDelegate::layout(item, m_list->visualRect(m_model->index(row)), m_list->font()).notes;
    }
    return {};
}

// Lets the user pick a note, links it to the event, opens it and then reloads, each step waiting
// for the one before. The reload comes last so that the row's count is read after the link is
// made.
void AgendaView::linkExistingNote(const CalendarEvent &event)
{
    NoteStore &store = m_parts.calendar.store();
    QPointer<AgendaView> self(this);
    auto *sheet = new NotePickerSheet(store, notebookName, AgendaTexts::linkSheetTitle(event),
                                      [self, event](const QString &noteID) {
                                          if (!self)
                                              return;
                                          whenFinished(self, self->m_parts.calendar.link(event, noteID),
                                                       [self, noteID](QFuture<void>) {
                                                           whenFinished(self, self->m_parts.notes.open(ShortcutTarget::note(noteID)),
                                                                        [self](QFuture<void>) { self->reload(); });
                                                       });
                                      },
                                      this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_popover = sheet;
    // open() returns at once and the choice arrives through the callback, so the sheet lives on
    // the heap and deletes itself on closing.
    sheet->open();
}

} // namespace tovra
