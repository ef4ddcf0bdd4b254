/*
 * Keeps two pieces of assistant state, the notebooks kept out and the described count, and signals
 * only when one of them really changes. The two lookups go through optional callbacks and return
 * futures.
 */
#include "TovraNotes/Services/LibraryServices.h"

#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraCore/NoteQuery.h"

namespace tovra {

using tasks_internal::readyFuture;

void AIService::setNotebook(const QString &notebookID, bool keptOut)
{
    if (keptOut == m_keptOut.contains(notebookID))
        return;
    if (keptOut)
        m_keptOut.insert(notebookID);
    else
        m_keptOut.remove(notebookID);
    emit keptOutChanged();
}

void AIService::setDescribedCount(std::optional<int> count)
{
    if (m_described == count)
        return;
    m_described = count;
    emit statusChanged();
}

QFuture<std::vector<NoteSummary>> AIService::relatedNotes(NoteStore &, const QString &noteID, int limit)
{
    // The finder runs on the caller's thread before the future is made, so a slow one holds the
    // caller up; without a finder the list is empty.
    return QtFuture::makeReadyFuture(relatedFinder ? relatedFinder(noteID, limit) : std::vector<NoteSummary>());
}

QFuture<std::optional<std::vector<QString>>> AIService::expansion(const QString &text)
{
    std::optional<std::vector<QString>> words;
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    // Only plain text of 3 to 200 UTF-16 units reaches the expander; "ab" or a query that doesn't
    // parse yields nullopt.
    if (expander && Settings().aiMeaningSearch() && text.size() > 2 && text.size() <= 200 && query
        && query->isPlainText())
        words = expander(text);
    return readyFuture(std::move(words));
}

} // namespace tovra
