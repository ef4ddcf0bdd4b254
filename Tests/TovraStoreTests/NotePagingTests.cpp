/*
 * Checks that a note list read in pages, by offset or by key, gives the same rows as the list read
 * whole, and that the counts, places and stamps beside it stay true as notes change. The fixture
 * builds a library full of equal sort values, so an order that left ties open would show up as
 * repeated or lost rows. List tests take the unpaged read as their reference, while two tests read
 * SQLite's query plans to hold the page statements to their indexes. The last test sets the stored
 * tally against counts taken straight from the notes table. Direct SQL runs on the queue of the
 * connection it uses.
 */
#include "TovraStore/LocalSchema.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreSync.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <atomic>
#include <functional>

namespace tovra {
namespace {

using namespace test;

// A small library full of ties: equal titles under NOCASE, equal times, several pinned notes.
class PagedLibrary : public ::testing::Test {
protected:
    // Makes 23 notes: the 8 whose index divides by 3 go to the home notebook and the other 15 to
    // Work. Notes 1, 2 and 10 are then trashed, all three from Work, which leaves 20 live notes,
    // 12 of them in Work. Tests below rely on these numbers and on the indexes into ids, so a
    // change here has to be carried through to them.
    void SetUp() override
    {
        // Each reading of the clock is 1 ms later than the one before, so the times the store
        // takes from it do not depend on how fast the test runs. The ties in creation and update
        // time are written over them by SQL further down.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        stack = get(store->organization().createStack(QStringLiteral("Stack"))).id;
        work = get(store->organization().createNotebook(QStringLiteral("Work"), stack)).id;
        // The list is read once Work exists, so the split between two notebooks relies on the
        // library's initial notebook being listed ahead of it.
        const QString home = get(store->organization().notebooks()).front().id;
        tag = get(store->organization().createTag(QStringLiteral("T"))).id;
        // C sits under T, so a note tagged only with C tells whether reading the scope of T and
        // reading its pages treat subtags alike.
        const QString child = get(store->organization().createTag(QStringLiteral("C"), tag)).id;
        search = get(store->search().createSavedSearch(QStringLiteral("S"), QStringLiteral("tag:T"))).id;

        // The titles repeat every 8 notes. Indexes 0, 1, 2, 8, 9, 10, 16, 17 and 18 all read
        // "same" when case is ignored, which makes nine notes whose order by title rests on
        // pinning and the id alone. Notes 7 and 15 have an empty title, the lowest sort value
        // there is.
        const char *const titles[] = {"same", "Same", "SAME", "apple", "Banana", "banana", "cherry", ""};
        std::vector<QString> tagged, childTagged;
        for (int i = 0; i < 23; ++i) {
            const QString id =
                get(store->notes().createNote(i % 3 == 0 ? home : work, QString::fromUtf8(titles[i % 8]))).id;
            // Kept in creation order, so ids[i] is the note made in round i and its notebook,
            // title, pin and tags follow from i.
            ids.push_back(id);
            // Three update times and two creation times shared by many notes.
            writer("UPDATE notes SET updated_at = ?, created_at = ? WHERE id = ?",
                   {QStringLiteral("2024-01-0%1T00:00:00.000Z").arg(1 + i % 3),
                    QStringLiteral("2023-05-0%1T00:00:00.000Z").arg(1 + i % 2), id});
            // Pins notes 0, 5, 10, 15 and 20. Note 10 is trashed later, so four live notes are
            // pinned and the trash holds a pinned row as well.
            if (i % 5 == 0)
                writer("UPDATE notes SET is_pinned = 1 WHERE id = ?", {id});
            // T goes to notes 0, 4, 8, 12, 16 and 20, and C to 0, 7, 14 and 21. Note 0 carries
            // both and must still be listed once. Nine live notes have a tag and the other eleven
            // make up the untagged scope.
            if (i % 4 == 0)
                tagged.push_back(id);
            if (i % 7 == 0)
                childTagged.push_back(id);
        }
        get(store->organization().addTag(tag, tagged));
        get(store->organization().addTag(child, childTagged));
        get(store->notes().trashNotes({ids[1], ids[2], ids[10]}));
        // Gives the three trashed notes one deletion time, so the trash cannot be told apart by
        // that time either.
        writer("UPDATE notes SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE deleted_at IS NOT NULL");
    }

    // Goes past the store's own methods to set columns to exact values. The statement runs on the
    // writer's queue because that queue owns the connection, and sync returns only when it is
    // done, so the next call sees the change.
    void writer(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }

    // Reduces a list to its ids in the same order, for tests where only which rows come back, and
    // in what order, matters.
    static std::vector<QString> idsOf(const std::vector<NoteSummary> &list)
    {
        std::vector<QString> out;
        for (const NoteSummary &s : list)
            out.push_back(s.id);
        return out;
    }

    // Members are destroyed in reverse order, so the store goes before the tick counter its clock
    // callback reads through this, and before the directory that holds its file. Moving store
    // above these two would break that.
    QTemporaryDir m_dir;
    std::atomic<int> m_ticks{0};
    std::unique_ptr<NoteStore> store;
    QString stack, work, tag, search;
    std::vector<QString> ids;
};

// Reads each list whole, then again in steps of limit, and expects the joined pages to equal it.
// Ties must fall the same way in each separate statement, or a row could appear on two pages and
// another on none.
TEST_F(PagedLibrary, PagesConcatenateToTheWholeListForEveryScopeAndSort)
{
    const NoteScope scopes[] = {NoteScope::all(),         NoteScope::notebook(work), NoteScope::stack(stack),
                                NoteScope::tag(tag),      NoteScope::untagged(),     NoteScope::savedSearch(search),
                                NoteScope::trash()};
    for (const NoteScope &scope : scopes) {
        for (const NoteSort sort : {NoteSort::updated, NoteSort::created, NoteSort::title}) {
            for (const SortDirection direction : {SortDirection::ascending, SortDirection::descending}) {
                SCOPED_TRACE(testing::Message() << "scope " << int(scope.scopeCase) << " sort " << int(sort)
                                                << " direction " << int(direction));
                const std::vector<NoteSummary> whole = get(store->search().notes(scope, sort, direction));
                // An empty list would equal its empty pages whatever the paging did, so each scope
                // must hold something.
                ASSERT_FALSE(whole.empty());
                // Limit 1 puts a page border between every two rows, 4 gives borders inside groups
                // of equal rows, and 100 is more than the library holds, so the first page is also
                // the last.
                for (const std::int64_t limit : {1, 4, 100}) {
                    std::vector<NoteSummary> joined;
                    for (std::int64_t offset = 0;; offset += limit) {
                        const auto page = get(store->search().notes(scope, sort, direction, NotePage{limit, offset}));
                        ASSERT_LE(std::int64_t(page.size()), limit);
                        joined.insert(joined.end(), page.begin(), page.end());
                        // A page shorter than the limit ends the walk. When the length is a
                        // multiple of the limit the end takes one more read: 20 live notes at
                        // limit 4 give five full pages, then an empty one at offset 20.
                        if (std::int64_t(page.size()) < limit)
                            break;
                    }
                    // Whole summaries, not just ids: the paged statement reads the same columns.
                    EXPECT_EQ(joined, whole) << "limit " << limit;
                }
            }
        }
    }
}

// The count that comes with a page must be the length of the whole list, whatever the page itself
// holds. With 20 live notes, the page of 5 at offset 18 has two rows and the page of limit 0 has
// none, yet both must report 20. The filtered cases include a tag name this library doesn't have.
TEST_F(PagedLibrary, ACountedPageCountsTheWholeListOfItsScopeAndFilter)
{
    struct Case {
        NoteScope scope;
        std::optional<QString> filter;
        NotePage page;
    } cases[] = {
        {NoteScope::all(), std::nullopt, {5, 0}},
        {NoteScope::all(), std::nullopt, {5, 18}},
        {NoteScope::all(), std::nullopt, {0, 0}},
        {NoteScope::notebook(work), std::nullopt, {100, 0}},
        {NoteScope::tag(tag), std::nullopt, {2, 1}},
        {NoteScope::trash(), std::nullopt, {1, 0}},
        {NoteScope::all(), QStringLiteral("is:pinned"), {3, 0}},
        {NoteScope::all(), QStringLiteral("tag:Nothing"), {3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scope " << int(c.scope.scopeCase) << " filter "
                                        << c.filter.value_or(QString()).toStdString() << " offset " << c.page.offset);
        const auto whole = get(store->search().notes(c.scope, c.filter, NoteSort::title, SortDirection::ascending));
        const CountedPage counted =
            get(store->search().countedNotes(c.scope, c.filter, NoteSort::title, SortDirection::ascending, c.page));
        EXPECT_EQ(counted.count, std::int64_t(whole.size()));
        // The rows must also match a plain read of the same page, so counting may not change what
        // is listed.
        EXPECT_EQ(counted.notes,
                  get(store->search().notes(c.scope, c.filter, NoteSort::title, SortDirection::ascending, c.page)));
    }
}

TEST_F(PagedLibrary, PagesOutsideTheListAreEmpty)
{
    const auto whole =
        idsOf(get(store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending)));
    // The offsets below are built around this length of 20: offset 20 is the first one past the
    // end, and 18 leaves two rows for a limit of 5.
    ASSERT_EQ(whole.size(), 20u);
    struct Case {
        NotePage page;
        std::vector<QString> expected;
    } cases[] = {
        {{0, 0}, {}},
        {{-3, 0}, {}},
        {{5, 20}, {}},
        {{5, 1000}, {}},
        {{5, 18}, {whole[18], whole[19]}},
        {{2, -4}, {whole[0], whole[1]}}, // a negative offset counts from the start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.page.limit << " offset " << c.page.offset);
        EXPECT_EQ(idsOf(get(store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending, c.page))),
                  c.expected);
    }
}

// The first page of all notes in every order, and of a notebook newest first, walks an index
// in list order and sorts only the page.
TEST_F(PagedLibrary, FirstPagesOfTheListsComeFromAnIndexWithoutSortingTheLibrary)
{
    // One row for each order of the live list, and one for a notebook newest first. Here values
    // fills the placeholders of condition, and index is the one the plan has to name.
    struct Case {
        const char *condition;
        SQLValues values;
        NoteSort sort;
        SortDirection direction;
        const char *index;
    } cases[] = {
        {"n.deleted_at IS NULL", {}, NoteSort::updated, SortDirection::descending, "notes_live"},
        {"n.deleted_at IS NULL", {}, NoteSort::updated, SortDirection::ascending, "notes_live_updated_asc"},
        {"n.deleted_at IS NULL", {}, NoteSort::created, SortDirection::descending, "notes_live_created_desc"},
        {"n.deleted_at IS NULL", {}, NoteSort::created, SortDirection::ascending, "notes_live_created_asc"},
        {"n.deleted_at IS NULL", {}, NoteSort::title, SortDirection::descending, "notes_live_title_desc"},
        {"n.deleted_at IS NULL", {}, NoteSort::title, SortDirection::ascending, "notes_live_title_asc"},
        {"n.deleted_at IS NULL AND n.notebook_id = ?", {work}, NoteSort::updated, SortDirection::descending,
         "notes_nb_live"},
    };
    StoreReader &reader = store->reader();
    for (Case &c : cases) {
        SCOPED_TRACE(c.index);
        // The limit and offset are bound after the condition's own values, so for the notebook
        // case the order is work, 50, 0. Appending to the case is why the loop takes it by
        // non-const reference.
        c.values.insert(c.values.end(), {SQLValue(50), SQLValue(0)});
        const std::string sql =
            "EXPLAIN QUERY PLAN " + StoreReader::listSQL(QString::fromUtf8(c.condition), c.sort, c.direction, true);
        // SQLite's plan rows have the columns id, parent, an unused one, and the detail text,
        // hence columns 0, 1 and 3. The parent ties a step to the subquery it belongs to.
        struct Step {
            std::int64_t id, parent;
            QString detail;
        };
        const auto plan = reader.queue().sync([&] {
            return reader.db().query(sql, c.values, [](const Row &r) { return Step{r.integer(0), r.integer(1), r.text(3)}; });
        });
        // The page is picked by a subquery, which the plan shows as a step starting with
        // MATERIALIZE or CO-ROUTINE. Its id is needed to tell the steps that choose the page from
        // those that read its rows afterwards.
        std::int64_t pageStep = -1;
        for (const Step &s : plan)
            if (s.detail.startsWith(QLatin1String("MATERIALIZE")) || s.detail.startsWith(QLatin1String("CO-ROUTINE")))
                pageStep = s.id;
        ASSERT_NE(pageStep, -1);
        bool usesIndex = false;
        for (const Step &s : plan) {
            // Steps outside the subquery are passed over, since a sort there handles the rows of
            // one page at most. A sort inside it would mean ordering all the matching notes to
            // find the first 50.
            if (s.parent != pageStep)
                continue;
            // The word boundary stops a longer name from passing for a shorter one: an underscore
            // counts as a word character, so the pattern for notes_live doesn't match
            // notes_live_title_desc.
            usesIndex = usesIndex || s.detail.contains(QRegularExpression(QStringLiteral("INDEX %1\\b").arg(QLatin1String(c.index))));
            EXPECT_FALSE(s.detail.contains(QLatin1String("TEMP B-TREE"))) << qPrintable(s.detail);
        }
        EXPECT_TRUE(usesIndex);
    }
}

// Keyed pages walked forwards from the first page, and backwards from the last row, give the
// whole list in every scope and order: ties of title, time and pinning are broken by the id.
TEST_F(PagedLibrary, KeyedPagesWalkTheWholeListBothWaysForEveryScopeAndSort)
{
    const NoteScope scopes[] = {NoteScope::all(),         NoteScope::notebook(work), NoteScope::stack(stack),
                                NoteScope::tag(tag),      NoteScope::untagged(),     NoteScope::savedSearch(search),
                                NoteScope::trash()};
    for (const NoteScope &scope : scopes) {
        for (const NoteSort sort : allNoteSorts) {
            for (const SortDirection direction : allSortDirections) {
                SCOPED_TRACE(testing::Message() << "scope " << int(scope.scopeCase) << " sort " << int(sort)
                                                << " direction " << int(direction));
                const std::vector<NoteSummary> whole = get(store->search().notes(scope, sort, direction));
                // This also guards the calls to front and back below, which need at least one row.
                ASSERT_FALSE(whole.empty());
                for (const std::int64_t limit : {1, 4}) {
                    std::vector<NoteSummary> forward = get(store->search().notes(scope, sort, direction, NotePage{limit, 0}));
                    // The bound keeps a page that fails to move on from looping without end. The
                    // longest walk needs far fewer rounds: 20 notes at limit 1 take 19 for the
                    // remaining rows and one for the empty page.
                    for (int guard = 0; guard < 100; ++guard) {
                        const NotePage next{limit, 0, ListKey::of(forward.back(), sort)};
                        const auto page = get(store->search().notes(scope, sort, direction, next));
                        ASSERT_LE(std::int64_t(page.size()), limit);
                        forward.insert(forward.end(), page.begin(), page.end());
                        if (std::int64_t(page.size()) < limit)
                            break;
                    }
                    EXPECT_EQ(forward, whole) << "forwards, limit " << limit;

                    // The walk starts with the last row already in place, as a keyed page leaves
                    // out the row of the key itself. Of 20 rows, 19 remain, so limit 4 reads four
                    // full pages and then one of three.
                    std::vector<NoteSummary> backward{whole.back()};
                    for (int guard = 0; guard < 100; ++guard) {
                        const NotePage previous{limit, 0, ListKey::of(backward.front(), sort), true};
                        const auto page = get(store->search().notes(scope, sort, direction, previous));
                        ASSERT_LE(std::int64_t(page.size()), limit);
                        // A page before the key still comes in list order, nearest row last, so it
                        // goes in front as it stands, without being reversed.
                        backward.insert(backward.begin(), page.begin(), page.end());
                        if (std::int64_t(page.size()) < limit)
                            break;
                    }
                    EXPECT_EQ(backward, whole) << "backwards, limit " << limit;
                }
            }
        }
    }
}

// Every note's place is its row in the whole list, ties and pinned rows included; a note the
// list doesn't hold (another scope's, one the filter leaves out, one that doesn't exist) has none.
TEST_F(PagedLibrary, ANotesPlaceIsItsRowInTheWholeListForEveryScopeAndSort)
{
    const NoteScope scopes[] = {NoteScope::all(),         NoteScope::notebook(work), NoteScope::stack(stack),
                                NoteScope::tag(tag),      NoteScope::untagged(),     NoteScope::savedSearch(search),
                                NoteScope::trash()};
    const std::optional<QString> filters[] = {std::nullopt, QStringLiteral("is:pinned")};
    for (const NoteScope &scope : scopes) {
        for (const std::optional<QString> &filter : filters) {
            for (const NoteSort sort : allNoteSorts) {
                for (const SortDirection direction : allSortDirections) {
                    SCOPED_TRACE(testing::Message() << "scope " << int(scope.scopeCase) << " filter "
                                                    << filter.value_or(QString()).toStdString() << " sort " << int(sort)
                                                    << " direction " << int(direction));
                    const std::vector<QString> whole = idsOf(get(store->search().notes(scope, filter, sort, direction)));
                    for (const QString &id : ids) {
                        const auto at = std::find(whole.begin(), whole.end(), id);
                        const std::optional<std::int64_t> expected =
                            at == whole.end() ? std::nullopt : std::optional<std::int64_t>(at - whole.begin());
                        EXPECT_EQ(get(store->search().place(scope, filter, sort, direction, id)), expected);
                    }
                }
            }
        }
    }
    EXPECT_EQ(get(store->search().place(NoteScope::all(), std::nullopt, NoteSort::updated, SortDirection::descending,
                                        QStringLiteral("no-such-note"))),
              std::nullopt);
}

// Between two pages notes are added, trashed, renamed across the page's place, pinned, and the
// last shown row itself renamed: the next page is the rows after the place that row was shown
// at, as a full read now orders them.
TEST_F(PagedLibrary, AKeyedPageContinuesFromTheShownRowWhileNotesChange)
{
    for (const SortDirection direction : allSortDirections) {
        SCOPED_TRACE(int(direction));
        const auto first = get(store->search().notes(NoteScope::all(), NoteSort::title, direction, NotePage{6, 0}));
        ASSERT_EQ(first.size(), 6u);
        // The key holds the pin, title and id as they were when the row was shown. It is taken
        // before the changes, so renaming that note afterwards doesn't move the point the next
        // page starts from.
        const ListKey shown = ListKey::of(first.back(), NoteSort::title);
        const auto whole = get(store->search().notes(NoteScope::all(), NoteSort::title, direction));
        // Take the library as SetUp leaves it, ascending: four pinned rows and one empty title
        // come first, so the shown row is an "apple". Row 10 is a "banana", and as "Aardvark" it
        // now belongs before the key. Row 12 is a "cherry" that gets pinned and so moves ahead of
        // it too.
        const QString later = whole[10].id, earlier = whole[2].id;
        get(store->notes().createNote(std::nullopt, QStringLiteral("banana")));
        get(store->notes().createNote(std::nullopt, QStringLiteral("zebra")));
        get(store->notes().trashNote(whole[8].id));
        get(store->notes().updateTitle(later, QStringLiteral("Aardvark")));
        get(store->notes().updateTitle(earlier, QStringLiteral("zz top")));
        get(store->notes().setPinned(whole[12].id, !whole[12].isPinned));
        get(store->notes().updateTitle(shown.id, QStringLiteral("moved away")));

        // The oracle: pinned first, then NOCASE titles (ASCII here), then ids, in the direction.
        auto folded = [](const QString &title) { return title.toLower().toUtf8(); };
        // Says whether a row, as it is now, lies past the key. A pinned row comes before an
        // unpinned one in both directions, so that test ignores direction, while the comparisons
        // of title and id both turn round with it. The shown note is judged by its new title like
        // any other: "moved away" sorts after "apple", so ascending it comes up a second time.
        auto after = [&](const NoteSummary &row) {
            if (row.isPinned != shown.pinned)
                return !row.isPinned;
            int order = folded(row.title) < folded(shown.sortValue) ? -1 : folded(shown.sortValue) < folded(row.title) ? 1 : 0;
            if (order == 0)
                order = row.id < shown.id ? -1 : shown.id < row.id ? 1 : 0;
            return direction == SortDirection::ascending ? order > 0 : order < 0;
        };
        std::vector<QString> expected;
        for (const NoteSummary &row : get(store->search().notes(NoteScope::all(), NoteSort::title, direction)))
            if (after(row))
                expected.push_back(row.id);
        // Makes sure enough rows remain for the comparison to mean something. The limit of 100
        // below is more than the library holds, so that page must be everything after the key.
        ASSERT_GT(expected.size(), 3u);
        EXPECT_EQ(idsOf(get(store->search().notes(NoteScope::all(), NoteSort::title, direction,
                                                  NotePage{100, 0, shown}))),
                  expected);
        get(store->notes().restoreNote(whole[8].id));
    }
}

// A keyed page of every order walks its index from the key: no arm of it sorts the library.
TEST_F(PagedLibrary, KeyedPagesWalkAnIndexFromTheKey)
{
    StoreReader &reader = store->reader();
    for (const NoteSort sort : allNoteSorts) {
        for (const SortDirection direction : allSortDirections) {
            for (const bool before : {false, true}) {
                SCOPED_TRACE(testing::Message() << "sort " << int(sort) << " direction " << int(direction) << " before "
                                                << before);
                const std::string sql = "EXPLAIN QUERY PLAN "
                    + StoreReader::keyedListSQL(QStringLiteral("n.deleted_at IS NULL"), sort, direction, before);
                // These only fill the placeholders so that the statement can be prepared and
                // explained. The plan is what is read here, not any rows.
                const SQLValues values{SQLValue::integer(0), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("y"),
                                       SQLValue::integer(50),
                                       SQLValue::integer(0), SQLValue::integer(50), SQLValue::integer(50)};
                const QStringList plan = reader.queue().sync([&] {
                    const auto steps = reader.db().query(sql, values, [](const Row &r) { return r.text(3); });
                    return QStringList(steps.begin(), steps.end());
                });
                // The statement has two arms, one for the rest of the key's own pin group and one
                // for the other group, so two steps must use an index. Only the first has a place
                // to start from, so exactly one step may carry a bound on the sort column next to
                // is_pinned. The index pattern has no word boundary, since any of the notes_live
                // indexes will do.
                int indexed = 0, seeked = 0;
                for (const QString &step : plan) {
                    if (step.contains(QRegularExpression(QStringLiteral("USING (COVERING )?INDEX notes_live"))))
                        ++indexed;
                    // The key's own group is entered at the key, not read from its start.
                    if (step.contains(QRegularExpression(QStringLiteral("\\(is_pinned=\\? AND (title|updated_at|created_at)[<>]"))))
                        ++seeked;
                    // Only the union of two short runs may be ordered, never a scan of notes.
                    EXPECT_FALSE(step.contains(QLatin1String("TEMP B-TREE")) && !step.contains(QLatin1String("ORDER BY"))
                                 && !step.contains(QLatin1String("UNION")))
                        << qPrintable(step);
                    // Both arms have to be searches. A step that begins with SCAN n walks all the
                    // entries, even when it does so through an index.
                    EXPECT_FALSE(step.startsWith(QLatin1String("SCAN n"))) << qPrintable(step);
                }
                EXPECT_EQ(indexed, 2) << qPrintable(plan.join(QLatin1Char('\n')));
                EXPECT_EQ(seeked, 1) << qPrintable(plan.join(QLatin1Char('\n')));
            }
        }
    }
}

// Every change that can move a row of some list moves the stamp its pages are read at on.
TEST_F(PagedLibrary, EveryChangeThatMovesARowMovesTheStampOn)
{
    // Reads the stamp through a page of one row, as a reader of the list would get it. The tests
    // ask only that it grows, not by how much.
    auto stampNow = [&] {
        return get(store->search().stampedNotes(NoteScope::all(), std::nullopt, NoteSort::title,
                                                SortDirection::ascending, NotePage{1, 0}))
            .stamp;
    };
    // In Work, unpinned, without the tag T.
    const QString note = ids[7];
    const QString home = get(store->organization().notebooks()).front().id;
    // The order matters, as each change starts from what the one before left: the note can be
    // restored only because it was trashed just before, and each step has to alter something for
    // the stamp to move.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"renamed", [&] { get(store->notes().updateTitle(note, QStringLiteral("renamed"))); }},
        {"pinned", [&] { get(store->notes().setPinned(note, true)); }},
        {"moved", [&] { get(store->notes().moveNote(note, home)); }},
        {"tagged", [&] { get(store->organization().addTag(tag, {note})); }},
        {"trashed", [&] { get(store->notes().trashNote(note)); }},
        {"restored", [&] { get(store->notes().restoreNote(note)); }},
        {"created", [&] { get(store->notes().createNote(std::nullopt, QStringLiteral("new"))); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        const std::int64_t before = stampNow();
        change();
        EXPECT_GT(stampNow(), before);
    }
    // Reading must leave the stamp alone. If it moved on each read, a page could never be matched
    // with the one before it.
    const std::int64_t still = stampNow();
    EXPECT_EQ(stampNow(), still);
}

// The stored tally answers every count the list and the sidebar take from it, after each of
// a mix of edits, changes from another device and imports, after a crash-like copy of the
// open library, and in a library from before the tally once it is brought up to date.
TEST(LiveTally, CountsMatchCountingTheNotesAfterEveryKindOfEdit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
    auto store = NoteStore::open(path);
    const QString home = get(store->organization().notebooks()).front().id;
    const QString other = get(store->organization().createNotebook(QStringLiteral("Other"))).id;

    // Runs a query for one number on the writer's connection, so it sees the latest writes. A
    // missing row gives -1, which no count can equal.
    auto raw = [&](NoteStore &s, const char *sql, const SQLValues &values = {}) {
        return s.writerForTesting().queue().sync([&] {
            return s.writerForTesting().db().queryOne(sql, values, [](const Row &r) { return r.integer(0); }).value_or(-1);
        });
    };
    // Compares the store's counts with direct ones. Reading a page of one row keeps the count from
    // being just the number of rows returned. The home notebook is checked as live minus inOther,
    // which holds only while the library has exactly two notebooks, so a step that added a third
    // would break it.
    auto check = [&](NoteStore &s, const char *step) {
        SCOPED_TRACE(step);
        const std::int64_t live = raw(s, "SELECT count(*) FROM notes WHERE deleted_at IS NULL");
        const std::int64_t trashed = raw(s, "SELECT count(*) FROM notes WHERE deleted_at IS NOT NULL");
        const std::int64_t inOther = raw(s, "SELECT count(*) FROM notes WHERE deleted_at IS NULL AND notebook_id = ?", {other});
        auto counted = [&](const NoteScope &scope) {
            return get(s.search().countedNotes(scope, std::nullopt, NoteSort::updated, SortDirection::descending,
                                               NotePage{1, 0}))
                .count;
        };
        EXPECT_EQ(counted(NoteScope::all()), live);
        EXPECT_EQ(counted(NoteScope::trash()), trashed);
        EXPECT_EQ(counted(NoteScope::notebook(other)), inOther);
        const NoteCounts counts = get(s.search().counts());
        EXPECT_EQ(counts.all, live);
        EXPECT_EQ(counts.trash, trashed);
        EXPECT_EQ(counts.perNotebook.at(other), inOther);
        EXPECT_EQ(counts.perNotebook.at(home), live - inOther);
    };

    // Odd indexes go to Other and even ones to home, so the test starts with 12 live notes, six in
    // each. Trashing the first four then leaves eight live, four of them in Other.
    std::vector<QString> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(get(store->notes().createNote(i % 2 ? other : home, QStringLiteral("n%1").arg(i))).id);
    check(*store, "created");
    get(store->notes().trashNotes({ids[0], ids[1], ids[2], ids[3]}));
    check(*store, "trashed");
    get(store->notes().restoreNote(ids[1]));
    check(*store, "restored");
    get(store->notes().moveNotes({ids[4], ids[6], ids[1]}, other));
    check(*store, "moved");
    get(store->notes().moveNote(ids[5], home));
    check(*store, "moved back");
    get(store->notes().deleteNotePermanently(ids[0]));
    check(*store, "deleted");
    get(store->notes().updateTitle(ids[7], QStringLiteral("renamed")));
    get(store->notes().setPinned(ids[7], true));
    check(*store, "renamed and pinned");
    get(store->notes().emptyTrash());
    check(*store, "trash emptied");

    // Changes from another device: a new note, a move, a trashing and a deletion.
    auto received = [&](const QString &id, std::initializer_list<std::pair<const char *, JSONValue>> members) {
        SyncItem item = get(store->sync().syncItem(SyncKind::note, ids[11]));
        JSONValue::Object object = *item.payload->objectValue();
        object.insert_or_assign(QStringLiteral("id"), JSONValue(id));
        for (const auto &[key, value] : members)
            object.insert_or_assign(QString::fromUtf8(key), value);
        item.id = id;
        item.payload = JSONValue(std::move(object));
        return item;
    };
    const QString arrived = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(get(store->sync().applySyncItem(received(arrived, {{"notebookId", JSONValue(home)}}))));
    check(*store, "a note received");
    ASSERT_TRUE(get(store->sync().applySyncItem(received(ids[11], {{"notebookId", JSONValue(home)}}))));
    check(*store, "moved by another device");
    // Notebook and trash state change in a single update here, so the tally has to take the note
    // out of home's live count without adding it to Other's.
    ASSERT_TRUE(get(store->sync().applySyncItem(
        received(ids[10], {{"notebookId", JSONValue(other)}, {"deletedAt", JSONValue("2025-02-01T10:00:00.000Z")}}))));
    check(*store, "moved and trashed by another device");
    // An item without a payload stands for a deletion.
    ASSERT_TRUE(get(store->sync().applySyncItem(SyncItem{SyncKind::note, arrived, std::nullopt, {}})));
    check(*store, "deleted by another device");

    // Imports, one at a time and in a batch, live and trashed.
    const Instant at(1.7e9);
    get(store->imports().importNote(QUuid::createUuid().toString(QUuid::WithoutBraces), other, QStringLiteral("i"),
                                    paragraphs({"x"}), at, at, std::nullopt, false, std::nullopt));
    get(store->imports().importNote(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                    QStringLiteral("j"), paragraphs({"x"}), at, at, at, false, std::nullopt));
    // The batch mixes the three cases in one call: a live note in Other, a live one with no
    // notebook given, and a trashed one. With the two single imports the library gains three live
    // notes and two trashed ones.
    std::vector<ImportedNote> batch(3);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        batch[i].notebookID = i == 0 ? std::optional(other) : std::nullopt;
        batch[i].title = QStringLiteral("batch");
        batch[i].document = paragraphs({"x"});
        batch[i].createdAt = batch[i].updatedAt = at;
        if (i == 2)
            batch[i].deletedAt = at;
    }
    get(store->imports().importNotes(std::move(batch)));
    check(*store, "imported");

    // A crash: the files as they stand while the store is open, opened elsewhere.
    QTemporaryDir crashed;
    const QString copy = crashed.filePath(QStringLiteral("tovranotes.sqlite3"));
    // In WAL mode, committed changes may still be only in the -wal file, so the copy needs both
    // files to be complete. The second may not exist, hence the check.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        if (QFile::exists(path + suffix)) {
            ASSERT_TRUE(QFile::copy(path + suffix, copy + suffix));
        }
    }
    get(store->notes().trashNote(ids[8]));
    check(*store, "trashed after the copy");
    {
        auto reopened = NoteStore::open(copy);
        check(*reopened, "crash-like reopen");
    }

    // A library from before the tally is counted once as it is brought up to date.
    const std::int64_t latest = localMigrations().back().version;
    store->writerForTesting().queue().sync([&] {
        store->writerForTesting().db().executeScript(
            "DROP TRIGGER note_tally_insert; DROP TRIGGER note_tally_delete; DROP TRIGGER note_tally_update;"
            " DROP TRIGGER note_list_order; DROP TRIGGER note_list_tagged; DROP TRIGGER note_list_untagged;"
            " DROP TABLE note_tally; DROP TABLE note_list_stamp;"
            " PRAGMA user_version = " + std::to_string(latest - 1));
    });
    get(store->notes().trashNote(ids[9]));
    store.reset();
    store = NoteStore::open(path);
    check(*store, "migrated");
    get(store->notes().emptyTrash());
    check(*store, "deleted after the migration");
}

} // namespace
} // namespace tovra
