/*
 * Turns logind's two signals and a periodic comparison of clocks into willSleep, didWake and
 * clockJumped. The constructor subscribes first and then asks for the inhibitor; the answer
 * arrives later through the event loop, and m_sleeping decides whether it is kept. Each wake asks
 * again and restarts the clock comparison.
 */
#include "TovraPlatform/SleepWatcher.h"
#include "TovraPlatform/DBusSignal.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <cstdlib>

namespace tovra {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SleepWatcher::SleepWatcher(QDBusConnection systemBus, QObject *parent) : QObject(parent), m_bus(std::move(systemBus))
{
    m_elapsed.start();
    // Set before resetClocks(), which calls it; an empty std::function would throw there.
    monotonic = [this] { return m_elapsed.elapsed(); };
    resetClocks();
    connect(&m_check, &QTimer::timeout, this, &SleepWatcher::checkClock);
    m_check.start(checkMilliseconds);
    if (!m_bus.isConnected())
        return;
    DBusSignal::connect(m_bus, service, path, interface, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    DBusSignal::connect(m_bus, service, path, interface, QStringLiteral("PrepareForShutdown"), this,
                  SLOT(onPrepareForShutdown(bool)));
    takeInhibitor();
}

void SleepWatcher::takeInhibitor()
{
    // One inhibitor at a time: a wake while one is held or still asked for adds no second call.
    if (!m_bus.isConnected() || m_inhibitor.isValid() || m_asking)
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep:shutdown") << QStringLiteral("TovraNotes")
            << QStringLiteral("Taking reminder alerts back") << QStringLiteral("delay");
    // Asked without waiting: logind answering late never holds the window thread up.
    m_asking = true;
    // With no answer in 5000 ms the call finishes as an error, which clears m_asking so the next
    // wake can ask again.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(inhibit, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
        // Answered after a sleep began, it is let go at once; the wake asks again.
        if (reply.isValid() && !m_sleeping)
            m_inhibitor = reply.value();
    });
}

void SleepWatcher::onPrepareForSleep(bool starting)
{
    if (starting) {
        // Set before the signal, so an answer arriving while receivers run is not kept.
        m_sleeping = true;
        emit willSleep();
        m_inhibitor = QDBusUnixFileDescriptor(); // the last copy closes the descriptor
        return;
    }
    m_sleeping = false;
    takeInhibitor();
    // Without a new base, the next check could report this same sleep again as clockJumped.
    resetClocks();
    emit didWake();
}

void SleepWatcher::onPrepareForShutdown(bool starting)
{
    if (!starting)
        return;
    m_sleeping = true;
    emit willSleep();
    m_inhibitor = QDBusUnixFileDescriptor();
}

void SleepWatcher::resetClocks()
{
    m_lastWall = wallClock();
    m_lastMonotonic = monotonic();
}

void SleepWatcher::checkClock()
{
    const QDateTime wall = wallClock();
    const qint64 mono = monotonic();
    // If the wall clock moved 3660000 ms and the monotonic one 60000, drift is 3600000 and is
    // reported; a clock set back gives a negative drift, hence the absolute value below.
    const qint64 drift = m_lastWall.msecsTo(wall) - (mono - m_lastMonotonic);
    // The base moves at every check, so one jump is reported once and small drifts don't add up.
    m_lastWall = wall;
    m_lastMonotonic = mono;
    if (std::llabs(drift) > jumpMilliseconds)
        emit clockJumped();
}

} // namespace tovra
