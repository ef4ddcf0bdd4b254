/*
 * Hands reminder alerts to the desktop's notification service and turns the user's choice on one
 * into a call to the scheduler. The request's key goes out with the notification and comes back
 * with the chosen action, so no table of open alerts is kept here. Authorization is read from the
 * service's availability each time it is asked for.
 */
#include "TovraNotes/Tasks/UserNotificationClient.h"

#include "TovraNotes/Tasks/ReminderScheduler.h"

namespace tovra {

namespace {
DesktopNotifications::Actions reminderActions()
{
    return {{ReminderActions::open, QStringLiteral("Open")},
            {ReminderActions::complete, QStringLiteral("Mark Complete")},
            {ReminderActions::snooze15, QStringLiteral("Snooze 15 Minutes")},
            {ReminderActions::snoozeTomorrow, QStringLiteral("Tomorrow at 9:00")},
            {ReminderActions::chooseTime, QStringLiteral("Choose Time…")}};
}
} // namespace

UserNotificationClient::UserNotificationClient(QObject *parent)
    : UserNotificationClient(QDBusConnection::sessionBus(), parent)
{
}

UserNotificationClient::UserNotificationClient(QDBusConnection bus, QObject *parent)
    : NotificationClient(parent), m_desktop(std::move(bus), QStringLiteral("TovraNotes"), reminderActions())
{
    // The scheduler is looked up when the action arrives, not when connecting, so it can be set
    // after construction; without one the action is dropped.
    connect(&m_desktop, &DesktopNotifications::actionInvoked, this, [this](const QString &action, const QString &key) {
        if (scheduler)
            scheduler->handle(action, key);
    });
    connect(&m_desktop, &DesktopNotifications::availabilityChanged, this, &NotificationClient::authorizationChanged);
}

NotificationAuthorization UserNotificationClient::authorization()
{
    return m_desktop.available() ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
}

void UserNotificationClient::add(const AlertRequest &request)
{
    m_desktop.add({request.key, request.fireAt.toDateTime(), request.title, request.body});
}

} // namespace tovra
