#include "TovraNotes/Support/ColorScheme.h"

#include "TovraPlatform/PortalSettings.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

namespace tovra {

namespace {

const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
// The portal may be slow to start; the window must not wait long for it.
constexpr int callTimeout = 1000;

uint unwrap(const QVariant &value)
{
    return PortalSettings::unwrapped(value).toUInt();
}

} // namespace

ColorSchemePreference colorSchemeFromPortal(uint value)
{
    switch (value) {
    case 1: return ColorSchemePreference::dark;
    case 2: return ColorSchemePreference::light;
    default: return ColorSchemePreference::none;
    }
}

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject *parent)
    : ColorSchemeSource(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(), QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(), QStringLiteral("Read"));
    read << group << key;
    const QDBusMessage reply = m_bus.call(read, QDBus::Block, callTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_preference = colorSchemeFromPortal(unwrap(reply.arguments().constFirst()));
}

void PortalColorScheme::settingChanged(const QString &changedGroup, const QString &changedKey, const QDBusVariant &value)
{
    if (changedGroup != group || changedKey != key)
        return;
    const ColorSchemePreference now = colorSchemeFromPortal(unwrap(value.variant()));
    if (now == m_preference)
        return;
    m_preference = now;
    emit changed();
}

} // namespace tovra
