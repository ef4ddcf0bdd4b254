/*
 * Answers searches and note lists from the reader, and sends changes to saved searches and the
 * rebuilding of the index to the writer. The two searches do their parsing on a pool thread and
 * enter the reader's queue only for the query itself; text search can also be cancelled while it
 * runs. The list calls parse their filter on the calling thread, then hand scope, query and order
 * to one reader call. They must go on treating the filter alike, since a place or a run of ids
 * makes sense only against the same list.
 */
#include "TovraStore/NoteStore.h"

#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/OrganizationWriter.h"
#include "TovraStore/SearchAside.h"

namespace tovra {

QFuture<std::vector<SearchHit>> NoteStoreSearch::search(const QString &text, const std::optional<NoteScope> &scope,
                                                        int limit, std::shared_ptr<SearchCancellation> cancellation)
{
    return m_store.onPool([this, text, scope, limit, cancellation]() -> std::vector<SearchHit> {
        // A limit of zero or less, or text that parses to no query, gives an empty result and not
        // an error.
        if (limit <= 0)
            return {};
        const auto query = NoteQuery::parse(text);
        if (!query)
            return {};
        SearchInterrupter &interrupter = m_store.m_reader->interrupter();
        // The token names this one search, so its cancel handler asks the interrupter to stop this
        // search and not whichever is running.
        const std::uint64_t token = interrupter.nextToken();
        // Clears the cancel handler on each way out, exceptions included. The handler holds a
        // reference to the reader's interrupter, so it must not stay on a cancellation object that
        // the caller may keep longer than the search. The raw pointer is good for that time
        // because the lambda owns a shared pointer to the same object.
        struct Handler {
            SearchCancellation *cancellation;
            ~Handler()
            {
                if (cancellation)
                    cancellation->clearHandler();
            }
        } handler{cancellation.get()};
        if (cancellation)
            cancellation->setHandler([&interrupter, token] { interrupter.interrupt(token); });
        // Comes after setHandler on purpose. A cancel that arrived before the handler was in place
        // had nothing to call and is caught here; a later one reaches the interrupter. With the
        // two steps swapped, a cancel between them would be lost.
        if (cancellation && cancellation->isCancelled())
            throw CancellationError();

        // Queries that are more than plain words are passed whole to the reader and run without
        // the marking beside it. Plain text goes on below as phrases.
        if (!query->isPlainText())
            return m_store.m_reader->queue().sync(
                [&] { return m_store.m_reader->search(*query, scope, limit, token, cancellation.get()); });
        // None here means the text holds nothing to search for, which gives no hits.
        const auto phrases = query->plainTextPhrases();
        if (!phrases)
            return {};
        // The string handed over for titles is the parsed value for a single Text query, and
        // otherwise the text as typed.
        const QString title = query->kind() == NoteQuery::Kind::Text ? query->value() : text;
        // This thread would only wait for the reader: it marks hits beside it instead.
        SearchAside aside;
        return aside.run(m_store.m_reader->queue(), [&] {
            return m_store.m_reader->search(*phrases, title, scope, limit, token, cancellation.get(), &aside);
        });
    });
}

// Searches for a list of words, leaving out the notes in `excluding`. It takes no cancellation, so
// once on the reader it runs to its end.
QFuture<std::vector<SearchHit>> NoteStoreSearch::searchByMeaning(const std::vector<QString> &words,
                                                                 const std::optional<NoteScope> &scope,
                                                                 const QSet<QString> &excluding, int limit)
{
    return m_store.onPool([this, words, scope, excluding, limit]() -> std::vector<SearchHit> {
        if (limit < 1)
            return {};
        // A word without a letter or digit has no token to match and is left out, as in text search.
        std::vector<QString> phrases;
        // Each word becomes a quoted string of the full-text query language, with inner quotes
        // doubled so that they cannot end it early: say "hi" becomes "say ""hi""". Without the
        // quotes, a word such as OR or a stray bracket would be read as syntax. The copy is needed
        // because replace changes the string in place.
        for (const QString &word : words)
            if (NoteQuery::isSearchable(word))
                phrases.push_back(QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                                  + QLatin1Char('"'));
        // When no word was searchable there is no expression to run, and the result is empty.
        const auto expression = StoreReader::meaningExpression(phrases);
        if (!expression)
            return {};
        return m_store.m_reader->queue().sync(
            [&] { return m_store.m_reader->searchByMeaning(*expression, scope, excluding, limit); });
    });
}


QFuture<std::vector<NoteSummary>> NoteStoreSearch::notes(const NoteScope &scope, const std::optional<QString> &filter,
                                                         NoteSort sort, SortDirection direction,
                                                         const std::optional<NotePage> &page)
{
    // A filter that does not parse counts as no filter, so the whole scope is listed. This differs
    // from search, where such text finds nothing. Parsing here also means the reader's block
    // carries a finished query and not a reference to the caller's string.
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return m_store.onReader([this, scope, query, sort, direction, page] {
        return m_store.m_reader->notes(scope, query, sort, direction, page);
    });
}

QFuture<CountedPage> NoteStoreSearch::countedNotes(const NoteScope &scope, const std::optional<QString> &filter,
                                                   NoteSort sort, SortDirection direction, const NotePage &page)
{
    // The same filter rule as in notes. If one of these calls treated an unparsable filter
    // differently, its page or count would no longer match the list beside it. The page is
    // required here, while notes can do without one.
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return m_store.onReader([this, scope, query, sort, direction, page] {
        return m_store.m_reader->countedNotes(scope, query, sort, direction, page);
    });
}

QFuture<CountedPage> NoteStoreSearch::stampedNotes(const NoteScope &scope, const std::optional<QString> &filter,
                                                   NoteSort sort, SortDirection direction, const NotePage &page)
{
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return m_store.onReader([this, scope, query, sort, direction, page] {
        return m_store.m_reader->stampedNotes(scope, query, sort, direction, page);
    });
}

// The ids depend on the order as much as on the scope and filter, so a caller that works from a
// list on screen must pass the same sort and direction that produced it.
QFuture<std::vector<QString>> NoteStoreSearch::noteIDs(const NoteScope &scope, const std::optional<QString> &filter,
                                                       NoteSort sort, SortDirection direction,
                                                       const std::vector<std::pair<std::int64_t, std::int64_t>> &runs)
{
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return m_store.onReader([this, scope, query, sort, direction, runs] {
        return m_store.m_reader->noteIDs(scope, query, sort, direction, runs);
    });
}

// The place is that of the note in the list these arguments describe; with another filter or
// direction the same note has another place. The result can be none, so callers need a case for a
// note without a place.
QFuture<std::optional<std::int64_t>> NoteStoreSearch::place(const NoteScope &scope, const std::optional<QString> &filter,
                                                            NoteSort sort, SortDirection direction, const QString &noteID)
{
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return m_store.onReader([this, scope, query, sort, direction, noteID] {
        return m_store.m_reader->notePlace(scope, query, sort, direction, noteID);
    });
}

QFuture<NoteCounts> NoteStoreSearch::counts()
{
    return m_store.onReader([this] { return m_store.m_reader->counts(); });
}

QFuture<std::vector<NoteSummary>> NoteStoreSearch::backlinks(const QString &id)
{
    return m_store.onReader([this, id] { return m_store.m_reader->backlinks(id); });
}

QFuture<std::int64_t> NoteStoreSearch::reindexSearch()
{
    // Runs as one job on the writer, so writes queued after it wait until the rebuilding is done.
    return m_store.onWriter([this] { return NoteWriter(*m_store.m_writer).reindexSearch(); });
}

QFuture<std::vector<SavedSearch>> NoteStoreSearch::savedSearches()
{
    return m_store.onReader([this] { return m_store.m_reader->savedSearches(); });
}

QFuture<SavedSearch> NoteStoreSearch::createSavedSearch(const QString &name, const QString &query)
{
    // The query is passed on as text and is not parsed here, so a successful call does not show
    // that the search will find anything.
    return m_store.onWriter([this, name, query] { return OrganizationWriter(*m_store.m_writer).createSavedSearch(name, query); });
}

QFuture<SavedSearch> NoteStoreSearch::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                                        const std::optional<QString> &query)
{
    // An absent name or query is passed on as absent and not as empty text, so the writer can tell
    // the two apart. Both go in one call, so a change of both is a single job on the writer.
    return m_store.onWriter(
        [this, id, name, query] { return OrganizationWriter(*m_store.m_writer).updateSavedSearch(id, name, query); });
}

QFuture<void> NoteStoreSearch::deleteSavedSearch(const QString &id)
{
    return m_store.onWriter([this, id] { OrganizationWriter(*m_store.m_writer).deleteSavedSearch(id); });
}

} // namespace tovra
