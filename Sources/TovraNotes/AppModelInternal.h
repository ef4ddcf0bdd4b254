// Helpers shared by the library model's source files: chaining store calls on the main
// thread with one failure title. Main thread only.
#pragma once

#include "TovraNotes/AppModel.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QPromise>

#include <memory>

namespace tovra::model_internal {

inline std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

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

// Runs `next` with the call's value on the main thread; on failure `failed` gets the error
// (by default: report `title`) and `done` ends.
template <typename T, typename Next>
void then(AppModel *model, QFuture<T> call, const QString &title, std::shared_ptr<QPromise<void>> done, Next next,
          std::function<void(std::exception_ptr)> failed = {})
{
    call.then(model, [model, title, done, next, failed](QFuture<T> finished) mutable {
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
                model->report(error, title);
            done->finish();
            return;
        }
        if constexpr (std::is_void_v<T>)
            next();
        else
            next(finished.result());
    });
}

inline void finishAfter(AppModel *model, QFuture<void> step, std::shared_ptr<QPromise<void>> done)
{
    step.then(model, [done] { done->finish(); });
}

} // namespace tovra::model_internal
