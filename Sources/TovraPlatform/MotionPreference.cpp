#include "TovraPlatform/MotionPreference.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace tovra {

namespace {

const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.gnome.desktop.interface");
const QString animations = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrapped(QVariant value)
{
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

MotionPreference::MotionPreference(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage read = QDBusMessage::createMethodCall(portal, portalPath, settingsInterface, QStringLiteral("Read"));
    read << group << animations;
    const QDBusMessage reply = m_bus.call(read, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = unwrapped(reply.arguments().constFirst());
        if (value.typeId() == QMetaType::Bool)
            m_reduce = !value.toBool();
    }
    m_bus.connect(portal, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void MotionPreference::onSettingChanged(const QString &changedGroup, const QString &key, const QDBusVariant &value)
{
    if (changedGroup != group || key != animations)
        return;
    const QVariant read = unwrapped(value.variant());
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
