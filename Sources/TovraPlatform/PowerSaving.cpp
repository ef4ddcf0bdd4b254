#include "TovraPlatform/PowerSaving.h"

#include <QtDBus/QDBusMessage>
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
    QDBusMessage get = QDBusMessage::createMethodCall(powerService, powerPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << powerInterface << powerProperty;
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_active = isPowerSaver(reply.arguments().constFirst());
    m_bus.connect(powerService, powerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void PowerSaving::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != powerInterface)
        return;
    if (const auto it = changed.find(powerProperty); it != changed.end())
        m_active = isPowerSaver(*it);
}

} // namespace tovra
