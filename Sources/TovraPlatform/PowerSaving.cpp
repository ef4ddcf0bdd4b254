#include "TovraPlatform/PowerSaving.h"
#include "TovraPlatform/DBusSignal.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

namespace tovra {

namespace {

const QString powerService = QStringLiteral("net.hadess.PowerProfiles");
const QString powerPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString powerInterface = QStringLiteral("net.hadess.PowerProfiles");
const QString powerProperty = QStringLiteral("ActiveProfile");

bool isPowerSaver(const QVariant &value)
{
    const QVariant plain = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    return plain.typeId() == QMetaType::QString && plain.toString() == QStringLiteral("power-saver");
}

} // namespace

PowerSaving::PowerSaving(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Followed before asking, so that no change falls between the answer and the signal.
    DBusSignal::connect(m_bus, powerService, powerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(powerService, powerPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << powerInterface << powerProperty;
    // Asked without waiting: a slow or missing daemon never holds the window thread up.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        m_answered = true;
        const QDBusMessage reply = answered->reply();
        // A change heard first is newer than this answer.
        if (!m_changeHeard && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_active = isPowerSaver(reply.arguments().constFirst());
    });
}

void PowerSaving::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != powerInterface)
        return;
    if (const auto it = changed.find(powerProperty); it != changed.end()) {
        m_active = isPowerSaver(*it);
        m_changeHeard = true;
    }
}

} // namespace tovra
