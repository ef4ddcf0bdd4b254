// Reminder alerts as desktop notifications, with the four actions of a reminder; the user's
// answers go to the scheduler. Authorized while the bus has a notification service, denied
// otherwise (the scheduler then lists alerts inside the application). Main thread only.
#pragma once

#include "TovraNotes/Tasks/NotificationClient.h"
#include "TovraPlatform/DesktopNotifications.h"

namespace tovra {

class UserNotificationClient : public NotificationClient {
    Q_OBJECT
public:
    // The session bus by default; tests give a private one.
    explicit UserNotificationClient(QObject *parent = nullptr);
    UserNotificationClient(QDBusConnection bus, QObject *parent = nullptr);

    NotificationAuthorization authorization() override;
    NotificationAuthorization requestAuthorization() override { return authorization(); }
    QSet<QString> pendingKeys() override { return m_desktop.pendingKeys(); }
    QSet<QString> deliveredKeys() override { return m_desktop.deliveredKeys(); }
    void add(const AlertRequest &request) override;
    void remove(const QStringList &keys) override { m_desktop.remove(keys); }
    DesktopNotifications &desktop() { return m_desktop; }

private:
    DesktopNotifications m_desktop;
};

} // namespace tovra
