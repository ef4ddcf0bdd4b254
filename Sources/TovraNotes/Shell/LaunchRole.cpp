/*
 * Sorts a process into its role from its argument list alone. chooseRole() looks for the job
 * worker switch first and asks ClipCaller::from() only when that is absent.
 */
#include "TovraNotes/Shell/LaunchRole.h"

#include "TovraNotes/Services/BrowserHosts.h"

namespace tovra {

namespace {
const QString chromiumPrefix = QStringLiteral("chrome-extension://");

QString trimmedSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
} // namespace

const QStringList &ClipCaller::allowedFirefoxIdentifiers()
{
    return BrowserHosts::firefoxExtensionIDs();
}

const QStringList &ClipCaller::allowedChromeIdentifiers()
{
    return BrowserHosts::chromeExtensionIDs();
}

bool ClipCaller::isAllowed() const
{
    return (family == Family::chromium ? allowedChromeIdentifiers() : allowedFirefoxIdentifiers()).contains(identifier);
}

std::optional<ClipCaller> ClipCaller::from(const QStringList &arguments)
{
    if (arguments.size() >= 2 && arguments[1].startsWith(chromiumPrefix))
        return ClipCaller{Family::chromium, trimmedSlashes(arguments[1].mid(chromiumPrefix.size()))};
    // Here the list is checked at once: a path ending ".json" with some other argument after it is
    // an ordinary start and has to stay windowed.
    if (arguments.size() >= 3 && arguments[1].endsWith(QStringLiteral(".json"))
        && allowedFirefoxIdentifiers().contains(arguments[2]))
        return ClipCaller{Family::firefox, arguments[2]};
    return std::nullopt;
}

LaunchRole chooseRole(const QStringList &arguments)
{
    if (arguments.contains(QString::fromLatin1(JobWorker::argument)))
        return LaunchRole::jobWorker;
    if (ClipCaller::from(arguments))
        return LaunchRole::clipHost;
    return LaunchRole::windowed;
}

} // namespace tovra
