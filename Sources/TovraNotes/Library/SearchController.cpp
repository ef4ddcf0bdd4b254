/*
 * Runs the note search in stages: a pause after typing, the ids the filter allows, the text query,
 * then a second query with related words from the assistant whose hits are appended. Each
 * scheduled search takes a new generation number, and the later stages compare theirs with the
 * current one and stop when it has moved on. Results reuse the note list's own row objects where a
 * note is listed, so snippets set here are shared with the list and have to be cleared when a
 * search ends or is replaced.
 */
#include "TovraNotes/Library/SearchController.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QPromise>
#include <QtCore/QSet>

namespace tovra {

namespace {
// Both limits go to the store queries, before the filter is applied: if 200 text hits come back
// and 30 pass the filter, 30 rows show.
constexpr int textHitLimit = 200;
constexpr int meaningHitLimit = 20;

bool isCancellation(const std::exception_ptr &error)
{
    return isError<CancellationError>(error);
}
} // namespace

SearchController::SearchController(NoteStore &store, AIService &ai, Reporter &reporter, const ListedNotes &list,
                                   QObject *parent)
    : QObject(parent), m_store(store), m_ai(ai), m_reporter(reporter), m_list(list), m_timerFactory(makeEventLoopTimer)
{
}

// The timer's callback uses this object, so the timer goes first; a text query still running is
// then told to stop.
SearchController::~SearchController()
{
    m_searchTimer.reset();
    if (m_searchCancellation)
        m_searchCancellation->cancel();
}

void SearchController::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    scheduleSearch();
}

// An empty result list counts as shown and is searched again; only null, with no results up, is
// left alone.
void SearchController::rerunIfShown()
{
    if (m_searchItems)
        scheduleSearch();
}

NoteItemPtr SearchController::searchItem(const QString &noteID) const
{
    if (!m_searchItems)
        return nullptr;
    for (const NoteItemPtr &row : *m_searchItems) {
        if (row->id() == noteID)
            return row;
    }
    return nullptr;
}

// Works on a copy of the row pointers, so the shown list changes through setSearchItems and its
// signal. When no row leaves, it returns false and nothing is signalled.
bool SearchController::takeOutResults(const std::function<bool(const NoteItem &)> &leaves)
{
    if (!m_searchItems)
        return false;
    std::vector<NoteItemPtr> rows = *m_searchItems;
    if (std::erase_if(rows, [&](const NoteItemPtr &row) { return leaves(*row); }) == 0)
        return false;
    setSearchItems(std::move(rows));
    return true;
}

void SearchController::setSearchItems(std::optional<std::vector<NoteItemPtr>> items)
{
    // Every assignment notifies.
    m_searchItems = std::move(items);
    emit searchItemsChanged();
}

void SearchController::clearSearchAttributions()
{
    if (!m_searchItems)
        return;
    // Rows already clear notify nobody.
    for (const NoteItemPtr &row : *m_searchItems) {
        row->setSearchSnippet(std::nullopt);
        row->setSearchFile(std::nullopt);
        row->setSearchMeaning({});
    }
}

void SearchController::scheduleSearch()
{
    // Supersede the search started last: its pause, and its store query when one runs.
    const int generation = ++m_searchGeneration;
    if (m_searchTimer)
        m_searchTimer->cancel();
    if (m_searchCancellation) {
        m_searchCancellation->cancel();
        m_searchCancellation.reset();
    }
    const QString text = m_searchText.trimmed();
    // Blank text ends the search at once, without the pause. The rows are cleared before the list
    // is dropped, because clearSearchAttributions finds them through that list.
    if (text.isEmpty()) {
        clearSearchAttributions();
        setSearchItems(std::nullopt);
        return;
    }
    if (!m_searchTimer)
        m_searchTimer = m_timerFactory ? m_timerFactory() : makeEventLoopTimer();
    // Scope, filter and text are captured now, not when the pause ends, so a later change in the
    // list reaches the search only through a new schedule.
    m_searchTimer->start(searchDelay, [this, generation, scope = m_list.scope(), filter = m_list.filterQuery(), text] {
        runSearch(generation, scope, filter, text);
    });
}

// A cancelled or superseded search ends silently; only a failure of the current one reaches the
// user.
void SearchController::searchFailed(int generation, const std::exception_ptr &error)
{
    if (isCancellation(error) || generation != m_searchGeneration)
        return;
    m_reporter.report(error, QStringLiteral("Search failed"));
}

void SearchController::runSearch(int generation, NoteScope scope, std::optional<QString> filter, QString text)
{
    if (generation != m_searchGeneration)
        return;
    // Only the trash narrows the search. From any other scope the search scope is null and the
    // filter's ids come from all notes, so a search can find notes outside the scope being listed.
    const bool inTrash = scope.scopeCase == NoteScope::Case::trash;
    const std::optional<NoteScope> searchScope = inTrash ? std::optional<NoteScope>(NoteScope::trash()) : std::nullopt;
    // Kept in the member so that scheduleSearch and the destructor can cancel it. It goes to the
    // text query only; the other stages rely on the generation check.
    auto cancellation = SearchCancellation::make();
    m_searchCancellation = cancellation;

    // The notes the filters allow anywhere in the searched area; none means all.
    auto allowedFuture = [&]() -> QFuture<std::optional<QSet<QString>>> {
        using Allowed = std::optional<QSet<QString>>;
        // A future that is already finished lets the unfiltered case take the same path as the
        // filtered one. Null means no restriction, while an empty set means that no note passes.
        if (!filter) {
            QPromise<Allowed> none;
            none.start();
            none.addResult(Allowed());
            none.finish();
            return none.future();
        }
        return tovra::then(m_store
            .search().notes(inTrash ? NoteScope::trash() : NoteScope::all(), filter, NoteSort::updated,
                             SortDirection::descending), [](const std::vector<NoteSummary> &notes) {
                QSet<QString> ids;
                for (const NoteSummary &note : notes)
                    ids.insert(note.id);
                return Allowed(std::move(ids));
            });
    }();

    whenFinished(this, allowedFuture, [this, generation, searchScope, text, cancellation](
                                 QFuture<std::optional<QSet<QString>>> allowedDone) {
        std::optional<QSet<QString>> allowed;
        try {
            allowed = resultOf(allowedDone);
        } catch (...) {
            searchFailed(generation, std::current_exception());
            return;
        }
        if (generation != m_searchGeneration)
            return;
        whenFinished(this, m_store.search().search(text, searchScope, textHitLimit, cancellation),
            [this, generation, searchScope, text, allowed](QFuture<std::vector<SearchHit>> searched) {
                std::vector<SearchHit> hits;
                try {
                    // Moved out: nobody else reads the search's value.
                    hits = takeFinished(searched);
                } catch (...) {
                    searchFailed(generation, std::current_exception());
                    return;
                }
                if (generation != m_searchGeneration)
                    return;
                std::erase_if(hits, [&](const SearchHit &hit) { return allowed && !allowed->contains(hit.id()); });

                // Has to come before the loop below: the old results can share rows with the new
                // ones, and clearing later would wipe the snippets just set.
                clearSearchAttributions();
                // Related words from the assistant follow the text hits, without these.
                QSet<QString> shown;
                shown.reserve(qsizetype(hits.size()));
                std::vector<NoteItemPtr> results;
                results.reserve(hits.size());
                for (SearchHit &hit : hits) {
                    // The id is taken before the hit may be moved into a new item.
                    shown.insert(hit.id());
                    // A listed note's result is its list row, as it is.
                    NoteItemPtr row = m_list.listedItem(hit.id());
                    if (!row) {
                        results.push_back(std::make_shared<NoteItem>(std::move(hit)));
                        continue;
                    }
                    row->setSearchSnippet(hit.snippet);
                    row->setSearchFile(hit.file);
                    row->setSearchMeaning(hit.meaning);
                    results.push_back(std::move(row));
                }
                // The text hits are published here, so they show without waiting for the
                // assistant.
                setSearchItems(std::move(results));

                whenFinished(
                    this, m_ai.expansion(text), [this, generation, searchScope, allowed, shown](
                              QFuture<std::optional<std::vector<QString>>> words) {
                        if (generation != m_searchGeneration)
                            return;
                        const std::optional<std::vector<QString>> expansion = resultOf(words);
                        // Without related words the text hits stand as the final result.
                        if (!expansion || expansion->empty())
                            return;
                        // Passing the ids already shown keeps a note found by its text from being
                        // listed a second time.
                        whenFinished(this, m_store.search().searchByMeaning(*expansion, searchScope, shown, meaningHitLimit),
                            [this, generation, allowed](QFuture<std::vector<SearchHit>> found) {
                                std::vector<SearchHit> hits;
                                try {
                                    hits = resultOf(found);
                                } catch (...) {
                                    searchFailed(generation, std::current_exception());
                                    return;
                                }
                                std::erase_if(hits, [&](const SearchHit &hit) {
                                    return allowed && !allowed->contains(hit.id());
                                });
                                // Nothing is signalled when no hit is left, since the list would
                                // be the same.
                                if (generation != m_searchGeneration || hits.empty())
                                    return;
                                // Starts from the rows shown now, not from those of the text
                                // stage, so rows that takeOutResults removed in the meantime stay
                                // out. With 12 rows left and 3 new hits the list has 15, the new
                                // ones last.
                                std::vector<NoteItemPtr> results = m_searchItems.value_or(std::vector<NoteItemPtr>{});
                                for (const SearchHit &hit : hits) {
                                    NoteItemPtr row = m_list.listedItem(hit.id());
                                    if (!row)
                                        row = std::make_shared<NoteItem>(hit.note);
                                    row->setSearchSnippet(hit.snippet);
                                    row->setSearchFile(std::nullopt);
                                    row->setSearchMeaning(hit.meaning);
                                    results.push_back(std::move(row));
                                }
                                setSearchItems(std::move(results));
                            });
                    });
            });
    });
}

} // namespace tovra
