/*
 * Turns sleep, session and screen saver signals from D-Bus into one lockRequested signal whose
 * reason is "system" or "screen". The constructor subscribes to whatever its two buses offer; the
 * session's own signals need an object path, which is either given or asked of logind first. The
 * slots keep no record of what they sent, so one screen lock reported by two sources can emit
 * twice, and a receiver has to accept repeats.
 */
#include "TovraNotes/Services/LockTriggers.h"
#include "TovraPlatform/DBusSignal.h"

#include "TovraPlatform/SleepWatcher.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace tovra {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

LockTriggers::LockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath, QObject *parent)
    : QObject(parent), m_system(std::move(systemBus)), m_session(std::move(sessionBus)),
      m_sessionPath(std::move(sessionPath))
{
    m_sleep = new SleepWatcher(m_system, this);
    connect(m_sleep, &SleepWatcher::willSleep, this, [this] { emit lockRequested(QStringLiteral("system")); });
    if (m_system.isConnected()) {
        // A given path is followed at once; an empty one goes through askOwnSession, which calls
        // followSession when the answer comes.
        if (m_sessionPath.isEmpty())
            askOwnSession();
        else
            followSession();
    }
    if (m_session.isConnected()) {
        // Both screen saver names are subscribed, whichever desktop runs, and share one slot
        // because their ActiveChanged carries the same single bool.
        DBusSignal::connect(m_session, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaver(bool)));
        DBusSignal::connect(m_session, QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                          QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaver(bool)));
    }
}

void LockTriggers::askOwnSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(QCoreApplication::applicationPid());
    // Asked without waiting: a slow logind never holds the window thread up. Until it answers,
    // only the session's own signals go unheard; sleep and the screen savers are followed already.
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        // Deferred, because the watcher is still emitting the signal that runs this lambda.
        answered->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *answered;
        // An error or an empty path leaves the session unfollowed and the other triggers working.
        // The last test keeps a path that is already set, so the session is never subscribed
        // twice.
        if (!reply.isValid() || reply.value().path().isEmpty() || !m_sessionPath.isEmpty())
            return;
        m_sessionPath = reply.value().path();
        followSession();
    });
}

void LockTriggers::followSession()
{
    DBusSignal::connect(m_system, login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    // The SLOT text is matched at run time, so a change to the slot's name or parameter types has
    // to be repeated here; the compiler won't notice a mismatch.
    DBusSignal::connect(m_system, login1, m_sessionPath, properties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
}

void LockTriggers::onSessionLock()
{
    emit lockRequested(QStringLiteral("screen"));
}

void LockTriggers::onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    // PropertiesChanged is shared by all interfaces of an object and names the one concerned in
    // its first argument.
    if (interface != sessionInterface)
        return;
    const auto active = changed.find(QStringLiteral("Active"));
    // Only a reported change to false counts: {Active: false} emits, while {Active: true} on
    // switching back, or a map without Active, does nothing.
    if (active != changed.end() && !active->toBool())
        emit lockRequested(QStringLiteral("system"));
}

void LockTriggers::onScreenSaver(bool active)
{
    // The saver ending (false) is ignored; nothing here unlocks.
    if (active)
        emit lockRequested(QStringLiteral("screen"));
}

} // namespace tovra
