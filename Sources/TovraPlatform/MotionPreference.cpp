#include "TovraPlatform/MotionPreference.h"

#include "TovraPlatform/PortalSettings.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace tovra {

namespace {

const QString group = QStringLiteral("org.gnome.desktop.interface");
const QString animations = QStringLiteral("enable-animations");

} // namespace

MotionPreference::MotionPreference(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage read = QDBusMessage::createMethodCall(PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(), QStringLiteral("Read"));
    read << group << animations;
    const QDBusMessage reply = m_bus.call(read, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = PortalSettings::unwrapped(reply.arguments().constFirst());
        if (value.typeId() == QMetaType::Bool)
            m_reduce = !value.toBool();
    }
    m_bus.connect(PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(), QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void MotionPreference::onSettingChanged(const QString &changedGroup, const QString &key, const QDBusVariant &value)
{
    if (changedGroup != group || key != animations)
        return;
    const QVariant read = PortalSettings::unwrapped(value.variant());
    if (read.typeId() == QMetaType::Bool)
        set(!read.toBool());
}

void MotionPreference::set(bool reduce)
{
    if (m_reduce == reduce)
        return;
    m_reduce = reduce;
    emit reduceMotionChanged(reduce);
}

} // namespace tovra
