// The showcase's calendar screens: a fixture calendar fetched through the real calendar service,
// a meeting note with its event card, the agenda, the event picker and the calendar settings.
#include "TovraSelfTest/SelfTestShowcaseCalendar.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Views/CalendarViews/EventPickerView.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QTimeZone>

namespace tovra::SelfTest {

FixtureCalendarAdapter::FixtureCalendarAdapter(std::vector<CalendarInfo> calendars, std::vector<CalendarEvent> events)
    : m_calendars(std::move(calendars)), m_events(std::move(events))
{
}

EventPage FixtureCalendarAdapter::events(const QString &calendarID, const DateInterval &, const std::optional<QString> &,
                                         const std::optional<QString> &)
{
    std::vector<CalendarEvent> kept;
    for (const CalendarEvent &event : m_events)
        if (event.calendarID == calendarID)
            kept.push_back(event);
    return EventPage(std::move(kept), {});
}

namespace showcasecalendar {

const QString demo = QStringLiteral("demo");

CalendarEvent sample(const QString &calendar, const QString &id, const QString &title, EventTime time,
                     EventStatus status = EventStatus::confirmed, std::optional<QString> location = std::nullopt,
                     std::optional<QString> conference = std::nullopt, std::optional<QString> organizer = std::nullopt,
                     QStringList attendees = {}, std::optional<QString> details = std::nullopt)
{
    return CalendarEvent(demo, calendar, id, std::nullopt, std::nullopt, title, std::move(time), status, location,
                         conference, organizer, attendees, details, std::nullopt, Instant::now(), std::nullopt);
}

CalendarConnection demoConnection()
{
    CalendarConnection connection;
    connection.id = demo;
    connection.provider = CalendarProviderKind::google;
    connection.account = QStringLiteral("sam.rivera@example.com");
    connection.status = ConnectionStatus::connected;
    return connection;
}

const CalendarEvent *reviewEvent(const std::vector<CalendarEvent> &events)
{
    for (const CalendarEvent &event : events)
        if (event.providerEventID == QLatin1String("review"))
            return &event;
    return nullptr;
}

int shownEventCards(AppModel *model)
{
    EditorSession *open = model->activeEditor().session();
    NoteEditorView *editor = open ? open->editorView() : nullptr;
    return editor ? EventEditing::visibleEventCards(editor->textView()) : -1;
}

} // namespace showcasecalendar

using namespace showcasecalendar;

std::vector<CalendarEvent> showcaseEvents(const LocalDate &today, const QTimeZone &zone)
{
    const QString zoneID = QString::fromUtf8(zone.id());
    const auto at = [&](int h1, int m1, int h2, int m2) {
        return EventTime::timed(today.instant(h1, m1, zone), today.instant(h2, m2, zone), zoneID);
    };
    return {
        sample(QStringLiteral("work"), QStringLiteral("offsite"), QStringLiteral("Offsite planning week"),
               EventTime::allDay(today, today.addingDays(3))),
        sample(QStringLiteral("work"), QStringLiteral("standup"), QStringLiteral("Team standup"), at(9, 0, 9, 15),
               EventStatus::confirmed, std::nullopt, QStringLiteral("https://meet.example.com/standup")),
        sample(QStringLiteral("work"), QStringLiteral("review"), QStringLiteral("Design review: onboarding"), at(11, 0, 12, 0),
               EventStatus::confirmed, QStringLiteral("Room 4 · 3rd floor"), QStringLiteral("https://meet.example.com/abc-defg-hij"),
               QStringLiteral("Dana Whitfield"),
               {QStringLiteral("Omar Haddad"), QStringLiteral("Lena Fischer"), QStringLiteral("Kenji Mori")},
               QStringLiteral("Walk through the new onboarding mockups.\nDecide on the empty states.")),
        sample(QStringLiteral("personal"), QStringLiteral("lunch"), QStringLiteral("Lunch with Noor"), at(12, 30, 13, 30),
               EventStatus::confirmed, QStringLiteral("Café Nero")),
        sample(QStringLiteral("work"), QStringLiteral("retro"), QStringLiteral("Sprint retro"), at(15, 0, 15, 45),
               EventStatus::cancelled),
        sample(QStringLiteral("work"), QStringLiteral("1on1"), QStringLiteral("1:1 with Tomás"), at(16, 30, 17, 0)),
    };
}

std::vector<CalendarInfo> showcaseCalendars()
{
    return {CalendarInfo(demo, QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("#3B82F6"), true),
            CalendarInfo(demo, QStringLiteral("personal"), QStringLiteral("Personal"), QStringLiteral("#10B981"), true)};
}

Task<> showcaseCalendar(AppModel *model, QString folder)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    const std::vector<CalendarEvent> events = showcaseEvents(today, zone);
    CalendarService &calendar = model->calendar();
    // Asked before any token or network use, so no request leaves the process.
    calendar.seams().adapterOverride = [fixture = std::make_shared<FixtureCalendarAdapter>(showcaseCalendars(), events)](
                                           const CalendarConnection &) -> std::shared_ptr<CalendarAdapter> { return fixture; };
    try {
        co_await whenFinished(model->store().calendar().saveCalendarConnection(demoConnection()));
    } catch (const std::exception &error) {
        fail(QStringLiteral("calendar seeding failed: ") + QString::fromUtf8(error.what()));
    }
    co_await whenFinished(calendar.load(false));
    if (calendar.connections().empty())
        fail(QStringLiteral("no calendar connection"));
    const CalendarConnection connection = calendar.connections().front();
    co_await whenFinished(calendar.refresh(connection));
    const std::vector<CalendarEvent> day = co_await whenFinished(calendar.events(today, zone));
    if (day.size() != events.size())
        fail(QStringLiteral("agenda events not cached"));

    const CalendarEvent review = *reviewEvent(events);
    std::optional<NoteSummary> note;
    try {
        note = co_await whenFinished(calendar.createNote(review));
    } catch (...) {
    }
    if (!note)
        fail(QStringLiteral("meeting note not created"));
    try {
        co_await whenFinished(calendar.createNote(review));
    } catch (...) {
    }
    co_await whenFinished(model->noteList().refreshNotes());
    model->noteList().setScope(NoteScope::all());
    QSet<QString> selection;
    selection.insert(note->id);
    model->presentation().setSelection(selection);
    model->presentation().setShowingAgenda(true);
    const QString noteID = note->id;
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, noteID]() -> EditorSession * {
        EditorSession *open = model->activeEditor().session();
        return open && open->noteID() == noteID && open->editorView() ? open : nullptr;
    };
    co_await waitFor(QStringLiteral("meeting note"), probe);
    co_await settled(QStringLiteral("the picture 13-calendar-meeting-note"));
    if (shownEventCards(model) != 1)
        fail(QStringLiteral("event card not shown"));
    snapshot(folder, QStringLiteral("13-calendar-meeting-note"));
    appearanceController().apply(AppAppearance::dark);
    co_await settled(QStringLiteral("the picture 13b-calendar-meeting-note-dark"));
    snapshot(folder, QStringLiteral("13b-calendar-meeting-note-dark"));
    appearanceController().apply(AppAppearance::system);

    auto *agenda = new AgendaView({model->calendar(), model->notes(), model->noteList()});
    agenda->notebookName = [model](const QString &id) { return model->organization().notebookName(id); };
    co_await render(agenda, QSize(340, 720), folder, QStringLiteral("14-agenda"));
    agenda->deleteLater();
    auto *picker = new EventPickerView(calendar, [](std::optional<CalendarEvent>) {});
    co_await render(picker, QSize(380, 360), folder, QStringLiteral("14b-event-picker"));
    picker->deleteLater();
    auto *settings = new CalendarSettingsView(calendar, calendar.clientSecret());
    co_await render(settings, QSize(520, 620), folder, QStringLiteral("14c-calendar-settings"));
    settings->deleteLater();
    model->presentation().setShowingAgenda(false);
}

} // namespace tovra::SelfTest
