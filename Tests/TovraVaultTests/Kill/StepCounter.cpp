// The durable steps of a whole process, counted where the C library and the keyring library
// are entered: every call that changes a name, a regular file or its durability, and every
// keyring store or removal. This file defines those functions for the executable it is linked
// into, so every caller (Qt, SQLite, our own code) goes through them; each counts, stops the
// process instead of the chosen step, then calls the next definition. It includes no system
// header that declares them.
#include "StepCounter.h"

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstddef>

namespace tovra::kill::steps {

namespace {

// Until arm() is called the functions below only pass calls on, so what a process does before then
// is neither counted nor stopped.
std::atomic<bool> g_armed{false};
std::atomic<int> g_steps{0};
// Steps are numbered from 1, because step() increments before it compares. That is why 0 can stand
// for no stop.
std::atomic<int> g_stopAt{0};
std::atomic<bool> g_writes{false};

} // namespace

// The count is not set back to 0 here, so a second call in the same process would go on from the
// steps already counted. The flag is stored last, after the limit and the write setting it puts
// into force.
void arm(int stopAt, bool writes)
{
    g_stopAt = stopAt;
    g_writes = writes;
    g_armed = true;
}

int count()
{
    return g_steps;
}

// Called before the real function, never after it. With stopAt 3 on a single thread, two calls go
// through and the third dies before it takes effect, so the disk holds the work of exactly two
// steps.
void step()
{
    if (!g_armed.load(std::memory_order_relaxed))
        return;
    // The atomic increment gives each thread its own number, so two threads can't both take the
    // chosen step. SIGKILL can't be caught: no destructor, exit handler or buffer flush runs, and
    // it ends every thread of the process.
    if (++g_steps == g_stopAt.load())
        ::raise(SIGKILL);
}

// Changes to a file's contents come through here, while changes of names, durability and the
// keyring call step() directly. Step numbers therefore match only between runs armed with the same
// write setting.
void writeStep()
{
    if (g_writes.load(std::memory_order_relaxed))
        step();
}

} // namespace tovra::kill::steps

using tovra::kill::steps::step;

namespace {

// RTLD_NEXT starts the search after the object that holds this code. An ordinary lookup of the
// same name could find the definition here again and call itself without end.
template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Writes to pipes, sockets and terminals leave nothing on disk, so they don't count. Output sent
// to a parent process through a pipe, for example, doesn't shift the step numbers.
void regularStep(int fd)
{
    if (tovra::kill::steps::isRegular(fd))
        tovra::kill::steps::writeStep();
}

} // namespace

// The static makes each function look up its successor once, on its first call, and C++ guards
// that initialization between threads. The name must be spelled exactly as the exported symbol,
// since it becomes the lookup string.
#define TOVRA_NEXT(name, type) static const auto real = next<type>(#name)

extern "C" {

using off_t_ = long;
// Only pointers to it are handed on, so its layout isn't needed here.
struct iovec;

// The pattern for all the functions below: find the next definition, count, then pass the
// arguments and the result through unchanged. The signature has to match the C library's by hand,
// as no header is there to check it.
int rename(const char *from, const char *to) noexcept
{
    TOVRA_NEXT(rename, int (*)(const char *, const char *));
    step();
    return real(from, to);
}
int renameat(int a, const char *from, int b, const char *to) noexcept
{
    TOVRA_NEXT(renameat, int (*)(int, const char *, int, const char *));
    step();
    return real(a, from, b, to);
}
int renameat2(int a, const char *from, int b, const char *to, unsigned flags) noexcept
{
    TOVRA_NEXT(renameat2, int (*)(int, const char *, int, const char *, unsigned));
    step();
    return real(a, from, b, to, flags);
}
// The step is counted before the outcome is known, so removing a path that doesn't exist counts as
// well.
int unlink(const char *path) noexcept
{
    TOVRA_NEXT(unlink, int (*)(const char *));
    step();
    return real(path);
}
int unlinkat(int dir, const char *path, int flags) noexcept
{
    TOVRA_NEXT(unlinkat, int (*)(int, const char *, int));
    step();
    return real(dir, path, flags);
}
int rmdir(const char *path) noexcept
{
    TOVRA_NEXT(rmdir, int (*)(const char *));
    step();
    return real(path);
}
int remove(const char *path) noexcept
{
    TOVRA_NEXT(remove, int (*)(const char *));
    step();
    return real(path);
}
int mkdir(const char *path, unsigned mode) noexcept
{
    TOVRA_NEXT(mkdir, int (*)(const char *, unsigned));
    step();
    return real(path, mode);
}
int mkdirat(int dir, const char *path, unsigned mode) noexcept
{
    TOVRA_NEXT(mkdirat, int (*)(int, const char *, unsigned));
    step();
    return real(dir, path, mode);
}
int link(const char *from, const char *to) noexcept
{
    TOVRA_NEXT(link, int (*)(const char *, const char *));
    step();
    return real(from, to);
}
int linkat(int a, const char *from, int b, const char *to, int flags) noexcept
{
    TOVRA_NEXT(linkat, int (*)(int, const char *, int, const char *, int));
    step();
    return real(a, from, b, to, flags);
}
// Counts even with writes off. Data already handed to the kernel outlives a killed process, so a
// stop here tests the order of the steps, not what a power cut would lose.
int fsync(int fd)
{
    TOVRA_NEXT(fsync, int (*)(int));
    step();
    return real(fd);
}
int fdatasync(int fd)
{
    TOVRA_NEXT(fdatasync, int (*)(int));
    step();
    return real(fd);
}
// Changes the length but no name, so it counts as a write. It needs no check of the descriptor's
// type, unlike write().
int ftruncate(int fd, off_t_ length) noexcept
{
    TOVRA_NEXT(ftruncate, int (*)(int, off_t_));
    tovra::kill::steps::writeStep();
    return real(fd, length);
}
// Callers built for large files may bind to the 64 names, so both spellings are defined. With a
// 64-bit long the two have the same signature.
int ftruncate64(int fd, off_t_ length) noexcept
{
    TOVRA_NEXT(ftruncate64, int (*)(int, off_t_));
    tovra::kill::steps::writeStep();
    return real(fd, length);
}
int truncate(const char *path, off_t_ length) noexcept
{
    TOVRA_NEXT(truncate, int (*)(const char *, off_t_));
    tovra::kill::steps::writeStep();
    return real(path, length);
}
int truncate64(const char *path, off_t_ length) noexcept
{
    TOVRA_NEXT(truncate64, int (*)(const char *, off_t_));
    tovra::kill::steps::writeStep();
    return real(path, length);
}
// Each call is one step whatever its size, so a caller that goes on after a short write adds
// another.
long write(int fd, const void *data, std::size_t size)
{
    TOVRA_NEXT(write, long (*)(int, const void *, std::size_t));
    regularStep(fd);
    return real(fd, data, size);
}
long pwrite(int fd, const void *data, std::size_t size, off_t_ at)
{
    TOVRA_NEXT(pwrite, long (*)(int, const void *, std::size_t, off_t_));
    regularStep(fd);
    return real(fd, data, size, at);
}
long pwrite64(int fd, const void *data, std::size_t size, off_t_ at)
{
    TOVRA_NEXT(pwrite64, long (*)(int, const void *, std::size_t, off_t_));
    regularStep(fd);
    return real(fd, data, size, at);
}
// One step for the whole list of parts, so a stop can't fall between two of them.
long writev(int fd, const iovec *parts, int count)
{
    TOVRA_NEXT(writev, long (*)(int, const iovec *, int));
    regularStep(fd);
    return real(fd, parts, count);
}
long pwritev(int fd, const iovec *parts, int count, off_t_ at)
{
    TOVRA_NEXT(pwritev, long (*)(int, const iovec *, int, off_t_));
    regularStep(fd);
    return real(fd, parts, count, at);
}
long pwritev64(int fd, const iovec *parts, int count, off_t_ at)
{
    TOVRA_NEXT(pwritev64, long (*)(int, const iovec *, int, off_t_));
    regularStep(fd);
    return real(fd, parts, count, at);
}
long copy_file_range(int in, off_t_ *inAt, int out, off_t_ *outAt, std::size_t size, unsigned flags)
{
    TOVRA_NEXT(copy_file_range, long (*)(int, off_t_ *, int, off_t_ *, std::size_t, unsigned));
    tovra::kill::steps::writeStep();
    return real(in, inAt, out, outAt, size, flags);
}
// Only the destination is checked: it may be a socket, and the source is merely read.
long sendfile(int out, int in, off_t_ *at, std::size_t size) noexcept
{
    TOVRA_NEXT(sendfile, long (*)(int, int, off_t_ *, std::size_t));
    regularStep(out);
    return real(out, in, at, size);
}
long sendfile64(int out, int in, off_t_ *at, std::size_t size) noexcept
{
    TOVRA_NEXT(sendfile64, long (*)(int, int, off_t_ *, std::size_t));
    regularStep(out);
    return real(out, in, at, size);
}

// Opening can create or empty a file.
int open(const char *path, int flags, ...)
{
    // Counts with step(), so also when writes are off. Opening with O_CREAT counts even if the
    // file already exists, while a plain open for reading doesn't count.
    TOVRA_NEXT(open, int (*)(const char *, int, ...));
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = va_arg(rest, unsigned);
    va_end(rest);
    if (tovra::kill::steps::changesOnOpen(flags))
        step();
    return real(path, flags, mode);
}
int open64(const char *path, int flags, ...)
{
    TOVRA_NEXT(open64, int (*)(const char *, int, ...));
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = va_arg(rest, unsigned);
    va_end(rest);
    if (tovra::kill::steps::changesOnOpen(flags))
        step();
    return real(path, flags, mode);
}
int openat(int dir, const char *path, int flags, ...)
{
    TOVRA_NEXT(openat, int (*)(int, const char *, int, ...));
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = va_arg(rest, unsigned);
    va_end(rest);
    if (tovra::kill::steps::changesOnOpen(flags))
        step();
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char *path, int flags, ...)
{
    TOVRA_NEXT(openat64, int (*)(int, const char *, int, ...));
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = va_arg(rest, unsigned);
    va_end(rest);
    if (tovra::kill::steps::changesOnOpen(flags))
        step();
    return real(dir, path, flags, mode);
}

// The keyring's writes (libsecret).
int secret_service_store_sync(void *service, const void *schema, void *attributes, const char *collection,
                              const char *label, void *value, void *cancellable, void **error)
{
    // The pointer types are left untyped because libsecret's header isn't included; int stands in
    // for its gboolean result.
    TOVRA_NEXT(secret_service_store_sync, int (*)(void *, const void *, void *, const char *, const char *, void *,
                                                  void *, void **));
    // Stopping here leaves the keyring as it was, since the request hasn't been made yet.
    step();
    return real(service, schema, attributes, collection, label, value, cancellable, error);
}
// One call is one step, however many entries match the attributes.
int secret_service_clear_sync(void *service, const void *schema, void *attributes, void *cancellable, void **error)
{
    TOVRA_NEXT(secret_service_clear_sync, int (*)(void *, const void *, void *, void *, void **));
    step();
    return real(service, schema, attributes, cancellable, error);
}

} // extern "C"
