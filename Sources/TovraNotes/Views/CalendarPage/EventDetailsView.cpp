/*
 * Builds the popover's widgets once, in the constructor, from the event data handed in, then
 * starts one asynchronous read that fills the linked-notes section. Rows the event has no data for
 * are not made, so their member pointers stay null. The handlers that close the popover take what
 * they need from the view beforehand, so the work that follows does not depend on it. Creating a
 * note goes furthest: it runs on the calendar service and reaches back to the view only through a
 * guarded pointer. Link and action buttons are told apart by their flat flag, which decides who
 * gets the shared padding and palette.
 */
#include "TovraNotes/Views/CalendarPage/EventDetailsView.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarSwatch.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/Common/LinkColour.h"
#include "TovraNotes/Views/List/NoteRowBackground.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QTimeZone>
#include <QtGui/QUndoStack>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The callout type of the date, place and details.
constexpr qreal callout = 0.92;

// Plain text keeps markup in an event's title, place or description from being rendered:
// "<b>Hi</b>" is shown with its tags.
QLabel *eventDetailsLabel(const QString &text, QWidget *parent, qreal scale = 1.0, bool selectable = true)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // At 1.0 no font is set, so the label goes on following the font it inherits. With `callout`,
    // a 10 pt font becomes 9.2 pt.
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

QFrame *eventDetailsDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A link-styled button whose text and symbol are both in the link colour, drawn again when
// its palette changes.
class EventLinkButton final : public QPushButton {
public:
    // The flat flag does more than style the button: the view's constructor skips flat buttons
    // when it collects the action buttons, so links get neither their padding nor their palette.
    EventLinkButton(const QString &text, QWidget *parent)
        : QPushButton(text, parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; }"));
        showInLinkColour(this);
    }
    void setSymbol(const QString &name)
    {
        m_symbol = name;
        drawSymbol();
    }

protected:
    // The base class handles the change first, then the symbol is drawn again, since an icon
    // already set would keep its old colour.
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            drawSymbol();
    }

private:
    // A palette change can arrive before setSymbol has been called; the empty name then means
    // there is nothing to draw.
    void drawSymbol()
    {
        if (!m_symbol.isEmpty())
            setIcon(paneSymbol(m_symbol, this));
    }

    QString m_symbol;
};

// Style sheets keep the action buttons from taking their palette from the popover (they would
// keep the scheme they were made in): they are handed its palette, again whenever it changes.
// Delete's title is red, lighter in a dark scheme to stay readable on its face.
class ButtonPalettes final : public QObject {
public:
    // As a child of the view, this object is deleted with it and needs no other owner. The buttons
    // are plain pointers and must live as long as the view does. `destructive` may be null, in
    // which case no button matches it and none turns red.
    ButtonPalettes(QWidget *view, std::vector<QPushButton *> buttons, QPushButton *destructive)
        : QObject(view), m_view(view), m_buttons(std::move(buttons)), m_destructive(destructive)
    {
        view->installEventFilter(this);
        apply();
    }

    // Returning false lets the view handle the event as usual; the filter only listens.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        QPalette shown = m_view->palette();
        // Marks every role as explicitly set. Without this, setPalette would take only the roles
        // the view had set itself and fill the others from what the button inherits.
        shown.setResolveMask(~QPalette::ResolveMask(0));
        const QColor red = NoteListOrange::isDark(shown) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
        for (QPushButton *button : m_buttons) {
            // A fresh copy for each button keeps Delete's red from spreading to the buttons after
            // it. Red is set for the active and inactive groups only, so a disabled Delete keeps
            // the palette's disabled colour.
            QPalette own = shown;
            if (button == m_destructive)
                for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                    own.setColor(group, QPalette::ButtonText, red);
            button->setPalette(own);
        }
    }

    QWidget *m_view;
    std::vector<QPushButton *> m_buttons;
    QPushButton *m_destructive;
};

EventLinkButton *eventDetailsLinkButton(const QString &text, QWidget *parent)
{
    return new EventLinkButton(text, parent);
}

// The symbol before a line of text, as tall as the text's first line and in its colour.
QHBoxLayout *symbolLine(const QString &symbol, QLabel *text, QWidget *parent)
{
    // The label's font and colour role are read once, here, so `text` must have its final font
    // before this is called. Top alignment keeps the symbol beside the first line when the text
    // wraps, and the stretch gives the text the remaining width.
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto *mark = new QLabel(parent);
    mark->setObjectName(symbol);
    mark->setForegroundRole(text->foregroundRole());
    mark->setFont(text->font());
    showSymbol(mark, symbol);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return line;
}

} // namespace

// A local event ignores both the calendar and the account. Otherwise the known parts are joined:
// calendar "Work" in account "Office" gives "Work — Office · Read-only", the calendar alone gives
// "Work · Read-only", and neither gives "Connected calendar · Read-only".
QString EventDetailsView::source(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar,
                                 const std::optional<QString> &account)
{
    if (event.isLocal())
        return LocalCalendar::name() + QStringLiteral(" \u00B7 No invitations are sent");
    QStringList parts;
    if (calendar)
        parts << calendar->name;
    if (account)
        parts << *account;
    QString named = parts.join(QStringLiteral(" \u2014 "));
    if (named.isEmpty())
        named = QStringLiteral("Connected calendar");
    return named + QStringLiteral(" \u00B7 Read-only");
}

// Cancellation is tested first, so an event both cancelled and removed reads "Canceled". An empty
// result makes the constructor hide the status line.
QString EventDetailsView::status(const CalendarEvent &event)
{
    if (event.status == EventStatus::cancelled)
        return QStringLiteral("Canceled");
    if (event.removedAt)
        return event.isLocal() ? QStringLiteral("Deleted") : QStringLiteral("No longer in the calendar");
    return {};
}

// An empty result leaves the popover without a Join button, and joinButton() then returns null.
std::optional<QUrl> EventDetailsView::meetingLink(const CalendarEvent &event)
{
    return CalendarEvent::meetingLink(event.conferenceURL);
}

EventDetailsView::EventDetailsView(Parts parts, Shown shown, QWidget *parent)
    : QFrame(parent), m_parts(parts), m_shown(std::move(shown))
{
    setObjectName(QStringLiteral("eventDetails"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(width);
    // Refers to the member, because the `shown` parameter has already been moved from.
    const CalendarEvent &event = m_shown.event;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *swatch = new CalendarSwatch(m_shown.calendar ? std::optional<QString>(m_shown.calendar->color) : std::nullopt,
                                      this);
    swatch->setFixedHeight(20);
    header->addWidget(swatch, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Only an empty title is replaced; spaces are the user's.
    m_title = eventDetailsLabel(event.title.isEmpty() ? QStringLiteral("Untitled event") : event.title, this);
    // The headline type: the body's size, bold.
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // Only a cancelled event is struck through; a removed one is told apart by its status line
    // alone.
    titleFont.setStrikeOut(event.status == EventStatus::cancelled);
    m_title->setFont(titleFont);
    titles->addWidget(m_title);
    // One zone serves both the time and the note on the original zone, so the two lines are worked
    // out against the same clock.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    m_when = eventDetailsLabel(EventDateText::describe(event.time, zone, QLocale::system()), this, callout);
    titles->addWidget(m_when);
    const std::optional<QString> original = EventDateText::originalZone(event.time, zone);
    m_zone = calendarCaption(original ? QStringLiteral("Set in ") + *original : QString(), this);
    m_zone->setVisible(original.has_value());
    titles->addWidget(m_zone);
    header->addLayout(titles, 1);
    column->addLayout(header);

    m_status = calendarCaption(status(event), this);
    QFont statusFont = m_status->font();
    statusFont.setWeight(QFont::DemiBold);
    m_status->setFont(statusFont);
    m_status->setVisible(!m_status->text().isEmpty());
    column->addWidget(m_status);

    if (event.location) {
        m_location = eventDetailsLabel(*event.location, this, callout);
        column->addLayout(symbolLine(QStringLiteral("mappin.and.ellipse"), m_location, this));
    }
    // The link is copied into the handler, as `url` ends with this block. The service is captured
    // as a pointer and must outlive the view.
    if (const std::optional<QUrl> url = meetingLink(event)) {
        EventLinkButton *join = eventDetailsLinkButton(QStringLiteral("Join Meeting"), this);
        join->setSymbol(QStringLiteral("video"));
        m_join = join;
        CalendarService *calendar = &m_parts.calendar;
        connect(m_join, &QPushButton::clicked, this, [calendar, link = *url] { calendar->openConference(link); });
        column->addWidget(m_join, 0, Qt::AlignLeft);
    }
    // A long description scrolls within 120 px instead of stretching the popover. The resizable
    // widget makes the label follow the viewport's width, so its text wraps and no horizontal bar
    // is needed.
    if (event.details) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMaximumHeight(120);
        m_details = eventDetailsLabel(*event.details, scroll, callout);
        m_details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroll->setWidget(m_details);
        column->addWidget(scroll);
    }
    m_source = calendarCaption(source(event, m_shown.calendar, m_shown.account), this);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addLayout(
        symbolLine(event.isLocal() ? QStringLiteral("calendar") : QStringLiteral("calendar.badge.clock"), m_source, this));

    // The section is built empty and hidden; showLinkedNotes adds the buttons below the heading
    // and shows it only if there is a note.
    m_linked = new QWidget(this);
    auto *linked = new QVBoxLayout(m_linked);
    linked->setContentsMargins(0, 0, 0, 0);
    linked->setSpacing(4);
    linked->addWidget(eventDetailsDivider(m_linked));
    m_linkedHeading = calendarCaption(QString(), m_linked);
    QFont headingFont = m_linkedHeading->font();
    headingFont.setWeight(QFont::DemiBold);
    m_linkedHeading->setFont(headingFont);
    linked->addWidget(m_linkedHeading);
    m_linked->hide();
    column->addWidget(m_linked);

    column->addWidget(eventDetailsDivider(this));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_create = new QPushButton(QStringLiteral("Create Note"), this);
    connect(m_create, &QPushButton::clicked, this, [this] { createNote(); });
    actions->addWidget(m_create);
    m_link = new QPushButton(QStringLiteral("Link Note\u2026"), this);
    // The callback is tested at the click because calling an empty std::function throws.
    connect(m_link, &QPushButton::clicked, this, [this] {
        if (m_shown.link)
            m_shown.link();
    });
    actions->addWidget(m_link);
    actions->addStretch(1);
    // For connected or removed events neither button is made, and editButton() and deleteButton()
    // return null.
    if (event.isLocal() && !event.removedAt) {
        m_edit = new QPushButton(QStringLiteral("Edit\u2026"), this);
        connect(m_edit, &QPushButton::clicked, this, [this] {
            if (m_shown.edit)
                m_shown.edit();
        });
        actions->addWidget(m_edit);
        m_delete = new QPushButton(QStringLiteral("Delete"), this);
        m_delete->setToolTip(QStringLiteral("Delete this event (Ctrl+Z brings it back)"));
        connect(m_delete, &QPushButton::clicked, this, &EventDetailsView::deleteEvent);
        actions->addWidget(m_delete);
    }
    column->addLayout(actions);
    // Four buttons share the popover's width.
    std::vector<QPushButton *> actionButtons;
    // The search covers all descendants, so it relies on the flat flag to leave out Join Meeting.
    // The linked-note buttons do not exist yet at this point. The padding is appended, which keeps
    // any style sheet a button already has.
    for (QPushButton *button : findChildren<QPushButton *>())
        if (!button->isFlat()) {
            button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { padding: 3px 6px; }"));
            actionButtons.push_back(button);
        }
    // The view owns this object as its parent. `m_delete` is null when the event can't be deleted,
    // which ButtonPalettes accepts.
    new ButtonPalettes(this, std::move(actionButtons), m_delete);

    // Comes last, so the section and heading that the result is written to already exist.
    loadLinkedNotes();
}

void EventDetailsView::loadLinkedNotes()
{
    QPointer<EventDetailsView> self(this);
    whenFinished(this, m_parts.calendar.linkedNotes(m_shown.event.key), [self](QFuture<std::vector<NoteSummary>> read) {
        // A failed read leaves the section hidden, without a message.
        std::vector<NoteSummary> notes;
        try {
            // The future has already finished, so this does not block; it is called to rethrow a
            // failure of the read into the catch below.
            read.waitForFinished();
            // A cancelled read can finish without a result, and asking for one would then be an
            // error; the list stays empty instead.
            if (read.resultCount() > 0)
                notes = resultOf(read);
        } catch (const std::exception &) {
            notes.clear();
        }
        // Reached after a failure too, with an empty list, so notesLoaded() turns true and the
        // signal is sent either way.
        self->showLinkedNotes(notes);
    });
}

// Appends without clearing earlier buttons, so it must run only once for a view; loadLinkedNotes,
// called from the constructor, is its one caller.
void EventDetailsView::showLinkedNotes(const std::vector<NoteSummary> &notes)
{
    m_notesLoaded = true;
    // The cast holds because the constructor gives `m_linked` a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_linked->layout());
    for (const NoteSummary &note : notes) {
        auto *button = eventDetailsLinkButton(note.title.isEmpty() ? QStringLiteral("Untitled") : note.title, m_linked);
        button->setObjectName(note.id);
        button->setSymbol(QStringLiteral("note.text"));
        // The id is copied, since `notes` belongs to the finished read and is gone by the time of
        // a click.
        connect(button, &QPushButton::clicked, this, [this, id = note.id] { openNote(id); });
        layout->addWidget(button, 0, Qt::AlignLeft);
        m_noteButtons.push_back(button);
    }
    m_linkedHeading->setText(notes.size() == 1 ? QStringLiteral("Linked note") : QStringLiteral("Linked notes"));
    m_linked->setVisible(!notes.empty());
    // The new rows change the height the popover needs. Resizing before the signal lets listeners
    // see the final size.
    adjustSize();
    emit linkedNotesLoaded();
}

void EventDetailsView::openNote(const QString &noteID)
{
    // Taken before the close callback runs, so the view's members are not read after it.
    NoteController *notes = &m_parts.notes;
    if (m_shown.close)
        m_shown.close();
    notes->open(ShortcutTarget::note(noteID));
}

// The returned future finishes once the new note has been opened, or once it is known that no note
// was made.
QFuture<void> EventDetailsView::createNote()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // A second call while a note is being made gets a future that is already finished and creates
    // nothing, so a double click can't produce two notes.
    if (m_creating) {
        done->finish();
        return done->future();
    }
    m_creating = true;
    m_create->setEnabled(false);
    // What the later steps need is copied out here, as the view may be gone when the note arrives;
    // `self` then reads as null.
    QPointer<EventDetailsView> self(this);
    std::function<void()> close = m_shown.close;
    NoteController *notes = &m_parts.notes;
    NoteListController *list = &m_parts.list;
    CalendarService *calendar = &m_parts.calendar;
    // The work goes on after the popover closes, so it hangs on the service.
    // The result lands on a later turn even when the store answered at once, so the popover is
    // always seen as creating (its button off) until then.
    whenFinished(calendar, calendar->createNote(m_shown.event),
                 [self, close, notes, list, calendar, done](QFuture<std::optional<NoteSummary>> made) {
                     QMetaObject::invokeMethod(calendar, [self, close, notes, list, calendar, done, made] {
                         // A future without a result, after a failure or cancellation, is treated
                         // like an empty one: no note was made.
                         const std::optional<NoteSummary> note = made.resultCount() > 0 ? resultOf(made) : std::nullopt;
                         if (!note) {
                             // The service reported it; the button works again.
                             if (self) {
                                 self->m_creating = false;
                                 self->m_create->setEnabled(true);
                             }
                             done->finish();
                             return;
                         }
                         // The callback is the popover's own, so it is skipped if the popover has
                         // already gone.
                         if (self && close)
                             close();
                         // The steps are nested to keep their order: the list is refreshed, then
                         // the note is opened, and only then does the caller's future finish.
                         whenFinished(calendar, list->refreshNotes(), [notes, calendar, id = note->id, done](QFuture<void>) {
                             whenFinished(calendar, notes->open(ShortcutTarget::note(id)),
                                          [done](QFuture<void>) { done->finish(); });
                         });
                         // Tested again, because the close callback may have destroyed the view.
                         if (self)
                             self->m_creating = false;
                     }, Qt::QueuedConnection);
                 });
    return done->future();
}

// The event is copied and the undo stack held by a guarded pointer before closing, so the deletion
// needs nothing from the view. If the stack has been destroyed by then, the service is handed
// null.
void EventDetailsView::deleteEvent()
{
    CalendarService *calendar = &m_parts.calendar;
    const CalendarEvent event = m_shown.event;
    QPointer<QUndoStack> stack = m_shown.undoStack;
    if (m_shown.close)
        m_shown.close();
    calendar->deleteLocalEvent(event, stack.data());
}

} // namespace tovra
