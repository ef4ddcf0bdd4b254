#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/JobWorker.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// Each missing folder of the path, made readable by the owner only.
bool makePrivateFolders(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath() || !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

// A new file (never one in place, never through a link) with exactly `mode`, filled by `fill`.
bool writeNewFile(const QString &path, mode_t mode, const std::function<bool(int fd)> &fill)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = fill(fd);
    (void)::fchmod(fd, mode); // the umask may have taken bits away; failing here is harmless
    if (::close(fd) != 0 || !ok) {
        ::unlink(native.constData());
        return false;
    }
    return true;
}

bool copyFileTo(const QString &from, int fd)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    do {
        chunk = source.read(1 << 20);
        if (!JobWorker::writeAll(fd, chunk))
            return false;
    } while (!chunk.isEmpty());
    return source.error() == QFileDevice::NoError;
}

} // namespace

QString ResourceLibrary::safeComponent(const QString &name)
{
    QString clean = name;
    clean.replace(QLatin1Char('/'), QLatin1Char('-'));
    clean.replace(QChar(u'\0'), QLatin1Char('-'));
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("Attachment");
    return ResourceInspector::truncated(clean).value_or(QStringLiteral("Attachment"));
}

std::optional<QString> ResourceLibrary::copyLocation(const QString &folder, const QString &id, const QString &filename)
{
    // Ids and names come with synced notes too: only a valid id may name a folder.
    if (!ResourceID::isValid(id))
        return std::nullopt;
    return folder + QLatin1Char('/') + id + QLatin1Char('/') + safeComponent(filename);
}

std::optional<QString> ResourceLibrary::fileURL(const QString &id)
{
    const auto info = m_infos.find(id);
    if (info == m_infos.end() || m_previewFolder.isEmpty())
        return std::nullopt;
    if (readableCopies == ReadableCopies::refused) {
        if (!m_toldAboutRefusal) {
            m_toldAboutRefusal = true;
            notify(QStringLiteral("Exports are off for these notes: their files open only in TovraNotes. "
                                  "Settings › Privacy & Security."));
        }
        return std::nullopt;
    }
    const std::optional<QString> location = copyLocation(m_previewFolder, id, info->second.filename);
    if (!location)
        return std::nullopt;
    const QString &file = *location;
    if (QFileInfo::exists(file))
        return file;
    const QString folder = QFileInfo(file).absolutePath();
    if (!makePrivateFolders(folder)) {
        qCWarning(logApp, "Preparing a file for resource %s failed", qUtf8Printable(privateValue(id)));
        return std::nullopt;
    }
    return writeCopy(id, file);
}

std::optional<QString> ResourceLibrary::writeCopy(const QString &id, const QString &file)
{
    auto failed = [&] {
        qCWarning(logApp, "Preparing a file for resource %s failed", qUtf8Printable(privateValue(id)));
        return std::nullopt;
    };
    if (const auto record = m_records.find(id); record != m_records.end() && m_store) {
        if (m_store->isEncrypted()) {
            QByteArray bytes;
            try {
                bytes = m_store->resources().resourceDataSynchronously(record->second);
            } catch (const std::exception &) {
                return failed();
            }
            if (!writeNewFile(file, 0600, [&](int fd) { return JobWorker::writeAll(fd, bytes); }))
                return failed();
            if (!m_toldAboutReadableCopy || readableCopies == ReadableCopies::everyTime) {
                m_toldAboutReadableCopy = true;
                notify(QStringLiteral("To open “") + QFileInfo(file).fileName()
                       + QStringLiteral("” elsewhere, TovraNotes wrote a temporary readable copy. "
                                        "It's removed when TovraNotes locks."));
            }
            return file;
        }
        const QString blob = m_store->resources().blobURL(record->second);
        if (!writeNewFile(file, 0644, [&](int fd) { return copyFileTo(blob, fd); }))
            return failed();
        return file;
    }
    if (const auto pending = m_pending.find(id); pending != m_pending.end()) {
        const ResourceSource &source = pending->second.source;
        const bool written =
            source.kind == ResourceSource::Kind::data
                ? writeNewFile(file, 0644, [&](int fd) { return JobWorker::writeAll(fd, source.bytes); })
                : writeNewFile(file, 0644, [&](int fd) { return copyFileTo(source.path, fd); });
        if (!written)
            return failed();
        return file;
    }
    return std::nullopt;
}

} // namespace tovra
