#include "TovraNotes/Support/ColorScheme.h"

#include "TovraPlatform/DBusSignal.h"
#include "TovraPlatform/PortalSettings.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusReply>

namespace tovra {

namespace {

const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
const QString accentKey = QStringLiteral("accent-color");
// The portal may be slow to start; the window must not wait long for it.
constexpr int callTimeout = 1000;

uint unwrap(const QVariant &value)
{
    return PortalSettings::unwrapped(value).toUInt();
}

QDBusMessage readCall(const QString &name)
{
    QDBusMessage read = QDBusMessage::createMethodCall(PortalSettings::service(), PortalSettings::path(),
                                                       PortalSettings::interface(), QStringLiteral("Read"));
    read << group << name;
    return read;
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

std::optional<QColor> accentFromPortal(const QVariant &value)
{
    const QVariant plain = PortalSettings::unwrapped(value);
    if (plain.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(plain);
    if (argument.currentSignature() != QLatin1String("(ddd)"))
        return std::nullopt;
    double rgb[3] = {};
    argument.beginStructure();
    argument >> rgb[0] >> rgb[1] >> rgb[2];
    argument.endStructure();
    for (const double c : rgb)
        if (!(c >= 0 && c <= 1))
            return std::nullopt;
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject *parent)
    : ColorSchemeSource(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Followed before the first answer, so that no change falls between the two.
    DBusSignal::connect(m_bus, PortalSettings::service(), PortalSettings::path(), PortalSettings::interface(),
                        QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    const QDBusMessage reply = m_bus.call(readCall(key), QDBus::Block, callTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_preference = colorSchemeFromPortal(unwrap(reply.arguments().constFirst()));
    // The accent isn't needed for the first paint: its answer is not waited for.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(readCall(accentKey), callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusMessage answer = done->reply();
        if (m_accentHeard || answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return;
        const std::optional<QColor> accent = accentFromPortal(answer.arguments().constFirst());
        if (accent == m_accent)
            return;
        m_accent = accent;
        emit changed();
    });
}

void PortalColorScheme::settingChanged(const QString &changedGroup, const QString &changedKey, const QDBusVariant &value)
{
    if (changedGroup != group)
        return;
    if (changedKey == accentKey) {
        m_accentHeard = true;
        const std::optional<QColor> accent = accentFromPortal(value.variant());
        if (accent == m_accent)
            return;
        m_accent = accent;
        emit changed();
        return;
    }
    if (changedKey != key)
        return;
    const ColorSchemePreference now = colorSchemeFromPortal(unwrap(value.variant()));
    if (now == m_preference)
        return;
    m_preference = now;
    emit changed();
}

} // namespace tovra
