/*
 * Drives note topics from the model's answers to the stored words, and search expansion from a
 * query to cached terms. The fixture opens a real NoteStore in a temporary directory, and a
 * TopicIndexer works through its notes, asking a scripted writer and saving what it returns. The
 * expansion tests need no store: a fake expander counts its calls, so the cache is judged by how
 * often it has to ask. Both fakes can fail on demand, which shows what survives a failure.
 */
#include "TovraAI/Topics.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchCancellation.h"

#include "../Support/ScriptedModel.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

namespace tovra {
namespace {

// Reads the literals as UTF-8, so accented words and the raw emoji bytes below arrive as the
// characters they encode.
std::vector<QString> qs(std::initializer_list<const char *> list)
{
    std::vector<QString> out;
    for (const char *s : list)
        out.push_back(QString::fromUtf8(s));
    return out;
}

TEST(TopicTerms, NormaliseKeepsShortLetteredTermsOnce)
{
    // "Travel" and "travel" count as one term, and inner runs of spaces shrink to one. Dropped are
    // "2024" for having no letter, the four-word phrase, and the last entry, which is 41 letters
    // long. A leading # or a trailing ! is stripped without losing the term.
    EXPECT_EQ(TopicTerms::normalize(qs({"Travel", "travel", "  Road   trip! ", "2024", "new york city trip", "#vacation",
                                        "abcdefghijklmnopqrstuvwxyzabcdefghijklmno"})),
              qs({"travel", "road trip", "vacation"}));
    // Tabs and line breaks count as spaces. Punctuation goes from the ends only, so the hyphen in
    // "e-mail" stays while quotes and emoji around a word fall away. Three words are still a term,
    // and digits are fine next to letters, as in "40 chars ok".
    EXPECT_EQ(TopicTerms::normalize(qs({"sea\tside", "e-mail", "one two three", "one two three four", "line\nbreak",
                                        "«Café»", "   ", "$", "40 chars ok", "\xF0\x9F\x8E\x89 party \xF0\x9F\x8E\x89"})),
              qs({"sea side", "e-mail", "one two three", "line break", "café", "40 chars ok", "party"}));
    std::vector<QString> many;
    for (int i = 0; i < 45; ++i)
        many.push_back(QStringLiteral("term%1").arg(i));
    // 45 distinct terms exceed the cap of 40. The first 40 stay in their order, so the last one
    // kept is term39.
    const std::vector<QString> kept = TopicTerms::normalize(many);
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.back(), QStringLiteral("term39"));
    EXPECT_TRUE(TopicTerms::normalize({}).empty());
}

TEST(TopicTerms, PreferredOtherLanguageIsTheFirstThatIsNotEnglish)
{
    // The order of the list decides and the region is ignored. English is skipped wherever it
    // stands, so a list with nothing else gives no language. Both nb_NO and the hyphenated form
    // are understood.
    EXPECT_EQ(preferredOtherLanguage({QStringLiteral("en-US"), QStringLiteral("de-DE")}), QStringLiteral("German"));
    EXPECT_EQ(preferredOtherLanguage({QStringLiteral("en-GB")}), std::nullopt);
    EXPECT_EQ(preferredOtherLanguage({QStringLiteral("fr-CA"), QStringLiteral("en-US")}), QStringLiteral("French"));
    EXPECT_EQ(preferredOtherLanguage({QStringLiteral("nb_NO")}), QStringLiteral("Norwegian Bokmal"));
    EXPECT_EQ(preferredOtherLanguage({}), std::nullopt);
}

TEST(TopicTerms, TheModelWriterAndExpanderAskAsInstructed)
{
    auto model = std::make_shared<testing::ScriptedModel>();
    // The two keys are how the two prompts begin, so the writer and the expander can share one
    // model and still get their own replies.
    model->replies[QStringLiteral("Note:\n")] =
        QStringLiteral(R"({"concepts": ["travel"], "subjects": ["Oslo"], "translations": ["reise"]})");
    model->replies[QStringLiteral("Search: ")] = QStringLiteral(R"({"related": ["ferry"], "translations": ["ferje"]})");
    ModelTopicWriter writer(model, std::nullopt);
    // The three lists are joined in the order concepts, subjects, translations. "Oslo" keeps its
    // capital, so lower-casing isn't done at this stage.
    EXPECT_EQ(writer.topics(QStringLiteral("Trip\nOslo in May")), qs({"travel", "Oslo", "reise"}));
    // With no other language given, an English note gets no translations. With German given, the
    // closing sentence asks for German instead.
    EXPECT_TRUE(model->calls()[0].instructions.endsWith(
        QStringLiteral("Translations: if the note isn't in English, translate the terms to English; if it is, leave "
                       "this empty.")));
    EXPECT_EQ(model->calls()[0].prompt, QStringLiteral("Note:\nTrip\nOslo in May"));
    EXPECT_TRUE(ModelTopicWriter::instructions(QStringLiteral("German"))
                    .endsWith(QStringLiteral("if it is, translate them to German.")));

    // The expander uses the same model, so its request is the second one recorded, calls()[1].
    ModelQueryExpander expander(model, QStringLiteral("Norwegian Bokmal"));
    EXPECT_EQ(expander.expand(QStringLiteral("boat")), qs({"ferry", "ferje"}));
    EXPECT_EQ(model->calls()[1].prompt, QStringLiteral("Search: boat"));
    EXPECT_TRUE(model->calls()[1].instructions.endsWith(QStringLiteral("else to Norwegian Bokmal.")));

    // The availability is looked up at the time of use: a writer built while the model was
    // available now reports that it isn't, and asking anyway throws instead of returning an empty
    // list.
    model->state = OnDeviceAvailability::deviceNotEligible;
    EXPECT_FALSE(writer.isAvailable());
    EXPECT_THROW(writer.topics(QStringLiteral("x")), ModelFailure);
}

// A writer that answers by the first line of the text, failing on demand.
class FakeWriter final : public TopicWriter {
public:
    // Keyed by the note's title, which is the first line of the text the writer is handed.
    std::map<QString, ModelFailure::Kind> failures;
    std::vector<QString> asked;
    bool isAvailable() const override { return true; }
    QString modelName() const override { return QStringLiteral("fake/1"); }
    std::vector<QString> topics(const QString &text) override
    {
        // Recorded before a failure can be thrown, so refused attempts and retries show up in the
        // list too.
        asked.push_back(text);
        const QString title = text.section(QLatin1Char('\n'), 0, 0);
        if (const auto f = failures.find(title); f != failures.end()) {
            // Too long only at full length.
            if (f->second != ModelFailure::Kind::tooLong || text.size() > 20)
                throw ModelFailure(f->second);
        }
        return {title + QStringLiteral(" words")};
    }
};

// Gives each test a fresh store with one notebook of its own, a writer that never needs a real
// model, and helpers that wait for the store's results.
class TopicPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock moves on by a millisecond at each reading. Notes added one after the other
        // therefore get distinct, rising times, and the order by last update is predictable.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        book = resultOf(store->organization().createNotebook(QStringLiteral("Book"))).id;
        // The default notebook's welcome notes stay out of the counts.
        for (const Notebook &nb : resultOf(store->organization().notebooks()))
            if (nb.id != book)
                store->topics().setNotebook(nb.id, true).waitForFinished();
    }
    // Builds the smallest document that has text, a doc holding one paragraph holding one text
    // node, and waits until the note is stored before returning its id.
    QString add(const QString &title, const QString &body = QStringLiteral("body text"))
    {
        const DocNode doc(QStringLiteral("doc"), std::nullopt,
                          std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                       std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                                    std::nullopt, std::nullopt, body)})});
        return resultOf(store->notes().createNote(book, title, doc)).id;
    }
    // An empty list inside the optional is a result of its own: it is what a note has after the
    // model declined it.
    std::optional<std::vector<QString>> words(const QString &id) { return resultOf(store->topics().topics(id)); }

    std::unique_ptr<NoteStore> store;
    QString book;
    FakeWriter writer;

private:
    QTemporaryDir m_dir;
    int m_ticks = 0;
};

TEST_F(TopicPasses, APassHandlesItsLimitAndSaysWhetherMoreWait)
{
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("N%1").arg(i));
    // With 20 notes and a limit of 8, the passes handle 8, 8 and 4. The third finds nothing left
    // over and says so at once, without needing a fourth, empty pass to find out.
    TopicIndexer indexer(*store, writer, writer.modelName());
    EXPECT_EQ(indexer.pass(8), (TopicPass{8, 0, true}));
    EXPECT_EQ(indexer.pass(8), (TopicPass{8, 0, true}));
    EXPECT_EQ(indexer.pass(8), (TopicPass{4, 0, false}));
    EXPECT_EQ(indexer.pass(8), (TopicPass{0, 0, false}));
    // Twenty requests for twenty notes: no note was asked about twice, and the idle fourth pass
    // asked nothing.
    EXPECT_EQ(writer.asked.size(), 20u);
    EXPECT_EQ(resultOf(store->topics().topicIndexStatus()), (TopicIndexStatus{20, 20}));
}

TEST_F(TopicPasses, UnchangedDeclinedAndTooLongNotes)
{
    const QString same = add(QStringLiteral("Same"));
    const QString declined = add(QStringLiteral("Declined"));
    const QString halved = add(QStringLiteral("Halved"), QStringLiteral("a long body of text"));
    writer.failures[QStringLiteral("Declined")] = ModelFailure::Kind::declined;
    writer.failures[QStringLiteral("Halved")] = ModelFailure::Kind::tooLong;
    TopicIndexer indexer(*store, writer, writer.modelName());
    // A declined note counts as handled, as does one that had to be shortened, so all three are
    // done and none keeps coming back in later passes.
    EXPECT_EQ(indexer.pass(8), (TopicPass{3, 0, false}));
    EXPECT_EQ(words(declined), std::vector<QString>{});
    // The full text is 26 characters, above the fake's limit of 20, so the first request fails.
    // Its first half is 13 characters and goes through. The title is still the first line, hence
    // the same words as for a whole note.
    EXPECT_EQ(words(halved), qs({"halved words"}));
    // Asked again with the first half of its 26 characters.
    EXPECT_NE(std::find(writer.asked.begin(), writer.asked.end(), QStringLiteral("Halved\na long")), writer.asked.end());

    // A title change back and forth gives a new revision with the same text.
    store->notes().updateTitle(same, QStringLiteral("Other")).waitForFinished();
    // Both changes are waited for, so the pass sees the final title and not the one in between.
    store->notes().updateTitle(same, QStringLiteral("Same")).waitForFinished();
    writer.asked.clear();
    // The note is counted as unchanged, the second number, and no request is made for it. The new
    // revision alone isn't a reason to ask the model again.
    EXPECT_EQ(indexer.pass(8), (TopicPass{0, 1, false}));
    EXPECT_TRUE(writer.asked.empty());
}

TEST_F(TopicPasses, AFailureEndsThePassAndKeepsEarlierSaves)
{
    // Added first, so it is the older note and its turn comes second, after "First" has been
    // saved.
    add(QStringLiteral("Broken"));
    const QString first = add(QStringLiteral("First")); // most recently updated: handled first
    writer.failures[QStringLiteral("Broken")] = ModelFailure::Kind::unavailable;
    TopicIndexer indexer(*store, writer, writer.modelName());
    try {
        indexer.pass(8);
        // Reached only if the pass swallows the failure and returns normally.
        ADD_FAILURE();
    } catch (const ModelFailure &failure) {
        EXPECT_EQ(failure.kind(), ModelFailure::Kind::unavailable);
    }
    EXPECT_EQ(words(first), qs({"first words"}));
    // One note of two is indexed: topics are saved note by note, so the failure costs only the
    // note it happened on.
    EXPECT_EQ(resultOf(store->topics().topicIndexStatus()), (TopicIndexStatus{1, 2}));

    // The flag is set before the pass starts. A note is still waiting, so the pass must end with
    // the cancellation and not report that it had nothing to do.
    std::atomic<bool> cancelled = true;
    EXPECT_THROW(indexer.pass(8, &cancelled), CancellationError);
}

// The calls counter and the two switches are atomic because the cache may run expand on another
// thread while the test reads or sets them. The list of texts is plain, so it may be read only
// once the threads have been joined.
class FakeExpander final : public QueryExpanding {
public:
    std::atomic<int> calls = 0;
    std::vector<QString> asked;
    std::atomic<bool> fail = false;
    std::atomic<bool> release = true;
    bool isAvailable() const override { return true; }
    std::vector<QString> expand(const QString &text) override
    {
        // Counted before the wait, so a test can tell that a request has begun while it is still
        // held back.
        ++calls;
        asked.push_back(text);
        while (!release.load())
            std::this_thread::yield();
        if (fail)
            throw ModelFailure(ModelFailure::Kind::unavailable);
        // "Café" comes back with a capital to show that the cache normalises terms: callers get
        // "café".
        return {text + QStringLiteral(" place"), QStringLiteral("Café")};
    }
};

TEST(ExpansionCache, ConcurrentRequestsForOneSearchShareOneCall)
{
    ExpansionCache cache(64);
    FakeExpander expander;
    // Closed before the threads start, so the first request can't finish before the test has seen
    // it begin.
    expander.release = false;
    std::vector<QString> a, b;
    std::thread first([&] { a = cache.terms(QStringLiteral("Coffee  shops"), expander); });
    std::thread second([&] { b = cache.terms(QStringLiteral("coffee shops"), expander); });
    // Once one request is inside the expander, the other thread may join it or arrive later and
    // find the stored terms. Both ways there is one call, so the result doesn't depend on timing.
    while (expander.calls.load() == 0)
        std::this_thread::yield();
    expander.release = true;
    first.join();
    second.join();
    EXPECT_EQ(expander.calls.load(), 1);
    // The expander gets the normalised search, not the text as typed. The two spellings differ in
    // case and spacing and still meet under one key.
    EXPECT_EQ(expander.asked, qs({"coffee shops"}));
    EXPECT_EQ(a, qs({"coffee shops place", "café"}));
    EXPECT_EQ(a, b);
}

TEST(ExpansionCache, EvictsTheFirstStoredAndCachesNoFailure)
{
    // With room for two, a and b take calls 1 and 2, and the second a is a hit. Storing c is call
    // 3 and drops a, although a was used last, so b is still a hit. Asking for a again is call 4.
    // Were eviction by last use, b would have gone and the count at b would be 4.
    ExpansionCache cache(2);
    FakeExpander expander;
    cache.terms(QStringLiteral("a"), expander);
    cache.terms(QStringLiteral("b"), expander);
    cache.terms(QStringLiteral("a"), expander);
    EXPECT_EQ(expander.calls.load(), 2);
    cache.terms(QStringLiteral("c"), expander);
    cache.terms(QStringLiteral("b"), expander);
    EXPECT_EQ(expander.calls.load(), 3);
    cache.terms(QStringLiteral("a"), expander);
    EXPECT_EQ(expander.calls.load(), 4);

    expander.fail = true;
    // The failed request is call 5. Nothing is stored for it, so the next request for d asks
    // again, which is call 6.
    EXPECT_THROW(cache.terms(QStringLiteral("d"), expander), ModelFailure);
    expander.fail = false;
    EXPECT_EQ(cache.terms(QStringLiteral("d"), expander), qs({"d place", "café"}));
    EXPECT_EQ(expander.calls.load(), 6);
}

TEST_F(TopicPasses, TheKeywordWriterPicksDistinctiveWords)
{
    add(QStringLiteral("Groceries"), QStringLiteral("Buy milk and bread and cheese"));
    add(QStringLiteral("Shopping"), QStringLiteral("Buy milk, shoes"));
    add(QStringLiteral("Ferry"), QStringLiteral("Ferry to the island, ferry tickets, buy"));
    // The hyphen splits words and accents are removed, unlike in TopicTerms::normalize, which
    // keeps both. A word may contain a digit.
    EXPECT_EQ(KeywordTopicWriter::tokens(QStringLiteral("Café-Crème x2")), qs({"cafe", "creme", "x2"}));
    KeywordTopicWriter keywords(*store);
    const std::vector<QString> topics = keywords.topics(QStringLiteral("Ferry\nFerry to the island, ferry tickets, buy"));
    // Stops here on an empty list, since front() below needs an element.
    ASSERT_FALSE(topics.empty());
    // "ferry" occurs three times in this text and in no other note of the book, so it leads.
    EXPECT_EQ(topics.front(), QStringLiteral("ferry"));
    EXPECT_NE(std::find(topics.begin(), topics.end(), QStringLiteral("island")), topics.end());
    EXPECT_EQ(std::find(topics.begin(), topics.end(), QStringLiteral("the")), topics.end());
    // A word every note of the book has ranks below the island.
    EXPECT_LT(std::find(topics.begin(), topics.end(), QStringLiteral("island")),
              std::find(topics.begin(), topics.end(), QStringLiteral("buy")));
    // Common words and bare numbers leave nothing to choose from, which gives an empty list and no
    // error.
    EXPECT_TRUE(keywords.topics(QStringLiteral("the and of 12")).empty());
}

} // namespace
} // namespace tovra
