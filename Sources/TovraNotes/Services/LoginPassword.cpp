/*
 * Finds out whether the current user has a login password by two blocking calls to the account
 * service: the first turns the user id into that user's object path, the second reads PasswordMode
 * from that object. Each failure on the way ends in `unknown`, so `none` is returned only when the
 * service said so.
 */
#include "TovraNotes/Services/LoginPassword.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

namespace tovra::LoginPassword {

Answer ask(const QDBusConnection &systemBus)
{
    if (!systemBus.isConnected())
        return Answer::unknown;
    const QString service = QStringLiteral("org.freedesktop.Accounts");
    QDBusMessage find = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Accounts"), service,
                                                       QStringLiteral("FindUserById"));
    // FindUserById takes a signed 64-bit integer, so the width of this cast is part of the call's
    // signature.
    find << qint64(::getuid());
    QDBusConnection bus = systemBus;
    // Each of the two calls may wait 5 seconds, so the caller can be held for about 10.
    const QDBusMessage found = bus.call(find, QDBus::Block, 5000);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return Answer::unknown;
    const QString user = found.arguments().constFirst().value<QDBusObjectPath>().path();
    if (user.isEmpty())
        return Answer::unknown;
    QDBusMessage get = QDBusMessage::createMethodCall(service, user, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Accounts.User") << QStringLiteral("PasswordMode");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Answer::unknown;
    bool ok = false;
    // Properties.Get wraps its value in a variant, which is unwrapped before the conversion. The
    // flag matters: a failed toInt returns 0, which would otherwise read as a regular password.
    const int mode = reply.arguments().constFirst().value<QDBusVariant>().variant().toInt(&ok);
    if (!ok)
        return Answer::unknown;
    // 0: a regular password, 1: one to choose at the next login, 2: none.
    switch (mode) {
    case 0:
    case 1:
        return Answer::set;
    case 2:
        return Answer::none;
    default:
        return Answer::unknown;
    }
}

} // namespace tovra::LoginPassword
