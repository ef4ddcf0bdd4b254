// Blocking work run on the shared pool for main-thread callers: its value, or the std::exception
// it threw, comes back through the future (the caller words the failure). Any thread.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace tovra {

template <typename T, typename F>
QFuture<T> workOnPool(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (const std::exception &) { // handed to the caller, which words it
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace tovra
