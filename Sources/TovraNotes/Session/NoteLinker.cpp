/*
 * Answers the link picker from one cached list of all notes, ranked afresh for each text, and
 * passes title lookups and link opening to the host. The host may disappear at any time, so each
 * of these calls checks it first and gives an empty answer or does nothing.
 */
#include "TovraNotes/Session/NoteLinker.h"

#include "TovraNotes/Session/EditorHost.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QPromise>

namespace tovra {

NoteLinker::NoteLinker(EditorHost *host, QString noteID, QObject *parent)
    : QObject(parent), m_host(host), m_noteID(std::move(noteID))
{
}

std::vector<NoteLinkCandidate> NoteLinker::rank(const std::vector<NoteSummary> &notes, const QString &text) const
{
    std::vector<NoteLinkCandidate> candidates;
    if (!m_host)
        return candidates;
    // Ranking sees the real titles; "Untitled" is put in only for display.
    for (const NoteSummary &note : NoteSummary::rankedForLinking(notes, text, m_noteID, candidateLimit, {}))
        candidates.push_back({note.id, note.title.isEmpty() ? QStringLiteral("Untitled") : note.title,
                              m_host->notebookName(note.notebookID)});
    return candidates;
}

QFuture<std::vector<NoteLinkCandidate>> NoteLinker::noteLinkCandidates(const QString &text)
{
    using List = std::vector<NoteLinkCandidate>;
    auto promise = std::make_shared<QPromise<List>>();
    promise->start();
    // The caller still gets a finished future, with an empty list.
    if (!m_host) {
        promise->addResult(List());
        promise->finish();
        return promise->future();
    }
    // The text plays no part in the cache, so typing in the picker reuses one list. A list stored
    // at 10 s serves a call at 14.9 s, but one at 15 s fetches again.
    if (m_cache && now() - m_cache->date < cacheLife) {
        promise->addResult(rank(m_cache->notes, text));
        promise->finish();
        return promise->future();
    }
    ++m_fetches;
    whenFinished(this, m_host->store()
        .search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending), [this, promise, text](QFuture<std::vector<NoteSummary>> fetched) {
            std::vector<NoteSummary> notes;
            try {
                notes = resultOf(fetched);
            } catch (const std::exception &error) {
                // Not asked again for a while: an empty list is cached as well.
                qCWarning(logApp, "Couldn't list notes to link: %s", error.what());
            }
            // The lifetime counts from the arrival of the list, not from the request. The list is
            // moved into the cache first, so ranking must read it from there.
            m_cache = Cache{now(), std::move(notes)};
            promise->addResult(rank(m_cache->notes, text));
            promise->finish();
        });
    return promise->future();
}

std::optional<QString> NoteLinker::noteTitle(const QString &noteID) const
{
    if (!m_host)
        return std::nullopt;
    return m_host->noteTitle(noteID);
}

void NoteLinker::openNoteLink(const NoteLink &link)
{
    if (m_host)
        m_host->openNoteLink(link);
}

} // namespace tovra
