/*
 * Seeds two local events and an inbox task, then opens the calendar window by the application's
 * own signal. Given a snapshot folder, it pictures the window at several widths in light and dark.
 * It then stores the tasks switch as off, closes the window, opens it again and checks that the
 * stored value is still off. The two settings keys are cleared before the first opening, and the
 * tasks key again at the end, so the choice made here doesn't outlive the run.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTimeZone>
#include <QtWidgets/QApplication>

#include <array>

namespace tovra::SelfTest {

namespace {

constexpr char eventsKey[] = "calendar.events";
constexpr char tasksKey[] = "calendar.tasks";

// The first visible window, in the application's order, whose identifier begins with "calendar".
QWidget *calendarWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("calendar")))
            return window;
    return nullptr;
}

// The wait accepts any visible calendar window, including one that was already there. To see a
// newly opened window, the caller must close the old one and let that settle first.
Task<QWidget *> openCalendar()
{
    emit SignalHub::shared().showCalendar();
    QWidget *window = co_await waitFor(QStringLiteral("calendar window"), [] { return calendarWindow(); });
    co_await settled(QStringLiteral("the calendar window"));
    co_return window;
}

// The draft is taken by value because a coroutine keeps its parameters across suspensions, when a
// caller's temporary could be gone. The reload comes after the write, so the model reads the new
// event before the next step.
Task<> createEvent(AppModel *model, LocalEventDraft draft)
{
    try {
        co_await whenFinished(model->calendar().createLocalEvent(draft, ID::make(), ID::make()));
    } catch (const std::exception &error) {
        fail(QStringLiteral("local events not created: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        fail(QStringLiteral("local events not created: unknown error"));
    }
    co_await whenFinished(model->calendar().reload());
}

} // namespace

// A missing key gives an invalid variant and counts as not hidden. So a Boolean false or the text
// "false" passes, while true, "0" or no value at all doesn't.
bool tasksStayHidden(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return !stored.toBool();
    // The settings file keeps a Boolean as its text once it has been written out and read back.
    return stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("false");
}

Task<> calendarFlow()
{
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });

    // One zone serves all the times below, so "today" and the hours counted from it belong to the
    // same calendar day.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString zoneID = QString::fromUtf8(zone.id());
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    LocalEventDraft planning;
    planning.title = QStringLiteral(
        "Quarterly planning with the harbour authority, the marina's board and the boat show committee");
    planning.time = EventTime::timed(today.instant(13, 0, zone), today.instant(15, 0, zone), zoneID);
    planning.location = QStringLiteral("Customs house");
    co_await createEvent(model, planning);
    LocalEventDraft trip;
    trip.title = QStringLiteral("Sailing trip");
    // Runs from 18:00 yesterday to 10:00 tomorrow. That is 6 + 24 + 10 = 40 hours when no clock
    // change falls between, crossing two midnights and touching three days.
    trip.time = EventTime::timed(today.addingDays(-1).instant(18, 0, zone), today.addingDays(1).instant(10, 0, zone), zoneID);
    co_await createEvent(model, trip);
    // Reports its own failure through the model; the window is checked all the same.
    try {
        co_await whenFinished(model->taskController().addInboxTask(
            QStringLiteral("Call the harbour master"), When::instant(today.instant(0, 1, zone), zoneID), false, nullptr));
    } catch (...) {
    }

    // Removed before the window first opens, so values left by an earlier run can't decide what it
    // shows.
    Settings settings;
    settings.backing().remove(QLatin1String(eventsKey));
    settings.backing().remove(QLatin1String(tasksKey));
    // The window may be destroyed during any of the waits below. The guarded pointer then turns
    // null, which is why it is tested before each resize and close.
    QPointer<QWidget> window = co_await openCalendar();

    if (!folder.isEmpty()) {
        // Five widths in two looks make ten pictures, named from "calendar-560-light" to
        // "calendar-1200-dark".
        static constexpr std::array widths{560, 620, 650, 800, 1200};
        for (const int width : widths) {
            if (window)
                window->resize(width, 720);
            for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
                appearanceController().apply(look);
                co_await settled(QStringLiteral("the calendar in its look"));
                snapshot(window, folder,
                         QStringLiteral("calendar-%1-%2").arg(width).arg(look == AppAppearance::light ? u"light" : u"dark"));
            }
        }
        appearanceController().apply(AppAppearance::system);
    }

    // What the window's "Show Tasks" switch stores when the panel is hidden.
    settings.backing().setValue(QLatin1String(tasksKey), false);
    co_await settled(QStringLiteral("the stored tasks switch"));
    // The old window has to be gone before openCalendar() runs again, or its wait would be met by
    // the window being closed.
    if (window)
        window->close();
    co_await settled(QStringLiteral("the closed calendar window"));
    window = co_await openCalendar();
    // Read after the reopening, so this catches a window that writes true, or drops the key, while
    // it sets itself up.
    if (!tasksStayHidden(settings.backing().value(QLatin1String(tasksKey))))
        fail(QStringLiteral("Tasks were shown again when the window opened"));
    if (!folder.isEmpty())
        snapshot(window, folder, QStringLiteral("calendar-reopened-tasks-hidden"));
    if (window)
        window->close();
    settings.backing().remove(QLatin1String(tasksKey));
    say(QStringLiteral("calendar: passed")
        + (folder.isEmpty() ? QString() : QStringLiteral(", screens written to ") + folder));
    finish(0);
}

} // namespace tovra::SelfTest
