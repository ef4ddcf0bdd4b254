/*
 * Runs the topic calls of a NoteStore against a database in a temporary directory. A note is first
 * read as a candidate, which carries its text and that text's hash; words are then saved against
 * that candidate, and the stored hash later tells whether an edit made them stale. The tests
 * follow this path through edits, trashing and notebooks kept out, and then look at what is found
 * from the words: related notes and search. The calls return futures, so each step is waited for
 * before the next one relies on it.
 */
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <gtest/gtest.h>

#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>

#include <algorithm>

namespace tovra {
namespace {

// Builds the smallest document that holds the text: a doc with one paragraph with one text node.
DocNode topicParagraphs(const QString &text)
{
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                             std::nullopt, std::nullopt, text)})});
}

class TopicStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every reading of this clock is a millisecond later than the one before, so no two
        // timestamps are equal and their order is that of the calls.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        home = resultOf(store->organization().createNotebook(QStringLiteral("Home"))).id;
        work = resultOf(store->organization().createNotebook(QStringLiteral("Work"))).id;
    }
    QString add(const QString &title, const QString &body, const QString &notebook)
    {
        return resultOf(store->notes().createNote(notebook, title, topicParagraphs(body))).id;
    }
    void edit(const QString &id, const QString &body)
    {
        store->notes().saveDocument(id, topicParagraphs(body)).waitForFinished();
    }
    // Looks the note up among those that need topics, so it fails for one that is up to date,
    // trashed or kept out. The failure doesn't stop the test; an empty candidate is returned.
    TopicCandidate candidate(const QString &id)
    {
        for (const TopicCandidate &c : resultOf(topics().notesNeedingTopics(100)))
            if (c.noteID == id)
                return c;
        ADD_FAILURE() << "no candidate for " << id.toStdString();
        return {};
    }
    // Takes a fresh candidate, so the words are saved against the note's present text. A test that
    // needs an older candidate must call saveTopics itself.
    void describe(const QString &id, const std::vector<QString> &words)
    {
        topics().saveTopics(words, candidate(id), QStringLiteral("test/1")).waitForFinished();
    }
    std::vector<QString> relatedTitles(const QString &id, int limit = 8)
    {
        std::vector<QString> out;
        for (const NoteSummary &s : resultOf(topics().relatedNotes(id, limit)))
            out.push_back(s.title);
        return out;
    }
    StoreTopics &topics() { return store->topics(); }

    std::unique_ptr<NoteStore> store;
    QString home, work;

private:
    QTemporaryDir m_dir;
    int m_ticks = 0;
};

TEST_F(TopicStore, CandidateTextIsTitleLineFeedBodyCutAtTheLimit)
{
    // One note is well under the limit and the other over it: "Long", a line feed and 5000 letters
    // make 5005 characters.
    const QString trip = add(QStringLiteral("Trip"), QStringLiteral("Pack bags"), home);
    const QString longNote = add(QStringLiteral("Long"), QString(5000, QLatin1Char('a')), home);
    EXPECT_EQ(candidate(trip).text, QStringLiteral("Trip\nPack bags"));
    EXPECT_EQ(candidate(trip).contentHash, StoreTopics::topicHash(QStringLiteral("Trip\nPack bags")));
    EXPECT_EQ(candidate(trip).contentHash.size(), 32);
    EXPECT_FALSE(candidate(trip).storedHash);
    // Kept from before the edit, to compare its hash with the one stored later.
    const TopicCandidate before = candidate(longNote);
    EXPECT_EQ(before.text.size(), StoreTopics::inputLimit);

    describe(longNote, {QStringLiteral("letters")});
    // An edit past the described characters confirms the words without describing again.
    edit(longNote, QString(5000, QLatin1Char('a')) + QStringLiteral(" tail"));
    const TopicCandidate after = candidate(longNote);
    // The tail lies beyond the cut, so the text that is hashed is the same as before and the
    // stored hash still matches.
    EXPECT_EQ(after.storedHash, before.contentHash);
    EXPECT_TRUE(after.isUnchanged());
    // Takes the note off the list while its words stay as they are.
    topics().touchTopics(after).waitForFinished();
    EXPECT_EQ(resultOf(topics().notesNeedingTopics(100)).size(), 1u); // only Trip
    // An edit within them does not.
    edit(longNote, QStringLiteral("b") + QString(5000, QLatin1Char('a')));
    // The body starts right after "Long" and the line feed, so the new letter falls at index 5,
    // inside the cut, and changes the hash.
    EXPECT_FALSE(candidate(longNote).isUnchanged());
}

TEST_F(TopicStore, WordsAreSavedReplacedAndCounted)
{
    const QString a = add(QStringLiteral("A"), QStringLiteral("alpha"), home);
    const QString b = add(QStringLiteral("B"), QStringLiteral("beta"), home);
    const QString c = add(QStringLiteral("C"), QStringLiteral("gamma"), home);
    // Later counts are compared with this one, so the test doesn't depend on how many notes a new
    // store starts with.
    const int initial = resultOf(topics().topicIndexStatus()).total; // the default notebook's notes too
    EXPECT_FALSE(resultOf(topics().topics(a)));

    // An empty list is an answer too: the note counts as described with no words, unlike the
    // missing value just before.
    describe(a, {});
    EXPECT_EQ(resultOf(topics().topics(a)), std::vector<QString>{});
    // Counts the note's rows in the full-text table, which is keyed by the note's seq and not its
    // id. It runs on the writer's queue, where that connection is used. A count yields a row even
    // when nothing matches, so the result can be dereferenced.
    const auto ftsRows = [&](const QString &id) {
        return store->writerForTesting().queue().sync([&] {
            return *store->writerForTesting().db().queryOne(
                "SELECT count(*) FROM note_topics_fts WHERE rowid = (SELECT seq FROM notes WHERE id = ?)", {id},
                [](const Row &r) { return r.integer(0); });
        });
    };
    EXPECT_EQ(ftsRows(a), 0);

    // Both saves use this one candidate; the second must replace the first, leaving one full-text
    // row and no match for the old word.
    const TopicCandidate forB = candidate(b);
    topics().saveTopics({QStringLiteral("first"), QStringLiteral("words")}, forB, QStringLiteral("test/1")).waitForFinished();
    topics().saveTopics({QStringLiteral("second")}, forB, QStringLiteral("test/1")).waitForFinished();
    EXPECT_EQ(resultOf(topics().topics(b)), std::vector<QString>{QStringLiteral("second")});
    EXPECT_EQ(resultOf(store->search().searchByMeaning({QStringLiteral("first")}, std::nullopt, {}, 10)).size(), 0u);
    EXPECT_EQ(ftsRows(b), 1);

    edit(b, QStringLiteral("beta changed"));
    // The edit makes the words of b stale, so only a counts as described, though its list is
    // empty. The total doesn't move.
    EXPECT_EQ(resultOf(topics().topicIndexStatus()), (TopicIndexStatus{1, initial}));

    // A note trashed meanwhile takes no words.
    const TopicCandidate late = candidate(c);
    store->notes().trashNote(c).waitForFinished();
    topics().saveTopics({QStringLiteral("late")}, late, QStringLiteral("test/1")).waitForFinished();
    EXPECT_FALSE(resultOf(topics().topics(c)));
    // Trashing c takes it out of the total, and the late save adds nothing to the described ones.
    EXPECT_EQ(resultOf(topics().topicIndexStatus()), (TopicIndexStatus{1, initial - 1}));
    EXPECT_FALSE(resultOf(topics().isDescribable(c)));
    // Already described, yet still describable: this asks whether a note may be described, not
    // whether it needs to be.
    EXPECT_TRUE(resultOf(topics().isDescribable(a)));
    EXPECT_FALSE(resultOf(topics().isDescribable(QStringLiteral("no-such-note"))));

    topics().clearTopics().waitForFinished();
    EXPECT_EQ(resultOf(topics().topicIndexStatus()).described, 0);
    EXPECT_FALSE(resultOf(topics().topics(a)));
}

TEST_F(TopicStore, KeepingOutANotebookRemovesItsWords)
{
    const QString kept = add(QStringLiteral("Kept"), QStringLiteral("k"), work);
    const QString trashed = add(QStringLiteral("Trashed"), QStringLiteral("t"), work);
    const QString other = add(QStringLiteral("Other"), QStringLiteral("o"), home);
    describe(kept, {QStringLiteral("money")});
    describe(trashed, {QStringLiteral("money")});
    describe(other, {QStringLiteral("money")});
    // Trashed after it was described, so that keeping the notebook out has to deal with words in
    // the trash as well.
    store->notes().trashNote(trashed).waitForFinished();

    topics().setNotebook(work, true).waitForFinished();
    EXPECT_EQ(resultOf(topics().notebooksKeptOutOfAI()), QSet<QString>{work});
    EXPECT_FALSE(resultOf(topics().topics(kept)));
    EXPECT_FALSE(resultOf(topics().topics(trashed)));
    EXPECT_TRUE(resultOf(topics().topics(other)));
    EXPECT_FALSE(resultOf(topics().isDescribable(kept)));
    for (const TopicCandidate &c : resultOf(topics().notesNeedingTopics(100)))
        EXPECT_NE(c.noteID, kept);

    // Letting the notebook back in doesn't restore its words: the note is a candidate again with
    // no stored hash.
    topics().setNotebook(work, false).waitForFinished();
    EXPECT_TRUE(resultOf(topics().notebooksKeptOutOfAI()).isEmpty());
    EXPECT_FALSE(candidate(kept).storedHash);

    // Waiting on the future rethrows the store's error here. The check after the block shows that
    // the refused call left no entry behind.
    try {
        topics().setNotebook(QStringLiteral("no-such-notebook"), true).waitForFinished();
        ADD_FAILURE() << "kept out an unknown notebook";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::notFound);
    }
    EXPECT_TRUE(resultOf(topics().notebooksKeptOutOfAI()).isEmpty());
}

TEST_F(TopicStore, RelatedNotesShareTwoWords)
{
    const QString note = add(QStringLiteral("Note"), QStringLiteral("n"), home);
    const QString two = add(QStringLiteral("Two"), QStringLiteral("t"), home);
    const QString one = add(QStringLiteral("One"), QStringLiteral("o"), home);
    const QString shortWords = add(QStringLiteral("Short"), QStringLiteral("s"), home);
    // "Two" shares travel and vacation whatever their case, so it is related. "One" shares only
    // travel. "Short" shares ok, uk and beach, but the two-letter words don't count, which leaves
    // one.
    describe(note, {QStringLiteral("Travel"), QStringLiteral("vacation"), QStringLiteral("beach"), QStringLiteral("ok"),
                    QStringLiteral("uk")});
    describe(two, {QStringLiteral("travel"), QStringLiteral("Vacation")});
    describe(one, {QStringLiteral("travel"), QStringLiteral("money")});
    describe(shortWords, {QStringLiteral("ok"), QStringLiteral("uk"), QStringLiteral("beach")});

    EXPECT_EQ(relatedTitles(note), std::vector<QString>{QStringLiteral("Two")});
    EXPECT_TRUE(relatedTitles(note, 0).empty());
    // "One" has just travel in common with "Note" and with "Two", which is too little for either.
    EXPECT_TRUE(relatedTitles(one).empty());
    // An unknown note gives an empty list, not an error.
    EXPECT_TRUE(relatedTitles(QStringLiteral("no-such-note")).empty());
    store->notes().trashNote(two).waitForFinished();
    EXPECT_TRUE(relatedTitles(note).empty());
}

TEST_F(TopicStore, BackgroundReadsDontQueueOnTheUsersReader)
{
    // The user's reader is held until the pass's reads are done: on one queue they would wait
    // for it forever, and so would a search for a scan.
    const QString a = add(QStringLiteral("A"), QStringLiteral("alpha"), home);
    // Its future is the gate that keeps the reader's queue busy until finish is called.
    QPromise<void> release;
    release.start();
    // The lambda holds its own copy of the future and is mutable because waiting on a future is
    // not a const call.
    QFuture<void> held = store->reader().queue().async([gate = release.future()]() mutable { gate.waitForFinished(); });
    const std::vector<TopicCandidate> needing = resultOf(topics().notesNeedingTopics(100));
    const TopicIndexStatus status = resultOf(topics().topicIndexStatus());
    const bool describable = resultOf(topics().isDescribable(a));
    const WordFrequencies frequencies = resultOf(topics().wordFrequencies({QStringLiteral("alpha")}));
    // Opened before any expectation is checked, so the held task ends whatever the results are. A
    // read that did share the reader's queue would hang above rather than fail here.
    release.finish();
    held.waitForFinished();
    EXPECT_TRUE(std::any_of(needing.begin(), needing.end(), [&](const TopicCandidate &c) { return c.noteID == a; }));
    EXPECT_EQ(status.described, 0);
    EXPECT_TRUE(describable);
    EXPECT_GE(frequencies.documents, 1);
}

} // namespace
} // namespace tovra
