// A stored paper note out as a .note package on a temporary library: chunk ink brought inline,
// pictures once each, the thumbnail, what is skipped, and the store left as it was.
#include "../Support/Screenshots.h"
#include "PaperEngineTestSupport.h"

#include "TovraNotability/NotabilityPackage.h"
#include "TovraFoundation/ID.h"
#include "TovraPaperEngine/NotabilityExporter.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using test::uuid;

class NotabilityExport : public ::testing::Test {
protected:
    // The test's library is a fresh file in its own temporary directory, so no note or resource
    // carries over from another test.
    void SetUp() override { store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3"))); }

    // Encodes a plain 40 by 20 PNG in memory and imports it as a resource under a new id, which it
    // returns. No note refers to the resource until a paper placing that id is passed to create().
    QString picture()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString id = ID::make();
        resultOf(store->resources()
            .importResource(id, ResourceSource::fromData(bytes),
                            ResourceInspector::inspect(bytes, QStringLiteral("p.png"), std::nullopt, true)));
        return id;
    }
    // Wraps the paper's node as the only child of a doc node, stores it as a note outside any
    // notebook and returns the note's id.
    QString create(const Paper &paper, const QString &title = QStringLiteral("Sketch"))
    {
        const DocNode document(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
        return resultOf(store->notes().createNote(std::nullopt, title, document)).id;
    }
    // A package read back as members.
    NotabilityPackage open(const QByteArray &bytes)
    {
        // The number rises with each call, so a second package gets its own file and can't
        // overwrite one that an earlier NotabilityPackage was opened on.
        const QString path = dir.filePath(QStringLiteral("out%1.note").arg(++written));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        return NotabilityPackage(path);
    }

    // Declared before the store, so it is destroyed after it: the directory is removed only once
    // the library in it has been let go.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store;
    int written = 0;
};

TEST_F(NotabilityExport, BringsChunkInkInlineAndPicturesOnce)
{
    Paper paper(uuid(1));
    paper.pages.emplace_back(uuid(2), 595.28, 841.89);
    paper.pages.emplace_back(uuid(3), 595.28, 841.89);
    paper.pages[0].objects = {PaperObject(test::stroke(uuid(10), 50, 50)), PaperObject(test::stroke(uuid(11), 80, 80))};
    // Two steps leave the strokes with no points of their own: sealInk stores the page's inline
    // points as one chunk resource, and seal rewrites the page to point into that chunk. The
    // export then has to fetch the chunk to have any ink at all.
    const auto chunk = resultOf(store->paper().sealInk(PaperSealing::inlineEntries(paper.pages[0])));
    paper.pages[0] = PaperSealing::seal(paper.pages[0], chunk.resourceID);
    const QString shown = picture();
    paper.pages[0].objects.emplace_back(PaperImage(uuid(20), shown, 10, 10, 40, 20));
    // With the placement on the first page, one stored picture is placed three times, and a fourth
    // placement names an id that was never imported. The summary counts placements, hence 3
    // pictures and 1 skipped.
    paper.pages[1].objects = {PaperObject(PaperImage(uuid(21), shown, 10, 10, 40, 20)),
                              PaperObject(PaperImage(uuid(22), shown, 100, 10, 40, 20)),
                              PaperObject(PaperImage(uuid(23), ID::make(), 10, 100, 40, 20))};
    const QString id = create(paper);
    const DocNode before = resultOf(store->notes().note(id)).second;

    // Each call of counter() makes a new generator that starts again at 1. Both exports below
    // therefore draw the same ids in the same order, without which their bytes couldn't be
    // compared.
    const auto counter = [] { return [n = 0u]() mutable { return QUuid(++n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0); }; };
    const auto exported = NotabilityExporter(*store).exportNote(id, counter());
    EXPECT_EQ(exported.title, QStringLiteral("Sketch"));
    {
        // Streamed member by member into a file: the same bytes.
        QFile file(dir.filePath(QStringLiteral("streamed.note")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto streamed = NotabilityExporter(*store).write(id, file, counter());
        EXPECT_EQ(streamed.summary, exported.summary);
        // Closing writes out what is still buffered, so that the file reopened for reading holds
        // the whole package.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), exported.data);
    }
    EXPECT_EQ(exported.summary.curves, 2) << "the chunk strokes came back inline";
    EXPECT_EQ(exported.summary.pictures, 3);
    EXPECT_EQ(exported.summary.skipped, 1) << "the picture whose record is gone";
    EXPECT_EQ(resultOf(store->notes().note(id)).second, before) << "the export changes nothing";

    const NotabilityPackage package = open(exported.data);
    EXPECT_EQ(package.session().curves.size(), 2u);
    const auto thumb = package.read(QStringLiteral("thumb12x.png"), 1 << 20);
    ASSERT_TRUE(thumb);
    const QImage image = QImage::fromData(*thumb, "PNG");
    // The thumbnail is 528 wide and keeps the first page's proportions: 841.89 × 528 / 595.28 is
    // 746.7, rounded to 747. At that scale the picture covers about 9 to 44 across and 9 to 27
    // down, so the pixel tested next, (20, 14), lies well inside it.
    EXPECT_EQ(image.size(), QSize(528, 747));
    // The picture is drawn into the thumbnail at its place (10, 10), scaled by 528 / 595.28.
    EXPECT_EQ(image.pixelColor(20, 14).rgb(), QColor(Qt::darkMagenta).rgb());
    EXPECT_TRUE(tovra::test::saveRendering(image, QStringLiteral("notability-thumbnail.png")));
}

TEST_F(NotabilityExport, RefusesTextNotesAndCountsMissingChunks)
{
    const QString text = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Plain"), DocNode::emptyDocument())).id;
    // A note that exists but holds no paper gives the exporter's own NotPaper, while an id with no
    // note gives the store's error. Callers can tell the two apart by type.
    EXPECT_THROW(NotabilityExporter(*store).exportNote(text), NotabilityExporter::NotPaper);
    EXPECT_THROW(NotabilityExporter(*store).exportNote(ID::make()), StoreError);

    Paper paper(uuid(1));
    paper.pages.emplace_back(uuid(2), 595.28, 841.89);
    paper.pages[0].objects = {PaperObject(test::stroke(uuid(10), 50, 50))};
    paper.pages[0] = PaperSealing::seal(paper.pages[0], ID::make()); // a chunk the library doesn't hold
    // An empty title is exported as "Untitled". The stroke whose chunk can't be fetched is counted
    // as skipped, and the export still succeeds.
    const auto exported = NotabilityExporter(*store).exportNote(create(paper, QString()));
    EXPECT_EQ(exported.title, QStringLiteral("Untitled"));
    EXPECT_EQ(exported.summary.skipped, 1);
    EXPECT_EQ(exported.summary.curves, 0);

    // Scaled to 528 wide, a page 600 by 0.1 would be 0.088 pixels high, which rounds to nothing.
    // The height is held to at least one pixel, so that there is still an image to encode.
    PaperPage flat(uuid(5), 600, 0.1);
    const auto thin = NotabilityExporter::thumbnail(flat, {});
    ASSERT_TRUE(thin);
    EXPECT_EQ(QImage::fromData(*thin, "PNG").size(), QSize(528, 1));
}

} // namespace
} // namespace tovra
