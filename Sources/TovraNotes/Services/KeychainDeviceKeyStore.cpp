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

namespace {

struct PolkitReply {
    bool answered = false; // a result, not an error
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    QString error;
};

PolkitReply checkAuthorization(QDBusConnection &bus, bool interactive)
{
    if (!bus.isConnected())
        return {};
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
    // No details: polkit refuses them from a caller that is neither root nor the action's owner.
    const QMap<QString, QString> details;
    call << QVariant::fromValue(subject) << QString::fromLatin1(PolkitOwnerCheck::action) << QVariant::fromValue(details)
         << quint32(interactive ? 1 : 0) << QString();
    // The person may take their time over the prompt; the check without one is quick.
    const QDBusMessage reply = bus.call(call, QDBus::Block, interactive ? 10 * 60 * 1000 : 10 * 1000);
    PolkitReply out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        out.error = reply.errorName();
        return out;
    }
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    result.beginStructure();
    result >> out.authorized >> out.challenge >> out.details;
    result.endStructure();
    out.answered = true;
    return out;
}

} // namespace

OwnerCheck::Answer PolkitOwnerCheck::ask(const QString &)
{
    const PolkitReply reply = checkAuthorization(m_bus, true);
    if (!reply.answered)
        return reply.error == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled") ? Answer::cancelled
                                                                                        : Answer::absent;
    if (reply.authorized)
        return Answer::yes;
    if (reply.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        return Answer::cancelled;
    // A challenge left open: no agent could ask.
    return reply.challenge ? Answer::absent : Answer::no;
}

std::optional<QString> PolkitOwnerCheck::unavailable()
{
    if (m_unavailable)
        return *m_unavailable;
    const PolkitReply reply = checkAuthorization(m_bus, false);
    if (!reply.answered && reply.error.isEmpty() && !m_bus.isConnected())
        return *(m_unavailable = QStringLiteral("Quick unlock isn't available: there is no system bus to reach this "
                                                "computer's authorization service (polkit)."));
    if (!reply.answered)
        return *(m_unavailable = QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) doesn't "
                              "answer for TovraNotes. Installing TovraNotes's polkit action turns it on."));
    if (!reply.authorized && !reply.challenge)
        return *(m_unavailable = QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) doesn't "
                              "let this login confirm it is you."));
    return *(m_unavailable = std::optional<QString>());
}

std::optional<QString> KeychainDeviceKeyStore::unavailable() const
{
    if (!m_owner)
        return QStringLiteral("Quick unlock isn't available: nothing on this computer can check your login password.");
    return m_owner->unavailable();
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
