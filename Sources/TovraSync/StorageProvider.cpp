/*
 * Holds the fixed facts about each kind of storage place, the rule for repository paths and the
 * default behaviour of StorageProvider. The kind functions are switches over one enum, and
 * fromRawValue() inverts rawValue() by searching allCases, so a new kind must be added to that
 * array as well as to the switches. The defaults let a simple provider implement only the plain
 * calls: prepared writes fall back to write(), and folder-limited changes are filtered from the
 * full set.
 */
#include "TovraSync/StorageProvider.h"

#include <QtCore/QList>
#include <QtCore/QStringView>

namespace tovra {

namespace StorageProviderKinds {

// The stored form of a kind, used in the saved configuration: changing a word makes existing files
// decode as damaged.
QString rawValue(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local: return QStringLiteral("local");
    case StorageProviderKind::dropbox: return QStringLiteral("dropbox");
    case StorageProviderKind::oneDrive: return QStringLiteral("oneDrive");
    case StorageProviderKind::box: return QStringLiteral("box");
    case StorageProviderKind::iCloud: return QStringLiteral("iCloud");
    case StorageProviderKind::quandelCloud: return QStringLiteral("quandelCloud");
    case StorageProviderKind::folder: return QStringLiteral("folder");
    }
    return {};
}

// The match is case-sensitive: "dropbox" is found, "Dropbox" is not.
std::optional<StorageProviderKind> fromRawValue(const QString &raw)
{
    for (StorageProviderKind kind : allCases)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString title(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local: return QStringLiteral("Local");
    case StorageProviderKind::dropbox: return QStringLiteral("Dropbox");
    case StorageProviderKind::oneDrive: return QStringLiteral("Microsoft OneDrive");
    case StorageProviderKind::box: return QStringLiteral("Box");
    case StorageProviderKind::iCloud: return QStringLiteral("iCloud");
    case StorageProviderKind::quandelCloud: return QStringLiteral("Quandel Cloud");
    case StorageProviderKind::folder: return QStringLiteral("Folder");
    }
    return {};
}

QString summary(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local:
        return QStringLiteral("Store TovraNotes only on this computer. No account or internet connection is required.");
    case StorageProviderKind::dropbox: return QStringLiteral("Store and synchronize your TovraNotes data using Dropbox.");
    case StorageProviderKind::oneDrive:
        return QStringLiteral("Store and synchronize your TovraNotes data using Microsoft OneDrive.");
    case StorageProviderKind::box: return QStringLiteral("Store and synchronize your TovraNotes data using Box.");
    case StorageProviderKind::iCloud: return QStringLiteral("Synchronize TovraNotes through iCloud.");
    case StorageProviderKind::quandelCloud:
        // The domain is joined in at compile time, so the build must define the macro as a quoted
        // string literal.
        return QStringLiteral("Secure TovraNotes synchronization hosted by " TOVRA_MAKER_DOMAIN ".");
    case StorageProviderKind::folder: return QStringLiteral("Keep a copy of your TovraNotes data in a folder.");
    }
    return {};
}

// Each number is a sum of ProviderCapabilities options. 123 is 1+2+8+16+32+64, everything but
// backgroundSync; 62 lacks authentication and redundancy; 63 lacks only redundancy; 106 is
// 2+8+32+64.
ProviderCapabilities capabilities(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local: return {0};
    case StorageProviderKind::dropbox:
    case StorageProviderKind::oneDrive:
    case StorageProviderKind::box: return {123};
    case StorageProviderKind::iCloud: return {62};
    case StorageProviderKind::quandelCloud: return {63};
    case StorageProviderKind::folder: return {106};
    }
    return {0};
}

// OneDrive depends on the client identifier built in, and iCloud on a container, which is always
// absent here.
bool isAvailable(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local:
    case StorageProviderKind::dropbox:
    case StorageProviderKind::box: return true;
    case StorageProviderKind::oneDrive: return oneDriveClientID().has_value();
    case StorageProviderKind::iCloud: return iCloudContainer().has_value();
    case StorageProviderKind::quandelCloud:
    case StorageProviderKind::folder: return false;
    }
    return false;
}

// Being offered does not mean being usable: OneDrive and Quandel Cloud are listed whatever
// isAvailable() says, so callers must ask both.
std::vector<StorageProviderKind> offered()
{
    return {StorageProviderKind::local, StorageProviderKind::dropbox, StorageProviderKind::oneDrive,
            StorageProviderKind::box, StorageProviderKind::quandelCloud};
}

// Trimming serves only the blank test; an accepted value is returned with its spaces.
std::optional<QString> informationValue(const std::optional<QString> &raw)
{
    if (!raw || raw->trimmed().isEmpty() || raw->startsWith(QStringLiteral("$(")))
        return std::nullopt;
    return raw;
}

std::optional<QString> oneDriveClientID()
{
    return informationValue(QStringLiteral(TOVRA_ONEDRIVE_CLIENT_ID));
}

std::optional<QString> iCloudContainer()
{
    return std::nullopt;
}

} // namespace StorageProviderKinds

namespace RepositoryPath {

bool isValid(const QString &path)
{
    // The limit counts UTF-8 bytes, not characters: 300 times "é" is 600 bytes and is refused.
    if (path.isEmpty() || path.startsWith(u'/') || path.toUtf8().size() > 512)
        return false;
    // split() keeps empty parts, so "a//b" and "a/" fail. Dots are refused only as a whole part:
    // "a..b" passes, "a/../b" does not.
    for (QStringView part : QStringView(path).split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'\\'))
            return false;
    }
    return true;
}

} // namespace RepositoryPath

std::optional<PreparedWrite> StorageProvider::prepareWrite(const QString &, const QByteArray &) const
{
    return std::nullopt;
}

// Drops the prepared bytes and does the full write, condition included. A provider that overrides
// prepareWrite() must override this too, or its preparation is wasted.
RemoteRevision StorageProvider::writePrepared(const QString &path, const QByteArray &data,
                                              const WriteCondition &condition, PreparedWrite)
{
    return write(path, data, condition);
}

RemoteChanges StorageProvider::changes(const std::optional<QString> &cursor, const QString &folder)
{
    // The slash keeps a sibling such as "items2/a" out when the folder is "items".
    const QString prefix = folder + u'/';
    RemoteChanges all = changes(cursor);
    RemoteChanges kept;
    // The cursor still stands for the whole repository, so it also moves past the entries dropped
    // below.
    kept.cursor = all.cursor;
    kept.complete = all.complete;
    for (RemoteEntry &e : all.changed)
        if (e.path.startsWith(prefix))
            kept.changed.push_back(std::move(e));
    for (QString &p : all.removed)
        if (p.startsWith(prefix))
            kept.removed.push_back(std::move(p));
    return kept;
}

} // namespace tovra
