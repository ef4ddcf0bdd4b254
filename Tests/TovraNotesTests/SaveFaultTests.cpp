// The editor's saves when the disk under the library fails: the text stays with the autosaver
// until a save goes through, and the library opens whole afterwards.
#include "TestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

using namespace tovra;
using namespace tovra::test;

namespace {

class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(faultvfs::install(), nullptr);
        faultvfs::reset();
        openModel(QString::fromLatin1(faultvfs::name));
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("First"));
        created.waitForFinished();
        noteID = created.result().id;
    }
    void TearDown() override
    {
        model.reset();
        faultvfs::reset();
    }

    void openModel(const QString &vfs)
    {
        const QString path = dir.path() + QStringLiteral("/tovranotes.sqlite3");
        model = std::make_unique<AppModel>(NoteStore::open(path, [] { return Instant::now(); }, {vfs, nullptr, {}}));
        model->saving().setTimerFactory([log = timers] { return std::make_unique<ManualTimer>(log); });
    }

    QString storedText()
    {
        auto note = model->store().notes().note(noteID);
        note.waitForFinished();
        return firstText(note.result().second);
    }

    static SnapshotProvider text(const QString &value)
    {
        auto snapshot = std::make_shared<TextSnapshot>(value);
        return [snapshot] { return snapshot; };
    }

    static QString unsavedText(const NoteAutosaver &saver)
    {
        const auto unsaved = saver.unsavedContent();
        return unsaved && unsaved->first ? firstText(unsaved->first->document()) : QString();
    }

    // The library closed and opened again without faults, checked whole.
    void reopenPlainly()
    {
        model.reset();
        faultvfs::reset();
        openModel({});
        const auto check = model->store().writerForTesting().queue().sync([&] {
            return model->store().writerForTesting().db().queryOne("PRAGMA integrity_check", {},
                                                          [](const Row &r) { return r.text(0); });
        });
        EXPECT_EQ(check, QStringLiteral("ok"));
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> timers = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    QString noteID;
};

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
        NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
        faultvfs::failAfter(faultvfs::Operation::write, 0, c.code, "-wal", true);
        saver->documentChanged(text(typed));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(fire(*timers));
            awaitUntil([&] { return !saver->hasInFlight() && saver->state() == NoteAutosaver::State::failed; });
            EXPECT_EQ(saver->failures(), attempt);
            EXPECT_EQ(unsavedText(*saver), typed);
            EXPECT_TRUE(timers->fire) << "a retry is scheduled";
        }
        EXPECT_NE(storedText(), typed);

        faultvfs::reset();
        ASSERT_TRUE(fire(*timers));
        awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
        EXPECT_FALSE(saver->unsavedContent());
        EXPECT_EQ(storedText(), typed);

        model->saving().releaseAutosaver(noteID);
        reopenPlainly();
        EXPECT_EQ(storedText(), typed);
        model.reset();
        openModel(QString::fromLatin1(faultvfs::name));
    }
}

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
    const std::size_t listed = model->noteList().items().size();
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    await(model->notes().newNote());
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't create a note"));
    EXPECT_EQ(model->noteList().items().size(), listed);

    reopenPlainly();
    await(model->load());
    EXPECT_EQ(model->noteList().items().size(), listed);
    await(model->notes().newNote());
    EXPECT_EQ(model->noteList().items().size(), listed + 1);
}

} // namespace
