// Tells when the computer is about to sleep or power off and when it woke, from logind on
// the system bus (PrepareForSleep, PrepareForShutdown). While awake it holds a delay
// inhibitor, released once the receivers of `willSleep` have returned, so their synchronous
// writes finish first. Timers count monotonic time: a check every 60 seconds treats a jump of
// the wall clock of more than 5 seconds (an unannounced suspend, a clock change) as a wake,
// reported by `clockJumped`. Without a system bus only the clock check runs. The inhibitor is
// asked for without waiting for logind's answer. Main thread only.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <functional>

namespace tovra {

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int checkMilliseconds = 60000;
    static constexpr qint64 jumpMilliseconds = 5000;

    explicit SleepWatcher(QDBusConnection systemBus, QObject *parent = nullptr);

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    // An inhibitor asked for and not answered yet.
    bool asking() const { return m_asking; }
    // Seams for tests: the wall clock and the monotonic clock (milliseconds).
    std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<qint64()> monotonic;
    // One check of the two clocks against each other (the timer calls it).
    void checkClock();
    // Takes both clocks as they are now as the base of the next check.
    void resetClocks();

signals:
    void willSleep();
    void didWake();
    void clockJumped();

private slots:
    void onPrepareForSleep(bool starting);
    void onPrepareForShutdown(bool starting);

private:
    void takeInhibitor();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_asking = false;   // an Inhibit call not answered yet
    bool m_sleeping = false; // between the sleep's start and the wake
    QTimer m_check;
    QElapsedTimer m_elapsed;
    QDateTime m_lastWall;
    qint64 m_lastMonotonic = 0;
};

} // namespace tovra
