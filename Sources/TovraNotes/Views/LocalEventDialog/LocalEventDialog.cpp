/*
 * Shows one calendar event for creating or editing and saves it through the calendar service. The
 * values live in the form object: a field passes each edit to it, and its changed signal has
 * showForm write everything back into the widgets with their signals blocked. save sends a copy of
 * the draft, then either closes the dialog with an undo step or puts the failure's text in the
 * form. m_closing marks that leaving has been decided, and until it is set both ways out ask
 * before unsaved changes are dropped.
 */
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/Common/AccessibleHeading.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraText/FieldText.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPromise>
#include <QtGui/QCloseEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <set>

namespace tovra {

namespace {

QDateTime eventSheetClock(Instant instant, const QTimeZone &zone)
{
    // Rounds down rather than towards zero, so times before 1970 aren't moved later: -0.0015
    // seconds is -1.5 ms and becomes -2, where a plain cast would give -1.
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::floor(instant.secondsSince1970 * 1000.0)), zone);
}

QDate eventSheetDate(LocalDate day) { return QDate(int(day.year), int(day.month), int(day.day)); }

// Returns the frame and hands its layout back through `form`. The frame belongs to the parent and
// the layout to the frame, so the caller frees neither.
QFrame *eventSheetSection(QWidget *parent, QFormLayout **form)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    *form = new QFormLayout(frame);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return frame;
}

} // namespace

// The current zone comes first, then the event's, then the system's in alphabetical order, each
// once. With Europe/Paris as current and Asia/Tokyo for the event, the list starts with those two
// and neither comes again further down. Both are put in directly, so they are offered even if the
// system doesn't list them.
QStringList LocalEventDialog::zones(const QString &including, const QString &current)
{
    QStringList known;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        known << QString::fromUtf8(id);
    known.sort();
    QStringList list{current, including};
    list += known;
    QStringList unique;
    std::set<QString> seen;
    for (const QString &id : list)
        if (!id.isEmpty() && seen.insert(id).second)
            unique << id;
    return unique;
}

LocalEventDialog::LocalEventDialog(const LocalEventRequest &request, CalendarService &calendar, QUndoStack *undoStack,
                                   QWidget *parent, Instant now, const QTimeZone &zone)
    : QDialog(parent), m_calendar(calendar), m_undo(undoStack), m_displayZone(zone),
      m_form(new LocalEventForm(request, now, zone, this))
{
    // Holds the create step that save calls. It captures the calendar by reference, so the
    // calendar must outlive the dialog.
    create = [&calendar](const LocalEventDraft &draft, const QString &id, const QString &operationID) {
        return calendar.createLocalEvent(draft, id, operationID);
    };
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_form->editing() ? QStringLiteral("Edit Event") : QStringLiteral("New Event"));
    setFixedWidth(width);
    setMinimumHeight(480);
    // Has to come before showForm, which writes to the widgets made here.
    build();
    // Connected after the build, with one direct call below to fill the fields for the first time.
    connect(m_form, &LocalEventForm::changed, this, &LocalEventDialog::showForm);
    showForm();
    m_title->setFocus();
}

LocalEventDialog::~LocalEventDialog() = default;

// Makes the widgets first and connects them at the end. The values, the zone list and what is
// visible are left to showForm.
void LocalEventDialog::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);
    auto *heading = new QLabel(m_form->editing() ? QStringLiteral("Edit Event") : QStringLiteral("New Event"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setContentsMargins(20, 0, 20, 8);
    heading->setAccessibleName(heading->text());
    markAsHeading(heading);
    layout->addWidget(heading);

    auto *sections = new QVBoxLayout;
    sections->setContentsMargins(20, 4, 20, 4);
    sections->setSpacing(10);
    QFormLayout *first = nullptr;
    sections->addWidget(eventSheetSection(this, &first));
    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(QStringLiteral("Event title"));
    first->addRow(QStringLiteral("Title"), m_title);
    m_allDay = new QCheckBox(QStringLiteral("All day"), this);
    first->addRow(QString(), m_allDay);

    // Page 0 holds the timed fields and page 1 the all-day ones. showForm switches by these
    // numbers, so the order of the two addWidget calls matters.
    m_when = new QStackedWidget(this);
    auto *timed = new QWidget(m_when);
    auto *timedForm = new QFormLayout(timed);
    timedForm->setContentsMargins(0, 0, 0, 0);
    // Makes a date and a time field side by side and hands them back through the pointers. The row
    // has one label for two fields, so each gets a spoken name of its own, such as "Start date"
    // and "Start time".
    auto dateTimeRow = [timed](QDateEdit **date, QTimeEdit **time, const QString &end) {
        auto *row = new QWidget(timed);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        *date = new QDateEdit(row);
        (*date)->setCalendarPopup(true);
        (*date)->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        (*date)->setAccessibleName(end + QStringLiteral(" date"));
        *time = new QTimeEdit(row);
        (*time)->setAccessibleName(end + QStringLiteral(" time"));
        (*time)->setDisplayFormat(withoutSeconds(QLocale().timeFormat(QLocale::ShortFormat)));
        line->addWidget(*date, 1);
        line->addWidget(*time);
        return row;
    };
    timedForm->addRow(QStringLiteral("Starts"), dateTimeRow(&m_startDate, &m_startTime, QStringLiteral("Start")));
    timedForm->addRow(QStringLiteral("Ends"), dateTimeRow(&m_endDate, &m_endTime, QStringLiteral("End")));
    m_zone = new QComboBox(timed);
    timedForm->addRow(QStringLiteral("Time zone"), m_zone);
    m_localTimeLabel = new QLabel(QStringLiteral("In your time zone"), timed);
    m_localTime = new QLabel(timed);
    m_localTime->setWordWrap(true);
    timedForm->addRow(m_localTimeLabel, m_localTime);
    m_when->addWidget(timed);

    auto *days = new QWidget(m_when);
    auto *dayForm = new QFormLayout(days);
    dayForm->setContentsMargins(0, 0, 0, 0);
    // The range is widened because a QDateEdit starts by default in September 1752 and would move
    // an earlier day to that limit, so the field would no longer agree with the form.
    for (QDateEdit **edit : {&m_firstDay, &m_lastDay}) {
        *edit = new QDateEdit(days);
        (*edit)->setCalendarPopup(true);
        (*edit)->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        (*edit)->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    }
    dayForm->addRow(QStringLiteral("First day"), m_firstDay);
    dayForm->addRow(QStringLiteral("Last day"), m_lastDay);
    m_when->addWidget(days);
    first->addRow(m_when);

    QFormLayout *second = nullptr;
    sections->addWidget(eventSheetSection(this, &second));
    m_location = new QLineEdit(this);
    m_location->setPlaceholderText(QStringLiteral("Optional"));
    second->addRow(QStringLiteral("Location"), m_location);
    m_details = new QPlainTextEdit(this);
    m_details->setPlaceholderText(QStringLiteral("Optional"));
    const int line = m_details->fontMetrics().lineSpacing();
    m_details->setMinimumHeight(3 * line + 12);
    m_details->setMaximumHeight(8 * line + 12);
    // Tab goes on to the next field instead of typing a tab into the description.
    m_details->setTabChangesFocus(true);
    second->addRow(QStringLiteral("Description"), m_details);

    QFormLayout *third = nullptr;
    sections->addWidget(eventSheetSection(this, &third));
    auto *calendarValue = new QWidget(this);
    auto *calendarLine = new QHBoxLayout(calendarValue);
    calendarLine->setContentsMargins(0, 0, 0, 0);
    calendarLine->setSpacing(6);
    auto *swatch = new QLabel(calendarValue);
    swatch->setFixedSize(12, 12);
    // If the calendar's colour text can't be read, the swatch is dark green.
    const std::optional<QColor> green = colorFromHex(LocalCalendar::eventColor());
    swatch->setStyleSheet(QStringLiteral("border-radius: 3px; background: %1;")
                              .arg(green ? green->name() : QColor(Qt::darkGreen).name()));
    calendarLine->addWidget(swatch);
    calendarLine->addWidget(new QLabel(LocalCalendar::name(), calendarValue), 1);
    third->addRow(QStringLiteral("Calendar"), calendarValue);
    sections->addWidget(
        calendarCaption(QStringLiteral("Saved in TovraNotes on this computer. No invitations are sent."), this));
    layout->addLayout(sections, 1);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(20, 0, 20, 0);
    showInTint(m_message, TextTint::red);
    layout->addWidget(m_message);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Otherwise Cancel could become the default button when it has the focus, and Return would
    // press it instead of Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(m_form->editing() ? QStringLiteral("Save") : QStringLiteral("Create Event"), this);
    m_save->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    layout->addLayout(footer);

    connect(m_title, &QLineEdit::textChanged, m_form, &LocalEventForm::setTitle);
    connect(m_allDay, &QCheckBox::toggled, m_form, &LocalEventForm::setAllDay);
    // Date and time both lead to the same handler, and the flag says which end of the event they
    // belong to.
    connect(m_startDate, &QDateEdit::dateChanged, this, [this] { timedFieldChanged(true); });
    connect(m_startTime, &QTimeEdit::timeChanged, this, [this] { timedFieldChanged(true); });
    connect(m_endDate, &QDateEdit::dateChanged, this, [this] { timedFieldChanged(false); });
    connect(m_endTime, &QTimeEdit::timeChanged, this, [this] { timedFieldChanged(false); });
    // activated comes only from a choice by the user, not from setCurrentIndex. The identifier is
    // read from the item's data, since the visible text has its underscores replaced.
    connect(m_zone, &QComboBox::activated, this, [this](int index) { m_form->setZone(m_zone->itemData(index).toString()); });
    connect(m_firstDay, &QDateEdit::dateChanged, this, [this](QDate date) {
        // A date that LocalDate doesn't accept leaves the form's day as it was.
        if (const auto day = LocalDate::make(date.year(), date.month(), date.day()))
            m_form->setFirstDay(*day);
    });
    connect(m_lastDay, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (const auto day = LocalDate::make(date.year(), date.month(), date.day()))
            m_form->setLastDay(*day);
    });
    connect(m_location, &QLineEdit::textChanged, m_form, &LocalEventForm::setLocation);
    // This signal carries no text, so the document is read here, with the same function showForm
    // compares with.
    connect(m_details, &QPlainTextEdit::textChanged, this, [this] { m_form->setDetails(fieldLines(*m_details->document())); });
    connect(m_cancel, &QPushButton::clicked, this, &LocalEventDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

// The zone the timed fields are read and shown in: the event's own, not the one the user's
// calendar is displayed in.
QTimeZone LocalEventDialog::fieldZone() const { return LocalEventForm::zoneNamed(m_form->zone()); }

// The form holds instants, so a change to either field reads date and time together in the event's
// zone. 09:00 with Asia/Tokyo, nine hours ahead, is stored as 00:00 UTC of that day.
void LocalEventDialog::timedFieldChanged(bool start)
{
    const QTimeZone zone = fieldZone();
    const QDateTime when = start ? QDateTime(m_startDate->date(), m_startTime->time(), zone)
                                 : QDateTime(m_endDate->date(), m_endTime->time(), zone);
    // A date and time that make no valid moment are dropped, and the form keeps its last value.
    if (!when.isValid())
        return;
    if (start)
        m_form->setStart(Instant::fromDateTime(when));
    else
        m_form->setEnd(Instant::fromDateTime(when));
}

void LocalEventDialog::showForm()
{
    const LocalEventForm &form = *m_form;
    // Without the blockers, setting the start date would report a change while the time field
    // still holds the old time, and that mixed moment would be written into the form. They last
    // until the method returns.
    const QSignalBlocker blockTitle(m_title), blockAllDay(m_allDay), blockStartDate(m_startDate),
        blockStartTime(m_startTime), blockEndDate(m_endDate), blockEndTime(m_endTime), blockZone(m_zone),
        blockFirst(m_firstDay), blockLast(m_lastDay), blockLocation(m_location), blockDetails(m_details);
    // Set only when it differs, because setText moves the cursor to the end, which would disturb
    // someone typing in the middle.
    if (m_title->text() != form.title())
        m_title->setText(form.title());
    m_allDay->setChecked(form.allDay());
    m_when->setCurrentIndex(form.allDay() ? 1 : 0);
    const QTimeZone zone = fieldZone();
    const QDateTime start = eventSheetClock(form.start(), zone);
    const QDateTime end = eventSheetClock(form.end(), zone);
    m_startDate->setDate(start.date());
    m_startTime->setTime(start.time());
    m_endDate->setDate(end.date());
    m_endTime->setTime(end.time());
    const QStringList ids = zones(form.zone(), QString::fromUtf8(m_displayZone.id()));
    // Refilling the long list is skipped when nothing in it has changed. The first entry is the
    // display zone on every call, so the second entry and the count are what show a new zone.
    if (m_zone->count() != ids.size() || m_zone->itemData(1).toString() != ids.value(1)) {
        m_zone->clear();
        for (const QString &id : ids)
            m_zone->addItem(QString(id).replace(QLatin1Char('_'), QLatin1Char(' ')), id);
    }
    // If the form's zone isn't in the list, indexOf gives -1 and the first entry is chosen.
    m_zone->setCurrentIndex(int(std::max<qsizetype>(0, ids.indexOf(form.zone()))));
    m_firstDay->setDate(eventSheetDate(form.firstDay()));
    m_lastDay->setDate(eventSheetDate(form.lastDay()));
    if (m_location->text() != form.location())
        m_location->setText(form.location());
    // setPlainText would reset the cursor and the undo history, so it runs only when the text
    // really differs.
    if (fieldLines(*m_details->document()) != form.details())
        m_details->setPlainText(form.details());

    const LocalEventDraft draft = form.draft();
    const std::optional<LocalEventDraft::Problem> problem = draft.problem();
    const bool otherZone = QString::fromUtf8(zone.id()) != QString::fromUtf8(m_displayZone.id());
    // The second time line appears only for a timed event in a zone other than the user's, and
    // only while the draft is valid, as it is made from the draft's time.
    const bool showsLocal = !form.allDay() && otherZone && !problem;
    m_localTimeLabel->setVisible(showsLocal);
    m_localTime->setVisible(showsLocal);
    if (showsLocal)
        m_localTime->setText(EventDateText::describe(draft.time, m_displayZone, QLocale::system()));
    // A failed save takes precedence over the form's own message.
    const std::optional<QString> text = form.error() ? form.error() : form.message();
    m_message->setText(text.value_or(QString()));
    m_message->setVisible(text.has_value());
    // An empty title leaves the button enabled: pressing it marks the form as attempted before
    // save stops at the problem. Any other problem disables it.
    m_save->setEnabled(!form.saving() && (!problem || *problem == LocalEventDraft::Problem::emptyTitle));
}

// The future finishes when the attempt is over, whether it worked or not, and carries no error; a
// failure shows up as the form's error text. If nothing is started, because a save is running or
// the draft has a problem, it is already finished.
QFuture<void> LocalEventDialog::save()
{
    LocalEventForm &form = *m_form;
    if (form.saving())
        return QtFuture::makeReadyFuture();
    // Set before the check, so that the form knows of the attempt even when the draft is turned
    // down.
    form.setAttempted(true);
    if (form.draft().problem())
        return QtFuture::makeReadyFuture();
    form.setSaving(true);
    // Clears the text of an earlier failure while the new attempt runs.
    form.setError(std::nullopt);
    const LocalEventDraft draft = form.draft();
    const QString eventID = form.eventID();
    // The save can finish after the dialog is gone, so the callbacks hold this guarded pointer,
    // which turns null, and not `this`.
    QPointer<LocalEventDialog> self(this);
    CalendarService *calendar = &m_calendar;
    // Shared because a QPromise can't be copied, while the callbacks that hold it are.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The failure's text, or the undo step and closing; the returned future finishes after either.
    auto settle = [self, promise](QFuture<CalendarEvent> finished, std::function<void(const CalendarEvent &)> saved) {
        std::optional<CalendarEvent> event;
        // Stands for every failure caught here other than a conflict, and also for a future that
        // ends with no result.
        QString text = QStringLiteral("Couldn't save the event. Your changes are still here; try again.");
        try {
            finished.waitForFinished(); // rethrows the store's failure
            if (finished.resultCount() > 0)
                event = resultOf(finished);
        } catch (const LocalEventError &refused) {
            // On a conflict, trying again with the same opened event is no help, so the text asks
            // for it to be opened again.
            if (refused.kind == LocalEventError::Kind::conflict)
                text = QStringLiteral("This event changed since you opened it. Close and open it again.");
        } catch (const AppError &) {
        }
        // With the dialog gone there is nothing to show or close, and no undo step is registered;
        // only the promise is finished.
        if (self) {
            // Comes before both outcomes, so that after a failure Save can be pressed again.
            self->m_form->setSaving(false);
            if (event) {
                saved(*event);
                // Set before accept, because the form may still count as changed and a close from
                // here on must not bring up the discard question.
                self->m_closing = true;
                self->accept();
            } else {
                self->m_form->setError(text);
            }
        }
        // Reached on success, on failure and without a dialog, so whoever waits on the returned
        // future is released.
        promise->finish();
    };
    if (!form.editing()) {
        // The event's identifier comes from the form, while each attempt makes a new operation
        // identifier.
        whenFinished(this, create(draft, eventID, ID::make()), [self, calendar, eventID, settle](QFuture<CalendarEvent> f) {
            settle(f, [self, calendar, eventID](const CalendarEvent &) {
                // Without an undo stack the event is saved all the same. With one, the pair of
                // changes takes the new event away and brings it back, by its identifier alone.
                if (self->m_undo)
                    calendar->registerUndo({CalendarSync::LocalEventChange::Kind::remove, eventID, {}},
                                           {CalendarSync::LocalEventChange::Kind::restore, eventID, {}}, self->m_undo,
                                           QStringLiteral("New Event"));
            });
        });
        return promise->future();
    }
    // Copied, because it is needed after the save has finished: it is the event as it was opened,
    // passed to the update and later used to go back to.
    const CalendarEvent before = *form.editing();
    whenFinished(this, calendar->updateLocalEvent(before, draft, ID::make()),
                 [self, calendar, before, settle](QFuture<CalendarEvent> f) {
                     settle(f, [self, calendar, before](const CalendarEvent &saved) {
                         // Takes the editable values out of an event, so that both directions of
                         // the undo step are drafts. The later one is built from the event the
                         // service returned, not from what was typed.
                         auto draftOf = [](const CalendarEvent &event) {
                             LocalEventDraft values;
                             values.title = event.title;
                             values.time = event.time;
                             values.location = event.location;
                             values.details = event.details;
                             return values;
                         };
                         if (self->m_undo)
                             calendar->registerUndo(
                                 {CalendarSync::LocalEventChange::Kind::update, before.providerEventID, draftOf(before)},
                                 {CalendarSync::LocalEventChange::Kind::update, before.providerEventID, draftOf(saved)},
                                 self->m_undo, QStringLiteral("Edit Event"));
                     });
                 });
    return promise->future();
}

QMessageBox *LocalEventDialog::discardQuestion() const { return m_discard; }

// Opens the question and returns at once; the answer arrives through the finished signal. Callers
// must therefore leave the dialog open for now.
void LocalEventDialog::askToDiscard()
{
    // Asking to close again while the question is up doesn't stack a second one.
    if (m_discard)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Discard this event?"),
                                QStringLiteral("Discard this event?"), QMessageBox::NoButton, this);
    box->setInformativeText(m_form->editing() ? QStringLiteral("Your changes haven't been saved.")
                                              : QStringLiteral("It hasn't been created."));
    QPushButton *discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    // As the only button with the reject role, this is also what Escape chooses, so dismissing the
    // question keeps the event.
    box->addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_discard = box;
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        if (box->clickedButton() != discard)
            return;
        // Calls the base class's reject directly, since the question has been answered and the
        // check in our own is not to run again.
        m_closing = true;
        QDialog::reject();
    });
    box->open();
}

// Cancel and Escape arrive here. With unsaved changes the dialog stays open, and askToDiscard
// closes it later if the user agrees.
void LocalEventDialog::reject()
{
    if (!m_closing && m_form->hasChanges()) {
        askToDiscard();
        return;
    }
    // Set first, so that a close event on the way out passes without a question.
    m_closing = true;
    QDialog::reject();
}

void LocalEventDialog::closeEvent(QCloseEvent *event)
{
    if (!m_closing && m_form->hasChanges()) {
        // An accepted close event would take the window away while the question is still waiting
        // for its answer.
        event->ignore();
        askToDiscard();
        return;
    }
    // The base class calls reject for a visible dialog. That passes straight through, as there are
    // either no changes or m_closing is already set.
    QDialog::closeEvent(event);
}

} // namespace tovra
