// Running main-thread work after a future finishes, safely against the owner's destruction:
// `whenFinished` takes the place of `QFuture::then(context, ...)`, whose context must still
// exist when the future finishes (on any thread). Called on the main thread; `next` runs there.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <memory>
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

// `whenFinished` with a future of its own, for callers that wait: `onValue` gets the value, or
// `onFailure` runs when the future failed or was cancelled; the returned future finishes after
// either, and is cancelled when the owner went first.
template <typename T, typename V, typename E>
QFuture<void> whenDone(QObject *context, QFuture<T> future, V onValue, E onFailure)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    whenFinished(context, std::move(future),
                 [promise, onValue = std::move(onValue), onFailure = std::move(onFailure)](QFuture<T> finished) mutable {
                     // A failed future is a cancelled one that holds its exception.
                     if (finished.isCanceled()) {
                         onFailure();
                     } else if constexpr (std::is_void_v<T>) {
                         onValue();
                     } else {
                         onValue(finished.result());
                     }
                     promise->finish();
                 });
    return done;
}

} // namespace tovra
