// The Calendar window's event details on a temporary library: the source, status and meeting
// link rules, the actions a local event offers, the linked notes and the Create Note and Delete
// flows. The screen goes to build/screenshots.
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarPage/EventDetailsView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tovra::test::event_details_tests {

// A confirmed one-hour event of a connected calendar: the end is the start plus 3600 seconds. The
// link goes into the conference URL, the field behind the Join button. The tests start from this
// event and change single fields.
CalendarEvent connectedEvent(const QString &title, std::optional<QString> link = std::nullopt)
{
    return CalendarEvent(QStringLiteral("google:work"), QStringLiteral("team"), QStringLiteral("e1"), std::nullopt,
                         std::nullopt, title, EventTime::timed(Instant(1.7e9), Instant(1.7e9 + 3600)),
                         EventStatus::confirmed, std::nullopt, link, std::nullopt, {}, std::nullopt, std::nullopt,
                         Instant(1.7e9), std::nullopt);
}

// The three rules are static functions of the event, so they are checked here without a model or a
// window.
TEST(EventDetailsTexts, SourceStatusAndMeetingLink)
{
    // Starts as a connected event and becomes local by taking over the local calendar's
    // connection, calendar and key. The assertion makes sure that this is enough for isLocal
    // before the texts rely on it.
    CalendarEvent local = connectedEvent(QStringLiteral("Standup"));
    local.connectionID = LocalCalendar::connectionID();
    local.calendarID = LocalCalendar::calendarID();
    local.key = LocalCalendar::key(QStringLiteral("0F6E2B54-5A4B-4C11-9C3D-7E1D2C3B4A59"));
    ASSERT_TRUE(local.isLocal());
    const CalendarInfo team(QStringLiteral("google:work"), QStringLiteral("team"), QStringLiteral("Team"),
                            QStringLiteral("#3366CC"), true);
    const CalendarEvent remote = connectedEvent(QStringLiteral("Review"));
    // A local event ignores the calendar and the account it is given. For a connected one the text
    // falls back step by step: calendar name with account, account alone, then the general
    // "Connected calendar".
    EXPECT_EQ(EventDetailsView::source(local, team, QStringLiteral("a@example.org")),
              QStringLiteral("TovraNotes calendar \u00B7 No invitations are sent"));
    EXPECT_EQ(EventDetailsView::source(remote, team, QStringLiteral("a@example.org")),
              QStringLiteral("Team \u2014 a@example.org \u00B7 Read-only"));
    EXPECT_EQ(EventDetailsView::source(remote, std::nullopt, QStringLiteral("a@example.org")),
              QStringLiteral("a@example.org \u00B7 Read-only"));
    EXPECT_EQ(EventDetailsView::source(remote, std::nullopt, std::nullopt),
              QStringLiteral("Connected calendar \u00B7 Read-only"));

    // Cancelled and removed at once: the cancellation wins. The removal time of 0 is still a
    // value, since being removed depends on whether a time is set and not on its size.
    CalendarEvent cancelledRemoved = remote;
    cancelledRemoved.status = EventStatus::cancelled;
    cancelledRemoved.removedAt = Instant(0);
    CalendarEvent removedRemote = remote;
    removedRemote.removedAt = Instant(1.7e9);
    // The same removal time reads differently by origin: a local event was deleted here, while a
    // connected one has merely gone from its calendar.
    CalendarEvent removedLocal = local;
    removedLocal.removedAt = Instant(1.7e9);
    const std::vector<std::pair<CalendarEvent, QString>> statuses{
        {remote, QString()},
        {cancelledRemoved, QStringLiteral("Canceled")},
        {removedRemote, QStringLiteral("No longer in the calendar")},
        {removedLocal, QStringLiteral("Deleted")},
    };
    for (const auto &[event, text] : statuses)
        EXPECT_EQ(EventDetailsView::status(event), text) << text.toStdString();

    const std::vector<std::pair<QString, bool>> links{
        {QStringLiteral("https://meet.example.org/abc"), true},
        {QStringLiteral("http://meet.example.org/abc"), false},
        {QStringLiteral("HTTPS://meet.example.org/abc"), false},
        {QStringLiteral("https://exa mple.org/%zz"), false},
        {QStringLiteral("meet.example.org"), false},
    };
    for (const auto &[text, joins] : links) {
        CalendarEvent withLink = remote;
        withLink.conferenceURL = text;
        EXPECT_EQ(EventDetailsView::meetingLink(withLink).has_value(), joins) << text.toStdString();
    }
}

// Keeps the model, the view and what the view reports. The counters tell how often the view asked
// its owner to edit, link or close, since it does none of these itself.
class EventDetails : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        // Replaced before load(), so that loading already runs without desktop access.
        model->calendar().seams().desktopAccess = [] { return false; };
        // Join links are recorded here and no browser is opened.
        model->calendar().openURL = [this](const QUrl &url) { opened.push_back(url); };
        await(model->load());
    }
    // The view goes first because it uses the model's controllers and the undo stack. Left to the
    // members' own order of destruction, the undo stack would go before the view.
    void TearDown() override
    {
        view.reset();
        model.reset();
    }

    // Goes through the calendar service, so the event is really stored and can be linked, deleted
    // and brought back. It has a place and details but no conference link.
    CalendarEvent localEvent(const QString &title)
    {
        LocalEventDraft draft;
        draft.title = title;
        draft.time = EventTime::timed(Instant(1.7e9), Instant(1.7e9 + 3600), QStringLiteral("UTC"));
        draft.location = QStringLiteral("Room 4");
        draft.details = QStringLiteral("Agenda: the week's plans, the demo and questions.");
        auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
        await(made);
        return resultOf(made);
    }

    NoteSummary note(const QString &title)
    {
        auto made = model->store().notes().createNote(std::nullopt, title, paragraphs({QStringLiteral("x")}));
        await(made);
        return resultOf(made);
    }

    // A second call in the same test replaces the view, while the counters and the undo stack
    // carry on. The account is always set; without a calendar the source line shows the account
    // alone.
    void show(const CalendarEvent &event, std::optional<CalendarInfo> calendar = std::nullopt)
    {
        EventDetailsView::Shown shown;
        shown.event = event;
        shown.calendar = std::move(calendar);
        shown.account = QStringLiteral("work@example.org");
        shown.undoStack = &undo;
        shown.edit = [this] { ++edits; };
        shown.link = [this] { ++links; };
        shown.close = [this] { ++closes; };
        view = std::make_unique<EventDetailsView>(
            EventDetailsView::Parts{model->calendar(), model->notes(), model->noteList()}, std::move(shown));
        view->show();
        // The linked notes are read after the view is built. Without this wait the heading and the
        // note buttons could be checked too early.
        awaitUntil([&] { return view->notesLoaded(); });
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<EventDetailsView> view;
    QUndoStack undo;
    std::vector<QUrl> opened;
    int edits = 0;
    int links = 0;
    int closes = 0;
};

TEST_F(EventDetails, ALiveLocalEventOffersEditAndDeleteAndListsItsLinkedNotes)
{
    const CalendarEvent event = localEvent(QStringLiteral("Planning"));
    const NoteSummary named = note(QStringLiteral("Planning notes"));
    // Linked before the view is shown, because the view reads its list of notes on opening.
    await(model->calendar().link(event, named.id));
    show(event, LocalCalendar::info());
    EXPECT_EQ(view->title()->text(), QStringLiteral("Planning"));
    // isVisibleTo asks whether the label would show within the view, whatever the state of the
    // window. A live event has an empty status, so its line is hidden.
    EXPECT_FALSE(view->statusLine()->isVisibleTo(view.get()));
    ASSERT_NE(view->location(), nullptr);
    EXPECT_TRUE(view->location()->text().endsWith(QStringLiteral("Room 4")));
    // The title in the headline type: the body's size, bold.
    EXPECT_EQ(view->title()->font().pointSizeF(), view->font().pointSizeF());
    EXPECT_TRUE(view->title()->font().bold());
    // The date and the place in the callout type, smaller than the body's.
    EXPECT_LT(view->when()->font().pointSizeF(), view->font().pointSizeF());
    EXPECT_LT(view->location()->font().pointSizeF(), view->font().pointSizeF());
    EXPECT_EQ(view->joinButton(), nullptr);
    EXPECT_EQ(view->sourceLine()->text(), QStringLiteral("TovraNotes calendar \u00B7 No invitations are sent"));
    // The action row keeps 8 points between its buttons.
    QTRY_VERIFY(view->linkButton()->isVisible());
    // QRect::right() is the last column inside the rectangle, one less than left plus width. With
    // one button ending at 99 and the next starting at 108, the gap is 108 - 99 - 1 = 8.
    EXPECT_EQ(view->linkButton()->geometry().left() - view->createNoteButton()->geometry().right() - 1, 8);
    ASSERT_NE(view->editButton(), nullptr);
    ASSERT_NE(view->deleteButton(), nullptr);
    EXPECT_EQ(view->deleteButton()->toolTip(), QStringLiteral("Delete this event (Ctrl+Z brings it back)"));
    EXPECT_EQ(view->linkedHeading()->text(), QStringLiteral("Linked note"));
    ASSERT_EQ(view->noteButtons().size(), 1u);
    EXPECT_EQ(view->noteButtons()[0]->text(), QStringLiteral("Planning notes"));
    // The pin before the place, the calendar before the source line.
    for (const char *symbol : {"mappin.and.ellipse", "calendar"}) {
        // The labels carry the symbol's name as their object name, which is how they are found
        // here.
        auto *mark = view->findChild<QLabel *>(QString::fromLatin1(symbol));
        ASSERT_TRUE(mark) << symbol;
        EXPECT_EQ(mark->property("symbol").toString(), QString::fromLatin1(symbol));
        EXPECT_FALSE(mark->pixmap().isNull()) << symbol;
    }
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("calendar.badge.clock")));
    // A linked note's symbol is in the link colour, as its title.
    const auto inLinkColour = [&](QPushButton *button) {
        const QColor link = button->palette().color(QPalette::Link);
        if (button->palette().color(QPalette::ButtonText) != link)
            return false;
        const QImage symbol = button->icon().pixmap(32, 32).toImage();
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x) {
                const QColor c = symbol.pixelColor(x, y);
                // Skips transparent and half-transparent pixels, whose colour is blurred by
                // smoothing at the edges. The first nearly opaque pixel decides, and an icon
                // without one fails.
                if (c.alpha() > 200)
                    return c.rgb() == link.rgb();
            }
        return false;
    };
    EXPECT_TRUE(inLinkColour(view->noteButtons()[0]));
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("calendar-event-details.png")));
    {
        DarkScheme dark;
        EXPECT_TRUE(saveScreen(*view, QStringLiteral("calendar-event-details-dark.png")));
    }

    view->editButton()->click();
    view->linkButton()->click();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(links, 1);

    // Delete closes the popover; Undo brings the event back.
    view->deleteButton()->click();
    // The popover closes during the click itself, before the deletion has reached the store.
    EXPECT_EQ(closes, 1);
    // Reads the event from the store each time. A deleted event keeps its row and gets a removal
    // time, which is what lets Undo bring it back.
    auto removed = [&] {
        auto read = model->store().calendar().localEvent(*LocalCalendar::eventID(event.key));
        await(read);
        return resultOf(read) && resultOf(read)->removedAt.has_value();
    };
    // The undo step appears once the deletion is done, so waiting for it also makes the read that
    // follows see the removal.
    awaitUntil([&] { return undo.count() == 1; });
    EXPECT_TRUE(removed());
    undo.undo();
    // Undoing writes to the store in the background as well, so the event's return is waited for.
    awaitUntil([&] { return !removed(); });
}

TEST_F(EventDetails, RemovedAndConnectedEventsOfferNeitherEditNorDelete)
{
    CalendarEvent removed = localEvent(QStringLiteral("Gone"));
    // Only this copy is changed; the stored event stays live. The view goes by the event it is
    // handed, so the copy is enough to get the placeholder title and the "Deleted" status.
    removed.title.clear();
    removed.removedAt = Instant(1.7e9);
    show(removed);
    EXPECT_EQ(view->title()->text(), QStringLiteral("Untitled event"));
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Deleted"));
    EXPECT_EQ(view->editButton(), nullptr);
    EXPECT_EQ(view->deleteButton(), nullptr);
    EXPECT_FALSE(view->linkedHeading()->isVisibleTo(view.get()));

    CalendarEvent cancelled = connectedEvent(QStringLiteral("Review"), QStringLiteral("https://meet.example.org/r"));
    cancelled.status = EventStatus::cancelled;
    // Cancelled and removed together, as in the status rules above, so the line says "Canceled"
    // and the title is struck out.
    cancelled.removedAt = Instant(1.7e9);
    show(cancelled);
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Canceled"));
    EXPECT_TRUE(view->title()->font().strikeOut());
    EXPECT_EQ(view->editButton(), nullptr);
    EXPECT_EQ(view->deleteButton(), nullptr);
    EXPECT_EQ(view->sourceLine()->text(), QStringLiteral("work@example.org \u00B7 Read-only"));
    auto *connected = view->findChild<QLabel *>(QStringLiteral("calendar.badge.clock"));
    ASSERT_TRUE(connected);
    EXPECT_FALSE(connected->pixmap().isNull());
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("calendar")));
    // Even a cancelled event keeps its Join button as long as its link is accepted.
    ASSERT_NE(view->joinButton(), nullptr);
    EXPECT_FALSE(view->joinButton()->icon().isNull());
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("calendar-event-details-connected.png")));
    view->joinButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://meet.example.org/r")));
    // Joining leaves the popover open. The counter covers both views shown in this test.
    EXPECT_EQ(closes, 0);
}

TEST_F(EventDetails, TwoLinkedNotesAndCreateNoteOpensTheNewNote)
{
    const CalendarEvent event = localEvent(QStringLiteral("Retro"));
    // A note with an empty title, which the list has to show as "Untitled".
    await(model->calendar().link(event, note(QString()).id));
    await(model->calendar().link(event, note(QStringLiteral("Second")).id));
    show(event);
    EXPECT_EQ(view->linkedHeading()->text(), QStringLiteral("Linked notes"));
    ASSERT_EQ(view->noteButtons().size(), 2u);
    QStringList titles;
    for (QPushButton *button : view->noteButtons())
        titles << button->text();
    // The order of the linked notes is left open, so the title is searched for and not expected at
    // an index.
    EXPECT_TRUE(titles.contains(QStringLiteral("Untitled")));

    auto created = view->createNote();
    // Checked before the await, while the note is still being made: the disabled button keeps a
    // second click from creating another note for the same event.
    EXPECT_TRUE(view->creating());
    EXPECT_FALSE(view->createNoteButton()->isEnabled());
    await(created);
    EXPECT_EQ(closes, 1);
    auto linked = model->calendar().linkedNotes(event.key);
    await(linked);
    // The two notes linked above and the new one make 3, so creating a note from the event also
    // links it.
    EXPECT_EQ(resultOf(linked).size(), 3u);
}

} // namespace tovra::test::event_details_tests
