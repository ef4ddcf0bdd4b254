// The library's single reader: reads run one at a time on the reader's own serial
// queue over a read-only connection, beside the writer (WAL). Call its methods only on
// `queue()`; the interrupter may be used from any thread.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteQuery.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/QueryCompiler.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/SearchCancellation.h"

#include <QtCore/QSet>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct fts5_api;

namespace tovra {

class SearchAside;

// Cancels a superseded search on the reader's connection with SQLite's interrupt. Thread-safe.
class SearchInterrupter {
public:
    explicit SearchInterrupter(sqlite3 *handle) : m_handle(handle) {}

    struct State {
        std::uint64_t next = 0;
        std::optional<std::uint64_t> active;
        int interrupts = 0;
    };

    // A new search token.
    std::uint64_t nextToken();
    void setActive(std::optional<std::uint64_t> token);
    // Interrupts the reader when `token` is the running search; otherwise nothing.
    void interrupt(std::uint64_t token);
    State state() const;

private:
    sqlite3 *m_handle; // Not owned: the reader connection's.
    mutable std::mutex m_mutex;
    State m_state;
};

class StoreReader {
public:
    explicit StoreReader(std::unique_ptr<Connection> db);
    ~StoreReader();
    StoreReader(const StoreReader &) = delete;
    StoreReader &operator=(const StoreReader &) = delete;

    SerialQueue &queue() { return *m_queue; }
    SearchInterrupter &interrupter() { return *m_interrupter; }
    Connection &db() { return *m_db; }

    // Organisation lists, each in a total order (names by NOCASE, then id).
    std::vector<Notebook> notebooks();
    std::vector<Stack> stacks();
    std::vector<Tag> tags();
    std::vector<SavedSearch> savedSearches();
    // By position, then id; shortcuts to missing or trashed notes and unknown kinds left out.
    std::vector<Shortcut> shortcuts();
    // The sidebar's counters, all from one snapshot.
    NoteCounts counts();

    // A scope as an SQL condition over "notes n" and its values.
    struct Condition {
        QString sql;
        SQLValues values;
    };
    // Gives the library's lists for compiling a query; may throw the reader's errors.
    using ContextSupplier = std::function<const QueryContext &()>;
    // A supplier that reads the lists on its first call and hands back the same lists after.
    // REQUIRES: used only while the reader is alive.
    ContextSupplier cachingContext();
    // `context` is called at most once, and only for a tag scope or a saved search whose
    // query parses.
    Condition scopeCondition(const NoteScope &scope, const ContextSupplier &context);
    Condition scopeCondition(const NoteScope &scope) { return scopeCondition(scope, cachingContext()); }
    // The scope's condition and, with a query, the query's too.
    Condition listCondition(const NoteScope &scope, const std::optional<NoteQuery> &query);
    // The page after (or before) `page.key`, in the list's order. REQUIRES: a key, limit > 0.
    std::vector<NoteSummary> keyedPage(const Condition &condition, NoteSort sort, SortDirection direction,
                                       const NotePage &page);
    // The notes of a scope that match `query` (all of them without one), pinned first, then
    // by the sort key and the id in the same direction; with a page, only that slice of the
    // same order. The lists the query is compiled against and the notes come from one snapshot.
    std::vector<NoteSummary> notes(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                                   SortDirection direction, const std::optional<NotePage> &page = std::nullopt);
    std::vector<NoteSummary> notes(const NoteScope &scope, NoteSort sort, SortDirection direction,
                                   const std::optional<NotePage> &page = std::nullopt)
    {
        return notes(scope, std::nullopt, sort, direction, page);
    }
    // One page of the same list and the number of notes in the whole list, from one snapshot.
    CountedPage countedNotes(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                             SortDirection direction, const NotePage &page);
    // One page and the stamp it was read at, without counting the list (its count is -1).
    CountedPage stampedNotes(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                             SortDirection direction, const NotePage &page);
    // The ids at places of the same list, each run from its first place to its last, in the
    // list's order, from one snapshot; a run past the list's end brings what it reaches.
    std::vector<QString> noteIDs(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                                 SortDirection direction, const std::vector<std::pair<std::int64_t, std::int64_t>> &runs);
    // How many rows come before the note in the same list, from one snapshot; none when the
    // list doesn't hold it.
    std::optional<std::int64_t> notePlace(const NoteScope &scope, const std::optional<NoteQuery> &query,
                                          NoteSort sort, SortDirection direction, const QString &id);
    // The note-list statement over a scope condition; a paged one ends with two more
    // parameters, the limit and the offset.
    static std::string listSQL(const QString &condition, NoteSort sort, SortDirection direction, bool paged);
    // The statement of a page after (or before) a key; its parameters are the condition's,
    // the key's pinned flag, sort value twice and id, the limit, the condition's again, the
    // pinned flag and the limit twice.
    static std::string keyedListSQL(const QString &condition, NoteSort sort, SortDirection direction, bool before);
    // Live notes other than `id` that link to it, newest first.
    std::vector<NoteSummary> backlinks(const QString &id);
    // Entries for the ids that exist (trashed ones included), in no fixed order.
    std::vector<NoteSummary> summaries(const std::vector<QString> &ids);
    std::optional<NoteSummary> summary(const QString &id);
    // One note's row with its stored document bytes and their mark (empty when none).
    struct NoteRecord {
        Note note;
        QByteArray json;
        QByteArray mark;
    };
    std::optional<NoteRecord> noteRecord(const QString &id);

    // Search (StoreReaderSearch.cpp). Both fail with CancellationError when `cancellation`
    // is cancelled or the search token is interrupted, and with StoreError::sqlite
    // ("search failed") for any other SQLite failure.
    // The ranked path: exact titles, then full-text matches by field and bm25, then
    // attachment-only matches, then matches by meaning.
    // `aside`, when given, takes part of the work that needs no connection.
    std::vector<SearchHit> search(const std::vector<QString> &phrases, const std::optional<QString> &exactTitle,
                                  const std::optional<NoteScope> &scope, int limit, std::uint64_t token,
                                  const SearchCancellation *cancellation = nullptr, SearchAside *aside = nullptr);
    // The compiled path: any query, pinned first, then newest first.
    std::vector<SearchHit> search(const NoteQuery &query, const std::optional<NoteScope> &scope, int limit,
                                  std::uint64_t token, const SearchCancellation *cancellation = nullptr);
    // Notes whose topic words match `expression` (a meaningExpression), best first, then notes
    // whose own text matches it, best first; without `excluding` and notes of notebooks kept
    // out of the assistant; at most `limit`.
    std::vector<SearchHit> searchByMeaning(const QString &expression, const std::optional<NoteScope> &scope,
                                           const QSet<QString> &excluding, int limit);
    // The topic-word expression for phrases: prefix matches of phrases of three or more
    // characters joined by OR; none when no phrase qualifies.
    static std::optional<QString> meaningExpression(const std::vector<QString> &phrases);
    // Up to four distinct lower-cased words of the highlighted lines of a topic-word text.
    static std::vector<QString> matchedTerms(const QString &highlighted);
    // Up to four words between highlight marks, as written, distinct without regard to case.
    static std::vector<QString> markedWords(const QString &highlighted);

    // Tasks and their schedules (StoreReaderTasks.cpp). Unreadable values read as the
    // row decoders' fallbacks; unreadable reminder and series rows are left out.
    std::vector<TaskRecord> allTasks();
    std::vector<TaskRecord> tasks(const QString &noteID);
    std::vector<TaskRecord> tasks(const std::vector<QString> &ids);
    std::vector<TaskActivity> taskActivity(const QString &taskID);
    std::vector<Reminder> allReminders();
    std::vector<Reminder> reminders(const QString &taskID);
    std::vector<TaskSeries> allSeries();
    // Still scheduled, fired in the last 90 days, or of a reminder's current generation;
    // newest firing first.
    std::vector<ReminderDelivery> reminderDeliveries();
    std::optional<QString> appValue(const QString &key);

    // Attachment records: one by id; several ordered by id (each once); the ids a note refers to.
    std::optional<ResourceRecord> resource(const QString &id);
    std::vector<ResourceRecord> resources(const std::vector<QString> &ids);
    QSet<QString> resourceIDs(const QString &noteID);

private:
    std::vector<SearchHit> rankedSearch(const std::vector<QString> &phrases, const std::optional<QString> &exactTitle,
                                        const std::optional<NoteScope> &scope, int limit,
                                        const SearchCancellation *cancellation, SearchAside *aside);
    std::vector<SearchHit> compiledSearch(const NoteQuery &query, const std::optional<NoteScope> &scope, int limit);
    std::optional<std::vector<std::int64_t>> rankedLiveNotes(const QString &expr, const std::vector<QString> &phrases,
                                                             std::int64_t keep, std::map<std::int64_t, SearchHit> &hits,
                                                             SearchAside *aside);
    void attributeFileMatch(std::map<std::int64_t, SearchHit> &hits, std::int64_t seq,
                            const std::vector<QString> &phrases);
    // Whether the ranking functions are registered on the connection (registering them if not).
    bool rankFunctions();
    // The connection's full-text API, looked up once; null without one.
    fts5_api *fullTextAPI();
    // The document bytes of note_documents' row `rowid`.
    QByteArray documentBytes(std::int64_t rowid);

    std::unique_ptr<Connection> m_db;
    std::unique_ptr<SearchInterrupter> m_interrupter;
    bool m_rankFunctions = false;
    fts5_api *m_fullText = nullptr; // the connection's, valid while it is open
    std::unique_ptr<SerialQueue> m_queue; // destroyed before the connection
};

} // namespace tovra
