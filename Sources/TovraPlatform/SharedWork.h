// Work split by index between the calling thread and a few helpers from the shared pool. The
// caller takes indices too, so a busy pool only means fewer helpers (never a wait for one), and a
// helper starting after the last index was taken does nothing.
#pragma once

#include <cstddef>
#include <functional>

namespace tovra {

// Runs a worker for every index below `count`, each index once. A thread asks `makeWorker` for its
// worker (state of its own, such as a reader that is not shared) when it takes its first index.
// Returns once every index is done; then throws what the lowest index that failed threw. A
// thread at idle priority works alone.
void shareWork(std::size_t count, int helpers,
               const std::function<std::function<void(std::size_t)>()> &makeWorker);

} // namespace tovra
