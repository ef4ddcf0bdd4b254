// Running main-thread work after a future finishes, safely against the owner's destruction:
// `whenFinished` takes the place of `QFuture::then(context, ...)`, whose context must still
// exist when the future finishes (on any thread). Called on the main thread; `next` runs there.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <type_traits>
#include <utility>

namespace tovra {

namespace continuation_internal {
template <typename T, typename F>
void run(F &next, QFuture<T> finished)
{
    if constexpr (std::is_invocable_v<F &, QFuture<T>>) {
        next(std::move(finished));
    } else if constexpr (std::is_invocable_v<F &>) {
        if (!finished.isCanceled())
            next();
    } else {
        // A failed or cancelled future has no value to hand on.
        if (!finished.isCanceled())
            next(finished.result());
    }
}
} // namespace continuation_internal

// Runs `next` on the main thread once `future` is done, unless `context` is gone by then.
// `next` takes the finished future, its value, or nothing; the last two are skipped when the
// future failed or was cancelled (a promise dropped unfinished). A future finished on the main
// thread runs `next` at once, as `then` with a context does.
template <typename T, typename F>
void whenFinished(QObject *context, QFuture<T> future, F next)
{
    future.then(QtFuture::Launch::Sync,
                [guard = QPointer<QObject>(context), next = std::move(next)](QFuture<T> finished) mutable {
                    QCoreApplication *app = QCoreApplication::instance();
                    if (app && QThread::currentThread() == app->thread()) {
                        if (guard)
                            continuation_internal::run(next, std::move(finished));
                        return;
                    }
                    // Another thread finished it: the application object outlives every owner, so
                    // the hop is safe and the owner is looked at only on the main thread.
                    if (!app)
                        return;
                    QMetaObject::invokeMethod(
                        app,
                        [guard, next = std::move(next), finished]() mutable {
                            if (guard)
                                continuation_internal::run(next, std::move(finished));
                        },
                        Qt::QueuedConnection);
                });
}

} // namespace tovra
