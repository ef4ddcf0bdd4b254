/*
 * Opens a NoteStore as a working copy whose durable form is a snapshot plus a list of changes,
 * both held by a journal in memory. What the journal has gathered is handed to the next opening,
 * which replays it, so most tests write, close and open again, then compare. The store from the
 * earlier opening must be gone first, since a second one on the same directory is refused. Other
 * tests feed in damaged, older or newer contents, or make the journal fail. The fingerprint test
 * works on serialized databases directly.
 */
#include "TovraStore/LocalSchema.h"
#include "TovraStore/NoteStore.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using namespace test;

// A journal that keeps what it is given and can fail on demand.
class MemoryJournal : public WorkingCopyJournal {
public:
    // Throws before anything is stored, so a failed append leaves the entries as they were.
    void append(const WorkingCopyChanges &changes) override
    {
        if (failAppend)
            throw StoreError(StoreError::Kind::resourceStorageFailed);
        entries.push_back(changes);
    }
    // A snapshot already holds what the earlier entries changed, so they are dropped with it;
    // replaying them on top would apply them twice. Only successful calls are counted.
    void replace(const QByteArray &bytes) override
    {
        if (failReplace)
            throw StoreError(StoreError::Kind::resourceStorageFailed);
        snapshot = bytes;
        entries.clear();
        ++replacements;
    }
    // Notes the version alone, which is enough to tell whether and from where a migration was
    // about to start.
    void keepBeforeMigration(const QByteArray &, std::int64_t version) override { keptVersions.push_back(version); }
    void keepingChanges(std::exception_ptr failed) override { reports.push_back(failed != nullptr); }

    // Returns copies, so an opening that replaces the snapshot and clears the entries doesn't
    // disturb the contents it is reading. The last field, false here, is the one that forces a new
    // snapshot.
    WorkingCopyContents contents() const { return {snapshot, entries, false}; }

    // Empty until the first replace.
    std::optional<QByteArray> snapshot;
    std::vector<WorkingCopyChanges> entries;
    int replacements = 0;
    std::vector<std::int64_t> keptVersions;
    std::vector<bool> reports; // true: failing, false: working again
    bool failAppend = false;
    bool failReplace = false;
};

class WorkingCopy : public ::testing::Test {
protected:
    // The callback refers to the caller's contents without copying them, so it is good only while
    // this call runs. Default contents, as in open({}), start a new database.
    std::unique_ptr<NoteStore> open(const WorkingCopyContents &contents)
    {
        return NoteStore::openWorkingCopy(journal, nullptr, m_dir.path(), [&] { return contents; });
    }
    // Sorted by title, so expected lists are alphabetical and not in the order of creation.
    std::vector<QString> titles(NoteStore &store)
    {
        std::vector<QString> out;
        for (const NoteSummary &s :
             get(store.search().notes(NoteScope::all(), NoteSort::title, SortDirection::ascending)))
            out.push_back(s.title);
        return out;
    }
    // Runs raw SQL on the writer's queue, past the store's own methods.
    static void exec(NoteStore &store, const char *sql)
    {
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql); });
    }
    // Returns the kind of the StoreError that fn throws. If nothing is thrown it records a failure
    // and returns notFound, which no caller here expects, so the comparison fails too.
    static StoreError::Kind openError(const std::function<void()> &fn)
    {
        try {
            fn();
        } catch (const StoreError &e) {
            return e.kind();
        }
        ADD_FAILURE() << "opened";
        return StoreError::Kind::notFound;
    }

    QTemporaryDir m_dir;
    // Shared with the store and outlives it, so a test can read it after closing. It can also be
    // swapped for a fresh one.
    std::shared_ptr<MemoryJournal> journal = std::make_shared<MemoryJournal>();
};

TEST_F(WorkingCopy, CommitsReachTheJournalAndReplayOnTheNextOpening)
{
    {
        auto store = open({});
        EXPECT_EQ(journal->replacements, 1); // the new, migrated database
        EXPECT_FALSE(journal->entries.empty()); // the default notebook, made after that snapshot
        EXPECT_TRUE(journal->keptVersions.empty());
        EXPECT_FALSE(QFileInfo::exists(store->url()));
        get(store->notes().createNote(std::nullopt, QStringLiteral("First")));
        const std::size_t afterFirst = journal->entries.size();
        EXPECT_GE(afterFirst, 1u);
        get(store->notes().createNote(std::nullopt, QStringLiteral("Second")));
        EXPECT_GT(journal->entries.size(), afterFirst);
        // Matches no row, so this commit carries no change and must not lead to an entry.
        exec(*store, "UPDATE notes SET title = 'x' WHERE id = 'none'");
        const std::size_t settled = journal->entries.size();
        get(store->workingCopies().flushWorkingCopy());
        EXPECT_EQ(journal->entries.size(), settled); // nothing changed, nothing appended
        // Entries carry the counters' values beside the row changes.
        EXPECT_FALSE(journal->entries.back().sequences.empty());
        // The first store is still open on the same directory.
        EXPECT_EQ(openError([&] { open({}); }), StoreError::Kind::alreadyOpen);
    }
    // Taken after the store has closed, so anything written on closing is included.
    const std::size_t entries = journal->entries.size();
    auto store = open(journal->contents());
    EXPECT_EQ(titles(*store), (std::vector<QString>{"First", "Second"}));
    EXPECT_EQ(journal->replacements, 2); // changesets were replayed: a fresh snapshot
    // The snapshot cleared the replayed entries; what is left was added by the opening itself.
    EXPECT_LT(journal->entries.size(), entries);
}

// The tally of each notebook's notes comes back with the changes that moved it, whether
// replayed from the journal or read from a snapshot.
TEST_F(WorkingCopy, TheNoteTallyReplaysWithTheNotes)
{
    // The count is that of the whole scope, not of the page asked for, so it can exceed the one
    // note requested.
    auto counted = [](NoteStore &store, const NoteScope &scope) {
        return get(store.search().countedNotes(scope, std::nullopt, NoteSort::updated, SortDirection::descending,
                                               NotePage{1, 0}))
            .count;
    };
    QString other;
    {
        auto store = open({});
        other = get(store->organization().createNotebook(QStringLiteral("Other"))).id;
        std::vector<QString> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(get(store->notes().createNote(std::nullopt, QStringLiteral("n"))).id);
        get(store->notes().moveNotes({ids[0], ids[1]}, other));
        get(store->notes().trashNotes({ids[1], ids[2]}));
    }
    // The first opening replays the entries and ends by writing a snapshot, which is what the
    // second one reads.
    for (const char *step : {"replayed", "from the snapshot"}) {
        SCOPED_TRACE(step);
        auto store = open(journal->contents());
        // Of notes 0 to 4, 0 and 1 were moved and 1 and 2 trashed. That leaves 0, 3 and 4 in all,
        // 1 and 2 in the trash, and only 0 in the other notebook.
        EXPECT_EQ(counted(*store, NoteScope::all()), 3);
        EXPECT_EQ(counted(*store, NoteScope::trash()), 2);
        EXPECT_EQ(counted(*store, NoteScope::notebook(other)), 1);
        EXPECT_EQ(get(store->search().counts()).all, 3);
    }
}

// The note list's indexes left out of a working copy by a first fill are there at the next
// opening whether the fill made them or was cut short (the opening makes them then), and stay.
TEST_F(WorkingCopy, TheNoteListIndexesLeftOutAreThereAtTheNextOpening)
{
    // Indexes that SQLite makes itself for a key or unique constraint have no SQL text, so the
    // condition leaves them out and only those created by a statement are listed.
    const auto indexes = [](NoteStore &store) {
        std::vector<QString> names;
        store.writerForTesting().queue().sync([&] {
            names = store.writerForTesting().db().query(
                "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'notes' AND sql IS NOT NULL"
                " ORDER BY name",
                {}, [](const Row &r) { return r.text(0); });
        });
        return names;
    };
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "made" : "cut short");
        // Each pass needs an empty library, as the indexes can be left out only while there is no
        // note.
        journal = std::make_shared<MemoryJournal>();
        std::vector<QString> all;
        {
            auto store = open({});
            all = indexes(*store);
            ASSERT_EQ(all.size(), 8u);
            EXPECT_TRUE(get(store->sync().leaveOutNoteListIndexes()));
            EXPECT_TRUE(indexes(*store).empty());
            get(store->notes().createNote(std::nullopt, QStringLiteral("During")));
            // In the other pass the store closes with the indexes still missing, and the next
            // opening has to make them.
            if (made)
                get(store->sync().makeNoteListIndexes());
        }
        // The second opening shows that the indexes also got into the journal and weren't made for
        // the first one alone.
        for (int opening = 0; opening < 2; ++opening) {
            auto store = open(journal->contents());
            EXPECT_EQ(indexes(*store), all);
            EXPECT_EQ(titles(*store), std::vector<QString>{"During"});
            EXPECT_FALSE(get(store->sync().leaveOutNoteListIndexes())) << "the library holds a note";
        }
    }
}

TEST_F(WorkingCopy, ASnapshotAtTheNewestVersionIsWrittenOnlyWhenForced)
{
    { open({}); }
    // A copy, since the forced opening below replaces the journal's own.
    const QByteArray snapshot = *journal->snapshot;
    { open({snapshot, {}, false}); }
    // Still the one from the first opening: with nothing to replay or migrate, the snapshot is
    // left alone.
    EXPECT_EQ(journal->replacements, 1);
    { open({snapshot, {}, true}); }
    // The same bytes with the last field set are written again.
    EXPECT_EQ(journal->replacements, 2);
    EXPECT_TRUE(journal->keptVersions.empty());
}

TEST_F(WorkingCopy, AnOlderSnapshotIsKeptBeforeItIsMigratedAndANewerOneRefused)
{
    auto old = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    const auto &all = localMigrations();
    // Runs all migrations but the last, so the database stands one version behind the newest.
    Migrator::migrate(*old, std::nullopt, std::vector<LocalMigration>(all.begin(), all.end() - 1), Instant(1.7e9));
    const QByteArray snapshot = old->serialize();
    { open({snapshot, {}, false}); }
    // With N migrations the snapshot is at version N - 1, and that is the version reported before
    // the last step runs. The migrated database is then written once.
    EXPECT_EQ(journal->keptVersions, std::vector<std::int64_t>{std::int64_t(all.size()) - 1});
    EXPECT_EQ(journal->replacements, 1);

    // Far above the newest version known here. The opening must stop before it keeps or writes
    // anything, so both counts below stay at one.
    old->executeScript("PRAGMA user_version = 99");
    const QByteArray newer = old->serialize();
    EXPECT_EQ(openError([&] { open({newer, {}, false}); }), StoreError::Kind::schemaTooNew);
    EXPECT_EQ(journal->replacements, 1);
    EXPECT_EQ(journal->keptVersions.size(), 1u);
}

TEST_F(WorkingCopy, DamagedOrConflictingContentsRefuseToOpenAndWriteNothing)
{
    {
        auto store = open({});
        get(store->notes().createNote(std::nullopt, QStringLiteral("First")));
        get(store->workingCopies().flushWorkingCopy());
    }
    // The snapshot of the new database together with the entries that add the note, copied before
    // the next opening folds them into one.
    const WorkingCopyContents good = journal->contents();
    auto store = open(good);
    // The same library with the note already inside the bytes. Pairing it with the old entries
    // makes their inserts collide.
    const QByteArray withNote = get(store->workingCopies().exportWorkingCopy(false));
    store.reset();
    // Hidden files are listed too, so any file a refused opening left behind would show up. Read
    // once the store is closed, when its own files have settled.
    const auto filesBefore = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Read after the good opening, which wrote a snapshot of its own.
    const int replacements = journal->replacements;

    QByteArray damaged = withNote;
    // Overwrites the 16 bytes of the SQLite header string with 16 others, so the size stays the
    // same and only the header is wrong.
    damaged.replace(0, 16, "not a database!!");
    const WorkingCopyContents cases[] = {
        {damaged, {}, false},
        {withNote, good.journal, false}, // the changesets insert rows the snapshot already holds
        {good.snapshot, {WorkingCopyChanges{QByteArray("garbage"), {}}}, false},
    };
    for (const WorkingCopyContents &c : cases) {
        EXPECT_EQ(openError([&] { open(c); }), StoreError::Kind::sqlite);
        EXPECT_EQ(journal->replacements, replacements);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
    }
}

TEST_F(WorkingCopy, TheLastEntryRestoresCountersThatOnlyRise)
{
    { open({}); }
    const QByteArray snapshot = *journal->snapshot;
    // Opens a store from the journal and reads the table's counter, so the value includes what the
    // opening did. There is no value if the table has no row.
    auto counter = [&](const char *table) {
        auto store = open(journal->contents());
        return store->writerForTesting().queue().sync([&] {
            return store->writerForTesting().db().queryOne("SELECT seq FROM sqlite_sequence WHERE name = ?", {table},
                                                 [](const Row &r) { return r.integer(0); });
        });
    };
    // Measures the counter after a plain opening of the snapshot. The entries left by the first
    // opening are cleared, or they would be replayed as well.
    const std::optional<std::int64_t> start = [&] {
        journal->snapshot = snapshot;
        journal->entries.clear();
        return counter("sync_changes");
    }();
    const std::int64_t base = start.value_or(0);

    struct Case {
        std::map<QString, std::int64_t> sequences;
        const char *table;
        std::int64_t expected;
    };
    // Opening itself may take a number or two after the counters are restored.
    const std::int64_t inSnapshot =
        Connection::deserialized(snapshot)
            ->queryOne("SELECT seq FROM sqlite_sequence WHERE name = 'sync_changes'", {}, [](const Row &r) { return r.integer(0); })
            .value_or(0);
    // How far an opening moves the counter by itself. If the snapshot holds 0 and base is 2, this
    // is 2; an entry with 1002 is restored and then moved on to 1004, which is base + 1000 +
    // opening.
    const std::int64_t opening = base - inSnapshot;
    // The first value is higher and is taken. The second, 0, isn't, as a counter must not fall
    // back and hand out used numbers again. The third has no row yet and gets one.
    const Case cases[] = {
        {{{"sync_changes", base + 1000}}, "sync_changes", base + 1000 + opening},
        {{{"sync_changes", 0}}, "sync_changes", base},
        {{{"made_up", 7}}, "made_up", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        journal->snapshot = snapshot;
        // An empty changeset replays as nothing; only the counters matter here.
        journal->entries = {WorkingCopyChanges{QByteArray(), {}}, WorkingCopyChanges{QByteArray(), c.sequences}};
        // No case expects -1, so a missing row can't pass for a value.
        EXPECT_EQ(counter(c.table).value_or(-1), c.expected);
    }
}

TEST_F(WorkingCopy, AFailingJournalIsToldOnceAndGetsASnapshotNext)
{
    auto store = open({});
    journal->failAppend = true;
    // With both ways of writing shut, neither an entry nor a snapshot can get through.
    journal->failReplace = true;
    // The commit stands in memory although the journal refused it, so the caller sees no error;
    // the journal hears of it through a report instead.
    EXPECT_NO_THROW(get(store->notes().createNote(std::nullopt, QStringLiteral("kept in memory"))));
    EXPECT_EQ(journal->reports, std::vector<bool>{true});
    // An explicit flush does throw, as its caller asked for the data to be written. The trouble is
    // already known, so no second report follows.
    EXPECT_THROW(get(store->workingCopies().flushWorkingCopy()), StoreError);
    EXPECT_EQ(journal->reports, std::vector<bool>{true});
    journal->failAppend = false;
    journal->failReplace = false;
    const int replacements = journal->replacements;
    get(store->workingCopies().flushWorkingCopy());
    // The refused changes never became entries, so a whole snapshot makes up for them, and one
    // report says that writing works again.
    EXPECT_EQ(journal->replacements, replacements + 1);
    EXPECT_EQ(journal->reports, (std::vector<bool>{true, false}));
    get(store->notes().createNote(std::nullopt, QStringLiteral("appended")));
    // From here on commits are appended as before, with no further snapshot.
    EXPECT_EQ(journal->replacements, replacements + 1);
    EXPECT_FALSE(journal->entries.empty());
    store.reset();
    EXPECT_EQ(titles(*open(journal->contents())), (std::vector<QString>{"appended", "kept in memory"}));
}

TEST_F(WorkingCopy, AFencedExportRefusesWritesUntilUnfenced)
{
    auto store = open({});
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("n"))).id;
    // Passing true raises the fence together with the export, so the bytes stay equal to the
    // store's contents until unfence is called.
    const QByteArray bytes = get(store->workingCopies().exportWorkingCopy(true));
    try {
        get(store->notes().updateTitle(id, QStringLiteral("changed")));
        ADD_FAILURE() << "wrote through the fence";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::sqlite);
        // The low byte of an SQLite extended result code is the primary code, and 8 is
        // SQLITE_READONLY.
        EXPECT_EQ(e.code() & 0xff, 8);
    }
    // Reading is still allowed behind the fence, and the refused title left no trace.
    EXPECT_EQ(NoteStore::fingerprint(get(store->workingCopies().exportWorkingCopy(false))), NoteStore::fingerprint(bytes));
    get(store->workingCopies().unfence());
    const std::size_t entries = journal->entries.size();
    get(store->notes().updateTitle(id, QStringLiteral("changed")));
    EXPECT_GT(journal->entries.size(), entries);
    EXPECT_NE(NoteStore::fingerprint(get(store->workingCopies().exportWorkingCopy(false))), NoteStore::fingerprint(bytes));
}

TEST(Fingerprint, IgnoresRowOrderAndQuotesNames)
{
    // Each call starts from an empty database in memory, so two results differ only by their
    // statements.
    auto make = [](std::initializer_list<const char *> statements) {
        auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
        for (const char *s : statements)
            db->executeScript(s);
        return db->serialize();
    };
    // The names contain a double quote, written twice inside quotes, so a fingerprint that puts
    // names into its SQL unescaped would fail on them.
    const char *schema = "CREATE TABLE \"we\"\"ird\" (\"a\"\"b\" TEXT, n INTEGER, x BLOB); CREATE TABLE empty (v);"
                         " CREATE TABLE other (v)";
    const QByteArray one = make({schema, "INSERT INTO \"we\"\"ird\" VALUES ('x', 1, x'00ff'), (NULL, 2, NULL)",
                                 "INSERT INTO other VALUES (1)"});
    // The same two rows in the opposite order, with a NULL and a blob among the values.
    const QByteArray two = make({schema, "INSERT INTO \"we\"\"ird\" VALUES (NULL, 2, NULL), ('x', 1, x'00ff')",
                                 "INSERT INTO other VALUES (1)"});
    const QByteArray changed = make({schema, "INSERT INTO \"we\"\"ird\" VALUES (NULL, 2, NULL), ('x', 1, x'00ff')",
                                     "INSERT INTO other VALUES (2)"});
    const auto a = NoteStore::fingerprint(one);
    EXPECT_EQ(a, NoteStore::fingerprint(two));
    // The part before the colon is the number of rows: 0 here, and 2 for the table below. A table
    // without rows still has an entry.
    EXPECT_EQ(a.at(QStringLiteral("empty")),
              QStringLiteral("0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(a.at(QStringLiteral("we\"ird")).startsWith(QStringLiteral("2:")));
    const auto b = NoteStore::fingerprint(changed);
    // One changed value alters the entry of its own table and no other.
    EXPECT_NE(a.at(QStringLiteral("other")), b.at(QStringLiteral("other")));
    EXPECT_EQ(a.at(QStringLiteral("we\"ird")), b.at(QStringLiteral("we\"ird")));

    QTemporaryDir dir;
    // Reading a file that isn't there must fail and must not create an empty database in its
    // place.
    EXPECT_THROW(NoteStore::serializedDatabase(dir.filePath(QStringLiteral("missing.sqlite3"))), StoreError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.sqlite3"))));
}

} // namespace
} // namespace tovra
