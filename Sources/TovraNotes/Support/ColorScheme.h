// Where "system" learns whether the desktop prefers light or dark, and which accent colour it
// uses: an interface, and the one that reads the desktop portal's settings over the session bus
// and hears them change. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>

#include <optional>

namespace tovra {

enum class ColorSchemePreference { none, dark, light };

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorSchemePreference preference() const = 0;
    // The desktop's accent colour; none where it gives none.
    virtual std::optional<QColor> accent() const { return std::nullopt; }
signals:
    // The preference or the accent changed.
    void changed();
};

// Reads org.freedesktop.appearance color-scheme (waiting for it) and accent-color (not waiting)
// and follows their changes. Without a portal, or when it can't be read, the preference and the
// accent are none.
class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject *parent = nullptr);
    ColorSchemePreference preference() const override { return m_preference; }
    std::optional<QColor> accent() const override { return m_accent; }

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    ColorSchemePreference m_preference = ColorSchemePreference::none;
    std::optional<QColor> m_accent;
    bool m_accentHeard = false; // a change came before the first answer, which is then older
};

// The portal's number: 1 prefers dark, 2 prefers light, anything else none.
ColorSchemePreference colorSchemeFromPortal(uint value);
// The portal's accent: red, green and blue from 0 to 1 (wrapped in variants or not); none for a
// value out of that range (the portal's "unset") or of another shape.
std::optional<QColor> accentFromPortal(const QVariant &value);

} // namespace tovra
