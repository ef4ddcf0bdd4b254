// The process-wide allocator settings: made once by main() before anything else, and by the
// benchmarks, so that they measure what the application does. Call before other threads start.
#pragma once

namespace tovra {

void tuneProcessAllocator();

} // namespace tovra
