#include "TovraPlatform/DesktopNotifications.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <algorithm>
#include <optional>

namespace tovra {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeout = 5000;
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, Actions actions, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)), m_actions(std::move(actions))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DesktopNotifications::showDue);
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

bool DesktopNotifications::available() const
{
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!m_bus.isConnected() || !bus)
        return false;
    if (bus->isServiceRegistered(service).value())
        return true;
    const QStringList activatable = bus->activatableServiceNames().value();
    return activatable.contains(service);
}

QSet<QString> DesktopNotifications::pendingKeys() const
{
    QSet<QString> keys;
    for (const auto &[key, request] : m_pending)
        if (key.contains(QLatin1Char('#')))
            keys.insert(key);
    return keys;
}

QSet<QString> DesktopNotifications::deliveredKeys() const
{
    QSet<QString> keys;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.key().contains(QLatin1Char('#')))
            keys.insert(it.key());
    return keys;
}

void DesktopNotifications::add(const Request &request)
{
    m_pending[request.key] = request;
    rearm();
}

void DesktopNotifications::remove(const QStringList &keys)
{
    for (const QString &key : keys) {
        m_pending.erase(key);
        const auto shown = m_shown.constFind(key);
        if (shown == m_shown.cend())
            continue;
        const uint id = *shown;
        m_shown.remove(key);
        m_keys.remove(id);
        QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
        close << id;
        m_bus.call(close, QDBus::Block, callTimeout);
    }
    rearm();
}

void DesktopNotifications::rearm()
{
    m_timer.stop();
    if (m_pending.empty())
        return;
    const QDateTime now = clock();
    QDateTime next = std::min_element(m_pending.cbegin(), m_pending.cend(), [](const auto &a, const auto &b) {
                         return a.second.fireAt < b.second.fireAt;
                     })->second.fireAt;
    const qint64 wait = now.msecsTo(next);
    if (wait <= 1000) {
        showDue();
        return;
    }
    m_timer.start(std::chrono::milliseconds(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}

void DesktopNotifications::showDue()
{
    const QDateTime soon = clock().addMSecs(1000);
    bool failed = false;
    std::optional<QStringList> caps; // asked once, when something is due
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.fireAt > soon) {
            ++it;
            continue;
        }
        if (!caps)
            caps = capabilities();
        if (show(it->second, *caps)) {
            it = m_pending.erase(it);
        } else {
            failed = true;
            ++it;
        }
    }
    if (failed) {
        m_timer.start(std::chrono::milliseconds(retryMilliseconds));
        return;
    }
    if (!m_pending.empty())
        rearm();
}

QStringList DesktopNotifications::capabilities()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusReply<QStringList> reply = m_bus.call(ask, QDBus::Block, callTimeout);
    return reply.isValid() ? reply.value() : QStringList();
}

bool DesktopNotifications::show(const Request &request, const QStringList &caps)
{
    QStringList actions;
    if (caps.contains(QStringLiteral("actions")))
        for (const auto &[id, label] : m_actions)
            actions << id << label;
    const QString body = caps.contains(QStringLiteral("body-markup")) ? request.body.toHtmlEscaped() : request.body;
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const uint replaces = m_shown.value(request.key, 0);
    notify << m_appName << replaces << QString() << request.title << body << actions << QVariantMap() << qint32(-1);
    QDBusReply<uint> reply = m_bus.call(notify, QDBus::Block, callTimeout);
    if (!reply.isValid())
        return false;
    const uint id = reply.value();
    if (replaces && replaces != id)
        m_keys.remove(replaces);
    m_shown.insert(request.key, id);
    m_keys.insert(id, request.key);
    return true;
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    const auto key = m_keys.constFind(id);
    if (key != m_keys.cend())
        emit actionInvoked(action, *key);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    const auto key = m_keys.constFind(id);
    if (key == m_keys.cend())
        return;
    m_shown.remove(*key);
    m_keys.remove(id);
}

} // namespace tovra
