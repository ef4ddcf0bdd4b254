// Note lists and counts, search in the search language and by topic words, the search index
// and saved searches. Futures fail with StoreError (a cancelled search with CancellationError);
// any thread.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/SearchCancellation.h"

#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreSearch {
public:
    explicit NoteStoreSearch(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreSearch(const NoteStoreSearch &) = delete;
    NoteStoreSearch &operator=(const NoteStoreSearch &) = delete;

    // The notes of the scope that match `filter`, a text in the search language (a text that
    // yields no query filters nothing), read in one snapshot. Without a page, the whole list.
    QFuture<std::vector<NoteSummary>> notes(const NoteScope &scope, const std::optional<QString> &filter,
                                            NoteSort sort, SortDirection direction,
                                            const std::optional<NotePage> &page = std::nullopt);
    QFuture<std::vector<NoteSummary>> notes(const NoteScope &scope, NoteSort sort, SortDirection direction,
                                            const std::optional<NotePage> &page = std::nullopt)
    {
        return notes(scope, std::nullopt, sort, direction, page);
    }
    // A page of the same list with the number of notes in the whole list, from one snapshot.
    QFuture<CountedPage> countedNotes(const NoteScope &scope, const std::optional<QString> &filter, NoteSort sort,
                                      SortDirection direction, const NotePage &page);
    // One page and its stamp, not counted.
    QFuture<CountedPage> stampedNotes(const NoteScope &scope, const std::optional<QString> &filter, NoteSort sort,
                                      SortDirection direction, const NotePage &page);
    // The ids at places of the same list, each run from its first place to its last (both
    // counted from 0), in the list's order, from one snapshot.
    QFuture<std::vector<QString>> noteIDs(const NoteScope &scope, const std::optional<QString> &filter, NoteSort sort,
                                          SortDirection direction,
                                          const std::vector<std::pair<std::int64_t, std::int64_t>> &runs);
    // How many rows come before the note in the same list; none when the list doesn't hold it.
    QFuture<std::optional<std::int64_t>> place(const NoteScope &scope, const std::optional<QString> &filter,
                                               NoteSort sort, SortDirection direction, const QString &noteID);
    QFuture<NoteCounts> counts();
    QFuture<std::vector<NoteSummary>> backlinks(const QString &id);
    QFuture<std::int64_t> reindexSearch();

    // Up to `limit` hits for a search text (ranked for words and phrases, newest first for
    // other queries); empty for a limit below 1 or a text without terms. Cancelling
    // `cancellation` interrupts this search only and fails it with CancellationError.
    QFuture<std::vector<SearchHit>> search(const QString &text, const std::optional<NoteScope> &scope, int limit,
                                           std::shared_ptr<SearchCancellation> cancellation = nullptr);
    // Up to `limit` hits, best first, for notes whose topic words match any of `words` as
    // prefixes (words of three or more characters), leaving out `excluding` and notes of
    // notebooks kept out of the assistant; each hit lists its matched topic words. Empty for
    // a limit below 1 or no usable word. Cancellation does not interrupt it.
    QFuture<std::vector<SearchHit>> searchByMeaning(const std::vector<QString> &words,
                                                    const std::optional<NoteScope> &scope,
                                                    const QSet<QString> &excluding, int limit);

    // Saved searches.
    QFuture<std::vector<SavedSearch>> savedSearches();
    QFuture<SavedSearch> createSavedSearch(const QString &name, const QString &query);
    QFuture<SavedSearch> updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                           const std::optional<QString> &query);
    QFuture<void> deleteSavedSearch(const QString &id);

private:
    NoteStore &m_store;
};

} // namespace tovra
