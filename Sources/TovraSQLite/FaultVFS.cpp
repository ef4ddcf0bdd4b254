#include "TovraSQLite/FaultVFS.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>

#include <unistd.h>

namespace tovra::faultvfs {

namespace {

struct Rule {
    bool armed = false;
    Operation operation = Operation::write;
    int skip = 0;
    int code = SQLITE_IOERR;
    std::string suffix;
    bool sticky = false;
};

struct Cut {
    bool armed = false;
    std::string suffix;
    long long size = 0;
};

struct State {
    std::mutex mutex;
    Rule rule;
    Cut cut;
    bool crashed = false;
    int failures = 0;
};

State &state()
{
    static State s;
    return s;
}

sqlite3_vfs *base()
{
    static sqlite3_vfs *const vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

// Our header, followed by the default VFS's own file object.
struct File {
    sqlite3_file methods;
    std::string name;
    sqlite3_file *real;
};

constexpr int headerSize = int((sizeof(File) + 15) & ~std::size_t(15));

sqlite3_file *realOf(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

bool endsWith(const std::string &name, const std::string &suffix)
{
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// SQLITE_OK to go on, or the code the call must fail with. `crashed` tells the caller to
// report success without touching the file.
int verdict(sqlite3_file *f, Operation operation, bool &crashed)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    crashed = s.crashed;
    if (crashed || !s.rule.armed || s.rule.operation != operation)
        return SQLITE_OK;
    if (!endsWith(reinterpret_cast<File *>(f)->name, s.rule.suffix))
        return SQLITE_OK;
    if (s.rule.skip > 0) {
        --s.rule.skip;
        return SQLITE_OK;
    }
    if (!s.rule.sticky)
        s.rule.armed = false;
    ++s.failures;
    return s.rule.code;
}

// Makes the armed cut when a read reaches it: the file is truncated by path, so the default
// VFS's own idea of its size (and of what it mapped) stays as it was.
void cutBefore(sqlite3_file *f, sqlite3_int64 offset, int amount)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const std::string &name = reinterpret_cast<File *>(f)->name;
    if (!s.cut.armed || offset + amount <= s.cut.size || !endsWith(name, s.cut.suffix))
        return;
    s.cut.armed = false;
    if (::truncate(name.c_str(), s.cut.size) == 0)
        ++s.failures;
}

bool hasCrashed()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.crashed;
}

int fileClose(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    reinterpret_cast<File *>(f)->~File();
    return rc;
}

int fileRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    bool crashed = false;
    if (const int rc = verdict(f, Operation::read, crashed); rc != SQLITE_OK)
        return rc;
    cutBefore(f, offset, amount);
    sqlite3_file *real = realOf(f);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int fileWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    bool crashed = false;
    if (const int rc = verdict(f, Operation::write, crashed); rc != SQLITE_OK)
        return rc;
    if (crashed)
        return SQLITE_OK;
    sqlite3_file *real = realOf(f);
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

int fileTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    if (hasCrashed())
        return SQLITE_OK;
    sqlite3_file *real = realOf(f);
    return real->pMethods->xTruncate(real, size);
}

int fileSync(sqlite3_file *f, int flags)
{
    bool crashed = false;
    if (const int rc = verdict(f, Operation::sync, crashed); rc != SQLITE_OK)
        return rc;
    if (crashed)
        return SQLITE_OK;
    sqlite3_file *real = realOf(f);
    return real->pMethods->xSync(real, flags);
}

int fileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xFileSize(real, size);
}

int fileLock(sqlite3_file *f, int level)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xLock(real, level);
}

int fileUnlock(sqlite3_file *f, int level)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xUnlock(real, level);
}

int fileCheckReservedLock(sqlite3_file *f, int *out)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xCheckReservedLock(real, out);
}

int fileControl(sqlite3_file *f, int op, void *arg)
{
    sqlite3_file *real = realOf(f);
    const int rc = real->pMethods->xFileControl(real, op, arg);
    // The name list SQLite shows starts with ours.
    if (op == SQLITE_FCNTL_VFSNAME && rc == SQLITE_OK) {
        char **names = static_cast<char **>(arg);
        char *joined = sqlite3_mprintf("%s/%z", name, *names);
        *names = joined;
    }
    return rc;
}

int fileSectorSize(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xSectorSize(real);
}

int fileDeviceCharacteristics(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xDeviceCharacteristics(real);
}

int fileShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xShmMap(real, region, size, extend, out);
}

int fileShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void fileShmBarrier(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    real->pMethods->xShmBarrier(real);
}

int fileShmUnmap(sqlite3_file *f, int deleteFlag)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xShmUnmap(real, hasCrashed() ? 0 : deleteFlag);
}

int fileFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    cutBefore(f, offset, amount);
    sqlite3_file *real = realOf(f);
    return real->pMethods->xFetch(real, offset, amount, out);
}

int fileUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *pointer)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods->xUnfetch(real, offset, pointer);
}

const sqlite3_io_methods ioMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs *, sqlite3_filename path, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = new (f) File{{nullptr}, path ? std::string(path) : std::string(),
                              reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + headerSize)};
    // The default VFS only ever sees its own file object.
    const int rc = base()->xOpen(base(), path, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        if (file->real->pMethods)
            file->real->pMethods->xClose(file->real);
        file->~File();
        f->pMethods = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    file->methods.pMethods = &ioMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *, const char *path, int syncDirectory)
{
    if (hasCrashed())
        return SQLITE_OK;
    return base()->xDelete(base(), path, syncDirectory);
}

int vfsAccess(sqlite3_vfs *, const char *path, int flags, int *out)
{
    return base()->xAccess(base(), path, flags, out);
}

int vfsFullPathname(sqlite3_vfs *, const char *path, int size, char *out)
{
    return base()->xFullPathname(base(), path, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *path)
{
    return base()->xDlOpen(base(), path);
}

void vfsDlError(sqlite3_vfs *, int size, char *out)
{
    base()->xDlError(base(), size, out);
}

void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return base()->xDlSym(base(), handle, symbol);
}

void vfsDlClose(sqlite3_vfs *, void *handle)
{
    base()->xDlClose(base(), handle);
}

int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return base()->xRandomness(base(), size, out);
}

int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return base()->xSleep(base(), microseconds);
}

int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return base()->xCurrentTime(base(), out);
}

int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return base()->xGetLastError ? base()->xGetLastError(base(), size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return base()->xCurrentTimeInt64(base(), out);
}

} // namespace

const char *install()
{
    static const bool registered = [] {
        sqlite3_initialize();
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = headerSize + base()->szOsFile;
        vfs.mxPathname = base()->mxPathname;
        vfs.zName = name;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? name : nullptr;
}

void failAfter(Operation operation, int skip, int code, const std::string &suffix, bool sticky)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.rule = Rule{true, operation, skip, code, suffix, sticky};
}

void truncateOnRead(const std::string &suffix, long long size)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.cut = Cut{true, suffix, size};
}

void crash()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.crashed = true;
}

void reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.rule = Rule{};
    s.cut = Cut{};
    s.crashed = false;
    s.failures = 0;
}

int failures()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.failures;
}

} // namespace tovra::faultvfs
