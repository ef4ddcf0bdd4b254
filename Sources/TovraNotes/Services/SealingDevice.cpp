#include "TovraNotes/Services/SealingDevice.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraTasks/TextLimits.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

namespace tovra {

std::shared_ptr<const SealingDevice> SealingDevice::over(std::shared_ptr<SecretStore> secrets,
                                                         std::shared_ptr<const KeyDerivation> kdf,
                                                         std::function<QString()> name)
{
    auto device = std::make_shared<SealingDevice>();
    device->store = [secrets] { return SealingIdentityStore::platformDefault(secrets); };
    device->limiter = std::make_shared<SealedNoteLimiter>(secrets, std::make_shared<SystemLimiterClock>());
    device->kdf = std::move(kdf);
    device->name = std::move(name);
    device->pins = std::make_shared<SealingPins>(std::make_shared<SecretStorePins>(secrets));
    return device;
}

std::shared_ptr<const SealingDevice> SealingDevice::forApp()
{
    // The keyring store keeps no state of its own; one serves every part.
    auto secrets = std::make_shared<KeychainSecretStore>(keychainService());
    return over(secrets, std::make_shared<LibsodiumKeyDerivation>(), &SealingDevice::systemName);
}

QString SealingDevice::keychainService()
{
    return KeychainNames::service(SealingIdentityStore::keychainService());
}

QString SealingDevice::deviceName(const std::optional<QString> &pretty, const std::optional<QString> &host)
{
    for (const std::optional<QString> &candidate : {pretty, host}) {
        const QString name = candidate.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        return TextLimits::firstCharacters(name, maxName);
    }
    return QStringLiteral("Computer");
}

QString SealingDevice::systemName()
{
    std::optional<QString> pretty;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 2000);
        if (reply.isValid())
            pretty = reply.value().variant().toString();
    }
    std::optional<QString> host;
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) == 0)
        host = QString::fromLocal8Bit(buffer);
    return deviceName(pretty, host);
}

std::optional<QByteArray> SecretStorePins::read()
{
    return m_secrets->read(QString::fromLatin1(account));
}

void SecretStorePins::write(const QByteArray &data)
{
    m_secrets->write(data, QString::fromLatin1(account));
}

} // namespace tovra
