#include "TovraNotes/Shell/DataLocation.h"

#include "TovraCore/AppIdentity.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

namespace tovra::DataLocation {

QString directory()
{
    const QString overridden = qEnvironmentVariable("TOVRANOTES_DATA_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // The generic data folder, not AppDataLocation: that one also depends on the
    // organisation name a caller may have set.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QLatin1Char('/') + QLatin1String(AppIdentity::bundleIdentifier));
}

QString databasePath()
{
    return directory() + QStringLiteral("/tovranotes.sqlite3");
}

} // namespace tovra::DataLocation
