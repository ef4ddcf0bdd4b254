#include "../Support/ScreenCheck.h"
#include "TestSupport.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraNotes/Services/BrowserHosts.h"
#include "TovraNotes/Views/Settings/WebClipperSettingsView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

const BrowserHosts::Browser &browser(const char *id)
{
    for (const BrowserHosts::Browser &b : BrowserHosts::all())
        if (b.id == QLatin1String(id))
            return b;
    throw std::logic_error("no such browser");
}

struct Homes {
    QTemporaryDir dir;
    BrowserHosts::Bases bases{dir.filePath("config"), dir.filePath("home")};
    void install(const char *id) { QDir().mkpath(BrowserHosts::base(browser(id), bases)); }
    void writeManifest(const char *id, const QByteArray &bytes)
    {
        const QString path = BrowserHosts::manifestPath(browser(id), bases);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

JSONValue manifestOf(const Homes &homes, const char *id)
{
    QFile file(BrowserHosts::manifestPath(browser(id), homes.bases));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return JSONValue::decode(file.readAll());
}

// Each installed browser's row as "<name>: <buttons>", then the lone texts of the section.
QStringList rows(WebClipperSettingsView &view)
{
    QStringList out;
    for (const BrowserHosts::Browser &b : BrowserHosts::all()) {
        auto *row = view.findChild<QWidget *>("browser-" + b.id);
        if (!row)
            continue;
        QStringList buttons;
        for (auto *button : row->findChildren<QPushButton *>())
            buttons << button->text();
        out << b.id + ": " + buttons.join(",");
    }
    if (view.findChild<QPushButton *>("connectAll"))
        out << "Connect All";
    return out;
}

} // namespace

TEST(BrowserHosts, ManifestsByFamily)
{
    Homes homes;
    const QStringList chrome{"bbbb", "aaaa"}, firefox{"clipper@tovranotes.app"};
    ASSERT_TRUE(BrowserHosts::connect(browser("firefox"), homes.bases, "/opt/tovranotes", chrome, firefox));
    const JSONValue fox = manifestOf(homes, "firefox");
    EXPECT_EQ(fox.find("allowed_origins"), nullptr);
    EXPECT_EQ(*fox.find("allowed_extensions"), JSONValue(JSONValue::Array{JSONValue("clipper@tovranotes.app")}));
    EXPECT_EQ(*fox.find("name"), JSONValue(QStringLiteral("app.tovranotes.tovranotes.clipper")));
    EXPECT_TRUE(QFileInfo::exists(homes.dir.filePath("home/.mozilla/native-messaging-hosts")));

    ASSERT_TRUE(BrowserHosts::connect(browser("brave"), homes.bases, "/old", chrome, firefox));
    ASSERT_TRUE(BrowserHosts::connect(browser("brave"), homes.bases, "/opt/tovranotes", chrome, firefox));
    const JSONValue brave = manifestOf(homes, "brave");
    EXPECT_EQ(brave.find("allowed_extensions"), nullptr);
    EXPECT_EQ(*brave.find("allowed_origins"), JSONValue(JSONValue::Array{JSONValue("chrome-extension://aaaa/"),
                                                                         JSONValue("chrome-extension://bbbb/")}));
    EXPECT_EQ(*brave.find("path"), JSONValue("/opt/tovranotes"));
    EXPECT_TRUE(QFileInfo::exists(homes.dir.filePath("config/BraveSoftware/Brave-Browser/NativeMessagingHosts")));

    EXPECT_TRUE(BrowserHosts::disconnect(browser("chromium"), homes.bases)) << "no manifest is no error";
    EXPECT_TRUE(BrowserHosts::disconnect(browser("brave"), homes.bases));
    EXPECT_FALSE(QFileInfo::exists(BrowserHosts::manifestPath(browser("brave"), homes.bases)));
}

TEST(WebClipperSettings, RowsFollowFoldersAndManifests)
{
    Homes homes;
    const QString self = "/opt/tovranotes/bin/tovranotes";
    WebClipperSettingsView view(homes.bases, self);
    view.refresh();
    EXPECT_EQ(rows(view), QStringList{});
    EXPECT_TRUE(view.findChild<QLabel *>()) ;

    homes.install("chromium");
    view.refresh();
    EXPECT_EQ(rows(view), QStringList{"chromium: Connect"});

    homes.install("firefox");
    homes.install("edge");
    homes.writeManifest("edge", R"({"path":5})");
    homes.writeManifest("firefox", "[1]");
    view.refresh();
    EXPECT_EQ(rows(view), (QStringList{"chromium: Connect", "edge: Connect", "firefox: Connect", "Connect All"}));

    view.connectAll();
    EXPECT_EQ(rows(view), (QStringList{"chromium: Disconnect", "edge: Disconnect", "firefox: Disconnect"}));

    homes.writeManifest("edge", R"({"path":"/elsewhere/tovranotes"})");
    view.refresh();
    EXPECT_EQ(rows(view), (QStringList{"chromium: Disconnect", "edge: Use This Copy", "firefox: Disconnect",
                                       "Connect All"}));

    view.disconnectBrowser(browser("firefox"));
    EXPECT_EQ(rows(view)[2], "firefox: Connect");
}

TEST(WebClipperSettings, FailedConnectThenAGoodOne)
{
    Homes homes;
    homes.install("chromium");
    // A file where the manifests' folder belongs.
    QFile blocker(BrowserHosts::base(browser("chromium"), homes.bases) + "/NativeMessagingHosts");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WebClipperSettingsView view(homes.bases, "/opt/tovranotes");
    view.connectBrowser(browser("chromium"));
    EXPECT_EQ(view.failure(), "TovraNotes couldn't change the browser's settings folder.");
    blocker.remove();
    view.connectBrowser(browser("chromium"));
    EXPECT_EQ(view.failure(), std::nullopt);
}

TEST(WebClipperSettings, Screenshot)
{
    Homes homes;
    const QString self = "/opt/tovranotes/bin/tovranotes";
    for (const char *id : {"chrome", "chromium", "firefox"})
        homes.install(id);
    ASSERT_TRUE(BrowserHosts::connect(browser("chromium"), homes.bases, self, {"aaaa"}, {}));
    ASSERT_TRUE(BrowserHosts::connect(browser("chrome"), homes.bases, "/other/tovranotes", {"aaaa"}, {}));
    WebClipperSettingsView view(homes.bases, self);
    view.setFixedSize(760, 520);
    view.show();
    QCoreApplication::processEvents();
    // The desktop action is named where a user looks for it.
    const auto *others = view.findChild<QLabel *>("otherApps");
    ASSERT_TRUE(others);
    EXPECT_TRUE(others->text().contains("New TovraNotes Note with Selection"));
    EXPECT_TRUE(saveScreen(view, QStringLiteral("settings-web-clipper.png"), Widths::asShown));
}

// Every browser there is installed, two of them connected to another copy, the extension's
// steps shown and a browser that can't be connected: every row and text shows whole, the
// sections scroll, and the failure line is in view, in light and dark.
TEST(WebClipperSettings, EveryBrowserTheExtensionAndAFailureFitThePane)
{
    Homes homes;
    const QString self = "/opt/tovranotes/bin/tovranotes";
    for (const BrowserHosts::Browser &b : BrowserHosts::all())
        homes.install(b.id.toLatin1().constData());
    ASSERT_TRUE(BrowserHosts::connect(browser("chromium"), homes.bases, self, {"aaaa"}, {}));
    ASSERT_TRUE(BrowserHosts::connect(browser("chrome"), homes.bases, "/other/tovranotes", {"aaaa"}, {}));
    ASSERT_TRUE(BrowserHosts::connect(browser("firefox"), homes.bases, "/other/tovranotes", {}, {"x@y"}));
    // A file where Vivaldi's manifests' folder belongs.
    QFile blocker(BrowserHosts::base(browser("vivaldi"), homes.bases) + "/NativeMessagingHosts");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString extension = homes.dir.filePath("Clipper");
    ASSERT_TRUE(QDir().mkpath(extension));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::optional<test::DarkScheme> scheme;
        if (dark)
            scheme.emplace();
        WebClipperSettingsView view(homes.bases, self, extension);
        view.setFixedSize(760, 520);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.findChild<QPushButton *>("showExtension"));
        ASSERT_EQ(rows(view).size(), 8) << "seven browsers and Connect All";
        view.findChild<QWidget *>("browser-vivaldi")->findChild<QPushButton *>()->click();
        ASSERT_EQ(view.failure(), "TovraNotes couldn't change the browser's settings folder.");
        test::settleLayouts();
        const QLabel *failure = view.findChild<QLabel *>("failure");
        ASSERT_TRUE(failure && failure->isVisible());
        const QRect shown(failure->mapTo(&view, QPoint(0, 0)), failure->size());
        EXPECT_TRUE(view.rect().contains(shown)) << "the failure line is out of view";
        EXPECT_TRUE(saveScreen(view, dark ? QStringLiteral("settings-web-clipper-all-dark.png")
                                          : QStringLiteral("settings-web-clipper-all.png"),
                               Widths::asShown));
    }
}
