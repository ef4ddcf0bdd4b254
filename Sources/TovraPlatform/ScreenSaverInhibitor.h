// Keeps the display from sleeping while held, through the desktop's screen saver service
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus). The desktop drops the hold
// when the process dies. Without the service nothing is held, which is logged once per process.
// Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <optional>

namespace tovra {

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(QDBusConnection bus, QString application);
    ~ScreenSaverInhibitor(); // releases a hold still kept
    ScreenSaverInhibitor(const ScreenSaverInhibitor &) = delete;
    ScreenSaverInhibitor &operator=(const ScreenSaverInhibitor &) = delete;

    // Asks for a hold with `reason`; a second call while held does nothing. False without one.
    bool hold(const QString &reason);
    // Ends the hold; nothing when none is kept.
    void release();
    bool isHeld() const { return m_cookie.has_value(); }

private:
    QDBusConnection m_bus;
    QString m_application;
    std::optional<uint> m_cookie;
};

} // namespace tovra
