/*
 * Gives the calendar load no work and asks the replaceable expander for related words during the
 * call itself.
 */
#include "TovraNotes/LibraryServices.h"

#include "TovraNotes/Settings.h"
#include "TovraNotes/TaskFutures.h"
#include "TovraCore/NoteQuery.h"

namespace tovra {

using tasks_internal::readyFuture;

QFuture<void> CalendarService::load(bool)
{
    return readyFuture();
}

QFuture<std::optional<std::vector<QString>>> AIService::expansion(const QString &text)
{
    std::optional<std::vector<QString>> words;
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    // Lengths 3 to 200 pass: "ab" gets no words, nor does text that isn't a plain-text query.
    if (expander && Settings().aiMeaningSearch() && text.size() > 2 && text.size() <= 200 && query
        && query->isPlainText())
        words = expander(text);
    return readyFuture(std::move(words));
}

} // namespace tovra
