/*
 * Checks searchByMeaning, which finds notes by stored topic words and by their own text. The
 * fixture creates three notes, and the tests write topic words straight into the full-text table
 * through the writer connection, so they control which notes match by topic and which by text
 * alone. The results must put topic hits first, name the words that matched and leave out notes
 * that are excluded, trashed or in a kept-out notebook.
 */
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreReader.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

DocNode paragraph(const char *text)
{
    // The smallest document that carries text: a doc node around a paragraph around a text node,
    // whose text is the fifth argument.
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                             std::nullopt, std::nullopt,
                                                                             QString::fromUtf8(text))})});
}

// Notes in Work and Home whose text speaks of money; topic words are stored by the tests.
class MeaningSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        work = resultOf(store->organization().createNotebook(QStringLiteral("Work"))).id;
        home = resultOf(store->organization().createNotebook(QStringLiteral("Home"))).id;
        // All three texts contain "finance", and each has a word of its own: household, payroll or
        // travel. A query can thus reach all of them or exactly one.
        budget = add("Budget", "finance of the household", home);
        salary = add("Salary", "finance and payroll", work);
        trip = add("Trip", "finance for travel", home);
    }

    QString add(const char *title, const char *text, const QString &notebook)
    {
        return resultOf(store->notes().createNote(notebook, QString::fromUtf8(title), paragraph(text))).id;
    }
    // The topic row takes the note's seq as its rowid, which is what ties it to the note. An
    // unknown id selects no row and so inserts nothing. Several terms are separated by line
    // breaks.
    void topics(const QString &id, const char *terms)
    {
        store->writerForTesting().queue().sync([&] {
            store->writerForTesting().db().execute(
                "INSERT INTO note_topics_fts (rowid, terms) SELECT seq, ? FROM notes WHERE id = ?",
                {QString::fromUtf8(terms), id});
        });
    }
    std::vector<SearchHit> meaning(const std::vector<QString> &words, const QSet<QString> &excluding = {},
                                   int limit = 20, std::optional<NoteScope> scope = std::nullopt)
    {
        return resultOf(store->search().searchByMeaning(words, scope, excluding, limit));
    }
    static std::vector<QString> titles(const std::vector<SearchHit> &hits)
    {
        std::vector<QString> out;
        for (const SearchHit &hit : hits)
            out.push_back(hit.note.title);
        return out;
    }

    std::unique_ptr<NoteStore> store;
    QString work, home, budget, salary, trip;

private:
    QTemporaryDir m_dir;
    int m_ticks = 0;
};

TEST_F(MeaningSearch, TextMatchesFollowTheTopicHits)
{
    // Without topic words the notes' own text still finds them, with the words it matched.
    auto hits = meaning({QStringLiteral("payroll")});
    ASSERT_EQ(titles(hits), std::vector<QString>{"Salary"});
    EXPECT_EQ(hits[0].meaning, std::vector<QString>{"payroll"});

    // "money" does not occur in Trip's text, so that hit can come only from the topic words.
    topics(trip, "money");
    topics(budget, "finance");
    hits = meaning({QStringLiteral("money"), QStringLiteral("finance")});
    // Topic hits first (Trip, Budget by rank), then the text hit Salary; Budget and Trip, which
    // also match by text, come once, with their topic words.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[2].note.title, QStringLiteral("Salary"));
    EXPECT_EQ(hits[2].meaning, std::vector<QString>{"finance"});
    // The order of the two topic hits is left open, so each is checked by its title.
    for (const SearchHit &hit : std::vector<SearchHit>(hits.begin(), hits.begin() + 2))
        EXPECT_EQ(hit.meaning, std::vector<QString>{hit.note.title == QStringLiteral("Trip") ? "money" : "finance"});

    // Excluded, kept-out and trashed notes stay out of the text hits too.
    EXPECT_EQ(titles(meaning({QStringLiteral("finance")}, {budget, trip})), std::vector<QString>{"Salary"});
    // Work is now kept out, and with it Salary, the one note that mentions payroll.
    store->writerForTesting().queue().sync([&] {
        store->writerForTesting().db().execute("INSERT INTO ai_excluded_notebooks (notebook_id) VALUES (?)", {work});
    });
    EXPECT_TRUE(meaning({QStringLiteral("payroll")}).empty());
    store->notes().trashNote(trip).waitForFinished();
    EXPECT_EQ(titles(meaning({QStringLiteral("travel")})), std::vector<QString>{});
    EXPECT_EQ(titles(meaning({QStringLiteral("travel")}, {}, 20, NoteScope::trash())), std::vector<QString>{"Trip"});
}

TEST_F(MeaningSearch, TextHitsReportTheirFirstFourMarkedWordsTitleFirst)
{
    const QString id = add("Harvest Apples", "apples, pears, plums, peaches and quinces", home);
    // All six words match, but four are reported. The title comes first in its own order, giving
    // Harvest and Apples although the query names apples first. The "apples" in the text repeats
    // the title's word and is skipped, then pears and plums fill the list.
    const auto hits = meaning({QStringLiteral("apples"), QStringLiteral("harvest"), QStringLiteral("pears"),
                               QStringLiteral("plums"), QStringLiteral("peaches"), QStringLiteral("quinces")});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].note.id, id);
    EXPECT_EQ(hits[0].meaning, (std::vector<QString>{"Harvest", "Apples", "pears", "plums"}))
        << "as written, each once without regard to case";
    // \x02 opens a marked word and \x03 closes it, so "one" is returned and the unclosed "t" is
    // not. In a C++ literal the hex escape also swallows hex digits that follow it, so a test word
    // directly after a mark must not begin with a digit or a letter from a to f.
    EXPECT_EQ(StoreReader::markedWords(QStringLiteral("a \x02one\x03 \x02t")), std::vector<QString>{"one"})
        << "a missing end mark stops";
}

TEST_F(MeaningSearch, TopicWordsMatchAsPrefixesWithTheirMatchedWords)
{
    topics(budget, "Money\nhousehold costs\nmonthly plan");
    topics(salary, "payroll\nmoney");
    topics(trip, "travel");
    // "mon" matches both "money" and "monthly plan", and "househ" matches "household costs". The
    // matched terms come back whole, in stored order and in lower case, so Budget reports three
    // and Salary one.
    const auto hits = meaning({QStringLiteral("mon"), QStringLiteral("househ")});
    ASSERT_EQ(titles(hits), (std::vector<QString>{"Budget", "Salary"}));
    EXPECT_EQ(hits[0].meaning, (std::vector<QString>{"money", "household costs", "monthly plan"}));
    EXPECT_EQ(hits[1].meaning, std::vector<QString>{"money"});
    // A topic word need not occur in the text, so the hit shows the note's ordinary snippet.
    EXPECT_EQ(hits[0].snippet, hits[0].note.snippet);
    EXPECT_FALSE(hits[0].file);
}

TEST_F(MeaningSearch, LeavesOutExcludedTrashedAndKeptOutNotes)
{
    topics(budget, "money");
    topics(salary, "money");
    topics(trip, "money");
    EXPECT_EQ(meaning({QStringLiteral("money")}).size(), 3u);
    EXPECT_EQ(meaning({QStringLiteral("money")}, {}, 2).size(), 2u);
    // The excluded notes do not use up the limit.
    EXPECT_EQ(titles(meaning({QStringLiteral("money")}, {budget, salary}, 1)), std::vector<QString>{"Trip"});

    // With Salary kept out through its notebook and Budget excluded by id, Trip alone is left.
    store->writerForTesting().queue().sync([&] {
        store->writerForTesting().db().execute("INSERT INTO ai_excluded_notebooks (notebook_id) VALUES (?)", {work});
    });
    EXPECT_EQ(titles(meaning({QStringLiteral("money")}, {budget})), std::vector<QString>{"Trip"});

    store->notes().trashNote(trip).waitForFinished();
    // Work is still kept out and Trip is in the trash, which leaves Budget. The topic words of a
    // trashed note stay searchable within the trash scope.
    EXPECT_EQ(titles(meaning({QStringLiteral("money")})), std::vector<QString>{"Budget"});
    EXPECT_EQ(titles(meaning({QStringLiteral("money")}, {}, 20, NoteScope::trash())), std::vector<QString>{"Trip"});
}

TEST_F(MeaningSearch, NothingToLookForGivesNoHits)
{
    // "ok" is stored as a topic on purpose: the search still finds nothing for it, because the
    // query word is too short.
    topics(budget, "ok\nmoney\n\"quoted\" words");
    struct Case {
        std::vector<QString> words;
        int limit;
        // A word that cannot be used is dropped without spoiling the others, so "ok" with "money"
        // still finds the note. An empty list, a limit of 0 or words made of punctuation or blanks
        // give an empty result, not a failure.
        std::size_t expected;
    } cases[] = {
        {{}, 20, 0},
        {{QStringLiteral("money")}, 0, 0},
        {{QStringLiteral("ok"), QStringLiteral("mo")}, 20, 0}, // shorter than three characters
        {{QStringLiteral("--"), QStringLiteral("  ")}, 20, 0},
        {{QStringLiteral("\"quoted"), QStringLiteral("a\" OR b")}, 20, 1}, // quotes stay text
        {{QStringLiteral("ok"), QStringLiteral("money")}, 20, 1},
    };
    for (const Case &c : cases) {
        // The first case has no words, and front() must not be called on an empty vector.
        SCOPED_TRACE(c.words.empty() ? QStringLiteral("(none)").toStdString() : c.words.front().toStdString());
        EXPECT_EQ(meaning(c.words, {}, c.limit).size(), c.expected);
    }
}

} // namespace
} // namespace tovra
