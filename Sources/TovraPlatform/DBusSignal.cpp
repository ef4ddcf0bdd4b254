/*
 * Connects slots to D-Bus signals with their argument types registered first, and logs a refusal
 * once per signal while returning false each time.
 */
#include "TovraPlatform/DBusSignal.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusSignature>
#include <QtDBus/QDBusVariant>

namespace tovra::DBusSignal {

void registerTypes()
{
    // A static local's initializer runs once even when threads race here; the others wait until
    // the types are registered.
    static const bool registered = [] {
        qRegisterMetaType<QDBusVariant>("QDBusVariant");
        qRegisterMetaType<QDBusObjectPath>("QDBusObjectPath");
        qRegisterMetaType<QDBusSignature>("QDBusSignature");
        qRegisterMetaType<QDBusArgument>("QDBusArgument");
        return true;
    }();
    (void)registered;
}

bool connect(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
             const QString &name, QObject *receiver, const char *slot)
{
    registerTypes();
    if (bus.connect(service, path, interface, name, receiver, slot))
        return true;
    static QMutex mutex;
    static QSet<QString> logged;
    // Service and path are not in the key, so the same signal refused on a second path returns
    // false unlogged.
    const QString signal = interface + QLatin1Char('.') + name;
    bool first = false;
    {
        QMutexLocker lock(&mutex);
        if (!logged.contains(signal)) {
            logged.insert(signal);
            first = true;
        }
    }
    // Logged after the lock is released, so no thread waits on another's log output.
    if (first)
        qCWarning(logApp, "couldn't listen to the D-Bus signal %s", qUtf8Printable(signal));
    return false;
}

} // namespace tovra::DBusSignal
