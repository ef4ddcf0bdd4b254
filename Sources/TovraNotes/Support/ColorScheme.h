// Where "system" learns whether the desktop prefers light or dark: an interface, and the one
// that reads the desktop portal's colour-scheme setting over the session bus and hears it
// change. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>

namespace tovra {

enum class ColorSchemePreference { none, dark, light };

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorSchemePreference preference() const = 0;
signals:
    void changed();
};

// Reads org.freedesktop.appearance color-scheme once and follows its changes. Without a portal,
// or when it can't be read, the preference is none.
class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject *parent = nullptr);
    ColorSchemePreference preference() const override { return m_preference; }

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    ColorSchemePreference m_preference = ColorSchemePreference::none;
};

// The portal's number: 1 prefers dark, 2 prefers light, anything else none.
ColorSchemePreference colorSchemeFromPortal(uint value);

} // namespace tovra
