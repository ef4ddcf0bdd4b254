// The Ask Your Notes window's content over a small library, with a scripted model.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "TovraNotes/Shell/WindowCloseKeys.h"
#include "../Support/OnePoolThread.h"
#include "../Support/ScriptedModel.h"
#include "TovraPlatform/Continuation.h"

#include "TovraAI/Topics.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Views/Assistant/AskView.h"
#include "TovraStore/NoteStore.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

namespace {

// Builds a two-note library, indexes it, gives the service a scripted model and shows the view
// over both. The members are destroyed in reverse order of declaration, so the view goes before
// the service and store it was built on, and the store goes before its temporary directory. The
// pool setting is declared first so that it is in force before the other members exist and
// outlasts them.
class AskWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString book = resultOf(store->organization().createNotebook(QStringLiteral("Home"))).id;
        // The id is kept so the first test can check that a clicked source opens this very note.
        router = resultOf(store->notes().createNote(book, QStringLiteral("Router"), paragraphs({QStringLiteral(
                                                  "The router password is taped under the router shelf.")})))
                     .id;
        // Words every note has describe none, so the library holds a second note.
        store->notes().createNote(book, QStringLiteral("Garden"), paragraphs({QStringLiteral("Tomatoes")})).waitForFinished();
        KeywordTopicWriter writer(*store);
        TopicIndexer indexer(*store, writer, writer.modelName());
        // Passes repeat until one reports nothing more, so both notes are indexed before a
        // question is asked.
        while (indexer.pass(8).more) {
        }
        // The reply names its source by number. The first test expects that 1 to come back as a
        // single button titled "Router".
        model->fallback = QStringLiteral(R"({"answer": "It is under the shelf.", "sources": [1]})");
        ai->setLanguageModel(model);
        // The callback records the link instead of opening a note, so a test can count the opens
        // and read the note id.
        view = std::make_unique<AskView>(*ai, *store, [this](const NoteLink &link) { opened.push_back(link); });
        view->resize(560, 640);
        view->show();
    }
    // Replaces whatever the field holds and presses Return. It doesn't wait for an answer; callers
    // do that with asking().
    void type(const QString &text)
    {
        view->questionField()->setText(text);
        QTest::keyClick(view->questionField(), Qt::Key_Return);
    }

    // Every pool job on one thread, as on a one-core machine.
    const test::OnePoolThread onePool;
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    std::unique_ptr<AIService> ai = std::make_unique<AIService>(*store);
    std::shared_ptr<tovra::testing::ScriptedModel> model = std::make_shared<tovra::testing::ScriptedModel>();
    std::unique_ptr<AskView> view;
    std::vector<NoteLink> opened;
    QString router;
};

} // namespace

TEST_F(AskWindow, AQuestionIsListedAtOnceAndItsAnswerOpensItsSource)
{
    EXPECT_EQ(view->shownPage(), QStringLiteral("empty"));
    EXPECT_FALSE(view->askButton()->isEnabled());
    // A question of spaces alone adds no exchange, even though Return is pressed.
    type(QStringLiteral("   "));
    EXPECT_TRUE(view->exchanges().empty());

    // The first answer is held until the window has been looked at while it is asked: on one
    // core the answer may otherwise come back while the keys are still being handled.
    struct Gate {
        // The hook below copies the shared pointer, so these members stay valid for as long as the
        // model holds the hook, whichever thread runs it.
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    model->beforeReply = [gate] {
        std::unique_lock lock(gate->mutex);
        // The predicate covers a wake without cause and a gate opened before the wait began. Once
        // open, the gate stays open, so the later questions in this test pass straight through the
        // same hook.
        gate->opened.wait(lock, [&] { return gate->open; });
    };
    type(QStringLiteral("  Where is the router password?  "));
    // There is no wait before this check: the exchange must be listed by the key press itself,
    // with its question trimmed and the field cleared.
    ASSERT_EQ(view->exchanges().size(), 1u);
    EXPECT_EQ(view->exchanges()[0].question, QStringLiteral("Where is the router password?"));
    EXPECT_TRUE(view->questionField()->text().isEmpty());
    EXPECT_TRUE(view->asking());
    EXPECT_EQ(view->shownPage(), QStringLiteral("exchanges"));
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("reading")));
    // A second question waits in the field.
    type(QStringLiteral("And the guest network?"));
    // While an answer is pending, Return neither adds an exchange nor clears the field.
    EXPECT_EQ(view->exchanges().size(), 1u);
    EXPECT_EQ(view->questionField()->text(), QStringLiteral("And the guest network?"));
    {
        // The flag changes under the mutex, so the waiting thread can't miss it between its check
        // and its sleep. The block ends before the notification, so the woken thread needn't wait
        // for the lock.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();

    awaitUntil([&] { return !view->asking(); });
    // The answer is absent until it arrives, so this must hold before the lines below dereference
    // it.
    ASSERT_TRUE(view->exchanges()[0].answer);
    EXPECT_EQ(view->exchanges()[0].answer->text, QStringLiteral("It is under the shelf."));
    const QList<QPushButton *> sources = view->sourceButtons(0);
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0]->toolTip(), QStringLiteral("Open this note"));
    EXPECT_EQ(sources[0]->findChild<QLabel *>(QStringLiteral("sourceTitle"))->text(), QStringLiteral("Router"));
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("ask-window.png")));
    sources[0]->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].noteID, router);

    // An answer from nothing found shows no sources; a refusal and other failures read differently.
    view->questionField()->clear();
    type(QStringLiteral("Where are the zebras?"));
    awaitUntil([&] { return !view->asking(); });
    // The scripted reply still says "It is under the shelf." with source 1. Seeing this sentence
    // and no buttons shows that the reply wasn't used.
    EXPECT_EQ(view->exchanges()[1].answer->text, QStringLiteral("I couldn't find anything about that in your notes."));
    EXPECT_TRUE(view->sourceButtons(1).empty());
    // The second failure overwrites this one under the same key and the map is cleared afterwards,
    // so each question meets at most one failure.
    model->failures[QStringLiteral("Passages")] = ModelFailure::Kind::declined;
    type(QStringLiteral("router password"));
    awaitUntil([&] { return !view->asking(); });
    EXPECT_EQ(view->exchanges()[2].failure, QStringLiteral("The on-device model declined to answer this."));
    model->failures[QStringLiteral("Passages")] = ModelFailure::Kind::unavailable;
    type(QStringLiteral("router password"));
    awaitUntil([&] { return !view->asking(); });
    EXPECT_EQ(view->exchanges()[3].failure,
              QStringLiteral("The on-device model couldn't answer right now. Try again in a moment."));

    // What the user typed and what the notes say are shown as written, never read as markup.
    model->failures.clear();
    // The words still match the Router note, so this row has an answer and a source as well as its
    // question.
    type(QStringLiteral("<b>router</b> password"));
    awaitUntil([&] { return !view->asking(); });
    // A row that an answer replaced is deleted later, which a wait from inside the test never
    // reaches: deliver those deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QWidget *> rows = view->findChildren<QWidget *>(QStringLiteral("exchange"));
    // One row for each question asked: router, zebras, the declined one, the unavailable one and
    // the one with markup. The blank and the waiting question made none.
    ASSERT_EQ(rows.size(), 5);
    int shown = 0;
    for (QLabel *label : rows.back()->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->text() == QStringLiteral("From"))
            continue; // our own heading
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_GE(shown, 4) << "the question, the answer, and a source's title and excerpt";
}

// Escape and Ctrl+W close the window from its empty question field, where it waits; a question
// half typed keeps it.
TEST_F(AskWindow, EscapeAndCtrlWCloseItFromTheEmptyQuestionField)
{
    QObject keys;
    WindowCloseKeys::install(&keys);
    // Both tuples need the same type for the list to be deduced. A bare Qt::ControlModifier would
    // be a single flag and not a Qt::KeyboardModifiers, hence the explicit conversions.
    for (const auto &[name, key, modifiers] : {std::tuple{"Escape", Qt::Key_Escape, Qt::KeyboardModifiers()},
                                               std::tuple{"Ctrl+W", Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        SCOPED_TRACE(name);
        // The first round ends with the window closed, so the second must show it again.
        view->show();
        view->activateWindow();
        // A widget has keyboard focus only in an active window, so activation is awaited before
        // focus is set and checked.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->questionField()->setFocus();
        awaitUntil([&] { return view->questionField()->hasFocus(); });
        QTest::keyClicks(view->questionField(), QStringLiteral("where"));
        QTest::keyClick(view->questionField(), key, modifiers);
        EXPECT_TRUE(view->isVisible()) << "a question half typed keeps the window";
        view->questionField()->clear();
        QTest::keyClick(view->questionField(), key, modifiers);
        EXPECT_FALSE(view->isVisible());
    }
}

TEST_F(AskWindow, WithoutAModelTheWindowSaysSoAndAsksNothing)
{
    // The model is swapped after the view was built, so the page must follow a change in the
    // service and not just its state at construction.
    ai->setLanguageModel(std::make_shared<NoLanguageModel>());
    EXPECT_EQ(view->shownPage(), QStringLiteral("unavailable"));
    EXPECT_EQ(view->unavailableText()->text(), QStringLiteral("The assistant isn't available on this device."));
    view->questionField()->setText(QStringLiteral("Where is the router password?"));
    EXPECT_FALSE(view->askButton()->isEnabled());
    // Return is a second way to ask besides the button, so it is tried even though the button is
    // disabled.
    QTest::keyClick(view->questionField(), Qt::Key_Return);
    EXPECT_TRUE(view->exchanges().empty());
    EXPECT_TRUE(model->calls().empty());
    // Nothing claims a model that isn't there.
    const auto *footer = view->findChild<QLabel *>(QStringLiteral("footer"));
    ASSERT_TRUE(footer);
    // isVisibleTo() tells whether the label would show if the window did, so this checks the
    // label's own hidden state and not the window's.
    EXPECT_FALSE(footer->isVisibleTo(view.get()));
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("ask-window-unavailable.png")));
}

TEST(AskExcerpts, SourcesAreTitledAndCutAt160Characters)
{
    // The limit is inclusive: 160 characters come back unchanged, while 161 become the first 160
    // and an ellipsis.
    EXPECT_EQ(AskView::excerpt(QString(160, QLatin1Char('a'))), QString(160, QLatin1Char('a')));
    EXPECT_EQ(AskView::excerpt(QString(161, QLatin1Char('a'))), QString(160, QLatin1Char('a')) + QStringLiteral("…"));
    // An empty title falls back to "Untitled". When the third field is set, it follows the title
    // after a › sign.
    EXPECT_EQ(AskView::sourceTitle(Passage{QStringLiteral("n"), QString(), std::nullopt, std::nullopt, QStringLiteral("x")}),
              QStringLiteral("Untitled"));
    EXPECT_EQ(AskView::sourceTitle(Passage{QStringLiteral("n"), QStringLiteral("Trip"), QStringLiteral("Packing"),
                                           QStringLiteral("h1"), QStringLiteral("x")}),
              QStringLiteral("Trip \u203A Packing"));
}
