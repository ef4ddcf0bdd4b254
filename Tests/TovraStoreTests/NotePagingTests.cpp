#include "TovraStore/NoteStore.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

// A small library full of ties: equal titles under NOCASE, equal times, several pinned notes.
class PagedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        stack = get(store->organization().createStack(QStringLiteral("Stack"))).id;
        work = get(store->organization().createNotebook(QStringLiteral("Work"), stack)).id;
        const QString home = get(store->organization().notebooks()).front().id;
        tag = get(store->organization().createTag(QStringLiteral("T"))).id;
        const QString child = get(store->organization().createTag(QStringLiteral("C"), tag)).id;
        search = get(store->search().createSavedSearch(QStringLiteral("S"), QStringLiteral("tag:T"))).id;

        const char *const titles[] = {"same", "Same", "SAME", "apple", "Banana", "banana", "cherry", ""};
        std::vector<QString> tagged, childTagged;
        for (int i = 0; i < 23; ++i) {
            const QString id =
                get(store->notes().createNote(i % 3 == 0 ? home : work, QString::fromUtf8(titles[i % 8]))).id;
            ids.push_back(id);
            // Three update times and two creation times shared by many notes.
            writer("UPDATE notes SET updated_at = ?, created_at = ? WHERE id = ?",
                   {QStringLiteral("2024-01-0%1T00:00:00.000Z").arg(1 + i % 3),
                    QStringLiteral("2023-05-0%1T00:00:00.000Z").arg(1 + i % 2), id});
            if (i % 5 == 0)
                writer("UPDATE notes SET is_pinned = 1 WHERE id = ?", {id});
            if (i % 4 == 0)
                tagged.push_back(id);
            if (i % 7 == 0)
                childTagged.push_back(id);
        }
        get(store->organization().addTag(tag, tagged));
        get(store->organization().addTag(child, childTagged));
        get(store->notes().trashNotes({ids[1], ids[2], ids[10]}));
        writer("UPDATE notes SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE deleted_at IS NOT NULL");
    }

    void writer(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }

    static std::vector<QString> idsOf(const std::vector<NoteSummary> &list)
    {
        std::vector<QString> out;
        for (const NoteSummary &s : list)
            out.push_back(s.id);
        return out;
    }

    QTemporaryDir m_dir;
    std::atomic<int> m_ticks{0};
    std::unique_ptr<NoteStore> store;
    QString stack, work, tag, search;
    std::vector<QString> ids;
};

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
                ASSERT_FALSE(whole.empty());
                for (const std::int64_t limit : {1, 4, 100}) {
                    std::vector<NoteSummary> joined;
                    for (std::int64_t offset = 0;; offset += limit) {
                        const auto page = get(store->search().notes(scope, sort, direction, NotePage{limit, offset}));
                        ASSERT_LE(std::int64_t(page.size()), limit);
                        joined.insert(joined.end(), page.begin(), page.end());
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
        EXPECT_EQ(counted.notes,
                  get(store->search().notes(c.scope, c.filter, NoteSort::title, SortDirection::ascending, c.page)));
    }
}

TEST_F(PagedLibrary, PagesOutsideTheListAreEmpty)
{
    const auto whole =
        idsOf(get(store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending)));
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
        c.values.insert(c.values.end(), {SQLValue(50), SQLValue(0)});
        const std::string sql =
            "EXPLAIN QUERY PLAN " + StoreReader::listSQL(QString::fromUtf8(c.condition), c.sort, c.direction, true);
        struct Step {
            std::int64_t id, parent;
            QString detail;
        };
        const auto plan = reader.queue().sync([&] {
            return reader.db().query(sql, c.values, [](const Row &r) { return Step{r.integer(0), r.integer(1), r.text(3)}; });
        });
        std::int64_t pageStep = -1;
        for (const Step &s : plan)
            if (s.detail.startsWith(QLatin1String("MATERIALIZE")) || s.detail.startsWith(QLatin1String("CO-ROUTINE")))
                pageStep = s.id;
        ASSERT_NE(pageStep, -1);
        bool usesIndex = false;
        for (const Step &s : plan) {
            if (s.parent != pageStep)
                continue;
            usesIndex = usesIndex || s.detail.contains(QRegularExpression(QStringLiteral("INDEX %1\\b").arg(QLatin1String(c.index))));
            EXPECT_FALSE(s.detail.contains(QLatin1String("TEMP B-TREE"))) << qPrintable(s.detail);
        }
        EXPECT_TRUE(usesIndex);
    }
}

} // namespace
} // namespace tovra
