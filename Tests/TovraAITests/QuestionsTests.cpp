#include "TovraAI/Questions.h"
#include "TovraAI/Topics.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include "../Support/ScriptedModel.h"
#include "TestBlocks.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using testing::paragraph;

Block heading(const QString &text, const QString &anchor)
{
    Block block;
    block.kind = BlockKind::heading(2);
    block.inlines = {Inline::run(text)};
    block.anchorID = anchor;
    return block;
}

std::vector<qsizetype> lengths(const std::vector<Passage> &passages)
{
    std::vector<qsizetype> out;
    for (const Passage &p : passages)
        out.push_back(p.text.size());
    return out;
}

TEST(Passages, NotesArePackedIntoPassagesUnderTheirHeadings)
{
    const QString id = QStringLiteral("n1");
    EXPECT_EQ(lengths(Passages::split({paragraph(QString(1500, QLatin1Char('a')))}, id, QStringLiteral("T"))),
              (std::vector<qsizetype>{700, 700, 100}));
    // 620 + line feed + 79 fill one passage; the other 121 start the next.
    const std::vector<Passage> packed = Passages::split(
        {paragraph(QString(620, QLatin1Char('a'))), paragraph(QString(200, QLatin1Char('b')))}, id, QString());
    EXPECT_EQ(lengths(packed), (std::vector<qsizetype>{700, 121}));
    EXPECT_TRUE(packed[0].text.endsWith(QLatin1Char('\n') + QString(79, QLatin1Char('b'))));
    // A chunk of 621 goes out before the next line.
    EXPECT_EQ(lengths(Passages::split({paragraph(QString(621, QLatin1Char('a'))), paragraph(QStringLiteral("next"))},
                                      id, QString())),
              (std::vector<qsizetype>{621, 4}));

    const ListLevel task(ListKind::task(), QStringLiteral("l1"));
    const ListLevel ordered(ListKind::ordered(), QStringLiteral("l2"));
    const std::vector<Passage> listed = Passages::split(
        {paragraph(QStringLiteral("Intro")), heading(QStringLiteral("Shopping"), QStringLiteral("h1")),
         paragraph(QStringLiteral("Buy milk"), ListContext{{task}, false, true}),
         paragraph(QStringLiteral("More about milk"), ListContext{{task}, true, false}),
         paragraph(QStringLiteral("First"), ListContext{{ordered}, false, false})},
        id, QStringLiteral("Errands"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (Passage{id, QStringLiteral("Errands"), std::nullopt, std::nullopt, QStringLiteral("Intro")}));
    EXPECT_EQ(listed[1].text, QStringLiteral("[x] Buy milk\nMore about milk\n- First"));
    EXPECT_EQ(listed[1].heading, QStringLiteral("Shopping"));
    EXPECT_EQ(listed[1].anchorID, QStringLiteral("h1"));
    EXPECT_EQ(Passages::place(listed[1]), QStringLiteral("Errands \u203A Shopping"));
    EXPECT_EQ(Passages::place(Passage{id, QString(), std::nullopt, std::nullopt, QStringLiteral("x")}), QString());
}

TEST(Passages, TheBestPassagesScoreAboveZeroAtMostThreeANoteWithinTheBudget)
{
    const auto passage = [](const QString &note, const QString &text) {
        return Passage{note, QStringLiteral("T"), std::nullopt, std::nullopt, text};
    };
    std::vector<Passage> all;
    for (int i = 0; i < 10; ++i)
        all.push_back(passage(QStringLiteral("a"), QStringLiteral("password %1").arg(i)));
    all.push_back(passage(QStringLiteral("b"), QStringLiteral("nothing here")));
    all.push_back(passage(QStringLiteral("c"), QStringLiteral("the router password is on the shelf")));
    all.push_back(passage(QStringLiteral("d"), QStringLiteral("passwords")));
    const QSet<QString> terms = Passages::words(QStringLiteral("Where did I put the router password?"));
    const std::vector<Passage> chosen = Passages::best(all, terms, Passages::budget);
    std::vector<QString> texts;
    for (const Passage &p : chosen)
        texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("the router password is on the shelf"),
                                           QStringLiteral("password 0"), QStringLiteral("password 1"),
                                           QStringLiteral("password 2"), QStringLiteral("passwords")}));
    // Within the budget exactly: "password 0" costs 10 + 1 + 8.
    EXPECT_EQ(Passages::best({passage(QStringLiteral("a"), QStringLiteral("password 0"))}, terms, 19).size(), 1u);
    EXPECT_TRUE(Passages::best({passage(QStringLiteral("a"), QStringLiteral("password 0"))}, terms, 18).empty());
}

TEST(Passages, SourcesAreTheCitedPassagesOnce)
{
    std::vector<Passage> three;
    for (int i = 1; i <= 3; ++i)
        three.push_back(Passage{QString::number(i), {}, {}, {}, QStringLiteral("p")});
    const std::vector<Passage> cited = NotesQuestions::sources({0, 2, 2, 9, -1}, three);
    ASSERT_EQ(cited.size(), 1u);
    EXPECT_EQ(cited[0].noteID, QStringLiteral("2"));
}

class NotesQuestionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        const QString book = resultOf(store->organization().createNotebook(QStringLiteral("Book"))).id;
        const DocNode doc(
            QStringLiteral("doc"), std::nullopt,
            std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                         std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                                      std::nullopt,
                                                                      QStringLiteral("The router password is taped "
                                                                                     "under the router shelf."))})});
        noteID = resultOf(store->notes().createNote(book, QStringLiteral("Router password"), doc)).id;
        // Words every note has describe none, so the library holds a second note.
        store->notes().createNote(book, QStringLiteral("Garden"), DocNode(QStringLiteral("doc"), std::nullopt,
            std::vector<DocNode>{DocNode(QStringLiteral("paragraph"))})).waitForFinished();
        KeywordTopicWriter writer(*store);
        TopicIndexer indexer(*store, writer, writer.modelName());
        while (indexer.pass(8).more) {
        }
    }

    std::unique_ptr<NoteStore> store;
    QString noteID;
    std::shared_ptr<testing::ScriptedModel> model = std::make_shared<testing::ScriptedModel>();

private:
    QTemporaryDir m_dir;
    int m_ticks = 0;
};

TEST_F(NotesQuestionsTest, AQuestionIsAnsweredFromNumberedPassages)
{
    ModelQuestionAnswering answering(model);
    NotesQuestions questions(*store, answering, nullptr);
    model->fallback = QStringLiteral(R"({"answer": "\n Under the shelf. \n", "sources": [1, 1, 4]})");
    const NotesAnswer answer = questions.answer(QStringLiteral("Where is the router password?"));
    EXPECT_EQ(answer.text, QStringLiteral("Under the shelf."));
    ASSERT_EQ(answer.sources.size(), 1u);
    EXPECT_EQ(answer.sources[0].noteTitle, QStringLiteral("Router password"));
    ASSERT_EQ(model->calls().size(), 1u);
    EXPECT_EQ(model->calls()[0].instructions, ModelQuestionAnswering::instructions());
    EXPECT_EQ(model->calls()[0].prompt,
              QStringLiteral("Passages:\n\n[1] Router password\nThe router password is taped under the router "
                             "shelf.\n\nQuestion: Where is the router password?"));

    // Only common or short words, or words no note has: answered without the model.
    for (const char *question : {"what is it?", "Where are the zebras?"})
        EXPECT_EQ(questions.answer(QString::fromUtf8(question)), (NotesAnswer{NotesQuestions::nothingFound, {}}));
    EXPECT_EQ(model->calls().size(), 1u);

    // An expander's words alone can lead to a search; its failure is ignored.
    struct Expander final : QueryExpanding {
        bool fail = false;
        bool isAvailable() const override { return true; }
        std::vector<QString> expand(const QString &) override
        {
            if (fail)
                throw ModelFailure(ModelFailure::Kind::unavailable);
            return {QStringLiteral("Router")};
        }
    } expander;
    NotesQuestions expanded(*store, answering, &expander);
    EXPECT_EQ(expanded.passages(QStringLiteral("what is it?")).size(), 1u);
    expander.fail = true;
    EXPECT_TRUE(expanded.passages(QStringLiteral("what is it?")).empty());

    model->failures[QStringLiteral("Passages")] = ModelFailure::Kind::declined;
    EXPECT_THROW(questions.answer(QStringLiteral("router password")), ModelFailure);
}

} // namespace
} // namespace tovra
