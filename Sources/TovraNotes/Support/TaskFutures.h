// Small helpers for futures that finish on the main thread (the task repository, the reminder
// scheduler, the idle services): ready futures, and taking a store future's value with the store's errors
// (TaskException, StoreError) turned into an exception pointer. Main thread only.
#pragma once

#include "TovraPlatform/Continuation.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <exception>
#include <memory>
#include <optional>

namespace tovra::tasks_internal {

inline QFuture<void> readyFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

inline std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// The future's value, or nothing with `error` set to what the store threw.
template <typename T>
std::optional<T> take(QFuture<T> &future, std::exception_ptr &error)
{
    try {
        if (future.isCanceled() && future.resultCount() == 0) {
            future.waitForFinished(); // rethrows a stored error
            error = std::make_exception_ptr(StoreError(StoreError::Kind::sqlite));
            return std::nullopt;
        }
        return resultOf(future);
    } catch (const TaskException &) {
        error = std::current_exception();
    } catch (const StoreError &) {
        error = std::current_exception();
    }
    return std::nullopt;
}

inline bool succeeded(QFuture<void> &future, std::exception_ptr &error)
{
    try {
        future.waitForFinished();
        return true;
    } catch (const TaskException &) {
        error = std::current_exception();
    } catch (const StoreError &) {
        error = std::current_exception();
    }
    return false;
}

} // namespace tovra::tasks_internal
