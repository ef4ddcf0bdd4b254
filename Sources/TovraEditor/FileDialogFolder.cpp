#include "TovraEditor/FileDialogFolder.h"

#include "TovraCore/AppIdentity.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

namespace tovra::FileDialogFolder {

namespace {
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                     QStringLiteral("TovraNotes"));
}
} // namespace

QString start()
{
    const QString last = settings().value(QLatin1String(settingsKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void remember(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    settings().setValue(QLatin1String(settingsKey), QFileInfo(chosen).absolutePath());
}

void follow(QFileDialog &dialog)
{
    dialog.setDirectory(start());
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [](const QStringList &files) {
        if (!files.isEmpty())
            remember(files.front());
    });
}

} // namespace tovra::FileDialogFolder
