// The desktop notification and sleep layers against a fake notification server and a fake
// logind on a private bus of their own.
#include "PrivateBus.h"
#include "TaskTestSupport.h"

#include "TovraNotes/Tasks/UserNotificationClient.h"
#include "TovraPlatform/DesktopNotifications.h"
#include "TovraPlatform/SleepWatcher.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtTest/QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// One Notify call as the server got it. The icon and the hints are not kept, so no test can check
// them.
struct Notified {
    QString appName;
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
    int timeout = 0;
};

// org.freedesktop.Notifications as the test wants it, on a thread of its own.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Read under the mutex on the server's thread, so a test that changes it while the server runs
    // must hold the mutex too.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    // Atomic because Notify reads it before taking the mutex. A call that fails is counted in
    // neither arrived nor notified.
    std::atomic<bool> failing{false};
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false; // Notify answers only once let go
    // Counts a call before it waits, while notified grows only after. A test can so tell that a
    // call is being held.
    int arrived = 0;
    std::vector<Notified> notified;
    std::vector<uint> closed;
    // Ids start at 1 because 0 in replaces means that nothing is replaced. As long as nothing is
    // replaced, the entry at notified[i] has the id i + 1.
    uint nextID = 1;

    // The waiting call is woken after the lock is given up, so it can take the mutex at once.
    // Letting go wakes it; holding again has no effect on calls already answered.
    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            holding = on;
        }
        released.notify_all();
    }

public slots:
    QStringList GetCapabilities()
    {
        std::lock_guard lock(mutex);
        return capabilities;
    }
    // Runs on the server's thread and fails, waits or answers, in that order of checks. A
    // replacement keeps its id and uses up no new one: after ids 1 and 2, replacing 1 answers 1
    // and the next new one is 3.
    uint Notify(const QString &appName, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int timeout)
    {
        if (failing) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("busy"));
            // sendErrorReply has already answered the call, so this value goes nowhere and only
            // satisfies the signature.
            return 0;
        }
        std::unique_lock lock(mutex);
        ++arrived;
        // The wait gives up the mutex, so a test can read arrived and call hold meanwhile. It does
        // block the server's thread: further calls queue up behind this one and are not counted
        // yet.
        released.wait(lock, [this] { return !holding; });
        notified.push_back({appName, replaces, summary, body, actions, timeout});
        return replaces ? replaces : nextID++;
    }
    void CloseNotification(uint id)
    {
        std::lock_guard lock(mutex);
        closed.push_back(id);
    }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

// Stands in for logind's manager: it hands out inhibitor descriptors, at once or when let go, and
// announces sleep and shutdown when a test emits its signals. Unlike the notification server it
// never blocks its thread, so it can announce a sleep while an Inhibit is still unanswered.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Counts requests as they come in, held ones included, so a test can wait for a request that
    // has no answer yet.
    std::atomic<int> inhibits{0};

    // While held, Inhibit is answered only when let go; the server goes on meanwhile.
    void hold(bool on)
    {
        // The held call is moved out under the lock and answered after it. The swap leaves held
        // empty, so letting go twice answers once.
        std::optional<std::pair<QDBusConnection, QDBusMessage>> answer;
        {
            std::lock_guard lock(mutex);
            holding = on;
            if (!on)
                answer.swap(held);
        }
        if (answer)
            answer->first.send(answer->second.createReply(QVariant::fromValue(descriptor())));
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &, const QString &, const QString &, const QString &)
    {
        ++inhibits;
        {
            std::lock_guard lock(mutex);
            if (holding) {
                // Tells Qt not to send the return value as the reply. The connection and message
                // are kept instead, and hold(false) builds the reply from them.
                setDelayedReply(true);
                held.emplace(connection(), message());
                return {};
            }
        }
        return descriptor();
    }

signals:
    void PrepareForSleep(bool start);
    void PrepareForShutdown(bool start);

private:
    // QDBusUnixFileDescriptor keeps a duplicate of what it is given, so both ends of the pipe are
    // closed here and the caller still gets an open descriptor. If no pipe can be made, the result
    // is an invalid descriptor.
    static QDBusUnixFileDescriptor descriptor()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        QDBusUnixFileDescriptor held(fds[0]);
        ::close(fds[0]);
        ::close(fds[1]);
        return held;
    }

    // Guards holding and held, which hold() touches from the test's thread and Inhibit from the
    // server's.
    std::mutex mutex;
    bool holding = false;
    // Room for one call. A test has to let it go before the watcher asks again, since a second
    // held call would take its place and the first would stay unanswered.
    std::optional<std::pair<QDBusConnection, QDBusMessage>> held;
};

class PrivateBus : public PrivateBusFixture {
protected:
    // Tests that want no server simply don't call this; one that does can do so before or after
    // its client is made.
    FakeNotificationServer *notificationServer()
    {
        return serve<FakeNotificationServer>(QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("/org/freedesktop/Notifications"));
    }
};

TEST_F(PrivateBus, NoServerIsDeniedAndNothingIsShown)
{
    UserNotificationClient client(connection(QStringLiteral("client")));
    // The client learns from the bus whether there is a server, and does so asynchronously.
    // Waiting until it knows makes "denied" below the bus's answer and not just the state before
    // it.
    awaitUntil([&] { return client.desktop().availabilityKnown(); });
    EXPECT_EQ(client.authorization(), NotificationAuthorization::denied);
    EXPECT_EQ(client.requestAuthorization(), NotificationAuthorization::denied);
}

TEST_F(PrivateBus, WhetherAServerIsThereIsAskedWithoutWaitingAndFollowed)
{
    UserNotificationClient client(connection(QStringLiteral("client")));
    // Connected before any events run, so the first answer is counted as well.
    QSignalSpy changed(&client, &NotificationClient::authorizationChanged);
    awaitUntil([&] { return client.desktop().availabilityKnown(); });
    EXPECT_FALSE(client.desktop().available());

    notificationServer();
    awaitUntil([&] { return client.desktop().available(); });
    EXPECT_EQ(client.authorization(), NotificationAuthorization::authorized);

    // Gone, with none to start in its place.
    ASSERT_TRUE(connection(QStringLiteral("server")).unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    awaitUntil([&] { return !client.desktop().available(); });
    EXPECT_EQ(client.authorization(), NotificationAuthorization::denied);
    EXPECT_EQ(changed.size(), 3) << "the first answer, the server coming and going";
}

// A notification daemon installed the way desktops install one, before the bus starts: an
// activation file in the session's service folders. The desktop's own bus starts it; the
// private bus never does.
class InstalledNotifier : public PrivateBus {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The script writes its mark beside itself under this same name, so the two names and the
        // folder must stay in step.
        marker = folder.filePath(QStringLiteral("fake-notifier-started"));
        const QString script = folder.filePath(QStringLiteral("fake-notifier"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Leaves a mark and fails, so the bus answers the start at once.
        file.write("#!/bin/sh\n: > \"$(dirname \"$0\")/fake-notifier-started\"\nexit 1\n");
        // Without the execute permission the bus couldn't run the script, and the mark would be
        // missing for the wrong reason.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test's own data folder (the test main moved it), read first by a desktop's bus.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        ASSERT_FALSE(data.isEmpty());
        activation.setFileName(data + QStringLiteral("/dbus-1/services/org.freedesktop.Notifications.service"));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/dbus-1/services")) && activation.open(QIODevice::WriteOnly));
        // Name is the bus name asked for and Exec the full path of the script, because the bus
        // looks up a service by the one and runs the other.
        activation.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + QFile::encodeName(script) + "\n");
        activation.close();
        // The private bus comes last, with the file already in place: had it read this folder, it
        // would have found the service.
        PrivateBus::SetUp();
    }
    void TearDown() override
    {
        PrivateBus::TearDown();
        // The data folder belongs to the whole test process, so a file left here would be seen by
        // later tests as well.
        activation.remove();
    }
    QString marker;
    // A member rather than a local, because TearDown needs the path to remove it.
    QFile activation;
};

TEST_F(InstalledNotifier, TheDesktopsBusStartsItAndThePrivateBusNever)
{
    {
        QProcess standard;
        // --session uses the desktop's usual configuration with its service folders, --nofork
        // keeps the daemon a child that can be ended below, and --print-address makes it write its
        // address as the first line.
        standard.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(standard.waitForStarted() && standard.waitForReadyRead(10000));
        const QString desktopAddress = QString::fromUtf8(standard.readLine()).trimmed();
        {
            // The inner scope ends the client before its connection is closed by name below.
            UserNotificationClient desktop(QDBusConnection::connectToBus(desktopAddress, QStringLiteral("desktop")));
            awaitUntil([&] { return desktop.desktop().availabilityKnown(); });
            // No server is running at this point: one that the bus could start is enough to be
            // authorized.
            EXPECT_EQ(desktop.authorization(), NotificationAuthorization::authorized) << "the file is where a desktop's bus reads";
            // connectToBus with a name already in use gives back the same connection. startService
            // waits for the bus's answer, so by the time it returns the script has run.
            QDBusConnection::connectToBus(desktopAddress, QStringLiteral("desktop"))
                .interface()
                ->startService(QStringLiteral("org.freedesktop.Notifications"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        standard.terminate();
        standard.waitForFinished();
        ASSERT_TRUE(QFile::exists(marker)) << "the desktop's bus starts it, so the check below means something";
        // Without this, the mark from the desktop's bus would fail the check on the private one.
        QFile::remove(marker);
    }

    UserNotificationClient client(connection(QStringLiteral("client")));
    awaitUntil([&] { return client.desktop().availabilityKnown(); });
    EXPECT_EQ(client.authorization(), NotificationAuthorization::denied);
    // The start is asked for outright, so the missing mark shows that the bus had nothing to
    // start, not merely that nobody asked.
    connection(QStringLiteral("client")).interface()->startService(QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_FALSE(QFile::exists(marker)) << "started on the private bus";
}

TEST_F(PrivateBus, AlertsAreShownAtTheirTimeWithTheirActions)
{
    FakeNotificationServer *server = notificationServer();
    UserNotificationClient client(connection(QStringLiteral("client")));
    awaitUntil([&] { return client.desktop().availabilityKnown(); });
    EXPECT_EQ(client.authorization(), NotificationAuthorization::authorized);
    // The clock is a variable of the test, so an alert comes due only when the test moves it. The
    // hour between the two alerts passes in one step.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00Z"), Qt::ISODate);
    client.desktop().clock = [&] { return now; };
    auto notifiedCount = [server] {
        std::lock_guard lock(server->mutex);
        return server->notified.size();
    };

    // One alert is 500 milliseconds ahead and the other an hour. An alert less than a second ahead
    // is shown right away, so only the first goes to the server now.
    client.add({QStringLiteral("r1#0"), Instant::fromDateTime(now.addMSecs(500)), QStringLiteral("Soon"), QStringLiteral("<b>Due today</b>")});
    client.add({QStringLiteral("r2#0"), Instant::fromDateTime(now.addSecs(3600)), QStringLiteral("Later"), QString()});
    EXPECT_EQ(client.pendingKeys(), (QSet<QString>{QStringLiteral("r1#0"), QStringLiteral("r2#0")}))
        << "waiting until the server answers";
    awaitUntil([&] { return !client.desktop().asking(); });
    {
        std::lock_guard lock(server->mutex);
        ASSERT_EQ(server->notified.size(), 1u) << "only the one due within a second";
        const Notified &shown = server->notified[0];
        EXPECT_EQ(shown.appName, QStringLiteral("TovraNotes"));
        EXPECT_EQ(shown.summary, QStringLiteral("Soon"));
        EXPECT_EQ(shown.body, QStringLiteral("<b>Due today</b>")) << "no markup server: as it is";
        // The list goes in pairs of key and label, so these ten strings are five actions. The keys
        // are what ActionInvoked brings back.
        EXPECT_EQ(shown.actions, (QStringList{"default", "Open", "COMPLETE", "Mark Complete", "SNOOZE_15",
                                              "Snooze 15 Minutes", "SNOOZE_TOMORROW", "Tomorrow at 9:00",
                                              "CHOOSE_TIME", "Choose Time…"}));
        EXPECT_EQ(shown.timeout, -1);
    }
    EXPECT_EQ(client.pendingKeys(), QSet<QString>{QStringLiteral("r2#0")});
    EXPECT_EQ(client.deliveredKeys(), QSet<QString>{QStringLiteral("r1#0")});

    // Its time comes; a markup server gets an escaped body; showing the same key replaces.
    {
        std::lock_guard lock(server->mutex);
        server->capabilities = {QStringLiteral("body-markup")};
    }
    // Moving the clock wakes nothing by itself, so rearm() makes the client look again at what is
    // due. The new time has to be set first.
    now = now.addSecs(3600);
    client.desktop().rearm();
    // The server records a call before its answer gets back to the client, so the count alone
    // would be reached too early.
    awaitUntil([&] { return notifiedCount() == 2 && !client.desktop().asking(); });
    client.add({QStringLiteral("r1#0"), Instant::fromDateTime(now), QStringLiteral("Again"), QStringLiteral("a < b")});
    awaitUntil([&] { return notifiedCount() == 3 && !client.desktop().asking(); });
    {
        std::lock_guard lock(server->mutex);
        EXPECT_EQ(server->notified[1].summary, QStringLiteral("Later"));
        EXPECT_TRUE(server->notified[1].actions.isEmpty()) << "no \"actions\" capability";
        // "Soon" got the id 1 and "Later" the id 2. "Again" has the key of "Soon", which is still
        // shown, so it goes out as a replacement for 1.
        EXPECT_EQ(server->notified[2].replaces, 1u);
        EXPECT_EQ(server->notified[2].body, QStringLiteral("a &lt; b"));
    }
    EXPECT_TRUE(client.pendingKeys().isEmpty());

    // The alert is already shown, so taking it back also closes it at the server, under the id 2.
    // The key is gone at once; the close arrives later and has to be waited for.
    client.remove({QStringLiteral("r2#0")});
    EXPECT_EQ(client.deliveredKeys(), QSet<QString>{QStringLiteral("r1#0")});
    awaitUntil([&] {
        std::lock_guard lock(server->mutex);
        return !server->closed.empty();
    });
    std::lock_guard lock(server->mutex);
    EXPECT_EQ(server->closed, std::vector<uint>{2});
}

// A server that answers late: an alert taken back, or asked again, before the answer came
// leaves no notification of its own behind.
TEST_F(PrivateBus, AnAnswerThatCameTooLateIsClosed)
{
    FakeNotificationServer *server = notificationServer();
    DesktopNotifications desktop(connection(QStringLiteral("client")), QStringLiteral("TovraNotes"), {});
    // Held before the first alert is added, so that no answer can slip through.
    server->hold(true);
    desktop.add({QStringLiteral("r1#0"), QDateTime::currentDateTimeUtc(), QStringLiteral("Gone"), QString()});
    desktop.add({QStringLiteral("r2#0"), QDateTime::currentDateTimeUtc(), QStringLiteral("First"), QString()});
    awaitUntil([&] {
        std::lock_guard lock(server->mutex);
        // Only one arrival can be waited for: that call blocks the server's thread, and the one
        // for "First" is still in the queue behind it.
        return server->arrived >= 1;
    });
    desktop.remove({QStringLiteral("r1#0")});
    desktop.add({QStringLiteral("r2#0"), QDateTime::currentDateTimeUtc(), QStringLiteral("Second"), QString()});
    // Neither change waits for the server: the first key is dropped and the second is pending
    // once, although calls for both are still out.
    EXPECT_EQ(desktop.pendingKeys(), QSet<QString>{QStringLiteral("r2#0")});
    server->hold(false);
    awaitUntil([&] {
        std::lock_guard lock(server->mutex);
        // The closes are calls of their own, sent after the late answers, so idle and nothing
        // pending is not enough to go by.
        return !desktop.asking() && desktop.pendingKeys().isEmpty() && server->closed.size() == 2;
    });
    EXPECT_EQ(desktop.deliveredKeys(), QSet<QString>{QStringLiteral("r2#0")});
    std::lock_guard lock(server->mutex);
    ASSERT_EQ(server->notified.size(), 3u);
    EXPECT_EQ(server->notified[2].summary, QStringLiteral("Second"));
    // Ids follow the order of the calls: "Gone" is 1, "First" is 2 and "Second" is 3. "Second"
    // could replace nothing, as no id for its key was known when it was added.
    EXPECT_EQ(server->closed, (std::vector<uint>{1, 2})) << "\"Gone\" and \"First\"; \"Second\" stays";
}

TEST_F(PrivateBus, ActionsOfItsOwnNotificationsAreRouted)
{
    FakeNotificationServer *server = notificationServer();
    DesktopNotifications desktop(connection(QStringLiteral("client")), QStringLiteral("TovraNotes"), {});
    desktop.add({QStringLiteral("r1#4"), QDateTime::currentDateTimeUtc(), QStringLiteral("Now"), QString()});
    desktop.add({QStringLiteral("plain"), QDateTime::currentDateTimeUtc(), QStringLiteral("No key"), QString()});
    awaitUntil([&] { return !desktop.asking() && !desktop.deliveredKeys().isEmpty(); });
    EXPECT_EQ(desktop.deliveredKeys(), QSet<QString>{QStringLiteral("r1#4")}) << "identifiers without # are no keys";
    uint shown = 0;
    {
        std::lock_guard lock(server->mutex);
        // Finds the alert by its summary, so the test doesn't depend on which of the two came
        // first. The id is the index plus one because nothing here was replaced.
        for (std::size_t i = 0; i < server->notified.size(); ++i)
            if (server->notified[i].summary == QStringLiteral("Now"))
                shown = uint(i + 1);
    }
    ASSERT_NE(shown, 0u);
    Recorded<QString, QString> actions(&desktop, &DesktopNotifications::actionInvoked);
    // The foreign id goes first. If it were routed, it would already be counted when the second
    // arrives, and the count below would be 2.
    emitFrom(server, [shown](FakeNotificationServer *s) {
        emit s->ActionInvoked(99, QStringLiteral("COMPLETE")); // someone else's
        emit s->ActionInvoked(shown, QStringLiteral("SNOOZE_15"));
    });
    awaitUntil([&] { return actions.count() >= 1; });
    QCoreApplication::processEvents();
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(std::get<0>(actions.calls[0]), QStringLiteral("SNOOZE_15"));
    EXPECT_EQ(std::get<1>(actions.calls[0]), QStringLiteral("r1#4"));

    // A notification closed on the server's side is no longer delivered; the client drops its key
    // without being asked to.
    emitFrom(server, [shown](FakeNotificationServer *s) { emit s->NotificationClosed(shown, 2); });
    awaitUntil([&] { return desktop.deliveredKeys().isEmpty(); });
}

TEST_F(PrivateBus, AFailedNotifyStaysPendingAndIsTriedAgainLater)
{
    FakeNotificationServer *server = notificationServer();
    server->failing = true;
    DesktopNotifications desktop(connection(QStringLiteral("client")), QStringLiteral("TovraNotes"), {});
    QDateTime now = QDateTime::currentDateTimeUtc();
    // With the clock standing still, the retry can't come due by itself while the test runs.
    desktop.clock = [&] { return now; };
    desktop.add({QStringLiteral("r1#0"), now, QStringLiteral("Now"), QString()});
    awaitUntil([&] { return !desktop.asking(); });
    // An error answer ends the asking but shows nothing, so the key stays pending and is not
    // delivered.
    EXPECT_EQ(desktop.pendingKeys(), QSet<QString>{QStringLiteral("r1#0")});
    EXPECT_TRUE(desktop.deliveredKeys().isEmpty());
    server->failing = false;
    desktop.rearm();
    EXPECT_FALSE(desktop.asking()) << "not before the retry is due";
    // Moves the clock by exactly the retry delay: an alert is tried again at that moment, not only
    // after it.
    now = now.addMSecs(DesktopNotifications::retryMilliseconds);
    desktop.rearm();
    awaitUntil([&] { return !desktop.deliveredKeys().isEmpty(); });
    EXPECT_EQ(desktop.deliveredKeys(), QSet<QString>{QStringLiteral("r1#0")});
    EXPECT_TRUE(desktop.pendingKeys().isEmpty());
}

TEST_F(PrivateBus, SleepIsAnnouncedAndTheInhibitorFollows)
{
    FakeLogind *logind = serve<FakeLogind>(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    SleepWatcher watcher(connection(QStringLiteral("client")));
    awaitUntil([&] { return watcher.holdsInhibitor(); });
    bool heldWhileWriting = false;
    // This runs directly inside the signal, so it sees the state the receivers see. Checked after
    // the signal, the inhibitor would already be gone.
    QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { heldWhileWriting = watcher.holdsInhibitor(); });
    Recorded<> sleeps(&watcher, &SleepWatcher::willSleep);
    Recorded<> wakes(&watcher, &SleepWatcher::didWake);

    emitFrom(logind, [](FakeLogind *l) { emit l->PrepareForSleep(true); });
    awaitUntil([&] { return sleeps.count() == 1; });
    EXPECT_TRUE(heldWhileWriting) << "released only after the receivers returned";
    EXPECT_FALSE(watcher.holdsInhibitor());
    emitFrom(logind, [](FakeLogind *l) { emit l->PrepareForSleep(false); });
    awaitUntil([&] { return wakes.count() == 1; });
    // The wake only starts a new request, and its answer comes later, so this is a second wait and
    // not a plain check.
    awaitUntil([&] { return watcher.holdsInhibitor(); });
    // One request at the start and one after the wake; going to sleep asks for none.
    EXPECT_EQ(logind->inhibits.load(), 2);
    // A shutdown is announced through the same willSleep signal, so whatever is written before a
    // sleep is written before a shutdown too.
    emitFrom(logind, [](FakeLogind *l) { emit l->PrepareForShutdown(true); });
    awaitUntil([&] { return sleeps.count() == 2; });
}

// logind answering the inhibitor late: an answer that comes once a sleep has begun is let go,
// and the wake asks again.
TEST_F(PrivateBus, AnInhibitorAnsweredDuringTheSleepIsLetGo)
{
    FakeLogind *logind = serve<FakeLogind>(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    logind->hold(true);
    SleepWatcher watcher(connection(QStringLiteral("client")));
    EXPECT_TRUE(watcher.asking()) << "the window thread goes on while logind thinks";
    // The request must have reached logind before it is let go; otherwise there would be nothing
    // to answer yet.
    awaitUntil([&] { return logind->inhibits.load() == 1; });
    Recorded<> sleeps(&watcher, &SleepWatcher::willSleep);
    emitFrom(logind, [](FakeLogind *l) { emit l->PrepareForSleep(true); });
    awaitUntil([&] { return sleeps.count() == 1; });
    // The answer now comes after the sleep was announced. The watcher stops asking but doesn't
    // keep the descriptor, which would hold up the sleep it has already let through.
    logind->hold(false);
    awaitUntil([&] { return !watcher.asking(); });
    EXPECT_FALSE(watcher.holdsInhibitor());
    emitFrom(logind, [](FakeLogind *l) { emit l->PrepareForSleep(false); });
    awaitUntil([&] { return watcher.holdsInhibitor(); });
    // The held request counts as the first, and the one after the wake as the second.
    EXPECT_EQ(logind->inhibits.load(), 2);
}

TEST(SleepWatcherClock, AWallClockJumpCountsAsAWake)
{
    // A connection by a name nobody opened is not connected, so no logind signal can come and only
    // the clock check is at work.
    SleepWatcher watcher{QDBusConnection(QStringLiteral("none"))};
    QDateTime wall = QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00Z"), Qt::ISODate);
    qint64 mono = 0;
    watcher.wallClock = [&] { return wall; };
    watcher.monotonic = [&] { return mono; };
    // Called after both clocks are replaced, so that the comparison starts from the test's times
    // and not the real ones.
    watcher.resetClocks();
    Recorded<> jumps(&watcher, &SleepWatcher::clockJumped);
    wall = wall.addSecs(60);
    mono += 60000;
    watcher.checkClock();
    // Wall time moves 64 seconds and the monotonic clock 60. The 4 seconds between them are taken
    // as ordinary drift.
    wall = wall.addSecs(64);
    mono += 60000;
    watcher.checkClock();
    EXPECT_EQ(jumps.count(), 0) << "within 5 seconds";
    // Wall time moves an hour and the monotonic clock a minute, 3540 seconds apart. That counts as
    // a jump without any signal from logind.
    wall = wall.addSecs(3600);
    mono += 60000;
    watcher.checkClock();
    EXPECT_EQ(jumps.count(), 1) << "an unannounced suspend";
    // The monotonic clock stands still here, so the whole difference is the 600 seconds back: a
    // jump counts in either direction.
    wall = wall.addSecs(-600);
    watcher.checkClock();
    EXPECT_EQ(jumps.count(), 2) << "a clock set back";
}

} // namespace

#include "DesktopNotificationsTests.moc"
