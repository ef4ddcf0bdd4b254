/*
 * Builds the main window around the calendar page and keeps its toolbar, sources menu and task
 * sheet in step with the rest of the program. Toolbar buttons and menu switches call into the
 * page, and the page's signals lead back to updateToolbar. A calendar request in the presentation
 * controller opens a sheet, its removal closes the sheet, and a finished sheet clears its own
 * request. The page and the sheets are handed the same undo stack. The page has to exist before
 * the toolbar and the menu, which connect to it and read it.
 */
#include "TovraNotes/Views/CalendarPage/CalendarPageWindow.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarPage/CalendarRows.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"

#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtGui/QUndoStack>
#include <QtWidgets/QWidgetAction>

namespace tovra {

namespace {

// A theme icon, or a round swatch of `tint` with `glyph` where the theme has none.
QIcon calendarWindowIcon(const QString &theme, const QString &glyph, const QColor &tint)
{
    QIcon icon = QIcon::fromTheme(theme);
    // A null icon means the theme lacks the name. The fallback paints the glyph in the tint on a
    // transparent 32 by 32 pixmap; an invalid colour, as callers pass with {}, becomes mid grey.
    if (!icon.isNull())
        return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tint.isValid() ? tint : QColor(0x70, 0x70, 0x70), 2.4));
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// The text is not drawn in the icon-only style, but it is still needed: updateToolbar can switch a
// button to show it beside the icon.
QToolButton *calendarWindowButton(const QString &text, const QIcon &icon, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(icon);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

// The undo stack is made in the initializer list because the page receives it in the body. The
// actions and the toolbar come next, then the signals, and last one direct call of each update
// method, since the signals report only later changes.
CalendarPageWindow::CalendarPageWindow(Parts parts, std::unique_ptr<QSettings> settings, const QString &windowKey,
                               QWidget *parent)
    : QMainWindow(parent), m_parts(std::move(parts)), m_undo(new QUndoStack(this))
{
    setObjectName(QStringLiteral("calendar"));
    setWindowTitle(QStringLiteral("Calendar"));
    m_page = new CalendarPage(m_parts.page, std::move(settings), m_undo, windowKey, this);
    setCentralWidget(m_page);
    setMinimumSize(560, 440);

    m_undoAction = m_undo->createUndoAction(this, QStringLiteral("Undo"));
    m_undoAction->setShortcuts(QKeySequence::Undo);
    m_redoAction = m_undo->createRedoAction(this, QStringLiteral("Redo"));
    m_redoAction->setShortcuts(QKeySequence::Redo);
    addAction(m_undoAction);
    addAction(m_redoAction);

    buildToolbar();
    connect(m_page, &CalendarPage::formChanged, this, &CalendarPageWindow::updateToolbar);
    connect(m_page, &CalendarPage::panelToggled, this, &CalendarPageWindow::updateToolbar);
    CalendarService &calendar = m_parts.page.events.calendar;
    // Connections to objects that can outlive the window are gathered in m_outside, so that the
    // destructor can end them before anything else.
    m_outside += connect(&calendar, &CalendarSync::connectionsChanged, this, &CalendarPageWindow::fillSourcesMenu);
    m_outside += connect(&calendar, &CalendarSync::calendarsChanged, this, &CalendarPageWindow::fillSourcesMenu);
    if (m_parts.presentation)
        m_outside += connect(m_parts.presentation, &PresentationController::taskDialogChanged, this, &CalendarPageWindow::showTaskSheet);
    fillSourcesMenu();
    updateToolbar();
    // A request may already be waiting when the window is made, and no signal would announce it.
    showTaskSheet();
}

CalendarPageWindow::~CalendarPageWindow()
{
    // The order matters: closing the sheet runs its finished handler, which may clear the request
    // in the presentation controller. With the outside connections cut first, that change cannot
    // call showTaskSheet on a window being destroyed.
    m_outside.cut();
    if (m_sheet)
        m_sheet->done(QDialog::Rejected);
}

void CalendarPageWindow::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Calendar"));
    m_toolbar->setObjectName(QStringLiteral("calendarToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(18, 18));

    m_panelButton = calendarWindowButton(QStringLiteral("Calendars"),
                                         calendarWindowIcon(QStringLiteral("sidebar-show"), QStringLiteral("\u25EB"), {}),
                                         QString(), m_toolbar);
    connect(m_panelButton, &QToolButton::clicked, m_page, &CalendarPage::togglePanel);
    m_toolbar->addWidget(m_panelButton);
    // The expanding empty widget takes the free width and so pushes the later buttons to the far
    // end.
    auto *stretch = new QWidget(m_toolbar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(stretch);

    auto spacer = [this] {
        auto *gap = new QWidget(m_toolbar);
        gap->setFixedWidth(10);
        // The action is kept rather than the widget, because a toolbar shows or hides an added
        // widget through its action.
        m_spacers.push_back(m_toolbar->addWidget(gap));
    };
    m_recordingButton = calendarWindowButton(
        QStringLiteral("New Recording"), calendarWindowIcon(QStringLiteral("audio-input-microphone"), QStringLiteral("\u25CF"), {}),
        QStringLiteral("Recording not available yet"), m_toolbar);
    m_recordingButton->setAccessibleDescription(QStringLiteral("Recording not available yet"));
    m_recordingButton->setEnabled(false);
    m_toolbar->addWidget(m_recordingButton);
    spacer();
    m_newEventButton = calendarWindowButton(
        QStringLiteral("New Event"), calendarWindowIcon(QStringLiteral("appointment-new"), QStringLiteral("+"), CalendarColors::events()),
        QStringLiteral("New Event in the TovraNotes calendar"), m_toolbar);
    // The lambda drops the checked flag that clicked carries, so it cannot arrive as an argument
    // of newEvent.
    connect(m_newEventButton, &QToolButton::clicked, m_page, [this] { m_page->newEvent(); });
    m_toolbar->addWidget(m_newEventButton);
    spacer();
    m_newTaskButton = calendarWindowButton(
        QStringLiteral("New Task"), calendarWindowIcon(QStringLiteral("task-new"), QStringLiteral("\u2713"), CalendarColors::tasks()),
        QStringLiteral("New Task due on the selected day"), m_toolbar);
    connect(m_newTaskButton, &QToolButton::clicked, m_page, &CalendarPage::newTask);
    m_toolbar->addWidget(m_newTaskButton);
    spacer();
    m_sourcesButton = calendarWindowButton(
        QStringLiteral("Show"), calendarWindowIcon(QStringLiteral("view-filter"), QStringLiteral("\u2261"), {}),
        QStringLiteral("Choose what the calendar shows"), m_toolbar);
    m_sourcesButton->setAccessibleName(QStringLiteral("Calendars and sources"));
    m_sourcesButton->setPopupMode(QToolButton::InstantPopup);
    m_sourcesButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The menu starts empty; fillSourcesMenu fills it and needs this pointer, so buildToolbar must
    // have run first.
    m_sources = new QMenu(m_sourcesButton);
    m_sourcesButton->setMenu(m_sources);
    m_toolbar->addWidget(m_sourcesButton);
    spacer();
    m_viewButton = new QToolButton(m_toolbar);
    m_viewButton->setText(QStringLiteral("Schedule"));
    m_viewButton->setToolTip(QStringLiteral("View"));
    m_viewButton->setAccessibleName(QStringLiteral("View: Schedule"));
    m_viewButton->setAutoRaise(true);
    m_viewButton->setPopupMode(QToolButton::InstantPopup);
    auto *view = new QMenu(m_viewButton);
    view->addSection(QStringLiteral("View"));
    QAction *schedule = view->addAction(QStringLiteral("Schedule"));
    schedule->setCheckable(true);
    schedule->setChecked(true);
    // The one view there is stays chosen.
    connect(schedule, &QAction::triggered, schedule, [schedule] { schedule->setChecked(true); });
    m_viewButton->setMenu(view);
    m_toolbar->addWidget(m_viewButton);
}

// Reads the actions' own visible flag, so the answer does not depend on the window being on
// screen. updateToolbar switches the four spacers together, which makes the result 4 or 0.
int CalendarPageWindow::visibleSpacers() const
{
    return int(std::count_if(m_spacers.begin(), m_spacers.end(), [](QAction *a) { return a->isVisible(); }));
}

void CalendarPageWindow::updateToolbar()
{
    // The limits apply to the page's width, not the window's. At 750 px New Event shows its text
    // beside the icon while New Recording is still an icon alone; from 800 px both show text.
    const int width = m_page->width();
    const bool narrow = CalendarPage::isNarrow(width);
    for (QAction *spacer : m_spacers)
        spacer->setVisible(!narrow);
    m_panelButton->setToolTip(m_page->panelShown() ? QStringLiteral("Hide Month and Calendars")
                                                   : QStringLiteral("Show Month and Calendars"));
    m_recordingButton->setToolButtonStyle(width >= 800 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_newEventButton->setToolButtonStyle(width >= 700 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

void CalendarPageWindow::fillSourcesMenu()
{
    // Clearing deletes the actions the menu owns, and with them the connections that have such an
    // action as context. The aboutToShow handler below uses the events action as its context for
    // this reason: after a refill no old handler is left holding pointers to deleted actions.
    m_sources->clear();
    m_sources->addSection(LocalCalendar::name());
    QAction *events = m_sources->addAction(QStringLiteral("Events"));
    events->setCheckable(true);
    events->setChecked(m_page->showLocalEvents());
    connect(events, &QAction::triggered, m_page, &CalendarPage::setShowLocalEvents);
    QAction *tasks = m_sources->addAction(QStringLiteral("Tasks"));
    tasks->setCheckable(true);
    tasks->setChecked(m_page->showTasks());
    connect(tasks, &QAction::triggered, m_page, &CalendarPage::setShowTasks);
    // The switches may change elsewhere; the menu reads them as it opens.
    connect(m_sources, &QMenu::aboutToShow, events, [this, events, tasks] {
        events->setChecked(m_page->showLocalEvents());
        tasks->setChecked(m_page->showTasks());
    });
    addCalendarSections(m_sources, m_parts.page.events.calendar);
    m_sources->addSeparator();
    connect(m_sources->addAction(QStringLiteral("Calendar Settings\u2026")), &QAction::triggered, this, [this] {
        if (m_parts.openSettings)
            m_parts.openSettings();
    });
}

void CalendarPageWindow::showTaskSheet()
{
    if (!m_parts.presentation || !m_parts.taskSheet)
        return;
    const std::optional<TaskDialogRequest> &request = m_parts.presentation->taskDialog();
    // A request from another origin counts as none here. Closing the sheet leaves that request
    // alone, because the finished handler compares ids before it clears anything.
    if (!request || request->origin != TaskDialogRequest::Origin::calendar) {
        if (m_sheet)
            m_sheet->done(QDialog::Rejected);
        return;
    }
    // The id alone is not enough: m_sheet turns null once a closed dialog is deleted, and a
    // request with the same id may then open a new sheet.
    if (m_sheet && m_sheetRequestID == request->id)
        return;
    // The old sheet makes way for the new request. Its finished handler finds a different id in
    // the controller and so does not clear the request about to be shown.
    if (m_sheet)
        m_sheet->done(QDialog::Rejected);
    QDialog *sheet = m_parts.taskSheet(*request, m_undo, this);
    if (!sheet)
        return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    m_sheetRequestID = request->id;
    // The id is captured by value because m_sheetRequestID moves on to the next request while an
    // older sheet may still be finishing.
    connect(sheet, &QDialog::finished, this, [this, id = request->id] {
        if (m_parts.presentation && m_parts.presentation->taskDialog() && m_parts.presentation->taskDialog()->id == id)
            m_parts.presentation->setTaskDialog(std::nullopt);
    });
    sheet->open();
}

} // namespace tovra
