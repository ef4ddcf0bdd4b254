#include "TovraPlatform/Continuation.h"
// Awaiting a store or library future from a self-test task: resumed on the main thread when
// the future finishes, never by blocking on it.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>

#include <coroutine>

namespace tovra::SelfTest {

template<typename T>
struct WhenFinished {
    QFuture<T> future;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto *watcher = new QFutureWatcher<T>(QCoreApplication::instance());
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(future);
    }
    // Rethrows what the future failed with.
    T await_resume()
    {
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            return resultOf(future);
    }
};

template<typename T>
WhenFinished<T> whenFinished(QFuture<T> future)
{
    return WhenFinished<T>{std::move(future)};
}

} // namespace tovra::SelfTest
