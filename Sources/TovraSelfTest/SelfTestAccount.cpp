/*
 * Drives the account screens against a private AccountService and writes their pictures to the
 * snapshot folder. accountScreens() first checks the wordmarks and the version line, then waits
 * for the service to learn whether its server answers, and only then builds the window. One window
 * serves all three pictures: the gate in the light and the dark palette, then the settings page in
 * the gate's place. Each picture is taken after settled(), and a failed check ends the run through
 * fail().
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Services/AccountWebSignIn.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Account/AccountGateView.h"
#include "TovraNotes/Views/Account/AccountSettingsView.h"
#include "TovraAuth/Account/AccountBranding.h"
#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace tovra::SelfTest {

namespace {

// Signing in ends at once as the user's cancel would.
class CancelledSignIn final : public AccountBrowser {
public:
    // The future is already finished when it is returned, so cancel() has nothing to stop.
    QFuture<QUrl> run(const QUrl &) override
    {
        return QtFuture::makeExceptionalFuture<QUrl>(std::make_exception_ptr(AccountError::cancelled()));
    }
    void cancel() override {}
};

// A loopback address where nothing answers: a port just bound and freed.
QUrl deadServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Port 0 above lets the system choose a free port. The number must be read before close(), as
    // a closed server reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port));
}

} // namespace

// Returns the reason the wordmark can't be used, or nothing when it is fine.
std::optional<QString> wordmarkProblem(const std::optional<QString> &path, const QString &applicationDir)
{
    // Inside the application: a compiled-in resource, or a file under the executable's prefix.
    bool inside = path && path->startsWith(QLatin1String(":/"));
    if (path && !inside) {
        // canonicalFilePath() resolves links and "..", and is empty for a file that doesn't exist.
        // An empty prefix must be refused, since "/" alone would match any absolute path. The
        // added slash makes it a folder match: with the executable in /opt/app/bin the prefix is
        // /opt/app, which takes in /opt/app/share/x.png but not /opt/app2/x.png.
        const QString file = QFileInfo(*path).canonicalFilePath();
        const QString prefix = QFileInfo(QDir(applicationDir).filePath(QStringLiteral(".."))).canonicalFilePath();
        inside = !file.isEmpty() && !prefix.isEmpty() && file.startsWith(prefix + QLatin1Char('/'));
    }
    if (!inside)
        return QStringLiteral("not inside the application");
    // Reached only when `inside` is true, which needs a path, so the dereference is valid.
    const QImage image(*path);
    if (image.isNull())
        return QStringLiteral("unreadable");
    if (image.width() != 1200)
        return QStringLiteral("%1 pixels wide").arg(image.width());
    return std::nullopt;
}

Task<> accountScreens()
{
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    for (const bool dark : {false, true}) {
        // Only whether there is a problem counts here; its text isn't printed.
        if (wordmarkProblem(AccountBranding::wordmarkPath(dark), QCoreApplication::applicationDirPath()))
            fail(QStringLiteral("the %1 Quandel wordmark isn't in the app").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    const std::optional<QString> version = AccountBranding::versionLine();
    if (!version)
        fail(QStringLiteral("no version in the app's Info.plist"));

    // Its own service: no keyring, settings in a scratch file, a server where nothing answers.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        fail(QStringLiteral("no defaults suite"));
    Settings defaults(std::make_unique<QSettings>(
        scratch.filePath(QStringLiteral("TovraNotesSelfTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QStringLiteral(".ini")),
        QSettings::IniFormat));
    AccountService::Parts parts;
    parts.client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(deadServer()),
                                                   std::make_shared<MemoryAccountVault>(), std::make_shared<CurlTransport>());
    // A plain pointer: `defaults` is declared before the service and so outlives it.
    parts.defaults = &defaults;
    parts.settingsCopy = std::make_shared<MemorySettingsCopyStore>();
    parts.browser = std::make_shared<CancelledSignIn>();
    parts.selfTest = false;
    AccountService service(std::move(parts));
    service.show(AccountGate::Decision::ask(false));
    // Either answer will do, reachable or not; the wait is for the optional to be filled, so the
    // gate isn't pictured while the service is still asking. The limit is 600 polls of 25 ms, 15
    // seconds before scaling. The probe captures just a reference, which has no destructor, so it
    // may be written inside the co_await.
    co_await waitFor(QStringLiteral("the service's answer"), [&service] { return service.reachability().has_value(); });

    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Sign In"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *gate = new AccountGateView(service, window);
    layout->addWidget(gate);
    window->resize(900, 780);
    // Subtracts half of 900 × 780 to centre the window: an available area of 1920 × 1040 at the
    // origin has its centre at (959, 519), which puts the corner at (509, 129). Without a screen
    // the window isn't moved.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(450, 390));
    window->show();
    window->raise();
    window->activateWindow();
    // The window alone in each appearance's palette, the application's left as it is.
    for (const bool dark : {false, true}) {
        window->setPalette(dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette());
        // A new palette shows only once the widgets have handled the change and repainted, so the
        // picture has to wait for that.
        co_await settled(QStringLiteral("the account gate in its palette"));
        snapshot(window, folder, QStringLiteral("30-account-gate-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    // The loop ends on the dark palette, and the settings page is pictured in the light one.
    window->setPalette(AppearanceController::lightPalette());
    // Deleting the gate also takes it out of the layout, which leaves the whole window to the
    // page. The page keeps its fixed 760 × 420 and is centred within the 900 × 780.
    delete gate;
    auto *page = new AccountSettingsView(service, window);
    page->setFixedSize(760, 420);
    layout->addWidget(page, 0, Qt::AlignCenter);
    co_await settled(QStringLiteral("the picture 30-account-settings"));
    snapshot(window, folder, QStringLiteral("30-account-settings"));
    window->close();
    // The version is certain to be present here, as the check near the top doesn't let the run go
    // on without it.
    say(QStringLiteral("account screens (") + *version + QStringLiteral(") written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
