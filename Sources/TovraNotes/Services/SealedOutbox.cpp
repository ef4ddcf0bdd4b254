#include "TovraNotes/Services/SealedOutbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

namespace tovra::SealedOutbox {

QString folder()
{
    return QDir(QDir::tempPath()).filePath(QCoreApplication::applicationName() + QStringLiteral(" Sealed"));
}

void removeAll(const QString &folder)
{
    QDir(folder).removeRecursively();
}

} // namespace tovra::SealedOutbox
