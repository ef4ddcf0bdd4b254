// The editor's saves when the disk under the library fails: the text stays with the autosaver
// until a save goes through, and the library opens whole afterwards.
#include "TestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraCore/FeatureFlags.h"
#include "TovraCore/PlainText.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <semaphore>
#include <sqlite3.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Fixture for a library in a temporary folder that is opened through the fault-injecting VFS and
// holds one note, whose ID is in noteID. A test arms a disk failure with failAfter, ends the
// autosave pause by hand with fire, and then compares what the autosaver holds with what the store
// reads back. The fault state is global to faultvfs rather than part of the fixture, so it is
// reset both before the library opens and after it closes.
class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(faultvfs::install(), nullptr);
        // A fault left armed earlier in the process would otherwise hit the opening of the library
        // and the creation of its first note.
        faultvfs::reset();
        openModel(QString::fromLatin1(faultvfs::name));
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("First"));
        created.waitForFinished();
        noteID = resultOf(created).id;
    }
    void TearDown() override
    {
        model.reset();
        faultvfs::reset();
    }

    // Opens the same file under the given VFS, so a note's ID stays valid across a reopening.
    // Assigning to model builds the new AppModel before the old one is destroyed, so callers reset
    // model first; otherwise two models would briefly have the file open.
    void openModel(const QString &vfs)
    {
        const QString path = dir.path() + QStringLiteral("/tovranotes.sqlite3");
        model = std::make_unique<AppModel>(NoteStore::open(path, [] { return Instant::now(); }, {vfs, nullptr, {}}));
        // The factory belongs to the model's saving(), so it is set again for each model opened.
        // The log is captured by value as a shared pointer, which lets timers of successive models
        // report to the one log the tests fire.
        model->saving().setTimerFactory([log = timers] { return std::make_unique<ManualTimer>(log); });
    }

    // Reads through the store and not through the autosaver, so the result is what was committed,
    // even while newer text waits in memory.
    QString storedText()
    {
        auto note = model->store().notes().note(noteID);
        note.waitForFinished();
        return firstText(resultOf(note).second);
    }

    // Wraps a text as the provider that documentChanged takes. The lambda shares ownership of the
    // snapshot, so it can be called again after this function has returned, and gives the same
    // text for a first attempt and for its retries.
    static SnapshotProvider text(const QString &value)
    {
        auto snapshot = std::make_shared<TextSnapshot>(value);
        return [snapshot] { return snapshot; };
    }

    // Gives an empty string both when nothing is unsaved and when the unsaved content has no
    // document in it. A comparison with a non-empty text therefore also proves that the autosaver
    // still holds a document.
    static QString unsavedText(const NoteAutosaver &saver)
    {
        const auto unsaved = saver.unsavedContent();
        return unsaved && unsaved->first ? firstText(unsaved->first->document()) : QString();
    }

    // The library closed and opened again without faults, checked whole.
    void reopenPlainly()
    {
        // The old model closes before the faults are reset, so an armed fault or a crash still
        // applies to whatever the closing does. After that the empty VFS name opens the file
        // without the fault layer.
        model.reset();
        faultvfs::reset();
        openModel({});
        const auto check = model->store().writerForTesting().queue().sync([&] {
            return model->store().writerForTesting().db().queryOne("PRAGMA integrity_check", {},
                                                          [](const Row &r) { return r.text(0); });
        });
        EXPECT_EQ(check, QStringLiteral("ok"));
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed after the
    // model that has its file open.
    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> timers = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    QString noteID;
};

// Runs the same course for two SQLite errors: two failed attempts, then a working disk. The cases
// share one note and one library, so the typed text carries the case's name; the text stored by
// the first case can't pass for that of the second.
TEST_F(SaveFaults, AutosaverKeepsTheTextWhileCommitsFailAndSavesItOnceTheyWork)
{
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"disk full", SQLITE_FULL},
        {"write error", SQLITE_IOERR_WRITE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("typed while %1").arg(QString::fromLatin1(c.name));
        // Acquired anew in each round, because the model that owns the previous autosaver is
        // replaced at the end of the round.
        NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
        // In WAL mode SQLite writes a commit to the file ending in -wal, so failing the writes
        // there fails the commit itself while the main file can still be read. The fault stays
        // armed until reset, which lets both attempts below meet it.
        faultvfs::failAfter(faultvfs::Operation::write, 0, c.code, "-wal", true);
        saver->documentChanged(text(typed));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(fire(*timers));
            // On the second attempt the state may still read failed from the first, so the wait
            // also requires that no save is in flight.
            awaitUntil([&] { return !saver->hasInFlight() && saver->state() == NoteAutosaver::State::failed; });
            // The count runs 1, 2 within a case and is expected to start at 1 again in the second
            // case, whose autosaver is a new one.
            EXPECT_EQ(saver->failures(), attempt);
            EXPECT_EQ(unsavedText(*saver), typed);
            EXPECT_TRUE(timers->fire) << "a retry is scheduled";
        }
        // Reading works while commits fail, and shows the content from before: the note as created
        // in the first case, "typed while disk full" in the second.
        EXPECT_NE(storedText(), typed);

        faultvfs::reset();
        // This fires the retry that the second failure scheduled. documentChanged isn't called
        // again, so the text that gets stored must be the one the autosaver kept.
        ASSERT_TRUE(fire(*timers));
        awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
        EXPECT_FALSE(saver->unsavedContent());
        EXPECT_EQ(storedText(), typed);

        model->saving().releaseAutosaver(noteID);
        reopenPlainly();
        EXPECT_EQ(storedText(), typed);
        // Back to the fault layer for the next case, since reopenPlainly left the library open
        // without it and an armed fault would have no effect.
        model.reset();
        openModel(QString::fromLatin1(faultvfs::name));
    }
}

// No timer is fired here: flushAllSynchronously writes the pending text without waiting for the
// pause, and its result tells whether everything was stored. The second call succeeds with no new
// edit between the two, so a failed flush must leave the text with the autosaver.
TEST_F(SaveFaults, AFailedSaveAtQuitKeepsTheTextAndTheNextQuitWritesIt)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    saver->documentChanged(text(QStringLiteral("written at quit")));
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    EXPECT_FALSE(model->saving().flushAllSynchronously());
    EXPECT_EQ(saver->state(), NoteAutosaver::State::failed);
    EXPECT_EQ(unsavedText(*saver), QStringLiteral("written at quit"));

    faultvfs::reset();
    EXPECT_TRUE(model->saving().flushAllSynchronously());
    reopenPlainly();
    EXPECT_EQ(storedText(), QStringLiteral("written at quit"));
}

// The crash comes after the autosaver has reported saved, so the test ties that state to the text
// being there when the library is opened again.
TEST_F(SaveFaults, ACrashRightAfterTheSaveKeepsIt)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    saver->documentChanged(text(QStringLiteral("saved, then the power went")));
    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
    faultvfs::crash();
    reopenPlainly();
    EXPECT_EQ(storedText(), QStringLiteral("saved, then the power went"));
}

TEST_F(SaveFaults, ANewNoteOnAFullDiskSaysSoAndTheLibraryStaysUsable)
{
    await(model->load());
    // Copied as a number, so it can still be compared after reopenPlainly has replaced the model
    // and its list.
    const std::size_t listed = model->noteList().items().size();
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    await(model->notes().newNote());
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't create a note"));
    // The failed creation must not leave a row in the list for a note the store doesn't have.
    EXPECT_EQ(model->noteList().items().size(), listed);

    reopenPlainly();
    // The reopened library has a new model, whose list has to be loaded before it can be compared.
    await(model->load());
    EXPECT_EQ(model->noteList().items().size(), listed);
    await(model->notes().newNote());
    EXPECT_EQ(model->noteList().items().size(), listed + 1);
}

// Keeps a queue busy until released, at the latest when it goes: what is queued after it waits.
class QueueHold {
public:
    // Post is handed one job and has to put it on the queue to be held. The job owns a share of
    // the gate, so the semaphore stays alive even if the job starts after this object is gone. The
    // gate also remembers an early release: its count goes from 0 to 1 and a later acquire passes
    // at once.
    template <typename Post>
    explicit QueueHold(Post &&post) : m_gate(std::make_shared<std::binary_semaphore>(0))
    {
        // The job must run on another thread: run in place, it would block the very thread that is
        // to call release.
        post([gate = m_gate] { gate->acquire(); });
    }
    // Releasing here also covers an ASSERT that returns early from the test, which would otherwise
    // leave the queue blocked while TearDown closes the library.
    ~QueueHold() { release(); }
    // A copy would carry its own released flag for the same gate and could release it twice, which
    // a binary semaphore doesn't allow. Choosing between two holds with a conditional expression
    // still works, since the result is constructed in place.
    QueueHold(const QueueHold &) = delete;
    QueueHold &operator=(const QueueHold &) = delete;
    // exchange returns the old flag, so the first call opens the gate and later ones, the
    // destructor's included, do nothing. This keeps the semaphore's count from going above 1.
    void release()
    {
        if (!std::exchange(m_released, true))
            m_gate->release();
    }

private:
    std::shared_ptr<std::binary_semaphore> m_gate;
    bool m_released = false;
};

// How the user leaves a note while its save is on its way.
enum class Leaving { otherNote, deselected, windowClosed, quit };

// Turns the parameter into the last part of the test's name, so a failure names the route by which
// the note was left.
std::string leavingName(const ::testing::TestParamInfo<Leaving> &info)
{
    switch (info.param) {
    case Leaving::otherNote: return "OtherNoteSelected";
    case Leaving::deselected: return "NoteDeselected";
    case Leaving::windowClosed: return "WindowClosed";
    case Leaving::quit: return "Quit";
    }
    return "?";
}

// The main window over a library whose disk fails on demand; the text notes' autosave timers
// are the test's.
class FailingDiskWindow : public SaveFaults {
protected:
    void SetUp() override
    {
        SaveFaults::SetUp();
        // The window's launch takes a shared model, so ownership moves out of the base fixture.
        // model is null from here on, which rules out the base's storedText; the tests of this
        // fixture read through shared.
        shared = std::shared_ptr<AppModel>(std::move(model));
        // Replaces the base's common log with one log per timer, so that the timer of one note can
        // be fired while another note is open. The last entry belongs to the timer made last, so a
        // test takes it before it opens another note.
        shared->saving().setTimerFactory([this] {
            timerLogs.push_back(std::make_shared<ManualTimer::Log>());
            return std::make_unique<ManualTimer>(timerLogs.back());
        });
        // "Other" is the note the tests go to when they leave the one under test. "Errands", with
        // the text "milk", takes over noteID from the base's "First".
        auto other = shared->store().notes().createNote(std::nullopt, QStringLiteral("Other"));
        await(other);
        otherID = resultOf(other).id;
        auto errands = shared->store().notes().createNote(std::nullopt, QStringLiteral("Errands"),
                                                          paragraphs({QStringLiteral("milk")}));
        await(errands);
        noteID = resultOf(errands).id;
        await(shared->load());
    }
    void TearDown() override
    {
        // The window goes before the model it shows. If it has already deleted itself on closing,
        // the QPointer gives null and the delete does nothing.
        delete window.data();
        // Objects handed to deleteLater wait for an event loop that may not run again here, so
        // their deletion is carried out now, while the model still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // PaperEditors is reached through static functions and can hold an editor after its window
        // is gone. Dropping the held ones keeps them from outliving the model of this test.
        for (const QString &id : {noteID, otherID})
            PaperEditors::dropHeld(id);
        shared.reset();
        faultvfs::reset();
    }

    // Can be called again after the window has closed: it finds the new window's detail and list,
    // since the previous ones were destroyed with the old window.
    void openWindow(std::function<bool()> canClose = {})
    {
        window = new MainWindow(Launch::ready(shared), std::move(canClose));
        window->setAttribute(Qt::WA_DeleteOnClose); // as the application's is
        window->show();
        window->activateWindow();
        // Typing is sent to QApplication::focusWidget(), which is null while no window of the
        // application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        detail = window->findChild<DetailView *>();
        list = window->findChild<NoteListView *>();
        ASSERT_TRUE(detail && list);
    }
    // Clicks the row as a user would, in the coordinates of the list's viewport. The row may
    // appear after a refresh, so it is waited for. With Control held, a click on the selected row
    // takes the selection away.
    void clickRow(const QString &id, Qt::KeyboardModifiers modifiers = {})
    {
        awaitUntil([&] { return list->rowModel()->row(id) >= 0; });
        const QModelIndex row = list->rowModel()->index(list->rowModel()->row(id));
        QTest::mouseClick(list->rows()->viewport(), Qt::LeftButton, modifiers, list->rows()->visualRect(row).center());
    }
    // Waits for a ready session of this very note; without the check of the ID, the session of the
    // note being left could pass. The pane is fetched after the wait, and callers fetch it again
    // after changing notes.
    NoteDetailView *openedPane(const QString &id)
    {
        awaitUntil([&] {
            return detail->session() && detail->session()->noteID() == id
                && detail->session()->phase() == EditorSession::Phase::ready;
        });
        return detail->pane();
    }
    // Gives the editor the focus and types there once it has it.
    static void typeIn(NoteEditorView *editor, std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys,
                       const QString &text)
    {
        // The focus goes to a widget inside the editor, so the wait tests for a descendant; a null
        // focus widget counts as not there yet. The keys, such as Ctrl+Home to move the caret, are
        // sent before the text.
        editor->focus();
        awaitUntil([&] { return editor->isAncestorOf(QApplication::focusWidget()); });
        for (const auto &[key, modifiers] : keys)
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    // Reads the status the user sees, which the tests compare with the autosaver's state and the
    // stored note.
    static QString saveText(NoteDetailView *pane)
    {
        return pane->statusBar()->findChild<QLabel *>(QStringLiteral("saveText"))->text();
    }
    QString storedPlainText()
    {
        auto read = shared->store().notes().note(noteID);
        await(read);
        return plainText(resultOf(read).second);
    }
    QString storedTitle()
    {
        auto read = shared->store().notes().note(noteID);
        await(read);
        return resultOf(read).first.title;
    }

    std::shared_ptr<AppModel> shared;
    std::vector<std::shared_ptr<ManualTimer::Log>> timerLogs;
    QString otherID;
    // The window deletes itself on closing, and the pointer turning null is how the tests notice
    // that it has gone.
    QPointer<MainWindow> window;
    DetailView *detail = nullptr;
    NoteListView *list = nullptr;
};

class LeavingANote : public FailingDiskWindow, public ::testing::WithParamInterface<Leaving> {};

// The typing was taken for a save that the store is still writing when the user leaves the
// note; that save fails on a full disk. The retry writes the typing once the disk works
// again, the note reopened meanwhile shows it, and nothing reads "Saved" before it is.
TEST_P(LeavingANote, TheTypingOfASaveThatFailsAfterwardsIsWrittenByTheRetry)
{
    const Leaving leaving = GetParam();
    bool asked = false;
    // Decides whether the window may close. The inner function is asked after a save at quit has
    // failed; it repairs the disk and answers retry, so the next attempt inside the same quit can
    // succeed. asked records that the first one really failed.
    std::function<bool()> quitLoop = [&] {
        return shouldTerminate(shared.get(), [&](bool) {
            // The quit's own save failed: the disk works again before the user tries once more.
            asked = true;
            faultvfs::reset();
            return QuitReply::Choice::retry;
        });
    };
    openWindow(leaving == Leaving::quit ? quitLoop : std::function<bool()>());
    clickRow(noteID);
    NoteDetailView *pane = openedPane(noteID);
    // A guarded pointer, because whether the autosaver outlives the leaving is what is tested
    // further down.
    QPointer<NoteAutosaver> autosaver = shared->saving().existingAutosaver(noteID);
    ASSERT_TRUE(autosaver);
    // Taken now, because opening the other note or a new window can add further logs behind this
    // one.
    const std::shared_ptr<ManualTimer::Log> timer = timerLogs.back();

    // Typed at the start of "milk", this gives "bread milk". The title is edited as well, so the
    // failing save carries both a document and a title.
    typeIn(pane->session()->editorView(), {{Qt::Key_Home, Qt::ControlModifier}}, QStringLiteral("bread "));
    TitleField *title = pane->header()->titleField();
    title->setFocus();
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" today"));
    ASSERT_EQ(pane->session()->editorView()->textView().string(), QStringLiteral("bread milk\n"));

    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    {
        // The quit's save goes past the save queue to the writer, so only the queue is held there.
        QueueHold hold = leaving == Leaving::quit
            ? QueueHold([&](auto job) { shared->saving().saveQueue().reserve(std::move(job)); })
            : QueueHold([&](auto job) { shared->store().writerForTesting().queue().async(std::move(job)); });
        // Firing takes the typing for a save that can't finish while the queue is held. The
        // autosaver then has a save in flight and a document that is no longer dirty, the state in
        // which leaving the note could wrongly pass for having nothing left to save.
        ASSERT_TRUE(fire(*timer)) << "the pause after the typing ended";
        ASSERT_TRUE(autosaver->hasInFlight());
        ASSERT_FALSE(autosaver->documentDirty());

        // The hold lasts until the block ends, so the note is left while its save is still
        // undecided. Each route waits until the leaving is complete before the queue is let go.
        switch (leaving) {
        case Leaving::otherNote:
            clickRow(otherID);
            openedPane(otherID);
            break;
        case Leaving::deselected:
            // Control with a click on the selected row deselects it, and no session remains.
            clickRow(noteID, Qt::ControlModifier);
            awaitUntil([&] { return !detail->session(); });
            break;
        case Leaving::windowClosed:
            window->close();
            // The window is deleted through a deferred delete, which has to be sent explicitly for
            // the pointer to turn null while the test waits.
            awaitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !window;
            });
            break;
        case Leaving::quit:
            QTest::keyClick(window.data(), Qt::Key_Q, Qt::ControlModifier);
            awaitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !window;
            });
            EXPECT_TRUE(asked);
            break;
        }
    }
    // A quit has already stored the typing through its own retry, so it goes straight to the
    // checks of the stored note. For the other routes the held save now runs and fails.
    if (leaving != Leaving::quit) {
        ASSERT_TRUE(autosaver) << "it holds what isn't saved";
        awaitUntil([&] { return !autosaver->hasInFlight(); });
        EXPECT_EQ(autosaver->state(), NoteAutosaver::State::failed);
        // Reopened while the disk is still full: the pane shows the typing, not yet saved.
        if (!window)
            openWindow();
        // Opens the note while the store still has "milk" and the old title. The typing that the
        // pane shows must therefore come from the autosaver that was kept.
        clickRow(noteID);
        pane = openedPane(noteID);
        EXPECT_EQ(pane->session()->editorView()->textView().string(), QStringLiteral("bread milk\n"));
        EXPECT_EQ(pane->session()->title(), QStringLiteral("Errands today"));
        EXPECT_EQ(saveText(pane), QStringLiteral("Not saved \u2014 will retry"));
        EXPECT_EQ(storedPlainText().trimmed(), QStringLiteral("milk"));

        faultvfs::reset();
        // The log is the one taken before the note was left, so this also shows that the same
        // autosaver carried on through the leaving and the reopening.
        ASSERT_TRUE(fire(*timer)) << "the retry";
        awaitUntil([&] { return autosaver->isIdle() && saveText(pane) == QStringLiteral("Saved"); });
    }
    EXPECT_EQ(storedPlainText().trimmed(), QStringLiteral("bread milk"));
    EXPECT_EQ(storedTitle(), QStringLiteral("Errands today"));
}

INSTANTIATE_TEST_SUITE_P(Routes, LeavingANote,
                         ::testing::Values(Leaving::otherNote, Leaving::deselected, Leaving::windowClosed, Leaving::quit),
                         leavingName);

// A paper note left while its ink can't be stored: the editor keeps the ink and goes on trying;
// the note opened again shows it, not saved, and once the disk works again it is stored and a
// fresh editor reads it.
TEST_F(FailingDiskWindow, APaperNoteLeftWhileItsSaveFailsKeepsItsInk)
{
    // Set before the editor is installed and the note is made, and undone when the test's scope
    // ends.
    const ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    PaperEditors::installEditor();
    auto made = shared->store().notes().createNote(
        std::nullopt, QStringLiteral("Sketch"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    await(made);
    noteID = resultOf(made).id;
    // The note was created directly in the store, so the list is refreshed by hand before a row
    // can be clicked.
    await(shared->noteList().refreshNotes());
    openWindow();
    // Opens the note and returns its editor once the view is visible. The cast gives null if the
    // session has no paper editor, so callers assert the result. It is called again after each
    // leave, as the editor may then be another object.
    const auto openedPaper = [&]() -> PaperEditor * {
        clickRow(noteID);
        openedPane(noteID);
        PaperEditorView *view = nullptr;
        awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
        return qobject_cast<PaperEditor *>(detail->session()->paper());
    };
    // Leaving is finished when no editor is still closing; reopening sooner would mix the old
    // close with the new session.
    const auto leave = [&] {
        clickRow(otherID);
        openedPane(otherID);
        awaitUntil([&] { return PaperEditors::closing().empty(); });
    };
    const auto inkOn = [](PaperEditor *editor) { return editor->pages().front().objects.size(); };

    PaperEditor *editor = openedPaper();
    ASSERT_TRUE(editor);
    PaperCanvasView *canvas = window->findChild<PaperEditorView *>()->canvas();
    canvas->choose(PaperTool::pen);
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    const QString page = editor->pages().front().id;
    qint64 stamp = 0;
    // Builds the events by hand to give them increasing timestamps, 8 apart: the press gets 8, the
    // twenty moves 16 to 168 and the release 176. Points are given in page coordinates and
    // converted to those of the canvas.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        const QPointF point = canvas->widgetPoint(page, at);
        QMouseEvent event(type, point, canvas->viewport()->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(++stamp * 8);
        QCoreApplication::sendEvent(canvas->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, {80, 80}, Qt::LeftButton);
    for (int i = 1; i <= 20; ++i)
        mouse(QEvent::MouseMove, QPointF(80 + 10 * i, 80 + 4 * i), Qt::LeftButton);
    // The last move ended at 80 + 200 and 80 + 80, the point of this release. No button is passed
    // as held, since the state in a release event is the one after it.
    mouse(QEvent::MouseButtonRelease, {280, 160}, Qt::NoButton);
    awaitUntil([&] { return inkOn(editor) == 1; });

    leave();
    editor = openedPaper();
    ASSERT_TRUE(editor);
    EXPECT_EQ(inkOn(editor), 1u) << "the ink that couldn't be stored is shown";
    EXPECT_EQ(saveText(detail->pane()), QStringLiteral("Not saved \u2014 will retry"));

    faultvfs::reset();
    // No timer is fired here: the editor's own retry has to notice that the disk works again.
    awaitUntil([&] { return !editor->holdsUnsavedChanges() && !editor->autosaveError(); });
    EXPECT_EQ(saveText(detail->pane()), QStringLiteral("Saved automatically"));
    leave();
    // Once stored, the editor is let go on leaving. The next opening therefore has to read the ink
    // from the store, where the earlier one could still show it from memory.
    EXPECT_FALSE(PaperEditors::open().count(noteID)) << "nothing left to hold it for";
    editor = openedPaper();
    ASSERT_TRUE(editor);
    awaitUntil([&] { return inkOn(editor) == 1; });
}

// A paper note's title typed while the disk is full: the rename fails with one alert and is
// tried again, also once the note was left; the note opened again shows the typed title, not
// saved, and once the disk works the retry stores it.
TEST_F(FailingDiskWindow, APaperTitleTypedWhileWritesFailIsKeptAndStoredByTheRetry)
{
    const ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    PaperEditors::installEditor();
    auto made = shared->store().notes().createNote(
        std::nullopt, QStringLiteral("Sketch"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    await(made);
    noteID = resultOf(made).id;
    await(shared->noteList().refreshNotes());
    openWindow();
    const auto openPaper = [&] {
        clickRow(noteID);
        openedPane(noteID);
        awaitUntil([&] {
            auto *view = window->findChild<PaperEditorView *>();
            return view && view->isVisible();
        });
        return detail->pane();
    };
    const auto leave = [&] {
        clickRow(otherID);
        openedPane(otherID);
        awaitUntil([&] { return PaperEditors::closing().empty(); });
    };

    NoteDetailView *pane = openPaper();
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    TitleField *title = pane->header()->titleField();
    title->setFocus();
    awaitUntil([&] { return title->hasFocus(); });
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" plans"));
    // The rename's timer comes from the same factory as the text autosaves. Its log is taken
    // before leaving, because the other note adds one of its own.
    const std::shared_ptr<ManualTimer::Log> rename = timerLogs.back();
    ASSERT_TRUE(fire(*rename)) << "the pause after the typing";
    awaitUntil([&] { return shared->presentation().errorMessage() == QStringLiteral("Couldn't save the title"); });
    awaitUntil([&] { return saveText(pane) == QStringLiteral("Not saved \u2014 will retry"); });
    // Cleared so that a second alert, raised by the retry below, could be told from this one.
    shared->presentation().setErrorMessage(std::nullopt);

    leave();
    ASSERT_TRUE(fire(*rename)) << "a retry while the disk is still full";
    // Ends on an alert or on the next retry being scheduled, whichever comes first, so the check
    // that follows needs no timeout to show that no alert came.
    awaitUntil([&] { return shared->presentation().errorMessage() || rename->fire; });
    EXPECT_FALSE(shared->presentation().errorMessage()) << "a retry fails without a second alert";
    pane = openPaper();
    EXPECT_EQ(pane->header()->titleField()->toPlainText(), QStringLiteral("Sketch plans"));
    EXPECT_EQ(detail->session()->title(), QStringLiteral("Sketch plans"));
    EXPECT_EQ(saveText(pane), QStringLiteral("Not saved \u2014 will retry"));
    // The store still has the old title, so the one shown in the reopened note was kept in memory.
    EXPECT_EQ(storedTitle(), QStringLiteral("Sketch"));

    faultvfs::reset();
    ASSERT_TRUE(fire(*rename)) << "the retry once the disk works";
    awaitUntil([&] { return saveText(pane) == QStringLiteral("Saved automatically"); });
    EXPECT_EQ(storedTitle(), QStringLiteral("Sketch plans"));
    EXPECT_FALSE(shared->presentation().errorMessage());
    leave();
    pane = openPaper();
    EXPECT_EQ(pane->header()->titleField()->toPlainText(), QStringLiteral("Sketch plans"));
}

// A paper note left while its title's rename is still on its way and a text box is being
// typed in: the box's text goes into the note before its canvas goes, and is stored with the
// note once the rename and the close have landed.
TEST_F(FailingDiskWindow, APaperNoteLeftDuringItsRenameKeepsTheTextBoxTyping)
{
    const ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    PaperEditors::installEditor();
    auto made = shared->store().notes().createNote(
        std::nullopt, QStringLiteral("Sketch"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    await(made);
    noteID = resultOf(made).id;
    await(shared->noteList().refreshNotes());
    openWindow();
    const auto openedPaper = [&]() -> PaperEditor * {
        clickRow(noteID);
        openedPane(noteID);
        PaperEditorView *view = nullptr;
        awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
        return qobject_cast<PaperEditor *>(detail->session()->paper());
    };
    PaperEditor *editor = openedPaper();
    ASSERT_TRUE(editor);
    NoteDetailView *pane = detail->pane();

    TitleField *title = pane->header()->titleField();
    title->setFocus();
    awaitUntil([&] { return title->hasFocus(); });
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" plans"));
    const std::shared_ptr<ManualTimer::Log> rename = timerLogs.back();

    PaperCanvasView *canvas = window->findChild<PaperEditorView *>()->canvas();
    canvas->choose(PaperTool::text);
    const QPoint at = canvas->widgetPoint(editor->pages().front().id, QPointF(120, 200)).toPoint();
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The title field had the focus until now; without this wait the text for the box could be
    // typed into the title.
    awaitUntil([&] { return canvas->textBox() && canvas->textBox()->isAncestorOf(QApplication::focusWidget()); });
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Buy paint"));

    {
        // The rename reaches the writer and waits there while the note is left.
        QueueHold hold([&](auto job) { shared->store().writerForTesting().queue().async(std::move(job)); });
        clickRow(otherID);
        openedPane(otherID);
        // With the writer held, the rename can't finish, so the close has to be pending here. If
        // it had already ended, the test wouldn't cover the case it is for.
        ASSERT_FALSE(PaperEditors::closing().empty()) << "the close waits for the rename";
        // The result isn't asserted, so the test goes on whether or not the leaving has already
        // used up the pending timer.
        fire(*rename);
    }
    awaitUntil([&] { return PaperEditors::closing().empty(); });
    EXPECT_EQ(storedTitle(), QStringLiteral("Sketch plans"));

    // A fresh editor reads the note back from the store.
    ASSERT_FALSE(PaperEditors::open().count(noteID));
    editor = openedPaper();
    ASSERT_TRUE(editor);
    // The pages are listed before their contents have been read, so the objects are counted once
    // the first page is no longer pending.
    awaitUntil([&] { return !editor->controller().isPending(editor->pages().front().id); });
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    // text() gives null for an object that isn't a text box, which the assertion catches before
    // the box is read.
    const PaperTextBox *box = editor->pages().front().objects.front().text();
    ASSERT_TRUE(box);
    EXPECT_EQ(PaperRenderer::plainText(*box), QStringLiteral("Buy paint"));
}

// The task sheet opened from a note (Format › Insert › Task…) while the disk is full: Add says
// the task couldn't be saved and keeps the sheet with its draft; the next Add once the disk
// works stores the task, its row in the note and the note's own typing.
TEST_F(FailingDiskWindow, TheTaskSheetsDraftStaysUntilItIsStored)
{
    openWindow();
    clickRow(noteID);
    NoteDetailView *pane = openedPane(noteID);
    QPointer<NoteAutosaver> autosaver = shared->saving().existingAutosaver(noteID);
    ASSERT_TRUE(autosaver);
    const std::shared_ptr<ManualTimer::Log> timer = timerLogs.back();
    typeIn(pane->session()->editorView(), {{Qt::Key_End, Qt::ControlModifier}}, QStringLiteral(" and bread"));
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    TaskDialog *sheet = nullptr;
    awaitUntil([&] { return (sheet = window->findChild<TaskDialog *>()) && sheet->isVisible() && sheet->draft(); });
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Buy eggs"));
    typeIn(sheet->draft()->description(), {}, QStringLiteral("free range"));
    // The draft has its task's ID before anything is stored, so the same ID serves to show that
    // the failed Add left no task and that the later one stored it.
    const QString taskID = sheet->draft()->taskID();
    sheet->defaultButton()->click();
    awaitUntil([&] { return sheet->errorLine()->isVisible(); });
    EXPECT_EQ(sheet->errorLine()->text(), QStringLiteral("\u26a0 The task couldn't be saved. Your draft is kept; try again."));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->draft()->title(), QStringLiteral("Buy eggs"));
    EXPECT_FALSE(shared->tasks().task(taskID));
    // The test fired no timer, so this failed save was started by Add and not by the end of the
    // typing pause.
    EXPECT_EQ(autosaver->state(), NoteAutosaver::State::failed) << "the note's typing isn't stored either";

    faultvfs::reset();
    // The sheet may be deleted when it closes, so the wait accepts either a null pointer or a
    // hidden sheet.
    QPointer<TaskDialog> open = sheet;
    sheet->defaultButton()->click();
    awaitUntil([&] { return !open || !open->isVisible(); });
    // The task's new row is an edit of the open note, saved after the pause.
    awaitUntil([&] { return bool(timer->fire); });
    ASSERT_TRUE(fire(*timer));
    awaitUntil([&] { return autosaver->isIdle() && saveText(pane) == QStringLiteral("Saved"); });
    const std::optional<TaskRecord> task = shared->tasks().task(taskID);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->title, QStringLiteral("Buy eggs"));
    EXPECT_TRUE(task->details && plainText(*task->details).contains(QStringLiteral("free range")));
    auto read = shared->store().notes().note(noteID);
    await(read);
    // Flattened, so that the task's row is found at whatever depth it sits among the blocks.
    const std::vector<Block> stored = Blocks::flatten(resultOf(read).second);
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const Block &block) {
        return block.kind.taskBlock() && block.kind.taskBlock()->taskID == taskID;
    })) << "the task's row is in the note";
    // The task's row contributes no words to the plain text, so the comparison covers just the
    // note's own typing, " and bread" after "milk".
    EXPECT_EQ(plainText(resultOf(read).second).trimmed(), QStringLiteral("milk and bread"));
}

} // namespace
