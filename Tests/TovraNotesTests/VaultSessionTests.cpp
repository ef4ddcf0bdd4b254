// The unlocked session on fake clocks and fake hooks, its triggers against a fake logind and
// screen saver on a private bus, and the relaunch shell with a fake executable.
#include "PrivateBus.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/LockTriggers.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraText/PrivateFind.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QPromise>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// A session over a held-key vault whose hooks record what the lock does, in order.
class SessionRig : public ::testing::Test {
protected:
    // Tests that need high risk, or settings written beforehand, call make again, which replaces
    // the session built here.
    void SetUp() override { make(false); }

    // Builds a new session over the same folder, so settings written to `folder.defaults` carry
    // over to it. `events` isn't emptied: a test that compares the whole list after a second make
    // clears it first.
    void make(bool highRisk)
    {
        session = std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, highRisk);
        // The last activity is fixed at 1000, and the inactivity tests count from there: a limit
        // of five minutes is reached at 1300.
        session->noteActivity(Instant(1000));
        // The hooks capture the fixture and not the session, so they record into one list
        // whichever session make built last.
        session->concealWindows = [this] { events.push_back(QStringLiteral("conceal")); };
        session->saveForLock = [this](AppModel *, const std::shared_ptr<VaultStore> &) {
            events.push_back(QStringLiteral("save"));
            if (saves.empty())
                return QtFuture::makeReadyFuture();
            // Taken off the front, so a retry gets the next answer; with a single failed save
            // queued, the second attempt finds the list empty and succeeds.
            QFuture<void> next = saves.front();
            saves.erase(saves.begin());
            return next;
        };
        // `retry` is read when the question comes up, so a test sets it before it locks.
        session->askToRetrySaving = [this] {
            events.push_back(QStringLiteral("ask"));
            return retry;
        };
        // Only recorded: the test process goes on after a lock has run to its end.
        session->restart = [this] { events.push_back(QStringLiteral("restart")); };
    }

    int count(const QString &event) const { return int(std::count(events.begin(), events.end(), event)); }

    // Declared before the session, so it is destroyed after it: the session was given this
    // folder's store and settings.
    HeldVaultFolder folder;
    std::unique_ptr<VaultSession> session;
    std::vector<QString> events;
    std::vector<QFuture<void>> saves; // what saveForLock answers, in turn; ready when none are left
    bool retry = false;
};

// A save that has already failed when it is handed over. The exception sits in the state the
// future shares with its promise, so it is still there once the local promise is gone.
QFuture<void> failedSave()
{
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("disk full")));
    // Without this the promise would be destroyed unfinished, and Qt would cancel the future.
    promise.finish();
    return promise.future();
}

// A stored value wins whatever the kind of computer, 0 and -1 included. Only when nothing is
// stored does the shared flag decide: 1 minute on a shared computer, 5 on another.
TEST(VaultPreferences, AutoLockMinutesFromTheStoredValueOrTheComputerKind)
{
    QTemporaryDir dir;
    struct Case {
        // Empty means the key is absent, which is not the same as a stored 0.
        std::optional<QVariant> stored;
        bool shared;
        int minutes;
    };
    const Case cases[] = {
        {std::nullopt, false, 5}, {std::nullopt, true, 1}, {0, false, 0},   {0, true, 0},
        {-1, false, -1},          {15, true, 15},          {240, false, 240},
    };
    for (const Case &c : cases) {
        QSettings defaults(dir.path() + QStringLiteral("/d.ini"), QSettings::IniFormat);
        // The cases share one ini file; clearing it makes a case without a stored value find no
        // key, wherever it stands in the table.
        defaults.clear();
        if (c.stored)
            defaults.setValue(QStringLiteral("vault.autoLockMinutes"), *c.stored);
        defaults.setValue(QStringLiteral("vault.sharedDevice"), c.shared);
        // In the failure message 99 stands for nothing stored.
        EXPECT_EQ(VaultPreferences::autoLockMinutes(defaults), c.minutes)
            << (c.stored ? c.stored->toInt() : 99) << " shared " << c.shared;
    }
}

// The limit itself already locks: with the last activity at 1000, a check at 1299 does nothing and
// one at 1300 locks.
TEST_F(SessionRig, InactivityLocksAtExactlyTheLimitAndZeroLocksOnLeaving)
{
    session->checkInactivity(Instant(1000 + 5 * 60 - 1));
    EXPECT_FALSE(session->locking());
    session->checkInactivity(Instant(1000 + 5 * 60));
    EXPECT_TRUE(session->locking());
    EXPECT_EQ(session->lockReason(), QStringLiteral("inactivity"));

    // Shared: one minute. 0: no inactivity lock, but leaving the application locks. Negative: neither.
    struct Case {
        std::optional<int> stored;
        bool shared;
        // Seconds since the last activity that make noted.
        double idle;
        bool resign;
        // Empty when the session must stay unlocked.
        std::optional<QString> reason;
    };
    // The rows at 59 and 60 seconds bracket the shared limit of one minute. The last row shows
    // that leaving the application locks only for a stored 0, not for a positive limit.
    const Case cases[] = {
        {std::nullopt, true, 60, false, QStringLiteral("inactivity")},
        {std::nullopt, true, 59, false, std::nullopt},
        {0, false, 100000, false, std::nullopt},
        {0, false, 0, true, QStringLiteral("background")},
        {-1, false, 100000, true, std::nullopt},
        {5, false, 0, true, std::nullopt},
    };
    for (const Case &c : cases) {
        folder.defaults->clear();
        if (c.stored)
            folder.defaults->setValue(QStringLiteral("vault.autoLockMinutes"), *c.stored);
        folder.defaults->setValue(QStringLiteral("vault.sharedDevice"), c.shared);
        // A session that has locked ignores further requests, so a case needs one of its own, made
        // once its settings are stored.
        make(false);
        // The check comes before the leaving, so the row with -1 puts both triggers to one session
        // and expects neither to lock it.
        session->checkInactivity(Instant(1000 + c.idle));
        if (c.resign)
            session->applicationStateChanged(false);
        // The reason counts only while the session is locking; otherwise the empty value is
        // compared.
        EXPECT_EQ(session->locking() ? std::optional<QString>(session->lockReason()) : std::nullopt, c.reason)
            << "stored " << c.stored.value_or(99) << " idle " << c.idle << " resign " << c.resign;
    }
}

TEST_F(SessionRig, TheLockRunsItsStepsInOrderOnceAndEndsAfterTheSave)
{
    // The folder has to exist first, or its absence after the lock would prove nothing.
    QDir().mkpath(SealedOutbox::folder());
    // What the find pasteboard holds when the guard is told of coming to the front is what the
    // lock puts back. The string set after that call is the one that must not outlast the lock.
    FindPasteboard::shared().setString(QStringLiteral("typed in a private note"));
    FindPasteboardGuard::shared().cameToFront();
    FindPasteboard::shared().setString(QStringLiteral("secret search"));

    session->lock(QStringLiteral("menu"));
    // Checked before the event loop turns again: the pasteboard and the outbox are dealt with
    // inside the lock call, without waiting for the save.
    EXPECT_EQ(FindPasteboard::shared().string(), QStringLiteral("typed in a private note"));
    EXPECT_FALSE(QFileInfo::exists(SealedOutbox::folder())) << "the outbox is emptied";
    // Asked while the first lock is under way; the reason checked at the end is still that of the
    // first request.
    session->lock(QStringLiteral("screen"));
    // The restart follows the save's future, so it is waited for and not expected as soon as lock
    // returns.
    awaitUntil([&] { return count(QStringLiteral("restart")) == 1; });
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("conceal"), QStringLiteral("save"), QStringLiteral("restart")}))
        << "a second request does nothing, not even hiding again";
    EXPECT_EQ(session->lockReason(), QStringLiteral("menu"));
}

// After a failed save the answer to the question decides: a yes runs the lock again from the
// hiding on, a no restarts although nothing was saved.
TEST_F(SessionRig, AFailedSaveAsksAndRetriesOrRestartsWithoutIt)
{
    saves = {failedSave()};
    retry = true;
    session->lock(QStringLiteral("menu"));
    awaitUntil([&] { return count(QStringLiteral("restart")) == 1; });
    // The second save finds no queued answer and succeeds, so there is one question and one
    // restart.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("conceal"), QStringLiteral("save"), QStringLiteral("ask"),
                                            QStringLiteral("conceal"), QStringLiteral("save"), QStringLiteral("restart")}));
    // The second attempt puts its own reason in place of "menu".
    EXPECT_EQ(session->lockReason(), QStringLiteral("retry"));

    // The first session has run its lock to the end, so the other answer needs a new one, and the
    // shared event list is emptied to compare only its steps.
    make(false);
    events.clear();
    saves = {failedSave()};
    retry = false;
    session->lock(QStringLiteral("menu"));
    awaitUntil([&] { return count(QStringLiteral("restart")) == 1; });
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("conceal"), QStringLiteral("save"), QStringLiteral("ask"),
                                            QStringLiteral("restart")}));
}

// The lock can't wait on a save for ever: the deadline restarts without it, and a save that ends
// afterwards must not restart a second time.
TEST_F(SessionRig, ASaveThatHangsIsCutOffByTheDeadlineAndItsLateEndChangesNothing)
{
    QPromise<void> hanging;
    // Started but not finished, the future stays pending, so only the deadline can bring the
    // restart.
    hanging.start();
    saves = {hanging.future()};
    // Set before the lock, and short so that the test needn't sit through the usual deadline.
    session->lockDeadline = std::chrono::milliseconds(20);
    session->lock(QStringLiteral("system"));
    awaitUntil([&] { return count(QStringLiteral("restart")) == 1; });
    hanging.finish();
    // Two turns of the event loop, so that what the late end sets off, and what that posts in its
    // turn, can run before the restarts are counted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("restart")), 1);
}

TEST_F(SessionRig, AHeldLockOnlyHidesUntilReleased)
{
    QDir().mkpath(SealedOutbox::folder());
    // While locks are held, a request hides the windows and is remembered; saving, emptying the
    // outbox and restarting wait for the release.
    session->holdLocks();
    session->lock(QStringLiteral("screen"));
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("conceal")});
    EXPECT_FALSE(session->locking());
    EXPECT_TRUE(session->lockHeld());
    EXPECT_TRUE(QFileInfo::exists(SealedOutbox::folder())) << "the outbox waits for the real lock";

    // The release starts the remembered lock within the call. Its reason is "held", not the
    // "screen" of the request that was put off.
    session->releaseLocks();
    EXPECT_TRUE(session->locking());
    EXPECT_EQ(session->lockReason(), QStringLiteral("held"));
    EXPECT_FALSE(session->lockHeld());
    awaitUntil([&] { return count(QStringLiteral("restart")) == 1; });
}

// High risk adds a limit on time away, 60 seconds, checked both on return and on a tick, and fixes
// the inactivity limit at five minutes.
TEST_F(SessionRig, HighRiskLocksAfterSixtySecondsAwayOnReturnOrOnATick)
{
    make(true);
    // On an ordinary session -1 turns off locking on inactivity and on leaving. It stays stored
    // for the sessions made further down, which must lock all the same.
    folder.defaults->setValue(QStringLiteral("vault.autoLockMinutes"), -1);
    session->left(100);
    session->left(120);
    // 59 seconds after the first departure and 39 after the second: under the limit from either.
    session->returned(159);
    EXPECT_FALSE(session->locking());
    EXPECT_FALSE(session->leftAt()) << "returning clears the departure";

    session->left(200);
    // Exactly 60 seconds away, from 200 to 260, is enough to lock.
    session->returned(260);
    EXPECT_TRUE(session->locking());
    EXPECT_EQ(session->lockReason(), QStringLiteral("background"));

    make(true);
    session->left(300);
    // The tick takes two times: the first is for inactivity and stays at the last activity, so
    // only the second, for the time away, can cause the lock. From 300, 359 is one second short
    // and 360 locks.
    session->tick(Instant(1000), 359);
    EXPECT_FALSE(session->locking());
    session->tick(Instant(1000), 360);
    EXPECT_EQ(session->lockReason(), QStringLiteral("background"));

    make(true);
    session->checkInactivity(Instant(1000 + 5 * 60));
    EXPECT_EQ(session->lockReason(), QStringLiteral("inactivity")) << "always 5 minutes, whatever is stored";
}

// A pairing record is a slot's UUID and an end time with white space between them; two spaces do
// as well as one.
TEST_F(SessionRig, PairingRecordsThatDontParseCountAsNone)
{
    const QString slot = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(VaultSession::parsePairing(slot + QStringLiteral("  1700000000.25")));
    // In turn: no text, no end time, a third part, a first part that is no UUID, and an end that
    // is no number.
    for (const QString &bad : {QString(), slot, slot + QStringLiteral(" 1 2"), QStringLiteral("not-a-uuid 5"),
                               slot + QStringLiteral(" soon")})
        EXPECT_FALSE(VaultSession::parsePairing(bad)) << bad.toStdString();
    // A stored record without its end time counts as no pairing, so ending one succeeds with
    // nothing to do.
    folder.defaults->setValue(session->pairingKey(), slot);
    EXPECT_TRUE(session->endPairing(true)) << "nothing to end";
}

TEST_F(SessionRig, APairingEndsOnTheFirstTickAtOrAfterTenMinutes)
{
    // Half a second is exact in a double, here and after adding 600, so the end time can be
    // compared for equality without rounding getting in the way.
    const double t = 1800000000.5;
    session->startPairing(Instant(t));
    const std::optional<VaultSession::Pairing> started = session->pairing();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->ends, t + 600);
    // The slot has its key in the vault for as long as the pairing runs; the end must take away
    // both the record and the key.
    EXPECT_TRUE(folder.store->hasPairingKey(started->slotID));

    // The session's last activity was at 1000, so without this the ticks would find it idle far
    // beyond its limit, and the inactivity lock would come into the test.
    session->noteActivity(Instant(t + 599));
    session->tick(Instant(t + 599), 0);
    EXPECT_TRUE(session->pairing());
    // 600 seconds after the start is the end itself, and the tick at that moment already ends the
    // pairing.
    session->tick(Instant(t + 600), 0);
    EXPECT_FALSE(session->pairing());
    EXPECT_FALSE(folder.store->hasPairingKey(started->slotID));
}

// The first argument counts the changes set aside, the second says whether the copy is older than
// the last one seen. With both, the older copy is named first; with neither, there is no warning
// at all.
TEST_F(SessionRig, TheWarningNamesARollbackAndSetAsideChanges)
{
    EXPECT_EQ(VaultSession::warningFor(3, true),
              QStringLiteral("These notes are an older copy than this computer last saw: changes made since may be "
                             "missing (a backup restored, or the files replaced). 3 saved changes couldn't be read "
                             "back and were set aside (in the vault's \u201Cdamaged\u201D folder)."));
    EXPECT_EQ(VaultSession::warningFor(1, false),
              QStringLiteral("1 saved change couldn't be read back and were set aside (in the vault's "
                             "\u201Cdamaged\u201D folder)."));
    EXPECT_FALSE(VaultSession::warningFor(0, false));
}

// logind's manager and session and the two screen savers, sending their signals from the
// names they own on a private bus.
class LockTriggerBus : public PrivateBusFixture {
protected:
    // Returns nothing because ASSERT_TRUE needs a void function. A failure in it ends this call,
    // not the test that made it.
    void send(const QString &path, const QString &interface, const QString &member, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        ASSERT_TRUE(server.send(signal));
    }
    // QDBusConnection has no default constructor, so the member starts out unconnected; a test
    // assigns the real connection before it first sends.
    QDBusConnection server = QDBusConnection(QString());
};

TEST_F(LockTriggerBus, SleepSessionSwitchAndScreenLocksEachLockWithTheirReason)
{
    server = connection(QStringLiteral("server"));
    // The server takes the names before the triggers are made, so the signals it sends come from
    // the owner of the names they are expected from.
    for (const char *name : {"org.freedesktop.login1", "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        ASSERT_TRUE(server.registerService(QString::fromLatin1(name)));
    const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");
    QDBusConnection client = connection(QStringLiteral("client"));
    // One connection serves as both buses, and the session's path is given, so nothing has to be
    // asked of logind.
    LockTriggers triggers(client, client, sessionPath);
    QSignalSpy spy(&triggers, &LockTriggers::lockRequested);
    // Takes the oldest request not yet looked at, waiting up to ten seconds if there is none.
    // "(none)" makes the comparison fail where takeFirst on an empty spy would crash.
    auto next = [&]() -> QString {
        if (spy.isEmpty() && !spy.wait(10000))
            return QStringLiteral("(none)");
        return spy.takeFirst().at(0).toString();
    };

    send(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"), {true});
    EXPECT_EQ(next(), QStringLiteral("system"));
    send(sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
    EXPECT_EQ(next(), QStringLiteral("screen"));
    // Becoming active again and other properties lock nothing; going inactive does.
    send(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), true}},
          QStringList()});
    // Signals from one sender arrive in order. Had the Active = true before it locked too, there
    // would be two "system" requests, and the second would turn up below where "screen" is
    // expected.
    send(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), false}},
          QStringList()});
    EXPECT_EQ(next(), QStringLiteral("system"));
    // The screen saver going off must not lock. A request from it would leave one "screen" too
    // many, found by the check for an empty spy at the end.
    send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"), {false});
    send(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"), {true});
    EXPECT_EQ(next(), QStringLiteral("screen"));
    send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"), {true});
    EXPECT_EQ(next(), QStringLiteral("screen"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(spy.isEmpty());
}

// logind's manager, answering which session this process is in once the test lets it.
class HeldLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // Exported under logind's interface name, so the client's call lands here. It runs on the
    // thread that serves the object, which lets it block while the test goes on.
    QDBusObjectPath GetSessionByPID(uint)
    {
        // Waits until the test releases the semaphore.
        held.acquire();
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_7"));
    }

public:
    // Starts at zero, so the first call is held until a release.
    QSemaphore held;
};

TEST_F(LockTriggerBus, AsksForItsSessionWithoutWaitingAndFollowsItOnceAnswered)
{
    auto *manager = serve<HeldLoginManager>(QStringLiteral("org.freedesktop.login1"),
                                            QStringLiteral("/org/freedesktop/login1"));
    // Let go whatever happens, so logind's thread can end.
    const auto release = qScopeGuard([manager] { manager->held.release(2); });
    server = connection(QStringLiteral("server"));
    QDBusConnection client = connection(QStringLiteral("client"));

    // logind is held mid-answer: the triggers are made at once, their session not known yet.
    LockTriggers triggers(client, client);
    // An empty path shows that the constructor returned without the answer, which is still held.
    EXPECT_TRUE(triggers.sessionPath().isEmpty());
    QSignalSpy spy(&triggers, &LockTriggers::lockRequested);

    manager->held.release();
    // The answer comes in through the event loop, so the path is waited for.
    awaitUntil([&] { return !triggers.sessionPath().isEmpty(); });
    EXPECT_EQ(triggers.sessionPath(), QStringLiteral("/org/freedesktop/login1/session/_7"));
    // A round trip to the bus: the session's signals are asked for before the lock is sent.
    client.interface()->serviceOwner(QStringLiteral("org.freedesktop.login1"));
    send(triggers.sessionPath(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
    // An assertion, since taking from an empty spy on the next line would crash.
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toString(), QStringLiteral("screen"));
}

// A fake application that appends its arguments, its data folder and a stamp to a file, and its
// process id to another.
class RelaunchShell : public ::testing::Test {
protected:
    // The space in the fake application's name tests that its path survives the shell unsplit.
    // `old` plays the running application that has to end before a copy may start.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fake = dir.path() + QStringLiteral("/fake app");
        record = dir.path() + QStringLiteral("/record");
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The process id goes to `copies` first. Then comes a line in `record`: the number of
        // arguments, the data folder and what the file `ended` holds, as in "0|/tmp/x|ended". The
        // last field stays empty if the copy ran before the old process was marked as ended.
        script.write("#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/copies\"\n"
                     "printf '%s|%s|%s\\n' \"$#\" \"$TOVRANOTES_DATA_DIR\" \"$(cat \"$(dirname \"$0\")/ended\" "
                     "2>/dev/null)\" >> \"$(dirname \"$0\")/record\"\n");
        script.close();
        QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A minute is longer than the tests wait for it, so if it ends sooner, something ended it.
        old.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(old.waitForStarted());
    }
    void TearDown() override
    {
        old.kill();
        // Collects the killed process before the QProcess is destroyed.
        old.waitForFinished();
    }
    // Ends the old process, marking that it ended before anything starts.
    void endOld()
    {
        // The mark is written before the kill. In the other order, a copy started right after the
        // end could find no mark and look as if it had come too early.
        QFile ended(dir.path() + QStringLiteral("/ended"));
        ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
        ended.write("ended");
        ended.close();
        old.kill();
        // A killed child keeps its process id as a zombie until its parent collects it, and the
        // parent is this test.
        old.waitForFinished();
    }
    QStringList lines()
    {
        QFile file(record);
        // No file means that no copy has written yet, which counts as no lines.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QByteArray procFile(qint64 pid, const char *name)
    {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        // A process can go between being listed and being read; that gives empty contents, which
        // the callers take as gone or not matching.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The relaunch shell started for the fake application, found by its arguments; 0 while none
    // runs (yet, or any more: it becomes the copy it starts).
    qint64 shell() const
    {
        // The kernel separates the arguments in `cmdline` with null bytes. Looking for "relaunch"
        // and the path, both with their terminators, finds only whole arguments in that order. The
        // null bytes are added as characters, since a C string would stop at them.
        QByteArray wanted("relaunch");
        wanted += '\0';
        wanted += QFile::encodeName(fake);
        wanted += '\0';
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            // /proc also has folders that are no processes, such as "self"; they fail the
            // conversion and are passed over.
            if (number && procFile(pid, "cmdline").contains(wanted))
                return pid;
        }
        return 0;
    }
    // Whether the process ran through: gone, or a zombie not yet reaped.
    static bool ended(qint64 pid)
    {
        const QByteArray stat = procFile(pid, "stat");
        // The name in parentheses may itself hold spaces or a parenthesis, so the last one is
        // looked for. In "812 (fake app) Z 1" it is at 13, and the state is two places on, at 15.
        const qsizetype close = stat.lastIndexOf(')');
        return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
    }
    // Whether a copy started and every copy ran through. The shell becomes the copy it starts (the
    // copy has its process id), so once that has ended nothing else can start.
    bool copiesEnded() const
    {
        QFile file(dir.path() + QStringLiteral("/copies"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> pids = file.readAll().split('\n');
        // A file without any process id yet must not count as ended.
        bool any = false;
        for (const QByteArray &pid : pids) {
            // The newline after the last id leaves an empty part at the end of the split.
            if (pid.isEmpty())
                continue;
            any = true;
            if (!ended(pid.toLongLong()))
                return false;
        }
        return any;
    }
    // Whether the shell is in its wait for the old process: a `sleep` of its own runs, so it has
    // found the old process alive at least once and started nothing.
    static bool waiting(qint64 shellPid)
    {
        // Looks for a process named sleep whose parent is the shell. `old` is a sleep too, but its
        // parent is the test, so comparing the parents tells them apart.
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            const QByteArray stat = procFile(pid, "stat");
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.startsWith(QByteArray::number(pid) + " (sleep)"))
                continue;
            // What follows the name starts with the state and then the parent's id: "930 (sleep) S
            // 812" gives "S" and "812".
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == shellPid)
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    QString fake;
    QString record;
    QProcess old;
};

TEST_F(RelaunchShell, StartsOnceAfterTheOldProcessEndedWithTheDataFolderIntact)
{
    // Spaces, both kinds of quotes and a dollar sign: the folder must reach the new copy as it is,
    // neither split nor expanded by the shell.
    const QByteArray folder = "/tmp/it's a \"folder\" $HOME";
    ScopedEnv data("TOVRANOTES_DATA_DIR", folder);
    int terminations = 0;
    Relaunch::setTarget(fake, old.processId());
    // Counts the request to quit in place of ending the test process.
    Relaunch::setTerminate([&] {
        ++terminations;
        return true;
    });
    EXPECT_FALSE(Relaunch::started());
    EXPECT_TRUE(Relaunch::now());
    // The second call must neither start another shell nor ask to quit again, so the count below
    // stays at one.
    EXPECT_FALSE(Relaunch::now()) << "one shell per process";
    EXPECT_TRUE(Relaunch::started());
    EXPECT_EQ(terminations, 1);
    // The shell has looked at the old process, found it alive and gone on waiting.
    qint64 pid = 0;
    // The id is stored before waiting(pid) looks at it, and a 0, for no shell found, goes round
    // again.
    awaitUntil([&] { return (pid = shell()) != 0 && waiting(pid); });
    EXPECT_TRUE(lines().isEmpty()) << "nothing starts while the old process lives";

    endOld();
    awaitUntil([&] { return copiesEnded(); });
    // A single line, so one copy: without arguments, with the folder unchanged, and with the mark
    // that was written just before the old process was killed.
    EXPECT_EQ(lines(), QStringList{QStringLiteral("0|") + QString::fromUtf8(folder) + QStringLiteral("|ended")});
    // Relaunch keeps its target and its callback between calls, and the callback refers to a local
    // variable of this test, so both are replaced before it returns.
    Relaunch::setTarget(QStringLiteral("/bin/true"), -1);
    Relaunch::setTerminate({});
}

TEST_F(RelaunchShell, AnOldProcessThatDoesntEndIsEndedBeforeTheNewOneStarts)
{
    // `old` never ends by itself: the shell ends it after the grace, then starts one copy.
    ASSERT_TRUE(Relaunch::startShell(fake, old.processId(), 3));
    // `old` would sleep for 60 seconds, so an end within 20 is the shell's doing.
    ASSERT_TRUE(old.waitForFinished(20000));
    // QProcess reports a death by signal as CrashExit; a sleep that ran its time would be a
    // NormalExit.
    EXPECT_EQ(old.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    awaitUntil([&] { return copiesEnded(); });
    EXPECT_EQ(lines().size(), 1) << "one new copy";
}

TEST_F(RelaunchShell, TheScriptNeverCarriesThePaths)
{
    const QStringList arguments = Relaunch::arguments(fake, 42);
    // An assertion, because the lines below index the list.
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], QStringLiteral("-c"));
    EXPECT_FALSE(arguments[1].contains(fake));
    // After `-c` and the script, sh takes "relaunch" as `$0` and the rest as `$1` to `$3`. The
    // path arrives as an argument of its own and needs no quoting in the script. The fixture's
    // shell() looks for this same "relaunch" followed by the path.
    EXPECT_EQ(arguments.mid(2), (QStringList{QStringLiteral("relaunch"), fake, QStringLiteral("42"), QStringLiteral("210")}));
}

TEST_F(RelaunchShell, TheNewCopyLogsWhereTheOldOneDid)
{
    // The log, and a crash's stack in it, is the standard error the new copy is handed.
    QFile script(fake);
    // Overwrites the script from the setup; the file keeps the permission to execute it was given
    // there.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\necho 'a line of the log' >&2\necho 'an output line'\n");
    script.close();
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), Relaunch::arguments(fake, 0));
    // The shell becomes the copy it starts, so its end is the copy's end, and the pipes hold what
    // the copy wrote.
    ASSERT_TRUE(shell.waitForFinished(60000));
    // Exact equality also means that the shell adds nothing of its own to the log.
    EXPECT_EQ(shell.readAllStandardError(), QByteArray("a line of the log\n"));
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray()) << "what a library prints stays out";
}

} // namespace

#include "VaultSessionTests.moc"
