// The agenda's texts and decisions, the agenda pane on a temporary library, the note picker
// sheet and the linked-notes popover. Screens go to build/screenshots.
#include "PaneTestSupport.h"
#include "PopoverCheck.h"
#include "TestSupport.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraEditor/EventAttachment.h"
#include "TovraNotes/Views/CalendarPage/EventDetailsView.h"
#include "TovraNotes/Views/CalendarViews/AgendaList.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/CalendarViews/EventPickerView.h"
#include "TovraNotes/Views/CalendarViews/EventSummaryRow.h"
#include "TovraNotes/Views/CalendarViews/NotePickers.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/RelativeTime.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tovra::test::agenda_tests {

// The expected clock texts and day boundaries are worked out in UTC, so the machine's own zone
// can't change a result.
const QTimeZone utc = QTimeZone::utc();
// 2024-05-01 (a Wednesday) at the given UTC hour.
Instant at(double hour) { return Instant(1714521600 + hour * 3600); }

// Hours may be fractions: 9.5 is 9:30. A negative end, the default, means one hour after the
// start, so timed("a", 9) runs from 9:00 to 10:00. An end at hour 0 or later is taken as given.
CalendarEvent timed(const QString &title, double start, double end = -1)
{
    CalendarEvent event;
    // The title doubles as the key, so two events made here are told apart only if their titles
    // differ.
    event.key = title;
    event.title = title;
    event.time = EventTime::timed(at(start), at(end < 0 ? start + 1 : end));
    return event;
}

// Asks about each of the three positions, not just the expected one, so a marker that shows twice
// or not at all fails as well as a misplaced one.
TEST(AgendaTexts, TheNowMarkerStandsBeforeTheFirstEventNotStartedYet)
{
    const std::vector<CalendarEvent> day{timed(QStringLiteral("a"), 9), timed(QStringLiteral("b"), 11)};
    struct Case {
        double now;
        int position;
    };
    // An event starting exactly now counts as started. With events at 9 and 11, now = 9 puts the
    // marker at 1, after "a", and now = 11 puts it at 2. Before the first event it stands at 0.
    for (const Case &c : {Case{10, 1}, Case{8, 0}, Case{12, 2}, Case{9, 1}, Case{11, 2}}) {
        SCOPED_TRACE(c.now);
        // The index runs to 2, one past the last event, because the marker can follow the whole
        // day, as it does at 12.
        for (int i = 0; i <= 2; ++i)
            EXPECT_EQ(AgendaTexts::markerBefore(i, day, at(c.now), utc), i == c.position);
    }
}

// The items are flattened to one string, so a single comparison covers their order, the section
// titles and the marker together.
TEST(AgendaTexts, ItemsOfADay)
{
    CalendarEvent allDay;
    allDay.key = allDay.title = QStringLiteral("Holiday");
    allDay.time = EventTime::allDay(*LocalDate::make(2024, 5, 1), *LocalDate::make(2024, 5, 2));
    // The lookup finds no calendar for an event, which keeps calendar details out of the items
    // compared here.
    auto none = [](const CalendarEvent &) { return std::optional<CalendarInfo>(); };
    // An event contributes its title, and a section title, marker or notice its text, each
    // followed by a space; the trim drops the last one. Sections and markers thus read in the
    // string just as they lie in the list.
    auto kinds = [](const std::vector<AgendaItem> &items) {
        QString out;
        for (const AgendaItem &item : items)
            out += item.kind == AgendaItem::Kind::event ? item.event.title + QLatin1Char(' ') : item.text + QLatin1Char(' ');
        return out.trimmed();
    };
    // Only all-day events: both sections, no marker.
    EXPECT_EQ(kinds(agendaItems({allDay}, {}, none, true, at(10), utc)),
              QStringLiteral("All Day Holiday Scheduled No scheduled events."));
    // At 10:00 the marker has to fall between "a" at 9 and "b" at 11. The same two events are used
    // again below with the flag for today turned off, so the difference in the result comes from
    // that flag alone.
    const std::vector<CalendarEvent> day{timed(QStringLiteral("a"), 9), timed(QStringLiteral("b"), 11)};
    EXPECT_EQ(kinds(agendaItems(day, {}, none, true, at(10), utc)),
              QStringLiteral("a ") + AgendaTexts::nowText(at(10), utc) + QStringLiteral(" b"));
    // Only the beginning of the text is fixed here. The comparison above builds its expected
    // string with nowText itself, so without this line a wrong clock time would go unnoticed.
    EXPECT_TRUE(AgendaTexts::nowText(at(10), utc).startsWith(QStringLiteral("Now 10:00")));
    // Another day has no marker and no section titles.
    EXPECT_EQ(kinds(agendaItems(day, {}, none, false, at(10), utc)), QStringLiteral("a b"));
}

// Zero gives no title at all rather than "0 notes", so a caller has to handle the empty optional;
// one is the singular.
TEST(AgendaTexts, LinkedNotesTitles)
{
    EXPECT_EQ(AgendaTexts::linkedNotesTitle(0), std::nullopt);
    EXPECT_EQ(AgendaTexts::linkedNotesTitle(1), QStringLiteral("1 note"));
    EXPECT_EQ(AgendaTexts::linkedNotesTitle(3), QStringLiteral("3 notes"));
}

// Each case pairs a list of connections with the time of the last refresh and compares the whole
// status, kind and text. The locale is fixed because the relative times are worded by it.
TEST(AgendaTexts, StatusLine)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    CalendarConnection ok{QStringLiteral("a"), CalendarProviderKind::google, QStringLiteral("a@x"),
                          ConnectionStatus::connected, std::nullopt, std::nullopt};
    CalendarConnection failing = ok;
    failing.status = ConnectionStatus::failing;
    // A copy of the working connection with a different status and an error text. The failing one
    // above has no error text, which is what separates the last two cases below.
    CalendarConnection expired = ok;
    expired.status = ConnectionStatus::needsReconnect;
    expired.lastError = QStringLiteral("Sign in again");
    using Kind = AgendaTexts::Status::Kind;
    const Instant now = at(12);
    struct Case {
        const char *name;
        std::vector<CalendarConnection> connections;
        std::optional<Instant> last;
        AgendaTexts::Status expected;
    };
    // One hour is the limit, and it is inclusive: 3600 s is still "updated", 3601 s is stale,
    // though both read "1 hour ago". Trouble outranks freshness, since the trouble cases were
    // refreshed just now. The first connection in trouble decides the text: with the failing one
    // first, the general sentence is shown although the expired one behind it has a text of its
    // own.
    const std::vector<Case> cases{
        {"none", {}, std::nullopt, {}},
        {"never refreshed", {ok}, std::nullopt, {Kind::notRefreshed, QStringLiteral("Not refreshed yet")}},
        {"3600 s", {ok}, now.adding(-3600), {Kind::updated, QStringLiteral("Updated 1 hour ago")}},
        {"3601 s", {ok}, now.adding(-3601), {Kind::stale, QStringLiteral("Saved events, last updated 1 hour ago")}},
        {"first trouble", {ok, expired, failing}, now, {Kind::trouble, QStringLiteral("Sign in again")}},
        {"no error text", {failing, expired}, now,
         {Kind::trouble, QStringLiteral("Couldn't refresh; showing saved events.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgendaTexts::status(c.connections, c.last, now, english), c.expected);
    }
    // The offset is in seconds and negative for the past: -300 is five minutes ago.
    EXPECT_EQ(relativeTime(-300, english), QStringLiteral("5 minutes ago"));
}

// The days sit on month and year ends, where day arithmetic would slip first. A title names a day
// as a whole, so wording meant for an all-day event must not reach it.
TEST(AgendaTexts, DayTitlesNeverSayAllDay)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (LocalDate day : {*LocalDate::make(2024, 5, 1), *LocalDate::make(2024, 1, 31), *LocalDate::make(2024, 2, 1),
                          *LocalDate::make(2023, 12, 31), *LocalDate::make(2024, 1, 1)}) {
        const QString title = AgendaTexts::dayTitle(day, utc, english);
        EXPECT_FALSE(title.contains(QStringLiteral("all day"))) << title.toStdString();
        EXPECT_FALSE(title.isEmpty());
    }
    // The title has to carry the year, and it must be the day's own: the last day of 2023 must not
    // be given as 2024.
    EXPECT_EQ(AgendaTexts::dayTitle(*LocalDate::make(2023, 12, 31), utc, english).contains(QStringLiteral("2023")), true);
    EXPECT_EQ(LocalDate::make(2023, 12, 31)->addingDays(1), *LocalDate::make(2024, 1, 1));
}

// The same link is put through the agenda row, the details popover and the event card, so the
// three can't come to disagree about which events may be joined.
TEST(AgendaTexts, JoinLinksColoursAndAccess)
{
    // An event as a calendar's refresh makes it, its link through the cleaning constructor.
    const auto fetched = [](const QString &link) {
        // The link is passed as an optional that holds a string, so even the null QString in the
        // list below arrives as a present but empty link. The case of no link at all is checked
        // separately after the loop.
        return CalendarEvent(QStringLiteral("google:work"), QStringLiteral("team"), QStringLiteral("e1"), std::nullopt,
                             std::nullopt, QStringLiteral("Review"), EventTime::timed(Instant(1.7e9), Instant(1.7e9 + 3600)),
                             EventStatus::confirmed, std::nullopt, link, std::nullopt, {}, std::nullopt, std::nullopt,
                             Instant(1.7e9), std::nullopt);
    };
    // The agenda's Join, the details popover's "Join Meeting" and the event card's join line
    // all ask the one check, which reads the scheme as written.
    const std::vector<std::pair<QString, bool>> links{
        {QStringLiteral("https://meet.example.com/x"), true},
        {QStringLiteral("HTTPS://meet.example.com/x"), false},
        {QStringLiteral("Https://meet.example.com/x"), false},
        {QStringLiteral("http://meet.example.com/x"), false},
        {QStringLiteral("zoommtg://x"), false},
        {QStringLiteral("not a url at all"), false},
        {QString(), false},
    };
    for (const auto &[link, joins] : links) {
        SCOPED_TRACE(link.toStdString());
        const CalendarEvent event = fetched(link);
        const std::vector<AgendaItem> items =
            agendaItems({event}, {}, [](const CalendarEvent &) { return std::optional<CalendarInfo>(); }, false,
                        Instant(1.7e9), QTimeZone::utc());
        // The event's row is searched for by kind, not taken as the first item, because the list
        // can also hold section titles and markers.
        const auto row = std::find_if(items.begin(), items.end(),
                                      [](const AgendaItem &item) { return item.kind == AgendaItem::Kind::event; });
        ASSERT_NE(row, items.end());
        EXPECT_EQ(row->join.has_value(), joins) << "the agenda's Join";
        EXPECT_EQ(EventDetailsView::meetingLink(event).has_value(), joins) << "the details popover";
        EXPECT_EQ(EventCard::joinURL(EventCardContent::shows(event, std::nullopt, std::nullopt, false)).has_value(), joins)
            << "the event card";
    }
    EXPECT_FALSE(CalendarEvent::meetingLink(std::nullopt));

    // Both letter cases are read as hex digits: "#12AbEf" gives 0x12, 0xAB, 0xEF.
    EXPECT_EQ(colorFromHex(QStringLiteral("#12AbEf")), QColor(0x12, 0xAB, 0xEF));
    // The form is strict, a "#" and exactly six hex digits. The list breaks it one way at a time:
    // too short, no "#", the non-hex letter G, a seventh digit, and a colour name, which QColor's
    // own parser would accept.
    for (const QString &bad : {QStringLiteral("#123"), QStringLiteral("12ABEF"), QStringLiteral("#12ABEG"),
                               QStringLiteral("#12ABEF0"), QStringLiteral("red")})
        EXPECT_EQ(colorFromHex(bad), std::nullopt) << bad.toStdString();
    // A colour that can't be read falls back to the palette's highlight colour, so a calendar
    // still gets a visible colour. The expected value is read from the palette because it differs
    // between systems.
    EXPECT_EQ(calendarColor(QStringLiteral("#12AB")), QGuiApplication::palette().color(QPalette::Highlight));

    EXPECT_EQ(desktopCalendarAccess(true), DesktopCalendarAccess::allowed);
    EXPECT_EQ(desktopCalendarAccess(false), DesktopCalendarAccess::refused);
}

// One event is changed step by step, so each expectation depends on what the lines before it set:
// the removal time stays in place when the status goes back to confirmed.
TEST(AgendaTexts, EventSummaries)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The empty title is deliberate; the summary has to put "Untitled event" in its place.
    CalendarEvent event = timed(QString(), 9);
    CalendarInfo work(QStringLiteral("c"), QStringLiteral("w"), QStringLiteral("Work"), QStringLiteral("#336699"), true);
    EventSummary summary = EventSummary::of(event, work, false, utc, english);
    EXPECT_EQ(summary.title, QStringLiteral("Untitled event"));
    // The calendar's name comes last in the detail, after a middle dot. Without a calendar, as
    // further down, the dot goes too.
    EXPECT_TRUE(summary.detail.endsWith(QStringLiteral(" \u00B7 Work")));
    EXPECT_FALSE(summary.badge);
    // Cancelled and removed at once: the cancellation wins the badge.
    event.status = EventStatus::cancelled;
    event.removedAt = at(8);
    summary = EventSummary::of(event, std::nullopt, false, utc, english);
    EXPECT_EQ(summary.badge, QStringLiteral("Canceled"));
    EXPECT_TRUE(summary.struck);
    EXPECT_FALSE(summary.detail.contains(QStringLiteral("\u00B7")));
    // Confirmed again but still with a removal time, so the badge now tells of the removal.
    event.status = EventStatus::confirmed;
    EXPECT_EQ(EventSummary::of(event, std::nullopt, false, utc, english).badge,
              QStringLiteral("No longer in the calendar"));
}

// Builds a whole app model on a temporary library, with the clock, the zone and the access to the
// computer's calendars replaced. A test usually adds its events first, then calls showAgenda(),
// which returns once the day has loaded. Tests of popovers and pickers that need no pane leave
// agenda null.
class AgendaPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // library folder that couldn't be made.
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        CalendarService &calendar = model->calendar();
        // The clock reads the fixture's field at each call, so a test moves time just by assigning
        // to now, even with the agenda open.
        calendar.seams().clock = [this] { return now; };
        // The zone has to match at(), which counts in UTC. In a zone far from it, an event at 23
        // or at 1 would belong to another day.
        calendar.seams().zone = [] { return QTimeZone::utc(); };
        // Access to the computer's calendars is refused, so the result doesn't depend on the
        // machine or on a system prompt.
        calendar.seams().desktopAccess = [] { return false; };
        // Links go nowhere, so a test never starts a browser. A test that wants to see them puts
        // its own function here.
        calendar.openURL = [](const QUrl &) {};
        await(model->load());
    }
    void TearDown() override
    {
        // The pane goes before the model, whose calendar, notes and note list it was built on. The
        // temporary folder goes last of all, with the fixture itself, once the model has let go of
        // the library in it.
        agenda.reset();
        model.reset();
    }

    void showAgenda()
    {
        // The agenda is made anew on each call and takes its day from the clock at that time, so
        // now and the events should be set before.
        agenda = std::make_unique<AgendaView>(
            AgendaView::Parts{model->calendar(), model->notes(), model->noteList()});
        agenda->resize(300, 520);
        agenda->show();
        activate(*agenda);
        // The day is read asynchronously. Until loadedDay() equals day(), the rows can't be relied
        // on, and tests repeat this wait after changes of day.
        awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });
    }

    // Makes the window the active one and waits for the window system to say so. What it still
    // had to tell of earlier windows (the last test's, a popover just closed) has landed by then:
    // a popover closes when the application goes inactive, which such news can make it.
    static void activate(QWidget &window)
    {
        // The window has to be shown first. Before that windowHandle() is null, which equals a
        // null focusWindow(), and the wait would end at once without the window being active.
        window.activateWindow();
        awaitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); });
    }

    // Makes the event through the calendar service, as the app does, and waits until it is stored.
    // Start and end are hours of the fixture's day, as in at().
    CalendarEvent addEvent(const QString &title, double start, double end, std::optional<QString> conference = {})
    {
        LocalEventDraft draft;
        draft.title = title;
        draft.time = EventTime::timed(at(start), at(end), QStringLiteral("UTC"));
        // Only whether a conference is given counts here: the event then gets the location "Room
        // 4". The string itself isn't put into the draft.
        draft.location = conference ? std::optional<QString>(QStringLiteral("Room 4")) : std::nullopt;
        auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
        await(made);
        return resultOf(made);
    }

    // Gives the row in the list, counting markers and section titles too: with Standup at 9, now
    // at 10 and Design review at 11, the rows are 0 and 2. The result is -1 when the title isn't
    // listed. Rows can shift with a reload, so callers ask again instead of keeping the number.
    int rowOf(const QString &title) const
    {
        const auto &items = agenda->model().items();
        for (int i = 0; i < int(items.size()); ++i)
            if (items[std::size_t(i)].kind == AgendaItem::Kind::event && items[std::size_t(i)].event.title == title)
                return i;
        return -1;
    }

    // Declared before the model, so it is destroyed after it: the folder must outlast the store
    // that works in it.
    QTemporaryDir dir;
    // 10:00 on the fixture's day unless a test sets it otherwise, so events at 9 have begun and
    // events from 11 on are still to come.
    Instant now = at(10);
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AgendaView> agenda;
};

// With neither connections nor events the pane has no refresh to report on, so the status line is
// empty and the refresh button hidden, and "Today" is off because today is already shown.
TEST_F(AgendaPane, WithoutConnectionsOrEventsItShowsNoEvents)
{
    showAgenda();
    EXPECT_TRUE(agenda->showsEmptyState());
    auto *button = agenda->findChild<DesktopCalendarButton *>();
    ASSERT_NE(button, nullptr);
    // The answer about access isn't there as soon as the pane is, so the button's state and text
    // are checked after it has arrived.
    awaitUntil([&] { return button->access() == DesktopCalendarAccess::refused; });
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_EQ(button->button()->text(), QStringLiteral("Connect This Computer's Calendars"));
    EXPECT_FALSE(agenda->todayButton()->isEnabled());
    EXPECT_TRUE(agenda->statusText()->text().isEmpty());
    // isVisibleTo asks whether the button would show if the agenda did, which leaves out whether
    // the window itself is on the screen.
    EXPECT_FALSE(agenda->refreshButton()->isVisibleTo(agenda.get()));
    // "No Events" under the calendar; the calendars menu shows the filter symbol.
    auto *symbol = agenda->findChild<QLabel *>(QStringLiteral("noEventsSymbol"));
    ASSERT_TRUE(symbol);
    // The symbol's name is kept in a property, since a pixmap can't be compared by name; the next
    // check makes sure that something was really drawn for it.
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("calendar"));
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_FALSE(agenda->calendarsButton()->icon().isNull());
    EXPECT_TRUE(agenda->calendarsButton()->text().isEmpty());
    EXPECT_TRUE(saveScreen(*agenda, QStringLiteral("agenda-empty.png")));
    {
        DarkScheme dark;
        EXPECT_TRUE(saveScreen(*agenda, QStringLiteral("agenda-empty-dark.png")));
    }
}

// First the rows and how they are drawn, then changes of day. The second half moves relative to
// the day shown, so the order of the steps matters: each block leaves the agenda on the day the
// next one starts from.
TEST_F(AgendaPane, LocalEventsAreListedWithTheNowMarkerAndDaysMove)
{
    addEvent(QStringLiteral("Standup"), 9, 9.5);
    addEvent(QStringLiteral("Design review"), 11, 12, QStringLiteral("https://meet.example.com/abc"));
    showAgenda();
    EXPECT_FALSE(agenda->showsEmptyState());
    EXPECT_EQ(agenda->events().size(), 2u);
    const auto &items = agenda->model().items();
    // Two events and the marker between them, since 10:00 lies after Standup's start at 9 and
    // before the review at 11. The review is therefore row 2 in the drawing check below.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].kind, AgendaItem::Kind::marker);
    EXPECT_EQ(items[2].event.location, QStringLiteral("Room 4"));
    EXPECT_TRUE(saveScreen(*agenda, QStringLiteral("agenda.png")));
    {
        // The location line starts with the pin in the line's secondary colour, the place after it.
        QListView *list = agenda->list();
        const QRect rowRect = list->visualRect(agenda->model().index(2));
        // The same layout function gives the rectangles of the row's parts, so the check follows
        // the row if its measures change.
        const AgendaDelegate::Layout l = AgendaDelegate::layout(items[2], rowRect, list->font());
        // Converted to a fixed pixel format, so its colours compare evenly with the image drawn
        // below.
        const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int side = l.location.height();
        QImage expected(side, side, QImage::Format_ARGB32);
        // The background is taken from the row itself, near its right edge at the height of the
        // location line. The half-transparent ink has to blend with the same colour as in the
        // list, or each pixel would differ.
        expected.fill(shown.pixelColor(rowRect.right() - 2, l.location.center().y()));
        QPainter painter(&expected);
        QColor ink = list->palette().color(QPalette::Text);
        // The line's secondary colour is the text colour at 60 percent opacity.
        ink.setAlphaF(0.6f);
        drawListSymbol(&painter, QStringLiteral("mappin.and.ellipse"), QRectF(0, 0, side, side), ink);
        // The painter must be finished before the image's pixels are read.
        painter.end();
        int differing = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor a = shown.pixelColor(l.location.left() + x, l.location.top() + y), b = expected.pixelColor(x, y);
                // The three channel differences are added up, and up to 24 passes: 8 in each
                // channel is still equal, 9 in each makes 27 and counts. That allows for rounding
                // in the blending but not for a pin that is shifted or in another colour.
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24)
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "the pin is drawn where the location line begins";
        DarkScheme dark;
        EXPECT_TRUE(saveScreen(*agenda, QStringLiteral("agenda-dark.png")));
    }
    // The longest day titles fit the narrowest agenda column too.
    const LocalDate shown = agenda->day();
    // The day is changed just for the screenshot at the narrow width. Size and day are put back
    // afterwards, because the moves below start from the day with the two events.
    agenda->setDay(*LocalDate::make(2026, 12, 31));
    agenda->resize(260, 520);
    EXPECT_TRUE(saveScreen(*agenda, QStringLiteral("agenda-narrowest-column.png")));
    agenda->resize(300, 520);
    agenda->setDay(shown);
    awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });

    // Another day: emptied at once, then loaded for that day alone.
    agenda->setDay(agenda->day().addingDays(1));
    // Checked without waiting: the old day's events must be gone as soon as setDay returns, or
    // they would stand for a moment under the new day's title.
    EXPECT_TRUE(agenda->events().empty());
    EXPECT_TRUE(agenda->todayButton()->isEnabled());
    awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });
    EXPECT_TRUE(agenda->events().empty());
    // Back and forth quickly: only the last day's load lands.
    agenda->setDay(agenda->day().addingDays(-1));
    // Three moves in a row without a wait, ending on the day with two events. If the late answer
    // for the empty day in between were let in, the list would end up empty.
    agenda->setDay(agenda->day().addingDays(1));
    agenda->setDay(agenda->day().addingDays(-1));
    awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });
    EXPECT_EQ(agenda->events().size(), 2u);
    // Away and back before any read lands (as when the last read landed at once): the day
    // never counts as loaded while its events are gone.
    agenda->setDay(agenda->day().addingDays(1));
    agenda->setDay(agenda->day().addingDays(-1));
    // Which of the two holds depends on whether the read has landed yet, so either passes. What
    // may not occur is a day that counts as loaded while its events are missing, since the waits
    // here would then end too early.
    EXPECT_TRUE(agenda->loadedDay() != agenda->day() || agenda->events().size() == 2u);
    awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });
    EXPECT_EQ(agenda->events().size(), 2u);
}

// Left open over midnight, the agenda still shows the day before: its minute tick turns "Today"
// on, and "Today" brings the new day.
TEST_F(AgendaPane, PastMidnightTodayTurnsOnAndGoesToTheNewDay)
{
    // 23.99 is 23:59:24, still the fixture's day; 24.01 below is 00:00:36 of the next. The agenda
    // has to be shown before the clock moves on, so that it takes the old day as its own.
    now = at(23.99);
    showAgenda();
    const LocalDate before = agenda->day();
    ASSERT_FALSE(agenda->todayButton()->isEnabled());
    now = at(24.01);
    auto *minute = agenda->findChild<QTimer *>(QStringLiteral("minuteTick"));
    ASSERT_NE(minute, nullptr);
    // The minute comes now rather than in a minute.
    minute->start(1);
    awaitUntil([&] { return agenda->todayButton()->isEnabled(); });
    // The tick may turn the button on but must not move the view: whoever is reading yesterday's
    // agenda keeps it until they press the button.
    EXPECT_EQ(agenda->day(), before);
    QTest::mouseClick(agenda->todayButton(), Qt::LeftButton);
    // The click changes the day at once; just the events of the new day have to be waited for.
    EXPECT_EQ(agenda->day(), before.addingDays(1));
    EXPECT_FALSE(agenda->todayButton()->isEnabled());
    awaitUntil([&] { return agenda->loadedDay() == agenda->day(); });
}

// The two ways to make a note differ only in what follows: both link a new note to the event, but
// the row's button also selects it.
TEST_F(AgendaPane, TheRowsCreateNoteOpensTheNoteWhileTheMenusDoesNot)
{
    addEvent(QStringLiteral("Standup"), 9, 9.5);
    showAgenda();
    const int row = rowOf(QStringLiteral("Standup"));
    ASSERT_GE(row, 0);

    // The context menu's: made, not opened.
    const int version = model->calendar().version();
    // The menu belongs to the caller, hence the unique_ptr. It is never shown: triggering an
    // action runs the same handler as choosing it.
    std::unique_ptr<QMenu> menu(agenda->contextMenu(row));
    ASSERT_TRUE(menu);
    // Two actions while nothing is linked. After two notes have been made, the menu built at the
    // end has a third.
    ASSERT_EQ(menu->actions().size(), 2); // no linked notes yet
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Create Note"));
    menu->actions()[0]->trigger();
    // The version was read before the trigger, so a higher one shows that the change has gone
    // through. Had it been read afterwards, a quick change could be missed and the wait would
    // never end.
    awaitUntil([&] { return model->calendar().version() > version && agenda->loadedDay() == agenda->day(); });
    awaitUntil([&] { return agenda->model().item(rowOf(QStringLiteral("Standup")))->count == 1; });
    // Checked after the linked note has been counted, so a selection made along with the note
    // would show here.
    EXPECT_EQ(model->presentation().selectedNoteID(), std::nullopt);

    // The row's button: made and opened.
    const QModelIndex index = agenda->model().index(rowOf(QStringLiteral("Standup")));
    const QRect rect = agenda->list()->visualRect(index);
    // The buttons are painted by the delegate and aren't widgets, so their places come from its
    // layout, in the viewport's coordinates. The click goes to the viewport for the same reason.
    const AgendaDelegate::Layout layout =
        AgendaDelegate::layout(*agenda->model().item(index.row()), rect, agenda->list()->font());
    QTest::mouseClick(agenda->list()->viewport(), Qt::LeftButton, {}, layout.createNote.center());
    awaitUntil([&] { return model->presentation().selectedNoteID().has_value(); });
    const NoteSummary opened = resultOf(model->store().notes().summary(*model->presentation().selectedNoteID()));
    EXPECT_TRUE(opened.title.contains(QStringLiteral("Standup")));
    // The event already had a note, and the button made another instead of opening the first, so
    // the count goes to 2.
    awaitUntil([&] { return agenda->model().item(rowOf(QStringLiteral("Standup")))->count == 2; });
    std::unique_ptr<QMenu> after(agenda->contextMenu(rowOf(QStringLiteral("Standup"))));
    EXPECT_EQ(after->actions().size(), 3);
}

// A screen reader hears a row's place with its title and time, and finds the row's painted
// "Create Note", linked-notes and "Join" buttons as its children, each doing what its click does.
TEST_F(AgendaPane, AScreenReaderHearsTheRowsPlaceAndPressesItsButtons)
{
    // The conference argument is given for its side effect, the location "Room 4", which the row's
    // spoken name has to end with.
    addEvent(QStringLiteral("Standup"), 9, 9.5, QStringLiteral("room"));
    showAgenda();
    std::vector<QUrl> joined;
    // Takes the place of the fixture's function that drops links and records what "Join" opens.
    model->calendar().openURL = [&joined](const QUrl &url) { joined.push_back(url); };
    // Local events carry no meeting link: give the row one as a calendar's refresh would.
    std::vector<AgendaItem> items = agenda->model().items();
    for (AgendaItem &item : items)
        if (item.kind == AgendaItem::Kind::event)
            item.join = QUrl(QStringLiteral("https://meet.example.com/abc"));
    // The link is put into the pane's rows alone, not into the library, so the next reload drops
    // it again. The end of the test counts on that.
    agenda->model().setItems(items);
    // The row is looked up afresh on each use, since a reload replaces the rows and an interface
    // kept from before could be dead. It is null while no row of that name is listed.
    const auto row = [&]() -> QAccessibleInterface * {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(agenda->list());
        for (int i = 0; list && i < list->childCount(); ++i)
            if (QAccessibleInterface *child = list->child(i);
                child && child->text(QAccessible::Name).startsWith(QStringLiteral("Standup")))
                return child;
        return nullptr;
    };
    awaitUntil([&] { return row() && row()->childCount() == 2; });
    EXPECT_TRUE(row()->text(QAccessible::Name).endsWith(QStringLiteral(", Room 4")))
        << row()->text(QAccessible::Name).toStdString();
    QStringList names;
    for (int i = 0; i < row()->childCount(); ++i) {
        EXPECT_EQ(row()->child(i)->role(), QAccessible::Button);
        names << row()->child(i)->text(QAccessible::Name);
    }
    // The order is fixed because the presses below go by position: 0 is "Create Note", 1 is
    // "Join". With no linked note yet, there is no button for them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Create Note"), QStringLiteral("Join")}));

    row()->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined.front(), QUrl(QStringLiteral("https://meet.example.com/abc")));

    // "Create Note" as the row's button: made and opened.
    row()->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    awaitUntil([&] { return model->presentation().selectedNoteID().has_value(); });
    // Two children again, but not the same two: the reload has dropped the link set by hand, and
    // with it "Join", while the new note brings the linked-notes button into second place.
    awaitUntil([&] { return row() && row()->childCount() == 2 && row()->child(1)->text(QAccessible::Name) == u"1 note"; });
}

// A choice between notes is offered only where there is one to make: a single linked note is
// opened directly, without a popover, and with three the same call lists them.
TEST_F(AgendaPane, OneLinkedNoteOpensDirectlyAndSeveralOpenThePopover)
{
    const CalendarEvent event = addEvent(QStringLiteral("Standup"), 9, 9.5);
    CalendarService &calendar = model->calendar();
    showAgenda();
    const auto first = calendar.createNote(event);
    await(first);
    await(agenda->openLinked(event));
    awaitUntil([&] { return model->presentation().selectedNoteID() == resultOf(first)->id; });
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    const NoteSummary other = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Other")));
    const NoteSummary third = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Third")));
    // Both notes are linked before openLinked is called again, so with the first one the event now
    // has three.
    await(calendar.link(event, other.id));
    await(calendar.link(event, third.id));
    await(agenda->openLinked(event));
    // A closed popover is deleted, which the QPointer notices. The wait below also ends when it is
    // gone, so a popover that closes too early is reported as such and isn't used after its
    // deletion.
    const QPointer<LinkedNotesView> popover = qobject_cast<LinkedNotesView *>(QApplication::activePopupWidget());
    ASSERT_NE(popover, nullptr);
    awaitUntil([&] { return !popover || popover->loaded(); });
    ASSERT_TRUE(popover) << "the popover closed while shown";
    EXPECT_EQ(popover->titles().size(), 3);
    for (QToolButton *button : popover->findChildren<QToolButton *>())
        EXPECT_FALSE(button->icon().isNull()) << "the note symbol before " << button->text().toStdString();
    EXPECT_TRUE(saveScreen(*popover, QStringLiteral("linked-notes.png")));
    popover->close();
}

// The linked-notes popover of a row opens at its "N notes" button: below it where the screen
// has room, above it where it hasn't, and inside the screen either way, also once its list of
// notes has loaded and made it taller.
TEST_F(AgendaPane, TheLinkedNotesPopoverOpensAtTheRowsButtonInsideTheScreen)
{
    const CalendarEvent event = addEvent(QStringLiteral("Standup"), 9, 9.5);
    CalendarService &calendar = model->calendar();
    // This note and the two linked next make three, enough for the row's button to open the
    // popover instead of a note.
    await(calendar.createNote(event));
    for (const char *title : {"Other", "Third"})
        await(calendar.link(event, resultOf(model->store().notes().createNote(std::nullopt, QString::fromLatin1(title))).id));
    // Shown after the links are made, so the pane's first load already finds them.
    showAgenda();
    awaitUntil([&] { return rowOf(QStringLiteral("Standup")) >= 0 && agenda->model().item(rowOf(QStringLiteral("Standup")))->count == 3; });
    // The available area leaves out task bars and docks, which the popover must not cover either.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *label;
        QRect window;
        bool below;
    } cases[] = {
        // As a maximised window: under the whole list would be off the screen.
        {"a window as tall as the screen", screen, true},
        // A window moved down until its list runs off the screen.
        {"the row just above the screen's bottom", QRect(screen.left(), screen.bottom() - 120, 300, 400), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The popover closed in the last round may have taken the activation with it, so the
        // window is made active again in each round.
        activate(*agenda);
        agenda->setGeometry(c.window);
        QListView *list = agenda->list();
        const QModelIndex index = agenda->model().index(rowOf(QStringLiteral("Standup")));
        // The window system may still move the window after this (its frame); the popover
        // follows the window, so the button is read where it stands at each look.
        awaitUntil([&] { return list->visualRect(index).isValid() && agenda->size() == c.window.size(); });
        const AgendaDelegate::Layout layout = AgendaDelegate::layout(*agenda->model().item(index.row()),
                                                                     list->visualRect(index), list->font());
        // The click below is aimed at the centre of this rectangle, so it must exist; it is where
        // "3 notes" is painted.
        ASSERT_FALSE(layout.notes.isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, layout.notes.center());
        // The row's button first reads the notes; with several, the popover opens.
        awaitUntil([&] { return qobject_cast<LinkedNotesView *>(QApplication::activePopupWidget()) != nullptr; });
        const QPointer<LinkedNotesView> popover = qobject_cast<LinkedNotesView *>(QApplication::activePopupWidget());
        // Worked out anew at each call from the list's present place on the screen, so a window
        // that moves meanwhile doesn't leave an old position to compare with.
        const auto button = [&] { return QRect(list->viewport()->mapToGlobal(layout.notes.topLeft()), layout.notes.size()); };
        // Loaded, it has its full height and sits at the button's left edge.
        awaitUntil([&] { return !popover || (popover->loaded() && popover->geometry().left() == button().left()); });
        ASSERT_TRUE(popover) << "the popover closed while shown";
        EXPECT_EQ(popover->titles().size(), 3);
        const QRect shown = popover->geometry();
        EXPECT_TRUE(screen.contains(shown)) << shown.top() << " " << shown.bottom() << " of " << screen.bottom();
        // It has its full height, not one cut down to fit the screen.
        EXPECT_EQ(shown.height(), popover->sizeHint().height());
        // QRect::bottom() is the last row inside the rectangle, so touching edges differ by one: a
        // button at top 100 with height 20 has bottom 119, and a popover right under it has top
        // 120. The case above the button is the same sum the other way round.
        if (c.below)
            EXPECT_EQ(shown.top(), button().bottom() + 1);
        else
            EXPECT_EQ(shown.bottom() + 1, button().top());
        popover->close();
        // Waits for the deletion, not just for the closing, so the next round can't take this
        // popover for its own.
        awaitUntil([&] { return !popover; });
    }
}

// The popover's notes come after it opened: the moment it says they have loaded, its rows show
// and its height holds them, so it is placed for the height the user sees; and when its window
// moves after it opened (the window system placing it late), it stays at its anchor.
TEST_F(AgendaPane, ThePopoverHasItsLoadedHeightWhenLoadedAndFollowsItsWindow)
{
    const CalendarEvent event = addEvent(QStringLiteral("Standup"), 9, 9.5);
    CalendarService &calendar = model->calendar();
    for (const char *title : {"One", "Two", "Three"})
        await(calendar.link(event, resultOf(model->store().notes().createNote(std::nullopt, QString::fromLatin1(title))).id));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // The window starts 100 pixels above the bottom of the screen and the anchor ends 34 below the
    // window's top, so about 66 pixels remain under the button. Three notes need more, which sends
    // the popover upwards.
    window.setGeometry(screen.left() + 40, screen.bottom() - 100, 300, 60);
    auto *anchor = new QPushButton(QStringLiteral("3 notes"), &window);
    anchor->setGeometry(10, 10, 80, 24);
    window.show();
    activate(window);
    const QPointer<LinkedNotesView> popover = new LinkedNotesView(calendar, event, std::nullopt, {});
    // Holds what is measured at the moment of the signal. Read after the wait, the sizes could
    // already have been put right by a later layout, and a popover that was wrong at first would
    // pass.
    struct Seen {
        int rowsShown = 0;
        int height = 0;
        int wanted = 0;
        int bottom = 0;
        int anchorTop = 0;
    };
    std::optional<Seen> atLoad;
    // isVisible() is true only when the popover is shown as well, so rows that exist in an unshown
    // popover count as 0.
    const auto rowsShown = [&] {
        int shown = 0;
        for (const QToolButton *row : popover->findChildren<QToolButton *>())
            shown += row->isVisible() ? 1 : 0;
        return shown;
    };
    // What the popover is when it says it has loaded, its notes read after it opened; or, when
    // the read had ended before the view asked for it (it then loads at once, unshown), what it
    // is as it opens.
    const auto look = [&] {
        atLoad = Seen{rowsShown(), popover->height(), popover->sizeHint().height(), popover->geometry().bottom(),
                      anchor->mapToGlobal(QPoint(0, 0)).y()};
    };
    // Connected before the popover is shown, so a load that ends during the opening isn't missed.
    // The popover is also the context object, so the connection ends with it.
    QObject::connect(popover, &LinkedNotesView::loadedChanged, popover, look);
    // Read before showing: if the notes are there already, the signal has gone by before anyone
    // was connected, and look() has to be called by hand after the opening.
    const bool loadedAtOnce = popover->loaded();
    showCalendarPopover(popover, QStringLiteral("Linked Notes"), anchor);
    if (loadedAtOnce)
        look();
    awaitUntil([&] { return !popover || atLoad.has_value(); });
    ASSERT_TRUE(popover);
    // The note rows have to be visible by the time of the signal, not merely added to the popover.
    EXPECT_EQ(atLoad->rowsShown, 3);
    EXPECT_EQ(atLoad->height, atLoad->wanted);
    // Too tall for the room under the button: above it.
    EXPECT_EQ(atLoad->bottom + 1, atLoad->anchorTop);

    // Settled where it opened; then its window moves (the window system placing it late).
    awaitUntil([&] { return !popover || (rowsShown() == 3 && popover->height() == popover->sizeHint().height()); });
    ASSERT_TRUE(popover);
    // 30 to the right and 20 up. The wait looks at the left edge, the check after it at the bottom
    // edge, so following in one direction only would fail.
    window.move(window.pos() + QPoint(30, -20));
    awaitUntil([&] { return !popover || popover->geometry().left() == anchor->mapToGlobal(QPoint(0, 0)).x(); });
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->geometry().bottom() + 1, anchor->mapToGlobal(QPoint(0, 0)).y());
    popover->close();
}

// A note's text as the calendar service sees it, for the popover from a card.
class CardText : public EventCardTextView {
public:
    // Tells the calendar service which note the card lies in. Tests set noteID before they pass
    // the object on.
    std::optional<QString> eventNoteID() const override { return noteID; }
    bool acceptsEventCards() const override { return true; }
    EditorSnapshot eventDocumentSnapshot() const override { return {}; }
    void moveCaretToStart() override {}
    std::vector<QString> eventLinkIDsInDocument() const override { return {}; }
    void revealEventCard(const QString &) override {}
    // Insertions are counted, not carried out, so a test can tell none from one and one from two.
    void insertEventCard(const QString &) override { ++inserted; }
    void withdrawEventCard(const QString &) override {}
    QString noteID;
    int inserted = 0;
};

// The event is linked to the note that holds the card and to one other. Opened from the card, the
// popover has to leave out the first, which is already in front of the user.
TEST_F(AgendaPane, ThePopoverFromACardNeverListsItsOwnNote)
{
    const CalendarEvent event = addEvent(QStringLiteral("Standup"), 9, 9.5);
    CalendarService &calendar = model->calendar();
    // Connects the service's requests to show something with the actual popovers. It has to come
    // before showLinkedNotes and chooseEvent are called.
    installCalendarPopovers(calendar);
    const NoteSummary holder = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Holder")));
    const NoteSummary other = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Other")));
    await(calendar.link(event, holder.id));
    await(calendar.link(event, other.id));
    const std::vector<CalendarLink> links = resultOf(model->store().calendar().calendarLinks(holder.id));
    ASSERT_EQ(links.size(), 1u);
    // A card knows just its link's ID, so the service has to be told which event the link stands
    // for before it can show anything for that ID.
    calendar.remember(links[0], event);

    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    activate(anchor);
    CardText text;
    text.noteID = holder.id;
    calendar.showLinkedNotes(links[0].id, &anchor, &text);
    const QPointer<LinkedNotesView> popover = qobject_cast<LinkedNotesView *>(QApplication::activePopupWidget());
    ASSERT_NE(popover, nullptr);
    awaitUntil([&] { return !popover || popover->loaded(); });
    ASSERT_TRUE(popover) << "the popover closed while shown";
    // Two notes are linked and one is listed: the holder, which the text object names as its own,
    // is missing.
    EXPECT_EQ(popover->titles(), QStringList{QStringLiteral("Other")});
    popover->close();

    // A link the service doesn't know shows nothing.
    calendar.showLinkedNotes(ID::make(), &anchor, &text);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Both events start after the fixture's 10:00, so they count as upcoming and are listed without a
// search text.
TEST_F(AgendaPane, ThePickerSearchesOnceAfterTheLastKeystrokeAndKeepsItsSelection)
{
    addEvent(QStringLiteral("Standup"), 13, 13.5);
    addEvent(QStringLiteral("Design review"), 14, 15);
    std::vector<QString> searches;
    std::optional<CalendarEvent> chosen;
    int choices = 0;
    // The callback gets the chosen event, or nothing when the picker is cancelled. Counting the
    // calls separately tells a cancel from a callback that never came.
    EventPickerView picker(model->calendar(), [&](std::optional<CalendarEvent> event) {
        ++choices;
        chosen = std::move(event);
    });
    // Records each search and then passes it on to the real one, so the number of searches and
    // their results can be checked together.
    picker.search = [&](const QString &query) {
        searches.push_back(query);
        return model->calendar().pickerEvents(query);
    };
    picker.show();
    awaitUntil([&] { return picker.loaded(); });
    // Opening the picker makes one search, with an empty text.
    ASSERT_EQ(searches, std::vector<QString>{QString()});
    ASSERT_EQ(picker.events().size(), 2u);
    EXPECT_EQ(picker.list()->currentRow(), 0);
    EXPECT_TRUE(saveScreen(picker, QStringLiteral("event-picker.png")));

    // The second event stays selected while the answers still hold it.
    picker.list()->setCurrentRow(1);
    // The key is kept, not the row, because the rows change with the answer: the event goes from
    // row 1 to row 0 when "re" leaves it alone in the list.
    const QString second = picker.events()[1].key;
    QTest::keyClicks(picker.searchField(), QStringLiteral("re"));
    // Two keystrokes but just one more search, for the whole "re": the picker waits for a pause in
    // the typing.
    awaitUntil([&] { return searches.size() == 2; });
    EXPECT_EQ(searches.back(), QStringLiteral("re"));
    awaitUntil([&] { return picker.events().size() == 1; });
    EXPECT_EQ(picker.selection(), second);

    // Blank text lists the upcoming events; text nothing matches says so.
    picker.searchField()->setText(QStringLiteral("zzz"));
    awaitUntil([&] { return picker.events().empty(); });
    EXPECT_EQ(picker.emptyText(), QStringLiteral("No matching events."));
    EXPECT_FALSE(picker.showsConnect());
    // Spaces alone count as no text, so both upcoming events come back instead of the notice that
    // nothing matches.
    picker.searchField()->setText(QStringLiteral("   "));
    awaitUntil([&] { return picker.events().size() == 2; });

    QTest::keyClick(picker.searchField(), Qt::Key_Return);
    ASSERT_EQ(choices, 1);
    ASSERT_TRUE(chosen);
    // The picker is a local variable and still there after the choice, so the cancel can be tried
    // on the same one. It calls back with nothing in place of the event.
    picker.cancelButton()->click();
    EXPECT_EQ(choices, 2);
    EXPECT_FALSE(chosen);
}

// The picker draws each event as the agenda does: of a cancelled event only the title is struck
// and dimmed; its badge and second line are captions in the secondary colour, not struck.
TEST_F(AgendaPane, ThePickersRowsAreEventSummaryRows)
{
    const auto fetched = [](const char *id, const QString &title, EventStatus status, std::optional<Instant> removed) {
        return CalendarEvent(QStringLiteral("google:work"), QStringLiteral("team"), QString::fromLatin1(id), std::nullopt,
                             std::nullopt, title, EventTime::timed(Instant(1.7e9), Instant(1.7e9 + 1800)), status,
                             std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, Instant(1.7e9),
                             removed);
    };
    // One event as usual, one cancelled, and one that is still confirmed but gone from its
    // calendar. The last gets a badge like the second, but its title has to stay unstruck and in
    // the full text colour.
    const std::vector<CalendarEvent> events{fetched("a", QStringLiteral("Standup"), EventStatus::confirmed, std::nullopt),
                                            fetched("b", QStringLiteral("Retro"), EventStatus::cancelled, std::nullopt),
                                            fetched("c", QStringLiteral("Offsite"), EventStatus::confirmed, Instant(1.7e9))};
    const QTimeZone zone = model->calendar().seams().zone();
    const QFont body = QApplication::font();
    {
        SCOPED_TRACE("the parts' styles");
        const QPalette palette = QApplication::palette();
        const auto styles = [&](const CalendarEvent &event) {
            return EventSummaryRow::styles(EventSummary::of(event, std::nullopt, true, zone), body, palette);
        };
        const EventSummaryRow::Styles plain = styles(events[0]), cancelled = styles(events[1]), removed = styles(events[2]);
        EXPECT_TRUE(cancelled.title.font.strikeOut());
        EXPECT_NE(cancelled.title.color, palette.color(QPalette::Text)) << "secondary";
        EXPECT_FALSE(removed.title.font.strikeOut());
        EXPECT_EQ(removed.title.color, palette.color(QPalette::Text));
        for (const EventSummaryRow::Styles &row : {plain, cancelled, removed}) {
            EXPECT_EQ(row.title.font.weight(), QFont::Medium);
            // The badge and the detail are checked for all three events, also the plain one. Their
            // colour is compared with the cancelled title's, which was shown above to differ from
            // the text colour.
            for (const EventSummaryRow::Part &caption : {row.badge, row.detail}) {
                EXPECT_FALSE(caption.font.strikeOut());
                EXPECT_LT(caption.font.pointSizeF(), body.pointSizeF()) << "caption size";
                EXPECT_EQ(caption.color, cancelled.title.color) << "secondary";
            }
        }
    }

    EventPickerView picker(model->calendar(), [](std::optional<CalendarEvent>) {});
    // The promise is finished before its future is handed out, so the answer is there at once, and
    // it is the same three events whatever the query.
    picker.search = [&](const QString &) {
        QPromise<std::vector<CalendarEvent>> answer;
        answer.start();
        answer.addResult(events);
        answer.finish();
        return answer.future();
    };
    picker.show();
    awaitUntil([&] { return picker.loaded(); });
    ASSERT_EQ(picker.list()->count(), 3);
    // The first two parts of the spoken text are the title and the badge, so a screen reader hears
    // the cancellation without seeing the strike.
    EXPECT_EQ(picker.list()->item(1)->data(Qt::AccessibleTextRole).toString().section(QStringLiteral(", "), 0, 1),
              QStringLiteral("Retro, Canceled"));
    // The cancelled row as drawn: the longest unbroken stroke of ink in its upper half is the
    // strike through the title, no longer than the title; its lower half has none that long.
    QListWidget *list = picker.list();
    const QRect rect = list->visualRect(list->model()->index(1, 0));
    const QImage image = list->viewport()->grab(rect).toImage();
    // A pixel in the upper right corner, clear of the text, stands for the row's background, so
    // the check works with whichever colour the row has.
    const QColor background(image.pixel(image.width() - 2, 1));
    // Finds the longest horizontal stretch of ink in a band of the image. Letters break up into
    // short runs, while a strike gives one run about as long as the text it crosses.
    const auto longestRun = [&](int fromY, int toY) {
        int longest = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0, run = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // Lightness runs from 0 to 255; a difference above 40 counts as ink, which leaves
                // out faint edges of smoothed letters.
                const bool ink = std::abs(c.lightness() - background.lightness()) > 40;
                run = ink ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        return longest;
    };
    // The title's weight, as checked in the styles above. Measured in the body font's own weight,
    // the width would be slightly off.
    QFont medium = body;
    medium.setWeight(QFont::Medium);
    const int title = QFontMetrics(medium).horizontalAdvance(QStringLiteral("Retro"));
    const int upper = longestRun(0, image.height() / 2), lower = longestRun(image.height() / 2, image.height());
    // For a title 40 pixels wide the upper half needs a run of 30 to 42, and the lower half must
    // stay under 30. The lower bound allows for a strike that doesn't quite reach the ends; the
    // upper one fails if the line runs on into the badge.
    EXPECT_GE(upper, title * 3 / 4) << "the title is struck";
    EXPECT_LE(upper, title + 2) << "the strike ends with the title, before its badge";
    EXPECT_LT(lower, title * 3 / 4) << "the second line isn't struck";
    EXPECT_TRUE(saveScreen(picker, QStringLiteral("event-picker-rows.png")));
    DarkScheme dark;
    // The picker is already open, so it is given the dark palette directly before the second
    // screenshot.
    picker.setPalette(QApplication::palette());
    EXPECT_TRUE(saveScreen(picker, QStringLiteral("event-picker-rows-dark.png")));
}

// An empty list has two meanings: with nothing connected and nothing typed the picker offers to
// connect calendars, and once something is typed it reports that nothing matches.
TEST_F(AgendaPane, WithNothingConnectedAnEmptyPickerOffersTheConnectButton)
{
    EventPickerView picker(model->calendar(), [](std::optional<CalendarEvent>) {});
    std::vector<QString> searches;
    picker.search = [&](const QString &query) {
        searches.push_back(query);
        return model->calendar().pickerEvents(query);
    };
    picker.show();
    awaitUntil([&] { return picker.loaded(); });
    EXPECT_TRUE(picker.showsConnect());
    auto *symbol = picker.findChild<QLabel *>(QStringLiteral("calendarSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("calendar"));
    EXPECT_FALSE(symbol->pixmap().isNull());
    auto *description = picker.findChild<QLabel *>(QStringLiteral("connectDescription"));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->text(), QStringLiteral("Connect this computer's calendars (Google, Outlook\u2026) to link "
                                                  "their events, or make one in TovraNotes' Calendar."));
    EXPECT_TRUE(saveScreen(picker, QStringLiteral("event-picker-no-calendar.png")));
    {
        DarkScheme dark;
        EXPECT_TRUE(saveScreen(picker, QStringLiteral("event-picker-no-calendar-dark.png")));
    }
    // Typing replaces it at once; the two keystrokes make one search.
    QTest::keyClicks(picker.searchField(), QStringLiteral("xy"));
    // Read before the search has run: the text follows the typing, not the answer.
    EXPECT_EQ(picker.emptyText(), QStringLiteral("No matching events."));
    awaitUntil([&] { return searches.size() >= 2; });
    // Two full pauses more, so that a second search for the same typing would have had time to
    // start. Without the wait the exact comparison below could pass too early.
    QTest::qWait(EventPickerView::pauseMilliseconds * 2);
    EXPECT_EQ(searches, (std::vector<QString>{QString(), QStringLiteral("xy")}));
}

// Both traces of a choice are checked, the card in the text and the link in the calendar service,
// since a cancel must leave neither.
TEST_F(AgendaPane, CancelInTheCardsPickerInsertsNothing)
{
    addEvent(QStringLiteral("Standup"), 13, 13.5);
    CalendarService &calendar = model->calendar();
    installCalendarPopovers(calendar);
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    activate(anchor);
    CardText text;
    text.noteID = ID::make();
    calendar.chooseEvent(&anchor, QRect(), &text);
    const QPointer<EventPickerView> picker = qobject_cast<EventPickerView *>(QApplication::activePopupWidget());
    ASSERT_NE(picker, nullptr);
    awaitUntil([&] { return !picker || picker->loaded(); });
    ASSERT_TRUE(picker) << "the picker closed while shown";
    ASSERT_EQ(picker->events().size(), 1u);
    picker->cancelButton()->click();
    EXPECT_EQ(text.inserted, 0);
    EXPECT_TRUE(calendar.links().empty());
}

// With the list holding the focus, Return inserts the event chosen in it; Escape closes the
// picker with nothing inserted.
TEST_F(AgendaPane, TheCardsPickerInsertsOnReturnFromItsListAndClosesOnEscape)
{
    addEvent(QStringLiteral("Standup"), 13, 13.5);
    addEvent(QStringLiteral("Design review"), 14, 15);
    CalendarService &calendar = model->calendar();
    installCalendarPopovers(calendar);
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    CardText text;
    // A stored note: a link to one that isn't would be taken back once its save fails.
    text.noteID = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Holder"))).id;
    AccessibilityProbe probe;

    calendar.chooseEvent(&anchor, QRect(), &text);
    QPointer<EventPickerView> picker = qobject_cast<EventPickerView *>(QApplication::activePopupWidget());
    ASSERT_TRUE(picker);
    expectAccessibleDialog(picker, QStringLiteral("Link an Event"), probe);
    awaitUntil([&] { return picker && picker->loaded(); });
    ASSERT_EQ(picker->events().size(), 2u);
    typeInPopover(picker, Qt::Key_Escape);
    // Closing may have deleted the picker or only hidden it by now, so either is accepted.
    EXPECT_TRUE(!picker || !picker->isVisible());
    EXPECT_EQ(text.inserted, 0);

    // Each call opens a new picker, so the pointer is taken again from the active popup.
    calendar.chooseEvent(&anchor, QRect(), &text);
    picker = qobject_cast<EventPickerView *>(QApplication::activePopupWidget());
    ASSERT_TRUE(picker);
    awaitUntil([&] { return picker && picker->loaded(); });
    picker->list()->setFocus();
    // The first row is selected when the list has loaded, so one Down reaches the second. Choosing
    // a row other than the first shows that Return takes the list's selection.
    QTest::keyClick(picker->list(), Qt::Key_Down);
    ASSERT_EQ(picker->list()->currentRow(), 1);
    // Kept before Return is pressed, because the picker may be gone afterwards.
    const QString second = picker->events()[1].key;
    typeInPopover(picker, Qt::Key_Return);
    EXPECT_TRUE(!picker || !picker->isVisible());
    // The card and the link come after the picker has closed, so both are waited for.
    awaitUntil([&] { return text.inserted == 1 && calendar.links().size() == 1; });
    EXPECT_EQ(calendar.links().begin()->second.eventKey, second) << "the event chosen in the list";
}

// "Groceries" lies in a notebook called "Plans" and must not turn up for "plan": the notebook's
// name is shown to the user but isn't searched.
TEST_F(AgendaPane, TheNotePickerRanksTitlesOnly)
{
    auto summary = [](const QString &title, double updated, const QString &notebook = QStringLiteral("nb")) {
        NoteSummary note;
        note.id = ID::make();
        note.title = title;
        note.notebookID = notebook;
        note.updatedAt = Instant(updated);
        return note;
    };
    std::vector<QString> chosen;
    // The second argument gives a notebook's name for its ID. Here just "plans" has one; other
    // notebooks come out nameless.
    NotePickerSheet sheet(
        model->store(), [](const QString &id) { return id == QStringLiteral("plans") ? QStringLiteral("Plans") : QString(); },
        QStringLiteral("Link \u201CStandup\u201D to a Note"), [&](const QString &id) { chosen.push_back(id); });
    sheet.show();
    awaitUntil([&] { return sheet.loaded(); });
    // Set after the sheet's own load has ended, which could otherwise replace these notes. The
    // times are chosen to work against the ranking below: the best match for "plan" is older than
    // the weaker ones.
    sheet.showNotes({summary(QStringLiteral("Airplane"), 5), summary(QStringLiteral("Q3 plan"), 4),
                     summary(QStringLiteral("Plan B"), 3), summary(QStringLiteral("Groceries"), 6, QStringLiteral("plans")),
                     summary(QStringLiteral("Café"), 2), summary(QString(), 1)});
    auto titles = [&] {
        QStringList out;
        for (const NoteSummary &note : sheet.candidates())
            out << note.title;
        return out;
    };
    EXPECT_EQ(titles().size(), 6);
    // The note without a title is the oldest, so it comes last, and it is listed as "Untitled".
    // The title is the first line of the item's text.
    EXPECT_EQ(sheet.list()->item(5)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Untitled"));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("note-picker-sheet.png")));

    sheet.searchField()->setText(QStringLiteral("plan"));
    // A title beginning with the text comes first, then one with a word beginning with it, then
    // one with it inside a word. By time alone the order would be the reverse: Airplane 5, Q3 plan
    // 4, Plan B 3.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Plan B"), QStringLiteral("Q3 plan"), QStringLiteral("Airplane")}));
    EXPECT_EQ(sheet.list()->currentRow(), 0);
    // The selection stays on a note still listed.
    sheet.list()->setCurrentRow(1);
    sheet.searchField()->setText(QStringLiteral("an"));
    // "an" is found in the selected title too, so the selection has to stay with that note
    // wherever the new ranking puts it, not with row 1.
    ASSERT_TRUE(sheet.selection());
    EXPECT_EQ(sheet.candidates()[std::size_t(sheet.list()->currentRow())].title, QStringLiteral("Q3 plan"));
    sheet.searchField()->setText(QStringLiteral("cafe"));
    // Accents are ignored in the search, so the plain "cafe" finds "Café".
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Café")});
    sheet.searchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_FALSE(sheet.linkButton()->isEnabled());
    // Called directly, past the disabled button: with no note selected it must do nothing, not
    // report an empty ID.
    sheet.choose();
    EXPECT_TRUE(chosen.empty());
    sheet.searchField()->setText(QStringLiteral("cafe"));
    QTest::keyClick(sheet.searchField(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], sheet.candidates()[0].id);

    // A CJK input method's Space commits a full-width space: spaces of any width around the
    // typed text are not part of it.
    sheet.searchField()->clear();
    // The character is sent as an input method's commit, the way it reaches the field in real use,
    // and not as a key press.
    QInputMethodEvent space;
    space.setCommitString(QStringLiteral("\u3000"));
    QCoreApplication::sendEvent(sheet.searchField(), &space);
    // The field keeps the space as typed, so the results below show that the search ignores it and
    // not that it never arrived.
    ASSERT_EQ(sheet.searchField()->text(), QStringLiteral("\u3000"));
    EXPECT_EQ(titles().size(), 6) << "only a space lists the newest notes";
    // The field now holds a full-width space, "plan" and a no-break space. Both ends have to be
    // trimmed for the result to match the one for plain "plan".
    QTest::keyClicks(sheet.searchField(), QStringLiteral("plan\u00A0"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Plan B"), QStringLiteral("Q3 plan"), QStringLiteral("Airplane")}));
}

} // namespace tovra::test::agenda_tests
