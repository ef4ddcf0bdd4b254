/*
 * Keeps resource files under names derived from the SHA-256 of their content, so equal content is
 * stored once. A plain store() hashes the source while writing it to a temporary file, then
 * flushes it and renames it into place, unless an intact blob with that hash is already there.
 * With a cipher the source is read twice, first for the hash and size, then for sealing, and the
 * cipher picks the file name. Reading and cleaning up rely on the same layout of two-digit
 * folders.
 */
#include "TovraStore/BlobStore.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Lower case only, as toHex() writes it: "ab" passes for length 2, "AB" doesn't. No slash or dot
// gets through, so a name that passes can't lead out of its folder.
bool isHexName(const QString &name, qsizetype length)
{
    if (name.size() != length)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

void createDirectory(const QString &path)
{
    // The library's folders are this user's alone whatever the umask.
    if (!PrivateFiles::makeFolders(path))
        throw StoreError::resourceStorageFailed(errno ? errno : EIO);
}

// write() may take less than it is given: if 300000 bytes of a 1048576-byte chunk go through, the
// next turn starts at data + 300000 with 748576 left. EINTR repeats the same call.
void writeAll(const FileCalls &files, int fd, const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = files.write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError::resourceStorageFailed(errno);
        }
        done += n;
    }
}

// Reads a regular file in 1 MiB chunks, handing each to `chunk`.
void readFile(const QString &path, std::int64_t maxByteSize, const std::function<void(const char *, qsizetype)> &chunk)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the S_ISREG check
    // below could refuse it.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw StoreError::resourceUnreadable(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw StoreError::resourceUnreadable(errno);
    if (!S_ISREG(st.st_mode))
        throw StoreError::resourceUnreadable(EINVAL);
    // Refuses a big file before any of it is read; one that grows afterwards is caught by the
    // count in feed().
    if (st.st_size > maxByteSize)
        throw StoreError(StoreError::Kind::resourceTooLarge);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError::resourceUnreadable(errno);
        }
        if (n == 0)
            return;
        chunk(buffer.constData(), qsizetype(n));
    }
}

QString sha256Of(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    readFile(path, std::numeric_limits<std::int64_t>::max(),
             [&](const char *data, qsizetype size) { hash.addData(QByteArrayView(data, size)); });
    return BlobStore::hashText(hash.result());
}

// Feeds the source in chunks, counting against the limit on the way.
void feed(const ResourceSource &source, std::int64_t maxByteSize,
          const std::function<void(const char *, qsizetype)> &chunk)
{
    std::int64_t count = 0;
    auto counted = [&](const char *data, qsizetype size) {
        // Counted before the bytes are handed on, so `chunk` gets at most maxByteSize in all; a
        // source of exactly that size passes.
        count += size;
        if (count > maxByteSize)
            throw StoreError(StoreError::Kind::resourceTooLarge);
        chunk(data, size);
    };
    if (source.kind == ResourceSource::Kind::file) {
        readFile(source.path, maxByteSize, counted);
        return;
    }
    if (source.bytes.size() > maxByteSize)
        throw StoreError(StoreError::Kind::resourceTooLarge);
    for (qsizetype at = 0; at < source.bytes.size(); at += kChunk)
        counted(source.bytes.constData() + at, std::min(kChunk, source.bytes.size() - at));
}

// A temporary file being written: closed and unlinked unless it was placed.
class TempFile {
public:
    TempFile(const QString &folder, const FileCalls &files) : files(files)
    {
        createDirectory(folder);
        path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw StoreError::resourceStorageFailed(errno);
    }
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        // Also the way out for a finished file whose content is stored already, and for an
        // exception part way through.
        if (!placed)
            ::unlink(nativePath(path).constData());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Flushed to stable storage and read-only before anyone can see it.
    void finish()
    {
        if (files.fsync(fd) != 0)
            throw StoreError::resourceStorageFailed(errno);
        if (::fchmod(fd, 0400) != 0)
            throw StoreError::resourceStorageFailed(errno);
        // Cleared before close(), so that the destructor doesn't close the same number again when
        // close() fails.
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            throw StoreError::resourceStorageFailed(errno);
    }
    // The rename is durable only once its folder is synced (and the root, for a new folder):
    // else a crash could lose a blob whose record was committed.
    void placeAt(const QString &target)
    {
        const QString folder = QFileInfo(target).path();
        // Must be asked before createDirectory(), after which the folder exists in any case.
        const bool fresh = !QFileInfo(folder).isDir();
        createDirectory(folder);
        // Replaces a damaged blob in one step. rename() can't cross file systems, so the temporary
        // folder has to stay on the one that holds the targets.
        if (files.rename(nativePath(path).constData(), nativePath(target).constData()) != 0)
            throw StoreError::resourceStorageFailed(errno);
        // The temporary name is gone now, so the destructor must not unlink it even if a folder
        // sync below throws.
        placed = true;
        syncFolder(folder);
        if (fresh)
            syncFolder(QFileInfo(folder).path());
    }
    void syncFolder(const QString &folder)
    {
        const int dir = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            throw StoreError::resourceStorageFailed(errno);
        const int rc = files.fsync(dir);
        // Kept because close() may overwrite errno.
        const int error = errno;
        ::close(dir);
        if (rc != 0)
            throw StoreError::resourceStorageFailed(error);
    }

    const FileCalls &files;
    QString path;
    int fd = -1;
    bool placed = false;
};

// The size of a regular file at the path; none for anything else or nothing.
std::optional<std::int64_t> regularFileSize(const QString &path)
{
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::int64_t(st.st_size);
}

// A folder that can't be opened counts as empty, so the cleanups pass over it. The list is
// complete before the caller deletes anything, so no deletion disturbs readdir().
std::vector<QString> listNames(const QString &folder)
{
    std::vector<QString> names;
    DIR *dir = ::opendir(nativePath(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

BlobStore::BlobStore(QString root, std::shared_ptr<const BlobCipher> cipher, std::shared_ptr<const FileCalls> files)
    : m_root(std::move(root)), m_cipher(std::move(cipher)), m_files(files ? std::move(files) : FileCalls::system())
{
}

bool BlobStore::isValidHash(const QString &sha256)
{
    return isHexName(sha256, 64);
}

QString BlobStore::hashText(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString BlobStore::tempFolder() const
{
    return m_root + QStringLiteral("/tmp");
}

QString BlobStore::url(const QString &sha256) const
{
    // Bad input gets this path instead of an exception. "invalid" is not a two-digit hex folder,
    // so no valid name maps here and removeBlobs() passes it by.
    const QString invalid = m_root + QStringLiteral("/invalid/missing");
    if (!isValidHash(sha256))
        return invalid;
    const QString name = m_cipher ? m_cipher->fileName(sha256) : sha256;
    // The name becomes a path: only the form the layout allows may.
    if (!isValidHash(name))
        return invalid;
    return m_root + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name;
}

BlobStore::Stored BlobStore::store(const ResourceSource &source, std::int64_t maxByteSize) const
{
    if (m_cipher)
        return storeEncrypted(source, maxByteSize, *m_cipher);

    // The blob's name is known only after the last byte is hashed, so even a duplicate is written
    // out in full first.
    TempFile temp(tempFolder(), *m_files);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::int64_t count = 0;
    feed(source, maxByteSize, [&](const char *data, qsizetype size) {
        count += size;
        hash.addData(QByteArrayView(data, size));
        writeAll(*m_files, temp.fd, data, size);
    });
    temp.finish();

    const QString sha = hashText(hash.result());
    const QString target = url(sha);
    // The size is the cheap test; a missing file gives no size and never equals the count. Only on
    // a match is the blob read back and hashed, so one of the right size with changed bytes is
    // replaced too.
    if (regularFileSize(target) == count) {
        std::optional<QString> existing;
        try {
            existing = sha256Of(target);
        } catch (const StoreError &) {
            // Unreadable: treated as damaged and replaced below.
        }
        if (existing == sha)
            return {sha, count, true};
    }
    temp.placeAt(target);
    return {sha, count, false};
}

BlobStore::Stored BlobStore::storeEncrypted(const ResourceSource &source, std::int64_t maxByteSize,
                                            const BlobCipher &cipher) const
{
    // The first pass only hashes and counts, since open() and seal() need the hash, and seal() the
    // size, before a byte is sealed. The size limit is checked in this pass.
    QCryptographicHash first(QCryptographicHash::Sha256);
    std::int64_t count = 0;
    feed(source, maxByteSize, [&](const char *data, qsizetype size) {
        count += size;
        first.addData(QByteArrayView(data, size));
    });
    const QString sha = hashText(first.result());
    const QString target = url(sha);
    if (regularFileSize(target) == std::int64_t(cipher.sealedSize(std::uint64_t(count)))) {
        try {
            // Called for its exception: the opened bytes are dropped, and a plain return means
            // that the blob can stay.
            cipher.open(sha, target);
            return {sha, count, true};
        } catch (const AppError &) {
            // Doesn't open: damaged, sealed again below.
        }
    }

    TempFile temp(tempFolder(), *m_files);
    QCryptographicHash second(QCryptographicHash::Sha256);
    BlobCipher::Read read;
    qsizetype cursor = 0;
    int sourceFD = -1;
    // Holds a reference, so it sees the descriptor opened further down; for in-memory data that
    // stays -1 and nothing is closed.
    struct Closer {
        int &fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{sourceFD};
    if (source.kind == ResourceSource::Kind::data) {
        read = [&](std::size_t n) {
            const auto left = std::size_t(source.bytes.size() - cursor);
            const QByteArray slice = source.bytes.mid(cursor, qsizetype(std::min(n, left)));
            cursor += slice.size();
            second.addData(slice);
            return slice;
        };
    } else {
        sourceFD = ::open(nativePath(source.path).constData(), O_RDONLY | O_CLOEXEC);
        if (sourceFD < 0)
            throw StoreError::resourceUnreadable(errno);
        read = [&](std::size_t n) {
            QByteArray out;
            char buffer[65536];
            // read() may give less than asked, so the loop goes on until n bytes or the end of the
            // file. With n = 100000 and full reads it asks for 65536, then 34464.
            while (std::size_t(out.size()) < n) {
                const ssize_t r = ::read(sourceFD, buffer, std::min(sizeof buffer, n - std::size_t(out.size())));
                if (r < 0) {
                    if (errno == EINTR)
                        continue;
                    throw StoreError::resourceUnreadable(errno);
                }
                if (r == 0)
                    break;
                out.append(buffer, r);
            }
            second.addData(out);
            return out;
        };
    }
    cipher.seal(sha, std::uint64_t(count), read,
                [&](const QByteArray &bytes) { writeAll(*m_files, temp.fd, bytes.constData(), bytes.size()); });
    // The source may have changed between the passes. Its sealed bytes would then sit under the
    // hash of other content, so the store fails before placing them and the temporary file goes.
    if (hashText(second.result()) != sha)
        throw StoreError::resourceUnreadable(EIO);
    temp.finish();
    temp.placeAt(target);
    return {sha, count, false};
}

QByteArray BlobStore::data(const QString &sha256) const
{
    if (!isValidHash(sha256))
        throw StoreError::resourceUnreadable(ENOENT);
    const QString path = url(sha256);
    if (m_cipher)
        return m_cipher->open(sha256, path);
    QByteArray out;
    readFile(path, std::numeric_limits<std::int64_t>::max(),
             [&](const char *data, qsizetype size) { out.append(data, size); });
    return out;
}

int BlobStore::removeBlobs(const QSet<QString> &keeping) const
{
    QSet<QString> kept;
    // `keeping` holds content hashes, but with a cipher the names on disk are the cipher's, so
    // they are translated first; otherwise blobs in use would be deleted. With an empty set no
    // blob is kept.
    for (const QString &sha : keeping)
        kept.insert(m_cipher && isValidHash(sha) ? m_cipher->fileName(sha) : sha);
    int removed = 0;
    for (const QString &folder : listNames(m_root)) {
        if (!isHexName(folder, 2))
            continue;
        const QString folderPath = m_root + QLatin1Char('/') + folder;
        for (const QString &name : listNames(folderPath)) {
            // A file whose name doesn't begin with its folder's two digits doesn't fit the paths
            // url() gives, so it is left alone.
            if (!isHexName(name, 64) || !name.startsWith(folder) || kept.contains(name))
                continue;
            if (::unlink(nativePath(folderPath + QLatin1Char('/') + name).constData()) == 0)
                ++removed;
            else
                qCCritical(logStore, "Could not delete an unused resource blob: errno %d", errno);
        }
    }
    return removed;
}

int BlobStore::removeTemporaryFiles(Instant modifiedBefore) const
{
    int removed = 0;
    const QString folder = tempFolder();
    for (const QString &name : listNames(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(nativePath(path).constData(), &st) != 0)
            continue;
        const Instant modified(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        // `modifiedBefore` is what spares a file still being written: anything modified at that
        // time or later stays.
        if (!(modified < modifiedBefore))
            continue;
        std::error_code ec;
        // Takes a folder with its content as well; a link is removed itself, not what it points
        // to, in keeping with lstat() above.
        std::filesystem::remove_all(std::filesystem::path(nativePath(path).toStdString()), ec);
        if (!ec)
            ++removed;
    }
    return removed;
}

} // namespace tovra
