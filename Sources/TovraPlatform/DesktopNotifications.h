// The desktop's notifications over D-Bus (org.freedesktop.Notifications on the session bus).
// The server shows a notification at once and cannot schedule one, so requests wait here and
// each is shown at its time (at once when due within a second); one that fails to show stays
// waiting and is tried again. Shown means delivered until the server reports it closed.
// Actions are offered only when the server lists "actions"; bodies are escaped for servers
// that read markup. Only this object's own notifications are followed. Main thread only.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <map>

namespace tovra {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString key;
        QDateTime fireAt; // UTC
        QString title;
        QString body;
    };
    // An action's identifier and its label, offered in this order with "default" first.
    using Actions = std::vector<std::pair<QString, QString>>;

    static constexpr int retryMilliseconds = 30000;

    DesktopNotifications(QDBusConnection bus, QString appName, Actions actions, QObject *parent = nullptr);

    // Someone on the bus owns the notification service or can be started for it.
    bool available() const;
    QSet<QString> pendingKeys() const;
    QSet<QString> deliveredKeys() const;
    // Replaces a waiting or shown request of the same key.
    void add(const Request &request);
    // Drops waiting requests and closes shown notifications.
    void remove(const QStringList &keys);
    // Arms the wait for the next request again against the wall clock (after a clock jump).
    void rearm();
    // The wall clock; a seam for tests.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

signals:
    void actionInvoked(const QString &action, const QString &key);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void showDue();
    bool show(const Request &request, const QStringList &capabilities);
    QStringList capabilities();

    QDBusConnection m_bus;
    QString m_appName;
    Actions m_actions;
    std::map<QString, Request> m_pending;
    QHash<QString, uint> m_shown; // key -> server id
    QHash<uint, QString> m_keys;  // server id -> key
    QTimer m_timer;
};

} // namespace tovra
