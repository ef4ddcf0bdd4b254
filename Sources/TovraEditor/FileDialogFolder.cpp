/*
 * Picks the folder a file dialog opens in and records where the user's choice was made. follow()
 * ties the two together for one dialog: start() sets its folder, and its filesSelected signal
 * leads to remember(). Both go through g_inMemory, which decides between the settings and
 * g_memory.
 */
#include "TovraEditor/FileDialogFolder.h"

#include "TovraCore/AppIdentity.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

#include <optional>

namespace tovra::FileDialogFolder {

namespace {
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                     QStringLiteral("TovraNotes"));
}

// Where Qt's widget dialog keeps the folders it visited, written when each dialog goes.
QSettings qtDialogSettings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("QtProject"));
}

const QString qtDialogKeys[] = {QStringLiteral("FileDialog/history"), QStringLiteral("FileDialog/lastVisited")};

bool g_inMemory = false;
QString g_memory; // the last choice's folder while g_inMemory
} // namespace

QString start()
{
    // The stored folder may have been deleted or be on a drive that is gone, so it is checked at
    // every call.
    const QString last = g_inMemory ? g_memory : settings().value(QLatin1String(settingsKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void remember(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    // The parent of the choice: "/a/b/c.txt" and a chosen folder "/a/b/c" both give "/a/b".
    const QString folder = QFileInfo(chosen).absolutePath();
    if (g_inMemory)
        g_memory = folder;
    else
        settings().setValue(QLatin1String(settingsKey), folder);
}

void follow(QFileDialog &dialog)
{
    dialog.setDirectory(start());
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [](const QStringList &files) {
        if (!files.isEmpty())
            remember(files.front());
    });
    // The mode is read once, when the dialog is set up; switching it later doesn't change whether
    // this dialog restores Qt's keys.
    if (!g_inMemory)
        return;
    // The dialog writes the folders it visited as it goes: what was there before is put back.
    std::vector<std::optional<QVariant>> before;
    QSettings qt = qtDialogSettings();
    for (const QString &key : qtDialogKeys)
        before.push_back(qt.contains(key) ? std::optional(qt.value(key)) : std::nullopt);
    // destroyed comes from QObject's destructor, after QFileDialog's own has saved its state, so
    // the restored values are written last. Keys that were absent are removed, not left empty.
    QObject::connect(&dialog, &QObject::destroyed, [before] {
        QSettings after = qtDialogSettings();
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i])
                after.setValue(qtDialogKeys[i], *before[i]);
            else
                after.remove(qtDialogKeys[i]);
        }
    });
}

void keepInMemory(bool on)
{
    if (on == g_inMemory)
        return;
    g_inMemory = on;
    // Cleared on every real switch, so no folder carries over from one spell in memory to the
    // next.
    g_memory.clear();
}

bool keptInMemory()
{
    return g_inMemory;
}

void forget()
{
    settings().remove(QLatin1String(settingsKey));
    QSettings qt = qtDialogSettings();
    for (const QString &key : qtDialogKeys)
        qt.remove(key);
}

} // namespace tovra::FileDialogFolder
