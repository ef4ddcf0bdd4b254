#include "TovraStore/FileCalls.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace tovra {

ssize_t FileCalls::write(int fd, const void *data, std::size_t size) const
{
    return ::write(fd, data, size);
}

int FileCalls::fsync(int fd) const
{
    if (::fsync(fd) == 0)
        return 0;
    // Only a file system that can't fsync this file gets the data-only flush instead; after
    // a failed fsync (EIO, ENOSPC) the kernel may have dropped the pages, and a second call
    // could report success for data that never reached the disk.
    if (errno != EINVAL && errno != ENOTSUP)
        return -1;
    return ::fdatasync(fd);
}

int FileCalls::rename(const char *from, const char *to) const
{
    return ::rename(from, to);
}

const std::shared_ptr<const FileCalls> &FileCalls::system()
{
    static const std::shared_ptr<const FileCalls> calls = std::make_shared<const FileCalls>();
    return calls;
}

} // namespace tovra
