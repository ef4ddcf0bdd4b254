// Helpers shared by the controllers' source files: chaining store calls on the main thread
// with one failure title. Main thread only.
#pragma once

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/AppError.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QPromise>

#include <functional>
#include <memory>

namespace tovra::controller_steps {

// One function under both names, so that a source seeing both namespaces isn't left to choose.
using tasks_internal::startedPromise;

// The kind of a store failure; none for any other failure.
inline std::optional<StoreError::Kind> storeErrorKind(const std::exception_ptr &error)
{
    return ifError<StoreError>(error, [](const StoreError &e) { return e.kind(); });
}

// Runs `next` with the call's value on the main thread while `context` lives; on failure
// `failed` gets the error (by default: report `title`) and `done` ends.
template <typename T, typename Next>
void then(QObject *context, Reporter &reporter, QFuture<T> call, const QString &title,
          std::shared_ptr<QPromise<void>> done, Next next, std::function<void(std::exception_ptr)> failed = {})
{
    whenFinished(context, call, [&reporter, title, done, next, failed](QFuture<T> finished) mutable {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                finished.waitForFinished();
            } else {
                (void)resultOf(finished);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            if (failed)
                failed(error);
            else
                reporter.report(error, title);
            done->finish();
            return;
        }
        if constexpr (std::is_void_v<T>)
            next();
        else
            next(resultOf(finished));
    });
}

inline void finishAfter(QObject *context, QFuture<void> step, std::shared_ptr<QPromise<void>> done)
{
    whenFinished(context, step, [done] { done->finish(); });
}

} // namespace tovra::controller_steps
