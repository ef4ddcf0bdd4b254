// The file-system calls that make a blob durable and visible: writing, flushing to stable
// storage and renaming into place. The blob store goes through them so that a test can make
// any one fail as a full or broken disk would. Stateless by default; any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace tovra {

class FileCalls {
public:
    virtual ~FileCalls() = default;
    // As write(2), fsync(2) and rename(2): -1 with errno set on failure.
    virtual ssize_t write(int fd, const void *data, std::size_t size) const;
    virtual int fsync(int fd) const;
    virtual int rename(const char *from, const char *to) const;

    static const std::shared_ptr<const FileCalls> &system();
};

} // namespace tovra
