// A paper as a whole .note package: its members, limits and folder names, the bytes kept as a
// golden file, and the package read back through the package reader and the conversion.
#include "TovraNotability/NotabilityExport.h"
#include "TovraNotability/NotabilityImport.h"
#include "TovraNotability/NotabilityPackage.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tovra {
namespace {

namespace NE = NotabilityExport;

// The lambda carries its own count, so every call of counter() starts again from 1 and two exports
// of the same input get the same ids in the same order. The byte comparisons below depend on that.
// The count goes up before use, so the first id is 00000001-0000-4000-8000-000000000000 and never
// the null UUID.
NE::MakeUUID counter()
{
    return [n = 0u]() mutable { return QUuid(++n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0); };
}

InkStroke inlineStroke(const QString &id, std::vector<std::pair<double, double>> xy, const char *brush = "ballpoint")
{
    std::vector<InkCodec::DevicePoint> device;
    for (const auto &[x, y] : xy)
        device.emplace_back(x, y);
    // The stroke's point count is taken from the quantized points and not from xy, so it agrees
    // with the encoded text stored beside it. The same InkChannels::none() must go to quantize and
    // to the stroke.
    const InkCodec::Points points = InkCodec::quantize(device, InkChannels::none());
    return InkStroke(id, QString::fromLatin1(brush), QStringLiteral("#204060"), 2, {0, 0, 1, 1},
                     std::int64_t(points.count()), InkChannels::none(), InkStroke::Inline{InkCodec::encodeBase64(points)});
}

DocNode paragraph(const QString &text)
{
    return DocNode(QStringLiteral("paragraph"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, text)});
}

// Two A4 pages: strokes, an ellipse, a picture and a text box.
NE::Input sample()
{
    NE::Input input;
    // The colon is deliberate: it can't stay in a folder name, so the read-back test sees "Lecture
    // week 1" with two spaces, one from the colon and one already there.
    input.title = QStringLiteral("Lecture: week 1");
    input.created = QDateTime(QDate(2024, 2, 1), QTime(8, 0), Qt::UTC);
    input.modified = QDateTime(QDate(2024, 2, 2), QTime(9, 0), Qt::UTC);
    Paper paper(QStringLiteral("paper"));
    paper.pages.emplace_back(QStringLiteral("p1"), 595.28, 841.89);
    paper.pages.emplace_back(QStringLiteral("p2"), 595.28, 841.89);
    std::vector<std::pair<double, double>> wave;
    // This gives 41 points, with x running from 50 to 250 in steps of 5. As i is (x - 50) / 5, the
    // phase i / 4 equals (x - 50) / 20, the form the read-back test uses to work out y from x
    // alone.
    for (int i = 0; i <= 40; ++i)
        wave.emplace_back(50 + i * 5, 300 + 30 * std::sin(i / 4.0));
    paper.pages[0].objects = {PaperObject(inlineStroke(QStringLiteral("s1"), wave)),
                              PaperObject(PaperImage(QStringLiteral("i1"), QStringLiteral("r1"), 100, 500, 120, 60)),
                              PaperObject(PaperTextBox(QStringLiteral("t1"), 36, 36, 400, {paragraph(QStringLiteral("Notes"))}))};
    // The right angle at (200, 10) is there to see whether simplification rounds it off. With the
    // wave and the ellipse, this stroke makes three curves in all.
    paper.pages[1].objects = {PaperObject(inlineStroke(QStringLiteral("s2"), {{10, 10}, {200, 10}, {200, 200}})),
                              PaperObject(PaperShape(QStringLiteral("e1"), QStringLiteral("ellipse"),
                                                     {{300, 300}, {400, 300}, {400, 360}, {300, 360}},
                                                     QStringLiteral("#FF0000"), 3))};
    input.paper = paper;
    // The key has to match the "r1" named by the picture on page one, or the export would skip it.
    // The bytes are no real image: the tests expect them to come out unchanged, so the export
    // can't depend on decoding them.
    input.pictures[QStringLiteral("r1")] = {QByteArray("\x89PNG fake picture bytes"), 240, 120};
    return input;
}

// The order of the members is kept, so comparing with a list checks the order in the package as
// well as the names.
QStringList names(const NE::Files &files)
{
    QStringList out;
    for (const auto &m : files.members)
        out << m.name;
    return out;
}

TEST(NotabilityPackageExport, MembersAndSummary)
{
    NE::Input empty;
    empty.title = QStringLiteral("Empty");
    empty.paper = Paper(QStringLiteral("p"));
    empty.paper.pages.emplace_back(QStringLiteral("a"), 595.28, 841.89);
    const auto bare = NE::files(empty, QStringLiteral("Empty"), counter());
    EXPECT_EQ(names(bare), (QStringList{"Empty/Assets/", "Empty/Session.plist", "Empty/Recordings/",
                                        "Empty/Recordings/library.plist", "Empty/metadata.plist", "Empty/Images/",
                                        "Empty/PDFs/", "Empty/HandwritingIndex/", "Empty/HandwritingIndex/index.plist",
                                        "Empty/"}));
    EXPECT_EQ(bare.summary, NE::Summary());
    // Index 2 is the "Empty/Recordings/" folder entry, which carries no data.
    EXPECT_EQ(bare.members[2].data, QByteArray());
    EXPECT_EQ(NE::emptyRecordingsLibrary().size(), 332);

    empty.thumbnail = QByteArray("thumb");
    const auto thumbed = NE::files(empty, QStringLiteral("Empty"), counter());
    // The thumbnail adds one member to the ten above, straight after Session.plist, and moves the
    // later ones down by one. The count is asserted first so that a short list stops the test
    // before it is indexed.
    ASSERT_EQ(thumbed.members.size(), 11u);
    EXPECT_EQ(thumbed.members[2].name, QStringLiteral("Empty/thumb12x.png"));

    // Pictures missing and ink held in a chunk are skipped and counted; an empty stroke is neither.
    empty.paper.pages[0].objects = {PaperObject(PaperImage(QStringLiteral("i"), QStringLiteral("none"), 0, 0, 1, 1)),
                                    PaperObject(PaperImage(QStringLiteral("j"), QStringLiteral("none"), 0, 0, 1, 1)),
                                    PaperObject(InkStroke(QStringLiteral("k"), QStringLiteral("pen"), QStringLiteral("#000000"),
                                                          1, {0, 0, 0, 0}, 3, InkChannels::none(),
                                                          InkStroke::Chunk{QStringLiteral("c"), 0})),
                                    PaperObject(InkStroke(QStringLiteral("l"), QStringLiteral("pen"), QStringLiteral("#000000"),
                                                          1, {0, 0, 0, 0}, 1, InkChannels::none(),
                                                          InkStroke::Inline{QStringLiteral("!!")}))};
    const auto skipping = NE::files(empty, QStringLiteral("Empty"), counter());
    // Two pictures whose key isn't in the input, one stroke kept in a chunk and one whose inline
    // text "!!" isn't base64 make 2 + 1 + 1 = 4. The two pictures share the missing key and still
    // count twice, so the total is of objects and not of keys.
    EXPECT_EQ(skipping.summary.skipped, 4);
    EXPECT_EQ(skipping.summary.pictures, 0);

    const auto full = NE::files(sample(), QStringLiteral("F"), counter());
    // The wave, the corner stroke and the ellipse are one curve each. The text length of 5 is that
    // of "Notes".
    EXPECT_EQ(full.summary.curves, 3);
    EXPECT_EQ(full.summary.pictures, 1);
    EXPECT_EQ(full.summary.textLength, 5);
    // Without a thumbnail the "Images/" folder entry is at index 5 and its first picture follows
    // it. The file is named by number and not by its key "r1".
    EXPECT_EQ(full.members[6].name, QStringLiteral("F/Images/Image 1.png"));
    EXPECT_EQ(full.members[6].data, sample().pictures.at(QStringLiteral("r1")).png);
}

TEST(NotabilityPackageExport, InkAndByteLimits)
{
    NE::Input input;
    input.paper = Paper(QStringLiteral("p"));
    input.paper.pages.emplace_back(QStringLiteral("a"), 595.28, 841.89);
    // Each straight line shape is one curve of four points, whatever its length.
    const PaperShape line(QStringLiteral("l"), QStringLiteral("line"), {{0, 0}, {1, 0}}, QStringLiteral("#000000"), 1);
    // Filling the page to exactly maxCurves must still succeed, which shows that the limit itself
    // is allowed. Only the line added after it goes over.
    input.paper.pages[0].objects.assign(std::size_t(NE::maxCurves), PaperObject(line));
    EXPECT_EQ(NE::files(input, QStringLiteral("F"), counter()).summary.curves, NE::maxCurves);
    input.paper.pages[0].objects.emplace_back(line);
    try {
        NE::files(input, QStringLiteral("F"), counter());
        // ADD_FAILURE records the failure and doesn't return, so a missing exception is reported
        // here. An exception of another type would pass the catch and fail the test by itself.
        ADD_FAILURE() << "wrote one curve too many";
    } catch (const NE::Failure &failure) {
        EXPECT_EQ(failure.reason(), QStringLiteral("more ink than a Notability note holds here"));
    }
}

TEST(NotabilityPackageExport, FolderNames)
{
    // Each pair is a title and the folder name expected from it. A replaced character becomes a
    // space that isn't merged with its neighbour, so "Week: one" gets two, yet "\r\n" gives just
    // one. Leading dots go, and a title with nothing left becomes "Untitled". The long title has
    // 99 + 5 + 46 = 150 characters: a cut after 100 would end in a space, and the expected name
    // has only the 99 letters.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Week: one"), QStringLiteral("Week  one")},
        {QStringLiteral("1/2"), QStringLiteral("1 2")},
        {QStringLiteral("..hidden"), QStringLiteral("hidden")},
        {QStringLiteral("   "), QStringLiteral("Untitled")},
        {QStringLiteral("."), QStringLiteral("Untitled")},
        {QStringLiteral("a\u2028b"), QStringLiteral("a b")},
        {QString(99, QLatin1Char('x')) + QStringLiteral(" tail") + QString(46, QLatin1Char('y')), QString(99, QLatin1Char('x'))},
        {QStringLiteral("back\\slash\ttab\r\nline"), QStringLiteral("back slash tab line")},
    };
    for (const auto &[title, folder] : cases)
        EXPECT_EQ(NE::folderName(title), folder) << qPrintable(title);
}

TEST(NotabilityPackageExport, ReproducesItsBytesAndReadsBack)
{
    const NE::Note first = NE::note(sample(), counter());
    // The input and the id counter are both built afresh, so equal bytes mean that nothing in the
    // output depends on the time of the run or on random ids.
    EXPECT_EQ(first.data, NE::note(sample(), counter()).data);

    // TOVRA_UPDATE_GOLDEN=1 rewrites the kept package after a deliberate change of the format.
    const QString golden = QStringLiteral(TOVRA_TEST_DATA_DIR "/export.note");
    if (qEnvironmentVariableIsSet("TOVRA_UPDATE_GOLDEN")) {
        // The file closes at the end of this block, which puts its bytes on disk before the
        // comparison below opens the same path. An update run therefore still goes through that
        // comparison and the rest of the test.
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(first.data);
    }
    QFile kept(golden);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), first.data);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.note"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(first.data);
    // Closing writes out what is still buffered. Without it the package reader could open a file
    // that is cut short.
    file.close();
    const NotabilityPackage package(path);
    EXPECT_EQ(package.folder(), QStringLiteral("Lecture  week 1/"));
    const auto metadata = package.metadata();
    ASSERT_TRUE(metadata);
    // The metadata holds the cleaned name, without the trailing slash of folder(), and not the
    // title with its colon.
    EXPECT_EQ(metadata->name, QStringLiteral("Lecture  week 1"));
    EXPECT_EQ(metadata->created, sample().created);
    EXPECT_EQ(metadata->modified, sample().modified);
    // The package does contain Recordings/library.plist and several folder entries, and none of
    // them may be listed as an attachment.
    EXPECT_TRUE(package.otherFiles().isEmpty());

    const NotabilityFormat::Session session = package.session();
    ASSERT_EQ(session.images.size(), 1u);
    // The path stored in the session is relative to the note's folder, so it can go straight to
    // read(), and the picture must come back byte for byte.
    EXPECT_EQ(package.read(session.images[0].relativePath, 1000), sample().pictures.at(QStringLiteral("r1")).png);
    // The map ties the session's picture at index 0 back to the key "r1". The lambda supplies new
    // ids, from "id1" on.
    const auto back = NotabilityImport::paper(session, {{0, QStringLiteral("r1")}}, [n = 0]() mutable {
        return QStringLiteral("id%1").arg(++n);
    });
    ASSERT_EQ(back.paper.pages.size(), 2u);
    EXPECT_EQ(back.paper.size, QStringLiteral("a4"));
    EXPECT_EQ(back.images, 1);
    // The ellipse comes back as ink and not as a shape, so the count is three although the sample
    // holds two strokes.
    EXPECT_EQ(back.strokes, 3);
    const auto &page1 = back.paper.pages[0].objects;
    // The objects come back in another order than they went in: picture, text box, then ink, where
    // the sample put the wave first.
    const PaperImage *image = page1.at(0).image();
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->x, 100, 1e-3);
    EXPECT_NEAR(image->y, 500, 1e-3);
    EXPECT_NEAR(image->width, 120, 1e-3);
    ASSERT_TRUE(page1.at(1).text());
    EXPECT_EQ(page1.at(1).text()->paragraphs.at(0).content->at(0).text, QStringLiteral("Notes"));

    // The wave comes back within the simplification's tolerance of its points (and the
    // twentieth-point grid), and the corner stroke keeps its corner.
    const auto wave = page1.at(2).ink()->inlinePoints();
    ASSERT_TRUE(wave);
    // Inline points are in twentieths of a point, so x = 50 is stored as 1000 and x = 250 as 5000.
    // The two ends must match exactly, while the points between them may move.
    EXPECT_EQ(wave->x.front(), 50 * 20);
    EXPECT_EQ(wave->x.back(), 250 * 20);
    for (std::size_t i = 0; i < wave->count(); ++i) {
        const double x = wave->x[i] / 20.0, y = wave->y[i] / 20.0;
        // Simplification may change the number and place of the points, so each is checked against
        // the curve and not against an input point. At x = 100 the phase is 50 / 20 = 2.5 and y
        // should be near 317.95.
        EXPECT_NEAR(y, 300 + 30 * std::sin((x - 50) / 20.0), 0.6) << x;
    }
    const auto corner = back.paper.pages[1].objects.at(0).ink()->inlinePoints();
    ASSERT_TRUE(corner);
    bool passes = false;
    // In twentieths the corner (200, 10) is (4000, 200), and a miss of 2 is a tenth of a point.
    // Any point may match, as its index after the round trip isn't fixed.
    for (std::size_t i = 0; i < corner->count(); ++i)
        passes = passes || (std::abs(corner->x[i] - 4000) <= 2 && std::abs(corner->y[i] - 200) <= 2);
    EXPECT_TRUE(passes) << "the corner at (200, 10) is kept";
}

} // namespace
} // namespace tovra
