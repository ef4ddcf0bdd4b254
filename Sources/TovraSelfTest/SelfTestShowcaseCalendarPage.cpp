// The showcase's Calendar window: local events and inbox tasks for today, the window wide, dark
// and narrow, then the page, its side panel and the new-event sheet drawn off screen.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Views/CalendarPage/CalendarPage.h"
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventForm.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraCalendarModel/CalendarSchedule.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

namespace showcasecalendarpage {

QWidget *showcaseCalendarWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("calendar")))
            return window;
    return nullptr;
}

LocalEventDraft harbourWalk(const LocalDate &today, const QTimeZone &zone)
{
    LocalEventDraft draft;
    draft.title = QStringLiteral("Harbour walk");
    draft.time = EventTime::timed(today.instant(7, 30, zone), today.instant(8, 15, zone), QString::fromUtf8(zone.id()));
    draft.location = QStringLiteral("Pier 4");
    return draft;
}

LocalEventDraft boatShow(const LocalDate &today)
{
    LocalEventDraft draft;
    draft.title = QStringLiteral("Boat show");
    draft.time = EventTime::allDay(today, today.addingDays(1));
    return draft;
}

Task<> createLocalEvent(AppModel *model, LocalEventDraft draft)
{
    try {
        co_await whenFinished(model->store().calendar().createLocalEvent(draft, ID::make(), ID::make()));
    } catch (const std::exception &error) {
        fail(QStringLiteral("local events not created: ") + QString::fromUtf8(error.what()));
    }
    co_await whenFinished(model->calendar().reload());
}

// The content area at `size`: the window is the content here, with no frame of its own.
void resizeContent(QWidget *window, QSize size)
{
    if (window)
        window->resize(size);
}

} // namespace showcasecalendarpage

using namespace showcasecalendarpage;

Task<> showcaseCalendarPage(AppModel *model, QString folder)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString zoneID = QString::fromUtf8(zone.id());
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    const LocalDate tomorrow = today.addingDays(1);

    co_await createLocalEvent(model, harbourWalk(today, zone));
    co_await createLocalEvent(model, boatShow(today));
    co_await whenFinished(model->taskController().addInboxTask(
        QStringLiteral("Call the harbour master"), When::instant(today.instant(11, 0, zone), zoneID), false, nullptr));
    co_await whenFinished(model->taskController().addInboxTask(QStringLiteral("Pay the berth fee"), When::date(today, zoneID),
                                                               true, nullptr));

    emit SignalHub::shared().showCalendar();
    QPointer<QWidget> window = co_await waitFor(QStringLiteral("calendar window"), [] { return showcaseCalendarWindow(); });
    resizeContent(window, QSize(1180, 760));
    co_await settled(QStringLiteral("the picture 19-calendar-page"));
    snapshot(window, folder, QStringLiteral("19-calendar-page"));
    appearanceController().apply(AppAppearance::dark);
    co_await settled(QStringLiteral("the picture 19b-calendar-page-dark"));
    snapshot(window, folder, QStringLiteral("19b-calendar-page-dark"));
    appearanceController().apply(AppAppearance::system);
    resizeContent(window, QSize(640, 760));
    co_await settled(QStringLiteral("the picture 19c-calendar-page-narrow"));
    snapshot(window, folder, QStringLiteral("19c-calendar-page-narrow"));
    if (window)
        window->close();

    // The page keeps its switches in a scratch file, never the user's settings.
    QTemporaryDir scratch;
    OrganizationController *organization = &model->organization();
    const CalendarPage::Parts parts{{model->calendar(), model->notes(), model->noteList()},
                                    RootView::taskParts(*model),
                                    [organization](const QString &id) { return organization->notebookName(id); }};
    auto *page = new CalendarPage(parts,
                                  std::make_unique<QSettings>(scratch.filePath(QStringLiteral("calendar.ini")), QSettings::IniFormat),
                                  nullptr);
    co_await render(page, QSize(1100, 700), folder, QStringLiteral("19f-calendar-offscreen"));
    page->deleteLater();

    auto *panel = new CalendarSidePanel(model->calendar(), MonthGrid(today, Weekday::monday), today, today);
    panel->setSources(true, false);
    co_await render(panel, QSize(264, 760), folder, QStringLiteral("19e-calendar-panel"));
    panel->deleteLater();

    auto *dialog = new LocalEventDialog(LocalEventRequest::newOn(tomorrow), model->calendar(), nullptr);
    co_await render(dialog, QSize(480, 660), folder, QStringLiteral("19d-new-event"));
    dialog->deleteLater();
}

} // namespace tovra::SelfTest
