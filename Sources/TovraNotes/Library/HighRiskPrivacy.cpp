#include "TovraNotes/Library/HighRiskPrivacy.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Services/ResourceLibrary.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

namespace tovra {

ReadableLeftovers ReadableLeftovers::system()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), QDir::tempPath()};
}

QStringList ReadableLeftovers::urls(const QString &dataFolder) const
{
    QStringList out{ResourceLibrary::previews(dataFolder, caches), AppModel::paperThumbnails(dataFolder, caches),
                    QDir(dataFolder).filePath(QStringLiteral("Clips"))};
    // Listed unsorted: the folder's own order. An unreadable folder adds nothing.
    const QStringList scratch =
        QDir(temporary).entryList({QStringLiteral("TovraNotes-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : scratch)
        if (name.startsWith(QLatin1String("TovraNotes-")))
            out << QDir(temporary).filePath(name);
    return out;
}

void ReadableLeftovers::remove(const QString &dataFolder) const
{
    for (const QString &path : urls(dataFolder)) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            ResourceLibrary::removeFolder(path);
        else
            QFile::remove(path);
    }
}

} // namespace tovra
