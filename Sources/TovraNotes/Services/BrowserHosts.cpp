/*
 * Works out where each supported browser looks for its native-messaging host manifest, and writes,
 * removes or inspects that file. The paths come from a Browser entry joined to a Bases value, and
 * connect(), disconnect() and status() share manifestPath(), so they agree on the file. No state
 * is kept between calls: status() reads the disk again each time.
 */
#include "TovraNotes/Services/BrowserHosts.h"

#include "TovraCore/AppIdentity.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace tovra {

BrowserHosts::Bases BrowserHosts::Bases::user()
{
    const QString home = QDir::homePath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules have a relative value ignored, so "config" falls back to
    // ~/.config just as an unset variable does.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = home + QStringLiteral("/.config");
    return Bases{config, home};
}

const QStringList &BrowserHosts::chromeExtensionIDs()
{
    // Split once, on first use. Empty parts are skipped, so a trailing comma in the build's list
    // adds no blank id.
    static const QStringList ids =
        QString::fromUtf8(TOVRA_CLIPPER_CHROME_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return ids;
}

const QStringList &BrowserHosts::firefoxExtensionIDs()
{
    static const QStringList ids =
        QString::fromUtf8(TOVRA_CLIPPER_FIREFOX_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return ids;
}

const std::vector<BrowserHosts::Browser> &BrowserHosts::all()
{
    // The folder is joined to a base as it stands and may hold a slash, as Brave's does. The last
    // field picks the home folder over the config folder, and also the manifest's form.
    static const std::vector<Browser> browsers{
        {QStringLiteral("chrome"), QStringLiteral("Google Chrome"), QStringLiteral("google-chrome"), false},
        {QStringLiteral("chrome-beta"), QStringLiteral("Google Chrome Beta"), QStringLiteral("google-chrome-beta"), false},
        {QStringLiteral("chromium"), QStringLiteral("Chromium"), QStringLiteral("chromium"), false},
        {QStringLiteral("edge"), QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge"), false},
        {QStringLiteral("brave"), QStringLiteral("Brave"), QStringLiteral("BraveSoftware/Brave-Browser"), false},
        {QStringLiteral("vivaldi"), QStringLiteral("Vivaldi"), QStringLiteral("vivaldi"), false},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral(".mozilla"), true},
    };
    return browsers;
}

QString BrowserHosts::hostName() { return QString::fromLatin1(AppIdentity::bundleIdentifier).toLower() + QStringLiteral(".clipper"); }

QString BrowserHosts::base(const Browser &browser, const Bases &bases)
{
    return (browser.isFirefox ? bases.home : bases.config) + QLatin1Char('/') + browser.folder;
}

QString BrowserHosts::manifestPath(const Browser &browser, const Bases &bases)
{
    // With a config base of /home/u/.config, chrome gives
    // /home/u/.config/google-chrome/NativeMessagingHosts/<hostName()>.json, while firefox gives
    // /home/u/.mozilla/native-messaging-hosts/<hostName()>.json.
    return base(browser, bases)
           + (browser.isFirefox ? QStringLiteral("/native-messaging-hosts/") : QStringLiteral("/NativeMessagingHosts/"))
           + hostName() + QStringLiteral(".json");
}

JSONValue BrowserHosts::manifest(const Browser &browser, const QString &executable, const QStringList &chromeIDs,
                                 const QStringList &firefoxIDs)
{
    // The name has to equal the file's base name, which is why both come from hostName().
    JSONValue::Object object{{QStringLiteral("name"), JSONValue(hostName())},
                             {QStringLiteral("description"), JSONValue("TovraNotes Web Clipper")},
                             {QStringLiteral("path"), JSONValue(executable)},
                             {QStringLiteral("type"), JSONValue("stdio")}};
    JSONValue::Array allowed;
    QStringList ids = browser.isFirefox ? firefoxIDs : chromeIDs;
    // Sorted so that the same ids give the same manifest whatever order they were passed in.
    std::sort(ids.begin(), ids.end());
    for (const QString &id : ids)
        allowed.push_back(browser.isFirefox ? JSONValue(id)
                                            : JSONValue(QStringLiteral("chrome-extension://") + id + QLatin1Char('/')));
    object.insert_or_assign(browser.isFirefox ? QStringLiteral("allowed_extensions") : QStringLiteral("allowed_origins"),
                            JSONValue(std::move(allowed)));
    return object;
}

bool BrowserHosts::connect(const Browser &browser, const Bases &bases, const QString &executable,
                           const QStringList &chromeIDs, const QStringList &firefoxIDs)
{
    const QString path = manifestPath(browser, bases);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it in commit(). A return before that drops
    // the temporary file and leaves an earlier manifest as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = manifest(browser, executable, chromeIDs, firefoxIDs).encoded(true);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    qCInfo(logClipper, "CLIP_BROWSER_CONNECTED %s", qPrintable(browser.id));
    return true;
}

bool BrowserHosts::disconnect(const Browser &browser, const Bases &bases)
{
    const QString path = manifestPath(browser, bases);
    // isFile() follows links and is false for a dangling one, so links are asked about separately.
    // Removing a link leaves its target alone.
    if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

BrowserHosts::Status BrowserHosts::status(const Browser &browser, const Bases &bases, const QString &executable)
{
    // The browser's own folder stands for the browser being there, so this is asked before the
    // manifest is looked at.
    if (!QFileInfo::exists(base(browser, bases)))
        return {Status::Kind::absent, {}};
    QFile file(manifestPath(browser, bases));
    if (!file.open(QIODevice::ReadOnly))
        return {Status::Kind::notConnected, {}};
    std::optional<QString> path;
    try {
        // At most 1 MiB is read. JSON that doesn't decode leaves the path unset and counts as not
        // connected, the same as a manifest without a path.
        const JSONValue value = JSONValue::decode(file.read(1 << 20), 192);
        const JSONValue *member = value.find(QStringLiteral("path"));
        path = member ? member->stringValue() : std::nullopt;
    } catch (const JSONError &) {
    } catch (const TooDeeplyNested &) {
    }
    if (!path)
        return {Status::Kind::notConnected, {}};
    // An exact text comparison: the same program named through a link or another spelling of its
    // path counts as another copy.
    if (*path == executable)
        return {Status::Kind::connected, {}};
    return {Status::Kind::otherCopy, *path};
}

} // namespace tovra
