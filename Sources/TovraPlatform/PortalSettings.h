// The desktop settings portal: where it is and how its values come back.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtDBus/QDBusVariant>

namespace tovra::PortalSettings {

inline QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
inline QString path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
inline QString interface() { return QStringLiteral("org.freedesktop.portal.Settings"); }

// Read wraps the value in one more variant than ReadOne, and portals differ in how many.
inline QVariant unwrapped(QVariant value)
{
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace tovra::PortalSettings
