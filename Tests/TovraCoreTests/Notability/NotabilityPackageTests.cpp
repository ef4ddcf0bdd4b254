/*
 * Checks how a .note package is opened and read: which Session.plist decides the note's folder,
 * which paths resolve inside that folder, and where the size limits stop a read. The fixture
 * builds small zip archives in memory, writes each to its own file in a temporary directory and
 * passes the path to NotabilityPackage. Most members just hold their own name as content, and
 * SessionArchive supplies real plists where decoding matters. Refusals arrive as
 * NotabilityFormat::Failure and are compared by reason, while damaged member data surfaces as
 * ZipArchive::ZipError.
 */
#include "TovraNotability/NotabilityFormat.h"
#include "TovraNotability/NotabilityPackage.h"
#include "TovraCore/ZipWriter.h"

#include "NotabilitySessionTestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// GoogleTest makes a new fixture for each test, so the directory starts empty and the numbering
// starts again. The directory and its files are deleted with the fixture.
class NotabilityPackageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int written = 0;

    // Each call takes a new number, so a test can keep several packages side by side. The file
    // closes when the function returns, and the bytes are complete by the time a caller opens the
    // path. EXPECT is used since ASSERT can't be used in a function that returns a value.
    QString write(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("p%1.note").arg(++written));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Members are handed over in the order given, which the tie between equally long folders
    // relies on. The fixed date keeps the clock out of the archive's bytes.
    static QByteArray zip(const std::vector<std::pair<QString, QByteArray>> &members)
    {
        std::vector<ZipWriter::Entry> entries;
        for (const auto &[name, data] : members)
            entries.push_back({name, data});
        return ZipWriter::archive(entries, QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    }

    // A name ending in a slash becomes an empty folder entry, and any other member holds its own
    // name as data. That is enough for tests that look at names and never decode a plist.
    QString package(const QStringList &names)
    {
        std::vector<std::pair<QString, QByteArray>> members;
        for (const QString &name : names)
            members.emplace_back(name, name.endsWith(QLatin1Char('/')) ? QByteArray() : name.toUtf8());
        return write(zip(members));
    }

    // Folder and failure both become one string, so a single table can hold both kinds of result.
    // The quotes make the root visible as "folder ''". Exceptions other than Failure pass through
    // and fail the test.
    static QString openReason(const QString &path)
    {
        try {
            NotabilityPackage p(path);
            return QStringLiteral("folder '%1'").arg(p.folder());
        } catch (const NotabilityFormat::Failure &failure) {
            return failure.reason();
        }
    }
};

TEST_F(NotabilityPackageTest, ChoosesTheSession)
{
    // The root wins wherever it is listed, then the shorter folder name, so "S/" beats "Long/"
    // although it comes second. "B/" and "A/" are equally long, and the earlier entry wins, not
    // the alphabetical one. Only a file named exactly Session.plist counts, at the root or one
    // folder down.
    struct Case {
        const char *name;
        QStringList entries;
        const char *result;
    } cases[] = {
        {"root", {QStringLiteral("Session.plist")}, "folder ''"},
        {"one folder", {QStringLiteral("X/"), QStringLiteral("X/Session.plist")}, "folder 'X/'"},
        {"root over folder", {QStringLiteral("Note/Session.plist"), QStringLiteral("Session.plist")}, "folder ''"},
        {"first on a tie", {QStringLiteral("B/Session.plist"), QStringLiteral("A/Session.plist")}, "folder 'B/'"},
        {"shorter folder", {QStringLiteral("Long/Session.plist"), QStringLiteral("S/Session.plist")}, "folder 'S/'"},
        {"two folders deep", {QStringLiteral("A/B/Session.plist")}, "no Session.plist"},
        {"lower case", {QStringLiteral("session.plist")}, "no Session.plist"},
        {"a folder of that name", {QStringLiteral("Session.plist/")}, "no Session.plist"},
        {"empty archive", {}, "no Session.plist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openReason(package(c.entries)), QString::fromUtf8(c.result));
    }
    EXPECT_TRUE(openReason(write("plain text, no archive")).startsWith(QStringLiteral("not a zip this importer can read: ")));
    EXPECT_TRUE(openReason(dir.filePath(QStringLiteral("missing.note")))
                    .startsWith(QStringLiteral("not a zip this importer can read: ")));

    NotabilityPackage::Limits few;
    // The archive has two entries against a limit of one. It does hold a usable Session.plist, so
    // only the count can be the reason for the refusal.
    few.maxEntries = 1;
    try {
        NotabilityPackage p(package({QStringLiteral("Session.plist"), QStringLiteral("metadata.plist")}), few);
        ADD_FAILURE() << "opened past maxEntries";
    } catch (const NotabilityFormat::Failure &failure) {
        EXPECT_TRUE(failure.reason().startsWith(QStringLiteral("not a zip this importer can read: too large")))
            << failure.what();
    }
}

TEST_F(NotabilityPackageTest, FindsMembersOnlyInsideTheFolder)
{
    // With a Session.plist at the root the folder is empty, even though "Note/" looks like a
    // complete note as well.
    const NotabilityPackage p(package({QStringLiteral("Session.plist"), QStringLiteral("Note/Session.plist"),
                                       QStringLiteral("Note/Images/"), QStringLiteral("Note/Images/a.png")}));
    ASSERT_EQ(p.folder(), QString());
    // Without a session at the root, "Note/" becomes the folder. The "Images/a.png" outside it is
    // a decoy: a lookup that forgot the folder would find that one.
    const NotabilityPackage inFolder(package({QStringLiteral("Note/Session.plist"), QStringLiteral("Note/Images/"),
                                              QStringLiteral("Note/Images/a.png"), QStringLiteral("Images/a.png")}));
    ASSERT_EQ(inFolder.folder(), QStringLiteral("Note/"));
    // Backslashes, doubled slashes and a trailing slash still lead to the member. A leading slash
    // and any "." or ".." part are refused outright and not resolved, so "../Note/Images/a.png"
    // isn't found although it would lead back to a real member.
    struct Case {
        const char *path;
        bool found;
    } cases[] = {
        {"Images/a.png", true},
        {"Images\\a.png", true},
        {"Images//a.png", true},
        {"Images/a.png/", true},
        {"", false},
        {"/Images/a.png", false},
        {"\\Images\\a.png", false},
        {"../Note/Images/a.png", false},
        {"Images/../Images/a.png", false},
        {"Images/a.png/..", false},
        {"./Images/a.png", false},
        {"Images/./a.png", false},
        {"Images", false}, // a folder entry
        {"Images/b.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto e = inFolder.entry(QString::fromUtf8(c.path));
        EXPECT_EQ(e.has_value(), c.found);
        if (e) {
            // The full name proves that the hit is the member inside "Note/" and not the one of
            // the same relative path at the root.
            EXPECT_EQ(e->name, QStringLiteral("Note/Images/a.png"));
        }
    }
}

TEST_F(NotabilityPackageTest, ReadsWithinTheLimitBeforeInflating)
{
    QByteArray bytes = zip({{QStringLiteral("Session.plist"), "s"}, {QStringLiteral("Images/a.png"), "0123456789"}});
    const QString good = write(bytes);
    // The same archive with the member's data damaged: only a read that gets past the size
    // check notices.
    bytes[bytes.indexOf("0123456789") + 3] = 'X';
    const QString damaged = write(bytes);

    const NotabilityPackage p(good);
    // Ten bytes pass a limit of ten, so the limit is inclusive. A path that is absent or refused
    // gives nullopt and not an exception.
    EXPECT_EQ(p.read(QStringLiteral("Images/a.png"), 10), QByteArray("0123456789"));
    EXPECT_EQ(p.read(QStringLiteral("Images/b.png"), 10), std::nullopt);
    EXPECT_EQ(p.read(QStringLiteral("../Images/a.png"), 10), std::nullopt);

    const NotabilityPackage q(damaged);
    try {
        // With a limit of 9 the damaged member must fail on its size. If the data were read first,
        // a ZipError would come out here instead. The reason repeats the path as the caller wrote
        // it, backslash included.
        q.read(QStringLiteral("Images\\a.png"), 9);
        ADD_FAILURE() << "read past its limit";
    } catch (const NotabilityFormat::Failure &failure) {
        EXPECT_EQ(failure.reason(), QStringLiteral("Images\\a.png is too large"));
    }
    // At 10 the size check passes and the same member fails on its data, which shows that the
    // damage was there to be noticed in the read above.
    EXPECT_THROW(q.read(QStringLiteral("Images/a.png"), 10), ZipArchive::ZipError);
}

TEST_F(NotabilityPackageTest, ListsAttachmentsAndTellsNotes)
{
    const QString path = package({
        QStringLiteral("N/Session.plist"),
        QStringLiteral("N/PDFs/"),
        QStringLiteral("N/PDFs/one.pdf"),
        QStringLiteral("N/PDFs/.DS_Store"),
        QStringLiteral("N/Recordings/talk.m4a"),
        QStringLiteral("N/Recordings/library.plist"),
        QStringLiteral("N/Images/pic.png"),
        QStringLiteral("PDFs/outside.pdf"),
    });
    const NotabilityPackage p(path);
    // Paths come back relative to the folder. Folder entries, the hidden .DS_Store, library.plist,
    // the picture and the PDF outside "N/" are all left out.
    EXPECT_EQ(p.otherFiles(), (QStringList{QStringLiteral("PDFs/one.pdf"), QStringLiteral("Recordings/talk.m4a")}));

    // isNote answers false for a directory, for a file that is no zip and for a zip without a
    // session, where opening a package would throw.
    EXPECT_TRUE(NotabilityPackage::isNote(path));
    EXPECT_FALSE(NotabilityPackage::isNote(dir.path()));
    EXPECT_FALSE(NotabilityPackage::isNote(write("text")));
    EXPECT_FALSE(NotabilityPackage::isNote(package({QStringLiteral("metadata.plist")})));
}

TEST_F(NotabilityPackageTest, DecodesTheSessionAndMetadata)
{
    // Each plist has its own SessionArchive, since the values belong to the writer that made them.
    test::SessionArchive a;
    const QByteArray sessionBytes =
        a.session({}, {{NotabilityFormat::Key::name, a.text(QStringLiteral("Lecture"))}});
    test::SessionArchive m;
    const QByteArray metadataBytes =
        m.w.encoded({{QStringLiteral("root"), m.object({{NotabilityFormat::Key::noteSubject, m.text(QStringLiteral("Maths"))}})}});

    const NotabilityPackage good(write(zip({{QStringLiteral("N/Session.plist"), sessionBytes},
                                            {QStringLiteral("N/metadata.plist"), metadataBytes}})));
    EXPECT_EQ(good.session().name, QStringLiteral("Lecture"));
    EXPECT_EQ(good.metadata()->subject, QStringLiteral("Maths"));

    const NotabilityPackage damaged(write(zip({{QStringLiteral("Session.plist"), "not a plist"},
                                               {QStringLiteral("metadata.plist"), "nor this"}})));
    // Metadata is optional, so a plist that can't be read counts as none. The session is required,
    // and the same kind of damage there throws.
    EXPECT_EQ(damaged.metadata(), std::nullopt);
    try {
        damaged.session();
        ADD_FAILURE() << "read a damaged session";
    } catch (const NotabilityFormat::Failure &failure) {
        EXPECT_TRUE(failure.reason().startsWith(QStringLiteral("Session.plist isn't a keyed archive: ")));
    }

    NotabilityPackage::Limits limits;
    // Both limits are one byte below the real sizes, so the same file that was read above is now
    // just too large. The outcome differs again: the metadata becomes nullopt and the session
    // throws.
    limits.maxSessionBytes = sessionBytes.size() - 1;
    limits.maxPlistBytes = metadataBytes.size() - 1;
    const NotabilityPackage small(good.path(), limits);
    EXPECT_EQ(small.metadata(), std::nullopt);
    try {
        small.session();
        ADD_FAILURE() << "read a session over its limit";
    } catch (const NotabilityFormat::Failure &failure) {
        EXPECT_EQ(failure.reason(), QStringLiteral("Session.plist is too large"));
    }
}

} // namespace
} // namespace tovra
