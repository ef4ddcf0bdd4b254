#include "TovraPlatform/MotionPreference.h"
#include "TovraPlatform/DBusSignal.h"

#include "TovraPlatform/PortalSettings.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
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
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        // Changes are followed from the first answer on.
        DBusSignal::connect(m_bus, PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(),
                      QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant value = PortalSettings::unwrapped(reply.arguments().constFirst());
        if (value.typeId() == QMetaType::Bool)
            set(!value.toBool());
    });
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
