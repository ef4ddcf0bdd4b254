#include "../Support/ScreenCheck.h"
#include "StubPaperEditor.h"
#include "TaskTestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraCore/PlainText.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

using namespace tovra;
using namespace tovra::test;

namespace {

// A main window over a library in a temporary folder whose autosave timers the test fires.
class Detail : public ::testing::Test {
protected:
    std::shared_ptr<AppModel> makeModel()
    {
        EXPECT_TRUE(dir.isValid());
        auto made = std::make_shared<AppModel>(tickingStore(dir));
        made->saving().setTimerFactory([log = log] { return std::make_unique<ManualTimer>(log); });
        return made;
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    void open()
    {
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->show();
        detail = window->findChild<DetailView *>();
        ASSERT_TRUE(detail);
    }
    QWidget *shown() const
    {
        QWidget *widget = detail->shown();
        auto *pane = qobject_cast<NoteDetailView *>(widget);
        return pane ? pane->content() : widget;
    }
    EditorSession *readySession()
    {
        awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
        return detail->session();
    }
    // A new note by the window's New Note action, once its editor is ready.
    EditorSession *newNote()
    {
        window->findChild<QAction *>(QStringLiteral("newNote"))->trigger();
        return readySession();
    }
    QString storedText(const QString &id)
    {
        auto read = model->store().notes().note(id);
        read.waitForFinished();
        return plainText(resultOf(read).second);
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> log = std::make_shared<ManualTimer::Log>();
    std::shared_ptr<AppModel> model = makeModel();
    std::unique_ptr<MainWindow> window;
    DetailView *detail = nullptr;
};

} // namespace

TEST_F(Detail, NewNoteTakesTypingThatTheAutosaverStores)
{
    open();
    EXPECT_EQ(shown()->objectName(), QStringLiteral("loading")) << "before the library has loaded";
    await(model->load());
    EXPECT_EQ(shown()->objectName(), QStringLiteral("noNoteSelected"));
    auto *title = shown()->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("No Note Selected"));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EditorSession *session = readySession();
    ASSERT_TRUE(session->editorView());
    EXPECT_EQ(shown()->objectName(), QStringLiteral("textPane"));
    TitleField *titleField = detail->pane()->header()->titleField();
    // The focus request is served from the event loop, a few turns later on a slow build.
    awaitUntil([&] { return titleField->hasFocus(); });
    EXPECT_TRUE(titleField->hasFocus()) << "a new note's title takes the typing";
    EXPECT_FALSE(model->presentation().focusTitleRequest());
    QTest::keyClicks(titleField, QStringLiteral("Plan"));
    EXPECT_EQ(session->title(), QStringLiteral("Plan"));
    QTest::keyClick(titleField, Qt::Key_Return);
    EXPECT_EQ(titleField->toPlainText(), QStringLiteral("Plan")) << "Return moves on instead of breaking the line";
    EXPECT_TRUE(session->editorView()->scrollView().hasFocus());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
    EXPECT_EQ(session->editorView()->textView().string(), QStringLiteral("hello\n"));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-window-note.png"), Widths::asShown));
    ASSERT_TRUE(fire(*log)) << "the edit started the autosave timer";
    NoteAutosaver *autosaver = model->saving().existingAutosaver(session->noteID());
    ASSERT_TRUE(autosaver);
    awaitUntil([&] { return autosaver->isIdle(); });
    EXPECT_EQ(storedText(session->noteID()).trimmed(), QStringLiteral("hello"));
    awaitUntil([&] { return session->wordCount() == 1; });

    // Ctrl+N from inside the editor still makes a note: the editor leaves it to the window.
    const QString firstID = session->noteID();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    awaitUntil([&] { return detail->session() && detail->session()->noteID() != firstID
                            && detail->session()->phase() == EditorSession::Phase::ready; });
    EXPECT_EQ(detail->session()->editorView()->textView().string(), QStringLiteral("\n"));
}

// A web page's lines pasted into the title: the first stays the title, the rest goes to the
// body with its formatting, and a picture on the page changes none of that.
TEST_F(Detail, PastedTitleLinesGoToTheBodyFormattedPicturesAndAll)
{
    open();
    await(model->load());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EditorSession *session = readySession();
    ASSERT_TRUE(session->editorView());
    TitleField *titleField = detail->pane()->header()->titleField();
    awaitUntil([&] { return titleField->hasFocus(); });
    auto *page = new QMimeData;
    page->setHtml(QStringLiteral("<p>Trip plan</p><p><b>Pack</b> the bags<img src=\"https://example.com/map.png\" "
                                 "alt=\"Map\"></p>"));
    page->setText(QStringLiteral("Trip plan\nPack the bags"));
    QGuiApplication::clipboard()->setMimeData(page);
    QTest::keyClick(titleField, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(session->title(), QStringLiteral("Trip plan"));
    NoteEditorView *editor = session->editorView();
    awaitUntil([&] { return editor->blocks().front().plainText() == QStringLiteral("Pack the bags"); });
    const std::vector<Block> blocks = editor->blocks();
    ASSERT_FALSE(blocks.empty());
    ASSERT_FALSE(blocks.front().inlines.empty());
    EXPECT_EQ(blocks.front().inlines.front().text, QStringLiteral("Pack"));
    EXPECT_EQ(blocks.front().inlines.front().marks, MarkSet::bold) << "the page's formatting came along";
    QGuiApplication::clipboard()->clear();
}

// Lines pasted into the title lose spaces of any width at their ends: a first line of only
// an ideographic space is blank, and the next one is the title without its wide indent.
TEST_F(Detail, PastedTitleLinesAreTrimmedOfWideSpaces)
{
    open();
    await(model->load());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EditorSession *session = readySession();
    ASSERT_TRUE(session->editorView());
    TitleField *titleField = detail->pane()->header()->titleField();
    awaitUntil([&] { return titleField->hasFocus(); });
    auto *lines = new QMimeData;
    lines->setText(QStringLiteral("\u3000\n\u3000はじめに\u00A0\n本文"));
    QGuiApplication::clipboard()->setMimeData(lines);
    QTest::keyClick(titleField, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(session->title(), QStringLiteral("はじめに"));
    NoteEditorView *editor = session->editorView();
    awaitUntil([&] { return !editor->blocks().front().plainText().isEmpty(); });
    EXPECT_EQ(editor->blocks().front().plainText(), QStringLiteral("本文")) << "the blank line stays out of the body";
    EXPECT_EQ(titleField->toPlainText(), QStringLiteral("はじめに"));
    QGuiApplication::clipboard()->clear();
}

// Two lines dragged from a browser onto the title: the second goes to the body read as pasted
// plain text is, its web address linked and the characters a note can't hold left out.
TEST_F(Detail, DroppedTitleLinesGoToTheBodyLinkedAndCleaned)
{
    open();
    await(model->load());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EditorSession *session = readySession();
    ASSERT_TRUE(session->editorView());
    QPointer<TitleField> titleField = detail->pane()->header()->titleField();
    ASSERT_TRUE(titleField);
    QGuiApplication::clipboard()->clear();
    QMimeData dragged;
    dragged.setText(QStringLiteral("Trip plan\nBooking:\u0007 \uFEFFhttps://example.com/b\uFFFC"));
    const QPoint at = titleField->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(titleField->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(titleField->viewport(), &drop);
    ASSERT_TRUE(titleField);
    EXPECT_EQ(session->title(), QStringLiteral("Trip plan"));
    QPointer<NoteEditorView> editor = session->editorView();
    awaitUntil([&] { return !editor || !editor->blocks().front().plainText().isEmpty(); });
    ASSERT_TRUE(editor);
    const Block first = editor->blocks().front();
    EXPECT_EQ(first.plainText(), QStringLiteral("Booking: https://example.com/b"));
    ASSERT_EQ(first.inlines.size(), 2u);
    EXPECT_EQ(first.inlines[1].text, QStringLiteral("https://example.com/b"));
    EXPECT_EQ(first.inlines[1].link, QStringLiteral("https://example.com/b")) << "the address is a link";
}

// Lines pasted into the title whose first line is the title already: the field is left with
// the title alone, and typing in it afterwards moves nothing into the body a second time.
TEST_F(Detail, PastedLinesUnderAnUnchangedTitleLeaveTheFieldAndMoveOnce)
{
    struct Case {
        const char *name;
        QString title;
        bool selectAll;
        QString pasted;
        QString body;
    };
    const std::vector<Case> cases{
        {"caret at the title's end", QStringLiteral("Trip plan"), false, QStringLiteral("\nPack the bags"),
         QStringLiteral("Pack the bags")},
        {"the title selected and pasted over", QStringLiteral("Trip plan"), true,
         QStringLiteral("Trip plan\nPack the bags"), QStringLiteral("Pack the bags")},
        {"a line break into an empty title", QString(), false, QStringLiteral("\n"), QString()},
    };
    open();
    await(model->load());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = detail->session() ? detail->session()->noteID() : QString();
        QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
        awaitUntil([&] { return detail->session() && detail->session()->noteID() != before
                                && detail->session()->phase() == EditorSession::Phase::ready
                                && detail->pane()->header()->titleField()->hasFocus(); });
        EditorSession *session = detail->session();
        NoteEditorView *editor = session->editorView();
        ASSERT_TRUE(editor);
        TitleField *titleField = detail->pane()->header()->titleField();
        QTest::keyClicks(titleField, c.title);
        if (c.selectAll)
            QTest::keyClick(titleField, Qt::Key_A, Qt::ControlModifier);
        auto *lines = new QMimeData;
        lines->setText(c.pasted);
        QGuiApplication::clipboard()->setMimeData(lines);
        QTest::keyClick(titleField, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(session->title(), c.title);
        EXPECT_EQ(titleField->toPlainText(), c.title) << "the field keeps the title alone";
        if (!c.body.isEmpty())
            awaitUntil([&] { return editor->blocks().front().plainText() == c.body; });

        const QRect line = titleField->cursorRect(titleField->textCursor());
        QTest::mouseClick(titleField->viewport(), Qt::LeftButton, {},
                          QPoint(titleField->viewport()->width() - 2, line.center().y()));
        ASSERT_TRUE(titleField->hasFocus());
        QTest::keyClick(titleField, Qt::Key_End);
        QTest::keyClicks(titleField, QStringLiteral("s"));
        EXPECT_EQ(titleField->toPlainText(), c.title + QStringLiteral("s"));
        EXPECT_EQ(session->title(), c.title + QStringLiteral("s"));
        const QString body = editor->textView().string();
        if (c.body.isEmpty())
            EXPECT_TRUE(body.trimmed().isEmpty()) << body.toStdString();
        else
            EXPECT_EQ(body.count(c.body), 1) << body.toStdString();
    }
    QGuiApplication::clipboard()->clear();
}

namespace {

// The window over a library whose paper notes open in an editor that only records itself.
class DetailWithPaper : public Detail {
protected:
    void SetUp() override
    {
        PaperEditors::setFactory([](const PaperEditor::OpenOptions &options) {
            QPromise<std::shared_ptr<PaperEditorHandle>> done;
            done.start();
            done.addResult(std::make_shared<test::StubPaperEditor>(options.noteID, options.isEditable));
            done.finish();
            return done.future();
        });
    }
    void TearDown() override
    {
        Detail::TearDown();
        awaitUntil([] { return PaperEditors::closing().empty(); });
        PaperEditors::setFactory(nullptr);
        PaperEditors::open().clear();
        ActivePaperEditor::shared().setEditor(nullptr);
    }
    QString storedTitle(const QString &id)
    {
        auto read = model->store().notes().note(id);
        await(read);
        return resultOf(read).first.title;
    }
};

} // namespace

// A title holding a no-break space, as an imported note's may, is shown as it is: opening the
// note clicked in the list stores nothing, and a no-break space typed after it stays one.
TEST_F(DetailWithPaper, ANoBreakSpaceInTheTitleStaysOneWhenOpenedAndWhenTyped)
{
    const QString stored = QStringLiteral("R\u00E9union\u00A0: budget");
    struct Case {
        const char *name;
        DocNode document;
    };
    const std::vector<Case> cases{
        {"text", paragraphs({QStringLiteral("Agenda")})},
        {"paper", PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    };
    std::vector<QString> ids;
    for (const Case &c : cases) {
        auto made = model->store().notes().createNote(std::nullopt, stored, c.document);
        await(made);
        ids.push_back(resultOf(made).id);
    }
    await(model->load());
    open();
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString &id = ids[i];
        awaitUntil([&] { return list->rowModel()->row(id) >= 0; });
        const QModelIndex row = list->rowModel()->index(list->rowModel()->row(id));
        QTest::mouseClick(list->rows()->viewport(), Qt::LeftButton, {}, list->rows()->visualRect(row).center());
        awaitUntil([&] { return detail->session() && detail->session()->noteID() == id
                                && detail->session()->phase() == EditorSession::Phase::ready; });
        EditorSession *session = detail->session();
        TitleField *title = detail->pane()->header()->titleField();
        EXPECT_EQ(title->document()->toRawText(), stored);
        EXPECT_EQ(session->title(), stored);
        await(model->saving().flushAll());
        EXPECT_EQ(storedTitle(id), stored) << "opening the note renamed it";

        title->setFocus();
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, QStringLiteral("\u00A02026"));
        EXPECT_EQ(session->title(), stored + QStringLiteral("\u00A02026"));
        await(model->saving().flushAll());
        EXPECT_EQ(storedTitle(id), stored + QStringLiteral("\u00A02026"));
    }
}

// Lines pasted over a paper note's title that join into the same title leave the field with the
// joined title, as one whose title changes does.
TEST_F(DetailWithPaper, PastedLinesJoiningIntoTheSameTitleLeaveTheFieldJoined)
{
    auto made = model->store().notes().createNote(
        std::nullopt, QStringLiteral("Trip plan"),
        PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    await(made);
    const QString id = resultOf(made).id;
    await(model->load());
    open();
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    awaitUntil([&] { return list->rowModel()->row(id) >= 0; });
    const QModelIndex row = list->rowModel()->index(list->rowModel()->row(id));
    QTest::mouseClick(list->rows()->viewport(), Qt::LeftButton, {}, list->rows()->visualRect(row).center());
    awaitUntil([&] { return detail->session() && detail->session()->noteID() == id
                            && detail->session()->phase() == EditorSession::Phase::ready; });
    EditorSession *session = detail->session();
    TitleField *title = detail->pane()->header()->titleField();
    title->setFocus();
    QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
    auto *lines = new QMimeData;
    lines->setText(QStringLiteral("Trip\nplan"));
    QGuiApplication::clipboard()->setMimeData(lines);
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(session->title(), QStringLiteral("Trip plan"));
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Trip plan"));
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral("s"));
    EXPECT_EQ(session->title(), QStringLiteral("Trip plans"));
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Trip plans"));
    await(model->saving().flushAll());
    EXPECT_EQ(storedTitle(id), QStringLiteral("Trip plans"));
    QGuiApplication::clipboard()->clear();
}

// A text size chosen while a note is open restyles it, and the style the editor then reads lives
// as long as the editor: typing after the change styles with it.
TEST_F(Detail, AChangedTextSizeRestylesTheOpenNoteAndTypingGoesOn)
{
    await(model->load());
    open();
    EditorSession *session = newNote();
    NoteEditorView *editor = session->editorView();
    ASSERT_TRUE(editor);
    Settings settings;
    const double before = settings.editorTextSize();
    const double wanted = before + 4;
    settings.setEditorTextSize(wanted);
    awaitUntil([&] { return editor->textView().style().baseSize() == wanted; });
    editor->textView().insertText(QStringLiteral("Larger"));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->textView().style().baseSize(), wanted);
    EXPECT_EQ(editor->blocks().front().plainText(), QStringLiteral("Larger"));
    settings.setEditorTextSize(before);
    awaitUntil([&] { return editor->textView().style().baseSize() == before; });
}

TEST_F(Detail, ARebasedSaveReloadsKeepingSelectionScrollAndFocus)
{
    await(model->load());
    open();
    EditorSession *first = newNote();
    NoteEditorView *editor = first->editorView();
    QString lines;
    for (int i = 0; i < 120; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    editor->textView().insertText(lines);
    QCoreApplication::processEvents();
    ASSERT_TRUE(fire(*log));
    awaitUntil([&] { return model->saving().existingAutosaver(first->noteID())->isIdle(); });

    editor->textView().selection().setSelectedRange(TextRange(40, 3));
    editor->scrollView().layoutNow();
    editor->scrollView().verticalScrollBar()->setValue(300);
    // The kept place records the window's focus; the activation, which comes late on a busy
    // machine, is waited for itself rather than for a fixed five seconds.
    window->activateWindow();
    awaitUntil([&] { return window->isActiveWindow(); });
    editor->scrollView().setFocus();
    awaitUntil([&] { return editor->scrollView().hasFocus(); });
    ASSERT_EQ(editor->scrollView().verticalScrollBar()->value(), 300);
    model->saving().keepRebasedView(first->noteID(), RebasedView(*first->editor));
    model->saving().requestEditorReload(first->noteID());

    // The old session and its editor go; a new one reads the note (new objects may reuse addresses).
    QPointer<EditorSession> gone(first);
    QPointer<NoteEditorView> goneEditor(editor);
    {
        SCOPED_TRACE("the reloaded session");
        awaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !gone && !goneEditor && detail->session()
                && detail->session()->phase() == EditorSession::Phase::ready;
        });
    }
    EditorSession *second = detail->session();
    NoteEditorView *reloaded = second->editorView();
    QCoreApplication::processEvents();
    EXPECT_EQ(reloaded->textView().selection().selectedRange(), TextRange(40, 3));
    EXPECT_EQ(reloaded->scrollView().verticalScrollBar()->value(), 300);
    // The window's focus widget, not hasFocus(): a busy machine can leave the window inactive.
    awaitUntil([&] { return window->focusWidget() == &reloaded->scrollView(); });
    EXPECT_TRUE(model->saving().rebasedViews().empty()) << "the kept place was taken";
}

// A save merged with a change synced meanwhile reloads the note while another window is in
// front: the editor had its window's focus, and has it again when that window comes back.
TEST_F(Detail, ARebasedSaveWithAnotherWindowInFrontKeepsTheEditorsFocus)
{
    await(model->load());
    open();
    EditorSession *first = newNote();
    const QString noteID = first->noteID();
    NoteEditorView *editor = first->editorView();
    editor->textView().insertText(QStringLiteral("first\nmiddle\nlast"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(fire(*log));
    awaitUntil([&] { return model->saving().existingAutosaver(noteID)->isIdle(); });

    // Synced from another device: the first paragraph changed, the stored state kept as the base.
    StoreWriter &writer = model->store().writerForTesting();
    const QString synced = QString::fromUtf8(
        PreparedDocument::prepare(paragraphs({QStringLiteral("first, synced"), QStringLiteral("middle"), QStringLiteral("last")})).json);
    writer.queue().sync([&] {
        writer.db().execute("UPDATE notes SET outside_version = outside_version + 1, outside_pending = 1,"
                            " outside_base = json_object('title', title, 'document',"
                            " json((SELECT document_json FROM note_documents WHERE note_id = ?1))) WHERE id = ?1",
                            {noteID});
        writer.db().execute("UPDATE note_documents SET document_json = ?2 WHERE note_id = ?1", {noteID, synced});
    });

    window->activateWindow();
    awaitUntil([&] { return window->isActiveWindow(); });
    editor->scrollView().setFocus();
    awaitUntil([&] { return editor->scrollView().hasFocus(); });
    QTest::keyClicks(&editor->scrollView(), QStringLiteral(", typed"));
    // Another window comes to the front before the save goes.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Elsewhere"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    awaitUntil([&] { return other.isActiveWindow() && !window->isActiveWindow(); });
    ASSERT_FALSE(editor->scrollView().hasFocus());

    QPointer<EditorSession> gone(first);
    ASSERT_TRUE(fire(*log));
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !gone && detail->session() && detail->session()->phase() == EditorSession::Phase::ready;
    });
    NoteEditorView *reloaded = detail->session()->editorView();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->textView().string(), QStringLiteral("first, synced\nmiddle\nlast, typed\n")) << "the merged note";

    EXPECT_EQ(window->focusWidget(), &reloaded->scrollView()) << "the window keeps the focus for the editor";

    window->activateWindow();
    awaitUntil([&] { return window->isActiveWindow(); });
    EXPECT_TRUE(reloaded->scrollView().hasFocus());
}

// A task made elsewhere reaches the open note's editor; once the note is closed, opening the
// task shows the note again with the task's row selected and scrolled into view.
TEST_F(Detail, OpeningATaskShowsItsNoteAtTheSelectedRow)
{
    await(model->load());
    open();
    EditorSession *first = newNote();
    const QString noteID = first->noteID();
    TovraTextView &text = first->editorView()->textView();
    QString lines;
    for (int i = 0; i < 120; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    text.insertText(lines);
    QCoreApplication::processEvents();
    ASSERT_TRUE(fire(*log));
    awaitUntil([&] { return model->saving().existingAutosaver(noteID)->isIdle(); });

    const TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("Far down"));
    model->tasks().submit(TaskCommand::Create{task, std::nullopt}, {});
    awaitUntil([&] { return model->tasks().queuedCount() == 0 && !text.taskView().taskBlocksInDocument().empty(); });
    EXPECT_TRUE(text.string().endsWith(QStringLiteral("\uFFFC\n"))) << "at the end of the open note";

    window->findChild<QAction *>(QStringLiteral("newNote"))->trigger();
    awaitUntil([&] { return detail->session() && detail->session()->noteID() != noteID
                            && detail->session()->phase() == EditorSession::Phase::ready; });
    EXPECT_EQ(model->tasks().editor(noteID), nullptr) << "the closed editor left the repository";

    await(model->taskController().openTask(task.id));
    awaitUntil([&] { return detail->session() && detail->session()->noteID() == noteID
                            && detail->session()->phase() == EditorSession::Phase::ready
                            && detail->session()->editorView()->textView().selection().selectedRange().length == 1; });
    NoteEditorView *reopened = detail->session()->editorView();
    const TovraTextView &shownText = reopened->textView();
    EXPECT_EQ(shownText.string().at(shownText.selection().selectedRange().location), QChar(0xFFFC));
    EXPECT_EQ(model->tasks().editor(noteID), &shownText);
    EXPECT_FALSE(model->presentation().pendingTask());
    QCoreApplication::processEvents();
    EXPECT_GT(reopened->scrollView().verticalScrollBar()->value(), 0) << "scrolled down to the row";
    EXPECT_TRUE(reopened->scrollView().hasFocus());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-window-task-revealed.png"), Widths::asShown));
}

TEST_F(Detail, ANoteThatCannotBeReadShowsWhyAndTakesNoAutosaver)
{
    await(model->load());
    open();
    const QString missing = QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-000000000999");
    model->presentation().requestTitleFocus(missing);
    model->presentation().setSelection({missing});
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::failed; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->presentation().focusTitleRequest()) << "cleared though there is no title to focus";
    EXPECT_EQ(shown()->objectName(), QStringLiteral("noteFailed"));
    EXPECT_EQ(shown()->findChild<QLabel *>(QStringLiteral("message"))->text(),
              QStringLiteral("This note no longer exists."));
    EXPECT_TRUE(model->saving().autosaverIDs().empty());
}

TEST_F(Detail, ClosingHandsTheEditToTheAutosaverTheTrashOpensReadOnlyAndCheckpointsAreRecorded)
{
    await(model->load());
    auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Kept"));
    created.waitForFinished();
    const QString id = resultOf(created).id;

    EditorSession first(id);
    await(first.load(model->editorHost(), 15, false));
    ASSERT_EQ(first.phase(), EditorSession::Phase::ready);
    EXPECT_TRUE(first.editorView()->textView().isEditable());
    first.editorView()->textView().insertText(QStringLiteral("not saved yet"));
    QCoreApplication::processEvents();
    // A version is recorded from the editor's snapshot before a large edit.
    first.editorView()->textView().delegate().checkpoint(first.editorView()->snapshot(), EditCheckpoint::largePaste);
    awaitUntil([&] {
        auto listed = model->store().versions().revisions(id);
        listed.waitForFinished();
        return !resultOf(listed).empty() && resultOf(listed).front().reason == RevisionReason::largePaste;
    });
    first.close();

    // Closing handed the edit over before the timer fired; the next session reads it back.
    EditorSession second(id);
    await(second.load(model->editorHost(), 15, false));
    ASSERT_EQ(second.phase(), EditorSession::Phase::ready);
    EXPECT_EQ(second.editorView()->textView().string(), QStringLiteral("not saved yet\n"));
    EXPECT_EQ(second.title(), QStringLiteral("Kept"));
    second.close();
    awaitUntil([&] { return !model->saving().existingAutosaver(id); });

    await(model->store().notes().trashNotes({id}));
    EditorSession trashed(id);
    await(trashed.load(model->editorHost(), 15, false));
    ASSERT_EQ(trashed.phase(), EditorSession::Phase::ready);
    EXPECT_FALSE(trashed.editorView()->textView().isEditable()) << "a note in the Trash is read-only";
    EXPECT_EQ(trashed.editorView()->textView().string(), QStringLiteral("not saved yet\n"));
    trashed.close();
}

// The window goes while its note has typing not yet saved and a task row: the pane hands the
// typing to the autosaver as it goes. What that hand-over sets off can reach the note's rows at
// once (a save already done runs its answer in place, and the task refresh it starts tells the
// rows); a task that now has details gives its row a new control. None of it may land in a
// window being taken down, and the typing is stored whichever way the window went.
TEST_F(Detail, TheWindowGoingWithUnsavedTypingAndATaskRowStoresTheTyping)
{
    await(model->load());
    QSet<QString> notes;
    // Destroyed as the application does at its end; closed with nothing asked first (the quit
    // loop's "proceed" past a failed save); quit with Ctrl+Q, whose loop saves first.
    enum class Route { destroyed, closed, quit };
    for (const Route route : {Route::destroyed, Route::closed, Route::quit}) {
        SCOPED_TRACE(route == Route::destroyed ? "destroyed" : route == Route::closed ? "closed" : "quit");
        std::function<bool()> canClose;
        if (route == Route::quit)
            canClose = [this] { return shouldTerminate(model.get(), [](bool) { return QuitReply::Choice::cancel; }); };
        window = std::make_unique<MainWindow>(Launch::ready(model), canClose);
        window->setAttribute(Qt::WA_DeleteOnClose, route != Route::destroyed); // as the application's is
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        detail = window->findChild<DetailView *>();
        ASSERT_TRUE(detail);
        window->findChild<QAction *>(QStringLiteral("newNote"))->trigger();
        // The window may first show the note the last one had selected.
        awaitUntil([&] { return detail->session() && !notes.contains(detail->session()->noteID())
                                && detail->session()->phase() == EditorSession::Phase::ready; });
        EditorSession *session = detail->session();
        const QString noteID = session->noteID();
        notes.insert(noteID);
        TovraTextView &text = session->editorView()->textView();
        text.insertText(QStringLiteral("Errands\n"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(model->saving().flushAllSynchronously());

        const TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("Buy milk"));
        model->tasks().submit(TaskCommand::Create{task, std::nullopt}, {});
        awaitUntil([&] { return model->tasks().queuedCount() == 0 && TaskRowView::rowsOf(text).size() == 1; });
        ASSERT_EQ(TaskRowView::rowsOf(text).front()->detailButton(), nullptr) << "a plain task shows no details";
        ASSERT_TRUE(model->saving().flushAllSynchronously());

        text.selection().setSelectedRange(TextRange(text.length() - 1, 0));
        text.insertText(QStringLiteral("not saved yet"));
        QCoreApplication::processEvents();
        QPointer<NoteAutosaver> autosaver = model->saving().existingAutosaver(noteID);
        ASSERT_TRUE(autosaver);
        ASSERT_FALSE(autosaver->isIdle()) << "the typing waits for the timer the test never fires";

        // The moment the typing is handed over, the task comes back changed, as a save finished
        // in place and its refresh would bring it; the rows are told at once.
        int handedOver = 0;
        const QMetaObject::Connection saving =
            QObject::connect(autosaver, &NoteAutosaver::stateChanged, [&](NoteAutosaver::State state) {
                if (state != NoteAutosaver::State::saving || handedOver++ > 0)
                    return;
                model->tasks().perform(TaskCommand::Update{task.id, TaskPatch{.flagged = true}}, nullptr);
            });
        QPointer<MainWindow> going = window.get();
        switch (route) {
        case Route::destroyed: window.reset(); break;
        case Route::closed: window.release()->close(); break;
        case Route::quit:
            window.release();
            QTest::keyClick(going, Qt::Key_Q, Qt::ControlModifier);
            break;
        }
        awaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !going;
        });
        QObject::disconnect(saving);
        // Quitting saves everything first: the window then has nothing left to hand over.
        EXPECT_EQ(handedOver, route == Route::quit ? 0 : 1);
        awaitUntil([&] { return !model->saving().existingAutosaver(noteID) && model->tasks().queuedCount() == 0; });
        EXPECT_TRUE(storedText(noteID).contains(QStringLiteral("not saved yet")));
        EXPECT_EQ(model->tasks().task(task.id)->flagged, route != Route::quit);
    }
}
