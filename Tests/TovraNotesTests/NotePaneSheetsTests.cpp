/*
 * Opens the main window over one note and checks what the note pane puts around the editor: a
 * paper canvas with its header and status bar, the assistant's sheet, or the Vim line. One fixture
 * opens a paper note with a stub editor, the other a text note; the tests select the note, change
 * the session or the model, then read the widgets back. Some effects land on later turns of the
 * event loop, so those checks wait for them first. The last test needs no window and looks at how
 * a Vim status becomes one line of text.
 */
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Views/Assistant/AssistantSheet.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "StubPaperEditor.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Views/NotePane/PaperPane.h"
#include "TovraNotes/Views/NotePane/VimCommandLineBar.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace tovra;
using namespace tovra::test;

namespace {

// The main window over one paper note, opened by a paper editor that only records itself.
class PaperNotePane : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // Set before the window opens, so that no paper note can be opened without it. The future
        // handed back is already finished, so opening has no worker to wait for. The lambda holds
        // this fixture's address, which is why TearDown must take it out again.
        PaperEditors::setFactory([this](const PaperEditor::OpenOptions &options) {
            auto editor = std::make_shared<test::StubPaperEditor>(options.noteID, options.isEditable);
            opened.push_back(editor);
            QPromise<std::shared_ptr<PaperEditorHandle>> done;
            done.start();
            done.addResult(editor);
            done.finish();
            return done.future();
        });
        openWindow(QStringLiteral("Sketches"),
                   PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), QSize(1240, 820));
    }
    void TearDown() override
    {
        // The order matters: the base class takes the window down first, then the editors still
        // closing are waited for, and the factory goes last. The registries are static, so an
        // editor left in them would still be there for the next test.
        OneNoteWindow::TearDown();
        awaitUntil([] { return PaperEditors::closing().empty(); });
        PaperEditors::setFactory(nullptr);
        PaperEditors::open().clear();
        ActivePaperEditor::shared().setEditor(nullptr);
    }

    // Weak, so that the list counts the editors opened without keeping one alive after its session
    // has let go of it.
    std::vector<std::weak_ptr<PaperEditorHandle>> opened;
};

class TextNotePane : public OneNoteWindow {
protected:
    void SetUp() override
    {
        openWindow(QStringLiteral("Trip"), paragraphs({QStringLiteral("Pack the tent.")}), QSize(1240, 820));
    }
};

} // namespace

TEST_F(PaperNotePane, ShowsThePaperPaneAroundTheSessionsCanvasUntilTheSessionCloses)
{
    // As the user's window is when they open a note.
    window->activateWindow();
    {
        SCOPED_TRACE("the window becomes active");
        awaitUntil([&] { return window->isActiveWindow(); });
    }
    NoteDetailView *pane = select(noteID);
    ASSERT_TRUE(pane);
    EditorSession *session = pane->session();
    ASSERT_EQ(session->phase(), EditorSession::Phase::ready);
    ASSERT_TRUE(session->paper());
    EXPECT_EQ(pane->content()->objectName(), QStringLiteral("paperPane"));
    PaperPane *paper = pane->paperPane();
    ASSERT_TRUE(paper);
    // The session hands out the canvas and the pane places that same widget inside itself; the
    // checks below compare addresses, so a second canvas would fail them.
    QWidget *canvas = session->paperCanvas();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(paper->canvas(), canvas);
    EXPECT_TRUE(paper->isAncestorOf(canvas));
    EXPECT_EQ(paper->findChildren<QWidget *>(QStringLiteral("paperCanvas")).size(), 1) << "the stand-in is gone";
    EXPECT_TRUE(canvas->isVisible());
    // The canvas takes the focus when the note opens, on the turn the pane shows it.
    {
        SCOPED_TRACE("the canvas takes the focus");
        awaitUntil([&] { return window->focusWidget() == canvas; });
    }
    EXPECT_EQ(pane->header(), paper->header());
    EXPECT_EQ(pane->statusBar(), paper->statusBar());
    // The expected text comes from the session's own editable flag, so the check holds whichever
    // way the stub was opened.
    EXPECT_EQ(pane->statusBar()->shownSave(), PaperPane::saveIndicator(false, session->paper()->isEditable()));
    EXPECT_FALSE(pane->vimCommandLine()) << "a paper note has no Vim line";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-paper.png")));

    // Return in the one-line title hands the focus back to the canvas.
    pane->header()->titleField()->setFocus();
    EXPECT_EQ(window->focusWidget(), pane->header()->titleField());
    pane->header()->titleField()->onSubmit();
    EXPECT_EQ(window->focusWidget(), canvas);

    // Nothing is awaited after this: the pane has to drop the canvas and go back to its loading
    // view within the call, or it would still point at a canvas the session no longer has.
    session->close();
    EXPECT_FALSE(pane->paperPane());
    EXPECT_FALSE(session->paperCanvas());
    EXPECT_EQ(pane->content()->objectName(), QStringLiteral("noteLoading"));
    EXPECT_FALSE(pane->header());
}

TEST_F(PaperNotePane, ANewRequestToFocusTheTitleWinsOverTheCanvasAndLeavingClosesTheEditor)
{
    // Asked before the note is selected, so the request is already pending when the pane appears
    // and would otherwise give the focus to the canvas. The request being cleared is the sign that
    // the pane has taken it.
    model->presentation().requestTitleFocus(noteID);
    NoteDetailView *pane = select(noteID);
    awaitUntil([&] { return !model->presentation().focusTitleRequest(); });
    EXPECT_EQ(window->focusWidget(), pane->header()->titleField());

    ASSERT_EQ(opened.size(), 1u);
    // An empty selection leaves no pane, and so closes the editor. Closing ends later; once it
    // has, neither the open editors nor the active one may still name this note.
    model->presentation().setSelection({});
    awaitUntil([] { return PaperEditors::closing().empty(); });
    EXPECT_FALSE(PaperEditors::open().count(noteID));
    EXPECT_FALSE(ActivePaperEditor::shared().editor());
}

TEST_F(TextNotePane, TheAssistantSheetSaysTheModelIsMissingAndCancelClearsTheRequest)
{
    NoteDetailView *pane = select(noteID);
    EditorSession *session = pane->session();
    EXPECT_FALSE(pane->assistantSheet());

    // The sheet is expected as soon as the request is set, without a turn of the event loop.
    // Cancel likewise clears the request at once, while the sheet itself may take longer to go.
    session->setAssistantRequest(AssistantRequest{QUuid::createUuid(), AssistantCommand::actionItems, {}, true});
    AssistantSheet *sheet = pane->assistantSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("command"))->text(), QStringLiteral("Find Action Items"));
    // This computer has no language model.
    EXPECT_EQ(sheet->phase(), AssistantSheet::Phase::failed);
    EXPECT_EQ(sheet->message(), QStringLiteral("The assistant isn't available on this device."));
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("assistant-sheet-unavailable.png")));
    sheet->cancelButton()->click();
    EXPECT_FALSE(session->assistantRequest());
    awaitUntil([&] { return !pane->assistantSheet(); });

    // A request cleared or replaced elsewhere closes its sheet; the newer one gets its own.
    const AssistantRequest first{QUuid::createUuid(), AssistantCommand::summarize, {}, false};
    session->setAssistantRequest(first);
    // A QPointer turns null when its object is destroyed, so it can tell a sheet that is merely
    // hidden from one that is gone.
    QPointer<AssistantSheet> firstSheet = pane->assistantSheet();
    const AssistantRequest second{QUuid::createUuid(), AssistantCommand::title, {}, false};
    session->setAssistantRequest(second);
    ASSERT_TRUE(pane->assistantSheet());
    EXPECT_NE(pane->assistantSheet(), firstSheet.data());
    EXPECT_EQ(pane->assistantSheet()->windowTitle(), QStringLiteral("Suggest a Title"));
    EXPECT_EQ(session->assistantRequest(), second) << "closing the older sheet leaves the newer request";
    ASSERT_TRUE(firstSheet);
    EXPECT_FALSE(firstSheet->isVisible());
    // Deferred deletes wait for the event loop, so they are sent by hand here. Before this line
    // the first sheet is hidden but still exists; after it the pointer must be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstSheet);
    session->setAssistantRequest(std::nullopt);
    awaitUntil([&] { return !pane->assistantSheet(); });
}

TEST_F(TextNotePane, TheVimLineShowsOnlyWhileThereIsAStatus)
{
    NoteDetailView *pane = select(noteID);
    VimCommandLineBar *line = pane->vimCommandLine();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());

    VimStatus status;
    status.mode = VimMode::Insert;
    status.modeMessage = QStringLiteral("-- INSERT --");
    status.ruler = QStringLiteral("1,5");
    // The line follows the status being there or not: a status shows it, and nullopt below hides
    // it again.
    pane->session()->setVimStatus(status);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->shownText(), QStringLiteral("-- INSERT --"));
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("note-vim-line.png")));
    pane->session()->setVimStatus(std::nullopt);
    EXPECT_FALSE(line->isVisible());
}

// The first text present wins, in the order command line, message, mode. With ":w" open, "written"
// as message and "-- INSERT --" as mode, ":w" is shown; without the command line it would be
// "written".
TEST(VimCommandLine, AnOpenCommandLineComesBeforeAMessageAndTheMode)
{
    struct Case {
        std::optional<QString> commandLine;
        std::optional<QString> message;
        std::optional<QString> mode;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral(":w"), QStringLiteral("written"), QStringLiteral("-- INSERT --"), QStringLiteral(":w")},
        {std::nullopt, QStringLiteral("E492: Not an editor command"), QStringLiteral("-- VISUAL --"),
         QStringLiteral("E492: Not an editor command")},
        {std::nullopt, std::nullopt, QStringLiteral("-- VISUAL LINE --"), QStringLiteral("-- VISUAL LINE --")},
        {std::nullopt, std::nullopt, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        VimStatus status;
        status.commandLine = c.commandLine;
        // Assigned only when the case has a message, so the other cases leave the status without
        // one and the choice falls through to the mode.
        if (c.message)
            status.message = VimMessage(*c.message, true);
        status.modeMessage = c.mode;
        EXPECT_EQ(VimCommandLineBar::leading(status), c.shown);
    }
}
