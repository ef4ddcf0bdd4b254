// Connecting a slot to a D-Bus signal so that a refusal is seen. QDBusConnection::connect reads
// the slot's argument types by name and, for a type not registered yet (on Qt 6.4 QDBusVariant
// and QDBusObjectPath until something else happened to register them), returns false and adds
// no match rule: the signal then never arrives. Any thread that may use the connection.
#pragma once

#include <QtDBus/QDBusConnection>

namespace tovra::DBusSignal {

// Registers the D-Bus value types that slots take (QDBusVariant, QDBusObjectPath,
// QDBusSignature, QDBusArgument) by name. Cheap after the first call.
void registerTypes();

// registerTypes(), then QDBusConnection::connect. A refusal is logged once for each signal
// name and interface; the result is connect's.
bool connect(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
             const QString &name, QObject *receiver, const char *slot);

} // namespace tovra::DBusSignal
