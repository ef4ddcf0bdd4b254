#include "TovraNotes/Services/LockTriggers.h"

#include "TovraPlatform/SleepWatcher.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>

namespace tovra {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

QString ownSession(QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(QCoreApplication::applicationPid());
    QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().path() : QString();
}
} // namespace

LockTriggers::LockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath, QObject *parent)
    : QObject(parent), m_system(std::move(systemBus)), m_session(std::move(sessionBus)),
      m_sessionPath(std::move(sessionPath))
{
    m_sleep = new SleepWatcher(m_system, this);
    connect(m_sleep, &SleepWatcher::willSleep, this, [this] { emit lockRequested(QStringLiteral("system")); });
    if (m_system.isConnected()) {
        if (m_sessionPath.isEmpty())
            m_sessionPath = ownSession(m_system);
        if (!m_sessionPath.isEmpty()) {
            m_system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this,
                             SLOT(onSessionLock()));
            m_system.connect(login1, m_sessionPath, properties, QStringLiteral("PropertiesChanged"), this,
                             SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
        }
    }
    if (m_session.isConnected()) {
        m_session.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaver(bool)));
        m_session.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                          QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaver(bool)));
    }
}

void LockTriggers::onSessionLock()
{
    emit lockRequested(QStringLiteral("screen"));
}

void LockTriggers::onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != sessionInterface)
        return;
    const auto active = changed.find(QStringLiteral("Active"));
    if (active != changed.end() && !active->toBool())
        emit lockRequested(QStringLiteral("system"));
}

void LockTriggers::onScreenSaver(bool active)
{
    if (active)
        emit lockRequested(QStringLiteral("screen"));
}

} // namespace tovra
