// Helpers shared by the controllers' source files: chaining store calls on the main thread
// with one failure title. Main thread only.
#pragma once

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QPromise>

#include <functional>
#include <memory>

namespace tovra::controller_steps {

inline std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// The kind of a store failure; none for any other failure.
inline std::optional<StoreError::Kind> storeErrorKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreError &storeError) {
        return storeError.kind();
    } catch (...) {
        return std::nullopt;
    }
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
                (void)finished.result();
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
            next(finished.result());
    });
}

inline void finishAfter(QObject *context, QFuture<void> step, std::shared_ptr<QPromise<void>> done)
{
    whenFinished(context, step, [done] { done->finish(); });
}

} // namespace tovra::controller_steps
