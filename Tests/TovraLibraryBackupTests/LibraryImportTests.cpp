#include "LibraryBackupFixture.h"

#include "../TovraStoreTests/TestBlobCipher.h"

#include "TovraCore/NoteJSON.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraStore/NoteStoreTasks.h"
#include "TovraStore/WorkingCopy.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace tovra::test {
namespace {

class LibraryImport : public BackupLibrary {
protected:
    std::optional<LibraryArchive::ReadError::Kind> refusal(const QString &folder)
    {
        try {
            LibraryBackup(*store).importLibrary(folder);
        } catch (const LibraryArchive::ReadError &e) {
            return e.kind();
        }
        return std::nullopt;
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }
    template <typename T, typename F>
    static const T *find(const std::vector<T> &items, F &&test)
    {
        const auto it = std::find_if(items.begin(), items.end(), test);
        return it == items.end() ? nullptr : &*it;
    }
};

TEST_F(LibraryImport, FoldersThatAreNoLibraryWriteNothing)
{
    QDir().mkpath(path(QStringLiteral("empty")));
    EXPECT_EQ(refusal(path(QStringLiteral("empty"))), LibraryArchive::ReadError::Kind::notALibrary);
    QDir().mkpath(path(QStringLiteral("dir/library.json")));
    EXPECT_EQ(refusal(path(QStringLiteral("dir"))), LibraryArchive::ReadError::Kind::notALibrary);
    write(path(QStringLiteral("json/library.json")), "{}");
    EXPECT_EQ(refusal(path(QStringLiteral("json"))), LibraryArchive::ReadError::Kind::notALibrary);
    // A manifest reached through a link is not followed.
    write(path(QStringLiteral("real/library.json")), LibraryArchive::encode(LibraryArchive::Manifest{}));
    QDir().mkpath(path(QStringLiteral("linked")));
    QFile::link(path(QStringLiteral("real/library.json")), path(QStringLiteral("linked/library.json")));
    EXPECT_EQ(refusal(path(QStringLiteral("linked"))), LibraryArchive::ReadError::Kind::notALibrary);
    EXPECT_EQ(backupGet(store->organization().notebooks()).size(), 1u);
    EXPECT_TRUE(backupGet(store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending)).empty());
}

TEST_F(LibraryImport, RoundTripIntoAnEmptyLibraryAndAgain)
{
    const Stack stack = backupGet(store->organization().createStack(QStringLiteral("Work")));
    const Notebook notebook = backupGet(store->organization().createNotebook(QStringLiteral("Projects"), stack.id));
    const Tag parent = backupGet(store->organization().createTag(QStringLiteral("Travel")));
    const Tag child = backupGet(store->organization().createTag(QStringLiteral("Rome"), parent.id));
    backupGet(store->organization().setTagColor(child.id, QStringLiteral("abc")));
    const QByteArray picture = backupPNG(4, 4, 7);
    const QString pictureID = attach(*store, picture, QStringLiteral("pic.png"));
    const NoteSummary note = backupGet(
        store->notes().createNote(notebook.id, QStringLiteral("Trip"), document(QStringLiteral("hello"), {pictureID})));
    backupGet(store->organization().setTags(note.id, {child.id}));
    const NoteSummary gone = backupGet(store->notes().createNote(std::nullopt, QStringLiteral("Gone")));
    backupGet(store->notes().trashNote(gone.id));
    const Signature signature =
        backupGet(store->signatures().addSignature(backupPNG(40, 20), QStringLiteral("Me"), ID::make()));

    const QString out = path(QStringLiteral("export"));
    LibraryBackup(*store).exportTo(out, Instant(1.8e9));

    auto target = openLibrary(path(QStringLiteral("target")));
    const LibraryReport report = LibraryBackup(*target).importLibrary(out);
    EXPECT_EQ(report.notes, 2);
    EXPECT_EQ(report.images, 2);
    EXPECT_EQ(report.alreadyPresent, 0);
    EXPECT_EQ(report.skipped, 0);

    const auto [stored, storedDocument] = backupGet(target->notes().note(note.id));
    EXPECT_EQ(stored.title, QStringLiteral("Trip"));
    EXPECT_EQ(stored.createdAt, note.createdAt);
    EXPECT_EQ(Blocks::flatten(storedDocument), Blocks::flatten(document(QStringLiteral("hello"), {pictureID})));
    const auto notebooks = backupGet(target->organization().notebooks());
    const Notebook *projects = find(notebooks, [](const Notebook &n) { return n.name == QLatin1String("Projects"); });
    ASSERT_TRUE(projects);
    EXPECT_EQ(stored.notebookID, projects->id);
    const auto stacks = backupGet(target->organization().stacks());
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(projects->stackID, stacks[0].id);
    EXPECT_EQ(stacks[0].name, QStringLiteral("Work"));

    const auto tags = backupGet(target->organization().tags());
    const Tag *rome = find(tags, [](const Tag &t) { return t.name == QLatin1String("Rome"); });
    const Tag *travel = find(tags, [](const Tag &t) { return t.name == QLatin1String("Travel"); });
    ASSERT_TRUE(rome && travel);
    EXPECT_EQ(rome->parentID, travel->id);
    EXPECT_EQ(rome->color, QStringLiteral("#AABBCC"));
    EXPECT_EQ(backupGet(target->notes().summary(note.id)).tagIDs, std::vector<QString>{rome->id});
    EXPECT_TRUE(backupGet(target->notes().summary(gone.id)).deletedAt);

    const auto resource = backupGet(target->resources().resource(pictureID));
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->sha256, backupGet(store->resources().resource(pictureID))->sha256);
    EXPECT_EQ(backupGet(target->resources().resourceData(*resource)), picture);
    ASSERT_TRUE(backupGet(target->signatures().signature(signature.id)));

    // Again: everything is found present, nothing doubles.
    const LibraryReport again = LibraryBackup(*target).importLibrary(out);
    EXPECT_EQ(again.notes, 0);
    EXPECT_EQ(again.images, 0);
    EXPECT_EQ(again.alreadyPresent, 2);
    EXPECT_EQ(backupGet(target->organization().notebooks()).size(), 2u);
    EXPECT_EQ(backupGet(target->organization().tags()).size(), 2u);

    // A note left without its tags, as an import stopped between the two once left it, gets
    // them from the next import; one whose tags were changed keeps the change.
    auto cut = openLibrary(path(QStringLiteral("cut")));
    LibraryBackup(*cut).importLibrary(out);
    backupGet(cut->organization().setTags(note.id, {}));
    const LibraryReport completed = LibraryBackup(*cut).importLibrary(out);
    EXPECT_EQ(completed.alreadyPresent, 1);
    EXPECT_EQ(completed.tagsCompleted, 1) << "the note that got its tags back is counted as such";
    const auto cutTags = backupGet(cut->organization().tags());
    const Tag *cutRome = find(cutTags, [](const Tag &t) { return t.name == QLatin1String("Rome"); });
    ASSERT_TRUE(cutRome);
    EXPECT_EQ(backupGet(cut->notes().summary(note.id)).tagIDs, std::vector<QString>{cutRome->id});
    const Tag own = backupGet(cut->organization().createTag(QStringLiteral("Mine")));
    backupGet(cut->organization().setTags(note.id, {own.id}));
    LibraryBackup(*cut).importLibrary(out);
    EXPECT_EQ(backupGet(cut->notes().summary(note.id)).tagIDs, std::vector<QString>{own.id});
}

TEST_F(LibraryImport, AnAttachmentTheCipherRefusesCostsOnlyItself)
{
    const QString first = attach(*store, backupPNG(4, 4), QStringLiteral("first.png"));
    const QString second = attach(*store, backupPNG(5, 5), QStringLiteral("second.png"));
    const QString third = attach(*store, backupPNG(6, 6), QStringLiteral("third.png"));
    backupGet(store->notes().createNote(std::nullopt, QStringLiteral("Pictures"),
                                        document(QStringLiteral("three"), {first, second, third})));
    backupGet(store->notes().createNote(std::nullopt, QStringLiteral("Words")));
    const QString out = path(QStringLiteral("export"));
    LibraryBackup(*store).exportTo(out, Instant(1.8e9));

    // An encrypted library whose cipher fails on the first attachment it seals.
    struct NullJournal : WorkingCopyJournal {
        void append(const WorkingCopyChanges &) override {}
        void replace(const QByteArray &) override {}
    };
    const auto cipher = std::make_shared<TestBlobCipher>();
    cipher->beforeSeal = [cipher = cipher.get()] {
        if (cipher->seals == 1)
            throw AppError("the cipher failed");
    };
    auto sealed = NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<NullJournal>(), cipher,
                                             path(QStringLiteral("vault")));
    const LibraryReport report = LibraryBackup(*sealed).importLibrary(out);
    EXPECT_EQ(report.images, 2);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.notes, 2);
    int present = 0;
    for (const QString &id : {first, second, third})
        present += backupGet(sealed->resources().resource(id)) ? 1 : 0;
    EXPECT_EQ(present, 2);
}

TEST_F(LibraryImport, MatchesByNameAndLeavesOutWhatLeadsOutside)
{
    const Notebook work = backupGet(store->organization().createNotebook(QStringLiteral("work")));
    LibraryArchive::Manifest manifest;
    manifest.notebooks = {{ID::make(), QStringLiteral("Work"), QStringLiteral("Projects")},
                          {ID::make(), QStringLiteral("Ideas"), std::nullopt},
                          {ID::make(), QStringLiteral("IDEAS"), std::nullopt},
                          {ID::make(), QStringLiteral("   "), std::nullopt}};
    manifest.tags = {{ID::make(), QStringLiteral("a, \"b\""), std::nullopt, std::nullopt}};
    const QString inside = ID::make();
    const QString outside = ID::make();
    const QString blank = ID::make();
    manifest.notes = {
        {inside, manifest.notebooks[0].id, QStringLiteral("In"), Instant(1e9), Instant(1e9), std::nullopt, false,
         {manifest.tags[0].id, ID::make()}, QStringLiteral("notes/in.json")},
        {outside, manifest.notebooks[0].id, QStringLiteral("Out"), Instant(1e9), Instant(1e9), std::nullopt, false, {},
         QStringLiteral("notes/out.json")},
        {blank, manifest.notebooks[3].id, QStringLiteral("Blank"), Instant(1e9), Instant(1e9), std::nullopt, false, {},
         QStringLiteral("notes/blank.json")}};
    const QString folder = path(QStringLiteral("lib"));
    NoteJSON::Note note;
    note.title = QStringLiteral("x");
    note.document = document(QStringLiteral("x"));
    const QByteArray noteFile = NoteJSON::encode(note);
    write(folder + QStringLiteral("/notes/in.json"), noteFile);
    write(folder + QStringLiteral("/notes/blank.json"), noteFile);
    write(path(QStringLiteral("elsewhere.json")), noteFile);
    QFile::link(path(QStringLiteral("elsewhere.json")), folder + QStringLiteral("/notes/out.json"));
    write(folder + QStringLiteral("/library.json"), LibraryArchive::encode(manifest));

    const LibraryReport report = LibraryBackup(*store).importLibrary(folder);
    EXPECT_EQ(report.notes, 2);
    EXPECT_EQ(report.skipped, 2); // the blank notebook and the note outside
    const auto notebooks = backupGet(store->organization().notebooks());
    EXPECT_EQ(notebooks.size(), 3u); // default, work, Ideas
    EXPECT_EQ(backupGet(store->notes().summary(inside)).notebookID, work.id);
    EXPECT_EQ(std::find_if(notebooks.begin(), notebooks.end(), [&](const Notebook &n) { return n.id == work.id; })->stackID.has_value(),
              true);
    const NoteSummary blankNote = backupGet(store->notes().summary(blank));
    EXPECT_TRUE(std::find_if(notebooks.begin(), notebooks.end(), [&](const Notebook &n) {
                    return n.id == blankNote.notebookID && n.isDefault;
                }) != notebooks.end());
    const auto tags = backupGet(store->organization().tags());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, QStringLiteral("a  \u2033b\u2033"));
    EXPECT_EQ(backupGet(store->notes().summary(inside)).tagIDs, std::vector<QString>{tags[0].id});
}

// A library whose ids were written in upper case: the note is stored under the lower-case
// form, and its task and the task's reminder come with it.
TEST_F(LibraryImport, ANoteIdInUpperCaseKeepsItsTasksAndReminders)
{
    const QString noteID = ID::make();
    const QString taskID = ID::make();
    const QString blockID = ID::make();
    TaskRecord task;
    task.id = taskID;
    task.noteID = noteID.toUpper();
    task.blockID = blockID;
    task.title = QStringLiteral("Pack");
    task.createdAt = task.updatedAt = Instant(1.6e9);
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = taskID;
    reminder.kind = Reminder::Kind::absolute(Instant::now().adding(86400));

    LibraryArchive::Manifest manifest;
    manifest.notebooks = {{ID::make(), QStringLiteral("Travel"), std::nullopt}};
    manifest.notes = {{noteID.toUpper(), manifest.notebooks[0].id, QStringLiteral("Trip"), Instant(1.6e9), Instant(1.6e9), std::nullopt,
                       false, {}, QStringLiteral("notes/trip.json")}};
    manifest.tasks = {task};
    manifest.reminders = {reminder};
    const QString folder = path(QStringLiteral("upper"));
    Block row;
    row.kind = BlockKind::taskRef(TaskBlock{taskID, blockID});
    NoteJSON::Note note;
    note.title = QStringLiteral("Trip");
    note.document = Blocks::build({row});
    write(folder + QStringLiteral("/notes/trip.json"), NoteJSON::encode(note));
    write(folder + QStringLiteral("/library.json"), LibraryArchive::encode(manifest));

    const LibraryReport report = LibraryBackup(*store).importLibrary(folder);
    EXPECT_EQ(report.notes, 1);
    EXPECT_EQ(report.tasks, 1);
    EXPECT_EQ(backupGet(store->notes().summary(noteID)).title, QStringLiteral("Trip"));
    const std::vector<TaskRecord> tasks = backupGet(store->tasks().tasks(noteID));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].id, taskID);
    EXPECT_EQ(tasks[0].noteID, noteID);
    EXPECT_EQ(tasks[0].title, QStringLiteral("Pack"));
    const std::vector<Reminder> reminders = backupGet(store->tasks().reminders(taskID));
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].id, reminder.id);
}

} // namespace
} // namespace tovra::test
