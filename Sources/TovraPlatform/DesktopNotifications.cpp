/*
 * Queues notification requests by key and moves each through three stages: waiting in m_pending,
 * sent with its answer outstanding, and shown in m_shown and m_keys. One timer wakes for the
 * earliest due request; a round then asks the server's capabilities, sends what is due and arms
 * the timer again. Answers arrive later through the event loop, when the request may have been
 * replaced or removed, so serial numbers tell a current answer from an outdated one. Whether a
 * server exists is followed separately, with a counter that serves the same purpose.
 */
#include "TovraPlatform/DesktopNotifications.h"
#include "TovraPlatform/DBusSignal.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

#include <algorithm>
#include <optional>

namespace tovra {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
constexpr int callTimeout = 5000;
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, Actions actions, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)), m_actions(std::move(actions))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DesktopNotifications::showDue);
    if (!m_bus.isConnected()) {
        // Without a bus the answer is already known to be no. Nothing is subscribed to and no
        // availabilityChanged is emitted.
        m_availabilityKnown = true;
        return;
    }
    DBusSignal::connect(m_bus, service, path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    DBusSignal::connect(m_bus, service, path, interface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onClosed(uint, uint)));
    // A server coming answers at once; one going leaves whether another can be started to ask.
    auto *owners = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                if (owner.isEmpty())
                    return askAvailability();
                // Makes any question still in flight outdated, so that a late "no owner" can't
                // undo what was just learned.
                ++m_availabilityAsked;
                setAvailable(true);
            });
    askAvailability();
}

// Asks in two steps: whether the name has an owner, then, if not, whether the bus could start one.
// The counter marks the newest question: if question 3 is open when a server appears, the counter
// becomes 4 and the answer to 3 is dropped at either step.
void DesktopNotifications::askAvailability()
{
    const quint64 asked = ++m_availabilityAsked;
    QDBusMessage owned = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"));
    owned << service;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(owned, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        if (asked != m_availabilityAsked)
            return;
        const QDBusPendingReply<bool> reply = *answered;
        // An error or a timeout falls through to the second question just as a plain no does.
        if (reply.isValid() && reply.value())
            return setAvailable(true);
        QDBusMessage names = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                            QStringLiteral("ListActivatableNames"));
        auto *listing = new QDBusPendingCallWatcher(m_bus.asyncCall(names, callTimeout), this);
        connect(listing, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher *listed) {
            listed->deleteLater();
            if (asked != m_availabilityAsked)
                return;
            const QDBusPendingReply<QStringList> activatable = *listed;
            setAvailable(activatable.isValid() && activatable.value().contains(service));
        });
    });
}

void DesktopNotifications::setAvailable(bool available)
{
    // The first answer counts as a change even when it is false, since it turns unknown into
    // known.
    const bool changed = !m_availabilityKnown || available != m_available;
    m_available = available;
    m_availabilityKnown = true;
    if (changed)
        emit availabilityChanged();
}

// Reports only keys that contain '#'. Requests under other keys are shown and removed in the same
// way but are left out here and in deliveredKeys().
QSet<QString> DesktopNotifications::pendingKeys() const
{
    QSet<QString> keys;
    for (const auto &[key, waiting] : m_pending)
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

// Gives the entry a fresh serial, which outdates any answer still to come for the key. A
// notification already on screen keeps its id in m_shown, so the new one is sent as its
// replacement.
void DesktopNotifications::add(const Request &request)
{
    // A show of the same key still unanswered is outdated by this one.
    m_pending[request.key] = Waiting{request, ++m_serial, false, QDateTime()};
    rearm();
}

// Forgets the ids before the server reports the closing, so onClosed() then finds nothing to do. A
// first show still unanswered has no id yet; sent() closes it when the answer finds no waiting
// entry.
void DesktopNotifications::remove(const QStringList &keys)
{
    for (const QString &key : keys) {
        m_pending.erase(key);
        const auto shown = m_shown.constFind(key);
        if (shown == m_shown.cend())
            continue;
        // Copied out, because removing the entry invalidates the iterator.
        const uint id = *shown;
        m_shown.remove(key);
        m_keys.remove(id);
        close(id);
    }
    rearm();
}

void DesktopNotifications::close(uint id)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    message << id;
    m_bus.send(message);
}

void DesktopNotifications::rearm()
{
    m_timer.stop();
    std::optional<QDateTime> next;
    // Requests already sent are skipped: their answer decides what happens next, and counting them
    // would start rounds with nothing to send.
    for (const auto &[key, waiting] : m_pending)
        if (!waiting.sending && (!next || waiting.due() < *next))
            next = waiting.due();
    if (!next)
        return;
    const qint64 wait = clock().msecsTo(*next);
    // Negative for a time already past, so overdue requests are shown at once too.
    if (wait <= 1000) {
        showDue();
        return;
    }
    // Capped at a day because the timer counts milliseconds in an int, which 40 days
    // (3,456,000,000) would overflow. Waking early is harmless: showDue() finds nothing due and
    // arms the timer again.
    m_timer.start(std::chrono::milliseconds(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}

void DesktopNotifications::showDue()
{
    // A round under way shows what is due when the server's capabilities come.
    if (m_asking)
        return;
    // The same margin as in rearm(). A smaller one here could find nothing due for a request that
    // rearm() considers due, and the two would call each other over and over.
    const QDateTime soon = clock().addMSecs(1000);
    const bool anyDue = std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const auto &entry) {
        return !entry.second.sending && entry.second.due() <= soon;
    });
    if (!anyDue) {
        rearm();
        return;
    }
    // Asked once a round, so a server started again with other capabilities is followed.
    m_asking = true;
    QDBusMessage ask = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QStringList> reply = *answered;
        // Cleared before showWith(), whose closing rearm() may need to start another round.
        m_asking = false;
        // When the question fails the list is empty, so the notification still goes out, with its
        // body as plain text and no actions.
        showWith(reply.isValid() ? reply.value() : QStringList());
    });
}

void DesktopNotifications::showWith(const QStringList &capabilities)
{
    // Read again, since time has passed while the server answered; requests added meanwhile join
    // this round if due.
    const QDateTime soon = clock().addMSecs(1000);
    for (auto &[key, waiting] : m_pending)
        if (!waiting.sending && waiting.due() <= soon)
            send(key, waiting, capabilities);
    rearm();
}

void DesktopNotifications::send(const QString &key, Waiting &waiting, const QStringList &caps)
{
    const Request &request = waiting.request;
    QStringList actions;
    // Identifiers and labels alternate in one flat list, as Notify expects them.
    if (caps.contains(QStringLiteral("actions")))
        for (const auto &[id, label] : m_actions)
            actions << id << label;
    const QString body = caps.contains(QStringLiteral("body-markup")) ? request.body.toHtmlEscaped() : request.body;
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Zero asks the server for a new notification; any other id asks it to replace that one.
    const uint replaces = m_shown.value(key, 0);
    // The order and integer types must match the Notify signature. The empty string is the icon,
    // the empty map the hints, and -1 leaves the display time to the server.
    notify << m_appName << replaces << QString() << request.title << body << actions << QVariantMap() << qint32(-1);
    waiting.sending = true;
    ++m_sending;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, callTimeout), this);
    // The key, serial and replaced id are captured by value, because the waiting entry may be gone
    // or overwritten by the time the answer comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, serial = waiting.serial, replaces](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                sent(key, serial, replaces, *answered);
            });
}

void DesktopNotifications::sent(const QString &key, quint64 serial, uint replaced, const QDBusPendingCall &call)
{
    // Counted down for every answer, outdated or failed ones included, or asking() would stay
    // true.
    --m_sending;
    const QDBusPendingReply<uint> reply = call;
    const auto waiting = m_pending.find(key);
    const bool current = waiting != m_pending.end() && waiting->second.serial == serial;
    if (!reply.isValid()) {
        // The entry keeps waiting under the same serial. A failure at 12:00:05 sets notBefore to
        // 12:00:35, and due() takes the later of that and fireAt. An outdated failure needs
        // nothing, as a newer entry is sent on its own.
        if (current) {
            waiting->second.sending = false;
            waiting->second.notBefore = clock().addMSecs(retryMilliseconds);
            rearm();
        }
        return;
    }
    const uint id = reply.value();
    if (!current) {
        // Taken back or asked again while the server was answering. A notification replaced in
        // place is dealt with by the call sent after this one; a new one is known to no one.
        if (id != replaced)
            close(id);
        return;
    }
    // The server may answer with a new id instead of the replaced one. If 7 was replaced and 9
    // comes back, 7 must leave m_keys, or its closing signal would drop the key from m_shown while
    // 9 is on screen.
    if (replaced && replaced != id)
        m_keys.remove(replaced);
    m_pending.erase(waiting);
    m_shown.insert(key, id);
    m_keys.insert(id, key);
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    // The signal carries ids of other programs' notifications as well; an id not in m_keys is
    // ignored.
    const auto key = m_keys.constFind(id);
    if (key != m_keys.cend())
        emit actionInvoked(action, *key);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    const auto key = m_keys.constFind(id);
    if (key == m_keys.cend())
        return;
    // Done first, while the iterator into m_keys that supplies the key is still valid.
    m_shown.remove(*key);
    m_keys.remove(id);
}

} // namespace tovra
