/*
 * Runs an EditorSession against a real AppModel on a temporary store and checks what it loads,
 * when it notifies and what reaches the store. A typical test writes a note straight into the
 * store, awaits load(), then changes the session or its text view and reads the result from the
 * session, the model's controllers or the store. Where order matters, the tests fix it themselves:
 * a held reader stalls a load, a manual timer decides when an autosave runs, and unfinished
 * promises let answers come back in a chosen order. Sessions are closed before they go, because
 * opening a note also registers it with the model's saving.
 */
#include "TestSupport.h"

#include "TovraPaperModel/PaperModel.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TextStructure.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtTest/QSignalSpy>

using namespace tovra;
using namespace tovra::test;

// A result without a value means that the text has no line break, so it is an ordinary title. With
// a break, blank lines before the title are skipped: "\n \t\nTitle\nbody" loses its first two
// lines and gives "Title" and "body".
TEST(TitleSplit, KeepsTheFirstNonBlankLineTrimmedAndTheRestAsItIs)
{
    struct Case {
        QString text;
        // No value expects no split at all, and rest is then not compared. An empty string differs
        // from that: a lone "\n" does split, into an empty title and an empty rest.
        std::optional<QString> title;
        QString rest;
    };
    // The line, paragraph and page separators count as breaks too, and those left in the rest come
    // out as "\n": "B\fC" becomes "B\nC". The literal with \x0b is cut in two because a hex escape
    // takes as many hex digits as follow, and the B after it would be read as one.
    const std::vector<Case> cases{
        {QStringLiteral("  One line  "), std::nullopt, {}},
        {QStringLiteral("Title\nbody"), QStringLiteral("Title"), QStringLiteral("body")},
        {QStringLiteral(" Title \n  body \nmore"), QStringLiteral("Title"), QStringLiteral("  body \nmore")},
        {QStringLiteral("\n \t\nTitle\nbody"), QStringLiteral("Title"), QStringLiteral("body")},
        {QStringLiteral("\n"), QString(), QString()},
        {QStringLiteral("A\r\nB"), QStringLiteral("A"), QStringLiteral("B")},
        {QStringLiteral("A") + QChar(0x2028) + QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")},
        {QStringLiteral("A\x0b") + QStringLiteral("B\fC"), QStringLiteral("A"), QStringLiteral("B\nC")},
    };
    for (const Case &c : cases) {
        const auto split = EditorSession::splitTitle(c.text);
        // Stops the test on a mismatch, so that further down the split and the expected title are
        // known to both have a value when they are dereferenced.
        ASSERT_EQ(split.has_value(), c.title.has_value()) << c.text.toStdString();
        if (!split)
            continue;
        EXPECT_EQ(split->title, *c.title) << c.text.toStdString();
        EXPECT_EQ(split->rest, c.rest) << c.text.toStdString();
    }
}

namespace {

// Keeps the store's reader busy until released (at the latest at the end of the scope), so
// that a read waits for it.
class ReaderHold {
public:
    // The constructor returns at once; it is the queued task that blocks, on a semaphore that
    // starts at zero. Reads asked for after this line stand behind that task.
    explicit ReaderHold(NoteStore &store) : m_gate(std::make_shared<std::binary_semaphore>(0))
    {
        // The task takes its own share of the semaphore, so the semaphore outlives this object if
        // the task is still running when the scope ends.
        store.reader().queue().async([gate = m_gate] { gate->acquire(); });
    }
    ~ReaderHold() { release(); }
    // May be called more than once. The first call finds m_released false and opens the gate; the
    // destructor's call then finds it true and does nothing. A binary semaphore holds at most one,
    // so a second release must not happen.
    void release()
    {
        if (!std::exchange(m_released, true))
            m_gate->release();
    }

private:
    std::shared_ptr<std::binary_semaphore> m_gate;
    bool m_released = false;
};

// Gives each test its own store in a temporary directory and an AppModel on top of it.
class Session : public ::testing::Test {
protected:
    // Writes the note directly to the store, with no session involved, and names no notebook. The
    // tests that need the notebook read it back from the session's note.
    QString make(const QString &title, const DocNode &document)
    {
        auto made = model.store().notes().createNote(std::nullopt, title, document);
        await(made);
        return resultOf(made).id;
    }
    // Waits until the load has ended, not until it has succeeded: a note that can't be opened also
    // comes back from here, in the failed phase. Tests that use the editor view rely on the ready
    // phase.
    std::unique_ptr<EditorSession> opened(const QString &id)
    {
        auto session = std::make_unique<EditorSession>(id);
        await(session->load(model.editorHost(), 15, false));
        return session;
    }
    // Builds one paragraph whose only text, "see", carries a link to the target note. Saving it is
    // what makes the target list a backlink, and "see" is the snippet that the backlink shows.
    static DocNode linking(const QString &target)
    {
        Attrs href{{QStringLiteral("href"), JSONValue(QStringLiteral("tovranotes://note/") + target)}};
        return DocNode(QStringLiteral("doc"), std::nullopt,
                       std::vector<DocNode>{DocNode(
                           QStringLiteral("paragraph"), std::nullopt,
                           std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                        std::vector<MarkNode>{MarkNode(QStringLiteral("link"), href)},
                                                        QStringLiteral("see"))})});
    }

    // Declared before the model, so it is destroyed after it: the directory stays in place while
    // the store is still open.
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
};

} // namespace

TEST_F(Session, APastedSecondLineGoesToTheBodyAndAOneLineTitleIsNotTrimmed)
{
    const QString id = make(QStringLiteral("Old"), paragraphs({QStringLiteral("Body")}));
    auto session = opened(id);
    ASSERT_EQ(session->phase(), EditorSession::Phase::ready);
    // The spy starts after the load, so the title set by opening the note isn't counted.
    QSignalSpy titles(session.get(), &EditorSession::titleDidChange);
    session->titleChanged(QStringLiteral("  Padded  "));
    EXPECT_EQ(session->title(), QStringLiteral("  Padded  "));
    session->titleChanged(QStringLiteral("  Padded  "));
    EXPECT_EQ(titles.count(), 1) << "the same title again notifies no one";

    // With a line break the title is trimmed, so "First " loses its space, while the one-line "
    // Padded  " above kept its spaces.
    session->titleChanged(QStringLiteral("First \nSecond"));
    EXPECT_EQ(session->title(), QStringLiteral("First"));
    // The pasted rest becomes a paragraph of its own in front of the old body, which makes two
    // blocks. The test waits for them and doesn't expect them by the time titleChanged returns.
    awaitUntil([&] { return session->editorView()->snapshot().blocks().size() == 2; });
    const std::vector<Block> blocks = session->editorView()->blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].plainText(), QStringLiteral("Second"));
    EXPECT_EQ(blocks[1].plainText(), QStringLiteral("Body"));
    session->close();
}

// A refresh compares the ids and titles of the new list with those of the old one, and on a match
// keeps the old list and stays silent. The cost is that a snippet can lag behind the store until
// an id or a title changes.
TEST_F(Session, AListIsReplacedOnlyWhenItsIdsOrTitlesChange)
{
    const QString target = make(QStringLiteral("Target"), paragraphs({QStringLiteral("x")}));
    const QString source = make(QStringLiteral("Source"), linking(target));
    auto session = opened(target);
    QSignalSpy changes(session.get(), &EditorSession::backlinksChanged);
    await(session->refreshBacklinks(model.editorHost()));
    ASSERT_EQ(session->backlinks().size(), 1u);
    EXPECT_EQ(session->backlinks().front().id, source);
    EXPECT_EQ(changes.count(), 1);

    // Only the snippet differs: the list stays as it was.
    DocNode more = linking(target);
    (*more.content)[0].content->push_back(DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt,
                                                  QStringLiteral(" and more")));
    // The source now reads "see and more". That the snippet is still "see" after the refresh shows
    // that the old list was kept, not replaced without a signal.
    await(model.store().notes().saveDocument(source, more));
    await(session->refreshBacklinks(model.editorHost()));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(session->backlinks().front().snippet, QStringLiteral("see"));

    // A new title is a difference that counts, so this refresh replaces the list and brings the
    // second notification.
    await(model.store().notes().updateTitle(source, QStringLiteral("Renamed")));
    await(session->refreshBacklinks(model.editorHost()));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(session->backlinks().front().title, QStringLiteral("Renamed"));

    // The related notes never exceed the limit.
    model.ai().relatedFinder = [](const QString &, int) {
        // The finder ignores the limit it is passed and returns twelve notes with ids of their
        // own, so it is the session that has to cut the list down.
        std::vector<NoteSummary> many(12);
        for (int i = 0; i < 12; ++i)
            many[i].id = QString::number(i);
        return QtFuture::makeReadyFuture(many);
    };
    await(session->refreshRelated(model.editorHost()));
    EXPECT_EQ(session->related().size(), std::size_t(EditorSession::relatedLimit));
    session->close();
}

// Asked again before the first answer came (the service's status moved), the lists keep the
// newest answer, whichever comes last.
TEST_F(Session, AnOlderAnswerNeverReplacesTheNewestOne)
{
    const QString id = make(QStringLiteral("Kayak trip"), paragraphs({QStringLiteral("fjord")}));
    auto session = opened(id);
    // Holds one unfinished promise for each question, in the order asked. They are shared pointers
    // because a QPromise can't be copied, while the helpers need to pass it around.
    std::vector<std::shared_ptr<QPromise<std::vector<NoteSummary>>>> asked;
    model.ai().relatedFinder = [&asked](const QString &, int) {
        asked.push_back(std::make_shared<QPromise<std::vector<NoteSummary>>>());
        // Started but not finished, so the session's refresh stays pending until the test answers
        // it.
        asked.back()->start();
        return asked.back()->future();
    };
    const auto answer = [](const std::shared_ptr<QPromise<std::vector<NoteSummary>>> &promise,
                           std::vector<NoteSummary> notes) {
        promise->addResult(std::move(notes));
        promise->finish();
    };
    NoteSummary fjord;
    fjord.id = ID::make();
    fjord.title = QStringLiteral("Fjord rental");
    // The two ways in which a late answer could spoil the list: an empty result that would clear
    // it, and an exception that might be handled as an empty result.
    const struct {
        const char *name;
        std::function<void(const std::shared_ptr<QPromise<std::vector<NoteSummary>>> &)> older;
    } cases[] = {
        {"an older answer with nothing", [&](const auto &promise) { answer(promise, {}); }},
        {"an older failure", [](const auto &promise) {
             promise->setException(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
             promise->finish();
         }},
    };
    for (const auto &[name, older] : cases) {
        SCOPED_TRACE(name);
        // Forgets the promises of the case before, so that index 0 is again the older question and
        // index 1 the newer one.
        asked.clear();
        QFuture<void> first = session->refreshRelated(model.editorHost());
        QFuture<void> second = session->refreshRelated(model.editorHost());
        ASSERT_EQ(asked.size(), 2u);
        // The newer question is answered first and fills the list. Only then does the older one
        // end, which must still finish its own future, or the await on it would not return.
        answer(asked[1], {fjord});
        await(second);
        older(asked[0]);
        await(first);
        ASSERT_EQ(session->related().size(), 1u);
        EXPECT_EQ(session->related().front().title, QStringLiteral("Fjord rental"));
        // The next question's answer is taken again.
        QFuture<void> third = session->refreshRelated(model.editorHost());
        // A third question shows that dropping a stale answer doesn't block later ones. Its empty
        // answer also clears the list, so the next case can't pass on a title left over from this
        // one.
        ASSERT_EQ(asked.size(), 3u);
        answer(asked[2], {});
        await(third);
        EXPECT_TRUE(session->related().empty());
    }
    session->close();
}

// Pending anchors live in the shared presentation controller and name their note, so a session may
// take only the one that carries its own id.
TEST_F(Session, APendingAnchorWaitsForItsNoteAndTheKeptOutNotebookLosesTheAssistant)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("x")}));
    const QString other = make(QStringLiteral("Other"), paragraphs({QStringLiteral("y")}));
    // Set before the session opens, because loading is one of the moments at which a session looks
    // for a pending anchor.
    model.presentation().setPendingAnchor(PresentationController::PendingAnchor{other, QStringLiteral("h")});
    auto session = opened(id);
    ASSERT_TRUE(model.presentation().pendingAnchor()) << "another note's anchor is left alone";
    // This anchor has the right note but a heading that isn't there. It is cleared all the same,
    // before revealPendingAnchor returns, so it can't fire again at a later opening.
    model.presentation().setPendingAnchor(PresentationController::PendingAnchor{id, QStringLiteral("gone")});
    session->revealPendingAnchor();
    EXPECT_FALSE(model.presentation().pendingAnchor()) << "taken even when the heading no longer exists";

    EXPECT_TRUE(session->assistantOffered());
    EXPECT_FALSE(session->isTrashed());
    // Passing true keeps the notebook away from the assistant. The session's answer is checked
    // after reloadNotebook, which brings it up to date with the note's row and the policy.
    await(model.ai().setNotebook(session->note()->notebookID, true));
    await(session->reloadNotebook(model.editorHost()));
    EXPECT_FALSE(session->assistantOffered());
    session->close();
}

// The load of a paper document ends normally for the caller; the failure shows in the phase, the
// general message and the absence of an editor view.
TEST_F(Session, APaperNoteCannotBeOpenedYet)
{
    const QString id = make(QStringLiteral("Ink"),
                            PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    auto session = opened(id);
    EXPECT_EQ(session->phase(), EditorSession::Phase::failed);
    EXPECT_EQ(session->failureMessage(), QStringLiteral("This note couldn't be opened."));
    EXPECT_FALSE(session->editorView());
}

// Takes an exception pointer, so the message depends on the type that was thrown. The two numbers
// of documentTooNew are the version found and the newest one that can be read: 20 and 19 give
// "document v20" and "up to v19". An exception that isn't a store error gets the general text, and
// its own "disk" is not shown.
TEST(SessionFailure, EachStoreErrorHasItsMessage)
{
    const auto text = [](auto error) { return EditorSession::failureText(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(StoreError::documentTooNew(QStringLiteral("n"), 20, 19)),
              QStringLiteral("This note was saved by a newer version of TovraNotes (document v20; this version reads "
                             "up to v19). Update TovraNotes to open it. Nothing was changed."));
    EXPECT_EQ(text(StoreError::invalidDocument(QStringLiteral("n"))),
              QStringLiteral("This note's contents couldn't be read safely, so it wasn't opened and nothing was "
                             "changed."));
    EXPECT_EQ(text(std::runtime_error("disk")), QStringLiteral("This note couldn't be opened."));
}

// Closing can't stop a read that is already queued, so the session has to ignore the result when
// it arrives. Both futures must still finish, or their callers would wait for ever.
TEST_F(Session, ASecondLoadWaitsForTheFirstAndACloseDuringTheReadDropsIt)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("x")}));
    EditorSession session(id);
    // The read waits until the close has happened.
    ReaderHold hold(model.store());
    QFuture<void> first = session.load(model.editorHost(), 15, false);
    QFuture<void> second = session.load(model.editorHost(), 15, false);
    // The id counts as opening from the call of load, before the read has produced anything.
    EXPECT_TRUE(model.tasks().opening().count(id));
    session.close();
    hold.release();
    // By now the gate is open and the read does take place, so what follows checks that its result
    // was dropped and not merely late.
    await(first);
    await(second);
    EXPECT_EQ(session.phase(), EditorSession::Phase::loading) << "the read's result is dropped";
    EXPECT_FALSE(session.editorView());
    EXPECT_FALSE(model.tasks().opening().count(id));
    // A dropped load must not register an autosaver, since no editor exists whose edits it could
    // save.
    EXPECT_TRUE(model.saving().autosaverIDs().empty());

    // Loading again after the close builds the editor; a further close and load keep it.
    await(session.load(model.editorHost(), 15, false));
    ASSERT_EQ(session.phase(), EditorSession::Phase::ready);
    // Kept as a bare pointer to compare later: the session builds its editor view once and holds
    // on to it through close and load.
    NoteEditorView *editor = session.editorView();
    session.close();
    await(session.load(model.editorHost(), 15, false));
    EXPECT_EQ(session.editorView(), editor);
    session.close();
}

TEST_F(Session, AnAssistantCommandWorksOnTheSelectionAndATitleOnTheWholeNote)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("One"), QStringLiteral("Two"),
                                                                QStringLiteral("Three")}));
    auto session = opened(id);
    TovraTextView &text = session->editorView()->textView();
    ASSERT_TRUE(text.delegate().offersAssistant()) << "the notebook isn't kept out";
    QSignalSpy requests(session.get(), &EditorSession::assistantRequestChanged);
    // Paragraphs end in a newline, so "One" takes offsets 0 to 3 and "Two" starts at 4. Offset 5
    // with length 2 is therefore "wo", and the request still carries the whole paragraph "Two".
    text.selection().setSelectedRange(TextRange(5, 2)); // inside "Two"
    text.delegate().runAssistant(AssistantCommand::summarize);
    ASSERT_TRUE(session->assistantRequest());
    // Copied, because the next command replaces the request held by the session and the two ids
    // are compared below.
    const AssistantRequest summary = *session->assistantRequest();
    EXPECT_EQ(summary.command, AssistantCommand::summarize);
    EXPECT_TRUE(summary.isSelection);
    ASSERT_EQ(summary.blocks.size(), 1u);
    EXPECT_EQ(summary.blocks[0].plainText(), QStringLiteral("Two"));

    // The selection is still set here. A title command ignores it and takes all three paragraphs.
    text.delegate().runAssistant(AssistantCommand::title);
    const AssistantRequest title = *session->assistantRequest();
    EXPECT_FALSE(title.isSelection);
    EXPECT_EQ(title.blocks.size(), 3u);
    EXPECT_NE(title.id, summary.id);
    // With an empty selection, a command that would otherwise use the selection falls back to the
    // whole note.
    text.selection().setSelectedRange(TextRange(0, 0));
    text.delegate().runAssistant(AssistantCommand::actionItems);
    EXPECT_FALSE(session->assistantRequest()->isSelection);
    EXPECT_EQ(session->assistantRequest()->blocks.size(), 3u);
    // Assigns the request that is already there. Together with the three commands before it this
    // makes four signals, so the setter doesn't compare old and new.
    session->setAssistantRequest(session->assistantRequest());
    EXPECT_EQ(requests.count(), 4) << "every assignment notifies";

    // Kept out, the text view has no assistant action; let in again, it has.
    session->applyAIPolicy({session->note()->notebookID});
    EXPECT_FALSE(text.delegate().offersAssistant());
    session->applyAIPolicy({});
    EXPECT_TRUE(text.delegate().offersAssistant());
    session->close();
}

// The context of the task sheet comes from the active editor, not from the text view in which the
// action was called.
TEST_F(Session, TheNewTaskActionAsksForTheTaskSheetOfTheActiveNote)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("x")}));
    auto session = opened(id);
    model.activeEditor().setSession(nullptr);
    session->editorView()->textView().delegate().newTask();
    ASSERT_TRUE(model.presentation().taskDialog()) << "no active editor: a task with no note";
    EXPECT_EQ(model.presentation().taskDialog()->context, TaskDialogRequest::Context::global());
    // Clears the first request, so that the next check can't be met by the sheet that is already
    // there.
    model.presentation().setTaskDialog(std::nullopt);
    model.activeEditor().setSession(session.get());
    session->editorView()->textView().delegate().newTask();
    ASSERT_TRUE(model.presentation().taskDialog());
    const PresentationController::TaskDialogRequest &request = *model.presentation().taskDialog();
    EXPECT_EQ(request.origin, TaskDialogRequest::Origin::main);
    // The caret is in the first paragraph, index 0, so the place for the task is 1, just behind
    // it.
    EXPECT_EQ(request.context, TaskDialogRequest::Context::note(id, 1)) << "after the caret's paragraph";
    // The session is destroyed before the fixture's model, so it is taken out of the active editor
    // first.
    model.activeEditor().setSession(nullptr);
    session->close();
}

TEST_F(Session, ValuesNotifyOnlyWhenTheyChangeAndThePhaseOnEveryAssignment)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("x")}));
    auto session = opened(id);
    QSignalSpy vim(session.get(), &EditorSession::vimStatusChanged);
    VimStatus status;
    status.ruler = QStringLiteral("1,1");
    // The numbers are running totals. Setting the same status twice leaves the count at 1,
    // clearing it makes 2, clearing it again adds nothing, and setting it once more makes 3.
    const std::vector<std::pair<std::optional<VimStatus>, int>> steps{
        {status, 1}, {status, 1}, {std::nullopt, 2}, {std::nullopt, 2}, {status, 3}};
    for (const auto &[next, notified] : steps) {
        session->setVimStatus(next);
        EXPECT_EQ(vim.count(), notified);
    }
    // Changes one field at a time. Setting the changed copy and then the original gives two
    // signals; if the comparison left that field out, both calls would look like no change and the
    // count would stand still.
    for (auto change : std::vector<std::function<void(VimStatus &)>>{
             [](VimStatus &s) { s.mode = VimMode::Insert; },
             [](VimStatus &s) { s.commandLine = QStringLiteral(":w"); },
             [](VimStatus &s) { s.message = VimMessage(QStringLiteral("E492"), true); },
             [](VimStatus &s) { s.modeMessage = QStringLiteral("-- INSERT --"); },
             [](VimStatus &s) { s.pending = QStringLiteral("d"); },
             [](VimStatus &s) { s.ruler = QStringLiteral("2,1"); }}) {
        VimStatus other = status;
        change(other);
        const int before = vim.count();
        session->setVimStatus(other);
        session->setVimStatus(status);
        EXPECT_EQ(vim.count(), before + 2) << "each field counts";
    }

    // The same note row read again notifies no one; a changed one does.
    QSignalSpy notes(session.get(), &EditorSession::noteChanged);
    // The row in the store hasn't changed, so the reread note equals the one held and no signal is
    // sent.
    await(session->reloadNotebook(model.editorHost()));
    EXPECT_EQ(notes.count(), 0);
    await(model.store().notes().updateTitle(id, QStringLiteral("Renamed")));
    await(session->reloadNotebook(model.editorHost()));
    EXPECT_EQ(notes.count(), 1);
    session->close();

    // A note that fails twice tells the phase twice.
    EditorSession missing(QStringLiteral("0190a000-0000-7000-8000-000000000000"));
    QSignalSpy phases(&missing, &EditorSession::phaseChanged);
    await(missing.load(model.editorHost(), 15, false));
    await(missing.load(model.editorHost(), 15, false));
    EXPECT_EQ(missing.failureMessage(), QStringLiteral("This note no longer exists."));
    // Each attempt assigns the failed phase once. The second assignment changes nothing but is
    // still announced, so that a listener learns that the retry has ended.
    EXPECT_EQ(phases.count(), 2);
}

// A task and an anchor may be pending for the same note, but one opening reveals only one of them.
// The task goes first and the anchor stays for the next opening.
TEST_F(Session, ARevealThatFindsNothingBeepsAndAPendingTaskGoesBeforeAnAnchor)
{
    Attrs heading{{QStringLiteral("level"), JSONValue(1)}, {QStringLiteral("anchorId"), JSONValue(QStringLiteral("h1"))}};
    DocNode document = paragraphs({QStringLiteral("Intro")});
    document.content->push_back(DocNode(QStringLiteral("heading"), heading,
                                        std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                     std::nullopt, std::nullopt,
                                                                     QStringLiteral("Section"))}));
    const QString id = make(QStringLiteral("Note"), document);
    int beeps = 0;
    // The opened helper doesn't fit here: alertSound has to be in place before the load, because
    // the load itself schedules the reveal that may beep.
    const auto open = [&] {
        auto session = std::make_unique<EditorSession>(id);
        session->alertSound = [&] { ++beeps; };
        await(session->load(model.editorHost(), 15, false));
        // Reveals run on the next turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return session;
    };

    // Both name this note, and only the heading "h1" exists in it. So the first opening beeps for
    // the missing task, and the second finds the heading and stays quiet.
    model.presentation().setPendingTask(PresentationController::PendingTask{id, QStringLiteral("no-such-task")});
    model.presentation().setPendingAnchor(PresentationController::PendingAnchor{id, QStringLiteral("h1")});
    auto first = open();
    EXPECT_FALSE(model.presentation().pendingTask());
    EXPECT_TRUE(model.presentation().pendingAnchor()) << "only the task is revealed";
    EXPECT_EQ(beeps, 1) << "the note holds no such task";
    first->close();

    auto second = open();
    EXPECT_FALSE(model.presentation().pendingAnchor());
    EXPECT_EQ(beeps, 1) << "the heading was found";
    model.presentation().setPendingAnchor(PresentationController::PendingAnchor{id, QStringLiteral("gone")});
    second->revealPendingAnchor();
    // The anchor is taken at once but the search runs later, so the second beep has to be waited
    // for.
    awaitUntil([&] { return beeps == 2; });
    second->close();
}

// The future outlives the session here. When the read ends it must find the session gone, leave it
// alone and still finish.
TEST_F(Session, ASessionGoneDuringTheReadLeavesItsNoteNoLongerOpening)
{
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("x")}));
    ReaderHold hold(model.store());
    QFuture<void> load;
    {
        EditorSession session(id);
        load = session.load(model.editorHost(), 15, false);
        session.close();
    }
    // Checked while the reader is still held: the note stops counting as opening through the close
    // and the end of the session, not through the end of the read.
    EXPECT_FALSE(model.tasks().opening().count(id));
    hold.release();
    await(load);
    EXPECT_TRUE(model.saving().autosaverIDs().empty());
}

TEST_F(Session, AReopenShowsTheUnsavedTextAndTitleAndTheAutosaverKeepsItsBase)
{
    auto log = std::make_shared<ManualTimer::Log>();
    // Set before the first opening, because the load creates the autosaver. With a manual timer no
    // save runs by itself, so the typed text stays unsaved for the whole test.
    model.saving().setTimerFactory([log] { return std::make_unique<ManualTimer>(log); });
    const QString id = make(QStringLiteral("Stored"), paragraphs({QStringLiteral("x")}));
    auto first = opened(id);
    NoteAutosaver *autosaver = model.saving().existingAutosaver(id);
    ASSERT_TRUE(autosaver);
    // A marker that no load would come up with, so a second load that set the base anew would
    // show.
    autosaver->basedOn = 4242;

    // Typing goes on in the first editor while the second reads the note.
    EditorSession second(id);
    // Holds the second session's read back until the typing below is done. The stored row it then
    // gets still says "Stored" and "x", so the newer text can only come from the unsaved edits.
    ReaderHold hold(model.store());
    QFuture<void> load = second.load(model.editorHost(), 15, false);
    first->editorView()->textView().insertText(QStringLiteral("typed "));
    first->titleChanged(QStringLiteral("Typed title"));
    hold.release();
    await(load);
    ASSERT_EQ(second.phase(), EditorSession::Phase::ready);
    // The caret was at the start, so "typed " stands in front of the stored "x".
    EXPECT_EQ(second.editorView()->textView().string(), QStringLiteral("typed x\n"));
    EXPECT_EQ(second.title(), QStringLiteral("Typed title"));
    // The pending edits were made on the older base. Moving it to the row just read would make
    // them look like edits of that newer row.
    EXPECT_EQ(autosaver->basedOn, 4242) << "the base of the unsaved edits stays";
    second.close();
    first->close();
}

// Words are counted again when a save contains the document. A save with only a new title has
// nothing to count.
TEST_F(Session, ATitleOnlySaveLeavesTheWordCountAndADocumentSaveRecountsIt)
{
    auto log = std::make_shared<ManualTimer::Log>();
    model.saving().setTimerFactory([log] { return std::make_unique<ManualTimer>(log); });
    const QString id = make(QStringLiteral("Note"), paragraphs({QStringLiteral("one two")}));
    auto session = opened(id);
    // The first count arrives some time after the load, so it is waited for before it serves as
    // the starting value.
    awaitUntil([&] { return session->wordCount() == 2; });
    NoteAutosaver *autosaver = model.saving().existingAutosaver(id);
    ASSERT_TRUE(autosaver);

    session->titleChanged(QStringLiteral("Renamed"));
    ASSERT_TRUE(fire(*log));
    // Waits until the title has been written, so that the unchanged count is checked after the
    // save and not before it.
    awaitUntil([&] { return autosaver->isIdle(); });
    EXPECT_EQ(session->wordCount(), 2);

    session->editorView()->textView().insertText(QStringLiteral("zero "));
    ASSERT_TRUE(fire(*log));
    // The text is now "zero one two", and the count reaches 3 only after the timer has fired and
    // the document has been saved.
    awaitUntil([&] { return session->wordCount() == 3; });
    session->close();
}

// The failure is recorded in the library before the note is opened. The load then finds the
// picture's resource id among the failures and swaps the picture for a text link.
TEST_F(Session, TheEditorGetsTheLibrarysServicesAndAFailedRemotePictureBecomesALinkThatIsSaved)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("remote1");
    Block picture;
    picture.kind = BlockKind::image(image);
    Block text;
    text.inlines = {Inline::run(QStringLiteral("Look:"))};
    const QString id = make(QStringLiteral("Pictures"), Blocks::build({text, picture}));
    // Uses the same resource id as the image block above and the id of the note. The address and
    // the title "Cat" become the link and its text.
    RemoteImageRequest failed = RemoteImageRequest::make(QStringLiteral("remote1"), QStringLiteral("https://example.com/cat.png"),
                                                         QStringLiteral("Cat"), id, Instant(1));
    failed.failed = true;
    await(model.resources().handleRemote({RemoteImageOutcome::failedFor(failed)}));
    ASSERT_EQ(model.resources().failedRemoteImages().size(), 1u);

    auto session = opened(id);
    NoteEditorView *view = session->editorView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->resourceProvider(), &model.resources());
    EXPECT_EQ(view->eventProvider(), &model.calendar());
    EXPECT_EQ(view->textView().signatureProvider(), &model.signatures());

    const std::vector<Block> shown = view->blocks();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[1].inlines.size(), 1u);
    EXPECT_EQ(shown[1].inlines[0].text, QStringLiteral("Cat"));
    EXPECT_EQ(shown[1].inlines[0].link, QStringLiteral("https://example.com/cat.png"));
    EXPECT_TRUE(model.resources().failedRemoteImages().empty()) << "the library hears which were replaced";
    // The swap wasn't made by the user, so it leaves no undo step that would bring the dead
    // picture back.
    EXPECT_FALSE(view->textView().undoManager().canUndo());

    session->close();
    // The swap counts as an unsaved edit. Flushing waits until it is written, so the read below
    // sees the stored document and not the editor's copy.
    await(model.saving().flush(id));
    auto read = model.store().notes().note(id);
    await(read);
    const std::vector<Block> stored = Blocks::flatten(resultOf(read).second);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].plainText(), QStringLiteral("Cat")) << "the fallback reaches the store like any edit";
}

// A formula being typed lives in the cell's editing state and is not part of the document until it
// is committed, so a save before that would miss it.
TEST_F(Session, AFormulaBeingTypedIsWrittenIntoItsNoteBeforeAQuitOrLock)
{
    // Two notes open; the formula is typed in the one opened last, which is not the active editor.
    const QString one = make(QStringLiteral("One"), paragraphs({QStringLiteral("a")}));
    const QString two = make(QStringLiteral("Two"), paragraphs({QStringLiteral("b")}));
    std::vector<std::unique_ptr<EditorSession>> sessions;
    sessions.push_back(opened(one));
    sessions.push_back(opened(two));
    for (const auto &session : sessions) {
        ASSERT_EQ(session->phase(), EditorSession::Phase::ready);
        NoteEditorView *view = session->editorView();
        view->resize(640, 420);
        view->show();
        QCoreApplication::processEvents();
        // Both notes get a table, so the second one serves as a check that the commit doesn't
        // touch a table in which nothing was typed.
        ASSERT_TRUE(TableEditing::insertTable(view->textView()));
        QCoreApplication::processEvents();
    }
    TovraTextView &typed = sessions[1]->editorView()->textView();
    // The text goes to row 1, column 0, the same cell that the formula lambda reads.
    ASSERT_TRUE(typed.typeInTableCell(QStringLiteral("=1+2"), 1, 0, false));
    // Looks at the table stored in the text, not at the cell being edited. It gives no value for a
    // text without tables as well as for a cell without a formula.
    const auto formula = [](TovraTextView &text) {
        const auto tables = text.structure().tableCharacters(TextRange(0, text.length()));
        return tables.empty() ? std::optional<QString>() : tables.front().table->rows[1][0].formula;
    };
    EXPECT_EQ(formula(typed), std::nullopt) << "still being typed";
    // A static call that takes no session: it has to find the open editors by itself, including
    // one that isn't the active editor.
    EditorSession::commitTypingInEveryEditor();
    EXPECT_EQ(formula(typed), QStringLiteral("=1+2"));
    EXPECT_EQ(formula(sessions[0]->editorView()->textView()), std::nullopt) << "the other note is left as it was";
    for (const auto &session : sessions)
        session->close();
}
