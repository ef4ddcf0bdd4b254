// The file importer's shared parts: kinds, keys, the texts of failures, scratch folders, unpacking
// within the limits and removing a scratch tree without following links.
#include "TovraCore/ZipArchive.h"
#include "TovraCore/ZipWriter.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

using namespace tovra;

namespace {

using Case = FileImporter::Kind::Case;
using Doc = FileImporter::DocumentType;

// Checks FileImporter piece by piece, through its static calls and its Item type, without running
// a whole import. Tables pin the exact texts and kinds, while keys, unpacking and removal work on
// real files and folders. The tests share no fixture: each builds what it needs, mostly under a
// QTemporaryDir that goes when the test ends. The scratch folder test also reads XDG_CACHE_HOME,
// which must be set to the cache folder in use for its path check to hold. touchImportFile creates
// or empties a file and returns true only if all the bytes were taken, so callers assert on it
// before going on.
bool touchImportFile(const QString &path, const QByteArray &bytes = {})
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets only the name and the outcome. The id stays as the Item's own construction left it, which
// the last check of the next test relies on.
FileImporter::Item importedItem(const QString &name, FileImporter::Item::Outcome outcome)
{
    FileImporter::Item item;
    item.name = name;
    item.outcome = std::move(outcome);
    return item;
}

TEST(ImportItems, SummariesAndWhatCountsAsAProblem)
{
    // The same zero can mean different things: a library with 0 new notes but 4 already here is no
    // problem, while one with 0 and 0 is, and so is a notebook that brought in nothing. One
    // unreadable note is enough to make a problem even when others came in.
    const struct {
        FileImporter::Item::Outcome outcome;
        QString summary;
        bool problem;
    } rows[] = {
        {FileImporter::Item::Notebook{QStringLiteral("Recipes"), 1, 0, false}, QStringLiteral("Imported into the notebook \u201CRecipes\u201D (1 note)"), false},
        {FileImporter::Item::Notebook{QStringLiteral("Recipes"), 3, 2, true},
         QStringLiteral("Imported into the notebook \u201CRecipes\u201D (3 notes, 2 couldn't be read; the file ends early or is damaged)"), true},
        {FileImporter::Item::Notebook{QStringLiteral("Trips"), 0, 0, false}, QStringLiteral("Imported into the notebook \u201CTrips\u201D (0 notes)"), true},
        {FileImporter::Item::Library{0, 4, 0}, QStringLiteral("Imported as a TovraNotes library (0 notes, 4 already here)"), false},
        {FileImporter::Item::Library{0, 0, 0}, QStringLiteral("Imported as a TovraNotes library (0 notes)"), true},
        {FileImporter::Item::Library{2, 0, 1}, QStringLiteral("Imported as a TovraNotes library (2 notes, 1 couldn't be read)"), true},
        {FileImporter::Item::Failed{QStringLiteral("Couldn't be read")}, QStringLiteral("Couldn't be read"), true},
        {FileImporter::Item::Simple::converted, QStringLiteral("Converted into a note"), false},
        {FileImporter::Item::Simple::attached, QStringLiteral("Added to a note as an attachment"), false},
        {FileImporter::Item::Simple::keptAsAttachment, QStringLiteral("Couldn't be converted; kept in a note as an attachment"), true},
    };
    for (const auto &row : rows) {
        const FileImporter::Item item = importedItem(QStringLiteral("x"), row.outcome);
        EXPECT_EQ(item.summary(), row.summary);
        // The summary is streamed because a bare true/false mismatch wouldn't tell which row
        // failed.
        EXPECT_EQ(item.isProblem(), row.problem) << row.summary.toStdString();
    }
    // Same name and same outcome, so nothing but the id can tell the two apart.
    const FileImporter::Item a = importedItem(QStringLiteral("same"), FileImporter::Item::Simple::converted);
    const FileImporter::Item b = importedItem(QStringLiteral("same"), FileImporter::Item::Simple::converted);
    EXPECT_NE(a, b) << "items differ by their id";
}

TEST(FileImporterParts, KindsComeFromTheNameAndTheFolderFlag)
{
    QTemporaryDir dir;
    // Three of these folders bear names that look like files. For photos.zip and export.enex being
    // a folder wins over the extension, but Letter.rtfd stays a document, since an RTFD is a
    // folder by nature.
    for (const char *folder : {"Letter.rtfd", "photos.zip", "export.enex", "Plain"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
    // Apart from the four folders made above, none of these names exists on disk, so the kind has
    // to come from the name alone and a missing file must not be an error. The mixed-case rows
    // hold the extension match to ignoring case.
    const struct {
        const char *name;
        FileImporter::Kind kind;
    } rows[] = {
        {"Notes.MD", {Case::markdown, {}}},
        {"missing.md", {Case::markdown, {}}},
        {"Page.XHTML", {Case::html, {}}},
        {"Report.DOCX", {Case::document, Doc::officeOpenXML}},
        {"old.doc", {Case::document, Doc::word97}},
        {"memo.rtf", {Case::document, Doc::rtf}},
        {"text.odt", {Case::document, Doc::openDocument}},
        {"Letter.rtfd", {Case::document, Doc::rtfd}},
        {"photos.zip", {Case::folder, {}}},
        {"export.enex", {Case::folder, {}}},
        {"Plain", {Case::folder, {}}},
        {"archive.ZIP", {Case::zip, {}}},
        {"Trips.enex", {Case::enex, {}}},
        {"paper.note", {Case::note, {}}},
        {"scan.pdf", {Case::pdf, {}}},
        {"data.json", {Case::text, {}}},
        {"readme.txt", {Case::text, {}}},
        {"photo.png", {Case::image, {}}},
        {"shot.JPEG", {Case::image, {}}},
        {"blob.qqqzz", {Case::other, {}}},
        {"noextension", {Case::other, {}}},
        {"movie.mp4", {Case::other, {}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileImporter::kind(dir.filePath(QLatin1String(row.name))), row.kind);
    }
}

TEST(FileImporterParts, KeysNameOneFileHoweverItIsReached)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Import")));
    ASSERT_TRUE(touchImportFile(dir.filePath(QStringLiteral("Import/a.md"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Import/a.md")), dir.filePath(QStringLiteral("link.md"))));
    // The expected paths build on the folder's own key rather than on dir.path(), because the
    // temporary folder may itself be reached through a link that the key resolves.
    const QString folder = FileImporter::key(dir.filePath(QStringLiteral("Import")));
    EXPECT_EQ(FileImporter::key(dir.filePath(QStringLiteral("Import/"))), folder);
    // Import/x was never made, so the "x/.." pair has to be dropped from the text of the path;
    // asking the file system to resolve it would fail.
    EXPECT_EQ(FileImporter::key(dir.filePath(QStringLiteral("Import/./x/../a.md"))), folder + QStringLiteral("/a.md"));
    EXPECT_EQ(FileImporter::key(dir.filePath(QStringLiteral("link.md"))), folder + QStringLiteral("/a.md"));
    // Dropping trailing slashes must stop short of the root, or its key would be empty.
    EXPECT_EQ(FileImporter::key(QStringLiteral("/")), QStringLiteral("/"));
    // A file that isn't there still gets a key: its folder's key with the name added.
    EXPECT_EQ(FileImporter::key(dir.filePath(QStringLiteral("Import/gone.md"))), folder + QStringLiteral("/gone.md"));
}

TEST(FileImporterParts, FailuresAreWordedForFilesAndArchives)
{
    // Takes the exception by value with its concrete type, because make_exception_ptr stores the
    // static type it is given and would slice one passed as a base.
    const auto error = [](auto e) { return std::make_exception_ptr(e); };
    using Zip = ZipArchive::ZipError;
    // An ImportError already carries words meant for the user, so they come through unchanged.
    EXPECT_EQ(FileImporter::reason(error(FileImporter::ImportError(QStringLiteral("Already imported")))),
              QStringLiteral("Already imported"));
    EXPECT_EQ(FileImporter::reason(error(StoreError(StoreError::Kind::resourceTooLarge))),
              QStringLiteral("Larger than TovraNotes keeps in a note (250 MB)"));
    EXPECT_EQ(FileImporter::reason(error(StoreError(StoreError::Kind::notFound))), QStringLiteral("Couldn't be read"));
    EXPECT_EQ(FileImporter::reason(error(std::system_error(ENOENT, std::generic_category()))),
              QStringLiteral("Couldn't be read"));
    // What becomes of an error's detail depends on its kind. "Zip64" is quoted in the sentence,
    // "../x" is left out of it, and "compression ratio" picks another sentence than a tooLarge
    // without detail. A plain system error reads as an archive that couldn't be opened, where
    // reason() above says "Couldn't be read".
    const struct {
        std::exception_ptr error;
        QString text;
    } rows[] = {
        {error(Zip(Zip::Kind::unsupported, QStringLiteral("password-protected entries"))),
         QStringLiteral("Uses password-protected entries, which TovraNotes can't open")},
        {error(Zip(Zip::Kind::unsupported, QStringLiteral("Zip64"))), QStringLiteral("Uses Zip64, which TovraNotes can't open")},
        {error(Zip(Zip::Kind::unsafe, QStringLiteral("../x"))), QStringLiteral("Holds files that could land outside it; not opened")},
        {error(Zip(Zip::Kind::tooLarge)), QStringLiteral("Too large to open (more than 5,000 files or 4 GB)")},
        {error(Zip(Zip::Kind::tooLarge, QStringLiteral("compression ratio"))),
         QStringLiteral("Unpacks to more than 200 times its own size; not opened")},
        {error(Zip(Zip::Kind::damaged, QStringLiteral("truncated"))), QStringLiteral("Couldn't be opened as a .zip archive")},
        {error(Zip(Zip::Kind::notAZip)), QStringLiteral("Couldn't be opened as a .zip archive")},
        {error(std::system_error(EIO, std::generic_category())), QStringLiteral("Couldn't be opened as a .zip archive")},
        {error(PrivateScratch::OutOfSpace(QStringLiteral("/home/u/.cache/TovraNotes/Scratch"))),
         QStringLiteral("There isn't enough free space in /home/u/.cache/TovraNotes/Scratch to unpack it")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FileImporter::archiveReason(row.error), row.text);
}

TEST(FileImporterParts, ScratchFoldersUnpackWithinTheLimitsAndGoWhole)
{
    QTemporaryDir dir;
    const QString first = FileImporter::scratchFolder();
    const QString second = FileImporter::scratchFolder();
    EXPECT_NE(first, second);
    // Made at once, this user's only, inside the private scratch folder on disk: an archive may
    // unpack to gigabytes, more than the runtime folder's RAM disk holds.
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("Import-")));
    EXPECT_EQ(QFileInfo(first).absolutePath(), PrivateScratch::processFolder(PrivateScratch::Place::disk));
    EXPECT_TRUE(first.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/TovraNotes/Scratch/")));
    // lstat, not stat, so that a link to a folder would fail the S_ISDIR check.
    struct stat made;
    ASSERT_EQ(::lstat(QFile::encodeName(first).constData(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // The mask keeps the setuid, setgid and sticky bits too, so the mode has to be exactly 0700.
    EXPECT_EQ(made.st_mode & 07777, 0700u);

    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(touchImportFile(zip, ZipWriter::archive({{QStringLiteral("x/one.md"), "# One"}, {QStringLiteral("two.txt"), "2"}},
                                                        QDateTime(QDate(2024, 1, 2), QTime(10, 0)))));
    // The target folder isn't made here; extract has to create it. The entry x/one.md keeps its
    // own folder below the target, which gives x/x/one.md. Empty braces mean the default limits.
    FileImporter::extract(zip, first + QStringLiteral("/x"), {});
    EXPECT_TRUE(QFileInfo(first + QStringLiteral("/x/x/one.md")).isFile());
    FileImporter::remove(first);
    EXPECT_FALSE(QFileInfo::exists(first));

    FileImporter::Limits two;
    // Only the file count is lowered; the other limits keep their defaults, so the two entries of
    // the archive can fail on nothing but the count.
    two.maxFiles = 1;
    // Caught by hand rather than with EXPECT_THROW, because the kind has to be looked at as well.
    try {
        FileImporter::extract(zip, second + QStringLiteral("/x"), two);
        ADD_FAILURE() << "two entries passed a limit of one";
    } catch (const ZipArchive::ZipError &e) {
        EXPECT_EQ(e.kind(), ZipArchive::ZipError::Kind::tooLarge);
    }
    // Clears whatever the refused unpacking may have left behind, along with the scratch folder
    // itself.
    FileImporter::remove(second);
    EXPECT_FALSE(QFileInfo::exists(second));
    FileImporter::remove(second); // nothing there: nothing happens
}

TEST(FileImporterParts, RemovingATreeDeeperThanTheOpenFilesAllowed)
{
    // Far more levels than the process may hold folders open at once.
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("deep"));
    ASSERT_EQ(::mkdir(QFile::encodeName(tree).constData(), 0700), 0);
    int at = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    // Each step works relative to the open parent and closes it once the child is open, so the
    // loop holds few descriptors. Building by full path would fail: 3000 times "/d" is 6000 bytes,
    // past Linux's PATH_MAX of 4096.
    for (int level = 0; level < 3000; ++level) {
        ASSERT_EQ(::mkdirat(at, "d", 0700), 0);
        // A file at each level means that no folder can be removed before its contents are dealt
        // with.
        const int file = ::openat(at, "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    ::close(at);
    // With room for few open files, as on many desktops.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    rlimit few = files;
    // Only the soft limit goes down, and never above its present value, so it can be put back
    // without privileges. 256 is far below the 3000 levels. The limit holds for the whole process,
    // so it is restored right after the removal, before later tests run.
    few.rlim_cur = std::min<rlim_t>(files.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    FileImporter::remove(tree);
    ::setrlimit(RLIMIT_NOFILE, &files);
    EXPECT_FALSE(QFileInfo::exists(tree));
}

TEST(FileImporterParts, RefusalsNameTheFileInOneSentence)
{
    // The reason goes in without a full stop: refusal() lowercases its first letter, so "It is"
    // becomes "it is", and adds the stop itself.
    EXPECT_EQ(FileImporter::refusal(QStringLiteral("big.bin"), QStringLiteral("It is larger than TovraNotes keeps in a note (250 MB)")),
              QStringLiteral("Couldn't import big.bin: it is larger than TovraNotes keeps in a note (250 MB)."));
    EXPECT_EQ(FileImporter::refusal(QStringLiteral("b.zip"), QStringLiteral("Unpacks to more than 200 times its own size; not opened")),
              QStringLiteral("Couldn't import b.zip: unpacks to more than 200 times its own size; not opened."));
}

TEST(FileImporterParts, RemovingATreeLeavesWhatItsLinksPointAtAlone)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(touchImportFile(outside + QStringLiteral("/keep.txt"), "keep"));
    // Sets the mode outright, so the later comparison doesn't depend on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);

    const QString tree = dir.filePath(QStringLiteral("TovraNotes-Import-test"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/locked/deeper")));
    ASSERT_TRUE(touchImportFile(tree + QStringLiteral("/locked/deeper/file.txt"), "x"));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/locked/out")));
    // Locked only after everything inside has been made, since 0500 forbids adding entries. It
    // forbids deleting them too, except for root, so remove() has to give itself write permission
    // on both folders first.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/locked/deeper")).constData(), 0500), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/locked")).constData(), 0500), 0);

    FileImporter::remove(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &st), 0);
    // A chmod that followed the link while unlocking the tree would show up here as a changed
    // mode.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the link's target keeps its modes";
    // Removing the link must not empty the folder it points at.
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/keep.txt")).isFile());
}

} // namespace
