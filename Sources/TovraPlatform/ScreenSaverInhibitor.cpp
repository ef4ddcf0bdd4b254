/*
 * Asks a D-Bus service for a cookie when a hold starts and hands it back when the hold ends.
 * hold() sends Inhibit without blocking and its watcher stores the cookie; release() gives the
 * cookie back or, with the answer still due, only clears `wanted` and leaves UnInhibit to the
 * watcher. The fields of State, shared by the inhibitor and the watcher's callback, decide which
 * of the two acts.
 */
#include "TovraPlatform/ScreenSaverInhibitor.h"

#include "TovraPlatform/Log.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <atomic>

namespace tovra {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService, method);
}

void unInhibit(QDBusConnection &bus, uint cookie)
{
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << cookie;
    bus.send(message);
}

} // namespace

// The callback holds this by shared_ptr too and never captures `this`, so an answer that comes
// after the inhibitor is gone still finds `wanted` false and returns the cookie.
struct ScreenSaverInhibitor::State {
    bool wanted = false;   // a hold was asked for and not released
    bool asking = false;   // the Inhibit answer hasn't come yet
    std::optional<uint> cookie;
};

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QString application)
    : m_bus(std::move(bus)), m_application(std::move(application)), m_state(std::make_shared<State>())
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    release();
}

bool ScreenSaverInhibitor::isHeld() const
{
    return m_state->cookie.has_value();
}

void ScreenSaverInhibitor::hold(const QString &reason)
{
    if (m_state->wanted || !m_bus.isConnected())
        return;
    // Set before `asking` is tested: after hold, release, hold with no answer yet, a single
    // Inhibit has gone out, with the first reason, and its cookie is kept.
    m_state->wanted = true;
    if (m_state->asking)
        return; // the answer on its way serves this hold too
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << m_application << reason;
    m_state->asking = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [state = m_state, bus = m_bus](QDBusPendingCallWatcher *done) mutable {
                         done->deleteLater();
                         state->asking = false;
                         const QDBusPendingReply<uint> reply = *done;
                         if (reply.isError()) {
                             // Nothing held: the next hold asks again.
                             state->wanted = false;
                             static std::atomic<bool> logged{false};
                             if (!logged.exchange(true))
                                 qCInfo(logApp) << "No screen saver service to keep the display awake:"
                                                << reply.error().name();
                             return;
                         }
                         if (state->wanted)
                             state->cookie = reply.value();
                         else
                             unInhibit(bus, reply.value()); // released while asking
                     });
}

void ScreenSaverInhibitor::release()
{
    m_state->wanted = false;
    // Emptied before the call, so a second release sends nothing. The optional is tested, not the
    // number in it, so a cookie of 0 is handed back too.
    if (const std::optional<uint> cookie = std::exchange(m_state->cookie, std::nullopt))
        unInhibit(m_bus, *cookie);
}

} // namespace tovra
