#include "TovraNotes/Services/KeychainDeviceKeyStore.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraCore/AppIdentity.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SecretService.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCallWatcher>

#include <unistd.h>

#include <vector>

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

const QString authority = QStringLiteral("org.freedesktop.PolicyKit1");
const QString authorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString authorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

struct PolkitReply {
    bool answered = false; // a result, not an error
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    QString error;
};

PolkitReply replyOf(const QDBusMessage &reply)
{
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

// Sends CheckAuthorization; `onReply` gets the reply through this thread's event loop, unless
// the returned watcher is deleted first.
template <typename F>
QDBusPendingCallWatcher *checkAuthorization(QDBusConnection &bus, bool interactive, const QString &cancellation,
                                            F onReply)
{
    QDBusMessage call = QDBusMessage::createMethodCall(authority, authorityPath, authorityInterface,
                                                       QStringLiteral("CheckAuthorization"));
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
         << quint32(interactive ? 1 : 0) << cancellation;
    // The person may take their time over the prompt; the check without one is quick.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, interactive ? 10 * 60 * 1000 : 10 * 1000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher *done) mutable {
                         done->deleteLater();
                         onReply(replyOf(done->reply()));
                     });
    return watcher;
}

OwnerCheck::Answer answerOf(const PolkitReply &reply)
{
    if (!reply.answered)
        return reply.error == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled") ? OwnerCheck::Answer::cancelled
                                                                                        : OwnerCheck::Answer::absent;
    if (reply.authorized)
        return OwnerCheck::Answer::yes;
    if (reply.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        return OwnerCheck::Answer::cancelled;
    // A challenge left open: no agent could ask.
    return reply.challenge ? OwnerCheck::Answer::absent : OwnerCheck::Answer::no;
}

std::optional<QString> unavailableFor(const PolkitReply &reply)
{
    if (!reply.answered)
        return QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) doesn't "
                              "answer for TovraNotes. Installing TovraNotes's polkit action turns it on.");
    if (!reply.authorized && !reply.challenge)
        return QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) doesn't "
                              "let this login confirm it is you.");
    return std::nullopt;
}

template <typename T>
QFuture<T> finishWith(QPromise<T> &promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace

// The interactive check waiting for the person.
struct PolkitOwnerCheck::Question {
    QString cancellation; // unique among this connection's questions, as polkit asks
    QPromise<Answer> promise;
    QPointer<QDBusPendingCallWatcher> watcher;
    bool done = false;
};

// The check without interaction: one call, its answer kept, every caller a future of its own.
struct PolkitOwnerCheck::Availability {
    std::optional<std::optional<QString>> known;
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> waiting;
};

PolkitOwnerCheck::~PolkitOwnerCheck()
{
    cancel();
}

QFuture<OwnerCheck::Answer> PolkitOwnerCheck::ask(const QString &)
{
    cancel();
    auto question = std::make_shared<Question>();
    question->promise.start();
    if (!m_bus.isConnected())
        return finishWith(question->promise, Answer::absent);
    question->cancellation = QStringLiteral("tovranotes-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The watcher holds the question; the question only points at the watcher.
    question->watcher = checkAuthorization(m_bus, true, question->cancellation, [question](const PolkitReply &reply) {
        if (std::exchange(question->done, true))
            return;
        finishWith(question->promise, answerOf(reply));
    });
    m_open = question;
    return question->promise.future();
}

void PolkitOwnerCheck::cancel()
{
    const std::shared_ptr<Question> open = std::exchange(m_open, nullptr);
    if (!open || std::exchange(open->done, true))
        return;
    if (open->watcher) {
        open->watcher->disconnect();
        open->watcher->deleteLater();
    }
    QDBusMessage withdraw = QDBusMessage::createMethodCall(authority, authorityPath, authorityInterface,
                                                           QStringLiteral("CancelCheckAuthorization"));
    withdraw << open->cancellation;
    m_bus.send(withdraw); // its reply says nothing the person needs
    finishWith(open->promise, Answer::cancelled);
}

QFuture<std::optional<QString>> PolkitOwnerCheck::unavailable()
{
    if (!m_availability) {
        m_availability = std::make_shared<Availability>();
        if (!m_bus.isConnected()) {
            m_availability->known = QStringLiteral("Quick unlock isn't available: there is no system bus to reach this "
                                                   "computer's authorization service (polkit).");
        } else {
            checkAuthorization(m_bus, false, QString(), [availability = m_availability](const PolkitReply &reply) {
                availability->known = unavailableFor(reply);
                for (const auto &promise : std::exchange(availability->waiting, {}))
                    finishWith(*promise, *availability->known);
            });
        }
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    if (m_availability->known)
        return finishWith(*promise, *m_availability->known);
    m_availability->waiting.push_back(promise);
    return promise->future();
}

QFuture<std::optional<QString>> KeychainDeviceKeyStore::unavailable() const
{
    if (!m_owner)
        return QtFuture::makeReadyFuture(std::optional<QString>(
            QStringLiteral("Quick unlock isn't available: nothing on this computer can check your login password.")));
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

QFuture<std::optional<QByteArray>> KeychainDeviceKeyStore::read(const QUuid &workspace, std::uint32_t epoch,
                                                                const QString &reason)
{
    const QString service = m_service;
    const QString item = account(workspace, epoch);
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> out = promise->future();
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    const auto answered = [service, item, promise, fail](QFuture<OwnerCheck::Answer> asked) {
        try {
            // A question withdrawn without an answer is no yes.
            switch (asked.resultCount() > 0 ? resultOf(asked) : OwnerCheck::Answer::cancelled) {
            case OwnerCheck::Answer::yes:
                break;
            case OwnerCheck::Answer::absent:
                throw VaultError::storage(QStringLiteral("no device authentication"));
            case OwnerCheck::Answer::no:
            case OwnerCheck::Answer::cancelled:
                throw VaultCryptoError::authenticationFailed();
            }
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        // The keyring may wait for its own unlock prompt: never on the window thread, nor on a pool
        // thread (on one core the only one).
        const bool started = SharedPool::postAlone([service, item, promise, fail] {
            try {
                SecretService::Lookup found = SecretService::read(service, item, true);
                promise->addResult(found.status != SecretService::ok || found.secret.isEmpty()
                                       ? std::optional<QByteArray>()
                                       : std::optional<QByteArray>(found.secret));
                promise->finish();
            } catch (...) {
                fail(std::current_exception());
            }
        });
        if (!started)
            fail(std::make_exception_ptr(SharedPool::NoThread()));
    };
    // Whether a key is kept asks the keyring too: on a thread of its own, never the caller's (the
    // window's, for an unlock); the person is asked only when there is one.
    const auto kept = [promise, fail, answered, owner = m_owner, reason](bool found) {
        if (!found) {
            promise->addResult(std::optional<QByteArray>());
            promise->finish();
            return;
        }
        if (!owner) {
            fail(std::make_exception_ptr(VaultError::storage(QStringLiteral("no device authentication"))));
            return;
        }
        QFuture<OwnerCheck::Answer> asked = owner->ask(reason);
        if (QCoreApplication::instance()) {
            whenFinished(QCoreApplication::instance(), asked, answered);
        } else {
            // No window thread to come back to (tools, tests): the answer is awaited on a thread of its own.
            const bool started = SharedPool::postAlone([asked, answered]() mutable {
                try {
                    asked.waitForFinished(); // rethrows a failed check, which `answered` reads as no answer
                } catch (...) {
                }
                answered(asked);
            });
            if (!started)
                fail(std::make_exception_ptr(SharedPool::NoThread()));
        }
    };
    QFuture<bool> looked = SharedPool::asyncBy(SharedPool::postAlone, [service, item] {
        const SecretService::Accounts listed = SecretService::accounts(service);
        return listed.status == SecretService::ok && listed.accounts.contains(item);
    });
    const auto lookedUp = [kept, fail](QFuture<bool> answer) {
        bool found = false;
        try {
            found = resultOf(answer);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        kept(found);
    };
    if (QCoreApplication::instance()) {
        whenFinished(QCoreApplication::instance(), looked, lookedUp);
    } else {
        const bool started = SharedPool::postAlone([looked, lookedUp]() mutable {
            try {
                looked.waitForFinished(); // rethrows a failed look, which `lookedUp` reports
            } catch (...) {
            }
            lookedUp(looked);
        });
        if (!started)
            fail(std::make_exception_ptr(SharedPool::NoThread()));
    }
    return out;
}

void KeychainDeviceKeyStore::cancelRead()
{
    if (m_owner)
        m_owner->cancel();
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
