/*
 * Answers the library's read queries over one connection. For note lists, listCondition() turns a
 * scope and an optional search into a WHERE fragment plus its values in placeholder order;
 * listSQL() or keyedListSQL() then adds sorting and paging, and a Rows decoder builds the results.
 * The fragments refer to the notes table as n, so a statement using them must give it that alias.
 * The methods listing notes by scope run in a DEFERRED transaction, so that their statements see
 * one snapshot. SearchInterrupter stops a running search by its token.
 */
#include "TovraStore/StoreReader.h"

#include "TovraStore/LiveTally.h"

#include "TovraCore/NoteQuery.h"
#include "TovraStore/QueryCompiler.h"
#include "TovraStore/Rows.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/ResourceRows.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

#include <sqlite3.h>

#include <algorithm>

namespace tovra {

// Counting under the mutex gives concurrent callers different tokens.
std::uint64_t SearchInterrupter::nextToken()
{
    std::lock_guard lock(m_mutex);
    return ++m_state.next;
}

void SearchInterrupter::setActive(std::optional<std::uint64_t> token)
{
    // An empty token means that no search is running, and interrupt() then does nothing.
    std::lock_guard lock(m_mutex);
    m_state.active = token;
}

void SearchInterrupter::interrupt(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    // A cancel that arrives late, after its search has ended or another has begun, doesn't match
    // the active token and is dropped.
    if (m_state.active != token)
        return;
    // Called with the mutex still held: sqlite3_interrupt stops whatever runs on the connection,
    // so setActive() must not be able to switch to another search between the check and this call.
    sqlite3_interrupt(m_handle);
    ++m_state.interrupts;
}

SearchInterrupter::State SearchInterrupter::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Members are initialised in declaration order, so m_db has to be declared ahead of m_interrupter,
// which takes its handle. The handle is read from m_db because the parameter has been moved from
// by then.
StoreReader::StoreReader(std::unique_ptr<Connection> db)
    : m_db(std::move(db)), m_interrupter(std::make_unique<SearchInterrupter>(m_db->handle())),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("tovranotes.store.reader")))
{
}

StoreReader::~StoreReader()
{
    // The queue goes before the connection, so that its work is not left reading through a closed
    // database.
    m_queue.reset();
    m_db.reset();
}

} // namespace tovra

namespace tovra {

namespace {

template <typename T, typename F>
std::vector<T> listOf(Connection &db, const char *sql, F decode)
{
    return db.query(sql, {}, decode);
}

} // namespace

std::vector<Notebook> StoreReader::notebooks()
{
    // The default notebook leads. NOCASE folds ASCII letters only, and the id settles equal names
    // so that the order is the same on each read. The column order has to match what the decoder
    // reads.
    return m_db->query("SELECT id, name, is_default, created_at, updated_at, stack_id FROM notebooks"
                       " ORDER BY is_default DESC, name COLLATE NOCASE, id",
                       {}, Rows::notebook);
}

std::vector<Stack> StoreReader::stacks()
{
    return m_db->query("SELECT id, name, created_at, updated_at FROM stacks ORDER BY name COLLATE NOCASE, id", {},
                       Rows::stack);
}

std::vector<Tag> StoreReader::tags()
{
    return m_db->query("SELECT id, name, parent_id, created_at, updated_at, color FROM tags ORDER BY name COLLATE NOCASE, id",
                       {}, Rows::tag);
}

std::vector<SavedSearch> StoreReader::savedSearches()
{
    return m_db->query("SELECT id, name, query, created_at, updated_at FROM saved_searches ORDER BY name COLLATE NOCASE, id",
                       {}, Rows::savedSearch);
}

std::vector<Shortcut> StoreReader::shortcuts()
{
    // A note's shortcut is listed while the note exists outside the trash; shortcuts to other
    // kinds of target pass without a check of their target.
    const auto rows = m_db->query(
        "SELECT s.id, s.entity_type, s.entity_id, s.position FROM shortcuts s\n"
        "WHERE s.entity_type != 'note' OR EXISTS (SELECT 1 FROM notes WHERE id = s.entity_id AND deleted_at IS NULL)\n"
        "ORDER BY s.position, s.id",
        {}, [](const Row &r) -> std::optional<Shortcut> {
            // A row whose kind or id gives no target becomes an empty value and is dropped in the
            // loop below, so one such row doesn't cost the whole list.
            auto target = ShortcutTarget::fromKind(r.text(1), r.text(2));
            if (!target)
                return std::nullopt;
            return Shortcut{r.text(0), std::move(*target), r.integer(3)};
        });
    std::vector<Shortcut> out;
    for (const auto &s : rows)
        if (s)
            out.push_back(*s);
    return out;
}

NoteCounts StoreReader::counts()
{
    // One transaction around the separate queries keeps the totals consistent with one another
    // when a write lands in between.
    return m_db->transaction("DEFERRED", [&] {
        NoteCounts c;
        // The left join keeps notebooks without a tally row and reports them as 0. The overall
        // count is the sum over notebooks: live counts of 3, 0 and 5 give 8.
        m_db->query("SELECT nb.id, nb.stack_id, coalesce(t.live, 0) FROM notebooks nb\n"
                    "LEFT JOIN note_tally t ON t.notebook_id = nb.id",
                    {}, [&](const Row &r) {
                        const std::int64_t n = r.integer(2);
                        c.perNotebook[r.text(0)] = n;
                        c.all += n;
                        // A notebook outside a stack has a NULL stack_id and adds to its own count
                        // and the total only.
                        if (!r.isNull(1))
                            c.perStack[r.text(1)] += n;
                        // The callback works through the captured counts; the 0 is there because
                        // query() collects a value per row.
                        return 0;
                    });
        c.trash = LiveTally::count(*m_db, NoteScope::trash()).value_or(0);
        // The recursive part pairs each tag with itself and its descendants. UNION drops repeated
        // pairs, so even a loop among parents comes to an end. DISTINCT counts a note once per
        // root: a note carrying both a parent tag and its child adds 1 to the parent, not 2. Tags
        // without live notes get no entry in perTag.
        m_db->query("WITH RECURSIVE tree(root, id) AS (\n"
                    "  SELECT id, id FROM tags\n"
                    "  UNION SELECT tree.root, t.id FROM tags t JOIN tree ON t.parent_id = tree.id)\n"
                    "SELECT tree.root, count(DISTINCT n.id) FROM tree\n"
                    "JOIN note_tags nt ON nt.tag_id = tree.id\n"
                    "JOIN notes n ON n.id = nt.note_id AND n.deleted_at IS NULL\n"
                    "GROUP BY tree.root",
                    {}, [&](const Row &r) {
                        c.perTag[r.text(0)] = r.integer(1);
                        return 0;
                    });
        c.untagged = m_db->queryOne("SELECT count(*) FROM notes n WHERE n.deleted_at IS NULL"
                                    " AND NOT EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id)",
                                    {}, [](const Row &r) { return r.integer(0); })
                         .value_or(0);
        return c;
    });
}

StoreReader::ContextSupplier StoreReader::cachingContext()
{
    // The holder is shared, so copies of the supplier use the same loaded context. Loading waits
    // for the first call, which spares scopes that need no names three queries. The supplier
    // captures this reader and must not outlive it, and the reference it returns lasts as long as
    // a copy of the supplier does.
    auto kept = std::make_shared<std::optional<QueryContext>>();
    return [this, kept]() -> const QueryContext & {
        if (!*kept)
            *kept = QueryContext{notebooks(), stacks(), tags()};
        return **kept;
    };
}

// Returns a condition on n with one value per placeholder, in the order they appear in the text.
// The condition "0" is false for each row and so makes an empty list.
StoreReader::Condition StoreReader::scopeCondition(const NoteScope &scope, const ContextSupplier &context)
{
    using C = NoteScope::Case;
    switch (scope.scopeCase) {
    case C::all:
        return {QStringLiteral("n.deleted_at IS NULL"), {}};
    case C::untagged:
        return {QStringLiteral("n.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id)"), {}};
    case C::trash:
        return {QStringLiteral("n.deleted_at IS NOT NULL"), {}};
    case C::notebook:
        return {QStringLiteral("n.deleted_at IS NULL AND n.notebook_id = ?"), {scope.id}};
    case C::stack:
        return {QStringLiteral("n.deleted_at IS NULL AND n.notebook_id IN (SELECT id FROM notebooks WHERE stack_id = ?)"),
                {scope.id}};
    case C::tag: {
        // The ids travel as one JSON array in a single parameter, so the statement's text is the
        // same for one tag or a thousand.
        const std::vector<QString> ids = QueryContext::subtree(scope.id, context().tags);
        return {QStringLiteral("n.deleted_at IS NULL AND EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id\n"
                               "  AND nt.tag_id IN (SELECT value FROM json_each(?)))"),
                {StoreWriter::jsonArray(ids)}};
    }
    case C::savedSearch: {
        const auto query = m_db->queryOne("SELECT query FROM saved_searches WHERE id = ?", {scope.id},
                                          [](const Row &r) { return r.text(0); });
        // A saved search that no longer exists lists nothing, whereas one whose text doesn't parse
        // falls back to the live notes without a filter.
        if (!query)
            return {QStringLiteral("0"), {}};
        const auto parsed = NoteQuery::parse(*query);
        if (!parsed)
            return {QStringLiteral("n.deleted_at IS NULL"), {}};
        Condition out;
        // compile() writes its values into out.values while it builds the text, which keeps values
        // and placeholders in step.
        out.sql = QStringLiteral("n.deleted_at IS NULL AND ") + QueryCompiler::compile(*parsed, context(), out.values);
        return out;
    }
    }
    return {QStringLiteral("0"), {}};
}

// The paged form expects two values after the condition's own: the limit, then the offset. Pinned
// notes lead in both directions, and the id runs in the same direction as the sort value, so that
// notes with equal values have a fixed order and don't move between pages.
std::string StoreReader::listSQL(const QString &condition, NoteSort sort, SortDirection direction, bool paged)
{
    const char *column = sort == NoteSort::updated ? "n.updated_at"
                       : sort == NoteSort::created ? "n.created_at"
                                                   : "n.title COLLATE NOCASE";
    const char *word = direction == SortDirection::ascending ? "ASC" : "DESC";
    const QString order = QStringLiteral("ORDER BY n.is_pinned DESC, ") + QLatin1String(column) + QLatin1Char(' ')
        + QLatin1String(word) + QStringLiteral(", n.id ") + QLatin1String(word);
    const QString columns = Rows::summaryColumns(QStringLiteral("n."));
    if (!paged)
        return (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM notes n WHERE ") + condition
                + QLatin1Char('\n') + order)
            .toStdString();
    // The page's rows are picked by their keys alone (from an index where the order has
    // one), and only those rows are read in full: a sort that no index gives then orders
    // keys instead of whole summaries.
    return (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (SELECT n.seq AS seq FROM notes n WHERE ")
            + condition + QLatin1Char('\n') + order
            + QStringLiteral(" LIMIT ? OFFSET ?) page\nJOIN notes n ON n.seq = page.seq\n") + order)
        .toStdString();
}

std::string StoreReader::keyedListSQL(const QString &condition, NoteSort sort, SortDirection direction, bool before)
{
    // The statement joins two runs, one from the key's own pinned group and one from the group
    // beyond it. Sorted by title ascending after a pinned "Lists", the first run takes pinned
    // notes with a later title, or the same title and a greater id, and the second takes the
    // unpinned notes.
    const QString column = sort == NoteSort::updated ? QStringLiteral("n.updated_at")
                         : sort == NoteSort::created ? QStringLiteral("n.created_at")
                                                     : QStringLiteral("n.title COLLATE NOCASE");
    // Read backwards, the rows nearest the key come first; the caller turns them round.
    const bool descending = (direction == SortDirection::descending) != before;
    // Reading backwards flips the direction: a descending list read before its key is fetched
    // ascending, and the pinned order flips with it.
    const QString word = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString order = QStringLiteral("ORDER BY n.is_pinned") + (before ? QStringLiteral(" ASC, ") : QStringLiteral(" DESC, "))
        + column + word + QStringLiteral(", n.id") + word;
    // The strict comparison excludes the key's own row. The inclusive one beside it adds no rows;
    // it is the plain bound on the sort value that an index can seek by.
    const QString within = descending ? QStringLiteral(" < ") : QStringLiteral(" > ");
    const QString reaching = descending ? QStringLiteral(" <= ") : QStringLiteral(" >= ");
    // Going forward, the other group has a smaller is_pinned, going back a greater one. After an
    // unpinned key or before a pinned one nothing satisfies this, and the second run is empty.
    const QString across = before ? QStringLiteral(" > ") : QStringLiteral(" < ");
    const QString columns = Rows::summaryColumns(QStringLiteral("n."));
    // Each run sits in a subquery of its own because SQLite accepts no ORDER BY or LIMIT on a
    // single member of a UNION ALL. Each is cut to the limit separately, and the outer LIMIT cuts
    // the sum: with a limit of 50, 30 rows left in the first group and 50 from the second make 80,
    // of which 50 are returned.
    const QString from = QStringLiteral("SELECT seq FROM (SELECT n.seq AS seq FROM notes n WHERE (") + condition
        + QStringLiteral(") AND ");
    // Pinned notes lead in every order, so a key's place splits into two ranges, each one an
    // index's run: the rest of the key's own group, then the whole other group. The sort
    // value's bound is spelled out because SQLite seeks no index by a row value with a collation.
    return (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (\n") + from + QStringLiteral("n.is_pinned = ? AND ")
            + column + reaching + QStringLiteral("? AND (") + column + within + QStringLiteral("? OR n.id") + within
            + QStringLiteral("?)\n") + order
            + QStringLiteral(" LIMIT ?)\nUNION ALL\n") + from + QStringLiteral("n.is_pinned") + across
            + QStringLiteral("?\n") + order + QStringLiteral(" LIMIT ?)\n) page JOIN notes n ON n.seq = page.seq\n") + order
            + QStringLiteral(" LIMIT ?"))
        .toStdString();
}

// Needs page.key to be set and a positive limit; both callers check this first, as SQLite takes a
// negative LIMIT for no limit.
std::vector<NoteSummary> StoreReader::keyedPage(const Condition &condition, NoteSort sort, SortDirection direction,
                                                const NotePage &page)
{
    const ListKey &key = *page.key;
    // The values follow the placeholders of keyedListSQL() exactly, and since the condition occurs
    // in both runs its values are bound twice. A condition with one value makes ten in total: 1 +
    // 5 for the first run, 1 + 2 for the second and 1 for the outer limit.
    SQLValues values = condition.values;
    values.emplace_back(SQLValue::integer(key.pinned ? 1 : 0));
    values.emplace_back(key.sortValue);
    values.emplace_back(key.sortValue);
    values.emplace_back(key.id);
    values.emplace_back(SQLValue::integer(page.limit));
    values.insert(values.end(), condition.values.begin(), condition.values.end());
    values.emplace_back(SQLValue::integer(key.pinned ? 1 : 0));
    values.emplace_back(SQLValue::integer(page.limit));
    values.emplace_back(SQLValue::integer(page.limit));
    std::vector<NoteSummary> rows =
        m_db->query(keyedListSQL(condition.sql, sort, direction, page.before), values, Rows::summary);
    // Restores list order: in A B C D E, the two rows before E arrive as D, C and are returned as
    // C, D.
    if (page.before)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

StoreReader::Condition StoreReader::listCondition(const NoteScope &scope, const std::optional<NoteQuery> &query)
{
    // The scope and the search draw on the same supplier, so notebooks, stacks and tags are loaded
    // at most once per call.
    const ContextSupplier context = cachingContext();
    Condition condition = scopeCondition(scope, context);
    if (query) {
        // The search's values are gathered apart and appended last, matching its place at the end
        // of the text.
        SQLValues queryValues;
        condition.sql += QStringLiteral(" AND ") + QueryCompiler::compile(*query, context(), queryValues);
        condition.values.insert(condition.values.end(), queryValues.begin(), queryValues.end());
    }
    return condition;
}

std::vector<NoteSummary> StoreReader::notes(const NoteScope &scope, const std::optional<NoteQuery> &query,
                                            NoteSort sort, SortDirection direction, const std::optional<NotePage> &page)
{
    // Answered without a query; passed on, a negative limit would return the whole list.
    if (page && page->limit <= 0)
        return {};
    return m_db->transaction("DEFERRED", [&] {
        Condition condition = listCondition(scope, query);
        // A key takes precedence over the page's offset, which is then ignored.
        if (page && page->key)
            return keyedPage(condition, sort, direction, *page);
        if (page) {
            condition.values.emplace_back(SQLValue::integer(page->limit));
            // The limit is already in place, so this fills the OFFSET placeholder; a negative
            // offset starts at the first row.
            condition.values.emplace_back(SQLValue::integer(std::max<std::int64_t>(0, page->offset)));
        }
        return m_db->query(listSQL(condition.sql, sort, direction, page.has_value()), condition.values,
                           Rows::summary);
    });
}

// Count, stamp and rows come from one snapshot, so the count fits the page returned with it.
CountedPage StoreReader::countedNotes(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                                      SortDirection direction, const NotePage &page)
{
    return m_db->transaction("DEFERRED", [&] {
        Condition condition = listCondition(scope, query);
        CountedPage out;
        // The stored tally where it knows the list, so the first page needn't count every note.
        const std::optional<std::int64_t> tallied = query ? std::nullopt : LiveTally::count(*m_db, scope);
        // The fallback count has to run before the page's limit and offset join condition.values,
        // because its statement has no placeholders for them.
        out.count = tallied ? *tallied
                            : m_db->queryOne(("SELECT count(*) FROM notes n WHERE " + condition.sql).toStdString(),
                                             condition.values, [](const Row &r) { return r.integer(0); })
                                  .value_or(0);
        out.stamp = LiveTally::stamp(*m_db);
        // With a limit of zero or less the caller still gets the count and the stamp, with no
        // rows.
        if (page.limit <= 0)
            return out;
        if (page.key) {
            out.notes = keyedPage(condition, sort, direction, page);
            return out;
        }
        condition.values.emplace_back(SQLValue::integer(page.limit));
        condition.values.emplace_back(SQLValue::integer(std::max<std::int64_t>(0, page.offset)));
        out.notes = m_db->query(listSQL(condition.sql, sort, direction, true), condition.values, Rows::summary);
        return out;
    });
}

CountedPage StoreReader::stampedNotes(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                                      SortDirection direction, const NotePage &page)
{
    return m_db->transaction("DEFERRED", [&] {
        // The count of -1 marks it as not taken. The surrounding transaction ties the stamp to the
        // same snapshot as the rows.
        CountedPage out{notes(scope, query, sort, direction, page), -1, LiveTally::stamp(*m_db)};
        return out;
    });
}

std::vector<QString> StoreReader::noteIDs(const NoteScope &scope, const std::optional<NoteQuery> &query, NoteSort sort,
                                          SortDirection direction,
                                          const std::vector<std::pair<std::int64_t, std::int64_t>> &runs)
{
    return m_db->transaction("DEFERRED", [&] {
        const Condition condition = listCondition(scope, query);
        // The order has to be the one listSQL() builds, since the runs are positions in that list.
        const char *column = sort == NoteSort::updated ? "n.updated_at"
                           : sort == NoteSort::created ? "n.created_at"
                                                       : "n.title COLLATE NOCASE";
        const char *word = direction == SortDirection::ascending ? "ASC" : "DESC";
        // Only the ids: a run of the whole list reads no summary.
        const std::string sql = (QStringLiteral("SELECT n.id FROM notes n WHERE ") + condition.sql
                                 + QStringLiteral("\nORDER BY n.is_pinned DESC, ") + QLatin1String(column)
                                 + QLatin1Char(' ') + QLatin1String(word) + QStringLiteral(", n.id ")
                                 + QLatin1String(word) + QStringLiteral(" LIMIT ? OFFSET ?"))
                                    .toStdString();
        std::vector<QString> ids;
        for (const auto &[first, last] : runs) {
            // Both ends of a run are inclusive and count from 0, so a run whose last lies below
            // its first is empty and is skipped.
            if (last < first)
                continue;
            SQLValues values = condition.values;
            // A run from 10 to 19 becomes LIMIT 10 OFFSET 10. Ids are returned in the order of the
            // runs, and overlapping runs repeat them.
            values.emplace_back(SQLValue::integer(last - first + 1));
            values.emplace_back(SQLValue::integer(std::max<std::int64_t>(0, first)));
            std::vector<QString> run = m_db->query(sql, values, [](const Row &r) { return r.text(0); });
            ids.insert(ids.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        }
        return ids;
    });
}

// Gives the note's position counted from 0, found by counting the rows ahead of it instead of
// reading the list.
std::optional<std::int64_t> StoreReader::notePlace(const NoteScope &scope, const std::optional<NoteQuery> &query,
                                                   NoteSort sort, SortDirection direction, const QString &id)
{
    return m_db->transaction("DEFERRED", [&]() -> std::optional<std::int64_t> {
        const Condition condition = listCondition(scope, query);
        SQLValues values = condition.values;
        values.emplace_back(id);
        // The parentheses keep the id test applying to the whole condition, even where a compiled
        // search contains an OR.
        const std::optional<NoteSummary> row = m_db->queryOne(
            (QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n.")) + QStringLiteral(" FROM notes n WHERE (")
             + condition.sql + QStringLiteral(") AND n.id = ?"))
                .toStdString(),
            values, Rows::summary);
        // A note that exists but lies outside the scope or search ends here too. The empty result
        // differs from 0, which means first in the list.
        if (!row)
            return std::nullopt;
        // The rows ahead of the key in the list's order: pinned ones first, then by the sort
        // value and the id, both in the list's direction.
        const ListKey key = ListKey::of(*row, sort);
        const QString column = sort == NoteSort::updated ? QStringLiteral("n.updated_at")
                             : sort == NoteSort::created ? QStringLiteral("n.created_at")
                                                         : QStringLiteral("n.title COLLATE NOCASE");
        // In a descending list the rows ahead have greater values, in an ascending one smaller
        // ones; the id follows the same sign.
        const QString ahead = direction == SortDirection::descending ? QStringLiteral(" > ") : QStringLiteral(" < ");
        // Starts over from the condition's values, since the list used for the lookup ends with
        // the note's id. The pinned flag and the sort value are then bound twice each, as they
        // occur twice in the text.
        values = condition.values;
        values.emplace_back(SQLValue::integer(key.pinned ? 1 : 0));
        values.emplace_back(SQLValue::integer(key.pinned ? 1 : 0));
        values.emplace_back(key.sortValue);
        values.emplace_back(key.sortValue);
        values.emplace_back(key.id);
        // For an unpinned note behind 2 pinned ones and 3 unpinned ones with nearer sort values,
        // the count is 2 + 3 = 5.
        return m_db
            ->queryOne((QStringLiteral("SELECT count(*) FROM notes n WHERE (") + condition.sql
                        + QStringLiteral(") AND (n.is_pinned > ? OR (n.is_pinned = ? AND (") + column + ahead
                        + QStringLiteral("? OR (") + column + QStringLiteral(" = ? AND n.id") + ahead + QStringLiteral("?))))"))
                           .toStdString(),
                       values, [](const Row &r) { return r.integer(0); })
            .value_or(0);
    });
}

std::vector<NoteSummary> StoreReader::backlinks(const QString &id)
{
    // The numbered parameter ?1 stands in both places for the one id bound. A note's link to
    // itself is left out, as are links from notes in the trash. The text is built once, on the
    // first call.
    static const std::string sql = (QStringLiteral("SELECT ") + Rows::summaryColumns(QStringLiteral("n."))
                                    + QStringLiteral(" FROM notes n WHERE n.deleted_at IS NULL AND n.id != ?1"
                                                     " AND EXISTS (SELECT 1 FROM note_links l WHERE l.source_id = n.id"
                                                     " AND l.target_id = ?1) ORDER BY n.updated_at DESC, n.id DESC"))
                                       .toStdString();
    return m_db->query(sql, {id}, Rows::summary);
}

std::vector<NoteSummary> StoreReader::summaries(const std::vector<QString> &ids)
{
    std::vector<NoteSummary> out;
    // Blocks of 500 keep the number of parameters below SQLite's limit per statement: 1200 ids run
    // as 500, 500 and 200.
    for (size_t start = 0; start < ids.size(); start += 500) {
        const size_t end = std::min(ids.size(), start + 500);
        QStringList marks;
        SQLValues values;
        for (size_t i = start; i < end; ++i) {
            marks.append(QStringLiteral("?"));
            values.emplace_back(ids[i]);
        }
        // The rows come in no promised order, so a caller has to match them to its ids itself. Ids
        // without a note yield no row, and notes in the trash are included.
        const QString sql = QStringLiteral("SELECT ") + Rows::summaryColumns(QString())
            + QStringLiteral(" FROM notes WHERE id IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
        auto part = m_db->query(sql.toStdString(), values, Rows::summary);
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

std::optional<NoteSummary> StoreReader::summary(const QString &id)
{
    // There is no condition on deleted_at, so a note in the trash is found as well.
    static const std::string sql =
        (QStringLiteral("SELECT ") + Rows::summaryColumns(QString()) + QStringLiteral(" FROM notes WHERE id = ?")).toStdString();
    return m_db->queryOne(sql, {id}, Rows::summary);
}

std::optional<StoreReader::NoteRecord> StoreReader::noteRecord(const QString &id)
{
    // Read, never mapped: a disk error under a mapping is a SIGBUS rather than an error.
    // The row and its document from one snapshot.
    return m_db->transaction("DEFERRED", [&]() -> std::optional<NoteRecord> {
        // The inner join makes a note without a document row come back as absent. The document's
        // rowid is fetched along with the note because documentBytes() opens the text by it.
        std::optional<std::pair<NoteRecord, std::int64_t>> row = m_db->queryOne(
            "SELECT n.id, n.title, n.notebook_id, n.document_schema_version, n.created_at, n.updated_at, n.deleted_at,"
            " n.is_pinned, n.revision, n.outside_version, n.location, d.rowid, d.document_mark\n"
            "FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
            {id}, [](const Row &r) {
                Note note;
                note.id = r.text(0);
                note.title = r.text(1);
                note.notebookID = r.text(2);
                note.documentSchemaVersion = r.integer(3);
                note.createdAt = Rows::requiredTime(r, 4);
                note.updatedAt = Rows::requiredTime(r, 5);
                note.deletedAt = Rows::optionalTime(r, 6);
                note.isPinned = r.boolean(7);
                note.revision = r.integer(8);
                note.outsideVersion = r.integer(9);
                if (!r.isNull(10))
                    note.location = NoteLocation::fromJSONText(r.text(10));
                QByteArray mark;
                // The mark is stored as hexadecimal text and decoded to bytes here; a NULL one
                // leaves the array empty.
                if (!r.isNull(12))
                    mark = QByteArray::fromHex(r.text(12).toLatin1());
                return std::pair(NoteRecord{std::move(note), {}, std::move(mark)}, r.integer(11));
            });
        if (!row)
            return std::nullopt;
        // Still inside the transaction, so the rowid and the bytes belong to the same state as the
        // row's revision.
        row->first.json = documentBytes(row->second);
        return std::move(row->first);
    });
}

QByteArray StoreReader::documentBytes(std::int64_t rowid)
{
    // Read straight into the one buffer kept: stepping over the column would have SQLite put a
    // long document together in a buffer of its own first, a second one as large to fill and copy.
    sqlite3_blob *blob = nullptr;
    // The 0 before the handle opens the value read-only.
    int rc = sqlite3_blob_open(m_db->handle(), "main", "note_documents", "document_json", rowid, 0, &blob);
    QByteArray bytes;
    if (rc == SQLITE_OK) {
        bytes = QByteArray(sqlite3_blob_bytes(blob), Qt::Uninitialized);
        // The buffer was created without being filled, so it has to be overwritten in full before
        // use. An empty document has nothing to read and skips the call.
        if (!bytes.isEmpty())
            rc = sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), 0);
    }
    // The error is built before the handle is closed, because closing can replace the message the
    // connection holds. It is thrown only afterwards, so that the handle is released on failure
    // too; closing a null handle does nothing.
    std::optional<StoreError> failed;
    if (rc != SQLITE_OK)
        failed = m_db->error(rc);
    sqlite3_blob_close(blob);
    if (failed)
        throw *failed;
    return bytes;
}

std::optional<ResourceRecord> StoreReader::resource(const QString &id)
{
    static const std::string sql =
        (QStringLiteral("SELECT ") + QLatin1String(Rows::kResourceColumns) + QStringLiteral(" FROM resources WHERE id = ?"))
            .toStdString();
    return m_db->queryOne(sql, {id}, Rows::resource);
}

std::vector<ResourceRecord> StoreReader::resources(const std::vector<QString> &ids)
{
    // Spares a query that could match nothing.
    if (ids.empty())
        return {};
    // The ids are bound as one JSON array, so a single fixed statement serves lists of different
    // lengths. An id given twice yields one row, and the result is sorted by id, not by the order
    // asked for.
    static const std::string sql = (QStringLiteral("SELECT ") + QLatin1String(Rows::kResourceColumns)
                                    + QStringLiteral(" FROM resources WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id"))
                                       .toStdString();
    return m_db->query(sql, {StoreWriter::jsonArray(ids)}, Rows::resource);
}

QSet<QString> StoreReader::resourceIDs(const QString &noteID)
{
    QSet<QString> ids;
    // The set is filled from inside the callback, and the vector of zeros that query() returns is
    // discarded. An unknown note gives an empty set.
    m_db->query("SELECT resource_id FROM note_resources WHERE note_id = ?", {noteID}, [&](const Row &r) {
        ids.insert(r.text(0));
        return 0;
    });
    return ids;
}

} // namespace tovra
