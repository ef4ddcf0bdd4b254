/*
 * Checks how note rows, the id index behind the list and list reloads behave when notes change.
 * The row tests feed summaries to a row and compare, through a log of its notifications, which
 * fields were told and in what order. The index tests hold RowIndex against a plain vector of ids
 * that is passed in through a callback. The Reload tests work on a real store of three notes,
 * changing it behind the model's back or handing answers over out of order, then checking which
 * row objects, fields and repaints result.
 */
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/RowIndex.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

// Records the name of every field change a row tells, in order, while it lives.
class Watch {
public:
    // The signal comes from one object shared by all rows, so the handler keeps only changes whose
    // row is this very object. Comparing addresses, not ids, keeps a second row of the same note
    // out of the log. The handler holds this, so a Watch must stay where it was made.
    explicit Watch(NoteItem &row)
        : m_connection(QObject::connect(&NoteItem::changes(), &NoteItemChanges::changed,
                                        [this, &row](NoteItem *changed, NoteItemField field) {
                                            if (changed == &row)
                                                m_log.push_back(QString::fromLatin1(names[int(field)]));
                                        }))
    {
    }
    // The shared sender outlives the Watch; a connection left open would write to a destroyed log.
    ~Watch() { QObject::disconnect(m_connection); }
    std::vector<QString> *operator->() { return &m_log; }
    const std::vector<QString> &operator*() const { return m_log; }

private:
    // Indexed by the numeric value of NoteItemField, so the order here must follow that enum:
    // value 0 is logged as "title", value 6 as "tagIDs".
    static constexpr const char *names[] = {"title",     "snippet",  "notebookID",      "updatedAt",
                                            "deletedAt", "isPinned", "tagIDs",          "coverResourceID",
                                            "bodyKind",  "location", "searchSnippet",   "searchFile",
                                            "searchMeaning"};
    // Declared before the connection, so the log exists by the time the handler can be called.
    std::vector<QString> m_log;
    QMetaObject::Connection m_connection;
};

// Returns equal values on every call, so a test can change one field of a second copy and know
// that nothing else differs.
NoteSummary sample()
{
    NoteSummary s;
    s.id = QStringLiteral("n1");
    s.title = QStringLiteral("Plan");
    s.snippet = QStringLiteral("first line");
    s.notebookID = QStringLiteral("nb1");
    s.createdAt = Instant(1.7e9);
    s.updatedAt = Instant(1.7e9 + 5);
    s.tagIDs = {QStringLiteral("t1"), QStringLiteral("t2")};
    return s;
}

TEST(NoteItem, UpdateAssignsOnlyChangedFieldsInOrder)
{
    NoteItem row(sample());
    Watch log(row);
    row.update(sample());
    EXPECT_TRUE(log->empty()) << "an equal summary notifies nobody";

    NoteSummary changed = sample();
    // Filled in the reverse of the order expected below: the order of the notifications is
    // update's own.
    changed.location = NoteLocation{};
    changed.bodyKind = BodyKind::paper;
    changed.coverResourceID = QStringLiteral("r1");
    changed.tagIDs = {QStringLiteral("t2"), QStringLiteral("t1")}; // same ids, another order
    changed.isPinned = true;
    changed.deletedAt = Instant(1.7e9 + 9);
    changed.updatedAt = Instant(1.7e9 + 9);
    changed.notebookID = QStringLiteral("nb2");
    changed.snippet = QStringLiteral("second line");
    changed.title = QStringLiteral("Plan B");
    changed.createdAt = Instant(1.6e9);
    row.setSearchSnippet(QStringLiteral("hit"));
    // Drops whatever setSearchSnippet told, leaving only what update tells.
    log->clear();
    row.update(changed);
    EXPECT_EQ(*log, (std::vector<QString>{"title", "snippet", "notebookID", "updatedAt", "deletedAt", "isPinned",
                                          "tagIDs", "coverResourceID", "bodyKind", "location"}));
    EXPECT_EQ(row.createdAt(), Instant(1.7e9)) << "set when the row is made, never after";
    EXPECT_EQ(row.searchSnippet(), QStringLiteral("hit")) << "attributions belong to the search";
    // The row kept its first creation time, so the expected summary gets it back before the two
    // are compared whole.
    changed.createdAt = Instant(1.7e9);
    EXPECT_EQ(row.summary(), changed);
}

// Answers reach a row in any order: the row keeps the newest revision it was told of.
TEST(NoteItem, AnOlderRevisionChangesNothing)
{
    NoteSummary shown = sample();
    shown.revision = 5;
    struct Case {
        std::int64_t revision;
        bool taken;
    };
    // The row starts at revision 5. Revisions 4 and 1 are older and refused; 5 is taken although
    // equal. 0 carries no order and is taken too, but doesn't lower the row's revision: max(5, 0)
    // stays 5, while 6 raises it to 6.
    const Case cases[] = {{4, false}, {1, false}, {5, true}, {6, true}, {0, true}}; // 0: not read from the store
    for (const Case &c : cases) {
        SCOPED_TRACE(c.revision);
        NoteItem row(shown);
        Watch log(row);
        NoteSummary answer = sample();
        answer.revision = c.revision;
        answer.tagIDs = {QStringLiteral("t1")};
        row.update(answer);
        EXPECT_EQ(row.tagIDs(), c.taken ? answer.tagIDs : shown.tagIDs);
        EXPECT_EQ(*log, c.taken ? std::vector<QString>{"tagIDs"} : std::vector<QString>{});
        EXPECT_EQ(row.summary().revision, std::max<std::int64_t>(5, c.revision));
    }
}

// The list's id index keeps only row numbers: every lookup reads the id back from the rows,
// through growth from empty to thousands of rows.
TEST(RowIndex, FindsEveryRowThroughGrowthAndRefusesAnIdTwice)
{
    std::vector<QString> ids;
    // The index asks for an id by row number, so the numbers given to insert must match positions
    // in this vector.
    auto idAt = [&](int row) { return QStringView(ids[std::size_t(row)]); };
    RowIndex index;
    EXPECT_EQ(index.find(QStringLiteral("a"), idAt), -1) << "an empty index finds nothing";
    // Ids that differ in one character, and the empty id, are all distinct keys.
    ids.push_back(QString());
    // The empty id already sits at row 0, so "note-i" lands at row i + 1: "note-42" is row 43.
    for (int i = 0; i < 5000; ++i)
        ids.push_back(QStringLiteral("note-%1").arg(i));
    // insert answers -1 when the id was new, otherwise the row that already holds it.
    for (int row = 0; row < int(ids.size()); ++row)
        ASSERT_EQ(index.insert(ids[std::size_t(row)], row, idAt), -1) << row;
    EXPECT_EQ(index.size(), ids.size());
    for (int row = 0; row < int(ids.size()); ++row)
        ASSERT_EQ(index.find(ids[std::size_t(row)], idAt), row) << row;
    // One past the last id made, "note-4999"; the next lookup is a prefix shared by all the named
    // ids. Neither may match.
    EXPECT_EQ(index.find(QStringLiteral("note-5000"), idAt), -1);
    EXPECT_EQ(index.find(QStringLiteral("note-"), idAt), -1);
    // An id already there keeps its row: the second row is not added.
    EXPECT_EQ(index.insert(QStringLiteral("note-42"), 9999, idAt), 43);
    EXPECT_EQ(index.size(), ids.size());
    EXPECT_EQ(index.find(QStringLiteral("note-42"), idAt), 43);
    index.clear();
    EXPECT_EQ(index.find(QStringLiteral("note-42"), idAt), -1);
    // A cleared index can be filled again. Row 8 is where ids holds "note-7", so the callback
    // still agrees with the index.
    index.reserve(3);
    EXPECT_EQ(index.insert(QStringLiteral("note-7"), 8, idAt), -1);
    EXPECT_EQ(index.find(QStringLiteral("note-7"), idAt), 8);
}

// Rows leave the index at either end of the window while the rest keep their places: every
// row still there is found after each one taken out, however the runs of slots closed up.
TEST(RowIndex, RowsTakenOutLeaveTheOthersFound)
{
    std::vector<QString> ids;
    for (int i = 0; i < 3000; ++i)
        ids.push_back(QStringLiteral("note-%1").arg(i));
    std::vector<bool> in(ids.size(), true);
    // A row taken out reads as a null view, as if the list no longer held it, so the index can't
    // lean on the ids of departed rows.
    auto idAt = [&](int row) { return in[std::size_t(row)] ? QStringView(ids[std::size_t(row)]) : QStringView(); };
    RowIndex index;
    for (int row = 0; row < int(ids.size()); ++row)
        index.insert(ids[std::size_t(row)], row, idAt);
    // Half by the id, half by the hash a row keeps of it, as the list takes its rows out.
    const auto takeOut = [&](int row) {
        if (row % 2)
            index.erase(ids[std::size_t(row)], row);
        else
            index.erase(RowIndex::hashOf(ids[std::size_t(row)]), row);
        in[std::size_t(row)] = false;
    };
    // The first thousand, then every third of the rest, then one already gone.
    for (int row = 0; row < 1000; ++row)
        takeOut(row);
    // Takes rows 1000, 1003 and so on to 2998, 667 in all; with the first thousand gone, 3000 -
    // 1000 - 667 = 1333 rows are left.
    for (int row = 1000; row < int(ids.size()); row += 3)
        takeOut(row);
    // Erasing a row that has already left must change nothing, neither the other rows nor the size
    // compared below.
    index.erase(ids[5], 5);
    std::size_t left = 0;
    for (int row = 0; row < int(ids.size()); ++row) {
        ASSERT_EQ(index.find(ids[std::size_t(row)], idAt), in[std::size_t(row)] ? row : -1) << row;
        left += in[std::size_t(row)];
    }
    EXPECT_EQ(index.size(), left);
    // A row taken out comes back at another place.
    in[7] = true;
    // Row 2001 is still in the index here, as 2001 - 1000 = 1001 isn't a multiple of 3. It is
    // erased before its id goes in under row 7, because an id still listed would be refused.
    ids[7] = ids[2001];
    in[2001] = false;
    index.erase(ids[2001], 2001);
    EXPECT_EQ(index.insert(ids[7], 7, idAt), -1);
    EXPECT_EQ(index.find(QStringLiteral("note-2001"), idAt), 7);
}

TEST(NoteItem, DisplayTitle)
{
    struct Case {
        QString title;
        QString shown;
    };
    // Only an empty title is replaced. A single space is a title and shows unchanged, so nothing
    // is trimmed.
    const Case cases[] = {
        {QString(), QStringLiteral("Untitled")},
        {QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("Plan"), QStringLiteral("Plan")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        NoteSummary s = sample();
        s.title = c.title;
        EXPECT_EQ(NoteItem(s).displayTitle(), c.shown);
    }
}

// A library of three notes, already loaded. ids follows creation order while the list shows the
// newest first, so ids[0] is note A at row 2 and ids[2] is note C at row 0.
class Reload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        for (const char *title : {"A", "B", "C"}) {
            auto created = model->store().notes().createNote(std::nullopt, QString::fromLatin1(title));
            created.waitForFinished();
            ids.push_back(resultOf(created).id);
        }
        await(model->load()); // rows: C, B, A
    }

    // Changes the database on the writer's queue without telling the model, so the rows learn of
    // it only from the next refresh. sync waits for the statement, which lets the lambda borrow
    // the arguments.
    void write(const char *sql, const SQLValues &values)
    {
        NoteStore &store = model->store();
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql, values); });
    }

    // Finds a note among the loaded rows; null when the list doesn't hold it.
    NoteItemPtr row(const QString &id) const
    {
        for (const NoteItemPtr &r : model->noteList().items())
            if (r->id() == id)
                return r;
        return nullptr;
    }

    // Declared before the model so that it is destroyed after it: the store closes before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::vector<QString> ids;
};

TEST_F(Reload, KeepsRowsAndNotifiesOnlyChangedFields)
{
    // A copy of the shared pointers: it keeps the old rows alive, and comparing it later compares
    // row objects, not their contents.
    const std::vector<NoteItemPtr> before = model->noteList().items();
    ASSERT_EQ(before.size(), 3u);
    std::vector<std::unique_ptr<Watch>> logs;
    for (const NoteItemPtr &r : before)
        logs.push_back(std::make_unique<Watch>(*r));
    int itemsChanges = 0;
    QObject::connect(&model->noteList(), &NoteListController::itemsChanged, [&] { ++itemsChanges; });
    const Instant created = before[1]->createdAt();

    // Two columns change but one notification is expected, since a row never takes a new creation
    // time.
    write("UPDATE notes SET title = 'B, renamed', created_at = '2020-01-01T00:00:00.000Z' WHERE id = ?", {ids[1]});
    await(model->noteList().refreshNotes());
    EXPECT_EQ(model->noteList().items(), before) << "the same row objects, in the same order";
    EXPECT_EQ(itemsChanges, 1) << "the list itself notifies on every reload";
    EXPECT_EQ(**logs[1], std::vector<QString>{"title"});
    EXPECT_TRUE((**logs[0]).empty());
    EXPECT_TRUE((**logs[2]).empty());
    EXPECT_EQ(before[1]->title(), QStringLiteral("B, renamed"));
    EXPECT_EQ(before[1]->createdAt(), created);
}

TEST_F(Reload, ANoteThatLeavesAndReturnsGetsANewRow)
{
    // Holding the old row keeps its address from being used again, so the inequality at the end
    // really means another object.
    const NoteItemPtr old = row(ids[0]);
    ASSERT_TRUE(old);
    write("UPDATE notes SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = ?", {ids[0]});
    await(model->noteList().refreshNotes());
    EXPECT_FALSE(row(ids[0]));
    EXPECT_EQ(model->noteList().items().size(), 2u);
    write("UPDATE notes SET deleted_at = NULL WHERE id = ?", {ids[0]});
    await(model->noteList().refreshNotes());
    ASSERT_TRUE(row(ids[0]));
    EXPECT_NE(row(ids[0]), old);
}

TEST_F(Reload, ASupersededReloadAppliesNothing)
{
    model->store().notes().setPinned(ids[0], true).waitForFinished();
    // Both list queries wait on the reader until the second reload has started.
    std::binary_semaphore gate(0);
    // Holds up the reader's queue; without it the first reload could apply its rows before the
    // second begins. The gate has to open before anything waits for a list query.
    model->store().reader().queue().async([&] { gate.acquire(); });
    int itemsChanges = 0;
    QObject::connect(&model->noteList(), &NoteListController::itemsChanged, [&] { ++itemsChanges; });
    const QFuture<void> first = model->noteList().refreshNotes(); // all three notes
    ListFilters pinned;
    pinned.pinned = true;
    model->noteList().setFilters(pinned); // starts the second reload: the pinned note only
    gate.release();
    await(first);
    // The filter shows in the list's identity once the second reload has been applied.
    awaitUntil([&] { return model->noteList().listIdentity().contains(QStringLiteral("is:pinned")); });
    ASSERT_EQ(model->noteList().items().size(), 1u);
    EXPECT_EQ(model->noteList().items()[0]->id(), ids[0]);
    EXPECT_EQ(itemsChanges, 1) << "only the second reload applied its rows";
    await(model->noteList().refreshNotes()); // the second reload's counts are read before this one's
}

// Two tag commits on one note whose answers come back in the other order, and a reload read
// before a commit answering after it: the row ends with the newer tags each time.
TEST_F(Reload, AnAnswerOlderThanTheRowsLeavesIt)
{
    NoteStore &store = model->store();
    std::vector<QString> tagIDs;
    for (const char *name : {"travel", "2026"}) {
        auto made = store.organization().ensureTag(QString::fromLatin1(name));
        await(made);
        tagIDs.push_back(resultOf(made).id);
    }
    auto first = store.organization().addTag(tagIDs[0], {ids[0]});
    await(first);
    auto second = store.organization().addTag(tagIDs[1], {ids[0]});
    await(second);
    // The newer answer, with both tags, goes first; the older one knows only "travel" and must not
    // take "2026" away again.
    model->noteList().updateRows(resultOf(second));
    model->noteList().updateRows(resultOf(first));
    std::vector<QString> both = tagIDs;
    // The row gives its tag ids sorted, whichever tag was made or added first.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(row(ids[0])->tagIDs(), both);

    // The reload reads the list now; its answer waits for the window thread.
    const QFuture<void> reload = model->noteList().refreshNotes();
    store.reader().queue().sync([] {});
    auto removed = store.organization().removeTag(tagIDs[1], {ids[0]});
    // Blocks without running the event loop, so the reload's answer, which still carries both
    // tags, can't be applied before the removal's.
    removed.waitForFinished();
    model->noteList().updateRows(resultOf(removed));
    ASSERT_EQ(row(ids[0])->tagIDs(), std::vector<QString>{tagIDs[0]});
    await(reload);
    EXPECT_EQ(row(ids[0])->tagIDs(), std::vector<QString>{tagIDs[0]}) << "the reload's older answer is not taken";
}

TEST_F(Reload, TheShownRowsRepaintOnlyTheirOwnChangesInTheListAndTheResults)
{
    auto pause = std::make_shared<ManualTimer::Log>();
    // Replaces the pause before a search with a timer the test fires itself.
    model->search().setTimerFactory([pause] { return std::make_unique<ManualTimer>(pause); });
    NoteListModel rows(noteListParts(*model));
    std::vector<int> repainted;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        for (int at = from.row(); at <= to.row(); ++at)
            repainted.push_back(at);
    });
    int told = 0;
    // Counts changes of any row, shown or not, unlike the repaints gathered above.
    const auto telling = QObject::connect(&NoteItem::changes(), &NoteItemChanges::changed, [&] { ++told; });
    const NoteItemPtr b = row(ids[1]);
    ASSERT_EQ(rows.row(ids[1]), 1);

    b->setTitle(QStringLiteral("B2"));
    b->setTitle(QStringLiteral("B2"));
    EXPECT_EQ(repainted, std::vector<int>{1}) << "one change, one row";
    EXPECT_EQ(told, 1) << "an equal value tells nobody";
    repainted.clear();
    // A separate object with B's id: the model must match changes by row object, not by note id.
    NoteItem(b->summary()).setTitle(QStringLiteral("Another row of B"));
    EXPECT_TRUE(repainted.empty()) << "a row not shown, though of a shown note, repaints nothing";

    model->search().setSearchText(QStringLiteral("A"));
    ASSERT_TRUE(fire(*pause));
    awaitUntil([&] { return rows.searching(); });
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.row(ids[1]), -1);
    const NoteItemPtr a = rows.item(0);
    EXPECT_EQ(a, row(ids[0])) << "the listed note's result is its list row";
    repainted.clear();
    // A is row 0 of the results, and B isn't among them, so one repaint is expected from two
    // changes.
    a->setSnippet(QStringLiteral("changed"));
    b->setSnippet(QStringLiteral("changed"));
    EXPECT_EQ(repainted, std::vector<int>{0}) << "only what the results show";

    // Emptying the text ends the search at once, with no timer to fire.
    model->search().setSearchText(QString());
    ASSERT_FALSE(rows.searching());
    ASSERT_EQ(rows.rowCount(), 3);
    for (int at = 0; at < 3; ++at)
        EXPECT_EQ(rows.row(rows.item(at)->id()), at) << "the list's rows are found again after the search";
    repainted.clear();
    // A is back at row 2 of the full list. Setting the flag on the row alone doesn't move it.
    a->setPinned(true);
    EXPECT_EQ(repainted, std::vector<int>{2});
    // The handler counts into a local variable, and the shared sender outlives this test.
    QObject::disconnect(telling);
}

} // namespace
