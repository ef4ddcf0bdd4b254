// Whether this computer saves energy: power-profiles-daemon's "ActiveProfile" is "power-saver"
// (net.hadess.PowerProfiles on the system bus), followed while it changes. Without the daemon
// the answer is false, and so it is until the daemon first answers: it is asked without waiting.
// Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

namespace tovra {

class PowerSaving : public QObject {
    Q_OBJECT
public:
    explicit PowerSaving(QDBusConnection bus, QObject *parent = nullptr);

    bool active() const { return m_active; }
    // Whether the first question has had its answer (or failed).
    bool answered() const { return m_answered; }

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QDBusConnection m_bus;
    bool m_active = false;
    bool m_answered = false;
    bool m_changeHeard = false;
};

} // namespace tovra
