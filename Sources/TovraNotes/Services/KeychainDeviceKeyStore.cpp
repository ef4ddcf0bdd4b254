#include "TovraNotes/Services/KeychainDeviceKeyStore.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraCore/AppIdentity.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/SecretService.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <unistd.h>

namespace tovra {

namespace {
// The start time of this process in clock ticks since boot (field 22 of /proc/self/stat):
// polkit tells a process from a later one with the same pid by it.
quint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses: count fields after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 (state) is the first after the name; the start time is field 22.
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}
} // namespace

PolkitOwnerCheck::PolkitOwnerCheck(QDBusConnection systemBus) : m_bus(std::move(systemBus))
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

OwnerCheck::Answer PolkitOwnerCheck::ask(const QString &reason)
{
    if (!m_bus.isConnected())
        return Answer::absent;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("unix-process")
            << QVariantMap{{QStringLiteral("pid"), QVariant::fromValue(quint32(QCoreApplication::applicationPid()))},
                           {QStringLiteral("start-time"), QVariant::fromValue(processStartTime())},
                           {QStringLiteral("uid"), QVariant::fromValue(qint32(::getuid()))}};
    subject.endStructure();
    const QMap<QString, QString> details{{QStringLiteral("polkit.message"),
                                          QStringLiteral("TovraNotes wants to %1.").arg(reason)}};
    constexpr quint32 allowUserInteraction = 1;
    call << QVariant::fromValue(subject) << QString::fromLatin1(action) << QVariant::fromValue(details)
         << allowUserInteraction << QString();
    // The person may take their time over the prompt.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10 * 60 * 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return reply.errorName() == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled") ? Answer::cancelled
                                                                                                : Answer::absent;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> answered;
    result.beginStructure();
    result >> authorized >> challenge >> answered;
    result.endStructure();
    if (authorized)
        return Answer::yes;
    if (answered.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        return Answer::cancelled;
    // A challenge left open: no agent could ask.
    return challenge ? Answer::absent : Answer::no;
}

KeychainDeviceKeyStore::KeychainDeviceKeyStore(std::shared_ptr<OwnerCheck> owner, QString service)
    : m_owner(std::move(owner)), m_service(service.isEmpty() ? serviceName() : std::move(service))
{
}

QString KeychainDeviceKeyStore::serviceName()
{
    QString prefix = QString::fromLatin1(AppIdentity::bundleIdentifier);
    prefix.truncate(prefix.lastIndexOf(QLatin1Char('.')));
    return KeychainNames::service(prefix + QStringLiteral(".vault"));
}

QString KeychainDeviceKeyStore::account(const QUuid &workspace, std::uint32_t epoch)
{
    return workspace.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + QString::number(epoch);
}

void KeychainDeviceKeyStore::save(const QByteArray &key, const QUuid &workspace, std::uint32_t epoch)
{
    remove(workspace);
    const int status = SecretService::store(QString::fromLatin1(label), m_service, account(workspace, epoch), key);
    if (status != SecretService::ok)
        throw VaultError::storage(QStringLiteral("Keychain %1").arg(status));
}

std::optional<QByteArray> KeychainDeviceKeyStore::read(const QUuid &workspace, std::uint32_t epoch,
                                                       const QString &reason)
{
    if (!has(workspace, epoch))
        return std::nullopt;
    switch (m_owner ? m_owner->ask(reason) : OwnerCheck::Answer::absent) {
    case OwnerCheck::Answer::yes:
        break;
    case OwnerCheck::Answer::absent:
        throw VaultError::storage(QStringLiteral("no device authentication"));
    case OwnerCheck::Answer::no:
    case OwnerCheck::Answer::cancelled:
        throw VaultCryptoError::authenticationFailed();
    }
    SecretService::Lookup found = SecretService::read(m_service, account(workspace, epoch), true);
    if (found.status != SecretService::ok || found.secret.isEmpty())
        return std::nullopt;
    return found.secret;
}

void KeychainDeviceKeyStore::remove(const QUuid &workspace)
{
    const QString prefix = workspace.toString(QUuid::WithoutBraces).toUpper();
    const SecretService::Accounts listed = SecretService::accounts(m_service);
    for (const QString &name : listed.accounts) {
        if (name.startsWith(prefix))
            SecretService::remove(m_service, name);
    }
}

bool KeychainDeviceKeyStore::has(const QUuid &workspace, std::uint32_t epoch) const
{
    const SecretService::Accounts listed = SecretService::accounts(m_service);
    return listed.status == SecretService::ok && listed.accounts.contains(account(workspace, epoch));
}

} // namespace tovra
