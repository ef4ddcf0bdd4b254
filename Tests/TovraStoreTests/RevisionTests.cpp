/*
 * Checks a note's version history: when automatic versions are made, which versions pruning keeps,
 * and what a restore leaves behind. The History fixture opens a real store with a clock the test
 * sets and one note, "Plan", holding "first draft". Tests either place versions at chosen times
 * through RevisionWriter, inside a transaction on the writer's queue, or use the calls of
 * store->versions() and store->notes(). They then read the list back, newest first. Pruning
 * happens as a version is inserted, so a test has to set up its rows before the insert that should
 * prune.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraCore/PlainText.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/RevisionWriter.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

// An empty text gives a paragraph without children, not one holding an empty text node.
DocNode body(const char *text)
{
    std::vector<DocNode> inlines;
    if (*text)
        inlines.emplace_back(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, QString::fromUtf8(text));
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt, std::move(inlines))});
}

// A fixed start in seconds keeps day and month boundaries at the same place on every run.
constexpr double kRevisionStart = 1.7e9;
constexpr double kDay = 86400;

// A library whose clock the test sets.
class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(m_now.load()); });
        noteID = get(store->notes().createNote(std::nullopt, QStringLiteral("Plan"), body("first draft"))).id;
    }

    void setNow(double t) { m_now = t; }
    // Runs fn in a transaction, as RevisionWriter is used directly here. IMMEDIATE takes SQLite's
    // write lock at the start and not at the first write.
    template <typename F>
    auto onWriter(F &&fn)
    {
        return store->writerForTesting().queue().sync([&] {
            StoreWriter &writer = store->writerForTesting();
            return writer.db().transaction("IMMEDIATE", [&] { return fn(writer); });
        });
    }
    void exec(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }
    static QString text(double t) { return ISODate::string(Instant(t)); }
    // Stores a version of the note titled `title` whose content was written at `t`, made at `t`.
    void version(const QString &title, double t, RevisionReason reason = RevisionReason::periodic)
    {
        // Every version gets the same bare document, so the title is what tells them apart. The
        // time t serves both as the time of the content and as the time the version was made.
        onWriter([&](StoreWriter &w) {
            RevisionWriter(w).insertRevision(noteID, title, "{}", 19, reason, Instant(t),
                                             StoreWriter::stamp(Instant(t)), false);
            return 0;
        });
    }
    std::vector<QString> titles()
    {
        std::vector<QString> out;
        for (const NoteRevision &r : get(store->versions().revisions(noteID)))
            out.push_back(r.title);
        return out;
    }

    QTemporaryDir m_dir;
    std::atomic<double> m_now{kRevisionStart};
    std::unique_ptr<NoteStore> store;
    QString noteID;
};

TEST_F(History, AutomaticCheckpointsFollowTheSessionAndPeriodicBoundaries)
{
    const double now = kRevisionStart + 10 * kDay;
    struct Case {
        const char *name;
        // Ages are seconds before now; a negative one lies in the future.
        double documentAge;
        std::optional<double> versionAge; // none: only the note's creation
        double createdAge;
        std::optional<RevisionReason> expected;
    };
    // Both limits include their boundary: 1799 s since the last write gives nothing and 1800 s a
    // session version, while a newest version 540 s old is too fresh and one of 600 s is due.
    // Without a version the note's creation time is used. A time in the future counts as due, so a
    // clock that was set back does not stop checkpoints until it catches up.
    const Case cases[] = {
        {"29:59 after the last write, version 9 min old", 1799, 540, kDay, std::nullopt},
        {"30 min after the last write", 1800, 540, kDay, RevisionReason::session},
        {"written 5 min ago, version 10 min old", 300, 600, kDay, RevisionReason::periodic},
        {"no version, created 10 min ago", 300, std::nullopt, 600, RevisionReason::periodic},
        {"no version, created 9 min ago", 300, std::nullopt, 540, std::nullopt},
        {"document written in the future", -100, 10, kDay, RevisionReason::session},
        {"newest version made in the future", 300, -50, kDay, RevisionReason::periodic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same note, so versions left by the case before must go and
        // both times must be set anew.
        exec("DELETE FROM note_revisions");
        exec("UPDATE notes SET created_at = ?", {text(now - c.createdAge)});
        exec("UPDATE note_documents SET updated_at = ?", {text(now - c.documentAge)});
        if (c.versionAge)
            version(QStringLiteral("earlier"), now - *c.versionAge);
        onWriter([&](StoreWriter &w) {
            RevisionWriter(w).checkpointBeforeSave(noteID, StoreWriter::stamp(Instant(now)));
            return 0;
        });
        const auto list = get(store->versions().revisions(noteID));
        const std::size_t before = c.versionAge ? 1 : 0;
        // Stops the test on a wrong count, so the search below does not run on an empty list.
        ASSERT_EQ(list.size(), before + (c.expected ? 1 : 0));
        if (c.expected) {
            // The newest is found by number, not by place in the list: in the last case the
            // planted version is dated 50 s after now and may sort ahead of the one just made.
            const auto newest = std::max_element(list.begin(), list.end(),
                                                 [](const auto &a, const auto &b) { return a.number < b.number; });
            EXPECT_EQ(newest->reason, *c.expected);
            EXPECT_EQ(newest->title, QStringLiteral("Plan"));
            EXPECT_EQ(newest->wordCount, 2);
            EXPECT_EQ(newest->createdAt, Instant(now));
        }
    }
}

TEST_F(History, AnEditorSaveAfterAPauseKeepsTheContentItReplaces)
{
    // An hour is past the 30 minute limit, so the save first stores what it is about to replace.
    setNow(kRevisionStart + 3600);
    get(store->notes().save(noteID, std::nullopt, body("second draft"), std::nullopt));
    const auto list = get(store->versions().revisions(noteID));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reason, RevisionReason::session);
    const auto [revision, document] = get(store->versions().revision(list[0].id));
    EXPECT_EQ(plainText(document), QStringLiteral("first draft"));
}

TEST_F(History, EmptyNotesAreSkippedOnlyByAutomaticCheckpoints)
{
    get(store->notes().save(noteID, QString(), body("   "), std::nullopt));
    // The blank content was saved before the clock moved, so no version of "first draft" was made.
    // After an hour a session version would be due, which leaves the empty content as the reason
    // that none appears.
    setNow(kRevisionStart + 3600);
    onWriter([&](StoreWriter &w) {
        RevisionWriter(w).checkpointBeforeSave(noteID, w.now());
        return 0;
    });
    EXPECT_TRUE(titles().empty());
    EXPECT_TRUE(get(store->versions().checkpoint(noteID, std::nullopt, std::nullopt, std::nullopt, RevisionReason::manual)));
    EXPECT_EQ(titles().size(), 1u);
}

TEST_F(History, ManualRequestsStoreOnceAndPromoteAnEqualAutomaticVersion)
{
    // Without a title and a document the call takes what the note holds now.
    const auto first =
        get(store->versions().checkpoint(noteID, std::nullopt, std::nullopt, std::nullopt, RevisionReason::periodic));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 1);
    const auto promoted =
        get(store->versions().checkpoint(noteID, std::nullopt, std::nullopt, std::nullopt, RevisionReason::manual));
    ASSERT_TRUE(promoted);
    // Promotion changes the reason of the existing row and keeps its id. The next equal manual
    // request finds a manual version already there and returns nothing.
    EXPECT_EQ(promoted->id, first->id);
    EXPECT_EQ(promoted->reason, RevisionReason::manual);
    EXPECT_FALSE(get(store->versions().checkpoint(noteID, std::nullopt, std::nullopt, std::nullopt, RevisionReason::manual)));
    // Another title is another version; a time in the future is brought back to now.
    setNow(kRevisionStart + 10);
    const auto renamed = get(store->versions().checkpoint(noteID, QStringLiteral("Plan B"), body("first draft"),
                                                          Instant(kRevisionStart + 3600), RevisionReason::manual));
    ASSERT_TRUE(renamed);
    // Number 2 shows that neither the promotion nor the refused repeat used up a number.
    EXPECT_EQ(renamed->number, 2);
    EXPECT_EQ(get(store->versions().revisions(noteID)).front().contentAt, Instant(kRevisionStart + 10));
    EXPECT_THROW(get(store->versions().checkpoint(QStringLiteral("missing"), std::nullopt, std::nullopt, std::nullopt,
                                                  RevisionReason::manual)),
                 StoreError);
}

TEST_F(History, PruningKeepsOnePerDayThenOnePerMonth)
{
    // The store's own clock stays at kRevisionStart throughout, so the ages that pruning uses come
    // from the times passed with the versions. The last insert, "now", makes the others 9 days old
    // and more.
    const double now = kRevisionStart + 400 * kDay;
    const double dayStart = std::floor((now - 10 * kDay) / kDay) * kDay; // a UTC midnight 10 days back
    version("d1 early", dayStart + 100);
    version("d1 mid", dayStart + 200);
    version("d1 late", dayStart + 300);
    version("d2 a", dayStart + kDay + 100);
    version("d2 b", dayStart + kDay + 100); // same time: the higher number stays
    // Three versions of one month, all older than 90 days.
    const double monthStart = std::floor((now - 200 * kDay) / kDay) * kDay;
    const CivilDate civil = ISODate::civil(std::int64_t(monthStart / kDay));
    // The first of the month that contains the day 200 days back. Even 27 days later is still at
    // least 173 days before now, well inside the range where one version per month is kept.
    const double first = double(ISODate::days(civil.year, civil.month, 1)) * kDay;
    version("m 1st", first + 3600);
    version("m 15th", first + 14 * kDay);
    version("m 28th", first + 27 * kDay, RevisionReason::session);
    // A manual version is not pruned, and it does not take the month's place either: "m 28th"
    // stays beside it.
    version("kept by the user", first + 2 * kDay, RevisionReason::manual);
    version("now", now);

    auto list = titles();
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<QString>{"d1 late", "d2 b", "kept by the user", "m 28th", "now"}));
}

TEST_F(History, AnOpenConflictProtectsItsVersion)
{
    const double now = kRevisionStart + 400 * kDay;
    // A day older than the next version and in the same month, so the monthly rule alone would
    // drop it.
    version("conflict", now - 200 * kDay, RevisionReason::conflict);
    version("later same month", now - 199 * kDay);
    // An open conflict is a row without resolved_at. It must be there before "now" is inserted,
    // because that insert prunes.
    exec("INSERT INTO sync_conflicts (id, kind, item_id, detected_at) VALUES ('c1', 'note', ?, ?)", {noteID, text(now)});
    version("now", now);
    EXPECT_EQ(titles().size(), 3u);
    exec("UPDATE sync_conflicts SET resolved_at = ?", {text(now)});
    // Resolving the conflict removes nothing by itself; this insert prunes the version that is no
    // longer protected. "now" is one second older and stays, so versions this young are not
    // thinned to one a day.
    version("after", now + 1);
    auto list = titles();
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<QString>{"after", "later same month", "now"}));
}

TEST_F(History, ANoteKeepsAtMostFiveHundredVersions)
{
    onWriter([&](StoreWriter &w) {
        // The contents are one second apart and all fall within minutes, so it is the limit on the
        // count that removes a version, not the rules for days and months.
        for (int i = 0; i < 501; ++i)
            RevisionWriter(w).insertRevision(noteID, QString::number(i), "{}", 19, RevisionReason::periodic,
                                             Instant(kRevisionStart + i), StoreWriter::stamp(Instant(kRevisionStart + 600)), false);
        return 0;
    });
    const auto list = titles();
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list.back(), QStringLiteral("1")); // "0" was the oldest
}

TEST_F(History, RestoringKeepsTheReplacedContent)
{
    setNow(kRevisionStart + 3600);
    get(store->notes().save(noteID, QStringLiteral("Plan v2"), body("second draft"), std::nullopt));
    // The save an hour after creation stored the replaced "Plan" with "first draft"; this is the
    // version restored below.
    const auto old = get(store->versions().revisions(noteID)).front();
    setNow(kRevisionStart + 7200);
    const NoteSummary summary = get(store->versions().restoreRevision(old.id, 7));
    EXPECT_EQ(summary.title, QStringLiteral("Plan"));
    const auto [note, document] = get(store->notes().note(noteID));
    EXPECT_EQ(plainText(document), QStringLiteral("first draft"));
    const auto list = get(store->versions().revisions(noteID));
    // The session version from the save, the content the restore replaced, and the restore itself.
    // Keeping the middle one means that a restore can be undone.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].reason, RevisionReason::restore);
    EXPECT_EQ(list[1].reason, RevisionReason::beforeRestore);
    EXPECT_EQ(list[1].title, QStringLiteral("Plan v2"));
    // Saves numbered at or below the restore's sequence are dropped.
    get(store->notes().save(noteID, std::nullopt, body("late"), 7));
    EXPECT_EQ(plainText(get(store->notes().note(noteID)).second), QStringLiteral("first draft"));

    // The note has to be in the trash before the restore is tried, so the test waits for the call
    // to finish.
    store->notes().trashNote(noteID).waitForFinished();
    try {
        get(store->versions().restoreRevision(old.id));
        FAIL() << "restored into the trash";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::inTrash);
    }
    // The refused restore added nothing, not even a version of the content it would have replaced.
    EXPECT_EQ(get(store->versions().revisions(noteID)).size(), 3u);
}

TEST_F(History, VersionsFromANewerProgramOrUnknownIDsAreRefused)
{
    version(QStringLiteral("v"), kRevisionStart);
    const QString id = get(store->versions().revisions(noteID)).front().id;
    // One above the schema version 19 that the error reports as supported.
    exec("UPDATE note_revisions SET document_schema_version = 20");
    try {
        get(store->versions().revision(id));
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::documentTooNew);
        EXPECT_EQ(e.supported(), 19);
    }
    try {
        get(store->versions().revision(QStringLiteral("nope")));
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::notFound);
    }
}

TEST(RevisionWords, CountsRunsOfNonSpace)
{
    struct Case {
        QString text;
        std::int64_t words;
    };
    const Case cases[] = {
        {QStringLiteral("two  words\n"), 2},
        {QString(), 0},
        {QStringLiteral("a\u00A0b"), 2},
        {QStringLiteral("\t x\u2028y\u0085z "), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(RevisionWriter::wordCount(c.text), c.words);
    }
    // Every reason must survive the trip to its raw value and back, so a new one has to be added
    // to both conversions.
    for (RevisionReason r : RevisionReasons::allCases)
        EXPECT_EQ(RevisionReasons::fromRawValue(RevisionReasons::rawValue(r)), r);
    // The raw value differs from the enumerator's name here, so one cannot be derived from the
    // other.
    EXPECT_EQ(RevisionReasons::rawValue(RevisionReason::importing), QStringLiteral("import"));
}

} // namespace
} // namespace tovra
