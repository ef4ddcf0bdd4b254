// Quick unlock's owner check and the login-password question against fakes of polkit and the
// account service on a D-Bus daemon of the test's own. The polkit fake refuses details from
// this caller the way polkitd does for anyone but root or the action's owner.
#include "PrivateBus.h"
#include "TestSupport.h"

#include "TovraNotes/Services/KeychainDeviceKeyStore.h"
#include "TovraNotes/Services/LoginPassword.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <unistd.h>

#include <atomic>

namespace tovra {
namespace {

using test::PrivateBusFixture;

enum class Policy { yes, challengeThenYes, no, notRegistered, dismissed };

class FakePolkit final : public QDBusVirtualObject {
public:
    std::atomic<Policy> policy{Policy::yes};

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5)
            return false;
        const QList<QVariant> args = message.arguments();
        const auto details = qdbus_cast<QMap<QString, QString>>(args.at(2));
        const bool interactive = args.at(3).toUInt() & 1;
        QDBusConnection bus = connection;
        if (!details.isEmpty()) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                              QStringLiteral("Only trusted callers (e.g. uid 0 or an action owner) can "
                                                             "use CheckAuthorization() and pass details")));
            return true;
        }
        if (args.at(1).toString() != QLatin1String(PolkitOwnerCheck::action) || policy == Policy::notRegistered) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                              QStringLiteral("Action %1 is not registered").arg(args.at(1).toString())));
            return true;
        }
        bool authorized = policy == Policy::yes || (policy == Policy::challengeThenYes && interactive);
        bool challenge = policy == Policy::challengeThenYes && !interactive;
        QMap<QString, QString> answered;
        if (policy == Policy::dismissed)
            answered.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        QDBusArgument result;
        result.beginStructure();
        result << authorized << challenge << answered;
        result.endStructure();
        bus.send(message.createReply(QVariantList{QVariant::fromValue(result)}));
        return true;
    }
};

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
        if (message.member() == QLatin1String("Get") && message.path() == userPath()
            && message.arguments().value(1).toString() == QLatin1String("PasswordMode")) {
            bus.send(message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(int(mode)))}));
            return true;
        }
        return false;
    }
};

class OwnerCheckBus : public PrivateBusFixture {
protected:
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
    qDBusRegisterMetaType<QMap<QString, QString>>();
    FakePolkit *polkit =
        serveVirtual<FakePolkit>(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"));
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
        EXPECT_EQ(check.ask(QStringLiteral("unlock your notes")), c.answer);
        EXPECT_EQ(!check.unavailable().has_value(), c.offered);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Without polkit on the bus: an answer of absent and a sentence for the switch.
    polkit->policy = Policy::yes;
    connection(QStringLiteral("server")).unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
    PolkitOwnerCheck check(connection(QStringLiteral("client")));
    EXPECT_EQ(check.ask(QStringLiteral("unlock your notes")), OwnerCheck::Answer::absent);
    const std::optional<QString> why = check.unavailable();
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->startsWith(QStringLiteral("Quick unlock isn't available"))) << why->toStdString();
    const KeychainDeviceKeyStore store(std::make_shared<PolkitOwnerCheck>(connection(QStringLiteral("client"))));
    EXPECT_EQ(store.unavailable(), why);
}

TEST_F(OwnerCheckBus, TheLoginPasswordIsTheAccountServicesPasswordMode)
{
    EXPECT_EQ(LoginPassword::ask(connection(QStringLiteral("client"))), LoginPassword::Answer::unknown)
        << "no account service on the bus";
    FakeAccounts *accounts =
        serveVirtual<FakeAccounts>(QStringLiteral("org.freedesktop.Accounts"), QStringLiteral("/org/freedesktop/Accounts"));
    const std::pair<int, LoginPassword::Answer> cases[] = {{0, LoginPassword::Answer::set},
                                                           {1, LoginPassword::Answer::set},
                                                           {2, LoginPassword::Answer::none},
                                                           {7, LoginPassword::Answer::unknown}};
    for (const auto &[mode, answer] : cases) {
        accounts->mode = mode;
        EXPECT_EQ(LoginPassword::ask(connection(QStringLiteral("client"))), answer) << mode;
    }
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
    file.close();
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess authority;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    authority.setProcessEnvironment(environment);
    authority.start(polkitd, {QStringLiteral("--no-debug")});
    ASSERT_TRUE(authority.waitForStarted());
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("real polkit"));
        ASSERT_TRUE(client.isConnected());
        test::awaitUntil([&] {
            return client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")).value()
                || authority.state() == QProcess::NotRunning;
        });
        ASSERT_EQ(authority.state(), QProcess::Running) << authority.readAllStandardError().toStdString();
        PolkitOwnerCheck check(client);
        EXPECT_EQ(check.ask(QStringLiteral("unlock your notes")), OwnerCheck::Answer::absent);
        EXPECT_TRUE(check.unavailable());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("real polkit"));
    authority.terminate();
    authority.waitForFinished();
    bus.terminate();
    bus.waitForFinished();
}

} // namespace
} // namespace tovra
