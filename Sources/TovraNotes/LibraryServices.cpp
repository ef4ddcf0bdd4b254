#include "TovraNotes/LibraryServices.h"

#include "TovraNotes/Settings.h"
#include "TovraCore/NoteQuery.h"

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
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    if (expander && Settings().aiMeaningSearch() && text.size() > 2 && text.size() <= 200 && query
        && query->isPlainText())
        words = expander(text);
    return ready(std::move(words));
}

} // namespace tovra
