// The New/Edit Event sheet on a temporary library: saving new and edited events with their undo
// steps, the failure texts with the fields kept, the button's rules, the zone list and the
// discard question. The screen goes to build/screenshots.
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraStore/NoteStoreCalendar.h"

#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tovra::test::local_event_sheet_tests {

// Runs the real LocalEventDialog against a store in a temporary folder and checks what its widgets
// show, what the store then holds and what the undo stack does. The fixture loads a model, opens
// the sheet at a fixed moment, 14:10 on 4 March 2024 in UTC, and has helpers to put an event in
// and read it back. Saving, undo and redo finish later, so the tests wait for a future or poll a
// condition before they look. The sheet works on the model's calendar service and has to be
// destroyed before the model.
const QTimeZone utc = QTimeZone::utc();
LocalDate march(int day) { return *LocalDate::make(2024, 3, day); }
Instant at(int day, int hour, int minute = 0) { return march(day).instant(hour, minute, utc); }

class EventSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder. TearDown still runs, and resetting empty pointers is harmless.
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        // Replaced before load, so the answer is already no while the model loads, whatever the
        // machine would say.
        model->calendar().seams().desktopAccess = [] { return false; };
        await(model->load());
    }
    void TearDown() override
    {
        // The sheet was given a service that belongs to the model, so it goes first.
        sheet.reset();
        model.reset();
    }

    void open(const LocalEventRequest &request, QUndoStack *undo = nullptr)
    {
        // On a second call the new sheet is built before the old one is destroyed by the
        // assignment, so tests may open several in a row. The undo stack is a local of the test
        // and is gone by the time TearDown destroys the sheet, so the sheet must not touch it
        // while being destroyed.
        sheet = std::make_unique<LocalEventDialog>(request, model->calendar(), undo, nullptr, at(4, 14, 10), utc);
        sheet->show();
    }

    CalendarEvent stored(const QString &title)
    {
        LocalEventDraft draft;
        draft.title = title;
        draft.time = EventTime::timed(at(4, 9), at(4, 10), QStringLiteral("UTC"));
        // The first ID is the event's and the second the operation's. Both are fresh, so a test
        // can store several events.
        auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
        await(made);
        return resultOf(made);
    }

    std::optional<CalendarEvent> read(const QString &id)
    {
        // Asks the store and not the sheet or the service, so the tests see what was really
        // written. An event that was removed may still come back, with removedAt set.
        auto event = model->store().calendar().localEvent(id);
        await(event);
        return resultOf(event);
    }

    // Declared first and so destroyed last, after the model whose store lives in this folder.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LocalEventDialog> sheet;
};

TEST_F(EventSheet, CreatingRegistersNewEventWhichUndoDeletesAndRedoRestores)
{
    QUndoStack undo;
    open(LocalEventRequest::newOn(march(4)), &undo);
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Create Event"));
    // The sheet opens at 14:10, so a new event today starts at the next half hour and lasts an
    // hour.
    EXPECT_EQ(sheet->startTime()->time(), QTime(14, 30));
    EXPECT_EQ(sheet->endTime()->time(), QTime(15, 30));
    // An empty title leaves the button on; pressing it says what's missing.
    EXPECT_FALSE(sheet->messageLine()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    EXPECT_EQ(sheet->messageLine()->text(), QStringLiteral("Enter a title."));
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClicks(sheet->titleField(), QStringLiteral("Planning"));
    sheet->locationField()->setText(QStringLiteral("Room 4"));
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("calendar-event-sheet.png")));
    // The form has the event's ID before anything is saved, which lets the test look the event up
    // afterwards.
    const QString id = sheet->form().eventID();
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    // Return starts the save and comes back at once; the sheet hides when the store has answered.
    awaitUntil([&] { return !sheet->isVisible(); });
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const std::optional<CalendarEvent> made = read(id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, QStringLiteral("Planning"));
    EXPECT_EQ(made->time.start(), at(4, 14, 30));
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("New Event"));

    undo.undo();
    // Undo may take the event out of the store or mark it as removed; both count as deleted here.
    awaitUntil([&] { const auto e = read(id); return !e || e->removedAt.has_value(); });
    undo.redo();
    // Redo has to bring back the event under the same ID with the removal mark gone. A new event
    // with the same title wouldn't pass.
    awaitUntil([&] { const auto e = read(id); return e && !e->removedAt; });
}

// A screen reader finds the sheet's title among headings, new and edited alike.
TEST_F(EventSheet, TheTitleIsAHeading)
{
    const std::pair<LocalEventRequest, QString> cases[] = {{LocalEventRequest::newOn(march(4)), QStringLiteral("New Event")},
                                                          {LocalEventRequest::edit(stored(QStringLiteral("Review"))),
                                                           QStringLiteral("Edit Event")}};
    for (const auto &[request, title] : cases) {
        SCOPED_TRACE(title.toStdString());
        // Each round replaces the sheet of the round before. No undo stack is passed, as nothing
        // is saved.
        open(request);
        const QLabel *heading = nullptr;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            if (label->text() == title)
                heading = label;
        ASSERT_TRUE(heading);
        // Qt takes a non-const object here, hence the cast. The interface belongs to Qt's
        // accessibility cache and isn't deleted by the test.
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(const_cast<QLabel *>(heading));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), QAccessible::Heading);
        EXPECT_EQ(read->text(QAccessible::Name), title);
    }
}

TEST_F(EventSheet, AFailedSaveKeepsTheSheetAndARetryKeepsTheEventID)
{
    open(LocalEventRequest::newOn(march(5)));
    std::vector<std::pair<QString, QString>> calls;
    CalendarService &calendar = model->calendar();
    // Stands in for the service's call: the first attempt fails, later ones go through to the real
    // service. The two IDs of each call are recorded before either happens, so the failed attempt
    // is on the list too.
    sheet->create = [&](const LocalEventDraft &draft, const QString &id, const QString &operationID) {
        calls.emplace_back(id, operationID);
        if (calls.size() == 1) {
            QPromise<CalendarEvent> failed;
            failed.start();
            failed.setException(std::make_exception_ptr(LocalEventError{LocalEventError::Kind::notFound, std::nullopt}));
            // Without this the future would stay open and the wait for the save below would not
            // end.
            failed.finish();
            return failed.future();
        }
        return calendar.createLocalEvent(draft, id, operationID);
    };
    sheet->titleField()->setText(QStringLiteral("Retro"));
    await(sheet->save());
    // The text invites another try, so the sheet has to stay usable: visible, with the title kept
    // and the button on.
    EXPECT_EQ(sheet->messageLine()->text(),
              QStringLiteral("Couldn't save the event. Your changes are still here; try again."));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Retro"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    await(sheet->save());
    ASSERT_EQ(calls.size(), 2u);
    // The same event ID means that both attempts are about one event, even if the first had
    // already reached the store.
    EXPECT_EQ(calls[0].first, calls[1].first);
    // Each attempt is an operation of its own and gets a fresh operation ID.
    EXPECT_NE(calls[0].second, calls[1].second);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(read(calls[0].first));
}

TEST_F(EventSheet, EditingAChangedEventReportsTheConflictAndUndoPutsBackTheOldValues)
{
    const CalendarEvent event = stored(QStringLiteral("Standup"));
    // Changed elsewhere after the sheet took its copy.
    open(LocalEventRequest::edit(event));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Save"));
    LocalEventDraft elsewhere;
    elsewhere.title = QStringLiteral("Standup moved");
    elsewhere.time = event.time;
    // Written straight to the store, past the sheet, which still holds the copy it was opened
    // with.
    await(model->store().calendar().updateLocalEvent(event.providerEventID, elsewhere, std::nullopt, ID::make()));
    sheet->titleField()->setText(QStringLiteral("Daily"));
    await(sheet->save());
    EXPECT_EQ(sheet->messageLine()->text(),
              QStringLiteral("This event changed since you opened it. Close and open it again."));
    // The typed title stays in the field although the save was refused, so the text isn't lost.
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Daily"));
    sheet.reset();

    // Fresh: saved, and its undo step alternates.
    QUndoStack undo;
    // Read again, so the request carries the event as it is now. Opening with the first copy would
    // run into the same conflict.
    open(LocalEventRequest::edit(*read(event.providerEventID)), &undo);
    sheet->titleField()->setText(QStringLiteral("Daily"));
    await(sheet->save());
    EXPECT_EQ(read(event.providerEventID)->title, QStringLiteral("Daily"));
    ASSERT_EQ(undo.undoText(), QStringLiteral("Edit Event"));
    undo.undo();
    // Undo goes back to the values this second sheet was opened with, "Standup moved", and not to
    // the first title, "Standup".
    awaitUntil([&] { return read(event.providerEventID)->title == QStringLiteral("Standup moved"); });
    undo.redo();
    awaitUntil([&] { return read(event.providerEventID)->title == QStringLiteral("Daily"); });
}

// The details keep their no-break spaces, those stored and one typed; Shift+Return breaks the
// line as Return does.
TEST_F(EventSheet, TheDetailsKeepNoBreakSpaces)
{
    // The stored helper sets just a title and a time, so this test builds its own draft to have
    // details.
    LocalEventDraft draft;
    draft.title = QStringLiteral("Review");
    draft.details = QStringLiteral("Room\u00A04");
    draft.time = EventTime::timed(at(4, 9), at(4, 10), QStringLiteral("UTC"));
    auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
    await(made);
    const CalendarEvent event = resultOf(made);
    open(LocalEventRequest::edit(event));
    QPlainTextEdit *details = sheet->detailsField();
    // QPlainTextEdit::toPlainText turns a no-break space into an ordinary one, so reading the
    // field back that way would alter the text. Checked before any typing, because filling the
    // field alone could already do it.
    EXPECT_EQ(sheet->form().details(), QStringLiteral("Room\u00A04")) << "showing the details changed them";
    sheet->activateWindow();
    details->setFocus();
    // Moves the cursor behind the stored text, so the typed characters are added to its end.
    QTest::keyClick(details, Qt::Key_End);
    QTest::keyClicks(details, QStringLiteral("\u00A0B"));
    // Qt's text editors insert the line separator U+2028 for Shift+Return. The saved details must
    // hold a plain newline instead.
    QTest::keyClick(details, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(details, QStringLiteral("Slides"));
    await(sheet->save());
    EXPECT_EQ(read(event.providerEventID)->details, QStringLiteral("Room\u00A04\u00A0B\nSlides"));
}

TEST_F(EventSheet, TheButtonIsOffForProblemsOtherThanTheTitle)
{
    open(LocalEventRequest::newOn(march(4)));
    // With a title in place, the message can't be about a missing one.
    sheet->titleField()->setText(QStringLiteral("x"));
    // Set through the form and not the widgets, so this also shows that the button and the message
    // follow the form.
    sheet->form().setEnd(sheet->form().start());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->messageLine()->text(), QStringLiteral("The event must end after it starts."));
    // Typing an earlier end in the fields says the same.
    sheet->form().setEnd(sheet->form().start().adding(60));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // The start is 14:30 on the same day, so 14:00 lies before it.
    sheet->endTime()->setTime(QTime(14, 0));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
}

// The fields read as the locale writes dates and times, as the calendar's rows do.
TEST_F(EventSheet, TheDateAndTimeFieldsFollowTheLocale)
{
    // The default locale belongs to the whole process. The guard puts it back even when a check
    // fails or the test leaves early, so later tests don't inherit it.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Set before the sheet is built, so its fields are made under this locale.
        QLocale::setDefault(locale);
        open(LocalEventRequest::newOn(march(4)));
        EXPECT_EQ(sheet->startTime()->text(), shortTime(locale, sheet->startTime()->time()));
        EXPECT_EQ(sheet->endTime()->text(), shortTime(locale, sheet->endTime()->time()));
        EXPECT_EQ(sheet->startDate()->text(), locale.toString(sheet->startDate()->date(), QLocale::ShortFormat));
        // The day fields belong to an all-day event, so the switch is turned on before their text
        // is read.
        sheet->allDaySwitch()->click();
        EXPECT_EQ(sheet->firstDay()->text(), locale.toString(sheet->firstDay()->date(), QLocale::ShortFormat));
        sheet.reset();
    }
    EXPECT_EQ(shortTime(QLocale(QLocale::German, QLocale::Germany), QTime(14, 30)), QStringLiteral("14:30"));
    // Just the beginning is compared, because the kind of space before PM depends on the locale
    // data that comes with Qt.
    EXPECT_TRUE(shortTime(QLocale(QLocale::English, QLocale::UnitedStates), QTime(14, 30)).startsWith(QStringLiteral("2:30")));
}

TEST_F(EventSheet, TheZoneListKeepsTheCurrentAndTheEventsZoneFirst)
{
    // The second zone leads and the first follows. A zone that the system doesn't know is still
    // listed, so an event that has one can show it.
    const QStringList list = LocalEventDialog::zones(QStringLiteral("Nowhere/Atlantis"), QStringLiteral("Europe/Berlin"));
    ASSERT_GE(list.size(), 3);
    EXPECT_EQ(list[0], QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(list[1], QStringLiteral("Nowhere/Atlantis"));
    // A zone put at the top must not turn up again in the rest of the list.
    EXPECT_EQ(list.count(QStringLiteral("Europe/Berlin")), 1);
    const QStringList same = LocalEventDialog::zones(QStringLiteral("Europe/Berlin"), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(same[0], QStringLiteral("Europe/Berlin"));
    EXPECT_NE(same[1], QStringLiteral("Europe/Berlin"));
    // The check starts at the second entry, since the first is out of alphabetical order on
    // purpose.
    EXPECT_TRUE(std::is_sorted(same.begin() + 1, same.end()));

    open(LocalEventRequest::newOn(march(4)));
    QComboBox *zones = sheet->zonePicker();
    // The item's data holds the zone's ID as it is, while its text shows a space for the
    // underscore, so the search goes by the data.
    const int york = zones->findData(QStringLiteral("America/New_York"));
    ASSERT_GE(york, 0);
    EXPECT_EQ(zones->itemText(york), QStringLiteral("America/New York"));
    sheet->titleField()->setText(QStringLiteral("Call"));
    // The event's zone is UTC, the same as the local zone given to the sheet, so there is no
    // second time to show.
    EXPECT_FALSE(sheet->localTime()->isVisibleTo(sheet.get()));
    zones->setCurrentIndex(york);
    // QComboBox sends activated for a choice made by the user and not for setCurrentIndex, so the
    // test sends it itself.
    emit zones->activated(york);
    EXPECT_EQ(sheet->form().zone(), QStringLiteral("America/New_York"));
    // The clock time stays at 14:30 and is now meant in New York.
    EXPECT_EQ(sheet->startTime()->time(), QTime(14, 30));
    EXPECT_TRUE(sheet->localTime()->isVisibleTo(sheet.get()));
}

TEST_F(EventSheet, LeavingWithChangesAsksFirst)
{
    open(LocalEventRequest::newOn(march(4)));
    // Nothing was typed, so the sheet closes without asking.
    sheet->reject();
    EXPECT_EQ(sheet->discardQuestion(), nullptr);
    EXPECT_FALSE(sheet->isVisible());

    open(LocalEventRequest::newOn(march(4)));
    sheet->titleField()->setText(QStringLiteral("Lunch"));
    sheet->cancelButton()->click();
    // The click returns while the question is still open, so the test can press its buttons.
    QMessageBox *question = sheet->discardQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Discard this event?"));
    EXPECT_EQ(question->informativeText(), QStringLiteral("It hasn't been created."));
    for (QAbstractButton *button : question->buttons())
        if (button->text() == QStringLiteral("Keep Editing"))
            button->click();
    EXPECT_TRUE(sheet->isVisible());
    // Closing the window is another way out than the Cancel button and has to ask as well.
    sheet->close();
    // Fetched again, since this is a new question and the first one has been answered.
    question = sheet->discardQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    for (QAbstractButton *button : question->buttons())
        if (button->text() == QStringLiteral("Discard"))
            button->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

} // namespace tovra::test::local_event_sheet_tests
