// The desktop's colour scheme and accent colour followed live from its settings portal, in a
// process of its own as the application starts: whether the slot's D-Bus types are registered by
// then depends on what ran before, so the test process's own history must not decide it.
#include "../Support/EventWait.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Support/ColorScheme.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtWidgets/QApplication>

#include <cstdlib>

using namespace tovra;
using namespace tovra::test;

namespace {

constexpr const char *childEnv = "TOVRA_DESKTOP_SETTINGS_CHILD";

QDBusVariant accentValue(double r, double g, double b)
{
    QDBusArgument rgb;
    rgb.beginStructure();
    rgb << r << g << b;
    rgb.endStructure();
    return QDBusVariant(QVariant::fromValue(rgb));
}

// Answers the scheme "light" and a green accent, then, once the answer is out, says both changed:
// dark, and an orange accent. Only a listener whose match rule is in place hears the changes.
class FakeDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != u"org.freedesktop.appearance")
            return QDBusVariant(QString());
        if (key == u"color-scheme") {
            QTimer::singleShot(0, this, [this] {
                emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                    QDBusVariant(1u));
            });
            return QDBusVariant(QVariant::fromValue(QDBusVariant(2u)));
        }
        if (key == u"accent-color") {
            QTimer::singleShot(0, this, [this] {
                emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                    accentValue(1.0, 0.5, 0.0));
            });
            return QDBusVariant(QVariant::fromValue(accentValue(0.0, 0.5, 0.25)));
        }
        return QDBusVariant(QString());
    }
signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

// The child's side: the application's appearance on "Use System Setting" over the session bus,
// as the launch makes it. Exits 0 once the palette is dark with the orange accent. Disabled so
// that only the test below runs it, in its child.
TEST(DesktopSettingsChild, DISABLED_FollowsTheLiveChanges)
{
    if (qEnvironmentVariableIsEmpty(childEnv))
        GTEST_SKIP() << "run by DesktopSettings.AChangeIsFollowedWhateverTheAccessibilitySetup only";
    Settings().setAppearance(QStringLiteral("system"));
    AppearanceController appearance(std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus()));
    appearance.start(std::make_unique<Settings>());
    const QColor orange = QColor::fromRgbF(1.0f, 0.5f, 0.0f);
    const auto followed = [&] {
        const QPalette p = QApplication::palette();
        return p.color(QPalette::Window) == AppearanceController::darkPalette().color(QPalette::Window)
            && p.color(QPalette::Highlight) == orange;
    };
    // The cap only ends a broken run; the child's parent reads what it says.
    (void)tovra::test::runEventsUntil(followed, 30000);
    const QPalette p = QApplication::palette();
    std::fprintf(stderr, "window %s, highlight %s\n", qPrintable(p.color(QPalette::Window).name()),
                 qPrintable(p.color(QPalette::Highlight).name()));
    std::fflush(stderr);
    std::_Exit(followed() ? 0 : 2);
}

class DesktopSettings : public PrivateBusFixture {};

TEST_F(DesktopSettings, AChangeIsFollowedWhateverTheAccessibilitySetup)
{
    serve<FakeDesktopPortal>(QStringLiteral("org.freedesktop.portal.Desktop"),
                             QStringLiteral("/org/freedesktop/portal/desktop"));
    struct Case {
        const char *setup;
        std::optional<QByteArray> bridge; // QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    };
    // The private bus has no accessibility bus service, and no AT_SPI_BUS_ADDRESS is given.
    const Case cases[] = {
        {"no accessibility bus", std::nullopt},
        {"the bridge forced on, no accessibility bus", QByteArrayLiteral("1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childEnv), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        if (c.bridge)
            env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QString::fromLatin1(*c.bridge));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_filter=DesktopSettingsChild.*"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        // Waiting for the child's exit: it ends on its own, followed or not.
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }
}

#include "DesktopSettingsTests.moc"
