/*
 * Tells regular files from other descriptors, and opens that may create or empty a file.
 */
#include "StepCounter.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tovra::kill::steps {

bool isRegular(int fd)
{
    struct stat st;
    // A descriptor that fstat rejects, such as a closed one, isn't regular.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool changesOnOpen(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) != 0;
}

} // namespace tovra::kill::steps
