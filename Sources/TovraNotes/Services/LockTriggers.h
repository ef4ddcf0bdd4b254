// What locks an unlocked encrypted library from outside the application: the computer going
// to sleep (logind's PrepareForSleep) or its session being switched away from (the logind
// session's Active turning false), both "system"; the screen locking (the logind session's
// Lock, a screen saver's ActiveChanged(true) from the freedesktop or GNOME screen saver, which
// also stand for the display sleeping), "screen". Signals are taken only from those services'
// owners. Without a bus nothing triggers. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace tovra {

class SleepWatcher;

class LockTriggers : public QObject {
    Q_OBJECT
public:
    // `sessionPath`: the logind session's object path; empty asks logind for this process's,
    // without waiting: it reads empty until logind answers.
    LockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath = {},
                 QObject *parent = nullptr);

    const QString &sessionPath() const { return m_sessionPath; }

signals:
    void lockRequested(const QString &reason);

private slots:
    void onSessionLock();
    void onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onScreenSaver(bool active);

private:
    void askOwnSession();
    void followSession();

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    SleepWatcher *m_sleep = nullptr;
};

} // namespace tovra
