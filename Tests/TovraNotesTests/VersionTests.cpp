// Saving and restoring versions through the library model, on a real store and editor.
#include "TestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

// Runs each test against its own database file in a temporary directory, opened through the
// fault-injecting VFS, with a real AppModel on top. Tests write through the model or the store,
// wait on the returned futures, then read back versions, stored text, messages and reload counts.
class VersionTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends SetUp before the model exists. The VFS has to be installed
        // before the store opens, because the store is told to use it by name.
        ASSERT_NE(faultvfs::install(), nullptr);
        faultvfs::reset();
        // The clock moves one millisecond per call: the first reading is 1.7e9 + 0.001, the second
        // 1.7e9 + 0.002. No two readings are equal, so ordering by time doesn't depend on how fast
        // the test runs. The count sits behind a shared_ptr so that copies of the lambda advance
        // the same one.
        model = std::make_unique<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"),
                                                           [ticks = std::make_shared<int>(0)] {
                                                               return Instant(1.7e9 + ++*ticks / 1000.0);
                                                           },
                                                           {QString::fromLatin1(faultvfs::name), nullptr}));
        model->saving().setTimerFactory([log = timers] { return std::make_unique<ManualTimer>(log); });
    }
    void TearDown() override
    {
        // The active editor was given a raw pointer, so it lets go of the session before the
        // sessions are destroyed. The sessions in turn go before the model whose editor host they
        // were loaded with.
        model->activeEditor().setSession(nullptr);
        sessions.clear();
        model.reset();
        faultvfs::reset();
    }

    template <typename T>
    T get(QFuture<T> future)
    {
        await(future);
        return resultOf(future);
    }
    QString make(const QString &text, const QString &title = QStringLiteral("Plan"))
    {
        return get(model->store().notes().createNote(std::nullopt, title, paragraphs({text}))).id;
    }
    std::vector<NoteRevision> history(const QString &id) { return get(model->store().versions().revisions(id)); }
    QString storedText(const QString &id) { return firstText(get(model->store().notes().note(id)).second); }
    QString versionText(const QString &revisionID) { return firstText(get(model->store().versions().revision(revisionID)).second); }
    // The result is dereferenced unchecked, so call this only where the store is bound to hand
    // back a version.
    NoteRevision checkpoint(const QString &id, RevisionReason reason)
    {
        return *get(model->store().versions().checkpoint(id, std::nullopt, std::nullopt, std::nullopt, reason));
    }
    // Changes rows behind the store's back, for states its own calls wouldn't produce. The
    // statement runs on the writer's queue, in turn with the store's other work there, and sync
    // returns only once it is done, which keeps the captured references valid.
    void exec(const char *sql, const SQLValues &values)
    {
        NoteStore &store = model->store();
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql, values); });
    }
    // The note open in the pane's editor, as the model finds it.
    NoteEditorView *openEditor(const QString &id)
    {
        auto session = std::make_unique<EditorSession>(id);
        await(session->load(model->editorHost(), 15, false));
        EXPECT_EQ(session->phase(), EditorSession::Phase::ready);
        model->activeEditor().setSession(session.get());
        NoteEditorView *view = session->editorView();
        // Moving the unique_ptr leaves the session at the same address, so the pointer held by the
        // active editor and the returned view stay good until TearDown.
        sessions.push_back(std::move(session));
        return view;
    }
    // The note's autosaver holds an edit the disk refuses to take.
    NoteAutosaver *unsavable(const QString &id, const QString &text)
    {
        NoteAutosaver *saver = model->saving().acquireAutosaver(id);
        // The fault goes in before the edit is announced, so no save of this text can slip
        // through. It hits writes to the write-ahead log, so do any setup that has to write to the
        // store before calling this helper.
        faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
        auto snapshot = std::make_shared<TextSnapshot>(text);
        // The closure owns a share of the snapshot, so the text lives as long as the autosaver
        // keeps the closure.
        saver->documentChanged([snapshot] { return snapshot; });
        return saver;
    }
    int reloads(const QString &id)
    {
        const auto &counters = model->saving().editorReloads();
        const auto found = counters.find(id);
        // A note that was never reloaded has no entry, which counts as zero.
        return found == counters.end() ? 0 : found->second;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed last,
    // after everything that might have files open in it.
    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> timers = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    std::vector<std::unique_ptr<EditorSession>> sessions;
};

} // namespace

TEST_F(VersionTables, SavingAVersionStoresTheContentOnceAndRelabelsAnAutomaticOne)
{
    struct Case {
        const char *name;
        std::optional<RevisionReason> before;
        std::optional<QString> notice;
        // How many versions saveVersion itself adds, on top of those present just before the call.
        std::size_t added;
    };
    const std::vector<Case> cases{
        {"no version yet", std::nullopt, std::nullopt, 1},
        {"already saved", RevisionReason::manual, QStringLiteral("This version is already saved."), 0},
        {"same content while editing", RevisionReason::periodic, std::nullopt, 0},
        {"same content before a paste", RevisionReason::largePaste, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = make(QStringLiteral("draft"));
        if (c.before)
            checkpoint(id, *c.before);
        // Counted after the optional checkpoint. In the periodic case the count must stay the same
        // while the newest version turns manual, which shows that the existing row was relabelled,
        // not copied.
        const std::size_t count = history(id).size();
        // The cases share one model, so a notice left by "already saved" would otherwise show up
        // in the next case.
        model->presentation().setNotice(std::nullopt);

        await(model->saveVersion(id));
        EXPECT_EQ(model->presentation().notice(), c.notice);
        EXPECT_FALSE(model->presentation().errorMessage());
        const std::vector<NoteRevision> after = history(id);
        ASSERT_EQ(after.size(), count + c.added);
        EXPECT_EQ(after.front().reason, RevisionReason::manual);
        EXPECT_EQ(versionText(after.front().id), QStringLiteral("draft"));
    }
}

TEST_F(VersionTables, SavingAVersionTakesThePendingEditsFirst)
{
    const QString id = make(QStringLiteral("draft"));
    NoteAutosaver *saver = model->saving().acquireAutosaver(id);
    auto snapshot = std::make_shared<TextSnapshot>(QStringLiteral("typed just now"));
    // The edit is known only to the autosaver, and nothing in this test fires a timer. The store
    // can get the text only if saveVersion flushes it first.
    saver->documentChanged([snapshot] { return snapshot; });

    await(model->saveVersion(id));
    const std::vector<NoteRevision> listed = history(id);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().reason, RevisionReason::manual);
    EXPECT_EQ(versionText(listed.front().id), QStringLiteral("typed just now"));
    model->saving().releaseAutosaver(id);
}

TEST_F(VersionTables, EditsThatCouldntBeSavedStopBothOperationsAndTheEditorTakesTypingAgain)
{
    const QString id = make(QStringLiteral("kept"));
    const NoteRevision old = checkpoint(id, RevisionReason::manual);
    NoteEditorView *editor = openEditor(id);
    ASSERT_TRUE(editor);
    NoteAutosaver *saver = unsavable(id, QStringLiteral("stuck"));

    await(model->saveVersion(id));
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("Your latest edits to this note couldn't be saved, so no version was saved."));
    // The one version is the checkpoint made above, so the failed attempt added nothing.
    EXPECT_EQ(history(id).size(), 1u);

    model->presentation().setErrorMessage(std::nullopt);
    // A save ahead in the queue keeps the restore waiting on its flush.
    auto gate = std::make_shared<std::binary_semaphore>(0);
    model->saving().saveQueue().reserve([gate] { gate->acquire(); });
    QFuture<bool> restored = model->restore(old);
    // Checked right after the call returns, so the restore has to lock the editor before it starts
    // waiting.
    EXPECT_FALSE(editor->textView().isEditable()) << "no typing while the restore waits";
    gate->release();
    await(restored);
    EXPECT_FALSE(resultOf(restored));
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("Your latest edits to this note couldn't be saved, so the version wasn't restored."));
    EXPECT_TRUE(editor->textView().isEditable());
    EXPECT_EQ(reloads(id), 0);
    EXPECT_EQ(history(id).size(), 1u);
    EXPECT_TRUE(saver->unsavedContent()) << "the edit stays with the autosaver";
    // TearDown clears faults only after the model is gone. Clearing them here lets writes through
    // again while the autosaver still holds its edit.
    faultvfs::reset();
}

TEST_F(VersionTables, ARestoreKeepsTheOldContentAndReloadsTheEditor)
{
    const QString id = make(QStringLiteral("first"));
    const NoteRevision first = checkpoint(id, RevisionReason::manual);
    get(model->store().notes().save(id, std::nullopt, paragraphs({QStringLiteral("second")}), std::nullopt));
    NoteEditorView *editor = openEditor(id);
    ASSERT_TRUE(editor);

    // Taken after setup, so the later comparison counts only what the restore causes.
    const std::uint64_t followed = model->tasks().savesFollowed();
    QFuture<bool> restored = model->restore(first);
    await(restored);
    EXPECT_TRUE(resultOf(restored));
    EXPECT_FALSE(model->presentation().errorMessage());
    EXPECT_EQ(storedText(id), QStringLiteral("first"));
    EXPECT_EQ(reloads(id), 1);
    EXPECT_EQ(model->tasks().savesFollowed(), followed + 1) << "the tasks are read again once";
    EXPECT_FALSE(editor->textView().isEditable()) << "the old editor is thrown away, not unlocked";

    const std::vector<NoteRevision> listed = history(id);
    // Versions come newest first. The restore adds two: one of the content it replaces, then one
    // of the content it brings back. With the manual checkpoint that makes at least three.
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(RevisionReasons::label(listed[0].reason), QStringLiteral("Restored version"));
    EXPECT_EQ(versionText(listed[0].id), QStringLiteral("first"));
    // "second" was saved without a checkpoint of its own, so the restore has to record it before
    // overwriting it.
    EXPECT_EQ(RevisionReasons::label(listed[1].reason), QStringLiteral("Before a restore"));
    EXPECT_EQ(versionText(listed[1].id), QStringLiteral("second"));
}

TEST_F(VersionTables, ARestoreRunsBehindTheSavesQueuedBeforeItWithAHigherSequence)
{
    const QString id = make(QStringLiteral("original"));
    const NoteRevision original = checkpoint(id, RevisionReason::manual);
    auto gate = std::make_shared<std::counting_semaphore<2>>(0);
    NoteStore *store = &model->store();
    std::vector<QFuture<NoteSummary>> saves;
    for (const QString &text : {QStringLiteral("queued one"), QStringLiteral("queued two")}) {
        // The number is drawn when the job is queued, not when it runs, so sequence order matches
        // queue order.
        const std::uint64_t sequence = model->saving().sequencer().next(id);
        saves.push_back(model->saving().saveQueue().reserve([store, gate, id, text, sequence] {
            gate->acquire();
            return resultOf(store->notes().save(id, std::nullopt, paragraphs({text}), sequence));
        }));
    }

    QFuture<bool> restored = model->restore(original);
    // Each save takes one permit. Releasing only one would leave the second save blocked, and the
    // restore behind it would never finish.
    gate->release(2);
    await(restored);
    ASSERT_TRUE(resultOf(restored));
    EXPECT_EQ(storedText(id), QStringLiteral("original"));
    const std::vector<NoteRevision> listed = history(id);
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(versionText(listed[1].id), QStringLiteral("queued two")) << "both saves landed before the restore";
    // The restore draws from the same per-note counter as the two saves, so the number handed out
    // here comes after its own.
    EXPECT_EQ(model->saving().sequencer().next(id), 4u);
    // A save numbered below the restore's is dropped by the store.
    get(store->notes().save(id, std::nullopt, paragraphs({QStringLiteral("late")}), 3));
    EXPECT_EQ(storedText(id), QStringLiteral("original"));
}

TEST_F(VersionTables, AFailedRestoreExplainsItselfAndLeavesTheEditorAsItWas)
{
    struct Case {
        const char *name;
        // Breaks the note or the version after the editor has opened and before the restore is
        // asked for.
        std::function<void(const QString &note, const QString &revision)> spoil;
        QString alert;
    };
    const std::vector<Case> cases{
        {"note in the Trash",
         [&](const QString &note, const QString &) { await(model->store().notes().trashNote(note)); },
         QStringLiteral("Restore the note from the Trash first.")},
        {"newer schema",
         [&](const QString &, const QString &revision) {
             exec("UPDATE note_revisions SET document_schema_version = 20 WHERE id = ?", {SQLValue(revision)});
         },
         QStringLiteral("That version was saved by a newer version of TovraNotes. Update TovraNotes to restore it.")},
        {"unreadable document",
         [&](const QString &, const QString &revision) {
             // The JSON itself is well formed; only the node type is unknown. The failure
             // therefore comes from reading the document, not from parsing the text.
             exec("UPDATE note_revisions SET document_json = '{\"type\":\"doc\",\"content\":[{\"type\":\"nonsense\"}]}'"
                  " WHERE id = ?",
                  {SQLValue(revision)});
         },
         QStringLiteral("That version couldn't be read safely, so nothing was changed.")},
        {"version gone",
         [&](const QString &, const QString &revision) {
             // The caller still holds the NoteRevision in memory, but its row is gone. Not found
             // has no sentence of its own in AppModel::message, so the general alert is expected.
             exec("DELETE FROM note_revisions WHERE id = ?", {SQLValue(revision)});
         },
         QStringLiteral("Couldn't restore that version")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its note or version, so each starts with a fresh one.
        const QString id = make(QStringLiteral("before"));
        const NoteRevision revision = checkpoint(id, RevisionReason::manual);
        get(model->store().notes().save(id, std::nullopt, paragraphs({QStringLiteral("now")}), std::nullopt));
        NoteEditorView *editor = openEditor(id);
        ASSERT_TRUE(editor);
        c.spoil(id, revision.id);
        model->presentation().setErrorMessage(std::nullopt);

        QFuture<bool> restored = model->restore(revision);
        await(restored);
        EXPECT_FALSE(resultOf(restored));
        EXPECT_EQ(model->presentation().errorMessage(), c.alert);
        EXPECT_TRUE(editor->textView().isEditable());
        EXPECT_EQ(reloads(id), 0);
        EXPECT_EQ(storedText(id), QStringLiteral("now"));
    }
}

TEST(VersionMessages, OnlyTheStoreErrorsThatMeanSomethingToTheUserHaveASentence)
{
    struct Case {
        const char *name;
        // An exception_ptr lets one table hold store errors, a plain runtime_error and no error at
        // all; a null pointer must give no sentence.
        std::exception_ptr error;
        std::optional<QString> sentence;
    };
    const std::vector<Case> cases{
        {"invalid document", std::make_exception_ptr(StoreError::invalidDocument(QStringLiteral("n"))),
         QStringLiteral("That version couldn't be read safely, so nothing was changed.")},
        {"too new", std::make_exception_ptr(StoreError::documentTooNew(QStringLiteral("n"), 20, 19)),
         QStringLiteral("That version was saved by a newer version of TovraNotes. Update TovraNotes to restore it.")},
        {"in the Trash", std::make_exception_ptr(StoreError(StoreError::Kind::inTrash)),
         QStringLiteral("Restore the note from the Trash first.")},
        {"not found", std::make_exception_ptr(StoreError(StoreError::Kind::notFound)), std::nullopt},
        {"another error", std::make_exception_ptr(std::runtime_error("disk")), std::nullopt},
        {"nothing", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppModel::message(c.error), c.sentence);
    }
}

namespace {
// A Qt message handler is a plain function and can't capture, so the list to fill is reached
// through this pointer. Null means nothing is recorded.
QStringList *capturedLog = nullptr;
void captureCritical(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Nothing is passed on to the previous handler, so messages of other kinds are dropped while
    // this one is installed.
    if (capturedLog && type == QtCriticalMsg)
        capturedLog->append(message);
}
} // namespace

TEST_F(VersionTables, AFailingEditCheckpointOnlyLogs)
{
    QStringList log;
    capturedLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);
    const QString id = make(QStringLiteral("text"));
    NoteEditorView *editor = openEditor(id);
    ASSERT_TRUE(editor);
    const EditorSnapshot snapshot = editor->snapshot();

    // The note went away (another device deleted it) before the version was stored.
    model->checkpoint(QStringLiteral("0190a000-0000-7000-8000-000000000000"), QStringLiteral("Plan"), snapshot,
                      EditCheckpoint::largeDeletion);

    // The log line is the sign that the checkpoint has failed, so the checks for no error and no
    // notice wait for it. The match is on the whole message, not a part of it.
    awaitUntil([&] { return log.contains(QStringLiteral("Recording a version failed")); });
    // The old handler comes back before the pointer is cleared and the local list goes out of
    // scope.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    EXPECT_FALSE(model->presentation().errorMessage());
    EXPECT_FALSE(model->presentation().notice());
}

TEST_F(VersionTables, AnEditCheckpointTheStoreRefusesIsReported)
{
    const QString id = make(QStringLiteral("text"));
    NoteEditorView *editor = openEditor(id);
    ASSERT_TRUE(editor);
    const EditorSnapshot snapshot = editor->snapshot();
    // The trigger aborts each insert into note_revisions while the note itself stays intact.
    // Unlike a missing note, which is only logged, this failure must reach the user. It is created
    // after the editor has loaded, so only the checkpoint meets it.
    exec("CREATE TRIGGER refuse_versions BEFORE INSERT ON note_revisions BEGIN SELECT RAISE(ABORT, 'full'); END", {});

    model->checkpoint(id, QStringLiteral("Plan"), snapshot, EditCheckpoint::largeDeletion);

    awaitUntil([&] { return model->presentation().errorMessage().has_value(); });
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("Couldn't keep a version from before this change. The note itself is not affected."));
}
