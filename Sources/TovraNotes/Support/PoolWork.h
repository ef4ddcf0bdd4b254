// Blocking work run on the shared pool for main-thread callers: its value, or the exception it
// threw, comes back through the future (the caller words the failure). Any thread; asked for from
// a pool job, it runs in that job (SharedPool::async).
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QFuture>

#include <type_traits>

namespace tovra {

template <typename T, typename F>
QFuture<T> workOnPool(F work)
{
    return SharedPool::async([work = std::move(work)]() mutable -> T {
        if constexpr (std::is_void_v<T>)
            work();
        else
            return work();
    });
}

// The same on a thread of its own, for work that waits on an outside answer (the keyring, the
// TPM and its lock): as a pool job it would hold a pool thread, the only one on one core.
template <typename T, typename F>
QFuture<T> workAlone(F work)
{
    return SharedPool::asyncBy(SharedPool::postAlone, [work = std::move(work)]() mutable -> T {
        if constexpr (std::is_void_v<T>)
            work();
        else
            return work();
    });
}

} // namespace tovra
