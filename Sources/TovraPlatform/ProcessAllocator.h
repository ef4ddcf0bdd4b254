// The process-wide allocator settings: made once by main() before anything else, and by the
// benchmarks, so that they measure what the application does. Call before other threads start.
#pragma once

namespace tovra {

void tuneProcessAllocator();

// Gives free memory the allocator keeps back to the system, for a thread whose work is over:
// under mimalloc the calling thread's heap (on the main thread also those of ended threads),
// under glibc the main arena (its other arenas it doesn't trim); under a sanitizer's or another
// allocator that replaces glibc's, nothing. Any thread.
void returnFreeMemory();

} // namespace tovra
