// Whether the desktop asks for less motion: the "enable-animations" setting of
// org.gnome.desktop.interface read through the settings portal (org.freedesktop.portal.Settings)
// on the session bus, and followed while it changes. Without the portal, motion stays on; until
// the portal answers the first read (nothing waits for it), too. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>

namespace tovra {

class MotionPreference : public QObject {
    Q_OBJECT
public:
    explicit MotionPreference(QDBusConnection bus, QObject *parent = nullptr);

    bool reduceMotion() const { return m_reduce; }

signals:
    void reduceMotionChanged(bool reduce);

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void set(bool reduce);

    QDBusConnection m_bus;
    bool m_reduce = false;
};

} // namespace tovra
