/*
 * Imports libraries from ZIP files and checks which archives are accepted, which are refused and
 * what is left on disk afterwards. Most tests export a small library, pack the folder with zipOf
 * and import it into a fresh target. Listings of the scratch folder taken around the imports show
 * that unpacked copies are removed after success and failure alike. The last test redirects the
 * scratch places and limits file sizes to make unpacking fail.
 */
#include "LibraryBackupFixture.h"
#include "../Support/FileSizeLimit.h"
#include "../Support/ScopedEnvironment.h"

#include "TovraPlatform/PrivateScratch.h"
#include "TovraCore/ZipWriter.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QDirIterator>
#include <QtCore/QSaveFile>

namespace tovra::test {
namespace {

class LibraryEntry : public BackupLibrary {
protected:
    // The exported folder's files as ZIP members under `prefix`, plus `extra`.
    QString zipOf(const QString &folder, const QString &prefix, const QString &name,
                  std::vector<ZipWriter::Entry> extra = {})
    {
        // The extra members come first in the archive, so the import meets them before the
        // library's own files.
        std::vector<ZipWriter::Entry> entries = std::move(extra);
        // Only files are listed, so an empty folder of the export leaves no member in the archive.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile in(file);
            EXPECT_TRUE(in.open(QIODevice::ReadOnly));
            entries.push_back({prefix + QDir(folder).relativeFilePath(file), in.readAll()});
        }
        const QString zip = path(name);
        QSaveFile out(zip);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // A fixed time keeps the archive independent of the clock.
        out.write(ZipWriter::archive(entries, QDateTime(QDate(2024, 1, 2), QTime(10, 0))));
        EXPECT_TRUE(out.commit());
        return zip;
    }
    // Lists what imports have unpacked for this process. Callers compare the list before and
    // after, so entries that were already there do not matter.
    static QStringList scratchFolders()
    {
        return QDir(PrivateScratch::processFolder(PrivateScratch::Place::disk))
            .entryList({QStringLiteral("TovraNotes-Library-*")}, QDir::AllEntries | QDir::Hidden);
    }
    // Gives the kind of a ReadError, or nothing when the import succeeds. Other exceptions pass
    // through and fail the test.
    std::optional<LibraryArchive::ReadError::Kind> refusal(NoteStore &library, const QString &picked)
    {
        try {
            LibraryBackup(library).importLibraryFromFolderOrArchive(picked);
        } catch (const LibraryArchive::ReadError &e) {
            return e.kind();
        }
        return std::nullopt;
    }
};

TEST_F(LibraryEntry, ZipsOfAnExportImportWhereverTheLibraryFolderSits)
{
    const QStringList before = scratchFolders();
    const NoteSummary note = backupGet(store->notes().createNote(std::nullopt, QStringLiteral("Zipped")));
    const QString out = path(QStringLiteral("export"));
    LibraryBackup(*store).exportTo(out, Instant(1.8e9));

    // The library may sit at the top of the archive or in a folder of any name, and the ending may
    // be in capitals. __MACOSX and dot names beside it are ignored, but a second ordinary folder
    // makes the archive ambiguous and it is refused. Notes of -1 marks that refusal.
    const struct {
        QString prefix;
        QString name;
        std::vector<ZipWriter::Entry> extra;
        int notes;
    } rows[] = {
        {QStringLiteral("TovraNotes Library/"), QStringLiteral("top.zip"), {}, 1},
        {QString(), QStringLiteral("root.ZIP"), {}, 1},
        {QStringLiteral("lib/"), QStringLiteral("mac.zip"),
         {{QStringLiteral("__MACOSX/lib/._library.json"), "x"}, {QStringLiteral(".hidden"), "x"}}, 1},
        {QStringLiteral("lib/"), QStringLiteral("two.zip"), {{QStringLiteral("other/readme.txt"), "x"}}, -1},
    };
    int round = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Each row gets its own empty library, target1 to target4, so one row's import cannot
        // affect the next.
        auto target = openLibrary(path(QStringLiteral("target%1").arg(++round)));
        const QString zip = zipOf(out, row.prefix, row.name, row.extra);
        if (row.notes < 0) {
            EXPECT_EQ(refusal(*target, zip), LibraryArchive::ReadError::Kind::notALibrary);
            continue;
        }
        EXPECT_EQ(LibraryBackup(*target).importLibraryFromFolderOrArchive(zip).notes, row.notes);
        // Looking the note up by its old id shows that the import keeps ids.
        EXPECT_EQ(backupGet(target->notes().summary(note.id)).title, QStringLiteral("Zipped"));
    }
    EXPECT_EQ(scratchFolders(), before);
}

TEST_F(LibraryEntry, ArchivesPastTheLimitsOrDamagedAreNoLibrary)
{
    const QStringList before = scratchFolders();
    std::vector<ZipWriter::Entry> many;
    // The bound is inclusive: f0 to f5000 are 5001 members.
    for (int i = 0; i <= 5000; ++i)
        many.push_back({QStringLiteral("f%1").arg(i), QByteArray()});
    const QString crowded = path(QStringLiteral("many.zip"));
    {
        QSaveFile out(crowded);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ZipWriter::archive(many, QDateTime(QDate(2024, 1, 2), QTime(10, 0))));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(refusal(*store, crowded), LibraryArchive::ReadError::Kind::notALibrary);
    const QString damaged = path(QStringLiteral("damaged.zip"));
    {
        QSaveFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a zip at all");
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(refusal(*store, damaged), LibraryArchive::ReadError::Kind::notALibrary);
    // Any other name is a folder: this file holds no library.
    EXPECT_EQ(refusal(*store, path(QStringLiteral("many.zipx"))), LibraryArchive::ReadError::Kind::notALibrary);
    EXPECT_EQ(scratchFolders(), before);
}

// Points the runtime and cache folders at folders of the test's own and puts them back.
struct ScratchPlaces {
    // The runtime folder is made accessible to its owner only, as the XDG rules demand of it.
    ScratchPlaces()
    {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        environment.set("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    }
    // The order of these members matters: the environment is destroyed first, so the variables are
    // put back before the folders they name are deleted.
    QTemporaryDir runtime;
    QTemporaryDir cache;
    ScopedEnvironment environment;
};

TEST_F(LibraryEntry, AnArchiveUnpacksOnDiskAndRunningOutOfRoomSaysSo)
{
    // Has to exist before the first scratch path is asked for, and to last until the end of the
    // test.
    const ScratchPlaces places;
    const NoteSummary note = backupGet(store->notes().createNote(std::nullopt, QStringLiteral("Large")));
    const QString out = path(QStringLiteral("export"));
    LibraryBackup(*store).exportTo(out, Instant(1.8e9));
    // The export has no attachments, so its manifest does not mention the film. The member is
    // there only to take up 3 MiB when unpacked.
    const QString zip = zipOf(out, QStringLiteral("lib/"), QStringLiteral("large.zip"),
                              {{QStringLiteral("lib/resources/film/film.bin"), QByteArray(3 << 20, 'f')}});

    auto target = openLibrary(path(QStringLiteral("target")));
    const QString disk = PrivateScratch::root(PrivateScratch::Place::disk);
    EXPECT_EQ(disk, places.cache.path() + QStringLiteral("/TovraNotes/Scratch"));
    {
        // The limit of 1 MiB is below the film's 3 MiB. It is set after the ZIP has been written
        // and ends with this block, so the second import runs without it.
        const FileSizeLimit full(1 << 20);
        try {
            LibraryBackup(*target).importLibraryFromFolderOrArchive(zip);
            // Reached only if the import did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "imported with no room to unpack";
        } catch (const PrivateScratch::OutOfSpace &e) {
            EXPECT_EQ(e.folder(), disk);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "failed as " << errorTypeName(std::current_exception()).toStdString() << ": " << e.what();
        }
    }
    // The failed import must leave neither a note in the target nor a half-unpacked folder.
    EXPECT_TRUE(backupGet(target->notes().summaries({note.id})).empty());
    EXPECT_TRUE(scratchFolders().isEmpty());

    // With room, the same archive unpacks there, never in the runtime folder's RAM disk.
    EXPECT_EQ(LibraryBackup(*target).importLibraryFromFolderOrArchive(zip).notes, 1);
    // The process's own scratch folder stays after an import; only the unpacked library inside it
    // goes.
    EXPECT_TRUE(QFileInfo::exists(PrivateScratch::processFolder(PrivateScratch::Place::disk)));
    EXPECT_TRUE(scratchFolders().isEmpty());
    EXPECT_TRUE(QDir(places.runtime.path()).isEmpty());
}

} // namespace
} // namespace tovra::test
