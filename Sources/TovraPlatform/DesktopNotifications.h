// The desktop's notifications over D-Bus (org.freedesktop.Notifications on the session bus).
// The server shows a notification at once and cannot schedule one, so requests wait here and
// each is shown at its time (at once when due within a second); one that fails to show stays
// waiting and is tried again 30 s later. A request counts as waiting until the server answers
// that it is shown; then it is delivered until the server reports it closed. The calls to the
// server never wait for its answer, so a stuck server never holds the thread up. Actions are
// offered only when the server lists "actions"; bodies are escaped for servers that read
// markup. Only this object's own notifications are followed. Whether a server is there is asked
// of the bus without waiting and followed as servers come and go. Main thread only.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>

#include <algorithm>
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

    // Someone on the bus owns the notification service or can be started for it; false until
    // the bus has answered.
    bool available() const { return m_available; }
    // Whether the bus has answered since this was made.
    bool availabilityKnown() const { return m_availabilityKnown; }
    QSet<QString> pendingKeys() const;
    QSet<QString> deliveredKeys() const;
    // Replaces a waiting or shown request of the same key.
    void add(const Request &request);
    // Drops waiting requests and closes shown notifications.
    void remove(const QStringList &keys);
    // Arms the wait for the next request again against the wall clock (after a clock jump).
    void rearm();
    // Calls to the server not answered yet.
    bool asking() const { return m_asking || m_sending > 0; }
    // The wall clock; a seam for tests.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

signals:
    void actionInvoked(const QString &action, const QString &key);
    void availabilityChanged();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Waiting {
        Request request;
        quint64 serial = 0;
        bool sending = false;
        QDateTime notBefore; // after a failed show
        QDateTime due() const { return notBefore.isValid() ? std::max(request.fireAt, notBefore) : request.fireAt; }
    };
    void askAvailability();
    void setAvailable(bool available);
    void showDue();
    void showWith(const QStringList &capabilities);
    void send(const QString &key, Waiting &waiting, const QStringList &capabilities);
    void sent(const QString &key, quint64 serial, uint replaced, const QDBusPendingCall &call);
    void close(uint id);

    QDBusConnection m_bus;
    QString m_appName;
    Actions m_actions;
    std::map<QString, Waiting> m_pending;
    quint64 m_serial = 0;
    bool m_asking = false; // the capabilities of a round of showing
    int m_sending = 0;     // Notify calls not answered yet
    QHash<QString, uint> m_shown; // key -> server id
    QHash<uint, QString> m_keys;  // server id -> key
    QTimer m_timer;
    bool m_available = false;
    bool m_availabilityKnown = false;
    quint64 m_availabilityAsked = 0; // an answer to an older question is dropped
};

} // namespace tovra
