// Quick unlock's owner check and the login-password question against fakes of polkit and the
// account service on a D-Bus daemon of the test's own. The polkit fake refuses details from
// this caller the way polkitd does for anyone but root or the action's owner.
#include "PaneTestSupport.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraNotes/Services/KeychainDeviceKeyStore.h"
#include "TovraNotes/Services/LoginPassword.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <unistd.h>

#include <atomic>

namespace tovra {
namespace {

using test::PrivateBusFixture;
using test::await;
using test::awaitUntil;
using test::saveScreen;
using test::VaultFixture;

// Joins the wait and the read, so that a test can compare the outcome of an asynchronous call in
// one expression.
template <typename T>
T awaited(QFuture<T> future)
{
    await(future);
    return resultOf(future);
}

// challengeThenYes grants only a question that allows interaction and reports a challenge to any
// other. dismissed is a refusal too, told apart from no by an entry in the returned details.
enum class Policy { yes, challengeThenYes, no, notRegistered, dismissed };

// Answers each check at once, on the server thread that serveVirtual moves it to. The test changes
// the policy from its own thread between questions, hence the atomic.
class FakePolkit final : public QDBusVirtualObject {
public:
    std::atomic<Policy> policy{Policy::yes};

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false leaves the call to QtDBus, which sends the caller an error reply.
        if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5)
            return false;
        const QList<QVariant> args = message.arguments();
        const auto details = qdbus_cast<QMap<QString, QString>>(args.at(2));
        // Bit 0 of the flags is polkit's permission to interact with the user, so this tells a
        // real prompt from a silent check.
        const bool interactive = args.at(3).toUInt() & 1;
        QDBusConnection bus = connection;
        // Comes before the policy is looked at: a caller that passes details gets an error even
        // under Policy::yes.
        if (!details.isEmpty()) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                              QStringLiteral("Only trusted callers (e.g. uid 0 or an action owner) can "
                                                             "use CheckAuthorization() and pass details")));
            return true;
        }
        // A caller naming a different action is answered as if its action weren't registered,
        // whatever the policy.
        if (args.at(1).toString() != QLatin1String(PolkitOwnerCheck::action) || policy == Policy::notRegistered) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                              QStringLiteral("Action %1 is not registered").arg(args.at(1).toString())));
            return true;
        }
        // Under challengeThenYes, flags of 1 give authorized true and challenge false, and flags
        // of 0 give the reverse. Under no and dismissed both are false.
        bool authorized = policy == Policy::yes || (policy == Policy::challengeThenYes && interactive);
        bool challenge = policy == Policy::challengeThenYes && !interactive;
        QMap<QString, QString> answered;
        if (policy == Policy::dismissed)
            answered.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        // The method returns a single structure of two booleans and a string map; without
        // beginStructure and endStructure the three values wouldn't form the one argument that the
        // caller unpacks.
        QDBusArgument result;
        result.beginStructure();
        result << authorized << challenge << answered;
        result.endStructure();
        bus.send(message.createReply(QVariantList{QVariant::fromValue(result)}));
        return true;
    }
};

// Plays the two steps of the lookup: FindUserById gives the object path of the user, and a
// property Get on that path gives the password mode. The mode is atomic because the test sets it
// while the object serves on another thread.
class FakeAccounts final : public QDBusVirtualObject {
public:
    std::atomic<int> mode{0};

    QString userPath() const { return QStringLiteral("/org/freedesktop/Accounts/User%1").arg(::getuid()); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusConnection bus = connection;
        if (message.member() == QLatin1String("FindUserById") && message.arguments().value(0).toLongLong() == ::getuid()) {
            bus.send(message.createReply(QVariantList{QVariant::fromValue(QDBusObjectPath(userPath()))}));
            return true;
        }
        // Properties.Get carries the interface name first and the property name second, so index 1
        // is the property.
        if (message.member() == QLatin1String("Get") && message.path() == userPath()
            && message.arguments().value(1).toString() == QLatin1String("PasswordMode")) {
            // Get is declared to return a variant, so the integer is wrapped in QDBusVariant
            // rather than sent bare.
            bus.send(message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(int(mode)))}));
            return true;
        }
        return false;
    }
};

class OwnerCheckBus : public PrivateBusFixture {
protected:
    // Puts a fake on the bus and returns a pointer for steering it; the fixture's served list
    // keeps the object as well. The object is registered before the service name, so whoever sees
    // the name finds the object behind it. SubPath also routes calls for paths below, which
    // FakeAccounts needs for its user path. The object must have no parent, or moveToThread would
    // refuse to move it.
    template <typename T>
    T *serveVirtual(const QString &service, const QString &path)
    {
        QDBusConnection server = connection(QStringLiteral("server"));
        auto *object = new T;
        served.push_back(object);
        EXPECT_TRUE(server.registerVirtualObject(path, object, QDBusConnection::SubPath));
        EXPECT_TRUE(server.registerService(service));
        object->moveToThread(&serverThread);
        return object;
    }
};

TEST_F(OwnerCheckBus, QuickUnlockAsksPolkitWithoutDetailsAndIsOfferedOnlyWhenPolkitAnswersForTheAction)
{
    // QtDBus can carry the details map as an argument only after its type is registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    FakePolkit *polkit =
        serveVirtual<FakePolkit>(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"));
    // Each policy meets two questions. With challengeThenYes the interactive ask ends in yes,
    // while the silent check gets only a challenge, which is enough for quick unlock to be
    // offered. A plain no brings neither and isn't offered.
    const struct {
        Policy policy;
        OwnerCheck::Answer answer;
        bool offered;
    } cases[] = {
        {Policy::yes, OwnerCheck::Answer::yes, true},
        {Policy::challengeThenYes, OwnerCheck::Answer::yes, true}, // the agent asked for the password
        {Policy::dismissed, OwnerCheck::Answer::cancelled, false},
        {Policy::no, OwnerCheck::Answer::no, false},
        {Policy::notRegistered, OwnerCheck::Answer::absent, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.policy));
        polkit->policy = c.policy;
        PolkitOwnerCheck check(connection(QStringLiteral("client")));
        EXPECT_EQ(awaited(check.ask(QStringLiteral("unlock your notes"))), c.answer);
        // unavailable() yields a sentence when quick unlock can't be used, so an empty optional
        // means it is offered.
        EXPECT_EQ(!awaited(check.unavailable()).has_value(), c.offered);
        // Gives up the connection name, so that the next policy is tried over a new connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Without polkit on the bus: an answer of absent and a sentence for the switch.
    polkit->policy = Policy::yes;
    // Only the name goes; the fake stays registered with its policy back at yes. An answer of
    // absent can therefore come only from the missing service.
    connection(QStringLiteral("server")).unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
    PolkitOwnerCheck check(connection(QStringLiteral("client")));
    EXPECT_EQ(awaited(check.ask(QStringLiteral("unlock your notes"))), OwnerCheck::Answer::absent);
    const std::optional<QString> why = awaited(check.unavailable());
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->startsWith(QStringLiteral("Quick unlock isn't available"))) << why->toStdString();
    // The store has to pass on the owner check's sentence word for word, as it is compared with
    // the one above.
    const KeychainDeviceKeyStore store(std::make_shared<PolkitOwnerCheck>(connection(QStringLiteral("client"))));
    EXPECT_EQ(awaited(store.unavailable()), why);
}

// polkit that keeps every question open until the test answers it, as while the person looks at
// the prompt or polkitd is slow; a cancel is recorded.
class LatePolkit final : public QDBusVirtualObject {
    // Runs a read under the mutex. The plain auto return type makes the result a copy, so no
    // reference to a guarded list outlives the lock.
    template <typename F>
    auto locked(F read) const
    {
        const QMutexLocker hold(&m_mutex);
        return read();
    }

public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        const QMutexLocker hold(&m_mutex);
        if (message.member() == QLatin1String("CheckAuthorization") && args.size() == 5) {
            (args.at(3).toUInt() & 1 ? m_prompts : m_checks).push_back(message);
            return true;
        }
        // The cancel is recorded and acknowledged, but the prompt it names stays in the list, so a
        // test can still send a late yes to it.
        if (message.member() == QLatin1String("CancelCheckAuthorization") && args.size() == 1) {
            m_cancelled.push_back(args.at(0).toString());
            QDBusConnection(connection).send(message.createReply());
            return true;
        }
        return false;
    }
    // Answers the question (interactive or not) asked `index`-th, over `bus`.
    void answer(QDBusConnection bus, bool interactive, std::size_t index, bool authorized, bool challenge)
    {
        const QMutexLocker hold(&m_mutex);
        QDBusArgument result;
        result.beginStructure();
        result << authorized << challenge << QMap<QString, QString>();
        result.endStructure();
        // Questions are never taken out of the lists, so an index stays good for the whole test.
        // at() throws for a question that hasn't arrived, so wait for prompts() or checks() to
        // reach index + 1 first.
        bus.send((interactive ? m_prompts : m_checks).at(index).createReply(QVariantList{QVariant::fromValue(result)}));
    }
    std::size_t prompts() const
    {
        return locked([&] { return m_prompts.size(); });
    }
    std::size_t checks() const
    {
        return locked([&] { return m_checks.size(); });
    }
    QString cancellation(std::size_t prompt) const
    {
        // The fifth argument is the cancellation id chosen by the caller, the same string that
        // CancelCheckAuthorization brings back and cancelled() lists.
        return locked([&] { return m_prompts.at(prompt).arguments().at(4).toString(); });
    }
    QStringList cancelled() const
    {
        return locked([&] { return m_cancelled; });
    }

private:

    // Guards the three lists, which the server thread fills and the test thread reads; mutable so
    // that the const readers can lock it.
    mutable QMutex m_mutex;
    std::vector<QDBusMessage> m_prompts, m_checks;
    QStringList m_cancelled;
};

// A key kept in memory behind the real owner check (the keyring's own part is tested with it).
class OwnerCheckedKeys final : public DeviceKeyStore {
public:
    OwnerCheckedKeys(std::shared_ptr<OwnerCheck> owner, QByteArray key) : m_owner(std::move(owner)), m_key(std::move(key)) {}
    // Goes up only after a yes, so a late yes that still got through would show here.
    int handedOut = 0;

    void save(const QByteArray &, const QUuid &, std::uint32_t) override {}
    QFuture<std::optional<QByteArray>> read(const QUuid &, std::uint32_t, const QString &reason) override
    {
        // Any answer but yes, a cancelled one included, ends the future with an exception instead
        // of an empty key. The continuation uses this object, which must therefore outlive a
        // pending read.
        return tovra::then(m_owner->ask(reason), [this](OwnerCheck::Answer answer) {
            if (answer != OwnerCheck::Answer::yes)
                throw VaultCryptoError::authenticationFailed();
            ++handedOut;
            return std::optional<QByteArray>(m_key);
        });
    }
    void cancelRead() override { m_owner->cancel(); }
    void remove(const QUuid &) override {}
    // Claims a stored key for every vault, so that a missing key is never what keeps quick unlock
    // from being offered.
    bool has(const QUuid &, std::uint32_t) const override { return true; }
    QFuture<std::optional<QString>> unavailable() const override { return m_owner->unavailable(); }

private:
    std::shared_ptr<OwnerCheck> m_owner;
    QByteArray m_key;
};

class Paints final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint and 0 otherwise; returning false lets the event go on
        // to the widget.
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// The window goes on while polkit hasn't answered: first the check whether quick unlock can be
// offered, then the prompt, which Cancel ends (polkit is told to close it, and its late yes opens
// nothing); a second attempt's yes opens the library.
TEST_F(OwnerCheckBus, TheLockScreenGoesOnWhilePolkitTakesItsTimeAndCancelEndsThePrompt)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    LatePolkit *polkit =
        serveVirtual<LatePolkit>(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"));
    QDBusConnection server = connection(QStringLiteral("server"));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("vault"));
    ASSERT_TRUE(VaultFixture::copyTo(folder));
    // One unlock with the passphrase yields the real device key of the copied vault, so the yes at
    // the end truly opens the library.
    const QByteArray deviceKey =
        Vault::unlockWithPassphrase(VaultDirectory(folder), VaultFixture::passphrase())->keys().exportRootForDeviceStore();
    auto keys = std::make_shared<OwnerCheckedKeys>(std::make_shared<PolkitOwnerCheck>(connection(QStringLiteral("client"))),
                                                   deviceKey);
    auto defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    defaults->setValue(QStringLiteral("vault.quickUnlock"), true);
    VaultLock lock(VaultDirectory(folder), defaults, keys,
                   std::make_shared<PinSettings>(dir.filePath(QStringLiteral("pins.ini"))), std::nullopt);
    LockView view(lock);
    view.resize(560, 560);
    Paints paints;
    view.installEventFilter(&paints);
    view.show();
    std::shared_ptr<UnlockedLibrary> handed;
    QObject::connect(&view, &LockView::unlocked, [&](std::shared_ptr<UnlockedLibrary> opened) { handed = opened; });
    // Events flow (a timer fires, the window paints) while the question is open.
    const auto goesOn = [&] {
        bool ticked = false;
        QTimer::singleShot(0, [&] { ticked = true; });
        // The count is taken first because update() merely schedules a paint. Both the tick and
        // the paint need a running event loop, so a window blocked on polkit would never meet the
        // condition.
        const int before = paints.count;
        view.update();
        awaitUntil([&] { return ticked && paints.count > before; });
    };

    awaitUntil([&] { return polkit->checks() == 1; });
    goesOn();
    EXPECT_FALSE(view.quickButton()->isVisible()) << "offered only once polkit said it can ask";
    // Not authorized but with a challenge: polkit could ask the person, and that is what makes the
    // button appear.
    polkit->answer(server, false, 0, false, true);
    awaitUntil([&] { return view.quickButton()->isVisible(); });

    view.quickButton()->click();
    // Checked with no wait: the click itself must switch the screen to its waiting state, before
    // polkit has even received the prompt.
    EXPECT_TRUE(lock.awaitingOwner());
    EXPECT_TRUE(view.cancelButton()->isVisible());
    EXPECT_FALSE(view.quickButton()->isVisible());
    awaitUntil([&] { return polkit->prompts() == 1; });
    goesOn();
    EXPECT_TRUE(saveScreen(view, QStringLiteral("lock-screen-quick-unlock-prompt.png")));
    view.resize(view.minimumSize());
    EXPECT_TRUE(saveScreen(view, QStringLiteral("lock-screen-quick-unlock-prompt-narrowest.png")));
    view.resize(560, 560);

    view.cancelButton()->click();
    // The lock is free at once and doesn't wait for polkit to confirm; that the cancel reached the
    // bus is awaited further down.
    EXPECT_FALSE(lock.awaitingOwner());
    EXPECT_FALSE(lock.unlocking());
    EXPECT_FALSE(view.cancelButton()->isVisible());
    EXPECT_TRUE(view.quickButton()->isVisible());
    EXPECT_FALSE(view.errorLabel()->isVisible()) << "the person's own Cancel isn't a failure";
    const QString first = polkit->cancellation(0);
    EXPECT_FALSE(first.isEmpty());
    awaitUntil([&] { return polkit->cancelled() == QStringList{first}; });
    // A yes that comes after all: a check sent after it is answered after it, so by then the yes is in.
    polkit->answer(server, true, 0, true, false);
    // Uses the same client connection as the keys. D-Bus keeps the order of messages between one
    // sender and one receiver, and the ordering argument rests on that.
    PolkitOwnerCheck later(connection(QStringLiteral("client")));
    QFuture<std::optional<QString>> behind = later.unavailable();
    awaitUntil([&] { return polkit->checks() == 2; });
    polkit->answer(server, false, 1, true, false);
    await(behind);
    EXPECT_EQ(keys->handedOut, 0);
    EXPECT_FALSE(lock.unlocking());
    EXPECT_FALSE(lock.error());
    EXPECT_FALSE(handed);

    view.quickButton()->click();
    awaitUntil([&] { return polkit->prompts() == 2; });
    // Each prompt needs an id of its own, or a cancel meant for the first could end the second.
    EXPECT_NE(polkit->cancellation(1), first);
    polkit->answer(server, true, 1, true, false);
    awaitUntil([&] { return bool(handed); });
    EXPECT_EQ(keys->handedOut, 1);
    EXPECT_TRUE(polkit->cancelled() == QStringList{first}) << "an answered prompt isn't cancelled";
    // Lets go of the opened library before another VaultLock is made for the same folder.
    handed->opened.store.reset();
    handed.reset();

    // The lock screen closed while the prompt is up: the prompt goes too, and its late yes finds
    // nothing to change.
    {
        // Declared before the view that refers to it, so at the end of the block the view is
        // destroyed first and the lock after it.
        VaultLock closing(VaultDirectory(folder), defaults, keys,
                          std::make_shared<PinSettings>(dir.filePath(QStringLiteral("pins.ini"))), std::nullopt);
        LockView shown(closing);
        shown.show();
        // No check is answered here, and none is counted: the total reaches three only with the
        // check sent after this block. The button has to appear from what the shared keys object
        // already knows.
        awaitUntil([&] { return shown.quickButton()->isVisible(); });
        shown.quickButton()->click();
        awaitUntil([&] { return polkit->prompts() == 3; });
    }
    // The first entry is the earlier Cancel; the second must come from the destruction of the view
    // and the lock alone, as nobody clicked.
    awaitUntil([&] { return polkit->cancelled().size() == 2; });
    EXPECT_EQ(polkit->cancelled().at(1), polkit->cancellation(2));
    // The lock and the view are gone by now, so this yes must neither reach them nor raise
    // handedOut above 1.
    polkit->answer(server, true, 2, true, false);
    PolkitOwnerCheck last(connection(QStringLiteral("client")));
    QFuture<std::optional<QString>> after = last.unavailable();
    awaitUntil([&] { return polkit->checks() == 3; });
    polkit->answer(server, false, 2, true, false);
    await(after);
    EXPECT_EQ(keys->handedOut, 1);
}

TEST_F(OwnerCheckBus, TheLoginPasswordIsTheAccountServicesPasswordMode)
{
    EXPECT_EQ(LoginPassword::ask(connection(QStringLiteral("client"))), LoginPassword::Answer::unknown)
        << "no account service on the bus";
    FakeAccounts *accounts =
        serveVirtual<FakeAccounts>(QStringLiteral("org.freedesktop.Accounts"), QStringLiteral("/org/freedesktop/Accounts"));
    // Modes 0 and 1 both count as a password that is set and 2 as none. A value outside these,
    // such as 7, gives unknown rather than either answer.
    const std::pair<int, LoginPassword::Answer> cases[] = {{0, LoginPassword::Answer::set},
                                                           {1, LoginPassword::Answer::set},
                                                           {2, LoginPassword::Answer::none},
                                                           {7, LoginPassword::Answer::unknown}};
    for (const auto &[mode, answer] : cases) {
        // ask() returns the answer itself, not a future, so each round is over before the mode
        // changes again.
        accounts->mode = mode;
        EXPECT_EQ(LoginPassword::ask(connection(QStringLiteral("client"))), answer) << mode;
    }
    // No connection was ever opened under this name; the question must still come back as unknown.
    EXPECT_EQ(LoginPassword::ask(QDBusConnection(QStringLiteral("never connected"))), LoginPassword::Answer::unknown);
}

// Debian's polkitd itself on a bus of the test's own: it needs root to start (it changes to its
// own user), so elsewhere the fakes above stand in. The action isn't installed by the tests, so
// polkitd refuses it as unknown: no prompt, an answer of absent, and a sentence for the switch.
TEST(RealPolkit, AnActionPolkitDoesntKnowIsAbsentAndNotOffered)
{
    const QString polkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!QFileInfo(polkitd).isExecutable() || daemon.isEmpty() || ::geteuid() != 0)
        GTEST_SKIP() << "needs Debian's polkitd, dbus-daemon and root to start polkitd";
    if (QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/%1.policy").arg(PolkitOwnerCheck::action)))
        GTEST_SKIP() << "the action is installed on this computer";
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A system bus of the test's own that polkitd's own user may reach too.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n");
    // Closing writes out the buffered text; the daemon started next reads the file by its path.
    file.close();
    QProcess bus;
    // --nofork keeps the daemon as this QProcess's own child, so that terminate() reaches it. The
    // socket name under /tmp is picked at start, so the address has to be read from the daemon's
    // output.
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess authority;
    // setProcessEnvironment replaces the whole environment, so the current one is copied and only
    // the bus address is changed. polkitd takes that address for the system bus and never touches
    // the computer's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    authority.setProcessEnvironment(environment);
    authority.start(polkitd, {QStringLiteral("--no-debug")});
    ASSERT_TRUE(authority.waitForStarted());
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("real polkit"));
        ASSERT_TRUE(client.isConnected());
        // Ends when polkitd owns its name or has exited, so a failed start is reported below with
        // its error output instead of running out the wait.
        test::awaitUntil([&] {
            return client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")).value()
                || authority.state() == QProcess::NotRunning;
        });
        ASSERT_EQ(authority.state(), QProcess::Running) << authority.readAllStandardError().toStdString();
        PolkitOwnerCheck check(client);
        EXPECT_EQ(awaited(check.ask(QStringLiteral("unlock your notes"))), OwnerCheck::Answer::absent);
        EXPECT_TRUE(awaited(check.unavailable()));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("real polkit"));
    // polkitd is stopped before the bus it is connected to, and each process is waited for before
    // its QProcess is destroyed.
    authority.terminate();
    authority.waitForFinished();
    bus.terminate();
    bus.waitForFinished();
}

} // namespace
} // namespace tovra
