#include "TovraPlatform/ProcessAllocator.h"

#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Set only where the executable links mimalloc (tovra_link_allocator): null in the others.
#pragma weak mi_option_set
#pragma weak mi_collect
#define TOVRA_HAS_MIMALLOC_HEADER 1
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOVRA_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace tovra {

namespace {
#ifndef TOVRA_SANITIZER_ALLOCATOR
// Whether the malloc every library calls is glibc's own: another allocator placed before it
// (preloaded, or linked ahead) serves the allocations, and glibc's arenas were never set up.
bool glibcMallocServes()
{
    static const bool serves = [] {
        void *const libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        const bool same = libc && dlsym(libc, "malloc") == dlsym(RTLD_DEFAULT, "malloc");
        if (libc)
            dlclose(libc);
        return same;
    }();
    return serves;
}
#endif
} // namespace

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
#ifdef TOVRA_HAS_MIMALLOC_HEADER
    // mimalloc gives a freed page's memory back only on a later allocation or free in its
    // segment that comes after this delay (25 ms by its default): a burst of work that ends (a
    // sync round, a paste) stops before it comes, so its free pages stayed resident for as long
    // as the process then sat still (about 30 MiB after three sync rounds), which mi_collect
    // doesn't return either. At 1 ms only the burst's last millisecond is left.
    // A delay given in mimalloc's own environment variable wins, to measure another.
    if (mi_option_set && !std::getenv("MIMALLOC_DECOMMIT_DELAY"))
        mi_option_set(mi_option_decommit_delay, 1);
#endif
}

void returnFreeMemory()
{
#ifdef TOVRA_SANITIZER_ALLOCATOR
    // The sanitizer's allocator serves every allocation and keeps freed memory on purpose;
    // glibc's malloc_trim there would set up and walk arenas nothing uses, racing with other
    // threads doing the same as they end.
    return;
#else
#ifdef TOVRA_HAS_MIMALLOC_HEADER
    if (mi_collect) {
        mi_collect(true);
        return;
    }
#endif
    // Free memory inside glibc's arenas, and at their tops up to the trim threshold, stays until this.
    if (glibcMallocServes())
        malloc_trim(0);
#endif
}

} // namespace tovra
