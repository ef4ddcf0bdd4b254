// How reminder alerts reach the user: the NotificationClient interface of six operations, the
// alert handed to it, what the user permits, and the in-app client that has no notification
// centre (it always reports denied, so the scheduler lists due alerts inside the application).
// Alert keys are a reminder's id, "#" and its generation. Main thread only.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/Instant.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra {

class ReminderScheduler;

enum class NotificationAuthorization { notDetermined, denied, authorized };

struct AlertRequest {
    QString key;
    Instant fireAt;
    QString title;
    QString body;
    friend bool operator==(const AlertRequest &, const AlertRequest &) = default;
};

// The identifiers of the four actions of a reminder alert, and of a click on the alert itself.
namespace ReminderActions {
inline const QString category = QStringLiteral("TASK_REMINDER");
inline const QString open = QStringLiteral("default");
inline const QString complete = QStringLiteral("COMPLETE");
inline const QString snooze15 = QStringLiteral("SNOOZE_15");
inline const QString snoozeTomorrow = QStringLiteral("SNOOZE_TOMORROW");
inline const QString chooseTime = QStringLiteral("CHOOSE_TIME");
} // namespace ReminderActions

class NotificationClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual NotificationAuthorization authorization() = 0;
    // Asks the user where the platform can; answers what authorization() reads afterwards.
    virtual NotificationAuthorization requestAuthorization() = 0;
    // Keys (identifiers holding "#") of alerts waiting to be shown, and of alerts still shown.
    virtual QSet<QString> pendingKeys() = 0;
    virtual QSet<QString> deliveredKeys() = 0;
    // Throws NotificationError when the alert couldn't be handed over.
    virtual void add(const AlertRequest &request) = 0;
    virtual void remove(const QStringList &keys) = 0;

    // Where the user's responses go; set by the launch, held weakly.
    QPointer<ReminderScheduler> scheduler;

signals:
    // What authorization() reads may have changed (the desktop answered late, or a server came or went).
    void authorizationChanged();
};

class NotificationError : public AppError {
public:
    const char *what() const noexcept override { return "NotificationError"; }
};

// Reminders shown inside the application's own windows.
class InAppNotificationClient : public NotificationClient {
    Q_OBJECT
public:
    using NotificationClient::NotificationClient;
    NotificationAuthorization authorization() override { return NotificationAuthorization::denied; }
    NotificationAuthorization requestAuthorization() override { return NotificationAuthorization::denied; }
    QSet<QString> pendingKeys() override { return {}; }
    QSet<QString> deliveredKeys() override { return {}; }
    void add(const AlertRequest &) override {}
    void remove(const QStringList &) override {}
};

} // namespace tovra
