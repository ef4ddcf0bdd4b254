/*
 * Checks how ExportFiles turns titles into file names, copies stored attachments into an export
 * folder and replaces files on disk. The naming cases run from a plain table. The copy tests
 * attach generated pictures through the shared fixture, pass the resulting records to
 * copyResources, then compare the returned links and the folder's contents. The atomic write tests
 * work in their own temporary directory and look at both the destination and what else is left
 * beside it.
 */
#include "ExportFixture.h"

#include "TovraExport/ExportFiles.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace tovra::test {
namespace {

TEST(ExportFileName, Cases)
{
    // Forbidden characters are replaced one for one, so "//" becomes "--" and does not count as
    // empty. Dots and spaces are trimmed from the ends, and a title with nothing left falls back
    // to "Untitled". In the last row the cut at 120 characters lands just after a dot, which stays
    // in the expected name.
    struct Case {
        QString title;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral("Q1: plan?"), QStringLiteral("Q1- plan-")},
        {QStringLiteral(" . .  "), QStringLiteral("Untitled")},
        {QString(), QStringLiteral("Untitled")},
        {QStringLiteral("..notes.."), QStringLiteral("notes")},
        {QStringLiteral("first\nsecond"), QStringLiteral("first-second")},
        {QStringLiteral("a\\b:c*d|e\"f<g>h%i"), QStringLiteral("a-b-c-d-e-f-g-h-i")},
        {QStringLiteral("//"), QStringLiteral("--")},
        {QString(300, QLatin1Char('x')), QString(120, QLatin1Char('x'))},
        // User-perceived characters: an accented letter made of two code points counts once.
        {QString(130, QLatin1Char('e')).replace(0, 1, QStringLiteral("e\u0301")),
         QStringLiteral("e\u0301") + QString(119, QLatin1Char('e'))},
        {QString(119, QLatin1Char('x')) + QStringLiteral(". tail"), QString(119, QLatin1Char('x')) + QLatin1Char('.')},
    };
    for (const Case &c : cases) {
        // The trace names the failing title, and EXPECT lets the remaining rows run.
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(ExportFiles::fileName(c.title), c.name);
    }
}

class CopyResources : public ExportLibrary {};

TEST_F(CopyResources, UniqueNamesAndEncodedLinks)
{
    const QString folder = path(QStringLiteral("out/files"));
    QDir().mkpath(folder);
    QFile taken(folder + QStringLiteral("/taken.png"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    std::vector<ResourceRecord> records;
    // The red value follows the number of records so far, 0 to 120 in steps of 20, so the seven
    // pictures differ in content even where their names repeat.
    for (const char *name : {"photo.png", "Photo.png", "photo.png", "a.png", "b.png", "my photo.png", "taken.png"})
        records.push_back(record(attach(exportPNG(4, 4, QColor(records.size() * 20, 0, 0)), QString::fromUtf8(name))));
    // Records without a name (the store names every one it takes in).
    records[3].filename.clear();
    records[4].filename.clear();
    // Shares the name taken.png with the last record but has its own id and a digest the store is
    // expected not to hold. It must be skipped without stopping the other copies.
    ResourceRecord missing = records.back();
    missing.id = QStringLiteral("missing");
    missing.sha256 = QString(64, QLatin1Char('0'));
    records.push_back(missing);
    const QHash<QString, QString> links = ExportFiles::copyResources(records, *store, folder, QStringLiteral("Trip files"));
    // In the order of the records. Names that differ only in case collide, so "Photo.png" gets 2
    // and the second "photo.png" gets 3. The file already in the folder pushes taken.png to "taken
    // 2.png".
    const QStringList expected = {QStringLiteral("photo.png"), QStringLiteral("Photo 2.png"),
                                  QStringLiteral("photo 3.png"), QStringLiteral("Attachment"),
                                  QStringLiteral("Attachment 2"), QStringLiteral("my photo.png"),
                                  QStringLiteral("taken 2.png")};
    ASSERT_EQ(links.size(), expected.size()) << QDir(folder).entryList().join(QLatin1Char(',')).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].toStdString());
        // The prefix comes from the last argument, not from the real folder out/files. Both parts
        // are encoded but the slash between them is not, as in "Trip%20files/Photo%202.png".
        EXPECT_EQ(links.value(records[std::size_t(i)].id),
                  QStringLiteral("Trip%20files/") + QString::fromLatin1(QUrl::toPercentEncoding(expected[i])));
        const QFileInfo copy(folder + QLatin1Char('/') + expected[i]);
        EXPECT_TRUE(copy.isFile());
        // Qt also reports separate flags for the current user, so the mask keeps just the owner,
        // group and other bits before comparing.
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                     | QFile::ExeOther;
        EXPECT_EQ(copy.permissions() & all, QFile::ReadOwner | QFile::WriteOwner);
    }
    EXPECT_FALSE(links.contains(QStringLiteral("missing")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/taken.png")).size(), 0); // never overwritten
}

TEST_F(CopyResources, LongCollidingNameStaysBelow256Bytes)
{
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".png"); // 255 bytes
    std::vector<ResourceRecord> records{record(attach(exportPNG(2, 2), name)),
                                        record(attach(exportPNG(3, 3), name))};
    const QString folder = path(QStringLiteral("long"));
    ExportFiles::copyResources(records, *store, folder, QStringLiteral("long"));
    const QStringList names = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 2);
    for (const QString &n : names) {
        EXPECT_LT(n.toUtf8().size(), 256);
        EXPECT_TRUE(n.endsWith(QStringLiteral(".png")));
    }
    // Appending " 2" to the full name would give 257 bytes. The stem gives up two characters
    // instead: 249 + 2 + 4 = 255, with the extension intact.
    EXPECT_TRUE(names.contains(QString(249, QLatin1Char('n')) + QStringLiteral(" 2.png")));
}

TEST(ExportAtomicWrite, ReplacesALinkWithoutWritingThroughIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("victim.txt"));
    {
        // The inner scope closes the file, so "keep" is on disk before the link is made.
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
    }
    const QString destination = dir.filePath(QStringLiteral("Trip.md"));
    ASSERT_TRUE(QFile::link(target, destination));
    ExportFiles::writeAtomically(destination, QByteArrayLiteral("# Trip\n"));
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArrayLiteral("keep"));
    EXPECT_FALSE(QFileInfo(destination).isSymLink());
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArrayLiteral("# Trip\n"));
    // The two are victim.txt and Trip.md. Hidden entries are listed so that a leftover with a
    // leading dot would be counted too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

    EXPECT_THROW(ExportFiles::writeAtomically(dir.filePath(QStringLiteral("no/such/folder.md")), "x"),
                 ExportFileError);
}

TEST(ExportAtomicWrite, WritesThroughADeviceOrLeavesTheDestination)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("Sketch.note"));
    ExportFiles::writeAtomically(destination, [](QIODevice &file) {
        file.write("PK");
        file.write(QByteArray(100000, 'z'));
    });
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("PK") + QByteArray(100000, 'z'));
    written.close();

    // A type local to this test can only come from the callback, so catching it shows that the
    // exception passes through writeAtomically unchanged.
    struct Stopped {};
    EXPECT_THROW(ExportFiles::writeAtomically(destination,
                                              [](QIODevice &file) {
                                                  file.write("half");
                                                  throw Stopped();
                                              }),
                 Stopped);
    // Opening again by path reads whatever now stands at the destination: 2 + 100000 bytes if the
    // failed write left it alone, 4 if "half" had replaced it.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.size(), 100002) << "the earlier file stays whole";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

} // namespace
} // namespace tovra::test
