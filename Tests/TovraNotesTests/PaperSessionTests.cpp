/*
 * Drives editor sessions for paper notes against a real store in a temporary folder, with fake
 * editors and hand-fired timers in place of the real ones. The fixture installs a factory that
 * records what each open asks for and returns a fake that counts closes, flushes, backgrounds and
 * retries. Tests then load a session, change titles or flush through the model, and compare those
 * counters with the stored title. The open and closing editors, the factory and the active editor
 * are process-wide, so they are reset after each test.
 */
#include "TestSupport.h"

#include "TovraCore/FeatureFlags.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "StubPaperEditor.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QFileInfo>

using namespace tovra;
using namespace tovra::test;

namespace {

// A paper editor that records its closes and can hold one until the test finishes it.
class FakePaper : public test::StubPaperEditor {
public:
    // Only the note's ID and editability reach the stub; the other options are checked through the
    // copy the fixture keeps in opens.
    explicit FakePaper(const PaperEditor::OpenOptions &options) : StubPaperEditor(options.noteID, options.isEditable) {}
    // The count and the callback come before the hold is looked at, so a test can see that a close
    // has begun while its future is still unfinished.
    QFuture<void> close() override
    {
        ++closes;
        if (onClose)
            onClose();
        if (!holdClose)
            return StubPaperEditor::close();
        // A held close stays pending until the test calls finish on this promise. Each held close
        // replaces the one before, so a test can hold one at a time for each editor.
        held = std::make_shared<QPromise<void>>();
        held->start();
        return held->future();
    }
    int recoveredOperations() const override { return recovered; }
    QFuture<void> flush() override
    {
        ++flushes;
        return StubPaperEditor::flush();
    }
    // Calls the stub's flush rather than the override above, so going to the background raises
    // backgrounds and leaves flushes alone. That keeps the two paths apart in the counts.
    QFuture<void> enterBackground() override
    {
        ++backgrounds;
        return StubPaperEditor::flush();
    }
    // Shares its counter with the asynchronous flush, and reports whatever the test put in saves
    // without storing anything.
    bool flushSynchronously() override
    {
        ++flushes;
        return saves;
    }
    QFuture<void> syncBrought() override
    {
        ++retries;
        return StubPaperEditor::syncBrought();
    }
    int retries = 0;
    int recovered = 0;
    int flushes = 0;
    int backgrounds = 0;
    bool saves = true;
    int closes = 0;
    bool holdClose = false;
    std::shared_ptr<QPromise<void>> held;
    std::function<void()> onClose;
};

// A Qt message handler is a plain function that can't carry state, so the list to fill is reached
// through this global. Null means nothing is collected.
QStringList *appLog = nullptr;
// While installed it takes the place of the previous handler and passes nothing on, so messages of
// other categories are dropped. The category is tested for null before it is turned into a string.
void captureApp(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (appLog && context.category && QLatin1String(context.category) == QLatin1String("tovranotes.app"))
        appLog->append(message);
}

// Holds a model on a temporary store and what the factory has seen. A test sets recovered or
// holdOpen before the load they should affect, since both are read as the editor is opened.
class PaperNoteSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds its own share of the log, so every timer the model makes writes to the
        // same one, and a test can inspect and fire them through it.
        model.saving().setTimerFactory([log = timer] { return std::make_unique<ManualTimer>(log); });
        PaperEditors::setFactory([this](const PaperEditor::OpenOptions &options) {
            opens.push_back(options);
            // Looked up at the moment of the open, because the closing entry may be gone by the
            // time the test checks. True would mean that a note was opened while its earlier
            // editor was still closing.
            openedWhileClosing.push_back(PaperEditors::closing().count(options.noteID) > 0);
            auto editor = std::make_shared<FakePaper>(options);
            editor->recovered = recovered;
            editors.push_back(editor);
            auto opened = std::make_shared<QPromise<std::shared_ptr<PaperEditorHandle>>>();
            opened->start();
            if (holdOpen) {
                // Keeps the promise and the editor alive until the test calls it. The load
                // meanwhile waits on a future that has started but has no result.
                heldOpen = [opened, editor] {
                    opened->addResult(editor);
                    opened->finish();
                };
                return opened->future();
            }
            opened->addResult(editor);
            opened->finish();
            return opened->future();
        });
        connect();
    }
    void TearDown() override
    {
        // The factory captures this fixture, so it must be removed before the fixture is
        // destroyed, or a later open would call into a dead object.
        PaperEditors::setFactory(nullptr);
        PaperEditors::open().clear();
        PaperEditors::closing().clear();
        ActivePaperEditor::shared().setEditor(nullptr);
    }
    void connect()
    {
        // Counts every saved signal of the controller, which comes from a title rename and also
        // from a paper save that carries a summary.
        QObject::connect(&model.saving(), &SavingController::saved, &model, [this] { ++renames; });
    }
    QString makePaper(const QString &title)
    {
        auto made = model.store().notes().createNote(std::nullopt, title,
                                             PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        await(made);
        return resultOf(made).id;
    }
    // Reads the title back from the store, not from the session, so it shows what was really
    // written.
    QString storedTitle(const QString &id)
    {
        auto read = model.store().notes().note(id);
        await(read);
        return resultOf(read).first.title;
    }

    // Members are built in the order they are declared, so the flag is in the environment before
    // the model exists.
    ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
    QTemporaryDir dir;
    // Declared after dir, so the model and its store are destroyed before the folder they use is
    // removed.
    AppModel model{tickingStore(dir)};
    std::shared_ptr<ManualTimer::Log> timer = std::make_shared<ManualTimer::Log>();
    std::vector<PaperEditor::OpenOptions> opens;
    std::vector<bool> openedWhileClosing;
    std::vector<std::shared_ptr<FakePaper>> editors;
    int recovered = 0;
    bool holdOpen = false;
    std::function<void()> heldOpen;
    int renames = 0;
};

} // namespace

TEST_F(PaperNoteSession, OpensThroughTheFactoryRegistersTheEditorAndPassesItsSavesOn)
{
    const QString id = makePaper(QStringLiteral("Ink"));
    EditorSession session(id);
    await(session.load(model.editorHost(), 15, false));
    ASSERT_EQ(session.phase(), EditorSession::Phase::ready);
    ASSERT_EQ(opens.size(), 1u);
    // A reference into opens, which another open could invalidate by growing the vector. The
    // second load further down opens nothing, so it holds.
    const PaperEditor::OpenOptions &options = opens.front();
    EXPECT_EQ(options.noteID, id);
    EXPECT_EQ(options.store, &model.store());
    EXPECT_EQ(options.resources, &model.resources());
    EXPECT_EQ(options.tools, &PaperEditors::tools());
    EXPECT_EQ(options.timing.journalDelay.count(), 100);
    EXPECT_EQ(options.timing.saveDelay.count(), 400);
    EXPECT_EQ(options.timing.maxDelay.count(), 2000);
    ASSERT_TRUE(options.thumbnailDirectory);
    EXPECT_TRUE(options.thumbnailDirectory->endsWith(QStringLiteral("/PaperThumbnails/")
                                                     + QFileInfo(dir.path()).fileName()));

    PaperEditorHandle *editor = editors.front().get();
    EXPECT_EQ(session.paper(), editor);
    ASSERT_TRUE(session.paperCanvas());
    EXPECT_EQ(session.paperCanvas()->objectName(), QStringLiteral("paperCanvas"));
    EXPECT_EQ(PaperEditors::open()[id], editor);
    EXPECT_EQ(ActivePaperEditor::shared().editor(), editor);
    EXPECT_EQ(session.title(), QStringLiteral("Ink"));
    EXPECT_FALSE(session.editorView());
    EXPECT_TRUE(model.saving().autosaverIDs().empty()) << "a paper note has no autosaver";
    EXPECT_FALSE(session.wordCount());
    EXPECT_FALSE(session.assistantHandler());
    EXPECT_FALSE(model.tasks().opening().count(id));

    // Paper saves that carry a summary reach the lists.
    EditorSave save;
    // Without a summary there is nothing to pass to the lists and the count stays 0; the same save
    // with a summary makes it 1.
    static_cast<FakePaper *>(editor)->saved(save);
    EXPECT_EQ(renames, 0);
    save.summary = NoteSummary{};
    save.summary->id = id;
    static_cast<FakePaper *>(editor)->saved(save);
    EXPECT_EQ(renames, 1);

    // Shown again without a close, it registers again.
    ActivePaperEditor::shared().setEditor(nullptr);
    await(session.load(model.editorHost(), 15, false));
    EXPECT_EQ(ActivePaperEditor::shared().editor(), editor);
    EXPECT_EQ(opens.size(), 1u);
    session.close();
    // The close finishes asynchronously, so the registry is checked only after the closing entry
    // has gone.
    awaitUntil([] { return PaperEditors::closing().empty(); });
    EXPECT_FALSE(PaperEditors::open().count(id));
}

TEST_F(PaperNoteSession, EditableOnlyWithTheFlagOnAndOutsideTheTrash)
{
    // In each row the note still opens in a paper editor; the flag and the trash decide only
    // whether it can be edited.
    struct Case {
        const char *flags;
        bool trashed;
        bool editable;
    };
    const Case cases[] = {
        {"paperNotesV065", false, true},
        {"-paperNotesV065", false, false},
        {"paperNotesV065", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.flags) + (c.trashed ? " trashed" : ""));
        // Overrides the fixture's flag for one pass. It is declared before the session, so it
        // outlives it.
        ScopedEnv flag(FeatureFlags::environmentKey, QByteArray(c.flags));
        const QString id = makePaper(QStringLiteral("Ink"));
        if (c.trashed)
            await(model.store().notes().trashNote(id));
        EditorSession session(id);
        await(session.load(model.editorHost(), 15, false));
        ASSERT_TRUE(session.paper());
        EXPECT_EQ(session.paper()->isEditable(), c.editable);
        session.close();
        awaitUntil([] { return PaperEditors::closing().empty(); });
    }
}

TEST_F(PaperNoteSession, FiveTitleChangesWithinTheDelayMakeOneRenameAndAFlushRenamesAtOnce)
{
    const QString id = makePaper(QStringLiteral("Ink"));
    EditorSession session(id);
    await(session.load(model.editorHost(), 15, false));
    // The last text holds a CR LF pair and a U+2028 line separator. Each becomes one space, giving
    // "New Title here".
    for (const QString &text : {QStringLiteral("N"), QStringLiteral("Ne"), QStringLiteral("New\n"),
                                QStringLiteral("New\nTi"), QStringLiteral("New\r\nTitle\u2028here")})
        session.titleChanged(text);
    EXPECT_EQ(session.title(), QStringLiteral("New Title here"));
    // Each of the five changes starts the 400 ms delay again, so the log holds five equal starts
    // but only the last is left to fire.
    EXPECT_EQ(timer->starts, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(400)));
    // Gives a rename queued by mistake the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(renames, 0);
    ASSERT_TRUE(fire(*timer));
    awaitUntil([&] { return renames == 1; });
    EXPECT_EQ(storedTitle(id), QStringLiteral("New Title here"));
    EXPECT_FALSE(fire(*timer)) << "the earlier changes were cancelled";

    // A flush of the note, and the quit's flush, don't wait for the delay.
    session.titleChanged(QStringLiteral("Flushed"));
    await(model.saving().flush(id));
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(storedTitle(id), QStringLiteral("Flushed"));
    session.titleChanged(QStringLiteral("Typed before quitting"));
    // The count and the stored title are right as soon as this returns, with no wait for the event
    // loop in between.
    EXPECT_TRUE(model.saving().flushAllSynchronously());
    EXPECT_EQ(renames, 3);
    EXPECT_EQ(storedTitle(id), QStringLiteral("Typed before quitting"));
    // The flushes took the pending renames with them, so no timer is left to write a title twice.
    EXPECT_FALSE(fire(*timer));
    session.titleChanged(QStringLiteral("Synced"));
    await(model.saving().flushAll());
    EXPECT_EQ(storedTitle(id), QStringLiteral("Synced"));
    EXPECT_EQ(renames, 4);
    session.close();
}

TEST_F(PaperNoteSession, AFailedRenameIsReportedOncePerAttempt)
{
    const QString id = makePaper(QStringLiteral("Ink"));
    EditorSession session(id);
    await(session.load(model.editorHost(), 15, false));
    // Deleting the note under the open session makes each later rename fail, as there is no row
    // left to update.
    await(model.store().notes().trashNote(id));
    await(model.store().notes().deleteNotePermanently(id));
    int alerts = 0;
    QObject::connect(&model.presentation(), &PresentationController::errorMessageChanged, &model, [&] {
        if (model.presentation().errorMessage() == QStringLiteral("Couldn't save the title"))
            ++alerts;
    });
    for (int attempt = 1; attempt <= 2; ++attempt) {
        session.titleChanged(QStringLiteral("Lost %1").arg(attempt));
        ASSERT_TRUE(fire(*timer));
        awaitUntil([&] { return alerts == attempt; });
        EXPECT_EQ(session.title(), QStringLiteral("Lost %1").arg(attempt)) << "the typed title stays";
        // Clearing the message makes the next attempt's identical text a new change. The clearing
        // itself isn't counted, because the handler compares the text.
        model.presentation().setErrorMessage(std::nullopt);
    }
    // The quit's flush says so too.
    session.titleChanged(QStringLiteral("Lost at quit"));
    EXPECT_FALSE(model.saving().flushAllSynchronously());
    EXPECT_EQ(alerts, 3);
    EXPECT_EQ(renames, 0);
    session.close();
}

TEST_F(PaperNoteSession, ACloseWaitsForThePendingRenameAndAReopenWaitsForTheClose)
{
    QStringList log;
    appLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureApp);
    const QString id = makePaper(QStringLiteral("Ink"));
    EditorSession session(id);
    await(session.load(model.editorHost(), 15, false));
    FakePaper &first = *editors.front();
    // Starts at -1 to tell a close that hasn't run from one that ran before any rename, which
    // would leave 0.
    int renamesAtClose = -1;
    first.onClose = [&] { renamesAtClose = renames; };
    first.holdClose = true;

    session.titleChanged(QStringLiteral("Last words"));
    session.close();
    EXPECT_EQ(session.phase(), EditorSession::Phase::loading);
    EXPECT_FALSE(session.paper());
    EXPECT_FALSE(session.paperCanvas());
    EXPECT_FALSE(ActivePaperEditor::shared().editor());
    EXPECT_TRUE(PaperEditors::closing().count(id));
    EXPECT_EQ(first.closes, 0) << "the rename goes first";
    ASSERT_TRUE(fire(*timer));
    awaitUntil([&] { return first.closes == 1; });
    EXPECT_EQ(renamesAtClose, 1);
    EXPECT_EQ(storedTitle(id), QStringLiteral("Last words"));

    // The editor's close is still under way: a reopen waits for it.
    recovered = 3;
    // The first editor took its recovered count of 0 when it was opened, so only the editor of
    // this reopen reports 3.
    QFuture<void> reopened = session.load(model.editorHost(), 15, false);
    // A round trip through the store gives the load time to go on if it were not waiting. Opens
    // staying at 1 shows that it waits.
    await(model.store().notes().note(id));
    EXPECT_EQ(opens.size(), 1u);
    ASSERT_TRUE(first.held);
    first.held->finish();
    await(reopened);
    EXPECT_EQ(openedWhileClosing, (std::vector<bool>{false, false}));
    qInstallMessageHandler(previous);
    appLog = nullptr;
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(session.phase(), EditorSession::Phase::ready);
    EXPECT_TRUE(PaperEditors::closing().empty());
    EXPECT_EQ(PaperEditors::open()[id], editors.back().get());
    EXPECT_EQ(log, QStringList{QStringLiteral("paper note reopened: 3 journal operations replayed")})
        << "the first open replayed nothing and logged nothing";
    session.close();
}

TEST_F(PaperNoteSession, AnEditorOpenedAfterTheCloseIsClosedAgain)
{
    const QString id = makePaper(QStringLiteral("Ink"));
    holdOpen = true;
    EditorSession session(id);
    QFuture<void> load = session.load(model.editorHost(), 15, false);
    // Waits until the factory has been asked, so the close below falls between the request and its
    // result.
    awaitUntil([&] { return bool(heldOpen); });
    session.close();
    // Delivers an editor to a session that has already closed. It must be closed once and
    // registered nowhere, or it would stay open without an owner.
    heldOpen();
    await(load);
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors.front()->closes, 1);
    EXPECT_EQ(session.phase(), EditorSession::Phase::loading);
    EXPECT_FALSE(session.paper());
    EXPECT_FALSE(PaperEditors::open().count(id));
    EXPECT_FALSE(ActivePaperEditor::shared().editor());
    EXPECT_FALSE(model.tasks().opening().count(id));
}

TEST_F(PaperNoteSession, FlushesReachOpenPaperEditorsAndAFailingOneFailsTheQuitFlush)
{
    EXPECT_TRUE(model.flushPaperSynchronously()) << "no paper editor open";
    EXPECT_TRUE(model.saving().flushAllSynchronously());
    await(model.flushPaper(QStringLiteral("none")));

    const QString first = makePaper(QStringLiteral("One"));
    const QString second = makePaper(QStringLiteral("Two"));
    EditorSession one(first), two(second);
    // The loads are awaited one after the other, so editors[0] belongs to the first note and
    // editors[1] to the second.
    await(one.load(model.editorHost(), 15, false));
    await(two.load(model.editorHost(), 15, false));
    ASSERT_EQ(editors.size(), 2u);

    await(model.flushPaper(first));
    EXPECT_EQ(editors[0]->flushes, 1);
    EXPECT_EQ(editors[1]->flushes, 0) << "only the named note";
    await(model.saving().flush(second));
    EXPECT_EQ(editors[1]->flushes, 1) << "leaving a note flushes its paper editor";
    await(model.saving().flushAll());
    EXPECT_EQ(editors[0]->flushes, 2);
    EXPECT_EQ(editors[1]->flushes, 2);
    EXPECT_EQ(editors[0]->backgrounds, 0) << "a flush seals nothing";
    // Leaving the application: each paper editor seals its ink as it saves.
    await(model.enterBackground());
    EXPECT_EQ(editors[0]->backgrounds, 1);
    EXPECT_EQ(editors[1]->backgrounds, 1);

    struct Row {
        bool firstSaves, secondSaves, allSaved;
    };
    for (const Row row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false}}) {
        editors[0]->saves = row.firstSaves;
        editors[1]->saves = row.secondSaves;
        // Each row makes two synchronous flushes, one direct and one through the saving
        // controller, hence the rise of 2. With the row false, true, the second editor still gains
        // 2, so a failure doesn't cut the round short.
        const int before0 = editors[0]->flushes, before1 = editors[1]->flushes;
        EXPECT_EQ(model.flushPaperSynchronously(), row.allSaved);
        EXPECT_EQ(model.saving().flushAllSynchronously(), row.allSaved) << "the quit's flush folds it in";
        EXPECT_EQ(editors[0]->flushes, before0 + 2) << "each editor is flushed even after one fails";
        EXPECT_EQ(editors[1]->flushes, before1 + 2);
    }

    // After a sync every open paper note asks again for the ink and pictures it was missing,
    // whether or not the sync changed it.
    SyncReport report;
    // Only the first note is listed as changed, yet both editors are expected to count one retry.
    report.changedNotes = {first};
    await(model.syncHost().syncBrought(report));
    EXPECT_EQ(editors[0]->retries, 1);
    EXPECT_EQ(editors[1]->retries, 1);
}

