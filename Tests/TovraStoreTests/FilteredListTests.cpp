/*
 * Checks that a list of notes is narrowed by its scope and a typed filter together, then cut into
 * pages. The fixture builds one small library through the public store calls, and the tests
 * compare note ids in order. A last test hooks into SQLite's statement trace to count how often
 * the tags are read while a list is built. That hook sits on the store's reader connection, so it
 * has to be removed before the store is closed.
 */
#include "TovraStore/NoteStore.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

// Home (default) holds alpha (pinned, tag T) and the trashed "alpha two" (tag T); Work, in a
// stack, holds beta (tag C, a child of T) and gamma. Saved search S is "notebook:Work".
class FilteredList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock moves on one second per call, so no two timestamps are equal and sorting by
        // time is predictable.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks)); });
        stack = get(store->organization().createStack(QStringLiteral("Stack"))).id;
        // Read before Work is created, so the first notebook is the default one.
        home = get(store->organization().notebooks()).front().id;
        work = get(store->organization().createNotebook(QStringLiteral("Work"), stack)).id;
        tag = get(store->organization().createTag(QStringLiteral("T"))).id;
        const QString child = get(store->organization().createTag(QStringLiteral("C"), tag)).id;
        search = get(store->search().createSavedSearch(QStringLiteral("S"), QStringLiteral("notebook:Work"))).id;
        alpha = get(store->notes().createNote(home, QStringLiteral("alpha"))).id;
        beta = get(store->notes().createNote(work, QStringLiteral("beta"))).id;
        gamma = get(store->notes().createNote(work, QStringLiteral("gamma"))).id;
        trashed = get(store->notes().createNote(home, QStringLiteral("alpha two"))).id;
        get(store->notes().setPinned(alpha, true));
        get(store->organization().addTag(tag, {alpha, trashed}));
        get(store->organization().addTag(child, {beta}));
        // Trashing runs asynchronously. Without the wait, a test could still find the note in the
        // normal lists.
        store->notes().trashNotes({trashed}).waitForFinished();
    }

    // Returns the ids in list order, so the comparisons check the sorting too: by title, with
    // pinned notes first.
    std::vector<QString> ids(const NoteScope &scope, const std::optional<QString> &filter,
                             const std::optional<NotePage> &page = std::nullopt)
    {
        std::vector<QString> out;
        for (const NoteSummary &s :
             get(store->search().notes(scope, filter, NoteSort::title, SortDirection::ascending, page)))
            out.push_back(s.id);
        return out;
    }

    // Members are destroyed in reverse order, so the store closes before the counter its clock
    // uses and the folder holding its database go away.
    QTemporaryDir m_dir;
    std::atomic<int> m_ticks{0};
    std::unique_ptr<NoteStore> store;
    QString stack, home, work, tag, search, alpha, beta, gamma, trashed;
};

TEST_F(FilteredList, ScopeAndQueryNarrowTogether)
{
    struct Case {
        const char *name;
        NoteScope scope;
        std::optional<QString> filter;
        std::vector<QString> expected;
    };
    // Scope and query both bring bound values, which must follow the order of their placeholders.
    // Beta carries only the child tag C, so tag:T finds it through the subtree and -tag:T drops
    // it, leaving gamma in the stack. The trashed note shows up only in the trash scope, and not
    // under stack:Stack, because it lies in Home.
    const Case cases[] = {
        {"all, no filter", NoteScope::all(), std::nullopt, {alpha, beta, gamma}},
        {"all, blank filter filters nothing", NoteScope::all(), QStringLiteral("  "), {alpha, beta, gamma}},
        {"all, tag subtree", NoteScope::all(), QStringLiteral("tag:T"), {alpha, beta}},
        {"all, pinned", NoteScope::all(), QStringLiteral("is:pinned"), {alpha}},
        {"all, unknown tag", NoteScope::all(), QStringLiteral("tag:Nope"), {}},
        {"notebook values before the query's", NoteScope::notebook(work), QStringLiteral("tag:C"), {beta}},
        {"notebook, word", NoteScope::notebook(work), QStringLiteral("gamma"), {gamma}},
        {"stack, negation", NoteScope::stack(stack), QStringLiteral("-tag:T"), {gamma}},
        {"tag scope, notebook query", NoteScope::tag(tag), QStringLiteral("notebook:Work"), {beta}},
        {"tag scope, no filter", NoteScope::tag(tag), std::nullopt, {alpha, beta}},
        {"saved search and filter", NoteScope::savedSearch(search), QStringLiteral("intitle:gamma"), {gamma}},
        {"untagged, pinned", NoteScope::untagged(), QStringLiteral("is:pinned"), {}},
        {"trash, title", NoteScope::trash(), QStringLiteral("intitle:alpha"), {trashed}},
        {"trash, stack", NoteScope::trash(), QStringLiteral("stack:Stack"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.scope, c.filter), c.expected);
    }
}

TEST_F(FilteredList, PagesSliceTheFilteredList)
{
    // Pinned alpha first, then beta: the page's values follow the scope's and the query's.
    EXPECT_EQ(ids(NoteScope::all(), QStringLiteral("tag:T"), NotePage{1, 1}), std::vector<QString>{beta});
    // Alpha is pinned and filtered out before the page is cut, so beta is at offset 0.
    EXPECT_EQ(ids(NoteScope::tag(tag), QStringLiteral("-is:pinned"), NotePage{5, 0}), std::vector<QString>{beta});
    // Beta is the single match, so skipping one leaves an empty page rather than an error.
    EXPECT_EQ(ids(NoteScope::notebook(work), QStringLiteral("tag:T"), NotePage{5, 1}), std::vector<QString>{});
}

// Kept at namespace level for the plain C callback, and atomic because the callback runs on
// whichever thread executes the statement.
std::atomic<int> g_tagReads{0};

int countTagReads(unsigned, void *, void *statement, void *)
{
    // For this trace event the third argument is the prepared statement. The prefix must match the
    // store's SELECT exactly: if its column list changes, nothing is counted and the cases
    // expecting 1 fail.
    const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
    if (sql && QByteArray(sql).startsWith("SELECT id, name, parent_id, created_at, updated_at, color FROM tags"))
        ++g_tagReads;
    return 0;
}

TEST_F(FilteredList, ReadsTheLibraryListsOncePerList)
{
    StoreReader &reader = store->reader();
    sqlite3 *handle = reader.db().handle();
    // The hook is set on the reader's own queue, in turn with the other work on that connection.
    reader.queue().sync([&] { sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, countTagReads, nullptr); });
    struct Case {
        const char *name;
        NoteScope scope;
        std::optional<QString> filter;
        int reads;
    };
    // Where scope and query both need the tag tree, they have to share one read. A notebook scope
    // without a filter needs no tags and must not read them.
    const Case cases[] = {
        {"tag scope and query", NoteScope::tag(tag), QStringLiteral("tag:C"), 1},
        {"saved search and query", NoteScope::savedSearch(search), QStringLiteral("tag:C"), 1},
        {"tag scope alone", NoteScope::tag(tag), std::nullopt, 1},
        {"notebook alone", NoteScope::notebook(work), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the reads counted for the previous case.
        g_tagReads = 0;
        get(store->search().notes(c.scope, c.filter, NoteSort::updated, SortDirection::descending));
        EXPECT_EQ(g_tagReads.load(), c.reads);
    }
    // An empty mask with no callback switches tracing off.
    reader.queue().sync([&] { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
}

} // namespace
} // namespace tovra
