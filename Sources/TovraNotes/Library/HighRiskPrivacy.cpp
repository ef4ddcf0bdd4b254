/*
 * Keeps traces of the library off the desktop while the high-risk mode is on, and finds readable
 * leftovers for removal. begin() sets a process-wide flag and, in the application itself, clears
 * what earlier use left behind through forgetSystemState(), which rewrites the recent files list
 * with prunedRecentFiles(). applyExports() doesn't read that flag: it works from the open
 * library's role and export setting, so it must run again whenever either changes.
 * ReadableLeftovers uses neither and depends only on its own paths and owner.
 */
#include "TovraNotes/Library/HighRiskPrivacy.h"

#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Tasks/UserNotificationClient.h"
#include "TovraNotes/Services/ResourceLibrary.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>

#include "TovraCore/AppIdentity.h"
#include "TovraEditor/FileDialogFolder.h"
#include "TovraPlatform/PrivateFiles.h"
#include "TovraText/AppPasteboard.h"

#include <sys/stat.h>

namespace tovra {

namespace HighRiskPrivacy {

namespace {
// Set by begin() and cleared nowhere here, so the mode's measures last as long as the process. It
// has no lock, hence the main thread rule.
bool g_active = false;
} // namespace

bool active()
{
    return g_active;
}

bool isApp()
{
    // The variable counts as soon as it is set, even to an empty value.
    return QCoreApplication::applicationName() == QLatin1String("TovraNotes")
        && !qEnvironmentVariableIsSet("TOVRANOTES_SELF_TEST");
}

void begin()
{
    // Where the dialogs of either library chose things stays in this process, which a lock ends.
    FileDialogFolder::keepInMemory(true);
    // The folder switch above runs on every call, the rest only on the first.
    if (g_active)
        return;
    // Set before the check for the application, so active() is also true in a self-test run, where
    // the steps below are skipped.
    g_active = true;
    if (!isApp())
        return;
    // The desktop's own file dialogs record what they open among the recently used files; Qt's don't.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // Widgets exist only under a QApplication; with another kind of application object, or none
    // yet, the cast gives null.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        guardWindows(QApplication::topLevelWidgets());
    forgetSystemState();
}

void guardWindows(const QList<QWidget *> &)
{
    // Neither X11 nor Wayland lets a window refuse capture, and Qt saves no window state of
    // its own: there is nothing to change on a window here.
}

QByteArray prunedRecentFiles(const QByteArray &xbel, const QString &application)
{
    QString text = QString::fromUtf8(xbel);
    // The whitespace required after the name keeps a bookmark:application element from being taken
    // for the start of a bookmark. The match includes the indentation and the line break, so a
    // dropped bookmark leaves no blank line.
    static const QRegularExpression bookmark(QStringLiteral("[ \\t]*<bookmark\\s.*?</bookmark>\\s*\\n?"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entry(QStringLiteral("<bookmark:application\\s[^>]*>"));
    // Escaped because the name stands in an XML attribute. The closing quote makes it an exact
    // match: TovraNotes doesn't match an entry named TovraNotes2.
    const QString ours = QStringLiteral("name=\"%1\"").arg(application.toHtmlEscaped());
    QString out;
    qsizetype from = 0;
    for (auto blocks = bookmark.globalMatch(text); blocks.hasNext();) {
        const QRegularExpressionMatch block = blocks.next();
        out += QStringView(text).mid(from, block.capturedStart() - from);
        from = block.capturedEnd();
        QString kept = block.captured();
        int others = 0;
        bool mine = false;
        for (auto apps = entry.globalMatch(block.captured()); apps.hasNext();) {
            const QRegularExpressionMatch app = apps.next();
            if (app.captured().contains(ours)) {
                mine = true;
                kept.remove(app.captured());
            } else {
                ++others;
            }
        }
        // A bookmark without our entry is copied back unchanged. One recorded by us and one other
        // program has others at 1 and stays without our entry; one recorded by us alone has others
        // at 0 and is left out.
        if (!mine)
            out += block.captured();
        else if (others > 0)
            out += kept;
    }
    // The rest after the last bookmark; without any bookmark from is still 0 and the whole text
    // comes back.
    out += QStringView(text).mid(from);
    return out.toUtf8();
}

void forgetSystemState()
{
    // Everything below works on the user's real caches, notifications and recent files, which a
    // self-test must leave alone.
    if (!isApp())
        return;
    FileDialogFolder::forget();
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Every library's previews, not only this one's.
    ResourceLibrary::removeFolder(QDir(caches).filePath(QString::fromLatin1(AppIdentity::bundleIdentifier)
                                                        + QStringLiteral("/Previews")));
    // The notifications this process showed or still means to show go too.
    if (AppModel *model = AppEnvironment::model()) {
        if (auto *client = qobject_cast<UserNotificationClient *>(model->reminders().client())) {
            // A set, so a key that is both pending and delivered is passed on once.
            const QSet<QString> keys = client->desktop().pendingKeys() + client->desktop().deliveredKeys();
            client->desktop().remove(QStringList(keys.begin(), keys.end()));
        }
    }
    const QString recent = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(QStringLiteral("recently-used.xbel"));
    QFile file(recent);
    // No list, or an unreadable one, ends the method here. A new step that doesn't concern the
    // list belongs above this point.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray before = file.readAll();
    file.close();
    const QByteArray after = prunedRecentFiles(before, QStringLiteral("TovraNotes"));
    if (after == before)
        return;
    // QSaveFile writes beside the list and replaces it only on commit(), so after a failed or
    // short write the old list stays whole.
    QSaveFile out(recent);
    if (out.open(QIODevice::WriteOnly) && out.write(after) == after.size())
        out.commit();
}

void applyExports(AppModel &model)
{
    const std::optional<HighRiskRole> role = model.presentation().highRisk();
    // With no role, or in the other library, this is false and the general rules below apply.
    const bool inPrivate = role == HighRiskRole::privateVault;
    const bool allowed = model.presentation().exportsAllowed();
    const AppPasteboard::Policy wanted = !inPrivate ? AppPasteboard::Policy::general
                                         : allowed  ? AppPasteboard::Policy::thisMacBriefly
                                                    : AppPasteboard::Policy::keptInApp;
    if (wanted != AppPasteboard::policy()) {
        // Cleared before the switch, so nothing copied under the old policy is carried into the
        // new one. An unchanged policy leaves the clipboard as it is.
        AppPasteboard::clear();
        AppPasteboard::set(wanted);
    }
    model.resources().readableCopies = !inPrivate ? ResourceLibrary::ReadableCopies::once
                                       : allowed  ? ResourceLibrary::ReadableCopies::everyTime
                                                  : ResourceLibrary::ReadableCopies::refused;
}

} // namespace HighRiskPrivacy

ReadableLeftovers ReadableLeftovers::system()
{
    // The owner isn't named here and so takes its default, the effective user of this process.
    return {QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), QDir::tempPath()};
}

QStringList ReadableLeftovers::urls(const QString &dataFolder) const
{
    // These three are listed without checking that they exist or who owns them; only the temporary
    // entries below are checked.
    QStringList out{ResourceLibrary::previews(dataFolder, caches), AppModel::paperThumbnails(dataFolder, caches),
                    QDir(dataFolder).filePath(QStringLiteral("Clips"))};
    // Listed unsorted: the folder's own order. An unreadable folder adds nothing.
    const QStringList scratch =
        QDir(temporary).entryList({QStringLiteral("TovraNotes-*"), QStringLiteral("Printed")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The private scratch folders of each user (one a process beside someone else's entry of the
    // first name) have these forms; the sweep at start looks after ours.
    static const QRegularExpression privateRoot(QStringLiteral("^TovraNotes-[0-9]+(-[A-Za-z0-9]{6})?$"));
    for (const QString &name : scratch) {
        // QDir matches name filters without regard to case, so this exact comparison drops an
        // entry such as "printed".
        if (!name.startsWith(QLatin1String("TovraNotes-")) && name != QLatin1String("Printed"))
            continue;
        // Skips TovraNotes-1000 and TovraNotes-1000-aB3dE9, but lets TovraNotes-export through to
        // the owner check.
        if (privateRoot.match(name).hasMatch())
            continue;
        const QString path = QDir(temporary).filePath(name);
        struct stat st;
        // lstat() looks at the entry itself, so a link counts by its own owner and not its
        // target's. An entry gone since the listing fails here and is left out.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == owner)
            out << path;
    }
    return out;
}

void ReadableLeftovers::remove(const QString &dataFolder) const
{
    PrivateFiles::RemoveOptions options;
    options.owner = owner;
    for (const QString &path : urls(dataFolder))
        PrivateFiles::removeTree(path, options);
}

} // namespace tovra
