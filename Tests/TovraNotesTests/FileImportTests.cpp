// The file importer over real temporary libraries: the driver's progress and items, folders
// and archives, HTML pages with their pictures and links, one file of each kind, word
// processor files, dropped files, Evernote exports, and a table of hostile inputs.
#include "TestSupport.h"
#include "../Support/FileSizeLimit.h"
#include "../Support/ScopedEnvironment.h"
#include "../TovraStoreTests/Attachments/AttachmentFixtures.h"
#include "../TovraCoreTests/Notability/NotabilitySessionTestSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/ZipWriter.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/ENEXImport.h"
#include "TovraNotes/Services/FileImportBatch.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/NoteStoreTasks.h"
#include "TovraStore/OfficeDocument.h"
#include "TovraStore/OfficeText.h"
#include "TovraStore/ResourceMedia.h"
#include "TovraPlatform/PrivateScratch.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>

using namespace tovra;
using namespace tovra::test;

namespace {

using Item = FileImporter::Item;
using Simple = FileImporter::Item::Simple;

// The 4 by 4 picture is encoded in memory, so no fixture file is needed. The same colour gives the
// same bytes, and a different colour gives different ones, so a test that counts stored pictures
// can tell them apart.
QByteArray pngBytes(QColor colour = Qt::red)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The fixed date keeps the clock out of the archive, so it doesn't change from run to run. The
// entries keep the order given.
QByteArray zipOf(const std::vector<ZipWriter::Entry> &entries)
{
    return ZipWriter::archive(entries, QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
}

// Builds one note per title. Each repeats its title in the body and carries the tag "trip", which
// the tests count later. Titles go in unescaped, so they must not contain "<", "&" or "]]>".
QByteArray enex(const QStringList &titles)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>";
    for (const QString &title : titles)
        out += "<note><title>" + title.toUtf8() + "</title><content><![CDATA[<en-note><div>Body of " + title.toUtf8()
               + "</div></en-note>]]></content><tag>trip</tag></note>";
    return out + "</en-export>";
}

// Every test gets a fresh library, a separate folder for the files it imports, and its own runtime
// and cache folders. The helpers run the importer on the pool and then read the result back
// through the store, so the tests check what was saved as well as what was reported.
class FileImport : public ::testing::Test {
protected:
    // Scratch folders go to runtime and cache folders of this test's own, so what is left behind is this test's.
    void SetUp() override
    {
        // Both variables are set before the store opens, so whatever asks for a runtime or cache
        // folder from then on gets this test's.
        m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
        m_environment.set("XDG_CACHE_HOME", QFile::encodeName(cacheDir.path()));
        store = tickingStore(libraryDir);
    }
    void TearDown() override
    {
        // Closes the store while the library folder still exists. The temporary folders are
        // deleted later, when the fixture itself is destroyed.
        store.reset();
    }
    // What imports left in the private scratch folders.
    QStringList scratchLeft() const
    {
        // Gathers both scratch places into one list of bare names, so a failure shows what was
        // left but not in which place. Hidden entries are listed too, which is why the lock file
        // has to be taken out again below.
        QStringList left;
        for (const PrivateScratch::Place place : {PrivateScratch::Place::runtime, PrivateScratch::Place::disk})
            left << QDir(PrivateScratch::processFolder(place)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral(".held")); // the folder's own lock file
        return left;
    }

    QString write(const QString &name, const QByteArray &bytes = "x")
    {
        // The name may hold subfolders: "Site/B/c.html" makes Site and B first. The default single
        // byte suits files whose content doesn't matter.
        const QString path = outside.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is a local object, so it is flushed and closed on return. The callers need
        // that, because they truncate, link or import the path straight away.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << qPrintable(path);
        return path;
    }
    QString folder(const QString &name)
    {
        // A folder that exists already is fine, so a test can call this before or after writing
        // files into it.
        QDir().mkpath(outside.filePath(name));
        return outside.filePath(name);
    }

    // The importer's blocking work, run off this thread as the app runs it.
    template <typename F>
    auto blocking(F work)
    {
        using T = decltype(work());
        // The result type is taken from the work itself, so a lambda returning an Item gives an
        // Item back. The call doesn't return until the result is in, which is what lets callers
        // capture locals by reference, as OneFileByKind does with its batch.
        QFuture<T> future = workOnPool<T>(std::move(work));
        await(future);
        return resultOf(future);
    }
    // Each progress call is recorded as "done/total name", for example "1/3 b.pdf". The strings
    // are appended on the pool thread while the test waits and are read after the call returns, so
    // the vector needs no lock.
    std::vector<Item> importItems(const QStringList &paths, std::vector<QString> *progress = nullptr,
                                  FileImporter::Limits limits = {})
    {
        NoteStore *s = store.get();
        return blocking([s, paths, progress, limits] {
            return FileImporter(*s, limits).importItems(paths, std::nullopt, [progress](int d, int t, const QString &c) {
                // Most callers pass no vector, so the pointer is checked on each call.
                if (progress)
                    progress->push_back(QStringLiteral("%1/%2 %3").arg(d).arg(t).arg(c));
            });
        });
    }
    // The path for dropped files. It takes the same list as importItems, but
    // DroppedFilesAreStoredUnchanged shows it neither merges repeats nor opens archives.
    std::vector<Item> attach(const QStringList &paths)
    {
        NoteStore *s = store.get();
        return blocking([s, paths] { return FileImporter(*s).attachItems(paths, std::nullopt); });
    }
    std::vector<Block> blocksOf(const QString &noteID)
    {
        // The second half of the pair is the note's content. It is flattened so that tests can
        // index blocks directly without walking a tree.
        return Blocks::flatten(resultOf(store->notes().note(noteID)).second);
    }
    QString titleOf(const QString &noteID) { return resultOf(store->notes().note(noteID)).first.title; }
    std::vector<Notebook> notebooks() { return resultOf(store->organization().notebooks()); }
    std::optional<Notebook> notebookNamed(const QString &name)
    {
        // Compares names exactly, case included. An empty result is used as proof that a notebook
        // was removed again.
        for (const Notebook &n : notebooks())
            if (n.name == name)
                return n;
        return std::nullopt;
    }
    std::vector<NoteSummary> notesIn(const QString &notebookID)
    {
        // Sorting by title gives a stable order, so tests may take front() or an index without
        // searching.
        NoteScope scope;
        scope.scopeCase = NoteScope::Case::notebook;
        scope.id = notebookID;
        return resultOf(store->search().notes(scope, NoteSort::title, SortDirection::ascending));
    }
    // The distinct attachments a note's blocks show.
    int resourcesShown(const QString &noteID)
    {
        // A set, so an attachment shown in several blocks counts once. Set against countKind,
        // which counts blocks, this shows whether a repeated picture was stored once: two image
        // blocks and one resource is the expected pair.
        QSet<QString> ids;
        for (const Block &b : blocksOf(noteID))
            if (const std::optional<QString> id = b.kind.resourceID())
                ids.insert(*id);
        return int(ids.size());
    }

    // Holds the library itself, apart from the files being imported.
    QTemporaryDir libraryDir;
    // Root of everything write() and folder() make. Tests also compare its listing before and
    // after an import to see that nothing was written beside the source.
    QTemporaryDir outside;
    QTemporaryDir runtimeDir;
    // Stands in for the user's cache folder. The last test expects this path in the message about
    // missing space.
    QTemporaryDir cacheDir;
    // Declared after the folders, so even without TearDown it would be destroyed before the
    // library folder is removed.
    std::unique_ptr<NoteStore> store;

private:
    // Declared last, so it is destroyed first, while the folders its variables name still exist.
    ScopedEnvironment m_environment;
};

// Takes the word "image" or "attachment"; another word counts nothing. It counts blocks, so one
// picture placed twice gives 2.
int countKind(const std::vector<Block> &blocks, const char *which)
{
    int n = 0;
    for (const Block &b : blocks) {
        const bool image = b.kind.imageAttributes() != nullptr;
        const bool attachment = b.kind.attachmentAttributes() != nullptr;
        if ((QByteArray(which) == "image" && image) || (QByteArray(which) == "attachment" && attachment))
            ++n;
    }
    return n;
}

TEST_F(FileImport, TheDriverReportsProgressAndOneItemPerDistinctEntry)
{
    std::vector<QString> progress;
    // An empty list still makes one progress call, 0 of 0 with no name, and gives no items.
    EXPECT_TRUE(importItems({}, &progress).empty());
    EXPECT_EQ(progress, std::vector<QString>{QStringLiteral("0/0 ")});

    const QString md = write(QStringLiteral("a.md"), "# Alpha\n\nText");
    const QString pdf = write(QStringLiteral("b.pdf"), textPDF({QStringLiteral("Words on the page")}));
    const QString png = write(QStringLiteral("c.png"), pngBytes());
    ASSERT_EQ(::symlink(QFile::encodeName(md).constData(), QFile::encodeName(outside.filePath("link.md")).constData()), 0);
    progress.clear();
    // Five paths name three files: a.md with a trailing slash and the link to a.md both resolve to
    // a.md. The total is therefore 3 from the first call, and there are 3 items.
    const std::vector<Item> items =
        importItems({md, pdf, png, md + QStringLiteral("/"), outside.filePath(QStringLiteral("link.md"))}, &progress);
    // There is one call before each entry, carrying the number already done, and one at the end
    // with an empty name. Three entries give four calls, from 0/3 to 3/3.
    EXPECT_EQ(progress, (std::vector<QString>{QStringLiteral("0/3 a.md"), QStringLiteral("1/3 b.pdf"),
                                              QStringLiteral("2/3 c.png"), QStringLiteral("3/3 ")}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(items[1].outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(items[2].outcome, Item::Outcome(Simple::attached));
    EXPECT_EQ(titleOf(*items[0].noteID), QStringLiteral("Alpha"));
    // The note for a PDF starts with the text of its pages and ends with the file. At least two
    // blocks are needed, or front and back would be the same one.
    const std::vector<Block> pdfBlocks = blocksOf(*items[1].noteID);
    ASSERT_GE(pdfBlocks.size(), 2u);
    EXPECT_TRUE(pdfBlocks.front().plainText().contains(QStringLiteral("Words on the page")));
    EXPECT_NE(pdfBlocks.back().kind.attachmentAttributes(), nullptr) << "the PDF itself stands last";
    EXPECT_EQ(countKind(blocksOf(*items[2].noteID), "image"), 1);

    // The file name alone decides which reader is tried, and the content then makes that reader
    // fail. Each failure gives its own reason, makes no note and doesn't stop the next entry.
    const std::vector<Item> bad = importItems({write(QStringLiteral("Old.zip"), "not a zip"),
                                               write(QStringLiteral("notes.enex"), "<html/>")});
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].summary(), QStringLiteral("Couldn't be opened as a .zip archive"));
    EXPECT_EQ(bad[1].summary(), QStringLiteral("Not an Evernote export this version can read"));
    EXPECT_FALSE(bad[0].noteID || bad[1].noteID);
}

TEST_F(FileImport, FoldersListInNumericOrderAndImportPagesFirst)
{
    const QString top = folder(QStringLiteral("Site"));
    write(QStringLiteral("Site/10.txt"), "ten");
    write(QStringLiteral("Site/2.txt"), "two");
    write(QStringLiteral("Site/a.md"), "a");
    // Both references climb out of B with "..", which is allowed because they stay inside Site,
    // the folder being imported.
    write(QStringLiteral("Site/B/c.html"), "<p>Page <img src=\"../img/p.png\"> <a href=\"../a.md#part\">to a</a></p>");
    write(QStringLiteral("Site/img/p.png"), pngBytes());
    write(QStringLiteral("Site/.hidden.md"), "hidden");
    write(QStringLiteral("Site/__MACOSX/x.md"), "mac");
    ASSERT_EQ(::symlink("a.md", QFile::encodeName(top + QStringLiteral("/link.md")).constData()), 0);
    QStringList names;
    // Lists 2.txt before 10.txt and a.md before B/c.html, where plain byte order would give
    // 10.txt, 2.txt, B/c.html, a.md. The hidden file, the __MACOSX folder and the link are left
    // out, so five of the eight entries remain.
    for (const QString &file : FileImporter::files(top, 100))
        names << file.mid(top.size() + 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("2.txt"), QStringLiteral("10.txt"), QStringLiteral("a.md"),
                                  QStringLiteral("B/c.html"), QStringLiteral("img/p.png")}));

    std::vector<QString> progress;
    const std::vector<Item> items = importItems({top}, &progress);
    ASSERT_EQ(items.size(), 1u);
    // Four notes from five files: the two texts, a.md and the page. The picture is neither a note
    // nor a failure, because the page shows it.
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Site"), 4, 0, false}));
    ASSERT_GE(progress.size(), 2u);
    // The total counts the entries chosen, here one folder, so it stays at 1 while the name
    // changes to the file being worked on.
    EXPECT_EQ(progress[0], QStringLiteral("0/1 Site"));
    EXPECT_EQ(progress[1], QStringLiteral("0/1 c.html")) << "the page comes first";
    const std::optional<Notebook> site = notebookNamed(QStringLiteral("Site"));
    ASSERT_TRUE(site);
    const std::vector<NoteSummary> notes = notesIn(site->id);
    ASSERT_EQ(notes.size(), 4u) << "the picture shows in the page and isn't a note of its own";
    // Notes are found by title. The page has no title element, so it is called "c" after its file.
    QString page, a;
    for (const NoteSummary &n : notes) {
        if (n.title == QStringLiteral("c"))
            page = n.id;
        if (n.title == QStringLiteral("a"))
            a = n.id;
    }
    ASSERT_FALSE(page.isEmpty());
    const std::vector<Block> blocks = blocksOf(page);
    EXPECT_EQ(countKind(blocks, "image"), 1);
    EXPECT_EQ(resourcesShown(page), 1);
    // The page comes in before a.md, yet its link must carry the id that a.md's note is given. The
    // expected address has no fragment, so "#part" has to be dropped.
    bool linked = false;
    for (const Block &b : blocks)
        for (const Inline &run : b.inlines)
            if (run.link && *run.link == NoteLink{a, std::nullopt}.href())
                linked = true;
    EXPECT_TRUE(linked) << "a link to a file of the import leads to its note, without the fragment";

    // A second folder of the same name takes a free one; the item keeps the name asked.
    const std::vector<Item> again = importItems({top});
    // Only the stored notebook is renamed, to "Site 2". The item still says "Site", the name of
    // the folder the user chose.
    EXPECT_EQ(std::get<Item::Notebook>(again[0].outcome).name, QStringLiteral("Site"));
    EXPECT_TRUE(notebookNamed(QStringLiteral("Site 2")));
}

TEST_F(FileImport, FolderLimitsFailuresAndCancellation)
{
    FileImporter::Limits small;
    // Exactly 5 files still come in; the sixth, written below, refuses the whole folder.
    small.maxFiles = 5;
    folder(QStringLiteral("Five"));
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("Five/%1.txt").arg(i), "text");
    EXPECT_EQ(importItems({outside.filePath("Five")}, nullptr, small)[0].outcome,
              Item::Outcome(Item::Notebook{QStringLiteral("Five"), 5, 0, false}));
    write(QStringLiteral("Five/5.txt"), "one more");
    // The count is compared after the refusal, so a notebook made before the files were counted
    // would show up here.
    const int before = int(notebooks().size());
    EXPECT_EQ(importItems({outside.filePath("Five")}, nullptr, small)[0].summary(),
              QStringLiteral("More than 5 files; import it in parts"));
    EXPECT_EQ(int(notebooks().size()), before);

    // Hidden files aren't counted, so a folder holding nothing else is treated as empty.
    folder(QStringLiteral("Empty"));
    write(QStringLiteral("Empty/.hidden"), "x");
    EXPECT_EQ(importItems({outside.filePath("Empty")})[0].summary(), QStringLiteral("Nothing to import"));

    // Every file fails: the notebook goes again.
    write(QStringLiteral("Bad/big.png"), QByteArray());
    ::truncate(QFile::encodeName(outside.filePath("Bad/big.png")).constData(), 262144001);
    const std::vector<Item> bad = importItems({outside.filePath("Bad")});
    // No note and one failure. The item still reports the notebook by name although it has been
    // removed from the library.
    EXPECT_EQ(bad[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Bad"), 0, 1, false}));
    EXPECT_FALSE(notebookNamed(QStringLiteral("Bad")));

    // Cancelled while the 5th of 10 files is imported: 1 to 5 stay.
    folder(QStringLiteral("Ten"));
    // The numbers are padded to two digits, 01 to 10, so the files have the same order by text as
    // by number.
    for (int i = 1; i <= 10; ++i)
        write(QStringLiteral("Ten/%1.txt").arg(i, 2, 10, QLatin1Char('0')), "text");
    NoteStore *s = store.get();
    // Shared and atomic because two callbacks use it: the progress callback adds one per file, and
    // the cancel check reads it.
    auto seen = std::make_shared<std::atomic<int>>(0);
    const QString ten = outside.filePath("Ten");
    const Item cancelled = blocking([s, seen, ten] {
        FileImporter importer(*s);
        // The check turns true once the fifth file is announced. That file is still finished and
        // the sixth isn't started, which gives exactly 5 notes and no failure.
        importer.setCancelled([seen] { return seen->load() >= 5; });
        return importer.importFolder(ten, QStringLiteral("Ten"), [seen](const QString &) { ++*seen; });
    });
    EXPECT_EQ(cancelled.outcome, Item::Outcome(Item::Notebook{QStringLiteral("Ten"), 5, 0, false}));
}

TEST_F(FileImport, ArchivesUnpackThreeDeepWithinOneBudget)
{
    // Built from the inside out, since each archive has to exist as bytes before it can go into
    // the next. The notes expected are deep.md, two.md and one.md; the archives themselves add
    // none.
    const QByteArray level3 = zipOf({{QStringLiteral("deep.md"), "deepest"}});
    const QByteArray level2 = zipOf({{QStringLiteral("c.zip"), level3}, {QStringLiteral("two.md"), "two"}});
    const QByteArray level1 = zipOf({{QStringLiteral("b.zip"), level2}, {QStringLiteral("one.md"), "one"}});
    write(QStringLiteral("Top/a.zip"), level1);
    const std::vector<Item> items = importItems({outside.filePath("Top")});
    // a.zip (depth 0), b.zip (1) and c.zip (2) unpack; deep.md comes in; nothing at depth 3 here.
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Top"), 3, 0, false}));

    // Four archives inside one another, with x.md innermost. a.zip, b.zip and c.zip at depths 0 to
    // 2 are unpacked. d.zip is at depth 3 and stays closed, so the only note is titled "d" and
    // x.md never appears.
    const QByteArray level4 = zipOf({{QStringLiteral("d.zip"), zipOf({{QStringLiteral("x.md"), "x"}})}});
    write(QStringLiteral("Deep/a.zip"),
          zipOf({{QStringLiteral("b.zip"), zipOf({{QStringLiteral("c.zip"), level4}})}}));
    const std::vector<Item> deep = importItems({outside.filePath("Deep")});
    EXPECT_EQ(deep[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Deep"), 1, 0, false}))
        << "the archive found at depth 3 is imported as a file";
    const std::optional<Notebook> notebook = notebookNamed(QStringLiteral("Deep"));
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notesIn(notebook->id).front().title, QStringLiteral("d"));

    // A chosen archive is named by its file; its scratch folder goes.
    write(QStringLiteral("Export.zip"), zipOf({{QStringLiteral("n.md"), "# N"}}));
    // The item keeps the full file name, while the notebook drops the suffix and becomes "Export".
    const std::vector<Item> chosen = importItems({outside.filePath("Export.zip")});
    EXPECT_EQ(chosen[0].name, QStringLiteral("Export.zip"));
    EXPECT_EQ(chosen[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Export"), 1, 0, false}));
    EXPECT_TRUE(scratchLeft().isEmpty()) << qPrintable(scratchLeft().join(QLatin1Char(' ')));
}

TEST_F(FileImport, ReferencesResolveOnlyToLocalFilesBelowTheFolder)
{
    // No such folder exists on disk. The keys are worked out from the text of the reference and
    // the folder alone.
    const QString site = QStringLiteral("/x/site");
    // An empty key means the reference isn't followed. Queries and fragments are cut, backslashes
    // count as slashes and percent codes are decoded before the checks: "%2Fetc%2Fp.png" becomes
    // an absolute path and is refused. A key may lie above the folder, as "%2e%2e/x" gives "/x/x";
    // keeping to the import's root is tested in PagesTakeNoPictureFromOutsideTheirRoot.
    const struct {
        const char *reference;
        std::optional<QString> key;
    } rows[] = {
        {"images/a.png", QStringLiteral("/x/site/images/a.png")},
        {"images/a%20b.png?v=2#top", QStringLiteral("/x/site/images/a b.png")},
        {"..\\pics\\c.png", QStringLiteral("/x/pics/c.png")},
        {"%2e%2e/x", QStringLiteral("/x/x")},
        {"//host/p.png", std::nullopt},
        {"/abs/p.png", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\host\\p.png", std::nullopt},
        {"C:\\p.png", std::nullopt},
        {"https://example.org/p.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"#top", std::nullopt},
        {"?x", std::nullopt},
        {"   ", std::nullopt},
        {"%2Fetc%2Fp.png", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FileImporter::resolvedKey(QString::fromLatin1(row.reference), site), row.key) << row.reference;
    // Tags and attributes match in any case, and values may be double quoted, single quoted or
    // bare. An empty source is dropped, and a repeated one is kept in its place in the order.
    EXPECT_EQ(FileImporter::imageSources(QStringLiteral("<IMG SRC='a.png'><img src=\"\"><img src=b.png><img src='a.png'>")),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("a.png")}));
}

TEST_F(FileImport, PagesTakeNoPictureFromOutsideTheirRoot)
{
    // The three pictures have different colours, so if one from outside came in it would be stored
    // as a second resource and the count of 1 below would fail.
    write(QStringLiteral("secret.png"), pngBytes(Qt::blue));
    folder(QStringLiteral("Elsewhere"));
    write(QStringLiteral("Elsewhere/far.png"), pngBytes(Qt::green));
    write(QStringLiteral("Root/pics/p.png"), pngBytes());
    // The path out/far.png reads as if it were inside Root but leads to Elsewhere through the
    // link, so comparing path text alone wouldn't keep this picture out.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("Elsewhere")).constData(),
                        QFile::encodeName(outside.filePath("Root/out")).constData()),
              0);
    // Six references, of which two pass, both to pics/p.png. The others climb out with "..", go
    // through the link, or name a file of the computer directly.
    write(QStringLiteral("Root/page.html"),
          "<title>Page</title><p><img src=\"../secret.png\"><img src=\"out/far.png\"><img src=\"pics/p.png\">"
          "<img src=\"pics/p.png\"><img src=\"/etc/passwd\"><img src=\"file:///etc/passwd\"></p>");
    const std::vector<Item> items = importItems({outside.filePath("Root")});
    // A picture that can't be taken isn't a failure: the page still comes in, with 0 failed. The
    // picture inside gets no note of its own, since the page shows it.
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Root"), 1, 0, false}));
    const std::optional<Notebook> root = notebookNamed(QStringLiteral("Root"));
    ASSERT_TRUE(root);
    const QString page = notesIn(root->id).front().id;
    EXPECT_EQ(countKind(blocksOf(page), "image"), 2) << "only the picture inside the root, shown twice";
    EXPECT_EQ(resourcesShown(page), 1) << "and stored once";
}

TEST_F(FileImport, OneFileByKind)
{
    // One batch is shared by all the calls made through the lambda below, so ids reserved in it
    // are seen by later imports.
    FileImporter::Batch batch;
    NoteStore *s = store.get();
    const auto one = [&](const QString &path) {
        return blocking([s, path, &batch] { return FileImporter(*s).importFile(path, std::nullopt, batch); });
    };
    // The bound for text is 16,777,216 bytes (16 MB), inclusive. A file of that size is converted,
    // and one byte more makes it an attachment in a note of its own instead of a failure.
    const QString exact = write(QStringLiteral("exact.md"), QByteArray(16777216, 'a'));
    EXPECT_EQ(one(exact).outcome, Item::Outcome(Simple::converted));
    const QString over = write(QStringLiteral("over.md"), QByteArray(16777217, 'a'));
    const Item kept = one(over);
    EXPECT_EQ(kept.outcome, Item::Outcome(Simple::keptAsAttachment));
    EXPECT_EQ(countKind(blocksOf(*kept.noteID), "attachment"), 1);

    // The same file twice under one reserved id.
    const QString twice = write(QStringLiteral("twice.txt"), "line one\nline two");
    // The id is reserved under the file's key before the import. The first import makes the note
    // with that id; the second finds the id in use and reports it without making a duplicate.
    batch.noteIDs.insert(FileImporter::key(twice), ID::make());
    EXPECT_EQ(one(twice).outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(one(twice).outcome, Item::Outcome(Item::Failed{QStringLiteral("Already imported")}));

    const QString json = write(QStringLiteral("data.json"), "{\n\"a\": 1\n}");
    const Item jsonItem = one(json);
    EXPECT_EQ(titleOf(*jsonItem.noteID), QStringLiteral("data"));
    // Each line of the file becomes a block: the opening brace, the pair and the closing brace
    // make 3.
    EXPECT_EQ(blocksOf(*jsonItem.noteID).size(), 3u);

    // A cancelled import fails without a second try.
    const QString cancelledFile = write(QStringLiteral("late.md"), "# Late");
    const Item cancelled = blocking([s, cancelledFile] {
        FileImporter importer(*s);
        importer.setCancelled([] { return true; });
        FileImporter::Batch fresh;
        // Only an error meets the cancellation; a Markdown file over the limit is one.
        (void)fresh;
        return importer.importFile(cancelledFile + QStringLiteral(".missing.md"), std::nullopt, fresh);
    });
    EXPECT_EQ(cancelled.outcome, Item::Outcome(Item::Failed{QStringLiteral("Couldn't be read")}));

    // A Notability note becomes a paper note named after its file; one that doesn't read is kept.
    EXPECT_EQ(one(write(QStringLiteral("Sketch.note"), "PK")).outcome, Item::Outcome(Simple::keptAsAttachment));
    SessionArchive session;
    // Builds a minimal session with one ink stroke. Packed as Session.plist, it is what separates
    // this file from the two bytes above, which have the suffix but no readable archive.
    const QByteArray sessionBytes = session.session(session.overlay(SessionArchive::ink({{10, 10, 20, 20}})));
    const QString notePath = write(QStringLiteral("Lecture.note"),
                                   ZipWriter::archive({{QStringLiteral("Session.plist"), sessionBytes}},
                                                      QDateTime(QDate(2024, 5, 1), QTime(12, 0))));
    const Item note = one(notePath);
    EXPECT_EQ(note.outcome, Item::Outcome(Simple::converted));
    // The title comes from the file name; the archive holds no folder or title to take it from.
    EXPECT_EQ(titleOf(*note.noteID), QStringLiteral("Lecture"));
    EXPECT_TRUE(PaperNote::isPaper(resultOf(store->notes().note(*note.noteID)).second));
}

TEST_F(FileImport, WordProcessorHeadsAreSniffed)
{
    using Doc = FileImporter::DocumentType;
    using Case = FileImporter::Kind::Case;
    // The first bytes outrank the suffix: an .rtf that starts like a zip is read as an Office Open
    // XML file, and a .docx with the old binary head as a Word 97 one. A zip head doesn't say
    // which package it is, so there the suffix decides, and .odt gives openDocument. Unrecognized
    // text gives no kind.
    const struct {
        const char *name;
        QByteArray head;
        std::optional<FileImporter::Kind> kind;
    } rows[] = {
        {"a.doc", "{\\rtf1 x}", FileImporter::Kind{Case::document, Doc::rtf}},
        {"b.doc", "<!DOCTYPE HTML><p>x", FileImporter::Kind{Case::html, std::nullopt}},
        {"c.rtf", QByteArray("PK\x03\x04", 4), FileImporter::Kind{Case::document, Doc::officeOpenXML}},
        {"d.odt", QByteArray("PK\x03\x04", 4), FileImporter::Kind{Case::document, Doc::openDocument}},
        {"e.docx", QByteArray("\xD0\xCF\x11\xE0", 4), FileImporter::Kind{Case::document, Doc::word97}},
        {"f.doc", "plain words", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FileImporter::sniff(write(QString::fromLatin1(row.name), row.head)), row.kind) << row.name;
    folder(QStringLiteral("Letter.rtfd"));
    // A folder has no head to read and gives no kind, while a missing file throws. Callers can
    // therefore tell "not recognized" from "couldn't be read".
    EXPECT_EQ(FileImporter::sniff(outside.filePath("Letter.rtfd")), std::nullopt);
    EXPECT_THROW(FileImporter::sniff(outside.filePath("missing.doc")), std::system_error);
}

TEST(PDFPageText, LinesFartherThanHalfALineApartStartAParagraph)
{
    using ResourceMedia::PageLine;
    // Lines 10 high: a gap of exactly 5 is no break, 5.5 is one; empty lines are skipped.
    EXPECT_EQ(ResourceMedia::joinedLines({{QStringLiteral("one"), 0, 10}, {QStringLiteral("two"), 15, 25},
                                          {QStringLiteral("\n"), 26, 30}, {QStringLiteral("three\n"), 30.5, 40.5}}),
              QStringLiteral("one\ntwo\n\nthree"));
    // No lines give empty text, not a stray line break.
    EXPECT_EQ(ResourceMedia::joinedLines({}), QString());
}

} // namespace

namespace {

// Four paragraphs: a heading by style, a list item, a line with a bold run, and a picture. The ids
// Heading1, numId 1 and rId7 mean nothing here; they are looked up in the other parts that
// docxPackage adds. The namespaces are bound to single letters, so the reader can't depend on the
// standard namespace addresses.
const char *const docxDocument =
    "<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:a=\"a\"><w:body>"
    "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Trip plan</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>Pack</w:t></w:r></w:p>"
    "<w:p><w:r><w:t xml:space=\"preserve\">Go </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>early</w:t></w:r></w:p>"
    "<w:p><w:r><w:drawing><a:blip r:embed=\"rId7\"/></w:drawing></w:r></w:p>"
    "</w:body></w:document>";

// Completes the lookups: Heading1 is named "heading 1", list 1 leads through abstract list 3 to a
// bullet at level 0, and rId7 leads to media/image1.png. A test may pass another document and keep
// these parts, as long as it uses the same ids.
QByteArray docxPackage(const QByteArray &document = docxDocument)
{
    return zipOf({{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                  {QStringLiteral("word/document.xml"), document},
                  {QStringLiteral("word/styles.xml"),
                   "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
                   "<w:name w:val=\"heading 1\"/></w:style></w:styles>"},
                  {QStringLiteral("word/numbering.xml"),
                   "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"0\">"
                   "<w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId "
                   "w:val=\"3\"/></w:num></w:numbering>"},
                  {QStringLiteral("word/_rels/document.xml.rels"),
                   "<Relationships><Relationship Id=\"rId7\" Target=\"media/image1.png\"/></Relationships>"},
                  {QStringLiteral("word/media/image1.png"), pngBytes()}});
}

// Holds the same content as the .docx so that one set of checks fits both: T1 is the bold style
// and L1 the bullet list. The extra text is added to the picture's address, so "/../../x" turns it
// into "Pictures/p.png/../../x".
QByteArray odtPackage(const QByteArray &extra = {})
{
    return zipOf({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                  {QStringLiteral("content.xml"),
                   "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\" xmlns:style=\"s\" xmlns:fo=\"f\" "
                   "xmlns:draw=\"d\" xmlns:xlink=\"x\"><office:automatic-styles><style:style style:name=\"T1\" "
                   "style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
                   "<text:list-style style:name=\"L1\"><text:list-level-style-bullet text:level=\"1\"/>"
                   "</text:list-style></office:automatic-styles><office:body><office:text>"
                   "<text:h text:outline-level=\"1\">Trip plan</text:h>"
                   "<text:list text:style-name=\"L1\"><text:list-item><text:p>Pack</text:p></text:list-item></text:list>"
                   "<text:p>Go <text:span text:style-name=\"T1\">early</text:span></text:p>"
                   "<text:p><draw:frame><draw:image xlink:href=\"Pictures/p.png" + extra + "\"/></draw:frame></text:p>"
                   "</office:text></office:body></office:document-content>"},
                  {QStringLiteral("Pictures/p.png"), pngBytes()}});
}

// The same content once more. Nothing here marks a heading by name, so level 1 has to come from
// the look of the line: bold at \fs42, which is 21 points, against the 12 points of \fs24. The
// picture is embedded as hexadecimal text.
QByteArray rtfDocument()
{
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 {\\b\\fs42 Trip plan}\\par "
           "\\pard\\ls1\\ilvl0{\\listtext \\'95\\tab}Pack\\par\\pard Go {\\b early}\\par "
           "{\\pict\\pngblip " + pngBytes().toHex() + "}\\par}";
}

} // namespace

TEST_F(FileImport, WordProcessorFilesGiveHeadingsListsMarksAndPictures)
{
    const struct {
        const char *name;
        QByteArray bytes;
        // Whether the original file is added as the note's last block: it is for the two zipped
        // formats, not for RTF.
        bool fileLast;
    } rows[] = {
        {"Trip.docx", docxPackage(), true},
        {"Trip.odt", odtPackage(), true},
        {"Trip.rtf", rtfDocument(), false},
    };
    for (const auto &row : rows) {
        const std::vector<Item> items = importItems({write(QString::fromLatin1(row.name), row.bytes)});
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].outcome, Item::Outcome(Simple::converted)) << row.name << " " << qPrintable(items[0].summary());
        // The four paragraphs have fixed places: heading, list item, mixed line, picture. The
        // checks below index them, so the sample documents must keep that order.
        const std::vector<Block> blocks = blocksOf(*items[0].noteID);
        EXPECT_EQ(titleOf(*items[0].noteID), QStringLiteral("Trip")) << row.name;
        ASSERT_GE(blocks.size(), 4u) << row.name;
        EXPECT_EQ(blocks[0].kind.headingLevel(), std::optional<std::int64_t>(1)) << row.name;
        EXPECT_EQ(blocks[0].plainText(), QStringLiteral("Trip plan")) << row.name;
        EXPECT_FALSE(blocks[1].levels().empty()) << row.name << ": the list item";
        EXPECT_EQ(blocks[1].plainText(), QStringLiteral("Pack")) << row.name;
        // Looks for a run that is exactly "early" and bold. A reader that merged it with "Go " or
        // lost the mark would fail here.
        bool bold = false;
        for (const Inline &run : blocks[2].inlines)
            bold = bold || (run.text == QStringLiteral("early") && run.marks.contains(MarkSet::bold));
        EXPECT_TRUE(bold) << row.name;
        // The package stores the picture as a part of its own besides the place that shows it, so
        // a reader that also added every stored picture would give 2.
        EXPECT_EQ(countKind(blocks, "image"), 1) << row.name << ": the picture once, not again from the package";
        EXPECT_EQ(blocks.back().kind.attachmentAttributes() != nullptr, row.fileLast) << row.name;
    }

    // In this format a carriage return ends a paragraph, so two of them give two paragraphs, and
    // the file itself makes a third block.
    const std::vector<Item> doc = importItems({write(QStringLiteral("Old.doc"), wordDocument("First\rSecond\r"))});
    ASSERT_EQ(doc[0].outcome, Item::Outcome(Simple::converted));
    const std::vector<Block> paragraphs = blocksOf(*doc[0].noteID);
    ASSERT_GE(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0].plainText(), QStringLiteral("First"));
    EXPECT_EQ(paragraphs[1].plainText(), QStringLiteral("Second"));
    EXPECT_NE(paragraphs.back().kind.attachmentAttributes(), nullptr) << "the .doc itself stands last";
}

TEST_F(FileImport, DroppedFilesAreStoredUnchanged)
{
    const QString picture = write(QStringLiteral("b.png"), pngBytes());
    write(QStringLiteral("big.bin"), QByteArray());
    ::truncate(QFile::encodeName(outside.filePath("big.bin")).constData(), 262144001);
    // The checks below go by position: the text, the picture twice, a folder, an archive, a file
    // one byte over 250 MB, and an export. All seven give an item, unlike importItems, which
    // merges repeated paths.
    const std::vector<Item> items =
        attach({write(QStringLiteral("a.md"), "# Not converted"), picture, picture, folder(QStringLiteral("C")),
                write(QStringLiteral("pack.zip"), zipOf({{QStringLiteral("x.md"), "x"}})), outside.filePath("big.bin"),
                write(QStringLiteral("Trip.enex"), enex({QStringLiteral("Day one")}))});
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].outcome, Item::Outcome(Simple::attached));
    EXPECT_EQ(titleOf(*items[0].noteID), QStringLiteral("a"));
    EXPECT_EQ(countKind(blocksOf(*items[0].noteID), "attachment"), 1);
    EXPECT_EQ(countKind(blocksOf(*items[1].noteID), "image"), 1);
    EXPECT_NE(items[1].noteID, items[2].noteID) << "the same picture dropped twice makes two notes";
    EXPECT_EQ(items[3].summary(), QStringLiteral("A folder; import it in Settings \u203A Import"));
    EXPECT_EQ(items[4].outcome, Item::Outcome(Simple::attached)) << "an archive is attached, not opened";
    EXPECT_EQ(items[5].summary(), QStringLiteral("Larger than TovraNotes keeps in a note (250 MB)"));
    EXPECT_FALSE(items[5].noteID);
    // An export is the exception among dropped files: it is imported into a notebook named after
    // it instead of being attached.
    EXPECT_EQ(items[6].summary(), QStringLiteral("Imported into the notebook \u201CTrip\u201D (1 note)"));
}

TEST_F(FileImport, EvernoteExportsMakeNotebooksOfTheirOwn)
{
    NoteStore *s = store.get();
    // Written in lower case on purpose: "Work" counts as taken although only "work" exists, so the
    // first free name is "Work 2".
    resultOf(store->organization().createNotebook(QStringLiteral("work")));
    const ENEXImporter importer(*store);
    const QString first = blocking([&importer] { return importer.uniqueNotebook(QStringLiteral("Work")); });
    // The spaces are trimmed before the search for a free name. "Work 2" was made by the call
    // above, so this one becomes "Work 3". A name that is nothing but spaces falls back to a
    // default.
    const QString second = blocking([&importer] { return importer.uniqueNotebook(QStringLiteral(" Work ")); });
    const QString blank = blocking([&importer] { return importer.uniqueNotebook(QStringLiteral("   ")); });
    // Picks the notebooks out by the returned ids, so the one made at the start isn't listed.
    // Sorting makes the check independent of the order in which the store lists them.
    QStringList names;
    for (const Notebook &n : notebooks())
        if (n.id == first || n.id == second || n.id == blank)
            names << n.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Evernote"), QStringLiteral("Work 2"), QStringLiteral("Work 3")}));

    const QString trips = write(QStringLiteral("Trips.enex"), enex({QStringLiteral("One"), QStringLiteral("Two")}));
    const LibraryReport report = blocking([s, trips] { return ENEXImporter(*s).importFile(trips); });
    EXPECT_EQ(report.notes, 2);
    EXPECT_EQ(report.skipped, 0);
    EXPECT_FALSE(report.truncated);
    const std::optional<Notebook> notebook = notebookNamed(QStringLiteral("Trips"));
    ASSERT_TRUE(notebook);
    const std::vector<NoteSummary> notes = notesIn(notebook->id);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tagIDs.size(), 1u);
    EXPECT_TRUE(scratchLeft().isEmpty()) << qPrintable(scratchLeft().join(QLatin1Char(' ')));

    // The 40 bytes cut off take the end of the export, the second note's tag and most of its
    // closing content tag, leaving "</co". "Kept" is complete before that point, so it is
    // imported, and the report says the file was cut short.
    const QString broken = write(QStringLiteral("Broken.enex"), enex({QStringLiteral("Kept"), QStringLiteral("Cut")}).chopped(40));
    const LibraryReport partial = blocking([s, broken] { return ENEXImporter(*s).importFile(broken); });
    EXPECT_EQ(partial.notes, 1);
    EXPECT_TRUE(partial.truncated);
}

// Titles and tasks past their 1,000 characters are cut between characters: an emoji with its
// skin tone is one character, and none is left half.
TEST_F(FileImport, EvernoteTitlesAreCutBetweenCharacters)
{
    // One visible character made of two code points, which take four UTF-16 units. A thousand of
    // them is 4,000 units, so a limit counted in units would keep a quarter of the title.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // One code point but two UTF-16 units. After 999 letters the first of these is character 1,000
    // and takes units 1,000 and 1,001, so a cut at 1,000 units would leave half of it.
    const QString smile = QStringLiteral("\U0001F600");
    const struct {
        QString title, kept;
    } rows[] = {
        {thumb.repeated(1001), thumb.repeated(1000)},
        {QString(999, u'a') + smile + smile, QString(999, u'a') + smile},
    };
    QByteArray notes;
    // Each long title is used for both the note and a task in it, so the two cuts are checked
    // against the same expected text.
    for (const auto &row : rows)
        notes += "<note><title>" + row.title.toUtf8() + "</title><content><![CDATA[<en-note><div>x</div></en-note>]]>"
                 "</content><task><title>" + row.title.toUtf8() + "</title></task></note>";
    const QString file = write(QStringLiteral("Long.enex"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>" + notes + "</en-export>");
    NoteStore *s = store.get();
    const LibraryReport report = blocking([s, file] { return ENEXImporter(*s).importFile(file); });
    ASSERT_EQ(report.notes, 2);
    const std::optional<Notebook> notebook = notebookNamed(QStringLiteral("Long"));
    ASSERT_TRUE(notebook);
    QStringList titles, tasks;
    for (const NoteSummary &note : notesIn(notebook->id)) {
        // Reads the title from the note itself, not from the listing's summary.
        titles << titleOf(note.id);
        for (const TaskRecord &task : resultOf(store->tasks().tasks(note.id)))
            tasks << task.title;
    }
    // Titles, tasks and expected texts are all sorted, so the order of the notes in the notebook
    // doesn't matter.
    titles.sort();
    tasks.sort();
    QStringList expected;
    for (const auto &row : rows)
        expected << row.kept;
    expected.sort();
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(tasks, expected);
}

TEST_F(FileImport, HostileInputsEndAsTheirOwnOutcomeAndTouchNothingOutside)
{
    // A folder with a link loop, and a page reaching for files of this computer.
    folder(QStringLiteral("Loop"));
    // Loop/up leads back to the parent folder, which contains Loop. A listing that followed links
    // would go round without end and also pick up files beside the folder.
    ASSERT_EQ(::symlink("..", QFile::encodeName(outside.filePath("Loop/up")).constData()), 0);
    write(QStringLiteral("Loop/page.html"), "<img src=\"../../../../etc/passwd\"><img src=\"file:///etc/passwd\">"
                                            "<img src=\"/etc/passwd\"><img src=\"%2e%2e/x\"><p>text</p>");
    // Word processor files built to hurt: an inflating part, an entity bomb, a path out.
    QByteArray huge = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>";
    // 17 MB of one letter packs very small, so the size of the .docx gives no hint; the length
    // shows only when the part is unpacked.
    huge += QByteArray(17 * 1024 * 1024, 'a') + "</w:t></w:r></w:p></w:body></w:document>";
    write(QStringLiteral("Loop/huge.docx"), zipOf({{QStringLiteral("word/document.xml"), huge}}));
    // Each entity repeats the one before: 10 letters, then 60, then 420, used twice for 840. It
    // has the shape of an expanding document while staying harmless if a parser does expand it.
    write(QStringLiteral("Loop/bomb.docx"),
          docxPackage("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>&c;&c;"
                      "</w:t></w:r></w:p></w:body></w:document>"));
    write(QStringLiteral("Loop/escape.odt"), odtPackage("/../../x"));
    // 100,000 groups inside one another. A reader that called itself for each group could run out
    // of stack, so the depth has to be bounded.
    write(QStringLiteral("Loop/deep.rtf"), "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}");
    // The length asked for is one more than the largest signed 32-bit number and far more than the
    // file holds, so it must neither overflow nor be trusted as a count of bytes to skip.
    write(QStringLiteral("Loop/bin.rtf"), "{\\rtf1 before\\bin2147483648 after}");
    write(QStringLiteral("Loop/big.txt"), QByteArray());
    ::truncate(QFile::encodeName(outside.filePath("Loop/big.txt")).constData(), 262144001);
    // Taken after the inputs are written and compared after the import, so a new entry beside
    // Loop, such as the "x" that the picture's address points to, would show.
    const QStringList before = QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const std::vector<Item> items = importItems({outside.filePath("Loop")});
    ASSERT_EQ(items.size(), 1u);
    // page, huge and bomb kept as attachments, escape converted without its picture, deep kept,
    // bin converted, big refused by the store.
    const auto notebookOutcome = std::get<Item::Notebook>(items[0].outcome);
    // Seven files are listed, and the link adds none: six give notes and big.txt fails. One bad
    // file costs its own note and no other.
    EXPECT_EQ(notebookOutcome.notes, 6) << qPrintable(items[0].summary());
    EXPECT_EQ(notebookOutcome.failed, 1);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("x")));
    const std::optional<Notebook> loop = notebookNamed(QStringLiteral("Loop"));
    ASSERT_TRUE(loop);
    for (const NoteSummary &note : notesIn(loop->id))
        if (note.title == QStringLiteral("page")) {
            // None of the page's four references may have brought in a picture, though the page
            // itself did become a note.
            EXPECT_EQ(countKind(blocksOf(note.id), "image"), 0);
        }

    // Zips nested three deep whose total passes the budget: the folder's one budget stops them.
    FileImporter::Limits small;
    small.maxArchiveBytes = 4096;
    // Each text of 3,000 bytes fits in 4,096 alone, but the two together don't. The budget must
    // therefore be carried from one.zip into the archives inside it; a fresh budget per archive
    // would let everything through.
    const QByteArray inner = zipOf({{QStringLiteral("a.txt"), QByteArray(3000, 'a')}});
    write(QStringLiteral("Nest/one.zip"),
          zipOf({{QStringLiteral("two.zip"), zipOf({{QStringLiteral("three.zip"), inner}})},
                 {QStringLiteral("b.txt"), QByteArray(3000, 'b')}}));
    const std::vector<Item> nested = importItems({outside.filePath("Nest")}, nullptr, small);
    // The refusal names one.zip, the file the user can see in the folder, not the archive deep
    // inside it. The attached copy is why at least one note is expected.
    const auto nestedOutcome = std::get<Item::Notebook>(nested[0].outcome);
    EXPECT_GE(nestedOutcome.notes, 1) << qPrintable(nested[0].summary());
    EXPECT_EQ(nestedOutcome.refused, QStringList{QStringLiteral("Couldn't import one.zip: too large to open (more than "
                                                                "5,000 files or 4 GB). It came in as an attachment.")});
    EXPECT_TRUE(scratchLeft().isEmpty()) << qPrintable(scratchLeft().join(QLatin1Char(' ')));
}

namespace {

// One page of base-14 Helvetica text objects, no font file needed to read it.
QByteArray helveticaPDF(const QByteArray &content)
{
    // Objects are numbered by position, from 1, and refer to one another by those numbers, so "2 0
    // R" means the second entry. Reordering the list means changing the references.
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte, as the table requires.
        offsets.push_back(out.size());
        out += QByteArray::number(int(i) + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Size 6 is the five objects plus the reserved entry 0. A new object would need this number
    // and the one in the trailer raised together. Table entries have a fixed width, hence the ten
    // padded digits and the space before each line end.
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    return out + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

} // namespace

TEST(PDFPageText, BoxesSharingALineAreSeparateWords)
{
    // One line each: a manual page's header in three text objects, a number and a word set
    // apart, and one word drawn in pieces that must stay whole.
    const struct {
        // Positions are in points, all at height 700. In the second row "4" is at 72 and "CARD32"
        // at 96, a visible gap that must become a space. In the third, the pieces follow one
        // another without a move, so "Hel" and "lo" must join into "Hello".
        QByteArray content;
        QString line;
    } rows[] = {
        {"BT /F1 12 Tf 72 700 Td (LS\\(1\\)) Tj ET BT /F1 12 Tf 260 700 Td (User Commands) Tj ET "
         "BT /F1 12 Tf 480 700 Td (LS\\(1\\)) Tj ET",
         QStringLiteral("LS(1) User Commands LS(1)")},
        {"BT /F1 12 Tf 72 700 Td (4) Tj ET BT /F1 12 Tf 96 700 Td (CARD32) Tj ET", QStringLiteral("4 CARD32")},
        {"BT /F1 12 Tf 72 700 Td (Hel) Tj (lo) Tj ( world) Tj ET", QStringLiteral("Hello world")},
    };
    for (const auto &row : rows) {
        const std::optional<QStringList> pages = ResourceMedia::pageTexts(helveticaPDF(row.content), 1);
        ASSERT_TRUE(pages && pages->size() == 1) << qPrintable(row.line);
        // Runs of spaces and line ends are reduced to one space first, so the test asks whether
        // words are separated, not by how much.
        EXPECT_EQ(pages->front().simplified(), row.line);
    }
}

TEST_F(FileImport, AWordFileHoldsAPictureOnceHoweverOftenItIsPlacedAndCountsAreClamped)
{
    // All 40 paragraphs use rId7, which docxPackage maps to its one stored picture.
    QByteArray body = "<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:a=\"a\"><w:body>";
    for (int i = 0; i < 40; ++i)
        body += "<w:p><w:r><w:drawing><a:blip r:embed=\"rId7\"/></w:drawing></w:r></w:p>";
    body += "</w:body></w:document>";
    // An RTFD folder naming one file 40 times, the same way.
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int i = 0; i < 40; ++i)
        rtf += "{{\\NeXTGraphic pic.png \\width40 \\height40}\\'ac}\\par ";
    rtf += "}";
    // This format is a folder: the text is in TXT.rtf, and the pictures it names lie beside it.
    write(QStringLiteral("Many.rtfd/TXT.rtf"), rtf);
    write(QStringLiteral("Many.rtfd/pic.png"), pngBytes());
    const struct {
        QString path;
        OfficeDocument::Format format;
    } rows[] = {
        {write(QStringLiteral("many.docx"), docxPackage(body)), OfficeDocument::Format::docx},
        {outside.filePath("Many.rtfd"), OfficeDocument::Format::rtfd},
    };
    // One document serves every read in this test. Each read has to replace what was there, or the
    // second row would count 80 pictures.
    QTextDocument document;
    for (const auto &row : rows) {
        OfficeDocument::read(row.path, row.format, document);
        int images = 0;
        // Collects the addresses of the picture data, not the data itself. Copies of a QByteArray
        // share one buffer until one is changed, so 40 places with a single address mean the bytes
        // are held once. constData() matters here, because data() could make a separate copy and
        // give a new address.
        std::set<const char *> buffers;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (const QTextCharFormat format = it.fragment().charFormat(); format.isImageFormat()) {
                    ++images;
                    buffers.insert(document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                                       .toByteArray()
                                       .constData());
                }
        EXPECT_EQ(images, 40) << qPrintable(row.path);
        EXPECT_EQ(buffers.size(), 1u) << qPrintable(row.path) << ": the file is read once and its bytes shared";
    }

    // Two billion spaces asked for: clamped in the document and in its search text alike.
    const QString odt = write(QStringLiteral("spaces.odt"),
                              zipOf({{QStringLiteral("content.xml"),
                                      "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body>"
                                      "<office:text><text:p>a<text:s text:c=\"2000000000\"/>b</text:p></office:text>"
                                      "</office:body></office:document-content>"}}));
    // The run of spaces is cut to 1,000, so the text is 1,002 characters long however many the
    // file asks for.
    const QString spaced = QLatin1Char('a') + QString(1000, QLatin1Char(' ')) + QLatin1Char('b');
    OfficeDocument::read(odt, OfficeDocument::Format::odt, document);
    EXPECT_EQ(document.toPlainText(), spaced);
    // The search text is read by separate code, which ends each paragraph with a line break; apart
    // from that the two must agree.
    EXPECT_EQ(OfficeText::odt(odt), spaced + QLatin1Char('\n'));
}

TEST_F(FileImport, WhatALimitKeepsOutIsNamedAndTheRestComesIn)
{
    // Zeros deflate a thousand to one: far past the archive ratio bound.
    const QByteArray bomb = zip({{"zeros.bin", QByteArray(20 << 20, '\0')}});
    write(QStringLiteral("Bombs/ok.md"), "# Fine");
    write(QStringLiteral("Bombs/bomb.zip"), bomb);
    const QString chosen = write(QStringLiteral("chosen.zip"), bomb);
    // Markdown past its reader's limit comes in whole as plain text, and says why.
    QByteArray longText = "# Heading\n\n";
    // The text is plain ASCII, so bytes and characters are the same number. It ends just past
    // 4,194,304, well below the 16 MB at which a text file would be kept as an attachment, so only
    // the Markdown limit applies.
    while (longText.size() <= 4194304) // the Markdown reader's limit in characters
        longText += "A line of ordinary words that goes on for a while.\n";
    const QString markdown = write(QStringLiteral("long.md"), longText);

    // The same archive is given twice, once inside a folder and once chosen directly, because the
    // two end differently.
    const std::vector<Item> items = importItems({outside.filePath("Bombs"), chosen, markdown});
    ASSERT_EQ(items.size(), 3u);
    const auto folder = std::get<Item::Notebook>(items[0].outcome);
    // Two notes: ok.md and the closed archive. Nothing counts as failed, yet the item is still
    // marked as a problem because something was refused.
    EXPECT_EQ(folder.notes, 2) << "the archive comes in unopened, as an attachment";
    EXPECT_EQ(folder.refused, QStringList{QStringLiteral("Couldn't import bomb.zip: unpacks to more than 200 times its "
                                                         "own size; not opened. It came in as an attachment.")});
    EXPECT_TRUE(items[0].isProblem());
    // A chosen archive that can't be opened fails outright and isn't attached, unlike the same
    // file found in a folder.
    EXPECT_EQ(items[1].outcome,
              Item::Outcome(Item::Failed{QStringLiteral("Unpacks to more than 200 times its own size; not opened")}));
    EXPECT_EQ(items[2].outcome, Item::Outcome(Simple::converted));
    // The outcome alone would look like a normal import, so the reason is carried in the notice.
    EXPECT_EQ(items[2].notice, QStringLiteral("Couldn't import long.md: it is larger than 4.2 million characters. "
                                              "It came in as plain text."));
    ASSERT_TRUE(items[2].noteID);
    // The "#" is still in the text, which shows that the line was taken as plain words and not
    // read as a heading.
    EXPECT_EQ(blocksOf(*items[2].noteID).front().plainText(), QStringLiteral("# Heading"));
    EXPECT_TRUE(scratchLeft().isEmpty()) << qPrintable(scratchLeft().join(QLatin1Char(' ')));
}

TEST_F(FileImport, AnExportStoppedByTheDiskIsNotCalledUnreadable)
{
    // A well-formed export, so the failure expected at the end can't come from its content. The
    // second file gives the message for content that really isn't an export, to set the two apart.
    const QString trips = write(QStringLiteral("Trips.enex"), enex({QStringLiteral("One")}));
    const QString other = write(QStringLiteral("Other.enex"), "<html>not an export</html>");
    EXPECT_EQ(importItems({other})[0].outcome,
              Item::Outcome(Item::Failed{QStringLiteral("Not an Evernote export this version can read")}));

    // No private scratch folder can be made: runtime, cache and temporary "folders" that are files.
    const QByteArray temp = qgetenv("TMPDIR");
    // Kept besides the value because an unset variable and an empty one both read as empty, and
    // they have to be put back differently.
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    // The path names an ordinary file, so no folder can be created below it, whatever rights the
    // test runs with.
    const QByteArray blocked = QFile::encodeName(write(QStringLiteral("not-a-folder")));
    qputenv("XDG_RUNTIME_DIR", blocked);
    qputenv("XDG_CACHE_HOME", blocked);
    qputenv("TMPDIR", blocked);
    const std::vector<Item> items = importItems({trips});
    // TMPDIR isn't one of the variables the fixture sets, so the test puts it back itself,
    // straight after the import.
    if (hadTemp)
        qputenv("TMPDIR", temp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(items[0].outcome,
              Item::Outcome(Item::Failed{QStringLiteral("Couldn't finish importing it; what came in so far stays")}));
}

TEST_F(FileImport, AnArchiveThatFindsNoRoomToUnpackSaysSo)
{
    // Written before the size limit starts. The 3 MB of one letter packs small, so it is the
    // unpacking, not the reading, that meets the limit.
    write(QStringLiteral("Large.zip"), zipOf({{QStringLiteral("film.bin"), QByteArray(3 << 20, 'f')}, {QStringLiteral("n.md"), "# N"}}));
    std::vector<Item> items;
    {
        // Files are held to 1 MB for the length of this block, which makes writing film.bin fail
        // as it would on a full disk. The block ends before the checks, so they run without the
        // limit.
        const FileSizeLimit full(1 << 20);
        items = importItems({outside.filePath("Large.zip")});
    }
    ASSERT_EQ(items.size(), 1u);
    // The message names the scratch folder below the cache folder, so the user learns which disk
    // needs room. That the path starts with cacheDir also shows that archives are unpacked there
    // and not in the runtime folder.
    EXPECT_EQ(items[0].outcome,
              Item::Outcome(Item::Failed{QStringLiteral("There isn't enough free space in ")
                                         + cacheDir.path() + QStringLiteral("/TovraNotes/Scratch to unpack it")}));
    // The half-written file must be gone too: an unpacking that fails has to clean up like one
    // that succeeds.
    EXPECT_TRUE(scratchLeft().isEmpty()) << qPrintable(scratchLeft().join(QLatin1Char(' ')));
}
