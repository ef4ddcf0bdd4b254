#include "TovraPlatform/ProcessAllocator.h"

#include <malloc.h>

namespace tovra {

void tuneProcessAllocator()
{
    // Work on a thread of its own (a clip, an import, a tile) gets an arena of its own, which
    // glibc grows and gives back again with every large buffer freed: tens of megabytes of
    // page faults over and over, making the same work three times slower than on the main
    // thread. Free memory up to this much stays in the arenas; the clip inbox trims after a pass.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Setting one threshold fixes the other at its small default: buffers up to this size
    // come from the arenas rather than each from fresh pages of its own.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

} // namespace tovra
