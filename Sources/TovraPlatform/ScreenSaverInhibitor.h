// Keeps the display from sleeping while held, through the desktop's screen saver service
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus). The desktop drops the hold
// when the process dies. Without the service nothing is held, which is logged once per process.
// The calls go out without waiting for the service: a hold whose answer comes after its release
// (or after the inhibitor is gone) is ended as soon as the answer arrives. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>

namespace tovra {

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(QDBusConnection bus, QString application);
    ~ScreenSaverInhibitor(); // releases a hold still kept or asked for
    ScreenSaverInhibitor(const ScreenSaverInhibitor &) = delete;
    ScreenSaverInhibitor &operator=(const ScreenSaverInhibitor &) = delete;

    // Asks for a hold with `reason`; a second call while held or asked for does nothing.
    void hold(const QString &reason);
    // Ends the hold; nothing when none is kept or asked for.
    void release();
    // The service granted the hold and it wasn't released.
    bool isHeld() const;

    struct State;

private:
    QDBusConnection m_bus;
    QString m_application;
    std::shared_ptr<State> m_state;
};

} // namespace tovra
