/*
 * Checks that SearchMarks, given quoted phrases and the bytes of a column, marks matches just as
 * the snippet() and highlight() of the notes_fts table do. A seeded generator fills a library with
 * mixed scripts and punctuation, and a fixed list of queries then goes through both routes, row by
 * row. Further tests compare the snippets of whole searches with the table's, whether the hits
 * were marked by the reader or by the thread that asked. Another drives SearchAside alone, with a
 * queue and a condition variable, to pin down which thread runs the offered work. The last ones
 * fix the phrase forms that SearchMarks::make() refuses, and check that searches using too many
 * phrases still get the table's snippets.
 */
#include "TovraStore/SearchMarks.h"

#include "TovraCore/NoteQuery.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchAside.h"
#include "TovraStore/SQLiteConnection.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <algorithm>
#include <random>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

namespace tovra {
namespace {

using namespace test;

DocNode paragraphsOf(const QStringList &texts)
{
    std::vector<DocNode> content;
    for (const QString &t : texts) {
        std::vector<DocNode> inline_;
        // An empty text becomes a paragraph with no inline node at all, rather than one holding an
        // empty text node.
        if (!t.isEmpty())
            inline_.emplace_back(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, t);
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt, std::move(inline_));
    }
    // An empty list still gives one empty paragraph, so the doc node has at least one block.
    // Generated notes with zero paragraphs rely on this.
    if (content.empty())
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{});
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

// Words with folding to do (case, accents, wide forms), scripts without spaces, emoji,
// numbers, words sharing a prefix, and words repeated often enough to sit side by side.
const char *const kWords[] = {
    "life",  "Life",   "LIFE",   "world", "World", "the",    "The",     "of",       "a",        "is",
    "in",    "love",   "café",   "Café",  "CAFÉ",  "cafe",   "naïve",   "résumé",   "Zürich",   "Ｃｏｆｆｅｅ",
    "東京",  "日本語", "東京タワー", "🙂",    "42",    "3.14",   "computer", "compose",  "company",  "comp",
    "wor",   "work",   "words",  "über",  "Ångström", "it's", "don't",   "x",        "über-cool", "e-mail",
    "snake_case", "Mixed42Case", "ZÜRICH-ok", "caféBAR", "A\x01B", "x~y|z",
};
const char *const kTitleWords[] = {"Agenda", "Budget", "Plans", "Ideas", "Journal", "life", "world", "Café"};
// Repeated entries are weights: five of the 23 are a plain space, so words often stand side by
// side, while the rest put punctuation, line breaks or doubled spaces where a snippet may start or
// end.
const char *const kBreaks[] = {" ", " ", " ", " ", " ", ", ", ". ", ": ", "! ", "? ", "; ", " — ", " (", ") ",
                               " \"", "\" ", ".\n", ":\t", "...", " - ", "  ", ".", ":"};
// Three of the ten leads are empty. The others put punctuation or spaces before the first word,
// which tests how a snippet treats text ahead of its first token.
const char *const kLeads[] = {"", "", "", "...", "— ", "\"", "(", ". ", ": ", "  "};

// The snippet the full-text table's own functions give a hit of `expr`: the body's when it
// is marked, else the stored one, else the marked title.
std::optional<QString> tableSnippet(Connection &db, const QString &expr, const QString &id)
{
    // Column 4 is the body and column 0 the title. char(2) and char(3) open and close a mark, and
    // 12 is the largest number of tokens in the snippet. The result is empty when the note doesn't
    // match `expr`.
    return db.queryOne("SELECT snippet(notes_fts, 4, char(2), char(3), '…', 12), highlight(notes_fts, 0, char(2), char(3)),\n"
                       "  n.snippet FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                       "WHERE notes_fts MATCH ? AND n.id = ?",
                       {expr, id}, [](const Row &r) {
                           // snippet() returns text from the body even when the match lies in
                           // another column, so only the opening mark tells that the body itself
                           // matched.
                           if (r.text(0).contains(QChar(2)))
                               return r.text(0);
                           return r.text(2).isEmpty() ? r.text(1) : r.text(2);
                       });
}

// A fixed stream of numbers, the same on every platform (unlike the standard distributions).
class Dice {
public:
    explicit Dice(unsigned seed) : m_engine(seed) {}
    // The remainder gives 0 to n - 1, so n must not be zero. Each call moves the stream on by one
    // number.
    std::size_t operator()(std::size_t n) { return std::size_t(m_engine() % n); }

private:
    std::mt19937 m_engine;
};

// Taking the array by reference lets the compiler work out N, so a list can grow without a count
// to update. Entries listed twice are picked twice as often.
template <typename T, std::size_t N>
const char *pick(Dice &dice, const T (&list)[N])
{
    return list[dice(N)];
}

// Draws a lead, then the words with a break between each two, and in one case of three a closing
// break. Every draw moves the shared stream, so adding or removing one changes all the text
// generated after it.
QString sentence(Dice &dice, std::size_t words)
{
    QString s = QString::fromUtf8(pick(dice, kLeads));
    for (std::size_t w = 0; w < words; ++w) {
        s += QString::fromUtf8(pick(dice, kWords));
        if (w + 1 < words)
            s += QString::fromUtf8(pick(dice, kBreaks));
    }
    if (dice(3) == 0)
        s += QString::fromUtf8(pick(dice, kBreaks));
    return s;
}

// A library of generated notes: titles empty, short or long, bodies from none to many
// paragraphs of sentences of every length.
class SearchMarksCorpus : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The fixed seed makes the library the same on each run, so a failing row number can be
        // looked up again. The order of the draws below is part of that: changing it yields
        // another corpus.
        Dice dice(20261217);
        for (int i = 0; i < 260; ++i) {
            QString title;
            // Zero to four words, so about one title in five is empty. Body words are mixed in
            // with the title words, so that a query can match in either column or in both.
            const std::size_t titleWords = dice(5);
            for (std::size_t w = 0; w < titleWords; ++w)
                title += (w ? QStringLiteral(" ") : QString())
                    + QString::fromUtf8(dice(2) ? pick(dice, kTitleWords) : pick(dice, kWords));
            QStringList paras;
            const std::size_t count = dice(4);
            for (std::size_t p = 0; p < count; ++p) {
                // 11, 12 and 13 lie around the 12 tokens of the snippet window, 1 to 8 stay below
                // it and 20 to 90 run well past it. Token counts differ a little from these, since
                // an entry such as e-mail can hold two tokens and an emoji may hold none.
                const std::size_t lengths[] = {1, 2, 3, 5, 8, 11, 12, 13, 20, 40, 90};
                paras.append(sentence(dice, lengths[dice(std::size(lengths))]));
            }
            get(store->notes().createNote(std::nullopt, title, paragraphsOf(paras)));
        }
    }
};

// Turns UTF-8 literals into phrases, keeping their order and repeats. Both matter here: some
// queries name the same phrase twice.
std::vector<QString> phrasesOf(std::initializer_list<const char *> list)
{
    std::vector<QString> out;
    for (const char *p : list)
        out.push_back(QString::fromUtf8(p));
    return out;
}

TEST_F(SearchMarksCorpus, MarksAsTheFullTextTableDoes)
{
    if (!SearchMarks::followsLibrary())
        GTEST_SKIP() << "this SQLite marks search matches itself";
    // Each phrase is written as FTS5 reads it: a string in double quotes, with a star right after
    // it for a prefix. A doubled quote inside stands for one quote character, so the entry with
    // it\"\"s searches for it"s. Overlapping phrases, such as "the world" with "world", check how
    // marks that share a token are joined.
    const std::vector<std::vector<QString>> queries = {
        phrasesOf({"\"life\""}),
        phrasesOf({"\"the\""}),
        phrasesOf({"\"a\""}),
        phrasesOf({"\"cafe\""}),
        phrasesOf({"\"CAFÉ\""}),
        phrasesOf({"\"coffee\""}),
        phrasesOf({"\"東京\""}),
        phrasesOf({"\"東京\"*"}),
        phrasesOf({"\"42\""}),
        phrasesOf({"\"3\""}),
        phrasesOf({"\"life\"", "\"world\""}),
        phrasesOf({"\"the\"", "\"of\"", "\"is\""}),
        phrasesOf({"\"life\"", "\"life\""}),
        phrasesOf({"\"the world\""}),
        phrasesOf({"\"of the\""}),
        phrasesOf({"\"life life\""}),
        phrasesOf({"\"the world\"", "\"world\""}),
        phrasesOf({"\"the\"", "\"the world\""}),
        phrasesOf({"\"world is\"", "\"the world\"", "\"is\""}),
        phrasesOf({"\"comp\"*"}),
        phrasesOf({"\"wor\"*"}),
        phrasesOf({"\"the wor\"*"}),
        phrasesOf({"\"l\"*"}),
        phrasesOf({"\"life\"", "\"comp\"*"}),
        phrasesOf({"\"agenda\""}),
        phrasesOf({"\"budget\"", "\"life\""}),
        phrasesOf({"\"plans\"*", "\"the\""}),
        phrasesOf({"\"it\"\"s\""}),
        phrasesOf({"\"it's\""}),
        phrasesOf({"\"naive, resume\""}),
        phrasesOf({"\"uber cool\""}),
        phrasesOf({"\"e mail\"*"}),
        phrasesOf({"\"angstrom\"", "\"zurich\""}),
        phrasesOf({"\"x\"", "\"x x\""}),
        phrasesOf({"\"snake\"", "\"case\""}),
        phrasesOf({"\"mixed42case\""}),
        phrasesOf({"\"cafebar\""}),
        phrasesOf({"\"ok\"", "\"zurich\"*"}),
        phrasesOf({"\"a b\""}),
    };
    // Counts pairs of query and row, not notes: a note found by five queries adds five.
    int rows = 0;
    int marked = 0;
    // The inserts, the table's answers and the marks all run in one call on the same connection,
    // so the three extra rows take part in every query. The lambda must return void, because the
    // ASSERT inside it leaves by a plain return.
    onDB([&](Connection &db) {
        // Rows the store doesn't write but the table allows: NULL columns, NUL characters.
        db.execute("INSERT INTO notes_fts (rowid, title, body) VALUES\n"
                   "  (900001, NULL, 'life of the world'), (900002, 'the world of life', NULL),\n"
                   "  (900003, 'life' || char(0) || ' the life', 'a life' || char(0) || 'life. the world: life')",
                   {});
        for (const auto &phrases : queries) {
            SCOPED_TRACE(QStringList(phrases.begin(), phrases.end()).join(QLatin1Char(' ')).toStdString());
            const auto marks = SearchMarks::make(db.handle(), phrases);
            ASSERT_TRUE(marks);
            // FTS5 reads phrases with a space between them as AND, so a row must hold all of them,
            // though they may be spread over its columns.
            const QString expr = QStringList(phrases.begin(), phrases.end()).join(QLatin1Char(' '));
            std::set<std::int64_t> matched;
            // notes_fts_content is the table in which FTS5 keeps the column values, as c0, c1 and
            // so on. Its raw bytes go to SearchMarks while snippet() and highlight() work on the
            // same row. The IS NULL columns are read as well because a NULL and an empty text
            // can't be told apart by their bytes.
            db.query("SELECT notes_fts.rowid, snippet(notes_fts, 4, char(2), char(3), '…', 12),\n"
                     "  highlight(notes_fts, 0, char(2), char(3)), c.c4, c.c0, c.c4 IS NULL, c.c0 IS NULL\n"
                     "FROM notes_fts JOIN notes_fts_content c ON c.id = notes_fts.rowid WHERE notes_fts MATCH ?",
                     {expr}, [&](const Row &r) {
                         SCOPED_TRACE("row " + std::to_string(r.integer(0)));
                         const QByteArray body = r.bytes(3);
                         const QByteArray title = r.bytes(4);
                         EXPECT_EQ(marks->snippet(SearchMarks::Text::of(body, r.boolean(5))), r.text(1));
                         EXPECT_EQ(marks->highlight(SearchMarks::Text::of(title, r.boolean(6))), r.text(2));
                         matched.insert(r.integer(0));
                         ++rows;
                         if (r.text(1).contains(QChar(2)))
                             ++marked;
                         return 0;
                     });
            // The rows it reads as matching are the ones the table finds.
            db.query("SELECT id, c0, c1, c2, c3, c4, c5, c0 IS NULL, c1 IS NULL, c2 IS NULL, c3 IS NULL,\n"
                     "  c4 IS NULL, c5 IS NULL FROM notes_fts_content",
                     {}, [&](const Row &r) {
                         // All the bytes are read before the first Text is made. The vector may
                         // move its elements while it grows, which would matter to a Text that
                         // refers to them instead of copying.
                         std::vector<QByteArray> bytes;
                         std::vector<SearchMarks::Text> columns;
                         for (int c = 0; c < 6; ++c)
                             bytes.push_back(r.bytes(1 + c));
                         for (int c = 0; c < 6; ++c)
                             columns.push_back(SearchMarks::Text::of(bytes[std::size_t(c)], r.boolean(7 + c)));
                         // Checks both directions over the whole table: a row the query found must
                         // be read as matching, and a row it didn't find must not. `matched` has
                         // to be complete by now, which is why this query comes second.
                         EXPECT_EQ(marks->matchesAll(columns), matched.count(r.integer(0)) == 1)
                             << "row " << r.integer(0);
                         return 0;
                     });
        }
    });
    // The corpus reaches the cases that matter: many rows, most with a marked body.
    EXPECT_GT(rows, 2000);
    // Guards against a corpus change that leaves the comparisons with little to compare: unmarked
    // bodies alone would also pass the equality checks.
    EXPECT_GT(marked, 1000);
}

// Enough hits that the search's caller marks some of them beside the reader: every hit
// keeps the table's own snippet, and the list is the one the reader gives alone.
TEST_F(SearchMarksCorpus, HitsMarkedBesideTheReaderAreTheReadersOwn)
{
    if (!SearchMarks::followsLibrary())
        GTEST_SKIP() << "this SQLite marks search matches itself";
    // Each text and the fewest hits it has here.
    const std::pair<const char *, std::size_t> cases[] = {
        {"life", 40}, {"the", 40}, {"comp", 40}, {"\"the world\"", 1}, {"life world", 1}};
    for (const auto &[text, least] : cases) {
        SCOPED_TRACE(text);
        const QString typed = QString::fromUtf8(text);
        const auto query = NoteQuery::parse(typed);
        ASSERT_TRUE(query);
        const auto phrases = query->plainTextPhrases();
        ASSERT_TRUE(phrases);
        // A query that is a single Text term passes its parsed value as the title to look for.
        // Otherwise the typed text itself is passed, as with life world.
        const QString title = query->kind() == NoteQuery::Kind::Text ? query->value() : typed;
        const std::vector<SearchHit> hits = get(store->search().search(typed, std::nullopt, 200));
        StoreReader &reader = store->reader();
        // Calls the reader directly on its own queue, with the same scope and limit as the search
        // above, so that the two lists can differ only by who did the marking. The search needs a
        // fresh token from the interrupter.
        const std::vector<SearchHit> alone = reader.queue().sync(
            [&] { return reader.search(*phrases, title, std::nullopt, 200, reader.interrupter().nextToken()); });
        EXPECT_EQ(hits, alone);
        EXPECT_GE(hits.size(), least);
        const QString expr = QStringList(phrases->begin(), phrases->end()).join(QLatin1Char(' '));
        for (const SearchHit &hit : hits) {
            const auto expected = onDB([&](Connection &db) { return tableSnippet(db, expr, hit.note.id); });
            // Stops the test before the optional is read: a hit that the table doesn't match has
            // no snippet to compare with.
            ASSERT_TRUE(expected) << hit.note.title.toStdString();
            EXPECT_EQ(hit.snippet, *expected) << hit.note.title.toStdString();
        }
    }
}

// The caller runs what the search offers before it gets the result (or the error); on the
// queue's own thread nobody serves, so the search keeps its work.
TEST(SearchAside, TheCallerRunsTheOffersBeforeTheOutcome)
{
    SerialQueue queue(QStringLiteral("aside test"));
    SearchAside aside;
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable ran;
    std::vector<std::thread::id> ranOn;
    // The lambda runs on the queue's thread while this thread stays inside run() and serves the
    // offers. That is why the captured locals can be used by reference.
    const int result = aside.run(queue, [&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(aside.offer([&] {
                // The job runs on the caller's thread while the search waits on the other one, so
                // both reach `ranOn` under the mutex.
                std::lock_guard lock(mutex);
                ranOn.push_back(std::this_thread::get_id());
                ran.notify_all();
            }));
        // The search waits for them here; a caller that didn't serve would leave it waiting.
        std::unique_lock lock(mutex);
        // The predicate covers jobs that finished before the wait began. The time limit turns a
        // caller that doesn't serve into a failed check on `ranOn` below instead of a test that
        // hangs.
        ran.wait_for(lock, std::chrono::seconds(60), [&] { return ranOn.size() == 3; });
        return 7;
    });
    EXPECT_EQ(result, 7);
    // Three entries, all with the caller's id: each job ran exactly once, and none of them on the
    // queue's thread.
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, caller));
    // Once run() has returned no caller is there to serve, so an offer is refused and the work
    // stays with whoever made it.
    EXPECT_FALSE(aside.offer([] {}));

    bool offered = false;
    EXPECT_THROW(aside.run(queue,
                           [&]() -> int {
                               // The offer is accepted and then the search fails. The error must
                               // still come out of run() on the caller's side, and the open offer
                               // must not keep it from returning.
                               offered = aside.offer([] {});
                               throw std::runtime_error("failed");
                           }),
                 std::runtime_error);
    EXPECT_TRUE(offered);
    // Here run() is called from the queue's own thread, so it can't wait for that queue without
    // blocking itself. The search still runs, its offer is refused, and the result is 2.
    EXPECT_EQ(queue.sync([&] { return aside.run(queue, [&] { return aside.offer([] {}) ? 1 : 2; }); }), 2);
}

class SearchMarksForms : public LibraryFixture {};

TEST_F(SearchMarksForms, LeaveOtherFormsToTheTable)
{
    if (!SearchMarks::followsLibrary())
        GTEST_SKIP() << "this SQLite marks search matches itself";
    onDB([&](Connection &db) {
        // In order: a bare word, an operator, an unclosed quote, a space before the star, a column
        // filter, and phrases made up of punctuation or nothing. The last list pairs a good phrase
        // with a bad one: a single bad phrase is enough to refuse the whole list.
        const std::vector<QString> rejected[] = {
            phrasesOf({"life"}),        phrasesOf({"\"life\"", "OR"}), phrasesOf({"\"life"}),
            phrasesOf({"\"life\" *"}),  phrasesOf({"title : \"x\""}), phrasesOf({"\"¿?\""}),
            phrasesOf({"\"...\"*"}),    phrasesOf({"\"\""}),          phrasesOf({"\"a\"", "\"—\""}),
        };
        for (const auto &phrases : rejected) {
            SCOPED_TRACE(phrases.back().toStdString());
            EXPECT_FALSE(SearchMarks::make(db.handle(), phrases));
        }
        // Doubled quotes inside a phrase and a star straight after the closing quote are both
        // accepted, even together in one list.
        EXPECT_TRUE(SearchMarks::make(db.handle(), phrasesOf({"\"a \"\"quoted\"\" word\"", "\"b\"*"})));
        // A token's matches are kept in 64 bits.
        std::vector<QString> many(64, QStringLiteral("\"w\""));
        // 64 phrases fit and the 65th doesn't. Repeats count too: all of them are the same "w".
        EXPECT_TRUE(SearchMarks::make(db.handle(), many));
        many.push_back(QStringLiteral("\"w\""));
        EXPECT_FALSE(SearchMarks::make(db.handle(), many));
    });
}

// Ranked search's hits carry exactly the snippets the full-text table's own functions give.
class SearchMarksHits : public LibraryFixture {};

// There is no followsLibrary() check here: the snippets have to equal the table's whichever side
// made them.
TEST_F(SearchMarksHits, SearchHitsKeepTheirSnippets)
{
    // Title and body pairs that reach each way a snippet is chosen. A search for life marks the
    // body of the first note, finds Plans for life by its title alone as the body is empty, and
    // finds Café life by its title while the body has no such word.
    const char *const notes[][2] = {
        {"Life", "Life is what happens. The world: a stage, and life goes on and on and on, far beyond "
                 "the twelve tokens of a snippet window, until life ends."},
        {"Plans for life", ""},
        {"Café life", "Nothing here matches the second word at all, only the first."},
        {"Untitled", "…and then the computer composed a company memo about 東京 and life."},
        {"life", "short life"},
        {"", "   . leading dots then life"},
    };
    for (const auto &n : notes)
        get(store->notes().createNote(std::nullopt, QString::fromUtf8(n[0]), paragraphsOf({QString::fromUtf8(n[1])})));
    // A note with a stored snippet but a body that doesn't match.
    const QString stored = get(store->notes().createNote(std::nullopt, QStringLiteral("comp notes"),
                                                         paragraphsOf({QStringLiteral("nothing relevant")})))
                               .id;

    // More words than the marks take: the table marks them itself.
    QStringList many;
    // 70 phrases are more than the 64 that SearchMarks::make() accepts, so the search for all of
    // them can't use the marks. The note created next holds the same words, so that this search
    // has a hit.
    for (int i = 0; i < 70; ++i)
        many.append(QStringLiteral("word%1").arg(i));
    get(store->notes().createNote(std::nullopt, QStringLiteral("Many"), paragraphsOf({many.join(QLatin1Char(' '))})));

    const QString texts[] = {QStringLiteral("life"),         QStringLiteral("Life"),
                             QStringLiteral("comp"),         QStringLiteral("cafe life"),
                             QStringLiteral("\"the world\""), QString::fromUtf8("東京"),
                             QStringLiteral("plans"),        many.join(QLatin1Char(' '))};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        const auto phrases = NoteQuery::parse(text)->plainTextPhrases();
        ASSERT_TRUE(phrases);
        const QString expr = QStringList(phrases->begin(), phrases->end()).join(QLatin1Char(' '));
        const std::vector<SearchHit> hits = get(store->search().search(text, std::nullopt, 50));
        // Without a hit the loop below would check nothing and still pass.
        EXPECT_FALSE(hits.empty());
        for (const SearchHit &hit : hits) {
            SCOPED_TRACE(hit.note.title.toStdString());
            const auto expected = onDB([&](Connection &db) { return tableSnippet(db, expr, hit.note.id); });
            ASSERT_TRUE(expected);
            EXPECT_EQ(hit.snippet, *expected);
        }
    }
    // Makes sure that the note whose body doesn't match was among the hits, so the case of the
    // stored snippet was really compared above.
    const std::vector<SearchHit> comp = get(store->search().search(QStringLiteral("comp"), std::nullopt, 50));
    EXPECT_TRUE(std::any_of(comp.begin(), comp.end(), [&](const SearchHit &h) { return h.note.id == stored; }));
}

} // namespace
} // namespace tovra
