/*
 * Runs searches through a NoteStore in a temporary directory and checks which notes come back, in
 * what order, and with what snippet, file or topic. The SearchLibrary fixture builds one small
 * library through the store's own calls, then changes rows by SQL where a test needs fixed dates,
 * attachments or topics. Changes go through the writer's queue, while searches and checks of the
 * SQL functions use the reader. Cancellation is tested before, during and after a search, since
 * all searches share the reader's connection. The tests at the end need no library: they take
 * SearchInterrupter, QueryCompiler and two helpers of StoreReader on their own.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/QueryCompiler.h"
#include "TovraStore/SearchIndex.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <set>

#include <sqlite3.h>

namespace tovra {
namespace {

using namespace test;

// One paragraph with one text node, so the words of a body are indexed as a single run of text.
DocNode searchBody(const char *text)
{
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                             std::nullopt, std::nullopt,
                                                                             QString::fromUtf8(text))})});
}

// A small library: notebooks Work (in the stack Archive) and Home, the tag Work with the
// child Meetings, the tag café, one pinned note, one trashed note, notes made in 2020 and 2024.
class SearchLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock moves on by a millisecond at each call, so no two times are equal and notes
        // sort by when they were made. It starts at 1.7e9 seconds, in November 2023: notes whose
        // date isn't changed below lie between the bounds 2021-01-01 and 2024-01-01 used in the
        // queries.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        const Stack archive = get(store->organization().createStack(QStringLiteral("Archive")));
        get(store->organization().createStack(QStringLiteral("Empty")));
        // The stack has to exist before the notebook that names its id, just as the tag Work has
        // to come before its child Meetings.
        work = get(store->organization().createNotebook(QStringLiteral("Work"), archive.id)).id;
        home = get(store->organization().createNotebook(QStringLiteral("Home"))).id;
        const Tag workTag = get(store->organization().createTag(QStringLiteral("Work")));
        const Tag meetings = get(store->organization().createTag(QStringLiteral("Meetings"), workTag.id));
        const Tag cafe = get(store->organization().createTag(QStringLiteral("café")));

        // Later tests count on where the word meeting stands: in three titles, one of them nothing
        // but that word, and in the body of Budget. Changing these texts changes the expected hits
        // and their order.
        add("Meeting", "agenda for the quarterly planning", work);
        add("Meeting notes", "minutes of the board", work, {meetings.id});
        add("Team meeting", "everyone joins on Friday", work, {workTag.id});
        add("Groceries", "milk eggs bread Ｃｏｆｆｅｅ", home, {cafe.id});
        // CAFÉ in this body and the tag café on Groceries keep text and tag apart: a search for
        // tag:café must not find this note.
        add("Résumé draft", "naïve applicant with a CAFÉ habit", home);
        const QString pinned = add("Budget", "meeting costs and yearly spending", home);
        get(store->notes().setPinned(pinned, true));
        // Holds budget in its body, so a search that let the trash through would show it beside
        // the note Budget.
        const QString trashed = add("Old plans", "forgotten budget", home);
        // Waits for the note to reach the trash, so that no test starts with it still live.
        store->notes().trashNote(trashed).waitForFinished();
        // Written by SQL because the store's clock sets the creation time. The trashed note gets
        // the 2020 date as well, so created:<2021-01-01 would also give Old plans if the trash
        // weren't left out.
        exec("UPDATE notes SET created_at = '2020-06-15T12:00:00.000Z' WHERE title IN ('Groceries', 'Old plans')");
        exec("UPDATE notes SET created_at = '2024-06-15T12:00:00.000Z' WHERE title = 'Team meeting'");
    }

    // Tags are given by id and set in a second call, after the note has an id of its own. Returns
    // that id.
    QString add(const char *title, const char *text, const QString &notebook, const QSet<QString> &tags = {})
    {
        const QString id = get(store->notes().createNote(notebook, QString::fromUtf8(title), searchBody(text))).id;
        if (!tags.isEmpty())
            get(store->organization().setTags(id, tags));
        return id;
    }
    // Runs on the writer's queue and waits for it, so the change is in place when the next line
    // searches.
    void exec(const char *sql, const SQLValues &values = {})
    {
        store->writerForTesting().queue().sync([&] { store->writerForTesting().db().execute(sql, values); });
    }
    // Keeps the order of the ranking. Use it where order or repeats matter, and titleSet() where
    // only membership does.
    std::vector<QString> titles(const QString &text, std::optional<NoteScope> scope = std::nullopt, int limit = 200)
    {
        std::vector<QString> out;
        for (const SearchHit &hit : get(store->search().search(text, scope, limit)))
            out.push_back(hit.note.title);
        return out;
    }
    // Going through a set drops both the order and any second note with the same title, so it
    // can't show a duplicate hit.
    std::set<QString> titleSet(const QString &text, std::optional<NoteScope> scope = std::nullopt)
    {
        const auto list = titles(text, scope);
        return {list.begin(), list.end()};
    }

    // The directory and the tick counter are declared before the store, so they are destroyed
    // after it: the store's clock reads `m_ticks`, and its database file lies in the directory.
    QTemporaryDir m_dir;
    int m_ticks = 0;
    std::unique_ptr<NoteStore> store;
    QString work;
    QString home;
};

TEST_F(SearchLibrary, QueriesFindTheNotesTheyName)
{
    struct Case {
        const char *query;
        std::set<QString> titles;
    };
    // OR binds tighter than the space between terms: meeting OR groceries -tag:work means (meeting
    // OR groceries) and not tag:work, otherwise the two tagged meeting notes would be found too. A
    // date that doesn't exist, such as 2024-02-30, matches nothing. A negated phrase without a
    // word, -"...", excludes nothing, so only intitle:budget decides.
    const Case cases[] = {
        {"quarterly", {"Meeting"}},
        {"QUARTERLY", {"Meeting"}},
        {"ｃｏｆｆｅｅ", {"Groceries"}},                // full-width letters, folded for case
        {"resume", {"Résumé draft"}},               // diacritics ignored by the index
        {"naive", {"Résumé draft"}},
        {"quart", {"Meeting"}},                     // the last word is a prefix
        {"\"quart\"", {}},                           // a phrase is not
        {"budget", {"Budget"}},                     // the trashed note stays out
        {"tag:work", {"Meeting notes", "Team meeting"}},
        {"tag:ＷＯＲＫ", {"Meeting notes", "Team meeting"}},
        {"tag:cafe", {}},                           // tag names keep their accents
        {"tag:café", {"Groceries"}},
        {"tag:nothing", {}},
        {"notebook:home -tag:café", {"Résumé draft", "Budget"}},
        {"stack:archive", {"Meeting", "Meeting notes", "Team meeting"}},
        {"stack:empty", {}},
        {"is:Pinned", {"Budget"}},
        {"is:archived", {}},
        {"-is:archived notebook:work", {"Meeting", "Meeting notes", "Team meeting"}},
        {"is:untagged notebook:work", {"Meeting"}},
        {"created:<2021-01-01", {"Groceries"}},
        {"created:>2024-01-01", {"Team meeting"}},
        {"created:2024-02-30", {}},
        {"intitle:meet", {"Meeting", "Meeting notes", "Team meeting"}},
        {"intitle:\"meeting notes\"", {"Meeting notes"}},
        {"meeting OR groceries -tag:work", {"Meeting", "Budget", "Groceries"}},
        {"-\"...\" intitle:budget", {"Budget"}},
        {"has:location", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(titleSet(QString::fromUtf8(c.query)), c.titles);
    }
}

TEST_F(SearchLibrary, ScopesLimitTheSearch)
{
    // The scope of the trash turns the usual rule round: it gives the trashed note and not the
    // live one named Budget.
    EXPECT_EQ(titleSet(QStringLiteral("budget"), NoteScope::trash()), std::set<QString>{"Old plans"});
    // Budget holds meeting in its body only, and is the one note in Home that does.
    EXPECT_EQ(titleSet(QStringLiteral("meeting"), NoteScope::notebook(home)), std::set<QString>{"Budget"});
    const SavedSearch saved =
        get(store->search().createSavedSearch(QStringLiteral("Work notes"), QStringLiteral("tag:work")));
    // A saved search as a scope narrows the typed text by its own query: of the four notes with
    // meeting, the two under tag:work remain.
    EXPECT_EQ(titleSet(QStringLiteral("meeting"), NoteScope::savedSearch(saved.id)),
              (std::set<QString>{"Meeting notes", "Team meeting"}));
}

TEST_F(SearchLibrary, ExactTitlesComeFirstThenTitleMatchesThenTheRest)
{
    // Meeting is the exact title; the two other titles hold the word (field 0, bm25);
    // Budget holds it only in the body.
    const auto ranked = titles(QStringLiteral("meeting"));
    // Stops here if the count is off, since the next lines index the list up to 3.
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0], QStringLiteral("Meeting"));
    // Compared as a set: both titles hold the word, and which of them bm25 puts first isn't what
    // this test fixes.
    EXPECT_EQ((std::set<QString>{ranked[1], ranked[2]}), (std::set<QString>{"Meeting notes", "Team meeting"}));
    EXPECT_EQ(ranked[3], QStringLiteral("Budget"));

    // The exact title must be put first before the limit cuts the list, or a limit of 1 could
    // leave it out.
    EXPECT_EQ(titles(QStringLiteral("meeting"), std::nullopt, 1), std::vector<QString>{"Meeting"});
    // Two words, one in the title and one in the body: a match spread over columns.
    EXPECT_EQ(titles(QStringLiteral("team friday")), std::vector<QString>{"Team meeting"});

    // The word stands only in the body of Meeting notes, so the mark has to come from a snippet
    // and not from a title.
    const auto hits = get(store->search().search(QStringLiteral("board"), std::nullopt, 10));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].snippet.contains(SearchHit::highlightStart + QStringLiteral("board") + SearchHit::highlightEnd))
        << hits[0].snippet.toStdString();
}

// tovra_field() is compared with plain SQL that asks the same question by one column filter after
// another. That SQL is slow but easy to trust as a reference.
TEST_F(SearchLibrary, TheFieldOfAMatchEqualsTheFirstColumnFilterThatMatches)
{
    get(store->search().search(QStringLiteral("warm up"), std::nullopt, 1));
    for (const char *text : {"meeting", "cafe", "team friday", "quarterly planning", "milk", "minutes board", "work"}) {
        SCOPED_TRACE(text);
        const QString expr = *NoteQuery::parse(QString::fromUtf8(text))->plainTextExpression();
        QStringList clauses;
        SQLValues values;
        // The order of this list is the rank of the fields: title gives 0, headings 1 and so on to
        // tasks with 4. Each number is the size of the list before its clause is added. A match
        // that no single one of these columns holds gets 5, as for the body.
        for (const char *column : {"title", "headings", "tags", "files", "tasks"}) {
            clauses.append(QStringLiteral("WHEN rowid IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) THEN ")
                           + QString::number(clauses.size()));
            // The parentheses put the whole expression under the column filter. For team friday no
            // one column holds both words, as team is in the title and friday in the body, so all
            // five filters fail and the field is 5.
            values.emplace_back(QLatin1String(column) + QStringLiteral(" : (") + expr + QLatin1Char(')'));
        }
        // Bound last because its placeholder stands after those of the five clauses.
        values.emplace_back(expr);
        const std::string filters = (QStringLiteral("SELECT rowid, CASE ") + clauses.join(QLatin1Char(' '))
                                     + QStringLiteral(" ELSE 5 END FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rowid"))
                                        .toStdString();
        auto pair = [](const Row &r) { return std::make_pair(r.integer(0), r.integer(1)); };
        // Both statements run on the reader's connection, inside its queue, so no search can use
        // the connection in between. Both sort by rowid, which lets the lists be compared
        // directly.
        store->reader().queue().sync([&] {
            Connection &db = store->reader().db();
            const auto expected = db.query(filters, values, pair);
            // Two empty lists would also be equal, so the reference must have found something.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(db.query("SELECT rowid, tovra_field(notes_fts) FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rowid",
                               {expr}, pair),
                      expected);
        });
    }
}

TEST_F(SearchLibrary, TwoNotesWithTheExactTitleComeInTheOrderTheyWereMade)
{
    // The same title in another notebook, made later than the one in SetUp.
    const QString second = add("Meeting", "again", home);
    const auto hits = get(store->search().search(QStringLiteral("meeting"), std::nullopt, 10));
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(hits[0].note.title, QStringLiteral("Meeting"));
    // The id is checked here and only the title above: with the later note in second place, the
    // first can only be the older one.
    EXPECT_EQ(hits[1].note.id, second);
}

TEST_F(SearchLibrary, AWholeTitleHoldsAsManyTokensAsTheMatchesPhrases)
{
    get(store->search().search(QStringLiteral("warm up"), std::nullopt, 1));
    // Written as FTS5 expressions, not as typed searches, and limited to the title column. "notes"
    // finds no whole title, since the only title with that word has two tokens. (meeting team)
    // still finds Team meeting: the number of tokens is what counts, not the order of the phrases.
    const std::pair<const char *, std::set<QString>> cases[] = {
        {"title : \"meeting\"", {"Meeting"}}, // not "Team meeting" (later) nor "Meeting notes" (longer)
        {"title : \"meeting notes\"", {"Meeting notes"}},
        {"title : \"notes\"", {}},
        {"title : \"team meeting\"", {"Team meeting"}},
        {"title : (meeting team)", {"Team meeting"}}, // two phrases: their tokens together
        {"title : \"résumé draft\"", {"Résumé draft"}},
    };
    store->reader().queue().sync([&] {
        for (const auto &[match, whole] : cases) {
            SCOPED_TRACE(match);
            const auto found = store->reader().db().query(
                "SELECT n.title FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid"
                " WHERE notes_fts MATCH ? AND tovra_whole_title(notes_fts)",
                {QString::fromUtf8(match)}, [](const Row &r) { return r.text(0); });
            EXPECT_EQ(std::set<QString>(found.begin(), found.end()), whole);
        }
    });
}

TEST_F(SearchLibrary, WordsOnlyInAnAttachmentNameTheFile)
{
    const QString sha = QString(64, QLatin1Char('a'));
    // Two resources share one hash, bound once as ?1. Their text is stored by hash, so both point
    // to the same extracted text.
    exec("INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at)\n"
         "VALUES ('R1', ?1, 'report.pdf', 'application/pdf', 1, 'pdf', '2023-01-01T00:00:00.000Z'),\n"
         "       ('R2', ?1, 'copy.pdf', 'application/pdf', 1, 'pdf', '2023-01-02T00:00:00.000Z')",
         {sha});
    exec("INSERT INTO resource_text (sha256, source, text, version, extracted_at)"
         " VALUES (?, 'pdf', 'revenue forecast for the zebra project', 1, '2023-01-01T00:00:00.000Z')",
         {sha});
    // Links both files to Groceries. From here on that note has two attachments with identical
    // content.
    exec("INSERT INTO note_resources (note_id, resource_id) SELECT id, 'R1' FROM notes WHERE title = 'Groceries'"
         " UNION ALL SELECT id, 'R2' FROM notes WHERE title = 'Groceries'");
    store->writerForTesting().queue().sync([&] {
        const auto id = store->writerForTesting().db().queryOne("SELECT id FROM notes WHERE title = 'Groceries'", {},
                                                      [](const Row &r) { return r.text(0); });
        // The index of attachment words isn't touched by the raw inserts above, so it is refreshed
        // by hand before the searches. The unknown id goes along to show that it doesn't stop the
        // refresh of the real one.
        SearchIndex::refreshAttachments(store->writerForTesting().db(), {*id, QStringLiteral("no such note")});
        // Two attachments with the same content give their text once.
        EXPECT_EQ(SearchIndex::attachmentText(store->writerForTesting().db(), *id),
                  QStringLiteral("revenue forecast for the zebra project"));
    });

    // zebra stands only in the attachment. For milk zebra the note gives one word and the file the
    // other, so neither alone would match.
    for (const char *q : {"zebra", "milk zebra"}) {
        SCOPED_TRACE(q);
        const auto hits = get(store->search().search(QString::fromUtf8(q), std::nullopt, 10));
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].note.title, QStringLiteral("Groceries"));
        ASSERT_TRUE(hits[0].file);
        // Both files hold the word. The hit names report.pdf, the one created first.
        EXPECT_EQ(hits[0].file->filename, QStringLiteral("report.pdf"));
        EXPECT_TRUE(hits[0].snippet.contains(SearchHit::highlightStart + QStringLiteral("zebra")));
    }
    // Both words in the note is a normal match.
    EXPECT_FALSE(get(store->search().search(QStringLiteral("milk eggs"), std::nullopt, 10)).front().file);
    // has:pdf goes by the kind of the resource and needs no extracted text. Two matching files
    // still give the note once.
    EXPECT_EQ(titleSet(QStringLiteral("has:pdf")), std::set<QString>{"Groceries"});
    // A word found only in a file must also work together with a filter, not just in a plain text
    // search.
    EXPECT_EQ(titleSet(QStringLiteral("zebra tag:café")), std::set<QString>{"Groceries"});
}

TEST_F(SearchLibrary, TopicWordsFindNotesByMeaningAfterTextMatches)
{
    // Terms are stored one to a line. A hit reports the whole line in which the match lies, which
    // is why spending gives "spending plan" further down.
    exec("INSERT INTO note_topics_fts (rowid, terms) SELECT seq, 'finance\nspending plan\nhousehold' FROM notes"
         " WHERE title = 'Groceries'");
    exec("INSERT INTO note_topics_fts (rowid, terms) SELECT seq, 'finance' FROM notes WHERE title = 'Meeting notes'");
    const auto hits = get(store->search().search(QStringLiteral("finance"), std::nullopt, 10));
    ASSERT_EQ(hits.size(), 2u);
    // No title or body holds finance, so both hits can only come from the topics and have to name
    // the one that matched.
    for (const SearchHit &hit : hits)
        EXPECT_EQ(hit.meaning, std::vector<QString>{"finance"});
    // A text match comes first.
    const auto mixed = get(store->search().search(QStringLiteral("spending"), std::nullopt, 10));
    // Budget has spending in its body and so counts as a text match with no topic to report.
    // Groceries has it only as a topic and comes after.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].note.title, QStringLiteral("Budget"));
    EXPECT_TRUE(mixed[0].meaning.empty());
    EXPECT_EQ(mixed[1].meaning, std::vector<QString>{"spending plan"});

    // Excluding the notebook Home takes its notes out of the matches by topic at once. Groceries
    // disappears, and Meeting notes in Work stays.
    exec("INSERT INTO ai_excluded_notebooks (notebook_id) VALUES (?)", {home});
    EXPECT_EQ(titles(QStringLiteral("finance")), std::vector<QString>{"Meeting notes"});
}

// Two characters stay out of the meaning pass however many code units they take: 𠮷 is a
// surrogate pair, so "𠮷野" fills five units with its quotes.
TEST_F(SearchLibrary, ShortWordsOutsideTheFirstPlaneStayOutOfTheMeaningPass)
{
    exec("INSERT INTO note_topics_fts (rowid, terms) SELECT seq, '𠮷野家\nrestaurant' FROM notes WHERE title = 'Groceries'");
    struct Case {
        const char *word;
        std::vector<QString> found;
    };
    // 𠮷野 is the start of the stored topic 𠮷野家, so a prefix search would find it if the pass were
    // tried. The surrogate pair takes two code units, 野 one and the quotes two, hence five. The
    // third character makes the word long enough.
    const Case cases[] = {
        {"𠮷野", {}},
        {"𠮷野家", {"Groceries"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const QString word = QString::fromUtf8(c.word);
        EXPECT_EQ(titles(word), c.found) << "typed in the search field";
        std::vector<QString> related;
        // The second way into the same pass: here the words are handed over directly instead of
        // being parsed from typed text, and the length rule has to hold as well.
        for (const SearchHit &hit : get(store->search().searchByMeaning({word}, std::nullopt, {}, 10)))
            related.push_back(hit.note.title);
        EXPECT_EQ(related, c.found) << "asked for by the assistant";
    }
}

TEST_F(SearchLibrary, HostileQueriesGiveResultsNeverSQLErrors)
{
    // Quotes, operators, column names and NEAR as a user might type them, then NUL characters
    // around a word, very long input and deep nesting. Each has to be parsed into something that
    // SQLite accepts.
    const QString hostile[] = {
        QStringLiteral("'; DROP TABLE notes; --"),
        QStringLiteral("\" OR 1=1 --"),
        QStringLiteral("a\"b\"c"),
        QStringLiteral("NEAR(a b) title:x^ *"),
        QStringLiteral("meeting AND OR NOT ( ( ("),
        QStringLiteral("))) \"unbalanced ((("),
        QString(QChar(0)) + QStringLiteral("meet") + QChar(0),
        QStringLiteral("tag:\"'\" notebook:') OR 1 --\" intitle:* near:\"^\""),
        QStringLiteral("created:>'2020-01-01' updated:<\"x\""),
        QString(10000, QLatin1Char('a')),
        QStringLiteral("a ").repeated(5000),
        QStringLiteral("(").repeated(100) + QStringLiteral("meeting"),
        QStringLiteral("-").repeated(50) + QStringLiteral("\"\\\\\\\""),
        QStringLiteral("{col}: meeting + - ^"),
    };
    for (const QString &q : hostile) {
        SCOPED_TRACE(q.left(60).toStdString());
        // Only the absence of an error is checked, not what is found. get() throws when the search
        // fails, so an SQL error would show up here.
        EXPECT_NO_THROW(get(store->search().search(q, std::nullopt, 200)));
    }
    // The library is untouched and still searchable.
    EXPECT_EQ(titleSet(QStringLiteral("intitle:budget")), std::set<QString>{"Budget"});
    // An opening parenthesis without its partner is ignored, and in the next check an unclosed
    // quote runs to the end of the text.
    EXPECT_EQ(titleSet(QStringLiteral("(meeting")), titleSet(QStringLiteral("meeting")));
    EXPECT_EQ(titleSet(QStringLiteral("\"quarterly planning")), std::set<QString>{"Meeting"});
}

TEST_F(SearchLibrary, ACancelledSearchFailsAndALateCancelInterruptsNothing)
{
    auto cancelled = SearchCancellation::make();
    // Cancelled before the search is even asked for: it must fail with CancellationError instead
    // of returning an empty list.
    cancelled->cancel();
    EXPECT_THROW(get(store->search().search(QStringLiteral("meeting"), std::nullopt, 10, cancelled)),
                 CancellationError);

    // A cancel after the search ended finds no running token.
    auto late = SearchCancellation::make();
    EXPECT_EQ(get(store->search().search(QStringLiteral("meeting"), std::nullopt, 10, late)).size(), 4u);
    late->cancel();
    // Later searches use the same connection, so an interrupt for a finished search could stop one
    // that has nothing to do with it. The count shows that none was sent.
    EXPECT_EQ(store->reader().interrupter().state().interrupts, 0);
    EXPECT_EQ(titles(QStringLiteral("meeting")).size(), 4u);
}

TEST_F(SearchLibrary, CancellingARunningSearchInterruptsItsStatement)
{
    auto cancellation = SearchCancellation::make();
    // Cancels from inside the reader's statement, as a cancel arriving mid-search would.
    auto cancelOnce = [](void *context) -> int {
        // Called by SQLite on the reader's thread while the statement is running, with the pointer
        // given at registration.
        static_cast<SearchCancellation *>(context)->cancel();
        // A result other than zero would make SQLite stop the statement by itself. Returning 0
        // makes sure that it is the cancel that stops it.
        return 0;
    };
    // Runs after about every 50 steps of SQLite's virtual machine, often enough to hit even a
    // short search. It is set on the reader's queue, where the connection is used. The handler
    // gets a raw pointer, so `cancellation` has to live until the handler is removed.
    store->reader().queue().sync([&] { sqlite3_progress_handler(store->reader().db().handle(), 50, cancelOnce, cancellation.get()); });
    EXPECT_THROW(get(store->search().search(QStringLiteral("meeting"), std::nullopt, 10, cancellation)),
                 CancellationError);
    EXPECT_EQ(store->reader().interrupter().state().interrupts, 1);
    // The token is cleared when the search fails too, so a further cancel would find nothing to
    // interrupt.
    EXPECT_FALSE(store->reader().interrupter().state().active);
    // Removes the handler before `cancellation` goes out of scope, and before the next search,
    // which has to run to its end on the same connection.
    store->reader().queue().sync([&] { sqlite3_progress_handler(store->reader().db().handle(), 0, nullptr, nullptr); });
    EXPECT_EQ(titles(QStringLiteral("meeting")).size(), 4u);
}

TEST(SearchInterrupter, OnlyTheRunningTokenIsInterrupted)
{
    auto db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
    SearchInterrupter interrupter(db->handle());
    // Tokens rise by one with each call, so an old request can be told from the one now running.
    const auto older = interrupter.nextToken();
    const auto newer = interrupter.nextToken();
    EXPECT_EQ(newer, older + 1);
    interrupter.interrupt(older); // nothing running
    // From here an interrupt takes effect for `newer` alone. The one for `older` that follows must
    // leave the count at 0.
    interrupter.setActive(newer);
    interrupter.interrupt(older); // superseded
    EXPECT_EQ(interrupter.state().interrupts, 0);
    db->execute("SELECT 1"); // the connection was not interrupted
    // The same call with the active token does count, which shows that the zeros above came from
    // the comparison of tokens.
    interrupter.interrupt(newer);
    EXPECT_EQ(interrupter.state().interrupts, 1);
}

TEST(QueryCompiler, TermsAndNamesBecomeBoundConditions)
{
    QueryContext context;
    Tag work;
    work.id = QStringLiteral("T1");
    work.name = QStringLiteral("Work");
    Tag child;
    child.id = QStringLiteral("T2");
    child.name = QStringLiteral("Travel");
    child.parentID = QStringLiteral("T1");
    // A tag that is its own parent. Collecting the tags below it has to end and name it once, as
    // the expected ["T3"] shows.
    Tag loop;
    loop.id = QStringLiteral("T3");
    loop.name = QStringLiteral("Loop");
    loop.parentID = QStringLiteral("T3");
    // The child is listed before its parent, so the compiler can't rely on parents coming first.
    // The result still starts with the tag that was named: ["T1","T2"].
    context.tags = {loop, child, work};

    struct Case {
        const char *query;
        const char *condition;
        std::vector<QString> values;
    };
    // Expected for cases whose condition is null. The text is looked for in the notes and in their
    // files, so there are two placeholders and the same phrase is bound twice.
    const QString textMatch = QStringLiteral("(n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)\n"
                                             "  OR n.seq IN (SELECT rowid FROM note_files_fts WHERE note_files_fts MATCH ?))");
    // The typed values never appear in the SQL, only in the bound list. Tags go in as one JSON
    // array, so a single placeholder serves however many child tags there are. What can't match
    // becomes the constant 0, as with an unknown tag or a date not written year-month-day with
    // four digits for the year, and its negation 1. The date 2024-2-3 is padded to 2024-02-03,
    // since dates are compared as text.
    const Case cases[] = {
        {"\"say \\\"hi\\\"\"", nullptr, {"\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""}},
        {"tag:work", "EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id AND nt.tag_id IN (SELECT value FROM json_each(?)))",
         {"[\"T1\",\"T2\"]"}},
        {"tag:loop", "EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id AND nt.tag_id IN (SELECT value FROM json_each(?)))",
         {"[\"T3\"]"}},
        {"tag:none", "0", {}},
        {"-\"...\"", "1", {}},
        {"intitle:p", "n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)", {"title : \"p\""}},
        {"intitle:\"plan b\"", "n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)", {"title : \"plan b\""}},
        {"near:!!", "n.location IS NOT NULL", {}},
        {"has:images", "EXISTS (SELECT 1 FROM note_resources r JOIN resources x ON x.id = r.resource_id\n"
                       "  WHERE r.note_id = n.id AND x.kind = ?)", {"image"}},
        {"created:2024-2-3", "n.created_at >= ?", {"2024-02-03T00:00:00.000Z"}},
        {"updated:<2024-02-03", "n.updated_at < ?", {"2024-02-03T00:00:00.000Z"}},
        {"created:24-02-03", "0", {}},
        {"created:2024/02/03", "0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const auto query = NoteQuery::parse(QString::fromUtf8(c.query));
        ASSERT_TRUE(query);
        SQLValues values;
        // The time zone is passed in, so that a day starts at the same instant on each machine.
        // With UTC, 2024-02-03 becomes 2024-02-03T00:00:00.000Z.
        const QString sql = QueryCompiler::compile(*query, context, values, QTimeZone::utc());
        EXPECT_EQ(sql, c.condition ? QString::fromUtf8(c.condition) : textMatch);
        SQLValues expected;
        for (const QString &v : c.values)
            expected.emplace_back(v);
        // Compares number and order as well as content: each value has to line up with its
        // placeholder.
        EXPECT_EQ(values, expected);
    }
}

TEST(RankedSearchHelpers, MeaningExpressionAndMatchedTerms)
{
    // "ok" has two characters and is dropped. "plan" gets the star it lacked, and the phrases are
    // joined with OR, so one topic is enough. Repeats are kept, which is why the same phrase
    // stands there twice. When every phrase is dropped there is no expression at all, not an empty
    // one.
    EXPECT_EQ(StoreReader::meaningExpression({"\"plan\"*", "\"ok\"", "\"plan\""}),
              QStringLiteral("\"plan\"* OR \"plan\"*"));
    EXPECT_EQ(StoreReader::meaningExpression({"\"ok\""}), std::nullopt);
    const QString s = SearchHit::highlightStart;
    const QString e = SearchHit::highlightEnd;
    // Only lines with a mark count, so other and the blank line are skipped. Plan and plan come
    // out once, in lower case and without marks. Five different terms are marked, but the list
    // stops at four and d is left out.
    EXPECT_EQ(StoreReader::matchedTerms(QStringLiteral("other\n") + s + "Plan" + e + "\n\n" + s + "plan" + e + "\n" + s
                                        + "a" + e + "\n" + s + "b" + e + "\n" + s + "c" + e + "\n" + s + "d" + e),
              (std::vector<QString>{"plan", "a", "b", "c"}));
}

} // namespace
} // namespace tovra
