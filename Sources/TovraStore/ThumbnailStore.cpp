#include "TovraStore/ThumbnailStore.h"

#include "TovraStore/BlobStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

bool isFolderName(const QString &name)
{
    auto hex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    };
    return name.size() == 2 && hex(name[0]) && hex(name[1]);
}

} // namespace

std::optional<QString> ThumbnailStore::url(const QString &sha256) const
{
    if (!BlobStore::isValidHash(sha256))
        return std::nullopt;
    return m_root + QLatin1Char('/') + sha256.left(2) + QLatin1Char('/') + sha256;
}

int ThumbnailStore::remove(const QSet<QString> &keeping, Instant now) const
{
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QDir root(m_root);
    if (!root.exists())
        return 0;
    const Instant stale = now.adding(-3600);
    int removed = 0;
    for (const QString &folder : root.entryList(filters)) {
        if (!isFolderName(folder))
            continue;
        const QDir dir(root.filePath(folder));
        for (const QString &name : dir.entryList(filters)) {
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            if (name.startsWith(QLatin1Char('.'))) {
                struct stat st {};
                if (::lstat(path.constData(), &st) != 0)
                    continue;
                const Instant modified(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
                if (!(modified < stale))
                    continue;
            } else if (!BlobStore::isValidHash(name) || keeping.contains(name)) {
                continue;
            }
            if (::unlink(path.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

} // namespace tovra
