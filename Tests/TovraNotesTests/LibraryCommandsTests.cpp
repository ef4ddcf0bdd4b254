// The library commands over real temporary libraries: the panels answered by the test, the
// export's folder names, the import's alert texts and the encrypted backup's notice and failure.
#include "TestSupport.h"
#include "../Support/OnePoolThread.h"
#include "../Support/FileSizeLimit.h"
#include "VaultAppSupport.h"

#include <cmath>

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/LibraryCommands.h"
#include "TovraNotes/Library/NoteImport.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraCore/NoteJSON.h"
#include "TovraCore/ZipWriter.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/VaultBackup.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <utility>

using namespace tovra;
using namespace tovra::test;

namespace {

// Answers the panels from the test's queue (cancelled once it is empty) and records them.
class PanelPrompter : public Prompter {
public:
    // This question leaves no trace in panels, so the count there is of file panels alone.
    bool askAboutExport(const ExportQuestion &) override { return exportsAllowed; }
    std::vector<QString> choose(const OpenPanel &panel) override
    {
        // Recorded before the queue is looked at, so a cancelled panel is counted too.
        panels.push_back(panel.message + QLatin1Char('|') + panel.button);
        // An empty list is how a cancelled open panel answers.
        if (answers.empty())
            return {};
        QString next = answers.front();
        answers.pop_front();
        return {next};
    }
    std::optional<QString> chooseSaveLocation(const SavePanel &panel) override
    {
        // A save panel is recorded with its proposed name where an open panel has its button.
        panels.push_back(panel.message + QLatin1Char('|') + panel.proposedName);
        if (answers.empty())
            return std::nullopt;
        QString next = answers.front();
        answers.pop_front();
        return next;
    }

    bool exportsAllowed = true;
    // Taken from the front, one for each panel. An answer still here after a command shows that
    // its panel was not opened.
    std::deque<QString> answers;
    // One entry for each panel, as "message|button" or "message|proposed name".
    QStringList panels;
};

// Writes fail as on a full disk.
class FullDisk : public FileCalls {
public:
    // Fails the way POSIX write() does, with -1 and the reason in errno. The other file calls keep
    // the behaviour of FileCalls.
    ssize_t write(int, const void *, std::size_t) const override
    {
        errno = ENOSPC;
        return -1;
    }
};

// A loaded library, an outside folder for what goes out and comes in, and one prompter shared by
// every model made here. Members are destroyed in reverse order, so the model goes before its
// prompter and folders, and the pool's single thread stays in force until the end.
class LibraryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPath() affects QSettings objects made afterwards, so it comes before the model.
        // Otherwise the test would read and change the settings of whoever runs it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        model = modelIn(libraryDir);
    }

    // Makes a loaded library in the given folder. Passing a storage service lets a test start from
    // a storage state of its own, such as the choice not yet made. The prompter is set before
    // anything can ask, and load() is awaited so that tests begin with a settled model.
    std::shared_ptr<AppModel> modelIn(const QTemporaryDir &dir, std::unique_ptr<StorageService> storage = nullptr)
    {
        auto made = storage ? std::make_shared<AppModel>(tickingStore(dir), nullptr, std::move(storage))
                            : std::make_shared<AppModel>(tickingStore(dir));
        made->presentation().readableCopies().setPrompter(prompter);
        await(made->load());
        return made;
    }
    QString path(const QString &name) const { return outside.filePath(name); }
    // Exports the fixture's library into the outside folder and returns the folder made, or an
    // empty string when there is none, which callers check. entryList() sorts by name, so the last
    // entry is the one with the highest date and number.
    QString exported()
    {
        prompter->answers = {outside.path()};
        await(LibraryCommands(*model).exportLibrary());
        const QStringList made = QDir(outside.path()).entryList({QStringLiteral("TovraNotes Library *")}, QDir::Dirs);
        return made.isEmpty() ? QString() : outside.filePath(made.back());
    }

    // Every pool job on one thread, as on a one-core machine.
    const test::OnePoolThread onePool;
    QTemporaryDir settingsDir;
    QTemporaryDir libraryDir;
    QTemporaryDir outside;
    std::shared_ptr<PanelPrompter> prompter = std::make_shared<PanelPrompter>();
    std::shared_ptr<AppModel> model;
};

TEST_F(LibraryCommandsTest, ExportFolderNamesTakeTheNextNumberWithinAMinute)
{
    // A fixed clock, so that the minute cannot turn between two calls. The seconds do not show:
    // 09:05:30 becomes "0905".
    const auto clock = [] { return QDateTime(QDate(2025, 3, 4), QTime(9, 5, 30)); };
    const QString first = LibraryCommands::freeExportFolder(outside.path(), clock);
    EXPECT_EQ(first, path(QStringLiteral("TovraNotes Library 2025-03-04 0905")));
    // freeExportFolder() just finds a name and creates nothing, so the test takes each name itself
    // before asking for the next. The first repeat is numbered 2.
    ASSERT_TRUE(QDir().mkpath(first));
    EXPECT_EQ(LibraryCommands::freeExportFolder(outside.path(), clock), first + QStringLiteral(" 2"));
    ASSERT_TRUE(QFile(first + QStringLiteral(" 2")).open(QIODevice::WriteOnly)); // a file takes the name too
    EXPECT_EQ(LibraryCommands::freeExportFolder(outside.path(), clock), first + QStringLiteral(" 3"));
}

TEST_F(LibraryCommandsTest, ExportWritesTheFolderAndTellsItsCounts)
{
    await(model->store().notes().createNote(std::nullopt, QStringLiteral("Kept")));
    const QString folder = exported();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/library.json")).isFile());
    ASSERT_TRUE(model->presentation().notice());
    EXPECT_TRUE(model->presentation().notice()->startsWith(QStringLiteral("Exported 1 note")))
        << model->presentation().notice()->toStdString();
    EXPECT_EQ(prompter->panels,
              QStringList{QStringLiteral("Choose where to put the library folder.|Export Here")});

    // A cancelled panel and a refused readable copy end quietly, without a folder.
    model->presentation().setNotice(std::nullopt);
    // exported() used up its single answer, so this panel finds the queue empty and counts as
    // cancelled.
    await(LibraryCommands(*model).exportLibrary());
    // With an encrypted library the export first asks whether a readable copy may be made, and
    // here the answer is no.
    model->presentation().readableCopies().setEncryptedLibrary(true);
    prompter->exportsAllowed = false;
    // An answer lies ready, so a panel opened in spite of the refusal would leave a second folder
    // behind.
    prompter->answers = {outside.path()};
    await(LibraryCommands(*model).exportLibrary());
    // The finished export and the cancelled one. The refused export never came to its panel.
    EXPECT_EQ(prompter->panels.size(), 2);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_FALSE(model->presentation().notice());
    EXPECT_FALSE(model->presentation().errorMessage());
}

TEST_F(LibraryCommandsTest, AnExportThatCannotWriteSaysSo)
{
    // An ordinary file is picked as the place to export to, and no folder can be made inside a
    // file.
    const QString blocker = path(QStringLiteral("a file"));
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    prompter->answers = {blocker};
    await(LibraryCommands(*model).exportLibrary());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The library couldn't be exported completely. Nothing in your notes was changed."));
}

TEST_F(LibraryCommandsTest, ImportBringsAnExportInAndRefusesWhatItCannotRead)
{
    const NoteSummary note = [&] {
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Travelled"));
        await(created);
        return resultOf(created);
    }();
    const QString folder = exported();
    ASSERT_FALSE(folder.isEmpty());

    QTemporaryDir otherDir;
    auto other = modelIn(otherDir);
    prompter->answers = {folder};
    await(LibraryCommands(*other).importLibrary());
    ASSERT_TRUE(other->presentation().notice());
    EXPECT_TRUE(other->presentation().notice()->startsWith(QStringLiteral("Imported 1 note")));
    // The note arrives under the identifier it had in the first library, which is how it is found
    // here.
    const auto &items = other->noteList().items();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const NoteItemPtr &item) { return item->id() == note.id; }))
        << "the list was read again";

    // A newer format, a folder without a manifest, each with its own sentence.
    QFile manifest(folder + QStringLiteral("/library.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    QByteArray bytes = manifest.readAll();
    manifest.close();
    const QRegularExpression version(QStringLiteral(R"("formatVersion"\s*:\s*\d+)"));
    // Makes sure that there is something to replace. Without a match the manifest would stay as it
    // was and the newer-format row would test an ordinary import.
    ASSERT_TRUE(version.match(QString::fromUtf8(bytes)).hasMatch());
    // 99 stands for a format later than this version can read; the rest of the manifest stays
    // valid, so the version alone causes the refusal.
    bytes = QString::fromUtf8(bytes).replace(version, QStringLiteral(R"("formatVersion": 99)")).toUtf8();
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(bytes);
    manifest.close();
    const struct {
        QString picked;
        QString alert;
    } rows[] = {
        {folder, QStringLiteral("That library was exported by a newer version of TovraNotes. Update TovraNotes to import it.")},
        {outside.path() + QStringLiteral("/nothing here"),
         QStringLiteral("That folder isn't a TovraNotes library this version can read. Nothing was imported.")},
    };
    for (const auto &row : rows) {
        // A new library for each row, so that a message left by one row cannot pass for the next
        // one's.
        QTemporaryDir emptyDir;
        auto empty = modelIn(emptyDir);
        prompter->answers = {row.picked};
        await(LibraryCommands(*empty).importLibrary());
        EXPECT_EQ(empty->presentation().errorMessage(), row.alert);
        EXPECT_FALSE(empty->presentation().notice());
    }

    // Before the storage choice nothing is asked.
    QTemporaryDir setupDir;
    // A configuration store over an empty folder holds no choice yet, which leaves this model
    // waiting for its setup.
    auto pending = modelIn(setupDir, std::make_unique<StorageService>(StorageConfigurationStore(setupDir.path())));
    ASSERT_TRUE(pending->storage().needsSetup());
    const qsizetype asked = prompter->panels.size();
    await(LibraryCommands(*pending).importLibrary());
    // An unchanged count shows that the command returned before opening its panel.
    EXPECT_EQ(prompter->panels.size(), asked);
}

TEST_F(LibraryCommandsTest, AnArchiveWithNoRoomToUnpackIsSaidToBeThatNotUnreadable)
{
    const QString folder = exported();
    ASSERT_FALSE(folder.isEmpty());
    // 3 << 20 is 3,145,728 bytes, three times the limit of 1 << 20 set below, so this entry cannot
    // be unpacked whole.
    std::vector<ZipWriter::Entry> entries{{QStringLiteral("resources/film/film.bin"), QByteArray(3 << 20, 'f')}};
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile in(it.next());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // Paths relative to the export keep its layout, with library.json at the top. The archive
        // is a real library, and lack of room is all that stands in the import's way.
        entries.push_back({QDir(folder).relativeFilePath(in.fileName()), in.readAll()});
    }
    const QString zip = path(QStringLiteral("Library.zip"));
    QFile out(zip);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ZipWriter::archive(entries, QDateTime(QDate(2024, 1, 2), QTime(10, 0))));
    out.close();

    QTemporaryDir otherDir;
    auto other = modelIn(otherDir);
    prompter->answers = {zip};
    {
        // The limit covers the import alone. The archive is written before it begins, and the
        // block lifts it before the results are checked.
        const FileSizeLimit full(1 << 20);
        await(LibraryCommands(*other).importLibrary());
    }
    // The message names the folder that ran out of room, which is the scratch place for unpacking
    // and not the library's own folder.
    EXPECT_EQ(other->presentation().errorMessage(), QStringLiteral("Couldn't import it: there isn't enough free space in ")
                                                        + PrivateScratch::root(PrivateScratch::Place::disk)
                                                        + QStringLiteral("."));
    EXPECT_FALSE(other->presentation().notice());
}

TEST_F(LibraryCommandsTest, EncryptedBackupCountsItsFilesAndAFailureKeepsWhatItWouldReplace)
{
    HeldVaultFolder folder;
    // The model now has a vault session over the held folder, which is what the backup command
    // copies from.
    model->setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    const QString target = path(QStringLiteral("Backup"));
    prompter->answers = {target};
    await(LibraryCommands(*model).backUpEncryptedLibrary());
    EXPECT_EQ(model->presentation().notice(),
              QStringLiteral("Encrypted backup made (0 attachments). Keep your recovery key apart from it."));
    EXPECT_TRUE(VaultBackup::isBackup(target));
    ASSERT_FALSE(prompter->panels.isEmpty());
    // The proposed name ends in today's date in UTC, whatever the local time zone.
    EXPECT_TRUE(prompter->panels.back().endsWith(QStringLiteral("TovraNotes Encrypted Backup ")
                                                 + QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)));

    // Replacing a chosen item: a full disk leaves it as it was and nothing beside it.
    const QString kept = path(QStringLiteral("Kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    QFile mine(kept + QStringLiteral("/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // The same vault folder, but every write through it fails. The store below takes the same keys
    // and manifest, so the disk is the one difference from the backup that worked.
    const VaultDirectory full(folder.store->directory().root(), std::make_shared<FullDisk>());
    auto failing = std::make_shared<VaultStore>(full, folder.held.keys, folder.held.manifest);
    model->setVault(std::make_unique<VaultSession>(failing, Vault::Opened{}, folder.defaults, nullptr, false));
    model->presentation().setNotice(std::nullopt);
    prompter->answers = {kept};
    await(LibraryCommands(*model).backUpEncryptedLibrary());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The encrypted backup couldn't be made. Nothing was changed."));
    // The user's file is still there, so the old folder is not cleared before the new backup is
    // complete.
    EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList{QStringLiteral("mine.txt")});
    // Hidden entries are listed too, so a half-written copy left beside the target under a dotted
    // name would show up.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Backup"), QStringLiteral("Kept")}));

    // Successfully replacing it.
    model->setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    prompter->answers = {kept};
    await(LibraryCommands(*model).backUpEncryptedLibrary());
    EXPECT_TRUE(VaultBackup::isBackup(kept));
    // The backup takes the folder's place as a whole and is not merged into it.
    EXPECT_FALSE(QFileInfo::exists(kept + QStringLiteral("/mine.txt")));
}

// An encrypted backup picked for Import Library is named as what it is, with the place that
// restores it; nothing is imported.
TEST_F(LibraryCommandsTest, ImportingAnEncryptedBackupSaysWhereToRestoreIt)
{
    HeldVaultFolder folder;
    model->setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    const QString backup = path(QStringLiteral("Backup"));
    prompter->answers = {backup};
    await(LibraryCommands(*model).backUpEncryptedLibrary());
    // Confirms that a real backup lies there, so the refusal below is about its kind and not about
    // a missing folder.
    ASSERT_TRUE(VaultBackup::isBackup(backup));

    // The import goes into a separate, empty library, so any note in its list would have come from
    // the backup.
    QTemporaryDir otherDir;
    auto other = modelIn(otherDir);
    prompter->answers = {backup};
    await(LibraryCommands(*other).importLibrary());
    EXPECT_EQ(other->presentation().errorMessage(),
              QStringLiteral("That folder is an encrypted TovraNotes backup, not an exported library, so nothing was "
                             "imported. To restore it, open Settings \u203A Privacy & Security in an empty library and "
                             "choose Restore Encrypted Backup\u2026"));
    EXPECT_FALSE(other->presentation().notice());
    EXPECT_TRUE(other->noteList().items().empty());
}

TEST_F(LibraryCommandsTest, RestoringRefusesAFolderThatIsNoBackup)
{
    // The outside folder exists but holds nothing, so it is turned down for its contents and not
    // for a wrong path.
    prompter->answers = {outside.path()};
    await(LibraryCommands(*model).restoreEncryptedBackup(libraryDir.path(), libraryDir.filePath("tovranotes.sqlite3")));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("That folder isn't an encrypted TovraNotes backup."));
    // The cover blocks editing while a restore runs. Left up after a refusal, it would shut the
    // user out of a library that did not change.
    EXPECT_FALSE(model->presentation().maintenance()) << "editing goes on";
    // The refusal comes before anything is put into the library's folder.
    EXPECT_FALSE(QFileInfo::exists(libraryDir.filePath("vault")));
}

// The backup is copied off the main thread under the maintenance cover; a second restore asked
// for meanwhile does nothing, and the copied library is in place when the application restarts.
TEST_F(LibraryCommandsTest, RestoringABackupCopiesItUnderTheCoverAndRestarts)
{
    HeldVaultFolder folder;
    model->setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    const QString backup = path(QStringLiteral("Backup"));
    prompter->answers = {backup};
    await(LibraryCommands(*model).backUpEncryptedLibrary());
    ASSERT_TRUE(VaultBackup::isBackup(backup));

    int terminations = 0;
    // Replaces quitting with a counter, as a real restart would end the test run. Returning true
    // lets the restart count as accepted.
    Relaunch::setTerminate([&] {
        ++terminations;
        return true;
    });
    QTemporaryDir emptyDir;
    auto empty = modelIn(emptyDir);
    // Every pool thread held, so that the copy is still to do when the second restore is asked
    // for: on a quick disk it would be over before.
    std::promise<void> release;
    // A plain future can be waited on once; the shared one is copied into every blocking job, and
    // one set_value() frees them all.
    const std::shared_future<void> released = release.get_future().share();
    // One waiting job for each thread leaves none free, so the copy has to queue behind them.
    for (int i = 0; i < SharedPool::threads().maxThreadCount(); ++i)
        SharedPool::post([released] { released.wait(); });
    prompter->answers = {backup};
    // Not awaited here: the call comes back with the copy still queued, and the cover must already
    // be up by then.
    QFuture<void> restored =
        LibraryCommands(*empty).restoreEncryptedBackup(emptyDir.path(), emptyDir.filePath("tovranotes.sqlite3"));
    EXPECT_EQ(empty->presentation().maintenance(), QStringLiteral("Restoring your notes\u2026"));
    prompter->answers = {backup};
    await(LibraryCommands(*empty).restoreEncryptedBackup(emptyDir.path(), emptyDir.filePath("tovranotes.sqlite3")));
    // The answer is still in the queue, so the second call ended without opening its panel.
    EXPECT_EQ(prompter->answers.size(), 1u) << "no second restore is asked for while one copies";
    // Has to come before the wait for the first restore, which could never finish while the pool
    // is held.
    release.set_value();
    await(restored);
    // Two calls but one restart: the second one did not add its own.
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(empty->presentation().errorMessage());
    const QString vault = emptyDir.filePath(QStringLiteral("vault"));
    EXPECT_TRUE(VaultBackup::isBackup(vault));
    // The restored vault carries a marker of its own, and the read-me that belongs to the backup
    // folder is not taken along.
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/restored")));
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/READ ME.txt")));
}

} // namespace

// --- Note files and dropped sealed notes ---

namespace {

// Returns the path, so that a file can be written and named in one expression. It uses EXPECT
// because gtest's ASSERT macros work only in functions returning void.
QString writeNoteFile(const QString &path, const NoteJSON::Note &note)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NoteJSON::encode(note));
    return path;
}

// The text follows from the title: "Good" gets the single paragraph "Good text".
NoteJSON::Note noteNamed(const QString &title)
{
    NoteJSON::Note note;
    note.title = title;
    note.document = paragraphs({title + QStringLiteral(" text")});
    return note;
}

TEST_F(LibraryCommandsTest, NoteFilesBecomeNewNotesAndTheUnreadableAreNamed)
{
    const QString good = writeNoteFile(path(QStringLiteral("good.json")), noteNamed(QStringLiteral("Good")));
    QFile bad(path(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Readable JSON of a different format, so the file is refused for what it says it is and not
    // for broken syntax.
    bad.write(R"({"format":"something else"})");
    bad.close();
    auto before = model->store().search().notes(NoteScope::all(), NoteSort::title, SortDirection::ascending);
    // The count is taken beforehand, so the test does not depend on what a new library already
    // holds.
    await(before);
    const std::size_t had = resultOf(before).size();

    // Hands over several files at once, where the base class gives one path for each panel.
    struct Answers : PanelPrompter {
        std::vector<QString> files;
        std::vector<QString> choose(const OpenPanel &panel) override
        {
            EXPECT_TRUE(panel.multiple && panel.files && !panel.folders);
            // The exchange leaves the list empty, so a second panel would be cancelled instead of
            // importing the files again.
            return std::exchange(files, {});
        }
    };
    auto answers = std::make_shared<Answers>();
    // The unreadable file stands between two good ones, so both being imported shows that it does
    // not stop the rest.
    answers->files = {good, bad.fileName(), good};
    model->presentation().readableCopies().setPrompter(answers);
    await(NoteImport(*model).importNotesFromJSON());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("These files aren't TovraNotes notes this version can read: bad.json."));
    auto after = model->store().search().notes(NoteScope::all(), NoteSort::title, SortDirection::ascending);
    await(after);
    std::vector<QString> made;
    for (const NoteSummary &summary : resultOf(after))
        if (summary.title == QStringLiteral("Good"))
            made.push_back(summary.id);
    // Each pass over the file makes a note with a new identifier; a note file is not matched
    // against notes already there.
    ASSERT_EQ(resultOf(after).size(), had + 2) << "the same file twice makes two notes";
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    ASSERT_TRUE(model->presentation().selectedNoteID());
    // Either of the two may end up selected; the test does not fix which.
    EXPECT_TRUE(*model->presentation().selectedNoteID() == made[0] || *model->presentation().selectedNoteID() == made[1]);
}

TEST_F(LibraryCommandsTest, ANoteFileKeepsItsTimesAndCleanedTags)
{
    NoteJSON::Note dated = noteNamed(QStringLiteral("Dated"));
    dated.createdAt = Instant(1.6e9);
    // A tag with a comma and straight quotes, one of blanks alone, and one that needs no change.
    dated.tags = {QStringLiteral("one, \"two\""), QStringLiteral("  "), QStringLiteral("plain")};
    model->noteList().setScope(NoteScope::all());
    QFuture<QString> imported = NoteImport(*model).importNote(dated);
    await(imported);
    const QString id = resultOf(imported);
    auto summary = model->store().notes().summary(id);
    await(summary);
    EXPECT_EQ(resultOf(summary).createdAt, Instant(1.6e9));
    EXPECT_EQ(resultOf(summary).updatedAt, Instant(1.6e9)) << "only a creation time: the change time equals it";
    auto tags = model->store().organization().tags();
    await(tags);
    QStringList names;
    // A summary holds tag identifiers, so the names come from the library's tag list, filtered by
    // those identifiers.
    for (const Tag &tag : resultOf(tags))
        if (std::find(resultOf(summary).tagIDs.begin(), resultOf(summary).tagIDs.end(), tag.id) != resultOf(summary).tagIDs.end())
            names << tag.name;
    names.sort();
    // The comma becomes a space, which gives two spaces after "one", and the straight quotes
    // become double primes. The blank tag is gone.
    EXPECT_EQ(names, (QStringList{QStringLiteral("one  \u2033two\u2033"), QStringLiteral("plain")}));

    // The store keeps whole milliseconds.
    const Instant before(std::floor(Instant::now().secondsSince1970 * 1000) / 1000);
    QFuture<QString> undated = NoteImport(*model).importNote(noteNamed(QStringLiteral("Undated")));
    await(undated);
    auto plain = model->store().notes().summary(resultOf(undated));
    await(plain);
    EXPECT_GE(resultOf(plain).createdAt, before);
    // Without any times in the file both are taken from one moment, so a new note does not look
    // edited.
    EXPECT_EQ(resultOf(plain).updatedAt, resultOf(plain).createdAt);
}

TEST_F(LibraryCommandsTest, DroppedSealedNotesGoToTheInboxAlone)
{
    // The capitals are deliberate: the ending is recognised in either case.
    const QString sealed = path(QStringLiteral("From Ann.TOVRASEAL"));
    ASSERT_TRUE(QFile(sealed).open(QIODevice::WriteOnly));
    const QUrl other = QUrl::fromLocalFile(path(QStringLiteral("photo.png")));
    // Splits the drop in two: sealed files go to the inbox, and the others come back for the
    // ordinary import.
    const QList<QUrl> rest = NoteImport::takeSealedFiles({QUrl::fromLocalFile(sealed), other});
    EXPECT_EQ(rest, QList<QUrl>{other});
    EXPECT_TRUE(SealedInbox::shared().pending().contains(sealed));
    // The inbox is shared by the whole process, so it is emptied before the next step, which would
    // otherwise find this file in it.
    while (!SealedInbox::shared().take().isEmpty()) {
    }

    await(model->attachDroppedFiles({QUrl::fromLocalFile(sealed)}));
    EXPECT_FALSE(model->presentation().errorMessage()) << "only sealed files: no import message";

    QTemporaryDir setupDir;
    auto pending = modelIn(setupDir, std::make_unique<StorageService>(StorageConfigurationStore(setupDir.path())));
    // One file of each kind, to show that neither is taken up while the storage choice is open.
    await(pending->attachDroppedFiles({QUrl::fromLocalFile(sealed), other}));
    EXPECT_FALSE(pending->presentation().errorMessage());
    EXPECT_TRUE(SealedInbox::shared().pending().isEmpty()) << "nothing at all before the storage choice";
}

} // namespace

// --- Import items and their report ---

namespace {

using Item = FileImporter::Item;

// Builds an import result without running an import. An item without a note identifier stands for
// one that made no note.
Item importItem(const QString &name, Item::Outcome outcome, std::optional<QString> noteID = std::nullopt)
{
    Item item;
    item.name = name;
    item.outcome = std::move(outcome);
    item.noteID = std::move(noteID);
    return item;
}

TEST_F(LibraryCommandsTest, TheReportSelectsTheLastNoteAndNamesTheProblems)
{
    NoteImport report(*model);
    // The attached picture counts as a note beside the two converted files, which makes three, and
    // being last it is the one selected.
    report.reportImport({importItem(QStringLiteral("a.md"), Item::Simple::converted, QStringLiteral("n1")),
                         importItem(QStringLiteral("b.md"), Item::Simple::converted, QStringLiteral("n2")),
                         importItem(QStringLiteral("c.png"), Item::Simple::attached, QStringLiteral("n3"))});
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 3 notes."));
    EXPECT_EQ(model->presentation().selectedNoteID(), QStringLiteral("n3"));

    // Cleared so that the next check cannot be met by the sentence from the report before.
    model->presentation().setNotice(std::nullopt);
    report.reportImport({importItem(QStringLiteral("one.md"), Item::Simple::converted, QStringLiteral("n4"))});
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 1 note."));

    model->presentation().setNotice(std::nullopt);
    // One success followed by two items without a note. The selection has to come from the last
    // item that has one, n5, and not simply from the last item.
    report.reportImport({importItem(QStringLiteral("kept.md"), Item::Simple::converted, QStringLiteral("n5")),
                         importItem(QStringLiteral("Recipes"), Item::Failed{QStringLiteral("A folder; import it in Settings \u203A Import")}),
                         importItem(QStringLiteral("Trips.enex"), Item::Notebook{QStringLiteral("Trips"), 0, 0, false})});
    EXPECT_EQ(model->presentation().selectedNoteID(), QStringLiteral("n5")) << "later problems keep the selection";
    // Each problem is given as its name with the reason in brackets, and a semicolon parts them. A
    // notebook that brought in 0 notes is listed among the problems.
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("Not everything came in: Recipes (a folder; import it in settings \u203A import); Trips.enex "
                             "(imported into the notebook \u201Ctrips\u201D (0 notes))."));
    // With problems to tell, the error takes the place of the notice, so the one note that came in
    // is not announced separately.
    EXPECT_FALSE(model->presentation().notice());
}

} // namespace
