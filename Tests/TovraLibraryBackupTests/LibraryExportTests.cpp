/*
 * Exports libraries to a folder and reads the result back, comparing the report, the manifest
 * library.json and the files it names. The cases are an empty library, one with notes, tags,
 * shared pictures and deleted items, a second export over the first, and an encrypted library with
 * an attachment that cannot be read. Paths in the manifest are relative to the export folder, so
 * tests join them to it before reading.
 */
#include "LibraryBackupFixture.h"

#include "../TovraStoreTests/TestBlobCipher.h"

#include "TovraCore/NoteJSON.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraStore/WorkingCopy.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace tovra::test {
namespace {

// A file that cannot be opened reads as empty, so a missing one shows up in the comparison or
// decoding that follows.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using LibraryExport = BackupLibrary;

TEST_F(LibraryExport, EmptyLibraryStillListsItsNotebooks)
{
    // None of the nested folders exists yet; the export has to create them.
    const LibraryReport report = LibraryBackup(*store).exportTo(path(QStringLiteral("out/a/b")), Instant(1.8e9));
    // A default report has nothing counted, so the notebook in the manifest does not appear in it.
    EXPECT_EQ(report, LibraryReport{});
    const auto manifest = LibraryArchive::decode(readAll(path(QStringLiteral("out/a/b/library.json"))));
    EXPECT_EQ(manifest.createdAt, Instant(1.8e9));
    // The test creates no notebook: this is the one a new library starts with.
    EXPECT_EQ(manifest.notebooks.size(), 1u);
    EXPECT_TRUE(manifest.notes.empty() && manifest.resources.empty() && manifest.tasks.empty());
    // Also true of a folder that does not exist, so this checks for stray files, not for the
    // folder itself.
    EXPECT_TRUE(QDir(path(QStringLiteral("out/a/b/notes"))).isEmpty());
    EXPECT_TRUE(QDir(path(QStringLiteral("out/a/b/resources"))).isEmpty());
}

TEST_F(LibraryExport, NotesAttachmentsAndSignaturesAsTheManifestSays)
{
    const Stack stack = backupGet(store->organization().createStack(QStringLiteral("Work")));
    const Notebook notebook = backupGet(store->organization().createNotebook(QStringLiteral("Projects"), stack.id));
    const Tag tag = backupGet(store->organization().createTag(QStringLiteral("zeta")));
    const Tag other = backupGet(store->organization().createTag(QStringLiteral("Alpha")));
    backupGet(store->organization().setTagColor(tag.id, QStringLiteral("abc")));

    // The pictures differ in size and so in content, which keeps them apart as resources.
    const QString shared = attach(*store, backupPNG(4, 4), QStringLiteral("pic.png"));
    const QString nameless = attach(*store, backupPNG(5, 5), QStringLiteral("second.png"));
    attach(*store, backupPNG(6, 6), QStringLiteral("unused.png"));
    const NoteSummary first =
        backupGet(store->notes().createNote(notebook.id, QStringLiteral("First"), document(QStringLiteral("one"), {shared})));
    backupGet(store->organization().setTags(first.id, {tag.id, other.id}));
    // Uses the shared picture a second time and belongs to no chosen notebook. It is trashed
    // below, yet still has to be exported.
    const NoteSummary second = backupGet(
        store->notes().createNote(std::nullopt, QStringLiteral("Second"), document(QStringLiteral("two"), {shared, nameless})));
    backupGet(store->notes().trashNote(second.id));
    const Signature signature = backupGet(store->signatures().addSignature(backupPNG(40, 20), QStringLiteral("Me"), ID::make()));
    backupGet(store->signatures().deleteSignature(signature.id));

    const QString out = path(QStringLiteral("out"));
    const LibraryReport report = LibraryBackup(*store).exportTo(out, Instant(1.8e9));
    EXPECT_EQ(report.notes, 2);
    // Three pictures: the shared one, the second note's own and the deleted signature's.
    EXPECT_EQ(report.images, 3);
    EXPECT_EQ(report.skipped, 0);

    const auto manifest = LibraryArchive::decode(readAll(out + QStringLiteral("/library.json")));
    ASSERT_EQ(manifest.notes.size(), 2u);
    EXPECT_EQ(manifest.notes[0].id, first.id);
    EXPECT_EQ(manifest.notes[0].notebookID, notebook.id);
    EXPECT_FALSE(manifest.notes[0].deletedAt);
    // Trashed notes are told apart only by their deletion time, which an import needs to keep them
    // in the trash.
    EXPECT_TRUE(manifest.notes[1].deletedAt);
    // Found by id because the library's first notebook is listed too, and the order is not part of
    // this check.
    const auto entry = std::find_if(manifest.notebooks.begin(), manifest.notebooks.end(),
                                    [&](const auto &n) { return n.id == notebook.id; });
    ASSERT_NE(entry, manifest.notebooks.end());
    EXPECT_EQ(entry->stack, QStringLiteral("Work"));
    const auto tagEntry = std::find_if(manifest.tags.begin(), manifest.tags.end(), [&](const auto &t) { return t.id == tag.id; });
    ASSERT_NE(tagEntry, manifest.tags.end());
    // The short form abc was set: each digit is doubled, then capitals and a leading # are
    // applied.
    EXPECT_EQ(tagEntry->color, QStringLiteral("#AABBCC"));

    const NoteJSON::Note file = NoteJSON::decode(readAll(out + QLatin1Char('/') + manifest.notes[0].file));
    EXPECT_EQ(file.title, QStringLiteral("First"));
    // The tags were set as zeta, Alpha but are written sorted by name.
    EXPECT_EQ(file.tags, (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("zeta")}));

    // The shared picture once, the unused one not at all, the deleted signature's picture too.
    ASSERT_EQ(manifest.resources.size(), 3u);
    std::vector<QString> files;
    for (const auto &resource : manifest.resources) {
        files.push_back(resource.file);
        EXPECT_EQ(readAll(out + QLatin1Char('/') + resource.file).size(), resource.byteSize);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(out + QLatin1Char('/') + resource.file).constData(), &info), 0);
        // The mask keeps the permission bits alone. Exported attachments may be read and written
        // by their owner and nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // An attachment lies in a folder named by its id, so equal file names cannot collide.
    EXPECT_NE(std::find(files.begin(), files.end(), QStringLiteral("resources/") + shared + QStringLiteral("/pic.png")),
              files.end());
    // Only the folder is checked here, leaving the file name open.
    EXPECT_NE(std::find_if(files.begin(), files.end(),
                           [&](const QString &f) { return f.startsWith(QStringLiteral("resources/") + nameless + u'/'); }),
              files.end());
    ASSERT_EQ(manifest.signatures.size(), 1u);
    EXPECT_EQ(manifest.signatures[0].id, signature.id);

    // Into the same folder again: note files and the manifest are replaced, attachments in the way skipped.
    const LibraryReport again = LibraryBackup(*store).exportTo(out, Instant(1.9e9));
    EXPECT_EQ(again.notes, 2);
    // Skipped files are not counted as images, so the three pictures move from one count to the
    // other.
    EXPECT_EQ(again.images, 0);
    EXPECT_EQ(again.skipped, 3);
    const auto again_manifest = LibraryArchive::decode(readAll(out + QStringLiteral("/library.json")));
    // The signature's picture is among the three skipped, and the new manifest does not list the
    // signature either.
    EXPECT_TRUE(again_manifest.signatures.empty());
}

// An encrypted library's cipher fails in its own words when a file is missing or damaged.
struct LosingCipher : TestBlobCipher {
    // The hash of the one attachment that fails to open; the others go through the base cipher.
    QString lost;
    QByteArray open(const QString &sha256, const QString &file) const override
    {
        if (sha256 == lost)
            throw AppError("damaged");
        return TestBlobCipher::open(sha256, file);
    }
};

TEST_F(LibraryExport, AnEncryptedLibrarysUnreadableAttachmentIsSkipped)
{
    // Drops the changes it is given, which is enough because the test never opens this library
    // again.
    struct NullJournal : WorkingCopyJournal {
        void append(const WorkingCopyChanges &) override {}
        void replace(const QByteArray &) override {}
    };
    // The test keeps its own pointer to the cipher the store uses, so it can make a blob
    // unreadable later on.
    const auto cipher = std::make_shared<LosingCipher>();
    auto sealed = NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<NullJournal>(), cipher,
                                             path(QStringLiteral("vault")));
    const QString kept = attach(*sealed, backupPNG(4, 4), QStringLiteral("kept.png"));
    const QString lost = attach(*sealed, backupPNG(5, 5), QStringLiteral("lost.png"));
    backupGet(sealed->notes().createNote(std::nullopt, QStringLiteral("Pictures"),
                                         document(QStringLiteral("two"), {kept, lost})));
    // Set only after both pictures and the note are stored. Blobs are looked up by the hash of
    // their content, so the two pictures must differ or both would be lost.
    cipher->lost = backupGet(sealed->resources().resources({lost})).at(0).sha256;

    const QString out = path(QStringLiteral("out"));
    const LibraryReport report = LibraryBackup(*sealed).exportTo(out, Instant(1.8e9));
    // The note is exported although one of its pictures is not: an unreadable attachment costs
    // only itself.
    EXPECT_EQ(report.notes, 1);
    EXPECT_EQ(report.images, 1);
    EXPECT_EQ(report.skipped, 1);
    const auto manifest = LibraryArchive::decode(readAll(out + QStringLiteral("/library.json")));
    // The manifest names just the attachment that was written, so it never points to an absent
    // file.
    ASSERT_EQ(manifest.resources.size(), 1u);
    EXPECT_EQ(manifest.resources[0].id, kept);
    // The exported file holds the picture's original bytes, not the library's encrypted form.
    EXPECT_EQ(readAll(out + QLatin1Char('/') + manifest.resources[0].file), backupPNG(4, 4));
}

} // namespace
} // namespace tovra::test
