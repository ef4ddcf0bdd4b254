// A .note file into a temporary library: pictures stored once per member and crop, ink sealed
// into chunks, dates and titles, the files note, and what stays stored when an import fails.
#include "../TovraCoreTests/Notability/NotabilitySessionTestSupport.h"

#include "TovraCore/ZipWriter.h"
#include "TovraPaperEngine/NotabilityImporter.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace tovra {
namespace {

namespace K = NotabilityFormat::Key;
using test::SessionArchive;
using SAV = SessionArchive::Value;

// A plain picture of the given size, encoded in the named format. The tests look at its size and
// at how it is stored, not at what it shows.
QByteArray picture(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Describes a .note file by what a test cares about; zip() builds the archive from it. The
// defaults give a readable note with no pictures, strokes or extra members, and with a name only
// in the session.
struct NoteFile {
    std::vector<std::pair<QString, std::optional<QString>>> pictures; // path, crop
    std::vector<std::vector<float>> strokes;
    QString text;
    std::optional<QString> metadataName;
    // By default the modification comes before the creation, so an import of an otherwise
    // untouched NoteFile also meets dates in the wrong order.
    double created = 1000, modified = 500; // seconds after 2001-01-01
    std::vector<std::pair<QString, QByteArray>> members;

    QByteArray zip() const
    {
        SessionArchive a;
        SessionArchive::Fields rich = a.overlay(SessionArchive::ink(strokes));
        std::vector<SAV> media;
        for (const auto &[path, crop] : pictures)
            media.push_back(a.picture(path, QStringLiteral("{20, 30}"), QStringLiteral("{100, 50}"), crop));
        rich.emplace_back(K::mediaObjects, a.array(media));
        rich.emplace_back(K::attributedString, a.dictionary({{QString(K::stringKey), a.text(text)}}));
        const QByteArray session = a.session(rich, {{K::name, a.text(QStringLiteral("Session name"))}});
        // The metadata is an archive of its own, so its name is made with m and encoded by m,
        // apart from the session's values in a.
        SessionArchive m;
        SessionArchive::Fields meta{{K::noteCreated, SAV::date(created)}, {K::noteModified, SAV::date(modified)}};
        if (metadataName)
            meta.emplace_back(K::noteName, m.text(*metadataName));
        const QByteArray metadata = m.w.encoded({{QStringLiteral("root"), m.object(meta)}});
        std::vector<ZipWriter::Entry> entries{{QStringLiteral("Note/Session.plist"), session},
                                              {QStringLiteral("Note/metadata.plist"), metadata}};
        for (const auto &[name, bytes] : members)
            entries.push_back({QStringLiteral("Note/") + name, bytes});
        // A fixed time for the entries keeps the archive independent of when the test runs.
        return ZipWriter::archive(entries, QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    }
};

class NotabilityImport : public ::testing::Test {
protected:
    void SetUp() override { store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3"))); }

    // Writes the bytes to a file and returns its path. The file is closed as the function returns,
    // so the importer finds it complete. Truncating lets one test write several notes under the
    // same name.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("Fallback file.note"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Packs the note, writes it under the default file name and imports it, into the given
    // notebook if there is one.
    NotabilityImporter::Report import(const NoteFile &note, std::optional<QString> notebook = std::nullopt)
    {
        return NotabilityImporter(*store).importNote(write(note.zip()), notebook, std::nullopt);
    }
    // Resources stored that no note refers to; removes them.
    std::int64_t orphans() { return resultOf(store->resources().collectGarbage(Instant::now().adding(1e6))); }

    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
};

TEST_F(NotabilityImport, StoresPicturesOnceSealsInkAndKeepsTheFiles)
{
    NoteFile note;
    note.metadataName = QStringLiteral("  Lecture 5 \n");
    // Five placements of three members: the photo whole twice, the photo cropped, a PDF where a
    // picture is expected, and a member the archive doesn't have. The first three are imported and
    // the last two skipped.
    note.pictures = {{QStringLiteral("Images/photo.jpg"), std::nullopt},
                     {QStringLiteral("Images/photo.jpg"), std::nullopt},
                     {QStringLiteral("Images/photo.jpg"), QStringLiteral("{{10, 10}, {20, 20}}")},
                     {QStringLiteral("Images/doc.pdf"), std::nullopt},
                     {QStringLiteral("Images/missing.png"), std::nullopt}};
    // The first two strokes lie near the top. The third starts at y = 900, below a page height of
    // 841.89, so it falls on a second page, and the import makes two pages and two ink chunks.
    note.strokes = {{0, 0, 5, 5}, {10, 10, 20, 20, 30, 10}, {0, 900, 5, 905}};
    // Text of nothing but white space counts as no text, so hasText stays false.
    note.text = QStringLiteral(" \n ");
    // Only slides.pdf and a.m4a count as files to keep. The recordings' library.plist is left out,
    // and so is the PDF under Images, which was met as a picture and skipped there.
    note.members = {{QStringLiteral("Images/photo.jpg"), picture(100, 50, "JPG")},
                    {QStringLiteral("Images/doc.pdf"), QByteArray("%PDF-1.4\n%%EOF\n")},
                    {QStringLiteral("PDFs/slides.pdf"), QByteArray("%PDF-1.4\n%%EOF\n")},
                    {QStringLiteral("Recordings/a.m4a"), QByteArray("audio")},
                    {QStringLiteral("Recordings/library.plist"), QByteArray("index")}};
    const auto report = import(note);

    EXPECT_EQ(report.title, QStringLiteral("Lecture 5"));
    EXPECT_EQ(report.pages, 2);
    EXPECT_EQ(report.strokes, 3);
    EXPECT_EQ(report.skippedStrokes, 0);
    EXPECT_EQ(report.images, 3);
    EXPECT_EQ(report.skippedImages, 2);
    EXPECT_FALSE(report.hasText);
    EXPECT_EQ(report.files, 2);

    const auto [stored, document] = resultOf(store->notes().note(report.noteID));
    EXPECT_EQ(stored.title, QStringLiteral("Lecture 5"));
    // 1000 seconds after the start of 2001 is 16 minutes and 40 seconds past midnight, UTC.
    EXPECT_EQ(stored.createdAt.millis(), Instant::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 16, 40), Qt::UTC)).millis());
    EXPECT_EQ(stored.updatedAt.millis(), stored.createdAt.millis()) << "modified earlier than created";

    const auto paper = Paper::fromNode(*PaperNote::paper(document));
    ASSERT_TRUE(paper);
    // Sets, so that several placements of one resource count once: three images on the pages come
    // down to two ids.
    QSet<QString> chunks, images;
    for (const PaperPage &page : paper->pages) {
        for (const PaperObject &object : page.objects) {
            if (const InkStroke *ink = object.ink()) {
                EXPECT_FALSE(ink->isInline());
                chunks.insert(std::get<InkStroke::Chunk>(ink->points).resourceID);
            }
            if (const PaperImage *image = object.image())
                images.insert(image->resourceID);
        }
    }
    EXPECT_EQ(chunks.size(), 2) << "one chunk for each page with strokes";
    ASSERT_EQ(images.size(), 2) << "the same member once, its crop again";
    QStringList names;
    for (const ResourceRecord &record : resultOf(store->resources().resources(std::vector<QString>(images.begin(), images.end()))))
        names << record.filename;
    names.sort();
    // The whole photo keeps its own name and format. The crop is a new picture encoded as PNG, and
    // its file name follows the new format.
    EXPECT_EQ(names, (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("photo.png")}));

    ASSERT_TRUE(report.filesNoteID);
    const auto [files, filesDocument] = resultOf(store->notes().note(*report.filesNoteID));
    EXPECT_EQ(files.title, QStringLiteral("Lecture 5 — files"));
    // The files note refers to both kept files, which is what keeps them from the garbage
    // collection counted below.
    EXPECT_EQ(resultOf(store->resources().resourceIDs(*report.filesNoteID)).size(), 2);
    EXPECT_EQ(orphans(), 0) << "the PDF given as a picture isn't stored";
}

TEST_F(NotabilityImport, ChoosesTheTitle)
{
    // Two spaces and 600 letters: the spaces are trimmed first and the rest is then cut to 500, so
    // the expected title is 500 letters and not 498.
    const QString long_ = QStringLiteral("  ") + QString(600, QLatin1Char('x'));
    // Several code units that the title counts as one character. After 499 letters it is the
    // 500th, so it stays whole while the "b" after it is cut. Counting code units would split it.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The candidates come in order of preference, and the first with anything left after cleaning
    // wins. Blank and missing ones are passed over, control characters are removed, and when none
    // is left the title is "Notability Note".
    struct Case {
        std::vector<std::optional<QString>> candidates;
        QString title;
    } cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("   ")}, QStringLiteral("Notability Note")},
        {{QStringLiteral(" \t\n"), QStringLiteral("Session"), std::nullopt, QStringLiteral("file")}, QStringLiteral("Session")},
        {{long_, QStringLiteral("Session")}, QString(500, QLatin1Char('x'))},
        {{QStringLiteral("\u0001Clean\u0002")}, QStringLiteral("Clean")},
        {{QString(499, QLatin1Char('a')) + family + QStringLiteral("b")}, QString(499, QLatin1Char('a')) + family},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotabilityImporter::title(c.candidates), c.title);

    // The file is called "Fallback file.note", so this also shows that the session's name goes
    // before the file's.
    NoteFile note; // no name in the metadata: the session's
    EXPECT_EQ(import(note).title, QStringLiteral("Session name"));
    // With no PDFs or recordings in the package there is nothing to keep, and no files note is
    // made.
    EXPECT_FALSE(import(note).filesNoteID);
}

TEST_F(NotabilityImport, CropsOnlyWhatCutsThePicture)
{
    const QByteArray png = picture(100, 50, "PNG");
    // A crop is widened to whole pixels and then clipped to the picture. From 10.5 to 30.5 becomes
    // 10 to 31, hence 21 wide; from -10 to 20 becomes 0 to 20.
    struct Case {
        // Given as x, y, width and height. No value comes back when the crop covers the whole
        // picture once rounded (0.3 to 99.9 becomes 0 to 100), misses it, doesn't have four
        // numbers, or is far too large for pixel coordinates.
        std::vector<double> crop;
        std::optional<QSize> size;
    } cases[] = {
        {{10.5, 10, 20, 20}, QSize(21, 20)},
        {{-10, -10, 30, 30}, QSize(20, 20)},
        {{0.3, 0.2, 99.6, 49.9}, std::nullopt},
        {{200, 0, 10, 10}, std::nullopt},
        {{0, 0, 10}, std::nullopt},
        {{0, 0, 1e300, 1e300}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto out = NotabilityImporter::cropped(png, c.crop);
        // An assertion and not an expectation, because the check below reads the expected size
        // whenever there is a result.
        ASSERT_EQ(out.has_value(), c.size.has_value()) << c.crop[0];
        if (out) {
            EXPECT_EQ(QImage::fromData(*out, "PNG").size(), *c.size);
        }
    }
    // Bytes that don't decode as a picture give no value; they don't throw.
    EXPECT_EQ(NotabilityImporter::cropped("not a picture", {0, 0, 1, 1}), std::nullopt);
}

TEST_F(NotabilityImport, FailuresAndWhatStaysStored)
{
    try {
        NotabilityImporter(*store).importNote(write("not a zip"), std::nullopt, std::nullopt);
        ADD_FAILURE() << "imported a text file";
    } catch (const NotabilityImporter::ImportError &error) {
        // Only the two ends are compared: what stands between them is the detail of why the
        // archive couldn't be read.
        EXPECT_TRUE(error.description().startsWith(
            QStringLiteral("This Notability note couldn't be read. (not a zip this importer can read: ")));
        EXPECT_TRUE(error.description().endsWith(QLatin1Char(')')));
    }

    NoteFile far;
    far.pictures = {{QStringLiteral("Images/a.png"), std::nullopt}};
    far.members = {{QStringLiteral("Images/a.png"), picture(4, 4, "PNG")}};
    // 1000 page heights down is the top of page 1001, the first one past the limit. A single
    // stroke is enough to ask for that many pages.
    far.strokes = {{0, 841.89f * 1000, 1, 841.89f * 1000}};
    try {
        import(far);
        ADD_FAILURE() << "imported a stroke beyond the last page";
    } catch (const NotabilityImporter::ImportError &error) {
        EXPECT_EQ(error.reason(), QStringLiteral("more pages than a Paper Note holds (1000)"));
    }
    // orphans() removes what it counts. The picture is gone after this line, so the count at the
    // end of the test starts again from nothing.
    EXPECT_EQ(orphans(), 1) << "the picture stored before the conversion stays";

    NoteFile fine;
    fine.strokes = {{0, 0, 1, 1}};
    // The notebook id is well formed but names no notebook. The store refuses the note only when
    // it is created, after the ink has been sealed into a chunk.
    try {
        import(fine, QStringLiteral("6f1d7c2a-0000-4000-8000-000000000000"));
        ADD_FAILURE() << "imported into a missing notebook";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::notFound);
    }
    // The picture was already collected above, so this 1 is the chunk alone.
    EXPECT_EQ(orphans(), 1) << "the ink chunk stays";
}

TEST_F(NotabilityImport, KeepsAtMostTwoHundredFiles)
{
    NoteFile note;
    // The numbers are padded to three digits, so that sorting by name and by number agree, and
    // each file holds its own number, so no two have the same contents.
    for (int i = 0; i < 250; ++i)
        note.members.emplace_back(QStringLiteral("PDFs/%1.pdf").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
    const auto report = import(note);
    // Going past the limit is no error: the import succeeds with the first maxFiles kept, and the
    // report counts what was stored, not what the package held.
    EXPECT_EQ(report.files, NotabilityImporter::maxFiles);
    EXPECT_EQ(resultOf(store->resources().resourceIDs(*report.filesNoteID)).size(), NotabilityImporter::maxFiles);
}

} // namespace
} // namespace tovra
