/*
 * Hands out readable copies of attachments for opening elsewhere. fileURL answers at once, with a
 * copy already there or with one it writes itself. For a record in an encrypted store it starts
 * readableFile instead and returns nothing, so the path is there on a later call. Both get the
 * place from readableLocation, which also applies the readableCopies setting, and new copies go
 * through writeNewFile, which never overwrites. m_writing holds the encrypted copies under way.
 */
#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/JobWorker.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>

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
    // isDir follows links, so a link to a folder passed above. What is left here is a file or a
    // dangling link in the way.
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.absolutePath();
    // The root is its own parent, which ends the recursion. Parents come first because mkdir makes
    // one level only.
    if (parent == info.absoluteFilePath() || !makePrivateFolders(parent))
        return false;
    // EEXIST is fine: another thread may have made the folder since the check.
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
    // Some file systems report a write error only on close. A half-written file must go, or the
    // next exists() check would hand it out as a good copy.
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
    // At most 1 MiB is in memory at a time. A file of 2.5 MiB takes four reads, the last one
    // empty, which ends the loop.
    do {
        chunk = source.read(1 << 20);
        if (!JobWorker::writeAll(fd, chunk))
            return false;
    } while (!chunk.isEmpty());
    // An empty read can mean the end or an error; only error() tells them apart.
    return source.error() == QFileDevice::NoError;
}

} // namespace

QString ResourceLibrary::safeComponent(const QString &name)
{
    QString clean = name;
    // A slash would split the name into folders: “a/b.pdf” becomes “a-b.pdf”. A bare “..” would
    // climb out of the id's folder, so it becomes “Attachment”.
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

std::optional<QString> ResourceLibrary::readableLocation(const QString &id)
{
    const auto info = m_infos.find(id);
    if (info == m_infos.end() || m_previewFolder.isEmpty())
        return std::nullopt;
    // Both callers come through here before they look for an existing copy, so a refusal also
    // covers copies written earlier.
    if (readableCopies == ReadableCopies::refused) {
        if (!m_toldAboutRefusal) {
            m_toldAboutRefusal = true;
            notify(QStringLiteral("Exports are off for these notes: their files open only in TovraNotes. "
                                  "Settings › Privacy & Security."));
        }
        return std::nullopt;
    }
    return copyLocation(m_previewFolder, id, info->second.filename);
}

std::optional<ResourceRecord> ResourceLibrary::sealedRecord(const QString &id) const
{
    // An id without a record, such as one still importing, gets an empty answer too; fileURL and
    // writeCopy then serve it from its pending source.
    if (!m_store || !m_store->isEncrypted())
        return std::nullopt;
    const auto record = m_records.find(id);
    return record == m_records.end() ? std::nullopt : std::optional<ResourceRecord>(record->second);
}

std::optional<QString> ResourceLibrary::fileURL(const QString &id)
{
    const std::optional<QString> location = readableLocation(id);
    if (!location)
        return std::nullopt;
    const QString &file = *location;
    if (QFileInfo::exists(file))
        return file;
    // Decrypting a whole attachment is no work for the window thread: started now, offered later.
    if (sealedRecord(id)) {
        readableFile(id);
        return std::nullopt;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (!makePrivateFolders(folder)) {
        qCWarning(logApp, "Preparing a file for resource %s failed", qUtf8Printable(privateValue(id)));
        return std::nullopt;
    }
    return writeCopy(id, file);
}

QFuture<std::optional<QString>> ResourceLibrary::readableFile(const QString &id)
{
    const std::optional<ResourceRecord> record = sealedRecord(id);
    // No endless loop: this calls fileURL only without a sealed record, and fileURL calls back
    // only with one.
    if (!record)
        return QtFuture::makeReadyFuture(fileURL(id));
    // A second request during a write shares its future instead of decrypting again.
    if (const auto writing = m_writing.find(id); writing != m_writing.end())
        return writing->second;
    const std::optional<QString> location = readableLocation(id);
    if (!location)
        return QtFuture::makeReadyFuture(std::optional<QString>());
    const QString file = *location;
    if (QFileInfo::exists(file))
        return QtFuture::makeReadyFuture(std::optional<QString>(file));
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    m_writing.emplace(id, future);
    const auto finish = [this, id, promise](std::optional<QString> made) {
        // Removed before the promise finishes, so a request made in answer to the result looks at
        // the disk again, and a failed copy can be retried.
        m_writing.erase(id);
        if (!made)
            qCWarning(logApp, "Preparing a file for resource %s failed", qUtf8Printable(privateValue(id)));
        else if (!m_toldAboutReadableCopy || readableCopies == ReadableCopies::everyTime) {
            m_toldAboutReadableCopy = true;
            notify(QStringLiteral("To open “") + QFileInfo(*made).fileName()
                   + QStringLiteral("” elsewhere, TovraNotes wrote a temporary readable copy. "
                                    "It's removed when TovraNotes locks."));
        }
        promise->addResult(made);
        promise->finish();
    };
    // The bytes are opened on the store's side, then written on a thread of its own.
    whenFinished(this, m_store->resources().resourceData(*record), [this, file, finish](QFuture<QByteArray> read) {
        QByteArray bytes;
        try {
            bytes = resultOf(read);
        } catch (const std::exception &) {
            finish(std::nullopt);
            return;
        }
        QFuture<bool> written = SharedPool::asyncBy(SharedPool::postAlone, [file, bytes, gate = m_copyGate] {
            // The lock is held for the whole write: whoever closes the gate under this mutex waits
            // for a running copy, and a later job finds it closed and writes nothing. The gate is
            // captured on its own because the job may outlive this.
            const std::lock_guard writing(gate->mutex);
            // The file may have appeared since the first check, and writeNewFile would fail on it.
            return !gate->closed && makePrivateFolders(QFileInfo(file).absolutePath())
                && (QFileInfo::exists(file)
                    || writeNewFile(file, 0600, [&](int fd) { return JobWorker::writeAll(fd, bytes); }));
        });
        whenFinished(this, written, [file, finish](QFuture<bool> done) {
            // A job that throws leaves ok false, so finish still completes the promise.
            bool ok = false;
            try {
                ok = resultOf(done);
            } catch (const std::exception &) {
            }
            finish(ok ? std::optional<QString>(file) : std::nullopt);
        });
    });
    return future;
}

// Prefers the stored blob and falls back to the intake source until a record exists. An id with
// neither gives an empty result without a warning.
std::optional<QString> ResourceLibrary::writeCopy(const QString &id, const QString &file)
{
    auto failed = [&] {
        qCWarning(logApp, "Preparing a file for resource %s failed", qUtf8Printable(privateValue(id)));
        return std::nullopt;
    };
    // A sealed library's copies are made by readableFile, off the window thread.
    if (const auto record = m_records.find(id); record != m_records.end() && m_store) {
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
