#include "TovraNotes/LibraryServices.h"

#include <QtCore/QPromise>

namespace tovra {

namespace {
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QFuture<void> ready()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}
} // namespace

QFuture<void> TaskRepository::load()
{
    return ready();
}

QFuture<void> CalendarService::load(bool)
{
    return ready();
}

QFuture<std::optional<std::vector<QString>>> AIService::expansion(const QString &text)
{
    std::optional<std::vector<QString>> words;
    const QString trimmed = text.trimmed();
    if (expander && trimmed.size() > 2 && trimmed.size() <= 200)
        words = expander(trimmed);
    return ready(std::move(words));
}

} // namespace tovra
