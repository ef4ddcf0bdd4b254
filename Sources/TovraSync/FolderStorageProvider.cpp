#include "TovraSync/FolderStorageProvider.h"

#include "TovraCrypto/Primitives.h"
#include "TovraPlatform/SharedWork.h"
#include "TovraSync/RepositoryFormat.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <map>
#include <shared_mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// Closes a descriptor when it goes.
struct FD {
    int fd = -1;
    FD() = default;
    explicit FD(int f) : fd(f) {}
    FD(FD &&o) noexcept : fd(std::exchange(o.fd, -1)) {}
    FD &operator=(FD &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~FD() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool ok() const { return fd >= 0; }
};

} // namespace

// What a file was when its revision was read; outside the anonymous namespace because the
// provider's shared state holds it.
struct FolderStamp {
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0;  // ns
    bool operator==(const FolderStamp &) const = default;
};

namespace {

FolderStamp stampOf(const struct stat &st)
{
    return {st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

} // namespace

// A file's revision as last read, and what the file was then.
struct FolderKnown {
    QString path;
    FolderStamp stamp;
    RemoteRevision revision;
};

struct FolderStorageProvider::Shared {
    std::shared_mutex mutex; // held for every call on the root; reads share it
    // In order of the paths, the order a listing walks them in: each listing reads it once from
    // start to end rather than looking up every file at random.
    std::vector<FolderKnown> known;
};

namespace {

bool knownBefore(const FolderKnown &k, const QString &path)
{
    return k.path < path;
}

// The known files, looked up by a walk in order of its paths (searched when out of order),
// and the files it read.
struct Recall {
    const std::vector<FolderKnown> &known;
    std::size_t next = 0; // the first known file not before the last path looked up
    std::vector<FolderKnown> read;

    const FolderKnown *find(const QString &path)
    {
        const auto begin = known.begin();
        if (next > 0 && path < known[next - 1].path)
            next = std::size_t(std::lower_bound(begin, begin + std::ptrdiff_t(next), path, knownBefore) - begin);
        // A few steps forward, else a search: a listing of a folder starts far along.
        for (int steps = 0; next < known.size() && known[next].path < path; ++steps, ++next) {
            if (steps == 8) {
                next = std::size_t(std::lower_bound(begin + std::ptrdiff_t(next), known.end(), path, knownBefore) - begin);
                break;
            }
        }
        return next < known.size() && known[next].path == path ? &known[next] : nullptr;
    }

    // The files read put in their places (their order is the paths' unless a name is not ASCII).
    void keep(std::vector<FolderKnown> &into)
    {
        if (read.empty())
            return;
        const auto byPath = [](const FolderKnown &a, const FolderKnown &b) { return a.path < b.path; };
        if (!std::is_sorted(read.begin(), read.end(), byPath))
            std::sort(read.begin(), read.end(), byPath);
        std::vector<FolderKnown> merged;
        merged.reserve(into.size() + read.size());
        auto k = into.begin();
        for (FolderKnown &r : read) {
            while (k != into.end() && k->path < r.path)
                merged.push_back(std::move(*k++));
            if (k != into.end() && k->path == r.path)
                ++k; // read again
            merged.push_back(std::move(r));
        }
        merged.insert(merged.end(), std::make_move_iterator(k), std::make_move_iterator(into.end()));
        into = std::move(merged);
    }
};

std::shared_ptr<FolderStorageProvider::Shared> sharedFor(const QString &root)
{
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<FolderStorageProvider::Shared>> registry;
    const QString key = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    std::lock_guard guard(registryMutex);
    if (auto existing = registry[key].lock())
        return existing;
    auto made = std::make_shared<FolderStorageProvider::Shared>();
    registry[key] = made;
    return made;
}

QByteArray readAll(int fd, bool &failed)
{
    QByteArray data;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failed = true;
        return {};
    }
    data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            return {};
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    failed = false;
    return data;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Where a path's parent folder lies: an open descriptor of it (no link followed below the
// root) and the file name. `create` makes missing folders.
enum class Walk { found, missing, refused };
Walk openParent(const QString &root, const QString &path, bool create, FD &parent, QByteArray &name)
{
    const QByteArray top = QFile::encodeName(root);
    FD dir(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() && errno == ENOENT && create) {
        if (!QDir().mkpath(root))
            return Walk::refused;
        dir = FD(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir.ok())
        return errno == ENOENT && !create ? Walk::missing : Walk::refused;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts[i]);
        int next = ::openat(dir.fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(dir.fd, part.constData(), 0777) != 0 && errno != EEXIST)
                return Walk::refused;
            next = ::openat(dir.fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            if (errno == ENOENT && !create)
                return Walk::missing;
            // A link is refused; a file where a folder should be means nothing is there.
            struct stat st {};
            if (!create && ::fstatat(dir.fd, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                return Walk::missing;
            return Walk::refused;
        }
        dir = FD(next);
    }
    parent = std::move(dir);
    name = QFile::encodeName(parts.last());
    return Walk::found;
}

// Writes `data` to a temporary file beside `name` in the folder and renames it into place, so
// that the file is whole or absent. `exclusive`: only where nothing is (false, nothing written,
// when something is). Throws permissionDenied.
bool place(int parent, const QByteArray &name, const QByteArray &data, bool exclusive)
{
    const QByteArray temporary = ".tovra-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + ".tmp";
    FD out(::openat(parent, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.ok())
        throw StorageError::permissionDenied();
    const bool written = writeAll(out.fd, data);
    out.reset();
    int renamed = -1;
    if (written && exclusive) {
        renamed = ::renameat2(parent, temporary.constData(), parent, name.constData(), RENAME_NOREPLACE);
        // A file system without it: the caller saw nothing there under the root's lock.
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS))
            renamed = ::renameat(parent, temporary.constData(), parent, name.constData());
        if (renamed != 0 && errno == EEXIST) {
            ::unlinkat(parent, temporary.constData(), 0);
            return false;
        }
    } else if (written) {
        // A link in the final place is replaced, never written through.
        renamed = ::renameat(parent, temporary.constData(), parent, name.constData());
    }
    if (renamed != 0) {
        ::unlinkat(parent, temporary.constData(), 0);
        throw StorageError::permissionDenied();
    }
    return true;
}

// A folder's entry as read, before its turn: its name in the folder's names, and the first
// eight bytes of its order's key (the name, a folder's with "/" after it) to settle most
// comparisons without the names.
struct Named {
    std::uint64_t head = 0;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    bool folder = false;
};

// In byte order of the names, a folder's name with "/" after it: in that order, a folder's
// entries with each subfolder's own in its place come out in the order of their paths.
bool sortsBefore(const Named &a, const Named &b, const char *names)
{
    if (a.head != b.head)
        return a.head < b.head;
    const std::uint32_t n = std::min(a.length, b.length);
    if (const int c = std::memcmp(names + a.at, names + b.at, n))
        return c < 0;
    const unsigned an = a.length > n ? static_cast<unsigned char>(names[a.at + n]) : a.folder ? '/' : 0;
    const unsigned bn = b.length > n ? static_cast<unsigned char>(names[b.at + n]) : b.folder ? '/' : 0;
    return an < bn;
}

// A listed file whose revision isn't known: read and hashed once its folder is walked.
struct Unread {
    std::size_t at; // its entry in the listing
    const char *name;
    FolderStamp stamp;
    bool read = false;
    bool unchanged = false; // the file didn't change while it was read
};

void readUnread(int dirfd, Unread &u, RemoteEntry &entry)
{
    FD file(::openat(dirfd, u.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.ok())
        return;
    bool failed = false;
    const QByteArray data = readAll(file.fd, failed);
    if (failed)
        return;
    entry.revision = FolderStorageProvider::revision(data);
    entry.size = data.size();
    u.read = true;
    struct stat after {};
    u.unchanged = ::fstat(file.fd, &after) == 0 && stampOf(after) == u.stamp;
}

// Files read and hashed a task at a time: many of them (a first listing) side by side on the pool.
constexpr std::size_t hashGroup = 32;

// The caller reads groups too and never waits for a helper that hasn't started: it holds the
// root's lock, which a pool job reading the same root (another library's pull) may be waiting
// for on the pool's only thread (one core).
void readAllUnread(int dirfd, std::vector<Unread> &unread, std::vector<RemoteEntry> &out)
{
    const std::size_t groups = (unread.size() + hashGroup - 1) / hashGroup;
    shareWork(groups, int(std::min<std::size_t>(groups, 64)), [&] {
        return [&](std::size_t group) {
            const std::size_t end = std::min(unread.size(), (group + 1) * hashGroup);
            for (std::size_t i = group * hashGroup; i < end; ++i)
                readUnread(dirfd, unread[i], out[unread[i].at]);
        };
    });
}

// Lists the folder into `out`, in order of the paths when every name is ASCII (`ascii` is
// cleared by any other byte).
void walk(int dirfd, const QString &relative, std::vector<RemoteEntry> &out, Recall *recall, bool &ascii)
{
    DIR *d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return;
    }
    std::string names;
    std::vector<Named> entries;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        Named named{0, std::uint32_t(names.size()), std::uint32_t(std::strlen(e->d_name)), e->d_type == DT_DIR};
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            named.folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        names.append(e->d_name, named.length + 1);
        for (std::uint32_t i = 0; i < 8; ++i) {
            const unsigned c = i < named.length ? static_cast<unsigned char>(e->d_name[i])
                               : i == named.length && named.folder ? '/'
                                                                   : 0;
            named.head = named.head << 8 | c;
            if (c >= 0x80)
                ascii = false;
        }
        for (std::uint32_t i = 8; i < named.length && ascii; ++i)
            ascii = static_cast<unsigned char>(e->d_name[i]) < 0x80;
        entries.push_back(named);
    }
    std::sort(entries.begin(), entries.end(),
              [&](const Named &a, const Named &b) { return sortsBefore(a, b, names.data()); });
    const std::size_t first = out.size();
    std::vector<Unread> unread;
    for (const Named &named : entries) {
        const char *cname = names.data() + named.at;
        struct stat st {};
        if (::fstatat(::dirfd(d), cname, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // One allocation a path: ASCII names need no decoding.
        QString path;
        path.reserve(relative.size() + 1 + qsizetype(named.length));
        if (!relative.isEmpty())
            path.append(relative).append(u'/');
        if (ascii)
            path.append(QLatin1StringView(cname, qsizetype(named.length)));
        else
            path.append(QFile::decodeName(QByteArray(cname, qsizetype(named.length))));
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(d), cname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                walk(sub, path, out, recall, ascii);
        } else if (S_ISREG(st.st_mode)) {
            const FolderStamp stamp = stampOf(st);
            if (recall) {
                if (const FolderKnown *known = recall->find(path); known && known->stamp == stamp) {
                    out.push_back({std::move(path), known->revision, std::int64_t(st.st_size)});
                    continue;
                }
            }
            unread.push_back({out.size(), cname, stamp});
            out.push_back({std::move(path), RemoteRevision(), std::int64_t(st.st_size)});
        }
    }
    readAllUnread(::dirfd(d), unread, out);
    ::closedir(d);
    // A file that couldn't be read is left out; one that changed while it was read isn't recalled.
    std::vector<bool> left(out.size() - first);
    for (const Unread &u : unread) {
        if (!u.read)
            left[u.at - first] = true;
        else if (recall && u.unchanged)
            recall->read.push_back({out[u.at].path, u.stamp, out[u.at].revision});
    }
    if (std::find(left.begin(), left.end(), true) == left.end())
        return;
    std::size_t kept = first;
    for (std::size_t i = first; i < out.size(); ++i)
        if (!left[i - first])
            out[kept++] = std::move(out[i]);
    out.resize(kept);
}

} // namespace

FolderStorageProvider::FolderStorageProvider(QString root, StorageProviderKind kind, std::optional<QString> name)
    : m_kind(kind), m_root(std::move(root)), m_shared(sharedFor(m_root))
{
    m_name = name ? *name : QFileInfo(QDir::cleanPath(m_root)).fileName();
}

RemoteRevision FolderStorageProvider::revision(const QByteArray &data)
{
    return RemoteRevision(QString::fromLatin1(CryptoProvider::sha256(data).left(16).toHex()));
}

ProviderAccount FolderStorageProvider::validate()
{
    std::lock_guard guard(m_shared->mutex);
    if (!QDir().mkpath(m_root))
        throw StorageError::permissionDenied();
    const QString probe = QDir(m_root).filePath(QStringLiteral(".tovra-probe-")
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QFile out(probe + QStringLiteral(".tmp"));
    if (!out.open(QIODevice::WriteOnly) || out.write("ok") != 2 || !out.flush())
        throw StorageError::permissionDenied();
    out.close();
    if (!QFile::rename(probe + QStringLiteral(".tmp"), probe))
        throw StorageError::permissionDenied();
    QFile in(probe);
    if (!in.open(QIODevice::ReadOnly))
        throw StorageError::permissionDenied();
    if (in.readAll() != "ok")
        throw StorageError::corrupt(QStringLiteral("probe"));
    in.close();
    if (!QFile::remove(probe))
        throw StorageError::permissionDenied();
    return {m_name, std::nullopt};
}

std::optional<RemoteFile> FolderStorageProvider::readLocked(const QString &path)
{
    if (!RepositoryPath::isValid(path))
        throw StorageError::corrupt(QStringLiteral("path"));
    FD parent;
    QByteArray name;
    const Walk w = openParent(m_root, path, false, parent, name);
    if (w == Walk::missing)
        return std::nullopt;
    if (w == Walk::refused)
        throw StorageError::permissionDenied();
    FD file(::openat(parent.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.ok()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw StorageError::permissionDenied(); // a link (ELOOP) included
    }
    bool failed = false;
    QByteArray data = readAll(file.fd, failed);
    if (failed)
        throw StorageError::permissionDenied(); // a folder included
    RemoteRevision r = revision(data);
    return RemoteFile{path, std::move(data), std::move(r)};
}

std::optional<RemoteFile> FolderStorageProvider::read(const QString &path)
{
    std::shared_lock guard(m_shared->mutex);
    return readLocked(path);
}

void FolderStorageProvider::removeRepository()
{
    std::lock_guard guard(m_shared->mutex);
    if (!readLocked(RepositoryDescriptor::path))
        return; // not a repository: nothing of the user's is touched
    if (!QDir(m_root).removeRecursively())
        throw StorageError::permissionDenied();
    m_shared->known.clear();
}

RemoteRevision FolderStorageProvider::write(const QString &path, const QByteArray &data, const WriteCondition &condition)
{
    std::lock_guard guard(m_shared->mutex);
    FD parent;
    QByteArray name;
    // A new file, as most of a first sync's are: one walk, nothing read, the rename refusing to
    // replace what another process put there meanwhile. Anything else takes the way below.
    if (condition.kind == WriteCondition::Kind::absent && RepositoryPath::isValid(path)
        && openParent(m_root, path, true, parent, name) == Walk::found) {
        struct stat st {};
        if (::fstatat(parent.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
            && place(parent.fd, name, data, true))
            return revision(data);
    }
    const std::optional<RemoteFile> current = readLocked(path);
    switch (condition.kind) {
    case WriteCondition::Kind::any: break;
    case WriteCondition::Kind::absent:
        if (current)
            throw StorageError::conflict(current->revision);
        break;
    case WriteCondition::Kind::revision:
        if (!current)
            throw StorageError::conflict(std::nullopt);
        if (current->revision != condition.revision)
            throw StorageError::conflict(current->revision);
        break;
    }
    if (openParent(m_root, path, true, parent, name) != Walk::found)
        throw StorageError::permissionDenied();
    if (!place(parent.fd, name, data, condition.kind == WriteCondition::Kind::absent))
        throw StorageError::conflict(readLocked(path).value_or(RemoteFile{}).revision); // another process's
    return revision(data);
}

std::vector<RemoteEntry> FolderStorageProvider::listing(const QString &folder, const QString &root, Shared *shared)
{
    std::vector<RemoteEntry> out;
    const QString base = QDir::cleanPath(folder);
    const QString top = QDir::cleanPath(root);
    QString relative = base.mid(top.size());
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    // Open the base without following links below the root.
    FD dir(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return out;
    if (!relative.isEmpty()) {
        for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
            const int next = ::openat(dir.fd, QFile::encodeName(part).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                return out;
            dir = FD(next);
        }
    }
    bool ascii = std::all_of(relative.begin(), relative.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (shared) {
        Recall recall{shared->known, 0, {}};
        walk(std::exchange(dir.fd, -1), relative, out, &recall, ascii);
        recall.keep(shared->known);
    } else {
        walk(std::exchange(dir.fd, -1), relative, out, nullptr, ascii);
    }
    // ASCII paths are their own normal form, and their UTF-16 order is code point order: the
    // walk's order, unless a folder was swapped for a file (or back) while it was read.
    const auto byPath = [](const RemoteEntry &a, const RemoteEntry &b) { return a.path < b.path; };
    if (ascii) {
        if (!std::is_sorted(out.begin(), out.end(), byPath))
            std::sort(out.begin(), out.end(), byPath);
        return out;
    }
    std::vector<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(out.size());
    for (qsizetype i = 0; i < qsizetype(out.size()); ++i)
        keys.emplace_back(out[size_t(i)].path.normalized(QString::NormalizationForm_C).toUcs4(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<RemoteEntry> sorted;
    sorted.reserve(out.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(out[size_t(k.second)]));
    return sorted;
}

std::vector<RemoteEntry> FolderStorageProvider::list(const QString &prefix)
{
    std::lock_guard guard(m_shared->mutex);
    if (prefix.isEmpty())
        return listing(m_root, m_root, m_shared.get());
    if (!RepositoryPath::isValid(prefix))
        throw StorageError::corrupt(QStringLiteral("path"));
    return listing(m_root + u'/' + prefix, m_root, m_shared.get());
}

RemoteChanges FolderStorageProvider::changes(const std::optional<QString> &)
{
    return {list(QString()), {}, QStringLiteral("folder"), true};
}

} // namespace tovra
